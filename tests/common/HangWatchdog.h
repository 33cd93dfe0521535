// A watchdog for tests that could deadlock: when the guarded scope does not end within its
// limit, every thread of the process writes its stack to standard error and the process
// aborts, so that a hang ends as a failure that shows where each thread waited. The limit is
// stretched by TELVO_TEST_TIME_SCALE (common/TestTimeScale.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace telvo_test {

class HangWatchdog
{
public:
    HangWatchdog(std::chrono::seconds limit, std::string what);
    // Disarms the watchdog and joins its thread.
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    void Watch(std::chrono::milliseconds limit);

    std::string m_What;
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Disarmed = false; // guarded by m_Mutex
    std::thread m_Thread;
};

} // namespace telvo_test
