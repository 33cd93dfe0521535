#pragma once

// A scripted probe for the engine's tests: answers from fixed values, can hold its calls
// open until the test lets them go, fail them, or delay them.

#include "device/Probe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CFakeProbe final : public CProbe
{
public:
    // Calls block while held, for at most this long (a test never hangs on a forgotten gate).
    static constexpr std::chrono::milliseconds kHoldLimit{10000};

    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held = false;
        }
        m_Changed.notify_all();
    }
    // Waits until a call is blocked in the gate; false on time-out.
    bool WaitUntilBlocked(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [this] { return m_Blocked > 0; });
    }
    void SetResult(int result) { m_Result.store(result); }
    void SetDelayMs(int ms) { m_DelayMs.store(ms); }
    void SetHalted(int halted) { m_HaltedAnswer.store(halted); }
    int CallCount() const { return m_Calls.load(); }
    int HaltCalls() const { return m_HaltCalls.load(); }

    const char *Open() override { return Gate() < 0 ? "open failed" : nullptr; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsConnected() override { return true; }
    int GetDllVersion() override { return 80000; }
    int IsHalted() override { return m_HaltedAnswer.load(); }
    int Halt() override
    {
        m_HaltCalls++;
        return Gate();
    }
    int GoEx(U32, U32) override { return Gate(); }
    int Step() override { return Gate(); }
    int Reset() override { return Gate(); }
    int ReadMem(U64, U32 byteCount, void *, U32) override
    {
        const int result = Gate();
        return result < 0 ? result : static_cast<int>(byteCount);
    }
    int WriteMem(U64, U32 byteCount, const void *, U32) override
    {
        const int result = Gate();
        return result < 0 ? result : static_cast<int>(byteCount);
    }
    int ExecCommand(const char *, char *, int) override { return Gate(); }

private:
    int Gate()
    {
        m_Calls++;
        if (const int delay = m_DelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Held) {
            m_Blocked++;
            m_Changed.notify_all();
            m_Changed.wait_for(lock, kHoldLimit, [this] { return !m_Held; });
            m_Blocked--;
        }
        return m_Result.load();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Held = false;
    int m_Blocked = 0;
    std::atomic<int> m_Result{0};
    std::atomic<int> m_DelayMs{0};
    std::atomic<int> m_HaltedAnswer{1};
    std::atomic<int> m_Calls{0};
    std::atomic<int> m_HaltCalls{0};
};
