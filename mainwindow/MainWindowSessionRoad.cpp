// The debug-session road: Debug.Start connects, resets, downloads the program and performs the
// initial program operation the reset mode selects (stay halted at the reset address, run to
// the break-at symbol, or run). Each step posts a device job and the next step runs from its
// completion; a project-script handler of the same purpose may replace a step (or, DebugStart,
// the whole road), with the Before and After hooks around it still run.
//
// GUI thread only. The device sees the road through posted jobs, the no-notification flags
// and the deferred result cells; a replacement handler's own jobs that finish after the
// handler returned are recognised by their serial numbers and dropped, so that the road sees
// exactly one completion per step.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/ScriptWaits.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceThreadCalls.h"
#include "device/caches/TargetCaches.h"
#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreEventHooks.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"
#include "expr/DeviceDataManager.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/AddrRange.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "io/snapshot/SnapshotFile.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/OsPluginServices.h"
#include "mainwindow/SessionTexts.h"
#include "mainwindow/SessionVars.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// Interface speeds (Hz) up to which a session download writes in chunks of the given size.
struct DOWNLOAD_CHUNK_STEP
{
    int UpToHz;
    U32 ChunkSize;
};
constexpr DOWNLOAD_CHUNK_STEP kChunkSteps[] = {{50000, 8000}, {100000, 16000}, {500000, 32000}};
constexpr int kAdaptiveSpeed = 0xFFFF;
constexpr U32 kAdaptiveChunkSize = 16000;
constexpr U32 kNoChunking = ~U32(0);

// Memory-access flags of a session download: allowed before the start-up, as one byte
// stream, bracketed by the probe's download calls; the target is halted for the writes unless
// the probe reaches memory while it runs.
constexpr U32 kDownloadFlagsBackground = MEMACC_ALLOW_EARLY | MEMACC_BYTE_STREAM | MEMACC_DOWNLOAD;
constexpr U32 kDownloadFlagsHalt = kDownloadFlagsBackground | MEMACC_HALT;

// The queue of run control and target changes, taken before the queue of repeated reads.
constexpr int kRunControlQueue = 0;

enum : int
{
    // How often the road asks whether the reset after a session download has ended (one round trip).
    DOWNLOAD_RESET_POLL_MS = 5,
};

// SetExecState reads a register whose status is "not known" from the target.
constexpr U8 kReadFromTarget = 1;

// The engine's execution state (PC, SP, source place) read from the stopped core. Posted to the
// device thread, so the GUI thread never waits for a device pass; when the device thread does not
// answer in time the state stays as it was and the next stop report sets it.
void RefreshExecState(CDevice *device)
{
    const int result = DeviceCalls_Run([device] {
        U64 pc = 0, sp = 0;
        U8 pcStatus = kReadFromTarget, spStatus = kReadFromTarget;
        device->SetExecState(&pc, &pcStatus, &sp, &spStatus);
    });
    if (result == DEVICE_CALL_TIMED_OUT)
        LOG_Warning(QStringLiteral("The target's PC was not read after the reset: the device stayed busy"));
}

// The serial number of a report the main window makes up itself (never a posted job's).
constexpr U64 kLocalReportSerial = ~U64(0);

// Tells the core plug-in whether the project's handler of a hook exists, so that the plug-in
// can leave the step to the script.
void NotifyCorePluginOfHook(int (*CORE_PLUGIN_API::*slot)(int), int scriptId)
{
    Core_CallEventHook(slot, ProjScript_HasEventHandler(scriptId));
}

U32 DownloadChunkSize(const CDevice &device)
{
    const int speed = device.GetTIFSpeedHz();
    if (speed == kAdaptiveSpeed)
        return kAdaptiveChunkSize;
    for (const DOWNLOAD_CHUNK_STEP &step : kChunkSteps) {
        if (speed <= step.UpToHz)
            return step.ChunkSize;
    }
    return kNoChunking;
}

// The address rounded down to the core's instruction alignment: a Thumb symbol's bit 0 and a
// half-way address name the instruction that starts below them.
U64 AlignToInstruction(U64 address)
{
    if (address == kNoAddress)
        return address;
    const U32 alignment = Core::IsInitialized() ? std::max<U32>(Core::GetStaticInfo().InstAlign, 1) : 2;
    return address - address % alignment;
}

QString HexPC(U64 pc)
{
    CDevice *device = CDevice::GetExisting();
    const int digits = 2 * int(device && device->GetCoreAddrSize() ? device->GetCoreAddrSize() : 4);
    return QStringLiteral("0x") + QString::number(pc, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// The program's data segments with bytes: those of the open program file, or those of another
// file read now (moved to `base` unless it is all ones).
QMemBlocks DownloadSegments(const QString &path, U64 base)
{
    QMemBlocks blocks;
    if (path == CProject::GetInstance()->GetProgramFilePath()) {
        QMutexLocker locker(&ELF_ModelMutex);
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *records = Core::GetMemRegions(&count);
        for (U32 i = 0; records && i < count; i++) {
            const VFile::DATA_SEGMENT_RECORD &record = records[i];
            const U64 length = record.DataLength ? record.DataLength : record.Size;
            if (!record.Data || length == 0)
                continue;
            CMemBlock block;
            block.Address = record.Address;
            block.Data = QByteArray(reinterpret_cast<const char *>(record.Data), qsizetype(length));
            blocks.append(block);
        }
        return blocks;
    }
    int status = 0;
    blocks = VFile::LoadDataFile(path, base, &status);
    QMemBlocks withData;
    for (const CMemBlock &block : blocks) {
        if (!block.Data.isEmpty())
            withData.append(block);
    }
    return withData;
}

} // namespace

// ---- Hooks

int CMainWindow::ExecuteScriptFunction(int id)
{
    const QString name = ProjScript_GetFuncName(id);
    if (ProjScript_IsClosing()) {
        qWarning("%s", qPrintable(QStringLiteral("Not executing script function: ") + name +
                                  QStringLiteral(". Project is about to close")));
        return -1;
    }
    if (!ProjScript_HasEventHandler(id))
        return 0;
    LOG_Debug(QStringLiteral("Executing script function: ") + name);
    const int result = ProjScript_CallEventHandler(id);
    if (ProjScript_HasSyntaxError())
        CProject::GetInstance()->ReportScriptError();
    return result;
}

int CMainWindow::RunReplacementHandler(int scriptId, std::initializer_list<int> types)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return ExecuteScriptFunction(scriptId);
    REPLACED_JOBS jobs;
    jobs.Start = device->GetNextSerialNo();
    for (int type : types)
        device->SetNoNotification(type, true);
    const int result = ExecuteScriptFunction(scriptId);
    for (int type : types)
        device->SetNoNotification(type, false);
    jobs.End = device->GetNextSerialNo();
    for (int type : types)
        m_ReplacedJobs[type] = jobs;
    return result;
}

bool CMainWindow::IsLateReplacedJob(const DEVICE_JOB *job) const
{
    const auto found = m_ReplacedJobs.constFind(job->JobType);
    return found != m_ReplacedJobs.constEnd() && found->Holds(job->SerialNo);
}

// ---- Start

void CMainWindow::OnActionDebugStartTriggered()
{
    const int id = ACTION_ID_DEBUG_START;
    QObject *origin = sender();
    QAction *startAction = m_Form.menuConnect->menuAction();
    if (!ACTION_CheckArgCount(id, 0))
        return;
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected()) {
        ACTION_SetError(id, SessionMsg(MSG_ALREADY_CONNECTED));
        return;
    }
    if (m_Connecting) {
        // The start under way goes on; a second one would post a second connect.
        ACTION_SetError(id, SessionMsg(MSG_CONNECTING));
        return;
    }
    if (origin == m_ButtonConnect) {
        ACTION_SetArgList(id, QStringList());
        startAction->trigger();
        return;
    }
    static const struct
    {
        QAction *MainWindowForm::*Action;
        const char *Mode;
    } kModeActions[] = {{&MainWindowForm::actionDebugDownloadReset, "CM_DOWNLOAD_RESET"},
                        {&MainWindowForm::actionDebugAttach, "CM_ATTACH"},
                        {&MainWindowForm::actionDebugAttachHalt, "CM_ATTACH_HALT"}};
    for (const auto &entry : kModeActions) {
        if (origin && origin == m_Form.*entry.Action) {
            ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Debug.SetConnectMode")),
                        QString::fromLatin1(entry.Mode));
            ACTION_Trigger(id);
            return;
        }
    }
    if (!ConfirmStartWithModifiedSources()) {
        UpdateActions();
        OnDeviceConnectCanceled(CONNECT_MODES(SessionVar(VAR_CONNECT_MODE)));
        ACTION_MarkCanceled(id);
        return;
    }
    if (ProjScript_HasEventHandler(SCRIPT_FUNC_DEBUG_START)) {
        // The script takes over the whole start.
        ExecuteScriptFunction(SCRIPT_FUNC_DEBUG_START);
        return;
    }
    ConnectTarget(CONNECT_MODES(SessionVar(VAR_CONNECT_MODE)));
}

// ---- Connect

// QEMU starts at Connect, so the execution-log choice reaches the probe just before it, through
// the probe command a project script would run; the project's BeforeTargetConnect runs later and
// may still decide otherwise. Other probes accept the command and ignore it.
void CMainWindow::ApplyQemuTracePreference()
{
    if (SessionVar(PREF_TRACE_QEMU_EXEC_LOG) == 0)
        return;
    ACTION_Exec(ACTION_ID_EXEC_COMMAND, QStringLiteral("QemuInstructionTrace = 1"));
    const QString error = ACTION_GetError(ACTION_ID_EXEC_COMMAND);
    if (!error.isEmpty())
        LOG_Warning(QStringLiteral("QEMU execution-log trace not applied: ") + error);
}

void CMainWindow::ConnectTarget(CONNECT_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    if (!device) {
        LOG_Error(QStringLiteral("Connect: target device not available"));
        OnDeviceConnectFailed(mode);
        return;
    }
    if (device->IsConnected() || m_Connecting)
        return;
    m_Connecting = true;
    SetSessionStatus(MSG_CONNECTING);
    ApplyQemuTracePreference();
    ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_CONNECT);
    if (ProjScript_HasEventHandler(SCRIPT_FUNC_TARGET_CONNECT)) {
        // A connect-only connection finds the target's state by polling: a halt it finds
        // while the handler runs belongs to the connect step, not to the session.
        RunReplacementHandler(SCRIPT_FUNC_TARGET_CONNECT, {JT_CONNECT, JT_HALT});
        // Exactly one completion with the session's mode, whatever the handler posted.
        device->SetDeferred(DEFERRED_CONNECT_DONE, SessionVar(VAR_CONNECT_MODE));
        return;
    }
    DEVICE_JOB_TICKET ticket;
    if (device->ConnectAsync(mode, &ticket) != 0) {
        m_Connecting = false;
        OnDeviceConnectFailed(mode);
        return;
    }
    ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    m_Connecting = false;
    SetSessionVar(VAR_CONNECTED, 1);
    SetSessionVar(VAR_RUN_TO_SYMBOL_DONE, 0);
    SetInitialProgramOpComplete(false);
    SetStartupComplete(false);
    SetSessionVar(VAR_FLAG_ATTACHED, 1);
    CWindow::OnDeviceConnectDone(mode);
    Repaint();
    UpdateActions();
    LOG_Info(SessionMsg(MSG_CONNECTED_TO_TARGET));
    SetSessionStatus(MSG_CONNECTED);
    CheckMemZoneRunningAfterConnect();
    UpdateConnectionInfo();
    UpdateActions();
    UpdateTabBars();
    UpdateWindowTitle();
    ResetSessionQuestions();

    NotifyCorePluginOfHook(&CORE_PLUGIN_API::OnAfterTargetConnect, SCRIPT_FUNC_AFTER_TARGET_CONNECT);
    ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_CONNECT);
    if (U64(mode) != SessionVar(VAR_CONNECT_MODE))
        LOG_Warning(
            QStringLiteral("Changing the connection mode while the connection sequence is in progress "
                           "may lead to undefined behaviour"));
    CDevice *device = CDevice::GetExisting();
    switch (mode) {
    case CM_DOWNLOAD_RESET:
        ResetTarget(RM_RESET_BEFORE_DOWNLOAD);
        break;
    case CM_ATTACH_HALT:
        if (device)
            device->HaltAsync();
        break;
    case CM_ATTACH:
        // The program runs on: its start-up is long over.
        SetInitialProgramOpComplete(true);
        SetStartupComplete(true);
        SetSessionStatus(MSG_CPU_RUNNING);
        if (SessionVar(PREF_SHOW_PROGBAR_WHILE_RUNNING)) {
            CStatusBar::GetInstance(this)->SetProgressMessage(SessionMsg(MSG_CPU_RUNNING));
            SetBusyIndication(true);
        }
        break;
    case CM_CONNECT_ONLY:
        break;
    }
    UpdateOnlineState();
}

void CMainWindow::DisconnectTarget()
{
    CDevice *device = CDevice::GetExisting();
    // A snapshot in progress reads or writes the target through the connection.
    if (!device || !device->IsConnected() || Snapshot_IsBusy())
        return;
    NotifyCorePluginOfHook(&CORE_PLUGIN_API::OnBeforeTargetDisconnect, SCRIPT_FUNC_BEFORE_TARGET_DISCONNECT);
    ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_DISCONNECT);
    if (const MAINWINDOW_PLUGIN_SERVICES *services = MainWindow_GetPluginServices();
        services && services->NativeDebugEnd)
        services->NativeDebugEnd();
    DeviceListeners_ForEach([](CDeviceEventListener *listener) { listener->OnDeviceAboutToDisconnect(); });
    DEVICE_JOB job{};
    job.JobType = JT_DISCONNECT;
    device->PostJob(&job, JOB_QUEUE_AUTO);
}

// ---- Reset

void CMainWindow::ResetTarget(RESET_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return;
    SetSessionStatus(MSG_RESETTING);
    SetSessionVar(VAR_RUN_TO_SYMBOL_DONE, 0);
    SetInitialProgramOpComplete(false);
    SetStartupComplete(false);
    SetSessionVar(VAR_FLAG_ATTACHED, 0);
    ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_RESET);
    if (ProjScript_HasEventHandler(SCRIPT_FUNC_TARGET_RESET)) {
        RunReplacementHandler(SCRIPT_FUNC_TARGET_RESET, {JT_RESET, JT_HALT});
        device->SetDeferred(DEFERRED_RESET_DONE, mode == RM_RESET_BEFORE_DOWNLOAD
                                                     ? U64(RM_RESET_BEFORE_DOWNLOAD)
                                                     : SessionVar(VAR_RESET_MODE));
        return;
    }
    DEVICE_JOB_TICKET ticket;
    if (device->ResetAsync(mode, &ticket) == 0)
        ScriptWait_NotePostedJob(ticket);
}

void CMainWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    switch (mode) {
    case RM_RESET_HALT:
    case RM_BREAK_AT_SYMBOL:
    case RM_RESET_AND_RUN: {
        CWindow::OnDeviceResetDone(pc, mode);
        UpdateOnlineState();
        UnmuteTargetExceptionDialog();
        NotifyCorePluginOfHook(&CORE_PLUGIN_API::OnAfterTargetReset, SCRIPT_FUNC_AFTER_TARGET_RESET);
        ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_RESET);
        RefreshExecState(device);
        device->FlushSimpleInstTraceBufferAsync();
        const U64 current = device->GetCurrentPC();
        const U64 completionPC = SessionVar(VAR_STARTUP_COMPLETION_PC);
        if (!SessionVar(VAR_STARTUP_COMPLETE) && (completionPC == kNoAddress || completionPC == current)) {
            SetStartupComplete(true);
            emit StartupComplete(current);
        }
        PerformInitialProgramOperation(mode);
        RefreshDataViews();
        ShowPCInCodeWindows(current, true);
        UpdateActions();
        break;
    }
    case RM_RESET_BEFORE_DOWNLOAD:
        NotifyCorePluginOfHook(&CORE_PLUGIN_API::OnAfterTargetReset, SCRIPT_FUNC_AFTER_TARGET_RESET);
        ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_RESET);
        RefreshExecState(device);
        device->FlushSimpleInstTraceBufferAsync();
        DownloadFile(CProject::GetInstance()->GetProgramFilePath(), QString(), DM_SESSION);
        break;
    default:
        LOG_Debug("In function OnDeviceResetDone: unknown reset mode");
        break;
    }
}

void CMainWindow::OnDeviceResetFailed(U64 pc, RESET_MODES mode)
{
    CWindow::OnDeviceResetFailed(pc, mode);
    // The road stops where it is; the user sees why in the log.
    LOG_Error(QStringLiteral("Reset failed (mode %1)").arg(int(mode)));
    SetSessionStatus(MSG_READY);
    UpdateActions();
}

// ---- Download

void CMainWindow::DownloadFile(const QString &path, const QString &zone, DOWNLOAD_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected() || (path.isEmpty() && mode != DM_SESSION))
        return;
    SetSessionStatus(MSG_WRITING_MEMORY);
    emit ProgramFileAboutToDownload(path);
    qDebug("Downloading with mode = %d: %s", int(mode), qPrintable(path));
    switch (mode) {
    case DM_SESSION:
        ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_DOWNLOAD);
        if (ProjScript_HasEventHandler(SCRIPT_FUNC_TARGET_DOWNLOAD)) {
            // Only a download that ends while the handler runs counts: an older result says
            // nothing about this one.
            device->ClearLastDownloadResult();
            RunReplacementHandler(SCRIPT_FUNC_TARGET_DOWNLOAD, {JT_END_DOWNLOAD});
            const int result = device->GetLastDownloadError();
            if (result == DOWNLOAD_RESULT_NONE) {
                LOG_Error(QStringLiteral("TargetDownload: the handler downloaded nothing"));
                OnDownloadFailed(DM_SESSION, DOWNLOAD_ERROR_UNSPECIFIED);
            } else if (result < 0) {
                OnDownloadFailed(DM_SESSION, result);
            } else {
                OnDownloadDone(DM_SESSION);
            }
        } else if (!path.isEmpty()) {
            DownloadFileContent(path, zone, DM_SESSION);
        } else {
            OnDownloadDone(DM_SESSION);
        }
        break;
    case DM_RELOAD:
        ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_DOWNLOAD);
        DownloadFileContent(path, zone, DM_RELOAD);
        break;
    case DM_DATA:
        DownloadFileContent(path, zone, DM_DATA);
        break;
    default:
        LOG_Error("Error downloading file content: unknown download mode");
        break;
    }
}

void CMainWindow::DownloadFileContent(const QString &path, const QString &zone, DOWNLOAD_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected() || path.isEmpty())
        return;
    const QMemBlocks segments = DownloadSegments(path, m_BinaryLoadAddress);
    if (path != CProject::GetInstance()->GetProgramFilePath())
        m_BinaryLoadAddress = ~U64(0);
    if (segments.isEmpty()) {
        // Nothing to write is no successful download: the old image would run as the new one.
        LOG_Error(QStringLiteral("Download: no data to write in ") + path);
        OnDownloadFailed(mode, DOWNLOAD_ERROR_UNSPECIFIED);
        return;
    }
    std::vector<U64> ranges;
    QByteArray bytes;
    for (const CMemBlock &block : segments) {
        const U64 length = U64(block.Data.size());
        ranges.push_back(block.Address);
        ranges.push_back(block.Address + length < block.Address ? kNoAddress : block.Address + length);
        bytes.append(block.Data);
    }
    const U32 flags =
        device->GetHWCapability(HW_CAP_BMA) == 1 ? kDownloadFlagsBackground : kDownloadFlagsHalt;
    const QByteArray zoneName = zone.toUtf8();
    DEVICE_JOB_TICKET write;
    DEVICE_JOB_TICKET end;
    m_DownloadWriteFailed = false;
    if (device->WriteMemMultipleAsync(U32(segments.size()), ranges.data(), U32(bytes.size()),
                                      reinterpret_cast<const U8 *>(bytes.constData()),
                                      DownloadChunkSize(*device), flags,
                                      zone.isEmpty() ? nullptr : zoneName.constData(), &write) != 0 ||
        device->EndDownloadAsync(QFile::encodeName(path).constData(), mode, &end) != 0) {
        LOG_Error(QStringLiteral("Download: the target writes could not be queued"));
        OnDownloadFailed(mode, DOWNLOAD_ERROR_UNSPECIFIED);
        return;
    }
    m_DownloadWriteSerial = write.SerialNo;
    m_DownloadRunning = true;
    ScriptWait_NotePostedJob(write);
    ScriptWait_NotePostedJob(end);
    // What the program wrote is read back into the instruction cache. The reads go to the
    // run-control queue behind the writes, so that the continue of the initial program
    // operation cannot withdraw them.
    MemImage_InvalidateAll(TargetCaches_Image());
    for (const CMemBlock &block : segments)
        CDeviceDataManager::GetInstance()->ReadMemAsync(this, block.Address, U32(block.Data.size()),
                                                        zone.isEmpty() ? nullptr : zoneName.constData(), 0, 0,
                                                        MEMACC_ALLOW_EARLY, kRunControlQueue);
}

void CMainWindow::OnDeviceEndDownloadDone(const char *filePath, DOWNLOAD_MODES mode)
{
    m_DownloadRunning = false;
    if (m_DownloadWriteFailed) {
        // The probe ended a download whose writes did not all arrive.
        m_DownloadWriteFailed = false;
        OnDownloadFailed(mode, DOWNLOAD_ERROR_PROGRAM);
        return;
    }
    OnDownloadDone(mode, QString::fromUtf8(filePath ? filePath : ""));
}

void CMainWindow::OnDeviceEndDownloadFailed(const char *filePath, DOWNLOAD_MODES mode, int errorCode)
{
    (void)filePath;
    m_DownloadRunning = false;
    m_DownloadWriteFailed = false;
    OnDownloadFailed(mode, errorCode);
}

void CMainWindow::OnDownloadDone(DOWNLOAD_MODES mode, const QString &text)
{
    if (text.isEmpty())
        return;
    CStatusBar::GetInstance(this)->SetStatusMessage(QString::fromLatin1(kDownloadCompleteText));
    OnDownloadDone(mode);
}

void CMainWindow::OnDownloadFailed(DOWNLOAD_MODES mode, int error)
{
    const QString text = GetDownloadErrorText(error);
    // Logged always: a failed download is never silent, whatever the verify setting says.
    LOG_Error(QStringLiteral("Download failed: ") + text);
    CStatusBar::GetInstance(this)->SetStatusMessage(QString::fromLatin1(kDownloadFailedText));
    if (SessionVar(VAR_VERIFY_DOWNLOAD))
        PostSessionDialog([this, error] { ShowDownloadFailedDialog(this, error); });
    StopRoadAfterFailedDownload(mode);
}

void CMainWindow::StopRoadAfterFailedDownload(DOWNLOAD_MODES mode)
{
    // The target memory holds an unknown mix of old and new bytes: nothing of it is cached,
    // and the program is never started from it.
    TargetCaches_InvalidateAll();
    if (mode == DM_DATA)
        return;
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return;
    if (!device->IsHalted())
        device->HaltAsync();
    // The session stays usable where it stopped: memory may be inspected.
    SetInitialProgramOpComplete(true);
    ShowPCInCodeWindows(device->GetCurrentPC(), true);
    UpdateActions();
}

void CMainWindow::OnDownloadDone(DOWNLOAD_MODES mode)
{
    TargetCaches_InvalidateAll();
    CDevice *device = CDevice::GetExisting();
    const QString programPath = CProject::GetInstance()->GetProgramFilePath();
    auto refreshExecState = [device] {
        if (device)
            RefreshExecState(device);
    };
    switch (mode) {
    case DM_SESSION: {
        // The reset before the download took the core's reset state (stack pointer, entry
        // address) from memory that did not hold the program yet: the probe's reset routine
        // starts it from what was written. The road goes on when that reset's job has ended,
        // whichever way it ended; the window keeps running meanwhile.
        DEVICE_JOB_TICKET reset;
        if (device && device->IsConnected() && device->ResetAsync(RM_HARDWARE_RESET_ONLY, &reset) == 0) {
            m_DownloadResetRuns = [reset] {
                CDevice *current = CDevice::GetExisting();
                return current && current->IsJobPending(reset);
            };
            if (!m_DownloadResetWatch) {
                m_DownloadResetWatch = new QTimer(this);
                m_DownloadResetWatch->setInterval(DOWNLOAD_RESET_POLL_MS);
                connect(m_DownloadResetWatch, &QTimer::timeout, this,
                        &CMainWindow::OnDownloadResetWatchTimeout);
            }
            m_DownloadResetWatch->start();
            break;
        }
        ContinueAfterSessionDownload();
        break;
    }
    case DM_RELOAD:
        ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD);
        refreshExecState();
        emit ProgramFileDownloaded(programPath);
        break;
    case DM_DATA:
        break;
    default:
        LOG_Debug(QStringLiteral("OnDownloadDone: unimplemented download mode ") + QString::number(mode));
        break;
    }
}

void CMainWindow::OnDownloadResetWatchTimeout()
{
    if (m_DownloadResetRuns && m_DownloadResetRuns())
        return;
    m_DownloadResetWatch->stop();
    m_DownloadResetRuns = nullptr;
    CDevice *device = CDevice::GetExisting();
    // A session that ended meanwhile has no road left to go on.
    if (!device || !device->IsConnected())
        return;
    ContinueAfterSessionDownload();
}

void CMainWindow::ContinueAfterSessionDownload()
{
    CDevice *device = CDevice::GetExisting();
    // The reset moved the registers.
    RegCache_Invalidate(TargetCaches_Regs());
    ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD);
    if (device)
        RefreshExecState(device);
    UpdateSimpleTrace(false);
    emit ProgramFileDownloaded(CProject::GetInstance()->GetProgramFilePath());
    CheckStartupComplete(device ? device->GetCurrentPC() : kNoAddress, HALT_REASON_OTHER);
    PerformInitialProgramOperation(RESET_MODES(SessionVar(VAR_RESET_MODE)));
    RefreshDataViews();
}

// ---- Start-up completion and the initial program operation

void CMainWindow::CheckStartupComplete(U64 pc, HALT_REASONS reason)
{
    if (SessionVar(VAR_FLAG_ATTACHED) == 1 && reason != HALT_REASON_RESET) {
        SetStartupComplete(true);
        SetSessionVar(VAR_FLAG_ATTACHED, 0);
        SetInitialProgramOpComplete(true);
        emit StartupComplete(pc);
        return;
    }
    if (SessionVar(VAR_STARTUP_COMPLETE))
        return;
    const U64 completionPC = SessionVar(VAR_STARTUP_COMPLETION_PC);
    if (completionPC != kNoAddress && completionPC != pc)
        return;
    SetStartupComplete(true);
    emit StartupComplete(pc);
}

void CMainWindow::PerformInitialProgramOperation(RESET_MODES mode)
{
    CDevice *device = CDevice::GetExisting();
    const U64 pc = device ? device->GetCurrentPC() : kNoAddress;
    switch (mode) {
    case RM_RESET_HALT:
        SetSessionStatus(MSG_DEVICE_WAS_RESET);
        SetInitialProgramOpComplete(true);
        HaltOrReportHalted(pc);
        break;
    case RM_BREAK_AT_SYMBOL: {
        const int reached = CheckBreakAtSymbolReached();
        if (reached < 0) {
            PostSessionDialog([] { MsgBox_BreakAtSymbolUnknown(); });
        }
        if (reached != 0) {
            SetInitialProgramOpComplete(true);
            HaltOrReportHalted(pc);
        }
        // Otherwise the target runs to the symbol; the stop there completes the operation.
        break;
    }
    case RM_RESET_AND_RUN:
        SetInitialProgramOpComplete(true);
        ResumeIfHalted();
        break;
    default:
        LOG_Debug(QStringLiteral("PerformInitialProgramOperation: unimplemented reset mode: ") +
                  QString::number(SessionVar(VAR_RESET_MODE)));
        break;
    }
}

int CMainWindow::CheckBreakAtSymbolReached()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return 1;
    const U64 target = SessionVar(VAR_BREAK_AT_THIS_PC);
    if (target == kNoAddress)
        return -1;
    if (device->GetCurrentPC() == AlignToInstruction(target))
        return 1;
    ResumeIfHalted();
    return 0;
}

void CMainWindow::ResumeIfHalted()
{
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected() && device->IsHalted())
        device->ContinueAsync(GO_USER);
}

void CMainWindow::HaltOrReportHalted(U64 pc)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    if (!device->IsHalted()) {
        device->HaltAsync();
        return;
    }
    // Every window updates as after a real halt, without a round trip through the device.
    DEVICE_JOB job{};
    job.JobType = JT_HALT;
    job.SerialNo = kLocalReportSerial;
    job.Status = JOB_STATUS_DONE;
    job.Result0 = pc;
    job.Result1 = HALT_REASON_RESET;
    DeviceListeners_ForEach([&job](CDeviceEventListener *listener) { listener->OnDeviceJobProcessed(&job); });
}

void CMainWindow::CheckRunToSymbolDone(U64 pc, HALT_REASONS reason)
{
    if (reason == HALT_REASON_RESET || SessionVar(VAR_RESET_MODE) != RM_BREAK_AT_SYMBOL ||
        SessionVar(VAR_FLAG_ATTACHED) || SessionVar(VAR_RUN_TO_SYMBOL_DONE) ||
        pc != SessionVar(VAR_BREAK_AT_THIS_PC))
        return;
    SetSessionVar(VAR_RUN_TO_SYMBOL_DONE, 1);
    LOG_Debug(QStringLiteral("debugger has breaked at symbol ") + HexPC(pc));
    SetInitialProgramOpComplete(true);
    emit RunToSymbolDone(pc);
    HaltOrReportHalted(pc);
}

void CMainWindow::SetInitialProgramOpComplete(bool complete)
{
    SetSessionVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, complete ? 1 : 0);
    // The device's early-access gate follows the same flag.
    if (CDevice *device = CDevice::GetExisting())
        device->SetStartupComplete(complete);
}

void CMainWindow::SetStartupComplete(bool complete)
{
    SetSessionVar(VAR_STARTUP_COMPLETE, complete ? 1 : 0);
}

// ---- Start-up addresses

U64 CMainWindow::ResolveBreakAtSymbol(const QString &text)
{
    if (!ELF_ProgramLoaded.load())
        return SessionVar(VAR_BREAK_AT_THIS_PC);
    U64 address = kNoAddress;
    if (!text.isEmpty()) {
        if (text == QLatin1String("main")) {
            if (const ELF_SYM_HANDLE mainFunc = ELF_FindMainFunc())
                address = ELF_GetSymAddr(mainFunc, false);
        }
        if (address == kNoAddress || address == 0)
            address = Expr_Evaluate(text).GetAddress();
        if (address == kNoAddress)
            LOG_Warning(SessionMsg(MSG_CANNOT_BREAK_AT_SYMBOL, text.toUtf8().constData()));
    }
    address = AlignToInstruction(address);
    SetSessionVar(VAR_BREAK_AT_THIS_PC, address);
    return address;
}

U64 CMainWindow::ResolveStartupCompletionPoint(const QString &text)
{
    if (!ELF_ProgramLoaded.load())
        return SessionVar(VAR_STARTUP_COMPLETION_PC);
    U64 address = kNoAddress;
    if (!text.isEmpty()) {
        address = Expr_Evaluate(text).GetAddress();
        if (address == kNoAddress)
            LOG_Warning(SessionMsg(MSG_INVALID_COMPLETION_POINT, text.toUtf8().constData()));
    }
    address = AlignToInstruction(address);
    SetSessionVar(VAR_STARTUP_COMPLETION_PC, address);
    return address;
}

// ---- Modes

namespace {

// Makes a mode action the face of its tool button; the tool tip names the command's shortcut.
void ShowModeOnButton(QToolButton *button, QAction *action, int commandId)
{
    if (!button || !action)
        return;
    button->setIcon(action->icon());
    button->setStatusTip(action->statusTip());
    const QString shortcut = ACTION_GetShortcutText(commandId);
    button->setToolTip(shortcut.isEmpty()
                           ? action->toolTip()
                           : action->toolTip() + QStringLiteral(" (") + shortcut + QLatin1Char(')'));
}

} // namespace

namespace {

// Modes 0..2 of a session setting: the variable takes the mode and its action becomes the
// button's face; any other value changes nothing.
bool SelectMode(I64 value, int varId, QAction *const (&actions)[3], QToolButton *button, int commandId)
{
    const int mode = int(static_cast<I32>(value));
    if (mode < 0 || mode > 2)
        return false;
    SetSessionVar(varId, U64(mode));
    ShowModeOnButton(button, actions[mode], commandId);
    return true;
}

} // namespace

bool CMainWindow::OnSysVarConnectModeChanged(int id, I64 value)
{
    (void)id;
    static_assert(CM_DOWNLOAD_RESET == 0 && CM_ATTACH == 1 && CM_ATTACH_HALT == 2, "actions by mode");
    QAction *const actions[3] = {m_Form.actionDebugDownloadReset, m_Form.actionDebugAttach,
                                 m_Form.actionDebugAttachHalt};
    return SelectMode(value, VAR_CONNECT_MODE, actions, m_ButtonConnect, ACTION_ID_DEBUG_START);
}

bool CMainWindow::OnSysVarResetModeChanged(int id, I64 value)
{
    (void)id;
    static_assert(RM_RESET_HALT == 0 && RM_BREAK_AT_SYMBOL == 1 && RM_RESET_AND_RUN == 2, "actions by mode");
    QAction *const actions[3] = {m_Form.actionDebugResetHalt, m_Form.actionDebugResetBreakAtSymbol,
                                 m_Form.actionDebugResetRun};
    return SelectMode(value, VAR_RESET_MODE, actions, m_ButtonReset,
                      ACTION_FindIdByName(QStringLiteral("Debug.Reset")));
}

// ---- Status

void CMainWindow::SetSessionStatus(int msgId)
{
    CStatusBar::GetInstance(this)->SetStatusMessage(SessionMsg(msgId));
}

void CMainWindow::SetBusyIndication(bool on)
{
    CStatusBar *statusBar = CStatusBar::GetInstance(this);
    if (on)
        statusBar->StartProgress(0, 0);
    else
        statusBar->EndProgress();
}
