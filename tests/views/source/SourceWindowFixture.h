#pragma once

// The source window as a test holds it: made, shown at a fixed size with a fixed font and
// destroyed again with the object; files written into a temporary folder; console lines caught.

#include "foundation/Log.h"
#include "gui/MessageBox.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include "common/ModalAnswers.h"
#include "common/ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

inline QStringList g_SourceWindowLog; // GUI thread only

class CSourceWindowHost
{
public:
    explicit CSourceWindowHost(int width = 700, int height = 500)
    {
        g_SourceWindowLog.clear();
        LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { g_SourceWindowLog.append(text); });
        Window = CSourceWindow::GetInstance();
        Window->resize(width, height);
        Window->show();
        QApplication::processEvents();
    }
    ~CSourceWindowHost()
    {
        CSourceWindow::DestroyInstance();
        LOG_SetConsoleSink(nullptr);
    }
    CSourceWindowHost(const CSourceWindowHost &) = delete;
    CSourceWindowHost &operator=(const CSourceWindowHost &) = delete;

    CSourceEditor *Editor() const { return Window->GetTextEditor(); }
    // The path of a new file in the temporary folder (folders made as needed) with these bytes.
    QString Write(const QString &relativePath, const QByteArray &bytes)
    {
        const QString path = Dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }
    // Replaces a document's text as an edit would.
    void Edit(const QString &path, const QString &text)
    {
        Editor()->ReplaceText(I32(Window->GetFileNo(path)), text);
    }

    QTemporaryDir Dir;
    CSourceWindow *Window = nullptr; // deleted by the destructor
};

// `count` lines "<word> 1" to "<word> count", each ending with a line feed.
inline QByteArray NumberedLines(const char *word, int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += QByteArray(word) + ' ' + QByteArray::number(i) + '\n';
    return text;
}

// The texts of the tabs, left to right.
inline QStringList TabTexts(const QTabWidget *tabs)
{
    QStringList texts;
    for (int tab = 0; tab < tabs->count(); ++tab)
        texts.append(tabs->tabText(tab));
    return texts;
}

// Whether `cmp` finds the two files byte-identical.
inline bool SameBytes(const QString &a, const QString &b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}
