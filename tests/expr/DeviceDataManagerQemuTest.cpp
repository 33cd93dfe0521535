// The device data manager on QEMU mps2-an385 with the demo firmware halted at `bump`, against
// gdb-multiarch on a second QEMU of the same program stopped at the same instruction. One QEMU
// serves the whole suite; its cases run in order (the last one detaches the engine). Fails when
// QEMU, gdb, the program or the ARM core plug-in is missing.

#include "DataAnswers.h"
#include "QemuEngineSession.h"
#include "ReadRunCases.h"

#include "device/Device.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"
#include "expr/DeviceDataManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr U64 kScratch = 0x20004000; // RAM the demo program never touches
const char *const kCoreRegNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                     "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};

class DataManagerQemu : public ::testing::Test
{
protected:
    struct SUITE
    {
        std::string Error; // what the shared set-up could not do
        QString Elf;
        U64 Bump = 0;
        U64 Sensor = 0;              // g_sensor, as gdb's x/16xb showed it
        std::vector<U8> SensorBytes; // its first 16 bytes at the first stop at bump
        std::map<std::string, U64> Regs;
        CQemuEngineSession Engine;
    };
    static inline SUITE *s_Suite = nullptr;

    static std::string Prepare(SUITE &suite)
    {
        // scripts/setup installs the tools and the build makes the program and the plug-in.
        if (QStandardPaths::findExecutable(QStringLiteral("qemu-system-arm")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty())
            return "qemu-system-arm or gdb-multiarch is not installed";
        suite.Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        QFile elf(suite.Elf);
        if (!elf.open(QIODevice::ReadOnly))
            return "target program cm3_demo not built";
        suite.Bump = ElfFunctionAddress(elf.readAll(), "bump");
        if (suite.Bump == 0)
            return "no bump in cm3_demo.elf";

        GDB_VIEW gdb;
        if (!RunGdbOracle(suite.Elf, QStringLiteral("*0x%1").arg(suite.Bump, 0, 16),
                          {"info registers", "x/16xb &g_sensor", "kill"}, &gdb) ||
            gdb.Values.size() != 16 || gdb.Regs["pc"] != suite.Bump)
            return "gdb's view is incomplete:\n" + gdb.Text.toStdString();
        suite.Sensor = gdb.FirstValueAddress;
        for (U64 value : gdb.Values)
            suite.SensorBytes.push_back(U8(value));
        suite.Regs = gdb.Regs;

        return suite.Engine.StartOnMps2An385(suite.Elf, suite.Bump);
    }

    static void SetUpTestSuite()
    {
        s_Suite = new SUITE;
        s_Suite->Error = Prepare(*s_Suite);
    }
    static void TearDownTestSuite()
    {
        delete s_Suite;
        s_Suite = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_Suite->Error, "");
        m_Manager = CDeviceDataManager::GetInstance();
    }

    CDevice &Device() { return *s_Suite->Engine.Device; }
    MEM_IMAGE *Image() { return Device().GetMemory().GetImage(); }
    REG_CACHE *Regs() { return Device().GetRegisters().GetRegCache(); }
    int Queued(int type)
    {
        int n = 0;
        while (Device().FindQueuedJob(type, 4, n) >= 0)
            n++;
        return n;
    }
    std::vector<U8> Statuses(U64 address, U32 length)
    {
        std::vector<U8> statuses(length);
        MemImage_Read(Image(), nullptr, address, length, nullptr, statuses.data());
        return statuses;
    }
    int ReadAsync(CDataAnswers &requester, U64 address, U32 length)
    {
        return m_Manager->ReadMemAsync(&requester, address, length, nullptr, 0, 0, 0, JOB_QUEUE_AUTO);
    }

    CDeviceDataManager *m_Manager = nullptr;
};

} // namespace

TEST_F(DataManagerQemu, TwoRequestersShareOneReadOfTheBytesGdbShows)
{
    const U64 sensor = s_Suite->Sensor;
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, sensor, 16), DATA_INVALID);
    CDataAnswers first, second;
    {
        // While the test holds the device's lock the device loop waits, so posted jobs stay queued.
        std::lock_guard pass(Device().GetGlobalLock());
        EXPECT_EQ(ReadAsync(first, sensor, 16), DATA_PENDING);
        EXPECT_EQ(ReadAsync(second, sensor, 16), DATA_PENDING);
        EXPECT_EQ(Queued(JT_READ_MEM), 1);
    }
    ASSERT_TRUE(WaitWithEvents([&] { return first.Memory.size() == 1 && second.Memory.size() == 1; }));
    for (const CDataAnswers *answers : {&first, &second}) {
        EXPECT_EQ(answers->Memory[0].Address, sensor);
        EXPECT_EQ(answers->Memory[0].Data, s_Suite->SensorBytes);
        EXPECT_EQ(answers->Memory[0].Statuses, std::vector<U8>(16, DATA_VALID));
    }
    // A write of a value that is not 1, 2, 4 or 8 bytes long is refused.
    const U32 word = 0;
    EXPECT_EQ(m_Manager->WriteMemValue(kScratch, 3, reinterpret_cast<const U8 *>(&word), 0), -1);
}

TEST_F(DataManagerQemu, InvalidRunsAreReadAsTheyAreGrouped)
{
    const U64 sensor = s_Suite->Sensor;
    ASSERT_EQ(sensor % 4, 0u);
    const std::vector<U8> &reference = s_Suite->SensorBytes;
    for (const READ_RUN_CASE &c : ReadRunCases()) {
        SCOPED_TRACE(c.Label);
        MemImage_InvalidateAll(Image());
        ASSERT_EQ(MemImage_Write(Image(), nullptr, sensor + c.PrimeOffset, U32(c.Primed.size()),
                                 reference.data() + c.PrimeOffset, c.Primed.data()),
                  int(c.Primed.size()));
        CDataAnswers answers;
        {
            std::lock_guard pass(Device().GetGlobalLock());
            EXPECT_EQ(ReadAsync(answers, sensor + c.Offset, c.Length), DATA_PENDING);
            EXPECT_EQ(Queued(JT_READ_MEM), c.Jobs);
            EXPECT_EQ(Statuses(sensor + c.CheckOffset, U32(c.Pending.size())), c.Pending);
        }
        ASSERT_TRUE(WaitWithEvents([&] { return answers.Memory.size() == 1; }));
        EXPECT_EQ(answers.Memory[0].Data,
                  std::vector<U8>(reference.begin() + c.Offset, reference.begin() + c.Offset + c.Length));
        EXPECT_EQ(answers.Memory[0].Statuses, std::vector<U8>(c.Length, DATA_VALID));
        EXPECT_TRUE(WaitWithEvents([&] { return Queued(JT_READ_MEM) == 0; }));
        EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    }
}

TEST_F(DataManagerQemu, ThreeHundredRegistersAreAnsweredAsGdbShowsThem)
{
    U32 *list = CDeviceDataManager::GetRegRequestList();
    for (U32 i = 0; i < 300; ++i) {
        const int index = Core::GetProbeRegIndex(i % 16);
        ASSERT_GE(index, 0);
        list[i] = U32(index);
    }
    CDataAnswers answers;
    {
        std::lock_guard pass(Device().GetGlobalLock());
        EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, 300), DATA_PENDING);
        // Each register is asked for once.
        EXPECT_EQ(Queued(JT_READ_REGS), 1);
    }
    ASSERT_TRUE(WaitWithEvents([&] { return answers.Registers.size() == 1; }));
    const CDataAnswers::REGISTERS &registers = answers.Registers[0];
    ASSERT_EQ(registers.Values.size(), 300u);
    for (U32 i = 0; i < 300; ++i) {
        const char *name = kCoreRegNames[i % 16];
        ASSERT_TRUE(s_Suite->Regs.count(name)) << name;
        EXPECT_EQ(registers.Statuses[i], DATA_VALID) << i;
        EXPECT_EQ(registers.Values[i], s_Suite->Regs[name]) << i << " " << name;
    }
    // Asked again, the cache answers.
    EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, 300), DATA_VALID);
    EXPECT_EQ(answers.Registers.size(), 2u);
}

TEST_F(DataManagerQemu, TheNextHaltMakesTheCachesInvalid)
{
    const U64 sensor = s_Suite->Sensor;
    CDataAnswers answers;
    ReadAsync(answers, sensor, 16);
    ASSERT_TRUE(WaitWithEvents([&] { return answers.Memory.size() == 1; }));
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, sensor, 16), DATA_VALID);
    U64 pc = 0;
    const U32 pcIndex = U32(Core::GetProbeRegIndex(Core::GetStaticInfo().PCRegIndex));
    ASSERT_EQ(m_Manager->ReadReg(pcIndex, &pc), 0);
    EXPECT_EQ(pc, s_Suite->Bump);

    ASSERT_EQ(QemuEngine_RunToBreakpoint(Device(), *s_Suite->Engine.Listener, s_Suite->Bump), "");
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, sensor, 16), DATA_INVALID);
    const U64 *values = nullptr;
    const U8 *statuses = nullptr;
    EXPECT_EQ(RegCache_ReadRegs(Regs(), 1, &pcIndex, &values, &statuses), DATA_INVALID);
    // Read again from the target: one loop pass later bump's counter moved on.
    EXPECT_EQ(ReadAsync(answers, sensor, 16), DATA_PENDING);
    ASSERT_TRUE(WaitWithEvents([&] { return answers.Memory.size() == 2; }));
    EXPECT_EQ(answers.Memory[1].Statuses, std::vector<U8>(16, DATA_VALID));
}

// The last case: it detaches the engine.
TEST_F(DataManagerQemu, WritesGoToTheTargetWhileConnectedAndToTheCachesOnlyAfter)
{
    const std::vector<U8> bytes = {0x12, 0x34, 0x56, 0x78};
    const U32 value = 0xCAFEF00D;
    const int writesBefore = s_Suite->Engine.Listener->CountOf("WriteMemDone");
    m_Manager->WriteMem(kScratch, 4, bytes.data(), 0, 0, 0, nullptr);
    EXPECT_EQ(m_Manager->WriteMemValue(kScratch + 4, 4, reinterpret_cast<const U8 *>(&value), 0), 0);
    ASSERT_TRUE(WaitWithEvents([&] {
        return s_Suite->Engine.Listener->CountOf("WriteMemDone") == writesBefore + 2;
    })) << s_Suite->Engine.Listener->Text();
    ASSERT_EQ(QemuEngine_Detach(Device(), *s_Suite->Engine.Listener), "");

    // Disconnected: a write changes the cache and posts nothing.
    const std::vector<U8> later = {0xAA, 0xBB, 0xCC, 0xDD};
    m_Manager->WriteMem(kScratch, 4, later.data(), 0, 0, 0, nullptr);
    EXPECT_EQ(Queued(JT_ANY), 0);
    std::vector<U8> cached(4);
    EXPECT_EQ(m_Manager->ReadMem(kScratch, nullptr, 4, 0, 0, 0, cached.data()), 4);
    EXPECT_EQ(cached, later);

    // gdb reads what the engine wrote, not what went into the cache after.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdb(s_Suite->Elf, s_Suite->Engine.Qemu->Port(), QString(),
                       {QStringLiteral("x/8xb 0x%1").arg(kScratch, 0, 16), "detach"}, &gdb))
        << gdb.Text.toStdString();
    const std::vector<U64> expected = {0x12, 0x34, 0x56, 0x78, 0x0D, 0xF0, 0xFE, 0xCA};
    EXPECT_EQ(gdb.Values, expected) << gdb.Text.toStdString();
}
