// The timeline's Code pane through the whole chain of the real telvo: a trusted project traces
// cm3_trace.elf on QEMU, shows the Timeline and the Instruction Trace from the stop at main and
// runs to a breakpoint at `padded`; after the halt the trace is read and the timeline's periodic
// update feeds the call levels the Code pane draws. At quit the layout report lists the innermost
// call at every analysed position. Oracle: call_nesting_oracle.py, the call nesting rebuilt from
// the execution log of a second QEMU running the same program, cut where `padded` first runs; nm
// for the address of `padded`. Fails when QEMU, nm, objdump or the programs are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const NESTING_SCRIPT = TELVO_SOURCE_DIR "/tests/trace/call_nesting_oracle.py";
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

// One executed instruction as the oracle sees it: its function's name ("" outside every
// function) and its call level.
struct ORACLE_STEP
{
    uint64_t Pc;
    std::string Function;
    int64_t Level;
};

struct CODE_PANE_ROW
{
    int64_t Level;
    std::string Function;
};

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
    const telvo_test::ChildResult nesting = telvo_test::runChild(
        {"python3", NESTING_SCRIPT, elf.toStdString(), std::to_string(kOracleInsts)}, 300000);
    ASSERT_EQ(nesting.exitCode, 0) << nesting.err;
    std::map<uint64_t, std::string> functionNames;
    std::vector<ORACLE_STEP> oracle;
    std::istringstream lines(nesting.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "FUNC") {
            uint64_t start = 0, end = 0;
            std::string name;
            fields >> std::hex >> start >> end >> name;
            functionNames[start] = name;
        } else if (kind == "P") {
            uint64_t pc = 0;
            std::string function;
            int64_t level = 0;
            fields >> std::hex >> pc >> function >> std::dec >> level;
            const std::string name =
                function == "-1" ? std::string() : functionNames[std::stoull(function, nullptr, 16)];
            oracle.push_back({pc, name, level});
        }
    }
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
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within 180 s\n" << logText;

    // The Code pane's calls by position (0 the PC at `padded`, n the n-th newest traced one).
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logText;
    std::map<int64_t, CODE_PANE_ROW> pane;
    const QRegularExpression row(QStringLiteral("^codepane (\\d+) level=(\\d+) function=(.+)$"));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        // The pane names functions as the debug information does ("rec(int)"), readelf by symbol.
        if (match.hasMatch())
            pane[match.captured(1).toLongLong()] = {
                match.captured(2).toLongLong(),
                match.captured(3).section(QLatin1Char('('), 0, 0).toStdString()};
    }
    ASSERT_GT(pane.size(), 100u) << "the Code pane shows no calls after the halt\n" << logText;
    ASSERT_TRUE(pane.count(0));
    EXPECT_EQ(pane[0].Function, "padded");

    // Position p is the p-th newest instruction before the halt: the oracle's entry p from its end.
    const int64_t compared = std::min<int64_t>(int64_t(pane.size()) - 1, int64_t(oracle.size()));
    int64_t lowestPane = INT64_MAX, lowestOracle = INT64_MAX;
    for (int64_t p = 1; p <= compared; ++p) {
        ASSERT_TRUE(pane.count(p)) << "no call at position " << p;
        lowestPane = std::min(lowestPane, pane[p].Level);
        lowestOracle = std::min(lowestOracle, oracle[size_t(int64_t(oracle.size()) - p)].Level);
    }
    int mismatches = 0;
    for (int64_t p = 1; p <= compared && mismatches < 10; ++p) {
        const ORACLE_STEP &expected = oracle[size_t(int64_t(oracle.size()) - p)];
        if (expected.Function.empty())
            continue; // code outside every function: the analysis keeps the caller's call
        const CODE_PANE_ROW &shown = pane[p];
        if (shown.Function != expected.Function ||
            shown.Level - lowestPane != expected.Level - lowestOracle) {
            ++mismatches;
            ADD_FAILURE() << "position " << p << " (pc " << std::hex << expected.Pc << std::dec << "): pane "
                          << shown.Function << " level " << shown.Level - lowestPane << ", oracle "
                          << expected.Function << " level " << expected.Level - lowestOracle;
        }
    }
}
