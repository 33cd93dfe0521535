// Symbol relocation ranges, the relocated accessors and the reader of ELF
// relocation sections.

#include "program/reader/elf/SymRelocation.h"

#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/ElfTables.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<ELFAPI_RELOC_RANGE> g_ranges;
I64 g_codeCursor = -1;

// An unsigned number in C notation: decimal, "0x" hexadecimal or "0" octal.
// 0 (and false) when the text is not wholly such a number.
bool ParseNumber(const char *begin, const char *end, U64 *value)
{
    *value = 0;
    char text[72];
    size_t length = size_t(end - begin);
    while (length && (*begin == ' ' || *begin == '\t'))
        ++begin, --length;
    while (length && (begin[length - 1] == ' ' || begin[length - 1] == '\t'))
        --length;
    if (length == 0 || length >= sizeof(text))
        return false;
    std::memcpy(text, begin, length);
    text[length] = 0;
    if (text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char *stop = nullptr;
    unsigned long long parsed = std::strtoull(text, &stop, 0);
    if (errno != 0 || !stop || *stop != 0)
        return false;
    *value = parsed;
    return true;
}

// The first address range of a symbol-table entry, as its handle gives it.
bool SymbolRange(ELF_FILE *file, U32 index, U64 *start, U64 *end)
{
    U64 pair[2] = {0, 0};
    ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(file, index);
    if (ELFAPI_GetSymAddrRanges(handle, 1, pair) < 1 || pair[0] == ~0ull)
        return false;
    *start = pair[0];
    *end = pair[1];
    return true;
}

bool IsRelocationSection(const ELF_FILE *file, U32 index)
{
    U32 type = ELFAPI_GetSectionType(file, index);
    return type == SHT_REL || type == SHT_RELA;
}

// Bytes of one entry as the file's class and the section's type lay it out.
U64 EntryBytes(const ELF_FILE *file, U32 type)
{
    bool is64 = ELFAPI_GetClass(file) == ELFCLASS64;
    if (type == SHT_RELA)
        return is64 ? sizeof(Elf64_Rela) : sizeof(Elf32_Rela);
    return is64 ? sizeof(Elf64_Rel) : sizeof(Elf32_Rel);
}

U64 ReadWord(const U8 *data, U32 size, bool bigEndian)
{
    U64 value = 0;
    for (U32 i = 0; i < size; ++i) {
        U32 shift = bigEndian ? (size - 1 - i) * 8 : i * 8;
        value |= U64(data[i]) << shift;
    }
    return value;
}

// The relocation section that applies to section `target`: the first SHT_REL or
// SHT_RELA section whose info field names it. Other section types use the info
// field for other things (a symbol table's count of local symbols).
I32 RelocSectionFor(const ELF_FILE *file, U32 target)
{
    U32 count = ELFAPI_GetSectionCount(file);
    for (U32 i = 1; i < count; ++i) {
        const Elf64_Shdr *header = ELFAPI_GetSectionHeader(file, i);
        if (header && header->sh_info == target && IsRelocationSection(file, i))
            return I32(i);
    }
    return -1;
}

// r_offset of entry E (the first field of both layouts).
bool EntryOffset(const ELF_FILE *file, U32 section, U64 entry, U64 entrySize, U64 *offset)
{
    const U8 *data = ELFAPI_GetSectionData(file, section);
    U32 wordSize = ELFAPI_GetClass(file) == ELFCLASS64 ? 8 : 4;
    U64 at = entry * entrySize;
    if (!data || at + wordSize > ELFAPI_GetSectionFileSize(file, section))
        return false;
    *offset = ReadWord(data + at, wordSize, ELFAPI_GetByteOrder(file) == 1);
    return true;
}

} // namespace

// ---- Ranges ------------------------------------------------------------------

I32 ELFAPI_ResolveRelocRange(const char *rangeText, ELFAPI_RELOC_RANGE *range)
{
    if (!rangeText || !range || !*rangeText)
        return -1;
    if (std::strcmp(rangeText, "*") == 0) {
        range->Start = 0;
        range->End = ~1ull; // every address below the top two
        return 0;
    }
    const char *dash = std::strchr(rangeText, '-');
    if (dash) {
        U64 start = 0, end = 0;
        ParseNumber(rangeText, dash, &start);
        ParseNumber(dash + 1, dash + std::strlen(dash), &end);
        if (start == 0 && end == 0)
            return -1;
        range->Start = start;
        range->End = end;
        return 0;
    }
    ELF_FILE *file = ELFAPI_GetCurrentFile();
    if (!file || !ELFAPI_IsReady(file))
        return -1;
    I32 section = ELFAPI_FindCurSectionByName(rangeText);
    if (section >= 0) {
        U64 address = ELFAPI_GetSectionAddr(file, U32(section));
        range->Start = address;
        range->End = address + ELFAPI_GetSectionSize(file, U32(section));
        return 0;
    }
    I64 symbol = ELFAPI_FindElfSymByName(rangeText);
    U64 start = 0, end = 0;
    if (symbol < 0 || !SymbolRange(file, U32(symbol), &start, &end))
        return -1;
    range->Start = start;
    range->End = end;
    return 0;
}

I32 ELFAPI_AddRelocRange(const char *rangeText, I64 offset)
{
    ELFAPI_RELOC_RANGE range = {};
    range.Offset = offset;
    if (g_ranges.capacity() == 0)
        g_ranges.reserve(4);
    if (rangeText && *rangeText) {
        // A name cut to fit the record would later resolve to another symbol:
        // such a range is resolved now, from the whole text, and never again.
        if (std::strlen(rangeText) <= ELFAPI_RELOC_SPEC_MAX)
            ELFAPI_CopyString(range.Specification, rangeText, sizeof(range.Specification));
        ELFAPI_ResolveRelocRange(rangeText, &range);
        // A numeric range keeps only its start in the text, as the project shows it.
        if (char *dash = std::strchr(range.Specification, '-'))
            *dash = 0;
    }
    g_ranges.push_back(range);
    return 0;
}

void ELFAPI_ResolveRelocRanges()
{
    for (ELFAPI_RELOC_RANGE &range : g_ranges)
        if (range.Specification[0])
            ELFAPI_ResolveRelocRange(range.Specification, &range);
}

void ELFAPI_FreeRelocRanges()
{
    std::vector<ELFAPI_RELOC_RANGE>().swap(g_ranges);
}

U32 ELFAPI_GetRelocRangeCount()
{
    return U32(g_ranges.size());
}

const ELFAPI_RELOC_RANGE *ELFAPI_GetRelocRange(U32 index)
{
    return index < g_ranges.size() ? &g_ranges[index] : nullptr;
}

bool ELFAPI_HasRelocRanges()
{
    return !g_ranges.empty();
}

U64 ELFAPI_RelocateAddr(U64 address, U8 before, U8 after)
{
    if (address == ~0ull)
        return address;
    for (const ELFAPI_RELOC_RANGE &range : g_ranges) {
        // Start < X + B and X - A < End, without letting X + B or X - A wrap.
        bool startOk = range.Start < address || (before && range.Start == address);
        bool endOk = address < range.End || (after && address == range.End && address != 0);
        if (!startOk || !endOk)
            continue;
        U64 magnitude = range.Offset < 0 ? U64(0) - U64(range.Offset) : U64(range.Offset);
        if (range.Offset <= 0 ? address < magnitude : address > ~magnitude)
            continue;
        return address + U64(range.Offset);
    }
    return address;
}

U64 ELFAPI_UnrelocateAddr(U64 address, U8 tolerance)
{
    if (address == ~0ull)
        return address;
    for (const ELFAPI_RELOC_RANGE &range : g_ranges) {
        U64 magnitude = range.Offset < 0 ? U64(0) - U64(range.Offset) : U64(range.Offset);
        if (range.Offset > 0 ? address < magnitude : address > ~magnitude)
            continue;
        // The file address this target address came from must lie in the range
        // (its end too with a tolerance): the test is made on the file address so
        // that Start + Offset cannot wrap.
        U64 fileAddress = address - U64(range.Offset);
        bool inside =
            range.Start <= fileAddress &&
            (fileAddress < range.End || (tolerance && fileAddress == range.End && fileAddress != 0));
        if (inside)
            return fileAddress;
    }
    return address;
}

ELF_SYM_LOC ELFAPI_RelocateLoc(const ELF_SYM_LOC &location)
{
    ELF_SYM_LOC result = location;
    U32 count = location.Count <= ELF_LOC_MAX_PIECES ? location.Count : 0;
    for (U32 i = 0; i < count; ++i) {
        ELF_SYM_LOC_PIECE &piece = result.Pieces[i];
        // Only fields that hold a target address move; registers and constants stay.
        if (piece.Kind == ELF_LOC_MEMORY || piece.Kind == ELF_LOC_MEMORY_OFFSET)
            piece.Address = ELFAPI_RelocateAddr(piece.Address, 1, 0);
        if (ElfLoc_KindUsesInner(piece.Kind) &&
            (piece.InnerKind == ELF_LOC_MEMORY || piece.InnerKind == ELF_LOC_MEMORY_OFFSET))
            piece.InnerAddress = ELFAPI_RelocateAddr(piece.InnerAddress, 1, 0);
    }
    return result;
}

// ---- Relocated accessors ---------------------------------------------------------

I64 ELFAPI_FindSymAtRelocated(const ELF_FILE *file, U64 address, bool exact, U32 type)
{
    if (!ElfApi_Guarded(file) || address == ~0ull)
        return -1;
    return ELFAPI_FindSymAt(file, ELFAPI_UnrelocateAddr(address, 0), exact, type);
}

I64 ELFAPI_FindElfSymForAddr(U64 address, bool exact, U32 type)
{
    return ELFAPI_FindSymAtRelocated(ELFAPI_GetProgramFile(), address, exact, type);
}

I32 ELFAPI_GetRegTableRelocated(ELF_FILE *file, U64 address, U32 capacity, ELF_SYM_LOC *rows)
{
    if (address == ~0ull)
        return 0;
    I32 count = ELFAPI_GetRegTable(file, ELFAPI_UnrelocateAddr(address, 0), capacity, rows);
    if (rows && ELFAPI_HasRelocRanges())
        for (I32 i = 0; i < count; ++i)
            rows[i] = ELFAPI_RelocateLoc(rows[i]);
    return count;
}

I32 ELFAPI_GetProgramRegTable(U64 address, U32 capacity, ELF_SYM_LOC *rows)
{
    return ELFAPI_GetRegTableRelocated(ELFAPI_GetProgramFile(), address, capacity, rows);
}

I32 ELFAPI_GetSymLocationRelocated(ELF_SYM_HANDLE handle, U64 pc, ELF_SYM_LOC *location)
{
    if (!location)
        return -1;
    *location = ElfLoc_Empty();
    if ((handle & ELF_HANDLE_TAG_MASK) != ELF_HANDLE_TAG)
        return -1;
    U64 filePc = ELFAPI_UnrelocateAddr(pc, 0);
    *location = ELFAPI_RelocateLoc(ELFAPI_GetSymLocation(handle, filePc));
    return location->Count ? 0 : -1;
}

I32 ELFAPI_GetSymAddrRangesRelocated(ELF_SYM_HANDLE handle, I32 capacity, U64 *ranges)
{
    I32 count = ELFAPI_GetSymAddrRanges(handle, capacity, ranges);
    if (!ranges || count <= 0 || !ELFAPI_HasRelocRanges())
        return count;
    // A symbol's one range is written whatever the capacity; list ranges up to it.
    I32 written = ElfHandle_IsElfSym(handle) ? 1 : (count < capacity ? count : capacity);
    for (I32 i = 0; i < written; ++i) {
        U64 start = ELFAPI_RelocateAddr(ranges[2 * i], 1, 0);
        U64 end = ELFAPI_RelocateAddr(ranges[2 * i + 1], 0, 1);
        // Moved only when both ends moved, so that a range ending exactly at the
        // end of a relocation range is not torn apart.
        if (start != ranges[2 * i] && end != ranges[2 * i + 1]) {
            ranges[2 * i] = start;
            ranges[2 * i + 1] = end;
        }
    }
    return count;
}

U64 ELFAPI_GetRelocSymValue(ELF_SYM_HANDLE handle)
{
    return ELFAPI_RelocateAddr(ELFAPI_GetElfSymValue(handle), 1, 0);
}

U64 ELFAPI_GetSectionLoadAddr(const ELF_FILE *file, U32 index)
{
    return ELFAPI_RelocateAddr(ELFAPI_GetSectionAddr(file, index), 1, 0);
}

U64 ELFAPI_GetFdeStart(U32 index)
{
    U64 low = 0, high = 0;
    if (ELFAPI_GetFdeRange(ELFAPI_GetProgramFile(), index, &low, &high) < 0)
        return ~0ull;
    return ELFAPI_RelocateAddr(low, 1, 0);
}

U64 ELFAPI_GetFdeEnd(U32 index)
{
    U64 low = 0, high = 0;
    if (ELFAPI_GetFdeRange(ELFAPI_GetProgramFile(), index, &low, &high) < 0)
        return ~0ull;
    return ELFAPI_RelocateAddr(high, 0, 1);
}

const U8 *ELFAPI_GetImageData(U64 address, U64 end)
{
    if (address >= end)
        return nullptr;
    const ELF_TABLES *tables = ELFAPI_GetTables();
    if (!tables || !tables->Segments)
        return nullptr;
    U64 fileAddress = ELFAPI_UnrelocateAddr(address, 1);
    U64 length = end - address;
    for (U32 i = 0; i < tables->SegmentCount; ++i) {
        const ELF_SEGMENT_ENTRY &segment = tables->Segments[i];
        if (!segment.Data || segment.FileSize == 0 || fileAddress < segment.VirtualAddress)
            continue;
        U64 offset = fileAddress - segment.VirtualAddress;
        if (offset < segment.FileSize && length <= segment.FileSize - offset)
            return segment.Data + offset;
    }
    return nullptr;
}

// ---- Relocation sections ---------------------------------------------------------

I32 ELFAPI_ReadRelocEntry(const ELF_FILE *file, U32 section, U64 entry, ELFAPI_RELOC_ENTRY *output)
{
    if (!output || !ElfApi_InTable(file) || section >= ELFAPI_GetSectionCount(file))
        return -1;
    U32 type = ELFAPI_GetSectionType(file, section);
    if (type != SHT_REL && type != SHT_RELA)
        return -1;
    U64 entrySize = ELFAPI_GetSectionEntSize(file, section);
    U64 size = ELFAPI_GetSectionSize(file, section);
    U64 needed = EntryBytes(file, type);
    // Entries smaller than the layout would be read past their end.
    if (entrySize == 0 || size == 0 || entrySize < needed || entry >= size / entrySize)
        return -1;
    const U8 *data = ELFAPI_GetSectionData(file, section);
    U64 at = entry * entrySize;
    if (!data || at + needed > ELFAPI_GetSectionFileSize(file, section))
        return -1;
    const U8 *bytes = data + at;
    bool bigEndian = ELFAPI_GetByteOrder(file) == 1;
    bool is64 = ELFAPI_GetClass(file) == ELFCLASS64;
    U32 word = is64 ? 8 : 4;
    U64 info = ReadWord(bytes + word, word, bigEndian);
    output->Offset = ReadWord(bytes, word, bigEndian);
    output->Type = is64 ? U32(info & 0xFFFFFFFFu) : U32(info & 0xFF);
    output->Symbol = is64 ? U32(info >> 32) : U32(info >> 8);
    output->Addend = 0;
    if (type == SHT_RELA) {
        U64 addend = ReadWord(bytes + 2 * word, word, bigEndian);
        output->Addend = is64 ? I64(addend) : I64(I32(U32(addend)));
    }
    return 0;
}

I32 ELFAPI_FindRelocAt(U64 address, U32 *section, U64 *entry)
{
    const ELF_TABLES *tables = ELFAPI_GetTables();
    ELF_FILE *file = ELFAPI_GetCurrentFile();
    if (!tables || !tables->CodeSections || !ElfApi_Guarded(file))
        return -1;
    U64 offsetInSection = 0;
    I64 position = ELFAPI_SeekSortedAddr(address, &offsetInSection, true, tables->CodeSectionCount,
                                         tables->CodeSections, &g_codeCursor);
    if (position < 0)
        return -1;
    I32 relocSection = RelocSectionFor(file, tables->CodeSections[position].Index);
    if (relocSection < 0)
        return -1;
    U64 entrySize = ELFAPI_GetSectionEntSize(file, U32(relocSection));
    U64 size = ELFAPI_GetSectionSize(file, U32(relocSection));
    if (entrySize == 0 || size == 0)
        return -1;
    U64 count = size / entrySize;
    // Binary search for the last entry at or below the address; the linker
    // writes them in address order.
    U64 low = 0, high = count;
    I64 found = -1;
    while (low < high) {
        U64 middle = low + (high - low) / 2;
        U64 offset = 0;
        if (!EntryOffset(file, U32(relocSection), middle, entrySize, &offset))
            return -1;
        if (offset <= address) {
            found = I64(middle);
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (found < 0 || U64(found) >= count)
        return -1;
    // Several entries may patch one address: the first of them.
    U64 foundOffset = 0;
    EntryOffset(file, U32(relocSection), U64(found), entrySize, &foundOffset);
    while (found > 0) {
        U64 previous = 0;
        if (!EntryOffset(file, U32(relocSection), U64(found - 1), entrySize, &previous) ||
            previous != foundOffset)
            break;
        --found;
    }
    if (section)
        *section = U32(relocSection);
    if (entry)
        *entry = U64(found);
    return 0;
}

I64 ELFAPI_GetRelocSymAt(U64 address, U64 expected, const char **name, U64 *value)
{
    U32 section = 0;
    U64 index = 0;
    ELFAPI_RELOC_ENTRY entry = {};
    ELF_FILE *file = ELFAPI_GetCurrentFile();
    if (ELFAPI_FindRelocAt(address, &section, &index) < 0 ||
        ELFAPI_ReadRelocEntry(file, section, index, &entry) < 0 || entry.Offset != address)
        return -1;
    // The entry's index counts in the symbol section the relocation section links to.
    const Elf64_Shdr *header = ELFAPI_GetSectionHeader(file, section);
    I64 symbol = -1;
    for (U32 i = 0; header && i < file->SymSectionCount; ++i) {
        const ELF_SYM_SECTION &run = file->SymSections[i];
        if (run.Section == header->sh_link && entry.Symbol < run.Count)
            symbol = I64(run.FirstSymbol) + entry.Symbol;
    }
    if (symbol < 0 || U64(symbol) >= ELFAPI_GetElfSymCount(file))
        return -1;
    ELF_SYM_HANDLE handle = ELFAPI_MakeSymHandle(file, U32(symbol));
    if (!handle)
        return -1;
    U64 actual = ELFAPI_GetRelocSymValue(handle);
    U16 kind = ELFAPI_GetSymTag(handle);
    if (kind == STT_FUNC || kind == 13) {
        // Function values are compared at the instruction alignment (Thumb bit).
        if (ElfApi_AlignInst(expected) != ElfApi_AlignInst(actual))
            return -1;
    } else if (expected != actual) {
        return -1;
    }
    const char *symbolName = ELFAPI_GetSymDemangledName(handle);
    if (!symbolName || !*symbolName)
        return -1;
    if (value)
        *value = actual;
    if (name)
        *name = symbolName;
    return symbol;
}
