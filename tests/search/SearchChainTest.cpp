// The search commands through the whole chain of the main window: the program file opened with
// File.Open, the command typed into the console or its key pressed, the real dialogs and popup as
// start-up registers them, and the windows they reach. A dialog's button has no command of its own:
// it is found by its object name and clicked. Oracles: python3's overlapping matches over the
// fixture's sources, the fixture's own text for the line of `main`, and objdump's instructions of a
// source line for the inline disassembly quick find searches.

#include "SearchTestSupport.h"

#include "mainwindow/DebugWindowsFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "gui/FindReplaceDialog.h"
#include "gui/QuickFindWidget.h"
#include "gui/TextViewer.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SourceFileQueries.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"
#include "search/files/TraceResultsTabs.h"
#include "search/quick/QuickFindPopup.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceFilesWindow.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>

namespace {

constexpr int WAIT_MS = 60000;
const QString kSearchElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_search.elf");
const QString kFixture = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/");

CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

QWidget *TopLevelNamed(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

// The main window with the search services registered as start-up registers them, the program of
// the search fixture opened by File.Open.
class SearchChain : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kSearchElf)) << "the search fixture is not built";
        CFindReplaceDialog::SetInstance(&m_FindInFiles);
        CTraceFindResults::SetInstance(&m_TraceTabs);
        CQuickFindWidget::SetFactory(CQuickFindPopup::Make);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE_FILES, CreateProcessWideWindow<CSourceFilesWindow>);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_FIND_RESULTS, CreateProcessWideWindow<CFindResultsWindow>);
        DebugWindowsFixture::SetUp();
        ShowAndWaitForInit();
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get(), WAIT_MS));
        QSignalSpy opened(m_Window.get(), &CMainWindow::ProgramFileOpened);
        ACTION_Exec(ACTION_ID_FILE_OPEN, kSearchElf);
        ASSERT_TRUE(opened.count() > 0 || opened.wait(WAIT_MS)) << "File.Open did not open the program";
        m_Console = CConsoleWindow::GetConsole();
        ASSERT_NE(m_Console, nullptr);
    }
    void TearDown() override
    {
        if (QWidget *dialog = TopLevelNamed(QStringLiteral("FindReplaceDialog")))
            delete dialog;
        if (CQuickFindPopup *popup = CQuickFindPopup::GetOpen())
            delete popup;
        CProject::GetInstance()->Close();
        ELF_Close();
        Core::FreeMemRegions();
        DebugWindowsFixture::TearDown();
        CSourceWindow::DestroyInstance();
        CQuickFindWidget::SetFactory(nullptr);
        CTraceFindResults::SetInstance(nullptr);
        CFindReplaceDialog::SetInstance(nullptr);
        for (DEBUG_WINDOW_KINDS kind :
             {DEBUG_WINDOW_SOURCE, DEBUG_WINDOW_SOURCE_FILES, DEBUG_WINDOW_FIND_RESULTS})
            DebugWindows_SetKindFactory(kind, nullptr);
    }

    // Types a command into the console as a user does; the lines it printed.
    QStringList Type(const QString &command)
    {
        const int before = m_Console->GetLineCount();
        m_Console->GetInputField()->setText(command);
        m_Console->OnCommandEntered(command);
        QCoreApplication::processEvents();
        QStringList lines;
        for (int i = before; i < m_Console->GetLineCount(); ++i)
            lines.append(m_Console->GetLineText(i));
        return lines;
    }

    CFindInFilesService m_FindInFiles;
    CTraceResultsTabs m_TraceTabs;
    CConsoleWindow *m_Console = nullptr;
};

// Find.TextInFiles opens the dialog over the project's sources with the text; Find All lists every
// overlapping match of the program's source files in a new tab of the Find Results window.
TEST_F(SearchChain, FindTextInFilesFindAllReachesTheResultsWindow)
{
    ASSERT_TOOL_INSTALLED("python3");
    const QStringList echo = Type(QStringLiteral("Find.TextInFiles \"aa\""));
    QWidget *dialog = TopLevelNamed(QStringLiteral("FindReplaceDialog"));
    ASSERT_NE(dialog, nullptr) << echo.join(u'\n').toStdString();
    ASSERT_TRUE(WaitForWindowExposed(dialog, WAIT_MS));
    auto *lookIn = dialog->findChild<QComboBox *>(QStringLiteral("comboBoxLookIn"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->currentText(), QStringLiteral("Current Project"));
    auto *findAll = dialog->findChild<QPushButton *>(QStringLiteral("buttonFindAll"));
    ASSERT_NE(findAll, nullptr);
    QTest::mouseClick(findAll, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    // The files are searched on a worker; the matches arrive while events go on.
    ASSERT_TRUE(WaitUntil([&] { return !results->IsSearchRunning(); }, 60000));
    EXPECT_TRUE(IsWindowShownInFront(results));
    ASSERT_EQ(results->GetTabWidget()->count(), 1);
    EXPECT_EQ(results->GetTabWidget()->tabText(0), QStringLiteral("aa"));
    // The program's sources with text (the two main.c and the C++ unit), as python3 reads them.
    const int tabWidth = int(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)));
    QStringList expected = PythonMatchList(
        kFixture, {QStringLiteral("app/main.c"), QStringLiteral("lib/main.c"), QStringLiteral("shapes.cpp")},
        QStringLiteral("aa"), tabWidth);
    ASSERT_FALSE(expected.isEmpty());
    const FIND_TAB &tab = results->GetCurrentTab();
    QStringList actual;
    for (const FIND_MATCH &match : tab.Matches) {
        const QString relative = QFileInfo(tab.GetMatchPath(match))
                                     .canonicalFilePath()
                                     .mid(QFileInfo(kFixture).canonicalFilePath().size() + 1);
        actual.append(relative + QStringLiteral(" %1 %2").arg(match.B).arg(match.TextPos.x()));
    }
    actual.sort();
    expected.sort();
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(results->GetLineText(0), QStringLiteral("Find all 'aa', Show Filepaths, Current Project"));
    EXPECT_EQ(results->GetLineText(int(tab.Matches.size()) + 1),
              QStringLiteral("Matching Lines: %1").arg(expected.size()));

    // The match after a tab in the middle of a line: highlighted on its own letters in the results
    // line, and selected on them in the source editor when shown.
    int tabbed = -1;
    for (int i = 0; i < tab.Matches.size(); ++i)
        if (tab.GetMatchText(tab.Matches[i]).contains(QLatin1String("middle of a line")))
            tabbed = i;
    ASSERT_GE(tabbed, 0) << "no match on the line with a tab in its middle";
    const QString line = results->GetLineText(tabbed + 1);
    QList<int> starts, lengths;
    QList<QColor> colors;
    results->GetLineFormat(tabbed + 1, line, starts, lengths, colors);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(line.mid(starts[0], lengths[0]), QStringLiteral("aa"));
    results->GetViewer()->SetCursorPosition(TEXT_POS{0, tabbed + 1}, false, false);
    results->ShowMatchAtCursor();
    CSourceWindow *source = CSourceWindow::FindInstance();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([source] { return source->GetActiveFile().Path.endsWith("app/main.c"); },
                                telvo_test::ScaledMs(WAIT_MS)));
    EXPECT_EQ(source->GetTextEditor()->GetSelectedText(), QStringLiteral("aa"));
}

// Find All reads each document as one text from the source window: the same text as its text
// lines joined, with tabs expanded, CRLF ends, and as well once a line of it is expanded.
TEST_F(SearchChain, DocumentSearchTextIsTheJoinedTextLines)
{
    CSourceWindow *source = CSourceWindow::GetInstance();
    ASSERT_NE(source, nullptr);
    const QStringList paths = {
        kFixture + QStringLiteral("app/main.c"), kFixture + QStringLiteral("lib/main.c"),
        kFixture + QStringLiteral("shapes.cpp"), kFixture + QStringLiteral("outside/one/extra.c")};
    auto expectJoined = [source](const QString &path) {
        for (const bool withAsm : {false, true}) {
            QByteArray text;
            source->GetDocSearchText(path, withAsm, text);
            EXPECT_EQ(text, source->GetDocTextLines(path, withAsm).join(u'\n').toUtf8())
                << path.toStdString() << (withAsm ? " with" : " without") << " inline assembly";
        }
    };
    for (const QString &path : paths)
        expectJoined(path);
    // `main`'s line expanded, in the document as the program names it: the text then comes with the
    // rows the expansion adds (none here, where no core plug-in lists the line's instructions).
    QString programPath;
    for (const QString &path : ELF_GetSrcFilePaths())
        if (path.endsWith(QLatin1String("app/main.c")))
            programPath = path;
    ASSERT_FALSE(programPath.isEmpty());
    ACTION_Exec(ACTION_ID_FILE_OPEN, programPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetActiveFile().Path == programPath; },
                                telvo_test::ScaledMs(WAIT_MS)));
    QFile file(paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const int mainLine = int(lines.indexOf(QRegularExpression(QStringLiteral("^int main\\(void\\)"))));
    ASSERT_GE(mainLine, 0);
    const I32 fileNo = I32(source->GetActiveFileNo());
    source->GetTextEditor()->ExpandLine(CSrcLoc(fileNo, mainLine + 1));
    ASSERT_TRUE(source->GetTextEditor()->IsLineExpanded(CSrcLoc(fileNo, mainLine + 1)));
    expectJoined(programPath);
}

// Ctrl+M opens the quick-find popup over the source window in Function mode; typing main puts main
// first, and Return shows its definition in the source window.
TEST_F(SearchChain, FindFunctionChoosesMain)
{
    QTest::keyClick(m_Window.get(), Qt::Key_M, Qt::ControlModifier);
    QPointer<CQuickFindPopup> popup = CQuickFindPopup::GetOpen();
    ASSERT_FALSE(popup.isNull()) << "Ctrl+M opened no quick-find popup";
    EXPECT_EQ(popup->GetMode(), int(QUICK_FIND_LIST_FUNCTION));
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("main"));
    ASSERT_GE(popup->GetModel()->rowCount(), 3);
    // The name as the list shows it, with its parameter list when the preferences ask for one.
    EXPECT_EQ(popup->GetModel()->index(0, 0).data().toString().section(u'(', 0, 0), QStringLiteral("main"));
    EXPECT_EQ(popup->GetListView()->currentIndex().row(), 0);
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());

    CSourceWindow *source = CSourceWindow::FindInstance();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([source] { return source->GetActiveFile().Path.endsWith("app/main.c"); },
                                telvo_test::ScaledMs(WAIT_MS)))
        << source->GetActiveFile().Path.toStdString();
    QFile file(kFixture + QStringLiteral("app/main.c"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const int mainLine = int(lines.indexOf(QRegularExpression(QStringLiteral("^int main\\(void\\)"))));
    ASSERT_GE(mainLine, 0);
    EXPECT_EQ(source->GetTextEditor()->Cursor.y(), mainLine);
}

// Ctrl+K opens the popup over the source window in Source File mode; Ctrl+K again, pressed in the
// popup, closes it and brings the Source Files window to the front with the keyboard focus.
TEST_F(SearchChain, FindSourceFileShortcutAgainOpensTheSourceFilesWindow)
{
    QTest::keyClick(m_Window.get(), Qt::Key_K, Qt::ControlModifier);
    QPointer<CQuickFindPopup> popup = CQuickFindPopup::GetOpen();
    ASSERT_FALSE(popup.isNull()) << "Ctrl+K opened no quick-find popup";
    EXPECT_EQ(popup->GetMode(), int(QUICK_FIND_LIST_SOURCE_FILE));
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("main"));
    ASSERT_TRUE(WaitForWindowActive(popup.data(), WAIT_MS));
    EXPECT_EQ(QApplication::focusWidget(), popup->GetLineEdit());
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    CWindow *files = FindListedWindow(m_Window.get(), QStringLiteral("Source Files"));
    ASSERT_NE(files, nullptr) << "no Source Files window";
    EXPECT_TRUE(
        QTest::qWaitFor([files] { return IsWindowShownInFront(files); }, telvo_test::ScaledMs(WAIT_MS)));
    EXPECT_TRUE(QTest::qWaitFor(
        [files] { return QApplication::focusWidget() && files->isAncestorOf(QApplication::focusWidget()); },
        telvo_test::ScaledMs(WAIT_MS)))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "no focus");
}

// The instructions objdump lists for one line of a source file (all its ranges), by mnemonic.
QStringList ObjdumpMnemonicsOfLine(const QString &elf, const QString &fileEnd, int line)
{
    const telvo_test::ChildResult run =
        telvo_test::runChild({"arm-none-eabi-objdump", "-d", "-l", elf.toStdString()}, 30000);
    const QRegularExpression marker(QStringLiteral("^(\\S+):(\\d+)( \\(discriminator \\d+\\))?$"));
    const QRegularExpression instruction(QStringLiteral("^\\s+[0-9a-f]+:\\t[0-9a-f ]+\\t(\\S+)"));
    QStringList mnemonics;
    bool inLine = false;
    for (const QString &text : QString::fromStdString(run.out).split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = marker.match(text); m.hasMatch()) {
            inLine = m.captured(1).endsWith(fileEnd) && m.captured(2).toInt() == line;
            continue;
        }
        if (text.endsWith(QLatin1Char(':')) || text.isEmpty())
            inLine = false; // a new symbol starts its own ranges
        if (const QRegularExpressionMatch m = instruction.match(text); inLine && m.hasMatch())
            mnemonics.append(m.captured(1));
    }
    return mnemonics;
}

// Ctrl+F over main.c with a line's instructions expanded in the editor: the text of an instruction
// is not found until Search Inline Disassembly is pressed; then each of that line's instructions
// with the mnemonic is a row, on the editor's rows below the source line.
TEST_F(SearchChain, FindTextSearchesTheInlineDisassemblyWhenAsked)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    QFile file(kFixture + QStringLiteral("app/main.c"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("ldr")))
        << "the source itself holds ldr";
    const int line =
        int(lines.indexOf(QRegularExpression(QStringLiteral(".*domain_init\\(g_search_counter\\).*")))) + 1;
    ASSERT_GT(line, 0);
    const QStringList mnemonics = ObjdumpMnemonicsOfLine(kSearchElf, QStringLiteral("/app/main.c"), line);
    const qsizetype ldrCount = mnemonics.count(QStringLiteral("ldr"));
    ASSERT_GT(ldrCount, 0) << mnemonics.join(u' ').toStdString();
    // The editor decodes the instructions it shows with the core's plug-in, as in a session with a
    // device chosen.
    CProgramWithCore core;
    ASSERT_TRUE(core.LoadCore(CProgramWithCore::ARM_CORTEX_M3));
    QSignalSpy opened(m_Window.get(), &CMainWindow::ProgramFileOpened);
    ACTION_Exec(ACTION_ID_FILE_OPEN, kSearchElf);
    ASSERT_TRUE(opened.count() > 0 || opened.wait(WAIT_MS)) << "File.Open did not open the program again";

    ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Show.Source")), QStringLiteral("main"));
    CSourceWindow *source = CSourceWindow::FindInstance();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([source] { return source->GetActiveFile().Path.endsWith("app/main.c"); },
                                telvo_test::ScaledMs(WAIT_MS)));
    const CSrcLoc loc(I32(source->GetActiveFile().FileNo), line);
    source->GetTextEditor()->ExpandLine(loc);
    ASSERT_TRUE(source->GetTextEditor()->IsLineExpanded(loc));

    m_Window->activateWindow();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get(), WAIT_MS));
    QTest::keyClick(m_Window.get(), Qt::Key_F, Qt::ControlModifier);
    QPointer<CQuickFindPopup> popup = CQuickFindPopup::GetOpen();
    ASSERT_FALSE(popup.isNull()) << "Ctrl+F opened no quick-find popup";
    EXPECT_EQ(popup->GetMode(), int(QUICK_FIND_LIST_TEXT));
    auto *option = popup->findChild<QToolButton *>(QStringLiteral("buttonSearchInlineAsm"));
    ASSERT_NE(option, nullptr);
    if (option->isChecked())
        QTest::mouseClick(option, Qt::LeftButton);
    popup->GetLineEdit()->selectAll();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("ldr"));
    EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("No Matches"));
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_EQ(popup->GetModel()->rowCount(), ldrCount);
    // Every row on one of the instruction rows right below the source line (index line - 1).
    for (qsizetype row = 0; row < ldrCount; ++row) {
        const int y = popup->GetMatchPosition().y();
        EXPECT_GE(y, line) << row;
        EXPECT_LT(y, line + mnemonics.size()) << row;
        popup->OnButtonFindNextPressed();
    }
    popup->CancelSearch();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

// Return in Text mode hands the typed text with every option the popup shows to the registered
// find dialog itself (not a stand-in), so F3 afterwards searches as the popup did.
TEST_F(SearchChain, QuickFindReturnHandsItsOptionsToTheFindDialog)
{
    ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Show.Source")), QStringLiteral("main"));
    CSourceWindow *source = CSourceWindow::FindInstance();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(WaitUntil([source] { return source->GetActiveFile().Path.endsWith("app/main.c"); }, WAIT_MS));
    CFindInFilesDialog *dialog = CFindInFilesDialog::GetInstance();
    struct OPTION_CASE
    {
        bool MatchCase, MatchWord, UseRegexp, InlineAsm;
    };
    for (const OPTION_CASE wanted :
         {OPTION_CASE{true, true, false, true}, OPTION_CASE{false, false, true, false}}) {
        SCOPED_TRACE(testing::Message()
                     << wanted.MatchCase << wanted.MatchWord << wanted.UseRegexp << wanted.InlineAsm);
        // The dialog starts from the opposite of what the popup hands over.
        dialog->SetSearchOptions(!wanted.MatchCase, !wanted.MatchWord, !wanted.UseRegexp, !wanted.InlineAsm);
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get(), WAIT_MS));
        QTest::keyClick(m_Window.get(), Qt::Key_F, Qt::ControlModifier);
        QPointer<CQuickFindPopup> popup = CQuickFindPopup::GetOpen();
        ASSERT_FALSE(popup.isNull()) << "Ctrl+F opened no quick-find popup";
        const std::pair<const char *, bool> buttons[] = {{"buttonMatchCase", wanted.MatchCase},
                                                         {"buttonMatchWord", wanted.MatchWord},
                                                         {"buttonUseRegexp", wanted.UseRegexp},
                                                         {"buttonSearchInlineAsm", wanted.InlineAsm}};
        for (const auto &[name, on] : buttons) {
            auto *button = popup->findChild<QToolButton *>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            if (button->isChecked() != on)
                QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_EQ(button->isChecked(), on) << name;
        }
        popup->GetLineEdit()->selectAll();
        QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("ma?n"));
        QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
        EXPECT_EQ(dialog->GetSearchText(), QStringLiteral("ma?n"));
        EXPECT_EQ(dialog->m_MatchCase, wanted.MatchCase);
        EXPECT_EQ(dialog->m_MatchWholeWord, wanted.MatchWord);
        EXPECT_EQ(dialog->m_UseRegexp, wanted.UseRegexp);
        EXPECT_EQ(dialog->m_SearchAsm, wanted.InlineAsm);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
    }
}

} // namespace
