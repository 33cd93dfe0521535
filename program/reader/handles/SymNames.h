#pragma once

// Symbol names: C++ demangling of symbol names (libiberty) and lookups of an
// ELF symbol or a section of the current file by exact name; member lookup by
// name through base classes and anonymous members; predicates over locations.

#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymLocation.h"

enum
{
    // Longer mangled names are shown as they are: demangling them costs more than
    // the unreadable result is worth.
    ELFAPI_DEMANGLE_MAX_INPUT = 1024,
    ELFAPI_DEMANGLE_BUFFER_SIZE = 2048,
};

// True for names the C++ demangler is given: "_Z..." and the global constructor
// and destructor forms "_GLOBAL_" + '$' '.' '_' + 'D' 'I' + '_'.
bool ELFAPI_IsMangledName(const char *name);

// The demangled form of a name (qualifiers kept, no parameter list) in this
// thread's demangling buffer, cut to 2047 characters; the name itself when it is
// not a mangled C++ name, is too long or cannot be demangled; null for null.
// A buffer result stays valid until this thread's next demangling call.
const char *ELFAPI_DemangleName(const char *name);

// The demangled name of a symbol handle (see ELFAPI_DemangleName); null when the
// handle has no name or is invalid.
const char *ELFAPI_GetSymDemangledName(ELF_SYM_HANDLE handle);

// Index of the first entry of the current file's symbol array whose demangled
// name equals the text exactly; -1 when none or no file is open. Demangles as it
// goes, so this thread's last demangled name is gone afterwards.
I64 ELFAPI_FindElfSymByName(const char *text);

// Index of the first section of the current file whose name equals the text
// exactly; -1 when none or no file is open.
I32 ELFAPI_FindCurSectionByName(const char *text);

// ---- Members by name ----------------------------------------------------------

enum
{
    ELFAPI_MEMBER_SEARCH_DEPTH = 9, // levels below the starting type
};

// The member of a structure, class or union handle whose name equals the text:
// its own members first, then those of its base classes, then those inside its
// anonymous members, at most 9 levels down. Entry D of `path` (capacity given)
// receives the member index at nesting depth D, or member count + base index for
// a base class. 0 when none.
ELF_SYM_HANDLE ELFAPI_FindMemberByName(ELF_SYM_HANDLE handle, const char *text, I32 pathCapacity, I32 *path,
                                       I32 depth = 0);

// ---- Small predicates ----------------------------------------------------------

// 1 when the text ends with "<built-in>" or "<stdin>".
I32 ELFAPI_IsPseudoFileName(const char *text);
// Array, class, enumeration, pointer, reference, structure, subroutine type,
// union, pointer to member, base type, subprogram, unspecified type.
bool ELFAPI_IsTypeTag(U32 tag);

// Memory kinds 2, 3, 6, 10, 11, 12, 15, 16.
bool ELFAPI_IsMemPiece(const ELF_SYM_LOC_PIECE &piece);
// Register kinds 4 and 5.
bool ELFAPI_IsRegPiece(const ELF_SYM_LOC_PIECE &piece);
// Kinds 1 to 3, and 4 and 5 on a real register.
bool ELFAPI_IsPieceEvaluated(const ELF_SYM_LOC_PIECE &piece);
// Every piece in use is evaluated (true for no location).
bool ELFAPI_IsLocEvaluated(const ELF_SYM_LOC &location);
// The pieces in use include a register kind and a memory kind.
bool ELFAPI_IsLocRegAndMem(const ELF_SYM_LOC &location);
bool ELFAPI_IsLocRegister(const ELF_SYM_LOC &location);
bool ELFAPI_IsLocMemory(const ELF_SYM_LOC &location);
bool ELFAPI_IsLocConstant(const ELF_SYM_LOC &location);
