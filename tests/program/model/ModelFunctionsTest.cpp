// The model's symbol lists, inline-expansion index and function list, checked
// against llvm-dwarfdump and readelf over the fixtures, and on small programs
// built here for the cases the fixtures lack.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ModelSymbolLists.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// ---- Building the model up to the function list ---------------------------------

void ResetFunctionModel()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ElfModel() = ELF_MODEL();
    ELF_ResetMultiPieceWarning();
}

// Opens a program with the wrapper and runs the model's steps up to the function
// list, keeping copies of the lists those steps consume.
struct FunctionModelUnderTest
{
    bool Opened = false;
    QList<ELF_SYM_HANDLE> Subprograms;
    QList<ELF_SYM_HANDLE> InlinedSubroutines;
    QList<ELF_SYM_HANDLE> ElfFunctions;
    size_t AddrMapBefore = 0;
    U32 SavedInstAlign = ELFAPI_GetInstAlign();

    explicit FunctionModelUnderTest(const std::string &path)
    {
        ElfTest::CloseAll();
        ResetFunctionModel();
        Core::FreeMemRegions(); // lowest segment address 0: the in-image test refuses only all ones
        // Function symbols are aligned as a program open aligns them: to the core's
        // instruction alignment (2 without a core plug-in).
        ELFAPI_SetInstAlign(Core::GetInstAlign());
        if (!ELFAPI_Open(path.c_str(), true))
            return;
        Opened = true;
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_InitSrcFilesFromLineTable();
        ELF_InitSrcFilesFromDebugInfo();
        ELF_InitElfSymbolList();
        ELF_InitDwarfSymbolLists();
        ELF_InitSrcLineMapping();
        ELF_MODEL &model = ElfModel();
        Subprograms = model.SymbolLists.Subprograms;
        InlinedSubroutines = model.SymbolLists.InlinedSubroutines;
        ElfFunctions = model.SymbolLists.ElfFunctions;
        AddrMapBefore = ElfLineMap_AddrEntryCount();
        ELF_InitInlineExpansions();
        ELF_InitFunctionList();
    }
    ~FunctionModelUnderTest()
    {
        ElfTest::CloseAll();
        ResetFunctionModel();
        ELFAPI_SetInstAlign(SavedInstAlign);
    }
};

U64 DieOffset(ELF_SYM_HANDLE handle)
{
    return ElfHandle_DieKey(handle) & ELF_HANDLE_OFFSET_MASK;
}

std::string ModelFunctionName(ELF_SYM_HANDLE handle)
{
    const char *name = ELFAPI_GetSymName(handle);
    return name ? name : "";
}

// ---- The oracle's view -------------------------------------------------------------

struct Range
{
    U64 Start = 0;
    U64 Size = 0;
};

// The code of an entry as the model is to take it: the non-empty ranges (code
// addresses, DwarfOracle::Dump::CodeAddress) merged where less than the longest
// instruction (1 byte without a core plug-in) apart, and of several pieces the one
// holding the entry's first listed range.
Range CodeRangeOf(const DwarfOracle::Dump &dump, const DwarfOracle::Entry &entry)
{
    std::vector<std::pair<U64, U64>> pieces;
    const DwarfOracle::Attribute *low = entry.Find("DW_AT_low_pc");
    const DwarfOracle::Attribute *high = entry.Find("DW_AT_high_pc");
    if (low && high && low->HasNumber && high->HasNumber && high->Number > low->Number)
        pieces.emplace_back(dump.CodeAddress(low->Number), dump.CodeAddress(high->Number));
    else if (const DwarfOracle::Attribute *ranges = entry.Find("DW_AT_ranges"))
        for (const auto &range : ranges->Ranges)
            if (range.second > range.first && range.first != ~0ull)
                pieces.emplace_back(dump.CodeAddress(range.first), dump.CodeAddress(range.second));
    if (pieces.empty())
        return Range();
    const U64 entryPc = pieces.front().first;
    std::sort(pieces.begin(), pieces.end());
    std::vector<std::pair<U64, U64>> merged;
    for (const auto &piece : pieces) {
        if (!merged.empty() && piece.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, piece.second);
        else
            merged.push_back(piece);
    }
    for (const auto &piece : merged)
        if (entryPc >= piece.first && entryPc < piece.second)
            return Range{piece.first, piece.second - piece.first};
    return Range{merged.front().first, merged.front().second - merged.front().first};
}

bool IsWalkedEntry(const DwarfOracle::Entry &entry, const char *tag)
{
    auto flagSet = [&](const char *name) {
        const DwarfOracle::Attribute *attribute = entry.Find(name);
        return attribute && attribute->IsFlag;
    };
    return entry.In == DwarfOracle::Section::Info && entry.Tag == tag && !flagSet("DW_AT_declaration") &&
           !flagSet("DW_AT_artificial");
}

struct ElfFunctionSymbol
{
    std::string Name;
    U64 Value = 0;
    U64 Size = 0;
    std::string Section; // readelf's section index
    U64 SectionEnd = 0;  // the end address of that section, 0 when unknown
};

// FUNC symbols as readelf lists them.
std::vector<ElfFunctionSymbol> ReadElfFunctions(const std::string &path, bool *ok)
{
    std::vector<ElfFunctionSymbol> symbols;
    // "  [ 1] .text   PROGBITS   08000000 001000 001a5c 00  AX  0   0  4": end of each section.
    std::map<std::string, U64> sectionEnds;
    DwarfOracle::ToolRun sections = DwarfOracle::RunTool({"readelf", "-SW", path}, 60);
    std::istringstream sectionLines(sections.Out);
    std::string sectionLine;
    while (std::getline(sectionLines, sectionLine)) {
        const size_t open = sectionLine.find('['), close = sectionLine.find(']');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream fields(sectionLine.substr(close + 1));
        std::string name, type, address, offset, size;
        if (fields >> name >> type >> address >> offset >> size &&
            address.find_first_not_of("0123456789abcdef") == std::string::npos &&
            size.find_first_not_of("0123456789abcdef") == std::string::npos)
            sectionEnds[std::to_string(std::atoi(sectionLine.c_str() + open + 1))] =
                std::stoull(address, nullptr, 16) + std::stoull(size, nullptr, 16);
    }
    DwarfOracle::ToolRun run = DwarfOracle::RunTool({"readelf", "-sW", path}, 60);
    *ok = run.Started && !run.TimedOut && run.ExitCode == 0;
    for (const telvo_test::ReadelfSymbol &listed : telvo_test::ParseReadelfSymbols(run.Out)) {
        if (listed.Type != "FUNC")
            continue;
        ElfFunctionSymbol symbol;
        symbol.Name = listed.Name;
        symbol.Value = listed.Value;
        symbol.Size = listed.Size;
        symbol.Section = listed.Section;
        auto end = sectionEnds.find(listed.Section);
        symbol.SectionEnd = end == sectionEnds.end() ? 0 : end->second;
        symbols.push_back(symbol);
    }
    return symbols;
}

// What stands at one function start: a debug entry (by offset) or an ELF symbol.
struct StartEntry
{
    bool IsElf = false;
    U64 Size = 0;
    U64 Offset = 0; // debug entries only
    std::string Name;
    bool operator==(const StartEntry &other) const
    {
        return IsElf == other.IsElf && Size == other.Size && (IsElf || Offset == other.Offset);
    }
};

struct FunctionListOracle
{
    std::map<U64, StartEntry> Starts;
    std::set<U64> Inlined;                    // abstract entries listed for their inlined instances
    std::set<std::pair<U64, U64>> Expansions; // (abstract origin, instance)
};

FunctionListOracle ExpectedFunctions(const DwarfOracle::Dump &dump,
                                     const std::vector<ElfFunctionSymbol> &symbols)
{
    FunctionListOracle oracle;
    // A link with --gc-sections leaves discarded functions at 0 in the debug information:
    // a subprogram at 0 is real only when readelf lists a function of its name there.
    std::set<std::string> namesAtZero;
    for (const ElfFunctionSymbol &symbol : symbols)
        if (symbol.Value <= 1)
            namesAtZero.insert(symbol.Name);
    auto discarded = [&](const DwarfOracle::Entry &subprogram) {
        const DwarfOracle::Attribute *name = dump.FindThroughOrigins(subprogram, "DW_AT_name");
        const DwarfOracle::Attribute *linkage = dump.FindThroughOrigins(subprogram, "DW_AT_linkage_name");
        return CodeRangeOf(dump, subprogram).Start == 0 && !(name && namesAtZero.count(name->String)) &&
               !(linkage && namesAtZero.count(linkage->String));
    };
    // Whether the outermost subprogram around an entry is discarded code.
    auto insideDiscarded = [&](const DwarfOracle::Entry &entry) {
        const DwarfOracle::Entry *outer = nullptr;
        for (int at = entry.Parent; at >= 0; at = dump.Entries[size_t(at)].Parent)
            if (dump.Entries[size_t(at)].Tag == "DW_TAG_subprogram")
                outer = &dump.Entries[size_t(at)];
        return outer && discarded(*outer);
    };
    std::set<U64> placedOrigins; // origins with an instance that has code
    std::set<U64> listedOrigins; // ... whose code also does not start at 0
    for (const DwarfOracle::Entry &entry : dump.Entries) {
        if (!IsWalkedEntry(entry, "DW_TAG_inlined_subroutine"))
            continue;
        const Range range = CodeRangeOf(dump, entry);
        if (range.Size == 0 || insideDiscarded(entry))
            continue;
        const DwarfOracle::Entry *origin = dump.Target(entry, "DW_AT_abstract_origin");
        const U64 originOffset = origin ? origin->Offset : 0;
        oracle.Expansions.insert({originOffset, entry.Offset});
        placedOrigins.insert(originOffset);
        if (range.Start != 0)
            listedOrigins.insert(originOffset);
    }
    for (const DwarfOracle::Entry &entry : dump.Entries) {
        if (!IsWalkedEntry(entry, "DW_TAG_subprogram"))
            continue;
        if (placedOrigins.count(entry.Offset)) {
            if (listedOrigins.count(entry.Offset))
                oracle.Inlined.insert(entry.Offset);
            continue;
        }
        const Range range = CodeRangeOf(dump, entry);
        if (range.Size == 0 || discarded(entry))
            continue;
        auto known = oracle.Starts.find(range.Start);
        if (known != oracle.Starts.end() && known->second.Size >= range.Size)
            continue;
        const DwarfOracle::Attribute *name = dump.FindThroughOrigins(entry, "DW_AT_name");
        oracle.Starts[range.Start] = StartEntry{false, range.Size, entry.Offset, name ? name->String : ""};
    }
    const U64 alignment = std::max<U32>(1, ELFAPI_GetInstAlign());
    for (const ElfFunctionSymbol &symbol : symbols) {
        const U64 start = symbol.Value & ~(alignment - 1);
        const U64 size = std::min(symbol.Size, ~start);
        auto known = oracle.Starts.find(start);
        if (known != oracle.Starts.end() && known->second.Size >= size)
            continue;
        if (size != 0)
            oracle.Starts[start] = StartEntry{true, size, 0, symbol.Name};
    }
    // A function symbol without a size where no other function starts or runs (libgcc's
    // __aeabi_drsub, __aeabi_ldivmod, __clzdi2) is a routine of its own: it runs up to the
    // next function symbol of its section, or to the section's end.
    for (const ElfFunctionSymbol &symbol : symbols) {
        const U64 start = symbol.Value & ~(alignment - 1);
        if (symbol.Size != 0 || start == 0 || oracle.Starts.count(start))
            continue;
        bool inside = false;
        U64 next = symbol.SectionEnd > start ? symbol.SectionEnd : ~0ull;
        for (const ElfFunctionSymbol &other : symbols) {
            const U64 otherStart = other.Value & ~(alignment - 1);
            inside = inside || (otherStart < start && start - otherStart < other.Size);
            if (other.Section == symbol.Section && otherStart > start)
                next = std::min(next, otherStart);
        }
        if (!inside && next != ~0ull)
            oracle.Starts[start] = StartEntry{true, next - start, 0, symbol.Name};
    }
    return oracle;
}

FunctionListOracle ActualFunctions(bool *oneHandleEach)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    FunctionListOracle actual;
    *oneHandleEach = true;
    for (ELF_SYM_HANDLE function : model.FunctionTables.Functions) {
        if (!ElfHandle_IsElfSym(function) && model.FunctionTables.InlineExpansions.Contains(function)) {
            *oneHandleEach &= actual.Inlined.insert(DieOffset(function)).second;
            continue;
        }
        const CAddrRange range = ELF_GetSymAddrRange(function);
        StartEntry entry{ElfHandle_IsElfSym(function), range.size,
                         ElfHandle_IsElfSym(function) ? 0 : DieOffset(function), ModelFunctionName(function)};
        *oneHandleEach &= actual.Starts.emplace(range.start, entry).second;
    }
    for (const ELF_INLINE_INSTANCE &placed : model.FunctionTables.InlineExpansions)
        actual.Expansions.insert({DieOffset(placed.Origin), DieOffset(placed.Instance)});
    return actual;
}

std::string Describe(U64 start, const StartEntry &entry)
{
    std::ostringstream text;
    text << std::hex << "0x" << start << std::dec << " " << (entry.IsElf ? "ELF " : "DWARF ") << entry.Name
         << " size " << entry.Size;
    return text.str();
}

// Lists up to ten differences between two start maps.
std::string StartDifferences(const std::map<U64, StartEntry> &expected,
                             const std::map<U64, StartEntry> &actual)
{
    std::string text;
    int shown = 0;
    for (const auto &[start, entry] : expected) {
        auto found = actual.find(start);
        if (found == actual.end())
            text += "\n  missing: " + Describe(start, entry);
        else if (!(found->second == entry))
            text += "\n  expected " + Describe(start, entry) + ", got " + Describe(start, found->second);
        else
            continue;
        if (++shown == 10)
            return text;
    }
    for (const auto &[start, entry] : actual) {
        if (!expected.count(start))
            text += "\n  extra: " + Describe(start, entry);
        if (!expected.count(start) && ++shown == 10)
            break;
    }
    return text;
}

struct ListCounts
{
    size_t ElfOnly = 0;
    size_t Inlined = 0;
};

void CheckFunctionListAgainstOracle(const std::string &path, ListCounts *counts = nullptr)
{
    SCOPED_TRACE(path);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    bool readelfOk = false;
    const std::vector<ElfFunctionSymbol> symbols = ReadElfFunctions(path, &readelfOk);
    ASSERT_TRUE(readelfOk);

    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    const FunctionListOracle expected = ExpectedFunctions(*dump, symbols);
    bool oneHandleEach = false;
    const FunctionListOracle actual = ActualFunctions(&oneHandleEach);

    EXPECT_TRUE(oneHandleEach) << "a start or an abstract entry is listed twice";
    EXPECT_TRUE(expected.Starts == actual.Starts) << StartDifferences(expected.Starts, actual.Starts);
    EXPECT_EQ(expected.Inlined, actual.Inlined);
    EXPECT_EQ(expected.Expansions, actual.Expansions);
    EXPECT_FALSE(expected.Starts.empty());
    if (counts) {
        counts->Inlined += expected.Inlined.size();
        for (const auto &start : expected.Starts)
            counts->ElfOnly += start.second.IsElf;
    }

    // The build consumed the lists the function list stands for.
    QMutexLocker locker(&ELF_ModelMutex);
    EXPECT_TRUE(ElfModel().SymbolLists.Subprograms.isEmpty());
    EXPECT_TRUE(ElfModel().SymbolLists.InlinedSubroutines.isEmpty());
    EXPECT_TRUE(ElfModel().SymbolLists.ElfFunctions.isEmpty());
}

// Every call site added for inlined code names the file and line the entry records,
// under a file number of the line table's files, at line addresses inside the instance.
void CheckCallSiteEntries(const std::string &path, int *instancesWithCallSites)
{
    SCOPED_TRACE(path);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &elf = ElfModel();
    const U64 alignment = std::max<U32>(1, Core::GetInstAlign());
    qsizetype added = 0;
    for (const ELF_INLINE_INSTANCE &placed : elf.FunctionTables.InlineExpansions) {
        const ELF_SYM_HANDLE instance = placed.Instance;
        const DwarfOracle::Entry *entry = dump->At(DwarfOracle::Section::Info, DieOffset(instance));
        ASSERT_NE(entry, nullptr);
        const CSrcLoc callSite = ELF_GetInlineCallSrcLoc(instance);
        const U64 line = entry->NumberOf("DW_AT_call_line");
        EXPECT_EQ(U64(callSite.Line), line);
        if (line == 0)
            continue;
        ++*instancesWithCallSites;
        const std::string file = entry->StringOf("DW_AT_call_file");
        EXPECT_EQ(callSite.FileNo, I32(ELF_GetFileNoOfPath(QString::fromStdString(file)))) << file;
        EXPECT_TRUE(ELF_IsKnownFileNo(U32(callSite.FileNo))) << file;

        const CAddrRange range = ELF_GetSymAddrRange(instance);
        for (U64 address : elf.LineMap.LineAddrs) {
            if (address < range.start - range.start % alignment || address >= range.End() ||
                address % alignment)
                continue;
            ++added;
            EXPECT_TRUE(ElfLineMap_LocsAtAddr(address).contains(callSite)) << std::hex << address;
            bool inLineMap = false;
            for (const ELF_LINE_MAP_ENTRY &lineEntry : ElfLineMap_LineEntries(callSite.FileNo, callSite.Line))
                inLineMap |= lineEntry.Address == address && lineEntry.Loc == callSite;
            EXPECT_TRUE(inLineMap) << std::hex << address;
        }
    }
    EXPECT_EQ(ElfLineMap_AddrEntryCount() - model.AddrMapBefore, size_t(added));
}

// ---- Programs built here ------------------------------------------------------------

const char ARM_SYMBOLS_SOURCE[] = R"(
/* At the start of work: a larger function symbol and, last in the table, an object. */
__asm__(".section .text.work,\"ax\",%progbits\n"
        ".type big_work,%function\n.size big_work,200\n.thumb_func\nbig_work:\n"
        ".global obj_alias\n.type obj_alias,%object\n.size obj_alias,4\nobj_alias:\n"
        ".global abs_mark\n.set abs_mark, 0x1234\n"
        ".section .telvo_note,\"\",%progbits\n.global nonalloc_data\n.type nonalloc_data,%object\n"
        "nonalloc_data: .word 5\n.size nonalloc_data,4\n.text\n");
/* An assembly routine without debug information under two names: an alias without a
   size first in the table (libgcc's style), then the global name with a size. */
__asm__(".section .text.twin,\"ax\",%progbits\n"
        ".type twin_alias,%function\n.thumb_func\ntwin_alias:\n"
        ".global twin_global\n.type twin_global,%function\n.size twin_global,4\n.thumb_func\n"
        "twin_global:\n  bx lr\n  nop\n.text\n");
__attribute__((section(".text.work"), noinline)) static int work(int x) { return x * 3 + 1; }
int other(int x) { return x - 7; }
void _start(void) { for (;;) other(work(1)); }
)";

// Functions 4 GiB apart (equal low 32 bits), a static inline helper of the same
// name in two units, and a function split into a hot part and a cold part below it.
const char RV64_UNIT_A[] = R"(
static inline __attribute__((always_inline)) int helper(int x) { return x * 5 + 3; }
__attribute__((noinline)) int lo_func(int x) { return helper(x) + 1; }
int unit_b(int x);
__attribute__((noinline, section(".hitext"))) int hi_func(int x) { return x + 2; }
void _start(void) { volatile int v = 1; for (;;) v = lo_func(v) + unit_b(v); }
)";
const char RV64_UNIT_B[] = R"(
static inline __attribute__((always_inline)) int helper(int x) { return x * 7 - 1; }
__attribute__((noinline)) int unit_b(int x) { return helper(x) ^ 9; }
)";
const char RV64_UNIT_C[] = R"(
extern void cold_sink(int) __attribute__((cold, noinline));
void cold_sink(int x) { volatile int s = x; (void)s; }
__attribute__((noinline)) int split_func(int x)
{
    if (__builtin_expect(x == 12345, 0)) {
        cold_sink(x);
        cold_sink(x + 1);
        return x * 9;
    }
    return x + 4;
}
)";

bool WriteText(const std::string &path, const char *text)
{
    std::ofstream out(path);
    out << text;
    return bool(out);
}

// Compiles the sources into dir/name; "" when the compiler is missing or fails.
std::string BuildProgram(const QTemporaryDir &dir, const std::string &compiler,
                         std::vector<std::string> arguments,
                         const std::vector<std::pair<std::string, const char *>> &sources,
                         const std::string &name)
{
    if (telvo_test::findProgram(compiler).empty())
        return "";
    const std::string folder = dir.path().toStdString();
    std::vector<std::string> argv{compiler};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const auto &[file, text] : sources) {
        if (!WriteText(folder + "/" + file, text))
            return "";
        argv.push_back(folder + "/" + file);
    }
    argv.push_back("-o");
    argv.push_back(folder + "/" + name);
    DwarfOracle::ToolRun run = DwarfOracle::RunTool(argv, 120);
    return run.Started && !run.TimedOut && run.ExitCode == 0 ? folder + "/" + name : "";
}

std::string BuildArmSymbols(const QTemporaryDir &dir)
{
    return BuildProgram(dir, "arm-none-eabi-gcc",
                        {"-mcpu=cortex-m4", "-mthumb", "-g", "-O0", "-fno-toplevel-reorder", "-nostdlib",
                         "-Wl,-Ttext=0x1000"},
                        {{"arm_symbols.c", ARM_SYMBOLS_SOURCE}}, "arm_symbols.elf");
}

std::string BuildRv64(const QTemporaryDir &dir)
{
    return BuildProgram(dir, "riscv64-unknown-elf-gcc",
                        {"-march=rv64gc", "-mabi=lp64d", "-mcmodel=medany", "-g", "-O2",
                         "-freorder-blocks-and-partition", "-nostdlib", "-Wl,-Ttext=0x80000000",
                         "-Wl,--section-start=.hitext=0x180000000"},
                        {{"unit_a.c", RV64_UNIT_A}, {"unit_b.c", RV64_UNIT_B}, {"unit_c.c", RV64_UNIT_C}},
                        "rv64_functions.elf");
}

// The handles of the function list with a name.
std::vector<ELF_SYM_HANDLE> FunctionsNamed(const std::string &name)
{
    QMutexLocker locker(&ELF_ModelMutex);
    std::vector<ELF_SYM_HANDLE> found;
    for (ELF_SYM_HANDLE function : ElfModel().FunctionTables.Functions)
        if (ModelFunctionName(function) == name)
            found.push_back(function);
    return found;
}

ELF_SYM_HANDLE FindIn(const QList<ELF_SYM_HANDLE> &handles, const std::string &name)
{
    for (ELF_SYM_HANDLE handle : handles)
        if (ModelFunctionName(handle) == name)
            return handle;
    return 0;
}

ELF_SYM_HANDLE FindElfSymbol(const std::string &name)
{
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    for (U32 i = 0; i < ELFAPI_GetElfSymCount(file); ++i) {
        const char *symbolName = ELFAPI_GetSymNameByIndex(file, i);
        if (symbolName && name == symbolName)
            return ELFAPI_GetElfSymHandle(file, i);
    }
    return 0;
}

} // namespace

// ---- Fixtures against the oracles -------------------------------------------------------

// The function list holds every defining subprogram with code (the larger of two at
// one start, the first of equal ones), every abstract entry with inlined code, and
// the ELF function symbols where no debug entry at least as large starts.
TEST(ModelFunctions, FunctionListMatchesDwarfDumpAndReadelf)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    ListCounts counts;
    for (const std::string &path : ElfTest::ProgramFixtures())
        CheckFunctionListAgainstOracle(path, &counts);
    // The fixtures hold both kinds of entries the list takes besides plain functions.
    EXPECT_GT(counts.Inlined, 0u);
    EXPECT_GT(counts.ElfOnly, 0u);
}

// The function whose code holds an inlined instance, read from the walk's records, is the
// outermost subprogram up the instance's parents in llvm-dwarfdump's tree: the entry the
// open judges discarded code by.
TEST(ModelFunctions, OutermostSubprogramOfEveryInlinedInstanceMatchesDwarfDump)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    size_t checked = 0;
    size_t nested = 0; // instances inside other instances or blocks
    for (const std::string &path : ElfTest::ProgramFixtures()) {
        SCOPED_TRACE(path);
        const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
        ASSERT_TRUE(dump->Ok) << dump->Error;
        FunctionModelUnderTest model(path);
        if (!model.Opened)
            continue; // the deliberately damaged fixtures
        for (ELF_SYM_HANDLE instance : model.InlinedSubroutines) {
            const DwarfOracle::Entry *entry = dump->At(DwarfOracle::Section::Info, DieOffset(instance));
            ASSERT_NE(entry, nullptr) << std::hex << DieOffset(instance);
            U64 expected = 0;
            for (int at = entry->Parent; at >= 0; at = dump->Entries[size_t(at)].Parent)
                if (dump->Entries[size_t(at)].Tag == "DW_TAG_subprogram")
                    expected = dump->Entries[size_t(at)].Offset;
            const ELF_SYM_HANDLE outer = ELFAPI_GetOutermostWalkedSubprogram(instance);
            EXPECT_EQ(outer ? DieOffset(outer) : 0, expected) << std::hex << "instance at " << entry->Offset;
            ++checked;
            nested += entry->Parent >= 0 && dump->Entries[size_t(entry->Parent)].Tag != "DW_TAG_subprogram";
        }
        // A symbol-table handle has no parents.
        const ELF_FILE *file = ELFAPI_GetProgramFile();
        if (file && ELFAPI_GetElfSymCount(file) > 0)
            EXPECT_EQ(ELFAPI_GetOutermostWalkedSubprogram(ELFAPI_GetElfSymHandle(file, 0)), 0u);
    }
    EXPECT_GT(checked, 0u);
    EXPECT_GT(nested, 0u);
}

TEST(ModelFunctions, InlinedCodeGetsItsCallSiteInTheLineMaps)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    int withCallSites = 0;
    for (const char *name : {"c-corpus-cm4-O2-dwarf5.elf", "cpp-corpus-cm4-O2-dwarf5.elf",
                             "c-corpus-clang-cm4-O2-dwarf5.elf", "cm3_demo-O2.elf", "rv32_demo-O2.elf"})
        CheckCallSiteEntries(ElfTest::TargetPath(name), &withCallSites);
    EXPECT_GT(withCallSites, 0);
}

// ---- ELF symbol list ----------------------------------------------------------------------

TEST(ModelFunctions, ElfSymbolListKeepsImageSymbolsAndPutsFunctionsFirst)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildArmSymbols(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the symbol program";
    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &elf = ElfModel();

    const ELF_SYM_HANDLE absolute = FindElfSymbol("abs_mark");
    const ELF_SYM_HANDLE nonAlloc = FindElfSymbol("nonalloc_data");
    const ELF_SYM_HANDLE object = FindElfSymbol("obj_alias");
    const ELF_SYM_HANDLE work = FindElfSymbol("work");
    ASSERT_TRUE(absolute && nonAlloc && object && work);

    // An absolute symbol stays whatever its section; data outside the image goes.
    EXPECT_TRUE(elf.SymbolLists.ElfSymbols.contains(absolute));
    EXPECT_TRUE(ELF_FindElfSymsAtAddr(0x1234).contains(absolute));
    EXPECT_FALSE(elf.SymbolLists.ElfSymbols.contains(nonAlloc));

    // The object is the newest entry at work's start, yet a function comes first,
    // and no entry is returned twice.
    const U64 start = ELFAPI_GetElfSymValue(work);
    const QList<ELF_SYM_HANDLE> atStart = ELF_FindElfSymsAtAddr(start);
    ASSERT_GE(atStart.size(), 3);
    EXPECT_TRUE(ELF_IsElfFuncType(ELFAPI_GetSymTag(atStart.first())));
    EXPECT_TRUE(atStart.contains(object));
    EXPECT_EQ(QSet<ELF_SYM_HANDLE>(atStart.begin(), atStart.end()).size(), atStart.size());

    EXPECT_TRUE(std::is_sorted(elf.SymbolLists.ElfSymAddrs.begin(), elf.SymbolLists.ElfSymAddrs.end()));
    EXPECT_TRUE(std::adjacent_find(elf.SymbolLists.ElfSymAddrs.begin(), elf.SymbolLists.ElfSymAddrs.end()) ==
                elf.SymbolLists.ElfSymAddrs.end());
    EXPECT_EQ(elf.SymbolLists.LowestFuncAddr, 0x1000u);
    EXPECT_GT(elf.SymbolLists.HighestFuncAddr, elf.SymbolLists.LowestFuncAddr);
}

// Equal start and size: the debug entry stays; a larger ELF symbol replaces it.
TEST(ModelFunctions, DebugEntryPreferredUnlessElfSymbolIsLarger)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildArmSymbols(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the symbol program";
    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);

    const std::vector<ELF_SYM_HANDLE> other = FunctionsNamed("other");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FALSE(ElfHandle_IsElfSym(other[0]));

    EXPECT_TRUE(FunctionsNamed("work").empty());
    const std::vector<ELF_SYM_HANDLE> big = FunctionsNamed("big_work");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_TRUE(ElfHandle_IsElfSym(big[0]));
    EXPECT_EQ(ELF_GetSymAddrRange(big[0]).size, 200u);
}

// Two ELF names at one start and no debug entry, an alias without a size first in the
// table: the alias takes the routine's size, and the name with a size of its own, the
// one the function index stands for, is listed.
TEST(ModelFunctions, OfAnAliasAndItsRoutineTheNameWithASizeIsListed)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildArmSymbols(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the symbol program";
    // readelf: both names at one address, the alias first, without a size.
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "-sW", path}, 60000);
    ASSERT_EQ(readelf.exitCode, 0);
    std::vector<telvo_test::ReadelfSymbol> twins;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelf.out))
        if (symbol.Name.rfind("twin_", 0) == 0)
            twins.push_back(symbol);
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].Name, "twin_alias");
    EXPECT_EQ(twins[0].Size, 0u);
    EXPECT_EQ(twins[1].Name, "twin_global");
    EXPECT_EQ(twins[1].Size, 4u);
    ASSERT_EQ(twins[0].Value, twins[1].Value);

    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);
    EXPECT_TRUE(FunctionsNamed("twin_alias").empty());
    const std::vector<ELF_SYM_HANDLE> sized = FunctionsNamed("twin_global");
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_TRUE(ElfHandle_IsElfSym(sized[0]));
    EXPECT_EQ(ELF_GetSymAddrRange(sized[0]).size, 4u);
}

// ---- Function list keys ----------------------------------------------------------------------

TEST(ModelFunctions, NoFunctionIsLostToAKeyCollision)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("riscv64-unknown-elf-gcc");
    const std::string path = BuildRv64(dir);
    ASSERT_FALSE(path.empty()) << "riscv64-unknown-elf-gcc could not build the RV64 program";
    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);

    // Starts whose low 32 bits are equal.
    const std::vector<ELF_SYM_HANDLE> high = FunctionsNamed("hi_func");
    const std::vector<ELF_SYM_HANDLE> low = FunctionsNamed("cold_sink");
    ASSERT_EQ(high.size(), 1u);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(ELF_GetSymAddrRange(high[0]).start, 0x180000000ull);
    EXPECT_EQ(ELF_GetSymAddrRange(low[0]).start, 0x80000000ull);

    // The same-named static helpers of two units are two functions.
    const std::vector<ELF_SYM_HANDLE> helpers = FunctionsNamed("helper");
    ASSERT_EQ(helpers.size(), 2u);
    EXPECT_NE(ELFAPI_GetSymUnit(helpers[0]), ELFAPI_GetSymUnit(helpers[1]));

    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    CheckFunctionListAgainstOracle(path);
}

// A function whose cold part lies below its entry is listed at its entry, and the
// several pieces are reported once until the warning is re-armed.
TEST(ModelFunctions, SplitFunctionKeepsThePieceWithItsEntry)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("riscv64-unknown-elf-gcc");
    const std::string path = BuildRv64(dir);
    ASSERT_FALSE(path.empty()) << "riscv64-unknown-elf-gcc could not build the RV64 program";
    FunctionModelUnderTest model(path);
    ASSERT_TRUE(model.Opened);

    const ELF_SYM_HANDLE entry = FindIn(model.Subprograms, "split_func");
    const ELF_SYM_HANDLE hot = FindElfSymbol("split_func");
    const ELF_SYM_HANDLE cold = FindElfSymbol("split_func.cold");
    ASSERT_TRUE(entry && hot && cold);
    if (ELFAPI_GetSymAddrRanges(entry, 0, nullptr) < 2)
        GTEST_SKIP() << "the compiler did not split the function";

    EXPECT_TRUE(ELF_MultiPieceWarningGiven());
    const CAddrRange range = ELF_GetSymAddrRange(entry);
    EXPECT_EQ(range, ELF_GetSymAddrRange(hot));
    const std::vector<ELF_SYM_HANDLE> listed = FunctionsNamed("split_func");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], entry);
    EXPECT_EQ(FunctionsNamed("split_func.cold").size(), 1u);

    ELF_ResetMultiPieceWarning();
    EXPECT_FALSE(ELF_MultiPieceWarningGiven());
    EXPECT_EQ(ELF_GetFirstRangePiece(entry), range);
    EXPECT_TRUE(ELF_MultiPieceWarningGiven());
}

// ---- Small services ----------------------------------------------------------------------------

TEST(ModelFunctions, FoundSymbolsOrderInlinedThenDebugThenElf)
{
    FunctionModelUnderTest model(ElfTest::TargetPath("c-corpus-cm4-O2-dwarf5.elf"));
    ASSERT_TRUE(model.Opened);
    QList<ELF_SYM_HANDLE> instances;
    for (ELF_SYM_HANDLE instance : model.InlinedSubroutines)
        if (instance)
            instances.append(instance);
    ASSERT_GE(instances.size(), 2);
    ASSERT_FALSE(model.ElfFunctions.isEmpty());
    QMutexLocker locker(&ELF_ModelMutex);
    ASSERT_FALSE(ElfModel().SymbolLists.GlobalVariables.isEmpty());

    const ELF_SYM_HANDLE a = model.ElfFunctions.first();
    const ELF_SYM_HANDLE b = instances[0];
    const ELF_SYM_HANDLE c = ElfModel().SymbolLists.GlobalVariables.first();
    const ELF_SYM_HANDLE d = instances[1];
    QList<ELF_SYM_HANDLE> found{a, b, c, d};
    ELF_OrderFoundSymbols(found);
    EXPECT_EQ(found, (QList<ELF_SYM_HANDLE>{d, b, c, a}));

    QList<ELF_SYM_HANDLE> single{a};
    ELF_OrderFoundSymbols(single);
    EXPECT_EQ(single, QList<ELF_SYM_HANDLE>{a});
}

TEST(ModelFunctions, AttributeQueriesOfHandleZeroAndKinds)
{
    EXPECT_EQ(ELF_GetSymTag(0), 0xFFFF);
    EXPECT_EQ(ELF_GetSymAddrRange(0), CAddrRange());
    EXPECT_FALSE(ELF_IsFunction(0));
    EXPECT_FALSE(ELF_IsElfSymHandle(0));
    EXPECT_EQ(ELF_GetInlineCallSrcLoc(0), CSrcLoc());
    EXPECT_EQ(ELF_GetPointeeFuncType(0), 0u);
    EXPECT_EQ(ELF_GetFuncOrigin(0), 0u);
    EXPECT_EQ(ELF_GetByteOrder(), 2);

    FunctionModelUnderTest model(ElfTest::TargetPath("cm3_demo.elf"));
    ASSERT_TRUE(model.Opened);
    EXPECT_EQ(ELF_GetByteOrder(), 0);
    const ELF_SYM_HANDLE symbol = FindElfSymbol("bump");
    const ELF_SYM_HANDLE entry = FindIn(model.Subprograms, "bump");
    ASSERT_TRUE(symbol && entry);
    EXPECT_TRUE(ELF_IsElfSymHandle(symbol));
    EXPECT_FALSE(ELF_IsElfSymHandle(entry));
    EXPECT_EQ(ELF_GetSymTag(symbol), STT_FUNC);
    EXPECT_EQ(ELF_GetSymTag(entry), DW_TAG_subprogram);
    EXPECT_TRUE(ELF_IsFunction(symbol));
    EXPECT_TRUE(ELF_IsFunction(entry));
    EXPECT_EQ(ELF_GetSymAddrRange(entry), ELF_GetSymAddrRange(symbol));
    // Neither was made from another function (nothing is inlined at -O0).
    EXPECT_EQ(ELF_GetFuncOrigin(symbol), symbol);
    EXPECT_EQ(ELF_GetFuncOrigin(entry), entry);
}

TEST(ModelFunctions, BigEndianProgramReportsItsByteOrder)
{
    FunctionModelUnderTest model(ElfTest::TargetPath("c-corpus-armbe-O0-dwarf5.elf"));
    ASSERT_TRUE(model.Opened);
    EXPECT_EQ(ELF_GetByteOrder(), 1);
}

// A pointer to a function leads to its subroutine type; other pointers and
// non-pointers lead nowhere.
TEST(ModelFunctions, PointeeFunctionTypeOfFunctionPointers)
{
    FunctionModelUnderTest model(ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf"));
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    int functionPointers = 0;
    // The pointer types that globals and typedefs name.
    for (ELF_SYM_HANDLE named : ElfModel().SymbolLists.GlobalVariables + ElfModel().SymbolLists.Types) {
        Dwarf_Die die = ELFAPI_GetDieOfHandle(named);
        const ELF_SYM_HANDLE type = die ? ELFAPI_GetTypeOfDie(die) : 0;
        if (ELF_GetSymTag(type) != DW_TAG_pointer_type)
            continue;
        const ELF_SYM_HANDLE target = ELFAPI_GetTypeOfDie(ELFAPI_GetDieOfHandle(type));
        const ELF_SYM_HANDLE pointee = ELF_GetPointeeFuncType(type);
        if (ELF_GetSymTag(target) == DW_TAG_subroutine_type) {
            ++functionPointers;
            EXPECT_EQ(pointee, target);
            EXPECT_EQ(ELF_GetPointeeFuncType(target), 0u); // a function type is no pointer
        } else if (target && ELF_GetSymTag(target) != DW_TAG_typedef) {
            EXPECT_EQ(pointee, 0u);
        }
    }
    EXPECT_GT(functionPointers, 0);
    EXPECT_EQ(ELF_GetPointeeFuncType(ElfModel().SymbolLists.CompilationUnits.value(0)), 0u);
}

// A --gc-sections link against libgcc: the discarded function stays at 0 in the debug
// information over real code at 0, and libgcc's routines carry several names at one address.
// The function list follows the oracle; every function nm lists is found by name at nm's
// address (the sized global name stands, the alias keeps its own name); the code at 0 is the
// reset handler's, and no query at an address names the discarded code.
TEST(ModelFunctions, GcSectionsLinksAgainstLibgcc)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    int checked = 0;
    for (const char *name : {"gc-sections-gcc.elf", "gc-sections-clang.elf"}) {
        const std::string path = ElfTest::TargetPath(name);
        if (!std::ifstream(path).good()) {
            ADD_FAILURE() << path << " was not built";
            continue;
        }
        SCOPED_TRACE(path);
        CheckFunctionListAgainstOracle(path);
        const std::map<std::string, std::set<U64>> nm = QueriesTest::NmSymbols(path);
        ASSERT_TRUE(nm.count("Reset_Handler") && nm.count("__udivsi3") && nm.count("__aeabi_uidiv"));
        ASSERT_EQ(*nm.at("Reset_Handler").begin(), 0u);
        EXPECT_EQ(nm.count("discarded_fn"), 0u) << "the linker kept the function meant to be discarded";

        ElfTest::OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        for (const char *function : {"Reset_Handler", "main", "__udivsi3", "__aeabi_uidiv", "__aeabi_dsub"}) {
            if (!nm.count(function))
                continue;
            const U64 address = ELF_GetAddrOfText(QString::fromLatin1(function));
            EXPECT_TRUE(nm.at(function).count(address)) << function << " at " << std::hex << address;
        }
        // The code at 0 is the reset handler's; the discarded function is named nowhere.
        const ELF_SYM_HANDLE atZero = ELF_GetFuncAtAddr(0, false);
        ASSERT_NE(atZero, 0u);
        EXPECT_STREQ(ELFAPI_GetSymName(atZero), "Reset_Handler");
        for (U64 address = 0; address < 0x20; address += 2)
            for (ELF_SYM_HANDLE handle : ELF_GetFuncsAtAddrCached(address)) {
                const char *found = handle ? ELFAPI_GetSymName(handle) : nullptr;
                EXPECT_TRUE(!found || (std::string(found) != "discarded_fn" && std::string(found) != "twice"))
                    << found << " at " << address;
            }
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

namespace {

// The call site, code range and origin of every inlined instance as the open
// found them, in list order.
struct INSTANCE_ANSWERS
{
    std::vector<std::tuple<U64, int, int, int, U64, U64, U64>> Rows;
    size_t Kept = 0; // instances whose call site the image gave without the library
};

INSTANCE_ANSWERS InstanceAnswersOf(const std::string &path)
{
    INSTANCE_ANSWERS answers;
    ElfTest::OpenProgram program(path);
    EXPECT_TRUE(program.Opened) << path;
    if (!program.Opened || !ELF_ProgramFile || !ELF_ProgramFile->Debug)
        return answers;
    const ELF_DEBUG_STATE *debug = ELF_ProgramFile->Debug;
    const CChunkedArray &instances = debug->Lists[ELF_LIST_INLINE_FUNCTIONS];
    for (I64 i = 0; i < instances.Count; ++i) {
        const ELF_SYM_HANDLE handle = ELFAPI_MakeDieHandle(ELF_ProgramFile, instances.GetU64(i));
        const CSrcLoc site = ELF_GetInlineCallSrcLoc(handle);
        const CAddrRange range = ELF_GetSymAddrRange(handle);
        const ELF_SYM_HANDLE origin = ELFAPI_GetAbstractOriginOf(handle);
        answers.Rows.emplace_back(instances.GetU64(i), site.FileNo, site.Line, site.Column, range.start,
                                  range.size, origin ? ElfHandle_DieKey(origin) : 0);
        ELF_KEPT_CALL_SITE kept;
        answers.Kept += ELFAPI_GetKeptCallSite(handle, &kept);
    }
    return answers;
}

} // namespace

// Opens every fixture and the large program with the walk's entry scanner and
// without, and compares the answers row by row. Rows holds the answers in list
// order, Kept those read from the image: more than half of them must be.
template <typename ANSWERS> void ExpectImageReadingEqualsLibrarys(ANSWERS (*answersOf)(const std::string &))
{
    size_t kept = 0, rows = 0;
    for (const std::string &path : ElfTest::ProgramFixturesAndLargeProgram()) {
        SCOPED_TRACE(path);
        const ANSWERS fromImage = answersOf(path);
        ANSWERS library;
        {
            ElfTest::EntryScanOff off;
            library = answersOf(path);
        }
        EXPECT_EQ(library.Kept, 0u);
        kept += fromImage.Kept;
        rows += fromImage.Rows.size();
        ASSERT_EQ(fromImage.Rows.size(), library.Rows.size());
        for (size_t i = 0; i < fromImage.Rows.size(); ++i)
            ASSERT_EQ(fromImage.Rows[i], library.Rows[i]) << "row " << i;
    }
    EXPECT_GT(kept, rows / 2) << kept << " of " << rows << " answers read from the image";
}

// What the open reads of every inlined instance without the library (its call
// site, code range and origin) is what the library's reading gives.
TEST(ModelFunctions, InstancesReadFromTheImageEqualTheLibrarysReading)
{
    ExpectImageReadingEqualsLibrarys(InstanceAnswersOf);
}

namespace {

// The full name of a function as the library's reading gives it: a linkage name of
// its own or of the entries its specification names, else its name.
std::string LibraryFullName(ELF_SYM_HANDLE handle)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    for (int depth = 0; die && depth < 16; ++depth) {
        const char *linkage = ELFAPI_GetAttrString(die, DW_AT_linkage_name);
        if (!linkage)
            linkage = ELFAPI_GetAttrString(die, DW_AT_MIPS_linkage_name);
        if (linkage)
            return linkage;
        die = ELFAPI_GetSpecTarget(die);
    }
    const char *name = ELFAPI_GetSymName(handle);
    return name ? name : "";
}

// The unit, full name and name of every function entry the walk listed, in list
// order: read from the image where it can be, else through the library.
struct FUNCTION_ANSWERS
{
    std::vector<std::tuple<U64, U64, std::string, std::string>> Rows;
    size_t Kept = 0; // functions whose full name the image gave without the library
};

FUNCTION_ANSWERS FunctionAnswersOf(const std::string &path)
{
    FUNCTION_ANSWERS answers;
    ElfTest::OpenProgram program(path);
    EXPECT_TRUE(program.Opened) << path;
    if (!program.Opened)
        return answers;
    if (!ELF_ProgramFile || !ELF_ProgramFile->Debug)
        return answers;
    const CChunkedArray &functions = ELF_ProgramFile->Debug->Lists[ELF_LIST_FUNCTIONS];
    for (I64 i = 0; i < functions.Count; ++i) {
        const ELF_SYM_HANDLE handle = ELFAPI_MakeDieHandle(ELF_ProgramFile, functions.GetU64(i));
        const ELF_SYM_HANDLE unit = ELFAPI_GetSymUnit(handle);
        const char *kept = nullptr;
        const bool keptFull = ELFAPI_GetKeptOwnName(handle, true, &kept);
        const std::string full = keptFull ? kept : LibraryFullName(handle);
        const bool keptOwn = ELFAPI_GetKeptOwnName(handle, false, &kept);
        const char *library = keptOwn ? nullptr : ELFAPI_GetSymName(handle);
        const std::string name = keptOwn ? kept : library ? library : "";
        answers.Rows.emplace_back(ElfHandle_DieKey(handle), unit ? ElfHandle_DieKey(unit) : 0, full, name);
        answers.Kept += keptFull;
    }
    return answers;
}

} // namespace

// The unit and the names of every function that the open reads from the image
// are what the library's reading gives.
TEST(ModelFunctions, FunctionNamesAndUnitsReadFromTheImageEqualTheLibrarysReading)
{
    ExpectImageReadingEqualsLibrarys(FunctionAnswersOf);
}
