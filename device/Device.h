#pragma once

// The target engine, one folder a part. A part includes only parts listed before it here, never one
// after it (scripts/check-include-cycles checks it). The parts above device/ own their state and
// lock and are held by value in CDevice; they never include this header and reach the device only
// through the small interfaces they get at construction (IDeviceJobQueue for the job queues, and
// each part's own host interface). The parts below device/ still implement members of CDevice and
// include this header, so this header and the loop in Device.cpp include none of them.
//
//   common/       job records and their tables, the job-queue interface, the session host the
//                 parts' host interfaces extend, device types, target-state records, data status,
//                 the monotonic clock; no state of its own.
//   probe/        the probe interface (CProbe), the probe host library behind it, and the settings
//                 block (written by the device thread, read by any thread).
//   log/          the device log: its filter and the sink the event ring installs (no lock).
//   connection/   the probe session and its settings (CProbeConnection): connect, configure and
//                 disconnect, the connection state, endianness and speed (atomics), the device,
//                 probe and capability records and the settings XML (its own leaf lock); talks to
//                 the probe on the device thread or under the global lock.
//   console/      the board console's drain and its poll interval (CTargetConsole), its own lock.
//   streams/      the target data streams and the simple instruction trace (CDataStreams): flags
//                 any thread reads, the rest under its own leaf lock; run on the device thread or
//                 under the global lock.
//   breakpoints/  the breakpoint, watchpoint and tracepoint lists (CDeviceBreakpointLists,
//                 m_ListMutex, a leaf lock); changed on the device thread or under the global lock.
//   memory/       target memory through the probe and the download bracket (CTargetMemory: the
//                 start-up flag, the last download's result, the download's breakpoint hooks under
//                 the global lock); the memory image and its marks beside it (GUI thread only, no lock).
//   plugins/      the core plug-in host (its API lock), the host services, instruction analysis
//                 and the instruction cache (their own locks).
//   registers/    register access through the core plug-in (CTargetRegisters: the plug-in seam and
//                 the PC and SP indexes, atomics; each access under the global lock); the register
//                 cache (GUI thread only, no lock) and the frame register tables beside it.
//   halt/         halt detection and evaluation and the semihosting dispatch (CHaltHandling: the
//                 halt query's time under the global lock; the last halt's reason and the
//                 semihosting state, atomics); the halted query for threads that must not wait
//                 for a pass (IHaltQuerySource, which the device implements).
//   runcontrol/   resume, halt, reset and run to (CRunControl): the reset, resume and step state
//                 (atomics), the execution state (its own leaf lock); talks to the probe on the
//                 device thread or under the global lock.
//   stepping/     instruction and source steps and the completion of a step's run (CStepping): the
//                 step context (device thread, no lock); runs under the global lock, which the
//                 host gives up for a moment between two single steps.
//   device/       CDevice: the job rings (m_JobMutex), the processed ring (m_ProcessedMutex), the
//                 loop and the global lock, the halted, stopped and running flags other threads
//                 read (atomics); event delivery to the GUI thread.
//   caches/       ties the memory image and the register cache to the core plug-in.
//   semihost/     the GUI thread's semihosting handler (CSemiHost): serves the requests halt
//                 handling dispatches, a client of the device.
//
// Lock order for every thread: the global lock, then the program-model lock, then the core
// plug-in's API lock (see m_GlobalLock). The parts' own locks are described where they are
// declared; each is a leaf, taken after any of these and with none of them taken under it.

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DeviceJob.h"
#include "device/common/DeviceJobQueue.h"
#include "device/common/DeviceTypes.h"
#include "device/common/TargetState.h"
#include "device/connection/ProbeConnection.h"
#include "device/console/TargetConsole.h"
#include "device/halt/HaltHandling.h"
#include "device/halt/HaltQuery.h"
#include "device/log/DeviceLog.h"
#include "device/memory/TargetMemory.h"
#include "device/plugins/CoreHostDevice.h"
#include "device/registers/TargetRegisters.h"
#include "device/runcontrol/RunControl.h"
#include "device/stepping/Stepping.h"
#include "device/streams/DataStreams.h"
#include "foundation/TrackedMutex.h"
#include "foundation/Types.h"
#include "platform/probe/include/vorta_api.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDevice;
class CProbe;
struct DEV_CONFIG;

// Runs one job type on the device thread: 0 (or a count) done, -1 failed, below -1 an
// error that is dropped without a report. The modules of the engine fill these slots.
typedef std::function<int(CDevice &device, DEVICE_JOB *job)> DEVICE_JOB_HANDLER;
// Runs on the device thread when it ends while connected (streams, breakpoints).
typedef std::function<void(CDevice &device)> DEVICE_SESSION_END_HANDLER;

// Runs once per loop iteration on the device thread: halt detection.
typedef std::function<void(CDevice &device)> DEVICE_HALT_CHECK_HANDLER;
// Takes a deferred notification on the device thread: its kind and the value left for it.
typedef std::function<void(CDevice &device, int kind, U64 value)> DEVICE_DEFERRED_HANDLER;

// Notifications that other threads leave for the loop: one 64-bit field each.
enum DEVICE_DEFERRED_KINDS : int
{
    DEFERRED_CONNECT_DONE = 0,       // a CONNECT_MODES value
    DEFERRED_RESET_DONE = 1,         // a RESET_MODES value
    DEFERRED_BP_CONDITION = 2,       // the PC with bit 0 = condition met
    DEFERRED_SEMIHOSTING_RESULT = 3, // any 64-bit value: its presence is a flag of its own
    DEFERRED_KIND_COUNT = 4,
};
constexpr U64 DEFERRED_NONE = static_cast<U64>(-1);

// Arg1 of a run-to job: where the run may end.
enum RUN_TO_FRAMES : U64
{
    RUN_TO_ANY_FRAME = 0,      // the first arrival at the address
    RUN_TO_STARTING_FRAME = 1, // the arrival in the frame the run began in (a run over a call)
};

struct DEVICE_OPTIONS
{
    CProbe *Probe = nullptr; // null: the probe host library
    bool StartThread = true; // false: the caller drives ProcessJobQueue itself (tests)
};

// What a waited-for job came to.
enum : I64
{
    JOB_WAIT_TIMEOUT = -1,    // time-out, or the device thread stopped
    JOB_WAIT_NO_RESULT = -2,  // withdrawn before it ran, or ended in an error that is never reported
    JOB_WAIT_NONE_QUEUED = 1, // no job of the type was queued or running: nothing to wait for
};

// The target engine: holds the probe connection and the target's state as the debugger
// knows it, and runs every posted job on its own thread. One instance per process.
class CDevice : public QThread,
                public IHaltQuerySource,
                private IDeviceJobQueue,
                private IDataStreamsHost,
                private IBreakpointListsHost,
                private ITargetMemoryHost,
                private ITargetRegistersHost,
                private IHaltHandlingHost,
                private ICoreHostDevice,
                private IProbeConnectionHost,
                private IRunControlHost,
                private IStepHost
{
    Q_OBJECT

public:
    enum : int
    {
        PASS_ITERATIONS = 100,
        CONNECTED_WAKE_MS = 10,
        RUN_POLL_INTERVAL_MS = CHaltHandling::RUN_POLL_INTERVAL_MS,
    };

    // The instance, created with the probe host library on first use.
    static CDevice *GetInstance();
    // The instance when one exists, else null.
    static CDevice *GetExisting();

    explicit CDevice(const DEVICE_OPTIONS &options = DEVICE_OPTIONS());
    ~CDevice() override;

    // ---- Jobs (any thread)

    // Queues a copy of the record on queue 0..2, or 3 for the type's own queue. The queue
    // takes over the owned dynamic parameters (also on refusal, when they are freed): the
    // record's parameter fields are cleared either way. 0 queued, -1 refused.
    int PostJob(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket = nullptr);
    static int AllocJobParam(DEVICE_JOB *job, int index, U32 size);
    static int SetJobParam(DEVICE_JOB *job, int index, U32 size, const void *source);

    // Waits for the first job of the type not yet taken by the loop, or for the one it
    // runs: its SerialNo when it ran, JOB_WAIT_TIMEOUT, JOB_WAIT_NO_RESULT, or
    // JOB_WAIT_NONE_QUEUED at once when there is no such job (and for type 64). A time-out
    // of -1 is the type's default.
    I64 WaitForJobCompletionOrTO(int type, bool processGuiEvents, int timeoutMs);
    // Waits for the job of a ticket; results as above.
    I64 WaitForJob(const DEVICE_JOB_TICKET &ticket, bool processGuiEvents, int timeoutMs);
    // Whether the ticket's job is over for its poster: it ran (or was withdrawn) and its slot
    // was given back, which for a reported job happens only after every listener has handled
    // the report. True for an empty ticket.
    bool IsJobSettled(const DEVICE_JOB_TICKET &ticket);
    // Whether the ticket's job is still queued or running.
    bool IsJobPending(const DEVICE_JOB_TICKET &ticket)
    {
        int outcome = 0;
        return IsTicketPending(ticket, &outcome);
    }

    // Frees the owned dynamic parameters and empties the slot. A pending job belongs to
    // its queue and is left alone.
    void ReleaseJob(DEVICE_JOB *job);
    // 1 valid; 0 absent; -1 empty; -2 not a slot of the rings; -3 required DynParam0 absent.
    int ValidateJob(const DEVICE_JOB *job) const;
    int PostProcessedJob(const DEVICE_JOB *job);
    // A report of a job that was never queued (a deferred completion, a halt found by the
    // loop). It takes the next serial number, so it counts as newer than every job posted
    // before it.
    int PostSyntheticJob(int type, int status, U64 arg0, U64 result0, U64 result1) override;
    // Index of the (n+1)-th slot of the type (64 any) between read and write index of the
    // queue (3 the type's own, 4 all); -1 when none. `queueSearched` gets the queue.
    int FindQueuedJob(int type, int queue, int n, int *queueSearched = nullptr);
    bool IsJobLimitReached(int type, int count);
    // Withdraws every pending job of all queues (quit): none of them runs or is reported.
    int WithdrawAllJobs();
    // Withdraws the pending jobs of all queues that are not marked not withdrawable.
    int WithdrawPendingJobs() override;

    // Job handler slots; types without an operation cannot be filled. False when refused.
    bool SetJobHandler(int type, DEVICE_JOB_HANDLER handler);
    void SetSessionEndHandler(DEVICE_SESSION_END_HANDLER handler);
    void SetHaltCheckHandler(DEVICE_HALT_CHECK_HANDLER handler);
    void SetDeferredHandler(DEVICE_DEFERRED_HANDLER handler);

    // Leaves a notification for the loop (any thread) and wakes it; the loop takes each
    // field at its next iteration. Kinds outside the table are ignored.
    void SetDeferred(int kind, U64 value);
    // While set, processed jobs of the type are not reported to the GUI.
    void SetNoNotification(int type, bool suppress);
    bool IsNoNotification(int type) const;
    // The serial number the next posted job gets: every job posted before this call has a
    // smaller one.
    U64 GetNextSerialNo() const;

    // ---- Posters

    // The posters that the debug-session road follows give back the ticket of their job
    // (may be null), so that the road can tell its own completions from late ones.
    int ConnectAsync(int mode, DEVICE_JOB_TICKET *ticket = nullptr);
    int ResetAsync(int mode, DEVICE_JOB_TICKET *ticket = nullptr);
    int HaltAsync(DEVICE_JOB_TICKET *ticket = nullptr);
    int ContinueAsync(int mode, DEVICE_JOB_TICKET *ticket = nullptr) override;
    int StepInstAsync(DEVICE_JOB_TICKET *ticket = nullptr);
    int StepIntoAsync(DEVICE_JOB_TICKET *ticket = nullptr);
    int StepOverAsync(DEVICE_JOB_TICKET *ticket = nullptr);
    int StepOutAsync(DEVICE_JOB_TICKET *ticket = nullptr);
    int RunToAsync(U64 address, DEVICE_JOB_TICKET *ticket = nullptr);
    // A run over the call at the PC to `returnAddr` (a run-to job) that stops there only in the
    // frame it began in: a deeper call of the same function (recursion) that gets there first
    // runs on, as gdb's nexti checks the frame. It ends as an instruction step.
    int RunOverCallAsync(U64 returnAddr, DEVICE_JOB_TICKET *ticket = nullptr);
    int ExecVortaCmdAsync(const char *command, bool log, DEVICE_JOB_TICKET *ticket = nullptr);
    int SetBreakpointAsync(U64 address, int state, int type);
    int SetBreakpointsAsync(U32 count, const U64 *addresses, int state, int type);
    int ClearBreakpointAsync(U64 address);
    int ResetBreakpointsAsync();
    int SetConfigParamAsync(int id, U64 value);
    int SetConfigParamStrAsync(int id, const char *text);
    // The ticket (may be null) names the posted job, so that its answer can be told from others'.
    int GetDeviceInfoAsync(const char *deviceName, DEVICE_JOB_TICKET *ticket = nullptr);
    int ResetExecStateAsync();
    int SetExecStateAsync(U64 pc, U8 pcStatus, U64 sp, U8 spStatus, DEVICE_JOB_TICKET *ticket = nullptr);

    int ReadRegsAsync(U32 count) { return m_Registers.ReadRegsAsync(count); }
    int WriteRegAsync(U32 probeRegIndex, U64 value, DEVICE_JOB_TICKET *ticket = nullptr)
    {
        return m_Registers.WriteRegAsync(probeRegIndex, value, ticket);
    }
    int ReadSysRegAsync(const char *name) { return m_Registers.ReadSysRegAsync(name); }
    int WriteSysRegAsync(const char *name, U64 value) { return m_Registers.WriteSysRegAsync(name, value); }
    int EndDownloadAsync(const char *programPath, int downloadMode, DEVICE_JOB_TICKET *ticket = nullptr);
    // An access width of -1 means the system variable VAR_ACCESS_WIDTH.
    int ReadMemAsync(U64 address, U32 byteCount, U32 chunkSize, int accessWidth, U32 flags, const char *zone,
                     int queue);
    int WriteMemAsync(U64 address, U32 byteCount, const U8 *data, U32 chunkSize, int accessWidth, U32 flags,
                      const char *zone);
    int WriteMemMultipleAsync(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                              U32 flags, const char *zone, DEVICE_JOB_TICKET *ticket = nullptr);

    // ---- Device log

    static void LogDebugMsg(const char *text);
    static void LogInfoMsg(const char *text);
    static void LogWarnMsg(const char *text);
    static void LogErrorMsg(const char *text);
    static bool IsLogMsgSuppressed(MSG_FLAGS flags);
    static void LogAPICall(const char *name) {}

    // ---- Session state (published for every thread)

    bool IsConnected() const override { return m_Connection.IsConnected(); }
    void SetConnected(bool connected) { m_Connection.SetConnected(connected); }
    bool IsConnectionLost() const override { return m_Connection.IsConnectionLost(); }
    void SetConnectionLost(bool lost) override { m_Connection.SetConnectionLost(lost); }
    // Halted as every caller sees it: a resume job posted and not yet ended already counts as
    // running, so nobody takes the target for halted between the post and the job.
    bool IsHalted() const { return m_Halted.load() && m_ResumesQueued.load() == 0; }
    // Halted as the jobs see it, the probe's state of the last halt or resume: the jobs queued
    // before a resume still run on the halted target, and the resume itself must find it
    // halted.
    bool IsHaltedForJobs() const override { return m_Halted.load(); }
    void SetHalted(bool halted) override
    {
        if (halted)
            m_RunStateSeq.fetch_add(1);
        m_Halted.store(halted);
    }
    // Advances at every halt and every posted resume (continue, run to, step): a follow-up armed
    // at a halt runs only while the number is still the one it saw.
    U64 GetRunStateSeq() const { return m_RunStateSeq.load(); }
    bool IsStopped() const override { return m_Stopped.load(); }
    void SetStopped(bool stopped) override { m_Stopped.store(stopped); }
    bool IsRunning() const override { return m_Running.load(); }
    void SetRunning(bool running) override { m_Running.store(running); }
    bool IsSourceStepInProgress() const { return m_SourceStepInProgress.load(); }
    void SetSourceStepInProgress(bool inProgress) override { m_SourceStepInProgress.store(inProgress); }
    bool IsHaltUnderEvaluation() const override { return m_HaltUnderEvaluation.load(); }
    void SetHaltUnderEvaluation(bool evaluating) override { m_HaltUnderEvaluation.store(evaluating); }
    bool IsHaltRequested() const override { return m_HaltRequested.load(); }
    void SetHaltRequested(bool requested) override { m_HaltRequested.store(requested); }
    // The PC as last read; -1 when it is not known.
    U64 GetCurrentPC() const override;
    void SetExecPC(U64 pc, U8 status) override;

    // Storage of a setting (1..22), the start of the block for other ids.
    void *GetConfigParamPtr(int id);

public slots:
    // ---- Probe connection and settings: the connection part (m_Connection) owns them. Device
    // thread, or callers that hold the global lock. Slots, like the groups below, so that scripts and
    // tests reach them by name.

    int ConnectSimple() { return m_Connection.ConnectSimple(); }
    int Connect(int mode) { return m_Connection.Connect(mode); }
    int FinishConnect(int mode) { return m_Connection.FinishConnect(mode); }
    int Disconnect() { return m_Connection.Disconnect(); }
    int ExecVortaScript(const char *path) { return m_Connection.ExecVortaScript(path); }
    int ExecVortaCmd(const char *command, int answerSize, char *answer, bool log)
    {
        return m_Connection.ExecVortaCmd(command, answerSize, answer, log);
    }
    int UpdateDeviceInfo() { return m_Connection.UpdateDeviceInfo(); }
    int GetDeviceInfo(const char *deviceName, U32 *coreId)
    {
        return m_Connection.GetDeviceInfo(deviceName, coreId);
    }
    void UpdateMemZones() { m_Connection.UpdateMemZones(); }
    void UpdateEndianess() { m_Connection.UpdateEndianess(); }
    void ApplyDataEndianess(int endian) { m_Connection.ApplyDataEndianess(endian); }
    void UpdateHWCapabilityFlags() { m_Connection.UpdateHWCapabilityFlags(); }
    void ResetHWCapabilityFlags() { m_Connection.ResetHWCapabilityFlags(); }
    int ReadBMACapability() { return m_Connection.ReadBMACapability(); }
    bool ReadSWOTraceCapability() { return m_Connection.ReadSWOTraceCapability(); }
    bool ReadPowerTraceCapability() { return m_Connection.ReadPowerTraceCapability(); }
    void UpdateRamAreaInfo(RADAZIRU_DEVICE_INFO *pInfo) { m_Connection.UpdateRamAreaInfo(pInfo); }
    void UpdateFlashAreaInfo(RADAZIRU_DEVICE_INFO *pInfo) { m_Connection.UpdateFlashAreaInfo(pInfo); }
    void UpdateVortaLibPath() { m_Connection.UpdateVortaLibPath(); }
    void UpdateVortaLibVersion() { m_Connection.UpdateVortaLibVersion(); }
    void UpdateVortaFirmwareStr() { m_Connection.UpdateVortaFirmwareStr(); }
    void UpdateVortaNumDevices() { m_Connection.UpdateVortaNumDevices(); }
    void UpdateVortaSerialNo() { m_Connection.UpdateVortaSerialNo(); }
    void UpdateVortaWebserverURL() { m_Connection.UpdateVortaWebserverURL(); }
    void UpdateVortaFuncPtrs() { m_Connection.UpdateVortaFuncPtrs(); }
    void SetErrorMsg(int kind, const char *text) override { m_Connection.SetErrorMsg(kind, text); }
    int Configure(const char *settingsXml) { return m_Connection.Configure(settingsXml); }
    int SetConfigParam(int id, I64 value) { return m_Connection.SetConfigParam(id, value); }
    int SetConfigParam(int id, const char *value) { return m_Connection.SetConfigParam(id, value); }

public:
    void SwapForTargetEndianness(U32 size, U8 *data, U8 *status) const override
    {
        m_Connection.SwapForTargetEndianness(size, data, status);
    }
    std::string ResolveMemZone(const char *zone) const override { return m_Connection.ResolveMemZone(zone); }
    bool IsSameMemZone(const char *a, const char *b) const { return m_Connection.IsSameMemZone(a, b); }
    static const char *GetProbeCommandName(int index) { return CProbeConnection::GetProbeCommandName(index); }
    std::string GetVortaLibVersionText() const { return m_Connection.GetVortaLibVersionText(); }
    static std::string FormatLibVersion(int version) { return CProbeConnection::FormatLibVersion(version); }
    U8 GetHWCapability(int index) const override { return m_Connection.GetHWCapability(index); }
    int GetDataEndian() const override { return m_Connection.GetDataEndian(); }
    int GetCodeEndian() const override { return m_Connection.GetCodeEndian(); }
    int GetTIFSpeedHz() const { return m_Connection.GetTIFSpeedHz(); }
    DEVICE_TARGET_INFO GetTargetInfo() const { return m_Connection.GetTargetInfo(); }
    DEVICE_PROBE_INFO GetProbeInfo() const { return m_Connection.GetProbeInfo(); }
    std::string GetErrorMsg(int kind) const { return m_Connection.GetErrorMsg(kind); }
    void SetProbeFileFolder(const char *folder) { m_Connection.SetProbeFileFolder(folder); }
    std::string GetSettingsXml() const { return m_Connection.GetSettingsXml(); }
    void UpdateTIFSpeed() { m_Connection.UpdateTIFSpeed(); }
    // The connection part, for state beyond the names above.
    CProbeConnection &GetConnection() { return m_Connection; }

public slots:
    // ---- Run control and halt handling (RunControl.cpp; halt handling forwards to m_Halt). These groups are
    // slots so that scripts and tests reach them by name through the meta-object system as well.

    int Continue(int mode) override { return m_RunControl.Continue(mode); }
    int Halt() { return m_RunControl.Halt(); }
    int Reset(int mode) { return m_RunControl.Reset(mode); }
    int ResetHardware() { return m_RunControl.ResetHardware(); }
    // A run to the address that also ends where the frame it begins in returns (gdb's
    // `advance`): 1 when the run was started, -1 otherwise.
    int RunTo(U64 address) { return m_Stepping.RunToOrFrameReturn(address); }
    // RunTo for RunOverCallAsync, with the frame it begins in kept: 1 started, -1 otherwise.
    int RunOverCall(U64 returnAddr) { return m_Stepping.RunOverCall(returnAddr); }
    // The run of a step (`stepType`) to `address`, going on past arrivals with the stack below
    // `deeperFrameBelowSP` (NO_ADDRESS: none); false, with the step's run state cleared, when
    // the run could not be started.
    bool RunToAsStep(int stepType, U64 address, U64 deeperFrameBelowSP)
    {
        return m_Stepping.RunToAsStep(stepType, address, deeperFrameBelowSP);
    }
    // Halt handling: the halt part (m_Halt) owns it; the steps of a halt's evaluation and the
    // semihosting results are reached through GetHaltHandling().
    bool IsTargetHalted() override { return m_Halt.IsTargetHalted(); }
    void CheckHandleHalt() { m_Halt.CheckHandleHalt(); }
    void OnInvalidHaltStatus() override { m_Halt.OnInvalidHaltStatus(); }
    bool TestConnectionLost() override { return m_Halt.TestConnectionLost(); }
    // Semihosting switched on or off by the host-side handler; halts are only offered to the
    // core plug-in's semihosting decision while it is on.
    void SetSemihostingActive(bool active) { m_Halt.SetSemihostingActive(active); }
    bool IsSemihostingActive() const { return m_Halt.IsSemihostingActive(); }
    int SetExecState(U64 *pc, U8 *pcStatus, U64 *sp, U8 *spStatus)
    {
        return m_RunControl.SetExecState(pc, pcStatus, sp, spStatus);
    }
    void ResetExecState() { m_RunControl.ResetExecState(); }
    void OnStepped() override { m_RunControl.OnStepped(); }
    void FinishReset(int mode) { m_RunControl.FinishReset(mode); }
    void ResetSessionState() override;

public:
    int GetLastHaltReason() const override { return m_Halt.GetLastHaltReason(); }
    int GetStepType() const override { return m_RunControl.GetStepType(); }
    U64 GetStepTarget() const override { return m_RunControl.GetStepTarget(); }
    bool IsResetFlagSet() const override { return m_RunControl.IsResetFlagSet(); }
    // The halt part, for state beyond the names above.
    CHaltHandling &GetHaltHandling() { return m_Halt; }
    DEVICE_EXEC_STATE GetExecState() const { return m_RunControl.GetExecState(); }
    // The run-control part, for state beyond the names above.
    CRunControl &GetRunControl() { return m_RunControl; }

    // Seams of the parts built elsewhere (set on the GUI thread while the device is idle).
    void SetBreakpointList(CDeviceBreakpoints *list) { m_Breakpoints = list; }
    // Probe register indexes of PC and SP as the core support plug-in gives them; -1 none.
    void SetCoreRegIndexes(int pcIndex, int spIndex) { m_Registers.SetCoreRegIndexes(pcIndex, spIndex); }
    void SetProgramLocationQuery(DEVICE_PROGRAM_LOCATION_QUERY query)
    {
        m_RunControl.SetProgramLocationQuery(query);
    }

public slots:
    // ---- Stepping: the stepping part (m_Stepping) owns it. Device thread, or a caller that holds
    // the global lock.

    // One probe step without checks: 0, or the library's non-zero step code.
    int StepInstBasic() { return m_Stepping.StepInstBasic(); }
    int StepInst() { return m_Stepping.StepInst(); }
    int StepIntoSimple() { return m_Stepping.StepIntoSimple(); }
    int StepInto() { return m_Stepping.StepInto(); }
    // A STEP_RESULTS value.
    int StepOverSimple(int maxSingleSteps) { return m_Stepping.StepOverSimple(maxSingleSteps); }
    // 0 done, 1 running toward the end of the step, -1 failed.
    int StepOver(bool storeContext) { return m_Stepping.StepOver(storeContext); }
    int StepOutSimple() { return m_Stepping.StepOutSimple(); }
    int StepOut() { return m_Stepping.StepOut(); }
    // Halt handling calls it when the target stopped at the step's target address.
    void CompleteSrcStepFollowingRunTo(U64 pc) { m_Stepping.CompleteSrcStepFollowingRunTo(pc); }

public:
    void StoreStepContext() { m_Stepping.StoreStepContext(); }
    // The stepping part, for state beyond the names above.
    CStepping &GetStepping() { return m_Stepping; }
    // The address after the call through which the last step over entered a function, with its
    // status (0 valid, 1 not valid, 3 unknown).
    U64 GetReturnAddress(U8 *status) const { return m_RunControl.GetReturnAddress(status); }
    // The device's own breakpoint, data-breakpoint and tracepoint lists.
    CDeviceBreakpointLists &GetBreakpointLists() { return m_OwnBreakpoints; }

public slots:
    // ---- Target memory: the memory part (m_Memory) owns it. Any thread: a call off the device
    // thread takes the global lock for its access, so it never overlaps a job of the loop.

    int ReadMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                U8 *data, U8 *status);
    int ReadMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone, U8 *data,
                      U8 *status);
    int ReadMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone, U8 *data,
                        U8 *status);
    int ReadMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                         const char *zone, U8 *data, U8 *status);
    int ReadMemIgnoreStatus(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                            const char *zone, U8 *data, U8 *status = nullptr);
    int WriteMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                 const U8 *data);
    int WriteMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                       const U8 *data);
    int WriteMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                         const U8 *data);
    int WriteMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                          const char *zone, const U8 *data);
    int WriteMemMultiple(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                         I8 accessWidth, U32 flags, const char *zone);
    int ValidateMemoryAccessParams(bool isRead, U64 address, U32 byteCount, I8 accessWidth, U32 flags,
                                   const void *data, const U8 *status);
    bool IsMemAccessAllowed(U32 flags);
    bool IsBgMemAccessAvailable() const override;
    U32 GetDefaultMemAccessFlags() const;
    U32 GetSymbolMemAccessFlags(bool itemWise) const;
    void HaltBeforeMemoryIO();
    void ResumeAfterMemoryIO();
    int EraseChip();
    int BeginDownload();
    // The library's end-download code; -1 when not connected.
    int EndDownload(bool doHalt = true);
    int GetLastDownloadError() const;
    void ClearLastDownloadResult();
    bool CheckCanStep() { return m_Stepping.CheckCanStep(); }

    bool IsStartupComplete() const;
    void SetStartupComplete(bool complete);
    // The breakpoint lists take their breakpoints off the probe for a download and put them back.
    void SetDownloadBreakpointHooks(std::function<void(CDevice &)> clearBefore,
                                    std::function<void(CDevice &)> restoreAfter);
    // The memory part, for state beyond the names above.
    CTargetMemory &GetMemory() { return m_Memory; }
    // Address size of the core in bytes (static core information; 0 while no plug-in is loaded).
    U32 GetCoreAddrSize() const override { return m_Registers.GetCoreAddrSize(); }

    // ---- Registers through the core support plug-in: the registers part (m_Registers) owns them.
    // Any thread: each call takes the global lock for its access.

    // 0 done, -1 failed. status[i]: 0 read, 1 not read (value all ones).
    int ReadRegs(U32 count, const U32 *probeRegIndexes, U64 *values, U8 *status = nullptr)
    {
        return m_Registers.ReadRegs(count, probeRegIndexes, values, status);
    }
    int ReadReg(U32 probeRegIndex, U64 *value) { return m_Registers.ReadReg(probeRegIndex, value); }
    int ReadRegSimple(U32 probeRegIndex, U64 *value)
    {
        return m_Registers.ReadRegSimple(probeRegIndex, value);
    }
    int WriteRegs(U32 count, const U32 *probeRegIndexes, const U64 *values)
    {
        return m_Registers.WriteRegs(count, probeRegIndexes, values);
    }
    int ReadSysReg(const char *name, U64 *value) { return m_Registers.ReadSysReg(name, value); }
    int WriteSysReg(const char *name, U64 value) { return m_Registers.WriteSysReg(name, value); }

public:
    // Replaces the loaded plug-in's slots and static information (tests); null restores them.
    void SetCoreApiOverride(const CORE_PLUGIN_API *api, const CORE_STATIC_INFO *info)
    {
        m_Registers.SetCoreApiOverride(api, info);
    }
    // The registers part, for state beyond the names above.
    CTargetRegisters &GetRegisters() { return m_Registers; }

    // ---- The thread

    CProbe *GetProbe() const { return m_Probe; }
    bool IsDeviceThread() const override;
    // Held by the loop for one job at a time (a step loop gives it up between single steps);
    // others take it to keep out of job execution. See m_GlobalLock for the lock order.
    CTrackedRecursiveMutex &GetGlobalLock() override { return m_GlobalLock; }
    // One pass of at most 100 iterations, each under the global lock; returns how many ran.
    int ProcessJobQueue();
    // Signals the wake-up event.
    void Wake();
    // Asks the thread to leave its loop once the pass it runs has ended (quit); it does not
    // wait. A source step in progress ends after its current single step.
    void RequestStop();

public slots:
    // ---- Target data streams and the simple instruction trace: the streams part (m_Streams) owns them.
    // Device thread through jobs, or a direct call that holds the global lock. Slots, so that scripts
    // and tests reach them by name.

    int InitQLTCtrlBlockAddr() { return m_Streams.InitQLTCtrlBlockAddr(); }
    int InitQLTSearchRanges() { return m_Streams.InitQLTSearchRanges(); }
    int StartQLT() { return m_Streams.StartQLT(); }
    int StopQLT() { return m_Streams.StopQLT(); }
    int ReadQLT(U32 BuffIdx, U32 NumBytes, U8 *paData)
    {
        return m_Streams.ReadQLT(BuffIdx, NumBytes, paData);
    }
    int WriteQLT(U32 BuffIdx, U32 NumBytes, U8 *paData)
    {
        return m_Streams.WriteQLT(BuffIdx, NumBytes, paData);
    }
    int StartHSS(U32 Cnt, U64 *paAddrRanges, int interval_us, int Flags)
    {
        return m_Streams.StartHSS(Cnt, paAddrRanges, interval_us, Flags);
    }
    int StopHSS() { return m_Streams.StopHSS(); }
    int ReadHSS(U32 Cnt, U8 *paData) { return m_Streams.ReadHSS(Cnt, paData); }
    int StartPowerTrace(U32 ChannelMask, U32 FreqHz, U32 RefSelect, U32 EnableCond)
    {
        return m_Streams.StartPowerTrace(ChannelMask, FreqHz, RefSelect, EnableCond);
    }
    int StopPowerTrace() { return m_Streams.StopPowerTrace(); }
    int FlushPowerTrace() { return m_Streams.FlushPowerTrace(); }
    int ReadPowerTrace(U32 NumSamples, U64 *paOutSamples, U8 AllowReadWhenStopped)
    {
        return m_Streams.ReadPowerTrace(NumSamples, paOutSamples, AllowReadWhenStopped);
    }
    int StartSWOTrace(U32 CpuHz, U32 SWOHz, U32 PortMask)
    {
        return m_Streams.StartSWOTrace(CpuHz, SWOHz, PortMask);
    }
    int StopSWOTrace(U32 PortMask) { return m_Streams.StopSWOTrace(PortMask); }
    int ReadSWOTrace(U32 Port, U32 NumBytes, U8 *paData)
    {
        return m_Streams.ReadSWOTrace(Port, NumBytes, paData);
    }
    int GetCompatibleSWOSpeeds(U32 CpuHZ, U32 NumItems, U32 *paItems)
    {
        return m_Streams.GetCompatibleSWOSpeeds(CpuHZ, NumItems, paItems);
    }
    int MeasureCoreSpeed() { return m_Streams.MeasureCoreSpeed(); }
    bool TurnOnTargetPower() { return m_Streams.TurnOnTargetPower(); }
    void TurnOffTargetPower() { m_Streams.TurnOffTargetPower(); }
    // Sets the hit count of every breakpoint-list entry to 0; 0.
    int ResetBreakpoints();
    int ApplySimpleInstTraceConfig() { return m_Streams.ApplySimpleInstTraceConfig(); }
    int StartSimpleInstTrace() { return m_Streams.StartSimpleInstTrace(); }
    int StopSimpleInstTrace() { return m_Streams.StopSimpleInstTrace(); }
    int FlushSimpleInstTraceBuffer() { return m_Streams.FlushSimpleInstTraceBuffer(); }
    int ReadSimpleInstTrace(U32 NumInsts, U64 *paPC, VORTA_STRACE_TIMESTAMP_INFO *pOutInfo, int *pOutNumTS)
    {
        return m_Streams.ReadSimpleInstTrace(NumInsts, paPC, pOutInfo, pOutNumTS);
    }
    int ReadSimpleTraceInstStats(U32 nAddrRanges, U64 *paAddrRanges, U32 BufSize,
                                 VORTA_STRACE_INST_STAT *paFetchStat, VORTA_STRACE_INST_STAT *paSkipStat,
                                 U64 *pOutTotalFetchCnt, U64 *pOutTotalSkipCnt)
    {
        return m_Streams.ReadSimpleTraceInstStats(nAddrRanges, paAddrRanges, BufSize, paFetchStat, paSkipStat,
                                                  pOutTotalFetchCnt, pOutTotalSkipCnt);
    }
    void OnStartSimpleInstTraceFailed() { m_Streams.OnStartSimpleInstTraceFailed(); }

public:
    static std::string BuildTraceSampleAdjustCmd(U32 portWidth, const I32 delays[4])
    {
        return CDataStreams::BuildTraceSampleAdjustCmd(portWidth, delays);
    }
    static std::string BuildReadIntoTraceCacheCmd(U64 address, U64 size, U32 addrSize)
    {
        return CDataStreams::BuildReadIntoTraceCacheCmd(address, size, addrSize);
    }
    bool IsSimpleTraceStartedOnce() const { return m_Streams.IsSimpleTraceStartedOnce(); }
    int StartSimpleInstTraceAsync() { return m_Streams.StartSimpleInstTraceAsync(); }
    int StopSimpleInstTraceAsync() { return m_Streams.StopSimpleInstTraceAsync(); }
    int FlushSimpleInstTraceBufferAsync() { return m_Streams.FlushSimpleInstTraceBufferAsync(); }
    int ReadSimpleInstTraceAsync(bool withTimestamps)
    {
        return m_Streams.ReadSimpleInstTraceAsync(withTimestamps);
    }
    int ReadInstStatsAsync(U32 count, const U64 *ranges)
    {
        return m_Streams.ReadInstStatsAsync(count, ranges);
    }
    bool IsQLTStarted() const { return m_Streams.IsQLTStarted(); }
    bool IsHSSActive() const { return m_Streams.IsHSSActive(); }
    bool IsPowerTraceActive() const { return m_Streams.IsPowerTraceActive(); }
    bool IsSWOStarted() const { return m_Streams.IsSWOStarted(); }
    bool IsSimpleTraceStarted() const { return m_Streams.IsSimpleTraceStarted(); }
    U32 GetPowerTraceTimeUnit() const { return m_Streams.GetPowerTraceTimeUnit(); }
    U32 GetMeasuredCoreSpeed() const { return m_Streams.GetMeasuredCoreSpeed(); }
    // The streams part, for its posters and state beyond the names above.
    CDataStreams &GetStreams() { return m_Streams; }

protected:
    void run() override;

private:
    // ICoreHostDevice: what the core plug-in host reaches of the device.
    int ReadTargetChecked(U64 address, U32 length, I8 accessWidth, const char *zone, U8 *buffer) override;
    int RunOnDeviceThread(std::function<void()> call, int timeoutMs) override;
    int PostToDeviceThread(std::function<void()> call) override;
    void LogFromDeviceThread(const char *text, int level) override;

    struct SLOT_OUTCOME
    {
        U64 SerialNo;
        int Outcome; // one of the OUTCOME_ values
    };
    enum : int
    {
        OUTCOME_NONE = 0,
        OUTCOME_DONE = 1,
        OUTCOME_NOT_RUN = 2,
    };
    enum : int
    {
        PREPARE_EXECUTE = 0,
        PREPARE_SKIP_AS_DONE = 1,
    };

    DEVICE_JOB *Slot(int queue, int index) const;
    bool IsRingSlot(const DEVICE_JOB *job, int *queue, int *index) const;
    bool IsProcessedSlot(const DEVICE_JOB *job) const;
    int FindQueuedJobLocked(int type, int queue, int n, int *queueSearched, bool pendingOnly) const;
    DEVICE_JOB *TakeHeadLocked(int *queue, int *index);
    int PrepareJob(DEVICE_JOB *job);
    int ExecuteJob(DEVICE_JOB *job);
    void FinishJob(DEVICE_JOB *job, int queue, int index, int code);
    void EndJobLocked(DEVICE_JOB *job, int queue, int index, int outcome);
    int WithdrawLocked(int queue, int type, bool all);
    void PollTargetRunState();
    // Logs the complete lines the target wrote to the board's console since the last poll.
    void PollTargetConsole();
    // Between two single steps of a step loop: lets other threads take the global lock, then
    // true when the loop must end (the thread stops or a halt job waits).
    bool StepInterrupted() override;
    // Whether a halt job waits in a queue.
    bool IsHaltQueued();
    void CheckHandleNotifications();
    static U64 DeferredNoneValue(int kind);
    void WaitForWake(int timeoutMs);
    // How long the loop may sleep while connected when no job, call or notification wakes it.
    int ConnectedWaitMs() const;
    static void LogJobMsg(const char *format, int type);
    void ReleaseSlotLocked(DEVICE_JOB *job);
    int PostSimple(int type, U64 arg0 = 0, DEVICE_JOB_TICKET *ticket = nullptr);
    // Whether the job of a ticket is still pending, and else how it ended.
    bool IsTicketPending(const DEVICE_JOB_TICKET &ticket, int *outcome);

    CProbe *m_Probe;
    bool m_ThreadStarted;

    // Job rings: queue q, slot i at m_Rings[q * JOB_RING_SIZE + i]. Slots, indexes and
    // outcomes are guarded by m_JobMutex, except the fields the device thread writes while
    // it runs the job it took (that job is out of every other thread's reach until reported).
    std::unique_ptr<DEVICE_JOB[]> m_Rings;
    std::unique_ptr<SLOT_OUTCOME[]> m_Outcomes;
    int m_ReadIndex[JOB_QUEUE_COUNT] = {};
    int m_WriteIndex[JOB_QUEUE_COUNT] = {};
    U64 m_NextSerial = 0;
    DEVICE_JOB_TICKET m_RunningJob;          // the job the loop runs now (Queue -1: none)
    int m_QueuedCount[JOB_QUEUE_COUNT] = {}; // slots from the read index on, not yet taken
    mutable std::mutex m_JobMutex;
    std::condition_variable m_JobEnded;

    std::unique_ptr<DEVICE_JOB[]> m_ProcessedRing;
    int m_ProcessedWriteIndex = 0;
    mutable std::mutex m_ProcessedMutex;

    // The device's global lock. Lock order of the target engine, for every thread: this lock,
    // then the program-model lock (ELF_ModelMutex), then the core plug-in's API lock
    // (Core::GetApiLock). A thread may skip a lock of the order but never waits for an
    // earlier one while it holds a later one: the device thread holds this lock for one job
    // (one probe round trip for most; a step loop lets go between its single steps, where no
    // other lock is held) and takes the other two inside it (model queries, register reads
    // through the plug-in), so a thread holding the model or API lock that waited for this one
    // would deadlock with it. Calls into the plug-in take the three through CCoreCallLock.
    CTrackedRecursiveMutex m_GlobalLock;
    DEVICE_JOB_HANDLER m_Handlers[JOB_TYPE_COUNT];
    DEVICE_SESSION_END_HANDLER m_SessionEndHandler;
    DEVICE_HALT_CHECK_HANDLER m_HaltCheckHandler;
    DEVICE_DEFERRED_HANDLER m_DeferredHandler;
    std::atomic<U64> m_Deferred[DEFERRED_KIND_COUNT];
    std::atomic<U8> m_NoNotification[JOB_TYPE_COUNT];

    std::mutex m_WakeMutex;
    std::condition_variable m_WakeCondition;
    bool m_WakeSignalled = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_ThreadRuns{false};
    std::atomic<bool> m_RunReturned{false}; // the last thing run() does

    std::atomic<bool> m_Halted{false};
    // Resume jobs posted and not yet ended (raised by PostJob, lowered by EndJobLocked, both
    // under m_JobMutex; read by anyone).
    std::atomic<int> m_ResumesQueued{0};
    std::atomic<U64> m_RunStateSeq{0};
    std::atomic<bool> m_Stopped{false};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_SourceStepInProgress{false};
    std::atomic<bool> m_HaltUnderEvaluation{false};
    std::atomic<bool> m_HaltRequested{false};
    std::atomic<U64> m_ExecPC{static_cast<U64>(-1)};
    std::atomic<U8> m_ExecPCStatus{3};

    // The breakpoint lists run control and stepping use (set on the GUI thread while idle).
    CDeviceBreakpoints *m_Breakpoints = nullptr;

    void InstallTargetHandlers();
    // Makes the breakpoint lists the device's own: halt handling, run-to and downloads use them,
    // and their jobs run on them.
    void InstallBreakpointLists();
    // The core's information as the registers part has it.
    const CORE_PLUGIN_API *CoreApi() const { return m_Registers.CoreApi(); }
    U32 CoreInstAlign() const { return m_Registers.CoreInstAlign(); }
    void StoreExecState(const DEVICE_EXEC_STATE &state) { m_RunControl.StoreExecState(state); }
    void HandleDeferred(int kind, U64 value);
    bool ReadCoreReg(int index, U64 *value) { return m_Registers.ReadCoreReg(index, value); }
    U64 m_LastRunPollMs = 0;
    bool m_RunPollDone = false;
    // The board console's drain (its own lock and poll interval).
    CTargetConsole m_Console{[this](char *buffer, U32 size) { return ReadConsoleBytes(buffer, size); },
                             [](const char *text) { return PostConsoleText(text); }};
    int ReadConsoleBytes(char *buffer, U32 size);
    static bool PostConsoleText(const char *text);

    // The engine's job queues and state as the parts see them (Device.cpp).
    int QueueJob(DEVICE_JOB *job) override;
    int QueueJobOn(DEVICE_JOB *job, int queue, DEVICE_JOB_TICKET *ticket) override;
    bool InstallJobHandler(int type, JOB_HANDLER handler) override;
    int AttachJobParam(DEVICE_JOB *job, int index, U32 size, const void *source) override;
    bool ClearHWCapabilities(int index, int alsoIndex) override;
    U64 GetSelectedRamStart() const override;
    // Through the core plug-in (Device.cpp).
    int GetCoreBPTypeFlags(U64 address) override;
    int SetCoreVectorCatch(U32 indexMask) override;
    // Target memory as the memory part sees the device (Device.cpp).
    void ReportResumedByDownload() override;
    void ShowProgressText(const char *text) override;
    void StartProgress(int minimum, int maximum) override;
    void SetProgressValue(int value) override;
    void EndProgress() override;

    // The parts held by value; each takes the interfaces above at construction, after every member
    // they reach through them exists.
    CProbeConnection m_Connection{*this, m_Probe};
    CDataStreams m_Streams{*this, *this, m_Probe};
    CDeviceBreakpointLists m_OwnBreakpoints{*this, *this, m_Probe};
    CTargetMemory m_Memory{*this, *this, m_Probe};
    CTargetRegisters m_Registers{*this, *this, m_Probe};
    CHaltHandling m_Halt{*this, m_Registers, m_Probe};
    CRunControl m_RunControl{*this, m_Probe};
    CStepping m_Stepping{*this, m_RunControl, m_Halt, m_Registers, m_Memory, m_Probe};

    // Halt handling as the halt part sees the device (Device.cpp).
    int GetResumeMode() const override { return m_RunControl.GetResumeMode(); }
    void ClearStep() override { m_RunControl.ClearStep(); }
    U64 GetFrameReturn(U64 *callerCFA) const override { return m_RunControl.GetFrameReturn(callerCFA); }
    bool CompleteSourceStep(U64 pc) override
    {
        m_Stepping.CompleteSrcStepFollowingRunTo(pc);
        return true;
    }
    void ClearResetFlag() override { m_RunControl.SetResetFlag(false); }
    CDeviceBreakpoints *GetBreakpointList() override { return m_Breakpoints; }
    void NoteHaltedForStreams() override { m_Streams.NoteHalted(); }
    void ReportConnectionLost() override;
    void AskBPCondition(U64 pc) override;
    void ReportSemihostingRequest(U64 operation, U64 parameter) override;

    // The connection as its part sees the device (Device.cpp).
    void SetResetFlag(bool set) override { m_RunControl.SetResetFlag(set); }
    void StopStreams() override { m_Streams.StopAll(); }
    void ReportEndiannessChanged(int oldDataEndian, int oldCodeEndian) override;
    void ReportConfigParamChanged(int id, U64 value) override;

    // Run control as its part sees the device.
    void ClearSemihostPending() override { m_Halt.ClearSemihostPending(); }
    bool ReadExecPC(U64 *value) override { return ReadCoreReg(m_Registers.PCProbeIndex(), value); }
    bool ReadExecSP(U64 *value) override { return ReadCoreReg(m_Registers.SPProbeIndex(), value); }

    // Stepping as its part sees the device (DeviceRunJobs.cpp).
    void ShowStatusText(const char *text) override;
    bool IsResumeQueued() override;
};
