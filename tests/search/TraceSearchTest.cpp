// Find in trace: the look-in column ranges, the next/previous walks that never wrap, Find All with
// its progress and its results tab, the dialog's first-run settings, and the trace window's own
// F3, Shift+F3 and Ctrl+F3. The rows are the trace of
// cm3_trace.elf recorded on QEMU; which instruction sits at which address, and its encoding and
// mnemonic, come from objdump, and how often each address ran from QEMU's execution log.

#include "search/intrace/TraceSearch.h"
#include "search/files/FindResultsWindow.h"
#include "search/files/TraceResultsTabs.h"
#include "search/intrace/TraceFindDialog.h"
#include "search/pattern/WildcardPattern.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/InstTraceWindow.h"
#include "trace/window/TraceFindResults.h"

#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"

#include "common/DeviceTestSupport.h"
#include "common/LogLines.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace {

// ---- Look-in ranges of one row, by the field layout: address (8 digits), three blanks, the
// encoding (4 bytes, padded) and four blanks when shown, assembly up to the annotation, annotation.
TEST(TraceRowRanges, EachLookInSetCoversItsFieldsWithEncodingsShownAndHidden)
{
    constexpr int LENGTH = 40;
    constexpr int COMMENT = 30;
    struct RANGE_CASE
    {
        int LookIn;
        bool Shown;
        QList<TRACE_COLUMN_RANGE> Expected;
    };
    const RANGE_CASE cases[] = {
        {TRACE_LOOK_IN_ADDRESS, false, {{0, 8}}},
        {TRACE_LOOK_IN_ADDRESS, true, {{0, 11}}},
        {TRACE_LOOK_IN_ENCODING, false, {{8, 11}}},
        {TRACE_LOOK_IN_ENCODING, true, {{11, 23}}},
        {TRACE_LOOK_IN_ASM_CODE, false, {{11, COMMENT}}},
        {TRACE_LOOK_IN_ASM_CODE, true, {{23, COMMENT}}},
        {TRACE_LOOK_IN_SRC_LINE, false, {{COMMENT, LENGTH}}},
        {TRACE_LOOK_IN_SRC_LINE, true, {{COMMENT, LENGTH}}},
        // Address and assembly are not adjacent: a match cannot run across the encoding.
        {TRACE_LOOK_IN_ADDRESS | TRACE_LOOK_IN_ASM_CODE, false, {{0, 8}, {11, COMMENT}}},
        {TRACE_LOOK_IN_ADDRESS | TRACE_LOOK_IN_ENCODING | TRACE_LOOK_IN_ASM_CODE, true, {{0, COMMENT}}},
        {TRACE_LOOK_IN_ASM_CODE | TRACE_LOOK_IN_SRC_LINE, false, {{11, LENGTH}}},
        {TRACE_LOOK_IN_INST_FIELDS, true, {{0, LENGTH}}},
        {TRACE_LOOK_IN_ALL, false, {{0, LENGTH}}},
        {TRACE_LOOK_IN_FUNC_HEADER, false, {}},
        {TRACE_LOOK_IN_NONE, true, {}},
    };
    for (const RANGE_CASE &c : cases) {
        const TRACE_ROW_LAYOUT layout{8, 4, c.Shown, COMMENT};
        EXPECT_EQ(TraceRowSearch_InstRanges(LENGTH, layout, c.LookIn), c.Expected)
            << "look-in " << c.LookIn << (c.Shown ? " shown" : " hidden");
    }
    // Without an annotation the assembly runs to the end and the source line is empty.
    EXPECT_EQ(
        TraceRowSearch_InstRanges(20, {8, 4, false, 20}, TRACE_LOOK_IN_ASM_CODE | TRACE_LOOK_IN_SRC_LINE),
        (QList<TRACE_COLUMN_RANGE>{{11, 20}}));
    EXPECT_EQ(TraceRowSearch_HeaderRanges(12, TRACE_LOOK_IN_FUNC_HEADER),
              (QList<TRACE_COLUMN_RANGE>{{0, 12}}));
    EXPECT_TRUE(TraceRowSearch_HeaderRanges(12, TRACE_LOOK_IN_INST_FIELDS).isEmpty());
}

TEST(TraceRowRanges, RowSearchForwardBackwardAndOverlapping)
{
    const QRegularExpression aa = WildcardPattern_Build(QStringLiteral("aa"), WILDCARD_PATTERN_LITERAL);
    const QString text = QStringLiteral("aaaa");
    const QList<TRACE_COLUMN_RANGE> whole{{0, 4}};
    const QList<TRACE_ROW_MATCH> all = TraceRowSearch_FindAll(aa, text, whole);
    ASSERT_EQ(all.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(all[i].Col, i);
    EXPECT_EQ(TraceRowSearch_Find(aa, text, whole, 1, false).Col, 1);
    EXPECT_EQ(TraceRowSearch_Find(aa, text, whole, 3, false).Col, -1);
    // Backward: the last match starting before the column; none from the range's start.
    EXPECT_EQ(TraceRowSearch_Find(aa, text, whole, 2, true).Col, 1);
    EXPECT_EQ(TraceRowSearch_Find(aa, text, whole, 0, true).Col, -1);
    EXPECT_EQ(TraceRowSearch_Find(aa, text, whole, -1, true).Col, 2);
    // A match never runs past its range.
    EXPECT_EQ(TraceRowSearch_Find(aa, text, {{0, 1}, {2, 3}}, 0, false).Col, -1);
    // Wildcards without Match Case: B* runs from any b to the end of its range.
    const QRegularExpression bStar = WildcardPattern_Build(QStringLiteral("B*"), WILDCARD_PATTERN_WILDCARDS);
    const TRACE_ROW_MATCH b = TraceRowSearch_Find(bStar, QStringLiteral("xxbyyzz"), {{0, 5}}, 0, false);
    EXPECT_EQ(b.Col, 2);
    EXPECT_EQ(b.Len, 3);
}

// ---- The recorded trace in the trace window's layout.

constexpr U64 RECORDED_COUNT = 3000;
const QString TRACE_ELF_PATH = QString::fromLatin1(TRACE_ELF);

std::vector<U64> g_Newest; // the recorded PCs, newest first; [0] is the PC

U64 RecordedPc()
{
    return g_Newest.front();
}

U64 StoreCount()
{
    return g_Newest.size() - 1;
}

U64 StoreAddr(U64 index)
{
    return g_Newest[index + 1];
}

// Find All's results: one list of matches per tab id, the tab ids in the order begun.
class CRecordingResults : public CTraceFindResults
{
public:
    CRecordingResults() { SetInstance(this); }
    ~CRecordingResults() override { SetInstance(nullptr); }

    int BeginTraceSearch(const QString &, const QString &title) override
    {
        Titles.append(title);
        Matches.emplace(++LastId, QList<QPair<TRIPLE, int>>());
        return LastId;
    }
    void AddTraceMatch(int tabId, const TRIPLE &item, int length) override
    {
        Matches[tabId].append({item, length});
        if (OnMatch)
            OnMatch();
    }
    void FinishTraceSearch(int tabId) override { Finished.append(tabId); }
    void RemoveTraceTabs() override { ++Removals; }

    int LastId = 0;
    QStringList Titles;
    std::map<int, QList<QPair<TRIPLE, int>>> Matches;
    QList<int> Finished;
    int Removals = 0;
    std::function<void()> OnMatch;
};

class TraceSearchOnRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_RECORDED_TRACE_TOOLS();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        const RECORDED_TRACE &trace = RecordedTrace(RECORDED_COUNT);
        ASSERT_TRUE(trace.Failure.empty()) << trace.Failure;
        ASSERT_EQ(m_Program.Open(TRACE_ELF_PATH, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        g_Newest.assign(trace.Pcs.rbegin(), trace.Pcs.rend());
        CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
        layout.ClearLayout();
        layout.SetSources({nullptr, nullptr, nullptr, RecordedPc, StoreCount, StoreAddr});
        layout.SetMetrics(10, 7);
        ASSERT_TRUE(
            layout.AppendInsts(g_Newest.size(), g_Newest.data(), true, false, BLOCK_KIND_HALT, false));
        for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(
                 RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), TRACE_ELF_PATH})))
            if (!line.IsData)
                m_Listing.emplace(line.Address, line);
        for (U64 pc : g_Newest)
            ++m_RunCount[pc];
    }
    void TearDown() override
    {
        CInstTraceWindow::GetLayout().ClearLayout();
        CInstTraceWindow::GetLayout().SetSources({});
    }

    // Rows as the trace window shows them.
    static TRACE_SEARCH_ROWS Rows() { return CTraceFindDialog::TraceWindowTarget().Rows(); }

    // An address that ran `wanted` times or more with a 16-bit instruction there: (address, runs).
    std::pair<U64, int> RepeatedShortInst(int wanted) const
    {
        for (const auto &[address, runs] : m_RunCount)
            if (runs >= wanted && m_Listing.count(address) && m_Listing.at(address).Length == 2)
                return {address, runs};
        return {0, 0};
    }

    static QString AddrText(U64 address)
    {
        return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    }

    CProgramWithCore m_Program;
    std::map<U64, OBJDUMP_LISTING_LINE> m_Listing;
    std::map<U64, int> m_RunCount;
};

// Each field is found where objdump puts its part of the instruction, and only when looked in.
TEST_F(TraceSearchOnRecording, LookInFieldsFindObjdumpsAddressEncodingAndMnemonic)
{
    const auto [address, runs] = RepeatedShortInst(1);
    ASSERT_NE(address, 0u);
    const OBJDUMP_LISTING_LINE &inst = m_Listing.at(address);
    const QString mnemonic = inst.Text.section(QLatin1Char('\t'), 0, 0).trimmed();
    const TRIPLE item = CInstTraceWindow::GetLayout().GetItemAtInstIndex(
        TRACE_POS{I64(std::find(g_Newest.begin(), g_Newest.end(), address) - g_Newest.begin())});
    ASSERT_FALSE(item.IsNone());
    struct FIELD_CASE
    {
        bool Shown;
        QString Text;
        int LookIn;
        bool Found;
    };
    const FIELD_CASE cases[] = {
        {false, AddrText(address), TRACE_LOOK_IN_ADDRESS, true},
        {false, AddrText(address), TRACE_LOOK_IN_ASM_CODE | TRACE_LOOK_IN_SRC_LINE, false},
        {true, AddrText(address), TRACE_LOOK_IN_ADDRESS, true},
        {true, inst.Bytes.toUpper(), TRACE_LOOK_IN_ENCODING, true},
        {true, inst.Bytes.toUpper(), TRACE_LOOK_IN_ADDRESS | TRACE_LOOK_IN_ASM_CODE, false},
        {false, inst.Bytes.toUpper(), TRACE_LOOK_IN_ENCODING, false},
        {false, mnemonic, TRACE_LOOK_IN_ASM_CODE, true},
        {true, mnemonic, TRACE_LOOK_IN_ASM_CODE, true},
        {false, mnemonic, TRACE_LOOK_IN_ADDRESS | TRACE_LOOK_IN_ENCODING, false},
    };
    for (const FIELD_CASE &c : cases) {
        CSysVarOverride encodings(PREF_SHOW_ENCODINGS_ITRACE, c.Shown ? 1 : 0);
        CTraceSearchWalk walk(Rows(), {WildcardPattern_Build(c.Text, WILDCARD_PATTERN_WHOLE_WORD), c.LookIn});
        const QString text = walk.RowText(item);
        const TRACE_ROW_MATCH match =
            TraceRowSearch_Find(WildcardPattern_Build(c.Text, WILDCARD_PATTERN_WHOLE_WORD), text,
                                walk.RowRanges(item, text), 0, false);
        EXPECT_EQ(match.IsFound(), c.Found)
            << c.Text.toStdString() << " look-in " << c.LookIn << " in \"" << text.toStdString() << "\"";
    }
}

// Find Next walks every run of an address one by one from the top, then reports message 214; it
// never wraps. Find Prev walks them back.
TEST_F(TraceSearchOnRecording, FindNextVisitsEveryRunOnceAndEndsWithoutWrapping)
{
    const auto [address, runs] = RepeatedShortInst(3);
    ASSERT_NE(address, 0u);
    CTraceFindDialog dialog;
    TRIPLE cursor = CTraceSearchWalk::TopItem(CInstTraceWindow::GetLayout());
    TRACE_FIND_TARGET target = CTraceFindDialog::TraceWindowTarget();
    target.Cursor = [&cursor] { return cursor; };
    dialog.SetTarget(target);
    dialog.SetLookIn(TRACE_LOOK_IN_ADDRESS);
    dialog.SetSearchText(AddrText(address));
    QList<TRIPLE> found;
    QObject::connect(&dialog, &CTraceFindDialog::MatchFound, [&](TRIPLE item, int length) {
        EXPECT_EQ(length, 8);
        found.append(item);
        cursor = item;
    });
    CLogLines log;
    int steps = 0;
    while (dialog.FindNext() && steps++ <= runs) {
    }
    EXPECT_EQ(found.size(), runs);
    for (const TRIPLE &item : found)
        EXPECT_EQ(CInstTraceWindow::GetLayout().GetItemInstAddr(item), address);
    char buffer[512];
    const QString message =
        QString::fromUtf8(Msg_GetMessage(MSG_NO_MORE_OCCURRENCE_FOUND, buffer, int(sizeof(buffer)),
                                         "Instruction Trace", AddrText(address).toUtf8().constData()));
    EXPECT_EQ(log.Matching(message).size(), 1) << log.Lines().join(QLatin1Char('\n')).toStdString();
    // Once more from the last match: still no wrap.
    EXPECT_FALSE(dialog.FindNext());
    EXPECT_EQ(found.size(), runs);
    // Backward from the last match visits the others in reverse.
    QList<TRIPLE> back;
    QObject::disconnect(&dialog, &CTraceFindDialog::MatchFound, nullptr, nullptr);
    QObject::connect(&dialog, &CTraceFindDialog::MatchFound, [&](TRIPLE item, int) {
        back.append(item);
        cursor = item;
    });
    while (dialog.FindPrev() && back.size() <= runs) {
    }
    EXPECT_EQ(back.size(), runs - 1);
    for (int i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], found[runs - 2 - i]);
}

// Find All, which looks at each address once and walks the layout line by line, gives exactly
// what a plain scan gives: every row from the top down by the layout's own next-item step, its
// text and look-in ranges, the pattern run over each. Several patterns and look-in sets, with
// every line expanded and with every third line collapsed.
TEST_F(TraceSearchOnRecording, FindAllEqualsAPlainScanOfEveryRow)
{
    const auto [address, runs] = RepeatedShortInst(3);
    ASSERT_NE(address, 0u);
    const QString mnemonic = m_Listing.at(address).Text.section(QLatin1Char('\t'), 0, 0).trimmed();
    struct SCAN_CASE
    {
        QString Text;
        unsigned Flags;
        int LookIn;
    };
    const SCAN_CASE cases[] = {
        {AddrText(address), WILDCARD_PATTERN_LITERAL, TRACE_LOOK_IN_ADDRESS},
        {mnemonic, WILDCARD_PATTERN_WHOLE_WORD, TRACE_LOOK_IN_ALL},
        {QStringLiteral("r"), WILDCARD_PATTERN_LITERAL, TRACE_LOOK_IN_ALL},
        {QStringLiteral("r"), WILDCARD_PATTERN_LITERAL, TRACE_LOOK_IN_FUNC_HEADER},
        {QStringLiteral("main"), WILDCARD_PATTERN_LITERAL, TRACE_LOOK_IN_ALL},
        {QStringLiteral("0*1"), WILDCARD_PATTERN_WILDCARDS, TRACE_LOOK_IN_ASM_CODE | TRACE_LOOK_IN_SRC_LINE},
        {QStringLiteral("no_such_text_in_this_trace"), WILDCARD_PATTERN_LITERAL, TRACE_LOOK_IN_ALL},
    };
    using FOUND = std::tuple<I32, I32, I32, int>;
    CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    for (const bool collapseSome : {false, true}) {
        layout.SetAllExpanded(true);
        if (collapseSome) {
            for (I32 line = 0; line < layout.GetNumLines(); line += 3)
                layout.SetLineExpanded(line, false);
        }
        for (const SCAN_CASE &c : cases) {
            const TRACE_SEARCH_QUERY query{WildcardPattern_Build(c.Text, c.Flags), c.LookIn};
            std::vector<FOUND> found;
            CTraceSearchWalk walk(Rows(), query);
            const I64 count =
                walk.FindAll([&](const TRIPLE &item,
                                 int length) { found.emplace_back(item.Line, item.Inst, item.Col, length); },
                             nullptr, nullptr);
            std::vector<FOUND> scanned;
            CTraceSearchWalk reader(Rows(), query);
            for (TRIPLE item = CTraceSearchWalk::TopItem(layout); !item.IsNone();
                 item = layout.GetNextItem(item)) {
                const QString text = reader.RowText(item);
                for (const TRACE_ROW_MATCH &match :
                     TraceRowSearch_FindAll(query.Pattern, text, reader.RowRanges(item, text)))
                    scanned.emplace_back(item.Line, item.Inst, match.Col, match.Len);
            }
            EXPECT_EQ(count, I64(found.size())) << c.Text.toStdString();
            EXPECT_EQ(found, scanned)
                << c.Text.toStdString() << " look-in " << c.LookIn << " collapsed " << collapseSome;
            if (c.LookIn == TRACE_LOOK_IN_ADDRESS && !collapseSome)
                EXPECT_EQ(count, runs);
            if (c.Text.startsWith(QLatin1String("no_such")))
                EXPECT_EQ(count, 0);
        }
    }
    layout.SetAllExpanded(true);
}

// Find All: one match per run, into the tab it began even when another tab begins meanwhile;
// progress climbs one hundredth at a time over the layout's rows.
TEST_F(TraceSearchOnRecording, FindAllFillsItsOwnTabAndReportsProgressInHundredths)
{
    const auto [address, runs] = RepeatedShortInst(3);
    ASSERT_NE(address, 0u);
    QList<int> percents;
    CTraceSearchWalk walk(
        Rows(), {WildcardPattern_Build(AddrText(address), WILDCARD_PATTERN_LITERAL), TRACE_LOOK_IN_ADDRESS});
    int matches = 0;
    EXPECT_EQ(walk.FindAll([&](const TRIPLE &, int) { ++matches; },
                           [&](int percent) { percents.append(percent); }, nullptr),
              runs);
    EXPECT_EQ(matches, runs);
    ASSERT_EQ(percents.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(percents[i], i + 1);

    CRecordingResults results;
    CTraceFindDialog dialog;
    dialog.SetLookIn(TRACE_LOOK_IN_ADDRESS);
    dialog.SetSearchText(AddrText(address));
    // Another search tab begins while the first search processes events.
    bool otherBegun = false;
    results.OnMatch = [&] {
        if (!otherBegun) {
            otherBegun = true;
            QTimer::singleShot(
                0, [&] { results.BeginTraceSearch(QStringLiteral("other"), QStringLiteral("other")); });
        }
    };
    EXPECT_EQ(dialog.FindAll(), runs);
    ASSERT_EQ(results.Titles.size(), 2);
    EXPECT_EQ(results.Titles[0], QStringLiteral("Find all '%1', Look in: Address").arg(AddrText(address)));
    EXPECT_EQ(results.Matches[1].size(), runs);
    EXPECT_TRUE(results.Matches[2].isEmpty());
    EXPECT_EQ(results.Finished, QList<int>{1});
}

// New trace data read while Find All processes events moves every row and removes the trace tabs,
// the one being filled too: the search stops there, says so in the log and the status bar, and
// reports nothing searched; the next Find All fills its tab to the end.
TEST_F(TraceSearchOnRecording, NewTraceDataStopsFindAllAndSaysSo)
{
    const auto [address, runs] = RepeatedShortInst(3);
    ASSERT_NE(address, 0u);
    CFindResultsWindow window;
    CTraceResultsTabs tabs;
    CTraceFindResults::SetInstance(&tabs);
    struct UNREGISTER
    {
        ~UNREGISTER() { CTraceFindResults::SetInstance(nullptr); }
    } unregister;
    CTraceFindDialog dialog;
    dialog.SetLookIn(TRACE_LOOK_IN_ADDRESS);
    dialog.SetSearchText(AddrText(address));
    CLogLines log;
    // Runs at the first progress step, when the walk lets events through.
    QTimer::singleShot(0, [&tabs] { tabs.RemoveTraceTabs(); });
    EXPECT_EQ(dialog.FindAll(), -1);
    EXPECT_EQ(window.GetTabCount(), 0);
    const QStringList said = log.Matching(QStringLiteral("stopped: new trace data arrived"));
    ASSERT_EQ(said.size(), 1) << log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(said[0].contains(AddrText(address))) << said[0].toStdString();

    EXPECT_EQ(dialog.FindAll(), runs);
    ASSERT_EQ(window.GetTabCount(), 1);
    EXPECT_EQ(window.GetCurrentTab().Matches.size(), runs);
}

// Without stored settings every field is searched, and every box is ticked.
TEST_F(TraceSearchOnRecording, FirstRunLooksInEveryField)
{
    CRegistry settings({QStringLiteral("AppData"), QStringLiteral("FindInTraceDialog")});
    settings.RemoveKey(settings.GetFullKey(QStringLiteral("LookInText")));
    CTraceFindDialog dialog;
    EXPECT_EQ(dialog.GetLookIn(), int(TRACE_LOOK_IN_ALL));
    for (QCheckBox *box :
         dialog.findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^checkBoxLookIn"))))
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    const auto [address, runs] = RepeatedShortInst(1);
    const QString mnemonic = m_Listing.at(address).Text.section(QLatin1Char('\t'), 0, 0).trimmed();
    TRIPLE cursor = CTraceSearchWalk::TopItem(CInstTraceWindow::GetLayout());
    TRACE_FIND_TARGET target = CTraceFindDialog::TraceWindowTarget();
    target.Cursor = [&cursor] { return cursor; };
    dialog.SetTarget(target);
    dialog.SetSearchText(mnemonic);
    EXPECT_TRUE(dialog.FindNext());
}

// The trace window's own keys, with the dialog hidden: F3 selects the oldest run of an address below
// the cursor, F3 again the next run, Shift+F3 the one before, and Ctrl+F3 searches the selected
// text in every field. Which rows hold the address comes from the recording itself.
TEST_F(TraceSearchOnRecording, TraceWindowKeysWalkTheMatchesThroughTheDialog)
{
    const auto [address, runs] = RepeatedShortInst(3);
    const QString addressText = AddrText(address);
    ASSERT_NE(address, 0u);
    // The rows of the address, oldest (top) first.
    QList<TRIPLE> expected;
    for (I64 pos = I64(g_Newest.size()) - 1; pos >= 0; --pos)
        if (g_Newest[size_t(pos)] == address)
            expected.append(CInstTraceWindow::GetLayout().GetItemAtInstIndex(TRACE_POS{pos}));
    ASSERT_EQ(expected.size(), runs);

    CInstTraceWindow window;
    window.resize(700, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&window));
    window.SelectItem(CTraceSearchWalk::TopItem(CInstTraceWindow::GetLayout()));
    window.GetCanvas()->setFocus();
    CTraceFindDialog dialog;
    struct REGISTERED
    {
        explicit REGISTERED(CFindInTraceDialog *dialog) { CFindInTraceDialog::SetInstance(dialog); }
        ~REGISTERED() { CFindInTraceDialog::SetInstance(nullptr); }
    } registered(&dialog);
    dialog.SetLookIn(TRACE_LOOK_IN_ADDRESS);
    dialog.SetSearchText(AddrText(address));
    window.GetCanvas()->setFocus();

    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window.GetCanvas(), key, modifiers);
    };
    const auto expectSelected = [&](int run, const char *step) {
        const TRIPLE cursor = window.GetCursor();
        EXPECT_EQ(cursor.Line, expected[run].Line) << step;
        EXPECT_EQ(cursor.Inst, expected[run].Inst) << step;
        EXPECT_EQ(window.GetSelectedText(), addressText) << step;
    };
    press(Qt::Key_F3, Qt::NoModifier);
    expectSelected(0, "F3");
    press(Qt::Key_F3, Qt::NoModifier);
    expectSelected(1, "F3 again");
    press(Qt::Key_F3, Qt::ShiftModifier);
    expectSelected(0, "Shift+F3");
    EXPECT_FALSE(dialog.isVisible());

    // Ctrl+F3 takes the selection as its text and looks in every field, so the next hit may also be
    // an operand naming the address; it lies below the first run and not below the second.
    dialog.SetLookIn(TRACE_LOOK_IN_SRC_LINE);
    press(Qt::Key_F3, Qt::ControlModifier);
    const CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    const TRACE_POS hit = layout.GetItemInstIndex(window.GetCursor());
    EXPECT_LT(hit, layout.GetItemInstIndex(expected[0]));
    EXPECT_GE(hit, layout.GetItemInstIndex(expected[1]));
    // Match Case is off: an operand may spell the digits in lower case.
    EXPECT_EQ(window.GetSelectedText().compare(addressText, Qt::CaseInsensitive), 0)
        << window.GetSelectedText().toStdString();
    EXPECT_EQ(dialog.GetLookIn(), int(TRACE_LOOK_IN_ALL));
    EXPECT_EQ(dialog.GetSearchText(), addressText);
}

} // namespace
