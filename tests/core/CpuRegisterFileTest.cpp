// The CPU register description files the ARM plug-in names: present beside the plug-in, well
// formed, every register index a core register of that core (once), every system-register id a
// name the plug-in's system-register slot accepts.

#include "CoreTestHost.h"
#include "CpuRegisterFileCheck.h"

#include <gtest/gtest.h>

TEST(CpuRegisterFiles, EveryArmCoreFileMatchesThePluginsRegisterNumbers)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host.Error();
    for (int coreId : {0x060000FF, 0x060100FF, 0x030000FF, 0x0E0000FF, 0x0E0100FF, 0x0E0200FF, 0x0E0300FF}) {
        CpuRegisterFileSummary file;
        ASSERT_NO_FATAL_FAILURE(CheckCpuRegisterFile(host, coreId, &file));
        EXPECT_GE(file.registers, 20) << file.name;
        EXPECT_TRUE(file.indexes.count(file.info.PCRegIndex) && file.indexes.count(file.info.SPRegIndex))
            << file.name;
    }
}
