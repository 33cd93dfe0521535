#include "core/inst_trace.h"

#include <algorithm>

namespace vorta {

namespace {

// Collection numbers stay unique across trace restarts (a flush starts the trace anew), so a
// reader never mistakes a new collection for one it has already counted. Callers hold the
// session lock.
uint64_t g_lastCollection = 0;

} // namespace

void instTrace_addCollected(InstTraceBuffer &trace, std::vector<uint32_t> &&pcs)
{
    const uint64_t count = pcs.size();
    if (count == 0)
        return;
    trace.unread = std::move(pcs);
    // Only the newest are kept when a run was longer than anybody reads.
    uint64_t dropped = 0;
    if (trace.unread.size() > InstTraceBuffer::kMaxUnread) {
        dropped = trace.unread.size() - InstTraceBuffer::kMaxUnread;
        trace.unread.erase(trace.unread.begin(), trace.unread.begin() + std::ptrdiff_t(dropped));
    }
    trace.firstCycle = trace.collected + dropped + 1;
    trace.collected += count;
    trace.collection = ++g_lastCollection;
    trace.undelivered = count;
}

int instTrace_read(InstTraceBuffer &trace, uint32_t *pcs, uint32_t numItems,
                   VORTA_STRACE_TIMESTAMP_INFO *timestamps, int *numTimestamps)
{
    if (numTimestamps)
        *numTimestamps = 0;
    const size_t available = trace.unread.size();
    const size_t n = std::min<size_t>({available, numItems, kMaxTraceReadItems});
    int stamped = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t at = available - 1 - k;
        pcs[k] = trace.unread[at];
        const uint64_t cycle = trace.firstCycle + at;
        if (timestamps && numTimestamps && (k == 0 || cycle % kTraceTimestampEvery == 0)) {
            VORTA_STRACE_TIMESTAMP_INFO &record = timestamps[stamped++];
            record.CycleCount = int64_t(cycle);
            record.InstIndex = uint32_t(k);
            record.Base = 0;
        }
    }
    trace.unread.resize(available - n);
    if (n > 0) {
        trace.lastReadCollection = trace.collection;
        trace.lastReadPendingBefore = trace.undelivered;
        trace.undelivered -= n;
    }
    if (numTimestamps)
        *numTimestamps = stamped;
    return int(n);
}

VORTA_STRACE_READ_INFO instTrace_readInfo(const InstTraceBuffer &trace)
{
    VORTA_STRACE_READ_INFO info{};
    info.Collection = trace.lastReadCollection;
    info.PendingBefore = trace.lastReadPendingBefore;
    return info;
}

} // namespace vorta
