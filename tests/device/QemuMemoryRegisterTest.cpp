// Registers and memory through the engine and the ARM core plug-in on QEMU mps2-an385,
// against gdb-multiarch on a second QEMU that stands at the same place (the reset stop of the
// same program). Fails when QEMU, gdb, the program or the plug-in is missing.

#include "DeviceTestHelpers.h"
#include "common/DeviceTestSupport.h"
#include "common/GdbOracle.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "platform/probe/include/vorta_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr U64 kScratch = 0x20004000; // RAM the demo program leaves alone before it runs

class QemuMemoryRegister : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    std::unique_ptr<CDevice> m_Device;
    CRecordingListener m_Listener;
    QString m_Elf;

    void SetUp() override
    {
        // scripts/setup installs the tools and the build makes the program: missing, they fail.
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("qemu-system-arm")).isEmpty() ||
                     QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty())
            << "qemu-system-arm or gdb-multiarch is not installed";
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        QFile image(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.bin"));
        ASSERT_TRUE(QFile::exists(m_Elf) && image.open(QIODevice::ReadOnly))
            << "target program cm3_demo not built";
        m_Image = image.readAll();
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(&m_Listener);
        ASSERT_EQ(CorePlugin_Setup(kArmCoreId), CORE_SETUP_LOADED) << "the ARM core plug-in is not built";
        m_Device->SetStartupComplete(true);
    }
    void TearDown() override
    {
        m_Device.reset();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        DrainEvents();
        DeviceListeners_SetDataManager(nullptr);
    }
    bool WaitFor(const std::function<bool()> &done, int limitMs = 10000)
    {
        return WaitWithEvents(done, limitMs);
    }
    // Connects, writes the program and resets it to its first instruction.
    void ConnectAndReset()
    {
        ASSERT_EQ(m_Device->SetConfigParamStrAsync(DEV_CONFIG_DEVICE_NAME, "MPS2-AN385"), 0);
        ASSERT_EQ(m_Device->SetConfigParamAsync(DEV_CONFIG_TARGET_IF, 1), 0);
        ASSERT_EQ(m_Device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Connect") == 1; }, kStartLimitMs));
        ASSERT_EQ(m_Listener.CountOf("ConnectDone(1)"), 1);
        ASSERT_TRUE(WaitFor([&] { return m_Device->IsStopped(); }));
        ASSERT_EQ(m_Device->WriteMem(0, static_cast<U32>(m_Image.size()), 0, 0, MEMACC_ALLOW_EARLY, nullptr,
                                     reinterpret_cast<const U8 *>(m_Image.constData())),
                  m_Image.size());
        ASSERT_EQ(m_Device->ResetAsync(RM_RESET_HALT), 0);
        ASSERT_TRUE(WaitFor([&] { return m_Listener.CountOf("Reset") == 1; }, kStartLimitMs));
        ASSERT_EQ(m_Listener.CountOf("ResetDone"), 1);
        ASSERT_TRUE(WaitFor([&] { return m_Device->IsStopped(); }));
    }
    QByteArray m_Image;
};

} // namespace

TEST_F(QemuMemoryRegister, CoreRegistersAndMemoryEqualGdb)
{
    ConnectAndReset();
    if (HasFatalFailure())
        return;
    // gdb on a QEMU of its own, stopped at reset.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(m_Elf, QString(), {"info registers", "x/16xw 0x0", "kill"}, &gdb))
        << gdb.Text.toStdString();
    std::map<std::string, U64> &gdbRegs = gdb.Regs;
    const std::vector<U64> &gdbWords = gdb.Values;
    const QString &text = gdb.Text;
    ASSERT_TRUE(gdbRegs.count("pc")) << text.toStdString();

    // r0..r12, sp, lr, pc through the plug-in's register map.
    const char *names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                           "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    std::vector<U32> indexes;
    for (U32 core = 0; core < 16; core++) {
        const int index = Core::GetProbeRegIndex(core);
        ASSERT_GE(index, 0) << names[core];
        indexes.push_back(static_cast<U32>(index));
    }
    std::vector<U64> values(indexes.size());
    std::vector<U8> status(indexes.size());
    ASSERT_EQ(
        m_Device->ReadRegs(static_cast<U32>(indexes.size()), indexes.data(), values.data(), status.data()),
        0);
    for (size_t i = 0; i < indexes.size(); i++) {
        ASSERT_TRUE(gdbRegs.count(names[i])) << names[i];
        EXPECT_EQ(status[i], 0) << names[i];
        EXPECT_EQ(values[i], gdbRegs[names[i]]) << names[i];
    }

    // The vector table and first code words as gdb's x shows them.
    std::vector<U8> data(64), readStatus(64);
    ASSERT_EQ(m_Device->ReadMem(0, 64, 0, 0, 0, nullptr, data.data(), readStatus.data()), 64);
    ASSERT_EQ(gdbWords.size(), 16u) << text.toStdString();
    for (size_t i = 0; i < 16; i++) {
        U32 word = 0;
        std::memcpy(&word, data.data() + 4 * i, 4);
        EXPECT_EQ(word, gdbWords[i]) << "word " << i;
    }
}

// A written pattern reads back through the engine and through the probe library's own session.
TEST_F(QemuMemoryRegister, WrittenPatternReadsBack)
{
    ConnectAndReset();
    if (HasFatalFailure())
        return;
    std::vector<U8> pattern(300);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = static_cast<U8>(i * 7 + 3);
    ASSERT_EQ(m_Device->WriteMem(kScratch, 300, 64, 0, 0, nullptr, pattern.data()), 300);
    const U8 byte = 0x5A;
    ASSERT_EQ(m_Device->WriteMem(kScratch + 301, 1, 0, 0, 0, nullptr, &byte), 1);
    std::vector<U8> back(302), status(302);
    ASSERT_EQ(m_Device->ReadMem(kScratch, 302, 100, 0, 0, nullptr, back.data(), status.data()), 302);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), back.begin()));
    EXPECT_EQ(back[301], 0x5A);
    std::vector<U8> raw(302);
    {
        std::lock_guard pass(m_Device->GetGlobalLock());
        ASSERT_EQ(VORTA_ReadMemEx_64(kScratch, 302, raw.data(), 0), 302);
    }
    EXPECT_EQ(raw, back);

    // Refusals on the real target: beyond the 32-bit space, and before start-up completion.
    EXPECT_EQ(m_Device->ReadMem(0xFFFFFFFE, 4, 0, 0, 0, nullptr, back.data(), status.data()), 0);
    m_Device->SetStartupComplete(false);
    EXPECT_EQ(m_Device->ReadMem(kScratch, 4, 0, 0, 0, nullptr, back.data(), status.data()), 0);
    EXPECT_EQ(status[0], 1);
}
