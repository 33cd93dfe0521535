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

#include <QApplication>
#include <QCheckBox>
#include <QMetaObject>

#include <cstddef>
#include <cstring>

namespace {

// The size of VAR_MEM_ZONE_RUNNING's text, its terminating 0 included.
constexpr size_t kRunningZoneTextSize = 100;

} // namespace

// The plug-in's record and the dialog's are one layout: the bytes are handed over as they are.
static_assert(sizeof(CORE_EXCEPTION_INFO) == sizeof(TARGET_EXCEPTION_INFO), "exception record size");
static_assert(offsetof(CORE_EXCEPTION_INFO, Title) == offsetof(TARGET_EXCEPTION_INFO, Title));
static_assert(offsetof(CORE_EXCEPTION_INFO, Description) == offsetof(TARGET_EXCEPTION_INFO, Description));
static_assert(offsetof(CORE_EXCEPTION_INFO, Registers) == offsetof(TARGET_EXCEPTION_INFO, Registers));

namespace {

bool ExceptionDialogMuted()
{
    const CTargetExceptionDialog *dialog = CTargetExceptionDialog::GetExisting();
    return dialog && dialog->IsMutedForSession();
}

} // namespace

void CMainWindow::ShowTargetExceptionDialogIfRequired()
{
    if (SessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG) || ExceptionDialogMuted())
        return;
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsHalted())
        return;
    // Asked on the device thread, and not waited for: with a step key held the device thread may
    // be inside the next step already. The answer comes back through the GUI thread's queue and
    // counts only while the target still stands at this stop.
    const U64 stopSeq = device->GetRunStateSeq();
    Core_PostExceptionInfoQuery([stopSeq](const CORE_EXCEPTION_INFO &record) {
        if (!record.Valid)
            return;
        TARGET_EXCEPTION_INFO info;
        memcpy(&info, &record, sizeof info);
        QMetaObject::invokeMethod(
            qApp,
            [stopSeq, info] {
                CMainWindow *window = CMainWindow::GetInstance();
                const CDevice *now = CDevice::GetExisting();
                if (!window || !now || !now->IsHalted() || now->GetRunStateSeq() != stopSeq)
                    return;
                window->ShowTargetException(info);
            },
            Qt::QueuedConnection);
    });
}

void CMainWindow::ShowTargetException(const TARGET_EXCEPTION_INFO &info)
{
    if (!info.Valid || SessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG) || ExceptionDialogMuted())
        return;
    // The stop's record is taken now; the dialog waits until the stop has reached every window.
    // It is not modal: the user goes on working while the explanation stays open, and the next
    // exception refills it.
    PostSessionDialog([info] {
        if (SessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG) || ExceptionDialogMuted())
            return;
        CTargetExceptionDialog *dialog = CTargetExceptionDialog::GetInstance();
        dialog->show();
        dialog->raise();
        dialog->SetExceptionInfo(&info);
    });
}

void CMainWindow::UnmuteTargetExceptionDialog()
{
    if (CTargetExceptionDialog *dialog = CTargetExceptionDialog::GetExisting())
        dialog->GetMuteCheckBox()->setChecked(false);
}

void CMainWindow::ResetSessionQuestions()
{
    UnmuteTargetExceptionDialog();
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

void CMainWindow::AnnounceSnapshotLoaded()
{
    if (!m_SnapshotStateLoaded)
        return;
    m_SnapshotStateLoaded = false;
    emit DebugSnapshotLoaded();
}
