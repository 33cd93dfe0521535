// The call stack on QEMU against gdb-multiarch: for every breakpoint of the unwinding corpus, in
// every build of the corpus, and for chain_leaf in the demo builds, the published frames (function
// and source line, up to main) equal gdb's `bt` on a second QEMU stopped at the same address. The
// breakpoints sit on function entries, so frame 0 is unwound before its prologue ran. One QEMU
// of each kind per build.

#include "UnwindOnQemu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct UNWIND_BUILD
{
    const char *Elf;
    const UNWIND_BOARD &(*Board)();
    std::vector<const char *> Stops; // in the order the program reaches them
};

std::string UnwindBuildName(const testing::TestParamInfo<UNWIND_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

const std::vector<const char *> kCommonStops = {"bp_leaf",      "bp_nonleaf", "bp_inline",
                                                "bp_recursion", "bp_pointer", "bp_ram"};

std::vector<const char *> WithTick()
{
    std::vector<const char *> stops = kCommonStops;
    stops.push_back("bp_tick");
    return stops;
}

class CallStackMatchesGdb : public testing::TestWithParam<UNWIND_BUILD>
{
};

TEST_P(CallStackMatchesGdb, AtEveryBreakpoint)
{
    const UNWIND_BUILD &build = GetParam();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + build.Elf;
    QFile file(elf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << elf.toStdString() << " not built";
    const QByteArray bytes = file.readAll();
    std::vector<U64> addresses;
    for (const char *stop : build.Stops) {
        addresses.push_back(ElfFunctionAddress(bytes, stop));
        ASSERT_NE(addresses.back(), 0u) << stop;
    }
    const UNWIND_BOARD &board = build.Board();
    const CGdbBacktraces gdb(elf, board.QemuBinary, board.Machine, addresses);
    ASSERT_EQ(gdb.Error, "");

    CUnwindOnQemu target(board, elf, addresses[0]);
    ASSERT_EQ(target.Error, "");
    CCallStack::SetDepthLimit(1000); // the recursion is deeper than the default limit
    for (size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(build.Stops[i]);
        if (i > 0)
            ASSERT_EQ(target.RunTo(addresses[i]), "");
        ASSERT_EQ(gdb.Stops[i].Address, addresses[i]) << gdb.Stops[i].Text;
        ASSERT_TRUE(target.Unwind());
        const std::vector<GDB_FRAME> ours = CUnwindOnQemu::Frames();
        EXPECT_EQ(ours, gdb.Stops[i].Frames) << gdb.Stops[i].Text << "\n"
                                             << CCallStack::GetInstance()->GetStopReasonText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CortexM3, CallStackMatchesGdb,
    testing::Values(UNWIND_BUILD{"unwind-gcc-cm3-O0.elf", UnwindBoard_Mps2An385, WithTick()},
                    UNWIND_BUILD{"unwind-gcc-cm3-O2.elf", UnwindBoard_Mps2An385, WithTick()},
                    UNWIND_BUILD{"unwind-clang-cm3-O0.elf", UnwindBoard_Mps2An385, WithTick()},
                    UNWIND_BUILD{"cm3_demo.elf", UnwindBoard_Mps2An385, {"chain_leaf"}},
                    UNWIND_BUILD{"cm3_demo-O2.elf", UnwindBoard_Mps2An385, {"chain_leaf"}},
                    UNWIND_BUILD{"cm3_demo-clang.elf", UnwindBoard_Mps2An385, {"chain_leaf"}}),
    UnwindBuildName);

// The kernel linked at 0: its links keep the frame descriptions of discarded code there, over the
// vector table and the first live code; live functions at low addresses unwind by their own.
INSTANTIATE_TEST_SUITE_P(
    KernelAtZero, CallStackMatchesGdb,
    testing::Values(
        UNWIND_BUILD{"rtos-kernel-O0.elf", UnwindBoard_Mps2An385, {"queue_init", "list_item_init"}},
        UNWIND_BUILD{"rtos-kernel-Os.elf", UnwindBoard_Mps2An385, {"queue_init", "list_item_init"}}),
    UnwindBuildName);

INSTANTIATE_TEST_SUITE_P(
    CortexM4F, CallStackMatchesGdb,
    testing::Values(UNWIND_BUILD{"unwind-gcc-cm4f-O0.elf", UnwindBoard_Mps2An386, WithTick()},
                    UNWIND_BUILD{"unwind-gcc-cm4f-O2.elf", UnwindBoard_Mps2An386, WithTick()},
                    UNWIND_BUILD{"unwind-clang-cm4f-O0.elf", UnwindBoard_Mps2An386, WithTick()}),
    UnwindBuildName);

INSTANTIATE_TEST_SUITE_P(
    RV32, CallStackMatchesGdb,
    testing::Values(UNWIND_BUILD{"unwind-gcc-rv32-O0.elf", UnwindBoard_SifiveE, WithTick()},
                    UNWIND_BUILD{"unwind-gcc-rv32-O2.elf", UnwindBoard_SifiveE, WithTick()},
                    UNWIND_BUILD{"unwind-clang-rv32-O0.elf", UnwindBoard_SifiveE, WithTick()}),
    UnwindBuildName);

} // namespace
