// Edits typed on the X server's keyboard into a source document of the main window's source
// window, then the File commands on it: Save writes the file (bytes compared with cmp), Save As
// to another name re-points the tab, Reload drops an edit, a save into /proc (a folder that
// takes no file, even from root) fails with the reason and keeps the edit, and quitting with an
// unsaved document asks and keeps or drops the edit as answered. Saves the picture of the
// window with the edited document.

#include "mainwindow/SourceDocumentsFixture.h"

#include "commands/script/ScriptWaits.h"
#include "common/ActionRunError.h"
#include "common/ScreenShot.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "views/source/SourceEditor.h"

#include <QFileInfo>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

namespace {

enum : int
{
    ID_FILE_OPEN = 2,
    ID_FILE_RELOAD = 12,
    ID_FILE_SAVE = 13,
    ID_FILE_SAVE_AS = 14,
};

class DocumentEditingXvfbTest : public SourceDocumentsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
        SourceDocumentsFixture::SetUp();
        m_Window->resize(1100, 800);
        ShowAndWaitForInit();
        m_Window->activateWindow();
        m_Window->raise();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
        m_Source = CSourceWindow::FindInstance();
        ASSERT_NE(m_Source, nullptr);
    }
    void TearDown() override
    {
        ScriptWait_SetMainWindowClosing(false);
        SourceDocumentsFixture::TearDown();
    }
    // Clicks into the editor's first row, Home, then types the keys as a user does.
    void TypeAtStart(std::initializer_list<XTEST_KEYSYM> keys)
    {
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
        CSourceEditor *editor = m_Source->GetTextEditor();
        QWidget *canvas = editor->GetCanvas();
        ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->isVisible(); }, telvo_test::ScaledMs(10000)));
        m_Input.Click(canvas->mapToGlobal(QPoint(editor->GetTextLeft() + 2, editor->LineHeight / 2)));
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->HasFocus(); }, telvo_test::ScaledMs(10000)));
        editor->SetCursorPos(QPoint(0, 0), false);
        for (XTEST_KEYSYM key : keys)
            m_Input.KeyChord({key});
    }
    bool Modified(const QString &path) const
    {
        return m_Source->HasUnsavedChanges(m_Source->GetFileNo(path));
    }
    QString Text() const { return m_Source->GetTextEditor()->GetText(); }

    CXTestInput m_Input;
    CSourceWindow *m_Source = nullptr;
};

TEST_F(DocumentEditingXvfbTest, TypedEditsSavedReloadedAndAskedAboutAtQuit)
{
    const QString path = Write(QStringLiteral("typed.c"), "int a;\r\nint b;\r\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, path), 0);
    ASSERT_TRUE(m_Source->IsDocumentOpen(path));

    // Typed: "xy" and Enter before the first line.
    TypeAtStart({'x', 'y', XTEST_KEY_RETURN});
    ASSERT_EQ(Text(), QStringLiteral("xy\nint a;\nint b;\n"));
    EXPECT_TRUE(Modified(path));
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("source-document-typed"));
    EXPECT_FALSE(shot.Picture.isNull());

    {
        SCOPED_TRACE("Save writes the typed text with the file's own line ends");
        EXPECT_EQ(RunActionForError(ID_FILE_SAVE, {path}), QString());
        EXPECT_TRUE(SameBytes(path, "xy\r\nint a;\r\nint b;\r\n"));
        EXPECT_FALSE(Modified(path));
    }
    const QString renamed = m_Dir.filePath(QStringLiteral("renamed.c"));
    {
        SCOPED_TRACE("Save As to another name re-points the tab");
        TypeAtStart({'q'});
        EXPECT_EQ(RunActionForError(ID_FILE_SAVE_AS, {path, renamed}), QString());
        EXPECT_TRUE(SameBytes(renamed, "qxy\r\nint a;\r\nint b;\r\n"));
        EXPECT_TRUE(SameBytes(path, "xy\r\nint a;\r\nint b;\r\n")) << "the old file is left as it was";
        EXPECT_EQ(m_Source->GetActiveFile().Path, renamed);
        QTabWidget *tabs = m_Source->GetTabWidget();
        EXPECT_EQ(tabs->tabBar()->tabText(tabs->currentIndex()), QStringLiteral("renamed.c"));
        EXPECT_EQ(tabs->tabBar()->tabToolTip(tabs->currentIndex()), renamed);
    }
    {
        SCOPED_TRACE("Reload drops a typed edit");
        TypeAtStart({'r'});
        ASSERT_TRUE(Modified(renamed));
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        EXPECT_EQ(RunActionForError(ID_FILE_RELOAD, {renamed}), QString());
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(Text(), QStringLiteral("qxy\nint a;\nint b;\n"));
        EXPECT_FALSE(Modified(renamed));
    }
    {
        SCOPED_TRACE("a save into /proc fails with the reason and keeps the edit");
        TypeAtStart({'s'});
        const QString error = RunActionForError(ID_FILE_SAVE_AS, {renamed, QStringLiteral("/proc/typed.c")});
        EXPECT_TRUE(error.startsWith(QStringLiteral("The document could not be saved: /proc/typed.c: ")))
            << error.toStdString();
        EXPECT_GT(error.size(), QStringLiteral("The document could not be saved: /proc/typed.c: ").size())
            << error.toStdString();
        EXPECT_TRUE(Modified(renamed));
        EXPECT_EQ(Text(), QStringLiteral("sqxy\nint a;\nint b;\n"));
    }
    {
        SCOPED_TRACE("quitting: Cancel keeps the program and the edit");
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        EXPECT_FALSE(m_Window->close());
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts.at(0), QStringLiteral("The following documents are modified:\n\nrenamed.c\n\n"
                                                    "Save all changes before closing?"));
        EXPECT_TRUE(Modified(renamed));
        EXPECT_EQ(Text(), QStringLiteral("sqxy\nint a;\nint b;\n"));
    }
    {
        SCOPED_TRACE("quitting: No drops the edit and leaves the file as it was");
        CScriptedBoxes boxes({QDialogButtonBox::No});
        EXPECT_TRUE(m_Window->close());
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(SameBytes(renamed, "qxy\r\nint a;\r\nint b;\r\n"));
    }
}

// Quitting answered Yes saves the typed edit before the program goes.
TEST_F(DocumentEditingXvfbTest, QuittingAnsweredYesSavesTheTypedEdit)
{
    const QString path = Write(QStringLiteral("quit.c"), "int q;\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, path), 0);
    TypeAtStart({'k'});
    ASSERT_TRUE(Modified(path));
    CScriptedBoxes boxes({QDialogButtonBox::Yes});
    EXPECT_TRUE(m_Window->close());
    EXPECT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(SameBytes(path, "kint q;\n"));
}

// The Window menu lists the open documents by number and file name, the one in front checked and
// an edited one marked "*"; an entry brings its document to the front.
TEST_F(DocumentEditingXvfbTest, TheWindowMenuListsTheDocumentsAndBringsOneToTheFront)
{
    const QString first = Write(QStringLiteral("first.c"), "int f;\n");
    const QString second = Write(QStringLiteral("second.c"), "int s;\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, first), 0);
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, second), 0);
    TypeAtStart({'e'});
    ASSERT_TRUE(Modified(second));
    ASSERT_EQ(m_Source->GetActiveFile().Path, second);

    QMenu *menu = m_Window->GetForm().menuWindow;
    ASSERT_NE(menu, nullptr);
    m_Window->UpdateWindowMenu();
    QStringList documents;
    QStringList checked;
    QAction *firstEntry = nullptr;
    for (QAction *entry : menu->actions()) {
        const QString text = entry->text();
        if (!text.contains(QLatin1String(".c")))
            continue;
        documents.append(text);
        if (entry->isCheckable() && entry->isChecked())
            checked.append(text);
        if (text.endsWith(QLatin1String(" first.c")))
            firstEntry = entry;
    }
    // In the source window's order of its documents, numbered from 1.
    QStringList expected;
    for (const CSrcFile &doc : m_Source->GetOpenDocs()) {
        const QString name = QFileInfo(doc.Path).fileName();
        if (doc.TabIndex >= 0 && (name == QLatin1String("first.c") || name == QLatin1String("second.c")))
            expected.append(
                QStringLiteral("&%1 %2%3")
                    .arg(expected.size() + 1)
                    .arg(name, name == QLatin1String("second.c") ? QStringLiteral("*") : QString()));
    }
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(documents, expected);
    EXPECT_EQ(checked, expected.filter(QStringLiteral("second.c*")));
    ASSERT_NE(firstEntry, nullptr);
    firstEntry->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this, first] { return m_Source->GetActiveFile().Path == first; },
                                telvo_test::ScaledMs(10000)))
        << m_Source->GetActiveFile().Path.toStdString();
    // The edit stays unsaved; the quit question keeps it out of the folder.
    CScriptedBoxes boxes({QDialogButtonBox::No});
    EXPECT_TRUE(m_Window->close());
}

} // namespace
