#pragma once

// Switching the debugger's register context to an RTOS task and back. The registers of a task
// that is not running are where the RTOS saved them; the OS script (through Threads) or the
// native OS plug-in knows where. They go into the task register set of the device layer, the
// call stack's frame 0 is rebuilt from them, and a new execution state (the task's PC and SP)
// is posted to the device, so every window follows the task as after a halt. The next halt or
// step of the target brings back the CPU's own context. GUI thread only.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

#include <QStringList>

// What an activation did.
enum TASK_ACTIVATION_RESULTS : int
{
    TASK_ACTIVATION_TASK_SHOWN = 0,     // the task's context is shown
    TASK_ACTIVATION_CPU_SHOWN = 1,      // the row is the running task: the CPU's context is shown
    TASK_ACTIVATION_REFUSED = -1,       // no registers (or none valid): nothing changed
    TASK_ACTIVATION_TARGET_RUNNING = -2 // the target runs: nothing changed
};

// Answers of the register readers.
enum TASK_REGS_READ_RESULTS : int
{
    TASK_REGS_READ_OK = 0,
    TASK_REGS_READ_FAILED = -1,
};

// Shows the context of the task in that row of the RTOS window's task table; a negative row is
// the running row. Refused (reported, nothing changed) when the task gives no valid register.
int TaskActivation_ActivateTask(int row);
// Shows the CPU's own context again: TASK_ACTIVATION_CPU_SHOWN, or TASK_ACTIVATION_REFUSED
// when it cannot be had (no connection and no core plug-in).
int TaskActivation_RestoreCpuContext();
// Before a step or run that starts from the shown context: an activated task's context ends
// and the device's execution state is the CPU's again once this returns (a step computes its
// line range and stack from that state, never from the task's). TASK_ACTIVATION_CPU_SHOWN also
// when no task was active; TASK_ACTIVATION_REFUSED when the CPU's state could not be had in time.
int TaskActivation_EndBeforeRunControl();
// The task register set filled with the CPU's registers from the register cache:
// TASK_REGS_READ_OK, or TASK_REGS_READ_FAILED without a core plug-in.
int TaskActivation_LoadCpuRegisterSet();
// One name per register of the task register set (empty where none is known).
QStringList TaskActivation_GetRegisterNameList();
// A task's registers into `output` (laid out like the task register set and as large): through
// the native OS plug-in by task id, or through the OS script by row. TASK_REGS_READ_OK, or
// TASK_REGS_READ_FAILED (the script reader also passes on the script manager's negative error).
int TaskActivation_ReadTaskRegsFromPlugin(U32 taskId, CORE_REG_SET *output);
int TaskActivation_ReadTaskRegsFromScript(int row, CORE_REG_SET *output);
