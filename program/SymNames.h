#pragma once

// Symbol names: C++ demangling of symbol names (libiberty) and lookups of an
// ELF symbol or a section of the current file by exact name.

#include "program/ElfApi.h"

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
// handle has no name. Symbol-table handles only for now: a debug-information
// handle has no name yet.
const char *ELFAPI_GetSymDemangledName(ELF_SYM_HANDLE handle);

// Index of the first entry of the current file's symbol array whose demangled
// name equals the text exactly; -1 when none or no file is open. Demangles as it
// goes, so this thread's last demangled name is gone afterwards.
I64 ELFAPI_FindElfSymByName(const char *text);

// Index of the first section of the current file whose name equals the text
// exactly; -1 when none or no file is open.
I32 ELFAPI_FindCurSectionByName(const char *text);
