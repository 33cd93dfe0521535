#pragma once

// A main window with the real source window (made by the kind's factory while the fixture
// lives) and a temporary folder for the documents, with the expected bytes compared by cmp.

#include "mainwindow/DebugWindowsFixture.h"

#include "views/source/SourceWindow.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

inline CWindow *MakeSourceDocumentsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

class SourceDocumentsFixture : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceDocumentsWindow);
        DebugWindowsFixture::SetUp();
    }
    void TearDown() override
    {
        DebugWindowsFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
    }
    // A file of the temporary folder with these bytes.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            << path.toStdString();
        return path;
    }
    // Whether cmp finds the file byte-identical to these bytes.
    bool SameBytes(const QString &path, const QByteArray &bytes)
    {
        const QString expected = Write(QStringLiteral("expected-%1").arg(++m_ExpectedFiles), bytes);
        return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), path, expected}) == 0;
    }
    bool Modified(const QString &path) const
    {
        const CSourceWindow *source = CSourceWindow::FindInstance();
        return source && source->HasUnsavedChanges(source->GetFileNo(path));
    }

    QTemporaryDir m_Dir;

private:
    int m_ExpectedFiles = 0;
};
