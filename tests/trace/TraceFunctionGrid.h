#pragma once

// The trace window tests' functions, known by construction: every FUNC_SPAN bytes of address space
// are one function, numbered from 1 at address 0 and named "f<number>". The layout looks its
// functions up through these instead of a program file.

#include "foundation/AddrRange.h"
#include "program/reader/handles/SymHandle.h"

#include <QString>

namespace trace_grid {

constexpr U64 FUNC_SPAN = 0x100;

inline ELF_SYM_HANDLE FuncAt(U64 address)
{
    return address / FUNC_SPAN + 1;
}

inline CAddrRange FuncRange(ELF_SYM_HANDLE func)
{
    return CAddrRange((func - 1) * FUNC_SPAN, FUNC_SPAN);
}

inline QString FuncName(ELF_SYM_HANDLE func)
{
    return QStringLiteral("f%1").arg(func);
}

// An address `offset` bytes into function `func`.
inline U64 InFunc(U64 func, U64 offset = 0)
{
    return (func - 1) * FUNC_SPAN + offset;
}

} // namespace trace_grid
