// The CPU register files of both core plug-ins load into the register tree, and every CPU
// register maps to a probe register index of the loaded plug-in.

#include "views/data/RegisterNames.h"

#include "device/plugins/CorePluginHost.h"

#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString kCorePluginDir = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");

struct CORE_CASE
{
    const char *Name;
    int CoreId;
    const char *StackPointer; // the alias of the stack pointer ...
    U32 StackPointerIndex;    // ... and its core register index
};

const CORE_CASE kCores[] = {
    {"Cortex-M3", 0x030000FF, "SP", 13},
    {"Cortex-M4", 0x0E0000FF, "SP", 13},
    {"RV32", 0x13FFFFFF, "sp", 2},
};

// The plug-in directory and the loaded plug-in outlive a test object, so each case sets the
// directory first and undoes both afterwards.
class CpuRegisterFilesTest : public ::testing::TestWithParam<CORE_CASE>
{
protected:
    void SetUp() override { CorePlugin_SetPluginDir(kCorePluginDir); }
    void TearDown() override
    {
        // Unloads the plug-in before its directory is cleared, so the next case starts with
        // neither.
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
    }
};

} // namespace

TEST_P(CpuRegisterFilesTest, EveryCpuRegisterMapsToAProbeRegister)
{
    const CORE_CASE &core = GetParam();
    ASSERT_EQ(CorePlugin_Setup(core.CoreId), CORE_SETUP_LOADED)
        << "no core plug-in in " << kCorePluginDir.toStdString();
    // The path getter takes no core, so it is asked only after the setup above has loaded one.
    const QString path = RegisterNames_GetCpuRegisterFilePath();
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    CRegistersDataModel model;
    // Turns a size in bytes into bits, so 4 becomes 32.
    model.SetRegisterWidth(Core::GetStaticInfo().RegSize * 8);
    model.LoadDescriptionFiles({path});
    ASSERT_EQ(model.GetTopNodes().size(), 1);
    EXPECT_EQ(model.GetTopNodes()[0]->Kind, RN_CPU);
    const QList<REGISTER_NODE *> registers = model.CollectRegisters(model.GetTopNodes()[0], true);
    QSet<U32> indexes;
    for (const REGISTER_NODE *reg : registers) {
        // Registers without a core index have nothing to map and are left out of the count below.
        if (!model.IsCpuIndexRegister(reg))
            continue;
        SCOPED_TRACE(reg->Name.toStdString());
        EXPECT_LT(reg->CpuIndex, Core::GetStaticInfo().RegCount);
        EXPECT_GE(Core::GetProbeRegIndex(reg->CpuIndex), 0);
        // Two registers sharing one index would fail here; the set also makes the final bound
        // count distinct indexes.
        EXPECT_FALSE(indexes.contains(reg->CpuIndex));
        indexes.insert(reg->CpuIndex);
        // The reverse lookup must list the register's own name first; value(0) gives an empty
        // string on an empty list, so a missing entry fails instead of asserting.
        EXPECT_EQ(model.GetCpuRegisterNames(reg->CpuIndex).value(0), reg->Name);
    }
    EXPECT_GE(indexes.size(), 16);

    // The main model follows the loaded core.
    const REGISTER_NODE *sp =
        CRegistersDataModel::GetMainModel()->FindRegisterByName(QLatin1String(core.StackPointer), 0);
    // This test never fills the main model itself, so finding the alias shows that the plug-in
    // setup did.
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->CpuIndex, core.StackPointerIndex);
}

INSTANTIATE_TEST_SUITE_P(CorePlugins, CpuRegisterFilesTest, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<CORE_CASE> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "Cortex-M3" becomes "Cortex_M3".
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
