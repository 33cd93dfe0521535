// A halt in the tick interrupt taken while a task ran on the process stack (cm3_tinyrr.elf on QEMU
// mps2-an385): the registers the exception stacked are on that stack, and QEMU's stub gives no
// PSP (gdb-multiarch on the same QEMU answers "Invalid register `psp'"). The call stack ends at the
// handler with that cause named, not with "return address out of range" for the EXC_RETURN value.

#include "UnwindOnQemu.h"

#include "common/GdbBacktrace.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_tinyrr.elf");

// Disabled: where QEMU's tick lands relative to the tasks is not repeatable (a run under load
// never reached the task's marker, another saw the tick nested over a handler), so its verdict
// depends on the machine. The plug-in's answer itself is judged by ArmSlots.ExceptionFrameUnwinding.
TEST(ExceptionStackOnQemu, DISABLED_TickHandlerOverATaskEndsWithTheMissingProcessStackPointer)
{
    QFile file(kElf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "not built (scripts/setup installs the compilers)";
    // The fact the expected stop rests on: gdb on its own QEMU stopped in the handler reads no PSP.
    const UNWIND_BOARD &board = UnwindBoard_Mps2An385();
    CGdbBacktraces gdb(kElf, board.QemuBinary, board.Machine, {QStringLiteral("SysTick_Handler")},
                       {QStringLiteral("echo @@psp\\n"), QStringLiteral("p/x $psp")});
    ASSERT_EQ(gdb.Error, "");
    ASSERT_EQ(gdb.Stops.size(), 1u);
    const std::string afterPsp = gdb.Stops[0].Text.substr(gdb.Stops[0].Text.find("@@psp"));
    ASSERT_TRUE(afterPsp.find("Invalid register") != std::string::npos ||
                afterPsp.find("= void") != std::string::npos)
        << "this QEMU gives PSP, the case cannot arise:\n"
        << afterPsp;

    // A task first: the tick then interrupts code on the process stack.
    CUnwindOnQemu target(board, kElf, ElfFunctionAddress(file.readAll(), "task_b_marker"));
    ASSERT_EQ(target.Error, "");
    ASSERT_EQ(target.RunTo(target.Symbol("SysTick_Handler")), "");
    ASSERT_TRUE(target.Unwind());
    CCallStack *stack = CCallStack::GetInstance();
    const QList<CCallFrame> frames = stack->GetFrames();
    ASSERT_FALSE(frames.isEmpty());
    std::string listed;
    for (const CCallFrame &frame : frames)
        listed +=
            QStringLiteral("0x%1 %2\n").arg(frame.GetPC(), 0, 16).arg(frame.PluginFrameName).toStdString();
    // Which code the tick interrupts is the emulator's timing: over another handler on the main
    // stack the case this test is about does not arise (and the walk through that nesting ends
    // early, a known gap), so such a stop judges nothing.
    for (const CCallFrame &frame : frames)
        if (frame.PluginFrameName.contains(QLatin1String("exception frame, MSP")))
            GTEST_SKIP() << "the tick came in over another handler this time:\n" << listed;
    EXPECT_EQ(frames.first().GetPC(), target.Symbol("SysTick_Handler")) << listed;
    for (const CCallFrame &frame : frames)
        EXPECT_LT(frame.GetPC(), 0xFFFFFF00u) << "an exception return value as a frame\n" << listed;
    EXPECT_EQ(stack->GetStopReason(), STOP_REASON_NO_EXCEPTION_STACK_POINTER)
        << stack->GetStopReasonText().toStdString();
    EXPECT_EQ(stack->GetStopReasonText(),
              QStringLiteral(
                  "Top of stack - the target does not give the stack pointer of <exception frame, PSP>"));
}

} // namespace
