// What the debug-session road leans on around a stop: the hidden breakpoints at the two
// start-up points, the notifications after a halt (core plug-in, project script), the
// download-failure dialog, the halt and continue actions while the
// target runs, the refresh of the data windows, and the 200 ms online update.
//
// Session dialogs never run inside the device-event fan-out: they are posted and shown once
// the event that asked for them has reached every window.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "device/plugins/CoreEventHooks.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "gui/ModalResponder.h"
#include "gui/ModelViewWindow.h"
#include "gui/TableModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/OsPluginServices.h"
#include "mainwindow/SessionTexts.h"
#include "mainwindow/SessionVars.h"
#include "platform/core/common/core_plugin_api.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Trace sources that the simple instruction trace reads (VAR_TRACE_SOURCE).
enum TRACE_SOURCES : int
{
    TRACE_SOURCE_PINS = 1,
    TRACE_SOURCE_BUFFER = 2,
};

// Size of the download-failure dialog: widths of the digit "0" and line heights of the
// default font.
constexpr int kFailedDialogColumns = 70;
constexpr int kFailedDialogRows = 15;
constexpr int kDefaultFont = 0;

} // namespace

void CMainWindow::PostSessionDialog(std::function<void()> show)
{
    QTimer::singleShot(0, this, std::move(show));
}

void CMainWindow::SetStartupBreakpointsIfRequired()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || SessionVar(VAR_FLAG_ATTACHED))
        return;
    const int type = int(SessionVar(VAR_BREAKPOINT_TYPE));
    const U64 breakAt = SessionVar(VAR_BREAK_AT_THIS_PC);
    if (SessionVar(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL && !SessionVar(VAR_RUN_TO_SYMBOL_DONE) &&
        breakAt != kNoAddress)
        device->SetBreakpointAsync(breakAt, BP_STATE_ON_HIDDEN, type);
    const U64 completion = SessionVar(VAR_STARTUP_COMPLETION_PC);
    if (!SessionVar(VAR_STARTUP_COMPLETE) && completion != kNoAddress)
        device->SetBreakpointAsync(completion, BP_STATE_ON_HIDDEN, type);
}

QString CMainWindow::GetDownloadErrorText(int errorCode)
{
    switch (errorCode) {
    case DOWNLOAD_ERROR_NONE:
        return QString();
    case DOWNLOAD_ERROR_COMPARE:
        return QStringLiteral("error during compare phase");
    case DOWNLOAD_ERROR_PROGRAM:
        return QStringLiteral("error during program/erase phase");
    case DOWNLOAD_ERROR_VERIFY:
        return QStringLiteral("error during verification phase");
    default:
        return QStringLiteral("Vorta reports an unspecified download error");
    }
}

int CMainWindow::ShowDownloadFailedDialog(QWidget *parent, int errorCode)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DownloadFailedDialog"));
    dialog.setWindowTitle(QStringLiteral("Download failed"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("Not all data bytes were successfully downloaded to target memory")));
    auto *warnings = new QPlainTextEdit(GetDownloadErrorText(errorCode));
    warnings->setReadOnly(true);
    layout->addWidget(warnings);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(kFailedDialogColumns * GUI_GetTextWidth(kDefaultFont, QStringLiteral("0")),
                  kFailedDialogRows * GUI_GetLineHeight(kDefaultFont));
    return GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
}

bool CMainWindow::AskDownloadAfterOpen()
{
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::restoreOverrideCursor();
    const bool yes = MsgBox_ConfirmDownload() == 1;
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

int CMainWindow::UpdateSimpleTrace(bool stopOnly)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return -1;
    const U64 source = SessionVar(VAR_TRACE_SOURCE);
    if ((source == TRACE_SOURCE_PINS || source == TRACE_SOURCE_BUFFER) && device->IsConnected() && !stopOnly)
        return device->StartSimpleInstTraceAsync();
    return device->StopSimpleInstTraceAsync();
}

void CMainWindow::RefreshDataViews()
{
    for (CWindow *window : m_Windows) {
        if (auto *table = qobject_cast<CModelViewWindow *>(window)) {
            if (CTableModel *model = table->GetModel())
                model->InvalidateAllItems();
        }
    }
    for (CWindow *window : m_MemoryWindows)
        window->Repaint();
}

void CMainWindow::UpdateActionDebugHaltResume()
{
    CDevice *device = CDevice::GetExisting();
    if (QCoreApplication::closingDown() || !device || device->IsHalted())
        return;
    m_Form.actionDebugContinue->setVisible(false);
    m_Form.actionDebugHalt->setVisible(true);
    ACTION_SetEnabled(ACTION_FindIdByName(QStringLiteral("Debug.Continue")), true);
    ACTION_SetEnabled(ACTION_ID_DEBUG_HALT, true);
    const bool connected = device->IsConnected();
    m_Form.actionDebugContinue->setEnabled(false);
    m_Form.actionDebugHalt->setEnabled(connected);
}

void CMainWindow::NotifyCorePluginAfterTargetHalt()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsHalted())
        return;
    // Queued, not waited for: with a step key held the device thread may be inside the next
    // step already, and the GUI thread would stand still until that step ends.
    Core_PostEventHook(&CORE_PLUGIN_API::OnAfterTargetHalt,
                       ProjScript_HasEventHandler(SCRIPT_FUNC_AFTER_TARGET_HALT));
}

void CMainWindow::ArmTargetHaltedFollowUp()
{
    CDevice *device = CDevice::GetExisting();
    m_TargetHaltedSeq = device ? device->GetRunStateSeq() : 0;
    m_TargetHaltedTimer->start();
}

void CMainWindow::NotifyScriptsAndPluginsAfterTargetHalt()
{
    // A resume posted since the halt (by a script, a plug-in or anyone else) ends that halt's
    // follow-up, also before the device has resumed the target.
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsHalted() || device->GetRunStateSeq() != m_TargetHaltedSeq)
        return;
    ExecuteScriptFunction(SCRIPT_FUNC_AFTER_TARGET_HALT);
    // The OS-awareness library starts its session at the first halt, then lists the tasks.
    const MAINWINDOW_PLUGIN_SERVICES *services = MainWindow_GetPluginServices();
    if (services && services->NativeDebugStart)
        services->NativeDebugStart();
    RefreshRtosWindow();
}

void CMainWindow::OnTargetHaltedAndTOElapsed()
{
    NotifyScriptsAndPluginsAfterTargetHalt();
}

void CMainWindow::OnOnlinePeriodicUpdateTimerTimeout()
{
    UpdateOnlineState();
}

void CMainWindow::UpdateOnlineState()
{
    UpdateActionDebugHaltResume();
    UpdateBacktraceMode();
    // A run-to in progress stops by itself soon; nothing is asked meanwhile, and nothing polls
    // while the target stands.
    const CDevice *device = CDevice::GetExisting();
    const bool runningOnGo =
        device && device->IsConnected() && !device->IsHalted() && m_LastResumeMode == GO_USER;
    if (!runningOnGo) {
        m_OnlinePeriodicUpdateTimer->stop();
        return;
    }
    if (!m_OnlinePeriodicUpdateTimer->isActive())
        m_OnlinePeriodicUpdateTimer->start();
    if (NeedsBMAQuestion())
        AskBMAEmulation();
}

void CMainWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP)
{
    RefreshDataViews();
    if (m_SnapshotStateLoaded) {
        m_SnapshotStateLoaded = false;
        emit DebugSnapshotLoaded();
    }
    CWindow::OnDeviceSetExecStateDone(pc, statusPC, sp, statusSP);
}
