// What the main window does for a session beyond the road itself: the target-exception dialog
// after a stop, the session's questions put back at each connection, the running memory zone
// checked once the device's zones are known, the register descriptions read again after a
// device change, and the reaction to a debug snapshot's loaded target state.

#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/plugins/CoreEventHooks.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/ModalResponder.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionVars.h"
#include "mainwindow/TargetExceptionDialog.h"
#include "platform/core/common/core_plugin_api.h"
#include "views/data/RegisterWindow.h"

namespace {

// The size of VAR_MEM_ZONE_RUNNING's text, its terminating 0 included.
constexpr size_t kRunningZoneTextSize = 100;

} // namespace

void CMainWindow::ShowTargetExceptionDialogIfRequired()
{
    if (SessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG) || m_ExceptionDialogMuted || m_ExceptionDialogOpen)
        return;
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsHalted())
        return;
    // Asked on the device thread with a time limit: the GUI thread never waits for the target.
    const CORE_EXCEPTION_REPORT report = Core_GetExceptionReport();
    if (!report.Valid)
        return;
    const QString title = QString::fromStdString(report.Title);
    const QString description = QString::fromStdString(report.Description);
    const QStringList registers = QString::fromStdString(report.Registers).split(QLatin1Char(','));
    // The stop's report is taken now; the dialog waits until the stop has reached every window.
    m_ExceptionDialogOpen = true;
    PostSessionDialog([this, title, description, registers] {
        CTargetExceptionDialog dialog(this, title, description, registers);
        GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
        m_ExceptionDialogMuted = dialog.IsMutedForSession();
        m_ExceptionDialogOpen = false;
    });
}

void CMainWindow::ResetSessionQuestions()
{
    m_ExceptionDialogMuted = false;
    m_BMAQuestionPutOff = false;
}

void CMainWindow::CheckMemZoneRunningAfterConnect()
{
    SYS_VAR *row = SysVar_GetRow(VAR_MEM_ZONE_RUNNING);
    const char *value = row && row->Value ? static_cast<const char *>(row->Value) : nullptr;
    if (!value)
        return;
    const QString zone = QString::fromUtf8(value, int(strnlen(value, kRunningZoneTextSize)));
    const QString error = CheckMemZoneRunning(zone);
    if (error.isEmpty())
        return;
    // Every access while the program runs would fail on a zone the target does not have: the
    // accesses use the default zone instead, and the user learns which zones there are.
    LOG_Error(error);
    SysVar_SetValueFromText(row, "", false);
}

void CMainWindow::ReloadDeviceRegisterFiles(int oldValue, int newValue)
{
    if (oldValue == newValue)
        return;
    // Every register window is cleared and reads the project's description files again from
    // disk, the CPU register file following the new device's core.
    CRegisterWindow::ReloadAll(false);
}

void CMainWindow::OnDeviceIndexChanged(int newIndex)
{
    const int oldIndex = m_DeviceIndex;
    m_DeviceIndex = newIndex;
    if (ProjScript_GetCallLevel() > 0)
        ReloadDeviceRegisterFiles(oldIndex, newIndex);
}

void CMainWindow::OnSnapshotTargetStateLoaded()
{
    const CDevice *device = CDevice::GetExisting();
    // While connected the target's own code is analysed at the start-up point; a snapshot
    // without a connection brings its memory image into the code analysis now.
    if (!device || !device->IsConnected()) {
        if (InstCache_Update() > 0)
            emit InstCacheUpdated();
    }
    m_SnapshotStateLoaded = true;
}
