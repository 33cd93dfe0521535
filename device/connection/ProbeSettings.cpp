// The probe settings: one setting at a time, or all of them from a probe settings XML text,
// and the XML text written back after every change.

#include "device/connection/ProbeConnection.h"

#include "device/log/DeviceLog.h"
#include "device/probe/DeviceConfig.h"
#include "device/probe/Probe.h"
#include "foundation/CString.h"
#include "foundation/ScriptConstants.h"
#include "foundation/StrPrintf.h"
#include "foundation/XmlDocument.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace {

enum : int
{
    // The two special values share the Speed field with ordinary speeds in Hz, so 0 there means
    // the fastest speed and not a stopped clock.
    SPEED_AUTOMATIC = 0,
    SPEED_ADAPTIVE = 0xFFFF,
    // Speeds are kept in Hz in an int: larger kHz values would not fit.
    MAX_SPEED_KHZ = INT_MAX / 1000,
};

// 24 characters suffice for any 64-bit value: "0x", at most 16 digits and the terminator take 19.
// Callers cast int fields to U32 first, otherwise sign extension would print -1 with 16 digits
// instead of 0xFFFFFFFF.
std::string HexText(U64 value)
{
    char text[24];
    Str_snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Element text as the document printer writes it; double quotes stay as they are.
std::string EscapeXmlText(const char *text)
{
    std::string out;
    // Each source character is looked at once, so the ampersand of an inserted entity is not
    // escaped a second time.
    for (const char *c = text; *c; c++) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += *c;
        }
    }
    return out;
}

// Only the value is escaped: `name` goes out as it is and must already be a valid element name. An
// empty value gives a self-closing element, so the setting stays visible in the text.
void AddElement(std::string &xml, const char *name, const std::string &value)
{
    xml += "\t\t<";
    xml += name;
    if (value.empty()) {
        xml += "/>\n";
        return;
    }
    xml += ">" + EscapeXmlText(value.c_str()) + "</" + name + ">\n";
}

// Puts quotes around a device name that contains a space, unless it already has them. Configure
// drops the quotes again when it reads the element, so the name survives a round trip.
std::string QuotedDeviceName(const char *name)
{
    const size_t length = std::strlen(name);
    // The length test keeps a name of one lone quote from counting as both the opening and the
    // closing one, and keeps `length - 1` from wrapping on an empty name.
    const bool enclosed = length >= 2 && name[0] == '"' && name[length - 1] == '"';
    if (std::strchr(name, ' ') && !enclosed)
        return std::string("\"") + name + "\"";
    return name;
}

// The number in an element's text, or the default when it is missing or no number.
U64 ReadNumber(const XML_NODE *root, const char *name, U64 defaultValue)
{
    return Xml_GetNumber(Xml_FindNode(root, name), defaultValue);
}

} // namespace

// The element names must stay equal to those Configure looks up, because the text written here can
// be given back to it. A null buffer or a size of zero or less writes nothing.
void CProbeConnection::BuildSettingsXml(const DEV_CONFIG &block, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    std::string xml = "<VortaSettings>\n\t<HostInterface>\n";
    AddElement(xml, "ConnectMode", HexText(static_cast<U32>(block.HostIF)));
    AddElement(xml, "USBSerialNo", HexText(block.USBSerialNo));
    // The text fields are read up to their array size, so one filled to the last character without
    // a terminator is not read past its end.
    AddElement(xml, "HostName", std::string(block.HostName, strnlen(block.HostName, sizeof(block.HostName))));
    AddElement(xml, "UseSerialNo", HexText(static_cast<U32>(block.UseSerialNo)));
    xml += "\t</HostInterface>\n\t<TargetDevice>\n";
    AddElement(xml, "CoreIndex", HexText(static_cast<U32>(block.CoreIndex)));
    AddElement(xml, "Endian", HexText(static_cast<U32>(block.Endian)));
    const std::string name(block.DeviceName, strnlen(block.DeviceName, sizeof(block.DeviceName)));
    AddElement(xml, "DeviceName", QuotedDeviceName(name.c_str()));
    xml += "\t</TargetDevice>\n\t<TargetInterface>\n";
    AddElement(xml, "TargetIF", HexText(static_cast<U32>(block.TargetIF)));
    AddElement(xml, "DRPre", HexText(static_cast<U32>(block.DRPre)));
    AddElement(xml, "IRPre", HexText(static_cast<U32>(block.IRPre)));
    AddElement(xml, "MultipleTargets", HexText(static_cast<U32>(block.MultipleTargets)));
    AddElement(xml, "Speed", Const_GetSpeedText(block.Speed / 1000, false));
    AddElement(xml, "UseAdaptive", HexText(static_cast<U32>(block.UseAdaptive)));
    AddElement(xml, "UseMaxSpeed", HexText(static_cast<U32>(block.UseMaxSpeed)));
    xml += "\t</TargetInterface>\n</VortaSettings>\n";
    Str_CopyBounded(buffer, xml.c_str(), static_cast<size_t>(size));
}

// Hands out a copy made under the lock, so the caller's text stays whole while AfterConfigChange
// replaces the member.
std::string CProbeConnection::GetSettingsXml() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_SettingsXml;
}

// Rebuilds the settings text from the current configuration, so it must run after the new value is
// stored. A negative id refreshes the text without a report, for callers that report by themselves
// or changed several settings.
void CProbeConnection::AfterConfigChange(int id, U64 value)
{
    char xml[DEVICE_SETTINGS_XML_SIZE];
    BuildSettingsXml(*DevConfig_Get(), xml, sizeof(xml));
    {
        // The lock covers only the assignment. It is released before the host is told, so a host
        // that asks for the settings text from within the report does not block on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_StateMutex);
        m_SettingsXml = xml;
    }
    if (id >= 0)
        m_Host.ReportConfigParamChanged(id, static_cast<U32>(value));
}

// Sends the stored speed to the probe. With neither a connection nor an open probe it does
// nothing, and the value just stays in the configuration.
void CProbeConnection::ApplySpeed()
{
    if (!IsConnected() && !m_Probe->IsOpen())
        return;
    const int speed = DevConfig_Get()->Speed;
    // The two special values go to the probe unchanged, while others are converted from Hz:
    // 4000000 becomes 4000, but dividing 65535 would ask for 65 kHz instead of adaptive clocking.
    const U32 kHz = speed == SPEED_AUTOMATIC || speed == SPEED_ADAPTIVE ? static_cast<U32>(speed)
                                                                        : static_cast<U32>(speed / 1000);
    m_Probe->SetSpeed(kHz);
    // What is kept is the speed the probe reports afterwards, not the one asked for.
    StoreTIFSpeed(m_Probe->GetSpeed());
}

// Renews what depends on the selected device. Both setters call it after DeviceIndex is stored;
// calling it earlier would work from the old selection.
void CProbeConnection::RefreshDeviceSelection()
{
    UpdateDeviceInfo();
    UpdateVortaFuncPtrs();
    UpdateMemZones();
    ResetHWCapabilityFlags();
}

// Stores a numeric setting, applies its side effects and then refreshes the XML text and tells the
// host. An unknown id changes nothing, logs a warning and returns -1.
int CProbeConnection::SetConfigParam(int id, I64 value)
{
    DEV_CONFIG *config = DevConfig_Get();
    // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF arrives as -1, the index that
    // stands for no device.
    const int low = static_cast<int>(static_cast<U32>(value));
    switch (id) {
    case DEV_CONFIG_DEVICE_INDEX:
        config->DeviceIndex = low;
        RefreshDeviceSelection();
        break;
    case DEV_CONFIG_CORE_INDEX:
    case DEV_CONFIG_USB_SERIAL_NO:
    case DEV_CONFIG_USE_SERIAL_NO:
    case DEV_CONFIG_HOST_IF:
    case DEV_CONFIG_TARGET_IF:
    case DEV_CONFIG_DR_PRE:
    case DEV_CONFIG_IR_PRE:
    case DEV_CONFIG_MULTIPLE_TARGETS:
    case DEV_CONFIG_RESERVED_13:
    case DEV_CONFIG_QLT_RANGE_COUNT: {
        // These settings need no action beyond the store. Exactly four bytes are written through
        // the parameter pointer, so an id added to this group must belong to a 32-bit field.
        const U32 stored = static_cast<U32>(value);
        std::memcpy(DevConfig_GetParamPtr(id), &stored, sizeof(stored));
        break;
    }
    case DEV_CONFIG_SUPPRESS_MESSAGES:
        // Every thread that logs reads it (DeviceLog_IsSuppressed).
        std::atomic_ref<int>(config->SuppressMessages).store(low, std::memory_order_relaxed);
        break;
    case DEV_CONFIG_SPEED:
        // The value is in Hz or one of the two special values, and both flags are derived from it:
        // 4000000 clears them, 0 sets UseMaxSpeed, 65535 sets UseAdaptive.
        config->Speed = low;
        config->UseMaxSpeed = low == SPEED_AUTOMATIC ? 1 : 0;
        config->UseAdaptive = low == SPEED_ADAPTIVE ? 1 : 0;
        ApplySpeed();
        break;
    case DEV_CONFIG_USE_MAX_SPEED:
        config->UseMaxSpeed = low;
        // Only switching the flag on changes Speed. Switching it off leaves Speed as it was, since
        // no earlier speed is remembered.
        if (low > 0)
            config->Speed = SPEED_AUTOMATIC;
        ApplySpeed();
        break;
    case DEV_CONFIG_USE_ADAPTIVE:
        config->UseAdaptive = low;
        if (low > 0)
            config->Speed = SPEED_ADAPTIVE;
        ApplySpeed();
        break;
    case DEV_CONFIG_ENDIAN:
        config->Endian = low;
        ApplyDataEndianess(low);
        break;
    case DEV_CONFIG_QLT_CONTROL_BLOCK:
        // Addresses take the full 64-bit value; `low` would cut off their upper half.
        config->QLTControlBlock = static_cast<U64>(value);
        break;
    case DEV_CONFIG_SEMIHOST_BP_ADDR:
        // The semihosting breakpoint itself is set by the breakpoint lists at the next resume.
        config->SemihostBPAddr = static_cast<U64>(value);
        break;
    default: {
        char text[96];
        Str_snprintf(text, sizeof(text), "Unknown configuration parameter with ID %d", id);
        DeviceLog_Warn(text);
        return -1;
    }
    }
    AfterConfigChange(id, static_cast<U64>(value));
    return 0;
}

// Stores a text setting. A null value is refused before anything changes; an empty one is accepted
// and clears the setting.
int CProbeConnection::SetConfigParam(int id, const char *value)
{
    if (!value) {
        DeviceLog_Warn("Invalid configuration parameter string value");
        return -1;
    }
    DEV_CONFIG *config = DevConfig_Get();
    const size_t length = std::strlen(value);
    switch (id) {
    case DEV_CONFIG_HOST_NAME:
        Str_CopyBounded(config->HostName, value, sizeof(config->HostName));
        break;
    case DEV_CONFIG_SCRIPT_FILE:
    case DEV_CONFIG_LOG_FILE: {
        // The probe library runs the script and writes the log: only files the user chose.
        const bool isLog = id == DEV_CONFIG_LOG_FILE;
        // An overlong path is refused rather than shortened, because a cut path would name a
        // different file. An empty path skips the file check.
        if (length >= DEV_CONFIG_PATH_SIZE || (length > 0 && !IsAllowedProbeFile(value, !isLog))) {
            DeviceLog_Warn(
                isLog ? "Probe log file refused: it must lie in the project folder"
                      : "Probe script file refused: it must be a regular file in the project folder");
            return -1;
        }
        char *target = isLog ? config->LogFile : config->ScriptFile;
        Str_CopyBounded(target, value, DEV_CONFIG_PATH_SIZE);
        if (isLog && length > 0)
            m_Probe->SetLogFile(value);
        break;
    }
    case DEV_CONFIG_DEVICE_NAME: {
        Str_CopyBounded(config->DeviceName, value, sizeof(config->DeviceName));
        // The lookup uses the stored copy, so index and name agree even if the copy was shortened.
        // Any negative answer is then reduced to -1.
        config->DeviceIndex = config->DeviceName[0] ? m_Probe->GetDeviceIndex(config->DeviceName) : -1;
        if (config->DeviceIndex < 0)
            config->DeviceIndex = -1;
        RefreshDeviceSelection();
        // The name changes two settings, so the text is rebuilt once without a report and both ids
        // are then reported, the index first.
        AfterConfigChange(-1, 0);
        m_Host.ReportConfigParamChanged(DEV_CONFIG_DEVICE_INDEX, static_cast<U32>(config->DeviceIndex));
        m_Host.ReportConfigParamChanged(DEV_CONFIG_DEVICE_NAME, 0);
        return 0;
    }
    default: {
        char text[96];
        Str_snprintf(text, sizeof(text), "Unknown configuration parameter with ID %d", id);
        DeviceLog_Warn(text);
        return -1;
    }
    }
    AfterConfigChange(id, 0);
    return 0;
}

namespace {

// Atomic because the filter may be set while another thread runs Configure. Null means that host
// names pass unchanged.
std::atomic<PROBE_PEER_FILTER_FN> g_PeerFilter{nullptr};

} // namespace

void ProbeConnection_SetPeerFilter(PROBE_PEER_FILTER_FN filter)
{
    g_PeerFilter.store(filter);
}

// Applies a whole settings text by sending each value through SetConfigParam, so every step has
// its usual side effects and reports. Null counts as empty text. The result is 0 even when a
// single setting was refused.
int CProbeConnection::Configure(const char *settingsXml)
{
    CXmlDocument document;
    const size_t size = settingsXml ? strnlen(settingsXml, XML_MAX_SIZE) : 0;
    // A text that does not parse leaves an empty document: every setting takes its default.
    CXmlDocument::Parse(&document, settingsXml ? settingsXml : "", size);
    const XML_NODE *root = &document.Doc();

    char deviceName[DEV_CONFIG_TEXT_SIZE] = {};
    if (const XML_NODE *node = Xml_FindNode(root, "DeviceName")) {
        size_t out = 0;
        // Drops every double quote, undoing QuotedDeviceName. The bound keeps one byte free, and
        // the zero-filled array then terminates the name.
        for (size_t i = 0; i < node->value_size() && out + 1 < sizeof(deviceName); i++) {
            if (node->value()[i] != '"')
                deviceName[out++] = node->value()[i];
        }
    }

    DEV_CONFIG *config = DevConfig_Get();
    auto store = [this](int id, U64 value) { SetConfigParam(id, static_cast<I64>(value)); };
    store(DEV_CONFIG_HOST_IF, ReadNumber(root, "ConnectMode", 1));
    store(DEV_CONFIG_TARGET_IF, ReadNumber(root, "TargetIF", 1));
    store(DEV_CONFIG_USB_SERIAL_NO, ReadNumber(root, "USBSerialNo", 0));
    store(DEV_CONFIG_USE_SERIAL_NO, ReadNumber(root, "UseSerialNo", 0));

    const int index = deviceName[0] ? m_Probe->GetDeviceIndex(deviceName) : -1;
    // The cast turns -1 into 4294967295, which SetConfigParam narrows back to -1.
    store(DEV_CONFIG_DEVICE_INDEX, static_cast<U32>(index < 0 ? -1 : index));

    store(DEV_CONFIG_CORE_INDEX, ReadNumber(root, "CoreIndex", 0));
    store(DEV_CONFIG_ENDIAN, ReadNumber(root, "Endian", 0));
    store(DEV_CONFIG_DR_PRE, ReadNumber(root, "DRPre", 0));
    store(DEV_CONFIG_IR_PRE, ReadNumber(root, "IRPre", 0));
    store(DEV_CONFIG_MULTIPLE_TARGETS, ReadNumber(root, "MultipleTargets", 0));

    // "Automatic" is no number: it reads as the default 0, the fastest speed.
    U64 kHz = ReadNumber(root, "Speed", 0);
    // A speed above 2147483 kHz would overflow the int once multiplied by 1000, so it falls back
    // to automatic.
    if (kHz > MAX_SPEED_KHZ)
        kHz = 0;
    store(DEV_CONFIG_SPEED, kHz * 1000);
    // Must follow the speed, whose store resets this flag, and precede the maximum-speed test
    // below. With "UseAdaptive" 1 and no "Speed", Speed goes from 0 to 65535 here, so that test
    // leaves `useMax` at 0.
    store(DEV_CONFIG_USE_ADAPTIVE, ReadNumber(root, "UseAdaptive", 0));
    // Speed 0 is the fastest speed: a missing or zero "UseMaxSpeed" does not contradict it.
    U64 useMax = ReadNumber(root, "UseMaxSpeed", 0);
    if (useMax == 0 && config->Speed == 0)
        useMax = 1;
    store(DEV_CONFIG_USE_MAX_SPEED, useMax);

    if (const XML_NODE *host = Xml_FindNode(root, "HostName")) {
        const std::string name(host->value(), host->value_size());
        // Settings shipped beside a project follow its network rule, decided on the address the
        // connection will use: a refused host leaves none, never the one it named.
        std::string peer = name;
        // Loaded once, so the null test and the call use the same pointer even if the filter is
        // replaced in between.
        const PROBE_PEER_FILTER_FN filter = g_PeerFilter.load();
        if (!name.empty() && filter && !filter(name, &peer)) {
            DeviceLog_Warn("HostName refused: the probe may be reached only on this machine");
            peer.clear();
        }
        SetConfigParam(DEV_CONFIG_HOST_NAME, peer.c_str());
    } else {
        // Unlike the numeric settings, a missing element sets no default: the host name stored
        // before stays.
        DeviceLog_Warn("Invalid configuration parameter string value");
    }

    SetConfigParam(DEV_CONFIG_DEVICE_NAME, deviceName);
    AfterConfigChange(-1, 0);
    return 0;
}
