// Opening files: the one entry that sorts any file by kind, the asynchronous opening of a
// project around its OnProjectLoad, and the opening of program files (ELF, raw binary, HEX
// and S-record) with the announcement the windows receive.

#include "foundation/MessageIds.h"
#include "mainwindow/MainWindow.h"
#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "device/DeviceThreadCalls.h"
#include "device/caches/TargetCaches.h"
#include "device/common/DeviceJob.h"
#include "device/memory/MemImage.h"
#include "device/plugins/InstCache.h"
#include "device/registers/RegCache.h"
#include "foundation/DataFileReaders.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/DialogBase.h"
#include "gui/DialogHelpers.h"
#include "gui/DockWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/ModalResponder.h"
#include "gui/StatusBar.h"
#include "io/snapshot/SnapshotFile.h"
#include "mainwindow/BinaryLoadAddressDialog.h"
#include "mainwindow/PlaceholderWindow.h"
#include "mainwindow/ProgramFileKind.h"
#include "mainwindow/ProjectScriptText.h"
#include "mainwindow/ProjectTrustQuestion.h"
#include "mainwindow/commands/TimelineCommands.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/reader/dwarf/DwarfTypes.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

enum : int
{
    // The JT_RESET_EXEC_STATE job before a program opens is waited for this long.
    RESET_EXEC_STATE_WAIT_MS = 100,
    // Pending events are processed this long before the script's program file is announced.
    ANNOUNCE_EVENTS_MS = 10,
    // The device settings the project script made are waited for this long in all.
    SCRIPT_DEVICE_SETTINGS_WAIT_MS = 5000,
    SCRIPT_DEVICE_SETTINGS_POLL_MS = 5,
    // How long an open waits for the device thread to pause between two jobs.
    DEVICE_PAUSE_WAIT_MS = 2000,
    // The device's configuration parameter that names the probe script file.
    DEVICE_CONFIG_PROBE_SCRIPT_FILE = 20,
};

// Byte orders of ELF_GetByteOrder and the device.
enum : int
{
    BYTE_ORDER_LITTLE = 0,
    BYTE_ORDER_BIG = 1,
};

QString MessageText(int id, const char *argument = nullptr)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(argument ? Msg_GetMessage(id, buffer, int(sizeof(buffer)), argument)
                                      : Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

// A path the file system cannot take whole is refused rather than cut to another path.
bool IsPathTooLong(const QString &path)
{
    return QFile::encodeName(path).size() >= PATH_MAX;
}

// Keeps the device thread out while the program model is replaced, so that it never runs a job
// against a half-built model: the device thread pauses between two of its jobs and the global
// lock is held meanwhile. The window waits a bounded time for that (one job's round trip), never
// for a whole connect or download, and gives up with an error rather than freezing.
class CDeviceLockWhileOpening
{
public:
    CDeviceLockWhileOpening() : m_Pause(DEVICE_PAUSE_WAIT_MS)
    {
        if (!m_Pause.IsHeld())
            LOG_Error(QStringLiteral("File.Open: the device stayed busy; the program file was not opened"));
    }
    bool Failed() const { return !m_Pause.IsHeld(); }

private:
    CDeviceThreadPause m_Pause;
};

// Before the program changes, the device forgets the execution state of the old one.
void ResetExecStateBeforeOpen()
{
    CDevice *device = CDevice::GetExisting();
    if (!device || SysVar_GetValue(SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE)) != 0)
        return;
    if (device->ResetExecStateAsync() == 0)
        device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, true, RESET_EXEC_STATE_WAIT_MS);
}

// The device settings of the project script (the device, its interfaces) are applied on the
// device thread, and a new device's core support plug-in is loaded when their report reaches
// the main window. The open is over only after that, so that Start, which needs the plug-in,
// is enabled for a user or a script that starts the session at once.
void WaitForScriptDeviceSettings()
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    QDeadlineTimer deadline(SCRIPT_DEVICE_SETTINGS_WAIT_MS);
    // One wait per queued setting: the jobs of one type run in order.
    while (!deadline.hasExpired()) {
        const I64 result = device->WaitForJobCompletionOrTO(
            JT_SET_CONFIG_PARAM, true, int(std::max<qint64>(1, deadline.remainingTime())));
        if (result == JOB_WAIT_NONE_QUEUED || result < 0)
            break;
    }
    while (!deadline.hasExpired() && TargetToGUI_Count() > 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, SCRIPT_DEVICE_SETTINGS_POLL_MS);
}

// The documents of the project that goes, with unsaved edits: saved, dropped or kept (false:
// the user canceled, or a save failed), as the user answers.
bool CloseDocumentsOfOldProject()
{
    CSourceWindow *sourceWindow = CSourceWindow::FindInstance();
    return !sourceWindow || !sourceWindow->HasDocumentWithUnsavedChanges() ||
           sourceWindow->NotifyUserCloseAll() != DOC_CLOSE_CANCELLED;
}

} // namespace

// ---- The entry

int CMainWindow::OpenFile(const QString &filePath)
{
    if (!m_ReplayingQueuedOpen)
        m_OpenFileCalls.append(filePath);
    if (filePath.isEmpty() || !VFile::FileExists(filePath))
        return OPEN_FILE_IGNORED;
    if (IsPathTooLong(filePath)) {
        LOG_Error(QStringLiteral("File.Open: the path is too long: ") + filePath.left(80) +
                  QStringLiteral("..."));
        return OPEN_FILE_FAILED;
    }
    if (IsOpeningFile() && !IsOwnScriptOpen()) {
        m_QueuedOpens.append(filePath);
        return OPEN_FILE_QUEUED;
    }
    ++m_OpenDepth;
    const int result = OpenFileNow(filePath);
    --m_OpenDepth;
    if (!IsOpeningFile() && !m_QueuedOpens.isEmpty())
        QTimer::singleShot(0, this, &CMainWindow::RunQueuedOpens);
    return result;
}

bool CMainWindow::IsOwnScriptOpen() const
{
    // The project script's File.Open runs inside the project's open; anything else that
    // arrives meanwhile (a drop, a menu entry, handled inside an event pump) waits.
    return m_InOnProjectLoad && m_OpenDepth == 0 && ACTION_IsScriptCall() &&
           ACTION_IsRunning(ACTION_ID_FILE_OPEN);
}

void CMainWindow::RunQueuedOpens()
{
    while (!m_QueuedOpens.isEmpty() && !IsOpeningFile()) {
        const QString path = m_QueuedOpens.takeFirst();
        m_ReplayingQueuedOpen = true; // recorded when it arrived
        OpenFile(path);
        m_ReplayingQueuedOpen = false;
    }
}

int CMainWindow::OpenFileNow(const QString &filePath)
{
    switch (ProgramFile_GetKind(filePath)) {
    case PROGRAM_FILE_KIND_PROJECT:
        return OpenProjectAsync(filePath);
    case PROGRAM_FILE_KIND_ELF:
    case PROGRAM_FILE_KIND_BINARY:
    case PROGRAM_FILE_KIND_DATA:
        return OpenProgramFile(filePath);
    case PROGRAM_FILE_KIND_SNAPSHOT:
        ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Debug.LoadSnapshot")), filePath);
        return OPEN_FILE_DONE;
    case PROGRAM_FILE_KIND_DOCUMENT:
        break;
    }
    return OpenDocument(filePath);
}

int CMainWindow::OpenDocument(const QString &filePath)
{
    const bool noExtension = QFileInfo(filePath).suffix().isEmpty();
    if (noExtension && ELF_GetSrcFileNumber(filePath) < 0) {
        switch (MsgBox_AskOpenAsSourceOrBinary(filePath)) {
        case MSGBOX_YES: // " Source File "
            break;
        case MSGBOX_NO: // " Binary File "
            return OpenProgramFile(filePath);
        default:
            if (ACTION_IsRunning(ACTION_ID_FILE_OPEN))
                ACTION_MarkCanceled(ACTION_ID_FILE_OPEN);
            return OPEN_FILE_CANCELED;
        }
    }
    return OpenSourceDocument(filePath);
}

int CMainWindow::OpenSourceDocument(const QString &filePath)
{
    const QString path = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    CWindow *source = m_DebugWindows.value(DEBUG_WINDOW_SOURCE);
    if (auto *placeholder = qobject_cast<CPlaceholderWindow *>(source)) {
        // Until the source window is built its stand-in keeps the request.
        placeholder->RecordOpenedDocument(path);
        return OPEN_FILE_DONE;
    }
    if (!source ||
        !QMetaObject::invokeMethod(source, "Open", Q_ARG(QString, path), Q_ARG(int, 0), Q_ARG(int, -1))) {
        LOG_Error(QStringLiteral("File.Open: no source window to open ") + path);
        return OPEN_FILE_FAILED;
    }
    return OPEN_FILE_DONE;
}

// ---- Projects

int CMainWindow::OpenProjectAsync(const QString &filePath)
{
    if (!VFile::FileExists(filePath))
        return OPEN_FILE_IGNORED;
    // A project whose OnProjectLoad opens a project (itself, or one that opens it back) would
    // open again and again, and ask its trust question each time.
    if (m_InOnProjectLoad && ACTION_IsScriptCall()) {
        LOG_Error(QStringLiteral("File.Open: a project is not opened from OnProjectLoad: ") + filePath);
        return OPEN_FILE_FAILED;
    }
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected()) {
        // The session ends first; the project is opened once it has.
        if (MsgBox_ConfirmStopDebugging() != MSGBOX_YES)
            return OPEN_FILE_CANCELED;
        ACTION_Exec(ACTION_ID_DEBUG_STOP);
        if (device->IsConnected()) {
            LOG_Error(
                QStringLiteral("File.Open: the debug session did not stop; the project was not opened"));
            return OPEN_FILE_FAILED;
        }
    }
    CProject *project = CProject::GetInstance();
    if (project->IsModified() && !project->GetFilePath().isEmpty()) {
        switch (MsgBox_AskSaveProject()) {
        case MSGBOX_YES:
            // A failed save keeps the project open: nothing of it is lost.
            if (!project->Save(project->GetFilePath()))
                return OPEN_FILE_CANCELED;
            break;
        case MSGBOX_NO:
            break;
        default:
            if (ACTION_IsRunning(ACTION_ID_FILE_OPEN))
                ACTION_MarkCanceled(ACTION_ID_FILE_OPEN);
            return OPEN_FILE_CANCELED;
        }
    }
    if (!CloseDocumentsOfOldProject()) {
        if (ACTION_IsRunning(ACTION_ID_FILE_OPEN))
            ACTION_MarkCanceled(ACTION_ID_FILE_OPEN);
        return OPEN_FILE_CANCELED;
    }
    // Asked before anything of the project runs; the script host reads the answer from the
    // trusted-folder list when it loads the file.
    ProjectTrust_Ask(filePath);

    const QString probeSettings = CProject::GetProbeSettingsFilePathOf(filePath);
    if (device && !probeSettings.isEmpty() && QFileInfo(probeSettings).isFile())
        device->SetConfigParamStrAsync(DEVICE_CONFIG_PROBE_SCRIPT_FILE,
                                       QFile::encodeName(probeSettings).constData());
    project->Close();
    OpenProgramFile(QString());
    m_ProjectOpenPending = true;
    project->QueueOpen(filePath);
    return OPEN_FILE_DONE;
}

void CMainWindow::OnProjectFileOpened(const QString &filePath)
{
    CWindow::OnProjectFileOpened(filePath);
    AddRecentProject(filePath);
    UpdateActions();
    UpdateWindowTitle();
    m_ProgramOpenDeferred = false;
    m_ProgramAnnouncedInLoad = false;
    m_ProgramOpenFailed = false;
    // The ELF parser's options are the project's (Elf.SetConfig in its OnProjectLoad).
    ELFAPI_SetConfigFlags(0);
    LOG_Debug(QStringLiteral("Project opened: %1; window title: %2").arg(filePath, windowTitle()));

    if (ProjScript_HasSyntaxError() || !CProject::GetInstance()->IsValid()) {
        // The project stays open, but nothing of it runs.
        if (ProjScript_HasSyntaxError())
            ACTION_SetError(ACTION_ID_FILE_OPEN,
                            MessageText(MSG_SCRIPT_FAILURE, ProjScript_GetLastError().toUtf8().constData()));
        else
            ACTION_SetError(ACTION_ID_FILE_OPEN, MessageText(MSG_FILE_NOT_FOUND), filePath);
        if (CWindow *console = m_DebugWindows.value(DEBUG_WINDOW_CONSOLE)) {
            if (CDockWindow *dock = console->GetDock()) {
                dock->show();
                dock->raise();
            }
            console->setFocus();
        }
        CheckProjectDiagnostics();
    } else {
        if (CDevice *device = CDevice::GetExisting())
            device->ResetSessionState();
        SysVar_ResetSystemVariables();
        // Code, not comments or strings, decides whether the project sets trace timing or
        // writes a trace file.
        const QString body = ProjectScript_OnProjectLoadCode(VFile::ReadText(filePath));
        SysVar_SetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS),
                        ProjectScript_CallsCommand(body, QStringLiteral("Project.SetTraceTiming")) ? 1 : 0,
                        false);
        SysVar_SetValue(SysVar_GetRow(VAR_TRACE_FILE_ENABLED),
                        ProjectScript_CallsCommand(body, QStringLiteral("Project.SetTraceFile")) ? 1 : 0,
                        false);

        m_InOnProjectLoad = true;
        ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
        m_InOnProjectLoad = false;
        LOG_Debug(QStringLiteral("OnProjectLoad returned: ") + filePath);
        WaitForScriptDeviceSettings();
        ConfigTargetForProgramEndianess();

        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, ANNOUNCE_EVENTS_MS);
        // The user who chose to edit or reload the project goes on with that instead.
        const bool goOn = CheckProjectDiagnostics();
        // The windows learn the script's program file only now, once (unless a snapshot restore
        // in the script told them before it); a program file that failed to open is not announced.
        if (goOn && !m_ProgramOpenFailed && !m_ProgramAnnouncedInLoad) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            emit ProgramFileOpened(CProject::GetInstance()->GetProgramFilePath());
            QApplication::restoreOverrideCursor();
        }
        m_ProgramOpenDeferred = false;
        m_ProgramAnnouncedInLoad = false;
        // The windows take their state from the user file once the script set the project up.
        LoadUserFile(filePath);
    }
    m_ProjectOpenPending = false;
    if (!m_QueuedOpens.isEmpty())
        QTimer::singleShot(0, this, &CMainWindow::RunQueuedOpens);
}

I64 CMainWindow::CreateProject(const QString &filePath, const CORE_SCRIPT_FUNC_PARAS *params,
                               const QStringList &cmdLines, bool allowDialogs)
{
    CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected()) {
        // The callers must not go on as if a project had been made.
        LOG_Error(
            QStringLiteral("Attempt to create a project while the debug session is running was canceled"));
        return CREATE_PROJECT_REFUSED;
    }
    CProject *project = CProject::GetInstance();
    if (allowDialogs && project->IsModified() && !project->GetFilePath().isEmpty()) {
        const int answer = MsgBox_AskSaveProject();
        if (answer == MSGBOX_OTHER || (answer == MSGBOX_YES && !project->Save(project->GetFilePath())))
            return CREATE_PROJECT_CANCELED;
    }
    if (allowDialogs && !CloseDocumentsOfOldProject())
        return CREATE_PROJECT_CANCELED;
    project->Close();
    ProjScript_SetFilePath(filePath);
    SysVar_ResetSystemVariables();
    if (device)
        device->ResetSessionState();
    OpenProgramFile(QString());
    m_ProgramOpenDeferred = false;
    m_ProgramAnnouncedInLoad = false;
    m_ProgramOpenFailed = false;
    if (project->CreateFromCmds(params, cmdLines) == PROJSCRIPT_OK) {
        m_InOnProjectLoad = true;
        ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
        m_InOnProjectLoad = false;
    }
    ConfigTargetForProgramEndianess();
    UpdateWindowTitle();
    UpdateActions();
    // A new project is checked as a loaded one is; a hidden window (never shown yet) only logs.
    if (project->CheckDiagnostics(allowDialogs && isVisible(), this) == CProject::DIAGNOSTICS_STOP)
        return CREATE_PROJECT_STOPPED;
    if (!m_ProgramOpenFailed && !m_ProgramAnnouncedInLoad) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        emit ProgramFileOpened(project->GetProgramFilePath());
        QApplication::restoreOverrideCursor();
    }
    return CREATE_PROJECT_DONE;
}

// ---- Program files

int CMainWindow::OpenProgramFile(const QString &filePath)
{
    m_OpenStartMs = QDateTime::currentMSecsSinceEpoch();
    int result = OPEN_FILE_DONE;
    const PROGRAM_FILE_KINDS kind =
        filePath.isEmpty() ? PROGRAM_FILE_KIND_DATA : ProgramFile_GetKind(filePath);
    if (kind == PROGRAM_FILE_KIND_ELF) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CStatusBar::GetInstance(this)->SetStatusMessage(MessageText(MSG_OPENING_FILE));
        m_Form.actionDebugDownloadReset->setEnabled(false);
        result = OpenElfProgramFile(filePath);
        QApplication::restoreOverrideCursor();
    } else if (kind == PROGRAM_FILE_KIND_BINARY ||
               (kind == PROGRAM_FILE_KIND_DOCUMENT && !filePath.isEmpty())) {
        result = OpenBinProgramFile(filePath);
    } else {
        result = OpenOtherProgramFile(filePath);
    }
    if (result == OPEN_FILE_DONE && !filePath.isEmpty())
        AddRecentProgram(filePath);
    UpdateWindowTitle();
    return result;
}

int CMainWindow::OpenElfProgramFile(const QString &filePath)
{
    CProject::GetInstance()->SetProgramFile(filePath);
    TargetCaches_InvalidateAll();
    ResetExecStateBeforeOpen();
    int opened = -1;
    {
        CDeviceLockWhileOpening lock;
        if (!lock.Failed()) {
            Core::FreeMemRegions();
            QMutexLocker model(&ELF_ModelMutex);
            ApplyProjectRelocations();
            opened = ELF_Open(filePath);
        }
    }
    if (opened == 0)
        ReportUnresolvedRelocations();
    if (opened != 0) {
        // Nothing is announced and nothing downloaded: the windows keep no stale program.
        LOG_Error(QStringLiteral("File.Open: the program file could not be opened: ") + filePath);
        m_ProgramOpenFailed = true;
        if (ACTION_IsRunning(ACTION_ID_FILE_OPEN))
            ACTION_SetResult(ACTION_ID_FILE_OPEN, -1);
        return OPEN_FILE_FAILED;
    }
    AnnounceProgramFile(filePath);
    return OPEN_FILE_DONE;
}

int CMainWindow::OpenBinProgramFile(const QString &filePath)
{
    // File.Load names the address itself; nothing to ask then.
    if (m_ProgramLoadRequest.BinaryLoadAddress != ~U64(0))
        m_BinaryLoadAddress = m_ProgramLoadRequest.BinaryLoadAddress;
    if (m_BinaryLoadAddress == ~U64(0)) {
        U64 address = 0;
        if (AskBinaryLoadAddress(filePath, this, &address) != BINARY_ADDRESS_DIALOG_OK) {
            if (ACTION_IsRunning(ACTION_ID_FILE_OPEN))
                ACTION_MarkCanceled(ACTION_ID_FILE_OPEN);
            return OPEN_FILE_CANCELED;
        }
        m_BinaryLoadAddress = address;
    }
    return OpenOtherProgramFile(filePath);
}

int CMainWindow::OpenOtherProgramFile(const QString &filePath)
{
    CProject::GetInstance()->SetProgramFile(filePath);
    bool stored = false;
    {
        CDeviceLockWhileOpening lock;
        if (!lock.Failed()) {
            ELF_Close();
            stored = StoreNonElfProgramData(filePath);
        }
    }
    ResetExecStateBeforeOpen();
    if (!stored) {
        m_ProgramOpenFailed = true;
        return OPEN_FILE_FAILED;
    }
    AnnounceProgramFile(filePath);
    return OPEN_FILE_DONE;
}

bool CMainWindow::StoreNonElfProgramData(const QString &filePath)
{
    Core::FreeMemRegions();
    if (filePath.isEmpty())
        return true;
    int status = 0;
    QMemBlocks blocks;
    const PROGRAM_FILE_KINDS kind = ProgramFile_GetKind(filePath);
    if (kind == PROGRAM_FILE_KIND_BINARY || kind == PROGRAM_FILE_KIND_DOCUMENT) {
        // Raw bytes, also for a file the user chose to open as a binary file.
        blocks = VFile::ReadBinaryFile(filePath, &status);
        if (m_BinaryLoadAddress != ~U64(0))
            VFile::ShiftSegments(blocks, m_BinaryLoadAddress);
    } else {
        blocks = VFile::LoadDataFile(filePath, m_BinaryLoadAddress, &status);
    }
    if (status < 0 || blocks.isEmpty()) {
        LOG_Error(QStringLiteral("File.Open: the data file could not be read: ") + filePath);
        return false;
    }
    std::vector<VFile::DATA_SEGMENT_RECORD> records;
    records.reserve(size_t(blocks.size()));
    for (const CMemBlock &block : blocks) {
        VFile::DATA_SEGMENT_RECORD record{};
        record.Address = block.Address;
        record.VirtualAddress = block.VirtualAddress ? block.VirtualAddress : block.Address;
        record.Size = U64(block.Data.size());
        record.MemSize = std::max<U64>(block.MemSize, record.Size);
        record.DataLength = U64(block.Data.size());
        record.Data = reinterpret_cast<const U8 *>(block.Data.constData());
        records.push_back(record);
    }
    // The core layer copies the records and their bytes.
    return Core::SetMemRegions(U32(records.size()), records.data()) == 0;
}

void CMainWindow::AnnounceProgramFile(const QString &filePath)
{
    // Closing the program (an empty path) is no open: the project's close tells the windows.
    if (filePath.isEmpty())
        return;
    // The trace, counters and samples recorded so far belong to the program open until now. They
    // go here, when the new one opens, rather than when the windows hear of it, which inside a
    // project's script comes later (after the script, or before a snapshot it restores). A program
    // opened while a snapshot loads (by its load handler) belongs to that restore: what it
    // restored stays.
    if (!Snapshot_IsLoading())
        TimelineCommands_ResetData();
    if (m_InOnProjectLoad) {
        m_ProgramOpenDeferred = true;
        m_ProgramAnnouncedInLoad = false; // this one is announced after the script
        return;
    }
    emit ProgramFileOpened(filePath);
}

bool CMainWindow::CheckProjectDiagnostics()
{
    CProject *project = CProject::GetInstance();
    if (!project->HasDiagnostics())
        return true;
    project->ReportDiagnostics();
    // Only a window the user sees asks; a hidden one (never shown yet) has logged the findings.
    if (SysVar_GetValue(SysVar_GetRow(PREF_SHOW_PROJECT_WARNINGS_DIALOG)) == 0 || !isVisible())
        return true;
    return CProject::ShowDiagnosticsDialog(this) != CDialog::RESULT_REJECTED;
}

void CMainWindow::ConfigTargetForProgramEndianess()
{
    if (!ELF_ProgramLoaded.load())
        return;
    CDevice *device = CDevice::GetExisting();
    const int programOrder = ELF_GetByteOrder() ? BYTE_ORDER_BIG : BYTE_ORDER_LITTLE;
    const int deviceOrder = device ? device->GetDataEndian() : BYTE_ORDER_LITTLE;
    if (programOrder == deviceOrder)
        return;
    LOG_Info(MessageText(MSG_BYTE_ORDER_AUTO_CONFIG));
    ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Target.SetEndianess")), programOrder);
}

void CMainWindow::OnProgramFileOpened(const QString &filePath)
{
    CWindow::OnProgramFileOpened(filePath);
    LOG_Debug(QStringLiteral("Program file opened: ") + filePath);
    if (!filePath.isEmpty() && ELF_ProgramLoaded.load()) {
        const QString text = QStringLiteral("File.Open: completed in %1 ms")
                                 .arg(QDateTime::currentMSecsSinceEpoch() - m_OpenStartMs);
        LOG_Info(text);
        ConfigTargetForProgramEndianess();
        SetSrcLanguage(ELF_SRC_LANG(ELF_SrcLang));
        ResolveBreakAtSymbol(SysVar_GetValueTextById(VAR_BREAK_AT_THIS_SYMBOL));
        ResolveStartupCompletionPoint(SysVar_GetValueTextById(VAR_STARTUP_COMPLETION_POINT));
    }
    UpdateActions();
    UpdateWindowTitle();
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        CStatusBar::GetInstance(this)->SetStatusMessage(MessageText(MSG_READY));
    InstCache_Clear();
    if (InstCache_Update() > 0)
        emit InstCacheUpdated();
    m_LastProgramFile = filePath;
}
