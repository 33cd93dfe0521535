// The address ranges of code entries: what the handle accessor reads for every
// function and inlined instance of the fixtures against the ranges the DWARF dump
// lists for the entry itself, and the interval tree of the opened model against a
// plain search over those ranges.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/RequiredTools.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<U64, U64>>;

U64 AddrRangesDieOffset(ELF_SYM_HANDLE handle)
{
    return ElfHandle_DieKey(handle) & ELF_HANDLE_OFFSET_MASK;
}

// The entry's own code: its low/high pair when that is a non-empty range, else the
// kept ranges of its DW_AT_ranges list, in list order; code addresses as the
// toolchain means them (DwarfOracle::Dump::CodeAddress).
Pairs OwnRangesOf(const DwarfOracle::Dump &dump, const DwarfOracle::Entry &entry)
{
    Pairs pairs;
    const DwarfOracle::Attribute *low = entry.Find("DW_AT_low_pc");
    const DwarfOracle::Attribute *high = entry.Find("DW_AT_high_pc");
    if (low && high && low->HasNumber && high->HasNumber && high->Number > low->Number) {
        pairs.emplace_back(dump.CodeAddress(low->Number), dump.CodeAddress(high->Number));
        return pairs;
    }
    if (const DwarfOracle::Attribute *ranges = entry.Find("DW_AT_ranges"))
        for (const auto &[start, end] : ranges->Ranges)
            if (ELFAPI_IsKeptRange(dump.CodeAddress(start), dump.CodeAddress(end)))
                pairs.emplace_back(dump.CodeAddress(start), dump.CodeAddress(end));
    return pairs;
}

Pairs ReadRanges(ELF_SYM_HANDLE handle)
{
    U64 raw[2 * 64];
    const I32 count = std::min<I32>(ELFAPI_GetSymAddrRanges(handle, 64, raw), 64);
    Pairs pairs;
    for (I32 i = 0; i < count; ++i)
        pairs.emplace_back(raw[2 * i], raw[2 * i + 1]);
    return pairs;
}

struct Counts
{
    size_t OnePiece = 0;
    size_t Lists = 0;
};

void CheckFixture(const std::string &path, Counts &counts)
{
    SCOPED_TRACE(path);
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    ElfTest::OpenProgram program(path);
    ASSERT_TRUE(program.Opened);

    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    std::vector<ELF_SYM_HANDLE> entries;
    for (ELF_SYM_HANDLE function : model.FunctionTables.Functions)
        if (!ELF_IsElfSymHandle(function))
            entries.push_back(function);
    for (const ELF_INLINE_INSTANCE &placed : model.FunctionTables.InlineExpansions)
        entries.push_back(placed.Instance);

    // Every byte of every piece, by the handles whose code holds it.
    std::vector<std::pair<Pairs, ELF_SYM_HANDLE>> pieces;
    std::set<ELF_SYM_HANDLE> withPieces;
    for (ELF_SYM_HANDLE handle : entries) {
        const DwarfOracle::Entry *entry = dump->At(DwarfOracle::Section::Info, AddrRangesDieOffset(handle));
        ASSERT_NE(entry, nullptr) << std::hex << AddrRangesDieOffset(handle);
        const Pairs expected = OwnRangesOf(*dump, *entry);
        if (expected.empty())
            continue; // code through a linked entry: the general reader's case
        const Pairs actual = ReadRanges(handle);
        EXPECT_EQ(actual, expected) << entry->Tag << " at 0x" << std::hex << entry->Offset;
        (expected.size() == 1 && !entry->Has("DW_AT_ranges") ? counts.OnePiece : counts.Lists)++;
        Pairs placed; // the tree holds the pieces in the program image
        for (const auto &range : expected)
            if (ELF_IsInImage(range.first))
                placed.push_back(range);
        pieces.emplace_back(placed, handle);
        withPieces.insert(handle);
    }

    // At the first and last byte of every piece, the functions at the address (of
    // those compared above) are exactly the handles whose pieces hold it.
    std::set<U64> probes;
    for (const auto &[ranges, handle] : pieces)
        for (const auto &range : ranges) {
            probes.insert(range.first);
            probes.insert(range.second - 1);
        }
    for (U64 address : probes) {
        std::set<ELF_SYM_HANDLE> expected;
        for (const auto &[ranges, handle] : pieces)
            for (const auto &range : ranges)
                if (address >= range.first && address < range.second)
                    expected.insert(handle);
        const QList<ELF_SYM_HANDLE> found = ELF_GetFuncsAtAddrCached(address);
        std::set<ELF_SYM_HANDLE> actual;
        for (ELF_SYM_HANDLE handle : found)
            if (withPieces.count(handle))
                actual.insert(handle);
        ASSERT_EQ(actual, expected) << "at 0x" << std::hex << address;
    }
}

} // namespace

TEST(SymAddrRanges, CodeEntriesReadTheirOwnRangesAndTheTreeFindsThem)
{
    ASSERT_TOOL_FOUND("llvm-dwarfdump", DwarfOracle::ToolPath());
    Counts counts;
    for (const std::string &path : ElfTest::ProgramFixtures())
        CheckFixture(path, counts);
    // Both shapes were met: a low/high pair and a range list.
    EXPECT_GT(counts.OnePiece, 0u);
    EXPECT_GT(counts.Lists, 0u);
}
