#pragma once

// The register context of an RTOS task that is not running: one register set laid out like a
// frame register table (the core's unwindable registers, 8-byte values, a status byte and an
// unwind rule per register), and the id of the task whose registers it holds. While a task is
// active (id not 0), the device data manager answers the set's registers from here instead of
// the CPU, so the register window, frame 0 of the call stack, locals and watches all show the
// task. Any run-state change of the target (resume, halt, step, reset, connect, disconnect)
// deactivates it.
//
// GUI thread only, like the data manager that reads it. The set is sized for the loaded core
// plug-in on first use after the plug-in changed, and emptied when no plug-in is initialised.

#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

// The task id of the CPU's own context.
constexpr U32 TASK_REGS_CPU_CONTEXT = 0;

// Answers of TaskRegs_ReadProbeReg.
enum TASK_REGS_ANSWERS : int
{
    TASK_REGS_NOT_COVERED = -1, // no task is active, or the register is not one of the set's
    TASK_REGS_VALUE = 0,        // the task's value
    TASK_REGS_NO_VALUE = 1,     // the register is the task's but its value is unknown
};

// The task register set for the loaded core (Count = highest unwindable register index + 1,
// Width 8); null while no core plug-in is initialised.
CORE_REG_SET *TaskRegs_GetSet();
// The active task id; TASK_REGS_CPU_CONTEXT while the CPU's registers are shown.
U32 TaskRegs_GetActiveTaskId();
void TaskRegs_SetActiveTaskId(U32 taskId);
bool TaskRegs_IsTaskActive();
// Back to the CPU's context (the set keeps its values until it is overwritten).
void TaskRegs_Deactivate();
// Whether a set holds at least one valid register.
bool TaskRegs_HasValidRegister(const CORE_REG_SET &set);
// A register by its probe register index while a task is active: its value when the task's
// set has it valid (TASK_REGS_VALUE), TASK_REGS_NO_VALUE when the set has the register without
// a value, TASK_REGS_NOT_COVERED when the CPU answers for it.
int TaskRegs_ReadProbeReg(U32 probeIndex, U64 *value);
