#pragma once

// A stand-in for Telvo's side of the core plug-in contract: loads a plug-in with dlopen exactly
// as the host does, hands it a host-service table over an in-memory image, and exposes the
// filled slot table to the tests.

#include "platform/core/common/core_plugin_api.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CoreTestSymbol
{
    uint64_t address;
    std::string name;
};

class CoreTestHost
{
public:
    CoreTestHost();
    ~CoreTestHost();
    CoreTestHost(const CoreTestHost &) = delete;
    CoreTestHost &operator=(const CoreTestHost &) = delete;

    static std::string PluginPath(const char *fileName);

    // dlopen + bind the four exports; false with Error() set on failure.
    bool Load(const std::string &path);
    // GetAPI, SetAPI and Init for a core id; the plug-in's Init result (or -100 when not reached).
    int Start(int coreId, uint32_t flags = CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES);

    // Memory the host serves through ReadMem / ReadProgramImage.
    void AddBytes(uint64_t address, const std::vector<uint8_t> &bytes);
    void AddHalfwords(uint64_t address, const std::vector<uint16_t> &halfwords);
    void ClearMemory();
    void AddSymbol(uint64_t address, const std::string &name) { symbols_.push_back({address, name}); }
    void AddDataItem(uint64_t start, uint64_t end, const std::string &name)
    {
        dataItems_.push_back({start, end, name});
    }
    std::vector<std::string> &Logs() { return logs_; }

    const std::string &Error() const { return error_; }
    void *Handle() const { return handle_; }
    CORE_PLUGIN_API &Api() { return api_; }
    CORE_PLUGIN_GetAPI_Fn getApi = nullptr;
    CORE_PLUGIN_SetAPI_Fn setApi = nullptr;
    CORE_PLUGIN_GetVersion_Fn getVersion = nullptr;
    CORE_PLUGIN_GetName_Fn getName = nullptr;
    // The table handed to the plug-in, followed by the two host-internal hooks.
    struct HostTable
    {
        CORE_DEBUGGER_API api;
        CORE_DEBUGGER_HOOKS hooks;
    } table{};

    // The host instance the static service functions talk to.
    static CoreTestHost *current;

    int ReadMem(uint64_t addr, uint32_t len, uint8_t *buf) const;
    int SymbolAt(uint64_t addr, const char **name, uint64_t *offset) const;
    int DataItemInfo(uint64_t addr, const char **name, uint64_t *start, uint64_t *end) const;

private:
    struct DataItem
    {
        uint64_t start, end;
        std::string name;
    };
    void *handle_ = nullptr;
    CORE_PLUGIN_API api_{};
    std::string error_;
    std::map<uint64_t, uint8_t> memory_;
    std::vector<CoreTestSymbol> symbols_;
    std::vector<DataItem> dataItems_;
    std::vector<std::string> logs_;
};

// The fake probe library (TELVOPROBE_* bridge) loaded into the global namespace on demand.
struct FakeProbe
{
    void *handle = nullptr;
    void (*setReg)(uint32_t idx, uint64_t value) = nullptr;
    uint64_t (*getReg)(uint32_t idx) = nullptr;
    void (*setRegError)(uint32_t idx, int error) = nullptr;
    void (*writeMem)(uint64_t addr, const uint8_t *bytes, uint32_t n) = nullptr;
    uint32_t (*vectorCatch)(uint32_t *numbers, uint32_t max) = nullptr;
    void (*reset)() = nullptr;
    bool Load();
};
