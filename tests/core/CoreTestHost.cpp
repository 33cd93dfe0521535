/*
 * Gives the core plug-in tests a working host: plain functions in a service table forward to the
 * instance in CoreTestHost::current, which answers from a byte map, a symbol list and a data item
 * list. Load has to succeed before Start, which fetches the plug-in's slots, hands over the
 * service table and then runs Init. Services with nothing behind them here return -1. The fake
 * probe at the end is a separate library whose exports are bound as function pointers.
 */
#include "CoreTestHost.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

CoreTestHost *CoreTestHost::current = nullptr;

namespace {

int hostGetDataItemInfo(uint64_t addr, const char **name, uint64_t *start, uint64_t *end)
{
    return CoreTestHost::current ? CoreTestHost::current->DataItemInfo(addr, name, start, end) : -1;
}

int hostGetSymbolAt(uint64_t addr, const char **name, uint64_t *offset)
{
    return CoreTestHost::current ? CoreTestHost::current->SymbolAt(addr, name, offset) : -1;
}

int hostGetReferencedSymbol(uint64_t, const char **, uint64_t *)
{
    return -1;
}

int hostReadMem(uint64_t addr, uint32_t len, uint8_t *buf)
{
    return CoreTestHost::current ? CoreTestHost::current->ReadMem(addr, len, buf) : -1;
}

int hostReadProgramImage(uint64_t addr, uint32_t len, uint8_t *buf)
{
    // An empty image read succeeds with 0, whereas ReadMem rejects length 0. Otherwise ReadMem's 0
    // becomes the byte count: four mapped bytes give 4, and one gap among them gives -1.
    if (len == 0)
        return 0;
    return hostReadMem(addr, len, buf) == 0 ? (int)len : -1;
}

int hostGetFrameRegSets(CORE_REG_SET **)
{
    return -1;
}

int hostGetFrameReg(const int *, uint32_t, uint32_t, uint64_t *)
{
    return -1;
}

int hostLog(const char *text, int level)
{
    if (level < 0 || level > 2)
        return -1;
    // Null text is stored as an empty string, because building a std::string from a null pointer
    // is undefined.
    if (CoreTestHost::current)
        CoreTestHost::current->Logs().push_back(text ? text : "");
    return 0;
}

// Hooks that follow the table: a plug-in must never call them.
int hookPrintInstAsm(uint64_t, uint32_t, uint32_t, int, char *, uint32_t)
{
    // Aborting ends the test process at once, so a call past the end of the table cannot go
    // unnoticed.
    abort();
}
int hookGetInstInfo(uint64_t, uint32_t, uint32_t, int, INST_INFO *)
{
    abort();
}

} // namespace

CoreTestHost::CoreTestHost()
{
    table.api = {hostGetDataItemInfo,  hostGetSymbolAt,     hostGetReferencedSymbol, hostReadMem,
                 hostReadProgramImage, hostGetFrameRegSets, hostGetFrameReg,         hostLog};
    table.hooks = {hookPrintInstAsm, hookGetInstInfo};
    // The service functions receive no context pointer, so they find their host through this
    // static. The newest host takes over from an earlier one.
    current = this;
}

CoreTestHost::~CoreTestHost()
{
    // The library is closed while current still points here, so a service call made during
    // unloading still finds its host.
    if (handle_)
        dlclose(handle_);
    // A newer host may have replaced this one; its registration has to survive the older one's
    // destruction.
    if (current == this)
        current = nullptr;
}

std::string CoreTestHost::PluginPath(const char *fileName)
{
    return std::string(TELVO_BINARY_DIR) + "/plugins/core/" + fileName;
}

bool CoreTestHost::Load(const std::string &path)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call. RTLD_LOCAL keeps
    // the exports, which have the same names in each plug-in, out of the lookup of other
    // libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears its message when read and may return null, so it is called once and its
        // result kept.
        const char *e = dlerror();
        error_ = "Failed to load library at " + path + ": " + (e ? e : "");
        return false;
    }
    getApi = reinterpret_cast<CORE_PLUGIN_GetAPI_Fn>(dlsym(handle_, "CORE_PLUGIN_GetAPI"));
    setApi = reinterpret_cast<CORE_PLUGIN_SetAPI_Fn>(dlsym(handle_, "CORE_PLUGIN_SetAPI"));
    getVersion = reinterpret_cast<CORE_PLUGIN_GetVersion_Fn>(dlsym(handle_, "CORE_PLUGIN_GetVersion"));
    getName = reinterpret_cast<CORE_PLUGIN_GetName_Fn>(dlsym(handle_, "CORE_PLUGIN_GetName"));
    if (!getApi || !setApi || !getVersion || !getName) {
        error_ = "a required CORE_PLUGIN_ export is missing";
        return false;
    }
    return true;
}

int CoreTestHost::Start(int coreId, uint32_t flags)
{
    // Each stage has its own code, so a failing test shows where start-up stopped: -100 unbound
    // exports, -101 GetAPI, -102 SetAPI, -103 no Init slot.
    if (!getApi || !setApi)
        return -100;
    // Start may run repeatedly on one host; clearing the table keeps slots of the previous run
    // from showing through.
    memset(&api_, 0, sizeof api_);
    if (getApi(&api_, CORE_PLUGIN_API_SIZE, coreId) != 0)
        return -101;
    if (setApi(&table.api, CORE_DEBUGGER_API_SIZE) != 0)
        return -102;
    if (!api_.Init)
        return -103;
    CORE_PLUGIN_INIT_INFO info{};
    info.CoreId = coreId;
    info.Flags = flags;
    strncpy(info.PluginPath, "libQuorel.so", sizeof info.PluginPath - 1);
    return api_.Init(&info);
}

void CoreTestHost::AddBytes(uint64_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        memory_[address + i] = bytes[i];
}

void CoreTestHost::AddHalfwords(uint64_t address, const std::vector<uint16_t> &halfwords)
{
    for (size_t i = 0; i < halfwords.size(); ++i) {
        // The low byte goes first: 0x4770 at 0x100 stores 0x70 at 0x100 and 0x47 at 0x101.
        memory_[address + 2 * i] = (uint8_t)(halfwords[i] & 0xFF);
        memory_[address + 2 * i + 1] = (uint8_t)(halfwords[i] >> 8);
    }
}

void CoreTestHost::ClearMemory()
{
    memory_.clear();
}

int CoreTestHost::ReadMem(uint64_t addr, uint32_t len, uint8_t *buf) const
{
    if (!buf || len == 0)
        return -1;
    // One lookup, then the ordered map is walked in step with the address, so a gap shows as a key
    // that does not match. With bytes at 0x10, 0x11 and 0x13, reading three from 0x10 fails on the
    // third, after buf has received two.
    auto it = memory_.find(addr);
    for (uint32_t i = 0; i < len; ++i, ++it) {
        if (it == memory_.end() || it->first != addr + i)
            return -1;
        buf[i] = it->second;
    }
    return 0;
}

int CoreTestHost::SymbolAt(uint64_t addr, const char **name, uint64_t *offset) const
{
    int best = -1;
    // The nearest symbol at or below the address wins, however far away it is; symbols carry no
    // size. With symbols at 0x100 and 0x200, address 0x1F8 gives the first with offset 0xF8. Of
    // two at the same address the one added first is kept.
    for (size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].address <= addr && (best < 0 || symbols_[i].address > symbols_[(size_t)best].address))
            best = (int)i;
    if (best < 0)
        return -1;
    *name = symbols_[(size_t)best].name.c_str();
    *offset = addr - symbols_[(size_t)best].address;
    // The result is the symbol's index, so 0 is a success and only a negative value means none was
    // found.
    return best;
}

int CoreTestHost::DataItemInfo(uint64_t addr, const char **name, uint64_t *start, uint64_t *end) const
{
    // The end address is exclusive, and where items overlap the one added first answers.
    for (const DataItem &d : dataItems_)
        if (d.start <= addr && addr < d.end) {
            if (name)
                *name = d.name.c_str();
            if (start)
                *start = d.start;
            if (end)
                *end = d.end;
            return 0;
        }
    return -1;
}

bool FakeProbe::Load()
{
    std::string path = std::string(TELVO_BINARY_DIR) + "/tests/core/libtelvo_fake_probe.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return false;
    setReg = reinterpret_cast<void (*)(uint32_t, uint64_t)>(dlsym(handle, "FakeProbe_SetReg"));
    getReg = reinterpret_cast<uint64_t (*)(uint32_t)>(dlsym(handle, "FakeProbe_GetReg"));
    setRegError = reinterpret_cast<void (*)(uint32_t, int)>(dlsym(handle, "FakeProbe_SetRegError"));
    writeMem =
        reinterpret_cast<void (*)(uint64_t, const uint8_t *, uint32_t)>(dlsym(handle, "FakeProbe_WriteMem"));
    vectorCatch =
        reinterpret_cast<uint32_t (*)(uint32_t *, uint32_t)>(dlsym(handle, "FakeProbe_VectorCatch"));
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "FakeProbe_Reset"));
    // dlopen shares a library that is already open, including its static data, so each Load asks
    // for a reset before the test uses it.
    if (reset)
        reset();
    return setReg && getReg && setRegError && writeMem && vectorCatch && reset;
}
