// The code-profile window's live update: while the target runs with instruction trace, the
// probe's instruction statistics are read (or, without them, the traced PCs counted), the tree's
// figures recomputed at a slower pace, and the run time measured for the status text's rate.

#include "trace/profile/window/CodeProfileWindow.h"

#include "device/Device.h"
#include "device/DeviceState.h"
#include "device/streams/TraceSources.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool DeviceTraceStarted()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsSimpleTraceStarted();
}

bool DeviceStreamingTrace()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->GetHWCapability(HW_CAP_STREAMING_TRACE) != 0;
}

int DevicePostReadInstStats(U32 count, const U64 *ranges)
{
    CDevice *device = CDevice::GetExisting();
    return device ? device->ReadInstStatsAsync(count, ranges) : -1;
}

const CP_LIVE_DEVICE REAL_DEVICE = {DeviceState_IsConnected, DeviceState_IsHalted, DeviceTraceStarted,
                                    DeviceStreamingTrace, DevicePostReadInstStats};

constexpr I64 NEVER_MS = std::numeric_limits<I64>::min() / 2;

// The live-update state of the process (GUI thread only).
struct CP_LIVE_STATE
{
    const CP_LIVE_DEVICE *Device = &REAL_DEVICE;
    I64 LastFetchMs = NEVER_MS;   // when a statistics read was last considered
    I64 LastProcessMs = NEVER_MS; // when processing was last considered
    U64 LastProcessedTotal = 0;   // total fetch count at the last processing
    U64 LastStatsTotal = 0;       // total of the last statistics read that brought news
    int UnchangedReads = 0;       // reads without news since the target halted
    bool Updating = false;
    U64 LastDataFetchSum = 0;
    QElapsedTimer RunTimer; // valid while the target is known to run
    U64 AccumulatedRunMs = 0;
    // What the probe said the trace read about to be delivered came from; taken by that read.
    std::optional<INST_TRACE_READ_COVERAGE> ReadCoverage;
};

CP_LIVE_STATE g_Live;

// Monotonic milliseconds for the throttles.
I64 NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// "<ms>.<thousandths of a ms>" of a measurement.
QString ElapsedText(const QElapsedTimer &timer)
{
    const qint64 ns = timer.nsecsElapsed();
    return QStringLiteral("%1.%2").arg(ns / 1000000).arg((ns / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

void CCodeProfileWindow::SetLiveDevice(const CP_LIVE_DEVICE *device)
{
    g_Live.Device = device ? device : &REAL_DEVICE;
}

int CCodeProfileWindow::GetUnchangedReads()
{
    return g_Live.UnchangedReads;
}

U64 CCodeProfileWindow::GetRunTimeMs()
{
    return g_Live.AccumulatedRunMs + (g_Live.RunTimer.isValid() ? U64(g_Live.RunTimer.elapsed()) : 0);
}

void CCodeProfileWindow::ClearData()
{
    CodeProfile_Reset();
    if (CCodeProfileDataModel *model = GetDataModel()) {
        model->Tree().UpdateStatistics();
        model->NotifyDataChanged();
    }
    g_Live.RunTimer.invalidate();
    g_Live.AccumulatedRunMs = 0;
    g_Live.LastStatsTotal = 0;
    g_Live.LastProcessedTotal = 0;
    g_Live.LastDataFetchSum = 0;
}

bool CCodeProfileWindow::CanReadInstStats()
{
    const CP_LIVE_DEVICE &device = *g_Live.Device;
    CCodeProfileDataModel *model = GetDataModel();
    return device.IsConnected() && device.IsTraceStarted() && device.HasStreamingTrace() && model &&
           !model->Tree().InstStatRanges.isEmpty() &&
           (!device.IsHalted() || g_Live.UnchangedReads < UNCHANGED_READS_TO_STOP);
}

void CCodeProfileWindow::PostReadInstStats()
{
    CCodeProfileDataModel *model = GetDataModel();
    if (!model)
        return;
    const QAddrRanges &ranges = model->Tree().InstStatRanges;
    std::vector<U64> pairs;
    pairs.reserve(size_t(ranges.size()) * 2);
    for (const CAddrRange &range : ranges) {
        pairs.push_back(range.start);
        pairs.push_back(range.End()); // all bits set when the sum overflows
    }
    g_Live.Device->PostReadInstStats(U32(ranges.size()), pairs.data());
}

void CCodeProfileWindow::UpdateRunTime()
{
    const CP_LIVE_DEVICE &device = *g_Live.Device;
    const bool running = device.IsConnected() && !device.IsHalted();
    if (g_Live.RunTimer.isValid() && !running) {
        g_Live.AccumulatedRunMs += U64(g_Live.RunTimer.elapsed());
        g_Live.RunTimer.invalidate();
    }
    if (!g_Live.RunTimer.isValid() && running)
        g_Live.RunTimer.start();
}

void CCodeProfileWindow::OnUpdateTimerTimeout()
{
    const I64 now = NowMs();
    if (now - g_Live.LastFetchMs > READ_INTERVAL_MS) {
        const bool reading = CanReadInstStats();
        if (reading)
            PostReadInstStats();
        g_Live.LastFetchMs = now;
        g_Live.Updating = reading;
    }
    // The run time counts whether or not the window is shown.
    UpdateRunTime();
    if (now - g_Live.LastProcessMs <= PROCESS_INTERVAL_MS)
        return;
    if (CodeProfile_GetTotalFetchCount() != g_Live.LastProcessedTotal && IsVisible()) {
        ProcessLiveData();
        g_Live.LastProcessedTotal = CodeProfile_GetTotalFetchCount();
    }
    g_Live.LastProcessMs = now;
}

void CCodeProfileWindow::ProcessLiveData()
{
    CCodeProfileDataModel *model = GetDataModel();
    if (!model)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    U64 sum = 0;
    if (CodeProfile_GetTotalFetchCount() != 0) {
        std::function<void(const CCodeProfileItem *)> walk = [&](const CCodeProfileItem *item) {
            if (!item->DataRanges.isEmpty())
                sum += CodeProfile_GetDataFetchCount(item->DataRanges);
            for (const auto &child : item->Children)
                walk(child.get());
        };
        walk(&model->Tree().Root);
    }
    if (sum != g_Live.LastDataFetchSum)
        LOG_Warning(QStringLiteral("Code profile: data address(es) were fetched."));
    model->Tree().UpdateStatistics();
    model->NotifyDataChanged();
    LOG_Debug(QStringLiteral("Processed live trace data in ") + ElapsedText(elapsed) + QStringLiteral(" ms"));
    g_Live.LastDataFetchSum = sum;
    ReapplySort();
    LOG_Debug(GetStatusText());
    emit StatusTextChanged();
}

bool CCodeProfileWindow::IsUpdating() const
{
    return g_Live.Updating;
}

void CCodeProfileWindow::Update(U64, U8)
{
    // A halted target is read again, up to the limit of unchanged reads.
    g_Live.UnchangedReads = 0;
}

void CCodeProfileWindow::OnDebugSnapshotLoaded()
{
    CodeProfile_ClearCaches();
    g_Live.LastProcessedTotal = 0;
    GetUpdateTimer()->start();
}

// ---- Device events

void CCodeProfileWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    emit ContentChanged();
    Repaint();
    UpdateActions();
}

void CCodeProfileWindow::OnDeviceStartInstTraceDone()
{
    GetUpdateTimer()->start();
}

void CCodeProfileWindow::OnDeviceStopInstTraceDone()
{
    GetUpdateTimer()->stop();
    UpdateRunTime();
}

void CCodeProfileWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CModelViewWindow::OnDeviceResumeDone(mode);
    UpdateRunTime();
}

void CCodeProfileWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
    UpdateRunTime();
}

void CCodeProfileWindow::OnDeviceDisconnectDone()
{
    CModelViewWindow::OnDeviceDisconnectDone();
    UpdateRunTime();
}

void CCodeProfileWindow::OnDeviceReadInstStatsDone(U32 rangeCount, U64 *ranges, int valueCount,
                                                   U64 totalFetches, U64 totalNotExec, void *fetchStats,
                                                   void *skipStats)
{
    if (!ranges || !fetchStats || !skipStats)
        return;
    if (totalFetches == g_Live.LastStatsTotal) {
        if (g_Live.Device->IsHalted())
            ++g_Live.UnchangedReads;
        return;
    }
    g_Live.UnchangedReads = 0;
    g_Live.LastStatsTotal = totalFetches;
    // One value per halfword slot of each range, the ranges one after another.
    const auto *fetches = static_cast<const U64 *>(fetchStats);
    const auto *notExec = static_cast<const U64 *>(skipStats);
    const U64 delivered = valueCount > 0 ? U64(valueCount) : 0;
    U64 offset = 0;
    for (U32 i = 0; i < rangeCount; ++i) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        const U64 slotCount = end > start ? U64(U32((end - start) / CODE_PROFILE_STAT_SLOT_BYTES)) : 0;
        if (offset + slotCount > delivered) {
            LOG_Warning(QStringLiteral("array index out of bounds"));
            break;
        }
        CodeProfile_SetInstStats(start, slotCount, totalFetches, totalNotExec, fetches + offset,
                                 notExec + offset);
        offset += slotCount;
    }
}

void CCodeProfileWindow::OnDeviceReadInstTraceCoverage(const INST_TRACE_READ_COVERAGE &coverage)
{
    g_Live.ReadCoverage = coverage;
}

void CCodeProfileWindow::OnDeviceReadInstTraceDone(U32, int read, int, int, U64 *pcs, void *, int)
{
    const std::optional<INST_TRACE_READ_COVERAGE> coverage = std::exchange(g_Live.ReadCoverage, std::nullopt);
    // With the probe's own statistics from the trace pins the traced PCs are counted there.
    const SYS_VAR *row = SysVar_GetRow(VAR_TRACE_SOURCE);
    const bool fromPins = row && SysVar_GetValue(row) == U64(TRACE_SOURCE_PINS);
    if (g_Live.Device->HasStreamingTrace() && fromPins)
        return;
    if (read > 0 && pcs) {
        g_Live.UnchangedReads = 0;
        if (coverage)
            CodeProfile_NoteReadCoverage(coverage->Collection, coverage->PendingBefore);
        CodeProfile_AddFetchedPCs(U64(read), pcs);
    } else if (g_Live.Device->IsHalted()) {
        ++g_Live.UnchangedReads;
    }
}
