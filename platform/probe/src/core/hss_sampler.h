// High-speed sampling: a thread of its own reads a list of memory blocks once per period, without
// stopping the target, and keeps records {U32 microseconds since the start, little-endian; then the
// bytes of every block in list order} until the debugger drains them. Reads return whole records only.
//
// Three ways to take a sample, the first that serves every block wins:
// - direct reads (DirectReader: QEMU's RAM read from the emulator's own memory): the blocks are read
//   when the sample is due, in microseconds, with no server in between;
// - a read pipeline from the backend (QEMU's monitor): the reads of one sample are sent when it is due
//   and their answers taken while later samples are already on their way, so the rate is no longer
//   bound to one sample per round trip. Blocks the direct reads cover are still read directly;
// - each sample read in turn under the session lock.
// Nearby blocks share one read. A record's time stamp is taken once all its bytes are in, so it never
// precedes the read of any of them; stamps strictly increase.
//
// Threads: direct samples are taken by a few workers in turn, so that one the scheduler keeps waiting
// does not lose the period; the other paths have one sampler thread. They own the pipeline and their
// share of the direct reader and never take the session lock for them; the read in turn takes the lock
// only by trying (never waits for it), so the owner may stop the sampler while holding the lock. A
// missed period is skipped, not made up for: no two samples are bunched.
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

    // pipeline and direct may be null. isMapped (asked here only, under the caller's session lock)
    // must accept every byte a direct or pipelined read takes. The pipeline is used when the reads of
    // one sample that the direct reader does not cover fit in its flight at once.
    HssSampler(std::vector<HssBlock> blocks, uint32_t periodUs,
               std::unique_ptr<ReadPipeline> pipeline = nullptr,
               const std::function<bool(uint64_t, uint32_t)> &isMapped = {},
               std::shared_ptr<const DirectReader> direct = nullptr);
    // Whether direct reads alone serve every block, so that no pipeline needs to be opened.
    static bool directServesAll(const std::vector<HssBlock> &blocks, const DirectReader *direct,
                                const std::function<bool(uint64_t, uint32_t)> &isMapped);
    ~HssSampler(); // stops and joins the threads
    HssSampler(const HssSampler &) = delete;
    HssSampler &operator=(const HssSampler &) = delete;

    // Starts the threads and returns once they run (waiting a second at most).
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
    // How the samples are taken, chosen once by the constructor.
    enum class Path
    {
        Direct,
        Pipelined, // the blocks the direct reader covers, if any, still read directly
        InTurn
    };

    void run();
    void runSpans();
    void runDirect(int worker);
    // Plans the spans for reads of at most maxRead bytes, joining near blocks unless that makes a span
    // that `readable` refuses; false when a span is refused all the same.
    bool planSpans(uint32_t maxRead, const std::function<bool(const Span &)> &readable);
    // The stamp of a record whose bytes are all in: now, and later than the one before.
    uint32_t stampNow(std::chrono::steady_clock::time_point origin);
    // A sample whose bytes are all in becomes a record, stamped now.
    void finishSample(const std::vector<uint8_t> &spanBytes, std::chrono::steady_clock::time_point origin);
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
    // The record being put together: the sampler thread's, or the direct workers' under directMutex_.
    std::vector<uint8_t> scratch_;

    // Direct and pipelined paths: set by the constructor; then the pipelined path's sampler thread
    // alone changes the slots.
    struct InFlightSample
    {
        size_t answersLeft = 0;
        bool failed = false;
        std::vector<uint8_t> spanBytes;
    };
    Path path_ = Path::InTurn;
    std::unique_ptr<ReadPipeline> pipeline_;
    std::shared_ptr<const DirectReader> direct_;
    std::vector<Span> spans_;
    std::vector<bool> spanIsDirect_; // per span: read directly, else through the pipeline
    size_t pipelinedSpans_ = 0;      // spans read through the pipeline per sample
    uint64_t lastStampUs_ = 0;       // the last record's stamp, in microseconds since origin_
    bool stamped_ = false;           // a record has been stamped
    std::vector<Piece> pieces_;
    std::vector<InFlightSample> slots_; // a ring: the n-th sample sent uses slot n % size
    // Direct path: its workers keep records under directMutex_, which guards directNext_, scratch_
    // and the stamps, so records go out in order. Lock order: directMutex_, then ringMutex_
    // or stopMutex_.
    std::mutex directMutex_;
    uint64_t directNext_ = 0; // the period whose sample is still to be taken

    std::mutex ringMutex_; // guards ring_
    std::deque<uint8_t> ring_;
    std::atomic<uint64_t> dropped_{0};

    std::mutex stopMutex_; // guards stopping_, threadsReady_ and begun_ with stopWake_
    std::condition_variable stopWake_;
    bool stopping_ = false;
    int threadsReady_ = 0; // threads started and waiting for the clock
    bool begun_ = false;   // origin_ is set: the threads may sample
    // Stamps count from here; set by start() once the threads run, before begun_.
    std::chrono::steady_clock::time_point origin_;
    std::vector<std::thread> threads_; // started by start(), joined by stop()
};

} // namespace vorta
