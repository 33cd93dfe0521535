// Opening, configuring and closing the connection through the probe host library, and what
// the library tells about the device, the probe's capabilities and the endianness.

#include "device/connection/ProbeConnection.h"

#include "device/log/DeviceLog.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/CString.h"
#include "foundation/Messages.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Runs a probe session from choosing the host interface to a connected target, and keeps copies of
// what the probe library answers. Connect goes through ConnectSimple, which opens the probe, reads
// its facts, sends the device name and settings and then connects. The capability, endianness and
// memory zone queries come after SetConnected(true) because they test that flag. The Update
// methods ask the probe first and take m_StateMutex just to store the result, so getters can copy
// records from other threads. The library version and function pointers must be stored before the
// queries that rely on them.
enum : int
{
    HOST_IF_USB = 1,
    HOST_IF_IP = 2,
    TARGET_IF_SWD = 1,
    POWER_ON_SETTLE_MS = 500,
    // Same numbering as FormatLibVersion: 61000 is shown as "6.10".
    STREAMING_TRACE_MIN_VERSION = 61000,
    STREAMING_TRACE_CAP_BIT = 1 << 5,
    RAWTRACE_CMD_GET_CAPS = 0x10,
    POWERTRACE_CMD_GET_CAPS = 4,
};

// Callers address this table by position through GetProbeCommandName (7 ScriptFile, 8 device, 9
// HideDeviceSelection, 10 SupplyPower), so a new keyword belongs at the end; inserting one earlier
// would send the wrong command.
const char *const s_ProbeCommandNames[] = {
    "SetQLTAddr", "SetQLTSearchRanges",        "ReadIntoTraceCache", "TraceSampleAdjust",
    "PortWidth",  "TRACE_SetEnableTimestamps", "SelectTraceSource",  "ScriptFile",
    "device",     "HideDeviceSelection",       "SupplyPower",
};

void OnProbeLog(const char *text)
{
    DeviceLog_Msg(text, PROBE_MSG_LOG);
}
void OnProbeError(const char *text)
{
    DeviceLog_Msg(text, PROBE_MSG_ERROR);
}
void OnProbeWarning(const char *text)
{
    DeviceLog_Msg(text, PROBE_MSG_WARNING);
}

// The firmware text ends before its build note.
void CutBefore(char *text, const char *marker)
{
    if (char *found = std::strstr(text, marker))
        *found = 0;
}

// The copy through memcpy lets a field sit at any byte offset of the record without an unaligned
// read; the bytes are taken in the host's own order.
U32 ReadU32(const U8 *record, U32 offset)
{
    U32 value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// Entries are 8 bytes, address then size: entry 2 has its address at offset + 16 and its size at
// offset + 20. The list ends at the first size of 0 or after PROBE_MAX_AREAS entries, so an area
// after a zero entry is not seen.
std::vector<DEVICE_ADDR_AREA> ReadAreas(const U8 *record, U32 offset)
{
    std::vector<DEVICE_ADDR_AREA> areas;
    for (U32 i = 0; i < PROBE_MAX_AREAS; i++) {
        const U32 size = ReadU32(record, offset + i * 8 + 4);
        if (size == 0)
            break;
        areas.push_back(DEVICE_ADDR_AREA{ReadU32(record, offset + i * 8), size});
    }
    return areas;
}

// Probe command values go into one "key=value" line: no line breaks or control characters.
bool IsPlainCommandValue(const char *value)
{
    // Read as unsigned, so the bytes of UTF-8 text from 0x80 up pass; as signed chars they would
    // be negative and fail the test against 0x20. An empty value passes.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(value); *c; c++) {
        if (*c < 0x20 || *c == 0x7F)
            return false;
    }
    return true;
}

// The family is the top byte of a core id. Of the families 1 to 19 that UpdateSupportedCoresList
// lets through its range test, this leaves 1, 3, 6 to 12, 14, 15 and 19.
bool IsCoreFamilyExcluded(int family)
{
    return family == 2 || family == 4 || family == 5 || family == 13 || family == 16 || family == 17 ||
           family == 18;
}

} // namespace

// ---- Log and simple queries

CProbeConnection::CProbeConnection(IProbeConnectionHost &host, CProbe *probe) : m_Host(host), m_Probe(probe)
{}

// The interface speed and the records under m_StateMutex keep their values; just the flags and the
// two endianness values go back to the start.
void CProbeConnection::ResetSession()
{
    SetConnected(false);
    SetConnectionLost(false);
    m_CodeEndian.store(0);
    m_DataEndian.store(0);
}

const char *CProbeConnection::GetProbeCommandName(int index)
{
    const int count = static_cast<int>(sizeof(s_ProbeCommandNames) / sizeof(s_ProbeCommandNames[0]));
    return index >= 0 && index < count ? s_ProbeCommandNames[index] : "";
}

// The number packs major, two digits of minor and a letter: 62101 gives 6, 21 and 1, so "6.21a",
// and 60502 gives "6.05b". A last part of 0 or above 26 has no letter and is left out.
std::string CProbeConnection::FormatLibVersion(int version)
{
    char text[32];
    const int major = version / 10000;
    const int minor = (version / 100) % 100;
    const int letter = version % 100;
    const char *pad = minor < 10 ? "0" : "";
    if (letter != 0 && letter <= 26)
        Str_snprintf(text, sizeof(text), "%d.%s%d%c", major, pad, minor, 'a' + letter - 1);
    else
        Str_snprintf(text, sizeof(text), "%d.%s%d", major, pad, minor);
    return text;
}

std::string CProbeConnection::GetVortaLibVersionText() const
{
    if (!IsConnected())
        return std::string();
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return FormatLibVersion(m_ProbeInfo.LibraryVersion);
}

U8 CProbeConnection::GetHWCapability(int index) const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return index >= 0 && index < HW_CAPABILITY_COUNT ? m_HWCaps[index] : 0;
}

DEVICE_TARGET_INFO CProbeConnection::GetTargetInfo() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_TargetInfo;
}

DEVICE_PROBE_INFO CProbeConnection::GetProbeInfo() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_ProbeInfo;
}

U64 CProbeConnection::GetSelectedRamStart() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // CoreId 0 stands for no device. The answer is then all ones, because 0 could be a real start
    // address.
    return m_TargetInfo.CoreId != 0 ? m_TargetInfo.RamStart : static_cast<U64>(-1);
}

std::string CProbeConnection::GetErrorMsg(int kind) const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return kind >= 0 && kind < DEVICE_ERR_COUNT ? m_ErrorMsgs[kind] : std::string();
}

void CProbeConnection::SetErrorMsg(int kind, const char *text)
{
    if (kind < 0 || kind >= DEVICE_ERR_COUNT)
        return;
    // Null is stored as an empty text, which clears the message; longer texts are cut to
    // DEV_CONFIG_PATH_SIZE - 1 bytes.
    std::string stored = text ? std::string(text).substr(0, DEV_CONFIG_PATH_SIZE - 1) : std::string();
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        m_ErrorMsgs[kind] = stored;
    }
    // Logged after the lock is released, from the local copy, so the log never runs under
    // m_StateMutex. Clearing a message logs nothing.
    if (!stored.empty())
        DeviceLog_Debug(stored.c_str());
}

void CProbeConnection::SetProbeFileFolder(const char *folder)
{
    // Stays empty when the folder is missing, is not a directory or was not given, and
    // IsAllowedProbeFile then refuses every path. The canonical form is stored because the paths
    // compared with it are resolved the same way.
    std::string canonical;
    if (folder && *folder) {
        const QString path = QFileInfo(QString::fromUtf8(folder)).canonicalFilePath();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            canonical = path.toStdString();
    }
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeFileFolder = canonical;
}

// A probe script or library log file: inside the folder the user chose, named by a path that
// stays there once links are followed, and (for a script) an existing regular file.
bool CProbeConnection::IsAllowedProbeFile(const char *path, bool mustExist) const
{
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        folder = m_ProbeFileFolder;
    }
    // The path ends up in a "key=value" command line, so a control character in it is refused here
    // along with an empty path or an unset folder.
    if (!path || !*path || folder.empty() || !IsPlainCommandValue(path))
        return false;
    const QFileInfo info(QString::fromUtf8(path));
    if (!info.isAbsolute())
        return false;
    QString resolved;
    if (info.exists()) {
        // An entry that is itself a link is refused here even if it leads back into the folder;
        // links in the directories above it are followed by canonicalFilePath and judged by where
        // they end.
        if (info.isSymLink() || !info.isFile())
            return false;
        resolved = info.canonicalFilePath();
    } else {
        if (mustExist)
            return false;
        // canonicalFilePath gives an empty text for a file that does not exist yet, so the parent
        // directory is resolved instead and the file name put back. A missing parent refuses the
        // path.
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (dir.isEmpty())
            return false;
        resolved = dir + QLatin1Char('/') + info.fileName();
    }
    const QString root = QString::fromStdString(folder);
    // The added slash makes the match end at a folder boundary: with the folder /work/app,
    // /work/app/a.txt passes and /work/app2/a.txt does not.
    return resolved.startsWith(root + QLatin1Char('/'));
}

// ---- Connection

int CProbeConnection::SelectHostIF()
{
    const DEV_CONFIG *config = DevConfig_Get();
    if (config->HostIF == HOST_IF_IP) {
        // Failure is the value 1 here, while the USB selections below report it with a negative
        // number.
        if (m_Probe->SelectIP(config->HostName) == 1) {
            DeviceLog_Warn("Connect: error during configuration of IP interface");
            return -1;
        }
        return 0;
    }
    if (config->HostIF == HOST_IF_USB) {
        // The serial number counts only when it is switched on and above 0; otherwise USB is
        // selected with argument 0.
        const int answer = config->UseSerialNo && config->USBSerialNo > 0
                               ? m_Probe->SelectBySerialNo(config->USBSerialNo)
                               : m_Probe->SelectUSB(0);
        if (answer < 0) {
            DeviceLog_Warn("Connect: serial number not found on usb");
            return -1;
        }
        return 0;
    }
    DeviceLog_Warn("Connect: unknown host interface");
    return -1;
}

// Success is judged by the answer text, not by the code: an empty answer returns 0. With a text in
// the answer the result is the library's code, or -1 when that code is 0, so a caller never reads
// an error as success.
int CProbeConnection::ExecVortaCmd(const char *command, int answerSize, char *answer, bool log)
{
    if (!answer || answerSize <= 0)
        return -1;
    // Cleared before anything else can fail, so the caller's buffer holds an empty text on the
    // early returns and old bytes are not taken for an error answer.
    std::memset(answer, 0, static_cast<size_t>(answerSize));
    if (!command)
        return -1;
    // A cut command would be another command: refuse it whole.
    if (std::strlen(command) >= DEVICE_COMMAND_SIZE) {
        char text[128];
        Str_snprintf(text, sizeof(text), "Error executing Vorta command: longer than %d characters",
                     DEVICE_COMMAND_SIZE - 1);
        DeviceLog_Error(text);
        return -1;
    }
    char buffer[DEVICE_COMMAND_SIZE] = {};
    Str_CopyBounded(buffer, command, sizeof(buffer));
    const int code = m_Probe->ExecCommand(buffer, answer, answerSize);
    // The terminator is set here so that reading the answer as text stays within the buffer,
    // whatever the library wrote.
    answer[answerSize - 1] = 0;
    char text[DEVICE_COMMAND_SIZE + 640];
    if (answer[0]) {
        Str_snprintf(text, sizeof(text), "Error executing Vorta command \"%s\": %s", buffer, answer);
        DeviceLog_Error(text);
        return code != 0 ? code : -1;
    }
    if (log) {
        Str_snprintf(text, sizeof(text), "Executed Vorta command \"%s\"", buffer);
        DeviceLog_Info(text);
    }
    return 0;
}

int CProbeConnection::SetSuppressDeviceSelectionDialog(bool suppress)
{
    char command[64];
    Str_snprintf(command, sizeof(command), "%s=%s", GetProbeCommandName(9), suppress ? "1" : "0");
    char answer[128];
    return ExecVortaCmd(command, sizeof(answer), answer, true);
}

int CProbeConnection::ExecVortaScript(const char *path)
{
    if (!IsAllowedProbeFile(path, true)) {
        DeviceLog_Warn("Probe script file refused: it must be a regular file in the project folder");
        return -1;
    }
    char text[256];
    DeviceLog_Debug(Msg_GetText(197, text, sizeof(text)));
    // Room for more than ExecVortaCmd accepts: a line that is too long arrives there still too
    // long and is refused whole, rather than being cut to fit and naming another file.
    char command[DEVICE_COMMAND_SIZE + 16];
    Str_snprintf(command, sizeof(command), "%s=%s", GetProbeCommandName(7), path);
    char answer[512];
    return ExecVortaCmd(command, sizeof(answer), answer, true);
}

// Runs the steps in an order they depend on: interface, open, probe facts, script, device, target
// interface, speed, connect. After a successful Open, each failure return closes the probe again.
// On success the host is marked as running; Connect corrects that for a halted target in its
// connect-only mode.
int CProbeConnection::ConnectSimple()
{
    m_Host.ResetSessionState();
    if (SelectHostIF() < 0)
        return -1;
    m_Probe->SetLogHandlers(OnProbeLog, OnProbeError, OnProbeWarning);

    DeviceLog_Debug("Opening connection to Vorta...");
    if (const char *error = m_Probe->Open()) {
        char text[1024];
        Str_snprintf(text, sizeof(text), "Open: VORTA API call failed with error message: %s", error);
        DeviceLog_Warn(text);
        return -1;
    }
    DEV_CONFIG *config = DevConfig_Get();
    // Without a known device index the library could ask the user to pick a device; hiding that
    // dialog keeps the device thread from waiting on it.
    if (config->DeviceIndex < 0)
        SetSuppressDeviceSelectionDialog(true);
    if (SYS_VAR *power = SysVar_GetRow(VAR_TARGET_POWER_ON); power && SysVar_GetValue(power) != 0) {
        char answer[256];
        char command[64];
        Str_snprintf(command, sizeof(command), "%s=1", GetProbeCommandName(10));
        ExecVortaCmd(command, sizeof(answer), answer, false);
        // Gives the target time to come up after its supply is switched on, before the steps that
        // need it.
        std::this_thread::sleep_for(std::chrono::milliseconds(POWER_ON_SETTLE_MS));
    }

    UpdateVortaSerialNo();
    UpdateVortaFirmwareStr();
    UpdateVortaNumDevices();
    // Must come before UpdateVortaWebserverURL, which calls one of the pointers stored here, and
    // before the endianness and BMA queries further down.
    UpdateVortaFuncPtrs();
    UpdateVortaWebserverURL();

    if (config->ScriptFile[0])
        ExecVortaScript(config->ScriptFile);

    DeviceLog_Debug("Configuring hardware...");
    // The name goes into a command line like a script path does, so a name with control characters
    // counts as a failed configuration and is not sent.
    bool configured = IsPlainCommandValue(config->DeviceName);
    if (configured) {
        char command[DEVICE_COMMAND_SIZE];
        char answer[256] = {};
        Str_snprintf(command, sizeof(command), "%s=%s", GetProbeCommandName(8), config->DeviceName);
        m_Probe->ExecCommand(command, answer, sizeof(answer));
        answer[sizeof(answer) - 1] = 0;
        // As in ExecVortaCmd, a text in the answer means that the command failed, whatever the
        // return code.
        configured = answer[0] == 0;
    }
    if (configured) {
        m_Probe->SetEndian(config->Endian);
        m_Probe->SetCoreIndex(static_cast<U32>(config->CoreIndex));
        configured = m_Probe->SelectTargetIF(config->TargetIF) >= 0;
    }
    if (configured) {
        if (config->MultipleTargets)
            m_Probe->ConfigJTAG(config->IRPre, config->DRPre);
        ApplySpeed();
    }
    if (!configured) {
        DeviceLog_Warn("Connect: could not configure Vorta");
        m_Probe->Close();
        return -1;
    }

    // Both tests are needed: the call must succeed and the probe must then report a connection. A
    // first failure is followed by one more try before the probe is closed.
    bool connected = m_Probe->Connect() == 0 && m_Probe->IsConnected();
    if (!connected) {
        DeviceLog_Debug("Connecting to target...");
        connected = m_Probe->Connect() == 0 && m_Probe->IsConnected();
    }
    if (!connected) {
        DeviceLog_Warn("Connect: VORTA API call failed");
        m_Probe->Close();
        return -1;
    }

    // Set before the queries below. Without the flag UpdateHWCapabilityFlags and UpdateMemZones
    // return at once, and UpdateEndianess uses the configured value instead of asking the library.
    SetConnected(true);
    StoreTIFSpeed(m_Probe->GetSpeed());
    UpdateHWCapabilityFlags();
    UpdateEndianess();
    UpdateMemZones();
    m_Host.SetRunning(true);
    return 0;
}

// Connect-only mode neither ends an earlier session first nor calls FinishConnect. The other modes
// start from Disconnect, so streams, breakpoints and the open probe of an earlier session are gone
// before the new one opens.
int CProbeConnection::Connect(int mode)
{
    // The session reset of ConnectSimple leaves this flag as it is.
    m_Host.SetResetFlag(mode == CM_DOWNLOAD_RESET);
    if (mode == CM_CONNECT_ONLY) {
        if (ConnectSimple() < 0)
            return -1;
        // A step-by-step connection takes the target as it finds it: a halted target is halted
        // now, not a stop that the run poll would find later and report as one of the session.
        if (m_Probe->IsHalted() == 1) {
            m_Host.SetHalted(true);
            m_Host.SetRunning(false);
        }
        return 0;
    }
    Disconnect();
    if (ConnectSimple() < 0)
        return -1;
    return FinishConnect(mode);
}

int CProbeConnection::FinishConnect(int mode)
{
    (void)mode;
    // Starts from a cleared state and then takes the probe's own answer, so the flag that
    // ConnectSimple set does not outlive a connection that has dropped since.
    SetConnected(false);
    SetConnectionLost(false);
    m_Host.SetSourceStepInProgress(false);
    if (m_Probe->IsOpen()) {
        SetConnected(m_Probe->IsConnected());
        m_Probe->EnableSoftBPs(true);
        // Has to follow SetConnected, because ApplyDataEndianess passes the setting to the probe
        // only while connected.
        ApplyDataEndianess(DevConfig_Get()->Endian);
    }
    return 0;
}

int CProbeConnection::Disconnect()
{
    // Tested before ResetSessionState, which clears the connected flag through ResetSession.
    // Breakpoints and data events need the open link, so they go before Close, and are left alone
    // when the connection is lost. Without a session the state is still reset and the probe
    // closed.
    if (IsConnected()) {
        m_Host.StopStreams();
        if (!IsConnectionLost()) {
            m_Probe->ClearBreakpoint(PROBE_HANDLE_ALL);
            m_Probe->ClearDataEvent(PROBE_HANDLE_ALL);
        }
    }
    m_Host.ResetSessionState();
    m_Host.SetRunning(false);
    m_Probe->Close();
    return 0;
}

// Run at the device thread's end while connected (the streams add their own stops).
void CProbeConnection::EndSession()
{
    // Unlike Disconnect, this neither resets the session state nor closes the probe.
    m_Host.StopStreams();
    if (!IsConnectionLost()) {
        m_Probe->ClearBreakpoint(PROBE_HANDLE_ALL);
        m_Probe->ClearDataEvent(PROBE_HANDLE_ALL);
    }
}

// ---- Device information

int CProbeConnection::UpdateDeviceInfo()
{
    DEV_CONFIG *config = DevConfig_Get();
    {
        // Name and family are emptied first, so a lookup that fails below does not leave those of
        // the previous device on show.
        std::lock_guard<std::mutex> lock(m_StateMutex);
        m_TargetInfo.CoreName[0] = 0;
        m_TargetInfo.CoreFamily = 0;
    }
    // The name is looked up only while the index is negative; an index already set wins over the
    // name. The name is later replaced by the library's own spelling.
    if (config->DeviceIndex < 0)
        config->DeviceIndex = config->DeviceName[0] ? m_Probe->GetDeviceIndex(config->DeviceName) : -1;
    if (config->DeviceIndex < 0)
        return -1;

    std::vector<U8> record(PROBE_DEVICE_INFO_SIZE, 0);
    // The record's first four bytes carry its own size and are filled in before the call; the rest
    // starts as zeros.
    const U32 size = PROBE_DEVICE_INFO_SIZE;
    std::memcpy(record.data(), &size, sizeof(size));
    if (m_Probe->GetDeviceInfo(config->DeviceIndex, record.data()) < 0)
        return -1;
    const char *name = nullptr;
    // The record holds a pointer to the name, not its characters. A null pointer keeps the
    // configured name, and an empty one becomes "Unspecified".
    std::memcpy(&name, record.data() + PROBE_DEVICE_INFO_NAME_OFFSET, sizeof(name));
    if (name)
        Str_CopyBounded(config->DeviceName, name[0] ? name : "Unspecified", sizeof(config->DeviceName));

    const U32 coreId = ReadU32(record.data(), PROBE_DEVICE_INFO_CORE_OFFSET);
    char coreName[DEVICE_CORE_NAME_SIZE] = {};
    m_Probe->GetCoreName(coreId, coreName, sizeof(coreName));
    coreName[sizeof(coreName) - 1] = 0;
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_TargetInfo.CoreId = coreId;
    // The top byte is the family: 0x0E000000 gives 14, one of the families ReadSWOTraceCapability
    // accepts.
    m_TargetInfo.CoreFamily = static_cast<int>(coreId >> 24);
    m_TargetInfo.RamStart = ReadU32(record.data(), PROBE_DEVICE_INFO_RAM_START_OFFSET);
    std::memcpy(m_TargetInfo.CoreName, coreName, sizeof(coreName));
    m_TargetInfo.FlashAreas = ReadAreas(record.data(), PROBE_DEVICE_INFO_FLASH_AREAS_OFFSET);
    m_TargetInfo.RamAreas = ReadAreas(record.data(), PROBE_DEVICE_INFO_RAM_AREAS_OFFSET);
    return 0;
}

void CProbeConnection::UpdateRamAreaInfo(RADAZIRU_DEVICE_INFO *pInfo)
{
    StoreAreas(pInfo, PROBE_DEVICE_INFO_RAM_AREAS_OFFSET, &DEVICE_TARGET_INFO::RamAreas);
}

void CProbeConnection::UpdateFlashAreaInfo(RADAZIRU_DEVICE_INFO *pInfo)
{
    StoreAreas(pInfo, PROBE_DEVICE_INFO_FLASH_AREAS_OFFSET, &DEVICE_TARGET_INFO::FlashAreas);
}

void CProbeConnection::StoreAreas(const RADAZIRU_DEVICE_INFO *record, U32 offset,
                                  std::vector<DEVICE_ADDR_AREA> DEVICE_TARGET_INFO::*list)
{
    // With no record the list stays empty and replaces the stored one, so passing null clears the
    // areas.
    std::vector<DEVICE_ADDR_AREA> areas;
    if (record)
        areas = ReadAreas(reinterpret_cast<const U8 *>(record), offset);
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_TargetInfo.*list = std::move(areas);
}

// ---- The probe library and the probe

void CProbeConnection::UpdateVortaLibPath()
{
    std::string path = m_Probe->GetLibraryPath();
    if (path.size() > DEVICE_LIB_PATH_SIZE - 1)
        path.clear(); // a cut path names another file: better none than a wrong one
    std::replace(path.begin(), path.end(), '\\', '/');
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeInfo.LibraryPath = path;
}

void CProbeConnection::UpdateVortaLibVersion()
{
    const int version = m_Probe->GetDllVersion();
    // Kept twice: this member is for the device thread, which reads it without a lock in
    // ReadStreamingTraceCapability, and the copy in the probe record is for readers under
    // m_StateMutex.
    m_LibraryVersion = version;
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeInfo.LibraryVersion = version;
}

void CProbeConnection::UpdateVortaFirmwareStr()
{
    char firmware[DEVICE_FIRMWARE_SIZE] = {};
    m_Probe->GetFirmwareString(firmware, sizeof(firmware));
    // CutBefore searches up to the terminator, so one must exist even if the library filled the
    // whole buffer.
    firmware[sizeof(firmware) - 1] = 0;
    CutBefore(firmware, "compiled");
    std::lock_guard<std::mutex> lock(m_StateMutex);
    std::memcpy(m_ProbeInfo.Firmware, firmware, sizeof(firmware));
}

void CProbeConnection::UpdateVortaNumDevices()
{
    // Index -1 without a record asks for the number of known devices; UpdateSupportedCoresList
    // uses the same call.
    const int count = m_Probe->GetDeviceInfo(-1, nullptr);
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeInfo.DeviceCount = count;
}

void CProbeConnection::UpdateVortaSerialNo()
{
    const int serialNo = m_Probe->GetSerialNo();
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeInfo.SerialNo = serialNo;
}

// Answers for any device name without touching the configuration or the stored target information,
// unlike UpdateDeviceInfo. An empty or unknown name gives -1, and only a null name is logged.
// `coreId` may be null and is written only on success.
int CProbeConnection::GetDeviceInfo(const char *deviceName, U32 *coreId)
{
    if (!deviceName) {
        DeviceLog_Warn("Invalid device name supplied to function GetDeviceInfo.");
        return -1;
    }
    const int index = deviceName[0] ? m_Probe->GetDeviceIndex(deviceName) : -1;
    if (index < 0)
        return -1;
    std::vector<U8> record(PROBE_DEVICE_INFO_SIZE, 0);
    const U32 size = PROBE_DEVICE_INFO_SIZE;
    std::memcpy(record.data(), &size, sizeof(size));
    if (m_Probe->GetDeviceInfo(index, record.data()) < 0)
        return -1;
    const U32 id = ReadU32(record.data(), PROBE_DEVICE_INFO_CORE_OFFSET);
    if (coreId)
        *coreId = id;
    return static_cast<int>(id);
}

void CProbeConnection::UpdateSupportedCoresList()
{
    std::vector<U32> cores;
    const int count = m_Probe->GetDeviceInfo(-1, nullptr);
    std::vector<U8> record(PROBE_DEVICE_INFO_SIZE);
    // Declared outside the loop because its final value tells why the loop ended: below `count`
    // means the list was full with devices still unread.
    int index = 0;
    for (; index < count && cores.size() < DEVICE_MAX_SUPPORTED_CORES; index++) {
        // The record is reused, so the previous device's data is wiped and the size written again
        // for each query. A device whose query fails is skipped.
        std::fill(record.begin(), record.end(), 0);
        const U32 size = PROBE_DEVICE_INFO_SIZE;
        std::memcpy(record.data(), &size, sizeof(size));
        if (m_Probe->GetDeviceInfo(index, record.data()) < 0)
            continue;
        const U32 id = ReadU32(record.data(), PROBE_DEVICE_INFO_CORE_OFFSET);
        if (id < 0x01000000u || id > 0x13FFFFFFu || IsCoreFamilyExcluded(static_cast<int>(id >> 24)))
            continue;
        // Many devices share a core; each id is kept once, in the order it first appears.
        if (std::find(cores.begin(), cores.end(), id) == cores.end())
            cores.push_back(id);
    }
    if (index < count)
        DeviceLog_Error("Internal error. supported cores list has insufficent size.");
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_TargetInfo.SupportedCores = std::move(cores);
}

void CProbeConnection::UpdateMemZones()
{
    if (!IsConnected())
        return;
    std::vector<U8> records(static_cast<size_t>(PROBE_MEM_ZONE_RECORD_SIZE) * DEVICE_MAX_MEM_ZONES, 0);
    int count = m_Probe->GetMemZones(records.data(), DEVICE_MAX_MEM_ZONES);
    // A negative count becomes 0, which empties the stored list, and a count above the table size
    // is cut, so the loop stays inside both arrays.
    count = count < 0 ? 0 : (count > DEVICE_MAX_MEM_ZONES ? DEVICE_MAX_MEM_ZONES : count);
    std::lock_guard<std::mutex> lock(m_StateMutex);
    std::memset(m_TargetInfo.MemZones, 0, sizeof(m_TargetInfo.MemZones));
    for (int i = 0; i < count; i++) {
        const char *name = reinterpret_cast<const char *>(records.data()) + i * PROBE_MEM_ZONE_RECORD_SIZE;
        // The name may fill its field without a terminator, so the search is bounded. The copy
        // leaves the terminator out too; the zeroing above supplies it.
        const size_t length = strnlen(name, PROBE_MEM_ZONE_NAME_SIZE);
        std::memcpy(m_TargetInfo.MemZones[i], name, length < 127 ? length : 127);
    }
    m_TargetInfo.MemZoneCount = count;
}

// A zone given by the caller is returned unchanged, even "Default". Without one, the zone set for
// a running target applies, but only while connected and not stopped; "Default" there counts as no
// zone. The name is cut at 100 characters.
std::string CProbeConnection::ResolveMemZone(const char *zone) const
{
    if (zone && *zone)
        return zone;
    if (IsConnected() && !m_Host.IsStopped()) {
        if (SYS_VAR *row = SysVar_GetRow(VAR_MEM_ZONE_RUNNING); row && row->Value) {
            const char *running = static_cast<const char *>(row->Value);
            if (running[0] && std::strcmp(running, "Default") != 0)
                return std::string(running, strnlen(running, 100));
        }
    }
    return std::string();
}

bool CProbeConnection::IsSameMemZone(const char *a, const char *b) const
{
    std::string first = ResolveMemZone(a);
    std::string second = ResolveMemZone(b);
    // "Default" and an empty name mean the same zone, so both are compared as empty. With the
    // target stopped, "Default" and null are the same; while it runs with another zone set, null
    // resolves to that zone and they differ.
    if (first == "Default")
        first.clear();
    if (second == "Default")
        second.clear();
    return first == second;
}

// ---- Endianness

void CProbeConnection::UpdateEndianess()
{
    // The configured value serves for both data and code, and stays in effect when there is no
    // connection, no query function or a negative answer.
    int data = DevConfig_Get()->Endian;
    int code = data;
    if (IsConnected()) {
        int (*query)() = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_StateMutex);
            query = m_ProbeInfo.GetEndianness;
        }
        if (query) {
            const int value = query();
            if (value >= 0) {
                // Bit 0 is the data and bit 1 the code endianness: an answer of 2 gives
                // little-endian data (0) and big-endian code (1).
                data = value & 1;
                code = (value >> 1) & 1;
            }
        }
    }
    const int oldData = m_DataEndian.load();
    const int oldCode = m_CodeEndian.load();
    // Reported before the new values are stored, so the host is handed the old pair and
    // GetDataEndian still returns the old value during the call.
    if (data != oldData || code != oldCode)
        m_Host.ReportEndiannessChanged(oldData, oldCode);
    m_DataEndian.store(data);
    m_CodeEndian.store(code);
}

void CProbeConnection::ApplyDataEndianess(int endian)
{
    if (IsConnected())
        m_Probe->SetEndian(endian);
    UpdateEndianess();
}

void CProbeConnection::UpdateTIFSpeed()
{
    if (!IsConnected())
        return;
    StoreTIFSpeed(m_Probe->GetSpeed());
}

// The library gives kHz, or one of the two special speeds (automatic 0, adaptive 0xFFFF) as they are.
void CProbeConnection::StoreTIFSpeed(int kHz)
{
    // 4000 kHz is stored as 4000000 Hz. The two special values must not be scaled, or 0xFFFF would
    // become 65535000 and look like a real speed.
    m_TIFSpeedHz.store(kHz == 0 || kHz == 0xFFFF ? kHz : kHz * 1000);
}

void CProbeConnection::SwapForTargetEndianness(U32 size, U8 *data, U8 *status) const
{
    // `size` is the width of one item: 11 22 33 44 becomes 44 33 22 11. Two 4-byte items passed as
    // 8 bytes would also change places, so a block has to be converted item by item. Other sizes
    // are left as they are.
    if (m_DataEndian.load() != 1 || (size != 2 && size != 4 && size != 8))
        return;
    if (data)
        std::reverse(data, data + size);
    if (status)
        std::reverse(status, status + size);
}

// ---- Capabilities

void CProbeConnection::ResetHWCapabilityFlags()
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // 1 is the same starting value the header gives: each capability counts as present until a
    // query or ClearHWCapabilities says otherwise.
    for (U8 &cap : m_HWCaps)
        cap = 1;
}

int CProbeConnection::ReadBMACapability()
{
    int (*query)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        query = m_ProbeInfo.GetBMACapability;
    }
    if (!IsConnected() || !query)
        return 0;
    // Called after the lock is released, since m_StateMutex is not held across library calls. The
    // answer is a number, not a plain yes or no: 2 also logs a message.
    const int answer = query();
    if (answer == 2) {
        char text[256];
        DeviceLog_Info(Msg_GetText(211, text, sizeof(text)));
    }
    return answer;
}

// Without a connection the answer is true, so nothing is ruled out before a target is known. When
// connected, the core family is checked first, then the SWD interface, then the probe, and the
// first that fails leaves its reason in DEVICE_ERR_SWO.
bool CProbeConnection::ReadSWOTraceCapability()
{
    SetErrorMsg(DEVICE_ERR_SWO, "");
    if (!IsConnected())
        return true;
    int family;
    {
        // The lock ends with this block because SetErrorMsg below takes the same mutex, and
        // locking a std::mutex twice on one thread would hang.
        std::lock_guard<std::mutex> lock(m_StateMutex);
        family = m_TargetInfo.CoreFamily;
    }
    if (family == 1 || family == 3 || family == 6 || family == 14) {
        if (DevConfig_Get()->TargetIF == TARGET_IF_SWD) {
            if (m_Probe->HasCapability(PROBE_CAP_SWO))
                return true;
            SetErrorMsg(DEVICE_ERR_SWO, "Vorta emulator does not support SWO.");
            return false;
        }
        SetErrorMsg(DEVICE_ERR_SWO, "SWO trace: target interface not set to SWD");
        return false;
    }
    SetErrorMsg(DEVICE_ERR_SWO, "SWO trace: not a Cortex-M target device");
    return false;
}

bool CProbeConnection::ReadStreamingTraceCapability()
{
    SetErrorMsg(DEVICE_ERR_STREAMING_TRACE, "");
    if (!IsConnected())
        return true;
    // The version is 0 until UpdateVortaLibVersion has run, so that call must come first or a
    // connected probe is reported as not capable. No error text is set here.
    if (m_LibraryVersion < STREAMING_TRACE_MIN_VERSION)
        return false;
    U32 caps[8] = {};
    if (m_Probe->RawTraceControl(RAWTRACE_CMD_GET_CAPS, caps) < 0)
        return false;
    return (caps[0] & STREAMING_TRACE_CAP_BIT) != 0;
}

// Capable only when the query succeeds and names at least one channel.
bool CProbeConnection::ReadPowerTraceCapability()
{
    // The first word tells the library the size of the record; the channel word starts at 0, so it
    // counts only if the library fills it in.
    U32 caps[PROBE_POWER_CAPS_SIZE / 4] = {PROBE_POWER_CAPS_SIZE, 0, 0};
    return m_Probe->PowerTraceControl(POWERTRACE_CMD_GET_CAPS, nullptr, caps) == 0 && caps[1] != 0;
}

bool CProbeConnection::ClearHWCapabilities(int index, int alsoIndex)
{
    if (index < 0 || index >= HW_CAPABILITY_COUNT || alsoIndex < 0 || alsoIndex >= HW_CAPABILITY_COUNT)
        return false;
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // Test and clearing happen under one lock, so of several threads clearing the same capability
    // only one gets true. Passing the same index twice clears just that one.
    if (m_HWCaps[index] == 0)
        return false;
    m_HWCaps[index] = 0;
    m_HWCaps[alsoIndex] = 0;
    return true;
}

void CProbeConnection::UpdateHWCapabilityFlags()
{
    if (!IsConnected())
        return;
    // Collected in a local array without the lock, because the Read methods take m_StateMutex
    // themselves; other threads then see the old set or the new one, not a mixture.
    U8 caps[HW_CAPABILITY_COUNT] = {};
    caps[HW_CAP_BMA] = static_cast<U8>(ReadBMACapability());
    caps[HW_CAP_SWO] = ReadSWOTraceCapability() ? 1 : 0;
    caps[HW_CAP_STREAMING_TRACE] = ReadStreamingTraceCapability() ? 1 : 0;
    caps[HW_CAP_POWER_TRACE] = ReadPowerTraceCapability() ? 1 : 0;
    // These three are not queried: they count as present on each connection, which also undoes an
    // earlier ClearHWCapabilities on them.
    caps[HW_CAP_TRACE_ETM] = caps[HW_CAP_TRACE_ETB] = caps[HW_CAP_TRACE_OTHER] = 1;
    std::lock_guard<std::mutex> lock(m_StateMutex);
    std::memcpy(m_HWCaps, caps, sizeof(caps));
}

// ---- Library extras

void CProbeConnection::UpdateVortaFuncPtrs()
{
    // A pointer may be null; UpdateEndianess, ReadBMACapability and UpdateVortaWebserverURL test
    // theirs before calling it.
    void *endianness = m_Probe->GetpFunc(PROBE_FUNC_ENDIANNESS);
    void *bma = m_Probe->GetpFunc(PROBE_FUNC_BMA_CAPABILITY);
    void *web = m_Probe->GetpFunc(PROBE_FUNC_WEBSERVER_INFO);
    std::lock_guard<std::mutex> lock(m_StateMutex);
    m_ProbeInfo.GetEndianness = reinterpret_cast<int (*)()>(endianness);
    m_ProbeInfo.GetBMACapability = reinterpret_cast<int (*)()>(bma);
    m_ProbeInfo.GetWebServerInfo = reinterpret_cast<int (*)(void *)>(web);
}

void CProbeConnection::UpdateVortaWebserverURL()
{
    int (*query)(void *) = nullptr;
    int version;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        query = m_ProbeInfo.GetWebServerInfo;
        version = m_ProbeInfo.LibraryVersion;
    }
    // Used when the library has no query function, or when it reports port 0 and its version is
    // 62100, 62101 or at most 62005.
    int port = DEVICE_DEFAULT_WEBSERVER_PORT;
    if (query) {
        U8 record[PROBE_WEBSERVER_INFO_SIZE] = {};
        query(record);
        U16 given;
        std::memcpy(&given, record + PROBE_WEBSERVER_PORT_OFFSET, sizeof(given));
        if (given != 0)
            port = given;
        else if (version != 62100 && version != 62101 && version > 62005)
            return; // this library keeps the address it had
    }
    std::lock_guard<std::mutex> lock(m_StateMutex);
    Str_snprintf(m_ProbeInfo.WebServerURL, sizeof(m_ProbeInfo.WebServerURL), "http://127.0.0.1:%d", port);
}
