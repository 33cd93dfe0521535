// The timeline's Code pane through the whole chain of the real telvo: a trusted project traces
// cm3_trace.elf on QEMU, shows the Timeline and the Instruction Trace from the stop at main and
// runs to a breakpoint at `padded`; after the halt the trace is read and the timeline's periodic
// update feeds the call levels the Code pane draws. At quit the layout report lists the innermost
// call at every analysed position. Oracle: call_nesting_oracle.py, the call nesting rebuilt from
// the execution log of a second QEMU running the same program, cut where `padded` first runs; nm
// for the address of `padded`. Fails when QEMU, nm, objdump or the programs are missing.

#include "CallNestingSupport.h"
#include "ProjectSessionSupport.h"

#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Instructions the second QEMU runs from reset; `padded` first runs long before.
constexpr int kOracleInsts = 20000;

QByteArray ProjectText(uint64_t breakAt)
{
    return (QemuTraceProjectPrologue(QStringLiteral("cm3_trace.elf")) +
            HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                               "    Window.Show (\"Instruction Trace\");\n"
                                               "    Window.Show (\"Timeline\");\n"
                                               "    Break.Set (0x%1);\n"
                                               "    Debug.Continue ();\n"
                                               "  }\n"
                                               "  if (g_halts == 2) {\n"
                                               "    Util.Sleep (3000);\n"
                                               "    File.Exit ();\n"
                                               "  }\n")
                                    .arg(qulonglong(breakAt), 0, 16)))
        .toUtf8();
}

} // namespace

TEST(TimelineCodePaneQemu, CodePaneCallsAfterTheHaltMatchTheSecondQemusNesting)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const QString elf = QString::fromLatin1(TRACE_ELF);
    CProjectSession session;
    uint64_t padded = 0;
    ASSERT_EQ(session.AddTraceProgram(&padded), "");

    // The oracle, oldest first, cut before the first run of `padded`.
    std::string oracleError;
    std::vector<ORACLE_STEP> oracle = CallNestingOracle(elf, kOracleInsts, 0, &oracleError);
    ASSERT_EQ(oracleError, "");
    const auto firstPadded =
        std::find_if(oracle.begin(), oracle.end(), [padded](const ORACLE_STEP &s) { return s.Pc == padded; });
    ASSERT_NE(firstPadded, oracle.end())
        << "padded did not run in the first " << kOracleInsts << " instructions";
    oracle.erase(firstPadded, oracle.end());

    const QString report = session.FolderPath(QStringLiteral("layout.txt"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("timeline.vorproj"), ProjectText(padded)));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("timeline.vorproj"), std::chrono::seconds(180),
                    {{QStringLiteral("TELVO_TEST_LAYOUT_REPORT"), report}});
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    // The Code pane's calls by position (0 the PC at `padded`, n the n-th newest traced one).
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logText;
    const CCodePane pane(QString::fromUtf8(file.readAll()));
    ASSERT_GT(pane.PositionCount(), 100) << "the Code pane shows no calls after the halt\n" << logText;
    ASSERT_TRUE(pane.At(0));
    EXPECT_EQ(pane.At(0)->Function, "padded");
    ExpectCodePaneMatchesOracle(pane, oracle);
}
