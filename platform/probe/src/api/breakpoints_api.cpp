// Code breakpoints, data events (watchpoints) and tracepoints.
#include "api/api_common.h"

#include <algorithm>
#include <cstring>

using namespace vorta;

namespace {

// The two masks split the type flags. A bit above the low byte allows a hardware breakpoint and
// one of bits 4 to 7 allows a software one, so 0xFFFFFFF0 permits both. The low four bits belong
// to neither mask, so flags of 0x02 alone are turned down by VORTA_SetBPEx_64.
constexpr uint32_t kHardwareAllowed = 0xFFFFFF00u;
constexpr uint32_t kSoftwareAllowed = 0x000000F0u;

// Kind value sent along with the Z0/Z1 request when the type flags carry no mode. 2 is the 16-bit
// Thumb size, which also serves while the architecture is still unknown; other architectures get
// 4.
uint32_t defaultBreakKind(const Session &s)
{
    return session_arch(s) == TargetArch::ArmM || session_arch(s) == TargetArch::Unknown ? 2u : 4u;
}

// Without a selected device no address counts as flash, so insertBreakpoint then reports a
// software breakpoint as a RAM one.
bool inDeviceFlash(uint64_t address)
{
    const DeviceEntry *device = session_device();
    if (!device) {
        return false;
    }
    for (const FlashBank &bank : device->flash) {
        // Subtracting the base, rather than adding the size to it, cannot overflow for a bank at
        // the top of the address space. With base 0x08000000 and size 0x10000, 0x0800FFFF is
        // inside and 0x08010000 is not.
        if (address >= bank.base && address - bank.base < bank.totalSize) {
            return true;
        }
    }
    return false;
}

// Z1 when hardware is allowed (falling back to Z0 when software is allowed too), else Z0.
int insertBreakpoint(Session &s, BreakpointEntry &bp)
{
    bool hardware = (bp.typeFlags & kHardwareAllowed) != 0;
    bool software = (bp.typeFlags & kSoftwareAllowed) != 0 && s.softBreakpointsEnabled;
    // This stays the result when neither way is open, for example a software-only type while soft
    // breakpoints are disabled.
    int result = kErrNotSupported;
    if (hardware) {
        result = s.backend->insertBreakpoint(BreakKind::Hardware, bp.address, bp.rspKind);
        if (result == kBackendOk) {
            // The kind that worked is stored because removeBreakpoint must name the same kind to
            // the backend. On failure the entry is left untouched.
            bp.kind = BreakKind::Hardware;
            bp.inserted = true;
            bp.implFlags = VORTA_BP_IMPL_HARD;
            return kBackendOk;
        }
        // A lost connection ends the attempt here; falling back to software only makes sense when
        // the target itself refused.
        if (result == kErrLost) {
            return result;
        }
    }
    if (software) {
        result = s.backend->insertBreakpoint(BreakKind::Software, bp.address, bp.rspKind);
        if (result == kBackendOk) {
            bp.kind = BreakKind::Software;
            bp.inserted = true;
            if (!inDeviceFlash(bp.address)) {
                bp.implFlags = VORTA_BP_IMPL_RAM;
            } else {
                // QEMU patches its translated code; a real server turns a flash breakpoint into a hardware
                // one.
                bp.implFlags =
                    s.backend->kind() == BackendKind::Qemu ? VORTA_BP_IMPL_FLASH : VORTA_BP_IMPL_HARD;
            }
        }
    }
    return result;
}

int removeBreakpoint(Session &s, BreakpointEntry &bp)
{
    // An entry that never reached the target counts as removed, so pending breakpoints can be
    // cleared without backend traffic.
    if (!bp.inserted) {
        return kBackendOk;
    }
    int result = s.backend->removeBreakpoint(bp.kind, bp.address, bp.rspKind);
    session_noteResult(s, result);
    // The flag drops only after the backend confirms, so it keeps matching what the target holds.
    if (result == kBackendOk) {
        bp.inserted = false;
    }
    return result;
}

// Data events: direction from the access byte and mask, size from the access byte, the range from
// the address mask widened to the access size.
struct WatchShape
{
    WatchKind kind;
    uint32_t mask;
};

// Fills the shape and returns 0, or returns an error that RADAZIRU_SetDataEvent passes straight to
// its caller.
int shapeOf(const VORTA_DATA_EVENT &event, WatchShape *shape)
{
    if (event.AccessMask & VORTA_DATA_MASK_IGNORE_DIR) {
        shape->kind = WatchKind::Access;
    } else {
        shape->kind = (event.Access & VORTA_DATA_ACCESS_WRITE) ? WatchKind::Write : WatchKind::Read;
    }
    uint32_t size = 1;
    if ((event.AccessMask & VORTA_DATA_MASK_IGNORE_SIZE) == 0) {
        // The masked bits are used directly as the size in bytes, with 0 standing for one byte.
        uint32_t code = event.Access & VORTA_DATA_ACCESS_SIZE_MASK;
        size = code == 0 ? 1u : code;
    }
    // Size minus one gives the address bits an access of that size covers. A 4-byte access with
    // AddrMask 0 gives mask 3; with AddrMask 0xC it gives 0xF, a 16-byte range.
    uint32_t mask = event.AddrMask | (size - 1);
    // The ignored bits must be the low ones, so the watched range is one aligned block.
    if ((mask & (mask + 1u)) != 0 || mask == 0xFFFFFFFFu) {
        return VORTA_ERR_DATA_EVENT_BAD_MASK;
    }
    shape->mask = mask;
    return 0;
}

// Two data events may watch the same range: the server holds one watchpoint for both.
bool sharesWatchpoint(const Session &s, const DataEventEntry &entry)
{
    for (const DataEventEntry &other : s.dataEvents) {
        // The entry itself is skipped by its address, as it may already sit in the list when it is
        // being removed. Range, length and kind must all match; a read and a write watch on one
        // range are separate watchpoints.
        if (&other != &entry && other.inserted && other.kind == entry.kind &&
            other.watchAddress == entry.watchAddress && other.length == entry.length) {
            return true;
        }
    }
    return false;
}

int insertDataEvent(Session &s, DataEventEntry &entry)
{
    if (sharesWatchpoint(s, entry)) {
        entry.inserted = true;
        return kBackendOk;
    }
    int result = s.backend->insertWatchpoint(entry.kind, entry.watchAddress, entry.length);
    session_noteResult(s, result);
    if (result == kBackendOk) {
        entry.inserted = true;
    }
    return result;
}

int removeDataEvent(Session &s, DataEventEntry &entry)
{
    if (!entry.inserted) {
        return kBackendOk;
    }
    // While another inserted event uses the same watchpoint, only this entry's flag is cleared.
    // With two equal events, the first removal sends nothing and the second, now alone, takes the
    // watchpoint off the target.
    if (sharesWatchpoint(s, entry)) {
        entry.inserted = false;
        return kBackendOk;
    }
    int result = s.backend->removeWatchpoint(entry.kind, entry.watchAddress, entry.length);
    session_noteResult(s, result);
    if (result == kBackendOk) {
        entry.inserted = false;
    }
    return result;
}

// Both parts are needed: callers dereference the backend right after this check.
bool connected(const Session &s)
{
    return s.state == SessionState::Connected && s.backend;
}

void fillBreakpointInfo(const BreakpointEntry &bp, VORTA_BP_INFO *info)
{
    info->Handle = bp.handle;
    info->Addr = uint32_t(bp.address);
    info->Type = bp.typeFlags;
    // The stored flags describe a finished insertion, so an entry not on the target is reported as
    // pending whatever they hold.
    info->ImplFlags = bp.inserted ? bp.implFlags : VORTA_BP_IMPL_PENDING;
    info->HitCount = bp.hitCount;
    info->Reserved = 0;
}

void fillDataEventInfo(const DataEventEntry &entry, VORTA_WP_INFO *info)
{
    info->Handle = entry.handle;
    info->Addr = entry.request.Addr;
    // Reports the mask after widening to the access size, so an event set with AddrMask 0 and a
    // 4-byte size reads back as 3. The address is returned as requested, not aligned down.
    info->AddrMask = entry.reportedMask;
    info->Data = entry.request.Data;
    info->DataMask = entry.request.DataMask;
    info->Access = entry.request.Access;
    info->AccessMask = entry.request.AccessMask;
    info->Reserved[0] = 0;
    info->Reserved[1] = 0;
}

// Removes one breakpoint, or all of them for VORTA_HANDLE_ALL. An unknown handle gives -1, but
// clearing all of an empty list succeeds.
int clearBreakpoints(Session &s, uint32_t handle)
{
    TransientStop stop(s);
    // The target is stopped only if a matching entry is really inserted; dropping pending entries
    // does not disturb it.
    bool anyInserted =
        std::any_of(s.breakpoints.begin(), s.breakpoints.end(), [&](const BreakpointEntry &bp) {
            return bp.inserted && (handle == VORTA_HANDLE_ALL || bp.handle == handle);
        });
    if (anyInserted && connected(s) && stop.begin() < 0) {
        return -1;
    }
    int status = 0;
    bool found = false;
    for (auto it = s.breakpoints.begin(); it != s.breakpoints.end();) {
        if (handle != VORTA_HANDLE_ALL && it->handle != handle) {
            ++it;
            continue;
        }
        found = true;
        if (connected(s) && removeBreakpoint(s, *it) < 0) {
            // The failure is remembered while the loop goes on, so one refusal does not keep the
            // remaining breakpoints from being handled.
            status = -1;
            log_post(LogLevel::Warning, "ClrBPEx: the target refused to remove a breakpoint");
        }
        it = s.breakpoints.erase(it);
    }
    return found || handle == VORTA_HANDLE_ALL ? status : -1;
}

} // namespace

namespace vorta {

int breakpoints_insert(Session &s, BreakpointEntry &bp)
{
    int result = insertBreakpoint(s, bp);
    session_noteResult(s, result);
    return result;
}

int breakpoints_remove(Session &s, BreakpointEntry &bp)
{
    return removeBreakpoint(s, bp);
}

void breakpoints_insertPending(Session &s)
{
    if (!connected(s)) {
        return;
    }
    // Looking first avoids stopping the target when there is nothing to insert.
    bool pending =
        std::any_of(s.breakpoints.begin(), s.breakpoints.end(), [](auto &bp) { return !bp.inserted; }) ||
        std::any_of(s.dataEvents.begin(), s.dataEvents.end(), [](auto &e) { return !e.inserted; });
    if (!pending) {
        return;
    }
    TransientStop stop(s);
    if (stop.begin() < 0) {
        return;
    }
    for (BreakpointEntry &bp : s.breakpoints) {
        // A refused entry is only logged and stays in the list as not inserted, so the next call
        // tries it again.
        if (!bp.inserted && insertBreakpoint(s, bp) < 0) {
            log_post(LogLevel::Warning, "A breakpoint set before connecting could not be inserted");
        }
    }
    for (DataEventEntry &entry : s.dataEvents) {
        if (!entry.inserted && insertDataEvent(s, entry) < 0) {
            log_post(LogLevel::Warning, "A data event set before connecting could not be inserted");
        }
    }
}

} // namespace vorta

extern "C" {

void RADAZIRU_EnableSoftBPs(char enable)
{
    VORTA_LOCK_OR_RETURN();
    // Read by insertBreakpoint at each insertion, so a change affects later insertions and leaves
    // breakpoints already on the target alone.
    s.softBreakpointsEnabled = enable != 0;
}

int VORTA_SetBPEx_64(uint64_t addr, uint32_t typeFlags)
{
    VORTA_LOCK_OR_RETURN(-1);
    if ((typeFlags & (kHardwareAllowed | kSoftwareAllowed)) == 0 || s.state == SessionState::Lost) {
        return -1;
    }
    // One breakpoint per address: a new type replaces the old one.
    for (const BreakpointEntry &existing : s.breakpoints) {
        if (existing.address == addr) {
            // Setting the same breakpoint twice is harmless: the caller gets the existing handle
            // back and the target is not touched.
            if (existing.typeFlags == typeFlags) {
                return int(existing.handle);
            }
            if (clearBreakpoints(s, existing.handle) < 0) {
                return -1;
            }
            // Leaving the loop is required, since clearBreakpoints erased from the vector being
            // iterated and the reference is no longer valid.
            break;
        }
    }
    BreakpointEntry bp;
    bp.handle = s.nextBreakpointHandle++;
    // Restarting at 1 keeps handles positive when returned as int, apart from the -1 for failure
    // and the 0 that VORTA_FindBP_64 returns for no match. The highest handle given out is
    // 0x7FFFFFFE.
    if (s.nextBreakpointHandle >= 0x7FFFFFFFu) {
        s.nextBreakpointHandle = 1;
    }
    bp.address = addr;
    bp.typeFlags = typeFlags;
    bp.rspKind = (typeFlags & VORTA_BP_MODE_MASK) ? (typeFlags & VORTA_BP_MODE_MASK) : defaultBreakKind(s);
    if (connected(s)) {
        TransientStop stop(s);
        if (stop.begin() < 0) {
            return -1;
        }
        int result = insertBreakpoint(s, bp);
        session_noteResult(s, result);
        if (result < 0) {
            return -1;
        }
    } else {
        bp.implFlags = VORTA_BP_IMPL_PENDING; // inserted at Connect
    }
    // Reached only after a successful insertion or when not connected, so a refused breakpoint
    // leaves no entry behind.
    s.breakpoints.push_back(bp);
    return int(bp.handle);
}

int RADAZIRU_ClrBPEx(int handle)
{
    VORTA_LOCK_OR_RETURN(-1);
    return clearBreakpoints(s, uint32_t(handle));
}

int VORTA_FindBP_64(uint64_t addr)
{
    // Zero serves both for a lock that was not obtained and for an address without a breakpoint.
    VORTA_LOCK_OR_RETURN(0);
    for (const BreakpointEntry &bp : s.breakpoints) {
        if (bp.address == addr) {
            return int(bp.handle);
        }
    }
    return 0;
}

int RADAZIRU_FindBP(uint32_t addr)
{
    return VORTA_FindBP_64(addr);
}

// Returns the total count on success. A null info with index -1 just asks for that count; with
// info given, -1 looks up the handle in info->Handle, and 0 to count - 1 selects by position. The
// caller must set SizeOfStruct first.
int RADAZIRU_GetBPInfoEx(int index, VORTA_BP_INFO *info)
{
    VORTA_LOCK_OR_RETURN(-1);
    int count = int(s.breakpoints.size());
    if (!info) {
        return index == -1 ? count : -1;
    }
    if (info->SizeOfStruct != sizeof(VORTA_BP_INFO)) {
        return -1;
    }
    if (index == -1) {
        for (const BreakpointEntry &bp : s.breakpoints) {
            if (bp.handle == info->Handle) {
                fillBreakpointInfo(bp, info);
                return count;
            }
        }
        return -1;
    }
    if (index < 0 || index >= count) {
        return -1;
    }
    fillBreakpointInfo(s.breakpoints[size_t(index)], info);
    return count;
}

int RADAZIRU_SetDataEvent(VORTA_DATA_EVENT *event, uint32_t *handle)
{
    if (!event || event->SizeOfStruct != sizeof(VORTA_DATA_EVENT) ||
        event->Type != VORTA_DATA_EVENT_TYPE_BREAK) {
        return VORTA_ERR_DATA_EVENT_GENERIC;
    }
    VORTA_LOCK_OR_RETURN(VORTA_ERR_DATA_EVENT_GENERIC);
    if (s.state == SessionState::Lost) {
        return VORTA_ERR_DATA_EVENT_GENERIC;
    }
    WatchShape shape{};
    int shaped = shapeOf(*event, &shape);
    if (shaped < 0) {
        return shaped;
    }
    // Matching a data value needs a server that can compare it; none of ours can.
    if (event->DataMask != 0xFFFFFFFFu) {
        return VORTA_ERR_DATA_EVENT_NO_VALUE_MATCH;
    }
    DataEventEntry entry;
    entry.request = *event;
    entry.kind = shape.kind;
    entry.reportedMask = shape.mask;
    // Clearing the masked bits aligns the start to the block: address 0x20000006 with mask 3
    // watches 0x20000004 for 4 bytes.
    entry.watchAddress = uint64_t(event->Addr) & ~uint64_t(shape.mask);
    entry.length = shape.mask + 1u;
    if (connected(s)) {
        if (!s.backend->caps().watchpoints) {
            return VORTA_ERR_DATA_EVENT_NO_RESOURCE;
        }
        TransientStop stop(s);
        if (stop.begin() < 0) {
            return VORTA_ERR_DATA_EVENT_GENERIC;
        }
        int result = insertDataEvent(s, entry);
        if (result < 0) {
            // A lost connection is reported as a general error, so that the no-resource code is
            // left for a target that refused the watchpoint.
            return result == kErrLost ? VORTA_ERR_DATA_EVENT_GENERIC : VORTA_ERR_DATA_EVENT_NO_RESOURCE;
        }
    }
    // The handle is assigned only once insertion has succeeded or been deferred to Connect, so a
    // refused event uses up none.
    entry.handle = s.nextDataEventHandle++;
    if (s.nextDataEventHandle >= 0x7FFFFFFFu) {
        s.nextDataEventHandle = 1;
    }
    s.dataEvents.push_back(entry);
    if (handle) {
        *handle = entry.handle;
    }
    return 0;
}

int RADAZIRU_ClrDataEvent(uint32_t handle)
{
    VORTA_LOCK_OR_RETURN(-1);
    TransientStop stop(s);
    bool anyInserted = std::any_of(s.dataEvents.begin(), s.dataEvents.end(), [&](const DataEventEntry &e) {
        return e.inserted && (handle == VORTA_HANDLE_ALL || e.handle == handle);
    });
    if (anyInserted && connected(s) && stop.begin() < 0) {
        return -1;
    }
    int status = 0;
    bool found = false;
    for (auto it = s.dataEvents.begin(); it != s.dataEvents.end();) {
        if (handle != VORTA_HANDLE_ALL && it->handle != handle) {
            ++it;
            continue;
        }
        found = true;
        // Removal comes before the erase because removeDataEvent compares the entry with the
        // others still in the list to decide whether the watchpoint is shared.
        if (connected(s) && removeDataEvent(s, *it) < 0) {
            status = -1;
        }
        it = s.dataEvents.erase(it);
    }
    return found || handle == VORTA_HANDLE_ALL ? status : -1;
}

int RADAZIRU_GetWPInfoEx(int index, VORTA_WP_INFO *info)
{
    VORTA_LOCK_OR_RETURN(-1);
    int count = int(s.dataEvents.size());
    // Here -1 always asks for the count, even with info supplied; there is no lookup by handle as
    // in RADAZIRU_GetBPInfoEx.
    if (index == -1) {
        return count;
    }
    if (!info || info->SizeOfStruct != sizeof(VORTA_WP_INFO) || index < 0 || index >= count) {
        return -1;
    }
    fillDataEventInfo(s.dataEvents[size_t(index)], info);
    return count;
}

// Clearing everything succeeds because there is never anything to clear; other commands fail. No
// lock is taken, as no session state is used, and data is not read.
int VORTA_STRACE_Control(uint32_t cmd, void *data)
{
    // No backend gives instruction trace, so no trace event can be set.
    switch (cmd) {
    case VORTA_STRACE_CMD_CLR_ALL:
        return 0;
    default:
        return -1;
    }
}

} // extern "C"
