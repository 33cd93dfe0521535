#pragma once

#include "ActionTestSupport.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "foundation/Log.h"

#include <QFile>
#include <QStringList>

// Whole files, for the tests that check a file was (or was not) written.
inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Console lines logged while the object lives (errors and warnings included).
class CLogLines
{
public:
    CLogLines()
    {
        Lines().clear();
        LOG_SetConsoleSink(&Capture);
    }
    ~CLogLines() { LOG_SetConsoleSink(nullptr); }
    CLogLines(const CLogLines &) = delete;
    CLogLines &operator=(const CLogLines &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }
    // The lines that contain `part`.
    QStringList Matching(const QString &part) const { return Lines().filter(part); }

private:
    static void Capture(const QString &text, MSG_FLAGS) { Lines().append(text); }
};

// Every row linked to a recording QAction (CLinkedActions), and the host emptied before and
// after: no script, no project path.
class CScriptActions : public CLinkedActions
{
public:
    CScriptActions()
    {
        ProjScript_Free();
        ProjScript_SetFilePath(QString());
    }
    ~CScriptActions()
    {
        ProjScript_Stop();
        ProjScript_Free();
        ProjScript_SetFilePath(QString());
    }

    // Records the argument texts of every run of `id` (and gives it `result`).
    void Record(int id, I64 result = 0)
    {
        SetHandler(id, [this, id, result] {
            m_Args[id] = ACTION_GetArgs(id);
            ACTION_SetResult(id, result);
        });
    }
    QStringList Args(int id) const { return m_Args.value(id); }

private:
    QHash<int, QStringList> m_Args;
};
