// Opening and closing of ELF files: the file is mapped read-only (pages are read
// when first touched and shared with the file cache), the reading steps convert
// its tables, and, for the program file, the debug-
// information pass and the process-wide tables follow.

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfClock.h"
#include "program/reader/elf/SymRelocation.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfTables.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
ELF_FILE *FailOpen(U32 code, int descriptor, ARENA *arena)
{
    if (descriptor >= 0)
        close(descriptor);
    if (arena)
        Arena_Release(arena);
    ELFAPI_ReportError(code);
    ElfApi_State().Opening = 0;
    return nullptr;
}

// The file that becomes current when `closing` goes: the program file, else the
// other open file.
ELF_FILE *Successor(const ELF_FILE *closing)
{
    ELFAPI_STATE &state = ElfApi_State();
    if (state.ProgramFile && state.ProgramFile != closing)
        return state.ProgramFile;
    for (ELF_FILE *file : state.Files)
        if (file && file != closing)
            return file;
    return nullptr;
}
} // namespace

ELF_FILE *ELFAPI_Open(const char *path, bool debug)
{
    ELFAPI_STATE &state = ElfApi_State();
    state.Opening = 1;
    I32 slot = -1;
    for (I32 i = 0; i < ELFAPI_MAX_FILES && slot < 0; ++i)
        if (!state.Files[i])
            slot = i;
    if (slot < 0)
        return FailOpen(ELFAPI_ERR_TOO_MANY_FILES, -1, nullptr);
    const int descriptor = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (descriptor < 0)
        return FailOpen(ELFAPI_ERR_OPEN_FAILED, -1, nullptr);
    struct stat status = {};
    // The size limit is that of a signed 32-bit size; only regular files map.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > INT_MAX)
        return FailOpen(ELFAPI_ERR_FILE_SIZE, descriptor, nullptr);
    const U64 size = U64(status.st_size);

    // Each file has an arena of its own, holding this record too.
    ARENA arena;
    Arena_Init(&arena);
    ELF_FILE *file = Arena_AllocArray<ELF_FILE>(&arena, 1);
    if (!file)
        return FailOpen(ELFAPI_ERR_OUT_OF_MEMORY, descriptor, &arena);
    void *mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapping == MAP_FAILED)
        return FailOpen(ELFAPI_ERR_READ_FAILED, descriptor, &arena);

    file->Arena = arena;
    file->Image = static_cast<const U8 *>(mapping);
    file->Descriptor = descriptor;
    file->FileSize = size;
    file->Slot = U8(slot);
    file->StrTabSection = file->SymTabSection = file->SymTabShndxSection = -1;
    file->DebugInfoSection = file->DebugTypesSection = -1;
    state.Files[slot] = file;
    file->Ready = 0;
    file->OpenStartTime = U64(ElfApi_NowMs());
    // A file read without debug information (a data file) does not replace the
    // program file as the current file.
    if (debug || !state.Current)
        state.Current = file;

    if (ELFAPI_ReadHeader(file) < 0 || ELFAPI_ReadProgramHeaders(file) < 0 ||
        ELFAPI_ReadSectionHeaders(file) < 0 || ELFAPI_ReadSymbols(file) < 0) {
        state.Opening = 0;
        ELFAPI_Close(file);
        return nullptr;
    }
    if (!debug) {
        state.Opening = 0;
        file->Ready = 1;
        return file;
    }
    ELFAPI_ParseDebugInfo(file);
    file->Ready = 1;
    state.Opening = 0;
    state.ProgramFile = file;
    ELFAPI_UpdateByteOrderFlag(file);
    ELFAPI_BuildSegmentTable(file);
    ELFAPI_BuildSectionTables(file);
    ELFAPI_ComputeSymbolExtent(file);
    ELFAPI_ResolveRelocRanges();
    return file;
}

U8 *ElfApi_WritableImage(ELF_FILE *file, U64 offset, U64 size)
{
    if (!ElfApi_InImage(file, offset, size) || size == 0)
        return nullptr;
    const U64 page = U64(sysconf(_SC_PAGESIZE));
    const U64 first = offset & ~(page - 1);
    const U64 end = offset + size;
    U8 *image = const_cast<U8 *>(file->Image);
    if (mprotect(image + first, end - first, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
    return image + offset;
}

void ELFAPI_Close(ELF_FILE *file)
{
    ELFAPI_STATE &state = ElfApi_State();
    if (!ElfApi_InTable(file))
        return;
    state.Closing = 1;
    // The process-wide tables belong to the file that built them.
    ELFAPI_ReleaseTablesOf(file);
    bool programFile = state.ProgramFile == file;
    ELFAPI_FreeDebugInfo(file);
    if (programFile) {
        ELFAPI_ReleaseArena();
        // Relocation ranges belong to the program: closing a data file keeps them.
        ELFAPI_FreeRelocRanges();
    }

    state.Files[file->Slot] = nullptr;
    if (state.Current == file)
        state.Current = Successor(file);
    if (programFile)
        state.ProgramFile = nullptr;
    state.SearchCache = nullptr;
    state.SectionByInfoCache = -1;
    // Last: the record itself lives in the arena.
    munmap(const_cast<U8 *>(file->Image), file->FileSize);
    if (file->Descriptor >= 0)
        close(file->Descriptor);
    ARENA arena = file->Arena;
    Arena_Release(&arena);
    state.Closing = 0;
}

void ELFAPI_ReleaseSectionPages(const ELF_FILE *file, const char *name)
{
    if (!file || !file->Image || file->Descriptor < 0 || !name)
        return;
    const I32 index = ELFAPI_FindSectionByName(file, name);
    const U8 *data = index < 0 ? nullptr : ELFAPI_GetSectionData(file, U32(index));
    if (!data)
        return;
    // Whole pages inside the section only: its neighbours' pages stay as they are.
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = std::uintptr_t(pageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + ELFAPI_GetSectionFileSize(file, U32(index));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    // Advice only: should it fail, the pages simply stay.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

void ELFAPI_CloseIfReady(ELF_FILE *file)
{
    ELFAPI_STATE &state = ElfApi_State();
    if (file && !state.Opening && !state.Closing && ElfApi_InTable(file) && file->Ready)
        ELFAPI_Close(file);
}
