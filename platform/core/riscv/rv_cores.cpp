// Core table, register numbering and register access through the probe bridge.

#include "platform/core/common/plugin_base.h"
#include "platform/core/riscv/rv_plugin.h"
#include "platform/core/riscv/rv_print.h"

#include <cstring>
#include <strings.h>

namespace {

const RvCoreInfo kCores[] = {
    {0x13FFFFFF, "RV32", 32},
    {0x1300FFFF, "RV64", 64},
};
constexpr uint32_t kRiscvFamily = 0x13;

// CSRs at probe indexes 67.. in the order the probe library maps them by name.
const char *const kProbeCsrs[] = {
    "mstatus",   "misa",      "mie",      "mtvec",      "mscratch", "mepc",       "mcause",
    "mtval",     "mip",       "mcycle",   "minstret",   "mcycleh",  "minstreth",  "mvendorid",
    "marchid",   "mimpid",    "mhartid",  "medeleg",    "mideleg",  "mcounteren", "mcountinhibit",
    "mstatush",  "sstatus",   "sie",      "stvec",      "sscratch", "sepc",       "scause",
    "stval",     "sip",       "satp",     "scounteren", "cycle",    "time",       "instret",
    "cycleh",    "timeh",     "instreth", "pmpcfg0",    "pmpcfg1",  "pmpcfg2",    "pmpcfg3",
    "pmpaddr0",  "pmpaddr1",  "pmpaddr2", "pmpaddr3",   "pmpaddr4", "pmpaddr5",   "pmpaddr6",
    "pmpaddr7",  "tselect",   "tdata1",   "tdata2",     "tdata3",   "dcsr",       "dpc",
    "dscratch0", "dscratch1", "mtinst",   "mtval2",     "menvcfg"};
static_assert(sizeof kProbeCsrs / sizeof kProbeCsrs[0] == kRvProbeRegIndexCount - kRvProbeFirstCsr,
              "CSR probe indexes 67..127");

// Probe index of a system-register name from the fixed index space; -1 when it has none.
int fixedProbeIndex(const char *name)
{
    if (strcasecmp(name, "priv") == 0)
        return (int)kRvProbePriv;
    if (strcasecmp(name, "fcsr") == 0)
        return (int)kRvProbeFcsr;
    for (uint32_t i = 0; i < sizeof kProbeCsrs / sizeof kProbeCsrs[0]; ++i)
        if (strcasecmp(kProbeCsrs[i], name) == 0)
            return (int)(kRvProbeFirstCsr + i);
    return -1;
}

bool knownSysRegName(const char *name)
{
    return fixedProbeIndex(name) >= 0 || RvPrint_CsrNumber(name) >= 0;
}

// Index for a name: the fixed space first, then whatever else the probe lists by name.
int probeIndexOf(const char *name)
{
    int index = fixedProbeIndex(name);
    return index >= 0 ? index : PluginBase_ProbeRegIndexByName(name);
}

uint64_t xlenMask()
{
    return RvPlugin_Xlen() == 64 ? ~0ull : 0xFFFFFFFFull;
}

bool probeIndexWritable(uint32_t probeIndex)
{
    return probeIndex < kRvProbeRegIndexCount && probeIndex != RV_REG_NUM_X0; // x0 is hard-wired to zero
}

} // namespace

const RvCoreInfo *RvCores_Find(uint32_t coreId)
{
    for (const RvCoreInfo &c : kCores)
        if (c.coreId == coreId)
            return &c;
    // Other cores of the family: 32-bit unless the id says RV64's variant byte.
    if (CORE_ID_FAMILY(coreId) == kRiscvFamily)
        return &kCores[0];
    return nullptr;
}

int RvRegs_ReadNamed(const char *name, uint64_t *value)
{
    if (!name || !value)
        return -1;
    int index = probeIndexOf(name);
    if (index < 0 || PluginBase_ProbeReadReg((uint32_t)index, value) != 0)
        return -1;
    *value &= xlenMask();
    return 0;
}

int RvSlot_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val, uint32_t)
{
    return PluginBase_WriteRegs(n, idx, byteSize, val, probeIndexWritable);
}

int RvSlot_ReadSysReg(const char *name, uint32_t size, uint64_t *out)
{
    if (!name || !out || size < 4)
        return -1;
    *out = 0;
    if (!knownSysRegName(name) && PluginBase_ProbeRegIndexByName(name) < 0)
        return -1;
    return RvRegs_ReadNamed(name, out);
}

int RvSlot_WriteSysReg(const char *name, uint32_t size, const uint64_t *value)
{
    if (!name)
        return -1;
    if (!knownSysRegName(name) && PluginBase_ProbeRegIndexByName(name) < 0)
        return -1;
    if (size == 0 && !value)
        return 0; // name check only
    if (!value || size < 4)
        return -1;
    int index = probeIndexOf(name);
    if (index < 0)
        return -1;
    uint32_t probeIndex = (uint32_t)index;
    uint64_t v = *value & xlenMask();
    return PluginBase_ProbeWriteRegs(1, &probeIndex, &v) == 0 ? 0 : -1;
}

int RvSlot_GetRegBank(uint32_t *bank)
{
    if (!bank)
        return -1;
    *bank = 3; // machine mode when the probe cannot tell
    uint64_t priv = 0;
    if (PluginBase_ProbeReadReg(kRvProbePriv, &priv) != 0)
        return -1;
    // The debug privilege register: 0 user, 1 supervisor, 3 machine.
    priv &= 3;
    *bank = priv == 2 ? 3u : (uint32_t)priv;
    return 0;
}

int RvSlot_GetProbeRegIndex(uint32_t coreReg)
{
    // Core register numbers and probe indexes coincide.
    return coreReg < kRvRegCount ? (int)coreReg : -1;
}

int RvSlot_GetRegBankName(uint32_t bank, char *buf, uint32_t size)
{
    const char *name = bank == 0 ? "User" : bank == 1 ? "Supervisor" : bank == 3 ? "Machine" : nullptr;
    if (!name)
        return -1;
    return PluginBase_CopyText(buf, size, name) < 0 ? -1 : 0;
}

int RvSlot_GetCoreName(uint32_t coreId, char *buf, uint32_t size)
{
    const RvCoreInfo *core = nullptr;
    for (const RvCoreInfo &c : kCores)
        if (c.coreId == coreId)
            core = &c;
    if (!core) {
        PluginBase_CopyText(buf, size, "???");
        return -1;
    }
    char name[64];
    PluginBase_CopyText(name, sizeof name, core->name);
    // The extensions from misa when the connected core is the one asked about.
    const RvPluginState &state = RvPlugin_State();
    uint64_t misa = 0;
    if (state.core == core && RvRegs_ReadNamed("misa", &misa) == 0 && (misa & 0x3FFFFFF)) {
        // Extension letters in the canonical order of ISA strings; S and U are modes, not
        // extensions.
        size_t n = strlen(name);
        for (const char *letter = "IEMAFDQCBJTPVNH"; *letter && n + 1 < sizeof name; ++letter)
            if (misa & (1ull << (*letter - 'A')))
                name[n++] = *letter;
        name[n] = 0;
    }
    return PluginBase_CopyText(buf, size, name) < 0 ? -1 : 0;
}

int RvSlot_GetCpuRegFileName(uint32_t coreId, char *buf, uint32_t size)
{
    const RvCoreInfo *core = RvCores_Find(coreId);
    if (!core)
        return -1;
    return PluginBase_Format(buf, size, "%s.xml", core->name) < 0 ? -1 : 0;
}
