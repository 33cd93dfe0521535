// The breakpoint, data-breakpoint and tracepoint lists of the device and their probe side.

#include "device/breakpoints/BreakpointLists.h"

#include "device/log/DeviceLog.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks a free entry in the run-to list, so this address cannot be entered there itself.
// SetSemihostingBP reads the same value as "no address set".
constexpr U64 RUN_TO_FREE = static_cast<U64>(-1);

// The library's breakpoint type flags: hardware allowed in bits 8-31, software in bits 4-7.
enum : U32
{
    // The union of the two masks below: 0xFFFFFF00 | 0xF0 = 0xFFFFFFF0. All three leave the low
    // four bits clear; ProbeTypeFlags combines the core's mode with them.
    PROBE_BP_FLAGS_ANY = 0xFFFFFFF0u,
    PROBE_BP_FLAGS_HARD = 0xFFFFFF00u,
    PROBE_BP_FLAGS_SOFT = 0x000000F0u,
    // More than one of these may be set in ImplFlags; UpdateBPImplTypes tests them in a fixed
    // order and takes the first hit.
    PROBE_BP_IMPL_HARD = 0x01u,
    PROBE_BP_IMPL_RAM = 0x02u,
    PROBE_BP_IMPL_PENDING = 0x04u,
    PROBE_BP_IMPL_FLASH = 0x10u,
    PROBE_STRACE_SET = 0,
    PROBE_STRACE_CLEAR = 1,
    PROBE_STRACE_CLEAR_ALL = 2,
    PROBE_DATA_EVENT_BREAK = 1,
    PROBE_ACCESS_WRITE = 0x01u,
    PROBE_MASK_IGNORE_DIRECTION = 0x01u,
    PROBE_MASK_IGNORE_SIZE = 0x06u,
    PROBE_MASK_IGNORE_PRIVILEGE = 0x10u,
};

// The library's records, as far as the lists fill or read them.
struct PROBE_BP_INFO
{
    // Each of these records begins with its own size, which is filled in before the record is
    // passed to the probe.
    U32 Size;
    U32 Handle;
    U32 Address;
    U32 Type;
    U32 ImplFlags;
    U32 HitCount;
    U32 Reserved;
};
// The records cross into the library as raw memory, so their layout is fixed at compile time: a
// changed or reordered field stops the build instead of shifting what the library reads.
static_assert(sizeof(PROBE_BP_INFO) == 28 && offsetof(PROBE_BP_INFO, ImplFlags) == 16);

struct PROBE_DATA_EVENT
{
    U32 Size;
    U32 Type;
    U32 Address;
    U32 AddressMask;
    U32 Data;
    U32 DataMask;
    U8 Access;
    U8 AccessMask;
    U8 Reserved[2];
};
static_assert(sizeof(PROBE_DATA_EVENT) == 28 && offsetof(PROBE_DATA_EVENT, Access) == 24);

struct PROBE_DATA_EVENT_INFO
{
    U32 Size;
    U32 Handle;
    U32 Address;
    U32 AddressMask;
    U32 Data;
    U32 DataMask;
    U32 Access;
    U32 AccessMask;
    U32 Reserved[2];
};
static_assert(sizeof(PROBE_DATA_EVENT_INFO) == 40);

struct PROBE_TRACE_EVENT
{
    U32 Size;
    U8 Type;
    U8 Operation;
    U8 Reserved0[2];
    U64 Address;
    U8 Reserved1[24];
};
// 4 + 1 + 1 + 2 bytes put Address at offset 8, aligned without hidden padding; 8 + 8 + 24 gives
// 40.
static_assert(sizeof(PROBE_TRACE_EVENT) == 40 && offsetof(PROBE_TRACE_EVENT, Address) == 8);

// For half words and words the width's own value supplies the size bits; other widths leave them
// zero. The write bit is set for write-only, and a read-write entry leaves it clear because its
// mask ignores the direction.
U8 DataEventAccess(const WP &wp)
{
    U8 access = wp.AccessWidth == AW_HALF_WORD || wp.AccessWidth == AW_WORD ? U8(wp.AccessWidth) : 0;
    if (wp.AccessType == AT_WRITE_ONLY)
        access |= PROBE_ACCESS_WRITE;
    return access;
}

// A set bit means that the probe does not compare that property. Privilege is ignored for every
// watchpoint, direction for read-write ones and size for those of any width.
U8 DataEventAccessMask(const WP &wp)
{
    U8 mask = PROBE_MASK_IGNORE_PRIVILEGE;
    if (wp.AccessType == AT_READ_WRITE)
        mask |= PROBE_MASK_IGNORE_DIRECTION;
    if (wp.AccessWidth == AW_ANY)
        mask |= PROBE_MASK_IGNORE_SIZE;
    return mask;
}

// The address mask as the probe reports it: widened to the access size.
U32 WidenedAddressMask(const WP &wp)
{
    // A word access covers four addresses, so a mask of 0 is reported as 3, and a half word turns
    // 0 into 1. Without this, FindDataEvent would not recognise the events it looks for.
    U32 mask = U32(wp.AddressMask);
    if (wp.AccessWidth == AW_HALF_WORD)
        mask |= 1u;
    else if (wp.AccessWidth == AW_WORD)
        mask |= 3u;
    return mask;
}

U64 SignExtend32(U32 value)
{
    return static_cast<U64>(static_cast<I64>(static_cast<I32>(value)));
}

// Defines the identity of a watchpoint. State and LastError are left out, so an entry is still
// found after it was disabled or refused.
bool SameWatchpoint(const WP &a, const WP &b)
{
    return a.Address == b.Address && a.AddressMask == b.AddressMask && a.Data == b.Data &&
           a.DataMask == b.DataMask && a.AccessType == b.AccessType && a.AccessWidth == b.AccessWidth;
}

// The format must take exactly one unsigned long long, as in %llX. The finished text is handed to
// the given log function.
void LogAddress(void (*log)(const char *), const char *format, U64 address)
{
    char text[160];
    Str_snprintf(text, sizeof(text), format, static_cast<unsigned long long>(address));
    log(text);
}

// Any type is allowed when the setting has no row.
int ConfiguredBreakpointType()
{
    SYS_VAR *row = SysVar_GetRow(VAR_BREAKPOINT_TYPE);
    return row ? static_cast<int>(SysVar_GetValue(row)) : BP_TYPE_ANY;
}

// How many of the first `count` items `succeeds` accepts (the plural operations' results).
template <typename ITEM, typename OPERATION>
int CountSucceeded(U32 count, const ITEM *items, OPERATION succeeds)
{
    // A failing item does not stop the others; each one is tried. A null list counts as nothing
    // done, whatever the count says.
    int done = 0;
    for (U32 i = 0; items && i < count; i++)
        done += succeeds(items[i]) ? 1 : 0;
    return done;
}

// The breakpoint and tracepoint lists are packed: used entries first, searches stop at the
// first free one, and a removal moves the later entries down. The caller holds the list lock.
template <typename ENTRY, size_t N, typename MATCH>
int PackedFindIf(const std::array<ENTRY, N> &list, MATCH matches)
{
    // The test of InUse ends the search, which is correct just as long as no gap lies between used
    // entries.
    for (size_t i = 0; i < N && list[i].InUse; i++)
        if (matches(list[i]))
            return int(i);
    return -1;
}

template <typename ENTRY, size_t N> int PackedFind(const std::array<ENTRY, N> &list, U64 address)
{
    return PackedFindIf(list, [address](const ENTRY &entry) { return entry.Address == address; });
}

template <typename ENTRY, size_t N> int PackedRemove(std::array<ENTRY, N> &list, int *count, int index)
{
    if (index < 0 || size_t(index) >= N || !list[size_t(index)].InUse)
        return -1;
    // Closes the gap: A B C with A removed becomes B C, and the last place is emptied. Indexes
    // behind the removed entry shift by one, so an index kept from an earlier search is no longer
    // good.
    std::move(list.begin() + index + 1, list.end(), list.begin() + index);
    list.back() = ENTRY{};
    *count = std::max(*count - 1, 0);
    return 0;
}

// `index` when an entry was found there, else the next free one (the count grows); -1 when full.
template <typename ENTRY, size_t N> int PackedSlotFor(std::array<ENTRY, N> &list, int *count, int index)
{
    if (index >= 0)
        return index;
    if (*count >= int(N))
        return -1;
    // The new place is blanked but not marked as used, while the count has grown already. The
    // caller has to fill it and set InUse under the same lock, or the count and the packing no
    // longer agree.
    list[size_t(*count)] = ENTRY{};
    return (*count)++;
}

} // namespace

CDeviceBreakpointLists::CDeviceBreakpointLists(IBreakpointListsHost &host, IDeviceJobQueue &jobs,
                                               CProbe *probe)
    : m_Host(host), m_Jobs(jobs), m_Probe(probe)
{
    m_RunToAddrs.fill(RUN_TO_FREE);
}

bool CDeviceBreakpointLists::IsProbeConnected() const
{
    return m_Host.IsConnected();
}

// ---- Halt handling and run-to

int CDeviceBreakpointLists::GetStateAt(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(address);
    return index < 0 ? BP_STATE_OFF : m_Bps[size_t(index)].State;
}

bool CDeviceBreakpointLists::HasConditionAt(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(address);
    return index >= 0 && m_Bps[size_t(index)].HasCondition != 0;
}

// Answers false when no entry stands at the address, so the mark can be set no earlier than the
// entry itself.
bool CDeviceBreakpointLists::BpListSetHasCondition(U64 address, bool hasCondition)
{
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(address);
    if (index < 0)
        return false;
    m_Bps[size_t(index)].HasCondition = hasCondition ? 1 : 0;
    return true;
}

void CDeviceBreakpointLists::CountHitAt(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(address);
    if (index >= 0)
        m_Bps[size_t(index)].HitCount++;
}

bool CDeviceBreakpointLists::IsRunToAddress(U64 address)
{
    // Entries are taken from the front, so the first free one ends the search.
    for (U64 entry : m_RunToAddrs) {
        if (entry == address)
            return true;
        if (entry == RUN_TO_FREE)
            break;
    }
    return false;
}

// Also disables the user's breakpoints that were borrowed for the run and empties the run-to list;
// see ClearAllBreakpoints(state).
int CDeviceBreakpointLists::ClearAllHidden()
{
    return ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
}

// May add no hidden entry at all: where the user's breakpoint is on, it serves the run, and a
// disabled one is switched on for it.
int CDeviceBreakpointLists::SetRunToBreakpoint(U64 address, int bpType)
{
    return SetBreakpoint(address, BP_STATE_ON_HIDDEN, bpType);
}

void CDeviceBreakpointLists::SetSemihostingBP()
{
    const U64 address = DevConfig_Get()->SemihostBPAddr;
    if (address != static_cast<U64>(-1))
        SetBreakpoint(address, BP_STATE_ON_HIDDEN, ConfiguredBreakpointType());
}

// ---- List primitives

int CDeviceBreakpointLists::BpFindLocked(U64 address) const
{
    // Takes no lock itself; the caller holds m_ListMutex for the search and for as long as it uses
    // the index.
    return PackedFind(m_Bps, address);
}

int CDeviceBreakpointLists::BpListFind(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    return BpFindLocked(address);
}

int CDeviceBreakpointLists::BpListGetInsertPos()
{
    std::lock_guard lock(m_ListMutex);
    // In a packed list the count is also the next free place. The lock is gone when the caller
    // sees the answer, so it serves as an early test for a full list, and BpListInsert looks for
    // the place again.
    return m_BpCount < BP_LIST_SIZE ? m_BpCount : -1;
}

int CDeviceBreakpointLists::BpListInsert(U64 address, int state, int type)
{
    std::lock_guard lock(m_ListMutex);
    // An entry at the address is updated in place, so there is one entry per address. Its hit
    // count and condition mark survive, while a new entry starts with both cleared.
    const int index = PackedSlotFor(m_Bps, &m_BpCount, PackedFind(m_Bps, address));
    if (index < 0) {
        DeviceLog_Error("breakpoint list full.");
        return -1;
    }
    BP &entry = m_Bps[size_t(index)];
    entry.Address = address;
    entry.State = state;
    entry.Type = type;
    // Not known yet: UpdateBPImplTypes fills it in once the probe has been asked.
    entry.ImplType = 0;
    entry.InUse = 1;
    return index;
}

int CDeviceBreakpointLists::BpListRemove(int index)
{
    std::lock_guard lock(m_ListMutex);
    return PackedRemove(m_Bps, &m_BpCount, index);
}

bool CDeviceBreakpointLists::BpListOccupied(int index)
{
    std::lock_guard lock(m_ListMutex);
    return index >= 0 && index < BP_LIST_SIZE && m_Bps[size_t(index)].InUse;
}

BP CDeviceBreakpointLists::BpListGetEntry(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(address);
    // A copy, so it can be used after the lock is released. When nothing is found, InUse is 0 and
    // tells the caller so.
    return index < 0 ? BP{} : m_Bps[size_t(index)];
}

std::vector<BP> CDeviceBreakpointLists::BpListGetAll()
{
    std::lock_guard lock(m_ListMutex);
    // Taking the first m_BpCount entries relies on the packing. The copy lets callers talk to the
    // probe without holding the list lock.
    return std::vector<BP>(m_Bps.begin(), m_Bps.begin() + m_BpCount);
}

bool CDeviceBreakpointLists::RunToListFull() const
{
    return std::find(m_RunToAddrs.begin(), m_RunToAddrs.end(), RUN_TO_FREE) == m_RunToAddrs.end();
}

bool CDeviceBreakpointLists::RunToListAdd(U64 address)
{
    // Takes the first free entry, which keeps the used ones together at the front as
    // IsRunToAddress expects.
    auto free = std::find(m_RunToAddrs.begin(), m_RunToAddrs.end(), RUN_TO_FREE);
    if (free == m_RunToAddrs.end())
        return false;
    *free = address;
    return true;
}

// ---- Code breakpoints

U32 CDeviceBreakpointLists::ProbeTypeFlags(U64 address, int type)
{
    U32 flags = type == BP_TYPE_ANY ? PROBE_BP_FLAGS_ANY
                                    : (type == BP_TYPE_HARD ? PROBE_BP_FLAGS_HARD : PROBE_BP_FLAGS_SOFT);
    // -1 means that the core has no mode to add; combined with the flags it would set every bit.
    const int mode = m_Host.GetCoreBPTypeFlags(address);
    if (mode != -1)
        flags |= U32(mode);
    return flags;
}

// A breakpoint that the probe does not hold counts as removed, so clearing twice succeeds. -1 is
// left for a refusal by the probe.
int CDeviceBreakpointLists::RemoveProbeBreakpoint(U64 address)
{
    const int handle = m_Probe->FindBreakpoint(address);
    if (handle <= 0)
        return 0;
    return m_Probe->ClearBreakpoint(U32(handle)) == 0 ? 0 : -1;
}

// Brings the probe in line first and the list last, so a refused call does not leave the list
// claiming a breakpoint that was not set. The list lock is held for the short list accesses, not
// over the probe calls. Returns 0 or -1.
int CDeviceBreakpointLists::SetBreakpoint(U64 address, int state, int type)
{
    if (state == BP_STATE_OFF)
        return ClearBreakpoint(address);
    // The entry as it stood before the call. The decisions below and the way back after a failure
    // both use this copy.
    const BP entry = BpListGetEntry(address);
    bool borrowed = false;
    if (state == BP_STATE_ON_HIDDEN && entry.InUse) {
        if (entry.State == BP_STATE_ON)
            return 0; // the user's breakpoint stops there already
        if (entry.State == BP_STATE_DISABLED) {
            // Enabled for the run and disabled again with the hidden breakpoints; without a free
            // run-to entry it would stay enabled for good, so nothing is changed.
            if (!RunToListAdd(address)) {
                DeviceLog_Warn("SetBreakpoint: run-to address list full");
                return -1;
            }
            borrowed = true;
            // From here on this is an ordinary breakpoint with the user's own type, so the list
            // shows it as on. The address in the run-to list is what tells ClearAllBreakpoints to
            // disable it again.
            state = BP_STATE_ON;
            type = entry.Type;
        }
    }
    // Tested before the probe is touched: otherwise a breakpoint could be set on the target that
    // the list has no place for.
    if (!entry.InUse && BpListGetInsertPos() < 0) {
        DeviceLog_Error("breakpoint list full.");
        return -1;
    }
    // Undoes the borrowing. An address left in the run-to list after a failure would be treated as
    // a run-to stop later on.
    auto giveBack = [&] {
        if (borrowed)
            std::replace(m_RunToAddrs.begin(), m_RunToAddrs.end(), address, RUN_TO_FREE);
    };

    CProbe *probe = m_Probe;
    bool removed = false;
    if (IsProbeConnected()) {
        const int handle = probe->FindBreakpoint(address);
        if (handle > 0) {
            // The probe holds the right breakpoint already, so updating the list is enough. This
            // is how a hidden entry becomes a visible one without a gap on the target.
            if (state != BP_STATE_DISABLED && entry.InUse && type == entry.Type) {
                BpListInsert(address, state, type);
                return 0;
            }
            // The old one goes first when the entry is to be disabled, when its type changes, or
            // when the probe holds a breakpoint that the list does not know.
            if (probe->ClearBreakpoint(U32(handle)) != 0) {
                DeviceLog_Error("SetBreakpoint: VORTA API call failed");
                giveBack();
                return -1;
            }
            removed = true;
        }
        // A disabled entry skips this step and lives in the list alone. Handles are positive, so 0
        // counts as a refusal like a negative answer.
        if ((state == BP_STATE_ON || state == BP_STATE_ON_HIDDEN) &&
            probe->SetBreakpoint(address, ProbeTypeFlags(address, type)) <= 0) {
            DeviceLog_Error("SetBreakpoint: VORTA API call failed");
            giveBack();
            // The entry stays as it was: its probe breakpoint goes back where one stood. When
            // even that is refused, the entry shows what the probe holds now: nothing.
            if (removed && entry.InUse && entry.State != BP_STATE_DISABLED &&
                probe->SetBreakpoint(address, ProbeTypeFlags(address, entry.Type)) <= 0) {
                std::lock_guard lock(m_ListMutex);
                const int index = BpFindLocked(address);
                if (index >= 0)
                    m_Bps[size_t(index)].State = BP_STATE_DISABLED;
            }
            return -1;
        }
    }
    return BpListInsert(address, state, type) < 0 ? -1 : 0;
}

int CDeviceBreakpointLists::SetBreakpoint(const BP &record)
{
    // The hit count and the condition mark are written afterwards, because the plain SetBreakpoint
    // takes neither. With state off the entry is gone by then, and the search below finds nothing
    // to fill.
    if (SetBreakpoint(record.Address, record.State, record.Type) < 0)
        return -1;
    std::lock_guard lock(m_ListMutex);
    const int index = BpFindLocked(record.Address);
    if (index >= 0) {
        BP &entry = m_Bps[size_t(index)];
        entry.HitCount = record.HitCount;
        entry.HasCondition = record.HasCondition;
    }
    return 0;
}

int CDeviceBreakpointLists::SetBreakpoints(U32 count, const U64 *addresses, int state, int type)
{
    // 0: it ended in the list, had nothing to do, or was cleared (state off).
    return CountSucceeded(count, addresses,
                          [&](U64 address) { return SetBreakpoint(address, state, type) == 0; });
}

int CDeviceBreakpointLists::ClearBreakpoint(U64 address)
{
    // When the probe refuses, the entry stays in the list, since the target would still stop
    // there.
    if (IsProbeConnected() && RemoveProbeBreakpoint(address) < 0) {
        DeviceLog_Warn("ClearBreakpoint: VORTA API call failed");
        return -1;
    }
    const int index = BpListFind(address);
    if (index >= 0)
        BpListRemove(index);
    return 0;
}

int CDeviceBreakpointLists::ClearBreakpoints(U32 count, const U64 *addresses)
{
    return CountSucceeded(count, addresses, [&](U64 address) { return ClearBreakpoint(address) == 0; });
}

int CDeviceBreakpointLists::ClearAllBreakpoints()
{
    // One call removes everything from the probe, including breakpoints that the list does not
    // hold. The list is emptied after that has succeeded.
    if (IsProbeConnected() && m_Probe->ClearBreakpoint(PROBE_HANDLE_ALL) != 0) {
        DeviceLog_Warn("ClearAllBreakpoints: VORTA API call failed");
        return -1;
    }
    std::lock_guard lock(m_ListMutex);
    m_Bps.fill(BP{});
    m_BpCount = 0;
    return 0;
}

int CDeviceBreakpointLists::ClearAllBreakpoints(int state)
{
    int result = 0;
    // Addresses that the probe refused to clear. They stay in the list, so without this record the
    // loop would pick the same one again and not end.
    std::vector<U64> failed;
    for (;;) {
        U64 address = 0;
        bool found = false;
        {
            // Searches from the start in each round: ClearBreakpoint takes the lock itself and
            // moves the later entries down, so neither the lock nor an index can be kept across
            // it.
            std::lock_guard lock(m_ListMutex);
            for (int i = 0; i < m_BpCount; i++) {
                const BP &entry = m_Bps[size_t(i)];
                if (entry.State == state &&
                    std::find(failed.begin(), failed.end(), entry.Address) == failed.end()) {
                    address = entry.Address;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            break;
        if (ClearBreakpoint(address) < 0) {
            failed.push_back(address);
            result = -1;
        }
    }
    // Borrowed breakpoints carry the state on, so the loop above has not met them. They are
    // disabled here and stay in the list, while the hidden entries were removed.
    if (state == BP_STATE_ON_HIDDEN) {
        for (U64 address : m_RunToAddrs) {
            if (address == RUN_TO_FREE)
                continue;
            const BP entry = BpListGetEntry(address);
            // The user may have removed or disabled the breakpoint during the run; then there is
            // nothing to give back.
            if (entry.InUse && entry.State == BP_STATE_ON &&
                SetBreakpoint(address, BP_STATE_DISABLED, entry.Type) < 0)
                result = -1;
        }
        m_RunToAddrs.fill(RUN_TO_FREE);
    }
    return result;
}

// Clears the hit counts and nothing else; the breakpoints stay set.
void CDeviceBreakpointLists::ResetBreakpoints()
{
    std::lock_guard lock(m_ListMutex);
    for (BP &entry : m_Bps)
        entry.HitCount = 0;
}

bool CDeviceBreakpointLists::IsHiddenBPSet(U64 address)
{
    const BP entry = BpListGetEntry(address);
    if (!entry.InUse)
        return false;
    // A borrowed breakpoint looks like the user's own in the list, so the run-to list has to be
    // asked as well.
    return entry.State == BP_STATE_ON_HIDDEN || (entry.State == BP_STATE_ON && IsRunToAddress(address));
}

void CDeviceBreakpointLists::UpdateBPImplTypes()
{
    // Works on a copy so that the list is not locked during the probe calls, which are several for
    // each entry.
    std::vector<BP> entries = BpListGetAll();
    for (BP &entry : entries) {
        // Stands as the answer when there is no connection, when the probe does not know the
        // breakpoint or when its details cannot be read.
        entry.ImplType = BP_TYPE_HARD;
        if (!IsProbeConnected())
            continue;
        const int handle = m_Probe->FindBreakpoint(entry.Address);
        if (handle <= 0)
            continue;
        PROBE_BP_INFO info{};
        info.Size = sizeof(info);
        info.Handle = U32(handle);
        if (m_Probe->GetBreakpointInfo(&info) != 0)
            continue;
        // The order decides when several flags are set: flash before RAM, RAM before hardware, and
        // pending last.
        if (info.ImplFlags & PROBE_BP_IMPL_FLASH)
            entry.ImplType = BP_TYPE_FLASH;
        else if (info.ImplFlags & PROBE_BP_IMPL_RAM)
            entry.ImplType = BP_TYPE_RAM;
        else if (info.ImplFlags & PROBE_BP_IMPL_HARD)
            entry.ImplType = BP_TYPE_HARD;
        else if (info.ImplFlags & PROBE_BP_IMPL_PENDING)
            entry.ImplType = BP_TYPE_PENDING;
    }
    // Each address is looked up again, because entries may have moved or gone since the copy was
    // made. Just the implementation type is written back, so newer changes to the other fields are
    // kept.
    std::lock_guard lock(m_ListMutex);
    for (const BP &entry : entries) {
        const int index = BpFindLocked(entry.Address);
        if (index >= 0)
            m_Bps[size_t(index)].ImplType = entry.ImplType;
    }
}

void CDeviceBreakpointLists::ClearBreakpointsBeforeFlashDL()
{
    // Has to be saved before the clearing below, which empties the list too.
    m_DownloadSaved = BpListGetAll();
    m_DownloadSavedValid = true;
    ClearAllBreakpoints();
    // The list keeps showing them while the probe holds none.
    std::lock_guard lock(m_ListMutex);
    std::copy(m_DownloadSaved.begin(), m_DownloadSaved.end(), m_Bps.begin());
    m_BpCount = int(m_DownloadSaved.size());
}

void CDeviceBreakpointLists::RestoreBreakpointsAfterFlashDL()
{
    // The flag is separate from the saved list because an empty list can be a valid save. Without
    // a preceding save nothing is changed.
    if (!m_DownloadSavedValid)
        return;
    for (const BP &entry : m_DownloadSaved) {
        // The entry still stands in the list but the probe holds nothing, so SetBreakpoint goes on
        // to set it anew. A failure is logged and the remaining entries are still restored.
        if (SetBreakpoint(entry.Address, entry.State, entry.Type) < 0)
            LogAddress(DeviceLog_Warn,
                       "Failed to restore breakpoint following flash download at address %llX",
                       entry.Address);
    }
    m_DownloadSaved.clear();
    m_DownloadSavedValid = false;
    UpdateBPImplTypes();
}

// ---- Data breakpoints

int CDeviceBreakpointLists::WpFindLocked(const WP &record) const
{
    // Looks at every place: removed watchpoints leave gaps, so a free place does not mark the end
    // as it does in the breakpoint list.
    for (int i = 0; i < WP_LIST_SIZE; i++)
        if (m_Wps[size_t(i)].InUse && SameWatchpoint(m_Wps[size_t(i)], record))
            return i;
    return -1;
}

int CDeviceBreakpointLists::WpListFind(const WP &record)
{
    std::lock_guard lock(m_ListMutex);
    return WpFindLocked(record);
}

int CDeviceBreakpointLists::WpListGetInsertPos()
{
    std::lock_guard lock(m_ListMutex);
    for (int i = 0; i < WP_LIST_SIZE; i++)
        if (!m_Wps[size_t(i)].InUse)
            return i;
    return -1;
}

int CDeviceBreakpointLists::WpListInsert(const WP &record)
{
    std::lock_guard lock(m_ListMutex);
    // The search for the same watchpoint and for a free place happens under one lock, so two
    // callers cannot take the same place. The count grows for a new entry and not for a replaced
    // one.
    int index = WpFindLocked(record);
    if (index < 0) {
        for (int i = 0; i < WP_LIST_SIZE && index < 0; i++)
            if (!m_Wps[size_t(i)].InUse)
                index = i;
        if (index < 0) {
            DeviceLog_Warn("data breakpoint list full");
            return -1;
        }
        m_WpCount++;
    }
    m_Wps[size_t(index)] = record;
    m_Wps[size_t(index)].InUse = 1;
    return index;
}

int CDeviceBreakpointLists::WpListRemove(int index)
{
    std::lock_guard lock(m_ListMutex);
    if (index < 0 || index >= WP_LIST_SIZE || !m_Wps[size_t(index)].InUse)
        return -1;
    // Nothing is moved, so the indexes of the other watchpoints stay as they were.
    m_Wps[size_t(index)] = WP{};
    m_WpCount = std::max(m_WpCount - 1, 0);
    return 0;
}

bool CDeviceBreakpointLists::WpListOccupied(int index)
{
    std::lock_guard lock(m_ListMutex);
    return index >= 0 && index < WP_LIST_SIZE && m_Wps[size_t(index)].InUse;
}

std::vector<WP> CDeviceBreakpointLists::WpListGetAll()
{
    std::lock_guard lock(m_ListMutex);
    std::vector<WP> used;
    for (const WP &entry : m_Wps)
        if (entry.InUse)
            used.push_back(entry);
    return used;
}

// Watchpoint entries keep no probe handle; the matching event is found by comparing its settings
// with the record. Returns the handle, or -1 when no event matches.
int CDeviceBreakpointLists::FindDataEvent(const WP &record)
{
    CProbe *probe = m_Probe;
    // Index -1 without a record asks for the number of events. A negative answer makes the loop
    // end at once.
    const int count = probe->GetDataEventInfo(-1, nullptr);
    for (int i = 0; i < count; i++) {
        PROBE_DATA_EVENT_INFO info{};
        info.Size = sizeof(info);
        if (probe->GetDataEventInfo(i, &info) < 0)
            continue;
        // The full address is compared: a watchpoint above 4 GiB never matches a 32-bit event.
        if (U64(info.Address) == record.Address && info.Access == DataEventAccess(record) &&
            info.AccessMask == DataEventAccessMask(record) && info.Data == U32(record.Data) &&
            SignExtend32(info.AddressMask) == SignExtend32(WidenedAddressMask(record)) &&
            SignExtend32(info.DataMask) == SignExtend32(U32(record.DataMask)))
            return int(info.Handle);
    }
    return -1;
}

int CDeviceBreakpointLists::SetWatchpoint(const WP &record)
{
    if (record.State == BP_STATE_OFF)
        return ClearWatchpoint(record);
    WP entry = record;
    // Tested early so that no data event is set on the probe for a watchpoint that the list cannot
    // take.
    if (WpListFind(entry) < 0 && WpListGetInsertPos() < 0) {
        DeviceLog_Warn("data breakpoint list full");
        return -1;
    }
    if (!IsProbeConnected())
        return WpListInsert(entry) < 0 ? -1 : 0;
    CProbe *probe = m_Probe;
    const int handle = FindDataEvent(entry);
    // An event that matches already is left alone, so setting the same watchpoint twice does not
    // use up a second one.
    if (handle < 0 && (entry.State == BP_STATE_ON || entry.State == BP_STATE_ON_HIDDEN)) {
        int code = 0;
        if (entry.Address > 0xFFFFFFFFull) {
            // The probe's data events hold 32 bits: a cut address would watch the wrong data.
            code = WP_ERR_ADDRESS_RANGE;
            LogAddress(DeviceLog_Warn, "SetWatchpoint: address 0x%llX lies beyond the probe's 32-bit range",
                       entry.Address);
        } else {
            PROBE_DATA_EVENT event{};
            event.Size = sizeof(event);
            event.Type = PROBE_DATA_EVENT_BREAK;
            event.Address = U32(entry.Address);
            event.AddressMask = U32(entry.AddressMask);
            event.Data = U32(entry.Data);
            event.DataMask = U32(entry.DataMask);
            event.Access = DataEventAccess(entry);
            event.AccessMask = DataEventAccessMask(entry);
            U32 newHandle = 0;
            code = probe->SetDataEvent(&event, &newHandle);
            if (code < 0) {
                char text[96];
                Str_snprintf(text, sizeof(text), "SetWatchpoint: VORTA API call failed with error code %d",
                             code);
                DeviceLog_Warn(text);
            }
        }
        if (code < 0) {
            // A refused watchpoint is still listed, as disabled and with its error code, so that
            // the list can show why it is not active.
            entry.State = BP_STATE_DISABLED;
            entry.LastError = code;
        } else {
            entry.LastError = 0;
        }
    } else if (handle >= 0 && entry.State == BP_STATE_DISABLED) {
        const int code = probe->ClearDataEvent(U32(handle));
        if (code != 0) {
            entry.LastError = code;
            DeviceLog_Warn("SetWatchpoint: VORTA API call failed");
        }
    }
    // Reached after a failure too. It can replace an entry with the same settings, so a new state
    // or error takes the place of the old one.
    WpListInsert(entry);
    return entry.LastError;
}

int CDeviceBreakpointLists::SetWatchpoints(U32 count, const WP *records)
{
    // The count is cut to the size of the list, as more records could not all be held.
    return CountSucceeded(std::min<U32>(count, WP_LIST_SIZE), records,
                          [&](const WP &record) { return SetWatchpoint(record) == 0; });
}

int CDeviceBreakpointLists::ClearWatchpoint(const WP &record)
{
    if (IsProbeConnected()) {
        // A missing event is no error: a disabled watchpoint has none on the probe and can still
        // be removed from the list.
        const int handle = FindDataEvent(record);
        if (handle >= 0 && m_Probe->ClearDataEvent(U32(handle)) != 0) {
            DeviceLog_Warn("ClearWatchpoint: VORTA API call failed");
            return -1;
        }
    }
    const int index = WpListFind(record);
    if (index >= 0)
        WpListRemove(index);
    return 0;
}

int CDeviceBreakpointLists::ClearWatchpoints(U32 count, const WP *records)
{
    return CountSucceeded(count, records, [&](const WP &record) { return ClearWatchpoint(record) == 0; });
}

int CDeviceBreakpointLists::ClearAllWatchpoints()
{
    // The list is emptied after the probe has agreed; on a refusal the entries stay visible.
    if (IsProbeConnected() && m_Probe->ClearDataEvent(PROBE_HANDLE_ALL) != 0) {
        DeviceLog_Warn("ClearAllWatchpoints: VORTA API call failed");
        return -1;
    }
    std::lock_guard lock(m_ListMutex);
    m_Wps.fill(WP{});
    m_WpCount = 0;
    return 0;
}

// Walks a copy, because ClearWatchpoint takes the lock and changes the list. Returns how many were
// cleared, unlike the breakpoint version, which answers 0 or -1.
int CDeviceBreakpointLists::ClearAllWatchpoints(int state)
{
    int done = 0;
    for (const WP &entry : WpListGetAll())
        if (entry.State == state)
            done += ClearWatchpoint(entry) == 0 ? 1 : 0;
    return done;
}

// ---- Tracepoints

int CDeviceBreakpointLists::TpFindLocked(U64 address) const
{
    return PackedFind(m_Tps, address);
}

int CDeviceBreakpointLists::TpFindLocked(const TP &record) const
{
    if (record.Address != TP_NO_ADDRESS)
        return TpFindLocked(record.Address);
    return PackedFindIf(m_Tps, [&record](const TP &entry) {
        return entry.Address == TP_NO_ADDRESS && entry.WindowFile == record.WindowFile &&
               entry.WindowLine == record.WindowLine;
    });
}

int CDeviceBreakpointLists::TpListFind(const TP &record)
{
    std::lock_guard lock(m_ListMutex);
    return TpFindLocked(record);
}

int CDeviceBreakpointLists::TpListGetInsertPos()
{
    std::lock_guard lock(m_ListMutex);
    return m_TpCount < TP_LIST_SIZE ? m_TpCount : -1;
}

int CDeviceBreakpointLists::TpListInsert(const TP &record)
{
    std::lock_guard lock(m_ListMutex);
    // Replaces the entry for the same place or takes the next free one. The whole record is
    // stored, Handle included, so the caller has to pass the handle that is to be kept.
    const int index = PackedSlotFor(m_Tps, &m_TpCount, TpFindLocked(record));
    if (index < 0) {
        DeviceLog_Warn("tracepoint list full");
        return -1;
    }
    m_Tps[size_t(index)] = record;
    m_Tps[size_t(index)].InUse = 1;
    return index;
}

int CDeviceBreakpointLists::TpListRemove(int index)
{
    std::lock_guard lock(m_ListMutex);
    return PackedRemove(m_Tps, &m_TpCount, index);
}

bool CDeviceBreakpointLists::TpListOccupied(int index)
{
    std::lock_guard lock(m_ListMutex);
    return index >= 0 && index < TP_LIST_SIZE && m_Tps[size_t(index)].InUse;
}

TP CDeviceBreakpointLists::TpListFindByAddr(U64 address)
{
    std::lock_guard lock(m_ListMutex);
    const int index = TpFindLocked(address);
    // A copy; an empty record with InUse 0 when no tracepoint stands there.
    return index < 0 ? TP{} : m_Tps[size_t(index)];
}

std::vector<TP> CDeviceBreakpointLists::TpListGetAll()
{
    std::lock_guard lock(m_ListMutex);
    return std::vector<TP>(m_Tps.begin(), m_Tps.begin() + m_TpCount);
}

// Returns the probe's handle when an event was set, 0 when the entry was just listed and a
// negative value on failure. Success is therefore tested with >= 0, as SetTracepoints does.
int CDeviceBreakpointLists::SetTracepoint(const TP &record)
{
    if (!record.Enabled)
        return DisableTracepoint(record);
    if (TpListFind(record) < 0 && TpListGetInsertPos() < 0) {
        DeviceLog_Warn("tracepoint list full");
        return -1;
    }
    // A line without code gives the probe nothing to watch: the entry waits in the list.
    if (!IsProbeConnected() || record.Address == TP_NO_ADDRESS)
        return TpListInsert(record) < 0 ? -1 : 0;
    PROBE_TRACE_EVENT event{};
    event.Size = sizeof(event);
    event.Operation = record.Operation == TP_OP_STOP_TRACE ? 1 : 0;
    event.Address = record.Address;
    const int handle = m_Probe->TraceEventControl(PROBE_STRACE_SET, &event);
    if (handle < 0) {
        // An entry that stood at the address before stays as it was.
        LogAddress(DeviceLog_Error, "Vorta API call failed: set tracepoint at %llX", record.Address);
        return -1;
    }
    TP entry = record;
    // The handle is kept in the entry because clearing the event later needs it; DisableTracepoint
    // and ClearTracepoint read it from there.
    entry.Handle = handle;
    TpListInsert(entry);
    return handle;
}

int CDeviceBreakpointLists::DisableTracepoint(const TP &record)
{
    // The handle is taken from the listed entry, as the record passed in may come without one. If
    // nothing is listed, Handle stays 0 and the probe is not asked.
    TP listed{};
    {
        std::lock_guard lock(m_ListMutex);
        const int index = TpFindLocked(record);
        if (index >= 0)
            listed = m_Tps[size_t(index)];
    }
    if (IsProbeConnected() && listed.Handle > 0) {
        U32 handle = U32(listed.Handle);
        if (m_Probe->TraceEventControl(PROBE_STRACE_CLEAR, &handle) < 0) {
            // The entry stays as it was: its trace event is still set.
            LogAddress(DeviceLog_Error, "Vorta API call failed: clear tracepoint at %llX", record.Address);
            return -1;
        }
    }
    // The caller's record is stored, switched off. A tracepoint that was not listed before is
    // thereby added as a disabled one. The handle is dropped because its event no longer exists.
    TP entry = record;
    entry.Enabled = 0;
    entry.Handle = 0;
    return TpListInsert(entry) < 0 ? -1 : 0;
}

int CDeviceBreakpointLists::SetTracepoints(U32 count, const TP *records)
{
    return CountSucceeded(std::min<U32>(count, TP_LIST_SIZE), records,
                          [&](const TP &record) { return SetTracepoint(record) >= 0; });
}

int CDeviceBreakpointLists::ClearTracepoint(const TP &record)
{
    TP entry;
    int count = 0;
    {
        std::lock_guard lock(m_ListMutex);
        const int index = TpFindLocked(record);
        if (index < 0)
            return -1; // nothing stands at the place: another tracepoint is not touched
        entry = m_Tps[size_t(index)];
        count = m_TpCount;
    }
    // The one asked for is the only one: every trace event goes at once.
    if (count == 1)
        return ClearAllTracepoints();
    TpListRemove(TpListFind(record));
    if (IsProbeConnected() && entry.Handle > 0) {
        U32 handle = U32(entry.Handle);
        if (m_Probe->TraceEventControl(PROBE_STRACE_CLEAR, &handle) < 0) {
            LogAddress(DeviceLog_Error, "Vorta API call failed: clear tracepoint at %llX", record.Address);
            return -1;
        }
    }
    return 0;
}

int CDeviceBreakpointLists::ClearTracepoints(U32 count, const TP *records)
{
    return CountSucceeded(count, records, [&](const TP &record) { return ClearTracepoint(record) == 0; });
}

int CDeviceBreakpointLists::ClearAllTracepoints()
{
    if (IsProbeConnected()) {
        // On failure the library's own answer is returned and the list is kept. It need not be -1,
        // so callers compare with 0.
        const int answer = m_Probe->TraceEventControl(PROBE_STRACE_CLEAR_ALL, nullptr);
        if (answer != 0) {
            DeviceLog_Warn("ClearAllTracepoints: VORTA API call failed");
            return answer;
        }
    }
    std::lock_guard lock(m_ListMutex);
    m_Tps.fill(TP{});
    m_TpCount = 0;
    return 0;
}

// ---- Vector catch

int CDeviceBreakpointLists::WriteVectorCatch(U32 indexMask)
{
    if (m_Host.SetCoreVectorCatch(indexMask) != 0) {
        DeviceLog_Warn("SetVectorCatch: CORE API call failed");
        return -1;
    }
    return 0;
}

// ---- Jobs

namespace {

// The count in Arg0 is limited by the bytes that came with the job, so the handlers do not read
// past the buffer: Arg0 = 5 with 32 bytes of U64 gives 4. Without a buffer the result is 0.
template <typename RECORD> U32 JobRecordCount(const DEVICE_JOB *job)
{
    if (!job->DynParam0)
        return 0;
    return U32(std::min<U64>(job->Arg0, job->DynParamSize0 / sizeof(RECORD)));
}

// Every record of a list job done: done; fewer: failed, with the count in Result0 either way.
int CountedResult(DEVICE_JOB *job, int done, U32 asked)
{
    job->Result0 = U64(done);
    return U32(done) == asked ? 0 : -1;
}

} // namespace

// Connects the job types to the methods of this object. The handlers keep a plain pointer to it,
// so the object has to outlive their use by the queue.
void CDeviceBreakpointLists::InstallJobHandlers()
{
    CDeviceBreakpointLists *l = this;
    // Arg3 of the set jobs: whether the breakpoint window judges a halt there (BP_MARK_*), set
    // with the entry so that the target never runs with the entry but without its mark.
    const auto applyMark = [l](U64 address, U64 mark) {
        // Other values of Arg3 leave the mark of the entry as it is.
        if (mark == BP_MARK_JUDGED || mark == BP_MARK_NOT_JUDGED)
            l->BpListSetHasCondition(address, mark == BP_MARK_JUDGED);
    };
    m_Jobs.InstallJobHandler(JT_SET_BP, [l, applyMark](DEVICE_JOB *job) {
        const int result = l->SetBreakpoint(job->Arg0, int(job->Arg1), int(job->Arg2));
        if (result == 0)
            applyMark(job->Arg0, job->Arg3);
        // Runs after a failure as well, because a failed call may have changed what the probe
        // holds.
        l->UpdateBPImplTypes();
        return result;
    });
    m_Jobs.InstallJobHandler(JT_SET_BPS, [l, applyMark](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<U64>(job);
        const int done = l->SetBreakpoints(count, reinterpret_cast<const U64 *>(job->DynParam0),
                                           int(job->Arg1), int(job->Arg2));
        // Addresses without a list entry are passed over by BpListSetHasCondition, so the result
        // of each single one need not be known here.
        for (U32 i = 0; i < count; ++i)
            applyMark(reinterpret_cast<const U64 *>(job->DynParam0)[i], job->Arg3);
        l->UpdateBPImplTypes();
        return CountedResult(job, done, count);
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_BP, [l](DEVICE_JOB *job) {
        const int result = l->ClearBreakpoint(job->Arg0);
        l->UpdateBPImplTypes();
        return result;
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_BPS, [l](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<U64>(job);
        const int done = l->ClearBreakpoints(count, reinterpret_cast<const U64 *>(job->DynParam0));
        l->UpdateBPImplTypes();
        return CountedResult(job, done, count);
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_ALL_BPS, [l](DEVICE_JOB *) { return l->ClearAllBreakpoints(); });
    m_Jobs.InstallJobHandler(JT_RESET_BPS, [l](DEVICE_JOB *) {
        l->ResetBreakpoints();
        return 0;
    });
    m_Jobs.InstallJobHandler(JT_SET_WPS, [l](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<WP>(job);
        return CountedResult(job, l->SetWatchpoints(count, reinterpret_cast<const WP *>(job->DynParam0)),
                             count);
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_WPS, [l](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<WP>(job);
        return CountedResult(job, l->ClearWatchpoints(count, reinterpret_cast<const WP *>(job->DynParam0)),
                             count);
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_ALL_WPS, [l](DEVICE_JOB *) { return l->ClearAllWatchpoints(); });
    m_Jobs.InstallJobHandler(JT_SET_TPS, [l](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<TP>(job);
        return CountedResult(job, l->SetTracepoints(count, reinterpret_cast<const TP *>(job->DynParam0)),
                             count);
    });
    m_Jobs.InstallJobHandler(JT_CLEAR_TPS, [l](DEVICE_JOB *job) {
        const U32 count = JobRecordCount<TP>(job);
        return CountedResult(job, l->ClearTracepoints(count, reinterpret_cast<const TP *>(job->DynParam0)),
                             count);
    });
    // The method may return another error code of the library; the job reports each of them as -1.
    m_Jobs.InstallJobHandler(JT_CLEAR_ALL_TPS,
                             [l](DEVICE_JOB *) { return l->ClearAllTracepoints() == 0 ? 0 : -1; });
    m_Jobs.InstallJobHandler(JT_WRITE_VECTOR_CATCH,
                             [l](DEVICE_JOB *job) { return l->WriteVectorCatch(U32(job->Arg0)); });
}
