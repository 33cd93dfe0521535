// The reader against binutils: sections, program headers and symbols of every
// fixture equal readelf's, and every function that nm lists is found by address.

#include "ElfTestSupport.h"

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace ElfTest;

namespace {

// Runs readelf or nm on a fixture, cuts the printed table into values and compares them row by row
// with what the reader returns for the same file. The fixture class opens the file before a test
// and closes it afterwards; the tables below turn printed names into ELF constants, and type or
// binding names they lack are not compared. In the readelf tests the row order matters, and the
// number of rows must equal the reader's count, so a skipped or extra row fails. The nm test opens
// the file again under another instruction alignment, which is a setting outside the file handle.
std::vector<std::string> Tokens(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

// Tells an address column from a word. Empty text is refused, but a short word made of the letters
// a to f would pass, so the section test also asks for at least 8 digits.
bool IsHex(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Reads "0x10" and "10" alike as 16, since readelf prints some columns with the prefix and others
// without. Text that is no number makes std::stoull throw, which fails the test.
U64 Hex(const std::string &text)
{
    return std::stoull(text.compare(0, 2, "0x") == 0 ? text.substr(2) : text, nullptr, 16);
}

// readelf's size column: decimal, or hexadecimal with 0x for large values.
U64 OracleNumber(const std::string &text)
{
    return text.compare(0, 2, "0x") == 0 ? std::stoull(text.substr(2), nullptr, 16) : std::stoull(text);
}

// The text after the seventh column (names may end in spaces: ".L0 ").
std::string NameColumn(const std::string &line)
{
    // Each round skips the blanks before a column and stops at the blank behind it. After seven
    // rounds `at` is the single blank before the name, and everything behind it is kept, trailing
    // blanks too. A line that ends with its seventh column has no name and gives "".
    size_t at = 0;
    for (int column = 0; column < 7; ++column) {
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
        if (at == std::string::npos)
            return "";
    }
    return line.substr(at + 1);
}

// Keys are spelled as readelf prints them, including names of several words. The section test also
// uses this table to recognize a row that has no section name.
const std::map<std::string, U32> g_sectionTypes = {
    {"NULL", SHT_NULL},
    {"PROGBITS", SHT_PROGBITS},
    {"SYMTAB", SHT_SYMTAB},
    {"STRTAB", SHT_STRTAB},
    {"RELA", SHT_RELA},
    {"HASH", SHT_HASH},
    {"DYNAMIC", SHT_DYNAMIC},
    {"NOTE", SHT_NOTE},
    {"NOBITS", SHT_NOBITS},
    {"REL", SHT_REL},
    {"DYNSYM", SHT_DYNSYM},
    {"INIT_ARRAY", SHT_INIT_ARRAY},
    {"FINI_ARRAY", SHT_FINI_ARRAY},
    {"PREINIT_ARRAY", SHT_PREINIT_ARRAY},
    {"SYMTAB SECTION INDICES", SHT_SYMTAB_SHNDX},
    {"ARM_ATTRIBUTES", SHT_ARM_ATTRIBUTES},
    {"ARM_EXIDX", SHT_ARM_EXIDX},
    {"RISCV_ATTRIBUTES", 0x70000003},
};

// Keys follow readelf's narrow type column, which is why one of them is cut short.
const std::map<std::string, U32> g_segmentTypes = {
    {"NULL", PT_NULL},       {"LOAD", PT_LOAD},
    {"DYNAMIC", PT_DYNAMIC}, {"INTERP", PT_INTERP},
    {"NOTE", PT_NOTE},       {"PHDR", PT_PHDR},
    {"TLS", PT_TLS},         {"GNU_STACK", PT_GNU_STACK},
    {"EXIDX", PT_ARM_EXIDX}, {"RISCV_ATTRIBUT", 0x70000003},
};

// Letters of readelf's flag column. A letter missing here is not compared.
const std::map<char, U64> g_sectionFlags = {
    {'W', SHF_WRITE},     {'A', SHF_ALLOC},      {'X', SHF_EXECINSTR}, {'M', SHF_MERGE}, {'S', SHF_STRINGS},
    {'I', SHF_INFO_LINK}, {'L', SHF_LINK_ORDER}, {'G', SHF_GROUP},     {'T', SHF_TLS},
};

const std::map<std::string, U32> g_symbolTypes = {
    {"NOTYPE", STT_NOTYPE}, {"OBJECT", STT_OBJECT}, {"FUNC", STT_FUNC}, {"SECTION", STT_SECTION},
    {"FILE", STT_FILE},     {"COMMON", STT_COMMON}, {"TLS", STT_TLS},
};
const std::map<std::string, U32> g_symbolBinds = {
    {"LOCAL", STB_LOCAL}, {"GLOBAL", STB_GLOBAL}, {"WEAK", STB_WEAK}};

class ElfOracleTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // The alignment is not tied to a file, and one test sets it to 2. It is set to 1 before
        // the open so that symbol values stay as the file has them.
        ELFAPI_SetInstAlign(1);
        file = ELFAPI_Open(GetParam().c_str(), false);
        ASSERT_NE(file, nullptr) << "codes: " << ::testing::PrintToString(log.Codes());
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, when `file` may be null; closing null does nothing.
        // The alignment is put back for tests that run later.
        ELFAPI_Close(file);
        ELFAPI_SetInstAlign(1);
    }
    // `options` goes into the command as it is and may hold several options; only the path is
    // quoted.
    std::string Tool(const char *tool, const char *options)
    {
        return RunCommand(ToolFor(GetParam(), tool) + " " + options + " " + ShellQuote(GetParam()) +
                          " 2>/dev/null");
    }
    LogCapture log;
    ELF_FILE *file = nullptr;
};

TEST_P(ElfOracleTest, SectionsEqualReadelf)
{
    std::istringstream out(Tool("readelf", "-SW"));
    std::string line;
    U32 seen = 0;
    while (std::getline(out, line)) {
        size_t close = line.find(']');
        // Section rows start with two blanks and a bracket. The title row does as well and is told
        // apart by "[Nr]".
        if (line.find("  [") != 0 || close == std::string::npos || line.find("[Nr]") != std::string::npos)
            continue;
        // For "  [ 7]" the bracket closes at 5, so the text is " 7"; std::stoul skips the blank.
        U32 index = U32(std::stoul(line.substr(3, close - 3)));
        std::vector<std::string> t = Tokens(line.substr(close + 1));
        ASSERT_GE(t.size(), 8u) << line;
        // Section 0 has no name; a name is there when the second token is not the address.
        std::string name;
        // In a named row the second token is the type, which is no address. A row is taken as
        // nameless only if it starts with a known type followed by at least 8 hexadecimal digits.
        if (!(t.size() >= 2 && IsHex(t[1]) && t[1].size() >= 8 && g_sectionTypes.count(t[0]))) {
            name = t[0];
            t.erase(t.begin());
        }
        // Types of more than one word ("SYMTAB SECTION INDICES") are joined.
        while (t.size() > 9 || (t.size() == 9 && !IsHex(t[1]))) {
            // A complete row has nine tokens, or eight when the flag column is blank. "SYMTAB
            // SECTION INDICES" without flags starts with ten: the first join leaves nine with
            // "INDICES" in the address place, so a second join follows and leaves eight.
            t[0] += " " + t[1];
            t.erase(t.begin() + 1);
        }
        ASSERT_TRUE(t.size() == 8 || t.size() == 9) << line;
        std::string flags = t.size() == 9 ? t[5] : "";
        // Link, info and alignment move one place to the left when there is no flag token.
        size_t tail = t.size() == 9 ? 6 : 5;
        SCOPED_TRACE(line);
        ASSERT_LT(index, ELFAPI_GetSectionCount(file));
        const Elf64_Shdr *header = ELFAPI_GetSectionHeader(file, index);
        ASSERT_NE(header, nullptr);
        const char *ourName = ELFAPI_GetSectionName(file, index);
        EXPECT_EQ(std::string(ourName ? ourName : ""), name);
        if (g_sectionTypes.count(t[0])) {
            EXPECT_EQ(header->sh_type, g_sectionTypes.at(t[0]));
        }
        EXPECT_EQ(header->sh_addr, Hex(t[1]));
        EXPECT_EQ(header->sh_offset, Hex(t[2]));
        EXPECT_EQ(header->sh_size, Hex(t[3]));
        EXPECT_EQ(header->sh_entsize, Hex(t[4]));
        // Compared in both directions: a printed letter needs its bit, and a set bit needs its
        // letter.
        for (const auto &[letter, bit] : g_sectionFlags) {
            EXPECT_EQ(flags.find(letter) != std::string::npos, (header->sh_flags & bit) != 0) << letter;
        }
        EXPECT_EQ(header->sh_link, std::stoul(t[tail]));
        EXPECT_EQ(header->sh_info, std::stoul(t[tail + 1]));
        EXPECT_EQ(header->sh_addralign, std::stoull(t[tail + 2]));
        if (header->sh_type != SHT_NOBITS && header->sh_size) {
            EXPECT_NE(ELFAPI_GetSectionData(file, index), nullptr);
        }
        ++seen;
    }
    EXPECT_EQ(seen, ELFAPI_GetSectionCount(file));
}

TEST_P(ElfOracleTest, ProgramHeadersEqualReadelf)
{
    std::istringstream out(Tool("readelf", "-lW"));
    std::string line;
    U32 seen = 0;
    bool inTable = false;
    while (std::getline(out, line)) {
        if (line.find("Program Headers:") != std::string::npos) {
            inTable = true;
            std::getline(out, line); // column titles
            continue;
        }
        if (!inTable)
            continue;
        std::vector<std::string> t = Tokens(line);
        // A blank line or the section mapping ends the table. The rows after it must not be read
        // as segments.
        if (t.empty() || line.find("Section to Segment") != std::string::npos)
            break;
        if (t[0][0] == '[')
            continue; // "[Requesting program interpreter: ...]"
        SCOPED_TRACE(line);
        ASSERT_GE(t.size(), 7u);
        const Elf64_Phdr *segment = ELFAPI_GetProgramHeader(file, seen);
        ASSERT_NE(segment, nullptr);
        if (g_segmentTypes.count(t[0])) {
            EXPECT_EQ(segment->p_type, g_segmentTypes.at(t[0]));
        }
        EXPECT_EQ(segment->p_offset, Hex(t[1]));
        EXPECT_EQ(segment->p_vaddr, Hex(t[2]));
        EXPECT_EQ(segment->p_paddr, Hex(t[3]));
        EXPECT_EQ(segment->p_filesz, Hex(t[4]));
        EXPECT_EQ(segment->p_memsz, Hex(t[5]));
        // Taken from the end because the flag column can split: "R E" makes two tokens and moves
        // the alignment from place 7 to place 8.
        EXPECT_EQ(segment->p_align, Hex(t.back()));
        std::string flags;
        // Joins the tokens between the memory size and the alignment, so "R E" becomes "RE".
        for (size_t i = 6; i + 1 < t.size(); ++i)
            flags += t[i];
        EXPECT_EQ(flags.find('R') != std::string::npos, (segment->p_flags & PF_R) != 0);
        EXPECT_EQ(flags.find('W') != std::string::npos, (segment->p_flags & PF_W) != 0);
        EXPECT_EQ(flags.find('E') != std::string::npos, (segment->p_flags & PF_X) != 0);
        EXPECT_EQ(ELFAPI_GetSegmentAddr(file, seen), segment->p_vaddr);
        EXPECT_EQ(ELFAPI_GetSegmentFileSize(file, seen), segment->p_filesz);
        if (segment->p_filesz) {
            EXPECT_NE(ELFAPI_GetSegmentData(file, seen), nullptr);
        }
        ++seen;
    }
    EXPECT_EQ(seen, ELFAPI_GetSegmentCount(file));
}

TEST_P(ElfOracleTest, SymbolsEqualReadelf)
{
    std::istringstream out(Tool("readelf", "-sW"));
    std::string line;
    U32 seen = 0;
    // Per readelf type name: the largest size and whether a size of 0 (completed here) occurs.
    std::map<std::string, std::pair<U64, bool>> largest;
    while (std::getline(out, line)) {
        std::vector<std::string> t = Tokens(line);
        // Symbol rows start with a number and a colon, such as "12:". Seven columns are enough,
        // because a symbol may have no name.
        if (t.size() < 7 || t[0].back() != ':' || t[0] == "Num:")
            continue;
        SCOPED_TRACE(line);
        // References into the map, so the updates below stay there; a type seen for the first time
        // starts with size 0 and false.
        auto &[size, hasZero] = largest[t[3]];
        size = std::max(size, OracleNumber(t[2]));
        hasZero = hasZero || OracleNumber(t[2]) == 0;
        const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, seen);
        ASSERT_NE(symbol, nullptr);
        U32 type = ELF64_ST_TYPE(symbol->st_info);
        if (g_symbolTypes.count(t[3])) {
            EXPECT_EQ(type, g_symbolTypes.at(t[3]));
        }
        if (g_symbolBinds.count(t[4])) {
            EXPECT_EQ(ELFAPI_GetSymBind(file, seen), g_symbolBinds.at(t[4]));
        }
        // File symbols carry their table position; sizes of 0 get completed.
        if (type != STT_FILE) {
            EXPECT_EQ(symbol->st_value, Hex(t[1]));
        }
        if (OracleNumber(t[2]) != 0) {
            EXPECT_EQ(symbol->st_size, OracleNumber(t[2]));
        }
        // A named index stands for one of the special section numbers; other texts are decimal
        // section indexes.
        const std::string &ndx = t[6];
        I64 expectedShndx = ndx == "UND"   ? SHN_UNDEF
                            : ndx == "ABS" ? SHN_ABS
                            : ndx == "COM" ? SHN_COMMON
                                           : std::stoll(ndx);
        EXPECT_EQ(ELFAPI_GetSymShndx(file, seen), expectedShndx);
        // Names of section symbols are left out of the comparison.
        if (type != STT_SECTION) {
            const char *name = ELFAPI_GetSymNameByIndex(file, seen);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name), NameColumn(line));
        }
        ++seen;
    }
    EXPECT_EQ(seen, ELFAPI_GetElfSymCount(file));
    // The largest size per kind; a completed size can only be larger than readelf's.
    ASSERT_EQ(ELFAPI_GetCurrentFile(), file);
    for (const auto &[typeName, type] :
         {std::pair<std::string, U32>{"FUNC", STT_FUNC}, {"OBJECT", STT_OBJECT}}) {
        // A type that the file does not use gets a fresh entry here, so the expected largest size
        // is 0.
        const auto &[size, hasZero] = largest[typeName];
        if (hasZero) {
            EXPECT_GE(ELFAPI_GetMaxSymSizeOfTag(type), size) << typeName;
        } else {
            EXPECT_EQ(ELFAPI_GetMaxSymSizeOfTag(type), size) << typeName;
        }
    }
    EXPECT_EQ(ELFAPI_GetMaxSymSizeOfTag(0xFFFF), 0u);
}

TEST_P(ElfOracleTest, EveryNmFunctionIsFoundByAddress)
{
    // Thumb and compressed code: function values are aligned down to 2.
    ELFAPI_Close(file);
    ELFAPI_SetInstAlign(2);
    // Stored in the member again, so that TearDown closes this second handle.
    file = ELFAPI_Open(GetParam().c_str(), false);
    ASSERT_NE(file, nullptr);
    std::map<U64, std::set<std::string>> functions;
    std::istringstream out(Tool("nm", "-S -n --defined-only"));
    std::string line;
    while (std::getline(out, line)) {
        std::vector<std::string> t = Tokens(line);
        // nm prints four columns only for symbols with a size. Several names at one address go
        // into one set, as any of them may be the one the reader finds.
        if (t.size() == 4 && (t[2] == "T" || t[2] == "t" || t[2] == "W") && Hex(t[1]) != 0)
            functions[Hex(t[0])].insert(t[3]);
    }
    U32 checked = 0;
    for (const auto &[address, names] : functions) {
        // Only function symbols (nm also lists sized labels of other types in code).
        bool isFunction = false;
        for (U32 i = 0; i < ELFAPI_GetElfSymCount(file) && !isFunction; ++i) {
            const char *name = ELFAPI_GetSymNameByIndex(file, i);
            isFunction = name && names.count(name) && ELFAPI_GetSymType(file, i) == STT_FUNC;
        }
        if (!isFunction)
            continue;
        SCOPED_TRACE(*names.begin());
        // Asked with true at the start address here, and with false one byte further on below;
        // both must give the same symbol.
        I64 found = ELFAPI_FindElfSymAtAddr(file, address, true);
        ASSERT_GE(found, 0) << std::hex << address;
        EXPECT_EQ(ELFAPI_GetSymValue(file, U32(found)), address);
        const char *name = ELFAPI_GetSymNameByIndex(file, U32(found));
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(names.count(name)) << name;
        // Inside the function as well.
        EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, address + 1, false), found);
        ++checked;
    }
    // Fails when the filters above leave nothing to look up.
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfOracleTest, ::testing::ValuesIn(ProgramFixtures()),
                         ElfTest::FixtureTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ElfOracleTest);

// The suites with parameters may run empty, so this test is the one that fails when the fixtures
// have not been built.
TEST(ElfFixtureTest, ManifestListsProgramFixtures)
{
    EXPECT_GE(ProgramFixtures().size(), 10u) << "build the telvo_targets target first";
}

} // namespace
