#pragma once

// A device for the power-sampling window that measures nothing: it holds its connected, halted
// and power-trace state as a test sets them, counts the jobs the window posts, and answers each
// read, a moment later on the GUI thread as the real device does, with the next of the synthetic
// batches the test queued (an empty answer when none is left). Installed for its lifetime; one at
// a time.

#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingWindow.h"

#include <QPointer>
#include <QTimer>

#include <deque>
#include <vector>

class CFakePowerDevice
{
public:
    explicit CFakePowerDevice(CPowerSamplingWindow *window) : m_Window(window)
    {
        s_Current = this;
        CPowerSamplingWindow::SetDevice(&TABLE);
    }
    ~CFakePowerDevice()
    {
        CPowerSamplingWindow::SetDevice(nullptr);
        s_Current = nullptr;
    }
    CFakePowerDevice(const CFakePowerDevice &) = delete;
    CFakePowerDevice &operator=(const CFakePowerDevice &) = delete;

    // One batch of samples as the probe delivers them: time stamp low, value high.
    static std::vector<U64> Batch(const std::vector<U32> &timestamps, const std::vector<U32> &values)
    {
        std::vector<U64> batch;
        for (size_t i = 0; i < timestamps.size() && i < values.size(); ++i)
            batch.push_back(U64(timestamps[i]) | (U64(values[i]) << 32));
        return batch;
    }
    void Queue(const std::vector<U64> &batch) { m_Batches.push_back(batch); }
    size_t QueuedBatches() const { return m_Batches.size(); }

    bool Connected = true;
    bool Halted = false;
    bool PowerTraceRunning = false;
    U32 ValueScale = POWER_SCALE_MILLIAMPERES;
    int Starts = 0, Stops = 0, Flushes = 0, Reads = 0, EmptyAnswers = 0;
    bool RefuseReads = false;
    bool HasChannels = true;

private:
    static bool IsConnected() { return s_Current->Connected; }
    static bool IsHalted() { return s_Current->Halted; }
    static bool IsPowerTraceRunning() { return s_Current->PowerTraceRunning; }
    static U32 GetValueScale() { return s_Current->ValueScale; }
    static bool HasPowerChannels() { return s_Current->HasChannels; }
    static int PostStart(U32)
    {
        s_Current->Starts++;
        return 0;
    }
    static int PostStop()
    {
        s_Current->Stops++;
        return 0;
    }
    static int PostFlush()
    {
        s_Current->Flushes++;
        return 0;
    }
    static int PostRead(U32 count)
    {
        CFakePowerDevice *self = s_Current;
        if (self->RefuseReads)
            return -1;
        self->Reads++;
        std::vector<U64> batch;
        if (!self->m_Batches.empty()) {
            batch = self->m_Batches.front();
            self->m_Batches.pop_front();
            if (batch.size() > count)
                batch.resize(count);
        } else {
            self->EmptyAnswers++;
        }
        QPointer<CPowerSamplingWindow> window = self->m_Window;
        QTimer::singleShot(0, [window, batch]() mutable {
            if (window)
                window->OnDeviceReadPowerTraceDone(U32(batch.size()), int(batch.size()),
                                                   batch.empty() ? nullptr : batch.data());
        });
        return 0;
    }

    static inline CFakePowerDevice *s_Current = nullptr;
    static constexpr POWER_SAMPLING_DEVICE TABLE = {IsConnected,   IsHalted,  IsPowerTraceRunning,
                                                    GetValueScale, PostStart, PostStop,
                                                    PostFlush,     PostRead,  HasPowerChannels};
    QPointer<CPowerSamplingWindow> m_Window;
    std::deque<std::vector<U64>> m_Batches;
};
