// The current scope against gdb's "info scope", the filters by kind and by ancestor
// name, lookups by name and by address, the scope's index lifetimes and the data
// item labels of the core layer.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelSymbolLists.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using ElfTest::OpenProgram;

namespace {

QString ScopeNameOf(ELF_SYM_HANDLE handle)
{
    const char *name = ELFAPI_GetSymName(handle);
    return name ? QString::fromUtf8(name) : QString();
}

bool IsIdentifier(const QString &name)
{
    static const QRegularExpression identifier("^[A-Za-z_][A-Za-z0-9_]*$");
    return identifier.match(name).hasMatch();
}

// True when one of the entry's own address ranges holds the address.
bool RangesHold(ELF_SYM_HANDLE handle, U64 address)
{
    U64 pairs[2 * 64];
    const I32 count = ELFAPI_GetSymAddrRanges(handle, 64, pairs);
    for (I32 i = 0; i < count && i < 64; ++i)
        if (address >= pairs[2 * i] && address < pairs[2 * i + 1])
            return true;
    return false;
}

// gdb's answer for one function: where "break" puts it and the names "info scope" lists.
struct GdbScope
{
    U64 Pc = ~0ull;
    std::multiset<std::string> Names;
    std::set<std::string> OptimizedOut;
    bool LeftFunction = false; // gdb listed types or functions: it found no function block
};

std::map<std::string, GdbScope> RunGdbInfoScope(const std::string &path,
                                                const std::vector<std::string> &functions)
{
    QTemporaryDir dir;
    const std::string script = dir.filePath("scope.gdb").toStdString();
    {
        std::ofstream out(script);
        for (const std::string &function : functions)
            out << "echo @@" << function << "\\n\nbreak " << function << "\ninfo scope " << function << "\n";
    }
    const telvo_test::ChildResult gdb = telvo_test::runChild(
        {"gdb-multiarch", "-nx", "-batch", "-ex", "set confirm off", "-x", script, path}, 240000);
    std::map<std::string, GdbScope> scopes;
    std::istringstream lines(gdb.out);
    std::string line;
    GdbScope *current = nullptr;
    static const std::regex breakAt("^Breakpoint [0-9]+ at 0x([0-9a-fA-F]+)");
    static const std::regex symbol("^Symbol (\\S+) is (.*)$");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (line.rfind("@@", 0) == 0) {
            current = &scopes[line.substr(2)];
        } else if (!current) {
            continue;
        } else if (std::regex_search(line, match, breakAt)) {
            current->Pc = std::stoull(match[1].str(), nullptr, 16);
        } else if (std::regex_match(line, match, symbol)) {
            const std::string what = match[2].str();
            if (what == "contains no locals.")
                continue;
            if (what.rfind("a typedef", 0) == 0 || what.rfind("a function at", 0) == 0)
                current->LeftFunction = true;
            current->Names.insert(match[1].str());
            if (what == "optimized out.")
                current->OptimizedOut.insert(match[1].str());
        }
    }
    return scopes;
}

// The discarded functions' ranges of a program, as llvm-dwarfdump gives them (gdb's block
// lookup can land in one of them at a live PC and list that function's locals there).
std::vector<std::pair<U64, U64>> DiscardedFunctionRanges(const std::string &path)
{
    const bool liveCodeAtZero = ObjdumpTest::RowInEffect(ObjdumpTest::ReadDecodedLines(path), 0) != nullptr;
    return DwarfOracle::Load(path)->DiscardedFunctionRanges(liveCodeAtZero);
}

} // namespace

// For each function, the locals gdb's "info scope" lists at gdb's breakpoint address. Where that
// address also lies in a discarded function's stale range, gdb may answer with the discarded
// function's locals: those functions are not judged (counted and named), the rest are.
TEST(ScopeQueriesOracle, ScopeSymbolsMatchGdbInfoScope)
{
    int compared = 0;
    for (const std::string &path : ElfTest::WellFormedProgramFixtures()) {
        SCOPED_TRACE(path);
        OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        // Functions gdb can name without doubt: debug-information functions of a
        // plain name that no other function bears.
        std::map<std::string, ELF_SYM_HANDLE> byName;
        std::map<std::string, int> nameCount, symbolCount;
        {
            QMutexLocker locker(&ELF_ModelMutex);
            for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
                const QString name = ScopeNameOf(function);
                ++nameCount[name.toStdString()];
                if (!ELF_IsElfSymHandle(function) && IsIdentifier(name) && ELF_GetSymAddrRange(function).size)
                    byName[name.toStdString()] = function;
            }
            for (const ELF_SYM_HANDLE symbol : ElfModel().SymbolLists.ElfSymbols)
                if (ELF_IsFunction(symbol))
                    ++symbolCount[ScopeNameOf(symbol).toStdString()];
        }
        std::vector<std::string> names;
        for (const auto &[name, function] : byName)
            if (nameCount[name] == 1 && symbolCount[name] <= 1)
                names.push_back(name);
        ASSERT_FALSE(names.empty());
        const std::map<std::string, GdbScope> oracle = RunGdbInfoScope(path, names);
        ASSERT_FALSE(oracle.empty()) << "gdb gave no answer";

        const std::vector<std::pair<U64, U64>> discarded = DiscardedFunctionRanges(path);
        std::string unjudged;
        int mismatches = 0;
        for (const std::string &name : names) {
            auto answer = oracle.find(name);
            if (answer == oracle.end() || answer->second.Pc == ~0ull || answer->second.LeftFunction)
                continue;
            const U64 pc = answer->second.Pc;
            if (std::any_of(discarded.begin(), discarded.end(), [pc](const std::pair<U64, U64> &range) {
                    return pc >= range.first && pc < range.second;
                })) {
                unjudged += name + " ";
                continue;
            }
            QMutexLocker locker(&ELF_ModelMutex);
            ELF_SetScopeAddr(pc);
            // gdb lists the blocks from the one at the PC up to the function: the
            // locals whose nearest block holds the PC. A block without code is no
            // block to gdb (its locals belong to the block around it), and a nameless
            // local (an unnamed parameter) is not listed.
            std::multiset<std::string> mine;
            for (ELF_SYM_HANDLE local : ELF_GetScopeSymbols(true)) {
                const QString name = ScopeNameOf(local);
                if (name.isEmpty())
                    continue;
                for (ELF_SYM_HANDLE ancestor : ELF_GetAncestors(local)) {
                    const bool block = ELF_GetSymTag(ancestor) == DW_TAG_lexical_block;
                    if (block && ELFAPI_GetSymAddrRanges(ancestor, 0, nullptr) <= 0)
                        continue;
                    if (ancestor == ELF_ScopeFunc || (block && RangesHold(ancestor, pc)))
                        mine.insert(name.toStdString());
                    break;
                }
            }
            // gdb adds the parameters of an out-of-line instance's abstract origin
            // that the instance itself leaves out (artificial constructor parameters
            // without a location); the model lists the entries the instance has.
            Dwarf_Die scopeDie = ELFAPI_GetDieOfHandle(ELF_ScopeFunc);
            const bool hasOrigin = scopeDie && ELFAPI_GetAbstractOrigin(scopeDie);
            std::multiset<std::string> expected;
            for (const std::string &n : answer->second.Names)
                if (!hasOrigin || !answer->second.OptimizedOut.count(n) || mine.count(n))
                    expected.insert(n);
            if (mine != expected && ++mismatches <= 5) {
                std::string gdbText, ourText;
                for (const std::string &n : answer->second.Names)
                    gdbText += n + " ";
                for (const std::string &n : mine)
                    ourText += n + " ";
                ADD_FAILURE() << name << " at 0x" << std::hex << pc << ": gdb { " << gdbText << "} vs { "
                              << ourText << "}";
            }
            ++compared;
        }
        if (!unjudged.empty())
            std::cout << path
                      << ": not judged, gdb's address also in a discarded function's range: " << unjudged
                      << "\n";
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_GT(compared, 0);
}

namespace {

class ScopeTinyProgram : public QueriesTest::CTinyProgramTest
{
protected:
    static ELF_SYM_HANDLE Function(const char *name)
    {
        for (ELF_SYM_HANDLE handle : ELF_FindGlobalSymsByName(name))
            if (!ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == DW_TAG_subprogram)
                return handle;
        return 0;
    }
    static ELF_SYM_HANDLE ElfSymbol(const char *name)
    {
        const QList<ELF_SYM_HANDLE> found = ELF_FindElfSymsByName(name);
        return found.isEmpty() ? 0 : found.first();
    }
};

} // namespace

TEST_F(ScopeTinyProgram, FindSymbolsByFlags)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE add = Function("add");
    const ELF_SYM_HANDLE addSymbol = ElfSymbol("add");
    ASSERT_NE(add, 0u);
    ASSERT_NE(addSymbol, 0u);
    EXPECT_TRUE(ELF_FindSymbols("", true, true, true, true, true).isEmpty());
    EXPECT_TRUE(ELF_FindSymbols("add", false, false, false, false, true).isEmpty());
    EXPECT_EQ(ELF_FindSymbols("add", true, false, false, false, false), QList<ELF_SYM_HANDLE>{add});
    EXPECT_EQ(ELF_FindSymbols("add", false, false, false, true, false), QList<ELF_SYM_HANDLE>{addSymbol});
    // The symbol-table entry goes last when ordered.
    EXPECT_EQ(ELF_FindSymbols("add", true, true, false, true, true), (QList<ELF_SYM_HANDLE>{add, addSymbol}));

    // Scope symbols come first, and only with the scope flag.
    ELF_SetScopeAddr(ELF_GetSymAddrRange(add).start);
    ASSERT_EQ(ELF_ScopeFunc, add);
    const QList<ELF_SYM_HANDLE> s = ELF_FindSymbols("s", false, true, false, false, true);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(ELF_GetSymTag(s[0]), DW_TAG_variable);
    EXPECT_TRUE(ELF_FindSymbols("s", true, false, true, true, true).isEmpty());
    EXPECT_EQ(ELF_FindSymbols("a", true, true, true, true, true).size(), 1);
}

TEST_F(ScopeTinyProgram, FilterByTagGroupsByKind)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE add = Function("add");
    const ELF_SYM_HANDLE face = ELF_FindGlobalSymsByName("face").value(0);
    const ELF_SYM_HANDLE addSymbol = ElfSymbol("add");
    const ELF_SYM_HANDLE faceSymbol = ElfSymbol("face");
    ASSERT_TRUE(add && face && addSymbol && faceSymbol);
    const QList<ELF_SYM_HANDLE> list = {face, addSymbol, add, faceSymbol};
    const U16 functions[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    const U16 variablesThenFunctions[] = {DW_TAG_variable, DW_TAG_subprogram};
    const U16 parameters[] = {DW_TAG_formal_parameter};
    const U16 namespaces[] = {DW_TAG_namespace};

    EXPECT_EQ(ELF_FilterSymsByTag(list, 0, nullptr), list);
    EXPECT_EQ(ELF_FilterSymsByTag(list, 2, functions), (QList<ELF_SYM_HANDLE>{addSymbol, add, addSymbol}));
    EXPECT_EQ(ELF_FilterSymsByTag(list, 2, variablesThenFunctions),
              (QList<ELF_SYM_HANDLE>{face, faceSymbol, addSymbol, add}));
    EXPECT_EQ(ELF_FilterSymsByTag(list, 1, parameters), QList<ELF_SYM_HANDLE>{faceSymbol});
    EXPECT_TRUE(ELF_FilterSymsByTag(list, 1, namespaces).isEmpty());
    EXPECT_TRUE(ELF_FilterSymsByTag(list, 1, nullptr).isEmpty());
}

TEST_F(ScopeTinyProgram, AncestorsScopesAndAncestorNames)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE nested = Function("nested");
    const ELF_SYM_HANDLE add = Function("add");
    ASSERT_TRUE(nested && add);
    EXPECT_TRUE(ELF_GetAncestors(ElfSymbol("nested")).isEmpty());
    EXPECT_TRUE(ELF_GetAncestors(0).isEmpty());
    const QList<ELF_SYM_HANDLE> unitOnly = ELF_GetEnclosingScopes(nested);
    ASSERT_EQ(unitOnly.size(), 1);
    EXPECT_EQ(ELF_GetSymTag(unitOnly[0]), DW_TAG_compile_unit);

    ELF_SetScopeAddr(ELF_GetSymAddrRange(nested).start);
    const QList<ELF_SYM_HANDLE> locals = ELF_GetScopeSymbols(true);
    QStringList names;
    for (ELF_SYM_HANDLE local : locals)
        names.append(ScopeNameOf(local));
    names.sort();
    EXPECT_EQ(names, (QStringList{"calls", "inner", "outer", "x"}));
    ELF_SYM_HANDLE inner = 0;
    for (ELF_SYM_HANDLE local : locals)
        if (ScopeNameOf(local) == "inner")
            inner = local;
    // Scopes: the block, then the function, then the unit.
    const QList<ELF_SYM_HANDLE> scopes = ELF_GetEnclosingScopes(inner);
    ASSERT_EQ(scopes.size(), 3);
    EXPECT_EQ(ELF_GetSymTag(scopes[0]), DW_TAG_lexical_block);
    EXPECT_EQ(scopes[1], nested);
    EXPECT_EQ(ELF_GetSymTag(scopes[2]), DW_TAG_compile_unit);

    EXPECT_EQ(ELF_FilterSymsByAncestorName(locals, 0), locals);
    EXPECT_EQ(ELF_FilterSymsByAncestorName(locals, nested), locals);
    EXPECT_TRUE(ELF_FilterSymsByAncestorName(locals, add).isEmpty());
    // A nameless block names no scope.
    EXPECT_TRUE(ELF_FilterSymsByAncestorName(locals, scopes[0]).isEmpty());
}

TEST_F(ScopeTinyProgram, SetScopeAddrKeepsOrDropsIndexes)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE add = Function("add");
    const ELF_SYM_HANDLE nested = Function("nested");
    ASSERT_TRUE(add && nested);
    const CAddrRange addRange = ELF_GetSymAddrRange(add);
    ELF_MODEL &model = ElfModel();

    ELF_SetScopeAddr(addRange.start);
    EXPECT_EQ(ELF_ScopeFunc, add);
    ASSERT_EQ(model.Lookups.ScopeSymbols.size(), 3); // a, b, s
    ASSERT_FALSE(ELF_FindScopeSymsByName("b").isEmpty());
    const QList<ELF_SYM_HANDLE> list = model.Lookups.ScopeSymbols;
    const qsizetype namesIndexed = model.Lookups.ScopeNameIndex.size();
    EXPECT_GT(namesIndexed, 0);
    // Stand-in for the frame-dependent addresses of the locals.
    model.Lookups.ScopeAddrIndex.insert(0x1234, list[0]);
    EXPECT_EQ(ELF_GetScopeSymAtAddr(0x1234), list[0]);

    // Same function: the list and the name index stay, the address index goes.
    ELF_SetScopeAddr(addRange.start + 2);
    EXPECT_EQ(ELF_ScopeFunc, add);
    EXPECT_EQ(model.Lookups.ScopeSymbols, list);
    EXPECT_EQ(model.Lookups.ScopeNameIndex.size(), namesIndexed);
    EXPECT_FALSE(model.Lookups.ScopeAddrIndex.contains(0x1234));

    // Another function: everything is rebuilt for it.
    model.Lookups.ScopeAddrIndex.insert(0x1234, list[0]);
    ELF_SetScopeAddr(ELF_GetSymAddrRange(nested).start);
    EXPECT_EQ(ELF_ScopeFunc, nested);
    EXPECT_EQ(model.Lookups.ScopeSymbols.size(), 4);
    EXPECT_TRUE(model.Lookups.ScopeNameIndex.isEmpty());
    EXPECT_FALSE(model.Lookups.ScopeAddrIndex.contains(0x1234));
    EXPECT_TRUE(ELF_FindScopeSymsByName("b").isEmpty());
    EXPECT_EQ(ELF_FindScopeSymsByName("inner").size(), 1);

    // An address outside every function: no scope.
    ELF_SetScopeAddr(0xFFFFFF00);
    EXPECT_EQ(ELF_ScopeFunc, 0u);
    EXPECT_TRUE(ELF_GetScopeSymbols(true).isEmpty());

    // The static local is found at its fixed address, evaluated in a stopped frame
    // (this one has no register values: memory locations stay as they are).
    static U64 framePc = 0;
    framePc = ELF_GetSymAddrRange(nested).start;
    ELF_FRAME_SERVICES frame = {};
    frame.SelectedFramePC = [] { return framePc; };
    frame.EvalDataLocation = [](const ELF_SYM_LOC &input, ELF_SYM_LOC *output) {
        *output = input;
        return 0;
    };
    FrameContext_RegisterFrameServices(&frame);
    struct Unregister
    {
        ~Unregister() { FrameContext_RegisterFrameServices(nullptr); }
    } unregister;
    ELF_SetScopeAddr(framePc);
    const QList<ELF_SYM_HANDLE> calls = ELF_FindScopeSymsByName("calls");
    ASSERT_EQ(calls.size(), 1);
    const U64 callsAddr = ELF_GetSymAddr(calls[0], true);
    ASSERT_NE(callsAddr, ~0ull);
    EXPECT_EQ(ELF_GetScopeSymAtAddr(callsAddr), calls[0]);
    EXPECT_TRUE(ELF_GetScopeSymbols(false).contains(calls[0]));
    EXPECT_EQ(ELF_GetSymbolsAtAddr(callsAddr, false, true, false), QList<ELF_SYM_HANDLE>{calls[0]});
}

TEST_F(ScopeTinyProgram, SymbolsAtAnAddress)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE add = Function("add");
    const ELF_SYM_HANDLE addSymbol = ElfSymbol("add");
    ASSERT_TRUE(add && addSymbol);
    const U64 start = ELF_GetSymAddrRange(add).start;
    // The debug-information entry first, then the function's symbol, then the other
    // symbol-table entries there (the mapping symbol "$t").
    const QList<ELF_SYM_HANDLE> all = ELF_GetSymbolsAtAddr(start, true, true, true);
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(all[0], add);
    EXPECT_EQ(all[1], addSymbol);
    for (ELF_SYM_HANDLE other : all.mid(2)) {
        EXPECT_TRUE(ELF_IsElfSymHandle(other) && !ELF_IsFunction(other));
    }
    EXPECT_EQ(ELF_GetSymbolsAtAddr(start, false, false, true), all.mid(1));
    EXPECT_TRUE(ELF_GetSymbolsAtAddr(start, false, false, false).isEmpty());
    EXPECT_EQ(ELF_FindGlobalSymsAtAddr(start), QList<ELF_SYM_HANDLE>{add});
    // A mapping symbol "$t" shares the address; the function entry comes first.
    EXPECT_EQ(ELF_GetElfSymAtAddr(start), addSymbol);
    EXPECT_EQ(ELF_GetElfSymAtAddr(0xFFFFFF00), 0u);
}

namespace {

// A core layer with one named data item [0x20000010, 0x20000018) and one without a name.
int FakeDataItemIndex(U64 address)
{
    if (address >= 0x20000010 && address < 0x20000018)
        return 0;
    if (address >= 0x20000020 && address < 0x20000024)
        return 1;
    return -1;
}

int FakeDataItem(int index, CORE_DATA_ITEM_VIEW *item)
{
    if (index == 0) {
        *item = CORE_DATA_ITEM_VIEW{0x20000010, 0x20000018, 1, {}};
        std::strcpy(item->Name, "rx_buffer");
        return 0;
    }
    if (index == 1) {
        *item = CORE_DATA_ITEM_VIEW{0x20000020, 0x20000024, 1, {}};
        return 0;
    }
    return -1;
}

} // namespace

TEST(ScopeQueries, DataItemLabels)
{
    EXPECT_EQ(ELF_GetDataItemLabel(0x20000010, false), QString()); // no core layer
    CORE_LINK link = {};
    link.DataItemIndex = FakeDataItemIndex;
    link.DataItem = FakeDataItem;
    Core::RegisterLink(&link);
    struct
    {
        U64 Address;
        bool StartOnly;
        const char *Label;
    } cases[] = {
        {0x20000010, false, "rx_buffer"}, {0x20000010, true, "rx_buffer"}, {0x20000014, false, "rx_buffer"},
        {0x20000014, true, ""},           {0x20000020, false, ""},         {0x20000030, false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ELF_GetDataItemLabel(c.Address, c.StartOnly), QString(c.Label))
            << std::hex << c.Address << " " << c.StartOnly;
    Core::RegisterLink(nullptr);
}

TEST(ScopeQueries, ThisInAMemberFunction)
{
    // A member function of the C++ corpus: "this" is its object pointer.
    const std::string path = ElfTest::TargetPath("cpp-corpus-cm4-O0-dwarf5.elf");
    OpenProgram model(path);
    if (!model.Opened)
        GTEST_FAIL() << "no C++ fixture";
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_SYM_HANDLE member = 0;
    for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
        Dwarf_Die die = function && !ELF_IsElfSymHandle(function) ? ELFAPI_GetDieOfHandle(function) : nullptr;
        if (die && ELFAPI_GetObjectPointer(die) && ELF_GetSymAddrRange(function).size) {
            member = function;
            break;
        }
    }
    ASSERT_NE(member, 0u);
    const ELF_SYM_HANDLE self = ELF_GetThisSym(member);
    ASSERT_NE(self, 0u);
    EXPECT_EQ(ScopeNameOf(self), "this");
    EXPECT_EQ(ELF_GetSymTag(self), DW_TAG_formal_parameter);

    ELF_SetScopeAddr(ELF_GetSymAddrRange(member).start);
    ASSERT_EQ(ELF_ScopeFunc, member);
    EXPECT_EQ(ELF_FindScopeSymsByName("this"), QList<ELF_SYM_HANDLE>{self});
    EXPECT_EQ(ELF_GetThisSym(0), self);
    EXPECT_EQ(ELF_FindSymbols("this", true, true, true, true, true).value(0), self);
}
