/*
 * Keeps the program's list of device listeners and turns each processed job into calls on their
 * typed handlers. Construction puts an object into a linked list of cells, destruction empties its
 * cell, and the ForEach walk visits the occupied ones. Walk depth and a flag shared by the walk
 * and the destructor decide when emptied cells may be freed. OnDeviceJobProcessed then works on
 * one listener at a time: it announces write accesses, calls the Done or Failed handler that fits
 * the job, and finally sends the summary events derived from it. Nothing here takes a lock, so all
 * of it has to stay on one thread.
 */
#include "device/DeviceEventListener.h"

#include "device/common/DeviceJob.h"
#include "foundation/SysVars.h"

#include <cstdlib>
#include <cstring>

namespace {

// A singly linked list that always ends in an empty cell, so registering never has to
// allocate before it stores. The head cell is static.
struct LISTENER_CELL
{
    // Null marks the cell as empty: walks skip it, and the next constructor that comes across it
    // fills it again.
    CDeviceEventListener *Listener;
    // Null in the last cell. A walk reads this after the visitor returns, which is why a cell must
    // outlive every walk in progress.
    LISTENER_CELL *Next;
};

// Being static, this cell must never reach free. It may stay empty at the front of a populated
// list when the first listener goes away.
LISTENER_CELL s_Head = {nullptr, nullptr};
// While a walk is under way, cells are only emptied, never freed; the outermost walk
// unlinks them when it ends, so a handler may destroy listeners (itself included).
int s_WalkDepth = 0;
// Set when a cell other than the head loses its listener. It may stay true although a constructor
// has refilled that cell; the next cleanup then finds nothing to unlink and clears it.
bool s_HasEmptyCells = false;

// This pointer and the next are not owned. The destructor of the listener they name resets them,
// so they don't outlive it.
CDeviceEventListener *s_MainWindow = nullptr;
CDeviceEventListener *s_DataManager = nullptr;
// Both function pointers may be null: the destructor then skips the hook, and a register write is
// never recognised as a PC write.
DEVICE_LISTENER_REMOVED s_RemovalHook = nullptr;
DEVICE_PC_REG_INDEX_QUERY s_PcRegIndexQuery = nullptr;

// Frees the empty cells between the head and the last cell. It must run only while no walk is
// active, since a walk holds a pointer to its current cell. For example, head(A), empty, B, empty
// becomes head(A), B, empty: the first gap goes, the final cell stays ready for the next listener.
void UnlinkEmptyCells()
{
    // Starting behind the head keeps the static cell out of free, even when it is empty itself.
    LISTENER_CELL *previous = &s_Head;
    LISTENER_CELL *cell = s_Head.Next;
    while (cell) {
        // Keep the last cell: the list always ends in an empty one.
        if (!cell->Listener && cell->Next) {
            // Relink before freeing, and leave `previous` where it is: the cell that moves up may
            // be empty too and has to be checked against the same predecessor.
            previous->Next = cell->Next;
            std::free(cell);
            cell = previous->Next;
            continue;
        }
        previous = cell;
        cell = cell->Next;
    }
    s_HasEmptyCells = false;
}

// Reads the system variable afresh on each call. A missing row counts as not complete, which holds
// back both the write-access event and the halt reported for a PC write.
bool IsInitialProgramOpComplete()
{
    const SYS_VAR *row = SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE);
    return row && SysVar_GetValue(row) != 0;
}

const char *Text(const U8 *bytes)
{
    return reinterpret_cast<const char *>(bytes);
}

} // namespace

// Takes the first empty cell, not necessarily the last one, so list order is not strictly the
// order of construction. With head(A), empty, B, empty, a new listener C lands between A and B. If
// this happens during a walk, C is visited when its cell lies ahead of the walk's position and
// missed when it lies behind.
CDeviceEventListener::CDeviceEventListener()
{
    LISTENER_CELL *cell = &s_Head;
    while (cell->Listener && cell->Next)
        cell = cell->Next;
    if (cell->Listener) {
        // Only a list built before its first empty cell existed can end here.
        LISTENER_CELL *fresh = static_cast<LISTENER_CELL *>(std::calloc(1, sizeof(LISTENER_CELL)));
        // Without memory for a cell the object still gets constructed, but it stays out of the
        // list and no walk reaches it.
        if (!fresh)
            return;
        cell->Next = fresh;
        cell = fresh;
    }
    // Store first, then extend the list. If the allocation that follows fails, this listener is
    // registered all the same, and the list ends in an occupied cell until a later constructor
    // appends to it.
    cell->Listener = this;
    if (!cell->Next)
        cell->Next = static_cast<LISTENER_CELL *>(std::calloc(1, sizeof(LISTENER_CELL)));
}

// Removes every reference this module holds to the object, then frees its cell if no walk is
// active. Derived destructors have already run by now, so whatever is called from here sees a
// plain CDeviceEventListener.
CDeviceEventListener::~CDeviceEventListener()
{
    // The hook runs while the object still has its list cell and any special role, so it can still
    // be found through either.
    if (s_RemovalHook)
        s_RemovalHook(this);
    if (s_MainWindow == this)
        s_MainWindow = nullptr;
    if (s_DataManager == this)
        s_DataManager = nullptr;
    for (LISTENER_CELL *cell = &s_Head; cell; cell = cell->Next) {
        // A listener that was never registered for want of memory matches no cell, and the loop
        // simply runs out.
        if (cell->Listener != this)
            continue;
        cell->Listener = nullptr;
        // An empty head needs no cleanup because it is never unlinked; flagging it would only
        // trigger a pointless pass.
        if (cell != &s_Head)
            s_HasEmptyCells = true;
        // The constructor stores an object in a single cell, so there is no second match to look
        // for.
        break;
    }
    // During a walk the freeing is left to the outermost ForEach, which may still be standing on
    // this very cell.
    if (s_WalkDepth == 0 && s_HasEmptyCells)
        UnlinkEmptyCells();
}

// Walks may nest, as a visitor can start another one; the depth counter lets only the outermost
// clean up. The visitor must return normally: if an exception passed through, the depth would stay
// above zero and emptied cells would never be freed again.
void DeviceListeners_ForEach(DEVICE_LISTENER_VISITOR visit, void *context)
{
    s_WalkDepth++;
    for (LISTENER_CELL *cell = &s_Head; cell; cell = cell->Next) {
        // Tested on arrival at the cell, so a listener destroyed earlier in the same walk is
        // skipped.
        if (cell->Listener)
            visit(cell->Listener, context);
    }
    s_WalkDepth--;
    // With two nested walks the depth goes 1, 2, 1, 0. The inner one ends at 1 and must not free
    // cells the outer one may be using.
    if (s_WalkDepth == 0 && s_HasEmptyCells)
        UnlinkEmptyCells();
}

// Walks the whole list on each call. Emptied cells that are not yet unlinked don't count, so the
// result is right during a walk too.
int DeviceListeners_Count()
{
    int count = 0;
    for (LISTENER_CELL *cell = &s_Head; cell; cell = cell->Next)
        count += cell->Listener ? 1 : 0;
    return count;
}

void DeviceListeners_SetMainWindow(CDeviceEventListener *listener)
{
    s_MainWindow = listener;
}

CDeviceEventListener *DeviceListeners_GetMainWindow()
{
    return s_MainWindow;
}

void DeviceListeners_SetDataManager(CDeviceEventListener *listener)
{
    s_DataManager = listener;
}

CDeviceEventListener *DeviceListeners_GetDataManager()
{
    return s_DataManager;
}

void DeviceListeners_SetRemovalHook(DEVICE_LISTENER_REMOVED hook)
{
    s_RemovalHook = hook;
}

void DeviceListeners_SetPcRegIndexQuery(DEVICE_PC_REG_INDEX_QUERY query)
{
    s_PcRegIndexQuery = query;
}

// Works in three passes over the job type: the write-access notice, the Done or Failed handler,
// then the summary events. The order matters to overrides, which see OnDeviceWriteAccess before
// the result of the same job. Handlers get pointers straight into the job's buffers, and the last
// pass reads some of them again, so a handler must neither free nor alter them.
void CDeviceEventListener::OnDeviceJobProcessed(DEVICE_JOB *job)
{
    if (!job)
        return;
    const int type = job->JobType;
    // Every status other than JOB_STATUS_DONE takes the Failed branch, whatever the reason the job
    // did not finish.
    const bool done = job->Status == JOB_STATUS_DONE;

    switch (type) {
    case JT_WRITE_VECTOR_CATCH:
    case JT_WRITE_REGS:
    case JT_WRITE_SYS_REG:
    case JT_WRITE_MEM:
    case JT_WRITE_MEM_MULTIPLE:
    case JT_WRITE_BYTE:
    case JT_ERASE_CHIP:
        // Doesn't look at `done`: a write that failed may have changed part of the target, so it
        // is announced as well. The flag is true for core and system registers and false for the
        // other types listed, vector catch included.
        if (IsInitialProgramOpComplete())
            OnDeviceWriteAccess(type == JT_WRITE_REGS || type == JT_WRITE_SYS_REG);
        break;
    default:
        break;
    }

    // Shortened copies for counts, modes, masks and sizes. Addresses and the PC and SP values are
    // passed from job->Arg0 and job->Arg2 directly, as the cast would cut them to 32 bits.
    const U32 arg0 = static_cast<U32>(job->Arg0);
    const U32 arg1 = static_cast<U32>(job->Arg1);
    const U32 arg2 = static_cast<U32>(job->Arg2);
    const U32 arg3 = static_cast<U32>(job->Arg3);
    // The same buffer serves as address ranges or as a plain address list, depending on the type;
    // arg0 holds the number of entries.
    U64 *ranges0 = reinterpret_cast<U64 *>(job->DynParam0);
    switch (type) {
    case JT_CONNECT:
        done ? OnDeviceConnectDone(CONNECT_MODES(arg0)) : OnDeviceConnectFailed(CONNECT_MODES(arg0));
        break;
    case JT_DISCONNECT:
        done ? OnDeviceDisconnectDone() : OnDeviceDisconnectFailed();
        break;
    case JT_RESET:
        // Result0 goes out as the new PC on failure too, as it does for the step jobs below; a
        // failed halt passes no PC.
        done ? OnDeviceResetDone(job->Result0, RESET_MODES(arg0))
             : OnDeviceResetFailed(job->Result0, RESET_MODES(arg0));
        break;
    case JT_HALT:
        done ? OnDeviceHaltDone(job->Result0, HALT_REASONS(job->Result1)) : OnDeviceHaltFailed();
        break;
    case JT_CONTINUE:
        done ? OnDeviceResumeDone(RESUME_MODES(arg0)) : OnDeviceResumeFailed(RESUME_MODES(arg0));
        break;
    case JT_STEP_INST:
        done ? OnDeviceStepInstDone(job->Result0) : OnDeviceStepInstFailed(job->Result0);
        break;
    case JT_STEP_INTO:
        done ? OnDeviceStepIntoDone(job->Result0) : OnDeviceStepIntoFailed(job->Result0);
        break;
    case JT_STEP_OVER:
        done ? OnDeviceStepOverDone(job->Result0) : OnDeviceStepOverFailed(job->Result0);
        break;
    case JT_STEP_OUT:
        done ? OnDeviceStepOutDone(job->Result0) : OnDeviceStepOutFailed(job->Result0);
        break;
    case JT_EXEC_VORTA_CMD:
        // The second text, the answer, is delivered only with a failure.
        done ? OnDeviceExecVortaCmdDone(Text(job->DynParam0))
             : OnDeviceExecVortaCmdFailed(Text(job->DynParam0), Text(job->DynParam1));
        break;
    case JT_SET_BP:
        done ? OnDeviceSetBreakpointDone(job->Arg0) : OnDeviceSetBreakpointFailed(job->Arg0);
        break;
    case JT_SET_BPS:
        done ? OnDeviceSetBreakpointsDone(arg0, ranges0) : OnDeviceSetBreakpointsFailed(arg0, ranges0);
        break;
    case JT_CLEAR_BP:
        done ? OnDeviceClearBreakpointDone(job->Arg0) : OnDeviceClearBreakpointFailed(job->Arg0);
        break;
    case JT_CLEAR_BPS:
        done ? OnDeviceClearBreakpointsDone(arg0, ranges0) : OnDeviceClearBreakpointsFailed(arg0, ranges0);
        break;
    case JT_CLEAR_ALL_BPS:
        done ? OnDeviceClearAllBreakpointsDone() : OnDeviceClearAllBreakpointsFailed();
        break;
    case JT_RESET_BPS:
        done ? OnDeviceResetBreakpointsDone() : OnDeviceResetBreakpointsFailed();
        break;
    case JT_SET_WPS:
        done ? OnDeviceSetWatchpointsDone(arg0, reinterpret_cast<WP *>(job->DynParam0))
             : OnDeviceSetWatchpointsFailed(arg0, reinterpret_cast<WP *>(job->DynParam0));
        break;
    case JT_CLEAR_WPS:
        done ? OnDeviceClearWatchpointsDone(arg0, reinterpret_cast<WP *>(job->DynParam0))
             : OnDeviceClearWatchpointsFailed(arg0, reinterpret_cast<WP *>(job->DynParam0));
        break;
    case JT_CLEAR_ALL_WPS:
        done ? OnDeviceClearAllWatchpointsDone() : OnDeviceClearAllWatchpointsFailed();
        break;
    case JT_WRITE_VECTOR_CATCH:
        done ? OnDeviceWriteVectorCatchDone(arg0) : OnDeviceWriteVectorCatchFailed(arg0);
        break;
    case JT_READ_REGS:
        done ? OnDeviceReadRegsDone(arg0, reinterpret_cast<U32 *>(job->DynParam0),
                                    reinterpret_cast<U64 *>(job->DynParam1), job->DynParam2)
             : OnDeviceReadRegsFailed(arg0, reinterpret_cast<U32 *>(job->DynParam0));
        break;
    case JT_WRITE_REGS:
        done ? OnDeviceWriteRegsDone(arg0, reinterpret_cast<U32 *>(job->DynParam0),
                                     reinterpret_cast<U64 *>(job->DynParam1))
             : OnDeviceWriteRegsFailed(arg0, reinterpret_cast<U32 *>(job->DynParam0),
                                       reinterpret_cast<U64 *>(job->DynParam1));
        break;
    case JT_READ_SYS_REG:
        done ? OnDeviceReadSysRegDone(Text(job->DynParam0), job->Result0)
             : OnDeviceReadSysRegFailed(Text(job->DynParam0));
        break;
    case JT_WRITE_SYS_REG:
        done ? OnDeviceWriteSysRegDone(Text(job->DynParam0), job->Result0)
             : OnDeviceWriteSysRegFailed(Text(job->DynParam0));
        break;
    case JT_END_DOWNLOAD:
        done ? OnDeviceEndDownloadDone(Text(job->DynParam0), DOWNLOAD_MODES(arg0))
             : OnDeviceEndDownloadFailed(Text(job->DynParam0), DOWNLOAD_MODES(arg0), int(job->Result0));
        break;
    case JT_READ_MEM:
        // The buffers are not in parameter order: the zone name is in DynParam2, the data in
        // DynParam0 and the status bytes in DynParam1. A failed read passes no buffers.
        done ? OnDeviceReadMemDone(job->Arg0, arg1, Text(job->DynParam2), job->DynParam0, job->DynParam1)
             : OnDeviceReadMemFailed(job->Arg0, arg1, Text(job->DynParam2));
        break;
    case JT_WRITE_MEM:
        done ? OnDeviceWriteMemDone(job->Arg0, arg1, job->DynParam0)
             : OnDeviceWriteMemFailed(job->Arg0, arg1, job->DynParam0);
        break;
    case JT_WRITE_MEM_MULTIPLE:
        done ? OnDeviceWriteMemMultipleDone(arg0, ranges0, job->DynParam1)
             : OnDeviceWriteMemMultipleFailed(arg0, ranges0, job->DynParam1);
        break;
    case JT_ERASE_CHIP:
        done ? OnDeviceEraseChipDone() : OnDeviceEraseChipFailed();
        break;
    case JT_START_SIMPLE_TRACE:
        done ? OnDeviceStartInstTraceDone() : OnDeviceStartInstTraceFailed();
        break;
    case JT_STOP_SIMPLE_TRACE:
        done ? OnDeviceStopInstTraceDone() : OnDeviceStopInstTraceFailed();
        break;
    case JT_READ_SIMPLE_TRACE:
        // The coverage record is optional. It counts only if the read succeeded and the buffer is
        // large enough for the whole structure; a larger buffer is accepted and its tail ignored.
        if (done && job->DynParam2 && job->DynParamSize2 >= sizeof(INST_TRACE_READ_COVERAGE)) {
            INST_TRACE_READ_COVERAGE coverage{};
            // Copying into a local avoids any demand on the alignment of the byte buffer.
            std::memcpy(&coverage, job->DynParam2, sizeof coverage);
            // A zero Collection suppresses the coverage event, while the Done handler below is
            // still called.
            if (coverage.Collection != 0)
                OnDeviceReadInstTraceCoverage(coverage);
        }
        done
            ? OnDeviceReadInstTraceDone(arg0, int(job->Result0), int(job->Result1), int(job->Result2),
                                        reinterpret_cast<U64 *>(job->DynParam0), job->DynParam1, job->Result3)
            : OnDeviceReadInstTraceFailed(arg0);
        break;
    case JT_READ_INST_STATS:
        done ? OnDeviceReadInstStatsDone(arg0, ranges0, int(job->Result0), job->Result1, job->Result2,
                                         job->DynParam1, job->DynParam2)
             : OnDeviceReadInstStatsFailed(arg0, ranges0);
        break;
    case JT_FLUSH_STRACE_BUFFER:
        done ? OnDeviceFlushInstTraceBufferDone() : OnDeviceFlushInstTraceBufferFailed();
        break;
    case JT_START_SWO_TRACE:
        done ? OnDeviceStartSWOTraceDone(arg0, arg1, arg2) : OnDeviceStartSWOTraceFailed(arg0, arg1, arg2);
        break;
    case JT_STOP_SWO_TRACE:
        done ? OnDeviceStopSWOTraceDone(arg0) : OnDeviceStopSWOTraceFailed(arg0);
        break;
    case JT_READ_SWO_TRACE:
        done ? OnDeviceReadSWOTraceDone(arg0, arg1, int(job->Result0), job->DynParam0)
             : OnDeviceReadSWOTraceFailed(arg0, arg1);
        break;
    case JT_SWO_GET_COMPAT_SPEEDS:
        done ? OnDeviceGetCompatibleSWOSpeedsDone(arg0, arg1, reinterpret_cast<U32 *>(job->DynParam0))
             : OnDeviceGetCompatibleSWOSpeedsFailed(arg0, arg1, reinterpret_cast<U32 *>(job->DynParam0));
        break;
    case JT_START_QLT:
        done ? OnDeviceStartQLTDone() : OnDeviceStartQLTFailed();
        break;
    case JT_STOP_QLT:
        done ? OnDeviceStopQLTDone() : OnDeviceStopQLTFailed();
        break;
    case JT_READ_QLT:
        done ? OnDeviceReadQLTDone(arg0, arg1, int(job->Result0), job->DynParam0)
             : OnDeviceReadQLTFailed(arg0, arg1);
        break;
    case JT_WRITE_QLT:
        // On failure Result1 carries the number of bytes written, so the handler can tell a
        // partial write from none.
        done ? OnDeviceWriteQLTDone(arg0, arg1, job->DynParam0)
             : OnDeviceWriteQLTFailed(arg0, arg1, int(job->Result1), job->DynParam0);
        break;
    case JT_START_HSS:
        done ? OnDeviceStartHSSDone(arg0, ranges0, int(arg1), int(arg1))
             : OnDeviceStartHSSFailed(arg0, ranges0, int(arg1), int(arg1));
        break;
    case JT_STOP_HSS:
        done ? OnDeviceStopHSSDone() : OnDeviceStopHSSFailed();
        break;
    case JT_READ_HSS:
        done ? OnDeviceReadHSSDone(arg0, int(job->Result0), job->DynParam0) : OnDeviceReadHSSFailed(arg0);
        break;
    case JT_START_POWER_TRACE:
        // The second argument changes meaning with the outcome: the result code from Result1 when
        // done, the requested sampling rate from Arg1 when failed.
        done ? OnDeviceStartPowerTraceDone(arg0, int(job->Result1), arg2, arg3)
             : OnDeviceStartPowerTraceFailed(arg0, arg1, arg2, arg3);
        break;
    case JT_STOP_POWER_TRACE:
        done ? OnDeviceStopPowerTraceDone() : OnDeviceStopPowerTraceFailed();
        break;
    case JT_READ_POWER_TRACE:
        done ? OnDeviceReadPowerTraceDone(arg0, int(job->Result0), reinterpret_cast<U64 *>(job->DynParam0))
             : OnDeviceReadPowerTraceFailed(arg0);
        break;
    case JT_FLUSH_POWER_TRACE:
        done ? OnDeviceFlushPowerTraceDone() : OnDeviceFlushPowerTraceFailed();
        break;
    case JT_CONFIGURE:
        done ? OnDeviceConfigureDone(Text(job->DynParam0)) : OnDeviceConfigureFailed(Text(job->DynParam0));
        break;
    case JT_SET_CONFIG_PARAM:
        // A text value travels in DynParam0; without it the setting is numeric, whatever Arg1 holds
        // otherwise.
        if (job->DynParam0)
            done ? OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS(arg0), Text(job->DynParam0))
                 : OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS(arg0), Text(job->DynParam0));
        else
            done ? OnDeviceSetConfigParamValueDone(DEV_CONFIG_PARAMS(arg0), int(arg1))
                 : OnDeviceSetConfigParamValueFailed(DEV_CONFIG_PARAMS(arg0), int(arg1));
        break;
    case JT_GET_DEVICE_INFO:
        done ? OnDeviceGetDeviceInfoDone(Text(job->DynParam0), U32(job->Result1))
             : OnDeviceGetDeviceInfoFailed(Text(job->DynParam0));
        break;
    case JT_MEASURE_CORE_SPEED:
        done ? OnDeviceMeasureCoreSpeedDone(U32(job->Result0)) : OnDeviceMeasureCoreSpeedFailed();
        break;
    case JT_RESET_EXEC_STATE:
        done ? OnDeviceResetExecStateDone() : OnDeviceResetExecStateFailed();
        break;
    case JT_SET_EXEC_STATE:
        done ? OnDeviceSetExecStateDone(job->Arg0, U8(job->Arg1), job->Arg2, U8(job->Arg3))
             : OnDeviceSetExecStateFailed(job->Arg0, U8(job->Arg1), job->Arg2, U8(job->Arg3));
        break;
    default:
        break; // types without handlers
    }

    // Summary events come after the specific handler, so a listener that overrides both has
    // handled the details first. Step and state-change events are sent for failed jobs too. The
    // tracepoint types have no case in the switch above and are reported here alone.
    switch (type) {
    case JT_STEP_INST:
    case JT_STEP_INTO:
    case JT_STEP_OVER:
    case JT_STEP_OUT:
        OnDeviceStepped(job->Result0);
        break;
    case JT_SET_BP:
    case JT_SET_BPS:
    case JT_CLEAR_BP:
    case JT_CLEAR_BPS:
    case JT_CLEAR_ALL_BPS:
        OnDeviceBPStateChanged();
        break;
    case JT_SET_WPS:
    case JT_CLEAR_WPS:
    case JT_CLEAR_ALL_WPS:
        OnDeviceWPStateChanged();
        break;
    case JT_SET_TPS:
    case JT_CLEAR_TPS:
    case JT_CLEAR_ALL_TPS:
        OnDeviceTPStateChanged();
        break;
    case JT_WRITE_REGS: {
        // Only a write that took effect moved the PC.
        if (!done || !job->DynParam0 || !job->DynParam1 || job->Arg0 == 0)
            break;
        // Without a query the index is -1. It has to be tested for a negative value before the
        // cast, which would turn -1 into 0xFFFFFFFF.
        const int pcIndex = s_PcRegIndexQuery ? s_PcRegIndexQuery() : -1;
        // Only the first register of the write is compared. The zero-count check above guarantees
        // that this element exists.
        const U32 firstIndex = reinterpret_cast<const U32 *>(job->DynParam0)[0];
        // Reports the new PC as a halt, so views that follow halts move along. If the PC has index
        // 15, writing indexes {15, 0} with values {0x8000, 1} leads to OnDeviceHaltDone(0x8000,
        // HALT_REASON_PC_WRITTEN), right after OnDeviceWriteRegsDone.
        if (pcIndex >= 0 && firstIndex == static_cast<U32>(pcIndex) && IsInitialProgramOpComplete())
            OnDeviceHaltDone(reinterpret_cast<const U64 *>(job->DynParam1)[0], HALT_REASON_PC_WRITTEN);
        break;
    }
    default:
        break;
    }
}
