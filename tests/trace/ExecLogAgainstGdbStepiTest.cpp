// The execution-log oracle the trace and profile tests trust, checked against gdb-multiarch's
// `stepi` on a second QEMU: from reset to the first arrival at chain_leaf in the demo, at -O0 and
// -O2, every address ran as many times in the log as gdb stepped through it. Under -icount the
// demo's UART accesses make QEMU abandon and rerun their blocks; the log holds those rewinds, and
// an oracle that counted them would be tens of instructions long.

#include "ExecLogOracle.h"

#include "common/GdbOracle.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr unsigned STEP_LIMIT = 20000; // far beyond the few thousand the demo runs to chain_leaf

struct DEMO_BUILD
{
    const char *Name;
    const char *Elf;
};

class ExecLogAgainstGdbStepi : public ::testing::TestWithParam<DEMO_BUILD>
{
};

TEST_P(ExecLogAgainstGdbStepi, FetchesPerAddressAndFunctionFromResetToABreakpoint)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TOOL_INSTALLED("python3");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    const ORACLE_PROGRAM program = {GetParam().Name, GetParam().Elf, "chain_leaf"};
    const EXEC_LOG_ORACLE &oracle = OracleOf(program);
    ASSERT_EQ(oracle.Failure, "");

    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"arm-none-eabi-readelf", "-sW", program.Elf}, 30000);
    const std::vector<telvo_test::ReadelfSymbol> functions = telvo_test::ReadelfFunctionSymbols(readelf.out);
    const U64 leaf = telvo_test::ReadelfFunctionStart(readelf.out, "chain_leaf");
    ASSERT_NE(leaf, 0u) << readelf.err;

    GDB_VIEW gdb;
    const std::vector<U64> stepped =
        GdbStepiPCsFromResetTo(QString::fromLatin1(program.Elf), leaf, STEP_LIMIT, &gdb);
    ASSERT_FALSE(stepped.empty()) << gdb.Text.toStdString();
    std::map<U64, U64> expected;
    for (U64 pc : stepped)
        ++expected[pc];
    std::map<U64, U64> logged;
    U64 total = 0;
    for (const auto &[address, pc] : oracle.Pcs) {
        logged[address] = pc.Fetches;
        total += pc.Fetches;
    }
    EXPECT_EQ(total, stepped.size());
    EXPECT_EQ(logged, expected);

    // Per function, as a profile shows them.
    for (const telvo_test::ReadelfSymbol &symbol : functions) {
        U64 steps = 0;
        for (const auto &[address, count] : expected)
            steps += address >= symbol.Value && address < symbol.Value + symbol.Size ? count : 0;
        const ORACLE_FUNC *func = oracle.Func(symbol.Name);
        EXPECT_EQ(func ? func->Hits : 0, steps) << symbol.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, ExecLogAgainstGdbStepi,
                         ::testing::Values(DEMO_BUILD{"O0", TELVO_TARGETS_DIR "/cm3_demo.elf"},
                                           DEMO_BUILD{"O2", TELVO_TARGETS_DIR "/cm3_demo-O2.elf"}),
                         [](const ::testing::TestParamInfo<DEMO_BUILD> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
