// Halts in the tick interrupt of the four-task scheduler (cm3_tinyrr at -O0 and -O2 on QEMU
// mps2-an385), each unwound by gdb-multiarch and by the engine at the very same stop: gdb stops
// at a known point, makes the tick pending with a write to the interrupt control register, runs
// on into the handler, prints its backtrace and leaves QEMU halted there; the engine attaches to
// that QEMU. When QEMU takes the pending tick is its own affair (not always at the next
// instruction), so gdb repeats until the tick came in over the code the case is about, which the
// exception return value in LR tells; the verdict never depends on it.
// - over PendSV's scheduler call on the main stack (EXC_RETURN 0xFFFFFFF1, handler mode): the
//   walk goes through the exception entry into the interrupted handler, as gdb's `bt`;
// - over a task on the process stack (0xFFFFFFFD): QEMU's stub gives no PSP (gdb answers
//   "Invalid register `psp'" there), so the stack ends at the handler with that cause named,
//   never with "return address out of range" for the EXC_RETURN value.

#include "UnwindOnQemu.h"

#include "common/ChildProcess.h"
#include "common/GdbBacktrace.h"
#include "common/GdbRemote.h"
#include "common/ObjdumpListing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTickAttempts = 20; // each lands somewhere; one over the wanted code suffices

struct TICK_BUILD
{
    const char *Elf;
};

std::string TickBuildName(const testing::TestParamInfo<TICK_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

class TickOverKnownCode : public testing::TestWithParam<TICK_BUILD>
{
protected:
    void SetUp() override
    {
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
        QFile file(m_Elf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << m_Elf.toStdString() << " not built";
        m_Bytes = file.readAll();
    }

    U64 Address(const char *function) const { return ElfFunctionAddress(m_Bytes, function); }

    // gdb on a QEMU of its own: at each stop at `pendAt` it makes the tick pending and runs on to
    // the handler, until the tick came in with `excReturn` in LR; then `bt`, every frame's `info
    // frame` and PSP after "@@tick", and it disconnects, leaving QEMU halted there for the engine.
    // With `interruptedAt` it first tries for a tick that came in right there (the stacked PC),
    // then takes any with `excReturn`: gdb judges whatever stop it is.
    GDB_STOP GdbAtTick(U64 pendAt, U32 excReturn, std::unique_ptr<CHaltedQemu> *qemu, std::string *error,
                       U64 interruptedAt = 0) const
    {
        const UNWIND_BOARD &board = UnwindBoard_Mps2An385();
        GDB_STOP stop;
        *qemu = std::make_unique<CHaltedQemu>(board.QemuBinary, board.Machine, m_Elf);
        QTemporaryDir folder;
        if (!(*qemu)->WaitListening() || !folder.isValid()) {
            *error = "QEMU did not start";
            return stop;
        }
        const QString script = folder.filePath(QStringLiteral("tick.gdb"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = "no gdb script";
            return stop;
        }
        // One loop of tries until `condition` holds.
        const auto tries = [&](const QString &condition) {
            return QStringLiteral("set $tries = 0\n"
                                  "while (!(%1) && $tries < %2)\n"
                                  "  break *0x%3\n"
                                  "  continue\n"
                                  "  delete\n"
                                  "  set *(unsigned int *)0xE000ED04 = 0x04000000\n" // ICSR.PENDSTSET
                                  "  break *0x%4\n"
                                  "  continue\n"
                                  "  delete\n"
                                  "  set $exc = $lr\n"
                                  "  set $at = *(unsigned int *)($sp + 24)\n" // the stacked PC
                                  "  set $tries = $tries + 1\n"
                                  "end\n")
                .arg(condition)
                .arg(kTickAttempts)
                .arg(pendAt, 0, 16)
                .arg(Address("SysTick_Handler"), 0, 16);
        };
        const QString wantedReturn = QStringLiteral("$exc == 0x%1").arg(excReturn, 0, 16);
        QString commands = QStringLiteral("set $exc = 0\nset $at = 0\n");
        if (interruptedAt)
            commands += tries(wantedReturn + QStringLiteral(" && $at == 0x%1").arg(interruptedAt, 0, 16));
        commands += tries(wantedReturn);
        commands += QStringLiteral("echo @@tick\\n\n"
                                   "print/x $pc\n"
                                   "bt\n"
                                   "frame apply all -q info frame\n"
                                   "echo @@psp\\n\n"
                                   "p/x $psp\n"
                                   "echo @@done\\n\n"
                                   "disconnect\n");
        file.write(commands.toUtf8());
        file.close();
        std::vector<std::string> argv = {"gdb-multiarch",      "-q",  "-batch",     "-nx", "-ex",
                                         "set pagination off", "-ex", "set width 0"};
        for (const std::string &attach : telvo_test::GdbAttachCommands((*qemu)->Port()))
            argv.insert(argv.end(), {"-ex", attach});
        argv.insert(argv.end(), {"-x", script.toStdString(), m_Elf.toStdString()});
        const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 300000);
        const std::string text = gdb.out + gdb.err;
        if (!gdb.started || gdb.timedOut || text.find("@@done") == std::string::npos) {
            *error = "gdb-multiarch did not run to the end:\n" + text;
            return stop;
        }
        stop.Text = GdbTextBetween(text, "@@tick\n", "@@done");
        stop.Frames = GdbParseBacktrace(stop.Text);
        const size_t printed = stop.Text.find("= 0x");
        if (printed != std::string::npos)
            stop.Address = std::stoull(stop.Text.substr(printed + 2), nullptr, 16);
        return stop;
    }

    static std::string Listed()
    {
        std::string listed;
        for (const CCallFrame &frame : CCallStack::GetInstance()->GetFrames())
            listed += QStringLiteral("0x%1 %2 %3\n")
                          .arg(frame.GetPC(), 0, 16)
                          .arg(frame.IsPluginUnwound ? frame.PluginFrameName : frame.GetFuncName())
                          .arg(frame.GetRetAddrLocText(false))
                          .toStdString();
        return listed + CCallStack::GetInstance()->GetStopReasonText().toStdString();
    }

    QString m_Elf;
    QByteArray m_Bytes;
};

// The tick over PendSV on the main stack: LR in the tick is 0xFFFFFFF1 and the registers it
// stacked are right above the handler's own frame. Made pending at the scheduler's entry it comes
// in over the scheduler (a function with call-frame information); made pending at PendSV's entry
// or where its call returns it lands in that naked handler, which keeps LR on the stack where no
// call-frame information says (after the call, LR still holds the call's return address: the
// caller found from it is the handler again, gdb's "previous frame identical"): the walk goes through the
// exception entry into the interrupted code and ends where gdb's `bt` at the same stop ends, or at the
// process stack QEMU gives no pointer to.
TEST_P(TickOverKnownCode, OverAHandlerOnTheMainStackWalksIntoTheInterruptedHandler)
{
    // Where PendSV's call of the scheduler returns, as objdump lists it: there LR is still the
    // call's return address although PendSV keeps its own on the stack.
    const telvo_test::ChildResult objdump =
        telvo_test::runChild({"arm-none-eabi-objdump", "-d", m_Elf.toStdString()}, 60000);
    const std::vector<OBJDUMP_LISTING_LINE> listing = ParseObjdumpListing(objdump.out);
    U64 afterCall = 0;
    for (size_t i = 0; i + 1 < listing.size(); ++i)
        if (listing[i].Text.startsWith(QLatin1String("bl\t")) &&
            listing[i].Text.contains(QLatin1String("<os_schedule>")))
            afterCall = listing[i + 1].Address;
    ASSERT_NE(afterCall, 0u) << objdump.out;
    const std::pair<const char *, U64> pendPoints[] = {{"os_schedule", Address("os_schedule")},
                                                       {"PendSV_Handler", Address("PendSV_Handler")},
                                                       {"after PendSV's call", afterCall}};
    for (const auto &[pendAt, address] : pendPoints) {
        SCOPED_TRACE(pendAt);
        ASSERT_NE(address, 0u);
        std::unique_ptr<CHaltedQemu> qemu;
        std::string gdbError;
        const GDB_STOP gdb = GdbAtTick(address, 0xFFFFFFF1u, &qemu, &gdbError, address);
        ASSERT_EQ(gdbError, "");
        ASSERT_EQ(gdb.Address, Address("SysTick_Handler")) << gdb.Text;
        const std::vector<GDB_FRAME_INFO> infos = GdbParseFrameInfos(gdb.Text);
        // What the expected walk rests on, from gdb: the tick returns to handler mode on the main
        // stack, into the code PendSV runs.
        ASSERT_GE(gdb.Frames.size(), 3u) << gdb.Text;
        ASSERT_GE(infos.size(), 3u) << gdb.Text;
        ASSERT_EQ(infos[0].SavedPC, 0xFFFFFFF1u) << "no tick over PendSV in " << kTickAttempts << " tries\n"
                                                 << gdb.Text;
        ASSERT_EQ(gdb.Frames[1].Func, "<signal handler called>") << gdb.Text;
        // Beyond an exception entry on the process stack gdb reads the main stack as if it were
        // that one (it has no PSP either): its frames count up to that entry, where ours end.
        size_t expectedCount = gdb.Frames.size();
        for (size_t level = 1; level < infos.size() && level < gdb.Frames.size(); ++level)
            if (infos[level - 1].SavedPC == 0xFFFFFFFDu) {
                expectedCount = level;
                break;
            }
        const bool endsAtTheProcessStack = expectedCount < gdb.Frames.size();

        CUnwindOnQemu target(UnwindBoard_Mps2An385(), m_Elf, std::move(qemu));
        ASSERT_EQ(target.Error, "");
        ASSERT_TRUE(target.Unwind());
        const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
        const std::string listed = Listed();
        ASSERT_GE(frames.size(), 3) << listed;
        EXPECT_EQ(frames[0].GetPC(), Address("SysTick_Handler")) << listed;
        // The exception entry is a frame of its own (gdb's "<signal handler called>"), named by
        // the stack it stacked on; the frame beyond it is the interrupted code, never the
        // EXC_RETURN value.
        EXPECT_TRUE(frames[1].IsPluginUnwound) << listed;
        EXPECT_EQ(frames[1].PluginFrameName, QStringLiteral("<exception frame, MSP>")) << listed;
        EXPECT_EQ(frames[2].GetPC(), infos[1].SavedPC) << listed;
        // Names and lines as gdb's, frame for frame.
        EXPECT_EQ(CUnwindOnQemu::Frames(),
                  std::vector<GDB_FRAME>(gdb.Frames.begin(), gdb.Frames.begin() + qsizetype(expectedCount)))
            << listed << "\n"
            << gdb.Text;
        if (endsAtTheProcessStack)
            EXPECT_EQ(CCallStack::GetInstance()->GetStopReason(), STOP_REASON_NO_EXCEPTION_STACK_POINTER)
                << listed;
        // Where each frame's caller resumes: the return addresses and their slots, as gdb says;
        // both looked at the same stop, so the numbers are compared too.
        const std::vector<GDB_RET_ADDR> expected = GdbReturnAddresses(gdb);
        for (size_t level = 0; level < std::min({expectedCount, expected.size(), size_t(frames.size())});
             ++level) {
            if (infos[level].SavedPC == 0)
                continue; // gdb's last frame: "saved pc = <not saved>"
            GDB_RET_ADDR exact = expected[level];
            exact.FormOnly = false;
            EXPECT_TRUE(exact.Matches(frames[qsizetype(level)].GetRetAddrLocText(false).toStdString()))
                << "frame " << level << ", gdb " << exact << "\n"
                << listed << "\n"
                << gdb.Text;
        }
    }
}

// The tick over a task: the registers it stacked are on the process stack, which QEMU's stub does
// not give.
TEST_P(TickOverKnownCode, OverATaskEndsWithTheMissingProcessStackPointer)
{
    const U64 marker = Address("task_b_marker");
    ASSERT_NE(marker, 0u);
    std::unique_ptr<CHaltedQemu> qemu;
    std::string gdbError;
    const GDB_STOP gdb = GdbAtTick(marker, 0xFFFFFFFDu, &qemu, &gdbError);
    ASSERT_EQ(gdbError, "");
    ASSERT_EQ(gdb.Address, Address("SysTick_Handler")) << gdb.Text;
    const std::vector<GDB_FRAME_INFO> infos = GdbParseFrameInfos(gdb.Text);
    ASSERT_FALSE(infos.empty()) << gdb.Text;
    ASSERT_EQ(infos[0].SavedPC, 0xFFFFFFFDu) << "no tick over a task in " << kTickAttempts << " tries\n"
                                             << gdb.Text;
    // The fact the expected end rests on: gdb stopped in the handler reads no PSP either.
    const std::string afterPsp = GdbTextBetween(gdb.Text, "@@psp", "@@done");
    ASSERT_TRUE(afterPsp.find("Invalid register") != std::string::npos ||
                afterPsp.find("= void") != std::string::npos)
        << "this QEMU gives PSP, the case cannot arise:\n"
        << afterPsp;

    CUnwindOnQemu target(UnwindBoard_Mps2An385(), m_Elf, std::move(qemu));
    ASSERT_EQ(target.Error, "");
    ASSERT_TRUE(target.Unwind());
    CCallStack *stack = CCallStack::GetInstance();
    const QList<CCallFrame> frames = stack->GetFrames();
    const std::string listed = Listed();
    ASSERT_EQ(frames.size(), 1) << listed;
    EXPECT_EQ(frames.first().GetPC(), Address("SysTick_Handler")) << listed;
    EXPECT_EQ(stack->GetStopReason(), STOP_REASON_NO_EXCEPTION_STACK_POINTER) << listed;
    EXPECT_EQ(stack->GetStopReasonText(),
              QStringLiteral(
                  "Top of stack - the target does not give the stack pointer of <exception frame, PSP>"));
}

INSTANTIATE_TEST_SUITE_P(Tinyrr, TickOverKnownCode,
                         testing::Values(TICK_BUILD{"cm3_tinyrr-O0.elf"}, TICK_BUILD{"cm3_tinyrr-O2.elf"}),
                         TickBuildName);

} // namespace
