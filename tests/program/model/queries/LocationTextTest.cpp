// Location texts: every kind of the first piece, with and without an offset, register
// names from the register window or as "R<n>", and the address forms.

#include "program/model/queries/LocationText.h"
#include "foundation/NumberFormat.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/queries/SymNameBuilders.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Starts from ElfLoc_Empty and fills the first piece only. Callers pass a register-relative memory
// piece like any other; the branch below moves its register and offset to the inner fields.
ELF_SYM_LOC OnePiece(U32 kind, U32 reg, I64 offset, U64 address = 0)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
    piece.Kind = kind;
    piece.Register = reg;
    piece.Offset = offset;
    piece.Address = address;
    if (kind == ELF_LOC_MEM_REGISTER_OFFSET) {
        // The wrapper keeps a register-relative memory piece in the inner fields; the outer
        // ones must not be read.
        piece.InnerKind = ELF_LOC_REGISTER_OFFSET;
        piece.InnerRegister = reg;
        piece.InnerOffset = offset;
        // Decoys: the row for R7 with offset 4 expects [R7] + 4, so a text built from these outer
        // values would show 99 or 1000 and fail.
        piece.Register = 99;
        piece.Offset = 1000;
    }
    return location;
}

// Maps 0 to 15 onto themselves and gives -1 for the rest, so register 7 has a core register to
// name while register 40 has none.
int ArmLikeRegMap(U32 dwarfReg)
{
    return dwarfReg < 16 ? int(dwarfReg) : -1;
}

// The small r tells a name that came through this query from the fallback by number: r7 against
// R7.
QString LowerCaseName(U32 coreReg)
{
    return QStringLiteral("r%1").arg(coreReg);
}

} // namespace

TEST(LocationText, EveryKind)
{
    // The rows pin down where an offset goes: after the bracket for a register, as in [R7] + 4,
    // but inside it for SP, BP and CFA, as in [SP + 24]. A zero offset is left out, and a negative
    // one becomes a minus sign and its magnitude. Registers 1034 and 1035 get words instead of a
    // number, and kinds 17 and 0xFFFFFFFF fall back to N/A.
    const struct
    {
        U32 Kind;
        U32 Register;
        I64 Offset;
        const char *Text;
    } cases[] = {
        {ELF_LOC_CONST, 0, 0, "const"},
        {ELF_LOC_CONST, 0, 5, "const"},
        {ELF_LOC_REGISTER, 7, 0, "R7"},
        {ELF_LOC_REGISTER, 7, 12, "R7"},
        {ELF_LOC_REGISTER, 1035, 0, "same as caller"},
        {ELF_LOC_REGISTER, 1034, 0, "<undefined>"},
        {ELF_LOC_REGISTER_OFFSET, 7, 0, "R7"},
        {ELF_LOC_REGISTER_OFFSET, 7, 8, "R7 + 8"},
        {ELF_LOC_REGISTER_OFFSET, 13, -16, "R13 - 16"},
        {ELF_LOC_MEM_REGISTER_OFFSET, 7, 0, "[R7]"},
        {ELF_LOC_MEM_REGISTER_OFFSET, 7, 4, "[R7] + 4"},
        {ELF_LOC_MEM_REGISTER_OFFSET, 11, -20, "[R11] - 20"},
        {ELF_LOC_SP_OFFSET, 0, 0, "SP"},
        {ELF_LOC_SP_OFFSET, 0, 4, "SP + 4"},
        {ELF_LOC_FRAME_BASE_OFFSET, 0, 0, "BP"},
        {ELF_LOC_FRAME_BASE_OFFSET, 0, -8, "BP - 8"},
        {ELF_LOC_CFA_OFFSET, 0, 0, "CFA"},
        {ELF_LOC_CFA_OFFSET, 0, -4, "CFA - 4"},
        {ELF_LOC_MEM_SP_OFFSET, 0, 0, "[SP]"},
        {ELF_LOC_MEM_SP_OFFSET, 0, 24, "[SP + 24]"},
        {ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, 0, "[BP]"},
        {ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, -8, "[BP - 8]"},
        {ELF_LOC_MEM_CFA_OFFSET, 0, 0, "[CFA]"},
        {ELF_LOC_MEM_CFA_OFFSET, 0, -12, "[CFA - 12]"},
        {ELF_LOC_PARENT_VALUE_OFFSET, 0, 0, "Parent value"},
        {ELF_LOC_PARENT_VALUE_OFFSET, 0, 2, "Parent value + 2"},
        {ELF_LOC_PARENT_LOC_OFFSET, 0, 0, "Parent loc"},
        {ELF_LOC_PARENT_LOC_OFFSET, 0, 8, "Parent loc + 8"},
        {ELF_LOC_ENTRY_VALUE, 0, 0, "? (on entry)"},
        {ELF_LOC_ENTRY_VALUE, 0, -4, "? (on entry)"},
        {ELF_LOC_STACK_VALUE, 0, 0, "N/A"},
        {ELF_LOC_NONE, 0, 4, "N/A"},
        {17, 0, 0, "N/A"},
        {0xFFFFFFFFu, 0, 0, "N/A"},
        // The most negative offset: its magnitude is shown, not a wrapped negative number.
        {ELF_LOC_SP_OFFSET, 0, LLONG_MIN, "SP - 9223372036854775808"},
        {ELF_LOC_MEM_CFA_OFFSET, 0, LLONG_MAX, "[CFA + 9223372036854775807]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " offset " << c.Offset);
        EXPECT_EQ(ELF_GetLocationText(OnePiece(c.Kind, c.Register, c.Offset), false), QLatin1String(c.Text));
        // The flag changes how addresses are written; these kinds print none and their offsets
        // stay decimal, so both calls must agree.
        EXPECT_EQ(ELF_GetLocationText(OnePiece(c.Kind, c.Register, c.Offset), true), QLatin1String(c.Text));
    }
}

TEST(LocationText, AddressesInHex)
{
    // ELF_LOC_MEMORY drops the offset, so 4 still gives [0x20000010], while ELF_LOC_MEMORY_OFFSET
    // puts it after the bracket without spaces.
    const struct
    {
        U32 Kind;
        I64 Offset;
        const char *Text;
    } cases[] = {
        {ELF_LOC_MEMORY, 0, "[0x20000010]"},           {ELF_LOC_MEMORY, 4, "[0x20000010]"},
        {ELF_LOC_MEMORY_OFFSET, 0, "[0x20000010]"},    {ELF_LOC_MEMORY_OFFSET, 4, "[0x20000010]+4"},
        {ELF_LOC_MEMORY_OFFSET, -6, "[0x20000010]-6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ELF_GetLocationText(OnePiece(c.Kind, 0, c.Offset, 0x20000010), false),
                  QLatin1String(c.Text));
    }
    // Plain hex: no prefix, the digits of the address size (grouped as the preference asks).
    const QString plain = ELF_GetLocationText(OnePiece(ELF_LOC_MEMORY, 0, 0, 0x1F), true);
    // The expected text goes through the same formatter, so the comparison holds whatever grouping
    // is set. The digits are then checked on their own: all else is stripped, and 0x1F must leave
    // eight of them.
    EXPECT_EQ(plain, QLatin1Char('[') + Util::FormatHex(0x1F, 8, false, true, true) + QLatin1Char(']'));
    EXPECT_FALSE(plain.contains(QLatin1String("0x")));
    QString digits = plain;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9A-F]")));
    EXPECT_EQ(digits, QStringLiteral("0000001F"));
}

// Memory reached through a pointer: the pointer's place in brackets once more.
TEST(LocationText, ThroughAPointer)
{
    // The outer kind stays ELF_LOC_MEM_REGISTER_OFFSET; the inner fields say where the pointer
    // lies, and the outer offset is written after the outer bracket.
    const auto through = [](U32 innerKind, U64 innerRegister, I64 innerOffset, U64 innerAddress, I64 offset) {
        ELF_SYM_LOC location = ElfLoc_Empty();
        location.Count = 1;
        ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
        piece.Kind = ELF_LOC_MEM_REGISTER_OFFSET;
        piece.InnerKind = innerKind;
        piece.InnerRegister = innerRegister;
        piece.InnerOffset = innerOffset;
        piece.InnerAddress = innerAddress;
        piece.Offset = offset;
        return location;
    };
    EXPECT_EQ(ELF_GetLocationText(through(ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, -12, 0, 0), false),
              QStringLiteral("[[BP - 12]]"));
    EXPECT_EQ(ELF_GetLocationText(through(ELF_LOC_MEM_REGISTER_OFFSET, 13, 8, 0, 4), false),
              QStringLiteral("[[R13] + 8] + 4"));
    EXPECT_EQ(ELF_GetLocationText(through(ELF_LOC_MEMORY, 0, 0, 0x20000010, -2), false),
              QStringLiteral("[[0x20000010]] - 2"));
    // Here the entry value names register 0 instead of showing the question mark it gets as a
    // first piece. Asking ELF_GetRegName for the name keeps its spelling out of the test.
    EXPECT_EQ(ELF_GetLocationText(through(ELF_LOC_ENTRY_VALUE, 0, 0, 0, 0), false),
              QStringLiteral("[") + QString::fromUtf8(ELF_GetRegName(0)) + QStringLiteral(" (on entry)]"));
}

TEST(LocationText, OnlyTheFirstPieceIsDescribed)
{
    ELF_SYM_LOC location = OnePiece(ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, -8);
    ELF_SYM_LOC_PIECE second = {};
    second.Kind = ELF_LOC_REGISTER;
    second.Register = 3;
    // Makes sure the second piece was taken; with a single piece the text would match without
    // proving anything.
    ASSERT_EQ(ElfLoc_AddPiece(&location, second), 2);
    EXPECT_EQ(ELF_GetLocationText(location, false), QStringLiteral("[BP - 8]"));
}

TEST(LocationText, RegisterNamesFromTheRegisterWindow)
{
    CORE_LINK link = {};
    link.DwarfRegToCoreReg = ArmLikeRegMap;
    Core::RegisterLink(&link);
    FrameContext_SetRegisterNameQuery(LowerCaseName);
    EXPECT_EQ(ELF_GetLocationText(OnePiece(ELF_LOC_REGISTER, 7, 0), false), QStringLiteral("r7"));
    EXPECT_EQ(ELF_GetLocationText(OnePiece(ELF_LOC_REGISTER_OFFSET, 7, -4), false), QStringLiteral("r7 - 4"));
    EXPECT_EQ(ELF_GetLocationText(OnePiece(ELF_LOC_MEM_REGISTER_OFFSET, 7, 0), false),
              QStringLiteral("[r7]"));
    // With an offset, kind 6 shows the register by number.
    EXPECT_EQ(ELF_GetLocationText(OnePiece(ELF_LOC_MEM_REGISTER_OFFSET, 7, 4), false),
              QStringLiteral("[R7] + 4"));
    // The map gives -1 for 40, so the text falls back to the number.
    EXPECT_EQ(ELF_GetLocationText(OnePiece(ELF_LOC_REGISTER, 40, 0), false), QStringLiteral("R40"));
    // Left in place, the registrations would turn the R7 that EveryKind expects into r7. The
    // checks above are EXPECT, which lets the test run on to this point after a failure.
    FrameContext_SetRegisterNameQuery(nullptr);
    Core::RegisterLink(nullptr);
}
