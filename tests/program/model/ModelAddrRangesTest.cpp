// The model's address-range indexes: the function at an address against
// addr2line, exact first and last bytes of every function, the bounded cache,
// file ranges, frame-description lists against readelf and the data segments
// handed to the core layer.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "FunctionSymbols.h"
#include "ObjdumpCoreLink.h"

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "foundation/DataFileReaders.h"
#include "program/links/CoreLink.h"
#include "program/model/FunctionIntervalTree.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfDataFile.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace {

void ResetModel()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ElfModel_FreeAddrRanges();
    ElfModel_FreeFunctionCaches();
    ElfModel() = ELF_MODEL();
    ELF_ResetMultiPieceWarning();
}

// Opens a program with the wrapper and runs the model's build steps in their order.
struct ModelUnderTest
{
    bool Opened = false;
    ELF_FILE *File = nullptr;
    U32 SavedInstAlign = ELFAPI_GetInstAlign();

    explicit ModelUnderTest(const std::string &path)
    {
        ElfTest::CloseAll();
        ResetModel();
        Core::FreeMemRegions();
        // As when the program opens: function symbols lose the Thumb bit.
        ELFAPI_SetInstAlign(Core::GetInstAlign());
        File = ELFAPI_Open(path.c_str(), true);
        if (!File)
            return;
        Opened = true;
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_InitDataSegments(QString::fromStdString(path));
        ELF_InitSrcFilesFromLineTable();
        ELF_InitSrcFilesFromDebugInfo();
        ELF_InitElfSymbolList();
        ELF_InitDwarfSymbolLists();
        ELF_InitSrcLineMapping();
        ELF_InitInlineExpansions();
        ELF_InitFunctionList();
        ELF_InitFunctionTree();
        ELF_InitFileFunctionMap();
        ELF_InitFileAddrRanges();
        ELF_InitCallFrameInfo();
    }
    ~ModelUnderTest()
    {
        ElfTest::CloseAll();
        ResetModel();
        Core::FreeMemRegions();
        ELFAPI_SetInstAlign(SavedInstAlign);
    }
};

std::vector<std::string> ElfFixtures()
{
    std::vector<std::string> files;
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (path.find("/malformed/") == std::string::npos && path.find("dwarf-") == std::string::npos)
            files.push_back(path);
    return files;
}

// Every name addr2line may print for a handle: the entry's name and the linkage
// names along its origin and specification links; a symbol's own name.
std::set<std::string> AddrRangeNamesOf(ELF_SYM_HANDLE handle)
{
    std::set<std::string> names;
    if (const char *name = ELFAPI_GetSymName(handle))
        names.insert(name);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    for (int depth = 0; die && depth < 6; ++depth) {
        for (Dwarf_Half attribute :
             {Dwarf_Half(DW_AT_linkage_name), Dwarf_Half(DW_AT_MIPS_linkage_name), Dwarf_Half(DW_AT_name)})
            if (const char *name = ELFAPI_GetAttrString(die, attribute))
                names.insert(name);
        Dwarf_Die next = ELFAPI_GetAbstractOrigin(die);
        die = next ? next : ELFAPI_GetSpecTarget(die);
    }
    return names;
}

struct Addr2LineAnswer
{
    std::string Innermost; // "??" when addr2line knows no function
    std::string Outermost;
};

// addr2line -f -i -a (or a tool with the same output) over all addresses at
// once: per address the chain of functions from the innermost inlined one to
// the outermost.
std::map<U64, Addr2LineAnswer> RunAddr2Line(std::vector<std::string> argv, const std::vector<U64> &addresses)
{
    for (U64 address : addresses) {
        std::ostringstream text;
        text << "0x" << std::hex << address;
        argv.push_back(text.str());
    }
    const telvo_test::ChildResult result = telvo_test::runChild(argv, 120000);
    std::map<U64, Addr2LineAnswer> answers;
    if (!result.started || result.timedOut || result.exitCode != 0)
        return answers;
    std::istringstream lines(result.out);
    std::string line;
    U64 current = 0;
    std::vector<std::string> functions;
    auto flush = [&]() {
        if (!functions.empty())
            answers[current] = Addr2LineAnswer{functions.front(), functions.back()};
        functions.clear();
    };
    // After the address line: function, location, and again for each caller the
    // code was inlined into. Only a line where a function is due can be an address.
    bool functionDue = true;
    while (std::getline(lines, line)) {
        if (!functionDue) {
            functionDue = true; // this was a location line
            continue;
        }
        if (line.rfind("0x", 0) == 0) {
            flush();
            current = std::stoull(line, nullptr, 16);
            continue;
        }
        functions.push_back(line);
        functionDue = false;
    }
    flush();
    return answers;
}

// The names a function goes by: its own, and those of the symbols that start
// where it starts (addr2line prefers a symbol's name to a plain debug name).
std::set<std::string> FunctionNames(ELF_SYM_HANDLE handle,
                                    const std::vector<ElfTest::FunctionSymbol> &symbols)
{
    std::set<std::string> names = AddrRangeNamesOf(handle);
    if (ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine)
        return names;
    const U64 start = ELF_GetSymAddrRange(handle).start;
    for (const ElfTest::FunctionSymbol &symbol : symbols)
        if (symbol.Range.start == start)
            names.insert(symbol.Name);
    return names;
}

bool Matches(ELF_SYM_HANDLE handle, const std::string &expected, U64 address,
             const std::set<std::string> &symbolsHere, const std::vector<ElfTest::FunctionSymbol> &symbols)
{
    if (handle == 0)
        return expected == "??";
    const std::set<std::string> names = FunctionNames(handle, symbols);
    if (expected == "??") {
        // addr2line could not read this program's debug information; the symbol
        // table still names the code.
        for (const std::string &name : names)
            if (symbolsHere.count(name))
                return true;
        return false;
    }
    if (names.count(expected))
        return true;
    if (ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine)
        return false;
    // Library routines whose entries fall through into each other overlap without
    // nesting: which of them names the address is a choice, not a fact. addr2line's
    // choice must still be one of the functions the model found there.
    std::set<std::string> candidates = symbolsHere;
    int functions = 0;
    for (ELF_SYM_HANDLE found : ELF_GetFuncsAtAddrCached(address)) {
        if (!found || ELF_GetSymTag(found) == DW_TAG_inlined_subroutine)
            continue;
        ++functions;
        for (const std::string &name : FunctionNames(found, symbols))
            candidates.insert(name);
    }
    return (functions >= 2 || symbolsHere.size() >= 2) && candidates.count(expected) > 0;
}

// Duplicate debug information of one function (an inline function emitted by two
// units at one address) may describe deeper inlining in one copy than in the
// copy the tools read. Our innermost is then accepted when it lies deeper in the
// chain the model found than the function the tool names.
bool DeeperInDuplicate(ELF_SYM_HANDLE inner, const std::string &expected, U64 address,
                       const std::vector<ElfTest::FunctionSymbol> &symbols)
{
    const QList<ELF_SYM_HANDLE> found = ELF_GetFuncsAtAddrCached(address);
    QSet<ELF_SYM_HANDLE> units;
    qsizetype expectedAt = -1;
    for (qsizetype i = 0; i < found.size(); ++i) {
        units.insert(ELFAPI_GetSymUnit(found[i]));
        if (expectedAt < 0 && FunctionNames(found[i], symbols).count(expected))
            expectedAt = i;
    }
    return units.size() >= 2 && expectedAt >= 0 && found.indexOf(inner) > expectedAt;
}

std::string NameText(ELF_SYM_HANDLE handle)
{
    const char *name = handle ? ELFAPI_GetSymName(handle) : nullptr;
    return name ? name : "-";
}

// The addresses the function oracle checks in one fixture, the same in every build: the first
// and last byte of every function symbol, every line-table row that starts inside one (each
// statement and inlined call site the compiler describes), and a fixed number of further bytes
// of code drawn with a fixed seed per file name, so a failure repeats. Every function and every
// line is met without asking addr2line about each byte.
constexpr int kRandomCodeAddressesPerFixture = 1000;

std::vector<U64> OracleAddresses(const std::string &path, const std::vector<ElfTest::FunctionSymbol> &symbols)
{
    std::set<U64> chosen;
    U64 total = 0;
    for (const ElfTest::FunctionSymbol &symbol : symbols) {
        // Size-0 symbols are aliases of an entry, not code of their own.
        if (symbol.Range.size == 0)
            continue;
        chosen.insert(symbol.Range.start);
        chosen.insert(symbol.Range.End() - 1);
        total += symbol.Range.size;
    }
    for (U64 row : ElfTest::LineTableAddresses(path))
        for (const ElfTest::FunctionSymbol &symbol : symbols)
            if (symbol.Range.Contains(row)) {
                chosen.insert(row);
                break;
            }
    U32 seed = 4242;
    for (char c : path.substr(path.find_last_of('/') + 1))
        seed = seed * 33 + U8(c);
    std::mt19937_64 random(seed);
    for (int i = 0; i < kRandomCodeAddressesPerFixture && total > 0; ++i) {
        U64 offset = random() % total;
        for (const ElfTest::FunctionSymbol &symbol : symbols) {
            if (offset < symbol.Range.size) {
                chosen.insert(symbol.Range.start + offset);
                break;
            }
            offset -= symbol.Range.size;
        }
    }
    return std::vector<U64>(chosen.begin(), chosen.end());
}

// The byte addr2line and llvm-symbolizer are asked about for a byte of code. They read
// DW_AT_low_pc and DW_AT_high_pc as stored, and GNU as leaves the Thumb bit in the pair of
// an ARM assembly routine (libgcc's __clzsi2): read as an address bit, the routine would
// start one byte late and hold the first byte of the function after it. In an ARM program
// bit 0 of a code address only marks Thumb code (the toolchain's convention: nm and gdb's
// `info symbol` give a Thumb function at its even address), and both bytes of an instruction
// halfword belong to one function, so the tools are asked about the odd byte of the halfword,
// where the stored bit makes no difference.
U64 AskedAddress(bool arm, U64 address)
{
    return arm ? address | 1 : address;
}

// One test per fixture, so that the fixtures run side by side.
class FunctionAtOracle : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FunctionAtOracle, CodeAddressesMatchAddr2Line)
{
    const std::string path = GetParam();
    {
        SCOPED_TRACE(path);
        ModelUnderTest model(path);
        ASSERT_TRUE(model.Opened);
        const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
        ASSERT_FALSE(symbols.empty());
        const std::vector<U64> addresses = OracleAddresses(path, symbols);
        ASSERT_FALSE(addresses.empty());
        const bool arm = ElfTest::MachineOf(path) == EM_ARM;
        std::set<U64> askedSet;
        for (U64 address : addresses)
            askedSet.insert(AskedAddress(arm, address));
        const std::vector<U64> asked(askedSet.begin(), askedSet.end());
        const std::map<U64, Addr2LineAnswer> oracle =
            RunAddr2Line({ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, asked);
        ASSERT_FALSE(oracle.empty()) << "addr2line gave no answer";
        // binutils 2.40 misses some inlined instances with several ranges (DWARF 5
        // range lists) that llvm-dwarfdump shows: for the innermost function the
        // LLVM symbolizer's answer is taken too.
        ASSERT_TOOL_INSTALLED("llvm-symbolizer-14");
        const std::map<U64, Addr2LineAnswer> second =
            RunAddr2Line({"llvm-symbolizer-14", "--obj=" + path, "--inlining", "--functions=linkage",
                          "--output-style=GNU", "-a"},
                         asked);

        // Code that only a discarded function's stale entry covers (lld leaves it at its old
        // offset from 0, over live code without debug information): the tools name the discarded
        // function there, the symbol table the code's own.
        const std::vector<std::pair<U64, U64>> discarded = DwarfOracle::Load(path)->DiscardedFunctionRanges(
            ObjdumpTest::RowInEffect(ObjdumpTest::ReadDecodedLines(path), 0) != nullptr);
        QMutexLocker locker(&ELF_ModelMutex);
        int mismatches = 0;
        for (U64 address : addresses) {
            auto answer = oracle.find(AskedAddress(arm, address));
            ASSERT_NE(answer, oracle.end()) << std::hex << address;
            const std::set<std::string> here = ElfTest::SymbolsAt(symbols, address);
            const ELF_SYM_HANDLE outer = ELF_GetFuncAtAddr(address, true);
            const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(address, false);
            const bool stale = std::any_of(discarded.begin(), discarded.end(), [address](const auto &range) {
                return address >= range.first && address < range.second;
            });
            if (stale && ELF_IsElfSymHandle(outer)) {
                EXPECT_TRUE(here.count(NameText(outer)) && inner == outer)
                    << std::hex << "0x" << address << ": " << NameText(outer)
                    << " where the symbol table has no such "
                    << "function and only discarded debug information";
                continue;
            }
            const bool outerOk = Matches(outer, answer->second.Outermost, address, here, symbols);
            auto other = second.find(AskedAddress(arm, address));
            const bool innerOk = Matches(inner, answer->second.Innermost, address, here, symbols) ||
                                 (other != second.end() && other->second.Innermost != "??" &&
                                  Matches(inner, other->second.Innermost, address, here, symbols)) ||
                                 DeeperInDuplicate(inner, answer->second.Innermost, address, symbols);
            if ((!outerOk || !innerOk) && ++mismatches <= 5) {
                ADD_FAILURE() << std::hex << "0x" << address << ": outermost " << NameText(outer) << " vs "
                              << answer->second.Outermost << ", innermost " << NameText(inner) << " vs "
                              << answer->second.Innermost << (outerOk ? "" : " [outermost differs]")
                              << (innerOk ? "" : " [innermost differs]");
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

std::string FixtureFileName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param.substr(info.param.find_last_of('/') + 1);
    for (char &c : name)
        if (!std::isalnum(U8(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FunctionAtOracle, ::testing::ValuesIn(ElfFixtures()), FixtureFileName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FunctionAtOracle);

TEST(ModelAddrRanges, EveryFunctionHoldsItsFirstAndLastByteOnly)
{
    for (const std::string &path : ElfFixtures()) {
        SCOPED_TRACE(path);
        ModelUnderTest model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        int checked = 0;
        for (ELF_SYM_HANDLE function : std::as_const(ElfModel().FunctionTables.Functions)) {
            const CAddrRange range = ELF_GetSymAddrRange(function);
            if (range.size == 0 || !ELF_IsInImage(range.start))
                continue;
            const U64 last = range.End() - 1;
            EXPECT_TRUE(ELF_GetFuncsAtAddrCached(range.start).contains(function)) << std::hex << range.start;
            EXPECT_TRUE(ELF_GetFuncsAtAddrCached(last).contains(function)) << std::hex << last;
            if (range.End() != ~0ull) {
                EXPECT_FALSE(ELF_GetFuncsAtAddrCached(range.End()).contains(function))
                    << std::hex << range.End();
            }
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(ModelAddrRanges, InlinedInstancesAreFoundInnermostFirst)
{
    // Every inlined instance holds its own first byte, and the innermost function
    // there is that instance or one nested inside it.
    int seen = 0;
    for (const std::string &path : ElfFixtures()) {
        if (path.find("-O2") == std::string::npos)
            continue;
        SCOPED_TRACE(path);
        ModelUnderTest model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_MODEL &m = ElfModel();
        for (const ELF_INLINE_INSTANCE &placed : m.FunctionTables.InlineExpansions) {
            const CAddrRange range = ELF_GetSymAddrRange(placed.Instance);
            if (range.size == 0 || !ELF_IsInImage(range.start))
                continue;
            const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(range.start, false);
            const CAddrRange innerRange = ELF_GetSymAddrRange(inner);
            EXPECT_EQ(ELF_GetSymTag(inner), DW_TAG_inlined_subroutine);
            EXPECT_GE(innerRange.start, range.start);
            EXPECT_LE(innerRange.End(), range.End());
            EXPECT_NE(ELF_GetSymTag(ELF_GetFuncAtAddr(range.start, true)), DW_TAG_inlined_subroutine);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0) << "no fixture has inlined code";
}

TEST(ModelAddrRanges, CacheAnswersUncoveredAddressesAndStaysBounded)
{
    ModelUnderTest model(ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf"));
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    ElfModel_FreeFunctionCaches();
    const U64 nowhere = 0xFFFFFF00;
    EXPECT_EQ(ELF_GetFuncsAtAddrCached(nowhere), QList<ELF_SYM_HANDLE>{0});
    EXPECT_EQ(ELF_GetFuncsAtAddrCacheSize(), 1);
    EXPECT_EQ(ELF_GetFuncAtAddr(nowhere, true), 0u);
    EXPECT_EQ(ELF_GetFuncAtAddr(nowhere, false), 0u);
    EXPECT_EQ(ELF_GetFuncsAtAddrCacheSize(), 1);

    // The cached answer is served without the tree.
    ELF_INTERVAL_NODE *tree = ElfModel().AddrRanges.FunctionTree;
    const ELF_SYM_HANDLE main =
        ELF_GetFuncAtAddr(ELF_GetSymAddrRange(ElfModel().FunctionTables.Functions.first()).start, true);
    ASSERT_NE(main, 0u);
    ElfModel().AddrRanges.FunctionTree = nullptr;
    EXPECT_EQ(ELF_GetFuncAtAddr(ELF_GetSymAddrRange(ElfModel().FunctionTables.Functions.first()).start, true),
              main);
    ElfModel().AddrRanges.FunctionTree = tree;

    for (U64 i = 0; i < U64(ELF_FUNCS_AT_ADDR_CACHE_MAX) + 100; ++i) {
        ELF_GetFuncsAtAddrCached(0x10000000 + i);
        ASSERT_LE(ELF_GetFuncsAtAddrCacheSize(), qsizetype(ELF_FUNCS_AT_ADDR_CACHE_MAX));
    }
    EXPECT_EQ(ELF_GetFuncsAtAddrCached(0x10000000), QList<ELF_SYM_HANDLE>{0});
}

// Builds a small Thumb program whose functions are one, two and four bytes long.
std::string BuildTinyFunctions(const QTemporaryDir &dir)
{
    const std::string gcc = telvo_test::findProgram("arm-none-eabi-gcc");
    if (gcc.empty())
        return "";
    const std::string source = dir.filePath("tiny.s").toStdString();
    const std::string output = dir.filePath("tiny.elf").toStdString();
    std::ofstream(source)
        << "  .syntax unified\n  .thumb\n  .text\n"
           "  .global _start\n  .type _start, %function\n_start:\n  nop\n  nop\n"
           "  .size _start, 4\n"
           "  .global one\n  .type one, %function\none:\n  .byte 0\n  .size one, 1\n"
           "  .byte 0\n"
           "  .global two\n  .type two, %function\ntwo:\n  nop\n  .size two, 2\n"
           "  .global tail\n  .type tail, %function\ntail:\n  nop\n  nop\n  .size tail, 4\n";
    const telvo_test::ChildResult result = telvo_test::runChild(
        {gcc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib", "-Wl,-Ttext=0x08000000", "-o", output, source},
        60000);
    return result.exitCode == 0 ? output : "";
}

TEST(ModelAddrRanges, ByteExactEndsForOneAndTwoByteFunctions)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildTinyFunctions(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the tiny functions";
    ModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    std::map<std::string, ELF_SYM_HANDLE> byName;
    for (ELF_SYM_HANDLE function : std::as_const(ElfModel().FunctionTables.Functions))
        if (const char *name = ELFAPI_GetSymName(function))
            byName[name] = function;
    ASSERT_EQ(byName.count("one"), 1u);
    ASSERT_EQ(byName.count("two"), 1u);
    const U64 one = ELF_GetSymAddrRange(byName["one"]).start;
    const U64 two = ELF_GetSymAddrRange(byName["two"]).start;
    ASSERT_EQ(ELF_GetSymAddrRange(byName["one"]).size, 1u);
    ASSERT_EQ(two, one + 2);
    EXPECT_EQ(ELF_GetFuncAtAddr(one, true), byName["one"]);
    EXPECT_EQ(ELF_GetFuncAtAddr(one + 1, true), 0u); // the padding byte belongs to nobody
    EXPECT_EQ(ELF_GetFuncAtAddr(two, true), byName["two"]);
    EXPECT_EQ(ELF_GetFuncAtAddr(two + 1, true), byName["two"]);
    EXPECT_EQ(ELF_GetFuncAtAddr(two + 2, true), byName["tail"]);
    EXPECT_EQ(ELF_GetFuncAtAddr(two + 5, true), byName["tail"]);
    EXPECT_EQ(ELF_GetFuncAtAddr(two + 6, true), 0u);
}

TEST(ModelAddrRanges, FileRangesAreMergedFunctionRanges)
{
    for (const char *name : {"c-corpus-cm4-O2-dwarf5.elf", "cpp-corpus-rv64gc-O2-dwarf5.elf"}) {
        SCOPED_TRACE(name);
        ModelUnderTest model(ElfTest::TargetPath(name));
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_MODEL &m = ElfModel();
        ASSERT_FALSE(m.AddrRanges.FileRangeLists.isEmpty());
        int withCode = 0;
        for (auto it = m.AddrRanges.FileRangeLists.constBegin(); it != m.AddrRanges.FileRangeLists.constEnd();
             ++it) {
            const QAddrRanges &list = it.value();
            const CAddrRange whole = m.AddrRanges.FileRanges.value(it.key());
            U64 total = 0;
            for (qsizetype i = 0; i < list.size(); ++i) {
                EXPECT_GT(list[i].size, 0u);
                if (i > 0) {
                    EXPECT_GT(list[i].start, list[i - 1].End()) << "ranges not merged or not ascending";
                }
                total += list[i].size;
            }
            EXPECT_EQ(ELF_GetFileCodeSize(it.key()), total);
            if (list.isEmpty()) {
                EXPECT_EQ(whole, CAddrRange(0, 0));
                continue;
            }
            ++withCode;
            EXPECT_EQ(whole.start, list.first().start);
            EXPECT_EQ(whole.End(), list.last().End());
            // Every function of the file lies inside one of its ranges.
            for (const ELF_SYM_HANDLE function : m.AddrRanges.FileFunctions.Of(it.key())) {
                if (ELF_GetSymTag(function) == DW_TAG_inlined_subroutine)
                    continue;
                const CAddrRange range = ELF_GetSymAddrRange(function);
                bool inside = false;
                for (const CAddrRange &piece : list)
                    inside |= range.start >= piece.start && range.End() <= piece.End();
                EXPECT_TRUE(inside) << std::hex << range.start;
            }
        }
        EXPECT_GT(withCode, 1);
        EXPECT_EQ(ELF_GetFileCodeSize(0xFFFFFFF0u), 0u);
    }
}

// pc=LOW..HIGH of each FDE of .debug_frame and .eh_frame as readelf prints it (libgcc's
// routines built with unwind tables describe their frames in .eh_frame alone). On ARM, bit 0 of a code
// address marks Thumb code: hand-written Thumb routines describe their frames from the
// symbol's value, so readelf shows both ends odd; code addresses drop that bit, as the
// model's do (the description covers the same instructions). A link drops the code of unused
// sections but keeps their descriptions, moved to 0: a description at 0 is real code only
// where readelf lists a function there that it spans.
std::map<U64, U64> ReadelfFdes(const std::string &path)
{
    const U64 codeMask = ElfTest::MachineOf(path) == EM_ARM ? ~1ull : ~0ull;
    std::set<U64> functionEndsAtZero;
    const telvo_test::ChildResult symbols =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "-sW", path}, 60000);
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(symbols.out))
        if (symbol.Type == "FUNC" && (symbol.Value & codeMask) == 0 && symbol.Section != "UND")
            functionEndsAtZero.insert(symbol.Size);
    const telvo_test::ChildResult result =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "--debug-dump=frames", path}, 60000);
    std::map<U64, U64> ends;
    std::istringstream lines(result.out);
    std::string line;
    bool inDebugFrame = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Contents of the ", 0) == 0)
            inDebugFrame =
                line.find(".debug_frame") != std::string::npos || line.find(".eh_frame") != std::string::npos;
        const size_t pc = line.find(" FDE ") != std::string::npos ? line.find("pc=") : std::string::npos;
        if (!inDebugFrame || pc == std::string::npos)
            continue;
        const size_t dots = line.find("..", pc);
        const U64 low = std::stoull(line.substr(pc + 3, dots - pc - 3), nullptr, 16) & codeMask;
        const U64 high = std::stoull(line.substr(dots + 2), nullptr, 16) & codeMask;
        if (high < low || (low == 0 && functionEndsAtZero.count(high) == 0))
            continue;
        auto known = ends.find(low);
        if (known == ends.end() || known->second < high)
            ends[low] = high;
    }
    return ends;
}

TEST(ModelAddrRanges, FrameDescriptionListsMatchReadelf)
{
    int withFrames = 0;
    for (const std::string &path : ElfFixtures()) {
        SCOPED_TRACE(path);
        const std::map<U64, U64> expected = ReadelfFdes(path);
        ModelUnderTest model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_MODEL &m = ElfModel();
        ASSERT_EQ(m.AddrRanges.FdeStarts.size(), m.AddrRanges.FdeEnds.size());
        std::map<U64, U64> actual;
        for (size_t i = 0; i < m.AddrRanges.FdeStarts.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(m.AddrRanges.FdeStarts[i - 1], m.AddrRanges.FdeStarts[i]);
            }
            actual[m.AddrRanges.FdeStarts[i]] = m.AddrRanges.FdeEnds[i];
        }
        EXPECT_EQ(actual, expected);
        withFrames += !expected.empty();
    }
    EXPECT_GT(withFrames, 0);
}

// The unwinder finds live descriptions only: in the kernel linked at 0, the description of
// discarded code at 0 spans the start-up routine (hand-written, described by none), as readelf
// shows; there the lookup finds nothing, in a described function it finds its description.
TEST(ModelAddrRanges, DiscardedFrameDescriptionsAreNotFound)
{
    const std::string path = ElfTest::TargetPath("rtos-kernel-O0.elf");
    const std::map<U64, U64> live = ReadelfFdes(path);
    const telvo_test::ChildResult symbols =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "-sW", path}, 60000);
    U64 startup = 0;
    U64 described = 0;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(symbols.out)) {
        if (symbol.Name == "Reset_Handler")
            startup = symbol.Value & ~1ull;
        if (symbol.Name == "queue_init")
            described = symbol.Value & ~1ull;
    }
    ASSERT_NE(startup, 0u) << symbols.out;
    ASSERT_NE(described, 0u) << symbols.out;
    const U64 pc = startup + 4;
    for (const auto &[low, high] : live)
        ASSERT_FALSE(pc >= low && pc < high) << "a live description covers the start-up code";
    // readelf's own listing has one at 0 over it: the case this test is about.
    const telvo_test::ChildResult frames =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "--debug-dump=frames", path}, 60000);
    std::smatch match;
    const std::regex atZero("pc=00000000\\.\\.([0-9a-f]+)");
    bool covered = false;
    for (std::string text = frames.out; std::regex_search(text, match, atZero); text = match.suffix())
        covered |= std::stoull(match[1].str(), nullptr, 16) > pc;
    ASSERT_TRUE(covered) << "the fixture no longer has a discarded description over its start-up code";

    ModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    EXPECT_EQ(ElfFrames_FindFde(file, pc), nullptr);
    EXPECT_NE(ElfFrames_FindFde(file, described), nullptr);
}

TEST(ModelAddrRanges, DataSegmentsReachTheCoreLayer)
{
    const std::string path = ElfTest::TargetPath("c-corpus-rv64gc-O0-dwarf5.elf");
    {
        ModelUnderTest model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        const QMemBlocks blocks = VFile::LoadDataFile(QString::fromStdString(path), ~0ull);
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *records = Core::GetMemRegions(&count);
        ASSERT_EQ(count, U32(blocks.size()));
        ASSERT_GT(count, 0u);
        U64 lowest = ~0ull;
        for (U32 i = 0; i < count; ++i) {
            EXPECT_EQ(records[i].Address, blocks[i].Address);
            EXPECT_EQ(records[i].VirtualAddress, blocks[i].VirtualAddress);
            EXPECT_EQ(records[i].Size, blocks[i].Size);
            EXPECT_EQ(records[i].MemSize, blocks[i].MemSize);
            EXPECT_EQ(records[i].Machine, 243); // EM_RISCV
            EXPECT_EQ(records[i].ElfClass, 2);
            if (blocks[i].Size > 0) {
                EXPECT_EQ(std::memcmp(records[i].Data, blocks[i].Data.constData(), size_t(blocks[i].Size)),
                          0);
            }
            lowest = std::min(lowest, blocks[i].VirtualAddress);
        }
        EXPECT_EQ(Core::GetLowestSegmentAddr(), lowest);
        EXPECT_STREQ(Core::GetProgramPathBuffer(), path.c_str());
    }

    // A file whose segments cannot be read leaves no regions and no path.
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_InitDataSegments(QStringLiteral("/nonexistent/program.elf"));
    U32 count = 1;
    Core::GetMemRegions(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Core::GetLowestSegmentAddr(), 0u);
    EXPECT_STREQ(Core::GetProgramPathBuffer(), "");
}

// The open program's regions read its image without copies; bytes stored into one
// change that region alone (the image is read-only), and closing the program leaves
// the regions with copies of what they held.
TEST(ModelAddrRanges, ProgramRegionsOutliveTheImageAndTakeStoredBytes)
{
    const std::string path = ElfTest::TargetPath("c-corpus-rv64gc-O0-dwarf5.elf");
    if (!VFile::GetElfImageReader())
        ElfDataFile_Register();
    const QMemBlocks blocks = VFile::LoadDataFile(QString::fromStdString(path), ~0ull);
    ASSERT_FALSE(blocks.isEmpty());
    ASSERT_GE(blocks[0].Size, 8u);
    std::vector<std::vector<U8>> expected;
    for (const CMemBlock &block : blocks)
        expected.emplace_back(block.Data.begin(), block.Data.end());
    const U8 stored[] = {0xde, 0xad, 0xbe, 0xef};
    std::memcpy(expected[0].data() + 4, stored, sizeof(stored));
    auto expectRegions = [&](const char *when) {
        SCOPED_TRACE(when);
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *records = Core::GetMemRegions(&count);
        ASSERT_EQ(count, U32(expected.size()));
        for (U32 i = 0; i < count; ++i) {
            ASSERT_EQ(records[i].DataLength, expected[i].size()) << "region " << i;
            if (!expected[i].empty())
                EXPECT_EQ(std::memcmp(records[i].Data, expected[i].data(), expected[i].size()), 0) << i;
        }
    };
    {
        ElfTest::OpenProgram program(path);
        ASSERT_TRUE(program.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        ASSERT_EQ(Core::StoreRegionBytes(blocks[0].VirtualAddress + 4, sizeof(stored), stored), 0);
        expectRegions("open");
        ELF_Close();
        expectRegions("closed");
        // The model's next open reads the image again.
        ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
        std::memcpy(expected[0].data() + 4, blocks[0].Data.constData() + 4, sizeof(stored));
        expectRegions("opened again");
    }
    Core::FreeMemRegions();
}

} // namespace
