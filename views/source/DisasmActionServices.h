#pragma once

// What the disassembly window's commands need of layers it does not link: the breakpoint
// window (views/breakpoints) carries out the side bar's set, clear, enable and disable, the
// register window (views/data) knows the registers' aliases and their tool tips, and the script host knows
// the disassembly plug-in script. app/main.cpp registers them; DisasmMarkServices.cpp keeps them with the
// mark services. GUI thread only.

#include "foundation/Types.h"

#include <QString>
#include <QStringList>

struct DASM_ACTION_SERVICES
{
    // Runs breakpoint user action `actionId` (set, clear, enable or disable) on the code
    // breakpoint at `address`. Unregistered, the action runs through the user-action table with
    // the address in decimal as its argument.
    void (*RunBreakpointAction)(int actionId, U64 address) = nullptr;
    // Every name of a core register (its name and its alias, "R14" and "LR"), as the register
    // window knows them; empty for an index it does not know. Go To takes aliases through it.
    QStringList (*GetRegisterNames)(U32 coreReg) = nullptr;
    // The path of the loaded disassembly plug-in script; empty when none is loaded.
    QString (*GetPluginScriptPath)() = nullptr;
    // Shows the register window's tool tip of the register named `name` (any case) after
    // `delayMs`; false, and nothing shown, when no register has that name. Unregistered, words
    // are never taken for registers.
    bool (*ShowRegisterToolTip)(const QString &name, int delayMs) = nullptr;
};

void DasmActions_SetServices(const DASM_ACTION_SERVICES &services);
const DASM_ACTION_SERVICES &DasmActions_GetServices();
