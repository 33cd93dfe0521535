// The debug-information walk against readelf and llvm-dwarfdump over every program fixture (and
// the files of $TELVO_EXTRA_ELF_DIR): unit counts, the function, global and inline-function
// lists, the names, declaration files and lines resolved through origins and specifications,
// and references into type units.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/RequiredTools.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace ElfTest;
using DwarfOracle::Dump;
using DwarfOracle::Entry;
using DwarfOracle::Section;

namespace {

// Limits the differences listed in one failure message; the totals in the message still count all
// of them.
const size_t kShownDifferences = 8;

// Opens a fixture with its debug information; closes it on scope exit.
struct DebugFile
{
    // File is null when the open fails, so each test asserts on it before use.
    explicit DebugFile(const std::string &path) : File(ELFAPI_Open(path.c_str(), true)) {}
    ~DebugFile() { ELFAPI_Close(File); }
    // A copy would close the same file a second time.
    DebugFile(const DebugFile &) = delete;
    DebugFile &operator=(const DebugFile &) = delete;
    ELF_FILE *File;
};

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole string is kept:
// "/a/b.elf" gives "b.elf" and "b.elf" stays as it is.
std::string OracleBaseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The longest result is "0x" with 16 digits and the terminator, 19 characters, which fits the
// buffer.
std::string OracleHex(U64 value)
{
    char text[32];
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Works on the text alone, without looking at the disk: "/src/./a/../main.c" becomes
// "/src/main.c", and symbolic links stay unresolved.
std::string NormalPath(const std::string &path)
{
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

// The fixtures whose dump the oracle could read; files it cannot read are left out with a note.
std::vector<std::pair<std::string, const Dump *>> OracleFixtures()
{
    std::vector<std::pair<std::string, const Dump *>> fixtures;
    // Without the tool there is nothing to compare with, and the empty list makes SetUp fail.
    if (DwarfOracle::ToolPath().empty())
        return fixtures;
    const std::string targets = TargetPath("");
    for (const std::string &path : ProgramFixtures()) {
        // Only paths outside the fixture directory are probed. A repository fixture that the
        // reader refuses therefore stays in the list and fails its test instead of being skipped.
        if (path.compare(0, targets.size(), targets) != 0) {
            // Files of $TELVO_EXTRA_ELF_DIR that the reader refuses (objects, libraries) are no
            // matter for the oracle.
            ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
            // Closed at once, since the probe only asks whether the open works; afterwards the
            // pointer is compared with null and not dereferenced.
            ELFAPI_Close(file);
            if (!file) {
                std::printf("[   NOTE   ] %s: the reader does not open it\n", OracleBaseName(path).c_str());
                continue;
            }
        }
        const Dump *dump = DwarfOracle::Load(path);
        if (!dump->Ok) {
            std::printf("[   NOTE   ] %s: %s\n", OracleBaseName(path).c_str(), dump->Error.c_str());
            continue;
        }
        // The list holds plain pointers and does not own the dumps, which must stay valid for as
        // long as the list is used.
        fixtures.emplace_back(path, dump);
    }
    return fixtures;
}

// A missing attribute counts as not set, and so does a numeric flag of zero: "(0x01)" is set,
// "(0x00)" is not.
bool FlagSet(const Entry &entry, const char *name)
{
    const DwarfOracle::Attribute *attribute = entry.Find(name);
    // DWARF 2 and 3 flags print as numbers: "(0x01)".
    return attribute && (attribute->IsFlag || (attribute->HasNumber && attribute->Number != 0));
}

// Looks at the entry's own flags and not through its origins. An out-of-line definition thus stays
// a definition although the entry named by its DW_AT_specification is marked as a declaration.
bool IsDefinition(const Entry &entry)
{
    return !FlagSet(entry, "DW_AT_declaration") && !FlagSet(entry, "DW_AT_artificial");
}

// An offset alone is ambiguous, because .debug_info and .debug_types both count from 0; the key
// carries the section as well.
U64 KeyOf(const Entry &entry)
{
    return ElfDie_MakeKey(entry.Offset, entry.In == Section::Info);
}

// Turns a key back into section and offset and renders the entry for a failure message, in the
// form: 0x20 DW_TAG_subprogram "name" in unit. The name is resolved through origins, so inlined
// entries are readable too.
std::string Describe(const Dump &dump, U64 key)
{
    const Entry *entry =
        dump.At(ElfDie_KeyIsInfo(key) ? Section::Info : Section::Types, ElfDie_KeyOffset(key));
    std::string text = OracleHex(ElfDie_KeyOffset(key));
    if (!ElfDie_KeyIsInfo(key))
        text += " (types)";
    // Keys listed by the reader need not exist in the dump, so a failed lookup is reported as
    // text.
    if (!entry)
        return text + " (no entry there)";
    const DwarfOracle::Attribute *name = dump.FindThroughOrigins(*entry, "DW_AT_name");
    return text + " " + entry->Tag + " \"" + (name ? name->String : std::string()) + "\" in " +
           dump.UnitName(*entry);
}

// Compares a list of the reader with the oracle's set, showing the first differences both ways.
void ExpectSameKeys(const std::string &what, const Dump &dump, const std::set<U64> &expected,
                    const std::set<U64> &actual)
{
    // Both sets iterate in ascending key order, so the differences shown are those with the lowest
    // keys.
    std::vector<U64> missing, extra;
    for (U64 key : expected)
        if (!actual.count(key))
            missing.push_back(key);
    for (U64 key : actual)
        if (!expected.count(key))
            extra.push_back(key);
    // Not fatal, so the detailed list of differences below is still printed when the sizes
    // disagree.
    EXPECT_EQ(actual.size(), expected.size()) << what << ": list sizes";
    std::ostringstream shown;
    for (size_t i = 0; i < missing.size() && i < kShownDifferences; ++i)
        shown << "\n  missing " << Describe(dump, missing[i]);
    for (size_t i = 0; i < extra.size() && i < kShownDifferences; ++i)
        shown << "\n  extra   " << Describe(dump, extra[i]);
    EXPECT_TRUE(missing.empty() && extra.empty())
        << what << ": " << missing.size() << " missing, " << extra.size() << " extra" << shown.str();
}

// Collects one list of the reader through its pair of count and handle functions, so functions,
// globals and inline functions share this loop. The keys have the same form as those of KeyOf.
// Being a set, the result drops the order and counts an entry listed twice once.
std::set<U64> Keys(ELF_FILE *file, U32 (*count)(const ELF_FILE *),
                   ELF_SYM_HANDLE (*handle)(const ELF_FILE *, U32))
{
    std::set<U64> keys;
    U32 n = count(file);
    for (U32 i = 0; i < n; ++i)
        keys.insert(ElfHandle_DieKey(handle(file, i)));
    return keys;
}

// Units of readelf --debug-dump=info, per section.
struct ReadelfUnits
{
    // Stays false when readelf does not start, times out or exits with an error; the two counts
    // mean nothing then.
    bool Ok = false;
    U32 Info = 0;
    U32 Types = 0;
};

ReadelfUnits CountReadelfUnits(const std::string &path)
{
    ReadelfUnits units;
    DwarfOracle::ToolRun run = DwarfOracle::RunTool({"readelf", "--debug-dump=info", path}, 60);
    if (!run.Started || run.TimedOut || run.ExitCode != 0)
        return units;
    units.Ok = true;
    std::istringstream lines(run.Out);
    std::string line;
    // Points at the count of the section being read. It is null before the first heading and
    // inside other sections, so unit lines there are not counted.
    U32 *counter = nullptr;
    while (std::getline(lines, line)) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. The
        // general "Contents of the " test has to come after the two specific ones, or it would
        // catch their headings and reset the counter. A .debug_info heading followed by three unit
        // lines gives Info = 3.
        if (line.rfind("Contents of the .debug_info section", 0) == 0)
            counter = &units.Info;
        else if (line.rfind("Contents of the .debug_types section", 0) == 0)
            counter = &units.Types;
        else if (line.rfind("Contents of the ", 0) == 0)
            counter = nullptr;
        else if (counter && line.find("Compilation Unit @ offset") != std::string::npos)
            ++*counter;
    }
    return units;
}

// Variables the walk lists as globals: file-scope definitions, and those inside a function
// whose location is a plain static address.
bool IsListedGlobal(const Dump &dump, const Entry &entry)
{
    // Declarations, artificial variables and entries of .debug_types are not listed, wherever they
    // stand.
    if (entry.Tag != "DW_TAG_variable" || entry.In != Section::Info || !IsDefinition(entry))
        return false;
    bool inFunction = false;
    // Climbs the whole chain of parents, since a variable in a nested block has the block and not
    // the function as its direct parent.
    for (const Entry *up = dump.Parent(entry); up; up = dump.Parent(*up))
        if (up->Tag == "DW_TAG_subprogram" || up->Tag == "DW_TAG_inlined_subroutine" ||
            up->Tag == "DW_TAG_subroutine_type")
            inFunction = true;
    if (!inFunction)
        return true;
    // The expression must be a single address operation with nothing after it: "DW_OP_addr
    // 0x8000b48" matches, "DW_OP_addr 0x8000b48, DW_OP_stack_value" does not. Being static, the
    // pattern is compiled only once.
    static const std::regex staticAddress("^DW_OP_addrx? 0x[0-9a-fA-F]+$");
    const DwarfOracle::Attribute *location = entry.Find("DW_AT_location");
    // A local without a location, or with a location list, is not listed.
    return location && !location->IsLocationList && std::regex_match(location->Text, staticAddress);
}

// Name, declaration file and line of an entry, read by the reader and by the oracle.
void ExpectResolvedDeclaration(ELF_FILE *file, const Dump &dump, const Entry &entry,
                               std::vector<std::string> *bad)
{
    // An entry the reader cannot find is noted as one problem, and the comparisons that need it
    // are skipped.
    Dwarf_Die die = ELFAPI_GetDie(file, entry.Offset, entry.In == Section::Info);
    if (!die) {
        bad->push_back(Describe(dump, KeyOf(entry)) + ": no entry");
        return;
    }
    // Each property is compared only when the oracle has a value for it; a name, file or line that
    // only the reader reports is not a difference.
    const DwarfOracle::Attribute *name = dump.FindThroughOrigins(entry, "DW_AT_name");
    const DwarfOracle::Attribute *declFile = dump.FindThroughOrigins(entry, "DW_AT_decl_file");
    const DwarfOracle::Attribute *declLine = dump.FindThroughOrigins(entry, "DW_AT_decl_line");
    std::ostringstream problem;
    if (name && name->HasString) {
        // The name buffer keeps 2047 characters of longer names.
        const std::string expected = name->String.substr(0, ELF_NAME_BUFFER_SIZE - 1);
        const char *ours = ELFAPI_GetDieName(die);
        if (!ours || expected != ours)
            problem << " name \"" << (ours ? ours : "(null)") << "\" != \"" << expected << "\";";
    }
    if (declFile && declFile->HasString) {
        // Both sides are normalised before comparing, because one file can be spelled in several
        // ways, such as "/src/../inc/a.h" and "/inc/a.h".
        std::string ours = ELFAPI_GetDeclFilePath(die, DW_AT_decl_file);
        if (NormalPath(ours) != NormalPath(declFile->String))
            problem << " decl_file \"" << ours << "\" != \"" << declFile->String << "\";";
    }
    if (declLine && declLine->HasNumber) {
        I32 found = 0;
        // found tells a missing line from a line number of 0, which the returned value alone
        // cannot do.
        U64 ours = ELFAPI_GetAttrValue(die, DW_AT_decl_line, &found);
        if (!found || ours != declLine->Number)
            problem << " decl_line " << (found ? std::to_string(ours) : std::string("(none)"))
                    << " != " << declLine->Number << ";";
    }
    // All differences of one entry go into a single line, so the size of bad counts entries and
    // not properties.
    if (!problem.str().empty())
        bad->push_back(Describe(dump, KeyOf(entry)) + ":" + problem.str());
}

// Folds the results of many entries into one assertion. checked appears only in the message, so an
// empty run passes here; callers that need at least one comparison have to assert that themselves.
void ExpectNoProblems(const std::string &what, const std::vector<std::string> &bad, size_t checked)
{
    std::ostringstream shown;
    for (size_t i = 0; i < bad.size() && i < kShownDifferences; ++i)
        shown << "\n  " << bad[i];
    EXPECT_TRUE(bad.empty()) << what << ": " << bad.size() << " of " << checked << " differ" << shown.str();
}

// Gives each test the list of fixtures with their parsed dumps. The tests open the files
// themselves through DebugFile, one fixture at a time, and compare the reader's answers with the
// dump of the same path.
class DwarfOracleTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies can loop over
    // Fixtures without checking for an empty list.
    void SetUp() override
    {
        ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
        Fixtures = OracleFixtures();
        if (Fixtures.empty())
            GTEST_FAIL() << "no program fixtures";
    }
    // Runs after a test body that an ASSERT left early, too.
    void TearDown() override { CloseAll(); }

    std::vector<std::pair<std::string, const Dump *>> Fixtures;
};

TEST_F(DwarfOracleTest, UnitsEqualReadelfAndLlvmDwarfdump)
{
    for (const auto &[path, dump] : Fixtures) {
        SCOPED_TRACE(OracleBaseName(path));
        // Declared inside the loop, so each file is closed before the next one is opened.
        DebugFile open(path);
        ASSERT_NE(open.File, nullptr);
        ReadelfUnits readelf = CountReadelfUnits(path);
        // readelf is a second opinion: when it gives no result, only the comparison with the dump
        // further down remains.
        if (readelf.Ok) {
            EXPECT_EQ(ELFAPI_GetCUCount(open.File), readelf.Info) << "units of .debug_info";
            EXPECT_EQ(ELFAPI_GetTypeUnitCount(open.File), readelf.Types) << "units of .debug_types";
        }
        // The unit entries, in section order.
        std::vector<U64> expected;
        // A unit without a root entry has a negative Root, which must not reach the cast to
        // size_t, where it would become a huge index.
        for (const DwarfOracle::Unit &unit : dump->Units)
            if (unit.In == Section::Info && unit.Root >= 0)
                expected.push_back(dump->Entries[static_cast<size_t>(unit.Root)].Offset);
        // Kept as vectors, so a wrong order or a repeated unit fails as well. The offsets are
        // those of the unit's root entry and not of its header; in the hand-written dump at the
        // end of the file these are 0x0c and 0x00.
        std::vector<U64> actual;
        for (U32 i = 0; i < ELFAPI_GetCUCount(open.File); ++i)
            actual.push_back(ELFAPI_GetCUOffset(open.File, i));
        EXPECT_EQ(actual, expected) << "unit entry offsets";
    }
}

TEST_F(DwarfOracleTest, FunctionsAreTheDefiningSubprograms)
{
    for (const auto &[path, dump] : Fixtures) {
        SCOPED_TRACE(OracleBaseName(path));
        DebugFile open(path);
        ASSERT_NE(open.File, nullptr);
        std::set<U64> expected;
        // A subprogram that only declares a function, such as a member function inside its class,
        // is left out by IsDefinition.
        for (const Entry &entry : dump->Entries)
            if (entry.Tag == "DW_TAG_subprogram" && entry.In == Section::Info && IsDefinition(entry))
                expected.insert(KeyOf(entry));
        ExpectSameKeys("functions", *dump, expected,
                       Keys(open.File, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle));

        // Every function answers the name, file and line the oracle resolves.
        std::vector<std::string> bad;
        // Goes through the oracle's set and not the reader's list, so a function missing from the
        // list is still looked up by its offset. At cannot return null here, because each key was
        // made from an entry of this dump in .debug_info.
        for (U64 key : expected)
            ExpectResolvedDeclaration(open.File, *dump, *dump->At(Section::Info, ElfDie_KeyOffset(key)),
                                      &bad);
        ExpectNoProblems("function declarations", bad, expected.size());
    }
}

TEST_F(DwarfOracleTest, GlobalsAreTheStaticVariables)
{
    for (const auto &[path, dump] : Fixtures) {
        SCOPED_TRACE(OracleBaseName(path));
        DebugFile open(path);
        ASSERT_NE(open.File, nullptr);
        std::set<U64> expected;
        // A static local with a fixed address belongs to the set, while a local in a register or
        // on the stack does not.
        for (const Entry &entry : dump->Entries)
            if (IsListedGlobal(*dump, entry))
                expected.insert(KeyOf(entry));
        ExpectSameKeys("globals", *dump, expected,
                       Keys(open.File, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle));
    }
}

// Inlined instances and out-of-line member definitions carry neither name nor declaration of
// their own: both come from the entries they name.
TEST_F(DwarfOracleTest, InlinedAndOutOfLineEntriesResolveThroughTheirOrigins)
{
    // Summed over all fixtures, because a single file may well contain only one of the two kinds.
    size_t inlinedSeen = 0, outOfLineSeen = 0;
    for (const auto &[path, dump] : Fixtures) {
        SCOPED_TRACE(OracleBaseName(path));
        DebugFile open(path);
        ASSERT_NE(open.File, nullptr);
        // Only the inlined entries have a list in the reader to compare with; out-of-line
        // definitions are part of the function list.
        std::set<U64> inlined;
        for (const Entry &entry : dump->Entries)
            if (entry.Tag == "DW_TAG_inlined_subroutine" && entry.In == Section::Info && IsDefinition(entry))
                inlined.insert(KeyOf(entry));
        ExpectSameKeys("inline functions", *dump, inlined,
                       Keys(open.File, ELFAPI_GetInlineFuncCount, ELFAPI_GetInlineFuncHandle));

        std::vector<std::string> bad;
        size_t checked = 0;
        // Takes in more than the list above: inlined entries are checked without the IsDefinition
        // filter, and subprograms join them when they carry a DW_AT_specification.
        for (const Entry &entry : dump->Entries) {
            bool isInlined = entry.Tag == "DW_TAG_inlined_subroutine";
            bool isOutOfLine = entry.Tag == "DW_TAG_subprogram" && entry.Has("DW_AT_specification");
            if (!isInlined && !isOutOfLine)
                continue;
            ++checked;
            (isInlined ? inlinedSeen : outOfLineSeen)++;
            ExpectResolvedDeclaration(open.File, *dump, entry, &bad);
        }
        ExpectNoProblems("inlined and out-of-line entries", bad, checked);
    }
    // A run with a single fixture need not contain both kinds, so the totals are checked only when
    // there are more.
    if (ProgramFixtures().size() > 1) {
        // The O2 and C++ corpora have both kinds; a parser that lost them would pass unnoticed.
        EXPECT_GT(inlinedSeen, 0u);
        EXPECT_GT(outOfLineSeen, 0u);
    }
}

// DW_FORM_ref_sig8 references (DWARF 4 ".debug_types" and DWARF 5 type units) reach the type
// entry of the unit with that signature.
TEST_F(DwarfOracleTest, TypeSignaturesReachTheTypeUnitEntry)
{
    // Counts the fixtures that took part; with none the test fails at the end instead of passing
    // without a comparison.
    size_t fixturesWithTypeUnits = 0;
    for (const auto &[path, dump] : Fixtures) {
        if (dump->TypeUnitBySignature.empty())
            continue;
        ++fixturesWithTypeUnits;
        SCOPED_TRACE(OracleBaseName(path));
        DebugFile open(path);
        ASSERT_NE(open.File, nullptr);
        // The test selects attributes by their form, so it loads a dump with the option for that
        // set. Entries, targets and descriptions below all come from this dump, because an entry
        // has to be looked up in the dump it belongs to.
        const Dump *forms = DwarfOracle::Load(path, DwarfOracle::DumpOptions{true});
        ASSERT_TRUE(forms->Ok) << forms->Error;
        std::vector<std::string> bad;
        size_t checked = 0, typeReferences = 0;
        for (const Entry &entry : forms->Entries) {
            for (const DwarfOracle::Attribute &attribute : entry.Attributes) {
                if (attribute.Form != "DW_FORM_ref_sig8")
                    continue;
                const Entry *target = forms->Target(entry, attribute.Name);
                if (!target)
                    continue; // a signature without a unit: nothing to reach
                ++checked;
                Dwarf_Die die = ELFAPI_GetDie(open.File, entry.Offset, entry.In == Section::Info);
                // A name other than DW_AT_type and DW_AT_signature is looked up as
                // DW_AT_containing_type, so a further attribute that uses this form needs its own
                // case here.
                Dwarf_Half code = attribute.Name == "DW_AT_type"        ? DW_AT_type
                                  : attribute.Name == "DW_AT_signature" ? DW_AT_signature
                                                                        : DW_AT_containing_type;
                // When the referring entry itself is not found, reached is null as well, and both
                // failures are reported as nothing reached.
                Dwarf_Die reached = die ? ELFAPI_GetAttrDie(die, code) : nullptr;
                std::string where = Describe(*forms, KeyOf(entry)) + " " + attribute.Name;
                if (!reached) {
                    bad.push_back(where + ": nothing reached, expected " + Describe(*forms, KeyOf(*target)));
                    continue;
                }
                // The keys include the section, so an entry at the right offset in the wrong
                // section is a mismatch.
                if (ELFAPI_GetDieKey(reached) != KeyOf(*target))
                    bad.push_back(where + ": reached " + Describe(*forms, ELFAPI_GetDieKey(reached)) +
                                  ", expected " + Describe(*forms, KeyOf(*target)));
                if (attribute.Name == "DW_AT_type") {
                    // A variable or member whose type lives in a type unit gets the type's name.
                    ++typeReferences;
                    const char *name = ELFAPI_GetDieName(reached);
                    std::string expected = target->StringOf("DW_AT_name");
                    // A type without a name in the dump sets no expectation.
                    if (!expected.empty() && (!name || expected != name))
                        bad.push_back(where + ": type name \"" + (name ? name : "(null)") + "\" != \"" +
                                      expected + "\"");
                }
            }
        }
        // Guards against a fixture that has type units but yields no reference to compare, for
        // example because the forms were not parsed.
        EXPECT_GT(checked, 0u) << "no type signature references";
        ExpectNoProblems("type signature references", bad, checked);
    }
    if (fixturesWithTypeUnits == 0)
        GTEST_FAIL() << "no fixture with type units";
}

// The oracle parser itself, on a hand-written dump: nesting, references, multi-line range and
// location lists, type-unit signatures.
TEST(DwarfDumpOracleTest, ParsesEntriesAttributesAndLists)
{
    // In this raw string a backslash is a plain character, so the parser itself has to turn f\"q
    // into f"q. The literal ends at the first closing parenthesis that is directly followed by a
    // quote; a sample name such as "f(b)" would cut it short.
    const char *text = R"(x.elf:	file format elf32-littlearm

.debug_info contents:
0x00000000: Compile Unit: length = 0x00000050, format = DWARF32, version = 0x0005, unit_type = DW_UT_compile, abbr_offset = 0x0000, addr_size = 0x04 (next unit at 0x00000054)

0x0000000c: DW_TAG_compile_unit
              DW_AT_name	("a (b).c")
              DW_AT_ranges	(0x0000000c
                 [0x08000000, 0x0800032c)
                 [0x0800032c, 0x08000370))

0x00000020:   DW_TAG_subprogram
                DW_AT_name [DW_FORM_strx1]	("f\"q")
                DW_AT_decl_line	(13)
                DW_AT_external	(true)

0x00000030:     DW_TAG_variable
                  DW_AT_location	(indexed (0x1) loclist = 0x00000171: 
                     [0x08000188, 0x080001ac): DW_OP_consts +0, DW_OP_stack_value
                     [0x080001ac, 0x080001dc): DW_OP_entry_value(DW_OP_reg0 R0), DW_OP_stack_value)
                  DW_AT_type	(0x1111222233334444)

0x00000040:     DW_TAG_inlined_subroutine
                  DW_AT_abstract_origin	(0x00000020 "f\"q")
                  DW_AT_const_value	(-3)

0x00000050:     NULL

0x00000051:   DW_TAG_base_type
                DW_AT_location	(DW_OP_addr 0x8000b48)

0x00000053:   NULL

.debug_types contents:
0x00000000: Type Unit: length = 0x00000073, format = DWARF32, version = 0x0004, abbr_offset = 0x0000, addr_size = 0x04, name = 'S', type_signature = 0x1111222233334444, type_offset = 0x0019 (next unit at 0x00000077)

0x00000017: DW_TAG_type_unit

0x00000019:   DW_TAG_structure_type
                DW_AT_name	("S")
)";
    Dump dump = DwarfOracle::Parse(text);
    ASSERT_TRUE(dump.Ok);
    ASSERT_EQ(dump.Units.size(), 2u);
    EXPECT_EQ(dump.Units[0].Version, 5u);
    EXPECT_EQ(dump.Units[0].UnitType, "DW_UT_compile");
    EXPECT_EQ(dump.Units[0].NextOffset, 0x54u);
    EXPECT_EQ(dump.Units[1].Kind, "Type");
    // The unit starts at 0, so its relative type offset 0x19 is also the offset of the structure
    // in the section.
    EXPECT_EQ(dump.Units[1].TypeOffset, 0x19u);
    // Five entries in .debug_info and two in .debug_types; the NULL lines that end a list of
    // children do not count.
    ASSERT_EQ(dump.Entries.size(), 7u);

    const Entry &root = dump.Entries[0];
    // The parentheses inside the quotes must not be taken for the end of the value.
    EXPECT_EQ(root.StringOf("DW_AT_name"), "a (b).c");
    ASSERT_NE(root.Find("DW_AT_ranges"), nullptr);
    EXPECT_EQ(root.Find("DW_AT_ranges")->Ranges.size(), 2u);
    // The subprogram at 0x20 and the base type at 0x51; the entries nested in the subprogram are
    // not direct children.
    EXPECT_EQ(root.Children.size(), 2u);

    const Entry *function = dump.At(Section::Info, 0x20);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Find("DW_AT_name")->Form, "DW_FORM_strx1");
    EXPECT_EQ(function->StringOf("DW_AT_name"), "f\"q");
    EXPECT_EQ(function->NumberOf("DW_AT_decl_line"), 13u);
    EXPECT_TRUE(function->Find("DW_AT_external")->IsFlag);
    EXPECT_EQ(function->Children.size(), 2u);

    const Entry *variable = dump.At(Section::Info, 0x30);
    ASSERT_NE(variable, nullptr);
    // Compares pointers: Parent has to return the very entry that At found, not an equal copy.
    EXPECT_EQ(dump.Parent(*variable), function);
    const DwarfOracle::Attribute *location = variable->Find("DW_AT_location");
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->IsLocationList);
    // The number is the offset of the list, 0x171, and not the index 0x1 printed before it.
    EXPECT_EQ(location->Number, 0x171u);
    ASSERT_EQ(location->Locations.size(), 2u);
    EXPECT_EQ(location->Locations[1].Low, 0x080001acu);
    EXPECT_EQ(location->Locations[1].High, 0x080001dcu);
    // The last parenthesis of the line closes the whole attribute and is dropped, while the one
    // that closes DW_OP_entry_value belongs to the expression and stays.
    EXPECT_EQ(location->Locations[1].Expression, "DW_OP_entry_value(DW_OP_reg0 R0), DW_OP_stack_value");
    // The value is a signature and not an offset. It leads to the type unit with signature
    // 0x1111222233334444, and from there by type_offset to the structure at 0x19, not to the
    // unit's root at 0x17.
    const Entry *type = dump.Target(*variable, "DW_AT_type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Offset, 0x19u);
    EXPECT_EQ(type->In, Section::Types);

    const Entry *inlined = dump.At(Section::Info, 0x40);
    ASSERT_NE(inlined, nullptr);
    EXPECT_EQ(dump.Target(*inlined, "DW_AT_abstract_origin"), function);
    // The inlined entry has no line of its own; the 13 comes from the subprogram at 0x20 that its
    // DW_AT_abstract_origin names.
    EXPECT_EQ(dump.FindThroughOrigins(*inlined, "DW_AT_decl_line")->Number, 13u);
    // NumberOf hands back the bits of the negative value, and the cast to a signed type restores
    // -3.
    EXPECT_EQ(static_cast<I64>(inlined->NumberOf("DW_AT_const_value")), -3);

    const Entry *base = dump.At(Section::Info, 0x51);
    ASSERT_NE(base, nullptr);
    // The NULL at 0x50 closes the children of the subprogram, so the next entry is back at depth
    // 1, directly below the root.
    EXPECT_EQ(base->Depth, 1);
    EXPECT_EQ(dump.Parent(*base), &root);
    // A single expression stays as plain text, the form that the static address pattern of
    // IsListedGlobal is matched against.
    EXPECT_FALSE(base->Find("DW_AT_location")->IsLocationList);
    EXPECT_EQ(base->Find("DW_AT_location")->Text, "DW_OP_addr 0x8000b48");
}

} // namespace
