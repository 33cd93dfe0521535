#pragma once

// The per-unit pool of the entry walk. The pass that opens a file owns the pool
// and joins its threads before it returns (the destructor stops and joins them;
// no thread outlives the pool). The units of ".debug_info" are handed out in
// order; each worker logs the units it takes with the entry scanner, from the
// file's mapped sections alone (DwarfWalk.h: no library handle), and the opening
// thread applies the logs in unit order, so that the result is the serial walk's.
// A unit the scanner declines is walked by the opening thread, through the
// library and with its reports, in order.
//
// Locking: one mutex guards the hand-out counter, the merge position, the slots
// of the units in flight and the stop flag; workers run ahead of the merge by at
// most a few units, which bounds the memory of the logs.

#include "foundation/Types.h"

#include <libdwarf/libdwarf.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ELF_FILE;
struct ELF_WALK_LOG;

// Most workers a pool starts: the opening thread applies every log, and more
// workers than it can follow only take memory.
const U32 ELF_WALK_POOL_MAX_WORKERS = 4;
// Units below which a file is walked serially: threads cost more than they save.
const U32 ELF_WALK_POOL_MIN_UNITS = 8;

// The number of walk workers the next debug-information pass starts; 1 (the
// default) walks on the opening thread alone. Values are capped at
// ELF_WALK_POOL_MAX_WORKERS.
void ELFAPI_SetUnitWalkWorkers(U32 workers);
U32 ELFAPI_GetUnitWalkWorkers();

class CUnitWalkPool
{
public:
    // Starts up to `workers` threads for a file whose debug state and lists
    // exist; none when the file has few units or the scanner cannot read it.
    CUnitWalkPool(ELF_FILE *file, U32 workers);
    ~CUnitWalkPool();
    CUnitWalkPool(const CUnitWalkPool &) = delete;
    CUnitWalkPool &operator=(const CUnitWalkPool &) = delete;

    bool Running() const { return !m_threads.empty(); }
    U32 WorkerCount() const { return U32(m_threads.size()); }
    // On the opening thread, for unit `index` of ".debug_info" (counting every unit
    // header the library gives, from 0) whose root entry has key `key` and was read
    // through the file's handle as `root`: waits for its log and applies it. True
    // with the walk's result in *result; false when the caller walks the unit.
    bool ApplyUnit(U32 index, U64 key, Dwarf_Die root, I32 *result);
    // The opening thread has dealt with unit `index` without a log.
    void PassUnit(U32 index);
    // Units whose logs were applied, and those walked again by the opening thread.
    U32 AppliedUnits() const { return m_applied; }
    U32 RewalkedUnits() const { return m_rewalked; }

    // A unit in flight (under m_mutex).
    struct SLOT
    {
        bool Done = false;
        bool Usable = false; // logged by the scanner
        U64 Key = 0;
        std::unique_ptr<ELF_WALK_LOG> Log;
    };

private:
    void Run();
    // Under m_mutex: whether a worker may take unit `index` now.
    bool MayTake(U32 index) const;

    ELF_FILE *m_file;
    std::vector<U64> m_unitOffsets; // header offsets by unit index; read-only while threads run
    std::vector<std::thread> m_threads;
    U32 m_window = 0; // units a worker may run ahead of the merge

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    U32 m_nextUnit = 0;    // the next unit to hand out
    U32 m_merged = 0;      // units the opening thread has dealt with
    U32 m_endUnit = ~0u;   // no unit at or past this index can be walked by a worker
    U32 m_liveWorkers = 0; // workers that have not ended
    bool m_stop = false;
    std::map<U32, SLOT> m_slots;
    // Logs applied already, kept with their memory for the next units: a worker's
    // fresh memory costs page faults that the walk of a unit does not pay back.
    std::vector<std::unique_ptr<ELF_WALK_LOG>> m_spareLogs;
    // Only the opening thread touches these.
    U32 m_applied = 0;
    U32 m_rewalked = 0;
};
