/*
 * Turns XML device descriptions into DeviceEntry objects and copies them into the fixed record
 * that callers read. A folder load sorts its file names, each file is read into a string, and the
 * text is parsed and checked device by device before an entry joins the database. A faulty device
 * costs only itself, while a faulty file costs only that file. The process-wide database is filled
 * once, shipped folder first and user folder second, and the first entry with a given name wins.
 * Records hold pointers into the entries, so a database must outlive the records filled from it.
 */
#include "devicedb/device_db.h"

#include "core/xml_limits.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vorta {
namespace {

// Applies to files read from disk only; text given straight to devicedb_loadText is not measured
// against it. The error text in devicedb_loadFile spells out 1 MiB, so change both together.
constexpr size_t kMaxFileSize = 1024 * 1024;
// Counted in bytes without the terminating zero. The message in parseDevice names the number 127
// itself and has to follow a change here.
constexpr size_t kMaxNameLength = 127;

using XmlNode = rapidxml::xml_node<char>;

std::string lineColumnOf(const std::string &text, const char *where, const char *base)
{
    if (!where || where < base || where > base + text.size()) {
        return "unknown position";
    }
    size_t offset = size_t(where - base);
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

const char *attributeText(const XmlNode *node, const char *name)
{
    const rapidxml::xml_attribute<char> *attribute = node->first_attribute(name);
    return attribute ? attribute->value() : nullptr;
}

// The limit is in bytes, so a UTF-8 character may use up several. Bytes from 0x80 up pass, which
// lets non-ASCII names through.
bool isPrintableText(const char *text, size_t maxLength)
{
    size_t length = strlen(text);
    if (length > maxLength) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
        // test below would refuse them as control characters.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Decimal or 0x-hexadecimal, whole text, no sign, within maxValue.
bool parseNumber(const char *text, uint64_t maxValue, uint64_t *value)
{
    // strtoull accepts a minus sign and negates the result, so "-1" would come back as the largest
    // 64-bit value instead of failing.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') {
        return false;
    }
    // strtoull reports overflow through errno and does not clear it on success, so a stale value
    // would make a good number fail.
    errno = 0;
    char *end = nullptr;
    unsigned long long parsed = strtoull(text, &end, 0);
    // The end pointer must have reached the terminator, which refuses trailing text such as "12k".
    // On failure *value keeps what it held.
    if (errno != 0 || end == text || *end != '\0' || parsed > maxValue) {
        return false;
    }
    *value = parsed;
    return true;
}

// Reads a required or optional numeric attribute; false with a reason on a bad value.
bool numberAttribute(const XmlNode *node, const char *name, bool required, uint64_t maxValue, uint64_t *value,
                     std::string *reason)
{
    const char *text = attributeText(node, name);
    if (!text) {
        if (required) {
            *reason = std::string("<") + node->name() + "> lacks " + name;
            return false;
        }
        // A missing optional attribute counts as success and leaves *value alone, so the caller
        // must have put the default there beforehand.
        return true;
    }
    if (!parseNumber(text, maxValue, value)) {
        *reason = std::string("<") + node->name() + "> " + name + "=\"" + text + "\" is not a valid number";
        return false;
    }
    return true;
}

// Fills the entry step by step and stops at the first problem with the cause in *reason. The entry
// may then be half filled; devicedb_loadText discards it. The name is checked first because the
// later messages quote it.
bool parseDevice(const XmlNode *node, DeviceEntry *device, std::string *reason)
{
    const char *name = attributeText(node, "Name");
    if (!name || !*name) {
        *reason = "a <Device> has no Name";
        return false;
    }
    if (!isPrintableText(name, kMaxNameLength)) {
        *reason = "a <Device> Name is longer than 127 characters or holds control characters";
        return false;
    }
    device->name = name;
    const char *manufacturer = attributeText(node, "Manufacturer");
    device->manufacturer = manufacturer ? manufacturer : "";
    if (!isPrintableText(device->manufacturer.c_str(), kMaxNameLength)) {
        *reason = "device \"" + device->name + "\": bad Manufacturer";
        return false;
    }
    uint64_t value = 0;
    if (!numberAttribute(node, "CoreId", true, 0xFFFFFFFFu, &value, reason)) {
        *reason = "device \"" + device->name + "\": " + *reason;
        return false;
    }
    device->coreId = uint32_t(value);
    // The variable still holds the core id. Without this reset, a device with CoreId="5" and no
    // ClockHz would get a clock of 5 Hz; with it, a missing clock reads as 0.
    value = 0;
    if (!numberAttribute(node, "ClockHz", false, 0xFFFFFFFFu, &value, reason)) {
        *reason = "device \"" + device->name + "\": " + *reason;
        return false;
    }
    device->clockHz = uint32_t(value);
    const char *endian = attributeText(node, "Endian");
    if (endian && strcmp(endian, "little") != 0 && strcmp(endian, "big") != 0) {
        *reason = "device \"" + device->name + "\": Endian must be \"little\" or \"big\"";
        return false;
    }
    device->bigEndian = endian && strcmp(endian, "big") == 0;

    for (const XmlNode *child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element) {
            continue;
        }
        std::string childName = child->name();
        if (childName == "Ram" || childName == "Peripherals") {
            MemoryArea area;
            if (!numberAttribute(child, "start", true, UINT64_MAX, &area.start, reason) ||
                !numberAttribute(child, "size", true, UINT64_MAX, &area.size, reason)) {
                *reason = "device \"" + device->name + "\": " + *reason;
                return false;
            }
            // The last address, start + size - 1, must not fall below the start. Start
            // 0xFFFFFFFFFFFFF000 with size 0x1000 ends at the top address and passes; size 0x2000
            // ends at 0xFFF and is refused. Size 0 needs its own test, since at start 0 the
            // subtraction gives the largest value and would pass.
            if (area.size == 0 || area.start + area.size - 1 < area.start) {
                *reason = "device \"" + device->name + "\": <" + childName + "> is empty or wraps around";
                return false;
            }
            (childName == "Ram" ? device->ram : device->peripherals).push_back(area);
        } else if (childName == "FlashBank") {
            FlashBank bank;
            const char *bankName = attributeText(child, "name");
            // A missing and an empty name are treated alike, so the record never shows a bank
            // without a name.
            bank.name = bankName && *bankName ? bankName : "Flash";
            if (!isPrintableText(bank.name.c_str(), kMaxNameLength)) {
                *reason = "device \"" + device->name + "\": bad <FlashBank> name";
                return false;
            }
            if (!numberAttribute(child, "base", true, UINT64_MAX, &bank.base, reason)) {
                *reason = "device \"" + device->name + "\": " + *reason;
                return false;
            }
            const char *loader = attributeText(child, "loader");
            bank.loader = loader ? loader : "";
            if (!numberAttribute(child, "loaderBase", false, 0xFFFFFFF0u, &bank.loaderBase, reason)) {
                *reason = "device \"" + device->name + "\": " + *reason;
                return false;
            }
            uint64_t total = 0;
            for (const XmlNode *blocks = child->first_node("Blocks"); blocks;
                 blocks = blocks->next_sibling("Blocks")) {
                uint64_t count = 0;
                uint64_t size = 0;
                if (!numberAttribute(blocks, "count", true, 0xFFFFFFFFu, &count, reason) ||
                    !numberAttribute(blocks, "size", true, 0xFFFFFFFFu, &size, reason)) {
                    *reason = "device \"" + device->name + "\": " + *reason;
                    return false;
                }
                if (count == 0 || size == 0) {
                    *reason = "device \"" + device->name + "\": <Blocks> with count or size 0";
                    return false;
                }
                // The order of the <Blocks> elements is kept. A count of 8 and a size of 0x800 add
                // 0x4000 bytes to the bank's total.
                bank.blocks.push_back({uint32_t(count), uint32_t(size)});
                total += count * size;
            }
            if (bank.blocks.empty() || total > 0xFFFFFFFFu || bank.base + total - 1 < bank.base) {
                *reason = "device \"" + device->name + "\": <FlashBank> \"" + bank.name +
                          "\" needs <Blocks> that add up to at most 4 GiB";
                return false;
            }
            bank.totalSize = total;
            // The end marker goes in after the check for an empty list and is not part of the
            // total. devicedb_fillInfo hands out the array without a length, so a reader finds its
            // end by this pair.
            bank.blocks.push_back({0, 0});
            device->flash.push_back(std::move(bank));
        } else if (childName == "Qemu") {
            const char *binary = attributeText(child, "binary");
            const char *machine = attributeText(child, "machine");
            const char *cpu = attributeText(child, "cpu");
            device->qemu.binary = binary ? binary : "";
            device->qemu.machine = machine ? machine : "";
            device->qemu.cpu = cpu ? cpu : "";
            const char *bios = attributeText(child, "bios");
            if (bios && strcmp(bios, "none") != 0) {
                *reason = "device \"" + device->name + "\": <Qemu> bios may only be \"none\"";
                return false;
            }
            // A bios attribute that got this far can only be "none", so its presence alone
            // decides.
            device->qemu.noFirmware = bios != nullptr;
            // Binary and machine are mandatory, because both checks refuse an empty string; cpu
            // may be left out. A second <Qemu> element replaces the values of the first.
            if (!devicedb_isSafeQemuBinary(device->qemu.binary) ||
                !devicedb_isSafeQemuName(device->qemu.machine) ||
                (!device->qemu.cpu.empty() && !devicedb_isSafeQemuName(device->qemu.cpu))) {
                *reason =
                    "device \"" + device->name + "\": <Qemu> binary, machine or cpu is not a plain name";
                return false;
            }
        } else {
            *reason = "device \"" + device->name + "\": unknown element <" + childName + ">";
            return false;
        }
    }
    // devicedb_fillInfo stores areas and banks by a running index without a bounds check of its
    // own and relies on this limit. Peripherals are not copied into the record, so they are not
    // counted. The message spells the limit out and must follow the macros.
    if (device->ram.size() > VORTA_DEVICE_MAX_AREAS || device->flash.size() > VORTA_DEVICE_MAX_BANKS) {
        *reason = "device \"" + device->name + "\": more than 32 RAM areas or flash banks";
        return false;
    }
    return true;
}

// Asks the dynamic loader which file contains a function of this library and cuts off the file
// name. A path without a slash gives "."; a failed lookup gives an empty string, which makes
// devicedb_global skip the folders derived from it.
std::string moduleDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&devicedb_userDirectory), &info) == 0 || !info.dli_fname) {
        return {};
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool directoryHasXml(const std::string &dir)
{
    DIR *handle = opendir(dir.c_str());
    if (!handle) {
        return false;
    }
    bool found = false;
    while (dirent *entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
            found = true;
            break;
        }
    }
    closedir(handle);
    return found;
}

// The once flag covers filling db, which is only read afterwards. The mutex covers just the
// warnings, since those are still emptied after the load.
struct GlobalDb
{
    std::once_flag once;
    DeviceDb db;
    std::mutex warningsMutex;
    std::vector<std::string> warnings;
};

GlobalDb &globalDb()
{
    static GlobalDb *instance = new GlobalDb; // lives until unload: records point into it
    return *instance;
}

} // namespace

// The first character must be a letter or digit, so a name cannot begin with '-' and pass for a
// command-line option. Slashes, spaces, commas and capitals are refused as well.
bool devicedb_isSafeQemuName(const std::string &name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(name[0])) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(),
                       [&](char c) { return lowerOrDigit(c) || c == '.' || c == '_' || c == '-'; });
}

// What follows the prefix has to be a valid name itself: "qemu-system-arm" passes through "arm",
// while the bare prefix, a leading directory or "qemu-system-../x" fails. The result therefore
// holds no path separator.
bool devicedb_isSafeQemuBinary(const std::string &binary)
{
    static const std::string prefix = "qemu-system-";
    return binary.size() > prefix.size() && binary.compare(0, prefix.size(), prefix) == 0 &&
           devicedb_isSafeQemuName(binary.substr(prefix.size()));
}

// Returns -1 only when the document as a whole is unusable; a readable one without a usable device
// returns 0. Both warnings and error may be null.
int devicedb_loadText(DeviceDb *db, const std::string &text, const std::string &origin,
                      std::vector<std::string> *warnings, std::string *error)
{
    std::string limit;
    if (!xmlWithinLimits(text.data(), text.size(), &limit)) {
        if (error) {
            *error = origin + ": " + limit;
        }
        return -1;
    }
    // rapidxml parses in place: it needs a writable, zero-terminated buffer, and the names and
    // values of its nodes point into it. The buffer must stay alive and unresized for as long as
    // the document is used.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_default>(buffer.data());
    } catch (const rapidxml::parse_error &failure) {
        if (error) {
            *error = origin + ": XML error at " + lineColumnOf(text, failure.where<char>(), buffer.data()) +
                     ": " + failure.what();
        }
        return -1;
    } catch (...) {
        if (error) {
            *error = origin + ": XML error";
        }
        return -1;
    }
    // With parse_default, the XML declaration and comments produce no nodes, so they do not get in
    // front of the root element here.
    const XmlNode *root = document.first_node();
    if (!root || strcmp(root->name(), "DeviceDatabase") != 0) {
        if (error) {
            *error = origin + ": the root element must be <DeviceDatabase>";
        }
        return -1;
    }
    int added = 0;
    for (const XmlNode *node = root->first_node(); node; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element) {
            continue;
        }
        if (strcmp(node->name(), "Device") != 0) {
            if (warnings) {
                warnings->push_back(origin + ": unknown element <" + std::string(node->name()) + "> skipped");
            }
            continue;
        }
        auto device = std::make_unique<DeviceEntry>();
        std::string reason;
        if (!parseDevice(node, device.get(), &reason)) {
            if (warnings) {
                warnings->push_back(origin + ": " + reason + "; entry skipped");
            }
            continue;
        }
        // Entries added earlier from this same text are searched too, so a repeated name is caught
        // within one file as well as across files. Case does not count: "ABC1" and "abc1" clash.
        if (devicedb_findIndex(*db, device->name.c_str()) >= 0) {
            if (warnings) {
                warnings->push_back(origin + ": device \"" + device->name +
                                    "\" is already known; entry skipped");
            }
            continue;
        }
        device->origin = origin;
        db->devices.push_back(std::move(device));
        ++added;
    }
    return added;
}

int devicedb_loadFile(DeviceDb *db, const std::string &path, std::vector<std::string> *warnings,
                      std::string *error)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the type check below then
    // refuses. O_NOFOLLOW concerns the last path component only; linked parent folders still work.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) {
            *error = path + ": cannot open: " + strerror(errno);
        }
        return -1;
    }
    struct stat info
    {
    };
    // The check uses the open descriptor, not the path, so it describes the very file that is read
    // even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxFileSize) {
        close(fd);
        if (error) {
            *error = path + ": not a regular file of at most 1 MiB";
        }
        return -1;
    }
    std::string text(size_t(info.st_size), '\0');
    size_t done = 0;
    // One read may deliver less than asked, so reading goes on up to the size seen by fstat. A
    // file that has shrunk since then ends early, and the resize below drops the unused zero
    // bytes.
    while (done < text.size()) {
        ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += size_t(got);
    }
    close(fd);
    text.resize(done);
    return devicedb_loadText(db, text, path, warnings, error);
}

int devicedb_loadDirectory(DeviceDb *db, const std::string &dir, std::vector<std::string> *warnings)
{
    DIR *handle = opendir(dir.c_str());
    // A folder that cannot be opened adds nothing and gives no warning, so a user without a device
    // folder sees no message.
    if (!handle) {
        return 0;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".xml") == 0) {
            names.push_back(name);
        }
    }
    closedir(handle);
    // readdir gives no fixed order. As the first entry with a name wins, sorting makes the outcome
    // repeatable: a device in both a.xml and b.xml comes from a.xml.
    std::sort(names.begin(), names.end());
    int added = 0;
    for (const std::string &name : names) {
        std::string error;
        int result = devicedb_loadFile(db, dir + "/" + name, warnings, &error);
        if (result < 0) {
            if (warnings) {
                warnings->push_back(error);
            }
        } else {
            added += result;
        }
    }
    return added;
}

// Linear search; the index stays valid as long as entries are only appended. A null or empty name
// finds nothing.
int devicedb_findIndex(const DeviceDb &db, const char *name)
{
    if (!name || !*name) {
        return -1;
    }
    for (size_t i = 0; i < db.devices.size(); ++i) {
        if (strcasecmp(db.devices[i]->name.c_str(), name) == 0) {
            return int(i);
        }
    }
    return -1;
}

// The caller sets SizeOfStruct before the call. Strings and block lists are lent, not copied: the
// record is usable only while the device exists unchanged.
int devicedb_fillInfo(const DeviceEntry &device, RADAZIRU_DEVICE_INFO *info)
{
    if (!info || info->SizeOfStruct != VORTA_DEVICE_INFO_SIZE) {
        return -1;
    }
    // Clears everything after the leading 32-bit field, so the caller's size survives and unused
    // array slots and pointers read as zero.
    memset(reinterpret_cast<char *>(info) + sizeof(uint32_t), 0, sizeof(*info) - sizeof(uint32_t));
    info->sName = device.name.c_str();
    info->sManu = device.manufacturer.c_str();
    info->Core = device.coreId;
    info->ClockHz = device.clockHz;
    info->EndianFlags = device.bigEndian ? 3u : 0u;
    // The record carries 32-bit pairs: areas beyond 4 GiB are left out rather than cut.
    int ramCount = 0;
    for (const MemoryArea &area : device.ram) {
        // Both tests are needed: start 0 with size 0x100000000 ends at 0xFFFFFFFF and passes the
        // first, yet its size would be cut to 0 in 32 bits. The sum cannot wrap for loaded
        // devices, as parseDevice refused such areas.
        if (area.start + area.size - 1 > 0xFFFFFFFFu || area.size > 0xFFFFFFFFu) {
            continue;
        }
        info->aRamArea[ramCount++] = {uint32_t(area.start), uint32_t(area.size)};
    }
    if (ramCount > 0) {
        info->RamStart = info->aRamArea[0].Addr;
        info->RamSize = info->aRamArea[0].Size;
    } else {
        info->RamStart = 0xFFFFFFFFu; // unknown
    }
    int flashCount = 0;
    int bankCount = 0;
    for (const FlashBank &bank : device.flash) {
        VORTA_FLASH_BANK_INFO &record = info->aFlashBank[bankCount++];
        record.sBankName = bank.name.c_str();
        record.BaseAddr = bank.base;
        record.TotalSize = uint32_t(bank.totalSize);
        record.paBlockInfo = bank.blocks.data();
        record.sLoader = bank.loader.empty() ? nullptr : bank.loader.c_str();
        // A bank beyond 4 GiB keeps its bank record but gets no flash area, so the two arrays may
        // not line up. With banks at 0x100000000 and 0x8000000, aFlashBank[1] belongs to
        // aFlashArea[0].
        if (bank.base + bank.totalSize - 1 <= 0xFFFFFFFFu) {
            info->aFlashArea[flashCount++] = {uint32_t(bank.base), uint32_t(bank.totalSize)};
        }
    }
    info->NumFlashBanks = uint32_t(bankCount);
    if (flashCount > 0) {
        info->FlashStart = info->aFlashArea[0].Addr;
        info->FlashSize = info->aFlashArea[0].Size;
    }
    return 0;
}

std::string devicedb_userDirectory()
{
    const char *config = getenv("XDG_CONFIG_HOME");
    // Only absolute paths count. A relative or empty XDG_CONFIG_HOME falls through to HOME, and a
    // relative HOME gives an empty result, so the lookup never depends on the current directory.
    if (config && config[0] == '/') {
        return std::string(config) + "/telvo/devices";
    }
    const char *home = getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.config/telvo/devices";
    }
    return {};
}

const DeviceDb &devicedb_global()
{
    GlobalDb &global = globalDb();
    // Concurrent first callers wait here until the load is complete, so the returned reference can
    // be read without a lock. An exception leaves the flag unset, and the next call runs the load
    // again.
    std::call_once(global.once, [&global] {
        std::vector<std::string> warnings;
        std::string module = moduleDirectory();
        std::vector<std::string> candidates;
        if (!module.empty()) {
            candidates.push_back(module + "/telvo/devices");
            candidates.push_back(module + "/../share/telvo/devices");
        }
#ifdef VORTA_SOURCE_DEVICE_DIR
        candidates.push_back(VORTA_SOURCE_DEVICE_DIR);
#endif
        // Only the first folder that holds a database: the copies are the same data.
        for (const std::string &dir : candidates) {
            if (directoryHasXml(dir)) {
                devicedb_loadDirectory(&global.db, dir, &warnings);
                break;
            }
        }
        std::string user = devicedb_userDirectory();
        // Loaded after the shipped data, so a user file can add devices but not replace one: an
        // entry whose name is already taken is skipped with a warning.
        if (!user.empty()) {
            devicedb_loadDirectory(&global.db, user, &warnings);
        }
        // The lock is needed although the load runs once, because devicedb_takeLoadWarnings does
        // not pass through the once flag and may run at the same moment.
        std::lock_guard<std::mutex> lock(global.warningsMutex);
        global.warnings = std::move(warnings);
    });
    return global.db;
}

// Does not start the load: before devicedb_global has finished the list is empty. The swap empties
// the stored list, so a second call does not report the same warnings again.
std::vector<std::string> devicedb_takeLoadWarnings()
{
    GlobalDb &global = globalDb();
    std::lock_guard<std::mutex> lock(global.warningsMutex);
    std::vector<std::string> taken;
    taken.swap(global.warnings);
    return taken;
}

} // namespace vorta
