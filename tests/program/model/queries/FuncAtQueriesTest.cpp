// The function at an address inside nested inlined code against addr2line, the main
// function against nm, addresses of texts against gdb's "info line", function
// source spans and the functions without source.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "FunctionSymbols.h"
#include "ObjdumpCoreLink.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using ElfTest::OpenProgram;

namespace {

// Three levels of inlined functions; the volatile stores keep each level's code apart.
const char *const NESTED_INLINE_C =
    "volatile int sink;\n"
    "static inline __attribute__((always_inline)) int leaf(int v) { sink = v; return v * 3 + 1; }\n"
    "static inline __attribute__((always_inline)) int mid(int v) { int r = leaf(v); sink = r; return r ^ (v "
    ">> 2); "
    "}\n"
    "static inline __attribute__((always_inline)) int top(int v) { int r = mid(v); sink = r + 1; return r + "
    "7; }\n"
    "int run(int v) { return top(v) + top(v ^ sink); }\n"
    "int main(void) { sink = run(sink); return 0; }\n";

std::string BuildNestedInlineProgram(const QTemporaryDir &dir)
{
    const std::string gcc = telvo_test::findProgram("arm-none-eabi-gcc");
    if (gcc.empty())
        return "";
    const std::string source = dir.filePath("nested.c").toStdString();
    const std::string output = dir.filePath("nested.elf").toStdString();
    std::ofstream(source) << NESTED_INLINE_C;
    const telvo_test::ChildResult built =
        telvo_test::runChild({gcc, "-mcpu=cortex-m4", "-mthumb", "-O2", "-g", "-nostdlib", "-nostartfiles",
                              "-Wl,-e,main", "-Wl,-Ttext=0x08000000", "-o", output, source},
                             60000);
    return built.exitCode == 0 ? output : "";
}

// Every name an inline frame of addr2line may show for a handle: its name and the
// linkage names along its origin and specification links.
std::set<std::string> NamesOf(ELF_SYM_HANDLE handle)
{
    std::set<std::string> names;
    if (const char *name = ELFAPI_GetSymName(handle))
        names.insert(name);
    Dwarf_Die die = handle ? ELFAPI_GetDieOfHandle(handle) : nullptr;
    for (int depth = 0; die && depth < 6; ++depth) {
        for (Dwarf_Half attribute : {Dwarf_Half(DW_AT_linkage_name), Dwarf_Half(DW_AT_name)})
            if (const char *name = ELFAPI_GetAttrString(die, attribute))
                names.insert(name);
        Dwarf_Die next = ELFAPI_GetAbstractOrigin(die);
        die = next ? next : ELFAPI_GetSpecTarget(die);
    }
    return names;
}

// The function names of the inline frames at each address, innermost first.
std::map<U64, std::vector<std::string>> RunFrames(const std::vector<std::string> &command,
                                                  const std::vector<U64> &addresses)
{
    std::map<U64, std::vector<std::string>> names;
    for (const auto &[address, frames] : ElfTest::InlineFrames(command, addresses))
        for (const ElfTest::INLINE_FRAME &frame : frames)
            names[address].push_back(frame.Function);
    return names;
}

std::vector<std::string> NestedInlineFixtures(const std::string &built)
{
    std::vector<std::string> files;
    if (!built.empty())
        files.push_back(built);
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (path.find("/malformed/") == std::string::npos && path.find("-O2") != std::string::npos)
            files.push_back(path);
    return files;
}

bool HasInlinedAncestor(ELF_SYM_HANDLE handle)
{
    for (ELF_SYM_HANDLE ancestor : ELF_GetAncestors(handle))
        if (ELF_GetSymTag(ancestor) == DW_TAG_inlined_subroutine)
            return true;
    return false;
}

// The address ranges ([low, high)) of the entries of compiled units (not the
// assembler's) that `accept` takes, as llvm-dwarfdump gives them.
std::vector<std::pair<U64, U64>> EntryRanges(const DwarfOracle::Dump &dump,
                                             const std::function<bool(const DwarfOracle::Entry &)> &accept)
{
    std::vector<std::pair<U64, U64>> ranges;
    for (const DwarfOracle::Entry &entry : dump.Entries) {
        if (entry.In != DwarfOracle::Section::Info || !accept(entry))
            continue;
        const DwarfOracle::Entry &unit = dump.Entries[size_t(dump.Units[size_t(entry.Unit)].Root)];
        if (unit.StringOf("DW_AT_producer").rfind("GNU AS", 0) == 0)
            continue;
        const std::vector<std::pair<U64, U64>> own = dump.CodeRangesOf(entry);
        ranges.insert(ranges.end(), own.begin(), own.end());
    }
    return ranges;
}

// Whether a sized function symbol (readelf) holds the address. --gc-sections leaves the
// entries of discarded functions at address 0, over real code and the padding between
// functions, and addr2line and llvm-symbolizer name them there: an instruction start that
// no function symbol holds is no function's code.
bool InFunctionSymbol(const std::vector<ElfTest::FunctionSymbol> &symbols, U64 address)
{
    return !ElfTest::SymbolsAt(symbols, address).empty();
}

// Programs whose inlined code addr2line reads whole: GCC's C programs.
bool ReadByAddr2LineAlone(const std::string &path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.find("clang") == std::string::npos && name.find("cpp") == std::string::npos;
}

// Names the first few addresses whose innermost or outermost function differs from addr2line's.
void ReportFuncAtMismatch(U64 address, ELF_SYM_HANDLE inner, ELF_SYM_HANDLE outer,
                          const std::vector<std::string> &frames, int &mismatches)
{
    if (++mismatches > 5)
        return;
    ADD_FAILURE() << std::hex << "0x" << address << ": innermost "
                  << (ELFAPI_GetSymName(inner) ? ELFAPI_GetSymName(inner) : "-") << " vs " << frames.front()
                  << ", outermost " << (ELFAPI_GetSymName(outer) ? ELFAPI_GetSymName(outer) : "-") << " vs "
                  << frames.back();
}

} // namespace

// At every instruction start of the optimised C programs of GCC, the innermost
// function is addr2line's first inline frame and the outermost its last, as
// `addr2line -f -i` alone says.
TEST(FuncAtQueriesOracle, NestedInlinesGiveTheDeepestInstance)
{
    QTemporaryDir dir;
    const std::string built = BuildNestedInlineProgram(dir);
    ASSERT_FALSE(built.empty()) << "arm-none-eabi-gcc could not build the program";
    int nestedSeen = 0;
    for (const std::string &path : NestedInlineFixtures(built)) {
        if (!ReadByAddr2LineAlone(path))
            continue;
        SCOPED_TRACE(path);
        // The instruction starts inside the functions that compiled units describe
        // (padding has no function; the assembly units of libgcc name one routine by
        // several aliases, whose choice is checked with the function list).
        const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
        ASSERT_TRUE(dump->Ok) << dump->Error;
        const std::vector<std::pair<U64, U64>> ranges = EntryRanges(
            *dump, [](const DwarfOracle::Entry &entry) { return entry.Tag == "DW_TAG_subprogram"; });
        // Code that only a discarded function's stale range covers (lld leaves it at its old
        // offset from 0, over live code without debug information) is described by no function:
        // both tools answer from the stale entry there, so it is not judged.
        const std::vector<std::pair<U64, U64>> discarded = dump->DiscardedFunctionRanges(
            ObjdumpTest::RowInEffect(ObjdumpTest::ReadDecodedLines(path), 0) != nullptr);
        auto inDiscarded = [&](const std::pair<U64, U64> &range) {
            return std::find(discarded.begin(), discarded.end(), range) != discarded.end();
        };
        const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
        std::vector<U64> addresses;
        for (U64 address : ObjdumpTest::InstructionStarts(path))
            for (const auto &range : ranges)
                if (range.first <= address && address < range.second && !inDiscarded(range) &&
                    InFunctionSymbol(symbols, address)) {
                    addresses.push_back(address);
                    break;
                }
        ASSERT_FALSE(addresses.empty()) << "no instructions inside functions";
        const auto oracle =
            RunFrames({ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, addresses);
        ASSERT_FALSE(oracle.empty()) << "addr2line gave no answer";
        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        int mismatches = 0;
        for (U64 address : addresses) {
            auto frames = oracle.find(address);
            ASSERT_TRUE(frames != oracle.end() && !frames->second.empty()) << std::hex << address;
            // Code that addr2line knows no function of (assembly of the C library).
            if (frames->second.back() == "??")
                continue;
            nestedSeen += frames->second.size() > 2;
            const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(address, false);
            const ELF_SYM_HANDLE outer = ELF_GetFuncAtAddr(address, true);
            const bool innerOk = NamesOf(inner).count(frames->second.front()) != 0;
            const bool outerOk = NamesOf(outer).count(frames->second.back()) != 0 &&
                                 ELF_GetSymTag(outer) != DW_TAG_inlined_subroutine;
            if (!innerOk || !outerOk)
                ReportFuncAtMismatch(address, inner, outer, frames->second, mismatches);
        }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_GT(nestedSeen, 0) << "no nested inlined code";
}

namespace {

ELF_SYM_HANDLE ElfDieHandle(Dwarf_Die die)
{
    return ELFAPI_MakeDieHandle(ELFAPI_GetFileOfDie(die),
                                ElfDie_MakeKey(ELFAPI_GetDieOffset(die), ELFAPI_IsInfoDie(die)));
}

// The model's inline frames at an address, innermost first: the deepest instance, the
// instances around it and the function that holds them (the entries the code nests
// in, not the scopes a member function is declared in).
std::vector<ELF_SYM_HANDLE> ModelFrames(U64 address)
{
    std::vector<ELF_SYM_HANDLE> chain;
    const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(address, false);
    if (!inner)
        return chain;
    chain.push_back(inner);
    Dwarf_Die die =
        ELF_GetSymTag(inner) == DW_TAG_inlined_subroutine ? ELFAPI_GetDieOfHandle(inner) : nullptr;
    for (int depth = 0; die && depth < 256; ++depth) {
        die = ELFAPI_GetParentDie(die);
        const U16 tag = die ? ELF_GetSymTag(ElfDieHandle(die)) : 0;
        if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram)
            chain.push_back(ElfDieHandle(die));
        if (tag == DW_TAG_subprogram)
            break;
    }
    return chain;
}

// Whether the model's frames are the tool's: as many, each inlined instance called
// from the line the tool gives the frame around it, the innermost and the outermost
// under one of their names. Frames match by line where names repeat (one function
// inlined twice into one caller).
bool SameFrames(const std::vector<ELF_SYM_HANDLE> &ours, const std::vector<ElfTest::INLINE_FRAME> &theirs)
{
    if (ours.size() != theirs.size() || ours.empty())
        return false;
    for (size_t k = 0; k + 1 < ours.size(); ++k) {
        if (ELF_GetSymTag(ours[k]) != DW_TAG_inlined_subroutine)
            return false;
        if (theirs[k + 1].Line != 0 && ELF_GetInlineCallSrcLoc(ours[k]).Line != theirs[k + 1].Line)
            return false;
    }
    return NamesOf(ours.front()).count(theirs.front().Function) != 0 &&
           NamesOf(ours.back()).count(theirs.back().Function) != 0 &&
           ELF_GetSymTag(ours.back()) != DW_TAG_inlined_subroutine;
}

std::string FramesText(const std::vector<ElfTest::INLINE_FRAME> &frames)
{
    std::string text;
    for (const ElfTest::INLINE_FRAME &frame : frames)
        text += frame.Function + "@" + std::to_string(frame.Line) + " ";
    return text;
}

std::string FramesText(const std::vector<ELF_SYM_HANDLE> &frames)
{
    std::string text;
    for (ELF_SYM_HANDLE frame : frames) {
        const char *name = ELFAPI_GetSymName(frame);
        text += std::string(name ? name : "-") + "@" +
                (ELF_GetSymTag(frame) == DW_TAG_inlined_subroutine
                     ? "call " + std::to_string(ELF_GetInlineCallSrcLoc(frame).Line)
                     : std::string("out of line")) +
                " ";
    }
    return text;
}

} // namespace

// At every instruction start of the optimised programs of clang (DWARF 5) and of GCC's
// C++, the model's inline frames are those of `addr2line -f -i`: the same depth, each
// instance called from the line of the frame around it, the same innermost and
// outermost function. Where binutils cannot read the program (clang's DWARF 5 range
// lists of instances with several ranges; GCC's C++, where it names an inlined member
// by the function it was inlined into), the LLVM symbolizer answers instead.
TEST(FuncAtQueriesOracle, InlineFramesOfClangAndCppProgramsMatchAddr2line)
{
    int programs = 0;
    for (const std::string &path : NestedInlineFixtures("")) {
        if (ReadByAddr2LineAlone(path))
            continue;
        SCOPED_TRACE(path);
        const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
        ASSERT_TRUE(dump->Ok) << dump->Error;
        const std::vector<std::pair<U64, U64>> ranges = EntryRanges(
            *dump, [](const DwarfOracle::Entry &entry) { return entry.Tag == "DW_TAG_subprogram"; });
        // Code that only a discarded function's stale range covers (lld leaves it at its old
        // offset from 0, over live code without debug information) is described by no function:
        // both tools answer from the stale entry there, so it is not judged.
        const std::vector<std::pair<U64, U64>> discarded = dump->DiscardedFunctionRanges(
            ObjdumpTest::RowInEffect(ObjdumpTest::ReadDecodedLines(path), 0) != nullptr);
        auto inDiscarded = [&](const std::pair<U64, U64> &range) {
            return std::find(discarded.begin(), discarded.end(), range) != discarded.end();
        };
        // Instruction starts inside functions, with the number of functions that
        // describe each: two units each keep a copy of an inline function whose code the
        // linker kept once.
        const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
        std::map<U64, int> described;
        for (U64 address : ObjdumpTest::InstructionStarts(path))
            for (const auto &range : ranges)
                if (range.first <= address && address < range.second && !inDiscarded(range) &&
                    InFunctionSymbol(symbols, address))
                    ++described[address];
        std::vector<U64> addresses;
        for (const auto &[address, count] : described)
            addresses.push_back(address);
        ASSERT_FALSE(addresses.empty()) << "no instructions inside functions";
        const auto oracle = ElfTest::InlineFrames(
            {ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, addresses);
        ASSERT_FALSE(oracle.empty()) << "addr2line gave no answer";
        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        std::vector<U64> differing;
        for (U64 address : addresses) {
            auto frames = oracle.find(address);
            ASSERT_TRUE(frames != oracle.end() && !frames->second.empty()) << std::hex << address;
            if (frames->second.back().Function != "??" && !SameFrames(ModelFrames(address), frames->second))
                differing.push_back(address);
        }
        std::map<U64, std::vector<ElfTest::INLINE_FRAME>> second;
        if (!differing.empty()) {
            const std::string symbolizer = telvo_test::findProgram("llvm-symbolizer-14");
            ASSERT_FALSE(symbolizer.empty()) << "llvm-symbolizer-14 is missing (scripts/setup installs it)";
            second = ElfTest::InlineFrames({symbolizer, "--obj=" + path, "--inlining", "--functions=linkage",
                                            "--output-style=GNU", "-a"},
                                           differing);
        }
        int mismatches = 0;
        for (U64 address : differing) {
            auto other = second.find(address);
            const std::vector<ELF_SYM_HANDLE> ours = ModelFrames(address);
            if (other != second.end() && SameFrames(ours, other->second))
                continue;
            // Where two units describe the code, the model may answer from the copy
            // that inlined more: below the instances it adds, the frames are the tool's.
            const std::vector<ElfTest::INLINE_FRAME> &theirs = oracle.at(address);
            if (described[address] > 1 && ours.size() > theirs.size() &&
                SameFrames(std::vector<ELF_SYM_HANDLE>(ours.end() - qsizetype(theirs.size()), ours.end()),
                           theirs))
                continue;
            if (++mismatches <= 8)
                ADD_FAILURE() << std::hex << "0x" << address << ": " << FramesText(ours) << "vs addr2line "
                              << FramesText(theirs)
                              << (other != second.end() ? "and llvm-symbolizer " + FramesText(other->second)
                                                        : std::string());
        }
        EXPECT_EQ(mismatches, 0) << "of " << addresses.size() << " instructions";
        ++programs;
    }
    EXPECT_GT(programs, 0);
}

// The open leaves the function tree and the per-file tables to the first query that
// needs them. Several threads asking at once, right after the open, each get what
// addr2line gives at every instruction (innermost and outermost function) and the
// source file's code range that llvm-dwarfdump gives: the first build is neither
// repeated nor seen half done.
TEST(FuncAtQueriesOracle, ConcurrencyOfFirstQueriesAfterOpenMatchesAddr2line)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildNestedInlineProgram(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the program";
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    // nested.c's code: from the lowest to the highest end of its subprograms' code.
    const std::vector<std::pair<U64, U64>> functionRanges =
        EntryRanges(*dump, [](const DwarfOracle::Entry &entry) { return entry.Tag == "DW_TAG_subprogram"; });
    ASSERT_FALSE(functionRanges.empty());
    U64 fileLow = ~0ull, fileHigh = 0;
    for (const auto &[low, high] : functionRanges) {
        fileLow = std::min(fileLow, low);
        fileHigh = std::max(fileHigh, high);
    }
    std::vector<U64> addresses;
    for (U64 address : ObjdumpTest::InstructionStarts(path))
        for (const auto &range : functionRanges)
            if (range.first <= address && address < range.second) {
                addresses.push_back(address);
                break;
            }
    ASSERT_FALSE(addresses.empty());
    const auto oracle =
        RunFrames({ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, addresses);
    ASSERT_EQ(oracle.size(), addresses.size()) << "addr2line gave no answer for some addresses";

    OpenProgram model(path);
    ASSERT_TRUE(model.Opened);
    {
        QMutexLocker locker(&ELF_ModelMutex);
        ASSERT_FALSE(ElfModel().AddrRanges.FunctionTreeBuilt);
        ASSERT_FALSE(ElfModel().AddrRanges.FileFunctionsBuilt);
    }
    const U32 fileNo = ELF_GetFileNoOfPath(dir.filePath(QStringLiteral("nested.c")));

    struct ANSWER
    {
        ELF_SYM_HANDLE Inner = 0;
        ELF_SYM_HANDLE Outer = 0;
    };
    constexpr size_t THREADS = 4;
    std::vector<std::vector<ANSWER>> answers(THREADS, std::vector<ANSWER>(addresses.size()));
    std::vector<CAddrRange> fileRanges(THREADS);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere, half of them with the file's tables.
            if (t % 2)
                fileRanges[t] = ELF_GetSrcFileAddrRange(fileNo);
            for (size_t k = 0; k < addresses.size(); ++k) {
                const size_t i = (k + t * addresses.size() / THREADS) % addresses.size();
                answers[t][i] = {ELF_GetFuncAtAddr(addresses[i], false),
                                 ELF_GetFuncAtAddr(addresses[i], true)};
            }
            if (t % 2 == 0)
                fileRanges[t] = ELF_GetSrcFileAddrRange(fileNo);
        });
    for (std::thread &thread : threads)
        thread.join();

    QMutexLocker locker(&ELF_ModelMutex);
    for (size_t t = 0; t < THREADS; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(fileRanges[t].start, fileLow);
        EXPECT_EQ(fileRanges[t].End(), fileHigh);
        int mismatches = 0;
        for (size_t i = 0; i < addresses.size(); ++i) {
            const std::vector<std::string> &frames = oracle.at(addresses[i]);
            const ANSWER &answer = answers[t][i];
            if (NamesOf(answer.Inner).count(frames.front()) == 0 ||
                NamesOf(answer.Outer).count(frames.back()) == 0)
                ReportFuncAtMismatch(addresses[i], answer.Inner, answer.Outer, frames, mismatches);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(FuncAtQueries, DeepestInstanceWhateverTheQueryOrder)
{
    // Range pieces of nested instances need not start in nesting order; the answer
    // must not depend on the order the interval query gives.
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    const std::string path = BuildNestedInlineProgram(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the program";
    OpenProgram model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &m = ElfModel();
    int checked = 0;
    for (const ELF_INLINE_INSTANCE &placed : m.FunctionTables.InlineExpansions) {
        if (!placed.Instance || !HasInlinedAncestor(placed.Instance))
            continue;
        const U64 address = ELF_GetSymAddrRange(placed.Instance).start;
        const QList<ELF_SYM_HANDLE> found = ELF_GetFuncsAtAddrCached(address);
        const ELF_SYM_HANDLE deepest = ELF_GetFuncAtAddr(address, false);
        const ELF_SYM_HANDLE outermost = ELF_GetFuncAtAddr(address, true);
        ASSERT_EQ(ELF_GetSymTag(deepest), DW_TAG_inlined_subroutine);
        QList<ELF_SYM_HANDLE> reversed(found.rbegin(), found.rend());
        m.AddrRanges.FuncsAtAddr.insert(address, reversed);
        EXPECT_EQ(ELF_GetFuncAtAddr(address, false), deepest) << std::hex << address;
        EXPECT_EQ(ELF_GetFuncAtAddr(address, true), outermost) << std::hex << address;
        // The deepest lies inside every other instance there.
        for (ELF_SYM_HANDLE handle : found)
            if (handle != deepest && ELF_GetSymTag(handle) == DW_TAG_inlined_subroutine) {
                EXPECT_TRUE(ELF_GetAncestors(deepest).contains(handle));
            }
        m.AddrRanges.FuncsAtAddr.insert(address, found);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(FuncAtQueriesOracle, MainFunctionAndEntryMatchNm)
{
    int checked = 0;
    for (const std::string &path : ElfTest::WellFormedProgramFixtures()) {
        const std::map<std::string, std::set<U64>> nm = QueriesTest::NmSymbols(path);
        if (!nm.count("main"))
            continue;
        SCOPED_TRACE(path);
        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_SYM_HANDLE main = ELF_FindMainFunc();
        ASSERT_NE(main, 0u);
        EXPECT_STREQ(ELFAPI_GetSymName(main), "main");
        EXPECT_EQ(nm.at("main").count(ELF_GetSymAddrRange(main).start), 1u);
        if (ELF_GetDwarfMainFunc()) {
            // The debug information's main wins over the symbol-table entry.
            EXPECT_FALSE(ELF_IsElfSymHandle(main));
            EXPECT_EQ(main, ELF_GetDwarfMainFunc());
            EXPECT_EQ(nm.at("main").count(ELF_GetEntryFuncPC()), 1u);
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(FuncAtQueries, MainOfAProgramWithoutDebugInformation)
{
    QTemporaryDir dir;
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    std::string objcopy;
    ASSERT_TRUE(telvo_test::toolInstalled("arm-none-eabi-objcopy", &objcopy));
    const std::string path = QueriesTest::BuildTinyProgram(dir);
    ASSERT_FALSE(path.empty()) << "arm-none-eabi-gcc could not build the tiny program";
    const std::string stripped = dir.filePath("stripped.elf").toStdString();
    ASSERT_EQ(telvo_test::runChild({objcopy, "--strip-debug", path, stripped}, 60000).exitCode, 0);
    const std::map<std::string, std::set<U64>> nm = QueriesTest::NmSymbols(stripped);
    OpenProgram model(stripped);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE main = ELF_FindMainFunc();
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(ELF_IsElfSymHandle(main));
    EXPECT_EQ(ELF_GetSymAddrRange(main).start, *nm.at("main").begin());
    EXPECT_EQ(ELF_GetDwarfMainFunc(), 0u);
    EXPECT_EQ(ELF_GetEntryFuncPC(), ~0ull);
}

TEST(FuncAtQueries, NothingWithoutAProgram)
{
    ELF_Close();
    EXPECT_EQ(ELF_FindMainFunc(), 0u);
    EXPECT_EQ(ELF_GetDwarfMainFunc(), 0u);
    EXPECT_EQ(ELF_GetEntryFuncPC(), ~0ull);
    EXPECT_EQ(ELF_GetFuncAtAddr(0x08000000, false), 0u);
    EXPECT_EQ(ELF_GetFuncAtSrcLoc(CSrcLoc(1, 1)), 0u);
    EXPECT_TRUE(ELF_GetFuncsWithoutSrc().isEmpty());
    int status = 0;
    ELF_GetAddrRangeOfText("main", &status);
    EXPECT_EQ(status, -1);
    ELF_SetScopeAddr(0x08000000);
    EXPECT_EQ(ELF_ScopeFunc, 0u);
}

namespace {

class FuncAtTinyProgram : public QueriesTest::CTinyProgramTest
{
protected:
    void SetUp() override
    {
        CTinyProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QMutexLocker locker(&ELF_ModelMutex);
        FileNo = ELF_FindFileNoByName("tiny.c");
        ASSERT_NE(FileNo, -1);
    }
    static ELF_SYM_HANDLE Function(const char *name)
    {
        for (ELF_SYM_HANDLE handle : ELF_FindGlobalSymsByName(name))
            if (!ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == DW_TAG_subprogram)
                return handle;
        return 0;
    }

    I32 FileNo = -1;
};

} // namespace

TEST_F(FuncAtTinyProgram, AddressesOfSourceLinesMatchGdb)
{
    // gdb's "info line tiny.c:N" for each line with code.
    const std::vector<int> lines = {12, 14, 19, 21, 24, 29};
    QTemporaryDir scriptDir;
    const std::string script = scriptDir.filePath("lines.gdb").toStdString();
    {
        std::ofstream out(script);
        for (int line : lines)
            out << "info line tiny.c:" << line << "\n";
    }
    const telvo_test::ChildResult gdb =
        telvo_test::runChild({"gdb-multiarch", "-nx", "-batch", "-x", script, Path}, 120000);
    std::map<int, U64> expected;
    std::istringstream output(gdb.out);
    std::string text;
    while (std::getline(output, text)) {
        int line = 0;
        char file[1024] = {};
        unsigned long long address = 0;
        if (std::sscanf(text.c_str(), "Line %d of \"%1023[^\"]\" starts at address 0x%llx", &line, file,
                        &address) == 3)
            expected[line] = address;
    }
    ASSERT_EQ(expected.size(), lines.size()) << gdb.out << gdb.err;
    QMutexLocker locker(&ELF_ModelMutex);
    for (int line : lines) {
        int status = 0;
        const CAddrRange range = ELF_GetAddrRangeOfText(QString("tiny.c:%1").arg(line), &status);
        EXPECT_EQ(status, 1) << line;
        EXPECT_EQ(range.start, expected[line]) << line;
    }
    int status = 0;
    ELF_GetAddrRangeOfText("tiny.c:13", &status); // a blank line
    EXPECT_EQ(status, -1);
}

TEST_F(FuncAtTinyProgram, FunctionAtSourceLines)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE add = Function("add");
    const ELF_SYM_HANDLE nested = Function("nested");
    ASSERT_TRUE(add && nested);
    struct
    {
        I32 Line;
        ELF_SYM_HANDLE Function;
    } cases[] = {{12, add}, {13, add}, {14, add}, {19, nested}, {22, nested}, {23, nested}, {1, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ELF_GetFuncAtSrcLoc(CSrcLoc(FileNo, c.Line)), c.Function) << c.Line;
    }
    EXPECT_EQ(ELF_GetFuncsAtSrcLoc(CSrcLoc(FileNo, 13)).value(0), add);
}

TEST_F(FuncAtTinyProgram, SourceSpans)
{
    QMutexLocker locker(&ELF_ModelMutex);
    struct
    {
        const char *Name;
        I32 First;
        I32 Last;
    } cases[] = {{"add", 10, 15}, {"nested", 16, 25}, {"main", 27, 30}};
    for (const auto &c : cases) {
        CSrcLoc first, last;
        ELF_GetFuncSrcSpan(Function(c.Name), &first, &last);
        EXPECT_EQ(first.FileNo, FileNo) << c.Name;
        EXPECT_EQ(first.Line, c.First) << c.Name;
        EXPECT_EQ(last.FileNo, FileNo) << c.Name;
        EXPECT_EQ(last.Line, c.Last) << c.Name;
    }
    // Not a function: nothing.
    CSrcLoc first(1, 1), last(1, 1);
    ELF_GetFuncSrcSpan(ELF_FindGlobalSymsByName("face").value(0), &first, &last);
    EXPECT_EQ(first, CSrcLoc());
    EXPECT_EQ(last, CSrcLoc());
    ELF_GetFuncSrcSpan(0, nullptr, nullptr);
}

TEST_F(FuncAtTinyProgram, FunctionsWithoutSource)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const QList<ELF_SYM_HANDLE> without = ELF_GetFuncsWithoutSrc();
    QStringList names;
    for (ELF_SYM_HANDLE function : without)
        names.append(QString::fromUtf8(ELFAPI_GetSymName(function)));
    EXPECT_EQ(names, QStringList{"beef"});
    EXPECT_EQ(ELF_GetFuncsWithoutSrc(), without);
}
