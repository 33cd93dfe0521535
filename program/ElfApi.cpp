// Opening and closing of ELF files: the whole file is read into memory, the
// reading steps convert its tables, and, for the program file, the debug-
// information pass and the process-wide tables follow.

#include "program/ElfApi.h"
#include "program/SymRelocation.h"

#include "program/ElfDebugInfo.h"
#include "program/ElfFile.h"
#include "program/ElfTables.h"

#include <chrono>
#include <climits>
#include <cstdio>

namespace {
U64 NowMs()
{
    using namespace std::chrono;
    return U64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ELF_FILE *FailOpen(U32 code, std::FILE *stream, ARENA *arena)
{
    if (stream)
        std::fclose(stream);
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
        return FailOpen(ELFAPI_ERR_TOO_MANY_FILES, nullptr, nullptr);
    std::FILE *stream = path ? std::fopen(path, "rb") : nullptr;
    if (!stream)
        return FailOpen(ELFAPI_ERR_OPEN_FAILED, nullptr, nullptr);
    long size = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0)
        size = std::ftell(stream);
    // The size limit is that of a signed 32-bit size.
    if (size <= 0 || size > INT_MAX || std::fseek(stream, 0, SEEK_SET) != 0)
        return FailOpen(ELFAPI_ERR_FILE_SIZE, stream, nullptr);

    // Each file has an arena of its own, holding this record too.
    ARENA arena;
    Arena_Init(&arena);
    ELF_FILE *file = Arena_AllocArray<ELF_FILE>(&arena, 1);
    U8 *image = file ? static_cast<U8 *>(Arena_Alloc(&arena, U32(size), 16)) : nullptr;
    if (!file || !image)
        return FailOpen(ELFAPI_ERR_OUT_OF_MEMORY, stream, &arena);
    size_t read = std::fread(image, 1, size_t(size), stream);
    std::fclose(stream);
    if (read != size_t(size))
        return FailOpen(ELFAPI_ERR_READ_FAILED, nullptr, &arena);

    file->Arena = arena;
    file->Image = image;
    file->FileSize = U64(size);
    file->Slot = U8(slot);
    file->StrTabSection = file->SymTabSection = file->SymTabShndxSection = -1;
    file->DebugInfoSection = file->DebugTypesSection = -1;
    state.Files[slot] = file;
    file->Ready = 0;
    file->OpenStartTime = NowMs();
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
    ARENA arena = file->Arena;
    Arena_Release(&arena);
    state.Closing = 0;
}

void ELFAPI_CloseIfReady(ELF_FILE *file)
{
    ELFAPI_STATE &state = ElfApi_State();
    if (file && !state.Opening && !state.Closing && ElfApi_InTable(file) && file->Ready)
        ELFAPI_Close(file);
}
