// Lookups by name, declaration site and address: the address of every function and
// global of the fixtures against nm, names that read as hexadecimal numbers, names
// whose hashes collide, unit file names, declaration sites, ancestors and macros.

#include "ElfTestSupport.h"
#include "TinyProgram.h"

#include "common/ChildProcess.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <QMutexLocker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <elf.h>
#include <libdwarf/dwarf.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace QueriesTest;

namespace {

// Keeps one entry per handle, an unnamed symbol giving a null string, so comparing the result
// checks count and order as well as names.
QList<QString> NamesOf(const QList<ELF_SYM_HANDLE> &handles)
{
    QList<QString> names;
    for (ELF_SYM_HANDLE handle : handles) {
        const char *name = ELFAPI_GetSymName(handle);
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

// A name can bring symbol-table entries and entries of other tags, so the first debug-information
// entry with the wanted tag is taken. The result is 0 when there is none, which the callers assert
// against. They hold ELF_ModelMutex during the call.
ELF_SYM_HANDLE DwarfGlobalNamed(const QString &name, U16 tag)
{
    for (ELF_SYM_HANDLE handle : ELF_FindGlobalSymsByName(name))
        if (!ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == tag)
            return handle;
    return 0;
}

// Adds nothing to CTinyProgramTest; it gives these tests a suite name of their own.
class NameLookupsTiny : public CTinyProgramTest
{
};

} // namespace

// Each nm name is looked up twice, through the symbol list and through its text as an address, and
// both answers must lie among the addresses nm gives.
TEST(NameLookupsOracle, EveryFunctionAndGlobalIsFoundAtNmAddress)
{
    int checked = 0;
    for (const std::string &path : ElfTest::WellFormedProgramFixtures()) {
        SCOPED_TRACE(path);
        // Names as the model keys them: C++ symbols demangled, without parameter list
        // (overloads then share a name and may give any of their addresses).
        std::map<QString, std::set<U64>> nm;
        for (const auto &[name, addresses] : NmSymbols(path))
            nm[QString::fromUtf8(ELFAPI_DemangleName(name.c_str()))].insert(addresses.begin(),
                                                                            addresses.end());
        ElfTest::OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        // Declared after model and therefore destroyed first, so the mutex is free again when
        // model goes away.
        QMutexLocker locker(&ELF_ModelMutex);
        int mismatches = 0;
        for (const auto &[text, addresses] : nm) {
            // Asks for globals and symbol-table entries but not for scope symbols, which depend on
            // the current scope address.
            const QList<ELF_SYM_HANDLE> symbols = ELF_FindSymbols(text, true, false, false, true, true);
            const U64 address = ELF_GetAddrOfText(text);
            // A name of several symbols (statics of several units) may give any of them.
            bool found = false;
            for (ELF_SYM_HANDLE handle : symbols)
                found = found || addresses.count(ELF_GetSymAddr(handle, false)) != 0;
            // With one nm address the text must give exactly that one; with several, such as 0x100
            // and 0x200, the membership test in the next condition decides.
            const bool exact = addresses.size() > 1 || address == *addresses.begin();
            // The counter rises only on a failure and goes on past 5, where the messages stop, so
            // the check after the loop still sees the full total.
            if ((!exact || !addresses.count(address) || !found) && ++mismatches <= 5)
                ADD_FAILURE() << text.toStdString() << ": " << std::hex << address << " vs nm "
                              << *addresses.begin() << (found ? "" : " (not among the found symbols)");
            ++checked;
        }
        EXPECT_EQ(mismatches, 0);
    }
    // Without this, an empty list of fixtures or an nm run without symbols would pass with nothing
    // compared.
    EXPECT_GT(checked, 0);
}

// The ELF symbols of one address, as the open indexes them: the first function among
// them ahead of the rest, the rest from the last in the symbol table to the first.
TEST(NameLookupsOracle, ElfSymbolsOfOneAddressComeFunctionFirstThenLastInTheTableFirst)
{
    int shared = 0;
    for (const std::string &path : ElfTest::WellFormedProgramFixtures()) {
        SCOPED_TRACE(path);
        ElfTest::OpenProgram model(path);
        ASSERT_TRUE(model.Opened);
        QMutexLocker locker(&ELF_ModelMutex);
        std::map<U64, std::vector<ELF_SYM_HANDLE>> byAddress;
        // The index supplies only which handles share an address; their expected order is worked
        // out anew below.
        for (const ELF_ADDR_SYMBOL &symbol : ElfModel().SymbolLists.ElfAddrIndex)
            byAddress[symbol.Address].push_back(symbol.Handle);
        for (auto &[address, handles] : byAddress) {
            if (handles.size() < 2)
                continue;
            ++shared;
            // A symbol's handle ascends with its place in the table.
            std::vector<ELF_SYM_HANDLE> expected = handles;
            std::sort(expected.begin(), expected.end(), std::greater<ELF_SYM_HANDLE>());
            const auto function = std::find_if(expected.begin(), expected.end(), [](ELF_SYM_HANDLE handle) {
                // STT_FUNC, or the processor-specific Thumb function type (13).
                const U32 type = ELFAPI_GetSymTag(handle);
                return type == STT_FUNC || type == 13;
            });
            // Moves the found function to the front and keeps the order of the others: handles 9,
            // 7, 5, 2 with 5 as the first function become 5, 9, 7, 2. If several are functions,
            // the one with the highest handle leads.
            if (function != expected.end())
                std::rotate(expected.begin(), function, function + 1);
            const QList<ELF_SYM_HANDLE> found = ELF_FindElfSymsAtAddr(address);
            EXPECT_EQ(std::vector<ELF_SYM_HANDLE>(found.begin(), found.end()), expected)
                << "at 0x" << std::hex << address;
        }
    }
    EXPECT_GT(shared, 0) << "no address of the fixtures has several symbols";
}

// All four names are also valid hexadecimal, add being 0xADD, and the symbol has to win. The
// status tells the cases apart: 2 for these symbols, 0 for a number and -1 for a text that is
// neither.
TEST_F(NameLookupsTiny, NamesThatReadAsNumbersAreSymbols)
{
    const std::map<std::string, std::set<U64>> nm = NmSymbols(Path);
    QMutexLocker locker(&ELF_ModelMutex);
    for (const char *name : {"add", "face", "dead", "beef"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(nm.count(name), 1u);
        int status = 0;
        const CAddrRange range = ELF_GetAddrRangeOfText(QString::fromLatin1(name), &status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(range.start, *nm.at(name).begin());
        EXPECT_EQ(ELF_GetAddrOfText(QString::fromLatin1(name)), *nm.at(name).begin());
    }
    // The global variable's size comes along; a text that names nothing is a number.
    EXPECT_EQ(ELF_GetAddrRangeOfText("face").size, 4u);
    struct
    {
        const char *Text;
        U64 Address;
    } numbers[] = {{"abc", 0xABC}, {"0x8000", 0x8000}, {"DEADBEEF", 0xDEADBEEF}, {"ffffffffffffffff", ~0ull}};
    for (const auto &number : numbers) {
        // Starts at a value other than the expected 0, so a call that leaves it untouched is
        // noticed.
        int status = -2;
        const CAddrRange range = ELF_GetAddrRangeOfText(number.Text, &status);
        EXPECT_EQ(status, 0) << number.Text;
        EXPECT_EQ(range.start, number.Address) << number.Text;
        EXPECT_EQ(range.size, 0u) << number.Text;
    }
    int status = 0;
    EXPECT_EQ(ELF_GetAddrRangeOfText("no_such_symbol", &status), CAddrRange());
    EXPECT_EQ(status, -1);
    // Without a status, a miss shows as ~0, the same value that ffffffffffffffff reads as.
    EXPECT_EQ(ELF_GetAddrOfText("no_such_symbol"), ~0ull);
    EXPECT_EQ(ELF_GetAddrOfText("10000000000000000"), ~0ull); // 65 bits: no number
}

TEST_F(NameLookupsTiny, NamesOfOneHashAreToldApart)
{
    // djb2("az") == djb2("bY"): a lookup by hash would answer both.
    QMutexLocker locker(&ELF_ModelMutex);
    // The two hashes meet because 97 * 33 + 122 and 98 * 33 + 89 are both 3323, so the lookup has
    // to compare the names themselves.
    EXPECT_EQ(NamesOf(ELF_FindGlobalSymsByName("az")), QList<QString>{"az"});
    EXPECT_EQ(NamesOf(ELF_FindGlobalSymsByName("bY")), QList<QString>{"bY"});
    EXPECT_EQ(NamesOf(ELF_FindElfSymsByName("az")), QList<QString>{"az"});
    // Twice because the debug-information entry and the symbol-table entry both match, still
    // without az.
    EXPECT_EQ(NamesOf(ELF_FindSymbols("bY", true, true, true, true, true)), (QList<QString>{"bY", "bY"}));
    EXPECT_NE(ELF_GetAddrOfText("az"), ELF_GetAddrOfText("bY"));
}

TEST_F(NameLookupsTiny, NameIndexesOrderAndUnits)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // A static variable and a static function of one name: the variable first.
    const QList<ELF_SYM_HANDLE> dup = ELF_FindGlobalSymsByName("dup");
    // Ends the test on any other count, as the next lines index both entries.
    ASSERT_EQ(dup.size(), 2);
    EXPECT_EQ(ELF_GetSymTag(dup[0]), DW_TAG_variable);
    EXPECT_EQ(ELF_GetSymTag(dup[1]), DW_TAG_subprogram);

    // A unit by its file name and by its path.
    const QList<ELF_SYM_HANDLE> byFileName = ELF_FindGlobalSymsByName("tiny.c");
    ASSERT_EQ(byFileName.size(), 1);
    EXPECT_EQ(ELF_GetSymTag(byFileName[0]), DW_TAG_compile_unit);
    const QString unitName = QString::fromUtf8(ELFAPI_GetSymName(byFileName[0]));
    // The unit's own name is not the bare file name, so the two lookups reach one entry by
    // different keys.
    EXPECT_NE(unitName, QString("tiny.c"));
    EXPECT_EQ(ELF_FindGlobalSymsByName(unitName), byFileName);

    EXPECT_TRUE(ELF_FindGlobalSymsByName(QString()).isEmpty());
    EXPECT_TRUE(ELF_FindTypesByName("no_such_type").isEmpty());
    // value(0) gives handle 0 for an empty list, so a missing type fails the comparison without an
    // out-of-range access.
    EXPECT_EQ(ELF_GetSymTag(ELF_FindTypesByName("point_t").value(0)), DW_TAG_typedef);
    EXPECT_EQ(ELF_GetSymTag(ELF_FindTypesByName("point").value(0)), DW_TAG_structure_type);
    EXPECT_TRUE(ELF_FindGlobalSymsByName("point_t").isEmpty());
}

TEST_F(NameLookupsTiny, DeclarationSites)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const I32 fileNo = ELF_FindFileNoByName("tiny.c");
    ASSERT_NE(fileNo, -1);
    EXPECT_EQ(NamesOf(ELF_FindSymsByDeclSite(CSrcLoc(fileNo, 3))), QList<QString>{"face"});
    EXPECT_EQ(NamesOf(ELF_FindSymsByDeclSiteList(CSrcLoc(fileNo, 10))), QList<QString>{"add"});
    EXPECT_TRUE(ELF_FindSymsByDeclSite(CSrcLoc(fileNo, 13)).isEmpty());
    EXPECT_TRUE(ELF_FindSymsByDeclSite(CSrcLoc(fileNo + 1, 3)).isEmpty());

    // A declaring line gives what it declares; a body line walks back to its
    // function's code, followed by the function's scopes.
    const ELF_SYM_HANDLE add = DwarfGlobalNamed("add", DW_TAG_subprogram);
    ASSERT_NE(add, 0u);
    EXPECT_EQ(ELF_FindDeclaredFuncs(CSrcLoc(fileNo, 10)).value(0), add);
    for (I32 line : {12, 13, 14}) {
        const QList<ELF_SYM_HANDLE> found = ELF_FindDeclaredFuncs(CSrcLoc(fileNo, line));
        ASSERT_FALSE(found.isEmpty()) << line;
        EXPECT_EQ(found.first(), add) << line;
        EXPECT_EQ(found.mid(1), ELF_GetEnclosingScopes(add)) << line;
        EXPECT_EQ(ELF_GetSymTag(found.last()), DW_TAG_compile_unit) << line;
    }
    EXPECT_TRUE(ELF_FindDeclaredFuncs(CSrcLoc(fileNo, 0x7FFFFFFF)).size() <= 2); // bounded, no hang
    EXPECT_TRUE(ELF_FindDeclaredFuncs(CSrcLoc(fileNo, -5)).isEmpty());
}

TEST_F(NameLookupsTiny, FirstAncestorOfTagsPrefersEarlierKinds)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_SYM_HANDLE nested = DwarfGlobalNamed("nested", DW_TAG_subprogram);
    ASSERT_NE(nested, 0u);
    QList<ELF_SYM_HANDLE> locals;
    Dwarf_Die die = ELFAPI_GetDieOfHandle(nested);
    // The entry goes into ELFAPI_GetLocalCountOfDie next, so a null one ends the test here.
    ASSERT_NE(die, nullptr);
    ELF_SYM_HANDLE inner = 0;
    for (I32 i = 0; i < ELFAPI_GetLocalCountOfDie(die); ++i) {
        const ELF_SYM_HANDLE local = ELFAPI_ApplyDieFuncIdx(ELFAPI_GetLocal, nested, i);
        if (QString::fromUtf8(ELFAPI_GetSymName(local)) == "inner")
            inner = local;
    }
    ASSERT_NE(inner, 0u);
    const QList<ELF_SYM_HANDLE> ancestors = ELF_GetAncestors(inner);
    // The variable lies in a block within nested, itself within a unit, so at least three
    // ancestors are due, nearest first.
    ASSERT_GE(ancestors.size(), 3);
    EXPECT_EQ(ELF_GetSymTag(ancestors[0]), DW_TAG_lexical_block);
    EXPECT_EQ(ancestors[1], nested);

    const U16 functionOnly[] = {DW_TAG_subprogram};
    const U16 blockThenFunction[] = {DW_TAG_lexical_block, DW_TAG_subprogram};
    const U16 functionThenBlock[] = {DW_TAG_subprogram, DW_TAG_lexical_block};
    const U16 namespaceOnly[] = {DW_TAG_namespace};
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> cache;
    // The cache is keyed by the symbol alone, not by the tags asked for, so it has to be cleared
    // before asking with other tags.
    EXPECT_EQ(ELF_GetFirstAncestorOfTags(inner, 1, functionOnly, cache), nested);
    EXPECT_EQ(cache.value(inner), nested);
    // The cache answers without looking again, whatever kinds are asked for.
    EXPECT_EQ(ELF_GetFirstAncestorOfTags(inner, 1, namespaceOnly, cache), nested);
    cache.clear();
    EXPECT_EQ(ELF_GetFirstAncestorOfTags(inner, 2, blockThenFunction, cache), ancestors[0]);
    cache.clear();
    // The order of the tags outranks nearness: the block is closer to inner, but the function's
    // tag comes first in the list.
    EXPECT_EQ(ELF_GetFirstAncestorOfTags(inner, 2, functionThenBlock, cache), nested);
    cache.clear();
    EXPECT_EQ(ELF_GetFirstAncestorOfTags(inner, 1, namespaceOnly, cache), 0u);
    // A miss is stored too, as an entry with no ancestor.
    EXPECT_TRUE(cache.contains(inner));
}

TEST_F(NameLookupsTiny, MacroTableSplitsNameAndDefinition)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_BuildMacroTable();
    const QHash<QString, QString> &table = ElfModel().Lookups.MacroTable;
    ASSERT_FALSE(table.isEmpty());
    // The key of a macro with parameters includes its parameter list, so MAX alone is not found.
    // The default "absent" tells a missing key from an empty definition such as that of
    // TELVO_EMPTY.
    EXPECT_EQ(table.value("MAX(a,b)", "absent"), "((a) > (b) ? (a) : (b))");
    EXPECT_EQ(table.value("TELVO_EMPTY", "absent"), "");
    EXPECT_FALSE(table.contains("MAX"));
    // Built once: a second call keeps the table as it is.
    const qsizetype size = table.size();
    ELF_BuildMacroTable();
    EXPECT_EQ(ElfModel().Lookups.MacroTable.size(), size);
}

TEST(NameLookups, EverythingIsEmptyWithoutAProgram)
{
    // An earlier test may have left a program open; closing it first makes the lookups below run
    // on an empty model.
    ELF_Close();
    QMutexLocker locker(&ELF_ModelMutex);
    EXPECT_TRUE(ELF_FindGlobalSymsByName("main").isEmpty());
    EXPECT_TRUE(ELF_FindScopeSymsByName("this").isEmpty());
    EXPECT_TRUE(ELF_FindElfSymsAtAddr(0).isEmpty());
    EXPECT_EQ(ELF_GetScopeSymAtAddr(0), 0u);
    // The argument 0 asks for the function of the current scope, and there is none here.
    EXPECT_EQ(ELF_GetThisSym(0), 0u);
    EXPECT_TRUE(ELF_FindDeclaredFuncs(CSrcLoc(1, 1)).isEmpty());
    ELF_BuildMacroTable();
    EXPECT_TRUE(ElfModel().Lookups.MacroTable.isEmpty());
}
