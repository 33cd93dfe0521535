#pragma once

#include "ActionTestSupport.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "common/LogLines.h"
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
