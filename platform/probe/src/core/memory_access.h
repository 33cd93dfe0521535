// Routes a memory access by run state and zone: halted → the backend's stop-mode access; running →
// the backend's background access, or a short stop of our own when the backend can only access a
// halted target.
#pragma once

#include "core/session.h"

#include <cstdint>

namespace vorta {

enum class MemZone
{
    Default,
    Background,
    Invalid
};

// Null, "" and "Default" are the default zone; "Background" asks for access without stopping.
MemZone memzone_parse(const char *zone);

// Bytes transferred (all of them) or a negative BackendError.
int memaccess_read(Session &s, uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth,
                   MemZone zone);
int memaccess_write(Session &s, uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth,
                    MemZone zone);

} // namespace vorta
