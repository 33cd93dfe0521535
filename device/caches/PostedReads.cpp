/*
 * Reads target memory, registers and a named system register on the device thread for a caller
 * that waits only up to a time limit. Each function checks its arguments, copies its inputs into
 * the posted lambda and waits in RunPosted. The lambda writes only to the shared POSTED_READ, and
 * results reach the caller's buffers only after the call ended in time, so a late read touches no
 * caller memory. The device is captured as a plain pointer and must outlive such a read.
 */
#include "device/caches/PostedReads.h"

#include "device/Device.h"
#include "device/DeviceThreadCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a posted read writes: owned by the call, since after a time-out it may still run.
struct POSTED_READ
{
    int Result = POSTED_READ_FAILED;
    std::vector<U8> Bytes;
    std::vector<U8> Status;
    std::vector<U64> Values;
};

// Preset for each byte or register, so an entry the read leaves alone stays marked as not read.
constexpr U8 kNotRead = 1;

// Runs `read` on the device thread within the time limit: false when it did not end in time (or
// the caller holds a lock that forbids waiting for the device thread).
template <class READ> bool RunPosted(const std::shared_ptr<POSTED_READ> &posted, READ read)
{
    return DeviceCalls_Run([posted, read] { read(*posted); }) == DEVICE_CALL_DONE;
}

} // namespace

int PostedReads_Mem(CDevice &device, U64 address, U32 length, U32 chunkSize, I8 accessWidth, U32 flags,
                    const char *zone, U8 *data, U8 *status)
{
    if (!data || length == 0)
        return POSTED_READ_FAILED;
    auto posted = std::make_shared<POSTED_READ>();
    posted->Bytes.assign(length, 0);
    posted->Status.assign(length, kNotRead);
    // Copied because the caller's string may be gone when a late read runs; hasZone keeps a null
    // zone distinct from an empty name.
    const std::string zoneName = zone ? zone : "";
    const bool hasZone = zone != nullptr;
    CDevice *target = &device;
    const bool done = RunPosted(posted, [=](POSTED_READ &read) {
        read.Result = target->ReadMemIgnoreStatus(address, length, chunkSize, accessWidth, flags,
                                                  hasZone ? zoneName.c_str() : nullptr, read.Bytes.data(),
                                                  read.Status.data());
    });
    if (!done) {
        // posted->Status is not copied here, since the late read may still be writing it; data
        // stays untouched.
        if (status)
            std::memset(status, kNotRead, length);
        return POSTED_READ_TIMED_OUT;
    }
    // Also runs after a failed read: bytes it did not fill arrive as 0 with status 1.
    std::memcpy(data, posted->Bytes.data(), length);
    if (status)
        std::memcpy(status, posted->Status.data(), length);
    return posted->Result < 0 ? POSTED_READ_FAILED : posted->Result;
}

int PostedReads_Regs(CDevice &device, U32 count, const U32 *probeRegIndexes, U64 *values, U8 *statuses)
{
    if (count == 0 || !probeRegIndexes || !values)
        return POSTED_READ_FAILED;
    auto posted = std::make_shared<POSTED_READ>();
    // A register the read leaves alone comes back as all ones.
    posted->Values.assign(count, ~0ull);
    posted->Status.assign(count, kNotRead);
    const std::vector<U32> indexes(probeRegIndexes, probeRegIndexes + count);
    CDevice *target = &device;
    const bool done = RunPosted(posted, [=](POSTED_READ &read) {
        read.Result = target->ReadRegs(count, indexes.data(), read.Values.data(), read.Status.data());
    });
    if (!done) {
        if (statuses)
            std::memset(statuses, kNotRead, count);
        return POSTED_READ_TIMED_OUT;
    }
    std::copy(posted->Values.begin(), posted->Values.end(), values);
    if (statuses)
        std::copy(posted->Status.begin(), posted->Status.end(), statuses);
    return posted->Result < 0 ? POSTED_READ_FAILED : posted->Result;
}

int PostedReads_SysReg(CDevice &device, const char *name, U64 *value)
{
    if (!name || !value)
        return POSTED_READ_FAILED;
    auto posted = std::make_shared<POSTED_READ>();
    posted->Values.assign(1, 0);
    const std::string registerName = name;
    CDevice *target = &device;
    const bool done = RunPosted(posted, [=](POSTED_READ &read) {
        read.Result = target->ReadSysReg(registerName.c_str(), &read.Values[0]);
    });
    if (!done)
        return POSTED_READ_TIMED_OUT;
    // Here a positive result is a failure too, and *value keeps its old content.
    if (posted->Result != 0)
        return POSTED_READ_FAILED;
    *value = posted->Values[0];
    return 0;
}
