// The CPU register description files the RISC-V plug-in names: present beside the plug-in, well
// formed, every register index a core register (once), every system-register id a name the
// plug-in's system-register slot accepts.

#include "CoreTestHost.h"
#include "CpuRegisterFileCheck.h"

#include <gtest/gtest.h>

TEST(RiscvCpuRegisterFiles, EachCoreFileMatchesThePluginsRegisterNumbers)
{
    CoreTestHost host;
    ASSERT_TRUE(host.Load(CoreTestHost::PluginPath("libQuorelRISCV.so"))) << host.Error();
    for (int coreId : {0x13FFFFFF, 0x1300FFFF}) {
        CpuRegisterFileSummary file;
        ASSERT_NO_FATAL_FAILURE(CheckCpuRegisterFile(host, coreId, &file));
        EXPECT_EQ(file.indexes.size(), file.info.RegCount) << file.name << ": every core register listed";
        EXPECT_TRUE(file.indexes.count(file.info.PCRegIndex) && file.indexes.count(file.info.SPRegIndex))
            << file.name;
    }
}
