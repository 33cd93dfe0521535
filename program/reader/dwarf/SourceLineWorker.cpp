// The second thread that reads the line rows of a file's compilation units.

#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfClock.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfEntryScan.h"
#include "program/reader/dwarf/DwarfUnitScreen.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include "foundation/ByteOrder.h"

#include <libdwarf/dwarf.h>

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
    ELF_PENDING_PATHS Paths; // the rows' paths, given when the unit is taken
    I32 Result;
    size_t FirstReport;
    size_t EndReport;
};
} // namespace

struct ELF_LINE_WORKER
{
    ARENA *Arena = nullptr;
    ELF_SCAN_SECTIONS Sections = {}; // in the file's image, which outlives the worker
    ELF_LINE_SECTION Lines = {};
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
// Calls visit(offset) with the header offset of each unit of ".debug_info" in
// [data, data + size), stepping by the units' lengths, up to the first length that
// is 0 or does not fit, or until visit returns false. The worker and the count of
// units before it starts step alike.
template <typename VISIT> void ForEachUnitOffset(const U8 *data, U64 size, bool big, VISIT &&visit)
{
    U64 at = 0, length = 0;
    U32 lengthSize = 0;
    while (ElfDwarf_UnitLength(data, size, big, at, &length, &lengthSize) && length != 0) {
        const U64 unitOffset = at;
        at += lengthSize + length;
        if (!visit(unitOffset))
            return;
    }
}

// The unit at `unitOffset` as the worker reads it: its root entry straight from the
// image, then its line program. False for a unit the worker leaves to the calling
// thread (which reads it through the library and reports what is wrong): one the
// entry scan declines, a root without a line-table offset it can read, or a table
// the program's own reading declines.
bool ReadUnit(ELF_LINE_WORKER *worker, CUnitEntryScanner &scanner, const ELF_LINE_READER &reader,
              U64 unitOffset, UNIT_LINES *unit)
{
    ELF_SCANNED_ENTRY root;
    if (!scanner.Begin(worker->Sections, true, unitOffset) || scanner.Read(&root) != ELF_SCAN_READ::Entry)
        return false;
    unit->Key = (root.Offset & ELF_KEY_OFFSET_MASK) | ELF_KEY_DEBUG_INFO;
    unit->FirstReport = worker->Reports.size();
    if (root.Abbrev->Tag == DW_TAG_type_unit) {
        // A DWARF 5 type unit names its compilation unit's table: no rows of its own.
        if (root.Offset > 0xFFFFFFFFull)
            return false;
        unit->Rows = ElfLines_UnitWithoutRows(&reader, U32(root.Offset));
        unit->Result = 0;
        return true;
    }
    U64 tableOffset = 0;
    return scanner.LineTableOffset(&tableOffset) &&
           ElfLines_ReadUnitTable(&reader, root.Offset, tableOffset, &unit->Rows, &unit->Paths,
                                  &unit->Result);
}

// Steps over the unit headers of ".debug_info" itself and reads each unit it can; the
// calling thread reads the others.
void ReadAllUnits(ELF_LINE_WORKER *worker)
{
    const I64 start = ElfApi_NowMicros();
    ELF_LINE_SCRATCH scratch;
    ELF_LINE_READER reader = {nullptr, worker->Arena, &worker->Reports, worker->Lines, &scratch};
    const ELF_SCAN_BYTES &info = worker->Sections.Info;
    CUnitEntryScanner scanner;
    try {
        ForEachUnitOffset(info.Data, info.Size, false, [&](U64 unitOffset) {
            if (worker->Stop.load(std::memory_order_acquire))
                return false;
            UNIT_LINES unit = {};
            const size_t reports = worker->Reports.size();
            if (!ReadUnit(worker, scanner, reader, unitOffset, &unit)) {
                worker->Reports.resize(reports); // the calling thread reports for itself
                return true;
            }
            unit.EndReport = worker->Reports.size();
            worker->Units.push_back(unit);
            return true;
        });
    } catch (...) {
        // Out of memory: the units not recorded are read again by the calling thread.
    }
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
    U32 units = 0;
    if (limit > 0)
        ForEachUnitOffset(data, size, big, [&](U64) { return ++units < limit; });
    return units >= limit;
}

ELF_LINE_WORKER *ElfLineWorker_Start(ELF_FILE *file, U32 minUnits)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated ||
        !ElfLineWorker_HasUnits(file, minUnits))
        return nullptr;
    const ELF_SCAN_SECTIONS sections = ElfEntryScan_FindSections(file);
    // A big-endian or compressed image: the scan reads no unit, the calling thread all.
    if (!sections.Usable || !sections.Info.Data)
        return nullptr;
    ELF_LINE_WORKER *worker = new (std::nothrow) ELF_LINE_WORKER();
    if (!worker)
        return nullptr;
    worker->Arena = &file->Debug->LineArena;
    worker->Sections = sections;
    worker->Lines = ElfLines_SectionOf(file);
    try {
        worker->Thread = std::thread(ReadAllUnits, worker);
    } catch (...) {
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
    // The paths come from this thread's library handle, read once per unit and kept for
    // the path queries that follow.
    const std::vector<std::string> *names =
        unit->Paths.NamesEntries ? ElfDebug_UnitSourceFileNames(file, ELFAPI_GetDieOfKey(file, key))
                                 : nullptr;
    if (!ElfLines_ResolvePendingPaths(worker->Arena, names, unit->Paths, &unit->Rows)) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        *result = -1;
        return true;
    }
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
