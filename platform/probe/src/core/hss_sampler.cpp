#include "core/hss_sampler.h"

#include "core/log.h"
#include "core/memory_access.h"
#include "core/session.h"

#include <algorithm>

namespace vorta {
namespace {

constexpr auto kLockRetry = std::chrono::microseconds(100);
// The longest a wait for answers lasts before the sampler looks for a stop request again.
constexpr auto kStopCheck = std::chrono::milliseconds(5);
// Blocks this close together are read in one request, the bytes between them included.
constexpr uint32_t kSharedReadGap = 32;
// The most bytes one direct read takes: a whole record's worth of blocks at most.
constexpr uint32_t kMaxDirectRead = 64u << 10;
// The longest a start waits for its threads to run; sampling begins then in any case.
constexpr auto kThreadStartLimit = std::chrono::seconds(1);
// Threads taking direct samples, each a quarter of a period after the one before, so that a sample
// is still taken in its period when the scheduler leaves a worker waiting for a CPU: on a loaded
// machine (8 cores, load 28) 1 kHz sampling kept 88-94 % of its records with two, 95-97 % with four.
constexpr int kDirectWorkers = 4;

uint32_t recordSizeOf(const std::vector<HssBlock> &blocks)
{
    uint32_t size = 4;
    for (const HssBlock &block : blocks) {
        size += block.size;
    }
    return size;
}

} // namespace

HssSampler::HssSampler(std::vector<HssBlock> blocks, uint32_t periodUs,
                       std::unique_ptr<ReadPipeline> pipeline,
                       const std::function<bool(uint64_t, uint32_t)> &isMapped,
                       std::shared_ptr<const DirectReader> direct)
    : blocks_(std::move(blocks)), period_(periodUs), recordSize_(recordSizeOf(blocks_)), scratch_(recordSize_)
{
    auto mapped = [&](const Span &span) { return !isMapped || isMapped(span.address, span.size); };
    auto isDirect = [&](const Span &span) { return direct && direct->covers(span.address, span.size); };
    if (direct &&
        planSpans(kMaxDirectRead, [&](const Span &span) { return mapped(span) && isDirect(span); })) {
        path_ = Path::Direct;
        direct_ = std::move(direct);
    } else if (pipeline && planSpans(pipeline->maxRequestBytes(), mapped)) {
        pipelinedSpans_ = size_t(
            std::count_if(spans_.begin(), spans_.end(), [&](const Span &span) { return !isDirect(span); }));
        // More reads per sample than fit in flight at once: the read under the lock serves them.
        if (pipelinedSpans_ <= pipeline->maxInFlight()) {
            path_ = Path::Pipelined;
            direct_ = pipelinedSpans_ < spans_.size() ? std::move(direct) : nullptr;
            pipeline_ = std::move(pipeline);
        }
    }
    if (path_ == Path::InTurn) {
        // Unreadable blocks are refused there, as any other background read refuses them.
        spans_.clear();
        pieces_.clear();
        return;
    }
    for (const Span &span : spans_) {
        spanIsDirect_.push_back(direct_ && direct_->covers(span.address, span.size));
    }
    if (path_ == Path::Pipelined) {
        const uint32_t spanBytes = spans_.back().offset + spans_.back().size;
        slots_.resize(pipeline_->maxInFlight() / pipelinedSpans_);
        for (InFlightSample &slot : slots_) {
            slot.spanBytes.resize(spanBytes);
        }
    }
}

bool HssSampler::planSpans(uint32_t maxRead, const std::function<bool(const Span &)> &readable)
{
    planReads(blocks_, maxRead, kSharedReadGap, &spans_, &pieces_);
    if (std::all_of(spans_.begin(), spans_.end(), readable)) {
        return true;
    }
    // The bytes between two blocks may lie outside what can be read: read the blocks alone.
    planReads(blocks_, maxRead, 0, &spans_, &pieces_);
    return std::all_of(spans_.begin(), spans_.end(), readable);
}

bool HssSampler::directServesAll(const std::vector<HssBlock> &blocks, const DirectReader *direct,
                                 const std::function<bool(uint64_t, uint32_t)> &isMapped)
{
    return direct && std::all_of(blocks.begin(), blocks.end(), [&](const HssBlock &block) {
               return direct->covers(block.address, block.size) &&
                      (!isMapped || isMapped(block.address, block.size));
           });
}

void HssSampler::planReads(const std::vector<HssBlock> &blocks, uint32_t maxRead, uint32_t gapBytes,
                           std::vector<Span> *spans, std::vector<Piece> *pieces)
{
    spans->clear();
    pieces->clear();
    // The byte ranges to read, [first, last], in address order, with near neighbours joined.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const HssBlock &block : blocks) {
        ranges.emplace_back(block.address, block.address + (block.size - 1));
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint64_t, uint64_t>> joined;
    for (const auto &range : ranges) {
        if (!joined.empty()) {
            auto &last = joined.back();
            const uint64_t newLast = std::max(last.second, range.second);
            const bool overlaps = range.first <= last.second;
            const bool near = !overlaps && range.first - last.second - 1 <= gapBytes;
            if (overlaps || (near && newLast - last.first < maxRead)) {
                last.second = newLast;
                continue;
            }
        }
        joined.push_back(range);
    }
    // Each joined range in reads of at most maxRead bytes.
    uint32_t offset = 0;
    for (const auto &range : joined) {
        for (uint64_t at = range.first;;) {
            const uint64_t left = range.second - at; // one less than the bytes left
            const uint32_t size = left >= maxRead ? maxRead : uint32_t(left) + 1;
            spans->push_back({at, size, offset});
            offset += size;
            if (left < maxRead) {
                break;
            }
            at += size;
        }
    }
    // Where each block's bytes lie in those reads, block by block in list order.
    uint32_t recordOffset = 4;
    for (const HssBlock &block : blocks) {
        uint64_t at = block.address;
        uint32_t left = block.size;
        while (left > 0) {
            // The last read that starts at or below `at`: reads are in address order.
            auto span = std::upper_bound(spans->begin(), spans->end(), at,
                                         [](uint64_t address, const Span &s) { return address < s.address; });
            --span;
            const uint32_t into = uint32_t(at - span->address);
            const uint32_t size = std::min(left, span->size - into);
            pieces->push_back({span->offset + into, recordOffset, size});
            recordOffset += size;
            at += size;
            left -= size;
        }
    }
}

HssSampler::~HssSampler()
{
    stop();
}

void HssSampler::start()
{
    // The threads are started first and the clock only once they all run, so that the first periods
    // are not lost to a slow thread start on a busy machine; the start returns once sampling runs.
    auto begin = [this] {
        std::unique_lock<std::mutex> wait(stopMutex_);
        ++threadsReady_;
        stopWake_.notify_all();
        stopWake_.wait(wait, [this] { return begun_ || stopping_; });
    };
    const int threads = path_ == Path::Direct ? kDirectWorkers : 1;
    for (int worker = 0; worker < threads; ++worker) {
        threads_.emplace_back([this, worker, begin] {
            begin();
            if (path_ == Path::Direct) {
                runDirect(worker);
            } else if (path_ == Path::InTurn) {
                run();
            } else {
                runSpans();
            }
        });
    }
    std::unique_lock<std::mutex> wait(stopMutex_);
    stopWake_.wait_for(wait, kThreadStartLimit, [&] { return threadsReady_ == threads; });
    origin_ = std::chrono::steady_clock::now();
    begun_ = true;
    stopWake_.notify_all();
}

bool HssSampler::stopRequested()
{
    std::lock_guard<std::mutex> lock(stopMutex_);
    return stopping_;
}

bool HssSampler::waitForStop(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> wait(stopMutex_);
    return stopWake_.wait_until(wait, until, [this] { return stopping_; });
}

uint64_t HssSampler::nextIndex(uint64_t index, std::chrono::steady_clock::time_point origin) const
{
    // The next period that has not begun yet.
    const auto elapsed = std::chrono::steady_clock::now() - origin;
    return std::max<uint64_t>(index + 1, uint64_t(elapsed / period_) + 1);
}

void HssSampler::keepRecord(const uint8_t *record)
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (ring_.size() + recordSize_ > kRingCapacity) {
        dropped_.fetch_add(1);
        return;
    }
    ring_.insert(ring_.end(), record, record + recordSize_);
}

void HssSampler::stop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    for (std::thread &thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

uint32_t HssSampler::read(uint8_t *buffer, uint32_t size)
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    const size_t records = std::min<size_t>(size / recordSize_, ring_.size() / recordSize_);
    const size_t bytes = records * recordSize_;
    std::copy(ring_.begin(), ring_.begin() + std::ptrdiff_t(bytes), buffer);
    ring_.erase(ring_.begin(), ring_.begin() + std::ptrdiff_t(bytes));
    return uint32_t(bytes);
}

HssSampler::SampleOutcome HssSampler::sampleOnce(std::chrono::steady_clock::time_point origin,
                                                 std::chrono::steady_clock::time_point giveUpAt)
{
    // Never wait for the lock: whoever holds it may be stopping this thread.
    for (;;) {
        SessionLock lock(SessionLock::Mode::TryNow);
        if (lock.acquired()) {
            Session &s = session_get();
            size_t at = 4;
            for (const HssBlock &block : blocks_) {
                const int result =
                    memaccess_read(s, block.address, block.size, &scratch_[at], 0, MemZone::Background);
                if (result == kErrLost || s.state == SessionState::Lost) {
                    return SampleOutcome::LinkLost;
                }
                if (result != int(block.size)) {
                    return SampleOutcome::Skipped;
                }
                at += block.size;
            }
            const uint32_t stamp = stampNow(origin);
            for (int i = 0; i < 4; ++i) {
                scratch_[size_t(i)] = uint8_t(stamp >> (8 * i));
            }
            break;
        }
        std::unique_lock<std::mutex> wait(stopMutex_);
        if (stopping_ || std::chrono::steady_clock::now() >= giveUpAt) {
            return SampleOutcome::Skipped;
        }
        stopWake_.wait_for(wait, kLockRetry);
    }
    keepRecord(scratch_.data());
    return SampleOutcome::Taken;
}

void HssSampler::run()
{
    const auto origin = origin_;
    uint64_t index = 0; // the sample due at origin + index * period
    for (;;) {
        if (waitForStop(origin + index * period_)) {
            return;
        }
        if (sampleOnce(origin, origin + (index + 1) * period_) == SampleOutcome::LinkLost) {
            log_post(LogLevel::Warning, "HSS: sampling ended, the connection to the target is lost");
            return;
        }
        index = nextIndex(index, origin);
    }
}

void HssSampler::runDirect(int worker)
{
    // Worker 0 takes each sample when it is due; worker w wakes w / kDirectWorkers of a period later
    // and takes it unless another worker has. Each reads into bytes of its own without the lock, so a
    // worker held up inside a read holds up no other; the first whose read is done keeps its record.
    const auto standIn = worker * period_ / kDirectWorkers;
    std::vector<uint8_t> bytes(spans_.back().offset + spans_.back().size);
    auto alreadyTaken = [this](uint64_t *index) {
        std::lock_guard<std::mutex> lock(directMutex_);
        if (*index == directNext_) {
            return false;
        }
        *index = directNext_;
        return true;
    };
    for (uint64_t index = 0;;) {
        if (waitForStop(origin_ + index * period_ + standIn)) {
            return;
        }
        if (alreadyTaken(&index)) {
            continue;
        }
        int result = kBackendOk;
        for (const Span &span : spans_) {
            if ((result = direct_->read(span.address, span.size, &bytes[span.offset])) != kBackendOk) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(directMutex_);
        if (stopRequested()) {
            return; // another worker found the target gone
        }
        if (result == kErrLost) {
            log_post(LogLevel::Warning, "HSS: sampling ended, the connection to the target is lost");
            std::lock_guard<std::mutex> stopLock(stopMutex_);
            stopping_ = true; // the other workers end too
            stopWake_.notify_all();
            return;
        }
        if (index != directNext_) {
            index = directNext_; // another worker was first
            continue;
        }
        if (result == kBackendOk) {
            finishSample(bytes, origin_); // else the sample is skipped: a block could not be read
        }
        index = directNext_ = nextIndex(index, origin_);
    }
}

void HssSampler::finishSample(const std::vector<uint8_t> &spanBytes,
                              std::chrono::steady_clock::time_point origin)
{
    const uint32_t stamp = stampNow(origin);
    for (int i = 0; i < 4; ++i) {
        scratch_[size_t(i)] = uint8_t(stamp >> (8 * i));
    }
    for (const Piece &piece : pieces_) {
        std::copy_n(spanBytes.begin() + piece.spanBytesOffset, piece.size,
                    scratch_.begin() + piece.recordOffset);
    }
    keepRecord(scratch_.data());
}

uint32_t HssSampler::stampNow(std::chrono::steady_clock::time_point origin)
{
    uint64_t us = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin)
            .count());
    if (stamped_ && us <= lastStampUs_) {
        us = lastStampUs_ + 1; // two answers taken in the same microsecond
    }
    stamped_ = true;
    lastStampUs_ = us;
    return uint32_t(us);
}

void HssSampler::runSpans()
{
    const auto origin = origin_;
    const size_t spanCount = spans_.size();
    std::vector<uint8_t> answer(pipeline_ ? pipeline_->maxRequestBytes() : 0);
    uint64_t index = 0;    // the sample due at origin + index * period
    uint64_t sent = 0;     // samples whose reads went out, numbered in order
    uint64_t finished = 0; // of those, the ones whose answers are all in (answers come in order)
    auto linkEnded = [](int result) {
        log_post(LogLevel::Warning, result == kErrLost
                                        ? "HSS: sampling ended, the connection to the target is lost"
                                        : "HSS: sampling ended, the target's monitor answered out of turn");
    };
    auto finish = [&](const InFlightSample &slot) {
        ++finished;
        if (!slot.failed) {
            finishSample(slot.spanBytes, origin); // else skipped: one of its blocks could not be read
        }
    };
    for (;;) {
        const std::chrono::steady_clock::time_point due = origin + index * period_;
        // Until the next sample is due: the answers for the ones on their way.
        for (;;) {
            if (stopRequested()) {
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= due) {
                break;
            }
            if (!pipeline_ || pipeline_->inFlight() == 0) {
                if (waitForStop(due)) {
                    return;
                }
                continue;
            }
            uint64_t tag = 0;
            const int result = pipeline_->receive(std::min(due, now + kStopCheck), &tag, answer.data());
            if (result == kErrTimeout) {
                continue;
            }
            if (result != kBackendOk && result != kErrTarget) {
                linkEnded(result);
                return;
            }
            InFlightSample &slot = slots_[size_t(tag / spanCount % slots_.size())];
            const Span &span = spans_[size_t(tag % spanCount)];
            if (result == kBackendOk) {
                std::copy_n(answer.begin(), span.size, slot.spanBytes.begin() + span.offset);
            } else {
                slot.failed = true; // the sample is skipped: one of its blocks could not be read
            }
            if (--slot.answersLeft == 0) {
                finish(slot);
            }
        }
        // Due: its reads happen or go out now when there is room for all of them; else it is missed.
        if (sent - finished < slots_.size()) {
            InFlightSample &slot = slots_[size_t(sent % slots_.size())];
            slot.answersLeft = pipelinedSpans_;
            slot.failed = false;
            for (size_t i = 0; i < spanCount && !slot.failed; ++i) {
                if (!spanIsDirect_[i]) {
                    continue;
                }
                const int result =
                    direct_->read(spans_[i].address, spans_[i].size, &slot.spanBytes[spans_[i].offset]);
                if (result == kErrLost) {
                    linkEnded(kErrLost);
                    return;
                }
                slot.failed = result != kBackendOk;
            }
            for (size_t i = 0; i < spanCount; ++i) {
                if (spanIsDirect_[i]) {
                    continue;
                }
                const int result = pipeline_->send(sent * spanCount + i, spans_[i].address, spans_[i].size);
                if (result < 0) {
                    linkEnded(kErrLost);
                    return;
                }
            }
            ++sent;
            if (slot.answersLeft == 0) {
                finish(slot);
            }
        }
        index = nextIndex(index, origin);
    }
}

} // namespace vorta
