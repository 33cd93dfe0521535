/* Extra exports of libvorta.so.1 for the core support plug-ins: register access by probe register
 * index, memory outside the debugger's caches, vector catch and backend capabilities. Also reachable
 * through VORTA_GetpFunc(VORTA_GETPFUNC_TELVOPROBE_BASE + TELVOPROBE_FUNC_*), so a plug-in need not
 * link against the library by name.
 *
 * Probe register indexes: ARM M 0-12 r0-r12, 13 sp, 14 lr, 15 pc, 16 xpsr, 17-22 msp psp primask
 * basepri faultmask control, 23 fpscr, 24-55 s0-s31, 56-63 security extension (96 in all);
 * RISC-V 0-31 x0-x31, 32 pc, 33-64 f0-f31, 65 fcsr, 66 priv, 67-127 CSRs (128 in all). */
#ifndef TELVOPROBE_EXT_H
#define TELVOPROBE_EXT_H

#include "vorta_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TELVOPROBE_REG_COUNT_ARM 96
#define TELVOPROBE_REG_COUNT_RISCV 128

/* Offsets from VORTA_GETPFUNC_TELVOPROBE_BASE. */
enum
{
    TELVOPROBE_FUNC_READ_REGS = 0,
    TELVOPROBE_FUNC_WRITE_REGS = 1,
    TELVOPROBE_FUNC_REG_INDEX_BY_NAME = 2,
    TELVOPROBE_FUNC_READ_MEM = 3,
    TELVOPROBE_FUNC_WRITE_MEM = 4,
    TELVOPROBE_FUNC_SET_VECTOR_CATCH = 5,
    TELVOPROBE_FUNC_GET_BACKEND_CAPS = 6,
    TELVOPROBE_FUNC_READ_CONSOLE = 7,
    TELVOPROBE_FUNC_COUNT = 8
};

/* Capability bits answered by TELVOPROBE_GetBackendCaps. */
#define TELVOPROBE_CAP_BMA_TRUE 0x001u
#define TELVOPROBE_CAP_BMA_STOP_MODE 0x002u
#define TELVOPROBE_CAP_SOFT_BP 0x004u
#define TELVOPROBE_CAP_HARD_BP 0x008u
#define TELVOPROBE_CAP_WATCHPOINTS 0x010u
#define TELVOPROBE_CAP_VALUE_MATCH 0x020u
#define TELVOPROBE_CAP_RESET 0x040u
#define TELVOPROBE_CAP_FLASH 0x080u
#define TELVOPROBE_CAP_SWO 0x100u

/* Every call returns 0 for success and a negative value for failure.
 * ReadRegs: err[i] = 0 read, 1 not read (a register the target lacks); fails as a whole when the target
 * is not connected and halted. */
VORTA_API int TELVOPROBE_ReadRegs(uint32_t n, const uint32_t *indexes, uint64_t *values, uint8_t *err);
/* All n registers written, or failure. */
VORTA_API int TELVOPROBE_WriteRegs(uint32_t n, const uint32_t *indexes, const uint64_t *values);
/* Probe register index of a register name ("pc", "xpsr", "mstatus"), or -1. */
VORTA_API int TELVOPROBE_RegIndexByName(const char *name);
/* All n bytes (target byte order) transferred, or failure. */
VORTA_API int TELVOPROBE_ReadMem(uint64_t addr, uint32_t n, uint8_t *buffer);
VORTA_API int TELVOPROBE_WriteMem(uint64_t addr, uint32_t n, const uint8_t *buffer);
/* Stops on entry to the given exception numbers; 0 done, negative when the backend cannot. */
VORTA_API int TELVOPROBE_SetVectorCatch(uint32_t numEntries, const uint32_t *exceptionNumbers);
/* Fills *caps with TELVOPROBE_CAP_* bits; 0, or negative when not connected. */
VORTA_API int TELVOPROBE_GetBackendCaps(uint32_t *caps);
/* Takes up to `size` bytes of the text the target wrote to the board's console (an emulated board's
 * UART) since the last call: the number of bytes copied, 0 when there is none, negative when not
 * connected. The text is not terminated. */
VORTA_API int TELVOPROBE_ReadConsole(char *buffer, uint32_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TELVOPROBE_EXT_H */
