/*
 * Gives the core plug-ins one implementation of the work they share: filling the slot table for
 * the host, reaching host and probe services, building bounded text and answering simple slots.
 * PluginBase_SetAPI copies the host's table into g_host; until it has run, the host wrappers fail
 * and log text is dropped. Probe calls take another path: resolve finds a bridge function by name
 * in the running process and keeps its address. The data formatters read bytes through
 * PluginBase_ReadCode, turn them into numbers with PluginBase_LoadValue and add text with
 * PluginBase_Append.
 */
#include "platform/core/common/plugin_base.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// The host's table, copied: the host keeps its own for the plug-in's lifetime, but a copy
// cannot change under us.
CORE_DEBUGGER_API g_host = {};
// Reported by PluginBase_HasHost only. The wrappers test the one g_host slot they need instead,
// which is null until the table arrives.
bool g_hostSet = false;

// One resolved bridge export; resolved again while absent, so a probe library that is
// loaded after the plug-in is still found.
struct BridgeSymbol
{
    const char *name;
    // Null means not found yet, not known to be absent.
    std::atomic<void *> address{nullptr};
};

BridgeSymbol g_readRegs{TELVOPROBE_READ_REGS};
BridgeSymbol g_writeRegs{TELVOPROBE_WRITE_REGS};
BridgeSymbol g_regIndexByName{TELVOPROBE_REG_INDEX_BY_NAME};
BridgeSymbol g_readMem{TELVOPROBE_READ_MEM};
BridgeSymbol g_writeMem{TELVOPROBE_WRITE_MEM};
BridgeSymbol g_setVectorCatch{TELVOPROBE_SET_VECTOR_CATCH};

// Once found, an address is kept and not looked up again, so the probe library must stay loaded
// from then on. Threads that race here each do the lookup and store their result, which needs no
// lock. RTLD_DEFAULT sees only symbols in the global scope, so a library opened with RTLD_LOCAL is
// not found.
void *resolve(BridgeSymbol &sym)
{
    void *address = sym.address.load(std::memory_order_acquire);
    if (address)
        return address;
    address = dlsym(RTLD_DEFAULT, sym.name);
    if (address)
        sym.address.store(address, std::memory_order_release);
    return address;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Exports

int PluginBase_GetAPI(const PluginDescriptor *desc, CORE_PLUGIN_API *api, uint32_t size, int coreId)
{
    if (!desc || !api || size != CORE_PLUGIN_API_SIZE)
        return -1;
    // A descriptor without this check accepts every core id.
    if (desc->supportsCoreId && !desc->supportsCoreId(coreId))
        return -2;
    // Clearing first makes each slot that fillApi leaves alone null, which the contract reads as
    // "not offered".
    memset(api, 0, sizeof(*api));
    desc->fillApi(api, coreId);
    // Init is the one slot a plug-in must fill; without it the table is refused with -3, though
    // api has been written by then.
    return api->Init ? 0 : -3;
}

int PluginBase_SetAPI(const CORE_DEBUGGER_API *api, uint32_t size)
{
    // A smaller table would have us call past its end; a larger one we cannot interpret.
    if (!api || size != CORE_DEBUGGER_API_SIZE)
        return -1;
    g_host = *api;
    g_hostSet = true;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Initialisation

void PluginBase_KeepInit(CORE_PLUGIN_INIT_INFO *kept, const CORE_PLUGIN_INIT_INFO *info)
{
    *kept = *info;
    // A path that fills the whole field loses its last character here, but the kept copy is always
    // a terminated string.
    kept->PluginPath[sizeof kept->PluginPath - 1] = 0;
}

// Compares field by field, not with memcmp: bytes after the path's terminator may differ without
// the settings having changed.
bool PluginBase_SameInit(const CORE_PLUGIN_INIT_INFO *kept, const CORE_PLUGIN_INIT_INFO *info)
{
    return kept->CoreId == info->CoreId && kept->DataEndian == info->DataEndian &&
           kept->CodeEndian == info->CodeEndian && kept->Flags == info->Flags &&
           strncmp(kept->PluginPath, info->PluginPath, sizeof kept->PluginPath) == 0;
}

int PluginBase_DasmMode(const CORE_PLUGIN_INIT_INFO *init, uint32_t *mode)
{
    if (!mode)
        return -1;
    // Only the two flags that alter the disassembly text enter the mode, together with the core
    // id, so a change in any other flag leaves the mode as it was.
    uint32_t flags = init->Flags & (CORE_INIT_FLAG_ABI_REG_NAMES | CORE_INIT_FLAG_NO_PSEUDO);
    *mode = (flags * 2654435761u) ^ (uint32_t)init->CoreId;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Host services

bool PluginBase_HasHost()
{
    return g_hostSet;
}

int PluginBase_ReadCode(uint64_t addr, uint32_t len, uint8_t *buf)
{
    if (!buf || len == 0)
        return -1;
    if (g_host.ReadMem && g_host.ReadMem(addr, len, buf) == 0)
        return 0;
    return -1;
}

// The host's two read services report success differently: ReadMem answers 0, while
// ReadProgramImage answers a byte count that must equal len. A short read therefore fails here,
// even though part of buf may have been filled.
int PluginBase_ReadImage(uint64_t addr, uint32_t len, uint8_t *buf)
{
    if (!buf || len == 0)
        return -1;
    if (g_host.ReadProgramImage) {
        int got = g_host.ReadProgramImage(addr, len, buf);
        if (got == (int)len)
            return 0;
    }
    return -1;
}

// Returns the host's index, which may be 0, so callers must test for a negative result. An unnamed
// or empty symbol counts as none. The locals keep the caller's outputs untouched on failure, and
// either output may be null.
int PluginBase_SymbolAt(uint64_t addr, const char **name, uint64_t *offset)
{
    if (!g_host.GetSymbolAt)
        return -1;
    const char *n = nullptr;
    uint64_t off = 0;
    int index = g_host.GetSymbolAt(addr, &n, &off);
    if (index < 0 || !n || !*n)
        return -1;
    if (name)
        *name = n;
    if (offset)
        *offset = off;
    return index;
}

int PluginBase_ReferencedSymbol(uint64_t addr, const char **name, uint64_t *symAddr)
{
    if (!g_host.GetReferencedSymbol)
        return -1;
    const char *n = nullptr;
    uint64_t a = 0;
    int index = g_host.GetReferencedSymbol(addr, &n, &a);
    if (index < 0 || !n || !*n)
        return -1;
    if (name)
        *name = n;
    if (symAddr)
        *symAddr = a;
    return index;
}

// Unlike the two lookups above, this passes the caller's pointers straight to the host and answers
// 0 rather than an index.
int PluginBase_DataItemInfo(uint64_t addr, const char **name, uint64_t *start, uint64_t *end)
{
    if (!g_host.GetDataItemInfo)
        return -1;
    return g_host.GetDataItemInfo(addr, name, start, end) == 0 ? 0 : -1;
}

int PluginBase_FrameReg(int frameNo, uint32_t coreReg, uint64_t *value)
{
    if (!g_host.GetFrameReg || !value)
        return -1;
    // The host takes the frame number by pointer; it points at this call's own parameter, so it is
    // valid only until the call returns.
    return g_host.GetFrameReg(&frameNo, coreReg, 0, value) == 0 ? 0 : -1;
}

void PluginBase_Log(int level, const char *fmt, ...)
{
    if (!g_host.Log)
        return;
    // Longer messages are cut to 511 characters. The host's Log takes the text first and the level
    // second, the reverse of this function.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_host.Log(text, level);
}

// ---------------------------------------------------------------------------------------------
// Probe bridge

int PluginBase_ProbeReadRegs(uint32_t n, const uint32_t *idx, uint64_t *val, uint8_t *err)
{
    // A missing export gives a null fn and ends in -1, just as bad arguments do; a result from the
    // probe itself is passed on unchanged. The other bridge wrappers follow the same pattern.
    auto fn = reinterpret_cast<TELVOPROBE_ReadRegs_Fn>(resolve(g_readRegs));
    if (!fn || !idx || !val)
        return -1;
    return fn(n, idx, val, err);
}

int PluginBase_ProbeReadReg(uint32_t probeIndex, uint64_t *value)
{
    uint8_t err = 0;
    // The request as a whole can succeed while the register itself failed, so err is tested as
    // well as the return code.
    if (!value || PluginBase_ProbeReadRegs(1, &probeIndex, value, &err) != 0 || err)
        return -1;
    return 0;
}

int PluginBase_ProbeWriteRegs(uint32_t n, const uint32_t *idx, const uint64_t *val)
{
    auto fn = reinterpret_cast<TELVOPROBE_WriteRegs_Fn>(resolve(g_writeRegs));
    if (!fn || !idx || !val)
        return -1;
    return fn(n, idx, val);
}

int PluginBase_ProbeRegIndexByName(const char *name)
{
    auto fn = reinterpret_cast<TELVOPROBE_RegIndexByName_Fn>(resolve(g_regIndexByName));
    if (!fn || !name)
        return -1;
    return fn(name);
}

int PluginBase_ProbeReadMem(uint64_t addr, uint32_t n, uint8_t *buf)
{
    auto fn = reinterpret_cast<TELVOPROBE_ReadMem_Fn>(resolve(g_readMem));
    if (!fn || !buf)
        return -1;
    return fn(addr, n, buf);
}

int PluginBase_ProbeWriteMem(uint64_t addr, uint32_t n, const uint8_t *buf)
{
    auto fn = reinterpret_cast<TELVOPROBE_WriteMem_Fn>(resolve(g_writeMem));
    if (!fn || !buf)
        return -1;
    return fn(addr, n, buf);
}

int PluginBase_ProbeSetVectorCatch(uint32_t nEntries, const uint32_t *excNumbers)
{
    auto fn = reinterpret_cast<TELVOPROBE_SetVectorCatch_Fn>(resolve(g_setVectorCatch));
    // An empty list may come with a null pointer; only a non-zero count needs the array.
    if (!fn || (nEntries && !excNumbers))
        return -1;
    return fn(nEntries, excNumbers);
}

// Goes through the probe bridge, not the host's ReadMem, and puts the four bytes together as
// little-endian.
int PluginBase_ProbeReadU32(uint64_t addr, uint32_t *value)
{
    uint8_t b[4];
    if (!value || PluginBase_ProbeReadMem(addr, 4, b) != 0)
        return -1;
    *value = (uint32_t)PluginBase_LoadValue(b, 4, false);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

int PluginBase_CopyText(char *buf, uint32_t size, const char *text)
{
    if (!buf || size == 0)
        return -1;
    if (!text)
        text = "";
    size_t len = strlen(text);
    // Text that does not fit is still copied up to size - 1 characters and terminated, but the
    // result is -1. With size 4, "code" leaves "cod".
    if (len >= size) {
        memcpy(buf, text, size - 1);
        buf[size - 1] = 0;
        return -1;
    }
    memcpy(buf, text, len + 1);
    return (int)len;
}

// Returns the text length, or -1 when the text was cut; the cut text stays in buf, terminated. The
// caller keeps ownership of args and must call va_end.
int PluginBase_VFormat(char *buf, uint32_t size, const char *fmt, va_list args)
{
    if (!buf || size == 0)
        return -1;
    int n = vsnprintf(buf, size, fmt, args);
    if (n < 0) {
        buf[0] = 0;
        return -1;
    }
    return (uint32_t)n >= size ? -1 : n;
}

int PluginBase_Format(char *buf, uint32_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = PluginBase_VFormat(buf, size, fmt, args);
    va_end(args);
    return n;
}

// buf must already hold a terminated string, so callers clear buf[0] or format into it first.
// Returns the total length, not just the part added: appending " 12" to "AB" gives 5.
int PluginBase_Append(char *buf, uint32_t size, const char *fmt, ...)
{
    if (!buf || size == 0)
        return -1;
    size_t used = strnlen(buf, size);
    if (used >= size)
        return -1;
    va_list args;
    va_start(args, fmt);
    int n = PluginBase_VFormat(buf + used, size - (uint32_t)used, fmt, args);
    va_end(args);
    return n < 0 ? -1 : (int)used + n;
}

// Widths above 8 are cut to 8. The bytes 12 34 give 0x1234 as big-endian (shifts 8, 0) and 0x3412
// as little-endian (shifts 0, 8).
uint64_t PluginBase_LoadValue(const uint8_t *bytes, uint32_t width, bool bigEndian)
{
    uint64_t v = 0;
    if (width > 8)
        width = 8;
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        v |= (uint64_t)bytes[i] << shift;
    }
    return v;
}

int PluginBase_FormatHalfwords(const uint8_t *bytes, uint32_t len, bool bigEndian, char *buf, uint32_t size)
{
    if (!buf || size == 0 || !bytes)
        return -1;
    buf[0] = 0;
    int n = 0;
    // Stops before an odd last byte, which is printed on its own below. The little-endian bytes 01
    // 02 03 give "0201 03"; a length of 0 gives empty text and returns 0.
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        unsigned hw = (unsigned)PluginBase_LoadValue(bytes + i, 2, bigEndian);
        n = PluginBase_Append(buf, size, i ? " %04X" : "%04X", hw);
        if (n < 0)
            return -1;
    }
    if (len & 1)
        n = PluginBase_Append(buf, size, len > 1 ? " %02X" : "%02X", bytes[len - 1]);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Table-driven slots

namespace {
constexpr uint32_t kEhdrSize = 52; // the 32-bit ELF header; the 64-bit one starts the same way

bool elfIdentOk(uint32_t size, const uint8_t *ehdr)
{
    // The lower bound of 20 covers the machine number at bytes 18 and 19, so callers may read it
    // without another check. Byte 5 is the data order: 1 little, 2 big.
    return ehdr && size >= 20 && size <= 64 && ehdr[0] == 0x7F && ehdr[1] == 'E' && ehdr[2] == 'L' &&
           ehdr[3] == 'F' && (ehdr[5] == 1 || ehdr[5] == 2);
}
} // namespace

int PluginBase_ElfEndianness(uint32_t size, const uint8_t *ehdr, int *dataEndian, int *codeEndian,
                             uint32_t codeLittleFlag)
{
    if (!elfIdentOk(size, ehdr) || !dataEndian || !codeEndian)
        return -1;
    bool big = ehdr[5] == 2;
    *dataEndian = big ? 1 : 0;
    *codeEndian = *dataEndian;
    // e_flags sits at 36 in the 32-bit header; the 64-bit header needs 52+ bytes and has it at 48.
    uint32_t flagsOffset = ehdr[4] == 2 ? 48 : 36;
    // Only a big-endian file can have code in a different order from its data. A codeLittleFlag of
    // 0 turns the test off, and a header shorter than 52 bytes keeps the code order equal to the
    // data order.
    if (big && codeLittleFlag && size >= flagsOffset + 4 && size >= kEhdrSize) {
        uint32_t flags = (uint32_t)PluginBase_LoadValue(ehdr + flagsOffset, 4, true);
        if (flags & codeLittleFlag)
            *codeEndian = 0;
    }
    return 0;
}

// Answers 1 or 0, never an error code, so a malformed header is simply "no". An elfClass of 0
// accepts both classes. The machine number is read in the file's own order: 28 00 in a
// little-endian file is 40, ARM.
int PluginBase_ElfMachineIs(uint32_t size, const uint8_t *ehdr, uint16_t machine, int elfClass)
{
    if (!elfIdentOk(size, ehdr))
        return 0;
    if (elfClass && ehdr[4] != elfClass)
        return 0;
    uint16_t m = (uint16_t)PluginBase_LoadValue(ehdr + 18, 2, ehdr[5] == 2);
    return m == machine ? 1 : 0;
}

int PluginBase_TypeInfo(int kind, int typeId, CORE_TYPE_INFO *info, const PLUGIN_BASE_DATA_MODEL *model)
{
    if (!info || !model)
        return -1;
    // id: size, signed.  1 char (signedness of the ABI's plain char), 2 unsigned char, 3/4 short,
    // 5/6 int, 7/8 long, 9/10 long long, 11 float, 12 double, 13 long double, 14 bool, 15 shown
    // in hex (pointer-sized).
    struct Row
    {
        uint32_t size;
        bool isSigned;
    };
    // Indexed directly by typeId, so the order is fixed and row 0 is a filler that the range check
    // keeps out of reach. With a LongSize of 4, id 7 gives 4 bytes signed and id 15 gives 4 bytes
    // unsigned.
    const Row rows[] = {{0, false},
                        {1, model->CharSigned},
                        {1, false},
                        {2, true},
                        {2, false},
                        {4, true},
                        {4, false},
                        {model->LongSize, true},
                        {model->LongSize, false},
                        {8, true},
                        {8, false},
                        {4, true},
                        {8, true},
                        {model->LongDoubleSize, true},
                        {1, false},
                        {model->LongSize, false}};
    if (kind != 0 || typeId < 1 || typeId > 15)
        return -1;
    memset(info, 0, sizeof(*info));
    info->StructSize = sizeof(CORE_TYPE_INFO);
    info->Size = rows[typeId].size;
    info->Flags = rows[typeId].isSigned ? 1u : 0u;
    return 0;
}

// Finds key in a list such as "a=1, bc=2"; the first match wins. A null value only asks whether
// the key is there. A value that does not fit size, terminator included, gives -1 and writes
// nothing.
int PluginBase_SettingValue(const char *settings, const char *key, char *value, uint32_t size)
{
    if (!settings || !key || !*key)
        return -1;
    size_t keyLen = strlen(key);
    const char *p = settings;
    while (*p) {
        while (*p == ' ' || *p == ',')
            ++p;
        const char *entry = p;
        const char *end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        const char *eq = (const char *)memchr(entry, '=', (size_t)(end - entry));
        // The length test makes the match exact: key "b" does not match "bc=2", since the '=' lies
        // 2 characters in and not 1.
        if (eq && (size_t)(eq - entry) == keyLen && strncmp(entry, key, keyLen) == 0) {
            size_t len = (size_t)(end - eq - 1);
            if (value) {
                if (size == 0 || len >= size)
                    return -1;
                memcpy(value, eq + 1, len);
                value[len] = 0;
            }
            return 0;
        }
        // end is at a comma or at the terminator; the skip at the top of the loop consumes the
        // comma.
        p = end;
    }
    return -1;
}

int PluginBase_SettingNumber(const char *settings, const char *key, uint64_t *value)
{
    char text[32];
    if (PluginBase_SettingValue(settings, key, text, sizeof text) != 0 || !text[0])
        return -1;
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8, "10" is 10. Trailing characters and
    // out-of-range numbers are refused below.
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || !end || *end)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int PluginBase_MappingSymbolKind(const char *name, const char *codeLetters)
{
    // Accepts "$d" and "$d.5" but not "$data". Refusing a bare "$" also matters for strchr below,
    // which would find a zero character at the end of codeLetters.
    if (!name || name[0] != '$' || !name[1] || (name[2] != 0 && name[2] != '.'))
        return -1;
    if (name[1] == 'd')
        return 1;
    if (codeLetters && strchr(codeLetters, name[1]))
        return 0;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Slots every plug-in shares

int PluginBase_ReadRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, uint64_t *val, uint8_t *err)
{
    if (n == 0)
        return 0;
    // The product is taken in 64 bits: with n = 0x20000000 it would wrap to 0 in 32 bits and pass
    // any byteSize.
    if (!idx || !val || (uint64_t)byteSize < (uint64_t)n * 8)
        return -1;
    // Every register starts out as failed and all ones, so a request that cannot reach the probe
    // leaves no stale values.
    for (uint32_t i = 0; i < n; ++i) {
        val[i] = ~0ull;
        if (err)
            err[i] = 1;
    }
    // One request for all registers: the device thread must not wait long.
    uint8_t localErr[128];
    // Error flags are wanted even when the caller passes no array, to reset failed values below.
    // Above 128 registers without an array, errs is null and that step is skipped.
    uint8_t *errs = err ? err : (n <= sizeof localErr ? localErr : nullptr);
    int rc = PluginBase_ProbeReadRegs(n, idx, val, errs);
    if (rc != 0)
        return rc < 0 ? rc : -1;
    for (uint32_t i = 0; i < n && errs; ++i)
        if (errs[i])
            val[i] = ~0ull;
    return 0;
}

int PluginBase_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val,
                         bool (*isWritable)(uint32_t probeIndex))
{
    if (n == 0)
        return 0;
    if (!idx || !val || (uint64_t)byteSize < (uint64_t)n * 8)
        return -1;
    // All indexes are checked before anything is written, so one refused register means no
    // register changes.
    for (uint32_t i = 0; i < n; ++i)
        if (!isWritable(idx[i]))
            return -1;
    return PluginBase_ProbeWriteRegs(n, idx, val) == 0 ? 0 : -1;
}

int PluginBase_GetMappingSymbolPrefix(char *buf, uint32_t size)
{
    return PluginBase_CopyText(buf, size, "$") > 0 ? 1 : 0;
}

// A null buf makes this a query: 0 accepts the symbol and records its kind in item, 1 refuses it.
// With a buffer it writes the display text, and a refusal is -1 instead. kind is the result of
// PluginBase_MappingSymbolKind.
int PluginBase_FormatMappingSymbol(int kind, CORE_DATA_ITEM *item, char *buf, uint32_t size)
{
    if (!buf) {
        if (kind < 0)
            return 1; // refused: not a mapping symbol of ours
        if (item)
            item->ItemKind = (uint8_t)kind;
        return 0;
    }
    if (kind < 0)
        return -1;
    return PluginBase_CopyText(buf, size, kind == 1 ? "data" : "code") < 0 ? -1 : 0;
}

int PluginBase_IgnoreTargetEvent(int)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Data text

int PluginBase_FormatDataWords(uint64_t addr, uint32_t len, uint32_t width, bool bigEndian, char *buf,
                               uint32_t size)
{
    // The limit of 64 is the size of the local byte buffer.
    if (!buf || size == 0 || len == 0 || len > 64)
        return -1;
    uint8_t bytes[64];
    if (PluginBase_ReadCode(addr, len, bytes) != 0)
        return -1;
    buf[0] = 0;
    for (uint32_t i = 0; i < len; i += width) {
        uint64_t v = PluginBase_LoadValue(bytes + i, width, bigEndian);
        // Each value is zero-padded to two digits per byte: eight bytes 01 to 08 with width 4,
        // little-endian, read "04030201 08070605".
        if (PluginBase_Append(buf, size, i ? " %0*llX" : "%0*llX", (int)width * 2, (unsigned long long)v) < 0)
            return -1;
    }
    return (int)strlen(buf);
}

// Builds an assembler-like line, for instance a directive, a tab, then "0x00000001, 0x00000002".
// Returns the number of bytes covered, not the text length that PluginBase_FormatDataWords
// returns.
int PluginBase_FormatDataItem(uint64_t addr, uint32_t len, uint32_t width, bool bigEndian,
                              const char *directive, uint32_t symbolWidth, char *buf, uint32_t size)
{
    if (!buf || size == 0 || len == 0 || len > 64)
        return -1;
    uint8_t bytes[64];
    if (PluginBase_ReadCode(addr, len, bytes) != 0)
        return -1;
    if (PluginBase_Format(buf, size, "%s\t", directive) < 0)
        return -1;
    for (uint32_t i = 0; i < len; i += width) {
        uint64_t v = PluginBase_LoadValue(bytes + i, width, bigEndian);
        if (PluginBase_Append(buf, size, i ? ", 0x%0*llx" : "0x%0*llx", (int)width * 2,
                              (unsigned long long)v) < 0)
            return -1;
        const char *name = nullptr;
        uint64_t symAddr = 0;
        // The lookup is given the address where the value lies, not the value. Only items of
        // symbolWidth bytes are tried, and an item without a symbol just goes without the "<name>"
        // part.
        if (width == symbolWidth && PluginBase_ReferencedSymbol(addr + i, &name, &symAddr) >= 0) {
            if (PluginBase_Append(buf, size, " <%s>", name) < 0)
                return -1;
        }
    }
    return (int)len;
}

// True only when the host's item around addr carries a data mapping symbol and addr lies in the
// half-open range from start to stop. *end is written only then, and end must not be null.
bool PluginBase_DataItemAt(uint64_t addr, const char *codeLetters, uint64_t *end)
{
    const char *name = nullptr;
    uint64_t start = 0, stop = 0;
    if (PluginBase_DataItemInfo(addr, &name, &start, &stop) != 0)
        return false;
    if (PluginBase_MappingSymbolKind(name, codeLetters) != 1 || addr < start || stop <= addr)
        return false;
    *end = stop;
    return true;
}
