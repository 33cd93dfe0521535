/*
 * Turns symbol handles into readable names, finds symbols, sections and members by such names, and
 * sorts locations into register, memory and constant ones. A name goes from the handle through
 * PlainName to ELFAPI_DemangleName, whose result may lie in one buffer per thread that the next
 * demangled name overwrites. The searches demangle as they go, so a search text must not itself
 * point into that buffer. The location predicates look at piece kinds alone and read a malformed
 * count as no location.
 */
#include "program/reader/handles/SymNames.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/handles/SymHandleAccess.h"

// libiberty.h would declare a C basename() that clashes with glibc's C++ one.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include <cstdlib>
#include <cstring>

namespace {

// Per thread: the device thread asks for names while the GUI thread does too.
thread_local char t_demangleBuffer[ELFAPI_DEMANGLE_BUFFER_SIZE];

// The plain name of a handle: the symbol's ".strtab" name for a symbol-table
// handle, the entry's name for a debug-information handle.
const char *PlainName(ELF_SYM_HANDLE handle)
{
    if (!ElfHandle_IsElfSym(handle))
        return ELFAPI_GetSymName(handle);
    const I64 index = ElfHandle_SymIndex(handle);
    // A negative index must stop here: narrowed to U32, -1 would become 4294967295.
    if (index < 0)
        return nullptr;
    return ELFAPI_GetSymNameByIndex(ELFAPI_GetHandleFile(handle), U32(index));
}

} // namespace

bool ELFAPI_IsMangledName(const char *name)
{
    if (!name)
        return false;
    if (name[0] == '_' && name[1] == 'Z')
        return true;
    if (std::strncmp(name, "_GLOBAL_", 8) != 0)
        return false;
    // The tests run left to right and stop at the first mismatch, so a name that ends right after
    // "_GLOBAL_" is not read past its terminator. "_GLOBAL__I_x" passes with '_', 'I' and '_'.
    return (name[8] == '$' || name[8] == '.' || name[8] == '_') && (name[9] == 'D' || name[9] == 'I') &&
           name[10] == '_';
}

const char *ELFAPI_DemangleName(const char *name)
{
    if (!ELFAPI_IsMangledName(name) || std::strlen(name) > ELFAPI_DEMANGLE_MAX_INPUT)
        return name;
    // ANSI alone: const and volatile stay, functions come without parameters.
    char *demangled = cplus_demangle(name, DMGL_ANSI);
    if (!demangled)
        return name;
    // The demangler's result is heap memory that belongs to the caller. Copying it into the
    // thread's buffer lets it be freed here, so callers never free a name.
    ELFAPI_CopyString(t_demangleBuffer, demangled, ELFAPI_DEMANGLE_BUFFER_SIZE);
    std::free(demangled);
    return t_demangleBuffer;
}

const char *ELFAPI_GetSymDemangledName(ELF_SYM_HANDLE handle)
{
    return ELFAPI_DemangleName(PlainName(handle));
}

I64 ELFAPI_FindElfSymByName(const char *text)
{
    const ELF_FILE *file = ELFAPI_GetCurrentFile();
    if (!text || !file)
        return -1;
    const U32 count = ELFAPI_GetElfSymCount(file);
    // A linear scan that demangles names as it goes, so its cost grows with the symbol table. With
    // duplicate names the lowest index wins.
    for (U32 i = 0; i < count; ++i) {
        const char *name = ELFAPI_GetSymDemangledName(ELFAPI_GetElfSymHandle(file, i));
        if (name && std::strcmp(name, text) == 0)
            return i;
    }
    return -1;
}

I32 ELFAPI_FindCurSectionByName(const char *text)
{
    return ELFAPI_FindSectionByName(ELFAPI_GetCurrentFile(), text);
}

// ---- Members by name ----------------------------------------------------------

namespace {

// The entry whose member list answers for a type: the definition of a
// declaration (a unit may declare a class with only some of its member
// functions), else the entry itself.
Dwarf_Die MemberHolder(Dwarf_Die die)
{
    if (!die || !ELFAPI_IsDeclaration(die))
        return die;
    Dwarf_Die definition = ELFAPI_GetDefinition(die);
    return definition ? definition : die;
}

// Does nothing without a path or when the depth lies beyond its capacity, so a short path array
// loses the deeper steps but the search still finds its member.
void SetPath(I32 *path, I32 capacity, I32 depth, I32 value)
{
    if (path && depth >= 0 && depth < capacity)
        path[depth] = value;
}

// The DWARF tags of class, enumeration, structure and union types.
bool IsRecordTypeTag(U32 tag)
{
    return tag == 0x02 || tag == 0x04 || tag == 0x13 || tag == 0x17;
}

} // namespace

// Recurses into base classes and unnamed members with depth + 1. The path is filled from the
// inside out once a match is known, so a failed search leaves it untouched. Example: with 3 own
// members, a match at member 2 of base 1 gives path[1] = 2, then path[0] = 3 + 1 = 4.
ELF_SYM_HANDLE ELFAPI_FindMemberByName(ELF_SYM_HANDLE handle, const char *text, I32 pathCapacity, I32 *path,
                                       I32 depth)
{
    Dwarf_Die die = MemberHolder(ELFAPI_GetDieOfHandle(handle));
    if (!die || !text || depth < 0)
        return 0;
    ELF_FILE *file = ELFAPI_GetHandleFile(handle);
    const I32 memberCount = ELFAPI_GetMemberCount(die);
    for (I32 i = 0; i < memberCount; ++i) {
        const ELF_SYM_HANDLE member = ELFAPI_GetDieHandle(file, ELFAPI_GetMember(die, i));
        const char *name = ELFAPI_GetSymDemangledName(member);
        if (name && std::strcmp(name, text) == 0) {
            SetPath(path, pathCapacity, depth, i);
            return member;
        }
    }
    // At the deepest level only the type's own members are searched. The limit also ends the
    // recursion when damaged data makes a type contain itself.
    if (depth >= ELFAPI_MEMBER_SEARCH_DEPTH)
        return 0;
    const I32 baseCount = ELFAPI_GetBaseClassCount(die);
    for (I32 j = 0; j < baseCount; ++j) {
        const ELF_SYM_HANDLE baseType = ELFAPI_GetTypeOfDie(ELFAPI_GetBaseClass(die, j));
        if (!baseType)
            continue;
        if (ELF_SYM_HANDLE found = ELFAPI_FindMemberByName(baseType, text, pathCapacity, path, depth + 1)) {
            // Bases are numbered after the members, so a step below the member count means a
            // member and any other a base class.
            SetPath(path, pathCapacity, depth, memberCount + j);
            return found;
        }
    }
    for (I32 i = 0; i < memberCount; ++i) {
        const ELF_SYM_HANDLE member = ELFAPI_GetDieHandle(file, ELFAPI_GetMember(die, i));
        // A named member is not searched inside: its fields are reached through its name, while
        // those of an unnamed one count as the outer type's own.
        if (!member || ELFAPI_GetSymName(member))
            continue;
        const ELF_SYM_HANDLE type = ELFAPI_GetTypeOfDie(ELFAPI_GetDieOfHandle(member));
        if (!type || !IsRecordTypeTag(ELFAPI_GetSymTag(type)))
            continue;
        if (ELF_SYM_HANDLE found = ELFAPI_FindMemberByName(type, text, pathCapacity, path, depth + 1)) {
            SetPath(path, pathCapacity, depth, i);
            return found;
        }
    }
    return 0;
}

// ---- Small predicates ----------------------------------------------------------

I32 ELFAPI_IsPseudoFileName(const char *text)
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    for (const char *pseudo : {"<built-in>", "<stdin>"}) {
        const size_t pseudoLength = std::strlen(pseudo);
        // Compares only the tail, so a directory in front does not matter: "/src/<stdin>" matches.
        // The length test keeps the pointer from starting before the text.
        if (length >= pseudoLength && std::strcmp(text + length - pseudoLength, pseudo) == 0)
            return 1;
    }
    return 0;
}

bool ELFAPI_IsTypeTag(U32 tag)
{
    switch (tag) {
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x13:
    case 0x15:
    case 0x17:
    case 0x1F:
    case 0x24:
    case 0x2E:
    case 0x3B:
        return true;
    default:
        return false;
    }
}

// Kind 17, the computed value, counts as memory here as well. Constants, plain base-plus-offset
// kinds (7 to 9) and the parent kinds (13, 14) are neither memory nor register.
bool ELFAPI_IsMemPiece(const ELF_SYM_LOC_PIECE &piece)
{
    switch (piece.Kind) {
    case ELF_LOC_MEMORY:
    case ELF_LOC_MEMORY_OFFSET:
    case ELF_LOC_MEM_REGISTER_OFFSET:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FRAME_BASE_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
    case ELF_LOC_ENTRY_VALUE:
    case ELF_LOC_STACK_VALUE:
    case ELF_LOC_COMPUTED_VALUE:
        return true;
    default:
        return false;
    }
}

bool ELFAPI_IsRegPiece(const ELF_SYM_LOC_PIECE &piece)
{
    return piece.Kind == ELF_LOC_REGISTER || piece.Kind == ELF_LOC_REGISTER_OFFSET;
}

bool ELFAPI_IsPieceEvaluated(const ELF_SYM_LOC_PIECE &piece)
{
    return ElfLoc_IsEvaluatedPiece(piece);
}

namespace {
// A malformed count reads as no location.
U32 PiecesInUse(const ELF_SYM_LOC &location)
{
    return location.Count <= ELF_LOC_MAX_PIECES ? location.Count : 0;
}
} // namespace

// No location and a malformed count both give true, so a caller that needs a value must also test
// for an empty location.
bool ELFAPI_IsLocEvaluated(const ELF_SYM_LOC &location)
{
    for (U32 i = 0; i < PiecesInUse(location); ++i)
        if (!ELFAPI_IsPieceEvaluated(location.Pieces[i]))
            return false;
    return true;
}

// A piece is never both kinds, so this can be true only for a location of two pieces.
bool ELFAPI_IsLocRegAndMem(const ELF_SYM_LOC &location)
{
    bool hasRegister = false, hasMemory = false;
    for (U32 i = 0; i < PiecesInUse(location); ++i) {
        hasRegister |= ELFAPI_IsRegPiece(location.Pieces[i]);
        hasMemory |= ELFAPI_IsMemPiece(location.Pieces[i]);
    }
    return hasRegister && hasMemory;
}

// With two pieces the first one decides, unless the second is memory: register plus constant is a
// register location, register plus memory is not.
bool ELFAPI_IsLocRegister(const ELF_SYM_LOC &location)
{
    const U32 count = PiecesInUse(location);
    if (count == 0)
        return false;
    if (count == 1)
        return ELFAPI_IsRegPiece(location.Pieces[0]);
    return ELFAPI_IsRegPiece(location.Pieces[0]) && !ELFAPI_IsLocRegAndMem(location);
}

bool ELFAPI_IsLocMemory(const ELF_SYM_LOC &location)
{
    const U32 count = PiecesInUse(location);
    if (count == 0)
        return false;
    if (count == 1)
        return ELFAPI_IsMemPiece(location.Pieces[0]);
    return ELFAPI_IsMemPiece(location.Pieces[0]) && !ELFAPI_IsLocRegAndMem(location);
}

// The first piece decides: a constant followed by a register or memory piece is still a constant
// location.
bool ELFAPI_IsLocConstant(const ELF_SYM_LOC &location)
{
    return PiecesInUse(location) > 0 && location.Pieces[0].Kind == ELF_LOC_CONST &&
           !ELFAPI_IsLocRegAndMem(location);
}
