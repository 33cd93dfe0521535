// The export commands: each reads and checks its arguments, decides the written path through
// restricted mode, hands the export to the window or exporter that owns the data, stores the
// normalised arguments back for the echo, and sets an error whenever no file was written.
// GUI thread only.

#include "mainwindow/commands/ExportCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "foundation/FileKinds.h"
#include "foundation/ScriptConstants.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SessionTexts.h"
#include "trace/profile/export/CodeProfileExport.h"
#include "trace/profile/export/CodeProfileExportDialog.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/export/DisassemblyExportDialog.h"
#include "views/source/export/ExportDialogParts.h"
#include "views/source/export/InstTraceExport.h"

#include <QDir>

namespace {

enum EXPORT_ACTION_IDS : int
{
    ID_EXPORT_CODE_PROFILE = 235, // Export.CodeProfile (sFile, Options, sItems)
    ID_EXPORT_DISASSEMBLY = 236,  // Export.Disassembly (sFile, sEntity, Options)
    ID_EXPORT_TRACE = 237,        // Export.Trace (sFile, MaxInstCnt)
    ID_EXPORT_POWER_GRAPHS = 238, // Export.PowerGraphs (sFile)
    ID_EXPORT_DATA_GRAPHS = 239,  // Export.DataGraphs (sFile)
    ID_PROFILE_EXPORT_CSV = 240,  // Profile.ExportCSV (sFile, Format, Options, sItems)
};

constexpr I32 MSG_ASM_EXPORT_ONLY_CORTEX_M = 91;

EXPORT_CODE_PROFILE_FN g_CodeProfileExporter = nullptr;
EXPORT_SAMPLE_TABLE_FN g_SampleTableExporter = nullptr;

// The path a command writes: decided by restricted mode on the argument as given, then checked
// for a valid name. False with the call's error set.
bool DecideExportPath(int id, const QString &argument, RESTRICTED_WRITE_PATH *decided)
{
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(id, argument.trimmed());
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(id, decision.Refusal, argument.trimmed());
        return false;
    }
    if (!decision.Path.isEmpty() && !VFile::IsValidPath(decision.Path)) {
        ACTION_SetError(id, SessionMsg(MSG_INVALID_FILENAME));
        return false;
    }
    *decided = decision;
    return true;
}

// The path the exporter writes (private for a restricted script); false with the error set.
bool StagedWriterPath(int id, const CRestrictedStagedWrite &staged, const RESTRICTED_WRITE_PATH &decision,
                      QString *path)
{
    *path = staged.WriterPath();
    if (path->isEmpty() && !decision.Path.isEmpty()) {
        ACTION_SetError(id, QStringLiteral("no private folder for the export could be made"), decision.Path);
        return false;
    }
    return true;
}

// Places a restricted script's export in the project's folder; false with the error set.
bool CommitExport(int id, CRestrictedStagedWrite *staged, const RESTRICTED_WRITE_PATH &decision)
{
    QString reason;
    if (staged->Commit(id, &reason))
        return true;
    ACTION_SetError(id, reason, decision.Path);
    return false;
}

// A script constant or number; false with "Invalid parameter" naming the text.
bool ReadConstant(int id, const QString &text, I64 *value)
{
    if (Const_GetValue(text.trimmed(), value) == 0)
        return true;
    ACTION_SetError(id, SessionMsgWithDetail(MSG_INVALID_PARAMETER, text));
    return false;
}

// A script makes missing folders only inside its project's folder; the user anywhere.
bool MayMakeFolders(const QString &path)
{
    if (!ACTION_IsScriptCall())
        return true;
    const QString projectDir = RestrictedMode_GetProjectDir();
    if (projectDir.isEmpty() || path.isEmpty())
        return false;
    const QString relative = QDir(projectDir).relativeFilePath(path);
    return !relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative);
}

void SetNotExported(int id, const char *command, const char *what)
{
    ACTION_SetError(id, QStringLiteral("%1: %2 could not be exported (see the log)")
                            .arg(QLatin1String(command), QLatin1String(what)));
}

// Export.PowerGraphs and Export.DataGraphs.
void ExportSampleTable(int id, int table, const char *command)
{
    ACTION_SetError(id, QString());
    const QString argument = ACTION_GetArgStr(id);
    RESTRICTED_WRITE_PATH decision;
    if (!DecideExportPath(id, argument, &decision))
        return;
    CRestrictedStagedWrite staged(decision);
    QString path;
    if (!StagedWriterPath(id, staged, decision, &path))
        return;
    if (!g_SampleTableExporter || !g_SampleTableExporter(table, path)) {
        SetNotExported(id, command, "the sample table");
        return;
    }
    if (!CommitExport(id, &staged, decision))
        return;
    ACTION_SetArgs(id, decision.Path);
}

} // namespace

void ExportCommands_SetCodeProfileExporter(EXPORT_CODE_PROFILE_FN exporter)
{
    g_CodeProfileExporter = exporter;
}

void ExportCommands_SetSampleTableExporter(EXPORT_SAMPLE_TABLE_FN exporter)
{
    g_SampleTableExporter = exporter;
}

void CMainWindow::OnActionExportCodeProfileTriggered()
{
    const int id = ID_EXPORT_CODE_PROFILE;
    ACTION_SetError(id, QString());
    const QStringList arguments = ACTION_GetArgs(id);
    CP_EXPORT_REQUEST request;
    RESTRICTED_WRITE_PATH decision;
    if (!DecideExportPath(id, arguments.value(0), &decision))
        return;
    CRestrictedStagedWrite staged(decision);
    if (!StagedWriterPath(id, staged, decision, &request.Path))
        return;
    I64 options = 0;
    if (!ReadConstant(id, arguments.value(1), &options))
        return;
    request.Options = CodeProfileExport_NormalizeOptions(U32(options));
    // Entries keep their inner blanks and may be quoted, so names with blanks or commas match.
    request.Items = CodeProfileExport_SplitItems(arguments.value(2));
    // The figures are filtered as the code-profile window shows them.
    request.Filters = CodeProfileExport_GetCurrentFilters();
    request.MakeFolders = MayMakeFolders(decision.Path);
    request.ProjectPath = CProject::GetInstance()->GetFilePath();
    request.ProgramPath = CProject::GetInstance()->GetProgramFilePath();
    QString written;
    if (!g_CodeProfileExporter || !g_CodeProfileExporter(request, &written)) {
        SetNotExported(id, "Export.CodeProfile", "the code profile");
        return;
    }
    if (!CommitExport(id, &staged, decision))
        return;
    ACTION_SetArgs(id, decision.Path, QString::number(request.Options),
                   CodeProfileExport_JoinItems(request.Items));
    if (!written.isEmpty())
        OnFileExported(staged.DecidedPathOf(written));
}

void CMainWindow::OnActionExportCodeProfileCSVTriggered()
{
    const int id = ID_PROFILE_EXPORT_CSV;
    ACTION_SetError(id, QString());
    const QStringList arguments = ACTION_GetArgs(id);
    I64 format = 0, options = 0;
    if (!ReadConstant(id, arguments.value(1), &format) || !ReadConstant(id, arguments.value(2), &options))
        return;
    const U32 effective = CodeProfileExport_CsvOptions(format, U32(options));
    // A short form of Export.CodeProfile: that command checks, exports and is echoed.
    ACTION_MarkCanceled(id);
    ACTION_SetArgs(ID_EXPORT_CODE_PROFILE, arguments.value(0), QString::number(effective),
                   arguments.value(3));
    ACTION_Trigger(ID_EXPORT_CODE_PROFILE);
}

void CMainWindow::OnActionExportTraceTriggered()
{
    const int id = ID_EXPORT_TRACE;
    ACTION_SetError(id, QString());
    const QStringList arguments = ACTION_GetArgs(id);
    RESTRICTED_WRITE_PATH decision;
    if (!DecideExportPath(id, arguments.value(0), &decision))
        return;
    CRestrictedStagedWrite staged(decision);
    QString path;
    if (!StagedWriterPath(id, staged, decision, &path))
        return;
    // Anything but an unsigned 32-bit number means the whole trace.
    bool ok = false;
    U32 count = arguments.value(1).trimmed().toUInt(&ok, 0);
    if (!ok)
        count = 0;
    IInstTraceLines *trace = InstTraceExport_GetTrace();
    if (!trace) {
        ACTION_SetError(id, QStringLiteral("Export.Trace: there is no instruction trace to export"));
        return;
    }
    CInstTraceExportDialog exporter(this);
    // The file is shown once it is in place, by the name it has there.
    QStringList exported;
    connect(&exporter, &CDialog::FileExported, this, [&exported](const QString &file) { exported << file; });
    exporter.SetMaxInstCountText(QString::number(count != 0 ? U64(count) : trace->GetNumInsts()));
    exporter.SetTraceCounts(trace->GetNumInsts(), trace->GetNumLines());
    exporter.SetMakeFolders(!ACTION_IsScriptCall());
    if (!exporter.RunExport(path)) {
        SetNotExported(id, "Export.Trace", "the instruction trace");
        return;
    }
    if (!CommitExport(id, &staged, decision))
        return;
    ACTION_SetArgs(id, decision.Path, QString::number(count));
    for (const QString &file : exported)
        OnFileExported(staged.DecidedPathOf(file));
}

void CMainWindow::OnActionExportPowerGraphsTriggered()
{
    ExportSampleTable(ID_EXPORT_POWER_GRAPHS, EXPORT_SAMPLE_TABLE_POWER, "Export.PowerGraphs");
}

void CMainWindow::OnActionExportDataGraphsTriggered()
{
    ExportSampleTable(ID_EXPORT_DATA_GRAPHS, EXPORT_SAMPLE_TABLE_DATA, "Export.DataGraphs");
}

void CMainWindow::OnActionExportDasmTriggered()
{
    const int id = ID_EXPORT_DISASSEMBLY;
    ACTION_SetError(id, QString());
    if (!ACTION_CheckArgCount(id, 3))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    I64 options = 0;
    if (!ReadConstant(id, arguments.value(2), &options))
        return;
    DASM_EXPORT_SETTINGS settings;
    settings.Options = U32(options);
    settings.EntityText = arguments.value(1).trimmed();
    // The core decides before the path: assembly code exists only for Cortex-M programs.
    if (!(settings.Options & DASM_EXPORT_AS_CSV) && !DasmExport_IsAsmAvailable()) {
        ACTION_SetError(id, SessionMsg(MSG_ASM_EXPORT_ONLY_CORTEX_M));
        return;
    }
    RESTRICTED_WRITE_PATH decision;
    if (!DecideExportPath(id, arguments.value(0), &decision))
        return;
    CRestrictedStagedWrite staged(decision);
    if (!StagedWriterPath(id, staged, decision, &settings.FilePath))
        return;
    settings.MakeFolders = !ACTION_IsScriptCall();
    auto *window = qobject_cast<CDisassemblyWindow *>(GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY));
    if (!window) {
        ACTION_SetError(id, QStringLiteral("Export.Disassembly: there is no disassembly window"));
        return;
    }
    if (!window->ExportWithSettings(settings)) {
        SetNotExported(id, "Export.Disassembly", "the disassembly");
        return;
    }
    if (!CommitExport(id, &staged, decision))
        return;
    if (decision.Confined)
        OnFileExported(decision.Path);
    ACTION_SetArgs(id, decision.Path, settings.EntityText, QString::number(settings.Options));
}

// ---- File > Export: the dialogs. Each asks what to write and then runs its export command, so
// that the echo, restricted mode and the error reporting are those of a typed command.

void CMainWindow::OnActionExportCodeProfileDialogTriggered()
{
    QStringList arguments;
    {
        CCodeProfileExportDialog dialog(this);
        dialog.SetFilters(CodeProfileExport_GetCurrentFilters());
        if (dialog.exec() != QDialog::Accepted)
            return;
        arguments = {dialog.GetFilePath(), QString::number(dialog.GetOptions()),
                     CodeProfileExport_JoinItems(dialog.GetSelectedItems())};
    }
    ACTION_ExecWithArgList(ID_EXPORT_CODE_PROFILE, arguments);
}

void CMainWindow::OnActionExportDasmDialogTriggered()
{
    DASM_EXPORT_SETTINGS settings;
    {
        CDisassemblyExportDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        settings = dialog.GetExportSettings();
    }
    ACTION_ExecWithArgList(ID_EXPORT_DISASSEMBLY,
                           {settings.FilePath, settings.EntityText, QString::number(settings.Options)});
}

void CMainWindow::OnActionExportTraceDialogTriggered()
{
    QStringList arguments;
    {
        CInstTraceExportDialog dialog(this);
        // Without a trace the dialog still opens; the command then says there is nothing.
        if (IInstTraceLines *trace = InstTraceExport_GetTrace()) {
            dialog.SetTraceCounts(trace->GetNumInsts(), trace->GetNumLines());
            dialog.SetMaxInstCountText(QString::number(trace->GetNumInsts()));
        }
        if (dialog.exec() != QDialog::Accepted)
            return;
        arguments = {dialog.GetFilePath(), QString::number(dialog.GetMaxInstCount())};
    }
    ACTION_ExecWithArgList(ID_EXPORT_TRACE, arguments);
}

// The sample tables have no settings of their own: the dialog is the save dialog, proposing the
// dated name in the folder every export proposes.
static void AskSampleTableExport(QWidget *parent, int id, const QString &title, const QString &prefix)
{
    const QString proposed = ExportDialog_DefaultPath(prefix, QStringLiteral("csv"));
    const QString filter = VFile::GetCsvFileFilter() + QStringLiteral(";;") + VFile::GetAllFilesFilter();
    const QString path = GUI_GetSaveFileName(parent, parent, title, proposed, filter, false);
    if (!path.isEmpty())
        ACTION_Exec(id, path);
}

void CMainWindow::OnActionExportPowerGraphsDialogTriggered()
{
    AskSampleTableExport(this, ID_EXPORT_POWER_GRAPHS, QStringLiteral("Export Power Sampling Data"),
                         QStringLiteral("Telvo_PowerSampling_"));
}

void CMainWindow::OnActionExportDataGraphsDialogTriggered()
{
    AskSampleTableExport(this, ID_EXPORT_DATA_GRAPHS, QStringLiteral("Export Data Sampling Data"),
                         QStringLiteral("Telvo_DataSampling_"));
}
