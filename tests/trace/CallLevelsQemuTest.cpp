// The call-level analysis on real traces: cm3_trace.elf and its -O2 build run on QEMU, and the
// call nesting rebuilt from QEMU's execution log by call_nesting_oracle.py (calls, returns and
// exception entries seen in the log's instructions and link register) is compared position by
// position, in batches of 200,000 and of 7. Handler entries, task-switch groups and a trace that
// starts 150 frames deep are checked against the same log, and the first instructions against
// gdb-multiarch's backtraces.

#include "CallLevelsSupport.h"

#include "common/ChildProcess.h"
#include "common/GdbOracle.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

using namespace call_test;

const char *const NESTING_SCRIPT = TELVO_SOURCE_DIR "/tests/trace/call_nesting_oracle.py";
// Two SysTick periods and more (one every ~100,000 instructions), several rec(200).
constexpr U64 TRACE_LENGTH = 250000;
constexpr size_t LARGE_BATCH = 200000;
constexpr size_t SMALL_BATCH = 7;

struct ORACLE_FUNCTION
{
    U64 Start;
    U64 End;
    std::string Name;
};

struct NESTING_ORACLE
{
    std::vector<ORACLE_FUNCTION> Functions;
    std::set<U64> Handlers;
    std::vector<U64> Pcs;               // oldest first
    std::vector<I64> PositionFunctions; // function start per position, -1 outside
    std::vector<I64> Levels;            // relative to the run's outermost level
    std::string Failure;

    U64 StartOf(const std::string &name) const
    {
        for (const ORACLE_FUNCTION &function : Functions) {
            if (function.Name == name)
                return function.Start;
        }
        return ~U64(0);
    }
};

const NESTING_ORACLE &NestingOracle(const std::string &elf)
{
    static std::map<std::string, NESTING_ORACLE> oracles;
    if (auto it = oracles.find(elf); it != oracles.end())
        return it->second;
    NESTING_ORACLE oracle;
    const telvo_test::ChildResult run =
        telvo_test::runChild({"python3", NESTING_SCRIPT, elf, std::to_string(TRACE_LENGTH)}, 300000);
    if (!run.started || run.exitCode != 0) {
        oracle.Failure = "call_nesting_oracle.py failed: " + run.err;
    } else {
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            if (kind == "P") {
                U64 pc = 0;
                std::string function;
                I64 level = 0;
                fields >> std::hex >> pc >> function >> std::dec >> level;
                oracle.Pcs.push_back(pc);
                oracle.PositionFunctions.push_back(
                    function == "-1" ? -1 : I64(std::stoull(function, nullptr, 16)));
                oracle.Levels.push_back(level);
            } else if (kind == "FUNC") {
                ORACLE_FUNCTION function;
                fields >> std::hex >> function.Start >> function.End >> function.Name;
                oracle.Functions.push_back(function);
            } else if (kind == "HANDLER") {
                U64 address = 0;
                fields >> std::hex >> address;
                oracle.Handlers.insert(address);
            }
        }
        if (oracle.Pcs.size() != TRACE_LENGTH)
            oracle.Failure = "the oracle gave " + std::to_string(oracle.Pcs.size()) + " positions";
    }
    return oracles.emplace(elf, std::move(oracle)).first->second;
}

std::vector<EXPECTED_STEP> OracleSteps(const NESTING_ORACLE &oracle, size_t from = 0)
{
    std::vector<EXPECTED_STEP> steps;
    for (size_t i = from; i < oracle.Pcs.size(); i++)
        steps.push_back({oracle.Pcs[i], oracle.PositionFunctions[i], oracle.Levels[i]});
    return steps;
}

struct TRACE_ELF_CASE
{
    const char *Name;
    const char *File;
};

const TRACE_ELF_CASE TRACE_ELVES[] = {
    {"O0", TELVO_TARGETS_DIR "/cm3_trace.elf"},
    {"O2", TELVO_TARGETS_DIR "/cm3_trace-O2.elf"},
};

U64 g_SwitchAddress = 0;

void SwitchAtSwitchTo(CONTEXT_SWITCH_ADDRS *table)
{
    table->NumFuncAddrs = 1;
    table->aFuncAddr[0] = g_SwitchAddress;
}

class CallLevelsOnQemu : public ::testing::TestWithParam<TRACE_ELF_CASE>
{
protected:
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_TOOL_INSTALLED("python3");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
        m_Oracle = &NestingOracle(GetParam().File);
        ASSERT_EQ(m_Oracle->Failure, "");
        ASSERT_EQ(m_Program.Open(GetParam().File, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    }
    void TearDown() override { CallLevels_Reset(); }

    void Analyse(size_t batch, CALL_LEVELS_SWITCH_FN switches = nullptr, size_t from = 0)
    {
        ASSERT_EQ(CallLevels_InitFromProgram(switches), CALL_LEVELS_OK);
        const std::vector<U64> pcs(m_Oracle->Pcs.begin() + I64(from), m_Oracle->Pcs.end());
        FeedNewestFirst(pcs, batch, true);
        ASSERT_EQ(CallLevels_GetPositionCount(), I64(pcs.size()));
    }

    const NESTING_ORACLE *m_Oracle = nullptr;
    CProgramWithCore m_Program;
};

TEST_P(CallLevelsOnQemu, FunctionsAndHandlersMatchTheSymbolTableAndVectorTable)
{
    ASSERT_EQ(CallLevels_InitFromProgram(nullptr), CALL_LEVELS_OK);
    std::set<U64> handlers;
    for (I32 i = 0; i < I32(CallLevels_GetFunctionCount()); i++) {
        if (CallLevels_GetFunction(i)->Handler)
            handlers.insert(CallLevels_GetFunction(i)->Start);
    }
    EXPECT_EQ(handlers, m_Oracle->Handlers);
    for (const ORACLE_FUNCTION &function : m_Oracle->Functions) {
        const CALL_FUNCTION *found = CallLevels_GetFunction(CallLevels_FindFunction(function.Start));
        ASSERT_NE(found, nullptr) << function.Name;
        EXPECT_EQ(found->Start, function.Start) << function.Name;
        EXPECT_EQ(found->End, function.End) << function.Name;
    }
}

TEST_P(CallLevelsOnQemu, EveryPositionMatchesTheLogInLargeAndSmallBatches)
{
    Analyse(LARGE_BATCH);
    std::string differences;
    EXPECT_EQ(CountStepDifferences(OracleSteps(*m_Oracle), &differences), 0u) << differences;
    const std::vector<CALL_INTERVAL> large = AllIntervals();
    Analyse(SMALL_BATCH);
    const std::vector<CALL_INTERVAL> small = AllIntervals();
    ASSERT_EQ(large.size(), small.size());
    EXPECT_TRUE(large == small);
}

TEST_P(CallLevelsOnQemu, SysTickEntriesAreHandlerIntervalsOneLevelDeeper)
{
    Analyse(LARGE_BATCH);
    const U64 sysTick = m_Oracle->StartOf("SysTick_Handler");
    ASSERT_NE(sysTick, ~U64(0));
    const size_t count = m_Oracle->Pcs.size();
    int entries = 0;
    for (size_t i = 1; i < count; i++) {
        if (m_Oracle->Pcs[i] != sysTick)
            continue;
        entries++;
        const TRACE_POS entry(I64(count - 1 - i)), before(I64(count - i));
        CALL_INTERVAL handler, interrupted;
        ASSERT_TRUE(CallLevels_FindInnermost(entry, &handler));
        ASSERT_TRUE(CallLevels_FindInnermost(before, &interrupted));
        EXPECT_TRUE(handler.Handler);
        EXPECT_EQ(IntervalFunctionStart(handler), I64(sysTick));
        EXPECT_EQ(handler.Oldest, entry);
        // One level deeper than the interrupted code, or than the function just called when the
        // interrupt came right after a call.
        const bool afterCall = m_Oracle->Levels[i] == m_Oracle->Levels[i - 1] + 2;
        EXPECT_EQ(handler.Level, interrupted.Level + (afterCall ? 2 : 1)) << "entry at step " << i;
    }
    EXPECT_GE(entries, 2);
}

TEST_P(CallLevelsOnQemu, EverySwitchEndsOneGroupAtTheLogsPosition)
{
    g_SwitchAddress = m_Oracle->StartOf("switch_to");
    ASSERT_NE(g_SwitchAddress, ~U64(0));
    Analyse(SMALL_BATCH, SwitchAtSwitchTo);
    const size_t count = m_Oracle->Pcs.size();
    std::vector<I64> borders; // newest first
    for (size_t i = count; i-- > 0;) {
        if (m_Oracle->Pcs[i] == g_SwitchAddress)
            borders.push_back(I64(count - 1 - i));
    }
    ASSERT_GT(borders.size(), 10u);
    ASSERT_EQ(CallLevels_GetGroupCount(), I64(borders.size()));
    for (size_t k = 0; k < borders.size(); k++) {
        EXPECT_EQ(CallLevels_GetGroupOldest(I64(k)), TRACE_POS(borders[k]));
        EXPECT_EQ(CallLevels_FindGroup(TRACE_POS(borders[k])), I64(k));
    }
    for (const CALL_INTERVAL &interval : AllIntervals())
        EXPECT_EQ(CallLevels_FindGroup(interval.Newest), CallLevels_FindGroup(interval.Oldest));
    // The levels inside the groups still follow the log.
    std::string differences;
    EXPECT_EQ(CountStepDifferences(OracleSteps(*m_Oracle), &differences), 0u) << differences;
}

// Only the -O0 build recurses: at -O2 rec() needs no calls.
class CallLevelsRecursionOnQemu : public CallLevelsOnQemu
{
};

TEST_P(CallLevelsRecursionOnQemu, RecursionTracesIncludingOneStarting150FramesDeep)
{
    const U64 rec = m_Oracle->StartOf("rec");
    ASSERT_NE(rec, ~U64(0));
    // The first step where rec is 150 frames deeper than its first frame.
    size_t start = 0;
    I64 recBase = -1;
    for (size_t i = 0; i < m_Oracle->Pcs.size() && start == 0; i++) {
        if (m_Oracle->PositionFunctions[i] != I64(rec)) {
            recBase = -1;
            continue;
        }
        if (recBase < 0)
            recBase = m_Oracle->Levels[i];
        if (m_Oracle->Levels[i] - recBase == 150)
            start = i;
    }
    ASSERT_GT(start, 0u) << "no rec(200) in the trace";
    for (size_t batch : {LARGE_BATCH, SMALL_BATCH}) {
        Analyse(batch, nullptr, start);
        std::string differences;
        EXPECT_EQ(CountStepDifferences(OracleSteps(*m_Oracle, start), &differences), 0u) << differences;
        EXPECT_GE(CallLevels_GetLevelCount(), 151u);
    }
}

// gdb-multiarch steps the first instructions of main on its own QEMU (no interrupt comes that
// early) and counts the frames of `bt` at each; within the C functions called from main the
// analysis's level and gdb's frame count differ by one constant.
TEST_P(CallLevelsOnQemu, LevelsFollowGdbsFrameCountOverTheFirstThousandsOfInstructions)
{
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    constexpr int STEPS = 3000;
    QTemporaryDir folder;
    const QString script = folder.filePath("steps.gdb");
    {
        std::ofstream out(script.toStdString());
        out << "set $i = 0\nwhile $i < " << STEPS << "\n  printf \"STEP %x\\n\", $pc\n  bt\n  stepi\n"
            << "  set $i = $i + 1\nend\n";
    }
    GDB_VIEW view;
    // -icount as in the log: the virtual clock, and with it SysTick, follows the instructions.
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385"}, GetParam().File,
                     {"-icount", "shift=0"});
    ASSERT_TRUE(qemu.WaitListening());
    ASSERT_TRUE(RunGdb(GetParam().File, qemu.Port(), QStringLiteral("*main"),
                       {QStringLiteral("source %1").arg(script)}, &view))
        << view.Text.toStdString();
    std::vector<std::pair<U64, int>> stops; // pc, frames
    for (const QString &line : view.Text.split('\n')) {
        if (line.startsWith("STEP "))
            stops.push_back({line.mid(5).trimmed().toULongLong(nullptr, 16), 0});
        else if (line.startsWith('#') && !stops.empty())
            stops.back().second++;
    }
    ASSERT_EQ(stops.size(), size_t(STEPS)) << view.Text.left(2000).toStdString();

    Analyse(LARGE_BATCH);
    const size_t count = m_Oracle->Pcs.size();
    // gdb's unwinding is exact in the C functions main calls; main itself and the start-up code
    // depend on how gdb treats the outermost frame, so they are left out.
    std::set<U64> compared;
    for (const char *name : {"mid", "leaf", "rec", "wave_step"})
        compared.insert(m_Oracle->StartOf(name));
    std::optional<I64> offset;
    int checked = 0;
    // gdb starts at main's first instruction, the log at reset.
    size_t logStep = 0;
    while (logStep < count && m_Oracle->Pcs[logStep] != stops[0].first)
        logStep++;
    for (size_t i = 0; i < stops.size(); i++, logStep++) {
        // gdb's stepi may pass over an instruction the log lists (an IT block's skipped one):
        // the next log step with the same PC, a few ahead at most.
        size_t ahead = 0;
        while (ahead < 4 && logStep + ahead < count && m_Oracle->Pcs[logStep + ahead] != stops[i].first)
            ahead++;
        if (ahead == 4) {
            std::ostringstream paths;
            paths << std::hex << "gdb:";
            for (size_t k = i >= 4 ? i - 4 : 0; k < std::min(stops.size(), i + 4); k++)
                paths << " " << stops[k].first;
            paths << ", log:";
            for (size_t k = logStep >= 4 ? logStep - 4 : 0; k < std::min<size_t>(count, logStep + 4); k++)
                paths << " " << m_Oracle->Pcs[k];
            FAIL() << "gdb left the log's path at its step " << i << ": " << paths.str();
        }
        logStep += ahead;
        if (!compared.count(U64(m_Oracle->PositionFunctions[logStep])))
            continue;
        CALL_INTERVAL interval;
        ASSERT_TRUE(CallLevels_FindInnermost(TRACE_POS(I64(count - 1 - logStep)), &interval));
        const I64 difference = I64(interval.Level) - stops[i].second;
        if (!offset)
            offset = difference;
        EXPECT_EQ(difference, *offset) << "gdb step " << i << " pc 0x" << std::hex << stops[i].first;
        checked++;
    }
    EXPECT_GT(checked, 1000);
}

std::string BuildName(const ::testing::TestParamInfo<TRACE_ELF_CASE> &info)
{
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Builds, CallLevelsOnQemu, ::testing::ValuesIn(TRACE_ELVES), BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, CallLevelsRecursionOnQemu, ::testing::Values(TRACE_ELVES[0]), BuildName);

} // namespace
