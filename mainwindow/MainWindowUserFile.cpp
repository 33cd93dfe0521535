// The project's user file: every window's lines written when the project or the main window
// closes, and handed back to the windows after the project script ran.

#include "commands/project/Project.h"
#include "commands/script/TrustedFolders.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/ProjectFileGateway.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "io/snapshot/dialog/SnapshotDialog.h"
#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/MainWindow.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

QString WritingErrorText()
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetMessage(MSG_ERROR_WRITING_PROJECT, buffer, int(sizeof(buffer))));
}

// The window name of an "OpenWindow" line; empty for any other line.
QString OpenWindowName(const QString &line)
{
    static const QRegularExpression item(QStringLiteral("^OpenWindow\\s*=\\s*(\"[^\"]*\"|[^,]*)"));
    const QRegularExpressionMatch match = item.match(line);
    return match.hasMatch() ? Util::Unquote(match.captured(1).trimmed()) : QString();
}

// The project's folder held by the file gateway while its user file is read or written: the one
// the project opened with (its descriptor taken then), or, when the gateway holds another, that
// folder now with its own trust. Names the user file as the gateway opens it: for a folder that
// is not trusted its bare name in that folder, so neither a link at the name nor a folder renamed
// since the project opened can send the lines elsewhere.
class CUserFileAccess
{
public:
    CUserFileAccess(const QString &projectPath, const QString &path)
    {
        const QString projectDir = QFileInfo(QFileInfo(projectPath).absolutePath()).canonicalFilePath();
        if (!projectDir.isEmpty() && projectDir != FileGateway_GetProjectFolder())
            m_Scope.emplace(projectDir, !TrustedFolders_IsTrusted(projectDir));
        m_Confined = FileGateway_IsRestricted();
        m_Path = m_Confined ? QFileInfo(path).fileName() : path;
    }

    bool IsConfined() const { return m_Confined; }
    const QString &GatewayPath() const { return m_Path; }

private:
    std::optional<CGatewayFolderScope> m_Scope;
    bool m_Confined = false;
    QString m_Path;
};

// The user file's lines read through the gateway: a link at the name that leads out of an
// untrusted project's folder is not followed. No file, or one refused, has no lines.
CUserFile ReadUserFile(const QString &projectPath, const QString &path)
{
    const CUserFileAccess access(projectPath, path);
    GATEWAY_OPEN opened = FileGateway_Open(access.GatewayPath(), GATEWAY_READ, access.IsConfined());
    if (opened.Result != GATEWAY_OK) {
        if (opened.Result != GATEWAY_SYSTEM_ERROR)
            LOG_Warning(QStringLiteral("Project user file %1 not read: %2")
                            .arg(path, FileGateway_ResultText(opened.Result, opened.SystemError)));
        return CUserFile(QString());
    }
    // Read whole while the descriptor is open, by the descriptor's own name.
    return CUserFile(FileGateway_DescriptorPath(opened.Fd.Get()));
}

} // namespace

bool CMainWindow::SaveUserFile(const QString &projectPath)
{
    const QString path = CProject::GetUserFilePath(projectPath);
    if (projectPath.isEmpty() || path.isEmpty())
        return false;
    // Every kind of session information is excluded: the file is left exactly as it is.
    if (IsSessionSaveDisabled(SESSION_SAVE_NOTHING))
        return true;
    const CUserFile old = ReadUserFile(projectPath, path);
    QStringList lines;
    for (CWindow *window : m_Windows) {
        const QString text = window->GetUserConfigStr(old);
        if (!text.isEmpty())
            lines += text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The snapshot dialog's memory regions and registers.
    lines += SnapshotDialog_GetProjectUserLines();
    // The arrangement of docks and tool bars, and the table headers; with their saving off the
    // previous file's lines stay as they were.
    if (IsSessionSaveDisabled(SESSION_SAVE_WINDOW_LAYOUT)) {
        lines += old.GetLines(QStringLiteral("OpenToolbar"));
        lines += old.GetLines(QStringLiteral("WindowLayout"));
    } else {
        lines += GetToolBarUserLines();
    }
    const QStringList layout = GetLayoutUserLines();
    for (const QString &line : layout) {
        const bool header = line.startsWith(QLatin1String("HeaderState"));
        if (!IsSessionSaveDisabled(header ? SESSION_SAVE_TABLE_HEADERS : SESSION_SAVE_WINDOW_LAYOUT))
            lines.append(line);
    }
    // Older builds read their columns from the per-table lines only: both forms are written.
    if (IsSessionSaveDisabled(SESSION_SAVE_TABLE_HEADERS)) {
        lines += old.GetLines(QStringLiteral("HeaderState"));
        lines += old.GetLines(QStringLiteral("TableHeader"));
    } else {
        lines += GetTableHeaderUserLines();
    }
    UserFile_SortLines(lines);
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // Written beside the project and renamed over the name: a link at the name is replaced, never
    // written through.
    const CUserFileAccess access(projectPath, path);
    int systemError = 0;
    const GATEWAY_RESULT result =
        FileGateway_SaveAtomic(access.GatewayPath(), bytes, access.IsConfined(), &systemError);
    if (result != GATEWAY_OK) {
        LOG_Error(QStringLiteral("%1: %2: %3")
                      .arg(WritingErrorText(), path, FileGateway_ResultText(result, systemError)));
        return false;
    }
    return true;
}

void CMainWindow::LoadUserFile(const QString &projectPath)
{
    const QString path = CProject::GetUserFilePath(projectPath);
    if (projectPath.isEmpty() || path.isEmpty())
        return;
    const CUserFile file = ReadUserFile(projectPath, path);
    // A project starts from the default snapshot regions and registers, then takes its own.
    SnapshotDialog_ApplyProjectUserLines(file.GetLines());
    // No file: the layout stays as the perspective left it.
    if (!file.GetLines().isEmpty()) {
        // A layout of another version leaves the windows as they are: closing those the file
        // does not name would leave a layout that is then not applied with its windows shut.
        // Its table lines stay unused too: the whole arrangement is that build's.
        const bool otherVersion = HasLayoutOfAnotherVersion(file);
        if (!otherVersion)
            ConfigureWindowsFromUserFile(file);
        // A file of this build carries the whole arrangement; one without it may still place the
        // tool bars by their own lines. A layout of another version leaves everything as it is.
        if (!file.GetLines(QStringLiteral("WindowLayout")).isEmpty())
            ApplyLayoutUserLines(file);
        else if (!IsSessionSaveDisabled(SESSION_SAVE_WINDOW_LAYOUT)) {
            ApplyDockLayoutFromWindowLines();
            if (ApplyToolBarUserLines(file.GetLines()))
                UpdateToolbarChecks();
        }
        if (!otherVersion)
            ReadTableHeaderUserLines(file);
    }
    AnnounceDockStates();
}

void CMainWindow::AnnounceDockStates()
{
    // The docks were rearranged without their windows hearing of it: each window learns once
    // whether it can be seen and whether it floats, as if it had just happened.
    for (CDockWindow *dock : std::as_const(m_DockWindows)) {
        if (!dock)
            continue;
        if (dock->isVisible())
            emit dock->visibilityChanged(true);
        if (dock->isFloating())
            emit dock->topLevelChanged(true);
    }
}

void CMainWindow::ConfigureWindowsFromUserFile(const CUserFile &file)
{
    // The file says which windows are open: one it does not name must not stay open from the
    // project before.
    CloseAllWindows();
    // Only windows that are missing are added: a project opened again keeps its count.
    const struct
    {
        DEBUG_WINDOW_KINDS Kind;
        QList<CWindow *> *List;
    } multiKinds[] = {
        {DEBUG_WINDOW_MEMORY, &m_MemoryWindows},
        {DEBUG_WINDOW_REGISTERS, &m_RegisterWindows},
        {DEBUG_WINDOW_WATCH, &m_WatchWindows},
    };
    for (const QString &line : file.GetLines(QStringLiteral("OpenWindow"))) {
        const QString name = OpenWindowName(line);
        for (const auto &multi : multiKinds) {
            const QString base = QLatin1String(DebugWindows_GetSpec(multi.Kind).Name) + QLatin1Char(' ');
            if (!name.startsWith(base))
                continue;
            bool ok = false;
            const int position = name.mid(base.size()).toInt(&ok);
            if (!ok || position < 1 || position > MAX_USER_FILE_WINDOWS)
                continue;
            while (multi.List->size() < position) {
                const qsizetype before = multi.List->size();
                AddMultiWindow(multi.Kind, *multi.List);
                if (multi.List->size() == before)
                    break; // no factory: nothing can be added
            }
        }
    }
    // A window without a line in this file keeps nothing of an earlier file's.
    for (CWindow *window : m_Windows) {
        window->ResetUserConfig();
        window->ConfigureUser(file);
    }
}
