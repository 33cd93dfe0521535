// The DWARF library reads every fixture through the object-access interface; the
// unit counts equal readelf's. Also the debug-information pass over each fixture.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfObjectAccess.h"

#include "foundation/Messages.h"

#include <gtest/gtest.h>
#include <libdwarf/dwarf.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

using namespace ElfTest;

namespace {

// Units that readelf lists in a debug section (".debug_info" or ".debug_types";
// "--debug-dump=info" shows both).
U32 ReadelfUnitCount(const std::string &path, const char *section)
{
    std::string out =
        RunCommand(ToolFor(path, "readelf") + " --debug-dump=info " + ShellQuote(path) + " 2>/dev/null");
    std::istringstream lines(out);
    std::string line;
    bool inSection = false;
    U32 count = 0;
    while (std::getline(lines, line)) {
        // Each heading sets the flag afresh, so units listed under another section's heading are
        // left out. With `section` "types" only the units below ".debug_types section" count,
        // although the same readelf run prints both sections.
        if (line.find("Contents of the ") == 0)
            inSection = line.find(std::string(".debug_") + section + " section") != std::string::npos;
        else if (inSection && line.find("Compilation Unit @ offset") != std::string::npos)
            ++count;
    }
    return count;
}

// Walks the unit headers with the cursor that the library keeps inside `dbg`: each
// dwarf_next_cu_header_d call moves to the next unit, and DW_DLV_NO_ENTRY marks the end. `isInfo`
// picks ".debug_info" when true and ".debug_types" when false; the two are walked separately.
U32 LibraryUnitCount(Dwarf_Debug dbg, bool isInfo)
{
    U32 count = 0;
    for (;;) {
        Dwarf_Unsigned headerLength = 0, typeOffset = 0, nextHeader = 0;
        Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
        Dwarf_Off abbrevOffset = 0;
        Dwarf_Sig8 signature;
        Dwarf_Error error = nullptr;
        int result = dwarf_next_cu_header_d(dbg, isInfo, &headerLength, &version, &abbrevOffset, &addressSize,
                                            &lengthSize, &extensionSize, &signature, &typeOffset, &nextHeader,
                                            &unitType, &error);
        // Any result but DW_DLV_OK ends the walk, so a broken header cannot keep the loop running.
        // Only DW_DLV_NO_ENTRY is a regular end: an error fails the expectation and the count so
        // far is returned.
        if (result != DW_DLV_OK) {
            if (error)
                dwarf_dealloc(dbg, error, DW_DLA_ERROR);
            EXPECT_EQ(result, DW_DLV_NO_ENTRY);
            return count;
        }
        Dwarf_Die die = nullptr;
        // A null entry asks for the first entry of the unit whose header was read last, so this
        // call has to follow dwarf_next_cu_header_d. If it fails, `die` stays null, the tag check
        // is skipped and the unit is still counted.
        EXPECT_EQ(dwarf_siblingof_b(dbg, nullptr, isInfo, &die, &error), DW_DLV_OK);
        if (die) {
            Dwarf_Half tag = 0;
            EXPECT_EQ(dwarf_tag(die, &tag, &error), DW_DLV_OK);
            EXPECT_TRUE(tag == DW_TAG_compile_unit || tag == DW_TAG_type_unit || tag == DW_TAG_partial_unit)
                << tag;
            dwarf_dealloc_die(die);
        }
        ++count;
    }
}

class ElfObjectAccessTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(ElfObjectAccessTest, LibraryIteratesTheUnitsThatReadelfLists)
{
    ELF_FILE *file = ELFAPI_Open(GetParam().c_str(), false);
    ASSERT_NE(file, nullptr);
    // The library keeps a pointer to this structure and calls back through it with `file` as the
    // object. Both must therefore outlive `dbg`.
    Dwarf_Obj_Access_Interface access = {file, ELFAPI_GetObjectAccessMethods()};
    Dwarf_Debug dbg = nullptr;
    Dwarf_Error error = nullptr;
    ASSERT_EQ(
        dwarf_object_init_b(&access, ELFAPI_DwarfErrorHandler, nullptr, DW_GROUPNUMBER_ANY, &dbg, &error),
        DW_DLV_OK);
    // The library takes the units of the two sections in separate walks. A file without
    // ".debug_types" gives 0 on both sides.
    EXPECT_EQ(LibraryUnitCount(dbg, true), ReadelfUnitCount(GetParam(), "info"));
    EXPECT_EQ(LibraryUnitCount(dbg, false), ReadelfUnitCount(GetParam(), "types"));
    // Finished before the close, because the library may reach the file through the callbacks for
    // as long as `dbg` exists.
    dwarf_object_finish(dbg, &error);
    ELFAPI_Close(file);
}

TEST_P(ElfObjectAccessTest, DebugPassListsEveryUnit)
{
    // Set up before the open: the records checked at the end of the test are written while the
    // file is being opened.
    LogCapture log;
    ELF_FILE *file = ELFAPI_Open(GetParam().c_str(), true);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(ELFAPI_IsReady(file));
    EXPECT_NE(ELFAPI_GetDwarf(file), nullptr);
    U32 units = ReadelfUnitCount(GetParam(), "info");
    EXPECT_EQ(ELFAPI_GetCUCount(file), units);
    EXPECT_EQ(ELFAPI_GetTypeUnitCount(file), ReadelfUnitCount(GetParam(), "types"));
    for (U32 i = 0; i < units; ++i) {
        // A unit's handle is checked field by field. The top twelve bits hold 0xB23 and bit 51 is
        // clear, so in hexadecimal it begins with B23 followed by a digit from 0 to 7. The low
        // bits under ELF_KEY_OFFSET_MASK repeat the unit's offset.
        ELF_SYM_HANDLE handle = ELFAPI_GetCUHandle(file, i);
        EXPECT_EQ(handle >> 52, 0xB23u);
        EXPECT_EQ(handle & (1ull << 51), 0u);       // a debug-information entry
        EXPECT_NE(handle & ELF_KEY_DEBUG_INFO, 0u); // of ".debug_info"
        EXPECT_EQ(handle & ELF_KEY_OFFSET_MASK, ELFAPI_GetCUOffset(file, i));
    }
    // `units` is one past the last index. The answer 0 cannot be mistaken for a unit, since the
    // handles above carry 0xB23 in their top bits.
    EXPECT_EQ(ELFAPI_GetCUHandle(file, units), 0u);
    // No warnings or errors for good files; the statistics end with the total time.
    bool sawStatistics = false;
    for (const ELFAPI_LOG_RECORD &record : log.Records) {
        EXPECT_EQ(record.Flags, U32(ELFAPI_FLAGS_INFO))
            << record.Code << " " << (record.Text ? record.Text : "");
        sawStatistics |= std::string(record.Text).find("Total init time:") == 0;
    }
    EXPECT_TRUE(sawStatistics);
    ELFAPI_Close(file);
}

// DW_AT_comp_dir of every unit of ".debug_info" as readelf shows it ("" when none).
std::vector<std::string> ReadelfCompDirs(const std::string &path)
{
    std::string out =
        RunCommand(ToolFor(path, "readelf") + " --debug-dump=info " + ShellQuote(path) + " 2>/dev/null");
    std::istringstream lines(out);
    std::string line;
    bool inSection = false;
    std::vector<std::string> dirs;
    // A unit's heading adds an empty entry, and a later DW_AT_comp_dir line fills it, so positions
    // in `dirs` are unit indexes even where a unit has no directory. Once the last entry holds
    // text, further directory lines of that unit are ignored.
    while (std::getline(lines, line)) {
        if (line.find("Contents of the ") == 0)
            inSection = line.find(".debug_info section") != std::string::npos;
        else if (inSection && line.find("Compilation Unit @ offset") != std::string::npos)
            dirs.push_back("");
        else if (inSection && !dirs.empty() && line.find("DW_AT_comp_dir") != std::string::npos &&
                 dirs.back().empty()) {
            // An indirect string is printed with its place in parentheses: "(indirect string,
            // offset: 0x1f): /work" is cut after the last "): " and leaves "/work". A string
            // stored in place has no parentheses, so the text after the first ": " is taken
            // instead.
            size_t at = line.rfind("): ");
            at = at == std::string::npos ? line.find(": ") + 2 : at + 3;
            dirs.back() = line.substr(at);
            while (!dirs.back().empty() && dirs.back().back() == ' ')
                dirs.back().pop_back();
        }
    }
    return dirs;
}

TEST_P(ElfObjectAccessTest, UnitDirectoriesProducerAndSourceFiles)
{
    ELF_FILE *file = ELFAPI_Open(GetParam().c_str(), true);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> dirs = ReadelfCompDirs(GetParam());
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(dirs.size(), ELFAPI_GetCUCount(file));
    U32 withFiles = 0;
    for (U32 i = 0; i < dirs.size(); ++i) {
        EXPECT_EQ(std::string(ELFAPI_GetCUCompDir(file, i)), dirs[i]) << i;
        // Source files are numbered from 0. With a count of 3, index 2 must give a name and index
        // 3 must give null.
        U32 count = ELFAPI_GetCUSrcFileCount(file, i);
        if (count) {
            ++withFiles;
            EXPECT_NE(ELFAPI_GetCUSrcFile(file, i, count - 1), nullptr);
            EXPECT_EQ(ELFAPI_GetCUSrcFile(file, i, count), nullptr);
        }
    }
    // Without this, a reader that found no source files at all would pass, since the checks inside
    // the loop run only for a nonzero count.
    EXPECT_GT(withFiles, 0u);
    // "" when the first unit has no producer (a DWARF 5 type unit, for one).
    std::string producer = ELFAPI_GetProducer(file);
    // awk turns `s` on at the ".debug_info" heading and off at other headings, counts units in `n`
    // and prints only the lines of the first one. grep -c prints "0" when nothing matches, so
    // std::stoi has a number to read for a unit without a producer.
    std::string firstUnit =
        RunCommand(ToolFor(GetParam(), "readelf") + " --debug-dump=info " + ShellQuote(GetParam()) +
                   " 2>/dev/null | awk '/Contents of the/{s=/debug_info/} s&&/Compilation Unit @/{n++} "
                   "s&&n==1' | grep -c DW_AT_producer");
    if (std::stoi(firstUnit) == 0) {
        EXPECT_EQ(producer, "");
    } else {
        EXPECT_TRUE(producer.find("GNU") == 0 || producer.find("clang") != std::string::npos) << producer;
    }
    // An index past the last unit gives an empty string, not null: EXPECT_STREQ would fail on a
    // null pointer.
    EXPECT_STREQ(ELFAPI_GetCUCompDir(file, ELFAPI_GetCUCount(file)), "");
    ELFAPI_Close(file);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfObjectAccessTest, ::testing::ValuesIn(ProgramFixtures()),
                         ElfTest::FixtureTestName);
// With no fixtures built, ValuesIn yields no tests and GoogleTest would report this suite as an
// error. Missing fixtures are reported by ElfFixtureTest in ElfOracleTest.cpp instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ElfObjectAccessTest);

TEST(ElfObjectAccessCallbackTest, CallbacksServeSectionsAndRefuseBadIndexes)
{
    ELF_FILE *file = ELFAPI_Open(TargetPath("cm3_demo.elf").c_str(), false);
    ASSERT_NE(file, nullptr);
    U32 count = ELFAPI_GetSectionCount(file);
    EXPECT_EQ(ELFAPI_GetSectionCountCb(file), count);
    EXPECT_EQ(ELFAPI_GetByteOrderCb(file), DW_OBJECT_LSB);
    EXPECT_EQ(ELFAPI_GetOffsetSizeCb(file), 4);
    I32 info = ELFAPI_FindSectionByName(file, ".debug_info");
    // Index 0 is the null section of every ELF file, so a real section has an index above 0.
    ASSERT_GT(info, 0);
    Dwarf_Obj_Access_Section section = {};
    int error = 0;
    // Only the low 16 bits of an index count.
    EXPECT_EQ(ELFAPI_GetSectionInfoCb(file, Dwarf_Half((1u << 16) + U32(info)), &section, &error), DW_DLV_OK);
    EXPECT_STREQ(section.name, ".debug_info");
    EXPECT_EQ(section.size, ELFAPI_GetSectionSize(file, U32(info)));
    Dwarf_Small *data = nullptr;
    EXPECT_EQ(ELFAPI_LoadSectionCb(file, Dwarf_Half(info), &data, &error), DW_DLV_OK);
    // The pointers themselves are compared: the callback hands out the reader's own section bytes,
    // not a copy.
    EXPECT_EQ(data, ELFAPI_GetSectionData(file, U32(info)));
    // `count` is the first index past the table. It is refused with DW_DLV_ERROR and an error
    // number, unlike a section without bytes further down, which gives DW_DLV_NO_ENTRY.
    EXPECT_EQ(ELFAPI_GetSectionInfoCb(file, Dwarf_Half(count), &section, &error), DW_DLV_ERROR);
    EXPECT_NE(error, 0);
    // Reset so that the next check sees a number set by the load callback and not the one left by
    // the call before.
    error = 0;
    EXPECT_EQ(ELFAPI_LoadSectionCb(file, Dwarf_Half(count), &data, &error), DW_DLV_ERROR);
    EXPECT_NE(error, 0);
    // ".bss" has no bytes in the file.
    I32 bss = ELFAPI_FindSectionByName(file, ".bss");
    ASSERT_GT(bss, 0);
    EXPECT_EQ(ELFAPI_LoadSectionCb(file, Dwarf_Half(bss), &data, &error), DW_DLV_NO_ENTRY);
    EXPECT_EQ(ELFAPI_LoadSectionCb(file, 0, &data, &error), DW_DLV_NO_ENTRY);
    ELFAPI_Close(file);
    // A closed file is no object any more.
    EXPECT_EQ(ELFAPI_GetSectionCountCb(file), 0u);
    // The byte-order callback still answers with little-endian for a handle it refuses, whereas
    // ELFAPI_GetByteOrder gives 2 for one.
    EXPECT_EQ(ELFAPI_GetByteOrderCb(file), DW_OBJECT_LSB);
}

// A DWARF 5 list section is handed to the library only when every unit header in it
// is sound; a damaged one is described as empty. The section's place and size and
// its first unit's length come from readelf; the cases damage a copy of the file.
TEST(ElfObjectAccessCallbackTest, DamagedListSectionsAreDescribedAsEmpty)
{
    const std::string source = TargetPath("c-corpus-rv64gc-O2-dwarf5.elf");
    // "  [10] .debug_rnglists   PROGBITS  0000000000000000 006795 000413 00 ..."
    U64 sectionOffset = 0, sectionSize = 0;
    {
        std::istringstream lines(RunCommand(ToolFor(source, "readelf") + " -SW " + ShellQuote(source)));
        std::string line;
        while (std::getline(lines, line)) {
            // Reading starts after the bracket because "[ 7]" would split into two fields and
            // "[10]" into one. On a line without a bracket, npos + 1 wraps to 0 and the whole line
            // is read; the name test then drops it.
            std::istringstream fields(line.substr(line.find(']') + 1));
            std::string name, type, address, offset, size;
            if (fields >> name >> type >> address >> offset >> size && name == ".debug_rnglists") {
                // Both columns are hexadecimal without a prefix: "006795" is 26517 and "000413" is
                // 1043.
                sectionOffset = std::stoull(offset, nullptr, 16);
                sectionSize = std::stoull(size, nullptr, 16);
            }
        }
    }
    ASSERT_GT(sectionSize, 0u);
    U64 firstLength = 0; // "  Length:          0x5f"
    {
        std::istringstream lines(
            RunCommand(ToolFor(source, "readelf") + " --debug-dump=Ranges " + ShellQuote(source)));
        std::string line;
        // Stops at the first unit's length, the only one the cases need; "0x5f" gives 95.
        while (std::getline(lines, line) && firstLength == 0)
            if (line.find("Length:") != std::string::npos)
                firstLength = std::stoull(line.substr(line.find("0x")), nullptr, 16);
    }
    // After the length field come 8 more header bytes and, in two cases, one 4-byte offset entry.
    // A length above 12 keeps these writes inside the first unit and leaves room behind the entry.
    ASSERT_GT(firstLength, 12u);
    const std::vector<char> intact = [&] {
        std::ifstream in(source, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    ASSERT_GT(intact.size(), sectionOffset + sectionSize);

    // The file is little-endian with 32-bit offsets: the header is length (4),
    // version (2), address size, segment selector size, offset entry count (4),
    // then the offset array.
    auto putU32 = [](std::vector<char> &image, U64 at, U32 value) {
        // Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF.
        for (int i = 0; i < 4; ++i)
            image[at + i] = char(value >> (8 * i));
    };
    // File offset of the first unit's header. The version is at unit + 4, the address size at unit
    // + 6, the entry count at unit + 8 and the first offset entry at unit + 12.
    const U64 unit = sectionOffset;
    const struct CASE
    {
        const char *Name;
        // Changes the image in place. The length does not count its own 4 bytes, so a length equal
        // to the section size ends 4 bytes past the section. An entry count of `firstLength` would
        // need four times that many bytes.
        std::function<void(std::vector<char> &)> Damage;
        // True when the section must keep the size that readelf gives, false when it must be
        // described with size 0.
        bool Sound;
    } cases[] = {
        {"intact", [](std::vector<char> &) {}, true},
        {"version 4", [&](std::vector<char> &image) { image[unit + 4] = 4; }, false},
        {"address size 3", [&](std::vector<char> &image) { image[unit + 6] = 3; }, false},
        {"length past the section", [&](std::vector<char> &image) { putU32(image, unit, U32(sectionSize)); },
         false},
        {"reserved length", [&](std::vector<char> &image) { putU32(image, unit, 0xFFFFFFF0u); }, false},
        {"offset entry inside its unit",
         [&](std::vector<char> &image) {
             // One entry with the value 4. Entries count from the start of the offset array at
             // unit + 12, so this one points to unit + 16, right behind the array and still inside
             // the unit.
             putU32(image, unit + 8, 1);
             putU32(image, unit + 12, 4);
         },
         true},
        {"offset entry past its unit",
         [&](std::vector<char> &image) {
             // The value is the first one outside. With a length of 95 the entry is 87, and unit +
             // 12 + 87 equals unit + 4 + 95, the end of the unit.
             putU32(image, unit + 8, 1);
             putU32(image, unit + 12, U32(firstLength - 8));
         },
         false},
        {"more offset entries than the unit holds",
         [&](std::vector<char> &image) { putU32(image, unit + 8, U32(firstLength)); }, false},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("lists.elf").toStdString();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case, so that damage does not add up.
        std::vector<char> image = intact;
        c.Damage(image);
        {
            // The inner block closes the stream, which writes out the buffered bytes before the
            // reader opens the file. The path is reused, so the previous case must have closed its
            // file before it is truncated here.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), std::streamsize(image.size()));
        }
        ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
        ASSERT_NE(file, nullptr);
        const I32 index = ELFAPI_FindSectionByName(file, ".debug_rnglists");
        ASSERT_GT(index, 0);
        Dwarf_Obj_Access_Section section = {};
        int error = 0;
        // A damaged section is still found and named, and the call succeeds; only the size of 0
        // keeps the library from reading it.
        EXPECT_EQ(ELFAPI_GetSectionInfoCb(file, Dwarf_Half(index), &section, &error), DW_DLV_OK);
        EXPECT_STREQ(section.name, ".debug_rnglists");
        EXPECT_EQ(section.size, c.Sound ? sectionSize : 0u);
        ELFAPI_Close(file);
    }
}

TEST(ElfObjectAccessCallbackTest, BigEndianAnd64BitFiles)
{
    ELF_FILE *big = ELFAPI_Open(TargetPath("c-corpus-armbe-O0-dwarf5.elf").c_str(), false);
    ELF_FILE *wide = ELFAPI_Open(TargetPath("c-corpus-rv64gc-O0-dwarf5.elf").c_str(), false);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(wide, nullptr);
    // The callback answers with the library's constant, ELFAPI_GetByteOrder with the reader's own
    // number, which is 1 for big-endian.
    EXPECT_EQ(ELFAPI_GetByteOrderCb(big), DW_OBJECT_MSB);
    EXPECT_EQ(ELFAPI_GetByteOrder(big), 1);
    // The offset size goes with the file: 8 for this 64-bit one, 4 for cm3_demo.elf in the test
    // above.
    EXPECT_EQ(ELFAPI_GetOffsetSizeCb(wide), 8);
    EXPECT_EQ(ELFAPI_GetClass(wide), ELFCLASS64);
    ELFAPI_Close(big);
    ELFAPI_Close(wide);
}

TEST(ElfObjectAccessCallbackTest, LibraryErrorsReachTheCatalogueWithMappedCodes)
{
    ELF_FILE *file = ELFAPI_Open(TargetPath("cm3_demo.elf").c_str(), true);
    ASSERT_NE(file, nullptr);
    Dwarf_Debug dbg = ELFAPI_GetDwarf(file);
    ASSERT_NE(dbg, nullptr);
    // Created after the open, so the records of the debug pass are not in it and exactly one
    // record is expected below.
    LogCapture log;
    // An offset far past ".debug_info" makes the library fail.
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    // The argument area is shared state that the next report picks up. The slot holds the address
    // of a text as a number; a string literal lives long enough for that.
    ELFAPI_GetDwarfErrorArgs()->Args[0] = U64(reinterpret_cast<uintptr_t>("0x7FFFFFF0"));
    ASSERT_EQ(dwarf_offdie_b(dbg, 0x7FFFFFF0, true, &die, &error), DW_DLV_ERROR);
    // Taken before the error is handed to the report, so the comparison below needs nothing from
    // the error afterwards.
    Dwarf_Unsigned number = dwarf_errno(error);
    ELFAPI_ReportDwarfError(dbg, error);
    ASSERT_EQ(log.Records.size(), 1u);
    const ELFAPI_LOG_RECORD &record = log.Records[0];
    EXPECT_EQ(record.Code, Msg_LibraryCodeFromDwarfError(I64(number)));
    EXPECT_GE(record.Code, 1u);
    EXPECT_LE(record.Code, 34u);
    EXPECT_EQ(record.Flags, U32(ELFAPI_FLAGS_ERROR));
    EXPECT_EQ(record.ArgCount, 1);
    MSG_ENTRY entry;
    EXPECT_EQ(Msg_FromLibraryEvent(&record, &entry), 0);
    // The argument area is cleared after every reported error.
    EXPECT_EQ(ELFAPI_GetDwarfErrorArgs()->Args[0], 0u);
    ELFAPI_Close(file);
}

} // namespace
