// The quick-find popup offscreen: Text mode's rows, current match and current-match view, Escape
// back to the anchor, next and previous wrapping, Return on a source file running File.Open, the
// hand-over of the raw text and its options to the find dialog, the mode and view buttons, the Find
// commands' shortcuts pressed in the popup, and the inline-disassembly option.

#include "search/quick/QuickFindPopup.h"

#include "SearchTestSupport.h"

#include "common/CommandRecorder.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"
#include "foundation/Registry.h"
#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>

namespace {

constexpr U32 DOC_FILE_NO = 7;

TEST(QuickFindPopup, TextModeRowsCurrentMatchAndEscapeBackToTheAnchor)
{
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    QAbstractItemModelTester tester(popup->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    popup->SetOptions({});
    popup->SetDocument(DOC_FILE_NO, {"int x;", "  aaa", "b aa", "aa"});
    popup->SetAnchorTextPos(QPoint(0, 2));
    QSignalSpy selected(popup.data(), &CQuickFindPopup::MatchSelected);
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("aa"));
    // aaa twice, then the two other lines; the first match at or after line 2 is current.
    EXPECT_EQ(popup->GetModel()->rowCount(), 4);
    EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("3 of 4"));
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(2, 2));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(2, 2));
    EXPECT_EQ(selected.last().at(2).toInt(), 2);
    // The current-match view: four lines either side of line 2, indents kept, blanks beyond the text.
    EXPECT_EQ(popup->GetCurrentMatchLines(),
              QStringList({"", "", "int x;", "  aaa", "b aa", "aa", "", "", ""}));
    // Next wraps from the last row to the first; previous back again.
    popup->OnButtonFindNextPressed();
    popup->OnButtonFindNextPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(2, 1));
    popup->OnButtonFindPrevPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(0, 3));
    popup->OnButtonFindNextPressed();
    popup->OnButtonFindNextPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(3, 1));
    // Nothing matches: no rows, and the cursor goes back to the anchor.
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("zz"));
    EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("No Matches"));
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(0, 2));
    EXPECT_EQ(selected.last().at(2).toInt(), 0);
    selected.clear();
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].at(0).toUInt(), DOC_FILE_NO);
    EXPECT_EQ(selected[0].at(1).toPoint(), QPoint(0, 2));
    EXPECT_EQ(selected[0].at(2).toInt(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(CQuickFindPopup::GetOpen(), nullptr);
}

TEST(QuickFindPopup, ReturnHandsTheRawTextAndOptionsToTheFindDialog)
{
    CHandOverDialog dialog;
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    popup->SetOptions({false, true, false});
    popup->SetDocument(DOC_FILE_NO, {"a.b", "axb"});
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("a.b"));
    // Literal: only the first line.
    EXPECT_EQ(popup->GetModel()->rowCount(), 1);
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.Text, QStringLiteral("a.b"));
    EXPECT_FALSE(dialog.Options.MatchCase);
    EXPECT_TRUE(dialog.Options.MatchWord);
    EXPECT_FALSE(dialog.Options.UseRegexp);
    EXPECT_EQ(dialog.LookIn, int(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST(QuickFindPopup, ReturnOnASourceFileRowRunsFileOpen)
{
    CCommandRecorder recorder({"File.Open"});
    const QString app = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/app/main.c");
    const QString lib = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/lib/main.c");
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_SOURCE_FILE);
    QAbstractItemModelTester tester(popup->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    popup->SetCompletions({app, lib, QStringLiteral(TELVO_SOURCE_DIR "/targets/search/shapes.cpp")});
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("main"));
    ASSERT_EQ(popup->GetModel()->rowCount(), 2);
    EXPECT_EQ(popup->GetModel()->index(0, 0).data().toString(),
              QStringLiteral("main.c (" TELVO_SOURCE_DIR "/targets/search/lib)"));
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Down);
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
    EXPECT_EQ(recorder.Calls, QStringList{QStringLiteral("File.Open(%1)").arg(app)});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

// The mode buttons carry their pictures; in Text mode the two view buttons show and hide the match
// list and the current-match view, and the choice comes back with the next Text-mode popup. The
// name lists always show their matches.
TEST(QuickFindPopup, ModeIconsAndViewButtons)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    {
        QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
        for (const char *name : {"buttonFindText", "buttonFindFunc", "buttonFindGlobalData",
                                 "buttonFindSrcFile", "buttonFindPrev", "buttonFindNext", "buttonMatchCase",
                                 "buttonSearchInlineAsm", "buttonShowMatches", "buttonShowCurrentMatch"}) {
            const auto *button = popup->findChild<QToolButton *>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_FALSE(button->icon().isNull()) << name;
        }
        popup->SetDocument(DOC_FILE_NO, {"aa"});
        popup->ShowPopup();
        auto *matches = popup->findChild<QToolButton *>(QStringLiteral("buttonShowMatches"));
        auto *current = popup->findChild<QToolButton *>(QStringLiteral("buttonShowCurrentMatch"));
        QWidget *list = popup->findChild<QWidget *>(QStringLiteral("frameMatchList"));
        QWidget *context = popup->findChild<QWidget *>(QStringLiteral("frameCurrentMatch"));
        auto *heading = popup->findChild<QLabel *>(QStringLiteral("labelMatches"));
        // A first run shows neither list.
        EXPECT_FALSE(list->isVisible());
        EXPECT_FALSE(context->isVisible());
        EXPECT_TRUE(heading->text().isEmpty());
        current->click();
        EXPECT_TRUE(context->isVisible());
        EXPECT_EQ(heading->text(), QStringLiteral("Current Match"));
        matches->click();
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(heading->text(), QStringLiteral("Matches"));
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(popup.isNull());
    }
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    popup->ShowPopup();
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("frameMatchList"))->isVisible());
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("frameCurrentMatch"))->isVisible());
    popup->SetMode(QUICK_FIND_LIST_FUNCTION);
    EXPECT_TRUE(popup->findChild<QWidget *>(QStringLiteral("frameMatchList"))->isVisible());
    EXPECT_FALSE(popup->findChild<QWidget *>(QStringLiteral("frameCurrentMatch"))->isVisible());
    EXPECT_FALSE(popup->findChild<QWidget *>(QStringLiteral("frameViewButtons"))->isVisible());
    popup->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A Find command's shortcut pressed in the popup: another mode's starts that mode afresh; the current
// mode's again leaves the popup (closed, the editor's cursor back at the anchor) for the window that
// lists every name, or, in Text mode, for the find dialog with the text typed, opened after the
// popup has let go of the editor. A click on the current mode's button changes nothing.
struct MODE_KEY_CASE
{
    const char *Name;
    int StartMode;
    Qt::Key Key; // with Ctrl; Qt::Key_unknown: a click on the button below instead
    const char *Button;
    int ModeAfter;            // QUICK_FIND_NO_MODE: the popup closed
    const char *Command;      // what ran, "" for nothing
    int CommandsBeforeCancel; // commands that had run when the cursor went back
};

const MODE_KEY_CASE kModeKeyCases[] = {
    {"TextThenFunction", QUICK_FIND_LIST_TEXT, Qt::Key_M, nullptr, QUICK_FIND_LIST_FUNCTION, "", 0},
    {"FunctionThenText", QUICK_FIND_LIST_FUNCTION, Qt::Key_F, nullptr, QUICK_FIND_LIST_TEXT, "", 0},
    {"SourceFileThenGlobalData", QUICK_FIND_LIST_SOURCE_FILE, Qt::Key_J, nullptr, QUICK_FIND_LIST_GLOBAL_DATA,
     "", 0},
    {"GlobalDataThenSourceFile", QUICK_FIND_LIST_GLOBAL_DATA, Qt::Key_K, nullptr, QUICK_FIND_LIST_SOURCE_FILE,
     "", 0},
    {"FunctionAgain", QUICK_FIND_LIST_FUNCTION, Qt::Key_M, nullptr, QUICK_FIND_NO_MODE,
     "Window.Show(Functions, 1)", 1},
    {"GlobalDataAgain", QUICK_FIND_LIST_GLOBAL_DATA, Qt::Key_J, nullptr, QUICK_FIND_NO_MODE,
     "Window.Show(Global Data, 1)", 1},
    {"SourceFileAgain", QUICK_FIND_LIST_SOURCE_FILE, Qt::Key_K, nullptr, QUICK_FIND_NO_MODE,
     "Window.Show(Source Files, 1)", 1},
    {"TextAgain", QUICK_FIND_LIST_TEXT, Qt::Key_F, nullptr, QUICK_FIND_NO_MODE, "Find.TextInFiles(a?b)", 0},
    {"FunctionButtonClicked", QUICK_FIND_LIST_FUNCTION, Qt::Key_unknown, "buttonFindFunc",
     QUICK_FIND_LIST_FUNCTION, "", 0},
    {"TextButtonClicked", QUICK_FIND_LIST_TEXT, Qt::Key_unknown, "buttonFindText", QUICK_FIND_LIST_TEXT, "",
     0},
};

class QuickFindModeKeys : public testing::TestWithParam<MODE_KEY_CASE>
{
};

TEST_P(QuickFindModeKeys, ChooseOrLeave)
{
    const MODE_KEY_CASE &c = GetParam();
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    // The Find commands carry their shortcuts once linked; the ones the popup may run are recorded.
    CCommandRecorder recorder({"Find.Text", "Find.Function", "Find.GlobalData", "Find.SourceFile",
                               "Window.Show", "Find.TextInFiles"});
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(c.StartMode);
    QAbstractItemModelTester tester(popup->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    popup->SetDocument(DOC_FILE_NO, {"a b", "axb"});
    popup->SetAnchorTextPos(QPoint(1, 1));
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("a?b"));
    qsizetype commandsAtCancel = -1;
    QList<QVariantList> selected;
    QObject::connect(popup.data(), &CQuickFindPopup::MatchSelected, [&](U32 fileNo, QPoint pos, int length) {
        selected.append({fileNo, pos, length});
        commandsAtCancel = recorder.Calls.size();
    });
    if (c.Key != Qt::Key_unknown) {
        QTest::keyClick(popup->GetLineEdit(), c.Key, Qt::ControlModifier);
    } else {
        auto *button = popup->findChild<QToolButton *>(QLatin1String(c.Button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(recorder.Calls, *c.Command ? QStringList{QLatin1String(c.Command)} : QStringList());
    if (c.ModeAfter == QUICK_FIND_NO_MODE) {
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0], (QVariantList{DOC_FILE_NO, QPoint(1, 1), 0}));
        EXPECT_EQ(commandsAtCancel, c.CommandsBeforeCancel);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
        return;
    }
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->GetMode(), c.ModeAfter);
    // Another mode starts with an empty search; the same mode keeps what was typed.
    EXPECT_EQ(popup->GetLineEdit()->text(), c.ModeAfter == c.StartMode ? QStringLiteral("a?b") : QString());
    delete popup;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuickFindModeKeys, testing::ValuesIn(kModeKeyCases),
                         [](const testing::TestParamInfo<MODE_KEY_CASE> &info) { return info.param.Name; });

// Search Inline Disassembly: the document's lines with the instructions the editor shows below a
// source line, or, without it, empty lines in their place (so line numbers stay the editor's). The
// choice comes back with the next Text-mode popup.
TEST(QuickFindPopup, InlineDisassemblyOptionSearchesTheInstructionLines)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    const QStringList plain = {"int f(void)", "", "", "{"};
    const QStringList withAsm = {"int f(void)", "    push {r7, lr}", "    add r7, sp, #0", "{"};
    QToolButton *option = nullptr;
    {
        QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
        QAbstractItemModelTester tester(popup->GetModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        option = popup->findChild<QToolButton *>(QStringLiteral("buttonSearchInlineAsm"));
        ASSERT_NE(option, nullptr);
        EXPECT_TRUE(option->isCheckable());
        EXPECT_FALSE(option->isChecked());
        EXPECT_EQ(option->toolTip(), QStringLiteral("Search Inline Disassembly"));
        EXPECT_EQ(option->statusTip(), QStringLiteral("Search Inline Disassembly"));
        popup->SetDocument(DOC_FILE_NO, plain, withAsm);
        popup->SetAnchorTextPos(QPoint(0, 0));
        popup->ShowPopup();
        EXPECT_TRUE(option->isVisible());
        QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("r7"));
        EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("No Matches"));
        QTest::mouseClick(option, Qt::LeftButton);
        EXPECT_TRUE(option->isChecked());
        // Both instruction lines, at their columns in the untrimmed lines.
        ASSERT_EQ(popup->GetModel()->rowCount(), 2);
        EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("1 of 2"));
        EXPECT_EQ(popup->GetMatchPosition(), QPoint(10, 1));
        popup->OnButtonFindNextPressed();
        EXPECT_EQ(popup->GetMatchPosition(), QPoint(8, 2));
        popup->CancelSearch();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(popup.isNull());
    }
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    option = popup->findChild<QToolButton *>(QStringLiteral("buttonSearchInlineAsm"));
    EXPECT_TRUE(option->isChecked());
    // The name modes have no text options to show.
    popup->ShowPopup();
    popup->SetMode(QUICK_FIND_LIST_FUNCTION);
    EXPECT_FALSE(option->isVisible());
    delete popup;
}

// Two size grips sit at the bottom corners and follow a resize; the size the popup closes with is
// the size the next one opens with.
TEST(QuickFindPopup, SizeGripsFollowAResizeAndTheSizeIsStored)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QSize closedWith;
    {
        QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
        popup->SetDocument(DOC_FILE_NO, {"aa"});
        popup->ShowPopup();
        const QSize larger = popup->size() + QSize(60, 80);
        popup->resize(larger);
        const auto *left = popup->findChild<QSizeGrip *>(QStringLiteral("sizeGripBottomLeft"));
        const auto *right = popup->findChild<QSizeGrip *>(QStringLiteral("sizeGripBottomRight"));
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left->geometry().bottomLeft(), QPoint(0, popup->height() - 1));
        EXPECT_EQ(right->geometry().bottomRight(), QPoint(popup->width() - 1, popup->height() - 1));
        closedWith = popup->size();
        popup->CancelSearch();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
    }
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    EXPECT_EQ(popup->size(), closedWith);
    delete popup;
}

// The match list paints each non-current row's own match in the match colour, and every row has the
// one measured size: as high as a line of the list's font.
TEST(QuickFindPopup, MatchListPaintsTheMatchesInTheMatchColour)
{
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    popup->SetOptions({});
    popup->SetDocument(DOC_FILE_NO, {"x aa", "aa", "b aa"});
    popup->SetAnchorTextPos(QPoint(0, 0));
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("aa"));
    ASSERT_EQ(popup->GetModel()->rowCount(), 3);
    QListView *list = popup->GetListView();
    EXPECT_EQ(list->sizeHintForRow(0), list->fontMetrics().lineSpacing());
    const QImage image = list->viewport()->grab().toImage();
    const QColor match = GUI_GetColor(COLOR_MATCH_HIGHLIGHT);
    // Rows in red: the match colour's hue, as the text's edges blend it with the base colour.
    QSet<int> redRows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90)
                redRows.insert(list->indexAt(QPoint(x, y)).row());
        }
    ASSERT_TRUE(match.red() > 150 && match.green() < 90 && match.blue() < 90);
    const int current = list->currentIndex().row();
    QSet<int> others = {0, 1, 2};
    others.remove(current);
    EXPECT_EQ(redRows, others) << "current row " << current;
    delete popup;
}

// Closing stores the anchor nearest the popup and its offset in editor sizes; a popup dragged far
// past the editor's right edge stores at most one editor width, so it comes back beside the editor.
// Expected values worked out by hand for a 400 x 1200 editor (taller than the popup, so the top
// corner is the nearest).
TEST(QuickFindPopup, ClosingStoresTheNearestAnchorWithTheOffsetAtMostOneEditorSize)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QWidget editor;
    editor.setGeometry(100, 100, 400, 1200);
    editor.show();
    ASSERT_TRUE(WaitForWindowExposed(&editor));
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_FUNCTION, &editor);
    popup->ShowPopup();
    ASSERT_TRUE(WaitForWindowExposed(popup.data()));
    // The popup's top-right corner 1000 pixels right of the editor's and 30 below it.
    const QRect frame = popup->frameGeometry();
    popup->move(editor.mapToGlobal(QPoint(399 + 1000 - (frame.width() - 1), 30)) +
                (popup->pos() - frame.topLeft()));
    popup->CancelSearch();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(popup.isNull());
    const CRegistry stored({QStringLiteral("AppData"), QLatin1String(CQuickFindPopup::SETTINGS_GROUP)});
    EXPECT_EQ(stored.GetValue(QStringLiteral("Anchor")).toInt(), int(DIALOG_ANCHOR_TOP_RIGHT));
    const QPointF offset = stored.GetValue(QStringLiteral("AnchorOffset")).toPointF();
    EXPECT_DOUBLE_EQ(offset.x(), 1.0);
    EXPECT_DOUBLE_EQ(offset.y(), 30.0 / 1200);
}

} // namespace
