#pragma once

// The instruction trace store as a window test needs it: a store of a million instructions at a
// 25 MHz core clock, connected to the trace window, whose layout reads the store and takes the
// current PC from `getPC` (no program model lookups: rows are labelled from the disassembly).

#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

inline void ConnectTraceStoreForWindow(U64 (*getPC)())
{
    InstTrace_Init(1000000, 25000000);
    CInstTraceWindow::ConnectStore();
    CInstTraceWindow::GetLayout().SetSources(
        {nullptr, nullptr, nullptr, getPC, [] { return InstTrace_GetNumInsts(); },
         [](U64 index) { return InstTrace_GetInstAddr(TRACE_INDEX(I64(index))); }});
}
