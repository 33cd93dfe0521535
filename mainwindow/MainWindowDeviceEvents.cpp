// What the main window does on the device's events: the connection's life cycle, run, halt
// and step reports, memory-read answers for the instruction cache, configuration changes and
// the device thread's status and progress texts. The road's own completions (connect, reset,
// end of download) are in MainWindowSessionRoad.cpp.

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "device/common/DeviceJob.h"
#include "device/plugins/CoreEventHooks.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/Log.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionTexts.h"
#include "mainwindow/SessionVars.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"

#include <QDialogButtonBox>
#include <QTimer>

namespace {

// A memory-read status byte that marks the byte as not read.
constexpr U8 kByteNotRead = 1;

// Only the digits are uppercased, since the prefix is joined on afterwards: 0x20001f00 gives
// "0x20001F00". There is no zero padding, so 0 gives "0x0".
QString HexAddress(U64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

} // namespace

// Filters a finished job before the base class hands it on: a null job and a late report from a
// replaced job stop here, everything else reaches CWindow.
void CMainWindow::OnDeviceJobProcessed(DEVICE_JOB *job)
{
    if (!job)
        return;
    if (IsLateReplacedJob(job)) {
        // A replacement handler's own job that finished after the handler returned: the road
        // had its one completion already.
        qDebug("Dropping the late report of job %s", GetJobTypeName(job->JobType));
        return;
    }
    // Only the download's own write counts, recognised by its serial number while a download is
    // running; another multiple write that fails leaves the flag alone. The flag is set before the
    // base call, so whatever that call sets off already sees the failure.
    if (job->JobType == JT_WRITE_MEM_MULTIPLE && m_DownloadRunning &&
        job->SerialNo == m_DownloadWriteSerial && job->Status != JOB_STATUS_DONE)
        m_DownloadWriteFailed = true;
    CWindow::OnDeviceJobProcessed(job);
}

void CMainWindow::OnDeviceConnectFailed(CONNECT_MODES mode)
{
    (void)mode;
    m_Connecting = false;
    SetSessionStatus(MSG_ERROR_CONNECTING);
    LOG_Error(SessionMsg(MSG_CONNECTION_FAILED));
    UpdateActions();
    UpdateWindowTitle();
}

void CMainWindow::OnDeviceConnectCanceled(CONNECT_MODES mode)
{
    (void)mode;
    m_Connecting = false;
    SetSessionStatus(MSG_READY);
    LOG_Info(SessionMsg(MSG_CONNECTION_ABORTED));
    UpdateActions();
    UpdateWindowTitle();
}

// Session state is reset first, then the displays are refreshed, then the script function runs,
// and only at the end is the action that waited for this disconnect carried out.
void CMainWindow::OnDeviceDisconnectDone()
{
    SetSessionVar(VAR_CONNECTED, 0);
    SetInitialProgramOpComplete(false);
    SetStartupComplete(false);
    m_Connecting = false;
    CWindow::OnDeviceDisconnectDone();
    LOG_Info(SessionMsg(MSG_DISCONNECTED_FROM_TARGET));
    SetSessionStatus(MSG_READY);
    SetBusyIndication(false);
    UpdateConnectionInfo();
    UpdateActions();
    UpdateWindowTitle();
    ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_DISCONNECT);
    // Both members are copied and then reset before the action runs. The reset also empties the
    // stored project path, so reading it afterwards would open nothing, and acting before the
    // reset could let the same action fire again at a later disconnect.
    const int action = m_AfterDisconnectAction;
    const QString project = m_AfterDisconnectProject;
    SetAfterDisconnectAction(AFTER_DISCONNECT_NOTHING);
    switch (action) {
    case AFTER_DISCONNECT_OPEN_PROJECT:
        OpenProjectAsync(project);
        break;
    case AFTER_DISCONNECT_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void CMainWindow::OnDeviceDisconnectFailed()
{
    // What waited for this disconnect must not fire at a later, unrelated one.
    SetAfterDisconnectAction(AFTER_DISCONNECT_NOTHING);
    LOG_Error(QStringLiteral("Disconnect failed"));
    UpdateConnectionInfo();
    UpdateActions();
    UpdateWindowTitle();
}

// The path is kept only together with the open-project action; every other action empties it, so
// no stale path is left behind.
void CMainWindow::SetAfterDisconnectAction(int action, const QString &projectPath)
{
    m_AfterDisconnectAction = action;
    m_AfterDisconnectProject = action == AFTER_DISCONNECT_OPEN_PROJECT ? projectPath : QString();
}

// Runs while the link is still to be closed. The two start-up flags cleared here are cleared again
// in OnDeviceDisconnectDone.
void CMainWindow::OnDeviceAboutToDisconnect()
{
    SetInitialProgramOpComplete(false);
    SetStartupComplete(false);
    UpdateSimpleTrace(true);
    m_OnlinePeriodicUpdateTimer->stop();
}

void CMainWindow::OnDeviceConnectionLost()
{
    LOG_Error(SessionMsg(MSG_CONNECTION_LOST));
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected()) {
        // Asked after the event's fan-out, and again when another box was open: a dead link
        // must not stay connected because the question could not be shown.
        PostSessionDialog([this] {
            // The device is looked up again because this runs later: the one seen when the
            // question was posted may be gone or disconnected by now, and then there is nothing
            // left to ask.
            CDevice *now = CDevice::GetExisting();
            if (!now || !now->IsConnected() || SessionVar(VAR_CONNECTED) == 0)
                return;
            const int answer = GUI_ShowMessageBox(
                QStringLiteral("Target Connection Lost"),
                QStringLiteral("Failed to read target status. Abort Debug Session?"), MSGBOX_REMEMBER_NEVER,
                QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
            // 1 ends the session. 2 stands for a box that could not be shown and starts the
            // handler over, which logs the error again and posts a new question. Any other answer
            // leaves the session as it is.
            if (answer == 1)
                DisconnectTarget();
            else if (answer == 2)
                OnDeviceConnectionLost();
        });
    }
    UpdateActions();
    UpdateWindowTitle();
}

// Only a GO_USER resume gets the question, the plug-in hook, the script function and the start-up
// breakpoints; other resume modes return at once.
void CMainWindow::OnDeviceAboutToResume(RESUME_MODES mode)
{
    if (mode != GO_USER)
        return;
    // Asked once the resume report has reached every window, and only while the target still
    // runs then.
    PostSessionDialog([this] {
        // The need is tested when the posted call runs, not when it is posted, so a target that
        // has halted in between raises no question.
        if (NeedsBMAQuestion())
            AskBMAEmulation();
    });
    Core_CallEventHook(&CORE_PLUGIN_API::OnBeforeTargetResume,
                       ProjScript_HasEventHandler(SCRIPT_FUNC_BEFORE_TARGET_RESUME));
    ExecuteScriptFunction(SCRIPT_FUNC_BEFORE_TARGET_RESUME);
    SetStartupBreakpointsIfRequired();
}

void CMainWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    m_LastResumeMode = mode;
    SetSessionStatus(MSG_CPU_RUNNING);
    // The preference controls only switching the indication on. The step and halt handlers switch
    // it off regardless, so changing the preference during a run cannot leave it on.
    if (SessionVar(PREF_SHOW_PROGBAR_WHILE_RUNNING)) {
        CStatusBar::GetInstance(this)->SetProgressMessage(SessionMsg(MSG_CPU_RUNNING));
        SetBusyIndication(true);
    }
    CWindow::OnDeviceResumeDone(mode);
    UpdateActions();
    UpdateOnlineState();
}

// Follows the path of a halt with reason HALT_REASON_OTHER, but without activating a code window,
// without the run-to-symbol check, and with the halt follow-up armed every time.
void CMainWindow::OnDeviceStepped(U64 pc)
{
    CWindow::OnDeviceStepped(pc);
    emit BacktraceSelected(-1);
    SetSessionStatus(MSG_CPU_HALTED);
    SetBusyIndication(false);
    ShowPCInCodeWindows(pc, false);
    UpdateActions();
    NotifyCorePluginAfterTargetHalt();
    CheckStartupComplete(pc, HALT_REASON_OTHER);
    ShowTargetExceptionDialogIfRequired();
    ArmTargetHaltedFollowUp();
    UpdateOnlineState();
}

void CMainWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    CWindow::OnDeviceHaltDone(pc, reason);
    UpdateOnlineState();
    SetSessionStatus(MSG_CPU_HALTED);
    SetBusyIndication(false);
    // A halt for one of these three reasons activates the code window; for others, such as a
    // hidden breakpoint, the PC is shown without activation.
    const bool activate =
        reason == HALT_REASON_OTHER || reason == HALT_REASON_RESET || reason == HALT_REASON_USER_BP;
    ShowPCInCodeWindows(pc, activate);
    UpdateActions();
    NotifyCorePluginAfterTargetHalt();
    CheckRunToSymbolDone(pc, reason);
    CheckStartupComplete(pc, reason);
    ShowTargetExceptionDialogIfRequired();

    const U64 completionPC = SessionVar(VAR_STARTUP_COMPLETION_PC);
    // When the reset mode breaks at a symbol and that address is also the completion point, the
    // halt there is the destination, not a waypoint, so the run must not be continued.
    const bool breakAtSameAddress =
        completionPC == SessionVar(VAR_BREAK_AT_THIS_PC) && SessionVar(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL;
    // With a completion point of 0x8000400, a hidden breakpoint there resumes the target and arms
    // no follow-up, while a user breakpoint there stays halted and arms it. The kNoAddress test
    // keeps an unset completion point from matching a PC.
    if (completionPC != kNoAddress && pc == completionPC && !breakAtSameAddress) {
        if (reason == HALT_REASON_HIDDEN_BP) {
            // The start-up completion point is a waypoint: the run goes on to where it was headed.
            if (CDevice *device = CDevice::GetExisting())
                device->ContinueAsync(GO_USER);
            return;
        }
        ArmTargetHaltedFollowUp();
        return;
    }
    // A halt at a hidden breakpoint elsewhere stays halted but arms no follow-up here.
    if (reason != HALT_REASON_HIDDEN_BP)
        ArmTargetHaltedFollowUp();
}

void CMainWindow::OnStartupComplete(U64 pc)
{
    // The PC is padded to two digits per address byte, with 4 bytes assumed when there is no
    // device or its size is 0: 0x8000400 is logged as 08000400.
    LOG_Info(QStringLiteral("Startup complete (PC=") +
             QString::number(pc, 16).toUpper().rightJustified(
                 2 * int(CDevice::GetExisting() && CDevice::GetExisting()->GetCoreAddrSize()
                             ? CDevice::GetExisting()->GetCoreAddrSize()
                             : 4),
                 QLatin1Char('0')) +
             QLatin1Char(')'));
    // The cache is emptied before the update, so nothing analysed before start-up finished is
    // carried over.
    InstCache_Clear();
    if (InstCache_Update() > 0)
        emit InstCacheUpdated();
    if (ProjScript_HasEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE) && !ProjScript_IsClosing()) {
        LOG_Debug(QStringLiteral("Executing script function: ") +
                  ProjScript_GetFuncName(SCRIPT_FUNC_ON_STARTUP_COMPLETE));
        // An error is reported only when the call failed and the script has a syntax error; other
        // failures pass silently here.
        if (ProjScript_CallEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE) != PROJSCRIPT_OK &&
            ProjScript_HasSyntaxError())
            CProject::GetInstance()->ReportScriptError();
    }
    UpdateSimpleTrace(false);
}

void CMainWindow::OnRunToSymbolDone(U64 pc)
{
    (void)pc;
    RefreshDataViews();
}

void CMainWindow::OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status)
{
    (void)zone;
    bool complete = data != nullptr;
    // One unread byte rejects the whole block: with status 0, 0, 1, 0 the loop ends at the third
    // byte and nothing is stored. A null status array means no per-byte check, while null data
    // always counts as a failure.
    for (U32 i = 0; complete && status && i < numBytes; i++)
        complete = status[i] != kByteNotRead;
    if (!complete) {
        OnDeviceReadMemFailed(addr, numBytes, zone);
        return;
    }
    {
        // The model lock covers only the store and is released before the analysis and the signal.
        QMutexLocker locker(&ELF_ModelMutex);
        Core::StoreRegionBytes(addr, numBytes, data);
    }
    if (InstCache_AnalyzeRange(addr, addr + numBytes, 0, nullptr) > 0)
        emit InstCacheUpdated();
}

// Also reached from OnDeviceReadMemDone for an incomplete block. The logged end is one past the
// last byte: 16 bytes at 0x100 read as 0x100-0x110.
void CMainWindow::OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone)
{
    (void)zone;
    LOG_Error(QStringLiteral("Debug.ReadIntoInstCache: failed to read target memory block ") +
              HexAddress(addr) + QLatin1Char('-') + HexAddress(addr + numBytes));
}

void CMainWindow::OnDeviceStartInstTraceDone()
{
    // The notice is for a trace that has nothing to work with: neither analysed instructions nor
    // memory regions in the program model.
    if (InstCache_GetAnalysedInstCount() != 0)
        return;
    U32 regions = 0;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        Core::GetMemRegions(&regions);
    }
    // Posted after the lock is released, so the model is not held while the box is open.
    if (regions == 0)
        PostSessionDialog([] { MsgBox_InstCacheNotInitialized(); });
}

void CMainWindow::OnDeviceConfigParamChanged(int paramId, int value)
{
    CDevice *device = CDevice::GetExisting();
    switch (paramId) {
    case DEV_CONFIG_DEVICE_INDEX:
    case DEV_CONFIG_ENDIAN: {
        // A new device (or byte order) needs the core support plug-in of its core.
        const U32 coreId = device ? device->GetTargetInfo().CoreId : 0;
        // Without a device or a known core there is no plug-in to choose, and the break also skips
        // OnDeviceIndexChanged.
        if (coreId == 0)
            break;
        // A failed load is only logged; a changed device index is still passed on below.
        if (InitCorePlugin(int(coreId), false) == CORE_SETUP_FAILED)
            LOG_Error(QStringLiteral("Target core support plugin could not be loaded for core 0x") +
                      QString::number(coreId, 16));
        if (paramId == DEV_CONFIG_DEVICE_INDEX)
            OnDeviceIndexChanged(value);
        break;
    }
    case DEV_CONFIG_SPEED:
        UpdateConnectionInfo();
        break;
    default:
        break;
    }
}

void CMainWindow::OnDeviceLogMsg(const char *msg, MSG_FLAGS flags)
{
    // A null message becomes an empty text, as in the status and progress handlers below.
    OnDeviceLogMsg(QString::fromUtf8(msg ? msg : ""), flags);
}

void CMainWindow::OnDeviceSetStatusMsg(const char *msg)
{
    CStatusBar::GetInstance(this)->SetStatusMessage(QString::fromUtf8(msg ? msg : ""));
}

void CMainWindow::OnDeviceSetProgressMsg(const char *msg)
{
    CStatusBar::GetInstance(this)->SetProgressMessage(QString::fromUtf8(msg ? msg : ""));
}

void CMainWindow::OnDeviceStartProgress(int minimum, int maximum)
{
    CStatusBar *statusBar = CStatusBar::GetInstance(this);
    statusBar->StartProgress(minimum, maximum, false);
    // Puts the bar at the start of its own range, which need not be 0.
    statusBar->SetProgressValue(minimum);
}

void CMainWindow::OnDeviceEndProgress()
{
    SetBusyIndication(false);
}

void CMainWindow::OnDeviceSetProgressValue(int value)
{
    CStatusBar::GetInstance(this)->SetProgressValue(value);
}

// Reads the device afresh on each call, so connection, disconnection and speed changes can all use
// it; no device and an unconnected one give the same text.
void CMainWindow::UpdateConnectionInfo()
{
    CDevice *device = CDevice::GetExisting();
    QString text;
    if (device && device->IsConnected())
        text = QStringLiteral("Connected @ ") +
               QString::fromLatin1(Const_GetSpeedText(device->GetTIFSpeedHz(), true));
    else
        text = SessionMsg(MSG_DISCONNECTED);
    CStatusBar::GetInstance(this)->SetConnectionInfo(text);
}
