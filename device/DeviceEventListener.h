/*
 * Gives objects a broad set of empty virtual callbacks for device events, so that a class
 * overrides just those it cares about. The base class manages its own place in a global list, and
 * the free functions below walk that list, count it or name two listeners with a special role.
 * Most job results arrive as a Done/Failed pair chosen by OnDeviceJobProcessed; other events have
 * to be called directly by whoever detects them. Two optional function pointers let higher layers
 * plug in without this code depending on them.
 */
#pragma once

#include "device/common/DeviceTypes.h"
#include "foundation/Types.h"

// A forward declaration is enough for the pointer parameter and spares every listener class the
// job header.
struct DEVICE_JOB;

// What every interested object learns of the device: constructing a listener registers
// it, destroying it takes it out. Handlers run on the GUI thread, called by the event
// worker. OnDeviceJobProcessed fans a processed job out to the typed Done/Failed
// handlers; every other handler does nothing unless overridden.
class CDeviceEventListener
{
public:
    // Registers the object before the derived constructors run. An event sent from within such a
    // constructor can therefore reach the object while only its base handlers are in effect.
    CDeviceEventListener();
    // Unregisters last, after the derived part is gone. A derived destructor that triggers events
    // may still receive them itself while its body runs.
    virtual ~CDeviceEventListener();

    // The list identifies a listener by its address and only the default constructor registers
    // one, so a copied object would exist without ever being called.
    CDeviceEventListener(const CDeviceEventListener &) = delete;
    CDeviceEventListener &operator=(const CDeviceEventListener &) = delete;

    // An override that wants the typed handlers to keep working must call this base version, since
    // it is what selects and calls them. A null job is ignored.
    virtual void OnDeviceJobProcessed(DEVICE_JOB *job);

    virtual void OnDeviceConnectDone(CONNECT_MODES mode) {}
    virtual void OnDeviceConnectFailed(CONNECT_MODES mode) {}
    // Not called by OnDeviceJobProcessed, which reports every connect job that did not finish as
    // OnDeviceConnectFailed.
    virtual void OnDeviceConnectCanceled(CONNECT_MODES mode) {}
    virtual void OnDeviceDisconnectDone() {}
    virtual void OnDeviceDisconnectFailed() {}
    virtual void OnDeviceResumeDone(RESUME_MODES mode) {}
    virtual void OnDeviceResumeFailed(RESUME_MODES mode) {}
    // Has two sources in OnDeviceJobProcessed: a finished halt job, and a finished register write
    // whose first register is the PC, marked by HALT_REASON_PC_WRITTEN. An override therefore
    // can't assume that a halt was requested or that the core was running before.
    virtual void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) {}
    virtual void OnDeviceHaltFailed() {}
    virtual void OnDeviceResetDone(U64 newPC, RESET_MODES mode) {}
    virtual void OnDeviceResetFailed(U64 newPC, RESET_MODES mode) {}
    virtual void OnDeviceStepInstDone(U64 newPC) {}
    virtual void OnDeviceStepInstFailed(U64 newPC) {}
    virtual void OnDeviceStepIntoDone(U64 newPC) {}
    virtual void OnDeviceStepIntoFailed(U64 newPC) {}
    virtual void OnDeviceStepOverDone(U64 newPC) {}
    virtual void OnDeviceStepOverFailed(U64 newPC) {}
    virtual void OnDeviceStepOutDone(U64 newPC) {}
    virtual void OnDeviceStepOutFailed(U64 newPC) {}
    // Follows the Done or Failed handler of all four kinds of step. Override this one when neither
    // the kind nor the outcome matters; it carries the same PC value as the specific handler.
    virtual void OnDeviceStepped(U64 newPC) {}
    virtual void OnDeviceEndDownloadDone(const char *filePath, DOWNLOAD_MODES mode) {}
    virtual void OnDeviceEndDownloadFailed(const char *filePath, DOWNLOAD_MODES mode, int errorCode) {}
    // `data` and `status` point into the job and are not handed over, so copy whatever has to be
    // kept beyond the call.
    virtual void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) {}
    virtual void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) {}
    virtual void OnDeviceWriteMemDone(U64 addr, U32 numBytes, U8 *data) {}
    virtual void OnDeviceWriteMemFailed(U64 addr, U32 numBytes, U8 *data) {}
    virtual void OnDeviceWriteMemMultipleDone(U32 rangeCount, U64 *ranges, U8 *data) {}
    virtual void OnDeviceWriteMemMultipleFailed(U32 rangeCount, U64 *ranges, U8 *data) {}
    virtual void OnDeviceEraseChipDone() {}
    virtual void OnDeviceEraseChipFailed() {}
    virtual void OnDeviceReadSysRegDone(const char *name, U64 value) {}
    virtual void OnDeviceReadSysRegFailed(const char *name) {}
    virtual void OnDeviceWriteRegsDone(U32 count, U32 *regIndexes, U64 *values) {}
    virtual void OnDeviceWriteRegsFailed(U32 count, U32 *regIndexes, U64 *values) {}
    // `result` is the job's first result value, not necessarily the value that was to be written.
    virtual void OnDeviceWriteSysRegDone(const char *name, U64 result) {}
    virtual void OnDeviceWriteSysRegFailed(const char *name) {}
    // The arrays run in parallel: entry i of `values` and `statuses` belongs to the register in
    // regIndexes[i]. A failed read brings the indexes alone.
    virtual void OnDeviceReadRegsDone(U32 count, U32 *regIndexes, U64 *values, U8 *statuses) {}
    virtual void OnDeviceReadRegsFailed(U32 count, U32 *regIndexes) {}
    // Sent by the device data manager for symbol data; `location` is its data-location record
    // (ELF_SYM_LOC), `zone` the memory zone read (null: the default one).
    virtual void OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *zone, U8 *data) {}
    // As with its Done partner, the base class never raises this from a job; it depends on the
    // sender named above.
    virtual void OnDeviceReadSymDataFailed(const void *location, U32 numBytes, const char *zone) {}
    virtual void OnDeviceWriteVectorCatchDone(U32 indexMask) {}
    virtual void OnDeviceWriteVectorCatchFailed(U32 indexMask) {}
    virtual void OnDeviceStartInstTraceDone() {}
    virtual void OnDeviceStartInstTraceFailed() {}
    virtual void OnDeviceStopInstTraceDone() {}
    virtual void OnDeviceStopInstTraceFailed() {}
    virtual void OnDeviceFlushInstTraceBufferDone() {}
    virtual void OnDeviceFlushInstTraceBufferFailed() {}
    virtual void OnDeviceReadInstStatsDone(U32 rangeCount, U64 *ranges, int code, U64 total1, U64 total2,
                                           void *fetchStats, void *skipStats)
    {}
    virtual void OnDeviceReadInstStatsFailed(U32 rangeCount, U64 *ranges) {}
    // `requested` repeats what the job asked for and `read` tells what came back, so loop over
    // `read`. The time stamps have a count of their own and should not be assumed to match the
    // number of PCs.
    virtual void OnDeviceReadInstTraceDone(U32 requested, int read, int lastHaltReason,
                                           int haltedSinceLastRead, U64 *pcs, void *timeStamps,
                                           int timeStampCount)
    {}
    virtual void OnDeviceReadInstTraceFailed(U32 requested) {}
    // Delivered just before OnDeviceReadInstTraceDone of the same read when the probe tells what the
    // read took its instructions from, so that a reader can tell a partial trace from a whole one.
    virtual void OnDeviceReadInstTraceCoverage(const INST_TRACE_READ_COVERAGE &coverage) {}
    virtual void OnDeviceStartSWOTraceDone(U32 cpuHz, U32 swoHz, U32 portMask) {}
    virtual void OnDeviceStartSWOTraceFailed(U32 cpuHz, U32 swoHz, U32 portMask) {}
    virtual void OnDeviceStopSWOTraceDone(U32 portMask) {}
    virtual void OnDeviceStopSWOTraceFailed(U32 portMask) {}
    virtual void OnDeviceReadSWOTraceDone(U32 port, U32 requested, int read, U8 *data) {}
    virtual void OnDeviceReadSWOTraceFailed(U32 port, U32 requested) {}
    virtual void OnDeviceGetCompatibleSWOSpeedsDone(U32 cpuHz, U32 itemCount, U32 *speeds) {}
    virtual void OnDeviceGetCompatibleSWOSpeedsFailed(U32 cpuHz, U32 itemCount, U32 *speeds) {}
    virtual void OnDeviceStartHSSDone(U32 rangeCount, U64 *ranges, int intervalUs, int intervalAgain) {}
    virtual void OnDeviceStartHSSFailed(U32 rangeCount, U64 *ranges, int intervalUs, int intervalAgain) {}
    virtual void OnDeviceStopHSSDone() {}
    virtual void OnDeviceStopHSSFailed() {}
    virtual void OnDeviceReadHSSDone(U32 requested, int read, U8 *data) {}
    virtual void OnDeviceReadHSSFailed(U32 requested) {}
    // Differs from the Failed variant in its second parameter: a return code here, the requested
    // sampling rate there.
    virtual void OnDeviceStartPowerTraceDone(U32 channelMask, int returnCode, U32 refSelect, U32 enableCond)
    {}
    virtual void OnDeviceStartPowerTraceFailed(U32 channelMask, U32 samplingHz, U32 refSelect, U32 enableCond)
    {}
    virtual void OnDeviceStopPowerTraceDone() {}
    virtual void OnDeviceStopPowerTraceFailed() {}
    virtual void OnDeviceReadPowerTraceDone(U32 requested, int read, U64 *samples) {}
    virtual void OnDeviceReadPowerTraceFailed(U32 requested) {}
    virtual void OnDeviceFlushPowerTraceDone() {}
    virtual void OnDeviceFlushPowerTraceFailed() {}
    virtual void OnDeviceStartQLTDone() {}
    virtual void OnDeviceStartQLTFailed() {}
    virtual void OnDeviceStopQLTDone() {}
    virtual void OnDeviceStopQLTFailed() {}
    virtual void OnDeviceWriteQLTDone(U32 bufferIndex, U32 numBytes, U8 *data) {}
    // `numBytes` is the size asked for and `written` the part that got through, so a retry can
    // continue at data + written.
    virtual void OnDeviceWriteQLTFailed(U32 bufferIndex, U32 numBytes, int written, U8 *data) {}
    virtual void OnDeviceReadQLTDone(U32 bufferIndex, U32 requested, int read, U8 *data) {}
    virtual void OnDeviceReadQLTFailed(U32 bufferIndex, U32 requested) {}
    virtual void OnDeviceSetBreakpointDone(U64 addr) {}
    virtual void OnDeviceSetBreakpointFailed(U64 addr) {}
    virtual void OnDeviceSetBreakpointsDone(U32 count, U64 *addrs) {}
    virtual void OnDeviceSetBreakpointsFailed(U32 count, U64 *addrs) {}
    virtual void OnDeviceClearBreakpointDone(U64 addr) {}
    virtual void OnDeviceClearBreakpointFailed(U64 addr) {}
    virtual void OnDeviceClearBreakpointsDone(U32 count, U64 *addrs) {}
    virtual void OnDeviceClearBreakpointsFailed(U32 count, U64 *addrs) {}
    virtual void OnDeviceClearAllBreakpointsDone() {}
    virtual void OnDeviceClearAllBreakpointsFailed() {}
    virtual void OnDeviceResetBreakpointsDone() {}
    virtual void OnDeviceResetBreakpointsFailed() {}
    virtual void OnDeviceSetWatchpointsDone(U32 count, WP *records) {}
    virtual void OnDeviceSetWatchpointsFailed(U32 count, WP *records) {}
    virtual void OnDeviceClearWatchpointsDone(U32 count, WP *records) {}
    virtual void OnDeviceClearWatchpointsFailed(U32 count, WP *records) {}
    virtual void OnDeviceClearAllWatchpointsDone() {}
    virtual void OnDeviceClearAllWatchpointsFailed() {}
    virtual void OnDeviceConfigureDone(const char *settingsXml) {}
    virtual void OnDeviceConfigureFailed(const char *settingsXml) {}
    virtual void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS id, const char *value) {}
    // A setting arrives either here or in the text variant, never in both for one job: the text
    // variant is used when the job carries a string. A listener interested in a setting of either
    // form has to override both.
    virtual void OnDeviceSetConfigParamValueDone(DEV_CONFIG_PARAMS id, int value) {}
    virtual void OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS id, const char *value) {}
    virtual void OnDeviceSetConfigParamValueFailed(DEV_CONFIG_PARAMS id, int value) {}
    virtual void OnDeviceExecVortaCmdDone(const char *command) {}
    virtual void OnDeviceExecVortaCmdFailed(const char *command, const char *answer) {}
    virtual void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) {}
    virtual void OnDeviceSetExecStateFailed(U64 pc, U8 statusPC, U64 sp, U8 statusSP) {}
    virtual void OnDeviceResetExecStateDone() {}
    virtual void OnDeviceResetExecStateFailed() {}
    virtual void OnDeviceGetDeviceInfoDone(const char *deviceName, U32 coreId) {}
    virtual void OnDeviceGetDeviceInfoFailed(const char *deviceName) {}
    virtual void OnDeviceMeasureCoreSpeedDone(U32 coreClockHz) {}
    virtual void OnDeviceMeasureCoreSpeedFailed() {}
    // From here down to OnDeviceSemihostingRequest the events don't stem from a processed job in
    // OnDeviceJobProcessed. They come one by one from other callers, without a Done/Failed pair.
    virtual void OnDeviceEvalBPCondition(U64 addr) {}
    virtual void OnDeviceConfigParamChanged(int paramId, int value) {}
    virtual void OnDeviceHWCapabilityChanged(int capabilityIndex, int value) {}
    virtual void OnDeviceConnectionLost() {}
    virtual void OnDeviceAboutToDisconnect() {}
    virtual void OnDeviceAboutToStep() {}
    virtual void OnDeviceAboutToResume(RESUME_MODES mode) {}
    virtual void OnDeviceEndianessChanged(int dataEndian, int codeEndian) {}
    virtual void OnDeviceLogMsg(const char *msg, MSG_FLAGS flags) {}
    virtual void OnDeviceSetStatusMsg(const char *msg) {}
    virtual void OnDeviceSetProgressMsg(const char *msg) {}
    virtual void OnDeviceStartProgress(int minimum, int maximum) {}
    virtual void OnDeviceEndProgress() {}
    virtual void OnDeviceSetProgressValue(int value) {}
    virtual void OnDeviceSemihostingRequest(U64 a, U64 b) {}
    // The three state events carry no details and are sent for failed jobs too, so an override
    // should read the current state again instead of assuming a change. The breakpoint and
    // watchpoint ones follow the specific handler of the same job.
    virtual void OnDeviceWPStateChanged() {}
    virtual void OnDeviceBPStateChanged() {}
    virtual void OnDeviceTPStateChanged() {}
    // Comes before the Done or Failed handler of the same write and says nothing about its
    // success. Writes made before the initial program operation is complete are not announced.
    virtual void OnDeviceWriteAccess(bool isRegAccess) {}
};

// ---- The listener list (GUI thread only)

typedef void (*DEVICE_LISTENER_VISITOR)(CDeviceEventListener *listener, void *context);
// Calls `visit` for every registered listener in list order. A listener that unregisters
// (or is destroyed) meanwhile is not called any more; one registered meanwhile may be.
void DeviceListeners_ForEach(DEVICE_LISTENER_VISITOR visit, void *context);
// Lets a lambda with captures serve as the visitor. The callable's address travels as `context`,
// and the inner lambda, having no captures itself, converts to the plain function pointer. No copy
// or allocation is needed because the walk finishes before this call returns, while `visit` still
// exists. The two-argument call picks the function above, so this does not recurse.
template <typename F> void DeviceListeners_ForEach(F &&visit)
{
    DeviceListeners_ForEach(
        [](CDeviceEventListener *listener, void *context) { (*static_cast<F *>(context))(listener); },
        &visit);
}
// Counts the listeners registered at this moment; one destroyed during a walk drops out at once.
int DeviceListeners_Count();

// Results that go to one listener alone (null: nobody receives them).
void DeviceListeners_SetMainWindow(CDeviceEventListener *listener);
// Returns null before a listener is set and again after that listener is destroyed, so test the
// result on each use instead of storing it.
CDeviceEventListener *DeviceListeners_GetMainWindow();
// Does not register the listener or take ownership. Its destructor clears the role, so no reset is
// needed before deleting it.
void DeviceListeners_SetDataManager(CDeviceEventListener *listener);
CDeviceEventListener *DeviceListeners_GetDataManager();

// Services of higher layers that the listener base uses; none is needed.
// Drops the pending data requests of a listener that goes away.
typedef void (*DEVICE_LISTENER_REMOVED)(CDeviceEventListener *listener);
// There is one hook; setting another replaces it and null turns it off. The listener it receives
// is already reduced to its base class, so use the pointer as a key for lookups and don't cast it
// to a derived type.
void DeviceListeners_SetRemovalHook(DEVICE_LISTENER_REMOVED hook);
// The core's register index of the PC; -1 when unknown.
typedef int (*DEVICE_PC_REG_INDEX_QUERY)();
// Asked again for every successful, non-empty register write a listener processes, so the answer
// may change with the connected core but should be cheap to obtain. Any negative value counts as
// unknown.
void DeviceListeners_SetPcRegIndexQuery(DEVICE_PC_REG_INDEX_QUERY query);
