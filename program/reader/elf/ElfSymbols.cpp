/*
 * Builds three arrays of pointers into a file's symbol table and answers lookups by address or
 * table position from them. The address index comes first, because size completion and the
 * function index walk it in key order. Object and function sizes are filled in before the function
 * index, which chooses between symbols at one address by size; alias sizes follow, since they are
 * looked up in that index. A size written through one array shows through the others, while values
 * must stay as they are once sorted. The address and function lookups share one binary search, and
 * the cursor-based seek works on tables its caller supplies.
 */
#include "program/reader/elf/ElfSymbols.h"

#include "program/reader/elf/ElfFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {
U32 TypeOf(const Elf64_Sym *symbol)
{
    return ELF64_ST_TYPE(symbol->st_info);
}

// Copies a temporary list of entries into an index array of the file's arena.
Elf64_Sym **CopyToArena(ELF_FILE *file, const std::vector<Elf64_Sym *> &entries)
{
    // Null stands for an empty list as well as for a failed allocation; the callers tell them
    // apart by looking at the list.
    if (entries.empty())
        return nullptr;
    Elf64_Sym **index = Arena_AllocArray<Elf64_Sym *>(&file->Arena, entries.size());
    if (!index) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(index, entries.data(), entries.size() * sizeof(Elf64_Sym *));
    return index;
}

// The smaller of a size and the room above its start address.
U64 ClippedSize(U64 start, U64 size)
{
    // ~start is the distance to the highest address, so start plus the result cannot wrap: a size
    // of 0x20 at 0xFFFFFFFFFFFFFFF0 becomes 0xF.
    return std::min(size, ~start);
}

// Binary search with the fallback to the greatest entry below the key.
I32 SearchIndex(Elf64_Sym *const *index, U32 count, U64 key, U64 (*keyOf)(const Elf64_Sym *))
{
    // Cleared first, so that no entry of an earlier search survives. After an exact hit it holds
    // the last lower entry passed on the way, or null, and not the hit itself.
    ElfApi_State().SearchCache = nullptr;
    if (!index || count == 0)
        return -1;
    I64 low = 0;
    // Signed, because high drops to -1 when the key is below the first entry.
    I64 high = I64(count) - 1;
    // The best fallback so far. With keys 10, 20, 30 and a search for 25, entry 1 is noted as
    // below, entry 2 is too high, and the result is 1.
    I64 below = -1;
    while (low <= high) {
        I64 middle = (low + high) / 2;
        U64 middleKey = keyOf(index[middle]);
        // Among equal keys this returns whichever one the halving meets first, so a caller that
        // wants the whole run has to look both ways, as ELFAPI_FindSymAt does.
        if (middleKey == key)
            return I32(middle);
        if (key > middleKey) {
            below = middle;
            ElfApi_State().SearchCache = index[middle];
            low = middle + 1;
        } else
            high = middle - 1;
    }
    return I32(below);
}

} // namespace

I32 ELFAPI_BuildAddrIndex(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || file->SymCount == 0)
        return -1;
    Elf64_Sym **index = Arena_AllocArray<Elf64_Sym *>(&file->Arena, file->SymCount);
    if (!index) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // Sorted as (key, table position) pairs side by side: computing each key once and
    // comparing neighbouring pairs costs a fraction of reaching every compared symbol
    // through its pointer. Equal keys keep table order, so that results repeat; ordered
    // so, the sort needs no merge buffer, as a stable sort of the keys alone would.
    struct KEYED_SYMBOL
    {
        U64 Key;
        U32 Position;
    };
    std::vector<KEYED_SYMBOL> keyed;
    try {
        keyed.resize(file->SymCount);
    } catch (const std::bad_alloc &) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    for (U32 i = 0; i < file->SymCount; ++i)
        keyed[i] = {ElfApi_SymKey(&file->Symbols[i]), i};
    std::sort(keyed.begin(), keyed.end(), [](const KEYED_SYMBOL &a, const KEYED_SYMBOL &b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Position < b.Position;
    });
    for (U32 i = 0; i < file->SymCount; ++i)
        index[i] = &file->Symbols[keyed[i].Position];
    // Set only when filled: a failure above leaves the field as it was, and the steps that need
    // the index return -1 while it is null.
    file->AddrIndex = index;
    return 0;
}

// Sizes an object from the next higher key in the address index, cut at the end of its section. An
// object at 0x1000 with the next key at 0x1010 gets 0x10 bytes, or 8 if its section ends at
// 0x1008.
I32 ELFAPI_CompleteObjectSizes(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->AddrIndex)
        return -1;
    U32 count = file->SymCount;
    for (U32 j = 0; j < count; ++j) {
        Elf64_Sym *symbol = file->AddrIndex[j];
        if (TypeOf(symbol) != STT_OBJECT || symbol->st_size != 0)
            continue;
        I64 section = ELFAPI_GetSymShndx(file, ElfApi_SymIndex(file, symbol));
        if (section < 0)
            continue;
        U64 sectionAddr = ELFAPI_GetSectionAddr(file, U32(section));
        U64 sectionSize = ELFAPI_GetSectionSize(file, U32(section));
        // A section without an address or a size gives no end to cut at, so the symbol stays
        // unsized.
        if (sectionAddr == ~0ull || sectionSize == 0)
            continue;
        U64 value = symbol->st_value;
        U64 end = value;
        bool found = false;
        // Entries with the same key give no end and are passed over, but at most nine followers
        // are tried. If none of them is higher, end stays at value and the size stays 0.
        for (U32 k = j + 1; k < count && k <= j + 9; ++k) {
            U64 key = ElfApi_SymKey(file->AddrIndex[k]);
            if (key > value) {
                end = key;
                found = true;
                break;
            }
        }
        if (found && sectionAddr + sectionSize < end)
            end = sectionAddr + sectionSize;
        // The cut at the section end can put end below value when the symbol lies outside its
        // section; the test keeps the subtraction from wrapping.
        U64 size = end > value ? end - value : 0;
        if (size > ELFAPI_SIZE_LIMIT)
            ELFAPI_ReportSizeCheckFailure(value, &size);
        symbol->st_size = size;
    }
    return 0;
}

// Sizes a function up to the next function above it, cut at the end of its section; the last one
// runs to the section end.
I32 ELFAPI_CompleteFuncSizes(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->AddrIndex)
        return -1;
    U32 count = file->SymCount;
    // Addresses where a function symbol has a size of its own: a symbol without one
    // there is another name of that routine (libgcc's assembly gives __aeabi_uidiv
    // beside __udivsi3). It is not sized from the symbols after it: the function index
    // takes the routine under its own name and size, and the alias then gets that size
    // (ELFAPI_CompleteAliasSizes).
    std::vector<U64> sizedStarts;
    // Filled in address index order and therefore sorted, which the binary search further down
    // depends on.
    for (U32 j = 0; j < count; ++j) {
        const Elf64_Sym *symbol = file->AddrIndex[j];
        if (ElfApi_IsFunctionType(TypeOf(symbol)) && symbol->st_size != 0)
            sizedStarts.push_back(ElfApi_SymKey(symbol));
    }
    for (U32 j = 0; j < count; ++j) {
        Elf64_Sym *symbol = file->AddrIndex[j];
        if (!ElfApi_IsFunctionType(TypeOf(symbol)) || symbol->st_size != 0)
            continue;
        U64 value = ElfApi_SymKey(symbol);
        if (value == 0 || value == ~0ull || std::binary_search(sizedStarts.begin(), sizedStarts.end(), value))
            continue;
        I64 section = ELFAPI_GetSymShndx(file, ElfApi_SymIndex(file, symbol));
        U64 sectionAddr = section >= 0 ? ELFAPI_GetSectionAddr(file, U32(section)) : ~0ull;
        U64 sectionSize = section >= 0 ? ELFAPI_GetSectionSize(file, U32(section)) : 0;
        // With no section or no section address the end becomes ~0, which the tests below take as
        // no limit.
        U64 sectionEnd = sectionAddr == ~0ull ? ~0ull : sectionAddr + sectionSize;
        U64 end = ~0ull;
        bool found = false;
        // Unlike the object pass, this looks through the whole rest of the index and stops at
        // functions only, so a label inside a routine does not cut it short: functions at 0x100
        // and 0x120 with a label at 0x108 give 0x20.
        for (U32 k = j + 1; k < count && !found; ++k) {
            const Elf64_Sym *later = file->AddrIndex[k];
            U64 key = ElfApi_SymKey(later);
            if (ElfApi_IsFunctionType(TypeOf(later)) && key > value && key != ~0ull) {
                end = key;
                found = true;
            }
        }
        if (!found && section == SHN_ABS) {
            // Absolute functions end at the next absolute entry above them.
            for (U32 k = j + 1; k < count && !found; ++k) {
                const Elf64_Sym *later = file->AddrIndex[k];
                U64 key = ElfApi_SymKey(later);
                if (key > value && key != ~0ull && later->st_shndx == SHN_ABS) {
                    end = key;
                    found = true;
                }
            }
        }
        if (!found) {
            // No end to be had for this one; the others still get theirs.
            if (sectionSize == 0 || sectionEnd == ~0ull)
                continue;
            end = sectionEnd;
        }
        // The next function may belong to a later section. With a function at 0x8100, the next at
        // 0x9000 and the section ending at 0x8200, the size is 0x100 and not 0xF00.
        if (sectionSize != 0 && sectionEnd < end)
            end = sectionEnd;
        U64 size = end > value ? end - value : 0;
        if (size > ELFAPI_SIZE_LIMIT)
            ELFAPI_ReportSizeCheckFailure(value, &size);
        symbol->st_size = size;
    }
    return 0;
}

// Keeps one named function per key, in ascending order, as the binary search needs.
I32 ELFAPI_BuildFuncIndex(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->AddrIndex)
        return -1;
    std::vector<Elf64_Sym *> entries;
    for (U32 j = 0; j < file->SymCount; ++j) {
        Elf64_Sym *symbol = file->AddrIndex[j];
        if (!ElfApi_IsFunctionType(TypeOf(symbol)))
            continue;
        U64 value = ElfApi_SymKey(symbol);
        if (value == ~0ull)
            continue;
        const char *name = ELFAPI_GetSymNameByIndex(file, ElfApi_SymIndex(file, symbol));
        if (!name || name[0] == '?' || name[0] == '$')
            continue;
        // Equal keys are neighbours in the address index, so comparing with the last entry kept is
        // enough to find a duplicate.
        if (entries.empty() || ElfApi_SymKey(entries.back()) != value) {
            entries.push_back(symbol);
            continue;
        }
        Elf64_Sym *previous = entries.back();
        U64 size = ClippedSize(symbol->st_value, symbol->st_size);
        U64 previousSize = ClippedSize(previous->st_value, previous->st_size);
        // The larger symbol stands for the address: of two names with sizes 0 and 0x40 the second
        // is kept. On equal sizes the one earlier in the symbol table wins; the pointers can be
        // compared because both point into that table.
        if (size > previousSize || (size == previousSize && symbol < previous))
            entries.back() = symbol;
    }
    file->FuncIndex = CopyToArena(file, entries);
    file->FuncIndexCount = file->FuncIndex ? U32(entries.size()) : 0;
    // A file without functions is a success with a null index and a count of 0; only a failed copy
    // is an error.
    return file->FuncIndex || entries.empty() ? 0 : -1;
}

I32 ELFAPI_CompleteAliasSizes(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->AddrIndex)
        return -1;
    for (U32 j = 0; j < file->SymCount; ++j) {
        Elf64_Sym *symbol = file->AddrIndex[j];
        if (!ElfApi_IsFunctionType(TypeOf(symbol)) || symbol->st_size != 0)
            continue;
        // The search falls back to a lower function, so a hit alone proves nothing: for a symbol
        // at 0x200 it may return the routine at 0x100. Hence the comparison of keys below, and of
        // sections, since the same address in another section is not the same routine.
        const I32 position = ELFAPI_FindFuncIndexPos(file, ElfApi_SymKey(symbol));
        if (position < 0)
            continue;
        // Another name of the routine lies at its start in its section.
        const Elf64_Sym *routine = file->FuncIndex[position];
        if (ElfApi_SymKey(routine) == ElfApi_SymKey(symbol) &&
            ELFAPI_GetSymShndx(file, ElfApi_SymIndex(file, routine)) ==
                ELFAPI_GetSymShndx(file, ElfApi_SymIndex(file, symbol)))
            symbol->st_size = routine->st_size;
    }
    return 0;
}

I32 ELFAPI_BuildFileIndex(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Symbols)
        return -1;
    std::vector<Elf64_Sym *> entries;
    // Walks the symbol table and not the address index, so that the pointers ascend by table
    // position; the search in ELFAPI_FindFileIndexPos relies on that order.
    for (U32 i = 0; i < file->SymCount; ++i) {
        Elf64_Sym *symbol = &file->Symbols[i];
        if (TypeOf(symbol) != STT_FILE)
            continue;
        // The entry's place in the symbol table is its key (see ELFAPI_FindFileIndexPos). The value
        // stays as the file says: the address index, already sorted by value, holds it too.
        entries.push_back(symbol);
    }
    file->FileIndex = CopyToArena(file, entries);
    file->FileIndexCount = file->FileIndex ? U32(entries.size()) : 0;
    return file->FileIndex || entries.empty() ? 0 : -1;
}

I32 ELFAPI_FindAddrIndexPos(const ELF_FILE *file, U64 address)
{
    if (!ElfApi_InTable(file) || address == ~0ull)
        return -1;
    // A null index is passed with a count of 0, because SymCount can be non-zero after the index
    // failed to build.
    return SearchIndex(file->AddrIndex, file->AddrIndex ? file->SymCount : 0, address, ElfApi_SymKey);
}

I32 ELFAPI_FindFuncIndexPos(const ELF_FILE *file, U64 address)
{
    // Asks only for a handle in the table, not a ready file, because ELFAPI_CompleteAliasSizes
    // searches while the file is still being opened.
    if (!ElfApi_InTable(file) || address == ~0ull)
        return -1;
    // The address is aligned down first: with an alignment of 2, 0x8001 is looked up as 0x8000.
    return SearchIndex(file->FuncIndex, file->FuncIndexCount, ElfApi_AlignInst(address), ElfApi_SymKey);
}

I32 ELFAPI_FindFileIndexPos(const ELF_FILE *file, U32 symbolIndex)
{
    if (!ElfApi_InTable(file) || !file->FileIndex || file->FileIndexCount == 0)
        return -1;
    // The entries point into the symbol table in table order: the last one at or before the index.
    Elf64_Sym *const *begin = file->FileIndex;
    Elf64_Sym *const *end = begin + file->FileIndexCount;
    // Finds the first entry past the index and steps back one. With file symbols at table
    // positions 1, 5 and 9, index 7 gives entry 1 (position 5), index 5 gives the same entry, and
    // index 0 gives -1.
    Elf64_Sym *const *after =
        std::upper_bound(begin, end, symbolIndex, [file](U32 index, const Elf64_Sym *entry) {
            return index < U32(entry - file->Symbols);
        });
    return after == begin ? -1 : I32(after - begin - 1);
}

I64 ELFAPI_GetAddrIndexSym(const ELF_FILE *file, I64 position)
{
    if (!ElfApi_InTable(file) || !file->AddrIndex || position < 0 || position >= I64(file->SymCount))
        return -1;
    return ElfApi_SymIndex(file, file->AddrIndex[position]);
}

I64 ELFAPI_GetFuncIndexSym(const ELF_FILE *file, I64 position)
{
    if (!ElfApi_InTable(file) || position < 0 || position >= I64(file->FuncIndexCount))
        return -1;
    return ElfApi_SymIndex(file, file->FuncIndex[position]);
}

U32 ELFAPI_GetFuncIndexCount(const ELF_FILE *file)
{
    // Guarded, so the count reads 0 while any file is being opened or closed, even if the index
    // exists.
    return ElfApi_Guarded(file) ? file->FuncIndexCount : 0;
}

U32 ELFAPI_GetAddrIndexCount(const ELF_FILE *file)
{
    return ElfApi_Guarded(file) && file->AddrIndex ? file->SymCount : 0;
}

U32 ELFAPI_GetFileIndexCount(const ELF_FILE *file)
{
    return ElfApi_Guarded(file) ? file->FileIndexCount : 0;
}

I64 ELFAPI_FindElfSymAtAddr(const ELF_FILE *file, U64 address, bool exact)
{
    if (!ElfApi_Guarded(file))
        return -1;
    I32 position = ELFAPI_FindFuncIndexPos(file, address);
    if (position < 0)
        return -1;
    const Elf64_Sym *symbol = file->FuncIndex[position];
    // Compares with the address as given, while the search used the aligned one: with an alignment
    // of 2, 0x8001 finds an entry with key 0x8000 but is no exact match. Without exact, the
    // symbol's size is not looked at, so the address may lie past its end.
    if (exact && ElfApi_SymKey(symbol) != address)
        return -1;
    return ElfApi_SymIndex(file, symbol);
}

I64 ELFAPI_FindSymAt(const ELF_FILE *file, U64 address, bool exact, U32 wantedType)
{
    if (address == ~0ull)
        return -1;
    I32 position = ELFAPI_FindAddrIndexPos(file, address);
    if (position < 0)
        return -1;
    // Moves the address down to the entry found, so that the candidates are the symbols at that
    // key. With exact it stays as given, and a mere fallback entry then fails the match.
    if (!exact)
        address = ElfApi_SymKey(file->AddrIndex[position]);
    bool functionWanted = ElfApi_IsFunctionType(wantedType);
    U64 alignedAddress = ElfApi_AlignInst(address);
    auto matches = [&](const Elf64_Sym *symbol) {
        // Functions are compared by aligned value, so that one whose value has the low bit set,
        // such as 0x8001 under an alignment of 2, still matches 0x8000.
        if (functionWanted)
            return ElfApi_AlignInst(symbol->st_value) == alignedAddress;
        return ElfApi_SymKey(symbol) == address;
    };
    enum
    {
        MAX_CANDIDATES = 128
    };
    const Elf64_Sym *candidates[MAX_CANDIDATES];
    int candidateCount = 0;
    // The search may land in the middle of a run of equal keys, so the run is collected backwards
    // first, then onwards from the hit. For a run at 4 to 7 with the hit at 6 the order is 5, 4,
    // 6, 7, and the first candidate that fits wins. Both loops share the limit of 128.
    for (I64 p = I64(position) - 1; p >= 0 && candidateCount < MAX_CANDIDATES && matches(file->AddrIndex[p]);
         --p)
        candidates[candidateCount++] = file->AddrIndex[p];
    for (I64 p = position;
         p < I64(file->SymCount) && candidateCount < MAX_CANDIDATES && matches(file->AddrIndex[p]); ++p)
        candidates[candidateCount++] = file->AddrIndex[p];

    // A label with an ordinary name is preferred; if there is none, the general loop below still
    // accepts any candidate without a type.
    if (wantedType == STT_NOTYPE) {
        for (int i = 0; i < candidateCount; ++i) {
            if (TypeOf(candidates[i]) != STT_NOTYPE)
                continue;
            const char *name = ELFAPI_GetSymNameByIndex(file, ElfApi_SymIndex(file, candidates[i]));
            if (name && name[0] != '$' && name[0] != '.' && name[0] != '?')
                return ElfApi_SymIndex(file, candidates[i]);
        }
    }
    // The type must match exactly here: a search for STT_FUNC does not return a Thumb function,
    // although both kinds are matched by aligned address.
    for (int i = 0; i < candidateCount; ++i)
        if (wantedType == 16 || TypeOf(candidates[i]) == wantedType)
            return ElfApi_SymIndex(file, candidates[i]);
    return -1;
}

I64 ELFAPI_FindFileSymOfSym(const ELF_FILE *file, U32 symbolIndex)
{
    // A file symbol's own index finds that symbol itself.
    I32 position = ELFAPI_FindFileIndexPos(file, symbolIndex);
    if (position < 0)
        return -1;
    return ElfApi_SymIndex(file, file->FileIndex[position]);
}

I64 ELFAPI_SeekSortedAddr(U64 address, U64 *offset, bool inside, U32 count, const ELF_ADDR_ENTRY *table,
                          I64 *cursor)
{
    if (count == 0 || !table || !cursor)
        return -1;
    I64 position = *cursor;
    U64 key;
    if (position >= 0 && position < I64(count))
        key = table[position].Start;
    else {
        // A cursor outside the table, such as the initial -1, makes the scan start at the first
        // entry.
        position = 0;
        key = ~0ull;
    }
    I64 result;
    if (address == key)
        result = position;
    else if (address > key || key == ~0ull) {
        // Scans up to the first start not below the address, then steps back unless it is equal.
        // With starts 0x100, 0x200, 0x300, cursor 0 and address 0x250 it stops at entry 2, so the
        // result is 1 and the offset 0x50.
        I64 i = position;
        while (i < I64(count) && table[i].Start < address)
            ++i;
        if (i >= I64(count))
            result = I64(count) - 1;
        else if (table[i].Start == address)
            result = i;
        else
            result = i - 1;
    } else {
        I64 i = position;
        while (i >= 0 && table[i].Start > address)
            --i;
        // Below the first entry; the cursor keeps its old position for the next call.
        if (i < 0)
            return -1;
        result = i;
    }
    *cursor = result;
    if (result < 0 || result >= I64(count))
        return -1;
    // The start is not above the address here, so the difference cannot wrap. The end is
    // exclusive: an entry at 0x100 of size 0x10 holds 0x10F but not 0x110, and one of size 0 holds
    // nothing. The cursor has moved even when the address is refused.
    if (inside && address - table[result].Start >= table[result].Size)
        return -1;
    if (offset)
        *offset = address - table[result].Start;
    return result;
}

U64 ELFAPI_GetMaxSymSizeOfTag(U32 tag)
{
    const ELF_FILE *file = ELFAPI_GetCurrentFile();
    if (!ElfApi_Guarded(file))
        return 0;
    U64 largest = 0;
    for (U32 i = 0; i < file->SymCount; ++i) {
        const Elf64_Sym &symbol = file->Symbols[i];
        // Uses the sizes as they now stand in the table, so those filled in by the completion
        // steps count too.
        if (ELF64_ST_TYPE(symbol.st_info) == tag && symbol.st_size > largest)
            largest = symbol.st_size;
    }
    return largest;
}
