// High-speed sampling: a thread of its own reads a list of memory blocks once per period, without
// stopping the target, and keeps records {U32 microseconds since the start, little-endian; then the
// bytes of every block in list order} until the debugger drains them. Reads return whole records only.
//
// Threads: the sampler thread takes the session lock only by trying (never waits for it), so the
// owner may stop the sampler while holding the lock. A missed period is skipped, not made up for:
// the time stamps show when each sample was really taken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vorta {

struct HssBlock
{
    uint64_t address = 0;
    uint32_t size = 0;
};

class HssSampler
{
public:
    // At most this many bytes of records are held; further samples are dropped until a read.
    static constexpr size_t kRingCapacity = 16u << 20;

    HssSampler(std::vector<HssBlock> blocks, uint32_t periodUs);
    ~HssSampler(); // stops and joins the thread
    HssSampler(const HssSampler &) = delete;
    HssSampler &operator=(const HssSampler &) = delete;

    void start();
    void stop();
    // Whole records only: the bytes copied (a multiple of the record size).
    uint32_t read(uint8_t *buffer, uint32_t size);
    uint32_t recordSize() const { return recordSize_; }
    uint64_t droppedSamples() const { return dropped_.load(); }

private:
    void run();
    // One sample under the session lock; false when the link is gone for good.
    enum class SampleOutcome
    {
        Taken,
        Skipped,
        LinkLost
    };
    SampleOutcome sampleOnce(std::chrono::steady_clock::time_point origin,
                             std::chrono::steady_clock::time_point giveUpAt);

    const std::vector<HssBlock> blocks_;
    const std::chrono::microseconds period_;
    const uint32_t recordSize_;
    std::vector<uint8_t> scratch_; // sampler thread only

    std::mutex ringMutex_; // guards ring_
    std::deque<uint8_t> ring_;
    std::atomic<uint64_t> dropped_{0};

    std::mutex stopMutex_; // guards stopping_ with stopWake_
    std::condition_variable stopWake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vorta
