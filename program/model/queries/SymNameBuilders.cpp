// The texts and source locations the program model composes for a symbol. No lock
// here: the queries that call these hold ELF_ModelMutex.

#include "program/model/queries/SymNameBuilders.h"

#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <cstdio>
#include <cstring>

namespace {

enum
{
    REG_NAME_BUFFER_SIZE = 2048,
};

bool IsScopeTag(U16 tag, bool cpp)
{
    if (cpp)
        return tag == DW_TAG_class_type || tag == DW_TAG_compile_unit || tag == DW_TAG_structure_type ||
               tag == DW_TAG_namespace;
    return tag == DW_TAG_compile_unit;
}

bool PreferenceSet(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id)) != 0;
}

// Locations hold lines and columns of 31 bits; a larger value comes from a damaged file.
const U64 SRC_LOC_VALUE_MAX = 0x7FFFFFFFull;
// File indexes are kept per unit in a vector: a larger one (a damaged file) is
// looked up without the cache rather than growing it.
const U64 CALL_FILE_INDEX_CACHED_MAX = 0xFFFF;
const I32 CALL_FILE_UNKNOWN = -2;

I32 FileNoOfPath(const char *path)
{
    return path && *path ? I32(ELF_GetFileNo(path)) : -1;
}

// The slot of a unit's file index in the cache (CALL_FILE_UNKNOWN until it is looked
// up); null for an index too large to cache.
I32 *KnownCallFileNo(ELF_CALL_FILE_NUMBERS *files, U64 unitKey, U64 index)
{
    if (index > CALL_FILE_INDEX_CACHED_MAX)
        return nullptr;
    std::vector<I32> &numbers = files->ByUnit[unitKey];
    if (index >= numbers.size())
        numbers.resize(index + 1, CALL_FILE_UNKNOWN);
    return &numbers[index];
}

// The file number of DW_AT_call_file (-1 when it names no file). A file index of the
// entry's own is one of its unit's file list: its path depends on the unit and the
// index alone, so it is built and hashed once per pair.
I32 CallFileNo(Dwarf_Die die, ELF_CALL_FILE_NUMBERS *files)
{
    // Only an index of the entry's own: one taken over through a link may be of the
    // linked entry's unit.
    I32 found = 0;
    U64 index = 0;
    if (Dwarf_Attribute attr = files ? ELFAPI_GetAttr(die, DW_AT_call_file) : nullptr) {
        index = ELFAPI_GetAttrObjectValue(die, attr, &found);
        dwarf_dealloc_attribute(attr);
    }
    Dwarf_Off unitOffset = 0, unitLength = 0;
    Dwarf_Error error = nullptr;
    if (!found || index > CALL_FILE_INDEX_CACHED_MAX ||
        dwarf_die_CU_offset_range(die, &unitOffset, &unitLength, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc_error(ELFAPI_GetFileOfDie(die)->Debug->Dbg, error);
        return FileNoOfPath(ELFAPI_GetDeclFilePath(die, DW_AT_call_file));
    }
    I32 *known = KnownCallFileNo(files, ElfDie_MakeKey(unitOffset, ELFAPI_IsInfoDie(die)), index);
    if (*known == CALL_FILE_UNKNOWN)
        *known = FileNoOfPath(ELFAPI_GetDeclFilePath(die, DW_AT_call_file));
    return *known;
}

} // namespace

QString ELF_BuildSymName(ELF_SYM_HANDLE handle)
{
    const char *demangled = ELFAPI_GetSymDemangledName(handle);
    QString name = demangled ? QString::fromUtf8(demangled) : QString();
    // A unit compiled from standard input or built in has no file of its own: it is
    // named after the source file its code comes from.
    if (ELF_GetSymTag(handle) == DW_TAG_compile_unit &&
        (name == QLatin1String("<built-in>") || name == QLatin1String("<stdin>"))) {
        const I32 fileNo = ELF_GetSrcFileAtAddr(ELF_GetSymAddrRange(handle).start);
        if (fileNo != -1)
            name = ELF_GetSrcFilePath(U32(fileNo));
    }
    return name;
}

QString ELF_BuildScopeName(ELF_SYM_HANDLE handle)
{
    if (ELF_IsElfSymHandle(handle))
        return ELF_GetSymFileName(handle);
    const bool cpp = ELF_SrcLang == ELF_SRC_LANG_CPP;
    // Once a class, structure, namespace or unit has named the scope (any unit in C), an
    // outer unit adds nothing.
    bool scopeSeen = IsScopeTag(ELF_GetSymTag(handle), cpp);
    QString result;
    for (ELF_SYM_HANDLE scope : ELF_GetEnclosingScopes(handle)) {
        QString name = ELF_GetSymName(scope);
        const U16 tag = ELF_GetSymTag(scope);
        if (tag == DW_TAG_compile_unit) {
            if (scopeSeen)
                continue;
            name = ELF_GetCachedFileName(name);
        }
        if (tag == DW_TAG_namespace && name.isEmpty())
            continue; // an anonymous namespace
        if (IsScopeTag(tag, cpp))
            scopeSeen = true;
        if (name.isEmpty())
            continue;
        result = result.isEmpty() ? name : name + QStringLiteral("::") + result;
    }
    return result;
}

QString ELF_GetCachedScopeName(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return QString();
    QHash<ELF_SYM_HANDLE, QString> &cache = ElfModel().SymbolCaches.ScopeNames;
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    const QString name = ELF_BuildScopeName(handle);
    cache.insert(handle, name);
    return name;
}

bool ELF_PrependScopeName(QString &name, ELF_SYM_HANDLE handle, bool always)
{
    if (name.isEmpty())
        return false;
    if (!always && ELF_FindSymbols(name, true, true, false, false, false).size() < 2)
        return false;
    const QString scope = ELF_GetCachedScopeName(handle);
    if (scope.isEmpty())
        return false;
    name = scope + QStringLiteral("::") + name;
    return true;
}

QString ELF_GetParamListText(ELF_SYM_HANDLE handle)
{
    QHash<ELF_SYM_HANDLE, QString> &cache = ElfModel().SymbolCaches.ParamListTexts;
    auto cached = cache.constFind(handle);
    if (cached != cache.constEnd())
        return *cached;
    QString text;
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    const I32 count = die ? ELFAPI_GetLocalCountOfDie(die) : 0;
    for (I32 i = 0; i < count; ++i) {
        Dwarf_Die local = ELFAPI_GetLocal(die, i);
        if (!local || ELFAPI_GetDieTag(local) != DW_TAG_formal_parameter)
            continue;
        const char *type = ELFAPI_GetTypeText(local);
        if (!type || !*type)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QString::fromUtf8(type);
    }
    ElfModel().SymbolCaches.ParamListTexts.insert(handle, text);
    return text;
}

QString ELF_BuildDisplayName(ELF_SYM_HANDLE handle)
{
    QString name = ELF_GetSymName(handle);
    if (ELF_IsElfSymHandle(handle))
        return name;
    if (PreferenceSet(PREF_PREFIX_FUNC_CLASS_NAMES)) {
        const ELF_SYM_HANDLE type = ELF_GetEnclosingType(handle);
        const QString className = type ? ELF_GetSymName(type) : QString();
        if (!className.isEmpty())
            name = className + QStringLiteral("::") + name;
    }
    if (PreferenceSet(PREF_SHOW_FUNC_TYPE_SIGNATURES))
        name += QLatin1Char('(') + ELF_GetParamListText(handle) + QLatin1Char(')');
    return name;
}

namespace {

// The location of a declaration or call line read already: the line with its column
// and file. A line beyond what a location holds comes from a damaged file: no location.
CSrcLoc LocationOfLine(ELF_SYM_HANDLE handle, Dwarf_Die die, U64 line, bool call,
                       ELF_CALL_FILE_NUMBERS *files)
{
    if (line > SRC_LOC_VALUE_MAX)
        return CSrcLoc();
    I32 found = 0;
    const U64 column = ELFAPI_GetAttrValue(die, call ? DW_AT_call_column : DW_AT_decl_column, &found);
    I32 fileNo = call ? CallFileNo(die, files) : FileNoOfPath(ELFAPI_GetDeclFilePath(die, DW_AT_decl_file));
    // No file attribute names no file: the file of the code at the symbol's address then.
    if (fileNo == -1) {
        const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(ELF_GetSymAddr(handle, true));
        fileNo = locs.isEmpty() ? -1 : locs.first().FileNo;
    }
    return CSrcLoc(fileNo, I32(line), found && column <= SRC_LOC_VALUE_MAX ? I32(column) : 0);
}

} // namespace

CSrcLoc ELF_GetDeclOrCallSrcLoc(ELF_SYM_HANDLE handle, int which)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!die)
        return CSrcLoc();
    const bool call = which == 1;
    I32 found = 0;
    const U64 line = ELFAPI_GetAttrValue(die, call ? DW_AT_call_line : DW_AT_decl_line, &found);
    if (!found || line == 0)
        return CSrcLoc();
    return LocationOfLine(handle, die, line, call, nullptr);
}

CSrcLoc ELF_ReadInlineCallSrcLoc(ELF_SYM_HANDLE handle, ELF_CALL_FILE_NUMBERS *files)
{
    // The open asks this of every instance: where the entry's own call site and the
    // file number of its index in its unit are known already, no library object is read.
    ELF_KEPT_CALL_SITE site;
    if (files && ELFAPI_GetKeptCallSite(handle, &site) && site.Line != 0) {
        if (site.Line > SRC_LOC_VALUE_MAX)
            return CSrcLoc();
        I32 *known = KnownCallFileNo(files, site.UnitKey, site.FileIndex);
        // A file index met for the first time in its unit: its path is the unit's, read
        // from the unit's root entry, which stays loaded; the instance's own entry object
        // is not needed for it.
        if (known && *known == CALL_FILE_UNKNOWN) {
            if (Dwarf_Die unitRoot = ELFAPI_GetDieByKey(site.File, site.RootKey))
                *known = FileNoOfPath(ELFAPI_GetUnitFilePath(unitRoot, site.FileIndex));
        }
        if (known && *known != CALL_FILE_UNKNOWN) {
            I32 fileNo = *known;
            if (fileNo == -1) {
                const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(ELF_GetSymAddr(handle, true));
                fileNo = locs.isEmpty() ? -1 : locs.first().FileNo;
            }
            return CSrcLoc(fileNo, I32(site.Line), site.Column <= SRC_LOC_VALUE_MAX ? I32(site.Column) : 0);
        }
    }
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    I32 found = 0;
    const U64 line = die ? ELFAPI_GetAttrValue(die, DW_AT_call_line, &found) : 0;
    if (!found || line == 0)
        return ELF_GetSrcLocInEnclosingFunc(handle);
    return LocationOfLine(handle, die, line, true, files);
}

CSrcLoc ELF_ResolveSymSrcLoc(ELF_SYM_HANDLE handle)
{
    if (!handle)
        return CSrcLoc();
    ELF_SYM_HANDLE definition = ELFAPI_ApplyDieFunc(ELFAPI_GetDefinition, handle);
    if (!definition)
        definition = handle;
    if (ELF_GetSymTag(definition) == DW_TAG_inlined_subroutine) {
        const CSrcLoc callSite = ELF_GetInlineCallSrcLoc(definition);
        if (callSite.IsValid())
            return callSite;
    }
    // The raw address: the answer is kept per handle, so it must not depend on a frame.
    const U64 address = ELF_GetSymAddr(definition, true);
    const CSrcLoc atAddress =
        address != ~0ull && ELF_HasSrcLineAtAddr(address) ? ELF_GetFirstSrcLocAtAddr(address) : CSrcLoc();
    const CSrcLoc declaration = ELF_GetDeclOrCallSrcLoc(definition, 0);
    if (declaration.IsValid() && declaration.FileNo == atAddress.FileNo)
        return declaration;
    if (atAddress.IsValid())
        return atAddress;
    const ELF_SYM_HANDLE function = ELF_GetEnclosingFunc(definition);
    if (function) {
        const CSrcLoc functionDeclaration = ELF_GetSymDeclSrcLoc(function);
        if (functionDeclaration.IsValid())
            return functionDeclaration;
    }
    // A symbol whose address has no source line (a variable in RAM) keeps its own
    // declaration rather than no location at all.
    return declaration.IsValid() ? declaration : CSrcLoc();
}

CSrcLoc ELF_GetSrcLocInEnclosingFunc(ELF_SYM_HANDLE handle)
{
    const U64 address = ELF_GetSymAddr(handle, true);
    const ELF_SYM_HANDLE function = address == ~0ull ? 0 : ELF_GetEnclosingFunc(handle);
    if (!function)
        return CSrcLoc();
    const CAddrRange range = ELF_GetSymAddrRange(function);
    const CSrcLoc first = ELF_GetFirstSrcLocAtAddr(range.start);
    const U64 end = range.start + range.size;
    const CSrcLoc last = ELF_GetLastSrcLocAtAddr(ELF_GetPrevLineAddr(end < range.start ? ~0ull : end));
    const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(address);
    for (qsizetype i = locs.size() - 1; i >= 0; --i) {
        const CSrcLoc &loc = locs[i];
        if (loc.FileNo == first.FileNo && loc.Line >= first.Line && loc.Line <= last.Line)
            return loc;
    }
    return CSrcLoc();
}

const char *ELF_GetRegName(U32 reg)
{
    // One buffer per thread: the text stays valid until this thread's next call.
    thread_local char buffer[REG_NAME_BUFFER_SIZE];
    if (reg == ELF_REG_SAME_VALUE)
        return "same as caller";
    if (reg == ELF_REG_UNDEFINED)
        return "<undefined>";
    const int coreReg = Core::DwarfRegToCoreReg(reg);
    const QByteArray name = coreReg >= 0 ? FrameContext_GetRegisterName(U32(coreReg)).toUtf8() : QByteArray();
    if (name.isEmpty())
        std::snprintf(buffer, sizeof(buffer), "R%u", reg);
    else
        std::snprintf(buffer, sizeof(buffer), "%s", name.constData());
    return buffer;
}
