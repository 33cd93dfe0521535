// Programs linked with --gc-sections: the debug information keeps the functions the
// linker discarded at address 0, over the real code there and after it. At every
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
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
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
        auto mismatch = [&mismatches](U64 address, const std::string &what, const std::string &ours,
                                      const std::string &theirs) {
            if (++mismatches <= 10)
                ADD_FAILURE() << GcHex(address) << " " << what << ": " << ours << " vs the object's "
                              << theirs;
        };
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
