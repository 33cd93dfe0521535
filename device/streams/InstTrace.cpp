// The simple instruction trace: streamed PC samples of the running program and per-instruction
// execution statistics, through the probe's trace port, trace buffer or SWO. The trace is idle,
// started, or stopped after a start (only then may its buffer be flushed). A start the probe
// refuses marks the selected source, and trace via SWO, as missing for the rest of the connection.
// Addresses keep all 64 bits up to the probe call: a probe that takes 32 refuses what lies above.
#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "device/log/DeviceLog.h"
#include "device/probe/Probe.h"
#include "device/streams/DataStreams.h"
#include "device/streams/TraceSources.h"
#include "foundation/SysVars.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Sizes are in bytes and delays in picoseconds. `TRACE_COMMAND_SIZE` counts a terminating zero, so
// a built command is cut to 255 characters. `DEFAULT_ADDR_SIZE` stands in wherever the core's
// address size is given as 0.
enum : U32
{
    TRACE_DELAY_DEFAULT_PS = 2000,
    TRACE_PORT_DELAYS = 4,
    TRACE_COMMAND_SIZE = 256,
    TRACE_ANSWER_SIZE = 128,
    READ_INTO_CACHE_COMMAND_SIZE = 64,
    DEFAULT_ADDR_SIZE = 4,
};

// A statistics request of this many bytes or more is refused.
constexpr U64 kInstStatsByteLimit = 1000000000ull;
// A range whose start has all 64 bits set is passed over by the statistics read.
constexpr U64 kNoAddress = static_cast<U64>(-1);

U64 SysVarValue(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id));
}

// Read anew on each call, so the checks, the configuration and the error texts follow the
// selection of that moment, not the one the trace was started with.
U64 TraceSource()
{
    return SysVarValue(VAR_TRACE_SOURCE);
}

// Only the three named sources have a text of their own; `IsTraceSourceAvailable` and
// `OnStartSimpleInstTraceFailed` pass the result on as the error message.
const char *UnsupportedSourceText(U64 source)
{
    switch (source) {
    case TRACE_SOURCE_PINS:
        return "hardware does not support tracing via trace pins";
    case TRACE_SOURCE_BUFFER:
        return "hardware does not support tracing via trace buffer";
    case TRACE_SOURCE_SWO:
        return "hardware does not support tracing via SWO";
    default:
        return "";
    }
}

// Whether the delays the port uses are all at their default.
bool DelaysAtDefault(U32 portWidth, const I32 delays[TRACE_PORT_DELAYS])
{
    // Lines beyond the port width are ignored: with a width of 1 and delays of 2000, 500, 500, 500
    // the port still counts as default. Widths other than 1 and 2 look at all four delays.
    const U32 used = portWidth == 1 ? 1u : portWidth == 2 ? 2u : U32(TRACE_PORT_DELAYS);
    for (U32 i = 0; i < used; i++)
        if (delays[i] != static_cast<I32>(TRACE_DELAY_DEFAULT_PS))
            return false;
    return true;
}

} // namespace

// Every source other than pins and buffer maps to `HW_CAP_TRACE_OTHER`: SWO, but also "none",
// which matters for the calls that do not insist on a selected source.
int TraceSource_GetCapabilityIndex(U64 source)
{
    switch (source) {
    case TRACE_SOURCE_PINS:
        return HW_CAP_TRACE_ETM;
    case TRACE_SOURCE_BUFFER:
        return HW_CAP_TRACE_ETB;
    default:
        return HW_CAP_TRACE_OTHER;
    }
}

// ---- Commands

// Runs a trace command with the usual logging; `errorsOnly` leaves a successful run unlogged.
void CDataStreams::ExecTraceCommand(const char *command, bool errorsOnly)
{
    // `DataStreams_ExecCommand` needs the flag, but its value is dropped here: a trace command
    // answered with an error text is logged and the configuration carries on.
    bool errorText = false;
    DataStreams_ExecCommand(*m_Probe, command, TRACE_ANSWER_SIZE, &errorText, !errorsOnly);
}

// One common delay gives the short form, else each used line is named. Width 4 with 2000
// everywhere gives "TraceSampleAdjust TD = 2000"; width 2 with 2000 and 1500 gives
// "TraceSampleAdjust TD0 = 2000 TD1 = 1500 ". The width is clamped to 1 to 4, so `delays` is never
// read past its end.
std::string CDataStreams::BuildTraceSampleAdjustCmd(U32 portWidth, const I32 delays[4])
{
    const U32 used = std::clamp<U32>(portWidth, 1, TRACE_PORT_DELAYS);
    std::string command = "TraceSampleAdjust ";
    bool equal = true;
    for (U32 i = 1; i < used; i++)
        equal = equal && delays[i] == delays[0];
    if (equal) {
        command += "TD = " + std::to_string(delays[0]);
    } else {
        for (U32 i = 0; i < used; i++) {
            command += "TD" + std::to_string(i) + " = " + std::to_string(delays[i]);
            // The separator depends on the line's number, not on whether another follows, so only
            // a list of four lines ends without a space.
            if (i < 3)
                command += ' ';
        }
    }
    if (command.size() > TRACE_COMMAND_SIZE - 1)
        command.resize(TRACE_COMMAND_SIZE - 1);
    return command;
}

// The digit count is a minimum width, so a longer address is printed in full, not truncated. With
// an address size of 4, address 0x20000000 and size 0x100 give "ReadIntoTraceCache 0x20000000
// 0x100"; a size of 0 is treated as 4, and one above 8 as 8.
std::string CDataStreams::BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addrSize)
{
    // The address in as many digits as the core's addresses have, so that all 64 bits survive.
    const int digits = 2 * static_cast<int>(addrSize ? std::min<U32>(addrSize, 8) : DEFAULT_ADDR_SIZE);
    // The longest text is 18 characters of name plus twice " 0x" with 16 digits, 56 in all, so it
    // fits with its terminating zero.
    char command[READ_INTO_CACHE_COMMAND_SIZE];
    std::snprintf(command, sizeof(command), "%s 0x%0*" PRIX64 " 0x%" PRIX64, "ReadIntoTraceCache", digits,
                  static_cast<uint64_t>(address), static_cast<uint64_t>(size));
    return command;
}

// ---- Configuration, start and stop

int CDataStreams::ApplySimpleInstTraceConfig()
{
    // Held to the end because `m_TraceDelaysAtDefault` is compared and updated around the probe
    // command; the two must not be separated by another configuration.
    std::lock_guard<std::mutex> lock(m_Mutex);
    const U32 portWidth = static_cast<U32>(SysVarValue(VAR_TRACE_PORT_WIDTH));
    char setting[64];
    std::snprintf(setting, sizeof(setting), "%s=%d", "PortWidth", static_cast<int>(portWidth));
    m_Probe->StraceConfig(setting);

    I32 delays[TRACE_PORT_DELAYS];
    for (U32 i = 0; i < TRACE_PORT_DELAYS; i++)
        delays[i] = static_cast<I32>(SysVarValue(VAR_TRACE_PORT_DELAY_0 + static_cast<int>(i)));
    // The delay command is skipped only if both the wanted and the previously applied delays are
    // the default. After a run with 1500, going back to 2000 must still send the command once, or
    // the probe would keep 1500; the next run with 2000 then skips it. Delays other than the
    // default are sent on every configuration.
    const bool atDefault = DelaysAtDefault(portWidth, delays);
    if (!(atDefault && m_TraceDelaysAtDefault))
        ExecTraceCommand(BuildTraceSampleAdjustCmd(portWidth, delays).c_str(), false);
    m_TraceDelaysAtDefault = atDefault;

    const U64 source = TraceSource();
    char command[64];
    // The probe is told only whether the trace pins are used: 1 for pins, 0 for any other
    // selection.
    std::snprintf(command, sizeof(command), "%s=%d", "SelectTraceSource",
                  source == TRACE_SOURCE_PINS ? 1 : 0);
    ExecTraceCommand(command, false);
    // Time stamps need both the setting and the pins as source. The command is sent with 0 as
    // well, so that an earlier enabling does not outlast a change of either.
    const bool timestamps = SysVarValue(VAR_TRACE_TIMESTAMPS_ENABLED) != 0 && source == TRACE_SOURCE_PINS;
    std::snprintf(command, sizeof(command), "%s=%d", "TRACE_SetEnableTimestamps", timestamps ? 1 : 0);
    ExecTraceCommand(command, true);
    return 0;
}

bool CDataStreams::IsTraceSourceAvailable(bool starting)
{
    const U64 source = TraceSource();
    if (starting && source == TRACE_SOURCE_NONE) {
        // Without a source there is nothing to trace through: refused before the probe is asked.
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "no trace source selected");
        return false;
    }
    // A call that is not a start gets here even with no source selected, and is then judged by
    // `HW_CAP_TRACE_OTHER`.
    if (m_Host.GetHWCapability(TraceSource_GetCapabilityIndex(source)) == 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, UnsupportedSourceText(source));
        return false;
    }
    return true;
}

// Starting a running trace succeeds without touching the probe, but only after the connection and
// source checks have passed. The refusals made here return -1, while a refusal by the probe
// returns the probe's own negative code.
int CDataStreams::StartSimpleInstTrace()
{
    if (!m_Host.IsConnected()) {
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "not connected");
        return -1;
    }
    if (!IsTraceSourceAvailable(true))
        return -1;
    if (m_SimpleTraceStarted.load()) {
        DeviceLog_Debug("StartSimpleInstTrace: trace already started");
        return 0;
    }
    // An active SWO stream blocks the trace whatever its source, and the check comes before any
    // configuration is sent to the probe.
    if (m_SWOStarted.load()) {
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE,
                           "Instruction trace cannot be used while SWO trace is active");
        return -1;
    }
    // Must precede `StraceStart`, so that the port width, delays, source and time stamps are set
    // when sampling begins.
    ApplySimpleInstTraceConfig();
    const int answer = m_Probe->StraceStart();
    if (answer < 0) {
        m_SimpleTraceStarted.store(false);
        // A refused start is followed by a stop before the capabilities are cleared. From then on
        // `IsTraceSourceAvailable` turns away further starts with this source for as long as its
        // capability stays clear.
        m_Probe->StraceStop();
        OnStartSimpleInstTraceFailed();
        return answer;
    }
    m_SimpleTraceStarted.store(true);
    // Not cleared by a stop: it is what lets `FlushSimpleInstTraceBuffer` work on a trace that has
    // been stopped.
    m_SimpleTraceStartedOnce.store(true);
    return 0;
}

void CDataStreams::OnStartSimpleInstTraceFailed()
{
    const U64 source = TraceSource();
    const int capability = TraceSource_GetCapabilityIndex(source);
    // False means that the source's capability was clear already, so the error is not set a second
    // time. For SWO both indexes are the same; for pins the ETM capability goes together with
    // `HW_CAP_TRACE_OTHER`.
    if (!m_Host.ClearHWCapabilities(capability, HW_CAP_TRACE_OTHER))
        return;
    m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, UnsupportedSourceText(source));
}

// Not symmetrical with the start: stopping a trace that is not running returns -1, not 0.
int CDataStreams::StopSimpleInstTrace()
{
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("StopSimpleInstTrace: not connected");
        return -1;
    }
    if (!IsTraceSourceAvailable(false))
        return -1;
    if (!m_SimpleTraceStarted.load()) {
        DeviceLog_Debug("StopSimpleInstTrace: instruction trace not started");
        return -1;
    }
    // With the connection lost the probe is not asked, and the started flag and the statistics
    // buffer stay as they are.
    if (m_Host.IsConnectionLost())
        return -1;
    const int answer = m_Probe->StraceStop();
    // Cleared whatever the probe answered, so after a failed stop the trace counts as stopped,
    // although the caller gets the error code.
    m_SimpleTraceStarted.store(false);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // `clear` alone would keep the capacity, which can be large after a wide statistics read;
        // `shrink_to_fit` asks for the memory back. The next statistics read grows the buffer
        // again.
        m_InstStatBuffer.clear();
        m_InstStatBuffer.shrink_to_fit();
    }
    return answer < 0 ? answer : 0;
}

int CDataStreams::FlushSimpleInstTraceBuffer()
{
    if (!m_Host.IsConnected())
        return -1;
    if (!IsTraceSourceAvailable(false))
        return -1;
    if (TraceSource() == TRACE_SOURCE_SWO) {
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE,
                           "Instruction trace cannot be used while SWO trace is active");
        return -1;
    }
    if (!m_SimpleTraceStartedOnce.load())
        return -1;
    // Stopping and starting discards what the probe holds; the trace is left as it was.
    const bool running = m_SimpleTraceStarted.load();
    // The started flags are not touched, because the trace ends in the state it began in. The
    // result comes from the last probe call that sets this state: the restart for a running trace,
    // the second stop for a stopped one.
    m_Probe->StraceStop();
    const int started = m_Probe->StraceStart();
    if (running)
        return started < 0 ? -1 : 0;
    return m_Probe->StraceStop() < 0 ? -1 : 0;
}

// ---- Reading

int CDataStreams::ReadSimpleInstTrace(U32 NumInsts, U64 *paPC, VORTA_STRACE_TIMESTAMP_INFO *pOutInfo,
                                      int *pOutNumTS)
{
    if (!paPC)
        return -1;
    // Accepts 1 to 200,000 instructions; this also bounds the temporary buffer allocated below.
    if (NumInsts < 1 || NumInsts > DATA_STREAMS_TRACE_READ_LIMIT) {
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "Invalid read size");
        return -1;
    }
    if (!m_Host.IsConnected())
        return -1;
    if (!m_SimpleTraceStarted.load()) {
        DeviceLog_Debug("ReadSimpleInstTrace: instruction trace not started");
        return -1;
    }
    if (!IsTraceSourceAvailable(false))
        return -1;
    // Samples are read only from a halted target; while it runs the call returns -1 with just a
    // debug message, no error set.
    if (!m_Host.IsTargetHalted()) {
        DeviceLog_Debug("ReadSimpleInstTrace :target not halted");
        return -1;
    }
    int timestamps = 0;
    // The probe delivers 32-bit PCs while the caller's array has 64-bit entries, so the samples
    // are read into a buffer of their own and widened at the end.
    std::vector<U32> pcs(NumInsts, 0);
    const int answer = pOutInfo ? m_Probe->StraceReadEx(pcs.data(), NumInsts, pOutInfo, &timestamps, 0)
                                : m_Probe->StraceRead(pcs.data(), NumInsts);
    if (answer < 0) {
        // Only this failure and a successful read write `*pOutNumTS`. The earlier refusals leave
        // it alone, so a caller should set it beforehand.
        if (pOutNumTS)
            *pOutNumTS = 0;
        m_Host.SetErrorMsg(DEVICE_ERR_SIMPLE_TRACE, "VORTA API call failed");
        return -1;
    }
    U32 n = static_cast<U32>(answer);
    char text[256];
    // The answer is used as a copy length, so it is cut to the request. If 100 were asked for and
    // 120 reported, copying 120 would run past both `pcs` and `paPC`.
    if (n > NumInsts) {
        std::snprintf(text, sizeof(text),
                      "ReadSimpleInstTrace: invalid PC sample count. #samples requested: %u, #samples "
                      "returned: %u",
                      NumInsts, n);
        DeviceLog_Warn(text);
        n = NumInsts;
    }
    if (timestamps < 0)
        timestamps = 0;
    // No more time stamps than PC samples are reported, counted after the cut above.
    if (static_cast<U32>(timestamps) > n) {
        std::snprintf(text, sizeof(text),
                      "ReadSimpleInstTrace: invalid timestamp sample count. #PC samples returned: %u, "
                      "#timestamp samples returned: %u",
                      n, static_cast<U32>(timestamps));
        DeviceLog_Warn(text);
        timestamps = static_cast<int>(n);
    }
    if (pOutNumTS)
        *pOutNumTS = pOutInfo ? timestamps : 0;
    for (U32 i = 0; i < n; i++)
        paPC[i] = pcs[i];
    if (n == 0)
        DeviceLog_Debug("ReadSimpleInstTrace: 0 instructions read");
    return static_cast<int>(n);
}

// The totals are set to 0 before any check, so a refused call leaves defined values. Ranges that
// are skipped or fail add no entries, and the next range's entries follow directly; the caller
// cannot assume that each range sits at a fixed offset. The result is 0, not -1, if no range gave
// anything.
int CDataStreams::ReadSimpleTraceInstStats(U32 nAddrRanges, U64 *paAddrRanges, U32 BufSize,
                                           VORTA_STRACE_INST_STAT *paFetchStat,
                                           VORTA_STRACE_INST_STAT *paSkipStat, U64 *pOutTotalFetchCnt,
                                           U64 *pOutTotalSkipCnt)
{
    if (pOutTotalFetchCnt)
        *pOutTotalFetchCnt = 0;
    if (pOutTotalSkipCnt)
        *pOutTotalSkipCnt = 0;
    if (!paAddrRanges || !paFetchStat || !paSkipStat)
        return -1;
    if (nAddrRanges == 0) {
        DeviceLog_Warn("ReadSimpleInstTraceInstStats: invalid request size");
        return -1;
    }
    if (!m_Host.IsConnected()) {
        DeviceLog_Debug("ReadSimpleInstTraceInstStats: not connected");
        return -1;
    }
    if (!m_SimpleTraceStarted.load()) {
        DeviceLog_Debug("ReadSimpleInstTraceInstStats: instruction trace not started");
        return -1;
    }
    if (m_Host.GetHWCapability(HW_CAP_STREAMING_TRACE) == 0) {
        m_Host.SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "hardware does not support streaming trace");
        return -1;
    }
    const U32 addrSize = m_Host.GetCoreAddrSize() ? m_Host.GetCoreAddrSize() : DEFAULT_ADDR_SIZE;
    // Held over the whole loop, as each range is read into the same `m_InstStatBuffer` and copied
    // out before the next one.
    std::lock_guard<std::mutex> lock(m_Mutex);
    U64 written = 0;
    U64 totalFetch = 0;
    U64 totalSkip = 0;
    for (U32 r = 0; r < nAddrRanges; r++) {
        const U64 start = paAddrRanges[2 * r];
        const U64 end = paAddrRanges[2 * r + 1];
        // Passes over ranges that are empty, reversed or shorter than one 2-byte instruction slot.
        if (start == kNoAddress || end <= start || end - start <= 1)
            continue;
        const U64 slotCount = (end - start) / 2;
        // Two counts per slot plus the two totals. The range 0x1000 to 0x1010 has 8 slots and
        // needs 18 entries.
        const U64 count = 2 * slotCount + 2;
        // Checked per range and before the buffer grows. An oversized range is logged and skipped
        // while the others are still read, and a count that passes fits the 32-bit argument of the
        // probe call.
        if (count >= kInstStatsByteLimit / PROBE_STRACE_INST_STAT_SIZE) {
            char text[128];
            std::snprintf(text, sizeof(text), "LTRACE read request exceeds buffer size limit @ 0x%0*" PRIX64,
                          static_cast<int>(2 * addrSize), static_cast<uint64_t>(start));
            DeviceLog_Warn(text);
            continue;
        }
        if (count > m_InstStatBuffer.size())
            m_InstStatBuffer.resize(count);
        const int answer =
            m_Probe->StraceGetInstStats(m_InstStatBuffer.data(), start, static_cast<U32>(count),
                                        PROBE_STRACE_INST_STAT_SIZE, PROBE_STRACE_INST_STAT_TYPE);
        if (answer <= 0)
            continue;
        // The answer's layout: m fetch counts, their total, m skip counts, their total.
        const U64 answered = std::min<U64>(static_cast<U64>(answer), count);
        // The slot count is worked back from the answer, which may be shorter than requested: 18
        // entries give 8 slots, 10 give 4. The minimum with `slotCount` keeps an answer from
        // adding more entries than the range has slots.
        const U64 m = std::min<U64>(answered / 2 >= 1 ? answered / 2 - 1 : 0, slotCount);
        // Refused only when the entries would not fit: a buffer of exactly the size needed is enough.
        if (written + m > BufSize) {
            m_Host.SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "request exceeds output buffer size");
            // Ends the read without failing it: the entries and totals of the ranges already
            // copied stay valid and are returned. The check has to follow the probe call, since
            // `m` is known only from the answer.
            break;
        }
        for (U64 i = 0; i < m; i++) {
            paFetchStat[written + i].Count = m_InstStatBuffer[i];
            // Skips the `m` fetch counts and their total. With `m` = 8 the skip counts are entries
            // 9 to 16, and the totals are entries 8 and 17.
            paSkipStat[written + i].Count = m_InstStatBuffer[m + 1 + i];
        }
        written += m;
        totalFetch += m_InstStatBuffer[m];
        totalSkip += m_InstStatBuffer[2 * m + 1];
    }
    // The totals of all ranges read, so that several ranges add up as one request would.
    if (pOutTotalFetchCnt)
        *pOutTotalFetchCnt = totalFetch;
    if (pOutTotalSkipCnt)
        *pOutTotalSkipCnt = totalSkip;
    return static_cast<int>(written);
}

// ---- Posters and the job executor's handlers

int CDataStreams::StartSimpleInstTraceAsync()
{
    return PostTypeOnly(JT_START_SIMPLE_TRACE);
}

int CDataStreams::StopSimpleInstTraceAsync()
{
    return PostTypeOnly(JT_STOP_SIMPLE_TRACE);
}

int CDataStreams::FlushSimpleInstTraceBufferAsync()
{
    return PostTypeOnly(JT_FLUSH_STRACE_BUFFER);
}

// Buffers are attached for the largest read: parameter 0 for the PCs (1,600,000 bytes), 1 for time
// stamps if wanted, 2 for the coverage. Without time stamps parameter 1 stays null from the zeroed
// job, and the handler takes that as the sign to read plain PCs.
int CDataStreams::ReadSimpleInstTraceAsync(bool withTimestamps)
{
    DEVICE_JOB job{};
    job.JobType = JT_READ_SIMPLE_TRACE;
    job.Arg0 = DATA_STREAMS_TRACE_READ_LIMIT;
    if (m_Jobs.AttachJobParam(&job, 0, DATA_STREAMS_TRACE_READ_LIMIT * sizeof(U64), nullptr) < 0)
        return -1;
    if (withTimestamps &&
        m_Jobs.AttachJobParam(&job, 1, DATA_STREAMS_TRACE_READ_LIMIT * sizeof(VORTA_STRACE_TIMESTAMP_INFO),
                              nullptr) < 0) {
        // From here on a failure must release the parameters attached before it, as the job is
        // never queued.
        Job_FreeDynParams(&job);
        return -1;
    }
    if (m_Jobs.AttachJobParam(&job, 2, sizeof(INST_TRACE_READ_COVERAGE), nullptr) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    return m_Jobs.QueueJob(&job);
}

int CDataStreams::ReadInstStatsAsync(U32 count, const U64 *ranges)
{
    if (!ranges || count == 0)
        return -1;
    U64 entries = 0;
    for (U32 r = 0; r < count; r++) {
        const U64 start = ranges[2 * r];
        const U64 end = ranges[2 * r + 1];
        // One entry per slot and one spare per range. The ranges 0x1000 to 0x1010 and 0x2000 to
        // 0x2004 give 9 + 3 = 12, while the read writes at most 10. An empty or reversed range
        // counts as 1.
        entries += (end > start ? (end - start) / 2 : 0) + 1;
    }
    // Applies to the sum over all ranges, whereas the read itself checks each range alone. It also
    // keeps `statBytes` within 32 bits.
    if (entries * PROBE_STRACE_INST_STAT_SIZE >= kInstStatsByteLimit)
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_READ_INST_STATS;
    job.Arg0 = count;
    job.Arg1 = entries;
    const U32 statBytes = static_cast<U32>(entries * PROBE_STRACE_INST_STAT_SIZE);
    if (m_Jobs.AttachJobParam(&job, 0, count * 2 * sizeof(U64), ranges) < 0 ||
        m_Jobs.AttachJobParam(&job, 1, statBytes, nullptr) < 0 ||
        m_Jobs.AttachJobParam(&job, 2, statBytes, nullptr) < 0) {
        Job_FreeDynParams(&job);
        return -1;
    }
    return m_Jobs.QueueJob(&job);
}

void CDataStreams::InstallTraceHandlers()
{
    m_Jobs.InstallJobHandler(JT_START_SIMPLE_TRACE,
                             [this](DEVICE_JOB *) { return StartSimpleInstTrace() < 0 ? -1 : 0; });
    m_Jobs.InstallJobHandler(JT_STOP_SIMPLE_TRACE,
                             [this](DEVICE_JOB *) { return StopSimpleInstTrace() < 0 ? -1 : 0; });
    m_Jobs.InstallJobHandler(JT_FLUSH_STRACE_BUFFER,
                             [this](DEVICE_JOB *) { return FlushSimpleInstTraceBuffer() < 0 ? -1 : 0; });
    m_Jobs.InstallJobHandler(JT_READ_SIMPLE_TRACE, [this](DEVICE_JOB *job) {
        // The buffers are as large as their parameters: a count beyond them is cut to them.
        U64 asked = std::min<U64>(job->Arg0, job->DynParamSize0 / sizeof(U64));
        auto *timestamps = reinterpret_cast<VORTA_STRACE_TIMESTAMP_INFO *>(job->DynParam1);
        if (timestamps)
            asked = std::min<U64>(asked, job->DynParamSize1 / sizeof(VORTA_STRACE_TIMESTAMP_INFO));
        // Starts at 0 because a read refused early does not write it, and it is reported in
        // `Result3` either way.
        int stamps = 0;
        const int n = ReadSimpleInstTrace(static_cast<U32>(asked), reinterpret_cast<U64 *>(job->DynParam0),
                                          timestamps, &stamps);
        job->Result0 = static_cast<U64>(n < 0 ? 0 : n);
        job->Result1 = static_cast<U64>(m_Host.GetLastHaltReason());
        // Reading and clearing in one atomic step means a halt noted by another thread is reported
        // either now or by the next read, never lost in between. The mark is used up even when
        // this read failed.
        job->Result2 = m_HaltedSinceTraceRead.exchange(false) ? 1 : 0;
        job->Result3 = static_cast<U64>(stamps);
        // Coverage stays all zero (unknown) when nothing was read or the probe cannot tell.
        if (n > 0 && job->DynParamSize2 >= sizeof(INST_TRACE_READ_COVERAGE)) {
            // Filled locally and copied only on success, so a failed query cannot leave
            // half-written values in the job's parameter.
            INST_TRACE_READ_COVERAGE coverage{};
            if (m_Probe->StraceGetReadCoverage(&coverage.Collection, &coverage.PendingBefore) >= 0)
                std::memcpy(job->DynParam2, &coverage, sizeof coverage);
        }
        return n < 0 ? -1 : 0;
    });
    m_Jobs.InstallJobHandler(JT_READ_INST_STATS, [this](DEVICE_JOB *job) {
        // Each range takes 16 bytes, a start and an end, so the count is limited to the whole
        // pairs the parameter holds.
        const U32 ranges = static_cast<U32>(std::min<U64>(job->Arg0, job->DynParamSize0 / (2 * sizeof(U64))));
        // The fetch and skip arrays are filled in step, so the smaller of the two, or the count
        // asked for if that is lower, sets the limit for both.
        const U64 room = std::min<U64>({job->Arg1, job->DynParamSize1 / PROBE_STRACE_INST_STAT_SIZE,
                                        job->DynParamSize2 / PROBE_STRACE_INST_STAT_SIZE});
        U64 fetch = 0;
        U64 skip = 0;
        const int n = ReadSimpleTraceInstStats(
            ranges, reinterpret_cast<U64 *>(job->DynParam0), static_cast<U32>(room),
            reinterpret_cast<VORTA_STRACE_INST_STAT *>(job->DynParam1),
            reinterpret_cast<VORTA_STRACE_INST_STAT *>(job->DynParam2), &fetch, &skip);
        job->Result0 = static_cast<U64>(n < 0 ? 0 : n);
        job->Result1 = fetch;
        job->Result2 = skip;
        return n < 0 ? -1 : 0;
    });
}
