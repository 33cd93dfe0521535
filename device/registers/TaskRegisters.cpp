/*
 * Holds one static register set for a task and, while the active id is not 0, serves reads by
 * probe index from it. TaskRegs_GetSet comes first in any use: it sizes the set for the loaded
 * core and falls back to the CPU's context when there is no core or the size changes. A caller
 * fills the set through the returned pointer and marks the task active; TaskRegs_ReadProbeReg then
 * translates the probe index to the core's own and answers from the buffers.
 */
#include "device/registers/TaskRegisters.h"

#include "device/plugins/CorePluginHost.h"
#include "device/registers/FrameRegTables.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr U32 TASK_REG_WIDTH = 8;

// The set and its buffers; GUI thread only. The set's pointers point into the vectors.
struct TASK_REG_STORE
{
    CORE_REG_SET Set = {};
    std::vector<U8> Values;
    std::vector<U8> Status;
    std::vector<CORE_UNWIND_RULE> Rules;
    U32 ActiveTaskId = TASK_REGS_CPU_CONTEXT;
};
TASK_REG_STORE s_Store;

// The pointers in Set are taken again after the assigns, because a vector that grows moves its
// buffer. Every status starts invalid, so a zeroed value is not mistaken for a register that holds
// 0.
void Resize(U32 count)
{
    s_Store.Values.assign(size_t(count) * TASK_REG_WIDTH, 0);
    s_Store.Status.assign(count, CORE_REG_STATUS_INVALID);
    s_Store.Rules.assign(count, CORE_UNWIND_RULE{});
    s_Store.Set = {};
    s_Store.Set.Count = count;
    s_Store.Set.Width = TASK_REG_WIDTH;
    s_Store.Set.Values = s_Store.Values.data();
    s_Store.Set.Status = s_Store.Status.data();
    s_Store.Set.RegRecords = s_Store.Rules.data();
}

} // namespace

CORE_REG_SET *TaskRegs_GetSet()
{
    if (!Core::IsInitialized()) {
        s_Store.ActiveTaskId = TASK_REGS_CPU_CONTEXT;
        return nullptr;
    }
    // The highest index is itself a register, hence the + 1: a maximum of 16 gives 17 entries and
    // 136 bytes of values.
    const U32 count = Core::GetStaticInfo().MaxUnwindRegIndex + 1;
    if (s_Store.Set.Count != count || !s_Store.Set.Values) {
        // Another core: the old values belong to no register of it.
        s_Store.ActiveTaskId = TASK_REGS_CPU_CONTEXT;
        Resize(count);
    }
    return &s_Store.Set;
}

U32 TaskRegs_GetActiveTaskId()
{
    return s_Store.ActiveTaskId;
}

void TaskRegs_SetActiveTaskId(U32 taskId)
{
    s_Store.ActiveTaskId = taskId;
}

bool TaskRegs_IsTaskActive()
{
    return s_Store.ActiveTaskId != TASK_REGS_CPU_CONTEXT;
}

void TaskRegs_Deactivate()
{
    s_Store.ActiveTaskId = TASK_REGS_CPU_CONTEXT;
}

bool TaskRegs_HasValidRegister(const CORE_REG_SET &set)
{
    if (!set.Status)
        return false;
    for (U32 i = 0; i < set.Count; ++i)
        if (set.Status[i] == CORE_REG_STATUS_VALID)
            return true;
    return false;
}

int TaskRegs_ReadProbeReg(U32 probeIndex, U64 *value)
{
    if (!TaskRegs_IsTaskActive())
        return TASK_REGS_NOT_COVERED;
    const CORE_REG_SET *set = TaskRegs_GetSet();
    const int coreReg = Core::GetCoreRegIndex(probeIndex);
    if (!set || coreReg < 0 || U32(coreReg) >= set->Count)
        return TASK_REGS_NOT_COVERED;
    if (set->Status[coreReg] != CORE_REG_STATUS_VALID)
        return TASK_REGS_NO_VALUE;
    // Register 3 at width 8 lies at bytes 24 to 31. The copy is capped at eight bytes, and
    // starting from 0 leaves no stray bytes if a set were narrower.
    U64 stored = 0;
    std::memcpy(&stored, set->Values + size_t(coreReg) * set->Width,
                std::min<size_t>(set->Width, sizeof(stored)));
    if (value)
        *value = stored;
    return TASK_REGS_VALUE;
}
