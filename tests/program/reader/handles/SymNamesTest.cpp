// Symbol names: demangled names of the C++ corpus equal c++filt -p, long names
// stay mangled, the buffer is per thread, and by-name lookups find the first entry.

#include "ElfTestSupport.h"

#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ElfTest;

namespace {

// These tests check the names that the ELF reader gives for symbols, mainly by comparing its
// demangler with the output of c++filt -p run through the shell. The corpus test walks each C++
// fixture, while the others use fixed names or one Cortex-M4 fixture. A demangled name is either
// text in a buffer of the calling thread or the very pointer passed in, so the tests compare
// pointers where no demangling is expected and copy a result before they keep it. By-name lookups
// take no file argument and work on the current file, so tests first assert which file is current.
bool FileExistsOnDisk(const std::string &path)
{
    return std::ifstream(path).good();
}

bool HasTool(const std::string &tool)
{
    // The shell prints a path or name only for a command it finds, so empty output means the tool
    // is missing.
    return !RunCommand("command -v " + ShellQuote(tool) + " 2>/dev/null").empty();
}

// c++filt -p of each name, one output line per name.
std::vector<std::string> Cxxfilt(const std::string &tool, const std::vector<std::string> &names)
{
    // The "--" ends the options, so a symbol name can't be taken for one. The list must hold at
    // least one name: without arguments c++filt reads its standard input instead.
    std::string command = ShellQuote(tool) + " -p --";
    for (const std::string &name : names)
        command += " " + ShellQuote(name);
    std::istringstream out(RunCommand(command + " 2>/dev/null"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(out, line))
        lines.push_back(line);
    return lines;
}

// The leading slash ties the match to the start of a path component, so a name that merely
// contains cpp-corpus- further in is not picked.
std::vector<std::string> CppFixtures()
{
    std::vector<std::string> paths;
    for (const std::string &path : ProgramFixtures())
        if (path.find("/cpp-corpus-") != std::string::npos)
            paths.push_back(path);
    return paths;
}

// Opens a fixture as the only (current) file; closes it on scope exit.
TEST(SymNamesTest, CorpusNamesEqualCxxfilt)
{
    const std::vector<std::string> fixtures = CppFixtures();
    if (fixtures.empty())
        GTEST_FAIL() << "no C++ corpus fixtures";
    LogCapture log;
    bool sawLongName = false;
    size_t compared = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        const std::string tool = ToolFor(path, "c++filt");
        // A machine without its own c++filt is skipped here. The count of compared names after the
        // loop turns a run in which every fixture was skipped into a failure.
        if (!HasTool(tool))
            continue;
        OpenElfFile open(path, false);
        ASSERT_NE(open.File, nullptr);
        // Runs parallel to names: indexes[k] is the symbol table index of names[k], which leads
        // back to the symbol once c++filt has answered for the whole batch.
        std::vector<U32> indexes;
        std::vector<std::string> names;
        for (U32 i = 0; i < ELFAPI_GetElfSymCount(open.File); ++i) {
            const char *plain = ELFAPI_GetSymNameByIndex(open.File, i);
            if (!plain || std::strncmp(plain, "_Z", 2) != 0)
                continue;
            const ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(open.File, i);
            if (std::strlen(plain) > ELFAPI_DEMANGLE_MAX_INPUT) {
                sawLongName = true;
                // EXPECT_EQ on two char pointers compares addresses, so this demands the symbol
                // table's own string and not an equal copy.
                EXPECT_EQ(ELFAPI_GetSymDemangledName(handle), plain) << "long name demangled";
                continue;
            }
            indexes.push_back(i);
            names.push_back(plain);
        }
        ASSERT_FALSE(names.empty());
        const std::vector<std::string> expected = Cxxfilt(tool, names);
        // Results are matched by position, so one missing or extra output line would shift every
        // later comparison.
        ASSERT_EQ(expected.size(), names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            const char *demangled = ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(open.File, indexes[k]));
            ASSERT_NE(demangled, nullptr);
            EXPECT_EQ(std::string(demangled), expected[k]) << names[k];
        }
        compared += names.size();
    }
    if (compared == 0)
        GTEST_FAIL() << "no c++filt for the fixtures' machines";
    // Without this check the long-name branch could go unexercised and the test would still pass.
    if (FileExistsOnDisk(TargetPath("cpp-corpus-cm4-O0-dwarf5.elf"))) {
        EXPECT_TRUE(sawLongName) << "the corpus has a name longer than 1,024 characters";
    }
}

TEST(SymNamesTest, PlainAndGlobalInitialiserNames)
{
    const std::string path = TargetPath("cpp-corpus-cm4-O0-dwarf5.elf");
    if (!FileExistsOnDisk(path))
        GTEST_FAIL() << "missing " << path;
    LogCapture log;
    OpenElfFile open(path, false);
    ASSERT_NE(open.File, nullptr);
    // The lookup below searches the current file, and its index is then used with open.File; the
    // two must be the same file.
    ASSERT_EQ(ELFAPI_GetCurrentFile(), open.File);
    // Not mangled: the plain name itself comes back, not a copy.
    for (const char *name : {"main", "_GLOBAL__sub_I_g_circle"}) {
        SCOPED_TRACE(name);
        const I64 index = ELFAPI_FindElfSymByName(name);
        ASSERT_GE(index, 0);
        const char *plain = ELFAPI_GetSymNameByIndex(open.File, U32(index));
        EXPECT_STREQ(plain, name);
        // Compares addresses, while the check above compares text.
        EXPECT_EQ(ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(open.File, U32(index))), plain);
    }
}

TEST(SymNamesTest, NameRulesAgainstCxxfilt)
{
    if (!HasTool("c++filt"))
        GTEST_FAIL() << "no c++filt";
    const std::vector<std::string> names = {
        "main",
        "_ZNK2ns3BoxIiE3getEv",
        "_ZN5telvo8geometry6CircleC2Ef",
        "_GLOBAL__I_main",
        "_GLOBAL__D__Z3foov",
        "_GLOBAL_$I$_Z3barv",
        "_GLOBAL_.D.baz",
        "_GLOBAL__sub_I_g_circle",
        "_Z",
        "_Zgarbage",
        "_ZN3foo",
    };
    const std::vector<std::string> expected = Cxxfilt("c++filt", names);
    ASSERT_EQ(expected.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(std::string(ELFAPI_DemangleName(names[k].c_str())), expected[k]) << names[k];
    }
    // A fixed answer that doesn't depend on the installed tool: the parameter list and the
    // trailing const are both dropped.
    EXPECT_STREQ(ELFAPI_DemangleName("_ZNK2ns3BoxIiE3getEv"), "ns::Box<int>::get");
}

TEST(SymNamesTest, MangledNameForms)
{
    struct Case
    {
        const char *Name;
        bool Mangled;
    };
    const Case cases[] = {
        {"_Z3foov", true},           {"_GLOBAL__I_x", true},  {"_GLOBAL_$D_x", true}, {"_GLOBAL_.I_x", true},
        {"_GLOBAL__sub_I_x", false}, {"_GLOBAL__X_x", false}, {"_GLOBAL__I", false},  {"_GLOBAL_", false},
        {"_GLOBAL__I.x", false},     {"Z3foov", false},       {"_", false},           {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ELFAPI_IsMangledName(c.Name), c.Mangled) << c.Name;
    }
    EXPECT_FALSE(ELFAPI_IsMangledName(nullptr));
    EXPECT_EQ(ELFAPI_DemangleName(nullptr), nullptr);
}

// "_Z<n><n letters>v": a function without parameters whose name has n letters.
std::string MangledOfLength(size_t total)
{
    // Holds only while the letter count has four digits. For 1024 it gives 1017 letters: 2 + 4 +
    // 1017 + 1 = 1024.
    const size_t letters = total - 7; // "_Z", four digits, "v"
    return "_Z" + std::to_string(letters) + std::string(letters, 'a') + "v";
}

TEST(SymNamesTest, LengthLimits)
{
    const std::string at = MangledOfLength(ELFAPI_DEMANGLE_MAX_INPUT);
    ASSERT_EQ(at.size(), 1024u);
    EXPECT_EQ(std::string(ELFAPI_DemangleName(at.c_str())), std::string(1017, 'a'));

    const std::string over = MangledOfLength(ELFAPI_DEMANGLE_MAX_INPUT + 1);
    ASSERT_EQ(over.size(), 1025u);
    // One character over the limit, the caller's own pointer comes back.
    EXPECT_EQ(ELFAPI_DemangleName(over.c_str()), over.c_str());

    // Substitutions make a short name demangle to more than the buffer holds.
    std::string big = "_ZN200" + std::string(200, 'x') + "I";
    // Each "S_" stands for the 200-letter name, so two characters of input become 200 of output.
    // The 252-character input demangles to 4,243 characters.
    for (int i = 0; i < 20; ++i)
        big += "S_";
    big += "E1fEv";
    ASSERT_LE(big.size(), size_t(ELFAPI_DEMANGLE_MAX_INPUT));
    const char *result = ELFAPI_DemangleName(big.c_str());
    ASSERT_NE(result, big.c_str());
    // An overlong result is cut to fit with its terminator; it doesn't fall back to the mangled
    // name.
    EXPECT_EQ(std::strlen(result), size_t(ELFAPI_DEMANGLE_BUFFER_SIZE - 1));
    if (HasTool("c++filt")) {
        const std::vector<std::string> full = Cxxfilt("c++filt", {big});
        ASSERT_EQ(full.size(), 1u);
        ASSERT_GT(full[0].size(), size_t(ELFAPI_DEMANGLE_BUFFER_SIZE - 1));
        EXPECT_EQ(std::string(result), full[0].substr(0, ELFAPI_DEMANGLE_BUFFER_SIZE - 1));
    }
}

TEST(SymNamesTest, ConcurrencyBufferIsPerThread)
{
    const char *mine = ELFAPI_DemangleName("_ZN1a3oneEv");
    ASSERT_STREQ(mine, "a::one");
    std::string theirs;
    // The name is copied to a string inside the thread, because that thread's buffer need not
    // outlive it.
    std::thread other([&] { theirs = ELFAPI_DemangleName("_ZN1b3twoEv"); });
    other.join();
    EXPECT_EQ(theirs, "b::two");
    EXPECT_STREQ(mine, "a::one") << "another thread overwrote this thread's name";
}

TEST(SymNamesTest, FindByNameTakesTheFirstEntry)
{
    const std::string path = TargetPath("cpp-corpus-cm4-O0-dwarf5.elf");
    if (!FileExistsOnDisk(path))
        GTEST_FAIL() << "missing " << path;
    LogCapture log;
    OpenElfFile open(path, false);
    ASSERT_NE(open.File, nullptr);
    ASSERT_EQ(ELFAPI_GetCurrentFile(), open.File);

    // The complete and base object constructors share one demangled name.
    I64 complete = -1, base = -1;
    for (U32 i = 0; i < ELFAPI_GetElfSymCount(open.File); ++i) {
        const char *plain = ELFAPI_GetSymNameByIndex(open.File, i);
        // The test for a negative value keeps the first match if the name occurs more than once.
        if (plain && std::strcmp(plain, "_ZN12_GLOBAL__N_112StartupValueC1Ev") == 0 && complete < 0)
            complete = i;
        if (plain && std::strcmp(plain, "_ZN12_GLOBAL__N_112StartupValueC2Ev") == 0 && base < 0)
            base = i;
    }
    ASSERT_GE(complete, 0);
    ASSERT_GE(base, 0);
    EXPECT_EQ(ELFAPI_FindElfSymByName("(anonymous namespace)::StartupValue::StartupValue"),
              std::min(complete, base));

    // Every named entry is found at or before itself, under the same name.
    for (U32 i = 0; i < ELFAPI_GetElfSymCount(open.File); ++i) {
        const char *name = ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(open.File, i));
        if (!name || !*name)
            continue;
        // Copied because later calls on this thread may reuse the buffer that name points into.
        const std::string wanted = name;
        const I64 found = ELFAPI_FindElfSymByName(wanted.c_str());
        ASSERT_GE(found, 0) << wanted;
        // An earlier entry may share the name, as the two constructors do, so the index found can
        // be smaller than i but not larger.
        EXPECT_LE(found, I64(i)) << wanted;
        EXPECT_EQ(std::string(ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(open.File, U32(found)))),
                  wanted);
    }
    EXPECT_EQ(ELFAPI_FindElfSymByName("_ZN12_GLOBAL__N_112StartupValueC1Ev"), -1)
        << "matches demangled names only";
    EXPECT_EQ(ELFAPI_FindElfSymByName("no_such_symbol"), -1);
    EXPECT_EQ(ELFAPI_FindElfSymByName(nullptr), -1);

    const I32 text = ELFAPI_FindCurSectionByName(".text");
    // Section 0 is the reserved null section in ELF, so a real section has an index above 0.
    ASSERT_GT(text, 0);
    EXPECT_STREQ(ELFAPI_GetSectionName(open.File, U32(text)), ".text");
    EXPECT_EQ(ELFAPI_FindCurSectionByName(".no_such_section"), -1);
    EXPECT_EQ(ELFAPI_FindCurSectionByName(nullptr), -1);
}

TEST(SymNamesTest, NoFileAndForeignHandles)
{
    CloseAll();
    ASSERT_EQ(ELFAPI_GetCurrentFile(), nullptr);
    EXPECT_EQ(ELFAPI_FindElfSymByName("main"), -1);
    EXPECT_EQ(ELFAPI_FindCurSectionByName(".text"), -1);
    EXPECT_EQ(ELFAPI_GetSymDemangledName(0), nullptr);
    EXPECT_EQ(ELFAPI_GetSymDemangledName(12345), nullptr);
    EXPECT_EQ(ELFAPI_GetSymDemangledName(ElfHandle_MakeSym(0, 3)), nullptr) << "no file in the slot";
    // A handle to a debug information entry is no symbol handle and also gives null.
    EXPECT_EQ(ELFAPI_GetSymDemangledName(ElfHandle_MakeDie(0, ELF_HANDLE_DEBUG_INFO | 0x10)), nullptr);
}

} // namespace
