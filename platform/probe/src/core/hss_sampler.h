// High-speed sampling: a thread of its own reads a list of memory blocks once per period, without
// stopping the target, and keeps records {U32 microseconds since the start, little-endian; then the
// bytes of every block in list order} until the debugger drains them. Reads return whole records only.
//
// Two ways to take a sample. With a read pipeline from the backend (QEMU's monitor), the reads of one
// sample are sent when it is due and their answers taken while later samples are already on their
// way, so the rate is no longer bound to one sample per round trip; nearby blocks share one read. The
// time stamp is when the reads were sent. Without one, each sample is read under the session lock.
//
// Threads: the sampler thread owns the pipeline alone and never takes the session lock for it; on the
// other path it takes the lock only by trying (never waits for it), so the owner may stop the sampler
// while holding the lock. A missed period is skipped, not made up for: no two samples are bunched.
#pragma once

#include "platform/probe/src/backends/backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

    // pipeline may be null. It is used when the reads of one sample fit in its flight at once and
    // isMapped (asked here only, under the caller's session lock) accepts every byte they read.
    HssSampler(std::vector<HssBlock> blocks, uint32_t periodUs,
               std::unique_ptr<ReadPipeline> pipeline = nullptr,
               const std::function<bool(uint64_t, uint32_t)> &isMapped = {});
    ~HssSampler(); // stops and joins the thread
    HssSampler(const HssSampler &) = delete;
    HssSampler &operator=(const HssSampler &) = delete;

    void start();
    void stop();
    // Whole records only: the bytes copied (a multiple of the record size).
    uint32_t read(uint8_t *buffer, uint32_t size);
    uint32_t recordSize() const { return recordSize_; }
    uint64_t droppedSamples() const { return dropped_.load(); }

    // One read of the pipelined path, and where the bytes of each block come from.
    struct Span
    {
        uint64_t address = 0;
        uint32_t size = 0;
        uint32_t offset = 0; // of its bytes in a sample's span bytes
    };
    struct Piece
    {
        uint32_t spanBytesOffset = 0;
        uint32_t recordOffset = 0;
        uint32_t size = 0;
    };
    // Blocks that lie within gapBytes of each other share a read of at most maxRead bytes.
    static void planReads(const std::vector<HssBlock> &blocks, uint32_t maxRead, uint32_t gapBytes,
                          std::vector<Span> *spans, std::vector<Piece> *pieces);

private:
    void run();
    void runPipelined();
    bool stopRequested();
    // Waits until `until` or a stop request; true when asked to stop.
    bool waitForStop(std::chrono::steady_clock::time_point until);
    // The next sample due after `index`: late ones are skipped rather than bunched.
    uint64_t nextIndex(uint64_t index, std::chrono::steady_clock::time_point origin) const;
    void keepRecord(const uint8_t *record);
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

    // Pipelined path, sampler thread only after start().
    struct InFlightSample
    {
        uint32_t stamp = 0;
        size_t answersLeft = 0;
        bool failed = false;
        std::vector<uint8_t> spanBytes;
    };
    std::unique_ptr<ReadPipeline> pipeline_;
    std::vector<Span> spans_;
    std::vector<Piece> pieces_;
    std::vector<InFlightSample> slots_; // a ring: the n-th sample sent uses slot n % size

    std::mutex ringMutex_; // guards ring_
    std::deque<uint8_t> ring_;
    std::atomic<uint64_t> dropped_{0};

    std::mutex stopMutex_; // guards stopping_ with stopWake_
    std::condition_variable stopWake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vorta
