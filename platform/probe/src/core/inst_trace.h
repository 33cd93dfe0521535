// The QEMU probe's instruction trace as the debugger reads it: after a halt the instructions run
// since the previous collection, newest first, in reads of at most kMaxTraceReadItems, with sparse
// timestamps that count one cycle per instruction.
#pragma once

#include "core/session.h"
#include "vorta_api.h"

#include <cstdint>
#include <vector>

namespace vorta {

constexpr uint32_t kMaxTraceReadItems = 200000;
// Every instruction whose cycle count is a multiple of this carries a timestamp, and so does the
// newest instruction of every read.
constexpr uint64_t kTraceTimestampEvery = 1000;

// The instructions of a new collection (oldest first) replace what was not read: what the reads
// after the previous halt left behind belongs to an older stop.
void instTrace_addCollected(InstTraceBuffer &trace, std::vector<uint32_t> &&pcs);

// Takes up to numItems (at most kMaxTraceReadItems) of the newest unread PCs into pcs, newest
// first; with timestamps (room for as many records as PCs) fills *numTimestamps records whose
// InstIndex is the place in pcs. Returns the PCs taken.
int instTrace_read(InstTraceBuffer &trace, uint32_t *pcs, uint32_t numItems,
                   VORTA_STRACE_TIMESTAMP_INFO *timestamps, int *numTimestamps);

// The collection the latest read that delivered PCs took them from, and how many of that
// collection's instructions were undelivered before it.
VORTA_STRACE_READ_INFO instTrace_readInfo(const InstTraceBuffer &trace);

} // namespace vorta
