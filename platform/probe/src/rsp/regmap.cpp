/*
 * Gives each register of a supported architecture a fixed index and ties it to the register the
 * server describes under one of its names. The architecture is derived from the target
 * description, and the name tables then drive both lookups: from a name to an index, and from an
 * index to the server's register. Table order is therefore part of the numbering, and moving an
 * entry changes the index it stands for. An unknown architecture has no indices, so its lookups
 * find nothing.
 */
#include "platform/probe/src/rsp/regmap.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vorta {

namespace {

// Indices 16 to 23, in this order.
const char *const kArmSystem[] = {"xpsr",    "msp",       "psp",     "primask",
                                  "basepri", "faultmask", "control", "fpscr"};
// Indices 56 to 63, after the 32 "s" registers at 24 to 55.
const char *const kArmSecure[] = {"msp_ns",   "psp_ns",   "msp_s",     "psp_s",
                                  "msplim_s", "psplim_s", "msplim_ns", "psplim_ns"};
// The position is the x number: "a0" is entry 10, so index 10 is also "x10".
const char *const kRvAbi[] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "fp", "s1", "a0",
                              "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                              "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
// Indices 33 to 64, so the position is the index less 33: "fa0" is entry 10, index 43, also "f10".
const char *const kRvFpAbi[] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
// Index 67 onwards: the machine- and supervisor-mode CSRs a debugger shows.
const char *const kRvCsrs[] = {
    "mstatus",   "misa",      "mie",      "mtvec",      "mscratch", "mepc",       "mcause",
    "mtval",     "mip",       "mcycle",   "minstret",   "mcycleh",  "minstreth",  "mvendorid",
    "marchid",   "mimpid",    "mhartid",  "medeleg",    "mideleg",  "mcounteren", "mcountinhibit",
    "mstatush",  "sstatus",   "sie",      "stvec",      "sscratch", "sepc",       "scause",
    "stval",     "sip",       "satp",     "scounteren", "cycle",    "time",       "instret",
    "cycleh",    "timeh",     "instreth", "pmpcfg0",    "pmpcfg1",  "pmpcfg2",    "pmpcfg3",
    "pmpaddr0",  "pmpaddr1",  "pmpaddr2", "pmpaddr3",   "pmpaddr4", "pmpaddr5",   "pmpaddr6",
    "pmpaddr7",  "tselect",   "tdata1",   "tdata2",     "tdata3",   "dcsr",       "dpc",
    "dscratch0", "dscratch1", "mtinst",   "mtval2",     "menvcfg"};
// 127 - 67 + 1 = 61. regmapNames subscripts the table over that whole range, so a missing entry
// would make it read past the end.
static_assert(sizeof kRvCsrs / sizeof kRvCsrs[0] == 61, "CSR slots 67..127");

// Numbered names ("r7", "x7", "s31", "f3") live in static tables so the pointers stay valid.
struct NumberedNames
{
    // Four bytes just fit the longest names, such as "s31", with their closing zero.
    char r[16][4], s[32][4], x[32][4], f[32][4];
    NumberedNames()
    {
        for (int i = 0; i < 16; ++i)
            std::snprintf(r[i], 4, "r%d", i);
        for (int i = 0; i < 32; ++i) {
            std::snprintf(s[i], 4, "s%d", i);
            std::snprintf(x[i], 4, "x%d", i);
            std::snprintf(f[i], 4, "f%d", i);
        }
    }
};

const NumberedNames &numbered()
{
    // Built on the first call and kept until the program ends, so the name pointers handed out can
    // be stored.
    static const NumberedNames names;
    return names;
}

} // namespace

int regmapIndexCount(TargetArch arch)
{
    switch (arch) {
    case TargetArch::ArmM:
        // Names stop at index 63. Indices 64 to 95 are counted but have an empty name list, so
        // RegisterMap leaves them null.
        return 96;
    case TargetArch::RiscV32:
    case TargetArch::RiscV64:
        return 128;
    default:
        return 0;
    }
}

// Returns the names by preference: RegisterMap::build takes the first one the description knows.
// An index without a register gives an empty list.
std::vector<const char *> regmapNames(TargetArch arch, int index)
{
    const NumberedNames &n = numbered();
    if (arch == TargetArch::ArmM) {
        if (index >= 0 && index <= 12)
            return {n.r[index]};
        if (index == 13)
            return {"sp", "r13"};
        if (index == 14)
            return {"lr", "r14"};
        if (index == 15)
            return {"pc", "r15"};
        if (index >= 16 && index <= 23)
            return {kArmSystem[index - 16]};
        if (index >= 24 && index <= 55)
            return {n.s[index - 24]};
        if (index >= 56 && index <= 63)
            return {kArmSecure[index - 56]};
        return {};
    }
    if (arch == TargetArch::RiscV32 || arch == TargetArch::RiscV64) {
        if (index >= 0 && index <= 31) {
            // This register has three names, one more than the table and the numbered form supply,
            // so "s0" is added here.
            if (index == 8)
                return {"fp", "s0", "x8"};
            return {kRvAbi[index], n.x[index]};
        }
        if (index == 32)
            return {"pc"};
        if (index >= 33 && index <= 64)
            return {kRvFpAbi[index - 33], n.f[index - 33]};
        if (index == 65)
            return {"fcsr"};
        if (index == 66)
            return {"priv"};
        if (index >= 67 && index <= 127)
            return {kRvCsrs[index - 67]};
    }
    return {};
}

// Compares without regard to case and returns the lowest matching index, or -1. The result depends
// on the architecture: "s0" is 24 on ArmM but 8 on RISC-V.
int regmapIndexOfName(TargetArch arch, const char *name)
{
    if (!name)
        return -1;
    int count = regmapIndexCount(arch);
    for (int i = 0; i < count; ++i)
        for (const char *alias : regmapNames(arch, i))
            if (strcasecmp(alias, name) == 0)
                return i;
    return -1;
}

TargetArch regmapArchOf(const TargetDescription &description)
{
    const std::string &a = description.architecture;
    // The 64-bit prefix must be tested first, since "riscv:rv64" also starts with "riscv". Other
    // "riscv" names, including the bare word, count as 32-bit.
    if (a.rfind("riscv:rv64", 0) == 0)
        return TargetArch::RiscV64;
    if (a.rfind("riscv", 0) == 0)
        return TargetArch::RiscV32;
    if (a.rfind("arm", 0) == 0)
        return TargetArch::ArmM;
    return TargetArch::Unknown;
}

void RegisterMap::build(TargetArch arch, const TargetDescription &description)
{
    int count = regmapIndexCount(arch);
    // Starts again from all null, so nothing from an earlier build remains. A null entry means the
    // server describes no register under that index's names.
    byIndex.assign(size_t(count), nullptr);
    for (int i = 0; i < count; ++i)
        for (const char *alias : regmapNames(arch, i))
            if (const RspRegister *r = description.find(alias)) {
                // The pointer returned by find is stored, not a copy of the register, so it must
                // stay valid for as long as the map is used.
                byIndex[size_t(i)] = r;
                // Leaves only the alias loop, so a later alias cannot replace the preferred match.
                break;
            }
}

} // namespace vorta
