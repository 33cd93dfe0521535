/*
 * Derives lookup tables from an open ELF file: its segments, its code and data sections sorted by
 * address, the byte order flag and the address range of its symbols. They all live in one shared
 * g_tables that serves a single file at a time. Each build step claims it first, which frees
 * whatever another file left there, so the steps for one file must run without another file's in
 * between. The arrays come from the C heap and belong to g_tables until rebuilt or released.
 * ELFAPI_NextSectionStart takes no file and answers for the one that claimed last.
 */
#include "program/reader/elf/ElfTables.h"

#include "program/reader/elf/ElfFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// The values go by position, so this list and the one in ELFAPI_ReleaseTables must both follow the
// field order of ELF_TABLES. Cursors start at -1, and the symbol range starts empty with its low
// end at ~0 and its high end at 0.
ELF_TABLES g_tables = {nullptr, 0, nullptr, 0, nullptr, 0, -1, nullptr, 0, -1, 0, ~0ull, 0};

void Claim(const ELF_FILE *file)
{
    if (g_tables.Owner != file) {
        ELFAPI_ReleaseTables();
        // Set after the release, which resets the owner too. For the same owner nothing is freed,
        // so the steps add to each other's results.
        g_tables.Owner = file;
    }
}

ELF_ADDR_ENTRY *BuildSectionTable(const ELF_FILE *file, bool code, U32 *count)
{
    *count = 0;
    U32 sections = ELFAPI_GetSectionCount(file);
    // Room for at least one entry, so that a null result means a failed allocation and not a file
    // without sections.
    ELF_ADDR_ENTRY *table =
        static_cast<ELF_ADDR_ENTRY *>(std::calloc(sections ? sections : 1, sizeof(ELF_ADDR_ENTRY)));
    if (!table)
        return nullptr;
    for (U32 i = 0; i < sections; ++i) {
        const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, i);
        bool isCode = (section->sh_flags & SHF_EXECINSTR) != 0;
        // An executable section counts as code only, never as both; a section that is neither
        // executable nor allocated goes into no table.
        bool isData = !isCode && (section->sh_flags & SHF_ALLOC) != 0;
        if (code ? !isCode : !isData)
            continue;
        table[*count] = ELF_ADDR_ENTRY{section->sh_addr, ELFAPI_GetSectionSize(file, i), i};
        ++*count;
    }
    // ELFAPI_SeekSortedAddr needs ascending starts. The stable sort keeps sections that share an
    // address in section order.
    std::stable_sort(table, table + *count,
                     [](const ELF_ADDR_ENTRY &a, const ELF_ADDR_ENTRY &b) { return a.Start < b.Start; });
    return table;
}
} // namespace

const ELF_TABLES *ELFAPI_GetTables()
{
    return &g_tables;
}

I32 ELFAPI_UpdateByteOrderFlag(ELF_FILE *file)
{
    if (!ElfApi_InTable(file))
        return -1;
    Claim(file);
    g_tables.BigEndian = ELFAPI_GetByteOrder(file) == 1;
    return 0;
}

// Distance from the segment's start to the lowest allocated section lying wholly in its
// file-backed part: a segment at 0x8000 whose first such section is at 0x8100 gives 0x100. Without
// such a section it is 0.
U64 ELFAPI_GetSegmentSkip(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = ELFAPI_GetProgramHeader(file, index);
    if (!segment || segment->p_vaddr == ~0ull || segment->p_filesz == 0)
        return 0;
    U64 start = segment->p_vaddr;
    U64 end = start + std::min(segment->p_filesz, ~start);
    U64 lowest = ~0ull;
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); ++i) {
        const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, i);
        U64 size = ELFAPI_GetSectionSize(file, i);
        if (!(section->sh_flags & SHF_ALLOC) || size == 0 || section->sh_addr < start)
            continue;
        if (section->sh_addr + size > end)
            continue;
        lowest = std::min(lowest, section->sh_addr);
    }
    return lowest == ~0ull ? 0 : lowest - start;
}

I32 ELFAPI_BuildSegmentTable(ELF_FILE *file)
{
    if (!ElfApi_InTable(file))
        return -1;
    Claim(file);
    std::free(g_tables.Segments);
    // Cleared at once, so that an early return leaves an empty table and not a freed pointer.
    g_tables.Segments = nullptr;
    g_tables.SegmentCount = 0;
    U32 count = file->ProgramHeaderCount;
    if (count == 0)
        return 0;
    ELF_SEGMENT_ENTRY *table =
        static_cast<ELF_SEGMENT_ENTRY *>(std::calloc(count, sizeof(ELF_SEGMENT_ENTRY)));
    if (!table)
        return -1;
    for (U32 i = 0; i < count; ++i) {
        const Elf64_Phdr *segment = &file->ProgramHeaders[i];
        // The entry stays zeroed instead of being left out, so that a position in the table equals
        // the program header number.
        if (segment->p_vaddr == ~0ull || segment->p_paddr == ~0ull)
            continue;
        ELF_SEGMENT_ENTRY *entry = &table[i];
        entry->VirtualAddress = segment->p_vaddr;
        entry->PhysicalAddress = segment->p_paddr;
        entry->FileSize = segment->p_filesz;
        entry->MemSize = segment->p_memsz;
        entry->Flags = segment->p_flags;
        entry->Type = segment->p_type;
        entry->Data = ELFAPI_GetSegmentData(file, i);
        if (segment->p_type != PT_LOAD)
            continue;
        U64 skip = ELFAPI_GetSegmentSkip(file, i);
        // Address, data and sizes move together: a skip of 0x100 turns address 0x8000 and file
        // size 0x1000 into 0x8100 and 0xF00. The limit keeps the file size from wrapping below
        // zero, as the one on MemSize does there.
        skip = std::min(skip, entry->FileSize);
        entry->VirtualAddress += skip;
        entry->PhysicalAddress += skip;
        if (entry->Data)
            entry->Data += skip;
        entry->FileSize -= skip;
        entry->MemSize -= std::min(skip, entry->MemSize);
    }
    g_tables.Segments = table;
    g_tables.SegmentCount = count;
    return 0;
}

I32 ELFAPI_BuildSectionTables(ELF_FILE *file)
{
    if (!ElfApi_InTable(file))
        return -1;
    Claim(file);
    std::free(g_tables.CodeSections);
    std::free(g_tables.DataSections);
    g_tables.CodeSections = BuildSectionTable(file, true, &g_tables.CodeSectionCount);
    g_tables.DataSections = BuildSectionTable(file, false, &g_tables.DataSectionCount);
    // The old cursors are positions in the tables just freed.
    g_tables.CodeCursor = -1;
    g_tables.DataCursor = -1;
    if (!g_tables.CodeSections)
        g_tables.CodeSectionCount = 0;
    if (!g_tables.DataSections)
        g_tables.DataSectionCount = 0;
    return g_tables.CodeSections && g_tables.DataSections ? 0 : -1;
}

I32 ELFAPI_ComputeSymbolExtent(ELF_FILE *file)
{
    if (!ElfApi_InTable(file))
        return -1;
    Claim(file);
    g_tables.SymbolCount = file->SymCount;
    // Start values that the first usable symbol replaces; if there is none, low stays above high,
    // which marks an empty range.
    g_tables.SymbolLow = ~0ull;
    g_tables.SymbolHigh = 0;
    for (U32 i = 0; i < file->SymCount; ++i) {
        const Elf64_Sym *symbol = &file->Symbols[i];
        if (symbol->st_value == ~0ull)
            continue;
        g_tables.SymbolLow = std::min(g_tables.SymbolLow, U64(symbol->st_value));
        // The end is exclusive, and the size is cut so that the sum cannot wrap past the highest
        // address.
        U64 end = symbol->st_value + std::min(U64(symbol->st_size), ~U64(symbol->st_value));
        g_tables.SymbolHigh = std::max(g_tables.SymbolHigh, end);
    }
    return 0;
}

void ELFAPI_ReleaseTables()
{
    std::free(g_tables.Segments);
    std::free(g_tables.CodeSections);
    std::free(g_tables.DataSections);
    g_tables = ELF_TABLES{nullptr, 0, nullptr, 0, nullptr, 0, -1, nullptr, 0, -1, 0, ~0ull, 0};
}

void ELFAPI_ReleaseTablesOf(const ELF_FILE *file)
{
    // Leaves the tables alone when another file has claimed them since.
    if (file && g_tables.Owner == file)
        ELFAPI_ReleaseTables();
}

U64 ELFAPI_NextSectionStart(U64 address, U64 *offset)
{
    U64 best = ~0ull;
    struct TABLE_REF
    {
        const ELF_ADDR_ENTRY *Table;
        U32 Count;
        I64 *Cursor;
    } tables[] = {{g_tables.CodeSections, g_tables.CodeSectionCount, &g_tables.CodeCursor},
                  {g_tables.DataSections, g_tables.DataSectionCount, &g_tables.DataCursor}};
    for (const TABLE_REF &ref : tables) {
        U64 entryOffset = 0;
        I64 position = ELFAPI_SeekSortedAddr(address, &entryOffset, false, ref.Count, ref.Table, ref.Cursor);
        if (position < 0)
            continue;
        if (offset)
            *offset = entryOffset;
        // Starts at the entry at or below the address and passes over equal starts. The first
        // higher one is the nearest in this table, and the lower of the two tables' answers wins:
        // code at 0x1000 and 0x3000 with data at 0x800 and 0x2000 gives 0x2000 for address 0x1800.
        for (I64 i = position; i < I64(ref.Count); ++i)
            if (ref.Table[i].Start > address) {
                best = std::min(best, ref.Table[i].Start);
                break;
            }
    }
    return best;
}
