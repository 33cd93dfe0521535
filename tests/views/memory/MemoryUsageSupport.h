#pragma once

// Memory maps for the memory-usage tests: the process-wide map emptied for the life of the
// object, filled region by region and recomputed as the memory map's own callers do.

#include "program/memmap/MemoryMap.h"

#include <gtest/gtest.h>

#include <QString>

class CMemoryMapScope
{
public:
    CMemoryMapScope() { MemMap_Reset(); }
    ~CMemoryMapScope() { MemMap_Reset(); }
    CMemoryMapScope(const CMemoryMapScope &) = delete;
    CMemoryMapScope &operator=(const CMemoryMapScope &) = delete;

    // Adds one region; Recompute makes the map consistent again.
    void Add(MEMMAP_KIND kind, U64 start, U64 size, const char *name = nullptr)
    {
        MEMMAP_REGION region = {};
        region.Start = start;
        region.Size = size;
        region.Kind = kind;
        // Sections and symbols name their program-file entry; these have none.
        region.Index = kind == MEMMAP_KIND_USER ? 0 : m_NextIndex++;
        EXPECT_EQ(MemMap_AddRegion(&region, name), 0);
    }
    static void Recompute()
    {
        for (int list : {MEMMAP_LIST_USER, MEMMAP_LIST_SECTIONS, MEMMAP_LIST_SYMBOLS})
            MemMap_SortList(list, MEMMAP_ORDER_START);
        MemMap_ComputeNestingLevels();
        MemMap_ComputeDisplayAddrs();
        MemMap_RenumberRegions();
        MemMap_UpdateExtents();
    }
    static MEMMAP_REGION Region(int list, int index)
    {
        MEMMAP_REGION region = {};
        EXPECT_EQ(MemMap_GetRegion(list, index, &region), 0) << list << " " << index;
        return region;
    }

private:
    I32 m_NextIndex = 1;
};
