// The project's settings as command lines, and the services through which dialogs write their
// settings into OnProjectLoad.
#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/project/Project.h"
#include "commands/project/ProjectPatch.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"

namespace {

// Catalogue messages of the services.
enum : int
{
    // Makes ApplyService save without logging a message; the Saved signal is still sent.
    MSG_NONE = -1,
};

// Host interfaces and target interfaces of the device settings.
enum : int
{
    HOST_IF_USB = 1,
    HOST_IF_IP = 2,
    TARGET_IF_JTAG = 0,
    TARGET_IF_SWD = 1,
    TARGET_IF_FINE = 3,
    TARGET_IF_CJTAG = 7,
};

enum : int
{
    FIRST_PREFERENCE_WRITTEN_AS_PREFERENCE = 41, // ids below are written with Edit.SysVar
    JTAG_CONFIG_PARTS = 2,
};

// Both are handed to CollapsePath: this one for SVD files, the project folder's for the program
// file. The latter is also the replacement in the path substitute line.
const char kInstallDirMacro[] = "$(InstallDir)";
const char kProjectDirMacro[] = "$(ProjectDir)";

int ActionId(const char *name)
{
    return ACTION_FindIdByName(QString::fromLatin1(name));
}

QString MessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

// A double quote would end the literal early, and a line break would split a command that has to
// stay on one line.
bool BreaksStringLiteral(const QString &text)
{
    return text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QLatin1Char('\r'));
}

// Formats one command line from preset arguments (a null `arg2`: one argument) and appends
// it. A value that cannot stand inside a string literal is refused: logged, `*ok` cleared.
void AddLine(const char *command, const QString &arg1, const QString &arg2, QStringList &lines, bool *ok)
{
    // *ok is only ever cleared here, never set. A caller can therefore start with true, pass the
    // same flag through a run of lines and test it once at the end.
    const int id = ActionId(command);
    QStringList arguments = {arg1};
    // Tests for null, not for empty: an empty but non-null `arg2` is still written as a second
    // argument.
    if (!arg2.isNull())
        arguments.append(arg2);
    for (const QString &argument : arguments) {
        if (BreaksStringLiteral(argument)) {
            LOG_Error(QStringLiteral("%1: refused argument holding a double quote or a line break: %2")
                          .arg(QLatin1String(command), argument));
            *ok = false;
            return;
        }
    }
    if (!ACTION_GetQAction(id)) {
        LOG_Error(QStringLiteral("%1: command not available").arg(QLatin1String(command)));
        *ok = false;
        return;
    }
    ACTION_SetArgList(id, arguments);
    QString error;
    const QString line = ACTION_FormatCallText(ACTION_GetInfo(id), nullptr, &error);
    // Runs before the result is looked at, so the preset arguments are dropped after a failed
    // formatting too and cannot leak into the next call of this command.
    ACTION_ResetCall(id);
    if (line.isEmpty()) {
        LOG_Error(error);
        *ok = false;
        return;
    }
    lines.append(line);
}

// As AddLine, but nothing when the first argument is empty.
void AddLineIfGiven(const char *command, const QString &arg1, const QString &arg2, QStringList &lines,
                    bool *ok)
{
    if (!arg1.isEmpty())
        AddLine(command, arg1, arg2, lines, ok);
}

// An unknown interface gives an empty text. BuildCmdLines still writes the line then, with an
// empty argument.
QString HostIfText(int hostIF)
{
    switch (hostIF) {
    case HOST_IF_USB:
        return QStringLiteral("USB");
    case HOST_IF_IP:
        return QStringLiteral("IP");
    default:
        return QString();
    }
}

// Zero is JTAG and not "unset", so a zeroed setting is written as JTAG; only values outside the
// four cases give an empty text.
QString TargetIfText(int targetIF)
{
    switch (targetIF) {
    case TARGET_IF_JTAG:
        return QStringLiteral("JTAG");
    case TARGET_IF_SWD:
        return QStringLiteral("SWD");
    case TARGET_IF_FINE:
        return QStringLiteral("FINE");
    case TARGET_IF_CJTAG:
        return QStringLiteral("cJTAG");
    default:
        return QString();
    }
}

// The probe's identification as the connect expects it back: the serial number of a chosen
// USB probe, the address of a network probe; written so that the next session connects to the
// same probe and not to whichever answers first.
QString HostIdentText(const DEV_CONFIG &config)
{
    // A serial number counts only when its use is switched on and it is not zero. Otherwise the
    // null result makes AddLine write Project.SetHostIF with the interface alone, which names no
    // particular probe.
    if (config.HostIF == HOST_IF_USB)
        return config.UseSerialNo && config.USBSerialNo ? QString::number(config.USBSerialNo) : QString();
    if (config.HostIF == HOST_IF_IP)
        return QString::fromUtf8(config.HostName);
    return QString();
}

} // namespace

// A refused value does not stop the run: its line is logged and left out, and the remaining lines
// are still built. The list is then incomplete, so a caller about to write it has to check `ok`
// first, as Save does.
QStringList CProject::BuildCmdLines(bool programFileOnly, bool *ok) const
{
    bool fine = true;
    QStringList lines;
    if (!programFileOnly) {
        const DEV_CONFIG &config = *DevConfig_Get();
        // The four target lines are written even with empty values.
        AddLine("Project.SetDevice", QString::fromUtf8(config.DeviceName), QString(), lines, &fine);
        AddLine("Project.SetHostIF", HostIfText(config.HostIF), HostIdentText(config), lines, &fine);
        AddLine("Project.SetTargetIF", TargetIfText(config.TargetIF), QString(), lines, &fine);
        AddLine("Project.SetTIFSpeed", QString::fromLatin1(Const_GetSpeedText(config.Speed, true)), QString(),
                lines, &fine);
        for (const QString &svd : m_SvdFiles) {
            AddLineIfGiven("Project.AddSvdFile",
                           CFileFinder::CollapsePath(svd, QLatin1String(kInstallDirMacro)), QString(), lines,
                           &fine);
        }
    }
    // Without a program file neither File.Open nor the path substitute is written; the substitute
    // also needs a project folder.
    if (!m_ProgramFilePath.isEmpty()) {
        AddLine("File.Open", CFileFinder::CollapsePath(m_ProgramFilePath, QLatin1String(kProjectDirMacro)),
                QString(), lines, &fine);
        // One substitute for the project folder; file names are case-sensitive here, so a
        // lower-cased copy of the folder would name another folder.
        AddLineIfGiven("Project.AddPathSubstitute", GetDir(), QLatin1String(kProjectDirMacro), lines, &fine);
    }
    if (ok)
        *ok = fine;
    return lines;
}

bool CProject::CreateCmdsFromCmdLine(const CMDLINE_OPTIONS &options, QStringList &cmdLines,
                                     bool requireTarget) const
{
    if (requireTarget) {
        // Checked in this order, and only the first gap is named: with a device but neither
        // interface given, the message says "host interface".
        const char *missing = options.Device.isEmpty()            ? "device"
                              : options.HostInterface.isEmpty()   ? "host interface"
                              : options.TargetInterface.isEmpty() ? "target interface"
                                                                  : nullptr;
        if (missing) {
            LOG_Error(
                QStringLiteral("failed to create project from command line arguments: required argument "
                               "\"%1\" is missing.")
                    .arg(QLatin1String(missing)));
            return false;
        }
    }
    bool ok = true;
    QStringList lines;
    // A null selection would make AddLine drop the second argument; the replacement keeps
    // Project.SetHostIF at two arguments.
    const QString ident = options.HostSelection.isNull() ? QStringLiteral("") : options.HostSelection;
    AddLineIfGiven("Project.SetDevice", options.Device, QString(), lines, &ok);
    AddLineIfGiven("Project.SetHostIF", options.HostInterface, ident, lines, &ok);
    AddLineIfGiven("Project.SetTargetIF", options.TargetInterface, QString(), lines, &ok);
    AddLineIfGiven("Project.SetTIFSpeed", options.Speed, QString(), lines, &ok);
    AddLineIfGiven("Project.SetVortaScript", options.ProbeScriptFile, QString(), lines, &ok);
    // Exactly two parts are needed: "5,4" gives a line with 5 and 4. An empty text splits into one
    // part, and "1,2,3" into three, so neither adds a line.
    const QStringList jtag = options.JtagConfig.split(QLatin1Char(','));
    if (jtag.size() == JTAG_CONFIG_PARTS)
        AddLineIfGiven("Project.SetJTAGConfig", jtag.at(0), jtag.at(1), lines, &ok);
    if (!options.Device.isEmpty()) {
        const QString registers = GetCpuRegisterFile(options.Device);
        AddLineIfGiven("Project.AddSvdFile",
                       CFileFinder::CollapsePath(registers, QLatin1String(kInstallDirMacro)), QString(),
                       lines, &ok);
    }
    // Written as given on the command line, whereas BuildCmdLines collapses the program file's
    // path.
    AddLineIfGiven("File.Open", options.ProgramFile, QString(), lines, &ok);
    if (!ok)
        return false;
    // A blank line parts the given settings from the project's own; without any setting there
    // is nothing to merge, and the file stays as it is.
    if (!lines.isEmpty())
        lines.append(QString());
    cmdLines = lines;
    return true;
}

// Collects the modified variables that are flagged for the project. A variable with an action of
// its own is written as that command; the others become Edit.SysVar lines. As in BuildCmdLines, a
// refused value clears the flag while the loop goes on, so all refusals are logged in one pass.
QStringList CProject::BuildSystemSettingsCmdLines(bool *ok)
{
    bool fine = true;
    QStringList lines;
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        const SYS_VAR *row = SysVar_GetRow(id);
        if (!row || !row->ProjectFlag || !SysVar_IsModified(row))
            continue;
        const QString name = SysVar_GetName(id);
        const QString value = SysVar_GetValueText(row);
        const int action = ACTION_FindBySysVar(id);
        if (action >= 0) {
            // The temporary byte array lives until the end of this full expression, so the pointer
            // stays valid throughout the call.
            AddLine(ACTION_GetName(action).toLatin1().constData(), value, QString(), lines, &fine);
        } else if (id == VAR_BREAK_AT_THIS_SYMBOL || id == VAR_STARTUP_COMPLETION_POINT) {
            // Unquoted first, so that a value arriving in quotes is not quoted twice and its outer
            // quotes do not trip the check below. Both main and "main" end up as "main" in the
            // line, which is put together here without AddLine.
            const QString text = Util::Unquote(value);
            if (BreaksStringLiteral(text)) {
                LOG_Error(
                    QStringLiteral("Edit.SysVar: refused value holding a double quote or a line break: ") +
                    text);
                fine = false;
                continue;
            }
            lines.append(QStringLiteral("Edit.SysVar (") + name + QStringLiteral(", ") + Util::Quote(text) +
                         QStringLiteral(");"));
        } else {
            AddLine("Edit.SysVar", name, value, lines, &fine);
        }
    }
    if (ok)
        *ok = fine;
    return lines;
}

// ---- Save-to-project services

bool CProject::ApplyService(bool prepend, const QStringList &cmdLines, const QStringList &removalKeys,
                            int msgId)
{
    // The message and the signal follow only a successful patch, so a slot on Saved can read the
    // new file contents.
    if (!ProjPatch_Apply(GetFilePath(), prepend, cmdLines, removalKeys))
        return false;
    if (msgId != MSG_NONE)
        LOG_Info(MessageText(msgId));
    emit Saved(GetFilePath());
    return true;
}

bool CProject::SaveProbeSettings(const QStringList &cmdLines)
{
    // The keys cover the whole settings group, not just the commands in `cmdLines`. A setting that
    // is absent from the new lines therefore loses its old line as well.
    return ApplyService(true, cmdLines, ProjPatch_GetProbeSettingsKeys(), MSG_PROBE_SETTINGS_SAVED);
}

bool CProject::SaveTraceSettings(const QStringList &cmdLines)
{
    return ApplyService(true, cmdLines, ProjPatch_GetTraceSettingsKeys(), MSG_TRACE_SETTINGS_SAVED);
}

bool CProject::SaveMemoryMapSettings(const QStringList &cmdLines)
{
    // The one service here that passes false for `prepend`.
    return ApplyService(false, cmdLines, ProjPatch_GetMemoryMapKeys(), MSG_MEMORY_MAP_SAVED);
}

bool CProject::SaveSystemSettings()
{
    bool ok = true;
    // All or nothing: the keys below remove the old lines of the whole group, so going on after a
    // refusal would delete that setting's old line without writing a new one.
    const QStringList lines = BuildSystemSettingsCmdLines(&ok);
    if (!ok)
        return false;
    return ApplyService(true, lines, ProjPatch_GetSystemSettingsKeys(), MSG_SYSTEM_SETTINGS_SAVED);
}

bool CProject::WriteCmdsToFile(const QStringList &cmdLines, const QString &path)
{
    // The removal keys are the names of the commands being written, so earlier calls of the same
    // commands are replaced. With AddCmdsToFile they stay.
    if (!ProjPatch_Apply(path, true, cmdLines, ProjPatch_GetCmdNames(cmdLines)))
        return false;
    LOG_Info(MessageText(MSG_PROJECT_SETTINGS_SAVED));
    emit Saved(GetFilePath());
    return true;
}

bool CProject::AddCmdsToFile(const QStringList &cmdLines, const QString &path)
{
    const QString text = ProjPatch_GetCurrentText();
    QStringList missing;
    for (const QString &line : cmdLines) {
        // Lines are compared with the blanks around them trimmed, so indentation does not matter,
        // but different spacing inside a call makes it a different line.
        const QString wanted = line.trimmed();
        bool present = false;
        for (const QString &existing : text.split(QLatin1Char('\n')))
            present = present || existing.trimmed() == wanted;
        if (!present)
            missing.append(line);
    }
    // Nothing to add counts as success, without a write, a message or a Saved signal.
    if (missing.isEmpty())
        return true;
    // The empty key list is what keeps existing calls of the same commands in place.
    if (!ProjPatch_Apply(path, true, missing, QStringList()))
        return false;
    LOG_Info(MessageText(MSG_PROJECT_SETTINGS_SAVED));
    emit Saved(GetFilePath());
    return true;
}

bool CProject::RemoveCmdsFromFile(const QStringList &cmdLines, const QString &path)
{
    if (!ProjPatch_Apply(path, true, QStringList(), ProjPatch_GetCmdNames(cmdLines)))
        return false;
    emit Saved(path);
    return true;
}

bool CProject::SaveSemihostSettings(const QString &settings)
{
    static const char kCommand[] = "Project.ConfigSemihosting";
    // The call text serves only to give ProjPatch_GetCmdNames a command name to extract; it is not
    // written to the file.
    if (settings.isEmpty())
        return RemoveCmdsFromFile({QLatin1String(kCommand) + QStringLiteral(" ();")}, GetFilePath());
    bool ok = true;
    QStringList lines;
    AddLine(kCommand, settings, QString(), lines, &ok);
    if (!ok)
        return false;
    // Replaces by command name, so an earlier Project.ConfigSemihosting line gives way to this
    // one.
    return WriteCmdsToFile(lines, GetFilePath());
}

void Project_WriteSemihostSettings(const QString &settings)
{
    CProject::GetInstance()->SaveSemihostSettings(settings);
}

bool CProject::SaveSysVar(int sysVarId, U64 value)
{
    const SYS_VAR *row = SysVar_GetRow(sysVarId);
    if (!row)
        return false;
    // Id 40 is written with Edit.SysVar, id 41 with Edit.Preference.
    const char *command =
        sysVarId < FIRST_PREFERENCE_WRITTEN_AS_PREFERENCE ? "Edit.SysVar" : "Edit.Preference";
    const QString name = SysVar_GetName(sysVarId);
    QStringList lines;
    // A default value produces no line, yet the key below still removes an earlier one, so setting
    // a variable back to its default cleans its entry out of the project.
    if (value != SysVar_GetDefaultValue(row)) {
        bool ok = true;
        AddLine(command, name, SysVar_GetValueText(row, value), lines, &ok);
        if (!ok)
            return false;
    }
    // The key joins the command and the variable's name, so only this variable's line is replaced;
    // the bare command name would take the lines of all other variables written with it too.
    const QString key = QLatin1String(command) + QLatin1String(PROJPATCH_KEY_ARG_SEPARATOR) + name;
    return ApplyService(true, lines, {key}, MSG_NONE);
}
