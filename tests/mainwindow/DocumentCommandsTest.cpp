// The File commands on the source window's documents, run as the console runs them: save (the
// bytes compared with cmp), save as re-pointing the tab, save a copy, a save into a folder that
// takes no files, close and reload with the save questions answered, and the questions that keep
// edits when the program quits or a session starts on changed sources.

#include "SourceDocumentsFixture.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptWaits.h"
#include "gui/InputDialog.h"
#include "views/source/SourceEditor.h"

#include "common/ActionRunError.h"
#include "common/FileBrowserCalls.h"
#include "common/MinimalProject.h"
#include "common/ModalAnswers.h"
#include "common/ScriptedMessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These numbers go straight into ACTION_Exec, ACTION_GetError and RunActionForError, so each must
// equal the number the program uses for that command. They are written out by hand, so the
// compiler does not notice when the two drift apart; a test would then run some other command.
enum : int
{
    ID_FILE_NEW_PROJECT = 0,
    ID_FILE_OPEN = 2,
    ID_FILE_OPEN_PROJECT_IN_EDITOR = 3,
    ID_FILE_CLOSE = 6,
    ID_FILE_CLOSE_ALL = 7,
    ID_FILE_CLOSE_ALL_BUT_THIS = 8,
    ID_FILE_CLOSE_ALL_UNEDITED = 9,
    ID_FILE_RELOAD = 12,
    ID_FILE_SAVE = 13,
    ID_FILE_SAVE_AS = 14,
    ID_FILE_SAVE_COPY_AS = 15,
    ID_FILE_SAVE_PROJECT_AS = 16,
};

// Extends the shared source window fixture with a new project, a folder of its own and a pointer
// to the source window. GoogleTest builds a fresh fixture object for each test, so no test sees
// the folder of another.
class DocumentCommandsTest : public SourceDocumentsFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes first, then the project, then the shown
        // window, and only then the lookup of the source window. A fatal failure here makes
        // GoogleTest skip the test body, so the tests can use m_Source without checking it.
        SourceDocumentsFixture::SetUp();
        ASSERT_EQ(ACTION_Exec(ID_FILE_NEW_PROJECT), 0);
        ShowAndWaitForInit();
        m_Source = CSourceWindow::FindInstance();
        ASSERT_NE(m_Source, nullptr);
    }
    void TearDown() override
    {
        // Back to no usable project, as a fresh start has (the other suites of this process
        // expect it): a project file that is missing leaves it so.
        CProject::GetInstance()->Open(m_Dir.filePath(QStringLiteral("none.vorproj")));
        // The base tear-down comes last, so the project is switched while what the base set up is
        // still there.
        SourceDocumentsFixture::TearDown();
    }
    // Opens a file as a document and changes its text as typed keys would.
    void OpenAndEdit(const QString &path, const QString &text)
    {
        m_Source->Open(path, DOC_OPEN_FRONT);
        // A failed ASSERT leaves only this helper, not the test that called it; the calling test
        // runs on and reports its own failures after this one.
        ASSERT_TRUE(m_Source->IsDocumentOpen(path));
        m_Source->GetTextEditor()->ReplaceText(I32(m_Source->GetFileNo(path)), text);
        // Proves that the edit counts as unsaved, so that a later check for no unsaved changes
        // shows the effect of a command and not an edit that never registered.
        ASSERT_TRUE(m_Source->HasUnsavedChanges(m_Source->GetFileNo(path)));
    }
    bool Modified(const QString &path) const
    {
        // The file number is looked up from the path on each call, so a test never carries a
        // number across a command that closes or re-points documents.
        return m_Source->HasUnsavedChanges(m_Source->GetFileNo(path));
    }

    // Deleted with its contents when the fixture object is destroyed, which is after TearDown has
    // run.
    QTemporaryDir m_Dir;
    // Found in SetUp and not owned here; no test deletes it.
    CSourceWindow *m_Source = nullptr;
};

// File > Open Folder > Source Folder shows the active document in the file browser.
TEST_F(DocumentCommandsTest, SourceFolderEntryShowsTheActiveDocument)
{
    // Stays in scope over both triggers, so the count of one further down also covers the first
    // trigger, which must add nothing.
    CFileBrowserCalls browser;
    // The action's state is brought up to date before each trigger, first without and then with a
    // document, because a disabled QAction ignores trigger().
    m_Window->UpdateActions();
    Form().actionFileOpenSrcFolder->trigger();
    EXPECT_TRUE(browser.Calls.isEmpty()) << "nothing to show without a document";

    const QString path = m_Dir.filePath(QStringLiteral("board.c"));
    {
        // The inner block closes the file through the QFile destructor, so the bytes are on disk
        // before the document is opened.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int board;\n");
    }
    m_Source->Open(path, DOC_OPEN_FRONT);
    ASSERT_TRUE(m_Source->IsDocumentOpen(path));
    m_Window->UpdateActions();
    Form().actionFileOpenSrcFolder->trigger();
    ASSERT_EQ(browser.Calls.size(), 1);
    const QString call = browser.Calls.first().join(u'|');
    EXPECT_TRUE(call.contains(QStringLiteral("file://") + path)) << call.toStdString();
}

// The three blocks build on each other: Save leaves a clean document, Save As turns it into
// renamed.c, and Save Copy As then works on renamed.c. They cannot be reordered or run alone.
TEST_F(DocumentCommandsTest, SaveSaveAsAndSaveCopy)
{
    const QString path = Write(QStringLiteral("doc.c"), "int a;\r\nint b;\r\n");
    const QByteArray expected = "int z;\r\nint b;\r\n";
    // The editor's text has bare line feeds while the file has CR LF, so "int z;\n" has to come
    // out as "int z;\r\n".
    OpenAndEdit(path, QStringLiteral("int z;\nint b;\n"));

    {
        SCOPED_TRACE("Save writes the file with the line ends it was read with");
        EXPECT_EQ(ACTION_Exec(ID_FILE_SAVE, path), 0) << ACTION_GetError(ID_FILE_SAVE).toStdString();
        EXPECT_TRUE(SameBytes(path, expected));
        EXPECT_FALSE(Modified(path));
    }
    {
        SCOPED_TRACE("Save As writes the new file and re-points the tab");
        // A new edit that was never saved to the old path; this is how the checks below can tell
        // that Save As wrote only the new file.
        m_Source->GetTextEditor()->ReplaceText(I32(m_Source->GetFileNo(path)), QStringLiteral("int y;\n"));
        const QString renamed = m_Dir.filePath(QStringLiteral("renamed.c"));
        EXPECT_EQ(ACTION_Exec(ID_FILE_SAVE_AS, path, renamed), 0)
            << ACTION_GetError(ID_FILE_SAVE_AS).toStdString();
        // The CR LF ending of the file first read carries over to the file under the new name.
        EXPECT_TRUE(SameBytes(renamed, "int y;\r\n"));
        EXPECT_TRUE(SameBytes(path, expected)) << "the old file stays as it was";
        EXPECT_FALSE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(m_Source->IsDocumentOpen(renamed));
        EXPECT_EQ(m_Source->GetActiveFile().Path, renamed);
        // The tab shows the bare file name, without its folder.
        EXPECT_EQ(m_Source->GetTabWidget()->tabBar()->tabText(m_Source->GetTabWidget()->currentIndex()),
                  QStringLiteral("renamed.c"));
    }
    {
        SCOPED_TRACE("Save Copy As writes a copy; the document stays as it is");
        const QString active = m_Source->GetActiveFile().Path;
        m_Source->GetTextEditor()->ReplaceText(I32(m_Source->GetFileNo(active)), QStringLiteral("int x;\n"));
        const QString copy = m_Dir.filePath(QStringLiteral("copy.c"));
        // The empty first argument names no document; the text found in the copy shows that the
        // active one was taken.
        EXPECT_EQ(ACTION_Exec(ID_FILE_SAVE_COPY_AS, QString(), copy), 0);
        EXPECT_TRUE(SameBytes(copy, "int x;\r\n"));
        EXPECT_TRUE(Modified(active)) << "the document itself was not saved";
        EXPECT_EQ(m_Source->GetActiveFile().Path, active);
    }
}

// A document read with inconsistent line endings asks which ending to write; "None" and a
// cancelled question write every line as it was read, and a converted document is not asked
// about again.
TEST_F(DocumentCommandsTest, SavingMixedLineEndingsAsksWhichToUse)
{
    QStringList lines;
    QByteArray mixed;
    for (int i = 0; i < 12; ++i) {
        lines.append(QStringLiteral("int v%1;").arg(i));
        // Even lines end in CR LF and odd ones in LF: v0, v2 up to v10 against v1, v3 up to v11,
        // six of each.
        mixed += lines.last().toLatin1() + (i % 2 ? "\n" : "\r\n");
    }
    QStringList edited = lines;
    edited[0] = QStringLiteral("int w0;");
    QByteArray editedAsRead = mixed;
    // Only the first line matches, since "int v10;" has a 1 after the v. No line ending is
    // touched, so this is the mixed file with one word changed.
    editedAsRead.replace("int v0;", "int w0;");

    struct CASE
    {
        const char *Title;
        int Choice;        // the combo box's entry; -1 cancels the question
        QByteArray Ending; // every line's ending afterwards; empty: each as it was read
    };
    // Entries 1 and 2 both expect a bare line feed. The last two cases have no ending of their own
    // and are compared with the mixed bytes.
    const CASE cases[] = {
        {"Windows format", 0, "\r\n"}, {"Unix format", 1, "\n"}, {"Mac format", 2, "\n"}, {"None", 3, {}},
        {"cancelled", -1, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Title);
        // Adding 1 keeps the name free of a minus sign: the cancelled case gets mixed0.c and
        // "None" gets mixed4.c. Each case has its own file, so no case meets a document already
        // converted by an earlier one.
        const QString path = Write(QStringLiteral("mixed%1.c").arg(c.Choice + 1), mixed);
        OpenAndEdit(path, edited.join(u'\n') + u'\n');
        QString question;
        {
            // The block ends the life of this object before the second CModalAnswers below is
            // made, and with it the handler that refers to the local question.
            CModalAnswers answers;
            answers.OnDialog = [&c, &question](QDialog *dialog) {
                auto *input = qobject_cast<CInputDialog *>(dialog);
                // Any other dialog is dismissed so that the save does not wait for an answer;
                // question then stays empty and the check of its text fails.
                if (!input) {
                    dialog->reject();
                    return;
                }
                question = input->groupBox->title();
                if (c.Choice < 0) {
                    dialog->reject();
                    return;
                }
                input->comboBox->setCurrentIndex(c.Choice);
                dialog->accept();
            };
            // Success is expected in the cancelled case too: cancelling this question does not
            // cancel the save, it only leaves the endings alone.
            EXPECT_EQ(ACTION_Exec(ID_FILE_SAVE, path), 0) << ACTION_GetError(ID_FILE_SAVE).toStdString();
            EXPECT_EQ(answers.Titles.size(), 1);
        }
        EXPECT_TRUE(question.startsWith(
            QLatin1String("The document to be saved contains inconsistent line endings.")))
            << question.toStdString();
        // join() puts the ending between the lines only, so one more is added after the last line.
        const QByteArray expected = c.Ending.isEmpty()
                                        ? editedAsRead
                                        : edited.join(QString::fromLatin1(c.Ending)).toLatin1() + c.Ending;
        EXPECT_TRUE(SameBytes(path, expected));
        EXPECT_FALSE(Modified(path));
        if (!c.Ending.isEmpty()) {
            CModalAnswers answers;
            // Puts the original first line back, v0 instead of w0, so that there is a change to
            // save again. "None" and the cancelled case are left out because their files are still
            // mixed.
            m_Source->GetTextEditor()->ReplaceText(I32(m_Source->GetFileNo(path)), lines.join(u'\n') + u'\n');
            EXPECT_EQ(ACTION_Exec(ID_FILE_SAVE, path), 0);
            EXPECT_TRUE(answers.Titles.isEmpty()) << "asked again after the endings were made consistent";
            EXPECT_TRUE(SameBytes(path, lines.join(QString::fromLatin1(c.Ending)).toLatin1() + c.Ending));
        }
    }
}

TEST_F(DocumentCommandsTest, ErrorsOfTheSaveCommands)
{
    // Has to run before the first document is opened, as it relies on there being none.
    EXPECT_NE(ACTION_Exec(ID_FILE_SAVE, QString()), 0) << "nothing to save without a document";
    const QString path = Write(QStringLiteral("kept.c"), "keep\n");
    OpenAndEdit(path, QStringLiteral("edited\n"));
    {
        SCOPED_TRACE("Save of a file that is not open");
        const QString error = RunActionForError(ID_FILE_SAVE, {m_Dir.filePath(QStringLiteral("other.c"))});
        EXPECT_TRUE(error.startsWith(QStringLiteral("File is not open"))) << error.toStdString();
    }
    {
        SCOPED_TRACE("Save As into /proc, a folder that takes no file even from root");
        const QString error =
            RunActionForError(ID_FILE_SAVE_AS, {path, QStringLiteral("/proc/telvo-saved.c")});
        EXPECT_TRUE(error.startsWith(QStringLiteral("The document could not be saved")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("/proc/telvo-saved.c"))) << error.toStdString();
        // Compares lengths only: whatever follows the path and the colon counts as the reason, so
        // the test does not depend on the system's wording.
        EXPECT_GT(error.size(),
                  QStringLiteral("The document could not be saved: /proc/telvo-saved.c: ").size())
            << "the reason follows the path: " << error.toStdString();
        EXPECT_TRUE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(Modified(path)) << "a failed save keeps the edits";
        EXPECT_EQ(m_Source->GetTextEditor()->GetText(), QStringLiteral("edited\n"));
    }
    {
        SCOPED_TRACE("Save As whose file question is cancelled reports no error");
        CModalAnswers answers; // no file answer: the question is cancelled
        // Without a target path the command has to ask for one; the single recorded caption shows
        // that it did, and the empty error that cancelling is not a failure.
        const QString error = RunActionForError(ID_FILE_SAVE_AS, {path});
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(answers.FileCaptions.size(), 1);
        EXPECT_TRUE(Modified(path));
    }
}

TEST_F(DocumentCommandsTest, CloseReloadAndCloseAllAskAboutEdits)
{
    const QString path = Write(QStringLiteral("ask.c"), "disk\n");
    const QString plain = Write(QStringLiteral("plain.c"), "plain\n");
    // Opened first and left unedited, so that ask.c is the active document and plain.c is the one
    // Close All Unedited can take.
    m_Source->Open(plain, DOC_OPEN_FRONT);
    OpenAndEdit(path, QStringLiteral("edited\n"));
    {
        SCOPED_TRACE("Close answered Cancel keeps the document");
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        ACTION_Exec(ID_FILE_CLOSE, path);
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("ask.c is modified. Save changes?")});
        EXPECT_TRUE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(Modified(path));
    }
    {
        SCOPED_TRACE("Close All Unedited closes only the unedited one");
        EXPECT_EQ(ACTION_Exec(ID_FILE_CLOSE_ALL_UNEDITED), 0);
        EXPECT_FALSE(m_Source->IsDocumentOpen(plain));
        EXPECT_TRUE(m_Source->IsDocumentOpen(path));
    }
    {
        SCOPED_TRACE("Reload answered Yes drops the edit");
        // Yes agrees to lose the edit here, whereas in the Close All step below it saves the edit.
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        EXPECT_EQ(ACTION_Exec(ID_FILE_RELOAD, path), 0) << ACTION_GetError(ID_FILE_RELOAD).toStdString();
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_FALSE(Modified(path));
        EXPECT_EQ(m_Source->GetTextEditor()->GetText(), QStringLiteral("disk\n"));
    }
    {
        SCOPED_TRACE("Reload of a missing file");
        const QString error = RunActionForError(ID_FILE_RELOAD, {m_Dir.filePath(QStringLiteral("gone.c"))});
        EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid parameter"))) << error.toStdString();
    }
    {
        SCOPED_TRACE("Close All answered Yes saves, then closes");
        // The reload left the document clean, so it needs a new edit for Close All to have
        // something to ask about.
        m_Source->GetTextEditor()->ReplaceText(I32(m_Source->GetFileNo(path)), QStringLiteral("saved\n"));
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        ACTION_Exec(ID_FILE_CLOSE_ALL);
        ASSERT_EQ(boxes.Texts.size(), 1);
        // plain.c went in an earlier step, so ask.c is the last document and the count has to drop
        // to zero.
        EXPECT_EQ(m_Source->GetFileCount(), 0u);
        EXPECT_TRUE(SameBytes(path, "saved\n"));
    }
}

// Close All But This keeps the active document; Edit Project File opens the project's file.
TEST_F(DocumentCommandsTest, CloseAllButThisAndTheProjectFile)
{
    const QString first = Write(QStringLiteral("first.c"), "1\n");
    const QString second = Write(QStringLiteral("second.c"), "2\n");
    m_Source->Open(first, DOC_OPEN_FRONT);
    // Opened last and in front, which makes it the active document, the one the command must
    // spare.
    m_Source->Open(second, DOC_OPEN_FRONT);
    ASSERT_EQ(m_Source->GetActiveFile().Path, second);
    EXPECT_EQ(ACTION_Exec(ID_FILE_CLOSE_ALL_BUT_THIS), 0);
    EXPECT_FALSE(m_Source->IsDocumentOpen(first));
    EXPECT_TRUE(m_Source->IsDocumentOpen(second));

    const QString project = m_Dir.filePath(QStringLiteral("edited.vorproj"));
    // Gives the new project a file on disk, whose path the next command's result is compared with.
    // RunActionForError returns an empty string when the command succeeds.
    ASSERT_EQ(RunActionForError(ID_FILE_SAVE_PROJECT_AS, {project}), QString());
    m_Window->UpdateActions();
    EXPECT_EQ(RunActionForError(ID_FILE_OPEN_PROJECT_IN_EDITOR, {}), QString());
    EXPECT_TRUE(m_Source->IsDocumentOpen(project));
    EXPECT_EQ(m_Source->GetActiveFile().Path, QFileInfo(project).absoluteFilePath());
}

// Quitting with an unsaved document asks; Cancel keeps the program and the edit, No quits and
// leaves the file as it was, Yes saves it first.
TEST_F(DocumentCommandsTest, QuittingAsksAboutUnsavedDocuments)
{
    struct CASE
    {
        const char *Name;
        QDialogButtonBox::StandardButton Answer;
        // Both the expected result of close() and whether the document is gone afterwards.
        bool Closes;
        QByteArray FileAfter;
    };
    const CASE cases[] = {
        {"Cancel", QDialogButtonBox::Cancel, false, "before\n"},
        {"No", QDialogButtonBox::No, true, "before\n"},
        {"Yes", QDialogButtonBox::Yes, true, "after\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptWait_SetMainWindowClosing(false); // an earlier case closed the window
        const QString path = Write(QStringLiteral("quit-%1.c").arg(QLatin1String(c.Name)), "before\n");
        // An accepted close() hides the window, so it is shown again for the case that follows.
        m_Window->show();
        OpenAndEdit(path, QStringLiteral("after\n"));
        CScriptedBoxes boxes({c.Answer});
        EXPECT_EQ(m_Window->close(), c.Closes);
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts.at(0).startsWith(QStringLiteral("The following documents are modified:")));
        EXPECT_TRUE(SameBytes(path, c.FileAfter));
        EXPECT_EQ(m_Source->IsDocumentOpen(path), !c.Closes);
        if (!c.Closes) {
            EXPECT_TRUE(Modified(path)) << "the edit is kept";
            // Otherwise the document kept by Cancel would still be open and modified when the next
            // case quits.
            m_Source->CloseAll();
        }
    }
}

// Opening another project with an edited document asks; Cancel keeps the project and the edit,
// No drops the edit with the document and leaves the file as it was.
TEST_F(DocumentCommandsTest, OpeningAnotherProjectAsksAboutUnsavedDocuments)
{
    const QString project = Write(QStringLiteral("other.vorproj"), kMinimalProject);
    const QString path = Write(QStringLiteral("project-doc.c"), "old\n");
    OpenAndEdit(path, QStringLiteral("new\n"));
    {
        SCOPED_TRACE("Cancel");
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        ACTION_Exec(ID_FILE_OPEN, project);
        // Fatal, because the next line reads the first text and would go out of range on an empty
        // list.
        ASSERT_FALSE(boxes.Texts.isEmpty());
        EXPECT_TRUE(boxes.Texts.at(0).startsWith(QStringLiteral("The following documents are modified:")));
        EXPECT_NE(CProject::GetInstance()->GetFilePath(), project);
        EXPECT_TRUE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(Modified(path));
    }
    {
        SCOPED_TRACE("No");
        // The first answer is for the question about documents, the second for a further question
        // should one come; only the first text is checked. The edit kept by the cancelled attempt
        // above is what raises the question again.
        CScriptedBoxes boxes({QDialogButtonBox::No, QDialogButtonBox::Yes});
        ACTION_Exec(ID_FILE_OPEN, project);
        ASSERT_FALSE(boxes.Texts.isEmpty());
        EXPECT_TRUE(boxes.Texts.at(0).startsWith(QStringLiteral("The following documents are modified:")));
        EXPECT_FALSE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(SameBytes(path, "old\n"));
    }
}

// Start with an edited source asks first; No ends the start before anything connects.
TEST_F(DocumentCommandsTest, StartAsksAboutModifiedSources)
{
    const QString path = Write(QStringLiteral("start.c"), "int s;\n");
    OpenAndEdit(path, QStringLiteral("int t;\n"));
    CScriptedBoxes boxes({QDialogButtonBox::No});
    // The Start entry's signal itself: the entry is not enabled without a device to start on.
    QAction *start = Form().menuConnect->menuAction();
    // Emits the signal by name without passing through trigger(). With a direct connection the
    // handlers run before the call returns, so the box's text is already recorded on the next
    // line.
    ASSERT_TRUE(QMetaObject::invokeMethod(start, "triggered", Qt::DirectConnection, Q_ARG(bool, false)));
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts.at(0),
              QStringLiteral("Source files have been modified and might not match the files used "
                             "to build the application.\nStart debugging?"));
    EXPECT_TRUE(Modified(path));
}

// A tab's close button runs File.Close on its document: the same one question about unsaved
// edits as the command, Cancel keeps the tab, No closes it without writing.
TEST_F(DocumentCommandsTest, TabCloseButtonRunsTheCloseCommand)
{
    const QString kept = Write(QStringLiteral("kept.c"), "kept\n");
    const QString path = Write(QStringLiteral("button.c"), "disk\n");
    // Left unedited, to show later that the button closes its own document and not the neighbour.
    m_Source->Open(kept, DOC_OPEN_APPEND);
    OpenAndEdit(path, QStringLiteral("edited\n"));
    QTabWidget *tabs = m_Source->GetTabWidget();
    // Looks the tab up by path on each click instead of keeping an index. A failed ASSERT inside
    // leaves only the lambda, and the test goes on.
    const auto clickCloseButton = [&] {
        const int tab = m_Source->GetFile(path).TabIndex;
        // The side of the close button depends on the widget style; where the style puts it on the
        // left, this returns null and the check below reports it.
        QWidget *button = tabs->tabBar()->tabButton(tab, QTabBar::RightSide);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    {
        SCOPED_TRACE("Cancel keeps the document and its edit");
        // Has to exist before the click, since mouseClick() delivers the press and release at once
        // and the question comes up within that call.
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        clickCloseButton();
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("button.c is modified. Save changes?")});
        EXPECT_TRUE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(Modified(path));
    }
    {
        SCOPED_TRACE("No closes it, the file keeps its bytes");
        CScriptedBoxes boxes({QDialogButtonBox::No});
        clickCloseButton();
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_FALSE(m_Source->IsDocumentOpen(path));
        EXPECT_TRUE(m_Source->IsDocumentOpen(kept));
        EXPECT_TRUE(SameBytes(path, "disk\n"));
    }
}

} // namespace
