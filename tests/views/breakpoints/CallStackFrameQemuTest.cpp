// Evaluation in outer frames on QEMU against gdb-multiarch: stopped in bp_nonleaf (after its
// prologue) under nonleaf_inner and nonleaf_outer, every parameter and local of frames 0 to 2
// read through the selected frame equals gdb's `info args` and `info locals` in that frame, and
// the callee-saved registers of frame 2 equal gdb's `frame 2` then `info registers`. GCC's frame
// base (DW_OP_call_frame_cfa) and clang's (a register) on ARM and RISC-V. Selecting a frame
// announces its registers: twice for frame 0 (first without registers), once for others.

#include "UnwindOnQemu.h"

#include "expr/Expression.h"
#include "expr/Symbol.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct FRAME_BUILD
{
    const char *Elf;
    const UNWIND_BOARD &(*Board)();
    // gdb's names of the callee-saved registers and their core register indexes.
    std::map<std::string, U32> CalleeSaved;
};

const std::map<std::string, U32> kArmCalleeSaved = {{"r4", 4}, {"r5", 5},   {"r6", 6},   {"r7", 7}, {"r8", 8},
                                                    {"r9", 9}, {"r10", 10}, {"r11", 11}, {"sp", 13}};
const std::map<std::string, U32> kRiscvCalleeSaved = {
    {"sp", 2},  {"fp", 8},  {"s1", 9},  {"s2", 18}, {"s3", 19},  {"s4", 20}, {"s5", 21},
    {"s6", 22}, {"s7", 23}, {"s8", 24}, {"s9", 25}, {"s10", 26}, {"s11", 27}};

std::string FrameBuildName(const testing::TestParamInfo<FRAME_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

// The text between a marker line and the next marker (or the end).
std::string Section(const std::string &text, const std::string &marker)
{
    const size_t at = text.find(marker + "\n");
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size() + 1;
    const size_t end = text.find("@@", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A variable of the selected frame as this debugger reads it, in gdb's decimal form.
std::string OurValue(const std::string &name)
{
    CExpression expression(QString::fromStdString(name));
    if (expression.Evaluate(CSrcLoc()) < 0)
        return "<not evaluated>";
    bool read = false;
    const U64 value = expression.GetValue().GetValueU64(&read);
    return read ? std::to_string(value) : "<not read>";
}

class FramesMatchGdb : public testing::TestWithParam<FRAME_BUILD>
{
};

TEST_P(FramesMatchGdb, LocalsArgsAndRegisters)
{
    const FRAME_BUILD &build = GetParam();
    const UNWIND_BOARD &board = build.Board();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + build.Elf;
    QStringList commands;
    for (int frame = 0; frame <= 2; ++frame)
        commands << QStringLiteral("frame %1").arg(frame) << QStringLiteral("echo @@args%1\\n").arg(frame)
                 << QStringLiteral("info args") << QStringLiteral("echo @@locals%1\\n").arg(frame)
                 << QStringLiteral("info locals");
    commands << QStringLiteral("frame 2") << QStringLiteral("echo @@registers\\n")
             << QStringLiteral("info registers");
    const CGdbBacktraces gdb(elf, board.QemuBinary, board.Machine, QStringList{QStringLiteral("bp_nonleaf")},
                             commands);
    ASSERT_EQ(gdb.Error, "");
    const GDB_STOP &stop = gdb.Stops[0];
    ASSERT_GE(stop.Frames.size(), 3u) << stop.Text;

    CUnwindOnQemu target(board, elf, stop.Address);
    ASSERT_EQ(target.Error, "");
    ASSERT_TRUE(target.Unwind());
    ASSERT_EQ(CUnwindOnQemu::Frames(), stop.Frames) << stop.Text;

    CCallStack *stack = CCallStack::GetInstance();
    std::vector<int> announced;
    QObject receiver;
    QObject::connect(stack, &CCallStack::EvalFrameDone, &receiver,
                     [&](int pos, U32, U64 *, U8 *) { announced.push_back(pos); });
    int compared = 0;
    for (int frame = 0; frame <= 2; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        announced.clear();
        stack->EvalFrame(frame);
        const std::vector<int> expected = frame == 0 ? std::vector<int>{0, 0} : std::vector<int>{frame};
        EXPECT_EQ(announced, expected);
        for (const char *kind : {"@@args", "@@locals"})
            for (const auto &[name, value] :
                 GdbParseAssignments(Section(stop.Text, kind + std::to_string(frame)))) {
                EXPECT_EQ(OurValue(name), value) << name << "\n" << stop.Text;
                ++compared;
            }
    }
    EXPECT_GE(compared, 6) << stop.Text; // x; a, b, sum, product; seed, twice, result

    const std::map<std::string, U64> registers = GdbParseRegisters(Section(stop.Text, "@@registers"));
    CCallFrame frame2;
    ASSERT_TRUE(stack->GetFrame(2, &frame2));
    for (const auto &[name, coreReg] : build.CalleeSaved) {
        const auto found = registers.find(name);
        ASSERT_NE(found, registers.end()) << name << "\n" << stop.Text;
        U64 value = 0;
        EXPECT_EQ(frame2.ReadRegister(coreReg, &value), 0) << name;
        EXPECT_EQ(value, found->second) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramesMatchGdb,
    testing::Values(FRAME_BUILD{"unwind-gcc-cm3-O0.elf", UnwindBoard_Mps2An385, kArmCalleeSaved},
                    FRAME_BUILD{"unwind-gcc-cm4f-O0.elf", UnwindBoard_Mps2An386, kArmCalleeSaved},
                    FRAME_BUILD{"unwind-clang-cm3-O0.elf", UnwindBoard_Mps2An385, kArmCalleeSaved},
                    FRAME_BUILD{"unwind-gcc-rv32-O0.elf", UnwindBoard_SifiveE, kRiscvCalleeSaved},
                    FRAME_BUILD{"unwind-clang-rv32-O0.elf", UnwindBoard_SifiveE, kRiscvCalleeSaved}),
    FrameBuildName);

} // namespace
