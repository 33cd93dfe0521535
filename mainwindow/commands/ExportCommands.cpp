// The export commands whose runs live in the windows: Export.Disassembly checks its arguments
// and hands the export to the disassembly window, the same road the window's Export action
// takes. GUI thread only.

#include "commands/actions/ActionRegistry.h"
#include "commands/script/RestrictedMode.h"
#include "device/Device.h"
#include "foundation/FileFinder.h"
#include "foundation/VFile.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionTexts.h"
#include "views/source/DisassemblyWindow.h"

namespace {

constexpr int kExportDisassemblyId = 236; // Export.Disassembly (sFile, sEntity, Options)
constexpr I32 MSG_ASM_EXPORT_ONLY_CORTEX_M = 91;

} // namespace

void CMainWindow::OnActionExportDasmTriggered()
{
    const int id = kExportDisassemblyId;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 3))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    DASM_EXPORT_SETTINGS settings;
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, arguments.value(0).trimmed());
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(id, decision.Refusal, arguments.value(0).trimmed());
        return;
    }
    settings.FilePath = decision.Path;
    settings.EntityText = arguments.value(1).trimmed();
    bool ok = false;
    settings.Options = arguments.value(2).trimmed().toUInt(&ok, 0);
    if (!ok) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, arguments.value(2)));
        return;
    }
    if (!(settings.Options & DASM_EXPORT_AS_CSV)) {
        const CDevice *device = CDevice::GetExisting();
        if (!device || !Device_IsCortexMFamily(device->GetTargetInfo().CoreFamily)) {
            ACTION_SetError(id, SessionMsg(MSG_ASM_EXPORT_ONLY_CORTEX_M));
            return;
        }
    }
    if (!settings.FilePath.isEmpty() && !VFile::IsValidPath(settings.FilePath)) {
        ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_FILENAME, settings.FilePath));
        return;
    }
    auto *window = qobject_cast<CDisassemblyWindow *>(GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY));
    if (!window) {
        ACTION_SetError(id, QStringLiteral("Export.Disassembly: there is no disassembly window"));
        return;
    }
    if (!window->ExportWithSettings(settings))
        ACTION_SetError(id, QStringLiteral("Export.Disassembly: nothing was exported (see the log)"));
}
