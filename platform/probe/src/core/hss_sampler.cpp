#include "core/hss_sampler.h"

#include "core/log.h"
#include "core/memory_access.h"
#include "core/session.h"

namespace vorta {
namespace {

constexpr auto kLockRetry = std::chrono::microseconds(100);

uint32_t recordSizeOf(const std::vector<HssBlock> &blocks)
{
    uint32_t size = 4;
    for (const HssBlock &block : blocks) {
        size += block.size;
    }
    return size;
}

} // namespace

HssSampler::HssSampler(std::vector<HssBlock> blocks, uint32_t periodUs)
    : blocks_(std::move(blocks)), period_(periodUs), recordSize_(recordSizeOf(blocks_)), scratch_(recordSize_)
{}

HssSampler::~HssSampler()
{
    stop();
}

void HssSampler::start()
{
    thread_ = std::thread([this] { run(); });
}

void HssSampler::stop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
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
            const auto takenAt = std::chrono::steady_clock::now();
            const uint32_t stamp =
                uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(takenAt - origin).count());
            for (int i = 0; i < 4; ++i) {
                scratch_[size_t(i)] = uint8_t(stamp >> (8 * i));
            }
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
            break;
        }
        std::unique_lock<std::mutex> wait(stopMutex_);
        if (stopping_ || std::chrono::steady_clock::now() >= giveUpAt) {
            return SampleOutcome::Skipped;
        }
        stopWake_.wait_for(wait, kLockRetry);
    }
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (ring_.size() + recordSize_ > kRingCapacity) {
        dropped_.fetch_add(1);
        return SampleOutcome::Skipped;
    }
    ring_.insert(ring_.end(), scratch_.begin(), scratch_.end());
    return SampleOutcome::Taken;
}

void HssSampler::run()
{
    const auto origin = std::chrono::steady_clock::now();
    uint64_t index = 0; // the sample due at origin + index * period
    for (;;) {
        const auto due = origin + index * period_;
        {
            std::unique_lock<std::mutex> wait(stopMutex_);
            if (stopWake_.wait_until(wait, due, [this] { return stopping_; })) {
                return;
            }
        }
        if (sampleOnce(origin, due + period_) == SampleOutcome::LinkLost) {
            log_post(LogLevel::Warning, "HSS: sampling ended, the connection to the target is lost");
            return;
        }
        // The next period that has not begun yet: late samples are skipped rather than bunched.
        const auto elapsed = std::chrono::steady_clock::now() - origin;
        index = std::max<uint64_t>(index + 1, uint64_t(elapsed / period_) + 1);
    }
}

} // namespace vorta
