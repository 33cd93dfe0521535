// Target memory access through the probe (see TargetMemory.h).

#include "device/memory/TargetMemory.h"

#include "device/common/TargetState.h"
#include "device/log/DeviceLog.h"
#include "device/probe/Probe.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

enum : U32
{
    // A transfer must be larger than this to show progress; one of exactly 4000 bytes stays
    // silent.
    PROGRESS_MIN_BYTES = 4000,
    // Size of the per-thread scratch buffer for statuses nobody asked for; longer reads take one
    // from the heap.
    IGNORE_STATUS_BUFFER_SIZE = 5000,
    // A simple write is validated as allowed before start-up; the caller's flags decided the rest.
    SIMPLE_WRITE_FLAGS = MEMACC_ALLOW_EARLY,
};

// Depth of the halts this thread made for an access (the target is halted while it is above 0).
thread_local int t_AccessHaltDepth = 0;

// The choice of probe call below tests the zone pointer alone, so an empty name has to become null
// first.
const char *ZoneOrNull(const char *zone)
{
    return zone && zone[0] ? zone : nullptr;
}

// The size of the address space in bytes, or 0 for address sizes other than 1, 2 and 4. Test for 0
// before using the result as a limit or a mask.
U64 AddrSpaceLimit(U32 addrSize)
{
    switch (addrSize) {
    case 1:
        return 0x100ull;
    case 2:
        return 0x10000ull;
    case 4:
        return 0x100000000ull;
    default:
        return 0; // the whole 64-bit space
    }
}

// Whether [address, address + count) stays inside the core's address space.
bool IsInAddrSpace(U64 address, U32 count, U32 addrSize)
{
    // All ones is refused as an address for every address size, even where a single byte there
    // would still fit.
    if (address == ~0ull)
        return false;
    const U64 limit = AddrSpaceLimit(addrSize);
    // Address bits above the core's space are dropped before the test. With 2-byte addresses,
    // 0xFFF0 plus 16 bytes gives 0x10000 and passes, 17 bytes fail, and 0x1FFF0 is judged like
    // 0xFFF0. The sum is 64-bit, so it cannot wrap.
    if (limit)
        return (address & (limit - 1)) + count <= limit;
    // Subtracting on the right side avoids address + count, which could pass 2^64 and look small.
    return count == 0 || address <= ~0ull - (count - 1);
}

void FormatAddress(U64 address, U32 addrSize, char *text, size_t size)
{
    // Two hex digits per address byte, padded with zeros: on a 4-byte core 0x1F becomes 0000001F.
    // Size 0 prints without padding.
    if (addrSize == 0)
        std::snprintf(text, size, "%" PRIX64, address);
    else
        std::snprintf(text, size, "%0*" PRIX64, static_cast<int>(std::min<U32>(addrSize, 8) * 2), address);
}

// Marks the first `read` bytes good (0) and the rest failed (1). The clamp keeps count - good from
// wrapping if more was reported than asked for.
void SetStatus(U8 *status, U32 count, U32 read)
{
    if (!status)
        return;
    const U32 good = std::min(read, count);
    std::memset(status, 0, good);
    std::memset(status + good, 1, count - good);
}

// The halt a MEMACC_HALT access needs; resumes on destruction. `needed` false: does nothing.
class CAccessHalt
{
public:
    // The depth rises before the halt is requested; from then on IsHaltedForCaller answers true on
    // this thread, so nested accesses pass the permission check and do not halt again. Create the
    // object after taking the global lock, so that the resume runs before the lock is released.
    CAccessHalt(CTargetMemory &memory, bool needed) : m_Memory(memory), m_Active(needed)
    {
        if (!m_Active)
            return;
        t_AccessHaltDepth++;
        m_Memory.HaltBeforeMemoryIO();
    }
    ~CAccessHalt()
    {
        if (!m_Active)
            return;
        // Lowered before the resume, so that code called from there no longer takes the target as
        // halted by this access.
        t_AccessHaltDepth--;
        m_Memory.ResumeAfterMemoryIO();
    }
    // A copy would lower the depth and resume the target a second time.
    CAccessHalt(const CAccessHalt &) = delete;
    CAccessHalt &operator=(const CAccessHalt &) = delete;

private:
    CTargetMemory &m_Memory;
    bool m_Active;
};

void ShowProgressText(ITargetMemoryHost &host, U32 msgId)
{
    char text[128];
    host.ShowProgressText(Msg_GetText(static_cast<I32>(msgId), text, sizeof(text)));
}

// Moves `byteCount` bytes in chunks of `chunkSize` (0: one chunk) through `transfer`
// (offset, length, whether the chunk is the whole range) and returns the bytes moved.
// Large transfers show a progress display, which is ended in every case: one left open
// after a failed chunk would never close.
int TransferInChunks(ITargetMemoryHost &host, U32 byteCount, U32 chunkSize, U32 progressMsgId,
                     const std::function<int(U32 offset, U32 length, bool whole)> &transfer)
{
    // 10,000 bytes in chunks of 4096 give three transfers of 4096, 4096 and 1808 bytes and a
    // progress range of 0 to 2. An empty range has to return before the division below.
    const U32 chunk = (chunkSize == 0 || chunkSize > byteCount) ? byteCount : chunkSize;
    if (chunk == 0)
        return 0;
    const U32 count = (byteCount + chunk - 1) / chunk;
    const bool progress = byteCount > PROGRESS_MIN_BYTES;
    if (progress) {
        ShowProgressText(host, progressMsgId);
        if (count > 1)
            host.StartProgress(0, static_cast<int>(count - 1));
    }
    int total = 0;
    for (U32 i = 0; i < count; i++) {
        const U32 offset = i * chunk;
        // A short or failed chunk does not stop the loop, so the total is a sum and not the length
        // of an unbroken run from the start. The callback must return 0 on failure, since a
        // negative count would be subtracted.
        total += transfer(offset, std::min(chunk, byteCount - offset), byteCount == chunk);
        if (progress && count > 1)
            host.SetProgressValue(static_cast<int>(i));
    }
    if (progress)
        host.EndProgress();
    return total;
}

} // namespace

CTargetMemory::CTargetMemory(ITargetMemoryHost &host, IDeviceJobQueue &jobs, CProbe *probe)
    : m_Host(host), m_Jobs(jobs), m_Probe(probe)
{}

// ---- Permission and validation

bool CTargetMemory::IsHaltedForCaller()
{
    // The thread's own depth comes first because CAccessHalt stops the target through the probe
    // directly, and the host's state need not show that halt.
    if (t_AccessHaltDepth > 0 || m_Host.IsHaltedForJobs())
        return true;
    return m_Host.IsDeviceThread() ? m_Host.IsTargetHalted() : m_Host.IsStopped();
}

// The probe is asked last, so a disconnected or known halted target costs no probe call. An answer
// other than 1, an error included, leads to a halt.
bool CTargetMemory::NeedsAccessHalt(U32 flags)
{
    return (flags & MEMACC_HALT) && m_Host.IsConnected() && !IsHaltedForCaller() && m_Probe->IsHalted() != 1;
}

// Capability 1 is enough by itself, 2 counts only while the VAR_ALLOW_BMA_EMULATION system
// variable is nonzero, and other values rule out access to a running target.
bool CTargetMemory::IsBgMemAccessAvailable() const
{
    const U8 capability = m_Host.GetHWCapability(HW_CAP_BMA);
    if (capability == 1)
        return true;
    return capability == 2 && SysVar_GetValue(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)) != 0;
}

U32 CTargetMemory::GetDefaultMemAccessFlags() const
{
    // The two sets differ in bit 0x08 alone, which is added unless the capability is exactly 1.
    return m_Host.GetHWCapability(HW_CAP_BMA) == 1 ? 0x13u : 0x1Bu;
}

// Capability 2 gets MEMACC_HALT as well, even when IsBgMemAccessAvailable would accept it; only
// capability 1 does without the halt request.
U32 CTargetMemory::GetSymbolMemAccessFlags(bool itemWise) const
{
    U32 flags = MEMACC_DOWNLOAD;
    if (itemWise)
        flags |= MEMACC_ITEM_FALLBACK;
    if (m_Host.GetHWCapability(HW_CAP_BMA) != 1)
        flags |= MEMACC_HALT;
    return flags;
}

bool CTargetMemory::IsMemAccessAllowed(U32 flags)
{
    if (!m_Host.IsConnected())
        return false;
    // Incomplete start-up blocks even a halted target, so this test has to come before the halt
    // test. MEMACC_ALLOW_EARLY is the one way past it.
    if (!IsStartupComplete() && !(flags & MEMACC_ALLOW_EARLY))
        return false;
    if (IsHaltedForCaller())
        return true;
    // The access halts the target itself.
    if (flags & MEMACC_HALT)
        return true;
    return IsBgMemAccessAvailable();
}

// Returns 0 when the access may go ahead; otherwise logs the first reason that applies and returns
// -1. The range is tested before the permission, so a bad address is reported as such even while
// the target runs. The access width is not checked.
int CTargetMemory::ValidateMemoryAccessParams(bool isRead, U64 address, U32 byteCount, I8 accessWidth,
                                              U32 flags, const void *data, const U8 *status)
{
    (void)accessWidth;
    char reason[160] = {};
    const U32 addrSize = m_Host.GetCoreAddrSize();
    if (!m_Host.IsConnected()) {
        std::snprintf(reason, sizeof(reason), "not connected to target");
    } else if (!data) {
        std::snprintf(reason, sizeof(reason), "invalid data buffer");
    } else if (isRead && !status) {
        std::snprintf(reason, sizeof(reason), "invalid status buffer");
    } else if (byteCount == 0) {
        std::snprintf(reason, sizeof(reason), "byte count is 0");
    } else if (!IsInAddrSpace(address, byteCount, addrSize)) {
        char addressText[24];
        FormatAddress(address, addrSize, addressText, sizeof(addressText));
        std::snprintf(reason, sizeof(reason), "attempting to access %u bytes at invalid address %s",
                      byteCount, addressText);
    } else if (!IsMemAccessAllowed(flags)) {
        std::snprintf(reason, sizeof(reason),
                      "cannot access memory %" PRIX64
                      ", %X before startup completion or while target is running",
                      address, byteCount);
    } else {
        return 0;
    }
    char text[200];
    std::snprintf(text, sizeof(text), "%s%s", isRead ? "ReadMem: " : "WriteMem: ", reason);
    DeviceLog_Warn(text);
    return -1;
}

// ---- Probe calls

int CTargetMemory::ReadUnit(U64 address, U32 size, const char *zone, bool wide, U8 *data)
{
    // Size must be at most 8, the bytes copied out of value. The item status is dropped, so the
    // returned result is the caller's only sign of success, and the caller also has to swap the
    // bytes for the target.
    U64 value = 0;
    U8 itemStatus = 1;
    const int result = m_Probe->ReadMemUnit(address, size, &value, &itemStatus, zone, wide);
    // The library hands numeric values in host order: their bytes are the little-endian image.
    std::memcpy(data, &value, size);
    return result;
}

// Mirrors the read path: takes up to 8 bytes in target order and turns them into the host value
// the library expects. WriteMemChoice treats a result of 0 as success.
int CTargetMemory::WriteUnit(U64 address, U32 size, const char *zone, bool wide, const U8 *data)
{
    // Swap a copy: the caller's buffer stays as given (it may be written again).
    U8 bytes[8] = {};
    std::memcpy(bytes, data, size);
    m_Host.SwapForTargetEndianness(size, bytes, nullptr);
    U64 value = 0;
    std::memcpy(&value, bytes, size);
    return m_Probe->WriteMemUnit(address, size, value, zone, wide);
}

// Makes a single probe call for the whole range and returns the bytes read, or -1 when refused.
// The callers in this class already hold the global lock and it is taken again here, so it has to
// be a recursive one.
int CTargetMemory::ReadMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                                 U8 *data, U8 *status)
{
    if (!data || !status)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (ValidateMemoryAccessParams(true, address, byteCount, accessWidth, flags, data, status) < 0) {
        // A refused read still leaves zeros and failed statuses, so old buffer contents cannot
        // pass for target data.
        std::memset(data, 0, byteCount);
        SetStatus(status, byteCount, 0);
        return -1;
    }
    std::memset(data, 0, byteCount);
    zone = ZoneOrNull(zone);
    // Alignment decides between one item access and a byte stream: 4 bytes at 0x1004 go out as one
    // unit, while 4 bytes at 0x1002 leave a remainder of 2 and are streamed. Eight bytes in a
    // named zone are streamed even when aligned.
    const bool aligned = byteCount != 0 && address % byteCount == 0;
    const bool wide = m_Host.GetCoreAddrSize() > 4;
    const bool stream = (flags & MEMACC_BYTE_STREAM) != 0;
    const U32 width = accessWidth > 0 ? static_cast<U32>(accessWidth) : 0;
    U32 read = 0;
    if (!stream && byteCount == 1 && zone) {
        read = m_Probe->ReadMemStream(address, 1, data, width, zone, wide) == 1 ? 1 : 0;
    } else if (!stream && byteCount == 1) {
        read = ReadUnit(address, 1, nullptr, wide, data) == 1 ? 1 : 0;
    } else if (!stream && aligned && (byteCount == 2 || byteCount == 4 || (byteCount == 8 && !zone))) {
        const int items = ReadUnit(address, byteCount, zone, wide, data);
        // In a named zone a count above 1 is also a success; without a zone it must be exactly 1.
        const bool ok = zone ? items >= 1 : items == 1;
        // Reversed whether or not the read succeeded, as the library left the value.
        m_Host.SwapForTargetEndianness(byteCount, data, nullptr);
        read = ok ? byteCount : 0;
    } else {
        const int result = m_Probe->ReadMemStream(address, byteCount, data, width, zone, wide);
        // Errors become 0 and an answer above byteCount is cut, so the remainder computed below
        // cannot wrap.
        read = result < 0 ? 0 : std::min(static_cast<U32>(result), byteCount);
    }
    // Clears what a short or failed call may have left behind, so that bytes with status 1 hold 0.
    if (read < byteCount)
        std::memset(data + read, 0, byteCount - read);
    SetStatus(status, byteCount, read);
    return static_cast<int>(read);
}

// Reads item by item, so one unreadable item costs only its own bytes and the ones after it are
// still tried. The result is therefore a sum; which bytes are good shows in the statuses.
int CTargetMemory::ReadMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                                   U8 *data, U8 *status)
{
    if (!data || !status)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    const U32 itemSize = accessWidth > 0 ? static_cast<U32>(accessWidth) : 1;
    int total = 0;
    for (U32 offset = 0; offset < byteCount; offset += itemSize) {
        // The last item may be partial: never past the range.
        const U32 length = std::min(itemSize, byteCount - offset);
        const int read =
            ReadMemSimple(address + offset, length, accessWidth, flags, zone, data + offset, status + offset);
        if (read > 0)
            total += read;
        // Leaving before the loop adds itemSize keeps offset from wrapping past 32 bits when
        // byteCount is close to the maximum.
        if (byteCount - offset <= itemSize)
            break;
    }
    return total;
}

// Second stage of ReadMem: goes over the bytes the single read did not deliver in smaller chunks,
// and hands a chunk that falls short to ReadMemItemWise if MEMACC_ITEM_FALLBACK is set.
int CTargetMemory::ReadMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                                    const char *zone, U8 *data, U8 *status)
{
    if (!data || !status)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    return TransferInChunks(
        m_Host, byteCount, chunkSize, MSG_READING_MEMORY, [&](U32 offset, U32 length, bool whole) {
            int read = 0;
            if (!whole) {
                read = std::max(0, ReadMemSimple(address + offset, length, accessWidth, flags, zone,
                                                 data + offset, status + offset));
            } else {
                // The caller's whole read failed already; only the item fallback is left.
                SetStatus(status + offset, length, 0);
            }
            // ReadMemSimple delivers an unbroken run from the chunk's start, so the fallback
            // begins right behind it: after 100 of 256 bytes, the items cover the other 156 from
            // offset 100.
            if ((flags & MEMACC_ITEM_FALLBACK) && static_cast<U32>(read) < length)
                read += ReadMemItemWise(address + offset + read, length - read, accessWidth, flags, zone,
                                        data + offset + read, status + offset + read);
            return read;
        });
}

// Tries the range in one call first, then the rest in chunks. Returns 0 when refused, not -1. A
// chunk may succeed after an earlier one failed, so use the statuses, not the count, to find the
// good bytes.
int CTargetMemory::ReadMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                           const char *zone, U8 *data, U8 *status)
{
    if (!data || !status)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (ValidateMemoryAccessParams(true, address, byteCount, accessWidth, flags, data, status) < 0) {
        std::memset(data, 0, byteCount);
        SetStatus(status, byteCount, 0);
        return 0;
    }
    // Halt only a target that really runs: halting and resuming one that stopped on its own
    // (not yet seen by halt detection) would lose that stop.
    const bool halt = NeedsAccessHalt(flags);
    // The flag is dropped only when the halt is really made, because the depth then grants
    // permission. If the probe already reports a halt that the host does not show, the flag stays
    // and lets the nested read checks pass.
    if (halt)
        flags &= ~static_cast<U32>(MEMACC_HALT);
    CAccessHalt accessHalt(*this, halt);
    int read = std::max(0, ReadMemSimple(address, byteCount, accessWidth, flags, zone, data, status));
    // A chunkSize of 0 switches off both fallbacks, even with MEMACC_ITEM_FALLBACK set.
    if (static_cast<U32>(read) < byteCount && chunkSize != 0)
        read += ReadMemChunkWise(address + read, byteCount - read, chunkSize, accessWidth, flags, zone,
                                 data + read, status + read);
    return read;
}

// ReadMem refuses to work without a status buffer, so one is supplied here and its contents are
// dropped. The result is -1 only for null data, length 0 or a failed allocation; a refused read
// gives 0.
int CTargetMemory::ReadMemIgnoreStatus(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                                       const char *zone, U8 *data, U8 *status)
{
    if (!data || byteCount == 0)
        return -1;
    if (status)
        return ReadMem(address, byteCount, chunkSize, accessWidth, flags, zone, data, status);
    // Per thread: the GUI and the device thread both make periodic reads.
    thread_local U8 s_Status[IGNORE_STATUS_BUFFER_SIZE];
    if (byteCount <= IGNORE_STATUS_BUFFER_SIZE)
        return ReadMem(address, byteCount, chunkSize, accessWidth, flags, zone, data, s_Status);
    std::unique_ptr<U8[]> heap(new (std::nothrow) U8[byteCount]);
    if (!heap)
        return -1;
    return ReadMem(address, byteCount, chunkSize, accessWidth, flags, zone, data, heap.get());
}

// ---- Writes

int CTargetMemory::WriteMemChoice(U64 address, U32 byteCount, I8 accessWidth, const char *zone,
                                  const U8 *data)
{
    // Makes no permission check; both callers do that first. WriteUnit answers 0 for success, so
    // its result is turned into a byte count and each path reports bytes written, with 0 for a
    // failure.
    zone = ZoneOrNull(zone);
    const bool aligned = byteCount != 0 && address % byteCount == 0;
    const bool wide = m_Host.GetCoreAddrSize() > 4;
    const U32 width = accessWidth > 0 ? static_cast<U32>(accessWidth) : 0;
    if (byteCount == 1 && !zone)
        return WriteUnit(address, 1, nullptr, wide, data) == 0 ? 1 : 0;
    // A single byte in a named zone matches neither test and goes to the stream call, as in
    // ReadMemSimple.
    if (aligned && (byteCount == 2 || byteCount == 4 || (byteCount == 8 && !zone)))
        return WriteUnit(address, byteCount, zone, wide, data) == 0 ? static_cast<int>(byteCount) : 0;
    const int result = m_Probe->WriteMemStream(address, byteCount, data, width, zone, wide);
    return result < 0 ? 0 : static_cast<int>(std::min(static_cast<U32>(result), byteCount));
}

int CTargetMemory::WriteMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                                  const U8 *data)
{
    if (!data)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    // Checked with fixed flags instead of the caller's. MEMACC_HALT is not named among them, so
    // the target has to count as halted for this thread already or allow background access.
    if (ValidateMemoryAccessParams(false, address, byteCount, accessWidth, SIMPLE_WRITE_FLAGS, data,
                                   nullptr) < 0)
        return -1;
    // Skips the choice of item size: even an aligned word goes out as a stream.
    if (flags & MEMACC_BYTE_STREAM) {
        const int result = m_Probe->WriteMemStream(address, byteCount, data,
                                                   accessWidth > 0 ? static_cast<U32>(accessWidth) : 0,
                                                   ZoneOrNull(zone), m_Host.GetCoreAddrSize() > 4);
        return result < 0 ? 0 : static_cast<int>(std::min(static_cast<U32>(result), byteCount));
    }
    return WriteMemChoice(address, byteCount, accessWidth, zone, data);
}

// Checks and writes each item by itself; a refused item is logged and skipped while later ones are
// still tried. The result is a sum, and there is no status buffer to show where the gaps are.
int CTargetMemory::WriteMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                                    const U8 *data)
{
    if (!data)
        return 0;
    (void)flags;
    std::lock_guard lock(m_Host.GetGlobalLock());
    const U32 itemSize = accessWidth > 0 ? static_cast<U32>(accessWidth) : 1;
    const U32 addrSize = m_Host.GetCoreAddrSize();
    int total = 0;
    for (U32 offset = 0; offset < byteCount; offset += itemSize) {
        const U32 length = std::min(itemSize, byteCount - offset);
        const U64 itemAddress = address + offset;
        char reason[160] = {};
        if (!m_Host.IsConnected()) {
            std::snprintf(reason, sizeof(reason), "not connected to target");
        } else if (!IsInAddrSpace(itemAddress, length, addrSize)) {
            char addressText[24];
            FormatAddress(itemAddress, addrSize, addressText, sizeof(addressText));
            std::snprintf(reason, sizeof(reason), "attempting to access %u bytes at invalid address %s",
                          length, addressText);
        } else if (!IsHaltedForCaller() && !IsBgMemAccessAvailable()) {
            std::snprintf(reason, sizeof(reason),
                          "cannot access memory %" PRIX64
                          ", %X before startup completion or while target is running",
                          itemAddress, length);
        }
        if (reason[0]) {
            char text[200];
            std::snprintf(text, sizeof(text), "WriteMem: %s", reason);
            DeviceLog_Warn(text);
        } else {
            total += WriteMemChoice(itemAddress, length, accessWidth, zone, data + offset);
        }
        // Ends the loop before offset can wrap, as in ReadMemItemWise.
        if (byteCount - offset <= itemSize)
            break;
    }
    return total;
}

int CTargetMemory::WriteMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                                     const char *zone, const U8 *data)
{
    if (!data)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    return TransferInChunks(
        m_Host, byteCount, chunkSize, MSG_WRITING_MEMORY, [&](U32 offset, U32 length, bool whole) {
            int written = 0;
            // A single chunk covering the whole range would repeat the write that WriteMem has
            // just tried, so it is left to the item fallback, and without that flag nothing is
            // written.
            if (!whole)
                written = std::max(
                    0, WriteMemSimple(address + offset, length, accessWidth, flags, zone, data + offset));
            if ((flags & MEMACC_ITEM_FALLBACK) && static_cast<U32>(written) < length)
                written += WriteMemItemWise(address + offset + written, length - written, accessWidth, flags,
                                            zone, data + offset + written);
            return written;
        });
}

// Goes through the same stages as ReadMem, but a refused call returns -1 here, not 0.
int CTargetMemory::WriteMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                            const char *zone, const U8 *data)
{
    if (!data)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (ValidateMemoryAccessParams(false, address, byteCount, accessWidth, flags, data, nullptr) < 0)
        return -1;
    const bool halt = NeedsAccessHalt(flags);
    if (halt)
        flags &= ~static_cast<U32>(MEMACC_HALT);
    // Declared after the lock and before the download bracket, so the target is resumed once
    // EndDownload is through and while the lock is still held.
    CAccessHalt accessHalt(*this, halt);
    const bool download = (flags & MEMACC_DOWNLOAD) != 0;
    if (download)
        BeginDownload();
    int written = std::max(0, WriteMemSimple(address, byteCount, accessWidth, flags, zone, data));
    if (static_cast<U32>(written) < byteCount && chunkSize != 0)
        written += WriteMemChunkWise(address + written, byteCount - written, chunkSize, accessWidth, flags,
                                     zone, data + written);
    // The result of ending the download does not change the return value: written counts what the
    // probe calls accepted, and a negative end code is kept in m_LastDownloadError.
    if (download)
        EndDownload(false);
    return written;
}

// `ranges` holds pairs of start and end, the end excluded, and `data` holds their bytes back to
// back. For 0x1000..0x1010 and 0x2000..0x2008 the first range takes data bytes 0 to 15 and the
// second 16 to 23. With a byteCount of 20 the second no longer fits, so the loop ends after 16
// bytes.
int CTargetMemory::WriteMemMultiple(U32 count, const U64 *ranges, U32 byteCount, const U8 *data,
                                    U32 chunkSize, I8 accessWidth, U32 flags, const char *zone)
{
    if (!ranges || !data || count == 0)
        return 0;
    std::lock_guard lock(m_Host.GetGlobalLock());
    const bool halt = NeedsAccessHalt(flags);
    if (halt)
        flags &= ~static_cast<U32>(MEMACC_HALT);
    // One halt and one download bracket span all ranges, so the target is not stopped and resumed
    // for each of them.
    CAccessHalt accessHalt(*this, halt);
    const bool download = (flags & MEMACC_DOWNLOAD) != 0;
    if (download)
        BeginDownload();
    // With the flag left in, each WriteMem would open and close a bracket of its own inside this
    // one.
    const U32 innerFlags = flags & ~static_cast<U32>(MEMACC_DOWNLOAD);
    U64 used = 0;
    int total = 0;
    for (U32 i = 0; i < count; i++) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        // An empty or reversed range is malformed: nothing after it is trusted either.
        if (end <= start || end - start > 0xFFFFFFFFull) {
            DeviceLog_Warn("WriteMem: invalid address range");
            break;
        }
        const U64 length = end - start;
        if (used + length > byteCount)
            break;
        const int written =
            WriteMem(start, static_cast<U32>(length), chunkSize, accessWidth, innerFlags, zone, data + used);
        if (written > 0)
            total += written;
        // Advances even after a failed write, so the following ranges still find their own bytes.
        used += length;
    }
    if (download)
        EndDownload(false);
    return total;
}

// ---- Download bracket, erase, halt around I/O

int CTargetMemory::BeginDownload()
{
    // The breakpoint hook runs before the probe opens the download, and an unset hook is skipped.
    // The probe's answer is not examined, so 0 means only that the target was connected.
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("BeginDL: not connected");
        return -1;
    }
    if (m_ClearBreakpointsForDownload)
        m_ClearBreakpointsForDownload();
    m_Probe->BeginDownload(0);
    return 0;
}

// Works in a fixed order: optional halt, the probe's end of download, breakpoints restored,
// optional resume, then a comparison of the probe's run state with the host's. Returns the probe's
// code, or -1 when not connected.
int CTargetMemory::EndDownload(bool doHalt)
{
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("EndDL: not connected");
        return -1;
    }
    if (doHalt) {
        // Clearing doHalt also cancels the resume further down, so a target that was halted before
        // the call is not started by it.
        if (IsHaltedForCaller())
            doHalt = false;
        else
            m_Probe->Halt();
    }
    ShowProgressText(m_Host, MSG_WRITING_MEMORY);
    m_Host.StartProgress(0, 0);
    const int code = m_Probe->EndDownload();
    m_Host.EndProgress();
    // Breakpoints go back before the resume below; otherwise the target could run past them.
    if (m_RestoreBreakpointsAfterDownload)
        m_RestoreBreakpointsAfterDownload();
    if (doHalt && m_Host.IsRunning())
        m_Probe->GoEx(0xFFFFFFFFu, 1);
    // The connection is tested again before the probe is asked. A negative answer is passed on as
    // an invalid halt status. An answer of 0 while the host holds the target as not running is
    // reported as a resume by the download, unless a halt is still being evaluated.
    if (m_Host.IsConnected()) {
        const int answer = m_Probe->IsHalted();
        if (answer < 0) {
            m_Host.OnInvalidHaltStatus();
        } else if (answer == 0 && !m_Host.IsRunning() && m_Host.IsConnected() &&
                   !m_Host.IsHaltUnderEvaluation()) {
            m_Host.ReportResumedByDownload();
        }
    }
    // Only a negative code is kept as the last error; 0 or above clears it, though the code itself
    // is returned unchanged.
    if (code < 0) {
        m_LastDownloadError.store(code);
        char text[128];
        std::snprintf(text, sizeof(text), "RADAZIRU_EndDownload: Vorta API call returned error code %d",
                      code);
        DeviceLog_Warn(text);
    } else {
        m_LastDownloadError.store(0);
    }
    return code;
}

// Reduces the probe's answer to 0 or -1; positive answers count as success.
int CTargetMemory::EraseChip()
{
    std::lock_guard lock(m_Host.GetGlobalLock());
    if (!m_Host.IsConnected())
        return -1;
    return m_Probe->EraseChip() >= 0 ? 0 : -1;
}

// The probe's answer is not examined, so CAccessHalt goes on as if halted even when the request
// failed.
void CTargetMemory::HaltBeforeMemoryIO()
{
    if (m_Host.IsConnected())
        m_Probe->Halt();
}

// Tests the connection anew, as it may have been lost during the access since the halt.
void CTargetMemory::ResumeAfterMemoryIO()
{
    if (m_Host.IsConnected())
        m_Probe->GoEx(0xFFFFFFFFu, 1);
}

// Takes the lock that BeginDownload and EndDownload hold while calling the hooks, so they cannot
// be exchanged in the middle of a call. The hooks themselves therefore run with the global lock
// held.
void CTargetMemory::SetDownloadBreakpointHooks(std::function<void()> clearBefore,
                                               std::function<void()> restoreAfter)
{
    std::lock_guard lock(m_Host.GetGlobalLock());
    m_ClearBreakpointsForDownload = std::move(clearBefore);
    m_RestoreBreakpointsAfterDownload = std::move(restoreAfter);
}

// ---- Job handlers and posters

namespace {

// A negative width stands for the VAR_ACCESS_WIDTH system variable. It is looked up when the job
// is posted, so a later change does not affect jobs already queued.
int ResolveAccessWidth(int accessWidth)
{
    if (accessWidth >= 0)
        return accessWidth;
    return static_cast<int>(SysVar_GetValue(SysVar_GetRow(VAR_ACCESS_WIDTH)));
}

} // namespace

// The handlers capture this, so the object has to outlive every job that can still reach them.
// Argument and parameter positions must match those filled in by the posting methods below.
void CTargetMemory::InstallJobHandlers()
{
    m_Jobs.InstallJobHandler(JT_READ_MEM, [this](DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg1);
        // ReadMem clears and fills count bytes in both buffers, so their sizes have to be checked
        // against the count first.
        if (Job_ParamBytes(job, 0) < count || Job_ParamBytes(job, 1) < count)
            return -1;
        const int read = ReadMem(job->Arg0, count, static_cast<U32>(job->Arg2), static_cast<I8>(job->Arg3),
                                 job->Arg4, Job_Text(job, 2), job->DynParam0, job->DynParam1);
        // Widened as a signed number before the cast, so a result of -1 is stored as all ones and
        // can be read back as -1.
        job->Result0 = static_cast<U64>(static_cast<I64>(read));
        // A partial read is a success, because the status parameter shows which bytes are good; a
        // read without a single byte fails the job.
        return read > 0 ? read : -1;
    });
    m_Jobs.InstallJobHandler(JT_WRITE_MEM, [this](DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg1);
        if (count == 0 || Job_ParamBytes(job, 0) < count)
            return -1;
        const int written = WriteMem(job->Arg0, count, static_cast<U32>(job->Arg2),
                                     static_cast<I8>(job->Arg3), job->Arg4, Job_Text(job, 1), job->DynParam0);
        job->Result0 = static_cast<U64>(static_cast<I64>(written));
        // A write that left bytes unwritten did not do what was asked.
        return written == static_cast<int>(count) ? written : -1;
    });
    m_Jobs.InstallJobHandler(JT_WRITE_MEM_MULTIPLE, [this](DEVICE_JOB *job) {
        const U32 count = static_cast<U32>(job->Arg0);
        const U32 bytes = static_cast<U32>(job->Arg1);
        // A range takes 16 bytes, two U64 values. Dividing the parameter's size instead of
        // multiplying count keeps a large count from overflowing the test.
        if (count == 0 || Job_ParamBytes(job, 0) / 16 < count || Job_ParamBytes(job, 1) < bytes)
            return -1;
        // Copied out because the parameter is a plain byte buffer, which need not be aligned for
        // U64 access.
        std::vector<U64> ranges(2 * static_cast<size_t>(count));
        std::memcpy(ranges.data(), job->DynParam0, ranges.size() * sizeof(U64));
        // Success is measured against the sum of the range lengths: ranges of 16 and 8 bytes
        // expect 24, so if the data covers only the first, 16 bytes are written and the job fails.
        U64 expected = 0;
        for (U32 i = 0; i < count; i++)
            expected += ranges[2 * i + 1] > ranges[2 * i] ? ranges[2 * i + 1] - ranges[2 * i] : 0;
        const int written =
            WriteMemMultiple(count, ranges.data(), bytes, job->DynParam1, static_cast<U32>(job->Arg2),
                             static_cast<I8>(job->Arg3), job->Arg4, Job_Text(job, 2));
        job->Result0 = static_cast<U64>(static_cast<I64>(written));
        // Ranges dropped because the data ran short are a failure, not a silent success.
        return written > 0 && static_cast<U64>(written) == expected ? written : -1;
    });
    m_Jobs.InstallJobHandler(JT_END_DOWNLOAD, [this](DEVICE_JOB *job) {
        // Only Arg1 is used here, nonzero asking for a halt; the mode in Arg0 and the attached
        // program path are not read by this handler.
        const int code = EndDownload(job->Arg1 != 0);
        job->Result0 = static_cast<U64>(static_cast<I64>(code));
        return code < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_ERASE_CHIP, [this](DEVICE_JOB *) { return EraseChip(); });
}

// Arg1 stays 0, so the handler ends the download without halting a running target.
int CTargetMemory::EndDownloadAsync(const char *programPath, int downloadMode, DEVICE_JOB_TICKET *ticket)
{
    DEVICE_JOB job{};
    job.JobType = JT_END_DOWNLOAD;
    job.Arg0 = static_cast<U64>(static_cast<I64>(downloadMode));
    job.Arg1 = 0;
    if (m_Jobs.AttachJobText(&job, 0, programPath) < 0)
        return -1;
    return m_Jobs.QueueJobOn(&job, JOB_QUEUE_AUTO, ticket);
}

// Parameter 0 takes the data, 1 the statuses and 2 the zone, as the JT_READ_MEM handler expects.
// The job carries its own buffers, since the caller does not wait for the read.
int CTargetMemory::ReadMemAsync(U64 address, U32 byteCount, U32 chunkSize, int accessWidth, U32 flags,
                                const char *zone, int queue)
{
    if (byteCount == 0)
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_MEM;
    job.Arg0 = address;
    job.Arg1 = byteCount;
    job.Arg2 = chunkSize;
    job.Arg3 = static_cast<U64>(ResolveAccessWidth(accessWidth));
    job.Arg4 = flags;
    if (m_Jobs.AttachJobParam(&job, 0, byteCount, nullptr) < 0 ||
        m_Jobs.AttachJobParam(&job, 1, byteCount, nullptr) < 0 || m_Jobs.AttachJobText(&job, 2, zone) < 0) {
        // An attachment that fails may follow others that succeeded, and the job is not queued, so
        // they have to be freed here.
        Job_FreeDynParams(&job);
        return -1;
    }
    // Statuses start as failed, so a job that ends before ReadMem fills them does not show unread
    // bytes as good.
    std::memset(job.DynParam1, 1, byteCount);
    return m_Jobs.QueueJobOn(&job, queue, nullptr);
}

// The data is parameter 0 and the zone parameter 1, one index lower than in a read job because a
// write has no status buffer.
int CTargetMemory::WriteMemAsync(U64 address, U32 byteCount, const U8 *data, U32 chunkSize, int accessWidth,
                                 U32 flags, const char *zone)
{
    if (!data || byteCount == 0)
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_MEM;
    job.Arg0 = address;
    job.Arg1 = byteCount;
    job.Arg2 = chunkSize;
    job.Arg3 = static_cast<U64>(ResolveAccessWidth(accessWidth));
    job.Arg4 = flags;
    if (m_Jobs.AttachJobParam(&job, 0, byteCount, data) < 0 || m_Jobs.AttachJobText(&job, 1, zone) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    return m_Jobs.QueueJobOn(&job, JOB_QUEUE_AUTO, nullptr);
}

int CTargetMemory::WriteMemMultipleAsync(U32 count, const U64 *ranges, U32 byteCount, const U8 *data,
                                         U32 chunkSize, U32 flags, const char *zone,
                                         DEVICE_JOB_TICKET *ticket)
{
    // The limit on count keeps count * 16 within JOB_DYN_PARAM_MAX_SIZE, so the size passed for
    // the ranges below cannot overflow.
    if (count == 0 || !ranges || !data || byteCount == 0 || count > JOB_DYN_PARAM_MAX_SIZE / 16)
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_MEM_MULTIPLE;
    job.Arg0 = count;
    job.Arg1 = byteCount;
    job.Arg2 = chunkSize;
    // The width is fixed at 0 and the system variable is not consulted: stream calls get 0, and
    // the item fallback goes byte by byte.
    job.Arg3 = 0;
    job.Arg4 = flags;
    if (m_Jobs.AttachJobParam(&job, 0, count * 16, ranges) < 0 ||
        m_Jobs.AttachJobParam(&job, 1, byteCount, data) < 0 || m_Jobs.AttachJobText(&job, 2, zone) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    return m_Jobs.QueueJobOn(&job, JOB_QUEUE_AUTO, ticket);
}
