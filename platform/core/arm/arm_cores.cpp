// Core table, register numbering and register access through the probe bridge.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstring>
#include <strings.h>

namespace {

// Row order matters: ArmCores_Find returns rows 0, 3 and 8 by position as the family defaults, so
// a row inserted above one of them shifts what unknown ids resolve to. Ids are matched exactly,
// which is why Cortex-M3 has several rows that differ only in the id.
const ArmCoreInfo kCores[] = {
    {0x060000FF, "Cortex-M0", ARM_ARCH_V6M, false, false},
    {0x010000FF, "Cortex-M1", ARM_ARCH_V6M, false, false},
    {0x060100FF, "Cortex-M23", ARM_ARCH_V8M_BASE, false, true},
    {0x030000FF, "Cortex-M3", ARM_ARCH_V7M, false, false},
    {0x03000010, "Cortex-M3", ARM_ARCH_V7M, false, false},
    {0x03000011, "Cortex-M3", ARM_ARCH_V7M, false, false},
    {0x03000020, "Cortex-M3", ARM_ARCH_V7M, false, false},
    {0x03000021, "Cortex-M3", ARM_ARCH_V7M, false, false},
    {0x0E0000FF, "Cortex-M4", ARM_ARCH_V7EM, true, false},
    {0x0E0100FF, "Cortex-M7", ARM_ARCH_V7EM, true, false},
    {0x0E0200FF, "Cortex-M33", ARM_ARCH_V8M_MAIN, true, true},
    {0x0E0300FF, "Cortex-M55", ARM_ARCH_V81M, true, true},
    {0x0E0400FF, "STAR", ARM_ARCH_V8M_MAIN, true, true},
};

// Other ARM rows of the core-name table, for GetCoreName only (not served by this plug-in).
struct NamedCore
{
    uint32_t coreId;
    const char *name;
};
const NamedCore kOtherArmCores[] = {
    {0x07FFFFFF, "ARM7"},       {0x070000FF, "ARM7TDMI"},   {0x09FFFFFF, "ARM9"},
    {0x0BFFFFFF, "ARM11"},      {0x080000FF, "Cortex-A8"},  {0x080800FF, "Cortex-A7"},
    {0x080900FF, "Cortex-A9"},  {0x0C0000FF, "Cortex-R4"},  {0x0C0100FF, "Cortex-R5"},
    {0x0C0200FF, "Cortex-R8"},  {0x0F0000FF, "Cortex-A5"},  {0x1400FFFF, "Cortex-A53"},
    {0x1401FFFF, "Cortex-A57"}, {0x1402FFFF, "Cortex-A72"},
};

// Registers reachable by name through the probe's register index space.
struct SysRegName
{
    const char *name;
    uint32_t coreReg;
};
const SysRegName kSysRegs[] = {
    {"MSP", ARM_REG_NUM_MSP},
    {"PSP", ARM_REG_NUM_PSP},
    {"PRIMASK", ARM_REG_NUM_PRIMASK},
    {"BASEPRI", ARM_REG_NUM_BASEPRI},
    {"FAULTMASK", ARM_REG_NUM_FAULTMASK},
    {"CONTROL", ARM_REG_NUM_CONTROL},
    {"FPSCR", ARM_REG_NUM_FPSCR},
    {"XPSR", ARM_REG_NUM_XPSR},
};

// System control block registers, read and written through memory.
struct MmioRegName
{
    const char *name;
    uint32_t address;
};
const MmioRegName kMmioRegs[] = {
    {"ICSR", 0xE000ED04}, {"VTOR", 0xE000ED08},  {"AIRCR", 0xE000ED0C}, {"SHCSR", 0xE000ED24},
    {"CFSR", 0xE000ED28}, {"HFSR", 0xE000ED2C},  {"DFSR", 0xE000ED30},  {"MMFAR", 0xE000ED34},
    {"BFAR", 0xE000ED38}, {"DHCSR", 0xE000EDF0}, {"DEMCR", 0xE000EDFC},
};

// The match ignores case, so "msp" and "MSP" find the same row. The returned pointer refers to the
// static table and needs no release.
const SysRegName *findSysReg(const char *name)
{
    for (const SysRegName &r : kSysRegs)
        if (strcasecmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

const MmioRegName *findMmioReg(const char *name)
{
    for (const MmioRegName &r : kMmioRegs)
        if (strcasecmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

// Tells whether the current core implements a register from kSysRegs. With no core selected yet
// every register counts as present, so the probe decides. ARMv6-M and ARMv8-M Baseline have no
// BASEPRI or FAULTMASK, and FPSCR needs an FPU.
bool sysRegExists(const SysRegName *reg)
{
    const ArmCoreInfo *core = ArmPlugin_State().core;
    if (!core)
        return true;
    bool v6m = core->arch == ARM_ARCH_V6M || core->arch == ARM_ARCH_V8M_BASE;
    if (v6m && (reg->coreReg == ARM_REG_NUM_BASEPRI || reg->coreReg == ARM_REG_NUM_FAULTMASK))
        return false;
    if (reg->coreReg == ARM_REG_NUM_FPSCR && !core->hasFpu)
        return false;
    return true;
}

bool probeIndexWritable(uint32_t probeIndex)
{
    return probeIndex < kArmProbeRegIndexCount;
}

} // namespace

const ArmCoreInfo *ArmCores_Find(uint32_t coreId)
{
    // An exact id wins over the family fallback. For example, 0x03000021 returns its own row,
    // while an unlisted id of family 0x0E gets row 8, Cortex-M4, with that row's architecture and
    // FPU flag.
    for (const ArmCoreInfo &c : kCores)
        if (c.coreId == coreId)
            return &c;
    // Unknown variants of an M-profile family take the family's first core.
    switch (CORE_ID_FAMILY(coreId)) {
    case 0x03:
        return &kCores[3];
    case 0x06:
        return &kCores[0];
    case 0x0E:
        return &kCores[8];
    default:
        return nullptr;
    }
}

// A null core is allowed and gets the count without the security extension registers.
uint32_t ArmCores_RegCount(const ArmCoreInfo *core)
{
    return core && core->hasSecurityExt ? kArmRegCountSecExt : kArmRegCount;
}

int ArmSlot_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val, uint32_t)
{
    return PluginBase_WriteRegs(n, idx, byteSize, val, probeIndexWritable);
}

int ArmSlot_ReadSysReg(const char *name, uint32_t size, uint64_t *out)
{
    // Values are delivered as 32 bits, so a smaller caller size is refused before anything is
    // stored.
    if (!name || !out || size < 4)
        return -1;
    *out = 0;
    // Core registers are looked up before the memory-mapped ones. A failed probe access or an
    // unknown name returns -1 with *out left at 0.
    if (const SysRegName *reg = findSysReg(name)) {
        if (!sysRegExists(reg))
            return 0; // absent on this core: reads as 0
        uint64_t v = 0;
        if (PluginBase_ProbeReadReg(reg->coreReg, &v) != 0)
            return -1;
        *out = v & 0xFFFFFFFFull;
        return 0;
    }
    if (const MmioRegName *reg = findMmioReg(name)) {
        uint32_t v = 0;
        if (PluginBase_ProbeReadU32(reg->address, &v) != 0)
            return -1;
        *out = v;
        return 0;
    }
    return -1;
}

// Accepts the same names as ArmSlot_ReadSysReg. A write to a register the current core lacks is
// dropped and still returns 0, matching the read side, where such a register reads as 0.
int ArmSlot_WriteSysReg(const char *name, uint32_t size, const uint64_t *value)
{
    if (!name)
        return -1;
    const SysRegName *sys = findSysReg(name);
    const MmioRegName *mmio = sys ? nullptr : findMmioReg(name);
    if (!sys && !mmio)
        return -1;
    // Size 0 with a null value asks only whether the name is known. The test must come after the
    // lookup and before the size check below, which would refuse it.
    if (size == 0 && !value)
        return 0; // name check only
    if (!value || size < 4)
        return -1;
    if (sys) {
        if (!sysRegExists(sys))
            return 0;
        uint64_t v = *value & 0xFFFFFFFFull;
        return PluginBase_ProbeWriteRegs(1, &sys->coreReg, &v) == 0 ? 0 : -1;
    }
    // The target's system control space is little-endian, so the bytes are laid out by hand,
    // whatever the host's order: 0x12345678 goes out as 78 56 34 12.
    uint8_t b[4];
    uint32_t v = (uint32_t)*value;
    for (int i = 0; i < 4; ++i)
        b[i] = (uint8_t)(v >> (8 * i));
    return PluginBase_ProbeWriteMem(mmio->address, 4, b) == 0 ? 0 : -1;
}

// Reports 0 for privileged Thread mode, 1 for unprivileged Thread mode and 2 for Handler mode;
// these numbers index the names in ArmSlot_GetRegBankName.
int ArmSlot_GetRegBank(uint32_t *bank)
{
    if (!bank)
        return -1;
    *bank = 0;
    uint64_t xpsr = 0;
    if (PluginBase_ProbeReadReg(ARM_REG_NUM_XPSR, &xpsr) != 0)
        return -1;
    // The low nine bits of XPSR hold the active exception number, which is zero only in Thread
    // mode. Handler mode is always privileged, so CONTROL need not be read for it.
    if (xpsr & 0x1FF) {
        *bank = 2; // Handler mode
        return 0;
    }
    // Bit 0 of CONTROL is set for unprivileged Thread mode. If this read fails, the bank stays 0
    // and the call still succeeds.
    uint64_t control = 0;
    if (PluginBase_ProbeReadReg(ARM_REG_NUM_CONTROL, &control) == 0 && (control & 1))
        *bank = 1;
    return 0;
}

int ArmSlot_GetProbeRegIndex(uint32_t coreReg)
{
    // Core register numbers and probe indexes coincide for M-profile.
    return coreReg < ArmCores_RegCount(ArmPlugin_State().core) ? (int)coreReg : -1;
}

int ArmSlot_GetRegBankName(uint32_t bank, char *buf, uint32_t size)
{
    static const char *const names[3] = {"Thread (privileged)", "Thread (unprivileged)", "Handler"};
    if (bank > 2)
        return -1;
    return PluginBase_CopyText(buf, size, names[bank]) < 0 ? -1 : 0;
}

int ArmSlot_GetCoreName(uint32_t coreId, char *buf, uint32_t size)
{
    for (const ArmCoreInfo &c : kCores)
        if (c.coreId == coreId)
            return PluginBase_CopyText(buf, size, c.name) < 0 ? -1 : 0;
    for (const NamedCore &c : kOtherArmCores)
        if (c.coreId == coreId)
            return PluginBase_CopyText(buf, size, c.name) < 0 ? -1 : 0;
    PluginBase_CopyText(buf, size, "???");
    return -1;
}

// Goes through ArmCores_Find, so an unlisted variant shares its family's file: an unknown id of
// family 0x06 yields "Cortex-M0.xml". Ids found only in kOtherArmCores fail.
int ArmSlot_GetCpuRegFileName(uint32_t coreId, char *buf, uint32_t size)
{
    const ArmCoreInfo *core = ArmCores_Find(coreId);
    if (!core)
        return -1;
    return PluginBase_Format(buf, size, "%s.xml", core->name) < 0 ? -1 : 0;
}
