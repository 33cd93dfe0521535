// Every target program the build made is there and is what its build line says: class, byte order,
// machine and the DWARF versions of its units and line tables, with readelf as the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "targets/TargetFiles.h"

using namespace telvo_test;

namespace {

// Gives the tests a freshly read manifest and the path of readelf. A fatal failure in SetUp keeps
// the test body from running, so the bodies can count on a list with at least one entry. m_readelf
// may be empty, which is why the tests that run it check it first.
class TargetPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!readManifest(&m_entries, &error))
            GTEST_FAIL() << error;
        m_readelf = findProgram("readelf");
    }

    // Runs readelf and returns its standard output, with the error text going to err when that is
    // given. The exit code is not looked at, so runs on damaged files hand back their text too.
    // The checks are EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    std::string readelf(const std::vector<std::string> &args, std::string *err = nullptr)
    {
        std::vector<std::string> argv{m_readelf};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildResult run = runChild(argv, 30000);
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut) << "readelf timed out";
        if (err)
            *err = run.err;
        return run.out;
    }

    std::vector<ManifestEntry> m_entries;
    std::string m_readelf;
};

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(TargetPrograms, EveryListedOutputExists)
{
    // The checks are not fatal, so one run lists all missing files. malformed/empty.elf is the one
    // entry that may have no content.
    for (const ManifestEntry &entry : m_entries) {
        std::string path = targetPath(entry.file);
        EXPECT_TRUE(fileExists(path)) << path;
        if (entry.file != "malformed/empty.elf") {
            EXPECT_FALSE(readWholeFile(path).empty()) << path;
        }
    }
}

// The names other tests rely on, whenever the compiler that makes them is installed.
TEST_F(TargetPrograms, StableNamesArePresent)
{
    // Ties a compiler or tool to the files that must be in the manifest when findProgram finds it.
    struct Expected
    {
        const char *compiler;
        std::vector<std::string> files;
    };
    const Expected expected[] = {
        {"arm-none-eabi-gcc",
         {"cm3_demo.elf", "cm3_demo-O2.elf", "cm3_demo-dwarf2.elf", "cm3_demo-dwarf3.elf",
          "cm3_demo-dwarf4.elf", "cm3_demo.hex", "cm3_demo.srec", "cm3_demo.bin",
          "c-corpus-cm4-O0-dwarf5.elf", "c-corpus-cm4-O2-dwarf4.elf", "c-corpus-armbe-O0-dwarf5.elf",
          "c-corpus-cm4-O0-dwarf5-relocs.elf", "malformed/truncated.elf", "malformed/object-file.o"}},
        {"arm-none-eabi-g++", {"cpp-corpus-cm4-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf4-types.elf"}},
        {"riscv64-unknown-elf-gcc",
         {"rv32_demo.elf", "rv32_virt_demo.elf", "c-corpus-rv32imac-O0-dwarf5.elf",
          "c-corpus-rv64gc-O2-dwarf5.elf"}},
        {"clang", {"c-corpus-clang-cm4-O0-dwarf5.elf", "c-corpus-clang-rv32imac-O0-dwarf4.elf"}},
        {"srec_cat", {"cm3_demo-s19.srec", "cm3_demo-s28.srec", "cm3_demo-s37.srec"}},
    };
    for (const Expected &group : expected) {
        // A missing compiler drops its group with a printed note; to GoogleTest the test still
        // counts as run, not as skipped.
        if (findProgram(group.compiler).empty()) {
            std::printf("[  SKIPPED ] %s is not installed\n", group.compiler);
            continue;
        }
        // This looks at the manifest, not the disk; EveryListedOutputExists checks that the listed
        // files are there.
        for (const std::string &file : group.files)
            EXPECT_NE(findEntry(m_entries, file), nullptr) << file << " is not built";
    }
}

TEST_F(TargetPrograms, ElfFilesMatchTheirBuild)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    // Without this count, a manifest with no "elf" entries would pass without a single comparison.
    int checked = 0;
    for (const ManifestEntry &entry : m_entries) {
        if (entry.kind != "elf")
            continue;
        SCOPED_TRACE(entry.file);
        // These options print the parts parseReadelf understands: header, sections, units and raw
        // line tables.
        ReadelfFacts facts = parseReadelf(
            readelf({"-hSW", "--debug-dump=info", "--debug-dump=rawline", targetPath(entry.file)}));
        EXPECT_EQ(facts.elfClass, entry.elfClass);
        EXPECT_EQ(facts.endianness, entry.endianness);
        EXPECT_EQ(facts.machine, entry.machine);
        // An entry of kind "elf" must be a linked executable. Relocatable files and shared
        // libraries need another kind in the manifest, which the loop skips.
        EXPECT_EQ(facts.type, "EXEC");

        // The corpus has several units of its own; a build that lost them would pass unnoticed.
        EXPECT_GE(facts.ownUnitVersions.size(), 2u);
        // Each version is compared, not just the first: with 5 in the manifest, a list of 5, 5, 4
        // fails at the last one.
        for (int version : facts.ownUnitVersions)
            EXPECT_EQ(version, entry.unitVersion) << "unit version";
        EXPECT_GE(facts.ownLineVersions.size(), 2u);
        for (int version : facts.ownLineVersions)
            EXPECT_EQ(version, entry.lineVersion) << "line-table version";
        for (const std::string &section : entry.requiredSections)
            EXPECT_TRUE(contains(facts.sections, section)) << "missing section " << section;
        ++checked;
    }
    if (checked == 0)
        GTEST_FAIL() << "no ELF target programs were built (no cross compilers)";
}

using Symbol = ReadelfSymbol;

// Returns the first symbol of that name as a pointer into the vector, so the vector must outlive
// it.
const Symbol *findSymbol(const std::vector<Symbol> &symbols, const std::string &name)
{
    for (const Symbol &symbol : symbols) {
        if (symbol.Name == name)
            return &symbol;
    }
    return nullptr;
}

// The probe tests set breakpoints and watchpoints on these names.
TEST_F(TargetPrograms, DemoFirmwareHasTheNamedSymbols)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    const char *programs[] = {"cm3_demo.elf", "cm3_demo-O2.elf", "cm3_demo-clang.elf", "rv32_demo.elf",
                              "rv32_virt_demo.elf"};
    const char *functions[] = {"main",           "bump",         "accumulate",   "scale",
                               "chain_outer",    "chain_middle", "chain_inner",  "chain_leaf",
                               "board_semihost", "board_fault",  "startup_done", "add",
                               "face",           "f1",           "asm_entry"};
    const char *objects[] = {"g_counter", "g_sensor", "g_magic", "g_semihost", "g_fault"};
    for (const char *program : programs) {
        // Programs that were not built are passed over. StableNamesArePresent demands them when
        // their compiler is installed, except for cm3_demo-clang.elf, which it does not list.
        if (!findEntry(m_entries, program))
            continue;
        SCOPED_TRACE(program);
        std::vector<Symbol> symbols = ParseReadelfSymbols(readelf({"-sW", targetPath(program)}));
        for (const char *name : functions) {
            const Symbol *symbol = findSymbol(symbols, name);
            // Fatal, because the next line follows the pointer. It leaves the whole test, so the
            // programs after this one are not looked at.
            ASSERT_NE(symbol, nullptr) << name;
            // The type matters as well as the name: an assembler label without a type directive
            // shows up as NOTYPE and fails here.
            EXPECT_EQ(symbol->Type, "FUNC") << name;
        }
        for (const char *name : objects) {
            const Symbol *symbol = findSymbol(symbols, name);
            ASSERT_NE(symbol, nullptr) << name;
            EXPECT_EQ(symbol->Type, "OBJECT") << name;
        }
        // rfind with position 0 can match just at the start, so this is a prefix test that picks
        // the handler's name and the address check below.
        bool arm = std::string(program).rfind("cm3", 0) == 0;
        const Symbol *handler = findSymbol(symbols, arm ? "HardFault_Handler" : "trap_handler");
        EXPECT_NE(handler, nullptr);
        if (arm) {
            const Symbol *counter = findSymbol(symbols, "g_counter");
            ASSERT_NE(counter, nullptr);
            // The mask keeps the top byte of the address: 0x20000010 gives 0x20000000 and passes,
            // 0x00001000 gives 0 and fails.
            EXPECT_EQ(counter->Value & 0xff000000u, 0x20000000u) << "g_counter must live in SSRAM2";
        }
    }
}

// Segments whose load address differs from their run address: .data of the demo, .ramfunc of the corpus.
TEST_F(TargetPrograms, LoadAddressDiffersFromRunAddress)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    // One segment with differing addresses is enough for each program; those not in the manifest
    // are passed over.
    for (const char *program : {"cm3_demo.elf", "rv32_demo.elf", "c-corpus-cm4-O0-dwarf5.elf"}) {
        if (!findEntry(m_entries, program))
            continue;
        SCOPED_TRACE(program);
        std::string text = readelf({"-lW", targetPath(program)});
        bool differs = false;
        size_t at = 0;
        while ((at = text.find("  LOAD ", at)) != std::string::npos) {
            unsigned long long offset = 0, vaddr = 0, paddr = 0;
            // The columns are file offset, virtual address and physical address. A row with
            // 0x001000 0x20000000 0x00001000 has different second and third values and sets the
            // flag. A row that does not yield three numbers is ignored.
            if (std::sscanf(text.c_str() + at, " LOAD %llx %llx %llx", &offset, &vaddr, &paddr) == 3 &&
                vaddr != paddr)
                differs = true;
            // Steps past the word just found, or the search would hit the same row for ever.
            at += 6;
        }
        EXPECT_TRUE(differs);
    }
}

TEST_F(TargetPrograms, FirstSegmentCanHoldTheElfHeader)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    const char *program = "c-corpus-cm4-O0-dwarf5-headers.elf";
    if (!findEntry(m_entries, program))
        GTEST_FAIL() << program << " is not built";
    std::string text = readelf({"-lW", targetPath(program)});
    size_t at = text.find("  LOAD ");
    ASSERT_NE(at, std::string::npos);
    // offset starts at 1, so the 0 expected below can come just from the scanned text.
    unsigned long long offset = 1, vaddr = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, " LOAD %llx %llx", &offset, &vaddr), 2);
    // The ELF header sits at file offset 0, so a first segment starting there takes it into the
    // loaded image.
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(vaddr, 0x08000000u);
}

TEST_F(TargetPrograms, CppCorpusHasAMangledNameOver1024Characters)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    for (const ManifestEntry &entry : m_entries) {
        if (entry.file.rfind("cpp-corpus-", 0) != 0)
            continue;
        SCOPED_TRACE(entry.file);
        size_t longest = 0;
        // With -W readelf prints names in full; the shortened ones of its narrow layout could
        // never pass the limit. Each C++ corpus file must have such a name by itself.
        for (const Symbol &symbol : ParseReadelfSymbols(readelf({"-sW", targetPath(entry.file)})))
            longest = std::max(longest, symbol.Name.size());
        EXPECT_GT(longest, 1024u);
    }
}

// Splits text at line feeds, drops a carriage return at the end of a line and leaves out empty
// lines: "a\\r\\n\\r\\nb" gives "a" and "b". A last line without a line end is kept.
std::vector<std::string> textLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST_F(TargetPrograms, DataImagesHaveTheirFormats)
{
    struct Image
    {
        const char *file;
        char dataRecord;  // the S-record type expected for data, or ':' for Intel HEX
        const char *last; // the expected start of the last record
    };
    // S1, S2 and S3 data records carry addresses of 2, 3 and 4 bytes and are closed by S9, S8 and
    // S7, so the two marks in a row must fit together. For Intel HEX the last record is given in
    // full.
    const Image images[] = {
        {"cm3_demo.hex", ':', ":00000001FF"},    {"cm3_demo-s19.srec", '1', "S9"},
        {"cm3_demo-s28.srec", '2', "S8"},        {"cm3_demo-s37.srec", '3', "S7"},
        {"cm3_demo-s37-line46.srec", '3', "S7"},
    };
    for (const Image &image : images) {
        if (!findEntry(m_entries, image.file))
            continue;
        SCOPED_TRACE(image.file);
        std::vector<std::string> lines = textLines(readWholeFile(targetPath(image.file)));
        // Fatal, since lines.back() below needs at least one line.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.back().rfind(image.last, 0), 0u) << lines.back();
        bool sawData = false;
        for (const std::string &line : lines) {
            // An Intel HEX line has the colon, 2 digits of length and 4 of address, so the type is
            // at index 7. ":00000001FF" has "01" there, the end record, and does not count as
            // data.
            if (image.dataRecord == ':')
                sawData |= line.size() > 9 && line[0] == ':' && line.compare(7, 2, "00") == 0;
            else
                sawData |= line.size() > 2 && line[0] == 'S' && line[1] == image.dataRecord;
        }
        EXPECT_TRUE(sawData);
    }
    if (const ManifestEntry *line46 = findEntry(m_entries, "cm3_demo-s37-line46.srec")) {
        // textLines has already removed the line ends, so the limit of 46 covers the record's own
        // characters.
        for (const std::string &line : textLines(readWholeFile(targetPath(line46->file))))
            EXPECT_LE(line.size(), 46u) << line;
    }
    // Code lies above 64 KiB: extended linear address records (type 04) are needed.
    if (findEntry(m_entries, "rv32_demo.hex")) {
        // The searched text reads as 2 data bytes, address 0000, type 04.
        std::string hex = readWholeFile(targetPath("rv32_demo.hex"));
        EXPECT_NE(hex.find(":02000004"), std::string::npos);
    }
    // The raw image starts with the vector table: initial SP = top of SSRAM2/3, then the reset vector.
    if (findEntry(m_entries, "cm3_demo.bin")) {
        std::string bin = readWholeFile(targetPath("cm3_demo.bin"));
        ASSERT_GE(bin.size(), 8u);
        // The bytes are little-endian and stand for 0x20400000. The length 4 must be given,
        // because the literal starts with a zero byte and would otherwise make an empty string.
        EXPECT_EQ(bin.substr(0, 4), std::string("\x00\x00\x40\x20", 4));
        // The reset vector takes bytes 4 to 7 with the lowest first, so its bit 0 is in byte 4.
        EXPECT_EQ(static_cast<unsigned char>(bin[4]) & 1u, 1u) << "reset vector must have the Thumb bit";
    }
}

TEST_F(TargetPrograms, MalformedFilesAreDamagedAsIntended)
{
    ASSERT_TOOL_FOUND("readelf", m_readelf);
    auto entry = [&](const char *file) { return findEntry(m_entries, file); };
    std::string err;
    // A damaged file, the readelf option that trips over it, and a fragment of the resulting
    // message. Matching a fragment leaves room for the file name and numbers around it.
    struct Damaged
    {
        const char *file;
        const char *readelfArgs;
        const char *complaint; // part of readelf's error or warning
    };
    const Damaged damaged[] = {
        {"malformed/truncated-header.elf", "-h", "Failed to read file header"},
        {"malformed/text-file.elf", "-h", "Not an ELF file"},
        {"malformed/truncated.elf", "-S", "past end of file"},
        {"malformed/bad-shoff.elf", "-S", "past end of file"},
        {"malformed/bad-debug-info-length.elf", "--debug-dump=info", "Corrupt unit length"},
    };
    for (const Damaged &file : damaged) {
        if (!entry(file.file))
            continue;
        SCOPED_TRACE(file.file);
        // The helper overwrites err on each call, so a message from the file before cannot satisfy
        // the check.
        readelf({file.readelfArgs, targetPath(file.file)}, &err);
        EXPECT_NE(err.find(file.complaint), std::string::npos) << err;
    }
    if (entry("malformed/bad-shstrndx.elf")) {
        std::string out = readelf({"-h", targetPath("malformed/bad-shstrndx.elf")});
        // readelf prints this remark within the header listing, so it is looked for in standard
        // output, not in err.
        EXPECT_NE(out.find("254 <corrupt: out of range>"), std::string::npos) << out;
    }
    if (entry("malformed/object-file.o")) {
        // The header alone is enough here, as parseReadelf begins in its header part; "REL
        // (Relocatable file)" is cut to "REL".
        EXPECT_EQ(parseReadelf(readelf({"-h", targetPath("malformed/object-file.o")})).type, "REL");
    }
    if (entry("malformed/shared-library.so")) {
        EXPECT_EQ(parseReadelf(readelf({"-h", targetPath("malformed/shared-library.so")})).type, "DYN");
    }

    if (entry("malformed/no-final-eol.hex") && entry("cm3_demo.hex")) {
        std::string good = readWholeFile(targetPath("cm3_demo.hex"));
        std::string cut = readWholeFile(targetPath("malformed/no-final-eol.hex"));
        // back() on an empty string is undefined, so this check has to stop the test.
        ASSERT_FALSE(cut.empty());
        EXPECT_NE(cut.back(), '\n');
        EXPECT_NE(cut.back(), '\r');
        // The cut file must be a prefix of the good one, so no byte before the missing end may
        // differ.
        EXPECT_EQ(good.rfind(cut, 0), 0u) << "only the line end may be missing";
    }
    if (entry("malformed/bad-checksum.hex") && !findProgram("srec_cat").empty()) {
        ChildResult run = runChild(
            {"srec_cat", targetPath("malformed/bad-checksum.hex"), "-intel", "-o", "/dev/null"}, 30000);
        // A killed run also has a nonzero code, -1, so the message is checked too.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("checksum"), std::string::npos) << run.err;
        // The same command on the undamaged file has to succeed, which shows that the refusal
        // above comes from the file and not from the arguments.
        ChildResult good =
            runChild({"srec_cat", targetPath("cm3_demo.hex"), "-intel", "-o", "/dev/null"}, 30000);
        EXPECT_EQ(good.exitCode, 0) << good.err;
    }
}

} // namespace
