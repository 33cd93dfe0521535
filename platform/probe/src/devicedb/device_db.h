// The device database: devices the library knows, with core, memories, clock and the QEMU machine
// that emulates them. Read from XML files shipped with the library and from the user's own config
// folder, never from a project folder.
#pragma once

#include "vorta_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorta {

struct MemoryArea
{
    uint64_t start = 0;
    uint64_t size = 0;
};

struct FlashBank
{
    std::string name;
    uint64_t base = 0;
    uint64_t totalSize = 0;
    std::vector<VORTA_FLASH_BLOCK_INFO> blocks; // ends with {0, 0}, handed out by pointer
    std::string loader;                         // flash-loader image programming this bank; empty: none
    uint64_t loaderBase = 0; // RAM address the loader runs at; 0: the first RAM area's start
};

struct QemuTarget
{
    std::string binary; // qemu-system-arm, qemu-system-riscv32, ...
    std::string machine;
    std::string cpu;
    bool noFirmware = false; // bios="none": the board must not load its default firmware
};

struct DeviceEntry
{
    std::string name;
    std::string manufacturer;
    uint32_t coreId = 0;
    bool bigEndian = false;
    uint32_t clockHz = 0;
    std::vector<MemoryArea> ram; // the first is "RAM start"
    // Memory-mapped registers and other device memory besides RAM and flash. With any listed, RAM,
    // flash and these are the whole memory map: accesses elsewhere are refused.
    std::vector<MemoryArea> peripherals;
    std::vector<FlashBank> flash;
    QemuTarget qemu;
    std::string origin; // file it came from, for messages
};

struct DeviceDb
{
    // Entries never move once loaded: the records handed to callers point into them.
    std::vector<std::unique_ptr<DeviceEntry>> devices;
};

// Parses one XML document and appends its valid devices. Bad entries are skipped with a warning
// naming the origin and the entry; a document that does not parse adds nothing and returns -1 with
// the position in *error. Returns the number of devices added.
int devicedb_loadText(DeviceDb *db, const std::string &text, const std::string &origin,
                      std::vector<std::string> *warnings, std::string *error);
// Reads a regular file of at most 1 MiB (no symbolic link) and loads it as above.
int devicedb_loadFile(DeviceDb *db, const std::string &path, std::vector<std::string> *warnings,
                      std::string *error);
// Loads every *.xml file of a folder in name order; files that fail are reported in *warnings.
int devicedb_loadDirectory(DeviceDb *db, const std::string &dir, std::vector<std::string> *warnings);

// Index of the device with this name (exact, ignoring case), or -1.
int devicedb_findIndex(const DeviceDb &db, const char *name);
// Fills the record the debugger reads; returns 0, or -1 for a record of the wrong size.
int devicedb_fillInfo(const DeviceEntry &device, RADAZIRU_DEVICE_INFO *info);

// The process-wide database: loaded once on first use from the library's own folder and then from
// the user's config folder. Warnings of that load are taken out once by the caller for logging.
const DeviceDb &devicedb_global();
std::vector<std::string> devicedb_takeLoadWarnings();
// $XDG_CONFIG_HOME/telvo/devices or ~/.config/telvo/devices; empty when neither is known.
std::string devicedb_userDirectory();

// QEMU machine and CPU names: ^[a-z0-9][a-z0-9._-]{0,63}$.
bool devicedb_isSafeQemuName(const std::string &name);
// qemu-system-<name> with a safe name.
bool devicedb_isSafeQemuBinary(const std::string &binary);

// Core name for a core id, or null when the table has none.
const char *devicedb_coreName(uint32_t coreId);

} // namespace vorta
