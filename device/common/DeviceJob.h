#pragma once

#include "foundation/Types.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

// A device job: one fixed-size record that names an operation, carries its arguments and,
// once the device thread has run it, its status and results. The poster fills a zeroed
// record, the queue keeps a byte copy, the device thread runs it in place and the GUI
// thread hands the same slot to the listeners before it is released.

enum JOB_TYPES : int
{
    JT_NONE = 0,
    JT_CONNECT = 1,
    JT_DISCONNECT = 2,
    JT_RESET = 3,
    JT_HALT = 4,
    JT_CONTINUE = 5,
    JT_STEP_INST = 6,
    JT_STEP_INTO = 7,
    JT_STEP_OVER = 8,
    JT_STEP_OUT = 9,
    JT_UNUSED_10 = 10, // no executable type; in limit queries it stands for "any step type"
    JT_RUN_TO = 11,
    JT_EXEC_VORTA_CMD = 12,
    JT_SET_BP = 13,
    JT_SET_BPS = 14,
    JT_CLEAR_BP = 15,
    JT_CLEAR_BPS = 16,
    JT_CLEAR_ALL_BPS = 17,
    JT_RESET_BPS = 18,
    JT_SET_WPS = 19,
    JT_CLEAR_WPS = 20,
    JT_CLEAR_ALL_WPS = 21,
    JT_SET_TPS = 22,
    JT_CLEAR_TPS = 23,
    JT_CLEAR_ALL_TPS = 24,
    JT_WRITE_VECTOR_CATCH = 25,
    JT_READ_REGS = 26,
    JT_WRITE_REGS = 27,
    JT_READ_SYS_REG = 28,
    JT_WRITE_SYS_REG = 29,
    JT_END_DOWNLOAD = 30,
    JT_READ_MEM = 31,
    JT_WRITE_MEM = 32,
    JT_WRITE_MEM_MULTIPLE = 33,
    JT_READ_BYTE = 34,
    JT_WRITE_BYTE = 35,
    JT_ERASE_CHIP = 36,
    JT_START_SIMPLE_TRACE = 37,
    JT_STOP_SIMPLE_TRACE = 38,
    JT_READ_SIMPLE_TRACE = 39,
    JT_READ_INST_STATS = 40,
    JT_FLUSH_STRACE_BUFFER = 41,
    JT_START_SWO_TRACE = 42,
    JT_STOP_SWO_TRACE = 43,
    JT_READ_SWO_TRACE = 44,
    JT_SWO_GET_COMPAT_SPEEDS = 45,
    JT_START_QLT = 46,
    JT_STOP_QLT = 47,
    JT_FLUSH_QLT = 48,
    JT_READ_QLT = 49,
    JT_WRITE_QLT = 50,
    JT_START_HSS = 51,
    JT_STOP_HSS = 52,
    JT_READ_HSS = 53,
    JT_START_POWER_TRACE = 54,
    JT_STOP_POWER_TRACE = 55,
    JT_READ_POWER_TRACE = 56,
    JT_FLUSH_POWER_TRACE = 57,
    JT_CONFIGURE = 58,
    JT_SET_CONFIG_PARAM = 59,
    JT_GET_DEVICE_INFO = 60,
    JT_MEASURE_CORE_SPEED = 61,
    JT_RESET_EXEC_STATE = 62,
    JT_SET_EXEC_STATE = 63,
    JT_ANY = 64, // matches every type in searches; never stored
    JT_LAST = 65,
};

enum : int
{
    JOB_TYPE_COUNT = 65, // entries of per-type tables, indexed by type 0..64
    JOB_DYN_PARAM_COUNT = 4,
    JOB_QUEUE_COUNT = 3,   // queues 0 (run control, changes), 1 (repeated reads), 2 (core speed)
    JOB_QUEUE_AUTO = 3,    // PostJob: use the type's automatic queue
    JOB_QUEUE_ALL = 4,     // FindQueuedJob: search every queue
    JOB_RING_SIZE = 10000, // slots of each job ring and of the processed-job ring
};

enum : U32
{
    JOB_FLAG_PENDING = 0x1,          // queued and neither executed nor withdrawn
    JOB_FLAG_NOT_WITHDRAWABLE = 0x2, // a later run-control job must not withdraw it
};

enum : int
{
    JOB_STATUS_DONE = 0,
    JOB_STATUS_FAILED = 1,
    JOB_STATUS_ERROR = 2,
};

// Largest size of one dynamic parameter; the record allocates one byte more.
constexpr U32 JOB_DYN_PARAM_MAX_SIZE = 1000000000u;

struct DEVICE_JOB
{
    int JobType;
    int QueueIndex;
    U64 SerialNo;
    int Status;
    U32 Flags; // touched through Job_LoadFlags/Job_StoreFlags once the record is queued
    U64 Result0;
    U64 Result1;
    U64 Result2;
    int Result3;
    U64 Arg0;
    U64 Arg1;
    U64 Arg2;
    U64 Arg3;
    U32 Arg4;
    U8 *DynParam0;
    U8 *DynParam1;
    U8 *DynParam2;
    U8 *DynParam3;
    U32 DynParamSize0;
    U32 DynParamSize1;
    U32 DynParamSize2;
    U32 DynParamSize3;
    U64 Reserved; // keeps the record at its fixed size of 152 bytes
};

static_assert(std::is_trivially_copyable_v<DEVICE_JOB>, "job records are copied bytewise");
static_assert(std::is_standard_layout_v<DEVICE_JOB>);
static_assert(sizeof(DEVICE_JOB) == 152, "job record size is fixed");
static_assert(offsetof(DEVICE_JOB, SerialNo) == 8);
static_assert(offsetof(DEVICE_JOB, Flags) == 20);
static_assert(offsetof(DEVICE_JOB, Result0) == 24);
static_assert(offsetof(DEVICE_JOB, Arg0) == 56);
static_assert(offsetof(DEVICE_JOB, Arg4) == 88);
static_assert(offsetof(DEVICE_JOB, DynParam0) == 96);
static_assert(offsetof(DEVICE_JOB, DynParamSize0) == 128);

// The flags word is read by waiting threads while the device thread clears the pending bit.
inline U32 Job_LoadFlags(const DEVICE_JOB *job)
{
    return std::atomic_ref<U32>(const_cast<U32 &>(job->Flags)).load(std::memory_order_acquire);
}
inline void Job_StoreFlags(DEVICE_JOB *job, U32 flags)
{
    std::atomic_ref<U32>(job->Flags).store(flags, std::memory_order_release);
}
inline bool Job_IsPending(const DEVICE_JOB *job)
{
    return (Job_LoadFlags(job) & JOB_FLAG_PENDING) != 0;
}

// Dynamic parameter `index` (0..3) of a record and its owned size; null for other indexes.
U8 **Job_DynParam(DEVICE_JOB *job, int index);
U32 *Job_DynParamSize(DEVICE_JOB *job, int index);

// Frees the owned dynamic parameters of a record and clears their pointers and sizes.
void Job_FreeDynParams(DEVICE_JOB *job);

// Dynamic parameter `index` as a text (the poster wrote it with its terminating 0); null when absent.
const char *Job_Text(DEVICE_JOB *job, int index);
// Usable bytes of dynamic parameter `index` (the record allocates one byte more); 0 when absent.
U32 Job_ParamBytes(DEVICE_JOB *job, int index);

// Where a posted job stands, so that its poster can wait for exactly that job.
struct DEVICE_JOB_TICKET
{
    U64 SerialNo = 0;
    int JobType = 0;
    int Queue = -1;
    int Slot = -1;
};

// Static properties of the job types.
const char *GetJobTypeName(int type); // "JT_..."; 65 "Last"; others "Unknown"
int GetJobQueue(int type);            // automatic queue, for any value
int GetJobTimeout(int type);          // default wait time-out in ms
int GetJobMaxQueued(int type);        // most pending jobs of the type; 0 = no limit
bool JobNeedsDynParam(int type);      // DynParam0 must be allocated before posting
bool JobHasOperation(int type);       // false for types that always fail when executed

// One row of the job-type table.
struct JOB_TYPE_INFO
{
    int Type;
    const char *Name;
    int Queue;
    int TimeoutMs;
    int MaxQueued;
    bool NeedsDynParam0;
};
// Rows 1..63 in type order.
const JOB_TYPE_INFO *Job_GetTypeTable(int *count);
