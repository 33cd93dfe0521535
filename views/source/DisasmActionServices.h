#pragma once

// What the disassembly window's commands need of layers it does not link: the breakpoint
// window (views/breakpoints) carries out the side bar's set, clear, enable and disable, and the
// script host knows the disassembly plug-in script. app/main.cpp registers them. GUI thread only.

#include "foundation/Types.h"

#include <QString>

struct DASM_ACTION_SERVICES
{
    // Runs breakpoint user action `actionId` (set, clear, enable or disable) on the code
    // breakpoint at `address`. Unregistered, the action runs through the user-action table with
    // the address in decimal as its argument.
    void (*RunBreakpointAction)(int actionId, U64 address) = nullptr;
    // The path of the loaded disassembly plug-in script; empty when none is loaded.
    QString (*GetPluginScriptPath)() = nullptr;
};

void DasmActions_SetServices(const DASM_ACTION_SERVICES &services);
const DASM_ACTION_SERVICES &DasmActions_GetServices();
