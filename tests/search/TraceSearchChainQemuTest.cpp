// Find in trace through the whole chain of the main window on QEMU mps2-an385: a trusted project
// selects the trace buffer as trace source, the probe opts into its execution-log trace before it
// connects, Start runs cm3_trace.elf, the Instruction Trace window is shown and a breakpoint at
// `padded` stops the run. Find.TextInTrace typed into the console opens the dialog with the address
// of leaf's `lslgt`; with only Address looked in, Find All lists every run of that instruction in a
// trace tab of the Find Results window, oldest first. Oracles: objdump for the instruction's
// address, nm for `padded`, and the execution log of a second QEMU running the same program from
// reset (one instruction per translation block, -icount shift=0), cut where `padded` first runs.
// Fails when QEMU, the toolchain or the programs are missing.

#include "SearchTestSupport.h"

#include "mainwindow/ConsoleTyping.h"
#include "mainwindow/SessionRoadFixture.h"

#include "common/DebugWindowKindScope.h"
#include "common/ObjdumpListing.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"
#include "common/TempSettings.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "gui/FindInTraceDialog.h"
#include "search/files/FindResultsWindow.h"
#include "search/files/TraceResultsTabs.h"
#include "search/intrace/TraceFindDialog.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace trace_search_chain_qemu_test {

namespace {

// Instructions the second QEMU runs from reset; `padded` first runs long before.
constexpr int kOracleInsts = 20000;
constexpr int kWaitMs = 60000;

const SESSION_BOARD kTraceBoard{"mps2-an385",      "MPS2-AN385",     "SWD", "cm3_trace.elf",
                                "qemu-system-arm", "arm-none-eabi-", 4};

class TraceSearchChainQemu : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        // The trace store as start-up makes it.
        InstTrace_Init(SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_MAX_INST_CNT)),
                       SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_CORE_CLOCK)));
        CInstTraceWindow::ConnectStore();
        CTraceFindResults::SetInstance(&m_TraceTabs);
        SessionRoadFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_TraceDialog = new CTraceFindDialog(m_Window.get());
        CFindInTraceDialog::SetInstance(m_TraceDialog);
        ASSERT_TRUE(m_Settings.IsReady());
        CheckTools(kTraceBoard);
        ASSERT_RECORDED_TRACE_TOOLS();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    }
    void TearDown() override
    {
        CFindInTraceDialog::SetInstance(nullptr);
        delete m_TraceDialog;
        SessionRoadFixture::TearDown();
        CTraceFindResults::SetInstance(nullptr);
        CInstTraceWindow::GetLayout().ClearLayout();
    }

    // Built before the fixture makes the main window; a fresh settings store, as on a first run.
    CTempSettings m_Settings;
    CDebugWindowKindScope m_TraceWindow{DEBUG_WINDOW_INST_TRACE, CreateProcessWideWindow<CInstTraceWindow>};
    CDebugWindowKindScope m_ResultsWindow{DEBUG_WINDOW_FIND_RESULTS,
                                          CreateProcessWideWindow<CFindResultsWindow>};
    CTraceResultsTabs m_TraceTabs;
    CTraceFindDialog *m_TraceDialog = nullptr; // a child of the main window, deleted before it
};

TEST_F(TraceSearchChainQemu, FindAllListsEveryRunOfAnAddressOfTheLiveTrace)
{
    const QString elf = ProgramPath(kTraceBoard);
    const U64 padded = NmAddress(kTraceBoard, "padded") & ~U64(1);
    ASSERT_NE(padded, ~U64(0) & ~U64(1));
    // objdump: the address of leaf's conditional shift.
    const U64 lslgt = ObjdumpFirstAddressOf(elf, QStringLiteral("lslgt"));
    ASSERT_NE(lslgt, 0u) << "objdump lists no lslgt";

    // The second QEMU's log from reset up to the first run of `padded`: how often lslgt ran.
    const RECORDED_TRACE &recorded = RecordedTrace(kOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    const auto firstPadded = std::find(recorded.Pcs.begin(), recorded.Pcs.end(), padded);
    ASSERT_NE(firstPadded, recorded.Pcs.end());
    const int runs = int(std::count(recorded.Pcs.begin(), firstPadded, lslgt));
    ASSERT_GT(runs, 1);

    ASSERT_NO_FATAL_FAILURE(RunTracedTo(kTraceBoard, padded, kWaitMs));
    CInstTraceWindow *traceWindow = CInstTraceWindow::FindInstance();
    ASSERT_NE(traceWindow, nullptr);
    // The window reads the trace after the halt until it holds the run from reset: a read that
    // stores more afterwards would drop the results' trace tabs, whose rows count from the newest.
    const CInstTraceLayout &layout = CInstTraceWindow::GetLayout();
    const I64 fromReset = I64(firstPadded - recorded.Pcs.begin());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !traceWindow->IsUpdating() && layout.GetNumInsts() >= fromReset &&
                   layout.GetInstAddr(TRACE_POS_PC) == padded;
        },
        telvo_test::ScaledMs(kWaitMs)))
        << layout.GetNumInsts() << " instructions of " << fromReset;
    const QString address = QStringLiteral("%1").arg(lslgt, 8, 16, QLatin1Char('0')).toUpper();
    TypeIntoConsole(QStringLiteral("Find.TextInTrace \"%1\"").arg(address));
    QDialog *dialog = m_TraceDialog;
    ASSERT_TRUE(WaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->findChild<QComboBox *>(QStringLiteral("comboBoxFindWhat"))->currentText(), address);
    // A first run looks in every field; the test keeps only the address column: the same digits may
    // stand in a branch's operand or an annotation.
    const QList<QCheckBox *> lookIn =
        dialog->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^checkBoxLookIn")));
    ASSERT_EQ(lookIn.size(), 5);
    for (QCheckBox *box : lookIn) {
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
        const bool wanted = box->objectName() == QLatin1String("checkBoxLookInAddr");
        if (box->isChecked() != wanted)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        EXPECT_EQ(box->isChecked(), wanted) << box->objectName().toStdString();
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("buttonFindAll")), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    ASSERT_GE(results->GetTabWidget()->count(), 1);
    EXPECT_EQ(results->GetTabWidget()->tabText(0), address);
    const FIND_TAB &tab = results->GetCurrentTab();
    EXPECT_EQ(tab.Kind, int(FIND_TAB_TRACE));
    EXPECT_EQ(tab.Header, QStringLiteral("Find all '%1', Look in: Address").arg(address));
    ASSERT_EQ(tab.Matches.size(), runs);
    // Every match is a row of that address, found at its start, the oldest first.
    TRACE_POS previous{layout.GetNumInsts()};
    for (const FIND_MATCH &match : tab.Matches) {
        const TRACE_POS position = layout.GetItemInstIndex(TRIPLE{match.A, match.B, match.C});
        EXPECT_EQ(layout.GetInstAddr(position), lslgt);
        EXPECT_EQ(match.C, 0);
        EXPECT_EQ(match.MatchLen, 8);
        EXPECT_LT(position, previous);
        previous = position;
    }
    // Each match line shows the row's search text, the match highlighted on the address.
    for (int line = 1; line <= tab.Matches.size(); ++line) {
        const QString text = results->GetLineText(line);
        QList<int> starts, lengths;
        QList<QColor> colors;
        results->GetLineFormat(line, text, starts, lengths, colors);
        ASSERT_FALSE(starts.isEmpty()) << text.toStdString();
        EXPECT_EQ(text.mid(starts.last(), lengths.last()), address) << text.toStdString();
    }
}

} // namespace

} // namespace trace_search_chain_qemu_test
