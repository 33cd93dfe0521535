// Name, declaration-site and address indexes of the program model, built by the
// first lookup that needs them. Callers hold ELF_ModelMutex; the functions that
// can be called alone take it as well (it is recursive).

#include "program/model/queries/NameLookups.h"

#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ModelSymbolLists.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfMacros.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

#include <algorithm>

namespace {

// Longest run of lines ELF_FindDeclaredFuncs walks one by one; a longer run (a
// bogus line number, a file without earlier code) is searched over the lines the
// indexes know instead, so a call never loops over billions of lines.
const I64 DECLARED_FUNCS_LINE_WALK_MAX = 4096;

// Values of a multi-map in the order they were inserted last-first, i.e. the order
// of the list the backward walk went over.
template <typename Key>
QList<ELF_SYM_HANDLE> ValuesOf(const QMultiHash<Key, ELF_SYM_HANDLE> &index, const Key &key)
{
    // QMultiHash keeps the values of one key together and gives the last inserted first. With A
    // and B of one name in the list, the backward walk inserts B, then A, so this loop yields A,
    // B. The key test ends the run before the iterator moves on to another key.
    QList<ELF_SYM_HANDLE> values;
    for (auto it = index.constFind(key); it != index.constEnd() && it.key() == key; ++it)
        values.append(it.value());
    return values;
}

// The passed index and list have to belong together, since the list is read just to fill that
// index. An index left over from a former list would answer with the former handles, so code that
// replaces a list also has to empty its index.
QList<ELF_SYM_HANDLE> FindByName(QMultiHash<QString, ELF_SYM_HANDLE> &index,
                                 const QList<ELF_SYM_HANDLE> &list, const QString &name)
{
    // Emptiness is the mark for "not built yet"; there is no separate flag. A list in which no
    // handle has a name leaves the index empty and is walked again by the next lookup.
    if (index.isEmpty() && !list.isEmpty())
        ELF_IndexByName(QList<ELF_SYM_HANDLE>(list), index);
    return ValuesOf(index, name);
}

// The address index of the ELF symbols, in list order at each address.
void IndexElfSymsByAddr(const QList<ELF_SYM_HANDLE> &list, std::vector<ELF_ADDR_SYMBOL> &index)
{
    // Filling starts from nothing, so a repeated call does not double the entries.
    index.clear();
    for (const ELF_SYM_HANDLE handle : list) {
        // A null handle takes the same all-ones value as a symbol without an address, and the one
        // test below drops both. Address 0 is kept as a real address.
        const U64 address = handle ? ELF_GetSymAddr(handle, false) : ~0ull;
        if (address != ~0ull)
            index.push_back({address, handle});
    }
    // ELF_FindElfSymsAtAddr searches this vector with a binary search, which gives wrong answers
    // unless the entries ascend by address.
    ELF_SortAddrIndex(index);
}

// A zero function gives 0 without touching the reader, so callers can pass ELF_ScopeFunc while no
// scope is set.
ELF_SYM_HANDLE ObjectPointerOf(ELF_SYM_HANDLE function)
{
    return function ? ELFAPI_ApplyDieFunc(ELFAPI_GetObjectPointer, function) : 0;
}

// The first function found at a line with code, or the symbols declared there; empty
// when the line gives neither.
QList<ELF_SYM_HANDLE> DeclaredAtLine(I32 fileNo, I32 line)
{
    // Declarations win over code: on a line that has both, the declared symbols are returned and
    // the address lookup is not reached.
    QList<ELF_SYM_HANDLE> found = ELF_FindSymsByDeclSiteList(CSrcLoc(fileNo, line));
    if (!found.isEmpty())
        return found;
    // A line without code stops here, so the address query below runs just for lines that the line
    // map holds.
    if (!ElfLineMap_HasLine(fileNo, line))
        return {};
    const U64 address = ELF_GetSrcLocAddr(CSrcLoc(fileNo, line));
    if (address == ~0ull)
        return {};
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, false);
    // A symbol-table entry is refused because it has no debug entry: ELF_GetAncestors gives
    // nothing for it, and ELF_FindDeclaredFuncs could not add the enclosing scopes.
    if (function && !ELF_IsElfSymHandle(function))
        return {function};
    return {};
}

} // namespace

void ELF_IndexByName(const QList<ELF_SYM_HANDLE> &list, QMultiHash<QString, ELF_SYM_HANDLE> &index)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The direction matters: an insert puts a value ahead of the earlier ones of its key, so a
    // forward walk would turn the order of equal names round.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const ELF_SYM_HANDLE handle = list[i];
        if (!handle)
            continue;
        const char *demangled = ELFAPI_GetSymDemangledName(handle);
        // Nameless entries stay out of the index; otherwise they would all gather under the empty
        // name.
        if (!demangled || !*demangled)
            continue;
        const QString name = QString::fromUtf8(demangled);
        index.insert(name, handle);
        // A unit is found by its path and by its file name.
        if (!ELF_IsElfSymHandle(handle) && ELF_GetSymTag(handle) == DW_TAG_compile_unit) {
            // A unit named src/main.cpp is entered under that path and under main.cpp. When the
            // name is already a bare file name, the comparison prevents a second entry of the same
            // handle under one key.
            const QString fileName = ELF_GetCachedFileName(name);
            if (!fileName.isEmpty() && fileName != name)
                index.insert(fileName, handle);
        }
    }
}

void ELF_IndexByDeclSite(const QList<ELF_SYM_HANDLE> &list)
{
    QMutexLocker locker(&ELF_ModelMutex);
    QMultiHash<ELF_LINE_KEY, ELF_SYM_HANDLE> &index = ElfModel().Lookups.DeclSiteIndex;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        // Null handles and handles without a debug entry carry no declaration line and are passed
        // over.
        Dwarf_Die die = list[i] ? ELFAPI_GetDieOfHandle(list[i]) : nullptr;
        if (!die)
            continue;
        I32 found = 0;
        const U64 line = ELFAPI_GetAttrValue(die, DW_AT_decl_line, &found);
        // A line beyond what a location holds cannot be asked for.
        if (!found || line == 0 || line > 0x7FFFFFFFull)
            continue;
        const char *path = ELFAPI_GetDeclFilePath(die, DW_AT_decl_file);
        const U32 fileNo = ELF_GetFileNo(path ? path : "");
        // The check above keeps the line within I32, so the narrowing cannot make it negative.
        // Lookups build the same key from CSrcLoc, so both sides must number files alike.
        index.insert(ELF_LINE_KEY{I32(fileNo), I32(line)}, list[i]);
    }
}

void ELF_IndexByAddr(const QList<ELF_SYM_HANDLE> &list, QHash<U64, ELF_SYM_HANDLE> &index)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // QHash holds one value per key and an insert replaces it. If A and B both lie at 0x1000, in
    // that list order, B is inserted first and A then takes its place; walking forwards would
    // leave B.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const ELF_SYM_HANDLE handle = list[i];
        if (!handle)
            continue;
        const U64 address = ELF_GetSymAddr(handle, false);
        if (address != ~0ull)
            index.insert(address, handle);
    }
}

QList<ELF_SYM_HANDLE> ELF_FindGlobalSymsByName(const QString &name)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    return FindByName(model.Lookups.GlobalNameIndex, model.SymbolLists.GlobalSymbols, name);
}

QList<ELF_SYM_HANDLE> ELF_FindScopeSymsByName(const QString &name)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    // The object pointer is tried before the index, so it wins over a local that merely has this
    // name. Without a scope function or an object pointer the ordinary name lookup below decides.
    if (name == QLatin1String("this"))
        if (const ELF_SYM_HANDLE self = ObjectPointerOf(ELF_ScopeFunc))
            return {self};
    return FindByName(model.Lookups.ScopeNameIndex, model.Lookups.ScopeSymbols, name);
}

QList<ELF_SYM_HANDLE> ELF_FindTypesByName(const QString &name)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    return FindByName(model.Lookups.TypeNameIndex, model.SymbolLists.Types, name);
}

QList<ELF_SYM_HANDLE> ELF_FindElfSymsByName(const QString &name)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    return FindByName(model.Lookups.ElfNameIndex, model.SymbolLists.ElfSymbols, name);
}

QList<ELF_SYM_HANDLE> ELF_FindSymsByDeclSite(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    // The same lazy rule as for the name indexes: empty means unbuilt, and an empty symbol list is
    // not walked at all.
    if (model.Lookups.DeclSiteIndex.isEmpty() && !model.SymbolLists.GlobalSymbols.isEmpty())
        ELF_IndexByDeclSite(QList<ELF_SYM_HANDLE>(model.SymbolLists.GlobalSymbols));
    return ValuesOf(model.Lookups.DeclSiteIndex, ELF_LINE_KEY{loc.FileNo, loc.Line});
}

// Forwards unchanged; the lock and the lazy build happen in the called function.
QList<ELF_SYM_HANDLE> ELF_FindSymsByDeclSiteList(const CSrcLoc &loc)
{
    return ELF_FindSymsByDeclSite(loc);
}

QList<ELF_SYM_HANDLE> ELF_FindDeclaredFuncs(const CSrcLoc &loc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const CSrcLoc previous = ELF_GetPrevCodeLine(loc);
    // Line 0 is no line: without an earlier line with code the walk ends at line 1.
    const I32 lowest = std::max<I32>(previous.Line, 1);
    QList<ELF_SYM_HANDLE> result;
    if (I64(loc.Line) - I64(lowest) <= DECLARED_FUNCS_LINE_WALK_MAX) {
        for (I64 line = loc.Line; line >= lowest && result.isEmpty(); --line)
            result = DeclaredAtLine(loc.FileNo, I32(line));
    } else if (loc.Line >= lowest) {
        // Only lines that some index holds can give a result: walk those, highest first.
        ELF_FindSymsByDeclSite(loc); // builds the declaration-site index
        // Candidates come from the two sources DeclaredAtLine consults, declaration sites and
        // lines with code, so leaving out the lines between them loses no result.
        const ELF_MODEL &model = ElfModel();
        std::vector<I32> lines;
        for (auto it = model.Lookups.DeclSiteIndex.keyBegin(); it != model.Lookups.DeclSiteIndex.keyEnd();
             ++it)
            if (it->FileNo == loc.FileNo && it->Line <= loc.Line && it->Line >= lowest)
                lines.push_back(it->Line);
        const std::vector<I32> withCode = ElfLineMap_LinesOfFile(loc.FileNo, lowest, loc.Line);
        lines.insert(lines.end(), withCode.begin(), withCode.end());
        // Descending order makes the first hit the nearest one at or above the asked line, and it
        // brings equal values together, which std::unique needs: 9, 7, 7, 3 becomes 9, 7, 3.
        std::sort(lines.begin(), lines.end(), std::greater<I32>());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        for (I32 line : lines) {
            result = DeclaredAtLine(loc.FileNo, line);
            if (!result.isEmpty())
                break;
        }
    }
    // The scopes are those of the first hit, even when several symbols are declared on the line.
    // They go behind the hits, so the first element remains a symbol of the line itself.
    if (!result.isEmpty())
        result += ELF_GetEnclosingScopes(result.first());
    return result;
}

ELF_SYM_HANDLE ELF_GetScopeSymAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    // SetScopeFuncLocked empties this index whenever the scope is set, so the build here uses the
    // addresses of the frame current at that time.
    if (model.Lookups.ScopeAddrIndex.isEmpty())
        ELF_IndexByAddr(QList<ELF_SYM_HANDLE>(model.Lookups.ScopeSymbols), model.Lookups.ScopeAddrIndex);
    return model.Lookups.ScopeAddrIndex.value(address, 0);
}

QList<ELF_SYM_HANDLE> ELF_FindGlobalSymsAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    if (model.Lookups.GlobalAddrIndex.isEmpty())
        ELF_IndexByAddr(QList<ELF_SYM_HANDLE>(model.SymbolLists.GlobalSymbols),
                        model.Lookups.GlobalAddrIndex);
    // The index holds one symbol per address, so the list returned here has one element or none.
    auto found = model.Lookups.GlobalAddrIndex.constFind(address);
    if (found == model.Lookups.GlobalAddrIndex.constEnd())
        return {};
    return {*found};
}

QList<ELF_SYM_HANDLE> ELF_FindElfSymsAtAddr(U64 address)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    // Normally filled when the program opens, with a function first at each address.
    std::vector<ELF_ADDR_SYMBOL> &index = model.SymbolLists.ElfAddrIndex;
    // An empty vector is filled here by the plain list walk, so the lookup also works before the
    // usual filling has happened.
    if (index.empty())
        IndexElfSymsByAddr(model.SymbolLists.ElfSymbols, index);
    // Finds the first entry that is not below the wanted address, and the loop then takes the run
    // of equal ones. With entries at 0x10, 0x20, 0x20 and 0x30, asking for 0x20 gives two handles;
    // asking for 0x25 stops at 0x30 and gives none.
    auto first =
        std::lower_bound(index.begin(), index.end(), address,
                         [](const ELF_ADDR_SYMBOL &symbol, U64 wanted) { return symbol.Address < wanted; });
    QList<ELF_SYM_HANDLE> found;
    for (; first != index.end() && first->Address == address; ++first)
        found.append(first->Handle);
    return found;
}

ELF_SYM_HANDLE ELF_GetThisSym(ELF_SYM_HANDLE function)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (const ELF_SYM_HANDLE self = ObjectPointerOf(function ? function : ELF_ScopeFunc))
        return self;
    // For the current scope this reaches a local that is named "this" in a function without an
    // object pointer.
    const QList<ELF_SYM_HANDLE> found = ELF_FindScopeSymsByName(QStringLiteral("this"));
    return found.isEmpty() ? 0 : found.first();
}

ELF_SYM_HANDLE ELF_GetFirstAncestorOfTags(ELF_SYM_HANDLE handle, U32 count, const U16 *tags,
                                          QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> &cache)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The cache is keyed by the handle alone, not by the kinds asked for. One cache therefore has
    // to serve one fixed tag list in one fixed order; sharing it between two lists would return
    // answers made for the other.
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    const QList<ELF_SYM_HANDLE> matching = ELF_FilterSymsByTag(ELF_GetAncestors(handle), count, tags);
    // The filter groups by kind, so the order of `tags` decides: with a subprogram inside a unit
    // and the tags unit, subprogram, the unit is returned although the subprogram is nearer.
    const ELF_SYM_HANDLE first = matching.isEmpty() ? 0 : matching.first();
    // A result of 0 is remembered too, so a handle without a matching ancestor is not searched
    // again.
    cache.insert(handle, first);
    return first;
}

void ELF_BuildMacroTable()
{
    QMutexLocker locker(&ELF_ModelMutex);
    QHash<QString, QString> &table = ElfModel().Lookups.MacroTable;
    // A filled table is left alone, so calling this before each use is cheap; it is read anew
    // after the table has been emptied.
    if (!table.isEmpty())
        return;
    const U32 count = ELFAPI_GetMacroCount();
    for (U32 i = 0; i < count; ++i) {
        const ELF_MACRO *macro = ELFAPI_GetMacro(i);
        if (!macro || !macro->Text)
            continue;
        const QString text = QString::fromUtf8(macro->Text);
        // The first space ends the name, because DWARF writes a parameter list without spaces.
        // "LIMIT 16" gives LIMIT with the definition 16, and "MAX(a,b) a+b" gives the key
        // MAX(a,b). Text without a space is a macro with an empty definition. A later record with
        // the same key replaces the earlier one.
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        if (space < 0)
            table.insert(text, QString());
        else
            table.insert(text.left(space), text.mid(space + 1));
    }
}
