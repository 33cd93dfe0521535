// Streams and clock. SWO and power trace are absent on every backend here, and say so the way the
// debugger expects; instruction trace comes only from the QEMU probe's execution log. QLT terminal channels
// and high-speed sampling are served by memory accesses of the running target, where the backend reads
// without stopping it.
#include "api/api_common.h"
#include "core/command_parser.h"
#include "core/hss_sampler.h"
#include "core/inst_trace.h"
#include "core/log.h"
#include "core/qlt_channels.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace vorta;

namespace {

constexpr uint32_t kDefaultMaxSwoHz = 2000000;
constexpr int kMaxHssBlocks = 511;
// A record must fit the reads the debugger makes (200,000 bytes); far below that keeps it sane.
constexpr uint32_t kMaxHssRecordBytes = 64u << 10;
// Reads through QEMU's monitor take a good part of a millisecond: one sample per millisecond at most.
constexpr int kMinHssPeriodUs = 1000;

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

// Instruction trace exists only on the QEMU probe, from QEMU's execution log, when the user opted in.
int VORTA_STRACE_Start(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!session_isConnected(s) || !s.backend) {
        return -1;
    }
    std::string error;
    int rc = s.backend->traceStart(&error);
    if (rc < 0) {
        if (rc != kErrNotSupported && !error.empty()) {
            log_post(LogLevel::Warning, "instruction trace: " + error);
        }
        session_noteResult(s, rc);
        return -1;
    }
    s.instTrace = InstTraceBuffer();
    s.instTrace.started = true;
    return 0;
}

int VORTA_STRACE_Stop(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!s.instTrace.started) {
        return 0;
    }
    s.instTrace = InstTraceBuffer();
    if (s.backend) {
        session_noteResult(s, s.backend->traceStop());
    }
    return 0;
}

int VORTA_STRACE_Read(uint32_t *pcs, uint32_t numItems)
{
    return VORTA_STRACE_ReadEx(pcs, numItems, nullptr, nullptr, 0);
}

int VORTA_STRACE_ReadEx(uint32_t *pcs, uint32_t numItems, VORTA_STRACE_TIMESTAMP_INFO *timestamps,
                        int *numTimestamps, uint32_t flags)
{
    if (numTimestamps) {
        *numTimestamps = 0;
    }
    if (!pcs && numItems > 0) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    // The log is read only while the target stands still.
    if (!s.instTrace.started || !s.backend || s.run != RunState::Halted) {
        return 0;
    }
    std::vector<uint32_t> fresh;
    int rc = s.backend->traceCollect(&fresh);
    if (rc < 0) {
        session_noteResult(s, rc);
        return -1;
    }
    instTrace_addCollected(s.instTrace, std::move(fresh));
    return instTrace_read(s.instTrace, pcs, numItems, timestamps, numTimestamps);
}

int VORTA_STRACE_GetReadInfo(VORTA_STRACE_READ_INFO *info)
{
    if (!info)
        return -1;
    VORTA_LOCK_OR_RETURN(-1);
    *info = instTrace_readInfo(s.instTrace);
    return 0;
}

int VORTA_STRACE_GetInstStats(void *items, uint32_t startAddr, uint32_t numItems, uint32_t itemSize,
                              uint32_t type)
{
    return -1;
}

int VORTA_QLTERMINAL_Control(uint32_t cmd, void *data)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (cmd == VORTA_QLT_CMD_STOP) {
        qlt_stop(s);
        return 0;
    }
    if (cmd != VORTA_QLT_CMD_START) {
        return -1;
    }
    // The caller decides what a failure means (a program that has not set up its block yet is
    // asked again later), so the reason goes back to it instead of into the log.
    auto *result = static_cast<VORTA_QLT_START_RESULT *>(data);
    auto answer = [result](int cause, const std::string &reason) {
        if (result) {
            result->Cause = cause;
            std::snprintf(result->Reason, sizeof result->Reason, "%s", reason.c_str());
        }
        return cause == VORTA_QLT_CAUSE_NONE ? 0 : -1;
    };
    if (!session_isConnected(s) || s.state == SessionState::Lost) {
        return answer(VORTA_QLT_CAUSE_NOT_CONNECTED, "not connected");
    }
    std::string error;
    switch (qlt_start(s, &error)) {
    case kQltOk:
        return answer(VORTA_QLT_CAUSE_NONE, std::string());
    case kQltNoControlBlock:
        return answer(VORTA_QLT_CAUSE_NO_CONTROL_BLOCK, error);
    case kQltAccess:
        return answer(VORTA_QLT_CAUSE_UNREADABLE, error);
    default:
        return answer(VORTA_QLT_CAUSE_CORRUPT, error);
    }
}

int VORTA_QLTERMINAL_Read(uint32_t bufferIndex, char *data, uint32_t numBytes)
{
    VORTA_LOCK_OR_RETURN(-1);
    return qlt_read(s, bufferIndex, data, numBytes);
}

int VORTA_QLTERMINAL_Write(uint32_t bufferIndex, const char *data, uint32_t numBytes)
{
    VORTA_LOCK_OR_RETURN(-1);
    return qlt_write(s, bufferIndex, data, numBytes);
}

int VORTA_HSS_Start(VORTA_HSS_MEM_BLOCK_DESC *blocks, int numBlocks, int periodUs, int flags)
{
    if (numBlocks > kMaxHssBlocks) {
        return VORTA_HSS_ERR_TOO_MANY_BLOCKS;
    }
    if (!blocks || numBlocks <= 0) {
        return VORTA_HSS_ERR_UNSPECIFIED;
    }
    std::vector<HssBlock> list;
    uint64_t recordBytes = 4;
    for (int i = 0; i < numBlocks; ++i) {
        const HssBlock block{uint64_t(blocks[i].AddrHigh) << 32 | blocks[i].Addr, blocks[i].NumBytes};
        if (block.size == 0 || block.address + (block.size - 1) < block.address) {
            return VORTA_HSS_ERR_UNSPECIFIED;
        }
        recordBytes += block.size;
        list.push_back(block);
    }
    if (recordBytes > kMaxHssRecordBytes) {
        return VORTA_HSS_ERR_PROBE_BUFFERS;
    }
    VORTA_LOCK_OR_RETURN(VORTA_HSS_ERR_UNSPECIFIED);
    if (!session_isConnected(s) || s.state == SessionState::Lost) {
        return VORTA_HSS_ERR_UNSPECIFIED;
    }
    if (s.backend->caps().backgroundRead != BackgroundAccess::True) {
        return VORTA_HSS_ERR_NOT_SUPPORTED;
    }
    if (periodUs < kMinHssPeriodUs) {
        log_post(LogLevel::Warning, "HSS served at 1 kHz minimum");
        periodUs = kMinHssPeriodUs;
    }
    s.hss.reset(); // the old sampler's pipeline goes first: the monitor takes one client at a time
    Backend *backend = s.backend.get();
    auto isMapped = [backend](uint64_t address, uint32_t size) { return backend->isMapped(address, size); };
    std::shared_ptr<const DirectReader> direct = s.backend->openDirectReader(nullptr);
    std::unique_ptr<ReadPipeline> pipeline;
    if (!HssSampler::directServesAll(list, direct.get(), isMapped)) {
        std::string pipelineError;
        pipeline = s.backend->openReadPipeline(&pipelineError);
        if (!pipeline && !pipelineError.empty()) {
            log_post(LogLevel::Warning, "HSS: each sample read in turn: " + pipelineError);
        }
    }
    s.hss = std::make_unique<HssSampler>(std::move(list), uint32_t(periodUs), std::move(pipeline), isMapped,
                                         std::move(direct));
    s.hss->start();
    return 0;
}

int VORTA_HSS_Stop(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (s.hss) {
        s.hss->stop(); // the records taken stay readable until the next start
    }
    return 0;
}

int VORTA_HSS_Read(void *buffer, uint32_t size)
{
    if (!buffer) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    return s.hss ? int(s.hss->read(static_cast<uint8_t *>(buffer), size)) : 0;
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
