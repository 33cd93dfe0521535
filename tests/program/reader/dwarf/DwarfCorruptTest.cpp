// Damaged and circular debug information: a file with bad units still loads its good units with
// a warning per bad one, and entries whose origins, specifications and parents run in circles or
// nest deeply answer every query in bounded time.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

using namespace ElfTest;

namespace {

bool Exists(const std::string &path)
{
    return std::ifstream(path).good();
}

// Ends the test process when a query loops: a hang would stop the whole run without a word.
class Watchdog
{
public:
    Watchdog(const char *what, int seconds) : m_what(what)
    {
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                std::fprintf(stderr, "FATAL: %s did not finish in %d s (a cycle is not bounded)\n", m_what,
                             seconds);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    const char *m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// The reader's records, one a line, for failure messages.
std::string Records(const LogCapture &log)
{
    std::string text;
    for (const ELFAPI_LOG_RECORD &record : log.Records) {
        char line[64];
        std::snprintf(line, sizeof(line), "\n  code %u flags 0x%x ", unsigned(record.Code),
                      unsigned(record.Flags));
        text += line;
        if (record.Function)
            text += std::string(record.Function) + ": ";
        if (record.Text)
            text += record.Text;
    }
    return text;
}

std::set<std::string> Names(ELF_FILE *file, U32 (*count)(const ELF_FILE *),
                            ELF_SYM_HANDLE (*handle)(const ELF_FILE *, U32))
{
    std::set<std::string> names;
    for (U32 i = 0; i < count(file); ++i) {
        Dwarf_Die die = ELFAPI_GetDieOfKey(file, ElfHandle_DieKey(handle(file, i)));
        const char *name = die ? ELFAPI_GetDieName(die) : nullptr;
        names.insert(name ? name : "(no name)");
    }
    return names;
}

// Asks everything that follows links between entries; the answers do not matter here, only
// that they come back.
void AskEverything(Dwarf_Die die)
{
    static const Dwarf_Half attributes[] = {DW_AT_name,     DW_AT_decl_line, DW_AT_decl_file, DW_AT_low_pc,
                                            DW_AT_location, DW_AT_type,      DW_AT_external};
    ELFAPI_GetDieName(die);
    for (Dwarf_Half attribute : attributes) {
        I32 found = 0;
        Dwarf_Attribute object = ELFAPI_FindAttr(die, attribute, &found);
        if (object)
            dwarf_dealloc_attribute(object);
        ELFAPI_GetAttrValue(die, attribute, &found);
        ELFAPI_HasAttr(die, attribute);
    }
    ELFAPI_GetDeclFilePath(die, DW_AT_decl_file);
    ELFAPI_GetAbstractOrigin(die);
    ELFAPI_GetSpecTarget(die);
    ELFAPI_GetDefinition(die);
    ELFAPI_GetParentDie(die);
    ELFAPI_IsDeclaration(die);
    ELFAPI_GetChildCount(die);
    ELFAPI_GetMemberCount(die);
    ELFAPI_IsInFunction(die);
    ELF_SYM_HANDLE chain[64];
    I32 depth = ELFAPI_GetScopeChain(die, chain);
    EXPECT_GE(depth, 0);
    EXPECT_LE(depth, 64);
}

// The offsets of the units of ".debug_info", read from their length fields.
std::vector<U64> UnitOffsets(const std::string &path)
{
    std::vector<U64> offsets;
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return offsets;
    const I32 section = ELFAPI_FindSectionByName(file, ".debug_info");
    if (section >= 0) {
        const U8 *data = ELFAPI_GetSectionData(file, U32(section));
        const U64 size = ELFAPI_GetSectionFileSize(file, U32(section));
        for (U64 at = 0; at + 4 <= size;) {
            offsets.push_back(at);
            U32 length = 0;
            std::memcpy(&length, data + at, 4); // the fixture is little-endian, 32-bit DWARF
            at += 4 + U64(length);
        }
    }
    ELFAPI_Close(file);
    return offsets;
}

ELFAPI_LOG_CALLBACK g_forwardLog = nullptr;

// The unit offsets that warnings about compilation units name, taken while the argument
// text is still there.
std::vector<std::string> g_unitWarnings;
void KeepUnitWarning(const ELFAPI_LOG_RECORD *record)
{
    if (record->Code == ELFAPI_ERR_COMPILATION_UNIT && record->ArgCount == 1 && record->Args[0])
        g_unitWarnings.push_back(reinterpret_cast<const char *>(uintptr_t(record->Args[0])));
}

std::string Hex(U64 value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llX", (unsigned long long)value);
    return text;
}

TEST(DwarfCorruptTest, DamagedUnitsAreSkippedWithAWarningAndTheRestLoads)
{
    const std::string path = TargetPath("dwarf-corrupt-unit.elf");
    // The build makes it whenever arm-none-eabi-gcc is there (scripts/setup installs it).
    ASSERT_TRUE(Exists(path)) << "missing " << path;
    // Units: good_a, broken_b (damaged entries), a header of an unknown version, a header
    // whose abbreviation offset lies past the table, good_c.
    const std::vector<U64> units = UnitOffsets(path);
    ASSERT_EQ(units.size(), 5u);

    LogCapture log;
    g_unitWarnings.clear();
    const ELFAPI_LOG_CALLBACK capture = ELFAPI_GetLogCallback();
    ELFAPI_SetLogCallback([](const ELFAPI_LOG_RECORD *record) {
        KeepUnitWarning(record);
        g_forwardLog(record);
    });
    g_forwardLog = capture;
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ELFAPI_SetLogCallback(capture);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_COMPILATION_UNIT))
        << "no warning for the damaged units" << Records(log);
    for (const ELFAPI_LOG_RECORD &record : log.Records)
        if (record.Code == ELFAPI_ERR_COMPILATION_UNIT) {
            EXPECT_EQ(record.Flags, U32(ELFAPI_FLAGS_WARNING));
        }
    // Each damaged unit is named by its offset, once.
    const std::vector<std::string> expected = {Hex(units[1]), Hex(units[2]), Hex(units[3])};
    EXPECT_EQ(g_unitWarnings, expected) << Records(log);

    // The two sound units and the root of the one with damaged entries (it reads), nothing
    // below it, and nothing of the two with bad headers.
    EXPECT_EQ(ELFAPI_GetCUCount(file), 3u) << Records(log);
    std::set<std::string> functions = Names(file, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
    EXPECT_TRUE(functions.count("good_a")) << "functions of the first unit";
    EXPECT_TRUE(functions.count("good_c")) << "functions of the unit after the damaged headers";
    EXPECT_FALSE(functions.count("broken_b"));
    std::set<std::string> globals = Names(file, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);
    EXPECT_TRUE(globals.count("good_a_var"));
    EXPECT_TRUE(globals.count("good_c_var"));
    // The line rows of both sound units (the one after the bad headers too).
    std::set<std::string> lineFiles;
    for (U32 i = 0; i < ELFAPI_GetFileSrcLineCount(file); ++i) {
        ELF_SRC_LINE row = {};
        if (ELFAPI_GetSrcLine(file, i, &row) == 0 && row.Line > 0)
            lineFiles.insert(std::string(row.FilePath).substr(std::string(row.FilePath).rfind('/') + 1) +
                             ":" + std::to_string(row.Line));
    }
    EXPECT_TRUE(lineFiles.count("good_a.c:10")) << Records(log);
    EXPECT_TRUE(lineFiles.count("good_c.c:30")) << Records(log);

    for (U32 i = 0; i < ELFAPI_GetFuncCount(file); ++i) {
        Dwarf_Die die = ELFAPI_GetDieOfKey(file, ElfHandle_DieKey(ELFAPI_GetFuncHandle(file, i)));
        ASSERT_NE(die, nullptr);
        const char *name = ELFAPI_GetDieName(die);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(ELFAPI_GetAttrValue(die, DW_AT_decl_line), std::string(name) == "good_a" ? 10u : 30u)
            << name;
        AskEverything(die);
    }
    ELFAPI_Close(file);
}

class DwarfCyclicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Path = TargetPath("dwarf-cyclic-origin.elf");
        ASSERT_TRUE(Exists(Path)) << "missing " << Path;
        File = ELFAPI_Open(Path.c_str(), true);
        ASSERT_NE(File, nullptr);
    }
    void TearDown() override { ELFAPI_Close(File); }

    Dwarf_Die FunctionNamed(const char *name)
    {
        for (U32 i = 0; i < ELFAPI_GetFuncCount(File); ++i) {
            Dwarf_Die die = ELFAPI_GetDieOfKey(File, ElfHandle_DieKey(ELFAPI_GetFuncHandle(File, i)));
            const char *own = die ? ELFAPI_GetAttrString(die, DW_AT_name) : nullptr;
            if (own && std::string(own) == name)
                return die;
        }
        return nullptr;
    }

    std::string Path;
    ELF_FILE *File = nullptr;
};

TEST_F(DwarfCyclicTest, TheWalkListsEveryDefinitionAndGetsPastTheNests)
{
    std::set<std::string> functions = Names(File, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
    EXPECT_TRUE(functions.count("deep_nosib"));
    EXPECT_TRUE(functions.count("deep_sib"));
    EXPECT_TRUE(functions.count("after_deep")) << "the walk lost its way in the nests";
    // cyc_a, cyc_b, cyc_c, cyc_d, deep_nosib, deep_sib, after_deep; the declaration is not one.
    EXPECT_EQ(ELFAPI_GetFuncCount(File), 7u);
    EXPECT_EQ(ELFAPI_GetInlineFuncCount(File), 3u);
    EXPECT_EQ(ELFAPI_GetGlobalCount(File), 2u) << "the variable at cyc_var and the one naming it";

    // Below 64 levels the walk reads every entry; deeper nests with DW_AT_sibling are skipped.
    Dwarf_Die deep = FunctionNamed("deep_nosib");
    Dwarf_Die sibling = FunctionNamed("deep_sib");
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(ELFAPI_GetLocalCountOfDie(deep), 1);
    EXPECT_EQ(ELFAPI_GetLocalCountOfDie(sibling), 0);
}

TEST_F(DwarfCyclicTest, LinkQueriesEndOnCircularEntries)
{
    Watchdog watchdog("queries over circular entries", 60);
    auto askList = [&](U32 (*count)(const ELF_FILE *), ELF_SYM_HANDLE (*handle)(const ELF_FILE *, U32)) {
        for (U32 i = 0; i < count(File); ++i) {
            Dwarf_Die die = ELFAPI_GetDieOfKey(File, ElfHandle_DieKey(handle(File, i)));
            ASSERT_NE(die, nullptr);
            AskEverything(die);
        }
    };
    askList(ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
    askList(ELFAPI_GetInlineFuncCount, ELFAPI_GetInlineFuncHandle);
    askList(ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);

    // Every entry the oracle sees, loaded on demand.
    const DwarfOracle::Dump *dump = DwarfOracle::Load(Path);
    if (dump->Ok) {
        for (const DwarfOracle::Entry &entry : dump->Entries) {
            Dwarf_Die die = ELFAPI_GetDie(File, entry.Offset, true);
            if (entry.Depth > 0) {
                ASSERT_NE(die, nullptr) << entry.Offset;
            }
            if (die)
                AskEverything(die);
        }
    }

    // Names that the links do give.
    Dwarf_Die after = FunctionNamed("after_deep");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ELFAPI_GetAttrValue(after, DW_AT_decl_line), 50u);
    EXPECT_STREQ(ELFAPI_GetDeclFilePath(after, DW_AT_decl_file), "/crafted/cyclic.c");
}

TEST_F(DwarfCyclicTest, AncestorSearchStopsAtItsDepthLimitWithAWarning)
{
    Watchdog watchdog("the ancestor search", 60);
    Dwarf_Die deep = FunctionNamed("deep_nosib");
    ASSERT_NE(deep, nullptr);
    Dwarf_Die local = ELFAPI_GetLocal(deep, 0);
    ASSERT_NE(local, nullptr);
    const char *name = ELFAPI_GetDieName(local);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "deep_local");

    // 1,102 levels separate the local from its unit entry: the search gives up at 1,000.
    LogCapture log;
    const U16 unitTag[] = {DW_TAG_compile_unit};
    EXPECT_EQ(ELFAPI_FindAncestorWithTag(File, ELFAPI_GetDieOffset(local), true, 0, 1, unitTag), 0u);
    EXPECT_TRUE(log.HasCode(ELFAPI_ERR_RECURSION_LIMIT));
    // The local itself matches at once.
    const U16 variableTag[] = {DW_TAG_variable};
    EXPECT_EQ(ELFAPI_FindAncestorWithTag(File, ELFAPI_GetDieOffset(local), true, 0, 1, variableTag),
              ELFAPI_GetDieOffset(local));

    ELF_SYM_HANDLE chain[64];
    EXPECT_EQ(ELFAPI_GetScopeChain(local, chain), 64);
    AskEverything(local);
}

// A DW_AT_sibling of an entry with children that points to the entry itself, back into
// the unit or past its end made the library loop for ever when it looked for the entry
// after an ancestor. Such a unit is skipped with a warning, and opening ends.
TEST_F(DwarfCyclicTest, SiblingLinksThatDoNotPointForwardSkipTheUnit)
{
    I32 section = ELFAPI_FindSectionByName(File, ".debug_info");
    ASSERT_GE(section, 0);
    const size_t infoStart = size_t(ELFAPI_GetSectionHeader(File, U32(section))->sh_offset);
    std::ifstream in(Path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // deep_sib's name, its low pc and size, then one 5-byte block entry (code 12 and a
    // unit-relative sibling link) per level; the unit starts the section.
    const char name[] = "deep_sib";
    auto found = std::search(image.begin() + long(infoStart), image.end(), name, name + sizeof(name));
    ASSERT_NE(found, image.end());
    const size_t blocks = size_t(found - image.begin()) + sizeof(name) + 8;
    ASSERT_EQ(image[blocks], 12);

    struct Case
    {
        int Level;
        long Target; // unit-relative; -1: the block itself
        bool Warned; // false where the walk skips the nest above the damage (below 64 levels)
    };
    const Case cases[] = {{0, -1, true},   {1, -1, true}, {50, -1, true},
                          {99, -1, false}, {1, 11, true}, {30, 0x10000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level) + " target " + std::to_string(c.Target));
        std::vector<char> damaged = image;
        const size_t block = blocks + 5 * size_t(c.Level);
        const U32 target = c.Target < 0 ? U32(block - infoStart) : U32(c.Target);
        std::memcpy(&damaged[block + 1], &target, 4); // the fixture is little-endian
        const std::string path = Path + ".sibling.elf";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(damaged.data(), std::streamsize(damaged.size()));

        Watchdog watchdog("opening a unit with a circular sibling link", 60);
        LogCapture log;
        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(log.HasCode(ELFAPI_ERR_COMPILATION_UNIT), c.Warned) << Records(log);
        ELFAPI_Close(file);
        std::remove(path.c_str());
    }
}

} // namespace
