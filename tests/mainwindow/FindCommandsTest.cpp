// The Find commands with the source window in front: the search text they take (the argument,
// else the selection, else the word at the cursor) and echo, the quick-find popup's mode and
// completion list, and what the find-in-files and find-in-trace dialogs are handed. The popup
// and the dialogs are recording stand-ins.

#include "DebugWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "common/ProgramWithCore.h"
#include "common/TestTimeScale.h"
#include "gui/FindInTraceDialog.h"
#include "gui/FindReplaceDialog.h"
#include "gui/QuickFindWidget.h"
#include "mainwindow/commands/FindCommands.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QFile>
#include <QTest>

namespace {

// Both paths start from directories that the build passes in as macros. The second is used to read
// the text of util.c and to find its entry in the program; the tests then compare with the path
// the program reports.
const QString kFindElf = QStringLiteral(TELVO_TARGETS_DIR "/source-window.elf");
const QString kFindUtilC = QStringLiteral(TELVO_SOURCE_DIR "/targets/source-window/util.c");

// What the popups made during a test were asked, in order.
struct QUICK_FIND_RECORD
{
    // The value -1 and the null editor stand until the factory fills them in.
    int Mode = -1;
    QWidget *Editor = nullptr;
    QStringList Completions;
    QString Text;
    bool Shown = false;
};

// The overrides store what they are given and do not call the base class, so no real popup appears
// and the test can read the values afterwards.
class CRecordingQuickFind : public CQuickFindWidget
{
public:
    void SetCompletions(const QStringList &items) override { Record.Completions = items; }
    void SetText(const QString &text) override { Record.Text = text; }
    void ShowPopup() override { Record.Shown = true; }
    QUICK_FIND_RECORD Record;
};

// Owns the popups, since the factory hands out plain pointers. An entry must stay here for as long
// as a command may still use its popup, so the list is cleared between commands and, in TearDown,
// after the factory has been removed.
std::vector<std::unique_ptr<CRecordingQuickFind>> g_Popups;

// The mode and the editor reach the popup only through this call, so they are recorded here and
// not in one of the overrides.
CQuickFindWidget *MakeRecordingQuickFind(int mode, QWidget *editor)
{
    g_Popups.push_back(std::make_unique<CRecordingQuickFind>());
    g_Popups.back()->Record.Mode = mode;
    g_Popups.back()->Record.Editor = editor;
    return g_Popups.back().get();
}

// Keeps two kinds of record: Calls logs steps whose order a test compares, while plain values such
// as LookIn or ShowTime go into fields and leave no entry in Calls.
class CRecordingFindDialog : public CFindReplaceDialog
{
public:
    void SetCurrentDocument(const QString &filePath) override
    {
        Calls.append(QStringLiteral("current ") + filePath);
    }
    // Returns what SetSearchText stored last, so code that reads the text back sees a consistent
    // dialog.
    QString GetSearchText() const override { return SearchText; }
    bool FindAgain(const QString &, const QString &, const QPoint &) override { return false; }
    bool IsSearchBackwards() const override { return false; }
    void SetSearchBackwards(bool) override {}
    void SetOpenDocuments(const QStringList &filePaths) override { OpenDocuments = filePaths; }
    void SetProjectFiles(const QStringList &filePaths) override { ProjectFiles = filePaths; }
    void SetLookIn(int choice) override { LookIn = choice; }
    void SetSearchText(const QString &text) override
    {
        SearchText = text;
        Calls.append(QStringLiteral("text"));
    }
    void FocusSearchText() override { Calls.append(QStringLiteral("focus")); }
    void SetDialogFont(const QFont &) override { Calls.append(QStringLiteral("font")); }
    void SetShowTime(qint64 msecs) override { ShowTime = msecs; }
    void ShowModeless() override { Calls.append(QStringLiteral("show")); }
    I64 FindAll() override
    {
        Calls.append(QStringLiteral("find all"));
        return MATCH_COUNT;
    }

    // Differs from the trace dialog's 5, so a returned count also tells which of the two dialogs
    // ran the search.
    static constexpr I64 MATCH_COUNT = 7;
    QStringList Calls;
    QStringList OpenDocuments;
    QStringList ProjectFiles;
    QString SearchText;
    int LookIn = -1;
    qint64 ShowTime = 0;
};

// Counts the calls to FindAll and ShowModeless rather than logging their order, which lets a test
// tell a search that ran from a dialog that was merely opened.
class CRecordingTraceDialog : public CFindInTraceDialog
{
public:
    void SetSearchText(const QString &text) override { SearchText = text; }
    void SetDialogFont(const QFont &) override {}
    void SetShowTime(qint64 msecs) override { ShowTime = msecs; }
    void ShowModeless() override { ++Shown; }
    bool FindNext() override { return false; }
    bool FindPrev() override { return false; }
    bool FindNextUnderCursor() override { return false; }
    I64 FindAll() override
    {
        ++FindAlls;
        return MATCH_COUNT;
    }
    static constexpr I64 MATCH_COUNT = 5;
    int FindAlls = 0;
    QString SearchText;
    qint64 ShowTime = 0;
    int Shown = 0;
};

// The kind is ignored because this factory is registered for the source window alone. It returns
// the single shared instance, which TearDown has to destroy explicitly.
CWindow *MakeFindSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

// Line `line` (from 1) of a file as the disk holds it.
QString FileLine(const QString &path, int line)
{
    // Lines count from 1 and list entries from 0, hence line - 1. QStringList::value gives an
    // empty string past the end, and an unreadable file gives one too, so callers check that their
    // text was found.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).value(line - 1);
}

// Opens a real program with util.c in front in the source window, and replaces the popup and both
// dialogs with recorders. The recorders are members, so each test starts with empty ones.
class FindCommandsTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        // Registered before the base setup, so the factory is in place for any source window
        // created from then on.
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeFindSourceWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_EQ(m_Program.Open(kFindElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ShowAndWaitForInit();
        CQuickFindWidget::SetFactory(MakeRecordingQuickFind);
        // Installed before util.c is opened below, because the source window already reports its
        // document to the dialog at that point.
        CFindReplaceDialog::SetInstance(&m_FindDialog);
        CFindInTraceDialog::SetInstance(&m_TraceDialog);
        m_Source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
        ASSERT_NE(m_Source, nullptr);
        // Kept signed so that -1, meaning no such file, can be caught before the number is
        // converted to unsigned for the path lookup.
        const I32 utilNo = ELF_GetSrcFileNumber(kFindUtilC);
        ASSERT_NE(utilNo, -1);
        m_UtilPath = ELF_GetSrcFilePath(U32(utilNo));
        m_Source->Open(m_UtilPath, DOC_OPEN_FRONT);
        m_Console = CConsoleWindow::GetConsole();
        ASSERT_NE(m_Console, nullptr);
    }
    // The hooks go first, so nothing new can reach the popups or the member dialogs. The source
    // window is destroyed after the base teardown, and the program is closed last so that it stays
    // open for as long as that window exists.
    void TearDown() override
    {
        CQuickFindWidget::SetFactory(nullptr);
        CFindReplaceDialog::SetInstance(nullptr);
        CFindInTraceDialog::SetInstance(nullptr);
        g_Popups.clear();
        DebugWindowsFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
        m_Program.Close();
    }

    // Puts the focus into the source editor, `length` characters selected from `column` of
    // `line` (from 1); a length of 0 leaves the cursor there without a selection.
    void SelectInSource(int line, int column, int length)
    {
        CSourceEditor *editor = m_Source->GetTextEditor();
        // A selection left by an earlier case would take precedence over the word at the cursor,
        // so it is removed even when a new one follows.
        editor->ClearSelection();
        editor->SetCursorPos(QPoint(column, line - 1), true);
        if (length > 0)
            editor->SelectRange(QPoint(column, line - 1), length);
        QWidget *canvas = editor->GetCanvas();
        canvas->setFocus();
        // Focus arrives through the event loop, so it is waited for. A failed assertion in this
        // helper is recorded but returns from the helper alone; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasFocus(); }, telvo_test::ScaledMs(10000)));
    }
    // Runs the command as its shortcut would, and returns the console lines it printed.
    QStringList Trigger(int id, const QString &argument = QString())
    {
        // Remembers where the console ends now, so that the lines returned are those added by this
        // command.
        const int before = m_Console->GetLineCount();
        // An empty argument becomes a call with no argument at all, which is the case where a
        // command looks for its text in the editor.
        if (argument.isEmpty())
            ACTION_Exec(id);
        else
            ACTION_Exec(id, argument);
        // Lets queued events run before the lines are collected, so output that arrives through
        // the event loop is included.
        QCoreApplication::processEvents();
        QStringList lines;
        for (int i = before; i < m_Console->GetLineCount(); ++i)
            lines.append(m_Console->GetLineText(i));
        return lines;
    }

    CProgramWithCore m_Program;
    CRecordingFindDialog m_FindDialog;
    CRecordingTraceDialog m_TraceDialog;
    CSourceWindow *m_Source = nullptr;
    CConsoleWindow *m_Console = nullptr;
    QString m_UtilPath;
};

TEST_F(FindCommandsTest, QuickFindTakesTheSelectionOrTheWordAtTheCursorAndEchoesIt)
{
    // Line 10 of util.c is "    g_util_calls++;".
    const QString line = FileLine(kFindUtilC, 10);
    // Taken from the file's own text, so a change of indentation does not break the test. For the
    // line above it is 4; indexOf gives -1 if the name is missing.
    const int column = int(line.indexOf(QStringLiteral("g_util_calls")));
    ASSERT_GE(column, 0) << line.toStdString();
    // With a length of 6 the selection is "g_util", a part of the word, so the expected text tells
    // the selection apart from the whole word "g_util_calls". The argument row keeps that
    // selection active to show that the argument still wins.
    const struct
    {
        const char *What;
        int Id;
        const char *Command;
        int Mode;
        int SelectLength; // 0: only the cursor, inside the word
        const char *Argument;
        QString Expected;
    } cases[] = {
        {"selection", ID_FIND_TEXT, "Find.Text", QUICK_FIND_TEXT, 6, "", line.mid(column, 6)},
        {"word at the cursor", ID_FIND_TEXT, "Find.Text", QUICK_FIND_TEXT, 0, "",
         QStringLiteral("g_util_calls")},
        {"argument wins", ID_FIND_TEXT, "Find.Text", QUICK_FIND_TEXT, 6, "util_half",
         QStringLiteral("util_half")},
        {"source file", ID_FIND_SOURCE_FILE, "Find.SourceFile", QUICK_FIND_SOURCE_FILE, 6, "",
         line.mid(column, 6)},
        {"function", ID_FIND_FUNCTION, "Find.Function", QUICK_FIND_FUNCTION, 6, "", line.mid(column, 6)},
        {"global data", ID_FIND_GLOBAL_DATA, "Find.GlobalData", QUICK_FIND_GLOBAL_DATA, 6, "",
         line.mid(column, 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Without a selection the cursor goes three characters into the word, to column 7, so the
        // command has to extend the word in both directions.
        SelectInSource(10, column + (c.SelectLength ? 0 : 3), c.SelectLength);
        // Drops the previous case's popup, so the size check below means that this command made
        // exactly one.
        g_Popups.clear();
        const QStringList printed = Trigger(c.Id, QLatin1String(c.Argument));
        ASSERT_EQ(g_Popups.size(), 1u);
        const QUICK_FIND_RECORD &popup = g_Popups.front()->Record;
        EXPECT_EQ(popup.Mode, c.Mode);
        EXPECT_EQ(popup.Editor, m_Source->GetTextEditor());
        EXPECT_EQ(popup.Text, c.Expected);
        EXPECT_TRUE(popup.Shown);
        EXPECT_TRUE(popup.Completions.contains(m_UtilPath));
        // For the first row this is Find.Text ("g_util"). The filter must match a single console
        // line, so an echo printed twice fails as well.
        const QString echo = QStringLiteral("%1 (\"%2\")").arg(QLatin1String(c.Command), c.Expected);
        EXPECT_EQ(printed.filter(echo).size(), 1) << printed.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FindCommandsTest, FindInFilesGetsTheDocumentsTheProjectFilesAndLookInEntry2)
{
    const QString line = FileLine(kFindUtilC, 10);
    const int column = int(line.indexOf(QStringLiteral("g_util_calls")));
    ASSERT_GE(column, 0);
    // Twelve characters cover the whole name, g_util_calls.
    SelectInSource(10, column, 12);
    m_FindDialog.Calls.clear(); // the source window names its document on opening it
    const QStringList printed = Trigger(ID_FIND_TEXT_IN_FILES);

    EXPECT_TRUE(m_FindDialog.OpenDocuments.contains(m_UtilPath));
    // An exact match, so the dialog must get the program's full list in the same order.
    EXPECT_EQ(m_FindDialog.ProjectFiles, ELF_GetSrcFilePaths());
    EXPECT_TRUE(m_FindDialog.ProjectFiles.contains(m_UtilPath));
    // The recorder starts at -1, so this value can only come from the command.
    EXPECT_EQ(m_FindDialog.LookIn, 2);
    EXPECT_EQ(m_FindDialog.SearchText, QStringLiteral("g_util_calls"));
    // The exact sequence is checked: the document and the text are set before the focus and the
    // font, and showing the dialog comes last. The file lists and the look-in choice are not
    // logged, so their place in the order is left open.
    EXPECT_EQ(m_FindDialog.Calls,
              (QStringList{QStringLiteral("current ") + m_UtilPath, QStringLiteral("text"),
                           QStringLiteral("focus"), QStringLiteral("font"), QStringLiteral("show")}));
    EXPECT_GT(m_FindDialog.ShowTime, 0);
    EXPECT_EQ(printed.filter(QStringLiteral("Find.TextInFiles (\"g_util_calls\")")).size(), 1)
        << printed.join(QLatin1Char('|')).toStdString();

    // An argument that is given is searched as it is.
    Trigger(ID_FIND_TEXT_IN_TRACE, QStringLiteral("bl util_half"));
    EXPECT_EQ(m_TraceDialog.SearchText, QStringLiteral("bl util_half"));
    EXPECT_EQ(m_TraceDialog.Shown, 1);
    EXPECT_GT(m_TraceDialog.ShowTime, 0);
}

// A script has no hand to press Find All: with a text, both commands run it at once and return its
// match count, and no dialog shows; without a text they open their dialogs as typed commands do.
TEST_F(FindCommandsTest, ScriptCallsWithATextRunFindAll)
{
    m_FindDialog.Calls.clear();
    // The recorder's fixed count of 7 has to come back as the return value, which shows that the
    // search ran within the call.
    EXPECT_EQ(ACTION_ExecFromScript(ID_FIND_TEXT_IN_FILES, QStringLiteral("g_util_calls")),
              CRecordingFindDialog::MATCH_COUNT);
    EXPECT_EQ(m_FindDialog.SearchText, QStringLiteral("g_util_calls"));
    EXPECT_EQ(m_FindDialog.LookIn, 2);
    EXPECT_TRUE(m_FindDialog.Calls.contains(QStringLiteral("find all")));
    EXPECT_FALSE(m_FindDialog.Calls.contains(QStringLiteral("show")));

    EXPECT_EQ(ACTION_ExecFromScript(ID_FIND_TEXT_IN_TRACE, QStringLiteral("bl util_half")),
              CRecordingTraceDialog::MATCH_COUNT);
    // This count is checked again at the end, where it must still be 1.
    EXPECT_EQ(m_TraceDialog.FindAlls, 1);
    EXPECT_EQ(m_TraceDialog.Shown, 0);

    // Typed, the same commands only open their dialogs.
    m_FindDialog.Calls.clear();
    Trigger(ID_FIND_TEXT_IN_FILES, QStringLiteral("g_util_calls"));
    EXPECT_FALSE(m_FindDialog.Calls.contains(QStringLiteral("find all")));
    EXPECT_TRUE(m_FindDialog.Calls.contains(QStringLiteral("show")));
    Trigger(ID_FIND_TEXT_IN_TRACE, QStringLiteral("bl util_half"));
    // Still the single search from the script call, while the shown count has gone from 0 to 1:
    // the typed command opened the dialog without searching.
    EXPECT_EQ(m_TraceDialog.FindAlls, 1);
    EXPECT_EQ(m_TraceDialog.Shown, 1);
}

} // namespace
