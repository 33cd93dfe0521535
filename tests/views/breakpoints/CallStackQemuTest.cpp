// The call stack on QEMU against gdb-multiarch: for every breakpoint of the unwinding corpus, in
// every build of the corpus, and for chain_leaf in the demo builds, the published frames (function
// and source line, up to main) equal gdb's `bt` on a second QEMU stopped at the same address, and
// each frame's return-address text names where gdb's `info frame` says the return address is
// saved, with gdb's saved PC. The breakpoints sit on function entries, so frame 0 is unwound
// before its prologue ran. One QEMU of each kind per build.

#include "UnwindOnQemu.h"

#include <QTemporaryDir>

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

// gdb's `info frame` reads every register QEMU's RISC-V description lists, and some CSRs refuse to
// be read; with the core registers alone it answers. Written into `folder`; the setup command.
QStringList RiscvCoreDescription(const QTemporaryDir &folder)
{
    static const char *const kNames[] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "fp", "s1", "a0",
                                         "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                         "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                                 "<target><architecture>riscv:rv32</architecture>"
                                 "<feature name=\"org.gnu.gdb.riscv.cpu\">\n");
    for (const char *name : kNames)
        xml += QStringLiteral("<reg name=\"%1\" bitsize=\"32\" type=\"int\"/>\n").arg(QLatin1String(name));
    xml += QStringLiteral("<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n</feature></target>\n");
    const QString path = folder.filePath(QStringLiteral("rv32-core.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0)
        return {};
    return {QStringLiteral("set tdesc filename ") + path};
}

// Every frame's return-address text against gdb's `info frame` at the same stop.
void ExpectReturnAddressTextsAsGdb(const GDB_STOP &stop)
{
    const std::vector<GDB_RET_ADDR> expected = GdbReturnAddresses(stop);
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    const size_t count = std::min(stop.Frames.size(), size_t(frames.size()));
    ASSERT_GE(expected.size(), count) << stop.Text;
    for (size_t level = 0; level < count; ++level) {
        const std::string ours = frames[qsizetype(level)].GetRetAddrLocText(false).toStdString();
        EXPECT_TRUE(expected[level].Matches(ours))
            << "frame " << level << ": " << ours << ", gdb " << expected[level] << "\n"
            << stop.Text;
    }
}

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
    QTemporaryDir folder;
    const QStringList setup =
        board.QemuBinary.contains(QStringLiteral("riscv")) ? RiscvCoreDescription(folder) : QStringList{};
    const CGdbBacktraces gdb(elf, board.QemuBinary, board.Machine, addresses,
                             {QStringLiteral("frame apply all -q info frame")}, setup);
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
        ExpectReturnAddressTextsAsGdb(gdb.Stops[i]);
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
