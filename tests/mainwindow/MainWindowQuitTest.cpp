// Quitting beside a running device thread: which queued jobs still run, and that a thread stuck
// in a probe call neither holds the quit nor costs the settings.

#include "mainwindow/MainWindowFixture.h"

#include "common/LogCapture.h"
#include "common/ThreadedFakeDevice.h"

#include "device/common/DeviceJob.h"
#include "foundation/SysVars.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int READ_COUNT = 40;

class MainWindowQuitConcurrency : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        g_LoggedTexts.clear();
        LOG_SetConsoleSink(CaptureLogText);
        // Reads record their address; a write goes through the probe, so it can be held.
        m_Fake.Device->SetJobHandler(JT_READ_MEM, [this](CDevice &, DEVICE_JOB *job) {
            std::lock_guard<std::mutex> lock(m_ReadMutex);
            m_Reads.push_back(job->Arg0);
            return 4;
        });
        m_Fake.Device->SetJobHandler(JT_WRITE_MEM, [](CDevice &device, DEVICE_JOB *job) {
            return device.GetProbe()->WriteMem(job->Arg0, U32(job->Arg1), job->DynParam0, 0);
        });
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        MainWindowFixture::TearDown();
    }

    void PostWrite()
    {
        DEVICE_JOB write{};
        write.JobType = JT_WRITE_MEM;
        write.Arg1 = 4;
        ASSERT_EQ(CDevice::AllocJobParam(&write, 0, 4), 0);
        ASSERT_EQ(m_Fake.Device->PostJob(&write, JOB_QUEUE_AUTO), 0);
    }
    // Reads at 1..count; the odd ones marked not withdrawable. Their addresses, in order.
    std::vector<U64> PostReads(int count)
    {
        std::vector<U64> protectedReads;
        for (U64 address = 1; address <= U64(count); ++address) {
            DEVICE_JOB read{};
            read.JobType = JT_READ_MEM;
            read.Arg0 = address;
            read.Arg1 = 4;
            EXPECT_EQ(CDevice::AllocJobParam(&read, 0, 4), 0);
            if (address % 2 == 1) {
                read.Flags = JOB_FLAG_NOT_WITHDRAWABLE;
                protectedReads.push_back(address);
            }
            EXPECT_EQ(m_Fake.Device->PostJob(&read, JOB_QUEUE_AUTO), 0);
        }
        return protectedReads;
    }
    void Quit()
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_Window.get(), "OnAppAboutToQuit", Qt::DirectConnection));
    }
    std::vector<U64> Reads()
    {
        std::lock_guard<std::mutex> lock(m_ReadMutex);
        return m_Reads;
    }
    bool Logged(const QString &part) const
    {
        return std::any_of(g_LoggedTexts.begin(), g_LoggedTexts.end(),
                           [&part](const QString &line) { return line.contains(part); });
    }

    CThreadedFakeDevice m_Fake;
    std::mutex m_ReadMutex;
    std::vector<U64> m_Reads; // guarded by m_ReadMutex
};

TEST_F(MainWindowQuitConcurrency, ProtectedJobsStillRunAndWithdrawnOnesNever)
{
    std::vector<U64> protectedReads;
    {
        // The device thread sits in a probe call while the reads queue up behind it; it is let
        // go from another thread while the quit waits.
        CProbeHold hold(m_Fake.Probe);
        PostWrite();
        ASSERT_TRUE(m_Fake.Probe.WaitUntilBlocked());
        protectedReads = PostReads(READ_COUNT);
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_Fake.Probe.Release();
        });
        Quit();
        release.join();
    }
    EXPECT_FALSE(m_Fake.Device->isRunning());
    EXPECT_EQ(Reads(), protectedReads);
    EXPECT_FALSE(Logged(QStringLiteral("did not end within")));
}

TEST_F(MainWindowQuitConcurrency, QuitWhileTheDeviceTakesJobs)
{
    // No hold: the device thread takes jobs while the quit withdraws them. Every protected job
    // runs; of the others, only those the thread took before the withdrawal.
    const std::vector<U64> protectedReads = PostReads(READ_COUNT);
    Quit();
    EXPECT_FALSE(m_Fake.Device->isRunning());
    const std::vector<U64> reads = Reads();
    for (U64 address : protectedReads)
        EXPECT_EQ(std::count(reads.begin(), reads.end(), address), 1) << address;
    EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
}

TEST_F(MainWindowQuitConcurrency, AStuckDeviceThreadEndsTheWaitAndTheSettingsAreWritten)
{
    const int timeoutMs = 300;
    m_Window->SetDeviceStopTimeoutMs(timeoutMs);
    ASSERT_EQ(SysVar_SetValue(SysVar_GetRow(PREF_START_WITH_MOST_RECENT_PROJ), 1, false), 0);
    CProbeHold hold(m_Fake.Probe);
    PostWrite();
    ASSERT_TRUE(m_Fake.Probe.WaitUntilBlocked());
    QElapsedTimer clock;
    clock.start();
    Quit();
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, timeoutMs);
    // The call is still held in the probe: the quit did not wait for it to return.
    EXPECT_TRUE(m_Fake.Probe.WaitUntilBlocked(std::chrono::milliseconds(0)));
    EXPECT_TRUE(m_Fake.Device->isRunning());
    EXPECT_TRUE(Logged(QStringLiteral("did not end within 300 ms")));
    // The store on disk, read past the in-memory map.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvex"),
                    QStringLiteral("Telvo"));
    ASSERT_TRUE(QFile::exists(store.fileName())) << store.fileName().toStdString();
    QStringList written;
    for (const QString &key : store.allKeys()) {
        if (key.endsWith(QLatin1String("PREF_START_WITH_MOST_RECENT_PROJ")))
            written.append(store.value(key).toString());
    }
    EXPECT_EQ(written, QStringList{"1"});
}

} // namespace
