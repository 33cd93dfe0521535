/*
 * Norflet: the flash loader for the external quad-SPI NOR flash of an STM32H743 board.
 *
 * Common types and the two ways the loader reaches hardware. The same sources build for the target
 * (ARMv6-M Thumb, freestanding, no C library) and for the host, where the tests put a register
 * model and a simulated flash behind the same macros.
 */
#ifndef NORFLET_H
#define NORFLET_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char U8;
typedef unsigned short U16;
typedef unsigned int U32;
typedef signed int I32;

#ifdef __cplusplus
#define NORFLET_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define NORFLET_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

NORFLET_STATIC_ASSERT(sizeof(U32) == 4, "U32 is 32 bits");
NORFLET_STATIC_ASSERT(sizeof(U16) == 2, "U16 is 16 bits");

/* Start of the CPU's window onto the external flash (QUADSPI memory-mapped mode). */
#define NORFLET_FLASH_WINDOW 0x90000000u
/* Size of that window, and of the flash the descriptor announces. */
#define NORFLET_FLASH_SIZE 0x04000000u

/* Orders the stores to the command loop's shared records as the caller sees them. */
#if defined(NORFLET_HOST)
#define NORFLET_BARRIER() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#else
#define NORFLET_BARRIER() __asm volatile("dmb 0xF" ::: "memory")
#endif

#if defined(NORFLET_HOST)
/*
 * Host build: target addresses are 32-bit numbers that the test harness maps onto host memory
 * (records, buffers, the flash window). The harness defines this function.
 */
void *NorfletHost_Ptr(U32 TargetAddr);
#define NORFLET_PTR(TargetAddr) NorfletHost_Ptr(TargetAddr)
#elif defined(NORFLET_RAMSIM_ARRAY)
/* The test image: the flash window is the simulated flash's array in RAM. */
#define NORFLET_PTR(TargetAddr)                                                                              \
    ((void *)((U32)(TargetAddr)-NORFLET_FLASH_WINDOW < NORFLET_RAMSIM_SIZE                                   \
                  ? (U32)(TargetAddr)-NORFLET_FLASH_WINDOW + NORFLET_RAMSIM_ARRAY                            \
                  : (U32)(TargetAddr)))
#else
#define NORFLET_PTR(TargetAddr) ((void *)(TargetAddr))
#endif

#ifdef __cplusplus
}
#endif

#endif
