#pragma once

// A map from 64-bit keys (the model's symbol handles) to small plain values, for
// caches that hold one value for each of tens of thousands of handles and are asked
// again and again while a program opens. One flat table with open addressing: a
// lookup reads one slot and mostly its neighbours in the same cache line, and an
// insert allocates nothing until the table doubles. A node-based hash reads through
// its buckets to a node elsewhere and allocates as it fills, which was most of what
// these caches cost.
// One owner at a time, no locks: the owner's lock guards it.

#include "foundation/Types.h"
#include "program/containers/LargeMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename VALUE> class CHandleMap
{
    // Slots start as zero bytes from LargeMemory_AllocDense and move by copying bytes.
    static_assert(std::is_trivially_copyable_v<VALUE> && std::is_trivially_destructible_v<VALUE>);

public:
    CHandleMap() = default;
    CHandleMap(const CHandleMap &other) { CopyFrom(other); }
    CHandleMap &operator=(const CHandleMap &other)
    {
        if (this != &other) {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    CHandleMap(CHandleMap &&other) noexcept { Take(other); }
    CHandleMap &operator=(CHandleMap &&other) noexcept
    {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~CHandleMap() { Release(); }

    // The value of `key`; null when the map has none. Valid until the next Insert.
    const VALUE *Find(U64 key) const
    {
        if (key == 0)
            return m_hasZero ? &m_zeroValue : nullptr;
        if (!m_table)
            return nullptr;
        for (U64 at = SlotOf(key, m_capacity);; at = (at + 1) & (m_capacity - 1)) {
            if (m_table[at].Key == key)
                return &m_table[at].Value;
            if (m_table[at].Key == 0)
                return nullptr;
        }
    }
    bool Contains(U64 key) const { return Find(key) != nullptr; }
    // Brings the first slot `key` probes into the cache, without waiting for it: a
    // loop over keys asks for a key a few steps ahead, so that its cache miss overlaps
    // the work on the keys before it (the hash scatters neighbouring keys over the table).
    void Prefetch(U64 key) const
    {
        if (m_table)
            __builtin_prefetch(&m_table[SlotOf(key, m_capacity)]);
    }

    // Sets the value of `key`, adding the key when missing. Throws std::bad_alloc
    // when the table cannot grow, as the standard containers do.
    void Insert(U64 key, const VALUE &value)
    {
        if (key == 0) {
            m_hasZero = true;
            m_zeroValue = value;
            return;
        }
        if (!Fits(m_count + 1, m_capacity))
            Rehash(std::max<U64>(MIN_SLOTS, m_capacity * 2));
        SLOT &slot = *Probe(m_table, m_capacity, key);
        if (slot.Key == 0) {
            slot.Key = key;
            ++m_count;
        }
        slot.Value = value;
    }

    // Room for `count` keys without growing.
    void Reserve(U64 count)
    {
        U64 capacity = std::max<U64>(MIN_SLOTS, m_capacity);
        while (!Fits(count, capacity))
            capacity *= 2;
        if (capacity != m_capacity)
            Rehash(capacity);
    }

    U64 Size() const { return m_count + (m_hasZero ? 1 : 0); }
    bool IsEmpty() const { return Size() == 0; }
    // Forgets every key and gives the table's memory back.
    void Clear()
    {
        Release();
        m_hasZero = false;
        m_zeroValue = VALUE();
    }

private:
    struct SLOT
    {
        U64 Key; // 0: free (key 0 itself is held beside the table)
        VALUE Value;
    };
    // At most LOAD_MULTIPLIER / LOAD_DIVISOR of the slots hold keys: the table stays
    // as small as a node-based hash of the same keys, and linear probing stays short
    // (the slots probed after the first mostly share its cache line).
    static constexpr U64 LOAD_MULTIPLIER = 7;
    static constexpr U64 LOAD_DIVISOR = 8;
    static constexpr U64 MIN_SLOTS = 64;

    static bool Fits(U64 count, U64 capacity) { return count * LOAD_DIVISOR <= capacity * LOAD_MULTIPLIER; }
    static U64 SlotOf(U64 key, U64 capacity)
    {
        // Fibonacci hashing: handles that differ in a few bits spread over the table.
        return (key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(capacity));
    }
    // The slot that holds `key`, or the free slot where it goes.
    static SLOT *Probe(SLOT *table, U64 capacity, U64 key)
    {
        for (U64 at = SlotOf(key, capacity);; at = (at + 1) & (capacity - 1))
            if (table[at].Key == key || table[at].Key == 0)
                return &table[at];
    }
    void Rehash(U64 capacity)
    {
        auto *table = static_cast<SLOT *>(LargeMemory_AllocDense(capacity * sizeof(SLOT)));
        if (!table)
            throw std::bad_alloc();
        for (U64 i = 0; i < m_capacity; ++i)
            if (m_table[i].Key)
                *Probe(table, capacity, m_table[i].Key) = m_table[i];
        LargeMemory_Free(m_table, m_capacity * sizeof(SLOT));
        m_table = table;
        m_capacity = capacity;
    }
    void Release()
    {
        LargeMemory_Free(m_table, m_capacity * sizeof(SLOT));
        m_table = nullptr;
        m_capacity = 0;
        m_count = 0;
    }
    void CopyFrom(const CHandleMap &other)
    {
        if (other.m_table) {
            m_table = static_cast<SLOT *>(LargeMemory_AllocDense(other.m_capacity * sizeof(SLOT)));
            if (!m_table)
                throw std::bad_alloc();
            std::memcpy(static_cast<void *>(m_table), other.m_table, other.m_capacity * sizeof(SLOT));
            m_capacity = other.m_capacity;
            m_count = other.m_count;
        }
        m_hasZero = other.m_hasZero;
        m_zeroValue = other.m_zeroValue;
    }
    void Take(CHandleMap &other)
    {
        m_table = std::exchange(other.m_table, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_count = std::exchange(other.m_count, 0);
        m_hasZero = std::exchange(other.m_hasZero, false);
        m_zeroValue = std::exchange(other.m_zeroValue, VALUE());
    }

    SLOT *m_table = nullptr; // m_capacity slots, zero-filled when made; null when none
    U64 m_capacity = 0;      // a power of two, or 0
    U64 m_count = 0;         // keys held in m_table
    bool m_hasZero = false;
    VALUE m_zeroValue = VALUE();
};
