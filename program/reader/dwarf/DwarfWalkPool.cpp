// The worker threads of the entry walk and the hand-over of their logs.

#include "program/reader/dwarf/DwarfWalkPool.h"

#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfObjectAccess.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<U32> g_walkWorkers{1};

// Units a worker may run ahead of the merge, per worker.
const U32 WINDOW_UNITS_PER_WORKER = 2;
} // namespace

// One worker: its handle over the file and where its unit iteration stands.
// Only the worker's own thread touches it once the thread runs.
struct ELF_WALK_WORKER
{
    Dwarf_Obj_Access_Interface Access = {};
    Dwarf_Debug Dbg = nullptr;
    ELF_WALKER_BINDING Binding = {};
    U32 HeadersRead = 0; // unit headers the handle has stepped over
    bool Held = false;   // something the current unit's walk would have reported
};

namespace {
// Errors the library hands to the handler instead of returning them.
void HoldLibraryError(Dwarf_Error error, Dwarf_Ptr argument)
{
    if (error && argument)
        static_cast<ELF_WALK_WORKER *>(argument)->Held = true;
}

void DropError(Dwarf_Debug dbg, Dwarf_Error error)
{
    if (error)
        dwarf_dealloc_error(dbg, error);
}

void FinishHandle(ELF_WALK_WORKER *worker)
{
    if (!worker->Dbg)
        return;
    Dwarf_Error error = nullptr;
    if (dwarf_object_finish(worker->Dbg, &error) == DW_DLV_ERROR)
        DropError(nullptr, error);
    worker->Dbg = nullptr;
}

// Steps the worker's handle to unit `index`; false when there is none or the
// library cannot step on.
bool StepToUnit(ELF_WALK_WORKER *worker, U32 index, bool *end)
{
    *end = false;
    while (worker->HeadersRead <= index) {
        ELF_UNIT_HEADER header;
        Dwarf_Error error = nullptr;
        const int result = ElfDwarf_NextUnitHeader(worker->Dbg, true, &header, &error);
        if (result != DW_DLV_OK) {
            DropError(worker->Dbg, error);
            *end = true;
            return false;
        }
        ++worker->HeadersRead;
    }
    return worker->HeadersRead == index + 1;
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
        !ElfLineWorker_HasUnits(file, ELF_WALK_POOL_MIN_UNITS))
        return;
    // Handles are made here, before any thread starts: setting one up uses library
    // state that is not per handle.
    for (U32 i = 0; i < workers; ++i) {
        auto worker = std::make_unique<ELF_WALK_WORKER>();
        worker->Access.object = file;
        // The quiet methods: the file's own handle has reported the sections already.
        worker->Access.methods = ELFAPI_GetQuietObjectAccessMethods();
        Dwarf_Error error = nullptr;
        if (dwarf_object_init_b(&worker->Access, HoldLibraryError, worker.get(), DW_GROUPNUMBER_ANY,
                                &worker->Dbg, &error) != DW_DLV_OK) {
            DropError(nullptr, error);
            break;
        }
        worker->Binding = {file, worker->Dbg};
        m_workers.push_back(std::move(worker));
    }
    if (m_workers.size() < 2) {
        for (auto &worker : m_workers)
            FinishHandle(worker.get());
        m_workers.clear();
        return;
    }
    m_window = U32(m_workers.size()) * WINDOW_UNITS_PER_WORKER;
    m_liveWorkers = U32(m_workers.size());
    for (auto &worker : m_workers) {
        try {
            m_threads.emplace_back(&CUnitWalkPool::Run, this, worker.get());
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_liveWorkers;
        }
    }
    // A worker whose thread did not start still has its handle.
    for (size_t i = m_threads.size(); i < m_workers.size(); ++i)
        FinishHandle(m_workers[i].get());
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

void CUnitWalkPool::Run(ELF_WALK_WORKER *worker)
{
    ElfEntries_BindWalker(&worker->Binding);
    ElfApi_HoldReportsOnThisThread(&worker->Held);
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
        bool end = false;
        if (StepToUnit(worker, index, &end)) {
            Dwarf_Die root = nullptr;
            Dwarf_Error error = nullptr;
            if (dwarf_siblingof_b(worker->Dbg, nullptr, true, &root, &error) == DW_DLV_OK) {
                slot.Key = ELFAPI_GetDieKey(root);
                worker->Held = false;
                try {
                    if (!slot.Log)
                        slot.Log = std::make_unique<ELF_WALK_LOG>();
                    slot.Usable =
                        ElfWalk_RecordUnit(m_file, worker->Dbg, root, slot.Log.get()) == 0 && !worker->Held;
                } catch (...) {
                    slot.Usable = false;
                }
                if (!slot.Usable)
                    slot.Log.reset();
                dwarf_dealloc_die(root);
            } else
                DropError(worker->Dbg, error);
        }
        slot.Done = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (end)
                m_endUnit = std::min(m_endUnit, index);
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
        if (end)
            break;
    }
    ElfApi_HoldReportsOnThisThread(nullptr);
    ElfEntries_BindWalker(nullptr);
    FinishHandle(worker);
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
