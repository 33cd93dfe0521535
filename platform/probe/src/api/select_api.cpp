// Probe selection, the probe list and probe capabilities.
#include "api/api_common.h"
#include "core/path_search.h"
#include "core/probe_profiles.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace vorta;

namespace {

// Chooses the probe that a later open will use, and lists those on offer: the local QEMU bridge
// and the GDB servers from the user's profiles. The selecting functions replace s.selection under
// the session lock and only while the session is closed, so the choice cannot change beneath an
// open backend. A server address is split into host and port, and a missing port comes from a
// matching profile or else from the default. Listing works from the path search and the profiles
// alone, without the session.
const char *const kQemuProductName = "Telvo QEMU bridge";
const char *const kServerProductName = "GDB server";

// "host", "host:port", "[v6]" or "[v6]:port"; host names of letters, digits, '.', '-' and '_'.
bool parseHostPort(const char *text, std::string *host, uint16_t *port, bool *explicitPort)
{
    // The outputs are written only after the last check, so a false return leaves them as they
    // were.
    if (!text) {
        return false;
    }
    std::string value = text;
    if (value.empty() || value.size() > 255) {
        return false;
    }
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            return false;
        }
    }
    std::string hostPart;
    std::string portPart;
    if (value[0] == '[') {
        size_t close = value.find(']');
        if (close == std::string::npos) {
            return false;
        }
        // The host is kept without its brackets: in "[::1]:2331" close is 4, so hostPart is "::1"
        // and rest is ":2331".
        hostPart = value.substr(1, close - 1);
        in6_addr address{};
        if (inet_pton(AF_INET6, hostPart.c_str(), &address) != 1) {
            return false;
        }
        std::string rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            portPart = rest.substr(1);
        }
    } else {
        size_t colon = value.find(':');
        if (colon != std::string::npos && value.find(':', colon + 1) != std::string::npos) {
            return false; // a bare IPv6 address needs brackets
        }
        // Without a colon the position is npos, and substr then takes the whole text as the host.
        hostPart = value.substr(0, colon);
        if (colon != std::string::npos) {
            portPart = value.substr(colon + 1);
        }
        // A '-' is allowed inside a name but not as its first character.
        if (hostPart.empty() || hostPart[0] == '-') {
            return false;
        }
        for (char c : hostPart) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
            if (!ok) {
                return false;
            }
        }
    }
    // A trailing colon with nothing after it, as in "host:", leaves portPart empty, so it counts
    // as no port given.
    unsigned long number = kDefaultServerPort;
    if (!portPart.empty()) {
        for (char c : portPart) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        // strtoul reports overflow through errno and does not clear it on success, so an old value
        // would look like a failure.
        errno = 0;
        number = strtoul(portPart.c_str(), nullptr, 10);
        // The length limit also refuses zero padding that the range test would pass: "00080" gives
        // 80, but "000080" is rejected.
        if (errno != 0 || number == 0 || number > 65535 || portPart.size() > 5) {
            return false;
        }
    }
    *host = hostPart;
    *port = uint16_t(number);
    *explicitPort = !portPart.empty();
    return true;
}

// Open, Connected and Lost all refuse a change; the session has to be closed first.
bool selectionChangeAllowed(const Session &s)
{
    return s.state == SessionState::Closed;
}

} // namespace

extern "C" {

int RADAZIRU_SelectUSB(int usbAddr)
{
    VORTA_LOCK_OR_RETURN(-1);
    // Address 0 is "the first available", 1 is the QEMU bridge: the only local probe.
    if ((usbAddr != 0 && usbAddr != 1) || !selectionChangeAllowed(s) || !pathsearch_qemuAvailable()) {
        return -1;
    }
    // Starting from a fresh selection drops the host and port of a server chosen earlier.
    s.selection = ProbeSelection();
    s.selection.kind = ProbeKind::Qemu;
    return 0;
}

int RADAZIRU_EMU_SelectByUSBSN(uint32_t serialNumber)
{
    VORTA_LOCK_OR_RETURN(-1);
    // This is the serial number that the probe list reports for the bridge, so a listed entry can
    // be selected by it.
    if (serialNumber != kQemuSerialNumber || !selectionChangeAllowed(s) || !pathsearch_qemuAvailable()) {
        return -1;
    }
    s.selection = ProbeSelection();
    s.selection.kind = ProbeKind::Qemu;
    return 0;
}

char RADAZIRU_SelectIP(const char *host)
{
    // Here 1 means failure and 0 success, unlike the -1 of the other selecting functions.
    VORTA_LOCK_OR_RETURN(1);
    // Filled in locally, so that a refused address leaves the previous selection in place.
    ProbeSelection selection;
    selection.kind = ProbeKind::Server;
    bool explicitPort = false;
    if (!selectionChangeAllowed(s) || !parseHostPort(host, &selection.host, &selection.port, &explicitPort)) {
        return 1;
    }
    // The probe list hands over only an address: a server the user listed brings its own port.
    if (!explicitPort) {
        for (const ServerProfile &profile : profiles_loadUser(nullptr)) {
            // Hosts are compared as exact text and the first match wins: with one host listed at
            // two ports, the bare host gets the port listed first. Without a match, the default
            // from parseHostPort stays.
            if (profile.host == selection.host) {
                selection.port = profile.port;
                break;
            }
        }
    }
    s.selection = selection;
    return 0;
}

int RADAZIRU_EMU_GetList(int hostIfMask, EMU_LIST_ENTRY *list, int maxEntries)
{
    if (!list || maxEntries <= 0) {
        return 0;
    }
    int count = 0;
    if ((hostIfMask & VORTA_HOSTIF_USB) && pathsearch_qemuAvailable()) {
        EMU_LIST_ENTRY &entry = list[count++];
        memset(&entry, 0, sizeof entry);
        entry.SerialNumber = kQemuSerialNumber;
        entry.Connection = VORTA_HOSTIF_USB;
        entry.USBAddr = 1;
        entry.BackendKind = uint8_t(BackendKind::Qemu);
        copyText(entry.acProduct, sizeof entry.acProduct, kQemuProductName);
    }
    // Running GDB servers are never searched for on the network: only those the user listed.
    if (hostIfMask & VORTA_HOSTIF_IP) {
        std::vector<std::string> warnings;
        for (const ServerProfile &profile : profiles_loadUser(&warnings)) {
            // The bridge takes its slot first, so if it is available and both kinds are asked for,
            // a maxEntries of 1 leaves no room for servers.
            if (count >= maxEntries) {
                break;
            }
            EMU_LIST_ENTRY &entry = list[count++];
            memset(&entry, 0, sizeof entry);
            entry.SerialNumber = profile.serial;
            entry.Connection = VORTA_HOSTIF_IP;
            in_addr address{};
            // A host given as a name or as IPv6 fails this conversion, and aIPAddr keeps the zeros
            // from memset.
            if (inet_pton(AF_INET, profile.host.c_str(), &address) == 1) {
                memcpy(entry.aIPAddr, &address, 4); // network order: first octet at byte 12
            }
            entry.Port = profile.port;
            entry.BackendKind = uint8_t(BackendKind::Generic);
            copyText(entry.acProduct, sizeof entry.acProduct, kServerProductName);
            copyText(entry.acNickName, sizeof entry.acNickName, profile.name);
        }
        for (const std::string &warning : warnings) {
            log_post(LogLevel::Warning, "Probe list: " + warning);
        }
    }
    return count;
}

void RADAZIRU_EMU_GetProductName(char *text, int size)
{
    VORTA_LOCK_OR_RETURN();
    switch (s.selection.kind) {
    case ProbeKind::Qemu:
        copyText(text, size, kQemuProductName);
        break;
    case ProbeKind::Server:
        copyText(text, size, kServerProductName);
        break;
    case ProbeKind::None:
        copyText(text, size, "");
        break;
    }
}

int RADAZIRU_ReadEmuConfigMem(uint8_t *data, uint32_t offset, uint32_t size)
{
    // 256 bytes, all erased: no nickname.
    if (!data || offset > 256 || size > 256 - offset) {
        // Comparing size with 256 - offset, after offset is known to be in range, cannot wrap as
        // offset + size could: offset 250 allows 6 bytes and refuses 7.
        return -1;
    }
    memset(data, 0xFF, size);
    return 0;
}

int RADAZIRU_EMU_HasCapEx(int capIndex)
{
    VORTA_LOCK_OR_RETURN(0);
    if (capIndex == VORTA_EMU_CAP_SWO) {
        // The answer depends on the live backend, so it is 0 until the session is connected.
        return s.state == SessionState::Connected && s.backend && s.backend->caps().swo ? 1 : 0;
    }
    return 0;
}

int RADAZIRU_RAWTRACE_Control(uint32_t cmd, void *data)
{
    if (cmd == VORTA_RAWTRACE_CMD_GET_CAPS && data) {
        uint32_t caps = 0; // no streaming trace
        // Copying bytes puts no alignment demand on the caller's pointer.
        memcpy(data, &caps, sizeof caps);
        return 0;
    }
    return -1;
}

} // extern "C"
