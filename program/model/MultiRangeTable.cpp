#include "program/model/MultiRangeTable.h"

#include <algorithm>

void CMultiRangeTable::Insert(ELF_SYM_HANDLE handle, const U64 *pairs, I32 count)
{
    const U32 kept = U32(std::max<I32>(count, 0));
    const PAIRS_PLACE *old = m_placeOf.Find(handle);
    // A replaced symbol's words stay unused: a symbol is read again rarely.
    const U32 replaced = old ? old->Count : 0;
    const PAIRS_PLACE place{U64(m_words.size()), kept};
    m_words.insert(m_words.end(), pairs, pairs + 2 * size_t(kept));
    m_placeOf.Insert(handle, place);
    m_heldPairs = m_heldPairs - replaced + kept;
}

bool CMultiRangeTable::Find(ELF_SYM_HANDLE handle, const U64 **pairs, I32 *count) const
{
    const PAIRS_PLACE *place = m_placeOf.Find(handle);
    if (!place)
        return false;
    *pairs = m_words.data() + place->First;
    *count = I32(place->Count);
    return true;
}

void CMultiRangeTable::Clear()
{
    m_placeOf.Clear();
    m_words = {};
    m_heldPairs = 0;
}
