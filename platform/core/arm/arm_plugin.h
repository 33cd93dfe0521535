#pragma once

// Internal declarations of the ARM M-profile core plug-in (libQuorelARM.so): its state and
// the slot functions, grouped by file.

#include "platform/core/arm/arm_decode.h"
#include "platform/core/common/core_plugin_api.h"

#include <cstdint>

// Architecture profile of a core.
enum ArmArch : uint8_t
{
    ARM_ARCH_V6M,      // Cortex-M0/M0+/M1
    ARM_ARCH_V7M,      // Cortex-M3
    ARM_ARCH_V7EM,     // Cortex-M4/M7
    ARM_ARCH_V8M_BASE, // Cortex-M23
    ARM_ARCH_V8M_MAIN, // Cortex-M33
    ARM_ARCH_V81M,     // Cortex-M55
};

struct ArmCoreInfo
{
    uint32_t coreId;
    const char *name; // "Cortex-M3"
    ArmArch arch;
    bool hasFpu;
    bool hasSecurityExt; // v8-M: banked stack pointers and limits
};

// Core register numbers (also the probe register indexes, notes' index space).
enum ArmCoreReg : uint32_t
{
    ARM_REG_NUM_SP = 13,
    ARM_REG_NUM_LR = 14,
    ARM_REG_NUM_PC = 15,
    ARM_REG_NUM_XPSR = 16,
    ARM_REG_NUM_MSP = 17,
    ARM_REG_NUM_PSP = 18,
    ARM_REG_NUM_PRIMASK = 19,
    ARM_REG_NUM_BASEPRI = 20,
    ARM_REG_NUM_FAULTMASK = 21,
    ARM_REG_NUM_CONTROL = 22,
    ARM_REG_NUM_FPSCR = 23,
    ARM_REG_NUM_S0 = 24,
    ARM_REG_NUM_SECEXT = 56, // msp_ns ... (v8-M security extension)
};

constexpr uint32_t kArmRegCount = 56;
constexpr uint32_t kArmRegCountSecExt = 64;
constexpr uint32_t kArmProbeRegIndexCount = 96;
constexpr uint32_t kArmVectorCatchCount = 11; // DEMCR bits 0..10

struct ArmPluginState
{
    bool initialised = false;
    CORE_PLUGIN_INIT_INFO init = {};
    const ArmCoreInfo *core = nullptr;
    ArmDecoder *decoder = nullptr;
};

ArmPluginState &ArmPlugin_State();

// ---- arm_cores.cpp
const ArmCoreInfo *ArmCores_Find(uint32_t coreId); // null when not an M-profile core
uint32_t ArmCores_RegCount(const ArmCoreInfo *core);
int ArmSlot_WriteRegs(uint32_t n, const uint32_t *idx, uint32_t byteSize, const uint64_t *val,
                      uint32_t reserved);
int ArmSlot_ReadSysReg(const char *name, uint32_t size, uint64_t *out);
int ArmSlot_WriteSysReg(const char *name, uint32_t size, const uint64_t *value);
int ArmSlot_GetRegBank(uint32_t *bank);
int ArmSlot_GetProbeRegIndex(uint32_t coreReg);
int ArmSlot_GetRegBankName(uint32_t bank, char *buf, uint32_t size);
int ArmSlot_GetCoreName(uint32_t coreId, char *buf, uint32_t size);
int ArmSlot_GetCpuRegFileName(uint32_t coreId, char *buf, uint32_t size);

// ---- arm_analyze.cpp
int ArmSlot_GetBPTypeFlags(uint32_t regionKind, uint64_t addr);
int ArmSlot_AnalyzeInst(uint32_t regionKind, uint64_t addr, INST_INFO *info);
int ArmSlot_DisassembleInst(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size);
int ArmSlot_DisassembleInstEx(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size);
int ArmSlot_GetAsmText(uint32_t regionKind, uint64_t addr, char *buf, uint32_t size);
int ArmSlot_FormatDataWords(uint64_t addr, uint32_t len, char *buf, uint32_t size);
int ArmSlot_FormatDataItem(uint64_t addr, uint32_t len, char *buf, uint32_t size);
int ArmSlot_GetVectorEntry(uint64_t addr, const uint64_t *vectorTable, CORE_VECTOR_ENTRY *entry);

// ---- arm_vc_fault.cpp
int ArmSlot_GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info);
int ArmSlot_SetVectorCatch(uint32_t mask);
int ArmVectorCatch_Reapply();
void ArmVectorCatch_Reset();
int ArmSlot_GetExceptionText(char *buf, uint32_t size);
// Text of the fault status bits, for the exception dialog (no target access).
int ArmFault_Describe(uint32_t ipsr, uint32_t cfsr, uint32_t hfsr, uint32_t mmfar, uint32_t bfar, uint64_t pc,
                      char *buf, uint32_t size);
const char *ArmFault_ExceptionName(uint32_t exceptionNumber);

// ---- arm_unwind.cpp
int ArmSlot_UnwindFrame(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req);
int ArmSlot_GetFrameRegText(CORE_REG_SET *frame, char *buf, uint32_t size, CORE_REG_SET *same);
bool ArmUnwind_IsExcReturn(uint64_t value);

// ---- arm_semihost.cpp
int ArmSlot_InitSemihosting(const char *settings);
void ArmSlot_DeinitSemihosting(void);
int ArmSlot_HandleSemihostingTrap(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t reserved);
void ArmSlot_CompleteSemihostingOp(uint64_t result, uint64_t result2);
const char *ArmSlot_GetSemihostingTrapText(void *handler, int op, uint64_t param, uint64_t extra);
