// The Project.* commands a project's OnProjectLoad issues to describe the target and how the
// probe reaches it. Most settings are posted to the device thread as configuration
// parameters, stored in system variables, or handed to the object that owns them. A value that
// does not parse is refused and nothing of it is stored; every failure is the command's error.

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "commands/script/RestrictedMode.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CorePluginHost.h"
#include "device/probe/DeviceConfig.h"
#include "device/semihost/SemiHost.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/ProbeSettings.h"
#include "dialogs/VortaSettingsDialog.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "io/TerminalWindow.h"
#include "mainwindow/InterfaceSpeed.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/OsPluginServices.h"
#include "mainwindow/PluginLibraryPath.h"
#include "platform/probe/include/vorta_api.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"
#include "script/plugins/OSPluginHost.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Rows of the user-action table handled here.
enum PROJECT_COMMAND_IDS : int
{
    ID_SET_DEVICE = 129,
    ID_SET_VORTA_SCRIPT = 130,
    ID_SET_VORTA_LOG_FILE = 131,
    ID_ADD_SVD_FILE = 132,
    ID_SET_HOST_IF = 133,
    ID_SET_TARGET_IF = 134,
    ID_SET_TIF_SPEED = 135,
    ID_SET_JTAG_CONFIG = 136,
    ID_SET_SEMIHOSTING = 139,
    ID_CONFIG_SEMIHOSTING = 140,
    ID_ADD_QLT_SEARCH_RANGE = 142,
    ID_ADD_ROOT_PATH = 143,
    ID_ADD_SEARCH_PATH = 144,
    ID_ADD_FILE_ALIAS = 145,
    ID_ADD_PATH_SUBSTITUTE = 146,
    ID_SET_OS_PLUGIN = ACTION_ID_PROJECT_SET_OS_PLUGIN,
    ID_SET_CORE_PLUGIN = 148,
    ID_SET_DASM_PLUGIN = 149,
    ID_SET_BP_TYPE = 150,
    ID_SET_TRACE_SOURCE = 152,
    ID_SET_TRACE_PORT_WIDTH = 153,
    ID_SET_TRACE_TIMING = 154,
    ID_SET_TRACE_FILE = 155,
    ID_SET_CONSOLE_LOG_FILE = 156,
    ID_SET_TERMINAL_LOG_FILE = 157,
    ID_CONFIG_SWO = 137,
    ID_SET_SWO = 138,
    ID_SET_QLT = 141,
    ID_RELOCATE_SYMBOLS = 151,
    ID_DISABLE_SESSION_SAVE = 158,
    ID_SET_MEM_ZONE_RUNNING = 159,
};

// Trace sources (VAR_TRACE_SOURCE) that switching SWO on and off moves between.
enum SWO_TRACE_SOURCES : int
{
    TRACE_SOURCE_OFF = 0,
    TRACE_SOURCE_SWO_PIN = 3,
};

// Bytes of VAR_MEM_ZONE_RUNNING's value, the terminating zero included.
constexpr int kMemZoneTextSize = 100;
// The running zone that means the probe's own default.
constexpr const char *kDefaultMemZone = "Default";

// Host interfaces (device parameter ConnectMode). No interface makes the next connect fail,
// which is what an identifier that does not parse must do rather than take any probe.
enum HOST_INTERFACES : int
{
    HOST_IF_NONE = 0,
    HOST_IF_USB = 1,
    HOST_IF_IP = 2,
};

// The host an IP connection reaches when the project names none.
constexpr const char *kDefaultProbeHost = "127.0.0.1";

// Target interfaces the probe knows (device parameter TargetIF).
enum TARGET_INTERFACES : int
{
    TARGET_IF_JTAG = 0,
    TARGET_IF_SWD = 1,
    TARGET_IF_FINE = 3,
    TARGET_IF_CJTAG = 7,
};

// The device's QLT search-range list keeps at most this many ranges.
constexpr int kMaxQLTSearchRanges = 99;
static_assert(kMaxQLTSearchRanges <= DEV_CONFIG_MAX_QLT_RANGES, "the device's settings block holds the list");
constexpr const char *kQLTListFull = "Could not add QLT search range. Buffer full.";

// Trace-port delays are set in steps of this size.
constexpr int kTraceDelayStep = 50;
// Bytes of VAR_TRACE_FILE_PATH's value, the terminating zero included.
constexpr int kTraceFilePathSize = 100;

// Semihosting settings that grant the target program host file access.
constexpr const char *kSemihostingGrantPrefix = "allow";

QString MsgText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetText(id, buffer, int(sizeof(buffer))));
}

// The message with the detail after it, whatever the argument count (the registry adds a
// detail only to calls with two or more arguments).
QString MsgWithDetail(int id, const QString &detail)
{
    QString text = MsgText(id);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1String(": ") + detail;
}

// A call starts without the error and result of the previous one.
void BeginCall(int id)
{
    ACTION_SetError(id, QString());
}

QString ArgAt(const QStringList &arguments, int index)
{
    return arguments.value(index);
}

// A detail in double quotes when it holds a blank, so that its end is visible.
QString QuoteIfBlank(const QString &text)
{
    return text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

// A whole unsigned number with the C prefix convention ("0x" hexadecimal, a leading "0" octal).
bool ParseUnsignedByPrefix(const QString &text, U64 *value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !trimmed.at(0).isDigit())
        return false;
    bool ok = false;
    const qulonglong parsed = trimmed.toULongLong(&ok, 0);
    if (ok)
        *value = parsed;
    return ok;
}

// A switch argument read as a boolean; a text that is none is the command's error.
bool ParseOnOff(int id, const QString &text, bool *on)
{
    bool ok = false;
    *on = Util::ParseBool(text, &ok);
    if (!ok)
        ACTION_SetError(id, MsgWithDetail(MSG_INVALID_PARAMETER, text));
    return ok;
}

// The device the settings go to; the command's error when there is none.
CDevice *DeviceOrError(int id)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        ACTION_SetError(id, QStringLiteral("Target device not available."));
    return device;
}

// Posts a setting; false (the command's error set) when the device refused the job.
bool PostParam(int id, CDevice *device, int param, U64 value)
{
    if (device->SetConfigParamAsync(param, value) == 0)
        return true;
    ACTION_SetError(id, QStringLiteral("The setting could not be passed to the target device."));
    return false;
}

bool PostParamStr(int id, CDevice *device, int param, const QString &text)
{
    const QByteArray encoded = QFile::encodeName(text);
    if (device->SetConfigParamStrAsync(param, encoded.constData()) == 0)
        return true;
    ACTION_SetError(id, QStringLiteral("The setting could not be passed to the target device."));
    return false;
}

// The value of a numeric system variable as a text would set it; false when the text does
// not parse or lies outside the variable's range.
bool ParseSysVarValue(const SYS_VAR *row, const QString &text, I64 *value)
{
    bool ok = false;
    const QByteArray latin = text.trimmed().toLatin1();
    const I64 parsed = SysVar_ParseValue(row, latin.constData(), &ok);
    if (!ok)
        return false;
    const QList<I64> bounds = SysVar_GetChoiceValues(row);
    if (bounds.size() == 2 && !SysVar_HasChoices(row) && (parsed < bounds.at(0) || parsed > bounds.at(1)))
        return false;
    *value = parsed;
    return true;
}

// A signed 32-bit decimal number.
bool ParseI32Decimal(const QString &text, I32 *value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
}

// The semihosting settings without the keys that grant host file access.
QString WithoutGrants(const QString &config, bool *removed)
{
    QStringList kept;
    *removed = false;
    for (const QString &item : config.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (item.trimmed().startsWith(QLatin1String(kSemihostingGrantPrefix), Qt::CaseInsensitive)) {
            *removed = true;
            continue;
        }
        kept.append(item);
    }
    return kept.join(QLatin1Char(','));
}

} // namespace

// ---- Device and interface

void CMainWindow::OnActionSetDeviceTriggered()
{
    BeginCall(ID_SET_DEVICE);
    if (!ACTION_CheckArgCount(ID_SET_DEVICE, 0))
        return;
    QString name = ArgAt(ACTION_GetArgs(ID_SET_DEVICE), 0).trimmed();
    if (name.isEmpty()) {
        // Without a name the user picks the device from the probe library's list.
        const int capacity = std::max(RADAZIRU_DEVICE_GetInfo(-1, nullptr), 1);
        std::vector<DEVICE_LIST_ENTRY> entries(size_t(capacity), DEVICE_LIST_ENTRY{});
        const int count = GetSelectableDevices(entries.data(), capacity);
        QString selection;
        // The device of the current settings is the one preselected.
        const CDevice *current = CDevice::GetExisting();
        const QString preset =
            current ? ProbeSettings_Read(QString::fromStdString(current->GetSettingsXml())).DeviceName
                    : QString();
        const DEVICE_SELECTION chosen =
            CDeviceSelectionDialog::SelectDevice(this, entries.data(), count, selection, 0, preset);
        if (!chosen.Accepted || chosen.DeviceName.isEmpty()) {
            ACTION_MarkCanceled(ID_SET_DEVICE);
            return;
        }
        name = chosen.DeviceName;
    }
    if (CDevice *device = DeviceOrError(ID_SET_DEVICE))
        PostParamStr(ID_SET_DEVICE, device, DEV_CONFIG_DEVICE_NAME, name);
}

void CMainWindow::OnActionSetVortaScriptTriggered()
{
    BeginCall(ID_SET_VORTA_SCRIPT);
    if (!ACTION_CheckArgCount(ID_SET_VORTA_SCRIPT, 0))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_VORTA_SCRIPT), 0);
    const QString projectDir = RestrictedMode_GetProjectDir();
    QString resolved = given.isEmpty() ? given : CFileFinder::GetInstance()->ResolvePath(given, false);
    // A name the finder did not place is the project's, never the working directory's.
    if (!resolved.isEmpty() && QFileInfo(resolved).isRelative())
        resolved = projectDir.isEmpty() ? QString() : QDir(projectDir).filePath(resolved);
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) {
        ACTION_SetError(ID_SET_VORTA_SCRIPT, MsgText(MSG_FILE_NOT_FOUND) + QLatin1Char(' ') +
                                                 (resolved.isEmpty() ? given : resolved));
        return;
    }
    // The probe library runs the script at every connect: only a trusted project's own file.
    const QString canonical = QFileInfo(resolved).canonicalFilePath();
    if (!RestrictedMode_IsTrusted() || !RestrictedMode_IsInside(canonical, projectDir)) {
        ACTION_SetError(
            ID_SET_VORTA_SCRIPT,
            QStringLiteral("Probe script refused: only a file in a trusted project's folder runs: ") +
                canonical);
        return;
    }
    if (CDevice *device = DeviceOrError(ID_SET_VORTA_SCRIPT))
        PostParamStr(ID_SET_VORTA_SCRIPT, device, DEV_CONFIG_SCRIPT_FILE, canonical);
}

void CMainWindow::OnActionSetVortaLogFileTriggered()
{
    BeginCall(ID_SET_VORTA_LOG_FILE);
    if (!ACTION_CheckArgCount(ID_SET_VORTA_LOG_FILE, 0))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_VORTA_LOG_FILE), 0);
    const QString path = CFileFinder::ExpandPath(given);
    if (!VFile::IsValidPath(path)) {
        ACTION_SetError(ID_SET_VORTA_LOG_FILE, MsgText(MSG_INVALID_FILENAME) + QLatin1Char(' ') + path);
        return;
    }
    // The probe library writes there: never outside the project's own folder.
    const QString target = RestrictedMode_DecideProbeFile(given).Path;
    if (target.isEmpty()) {
        ACTION_SetError(ID_SET_VORTA_LOG_FILE,
                        QStringLiteral("Probe log file refused: it must lie in the project's folder: ") +
                            path);
        return;
    }
    // The file (and its missing folders, when the preference allows) is made, or found, through
    // the file gateway confined to the project's folder, without emptying anything: a link on the
    // way or a second hard link would let the library append to a file elsewhere.
    GATEWAY_OPEN opened;
    opened.Result = GATEWAY_OK;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!VFile::GetAutoCreateDirPaths()) {
            ACTION_SetError(ID_SET_VORTA_LOG_FILE, MsgText(MSG_INVALID_FILENAME) + QLatin1Char(' ') + path);
            return;
        }
        opened.Result = FileGateway_MakeFolders(folder, true, &opened.SystemError);
    }
    if (opened.Result == GATEWAY_OK)
        opened = FileGateway_Open(target, GATEWAY_APPEND, true, GATEWAY_PRIVATE_FILE_MODE);
    if (opened.Result != GATEWAY_OK) {
        LOG_Error(QStringLiteral("Project.SetVortaLogFile: %1 not opened: %2")
                      .arg(target, FileGateway_ResultText(opened.Result, opened.SystemError)));
        ACTION_SetError(ID_SET_VORTA_LOG_FILE, QStringLiteral("Probe log file refused: ") +
                                                   FileGateway_ResultText(opened.Result, opened.SystemError) +
                                                   QStringLiteral(": ") + path);
        return;
    }
    if (CDevice *device = DeviceOrError(ID_SET_VORTA_LOG_FILE))
        PostParamStr(ID_SET_VORTA_LOG_FILE, device, DEV_CONFIG_LOG_FILE, target);
}

void CMainWindow::OnActionSetHostIFTriggered()
{
    BeginCall(ID_SET_HOST_IF);
    if (!ACTION_CheckArgCount(ID_SET_HOST_IF, 1))
        return;
    // The arguments as stored: a serial number or host is taken literally.
    const QAction *action = ACTION_GetQAction(ID_SET_HOST_IF);
    const QStringList stored = action ? action->data().toStringList() : QStringList();
    const QString hostIF = ArgAt(stored, 0);
    const QString ident = ACTION_CleanArg(ArgAt(stored, 1)).trimmed();
    I64 host = -1;
    if (Const_GetValue(hostIF, &host) != 0 || (host != HOST_IF_USB && host != HOST_IF_IP)) {
        ACTION_SetError(ID_SET_HOST_IF, MsgWithDetail(MSG_UNKNOWN_HOST_IF, hostIF));
        return;
    }
    CDevice *device = DeviceOrError(ID_SET_HOST_IF);
    if (!device)
        return;
    if (host == HOST_IF_USB) {
        U64 serialNo = 0;
        const bool hasIdent = !ident.isEmpty();
        const bool valid = hasIdent && ParseUnsignedByPrefix(ident, &serialNo) &&
                           serialNo <= std::numeric_limits<U32>::max();
        // A serial number that does not parse must not let the next connect take whichever
        // probe answers first: no host interface, so the connect fails until it is corrected.
        const int connectMode = hasIdent && !valid ? HOST_IF_NONE : HOST_IF_USB;
        if (!PostParam(ID_SET_HOST_IF, device, DEV_CONFIG_HOST_IF, U64(connectMode)) ||
            !PostParam(ID_SET_HOST_IF, device, DEV_CONFIG_USB_SERIAL_NO, valid ? serialNo : 0) ||
            !PostParam(ID_SET_HOST_IF, device, DEV_CONFIG_USE_SERIAL_NO, valid ? 1 : 0))
            return;
        if (hasIdent && !valid)
            ACTION_SetError(ID_SET_HOST_IF, MsgWithDetail(MSG_INVALID_PARAMETER, QuoteIfBlank(ident)));
    } else {
        // Decided on the interface value and the host the probe will be given, whatever name or
        // number the script spelt them with.
        QString peer;
        if (!RestrictedMode_DecidePeer(ID_SET_HOST_IF,
                                       ident.isEmpty() ? QLatin1String(kDefaultProbeHost) : ident, &peer)) {
            ACTION_SetError(ID_SET_HOST_IF, QStringLiteral("refused in restricted mode"), ident);
            return;
        }
        if (!PostParam(ID_SET_HOST_IF, device, DEV_CONFIG_HOST_IF, HOST_IF_IP) ||
            !PostParamStr(ID_SET_HOST_IF, device, DEV_CONFIG_HOST_NAME, peer))
            return;
    }
    // The echo shows the arguments as they were taken.
    if (ident.isEmpty())
        ACTION_SetArgs(ID_SET_HOST_IF, hostIF);
    else
        ACTION_SetArgs(ID_SET_HOST_IF, hostIF, ident);
}

void CMainWindow::OnActionSetTargetIFTriggered()
{
    BeginCall(ID_SET_TARGET_IF);
    if (!ACTION_CheckArgCount(ID_SET_TARGET_IF, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(ID_SET_TARGET_IF), 0);
    I64 value = -1;
    const bool known =
        Const_GetValue(text, &value) == 0 && (value == TARGET_IF_JTAG || value == TARGET_IF_SWD ||
                                              value == TARGET_IF_FINE || value == TARGET_IF_CJTAG);
    if (!known) {
        ACTION_SetError(ID_SET_TARGET_IF, MsgWithDetail(MSG_UNKNOWN_TARGET_IF, text));
        return;
    }
    if (CDevice *device = DeviceOrError(ID_SET_TARGET_IF))
        PostParam(ID_SET_TARGET_IF, device, DEV_CONFIG_TARGET_IF, U64(value));
}

void CMainWindow::OnActionSetTIFSpeedTriggered()
{
    BeginCall(ID_SET_TIF_SPEED);
    if (!ACTION_CheckArgCount(ID_SET_TIF_SPEED, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(ID_SET_TIF_SPEED), 0);
    I32 hz = 0;
    if (InterfaceSpeed_Parse(text, &hz) != TIF_SPEED_OK) {
        ACTION_SetError(ID_SET_TIF_SPEED, MsgWithDetail(MSG_INVALID_NUMBER, text));
        return;
    }
    if (CDevice *device = DeviceOrError(ID_SET_TIF_SPEED))
        PostParam(ID_SET_TIF_SPEED, device, DEV_CONFIG_SPEED, U64(hz));
}

void CMainWindow::OnActionSetJTAGConfigTriggered()
{
    BeginCall(ID_SET_JTAG_CONFIG);
    if (!ACTION_CheckArgCount(ID_SET_JTAG_CONFIG, ACTION_ALL_ARGS))
        return;
    CDevice *device = DeviceOrError(ID_SET_JTAG_CONFIG);
    if (!device)
        return;
    const QStringList arguments = ACTION_GetArgs(ID_SET_JTAG_CONFIG);
    struct CHAIN_VALUE
    {
        int SysVarId;
        int Param;
    };
    // DRPre, then IRLen; a refused one leaves its variable as it was and the other is still set.
    const CHAIN_VALUE values[] = {{VAR_TIF_SCAN_CHAIN_POS, DEV_CONFIG_DR_PRE},
                                  {VAR_TIF_SCAN_CHAIN_LEN, DEV_CONFIG_IR_PRE}};
    QString refused;
    bool anyAccepted = false;
    U64 lastValue = 0;
    for (int i = 0; i < 2; i++) {
        SYS_VAR *row = SysVar_GetRow(values[i].SysVarId);
        I64 value = 0;
        if (!row || !ParseSysVarValue(row, arguments.value(i), &value)) {
            if (refused.isEmpty())
                refused = arguments.value(i);
            continue;
        }
        SysVar_SetValue(row, U64(value), false);
        lastValue = SysVar_GetValue(row);
        anyAccepted = true;
        if (!PostParam(ID_SET_JTAG_CONFIG, device, values[i].Param, lastValue))
            return;
    }
    if (anyAccepted &&
        !PostParam(ID_SET_JTAG_CONFIG, device, DEV_CONFIG_MULTIPLE_TARGETS, lastValue != 0 ? 1 : 0))
        return;
    if (!refused.isEmpty())
        ACTION_SetError(ID_SET_JTAG_CONFIG, MsgText(MSG_INVALID_PARAMETER), refused);
}

// ---- QLT search ranges

void CMainWindow::OnActionAddQLTSearchRangeTriggered()
{
    BeginCall(ID_ADD_QLT_SEARCH_RANGE);
    if (!ACTION_CheckArgCount(ID_ADD_QLT_SEARCH_RANGE, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_ADD_QLT_SEARCH_RANGE);
    U64 address = 0;
    U64 size = 0;
    if (!ParseUnsignedByPrefix(arguments.value(0), &address)) {
        ACTION_SetError(ID_ADD_QLT_SEARCH_RANGE, MsgText(MSG_INVALID_PARAMETER), arguments.value(0));
        return;
    }
    if (!ParseUnsignedByPrefix(arguments.value(1), &size)) {
        ACTION_SetError(ID_ADD_QLT_SEARCH_RANGE, MsgText(MSG_INVALID_PARAMETER), arguments.value(1));
        return;
    }
    CDevice *device = DeviceOrError(ID_ADD_QLT_SEARCH_RANGE);
    if (!device)
        return;
    if (m_QLTRangeCount >= kMaxQLTSearchRanges) {
        CDevice::LogWarnMsg(kQLTListFull);
        ACTION_SetError(ID_ADD_QLT_SEARCH_RANGE, QLatin1String(kQLTListFull));
        return;
    }
    // The entry lies beyond the count the device reads, so it is written here; the new count
    // reaches the device thread through the job queue, after the entry.
    DEV_QLT_RANGE &range = DevConfig_Get()->QLTRanges[m_QLTRangeCount];
    range.Address = address;
    range.Size = U32(size);
    if (PostParam(ID_ADD_QLT_SEARCH_RANGE, device, DEV_CONFIG_QLT_RANGE_COUNT, U64(m_QLTRangeCount + 1)))
        m_QLTRangeCount++;
}

int CMainWindow::GetQLTSearchRangeCount() const
{
    return m_QLTRangeCount;
}

void CMainWindow::OnProjectClosedClearTargetLists()
{
    // Lists a project fills must not pass to the next project.
    m_QLTRangeCount = 0;
    m_ProjectRelocations.clear();
    // The user's session-save flags, unless the user chose others while the project was open.
    if (m_ProjectSessionSaveFlags) {
        SYS_VAR *row = SysVar_GetRow(PREF_SESSION_SAVE_FLAGS);
        if (SysVar_GetValue(row) == m_ProjectSessionSaveFlags->second)
            SysVar_SetValue(row, m_ProjectSessionSaveFlags->first, false);
        m_ProjectSessionSaveFlags.reset();
    }
    if (CDevice *device = CDevice::GetExisting())
        device->SetConfigParamAsync(DEV_CONFIG_QLT_RANGE_COUNT, 0);
    CorePlugin_SetProjectPath(QString());
    // A project's OS-awareness plug-in leaves with it.
    OSPluginHost_UnloadAll();
    MainWindow_UnloadPluginScript(PLUGIN_SCRIPT_OS);
    RefreshRtosWindow();
}

// ---- Files the project refers to

void CMainWindow::OnActionProjectAddSvdFileTriggered()
{
    BeginCall(ID_ADD_SVD_FILE);
    if (!ACTION_CheckArgCount(ID_ADD_SVD_FILE, ACTION_ALL_ARGS))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_ADD_SVD_FILE), 0);
    const QString resolved = CFileFinder::GetInstance()->ResolvePath(given, false);
    if (resolved.isEmpty() || !VFile::FileExists(resolved)) {
        ACTION_SetError(ID_ADD_SVD_FILE,
                        MsgWithDetail(MSG_FILE_NOT_FOUND, resolved.isEmpty() ? given : resolved));
        return;
    }
    if (!VFile::MatchesFilter(QFileInfo(resolved).fileName().toLower(), QStringLiteral("*.svd *.xml"))) {
        ACTION_SetError(ID_ADD_SVD_FILE, MsgWithDetail(MSG_INVALID_PARAMETER, resolved));
        return;
    }
    CProject::GetInstance()->AddSvdFile(resolved);
}

void CMainWindow::OnActionProjectAddRootPathTriggered()
{
    BeginCall(ID_ADD_ROOT_PATH);
    if (!ACTION_CheckArgCount(ID_ADD_ROOT_PATH, ACTION_ALL_ARGS))
        return;
    CFileFinder::GetInstance()->AddRootPath(ArgAt(ACTION_GetArgs(ID_ADD_ROOT_PATH), 0));
    OnFilePathResolutionSettingsChanged(); // may find files that were missing
}

void CMainWindow::OnActionProjectAddSearchPathTriggered()
{
    BeginCall(ID_ADD_SEARCH_PATH);
    if (!ACTION_CheckArgCount(ID_ADD_SEARCH_PATH, ACTION_ALL_ARGS))
        return;
    CFileFinder *finder = CFileFinder::GetInstance();
    finder->AddSearchPath(
        VFile::CleanPath(CFileFinder::ExpandPath(ArgAt(ACTION_GetArgs(ID_ADD_SEARCH_PATH), 0))));
    finder->ClearCaches();
    OnFilePathResolutionSettingsChanged(); // may find files that were missing
}

void CMainWindow::OnActionProjectAddFileAliasTriggered()
{
    BeginCall(ID_ADD_FILE_ALIAS);
    if (!ACTION_CheckArgCount(ID_ADD_FILE_ALIAS, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_ADD_FILE_ALIAS);
    CFileFinder::GetInstance()->AddFileAlias(arguments.value(0), arguments.value(1));
    OnFilePathResolutionSettingsChanged(); // may find files that were missing
}

void CMainWindow::OnActionProjectAddPathSubstituteTriggered()
{
    BeginCall(ID_ADD_PATH_SUBSTITUTE);
    if (!ACTION_CheckArgCount(ID_ADD_PATH_SUBSTITUTE, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_ADD_PATH_SUBSTITUTE);
    CFileFinder::GetInstance()->AddPathSubstitute(arguments.value(0), arguments.value(1));
    OnFilePathResolutionSettingsChanged(); // may find files that were missing
}

// ---- Plug-ins

void CMainWindow::OnActionProjectSetCorePluginTriggered()
{
    BeginCall(ID_SET_CORE_PLUGIN);
    if (!ACTION_CheckArgCount(ID_SET_CORE_PLUGIN, ACTION_ALL_ARGS))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_CORE_PLUGIN), 0);
    QString path;
    switch (PluginLibrary_Locate(given, PluginLibrary_CurrentPlaces(), &path)) {
    case PLUGIN_LIBRARY_NOT_FOUND:
        ACTION_SetError(ID_SET_CORE_PLUGIN, MsgWithDetail(MSG_FILE_NOT_FOUND, path));
        return;
    case PLUGIN_LIBRARY_NOT_ALLOWED: {
        const QString text =
            QStringLiteral(
                "Core support plugin refused: libraries load only from the install's plugin folders "
                "or a trusted project's folder: ") +
            path;
        LOG_Error(text);
        ACTION_SetError(ID_SET_CORE_PLUGIN, text);
        return;
    }
    case PLUGIN_LIBRARY_OK:
        break;
    }
    LOG_Info(QStringLiteral("Core support plugin library: ") + path);
    CProject *project = CProject::GetInstance();
    if (path != project->GetCorePluginPath()) {
        project->SetCorePluginPath(path);
        // Located in a plug-in folder or a trusted project's folder: approved for the host.
        CorePlugin_SetProjectPath(path, true);
    } else if (CorePlugin_IsActive()) {
        return;
    }
    CDevice *device = CDevice::GetExisting();
    const U32 coreId = device ? device->GetTargetInfo().CoreId : 0;
    if (coreId == 0)
        return; // loaded when a device is selected
    if (InitCorePlugin(int(coreId), false) == CORE_SETUP_FAILED)
        ACTION_SetError(ID_SET_CORE_PLUGIN,
                        QStringLiteral("Target core support plugin could not be loaded: ") + path);
}

// A plug-in script's path resolved as the project's files are, canonical; empty (and the
// command's error set) when it names no file.
static QString ResolvePluginScriptPath(int actionId, const QString &given)
{
    const QString projectDir = RestrictedMode_GetProjectDir();
    QString resolved = CFileFinder::GetInstance()->ResolvePath(given, false);
    // A name the finder did not place is the project's, never the working directory's.
    if (!resolved.isEmpty() && QFileInfo(resolved).isRelative())
        resolved = projectDir.isEmpty() ? QString() : QDir(projectDir).filePath(resolved);
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) {
        ACTION_SetError(actionId, MsgText(MSG_FILE_NOT_FOUND) + QLatin1Char(' ') +
                                      (resolved.isEmpty() ? given : resolved));
        return QString();
    }
    return QFileInfo(resolved).canonicalFilePath();
}

void CMainWindow::LoadOSPluginScript(const QString &given)
{
    const QString resolved = ResolvePluginScriptPath(ID_SET_OS_PLUGIN, given);
    if (resolved.isEmpty())
        return;
    // The script and the library exclude each other.
    MainWindow_UnloadPluginScript(PLUGIN_SCRIPT_OS);
    OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    const MAINWINDOW_PLUGIN_SERVICES *services = MainWindow_GetPluginServices();
    if (!services || !services->LoadScript || services->LoadScript(PLUGIN_SCRIPT_OS, resolved) != 0) {
        ACTION_SetError(ID_SET_OS_PLUGIN,
                        QStringLiteral("OS awareness script could not be loaded: ") + resolved);
        return;
    }
    LOG_Info(QStringLiteral("OS awareness script loaded: ") + resolved);
    OnJavaScriptLoaded(resolved, PLUGIN_SCRIPT_OS);
}

void CMainWindow::OnActionProjectSetOSPluginTriggered()
{
    BeginCall(ID_SET_OS_PLUGIN);
    if (!ACTION_CheckArgCount(ID_SET_OS_PLUGIN, ACTION_ALL_ARGS))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_OS_PLUGIN), 0);
    if (given.trimmed().endsWith(QLatin1String(".js"), Qt::CaseInsensitive)) {
        LoadOSPluginScript(given.trimmed());
        return;
    }
    // The library is found and approved as a core plug-in is; the host loads exactly the
    // canonical file found, never a name the system loader would search for.
    QString path;
    switch (PluginLibrary_Locate(given, PluginLibrary_CurrentPlaces(), &path)) {
    case PLUGIN_LIBRARY_NOT_FOUND:
        LOG_Warning(QStringLiteral("OS awareness plugin not found: ") + path);
        ACTION_SetError(ID_SET_OS_PLUGIN,
                        QStringLiteral("Plugin libary was not found or could not be loaded"));
        return;
    case PLUGIN_LIBRARY_NOT_ALLOWED: {
        const QString text =
            QStringLiteral(
                "OS awareness plugin refused: libraries load only from the install's plugin folders "
                "or a trusted project's folder: ") +
            path;
        LOG_Error(text);
        ACTION_SetError(ID_SET_OS_PLUGIN, text);
        return;
    }
    case PLUGIN_LIBRARY_OK:
        break;
    }
    MainWindow_UnloadPluginScript(PLUGIN_SCRIPT_OS);
    OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    if (!OSPluginHost_Load(path)) {
        ACTION_SetError(ID_SET_OS_PLUGIN, OSPluginHost_GetLoadError());
        return;
    }
    emit PluginLoaded(path, PLUGIN_TYPE_NATIVE_OS);
}

void CMainWindow::OnActionProjectSetDasmPluginTriggered()
{
    BeginCall(ID_SET_DASM_PLUGIN);
    if (!ACTION_CheckArgCount(ID_SET_DASM_PLUGIN, ACTION_ALL_ARGS))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_DASM_PLUGIN), 0).trimmed();
    const QString resolved = ResolvePluginScriptPath(ID_SET_DASM_PLUGIN, given);
    if (resolved.isEmpty())
        return;
    MainWindow_UnloadPluginScript(PLUGIN_SCRIPT_DISASSEMBLY);
    const MAINWINDOW_PLUGIN_SERVICES *services = MainWindow_GetPluginServices();
    if (!services || !services->LoadScript ||
        services->LoadScript(PLUGIN_SCRIPT_DISASSEMBLY, resolved) != 0) {
        ACTION_SetError(ID_SET_DASM_PLUGIN,
                        QStringLiteral("Disassembly support plugin could not be loaded: ") + resolved);
        return;
    }
    LOG_Output(QStringLiteral("Disassembly support plugin loaded: ") + resolved, MSG_TO_ALL | MSG_KIND_INFO);
    OnJavaScriptLoaded(resolved, PLUGIN_SCRIPT_DISASSEMBLY);
}

// ---- Semihosting

void CMainWindow::OnActionSetSemihostingTriggered()
{
    BeginCall(ID_SET_SEMIHOSTING);
    if (!ACTION_CheckArgCount(ID_SET_SEMIHOSTING, ACTION_ALL_ARGS))
        return;
    bool on = false;
    if (!ParseOnOff(ID_SET_SEMIHOSTING, ArgAt(ACTION_GetArgs(ID_SET_SEMIHOSTING), 0), &on))
        return;
    CSemiHost *semiHost = CSemiHost::GetInstance();
    if (!on) {
        semiHost->Deinit();
        return;
    }
    if (semiHost->Init() != 0)
        ACTION_SetError(ID_SET_SEMIHOSTING, QStringLiteral("Semihosting could not be switched on."));
}

void CMainWindow::OnActionConfigSemihostingTriggered()
{
    BeginCall(ID_CONFIG_SEMIHOSTING);
    if (!ACTION_CheckArgCount(ID_CONFIG_SEMIHOSTING, ACTION_ALL_ARGS))
        return;
    QString config = ArgAt(ACTION_GetArgs(ID_CONFIG_SEMIHOSTING), 0);
    // A restricted project's script cannot grant its own target program host file access.
    if (ACTION_IsScriptCall() && !RestrictedMode_IsTrusted()) {
        bool removed = false;
        config = WithoutGrants(config, &removed);
        if (removed)
            LOG_Warning(QStringLiteral("Project.ConfigSemihosting: host file permissions of a restricted "
                                       "project are ignored"));
    }
    // The terminal parses and checks the text and hands it on to semihosting.
    CTerminalWindow::GetInstance()->ConfigSemihosting(config);
}

// ---- Breakpoints and trace

void CMainWindow::OnActionProjectSetBPTypeTriggered()
{
    BeginCall(ID_SET_BP_TYPE);
    if (!ACTION_CheckArgCount(ID_SET_BP_TYPE, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(ID_SET_BP_TYPE), 0);
    I64 value = -1;
    if (Const_GetValue(text, &value) != 0 || value < BP_TYPE_ANY || value > BP_TYPE_SOFT) {
        ACTION_SetError(ID_SET_BP_TYPE, MsgWithDetail(MSG_INVALID_PARAMETER, text));
        return;
    }
    SysVar_SetValue(SysVar_GetRow(VAR_BREAKPOINT_TYPE), U64(value), false);
    OnSysVarChanged(VAR_BREAKPOINT_TYPE, value);
}

void CMainWindow::OnActionProjectSetTraceTimingTriggered()
{
    BeginCall(ID_SET_TRACE_TIMING);
    if (!ACTION_CheckArgCount(ID_SET_TRACE_TIMING, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_SET_TRACE_TIMING);
    I32 delays[4] = {};
    for (int i = 0; i < 4; i++) {
        if (!ParseI32Decimal(arguments.value(i), &delays[i])) {
            ACTION_SetError(ID_SET_TRACE_TIMING, MsgText(MSG_INVALID_PARAMETER), arguments.value(i));
            return;
        }
        delays[i] -= delays[i] % kTraceDelayStep; // toward zero
    }
    const int sysVars[4] = {VAR_TRACE_PORT_DELAY_0, VAR_TRACE_PORT_DELAY_1, VAR_TRACE_PORT_DELAY_2,
                            VAR_TRACE_PORT_DELAY_3};
    for (int i = 0; i < 4; i++)
        SysVar_SetValue(SysVar_GetRow(sysVars[i]), U64(U32(delays[i])), false);
    CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return;
    const U32 portWidth = U32(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_PORT_WIDTH)));
    const std::string command = CDevice::BuildTraceSampleAdjustCmd(portWidth, delays);
    if (device->ExecVortaCmdAsync(command.c_str(), true) != 0)
        ACTION_SetError(ID_SET_TRACE_TIMING,
                        QStringLiteral("The trace timing could not be passed to the probe."));
}

void CMainWindow::OnActionProjectSetTraceFileTriggered()
{
    BeginCall(ID_SET_TRACE_FILE);
    if (!ACTION_CheckArgCount(ID_SET_TRACE_FILE, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_SET_TRACE_FILE);
    // The trace store writes to the path decided here, never to another reading of the argument.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(ID_SET_TRACE_FILE, arguments.value(0));
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(ID_SET_TRACE_FILE, MsgWithDetail(MSG_INVALID_FILENAME, arguments.value(0)) +
                                               QStringLiteral(" (") + decision.Refusal + QLatin1Char(')'));
        return;
    }
    const QString path = decision.Path;
    if (!path.isEmpty() && !VFile::IsValidPath(path)) {
        ACTION_SetError(ID_SET_TRACE_FILE, MsgWithDetail(MSG_INVALID_FILENAME, path));
        return;
    }
    // A cut path would name another file.
    if (path.toUtf8().size() >= kTraceFilePathSize) {
        ACTION_SetError(ID_SET_TRACE_FILE,
                        MsgWithDetail(MSG_INVALID_FILENAME, path) + QStringLiteral(" (path too long)"));
        return;
    }
    U64 maxSize = 0;
    bool sizeOk = false;
    maxSize = arguments.value(1).trimmed().toULongLong(&sizeOk, 10);
    if (!sizeOk) {
        ACTION_SetError(ID_SET_TRACE_FILE, MsgText(MSG_INVALID_PARAMETER), arguments.value(1));
        return;
    }
    bool keepOk = false;
    const bool keepStart = Util::ParseBool(arguments.value(2), &keepOk);
    if (!keepOk) {
        ACTION_SetError(ID_SET_TRACE_FILE, MsgText(MSG_INVALID_PARAMETER), arguments.value(2));
        return;
    }
    SYS_VAR *pathRow = SysVar_GetRow(VAR_TRACE_FILE_PATH);
    const QByteArray encoded = path.toUtf8();
    SysVar_SetValueFromText(pathRow, encoded.constData(), false);
    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_FILE_MAX_SIZE), maxSize, false);
    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_FILE_KEEP_START), keepStart ? 1 : 0, false);
    const CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected()) {
        const QString text = QStringLiteral("Trace file not yet supported. Support will be added soon.");
        LOG_Error(text);
        ACTION_SetError(ID_SET_TRACE_FILE, text);
    }
}

// ---- Console log file

void CMainWindow::OnActionProjectSetConsoleLogFileTriggered()
{
    BeginCall(ID_SET_CONSOLE_LOG_FILE);
    if (!ACTION_CheckArgCount(ID_SET_CONSOLE_LOG_FILE, ACTION_ALL_ARGS))
        return;
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console) {
        ACTION_SetError(ID_SET_CONSOLE_LOG_FILE, QStringLiteral("There is no console window."));
        return;
    }
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_CONSOLE_LOG_FILE), 0);
    // The log is written to the path decided here, never to another reading of the argument.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(ID_SET_CONSOLE_LOG_FILE, given);
    // An empty path (nothing to decide on) ends the console's log.
    if (decision.Path.isEmpty() && decision.Refusal.isEmpty()) {
        console->SetLogFile(QString());
        return;
    }
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(ID_SET_CONSOLE_LOG_FILE, MsgWithDetail(MSG_INVALID_FILENAME, given) +
                                                     QStringLiteral(" (") + decision.Refusal +
                                                     QLatin1Char(')'));
        return;
    }
    // A restricted script's log opens through the file gateway, confined to the project's folder.
    QString reason;
    const bool opened = !decision.Confined
                            ? console->SetLogFile(decision.Path)
                            : FileGateway_OpenLogFile(VFile::LOG_FILE_CONSOLE, decision.Path, true, &reason);
    if (!opened && !reason.isEmpty())
        LOG_Warning(QStringLiteral("Console log file %1 could not be opened: %2").arg(decision.Path, reason));
    if (!VFile::IsValidPath(decision.Path) || !opened) {
        ACTION_SetError(ID_SET_CONSOLE_LOG_FILE, MsgWithDetail(MSG_INVALID_FILENAME, decision.Path));
        return;
    }
    ACTION_SetArgs(ID_SET_CONSOLE_LOG_FILE, Util::QuotePathIfNeeded(decision.Path));
}

void CMainWindow::OnActionProjectSetTerminalLogFileTriggered()
{
    BeginCall(ID_SET_TERMINAL_LOG_FILE);
    if (!ACTION_CheckArgCount(ID_SET_TERMINAL_LOG_FILE, ACTION_ALL_ARGS))
        return;
    const QString given = ArgAt(ACTION_GetArgs(ID_SET_TERMINAL_LOG_FILE), 0);
    // A restricted project writes only inside its folder; the log goes to the decided path.
    const RESTRICTED_WRITE_PATH decision = RestrictedMode_DecideWrite(ID_SET_TERMINAL_LOG_FILE, given);
    if (decision.Path.isEmpty() && decision.Refusal.isEmpty()) {
        CTerminalWindow::GetInstance()->SetLogFile(QString());
        return;
    }
    if (!decision.Refusal.isEmpty()) {
        ACTION_SetError(ID_SET_TERMINAL_LOG_FILE, MsgWithDetail(MSG_INVALID_FILENAME, given) +
                                                      QStringLiteral(" (") + decision.Refusal +
                                                      QLatin1Char(')'));
        return;
    }
    if (!VFile::IsValidPath(decision.Path) || CTerminalWindow::GetInstance()->SetLogFile(
                                                  decision.Path, decision.Confined) != TERMINAL_LOG_STARTED) {
        ACTION_SetError(ID_SET_TERMINAL_LOG_FILE, MsgWithDetail(MSG_INVALID_FILENAME, decision.Path));
        return;
    }
    ACTION_SetArgs(ID_SET_TERMINAL_LOG_FILE, Util::QuotePathIfNeeded(decision.Path));
}

void CMainWindow::OnActionProjectDisableSessionSaveTriggered()
{
    BeginCall(ID_DISABLE_SESSION_SAVE);
    if (!ACTION_CheckArgCount(ID_DISABLE_SESSION_SAVE, ACTION_ALL_ARGS))
        return;
    const QString text = ArgAt(ACTION_GetArgs(ID_DISABLE_SESSION_SAVE), 0);
    U64 flags = 0;
    if (!ParseUnsignedByPrefix(text, &flags) || flags > std::numeric_limits<U32>::max()) {
        ACTION_SetError(ID_DISABLE_SESSION_SAVE, MsgWithDetail(MSG_INVALID_PARAMETER, text));
        return;
    }
    // The project decides for as long as it is open: the user's stored preference stays as it is
    // and its value comes back when the project closes.
    SYS_VAR *row = SysVar_GetRow(PREF_SESSION_SAVE_FLAGS);
    const U64 user = m_ProjectSessionSaveFlags ? m_ProjectSessionSaveFlags->first : SysVar_GetValue(row);
    SysVar_KeepStoredPreference(PREF_SESSION_SAVE_FLAGS);
    SysVar_SetValue(row, flags, false);
    m_ProjectSessionSaveFlags = qMakePair(user, flags);
}

// The trace source and the trace port width are system variables: the command hands its one
// argument to Edit.SysVar, which parses and checks it, and reports what Edit.SysVar reported.
void CMainWindow::SetSysVarFromCommand(int id, int varId)
{
    BeginCall(id);
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString value = ArgAt(ACTION_GetArgs(id), 0);
    BeginCall(ACTION_ID_EDIT_SYSVAR);
    ACTION_SetArgs(ACTION_ID_EDIT_SYSVAR, SysVar_GetName(varId), value);
    OnActionEditSysVarTriggered();
    const QString error = ACTION_GetError(ACTION_ID_EDIT_SYSVAR);
    if (!error.isEmpty()) {
        ACTION_SetError(id, error);
        return;
    }
    ACTION_SetResult(id, ACTION_GetResult(ACTION_ID_EDIT_SYSVAR));
}

void CMainWindow::OnActionProjectSetTraceSourceTriggered()
{
    SetSysVarFromCommand(ID_SET_TRACE_SOURCE, VAR_TRACE_SOURCE);
}

void CMainWindow::OnActionProjectSetTracePortWidthTriggered()
{
    SetSysVarFromCommand(ID_SET_TRACE_PORT_WIDTH, VAR_TRACE_PORT_WIDTH);
}

void CMainWindow::OnActionProjectSetMemZoneRunningTriggered()
{
    BeginCall(ID_SET_MEM_ZONE_RUNNING);
    if (!ACTION_CheckArgCount(ID_SET_MEM_ZONE_RUNNING, ACTION_ALL_ARGS))
        return;
    const QString zone = ArgAt(ACTION_GetArgs(ID_SET_MEM_ZONE_RUNNING), 0).trimmed();
    const QByteArray bytes = zone.toUtf8();
    // A name cut to fit the variable would name another zone: refused whole.
    if (bytes.size() >= kMemZoneTextSize || bytes.contains('\0')) {
        ACTION_SetError(ID_SET_MEM_ZONE_RUNNING, MsgWithDetail(MSG_INVALID_PARAMETER, QuoteIfBlank(zone)));
        return;
    }
    const QString zoneError = CheckMemZoneRunning(zone);
    if (!zoneError.isEmpty()) {
        // The running accesses keep the zone they had: a wrong name would make each of them fail.
        ACTION_SetError(ID_SET_MEM_ZONE_RUNNING, zoneError);
        return;
    }
    SysVar_SetValueFromText(SysVar_GetRow(VAR_MEM_ZONE_RUNNING), bytes.constData(), false);
}

QString CMainWindow::CheckMemZoneRunning(const QString &zone) const
{
    if (zone.isEmpty() || zone == QLatin1String(kDefaultMemZone))
        return QString();
    const CDevice *device = CDevice::GetExisting();
    // Without a connection the zones are not known yet; the device checks the name when it
    // resolves an access.
    if (!device || !device->IsConnected())
        return QString();
    const DEVICE_TARGET_INFO info = device->GetTargetInfo();
    QStringList names;
    for (int i = 0; i < info.MemZoneCount && i < DEVICE_MAX_MEM_ZONES; i++) {
        const QString name =
            QString::fromUtf8(info.MemZones[i], int(strnlen(info.MemZones[i], DEVICE_MEM_ZONE_NAME_SIZE)));
        if (name == zone)
            return QString();
        names += name;
    }
    char buffer[MSG_TEXT_SIZE];
    QString text = QString::fromUtf8(
        Msg_GetMessage(MSG_NO_SUCH_MEM_ZONE, buffer, int(sizeof(buffer)), zone.toUtf8().constData()));
    if (!names.isEmpty())
        text += QStringLiteral(". Available memory zones: ") + names.join(QStringLiteral(", ")) +
                QLatin1Char('.');
    return text;
}

void CMainWindow::OnActionProjectRelocateSymbolsTriggered()
{
    BeginCall(ID_RELOCATE_SYMBOLS);
    if (!ACTION_CheckArgCount(ID_RELOCATE_SYMBOLS, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_RELOCATE_SYMBOLS);
    const QString symbols = ArgAt(arguments, 0).trimmed();
    const QString offsetText = ArgAt(arguments, 1).trimmed();
    bool ok = false;
    const I64 offset = offsetText.toLongLong(&ok, 0);
    if (!ok) {
        ACTION_SetError(ID_RELOCATE_SYMBOLS, MsgText(MSG_INVALID_PARAMETER) + QStringLiteral(" \"") +
                                                 offsetText + QLatin1Char('"'));
        return;
    }
    const QByteArray selector = symbols.toUtf8();
    const QString refused =
        MsgText(MSG_INVALID_PARAMETER) + QStringLiteral(" \"") + symbols + QLatin1Char('"');
    // A selector cut to its first characters would move other symbols than the ones named.
    if (selector.isEmpty() || selector.size() > ELFAPI_RELOC_SPEC_MAX) {
        ACTION_SetError(ID_RELOCATE_SYMBOLS, refused);
        return;
    }
    QMutexLocker locker(&ELF_ModelMutex);
    ELFAPI_RELOC_RANGE probe = {};
    if (selector != "*" && selector.contains('-') &&
        (ELFAPI_ResolveRelocRange(selector.constData(), &probe) != 0 || probe.End <= probe.Start)) {
        ACTION_SetError(ID_RELOCATE_SYMBOLS, refused);
        return;
    }
    // A name is checked against the program the project opens (it may not be open yet, or
    // another program may be): see ReportUnresolvedRelocations.
    // Symbol tables are built when a program opens: the rule moves the symbols of the next
    // program opened, never half of the open one's tables.
    m_ProjectRelocations.append({selector, offset});
}

void CMainWindow::ApplyProjectRelocations()
{
    ELF_Close();
    ELFAPI_FreeRelocRanges();
    for (const auto &[selector, offset] : std::as_const(m_ProjectRelocations))
        ELFAPI_AddRelocRange(selector.constData(), offset);
}

void CMainWindow::ReportUnresolvedRelocations()
{
    QMutexLocker locker(&ELF_ModelMutex);
    for (const auto &[selector, offset] : std::as_const(m_ProjectRelocations)) {
        ELFAPI_RELOC_RANGE range = {};
        if (ELFAPI_ResolveRelocRange(selector.constData(), &range) != 0)
            LOG_Error(QStringLiteral("Project.RelocateSymbols: the program has no section or symbol \"%1\": "
                                     "its symbols were not moved by %2")
                          .arg(QString::fromUtf8(selector))
                          .arg(offset));
    }
}

void CMainWindow::OnActionSetQLTTriggered()
{
    BeginCall(ID_SET_QLT);
    if (!ACTION_CheckArgCount(ID_SET_QLT, ACTION_ALL_ARGS))
        return;
    bool on = false;
    if (!ParseOnOff(ID_SET_QLT, ArgAt(ACTION_GetArgs(ID_SET_QLT), 0), &on))
        return;
    // The device's data streams read the variable when the target next starts or connects.
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), on ? 1 : 0, false);
}

namespace {

// Sets the SWO and CPU clock from their texts, both or neither; false after setting the
// command's error.
bool ApplySWOSpeeds(int id, const QString &swoText, const QString &cpuText)
{
    const I32 swoSpeed = Const_ParseSpeed(swoText.trimmed().toUtf8().constData());
    const I32 cpuSpeed = Const_ParseSpeed(cpuText.trimmed().toUtf8().constData());
    // Both or neither: a wrong CPU clock with a new SWO speed would garble every byte received.
    for (const auto &[speed, text] : {std::pair{swoSpeed, swoText}, std::pair{cpuSpeed, cpuText}}) {
        if (speed < 0) {
            ACTION_SetError(id, MsgWithDetail(MSG_INVALID_NUMBER, text));
            return false;
        }
    }
    SysVar_SetValue(SysVar_GetRow(VAR_SWO_SPEED), U64(swoSpeed), false);
    SysVar_SetValue(SysVar_GetRow(VAR_SWO_CPU_SPEED), U64(cpuSpeed), false);
    return true;
}

} // namespace

void CMainWindow::OnActionProjectConfigSWOTriggered()
{
    BeginCall(ID_CONFIG_SWO);
    if (!ACTION_CheckArgCount(ID_CONFIG_SWO, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_CONFIG_SWO);
    ApplySWOSpeeds(ID_CONFIG_SWO, ArgAt(arguments, 0), ArgAt(arguments, 1));
}

void CMainWindow::OnActionProjectSetSWOTriggered()
{
    BeginCall(ID_SET_SWO);
    if (!ACTION_CheckArgCount(ID_SET_SWO, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(ID_SET_SWO);
    bool on = false;
    // A typing error must not switch the trace off.
    if (!ParseOnOff(ID_SET_SWO, ArgAt(arguments, 0), &on))
        return;
    if (!ApplySWOSpeeds(ID_SET_SWO, ArgAt(arguments, 1), ArgAt(arguments, 2)))
        return;
    SYS_VAR *source = SysVar_GetRow(VAR_TRACE_SOURCE);
    const U64 current = SysVar_GetValue(source);
    // Off ends only SWO: a trace through the pins or the buffer stays as it is.
    const U64 next = on                                ? U64(TRACE_SOURCE_SWO_PIN)
                     : current == TRACE_SOURCE_SWO_PIN ? U64(TRACE_SOURCE_OFF)
                                                       : current;
    if (next != current)
        SysVar_SetValue(source, next, false);
}
