// A run longer than the trace maximum, through the whole chain on QEMU mps2-an385: the probe's
// execution-log trace on, the trace store limited to a few thousand instructions, cm3_trace.elf
// started and run to `padded`. The store keeps the newest instructions of the run, and the trace
// window and the Timeline's Code pane say that they cover only the last part of it and of how many
// instructions; the Code Profile, which counted every read, covers the whole run and says so. Oracles: nm for
// `padded`, and the execution log of a second QEMU running the same program from reset
// (targets/trace/exec_log_pcs.py), cut where `padded` first runs. Fails when QEMU, the toolchain or the
// programs are missing.

#include "ConsoleTyping.h"
#include "SessionRoadFixture.h"

#include "common/DebugWindowKindScope.h"
#include "common/RecordedTrace.h"
#include "common/SysVarOverride.h"
#include "common/TestTimeScale.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/window/CodeProfileWindow.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

#include <QLocale>

#include <algorithm>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace trace_partial_run_qemu_test {

namespace {

// Instructions the second QEMU runs from reset; `padded` first runs long before.
constexpr int kOracleInsts = 20000;
// Far below the run to `padded`, and not a multiple of a read's 200,000.
constexpr U64 kTraceMaximum = 1500;
constexpr int kWaitMs = 60000;

const SESSION_BOARD kTraceBoard{"mps2-an385",      "MPS2-AN385",     "SWD", "cm3_trace.elf",
                                "qemu-system-arm", "arm-none-eabi-", 4};

QString CoverText(U64 covered, U64 run)
{
    const QLocale english(QLocale::English);
    return QStringLiteral(", covers the last %1 of %2 instructions")
        .arg(english.toString(qulonglong(covered)), english.toString(qulonglong(run)));
}

class TracePartialRunQemu : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        // The trace store as start-up makes it, with the small maximum.
        InstTrace_Init(kTraceMaximum, SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_CORE_CLOCK)));
        CInstTraceWindow::ConnectStore();
        SessionRoadFixture::SetUp();
        if (HasFatalFailure())
            return;
        CheckTools(kTraceBoard);
        ASSERT_RECORDED_TRACE_TOOLS();
    }
    void TearDown() override
    {
        SessionRoadFixture::TearDown();
        CInstTraceWindow::GetLayout().ClearLayout();
        InstTrace_Init(SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_MAX_INST_CNT)),
                       SysVar_GetValueOrDefault(SysVar_GetRow(VAR_TRACE_CORE_CLOCK)));
    }

    CSysVarOverride m_Maximum{VAR_TRACE_MAX_INST_CNT, kTraceMaximum};
    CDebugWindowKindScope m_TraceWindow{DEBUG_WINDOW_INST_TRACE, CreateProcessWideWindow<CInstTraceWindow>};
    CDebugWindowKindScope m_Profile{DEBUG_WINDOW_CODE_PROFILE, CreateProcessWideWindow<CCodeProfileWindow>};
};

TEST_F(TracePartialRunQemu, StoreKeepsTheNewestAndEveryViewSaysHowMuchOfTheRunItCovers)
{
    const U64 padded = NmAddress(kTraceBoard, "padded") & ~U64(1);
    ASSERT_NE(padded, ~U64(0) & ~U64(1));
    const RECORDED_TRACE &recorded = RecordedTrace(kOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    const auto firstPadded = std::find(recorded.Pcs.begin(), recorded.Pcs.end(), padded);
    ASSERT_NE(firstPadded, recorded.Pcs.end());
    const U64 fromReset = U64(firstPadded - recorded.Pcs.begin());
    ASSERT_GT(fromReset, kTraceMaximum);

    ASSERT_NO_FATAL_FAILURE(RunTracedTo(kTraceBoard, padded, kWaitMs));
    CInstTraceWindow *traceWindow = CInstTraceWindow::FindInstance();
    ASSERT_NE(traceWindow, nullptr);
    // Reading after the halt ends once the store is full.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !traceWindow->IsUpdating() && InstTrace_GetNumInsts() == kTraceMaximum &&
                   InstTrace_GetRunInsts() >= fromReset;
        },
        telvo_test::ScaledMs(kWaitMs)))
        << InstTrace_GetNumInsts() << " stored, a run of " << InstTrace_GetRunInsts() << " of " << fromReset;

    // The run the store's content comes from is QEMU's own count from reset to `padded`, and what
    // it holds is that run's newest part.
    EXPECT_EQ(InstTrace_GetRunInsts(), fromReset);
    std::vector<U64> newest;
    for (U64 i = 0; i < kTraceMaximum; i++)
        newest.push_back(InstTrace_GetInstAddr(TRACE_INDEX(I64(i))));
    const std::vector<U64> expected(std::make_reverse_iterator(firstPadded),
                                    std::make_reverse_iterator(firstPadded) + I64(kTraceMaximum));
    EXPECT_EQ(newest, expected);

    const QString cover = CoverText(kTraceMaximum, fromReset);
    EXPECT_TRUE(traceWindow->GetStatusText().endsWith(cover)) << traceWindow->GetStatusText().toStdString();
    EXPECT_TRUE(TimelineUpdate_GetCodeStatusText().endsWith(cover))
        << TimelineUpdate_GetCodeStatusText().toStdString();

    // The profile counts every read's instructions, also those the full store refused: each
    // collection came in one read here, so it holds the whole run and claims no less.
    CCodeProfileWindow *profile = CCodeProfileWindow::FindInstance();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), fromReset);
    EXPECT_FALSE(profile->GetStatusText().contains(QStringLiteral("covers")))
        << profile->GetStatusText().toStdString();
}

} // namespace

} // namespace trace_partial_run_qemu_test
