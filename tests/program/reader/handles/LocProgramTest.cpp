// Computed-value programs: the stack machine's arithmetic at both address widths (hand-worked
// values), the values it cannot give (a lost register, a division by zero, malformed programs),
// and the table that numbers each distinct program once.

#include "program/reader/handles/LocProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Only the opcode is required, since operations such as add and swap take what they need from the
// stack; the zero defaults then fill fields that carry nothing.
ELF_LOC_STEP Step(U32 op, U32 reg = 0, I64 operand = 0)
{
    return ELF_LOC_STEP{op, reg, operand};
}

// The constant travels in the signed operand, so Const(-8) can feed the signed division and
// remainder cases.
ELF_LOC_STEP Const(I64 value)
{
    return Step(ELF_LOC_STEP_CONST, 0, value);
}

// One program with the width it runs at and the outcome it must give. Value counts only when
// Status is ELF_LOC_PROGRAM_VALUE; the zeros in the lost and invalid rows are fillers.
struct RUN_CASE
{
    std::string Name;
    std::vector<ELF_LOC_STEP> Steps;
    U32 AddressBytes;
    ELF_LOC_PROGRAM_STATUS Status;
    U64 Value;
};

// Each case is interned first and then run by its number, so the table and the stack machine are
// exercised together. The width matters: 12 - 30 is -18, which reads as 0xFFFFFFEE with 4 address
// bytes and keeps its upper 32 one bits with 8.
TEST(LocProgram, RunsProgramsOverRegistersAndEntryValues)
{
    // Frame registers r0 = 7, r1 = 0xFFFFFFFF, r4 = 0x80000000; entry values r0 = 12, r1 = 30;
    // r2 is not recovered in the frame and has no entry value.
    const std::map<U32, U64> registers = {{0, 7}, {1, 0xFFFFFFFFull}, {4, 0x80000000ull}};
    const std::map<U32, U64> entryValues = {{0, 12}, {1, 30}};
    ELF_LOC_PROGRAM_INPUTS inputs;
    // The comma expression stores the value and then yields true. For a register missing from the
    // map, && stops before it, so the reader returns false and leaves *value untouched.
    inputs.ReadRegister = [&](U32 reg, U64 *value) {
        const auto found = registers.find(reg);
        return found != registers.end() && (*value = found->second, true);
    };
    // Register 0 is 12 here but 7 in the frame map, so a program that read from the wrong source
    // would give a different result.
    inputs.ReadEntryValue = [&](U32 reg, U64 *value) {
        const auto found = entryValues.find(reg);
        return found != entryValues.end() && (*value = found->second, true);
    };
    const ELF_LOC_STEP entry0 = Step(ELF_LOC_STEP_ENTRY_VALUE, 0), entry1 = Step(ELF_LOC_STEP_ENTRY_VALUE, 1);
    // Worked by hand: r1 + 1 wraps from 0xFFFFFFFF to 0 at 32 bits, so adding entry r0 leaves 12.
    // 7 xor 30 is 25, shifted left once 50, plus 5 gives 55. Division truncates toward zero, so -8
    // by 3 gives -2 with remainder -2. Neg then not turns 5 into -5 and then 4. The stack case
    // goes 2 9, 2 9 2, 2 2 9, 2 2, 2 2 2, 2 4, 6.
    const std::vector<RUN_CASE> cases = {
        {"entry r0 + entry r1", {entry0, entry1, Step(ELF_LOC_STEP_ADD)}, 4, ELF_LOC_PROGRAM_VALUE, 42},
        {"entry r0 * entry r1", {entry0, entry1, Step(ELF_LOC_STEP_MUL)}, 4, ELF_LOC_PROGRAM_VALUE, 360},
        {"entry r0 - entry r1 wraps at 32 bits",
         {entry0, entry1, Step(ELF_LOC_STEP_SUB)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         0xFFFFFFEEull},
        {"the same at 64 bits",
         {entry0, entry1, Step(ELF_LOC_STEP_SUB)},
         8,
         ELF_LOC_PROGRAM_VALUE,
         0xFFFFFFFFFFFFFFEEull},
        {"entry r0 + r1 + 1 (register plus offset)",
         {entry0, Step(ELF_LOC_STEP_REGISTER, 1, 1), Step(ELF_LOC_STEP_ADD)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         12},
        {"(r0 xor entry r1) << 1, plus 5",
         {Step(ELF_LOC_STEP_REGISTER, 0), entry1, Step(ELF_LOC_STEP_XOR), Const(1), Step(ELF_LOC_STEP_SHL),
          Step(ELF_LOC_STEP_PLUS_CONST, 0, 5)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         55},
        {"signed division of -8 by 3",
         {Const(-8), Const(3), Step(ELF_LOC_STEP_DIV)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         0xFFFFFFFEull},
        {"signed remainder of -8 by 3",
         {Const(-8), Const(3), Step(ELF_LOC_STEP_MOD)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         0xFFFFFFFEull},
        {"logical and arithmetic shift right",
         {Step(ELF_LOC_STEP_REGISTER, 4), Const(4), Step(ELF_LOC_STEP_SHR), Step(ELF_LOC_STEP_REGISTER, 4),
          Const(4), Step(ELF_LOC_STEP_SHRA), Step(ELF_LOC_STEP_OR)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         0xF8000000ull},
        {"a shift by the width or more",
         {Const(1), Const(40), Step(ELF_LOC_STEP_SHL)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         0},
        {"neg, not", {Const(5), Step(ELF_LOC_STEP_NEG), Step(ELF_LOC_STEP_NOT)}, 4, ELF_LOC_PROGRAM_VALUE, 4},
        {"over, swap, drop, dup",
         {Const(2), Const(9), Step(ELF_LOC_STEP_OVER), Step(ELF_LOC_STEP_SWAP), Step(ELF_LOC_STEP_DROP),
          Step(ELF_LOC_STEP_DUP), Step(ELF_LOC_STEP_MUL), Step(ELF_LOC_STEP_ADD)},
         4,
         ELF_LOC_PROGRAM_VALUE,
         6},
        {"a register the frame did not recover",
         {entry0, Step(ELF_LOC_STEP_REGISTER, 2), Step(ELF_LOC_STEP_ADD)},
         4,
         ELF_LOC_PROGRAM_LOST,
         0},
        {"an entry value the caller did not pass",
         {Step(ELF_LOC_STEP_ENTRY_VALUE, 2), entry1, Step(ELF_LOC_STEP_ADD)},
         4,
         ELF_LOC_PROGRAM_LOST,
         0},
        {"division by zero", {entry0, Const(0), Step(ELF_LOC_STEP_DIV)}, 4, ELF_LOC_PROGRAM_INVALID, 0},
    };
    for (const RUN_CASE &c : cases) {
        const U64 number = ElfLocProgram_Intern(c.Steps);
        // Even the lost and division-by-zero programs must get a number: they are well formed, and
        // their failure shows only when they run.
        ASSERT_NE(number, 0u) << c.Name;
        // No case expects 0xDEAD, so a run that reports a value without storing one is caught,
        // even where the expected result is 0.
        U64 value = 0xDEAD;
        EXPECT_EQ(ElfLocProgram_Run(number, c.AddressBytes, inputs, &value), c.Status) << c.Name;
        if (c.Status == ELF_LOC_PROGRAM_VALUE)
            EXPECT_EQ(value, c.Value) << c.Name;
    }
}

TEST(LocProgram, RefusesMalformedProgramsAndNumbersEachProgramOnce)
{
    const ELF_LOC_STEP entry0 = Step(ELF_LOC_STEP_ENTRY_VALUE, 0);
    // These cover an empty program, operations with too few values on the stack, a drop that
    // leaves no result, the unknown opcodes 0 and 99, and a program one step over the limit.
    const std::vector<std::vector<ELF_LOC_STEP>> malformed = {
        {},
        {Step(ELF_LOC_STEP_ADD)},
        {entry0, Step(ELF_LOC_STEP_ADD)},
        {entry0, Step(ELF_LOC_STEP_DROP)},
        {Step(ELF_LOC_STEP_SWAP)},
        {entry0, Step(0)},
        {entry0, Step(99)},
        std::vector<ELF_LOC_STEP>(size_t(ELF_LOC_PROGRAM_MAX_STEPS) + 1, entry0),
    };
    for (size_t i = 0; i < malformed.size(); ++i) {
        EXPECT_FALSE(ElfLocProgram_IsValid(malformed[i])) << i;
        // Interning must agree with the validity check, and 0 is its refusal, which is why no
        // valid program may be numbered 0.
        EXPECT_EQ(ElfLocProgram_Intern(malformed[i]), 0u) << i;
    }
    ELF_LOC_PROGRAM_INPUTS inputs;
    U64 value = 0;
    EXPECT_EQ(ElfLocProgram_Run(0, 4, inputs, &value), ELF_LOC_PROGRAM_INVALID);
    // A number that was not handed out is invalid, not lost: lost is for a sound program whose
    // inputs are missing.
    EXPECT_EQ(ElfLocProgram_Run(~0ull, 4, inputs, &value), ELF_LOC_PROGRAM_INVALID);
    EXPECT_TRUE(ElfLocProgram_Steps(0).empty());

    const std::vector<ELF_LOC_STEP> sum = {entry0, Step(ELF_LOC_STEP_ENTRY_VALUE, 1), Step(ELF_LOC_STEP_ADD)};
    // Only the last opcode differs from the sum, so the table has to compare step contents and not
    // just length or leading steps.
    std::vector<ELF_LOC_STEP> difference = sum;
    difference.back().Op = ELF_LOC_STEP_SUB;
    const U64 first = ElfLocProgram_Intern(sum);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ElfLocProgram_Intern(sum), first);
    EXPECT_NE(ElfLocProgram_Intern(difference), first);
    const std::vector<ELF_LOC_STEP> kept = ElfLocProgram_Steps(first);
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(kept.size(), sum.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].Op, sum[i].Op);
        EXPECT_EQ(kept[i].Register, sum[i].Register);
        EXPECT_EQ(kept[i].Operand, sum[i].Operand);
    }
    // A program without a register reads nothing: no inputs needed.
    EXPECT_EQ(ElfLocProgram_Run(ElfLocProgram_Intern({Const(3), Const(4), Step(ELF_LOC_STEP_MUL)}), 4, inputs,
                                &value),
              ELF_LOC_PROGRAM_VALUE);
    EXPECT_EQ(value, 12u);
    // A program that needs a register but has no reader has no value.
    EXPECT_EQ(ElfLocProgram_Run(first, 4, inputs, &value), ELF_LOC_PROGRAM_LOST);
}

} // namespace
