// What typically goes wrong with a loaded project, found once after it loaded: script errors,
// repeated commands, an RTOS without awareness, missing register descriptions, a core plug-in
// that did not load, a program unfit for the target, a device that is not known. Each finding
// is a message of the catalogue with an optional argument text.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/dialogs/WarningsDialog.h"
#include "commands/project/Project.h"
#include "commands/project/ProjectPatch.h"
#include "commands/script/ScriptHost.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/FileFinder.h"
#include "foundation/LineTokenizer.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VirtualFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The findings this file raises beyond those recorded while the project loaded.
enum DIAGNOSTIC_IDS : int
{
    DIAG_PROGRAM_UNFIT = 12,
    DIAG_DATA_BYTE_ORDER = 13,
    DIAG_CODE_BYTE_ORDER = 14,
    DIAG_CORE_PLUGIN_MISSING = 85,
    DIAG_DEVICE_UNKNOWN = 86,
    DIAG_REGISTER_FILE_MISSING = 87,
    DIAG_DEVICE_NOT_SET = 88,
    DIAG_TARNIX_WITHOUT_AWARENESS = 123,
    DIAG_FREERTOS_WITHOUT_AWARENESS = 124,
    DIAG_COMMAND_TWICE = 125,
};

// The 32-bit ELF header the core plug-in's program checks are given.
constexpr qint64 ELF_HEADER_BYTES = 52;
// The plug-in's byte-order query succeeded.
constexpr int CORE_QUERY_OK = 0;

// The buttons of the diagnostics dialog that run a command.
constexpr char kEditProjectCommand[] = "File.OpenProjectInEditor";
constexpr char kReloadCommand[] = "File.Open";
constexpr char kNewProjectCommand[] = "File.NewProject";

CProject::PROJECT_DIAGNOSTIC_QUERIES &Queries()
{
    static CProject::PROJECT_DIAGNOSTIC_QUERIES queries;
    return queries;
}

bool IsOSPluginLoaded()
{
    return Queries().IsOSPluginLoaded && Queries().IsOSPluginLoaded();
}

// Without a register window there are no CPU registers shown, so the file alone decides.
bool HasCpuRegisters()
{
    return Queries().HasCpuRegisters && Queries().HasCpuRegisters();
}

// A description file counts as found when the finder turns its name into a virtual file or an
// existing regular file.
bool IsFileFound(const QString &name)
{
    const QString resolved = CFileFinder::GetInstance()->ResolvePath(name, false);
    return !resolved.isEmpty() && (VirtualFiles_Contains(resolved) || QFileInfo(resolved).isFile());
}

bool HasProgramSymbol(const QString &name)
{
    return !ELF_FindSymbols(name, true, true, true, true, false).isEmpty();
}

// The first bytes of the open program file; empty when none is open or it is shorter.
QByteArray ReadProgramHeader()
{
    QString path;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        if (!ELF_ProgramLoaded.load() || !ELF_ProgramFile)
            return QByteArray();
        path = ELF_ProgramFilePath;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray header = file.read(ELF_HEADER_BYTES);
    return header.size() == ELF_HEADER_BYTES ? header : QByteArray();
}

// What the loaded core plug-in says about the program's header.
struct PROGRAM_CHECKS
{
    bool Fits = false;       // the plug-in's machine check accepted it
    bool OrderKnown = false; // the byte-order query answered
    int DataEndian = 0;      // 0 little, 1 big
    int CodeEndian = 0;
};

PROGRAM_CHECKS CheckProgram(const QByteArray &header)
{
    PROGRAM_CHECKS checks;
    if (header.isEmpty() || !Core::IsInitialized())
        return checks;
    CCoreCallLock lock(CORE_CALL_HOST_ONLY);
    const CORE_PLUGIN_API *api = Core::GetAPI();
    if (!api)
        return checks;
    const auto *bytes = reinterpret_cast<const uint8_t *>(header.constData());
    checks.Fits = api->CheckElfMachine && api->CheckElfMachine(U32(header.size()), bytes) != 0;
    checks.OrderKnown =
        api->GetElfEndianness && api->GetElfEndianness(U32(header.size()), bytes, &checks.DataEndian,
                                                       &checks.CodeEndian) == CORE_QUERY_OK;
    return checks;
}

void Append(QList<int> &ids, QStringList &texts, int id, const QString &text = QString())
{
    ids.append(id);
    texts.append(text);
}

// How a finding is worded: the prepared text (kind and number in front), by which the warnings
// dialog finds its catalogue row again, or the plain message that the log shows (the text the
// load's own script-error report logs, so that the two are recognised as one).
enum FINDING_WORDING : int
{
    WORDING_PREPARED,
    WORDING_PLAIN,
};

// The formatted message of a finding and its catalogue flags; empty for an id not in the
// catalogue.
QString MessageOf(int id, const QString &text, FINDING_WORDING wording, MSG_FLAGS *flags)
{
    *flags = 0;
    const MSG_ENTRY *entry = Msg_GetEntry(id);
    if (!entry)
        return QString();
    *flags = entry->Flags;
    char buffer[MSG_TEXT_SIZE];
    const QByteArray argument = text.toUtf8();
    const bool withArgument = !text.isEmpty();
    if (wording == WORDING_PLAIN)
        return QString::fromUtf8(withArgument
                                     ? Msg_GetMessage(id, buffer, int(sizeof(buffer)), argument.constData())
                                     : Msg_GetMessage(id, buffer, int(sizeof(buffer))));
    return QString::fromUtf8(withArgument ? Msg_GetText(id, buffer, int(sizeof(buffer)), argument.constData())
                                          : Msg_GetText(id, buffer, int(sizeof(buffer))));
}

} // namespace

void CProject::SetDiagnosticQueries(const PROJECT_DIAGNOSTIC_QUERIES &queries)
{
    Queries() = queries;
}

QStringList CProject::GetScriptErrors() const
{
    const QString error = ProjScript_GetLastError();
    return error.isEmpty() ? QStringList() : QStringList{error};
}

QStringList CProject::GetDuplicateCmds() const
{
    const QString text = ProjScript_GetText();
    int start = 0;
    int end = 0;
    if (text.isEmpty() || ProjPatch_FindOnProjectLoad(text, &start, &end) != PROJPATCH_OK)
        return QStringList();
    QString body = text.mid(start, qMax(0, end - start));
    // A commented-out command is not given.
    Util::BlankOutComments(&body, QLatin1Char(' '));
    QHash<QString, int> counts;
    QStringList twice;
    for (const QString &line : body.split(QLatin1Char('\n'))) {
        const QString name = ACTION_NameFromText(line.trimmed());
        const int id = name.isEmpty() ? -1 : ACTION_FindIdByName(name);
        if (id < 0 || ACTION_GetInfo(id).MayRepeat)
            continue;
        if (++counts[name] == 2)
            twice.append(name);
    }
    return twice;
}

int CProject::GetDiagnostics(QList<int> &ids, QStringList &texts) const
{
    ids.clear();
    texts.clear();
    for (qsizetype i = 0; i < m_PendingDiagIds.size(); ++i)
        Append(ids, texts, m_PendingDiagIds.at(i), m_PendingDiagTexts.value(i));
    for (const QString &error : GetScriptErrors())
        Append(ids, texts, MSG_SCRIPT_FAILURE, error);
    for (const QString &name : GetDuplicateCmds())
        Append(ids, texts, DIAG_COMMAND_TWICE, name);
    if (!IsOSPluginLoaded()) {
        if (HasProgramSymbol(QStringLiteral("OS_Global")))
            Append(ids, texts, DIAG_TARNIX_WITHOUT_AWARENESS);
        if (HasProgramSymbol(QStringLiteral("pxCurrentTCB")))
            Append(ids, texts, DIAG_FREERTOS_WITHOUT_AWARENESS);
    }
    CDevice *device = CDevice::GetExisting();
    const bool identified = device && I32(device->GetTargetInfo().CoreId) > 0;
    if (identified) {
        const QString deviceName = QString::fromUtf8(DevConfig_Get()->DeviceName);
        if (!HasCpuRegisters()) {
            const QString cpuFile = GetCpuRegisterFile(deviceName);
            if (!cpuFile.isEmpty() && !IsFileFound(cpuFile))
                Append(ids, texts, DIAG_REGISTER_FILE_MISSING);
        }
        for (const QString &svd : m_SvdFiles) {
            if (!svd.isEmpty() && !IsFileFound(svd))
                Append(ids, texts, DIAG_REGISTER_FILE_MISSING, svd);
        }
        if (!CorePlugin_IsActive())
            Append(ids, texts, DIAG_CORE_PLUGIN_MISSING);
        const QByteArray header = ReadProgramHeader();
        if (!header.isEmpty()) {
            const PROGRAM_CHECKS checks = CheckProgram(header);
            if (!checks.Fits)
                Append(ids, texts, DIAG_PROGRAM_UNFIT);
            if (checks.OrderKnown) {
                if (checks.DataEndian != device->GetDataEndian())
                    Append(ids, texts, DIAG_DATA_BYTE_ORDER);
                if (checks.CodeEndian != device->GetCodeEndian())
                    Append(ids, texts, DIAG_CODE_BYTE_ORDER);
            }
        }
    } else {
        const QString deviceName = QString::fromUtf8(DevConfig_Get()->DeviceName).trimmed();
        if (!deviceName.isEmpty())
            Append(ids, texts, DIAG_DEVICE_UNKNOWN, deviceName);
        else
            Append(ids, texts, DIAG_DEVICE_NOT_SET);
    }
    return int(ids.size());
}

bool CProject::HasDiagnostics() const
{
    QList<int> ids;
    QStringList texts;
    return GetDiagnostics(ids, texts) > 0;
}

int CProject::ReportDiagnostics()
{
    QList<int> ids;
    QStringList texts;
    GetDiagnostics(ids, texts);
    int reported = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        MSG_FLAGS flags = 0;
        const QString text = MessageOf(ids.at(i), texts.at(i), WORDING_PLAIN, &flags);
        if (text.isEmpty())
            continue;
        // The script error logged at load has the same text: it is not logged again.
        const U32 key = Util::HashString(text.toLower());
        if (m_ReportedMessages.contains(key))
            continue;
        if (flags & MSG_KIND_WARNING)
            LOG_Warning(text);
        else if (flags & MSG_KIND_ERROR)
            LOG_Error(text);
        m_ReportedMessages.insert(key);
        reported++;
    }
    return reported;
}

int CProject::CheckDiagnostics(bool dialogsAllowed, QWidget *dialogParent)
{
    if (!HasDiagnostics())
        return DIAGNOSTICS_NONE;
    ReportDiagnostics();
    if (dialogsAllowed && SysVar_GetValue(SysVar_GetRow(PREF_SHOW_PROJECT_WARNINGS_DIALOG)) != 0)
        return ShowDiagnosticsDialog(dialogParent) != CDialog::RESULT_REJECTED ? DIAGNOSTICS_GO_ON
                                                                               : DIAGNOSTICS_STOP;
    return DIAGNOSTICS_GO_ON;
}

int CProject::ShowDiagnosticsDialog(QWidget *parent)
{
    CProject *project = GetInstance();
    int clicked = 0;
    int result = CDialog::RESULT_NOT_SET;
    {
        CWarningsDialog dialog(parent);
        dialog.SetStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry |
                                  QDialogButtonBox::Ignore | QDialogButtonBox::Cancel);
        dialog.SetDefaultButton(QDialogButtonBox::Ignore);
        QList<int> ids;
        QStringList texts;
        project->GetDiagnostics(ids, texts);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            MSG_FLAGS flags = 0;
            dialog.AddWarning(MessageOf(ids.at(i), texts.at(i), WORDING_PREPARED, &flags));
        }
        result = dialog.Exec(QStringLiteral("Project Load Diagnostics"),
                             QStringLiteral("Project Load Diagnostics:"));
        clicked = dialog.GetClickedButton();
    }
    // The commands run once the dialog is gone; each asks its own questions (File.NewProject
    // asks before it drops a modified project).
    switch (clicked) {
    case QDialogButtonBox::Open:
        ACTION_Exec(ACTION_FindIdByName(QLatin1String(kEditProjectCommand)));
        break;
    case QDialogButtonBox::Retry:
        ACTION_Exec(ACTION_FindIdByName(QLatin1String(kReloadCommand)), project->GetFilePath());
        break;
    case QDialogButtonBox::Cancel:
        ACTION_Exec(ACTION_FindIdByName(QLatin1String(kNewProjectCommand)));
        break;
    default:
        break;
    }
    return result;
}
