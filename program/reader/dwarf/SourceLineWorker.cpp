// The second thread that reads the line rows of a file's compilation units.

#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfClock.h"

#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfUnitScreen.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfObjectAccess.h"

#include "foundation/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {
// What the worker read for one unit; its held reports are [FirstReport, EndReport).
struct UNIT_LINES
{
    U64 Key;
    ELF_UNIT_ROWS Rows;
    I32 Result;
    size_t FirstReport;
    size_t EndReport;
};
} // namespace

struct ELF_LINE_WORKER
{
    Dwarf_Obj_Access_Interface Access = {};
    Dwarf_Debug Dbg = nullptr;
    ARENA *Arena = nullptr;
    ELF_LINE_SECTION Lines = {}; // in the file's image, which outlives the worker
    std::vector<ELF_LINE_REPORT> Reports;
    std::vector<UNIT_LINES> Units; // in section order, so by ascending key
    std::atomic<bool> Stop{false};
    std::mutex DoneMutex;
    std::condition_variable DoneChanged;
    bool Done = false; // under DoneMutex
    I64 ReadMicros = 0;
    std::thread Thread;
};

namespace {
void DropLineError(Dwarf_Debug dbg, Dwarf_Error error)
{
    if (error)
        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
}

// Errors the library hands to the handler instead of returning them; only the
// worker's own handle calls this, on the worker's thread.
void HoldError(Dwarf_Error error, Dwarf_Ptr argument)
{
    ELF_LINE_WORKER *worker = static_cast<ELF_LINE_WORKER *>(argument);
    if (!worker || !error)
        return;
    const char *text = dwarf_errmsg(error);
    try {
        worker->Reports.push_back({true, I64(dwarf_errno(error)), text ? text : ""});
    } catch (...) {
        // Out of memory: the report is lost, the rows are not.
    }
}

// The unit key of the next unit of ".debug_info"; false at the end or where the
// library cannot step on (the calling thread reports those itself).
bool NextUnitKey(Dwarf_Debug dbg, U64 *key, bool *more)
{
    ELF_UNIT_HEADER header;
    Dwarf_Error error = nullptr;
    *more = false;
    int result = ElfDwarf_NextUnitHeader(dbg, true, &header, &error);
    if (result != DW_DLV_OK) {
        DropLineError(dbg, error);
        return false;
    }
    *more = true;
    Dwarf_Die die = nullptr;
    if (dwarf_siblingof_b(dbg, nullptr, true, &die, &error) != DW_DLV_OK) {
        DropLineError(dbg, error);
        return false;
    }
    Dwarf_Off dieOffset = 0;
    result = dwarf_dieoffset(die, &dieOffset, &error);
    dwarf_dealloc_die(die);
    if (result != DW_DLV_OK) {
        DropLineError(dbg, error);
        return false;
    }
    *key = (dieOffset & ELF_KEY_OFFSET_MASK) | ELF_KEY_DEBUG_INFO;
    return true;
}

void ReadAllUnits(ELF_LINE_WORKER *worker)
{
    const I64 start = ElfApi_NowMicros();
    ELF_LINE_SCRATCH scratch;
    ELF_LINE_READER reader = {worker->Dbg, worker->Arena, &worker->Reports, worker->Lines, &scratch};
    try {
        bool more = true;
        while (more && !worker->Stop.load(std::memory_order_acquire)) {
            U64 key = 0;
            if (!NextUnitKey(worker->Dbg, &key, &more))
                continue;
            UNIT_LINES unit = {key, ELF_UNIT_ROWS(), 0, worker->Reports.size(), 0};
            unit.Result = ElfLines_ReadUnit(&reader, key, &unit.Rows);
            unit.EndReport = worker->Reports.size();
            worker->Units.push_back(unit);
        }
    } catch (...) {
        // Out of memory: the units not recorded are read again by the calling thread.
    }
    Dwarf_Error error = nullptr;
    if (dwarf_object_finish(worker->Dbg, &error) == DW_DLV_ERROR)
        DropLineError(nullptr, error);
    worker->Dbg = nullptr;
    worker->ReadMicros = ElfApi_NowMicros() - start;
    std::lock_guard<std::mutex> lock(worker->DoneMutex);
    worker->Done = true;
    worker->DoneChanged.notify_all();
}
} // namespace

bool ElfLineWorker_HasUnits(const ELF_FILE *file, U32 limit)
{
    I32 section = ELFAPI_FindSectionByName(file, ".debug_info");
    if (section < 0 || (ELFAPI_GetSectionFlags(file, U32(section)) & SHF_COMPRESSED))
        return false;
    const U8 *data = ELFAPI_GetSectionData(file, U32(section));
    const U64 size = ELFAPI_GetSectionFileSize(file, U32(section));
    const bool big = ELFAPI_GetByteOrder(file) == 1;
    // Only the initial length of each unit header is read, to step to the next.
    U64 at = 0, length = 0;
    U32 units = 0, lengthSize = 0;
    while (units < limit && ElfDwarf_UnitLength(data, size, big, at, &length, &lengthSize) && length != 0) {
        at += lengthSize + length;
        ++units;
    }
    return units >= limit;
}

ELF_LINE_WORKER *ElfLineWorker_Start(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated ||
        !ElfLineWorker_HasUnits(file, ELF_LINE_WORKER_MIN_UNITS))
        return nullptr;
    ELF_LINE_WORKER *worker = new (std::nothrow) ELF_LINE_WORKER();
    if (!worker)
        return nullptr;
    worker->Arena = &file->Debug->LineArena;
    worker->Lines = ElfLines_SectionOf(file);
    worker->Access.object = file;
    // The quiet methods: the calling thread's own handle has reported the sections already.
    worker->Access.methods = ELFAPI_GetQuietObjectAccessMethods();
    // The handle is made here, before the thread starts: setting up a handle uses
    // library state that is not per handle.
    Dwarf_Error error = nullptr;
    if (dwarf_object_init_b(&worker->Access, HoldError, worker, DW_GROUPNUMBER_ANY, &worker->Dbg, &error) !=
        DW_DLV_OK) {
        DropLineError(nullptr, error);
        delete worker;
        return nullptr;
    }
    worker->Reports.clear(); // anything the set-up held belongs to no unit
    try {
        worker->Thread = std::thread(ReadAllUnits, worker);
    } catch (...) {
        if (dwarf_object_finish(worker->Dbg, &error) == DW_DLV_ERROR)
            DropLineError(nullptr, error);
        delete worker;
        return nullptr;
    }
    return worker;
}

bool ElfLineWorker_WaitDone(ELF_LINE_WORKER *worker, U32 timeoutMs)
{
    if (!worker)
        return false;
    std::unique_lock<std::mutex> lock(worker->DoneMutex);
    return worker->DoneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return worker->Done; });
}

void ElfLineWorker_Finish(ELF_LINE_WORKER *worker)
{
    if (!worker || !worker->Thread.joinable())
        return;
    // What the worker has not begun by now, the calling thread reads itself: it
    // has nothing else left to do, so waiting would gain nothing.
    worker->Stop.store(true, std::memory_order_release);
    worker->Thread.join();
}

bool ElfLineWorker_TakeUnit(ELF_LINE_WORKER *worker, ELF_FILE *file, U64 key, I32 *result)
{
    if (!worker || worker->Thread.joinable())
        return false;
    auto unit = std::lower_bound(worker->Units.begin(), worker->Units.end(), key,
                                 [](const UNIT_LINES &known, U64 wanted) { return known.Key < wanted; });
    if (unit == worker->Units.end() || unit->Key != key)
        return false;
    ElfLines_ReplayReports(worker->Reports, unit->FirstReport, unit->EndReport);
    *result = ElfLines_AppendToList(file, unit->Rows) < 0 ? -1 : unit->Result;
    return true;
}

I64 ElfLineWorker_ReadMicros(const ELF_LINE_WORKER *worker)
{
    return worker ? worker->ReadMicros : 0;
}

void ElfLineWorker_Free(ELF_LINE_WORKER *worker)
{
    if (!worker)
        return;
    ElfLineWorker_Finish(worker);
    delete worker;
}
