// The target set-up commands: the user's memory map from a file and segment by segment, the
// power and byte-order settings, and the refusals of words that are no numbers or switches;
// and the target access commands without a connection, which must leave everything alone.

#include "SessionWindowsFixture.h"

#include "device/common/DeviceJob.h"
#include "foundation/SysVars.h"
#include "gui/DockWindow.h"
#include "program/memmap/MemoryMap.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QTemporaryDir>

#include <memory>

namespace {

enum TARGET_SETUP_IDS : int
{
    ID_SET_ENDIANESS = 225,
    ID_LOAD_MEMORY_MAP = 226,
    ID_ADD_MEMORY_SEGMENT = 227,
    ID_POWER_ON = 228,
    ID_REGISTER_ADDR = 230,
};

class TargetSetupCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        MemMap_Reset();
    }
    void TearDown() override
    {
        MemMap_Reset();
        SessionWindowsFixture::TearDown();
    }

    static MEMMAP_REGION UserRegion(int index)
    {
        MEMMAP_REGION region{};
        MemMap_GetRegion(MEMMAP_LIST_USER, index, &region);
        return region;
    }
};

TEST_F(TargetSetupCommandsTest, MemorySegmentsComeFromTheFileAndOneByOne)
{
    const QString file = QStringLiteral(TELVO_TEST_DATA_DIR "/../program/data/memmap_example.xml");
    ASSERT_EQ(ACTION_Exec(ID_LOAD_MEMORY_MAP, file), 0);
    ASSERT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 2);
    // Loading again replaces the user's regions rather than adding to them.
    ASSERT_EQ(ACTION_Exec(ID_LOAD_MEMORY_MAP, file), 0);
    ASSERT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 2);
    EXPECT_EQ(ACTION_Exec(ID_LOAD_MEMORY_MAP, QStringLiteral("/no/such/map.xml")), -1);
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 2);

    // A segment below the others sorts first.
    ASSERT_EQ(ACTION_Exec(ID_ADD_MEMORY_SEGMENT, QStringLiteral("BOOT"), QStringLiteral("0x0"),
                          QStringLiteral("0x100")),
              0);
    ASSERT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 3);
    EXPECT_EQ(UserRegion(0).Start, 0u);
    struct CASE
    {
        const char *Start;
        const char *Size;
    };
    const CASE refused[] = {{"zz", "0x10"}, {"0x1000", "0"}, {"0x1000", "0x100000000"}, {"0x1000", "-5"}};
    for (const CASE &c : refused) {
        EXPECT_EQ(ACTION_Exec(ID_ADD_MEMORY_SEGMENT, QStringLiteral("X"), QLatin1String(c.Start),
                              QLatin1String(c.Size)),
                  -1)
            << c.Start << " " << c.Size;
    }
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 3);
}

TEST_F(TargetSetupCommandsTest, SwitchesTakeOnlyWhatTheyUnderstand)
{
    SysVar_SetValue(SysVar_GetRow(VAR_TARGET_POWER_ON), 0, false);
    EXPECT_EQ(ACTION_Exec(ID_POWER_ON, QStringLiteral("maybe")), -1);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TARGET_POWER_ON)), 0u);
    EXPECT_EQ(ACTION_Exec(ID_POWER_ON, QStringLiteral("on")), 0);
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_TARGET_POWER_ON)), 1u);

    EXPECT_EQ(ACTION_Exec(ID_SET_ENDIANESS, QStringLiteral("big")), -1);
    EXPECT_EQ(ACTION_Exec(ID_SET_ENDIANESS, QStringLiteral("1")), 0);
    // No register of that name: no address, and no error either.
    EXPECT_EQ(ACTION_Exec(ID_REGISTER_ADDR, QStringLiteral("NoSuchPeripheral")), -1);
    EXPECT_TRUE(ACTION_GetError(ID_REGISTER_ADDR).isEmpty());
}

// Register.Addr finds the project's peripheral registers: the first register window knows them.
TEST_F(TargetSetupCommandsTest, RegisterAddressComesFromTheFirstRegisterWindow)
{
    std::unique_ptr<CDockWindow> dock;
    CRegisterWindow *window = CRegisterWindow::GetFirst();
    if (!window) {
        dock = std::make_unique<CDockWindow>();
        dock->setObjectName(QStringLiteral("Registers 1"));
        window = new CRegisterWindow(dock.get());
        dock->setWidget(window);
    }
    window->GetRegistersModel()->LoadDescriptionFiles(
        {QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd/CMSDK_CM3.svd")});
    // CMSDK_CM3.svd: TIMER0 at 0x40000000, RELOAD at offset 8.
    EXPECT_EQ(ACTION_Exec(ID_REGISTER_ADDR, QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD")), 0x40000008);
    EXPECT_TRUE(ACTION_GetError(ID_REGISTER_ADDR).isEmpty());
    EXPECT_EQ(ACTION_Exec(ID_REGISTER_ADDR, QStringLiteral("NoSuchPeripheral")), -1);
    window->GetRegistersModel()->Clear();
}

TEST_F(TargetSetupCommandsTest, WithoutAConnectionTheTargetAndTheFilesAreLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("never.bin"));
    struct CASE
    {
        int Id;
        QStringList Arguments;
    };
    const CASE cases[] = {
        {214, {"0x20000000", "0x1234"}},       // Target.WriteU16
        {221, {"0x20000000", "0x10", "0xFF"}}, // Target.FillMemory
        {222, {saved, "0x20000000", "0x10"}},  // Target.SaveMemory
        {223, {saved, "0x20000000"}},          // Target.LoadMemory
        {210, {"R0", "1"}},                    // Target.SetReg
        {211, {"PC"}},                         // Target.GetReg
    };
    for (const CASE &c : cases) {
        QVariantList values;
        for (const QString &argument : c.Arguments)
            values.append(argument);
        EXPECT_EQ(ACTION_ExecValues(c.Id, values), -1) << c.Id;
    }
    EXPECT_LT(m_Device->Device().FindQueuedJob(JT_ANY, JOB_QUEUE_ALL, 0), 0);
    EXPECT_FALSE(QFile::exists(saved));
}

} // namespace
