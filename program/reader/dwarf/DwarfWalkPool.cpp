// The worker threads of the entry walk and the hand-over of their logs.

#include "program/reader/dwarf/DwarfWalkPool.h"

#include "program/reader/dwarf/DwarfUnitScreen.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<U32> g_walkWorkers{1};

// Units a worker may run ahead of the merge, per worker.
const U32 WINDOW_UNITS_PER_WORKER = 2;

// The header offsets of the units of ".debug_info", as the library steps from one
// to the next (by their lengths), up to the first length that does not fit. The
// scanner reads little-endian images only.
std::vector<U64> UnitOffsets(const ELF_SCAN_BYTES &info)
{
    std::vector<U64> offsets;
    U64 at = 0, length = 0;
    U32 lengthSize = 0;
    while (ElfDwarf_UnitLength(info.Data, info.Size, false, at, &length, &lengthSize)) {
        offsets.push_back(at);
        at += lengthSize + length;
    }
    return offsets;
}
} // namespace

void ELFAPI_SetUnitWalkWorkers(U32 workers)
{
    g_walkWorkers.store(std::clamp<U32>(workers, 1, ELF_WALK_POOL_MAX_WORKERS));
}

U32 ELFAPI_GetUnitWalkWorkers()
{
    return g_walkWorkers.load();
}

CUnitWalkPool::CUnitWalkPool(ELF_FILE *file, U32 workers) : m_file(file)
{
    workers = std::min(workers, ELF_WALK_POOL_MAX_WORKERS);
    if (workers < 2 || !ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated ||
        !file->Debug->ScanSections.Usable)
        return;
    try {
        m_unitOffsets = UnitOffsets(file->Debug->ScanSections.Info);
    } catch (...) {
        return; // no memory for the list: the opening thread walks every unit
    }
    if (m_unitOffsets.size() < ELF_WALK_POOL_MIN_UNITS)
        return;
    m_endUnit = U32(std::min<size_t>(m_unitOffsets.size(), ~0u));
    m_window = workers * WINDOW_UNITS_PER_WORKER;
    m_liveWorkers = workers;
    for (U32 i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back(&CUnitWalkPool::Run, this);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_liveWorkers;
        }
    }
}

CUnitWalkPool::~CUnitWalkPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

bool CUnitWalkPool::MayTake(U32 index) const
{
    return index < m_merged + m_window && index < m_endUnit;
}

void CUnitWalkPool::Run()
{
    for (;;) {
        U32 index = 0;
        SLOT slot;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_nextUnit >= m_endUnit || MayTake(m_nextUnit); });
            if (m_stop || m_nextUnit >= m_endUnit)
                break;
            index = m_nextUnit++;
            if (!m_spareLogs.empty()) {
                slot.Log = std::move(m_spareLogs.back());
                m_spareLogs.pop_back();
            }
        }
        // The offsets are listed before the threads start and only read since.
        try {
            if (!slot.Log)
                slot.Log = std::make_unique<ELF_WALK_LOG>();
            slot.Usable = ElfWalk_ScanUnitAt(m_file, m_unitOffsets[index], slot.Log.get(), &slot.Key) == 0;
        } catch (...) {
            slot.Usable = false;
        }
        if (!slot.Usable)
            slot.Log.reset();
        slot.Done = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (index >= m_merged) {
                try {
                    m_slots[index] = std::move(slot);
                } catch (...) {
                    // No memory for the slot: the opening thread walks this unit and
                    // every later one itself, and waits for none of them.
                    m_endUnit = std::min(m_endUnit, index);
                }
            }
        }
        m_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_liveWorkers;
    }
    m_changed.notify_all();
}

bool CUnitWalkPool::ApplyUnit(U32 index, U64 key, Dwarf_Die root, I32 *result)
{
    if (!Running())
        return false;
    SLOT slot;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            auto found = m_slots.find(index);
            if (found != m_slots.end() && found->second.Done)
                return true;
            // Nobody will log the unit: past the end the workers found, or no worker left.
            return index >= m_endUnit || m_liveWorkers == 0;
        });
        auto found = m_slots.find(index);
        if (found != m_slots.end()) {
            slot = std::move(found->second);
            m_slots.erase(found);
        }
        m_merged = std::max(m_merged, index + 1);
    }
    m_changed.notify_all();
    if (!slot.Done || !slot.Usable || !slot.Log || slot.Key != key) {
        ++m_rewalked;
        return false;
    }
    ++m_applied;
    *result = ElfWalk_ApplyLog(m_file, root, *slot.Log);
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        m_spareLogs.push_back(std::move(slot.Log));
    } catch (...) {
        // The log's memory goes now instead of with the pool.
    }
    return true;
}

void CUnitWalkPool::PassUnit(U32 index)
{
    if (!Running())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.erase(m_slots.begin(), m_slots.upper_bound(index));
        m_merged = std::max(m_merged, index + 1);
    }
    m_changed.notify_all();
}
