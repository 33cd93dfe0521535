// Code addresses of ARM programs: GNU as gives libgcc's Thumb assembly routines their
// symbol's value, bit 0 set, as DW_AT_low_pc. The model takes bit 0 of an ARM code
// address as the Thumb mark it is, so such a routine starts at its even address and
// leaves the first byte of the function after it alone. The oracle is the symbol table
// (readelf, Thumb bit cleared as nm shows it) and llvm-dwarfdump for the stored values.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "FunctionSymbols.h"
#include "TinyProgram.h"

#include "common/RequiredTools.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using ElfTest::OpenProgram;

const ElfTest::FunctionSymbol *SizedSymbol(const std::vector<ElfTest::FunctionSymbol> &symbols,
                                           const std::string &name)
{
    for (const ElfTest::FunctionSymbol &symbol : symbols)
        if (symbol.Name == name && symbol.Range.size != 0)
            return &symbol;
    return nullptr;
}

std::string NameOf(ELF_SYM_HANDLE handle)
{
    const char *name = handle ? ELFAPI_GetSymName(handle) : nullptr;
    return name ? name : "(none)";
}

// A byte of a libgcc routine: its offset from the routine's start, or from its end when
// negative (-1 is the last byte).
struct ROUTINE_BYTE
{
    const char *Routine;
    I64 Offset;
};

} // namespace

// __clzsi2 is libgcc's assembly (a Thumb bit in its low_pc), __muldi3 compiled C right after
// it: every byte of both, first and last ones included, is its own routine's.
TEST(ArmCodeAddr, LibgccRoutinesHoldTheirOwnBytes)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    const std::string path = ElfTest::TargetPath("cm0-libgcc-thumb.elf");
    ASSERT_TRUE(std::ifstream(path).good()) << path << " was not built";
    const std::vector<ElfTest::FunctionSymbol> symbols = ElfTest::FunctionSymbols(path);
    const ElfTest::FunctionSymbol *clz = SizedSymbol(symbols, "__clzsi2");
    const ElfTest::FunctionSymbol *mul = SizedSymbol(symbols, "__muldi3");
    ASSERT_TRUE(clz && mul) << "the fixture links no __clzsi2 or no __muldi3";
    // The shape this test is about: the one routine ends where the other starts, and the
    // debug information gives the assembly routine an odd low_pc.
    ASSERT_EQ(clz->Range.End(), mul->Range.start);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    U64 storedLow = 0;
    for (const DwarfOracle::Entry &entry : dump->Entries)
        if (entry.Tag == "DW_TAG_subprogram" && entry.StringOf("DW_AT_name") == "__clzsi2" &&
            entry.Has("DW_AT_low_pc"))
            storedLow = entry.NumberOf("DW_AT_low_pc");
    ASSERT_EQ(storedLow, clz->Range.start | 1) << "__clzsi2's low_pc no longer carries the Thumb bit";

    OpenProgram model(path);
    ASSERT_TRUE(model.Opened);
    QMutexLocker locker(&ELF_ModelMutex);
    const ROUTINE_BYTE cases[] = {{"__clzsi2", 0},  {"__clzsi2", 1}, {"__clzsi2", 2}, {"__clzsi2", -2},
                                  {"__clzsi2", -1}, {"__muldi3", 0}, {"__muldi3", 1}, {"__muldi3", 2},
                                  {"__muldi3", -2}, {"__muldi3", -1}};
    for (const ROUTINE_BYTE &c : cases) {
        const ElfTest::FunctionSymbol &routine = std::string(c.Routine) == "__clzsi2" ? *clz : *mul;
        const U64 address =
            c.Offset >= 0 ? routine.Range.start + U64(c.Offset) : routine.Range.End() - U64(-c.Offset);
        SCOPED_TRACE(std::string(c.Routine) + " at 0x" + QString::number(address, 16).toStdString());
        for (bool enclosing : {false, true}) {
            const ELF_SYM_HANDLE found = ELF_GetFuncAtAddr(address, enclosing);
            EXPECT_EQ(NameOf(found), c.Routine);
        }
    }
    for (const ElfTest::FunctionSymbol *routine : {clz, mul}) {
        SCOPED_TRACE(routine->Name);
        const ELF_SYM_HANDLE handle = ELF_GetFuncAtAddr(routine->Range.start, false);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(ELF_GetSymAddrRange(handle).start, routine->Range.start);
        EXPECT_EQ(ELF_GetSymAddrRange(handle).size, routine->Range.size);
        EXPECT_EQ(ELF_GetAddrOfText(QString::fromStdString(routine->Name)), routine->Range.start);
    }
}

// No function of an ARM program holds the first byte of another, unless the symbol table
// has them overlap as well (libgcc's routines with several entries, such as __aeabi_frsub
// running on into __subsf3).
TEST(ArmCodeAddr, FunctionRangesOverlapOnlyWhereTheSymbolTableHasThemOverlap)
{
    std::vector<std::string> paths;
    for (const std::string &path : ElfTest::ProgramFixtures())
        paths.push_back(path);
    for (const char *kind : {"gc-elf", "thumb-elf"})
        for (const std::string &path : ElfTest::ManifestFiles(kind))
            paths.push_back(path);
    int armPrograms = 0, overlapsBySymbols = 0;
    for (const std::string &path : paths) {
        if (ElfTest::MachineOf(path) != EM_ARM)
            continue;
        SCOPED_TRACE(path);
        ++armPrograms;
        // Where each sized function symbol's code ends, by its start.
        std::multimap<U64, U64> symbolEnds;
        for (const ElfTest::FunctionSymbol &symbol : ElfTest::FunctionSymbols(path))
            if (symbol.Range.size != 0)
                symbolEnds.emplace(symbol.Range.start, symbol.Range.End());
        auto symbolsOverlap = [&](U64 first, U64 second) {
            // Two symbols, one at each start, whose ranges overlap (first < second).
            auto [from, to] = symbolEnds.equal_range(first);
            for (auto it = from; it != to; ++it)
                if (it->second > second && symbolEnds.count(second))
                    return true;
            return false;
        };

        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        std::vector<std::pair<CAddrRange, ELF_SYM_HANDLE>> functions;
        for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
            // Abstract entries of inlined code stand for their instances, not for code.
            if (!ELF_IsElfSymHandle(function) &&
                ElfModel().FunctionTables.InlineExpansions.Contains(function))
                continue;
            const CAddrRange range = ELF_GetSymAddrRange(function);
            if (range.size != 0)
                functions.emplace_back(range, function);
        }
        ASSERT_FALSE(functions.empty());
        std::sort(functions.begin(), functions.end(),
                  [](const auto &a, const auto &b) { return a.first.start < b.first.start; });
        int reported = 0;
        for (size_t i = 0; i < functions.size(); ++i)
            for (size_t j = i + 1;
                 j < functions.size() && functions[j].first.start < functions[i].first.End(); ++j) {
                const CAddrRange &a = functions[i].first, &b = functions[j].first;
                if (a.start != b.start && symbolsOverlap(a.start, b.start)) {
                    ++overlapsBySymbols;
                    continue;
                }
                if (++reported <= 5)
                    ADD_FAILURE() << std::hex << NameOf(functions[i].second) << " [0x" << a.start << ", 0x"
                                  << a.End() << ") holds 0x" << b.start << ", where "
                                  << NameOf(functions[j].second) << " starts";
            }
        EXPECT_EQ(reported, 0);
    }
    EXPECT_GT(armPrograms, 0);
    // The fixtures hold routines of several entries, which the symbol table has overlap.
    EXPECT_GT(overlapsBySymbols, 0);
}

// Bit 0 is the Thumb mark on ARM alone: a RISC-V code address keeps it.
TEST(ArmCodeAddr, OnlyArmCodeAddressesLoseBitZero)
{
    const struct
    {
        const char *File;
        U64 Expected; // for 0x20400d71
    } cases[] = {{"cm0-libgcc-thumb.elf", 0x20400d70}, {"rv32-libgcc-eh.elf", 0x20400d71}};
    for (const auto &c : cases) {
        const std::string path = ElfTest::TargetPath(c.File);
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::ifstream(path).good()) << path << " was not built";
        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        EXPECT_EQ(ELFAPI_CodeAddrOfFile(ELFAPI_GetProgramFile(), 0x20400d71), c.Expected);
    }
}
