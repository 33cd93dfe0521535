/*
 * Routes the window's questions and requests through a replaceable function table, whose default
 * entries look up the existing device anew on each call and cope with there being none. Starts and
 * stops become jobs on the device's queue, while reads go to its streams. Two pure helpers prepare
 * a start: the period from a rate and the flat list of range bounds.
 */
#include "timeline/sampling/DataSamplingControl.h"

#include "device/Device.h"

namespace {

constexpr U64 PICOSECONDS_PER_SECOND = 1000000000000ULL;
constexpr U64 PICOSECONDS_PER_MICROSECOND = 1000000ULL;
constexpr U32 BYTES_PER_RANGE = 2 * sizeof(U64);

CDevice *Existing()
{
    return CDevice::GetExisting();
}

bool RealIsConnected()
{
    const CDevice *device = Existing();
    return device && device->IsConnected();
}

bool RealIsHalted()
{
    const CDevice *device = Existing();
    // Without a device the target counts as halted, while the other state queries answer false.
    return !device || device->IsHalted();
}

bool RealIsSamplingRunning()
{
    const CDevice *device = Existing();
    return device && device->IsHSSActive();
}

bool RealHasBackgroundMemoryAccess()
{
    const CDevice *device = Existing();
    return device && device->GetHWCapability(HW_CAP_BMA) == 1;
}

bool RealIsStopQueued()
{
    CDevice *device = Existing();
    return device && device->FindQueuedJob(JT_STOP_HSS, JOB_QUEUE_ALL, 0) >= 0;
}

// Returns -1 with nothing queued when there is no device or the parameter block cannot be
// attached.
int PostTyped(int type, U64 arg0, U64 arg1, U64 arg2, U32 paramSize, const void *param)
{
    CDevice *device = Existing();
    if (!device)
        return -1;
    DEVICE_JOB job{};
    job.JobType = type;
    job.Arg0 = arg0;
    job.Arg1 = arg1;
    job.Arg2 = arg2;
    if (paramSize && CDevice::SetJobParam(&job, 0, paramSize, param) < 0)
        return -1;
    return device->PostJob(&job, JOB_QUEUE_AUTO);
}

int RealPostStart(U32 count, U32 periodUs, const U64 *ranges)
{
    constexpr U64 ONE_SHOT_OFF = 1; // flags of the start: sample continuously
    // Each range is a pair of U64, so 3 ranges send 48 bytes.
    return PostTyped(JT_START_HSS, count, periodUs, ONE_SHOT_OFF, count * BYTES_PER_RANGE, ranges);
}

int RealPostStop()
{
    return RealIsConnected() ? PostTyped(JT_STOP_HSS, 0, 0, 0, 0, nullptr) : -1;
}

int RealPostRead()
{
    CDevice *device = Existing();
    return device ? device->GetStreams().ReadHSSAsync() : -1;
}

const DATA_SAMPLING_DEVICE REAL_DEVICE = {
    RealIsConnected,  RealIsHalted,  RealIsSamplingRunning, RealHasBackgroundMemoryAccess,
    RealIsStopQueued, RealPostStart, RealPostStop,          RealPostRead};

const DATA_SAMPLING_DEVICE *g_Device = &REAL_DEVICE; // GUI thread

} // namespace

void DataSampling_SetDevice(const DATA_SAMPLING_DEVICE *device)
{
    // Only the pointer is kept, so a replacement table must outlive its use. Null maps to the real
    // table, which keeps g_Device dereferenceable.
    g_Device = device ? device : &REAL_DEVICE;
}

const DATA_SAMPLING_DEVICE &DataSampling_GetDevice()
{
    return *g_Device;
}

U32 DataSampling_PeriodOfRate(U64 hz)
{
    if (hz == 0)
        return 0;
    // Both divisions round down: 3000 Hz gives 333333333 ps, then 333 us. Rates above 1 MHz would
    // reach 0, the value for Off, hence the floor of 1.
    const U64 us = (PICOSECONDS_PER_SECOND / hz) / PICOSECONDS_PER_MICROSECOND;
    return U32(std::max<U64>(us, 1));
}

bool DataSampling_BuildStartRanges(const QAddrRanges &ranges, std::vector<U64> *pairs)
{
    pairs->clear();
    if (ranges.isEmpty() || U64(ranges.size()) > DATA_SAMPLING_MAX_START_RANGES)
        return false;
    pairs->reserve(size_t(ranges.size()) * 2);
    for (const CAddrRange &range : ranges) {
        pairs->push_back(range.start);
        pairs->push_back(range.End());
    }
    return true;
}
