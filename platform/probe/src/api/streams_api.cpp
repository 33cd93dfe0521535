// Streams and clock. SWO, power trace and hardware instruction trace are absent on every backend
// here, and say so the way the debugger expects; terminal channels and sampling are not served yet.
#include "api/api_common.h"
#include "core/command_parser.h"

#include <cstring>

using namespace vorta;

namespace {

constexpr uint32_t kDefaultMaxSwoHz = 2000000;

} // namespace

extern "C" {

int RADAZIRU_SWO_Control(uint32_t cmd, void *data)
{
    // Emptying (all, or n bytes of) the SWO buffer always succeeds: it is empty.
    return cmd == VORTA_SWO_CMD_FLUSH ? 0 : -1;
}

int RADAZIRU_SWO_EnableTarget(uint32_t cpuHz, uint32_t swoHz, int mode, uint32_t portMask)
{
    return -1;
}

int RADAZIRU_SWO_DisableTarget(uint32_t portMask)
{
    return 0;
}

int RADAZIRU_SWO_ReadStimulus(int port, uint8_t *data, uint32_t numBytes)
{
    return 0;
}

int RADAZIRU_SWO_GetCompatibleSpeeds(uint32_t cpuHz, uint32_t maxSwoHz, uint32_t *speeds, uint32_t numEntries)
{
    if (!speeds || cpuHz == 0) {
        return 0;
    }
    uint32_t limit = maxSwoHz ? maxSwoHz : kDefaultMaxSwoHz;
    uint32_t count = 0;
    for (uint32_t prescaler = 1; count < numEntries && prescaler <= 8192; ++prescaler) {
        uint32_t speed = cpuHz / prescaler;
        if (speed <= limit && speed > 0) {
            speeds[count++] = speed;
        }
    }
    return int(count);
}

int VORTA_STRACE_Config(const char *config)
{
    if (!config) {
        return -1;
    }
    ProbeCommand command;
    std::string error;
    if (command_parse(config, &command, &error) < 0 || command.kind != CommandKind::PortWidth) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    s.strPortWidth = uint32_t(command.numbers[0]);
    return 0;
}

int VORTA_STRACE_Start(void)
{
    return -1;
} // no hardware instruction trace
int VORTA_STRACE_Stop(void)
{
    return 0;
}
int VORTA_STRACE_Read(uint32_t *pcs, uint32_t numItems)
{
    return 0;
}

int VORTA_STRACE_ReadEx(uint32_t *pcs, uint32_t numItems, VORTA_STRACE_TIMESTAMP_INFO *timestamps,
                        int *numTimestamps, uint32_t flags)
{
    if (numTimestamps) {
        *numTimestamps = 0;
    }
    return 0;
}

int VORTA_STRACE_GetInstStats(void *items, uint32_t startAddr, uint32_t numItems, uint32_t itemSize,
                              uint32_t type)
{
    return -1;
}

int VORTA_QLTERMINAL_Control(uint32_t cmd, void *data)
{
    return cmd == VORTA_QLT_CMD_STOP ? 0 : -1;
}
int VORTA_QLTERMINAL_Read(uint32_t bufferIndex, char *data, uint32_t numBytes)
{
    return -1;
}
int VORTA_QLTERMINAL_Write(uint32_t bufferIndex, const char *data, uint32_t numBytes)
{
    return -1;
}

int VORTA_HSS_Start(VORTA_HSS_MEM_BLOCK_DESC *blocks, int numBlocks, int periodUs, int flags)
{
    if (numBlocks > 511) {
        return VORTA_HSS_ERR_TOO_MANY_BLOCKS;
    }
    return VORTA_HSS_ERR_NOT_SUPPORTED;
}
int VORTA_HSS_Stop(void)
{
    return 0;
}
int VORTA_HSS_Read(void *buffer, uint32_t size)
{
    return 0;
}

int VORTA_POWERTRACE_Control(uint32_t cmd, void *in, void *out)
{
    if (cmd == VORTA_POWERTRACE_CMD_GET_CAPS) {
        // Answered, with no channel: "capable" reads false and no start can find its channels.
        VORTA_POWERTRACE_CAPS *caps = static_cast<VORTA_POWERTRACE_CAPS *>(out);
        if (!caps || caps->SizeOfStruct != sizeof(VORTA_POWERTRACE_CAPS)) {
            return -1;
        }
        caps->ChannelMask = 0;
        caps->Flags = 0;
        return 0;
    }
    return -1;
}

int VORTA_POWERTRACE_Read(uint64_t *samples, uint32_t numSamples)
{
    return 0;
}

int RADAZIRU_MeasureCPUSpeedEx(uint32_t ramAddr, int preserveMem, int allowFail)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected || !s.backend || s.run != RunState::Halted) {
        return -1;
    }
    // QEMU's guest sees virtual time: its clock is the board's nominal one.
    const DeviceEntry *device = session_device();
    if (s.backend->kind() == BackendKind::Qemu && device && device->clockHz > 0) {
        return int(device->clockHz);
    }
    return -1;
}

} // extern "C"
