// A real machine-timer interrupt on sifive_e (targets/frame-values/timer_trap_riscv.c, -O0 and
// -O2): the program arms the CLINT's mtimecmp and spins in a leaf function; halted in a function
// the trap handler calls, the call stack goes through the trap. gdb's `bt` unwinds the handler by
// its saved ra and so drops the interrupted function: the engine's stack equals gdb's with the
// interrupted function inserted behind the handler, at mepc (gdb's `info line *$mepc`), unless
// gdb shows it itself, in which case both stacks are equal.

#include "UnwindOnQemu.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

class TimerTrapUnwinds : public testing::TestWithParam<const char *>
{
};

TEST_P(TimerTrapUnwinds, InterruptedFunctionBehindTheHandler)
{
    const UNWIND_BOARD &board = UnwindBoard_SifiveE();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + GetParam();
    const CGdbBacktraces gdb(elf, board.QemuBinary, board.Machine, QStringList{QStringLiteral("bp_in_trap")},
                             QStringList{QStringLiteral("echo @@mepc\\n"), QStringLiteral("print/x $mepc"),
                                         QStringLiteral("info line *$mepc"),
                                         QStringLiteral("echo @@end\\n")});
    ASSERT_EQ(gdb.Error, "");
    const GDB_STOP &stop = gdb.Stops[0];
    const std::string mepcText = GdbTextBetween(stop.Text, "@@mepc\n", "@@end");
    std::smatch match;
    static const std::regex mepcLine(R"(= (0x[0-9a-fA-F]+)[\s\S]*Line ([0-9]+) of "[^"]*")");
    ASSERT_TRUE(std::regex_search(mepcText, match, mepcLine)) << stop.Text;
    const U64 mepc = std::stoull(match[1].str(), nullptr, 16);
    const int mepcLineNo = std::stoi(match[2].str());
    ASSERT_GE(stop.Frames.size(), 2u) << stop.Text;
    ASSERT_EQ(stop.Frames[1].Func, "trap_handler") << stop.Text;

    CUnwindOnQemu target(board, elf, stop.Address);
    ASSERT_EQ(target.Error, "");
    ASSERT_TRUE(target.Unwind());
    const std::vector<GDB_FRAME> ours = CUnwindOnQemu::Frames();

    // gdb's frames up to the handler, the interrupted function, then the frame gdb finds through
    // the handler's saved ra: the interrupted function's caller. Beyond that gdb's unwinding has
    // lost the interrupted frame's stack, the engine's goes on to main.
    const std::string why = CCallStack::GetInstance()->GetStopReasonText().toStdString();
    ASSERT_GE(ours.size(), 5u) << why << "\n" << stop.Text;
    EXPECT_EQ(ours[0], stop.Frames[0]) << stop.Text;
    EXPECT_EQ(ours[1], stop.Frames[1]) << stop.Text;
    EXPECT_EQ(ours[2], (GDB_FRAME{"spin_until_tick", mepcLineNo})) << stop.Text;
    if (stop.Frames.size() > 2 && stop.Frames[2].Func == "spin_until_tick")
        EXPECT_EQ(ours, stop.Frames) << stop.Text; // gdb follows the trap itself
    else if (stop.Frames.size() > 2)
        EXPECT_EQ(ours[3], stop.Frames[2]) << stop.Text;
    EXPECT_EQ(ours.back().Func, "main") << why << "\n" << stop.Text;

    CCallFrame frame;
    ASSERT_TRUE(CCallStack::GetInstance()->GetFrame(2, &frame));
    EXPECT_EQ(frame.PC, mepc); // the interrupted instruction itself, not a call site before it
    EXPECT_EQ(frame.GetLocationPC(), mepc);
}

INSTANTIATE_TEST_SUITE_P(Programs, TimerTrapUnwinds,
                         testing::Values("timer-trap-rv32-O0.elf", "timer-trap-rv32-O2.elf"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return UnwindTestName(info.param);
                         });

} // namespace
