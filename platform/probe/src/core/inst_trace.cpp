#include "core/inst_trace.h"

#include <algorithm>

namespace vorta {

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
    if (numTimestamps)
        *numTimestamps = stamped;
    return int(n);
}

} // namespace vorta
