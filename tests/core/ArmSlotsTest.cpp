// Slots that reach the target through the probe bridge (a fake TELVOPROBE_* library here):
// registers, system registers, register bank, vector catch, exception text, semihosting, and
// the exception-frame unwinding help.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives each test a plug-in wired to a fake probe and started for a Cortex-M4 with FPU. A test
// sets up the target through probe_ (registers, memory, errors) or through host_ memory, calls a
// slot of host_.Api(), then checks the answer or what reached the probe. The two memories are
// separate: system and fault registers are planted in the probe's, semihosting opcodes and stacked
// exception frames in the host's. SetUp must load the probe, load the plug-in and start it, in
// that order, before a slot is called.
class ArmSlots : public ::testing::Test
{
protected:
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs on a
    // table that was not filled.
    void SetUp() override
    {
        ASSERT_TRUE(probe_.Load()) << "fake probe library not built";
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host_.Error();
        ASSERT_EQ(host_.Start(0x0E0000FF), 0); // Cortex-M4 with FPU
    }

    void probeWord(uint64_t addr, uint32_t value)
    {
        // Bytes are split by shifts, lowest first, so the target sees little-endian data whatever
        // the build machine's order: 0x01000000 becomes 00 00 00 01.
        uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                        (uint8_t)(value >> 24)};
        probe_.writeMem(addr, b, 4);
    }

    // Same byte order as probeWord, but into the host's memory. A word planted in the wrong one of
    // the two is not found by the slot under test.
    void hostWord(uint64_t addr, uint32_t value)
    {
        host_.AddBytes(
            addr, {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)});
    }

    // Members are destroyed in reverse order, so host_ goes first and the fake probe outlives it.
    FakeProbe probe_;
    CoreTestHost host_;
};

} // namespace

TEST_F(ArmSlots, RegistersGoThroughTheBridgeWithPerRegisterErrors)
{
    probe_.setReg(0, 0x11);
    probe_.setReg(15, 0x08000124);
    probe_.setRegError(17, 1);
    const uint32_t idx[3] = {0, 15, 17};
    uint64_t val[3] = {};
    uint8_t err[3] = {};
    // 24 is the size of val in bytes, three values of 8. The call as a whole returns 0 although
    // register 17 fails: the failure shows only in err[2], with all ones as the value.
    ASSERT_EQ(host_.Api().ReadRegs(3, idx, 24, val, err), 0);
    EXPECT_EQ(val[0], 0x11u);
    EXPECT_EQ(val[1], 0x08000124u);
    EXPECT_EQ(err[2], 1);
    EXPECT_EQ(val[2], ~0ull);
    // 16 bytes hold two values while three registers are asked for, so the whole call is refused
    // with a negative result.
    EXPECT_LT(host_.Api().ReadRegs(3, idx, 16, val, err), 0) << "value array too small";
    const uint64_t newValues[2] = {0x22, 0x08000200};
    // Only the first two entries of idx are used, so the write goes to registers 0 and 15 and
    // leaves out 17, which still has its error set.
    ASSERT_EQ(host_.Api().WriteRegs(2, idx, 16, newValues, 0), 0);
    EXPECT_EQ(probe_.getReg(15), 0x08000200u);
}

TEST_F(ArmSlots, SystemRegistersByNameAndThroughMemory)
{
    probe_.setReg(19, 1);              // primask
    probeWord(0xE000EDFC, 0x01000000); // DEMCR
    uint64_t v = 0;
    ASSERT_EQ(host_.Api().ReadSysReg("PRIMASK", 8, &v), 0);
    EXPECT_EQ(v, 1u);
    // DEMCR has no probe register here; its value comes from the word at 0xE000EDFC. The
    // lower-case name has to be found as well.
    ASSERT_EQ(host_.Api().ReadSysReg("demcr", 8, &v), 0);
    EXPECT_EQ(v, 0x01000000u);
    EXPECT_NE(host_.Api().ReadSysReg("NOSUCHREG", 8, &v), 0);
    // Size 0 with no value writes nothing and only asks whether the name is known: 0 for BASEPRI,
    // nonzero for an unknown name.
    EXPECT_EQ(host_.Api().WriteSysReg("BASEPRI", 0, nullptr), 0) << "name check";
    EXPECT_NE(host_.Api().WriteSysReg("NOSUCHREG", 0, nullptr), 0);
    const uint64_t control = 3;
    ASSERT_EQ(host_.Api().WriteSysReg("CONTROL", 8, &control), 0);
    EXPECT_EQ(probe_.getReg(22), 3u);
}

TEST_F(ArmSlots, RegisterBankFollowsIpsrAndControl)
{
    // Starts at a number that is no expected bank, so a call that succeeds without storing a
    // result cannot pass as bank 0.
    uint32_t bank = 99;
    char name[64];
    ASSERT_EQ(host_.Api().GetRegBank(&bank), 0);
    EXPECT_EQ(bank, 0u);
    probe_.setReg(22, 1); // CONTROL.nPRIV
    ASSERT_EQ(host_.Api().GetRegBank(&bank), 0);
    EXPECT_EQ(bank, 1u);
    // The low nine bits of xPSR are the exception number, here 3. CONTROL.nPRIV is still set from
    // the step above, so this also checks that handler mode takes precedence over the unprivileged
    // bank.
    probe_.setReg(16, 0x01000003); // xPSR in HardFault
    ASSERT_EQ(host_.Api().GetRegBank(&bank), 0);
    EXPECT_EQ(bank, 2u);
    ASSERT_EQ(host_.Api().GetRegBankName(bank, name, sizeof name), 0);
    EXPECT_STREQ(name, "Handler");
}

TEST_F(ArmSlots, VectorCatchListMaskAndReapplyAfterReset)
{
    // A null row asks only for the number of entries; with a row the call returns the same count
    // and fills in the entry.
    int count = host_.Api().GetVectorCatchInfo(0, nullptr);
    ASSERT_EQ(count, 11);
    VECTOR_CATCH_INFO row{};
    ASSERT_EQ(host_.Api().GetVectorCatchInfo(10, &row), count);
    EXPECT_STREQ(row.Name, "HardFault");
    // 0x7F1 has bits 0 and 4 to 10 set, so entries 1 to 3 of the list are not enabled.
    EXPECT_EQ(row.EnabledMask, 0x7F1u);
    // Mask bits are list positions, not exception numbers: bits 0 and 10 must reach the probe as
    // exceptions 1 and 3.
    ASSERT_EQ(host_.Api().SetVectorCatch((1u << 0) | (1u << 10)), 0);
    uint32_t numbers[8];
    ASSERT_EQ(probe_.vectorCatch(numbers, 8), 2u);
    EXPECT_EQ(numbers[0], 1u); // reset
    EXPECT_EQ(numbers[1], 3u); // HardFault
    probe_.reset();
    // The mask is not passed again, so the plug-in has to remember it from SetVectorCatch.
    ASSERT_EQ(host_.Api().OnAfterTargetReset(0), 0);
    EXPECT_EQ(probe_.vectorCatch(numbers, 8), 2u) << "catch set again after a reset";
}

TEST_F(ArmSlots, ExceptionTextSpellsOutTheFaultBits)
{
    CORE_EXCEPTION_INFO info;
    char *const record = reinterpret_cast<char *>(&info);
    // The filler makes sure that Valid 0 and the empty description were written by the plug-in and
    // were not there before.
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(host_.Api().GetExceptionText(record, sizeof info), 0);
    EXPECT_EQ(info.Valid, 0) << "not in a fault handler";
    EXPECT_STREQ(info.Description, "");
    probe_.setReg(16, 0x01000003); // HardFault
    // Bit 2 of this value is clear, which selects the main stack, so the stacked frame is looked
    // up at MSP and not at PSP.
    probe_.setReg(14, 0xFFFFFFF9); // EXC_RETURN, main stack
    probe_.setReg(17, 0x20000F00); // MSP
    // The core stacks r0 to r3, r12, LR, PC and xPSR in that order, so the faulting PC is the
    // seventh word, at 6 * 4 = 24.
    probeWord(0x20000F00 + 24, 0x08000456);
    probeWord(0xE000ED28, (1u << 25) | (1u << 15)); // DIVBYZERO, BFARVALID
    probeWord(0xE000ED2C, 1u << 30);                // FORCED
    // The bus fault address means something only while BFARVALID is set, as it is above; the text
    // must then contain it.
    probeWord(0xE000ED38, 0x40001000);
    ASSERT_GT(host_.Api().GetExceptionText(record, sizeof info), 0);
    EXPECT_EQ(info.Valid, 1);
    EXPECT_STREQ(info.Title, "HardFault");
    std::string t = info.Description;
    EXPECT_NE(t.find("HardFault"), std::string::npos) << t;
    EXPECT_NE(t.find("DIVBYZERO"), std::string::npos) << t;
    EXPECT_NE(t.find("FORCED"), std::string::npos) << t;
    EXPECT_NE(t.find("0x40001000"), std::string::npos) << t;
    EXPECT_NE(t.find("0x08000456"), std::string::npos) << t;
    // The registers named are those of the core's register description.
    EXPECT_STREQ(info.Registers, "R15,R14,R13,XPSR,MSP,PSP,CFSR,HFSR,MMFAR,BFAR");
    // A buffer smaller than the record is refused and left alone.
    char small[16];
    memset(small, 0x55, sizeof small);
    EXPECT_EQ(host_.Api().GetExceptionText(small, sizeof small), -1);
    EXPECT_EQ(small[0], 0x55);
}

TEST_F(ArmSlots, SemihostingTrapOperationCompletionAndOtherBreakpoints)
{
    // Three cases side by side: BKPT 0xAB is the Thumb semihosting trap, BKPT 7 is some other
    // breakpoint, and 0xBF00 is a NOP.
    host_.AddHalfwords(0x08000100, {0xBEAB, 0xBE07, 0xBF00});
    SEMIHOST_OP op{};
    uint64_t param = 0;
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x08000100, &op, &param, 0), SEMIHOST_TRAP_NONE)
        << "not active";
    ASSERT_EQ(host_.Api().InitSemihosting("ModeBP=0,BPAddress=0x08000200"), 0);
    // A bad address is refused, yet the earlier setup stays in force: the next trap is still
    // served.
    EXPECT_EQ(host_.Api().InitSemihosting("BPAddress=nonsense"), -1);
    probe_.setReg(0, 0x04);
    probe_.setReg(1, 0x20000010);
    ASSERT_EQ(host_.Api().HandleSemihostingTrap(0x08000100, &op, &param, 0), SEMIHOST_TRAP_SERVE);
    EXPECT_EQ(op.Operation, 4u);
    EXPECT_EQ(op.Kind, SEMIHOST_KIND_ARM_BKPT);
    EXPECT_EQ(op.ParamBlock, 0x20000010u);
    EXPECT_EQ(param, 0x20000010u);
    // With all ones as the address there is no opcode to look at; the request is taken from r0 and
    // r1 alone.
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(~0ull, &op, &param, 0), SEMIHOST_TRAP_SERVE)
        << "breakpoint mode";
    host_.Api().CompleteSemihostingOp(~0ull, ~0ull);
    EXPECT_EQ(probe_.getReg(0), 0xFFFFFFFFu) << "cancel writes -1 to r0";
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x08000102, &op, &param, 0), SEMIHOST_TRAP_REPORTED);
    const char *text = host_.Api().GetSemihostingTrapText(nullptr, -1, 0, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("BKPT #0x07 at 0x08000102"), std::string::npos) << text;
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x08000104, &op, &param, 0), SEMIHOST_TRAP_NONE);
    probe_.setRegError(1, 1);
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x08000100, &op, &param, 0), SEMIHOST_TRAP_NONE)
        << "unreadable r1 is no request";
    host_.Api().DeinitSemihosting();
    // The error on r1 is lifted first, so that the refusal below can only come from the shutdown
    // and not from the unreadable register.
    probe_.setRegError(1, 0);
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x08000100, &op, &param, 0), SEMIHOST_TRAP_NONE);
}

TEST_F(ArmSlots, ExceptionFrameUnwinding)
{
    // callerSpOffset is the number of bytes the core stacked. A basic frame is 8 words, 32 bytes;
    // the FP context adds 18 words, giving 104; bit 9 of the stacked xPSR adds a 4-byte pad,
    // giving 36 or 108.
    struct Case
    {
        uint32_t excReturn;
        uint32_t stackedXpsr;
        uint64_t callerSpOffset;
        const char *name;
    };
    // Every EXC_RETURN of a v7-M core with an FPU: handler mode, thread mode on the main stack,
    // thread mode on the process stack, each without and with the FP context.
    const Case cases[] = {
        {0xFFFFFFF9, 0x01000000, 32, "<exception frame, MSP>"},  // basic frame, main stack
        {0xFFFFFFF9, 0x01000200, 36, "<exception frame, MSP>"},  // with the 8-byte alignment pad
        {0xFFFFFFE9, 0x01000000, 104, "<exception frame, MSP>"}, // with FP context (Cortex-M4F)
        {0xFFFFFFF1, 0x01000000, 32, "<exception frame, MSP>"},  // over another handler
        {0xFFFFFFE1, 0x01000200, 108, "<exception frame, MSP>"}, // over a handler that used the FPU
        {0xFFFFFFFD, 0x01000000, 32, "<exception frame, PSP>"},  // over a task
        {0xFFFFFFED, 0x01000000, 104, "<exception frame, PSP>"}, // over a task that used the FPU
    };
    const uint64_t msp = 0x20000F00;
    const uint64_t psp = 0x20000800;
    constexpr uint32_t kPspRegister = 18; // the core's and the probe's number of PSP
    probe_.setReg(kPspRegister, psp);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.excReturn);
        // 0xFFFFFFFD has bit 2 set and gives psp; 0xFFFFFFF9 has it clear and gives msp.
        const uint64_t sp = (c.excReturn & 4) ? psp : msp; // where the core stacked
        host_.ClearMemory();
        hostWord(sp + 24, 0x08000300);
        hostWord(sp + 28, c.stackedXpsr);
        uint64_t values[16] = {};
        uint8_t status[16];
        memset(status, CORE_REG_STATUS_UNKNOWN, sizeof status);
        // SP names the main stack even in the PSP cases, so there the frame address must come from
        // the PSP read through the probe.
        values[13] = msp; // the handler's SP
        status[13] = CORE_REG_STATUS_VALID;
        values[15] = c.excReturn;
        status[15] = CORE_REG_STATUS_VALID;
        CORE_UNWIND_RULE rules[16];
        memset(rules, 0, sizeof rules);
        CORE_REG_SET frame{};
        frame.Count = 16;
        frame.Width = 8;
        frame.Values = reinterpret_cast<uint8_t *>(values);
        frame.Status = status;
        frame.RegRecords = rules;
        CORE_UNWIND_REQUEST req{};
        req.NumRegs = 16;
        // Frame and request share one rule array, so the rules written by UnwindFrame are also in
        // the frame given to GetFrameRegText.
        req.Rules = rules;
        ASSERT_EQ(host_.Api().UnwindFrame(&frame, &req), 0);
        // An exception stacks the address to resume at, not one behind a call instruction, so no
        // step back is needed to find the line.
        EXPECT_EQ(req.IsPreciseRetAddr, 1);
        EXPECT_EQ(rules[15].Count, 1u);
        EXPECT_EQ(rules[15].Pieces[0].Kind, (uint32_t)CORE_LOC_MEMORY);
        EXPECT_EQ(rules[15].Pieces[0].Address, sp + 24);
        EXPECT_EQ(rules[0].Pieces[0].Address, sp);
        EXPECT_EQ(rules[12].Pieces[0].Address, sp + 16);
        EXPECT_EQ(rules[14].Pieces[0].Address, sp + 20);
        // The caller's SP is not stored in the frame, so it is given as a computed constant: for
        // 0xFFFFFFE9, 0x20000F00 + 104 = 0x20000F68.
        EXPECT_EQ(rules[13].Pieces[0].Kind, (uint32_t)CORE_LOC_CONST);
        EXPECT_EQ(rules[13].Pieces[0].Value, sp + c.callerSpOffset) << std::hex << c.excReturn;
        EXPECT_EQ(rules[4].Count, 0u) << "callee-saved registers unchanged";
        char text[64];
        ASSERT_EQ(host_.Api().GetFrameRegText(&frame, text, sizeof text, &frame), 0);
        EXPECT_STREQ(text, c.name);
    }
    // Values no exception return takes stay with the call-frame information: LR's reset value,
    // bit 1 set, handler mode on the process stack, v7-M's fixed bits clear, no 0xFFFFFFxx form.
    for (uint32_t notExcReturn : {0xFFFFFFFFu, 0xFFFFFFFBu, 0xFFFFFFF5u, 0xFFFFFFE5u, 0xFFFFFF00u,
                                  0xFFFFFFB9u, 0xFFFFFFF8u, 0xFEFFFFFFu, 0x7FFFFFF9u}) {
        // Each value breaks one pattern: 0xFFFFFFF5 has bit 2 set with bit 3 clear, 0xFFFFFFB9 has
        // bit 6 clear, and 0xFFFFFFF8 differs from a valid return only in bit 0.
        SCOPED_TRACE(testing::Message() << std::hex << notExcReturn);
        uint64_t values[16] = {};
        uint8_t status[16];
        memset(status, CORE_REG_STATUS_UNKNOWN, sizeof status);
        values[13] = msp;
        status[13] = CORE_REG_STATUS_VALID;
        values[15] = notExcReturn;
        status[15] = CORE_REG_STATUS_VALID;
        CORE_UNWIND_RULE rules[16];
        memset(rules, 0, sizeof rules);
        CORE_REG_SET frame{};
        frame.Count = 16;
        frame.Width = 8;
        frame.Values = reinterpret_cast<uint8_t *>(values);
        frame.Status = status;
        frame.RegRecords = rules;
        CORE_UNWIND_REQUEST req{};
        req.NumRegs = 16;
        req.Rules = rules;
        EXPECT_EQ(host_.Api().UnwindFrame(&frame, &req), 1);
        EXPECT_EQ(rules[15].Count, 0u);
        char text[64];
        EXPECT_EQ(host_.Api().GetFrameRegText(&frame, text, sizeof text, &frame), -1);
    }
    // The process stack's frame where the target gives no PSP (QEMU's stub): the unwinding ends
    // with that answer. LR's reset value 0xFFFFFFFF is no exception return (bit 1 is clear in
    // every one) and stays with the call-frame information.
    probe_.setRegError(kPspRegister, 1);
    for (uint32_t excReturn : {0xFFFFFFFDu, 0xFFFFFFEDu, 0xFFFFFFFFu}) {
        uint64_t regs[16] = {};
        uint8_t known[16];
        memset(known, CORE_REG_STATUS_UNKNOWN, sizeof known);
        regs[13] = msp;
        known[13] = CORE_REG_STATUS_VALID;
        regs[15] = excReturn;
        known[15] = CORE_REG_STATUS_VALID;
        CORE_UNWIND_RULE rules[16];
        memset(rules, 0, sizeof rules);
        CORE_REG_SET frame{};
        frame.Count = 16;
        frame.Width = 8;
        frame.Values = reinterpret_cast<uint8_t *>(regs);
        frame.Status = known;
        frame.RegRecords = rules;
        CORE_UNWIND_REQUEST req{};
        req.NumRegs = 16;
        req.Rules = rules;
        // 0xFFFFFFFF also has bit 2 set, so testing that bit alone would wrongly report a missing
        // process stack pointer for it.
        EXPECT_EQ(host_.Api().UnwindFrame(&frame, &req),
                  excReturn == 0xFFFFFFFFu ? 1 : CORE_UNWIND_ANSWER_NO_STACK_POINTER)
            << std::hex << excReturn;
        char text[64];
        if (excReturn != 0xFFFFFFFFu) {
            // The frame can still be named without a stack pointer, since the EXC_RETURN value
            // alone tells which stack was used.
            ASSERT_EQ(host_.Api().GetFrameRegText(&frame, text, sizeof text, &frame), 0);
            EXPECT_STREQ(text, "<exception frame, PSP>");
        }
    }
    probe_.setRegError(kPspRegister, 0);
    // An ordinary frame is left to the call-frame information.
    uint64_t values[16] = {};
    uint8_t status[16] = {};
    values[15] = 0x08000300;
    CORE_REG_SET frame{};
    frame.Count = 16;
    frame.Width = 8;
    frame.Values = reinterpret_cast<uint8_t *>(values);
    frame.Status = status;
    // The request has no rule array and a register count of 0, so the plug-in must turn the frame
    // down before it writes a rule.
    CORE_UNWIND_REQUEST req{};
    EXPECT_NE(host_.Api().UnwindFrame(&frame, &req), 0);
}
