#pragma once

// Contract between Telvo and a core support plug-in (libQuorelARM.so, libQuorelRISCV.so).
// Plain C layout: the host and the plug-ins are built separately, so every record below has
// its size and field offsets pinned by static_assert. Fixed-width types only (LP64 safe).
// This header is also the one home of the instruction flags and the semihosting record that
// the host, the plug-ins and the disassembly scripts share.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------------
// Versions, names, sizes the host passes

#define CORE_PLUGIN_API_VERSION 10000u
#define CORE_PLUGIN_API_SLOT_COUNT 42
#define CORE_PLUGIN_API_SIZE 336u  // 42 pointers
#define CORE_DEBUGGER_API_SIZE 64u // 8 pointers; two host-internal hooks follow in memory
#define CORE_STATIC_INFO_SIZE 88u
#define CORE_PLUGIN_PATH_SIZE 2048
#define CORE_EXCEPTION_TEXT_SIZE 3173u
#define CORE_NAME_TEXT_SIZE 64u
#define CORE_DASM_TEXT_SIZE 512u

// Init flags (CORE_PLUGIN_INIT_INFO.Flags)
#define CORE_INIT_FLAGS_BASE 0x0Au         // always set by the host
#define CORE_INIT_FLAG_ABI_REG_NAMES 0x04u // register names "ABI" (else numeric)
#define CORE_INIT_FLAG_NO_PSEUDO 0x20000u  // no pseudo instructions in disassembly

// Core id: the top byte is the family.
#define CORE_ID_FAMILY(id) (((uint32_t)(id) >> 24) & 0xFFu)

// ---------------------------------------------------------------------------------------------
// Instruction information (INST_INFO.InstFlags). Bit 0 is the host's; the rest the plug-in's.

#define INST_FLAG_HOST_IS_INST 0x001u   // set by the host when AnalyzeInst answered "instruction"
#define INST_FLAG_BRANCH 0x002u         // may write the PC (branch, call, return, table branch)
#define INST_FLAG_EXCEPTION 0x004u      // enters a handler: SVC, BKPT, UDF; ECALL, EBREAK
#define INST_FLAG_DIRECT 0x008u         // PC-relative target encoded in the instruction
#define INST_FLAG_CALL 0x010u           // call (branch with link); indirect when TARGET_KNOWN clear
#define INST_FLAG_RETURN 0x020u         // function or exception return
#define INST_FLAG_LITERAL 0x040u        // PC-relative literal load; Aux = literal address
#define INST_FLAG_TARGET_KNOWN 0x080u   // Aux = branch or call target
#define INST_FLAG_SKIP_ON_RESUME 0x100u // semihosting trap: the host resumes at PC + Length
#define INST_FLAG_STOPS 0x200u          // stops, traps or waits; a run-to range must not contain it
#define INST_FLAG_NOP 0x400u            // no operation
#define INST_FLAG_CONDITIONAL 0x800u    // conditional (Bcc, CBZ/CBNZ, inside an IT block, RISC-V Bxx)

// INST_INFO.Encoding: the instruction set
#define INST_ENCODING_THUMB 1u
#define INST_ENCODING_ARM 2u
#define INST_ENCODING_RV32 16u // 32-bit RISC-V encoding
#define INST_ENCODING_RVC 17u  // 16-bit compressed RISC-V encoding

typedef struct INST_INFO
{
    uint32_t Encoding;  // INST_ENCODING_*
    uint32_t Length;    // bytes; 0 unknown
    uint64_t Aux;       // branch/call target (TARGET_KNOWN) or literal address (LITERAL)
    int32_t Aux2;       // SP change in bytes, negative when the stack grows
    uint32_t InstFlags; // INST_FLAG_*
} INST_INFO;

// AnalyzeInst results
#define CORE_ANALYZE_INST 0
#define CORE_ANALYZE_DATA 1

// ---------------------------------------------------------------------------------------------
// Semihosting (slots 37-41)

#define SEMIHOST_KIND_ARM_BKPT 1u     // BKPT #0xAB
#define SEMIHOST_KIND_RISCV_EBREAK 2u // slli x0,x0,0x1f / ebreak / srai x0,x0,7

// HandleSemihostingTrap results
#define SEMIHOST_TRAP_NONE 0
#define SEMIHOST_TRAP_SERVE 1
#define SEMIHOST_TRAP_RESUME 3
#define SEMIHOST_TRAP_REPORTED 4

typedef struct SEMIHOST_OP
{
    uint32_t Operation;  // r0 / a0 at the trap
    uint32_t Kind;       // SEMIHOST_KIND_*
    uint64_t ParamBlock; // r1 / a1 at the trap: parameter or parameter-block address
} SEMIHOST_OP;

// ---------------------------------------------------------------------------------------------
// Records exchanged through the slots

typedef struct CORE_PLUGIN_INIT_INFO
{
    int32_t CoreId;     // top byte = core family
    int32_t DataEndian; // 0 little, 1 big
    int32_t CodeEndian; // 0 little, 1 big
    uint32_t Flags;     // CORE_INIT_FLAG*
    char PluginPath[CORE_PLUGIN_PATH_SIZE];
} CORE_PLUGIN_INIT_INFO;

// What GetExceptionText fills: a buffer of CORE_EXCEPTION_TEXT_SIZE bytes, zero-filled by the
// host. Every text is NUL-terminated within its field.
typedef struct CORE_EXCEPTION_INFO
{
    uint8_t Valid;          // not 0: the target stopped in an exception worth telling the user
    char Title[100];        // the dialog's title; empty: the host's own
    char Description[2048]; // plain text, lines separated by "\n"
    char Registers[1024];   // register names (dotted group paths allowed) separated by ","
} CORE_EXCEPTION_INFO;

typedef struct CORE_STATIC_INFO
{
    uint32_t DefaultWordSize;
    uint32_t AddrSize;
    uint32_t RegCount;
    uint32_t RegSize;
    uint32_t PCRegSize;
    uint32_t SPRegSize;
    // Not read by the host; ours.
    uint32_t StructSize; // 88
    uint32_t ApiVersion; // CORE_PLUGIN_API_VERSION
    uint32_t IsaFlags;   // plug-in specific feature bits
    uint32_t FpuFlags;   // plug-in specific FPU bits
    uint32_t Reserved[4];
    uint32_t InstAlign;
    uint32_t MinInstLen;
    uint32_t MaxInstLen;
    uint32_t MaxMnemonicLen;
    uint32_t ProbeRegIndexCount;
    uint32_t MaxUnwindRegIndex;
    uint32_t SPRegIndex;
    uint32_t PCRegIndex;
} CORE_STATIC_INFO;

// One piece of a data location; the same layout as the program model's location piece.
typedef struct CORE_LOC_PIECE
{
    uint32_t Kind; // 1..16; 0 unused
    uint32_t Pad0;
    uint64_t Address;
    uint64_t Size;
    uint32_t Register; // DWARF numbering; CORE_REG_UNDEFINED / CORE_REG_SAME_VALUE
    uint32_t Pad1;
    int64_t Offset;
    uint64_t Value;
    uint32_t InnerKind;
    uint32_t Pad2;
    uint64_t InnerAddress;
    uint64_t InnerRegister;
    int64_t InnerOffset;
} CORE_LOC_PIECE;

// Unwind rule of one register: a data location of up to two pieces (168 bytes).
typedef struct CORE_UNWIND_RULE
{
    uint32_t Count; // pieces in use; 0 = register unchanged
    uint32_t Pad;
    CORE_LOC_PIECE Pieces[2];
} CORE_UNWIND_RULE;

#define CORE_LOC_CONST 1
#define CORE_LOC_MEMORY 2
#define CORE_LOC_REGISTER 4
#define CORE_LOC_REGISTER_OFFSET 5
#define CORE_LOC_CFA_OFFSET 9
#define CORE_LOC_MEM_CFA_OFFSET 12
#define CORE_REG_UNDEFINED 1034u
#define CORE_REG_SAME_VALUE 1035u

// Register set / one frame's register table (56 bytes).
typedef struct CORE_REG_SET
{
    uint32_t FrameNo;
    uint32_t Pad;
    uint64_t FrameVal0; // function start
    uint64_t FrameVal1; // function end
    uint32_t Count;
    uint32_t Width;               // bytes per value (8)
    uint8_t *Values;              // Count * Width bytes
    uint8_t *Status;              // 0 valid, 1 unknown, 3 invalid
    CORE_UNWIND_RULE *RegRecords; // Count rules
} CORE_REG_SET;

#define CORE_REG_STATUS_VALID 0
#define CORE_REG_STATUS_UNKNOWN 1
#define CORE_REG_STATUS_INVALID 3

// Unwind-rule request (slot 13, 40 bytes).
typedef struct CORE_UNWIND_REQUEST
{
    uint32_t NumRegs;
    uint32_t CfiCount;        // written by the host's call-frame-information fallback
    uint8_t IsStackBoundary;  // flag A
    uint8_t IsPreciseRetAddr; // flag B
    // With answer 1 (use the call-frame information): the frame is a trap handler entered by an
    // interrupt or exception, and the rule the plug-in wrote for the PC (where the interrupted
    // code resumes) replaces the information's return address. Without it the plug-in's rules
    // only fill registers the information leaves unchanged (those a call clobbers).
    uint8_t IsTrapEntry;
    uint8_t Zero[5];
    uint64_t CorrectedSP;    // all ones = not given
    uint64_t CorrectedPC;    // all ones = not given
    CORE_UNWIND_RULE *Rules; // NumRegs rules, zeroed by the host
} CORE_UNWIND_REQUEST;

// Answer 2 of slot 13: the frame is an exception entry whose stacked registers lie on a stack
// whose pointer the target does not give (QEMU's M-profile stub has no PSP); nothing further
// can be unwound, and the frame's register text names that stack.
#define CORE_UNWIND_ANSWER_NO_STACK_POINTER 2

// Vector-catch list entry (slot 7, 32 bytes). Row n is bit n mod 32 of the mask.
typedef struct VECTOR_CATCH_INFO
{
    uint32_t StructSize;  // not read by the host; 32
    uint32_t EnabledMask; // entries the core offers
    uint64_t InitialMask; // low 32 bits: mask applied right after load
    const char *Name;
    const char *Description;
} VECTOR_CATCH_INFO;

// Type information (slot 31, 16 bytes).
typedef struct CORE_TYPE_INFO
{
    uint32_t StructSize; // not used by the host; 16
    uint32_t Size;       // bytes
    uint32_t Reserved;
    uint32_t Flags; // low byte: signed
} CORE_TYPE_INFO;

// Memory-region copy of the analysis layer (56 bytes).
typedef struct CORE_MEM_REGION
{
    uint64_t SrcAddr;
    uint64_t Start;
    uint64_t SrcLen;
    uint64_t Size;
    uint64_t HeldLen;
    uint32_t Kind;         // ELF machine number: 40 ARM, 243 RISC-V; 0 none
    uint32_t WordSizeCode; // 1 = 4-byte words, 2 = 8-byte words
    uint8_t *Data;
} CORE_MEM_REGION;

#define CORE_REGION_KIND_NONE 0u
#define CORE_REGION_KIND_ARM 40u
#define CORE_REGION_KIND_RISCV 243u

// Data item (mapping symbol) as the host keeps it; FormatSymbolName sets ItemKind (24 bytes).
typedef struct CORE_DATA_ITEM
{
    uint64_t Address;
    uint32_t SymIndex;
    uint8_t ItemKind; // non-zero: the bytes that follow are data
    uint8_t Pad[3];
    const char *Name;
} CORE_DATA_ITEM;

// Vector-table entry query (slot 28; ours, 24 bytes).
typedef struct CORE_VECTOR_ENTRY
{
    uint32_t StructSize; // 24
    uint32_t IsVectorEntry;
    uint64_t Value;   // the word read at the address
    uint64_t Handler; // the handler address (Thumb bit cleared)
} CORE_VECTOR_ENTRY;

// ---------------------------------------------------------------------------------------------
// CORE_DEBUGGER_API: host services handed to the plug-in (CORE_PLUGIN_SetAPI)

typedef struct CORE_DEBUGGER_API
{
    int (*GetDataItemInfo)(uint64_t addr, const char **name, uint64_t *start, uint64_t *end);
    int (*GetSymbolAt)(uint64_t addr, const char **name, uint64_t *offset);
    int (*GetReferencedSymbol)(uint64_t addr, const char **name, uint64_t *symAddr);
    int (*ReadMem)(uint64_t addr, uint32_t len, uint8_t *buf);
    int (*ReadProgramImage)(uint64_t addr, uint32_t len, uint8_t *buf);
    int (*GetFrameRegSets)(CORE_REG_SET **sets);
    int (*GetFrameReg)(const int *frameNo, uint32_t coreReg, uint32_t ignored, uint64_t *value);
    int (*Log)(const char *text, int level); // 0 error, 1 warning, 2 info
} CORE_DEBUGGER_API;

// Host-internal hooks that follow the table in memory; never called by a plug-in.
typedef struct CORE_DEBUGGER_HOOKS
{
    int (*PrintInstAsm)(uint64_t addr, uint32_t len, uint32_t encoding, int mode, char *buf, uint32_t size);
    int (*GetInstInfo)(uint64_t addr, uint32_t len, uint32_t encoding, int mode, INST_INFO *info);
} CORE_DEBUGGER_HOOKS;

#define CORE_LOG_ERROR 0
#define CORE_LOG_WARNING 1
#define CORE_LOG_INFO 2

// ---------------------------------------------------------------------------------------------
// CORE_PLUGIN_API: the 42 slots the plug-in fills (null = not offered)

typedef struct CORE_PLUGIN_API
{
    int (*Init)(const CORE_PLUGIN_INIT_INFO *info);   // 0
    void *Unused1;                                    // 1
    int (*Reinit)(const CORE_PLUGIN_INIT_INFO *info); // 2
    int (*ReadRegs)(uint32_t n, const uint32_t *probeIdx, uint32_t byteSize, uint64_t *val,
                    uint8_t *err); // 3
    int (*WriteRegs)(uint32_t n, const uint32_t *probeIdx, uint32_t byteSize, const uint64_t *val,
                     uint32_t reserved);                                                                // 4
    int (*ReadSysReg)(const char *name, uint32_t size, uint64_t *out);                                  // 5
    int (*WriteSysReg)(const char *name, uint32_t size, const uint64_t *value);                         // 6
    int (*GetVectorCatchInfo)(int index, VECTOR_CATCH_INFO *info);                                      // 7
    int (*SetVectorCatch)(uint32_t mask);                                                               // 8
    int (*GetStaticInfo)(CORE_STATIC_INFO *info, uint32_t size);                                        // 9
    int (*GetRegBank)(uint32_t *bank);                                                                  // 10
    int (*GetDasmMode)(uint32_t *mode);                                                                 // 11
    int (*GetBPTypeFlags)(uint32_t regionKind, uint64_t addr);                                          // 12
    int (*UnwindFrame)(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req);                                  // 13
    int (*AnalyzeInst)(uint32_t regionKind, uint64_t addr, INST_INFO *info);                            // 14
    int (*GetExceptionText)(char *buf, uint32_t size);                                                  // 15
    int (*GetProbeRegIndex)(uint32_t coreReg);                                                          // 16
    int (*GetRegBankName)(uint32_t bank, char *buf, uint32_t size);                                     // 17
    int (*GetCoreName)(uint32_t coreId, char *buf, uint32_t size);                                      // 18
    int (*GetCpuRegFileName)(uint32_t coreId, char *buf, uint32_t size);                                // 19
    int (*GetFrameRegText)(CORE_REG_SET *frame, char *buf, uint32_t size, CORE_REG_SET *same);          // 20
    int (*DisassembleInst)(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size); // 21
    int (*DisassembleInstEx)(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf,
                             uint32_t size);                                                        // 22
    int (*FormatDataWords)(uint64_t addr, uint32_t len, char *buf, uint32_t size);                  // 23
    int (*FormatDataItem)(uint64_t addr, uint32_t len, char *buf, uint32_t size);                   // 24
    int (*GetEventHandlerBody)(int eventId, int arg, char *buf, uint32_t size, char *buf2);         // 25
    int (*GetMappingSymbolPrefix)(char *buf, uint32_t size);                                        // 26
    int (*FormatSymbolName)(const char *sym, CORE_DATA_ITEM *item, char *buf, uint32_t size);       // 27
    int (*GetVectorEntry)(uint64_t addr, const uint64_t *vectorTable, CORE_VECTOR_ENTRY *entry);    // 28
    int (*GetElfEndianness)(uint32_t size, const uint8_t *ehdr, int *dataEndian, int *codeEndian);  // 29
    int (*CheckElfMachine)(uint32_t size, const uint8_t *ehdr);                                     // 30
    int (*GetTypeInfo)(int kind, int typeId, CORE_TYPE_INFO *info);                                 // 31
    int (*OnAfterTargetConnect)(int projectHasHandler);                                             // 32
    int (*OnBeforeTargetDisconnect)(int projectHasHandler);                                         // 33
    int (*OnAfterTargetReset)(int projectHasHandler);                                               // 34
    int (*OnAfterTargetHalt)(int projectHasHandler);                                                // 35
    int (*OnBeforeTargetResume)(int projectHasHandler);                                             // 36
    int (*InitSemihosting)(const char *settings);                                                   // 37
    void (*DeinitSemihosting)(void);                                                                // 38
    int (*HandleSemihostingTrap)(uint64_t pc, SEMIHOST_OP *op, uint64_t *param, uint32_t reserved); // 39
    void (*CompleteSemihostingOp)(uint64_t result, uint64_t result2);                               // 40
    const char *(*GetSemihostingTrapText)(void *handler, int op, uint64_t param, uint64_t extra);   // 41
} CORE_PLUGIN_API;

// ---------------------------------------------------------------------------------------------
// The four exports every plug-in has (looked up by name)

typedef int (*CORE_PLUGIN_GetAPI_Fn)(CORE_PLUGIN_API *api, uint32_t size, int coreId);
typedef int (*CORE_PLUGIN_SetAPI_Fn)(const CORE_DEBUGGER_API *api, uint32_t size);
typedef uint32_t (*CORE_PLUGIN_GetVersion_Fn)(void);
typedef const char *(*CORE_PLUGIN_GetName_Fn)(void);

// An optional fifth export (looked up by name; a plug-in may lack it): the instruction at an
// address in a form an assembler translates back to the same bytes. The mnemonic and the
// operands are separated by a tab; a width the assembler must keep is written ".w"; PC-relative
// word loads read "ldr rX, =value", other PC-relative operands "[PC, #offset]" and PC-relative
// address computations "add/addw/subw rX, pc, #offset"; a comment follows ";". Returns the
// instruction's length in bytes, or -1 when nothing can be made there.
#define CORE_PLUGIN_GET_ASM_TEXT "CORE_PLUGIN_GetAsmText"
typedef int (*CORE_PLUGIN_GetAsmText_Fn)(uint32_t regionKind, uint64_t addr, char *buf, uint32_t size);

// ---------------------------------------------------------------------------------------------
// Bridge exports of the probe library that the plug-ins resolve at run time (all optional)

#define TELVOPROBE_READ_REGS "TELVOPROBE_ReadRegs"
#define TELVOPROBE_WRITE_REGS "TELVOPROBE_WriteRegs"
#define TELVOPROBE_REG_INDEX_BY_NAME "TELVOPROBE_RegIndexByName"
#define TELVOPROBE_READ_MEM "TELVOPROBE_ReadMem"
#define TELVOPROBE_WRITE_MEM "TELVOPROBE_WriteMem"
#define TELVOPROBE_SET_VECTOR_CATCH "TELVOPROBE_SetVectorCatch"
#define TELVOPROBE_GET_BACKEND_CAPS "TELVOPROBE_GetBackendCaps"

typedef int (*TELVOPROBE_ReadRegs_Fn)(uint32_t n, const uint32_t *idx, uint64_t *val, uint8_t *err);
typedef int (*TELVOPROBE_WriteRegs_Fn)(uint32_t n, const uint32_t *idx, const uint64_t *val);
typedef int (*TELVOPROBE_RegIndexByName_Fn)(const char *name);
typedef int (*TELVOPROBE_ReadMem_Fn)(uint64_t addr, uint32_t n, uint8_t *buf);
typedef int (*TELVOPROBE_WriteMem_Fn)(uint64_t addr, uint32_t n, const uint8_t *buf);
typedef int (*TELVOPROBE_SetVectorCatch_Fn)(uint32_t nEntries, const uint32_t *excNumbers);
typedef int (*TELVOPROBE_GetBackendCaps_Fn)(uint32_t *caps);

#ifdef __cplusplus
} // extern "C"
#endif

// ---------------------------------------------------------------------------------------------
// Layout checks: the host and the plug-ins agree byte for byte.

#ifdef __cplusplus
#define CORE_API_STATIC_ASSERT static_assert
#else
#define CORE_API_STATIC_ASSERT _Static_assert
#endif

CORE_API_STATIC_ASSERT(sizeof(void *) == 8, "the contract is laid out for 64-bit hosts");

CORE_API_STATIC_ASSERT(sizeof(CORE_PLUGIN_INIT_INFO) == 2064, "CORE_PLUGIN_INIT_INFO size");
CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_INIT_INFO, CoreId) == 0, "InitInfo.CoreId");
CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_INIT_INFO, DataEndian) == 4, "InitInfo.DataEndian");
CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_INIT_INFO, CodeEndian) == 8, "InitInfo.CodeEndian");
CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_INIT_INFO, Flags) == 12, "InitInfo.Flags");
CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_INIT_INFO, PluginPath) == 16, "InitInfo.PluginPath");

CORE_API_STATIC_ASSERT(sizeof(CORE_STATIC_INFO) == CORE_STATIC_INFO_SIZE, "CORE_STATIC_INFO size");
CORE_API_STATIC_ASSERT(sizeof(CORE_EXCEPTION_INFO) == CORE_EXCEPTION_TEXT_SIZE, "CORE_EXCEPTION_INFO size");
CORE_API_STATIC_ASSERT(offsetof(CORE_EXCEPTION_INFO, Title) == 1, "ExceptionInfo.Title");
CORE_API_STATIC_ASSERT(offsetof(CORE_EXCEPTION_INFO, Description) == 101, "ExceptionInfo.Description");
CORE_API_STATIC_ASSERT(offsetof(CORE_EXCEPTION_INFO, Registers) == 2149, "ExceptionInfo.Registers");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, DefaultWordSize) == 0, "StaticInfo.DefaultWordSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, AddrSize) == 4, "StaticInfo.AddrSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, RegCount) == 8, "StaticInfo.RegCount");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, RegSize) == 12, "StaticInfo.RegSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, PCRegSize) == 16, "StaticInfo.PCRegSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, SPRegSize) == 20, "StaticInfo.SPRegSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, StructSize) == 24, "StaticInfo.StructSize");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, Reserved) == 40, "StaticInfo.Reserved");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, InstAlign) == 56, "StaticInfo.InstAlign");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, MinInstLen) == 60, "StaticInfo.MinInstLen");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, MaxInstLen) == 64, "StaticInfo.MaxInstLen");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, MaxMnemonicLen) == 68, "StaticInfo.MaxMnemonicLen");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, ProbeRegIndexCount) == 72, "StaticInfo.ProbeRegIndexCount");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, MaxUnwindRegIndex) == 76, "StaticInfo.MaxUnwindRegIndex");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, SPRegIndex) == 80, "StaticInfo.SPRegIndex");
CORE_API_STATIC_ASSERT(offsetof(CORE_STATIC_INFO, PCRegIndex) == 84, "StaticInfo.PCRegIndex");

CORE_API_STATIC_ASSERT(sizeof(INST_INFO) == 24, "INST_INFO size");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, Encoding) == 0, "InstInfo.Encoding");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, Length) == 4, "InstInfo.Length");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, Aux) == 8, "InstInfo.Aux");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, Aux2) == 16, "InstInfo.Aux2");
CORE_API_STATIC_ASSERT(offsetof(INST_INFO, InstFlags) == 20, "InstInfo.InstFlags");

CORE_API_STATIC_ASSERT(sizeof(SEMIHOST_OP) == 16, "SEMIHOST_OP size");
CORE_API_STATIC_ASSERT(offsetof(SEMIHOST_OP, Operation) == 0, "SemihostOp.Operation");
CORE_API_STATIC_ASSERT(offsetof(SEMIHOST_OP, Kind) == 4, "SemihostOp.Kind");
CORE_API_STATIC_ASSERT(offsetof(SEMIHOST_OP, ParamBlock) == 8, "SemihostOp.ParamBlock");

CORE_API_STATIC_ASSERT(sizeof(CORE_LOC_PIECE) == 80, "CORE_LOC_PIECE size");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Address) == 8, "LocPiece.Address");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Register) == 24, "LocPiece.Register");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Offset) == 32, "LocPiece.Offset");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Size) == 16, "LocPiece.Size");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, Value) == 40, "LocPiece.Value");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, InnerKind) == 48, "LocPiece.InnerKind");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, InnerAddress) == 56, "LocPiece.InnerAddress");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, InnerRegister) == 64, "LocPiece.InnerRegister");
CORE_API_STATIC_ASSERT(offsetof(CORE_LOC_PIECE, InnerOffset) == 72, "LocPiece.InnerOffset");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_RULE, Pieces) == 8, "UnwindRule.Pieces");
CORE_API_STATIC_ASSERT(sizeof(CORE_UNWIND_RULE) == 168, "CORE_UNWIND_RULE size");

CORE_API_STATIC_ASSERT(sizeof(CORE_REG_SET) == 56, "CORE_REG_SET size");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, FrameNo) == 0, "RegSet.FrameNo");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, FrameVal0) == 8, "RegSet.FrameVal0");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, FrameVal1) == 16, "RegSet.FrameVal1");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, Count) == 24, "RegSet.Count");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, Width) == 28, "RegSet.Width");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, Values) == 32, "RegSet.Values");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, Status) == 40, "RegSet.Status");
CORE_API_STATIC_ASSERT(offsetof(CORE_REG_SET, RegRecords) == 48, "RegSet.RegRecords");

CORE_API_STATIC_ASSERT(sizeof(CORE_UNWIND_REQUEST) == 40, "CORE_UNWIND_REQUEST size");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, NumRegs) == 0, "UnwindRequest.NumRegs");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, CfiCount) == 4, "UnwindRequest.CfiCount");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, IsStackBoundary) == 8, "UnwindRequest.IsStackBoundary");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, IsPreciseRetAddr) == 9,
                       "UnwindRequest.IsPreciseRetAddr");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, CorrectedSP) == 16, "UnwindRequest.CorrectedSP");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, CorrectedPC) == 24, "UnwindRequest.CorrectedPC");
CORE_API_STATIC_ASSERT(offsetof(CORE_UNWIND_REQUEST, Rules) == 32, "UnwindRequest.Rules");

CORE_API_STATIC_ASSERT(sizeof(VECTOR_CATCH_INFO) == 32, "VECTOR_CATCH_INFO size");
CORE_API_STATIC_ASSERT(offsetof(VECTOR_CATCH_INFO, StructSize) == 0, "VectorCatch.StructSize");
CORE_API_STATIC_ASSERT(offsetof(VECTOR_CATCH_INFO, EnabledMask) == 4, "VectorCatch.EnabledMask");
CORE_API_STATIC_ASSERT(offsetof(VECTOR_CATCH_INFO, InitialMask) == 8, "VectorCatch.InitialMask");
CORE_API_STATIC_ASSERT(offsetof(VECTOR_CATCH_INFO, Name) == 16, "VectorCatch.Name");
CORE_API_STATIC_ASSERT(offsetof(VECTOR_CATCH_INFO, Description) == 24, "VectorCatch.Description");

CORE_API_STATIC_ASSERT(sizeof(CORE_TYPE_INFO) == 16, "CORE_TYPE_INFO size");
CORE_API_STATIC_ASSERT(offsetof(CORE_TYPE_INFO, Size) == 4, "TypeInfo.Size");
CORE_API_STATIC_ASSERT(offsetof(CORE_TYPE_INFO, Reserved) == 8, "TypeInfo.Reserved");
CORE_API_STATIC_ASSERT(offsetof(CORE_TYPE_INFO, Flags) == 12, "TypeInfo.Flags");

CORE_API_STATIC_ASSERT(sizeof(CORE_MEM_REGION) == 56, "CORE_MEM_REGION size");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, SrcAddr) == 0, "MemRegion.SrcAddr");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, Start) == 8, "MemRegion.Start");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, SrcLen) == 16, "MemRegion.SrcLen");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, Size) == 24, "MemRegion.Size");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, HeldLen) == 32, "MemRegion.HeldLen");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, Kind) == 40, "MemRegion.Kind");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, WordSizeCode) == 44, "MemRegion.WordSizeCode");
CORE_API_STATIC_ASSERT(offsetof(CORE_MEM_REGION, Data) == 48, "MemRegion.Data");

CORE_API_STATIC_ASSERT(sizeof(CORE_DATA_ITEM) == 24, "CORE_DATA_ITEM size");
CORE_API_STATIC_ASSERT(offsetof(CORE_DATA_ITEM, Address) == 0, "DataItem.Address");
CORE_API_STATIC_ASSERT(offsetof(CORE_DATA_ITEM, SymIndex) == 8, "DataItem.SymIndex");
CORE_API_STATIC_ASSERT(offsetof(CORE_DATA_ITEM, ItemKind) == 12, "DataItem.ItemKind");
CORE_API_STATIC_ASSERT(offsetof(CORE_DATA_ITEM, Name) == 16, "DataItem.Name");

CORE_API_STATIC_ASSERT(sizeof(CORE_VECTOR_ENTRY) == 24, "CORE_VECTOR_ENTRY size");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_ENTRY, IsVectorEntry) == 4, "VectorEntry.IsVectorEntry");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_ENTRY, Value) == 8, "VectorEntry.Value");
CORE_API_STATIC_ASSERT(offsetof(CORE_VECTOR_ENTRY, Handler) == 16, "VectorEntry.Handler");

CORE_API_STATIC_ASSERT(sizeof(CORE_DEBUGGER_API) == CORE_DEBUGGER_API_SIZE, "CORE_DEBUGGER_API size");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, GetDataItemInfo) == 0 * 8, "DebuggerApi.GetDataItemInfo");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, GetSymbolAt) == 1 * 8, "DebuggerApi.GetSymbolAt");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, GetReferencedSymbol) == 2 * 8,
                       "DebuggerApi.GetReferencedSymbol");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, ReadMem) == 3 * 8, "DebuggerApi.ReadMem");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, ReadProgramImage) == 4 * 8,
                       "DebuggerApi.ReadProgramImage");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, GetFrameRegSets) == 5 * 8, "DebuggerApi.GetFrameRegSets");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, GetFrameReg) == 6 * 8, "DebuggerApi.GetFrameReg");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_API, Log) == 7 * 8, "DebuggerApi.Log");
CORE_API_STATIC_ASSERT(sizeof(CORE_DEBUGGER_HOOKS) == 16, "CORE_DEBUGGER_HOOKS size");
CORE_API_STATIC_ASSERT(offsetof(CORE_DEBUGGER_HOOKS, GetInstInfo) == 8, "DebuggerHooks.GetInstInfo");

CORE_API_STATIC_ASSERT(sizeof(CORE_PLUGIN_API) == CORE_PLUGIN_API_SIZE, "CORE_PLUGIN_API size");
#define CORE_API_SLOT_AT(field, n)                                                                           \
    CORE_API_STATIC_ASSERT(offsetof(CORE_PLUGIN_API, field) == (n)*8, "slot " #n " is " #field)
CORE_API_SLOT_AT(Init, 0);
CORE_API_SLOT_AT(Unused1, 1);
CORE_API_SLOT_AT(Reinit, 2);
CORE_API_SLOT_AT(ReadRegs, 3);
CORE_API_SLOT_AT(WriteRegs, 4);
CORE_API_SLOT_AT(ReadSysReg, 5);
CORE_API_SLOT_AT(WriteSysReg, 6);
CORE_API_SLOT_AT(GetVectorCatchInfo, 7);
CORE_API_SLOT_AT(SetVectorCatch, 8);
CORE_API_SLOT_AT(GetStaticInfo, 9);
CORE_API_SLOT_AT(GetRegBank, 10);
CORE_API_SLOT_AT(GetDasmMode, 11);
CORE_API_SLOT_AT(GetBPTypeFlags, 12);
CORE_API_SLOT_AT(UnwindFrame, 13);
CORE_API_SLOT_AT(AnalyzeInst, 14);
CORE_API_SLOT_AT(GetExceptionText, 15);
CORE_API_SLOT_AT(GetProbeRegIndex, 16);
CORE_API_SLOT_AT(GetRegBankName, 17);
CORE_API_SLOT_AT(GetCoreName, 18);
CORE_API_SLOT_AT(GetCpuRegFileName, 19);
CORE_API_SLOT_AT(GetFrameRegText, 20);
CORE_API_SLOT_AT(DisassembleInst, 21);
CORE_API_SLOT_AT(DisassembleInstEx, 22);
CORE_API_SLOT_AT(FormatDataWords, 23);
CORE_API_SLOT_AT(FormatDataItem, 24);
CORE_API_SLOT_AT(GetEventHandlerBody, 25);
CORE_API_SLOT_AT(GetMappingSymbolPrefix, 26);
CORE_API_SLOT_AT(FormatSymbolName, 27);
CORE_API_SLOT_AT(GetVectorEntry, 28);
CORE_API_SLOT_AT(GetElfEndianness, 29);
CORE_API_SLOT_AT(CheckElfMachine, 30);
CORE_API_SLOT_AT(GetTypeInfo, 31);
CORE_API_SLOT_AT(OnAfterTargetConnect, 32);
CORE_API_SLOT_AT(OnBeforeTargetDisconnect, 33);
CORE_API_SLOT_AT(OnAfterTargetReset, 34);
CORE_API_SLOT_AT(OnAfterTargetHalt, 35);
CORE_API_SLOT_AT(OnBeforeTargetResume, 36);
CORE_API_SLOT_AT(InitSemihosting, 37);
CORE_API_SLOT_AT(DeinitSemihosting, 38);
CORE_API_SLOT_AT(HandleSemihostingTrap, 39);
CORE_API_SLOT_AT(CompleteSemihostingOp, 40);
CORE_API_SLOT_AT(GetSemihostingTrapText, 41);
#undef CORE_API_SLOT_AT
