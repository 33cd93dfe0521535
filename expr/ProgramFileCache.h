#pragma once

#include "foundation/Types.h"
#include "program/model/ProgramModel.h"

#include <QHash>

// What was worked out from the open program file, by key. The entries are emptied as soon as
// the file open now is not the one they were made for (another file, or the same one opened
// again), so nothing of an old file is ever handed out. GUI thread only: no lock.
template <typename Key, typename Value> class CProgramFileCache
{
public:
    // The entries for the program file open now.
    QHash<Key, Value> &Entries()
    {
        const U64 stamp = ELF_OpenStamp();
        if (m_Stamp != stamp) {
            m_Stamp = stamp;
            m_Entries.clear();
        }
        return m_Entries;
    }

private:
    U64 m_Stamp = 0; // ELF_OpenStamp() of the file the entries belong to
    QHash<Key, Value> m_Entries;
};
