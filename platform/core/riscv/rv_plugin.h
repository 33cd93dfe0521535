#pragma once

// Internal declarations of the RISC-V core plug-in (libQuorelRISCV.so): its state and the
// slot functions, grouped by file.

#include "platform/core/common/core_plugin_api.h"
#include "platform/core/riscv/rv_decode.h"

#include <cstdint>

struct RvCoreInfo
{
    uint32_t coreId;
    const char *name; // "RV32"
    int xlen;         // 32 or 64
};

// Core register numbers; they are also the probe register indexes (shared index space).
enum RvCoreReg : uint32_t
{
    RV_REG_NUM_X0 = 0,
    RV_REG_NUM_RA = 1,
    RV_REG_NUM_SP = 2,
    RV_REG_NUM_A0 = 10,
    RV_REG_NUM_A1 = 11,
    RV_REG_NUM_PC = 32,
    RV_REG_NUM_F0 = 33,
};

// Probe indexes beyond the core registers.
constexpr uint32_t kRvProbeFcsr = 65;
constexpr uint32_t kRvProbePriv = 66;
constexpr uint32_t kRvProbeFirstCsr = 67;

constexpr uint32_t kRvRegCount = 65; // x0-x31, pc, f0-f31
constexpr uint32_t kRvProbeRegIndexCount = 128;
constexpr uint32_t kRvVectorCatchCount = 2;

struct RvPluginState
{
    bool initialised = false;
    CORE_PLUGIN_INIT_INFO init = {};
    const RvCoreInfo *core = nullptr;
};

RvPluginState &RvPlugin_State();
int RvPlugin_Xlen(); // of the initialised core; 32 before Init

// ---- rv_cores.cpp
const RvCoreInfo *RvCores_Find(uint32_t coreId); // null when not a RISC-V core
int RvSlot_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val,
                     uint32_t reserved);
int RvSlot_ReadSysReg(const char *name, uint32_t size, uint64_t *out);
int RvSlot_WriteSysReg(const char *name, uint32_t size, const uint64_t *value);
int RvSlot_GetRegBank(uint32_t *bank);
int RvSlot_GetProbeRegIndex(uint32_t coreReg);
int RvSlot_GetRegBankName(uint32_t bank, char *buf, uint32_t size);
int RvSlot_GetCoreName(uint32_t coreId, char *buf, uint32_t size);
int RvSlot_GetCpuRegFileName(uint32_t coreId, char *buf, uint32_t size);
int RvRegs_ReadNamed(const char *name, uint64_t *value); // CSR, "priv", "fcsr"

// ---- rv_analyze.cpp
int RvSlot_GetBPTypeFlags(uint32_t regionKind, uint64_t addr);
int RvSlot_AnalyzeInst(uint32_t regionKind, uint64_t addr, INST_INFO *info);
int RvSlot_DisassembleInst(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size);
int RvSlot_DisassembleInstEx(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size);
int RvSlot_FormatDataWords(uint64_t addr, uint32_t len, char *buf, uint32_t size);
int RvSlot_FormatDataItem(uint64_t addr, uint32_t len, char *buf, uint32_t size);
int RvSlot_GetVectorEntry(uint64_t addr, const uint64_t *vectorTable, CORE_VECTOR_ENTRY *entry);
// Flags, target and stack effect of a decoded instruction at addr (no target access).
void RvAnalyze_Classify(const RvInst &inst, uint64_t addr, int xlen, INST_INFO *info);
// The semihosting sequence slli x0,x0,0x1f / ebreak / srai x0,x0,7 with its ebreak at addr.
bool RvAnalyze_IsSemihostingEbreak(uint64_t addr);

// ---- rv_trap.cpp
int RvSlot_GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info);
int RvSlot_SetVectorCatch(uint32_t mask);
int RvVectorCatch_Reapply();
void RvVectorCatch_Reset();
int RvSlot_GetExceptionText(char *buf, uint32_t size);
int RvTrap_Describe(uint64_t mcause, uint64_t mepc, uint64_t mtval, int xlen, char *buf, uint32_t size);
const char *RvTrap_CauseName(uint64_t mcause, int xlen);

// ---- rv_unwind.cpp
int RvSlot_UnwindFrame(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req);

// ---- rv_semihost.cpp
int RvSlot_InitSemihosting(const char *settings);
void RvSlot_DeinitSemihosting(void);
int RvSlot_HandleSemihostingTrap(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t reserved);
void RvSlot_CompleteSemihostingOp(uint64_t result, uint64_t result2);
const char *RvSlot_GetSemihostingTrapText(void *handler, int op, uint64_t param, uint64_t extra);
