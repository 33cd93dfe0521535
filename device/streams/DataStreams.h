#pragma once

// Continuous data from the running target: terminal channels (QLT), high-speed sampling, power
// trace and SWO, the core-clock measurement and the probe's target supply, and the simple
// instruction trace with its statistics (InstTrace.cpp).
//
// Owns: the started/active flags of every stream, the measured core clock and the halted-since-
// last-trace-read mark (atomics: any thread reads them); the power setup last given to the probe,
// the trace-delay state and the statistics buffer (under m_Mutex).
// Locks: the operations run on the device thread through jobs, or in a caller that holds the
// device's global lock, so they never overlap a pass of the loop. m_Mutex is a leaf below the
// global lock: under it only the probe's own locks are taken, never one of the engine's, and no
// engine call that could take one is made.

#include "device/common/DeviceJobQueue.h"
#include "device/common/DeviceSessionHost.h"
#include "foundation/Types.h"
#include "platform/probe/include/vorta_api.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CProbe;

// Limits of the target data streams.
enum : U32
{
    DATA_STREAMS_READ_SIZE = 200000,        // bytes of one QLT or HSS read job
    DATA_STREAMS_SWO_READ_LIMIT = 4000,     // bytes of one SWO read
    DATA_STREAMS_MAX_HSS_RANGES = 512,      // a sampling start takes fewer ranges than this
    DATA_STREAMS_TRACE_READ_LIMIT = 200000, // PCs of one instruction-trace read
};

// A frequency as the power-trace messages write it: "%u kHz" for a multiple of 1,000 below 1 MHz,
// "%u MHz" for a multiple of 1 MHz, else "%u Hz".
void DataStreams_FormatFrequency(I64 hz, char *text, int size);

// Runs a probe command of the streams and the trace with an answer buffer of `answerSize` bytes and
// logs it as they all are: an answer is an error text ("Error executing Vorta command ..."), else the
// command is logged as executed unless `logSuccess` is false. *errorText tells whether the library
// answered with an error text; the result is the library's code.
int DataStreams_ExecCommand(CProbe &probe, const char *command, int answerSize, bool *errorText,
                            bool logSuccess = true);

// What the streams need of the engine around them; the device implements it.
class IDataStreamsHost : public IDeviceSessionHost
{
public:
    virtual bool IsConnectionLost() const = 0;
    virtual int GetLastHaltReason() const = 0;
    virtual U8 GetHWCapability(int index) const = 0;
    // When the capability `index` is set: clears it and `alsoIndex` together and tells the GUI
    // thread of both (of one when they are the same). False, with nothing changed, when `index`
    // was clear already.
    virtual bool ClearHWCapabilities(int index, int alsoIndex) = 0;
    virtual void SetErrorMsg(int kind, const char *text) = 0;
    virtual bool IsBgMemAccessAvailable() const = 0;
    virtual U32 GetCoreAddrSize() const = 0;
    // Start of the selected device's RAM; -1 while no device is selected.
    virtual U64 GetSelectedRamStart() const = 0;

protected:
    ~IDataStreamsHost() = default;
};

class CDataStreams
{
public:
    CDataStreams(IDataStreamsHost &host, IDeviceJobQueue &jobs, CProbe *probe);
    CDataStreams(const CDataStreams &) = delete;
    CDataStreams &operator=(const CDataStreams &) = delete;

    // Fills the handler slots of the stream and trace jobs.
    void InstallJobHandlers();

    // ---- Streams (DataStreams.cpp). Results as each says; refusals are logged.

    int InitQLTCtrlBlockAddr();
    int InitQLTSearchRanges();
    int StartQLT();
    int StopQLT();
    // Bytes read, -1 on failure.
    int ReadQLT(U32 BuffIdx, U32 NumBytes, U8 *paData);
    // Bytes written; 0 on failure, -1 without background memory access.
    int WriteQLT(U32 BuffIdx, U32 NumBytes, U8 *paData);
    // `paAddrRanges`: Cnt pairs of 64-bit start and end (exclusive).
    int StartHSS(U32 Cnt, U64 *paAddrRanges, int interval_us, int Flags);
    int StopHSS();
    // Bytes read (whole records), 0 on failure.
    int ReadHSS(U32 Cnt, U8 *paData);
    // The sampling frequency set, or negative.
    int StartPowerTrace(U32 ChannelMask, U32 FreqHz, U32 RefSelect, U32 EnableCond);
    int StopPowerTrace();
    int FlushPowerTrace();
    // Samples read, 0 on failure.
    int ReadPowerTrace(U32 NumSamples, U64 *paOutSamples, U8 AllowReadWhenStopped);
    int StartSWOTrace(U32 CpuHz, U32 SWOHz, U32 PortMask);
    int StopSWOTrace(U32 PortMask);
    // Bytes read, -1 on failure.
    int ReadSWOTrace(U32 Port, U32 NumBytes, U8 *paData);
    // Number of speeds, -1.
    int GetCompatibleSWOSpeeds(U32 CpuHZ, U32 NumItems, U32 *paItems);
    // The core clock in Hz, -1.
    int MeasureCoreSpeed();
    // True when the probe refused the command.
    bool TurnOnTargetPower();
    void TurnOffTargetPower();

    // ---- Simple instruction trace (InstTrace.cpp). The selected source is VAR_TRACE_SOURCE.

    int ApplySimpleInstTraceConfig();
    int StartSimpleInstTrace();
    int StopSimpleInstTrace();
    // Discards what the probe holds and leaves the trace running or stopped as it was.
    int FlushSimpleInstTraceBuffer();
    // PCs read (newest first), -1 on failure. `pOutInfo` (optional) gets the probe's time-stamp records.
    int ReadSimpleInstTrace(U32 NumInsts, U64 *paPC, VORTA_STRACE_TIMESTAMP_INFO *pOutInfo, int *pOutNumTS);
    // `paAddrRanges`: nAddrRanges pairs of 64-bit start and end. Per instruction slot (2 bytes) a fetch and
    // a skip count, at most BufSize of each; the totals over all ranges read. Entries written, -1.
    int ReadSimpleTraceInstStats(U32 nAddrRanges, U64 *paAddrRanges, U32 BufSize,
                                 VORTA_STRACE_INST_STAT *paFetchStat, VORTA_STRACE_INST_STAT *paSkipStat,
                                 U64 *pOutTotalFetchCnt, U64 *pOutTotalSkipCnt);
    // A start the probe refused: the source's capability and trace via SWO become missing.
    void OnStartSimpleInstTraceFailed();
    // "TraceSampleAdjust" with the delays (picoseconds) of the port's lines.
    static std::string BuildTraceSampleAdjustCmd(U32 portWidth, const I32 delays[4]);
    // "ReadIntoTraceCache" with the address in twice `addrSize` hexadecimal digits and the size.
    static std::string BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addrSize);

    // ---- Posters (the type's automatic queue): 0 queued, -1 refused.

    int ReadQLTAsync();
    int WriteQLTAsync(U32 length, const U8 *data);
    int ReadHSSAsync();
    int StartPowerTraceAsync(U32 frequencyHz);
    int FlushPowerTraceAsync();
    int ReadPowerTraceAsync(U32 count, bool allowWhenStopped);
    int StartSWOTraceAsync(U32 cpuHz, U32 swoHz);
    int ReadSWOTraceAsync();
    int GetCompatibleSWOSpeedsAsync(U32 cpuHz);
    int MeasureCoreSpeedAsync();
    int StartSimpleInstTraceAsync();
    int StopSimpleInstTraceAsync();
    int FlushSimpleInstTraceBufferAsync();
    int ReadSimpleInstTraceAsync(bool withTimestamps);
    // `ranges`: `count` pairs of start and end.
    int ReadInstStatsAsync(U32 count, const U64 *ranges);

    // ---- State for windows and tests (any thread)

    bool IsQLTStarted() const { return m_QLTStarted.load(); }
    bool IsHSSActive() const { return m_HSSActive.load(); }
    bool IsPowerTraceActive() const { return m_PowerTraceActive.load(); }
    bool IsSWOStarted() const { return m_SWOStarted.load(); }
    bool IsSimpleTraceStarted() const { return m_SimpleTraceStarted.load(); }
    bool IsSimpleTraceStartedOnce() const { return m_SimpleTraceStartedOnce.load(); }
    // 1,000 (ms) or 1,000,000 (us) per power-sample time-stamp unit.
    U32 GetPowerTraceTimeUnit() const { return m_PowerTraceTimeUnit.load(); }
    U32 GetMeasuredCoreSpeed() const { return m_CoreSpeedHz.load(); }

    // ---- Session

    // The target halted: the next trace read reports it.
    void NoteHalted() { m_HaltedSinceTraceRead.store(true); }
    // Stops every stream the probe runs but the power trace (the end of a connection).
    void StopAll();
    // Every stream idle, the core clock unknown (a new session); the power trace survives it.
    void ResetSession();

private:
    // The selected source's capability (error text 1 when missing); a start also needs a source.
    bool IsTraceSourceAvailable(bool starting);
    int PostStreamJob(int type, U64 arg0, U64 arg1, U64 arg2, U64 arg3, U32 paramSize, const void *param);
    int PostTypeOnly(int type);
    int ExecQLTCommand(const char *command);
    // The control-block address and search ranges of the configuration, as one comparable text.
    static std::string QLTSettingsKey();
    void ExecTraceCommand(const char *command, bool errorsOnly);
    void InstallStreamHandlers();
    void InstallTraceHandlers();

    IDataStreamsHost &m_Host;
    IDeviceJobQueue &m_Jobs;
    CProbe *const m_Probe;

    std::atomic<bool> m_QLTStarted{false};
    // The QLT settings last sent to the probe this session (QLTSettingsKey); guarded like every
    // stream start: the device thread, or a caller holding the device's global lock.
    std::string m_QLTSettingsSent;
    std::atomic<bool> m_HSSActive{false};
    std::atomic<bool> m_PowerTraceActive{false}; // survives a reconnection
    std::atomic<bool> m_SimpleTraceStarted{false};
    std::atomic<bool> m_SimpleTraceStartedOnce{false};
    std::atomic<bool> m_SWOStarted{false};
    std::atomic<bool> m_HaltedSinceTraceRead{false};
    std::atomic<U32> m_PowerTraceTimeUnit{1000};
    std::atomic<U32> m_CoreSpeedHz{0};

    mutable std::mutex m_Mutex;
    U32 m_PowerSetup[6] = {};           // under m_Mutex
    bool m_TraceDelaysAtDefault = true; // under m_Mutex; the probe starts with the default delays
    std::vector<U64> m_InstStatBuffer;  // under m_Mutex; reused across reads, grown while the trace runs
};
