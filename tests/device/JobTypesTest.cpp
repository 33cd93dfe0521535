// The job-type table and the job record's dynamic parameters.

#include "common/DeviceTestSupport.h"

#include "device/Device.h"
#include "device/common/DeviceJob.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The rows spell out numbers and names as literals instead of using the JT_ constants, so
// renumbering or renaming a type makes a row fail instead of passing unnoticed.
struct ExpectedType
{
    int Type;
    const char *Name;
    // This is the queue a job goes to when the poster asks for the automatic one.
    int Queue;
    int TimeoutMs;
    // A 0 means no limit for the type, so only the size of the ring bounds it. A 1 or 5 is the
    // number of jobs that may wait at the same time.
    int MaxQueued;
    // When set, PostJob refuses a job of this type whose DynParam0 is null.
    bool NeedsDynParam0;
};

// Every row of the job-type table as the GUI and the loop rely on it.
const ExpectedType kTypes[] = {
    {1, "JT_CONNECT", 0, 120000, 0, false},
    {2, "JT_DISCONNECT", 0, 5000, 0, false},
    {3, "JT_RESET", 0, 60000, 0, false},
    {4, "JT_HALT", 0, 5000, 0, false},
    {5, "JT_CONTINUE", 0, 5000, 0, false},
    {6, "JT_STEP_INST", 0, 5000, 0, false},
    {7, "JT_STEP_INTO", 0, 5000, 0, false},
    {8, "JT_STEP_OVER", 0, 5000, 0, false},
    {9, "JT_STEP_OUT", 0, 5000, 0, false},
    {10, "Unknown", 1, 5000, 0, false},
    {11, "JT_RUN_TO", 0, 5000, 0, false},
    {12, "JT_EXEC_VORTA_CMD", 0, 60000, 0, true},
    {13, "JT_SET_BP", 0, 5000, 0, false},
    {14, "JT_SET_BPS", 0, 5000, 0, true},
    {15, "JT_CLEAR_BP", 0, 5000, 0, false},
    {16, "JT_CLEAR_BPS", 0, 5000, 0, true},
    {17, "JT_CLEAR_ALL_BPS", 0, 5000, 0, false},
    {18, "JT_RESET_BPS", 0, 5000, 0, false},
    {19, "JT_SET_WPS", 0, 5000, 0, true},
    {20, "JT_CLEAR_WPS", 0, 5000, 0, true},
    {21, "JT_CLEAR_ALL_WPS", 0, 5000, 0, false},
    {22, "JT_SET_TPS", 0, 5000, 0, true},
    {23, "JT_CLEAR_TPS", 0, 5000, 0, true},
    {24, "JT_CLEAR_ALL_TPS", 0, 5000, 0, false},
    {25, "JT_WRITE_VECTOR_CATCH", 0, 5000, 0, false},
    {26, "JT_READ_REGS", 1, 10000, 0, true},
    {27, "JT_WRITE_REGS", 0, 10000, 0, true},
    {28, "JT_READ_SYS_REG", 1, 5000, 0, true},
    {29, "JT_WRITE_SYS_REG", 0, 10000, 0, true},
    {30, "JT_END_DOWNLOAD", 0, 120000, 0, false},
    {31, "JT_READ_MEM", 1, 10000, 0, false},
    {32, "JT_WRITE_MEM", 0, 120000, 0, true},
    {33, "JT_WRITE_MEM_MULTIPLE", 0, 120000, 0, true},
    {34, "JT_READ_BYTE", 0, 5000, 0, false},
    {35, "JT_WRITE_BYTE", 0, 5000, 0, false},
    {36, "JT_ERASE_CHIP", 0, 120000, 0, false},
    {37, "JT_START_SIMPLE_TRACE", 0, 5000, 0, false},
    {38, "JT_STOP_SIMPLE_TRACE", 0, 5000, 0, false},
    {39, "JT_READ_SIMPLE_TRACE", 1, 5000, 1, true},
    {40, "JT_READ_INST_STATS", 1, 5000, 5, true},
    {41, "JT_FLUSH_STRACE_BUFFER", 0, 5000, 0, false},
    {42, "JT_START_SWO_TRACE", 0, 10000, 0, false},
    {43, "JT_STOP_SWO_TRACE", 0, 10000, 0, false},
    {44, "JT_READ_SWO_TRACE", 1, 5000, 5, true},
    {45, "JT_SWO_GET_COMPAT_SPEEDS", 0, 5000, 0, true},
    {46, "JT_START_QLT", 0, 10000, 0, false},
    {47, "JT_STOP_QLT", 0, 10000, 0, false},
    {48, "JT_FLUSH_QLT", 1, 10000, 0, false},
    {49, "JT_READ_QLT", 1, 5000, 5, true},
    {50, "JT_WRITE_QLT", 1, 5000, 0, false},
    {51, "JT_START_HSS", 0, 10000, 0, false},
    {52, "JT_STOP_HSS", 0, 10000, 0, false},
    {53, "JT_READ_HSS", 1, 5000, 5, true},
    {54, "JT_START_POWER_TRACE", 0, 10000, 0, false},
    {55, "JT_STOP_POWER_TRACE", 0, 10000, 0, false},
    {56, "JT_READ_POWER_TRACE", 1, 5000, 5, false},
    {57, "JT_FLUSH_POWER_TRACE", 0, 5000, 0, false},
    {58, "JT_CONFIGURE", 0, 60000, 0, true},
    {59, "JT_SET_CONFIG_PARAM", 0, 5000, 0, false},
    {60, "JT_GET_DEVICE_INFO", 1, 5000, 0, true},
    {61, "JT_MEASURE_CORE_SPEED", 2, 5000, 0, false},
    {62, "JT_RESET_EXEC_STATE", 0, 5000, 0, false},
    {63, "JT_SET_EXEC_STATE", 0, 5000, 0, false},
};

} // namespace

// Types start at 1 and the table at index 0, so type 1 is in row 0 and type 63 in row 62. Type 10
// has a row as well, under the name "Unknown", which keeps this arithmetic free of gaps.
TEST(JobTypes, EveryRowOfTheTable)
{
    int count = 0;
    const JOB_TYPE_INFO *table = Job_GetTypeTable(&count);
    // The count is asserted, not just expected, because the loop indexes the table up to row 62
    // and would read past a shorter one.
    ASSERT_EQ(count, 63);
    for (const ExpectedType &row : kTypes) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(table[row.Type - 1].Type, row.Type);
        EXPECT_STREQ(GetJobTypeName(row.Type), row.Name);
        EXPECT_EQ(GetJobQueue(row.Type), row.Queue);
        EXPECT_EQ(GetJobTimeout(row.Type), row.TimeoutMs);
        EXPECT_EQ(GetJobMaxQueued(row.Type), row.MaxQueued);
        EXPECT_EQ(JobNeedsDynParam(row.Type), row.NeedsDynParam0);
    }
}

// The lookups accept any number and fall back to default values: the name "Unknown", queue 1,
// 5,000 ms, no limit and no required parameter. The values 0 and 65 differ from this in their
// queue, 2, and 65 also in its name. The value 64 is the first one past the table, and the
// negative values must not be used as an index.
TEST(JobTypes, ValuesOutsideTheTable)
{
    struct Case
    {
        int Type;
        const char *Name;
        int Queue;
    };
    const Case cases[] = {
        {0, "Unknown", 2},    {64, "Unknown", 1}, {65, "Last", 2},     {66, "Unknown", 1},
        {1000, "Unknown", 1}, {-1, "Unknown", 1}, {-65, "Unknown", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Type);
        EXPECT_STREQ(GetJobTypeName(c.Type), c.Name);
        EXPECT_EQ(GetJobQueue(c.Type), c.Queue);
        EXPECT_EQ(GetJobTimeout(c.Type), 5000);
        EXPECT_EQ(GetJobMaxQueued(c.Type), 0);
        EXPECT_FALSE(JobNeedsDynParam(c.Type));
    }
}

// The size and one late offset pin the record's layout. DynParamSize3 starts at 140 and ends at
// 144, which leaves 8 bytes up to the total of 152. Adding, removing or resizing a field ahead of
// it would normally move the offset.
TEST(JobTypes, RecordLayout)
{
    DEVICE_JOB job{};
    EXPECT_EQ(sizeof(job), 152u);
    EXPECT_EQ(reinterpret_cast<char *>(&job.DynParamSize3) - reinterpret_cast<char *>(&job), 140);
}

class JobParams : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CRecordingListener m_Listener;

    // The listener records whatever is delivered, so events left by earlier tests are drained
    // before the test body starts.
    void SetUp() override { DrainEvents(); }
    void TearDown() override { DrainEvents(); }

    // Messages arrive as events and are visible only after draining. The lines accumulate, so a
    // test with several cases has to clear them itself.
    std::vector<std::string> LoggedLines()
    {
        DrainEvents();
        return m_Listener.LogLines;
    }
};

TEST_F(JobParams, SizeLimitAndItsMessage)
{
    struct Case
    {
        U32 Size;
        int Result;
        const char *Message; // null: nothing logged
    };
    // The rows sit on both edges of the allowed range: 1 and 1,000,000,000 are accepted, while 0
    // and 1,000,000,001 are refused. Zero gives the same message as a size that is too large.
    const Case cases[] = {
        {1, 0, nullptr},
        {1000000000u, 0, nullptr},
        {1000000001u, -1, "Size limit exceeded for dynamic parameter of job JT_READ_MEM."},
        {0, -1, "Size limit exceeded for dynamic parameter of job JT_READ_MEM."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Size);
        m_Listener.LogLines.clear();
        DEVICE_JOB job{};
        job.JobType = JT_READ_MEM;
        EXPECT_EQ(CDevice::AllocJobParam(&job, 2, c.Size), c.Result);
        if (c.Result == 0) {
            ASSERT_NE(job.DynParam2, nullptr);
            // The stored size includes the extra byte, so a request for 1 is recorded as 2. Code
            // that needs the length of the data has to subtract it.
            EXPECT_EQ(job.DynParamSize2, c.Size + 1);
            EXPECT_EQ(job.DynParam2[c.Size], 0); // the extra byte terminates a text
        } else {
            // A refusal leaves pointer and size untouched at null and 0, so the record can still
            // be freed or used for another attempt.
            EXPECT_EQ(job.DynParam2, nullptr);
            EXPECT_EQ(job.DynParamSize2, 0u);
        }
        const std::vector<std::string> lines = LoggedLines();
        if (c.Message) {
            EXPECT_EQ(lines, std::vector<std::string>{c.Message});
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // These records are never posted, so no queue takes over the memory. The largest case
        // holds about a gigabyte, which must be gone before the next one.
        Job_FreeDynParams(&job);
    }
}

// Without a valid record and type there is no job name to put in a message. An index outside 0 to
// 3 is refused just as quietly, although the type is valid by then.
TEST_F(JobParams, RefusedSilentlyForBadRecordOrIndex)
{
    DEVICE_JOB job{};
    EXPECT_EQ(CDevice::AllocJobParam(nullptr, 0, 4), -1);
    EXPECT_EQ(CDevice::AllocJobParam(&job, 0, 4), -1); // type 0
    job.JobType = 65;
    EXPECT_EQ(CDevice::AllocJobParam(&job, 0, 4), -1);
    job.JobType = JT_READ_MEM;
    EXPECT_EQ(CDevice::AllocJobParam(&job, 4, 4), -1);
    EXPECT_EQ(CDevice::AllocJobParam(&job, -1, 4), -1);
    EXPECT_TRUE(LoggedLines().empty());
}

// A record's parameter is never replaced behind the caller's back. The second request fails with a
// message, and the pointer, size and content of the first stay as they were, so a pointer taken
// earlier remains usable.
TEST_F(JobParams, SecondAllocationIsRefusedAndKeepsTheFirst)
{
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_MEM;
    // Three characters are copied and one byte is added to end the text, which gives the size of 4
    // checked below.
    ASSERT_EQ(CDevice::SetJobParam(&job, 0, 3, "abc"), 0);
    U8 *first = job.DynParam0;
    EXPECT_EQ(CDevice::AllocJobParam(&job, 0, 8), -1);
    EXPECT_EQ(job.DynParam0, first);
    EXPECT_EQ(job.DynParamSize0, 4u);
    EXPECT_STREQ(reinterpret_cast<char *>(job.DynParam0), "abc");
    EXPECT_EQ(LoggedLines(),
              std::vector<std::string>{"Job JT_WRITE_MEM has an already allocated parameter."});
    Job_FreeDynParams(&job);
}
