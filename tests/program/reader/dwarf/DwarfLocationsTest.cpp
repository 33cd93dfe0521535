// Location expressions and location lists: the translation of operation
// sequences (tables of cases), and an oracle test over the fixtures that checks
// every local and parameter at every line address of its function against the
// location entry llvm-dwarfdump shows for that PC.

#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/LocProgram.h"

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include <gtest/gtest.h>
#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace {

// Operands default to zero, so a table row spells only those its operation uses. They are unsigned
// 64-bit, so a negative offset goes in as its two's complement, as in U64(-20) for fbreg.
ELF_LOC_OP Op(U8 code, U64 operand1 = 0, U64 operand2 = 0, U64 operand3 = 0)
{
    return ELF_LOC_OP{code, operand1, operand2, operand3};
}

ELF_SYM_LOC_PIECE Piece(U32 kind)
{
    // The empty braces zero the whole piece, so fields that a kind does not use hold the same
    // value in every expectation built here.
    ELF_SYM_LOC_PIECE piece = {};
    piece.Kind = kind;
    return piece;
}

ELF_SYM_LOC Loc(std::vector<ELF_SYM_LOC_PIECE> pieces)
{
    // Nothing checks the number of pieces against ELF_LOC_MAX_PIECES, so callers must not pass
    // more than a location can hold. The tests pass one or two.
    ELF_SYM_LOC location = ElfLoc_Empty();
    for (const ELF_SYM_LOC_PIECE &piece : pieces)
        location.Pieces[location.Count++] = piece;
    return location;
}

ELF_SYM_LOC_PIECE Memory(U64 address)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_MEMORY);
    piece.Address = address;
    return piece;
}

ELF_SYM_LOC_PIECE Register(U32 reg, U64 size = 0)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_REGISTER);
    piece.Register = reg;
    piece.Size = size;
    return piece;
}

ELF_SYM_LOC_PIECE RegisterOffset(U32 reg, I64 offset)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_REGISTER_OFFSET);
    piece.Register = reg;
    piece.Offset = offset;
    return piece;
}

// Memory at register plus offset. The register and offset go into the inner fields and the outer
// Offset stays 0, so "breg7 8" becomes InnerRegister 7 and InnerOffset 8.
ELF_SYM_LOC_PIECE MemRegisterOffset(U32 reg, I64 offset)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_MEM_REGISTER_OFFSET);
    piece.InnerKind = ELF_LOC_REGISTER_OFFSET;
    piece.InnerRegister = reg;
    piece.InnerOffset = offset;
    return piece;
}

// Memory at the address held in the pointer's place, plus an offset.
ELF_SYM_LOC_PIECE Through(const ELF_SYM_LOC_PIECE &pointer, I64 offset = 0, U64 size = 0)
{
    // The kind is the same as for plain memory at register plus offset, and InnerKind tells them
    // apart. ELF_LOC_REGISTER_OFFSET means the address is the register sum itself; another inner
    // kind means the address is first read from that place.
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_MEM_REGISTER_OFFSET);
    piece.InnerKind = pointer.Kind;
    piece.InnerAddress = pointer.Address;
    // A pointer that itself lies in memory at a register keeps its register and offset in its
    // inner fields, other kinds in the plain ones. Its own InnerKind is not carried over, so this
    // can express one level of indirection and no more.
    piece.InnerRegister =
        pointer.Kind == ELF_LOC_MEM_REGISTER_OFFSET ? pointer.InnerRegister : pointer.Register;
    piece.InnerOffset = pointer.Kind == ELF_LOC_MEM_REGISTER_OFFSET ? pointer.InnerOffset : pointer.Offset;
    piece.Offset = offset;
    piece.Size = size;
    return piece;
}

ELF_SYM_LOC_PIECE WithOffset(U32 kind, I64 offset)
{
    // For kinds whose base the piece does not name: the frame base of the function, or the start
    // of the parent object for a member.
    ELF_SYM_LOC_PIECE piece = Piece(kind);
    piece.Offset = offset;
    return piece;
}

ELF_SYM_LOC_PIECE StackConst(U64 value)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_STACK_VALUE);
    // The inner kind says what the stack value is made of, while the number itself stays in the
    // outer Value field.
    piece.InnerKind = ELF_LOC_CONST;
    piece.Value = value;
    return piece;
}

std::string Describe(const ELF_SYM_LOC &location)
{
    std::ostringstream text;
    text << "count " << location.Count;
    // Count is checked against the array size as well, so a malformed location can still be
    // printed in a failure message without reading past Pieces.
    for (U32 i = 0; i < location.Count && i < ELF_LOC_MAX_PIECES; ++i) {
        const ELF_SYM_LOC_PIECE &p = location.Pieces[i];
        // std::hex stays in force on a stream until it is changed, so each hexadecimal field is
        // followed by std::dec; otherwise the sizes, registers and offsets after it would print in
        // hexadecimal too.
        text << " {kind " << p.Kind << " addr 0x" << std::hex << p.Address << std::dec << " size " << p.Size
             << " reg " << p.Register << " off " << p.Offset << " value 0x" << std::hex << p.Value << std::dec
             << " inner " << p.InnerKind << "/0x" << std::hex << p.InnerAddress << std::dec << "/"
             << p.InnerRegister << "/" << p.InnerOffset << "}";
    }
    return text.str();
}

ELF_SYM_LOC Translate(const std::vector<ELF_LOC_OP> &ops, U16 attribute = DW_AT_location,
                      I32 *status = nullptr)
{
    // The range from 0 to the highest address leaves the PC out of the matter. The descriptor
    // borrows the vector's storage, so it is valid only while ops lives.
    ELF_LOC_DESC desc = {0, ~0ull, U32(ops.size()), ops.data()};
    ELF_SYM_LOC location = ElfLoc_Empty();
    // No file is passed, so operations that need one, such as DW_OP_call_frame_cfa, must fail
    // here. The location starts out empty, which keeps a failed translation from showing stale
    // pieces.
    I32 result = ELFAPI_TranslateLocDesc(nullptr, 0x100, attribute, &desc, &location);
    if (status)
        *status = result;
    return location;
}

// One row of the table. An expectation without pieces also stands for status -1, so a row cannot
// ask for success with an empty location.
struct OpCase
{
    const char *Name;
    std::vector<ELF_LOC_OP> Ops;
    // The attribute decides what the same operations mean: "breg13 0" is the value register 13
    // plus 0 for DW_AT_frame_base, but memory at that address for DW_AT_location.
    U16 Attribute;
    ELF_SYM_LOC Expected; // Count 0: no location
};

// A computed-value piece of these steps (the table numbers equal programs equally).
ELF_SYM_LOC_PIECE Computed(const std::vector<ELF_LOC_STEP> &steps)
{
    ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_COMPUTED_VALUE);
    // The piece carries the number of the program, not its steps. The table of cases is built
    // before anything is translated, so these programs are numbered first and the translation must
    // arrive at the same numbers.
    piece.Value = ElfLocProgram_Intern(steps);
    return piece;
}

TEST(DwarfLocations, TranslatesOperationSequences)
{
    // Wider than 32 bits, so a constant cut to half its size on the way would be noticed.
    const U64 big = 0x123456789ABCDEFull;
    ELF_SYM_LOC_PIECE twoRegs0 = Register(0, 4), twoRegs1 = Register(1, 4);
    // A DW_OP_piece with no operation before it describes bytes that have no place. The piece
    // still takes a slot, because the register piece after it must stay at bytes 4 to 7 of the
    // object.
    ELF_SYM_LOC_PIECE optimisedOut = Piece(ELF_LOC_NONE);
    optimisedOut.Size = 4;
    ELF_SYM_LOC_PIECE constant = Piece(ELF_LOC_CONST);
    constant.Value = big;
    // Expected for "breg7 4, plus_uconst 8, stack_value": the two offsets add up to 12 and the
    // result is a value, not the memory it would point at.
    ELF_SYM_LOC_PIECE stackBreg = Piece(ELF_LOC_STACK_VALUE);
    stackBreg.InnerKind = ELF_LOC_REGISTER_OFFSET;
    stackBreg.InnerRegister = 7;
    stackBreg.InnerOffset = 12;

    // Note how deref reads in these rows. With stack_value the object's value is what the place
    // holds, so "breg13 8, deref, stack_value" is simply memory at register 13 plus 8. Without it
    // the place holds a pointer, and the object is in memory at that pointer. For a frame base,
    // the deref form without stack_value also gives the plain memory piece.
    const std::vector<OpCase> cases = {
        {"addr", {Op(DW_OP_addr, 0x2000)}, DW_AT_location, Loc({Memory(0x2000)})},
        {"addr plus_uconst",
         {Op(DW_OP_addr, 0x2000), Op(DW_OP_plus_uconst, 8)},
         DW_AT_location,
         Loc({Memory(0x2008)})},
        {"addrx (address read by the library)",
         {Op(DW_OP_addrx, 0x20000030)},
         DW_AT_location,
         Loc({Memory(0x20000030)})},
        {"fbreg",
         {Op(DW_OP_fbreg, U64(-20))},
         DW_AT_location,
         Loc({WithOffset(ELF_LOC_MEM_FRAME_BASE_OFFSET, -20)})},
        {"frame base breg13", {Op(DW_OP_breg0 + 13, 0)}, DW_AT_frame_base, Loc({RegisterOffset(13, 0)})},
        {"variable breg7 8", {Op(DW_OP_breg0 + 7, 8)}, DW_AT_location, Loc({MemRegisterOffset(7, 8)})},
        {"bregx frame base", {Op(DW_OP_bregx, 33, U64(-4))}, DW_AT_frame_base, Loc({RegisterOffset(33, -4)})},
        {"bregx variable", {Op(DW_OP_bregx, 33, 16)}, DW_AT_location, Loc({MemRegisterOffset(33, 16)})},
        {"reg, regx", {Op(DW_OP_reg0 + 31)}, DW_AT_location, Loc({Register(31)})},
        {"two register pieces",
         {Op(DW_OP_reg0), Op(DW_OP_piece, 4), Op(DW_OP_reg1), Op(DW_OP_piece, 4)},
         DW_AT_location,
         Loc({twoRegs0, twoRegs1})},
        {"third piece dropped",
         {Op(DW_OP_reg0), Op(DW_OP_piece, 4), Op(DW_OP_reg1), Op(DW_OP_piece, 4), Op(DW_OP_reg2),
          Op(DW_OP_piece, 4)},
         DW_AT_location,
         Loc({twoRegs0, twoRegs1})},
        {"optimised-out first half keeps its place",
         {Op(DW_OP_piece, 4), Op(DW_OP_reg1), Op(DW_OP_piece, 4)},
         DW_AT_location,
         Loc({optimisedOut, twoRegs1})},
        {"reg plus_uconst",
         {Op(DW_OP_reg0 + 3), Op(DW_OP_plus_uconst, 4)},
         DW_AT_location,
         Loc({RegisterOffset(3, 4)})},
        {"breg plus_uconst stays memory at register",
         {Op(DW_OP_breg0 + 7, 8), Op(DW_OP_plus_uconst, 4)},
         DW_AT_location,
         Loc({MemRegisterOffset(7, 12)})},
        {"lit5 stack_value",
         {Op(DW_OP_lit0 + 5), Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({StackConst(5)})},
        {"constu stack_value",
         {Op(DW_OP_constu, 5), Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({StackConst(5)})},
        {"const8u", {Op(DW_OP_const8u, big)}, DW_AT_location, Loc({constant})},
        {"breg stack_value is register plus offset",
         {Op(DW_OP_breg0 + 7, 4), Op(DW_OP_plus_uconst, 8), Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({stackBreg})},
        {"frame base breg13 8 deref",
         {Op(DW_OP_breg0 + 13, 8), Op(DW_OP_deref)},
         DW_AT_frame_base,
         Loc({MemRegisterOffset(13, 8)})},
        {"variable breg13 8 deref stack_value",
         {Op(DW_OP_breg0 + 13, 8), Op(DW_OP_deref), Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({MemRegisterOffset(13, 8)})},
        {"member offset",
         {Op(DW_OP_plus_uconst, 12)},
         DW_AT_data_member_location,
         Loc({WithOffset(ELF_LOC_PARENT_LOC_OFFSET, 12)})},
        // Objects reached through a pointer (by-reference parameters, VLAs): memory
        // at the value of the pointer's place.
        {"variable breg13 8 deref (a pointer to the object)",
         {Op(DW_OP_breg0 + 13, 8), Op(DW_OP_deref)},
         DW_AT_location,
         Loc({Through(MemRegisterOffset(13, 8))})},
        {"fbreg -12 deref",
         {Op(DW_OP_fbreg, U64(-12)), Op(DW_OP_deref)},
         DW_AT_location,
         Loc({Through(WithOffset(ELF_LOC_MEM_FRAME_BASE_OFFSET, -12))})},
        {"addr deref plus_uconst: the offset is added to the pointer",
         {Op(DW_OP_addr, 0x2000), Op(DW_OP_deref), Op(DW_OP_plus_uconst, 4)},
         DW_AT_location,
         Loc({Through(Memory(0x2000), 4)})},
        {"fbreg deref in a piece, register in the other",
         {Op(DW_OP_fbreg, 8), Op(DW_OP_deref), Op(DW_OP_piece, 4), Op(DW_OP_reg0 + 2), Op(DW_OP_piece, 4)},
         DW_AT_location,
         Loc({Through(WithOffset(ELF_LOC_MEM_FRAME_BASE_OFFSET, 8), 0, 4), Register(2, 4)})},
        {"deref plus_uconst stack_value has no form",
         {Op(DW_OP_fbreg, 8), Op(DW_OP_deref), Op(DW_OP_plus_uconst, 4), Op(DW_OP_stack_value)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"two derefs",
         {Op(DW_OP_fbreg, 8), Op(DW_OP_deref), Op(DW_OP_deref)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"arithmetic",
         {Op(DW_OP_breg0, 0), Op(DW_OP_lit0 + 1), Op(DW_OP_plus), Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({Computed(
             {{ELF_LOC_STEP_REGISTER, 0, 0}, {ELF_LOC_STEP_CONST, 0, 1}, {ELF_LOC_STEP_ADD, 0, 0}})})},
        {"minus between pieces",
         {Op(DW_OP_reg0), Op(DW_OP_piece, 4), Op(DW_OP_breg0 + 1, 0), Op(DW_OP_lit0 + 1), Op(DW_OP_minus),
          Op(DW_OP_stack_value), Op(DW_OP_piece, 4)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"bit_piece", {Op(DW_OP_reg0), Op(DW_OP_bit_piece, 3, 0)}, DW_AT_location, ElfLoc_Empty()},
        {"computed: breg0 + breg1 + 4",
         {Op(DW_OP_breg0, 0), Op(DW_OP_breg0 + 1, U64(-2)), Op(DW_OP_plus), Op(DW_OP_plus_uconst, 4),
          Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({Computed({{ELF_LOC_STEP_REGISTER, 0, 0},
                        {ELF_LOC_STEP_REGISTER, 1, -2},
                        {ELF_LOC_STEP_ADD, 0, 0},
                        {ELF_LOC_STEP_PLUS_CONST, 0, 4}})})},
        {"computed: (lit3 xor addr) >> 2",
         {Op(DW_OP_lit0 + 3), Op(DW_OP_addr, 0x2000), Op(DW_OP_xor), Op(DW_OP_lit0 + 2), Op(DW_OP_shr),
          Op(DW_OP_stack_value)},
         DW_AT_location,
         Loc({Computed({{ELF_LOC_STEP_CONST, 0, 3},
                        {ELF_LOC_STEP_CONST, 0, 0x2000},
                        {ELF_LOC_STEP_XOR, 0, 0},
                        {ELF_LOC_STEP_CONST, 0, 2},
                        {ELF_LOC_STEP_SHR, 0, 0}})})},
        {"a computed address (no stack_value)",
         {Op(DW_OP_breg0, 0), Op(DW_OP_breg0 + 1, 0), Op(DW_OP_plus)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"computed from memory",
         {Op(DW_OP_breg0, 0), Op(DW_OP_deref), Op(DW_OP_lit0 + 1), Op(DW_OP_plus), Op(DW_OP_stack_value)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"an operation short of operands",
         {Op(DW_OP_breg0, 0), Op(DW_OP_plus), Op(DW_OP_stack_value)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"two values without an operation", {Op(DW_OP_reg0), Op(DW_OP_reg1)}, DW_AT_location, ElfLoc_Empty()},
        {"stack_value alone", {Op(DW_OP_stack_value)}, DW_AT_location, ElfLoc_Empty()},
        {"only optimised-out parts",
         {Op(DW_OP_piece, 4), Op(DW_OP_piece, 4)},
         DW_AT_location,
         ElfLoc_Empty()},
        {"call_frame_cfa without a file", {Op(DW_OP_call_frame_cfa)}, DW_AT_frame_base, ElfLoc_Empty()},
        {"entry value without a library",
         {Op(DW_OP_entry_value, 1, 0), Op(DW_OP_stack_value)},
         DW_AT_location,
         ElfLoc_Empty()},
    };
    for (const OpCase &c : cases) {
        I32 status = 0;
        ELF_SYM_LOC location = Translate(c.Ops, c.Attribute, &status);
        // Success and a non-empty location go together: a row that expects pieces must return 0,
        // and a row that expects none must return -1.
        EXPECT_EQ(status, c.Expected.Count ? 0 : -1) << c.Name;
        EXPECT_TRUE(ElfLoc_Equal(location, c.Expected))
            << c.Name << ": got " << Describe(location) << ", expected " << Describe(c.Expected);
    }
}

// No expected locations here: random input must merely give a well-formed location, and a status
// that agrees with whether it has pieces.
TEST(DwarfLocations, RandomOperationSequencesGiveWellFormedLocations)
{
    ElfTest::LogCapture log;
    // The seed is fixed, so a failing round comes back in each run of the same build. It must not
    // be zero, since the shifts and xors below would then yield zero for ever.
    U64 state = 0x9E3779B97F4A7C15ull;
    // A 64-bit xorshift generator. The state is captured by reference because each call has to
    // carry on from the number before.
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 6, so the empty expression is among the inputs.
        std::vector<ELF_LOC_OP> ops(next() % 7);
        for (ELF_LOC_OP &op : ops) {
            // The order in which C++ evaluates these four calls is not fixed, so another compiler
            // may deal the same random numbers to different operands.
            op = Op(U8(next()), next(), next(), next());
            // Operations with a block carry a pointer from the library: not made up here.
            if (op.Code == DW_OP_implicit_value || op.Code == DW_OP_entry_value ||
                op.Code == DW_OP_GNU_entry_value || op.Code == DW_OP_const_type)
                op.Code = DW_OP_piece;
        }
        // Even rounds translate as a variable and odd rounds as a frame base, as the two
        // attributes take different paths for register operations.
        U16 attribute = (round & 1) ? DW_AT_frame_base : DW_AT_location;
        I32 status = 0;
        ELF_SYM_LOC location = Translate(ops, attribute, &status);
        // A fatal check, so the first bad round ends the test instead of filling the output with
        // up to 20000 failures.
        ASSERT_TRUE(ElfLoc_IsWellFormed(location));
        // Callers may test either the status or the piece count; the two must not disagree, even
        // for an empty sequence.
        ASSERT_EQ(status == 0, location.Count != 0);
    }
}

TEST(DwarfLocations, ImplicitValuesKeepEightBytesAndReportLonger)
{
    // The bytes are all different and in rising order, so a shifted, reversed or truncated copy
    // would not compare equal.
    const U8 bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ElfTest::LogCapture log;
    // The second operand is the address of the bytes, cast to an integer in the way libdwarf hands
    // over a block. The array must outlive the call.
    ELF_SYM_LOC four = Translate({Op(DW_OP_implicit_value, 4, U64(uintptr_t(bytes)))});
    ASSERT_EQ(four.Count, 1u);
    EXPECT_EQ(four.Pieces[0].Kind, U32(ELF_LOC_CONST));
    EXPECT_EQ(four.Pieces[0].Size, 4u);
    U8 stored[8];
    ElfLoc_GetValueBytes(four.Pieces[0], stored);
    // Only the first 4 of the 8 stored bytes belong to this value, so the comparison stops there.
    EXPECT_EQ(std::memcmp(stored, bytes, 4), 0);
    // This has to come before the 12-byte value is translated, since that one puts its report into
    // the same log.
    EXPECT_FALSE(log.HasCode(ELFAPI_ERR_IMPLICIT_VALUE_TOO_LARGE));

    ELF_SYM_LOC twelve = Translate({Op(DW_OP_implicit_value, 12, U64(uintptr_t(bytes)))});
    ASSERT_EQ(twelve.Count, 1u);
    // A piece has room for 8 value bytes. Of the 12 given, bytes 1 to 8 are kept and the size says
    // 8, and the loss is reported in the log.
    EXPECT_EQ(twelve.Pieces[0].Size, 8u);
    ElfLoc_GetValueBytes(twelve.Pieces[0], stored);
    EXPECT_EQ(std::memcmp(stored, bytes, 8), 0);
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_IMPLICIT_VALUE_TOO_LARGE));
}

TEST(DwarfLocations, ReportsWhyALocationIsMissing)
{
    ElfTest::LogCapture log;
    // A computed value that reads memory has no form here.
    Translate(
        {Op(DW_OP_breg0, 0), Op(DW_OP_deref), Op(DW_OP_lit0 + 1), Op(DW_OP_plus), Op(DW_OP_stack_value)});
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_LOCATION_ELEMENT));
    // A piece of 3 bits does not fill whole bytes, which has a report code of its own.
    Translate({Op(DW_OP_reg0), Op(DW_OP_bit_piece, 3, 0)});
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_UNALIGNED_PIECE));
    // More pieces than a location holds: the first two are kept, and the report
    // names the part of the object that is not shown.
    ELF_SYM_LOC kept = Translate({Op(DW_OP_reg0), Op(DW_OP_piece, 4), Op(DW_OP_reg1), Op(DW_OP_piece, 4),
                                  Op(DW_OP_reg2), Op(DW_OP_piece, 2), Op(DW_OP_piece, 2)});
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_TOO_MANY_LOCATION_PARTS));
    EXPECT_TRUE(ElfLoc_Equal(kept, Loc({Register(0, 4), Register(1, 4)}))) << Describe(kept);
    // Pieces are numbered from 1 and bytes from 0. The two kept pieces cover 4 + 4 bytes, 0 to 7;
    // the two dropped ones have 2 bytes each and so cover 8 to 11. The last has no operation
    // before it, yet its bytes still count.
    EXPECT_TRUE(log.HasText("location pieces 3 to 4 (bytes 8 to 11 of the object) are not shown"));
}

TEST(DwarfLocations, SelectsTheEntryThatCoversThePc)
{
    const ELF_LOC_OP first[] = {Op(DW_OP_reg0)};
    const ELF_LOC_OP second[] = {Op(DW_OP_reg0 + 1)};
    const ELF_LOC_OP atPoint[] = {Op(DW_OP_reg0 + 2)};
    // The ranges are offsets from the base 0x8000 passed below, with an exclusive end. The first
    // entry has neither a range nor operations, as an entry that could not be read would, and must
    // be passed over.
    const ELF_LOC_DESC list[] = {
        {0, 0, 0, nullptr}, // missing
        {0x100, 0x120, 1, first},   {0x120, 0x180, 1, second},
        {0x200, 0x200, 1, atPoint}, // empty range: no effect, not even at its own address
        {0x1F0, 0x210, 1, first},
    };
    struct Case
    {
        U64 Pc;
        I32 Status;
        // The register numbers identify the chosen entry: 0 for the entries made of first, 1 for
        // second. Register 2 would mean that the empty range was wrongly taken.
        I32 Register; // -1: empty
    } cases[] = {
        {0x8120, 0, 1}, {0x811F, 0, 0}, {0x8100, 0, 0},   {0x80FF, -1, -1}, {0x8180, -1, -1},
        {0x8200, 0, 0}, {0x8201, 0, 0}, {0x8210, -1, -1}, {0, 0, 0},        {~0ull, 0, 0},
    };
    // PC 0x811F is offset 0x11F, the last address of the first range, and gives register 0; 0x8120
    // starts the next range and gives register 1. At 0x8200 the empty range is passed over for
    // 0x1F0 to 0x210. PCs 0 and ~0 lie in no range, yet must succeed with register 0, which the
    // first non-empty entry gives.
    for (const Case &c : cases) {
        // Register 9 appears in no entry, so a failed lookup that left the caller's location as it
        // was would be caught by the check for an empty one.
        ELF_SYM_LOC location = Loc({Register(9)});
        I32 status = ELFAPI_SelectLocListEntry(nullptr, 5, list, c.Pc, 0x8000, DW_AT_location, &location);
        EXPECT_EQ(status, c.Status) << std::hex << c.Pc;
        if (c.Register < 0)
            EXPECT_EQ(location.Count, 0u) << std::hex << c.Pc;
        else
            EXPECT_TRUE(ElfLoc_Equal(location, Loc({Register(U32(c.Register))}))) << std::hex << c.Pc;
    }
    // A range whose end passes the top of the address space ends there.
    const ELF_LOC_DESC high[] = {{0x10, 0x40, 1, first}};
    ELF_SYM_LOC location;
    // The base is 0xFFFFFFFFFFFFFFDF, so the range starts at 0xFFFFFFFFFFFFFFEF, while its end
    // would wrap round to 0x1F. The PC 0xFFFFFFFFFFFFFFFE must still be found, which a plain
    // comparison with the wrapped end would miss.
    EXPECT_EQ(ELFAPI_SelectLocListEntry(nullptr, 1, high, ~0ull - 1, ~0ull - 0x20, DW_AT_location, &location),
              0);
    // The location still holds the result of the call before, so the count check after this shows
    // that a null list clears the output as well as failing.
    EXPECT_EQ(ELFAPI_SelectLocListEntry(nullptr, 1, nullptr, 0x10, 0, DW_AT_location, &location), -1);
    EXPECT_EQ(location.Count, 0u);
}

// ---- Oracle ---------------------------------------------------------------------------

// The fixtures whose locals and parameters are checked, then $TELVO_EXTRA_ELF_DIR.
std::vector<std::string> LocationFixtures()
{
    std::vector<std::string> paths;
    for (const char *name : {"c-corpus-cm4-O0-dwarf5.elf",
                             "c-corpus-cm4-O2-dwarf5.elf",
                             "c-corpus-cm4-O2-dwarf4.elf",
                             "c-corpus-cm4-O2-dwarf2.elf",
                             "c-corpus-rv32imac-O0-dwarf5.elf",
                             "c-corpus-rv32imac-O2-dwarf5.elf",
                             "c-corpus-rv64gc-O0-dwarf5.elf",
                             "c-corpus-rv64gc-O2-dwarf5.elf",
                             "c-corpus-clang-cm4-O0-dwarf5.elf",
                             "c-corpus-clang-cm4-O2-dwarf5.elf",
                             "c-corpus-clang-rv32imac-O0-dwarf5.elf",
                             "c-corpus-armbe-O2-dwarf5.elf",
                             "c-corpus-cm4-O0-g.elf",
                             "c-corpus-cm4-O2-g.elf",
                             "loc-cpp-cm4-O0-g.elf",
                             "loc-cpp-cm4-O2-g.elf",
                             "loc-cpp-clang-cm4-O0-g.elf",
                             "loc-cpp-clang-cm4-O2-g.elf",
                             "loc-c-cm4-O0-g.elf",
                             "loc-c-cm4-O2-g.elf",
                             "loc-c-clang-cm4-O0-g.elf",
                             "loc-c-clang-cm4-O2-g.elf"}) {
        // The build makes every one of them (scripts/setup installs the compilers).
        paths.push_back(ElfTest::TargetPath(name));
    }
    // The variable adds programs to the fixed list. They go through the same checks, including
    // those that want at least one compared and one located sample per file.
    if (std::getenv("TELVO_EXTRA_ELF_DIR")) {
        std::vector<std::string> all = ElfTest::ProgramFixtures();
        // The comparison is by text, so the variable has to be spelt the way the listed paths
        // begin.
        const std::string extra = std::getenv("TELVO_EXTRA_ELF_DIR");
        for (const std::string &path : all)
            if (path.compare(0, extra.size(), extra) == 0)
                paths.push_back(path);
    }
    return paths;
}

// Splits an expression at the commas outside parentheses. "DW_OP_entry_value(DW_OP_reg0 R0),
// DW_OP_stack_value" gives two operations, with the nested expression left whole in the first.
std::vector<std::string> SplitOps(const std::string &text)
{
    std::vector<std::string> ops;
    int depth = 0;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        if (depth == 0 && c == ',') {
            ops.push_back(current);
            current.clear();
            // The blanks after a comma must go, because the callers compare operation names from
            // the first character on.
            while (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        current += c;
    }
    // The last operation has no comma after it. Empty text adds nothing here, so it gives an empty
    // list.
    if (!current.empty())
        ops.push_back(current);
    return ops;
}

std::vector<std::string> LocationWords(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

U64 Number(const std::string &text)
{
    // Base 0 takes both "0x2000" and "12". Parsing stops at the first character that does not fit,
    // so trailing text does no harm, but text without a number reads as 0.
    return std::strtoull(text.c_str(), nullptr, 0);
}

// DWARF register number of a register name as llvm-dwarfdump prints it (ARM and
// RISC-V); -1 when unknown.
I64 RegisterOfName(const std::string &name)
{
    // These ARM names have no digit in second place and must be settled before the check below
    // turns them down.
    if (name == "SP")
        return 13;
    if (name == "LR")
        return 14;
    if (name == "PC")
        return 15;
    if (name.size() < 2 || !isdigit(U8(name[1])))
        return -1;
    // Parsing stops after the digits, so a suffix on the name is ignored.
    I64 n = std::strtoll(name.c_str() + 1, nullptr, 10);
    // R and X numbers are used as they are, while the floating-point banks start at fixed numbers:
    // F10 is 32 + 10 = 42, S3 is 64 + 3 = 67 and D8 is 256 + 8 = 264.
    switch (name[0]) {
    case 'R':
    case 'X':
        return n;
    case 'F':
        return 32 + n;
    case 'S':
        return 64 + n;
    case 'D':
        return 256 + n;
    default:
        return -1;
    }
}

struct ExpectContext
{
    // Borrowed from the map the test holds for the file. It stays null when the unit names no
    // address base or the dump has no table there.
    const std::vector<U64> *AddrTable = nullptr;
    // The parser sets this flag but does not clear it, so the caller must reset it before each
    // sample. It is also set for a DW_OP_addrx index that the table does not hold.
    bool Unknown = false; // a register name without a number: the sample is skipped
};

// One location operation of the text as a piece; nullopt when it is not one.
std::optional<ELF_SYM_LOC_PIECE> PieceOfText(const std::string &op, ExpectContext *context)
{
    std::vector<std::string> words = LocationWords(op);
    if (words.empty())
        return std::nullopt;
    const std::string &name = words[0];
    auto startsWith = [&](const char *prefix) { return name.rfind(prefix, 0) == 0; };
    // The prefix would match DW_OP_regx and DW_OP_regval_type as well, whose register is an
    // operand and not part of the name. For "DW_OP_reg13" the text after the 9 prefix characters
    // is "13".
    if (startsWith("DW_OP_reg") && name != "DW_OP_regx" && name != "DW_OP_regval_type")
        return Register(U32(Number(name.substr(9))));
    if (name == "DW_OP_regx" || name == "DW_OP_regval_type") {
        I64 reg = words.size() > 1 ? RegisterOfName(words[1]) : -1;
        if (reg < 0) {
            // A placeholder register goes back instead of nullopt, so that the sample is skipped
            // and not taken for an expression that has no location.
            context->Unknown = true;
            return Register(0);
        }
        return Register(U32(reg));
    }
    if (startsWith("DW_OP_breg") && name != "DW_OP_bregx" && words.size() > 1) {
        // The operand reads like "SP+8" or "R7-4". Parsing from the sign on drops the register
        // name and keeps the sign; the register number comes from the operation's own name.
        size_t sign = words[1].find_first_of("+-");
        if (sign == std::string::npos)
            return std::nullopt;
        I64 offset = std::strtoll(words[1].c_str() + sign, nullptr, 10);
        // Given as memory at the register, which suits a variable. Callers that need the bare sum,
        // for stack_value or for a step of a computed value, take it from the inner fields.
        return MemRegisterOffset(U32(Number(name.substr(10))), offset);
    }
    if (name == "DW_OP_fbreg" && words.size() > 1)
        return WithOffset(ELF_LOC_MEM_FRAME_BASE_OFFSET, std::strtoll(words[1].c_str(), nullptr, 0));
    if (name == "DW_OP_addr" && words.size() > 1)
        return Memory(Number(words[1]));
    if (name == "DW_OP_addrx" && words.size() > 1) {
        U64 index = Number(words[1]);
        // Without a table, or with an index past its end, the address cannot be known from the
        // dump, so the sample is marked to be skipped.
        if (!context->AddrTable || index >= context->AddrTable->size()) {
            context->Unknown = true;
            return Memory(0);
        }
        return Memory((*context->AddrTable)[index]);
    }
    if (startsWith("DW_OP_lit")) {
        ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_CONST);
        piece.Value = Number(name.substr(9));
        return piece;
    }
    if ((startsWith("DW_OP_const") && name != "DW_OP_const_type") && words.size() > 1) {
        ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_CONST);
        // Names ending in "s" are the signed forms. They are read as signed and then widened, so
        // -1 becomes sixty-four set bits.
        piece.Value = startsWith("DW_OP_consts") || name.back() == 's'
                          ? U64(std::strtoll(words[1].c_str(), nullptr, 0))
                          : Number(words[1]);
        return piece;
    }
    if (name == "DW_OP_implicit_value" && words.size() > 1) {
        U64 size = Number(words[1]);
        // The operand after the size is one word per byte. More than 8 bytes do not fit a piece,
        // and a size larger than the words that follow cannot be read; both give no piece.
        if (size > 8 || words.size() < 2 + size)
            return std::nullopt;
        U8 bytes[8] = {};
        for (U64 i = 0; i < size; ++i)
            bytes[i] = U8(Number(words[2 + i]));
        ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_CONST);
        ElfLoc_SetValueBytes(&piece, bytes, U32(size));
        piece.Size = size;
        return piece;
    }
    // Words are cut at blanks, so the first word here is the name with its bracket and the start
    // of the nested operation, such as "DW_OP_entry_value(DW_OP_reg0".
    if (startsWith("DW_OP_entry_value(") || startsWith("DW_OP_GNU_entry_value(")) {
        size_t open = op.find('('), close = op.rfind(')');
        // From the first opening to the last closing bracket. The inner text is parsed by the same
        // functions, and just one plain register is accepted as its result.
        std::vector<std::string> inner = SplitOps(op.substr(open + 1, close - open - 1));
        if (inner.size() != 1)
            return std::nullopt;
        std::optional<ELF_SYM_LOC_PIECE> location = PieceOfText(inner[0], context);
        if (!location || location->Kind != ELF_LOC_REGISTER)
            return std::nullopt;
        ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_ENTRY_VALUE);
        piece.InnerKind = ELF_LOC_REGISTER;
        piece.InnerRegister = location->Register;
        return piece;
    }
    return std::nullopt;
}

// The stack operations a computed value may hold, by their names in the dump.
const std::map<std::string, U32> &StackStepsByName()
{
    // Built once and shared by later calls. Lookups use the whole operation text, so
    // "DW_OP_plus_uconst 4" does not match DW_OP_plus and is handled on its own.
    static const std::map<std::string, U32> steps = {
        {"DW_OP_dup", ELF_LOC_STEP_DUP},   {"DW_OP_drop", ELF_LOC_STEP_DROP},
        {"DW_OP_swap", ELF_LOC_STEP_SWAP}, {"DW_OP_over", ELF_LOC_STEP_OVER},
        {"DW_OP_neg", ELF_LOC_STEP_NEG},   {"DW_OP_not", ELF_LOC_STEP_NOT},
        {"DW_OP_plus", ELF_LOC_STEP_ADD},  {"DW_OP_minus", ELF_LOC_STEP_SUB},
        {"DW_OP_mul", ELF_LOC_STEP_MUL},   {"DW_OP_div", ELF_LOC_STEP_DIV},
        {"DW_OP_mod", ELF_LOC_STEP_MOD},   {"DW_OP_and", ELF_LOC_STEP_AND},
        {"DW_OP_or", ELF_LOC_STEP_OR},     {"DW_OP_xor", ELF_LOC_STEP_XOR},
        {"DW_OP_shl", ELF_LOC_STEP_SHL},   {"DW_OP_shr", ELF_LOC_STEP_SHR},
        {"DW_OP_shra", ELF_LOC_STEP_SHRA},
    };
    return steps;
}

// A value computed by a stack program (no pieces, DW_OP_stack_value last, an operation that
// combines or moves values): the steps the text spells. Empty when it is not one; `unusable`
// when it is one but an operation has no step (it then has no location).
std::vector<ELF_LOC_STEP> ComputedStepsOfText(const std::vector<std::string> &ops, ExpectContext *context,
                                              bool *unusable)
{
    *unusable = false;
    // A computed value needs at least one operation before the closing DW_OP_stack_value.
    if (ops.size() < 2 || ops.back() != "DW_OP_stack_value")
        return {};
    bool combines = false;
    for (const std::string &op : ops) {
        // Pieces are described by the part parser in ExpectedLocation, even if a part holds
        // arithmetic; such a part is then refused there.
        if (op.rfind("DW_OP_piece", 0) == 0 || op.rfind("DW_OP_bit_piece", 0) == 0)
            return {};
        combines = combines || StackStepsByName().count(op) != 0;
    }
    // Without such an operation the expression is a simple value. "breg7 +8, stack_value", for
    // example, has a stack-value form of its own and must not be turned into a program.
    if (!combines)
        return {};
    std::vector<ELF_LOC_STEP> steps;
    // The loop leaves out the final DW_OP_stack_value, as the kind of the piece already says that
    // the result is a value.
    for (size_t i = 0; i + 1 < ops.size(); ++i) {
        const std::string &op = ops[i];
        const auto stack = StackStepsByName().find(op);
        if (stack != StackStepsByName().end()) {
            steps.push_back(ELF_LOC_STEP{stack->second, 0, 0});
            continue;
        }
        if (op.rfind("DW_OP_plus_uconst", 0) == 0) {
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_PLUS_CONST, 0, I64(Number(LocationWords(op)[1]))});
            continue;
        }
        // PieceOfText would return an implicit value as a constant, which would pass for a
        // constant step below, so it is held back here and makes the expression unusable.
        const std::optional<ELF_SYM_LOC_PIECE> piece =
            op.rfind("DW_OP_implicit_value", 0) == 0 ? std::nullopt : PieceOfText(op, context);
        // Inside a stack program a breg operation pushes register plus offset, so the pieces that
        // PieceOfText describes as memory are read here for their address alone.
        if (piece && piece->Kind == ELF_LOC_MEM_REGISTER_OFFSET &&
            piece->InnerKind == ELF_LOC_REGISTER_OFFSET)
            steps.push_back(
                ELF_LOC_STEP{ELF_LOC_STEP_REGISTER, U32(piece->InnerRegister), piece->InnerOffset});
        else if (piece && piece->Kind == ELF_LOC_CONST)
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_CONST, 0, I64(piece->Value)});
        else if (piece && piece->Kind == ELF_LOC_MEMORY)
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_CONST, 0, I64(piece->Address)});
        else if (piece && piece->Kind == ELF_LOC_ENTRY_VALUE)
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_ENTRY_VALUE, U32(piece->InnerRegister), 0});
        else {
            *unusable = true;
            return {};
        }
    }
    return steps;
}

// The location a DWARF expression text stands for: parts separated by
// DW_OP_piece, each a location operation optionally followed by plus_uconst,
// deref (of memory, followed by stack_value) and stack_value. Anything else has
// no location.
ELF_SYM_LOC ExpectedLocation(const std::string &text, ExpectContext *context)
{
    std::vector<std::string> ops = SplitOps(text);
    ELF_SYM_LOC location = ElfLoc_Empty();
    bool unusable = false;
    // Computed values are tried first, because the part parser below has no form for arithmetic
    // and would report that there is no location.
    const std::vector<ELF_LOC_STEP> steps = ComputedStepsOfText(ops, context, &unusable);
    if (unusable)
        return location;
    if (!steps.empty()) {
        ELF_SYM_LOC_PIECE computed = Piece(ELF_LOC_COMPUTED_VALUE);
        // The number the table gives these steps: equal numbers mean equal programs.
        computed.Value = ElfLocProgram_Intern(steps);
        // Number 0 is taken to mean that the table gave the steps no program; the sample then
        // expects no location.
        return computed.Value ? Loc({computed}) : location;
    }
    std::vector<std::string> part;
    bool anyPieceOp = false;
    // Turns the operations collected in part into one piece, appends it and empties part for the
    // next. False means that the operations have no form, in which case the whole expression has
    // no location.
    auto finishPart = [&](std::optional<U64> size) -> bool {
        // An empty part keeps the kind ELF_LOC_NONE: those bytes were optimised out, but the piece
        // still takes its place and gets its size below.
        ELF_SYM_LOC_PIECE piece = Piece(ELF_LOC_NONE);
        if (!part.empty()) {
            std::optional<ELF_SYM_LOC_PIECE> base = PieceOfText(part[0], context);
            if (!base)
                return false;
            piece = *base;
            size_t i = 1;
            if (i < part.size() && part[i].rfind("DW_OP_plus_uconst", 0) == 0) {
                I64 d = I64(Number(LocationWords(part[i])[1]));
                // A constant added before a deref moves the place itself, and each kind keeps its
                // offset in a different field. "breg7 +8, plus_uconst 4" becomes InnerOffset 12,
                // whereas a bare register turns into register plus offset.
                if (piece.Kind == ELF_LOC_MEMORY)
                    piece.Address += U64(d);
                else if (piece.Kind == ELF_LOC_MEM_REGISTER_OFFSET)
                    piece.InnerOffset += d;
                else if (piece.Kind == ELF_LOC_MEM_FRAME_BASE_OFFSET)
                    piece.Offset += d;
                else if (piece.Kind == ELF_LOC_REGISTER) {
                    piece.Kind = ELF_LOC_REGISTER_OFFSET;
                    piece.Offset = d;
                } else
                    return false;
                ++i;
            }
            bool deref = i < part.size() && part[i] == "DW_OP_deref";
            I64 afterDeref = 0;
            if (deref) {
                // A deref needs a place in memory to read from; registers, constants and entry
                // values are refused.
                if (piece.Kind != ELF_LOC_MEMORY && piece.Kind != ELF_LOC_MEM_REGISTER_OFFSET &&
                    piece.Kind != ELF_LOC_MEM_FRAME_BASE_OFFSET)
                    return false;
                ++i;
                // An offset after the deref is added to the pointer that was read, not to the
                // place it was read from, so it is kept apart from the one above. "fbreg 8, deref,
                // plus_uconst 4" ends with InnerOffset 8 and Offset 4.
                if (i < part.size() && part[i].rfind("DW_OP_plus_uconst", 0) == 0)
                    afterDeref = I64(Number(LocationWords(part[i++])[1]));
            }
            bool stack = i < part.size() && part[i] == "DW_OP_stack_value";
            if (stack)
                ++i;
            // Operations left over mean that the part does not fit the pattern. A value read from
            // memory with a constant added has no form either, so stack_value after such an offset
            // is refused.
            if (i != part.size() || (stack && afterDeref != 0))
                return false;
            // With both deref and stack_value the piece needs no change: the value is what the
            // memory place holds, and the piece already names that place.
            if (deref && !stack) {
                // The pointer's place holds the object's address: memory at its value.
                ELF_SYM_LOC_PIECE through = Piece(ELF_LOC_MEM_REGISTER_OFFSET);
                through.InnerKind = piece.Kind;
                through.InnerAddress = piece.Address;
                // Same field choice as in Through: memory at a register has its register and
                // offset in the inner fields, and the other memory kinds have no register.
                through.InnerRegister = piece.Kind == ELF_LOC_MEM_REGISTER_OFFSET ? piece.InnerRegister : 0;
                through.InnerOffset =
                    piece.Kind == ELF_LOC_MEM_REGISTER_OFFSET ? piece.InnerOffset : piece.Offset;
                through.Offset = afterDeref;
                piece = through;
            }
            if (piece.Kind == ELF_LOC_ENTRY_VALUE && !stack) {
                // Without stack_value the entry value is the address of the object.
                ELF_SYM_LOC_PIECE memory = Piece(ELF_LOC_MEM_REGISTER_OFFSET);
                memory.InnerKind = ELF_LOC_ENTRY_VALUE;
                memory.InnerRegister = piece.InnerRegister;
                piece = memory;
            }
            // An entry value with stack_value stays an entry-value piece, and a dereferenced value
            // stays a memory piece. The rest become stack values.
            if (stack && !deref && piece.Kind != ELF_LOC_ENTRY_VALUE) {
                ELF_SYM_LOC_PIECE value = Piece(ELF_LOC_STACK_VALUE);
                value.Value = piece.Value;
                if (piece.Kind == ELF_LOC_MEM_REGISTER_OFFSET) {
                    // The value is the register plus offset itself.
                    value.InnerKind = ELF_LOC_REGISTER_OFFSET;
                    value.InnerRegister = piece.InnerRegister;
                    value.InnerOffset = piece.InnerOffset;
                } else {
                    // A constant ends up here, for example: "lit5, stack_value" gives InnerKind
                    // ELF_LOC_CONST with the 5 in Value, like StackConst.
                    value.InnerKind = piece.Kind;
                    value.InnerAddress = piece.Address;
                    value.InnerRegister = piece.Register;
                    value.InnerOffset = piece.Offset;
                }
                piece = value;
            }
        }
        if (size)
            piece.Size = *size;
        // Parts beyond the limit are dropped only after they have been parsed, so a part without a
        // form still empties the whole location, even in a place that would not be shown.
        if (location.Count < ELF_LOC_MAX_PIECES)
            location.Pieces[location.Count++] = piece;
        part.clear();
        return true;
    };
    for (const std::string &op : ops) {
        if (op.rfind("DW_OP_piece", 0) == 0) {
            anyPieceOp = true;
            if (!finishPart(Number(LocationWords(op)[1])))
                return ElfLoc_Empty();
            continue;
        }
        part.push_back(op);
    }
    // Closes an expression without pieces, or operations left after the last piece. Text that ends
    // in DW_OP_piece has nothing left over and must not gain an extra empty piece.
    if (!part.empty() || !anyPieceOp)
        if (!finishPart(std::nullopt))
            return ElfLoc_Empty();
    // If no piece has a place, the object was optimised out altogether, which counts as no
    // location and not as a location of empty pieces.
    bool anyLocation = false;
    for (U32 i = 0; i < location.Count; ++i)
        anyLocation = anyLocation || location.Pieces[i].Kind != ELF_LOC_NONE;
    return anyLocation ? location : ElfLoc_Empty();
}

// Line-table addresses of the file as objdump decodes them.
// The address tables of ".debug_addr" by their base (the offset of their first entry).
std::map<U64, std::vector<U64>> AddressTables(const std::string &path)
{
    std::map<U64, std::vector<U64>> tables;
    std::string out = ElfTest::RunCommand("llvm-dwarfdump --debug-addr " + ElfTest::ShellQuote(path));
    std::istringstream lines(out);
    std::string line;
    // The dump does not show where a table starts in the section, so its offset is worked out by
    // adding up the sizes of the tables before it.
    U64 tableOffset = 0, nextOffset = 0;
    std::vector<U64> *current = nullptr;
    while (std::getline(lines, line)) {
        if (line.rfind("Address table header:", 0) == 0) {
            size_t at = line.find("length = ");
            U64 length = at == std::string::npos ? 0 : Number(line.substr(at + 9));
            tableOffset = nextOffset;
            // The length does not count its own 4-byte field. A table at offset 0 with length 0x1C
            // therefore ends at 0x20, where the next one starts.
            nextOffset = tableOffset + 4 + length;
            // The header of a 32-bit DWARF table takes 8 bytes: length 4, version 2, address size
            // 1 and segment selector size 1. DW_AT_addr_base points just behind it, so the tables
            // above get the keys 8 and 0x28. Pointers to map values stay valid when further tables
            // are added.
            current = &tables[tableOffset + 8];
            continue;
        }
        // Address lines begin with the number; headings and brackets do not and are passed over.
        if (current && line.rfind("0x", 0) == 0)
            current->push_back(Number(line));
    }
    return tables;
}

// Gathers the variables and parameters below one entry as indexes into dump.Entries, parents
// before the contents of their blocks.
void CollectVariables(const DwarfOracle::Dump &dump, int index, std::vector<int> *variables)
{
    for (int child : dump.Entries[size_t(index)].Children) {
        const DwarfOracle::Entry &entry = dump.Entries[size_t(child)];
        if (entry.Tag == "DW_TAG_variable" || entry.Tag == "DW_TAG_formal_parameter")
            variables->push_back(child);
        // Blocks and inlined calls run at addresses of the enclosing function, so their variables
        // are checked over its ranges. A nested DW_TAG_subprogram is not entered, because the
        // test's loop over the entries reaches it by itself.
        if (entry.Tag == "DW_TAG_lexical_block" || entry.Tag == "DW_TAG_inlined_subroutine")
            CollectVariables(dump, child, variables);
    }
}

TEST(DwarfLocationsOracle, LocalsAndParametersMatchLlvmDwarfdumpAtEveryLineAddress)
{
    // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_FALSE(DwarfOracle::ToolPath().empty()) << "llvm-dwarfdump is not installed";
    std::vector<std::string> fixtures = LocationFixtures();
    ASSERT_FALSE(fixtures.empty());
    // Places read through a pointer (fbreg N + deref, entry values without stack_value).
    U64 throughPointer = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
        ASSERT_TRUE(dump->Ok) << dump->Error;
        // The addresses must be sorted in rising order, because the search for the start of a
        // range below uses std::lower_bound.
        std::vector<U64> lines = ElfTest::LineTableAddresses(path);
        ASSERT_FALSE(lines.empty()) << "objdump gives no line addresses";
        // Must outlive the contexts below, which point into these tables.
        std::map<U64, std::vector<U64>> addrTables = AddressTables(path);
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        // Counted per file, so each fixture must show for itself that samples were compared and
        // located.
        U64 compared = 0, located = 0, skipped = 0, mismatches = 0;
        for (size_t f = 0; f < dump->Entries.size(); ++f) {
            const DwarfOracle::Entry &function = dump->Entries[f];
            if (function.Tag != "DW_TAG_subprogram" || function.In != DwarfOracle::Section::Info)
                continue;
            // Half-open address ranges. DW_AT_high_pc is used as an end address here, not as a
            // length.
            std::vector<std::pair<U64, U64>> ranges;
            if (const DwarfOracle::Attribute *r = function.Find("DW_AT_ranges"))
                ranges = r->Ranges;
            else if (function.Has("DW_AT_low_pc") && function.Has("DW_AT_high_pc"))
                ranges.emplace_back(function.NumberOf("DW_AT_low_pc"), function.NumberOf("DW_AT_high_pc"));
            // Entries without code of their own, such as declarations, have no address to check.
            if (ranges.empty())
                continue;
            const DwarfOracle::Entry &unit = dump->Entries[size_t(dump->Units[size_t(function.Unit)].Root)];
            ExpectContext context;
            // The address base stands in the unit's root entry and is the key of its table.
            // Without it the pointer stays null, and DW_OP_addrx samples of this unit are skipped.
            if (const DwarfOracle::Attribute *base = unit.Find("DW_AT_addr_base")) {
                auto table = addrTables.find(base->Number);
                if (table != addrTables.end())
                    context.AddrTable = &table->second;
            }
            std::vector<int> variables;
            CollectVariables(*dump, int(f), &variables);
            for (int v : variables) {
                const DwarfOracle::Entry &variable = dump->Entries[size_t(v)];
                const DwarfOracle::Attribute *attr = variable.Find("DW_AT_location");
                // A declaration takes its definition's location, which the dump shows elsewhere.
                if (!attr && variable.Has("DW_AT_declaration"))
                    continue;
                Dwarf_Die die = ELFAPI_GetDie(file, variable.Offset, true);
                ASSERT_NE(die, nullptr) << std::hex << variable.Offset;
                for (const auto &range : ranges) {
                    // Starts at the first line address inside the range. Locations change between
                    // instructions, and this covers the points where a debugger would usually
                    // stop.
                    auto first = std::lower_bound(lines.begin(), lines.end(), range.first);
                    for (auto pc = first; pc != lines.end() && *pc < range.second; ++pc) {
                        // Stays empty when no list entry covers this PC, or the variable has no
                        // location attribute; the library must then give an empty location.
                        std::string expression;
                        if (attr && attr->IsLocationList) {
                            // An entry with an empty range has no effect.
                            for (const DwarfOracle::LocationEntry &e : attr->Locations)
                                if (e.HasRange && e.Low <= *pc && *pc < e.High) {
                                    expression = e.Expression;
                                    break;
                                }
                        } else if (attr) {
                            // A single expression holds throughout the function, so the same text
                            // is used for each PC.
                            expression = attr->Text;
                        }
                        context.Unknown = false;
                        ELF_SYM_LOC expected =
                            expression.empty() ? ElfLoc_Empty() : ExpectedLocation(expression, &context);
                        // Skipped before the library is asked, so such samples count neither as
                        // compared nor as mismatches.
                        if (context.Unknown) {
                            ++skipped;
                            continue;
                        }
                        ELF_SYM_LOC actual = ELFAPI_GetDieLocationIn(file, die, *pc, DW_AT_location);
                        ++compared;
                        // Counts expected pieces whose address is read from another place. Plain
                        // memory at register plus offset shares the outer kind and is left out by
                        // its inner kind.
                        for (U32 i = 0; i < expected.Count; ++i)
                            throughPointer += expected.Pieces[i].Kind == ELF_LOC_MEM_REGISTER_OFFSET &&
                                              expected.Pieces[i].InnerKind != ELF_LOC_REGISTER_OFFSET;
                        located += actual.Count != 0;
                        // The counter moves only when the locations differ. The first 10
                        // differences are printed and the rest merely counted, and the check after
                        // the loop still fails on them.
                        if (!ElfLoc_Equal(actual, expected) && ++mismatches <= 10)
                            ADD_FAILURE() << "entry 0x" << std::hex << variable.Offset << " at pc 0x" << *pc
                                          << std::dec << ": \"" << expression << "\" gives "
                                          << Describe(actual) << ", expected " << Describe(expected);
                    }
                }
            }
        }
        ELFAPI_Close(file);
        EXPECT_EQ(mismatches, 0u);
        // Guards against an empty pass: with no samples, or none that has a location, the mismatch
        // count would be 0 as well.
        EXPECT_GT(compared, 0u);
        EXPECT_GT(located, 0u);
        // Registers without a DWARF number in the text are rare.
        EXPECT_LT(skipped, compared / 10 + 1);
    }
    // Taken over all the fixtures together, since a single file need not hold such a pointer.
    EXPECT_GT(throughPointer, 0u);
}

} // namespace

namespace {

// The CFA rules of readelf's interpreted frame tables: per FDE its rows of
// (location, "reg+offset").
class ReadelfFrames
{
public:
    explicit ReadelfFrames(const std::string &path)
    {
        const std::string out = ElfTest::RunCommand(
            ElfTest::ToolFor(path, "readelf") + " --debug-dump=frames-interp " + ElfTest::ShellQuote(path));
        std::istringstream lines(out);
        std::string line;
        // Points into m_fdes, where adding an entry may move the storage, so it is set anew after
        // each insertion. While it is null, table rows are ignored.
        FDE *current = nullptr;
        while (std::getline(lines, line)) {
            std::vector<std::string> words = LocationWords(line);
            size_t pc = line.find(" pc=");
            if (words.size() >= 4 && words[3] == "FDE" && pc != std::string::npos) {
                FDE fde;
                // The addresses are written in hexadecimal without "0x", hence the explicit base
                // 16. The 4 skips " pc=".
                fde.Low = std::strtoull(line.c_str() + pc + 4, nullptr, 16);
                size_t dots = line.find("..", pc);
                // Without the ".." the end stays 0, so the entry covers no PC.
                fde.High =
                    dots == std::string::npos ? 0 : std::strtoull(line.c_str() + dots + 2, nullptr, 16);
                m_fdes.push_back(fde);
                current = &m_fdes.back();
                continue;
            }
            if (words.empty() || (words.size() >= 4 && words[3] == "CIE")) {
                current = nullptr; // rows of a CIE, or the end of an entry
                continue;
            }
            // The column heading. Its first word would otherwise be read as an address.
            if (words[0] == "LOC")
                continue;
            // Word 0 is the address from which the row applies and word 1 the CFA rule; the
            // columns for saved registers are not needed.
            if (current && words.size() >= 2)
                current->Rows.emplace_back(std::strtoull(words[0].c_str(), nullptr, 16), words[1]);
        }
    }

    // The CFA at a PC as (DWARF register, offset).
    std::optional<std::pair<U32, I64>> CfaAt(U64 pc) const
    {
        for (const FDE &fde : m_fdes) {
            if (pc < fde.Low || pc >= fde.High)
                continue;
            const std::string *rule = nullptr;
            // Rows come in rising address order and each holds until the next, so the last one not
            // past the PC wins. With rows at 0x8000 "r13+0" and 0x8002 "r13+8", PC 0x8004 gets
            // "r13+8".
            for (const auto &[location, text] : fde.Rows)
                if (location <= pc)
                    rule = &text;
            if (!rule)
                return std::nullopt;
            size_t sign = rule->find_first_of("+-");
            // A CFA given by an expression has no register and offset to split, so it gives no
            // answer.
            if (sign == std::string::npos)
                return std::nullopt;
            I64 reg = RegisterOfReadelfName(rule->substr(0, sign));
            if (reg < 0)
                return std::nullopt;
            return std::make_pair(U32(reg), I64(std::strtoll(rule->c_str() + sign, nullptr, 10)));
        }
        return std::nullopt;
    }

private:
    // readelf names ARM registers "rN" and RISC-V ones by their ABI names.
    static I64 RegisterOfReadelfName(const std::string &name)
    {
        // The digit check keeps the RISC-V name "ra" from being read as an ARM register.
        if (name.size() > 1 && name[0] == 'r' && isdigit(U8(name[1])))
            return std::strtoll(name.c_str() + 1, nullptr, 10);
        static const char *const abi[] = {"zero", "ra", "sp",  "gp",  "tp", "t0", "t1", "t2",
                                          "s0",   "s1", "a0",  "a1",  "a2", "a3", "a4", "a5",
                                          "a6",   "a7", "s2",  "s3",  "s4", "s5", "s6", "s7",
                                          "s8",   "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
        // The position in the list is the DWARF number, so the order of the names matters: "sp" is
        // 2, "s0" is 8 and "a0" is 10. The bound must stay equal to the length of the list.
        for (I64 i = 0; i < 32; ++i)
            if (name == abi[i])
                return i;
        return -1;
    }

    // The end address is exclusive, and the rows stay in the order in which readelf prints them.
    struct FDE
    {
        U64 Low = 0, High = 0;
        std::vector<std::pair<U64, std::string>> Rows;
    };
    std::vector<FDE> m_fdes;
};

// Members: a constant DW_AT_data_member_location is the offset in the parent; a
// union member without one is at offset 0. Frame bases: a register, or the CFA
// at the PC.
TEST(DwarfLocationsOracle, MemberOffsetsAndFrameBasesMatchLlvmDwarfdump)
{
    ASSERT_FALSE(DwarfOracle::ToolPath().empty()) << "llvm-dwarfdump is not installed";
    U32 frameBases = 0;
    for (const char *name :
         {"c-corpus-cm4-O0-dwarf5.elf", "c-corpus-cm4-O0-dwarf2.elf", "c-corpus-rv64gc-O0-dwarf5.elf",
          "c-corpus-clang-cm4-O0-dwarf5.elf", "loc-cpp-clang-cm4-O2-g.elf"}) {
        std::string path = ElfTest::TargetPath(name);
        SCOPED_TRACE(path);
        const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
        ASSERT_TRUE(dump->Ok) << dump->Error;
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        const ReadelfFrames frames(path);
        U32 members = 0, unionMembers = 0;
        for (const DwarfOracle::Entry &entry : dump->Entries) {
            if (entry.In != DwarfOracle::Section::Info)
                continue;
            if (entry.Tag == "DW_TAG_member") {
                const DwarfOracle::Entry *parent = dump->Parent(entry);
                const DwarfOracle::Attribute *offset = entry.Find("DW_AT_data_member_location");
                Dwarf_Die die = ELFAPI_GetDie(file, entry.Offset, true);
                ASSERT_NE(die, nullptr);
                // A member's offset does not depend on a PC, so 0 is passed. The attribute is not
                // passed either: this call works it out from the entry, for members here and for
                // functions below.
                ELF_SYM_LOC location = ELFAPI_GetDieLocationByTagIn(file, die, 0);
                if (offset && offset->HasNumber) {
                    EXPECT_TRUE(ElfLoc_Equal(
                        location, Loc({WithOffset(ELF_LOC_PARENT_LOC_OFFSET, I64(offset->Number))})))
                        << std::hex << entry.Offset << ": " << Describe(location);
                    ++members;
                } else if (offset && offset->Text.rfind("DW_OP_plus_uconst ", 0) == 0) {
                    // Some producers write the offset as an expression instead of a constant. The
                    // 18 is the length of "DW_OP_plus_uconst " with its blank, so what remains is
                    // the number.
                    I64 value = I64(Number(offset->Text.substr(18)));
                    EXPECT_TRUE(ElfLoc_Equal(location, Loc({WithOffset(ELF_LOC_PARENT_LOC_OFFSET, value)})))
                        << std::hex << entry.Offset << ": " << Describe(location);
                    ++members;
                } else if (!offset && parent && parent->Tag == "DW_TAG_union_type" &&
                           !entry.Has("DW_AT_data_bit_offset")) {
                    // The members of a union overlap at its start, so a missing offset means 0 and
                    // not an unknown location. Members with DW_AT_data_bit_offset are left out, as
                    // they do have a position of their own.
                    EXPECT_TRUE(ElfLoc_Equal(location, Loc({WithOffset(ELF_LOC_PARENT_LOC_OFFSET, 0)})))
                        << std::hex << entry.Offset << ": " << Describe(location);
                    ++unionMembers;
                }
            }
            if (entry.Tag == "DW_TAG_subprogram" && entry.Has("DW_AT_frame_base") &&
                entry.Has("DW_AT_low_pc")) {
                const DwarfOracle::Attribute *base = entry.Find("DW_AT_frame_base");
                // The frame base is checked at the function's first address, where the CFA rule is
                // the one in force on entry.
                U64 pc = entry.NumberOf("DW_AT_low_pc");
                Dwarf_Die die = ELFAPI_GetDie(file, entry.Offset, true);
                ASSERT_NE(die, nullptr);
                if (base->IsLocationList) {
                    // Frame bases of DWARF 2 to 4 at -O0: a list of register-plus-offset values.
                    for (const DwarfOracle::LocationEntry &e : base->Locations) {
                        std::vector<std::string> words = LocationWords(e.Expression);
                        // Leaves out entries without a range or with an empty one, and expressions
                        // other than a lone breg operation.
                        if (!e.HasRange || e.Low == e.High || words.size() != 2 ||
                            words[0].rfind("DW_OP_breg", 0) != 0)
                            continue;
                        // The operand reads like "SP+8"; the number is parsed from its sign on,
                        // and the register comes from the operation name.
                        size_t sign = words[1].find_first_of("+-");
                        ELF_SYM_LOC expected =
                            Loc({RegisterOffset(U32(Number(words[0].substr(10))),
                                                std::strtoll(words[1].c_str() + sign, nullptr, 10))});
                        // Asked at the first address of the list entry, so each entry of the list
                        // is tested and not just the one in force on entry.
                        ELF_SYM_LOC location = ELFAPI_GetDieLocationByTagIn(file, die, e.Low);
                        EXPECT_TRUE(ElfLoc_Equal(location, expected))
                            << std::hex << entry.Offset << " at " << e.Low << ": " << Describe(location);
                        ++frameBases;
                    }
                    continue;
                }
                ELF_SYM_LOC location = ELFAPI_GetDieLocationByTagIn(file, die, pc);
                ELF_SYM_LOC expected = ElfLoc_Empty();
                if (base->Text == "DW_OP_call_frame_cfa") {
                    // The expected CFA comes from readelf, so the library's reading of the frame
                    // tables is checked against another tool. "r13+0" must come back as the value
                    // register 13 plus 0, not as memory.
                    std::optional<std::pair<U32, I64>> cfa = frames.CfaAt(pc);
                    ASSERT_TRUE(cfa.has_value()) << "readelf has no CFA row at 0x" << std::hex << pc;
                    expected = Loc({RegisterOffset(cfa->first, cfa->second)});
                } else if (base->Text.rfind("DW_OP_reg", 0) == 0) {
                    expected = Loc({Register(U32(Number(LocationWords(base->Text)[0].substr(9))))});
                } else {
                    // Other forms have no expected value here and do not count towards the minimum
                    // at the end.
                    continue;
                }
                EXPECT_TRUE(ElfLoc_Equal(location, expected))
                    << std::hex << entry.Offset << " " << base->Text << ": " << Describe(location) << " vs "
                    << Describe(expected);
                EXPECT_NE(location.Count, 0u) << std::hex << entry.Offset;
                ++frameBases;
            }
        }
        ELFAPI_Close(file);
        // The location corpus declares only a few classes.
        EXPECT_GT(members, 2u);
        (void)unionMembers;
    }
    // Counted over all the fixtures, so that the test cannot pass by skipping the frame bases it
    // meant to compare.
    EXPECT_GT(frameBases, 20u);
}

} // namespace

namespace {

// An entry value names the register's value on entry; without DW_OP_stack_value the
// object is in memory at that value (clang's by-reference parameters once r0 is
// reused). Every such list entry of the clang fixture, at its first address.
TEST(DwarfLocationsOracle, EntryValuesAreValuesOrTheMemoryTheyPointAt)
{
    ASSERT_FALSE(DwarfOracle::ToolPath().empty()) << "llvm-dwarfdump is not installed";
    const std::string path = ElfTest::TargetPath("loc-cpp-clang-cm4-O2-g.elf");
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    // Group 1 is the register number, and group 2 is there only if stack_value follows. The dump
    // prints the register's name after the operation, which the pattern requires but does not use.
    const std::regex entryValue("DW_OP_entry_value\\(DW_OP_reg([0-9]+) [A-Z0-9]+\\)(, DW_OP_stack_value)?");
    int values = 0, memories = 0;
    for (const DwarfOracle::Entry &entry : dump->Entries) {
        const DwarfOracle::Attribute *attr = entry.Find("DW_AT_location");
        if (!attr || !attr->IsLocationList)
            continue;
        for (const DwarfOracle::LocationEntry &e : attr->Locations) {
            std::smatch match;
            // The whole expression must match, so entry values inside pieces or arithmetic are
            // left out. Entries with an empty range cover no address at which they could be asked
            // for.
            if (!e.HasRange || e.Low >= e.High || !std::regex_match(e.Expression, match, entryValue))
                continue;
            const U32 reg = U32(std::stoul(match[1].str()));
            // Starts from the form without stack_value: the register's value on entry is the
            // address of the object.
            ELF_SYM_LOC_PIECE expected = Piece(ELF_LOC_MEM_REGISTER_OFFSET);
            expected.InnerKind = ELF_LOC_ENTRY_VALUE;
            expected.InnerRegister = reg;
            if (match[2].matched) {
                // With stack_value the piece is built afresh, so nothing of the memory form
                // remains: the entry value itself is the value of the object.
                expected = Piece(ELF_LOC_ENTRY_VALUE);
                expected.InnerKind = ELF_LOC_REGISTER;
                expected.InnerRegister = reg;
            }
            Dwarf_Die die = ELFAPI_GetDie(file, entry.Offset, true);
            ASSERT_NE(die, nullptr);
            const ELF_SYM_LOC location = ELFAPI_GetDieLocationIn(file, die, e.Low, DW_AT_location);
            EXPECT_TRUE(ElfLoc_Equal(location, Loc({expected})))
                << std::hex << entry.Offset << " at " << e.Low << " \"" << e.Expression
                << "\": " << Describe(location);
            (match[2].matched ? values : memories)++;
        }
    }
    ELFAPI_Close(file);
    // The fixture must contain both forms, or one half of the comparison would pass without having
    // been tried.
    EXPECT_GT(values, 0);
    EXPECT_GT(memories, 0);
}

} // namespace
