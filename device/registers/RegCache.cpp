#include "device/registers/RegCache.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

struct SYS_REG_ENTRY
{
    U64 Value = 0;
    U8 Status = DATA_INVALID;
    U32 Hash = 0;
    std::string Name;
};

// GUI thread only (no lock).
struct REG_CACHE_STATE
{
    bool Enabled = false;
    std::vector<U64> Values;
    std::vector<U8> Statuses;
    // The output arrays of RegCache_ReadRegs; they only grow.
    std::vector<U64> OutValues;
    std::vector<U8> OutStatuses;
    std::vector<SYS_REG_ENTRY> Ring; // REG_CACHE_SYS_REG_RING_SIZE entries while enabled
    U32 WritePos = 0;
    U32 FillCount = 0;
};
REG_CACHE_STATE s_Cache;

bool GrowOutputs(U32 count)
{
    if (s_Cache.OutValues.size() >= count)
        return true;
    try {
        s_Cache.OutValues.resize(count);
        s_Cache.OutStatuses.resize(count);
        return true;
    } catch (const std::bad_alloc &) {
        // Start afresh at the next read.
        std::vector<U64>().swap(s_Cache.OutValues);
        std::vector<U8>().swap(s_Cache.OutStatuses);
        return false;
    }
}

bool Matches(const SYS_REG_ENTRY &entry, U32 hash, const char *name)
{
    return entry.Hash == hash && entry.Status != DATA_INVALID && entry.Name == name;
}

} // namespace

int RegCache_Init(U32 count)
{
    RegCache_Free();
    try {
        s_Cache.Values.assign(count, 0);
        s_Cache.Statuses.assign(count, DATA_INVALID);
        s_Cache.OutValues.resize(count);
        s_Cache.OutStatuses.resize(count);
        s_Cache.Ring.assign(REG_CACHE_SYS_REG_RING_SIZE, SYS_REG_ENTRY{});
    } catch (const std::bad_alloc &) {
        RegCache_Free();
        return -1;
    }
    s_Cache.Enabled = true;
    return 0;
}

void RegCache_Free()
{
    s_Cache = REG_CACHE_STATE{};
}

bool RegCache_IsEnabled()
{
    return s_Cache.Enabled;
}

U32 RegCache_GetCount()
{
    return U32(s_Cache.Values.size());
}

void RegCache_Invalidate()
{
    if (!s_Cache.Enabled)
        return;
    std::fill(s_Cache.Statuses.begin(), s_Cache.Statuses.end(), DATA_INVALID);
    for (SYS_REG_ENTRY &entry : s_Cache.Ring) {
        entry.Status = DATA_INVALID;
        entry.Hash = 0;
        entry.Name.clear();
    }
    s_Cache.WritePos = 0;
    s_Cache.FillCount = 0;
}

int RegCache_ReadRegs(U32 count, const U32 *indexes, const U64 **values, const U8 **statuses)
{
    if (values)
        *values = nullptr;
    if (statuses)
        *statuses = nullptr;
    if (!s_Cache.Enabled || count == 0 || !indexes || !GrowOutputs(count))
        return DATA_FAILED;
    int merged = -1;
    for (U32 i = 0; i < count; ++i) {
        const bool inside = indexes[i] < s_Cache.Values.size();
        s_Cache.OutValues[i] = inside ? s_Cache.Values[indexes[i]] : 0;
        s_Cache.OutStatuses[i] = inside ? s_Cache.Statuses[indexes[i]] : U8(DATA_FAILED);
        merged = merged < 0 ? s_Cache.OutStatuses[i] : DataStatus_Merge(merged, s_Cache.OutStatuses[i]);
    }
    if (values)
        *values = s_Cache.OutValues.data();
    if (statuses)
        *statuses = s_Cache.OutStatuses.data();
    return merged;
}

int RegCache_StoreReg(U32 index, U64 value)
{
    if (!s_Cache.Enabled || index >= s_Cache.Values.size())
        return -1;
    s_Cache.Values[index] = value;
    s_Cache.Statuses[index] = DATA_VALID;
    return 0;
}

int RegCache_SetStatus(U32 index, U8 status)
{
    if (!s_Cache.Enabled || index >= s_Cache.Statuses.size())
        return -1;
    s_Cache.Statuses[index] = status;
    return 0;
}

int RegCache_StoreSysReg(const char *name, U64 value)
{
    if (!s_Cache.Enabled || !name || !name[0])
        return -1;
    SYS_REG_ENTRY &entry = s_Cache.Ring[s_Cache.WritePos];
    entry.Value = value;
    entry.Status = DATA_VALID;
    entry.Hash = RegCache_HashName(name);
    entry.Name = name;
    s_Cache.WritePos = (s_Cache.WritePos + 1) % REG_CACHE_SYS_REG_RING_SIZE;
    s_Cache.FillCount = std::min<U32>(s_Cache.FillCount + 1, REG_CACHE_SYS_REG_RING_SIZE);
    return 0;
}

int RegCache_ReadSysReg(const char *name, U64 *value)
{
    if (!s_Cache.Enabled)
        return DATA_FAILED;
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
    for (U32 i = s_Cache.WritePos; i-- > 0;) {
        if (Matches(s_Cache.Ring[i], hash, name))
            return answer(s_Cache.Ring[i]);
    }
    for (U32 i = s_Cache.FillCount; i-- > s_Cache.WritePos;) {
        if (Matches(s_Cache.Ring[i], hash, name))
            return answer(s_Cache.Ring[i]);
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
    for (const char *c = name; *c; ++c)
        hash = hash * 33 + U32(I32(static_cast<signed char>(*c)));
    return hash;
}
