// Symbol attribute queries: names, kind, size, accessibility, enclosing entries,
// addresses, data locations and source locations, each kept per handle in the
// program model until ELF_Close.

#include "program/model/queries/SymAttributes.h"

#include "program/links/FrameContext.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymNameBuilders.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <QMutexLocker>

#include <libdwarf/dwarf.h>

namespace {

// The cached value of a handle, computed and kept (an empty one too) on first use.
// Callers hold ELF_ModelMutex.
template <typename VALUE, typename COMPUTE>
VALUE Cached(QHash<ELF_SYM_HANDLE, VALUE> &cache, ELF_SYM_HANDLE handle, COMPUTE compute)
{
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    // compute() may run other queries that fill caches, so no iterator is held across it and the
    // entry is inserted only afterwards.
    const VALUE value = compute();
    cache.insert(handle, value);
    return value;
}

template <typename VALUE, typename COMPUTE>
VALUE Cached(CHandleMap<VALUE> &cache, ELF_SYM_HANDLE handle, COMPUTE compute)
{
    // The value is copied out, so no caller keeps a pointer into the map after a later insert.
    if (const VALUE *cached = cache.Find(handle))
        return *cached;
    const VALUE value = compute();
    cache.Insert(handle, value);
    return value;
}

bool IsDataTag(U16 tag)
{
    switch (tag) {
    case DW_TAG_formal_parameter:
    case DW_TAG_member:
    case DW_TAG_common_block:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_with_stmt:
    case DW_TAG_variable:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Names ---------------------------------------------------------------------------

QString ELF_GetSymName(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    return Cached(ElfModel().SymbolCaches.SymNames, handle, [&] { return ELF_BuildSymName(handle); });
}

QString ELF_GetSymDisplayName(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    // The display name is not kept: it depends on two preferences, and a kept text would ignore a
    // change of them. The plain name and the parameter list inside it are cached. ELF_GetSymName
    // locks the mutex again here, so ELF_ModelMutex must stay recursive.
    return ELF_IsFunction(handle) ? ELF_BuildDisplayName(handle) : ELF_GetSymName(handle);
}

QString ELF_GetSymQualifiedName(ELF_SYM_HANDLE handle, bool force)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    QString name = ELF_GetSymName(handle);
    // Without `force` the scope is added only when the name finds at least two symbols. In a C
    // program, "init" from uart.c then becomes "uart.c::init". An empty name or scope leaves the
    // text as it is.
    ELF_PrependScopeName(name, handle, force);
    return name;
}

QString ELF_GetSymScopeName(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    return ELF_GetCachedScopeName(handle);
}

QString ELF_GetFuncParamText(ELF_SYM_HANDLE handle)
{
    // The text is read from and stored in a model cache, which is why the caller must hold the
    // lock.
    return handle ? ELF_GetParamListText(handle) : QString();
}

QString ELF_GetBaseClassNames(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!die)
        return QString();
    QString names;
    const I32 count = ELFAPI_GetBaseClassCount(die);
    for (I32 i = 0; i < count; ++i) {
        Dwarf_Die base = ELFAPI_GetBaseClass(die, i);
        const char *text = base ? ELFAPI_GetTypeText(base) : nullptr;
        // A base without type text is skipped, so fewer names may appear than
        // ELF_GetBaseClassCount reports. The separator goes in front of a name, so a skipped base
        // leaves no stray comma.
        if (!text || !*text)
            continue;
        if (!names.isEmpty())
            names += QStringLiteral(", ");
        names += QString::fromUtf8(text);
    }
    return names;
}

U32 ELF_GetBaseClassCount(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return 0;
    QMutexLocker locker(&ELF_ModelMutex);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    const I32 count = die ? ELFAPI_GetBaseClassCount(die) : 0;
    // A negative count becomes 0 here; cast directly to U32 it would turn into a huge number.
    return count > 0 ? U32(count) : 0;
}

QString ELF_GetAccessText(int access)
{
    // The numbers are DWARF's accessibility codes, as ELF_GetSymAccess returns them.
    switch (access) {
    case 1:
        return QStringLiteral("public");
    case 2:
        return QStringLiteral("protected");
    case 3:
        return QStringLiteral("private");
    default:
        return QString();
    }
}

// ---- Kind and attributes ---------------------------------------------------------------

U16 ELF_GetSymTag(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return ELF_SYM_TAG_INVALID;
    QMutexLocker locker(&ELF_ModelMutex);
    QHash<ELF_SYM_HANDLE, U16> &cache = ElfModel().SymbolCaches.SymTags;
    // A tag kept already wins, as for every cached query.
    if (!cache.isEmpty()) {
        auto cached = cache.constFind(handle);
        if (cached != cache.constEnd())
            return *cached;
    }
    // A registered entry's record holds its tag for as long as the file is open: the
    // function steps ask for tens of thousands of them, and a cache entry each would
    // only copy the record.
    if (const U16 recorded = ELFAPI_GetRecordedDieTag(handle))
        return recorded;
    // Reached when no tag is recorded for the handle (a recorded tag of 0 counts as none).
    return Cached(cache, handle, [&] { return ELFAPI_GetSymTag(handle); });
}

U64 ELF_GetSymSize(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return 0;
    QMutexLocker locker(&ELF_ModelMutex);
    return Cached(ElfModel().SymbolCaches.SymSizes, handle, [&] { return ELFAPI_GetSymSize(handle); });
}

int ELF_GetSymAccess(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return 0;
    QMutexLocker locker(&ELF_ModelMutex);
    return Cached(ElfModel().SymbolCaches.SymAccess, handle, [&] {
        Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
        // A handle without a debug entry gives 0, the same as an entry without accessibility.
        return die ? int(ELFAPI_GetAccessibility(die)) : 0;
    });
}

bool ELF_IsElfSymHandle(ELF_SYM_HANDLE handle)
{
    return handle != 0 && (handle & ELF_HANDLE_TAG_MASK) == ELF_HANDLE_TAG &&
           (handle & ELF_HANDLE_ELF_SYMBOL) != 0;
}

bool ELF_IsFunction(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return false;
    const U16 tag = ELF_GetSymTag(handle);
    // The sort of handle must be tested before the number, because the two numberings overlap: 2
    // is a function among ELF symbol types but DW_TAG_class_type among DWARF tags.
    if (ELF_IsElfSymHandle(handle))
        return tag == 2 || tag == 13;
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

bool ELF_IsDataSymbol(ELF_SYM_HANDLE handle)
{
    return handle && IsDataTag(ELF_GetSymTag(handle));
}

ELF_SYM_HANDLE ELF_GetEnclosingFunc(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return 0;
    static const U16 tags[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    QMutexLocker locker(&ELF_ModelMutex);
    // The count must match the array's length. The cache is keyed by handle alone, so each tag
    // list needs a cache of its own; sharing one with ELF_GetEnclosingType would mix functions and
    // types.
    return ELF_GetFirstAncestorOfTags(handle, 2, tags, ElfModel().SymbolCaches.EnclosingFuncs);
}

ELF_SYM_HANDLE ELF_GetEnclosingType(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return 0;
    static const U16 tags[] = {DW_TAG_structure_type, DW_TAG_class_type, DW_TAG_enumeration_type,
                               DW_TAG_union_type};
    QMutexLocker locker(&ELF_ModelMutex);
    return ELF_GetFirstAncestorOfTags(handle, 4, tags, ElfModel().SymbolCaches.EnclosingTypes);
}

bool ELF_IsLocalSymbol(ELF_SYM_HANDLE handle)
{
    // Scope decides, not storage: a static variable declared inside a function is local too, and
    // its location is therefore recomputed on each call.
    return handle && ELF_GetEnclosingFunc(handle) != 0;
}

// ---- Addresses and locations ------------------------------------------------------------

CAddrRange ELF_GetSymAddrRange(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CAddrRange();
    QMutexLocker locker(&ELF_ModelMutex);
    return Cached(ElfModel().SymbolCaches.SymAddrRanges, handle,
                  [&] { return ELF_GetFirstRangePiece(handle); });
}

U64 ELF_GetSymAddr(ELF_SYM_HANDLE handle, bool raw)
{
    if (!handle)
        return ~0ull;
    QMutexLocker locker(&ELF_ModelMutex);
    const CAddrRange range = ELF_GetSymAddrRange(handle);
    // All ones or (0, 0) means no range, while a non-empty range at 0 is a real address: (0, 0x40)
    // returns 0, but (0, 0) goes on to the data location.
    if (range.start != ~0ull && !(range.start == 0 && range.size == 0))
        return range.start;
    if (!ELF_IsDataSymbol(handle))
        return ~0ull;
    ELF_SYM_LOC location;
    if (raw || !ELF_IsLocalSymbol(handle)) {
        // The raw form passes frame PC 0 instead of the selected frame's, so the answer does not
        // change with the user's frame selection. ELF_ResolveSymSrcLoc relies on this, since its
        // result is cached.
        location = ELF_GetSymLocation(handle, 0);
    } else {
        // A local lives in the selected frame. The frame service answers from the
        // values its frame holds: it never waits for the device while this lock is held.
        const ELF_SYM_LOC unevaluated = ELF_GetSymLocation(handle, FrameContext_GetSelectedFrameLocationPC());
        if (FrameContext_EvalDataLocation(unevaluated, &location) < 0)
            return ~0ull;
    }
    if (location.Count >= 1 && ELFAPI_IsLocMemory(location)) {
        // Only the first piece counts: a variable split over several places reports where its
        // first part lies.
        const ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
        // Only a piece that names its address is an address (not one that a frame must resolve).
        if (piece.Kind == ELF_LOC_MEMORY)
            return piece.Address;
        // For example, address 0x20000100 with offset 8 gives 0x20000108.
        if (piece.Kind == ELF_LOC_MEMORY_OFFSET)
            return piece.Address + U64(piece.Offset);
    }
    return ~0ull;
}

ELF_SYM_LOC ELF_GetSymLocation(ELF_SYM_HANDLE handle, U64 framePC)
{
    if (!handle)
        return ElfLoc_Empty();
    QMutexLocker locker(&ELF_ModelMutex);
    const bool function = ELF_IsFunction(handle);
    if (!function && !ELF_IsDataSymbol(handle))
        return ElfLoc_Empty();
    // All ones is replaced before the location is computed, so the reader below gets a real PC
    // from the frame service.
    if (framePC == ~0ull)
        framePC = FrameContext_GetSelectedFrameLocationPC();
    // Static locations do not depend on the frame: they are computed once.
    const bool frameDependent = function || ELF_IsLocalSymbol(handle);
    QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> &cache = ElfModel().SymbolCaches.SymLocations;
    if (!frameDependent) {
        auto cached = cache.constFind(handle);
        if (cached != cache.constEnd())
            return *cached;
    }
    ELF_SYM_LOC location = ElfLoc_Empty();
    if (ELFAPI_HasRelocRanges()) {
        // On failure the result is reset, dropping anything the call may have written to it.
        if (ELFAPI_GetSymLocationRelocated(handle, framePC, &location) < 0)
            location = ElfLoc_Empty();
    } else if ((handle & ELF_HANDLE_TAG_MASK) == ELF_HANDLE_TAG) {
        location = ELFAPI_GetSymLocation(handle, framePC);
    }
    // Locations of locals and functions are stored too, but the lookup above skips them, so one
    // computed for an earlier frame is never returned here.
    ElfModel().SymbolCaches.SymLocations.insert(handle, location);
    return location;
}

I32 ELF_GetFrameRegTable(U64 address, U32 capacity, ELF_SYM_LOC *rows)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_ProgramFile || !rows || capacity == 0)
        return 0;
    const I32 count = ELFAPI_GetProgramRegTable(address, capacity, rows);
    return count > 0 ? count : 0;
}

QString ELF_GetMacroText(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    // An empty table is the mark that it has not been built yet.
    if (ElfModel().Lookups.MacroTable.isEmpty())
        ELF_BuildMacroTable();
    return ElfModel().Lookups.MacroTable.value(name);
}

// ---- Source locations ----------------------------------------------------------------------

CSrcLoc ELF_GetSymDeclSrcLoc(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CSrcLoc();
    QMutexLocker locker(&ELF_ModelMutex);
    return Cached(ElfModel().SymbolCaches.SymDeclSrcLocs, handle, [&] {
        // The entry's own declaration line wins: the entry that DW_AT_specification leads to
        // may be a prototype of the same name in another unit, not where this entity is declared.
        Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
        I32 own = 0;
        if (die) {
            // Only the attribute's presence matters, so it is released at once; `own` carries the
            // answer.
            if (Dwarf_Attribute line = ELFAPI_GetAttr(die, DW_AT_decl_line, &own))
                dwarf_dealloc_attribute(line);
        }
        const ELF_SYM_HANDLE declaration = own ? 0 : ELFAPI_ApplyDieFunc(ELFAPI_GetSpecTarget, handle);
        // The 0 selects the declaration attributes; 1 would read the call attributes instead.
        return ELF_GetDeclOrCallSrcLoc(declaration ? declaration : handle, 0);
    });
}

CSrcLoc ELF_GetSymSrcLoc(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CSrcLoc();
    QMutexLocker locker(&ELF_ModelMutex);
    // This prefers where the code is. An inlined instance gives its call site; otherwise the
    // declaration wins if it is in the same file as the line at the address, then that line, then
    // the enclosing function's declaration, and last the symbol's own.
    return Cached(ElfModel().SymbolCaches.SymSrcLocs, handle, [&] { return ELF_ResolveSymSrcLoc(handle); });
}

CSrcLoc ELF_GetInlineCallSrcLoc(ELF_SYM_HANDLE handle, ELF_CALL_FILE_NUMBERS *files)
{
    if (!handle)
        return CSrcLoc();
    QMutexLocker locker(&ELF_ModelMutex);
    // `files` only speeds up the first computation; a kept answer is returned without using it.
    return Cached(ElfModel().SymbolCaches.InlineCallSrcLocs, handle,
                  [&] { return ELF_ReadInlineCallSrcLoc(handle, files); });
}

CSrcLoc ELF_LocateSymSource(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CSrcLoc();
    // A function goes straight to its source location. Any other symbol uses its declaration, and
    // one without a declaration line falls back to the first function that encloses it.
    if (!ELF_IsFunction(handle)) {
        const CSrcLoc declaration = ELF_GetSymDeclSrcLoc(handle);
        if (declaration.IsValid())
            return declaration;
        static const U16 functionTags[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
        const QList<ELF_SYM_HANDLE> functions =
            ELF_FilterSymsByTag(ELF_GetEnclosingScopes(handle), 2, functionTags);
        handle = functions.isEmpty() ? 0 : functions.first();
        if (!handle)
            return CSrcLoc();
    }
    return ELF_GetSymSrcLoc(handle);
}

QString ELF_GetSymFileName(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QMutexLocker locker(&ELF_ModelMutex);
    // The location comes before the unit, so a function defined in a header reports the header,
    // not the .c file that included it.
    const CSrcLoc loc = ELF_GetSymSrcLoc(handle);
    if (loc.IsValid())
        return ELF_GetCachedFileName(ELF_GetSrcFilePath(U32(loc.FileNo)));
    const ELF_SYM_HANDLE unit = ELFAPI_GetSymUnit(handle);
    const char *unitName = unit ? ELFAPI_GetSymName(unit) : nullptr;
    return unitName ? ELF_GetCachedFileName(QString::fromUtf8(unitName)) : QString();
}
