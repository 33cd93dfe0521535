// Handle encoding: the documented bit layout, round trips of every field at its
// limits, malformed handles read as none, and agreement with the handles that
// the reader hands out for real files.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymHandle.h"

#include <gtest/gtest.h>

using namespace ElfTest;

namespace {

// The expected values are written out as literals, so a change to a shift or mask shows up here
// even if makers and decoder change together.
TEST(SymHandleTest, EncodesTheDocumentedLayout)
{
    struct Case
    {
        ELF_SYM_HANDLE handle;
        ELF_SYM_HANDLE expected;
    };
    // The tag 0xB23 fills the top 12 bits. Below it, bit 51 marks a symbol, the slot starts at bit
    // 49 and bit 48 is the section bit. Symbol 0 in slot 1 therefore sets bits 51 and 49, giving
    // 0xB23A at the top, while a .debug_info entry in slot 1 sets bits 49 and 48, giving 0xB233.
    const Case cases[] = {
        {ElfHandle_MakeSym(0, 0), 0xB238000000000000ull},
        {ElfHandle_MakeSym(1, 0), 0xB23A000000000000ull},
        {ElfHandle_MakeSym(1, 0xFFFFFFFFu), 0xB23A0000FFFFFFFFull},
        {ElfHandle_MakeDie(0, 0xB), 0xB23000000000000Bull},                      // .debug_types
        {ElfHandle_MakeDie(0, ELF_KEY_DEBUG_INFO | 0xB), 0xB23100000000000Bull}, // .debug_info
        {ElfHandle_MakeDie(1, ELF_KEY_DEBUG_INFO | ELF_KEY_OFFSET_MASK), 0xB233FFFFFFFFFFFFull},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.handle, c.expected) << std::hex << c.expected;
    }
    // The debug-information bit of the handle is the entry key's.
    EXPECT_EQ(ELF_HANDLE_DEBUG_INFO, ELF_KEY_DEBUG_INFO);
    // With equal masks an entry key fits into the low bits of a handle without being shifted or
    // translated.
    EXPECT_EQ(ELF_HANDLE_OFFSET_MASK, ELF_KEY_OFFSET_MASK);
}

TEST(SymHandleTest, SymbolFieldsRoundTripAtTheirLimits)
{
    // The last two indexes lie on either side of the signed 32-bit limit. SymIndex answers in 64
    // bits, so 0xFFFFFFFF stays distinct from the -1 that means no symbol.
    const U32 indexes[] = {0, 1, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (U32 slot = 0; slot < ELF_HANDLE_SLOT_COUNT; slot++)
        for (U32 index : indexes) {
            ELF_SYM_HANDLE handle = ElfHandle_MakeSym(slot, index);
            ELF_SYM_HANDLE_FIELDS fields;
            // The checks below read fields, which holds nothing usable if decoding fails, so the
            // test stops here in that case.
            ASSERT_EQ(ElfHandle_Decode(handle, &fields), 0) << slot << " " << index;
            EXPECT_EQ(fields.IsElfSymbol, 1);
            EXPECT_EQ(fields.Slot, slot);
            EXPECT_EQ(fields.DebugInfo, 0);
            EXPECT_EQ(fields.Key, index);
            EXPECT_TRUE(ElfHandle_IsElfSym(handle));
            EXPECT_FALSE(ElfHandle_IsDie(handle));
            EXPECT_EQ(ElfHandle_Slot(handle), I32(slot));
            EXPECT_EQ(ElfHandle_SymIndex(handle), I64(index));
            // Key 0 means no entry, the answer for any symbol handle.
            EXPECT_EQ(ElfHandle_DieKey(handle), 0u);
        }
}

TEST(SymHandleTest, EntryFieldsRoundTripAtTheirLimits)
{
    // Offset 0 is left out because with section 0 it would make key 0, which the maker refuses.
    // The middle values cross the 32-bit boundary, where a truncated offset would show.
    const U64 offsets[] = {1, 0xB, 0xFFFFFFFFull, 0x100000000ull, ELF_KEY_OFFSET_MASK};
    for (U32 slot = 0; slot < ELF_HANDLE_SLOT_COUNT; slot++)
        for (U64 section : {U64(0), ELF_KEY_DEBUG_INFO})
            for (U64 offset : offsets) {
                U64 key = section | offset;
                ELF_SYM_HANDLE handle = ElfHandle_MakeDie(slot, key);
                ELF_SYM_HANDLE_FIELDS fields;
                ASSERT_EQ(ElfHandle_Decode(handle, &fields), 0) << std::hex << key;
                EXPECT_EQ(fields.IsElfSymbol, 0);
                EXPECT_EQ(fields.Slot, slot);
                EXPECT_EQ(fields.DebugInfo, section ? 1 : 0);
                // The key comes back with its section bit still in it: .debug_info with offset 0xB
                // gives 0x100000000000B, and DebugInfo repeats that bit as 0 or 1.
                EXPECT_EQ(fields.Key, key);
                EXPECT_TRUE(ElfHandle_IsDie(handle));
                EXPECT_FALSE(ElfHandle_IsElfSym(handle));
                EXPECT_EQ(ElfHandle_DieKey(handle), key);
                EXPECT_EQ(ElfHandle_SymIndex(handle), -1);
            }
    // Offset 0 of ".debug_info" is a real key (bit 48 alone).
    EXPECT_EQ(ElfHandle_DieKey(ElfHandle_MakeDie(0, ELF_KEY_DEBUG_INFO)), ELF_KEY_DEBUG_INFO);
}

// A maker returns 0, itself a malformed handle, instead of cutting a value down to fit, which
// could name a different symbol or entry.
TEST(SymHandleTest, MakersRefuseWhatTheLayoutCannotHold)
{
    EXPECT_EQ(ElfHandle_MakeSym(2, 0), 0u);
    EXPECT_EQ(ElfHandle_MakeSym(3, 1), 0u);
    EXPECT_EQ(ElfHandle_MakeSym(0xFFFFFFFFu, 1), 0u);
    EXPECT_EQ(ElfHandle_MakeDie(2, 1), 0u);
    EXPECT_EQ(ElfHandle_MakeDie(0, 0), 0u);          // no entry
    EXPECT_EQ(ElfHandle_MakeDie(0, 1ull << 49), 0u); // would spill into the slot
    EXPECT_EQ(ElfHandle_MakeDie(0, ~0ull), 0u);
}

TEST(SymHandleTest, MalformedHandlesAreNone)
{
    // The base handle is 0xB23A000000000007; most cases below damage one part of it.
    const ELF_SYM_HANDLE good = ElfHandle_MakeSym(1, 7);
    const ELF_SYM_HANDLE cases[] = {
        0,
        7,     // a plain number
        ~0ull, // the "no address" value
        (good & ~ELF_HANDLE_TAG_MASK) | (0xB22ull << 52),
        (good & ~ELF_HANDLE_TAG_MASK) | (0xB24ull << 52),
        (good & ~ELF_HANDLE_TAG_MASK) | (0x323ull << 52), // one tag bit missing
        good | ELF_HANDLE_SLOT_HIGH,                      // slot 2
        good | ELF_HANDLE_SLOT_MASK,                      // slot 3
        ElfHandle_MakeDie(0, 5) | ELF_HANDLE_SLOT_HIGH,
        ELF_HANDLE_TAG,               // entry handle without key
        good | (1ull << 32),          // symbol index above 32 bits
        good | ELF_HANDLE_DEBUG_INFO, // section bit on a symbol
    };
    for (ELF_SYM_HANDLE handle : cases) {
        // The nines are sentinels: decoding must leave the caller's fields alone when it returns
        // -1.
        ELF_SYM_HANDLE_FIELDS fields = {9, 9, 9, 9};
        EXPECT_EQ(ElfHandle_Decode(handle, &fields), -1) << std::hex << handle;
        EXPECT_EQ(fields.Key, 9u) << "fields written for a malformed handle";
        EXPECT_FALSE(ElfHandle_IsWellFormed(handle));
        EXPECT_FALSE(ElfHandle_IsDie(handle));
        EXPECT_FALSE(ElfHandle_IsElfSym(handle));
        EXPECT_EQ(ElfHandle_Slot(handle), -1);
        EXPECT_EQ(ElfHandle_DieKey(handle), 0u);
        EXPECT_EQ(ElfHandle_SymIndex(handle), -1);
    }
    // A null output is allowed, for callers that only want the check. It also shows that the
    // undamaged base handle is accepted.
    EXPECT_EQ(ElfHandle_Decode(good, nullptr), 0);
}

// The reader's own makers and this encoding must never drift apart.
TEST(SymHandleTest, AgreesWithTheReaderOnARealFile)
{
    std::vector<std::string> fixtures = ProgramFixtures();
    if (fixtures.empty())
        GTEST_FAIL() << "no program fixtures built";
    LogCapture log;
    ELF_FILE *file = ELFAPI_Open(fixtures.front().c_str(), true);
    ASSERT_NE(file, nullptr);
    U32 slot = file->Slot;
    U32 symbols = ELFAPI_GetElfSymCount(file);
    // Without a symbol, symbols - 1 below would wrap to 0xFFFFFFFF.
    ASSERT_GT(symbols, 0u);
    // First, middle and last symbol; in a file with one symbol all three are index 0.
    for (U32 index : {0u, symbols / 2, symbols - 1}) {
        ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(file, index);
        EXPECT_EQ(handle, ElfHandle_MakeSym(slot, index));
        EXPECT_EQ(ElfHandle_SymIndex(handle), I64(index));
        // The handle alone must lead back to the open file, so this has to run before the file is
        // closed.
        EXPECT_EQ(ELFAPI_GetHandleFile(handle), file);
    }
    for (U32 i = 0; i < ELFAPI_GetCUCount(file); i++) {
        ELF_SYM_HANDLE handle = ELFAPI_GetCUHandle(file, i);
        U64 key = ElfHandle_DieKey(handle);
        // The section bit keeps the key nonzero even for a unit at offset 0, which would otherwise
        // read as no entry.
        EXPECT_EQ(key, ELF_KEY_DEBUG_INFO | ELFAPI_GetCUOffset(file, i));
        EXPECT_EQ(ElfHandle_MakeDie(slot, key), handle);
        EXPECT_EQ(ElfHandle_Slot(handle), I32(slot));
    }
    ELFAPI_Close(file);
}

} // namespace
