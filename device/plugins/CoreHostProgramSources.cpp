/*
 * Answers address queries from the program file's symbols, relocations and image bytes. Each entry
 * checks its arguments, then holds ELF_ModelMutex until it returns, so FindLabel relies on its
 * caller's lock. Label queries run FindLabel once per symbol kind and match mode, while the
 * referenced-symbol query assembles a value from file bytes and lets the relocation lookup name
 * it. Bad arguments and "nothing found" both give -1.
 */
#include "device/plugins/CoreHostProgramSources.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymNames.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

bool IsLabelName(const char *name)
{
    return name && name[0] && name[0] != '$' && name[0] != '.' && name[0] != '?';
}

struct LABEL_KIND
{
    U32 SymbolType;
    bool Function; // compared and measured at the instruction alignment
};
// The order matters twice: it is the priority among kinds in CoreHostSource_GetSymbolAt, and
// GetSymbolLabel's `wanted` array is indexed in step with it.
constexpr LABEL_KIND kLabelKinds[] = {{STT_FUNC, true}, {STT_OBJECT, false}, {STT_NOTYPE, false}};

// The symbol of one kind at (exact) or nearest below the address, when its name may label.
int FindLabel(ELF_FILE *file, U64 address, bool exact, const LABEL_KIND &kind, const char **name, U64 *offset)
{
    const U64 aligned = ElfApi_AlignInst(address);
    const I64 index =
        ELFAPI_FindSymAtRelocated(file, kind.Function ? aligned : address, exact, kind.SymbolType);
    if (index < 0)
        return -1;
    const ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(file, U32(index));
    const char *symbolName = handle ? ELFAPI_GetSymDemangledName(handle) : nullptr;
    // A rejected name ends the search for this kind; no symbol further below is tried. The out
    // values are written only on success, so callers can go on to the next kind with them
    // untouched.
    if (!IsLabelName(symbolName))
        return -1;
    const U64 value = ELFAPI_GetRelocSymValue(handle);
    const U64 distance = kind.Function ? aligned - ElfApi_AlignInst(value) : address - value;
    // The subtraction is unsigned, so a value above the address wraps: address 0x100 with value
    // 0x104 gives 0xFFFFFFFFFFFFFFFC, far more than 0x100.
    if (distance > address) // a value above the address is no label of it
        return -1;
    *name = symbolName;
    *offset = distance;
    return int(index);
}

// The length of the instruction at a code address: the analysed one, else the core's shortest.
U32 InstLength(U64 address)
{
    INST_INFO info{};
    if (InstCache_LookupInst(address, &info) > 0 && info.Length)
        return info.Length;
    return Core::GetStaticInfo().MinInstLen;
}

} // namespace

int CoreHostSource_GetSymbolAt(U64 address, const char **name, U64 *offset)
{
    if (address == ~0ull || !name || !offset)
        return -1;
    QMutexLocker lock(&ELF_ModelMutex);
    ELF_FILE *file = ELFAPI_GetProgramFile();
    if (!file)
        return -1;
    // All kinds are tried for an exact match first, so an exact untyped symbol beats a function
    // that merely lies below. Within a pass the first kind with a label wins; distances are not
    // compared between kinds.
    for (bool exact : {true, false}) {
        for (const LABEL_KIND &kind : kLabelKinds) {
            const int index = FindLabel(file, address, exact, kind, name, offset);
            if (index >= 0)
                return index;
        }
    }
    return -1;
}

int CoreHostSource_GetReferencedSymbol(U64 address, const char **name, U64 *symbolAddress)
{
    if (address == ~0ull || !name || !symbolAddress)
        return -1;
    QMutexLocker lock(&ELF_ModelMutex);
    ELF_FILE *file = ELFAPI_GetProgramFile();
    if (!file)
        return -1;
    const U32 size = InstAnalysis_IsDataAddr(address) ? Core::GetDataItemSize(address) : InstLength(address);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return -1;
    const U8 *bytes = ELFAPI_GetImageData(address, address + size);
    if (!bytes)
        return -1;
    const bool bigEndian = ELFAPI_GetByteOrder(file) == 1;
    U64 value = 0;
    for (U32 i = 0; i < size; ++i) {
        // Bytes 78 56 34 12 give 0x12345678 in little-endian order (shifts 0, 8, 16, 24) and
        // 0x78563412 in big-endian order (shifts 24, 16, 8, 0).
        const U32 shift = 8 * (bigEndian ? size - 1 - i : i);
        value |= U64(bytes[i]) << shift;
    }
    const I64 index = ELFAPI_GetRelocSymAt(address, value, name, symbolAddress);
    return index < 0 ? -1 : int(index);
}

int CoreHostSource_ReadProgramImage(U64 address, U32 length, U8 *buffer)
{
    // The sum must not wrap. A range ending exactly at the top of the address space is refused
    // too, as its end becomes 0.
    if (!buffer || length == 0 || address + length < address)
        return -1;
    QMutexLocker lock(&ELF_ModelMutex);
    const U8 *bytes = ELFAPI_GetImageData(address, address + length);
    if (!bytes)
        return -1;
    std::memcpy(buffer, bytes, length);
    return int(length);
}

namespace Core {

int GetSymbolLabel(U64 address, U32 exactFlag, int kind, const char **name, U64 *offset)
{
    if (address == ~0ull || !name || !offset)
        return -1;
    // Only the low byte counts: 0x100 asks for the nearest symbol. Unlike
    // CoreHostSource_GetSymbolAt, an exact query that fails does not fall back to the nearest one.
    const bool exact = (exactFlag & 0xFF) != 0;
    const bool functions =
        kind == SYMBOL_LABEL_FUNCTION || kind == SYMBOL_LABEL_CODE || kind == SYMBOL_LABEL_ANY;
    const bool objects = kind == SYMBOL_LABEL_OBJECT || kind == SYMBOL_LABEL_ANY;
    const bool untyped = kind == SYMBOL_LABEL_UNTYPED || kind == SYMBOL_LABEL_ANY;
    QMutexLocker lock(&ELF_ModelMutex);
    ELF_FILE *file = ELFAPI_GetProgramFile();
    if (!file)
        return -1;
    // A kind outside the enum leaves all three false, so the loop finds nothing and the result is
    // -1.
    const bool wanted[] = {functions, objects, untyped}; // in the order of kLabelKinds
    for (size_t i = 0; i < std::size(kLabelKinds); ++i) {
        if (!wanted[i])
            continue;
        const int index = FindLabel(file, address, exact, kLabelKinds[i], name, offset);
        if (index >= 0)
            return index;
    }
    return -1;
}

} // namespace Core
