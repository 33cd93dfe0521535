/*
 * Holds the state of the open project and drives the script host through opening, closing and
 * saving. Open requests are collected in a list, and a single-shot timer later loads the newest
 * one once no script call is running. Loading an existing file closes the previous project first,
 * which resets the program file, the SVD files, the pending diagnostics and the set of messages
 * already reported. Saving generates a script, merges command-line settings into an existing file
 * or writes the current text. Higher layers take part through signals and through registered
 * function pointers, which may be absent.
 */
#include "commands/project/Project.h"

#include "commands/project/ProjectPatch.h"
#include "commands/script/ProjectFileGenerator.h"
#include "commands/script/ScriptHost.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"

#include <QDir>
#include <QTimer>

namespace {

const char kProbeSettingsSuffix[] = "vorta";

struct PROJECT_HOOKS
{
    CProject::PROJECT_SVD_HOOK Svd = nullptr;
    CProject::PROJECT_CPU_REGISTER_FILE_QUERY CpuRegisterFile = nullptr;
};

PROJECT_HOOKS &Hooks()
{
    // A function-local static, so hooks can be registered before the project object exists.
    static PROJECT_HOOKS hooks;
    return hooks;
}

QString ProjectDirQuery()
{
    return CProject::GetInstance()->GetDir();
}

QString ProgramFileQuery()
{
    return CProject::GetInstance()->GetProgramFilePath();
}

bool ScriptCallInProgress()
{
    return ProjScript_GetCallTag() != -1 || ProjScript_GetCallLevel() != 0;
}

} // namespace

CProject *CProject::GetInstance()
{
    // Never deleted, so it outlives static destruction. The first caller also fixes the thread in
    // which the object and its timer live.
    static CProject *instance = new CProject;
    return instance;
}

CProject::CProject()
{
    m_OpenTimer = new QTimer(this);
    m_OpenTimer->setSingleShot(true);
    m_OpenTimer->setInterval(OPEN_DELAY_MS);
    connect(m_OpenTimer, &QTimer::timeout, this, &CProject::OnOpenTimeout);
    // File dialogs and the file finder see the project's folder and program file.
    App::SetProjectQueries(&ProjectDirQuery, &ProgramFileQuery);
}

void CProject::SetSvdHook(PROJECT_SVD_HOOK hook)
{
    Hooks().Svd = hook;
}

void CProject::SetCpuRegisterFileQuery(PROJECT_CPU_REGISTER_FILE_QUERY query)
{
    Hooks().CpuRegisterFile = query;
}

QString CProject::GetCpuRegisterFile(const QString &deviceName)
{
    return Hooks().CpuRegisterFile ? Hooks().CpuRegisterFile(deviceName) : QString();
}

// ---- Opening and closing

void CProject::QueueOpen(const QString &path)
{
    emit AboutToOpen(path);
    m_OpenRequests.append(path);
    // Starting a running timer restarts it, so requests less than 10 ms apart end in a single
    // timeout.
    m_OpenTimer->start();
}

void CProject::OnOpenTimeout()
{
    if (m_OpenRequests.isEmpty())
        return;
    // The timer is single-shot, so waiting means starting it again; the request list stays as it
    // is for the next try.
    if (ScriptCallInProgress()) {
        // The running call was asked to stop; the request opens once it has returned.
        m_OpenTimer->start();
        return;
    }
    // Matters when this public slot is called directly while the timer is still running.
    m_OpenTimer->stop();
    // The newest request wins; the older ones were superseded by it.
    const QString path = m_OpenRequests.takeLast();
    // Emptied before Open, so that a request queued while the project loads is kept and gets its
    // own timeout.
    m_OpenRequests.clear();
    Open(path);
}

void CProject::SetModified(bool modified)
{
    // Blocked signals suppress the state change too, not only the notification.
    if (signalsBlocked())
        return;
    m_Modified = modified;
    emit ModifiedChanged(modified);
}

// A missing file is logged without calling Close, which relies on the caller having closed the
// earlier project. Both closing signals are emitted whether or not the load worked, so a slot on
// Opened has to ask IsValid.
void CProject::Open(const QString &path)
{
    if (VFile::FileExists(path)) {
        // Has to come before the load: Close clears the program file, the SVD files and the
        // pending diagnostics, and would otherwise discard what loading had just recorded.
        Close();
        if (ProjScript_Load(path) < 0) {
            ReportScriptError();
            m_Valid = false;
        } else {
            m_Valid = true;
        }
    } else {
        char buffer[MSG_TEXT_SIZE];
        LOG_Error(QString::fromUtf8(Msg_GetMessage(MSG_FILE_NOT_FOUND, buffer, int(sizeof(buffer)))) +
                  QLatin1String(": ") + path);
        m_Valid = false;
    }
    SetModified(false);
    emit AboutToOpen(path);
    emit Opened(path);
}

void CProject::Close()
{
    m_PendingDiagIds.clear();
    m_PendingDiagTexts.clear();
    m_ReportedMessages.clear();
    // Read before the path is cleared below, so that both signals can name the project being
    // closed. Without a path no signal is sent, but the state is reset all the same.
    const QString path = ProjScript_GetFilePath();
    if (!path.isEmpty())
        emit AboutToClose(path);
    ProjScript_Stop();
    ProjPatch_DropPending();
    ProjScript_SetFilePath(QString());
    CFileFinder::GetInstance()->Reset();
    SetProgramFile(QString());
    m_CorePluginPath.clear();
    ClearSvdFiles();
    SetModified(false);
    // Having no project open counts as valid; Open sets the flag again from the result of its
    // load.
    m_Valid = true;
    if (!path.isEmpty())
        emit Closed(path);
}

bool CProject::Save(const QString &path)
{
    // The old path and its existence are taken before the path is switched, because the last
    // branch below needs them.
    const QString oldPath = ProjScript_GetFilePath();
    const bool oldExists = VFile::FileExists(oldPath);
    const bool changed = oldPath != path;
    ProjScript_SetFilePath(path);
    bool written = true;
    if (m_CreatedFromCmdLine && VFile::IsProjectFile(path) && VFile::FileExists(path)) {
        QStringList cmdLines;
        // The final false lets a missing device or interface pass, so only the settings actually
        // given are merged into the file.
        CreateCmdsFromCmdLine(App::GetCmdLineOptions(), cmdLines, false);
        written = WriteCmdsToFile(cmdLines, path);
    } else if (ProjScript_GetText().isEmpty()) {
        bool ok = true;
        const QStringList cmdLines = BuildCmdLines(false, &ok);
        if (!ok)
            return false; // refused and reported: nothing is written
        ProjScript_Compile(ProjScript_GenerateFile(nullptr, cmdLines, path));
        written = ProjScript_WriteFile(path, QString()) == PROJSCRIPT_OK;
    } else {
        if (changed && oldExists)
            ProjScript_Compile(VFile::ReadText(oldPath)); // the old file as stored
        // With no old file, the program file lines have to be patched in before the current text
        // is fetched for writing below.
        if (!oldExists) {
            bool ok = true;
            const QStringList cmdLines = BuildCmdLines(true, &ok);
            if (!ok)
                return false;
            WriteCmdsToFile(cmdLines, QString());
        }
        written = ProjScript_WriteFile(path, ProjPatch_GetCurrentText()) == PROJSCRIPT_OK;
    }
    if (written)
        SetModified(false);
    return written;
}

QString CProject::ShowSaveAsDialog()
{
    const QString path = GetFilePath();
    const QString dir = path.isEmpty() ? QDir::homePath() : path;
    const QString filter = VFile::GetProjectFileFilter() + QLatin1String(";;") + VFile::GetAllFilesFilter();
    const QString chosen = GUI_GetSaveFileName(GUI_GetMainWindow(), nullptr,
                                               QStringLiteral("Save Project As..."), dir, filter, false);
    return chosen.isEmpty() ? QString() : chosen;
}

int CProject::CreateFromCmds(const CORE_SCRIPT_FUNC_PARAS *params, const QStringList &cmdLines)
{
    const int result = ProjScript_Compile(ProjScript_GenerateFile(params, cmdLines, QString()));
    // Depends on the command lines alone: a script that failed to compile still counts as
    // modified.
    SetModified(!cmdLines.isEmpty());
    return result;
}

// ---- Paths

QString CProject::GetFilePath() const
{
    return ProjScript_GetFilePath();
}

QString CProject::GetDir() const
{
    return ProjScript_GetDir();
}

QString CProject::GetUserFilePath(const QString &projectPath)
{
    return UserFile_GetPath(projectPath);
}

QString CProject::GetProbeSettingsFilePathOf(const QString &projectPath)
{
    // Derived like the user file: only the file name's suffix changes, never a folder name.
    const QString name = VFile::GetFileName(projectPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // For "/p/a.b/Demo.vorproj" the sizes are 19 and 12 and the dot is at 4, so the first 19 - 12
    // + 4 + 1 = 12 characters, "/p/a.b/Demo.", are kept.
    return projectPath.left(projectPath.size() - name.size() + dot + 1) + QLatin1String(kProbeSettingsSuffix);
}

QString CProject::GetProbeSettingsFilePath()
{
    const QString path = GetProbeSettingsFilePathOf(ProjScript_GetFilePath());
    return !path.isEmpty() && VFile::FileExists(path) ? path : QString();
}

// ---- Program file and SVD files

void CProject::SetProgramFile(const QString &path)
{
    m_ProgramFilePath = path;
    // Taken once, when the file is set; it does not follow later changes on disk.
    m_ProgramFileTime = path.isEmpty() ? QDateTime() : VFile::GetLastModified(path);
}

void CProject::AddSvdFile(const QString &path)
{
    if (path.isEmpty())
        return;
    // Duplicates are not filtered: a path added twice is listed twice.
    m_SvdFiles.append(path);
    if (Hooks().Svd)
        Hooks().Svd(false);
}

void CProject::ClearSvdFiles()
{
    // Emptied before the hook runs, so the register windows find no files if they ask for the
    // list.
    m_SvdFiles.clear();
    if (Hooks().Svd)
        Hooks().Svd(true);
}

void CProject::AddPendingDiagnostic(int msgId, const QString &text)
{
    m_PendingDiagIds.append(msgId);
    m_PendingDiagTexts.append(text);
}

// ---- Script

bool CProject::HasCommandInOnProjectLoad(const QString &text) const
{
    const QString path = GetFilePath();
    if (!VFile::FileExists(path))
        return false;
    const QString content = VFile::ReadText(path);
    int start = 0;
    int end = 0;
    if (content.isEmpty() || ProjPatch_FindOnProjectLoad(content, &start, &end) != PROJPATCH_OK)
        return false;
    // Only the start of the match has to lie within the function. If the first match after its
    // start is already past the end, no later one can be inside.
    const qsizetype at = content.indexOf(text, start);
    return at >= 0 && at <= end;
}

int CProject::CallOnError(const QVariantList &arguments, I64 *result)
{
    const QString name = ProjScript_GetFuncName(SCRIPT_FUNC_ON_ERROR);
    const int code = ProjScript_CallFunc(name, int(Util::HashString(name)), arguments, result);
    // Checked whatever the call returned; the call's own code goes back to the caller unchanged.
    if (ProjScript_HasSyntaxError())
        ReportScriptError();
    return code;
}

bool CProject::ReportScriptError()
{
    char buffer[MSG_TEXT_SIZE];
    // Kept in a variable because the message call receives a pointer into it.
    const QByteArray error = ProjScript_GetLastError().toUtf8();
    const QString text =
        QString::fromUtf8(Msg_GetMessage(MSG_SCRIPT_FAILURE, buffer, int(sizeof(buffer)), error.constData()));
    const U32 key = Util::HashString(text.toLower());
    // Returns false for a repeat. Close empties the set, so the same error is logged again after a
    // reload.
    if (m_ReportedMessages.contains(key))
        return false;
    LOG_Error(text);
    m_ReportedMessages.insert(key);
    return true;
}
