// The reading steps of the ELF-API: header, program headers, section headers and
// symbols, converted from the file's class and byte order into Elf64 records in
// host order. Every table is checked against the image before it is read.

#include "program/reader/elf/ElfReader.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfSymbols.h"

#include "foundation/ByteOrder.h"

#include <cstring>

namespace {
// State shared by the functions below: the file slots, the current and program files, the opening
// and closing flags, the instruction alignment and the cached section index. The values are
// positional, so they must stay in the order in which ELFAPI_STATE declares its fields.
ELFAPI_STATE g_state = {{nullptr, nullptr}, 0, 0, nullptr, nullptr, 1, nullptr, {0}, -1, nullptr};

// Field readers over the image in the file's byte order.
struct FIELD_READER
{
    // The readers do no bounds check. The caller proves that the bytes are in the image, with
    // ElfApi_InImage or TableInImage, before reading through Base.
    const U8 *Base;
    bool Big;
    U16 U16At(U64 offset) const
    {
        // Built byte by byte, so neither the host's order nor the alignment of the offset matters.
        // Bytes 12 34 (hex) give 0x1234 when Big is set and 0x3412 otherwise.
        const U8 *p = Base + offset;
        return Big ? U16((p[0] << 8) | p[1]) : U16(p[0] | (p[1] << 8));
    }
    U32 U32At(U64 offset) const { return Util::LoadU32(Base + offset, Big); }
    U64 U64At(U64 offset) const { return Util::LoadU64(Base + offset, Big); }
    // A 32-bit field is zero-extended, so callers handle addresses and offsets of both classes as
    // U64.
    U64 AddrAt(U64 offset, bool is64) const { return is64 ? U64At(offset) : U32At(offset); }
};

bool Is64(const ELF_FILE *file)
{
    // Reads the converted header, so the answer is false until ELFAPI_ReadHeader has stored one.
    // That step therefore works out the class from the image itself.
    return file->Header && file->Header->e_ident[EI_CLASS] == ELFCLASS64;
}

FIELD_READER ReaderOf(const ELF_FILE *file)
{
    // Needs an image long enough to hold EI_DATA. Callers ask for a stored header first, which
    // ELFAPI_ReadHeader creates after checking the size. Any byte-order value other than
    // ELFDATA2MSB is read as little-endian.
    return FIELD_READER{file->Image, file->Image[EI_DATA] == ELFDATA2MSB};
}

// Size of one standard entry of the file's class.
U32 PhdrSize(bool is64)
{
    // These sizes describe the layout in the file, 56 or 32 bytes here. The records in memory are
    // Elf64 for both classes.
    return is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
}
U32 ShdrSize(bool is64)
{
    return is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
}
U32 SymSize(bool is64)
{
    return is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
}

// True when `count` entries of at least `entrySize` bytes, `stride` bytes apart
// from `offset`, lie inside the image.
bool TableInImage(const ELF_FILE *file, U64 offset, U64 count, U64 stride, U64 entrySize)
{
    if (count == 0)
        return true;
    // Entries may be further apart than their standard size, but a smaller stride would make them
    // overlap and is refused.
    if (stride < entrySize)
        return false;
    U64 last = count - 1;
    // Keeps last * stride + entrySize within 64 bits. Without this test a huge count could wrap to
    // a small span and pass the image check.
    if (last > (~0ull - entrySize) / stride)
        return false;
    // The last entry needs its standard size, not a full stride. Three entries of 64 bytes at
    // stride 72 span 2 * 72 + 64 = 208 bytes.
    U64 span = last * stride + entrySize;
    return ElfApi_InImage(file, offset, span);
}

// The section count that the header gives, e_shnum 0 meaning "in section 0".
// 0 when section header 0 would lie outside the image.
U64 RawSectionCount(const ELF_FILE *file)
{
    const Elf64_Ehdr *header = file->Header;
    if (header->e_shnum != 0)
        return header->e_shnum;
    if (header->e_shoff == 0)
        return 0;
    bool is64 = Is64(file);
    // Section header 0 is read straight from the image because this can run before the section
    // table has been converted.
    if (!ElfApi_InImage(file, header->e_shoff, ShdrSize(is64)))
        return 0;
    FIELD_READER reader = ReaderOf(file);
    // Offsets 32 and 20 are where sh_size lies in a 64-bit and a 32-bit section header, the same
    // places that ConvertSectionHeader uses.
    return is64 ? reader.U64At(header->e_shoff + 32) : reader.U32At(header->e_shoff + 20);
}

// Fills one Elf64 record from either layout. The caller must have checked that ShdrSize(is64)
// bytes from `at` lie in the image.
void ConvertSectionHeader(const FIELD_READER &reader, U64 at, bool is64, Elf64_Shdr *out)
{
    if (is64) {
        out->sh_name = reader.U32At(at);
        out->sh_type = reader.U32At(at + 4);
        out->sh_flags = reader.U64At(at + 8);
        out->sh_addr = reader.U64At(at + 16);
        out->sh_offset = reader.U64At(at + 24);
        out->sh_size = reader.U64At(at + 32);
        out->sh_link = reader.U32At(at + 40);
        out->sh_info = reader.U32At(at + 44);
        out->sh_addralign = reader.U64At(at + 48);
        out->sh_entsize = reader.U64At(at + 56);
    } else {
        out->sh_name = reader.U32At(at);
        out->sh_type = reader.U32At(at + 4);
        out->sh_flags = reader.U32At(at + 8);
        out->sh_addr = reader.U32At(at + 12);
        out->sh_offset = reader.U32At(at + 16);
        out->sh_size = reader.U32At(at + 20);
        out->sh_link = reader.U32At(at + 24);
        out->sh_info = reader.U32At(at + 28);
        out->sh_addralign = reader.U32At(at + 32);
        out->sh_entsize = reader.U32At(at + 36);
    }
}

// The two classes differ in field order as well as width: p_flags is the second field in the
// 64-bit layout and the seventh in the 32-bit one. The offsets cannot be derived from one another
// by scaling.
void ConvertProgramHeader(const FIELD_READER &reader, U64 at, bool is64, Elf64_Phdr *out)
{
    if (is64) {
        out->p_type = reader.U32At(at);
        out->p_flags = reader.U32At(at + 4);
        out->p_offset = reader.U64At(at + 8);
        out->p_vaddr = reader.U64At(at + 16);
        out->p_paddr = reader.U64At(at + 24);
        out->p_filesz = reader.U64At(at + 32);
        out->p_memsz = reader.U64At(at + 40);
        out->p_align = reader.U64At(at + 48);
    } else {
        out->p_type = reader.U32At(at);
        out->p_offset = reader.U32At(at + 4);
        out->p_vaddr = reader.U32At(at + 8);
        out->p_paddr = reader.U32At(at + 12);
        out->p_filesz = reader.U32At(at + 16);
        out->p_memsz = reader.U32At(at + 20);
        out->p_flags = reader.U32At(at + 24);
        out->p_align = reader.U32At(at + 28);
    }
}

// The 64-bit layout puts st_info, st_other and st_shndx before the value and size, the 32-bit
// layout puts them after. The section index is stored as found, so SHN_XINDEX is resolved later by
// ELFAPI_GetSymShndx.
void ConvertSymbol(const FIELD_READER &reader, U64 at, bool is64, Elf64_Sym *out)
{
    if (is64) {
        out->st_name = reader.U32At(at);
        out->st_info = reader.Base[at + 4];
        out->st_other = reader.Base[at + 5];
        out->st_shndx = reader.U16At(at + 6);
        out->st_value = reader.U64At(at + 8);
        out->st_size = reader.U64At(at + 16);
    } else {
        out->st_name = reader.U32At(at);
        out->st_value = reader.U32At(at + 4);
        out->st_size = reader.U32At(at + 8);
        out->st_info = reader.Base[at + 12];
        out->st_other = reader.Base[at + 13];
        out->st_shndx = reader.U16At(at + 14);
    }
}

// Sections whose bytes are in the file: everything but SHT_NOBITS and empty ones.
bool HasFileBytes(const Elf64_Shdr *section)
{
    // SHT_NULL is excluded too. Under extended numbering the sh_size of section 0 holds the
    // section count, which would otherwise be taken for a byte range and checked against the
    // image.
    return section->sh_type != SHT_NOBITS && section->sh_type != SHT_NULL && section->sh_size != 0;
}

// Reports the code and yields the -1 of a failed reading step, so that a step can report and leave
// in one statement.
I32 Fail(U32 code)
{
    ELFAPI_ReportError(code);
    return -1;
}
} // namespace

ELFAPI_STATE &ElfApi_State()
{
    return g_state;
}

bool ElfApi_InTable(const ELF_FILE *file)
{
    if (!file)
        return false;
    // Compares the pointer with the slots and does not dereference it, so callers can ask this
    // before they touch any field of the file.
    for (ELF_FILE *slot : g_state.Files)
        if (slot == file)
            return true;
    return false;
}

bool ElfApi_Guarded(const ELF_FILE *file)
{
    // Stricter than ElfApi_InTable: it also refuses while a file is being opened or closed and
    // until Ready is set. Functions needed during the reading steps, such as
    // ELFAPI_GetSectionHeader, ask ElfApi_InTable instead.
    return file && !g_state.Opening && !g_state.Closing && ElfApi_InTable(file) && file->Ready;
}

bool ElfApi_InImage(const ELF_FILE *file, U64 offset, U64 size)
{
    // Comparing the size with the room left avoids the overflow of offset + size. With a file of
    // 100 bytes, offset 90 and size 20 fail because 20 > 10. An empty range at the very end of the
    // file is accepted.
    return file && file->Image && offset <= file->FileSize && size <= file->FileSize - offset;
}

U64 ElfApi_AlignInst(U64 value)
{
    U32 alignment = g_state.InstAlign;
    // ~0ull is the "no address" result of the accessors and must come through unchanged.
    if (value == ~0ull || alignment <= 1)
        return value;
    // Rounds down by remainder, so the alignment need not be a power of two. With alignment 4,
    // 0x1003 becomes 0x1000.
    return value - value % alignment;
}

U64 ElfApi_SymKey(const Elf64_Sym *symbol)
{
    // Only the two function types are rounded to the instruction alignment. Other symbols, data
    // for example, may sit at any address and keep their exact value.
    U32 type = ELF64_ST_TYPE(symbol->st_info);
    if (type == STT_FUNC || type == STT_ARM_TFUNC)
        return ElfApi_AlignInst(symbol->st_value);
    return symbol->st_value;
}

// Returns a pointer into the image, not a copy, so it is valid as long as the image is. A negative
// section is allowed and gives nullptr, which lets callers pass on a failed section lookup
// unchecked.
const char *ElfApi_StringAt(const ELF_FILE *file, I32 section, U64 offset)
{
    if (!file || section < 0 || U32(section) >= file->SectionCount)
        return nullptr;
    const Elf64_Shdr *header = &file->SectionHeaders[section];
    if (!HasFileBytes(header) || offset >= header->sh_size ||
        !ElfApi_InImage(file, header->sh_offset, header->sh_size))
        return nullptr;
    const char *text = reinterpret_cast<const char *>(file->Image + header->sh_offset + offset);
    // An unterminated string would run past the table: refuse it.
    if (!std::memchr(text, 0, header->sh_size - offset))
        return nullptr;
    return text;
}

// ---- Reading steps -----------------------------------------------------------

I32 ELFAPI_ReadHeader(ELF_FILE *file)
{
    if (!ElfApi_InTable(file)) {
        ELFAPI_ReportWarning(ELFAPI_ERR_INVALID_HANDLE);
        return -1;
    }
    const U8 *image = file->Image;
    // The size test comes first so that the comparison does not read past a shorter image. Later
    // size tests follow the same pattern, each before the bytes it covers are used.
    if (file->FileSize < SELFMAG || std::memcmp(image, ELFMAG, SELFMAG) != 0)
        return Fail(ELFAPI_ERR_NO_ELF_MAGIC);
    if (file->FileSize < EI_NIDENT)
        return Fail(ELFAPI_ERR_FILE_SIZE);
    U8 elfClass = image[EI_CLASS];
    bool is64 = elfClass == ELFCLASS64;
    // A class other than 32 or 64 bits has no layout to read.
    if (elfClass != ELFCLASS32 && elfClass != ELFCLASS64)
        return Fail(ELFAPI_ERR_CLASS_NONE);
    // The class decides how large the header is, so this test has to follow the class test.
    if (file->FileSize < (is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr)))
        return Fail(ELFAPI_ERR_FILE_SIZE);

    Elf64_Ehdr *header = Arena_AllocArray<Elf64_Ehdr>(&file->Arena, 1);
    if (!header)
        return Fail(ELFAPI_ERR_OUT_OF_MEMORY);
    FIELD_READER reader{image, image[EI_DATA] == ELFDATA2MSB};
    std::memcpy(header->e_ident, image, EI_NIDENT);
    header->e_type = reader.U16At(16);
    header->e_machine = reader.U16At(18);
    header->e_version = reader.U32At(20);
    // From here on the layouts diverge, since the three address-sized fields take 8 or 4 bytes
    // each. `at` runs 24, 32, 40, 48 for 64 bits and 24, 28, 32, 36 for 32 bits; the fields from
    // e_flags on have the same distances from it in both.
    U64 at = 24;
    header->e_entry = reader.AddrAt(at, is64);
    at += is64 ? 8 : 4;
    header->e_phoff = reader.AddrAt(at, is64);
    at += is64 ? 8 : 4;
    header->e_shoff = reader.AddrAt(at, is64);
    at += is64 ? 8 : 4;
    header->e_flags = reader.U32At(at);
    header->e_ehsize = reader.U16At(at + 4);
    header->e_phentsize = reader.U16At(at + 6);
    header->e_phnum = reader.U16At(at + 8);
    header->e_shentsize = reader.U16At(at + 10);
    header->e_shnum = reader.U16At(at + 12);
    header->e_shstrndx = reader.U16At(at + 14);
    // Stored before the checks below, so a file refused for its type, byte order or version still
    // has a header that ELFAPI_GetElfHeader can return.
    file->Header = header;
    file->HeaderRead = 1;

    // Only ET_EXEC passes; relocatable and shared objects end the step with an error.
    if (header->e_type != ET_EXEC)
        return Fail(ELFAPI_ERR_NOT_EXECUTABLE);
    if (image[EI_DATA] != ELFDATA2LSB && image[EI_DATA] != ELFDATA2MSB)
        return Fail(ELFAPI_ERR_DATA_NONE);
    if (image[EI_VERSION] != EV_CURRENT)
        return Fail(ELFAPI_ERR_HEADER_VERSION);
    if (header->e_version == 0)
        return Fail(ELFAPI_ERR_FILE_VERSION);
    return 0;
}

I32 ELFAPI_ReadProgramHeaders(ELF_FILE *file)
{
    // Relies on ELFAPI_ReadHeader having stored the header. Without one the step returns -1 and
    // reports nothing.
    if (!ElfApi_InTable(file) || !file->Header)
        return -1;
    const Elf64_Ehdr *header = file->Header;
    U32 count = header->e_phnum;
    // Having no program headers is not an error. The table and its count are left as they were.
    if (count == 0)
        return 0;
    bool is64 = Is64(file);
    if (header->e_phentsize < PhdrSize(is64))
        return Fail(ELFAPI_ERR_READ_FAILED);
    if (!TableInImage(file, header->e_phoff, count, header->e_phentsize, PhdrSize(is64)))
        return Fail(ELFAPI_ERR_FILE_SIZE);
    Elf64_Phdr *table = Arena_AllocArray<Elf64_Phdr>(&file->Arena, count);
    if (!table)
        return Fail(ELFAPI_ERR_OUT_OF_MEMORY);
    FIELD_READER reader = ReaderOf(file);
    // Steps by the entry size that the header gives, not by the standard size, so larger entries
    // are read correctly and their extra bytes are skipped. The product is widened to 64 bits
    // first.
    for (U32 i = 0; i < count; ++i)
        ConvertProgramHeader(reader, header->e_phoff + U64(i) * header->e_phentsize, is64, &table[i]);
    // The table and count are stored after the conversion, so a failure above leaves no
    // half-filled table in the file.
    file->ProgramHeaders = table;
    file->ProgramHeaderCount = count;
    return 0;
}

I32 ELFAPI_ReadSectionHeaders(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Header)
        return -1;
    const Elf64_Ehdr *header = file->Header;
    bool is64 = Is64(file);
    // RawSectionCount returns 0 both for a file without sections and for a section header 0
    // outside the image. This test separates the second case and makes it an error.
    if (header->e_shnum == 0 && header->e_shoff != 0 &&
        !ElfApi_InImage(file, header->e_shoff, ShdrSize(is64)))
        return Fail(ELFAPI_ERR_FILE_SIZE);
    U64 count = RawSectionCount(file);
    if (count == 0)
        return 0;
    // SectionCount has 32 bits, so a larger count taken from section 0 could not be stored.
    if (header->e_shentsize < ShdrSize(is64) || count > 0xFFFFFFFFull)
        return Fail(ELFAPI_ERR_READ_FAILED);
    if (!TableInImage(file, header->e_shoff, count, header->e_shentsize, ShdrSize(is64)))
        return Fail(ELFAPI_ERR_FILE_SIZE);
    Elf64_Shdr *table = Arena_AllocArray<Elf64_Shdr>(&file->Arena, count);
    if (!table)
        return Fail(ELFAPI_ERR_OUT_OF_MEMORY);
    FIELD_READER reader = ReaderOf(file);
    for (U64 i = 0; i < count; ++i)
        ConvertSectionHeader(reader, header->e_shoff + i * header->e_shentsize, is64, &table[i]);
    // Every section's bytes must lie in the file, so that section data handed out
    // later never reaches past the image.
    for (U64 i = 0; i < count; ++i)
        if (HasFileBytes(&table[i]) && !ElfApi_InImage(file, table[i].sh_offset, table[i].sh_size))
            return Fail(ELFAPI_ERR_FILE_SIZE);
    // Must be stored before the lookups below: ELFAPI_GetShStrIndex and ELFAPI_FindSectionByName
    // work on the file's converted table and its count.
    file->SectionHeaders = table;
    file->SectionCount = U32(count);

    // The section-name table must be a section with bytes.
    I32 nameTable = ELFAPI_GetShStrIndex(file);
    // SHN_UNDEF is accepted as a file without a section-name table. A link above 0x7FFFFFFF read
    // from section 0 turns negative as I32, hence the test for < 0.
    if (nameTable != SHN_UNDEF &&
        (nameTable < 0 || U32(nameTable) >= file->SectionCount || !HasFileBytes(&table[nameTable])))
        return Fail(ELFAPI_ERR_READ_FAILED);

    // A name that is not found leaves -1 in its field, which later users treat as "no such
    // section".
    file->StrTabSection = ELFAPI_FindSectionByName(file, ".strtab");
    file->SymTabSection = ELFAPI_FindSectionByName(file, ".symtab");
    file->SymTabShndxSection = ELFAPI_FindSectionByName(file, ".symtab_shndx");
    file->DebugInfoSection = ELFAPI_FindSectionByName(file, ".debug_info");
    file->DebugTypesSection = ELFAPI_FindSectionByName(file, ".debug_types");
    return 0;
}

// Works in two passes: the first adds up the symbols and the symbol sections, the second fills one
// flat symbol array and one run per section. It needs the section headers to have been read;
// without them the total is 0 and the step succeeds with no symbols.
I32 ELFAPI_ReadSymbols(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Header)
        return -1;
    bool is64 = Is64(file);
    U32 entrySize = SymSize(is64);
    U64 total = 0;
    U32 symbolSections = 0;
    for (U32 i = 0; i < file->SectionCount; ++i) {
        const Elf64_Shdr *section = &file->SectionHeaders[i];
        if (section->sh_type != SHT_SYMTAB && section->sh_type != SHT_DYNSYM)
            continue;
        // A zero entry size would be a division by zero below, so such a section is passed over
        // and not treated as an error.
        if (section->sh_entsize == 0)
            continue;
        if (section->sh_entsize < entrySize)
            return Fail(ELFAPI_ERR_READ_FAILED);
        // An incomplete entry at the end is dropped: 250 bytes at 24 bytes per entry count as 10
        // symbols. The second pass must select and divide in the same way, or it would overrun the
        // arrays sized here.
        total += ELFAPI_GetSectionSize(file, i) / section->sh_entsize;
        ++symbolSections;
    }
    // With 24-byte records this allows up to 178956970 symbols, which also keeps the U32 symbol
    // indices from overflowing.
    if (total > 0xFFFFFFFFull / sizeof(Elf64_Sym))
        return Fail(ELFAPI_ERR_OUT_OF_MEMORY);
    if (total == 0)
        return 0;

    Elf64_Sym *symbols = Arena_AllocArray<Elf64_Sym>(&file->Arena, total);
    ELF_SYM_SECTION *runs = Arena_AllocArray<ELF_SYM_SECTION>(&file->Arena, symbolSections);
    if (!symbols || !runs)
        return Fail(ELFAPI_ERR_OUT_OF_MEMORY);
    FIELD_READER reader = ReaderOf(file);
    U32 next = 0;
    U32 runCount = 0;
    for (U32 i = 0; i < file->SectionCount; ++i) {
        const Elf64_Shdr *section = &file->SectionHeaders[i];
        if ((section->sh_type != SHT_SYMTAB && section->sh_type != SHT_DYNSYM) || section->sh_entsize == 0)
            continue;
        U64 count = ELFAPI_GetSectionSize(file, i) / section->sh_entsize;
        ELF_SYM_SECTION *run = &runs[runCount++];
        // A run maps a stretch of the flat array back to its section. Runs follow each other
        // without gaps: with 10 symbols in the first section, the second run starts at 10.
        run->FirstSymbol = next;
        run->Count = U32(count);
        run->Section = i;
        // Names come from the string table that the symbol section links to.
        run->StringSection = -1;
        // The link comes from the file, so its range and type are tested before use. A SHT_SYMTAB
        // without a usable link falls back to the section named .strtab; a SHT_DYNSYM stays at -1
        // and its symbols have no names.
        if (section->sh_link < file->SectionCount &&
            file->SectionHeaders[section->sh_link].sh_type == SHT_STRTAB)
            run->StringSection = I32(section->sh_link);
        else if (section->sh_type == SHT_SYMTAB)
            run->StringSection = file->StrTabSection;
        run->ShndxSection = -1;
        // The extended index table points to its symbol table through sh_link, so it is searched
        // for from the other side. If several link to the same table, the last one wins.
        for (U32 j = 0; j < file->SectionCount; ++j)
            if (file->SectionHeaders[j].sh_type == SHT_SYMTAB_SHNDX && file->SectionHeaders[j].sh_link == i)
                run->ShndxSection = I32(j);
        if (run->ShndxSection < 0 && section->sh_type == SHT_SYMTAB)
            run->ShndxSection = file->SymTabShndxSection;
        // No image check is needed here: ELFAPI_ReadSectionHeaders has refused sections whose
        // bytes leave the file, and count * sh_entsize does not exceed the section size.
        for (U64 k = 0; k < count; ++k)
            ConvertSymbol(reader, section->sh_offset + k * section->sh_entsize, is64, &symbols[next++]);
    }
    file->Symbols = symbols;
    file->SymCount = next;
    file->SymSections = runs;
    file->SymSectionCount = runCount;

    // These steps receive nothing but the file, so the symbols, the runs and their counts have to
    // be stored in it beforehand.
    ELFAPI_BuildAddrIndex(file);
    ELFAPI_CompleteObjectSizes(file);
    ELFAPI_CompleteFuncSizes(file);
    ELFAPI_BuildFuncIndex(file);
    ELFAPI_CompleteAliasSizes(file);
    ELFAPI_BuildFileIndex(file);
    return 0;
}

// ---- File-level accessors -------------------------------------------------------

void ELFAPI_SetInstAlign(U32 alignment)
{
    // Zero is stored as 1, which means no rounding. The setting is shared by the files and affects
    // function addresses asked for afterwards.
    g_state.InstAlign = alignment == 0 ? 1 : alignment;
}

U32 ELFAPI_GetInstAlign()
{
    return g_state.InstAlign;
}

ELF_FILE *ELFAPI_GetCurrentFile()
{
    return g_state.Current;
}

ELF_FILE *ELFAPI_GetProgramFile()
{
    return g_state.ProgramFile;
}

U8 ELFAPI_IsReady(const ELF_FILE *file)
{
    if (!file || g_state.Opening || g_state.Closing || !ElfApi_InTable(file))
        return 0;
    return file->Ready;
}

U8 ELFAPI_GetClass(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Header ? file->Header->e_ident[EI_CLASS] : 0;
}

I32 ELFAPI_GetByteOrder(const ELF_FILE *file)
{
    // Looks at the image and not at the header, so it also answers before the header is converted.
    // The results are 0 for little-endian, 1 for big-endian and 2 for unknown.
    if (!ElfApi_InTable(file) || file->FileSize <= EI_DATA)
        return 2;
    U8 data = file->Image[EI_DATA];
    return data == ELFDATA2LSB ? 0 : data == ELFDATA2MSB ? 1 : 2;
}

const U8 *ELFAPI_GetFileData(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Header ? file->Image : nullptr;
}

U64 ELFAPI_GetFileSize(const ELF_FILE *file)
{
    return ElfApi_InTable(file) ? file->FileSize : 0;
}

const Elf64_Ehdr *ELFAPI_GetElfHeader(const ELF_FILE *file)
{
    return ElfApi_InTable(file) ? file->Header : nullptr;
}

U16 ELFAPI_GetMachine()
{
    // The program file takes precedence; the current file is the fallback when none is set.
    ELF_FILE *file = g_state.ProgramFile ? g_state.ProgramFile : g_state.Current;
    return ElfApi_InTable(file) && file->Header ? file->Header->e_machine : 0;
}

U64 ELFAPI_GetEntryPoint(const ELF_FILE *file)
{
    // Dereferences the header without a test of its own, so Ready must not be set on a file that
    // has no header.
    return ElfApi_Guarded(file) ? ElfApi_AlignInst(file->Header->e_entry) : ~0ull;
}

U32 ELFAPI_GetSegmentCount(const ELF_FILE *file)
{
    return ElfApi_Guarded(file) ? file->ProgramHeaderCount : 0;
}

U32 ELFAPI_GetElfSymCount(const ELF_FILE *file)
{
    return ElfApi_Guarded(file) ? file->SymCount : 0;
}

ELF_SYM_HANDLE ELFAPI_GetElfSymHandle(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_Guarded(file) || index >= file->SymCount)
        return 0;
    return ELFAPI_MakeSymHandle(file, index);
}

// ---- Sections ------------------------------------------------------------------

U32 ELFAPI_GetSectionCount(const ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Header)
        return 0;
    // Once the section table has been converted its count is used. Before that the count comes
    // from the header or section 0, and one that does not fit in 32 bits gives 0.
    if (file->SectionHeaders)
        return file->SectionCount;
    U64 count = RawSectionCount(file);
    return count > 0xFFFFFFFFull ? 0 : U32(count);
}

const Elf64_Shdr *ELFAPI_GetSectionHeader(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_InTable(file) || index >= file->SectionCount)
        return nullptr;
    return &file->SectionHeaders[index];
}

U64 ELFAPI_GetSectionAddr(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    return section ? section->sh_addr : ~0ull;
}

U64 ELFAPI_GetSectionEntSize(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    return section ? section->sh_entsize : 0;
}

U64 ELFAPI_GetSectionSize(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    if (!section)
        return 0;
    // Limits the size so that address + size does not wrap. At address 0xFFFFFFFFFFFFFFF0 the room
    // is 0xF, so a size of 0x20 is returned as 0xF. ELFAPI_GetSectionFileSize gives the unclipped
    // number of bytes in the file.
    U64 room = ~section->sh_addr;
    return section->sh_size < room ? section->sh_size : room;
}

U32 ELFAPI_GetSectionType(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    return section ? section->sh_type : 0;
}

U32 ELFAPI_GetSectionFlags(const ELF_FILE *file, U32 index)
{
    // Unlike the neighbouring section accessors this one needs a ready file, so it gives 0 during
    // the reading steps. The upper half of 64-bit flags is cut off.
    if (!ElfApi_Guarded(file) || index >= file->SectionCount)
        return 0;
    return U32(file->SectionHeaders[index].sh_flags);
}

U64 ELFAPI_GetSectionFileSize(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    // A SHT_NOBITS section gives 0 here although its sh_size may be large. A nonzero result
    // therefore means that ELFAPI_GetSectionData returns a pointer to that many bytes.
    if (!section || !file->Header || !HasFileBytes(section) ||
        !ElfApi_InImage(file, section->sh_offset, section->sh_size))
        return 0;
    return section->sh_size;
}

const U8 *ELFAPI_GetSectionData(const ELF_FILE *file, U32 index)
{
    if (ELFAPI_GetSectionFileSize(file, index) == 0)
        return nullptr;
    return file->Image + file->SectionHeaders[index].sh_offset;
}

const U8 *ELFAPI_GetSectionDataAt(const ELF_FILE *file, U32 index, U64 offset)
{
    // The pointer returned below has size - offset readable bytes behind it; the caller has to
    // keep to that.
    U64 size = ELFAPI_GetSectionFileSize(file, index);
    if (size == 0 || offset >= size)
        return nullptr;
    return file->Image + file->SectionHeaders[index].sh_offset + offset;
}

I32 ELFAPI_GetShStrIndex(const ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Header)
        return -1;
    if (file->Header->e_shstrndx != SHN_XINDEX)
        return file->Header->e_shstrndx;
    // With SHN_XINDEX the real index is in the sh_link of section 0. It is taken from the
    // converted table if there is one, otherwise from the image, where sh_link lies at offset 40
    // or 24 depending on the class.
    if (file->SectionCount > 0)
        return I32(file->SectionHeaders[0].sh_link);
    U64 at = file->Header->e_shoff;
    bool is64 = Is64(file);
    if (at == 0 || !ElfApi_InImage(file, at, ShdrSize(is64)))
        return -1;
    return I32(ReaderOf(file).U32At(at + (is64 ? 40 : 24)));
}

const char *ELFAPI_GetSectionName(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    if (!section)
        return nullptr;
    return ElfApi_StringAt(file, ELFAPI_GetShStrIndex(file), section->sh_name);
}

I32 ELFAPI_FindSectionByName(const ELF_FILE *file, const char *name)
{
    if (!name || !ElfApi_InTable(file))
        return -1;
    for (U32 i = 0; i < file->SectionCount; ++i) {
        const char *sectionName = ELFAPI_GetSectionName(file, i);
        // The lowest index wins when names repeat. Sections whose name cannot be read are passed
        // over.
        if (sectionName && std::strcmp(sectionName, name) == 0)
            return I32(i);
    }
    return -1;
}

I32 ELFAPI_FindSectionByInfo(const ELF_FILE *file, U64 value)
{
    if (!ElfApi_InTable(file))
        return -1;
    I32 cached = g_state.SectionByInfoCache;
    // The cache is shared by the files, so the remembered index may come from another one. It is
    // used only after its range and its sh_info have been checked against this file.
    if (cached >= 0 && U32(cached) < file->SectionCount && file->SectionHeaders[cached].sh_info == value)
        return cached;
    for (U32 i = 0; i < file->SectionCount; ++i)
        if (file->SectionHeaders[i].sh_info == value) {
            g_state.SectionByInfoCache = I32(i);
            return I32(i);
        }
    return -1;
}

I32 ELFAPI_FindSegmentOfSection(const ELF_FILE *file, U32 index)
{
    const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, index);
    if (!section)
        return -1;
    U64 address = section->sh_addr;
    for (U32 i = 0; i < file->ProgramHeaderCount; ++i) {
        const Elf64_Phdr *segment = &file->ProgramHeaders[i];
        if (segment->p_vaddr == ~0ull || segment->p_memsz == 0)
            continue;
        // The subtraction avoids computing the segment's end, which could overflow. A segment at
        // 0x1000 with size 0x200 holds 0x11FF but not 0x1200. The first match is returned,
        // whatever the segment's type.
        if (address >= segment->p_vaddr && address - segment->p_vaddr < segment->p_memsz)
            return I32(i);
    }
    return -1;
}

// ---- Program headers --------------------------------------------------------------

const Elf64_Phdr *ELFAPI_GetProgramHeader(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_InTable(file) || !file->Header || index >= file->ProgramHeaderCount)
        return nullptr;
    return &file->ProgramHeaders[index];
}

const U8 *ELFAPI_GetSegmentData(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = ELFAPI_GetProgramHeader(file, index);
    // A segment without file bytes, such as one that is only zero-filled memory, gives nullptr
    // like a bad index does.
    if (!segment || !file->Image || segment->p_filesz == 0 ||
        !ElfApi_InImage(file, segment->p_offset, segment->p_filesz))
        return nullptr;
    return file->Image + segment->p_offset;
}

U64 ELFAPI_GetLowestLoadAddr(const ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Header)
        return ~0ull;
    U64 lowest = ~0ull;
    for (U32 i = 0; i < file->ProgramHeaderCount; ++i) {
        const Elf64_Phdr *segment = &file->ProgramHeaders[i];
        // Compares physical addresses, not virtual ones, and ignores segments that bring no bytes
        // from the file. Without a matching segment the result stays ~0ull.
        if (segment->p_type == PT_LOAD && segment->p_filesz != 0 && segment->p_paddr < lowest)
            lowest = segment->p_paddr;
    }
    return lowest;
}

namespace {
// Shared check of the segment accessors below, which need a ready file. ELFAPI_GetProgramHeader
// asks for less and also works while the file is being read.
const Elf64_Phdr *GuardedSegment(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_Guarded(file) || index >= file->ProgramHeaderCount)
        return nullptr;
    return &file->ProgramHeaders[index];
}
} // namespace

U32 ELFAPI_GetSegmentType(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = GuardedSegment(file, index);
    return segment ? segment->p_type : 0;
}

U32 ELFAPI_GetSegmentFlags(U32 index)
{
    // Takes no file argument and answers for the current file, unlike the other segment accessors.
    const Elf64_Phdr *segment = GuardedSegment(g_state.Current, index);
    return segment ? segment->p_flags : 0;
}

U64 ELFAPI_GetSegmentAddr(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = GuardedSegment(file, index);
    return segment ? segment->p_vaddr : ~0ull;
}

U64 ELFAPI_GetSegmentPhysAddr(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = GuardedSegment(file, index);
    return segment ? segment->p_paddr : ~0ull;
}

U64 ELFAPI_GetSegmentFileSize(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = GuardedSegment(file, index);
    return segment ? segment->p_filesz : 0;
}

U64 ELFAPI_GetSegmentMemSize(const ELF_FILE *file, U32 index)
{
    const Elf64_Phdr *segment = GuardedSegment(file, index);
    return segment ? segment->p_memsz : 0;
}

// ---- Symbols ------------------------------------------------------------------------

namespace {
// Finds the run that holds an index of the flat symbol array. With runs of 10 and 5 symbols, index
// 12 is in the second, as its local symbol 2. Runs with no symbols never match.
const ELF_SYM_SECTION *RunOf(const ELF_FILE *file, U32 index)
{
    for (U32 i = 0; i < file->SymSectionCount; ++i) {
        const ELF_SYM_SECTION *run = &file->SymSections[i];
        if (index >= run->FirstSymbol && index - run->FirstSymbol < run->Count)
            return run;
    }
    return nullptr;
}
} // namespace

const Elf64_Sym *ELFAPI_GetSymEntry(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_InTable(file) || index >= file->SymCount)
        return nullptr;
    return &file->Symbols[index];
}

I64 ELFAPI_GetSymShndx(const ELF_FILE *file, U32 index)
{
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, index);
    if (!symbol)
        return -1;
    if (symbol->st_shndx != SHN_XINDEX)
        return symbol->st_shndx;
    const ELF_SYM_SECTION *run = RunOf(file, index);
    if (!run || run->ShndxSection < 0)
        return -1;
    // The extended table is indexed within its own symbol section, with 4 bytes per symbol. Local
    // symbol 2 occupies bytes 8 to 11, so the table must hold at least 12 bytes.
    U64 local = index - run->FirstSymbol;
    U64 size = ELFAPI_GetSectionFileSize(file, U32(run->ShndxSection));
    if (size < 4 * (local + 1))
        return -1;
    const U8 *data = ELFAPI_GetSectionData(file, U32(run->ShndxSection)) + 4 * local;
    U32 value = Util::LoadU32(data, file->Image[EI_DATA] == ELFDATA2MSB);
    // An entry that is again SHN_XINDEX resolves nothing and counts as a failure. The I64 result
    // keeps -1 apart from any 32-bit index.
    return value == SHN_XINDEX ? -1 : I64(value);
}

U32 ELFAPI_GetSymType(const ELF_FILE *file, U32 index)
{
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, index);
    return symbol ? ELF64_ST_TYPE(symbol->st_info) : 0;
}

U32 ELFAPI_GetSymBind(const ELF_FILE *file, U32 index)
{
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, index);
    // The binding is a 4-bit value, so 16 cannot be a real one. Returning 0 would look like
    // STB_LOCAL.
    return symbol ? ELF64_ST_BIND(symbol->st_info) : 16;
}

U64 ELFAPI_GetSymValue(const ELF_FILE *file, U32 index)
{
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, index);
    // Returns the key and not the raw st_value, so function addresses come out rounded to the
    // instruction alignment.
    return symbol ? ElfApi_SymKey(symbol) : ~0ull;
}

const char *ELFAPI_GetSymNameByIndex(const ELF_FILE *file, U32 index)
{
    const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, index);
    if (!symbol)
        return nullptr;
    const ELF_SYM_SECTION *run = RunOf(file, index);
    // Each symbol section can have its own string table, so the name offset has to be looked up in
    // the table of the symbol's run. A run with string section -1 gives nullptr.
    return ElfApi_StringAt(file, run ? run->StringSection : file->StrTabSection, symbol->st_name);
}

ELF_SYM_HANDLE ELFAPI_MakeSymHandle(const ELF_FILE *file, U32 index)
{
    if (!ElfApi_InTable(file) || index >= file->SymCount)
        return 0;
    // The handle combines the file's slot with the symbol index, so it needs no pointer to the
    // file. ELFAPI_GetHandleFile finds the file again through the slot.
    return ElfHandle_MakeSym(file->Slot, index);
}

ELF_FILE *ELFAPI_GetHandleFile(ELF_SYM_HANDLE handle)
{
    const I32 slot = ElfHandle_Slot(handle);
    // The result is also nullptr when the slot holds no file at the moment.
    return slot < 0 ? nullptr : g_state.Files[slot];
}

U8 ELFAPI_GetHandleClass(ELF_SYM_HANDLE handle)
{
    ELF_FILE *file = ELFAPI_GetHandleFile(handle);
    return file && file->Header ? file->Header->e_ident[EI_CLASS] : 0;
}

ELF_SYM_HANDLE ELFAPI_CheckElfSymHandle(ELF_SYM_HANDLE handle)
{
    ELF_FILE *file = ELFAPI_GetHandleFile(handle);
    // Failure is ~0ull here, whereas the functions that make handles return 0.
    if (!file || !ElfHandle_IsElfSym(handle) || !file->Ready)
        return ~0ull;
    // The index is compared as a signed 64-bit number, so a large symbol count does not turn
    // negative. A handle that passes is returned unchanged.
    return ElfHandle_SymIndex(handle) < I64(file->SymCount) ? handle : ~0ull;
}
