#pragma once

// The inline-expansion index of the program model: every inlined instance with code
// in the image, under its abstract origin. Built once per open from the list the
// inline step reads, then only read: the list itself, kept in the order read, and
// beside it the instances' places grouped by origin, found through a flat map from
// origin to its group, instead of a node per instance. The model's lock guards it
// (it is part of ELF_MODEL).

#include "foundation/AddrRange.h"
#include "program/containers/HandleMap.h"
#include "program/reader/handles/SymHandle.h"

#include <vector>

// One inlined instance whose code lies in the image, with its abstract origin and the
// address range the model uses for it (the instance's cached range).
struct ELF_INLINE_INSTANCE
{
    ELF_SYM_HANDLE Origin;
    ELF_SYM_HANDLE Instance;
    CAddrRange Range;
};

class CInlineExpansionTable
{
public:
    // The instances of one origin, through their places in the list.
    class CGroup
    {
    public:
        class CIterator
        {
        public:
            CIterator(const ELF_INLINE_INSTANCE *instances, const U32 *place)
                : m_instances(instances), m_place(place)
            {}
            const ELF_INLINE_INSTANCE &operator*() const { return m_instances[*m_place]; }
            CIterator &operator++()
            {
                ++m_place;
                return *this;
            }
            bool operator!=(const CIterator &other) const { return m_place != other.m_place; }

        private:
            const ELF_INLINE_INSTANCE *m_instances;
            const U32 *m_place;
        };
        CGroup() = default;
        CGroup(const ELF_INLINE_INSTANCE *instances, const U32 *first, const U32 *end)
            : m_instances(instances), m_first(first), m_end(end)
        {}
        CIterator begin() const { return CIterator(m_instances, m_first); }
        CIterator end() const { return CIterator(m_instances, m_end); }
        size_t size() const { return size_t(m_end - m_first); }
        bool empty() const { return m_first == m_end; }

    private:
        const ELF_INLINE_INSTANCE *m_instances = nullptr;
        const U32 *m_first = nullptr;
        const U32 *m_end = nullptr;
    };

    // Takes `instances` as the index. A group lists its instances last added first.
    // Throws std::bad_alloc as the standard containers do.
    void Assign(std::vector<ELF_INLINE_INSTANCE> &&instances);
    void Clear();

    size_t Size() const { return m_instances.size(); }
    bool IsEmpty() const { return m_instances.empty(); }
    bool Contains(ELF_SYM_HANDLE origin) const { return m_groupOf.Contains(origin); }
    // The instances of `origin`, last added first; empty when it has none.
    CGroup InstancesOf(ELF_SYM_HANDLE origin) const;

    // The origins' groups by number, for a walk that marks the groups it has met.
    size_t GroupCount() const { return m_groupFirsts.empty() ? 0 : m_groupFirsts.size() - 1; }
    // The group of `origin`; false when it has none.
    bool FindGroup(ELF_SYM_HANDLE origin, U32 *group) const;
    CGroup InstancesOfGroup(size_t group) const;

    // Every instance, in the order given to Assign.
    const std::vector<ELF_INLINE_INSTANCE> &All() const { return m_instances; }
    auto begin() const { return m_instances.begin(); }
    auto end() const { return m_instances.end(); }

private:
    std::vector<ELF_INLINE_INSTANCE> m_instances; // as given
    std::vector<U32> m_places;                    // places in m_instances, grouped by origin
    std::vector<U32> m_groupFirsts;               // group -> its first in m_places; one more: the end
    CHandleMap<U32> m_groupOf;                    // origin -> group
};
