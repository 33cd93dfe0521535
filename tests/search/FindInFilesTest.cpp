// Find in files: Find Again through a scope's files over small texts written here (expected
// places counted by hand), Find All over the search fixture's files against python3's overlapping
// matches, the 20-entry history across a restart of the settings store, and, for both floating find
// dialogs (in files and in trace), the collapsible option panels and the place beside the main window.

#include "SearchTestSupport.h"

#include "common/TempSettings.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "foundation/SysVars.h"
#include "gui/TextViewer.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"
#include "search/intrace/TraceFindDialog.h"
#include "search/pattern/WildcardPattern.h"
#include "search/placement/DialogAnchor.h"
#include "search/placement/FloatingSearchDialog.h"
#include "views/source/SourceWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
// Documents held in memory: path -> text lines.
struct MEMORY_DOCS
{
    QHash<QString, QStringList> Lines;
    FIND_IN_FILES_DOCS Docs() const
    {
        FIND_IN_FILES_DOCS docs;
        docs.GetTextLines = [this](const QString &path, bool) { return Lines.value(path); };
        docs.GetSrcLineNumbers = [](U32, U32 count) {
            QList<int> numbers;
            for (U32 i = 0; i < count; ++i)
                numbers.append(int(i) + 1);
            return numbers;
        };
        docs.GetFileNo = [this](const QString &path) { return U32(Lines.keys().indexOf(path) + 1); };
        return docs;
    }
};

// The dialog over memory documents for one test, dropped afterwards.
class CDialogOverMemory
{
public:
    CDialogOverMemory()
    {
        Dialog = new CFindInFilesDialog(nullptr);
        Dialog->SetDocs(Memory.Docs());
    }
    ~CDialogOverMemory() { delete Dialog; }
    CDialogOverMemory(const CDialogOverMemory &) = delete;
    CDialogOverMemory &operator=(const CDialogOverMemory &) = delete;

    MEMORY_DOCS Memory;
    CFindInFilesDialog *Dialog = nullptr;
};

struct FIND_AGAIN_CASE
{
    const char *Name;
    const char *Text;
    bool Wildcards;
    bool Backward;
    int StartFile; // index in the scope list
    QPoint StartPos;
    int FoundFile; // -1: no match
    QPoint FoundPos;
    int FoundLength;
};

// Scope: a.c = {"x aa", "", "aa aa"}, b.c = {"", "b aa"}, c.c = {"", "   ", "tail*"},
// d.c = {"😀x😀x"}: U+1F600 takes two columns (a surrogate pair), so its copies start at columns 0 and 3.
const FIND_AGAIN_CASE kFindAgainCases[] = {
    {"downwards from the start", "aa", false, false, 0, {0, 0}, 0, {2, 0}, 2},
    {"downwards past a match on its line", "aa", false, false, 0, {3, 0}, 0, {0, 2}, 2},
    {"after the last match of a file the next file", "aa", false, false, 0, {4, 2}, 1, {2, 1}, 2},
    {"after the last file wrap to the start file", "aa", false, false, 1, {3, 1}, 0, {2, 0}, 2},
    {"backwards from column 0 takes the line above", "aa", false, true, 0, {0, 2}, 0, {2, 0}, 2},
    {"backwards before a column of the start line", "aa", false, true, 0, {3, 2}, 0, {0, 2}, 2},
    {"backwards from the top goes to the next file's end", "aa", false, true, 0, {0, 0}, 1, {2, 1}, 2},
    {"a single match is found again", "tail", false, false, 2, {0, 0}, 2, {0, 2}, 4},
    {"a single match wraps round to itself", "tail", false, false, 2, {1, 2}, 2, {0, 2}, 4},
    {"star does not stop at an empty line", "*", true, false, 2, {0, 0}, 2, {0, 1}, 3},
    {"escaped star is literal", "l\\*", true, false, 0, {0, 0}, 2, {3, 2}, 2},
    {"no match anywhere", "zz", false, false, 0, {0, 0}, -1, {}, 0},
    {"past a character beyond the BMP the next copy", "\U0001F600", false, false, 3, {2, 0}, 3, {3, 0}, 2},
    {"from inside a surrogate pair the next character", "\U0001F600", false, false, 3, {1, 0}, 3, {3, 0}, 2},
    {"backwards past a character beyond the BMP", "\U0001F600", false, true, 3, {5, 0}, 3, {3, 0}, 2},
    {"backwards wildcard over a character beyond the BMP", "?x", true, true, 3, {6, 0}, 3, {3, 0}, 3},
};

class FindAgainTable : public testing::TestWithParam<FIND_AGAIN_CASE>
{
};

void PrintTo(const FIND_AGAIN_CASE &c, std::ostream *os)
{
    *os << c.Name;
}

TEST_P(FindAgainTable, WalksTheScope)
{
    const FIND_AGAIN_CASE &c = GetParam();
    MEMORY_DOCS memory;
    const QStringList files = {QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("c.c"),
                               QStringLiteral("d.c")};
    memory.Lines[files[0]] = {QStringLiteral("x aa"), QString(), QStringLiteral("aa aa")};
    memory.Lines[files[1]] = {QString(), QStringLiteral("b aa")};
    memory.Lines[files[2]] = {QString(), QStringLiteral("   "), QStringLiteral("tail*")};
    memory.Lines[files[3]] = {QStringLiteral(u"\U0001F600x\U0001F600x")};
    const QRegularExpression pattern =
        WildcardPattern_Build(QString::fromUtf8(c.Text), c.Wildcards ? WILDCARD_PATTERN_WILDCARDS : 0u);
    FIND_AGAIN_STATE state{c.StartFile, c.StartPos};
    const int length = FindInFiles_Cycle(memory.Docs(), pattern, files, state, c.Backward, false);
    if (c.FoundFile < 0) {
        EXPECT_EQ(length, 0);
        return;
    }
    EXPECT_EQ(length, c.FoundLength);
    EXPECT_EQ(state.FileIndex, c.FoundFile);
    EXPECT_EQ(state.Pos, c.FoundPos);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindAgainTable, testing::ValuesIn(kFindAgainCases));

// A byte order mark that a document's first line still holds is a character of that line, whether
// the document comes as text lines or as UTF-8 text, and whether the text is found by the byte
// search (literal) or by the expression (wildcards).
TEST(FindAllWalk, ByteOrderMarkIsACharacter)
{
    const QString line = QChar(0xFEFF) + QStringLiteral("ab");
    for (const bool asUtf8 : {false, true}) {
        for (const unsigned flags : {0u, unsigned(WILDCARD_PATTERN_WILDCARDS)}) {
            FIND_IN_FILES_DOCS docs;
            docs.GetTextLines = [&](const QString &, bool) { return QStringList{line}; };
            if (asUtf8)
                docs.GetText = [&](const QString &, bool, QByteArray &text) {
                    text = line.toUtf8();
                    return true;
                };
            docs.GetSrcLineNumbers = [](U32, U32 count) { return QList<int>(count, 1); };
            docs.GetFileNo = [](const QString &) { return U32(1); };
            QList<int> columns;
            FindInFiles_FindAll(docs, flags ? QStringLiteral("a?") : QStringLiteral("ab"), flags,
                                {QStringLiteral("bom.c")}, false, [&](const FIND_IN_FILES_HIT &hit) {
                                    columns.append(hit.TextPos.x());
                                    EXPECT_EQ(hit.Text, line);
                                });
            EXPECT_EQ(columns, QList<int>{1}) << "UTF-8 " << asUtf8 << " flags " << flags;
        }
    }
}

// The abort flag, set while the main window closes, ends Find All after the match it is seen at;
// the matches found so far stay reported and later files are not searched.
TEST(FindAllWalk, AbortKeepsTheMatchesSoFar)
{
    MEMORY_DOCS memory;
    const QStringList files = {QStringLiteral("a.c"), QStringLiteral("b.c")};
    memory.Lines[files[0]] = {QStringLiteral("aa aa"), QStringLiteral("aa")};
    memory.Lines[files[1]] = {QStringLiteral("aa")};
    FIND_IN_FILES_DOCS docs = memory.Docs();
    int reported = 0;
    QStringList read;
    const auto getLines = docs.GetTextLines;
    docs.GetTextLines = [&](const QString &path, bool includeAsm) {
        read.append(path);
        return getLines(path, includeAsm);
    };
    docs.IsAborted = [&] { return reported >= 2; };
    const FIND_ALL_RESULT result = FindInFiles_FindAll(docs, QStringLiteral("aa"), 0, files, false,
                                                       [&](const FIND_IN_FILES_HIT &) { ++reported; });
    EXPECT_EQ(result.Outcome, FIND_ALL_ABORTED);
    EXPECT_EQ(result.Matches, 2);
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(result.FilesSearched, 0);
    // The documents' texts are taken on the calling thread before the walk, every one once.
    EXPECT_EQ(read, files);
}

// Through the dialog: "All Open Documents" is empty until the command fills it; a match is
// announced with the file's number, place and length; the search text joins the history.
TEST(FindInFilesDialog, OpenDocumentsScopeFollowsTheCommand)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CDialogOverMemory d;
    d.Memory.Lines[QStringLiteral("/p/one.c")] = {QStringLiteral("int main;")};
    d.Dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_OPEN_DOCUMENTS);
    QSignalSpy found(d.Dialog, &CFindInFilesDialog::MatchFound);
    EXPECT_FALSE(d.Dialog->FindAgain(QStringLiteral("main"), QStringLiteral("/p/one.c"), QPoint(0, 0)));
    EXPECT_EQ(found.count(), 0);
    d.Dialog->SetOpenDocuments({QStringLiteral("/p/one.c")});
    EXPECT_TRUE(d.Dialog->FindAgain(QStringLiteral("main"), QStringLiteral("/p/one.c"), QPoint(0, 0)));
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found[0][1].toPoint(), QPoint(4, 0));
    EXPECT_EQ(found[0][2].toInt(), 4);
    EXPECT_EQ(d.Dialog->GetHistory(), QStringList{QStringLiteral("main")});
}

// Escape after searching A then B gives A back; the title names the options and the scope.
TEST(FindInFilesDialog, EscapeAndTitle)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CDialogOverMemory d;
    d.Dialog->FindAgain(QStringLiteral("A"), QString(), QPoint());
    d.Dialog->FindAgain(QStringLiteral("B"), QString(), QPoint());
    d.Dialog->reject();
    EXPECT_EQ(d.Dialog->GetSearchText(), QStringLiteral("A"));
    d.Dialog->SetSearchText(QStringLiteral("len"));
    d.Dialog->m_MatchCase = true;
    d.Dialog->m_ShowFilePaths = true;
    d.Dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    EXPECT_EQ(d.Dialog->GetFindAllTitle(),
              QStringLiteral("Find all 'len', Match Case, Show Filepaths, Current Project"));
}

// 21 new texts: the oldest drops out; one searched again in a run stands twice until the next
// start, which keeps only its newest place.
TEST(FindInFilesDialog, HistoryOfTwentySurvivesARestart)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QStringList expected;
    {
        CDialogOverMemory d;
        for (int i = 0; i < 21; ++i)
            d.Dialog->FindAgain(QStringLiteral("t%1").arg(i), QString(), QPoint());
        for (int i = 20; i >= 1; --i)
            expected.append(QStringLiteral("t%1").arg(i));
        EXPECT_EQ(d.Dialog->GetHistory(), expected);
    }
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);
    {
        CDialogOverMemory d;
        EXPECT_EQ(d.Dialog->GetHistory(), expected);
        d.Dialog->FindAgain(QStringLiteral("t5"), QString(), QPoint());
        QStringList twice = expected;
        twice.removeLast();
        twice.prepend(QStringLiteral("t5"));
        EXPECT_EQ(d.Dialog->GetHistory(), twice);
        EXPECT_EQ(d.Dialog->GetHistory().count(QStringLiteral("t5")), 2);
    }
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);
    CDialogOverMemory d;
    EXPECT_EQ(d.Dialog->GetHistory().count(QStringLiteral("t5")), 1);
    EXPECT_EQ(d.Dialog->GetHistory().first(), QStringLiteral("t5"));
}

// Anchor table: (dialog, main window) -> nearest anchor and offset; the anchored position puts
// the dialog back where it was.
TEST(DialogAnchor, NearestAnchorAndBack)
{
    struct ANCHOR_CASE
    {
        QRect Dialog;
        QRect Main;
        int Anchor;
        QPointF Offset;
    };
    const ANCHOR_CASE cases[] = {
        {{10, 20, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_TOP_LEFT, {0.01, 0.025}},
        {{880, 10, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_TOP_RIGHT, {-0.02, 0.0125}},
        {{880, 740, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_BOTTOM_RIGHT, {-0.02, -0.0125}},
        {{5, 700, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_BOTTOM_LEFT, {0.005, -0.0625}},
        {{450, 375, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_CENTER, {0.0, 0.0}},
        // Equal distance to top-left and bottom-left: the lower number wins.
        {{0, 375, 100, 50}, {0, 0, 1000, 800}, DIALOG_ANCHOR_TOP_LEFT, {0.0, 0.46875}},
        // The quick-find popup over a source editor that does not start at the origin.
        {{500, 50, 200, 120}, {100, 50, 600, 400}, DIALOG_ANCHOR_TOP_RIGHT, {0.0, 0.0}},
        {{440, 270, 200, 120}, {100, 50, 600, 400}, DIALOG_ANCHOR_BOTTOM_RIGHT, {-0.1, -0.15}},
        {{130, 290, 200, 120}, {100, 50, 600, 400}, DIALOG_ANCHOR_BOTTOM_LEFT, {0.05, -0.1}},
        {{300, 190, 200, 120}, {100, 50, 600, 400}, DIALOG_ANCHOR_CENTER, {0.0, 0.0}},
    };
    for (const ANCHOR_CASE &c : cases) {
        EXPECT_EQ(DialogAnchor_GetNearest(c.Dialog, c.Main), c.Anchor) << c.Dialog.x() << "," << c.Dialog.y();
        const QPointF offset = DialogAnchor_GetOffset(c.Dialog, c.Main, c.Anchor, QPointF());
        EXPECT_NEAR(offset.x(), c.Offset.x(), 1e-9);
        EXPECT_NEAR(offset.y(), c.Offset.y(), 1e-9);
        EXPECT_EQ(DialogAnchor_GetAnchoredPos(c.Dialog, c.Main, c.Anchor, offset), c.Dialog.topLeft());
    }
    // Bottom-right keeps its relative place when the main window grows.
    const QRect grown(0, 0, 2000, 1600);
    const QPointF offset = DialogAnchor_GetOffset({880, 740, 100, 50}, {0, 0, 1000, 800}, 2, QPointF());
    EXPECT_EQ(DialogAnchor_GetAnchoredPos({0, 0, 100, 50}, grown, 2, offset),
              QPoint(1999 - 40 - 99, 1599 - 20 - 49));
    // An anchor out of range (a stored value) puts the top-left at the main window's top-left plus
    // the offset.
    EXPECT_EQ(DialogAnchor_GetAnchoredPos({0, 0, 10, 10}, {100, 50, 600, 400}, 9, {0.5, 0.25}),
              QPoint(400, 150));
    // A main window without size keeps the previous offset.
    EXPECT_EQ(DialogAnchor_GetOffset({1, 1, 2, 2}, {0, 0, 0, 0}, 0, QPointF(0.5, 0.25)), QPointF(0.5, 0.25));
}

// The two floating find dialogs share their collapsible panels and their place beside the main
// window; each case is one dialog with its two panels (the first toggled by the test) and whether
// they are open on a first run.
struct SEARCH_DIALOG_KIND
{
    const char *Name;
    std::function<std::unique_ptr<CFloatingSearchDialog>(QWidget *parent)> Make;
    const char *FirstToggle;
    const char *FirstPanel;
    const char *SecondToggle;
    const char *SecondPanel;
    bool OpenAtFirst;
    // Where Tab takes the focus, from the text field round to it again, both panels open.
    std::vector<const char *> TabOrder;
};

const SEARCH_DIALOG_KIND kSearchDialogs[] = {
    {"FindInFiles",
     [](QWidget *parent) { return std::make_unique<CFindInFilesDialog>(parent); },
     "buttonFindOptions",
     "frameFindOptions",
     "buttonResultOptions",
     "frameResultOptions",
     false,
     {"comboBoxFindWhat", "comboBoxLookIn", "buttonFindPrev", "buttonFindNext", "buttonFindAll",
      "buttonClose", "checkBoxMatchCase", "checkBoxMatchWholeWord", "checkBoxSearchAsmCode",
      "checkBoxUseRegexp", "checkBoxShowFilePaths"}},
    {"FindInTrace",
     [](QWidget *parent) { return std::make_unique<CTraceFindDialog>(parent); },
     "buttonLocationOptions",
     "frameLocationOptions",
     "buttonFindOptions",
     "frameFindOptions",
     true,
     {"comboBoxFindWhat", "buttonFindPrev", "buttonFindNext", "buttonFindAll", "buttonClose",
      "checkBoxLookInAddr", "checkBoxLookInEncoding", "checkBoxLookInAsmCode", "checkBoxLookInSrcLine",
      "checkBoxLookInFuncHeader", "checkBoxMatchCase", "checkBoxMatchWholeWord", "checkBoxUseRegexp"}},
};

class SearchDialogFrame : public testing::TestWithParam<SEARCH_DIALOG_KIND>
{
};

void PrintTo(const SEARCH_DIALOG_KIND &c, std::ostream *os)
{
    *os << c.Name;
}

// The collapsible panels: a press on a toggle opens or closes its panel and turns its arrow, the
// other panel stays as it was, and the state comes back after a restart of the dialog.
TEST_P(SearchDialogFrame, OptionPanelsToggleAndComeBack)
{
    const SEARCH_DIALOG_KIND &c = GetParam();
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    const auto frame = [](const QWidget &d, const char *name) {
        return d.findChild<QWidget *>(QLatin1String(name));
    };
    const auto toggle = [](const QWidget &d, const char *name) {
        return d.findChild<QLabel *>(QLatin1String(name));
    };
    qint64 firstArrow = 0;
    {
        const std::unique_ptr<CFloatingSearchDialog> d = c.Make(nullptr);
        d->show();
        for (const char *name : {c.FirstPanel, c.SecondPanel}) {
            ASSERT_NE(frame(*d, name), nullptr) << name;
            EXPECT_EQ(frame(*d, name)->isVisible(), c.OpenAtFirst) << name;
        }
        QLabel *firstToggle = toggle(*d, c.FirstToggle);
        ASSERT_NE(firstToggle, nullptr);
        ASSERT_FALSE(firstToggle->pixmap().isNull());
        firstArrow = firstToggle->pixmap().cacheKey();
        QTest::mouseClick(firstToggle, Qt::LeftButton);
        EXPECT_EQ(frame(*d, c.FirstPanel)->isVisible(), !c.OpenAtFirst);
        EXPECT_EQ(frame(*d, c.SecondPanel)->isVisible(), c.OpenAtFirst);
        EXPECT_NE(firstToggle->pixmap().cacheKey(), firstArrow);
        EXPECT_EQ(toggle(*d, c.SecondToggle)->pixmap().cacheKey(), firstArrow);
    }
    const std::unique_ptr<CFloatingSearchDialog> d = c.Make(nullptr);
    d->show();
    EXPECT_EQ(frame(*d, c.FirstPanel)->isVisible(), !c.OpenAtFirst);
    EXPECT_EQ(frame(*d, c.SecondPanel)->isVisible(), c.OpenAtFirst);
    EXPECT_NE(toggle(*d, c.FirstToggle)->pixmap().cacheKey(), firstArrow);
}

// Close stores where the dialog stands beside its main window; the next dialog (after a restart of
// the settings) shows at the same relative place of the resized main window, and moving the main
// window carries it along. Expected places are worked out by hand: 20 pixels in from the
// bottom-right corner of an 800 x 600 main window scale to 25 and 23 pixels of a 1000 x 700 one.
TEST_P(SearchDialogFrame, ClosedDialogComesBackAtItsAnchor)
{
    const SEARCH_DIALOG_KIND &c = GetParam();
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main));
    {
        const std::unique_ptr<CFloatingSearchDialog> dialog = c.Make(&main);
        dialog->show();
        ASSERT_TRUE(WaitForWindowExposed(dialog.get()));
        const QSize size = dialog->frameGeometry().size();
        // The frame's bottom-right corner 20 pixels in from the main window's.
        const QPoint mainBottomRight = main.mapToGlobal(QPoint(799, 599));
        dialog->move(mainBottomRight - QPoint(20 + size.width() - 1, 20 + size.height() - 1));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("buttonClose")), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        const DIALOG_PLACE place = dialog->GetPlace();
        EXPECT_EQ(place.Anchor, int(DIALOG_ANCHOR_BOTTOM_RIGHT));
        EXPECT_NEAR(place.Offset.x(), -20.0 / 800, 1e-9);
        EXPECT_NEAR(place.Offset.y(), -20.0 / 600, 1e-9);
    }
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);
    main.resize(1000, 700);
    const std::unique_ptr<CFloatingSearchDialog> dialog = c.Make(&main);
    EXPECT_EQ(dialog->GetPlace().Anchor, int(DIALOG_ANCHOR_BOTTOM_RIGHT));
    dialog->show();
    ASSERT_TRUE(WaitForWindowExposed(dialog.get()));
    const auto bottomRight = [&dialog] {
        const QRect frame = dialog->frameGeometry();
        return frame.topLeft() + QPoint(frame.width() - 1, frame.height() - 1);
    };
    EXPECT_EQ(bottomRight(), main.mapToGlobal(QPoint(999 - 25, 699 - 23)));
    main.move(main.pos() + QPoint(30, 40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bottomRight() == main.mapToGlobal(QPoint(999 - 25, 699 - 23)); },
                                telvo_test::ScaledMs(10000)))
        << "the dialog did not follow the main window";
}

// The fields sit on one page "Find" of a tab bar in document mode that takes no focus, and real Tab
// presses walk the controls in the dialog's order and back to the text field.
TEST_P(SearchDialogFrame, TabWalksTheControlsOfItsOneFindPage)
{
    const SEARCH_DIALOG_KIND &c = GetParam();
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    const std::unique_ptr<CFloatingSearchDialog> dialog = c.Make(nullptr);
    const QList<QTabWidget *> tabWidgets = dialog->findChildren<QTabWidget *>();
    ASSERT_EQ(tabWidgets.size(), 1);
    QTabWidget *tabs = tabWidgets.first();
    EXPECT_TRUE(tabs->documentMode());
    EXPECT_FALSE(tabs->usesScrollButtons());
    EXPECT_EQ(tabs->tabBar()->focusPolicy(), Qt::NoFocus);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Find"));
    EXPECT_EQ(tabs->widget(0)->objectName(), QStringLiteral("tabFind"));
    EXPECT_TRUE(
        tabs->widget(0)->isAncestorOf(dialog->findChild<QComboBox *>(QStringLiteral("comboBoxFindWhat"))));

    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(WaitForWindowActive(dialog.get()));
    // Both panels open, so that their boxes take part.
    for (const auto &[toggle, panel] :
         {std::pair{c.FirstToggle, c.FirstPanel}, std::pair{c.SecondToggle, c.SecondPanel}})
        if (!dialog->findChild<QWidget *>(QLatin1String(panel))->isVisible())
            QTest::mouseClick(dialog->findChild<QLabel *>(QLatin1String(toggle)), Qt::LeftButton);
    // An editable combo box's line edit stands for its box.
    const auto focusName = [] {
        QWidget *focus = QApplication::focusWidget();
        if (focus && qobject_cast<QComboBox *>(focus->parentWidget()))
            focus = focus->parentWidget();
        return focus ? focus->objectName().toStdString() : std::string("(none)");
    };
    dialog->findChild<QComboBox *>(QStringLiteral("comboBoxFindWhat"))->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> walked = {focusName()};
    for (size_t i = 0; i < c.TabOrder.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(focusName());
    }
    std::vector<std::string> expected(c.TabOrder.begin(), c.TabOrder.end());
    expected.push_back(c.TabOrder.front());
    EXPECT_EQ(walked, expected);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SearchDialogFrame, testing::ValuesIn(kSearchDialogs),
                         [](const testing::TestParamInfo<SEARCH_DIALOG_KIND> &info) {
                             return info.param.Name;
                         });

// Find All "aa" over the fixture's files, the two outside the program included: one result per
// overlapping match, prefixes with the file's name and line, the match coloured after the prefix,
// and a file outside the program opens by its own path.
TEST(FindInFilesFixture, FindAllListsEveryOverlappingMatch)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CSourceWindowHost host;
    const QString root = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/");
    const QStringList files = {root + QStringLiteral("app/main.c"), root + QStringLiteral("lib/main.c"),
                               root + QStringLiteral("outside/one/extra.c"),
                               root + QStringLiteral("outside/two/extra.c")};
    const int tabWidth = int(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)));
    QStringList expected;
    const QList<QStringList> hits = PythonMatches(files, QStringLiteral("aa"), tabWidth);
    for (qsizetype i = 0; i < files.size(); ++i)
        for (const QString &hit : hits[i])
            expected.append(QFileInfo(files[i]).fileName() + u' ' + hit);
    ASSERT_GE(expected.size(), 9) << "the fixture holds aaaa in four files";

    CFindInFilesDialog dialog(nullptr);
    dialog.m_ShowFilePaths = false;
    dialog.SetProjectFiles(files);
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.SetSearchText(QStringLiteral("aa"));
    dialog.FindAll();
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    const FIND_TAB &tab = results->GetCurrentTab();
    QStringList actual;
    for (int i = 0; i < tab.Matches.size(); ++i) {
        const FIND_MATCH &m = tab.Matches[i];
        const QString name = QFileInfo(tab.GetMatchPath(m)).fileName();
        actual.append(name + QStringLiteral(" %1 %2").arg(m.B).arg(m.TextPos.x()));
        const QString prefix = QStringLiteral("  %1(%2): ").arg(name).arg(m.B);
        EXPECT_EQ(results->GetLinePrefix(i + 1), prefix);
        QList<int> starts, lengths;
        QList<QColor> colors;
        results->GetLineFormat(i + 1, results->GetLineText(i + 1), starts, lengths, colors);
        EXPECT_EQ(starts, QList<int>{int(prefix.size()) + m.TextPos.x()});
        EXPECT_EQ(lengths, QList<int>{2});
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(results->GetLineText(int(tab.Matches.size()) + 1),
              QStringLiteral("Matching Lines: %1").arg(expected.size()));
    // The two outside files share a name but not a number.
    QSet<int> outsideNumbers;
    for (const FIND_MATCH &m : tab.Matches)
        if (tab.GetMatchPath(m).contains(QLatin1String("/outside/")))
            outsideNumbers.insert(m.A);
    EXPECT_EQ(outsideNumbers.size(), 2);
    // Showing the last match (in outside/two) opens that file and selects the match.
    const int last = int(tab.Matches.size());
    results->GetViewer()->SetCursorPosition({0, last}, false, false);
    results->ShowMatchAtCursor();
    EXPECT_EQ(host.Window->GetActiveFile().Path, files[3]);
    EXPECT_EQ(host.Window->GetSelectedText(), QStringLiteral("aa"));
    delete results;
}
} // namespace
