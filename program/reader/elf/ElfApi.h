#pragma once

// The ELF-API: a C-style reader of executable ELF files (32/64 bit, either byte
// order) held wholly in memory. Headers, section headers, program headers and
// symbols are converted into the Elf64 layout in host byte order and answered by
// index. At most two files are open at once; every accessor takes the file handle
// and validates it against the file table, so a stale or foreign handle yields the
// accessor's invalid value instead of a crash.
//
// Every offset, size and string index that a file gives is checked against the
// file before it is used: a file that lies is refused with a numbered error at
// open time, and accessors never hand out pointers beyond the image.
//
// No lock is taken here: callers serialise opening, querying and closing.

#include "foundation/Types.h"
#include "program/reader/elf/ElfReport.h"
#include "program/reader/handles/SymHandle.h"

#include <elf.h>

struct ELF_FILE;

enum
{
    ELFAPI_MAX_FILES = 2,
    ELFAPI_MESSAGE_BUFFER_SIZE = 2048,
    ELFAPI_SIZE_LIMIT = 10000000, // largest believable symbol size
};

// ---- Open and close ---------------------------------------------------------

// Opens an executable ELF file; with `debug` the debug-information pass runs too.
// Returns the handle, or null after reporting an error.
ELF_FILE *ELFAPI_Open(const char *path, bool debug);
// Closes an open file; does nothing for a handle that is not open (null included).
// Closing one file never touches the memory or tables of the other open file.
void ELFAPI_Close(ELF_FILE *file);
void ELFAPI_CloseIfReady(ELF_FILE *file);
// The file most recently opened with debug information (or the only open file).
ELF_FILE *ELFAPI_GetCurrentFile();
// The file that the program model opened (with debug information), or null.
ELF_FILE *ELFAPI_GetProgramFile();

// Function and entry-point values are aligned down to this (set by the core layer).
void ELFAPI_SetInstAlign(U32 alignment);
U32 ELFAPI_GetInstAlign();

// ---- File-level accessors ---------------------------------------------------

U8 ELFAPI_IsReady(const ELF_FILE *file);
U8 ELFAPI_GetClass(const ELF_FILE *file);
// 0 little-endian, 1 big-endian, 2 otherwise or invalid.
I32 ELFAPI_GetByteOrder(const ELF_FILE *file);
const U8 *ELFAPI_GetFileData(const ELF_FILE *file);
// Size of the image in bytes (0 when invalid).
U64 ELFAPI_GetFileSize(const ELF_FILE *file);
const Elf64_Ehdr *ELFAPI_GetElfHeader(const ELF_FILE *file);
U16 ELFAPI_GetMachine();
U64 ELFAPI_GetEntryPoint(const ELF_FILE *file);
U32 ELFAPI_GetSegmentCount(const ELF_FILE *file);
U32 ELFAPI_GetElfSymCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetElfSymHandle(const ELF_FILE *file, U32 index);

// ---- Sections ---------------------------------------------------------------

U32 ELFAPI_GetSectionCount(const ELF_FILE *file);
const Elf64_Shdr *ELFAPI_GetSectionHeader(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSectionAddr(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSectionEntSize(const ELF_FILE *file, U32 index);
// sh_size, cut so that address + size does not pass the top of the address space.
U64 ELFAPI_GetSectionSize(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetSectionType(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetSectionFlags(const ELF_FILE *file, U32 index);
// The section's bytes in the image; null for a section without file bytes
// (SHT_NOBITS, empty) or one that does not lie inside the file.
const U8 *ELFAPI_GetSectionData(const ELF_FILE *file, U32 index);
// Bytes of the section that lie in the image (0 when it has none): the bound for
// reads through ELFAPI_GetSectionData.
U64 ELFAPI_GetSectionFileSize(const ELF_FILE *file, U32 index);
// Data at an offset inside the section; null when the offset is not inside it.
const U8 *ELFAPI_GetSectionDataAt(const ELF_FILE *file, U32 index, U64 offset);
I32 ELFAPI_GetShStrIndex(const ELF_FILE *file);
// The section name, or null. Names are always terminated inside the image.
const char *ELFAPI_GetSectionName(const ELF_FILE *file, U32 index);
I32 ELFAPI_FindSectionByName(const ELF_FILE *file, const char *name);
I32 ELFAPI_FindSectionByInfo(const ELF_FILE *file, U64 value);
I32 ELFAPI_FindSegmentOfSection(const ELF_FILE *file, U32 index);
// Hands the pages of a section's bytes that the process has read back to the system:
// the image is a read-only mapping of the file, so a later read maps them again from
// the page cache with the same bytes. For sections read once early (the DWARF library
// reads every list-unit header when it loads the debug information) and then seldom,
// so that they do not stay resident for the whole open. Does nothing for a file that
// is not mapped or a section without file bytes.
void ELFAPI_ReleaseSectionPages(const ELF_FILE *file, const char *name);

// ---- Program headers (segments) --------------------------------------------

const Elf64_Phdr *ELFAPI_GetProgramHeader(const ELF_FILE *file, U32 index);
// image + p_offset when the segment has file bytes that lie inside the file; else null.
const U8 *ELFAPI_GetSegmentData(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetLowestLoadAddr(const ELF_FILE *file);
U32 ELFAPI_GetSegmentType(const ELF_FILE *file, U32 index);
// p_flags of program header `index` of the current file.
U32 ELFAPI_GetSegmentFlags(U32 index);
U64 ELFAPI_GetSegmentAddr(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSegmentPhysAddr(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSegmentFileSize(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSegmentMemSize(const ELF_FILE *file, U32 index);

// ---- Symbols (entries of the symbol array) ----------------------------------

const Elf64_Sym *ELFAPI_GetSymEntry(const ELF_FILE *file, U32 index);
I64 ELFAPI_GetSymShndx(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetSymType(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetSymBind(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetSymValue(const ELF_FILE *file, U32 index);
// The symbol's name from the string table of its symbol section, or null.
const char *ELFAPI_GetSymNameByIndex(const ELF_FILE *file, U32 index);
ELF_SYM_HANDLE ELFAPI_MakeSymHandle(const ELF_FILE *file, U32 index);
U8 ELFAPI_GetHandleClass(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFAPI_CheckElfSymHandle(ELF_SYM_HANDLE handle);
// The file that a handle names (its slot's file), or null.
ELF_FILE *ELFAPI_GetHandleFile(ELF_SYM_HANDLE handle);

// The image bytes [offset, offset + size) made writable for a repair of the
// process's own view (the mapping is private: the file never changes; only the
// pages written are copied). Null when the range is outside the image or the
// pages cannot be made writable.
U8 *ElfApi_WritableImage(ELF_FILE *file, U64 offset, U64 size);
