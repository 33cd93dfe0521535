// The File commands on the source window's documents: save, save as, save a copy, save all,
// close, close all, close all but this, close the unedited ones, reload from disk and edit the
// project file; and the questions that keep edits when the project goes, the program quits or
// a session starts on changed sources. A document command names its document by path or name,
// or acts on the active document when the name is empty.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "foundation/VirtualFiles.h"
#include "gui/DialogHelpers.h"
#include "gui/MessageBoxes.h"
#include "mainwindow/SessionTexts.h"
#include "views/source/SourceWindow.h"

#include <QFileInfo>

namespace {

enum DOCUMENT_ACTION_IDS : int
{
    DOC_ACTION_ID_FILE_OPEN_PROJECT_IN_EDITOR = 3,
    DOC_ACTION_ID_FILE_CLOSE = 6,
    DOC_ACTION_ID_FILE_CLOSE_ALL = 7,
    DOC_ACTION_ID_FILE_CLOSE_ALL_BUT_THIS = 8,
    DOC_ACTION_ID_FILE_CLOSE_ALL_UNEDITED = 9,
    DOC_ACTION_ID_FILE_RELOAD = 12,
    DOC_ACTION_ID_FILE_SAVE = 13,
    DOC_ACTION_ID_FILE_SAVE_AS = 14,
    DOC_ACTION_ID_FILE_SAVE_COPY_AS = 15,
    DOC_ACTION_ID_FILE_SAVE_PROJECT_AS = 16,
    DOC_ACTION_ID_FILE_SAVE_ALL = 17,
};

enum DOCUMENT_MESSAGE_IDS : int
{
    MSG_DOC_FILE_NOT_OPEN = 44, // "File is not open"
};

const char *const DOCUMENT_NOT_SAVED_TEXT = "The document could not be saved.";

// How a document command found its document.
enum DOCUMENT_LOOKUP : int
{
    DOCUMENT_FOUND = 0,
    DOCUMENT_NONE_ACTIVE = 1, // an empty name and no active document
    DOCUMENT_NOT_OPEN = 2,
};

// The open document a command names: the expanded name, or the active document's path for an
// empty one.
DOCUMENT_LOOKUP FindCommandDocument(const CSourceWindow *window, const QString &argument, QString *path)
{
    *path = CFileFinder::ExpandPath(argument);
    if (path->isEmpty()) {
        *path = window ? window->GetActiveFile().Path : QString();
        return path->isEmpty() ? DOCUMENT_NONE_ACTIVE : DOCUMENT_FOUND;
    }
    return window && window->IsDocumentOpen(*path) ? DOCUMENT_FOUND : DOCUMENT_NOT_OPEN;
}

// The document of a save command, with the error set when there is none.
bool GetSaveDocument(int id, const CSourceWindow *window, QString *path)
{
    const QString argument = ACTION_GetArgs(id).value(0);
    if (FindCommandDocument(window, argument, path) == DOCUMENT_FOUND) {
        // The record's own path: a name given alone is echoed as the file it named.
        *path = window->GetFile(*path).Path;
        return true;
    }
    ACTION_SetError(id, SessionMsg(MSG_DOC_FILE_NOT_OPEN), Util::QuotePathIfNeeded(argument));
    return false;
}

void SetSaveError(int id, const CSourceWindow *window)
{
    ACTION_SetError(id, QLatin1String(DOCUMENT_NOT_SAVED_TEXT), window->GetLastSaveError());
}

bool IsExistingDocumentFile(const QString &path)
{
    return VirtualFiles_Contains(path) || QFileInfo(path).isFile();
}

// Save As and Save Copy As: the document and the path it is written to, asked for when the
// second argument is empty, and whether the write is confined to the project's folder (a
// restricted script's command). False with the error set or the call marked canceled.
bool GetSaveAsPaths(QWidget *parent, int id, const QString &captionStart, const CSourceWindow *window,
                    QString *path, QString *newPath, bool *confined)
{
    *confined = false;
    if (!GetSaveDocument(id, window, path))
        return false;
    const QString requested = ACTION_GetArgs(id).value(1);
    if (requested.isEmpty()) {
        const QFileInfo info(*path);
        *newPath =
            GUI_GetSaveFileName(parent, nullptr, captionStart + info.fileName() + QStringLiteral(" As"),
                                info.absolutePath(), VFile::GetAllFilesFilter(), false);
        // A cancelled question is the user's choice, no error.
        if (newPath->isEmpty()) {
            ACTION_MarkCanceled(id);
            return false;
        }
        return true;
    }
    // A typed path is decided once (expanded, anchored, links resolved) and written exactly there.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, requested);
    if (!decision.Refusal.isEmpty() || decision.Path.isEmpty()) {
        ACTION_SetError(id, decision.Refusal.isEmpty() ? SessionMsg(MSG_INVALID_FILENAME) : decision.Refusal,
                        Util::QuotePathIfNeeded(requested));
        return false;
    }
    *newPath = decision.Path;
    *confined = decision.Confined;
    return true;
}

} // namespace

// ---- Save

void CMainWindow::OnActionFileSaveTriggered()
{
    const int id = DOC_ACTION_ID_FILE_SAVE;
    ACTION_SetError(id, QString());
    CSourceWindow *window = CSourceWindow::FindInstance();
    QString path;
    if (!GetSaveDocument(id, window, &path))
        return;
    // A restricted script saves only a document inside its project's folder, written there
    // through the file gateway; the document's path is decided as every written path is.
    QString confinedPath;
    if (RestrictedMode_IsRestrictedCall()) {
        const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, path);
        if (!decision.Refusal.isEmpty() || decision.Path.isEmpty()) {
            ACTION_SetError(id,
                            decision.Refusal.isEmpty() ? SessionMsg(MSG_INVALID_FILENAME) : decision.Refusal,
                            Util::QuotePathIfNeeded(path));
            return;
        }
        confinedPath = decision.Path;
    }
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(path));
    if (!window->Save(path, confinedPath))
        SetSaveError(id, window);
    UpdateActions();
}

void CMainWindow::OnActionFileSaveAsTriggered()
{
    RunSaveDocumentAs(DOC_ACTION_ID_FILE_SAVE_AS, false);
}

void CMainWindow::OnActionFileSaveCopyAsTriggered()
{
    RunSaveDocumentAs(DOC_ACTION_ID_FILE_SAVE_COPY_AS, true);
}

void CMainWindow::RunSaveDocumentAs(int id, bool copy)
{
    ACTION_SetError(id, QString());
    CSourceWindow *window = CSourceWindow::FindInstance();
    QString path;
    QString newPath;
    bool confined = false;
    if (!GetSaveAsPaths(this, id, copy ? QStringLiteral("Save Copy of ") : QStringLiteral("Save "), window,
                        &path, &newPath, &confined))
        return;
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(path), Util::QuotePathIfNeeded(newPath));
    if (!(copy ? window->SaveCopyAs(path, newPath, confined) : window->SaveAs(path, newPath, confined)))
        SetSaveError(id, window);
    UpdateActions();
}

void CMainWindow::OnActionFileSaveAllTriggered()
{
    const int id = DOC_ACTION_ID_FILE_SAVE_ALL;
    ACTION_SetError(id, QString());
    const QString projectPath = CProject::GetInstance()->GetFilePath();
    if (!projectPath.isEmpty() && VFile::FileExists(projectPath))
        SaveProjectToFile(projectPath);
    else
        ACTION_Exec(DOC_ACTION_ID_FILE_SAVE_PROJECT_AS, QString());
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (window && !window->SaveAll())
        SetSaveError(id, window);
    UpdateActions();
}

// ---- Close

void CMainWindow::OnActionFileCloseTriggered()
{
    const int id = DOC_ACTION_ID_FILE_CLOSE;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 0))
        return;
    CSourceWindow *window = CSourceWindow::FindInstance();
    const QString argument = ACTION_GetArgs(id).value(0);
    QString path;
    switch (FindCommandDocument(window, argument, &path)) {
    case DOCUMENT_NONE_ACTIVE:
        ACTION_MarkCanceled(id);
        return;
    case DOCUMENT_NOT_OPEN:
        ACTION_SetError(id, SessionMsg(MSG_DOC_FILE_NOT_OPEN), Util::QuotePathIfNeeded(argument));
        return;
    case DOCUMENT_FOUND:
        break;
    }
    path = window->GetFile(path).Path;
    if (window->NotifyUserClose(path) == DOC_CLOSE_CANCELLED) {
        ACTION_MarkCanceled(id);
        return;
    }
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(path));
    UpdateActions();
}

void CMainWindow::OnActionFileCloseAllTriggered()
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (window && window->NotifyUserCloseAll() == DOC_CLOSE_CANCELLED) {
        ACTION_MarkCanceled(DOC_ACTION_ID_FILE_CLOSE_ALL);
        return;
    }
    UpdateActions();
}

void CMainWindow::OnActionFileCloseAllButThisTriggered()
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (window && window->NotifyUserCloseAllButThis() == DOC_CLOSE_CANCELLED) {
        ACTION_MarkCanceled(DOC_ACTION_ID_FILE_CLOSE_ALL_BUT_THIS);
        return;
    }
    UpdateActions();
}

void CMainWindow::OnActionFileCloseAllUneditedTriggered()
{
    if (CSourceWindow *window = CSourceWindow::FindInstance())
        window->CloseAllUneditedDocuments();
    UpdateActions();
}

// ---- Reload and the project file

void CMainWindow::OnActionFileReloadTriggered()
{
    const int id = DOC_ACTION_ID_FILE_RELOAD;
    ACTION_SetError(id, QString());
    CSourceWindow *window = CSourceWindow::FindInstance();
    QString requested = ACTION_GetArgs(id).value(0);
    if (requested.isEmpty() && window)
        requested = window->GetActiveFile().Path;
    const QString path =
        requested.isEmpty() ? QString() : CFileFinder::GetInstance()->ResolvePath(requested, false);
    if (path.isEmpty() || !IsExistingDocumentFile(path)) {
        ACTION_SetError(id, SessionMsg(MSG_INVALID_PARAMETER), Util::QuotePathIfNeeded(requested));
        return;
    }
    // Unsaved edits are dropped only when the user agrees.
    if (window)
        window->ReopenDocument(path, true);
    ACTION_SetArgs(id, Util::QuotePathIfNeeded(path));
    UpdateActions();
}

void CMainWindow::OnActionFileOpenProjectInEditorTriggered()
{
    const int id = DOC_ACTION_ID_FILE_OPEN_PROJECT_IN_EDITOR;
    const QString path = CProject::GetInstance()->GetFilePath();
    if (path.isEmpty() || !VFile::FileExists(path)) {
        ACTION_SetError(id, SessionMsg(MSG_FILE_NOT_FOUND), Util::QuotePathIfNeeded(path));
        return;
    }
    OpenSourceDocument(path);
}

// ---- The questions that keep edits

CMainWindow::SAVE_PROMPT_RESULTS CMainWindow::AskSaveModifiedProjectAndDocuments()
{
    const SAVE_PROMPT_RESULTS project = AskSaveModifiedProject();
    if (project == SAVE_PROMPT_CANCELED)
        return SAVE_PROMPT_CANCELED;
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (!window || !window->HasDocumentWithUnsavedChanges())
        return project;
    // Cancel, a box that could not be shown and a failed save all keep every document open.
    switch (window->NotifyUserCloseAll()) {
    case DOC_CLOSE_CANCELLED:
        return SAVE_PROMPT_CANCELED;
    case DOC_CLOSE_SAVED:
        return SAVE_PROMPT_SAVED;
    default:
        return project;
    }
}

bool CMainWindow::ConfirmStartWithModifiedSources()
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    if (!window)
        return true;
    const bool modified = window->HasDocumentWithUnsavedChanges(true) || window->HasModifiedDocument(true);
    // The notice that a halt is in a changed file is pointless once the user started anyway.
    window->SetShowSrcDocModifiedNotifications(!modified);
    return !modified || MsgBox_ConfirmStartWithModifiedSources() == MSGBOX_YES;
}
