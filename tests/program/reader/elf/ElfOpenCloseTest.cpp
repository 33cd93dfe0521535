// Opening and closing: a data file read briefly beside the program file leaves
// the program file's memory, tables and current-file role alone, and closing the
// program file leaves the data file readable.

#include "ElfTestSupport.h"

#include "common/ChildProcess.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace ElfTest;

namespace {

TEST(ElfOpenCloseTest, DataFileLeavesTheProgramFileTablesAlone)
{
    LogCapture log;
    ELF_FILE *program = ELFAPI_Open(TargetPath("c-corpus-cm4-O0-dwarf5.elf").c_str(), true);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ELFAPI_GetCurrentFile(), program);
    EXPECT_EQ(ELFAPI_GetProgramFile(), program);
    const ELF_TABLES *tables = ELFAPI_GetTables();
    ASSERT_EQ(tables->Owner, program);
    U32 segments = tables->SegmentCount;
    U32 codeSections = tables->CodeSectionCount;
    ASSERT_GT(segments, 0u);
    ASSERT_GT(codeSections, 0u);
    U64 codeStart = tables->CodeSections[0].Start;
    U64 next = ELFAPI_NextSectionStart(codeStart, nullptr);

    ELF_FILE *data = ELFAPI_Open(TargetPath("cm3_demo.elf").c_str(), false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ELFAPI_GetCurrentFile(), program);
    EXPECT_GT(ELFAPI_GetSegmentCount(data), 0u);
    ELFAPI_Close(data);

    EXPECT_EQ(ELFAPI_GetCurrentFile(), program);
    EXPECT_TRUE(ELFAPI_IsReady(program));
    EXPECT_EQ(tables->Owner, program);
    EXPECT_EQ(tables->SegmentCount, segments);
    EXPECT_EQ(tables->CodeSectionCount, codeSections);
    EXPECT_EQ(ELFAPI_NextSectionStart(codeStart, nullptr), next);
    EXPECT_GT(ELFAPI_GetCUCount(program), 0u);
    ELFAPI_Close(program);
    EXPECT_EQ(tables->Owner, nullptr);
    EXPECT_EQ(tables->SegmentCount, 0u);
    EXPECT_EQ(ELFAPI_GetCurrentFile(), nullptr);
}

TEST(ElfOpenCloseTest, ClosingTheProgramFileKeepsTheDataFileReadable)
{
    ELF_FILE *program = ELFAPI_Open(TargetPath("cm3_demo.elf").c_str(), true);
    ELF_FILE *data = ELFAPI_Open(TargetPath("c-corpus-rv64gc-O0-dwarf5.elf").c_str(), false);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(data, nullptr);
    ELFAPI_Close(program);
    // Under the sanitizer build, any read of freed memory here fails the test.
    EXPECT_TRUE(ELFAPI_IsReady(data));
    EXPECT_EQ(ELFAPI_GetCurrentFile(), data);
    U64 total = 0;
    for (U32 i = 0; i < ELFAPI_GetSectionCount(data); ++i) {
        const char *name = ELFAPI_GetSectionName(data, i);
        total += name ? std::strlen(name) : 0;
        const U8 *bytes = ELFAPI_GetSectionData(data, i);
        if (bytes)
            total += bytes[ELFAPI_GetSectionFileSize(data, i) - 1];
    }
    for (U32 i = 0; i < ELFAPI_GetElfSymCount(data); ++i)
        total += ELFAPI_GetSymNameByIndex(data, i) ? 1 : 0;
    EXPECT_GT(total, 0u);
    ELFAPI_Close(data);
    EXPECT_EQ(ELFAPI_GetCurrentFile(), nullptr);
}

TEST(ElfOpenCloseTest, SegmentTableLeavesOutBytesBeforeTheFirstSection)
{
    // The first loadable segment of this program starts with the ELF and program headers.
    ELF_FILE *file = ELFAPI_Open(TargetPath("c-corpus-cm4-O0-dwarf5-headers.elf").c_str(), true);
    ASSERT_NE(file, nullptr);
    const ELF_TABLES *tables = ELFAPI_GetTables();
    bool checked = false;
    for (U32 i = 0; i < tables->SegmentCount; ++i) {
        if (tables->Segments[i].Type != PT_LOAD || ELFAPI_GetSegmentFileSize(file, i) == 0)
            continue;
        U64 skip = ELFAPI_GetSegmentSkip(file, i);
        EXPECT_EQ(tables->Segments[i].VirtualAddress, ELFAPI_GetSegmentAddr(file, i) + skip);
        EXPECT_EQ(tables->Segments[i].FileSize, ELFAPI_GetSegmentFileSize(file, i) - skip);
        if (ELFAPI_GetProgramHeader(file, i)->p_offset == 0) {
            EXPECT_GT(skip, 0u);
            // The entry now starts with the first section's bytes.
            I32 section = -1;
            for (U32 s = 1; s < ELFAPI_GetSectionCount(file) && section < 0; ++s)
                if (ELFAPI_GetSectionAddr(file, s) == tables->Segments[i].VirtualAddress &&
                    ELFAPI_GetSectionFileSize(file, s))
                    section = I32(s);
            ASSERT_GE(section, 0);
            EXPECT_EQ(tables->Segments[i].Data, ELFAPI_GetSectionData(file, U32(section)));
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    ELFAPI_Close(file);
}

TEST(ElfOpenCloseTest, GuardedAccessorsRefuseNullAndForeignHandles)
{
    ELF_FILE *file = ELFAPI_Open(TargetPath("cm3_demo.elf").c_str(), false);
    ASSERT_NE(file, nullptr);
    ELF_FILE *foreign = reinterpret_cast<ELF_FILE *>(reinterpret_cast<U8 *>(file) + 8);
    for (ELF_FILE *bad : {static_cast<ELF_FILE *>(nullptr), foreign}) {
        EXPECT_EQ(ELFAPI_IsReady(bad), 0);
        EXPECT_EQ(ELFAPI_GetSectionCount(bad), 0u);
        EXPECT_EQ(ELFAPI_GetSectionData(bad, 1), nullptr);
        EXPECT_EQ(ELFAPI_GetEntryPoint(bad), ~0ull);
        EXPECT_EQ(ELFAPI_GetByteOrder(bad), 2);
        EXPECT_EQ(ELFAPI_GetSymEntry(bad, 0), nullptr);
        ELFAPI_Close(bad); // nothing happens
    }
    EXPECT_TRUE(ELFAPI_IsReady(file));
    EXPECT_EQ(ELFAPI_GetSectionAddr(file, 10000), ~0ull);
    EXPECT_EQ(ELFAPI_GetSectionDataAt(file, 1, ELFAPI_GetSectionFileSize(file, 1)), nullptr);
    EXPECT_EQ(ELFAPI_GetSectionDataAt(file, 1, 4), ELFAPI_GetSectionData(file, 1) + 4);
    ELFAPI_Close(file);
}

} // namespace

namespace {

// The mappings of /proc/self/maps that name `path`: their permission fields.
std::vector<std::string> MappingsOf(const std::string &path)
{
    std::vector<std::string> permissions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, mode, offset, device, inode, name;
        fields >> range >> mode >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        if (name == path)
            permissions.push_back(mode);
    }
    return permissions;
}

// The reader works over the file mapped read-only, not over a copy: while the
// file is open the process maps it without write access, and the close unmaps it.
TEST(ElfOpenCloseTest, TheFileIsMappedReadOnlyWhileOpen)
{
    const std::string path = std::filesystem::canonical(TargetPath("cm3_demo.elf")).string();
    CloseAll();
    ASSERT_TRUE(MappingsOf(path).empty());
    {
        OpenElfFile open(path, true);
        ASSERT_NE(open.File, nullptr);
        const std::vector<std::string> mappings = MappingsOf(path);
        ASSERT_EQ(mappings.size(), 1u);
        EXPECT_EQ(mappings[0].substr(0, 3), "r--") << mappings[0];
        // Every reader sees the file's own bytes there.
        EXPECT_EQ(std::memcmp(ELFAPI_GetFileData(open.File),
                              "\x7f"
                              "ELF",
                              4),
                  0);
    }
    EXPECT_TRUE(MappingsOf(path).empty());
}

// The open gives back the pages of the location lists once the walk is done, and any
// section's pages may be given back: what a later read sees there is still the file's
// bytes at the section's place, as readelf gives it, and the file stays mapped once
// and read-only.
TEST(ElfOpenCloseTest, SectionPagesGivenBackReadAsTheFileAgain)
{
    const std::string path = std::filesystem::canonical(TargetPath("c-corpus-cm4-O2-dwarf5.elf")).string();
    std::ifstream stream(path, std::ios::binary);
    const std::string fileBytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(fileBytes.empty());
    const telvo_test::ChildResult sections =
        telvo_test::runChild({ToolFor(path, "readelf"), "-SW", path}, 60000);
    ASSERT_EQ(sections.exitCode, 0) << sections.err;
    CloseAll();
    OpenElfFile open(path, true);
    ASSERT_NE(open.File, nullptr);
    int compared = 0;
    for (const char *name : {".debug_loclists", ".debug_rnglists", ".debug_info", ".debug_line"}) {
        SCOPED_TRACE(name);
        // "  [ 7] .debug_loclists   PROGBITS        00000000 004deb 00148a 00 ..."
        std::istringstream lines(sections.out);
        std::string line;
        size_t offset = 0, size = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line.substr(line.find(']') + 1));
            std::string section, type, address, offsetText, sizeText;
            if (line.find(']') != std::string::npos &&
                fields >> section >> type >> address >> offsetText >> sizeText && section == name) {
                offset = std::stoul(offsetText, nullptr, 16);
                size = std::stoul(sizeText, nullptr, 16);
            }
        }
        ASSERT_GT(size, 0u) << "readelf lists no such section";
        ASSERT_LE(offset + size, fileBytes.size());
        const I32 index = ELFAPI_FindSectionByName(open.File, name);
        ASSERT_GE(index, 0);
        ASSERT_EQ(ELFAPI_GetSectionFileSize(open.File, U32(index)), size);
        for (int round = 0; round < 2; ++round) {
            const U8 *data = ELFAPI_GetSectionData(open.File, U32(index));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::memcmp(data, fileBytes.data() + offset, size), 0) << "round " << round;
            ELFAPI_ReleaseSectionPages(open.File, name);
        }
        ++compared;
    }
    EXPECT_EQ(compared, 4);
    const std::vector<std::string> mappings = MappingsOf(path);
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].substr(0, 3), "r--") << mappings[0];
}

} // namespace
