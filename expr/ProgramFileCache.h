#pragma once

#include "foundation/Types.h"
#include "program/model/ProgramModel.h"

#include <QHash>

#include <list>
#include <utility>

// What was worked out from the open program file, by key, for at most `Capacity` keys: the
// least recently used entry goes first when a new one would exceed it. An expression
// evaluated at every halt (a conditional breakpoint, a watch over changing values) makes new
// keys each time, so an unbounded cache would grow for as long as the session runs. The
// entries are emptied as soon as the file open now is not the one they were made for
// (another file, or the same one opened again), so nothing of an old file is ever handed out.
// GUI thread only: no lock.
template <typename Key, typename Value> class CProgramFileCache
{
public:
    explicit CProgramFileCache(qsizetype capacity) : m_Capacity(capacity > 0 ? capacity : 1) {}

    // The entry of the key for the program file open now, marked as the most recently used;
    // null when there is none.
    const Value *Find(const Key &key)
    {
        Refresh();
        const auto hit = m_Index.constFind(key);
        if (hit == m_Index.constEnd())
            return nullptr;
        m_Order.splice(m_Order.begin(), m_Order, hit.value());
        return &hit.value()->second;
    }

    // Enters or replaces the key's entry as the most recently used.
    void Insert(const Key &key, const Value &value)
    {
        Refresh();
        if (const auto hit = m_Index.constFind(key); hit != m_Index.constEnd()) {
            hit.value()->second = value;
            m_Order.splice(m_Order.begin(), m_Order, hit.value());
            return;
        }
        m_Order.emplace_front(key, value);
        m_Index.insert(key, m_Order.begin());
        while (m_Index.size() > m_Capacity) {
            m_Index.remove(m_Order.back().first);
            m_Order.pop_back();
        }
    }

    qsizetype Size()
    {
        Refresh();
        return m_Index.size();
    }

    qsizetype Capacity() const { return m_Capacity; }

private:
    void Refresh()
    {
        const U64 stamp = ELF_OpenStamp();
        if (m_Stamp != stamp) {
            m_Stamp = stamp;
            m_Index.clear();
            m_Order.clear();
        }
    }

    using ORDER = std::list<std::pair<Key, Value>>;
    const qsizetype m_Capacity;
    U64 m_Stamp = 0;                              // ELF_OpenStamp() of the file the entries belong to
    ORDER m_Order;                                // most recently used first
    QHash<Key, typename ORDER::iterator> m_Index; // one iterator into m_Order per entry
};
