#include "program/SymNames.h"

// libiberty.h would declare a C basename() that clashes with glibc's C++ one.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include <cstdlib>
#include <cstring>

namespace {

// Per thread: the device thread asks for names while the GUI thread does too.
thread_local char t_demangleBuffer[ELFAPI_DEMANGLE_BUFFER_SIZE];

// The plain name of a handle: the symbol's ".strtab" name for a symbol-table
// handle, null otherwise.
const char *PlainName(ELF_SYM_HANDLE handle)
{
    if (!ElfHandle_IsElfSym(handle))
        return nullptr;
    const I64 index = ElfHandle_SymIndex(handle);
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
