// Location records: the fixed layout shared with the core plug-ins, the empty
// record, piece capacity, the kind facts and the metatypes for queued signals.

#include "program/reader/handles/SymLocation.h"

#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <cstring>

namespace {

// Plug-ins fill unwind rules that the unwinder reads as locations: same bytes.
static_assert(sizeof(CORE_UNWIND_RULE) == sizeof(ELF_SYM_LOC));
// Pieces are array elements, so their size is also the distance to the second piece; a mismatch
// would shift everything in it.
static_assert(sizeof(CORE_LOC_PIECE) == sizeof(ELF_SYM_LOC_PIECE));
// Equal total sizes alone would not reveal a member that had moved inside the record.
static_assert(offsetof(CORE_UNWIND_RULE, Pieces) == offsetof(ELF_SYM_LOC, Pieces));
// InnerRegister sits near the end of a piece, so a changed size or order among the fields before
// it is likely to move it.
static_assert(offsetof(CORE_LOC_PIECE, InnerRegister) == offsetof(ELF_SYM_LOC_PIECE, InnerRegister));
static_assert(CORE_REG_UNDEFINED == ELF_REG_UNDEFINED && CORE_REG_SAME_VALUE == ELF_REG_SAME_VALUE);
// The bytes are taken over without translation, so the kinds must have the same numbers on both
// sides, just like the register markers above.
static_assert(CORE_LOC_CONST == ELF_LOC_CONST && CORE_LOC_MEMORY == ELF_LOC_MEMORY &&
              CORE_LOC_REGISTER == ELF_LOC_REGISTER && CORE_LOC_REGISTER_OFFSET == ELF_LOC_REGISTER_OFFSET &&
              CORE_LOC_CFA_OFFSET == ELF_LOC_CFA_OFFSET && CORE_LOC_MEM_CFA_OFFSET == ELF_LOC_MEM_CFA_OFFSET);

// The piece starts out zeroed, so size, address, value and the inner fields are 0 unless a test
// sets them.
ELF_SYM_LOC_PIECE LocationPiece(U32 kind, U32 reg = 0, I64 offset = 0)
{
    ELF_SYM_LOC_PIECE piece = {};
    piece.Kind = kind;
    piece.Register = reg;
    piece.Offset = offset;
    return piece;
}

// Fills a rule as a plug-in would, copies its raw bytes into a location and checks that each value
// arrives under the matching field name.
TEST(SymLocationTest, CorePluginRuleReadsAsTheSameLocation)
{
    CORE_UNWIND_RULE rule;
    std::memset(&rule, 0, sizeof(rule));
    rule.Count = 2;
    // The nonzero values all differ, so two swapped fields cannot cancel out; the negative offset
    // also checks that the sign survives.
    rule.Pieces[0] = {ELF_LOC_MEM_CFA_OFFSET, 0, 0x11, 4, 14, 0, -8, 0x22, 0, 0, 0, 0, 0};
    // The second piece carries its data in the inner fields, which tests both the step to the next
    // array element and the far end of a piece.
    rule.Pieces[1] = {ELF_LOC_MEM_REGISTER_OFFSET, 0, 0,    0,  0,  0, 0, 0,
                      ELF_LOC_REGISTER_OFFSET,     0, 0x33, 13, -16};
    ELF_SYM_LOC location;
    std::memcpy(&location, &rule, sizeof(location));
    EXPECT_EQ(location.Count, 2u);
    EXPECT_EQ(location.Pieces[0].Kind, U32(ELF_LOC_MEM_CFA_OFFSET));
    EXPECT_EQ(location.Pieces[0].Address, 0x11u);
    EXPECT_EQ(location.Pieces[0].Size, 4u);
    EXPECT_EQ(location.Pieces[0].Register, 14u);
    EXPECT_EQ(location.Pieces[0].Offset, -8);
    EXPECT_EQ(location.Pieces[0].Value, 0x22u);
    EXPECT_EQ(location.Pieces[1].InnerKind, U32(ELF_LOC_REGISTER_OFFSET));
    EXPECT_EQ(location.Pieces[1].InnerAddress, 0x33u);
    EXPECT_EQ(location.Pieces[1].InnerRegister, 13u);
    EXPECT_EQ(location.Pieces[1].InnerOffset, -16);
}

TEST(SymLocationTest, EmptyLocationIsAllZero)
{
    ELF_SYM_LOC empty = ElfLoc_Empty();
    U8 zero[sizeof(ELF_SYM_LOC)] = {};
    // Comparing raw bytes covers padding as well as the named fields.
    EXPECT_EQ(std::memcmp(&empty, zero, sizeof(zero)), 0);
    EXPECT_TRUE(ElfLoc_IsEmpty(empty));
    EXPECT_TRUE(ElfLoc_IsWellFormed(empty));
    ELF_SYM_LOC valueInitialised = {};
    EXPECT_TRUE(ElfLoc_Equal(empty, valueInitialised));
}

TEST(SymLocationTest, SymbolTableLocations)
{
    // All one bits is an ordinary constant here and must not be taken for a missing value.
    ELF_SYM_LOC constant = ElfLoc_Const(~0ull);
    EXPECT_EQ(constant.Count, 1u);
    EXPECT_EQ(constant.Pieces[0].Kind, U32(ELF_LOC_CONST));
    EXPECT_EQ(constant.Pieces[0].Value, ~0ull);
    EXPECT_EQ(constant.Pieces[0].Size, 0u); // the whole object
    ELF_SYM_LOC memory = ElfLoc_Memory(0x101);
    EXPECT_EQ(memory.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
    EXPECT_EQ(memory.Pieces[0].Address, 0x101u);
    EXPECT_FALSE(ElfLoc_IsEmpty(memory));
    EXPECT_FALSE(ElfLoc_Equal(constant, memory));
    EXPECT_TRUE(ElfLoc_Equal(memory, ElfLoc_Memory(0x101)));
}

// AddPiece returns the new piece count, so the two adds give 1 and 2, and a third gives -1.
TEST(SymLocationTest, HoldsAtMostTwoPieces)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    EXPECT_EQ(ElfLoc_AddPiece(&location, LocationPiece(ELF_LOC_REGISTER, 0)), 1);
    EXPECT_EQ(ElfLoc_AddPiece(&location, LocationPiece(ELF_LOC_REGISTER, 1)), 2);
    // This snapshot shows that a refused add changes neither the count nor the pieces already
    // held.
    ELF_SYM_LOC before = location;
    EXPECT_EQ(ElfLoc_AddPiece(&location, LocationPiece(ELF_LOC_REGISTER, 2)), -1);
    EXPECT_TRUE(ElfLoc_Equal(location, before));
    EXPECT_EQ(ElfLoc_AddPiece(nullptr, LocationPiece(ELF_LOC_CONST)), -1);

    // A counted piece of kind 0 (an untranslatable entry value) is allowed.
    ELF_SYM_LOC untranslated = ElfLoc_Empty();
    EXPECT_EQ(ElfLoc_AddPiece(&untranslated, LocationPiece(ELF_LOC_NONE)), 1);
    EXPECT_TRUE(ElfLoc_IsWellFormed(untranslated));
    // Emptiness follows the count, not the kind: one piece of kind 0 still makes the location
    // non-empty.
    EXPECT_FALSE(ElfLoc_IsEmpty(untranslated));
}

TEST(SymLocationTest, OutsideRecordsAreChecked)
{
    struct Case
    {
        U32 count, kind, innerKind;
        bool wellFormed;
    };
    // Kind 17 is the last known one, so 18 fails as an outer kind and also as the inner kind of
    // 15. Kind 2 has no inner part, so its inner value 99 is ignored. Counts of 3 and ~0u exceed
    // the two pieces a record can hold.
    const Case cases[] = {
        {0, 99, 0, true}, // pieces beyond the count are not read
        {1, 16, 0, true},   {1, 16, 16, true},  {1, 17, 0, true}, {1, 18, 0, false},
        {1, ~0u, 0, false}, {1, 15, 18, false}, {1, 2, 99, true}, // inner fields only matter to kinds 6, 15
                                                                  // and 16
        {3, 1, 0, false},   {~0u, 1, 0, false},
    };
    for (const Case &c : cases) {
        ELF_SYM_LOC location = ElfLoc_Empty();
        // The count is set directly, bypassing the limit in AddPiece, because a record filled from
        // outside can hold any number.
        location.Count = c.count;
        location.Pieces[0].Kind = c.kind;
        location.Pieces[0].InnerKind = c.innerKind;
        EXPECT_EQ(ElfLoc_IsWellFormed(location), c.wellFormed)
            << c.count << " " << c.kind << " " << c.innerKind;
        // An oversized count must read as empty and refuse more pieces; using it as an index would
        // reach past the two pieces.
        if (c.count > ELF_LOC_MAX_PIECES) {
            EXPECT_TRUE(ElfLoc_IsEmpty(location));
            EXPECT_EQ(ElfLoc_AddPiece(&location, LocationPiece(ELF_LOC_CONST)), -1);
        }
    }
}

TEST(SymLocationTest, KindFacts)
{
    for (U32 kind = 0; kind <= 18; kind++) {
        EXPECT_EQ(ElfLoc_IsKnownKind(kind), kind <= 17) << kind;
        EXPECT_EQ(ElfLoc_KindUsesInner(kind), kind == 6 || kind == 15 || kind == 16) << kind;
        // Kinds 1 to 5 count as evaluated. Register 3 is passed so that the register kinds 4 and 5
        // qualify too.
        bool evaluated = kind >= 1 && kind <= 5;
        EXPECT_EQ(ElfLoc_IsEvaluatedPiece(LocationPiece(kind, 3)), evaluated) << kind;
    }
    // Register kinds need a real register to be evaluated.
    for (U32 kind : {4u, 5u}) {
        // The two markers say what became of a register and do not number one, so there is nothing
        // to read; high numbers such as 1033 still count as real.
        EXPECT_FALSE(ElfLoc_IsEvaluatedPiece(LocationPiece(kind, ELF_REG_UNDEFINED)));
        EXPECT_FALSE(ElfLoc_IsEvaluatedPiece(LocationPiece(kind, ELF_REG_SAME_VALUE)));
        EXPECT_TRUE(ElfLoc_IsEvaluatedPiece(LocationPiece(kind, 1033)));
        EXPECT_TRUE(ElfLoc_IsEvaluatedPiece(LocationPiece(kind, 1036)));
    }
    // A memory piece does not depend on its register field, so a marker there makes no difference.
    EXPECT_TRUE(ElfLoc_IsEvaluatedPiece(LocationPiece(ELF_LOC_MEMORY, ELF_REG_UNDEFINED)));
}

// SetValueBytes returns how many bytes it kept, at most 8, and the rest of the value must read as
// zero. With count 3 the bytes come back as 1, 2, 3 and five zeros; with count 10 the last two are
// dropped.
TEST(SymLocationTest, ImplicitValueBytes)
{
    struct Case
    {
        U32 count;
        I32 kept;
    };
    const U8 bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{10, 8}}) {
        ELF_SYM_LOC_PIECE piece = LocationPiece(ELF_LOC_CONST);
        piece.Value = ~0ull; // stale bytes must not survive
        EXPECT_EQ(ElfLoc_SetValueBytes(&piece, bytes, c.count), c.kept);
        U8 out[8];
        ElfLoc_GetValueBytes(piece, out);
        for (I32 i = 0; i < 8; i++) {
            EXPECT_EQ(out[i], i < c.kept ? bytes[i] : 0) << c.count << " byte " << i;
        }
    }
    ELF_SYM_LOC_PIECE piece = LocationPiece(ELF_LOC_CONST);
    // A null source counts as zero bytes kept, while a null piece is an error and gives -1.
    EXPECT_EQ(ElfLoc_SetValueBytes(&piece, nullptr, 4), 0);
    EXPECT_EQ(piece.Value, 0u);
    EXPECT_EQ(ElfLoc_SetValueBytes(nullptr, bytes, 4), -1);
}

TEST(SymLocationTest, MetaTypesCarryValuesThroughVariants)
{
    // Registration comes first because Qt finds a custom type by name only once it is registered;
    // queued signals depend on the same registration.
    ElfLoc_RegisterMetaTypes();
    EXPECT_TRUE(QMetaType::fromName("ELF_SYM_LOC").isValid());
    EXPECT_TRUE(QMetaType::fromName("ELF_SYM_LOCS").isValid());
    EXPECT_TRUE(QMetaType::fromName("ELF_SYM_HANDLE").isValid());
    ELF_SYM_LOCS list = {ElfLoc_Memory(0x20000000), ElfLoc_Const(5)};
    QVariant variant = QVariant::fromValue(list);
    ELF_SYM_LOCS back = variant.value<ELF_SYM_LOCS>();
    // The size is asserted before the elements are indexed.
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(ElfLoc_Equal(back[0], list[0]));
    EXPECT_TRUE(ElfLoc_Equal(back[1], list[1]));
}

} // namespace
