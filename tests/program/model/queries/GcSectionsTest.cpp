// Programs linked with --gc-sections: the debug information keeps the functions the
// linker discarded at address 0, over the real code there and after it. The rule that
// keeps them out, case by case, and the programs against their oracles. At every
// instruction of the code the program keeps, the function and scope queries and the
// address form of source locations answer what the code's own debug information says.
// The oracle is addr2line over the object file the program was linked from, where each
// function has its own section and nothing is discarded yet: the code at address A of
// function F (at nm's address S) is offset A - S of F's section there.

#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "foundation/SrcLoc.h"
#include "program/model/DiscardedCode.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// A function symbol of `objdump -t`: its section, value and size.
struct FUNCTION_SYMBOL
{
    std::string Section;
    U64 Value = 0;
    U64 Size = 0;
};

// The sized function symbols of a file by name (Thumb bit cleared).
std::map<std::string, FUNCTION_SYMBOL> LinkedFunctionSymbols(const std::string &path)
{
    std::map<std::string, FUNCTION_SYMBOL> functions;
    const telvo_test::ChildResult result =
        telvo_test::runChild({ElfTest::ToolFor(path, "objdump"), "-t", path}, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 00000014 g     F .text.main	00000058 main
    static const std::regex row("^([0-9a-fA-F]+) (.{7}) (\\S+)\\s+([0-9a-fA-F]+) (\\S+)$");
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, row) || match[2].str()[6] != 'F')
            continue;
        const U64 size = std::stoull(match[4].str(), nullptr, 16);
        if (size != 0)
            functions[match[5].str()] =
                FUNCTION_SYMBOL{match[3].str(), std::stoull(match[1].str(), nullptr, 16) & ~1ull, size};
    }
    return functions;
}

// addr2line's inline frames (innermost first) at offsets of one section of an object.
std::map<U64, std::vector<ElfTest::INLINE_FRAME>>
FramesInSection(const std::string &object, const std::string &section, const std::vector<U64> &offsets)
{
    return ElfTest::InlineFrames(
        {ElfTest::ToolFor(object, "addr2line"), "-f", "-i", "-a", "-j", section, "-e", object}, offsets);
}

std::string NameOf(ELF_SYM_HANDLE handle)
{
    const char *name = handle ? ELFAPI_GetSymName(handle) : nullptr;
    return name ? name : "-";
}

// The name a scope symbol's enclosing function goes by: its origin's for an inlined
// instance.
std::string FunctionNameOf(ELF_SYM_HANDLE function)
{
    Dwarf_Die die = function ? ELFAPI_GetDieOfHandle(function) : nullptr;
    for (int depth = 0; die && depth < 4; ++depth) {
        if (const char *name = ELFAPI_GetAttrString(die, DW_AT_name))
            return name;
        die = ELFAPI_GetAbstractOrigin(die);
    }
    return NameOf(function);
}

std::string GcHex(U64 value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Reports the first ten differences at addresses, counted in *count.
auto Mismatches(int *count, const char *oracle)
{
    return [count, oracle](U64 address, const std::string &what, const std::string &ours,
                           const std::string &theirs) {
        if (++*count <= 10)
            ADD_FAILURE() << GcHex(address) << " " << what << ": ours " << ours << ", " << oracle << " "
                          << theirs;
    };
}

} // namespace

TEST(GcSectionsOracle, KeptCodeAnswersAsItsObjectSays)
{
    int programs = 0;
    for (const char *compiler : {"gcc", "clang"}) {
        const std::string path = ElfTest::TargetPath(std::string("gc-sections-") + compiler + ".elf");
        const std::string object = ElfTest::TargetPath(std::string("gc-sections-") + compiler + ".o");
        SCOPED_TRACE(path);
        if (!std::ifstream(path).good() || !std::ifstream(object).good()) {
            ADD_FAILURE() << "not built (scripts/setup installs the compilers)";
            continue;
        }
        const std::map<std::string, FUNCTION_SYMBOL> linked = LinkedFunctionSymbols(path);
        const std::map<std::string, FUNCTION_SYMBOL> compiled = LinkedFunctionSymbols(object);
        ASSERT_TRUE(compiled.count("discarded_long") && !linked.count("discarded_long"))
            << "the linker kept the function meant to be discarded";
        const std::vector<U64> instructions = ObjdumpTest::InstructionStarts(path);

        // What the object says at each instruction of every function of the unit that the
        // program keeps.
        std::map<U64, std::vector<ElfTest::INLINE_FRAME>> expected;
        for (const auto &[name, symbol] : compiled) {
            auto kept = linked.find(name);
            if (kept == linked.end())
                continue;
            std::vector<U64> offsets;
            for (U64 address : instructions)
                if (address >= kept->second.Value && address < kept->second.Value + kept->second.Size)
                    offsets.push_back(address - kept->second.Value + symbol.Value);
            for (const auto &[offset, frames] : FramesInSection(object, symbol.Section, offsets))
                expected[offset - symbol.Value + kept->second.Value] = frames;
        }
        ASSERT_TRUE(expected.count(0)) << "no code at address 0";

        ElfTest::OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        std::set<std::string> keptNames;
        for (const auto &[name, symbol] : linked)
            keptNames.insert(name);
        int mismatches = 0;
        const auto mismatch = Mismatches(&mismatches, "the object's");
        for (const auto &[address, frames] : expected) {
            if (frames.empty() || frames.front().Function == "??")
                continue;
            const ElfTest::INLINE_FRAME &inner = frames.front();
            const std::string place = inner.File + ":" + std::to_string(inner.Line);

            // The address form of a source location names the line of the code there.
            CSrcLoc loc = CSrcLoc::Parse(QString::fromStdString(GcHex(address)), false);
            loc.Column = 0;
            if (inner.Line != 0 && loc.ToString().toStdString() != place)
                mismatch(address, "location", loc.ToString().toStdString(), place);

            QMutexLocker locker(&ELF_ModelMutex);
            const ELF_SYM_HANDLE innermost = ELF_GetFuncAtAddr(address, false);
            const ELF_SYM_HANDLE outermost = ELF_GetFuncAtAddr(address, true);
            if (FunctionNameOf(innermost) != inner.Function)
                mismatch(address, "innermost function", FunctionNameOf(innermost), inner.Function);
            if (NameOf(outermost) != frames.back().Function)
                mismatch(address, "outermost function", NameOf(outermost), frames.back().Function);

            // The scope there is that function's, and its locals are its own.
            ELF_SetScopeAddr(address);
            if (ELF_ScopeFunc != innermost)
                mismatch(address, "scope", NameOf(ELF_ScopeFunc), NameOf(innermost));
            for (ELF_SYM_HANDLE local : ELF_GetScopeSymbols(true))
                for (ELF_SYM_HANDLE ancestor : ELF_GetAncestors(local)) {
                    const U16 tag = ELF_GetSymTag(ancestor);
                    if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine)
                        continue;
                    const std::string owner = FunctionNameOf(ancestor);
                    bool inFrames = keptNames.count(owner) != 0;
                    for (const ElfTest::INLINE_FRAME &frame : frames)
                        inFrames = inFrames || frame.Function == owner;
                    if (!inFrames)
                        mismatch(address, "local " + NameOf(local) + " of", owner, inner.Function);
                    break;
                }
        }
        EXPECT_EQ(mismatches, 0);
        ++programs;
    }
    EXPECT_EQ(programs, 2);
}

// ---- The rule for code at 0 (DiscardedCode.h) ------------------------------------------

namespace {

// A program with an executable section [0x40, 0x400) behind a 0x40-byte vector table at 0,
// whose first live line sequence starts at `firstLive`.
MODEL_DISCARDED_CODE CodeBehindVectors(U64 firstLive)
{
    MODEL_DISCARDED_CODE code;
    code.ExecSections = {{0x40, 0x400}};
    code.SectionsRead = true;
    code.FirstLiveLineAddr = firstLive;
    return code;
}

} // namespace

TEST(GcSectionsRule, CodeAtZeroIsDiscardedOutsideCodeOrOverLiveCode)
{
    struct CASE
    {
        const char *Name;
        std::vector<std::pair<U64, U64>> Sections;
        U64 FirstLive;
        U64 Start;
        U64 Size;
        bool Discarded;
    };
    const CASE cases[] = {
        {"inside the vector table (data)", {{0x40, 0x400}}, 0x40, 0, 0x14, true},
        {"reaching over the first live code", {{0x40, 0x400}}, 0x40, 0, 0x60, true},
        {"real code at 0, alone", {{0x0, 0x400}}, 0x10, 0, 0x10, false},
        {"at 0 in code, over a live sequence", {{0x0, 0x400}}, 0x10, 0, 0x30, true},
        {"across the end of the only code section", {{0x0, 0x20}}, ~0ull, 0, 0x30, true},
        {"not at 0: never this rule's", {{0x40, 0x400}}, 0x40, 0x44, 0x60, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        MODEL_DISCARDED_CODE code = CodeBehindVectors(c.FirstLive);
        code.ExecSections = c.Sections;
        EXPECT_EQ(ElfDiscarded_IsDiscardedAtZero(code, c.Start, c.Size), c.Discarded);
    }
    // Before the sections are read, only a live sequence's code discards.
    MODEL_DISCARDED_CODE unread;
    EXPECT_FALSE(ElfDiscarded_IsDiscardedAtZero(unread, 0, 0x14));
}

TEST(GcSectionsRule, SequencesAtZeroGoLiveSequencesStay)
{
    // Discarded sequences at 0 over the vector table and over the first live code, live
    // ones behind them: also one without a function symbol spanning it (hand-written
    // start-up code without a size), which a rule by symbols alone would drop.
    MODEL_DISCARDED_CODE code;
    code.ExecSections = {{0x40, 0x400}};
    code.SectionsRead = true;
    const std::vector<ELF_LINE_SEQUENCE_SPAN> sequences = {{0, 0x14},    {0x40, 0x84}, {0, 0x60},
                                                           {0x84, 0x94}, {0x94, 0xa0}, {0, 0x8}};
    const std::vector<bool> discarded = ElfDiscarded_MarkSequences(code, nullptr, false, sequences);
    EXPECT_EQ(discarded, (std::vector<bool>{true, false, true, false, false, true}));
    EXPECT_EQ(code.FirstLiveLineAddr, 0x40u);
}

// The kernel linked with --gc-sections (vector table at 0, discarded functions' debug
// information over it and over the first functions): every address of a kept row of its
// line table answers the file and line addr2line gives, and lies in the function nm
// gives; each file's lowest line address is its lowest kept statement row's; nothing answers for the
// vector table. The kept rows are objdump's, without the sequences that start below the
// code sections (addr2line and gdb leave those out too).
TEST(GcSectionsOracle, KernelLineTableAnswersAsAddr2line)
{
    int programs = 0;
    for (const char *name : {"rtos-kernel-O0.elf", "rtos-kernel-O2.elf", "rtos-kernel-Os.elf",
                             "rtos-kernel-O2-dwarf4.elf", "rtos-kernel-Os-dwarf4.elf"}) {
        const std::string path = ElfTest::TargetPath(name);
        SCOPED_TRACE(path);
        if (!std::ifstream(path).good()) {
            ADD_FAILURE() << "not built (scripts/setup installs the compilers)";
            continue;
        }
        const std::vector<ObjdumpTest::LINE_SEQUENCE> sequences = ObjdumpTest::ReadDecodedLines(path);
        const std::vector<ObjdumpTest::LINE_SEQUENCE> continued =
            ObjdumpTest::WithLineZeroContinued(sequences);
        std::map<U64, int> rowsAt;
        std::set<U64> rowAddrs;
        std::map<std::string, U64> lowestOfFile;
        for (const ObjdumpTest::LINE_SEQUENCE &sequence : sequences)
            for (const ObjdumpTest::LINE_ROW &row : sequence.Rows) {
                if (row.Address >= sequence.End)
                    continue;
                rowAddrs.insert(row.Address);
                ++rowsAt[row.Address];
                // A file's line addresses are its statement rows' (the table marks them).
                if (!row.Statement)
                    continue;
                auto known = lowestOfFile.find(row.File);
                if (known == lowestOfFile.end() || row.Address < known->second)
                    lowestOfFile[row.File] = row.Address;
            }
        ASSERT_FALSE(rowAddrs.empty());
        ASSERT_GE(*rowAddrs.begin(), 0x40u) << "a kept row inside the vector table";
        const std::vector<U64> addresses(rowAddrs.begin(), rowAddrs.end());
        const std::map<U64, std::vector<ElfTest::INLINE_FRAME>> frames = ElfTest::InlineFrames(
            {ElfTest::ToolFor(path, "addr2line"), "-f", "-i", "-a", "-e", path}, addresses);
        const std::map<std::string, FUNCTION_SYMBOL> symbols = LinkedFunctionSymbols(path);

        ElfTest::OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        int mismatches = 0;
        const auto mismatch = Mismatches(&mismatches, "the oracle's");
        for (U64 address : addresses) {
            auto found = frames.find(address);
            if (found == frames.end() || found->second.empty() || found->second.front().Line == 0)
                continue;
            const ElfTest::INLINE_FRAME &inner = found->second.front();
            CSrcLoc loc = CSrcLoc::Parse(QString::fromStdString(GcHex(address)), false);
            loc.Column = 0;
            const std::string place = inner.File + ":" + std::to_string(inner.Line);
            // Where a statement row shares its address with later rows of other lines,
            // addr2line takes the last row and gdb (whose rule the model follows) the
            // statement row: either names the code there.
            std::string gdbPlace = place;
            if (rowsAt[address] > 1)
                if (const ObjdumpTest::LINE_ROW *row = ObjdumpTest::StatementRowInEffect(continued, address))
                    gdbPlace = row->File + ":" + std::to_string(row->Line);
            const std::string ours = loc.ToString().toStdString();
            if (ours != place && ours != gdbPlace)
                mismatch(address, "location", ours, place + " or " + gdbPlace);
            // The sized function of nm around the address is the outermost function there.
            for (const auto &[function, symbol] : symbols) {
                if (address < symbol.Value || address >= symbol.Value + symbol.Size)
                    continue;
                QMutexLocker locker(&ELF_ModelMutex);
                const std::string ours = NameOf(ELF_GetFuncAtAddr(address, true));
                if (ours != function)
                    mismatch(address, "function", ours, function);
            }
        }
        for (const auto &[file, lowest] : lowestOfFile) {
            for (U32 fileNo : ELF_GetSrcFileNumbers()) {
                if (ObjdumpTest::BaseName(ELF_GetSrcFilePath(fileNo).toStdString()) != file)
                    continue;
                U64 ours = ~0ull, highest = 0;
                QMutexLocker locker(&ELF_ModelMutex);
                ElfLineMap_FileAddrBounds(I32(fileNo), &ours, &highest);
                if (ours != lowest)
                    mismatch(lowest, "lowest address of " + file, GcHex(ours), GcHex(lowest));
            }
        }
        {
            QMutexLocker locker(&ELF_ModelMutex);
            for (U64 address = 0; address < 0x40; address += 2) {
                if (ELF_GetFuncAtAddr(address, true) != 0)
                    mismatch(address, "function in the vector table",
                             NameOf(ELF_GetFuncAtAddr(address, true)), "-");
                if (!ELF_GetSrcLocsAtAddr(address).isEmpty())
                    mismatch(address, "line in the vector table", "a line", "none");
            }
        }
        EXPECT_EQ(mismatches, 0);
        ++programs;
    }
    EXPECT_EQ(programs, 5);
}
