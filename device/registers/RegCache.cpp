/*
 * Keeps register values in two independent stores behind one handle: arrays indexed by probe
 * register, and a ring of named system registers. Stores mark an entry valid, RegCache_Invalidate
 * marks everything invalid, and reads report the status with the value. RegCache_Init must succeed
 * first, since stores and reads are refused while Enabled is false.
 */
#include "device/registers/RegCache.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

struct SYS_REG_ENTRY
{
    U64 Value = 0;
    // An unused slot starts invalid, which is what makes Matches skip it.
    U8 Status = DATA_INVALID;
    U32 Hash = 0;
    std::string Name;
};

} // namespace

// One cache; confined to the thread that uses it (see the header), no lock.
struct REG_CACHE
{
    bool Enabled = false;
    // Values and Statuses always have the same length; bounds checks use either one.
    std::vector<U64> Values;
    std::vector<U8> Statuses;
    // The output arrays of RegCache_ReadRegs; they only grow.
    std::vector<U64> OutValues;
    std::vector<U8> OutStatuses;
    std::vector<SYS_REG_ENTRY> Ring; // REG_CACHE_SYS_REG_RING_SIZE entries while enabled
    // WritePos is the next slot to fill. Until the ring is full it equals FillCount; after that it
    // marks the oldest entry.
    U32 WritePos = 0;
    U32 FillCount = 0;
};

namespace {

void Reset(REG_CACHE &cache)
{
    cache.Enabled = false;
    // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
    std::vector<U64>().swap(cache.Values);
    std::vector<U8>().swap(cache.Statuses);
    std::vector<U64>().swap(cache.OutValues);
    std::vector<U8>().swap(cache.OutStatuses);
    std::vector<SYS_REG_ENTRY>().swap(cache.Ring);
    cache.WritePos = 0;
    cache.FillCount = 0;
}

bool GrowOutputs(REG_CACHE &state, U32 count)
{
    // One size check covers both arrays because they are resized, and on failure emptied,
    // together.
    if (state.OutValues.size() >= count)
        return true;
    try {
        state.OutValues.resize(count);
        state.OutStatuses.resize(count);
        return true;
    } catch (const std::bad_alloc &) {
        // Start afresh at the next read.
        std::vector<U64>().swap(state.OutValues);
        std::vector<U8>().swap(state.OutStatuses);
        return false;
    }
}

bool Matches(const SYS_REG_ENTRY &entry, U32 hash, const char *name)
{
    // The hash comparison sorts out most entries before the string comparison, which decides.
    return entry.Hash == hash && entry.Status != DATA_INVALID && entry.Name == name;
}

} // namespace

REG_CACHE *RegCache_Create()
{
    return new (std::nothrow) REG_CACHE;
}

void RegCache_Destroy(REG_CACHE *cache)
{
    delete cache;
}

int RegCache_Init(REG_CACHE *cache, U32 count)
{
    if (!cache)
        return -1;
    REG_CACHE &state = *cache;
    // A second Init drops all earlier contents, even when it then fails.
    Reset(state);
    try {
        state.Values.assign(count, 0);
        state.Statuses.assign(count, DATA_INVALID);
        state.OutValues.resize(count);
        state.OutStatuses.resize(count);
        state.Ring.assign(REG_CACHE_SYS_REG_RING_SIZE, SYS_REG_ENTRY{});
    } catch (const std::bad_alloc &) {
        Reset(state);
        return -1;
    }
    // Set last, so a failed allocation leaves the cache disabled.
    state.Enabled = true;
    return 0;
}

void RegCache_Free(REG_CACHE *cache)
{
    if (cache)
        Reset(*cache);
}

bool RegCache_IsEnabled(const REG_CACHE *cache)
{
    return cache && cache->Enabled;
}

U32 RegCache_GetCount(const REG_CACHE *cache)
{
    return cache ? U32(cache->Values.size()) : 0;
}

void RegCache_Invalidate(REG_CACHE *cache)
{
    if (!cache || !cache->Enabled)
        return;
    REG_CACHE &state = *cache;
    // The values stay in place; the status alone makes them unusable. Arrays handed out by an
    // earlier read are copies and do not change.
    std::fill(state.Statuses.begin(), state.Statuses.end(), DATA_INVALID);
    for (SYS_REG_ENTRY &entry : state.Ring) {
        entry.Status = DATA_INVALID;
        entry.Hash = 0;
        entry.Name.clear();
    }
    state.WritePos = 0;
    state.FillCount = 0;
}

int RegCache_ReadRegs(REG_CACHE *cache, U32 count, const U32 *indexes, const U64 **values,
                      const U8 **statuses)
{
    if (values)
        *values = nullptr;
    if (statuses)
        *statuses = nullptr;
    if (!cache || !cache->Enabled || count == 0 || !indexes || !GrowOutputs(*cache, count))
        return DATA_FAILED;
    REG_CACHE &state = *cache;
    // -1 means no status yet, so the first one is taken as it is instead of being merged with an
    // invented start value.
    int merged = -1;
    for (U32 i = 0; i < count; ++i) {
        const bool inside = indexes[i] < state.Values.size();
        state.OutValues[i] = inside ? state.Values[indexes[i]] : 0;
        state.OutStatuses[i] = inside ? state.Statuses[indexes[i]] : U8(DATA_FAILED);
        merged = merged < 0 ? state.OutStatuses[i] : DataStatus_Merge(merged, state.OutStatuses[i]);
    }
    if (values)
        *values = state.OutValues.data();
    if (statuses)
        *statuses = state.OutStatuses.data();
    return merged;
}

// Storing is what makes a register valid; RegCache_SetStatus changes the status and leaves the
// value.
int RegCache_StoreReg(REG_CACHE *cache, U32 index, U64 value)
{
    if (!cache || !cache->Enabled || index >= cache->Values.size())
        return -1;
    REG_CACHE &state = *cache;
    state.Values[index] = value;
    state.Statuses[index] = DATA_VALID;
    return 0;
}

int RegCache_SetStatus(REG_CACHE *cache, U32 index, U8 status)
{
    if (!cache || !cache->Enabled || index >= cache->Statuses.size())
        return -1;
    REG_CACHE &state = *cache;
    state.Statuses[index] = status;
    return 0;
}

int RegCache_StoreSysReg(REG_CACHE *cache, const char *name, U64 value)
{
    if (!cache || !cache->Enabled || !name || !name[0])
        return -1;
    REG_CACHE &state = *cache;
    // A name stored twice takes two slots. The older one is not removed but stays hidden, because
    // the lookup goes newest first.
    SYS_REG_ENTRY &entry = state.Ring[state.WritePos];
    entry.Value = value;
    entry.Status = DATA_VALID;
    entry.Hash = RegCache_HashName(name);
    entry.Name = name;
    state.WritePos = (state.WritePos + 1) % REG_CACHE_SYS_REG_RING_SIZE;
    state.FillCount = std::min<U32>(state.FillCount + 1, REG_CACHE_SYS_REG_RING_SIZE);
    return 0;
}

int RegCache_ReadSysReg(REG_CACHE *cache, const char *name, U64 *value)
{
    if (!cache || !cache->Enabled)
        return DATA_FAILED;
    const REG_CACHE &state = *cache;
    if (!name)
        return DATA_INVALID;
    const U32 hash = RegCache_HashName(name);
    auto answer = [&](const SYS_REG_ENTRY &entry) {
        if (value)
            *value = entry.Value;
        return int(entry.Status);
    };
    // Newest first: from before the write position down to 0, then (once the ring wrapped)
    // from the end down to the write position.
    for (U32 i = state.WritePos; i-- > 0;) {
        if (Matches(state.Ring[i], hash, name))
            return answer(state.Ring[i]);
    }
    // With WritePos 3 in a full ring, the first loop visits 2, 1, 0 and this one 999 down to 3.
    // Before the wrap FillCount equals WritePos and it does nothing.
    for (U32 i = state.FillCount; i-- > state.WritePos;) {
        if (Matches(state.Ring[i], hash, name))
            return answer(state.Ring[i]);
    }
    return DATA_INVALID;
}

int RegCache_MergeStatus(int a, int b)
{
    return DataStatus_Merge(a, b);
}

U32 RegCache_HashName(const char *name)
{
    if (!name)
        return 0;
    U32 hash = 5381;
    // The signed cast gives the same hash where plain char is unsigned: byte 0xE9 adds -23. "R0"
    // gives 5381 * 33 + 82 = 177655, then 177655 * 33 + 48 = 5862663.
    for (const char *c = name; *c; ++c)
        hash = hash * 33 + U32(I32(static_cast<signed char>(*c)));
    return hash;
}
