/*
 * Answers questions about job types from one constant table and gives indexed access to the
 * dynamic parameters of a job record. FindRow turns a type number into a table row, and each query
 * picks its own answer for numbers outside the table. The parameter helpers build on Job_DynParam
 * and Job_DynParamSize, where a size of 0 marks a buffer the record does not own. Nothing here
 * takes a lock, so a record must not be freed while another thread uses its parameters.
 */
#include "device/common/DeviceJob.h"

#include <cstdlib>

namespace {

// Name, automatic queue, default wait (ms), most pending jobs (0 = no limit), DynParam0 required.
const JOB_TYPE_INFO s_JobTypes[] = {
    {JT_CONNECT, "JT_CONNECT", 0, 120000, 0, false},
    {JT_DISCONNECT, "JT_DISCONNECT", 0, 5000, 0, false},
    {JT_RESET, "JT_RESET", 0, 60000, 0, false},
    {JT_HALT, "JT_HALT", 0, 5000, 0, false},
    {JT_CONTINUE, "JT_CONTINUE", 0, 5000, 0, false},
    {JT_STEP_INST, "JT_STEP_INST", 0, 5000, 0, false},
    {JT_STEP_INTO, "JT_STEP_INTO", 0, 5000, 0, false},
    {JT_STEP_OVER, "JT_STEP_OVER", 0, 5000, 0, false},
    {JT_STEP_OUT, "JT_STEP_OUT", 0, 5000, 0, false},
    {JT_UNUSED_10, "Unknown", 1, 5000, 0, false},
    {JT_RUN_TO, "JT_RUN_TO", 0, 5000, 0, false},
    {JT_EXEC_VORTA_CMD, "JT_EXEC_VORTA_CMD", 0, 60000, 0, true},
    {JT_SET_BP, "JT_SET_BP", 0, 5000, 0, false},
    {JT_SET_BPS, "JT_SET_BPS", 0, 5000, 0, true},
    {JT_CLEAR_BP, "JT_CLEAR_BP", 0, 5000, 0, false},
    {JT_CLEAR_BPS, "JT_CLEAR_BPS", 0, 5000, 0, true},
    {JT_CLEAR_ALL_BPS, "JT_CLEAR_ALL_BPS", 0, 5000, 0, false},
    {JT_RESET_BPS, "JT_RESET_BPS", 0, 5000, 0, false},
    {JT_SET_WPS, "JT_SET_WPS", 0, 5000, 0, true},
    {JT_CLEAR_WPS, "JT_CLEAR_WPS", 0, 5000, 0, true},
    {JT_CLEAR_ALL_WPS, "JT_CLEAR_ALL_WPS", 0, 5000, 0, false},
    {JT_SET_TPS, "JT_SET_TPS", 0, 5000, 0, true},
    {JT_CLEAR_TPS, "JT_CLEAR_TPS", 0, 5000, 0, true},
    {JT_CLEAR_ALL_TPS, "JT_CLEAR_ALL_TPS", 0, 5000, 0, false},
    {JT_WRITE_VECTOR_CATCH, "JT_WRITE_VECTOR_CATCH", 0, 5000, 0, false},
    {JT_READ_REGS, "JT_READ_REGS", 1, 10000, 0, true},
    {JT_WRITE_REGS, "JT_WRITE_REGS", 0, 10000, 0, true},
    {JT_READ_SYS_REG, "JT_READ_SYS_REG", 1, 5000, 0, true},
    {JT_WRITE_SYS_REG, "JT_WRITE_SYS_REG", 0, 10000, 0, true},
    {JT_END_DOWNLOAD, "JT_END_DOWNLOAD", 0, 120000, 0, false},
    {JT_READ_MEM, "JT_READ_MEM", 1, 10000, 0, false},
    {JT_WRITE_MEM, "JT_WRITE_MEM", 0, 120000, 0, true},
    {JT_WRITE_MEM_MULTIPLE, "JT_WRITE_MEM_MULTIPLE", 0, 120000, 0, true},
    {JT_READ_BYTE, "JT_READ_BYTE", 0, 5000, 0, false},
    {JT_WRITE_BYTE, "JT_WRITE_BYTE", 0, 5000, 0, false},
    {JT_ERASE_CHIP, "JT_ERASE_CHIP", 0, 120000, 0, false},
    {JT_START_SIMPLE_TRACE, "JT_START_SIMPLE_TRACE", 0, 5000, 0, false},
    {JT_STOP_SIMPLE_TRACE, "JT_STOP_SIMPLE_TRACE", 0, 5000, 0, false},
    {JT_READ_SIMPLE_TRACE, "JT_READ_SIMPLE_TRACE", 1, 5000, 1, true},
    {JT_READ_INST_STATS, "JT_READ_INST_STATS", 1, 5000, 5, true},
    {JT_FLUSH_STRACE_BUFFER, "JT_FLUSH_STRACE_BUFFER", 0, 5000, 0, false},
    {JT_START_SWO_TRACE, "JT_START_SWO_TRACE", 0, 10000, 0, false},
    {JT_STOP_SWO_TRACE, "JT_STOP_SWO_TRACE", 0, 10000, 0, false},
    {JT_READ_SWO_TRACE, "JT_READ_SWO_TRACE", 1, 5000, 5, true},
    {JT_SWO_GET_COMPAT_SPEEDS, "JT_SWO_GET_COMPAT_SPEEDS", 0, 5000, 0, true},
    {JT_START_QLT, "JT_START_QLT", 0, 10000, 0, false},
    {JT_STOP_QLT, "JT_STOP_QLT", 0, 10000, 0, false},
    {JT_FLUSH_QLT, "JT_FLUSH_QLT", 1, 10000, 0, false},
    {JT_READ_QLT, "JT_READ_QLT", 1, 5000, 5, true},
    {JT_WRITE_QLT, "JT_WRITE_QLT", 1, 5000, 0, false},
    {JT_START_HSS, "JT_START_HSS", 0, 10000, 0, false},
    {JT_STOP_HSS, "JT_STOP_HSS", 0, 10000, 0, false},
    {JT_READ_HSS, "JT_READ_HSS", 1, 5000, 5, true},
    {JT_START_POWER_TRACE, "JT_START_POWER_TRACE", 0, 10000, 0, false},
    {JT_STOP_POWER_TRACE, "JT_STOP_POWER_TRACE", 0, 10000, 0, false},
    {JT_READ_POWER_TRACE, "JT_READ_POWER_TRACE", 1, 5000, 5, false},
    {JT_FLUSH_POWER_TRACE, "JT_FLUSH_POWER_TRACE", 0, 5000, 0, false},
    {JT_CONFIGURE, "JT_CONFIGURE", 0, 60000, 0, true},
    {JT_SET_CONFIG_PARAM, "JT_SET_CONFIG_PARAM", 0, 5000, 0, false},
    {JT_GET_DEVICE_INFO, "JT_GET_DEVICE_INFO", 1, 5000, 0, true},
    {JT_MEASURE_CORE_SPEED, "JT_MEASURE_CORE_SPEED", 2, 5000, 0, false},
    {JT_RESET_EXEC_STATE, "JT_RESET_EXEC_STATE", 0, 5000, 0, false},
    {JT_SET_EXEC_STATE, "JT_SET_EXEC_STATE", 0, 5000, 0, false},
};
// Checks the number of rows only. FindRow takes a row's position as its type, so a new row must
// also stand at its type's place.
static_assert(sizeof(s_JobTypes) / sizeof(s_JobTypes[0]) == 63);

const JOB_TYPE_INFO *FindRow(int type)
{
    // JT_NONE, JT_ANY, JT_LAST and negative numbers have no row, so callers must handle null.
    if (type < JT_CONNECT || type > JT_SET_EXEC_STATE)
        return nullptr;
    // Types start at 1 and rows at 0: JT_RUN_TO, type 11, is at index 10, so even the unused type
    // 10 must keep its row.
    return &s_JobTypes[type - 1];
}

} // namespace

// Returns the address of the pointer field, so that a caller can replace or clear the buffer in
// the record itself.
U8 **Job_DynParam(DEVICE_JOB *job, int index)
{
    switch (index) {
    case 0:
        return &job->DynParam0;
    case 1:
        return &job->DynParam1;
    case 2:
        return &job->DynParam2;
    case 3:
        return &job->DynParam3;
    default:
        return nullptr;
    }
}

// Pairs with Job_DynParam by index. A borrowed buffer has size 0 here, so its length cannot be
// learned from the record's size field.
U32 *Job_DynParamSize(DEVICE_JOB *job, int index)
{
    switch (index) {
    case 0:
        return &job->DynParamSize0;
    case 1:
        return &job->DynParamSize1;
    case 2:
        return &job->DynParamSize2;
    case 3:
        return &job->DynParamSize3;
    default:
        return nullptr;
    }
}

const char *Job_Text(DEVICE_JOB *job, int index)
{
    U8 **param = Job_DynParam(job, index);
    return param && *param ? reinterpret_cast<const char *>(*param) : nullptr;
}

U32 Job_ParamBytes(DEVICE_JOB *job, int index)
{
    U32 *size = Job_DynParamSize(job, index);
    // Takes off the extra byte: a stored size of 17 gives 16. The test for 0 keeps the unsigned
    // subtraction from wrapping to 4294967295.
    return size && *size > 0 ? *size - 1 : 0;
}

// Owned buffers go to std::free, so they must come from malloc or its relatives. Byte copies of a
// record share the same pointers, so only one copy may be freed; clearing the fields makes a
// second call on the same record harmless.
void Job_FreeDynParams(DEVICE_JOB *job)
{
    if (!job)
        return;
    for (int i = 0; i < JOB_DYN_PARAM_COUNT; i++) {
        U8 **param = Job_DynParam(job, i);
        U32 *size = Job_DynParamSize(job, i);
        // A parameter with size 0 is borrowed, not owned: leave the buffer alone.
        if (*size != 0)
            std::free(*param);
        *param = nullptr;
        *size = 0;
    }
}

const char *GetJobTypeName(int type)
{
    // JT_LAST lies past the table, so it is answered before the lookup.
    if (type == JT_LAST)
        return "Last";
    const JOB_TYPE_INFO *row = FindRow(type);
    return row ? row->Name : "Unknown";
}

int GetJobQueue(int type)
{
    // Compared unsigned, so negative values count as very large ones.
    const unsigned value = static_cast<unsigned>(type);
    if (value == 0 || value == JT_MEASURE_CORE_SPEED || value == JT_LAST)
        return 2;
    // Takes JT_ANY and everything above 65, negative values included: -1 reads as 4294967295.
    if (value > JT_LAST || value == JT_ANY)
        return 1;
    // Only types 1 to 63 without 61 get this far, so FindRow cannot return null.
    return FindRow(type)->Queue;
}

int GetJobTimeout(int type)
{
    const JOB_TYPE_INFO *row = FindRow(type);
    return row ? row->TimeoutMs : 5000;
}

int GetJobMaxQueued(int type)
{
    const JOB_TYPE_INFO *row = FindRow(type);
    return row ? row->MaxQueued : 0;
}

bool JobNeedsDynParam(int type)
{
    const JOB_TYPE_INFO *row = FindRow(type);
    return row && row->NeedsDynParam0;
}

bool JobHasOperation(int type)
{
    const JOB_TYPE_INFO *row = FindRow(type);
    // These four have rows, and so time-outs and queues, but a row alone does not make a type
    // executable.
    return row && type != JT_UNUSED_10 && type != JT_READ_BYTE && type != JT_WRITE_BYTE &&
           type != JT_FLUSH_QLT;
}

// Hands out the static table itself, which the caller must not free; `count` may be null.
const JOB_TYPE_INFO *Job_GetTypeTable(int *count)
{
    if (count)
        *count = static_cast<int>(sizeof(s_JobTypes) / sizeof(s_JobTypes[0]));
    return s_JobTypes;
}
