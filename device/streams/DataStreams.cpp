// Continuous data from the running target: terminal channels, high-speed sampling, power trace and
// SWO, with the core-clock measurement and the probe's target supply beside them. Each stream is idle
// or active; a start makes it active only when the probe accepted it, and a stop makes it idle only
// when the probe accepted the stop, so that a stream the probe still runs is never shown as idle.
#include "device/streams/DataStreams.h"

#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "device/log/DeviceLog.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Command codes of the probe's stream control calls.
enum : U32
{
    // Each group of command codes goes to its own control call, so equal values do not clash: 1
    // stops the QLT channels in QltControl but starts sampling in PowerTraceControl.
    QLT_CMD_START = 0,
    QLT_CMD_STOP = 1,
    POWER_CMD_SETUP = 0,
    POWER_CMD_START = 1,
    POWER_CMD_STOP = 2,
    POWER_CMD_FLUSH = 3,
    POWER_CMD_CAPS = 4,
    SWO_CMD_REMOVE = 2,
    // A port mask holds one bit for each stimulus port, so all 32 bits set stands for every port.
    SWO_ALL_PORTS = 0xFFFFFFFFu,
    // Size in bytes of the setup block StartPowerTrace builds, six 32-bit words. It travels as the
    // first word of the block, so a change to the block's layout must change it too.
    POWER_SETUP_SIZE = 24,
    POWER_CAPS_FLAG_MICROSECONDS = 0x2,
    // The time units are ticks per second of the sample times: 1000 for milliseconds, 1000000 for
    // microseconds.
    POWER_TIME_UNIT_MS = 1000,
    POWER_TIME_UNIT_US = 1000000,
    CORE_SPEED_PRESERVE_MEM = 1,
    CORE_SPEED_ALLOW_FAIL = 1,
    SWO_ENABLE_MODE = 0,
    SWO_SPEED_CANDIDATES = 10,
    TARGET_IF_SWD = 1,
    // DataStreams_ExecCommand overwrites the last byte with a terminator, so 512 characters of an
    // answer can be kept.
    QLT_ANSWER_SIZE = 513,
    POWER_ANSWER_SIZE = 256,
    // These two are text numbers for Msg_GetText, not codes of the probe.
    POWER_MESSAGE_UNSUPPORTED_FREQ = 120,
    POWER_MESSAGE_START_FAILED = 121,
};

// All 64 bits set marks an address that is not configured. Zero is a different case, which
// MeasureCoreSpeed handles separately.
constexpr U64 kNoAddress = static_cast<U64>(-1);

const char *HssErrorText(int code)
{
    switch (code) {
    case PROBE_HSS_PROBE_BUFFERS:
        return "Failed to allocate memory for one or more buffers on the debug probe side";
    case PROBE_HSS_TOO_MANY_BLOCKS:
        return "Too many memory blocks specified";
    case PROBE_HSS_NOT_SUPPORTED:
        return "Target hardware does not support high speed sampling";
    default:
        return "Unspecified error";
    }
}

// The variable is looked up at each call, so switching it takes effect at the next transfer.
// ReadQLT and WriteQLT ask for it; StartQLT and StopQLT do not.
bool IsQLTEnabled()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_QLT_ENABLED)) != 0;
}

// Text beyond 511 characters is cut by snprintf, not written past the buffer. The arguments must
// match the format, since they pass through unchecked.
template <typename... Args> void LogFormatted(void (*log)(const char *), const char *format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, args...);
    log(text);
}

} // namespace

// Runs a command string and reports two things apart: the library's code as the result, and
// through errorText whether an answer text came back. A text is logged as an error even when the
// code is 0; the callers here that judge success count a failure only when both signs are present.
// answerSize must be at least 1 and errorText must not be null.
int DataStreams_ExecCommand(CProbe &probe, const char *command, int answerSize, bool *errorText,
                            bool logSuccess)
{
    std::vector<char> answer(static_cast<size_t>(answerSize), 0);
    const int code = probe.ExecCommand(command, answer.data(), answerSize);
    // The last byte is forced to zero because the answer is read as a C string below, and an
    // answer that fills the whole buffer would otherwise have no end.
    answer[static_cast<size_t>(answerSize) - 1] = 0;
    *errorText = answer[0] != 0;
    if (*errorText) {
        const std::string text =
            std::string("Error executing Vorta command \"") + command + "\": " + answer.data();
        DeviceLog_Error(text.c_str());
    } else if (logSuccess) {
        const std::string text = std::string("Executed Vorta command \"") + command + "\"";
        DeviceLog_Info(text.c_str());
    }
    return code;
}

// Picks the largest unit that divides the value without a remainder, so no digits are lost: 2000
// gives "2 kHz", 4000000 gives "4 MHz", while 1500 stays "1500 Hz" and 1500000 stays "1500000 Hz".
void DataStreams_FormatFrequency(I64 hz, char *text, int size)
{
    if (hz >= 1000 && hz < 1000000 && hz % 1000 == 0)
        std::snprintf(text, static_cast<size_t>(size), "%u %s", static_cast<U32>(hz / 1000), "kHz");
    else if (hz < 1000000 || hz % 1000000 != 0)
        std::snprintf(text, static_cast<size_t>(size), "%u %s", static_cast<U32>(hz), "Hz");
    else
        std::snprintf(text, static_cast<size_t>(size), "%u %s", static_cast<U32>(hz / 1000000), "MHz");
}

// The methods call through m_Probe without testing it, so the probe must exist before the first
// stream call.
CDataStreams::CDataStreams(IDataStreamsHost &host, IDeviceJobQueue &jobs, CProbe *probe)
    : m_Host(host), m_Jobs(jobs), m_Probe(probe)
{}

void CDataStreams::InstallJobHandlers()
{
    InstallStreamHandlers();
    InstallTraceHandlers();
}

// ---- QLT channels

// A QLT command fails only when the library answered with an error text and a non-zero code.
int CDataStreams::ExecQLTCommand(const char *command)
{
    bool errorText = false;
    const int code = DataStreams_ExecCommand(*m_Probe, command, QLT_ANSWER_SIZE, &errorText);
    if (errorText && code != 0) {
        DeviceLog_Warn("Vorta API call failed: ");
        return -1;
    }
    return 0;
}

// With no control block configured it sends nothing and counts as done.
int CDataStreams::InitQLTCtrlBlockAddr()
{
    const U64 address = DevConfig_Get()->QLTControlBlock;
    if (address == kNoAddress)
        return 0;
    // All 64 bits: a control block above 4 GiB on a 64-bit core must not be looked for at its low half.
    char command[64];
    std::snprintf(command, sizeof(command), "%s 0x%" PRIx64, "SetQLTAddr", static_cast<uint64_t>(address));
    return ExecQLTCommand(command);
}

// Builds a text that changes whenever a setting sent to the probe changes. A control block at
// 0x20000000 with one range there of 0x1000 bytes gives "536870912 536870912:4096". It uses the
// same limit on the range count as InitQLTSearchRanges, so ranges that would not be sent do not
// count as a change.
std::string CDataStreams::QLTSettingsKey()
{
    const DEV_CONFIG *config = DevConfig_Get();
    std::string key = std::to_string(config->QLTControlBlock);
    const int count = std::min<int>(config->QLTRangeCount, DEV_CONFIG_MAX_QLT_RANGES);
    for (int i = 0; i < count; i++)
        key += ' ' + std::to_string(config->QLTRanges[i].Address) + ':' +
               std::to_string(config->QLTRanges[i].Size);
    return key;
}

// Sends all ranges in one command, each as address and size in hexadecimal, with a comma between
// ranges: "SetQLTSearchRanges 0x20000000 0x1000, 0x10000000 0x800". With no ranges nothing is
// sent.
int CDataStreams::InitQLTSearchRanges()
{
    const DEV_CONFIG *config = DevConfig_Get();
    // The configured count is cut to the size of the range table, so a larger number cannot lead
    // the loop past its end.
    const int count = std::min<int>(config->QLTRangeCount, DEV_CONFIG_MAX_QLT_RANGES);
    if (count <= 0)
        return 0;
    std::string command = "SetQLTSearchRanges";
    char range[64];
    for (int i = 0; i < count; i++) {
        std::snprintf(range, sizeof(range), "%s0x%" PRIX64 " 0x%" PRIX64, i == 0 ? " " : ", ",
                      static_cast<uint64_t>(config->QLTRanges[i].Address),
                      static_cast<uint64_t>(config->QLTRanges[i].Size));
        command += range;
    }
    return ExecQLTCommand(command.c_str());
}

// Tells a missing control block apart from other failures, so that a caller can try again once the
// program has set its block up. Every failure leaves its text with the host under DEVICE_ERR_QLT.
int CDataStreams::StartQLT()
{
    if (!m_Host.IsConnected()) {
        m_Host.SetErrorMsg(DEVICE_ERR_QLT, "not connected");
        return QLT_START_FAILED;
    }
    if (m_Host.GetHWCapability(HW_CAP_BMA) == 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_QLT, "the hardware does not support background memory access");
        return QLT_START_FAILED;
    }
    // A program that sets its block up late is asked again and again with the same settings: the
    // probe keeps them for the session, so they are sent once.
    const std::string settings = QLTSettingsKey();
    // ResetSession clears this record, so the first start of a new session sends the settings
    // again. A changed configuration has the same effect within a session.
    if (settings != m_QLTSettingsSent) {
        InitQLTSearchRanges();
        InitQLTCtrlBlockAddr();
        m_QLTSettingsSent = settings;
    }
    DeviceLog_Debug("Starting QLT");
    PROBE_QLT_START_RESULT answer;
    // The reason is a fixed-size field, so strnlen bounds the copy even when the text fills it and
    // has no terminator.
    if (m_Probe->QltControl(QLT_CMD_START, &answer) != 0) {
        // A library that gives no reason still gets a message that says where it failed.
        const std::string reason(answer.Reason, strnlen(answer.Reason, sizeof answer.Reason));
        m_Host.SetErrorMsg(DEVICE_ERR_QLT,
                           reason.empty() ? "the probe library refused the start" : reason.c_str());
        return answer.Cause == PROBE_QLT_CAUSE_NO_CONTROL_BLOCK ? QLT_START_NO_CONTROL_BLOCK
                                                                : QLT_START_FAILED;
    }
    m_Host.SetErrorMsg(DEVICE_ERR_QLT, "");
    // Set only after the probe accepted the start, since ReadQLT, WriteQLT and StopQLT all rely on
    // this flag.
    m_QLTStarted.store(true);
    return QLT_START_OK;
}

// Stopping channels that are not started counts as success, unlike StopHSS and StopPowerTrace,
// which answer -1. The connection is tested first, so without one the answer is -1 in either case.
int CDataStreams::StopQLT()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StopQLT: Not connected");
        return -1;
    }
    if (!m_QLTStarted.load()) {
        DeviceLog_Debug("StopQLT: QLT not started");
        return 0;
    }
    DeviceLog_Debug("Stopping QLT");
    if (m_Probe->QltControl(QLT_CMD_STOP, nullptr) != 0) {
        DeviceLog_Warn("StopQLT: VORTA API call failed");
        return -1; // the channels still run: stay started
    }
    m_QLTStarted.store(false);
    return 0;
}

// Returns the number of bytes read, which may be 0, or -1 when the read was refused or failed.
// BuffIdx is the channel number handed to the probe.
int CDataStreams::ReadQLT(U32 BuffIdx, U32 NumBytes, U8 *paData)
{
    if (!paData) {
        DeviceLog_Warn("ReadQLT: invalid data buffer");
        return -1;
    }
    if (NumBytes == 0) {
        LogFormatted(DeviceLog_Warn, "ReadQLT: invalid transfer size: %d bytes", int(NumBytes));
        return -1;
    }
    // The first condition that fails decides the logged text, and the later ones are not
    // evaluated. These refusals go to the debug log only, while bad arguments and failed calls are
    // warnings.
    const char *refusal = !IsQLTEnabled()         ? "ReadQLT: not enabled"
                          : !m_QLTStarted.load()  ? "ReadQLT: not started"
                          : !m_Host.IsConnected() ? "ReadQLT: not connected"
                          : !m_Host.IsBgMemAccessAvailable()
                              ? "ReadQLT: target does not support background memory access"
                              : nullptr;
    if (refusal) {
        DeviceLog_Debug(refusal);
        return -1;
    }
    const int n = m_Probe->QltRead(BuffIdx, reinterpret_cast<char *>(paData), NumBytes);
    if (n < 0) {
        DeviceLog_Warn("ReadQLT: VORTA API call failed");
        return -1;
    }
    return n;
}

// Most failures return 0, the same as a write that took no bytes; missing background access
// returns -1. Callers should therefore compare the result with the length they asked for, as the
// JT_WRITE_QLT handler does.
int CDataStreams::WriteQLT(U32 BuffIdx, U32 NumBytes, U8 *paData)
{
    if (!paData) {
        DeviceLog_Warn("WriteQLT: invalid data buffer");
        return 0;
    }
    if (NumBytes == 0) {
        DeviceLog_Warn("WriteQLT: invalid transfer size");
        return 0;
    }
    const char *refusal = !m_Host.IsConnected()  ? "WriteQLT: Not connected"
                          : !IsQLTEnabled()      ? "WriteQLT: not enabled"
                          : !m_QLTStarted.load() ? "WriteQLT: not started"
                                                 : nullptr;
    if (refusal) {
        DeviceLog_Debug(refusal);
        return 0;
    }
    if (!m_Host.IsBgMemAccessAvailable()) {
        DeviceLog_Debug("WriteQLT: target does not support background memory access");
        return -1;
    }
    // The probe may take fewer bytes than offered. The count goes back to the caller, and nothing
    // here sends the rest again.
    const int n = m_Probe->QltWrite(BuffIdx, reinterpret_cast<const char *>(paData), NumBytes);
    if (n < 0) {
        DeviceLog_Warn("WriteQLT: VORTA API call failed");
        return 0;
    }
    return n;
}

// ---- High-speed sampling

int CDataStreams::StartHSS(U32 Cnt, U64 *paAddrRanges, int interval_us, int Flags)
{
    // The limit itself is refused too: the largest accepted count is DATA_STREAMS_MAX_HSS_RANGES -
    // 1.
    if (!paAddrRanges || Cnt == 0 || Cnt >= DATA_STREAMS_MAX_HSS_RANGES) {
        DeviceLog_Warn("StartHSS: invalid address range input");
        return -1;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StartHSS: not connected");
        return -1;
    }
    // Each block keeps the whole start address: low word first, the high word where a 32-bit probe
    // expects zero, so that sampling on a 64-bit core reads the block it was asked for.
    std::vector<U32> blocks(size_t(Cnt) * (PROBE_HSS_BLOCK_SIZE / sizeof(U32)), 0);
    // paAddrRanges holds pairs of start and end, with the end exclusive, and the probe wants start
    // and length. The pair 0x20000000, 0x20000010 becomes the words 0x20000000, 0x10, 0, 0; a
    // start of 0x120000000 puts 1 in the third word. The indices count on blocks of four 32-bit
    // words.
    for (U32 i = 0; i < Cnt; i++) {
        const U64 start = paAddrRanges[2 * i];
        const U64 end = paAddrRanges[2 * i + 1];
        blocks[4 * i] = static_cast<U32>(start);
        blocks[4 * i + 1] = static_cast<U32>(end - start);
        blocks[4 * i + 2] = static_cast<U32>(start >> 32);
    }
    DeviceLog_Debug("Starting HSS");
    // A negative interval is passed on as 0.
    const int code =
        m_Probe->HssStart(blocks.data(), static_cast<int>(Cnt), interval_us < 0 ? 0 : interval_us, Flags);
    if (code != 0) {
        LogFormatted(DeviceLog_Warn, "StartHSS: %s", HssErrorText(code));
        return -1;
    }
    m_HSSActive.store(true);
    return 0;
}

// Stopping when no sampling is active is answered with -1, so StopAll tests the flag before it
// calls.
int CDataStreams::StopHSS()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StopHSS: Not connected");
        return -1;
    }
    if (!m_HSSActive.load()) {
        DeviceLog_Debug("StopHSS: hss data capture not active");
        return -1;
    }
    DeviceLog_Debug("Stopping HSS");
    if (m_Probe->HssStop() < 0) {
        DeviceLog_Warn("StopHSS: VORTA API call failed");
        return -1; // still sampling: stay active
    }
    m_HSSActive.store(false);
    return 0;
}

// Every failure returns 0, so a caller cannot tell it from a moment without new samples; the
// reason is only in the log. The result is therefore not negative, which lets the JT_READ_HSS
// handler store it without a test.
int CDataStreams::ReadHSS(U32 Cnt, U8 *paData)
{
    if (!paData) {
        DeviceLog_Warn("ReadHSS: invalid data buffer");
        return 0;
    }
    if (Cnt == 0) {
        LogFormatted(DeviceLog_Warn, "ReadHSS: invalid transfer size: %d bytes", int(Cnt));
        return 0;
    }
    if (!m_HSSActive.load()) {
        DeviceLog_Debug("ReadHSS: not started");
        return 0;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadHSS: not connected");
        return 0;
    }
    const int n = m_Probe->HssRead(paData, Cnt);
    if (n < 0) {
        DeviceLog_Warn("ReadHSS: VORTA API call failed");
        return 0;
    }
    return n;
}

// ---- Power trace

int CDataStreams::StartPowerTrace(U32 ChannelMask, U32 FreqHz, U32 RefSelect, U32 EnableCond)
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StartPowerTrace: not connected");
        return -1;
    }
    // The first word tells the probe the size of the block; it fills in the supported channels as
    // a mask and the capability flags. With ChannelMask 5 and a supported mask of 1, 5 & ~1 leaves
    // 4, so the start is refused.
    U32 caps[3] = {PROBE_POWER_CAPS_SIZE, 0, 0};
    if (m_Probe->PowerTraceControl(POWER_CMD_CAPS, nullptr, caps) != 0 || (ChannelMask & ~caps[1]) != 0) {
        DeviceLog_Error("StartPowerTrace: not all of the selected channels are supported.");
        return -1;
    }
    // The last word asks for microsecond sample times where the probe offers them. The setup is
    // kept as a plain array of words so that memcmp can compare it with the last one, with no
    // padding bytes in between.
    const U32 setup[6] = {POWER_SETUP_SIZE, ChannelMask, FreqHz,
                          RefSelect,        EnableCond,  (caps[2] & POWER_CAPS_FLAG_MICROSECONDS) ? 2u : 0u};
    I64 freqSet = FreqHz;
    // The lock covers the comparison, the setup call and the update of m_PowerSetup as one step,
    // so that two starts cannot leave a record that differs from what the probe was given last.
    std::unique_lock<std::mutex> setupLock(m_Mutex);
    // A cleared record cannot match by accident, because the first word of a real setup is its
    // size, 24.
    if (std::memcmp(setup, m_PowerSetup, sizeof(setup)) != 0) {
        // The call gets a copy, so the record below is taken from the setup as it was asked for.
        U32 copy[6];
        std::memcpy(copy, setup, sizeof(copy));
        const int answer = m_Probe->PowerTraceControl(POWER_CMD_SETUP, copy, nullptr);
        std::memcpy(m_PowerSetup, setup, sizeof(setup));
        if (answer < 0) {
            LogFormatted(DeviceLog_Error, "StartPowerTrace: configuration returned error code %d", answer);
            // A setup the probe refused is not one it holds: the next start configures it again.
            std::memset(m_PowerSetup, 0, sizeof(m_PowerSetup));
            return -1;
        }
        // An answer that is not negative is the frequency the probe chose.
        freqSet = answer;
    }
    // Released before the messages and the start, which do not touch the record.
    setupLock.unlock();
    // A different frequency is reported but does not end the start: sampling goes on at the
    // probe's choice, and the caller learns it from the result.
    if (freqSet != static_cast<I64>(FreqHz)) {
        char requested[32], selected[32], text[MSG_TEXT_SIZE];
        DataStreams_FormatFrequency(FreqHz, requested, sizeof(requested));
        DataStreams_FormatFrequency(freqSet, selected, sizeof(selected));
        DeviceLog_Error(Msg_GetText(POWER_MESSAGE_UNSUPPORTED_FREQ, text, sizeof(text), requested, selected));
    }
    // The capabilities are read again after the setup to settle the unit of the sample times. If
    // this query fails, milliseconds are assumed.
    U32 capsAgain[3] = {PROBE_POWER_CAPS_SIZE, 0, 0};
    const bool micro = m_Probe->PowerTraceControl(POWER_CMD_CAPS, nullptr, capsAgain) == 0 &&
                       (capsAgain[2] & POWER_CAPS_FLAG_MICROSECONDS) != 0;
    m_PowerTraceTimeUnit.store(micro ? POWER_TIME_UNIT_US : POWER_TIME_UNIT_MS);
    DeviceLog_Debug("Starting Power Trace");
    const int started = m_Probe->PowerTraceControl(POWER_CMD_START, nullptr, nullptr);
    // The probe's own negative code is returned here, not -1, and the trace stays marked inactive.
    if (started < 0) {
        char reason[MSG_TEXT_SIZE];
        Msg_GetText(POWER_MESSAGE_START_FAILED, reason, sizeof(reason), started);
        LogFormatted(DeviceLog_Error, "StartPowerTrace: %s", reason);
        return started;
    }
    m_PowerTraceActive.store(true);
    return static_cast<int>(freqSet);
}

int CDataStreams::StopPowerTrace()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StopPowerTrace: Not connected");
        return -1;
    }
    if (!m_PowerTraceActive.load()) {
        DeviceLog_Debug("StopPowerTrace: power trace not started");
        return -1;
    }
    DeviceLog_Debug("Stopping Power Trace");
    // A positive answer is the number of samples still waiting in the probe.
    const int answer = m_Probe->PowerTraceControl(POWER_CMD_STOP, nullptr, nullptr);
    if (answer < 0) {
        DeviceLog_Warn("StopPowerTrace: VORTA API call failed");
        return -1; // still sampling: stay active
    }
    // The flag is cleared before the remaining samples are asked for, so that read has to carry
    // the permission to run on a stopped trace; without it ReadPowerTrace would refuse.
    m_PowerTraceActive.store(false);
    if (answer > 0)
        ReadPowerTraceAsync(static_cast<U32>(answer), true);
    return 0;
}

// Does not look at the active flag, so a flush is also possible while no trace runs.
int CDataStreams::FlushPowerTrace()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("FlushPowerTrace: Not connected");
        return -1;
    }
    DeviceLog_Debug("Flushing Vorta's power trace buffer");
    if (m_Probe->PowerTraceControl(POWER_CMD_FLUSH, nullptr, nullptr) < 0) {
        DeviceLog_Warn("FlushPowerTrace: VORTA API call failed");
        return -1;
    }
    return 0;
}

// NumSamples counts 64-bit samples, not bytes: the buffer must hold eight bytes for each.
// AllowReadWhenStopped lets the samples left over after StopPowerTrace be collected. Failures
// return 0, as in ReadHSS.
int CDataStreams::ReadPowerTrace(U32 NumSamples, U64 *paOutSamples, U8 AllowReadWhenStopped)
{
    if (!paOutSamples) {
        DeviceLog_Warn("ReadPowerTrace: invalid data buffer");
        return 0;
    }
    if (NumSamples == 0) {
        LogFormatted(DeviceLog_Warn, "ReadPowerTrace: invalid transfer size: %u samples", NumSamples);
        return 0;
    }
    if (!m_PowerTraceActive.load() && !AllowReadWhenStopped) {
        DeviceLog_Debug("ReadPowerTrace: not started");
        return 0;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadPowerTrace: not connected");
        return 0;
    }
    DeviceLog_Debug("Reading Power Trace");
    const int n = m_Probe->PowerTraceRead(paOutSamples, NumSamples);
    if (n < 0) {
        DeviceLog_Warn("ReadPowerTrace: VORTA API call failed");
        return 0;
    }
    return n;
}

// ---- SWO

int CDataStreams::StartSWOTrace(U32 CpuHz, U32 SWOHz, U32 PortMask)
{
    // The order matters: the hardware is asked for its capability only once a connection exists,
    // because the chain ends at the first refusal.
    const char *refusal = !m_Host.IsConnected()                        ? "not connected"
                          : DevConfig_Get()->TargetIF != TARGET_IF_SWD ? "target interface not set to SWD"
                          : m_Host.GetHWCapability(HW_CAP_SWO) == 0    ? "SWO trace not supported"
                          : m_SimpleTraceStarted.load()
                              ? "SWO trace cannot be used in conjunction with instruction trace"
                              : nullptr;
    if (refusal) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, refusal);
        return -1;
    }
    // All ports are turned off and the remove command is sent before the new clock and mask are
    // set, so the trace does not start on top of an earlier setup.
    if (m_Probe->SwoDisableTarget(SWO_ALL_PORTS) < 0) {
        DeviceLog_Warn("RADAZIRU_SWO_DisableTarget: Vorta API call failed");
        return -1;
    }
    if (m_Probe->SwoControl(SWO_CMD_REMOVE, nullptr) < 0)
        return -1;
    // A CpuHz of 0 means the speed MeasureCoreSpeed stored last. ResetSession clears that value,
    // so in a new session the caller must pass a clock or measure one first.
    const U32 cpuHz = CpuHz ? CpuHz : m_CoreSpeedHz.load();
    if (cpuHz == 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be started: invalid core frequency");
        return -1;
    }
    U32 swoHz = SWOHz;
    // An SWOHz of 0 leaves the choice to the probe: the first speed it lists for this clock is
    // taken.
    if (swoHz == 0) {
        U32 speeds[SWO_SPEED_CANDIDATES] = {};
        if (GetCompatibleSWOSpeeds(cpuHz, SWO_SPEED_CANDIDATES, speeds) > 0)
            swoHz = speeds[0];
    }
    if (m_Probe->SwoEnableTarget(cpuHz, swoHz, SWO_ENABLE_MODE, PortMask) < 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "Vorta API call failed");
        return -1;
    }
    m_SWOStarted.store(true);
    return 0;
}

int CDataStreams::StopSWOTrace(U32 PortMask)
{
    const char *refusal = !m_Host.IsConnected()                     ? "not connected"
                          : m_Host.IsConnectionLost()               ? "connection lost"
                          : m_Host.GetHWCapability(HW_CAP_SWO) == 0 ? "SWO trace not supported"
                                                                    : nullptr;
    if (refusal) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, refusal);
        return -1;
    }
    if (!m_SWOStarted.load()) {
        DeviceLog_Debug("StopSWOTrace: SWO trace not started");
        return 0;
    }
    // Tested only after the started flag, so stopping an SWO trace that does not run stays a
    // success while an instruction trace is active.
    if (m_SimpleTraceStarted.load()) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be used in conjunction with instruction trace");
        return -1;
    }
    if (m_Probe->SwoDisableTarget(PortMask) < 0) {
        DeviceLog_Warn("RADAZIRU_SWO_DisableTarget: Vorta API call failed.");
        return -1;
    }
    m_SWOStarted.store(false);
    return 0;
}

// Returns the number of bytes read from one port, 0 when there are none, or -1. A request above
// DATA_STREAMS_SWO_READ_LIMIT is refused, not shortened.
int CDataStreams::ReadSWOTrace(U32 Port, U32 NumBytes, U8 *paData)
{
    if (!paData) {
        DeviceLog_Warn("ReadSWOTrace: invalid data buffer");
        return -1;
    }
    if (NumBytes == 0 || NumBytes > DATA_STREAMS_SWO_READ_LIMIT) {
        DeviceLog_Warn("ReadSWOTrace: invalid read request size");
        return -1;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadSWOTrace: not connected.");
        return -1;
    }
    if (m_Host.GetHWCapability(HW_CAP_SWO) == 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "SWO trace not supported");
        return -1;
    }
    if (!m_SWOStarted.load()) {
        DeviceLog_Debug("ReadSWOTrace: SWO trace not started");
        return -1;
    }
    if (m_SimpleTraceStarted.load()) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "SWO trace cannot be used in conjunction with instruction trace");
        return -1;
    }
    int n = m_Probe->SwoReadStimulus(static_cast<int>(Port), paData, NumBytes);
    if (n < 0)
        return -1;
    // The remove command takes the number of bytes just read; with nothing read it is not sent.
    if (n != 0)
        m_Probe->SwoControl(SWO_CMD_REMOVE, &n);
    else
        DeviceLog_Debug("ReadSWOTrace: 0 bytes read");
    return n;
}

// Fills paItems with speeds in the probe's order and returns how many are valid. Finding none is
// answered with -1, not 0, so a positive result means that the first entry can be used.
int CDataStreams::GetCompatibleSWOSpeeds(U32 CpuHZ, U32 NumItems, U32 *paItems)
{
    const U32 clock = CpuHZ ? CpuHZ : m_CoreSpeedHz.load();
    if (!paItems || NumItems == 0) {
        DeviceLog_Warn("GetCompatibleSWOFreqs: invalid input buffer");
        return -1;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("GetCompatibleSWOFreqs: not connected");
        return -1;
    }
    if (m_Host.GetHWCapability(HW_CAP_SWO) == 0) {
        DeviceLog_Debug("GetCompatibleSWOFreqs: SWO not supported");
        return -1;
    }
    // Without a known clock the probe is not asked, and the count of 0 leads to the failure below.
    const int count = clock ? m_Probe->SwoGetCompatibleSpeeds(clock, 0, paItems, NumItems) : 0;
    if (count <= 0) {
        DeviceLog_Warn("Could not find compatible SWO frequencies for CPU clock given.");
        return -1;
    }
    // A count larger than the caller's array is cut to it: 14 speeds found with room for 10 gives
    // 10, so the result is a valid bound for a loop over paItems.
    return std::min<int>(count, static_cast<int>(NumItems));
}

// ---- Core clock and target power

int CDataStreams::MeasureCoreSpeed()
{
    const U64 ramAddress = m_Host.GetSelectedRamStart();
    if (ramAddress == kNoAddress) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "MeasureCoreSpeed: invalid RAM address");
        return -1;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("MeasureCoreSpeed: not connected");
        return -1;
    }
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("MeasureCoreSpeed: not halted");
        return -1;
    }
    // A RAM start of 0 skips the measurement and takes the same failure path as a probe that could
    // not determine the clock.
    const int hz = ramAddress != 0 ? m_Probe->MeasureCpuSpeed(static_cast<U32>(ramAddress),
                                                              CORE_SPEED_PRESERVE_MEM, CORE_SPEED_ALLOW_FAIL)
                                   : -1;
    if (hz <= 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_SWO, "could not determine core frequency");
        return -1;
    }
    LogFormatted(DeviceLog_Debug, "Core speed measured at %d Hz", hz);
    m_CoreSpeedHz.store(static_cast<U32>(hz));
    return hz;
}

// The result is true when the probe answered with an error text and a non-zero code, the test
// ExecQLTCommand uses for a failure.
bool CDataStreams::TurnOnTargetPower()
{
    char command[32];
    std::snprintf(command, sizeof(command), "%s=1", "SupplyPower");
    bool errorText = false;
    const int code = DataStreams_ExecCommand(*m_Probe, command, POWER_ANSWER_SIZE, &errorText);
    return errorText && code != 0;
}

void CDataStreams::TurnOffTargetPower()
{
    char command[32];
    std::snprintf(command, sizeof(command), "%s=0", "SupplyPower");
    bool errorText = false;
    DataStreams_ExecCommand(*m_Probe, command, POWER_ANSWER_SIZE, &errorText);
}

// ---- Session

void CDataStreams::StopAll()
{
    // The stop methods need the connection, and the flags say what to stop. This must therefore
    // run before the connection closes and before ResetSession clears the flags.
    if (m_QLTStarted.load())
        StopQLT();
    if (m_HSSActive.load())
        StopHSS();
    if (m_SWOStarted.load())
        StopSWOTrace(SWO_ALL_PORTS);
    if (m_SimpleTraceStarted.load())
        StopSimpleInstTrace();
}

void CDataStreams::ResetSession()
{
    // Only the state on this side is reset; nothing is sent to the probe. Running it while a
    // stream is active would make the later stop believe there is nothing to stop.
    m_HaltedSinceTraceRead.store(false);
    m_CoreSpeedHz.store(0);
    m_QLTStarted.store(false);
    m_QLTSettingsSent.clear();
    m_HSSActive.store(false);
    m_SimpleTraceStarted.store(false);
    m_SimpleTraceStartedOnce.store(false);
    m_SWOStarted.store(false);
}

// ---- Posters and the job executor's handlers

int CDataStreams::PostStreamJob(int type, U64 arg0, U64 arg1, U64 arg2, U64 arg3, U32 paramSize,
                                const void *param)
{
    // The value-initialised job leaves the fields not set here at zero.
    DEVICE_JOB job{};
    job.JobType = type;
    job.Arg0 = arg0;
    job.Arg1 = arg1;
    job.Arg2 = arg2;
    job.Arg3 = arg3;
    // A parameter size without data reserves a buffer that the handler fills, as the read jobs do.
    // If the parameter cannot be attached, the job is not queued, because its handler would have
    // no buffer to work with.
    if (paramSize && m_Jobs.AttachJobParam(&job, 0, paramSize, param) < 0)
        return -1;
    return m_Jobs.QueueJob(&job);
}

int CDataStreams::PostTypeOnly(int type)
{
    return PostStreamJob(type, 0, 0, 0, 0, 0, nullptr);
}

int CDataStreams::ReadQLTAsync()
{
    // Arg0 is channel 0 and Arg1 the size, which is also the size of the buffer for the answer.
    // The handler cuts the read to the smaller of the two, so both must change together.
    return PostStreamJob(JT_READ_QLT, 0, DATA_STREAMS_READ_SIZE, 0, 0, DATA_STREAMS_READ_SIZE, nullptr);
}

int CDataStreams::WriteQLTAsync(U32 length, const U8 *data)
{
    if (!data || length == 0)
        return -1;
    return PostStreamJob(JT_WRITE_QLT, 0, length, 0, 0, length, data);
}

int CDataStreams::ReadHSSAsync()
{
    // The size is in Arg0 here, as sampling has no channel number; for the QLT and SWO reads it is
    // in Arg1.
    return PostStreamJob(JT_READ_HSS, DATA_STREAMS_READ_SIZE, 0, 0, 0, DATA_STREAMS_READ_SIZE, nullptr);
}

int CDataStreams::StartPowerTraceAsync(U32 frequencyHz)
{
    // The arguments follow the order of StartPowerTrace: channel mask 1, the frequency, reference
    // selection 2, enable condition 1.
    return PostStreamJob(JT_START_POWER_TRACE, 1, frequencyHz, 2, 1, 0, nullptr);
}

int CDataStreams::FlushPowerTraceAsync()
{
    return PostStreamJob(JT_FLUSH_POWER_TRACE, 0, 0, 0, 0, 0, nullptr);
}

int CDataStreams::ReadPowerTraceAsync(U32 count, bool allowWhenStopped)
{
    // The limit counts samples, and the buffer takes eight bytes for each: 100 samples need 800
    // bytes.
    if (count == 0 || count > DATA_STREAMS_READ_SIZE)
        return -1;
    return PostStreamJob(JT_READ_POWER_TRACE, count, allowWhenStopped ? 1 : 0, 0, 0, count * 8, nullptr);
}

int CDataStreams::StartSWOTraceAsync(U32 cpuHz, U32 swoHz)
{
    // The third argument is the port mask with only bit 0 set, matching ReadSWOTraceAsync, which
    // reads port 0.
    return PostStreamJob(JT_START_SWO_TRACE, cpuHz, swoHz, 1, 0, 0, nullptr);
}

int CDataStreams::ReadSWOTraceAsync()
{
    return PostStreamJob(JT_READ_SWO_TRACE, 0, DATA_STREAMS_SWO_READ_LIMIT, 0, 0, DATA_STREAMS_SWO_READ_LIMIT,
                         nullptr);
}

int CDataStreams::GetCompatibleSWOSpeedsAsync(U32 cpuHz)
{
    // The buffer holds ten 32-bit speeds, 40 bytes, and the handler works the item count out again
    // from that size.
    return PostStreamJob(JT_SWO_GET_COMPAT_SPEEDS, cpuHz, SWO_SPEED_CANDIDATES, 0, 0,
                         SWO_SPEED_CANDIDATES * sizeof(U32), nullptr);
}

int CDataStreams::MeasureCoreSpeedAsync()
{
    return PostStreamJob(JT_MEASURE_CORE_SPEED, 0, 0, 0, 0, 0, nullptr);
}

void CDataStreams::InstallStreamHandlers()
{
    // The two helpers are locals of this function, so the handlers that use them capture them by
    // copy: they run long after it has returned. The handlers also hold this object's address, so
    // it must outlive the jobs.
    auto data = [](DEVICE_JOB *job) { return job->DynParam0; };
    // A job's buffer is as large as its parameter: a count beyond it is cut to it.
    auto count = [](DEVICE_JOB *job, U64 asked) {
        return static_cast<U32>(std::min<U64>(asked, job->DynParamSize0));
    };
    // The start result passes through unchanged, so whoever looks at the finished job can still
    // see QLT_START_NO_CONTROL_BLOCK.
    m_Jobs.InstallJobHandler(JT_START_QLT, [this](DEVICE_JOB *) { return StartQLT(); });
    m_Jobs.InstallJobHandler(JT_STOP_QLT, [this](DEVICE_JOB *) { return StopQLT(); });
    m_Jobs.InstallJobHandler(JT_READ_QLT, [=, this](DEVICE_JOB *job) {
        const int n = ReadQLT(static_cast<U32>(job->Arg0), count(job, job->Arg1), data(job));
        // A failure is stored as 0 bytes, because a negative number in the unsigned result would
        // read as a huge count; the return value carries the failure.
        job->Result0 = static_cast<U64>(n < 0 ? 0 : n);
        return n < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_WRITE_QLT, [=, this](DEVICE_JOB *job) {
        const U32 asked = count(job, job->Arg1);
        const int n = WriteQLT(static_cast<U32>(job->Arg0), asked, data(job));
        job->Result1 = static_cast<U64>(n < 0 ? 0 : n);
        // A partial write fails the job, but Result1 still tells how much went out: 6 of 10 bytes
        // gives Result1 6 and -1. The test for asked > 0 is needed because WriteQLT answers an
        // empty request with 0, which would equal the count.
        return n == static_cast<int>(asked) && asked > 0 ? 0 : -1;
    });
    m_Jobs.InstallJobHandler(JT_START_HSS, [this](DEVICE_JOB *job) {
        // One range is two 64-bit addresses, 16 bytes. A parameter of 32 bytes with a count of 5
        // gives 2 ranges, and one with no room for a range gives 0, which StartHSS refuses.
        const U32 ranges = static_cast<U32>(std::min<U64>(job->Arg0, job->DynParamSize0 / 16));
        return StartHSS(ranges, reinterpret_cast<U64 *>(job->DynParam0), static_cast<int>(job->Arg1),
                        static_cast<int>(job->Arg2));
    });
    m_Jobs.InstallJobHandler(JT_STOP_HSS, [this](DEVICE_JOB *) { return StopHSS(); });
    m_Jobs.InstallJobHandler(JT_READ_HSS, [=, this](DEVICE_JOB *job) {
        const int n = ReadHSS(count(job, job->Arg0), data(job));
        job->Result0 = static_cast<U64>(n);
        return 0;
    });
    m_Jobs.InstallJobHandler(JT_START_POWER_TRACE, [this](DEVICE_JOB *job) {
        const int set = StartPowerTrace(static_cast<U32>(job->Arg0), static_cast<U32>(job->Arg1),
                                        static_cast<U32>(job->Arg2), static_cast<U32>(job->Arg3));
        // Result1 carries the frequency in use, which the poster needs when the probe chose
        // another than the one asked for.
        job->Result1 = static_cast<U64>(set < 0 ? 0 : set);
        return set < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_STOP_POWER_TRACE, [this](DEVICE_JOB *) { return StopPowerTrace(); });
    m_Jobs.InstallJobHandler(JT_FLUSH_POWER_TRACE, [this](DEVICE_JOB *) { return FlushPowerTrace(); });
    m_Jobs.InstallJobHandler(JT_READ_POWER_TRACE, [this](DEVICE_JOB *job) {
        // Arg0 counts samples while the buffer size is in bytes, hence the division by eight.
        const U32 samples = static_cast<U32>(std::min<U64>(job->Arg0, job->DynParamSize0 / 8));
        const int n = ReadPowerTrace(samples, reinterpret_cast<U64 *>(job->DynParam0), job->Arg1 ? 1 : 0);
        job->Result0 = static_cast<U64>(n);
        // The job succeeds even when the read was refused; Result0 is 0 then.
        return 0;
    });
    m_Jobs.InstallJobHandler(JT_START_SWO_TRACE, [this](DEVICE_JOB *job) {
        return StartSWOTrace(static_cast<U32>(job->Arg0), static_cast<U32>(job->Arg1),
                             static_cast<U32>(job->Arg2));
    });
    m_Jobs.InstallJobHandler(JT_STOP_SWO_TRACE,
                             [this](DEVICE_JOB *job) { return StopSWOTrace(static_cast<U32>(job->Arg0)); });
    m_Jobs.InstallJobHandler(JT_READ_SWO_TRACE, [=, this](DEVICE_JOB *job) {
        const int n = ReadSWOTrace(static_cast<U32>(job->Arg0), count(job, job->Arg1), data(job));
        job->Result0 = static_cast<U64>(n < 0 ? 0 : n);
        return n < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_SWO_GET_COMPAT_SPEEDS, [this](DEVICE_JOB *job) {
        // Arg1 counts speeds and is cut to the number of whole 32-bit items the buffer can hold.
        const U32 items = static_cast<U32>(std::min<U64>(job->Arg1, job->DynParamSize0 / sizeof(U32)));
        const int n = GetCompatibleSWOSpeeds(static_cast<U32>(job->Arg0), items,
                                             reinterpret_cast<U32 *>(job->DynParam0));
        job->Result0 = static_cast<U64>(n < 0 ? 0 : n);
        return n < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_MEASURE_CORE_SPEED, [this](DEVICE_JOB *job) {
        const int hz = MeasureCoreSpeed();
        // The clock is returned in Result0 and also stays in m_CoreSpeedHz, so a later SWO start
        // with a clock of 0 can use it.
        job->Result0 = static_cast<U64>(hz < 0 ? 0 : hz);
        return hz < 0 ? -1 : 0;
    });
}
