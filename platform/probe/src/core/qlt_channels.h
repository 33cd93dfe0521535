// QLT terminal channels: ring buffers the target program keeps in its own RAM, described by a control
// block, and served here by plain memory accesses (background reads while the target runs).
//
// Control block, all in target byte order:
//   0   char[16] magic "TELVO_QLT_CB_01" (32-bit pointers) or "TELVO_QLT_CB_02" (64-bit pointers)
//   16  U32 number of up-buffers (target to host), 20 U32 number of down-buffers (host to target)
//   24  descriptors, up-buffers first. 32-bit: {U32 name, U32 buffer, U32 size, U32 wrOff, U32 rdOff,
//       U32 flags} (24 bytes); 64-bit: {U64 name, U64 buffer, U32 size, U32 wrOff, U32 rdOff, U32 flags,
//       U64 reserved} (40 bytes).
// The target writes only wrOff of up-buffers and rdOff of down-buffers; the host the opposite. One byte
// of every ring stays free, so wrOff == rdOff means empty. The target writes the magic last.
#pragma once

#include "core/session.h"

#include <cstdint>
#include <string>

namespace vorta {

enum QltResult : int
{
    kQltOk = 0,
    kQltNotStarted = -1,
    kQltBadBuffer = -2,
    kQltNoControlBlock = -3,
    kQltCorrupt = -4, // offsets or sizes the target program cannot have written
    kQltAccess = -5,  // the memory access failed
};

// Locates the control block (the address given by SetQLTAddr, else a search of the search ranges or of
// the device's RAM) and reads the buffer descriptors. 0, or a QltResult with the reason in *error.
int qlt_start(Session &s, std::string *error);
void qlt_stop(Session &s);
// Up to `size` bytes of up-buffer `index`, consumed; the count, or a QltResult.
int qlt_read(Session &s, uint32_t index, char *data, uint32_t size);
// As many of `size` bytes as fit into down-buffer `index`; the count, or a QltResult.
int qlt_write(Session &s, uint32_t index, const char *data, uint32_t size);

// Finds a well-formed control-block header in `bytes` read from `base`: its offset, or -1.
long qlt_findMagic(const uint8_t *bytes, size_t size);

} // namespace vorta
