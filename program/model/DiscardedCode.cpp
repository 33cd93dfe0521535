// The rule that keeps code the linker discarded out of the model (DiscardedCode.h).

#include "program/model/DiscardedCode.h"

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"

#include <elf.h>

#include <algorithm>

void ElfDiscarded_ReadExecSections(MODEL_DISCARDED_CODE &code, const ELF_FILE *file, bool relocate)
{
    code.ExecSections.clear();
    for (U32 i = 0, n = file ? ELFAPI_GetSectionCount(file) : 0; i < n; ++i) {
        const U32 flags = ELFAPI_GetSectionFlags(file, i);
        const U64 size = ELFAPI_GetSectionSize(file, i);
        if (!(flags & SHF_ALLOC) || !(flags & SHF_EXECINSTR) || size == 0)
            continue;
        U64 start = ELFAPI_GetSectionAddr(file, i);
        if (relocate)
            start = ELFAPI_RelocateAddr(start, 1, 0);
        code.ExecSections.emplace_back(start, start + size);
    }
    std::sort(code.ExecSections.begin(), code.ExecSections.end());
    code.SectionsRead = file != nullptr;
}

bool ElfDiscarded_IsDiscardedAtZero(const MODEL_DISCARDED_CODE &code, U64 start, U64 size)
{
    if (start != 0)
        return false;
    // Rule 2: a live sequence starts inside the range.
    if (code.FirstLiveLineAddr < size)
        return true;
    // Rule 1: the range lies inside one executable section.
    if (!code.SectionsRead)
        return false;
    const U64 end = size;
    for (const auto &[sectionStart, sectionEnd] : code.ExecSections) {
        if (sectionStart > start)
            break;
        if (end <= sectionEnd)
            return false;
    }
    return true;
}

namespace {

// Function symbols (start, end), ascending, Thumb bit cleared.
std::vector<std::pair<U64, U64>> FunctionSymbolRanges(const ELF_FILE *file, bool relocate)
{
    std::vector<std::pair<U64, U64>> functions;
    for (U32 i = 0, n = ELFAPI_GetElfSymCount(file); i < n; ++i) {
        const Elf64_Sym *symbol = ELFAPI_GetSymEntry(file, i);
        if (!symbol || ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || !symbol->st_size)
            continue;
        // Bit 0 of an ARM function's value marks Thumb code, not an address.
        U64 start = symbol->st_value & ~1ull;
        if (relocate)
            start = ELFAPI_RelocateAddr(start, 1, 1);
        functions.emplace_back(start, start + symbol->st_size);
    }
    std::sort(functions.begin(), functions.end());
    return functions;
}

} // namespace

std::vector<bool> ElfDiscarded_MarkSequences(MODEL_DISCARDED_CODE &code, const ELF_FILE *file, bool relocate,
                                             std::span<const ELF_LINE_SEQUENCE_SPAN> sequences)
{
    std::vector<bool> discarded(sequences.size(), false);
    code.FirstLiveLineAddr = ~0ull;
    size_t atZero = 0;
    for (const ELF_LINE_SEQUENCE_SPAN &sequence : sequences) {
        if (sequence.Start != 0)
            code.FirstLiveLineAddr = std::min(code.FirstLiveLineAddr, sequence.Start);
        else
            ++atZero;
    }
    // Most programs link nothing at 0: nothing more to read.
    if (atZero == 0)
        return discarded;
    size_t kept = 0;
    for (size_t i = 0; i < sequences.size(); ++i) {
        const ELF_LINE_SEQUENCE_SPAN &sequence = sequences[i];
        if (sequence.Start != 0)
            continue;
        discarded[i] = ElfDiscarded_IsDiscardedAtZero(code, 0, sequence.End);
        kept += !discarded[i];
    }
    if (kept < 2)
        return discarded;
    // Several at 0 are left: real code linked at 0 and shorter discarded sequences that
    // lie inside it. The one that spans a function symbol at 0 is the real code.
    const std::vector<std::pair<U64, U64>> functions = FunctionSymbolRanges(file, relocate);
    auto spansAFunction = [&functions](const ELF_LINE_SEQUENCE_SPAN &sequence) {
        auto first =
            std::lower_bound(functions.begin(), functions.end(), std::pair<U64, U64>(sequence.Start, 0));
        for (; first != functions.end() && first->first == sequence.Start; ++first)
            if (first->second == sequence.End)
                return true;
        return false;
    };
    bool anySpans = false;
    for (size_t i = 0; i < sequences.size(); ++i)
        anySpans = anySpans || (sequences[i].Start == 0 && !discarded[i] && spansAFunction(sequences[i]));
    if (anySpans)
        for (size_t i = 0; i < sequences.size(); ++i)
            if (sequences[i].Start == 0 && !discarded[i] && !spansAFunction(sequences[i]))
                discarded[i] = true;
    return discarded;
}
