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

#include "common/FreeRtosOnQemu.h"
#include "common/FreeRtosWalk.h"
#include "common/TargetFiles.h"

#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QFile>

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
