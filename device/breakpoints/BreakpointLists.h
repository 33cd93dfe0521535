#pragma once

// The device's lists of what it asked the probe to stop on: code breakpoints (with the hidden
// ones of run-to and source steps), data breakpoints (the probe's data events) and
// tracepoints. Each list has 256 entries. Sets and clears reach the probe while a target is
// connected and only the list otherwise, so a list made while disconnected is applied by the
// next set.
//
// Owns: the three lists, the run-to address list and the breakpoints saved across a download.
// Reaches the probe directly and the rest of the engine (connection state, the core plug-in)
// only through IBreakpointListsHost; posts nothing, fills its job slots through IDeviceJobQueue.
//
// Locks: every operation that changes a list runs on the device thread, or from another thread
// holding the device's global lock. The lists themselves are guarded by m_ListMutex, a leaf lock
// (nothing else is taken while it is held, the probe and the host are never called under it), so
// the GUI reads them as snapshots (the *GetAll and *GetEntry calls) while the device thread moves
// entries. The run-to address list and the download copy are touched only under the global lock.
// Order: the global lock, then (for vector catch and type flags, inside the host) the program-model
// and core plug-in locks; m_ListMutex is taken alone.

#include "device/common/DeviceJobQueue.h"
#include "device/common/TargetState.h"
#include "foundation/ScriptConstants.h"
#include "foundation/Types.h"

#include <array>
#include <mutex>
#include <vector>

class CProbe;

enum BP_TYPES : int
{
    BP_TYPE_ANY = 0,
    BP_TYPE_HARD = 1,
    BP_TYPE_SOFT = 2,
    BP_TYPE_FLASH = 3,
    BP_TYPE_RAM = 4,
    BP_TYPE_PENDING = 5,
    BP_TYPE_MIXED = 6,
};

enum WP_ACCESS_TYPES : int
{
    AT_READ_ONLY = 0,
    AT_WRITE_ONLY = 1,
    AT_READ_WRITE = 2,
    AT_NO_ACCESS = 3,
};

enum WP_ACCESS_WIDTHS : int
{
    AW_ANY = 0,
    AW_BYTE = 1,
    AW_HALF_WORD = 2,
    AW_WORD = 4,
};

enum TP_OPERATIONS : U8
{
    TP_OP_START_TRACE = 0,
    TP_OP_STOP_TRACE = 1,
};

enum : int
{
    BP_LIST_SIZE = 256,
    WP_LIST_SIZE = 256,
    TP_LIST_SIZE = 256,
    RUN_TO_LIST_SIZE = 256,
    WP_WINDOW_TEXT_SIZE = 256,
};

// Arg3 of JT_SET_BP and JT_SET_BPS: the has-condition mark the entries get with the set (0 keeps
// what an entry has).
enum BP_JOB_MARKS : U64
{
    BP_MARK_KEEP = 0,
    BP_MARK_JUDGED = 1,
    BP_MARK_NOT_JUDGED = 2,
};

// Our own code in WP::LastError: the address does not fit the probe's 32-bit data events.
constexpr int WP_ERR_ADDRESS_RANGE = DATA_EVENT_ERR_ADDRESS_RANGE;

// A code breakpoint; an all-zero entry is free.
struct BP
{
    U64 Address;
    U64 HitCount;    // times the target stopped here with the breakpoint on
    U8 HasCondition; // the breakpoint window evaluates a condition at each stop
    U8 InUse;        // 1 in every entry the list holds
    int State;       // BP_STATES
    int Type;        // BP_TYPES requested
    int ImplType;    // BP_TYPES: how the probe implements it
};

// A data breakpoint; an all-zero entry is free. Its identity is (Address, AddressMask, Data,
// DataMask, AccessType, AccessWidth).
struct WP
{
    U64 Address;
    U64 AddressMask; // address bits to ignore (32 used)
    U64 Data;        // value to match (32 used)
    U64 DataMask;    // data bits to ignore (32 used)
    int LastError;   // the probe's code of the last set or clear, 0 none
    U8 InUse;
    int State; // BP_STATES
    int AccessType;
    int AccessWidth;
    char WindowText[WP_WINDOW_TEXT_SIZE]; // the data-breakpoint window's own text, copied unchanged
};

// The address of a tracepoint on a source line that has no code yet.
constexpr U64 TP_NO_ADDRESS = ~0ull;

// A tracepoint; an all-zero entry is free. Its identity is its address, and for one without an
// address (TP_NO_ADDRESS) its window file and line as well, so that two such tracepoints on
// different lines stay two. The device reads and writes Operation, Address, Enabled, InUse and
// Handle; the window's fields travel unchanged. A disabled tracepoint stays listed (Enabled 0,
// no probe handle); only a clear removes it.
struct TP
{
    U8 Operation; // TP_OPERATIONS
    U64 Address;
    U8 WindowState; // the tracepoint window's: 0 not set, 1 enabled, 2 disabled
    int WindowFile; // the window's source file number
    int WindowLine; // the window's source line
    U8 Enabled;
    U8 InUse;
    int Handle; // the probe's handle
};

// What the lists need of the engine around them; the device implements it.
class IBreakpointListsHost
{
public:
    virtual bool IsConnected() const = 0;
    // The core plug-in's breakpoint type flags for an address; -1 when it gives none.
    virtual int GetCoreBPTypeFlags(U64 address) = 0;
    // Vector catch through the core plug-in: its answer (0 done), -1 when it offers none.
    virtual int SetCoreVectorCatch(U32 indexMask) = 0;

protected:
    ~IBreakpointListsHost() = default;
};

class CDeviceBreakpointLists final : public CDeviceBreakpoints
{
public:
    CDeviceBreakpointLists(IBreakpointListsHost &host, IDeviceJobQueue &jobs, CProbe *probe);
    CDeviceBreakpointLists(const CDeviceBreakpointLists &) = delete;
    CDeviceBreakpointLists &operator=(const CDeviceBreakpointLists &) = delete;

    // Fills the handler slots of the breakpoint, data-breakpoint, tracepoint and vector-catch jobs.
    void InstallJobHandlers();

    // ---- What halt handling and run-to ask (CDeviceBreakpoints)
    int GetStateAt(U64 address) override;
    bool HasConditionAt(U64 address) override;
    void CountHitAt(U64 address) override;
    bool IsRunToAddress(U64 address) override;
    int ClearAllHidden() override;
    int SetRunToBreakpoint(U64 address, int bpType) override;

    // ---- Code breakpoints: 0 done, -1 failed; the plural forms return how many were done.
    int SetBreakpoint(U64 address, int state, int type);
    // Sets by address, state and type, then keeps the whole record (hit count, condition).
    int SetBreakpoint(const BP &record);
    int SetBreakpoints(U32 count, const U64 *addresses, int state, int type);
    int ClearBreakpoint(U64 address);
    int ClearBreakpoints(U32 count, const U64 *addresses);
    int ClearAllBreakpoints();
    int ClearAllBreakpoints(int state);
    void ResetBreakpoints();
    int BpListGetInsertPos();
    int BpListInsert(U64 address, int state, int type);
    int BpListRemove(int index);
    bool BpListOccupied(int index);
    int BpListFind(U64 address);
    bool IsHiddenBPSet(U64 address);
    void ClearBreakpointsBeforeFlashDL();
    void RestoreBreakpointsAfterFlashDL();
    void UpdateBPImplTypes();
    void SetSemihostingBP() override;
    // Copies taken under the list lock: the entry at an address (all zero when none), and the
    // used entries in list order.
    BP BpListGetEntry(U64 address);
    // Sets or clears the has-condition mark of the entry at an address under the list lock, so
    // that the mark cannot land on another entry the device thread moved meanwhile. False when
    // the list holds no entry at the address.
    bool BpListSetHasCondition(U64 address, bool hasCondition);
    std::vector<BP> BpListGetAll();

    // ---- Data breakpoints
    // The probe's error code of the set (0 success).
    int SetWatchpoint(const WP &record);
    int SetWatchpoints(U32 count, const WP *records);
    int ClearWatchpoint(const WP &record);
    int ClearWatchpoints(U32 count, const WP *records);
    int ClearAllWatchpoints();
    // The number cleared.
    int ClearAllWatchpoints(int state);
    int WpListGetInsertPos();
    int WpListInsert(const WP &record);
    int WpListFind(const WP &record);
    int WpListRemove(int index);
    bool WpListOccupied(int index);
    std::vector<WP> WpListGetAll();

    // ---- Tracepoints
    // The probe's handle, 0 when kept in the list only (disconnected, disabled or without an
    // address), -1 failed.
    int SetTracepoint(const TP &record);
    int SetTracepoints(U32 count, const TP *records);
    int ClearTracepoint(const TP &record);
    int ClearTracepoints(U32 count, const TP *records);
    int ClearAllTracepoints();
    int TpListGetInsertPos();
    int TpListInsert(const TP &record);
    int TpListFind(const TP &record);
    int TpListRemove(int index);
    bool TpListOccupied(int index);
    TP TpListFindByAddr(U64 address);
    std::vector<TP> TpListGetAll();

    // ---- Vector catch through the core plug-in: 0, or -1 when it offers none or refuses.
    int WriteVectorCatch(U32 indexMask);

private:
    // The probe's type flags for a breakpoint of a type at an address.
    U32 ProbeTypeFlags(U64 address, int type);
    // Removes the probe's breakpoint at an address (the list is left alone): 0, -1 refused.
    int RemoveProbeBreakpoint(U64 address);
    int FindDataEvent(const WP &record);
    bool RunToListAdd(U64 address);
    bool RunToListFull() const;
    int BpFindLocked(U64 address) const;
    int WpFindLocked(const WP &record) const;
    int TpFindLocked(U64 address) const;
    int TpFindLocked(const TP &record) const;
    // Lists a disabled tracepoint, giving back the probe event it held: 0, -1 failed.
    int DisableTracepoint(const TP &record);
    bool IsProbeConnected() const;

    IBreakpointListsHost &m_Host;
    IDeviceJobQueue &m_Jobs;
    CProbe *const m_Probe;

    // Guarded by m_ListMutex (a leaf lock).
    mutable std::mutex m_ListMutex;
    std::array<BP, BP_LIST_SIZE> m_Bps{};
    int m_BpCount = 0;
    std::array<WP, WP_LIST_SIZE> m_Wps{};
    int m_WpCount = 0;
    std::array<TP, TP_LIST_SIZE> m_Tps{};
    int m_TpCount = 0;

    // Under the device's global lock only.
    std::array<U64, RUN_TO_LIST_SIZE> m_RunToAddrs;
    std::vector<BP> m_DownloadSaved;
    bool m_DownloadSavedValid = false;
};
