// The FreeRTOS awareness libraries of the Cortex-M3 port on QEMU mps2-an385, of the Cortex-M4F
// port on mps2-an386 and of the Cortex-M7 port on mps2-an500 (a task there keeps floating-point
// registers in its frame) and of the RISC-V port on sifive_e, with our FreeRTOS
// firmware built at -O0 and -O2 and stopped at several points (the consumer of a queue, the
// delayed task waking, the software timer's callback, inside the tick interrupt): the RTOS
// window's task table and every waiting task's registers equal what gdb-multiarch's walk of the
// kernel's lists and of the saved frames reads on a second QEMU stopped at the same call. The
// library is loaded from the core plug-in folder it is installed into. Fails when QEMU, gdb, the
// firmware, the library or the core plug-in is missing.
#include "PluginTableRows.h"

#include "common/CallStackAsGdb.h"
#include "common/FreeRtosOnQemu.h"
#include "common/FreeRtosWalk.h"
#include "common/TargetFiles.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/InstCache.h"
#include "device/registers/TaskRegisters.h"
#include "expr/DeviceDataManager.h"
#include "program/links/FrameContext.h"
#include "script/rtos/TaskActivation.h"
#include "views/breakpoints/CallStack.h"

#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr int kHostFailure = -1;

struct STOP
{
    const char *Function;
    int Hit;
};

// The firmware calls each checkpoint once, at an event (the fifth item consumed, the second wake-up,
// the third timer expiry, the 37th tick), so both QEMUs stop at the first hit and neither steps
// over a breakpoint on the way. Each stop finds other lists in use: the producer delayed and the
// timer task blocked on its command queue; the sleeper just out of the delayed list; the timer task
// running its callback; the kernel inside the tick interrupt over the task it interrupted.
const STOP kStops[] = {
    {"demo_consumer_checkpoint", 1},
    {"demo_sleeper_checkpoint", 1},
    {"demo_timer_checkpoint", 1},
    {"demo_tick_checkpoint", 1},
};

class FreeRtosPluginQemu : public ::testing::TestWithParam<FIRMWARE>
{
};

INSTANTIATE_TEST_SUITE_P(
    Levels, FreeRtosPluginQemu,
    ::testing::Values(
        FIRMWARE{"CM3_O0", "cm3_freertos-O0.elf", "CM3", "mps2-an385", "MPS2-AN385", 1, 0x030000FF},
        FIRMWARE{"CM3_O2", "cm3_freertos-O2.elf", "CM3", "mps2-an385", "MPS2-AN385", 1, 0x030000FF},
        FIRMWARE{"CM4F_O0", "cm4f_freertos-O0.elf", "CM4F", "mps2-an386", "MPS2-AN386", 1, 0x0E0000FF},
        FIRMWARE{"CM4F_O2", "cm4f_freertos-O2.elf", "CM4F", "mps2-an386", "MPS2-AN386", 1, 0x0E0000FF},
        FIRMWARE{"CM7_O0", "cm7_freertos-O0.elf", "CM7", "mps2-an500", "MPS2-AN500", 1, 0x0E0100FF},
        FIRMWARE{"CM7_O2", "cm7_freertos-O2.elf", "CM7", "mps2-an500", "MPS2-AN500", 1, 0x0E0100FF},
        FIRMWARE{"RV32_O0", "rv32_freertos-O0.elf", "RV32", "sifive_e", "FE310", 0, 0x13FFFFFF},
        FIRMWARE{"RV32_O2", "rv32_freertos-O2.elf", "RV32", "sifive_e", "FE310", 0, 0x13FFFFFF}),
    [](const ::testing::TestParamInfo<FIRMWARE> &info) { return std::string(info.param.Name); });

TEST_P(FreeRtosPluginQemu, TasksAndSavedRegistersEqualGdbsWalkOfTheKernelLists)
{
    const FIRMWARE &firmware = GetParam();
    const QString elf = TargetFile(firmware.Elf);
    ASSERT_TRUE(QFile::exists(elf)) << firmware.Elf << " not built";
    ASSERT_TRUE(QFile::exists(FreeRtos_Library(firmware)))
        << FreeRtos_Library(firmware).toStdString() << " not built";
    bool sawFloatingPointFrame = false;
    for (const STOP &stop : kStops) {
        SCOPED_TRACE(std::string(stop.Function) + " #" + std::to_string(stop.Hit));
        freertos::GDB_WALK walk;
        ASSERT_TRUE(freertos::GdbWalk(QLatin1String(firmware.Board), elf, QLatin1String(firmware.Port),
                                      QLatin1String(stop.Function), stop.Hit, &walk))
            << walk.Text.toStdString();
        // Every kind of wait is shown somewhere in the firmware's life; here at least the
        // suspended task and the idle task are always listed.
        ASSERT_TRUE(walk.Rows.join(QLatin1Char('\n')).contains(QLatin1String("|Parked|4|Suspended|")))
            << walk.Text.toStdString();

        CFreeRtosOnQemu target(firmware, stop.Function, stop.Hit);
        ASSERT_TRUE(target.Error.empty()) << target.Error;
        EXPECT_EQ(OSPluginHost_GetName(), QStringLiteral("FreeRTOS"));
        CRTOSWindow window(nullptr);
        // Named by the library, and still found by its own name (Window.Show, the menu).
        EXPECT_EQ(window.GetName(), QStringLiteral("FreeRTOS"));
        EXPECT_TRUE(window.IsMatched(QStringLiteral("FreeRTOS")));
        EXPECT_TRUE(window.IsMatched(QStringLiteral("RTOS")));
        window.Refresh(true);
        QStringList titles;
        for (int column = 0; column < window.GetColumnCount(); ++column)
            titles << window.GetCurrentModel()->GetColumnTitle(column);
        EXPECT_EQ(titles, (QStringList{"ID", "Name", "Priority", "State", "Stack Base", "Stack Top",
                                       "Stack Free Min", "Run Time"}));
        EXPECT_EQ(PluginTableRows(window).join(QLatin1Char('\n')).toStdString(),
                  walk.Rows.join(QLatin1Char('\n')).toStdString());
        // The task activation's id of the running row is the running task's control block.
        ASSERT_GE(window.GetRunningRow(), 0);
        EXPECT_EQ(window.GetTask(window.GetRunningRow()).Id, walk.Running);

        for (auto task = walk.Registers.cbegin(); task != walk.Registers.cend(); ++task) {
            QStringList names;
            for (const auto &reg : task.value())
                names << reg.first;
            sawFloatingPointFrame = sawFloatingPointFrame || names.contains(QLatin1String("S16"));
            const QByteArray nameText = names.join(QLatin1Char(',')).toLatin1();
            std::vector<U64> values(size_t(names.size()), 0);
            std::vector<U8> status(size_t(names.size()), OSP_REG_INVALID);
            ASSERT_EQ(OSPluginHost_GetTaskRegsV2(task.key(), values.data(), status.data(),
                                                 nameText.constData(), int(names.size())),
                      0)
                << QString::number(task.key(), 16).toStdString();
            for (int i = 0; i < names.size(); ++i) {
                EXPECT_EQ(status[size_t(i)], OSP_REG_VALID) << names[i].toStdString();
                EXPECT_EQ(values[size_t(i)], task.value()[i].second)
                    << names[i].toStdString() << " of task 0x"
                    << QString::number(task.key(), 16).toStdString();
            }
        }
        // The running task's registers are the core's, never a stale frame; an id that names no
        // task is refused.
        U64 value = 0;
        U8 status = OSP_REG_INVALID;
        EXPECT_EQ(OSPluginHost_GetTaskRegsV2(walk.Running, &value, &status, "PC", 1), kHostFailure);
        EXPECT_EQ(OSPluginHost_GetTaskRegsV2(0x12345678u, &value, &status, "PC", 1), kHostFailure);
        EXPECT_EQ(status, OSP_REG_INVALID);
    }
    // The FPU port's frames with the floating-point registers were among those compared.
    const QString port = QLatin1String(firmware.Port);
    EXPECT_EQ(sawFloatingPointFrame, port == QLatin1String("CM4F") || port == QLatin1String("CM7"));
}

} // namespace

namespace {

// The functions FreeRTOS starts its tasks in: gdb's backtrace of a task ends with one of them
// (the frame gdb makes up above it from the kernel's task-exit address is not compared).
bool IsTaskEntry(const std::string &function)
{
    static const char *const kEntries[] = {"producer_task", "consumer_task", "sleeper_task", "suspended_task",
                                           "fpu_task",      "prvIdleTask",   "prvTimerTask"};
    return std::find(std::begin(kEntries), std::end(kEntries), function) != std::end(kEntries);
}

std::vector<GDB_FRAME> FramesUpToEntry(const std::vector<GDB_FRAME> &frames)
{
    std::vector<GDB_FRAME> upToEntry;
    for (const GDB_FRAME &frame : frames) {
        upToEntry.push_back(frame);
        if (IsTaskEntry(frame.Func))
            return upToEntry;
    }
    return {};
}

// Activating each waiting task, as a click in the RTOS window does: the call stack unwound from
// the frame the library gives equals gdb's backtrace after it took the same saved registers, up
// to the task's entry function. The Cortex-M ports, with and without the FPU's
// frame, and the RISC-V port.
class FreeRtosTaskCallStackQemu : public ::testing::TestWithParam<FIRMWARE>
{
protected:
    void TearDown() override
    {
        QObject::disconnect(CCallStack::GetInstance(), nullptr, &m_Receiver, nullptr);
        CCallStack::GetInstance()->Clear();
        FrameContext_RegisterFrameServices(nullptr);
        TaskRegs_Deactivate();
        CDeviceDataManager::GetInstance()->DropAllRequests();
        TargetCaches_InvalidateAll();
    }
    bool Unwind()
    {
        const int before = m_Unwound;
        CCallStack::GetInstance()->UnwindAll();
        return WaitWithEvents([&] { return m_Unwound > before; }, kStepLimitMs);
    }
    static constexpr int kStepLimitMs = 10000;
    QObject m_Receiver;
    int m_Unwound = 0;
};

INSTANTIATE_TEST_SUITE_P(
    Levels, FreeRtosTaskCallStackQemu,
    ::testing::Values(
        FIRMWARE{"CM3_O0", "cm3_freertos-O0.elf", "CM3", "mps2-an385", "MPS2-AN385", 1, 0x030000FF},
        FIRMWARE{"CM3_O2", "cm3_freertos-O2.elf", "CM3", "mps2-an385", "MPS2-AN385", 1, 0x030000FF},
        FIRMWARE{"CM4F_O2", "cm4f_freertos-O2.elf", "CM4F", "mps2-an386", "MPS2-AN386", 1, 0x0E0000FF},
        FIRMWARE{"RV32_O0", "rv32_freertos-O0.elf", "RV32", "sifive_e", "FE310", 0, 0x13FFFFFF},
        FIRMWARE{"RV32_O2", "rv32_freertos-O2.elf", "RV32", "sifive_e", "FE310", 0, 0x13FFFFFF}),
    [](const ::testing::TestParamInfo<FIRMWARE> &info) { return std::string(info.param.Name); });

TEST_P(FreeRtosTaskCallStackQemu, EachWaitingTasksCallStackIsGdbsBacktraceOfItsSavedFrame)
{
    const FIRMWARE &firmware = GetParam();
    const QString elf = TargetFile(firmware.Elf);
    freertos::GDB_WALK walk;
    ASSERT_TRUE(freertos::GdbWalk(QLatin1String(firmware.Board), elf, QLatin1String(firmware.Port),
                                  QStringLiteral("demo_consumer_checkpoint"), 1, &walk, true))
        << walk.Text.toStdString();
    ASSERT_GE(walk.Backtraces.size(), 4) << walk.Text.toStdString();

    CFreeRtosOnQemu target(firmware, "demo_consumer_checkpoint", 1);
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
    ASSERT_GT(InstCache_Update(), 0) << "no code of the firmware was analysed";
    CallStack_RegisterFrameContext();
    QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &m_Receiver,
                     [this] { ++m_Unwound; });
    CRTOSWindow window(nullptr);
    window.Refresh(true);
    ASSERT_EQ(window.GetRowCount(), walk.Rows.size());

    int compared = 0;
    for (int row = 0; row < window.GetRowCount(); ++row) {
        const TASK_INFO task = window.GetTask(row);
        if (task.Id == walk.Running)
            continue;
        SCOPED_TRACE(task.Name.toStdString());
        const std::vector<GDB_FRAME> expected = FramesUpToEntry(walk.Backtraces.value(task.Id));
        ASSERT_GE(expected.size(), 2u) << walk.Text.toStdString();
        ASSERT_EQ(TaskActivation_ActivateTask(row), TASK_ACTIVATION_TASK_SHOWN);
        EXPECT_EQ(TaskRegs_GetActiveTaskId(), task.Id);
        U64 pc = 0;
        for (const auto &reg : walk.Registers.value(task.Id))
            if (reg.first == QLatin1String("PC"))
                pc = reg.second;
        ASSERT_TRUE(WaitWithEvents([&] { return target.Device().GetExecState().PC == pc; }, kStepLimitMs))
            << "the device never took the task's PC";
        ASSERT_TRUE(Unwind());
        std::vector<GDB_FRAME> frames = CallStack_FramesAsGdb();
        frames.resize(std::min(frames.size(), expected.size()));
        EXPECT_EQ(frames, expected) << walk.Text.toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, walk.Backtraces.size());
}

} // namespace
