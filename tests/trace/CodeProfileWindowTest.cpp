// The Code Profile window offscreen on cm3_cpfix.elf (counts from QEMU's execution log, see
// ExecLogOracle.h) and cm3_trace.elf: the filter commands and their edge cases, the filter dialog
// in its three modes, the trailing NOPs against objdump's listing, the reset with and without the
// question, the live update driven by a fake device that replays statistics derived from the
// execution log, and the export action's dialog and command.

#include "trace/profile/window/CodeProfileWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"
#include "trace/profile/CodeProfileMarks.h"
#include "trace/profile/export/CodeProfileExportDataModel.h"
#include "trace/profile/export/CodeProfileExportDialog.h"

#include "ExecLogOracle.h"
#include "common/CommandRecorder.h"
#include "common/CsvStrict.h"
#include "common/LogCapture.h"
#include "common/ModalAnswers.h"
#include "common/ObjdumpListing.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/SysVarOverride.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>

namespace {

// A device as the live update sees it: connected with trace started; the rest set per test.
struct FAKE_LIVE_DEVICE
{
    // Static because CP_LIVE_DEVICE holds plain function pointers, which cannot carry an object.
    // The values therefore outlive a test, and the window fixture's SetUp sets all three members
    // back before each test.
    static inline bool Halted = true;
    static inline bool Streaming = true;
    static inline std::vector<std::vector<U64>> Posts; // the (start, end) pairs of each posted read

    static bool Yes() { return true; }
    static bool IsHalted() { return Halted; }
    static bool HasStreaming() { return Streaming; }
    // Copies the 2 * count values, so a test can compare them after the caller's array has gone.
    // It only records the request: no result follows by itself, and the test plays the answer by
    // calling OnDeviceReadInstStatsDone.
    static int Post(U32 count, const U64 *ranges)
    {
        Posts.emplace_back(ranges, ranges + 2 * count);
        return 0;
    }
};

// The initializers go by position. IsHalted and HasStreaming have the same signature, so swapping
// them would still compile and the tests would then steer the wrong answer. Yes fills two places,
// the answers that no test changes.
const CP_LIVE_DEVICE FAKE_DEVICE = {FAKE_LIVE_DEVICE::Yes, FAKE_LIVE_DEVICE::IsHalted, FAKE_LIVE_DEVICE::Yes,
                                    FAKE_LIVE_DEVICE::HasStreaming, FAKE_LIVE_DEVICE::Post};

// Compares whole log lines, not parts of them, so the text must be the complete message. It sees
// what reached CaptureLog since g_CapturedLog was last cleared.
int CountLines(const std::string &text)
{
    return int(std::count(g_CapturedLog.begin(), g_CapturedLog.end(), text));
}

// The window on a program whose code the fixture opened; the user actions are linked to it alone.
class CodeProfileWindowOnCpfix : public CodeProfileOnCpfix
{
protected:
    void SetUp() override
    {
        CodeProfileOnCpfix::SetUp();
        // A fatal assertion in the base SetUp leaves only that function. Without this check the
        // window would be built on a program that did not open. TearDown still runs then, and
        // resetting the empty pointers does no harm.
        if (HasFatalFailure())
            return;
        // Emptied before the window is built and again in TearDown, so that a test does not meet
        // actions left in the registry by the test before it.
        ACTION_ResetRegistry();
        g_CapturedLog.clear();
        LOG_SetConsoleSink(CaptureLog);
        FAKE_LIVE_DEVICE::Halted = true;
        FAKE_LIVE_DEVICE::Streaming = true;
        FAKE_LIVE_DEVICE::Posts.clear();
        // The fake has to be in place before the window exists, and TearDown takes it away only
        // after the window is destroyed, so the window works with one device for its whole life.
        CCodeProfileWindow::SetLiveDevice(&FAKE_DEVICE);
        m_Window = std::make_unique<CCodeProfileWindow>();
        // In Fatal mode an inconsistent model ends the whole test process at the faulty change,
        // instead of failing one expectation later. The tester is attached before Init, so the
        // first filling of the model is checked too.
        m_Tester = std::make_unique<QAbstractItemModelTester>(
            CCodeProfileWindow::GetDataModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_Window->Init();
        // The filter tests start from no rules (Init excluded the trailing NOPs from coverage).
        m_Window->GetAction("actionCPRemoveAllFilters")->trigger();
        FeedOracleCounts(); // Init's window starts from the counts the fixture fed
        // The counters were fed after the rows were built, so the rows' figures are brought up to
        // date here. The tests read Stats() and FilteredStats() straight from the rows.
        CCodeProfileWindow::GetDataModel()->Tree().UpdateStatistics();
    }
    void TearDown() override
    {
        // One test sets this source. It is cleared here and not at the end of that test, because a
        // fatal assertion leaves the test body early and would skip the clearing.
        CodeProfileExport_SetFilterSource(nullptr);
        // The tester goes first, so that it no longer checks the model while the window is being
        // destroyed.
        m_Tester.reset();
        m_Window.reset();
        CCodeProfileWindow::SetLiveDevice(nullptr);
        LOG_SetConsoleSink(nullptr);
        ACTION_ResetRegistry();
        CodeProfileOnCpfix::TearDown();
    }

    CCodeProfileDataModel &Model() { return *CCodeProfileWindow::GetDataModel(); }
    // Searches the root's direct children and returns the first with this display name, or
    // nullptr. Two functions are called scale, so that name gives the first of them. Once the tree
    // is grouped by files the root holds file rows, and a function's name is no longer found here.
    CCodeProfileItem *Row(const QString &name)
    {
        for (const auto &child : Model().Tree().Root.Children) {
            if (child->GetDisplayName() == name)
                return child.get();
        }
        return nullptr;
    }
    // The view works on a proxy of the model, so the source index must be mapped before it can
    // become the current one. The assertion leaves only this helper: with an unknown name the test
    // goes on with the previous selection.
    void Select(const QString &name)
    {
        CCodeProfileItem *item = Row(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        m_Window->GetView()->setCurrentIndex(m_Window->MapFromSource(Model().IndexOf(item)));
    }
    // A missing row gives false as well. An expectation that a row is not excluded therefore
    // proves something only if the name is known to exist, for example from a positive check of
    // the same name elsewhere in the test.
    bool Excluded(const QString &name, CP_FILTER_KIND kind)
    {
        CCodeProfileItem *item = Row(name);
        return item && Model().Filters().IsExcluded(item, kind);
    }
    static int RulesOf(const QList<CP_FILTER_RULE> &rules, const QString &pattern)
    {
        return int(std::count_if(rules.begin(), rules.end(),
                                 [&](const CP_FILTER_RULE &rule) { return rule.Pattern == pattern; }));
    }

    std::unique_ptr<CCodeProfileWindow> m_Window;
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
};

// The steps build on one another's rules. The load rule for leaf from the first step stays in
// force until Remove All Filters, and the coverage list goes from a rule for add to the single "*"
// rule and then gains the commands for main.
TEST_F(CodeProfileWindowOnCpfix, FilterCommandsAndTheirEdgeCases)
{
    // A command with a pattern: one rule, one log line, the row leaves the load.
    ASSERT_EQ(ACTION_ExecFromScript(CP_ACTION_PROFILE_EXCLUDE, QStringLiteral("leaf")), 0);
    EXPECT_TRUE(Excluded("leaf", CP_FILTER_LOAD));
    // Load and coverage have separate rule lists, so a command for one kind must leave the other
    // alone.
    EXPECT_FALSE(Excluded("leaf", CP_FILTER_COVERAGE));
    const QStringList log = CCodeProfileWindow::GetFilterLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QLatin1String("Profile.Exclude")) && log[0].contains(QLatin1String("leaf")))
        << log[0].toStdString();
    EXPECT_EQ(Row("leaf")->FilteredStats().LoadPct, 0.0f);

    // An empty pattern opens the exclude dialog instead of filtering.
    {
        // With no OnDialog handler the helper rejects the dialog. The log and the load rules must
        // then still hold the one entry from the first command, which the two size checks after
        // this block confirm.
        CModalAnswers answers;
        ACTION_ExecFromScript(CP_ACTION_PROFILE_EXCLUDE, QString());
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Exclude Items")});
    }
    EXPECT_EQ(CCodeProfileWindow::GetFilterLog().size(), 1);
    EXPECT_EQ(Model().Filters().LoadRules.size(), 1);

    // "*" empties the kind's list before it is added.
    ACTION_ExecFromScript(CP_ACTION_COVERAGE_EXCLUDE, QStringLiteral("add"));
    ASSERT_TRUE(Excluded("add", CP_FILTER_COVERAGE));
    ACTION_ExecFromScript(CP_ACTION_COVERAGE_INCLUDE, QStringLiteral("*"));
    // Plain appending would leave two rules here, the exclusion of add and the inclusion of "*". A
    // size of one shows that the older rule was dropped first.
    ASSERT_EQ(Model().Filters().CoverageRules.size(), 1);
    EXPECT_EQ(Model().Filters().CoverageRules[0].Pattern, QStringLiteral("*"));
    EXPECT_TRUE(Model().Filters().CoverageRules[0].Include);
    EXPECT_FALSE(Excluded("add", CP_FILTER_COVERAGE));

    // Toggle on a row excluded from coverage only: excluded from load too; again: back in both.
    ACTION_ExecFromScript(CP_ACTION_COVERAGE_EXCLUDE, QStringLiteral("main"));
    Select(QStringLiteral("main"));
    // The toggle does not flip each kind by itself: that would exclude main from load but bring it
    // back into coverage. A row excluded from one kind is first excluded from both, and the next
    // trigger includes it in both.
    m_Window->GetAction("actionCPToggleFilters")->trigger();
    EXPECT_TRUE(Excluded("main", CP_FILTER_LOAD));
    EXPECT_TRUE(Excluded("main", CP_FILTER_COVERAGE));
    // The text names what the next trigger will do. In Qt action texts a single "&" marks the
    // shortcut letter and "&&" stands for a visible ampersand.
    EXPECT_EQ(m_Window->GetAction("actionCPToggleFilters")->text(),
              QStringLiteral("&Include in Load && Code Coverage"));
    m_Window->GetAction("actionCPToggleFilters")->trigger();
    EXPECT_FALSE(Excluded("main", CP_FILTER_LOAD));
    EXPECT_FALSE(Excluded("main", CP_FILTER_COVERAGE));

    // The checkable row actions follow the row and run the commands.
    Select(QStringLiteral("add"));
    QAction *fromLoad = m_Window->GetAction("actionCPExcludeFromLoad");
    EXPECT_FALSE(fromLoad->isChecked());
    // Triggering a checkable action flips its check mark, so an unchecked action run on add must
    // end in an exclusion. The check before it makes sure of that starting state.
    fromLoad->trigger();
    EXPECT_TRUE(Excluded("add", CP_FILTER_LOAD));

    // Remove All Filters empties the rules, the excluded sets and the log; no command is logged.
    m_Window->GetAction("actionCPRemoveAllFilters")->trigger();
    EXPECT_TRUE(Model().Filters().LoadRules.isEmpty());
    EXPECT_TRUE(Model().Filters().CoverageRules.isEmpty());
    EXPECT_TRUE(CCodeProfileWindow::GetFilterLog().isEmpty());
    EXPECT_FALSE(Excluded("add", CP_FILTER_LOAD));
    // With nothing excluded the include commands are off.
    EXPECT_FALSE(ACTION_IsEnabled(CP_ACTION_PROFILE_INCLUDE));
    // Excluding stays possible with an empty rule set. Together with the line before, this shows
    // that the include command is off because no row is excluded, not because the actions as a
    // whole are disabled.
    EXPECT_TRUE(ACTION_IsEnabled(CP_ACTION_PROFILE_EXCLUDE));
}

TEST_F(CodeProfileWindowOnCpfix, FilterDialogModes)
{
    // Show mode with nothing run: the two empty texts.
    {
        CModalAnswers answers;
        QString history, coverage, load, title;
        // The handler runs inside trigger(), while the modal dialog is open. It may capture locals
        // by reference, and it copies what it needs into strings because the dialog may be gone
        // once trigger() returns.
        answers.OnDialog = [&](QDialog *dialog) {
            auto *filters = qobject_cast<CCodeProfileFilterDialog *>(dialog);
            ASSERT_NE(filters, nullptr);
            title = filters->windowTitle();
            EXPECT_EQ(filters->GetStack()->currentIndex(), int(CCodeProfileFilterDialog::PAGE_SHOW_FILTERS));
            history = filters->GetHistoryEdit()->toPlainText();
            coverage = filters->GetCoverageTree()->model()->index(0, 0).data().toString();
            load = filters->GetLoadTree()->model()->index(0, 0).data().toString();
            // An empty list still has one row, which carries the "No filters set" text. Code that
            // counts the rows must not take it for an excluded item.
            EXPECT_EQ(filters->GetLoadTree()->model()->rowCount(), 1);
            dialog->reject();
        };
        m_Window->GetAction("actionCPShowFilters")->trigger();
        EXPECT_EQ(title, QStringLiteral("Code Profile Filters"));
        EXPECT_EQ(history, QStringLiteral("No filter commands executed"));
        EXPECT_EQ(coverage, QStringLiteral("No filters set"));
        EXPECT_EQ(load, QStringLiteral("No filters set"));
    }

    struct CASE
    {
        const char *Action; // the menu entry that opens the dialog (no argument)
        const char *Title;
        const char *LoadText;
        bool Load, Coverage; // boxes left checked
        bool Accept;
        int Commands; // log lines the answer adds
    };
    // The order matters. The first case excludes scale from both kinds with two commands, one per
    // checked box; Cancel and two empty boxes add nothing; the last case takes back the load half
    // with one command. The log thus grows by 2, 0, 0 and 1, and scale ends excluded from coverage
    // alone.
    const CASE cases[] = {
        {"actionProfileExclude", "Exclude Items", "Exclude from Load", true, true, true, 2},
        {"actionProfileExclude", "Exclude Items", "Exclude from Load", true, true, false, 0}, // Cancel
        {"actionProfileExclude", "Exclude Items", "Exclude from Load", false, false, true, 0},
        {"actionProfileInclude", "Include Items", "Include in Load", true, false, true, 1},
    };
    for (const CASE &test : cases) {
        SCOPED_TRACE(std::string(test.Action) + (test.Accept ? " ok" : " cancel"));
        // Selected anew for each case, because the dialog takes its preset pattern from the
        // current row.
        Select(QStringLiteral("scale"));
        // The log is not cleared between the cases, so each one is judged by the growth of the log
        // and not by its size.
        const int before = int(CCodeProfileWindow::GetFilterLog().size());
        CModalAnswers answers;
        QString preset, loadText;
        answers.OnDialog = [&](QDialog *dialog) {
            auto *filters = qobject_cast<CCodeProfileFilterDialog *>(dialog);
            ASSERT_NE(filters, nullptr);
            EXPECT_EQ(filters->GetStack()->currentIndex(), int(CCodeProfileFilterDialog::PAGE_SET_FILTERS));
            preset = filters->GetPatternEdit()->text();
            loadText = filters->GetLoadBox()->text();
            filters->GetLoadBox()->setChecked(test.Load);
            filters->GetCoverageBox()->setChecked(test.Coverage);
            // Clicks the real button instead of calling accept() or reject(), so that the way from
            // the button to the dialog's answer is tested as well.
            filters->GetButtonBox()
                ->button(test.Accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                ->click();
        };
        m_Window->GetAction(test.Action)->trigger();
        EXPECT_EQ(answers.Titles, QStringList{QString::fromLatin1(test.Title)});
        // Compared with the row's filter text and not with the display name, which two functions
        // share.
        EXPECT_EQ(preset, Row(QStringLiteral("scale"))->GetFilterText());
        EXPECT_EQ(loadText, QString::fromLatin1(test.LoadText));
        EXPECT_EQ(int(CCodeProfileWindow::GetFilterLog().size()) - before, test.Commands);
    }
    EXPECT_FALSE(Excluded("scale", CP_FILTER_LOAD)); // excluded, then included again
    EXPECT_TRUE(Excluded("scale", CP_FILTER_COVERAGE));

    // Show mode now lists the commands and the excluded row.
    CModalAnswers answers;
    QString history, coverage;
    answers.OnDialog = [&](QDialog *dialog) {
        auto *filters = qobject_cast<CCodeProfileFilterDialog *>(dialog);
        history = filters->GetHistoryEdit()->toPlainText();
        coverage = filters->GetCoverageTree()->model()->index(0, 0).data().toString();
        EXPECT_EQ(filters->GetCoverageTree()->indentation(), 0); // a flat list
        dialog->reject();
    };
    m_Window->GetAction("actionCPShowFilters")->trigger();
    EXPECT_EQ(history, CCodeProfileWindow::GetFilterLog().join(QLatin1Char('\n')));
    EXPECT_EQ(coverage, Row(QStringLiteral("scale"))->GetDisplayName());
}

TEST_F(CodeProfileWindowOnCpfix, ResetAsksFromTheMenuButNotFromAScript)
{
    // Makes sure there is something to lose. With counters already at zero, neither the refused
    // nor the accepted reset would show any effect.
    ASSERT_GT(CodeProfile_GetTotalFetchCount(), 0u);
    {
        CScriptedBoxes boxes({QDialogButtonBox::No});
        m_Window->GetAction("actionCPReset")->trigger();
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Reset Execution Counters and Profiling Data?")});
    }
    EXPECT_GT(CodeProfile_GetTotalFetchCount(), 0u);
    {
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        m_Window->GetAction("actionCPReset")->trigger();
    }
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), 0u);
    // The row is checked as well as the total, because the tree keeps its own statistics, and
    // these must follow the reset without an update call from the test.
    EXPECT_EQ(Row("leaf")->Stats().FetchCount, 0u);

    // The accepted reset emptied the counters. Without feeding them again the reset from the
    // script would have nothing to clear, and the test would pass even if the command did nothing.
    FeedOracleCounts();
    {
        CModalAnswers answers;
        EXPECT_EQ(ACTION_ExecFromScript(CP_ACTION_PROFILE_RESET), 0);
        EXPECT_EQ(answers.DialogsShown, 0);
    }
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), 0u);
    // With no run time the rate must still read 0/s; a plain division of the count by the time
    // would be 0 / 0 here.
    EXPECT_EQ(m_Window->GetStatusText(), QStringLiteral("Code Profile Instruction Count: 0 in 0s (0/s)"));
}

TEST_F(CodeProfileWindowOnCpfix, SourceViewRangesReachTheWindowsModel)
{
    // A source view hands over the code of the document it shows with execution counters.
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    constexpr U32 kDocKey = 77;
    // The call names neither the window nor its tree, so finding the key in DocRanges shows that
    // the marks are passed on to the model the window uses.
    CodeProfileMarks_SetDocRanges(kDocKey, {CAddrRange(leaf->Start, leaf->Size)});
    EXPECT_TRUE(Model().Tree().DocRanges.contains(kDocKey));
    // An empty list removes the document's entry altogether and does not leave a key without
    // ranges.
    CodeProfileMarks_SetDocRanges(kDocKey, {});
    EXPECT_FALSE(Model().Tree().DocRanges.contains(kDocKey));
}

TEST_F(CodeProfileWindowOnCpfix, EmptyWindowTextsFollowTheTraceSource)
{
    struct CASE
    {
        DEBUG_STATES State;
        U64 Source;
        const char *Text;
        const char *Button;
    };
    // State and source decide together: source 2 gives "no symbols" when disconnected but "No
    // data" when halted. The button text is filled only in the two cases where the trace is
    // disabled, the ones where configuring it would help.
    const CASE cases[] = {
        {DEBUG_STATE_DISCONNECTED, 2, "no symbols", ""},
        {DEBUG_STATE_HALTED, 0, "Instruction trace disabled", "Configure Trace"},
        {DEBUG_STATE_RUNNING, 3, "Instruction trace disabled", "Configure Trace"},
        {DEBUG_STATE_HALTED, 2, "No data", ""}, // no device: nothing says the source is unsupported
        {DEBUG_STATE_RUNNING, 1, "no symbols", ""},
    };
    for (const CASE &test : cases) {
        // Made inside the loop, so each override lives for one case and the next case starts with
        // its own.
        CSysVarOverride source(VAR_TRACE_SOURCE, test.Source);
        EXPECT_EQ(m_Window->GetEmptyWindowText(test.State), QString::fromLatin1(test.Text)) << test.Source;
        EXPECT_EQ(m_Window->GetEmptyWindowButtonText(test.State), QString::fromLatin1(test.Button))
            << test.Source;
    }
}

// The entries of the context menus the window builds, without running them.
QStringList g_MenuEntries;

// Stands in for running the menu, which would wait for a user. The hook is a plain function and
// therefore hands its result over in a global. It keeps the texts and not the actions, since these
// belong to the menu.
void ListMenu(QMenu *menu, const QPoint &)
{
    g_MenuEntries.clear();
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            g_MenuEntries.append(action->text());
    }
}

TEST_F(CodeProfileWindowOnCpfix, ContextMenusOfAFunctionAndAFileRow)
{
    // The window is not shown, so it gets a size of its own here. The tests then ask the view for
    // a row's rectangle and open the menu at its centre.
    m_Window->resize(900, 600);
    PopupMenu_SetExecHook(ListMenu);
    const auto menuAt = [&](const QString &name) {
        // Cleared before each request, so that a menu that never reaches the hook gives an empty
        // list and not the entries of the menu before it.
        g_MenuEntries.clear();
        Select(name);
        const QRect rect = m_Window->GetView()->visualRect(m_Window->GetView()->currentIndex());
        m_Window->OnContextMenuRequested(rect.center());
        return g_MenuEntries;
    };
    const QStringList function = menuAt(QStringLiteral("leaf"));
    EXPECT_TRUE(function.contains(QStringLiteral("E&xclude from Load && Code Coverage")))
        << function.join('|').toStdString();
    EXPECT_TRUE(function.contains(QStringLiteral("Exclude All Trailing &NOPs")));
    EXPECT_FALSE(function.contains(QStringLiteral("Open F&ile")));
    m_Window->SetUserSetting(QStringLiteral("GroupByFiles"), QStringLiteral("1"));
    // The rebuild puts file rows directly under the root. Without it the lookup of "cpfix_main.c"
    // could not rely on finding them, because it searches the root's children alone.
    Model().Rebuild(true, true);
    const QStringList file = menuAt(QStringLiteral("cpfix_main.c"));
    EXPECT_TRUE(file.contains(QStringLiteral("Open F&ile"))) << file.join('|').toStdString();
    // The hook is global and would go on catching the menus of later tests. The body holds no
    // fatal assertion of its own, so this line is reached even after a failed expectation.
    PopupMenu_SetExecHook(nullptr);
}

// The statistics of the model's code ranges as the probe lays them out: one value per halfword
// slot of each range, ranges one after another, from the execution log's counts.
struct DERIVED_STATS
{
    // Start and end of each range in turn, the end exclusive. This is the same flat layout that
    // the device's Post receives, so the two can be compared directly.
    std::vector<U64> Ranges;
    // Parallel lists with one entry per slot. They carry no addresses: an entry belongs to a slot
    // purely by its position, counted through the ranges in order.
    std::vector<U64> Fetches, NotExec;
    U64 TotalFetches = 0, TotalNotExec = 0;
};

DERIVED_STATS Derive(const QAddrRanges &ranges)
{
    DERIVED_STATS stats;
    for (const CAddrRange &range : ranges) {
        stats.Ranges.push_back(range.start);
        stats.Ranges.push_back(range.End());
        // A slot needs both its bytes inside the range. With 2-byte slots, 0x100 to 0x105 gives
        // the slots 0x100 and 0x102; the single byte at 0x104 gives none.
        for (U64 address = range.start; address + 1 < range.End(); address += CODE_PROFILE_STAT_SLOT_BYTES) {
            const auto pc = Oracle().Pcs.find(address);
            // An address that the log does not hold counts as zero but still takes its place in
            // the list. Leaving it out would shift every later value to the wrong address.
            stats.Fetches.push_back(pc == Oracle().Pcs.end() ? 0 : pc->second.Fetches);
            stats.NotExec.push_back(pc == Oracle().Pcs.end() ? 0 : pc->second.NotExec);
        }
    }
    // The totals run over the whole log, not just over the given ranges, so they can be larger
    // than the sum of the lists.
    for (const auto &[address, pc] : Oracle().Pcs) {
        stats.TotalFetches += pc.Fetches;
        stats.TotalNotExec += pc.NotExec;
    }
    return stats;
}

// The case without fetches has to come first, as 0 >= 0 would otherwise report code that was not
// reached as never executed. With 10 fetches, 10 not executed gives "never", 0 gives "always" and
// 4 gives "partially".
EXEC_STATE OracleState(U64 address)
{
    const auto pc = Oracle().Pcs.find(address);
    if (pc == Oracle().Pcs.end() || pc->second.Fetches == 0)
        return EXEC_STATE_NOT_FETCHED;
    if (pc->second.NotExec >= pc->second.Fetches)
        return EXEC_STATE_NEVER_EXECUTED;
    return pc->second.NotExec == 0 ? EXEC_STATE_ALWAYS_EXECUTED : EXEC_STATE_PARTIALLY_EXECUTED;
}

TEST_F(CodeProfileWindowOnCpfix, LiveStatisticsFromAFakeStreamingDevice)
{
    // Drops the counts that SetUp fed, so that the states checked further down can come only from
    // the results passed in by this test.
    CodeProfile_Reset();
    const QAddrRanges ranges = Model().Tree().InstStatRanges;
    ASSERT_FALSE(ranges.isEmpty());

    // A timer tick posts one read of the merged code ranges.
    m_Window->OnUpdateTimerTimeout();
    ASSERT_EQ(FAKE_LIVE_DEVICE::Posts.size(), 1u);
    DERIVED_STATS stats = Derive(ranges);
    EXPECT_EQ(FAKE_LIVE_DEVICE::Posts[0], stats.Ranges);

    // The first argument counts ranges, while the third counts values, one for each slot of all
    // the ranges together.
    m_Window->OnDeviceReadInstStatsDone(U32(ranges.size()), stats.Ranges.data(), int(stats.Fetches.size()),
                                        stats.TotalFetches, stats.TotalNotExec, stats.Fetches.data(),
                                        stats.NotExec.data());
    // leaf's ITE pair (and every other instruction of leaf) in the states the log gives.
    const ORACLE_FUNC *leaf = Oracle().Func("leaf");
    ASSERT_NE(leaf, nullptr);
    int partly = 0;
    // Walks by halfwords, so it also meets the second half of 4-byte instructions. The log has no
    // entry there, and both sides must then say "not fetched".
    for (U64 address = leaf->Start; address < leaf->Start + leaf->Size; address += 2) {
        EXPECT_EQ(CodeProfile_GetExecState(address), OracleState(address)) << std::hex << address;
        partly += OracleState(address) == EXEC_STATE_PARTIALLY_EXECUTED;
    }
    // Checks the premise: without a partially executed instruction the loop above would never have
    // tested that state.
    EXPECT_GT(partly, 0) << "leaf's conditional pair went one way only in the log";
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), stats.TotalFetches);

    // The same total again changes nothing; the third such result while halted ends the reading.
    std::fill(stats.Fetches.begin(), stats.Fetches.end(), 7);
    // Reading must still be allowed before each repeat and be refused only after the last one. The
    // fake device reports a halted target throughout, as SetUp left it.
    for (int repeat = 1; repeat <= CCodeProfileWindow::UNCHANGED_READS_TO_STOP; ++repeat) {
        EXPECT_TRUE(CCodeProfileWindow::CanReadInstStats());
        m_Window->OnDeviceReadInstStatsDone(U32(ranges.size()), stats.Ranges.data(),
                                            int(stats.Fetches.size()), stats.TotalFetches, stats.TotalNotExec,
                                            stats.Fetches.data(), stats.NotExec.data());
        EXPECT_EQ(CCodeProfileWindow::GetUnchangedReads(), repeat);
    }
    EXPECT_FALSE(CCodeProfileWindow::CanReadInstStats());
    EXPECT_EQ(CodeProfile_GetExecState(leaf->Start), OracleState(leaf->Start));
    m_Window->Update(0, 0); // a new halt reads again
    EXPECT_TRUE(CCodeProfileWindow::CanReadInstStats());

    // A short result stores the ranges that fit and warns once: the code split into two ranges,
    // values for the first and one more.
    CodeProfile_Reset();
    const CAddrRange whole = ranges[0];
    // Rounds the middle down to a whole number of slots, so that the cut does not go through a
    // slot. For a size of 10 and 2-byte slots, 10 / 2 = 5 becomes 4, and the second range starts 4
    // bytes after the first.
    const U64 half =
        whole.start + (whole.size / 2) / CODE_PROFILE_STAT_SLOT_BYTES * CODE_PROFILE_STAT_SLOT_BYTES;
    const QAddrRanges split = {CAddrRange(whole.start, half - whole.start),
                               CAddrRange(half, whole.End() - half)};
    stats = Derive(split);
    const U64 firstSlots = (half - whole.start) / CODE_PROFILE_STAT_SLOT_BYTES;
    g_CapturedLog.clear();
    // Announces two ranges but one value more than the first needs, so the second range is cut
    // short. The total is one higher than in the results before, so this result cannot pass for an
    // unchanged one.
    m_Window->OnDeviceReadInstStatsDone(2, stats.Ranges.data(), int(firstSlots + 1), stats.TotalFetches + 1,
                                        stats.TotalNotExec, stats.Fetches.data(), stats.NotExec.data());
    EXPECT_EQ(CountLines("Array index out of bounds"), 1);
    EXPECT_EQ(
        CodeProfile_GetFetchCount(whole.start, half),
        std::accumulate(stats.Fetches.begin(), stats.Fetches.begin() + std::ptrdiff_t(firstSlots), U64(0)));
    // Guards the equality above, which would also hold if nothing had been stored and the log had
    // no fetches in this half.
    EXPECT_GT(CodeProfile_GetFetchCount(whole.start, half), 0u);
    // One value for the second range did arrive. It must not be stored, since a range is taken as
    // a whole or not at all.
    EXPECT_EQ(CodeProfile_GetFetchCount(half, whole.End()), 0u);
}

// A read whose collection held more than the reads delivered (the store filled up and reading
// stopped, or the probe discarded the oldest): the status says what part of the run the profile
// covers; a reset starts over.
TEST_F(CodeProfileWindowOnCpfix, AProfileOfPartOfTheRunSaysHowMuchItCovers)
{
    CodeProfile_Reset();
    FAKE_LIVE_DEVICE::Streaming = false;
    std::vector<U64> pcs;
    for (const auto &[address, pc] : Oracle().Pcs)
        pcs.push_back(address);
    constexpr U64 NEVER_READ = 1234567;
    // The length of the run is the part delivered plus the part left unread. With 100 addresses in
    // the log it would be 1,234,667.
    const U64 run = pcs.size() + NEVER_READ;
    // Reported before the data it describes. The first value is the same in both reports of this
    // test and marks them as one collection; the second is the number of instructions it held when
    // the read began.
    m_Window->OnDeviceReadInstTraceCoverage({42, run});
    m_Window->OnDeviceReadInstTraceDone(U32(pcs.size()), int(pcs.size()), 0, 1, pcs.data(), nullptr, 0);
    // The status text groups digits in the English way. Using the same locale here keeps the test
    // independent of the machine's settings.
    const QLocale english(QLocale::English);
    const QString cover =
        QStringLiteral(", covers the last %1 of %2 instructions")
            .arg(english.toString(qulonglong(pcs.size())), english.toString(qulonglong(run)));
    EXPECT_TRUE(m_Window->GetStatusText().endsWith(cover)) << m_Window->GetStatusText().toStdString();
    // More of the same collection adds to what is covered, not to the run.
    m_Window->OnDeviceReadInstTraceCoverage({42, NEVER_READ});
    m_Window->OnDeviceReadInstTraceDone(U32(pcs.size()), int(pcs.size()), 0, 0, pcs.data(), nullptr, 0);
    EXPECT_TRUE(m_Window->GetStatusText().endsWith(
        QStringLiteral(", covers the last %1 of %2 instructions")
            .arg(english.toString(qulonglong(2 * pcs.size())), english.toString(qulonglong(run)))))
        << m_Window->GetStatusText().toStdString();
    // Resets the profile directly and not through the window's action, so the window must drop its
    // coverage text without having been the one to ask for the reset.
    CodeProfile_Reset();
    EXPECT_FALSE(m_Window->GetStatusText().contains(QStringLiteral("covers")));
}

TEST_F(CodeProfileWindowOnCpfix, WithoutStreamingTheTracedPcsAreCountedAndRunTimeRunsWhileHidden)
{
    CodeProfile_Reset();
    FAKE_LIVE_DEVICE::Streaming = false;
    m_Window->OnUpdateTimerTimeout();
    EXPECT_TRUE(FAKE_LIVE_DEVICE::Posts.empty());
    std::vector<U64> pcs;
    // Enters each address as often as it was fetched, but at most three times: 1000 fetches give 3
    // entries, none gives no entry. Repeats are still tested while the list stays short.
    for (const auto &[address, pc] : Oracle().Pcs)
        pcs.insert(pcs.end(), size_t(std::min<U64>(pc.Fetches, 3)), address);
    m_Window->OnDeviceReadInstTraceDone(U32(pcs.size()), int(pcs.size()), 0, 1, pcs.data(), nullptr, 0);
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), pcs.size());
    // Compares the beginning alone, because the time and rate that follow the count are not what
    // this step is about.
    EXPECT_TRUE(
        m_Window->GetStatusText().startsWith(QStringLiteral("Code Profile Instruction Count: ") +
                                             QLocale(QLocale::English).toString(qulonglong(pcs.size()))))
        << m_Window->GetStatusText().toStdString();

    // The window is never shown here: the run time still counts while the target runs.
    ASSERT_FALSE(m_Window->isVisible());
    FAKE_LIVE_DEVICE::Halted = false;
    // The tick that sees the target running starts the run time. The test's own timer starts after
    // it, so the window's span includes the 250 ms measured here and the lower bound holds.
    m_Window->OnUpdateTimerTimeout();
    QElapsedTimer ran;
    ran.start();
    while (ran.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    FAKE_LIVE_DEVICE::Halted = true;
    // The first tick after the halt closes the span. Another tick while still halted must leave
    // the sum as it is, which the comparison with the kept value checks.
    m_Window->OnUpdateTimerTimeout();
    EXPECT_GE(CCodeProfileWindow::GetRunTimeMs(), 250u);
    const U64 kept = CCodeProfileWindow::GetRunTimeMs();
    m_Window->OnUpdateTimerTimeout();
    EXPECT_EQ(CCodeProfileWindow::GetRunTimeMs(), kept); // halted: nothing more
}

TEST_F(CodeProfileWindowOnCpfix, UserSettingsCheckTheActions)
{
    EXPECT_TRUE(m_Window->SetUserSetting(QStringLiteral("GroupByFiles"), QStringLiteral("2")));
    EXPECT_TRUE(m_Window->GetAction("actionCPGroupBySrcFile")->isChecked());
    EXPECT_TRUE(Model().Tree().Flags & CP_TREE_GROUP_BY_FILES);
    // The setting was given as "2" but reads back as "1": the window keeps a check mark, not the
    // number it was handed.
    EXPECT_EQ(m_Window->GetUserSettingValueStr(CCodeProfileWindow::SETTING_GROUP_BY_FILES),
              QStringLiteral("1"));
    EXPECT_TRUE(m_Window->SetUserSetting(QStringLiteral("ParentRelativeLoad"), QStringLiteral("0")));
    EXPECT_FALSE(m_Window->GetAction("actionCPParentRelativeLoad")->isChecked());
    EXPECT_EQ(m_Window->GetUserSetting(QStringLiteral("SortRespectsFilters")),
              int(CCodeProfileWindow::SETTING_SORT_RESPECTS_FILTERS));
}

// The export action: Cancel runs nothing; OK runs Export.CodeProfile with the dialog's path, option
// word and checked items. The command is a stand-in that writes through the exporter as the main
// window's handler does, with the window's filters; the CSV is read by Python's csv module
// (strict) and its executed counts come from QEMU's execution log, leaf's excluded from load.
TEST_F(CodeProfileWindowOnCpfix, ExportActionRunsTheCommandWithTheDialogsChoices)
{
    enum : int
    {
        COL_FILE = 0,
        COL_FUNCTION = 2,
        COL_EXECUTED = 8,
    };
    CodeProfileExport_SetFilterSource(CCodeProfileWindow::GetFilters); // as the application does
    ASSERT_EQ(ACTION_ExecFromScript(CP_ACTION_PROFILE_EXCLUDE, QStringLiteral("leaf")), 0);
    // The recorder takes the command's place and notes its arguments, so triggering the action
    // writes no file. The test runs the exporter itself with what was recorded.
    CCommandRecorder command({}, {CP_ACTION_EXPORT_CODE_PROFILE});
    QAction *exportAction = m_Window->GetFormAction(QStringLiteral("actionWinExport"));
    ASSERT_NE(exportAction, nullptr);

    {
        CModalAnswers answers; // rejects the dialog
        exportAction->trigger();
        EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Export Code Profile Data")});
    }
    EXPECT_TRUE(command.Calls.isEmpty());
    // Cancelling is not a failure, so the action must be left without an error text.
    EXPECT_EQ(ACTION_GetError(CP_ACTION_EXPORT_CODE_PROFILE), QString());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The whole application, then the file that holds the template functions checked alone.
    const QString tmplFile = QStringLiteral("cpfix_tmpl.cpp");
    struct CASE
    {
        const char *File;
        bool Selected;
        U32 Options;
    };
    const CASE cases[] = {
        {"whole.csv", false, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS | CP_EXPORT_WHOLE_APP},
        {"selected.csv", true, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS | CP_EXPORT_SELECTED_FUNCS},
    };
    std::vector<CSV_STRICT_TABLE> tables;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.File);
        const QString path = dir.filePath(QLatin1String(c.File));
        CModalAnswers answers;
        // Starts at a value that no rule list can have, so the check fails if the handler did not
        // run.
        int dialogLoadRules = -1;
        answers.OnDialog = [&](QDialog *shown) {
            auto *dialog = qobject_cast<CCodeProfileExportDialog *>(shown);
            ASSERT_NE(dialog, nullptr);
            CCodeProfileExportDataModel *model = dialog->GetModel();
            dialogLoadRules = int(model->Filters().LoadRules.size());
            dialog->findChild<QRadioButton *>(QStringLiteral("radioButtonFormatCSV"))->click();
            if (c.Selected) {
                dialog->findChild<QRadioButton *>(QStringLiteral("radioButtonSelectedFuncs"))->click();
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QModelIndex index = model->index(row, 0);
                    if (index.data().toString() == tmplFile)
                        model->setData(index, Qt::Checked, Qt::CheckStateRole);
                }
                // If the program no longer had this file, nothing would be checked and the export
                // would not test a selection.
                ASSERT_GT(model->GetCheckedCount(), 0);
            }
            dialog->SetFilePathText(path);
            // Validates now, so that the OK button's state fits the path just set. The call goes
            // by the method's name and, within one thread, has finished when it returns.
            QMetaObject::invokeMethod(dialog, "ValidateInput");
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            // Clicking a disabled button does nothing, so a path that was turned down would
            // otherwise show up only as a missing command.
            ASSERT_TRUE(ok->isEnabled());
            ok->click();
        };
        command.Arguments.clear();
        exportAction->trigger();
        EXPECT_EQ(dialogLoadRules, 1); // the dialog's tree is filtered as the window is
        ASSERT_EQ(command.Arguments.size(), 1);
        const QStringList arguments = command.Arguments[0];
        ASSERT_EQ(arguments.size(), 3);
        EXPECT_EQ(arguments[0], path);
        EXPECT_EQ(arguments[1], QString::number(c.Options));
        EXPECT_EQ(arguments[2].isEmpty(), !c.Selected) << arguments[2].toStdString();

        CP_EXPORT_REQUEST request;
        request.Path = arguments[0];
        request.Options = arguments[1].toUInt();
        request.Items = CodeProfileExport_SplitItems(arguments[2]);
        // The filters are not among the command's three arguments. They come from the source set
        // at the start of the test, so an export uses the rules in force when it runs.
        request.Filters = CodeProfileExport_GetCurrentFilters();
        QString written;
        ASSERT_TRUE(CodeProfileExport_Run(request, &written));
        tables.push_back(ReadCsvStrict(path));
        ASSERT_EQ(tables.back().Failure, "");
        ASSERT_GT(tables.back().Rows.size(), 1u);
        EXPECT_EQ(tables.back().Rows[0], CodeProfileExport_GetCsvHeader(c.Options));
        for (const QStringList &row : tables.back().Rows)
            EXPECT_EQ(row.size(), CP_EXPORT_CSV_COLUMNS) << row.join('|').toStdString();
    }

    // Executed instructions per function from the log, for names the program holds once.
    const auto loggedExecuted = [&](const std::string &name, U64 *executed) {
        // The function's name is what links a CSV row to the log. Where several functions share
        // one, such as scale, the row cannot be assigned, and the helper returns false so that the
        // caller skips it.
        const auto named = std::count_if(m_Oracle->Funcs.begin(), m_Oracle->Funcs.end(),
                                         [&name](const ORACLE_FUNC &func) { return func.Name == name; });
        const ORACLE_FUNC *func = m_Oracle->Func(name);
        if (named != 1 || !func)
            return false;
        *executed = 0;
        // Starts at the first logged address in the function and stops before its end. Executed
        // means fetched less not executed: 10 fetches of which 4 were not executed add 6.
        for (auto pc = m_Oracle->Pcs.lower_bound(func->Start);
             pc != m_Oracle->Pcs.end() && pc->first < func->Start + func->Size; ++pc)
            *executed += pc->second.Fetches - pc->second.NotExec;
        return true;
    };
    const std::vector<QStringList> &whole = tables[0].Rows;
    int compared = 0;
    bool sawLeaf = false;
    QMultiMap<QString, QString> tmplRows; // function -> file, of the checked file
    for (size_t i = 1; i < whole.size(); ++i) {
        const QStringList &row = whole[i];
        if (row[COL_FILE] == tmplFile)
            tmplRows.insert(row[COL_FUNCTION], row[COL_FILE]);
        U64 executed = 0;
        if (!loggedExecuted(row[COL_FUNCTION].toStdString(), &executed))
            continue;
        if (row[COL_FUNCTION] == QLatin1String("leaf")) {
            sawLeaf = true;
            // leaf did run according to the log, so the "0" in its row comes from the load filter
            // and not from a function that was never called.
            EXPECT_GT(executed, 0u);
            EXPECT_EQ(row[COL_EXECUTED], QStringLiteral("0"));
            continue;
        }
        EXPECT_EQ(row[COL_EXECUTED].toULongLong(), executed) << row.join('|').toStdString();
        ++compared;
    }
    EXPECT_TRUE(sawLeaf);
    // Rows that cannot be assigned are skipped, so the loop could pass without comparing anything.
    // A minimum number of compared rows rules that out.
    EXPECT_GE(compared, 5);

    QMultiMap<QString, QString> selectedRows;
    for (size_t i = 1; i < tables[1].Rows.size(); ++i)
        selectedRows.insert(tables[1].Rows[i][COL_FUNCTION], tables[1].Rows[i][COL_FILE]);
    EXPECT_FALSE(tmplRows.isEmpty());
    // The selected export must give exactly the rows that the whole export has for this file.
    // Multimaps are used because template instances may share a function name, and a plain map
    // would hide a missing one.
    EXPECT_EQ(selectedRows, tmplRows);
}

// ---- Trailing NOPs of cm3_trace.elf

class CodeProfileTrailingNops : public ::testing::Test
{
protected:
    // Opens no program, unlike the other window fixture: one test needs it opened with a core and
    // the other without, so each opens it in its own way.
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_TRUE(QFile::exists(QString::fromLatin1(kElf))) << "cm3_trace.elf not built";
        ACTION_ResetRegistry();
        g_CapturedLog.clear();
        LOG_SetConsoleSink(CaptureLog);
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        ACTION_ResetRegistry();
    }

    // objdump's NOPs at the end of a function or in front of data inside it.
    static std::set<U64> ObjdumpTrailingNops(const std::string &function)
    {
        const telvo_test::ChildResult run =
            telvo_test::runChild({"arm-none-eabi-objdump", "-d", "--disassemble=" + function, kElf}, 30000);
        // An expectation and not an assertion, because gtest's fatal assertions cannot be used in
        // a function that returns a value.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::set<U64> result;
        // Holds a run of NOPs whose meaning is still open. Data after the run, or the end of the
        // listing, makes them trailing; any other instruction shows they were ordinary code and
        // drops them. So "nop, nop, bx" gives none, while "bx, nop, nop, data" gives two.
        std::vector<U64> pending;
        for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(run.out)) {
            if (line.IsData) {
                result.insert(pending.begin(), pending.end());
                pending.clear();
            } else if (line.Text.trimmed().startsWith(QLatin1String("nop"))) {
                pending.push_back(line.Address);
            } else {
                pending.clear();
            }
        }
        // A run that lasts to the end of the listing has no following line to settle it, so it is
        // taken over here.
        result.insert(pending.begin(), pending.end());
        return result;
    }

    static inline const char *const kElf = TELVO_TARGETS_DIR "/cm3_trace.elf";
};

TEST_F(CodeProfileTrailingNops, PaddedAndPooledAsObjdumpSaysAndTwoInitsKeepOneRuleEach)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QString::fromLatin1(kElf), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CodeProfile_Init(nullptr);
    const std::set<U64> padded = ObjdumpTrailingNops("padded");
    const std::set<U64> pooled = ObjdumpTrailingNops("pooled");
    // Fixes the premise before the window code is asked. If the program were built differently,
    // the test stops here and does not compare two empty sets.
    ASSERT_EQ(padded.size(), 3u);
    ASSERT_EQ(pooled.size(), 2u);

    const QList<U64> found = CCodeProfileWindow::FindTrailingNOPs();
    const std::set<U64> foundSet(found.begin(), found.end());
    // Checks that the expected addresses are contained, not that the sets are equal, because other
    // functions of the program may have trailing NOPs too.
    for (const std::set<U64> *expected : {&padded, &pooled}) {
        for (U64 address : *expected)
            EXPECT_TRUE(foundSet.count(address)) << std::hex << address;
    }
    // Nothing else inside the two functions.
    for (U64 address : found) {
        // Limits the reverse check to the surroundings of the expected NOPs, from 4 bytes before
        // the first to 2 after the last. For NOPs from 0x100 to 0x104 that is 0xFC to 0x106.
        const bool near = (address >= *padded.begin() - 4 && address <= *padded.rbegin() + 2) ||
                          (address >= *pooled.begin() - 4 && address <= *pooled.rbegin() + 2);
        if (near)
            EXPECT_TRUE(padded.count(address) || pooled.count(address)) << std::hex << address;
    }

    {
        CCodeProfileWindow window;
        window.Init();
        // The second Init finds the rules of the first already in place. It must not add them
        // again or log them again, which the counts below check.
        window.Init();
        const QList<CP_FILTER_RULE> rules = CCodeProfileWindow::GetFilters().CoverageRules;
        for (U64 address : found) {
            // Only the digits are put in upper case, so the pattern reads like 0x1A4. The rules
            // are compared as text, and a different spelling of the same address would not match.
            const QString pattern = QStringLiteral("0x") + QString::number(address, 16).toUpper();
            int count = 0;
            for (const CP_FILTER_RULE &rule : rules)
                count += rule.Pattern == pattern && !rule.Include;
            EXPECT_EQ(count, 1) << pattern.toStdString();
        }
        // One log line per NOP after two calls of Init, while the summary message checked next
        // appears once for all of them together.
        EXPECT_EQ(CCodeProfileWindow::GetFilterLog().size(), found.size());
        EXPECT_EQ(
            CountLines(QStringLiteral("Coverage.ExcludeNOPs(): filtered %1 NOP instructions from the code "
                                      "coverage statistic")
                           .arg(found.size())
                           .toStdString()),
            1);
        // The NOPs are out of coverage: the padded row counts two instructions.
        const auto model = CCodeProfileWindow::GetDataModel();
        for (const auto &child : model->Tree().Root.Children) {
            if (child->GetDisplayName() == QStringLiteral("padded"))
                EXPECT_EQ(child->FilteredStats().NumInsts, 2u);
        }
    }
    CodeProfile_Exit();
}

TEST_F(CodeProfileTrailingNops, WithoutACorePluginNothingQualifies)
{
    // Opens the ELF file alone, without the program object that chooses a core. The search for
    // NOPs then has nothing to decode instructions with and must return an empty list.
    ASSERT_EQ(ELF_Open(QString::fromLatin1(kElf)), 0);
    EXPECT_TRUE(CCodeProfileWindow::FindTrailingNOPs().isEmpty());
    ELF_Close();
}

} // namespace
