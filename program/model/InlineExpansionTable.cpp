#include "program/model/InlineExpansionTable.h"

#include <new>

void CInlineExpansionTable::Assign(std::vector<ELF_INLINE_INSTANCE> &&instances)
{
    Clear();
    if (instances.size() >= U64(UINT32_MAX))
        throw std::bad_alloc();
    m_instances = std::move(instances);
    // Counted per origin first, then dealt out: each group's place is known before
    // any place is written, and nothing is sorted. The places take the group numbers
    // until they are dealt.
    m_groupOf.Reserve(m_instances.size());
    m_places.resize(m_instances.size());
    std::vector<U32> counts;
    for (size_t i = 0; i < m_instances.size(); ++i) {
        U32 group = 0;
        if (const U32 *known = m_groupOf.Find(m_instances[i].Origin)) {
            group = *known;
        } else {
            group = U32(counts.size());
            m_groupOf.Insert(m_instances[i].Origin, group);
            counts.push_back(0);
        }
        ++counts[group];
        m_places[i] = group;
    }
    m_groupFirsts.resize(counts.size() + 1);
    U32 first = 0;
    for (size_t group = 0; group < counts.size(); ++group) {
        m_groupFirsts[group] = first;
        first += counts[group];
        // From here on the end of the group's part still to fill, from the back.
        counts[group] = first;
    }
    m_groupFirsts[counts.size()] = first;
    // From the front of the list to the back of each group: the instance added last
    // comes first in its group. Dealt into a list of its own: the group numbers are
    // read from m_places as it fills.
    std::vector<U32> places(m_instances.size());
    for (size_t i = 0; i < m_instances.size(); ++i)
        places[--counts[m_places[i]]] = U32(i);
    m_places = std::move(places);
}

void CInlineExpansionTable::Clear()
{
    m_instances = {};
    m_places = {};
    m_groupFirsts = {};
    m_groupOf.Clear();
}

bool CInlineExpansionTable::FindGroup(ELF_SYM_HANDLE origin, U32 *group) const
{
    const U32 *found = m_groupOf.Find(origin);
    if (!found)
        return false;
    *group = *found;
    return true;
}

CInlineExpansionTable::CGroup CInlineExpansionTable::InstancesOfGroup(size_t group) const
{
    if (group >= GroupCount())
        return {};
    return CGroup(m_instances.data(), m_places.data() + m_groupFirsts[group],
                  m_places.data() + m_groupFirsts[group + 1]);
}

CInlineExpansionTable::CGroup CInlineExpansionTable::InstancesOf(ELF_SYM_HANDLE origin) const
{
    U32 group = 0;
    return FindGroup(origin, &group) ? InstancesOfGroup(group) : CGroup();
}
