// The trace window's reading of the probe's trace: the polling after each halt, reset or step,
// the intake of every read into the store and the layout, and the rebuild of the layout from the
// store. GUI thread only.

#include "trace/window/InstTraceWindow.h"

#include "device/Device.h"
#include "foundation/CommandLine.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/SideBar.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/InstTraceTimestampLog.h"
#include "trace/window/TraceFindResults.h"
#include "views/source/DisasmMarkServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr U32 READ_LIMIT = 200000; // instructions per read and per rebuild chunk
constexpr int REBUILD_YIELD_MS = 10;
constexpr I64 EMPTY_READS_TO_STOP = 3;
// A read that never reports back stops holding up the next one after this long.
constexpr qint64 READ_STALE_MS = 5000;

// The trace source of VAR_TRACE_SOURCE whose reads carry timestamps.
constexpr U64 TIMESTAMPED_TRACE_SOURCE = 1; // Trace Pins

static_assert(sizeof(VORTA_STRACE_TIMESTAMP_INFO) == sizeof(TS_REC), "timestamp records");

bool g_StartFailureReported = false; // once per process

U64 StoreCount()
{
    return InstTrace_GetNumInsts();
}

U64 StoreAddr(U64 index)
{
    return InstTrace_GetInstAddr(TRACE_INDEX(I64(index)));
}

U64 DevicePC()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return CInstTraceLayout::UNKNOWN_ADDR;
    return device->GetCurrentPC();
}

I64 StoreTimeOfIndex(double index, bool *interpolated)
{
    return InstTrace_GetTimeOfPos(TRACE_INDEX_F(index), interpolated);
}

U64 StoreClock()
{
    return std::max<U64>(InstTrace_GetCpuClock(), 1);
}

// A code breakpoint or a tracepoint, on or disabled, puts an icon first: the row's text leaves
// room for the icon the painter draws.
bool BreakpointMarkAt(U64 address)
{
    int icon = SIDEBAR_NONE;
    int marker = SIDEBAR_NONE;
    DasmMarks_GetKinds(address, &icon, &marker);
    return icon != SIDEBAR_NONE;
}

void LogStoreMessage(const char *text, int level)
{
    if (level == INST_TRACE_MSG_ERROR)
        LOG_Error(text);
    else if (level == INST_TRACE_MSG_WARNING)
        LOG_Warning(text);
    else
        LOG_Info(text);
}

} // namespace

void CInstTraceWindow::ConnectStore()
{
    GetLayout().SetSources({nullptr, nullptr, nullptr, DevicePC, StoreCount, StoreAddr});
    InstTraceText_SetSources({StoreTimeOfIndex, StoreClock, BreakpointMarkAt});
    InstTrace_SetMessageCallback(LogStoreMessage);
}

void CInstTraceWindow::Update(U64, U8)
{
    m_Updating = true;
    m_EmptyReads = 0;
    if (m_TraceStarted && !m_UpdateTimer->isActive())
        m_UpdateTimer->start();
}

bool CInstTraceWindow::IsUpdateTimerActive() const
{
    return m_UpdateTimer->isActive();
}

void CInstTraceWindow::OnDeviceStartInstTraceDone()
{
    m_TraceStarted = true;
    m_UpdateTimer->start();
}

void CInstTraceWindow::OnDeviceStartInstTraceFailed()
{
    if (g_StartFailureReported)
        return;
    g_StartFailureReported = true;
    LOG_Error("Instruction trace could not be started: the probe refused to start it");
}

void CInstTraceWindow::OnDeviceStopInstTraceDone()
{
    m_TraceStarted = false;
    m_UpdateTimer->stop();
}

void CInstTraceWindow::NoteReadPosted()
{
    m_ReadPosted.start();
    m_ReadEpoch = m_ResetEpoch;
}

void CInstTraceWindow::OpenTimestampLog(const QString &path)
{
    m_TimestampLog.reset();
    if (path.isEmpty())
        return;
    m_TimestampLog = std::make_unique<CInstTraceTimestampLog>(path);
    if (!m_TimestampLog->IsOpen()) {
        LOG_Error(m_TimestampLog->GetError());
        m_TimestampLog.reset();
    }
}

bool CInstTraceWindow::IsReadOutstanding() const
{
    return m_ReadPosted.isValid() && m_ReadPosted.elapsed() < READ_STALE_MS;
}

void CInstTraceWindow::OnUpdateTimerTimeout()
{
    CDevice *device = CDevice::GetExisting();
    const bool canRead = device && device->IsConnected() && m_TraceStarted && device->IsHalted();
    const U64 newest = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0));
    const U64 maximum = SysVar_GetValue(SysVar_GetRow(VAR_TRACE_MAX_INST_CNT));
    const bool more = m_EmptyReads == 0 || (newest < maximum && m_EmptyReads < EMPTY_READS_TO_STOP);
    if (canRead && more && m_Updating) {
        if (!IsReadOutstanding()) {
            const bool timestamps =
                SysVar_GetValue(SysVar_GetRow(VAR_TRACE_TIMESTAMPS_ENABLED)) != 0 &&
                SysVar_GetValue(SysVar_GetRow(VAR_TRACE_SOURCE)) == TIMESTAMPED_TRACE_SOURCE;
            if (device->ReadSimpleInstTraceAsync(timestamps) >= 0)
                NoteReadPosted();
        }
    } else {
        m_Updating = false;
    }
    if (IsViewChanged())
        m_Canvas->update();
    if (GetLayout().GetNumInsts() > 0) {
        if (!m_BlinkTimer->isActive())
            m_BlinkTimer->start();
    } else {
        m_BlinkTimer->stop();
    }
    // Polling for this halt is over: the next halt, reset or step starts the timer again (Update),
    // so a halted target with a large trace costs no processor.
    if (!m_Updating)
        m_UpdateTimer->stop();
}

void CInstTraceWindow::OnDeviceReadInstTraceCoverage(const INST_TRACE_READ_COVERAGE &coverage)
{
    m_ReadCoverage = coverage;
}

void CInstTraceWindow::OnDeviceReadInstTraceDone(U32 requested, int read, int lastHaltReason,
                                                 int haltedSinceLastRead, U64 *pcs, void *timeStamps,
                                                 int timeStampCount)
{
    m_ReadPosted.invalidate();
    const std::optional<INST_TRACE_READ_COVERAGE> coverage = std::exchange(m_ReadCoverage, std::nullopt);
    // A read posted before a reset carries instructions from before it: withdrawn.
    if (m_ReadEpoch != m_ResetEpoch)
        return;
    if (coverage && read > 0)
        InstTrace_NoteReadCoverage(coverage->Collection, coverage->PendingBefore);
    TakeRead(requested, read, lastHaltReason, haltedSinceLastRead != 0, pcs,
             static_cast<const TS_REC *>(timeStamps), std::max(timeStampCount, 0));
}

void CInstTraceWindow::TakeRead(U32 requested, int read, I32 haltReason, bool halted, const U64 *pcs,
                                const TS_REC *timestamps, int timestampCount)
{
    // A failed read (-1) or one without its buffer stores nothing.
    if (read < 0 || (read > 0 && !pcs)) {
        ++m_EmptyReads;
        return;
    }
    if (m_TimestampLog && timestamps && timestampCount > 0 &&
        !m_TimestampLog->Append(timestamps, timestampCount)) {
        LOG_Error(m_TimestampLog->GetError());
        m_TimestampLog.reset();
    }
    const bool partial = read > 0 && U32(read) < requested;
    U64 dropped = 0;
    const I64 stored = InstTrace_AddInsts(read, pcs, timestamps ? U64(timestampCount) : 0, timestamps, halted,
                                          partial, haltReason, &dropped);
    if (stored <= 0) {
        ++m_EmptyReads;
        if (dropped == 0)
            return;
    } else {
        m_EmptyReads = 0;
        // Found items count their lines from the newest instruction: new data moves them all.
        if (CTraceFindResults *results = CTraceFindResults::GetInstance())
            results->RemoveTraceTabs();
    }
    if (m_Rebuilding) {
        // The rebuild under way restarts from the changed store.
        return;
    }
    if (!IsVisible())
        return;
    // One block per halt: the store opens a new block for every read that follows a halt.
    AddTraceData(U32(std::max<I64>(stored, 0)), pcs, halted, false, haltReason, dropped);
}

void CInstTraceWindow::ResetTrace()
{
    if (CDevice *device = CDevice::GetExisting(); device && device->IsConnected())
        device->FlushSimpleInstTraceBufferAsync();
    InstTrace_Clear();
    GetTimeRefs().Count = 0;
    if (CTraceFindResults *results = CTraceFindResults::GetInstance())
        results->RemoveTraceTabs();
    if (CInstTraceWindow *window = FindInstance()) {
        // Reads queued or completed before now are dropped when they arrive.
        ++window->m_ResetEpoch;
        window->Clear();
        emit window->TimeReferencesChanged();
    } else {
        GetLayout().ClearLayout();
    }
}

void CInstTraceWindow::ProcessTraceBuffer()
{
    if (m_Rebuilding) {
        m_RebuildAgain = true;
        return;
    }
    m_Rebuilding = true;
    LOG_Debug("Entering CInstTraceWindow::ProcessTraceBuffer");
    std::vector<U64> chunk(size_t(READ_LIMIT) + 1);
    do {
        m_RebuildAgain = false;
        GetLayout().ClearLayout();
        const U64 generation = InstTrace_GetGeneration();
        const U64 count = InstTrace_GetNumInsts();
        std::vector<U64> sizes;
        for (U64 total = 0; total <= count;) {
            const U64 size = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(total)));
            if (size == 0)
                break;
            sizes.push_back(size);
            total += size;
        }
        U64 first = 0;
        for (U64 size : sizes)
            first += size;
        for (size_t j = sizes.size(); j-- > 0 && !m_RebuildAgain;) {
            first = first >= sizes[j] ? first - sizes[j] : 0;
            const I32 reason = InstTrace_GetBlockHaltReason(U64(j));
            for (U64 k = 0; k < sizes[j] && !m_RebuildAgain; k += READ_LIMIT) {
                const U64 n = std::min<U64>(READ_LIMIT, sizes[j] - k);
                const bool withPC = j == 0 && k == 0;
                U64 *out = chunk.data() + (withPC ? 1 : 0);
                if (InstTrace_CopyAddrs(TRACE_INDEX(I64(first + k)), I64(n), out) != I64(n)) {
                    m_RebuildAgain = true;
                    break;
                }
                if (withPC)
                    chunk[0] = GetLayout().GetInstAddr(TRACE_POS(0));
                if (IsVisible())
                    AppendInsts(U32(n + (withPC ? 1 : 0)), chunk.data(), k == 0, false, reason, false);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, REBUILD_YIELD_MS);
                if (InstTrace_GetGeneration() != generation)
                    m_RebuildAgain = true;
            }
        }
    } while (m_RebuildAgain);
    m_Rebuilding = false;
    // What the window holds after the rebuild, in its status line's words: a session's log then
    // tells how much trace the window was carrying (the exit's cost grows with it).
    LOG_Debug(QStringLiteral("Leaving CInstTraceWindow::ProcessTraceBuffer: ") + GetStatusText());
    UpdateScrollGeometry();
    Repaint();
}

void CInstTraceWindow::OnVisibilityChanged(bool visible)
{
    CWindow::OnVisibilityChanged(visible);
    if (visible && GetLayout().GetNumInsts() < I64(InstTrace_GetNumInsts()) + 1) {
        Clear();
        ProcessTraceBuffer();
    }
}

void CInstTraceWindow::OnDebugSnapshotLoaded()
{
    Clear();
    ProcessTraceBuffer();
}

void CInstTraceWindow::OnInstCacheUpdated()
{
    Clear();
    ProcessTraceBuffer();
}
