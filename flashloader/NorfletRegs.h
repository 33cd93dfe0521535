/*
 * Register access of the board code. Every access to a peripheral or system-control register goes
 * through REG32 (32-bit) or, for the byte-wide QUADSPI data register, REG8.
 *
 * On the target both are plain volatile accesses. In the host build (compiled as C++) they become
 * small proxies whose reads and writes call the register model of the tests, which turns command
 * and address writes into commands for a simulated flash.
 */
#ifndef NORFLET_REGS_H
#define NORFLET_REGS_H

#include "flashloader/Norflet.h"

#if defined(NORFLET_HOST_REGS)
#ifndef __cplusplus
#error "the host register model needs the board code compiled as C++"
#endif
extern "C" U32 NorfletHost_RegRead(U32 Addr, U32 Width);
extern "C" void NorfletHost_RegWrite(U32 Addr, U32 Width, U32 Value);

template <U32 Width> struct NORFLET_REG
{
    U32 Addr;
    operator U32() const { return NorfletHost_RegRead(Addr, Width); }
    NORFLET_REG &operator=(U32 Value)
    {
        NorfletHost_RegWrite(Addr, Width, Value);
        return *this;
    }
    NORFLET_REG &operator|=(U32 Value) { return *this = (U32) * this | Value; }
    NORFLET_REG &operator&=(U32 Value) { return *this = (U32) * this & Value; }
};
#define REG32(Base, Offset) (NORFLET_REG<4>{(U32)(Base) + (U32)(Offset)})
#define REG8(Base, Offset) (NORFLET_REG<1>{(U32)(Base) + (U32)(Offset)})
#define NORFLET_DSB() ((void)0)
#define NORFLET_ISB() ((void)0)
#else
#define REG32(Base, Offset) (*(volatile U32 *)((U32)(Base) + (U32)(Offset)))
#define REG8(Base, Offset) (*(volatile U8 *)((U32)(Base) + (U32)(Offset)))
#define NORFLET_DSB() __asm volatile("dsb 0xF" ::: "memory")
#define NORFLET_ISB() __asm volatile("isb 0xF" ::: "memory")
#endif

#endif
