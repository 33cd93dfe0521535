// Type texts and type queries: golden texts of declarations from the corpus fixtures and from a
// small program compiled here for the cases the corpus lacks; sizes against gdb's sizeof and
// bit-field positions against gdb's ptype/o (one gdb run per file); the array, bound and
// bit-offset rules on hand-checked cases; and damaged files whose type chains form cycles.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace ElfTest;
using DwarfOracle::Dump;
using DwarfOracle::Entry;
using DwarfOracle::Section;

namespace {

// Applies to each child process on its own, a gdb run or one compilation, and not to a whole test.
const int kToolTimeoutMs = 120000;

// Owns one open file handle for a scope, so a test that leaves early through a failed ASSERT still
// closes it. Copying is deleted because two owners would close the same handle twice. A failed
// open shows as a null File, not as an exception.
struct TypesDebugFile
{
    explicit TypesDebugFile(const std::string &path) : File(ELFAPI_Open(path.c_str(), true)) {}
    ~TypesDebugFile() { ELFAPI_Close(File); }
    TypesDebugFile(const TypesDebugFile &) = delete;
    TypesDebugFile &operator=(const TypesDebugFile &) = delete;
    ELF_FILE *File;
};

std::string TypesBaseName(const std::string &path)
{
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole string comes
    // back; "/tmp/x/edge-le5.elf" gives "edge-le5.elf".
    return path.substr(path.find_last_of('/') + 1);
}

Dwarf_Die DieOf(ELF_FILE *file, const Entry &entry)
{
    // The offsets of the dump count from the start of their own section, so an offset names an
    // entry only together with the section flag. Entries of DWARF 4 type units live in
    // .debug_types, where the same offset can mean something else.
    return ELFAPI_GetDie(file, entry.Offset, entry.In == Section::Info);
}

// The first entry with the tag and name, definitions before declarations.
const Entry *FindNamed(const Dump &dump, const std::string &tag, const std::string &name)
{
    // Remembers the first declaration as a fallback while the loop keeps looking for a definition.
    // A definition ends the search at once; without either the result is null.
    const Entry *declaration = nullptr;
    for (const Entry &entry : dump.Entries) {
        if (entry.Tag != tag || entry.StringOf("DW_AT_name") != name)
            continue;
        if (!entry.Has("DW_AT_declaration"))
            return &entry;
        if (!declaration)
            declaration = &entry;
    }
    return declaration;
}

// A direct child of an entry with the tag and name.
const Entry *FindChild(const Dump &dump, const Entry &parent, const std::string &tag, const std::string &name)
{
    // Children holds indexes into dump.Entries. The search does not go deeper, so a member of the
    // same name in a nested structure is not mistaken for this one.
    for (int index : parent.Children) {
        const Entry &child = dump.Entries[index];
        if (child.Tag == tag && child.StringOf("DW_AT_name") == name)
            return &child;
    }
    return nullptr;
}

std::string TypeTextOf(ELF_FILE *file, const Entry *entry)
{
    // Takes a null entry so that the result of FindNamed or FindChild can be passed straight in. A
    // missing entry, an entry that does not load and a null text become distinct marker strings,
    // so a comparison with a golden text fails with a readable reason and the remaining rows still
    // run.
    if (!entry)
        return "<no entry>";
    Dwarf_Die die = DieOf(file, *entry);
    if (!die)
        return "<not loaded>";
    const char *text = ELFAPI_GetTypeText(die);
    return text ? text : "<null>";
}

// ---- gdb as the oracle ----------------------------------------------------------

bool HaveGdb()
{
    return !telvo_test::findProgram("gdb-multiarch").empty();
}

// Runs gdb once over a file with every command; what command i printed on standard output (an
// echoed marker precedes each command) is result[i], "" when it printed nothing there (errors go
// to standard error).
std::vector<std::string> GdbOutputs(const std::string &path, const std::vector<std::string> &commands)
{
    // -nx keeps a user's gdb start-up files from changing the output, and -batch makes gdb exit
    // after the last command. Width 0 and height 0 turn off line wrapping and paging; a wrapped
    // line would not match the line patterns used on the output later.
    std::vector<std::string> argv = {"gdb-multiarch", "-nx", "-batch",      "-ex",
                                     "set width 0",   "-ex", "set height 0"};
    for (size_t i = 0; i < commands.size(); ++i) {
        argv.push_back("-ex");
        // The doubled backslash reaches gdb as \n, which its echo command turns into a line end.
        // Without it the command's first output line would be glued to the marker and lost with
        // it.
        argv.push_back("echo @@" + std::to_string(i) + "\\n");
        argv.push_back("-ex");
        argv.push_back(commands[i]);
    }
    argv.push_back(path);
    const telvo_test::ChildResult result = telvo_test::runChild(argv, kToolTimeoutMs);
    // Sized before the run is judged, so after a failed start or a timeout callers can still index
    // it by command number. They then see empty strings, which GdbNumber turns into -1.
    std::vector<std::string> outputs(commands.size());
    if (!result.started || result.timedOut)
        return outputs;
    std::istringstream lines(result.out);
    std::string line;
    // Stays -1 until the first marker, so whatever gdb prints before the first command is dropped.
    long current = -1;
    while (std::getline(lines, line)) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. The
        // number after the marker selects the output slot for the lines that follow: after "@@2"
        // they go to outputs[2].
        if (line.rfind("@@", 0) == 0) {
            current = std::strtol(line.c_str() + 2, nullptr, 10);
            continue;
        }
        if (current >= 0 && size_t(current) < outputs.size())
            outputs[current] += line + "\n";
    }
    return outputs;
}

// "$3 = 36" -> 36; -1 when gdb gave no number.
long long GdbNumber(const std::string &output)
{
    // Accepts unsigned digits only, so -1 cannot be confused with a real answer, while 0 remains a
    // valid size, as for an array with a zero dimension.
    static const std::regex value(R"(^\$\d+ = (\d+)\s*$)");
    std::smatch match;
    // Looks at the first line alone. An empty output gives an empty string, which does not match
    // and so yields -1.
    std::string first = output.substr(0, output.find('\n'));
    if (!std::regex_match(first, match, value))
        return -1;
    return std::stoll(match[1]);
}

// ---- Compiling small programs for the cases the corpus lacks --------------------

const char *const kEdgeSource = R"(
typedef unsigned int u32_t;
typedef struct { int x; int y; } point_t;
typedef int (*binop_t)(int, int);
enum shade { SHADE_DARK, SHADE_LIGHT = 7 };
union word { unsigned int whole; unsigned char bytes[4]; };
struct node { struct node *next; int value; };
struct bits {
    unsigned a : 3;
    int b : 5;
    unsigned : 0;
    unsigned c : 7;
    unsigned char d : 2;
    unsigned short e : 9;
    unsigned long long f : 33;
};
struct holder { char tag; struct bits inner; unsigned g : 4; };
struct tail { unsigned short length; unsigned char data[]; };

char *p_plain;
const char *p_const_char;
char *const p_const_pointer = 0;
void *p_void;
const void *p_const_void;
int a_matrix[3][4];
int a_zero[0][5];
u32_t v_typedef;
point_t v_point;
const volatile int v_const_volatile = 1;
volatile const int v_volatile_const = 2;
enum shade v_shade;
union word v_word;
struct node v_node;
struct bits v_bits;
struct holder v_holder;
struct tail v_tail;
binop_t v_binop;
int (*v_callbacks[2])(char, long);

int f_varargs(char c, ...) { return c; }
void f_void(int a) { (void)a; }
static int s_file;
int f_statics(void) { static int s_local = 3; int automatic = s_local; return automatic + s_file; }
int f_entry(void) { return 0; }
struct pair { int a; int b; };
static const struct pair k_pair = {1, 2};
static const _Complex double k_complex = 1.0 + 2.0i;
)";

// The outcome of one compilation. A non-empty Path means that the executable was built; otherwise
// Why holds the text for the failure message. Callers test Path before they use it.
struct Compiled
{
    std::string Path;
    std::string Why; // why there is no file
};

// Compiles kEdgeSource into an executable once per variant ("le5": little-endian DWARF 5, "be4":
// big-endian DWARF 4, "o2le5": the same optimised); the compiler output goes to a
// temporary folder that lives for the test process.
const Compiled &CompileEdge(const std::string &variant)
{
    // Lives for the whole process, so tests that ask for the same variant share one executable.
    // References into a std::map stay valid when other variants are added, which lets the function
    // return one.
    static std::map<std::string, Compiled> cache;
    auto found = cache.find(variant);
    if (found != cache.end())
        return found->second;
    // Creates the entry before anything can fail. A failure is therefore remembered too, and a
    // later call returns the same reason without trying again.
    Compiled &compiled = cache[variant];
    if (telvo_test::findProgram("arm-none-eabi-gcc").empty()) {
        compiled.Why = telvo_test::missingToolMessage("arm-none-eabi-gcc");
        return compiled;
    }
    // The folder goes when the test process ends.
    struct TempFolder
    {
        std::string Path;
        ~TempFolder()
        {
            // The overload with an error code reports through it where the plain one throws; an
            // exception from a destructor at process exit would end the program.
            std::error_code ignored;
            if (!Path.empty())
                std::filesystem::remove_all(Path, ignored);
        }
    };
    static TempFolder temp;
    // A reference, not a copy: once temp.Path is set further down, folder shows the new path. With
    // a copy, folder would still be empty when edge.c is written and when the output path is
    // built.
    const std::string &folder = temp.Path;
    if (folder.empty()) {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/telvo-types-XXXXXX";
        if (!mkdtemp(pattern)) {
            compiled.Why = "no temporary folder";
            return compiled;
        }
        temp.Path = pattern;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the source before the compiler reads it. The other variants reuse the file.
        std::ofstream(folder + "/edge.c") << kEdgeSource;
    }
    // The variant name is the whole configuration. "be4" contains "be", ends in 4 and lacks the
    // "o2" prefix: big-endian, -gdwarf-4, -O0. "o2le5" gives little-endian, -gdwarf-5, -O2. The
    // version is the last character, so it must be a single digit.
    const bool bigEndian = variant.find("be") != std::string::npos;
    const std::string version = variant.substr(variant.size() - 1);
    const std::string optimisation = variant.rfind("o2", 0) == 0 ? "-O2" : "-O0";
    // The program has no main and no start-up code: -nostdlib leaves out the standard libraries
    // and start files, and f_entry is named as the entry point in place of the linker's default
    // symbol.
    std::vector<std::string> argv = {"arm-none-eabi-gcc", optimisation,     "-gdwarf-" + version,
                                     "-nostdlib",         "-Wl,-e,f_entry", "-Wl,--no-warn-rwx-segments"};
    // Both branches target 32-bit ARM, where int, long and pointers take 4 bytes; the sizes
    // written into the tests rest on that. The little-endian core runs Thumb code only, the
    // big-endian build uses ARM code.
    if (bigEndian) {
        argv.insert(argv.end(), {"-mcpu=cortex-r5", "-marm", "-mbig-endian"});
    } else {
        argv.insert(argv.end(), {"-mcpu=cortex-m4", "-mthumb"});
    }
    compiled.Path = folder + "/edge-" + variant + ".elf";
    argv.insert(argv.end(), {"-o", compiled.Path, folder + "/edge.c"});
    const telvo_test::ChildResult result = telvo_test::runChild(argv, kToolTimeoutMs);
    if (!result.started || result.exitCode != 0) {
        compiled.Why = "the compiler failed: " + result.err;
        // Path was filled in before the compiler ran, and callers read a non-empty Path as
        // success, so it has to be emptied again here.
        compiled.Path.clear();
    }
    return compiled;
}

// ---- Damaging a file ------------------------------------------------------------

std::vector<char> ReadBytes(const std::string &path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
    // which DebugInfoFileOffset rejects as shorter than an ELF header.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File offset of ".debug_info" in a 32-bit ELF of either byte order; 0 when none.
U64 DebugInfoFileOffset(const std::vector<char> &bytes)
{
    // Accepts little-endian files only, since the header fields are copied below without swapping
    // bytes; a big-endian file gives 0 like one that is not 32-bit.
    if (bytes.size() < sizeof(Elf32_Ehdr) || bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2LSB)
        return 0;
    Elf32_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // The section table must lie inside the file before an entry is read from it. Widening to U64
    // keeps the sum from wrapping at 32 bits. The name-table index is checked too, because
    // section() itself checks nothing.
    if (U64(header.e_shoff) + U64(header.e_shnum) * sizeof(Elf32_Shdr) > bytes.size() ||
        header.e_shstrndx >= header.e_shnum)
        return 0;
    // Copies one section header out of the file image; index must be below e_shnum. The copy
    // avoids reading a structure through a pointer that may not be aligned for it.
    auto section = [&](U32 index) {
        Elf32_Shdr shdr;
        std::memcpy(&shdr, bytes.data() + header.e_shoff + index * sizeof(Elf32_Shdr), sizeof(shdr));
        return shdr;
    };
    const Elf32_Shdr names = section(header.e_shstrndx);
    for (U32 i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr shdr = section(i);
        // sh_name is an offset into the name table. Its start is checked against the file size
        // before the string is read, and strcmp wants the full name, so a section whose name
        // merely begins with .debug_info does not match.
        if (names.sh_offset + shdr.sh_name < bytes.size() &&
            std::strcmp(bytes.data() + names.sh_offset + shdr.sh_name, ".debug_info") == 0)
            return shdr.sh_offset;
    }
    // Offset 0 is where the ELF header sits, so 0 cannot be the place of a real section and can
    // stand for "none".
    return 0;
}

// Rewrites the first 4-byte little-endian value `from` inside the entry at `entryOffset` (its
// first `span` bytes) to `to`; false when it is not there.
bool PatchReference(std::vector<char> &bytes, U64 infoOffset, U64 entryOffset, U32 span, U32 from, U32 to)
{
    const U64 start = infoOffset + entryOffset;
    // Steps by single bytes because DWARF attributes are packed without alignment, so a reference
    // can start anywhere in the entry. The whole value must fit in the span: with a span of 16 the
    // last start tried is byte 12.
    for (U64 at = start; at + 4 <= start + span && at + 4 <= bytes.size(); ++at) {
        U32 value;
        std::memcpy(&value, bytes.data() + at, 4);
        if (value == from) {
            // Stops at the first match, so the span should be short enough not to reach a
            // neighbouring entry that holds the same value. The replacement has the same width,
            // which leaves the other offsets in the file as they were.
            std::memcpy(bytes.data() + at, &to, 4);
            return true;
        }
    }
    return false;
}

// Rewrites the 4-byte little-endian value that follows `before` inside the entry at
// `entryOffset` (its first `span` bytes); false when the pair is not there.
bool PatchAfter(std::vector<char> &bytes, U64 infoOffset, U64 entryOffset, U32 span, U32 before, U32 from,
                U32 to)
{
    const U64 start = infoOffset + entryOffset;
    // Needs 8 bytes inside the span, one value and its successor. Searching for the pair matters
    // when the value to replace is small, such as a code length of a few bytes, which could also
    // turn up elsewhere in the entry.
    for (U64 at = start; at + 8 <= start + span && at + 8 <= bytes.size(); ++at) {
        U32 first, second;
        std::memcpy(&first, bytes.data() + at, 4);
        std::memcpy(&second, bytes.data() + at + 4, 4);
        if (first == before && second == from) {
            // Changes the second value of the pair alone; the one that served to find it stays.
            std::memcpy(bytes.data() + at + 4, &to, 4);
            return true;
        }
    }
    return false;
}

// ---- Fixtures -------------------------------------------------------------------

class DwarfTypesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies can count on the
    // dump tool being there.
    void SetUp() override { ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath()); }
    void TearDown() override { CloseAll(); }

    // The fixture's dump, or a skip when the fixture was not built.
    const Dump *LoadFixture(const std::string &path)
    {
        if (!std::filesystem::exists(path))
            return nullptr;
        const Dump *dump = DwarfOracle::Load(path);
        // Null stands for two cases, a fixture that does not exist and one that the dump tool
        // could not read. The caller decides what that means: loops over several fixtures go on to
        // the next, tests of a single fixture fail.
        return dump->Ok ? dump : nullptr;
    }
};

// One expectation: the DWARF tag and DW_AT_name that select an entry through FindNamed, and the
// exact text its type must have.
struct GoldenRow
{
    const char *Tag;
    const char *Name;
    const char *Text;
};

// A failed ASSERT leaves this helper but not the test that called it, so the next file is still
// compared.
void ExpectGolden(const std::string &path, const std::vector<GoldenRow> &rows)
{
    SCOPED_TRACE(TypesBaseName(path));
    const Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    TypesDebugFile file(path);
    ASSERT_NE(file.File, nullptr);
    // EXPECT rather than ASSERT, so one wrong row does not hide the others. A name that is absent
    // from the file shows up as "<no entry>" against the golden text.
    for (const GoldenRow &row : rows) {
        EXPECT_EQ(TypeTextOf(file.File, FindNamed(*dump, row.Tag, row.Name)), row.Text)
            << row.Tag << " " << row.Name;
    }
}

const char *const kVariable = "DW_TAG_variable";
const char *const kFunction = "DW_TAG_subprogram";

} // namespace

// ---- Golden type texts ------------------------------------------------------------

TEST_F(DwarfTypesTest, TypeTextsOfTheCCorpusMatchTheGoldenTable)
{
    // The texts read from the innermost type outwards: "int(int, int)*[2]" is an array of two
    // pointers to a function that takes two ints and returns int. Typedef names vanish from the
    // text unless they name an otherwise unnamed structure.
    const std::vector<GoldenRow> rows = {
        {kVariable, "g_matrix", "int[3][4]"},
        {kVariable, "g_records", "struct record[2]"},
        {kVariable, "g_value", "union value"},
        {kVariable, "g_counter", "volatile long unsigned int"},
        {kVariable, "g_status_register", "const long unsigned int"}, // volatile -> const: the last one
        {kVariable, "g_greeting", "const char[7]"},
        {kVariable, "g_colour", "enum colour"},
        {kVariable, "g_operations", "int(int, int)*[2]"},
        {kVariable, "g_origin", "struct point_t"}, // the typedef names the unnamed structure
        {kVariable, "g_wide", "long long int"},
        {kVariable, "g_empty_rows", "unsigned char[0][4]"},
        {kVariable, "s_next", "static int"}, // a function static with a fixed address
        {kVariable, "s_file_static", "int"},
        {kVariable, "packet", "const struct packet*"},
        {kFunction, "main", "int()"},
        {kFunction, "util_sum", "int(int)"}, // "..." is not a formal parameter
        {kFunction, "util_apply", "int(int(int, int)*, int, int)"},
        {kFunction, "util_checksum", "long unsigned int(const struct packet*)"},
        {kFunction, "util_mix", "float(float, float, float)"},
    };
    // Single fixtures may be absent, but a run that compared none must fail; otherwise it would
    // pass without having tested anything.
    int checked = 0;
    // One table serves these files because neither the DWARF version nor the byte order may change
    // a type text.
    for (const char *name : {"c-corpus-cm4-O0-dwarf5.elf", "c-corpus-cm4-O0-dwarf4.elf",
                             "c-corpus-cm4-O0-dwarf2.elf", "c-corpus-armbe-O0-dwarf5.elf"}) {
        const std::string path = TargetPath(name);
        if (!LoadFixture(path))
            continue;
        ExpectGolden(path, rows);
        ++checked;
    }
    if (checked == 0)
        GTEST_FAIL() << "no C corpus fixture";
}

TEST_F(DwarfTypesTest, MemberTypeTextsOfTheCCorpus)
{
    const std::string path = TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    const Dump *dump = LoadFixture(path);
    if (!dump)
        GTEST_FAIL() << "no C corpus fixture";
    TypesDebugFile file(path);
    ASSERT_NE(file.File, nullptr);
    const Entry *record = FindNamed(*dump, "DW_TAG_structure_type", "record");
    const Entry *packet = FindNamed(*dump, "DW_TAG_structure_type", "packet");
    ASSERT_TRUE(record && packet);
    // The member points to the structure that contains it. The text ends at the structure's name
    // and does not go into its members, so this poses no recursion.
    EXPECT_EQ(TypeTextOf(file.File, FindChild(*dump, *record, "DW_TAG_member", "next")), "struct record*");
    EXPECT_EQ(TypeTextOf(file.File, FindChild(*dump, *record, "DW_TAG_member", "name")), "char[8]");
    EXPECT_EQ(TypeTextOf(file.File, FindChild(*dump, *record, "DW_TAG_member", "where")), "struct point_t");
    EXPECT_EQ(TypeTextOf(file.File, FindChild(*dump, *record, "DW_TAG_member", "colour")), "enum colour");
    // A flexible array member has no element count.
    EXPECT_EQ(TypeTextOf(file.File, FindChild(*dump, *packet, "DW_TAG_member", "payload")),
              "unsigned char[]");
    // The text is cached: the same pointer comes back.
    Dwarf_Die next = DieOf(file.File, *FindChild(*dump, *record, "DW_TAG_member", "next"));
    EXPECT_EQ(ELFAPI_GetTypeText(next), ELFAPI_GetTypeText(next));
}

TEST_F(DwarfTypesTest, TypeTextsOfTheCppCorpusMatchTheGoldenTable)
{
    // In C++ the text keeps the keyword the type was declared with, class or struct, and includes
    // template arguments. A reference adds "&" where a pointer adds "*", so "const class Shape**"
    // is a pointer to a pointer.
    const std::vector<GoldenRow> rows = {
        {kVariable, "g_circle", "class Circle"},
        {kVariable, "g_diamond", "struct Diamond"},
        {kVariable, "g_ints", "class FixedVector<int, 8>"},
        {kVariable, "g_sink", "volatile int"},
        {kFunction, "total_area", "float(const class Shape**, int)"},
        {kFunction, "label_length", "int(const class Named&)"},
        {kFunction, "area", "virtual float()"}, // the in-class declaration, pure virtual
    };
    int checked = 0;
    // Two of the fixtures keep types in separate type units, so a variable reaches its type
    // through a signature instead of an offset; the text must come out the same.
    for (const char *name : {"cpp-corpus-cm4-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf4-types.elf",
                             "cpp-corpus-cm4-O0-dwarf5-types.elf", "cpp-corpus-armbe-O0-dwarf5.elf"}) {
        const std::string path = TargetPath(name);
        if (!LoadFixture(path))
            continue;
        ExpectGolden(path, rows);
        ++checked;
    }
    if (checked == 0)
        GTEST_FAIL() << "no C++ corpus fixture";
}

// A local or parameter of an inlined call has the type of the function's own declaration of it
// (its abstract origin, which llvm-dwarfdump names): an optimised-out one, without a place, is no
// static variable, and one held in registers neither.
TEST_F(DwarfTypesTest, InlinedLocalsHaveTheirOriginsType)
{
    int checked = 0;
    for (const char *name :
         {"rtos-kernel-O2.elf", "rtos-kernel-Os.elf", "symbols-O2.elf", "cm3_demo-O2.elf"}) {
        const std::string path = TargetPath(name);
        const Dump *dump = LoadFixture(path);
        if (!dump)
            continue;
        SCOPED_TRACE(name);
        TypesDebugFile file(path);
        ASSERT_NE(file.File, nullptr);
        for (const Entry &entry : dump->Entries) {
            if ((entry.Tag != "DW_TAG_variable" && entry.Tag != "DW_TAG_formal_parameter") ||
                !entry.Has("DW_AT_abstract_origin"))
                continue;
            // The origin is looked up in the section the entry itself is in. The tag filter above
            // does not guarantee that it exists, hence the check.
            const Entry *origin = dump->At(entry.In, entry.NumberOf("DW_AT_abstract_origin"));
            ASSERT_NE(origin, nullptr) << entry.Offset;
            // A static local keeps a fixed address in its concrete entry; none of these has one.
            const DwarfOracle::Attribute *location = entry.Find("DW_AT_location");
            // DW_OP_addr alone means storage at a fixed address, as a static local has. Followed
            // by DW_OP_stack_value, the address is the variable's value and not its place, so such
            // entries stay in the test. The space after the name keeps DW_OP_addrx from matching.
            if (location && location->Text.find("DW_OP_addr ") != std::string::npos &&
                location->Text.find("DW_OP_stack_value") == std::string::npos)
                continue;
            const std::string text = TypeTextOf(file.File, &entry);
            EXPECT_EQ(text, TypeTextOf(file.File, origin))
                << origin->StringOf("DW_AT_name") << " at 0x" << std::hex << entry.Offset;
            // A prefix test: rfind limited to position 0 returns 0 only when the text begins with
            // "static ". Elsewhere in the file "static int" is the text of a function static,
            // which these entries must not be taken for.
            EXPECT_NE(text.rfind("static ", 0), 0u) << origin->StringOf("DW_AT_name");
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no inlined locals in the fixtures";
}

TEST_F(DwarfTypesTest, TypeTextsOfTheEdgeCases)
{
    const Compiled &compiled = CompileEdge("le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    // Covers what the corpus lacks: const on either side of a pointer, void pointees, a zero outer
    // dimension, a function that returns nothing and a variable argument list, which adds nothing
    // to the parameter text.
    const std::vector<GoldenRow> rows = {
        {kVariable, "p_plain", "char*"},
        {kVariable, "p_const_char", "const char*"},
        {kVariable, "p_const_pointer", "const char*"}, // the qualifier's place is not kept
        {kVariable, "p_void", "void*"},
        {kVariable, "p_const_void", "const void*"},
        {kVariable, "a_matrix", "int[3][4]"},
        {kVariable, "a_zero", "int[0][5]"},
        {kVariable, "v_typedef", "unsigned int"}, // typedefs are looked through
        {kVariable, "v_point", "struct point_t"},
        {kVariable, "v_shade", "enum shade"},
        {kVariable, "v_word", "union word"},
        {kVariable, "v_node", "struct node"},
        {kVariable, "v_binop", "int(int, int)*"},
        {kVariable, "v_callbacks", "int(char, long int)*[2]"},
        {kVariable, "s_local", "static int"},
        {kVariable, "s_file", "int"},
        {kVariable, "automatic", "int"},
        {kFunction, "f_varargs", "int(char)"},
        {kFunction, "f_void", "void(int)"},
    };
    ExpectGolden(compiled.Path, rows);

    // Only the qualifier that comes last in the chain shows.
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    TypesDebugFile file(compiled.Path);
    // Which of the two qualifiers ends the chain depends on the order the compiler writes them in,
    // whatever the order in the source, so either text is accepted. Both at once, or neither, is
    // an error.
    for (const char *name : {"v_const_volatile", "v_volatile_const"}) {
        const std::string text = TypeTextOf(file.File, FindNamed(*dump, kVariable, name));
        EXPECT_TRUE(text == "const int" || text == "volatile int") << name << ": " << text;
    }
    // A missing entry and a missing output buffer are both answered with -1, while the cached form
    // of the query answers a null entry with a null pointer.
    char output[ELF_TYPE_TEXT_SIZE];
    EXPECT_EQ(ELFAPI_ComposeTypeText(nullptr, output), -1);
    EXPECT_EQ(ELFAPI_ComposeTypeText(DieOf(file.File, *FindNamed(*dump, kVariable, "p_plain")), nullptr), -1);
    EXPECT_EQ(ELFAPI_GetTypeText(nullptr), nullptr);
}

// ---- Array shapes and keywords ---------------------------------------------------

TEST_F(DwarfTypesTest, ArrayShapesCountEveryDimension)
{
    const Compiled &compiled = CompileEdge("le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    TypesDebugFile file(compiled.Path);
    // Goes from a variable to the entry its DW_AT_type refers to. The shape and keyword queries
    // below are asked of the type entry and not of the variable.
    auto typeOf = [&](const char *name) {
        return ELFAPI_GetAttrDie(DieOf(file.File, *FindNamed(*dump, kVariable, name)), DW_AT_type);
    };

    ELF_ARRAY_INFO info;
    // int[3][4] gives 3 * 4 = 12 elements of 4 bytes, 48 bytes in total. The slot after the last
    // dimension must read 0.
    ASSERT_EQ(ELFAPI_GetArrayInfo(typeOf("a_matrix"), &info), 0);
    EXPECT_EQ(info.DimensionCount, 2u);
    EXPECT_EQ(info.Dimensions[0], 3u);
    EXPECT_EQ(info.Dimensions[1], 4u);
    EXPECT_EQ(info.Dimensions[2], 0u);
    EXPECT_EQ(info.ElementCount, 12u);
    EXPECT_EQ(info.ElementSize, 4u);
    EXPECT_EQ(info.TotalSize, 48u);

    // A zero dimension leaves no elements: int m[0][5] has size 0, as sizeof says.
    ASSERT_EQ(ELFAPI_GetArrayInfo(typeOf("a_zero"), &info), 0);
    EXPECT_EQ(info.DimensionCount, 2u);
    EXPECT_EQ(info.Dimensions[0], 0u);
    EXPECT_EQ(info.Dimensions[1], 5u);
    EXPECT_EQ(info.ElementCount, 0u);
    EXPECT_EQ(info.TotalSize, 0u);
    EXPECT_EQ(ELFAPI_GetDieSize(DieOf(file.File, *FindNamed(*dump, kVariable, "a_zero"))), 0u);

    // Not an array: all zero.
    std::memset(&info, 0xFF, sizeof(info));
    EXPECT_EQ(ELFAPI_GetArrayInfo(typeOf("p_plain"), &info), -1);
    EXPECT_EQ(info.TotalSize | info.ElementCount | info.DimensionCount | info.Dimensions[0], 0u);
    EXPECT_EQ(ELFAPI_GetArrayInfo(nullptr, &info), -1);

    // The keyword of a pointer is the star itself, those of a union and an enumeration are their C
    // keywords, and an array has none, which is reported as null and not as an empty string.
    EXPECT_STREQ(ELFAPI_GetTypeKeyword(typeOf("p_plain")), "*");
    EXPECT_STREQ(ELFAPI_GetTypeKeyword(typeOf("v_word")), "union");
    EXPECT_STREQ(ELFAPI_GetTypeKeyword(typeOf("v_shade")), "enum");
    EXPECT_EQ(ELFAPI_GetTypeKeyword(typeOf("a_matrix")), nullptr);

    // The underlying type passes typedefs and qualifiers.
    Dwarf_Die underlying =
        ELFAPI_GetUnderlyingType(DieOf(file.File, *FindNamed(*dump, kVariable, "v_typedef")), 0);
    // v_typedef leads from the variable through u32_t to unsigned int, so what is left is a base
    // type; the volatile and const entries of the next case are passed in the same way.
    ASSERT_NE(underlying, nullptr);
    EXPECT_EQ(ELFAPI_GetDieTag(underlying), DW_TAG_base_type);
    underlying =
        ELFAPI_GetUnderlyingType(DieOf(file.File, *FindNamed(*dump, kVariable, "v_const_volatile")), 0);
    ASSERT_NE(underlying, nullptr);
    EXPECT_EQ(ELFAPI_GetDieTag(underlying), DW_TAG_base_type);
    // With the flag, a type entry is its own answer; without, its chain is followed.
    Dwarf_Die pointer = typeOf("p_plain");
    EXPECT_EQ(ELFAPI_GetUnderlyingType(pointer, 1), pointer);
    // Without the flag even the pointer type is only a starting point: char* leads on to char, a
    // base type. The same step from void* finds no type reference and ends in null.
    EXPECT_EQ(ELFAPI_GetDieTag(ELFAPI_GetUnderlyingType(pointer, 0)), DW_TAG_base_type);
    EXPECT_EQ(ELFAPI_GetUnderlyingType(typeOf("p_void"), 0), nullptr); // no pointee
}

// ---- Sizes against gdb -------------------------------------------------------------

namespace {

// The gdb expression that names an entry's size, or "" when it has none gdb could answer
// unambiguously: external variables and named types at file or namespace scope.
std::string SizeExpression(const Dump &dump, const Entry &entry, bool cpp)
{
    const std::string name = entry.StringOf("DW_AT_name");
    // A declaration carries no size of its own, and gdb cannot be asked about an entry without a
    // name.
    if (name.empty() || entry.Has("DW_AT_declaration"))
        return "";
    std::string scope;
    // Walks outwards until the unit is reached. A function, class or unnamed namespace on the way
    // means that the plain name would not find the entry from file scope, so the entry is given
    // up.
    for (const Entry *parent = dump.Parent(entry); parent; parent = dump.Parent(*parent)) {
        if (parent->Tag == "DW_TAG_compile_unit" || parent->Tag == "DW_TAG_type_unit")
            break;
        if (parent->Tag != "DW_TAG_namespace" || parent->StringOf("DW_AT_name").empty())
            return "";
        // The outer name goes in front because the walk runs from inside to outside: first
        // "inner::", then "outer::inner::".
        scope = parent->StringOf("DW_AT_name") + "::" + scope;
    }
    // Static variables are left out: several units may each have one of the same name, and the
    // expression could not say which is meant.
    if (entry.Tag == "DW_TAG_variable")
        return entry.Has("DW_AT_external") ? "sizeof(" + scope + name + ")" : "";
    if (entry.Tag == "DW_TAG_typedef" || entry.Tag == "DW_TAG_base_type")
        return "sizeof(" + scope + name + ")";
    static const std::map<std::string, std::string> keywords = {{"DW_TAG_structure_type", "struct"},
                                                                {"DW_TAG_union_type", "union"},
                                                                {"DW_TAG_enumeration_type", "enum"},
                                                                {"DW_TAG_class_type", "class"}};
    auto keyword = keywords.find(entry.Tag);
    if (keyword == keywords.end())
        return "";
    // In C the tags of structures, unions and enumerations have a name space of their own, so the
    // keyword is needed, as in "sizeof(struct record)". In C++ the qualified name is enough.
    return cpp ? "sizeof(" + scope + name + ")" : "sizeof(" + keyword->second + " " + name + ")";
}

bool IsCppUnit(const Dump &dump, const Entry &entry)
{
    // The unit number and its root entry are indexes, with a negative value for none, and must be
    // checked before they are used.
    if (entry.Unit < 0 || dump.Units[entry.Unit].Root < 0)
        return false;
    // Matches part of the language name, so codes with a standard's year behind C_plus_plus count
    // as well. A unit without the attribute is treated as not C++.
    return dump.Entries[dump.Units[entry.Unit].Root].Find("DW_AT_language") &&
           dump.Entries[dump.Units[entry.Unit].Root].Find("DW_AT_language")->Text.find("C_plus_plus") !=
               std::string::npos;
}

// Our size per gdb expression of one file; an expression that names entries of different sizes
// (one name in several units) is ambiguous and left out.
struct SizePlan
{
    std::string Path;
    std::vector<std::string> Commands;
    // Runs parallel to Commands: Sizes[i] is our answer to Commands[i], so the two must be filled
    // together.
    std::vector<U64> Sizes;
    // When this is set, the two lists are empty and the file counts as failed, not as skipped.
    std::string Error;
};

SizePlan PlanSizes(const std::string &path)
{
    SizePlan plan;
    plan.Path = path;
    const Dump *dump = DwarfOracle::Load(path);
    if (!dump->Ok) {
        plan.Error = "llvm-dwarfdump: " + dump->Error;
        return plan;
    }
    TypesDebugFile file(path);
    if (!file.File) {
        plan.Error = "the file does not open";
        return plan;
    }
    // Collects the distinct sizes per expression. The same type described in many units gives a
    // set with one element, while two different types of one name give two and are dropped below.
    std::map<std::string, std::set<U64>> ours;
    for (const Entry &entry : dump->Entries) {
        const std::string expression = SizeExpression(*dump, entry, IsCppUnit(*dump, entry));
        if (expression.empty())
            continue;
        Dwarf_Die die = DieOf(file.File, entry);
        // An entry that does not load is recorded with the largest U64 value, which no real size
        // equals, so it shows as a difference instead of being passed over.
        ours[expression].insert(die ? ELFAPI_GetDieSize(die) : ~0ull);
    }
    for (const auto &[expression, sizes] : ours) {
        if (sizes.size() == 1) {
            plan.Commands.push_back("print " + expression);
            plan.Sizes.push_back(*sizes.begin());
        }
    }
    return plan;
}

// Runs gdb over several files at once (one process per file).
std::vector<std::vector<std::string>>
GdbOutputsInParallel(const std::vector<std::string> &paths,
                     const std::vector<std::vector<std::string>> &commands)
{
    std::vector<std::future<std::vector<std::string>>> runs;
    // launch::async starts every run at once instead of waiting for get(). The path and commands
    // are copied into the task, so the runs share no data. Both vectors must have the same length.
    for (size_t i = 0; i < paths.size(); ++i)
        runs.push_back(std::async(std::launch::async, GdbOutputs, paths[i], commands[i]));
    std::vector<std::vector<std::string>> outputs;
    // Collects in starting order, whichever gdb finishes first, so outputs[i] belongs to paths[i].
    for (auto &run : runs)
        outputs.push_back(run.get());
    return outputs;
}

// The fixtures the gdb comparisons run over: C and C++, ARM both byte orders, RISC-V 32 and 64,
// GCC DWARF 2 to 5 and clang, type units; then the compiled edge cases and the extra folder.
std::vector<std::string> GdbFixtures(const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        // Fixtures that were not built are left out silently; the same holds below for variants
        // that do not compile.
        if (std::filesystem::exists(TargetPath(name)))
            paths.push_back(TargetPath(name));
    }
    for (const char *variant : {"le5", "le4", "be5", "be4"}) {
        if (!CompileEdge(variant).Path.empty())
            paths.push_back(CompileEdge(variant).Path);
    }
    for (const std::string &path : ProgramFixtures()) {
        // Keeps paths that do not begin with the targets folder. Its files were chosen by name
        // above and would otherwise be compared a second time or against the caller's choice.
        if (path.find(TELVO_TARGETS_DIR) != 0)
            paths.push_back(path);
    }
    return paths;
}

} // namespace

TEST_F(DwarfTypesTest, SizesEqualGdbSizeof)
{
    ASSERT_TRUE(HaveGdb()) << telvo_test::missingToolMessage("gdb-multiarch");
    const std::vector<std::string> paths = GdbFixtures(
        {"c-corpus-cm4-O0-dwarf2.elf", "c-corpus-cm4-O0-dwarf4.elf", "c-corpus-cm4-O0-dwarf5.elf",
         "c-corpus-cm4-O2-dwarf5.elf", "c-corpus-armbe-O0-dwarf5.elf", "c-corpus-rv32imac-O0-dwarf5.elf",
         "c-corpus-rv64gc-O0-dwarf5.elf", "c-corpus-clang-cm4-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf5.elf",
         "cpp-corpus-cm4-O0-dwarf4-types.elf", "cpp-corpus-cm4-O0-dwarf5-types.elf",
         "cpp-corpus-armbe-O0-dwarf5.elf", "cpp-corpus-rv64gc-O0-dwarf5.elf",
         "cpp-corpus-clang-cm4-O0-dwarf5.elf", "cm3_demo.elf"});
    if (paths.empty())
        GTEST_FAIL() << "no fixtures";
    std::vector<SizePlan> plans;
    std::vector<std::vector<std::string>> commands;
    for (const std::string &path : paths) {
        // Our own sizes are computed here, one file after the other. Only the gdb processes run in
        // parallel, so the reader is not called from several threads.
        plans.push_back(PlanSizes(path));
        commands.push_back(plans.back().Commands);
    }
    const std::vector<std::vector<std::string>> outputs = GdbOutputsInParallel(paths, commands);
    for (size_t file = 0; file < plans.size(); ++file) {
        const SizePlan &plan = plans[file];
        SCOPED_TRACE(TypesBaseName(plan.Path));
        if (!plan.Error.empty()) {
            ADD_FAILURE() << plan.Error;
            continue;
        }
        int compared = 0, differences = 0;
        for (size_t i = 0; i < plan.Commands.size(); ++i) {
            const long long expected = GdbNumber(outputs[file][i]);
            if (expected < 0)
                continue; // gdb could not evaluate it
            ++compared;
            // Differences beyond the tenth in a file are counted but not reported, so that one
            // wrong rule does not flood the output. The count moves only when the sizes differ,
            // because && stops before it otherwise. substr(6) cuts off "print ".
            if (plan.Sizes[i] != U64(expected) && ++differences <= 10)
                ADD_FAILURE() << plan.Commands[i].substr(6) << ": " << plan.Sizes[i] << ", gdb " << expected;
        }
        // Without this, a gdb that failed or timed out would leave only empty outputs and the file
        // would pass with nothing compared.
        EXPECT_GT(compared, 0) << "gdb answered no size";
    }
}

// ---- Bit fields against gdb's ptype/o -------------------------------------------------

namespace {

struct GdbField
{
    U64 BitPosition; // from the start of the structure, in gdb's counting
    U64 BitSize;
};

// The bit fields of the outermost level of a ptype/o listing, by member name.
std::map<std::string, GdbField> ParsePtypeOffsets(const std::string &output)
{
    static const std::regex field(R"(^/\*\s+(\d+):\s*(\d+)\s+\|\s+\d+\s+\*/\s+.*\b(\w+) : (\d+);\s*$)");
    std::map<std::string, GdbField> fields;
    std::istringstream lines(output);
    std::string line;
    int depth = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        // The braces of a line are counted after the match, so the line that opens the structure
        // is seen at depth 0 and its own members at depth 1. Members of a nested structure that
        // gdb expands are at depth 2 or more and are ignored; their names could repeat those
        // outside.
        if (depth == 1 && std::regex_match(line, match, field))
            fields[match[3]] = {std::stoull(match[1]) * 8 + std::stoull(match[2]), std::stoull(match[4])};
        for (char c : line) {
            depth += c == '{';
            depth -= c == '}';
        }
    }
    return fields;
}

} // namespace

TEST_F(DwarfTypesTest, BitOffsetsEqualGdbPtypeOffsets)
{
    ASSERT_TRUE(HaveGdb()) << telvo_test::missingToolMessage("gdb-multiarch");
    const std::vector<std::string> paths =
        GdbFixtures({"c-corpus-cm4-O0-dwarf2.elf", "c-corpus-cm4-O0-dwarf4.elf", "c-corpus-cm4-O0-dwarf5.elf",
                     "c-corpus-armbe-O0-dwarf5.elf", "c-corpus-armbe-O2-dwarf5.elf",
                     "c-corpus-clang-cm4-O0-dwarf5.elf", "c-corpus-rv64gc-O0-dwarf5.elf"});

    // Named C structures with bit fields among their own members, once per name and file.
    std::vector<std::map<std::string, const Entry *>> structures(paths.size());
    std::vector<std::vector<std::string>> commands(paths.size());
    for (size_t file = 0; file < paths.size(); ++file) {
        const Dump *dump = DwarfOracle::Load(paths[file]);
        // Leaves the structure map of this file empty, and the comparison loop below then passes
        // the file by.
        if (!dump->Ok)
            continue;
        for (const Entry &entry : dump->Entries) {
            if (entry.Tag != "DW_TAG_structure_type" || entry.StringOf("DW_AT_name").empty() ||
                IsCppUnit(*dump, entry))
                continue;
            // One bit field among the direct children is enough for the structure to be asked
            // about; those inside a nested structure do not count.
            for (int index : entry.Children) {
                if (dump->Entries[index].Has("DW_AT_bit_size")) {
                    // emplace keeps the first entry of a name, so a structure repeated in several
                    // units is compared once. The pointers refer to entries inside the dump.
                    structures[file].emplace(entry.StringOf("DW_AT_name"), &entry);
                    break;
                }
            }
        }
        // The commands are made in the map's key order. The comparison loop walks the same
        // unchanged map and counts along with command, which is how an output finds its structure.
        for (const auto &[name, entry] : structures[file])
            commands[file].push_back("ptype/o struct " + name);
    }
    const std::vector<std::vector<std::string>> outputs = GdbOutputsInParallel(paths, commands);

    int compared = 0;
    for (size_t file = 0; file < paths.size(); ++file) {
        SCOPED_TRACE(TypesBaseName(paths[file]));
        if (structures[file].empty())
            continue;
        TypesDebugFile elf(paths[file]);
        ASSERT_NE(elf.File, nullptr);
        const bool bigEndian = ELFAPI_GetByteOrder(elf.File) == 1;
        size_t command = 0;
        for (const auto &[name, entry] : structures[file]) {
            // Must advance once per structure, even if gdb had no answer and the parsed map is
            // empty; otherwise later structures would be compared with the wrong listing.
            const std::map<std::string, GdbField> expected = ParsePtypeOffsets(outputs[file][command++]);
            Dwarf_Die structure = DieOf(elf.File, *entry);
            ASSERT_NE(structure, nullptr) << name;
            Dwarf_Die member = ELFAPI_GetFirstChild(structure);
            while (member) {
                const char *memberName = ELFAPI_GetDieName(member);
                const std::string text = memberName ? memberName : "";
                const U64 bits = ELFAPI_GetBitSize(member);
                auto found = expected.find(text);
                // Ordinary members report no bit size, and the unnamed zero-width field is not in
                // gdb's map. Both are passed over without being counted.
                if (bits && found != expected.end()) {
                    // The storage unit: the member's own byte size, else the structure.
                    I32 hasByteSize = 0;
                    // The value alone cannot tell a missing attribute from a stored zero, so
                    // presence comes back through the separate flag.
                    U64 storage = ELFAPI_GetAttrValue(member, DW_AT_byte_size, &hasByteSize);
                    if (!hasByteSize)
                        storage = ELFAPI_GetTypeSize(structure);
                    const U64 offset = ELFAPI_GetBitOffset(member);
                    const U64 base = ELFAPI_GetMemberOffset(member) * 8;
                    // Ours counts from the least significant bit of the storage unit; gdb counts
                    // in memory order, which on a big-endian target starts at the most
                    // significant bit.
                    const U64 position = bigEndian ? base + storage * 8 - bits - offset : base + offset;
                    EXPECT_EQ(bits, found->second.BitSize) << name << "." << text;
                    EXPECT_EQ(position, found->second.BitPosition) << name << "." << text;
                    ++compared;
                }
                // The sibling lies in the same section as the structure, so the section flag is
                // taken from there.
                member = ELFAPI_GetNextSibling(member, ELFAPI_IsInfoDie(structure));
            }
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "no bit fields found";
}

TEST_F(DwarfTypesTest, AlternativeBitOffsetRuleFollowsTheConfiguration)
{
    const Compiled &compiled = CompileEdge("le4");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    TypesDebugFile file(compiled.Path);
    const Entry *bits = FindNamed(*dump, "DW_TAG_structure_type", "bits");
    ASSERT_NE(bits, nullptr);
    Dwarf_Die structure = DieOf(file.File, *bits);
    Dwarf_Die member = ELFAPI_GetFirstChild(structure); // "a": 3 bits at the bottom of word 0
    ASSERT_NE(member, nullptr);
    // DWARF 4 counts DW_AT_bit_offset from the most significant bit: with 29 stored, a 4-byte unit
    // and 3 bits, the result is 32 - 29 - 3 = 0.
    EXPECT_EQ(ELFAPI_GetBitOffset(member), 0u);
    // The setting takes no file and so is not tied to the one open here. It is read back first to
    // show that it took effect.
    ELFAPI_SetConfigFlags(ELF_CONFIG_ALT_BIT_OFFSET);
    EXPECT_EQ(ELFAPI_GetConfigFlags(), ELF_CONFIG_ALT_BIT_OFFSET);
    // DWARF 4 little-endian: v = DW_AT_bit_offset 29 with s = 1, then s = the first member's
    // bit offset (29) and c its bit size (3); s != 0 on little-endian takes the default formula.
    EXPECT_EQ(ELFAPI_GetBitOffset(member), 0u);
    Dwarf_Die second = ELFAPI_GetNextSibling(member, true); // "b": 5 bits above "a"
    ASSERT_NE(second, nullptr);
    // The five bits of b follow the three of a, so the default formula gives 32 - 24 - 5 = 3. The
    // same result is expected under both settings.
    EXPECT_EQ(ELFAPI_GetBitOffset(second), 3u);
    // Puts the default back, both for the comparison below and for tests that run later in the
    // same process.
    ELFAPI_SetConfigFlags(0);
    EXPECT_EQ(ELFAPI_GetBitOffset(second), 3u);
    EXPECT_EQ(ELFAPI_GetBitSize(second), 5u);
    ELFAPI_FreeDie(second);
}

// ---- Members, access, virtuality, static -------------------------------------------

TEST_F(DwarfTypesTest, MemberOffsetsAccessAndVirtuality)
{
    const std::string path = TargetPath("cpp-corpus-cm4-O0-dwarf5.elf");
    const Dump *dump = LoadFixture(path);
    if (!dump)
        GTEST_FAIL() << "no C++ corpus fixture";
    TypesDebugFile file(path);
    ASSERT_NE(file.File, nullptr);

    const Entry *widget = FindNamed(*dump, "DW_TAG_class_type", "Widget");
    const Entry *shape = FindNamed(*dump, "DW_TAG_class_type", "Shape");
    const Entry *vec = FindNamed(*dump, "DW_TAG_structure_type", "Vec2");
    ASSERT_TRUE(widget && shape && vec);

    const Entry *widgetId = FindChild(*dump, *widget, "DW_TAG_member", "widget_id");
    ASSERT_NE(widgetId, nullptr);
    // The expected offset comes from the dump and not from a fixed number, so the test does not
    // depend on how the compiler lays out the base class and its hidden pointer.
    EXPECT_EQ(ELFAPI_GetMemberOffset(DieOf(file.File, *widgetId)),
              widgetId->NumberOf("DW_AT_data_member_location"));
    EXPECT_EQ(ELFAPI_GetAccessibility(DieOf(file.File, *widgetId)), DW_ACCESS_public);

    const Entry *origin = FindChild(*dump, *shape, "DW_TAG_member", "m_origin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(ELFAPI_GetAccessibility(DieOf(file.File, *origin)), DW_ACCESS_protected);
    EXPECT_EQ(ELFAPI_GetMemberOffset(DieOf(file.File, *origin)),
              origin->NumberOf("DW_AT_data_member_location"));

    const Entry *y = FindChild(*dump, *vec, "DW_TAG_member", "y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(ELFAPI_GetMemberOffset(DieOf(file.File, *y)), 4u);
    EXPECT_FALSE(ELFAPI_IsStaticSym(DieOf(file.File, *y)));

    const Entry *area = FindChild(*dump, *shape, "DW_TAG_subprogram", "area");
    const Entry *name = FindChild(*dump, *shape, "DW_TAG_subprogram", "name");
    const Entry *originFn = FindChild(*dump, *shape, "DW_TAG_subprogram", "origin");
    ASSERT_TRUE(area && name && originFn);
    // GCC marks pure virtual members DW_VIRTUALITY_virtual too: the dump says which.
    ASSERT_NE(area->Find("DW_AT_virtuality"), nullptr);
    // The expected value follows what the compiler wrote, so the test checks that the attribute is
    // passed on and does not insist on one compiler's choice.
    const bool pure = area->Find("DW_AT_virtuality")->Text.find("pure") != std::string::npos;
    EXPECT_EQ(ELFAPI_GetVirtuality(DieOf(file.File, *area)),
              pure ? DW_VIRTUALITY_pure_virtual : DW_VIRTUALITY_virtual);
    EXPECT_EQ(ELFAPI_GetVirtuality(DieOf(file.File, *name)), DW_VIRTUALITY_virtual);
    // A function without the attribute reports 0. A function is no data member either, so its
    // member offset below is 0 and not an error.
    EXPECT_EQ(ELFAPI_GetVirtuality(DieOf(file.File, *originFn)), 0);
    EXPECT_EQ(ELFAPI_GetMemberOffset(DieOf(file.File, *area)), 0u);
    EXPECT_EQ(TypeTextOf(file.File, name), "virtual const char*()");
}

TEST_F(DwarfTypesTest, MemberOffsetsOfTheCCorpusInEveryDwarfVersion)
{
    // DWARF 2 gives member locations as expressions (DW_OP_plus_uconst), later versions as
    // constants: both are byte offsets from the parent.
    int checked = 0;
    for (const char *name :
         {"c-corpus-cm4-O0-dwarf2.elf", "c-corpus-cm4-O0-dwarf3.elf", "c-corpus-cm4-O0-dwarf4.elf",
          "c-corpus-cm4-O0-dwarf5.elf", "c-corpus-clang-cm4-O0-dwarf5.elf"}) {
        const std::string path = TargetPath(name);
        const Dump *dump = LoadFixture(path);
        if (!dump)
            continue;
        SCOPED_TRACE(name);
        TypesDebugFile file(path);
        const Entry *record = FindNamed(*dump, "DW_TAG_structure_type", "record");
        ASSERT_NE(record, nullptr);
        // The last two offsets explain the size checked below: name is 8 bytes at 24 and ends at
        // 32, and next is a 4-byte pointer at 32, so the structure ends at 36.
        const std::map<std::string, U64> offsets = {
            {"colour", 0}, {"flags", 8}, {"where", 16}, {"name", 24}, {"next", 32}};
        for (const auto &[member, offset] : offsets) {
            const Entry *entry = FindChild(*dump, *record, "DW_TAG_member", member);
            ASSERT_NE(entry, nullptr) << member;
            EXPECT_EQ(ELFAPI_GetMemberOffset(DieOf(file.File, *entry)), offset) << member;
        }
        EXPECT_EQ(ELFAPI_GetDieSize(DieOf(file.File, *record)), 36u);
        ++checked;
    }
    if (checked == 0)
        GTEST_FAIL() << "no C corpus fixture";
}

// ---- Damaged files ----------------------------------------------------------------

TEST_F(DwarfTypesTest, CyclicTypeChainsEnd)
{
    const Compiled &compiled = CompileEdge("le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    ASSERT_TRUE(dump->Ok);
    // v_typedef: variable -> typedef u32_t -> unsigned int. Point the typedef back at a pointer
    // whose pointee is the typedef: typedef -> pointer -> typedef -> ...
    const Entry *variable = FindNamed(*dump, kVariable, "v_typedef");
    const Entry *typedefEntry = FindNamed(*dump, "DW_TAG_typedef", "u32_t");
    const Entry *pointer = dump->Target(*FindNamed(*dump, kVariable, "p_plain"), "DW_AT_type");
    const Entry *array = dump->Target(*FindNamed(*dump, kVariable, "a_matrix"), "DW_AT_type");
    const Entry *zero = dump->Target(*FindNamed(*dump, kVariable, "a_zero"), "DW_AT_type");
    ASSERT_TRUE(variable && typedefEntry && pointer && array && zero);
    // The references to be patched are stored relative to the start of their unit, while the dump
    // gives section offsets. An entry at 0x12c in a unit at 0x100 is stored as 0x2c.
    const U64 unitOffset = dump->Units[typedefEntry->Unit].Offset;
    // The present targets are needed as the values to search for, because PatchReference finds a
    // reference by its old content.
    const Entry *base = dump->Target(*typedefEntry, "DW_AT_type");
    const Entry *pointee = dump->Target(*pointer, "DW_AT_type");
    const Entry *element = dump->Target(*array, "DW_AT_type");
    ASSERT_TRUE(base && pointee && element);

    // The patches work on a copy in memory and keep its length, so the offsets taken from the dump
    // of the intact file also hold for the damaged one.
    std::vector<char> bytes = ReadBytes(compiled.Path);
    const U64 info = DebugInfoFileOffset(bytes);
    ASSERT_NE(info, 0u);
    auto relative = [&](const Entry *entry) { return U32(entry->Offset - unitOffset); };
    // typedef -> pointer, pointer -> typedef.
    ASSERT_TRUE(PatchReference(bytes, info, typedefEntry->Offset, 16, relative(base), relative(pointer)));
    ASSERT_TRUE(PatchReference(bytes, info, pointer->Offset, 16, relative(pointee), relative(typedefEntry)));
    // Two arrays whose elements are each other.
    ASSERT_TRUE(PatchReference(bytes, info, array->Offset, 16, relative(element), relative(zero)));
    // The old target is again the element of a_matrix: both arrays have int elements, which the
    // single unit describes with one shared entry.
    ASSERT_TRUE(PatchReference(bytes, info, zero->Offset, 16, relative(element), relative(array)));
    // Written under a name of its own, since the intact executable is cached and other tests go on
    // using it.
    const std::string damaged = compiled.Path + ".cyclic.elf";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    TypesDebugFile file(damaged);
    ASSERT_NE(file.File, nullptr);
    Dwarf_Die die = ELFAPI_GetDie(file.File, variable->Offset, true);
    ASSERT_NE(die, nullptr);
    const char *text = ELFAPI_GetTypeText(die);
    ASSERT_NE(text, nullptr);
    // Strictly less, so that the terminating zero fits in the fixed size as well.
    EXPECT_LT(std::strlen(text), size_t(ELF_TYPE_TEXT_SIZE));
    // The typedef is passed and the pointer behind it ends the search, so the cycle is not
    // entered. Comparing the handles also requires that asking twice for one offset gives the same
    // entry.
    EXPECT_EQ(ELFAPI_GetUnderlyingType(die, 0), ELFAPI_GetDie(file.File, pointer->Offset, true));
    ELFAPI_GetDieSize(die); // ends; the value of a cycle does not matter

    Dwarf_Die matrix = ELFAPI_GetDie(file.File, FindNamed(*dump, kVariable, "a_matrix")->Offset, true);
    ASSERT_NE(matrix, nullptr);
    ELFAPI_GetDieSize(matrix);
    ASSERT_NE(ELFAPI_GetTypeText(matrix), nullptr);
    ELF_ARRAY_INFO shape;
    // The number of dimensions comes from the array's own children, not from its element type, so
    // the cycle leaves it at 2.
    EXPECT_EQ(ELFAPI_GetArrayInfo(ELFAPI_GetAttrDie(matrix, DW_AT_type), &shape), 0);
    EXPECT_EQ(shape.DimensionCount, 2u);
}

TEST_F(DwarfTypesTest, SelfReferencingStructureEnds)
{
    const Compiled &compiled = CompileEdge("le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    TypesDebugFile file(compiled.Path);
    const Entry *node = FindNamed(*dump, "DW_TAG_structure_type", "node");
    ASSERT_NE(node, nullptr);
    const Entry *next = FindChild(*dump, *node, "DW_TAG_member", "next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(TypeTextOf(file.File, next), "struct node*");
    // A pointer member has the size of the pointer. Following it into struct node would lead back
    // to this member without end. With the 4-byte int behind it the structure comes to 8.
    EXPECT_EQ(ELFAPI_GetDieSize(DieOf(file.File, *next)), 4u);
    EXPECT_EQ(ELFAPI_GetDieSize(DieOf(file.File, *node)), 8u);
}

TEST_F(DwarfTypesTest, ConstValueBlocksAreCopied)
{
    // Optimised, unused constants keep their value in the debug information as a block.
    const Compiled &compiled = CompileEdge("o2le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    TypesDebugFile file(compiled.Path);
    const Entry *pair = FindNamed(*dump, kVariable, "k_pair");
    const Entry *complex = FindNamed(*dump, kVariable, "k_complex");
    const Entry *enumerator = FindNamed(*dump, "DW_TAG_enumerator", "SHADE_LIGHT");
    ASSERT_TRUE(pair && complex && enumerator);
    // The rest needs the value in the debug information. If the compiler gave the constant a place
    // in memory instead, there is nothing to compare, so the test is skipped and does not fail.
    if (!pair->Has("DW_AT_const_value"))
        GTEST_SKIP() << "the compiler gave k_pair a location";

    const U8 *bytes = nullptr;
    ASSERT_EQ(ELFAPI_GetConstValueBlock(DieOf(file.File, *pair), &bytes), 8u);
    ASSERT_NE(bytes, nullptr);
    const U8 expected[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    // A complex double is a pair of 8-byte doubles, hence 16 bytes. This call also leaves bytes
    // non-null, so the null check after the enumerator shows that a query without a block clears
    // the pointer.
    EXPECT_EQ(ELFAPI_GetConstValueBlock(DieOf(file.File, *complex), &bytes), 16u);
    // A constant in a data form, an entry without a value and a null entry give no block.
    EXPECT_EQ(ELFAPI_GetConstValueBlock(DieOf(file.File, *enumerator), &bytes), 0u);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(ELFAPI_GetConstValueBlock(DieOf(file.File, *FindNamed(*dump, "DW_TAG_subprogram", "f_entry")),
                                        &bytes),
              0u);
    EXPECT_EQ(ELFAPI_GetConstValueBlock(nullptr, &bytes), 0u);
    // The output pointer may be null for a caller that wants just the length.
    EXPECT_EQ(ELFAPI_GetConstValueBlock(DieOf(file.File, *pair), nullptr), 8u);
    EXPECT_EQ(TypeTextOf(file.File, pair), "const struct pair");
}

TEST_F(DwarfTypesTest, HugeAddressRangesFailTheSizeCheckExceptForUnits)
{
    const Compiled &compiled = CompileEdge("le5");
    ASSERT_FALSE(compiled.Path.empty()) << compiled.Why;
    const Dump *dump = DwarfOracle::Load(compiled.Path);
    ASSERT_TRUE(dump->Ok);
    const Entry *function = FindNamed(*dump, kFunction, "f_entry");
    ASSERT_NE(function, nullptr);
    const Entry &unit = dump->Entries[dump->Units[function->Unit].Root];
    ASSERT_TRUE(function->Has("DW_AT_high_pc") && unit.Has("DW_AT_high_pc"));

    // DWARF 5 gives high_pc as a length after the low_pc address (the dump shows the end address):
    // make both 10,000,001 bytes.
    const U32 huge = ELFAPI_SIZE_LIMIT + 1;
    std::vector<char> bytes = ReadBytes(compiled.Path);
    const U64 info = DebugInfoFileOffset(bytes);
    ASSERT_NE(info, 0u);
    // The low_pc address and the length lie next to each other in the entry, so the address serves
    // to find the length. The dump's end address is turned back into the stored form first: with
    // 0x8000 and 0x8010 the value to replace is 0x10.
    ASSERT_TRUE(PatchAfter(bytes, info, function->Offset, 48, U32(function->NumberOf("DW_AT_low_pc")),
                           U32(function->NumberOf("DW_AT_high_pc") - function->NumberOf("DW_AT_low_pc")),
                           huge));
    ASSERT_TRUE(PatchAfter(bytes, info, unit.Offset, 64, U32(unit.NumberOf("DW_AT_low_pc")),
                           U32(unit.NumberOf("DW_AT_high_pc") - unit.NumberOf("DW_AT_low_pc")), huge));
    const std::string damaged = compiled.Path + ".huge.elf";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    TypesDebugFile file(damaged);
    ASSERT_NE(file.File, nullptr);
    LogCapture log;
    U64 range[2] = {0, 0};
    // The range query itself knows no limit and returns the damaged length as it is. This proves
    // that the patch took effect, so the 0 below must come from the size check.
    ASSERT_EQ(ELFAPI_GetDieLowHigh(ELFAPI_GetDie(file.File, function->Offset, true), 1, range), 1);
    ASSERT_EQ(range[1] - range[0], huge);

    // Taken right before the call, so that records from the queries above do not count. The
    // refusal must give size 0 and add exactly one record.
    size_t before = log.Records.size();
    EXPECT_EQ(ELFAPI_GetDieSize(ELFAPI_GetDie(file.File, function->Offset, true)), 0u);
    ASSERT_EQ(log.Records.size(), before + 1);
    EXPECT_NE(std::strstr(log.Records.back().Text, "did not pass allocation size sanity check"), nullptr);

    before = log.Records.size();
    // The same length is accepted for a unit, whose range may cover a whole program, and nothing
    // is logged.
    EXPECT_EQ(ELFAPI_GetDieSize(ELFAPI_GetDie(file.File, unit.Offset, true)), huge);
    EXPECT_EQ(log.Records.size(), before);

    // A function's size is its code, not its return type.
    const Entry *other = FindNamed(*dump, kFunction, "f_varargs");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ELFAPI_GetDieSize(ELFAPI_GetDie(file.File, other->Offset, true)),
              other->NumberOf("DW_AT_high_pc") - other->NumberOf("DW_AT_low_pc"));
}
