#include "program/model/MultiRangeTable.h"

#include <algorithm>

namespace {
// Words of a block: most symbols have a handful of pairs, so a block holds
// thousands of symbols; a symbol with more pairs gets a block of its own size.
constexpr size_t BLOCK_WORDS = 8192;
} // namespace

CMultiRangeTable::PAIRS_PLACE CMultiRangeTable::Reserve(size_t words)
{
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < words) {
        std::vector<U64> block;
        block.reserve(std::max(words, BLOCK_WORDS));
        m_blocks.push_back(std::move(block));
    }
    std::vector<U64> &last = m_blocks.back();
    const PAIRS_PLACE place{U32(m_blocks.size() - 1), U32(last.size()), U32(words / 2)};
    return place;
}

void CMultiRangeTable::Insert(ELF_SYM_HANDLE handle, const U64 *pairs, I32 count)
{
    const U32 kept = U32(std::max<I32>(count, 0));
    const PAIRS_PLACE *old = m_placeOf.Find(handle);
    // A replaced symbol's words stay unused: a symbol is read again rarely.
    const U32 replaced = old ? old->Count : 0;
    const size_t words = 2 * size_t(kept);
    const PAIRS_PLACE place = Reserve(words);
    // Within the room reserved: the block never moves its words.
    m_blocks[place.Block].insert(m_blocks[place.Block].end(), pairs, pairs + words);
    m_placeOf.Insert(handle, place);
    m_heldPairs = m_heldPairs - replaced + kept;
}

bool CMultiRangeTable::Find(ELF_SYM_HANDLE handle, const U64 **pairs, I32 *count) const
{
    const PAIRS_PLACE *place = m_placeOf.Find(handle);
    if (!place)
        return false;
    *pairs = m_blocks[place->Block].data() + place->Offset;
    *count = I32(place->Count);
    return true;
}

void CMultiRangeTable::Clear()
{
    m_placeOf.Clear();
    m_blocks = {};
    m_heldPairs = 0;
}
