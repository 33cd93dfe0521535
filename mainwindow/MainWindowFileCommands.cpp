// The File commands of the main window: new project, open and load, the recent entries, the
// folder entries and the file browser, locate, save the project under a path, exit; the
// question to save a modified project before it goes away.

#include "foundation/MessageIds.h"
#include "io/snapshot/SnapshotFile.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PendingWindowInputs.h"
#include "script/plugins/OSPluginHost.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "foundation/VirtualFiles.h"
#include "gui/DialogHelpers.h"
#include "gui/MessageBoxes.h"

#include "commands/script/ScriptWaits.h"
#include <QAction>

#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>

namespace {

enum FILE_ACTION_IDS : int
{
    ACTION_ID_FILE_NEW_PROJECT = 0,
    ACTION_ID_FILE_OPEN_RECENT = 4,
    ACTION_ID_FILE_LOAD = 5,
    ACTION_ID_FILE_SELECT_IN_EXPLORER = 10,
    ACTION_ID_FILE_LOCATE = 11,
    ACTION_ID_FILE_SAVE_PROJECT_AS = 16,
    ACTION_ID_FILE_EXIT = 18,
    ACTION_ID_PROJECT_ADD_FILE_ALIAS = 145,
};

// File.SaveProjectAs's results.
enum SAVE_PROJECT_AS_RESULTS : I64
{
    SAVE_PROJECT_AS_SAVED = 1,
    SAVE_PROJECT_AS_NOT_SAVED = 2,
};

const char *const PROJECT_EXTENSION = "vorproj";
const char *const KEY_DEFAULT_DIR_OPEN = "DefaultDirOpen"; // shared by the open dialogs
const char *const INVALID_ADDRESS_TEXT = "Invalid Address Parameter";
const char *const PROJECT_NOT_WRITTEN_TEXT = "The project file could not be written.";

QString MessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

bool IsExistingFile(const QString &path)
{
    return VirtualFiles_Contains(path) || QFileInfo(path).isFile();
}

bool IsInsideOnProjectLoad()
{
    return ProjScript_GetCallLevel() > 0 && ProjScript_GetCallTag() == SCRIPT_FUNC_ON_PROJECT_LOAD;
}

CRegistry MainWindowRegistry(const QObject *window)
{
    return CRegistry({QStringLiteral("AppData"), window->objectName()});
}

// The folder the open dialogs start in: the last one a file was chosen from, or the home
// folder when none was kept or the kept one is gone (a dialog would otherwise open in the
// process's working folder).
QString DefaultDirOpen(const CRegistry &registry)
{
    const QString kept = registry.GetValue(QLatin1String(KEY_DEFAULT_DIR_OPEN)).toString();
    const QFileInfo info(kept);
    return !kept.isEmpty() && info.isAbsolute() && info.isDir() ? kept : QDir::homePath();
}

// The file a command opens: the requested path resolved through the file finder, or, for an
// empty request, the one chosen in the file-open dialog (starting in the last folder opened).
// Empty, with the call marked canceled, when the dialog was canceled.
QString GetFileToOpen(QWidget *window, int id, const QString &requested, const QString &caption,
                      const QString &filter)
{
    if (!requested.isEmpty())
        return CFileFinder::GetInstance()->ResolvePath(requested, false);
    CRegistry registry = MainWindowRegistry(window);
    const QString path = GUI_GetOpenFileName(window, nullptr, caption, DefaultDirOpen(registry), filter);
    if (path.isEmpty()) {
        ACTION_MarkCanceled(id);
        return QString();
    }
    registry.SetValue(QLatin1String(KEY_DEFAULT_DIR_OPEN), QFileInfo(path).absolutePath());
    return path;
}

bool IsConnected()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_CONNECTED)) != 0;
}

} // namespace

// ---- Saving the project

bool CMainWindow::SaveProjectToFile(const QString &path)
{
    CProject *project = CProject::GetInstance();
    const QString oldPath = project->GetFilePath();
    if (!project->Save(path)) {
        // The project stays where it was: a path it could not be written to is not its path.
        ProjScript_SetFilePath(oldPath);
        MsgBox_ProjectSaveFailed(Util::QuotePathIfNeeded(path));
        UpdateWindowTitle();
        return false;
    }
    AddRecentProject(oldPath, path);
    UpdateWindowTitle();
    return true;
}

CMainWindow::SAVE_PROMPT_RESULTS CMainWindow::AskSaveModifiedProject()
{
    CProject *project = CProject::GetInstance();
    if (!project->IsModified())
        return SAVE_PROMPT_NOTHING_TO_SAVE;
    const int answer = MsgBox_AskSaveProject();
    if (answer == MSGBOX_NO)
        return SAVE_PROMPT_NOTHING_TO_SAVE;
    if (answer != MSGBOX_YES)
        return SAVE_PROMPT_CANCELED;
    const QString path = project->GetFilePath();
    if (!path.isEmpty() && VFile::FileExists(path))
        return SaveProjectToFile(path) ? SAVE_PROMPT_SAVED : SAVE_PROMPT_CANCELED;
    // An empty path asks for one; the arguments of an earlier call do not count.
    ACTION_Exec(ACTION_ID_FILE_SAVE_PROJECT_AS, QString());
    // Only a project that was written may go: a cancel or a failed write keeps it.
    return ACTION_GetResult(ACTION_ID_FILE_SAVE_PROJECT_AS) == SAVE_PROJECT_AS_SAVED ? SAVE_PROMPT_SAVED
                                                                                     : SAVE_PROMPT_CANCELED;
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    // A snapshot being written or read holds the session's state and an open file: it ends first.
    if (Snapshot_IsBusy()) {
        event->ignore();
        return;
    }
    // Unsaved documents are asked about too: quitting never drops an edit silently.
    if (AskSaveModifiedProjectAndDocuments() == SAVE_PROMPT_CANCELED) {
        event->ignore();
        return;
    }
    // Scripts waiting inside their calls give up: the window they act on goes away.
    ScriptWait_SetMainWindowClosing(true);
    OSPluginHost_SetClosing(true);
    SaveRecentLists();
    // The window state is otherwise kept shortly after the last paint: a size changed just
    // before quitting would be lost. A window never shown has no layout of its own to keep.
    if (m_FirstPaintSeen) {
        m_WindowStateUpdateTimer->stop();
        SavePerspective();
    }
    SaveUserFile(CProject::GetInstance()->GetFilePath());
    CWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Floating docks are windows of their own: they go with the main window instead of keeping
    // the program (and its debug session) alive behind it.
    for (QDockWidget *dock : findChildren<QDockWidget *>()) {
        if (dock->isFloating())
            dock->hide();
    }
    emit CloseAccepted();
}

bool CMainWindow::IsClosing() const
{
    return ScriptWait_IsMainWindowClosing();
}

// ---- New project

void CMainWindow::OnActionFileNewProjectTriggered()
{
    const int id = ACTION_ID_FILE_NEW_PROJECT;
    if (IsConnected()) {
        if (MsgBox_ConfirmStopDebugging() != MSGBOX_YES) {
            ACTION_MarkCanceled(id);
            return;
        }
        ACTION_Exec(ACTION_ID_DEBUG_STOP);
    }
    if (AskSaveModifiedProjectAndDocuments() == SAVE_PROMPT_CANCELED) {
        ACTION_MarkCanceled(id);
        return;
    }
    CProject *project = CProject::GetInstance();
    project->Close();
    project->CreateFromCmds(nullptr, QStringList());
    UpdateWindowTitle();
    UpdateActions();
}

// ---- Open and load

void CMainWindow::OnActionFileOpenTriggered()
{
    const int id = ACTION_ID_FILE_OPEN;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const QString path = GetFileToOpen(this, id, ACTION_GetArgs(id).value(0), QStringLiteral("Open File"),
                                       VFile::GetAllFilesFilter());
    if (path.isEmpty())
        return;
    if (!IsExistingFile(path)) {
        if (VFile::IsProgramFile(path))
            CProject::GetInstance()->AddPendingDiagnostic(MSG_PROGRAM_FILE_NOT_FOUND, path);
        // A project that names a missing program still loads; its diagnostics say what is missing.
        if (IsInsideOnProjectLoad()) {
            ACTION_MarkCanceled(id);
            // The project's announce of its program must not follow: there is none.
            m_ProgramOpenFailed = true;
        } else
            ACTION_SetError(id, MessageText(MSG_FILE_NOT_FOUND), Util::QuotePathIfNeeded(path));
        return;
    }
    OpenFile(path);
    if (ACTION_GetError(id).isEmpty())
        ACTION_SetArgs(id, Util::QuotePathIfNeeded(path));
}

void CMainWindow::OnActionFileOpenRecentProgramTriggered()
{
    const int id = ACTION_ID_FILE_OPEN_RECENT;
    // A submenu entry carries its path; the command names a list position.
    auto *entry = qobject_cast<QAction *>(sender());
    if (entry && entry != ACTION_GetQAction(id) && !entry->data().toString().isEmpty()) {
        ACTION_Exec(ACTION_ID_FILE_OPEN, entry->data().toString());
        return;
    }
    bool ok = false;
    const int index = ACTION_GetArgs(id).value(0).trimmed().toInt(&ok, 10);
    if (ok && index >= 0 && index < m_RecentPrograms.size())
        ACTION_Exec(ACTION_ID_FILE_OPEN, m_RecentPrograms.at(index));
}

void CMainWindow::OnActionFileOpenRecentProjectTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (entry && !entry->data().toString().isEmpty())
        ACTION_Exec(ACTION_ID_FILE_OPEN, entry->data().toString());
}

void CMainWindow::OnActionFileLoadTriggered()
{
    const int id = ACTION_ID_FILE_LOAD;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const QStringList args = ACTION_GetArgs(id);
    const QString path =
        GetFileToOpen(this, id, args.value(0), QStringLiteral("Load File"),
                      VFile::GetProgramFileFilter(true) + QStringLiteral(";;") + VFile::GetAllFilesFilter());
    if (path.isEmpty())
        return;
    if (!IsExistingFile(path)) {
        ACTION_SetError(id, MessageText(MSG_FILE_NOT_FOUND), Util::QuotePathIfNeeded(path));
        return;
    }
    U64 address = ~U64(0);
    const QString addressText = args.value(1).trimmed();
    bool addressRead = false;
    if (!addressText.isEmpty())
        address = addressText.toULongLong(&addressRead, 0); // C prefixes: 0x hexadecimal, 0 octal
    if (VFile::IsBinaryFile(path) && (!addressRead || address == ~U64(0))) {
        ACTION_SetError(id, QLatin1String(INVALID_ADDRESS_TEXT));
        return;
    }
    // The file is downloaded once it is open: as data, so the session's download hooks do
    // not run for it.
    m_ProgramLoadRequest.DownloadOnOpen = true;
    m_ProgramLoadRequest.BinaryLoadAddress = (VFile::IsElfFile(path) || !addressRead) ? ~U64(0) : address;
    OpenFile(path);
    if (ACTION_GetError(id).isEmpty())
        ACTION_SetArgs(id, Util::QuotePathIfNeeded(path), args.value(1));
}

// ---- The file browser and the folders

void CMainWindow::OnActionFileSelectInExplorerTriggered()
{
    const int id = ACTION_ID_FILE_SELECT_IN_EXPLORER;
    if (!ACTION_CheckArgCount(id, 0))
        return;
    const QString requested = ACTION_GetArgs(id).value(0);
    QString location = CFileFinder::ExpandPath(requested);
    if (!QFileInfo(location).isDir())
        location = CFileFinder::GetInstance()->ResolvePath(location, false);
    if (location.isEmpty() || !(VirtualFiles_Contains(location) || QFileInfo::exists(location))) {
        ACTION_SetError(id, MessageText(MSG_INVALID_FILE_OR_DIR_PATH), Util::QuotePathIfNeeded(requested));
        return;
    }
    // The path goes to the file browser as one argument, never through a shell.
    App::ShowInFileBrowser(location);
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(location));
}

void CMainWindow::OnActionFileOpenProjectFolderTriggered()
{
    const QString folder = App::GetProjectDir();
    if (!folder.isEmpty())
        App::ShowInFileBrowser(folder);
}

void CMainWindow::OnActionFileOpenProgramFolderTriggered()
{
    const QString program = CProject::GetInstance()->GetProgramFilePath();
    if (!program.isEmpty())
        App::ShowInFileBrowser(program);
}

void CMainWindow::OnActionFileOpenSrcFolderTriggered()
{
    const QString path = MainWindow_GetSourceDocuments().ActivePath;
    if (!path.isEmpty())
        App::ShowInFileBrowser(path);
}

void CMainWindow::OnActionFileOpenTelvoFolderTriggered()
{
    App::ShowInFileBrowser(App::GetInstallDir());
}

void CMainWindow::OnActionFileLocateOnDiskTriggered()
{
    const int id = ACTION_ID_FILE_LOCATE;
    if (!ACTION_CheckArgCount(id, 1))
        return;
    const QString requested = ACTION_GetArgs(id).value(0);
    if (requested.isEmpty()) {
        ACTION_MarkCanceled(id);
        return;
    }
    const QString programPath = CProject::GetInstance()->GetProgramFilePath();
    const QString startDir =
        programPath.isEmpty() ? App::GetDefaultDir() : QFileInfo(programPath).absolutePath();
    const QString chosen = GUI_GetOpenFileName(this, nullptr, QStringLiteral("Locate File"), startDir,
                                               VFile::GetAllFilesFilter());
    if (chosen.isEmpty()) {
        ACTION_MarkCanceled(id);
        return;
    }
    ACTION_Exec(ACTION_ID_PROJECT_ADD_FILE_ALIAS, requested, chosen);
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(requested));
}

// ---- Save the project under a path

void CMainWindow::OnActionFileSaveProjAsTriggered()
{
    const int id = ACTION_ID_FILE_SAVE_PROJECT_AS;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    QString given = ACTION_GetArgs(id).value(0);
    const QString expanded = CFileFinder::ExpandPath(given);
    QString path;
    if (expanded.isEmpty()) {
        path = CProject::GetInstance()->ShowSaveAsDialog();
        if (path.isEmpty()) {
            ACTION_SetResult(id, SAVE_PROJECT_AS_NOT_SAVED);
            ACTION_MarkCanceled(id);
            return;
        }
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + QLatin1String(PROJECT_EXTENSION);
    } else {
        // The extension is part of the name decided on: the file written is the file checked.
        if (QFileInfo(expanded).suffix().isEmpty())
            given += QLatin1Char('.') + QLatin1String(PROJECT_EXTENSION);
        const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, given);
        if (!decision.Refusal.isEmpty()) {
            ACTION_SetError(id, decision.Refusal, Util::QuotePathIfNeeded(given));
            ACTION_SetResult(id, SAVE_PROJECT_AS_NOT_SAVED);
            return;
        }
        path = decision.Path;
    }
    const bool projectName =
        QFileInfo(path).suffix().compare(QLatin1String(PROJECT_EXTENSION), Qt::CaseInsensitive) == 0;
    if (!projectName || !VFile::IsValidPath(path)) {
        ACTION_SetError(id, MessageText(MSG_INVALID_PROJECT_FILENAME), Util::QuotePathIfNeeded(path));
        ACTION_SetResult(id, SAVE_PROJECT_AS_NOT_SAVED);
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(absolute));
    if (!SaveProjectToFile(absolute)) {
        // A write that failed is reported as one, never as a save.
        ACTION_SetError(id, QLatin1String(PROJECT_NOT_WRITTEN_TEXT), Util::QuotePathIfNeeded(absolute));
        ACTION_SetResult(id, SAVE_PROJECT_AS_NOT_SAVED);
        return;
    }
    ACTION_SetResult(id, SAVE_PROJECT_AS_SAVED);
}

// ---- Exit

void CMainWindow::OnActionFileExitTriggered()
{
    // A received project must never end the program (every start would open it and quit).
    if (RestrictedMode_IsRestrictedCall()) {
        const QString reason = QStringLiteral("a project cannot end the program");
        LOG_Error(QStringLiteral("File.Exit: refused in restricted mode (%1)").arg(reason));
        ACTION_SetError(ACTION_ID_FILE_EXIT, reason);
        return;
    }
    // The close handling asks what must be asked and may keep the window.
    close();
}
