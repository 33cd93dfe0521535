// qXfer:memory-map:read → memory regions (flash regions with their erase block size).
#pragma once

#include "platform/probe/src/backends/backend.h"

#include <string>
#include <vector>

namespace vorta {

// Parses the server's memory map. Returns 0, or kErrTransport with a reason; bad input never asserts.
int parseMemoryMap(const std::string &xml, std::vector<MemoryRegion> *regions, std::string *error);

} // namespace vorta
