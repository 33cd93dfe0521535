// Symbol relocation ranges (mapping addresses between file and target) and the
// reader of ELF relocation sections, checked against readelf -r.

#include "program/reader/elf/SymRelocation.h"
#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfTables.h"
#include "program/reader/handles/SymHandleAccess.h"

#include "ElfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

// Every test starts and ends without ranges: they are process-wide.
class SymRelocation : public ::testing::Test
{
protected:
    void SetUp() override { ELFAPI_FreeRelocRanges(); }
    // A failed ASSERT returns from a test before its own ELFAPI_Close, so files are also closed at
    // this point.
    void TearDown() override
    {
        ELFAPI_FreeRelocRanges();
        ElfTest::CloseAll();
    }
};

// A file that exists but cannot be read counts as missing too.
bool FixtureExists(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

TEST_F(SymRelocation, MapsAddressesThroughTheFirstCoveringRange)
{
    // The highest address doubles as the value for "no address", so it must come through unchanged
    // whatever the offset.
    const U64 top = ~0ull;
    ASSERT_EQ(ELFAPI_AddRelocRange("*", 0x1000), 0);
    EXPECT_EQ(ELFAPI_RelocateAddr(0x100, 1, 0), 0x1100u);
    EXPECT_EQ(ELFAPI_RelocateAddr(0, 1, 0), 0x1000u);
    EXPECT_EQ(ELFAPI_RelocateAddr(top, 1, 0), top);                 // -1 stays
    EXPECT_EQ(ELFAPI_RelocateAddr(top - 0x100, 1, 0), top - 0x100); // would wrap
    EXPECT_EQ(ELFAPI_RelocateAddr(top - 1, 1, 0), top - 1);         // "*" ends below the top two
    // The reverse mapping subtracts the offset: 0x1100 - 0x1000 = 0x100.
    EXPECT_EQ(ELFAPI_UnrelocateAddr(0x1100, 0), 0x100u);
    EXPECT_EQ(ELFAPI_UnrelocateAddr(0x800, 0), 0x800u); // no file address maps there
    EXPECT_EQ(ELFAPI_UnrelocateAddr(top, 0), top);

    // The "*" range has to go first. The first range that covers an address wins, so it would hide
    // the one added next.
    ELFAPI_FreeRelocRanges();
    const U64 start = 0x08000000, end = 0x08001000;
    const I64 delta = 0x18000000;
    ASSERT_EQ(ELFAPI_AddRelocRange("0x08000000-0x08001000", delta), 0);
    ASSERT_EQ(ELFAPI_GetRelocRangeCount(), 1u);
    const ELFAPI_RELOC_RANGE *range = ELFAPI_GetRelocRange(0);
    EXPECT_EQ(range->Start, start);
    EXPECT_EQ(range->End, end);
    EXPECT_STREQ(range->Specification, "0x08000000"); // the text keeps its start part
    // Before and After are the second and third arguments of ELFAPI_RelocateAddr. 1, 0 treats the
    // address as the start of something and 0, 1 as its end, which decides to which side an
    // address on a range boundary belongs.
    struct Case
    {
        U64 Address;
        U8 Before, After;
        U64 Expected;
    } cases[] = {
        {start + 0x10, 1, 0, start + 0x10 + delta},
        {start, 1, 0, start + delta},
        {start, 0, 1, start},     // an end address at the start belongs before it
        {end, 1, 0, end},         // the end is outside for start addresses
        {end, 0, 1, end + delta}, // ... and inside for end addresses
        {start - 1, 1, 0, start - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ELFAPI_RelocateAddr(c.Address, c.Before, c.After), c.Expected)
            << std::hex << c.Address << " " << int(c.Before) << int(c.After);
    EXPECT_EQ(ELFAPI_UnrelocateAddr(start + 0x10 + delta, 0), start + 0x10);
    // end + delta is just outside the moved range when taken as a start address, so it comes back
    // unchanged. Taken as an end address, with 1, it belongs to the range and maps back to end.
    EXPECT_EQ(ELFAPI_UnrelocateAddr(end + delta, 0), end + delta);
    EXPECT_EQ(ELFAPI_UnrelocateAddr(end + delta, 1), end);

    // Two ranges over one address: the first added wins, both ways.
    ASSERT_EQ(ELFAPI_AddRelocRange("0x08000000-0x08000100", 0x100), 0);
    // The address lies in both ranges. The first gives 0x20000010; the second would have given
    // 0x08000110.
    EXPECT_EQ(ELFAPI_RelocateAddr(start + 0x10, 1, 0), start + 0x10 + delta);

    // A negative offset larger than the address leaves it alone, and a target
    // address below the offset's reach does not wrap back.
    ELFAPI_FreeRelocRanges();
    ASSERT_EQ(ELFAPI_AddRelocRange("*", -0x1000), 0);
    EXPECT_EQ(ELFAPI_RelocateAddr(0x800, 1, 0), 0x800u);
    EXPECT_EQ(ELFAPI_RelocateAddr(0x1800, 1, 0), 0x800u);
    // Both 0x800, left alone above, and 0x1800, moved down by 0x1000, end up at 0x800. The reverse
    // mapping picks the one that was moved.
    EXPECT_EQ(ELFAPI_UnrelocateAddr(0x800, 0), 0x1800u);
    // Adding 0x1000 back would pass the highest address and wrap, so the address is returned as it
    // is.
    EXPECT_EQ(ELFAPI_UnrelocateAddr(top - 0x800, 0), top - 0x800);
}

TEST_F(SymRelocation, UnresolvedSpecificationsCoverNothingUntilAFileResolvesThem)
{
    // Adding a range succeeds even when its name cannot be resolved; it stays in the list with
    // start and end 0. The return value therefore does not tell whether the range covers anything.
    ASSERT_EQ(ELFAPI_AddRelocRange("no_such_section_or_symbol", 0x100), 0);
    ASSERT_EQ(ELFAPI_AddRelocRange("0-0", 0x100), 0);
    ASSERT_EQ(ELFAPI_GetRelocRangeCount(), 2u);
    EXPECT_EQ(ELFAPI_GetRelocRange(0)->Start, 0u);
    EXPECT_EQ(ELFAPI_GetRelocRange(0)->End, 0u);
    // An empty range from 0 to 0 must not catch address 0 itself.
    EXPECT_EQ(ELFAPI_RelocateAddr(0, 1, 0), 0u);
    EXPECT_EQ(ELFAPI_RelocateAddr(0x1234, 1, 0), 0x1234u);

    std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    if (!FixtureExists(path))
        GTEST_FAIL() << "fixture missing";
    ELFAPI_FreeRelocRanges();
    ASSERT_EQ(ELFAPI_AddRelocRange(".ramfunc", 0x1000), 0); // no file yet
    EXPECT_EQ(ELFAPI_GetRelocRange(0)->End, 0u);
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    // The range was added before the file was open, so its name is looked up with this call.
    ELFAPI_ResolveRelocRanges();
    I32 section = ELFAPI_FindSectionByName(file, ".ramfunc");
    ASSERT_GE(section, 0);
    U64 address = ELFAPI_GetSectionAddr(file, U32(section));
    // The range runs from the section's address to address plus size, with the end exclusive for
    // start addresses.
    EXPECT_EQ(ELFAPI_GetRelocRange(0)->Start, address);
    EXPECT_EQ(ELFAPI_GetRelocRange(0)->End, address + ELFAPI_GetSectionSize(file, U32(section)));
    EXPECT_EQ(ELFAPI_RelocateAddr(address, 1, 0), address + 0x1000);

    // A symbol name resolves to its address range.
    ASSERT_EQ(ELFAPI_AddRelocRange("main", 0x40), 0);
    // This range is added while the file is open and has its addresses without another call to
    // ELFAPI_ResolveRelocRanges.
    const ELFAPI_RELOC_RANGE *main = ELFAPI_GetRelocRange(1);
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main->End, 0u);
    EXPECT_LT(main->Start, main->End);
    // The expected shift is 0x40 and not the 0x1000 of the first range, so the check also relies
    // on "main" lying outside .ramfunc.
    EXPECT_EQ(ELFAPI_RelocateAddr(main->Start, 1, 0), main->Start + 0x40);
    ELFAPI_Close(file);
}

TEST_F(SymRelocation, EverySymbolRoundTrips)
{
    std::vector<std::string> fixtures;
    // One missing fixture is passed over; the test fails only if both are absent.
    for (const char *name : {"c-corpus-cm4-O0-dwarf5.elf", "c-corpus-rv64gc-O2-dwarf5.elf"})
        if (FixtureExists(ElfTest::TargetPath(name)))
            fixtures.push_back(ElfTest::TargetPath(name));
    if (fixtures.empty())
        GTEST_FAIL() << "fixtures missing";
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        // One offset moves addresses up and one moves them down. The ranges are replaced while the
        // file stays open.
        for (I64 offset : {I64(0x10000000), I64(-0x100)}) {
            ELFAPI_FreeRelocRanges();
            ASSERT_EQ(ELFAPI_AddRelocRange("*", offset), 0);
            U32 moved = 0;
            // Index 0 is the null symbol.
            for (U32 i = 1; i < ELFAPI_GetElfSymCount(file); ++i) {
                ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, i);
                U64 value = ELFAPI_GetElfSymValue(handle);
                U64 relocated = ELFAPI_GetRelocSymValue(handle);
                // ~0 marks a symbol without a value and must not be shifted into something that
                // looks like an address.
                if (value == ~0ull) {
                    EXPECT_EQ(relocated, value);
                    continue;
                }
                // Neither offset is 0, so an equal result means the symbol was not moved. With
                // -0x100 this happens for values below 0x100.
                if (relocated == value)
                    continue; // outside the range (below the negative offset)
                ++moved;
                // A negative offset converted to U64 wraps, and the unsigned addition then
                // subtracts: 0x1000 with -0x100 gives 0xF00.
                EXPECT_EQ(relocated, value + U64(offset)) << i;
                EXPECT_EQ(ELFAPI_UnrelocateAddr(relocated, 0), value) << i;
                // The relocated symbol is found at its target address.
                if (ELFAPI_GetSymSize(handle) != 0 && ELFAPI_GetSymTag(handle) == 1) {
                    // Several objects can share an address, so any match is accepted instead of
                    // this exact index.
                    EXPECT_GE(ELFAPI_FindSymAtRelocated(file, relocated, true, 1), 0) << i;
                }
            }
            // Guards against a run in which each symbol was skipped and nothing was really
            // compared.
            EXPECT_GT(moved, 10u);
        }
        ELFAPI_Close(file);
    }
}

TEST_F(SymRelocation, RelocatedAccessorsPassInvalidValuesThrough)
{
    ASSERT_EQ(ELFAPI_AddRelocRange("*", 0x1000), 0);
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 2;
    location.Pieces[0].Kind = ELF_LOC_MEMORY;
    location.Pieces[0].Address = 0x2000;
    // The second piece is a value whose inner part refers to memory, with ~0 as the missing
    // address. It checks that inner addresses follow the same rule as outer ones.
    location.Pieces[1].Kind = ELF_LOC_STACK_VALUE;
    location.Pieces[1].InnerKind = ELF_LOC_MEMORY;
    location.Pieces[1].InnerAddress = ~0ull;
    ELF_SYM_LOC relocated = ELFAPI_RelocateLoc(location);
    // 0x2000 + 0x1000; the memory address of a piece is moved like a plain address.
    EXPECT_EQ(relocated.Pieces[0].Address, 0x3000u);
    EXPECT_EQ(relocated.Pieces[1].InnerAddress, ~0ull);
    // A register piece holds no address, so relocation has to return the location unchanged.
    ELF_SYM_LOC registerLoc = ElfLoc_Empty();
    registerLoc.Count = 1;
    registerLoc.Pieces[0].Kind = ELF_LOC_REGISTER;
    registerLoc.Pieces[0].Register = 13;
    EXPECT_TRUE(ElfLoc_Equal(ELFAPI_RelocateLoc(registerLoc), registerLoc));

    // No file is open from this point on, so each call has to report failure in its own way: ~0
    // for addresses, null for data, -1 for indexes.
    EXPECT_EQ(ELFAPI_GetRelocSymValue(0), ~0ull);
    EXPECT_EQ(ELFAPI_GetFdeStart(0), ~0ull); // no program file
    EXPECT_EQ(ELFAPI_GetFdeEnd(0), ~0ull);
    EXPECT_EQ(ELFAPI_GetImageData(0x100, 0x100), nullptr);
    EXPECT_EQ(ELFAPI_FindSymAtRelocated(nullptr, 0x100, false, 16), -1);
    ELF_SYM_LOC out;
    // 0x1234 is not a symbol handle. Besides returning -1, the call has to leave an empty location
    // in out, which was not initialised before.
    EXPECT_EQ(ELFAPI_GetSymLocationRelocated(0x1234, 0x100, &out), -1);
    EXPECT_EQ(out.Count, 0u);
}

TEST_F(SymRelocation, ImageDataAndFrameRangesFollowTheRanges)
{
    std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    if (!FixtureExists(path))
        GTEST_FAIL() << "fixture missing";
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    I32 text = ELFAPI_FindSectionByName(file, ".text");
    ASSERT_GE(text, 0);
    U64 address = ELFAPI_GetSectionAddr(file, U32(text));
    const U8 *bytes = ELFAPI_GetSectionData(file, U32(text));
    // The pointers are compared, not the bytes: the image data is the section's own buffer and not
    // a copy. A range whose end lies before its start gives null.
    EXPECT_EQ(ELFAPI_GetImageData(address, address + 16), bytes);
    EXPECT_EQ(ELFAPI_GetImageData(address + 16, address), nullptr);

    U64 low = 0, high = 0;
    // ELFAPI_GetFdeRange gives the addresses as the file has them. ELFAPI_GetFdeStart and
    // ELFAPI_GetFdeEnd apply the ranges, so the two agree as long as no range exists.
    ASSERT_EQ(ELFAPI_GetFdeRange(file, 0, &low, &high), 0);
    EXPECT_EQ(ELFAPI_GetFdeStart(0), low);
    EXPECT_EQ(ELFAPI_GetFdeEnd(0), high);

    const I64 delta = 0x100000;
    ASSERT_EQ(ELFAPI_AddRelocRange(".text", delta), 0);
    // The caller now passes target addresses, which are mapped back to the file before the lookup,
    // so the same buffer comes out.
    EXPECT_EQ(ELFAPI_GetImageData(address + U64(delta), address + U64(delta) + 16), bytes);
    // This holds because the first frame entry describes code in .text, the section the range
    // covers.
    EXPECT_EQ(ELFAPI_GetFdeStart(0), low + U64(delta));
    EXPECT_EQ(ELFAPI_GetFdeEnd(0), high + U64(delta));
    ELFAPI_Close(file);
}

// ---- Relocation sections against readelf -r --------------------------------------------

struct ReadelfReloc
{
    U64 Offset;
    // The raw info word, with symbol index and type still packed together. The comparison splits
    // it, since the layout depends on the file class.
    U64 Info;
    // Signed; stays 0 when the line from readelf shows no addend.
    I64 Addend;
};

// Relocation entries by section as readelf -rW lists them; `none` is set when readelf says the
// file has none (a fully linked program), `ok` when its output was one of the two.
struct ReadelfRelocs
{
    // Keyed by section name. The parser keeps a pointer to the vector being filled, which stays
    // valid because std::map does not move its elements when others are added.
    std::map<std::string, std::vector<ReadelfReloc>> Sections;
    bool None = false;
    bool Ok = false;
};

// Runs readelf and walks its output line by line: a section heading selects the vector to fill,
// and the rows after it are appended there. If readelf fails or prints something else, Ok stays
// false, so the caller can tell that from a file without relocations.
ReadelfRelocs ReadelfRelocations(const std::string &path)
{
    ReadelfRelocs result;
    std::map<std::string, std::vector<ReadelfReloc>> &sections = result.Sections;
    std::string out =
        ElfTest::RunCommand(ElfTest::ToolFor(path, "readelf") + " -rW " + ElfTest::ShellQuote(path));
    std::istringstream lines(out);
    std::string line;
    // Null until the first heading, so rows before it are ignored.
    std::vector<ReadelfReloc> *current = nullptr;
    while (std::getline(lines, line)) {
        if (line.find("There are no relocations in this file.") != std::string::npos)
            result.None = result.Ok = true;
        const std::string marker = "Relocation section '";
        if (line.rfind(marker, 0) == 0) {
            size_t end = line.find('\'', marker.size());
            // Indexing the map creates the entry at once, so a section appears in the result even
            // if no row follows.
            current = &sections[line.substr(marker.size(), end - marker.size())];
            result.Ok = true;
            continue;
        }
        std::istringstream row(line);
        std::vector<std::string> words;
        std::string word;
        while (row >> word)
            words.push_back(word);
        // Keeps only rows that begin with a lower-case hexadecimal number. The column title
        // "Offset" fails on its first letter, and blank lines have too few words.
        if (!current || words.size() < 3 ||
            words[0].find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        ReadelfReloc reloc = {std::stoull(words[0], nullptr, 16), std::stoull(words[1], nullptr, 16), 0};
        // Without a symbol the addend stands alone after the type.
        if (words.size() == 4) {
            // The sign is attached to the number in this form and is split off before the
            // hexadecimal conversion: "-1c" becomes -28.
            bool negative = words[3][0] == '-';
            I64 magnitude = I64(std::stoull(words[3].substr(negative ? 1 : 0), nullptr, 16));
            reloc.Addend = negative ? -magnitude : magnitude;
        }
        // With a symbol the sign is a word of its own: "+ 10" gives 16 and "- 4" gives -4. The
        // bound i + 1 leaves room for the number after the sign.
        for (size_t i = 3; i + 1 < words.size(); ++i)
            if (words[i] == "+" || words[i] == "-") {
                I64 magnitude = I64(std::stoull(words[i + 1], nullptr, 16));
                reloc.Addend = words[i] == "+" ? magnitude : -magnitude;
            }
        current->push_back(reloc);
    }
    return result;
}

TEST_F(SymRelocation, RelocationEntriesMatchReadelf)
{
    std::vector<std::string> fixtures;
    // Two programs linked with their relocations kept, and one fully linked program without any.
    for (const char *name : {"c-corpus-cm4-O0-dwarf5-relocs.elf", "c-corpus-rv32imac-O0-dwarf5-relocs.elf",
                             "c-corpus-cm4-O0-dwarf5.elf"})
        if (FixtureExists(ElfTest::TargetPath(name)))
            fixtures.push_back(ElfTest::TargetPath(name));
    // Extra programs take part only if the environment variable is set and the path begins with
    // its value. The variable is tested first because getenv returns null when it is unset.
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (std::getenv("TELVO_EXTRA_ELF_DIR") && path.rfind(std::getenv("TELVO_EXTRA_ELF_DIR"), 0) == 0)
            fixtures.push_back(path);
    if (fixtures.empty())
        GTEST_FAIL() << "fixtures missing";
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        const ReadelfRelocs readelf = ReadelfRelocations(path);
        // Without this check a failed readelf run would look like a file with no sections to
        // compare, and the loop below would pass without doing anything.
        ASSERT_TRUE(readelf.Ok) << "readelf -rW gave neither relocations nor \"none\"";
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        bool is64 = ELFAPI_GetClass(file) == ELFCLASS64;
        U64 codeEntries = 0, expectedCodeEntries = 0;
        for (const auto &[name, relocs] : readelf.Sections) {
            SCOPED_TRACE(name);
            I32 section = ELFAPI_FindSectionByName(file, name.c_str());
            ASSERT_GE(section, 0);
            // RELA sections store an addend in each entry. REL sections keep it in the patched
            // bytes, so the reader is expected to report 0 for them.
            bool rela = ELFAPI_GetSectionType(file, U32(section)) == SHT_RELA;
            // For a relocation section, sh_info is the index of the section being patched. Its
            // flags tell whether that is code.
            U32 target = ELFAPI_GetSectionHeader(file, U32(section))->sh_info;
            bool code = (ELFAPI_GetSectionFlags(file, target) & SHF_EXECINSTR) != 0;
            if (code)
                expectedCodeEntries += relocs.size();
            for (size_t e = 0; e < relocs.size(); ++e) {
                ELFAPI_RELOC_ENTRY entry = {};
                ASSERT_EQ(ELFAPI_ReadRelocEntry(file, U32(section), e, &entry), 0) << e;
                EXPECT_EQ(entry.Offset, relocs[e].Offset) << e;
                // ELF64 puts the type in the low 32 bits and the symbol in the high 32; ELF32 uses
                // the low 8 bits and the 24 above. A 32-bit info of 0x1502 is type 2 for symbol
                // 0x15.
                EXPECT_EQ(entry.Type, U32(is64 ? relocs[e].Info & 0xFFFFFFFF : relocs[e].Info & 0xFF)) << e;
                EXPECT_EQ(entry.Symbol, U32(is64 ? relocs[e].Info >> 32 : relocs[e].Info >> 8)) << e;
                EXPECT_EQ(entry.Addend, rela ? relocs[e].Addend : 0) << e;
                if (!code)
                    continue;
                // The relocation that patches a code address is found from it.
                U32 foundSection = 0;
                U64 foundEntry = 0;
                // The lookup gets an address and no file, and answers with the section and entry
                // number to pass to ELFAPI_ReadRelocEntry.
                ASSERT_EQ(ELFAPI_FindRelocAt(relocs[e].Offset, &foundSection, &foundEntry), 0) << e;
                EXPECT_EQ(foundSection, U32(section));
                ELFAPI_RELOC_ENTRY found = {};
                ASSERT_EQ(ELFAPI_ReadRelocEntry(file, foundSection, foundEntry, &found), 0);
                // Several relocations may patch the same offset, so the found entry is compared by
                // offset and not by its number.
                EXPECT_EQ(found.Offset, relocs[e].Offset) << e;
                ++codeEntries;
            }
            ELFAPI_RELOC_ENTRY past = {};
            // The entry count is the first invalid index. This also shows that the section holds
            // no more entries than readelf listed.
            EXPECT_EQ(ELFAPI_ReadRelocEntry(file, U32(section), relocs.size(), &past), -1);
        }
        EXPECT_EQ(codeEntries, expectedCodeEntries);
        // Sections that are not relocation sections give nothing.
        ELFAPI_RELOC_ENTRY none = {};
        const I32 text = ELFAPI_FindSectionByName(file, ".text");
        // .text exists but has another section type, so even entry 0 has to be refused.
        EXPECT_EQ(ELFAPI_ReadRelocEntry(file, U32(text), 0, &none), -1);
        if (readelf.None) {
            // No relocation patches any code address.
            U32 foundSection = 0;
            U64 foundEntry = 0;
            const U64 start = ELFAPI_GetSectionAddr(file, U32(text));
            for (U64 address : {start, start + 4, start + 0x40})
                EXPECT_EQ(ELFAPI_FindRelocAt(address, &foundSection, &foundEntry), -1) << address;
        }
        ELFAPI_Close(file);
    }
}

TEST_F(SymRelocation, RelocationSymbolAtAnAddressNeedsItsValue)
{
    std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5-relocs.elf");
    if (!FixtureExists(path))
        GTEST_FAIL() << "fixture missing";
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    I32 section = ELFAPI_FindSectionByName(file, ".rel.text");
    ASSERT_GE(section, 0);
    // The count comes from the section itself, as this test does not consult readelf.
    U64 count = ELFAPI_GetSectionSize(file, U32(section)) / ELFAPI_GetSectionEntSize(file, U32(section));
    U32 checked = 0;
    for (U64 e = 0; e < count; ++e) {
        ELFAPI_RELOC_ENTRY entry = {};
        ASSERT_EQ(ELFAPI_ReadRelocEntry(file, U32(section), e, &entry), 0);
        ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, entry.Symbol);
        U16 type = ELFAPI_GetSymTag(handle);
        // Entries whose symbol is neither an object nor a function, such as section symbols, are
        // left out.
        if (type != STT_OBJECT && type != STT_FUNC)
            continue;
        U64 value = ELFAPI_GetElfSymValue(handle);
        const char *name = nullptr;
        U64 found = 0;
        // The lookup takes the patched address together with the value expected there and returns
        // the symbol's index only if both fit. The name and value come back through the pointers.
        EXPECT_EQ(ELFAPI_GetRelocSymAt(entry.Offset, value, &name, &found), I64(entry.Symbol)) << e;
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, ELFAPI_GetSymName(handle));
        EXPECT_EQ(found, value);
        // Same address, but a value four bytes off: the relocation exists, yet its symbol does not
        // match.
        EXPECT_EQ(ELFAPI_GetRelocSymAt(entry.Offset, value + 4, &name, &found), -1) << e;
        ELFAPI_RELOC_ENTRY next = {};
        // Two bytes further on, no relocation should be found, unless the next entry starts
        // exactly there. With entries at 0x100 and 0x102 the check at 0x102 would meet the second
        // one, so it is left out.
        bool nextAtTwo = e + 1 < count && ELFAPI_ReadRelocEntry(file, U32(section), e + 1, &next) == 0 &&
                         next.Offset == entry.Offset + 2;
        if (!nextAtTwo) {
            EXPECT_EQ(ELFAPI_GetRelocSymAt(entry.Offset + 2, value, &name, &found), -1) << e;
        }
        ++checked;
    }
    // Makes sure enough entries passed the type filter for the test to mean something.
    EXPECT_GT(checked, 5u);
    ELFAPI_Close(file);
}

} // namespace
