// Downloads into a flash bank that the device database gives a flash loader: the writes are held
// back until the end of the download and then programmed by the loader, run in target RAM.
#pragma once

#include "core/session.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vorta {

// Whether [address, address + size) touches a flash bank with a loader.
bool flashLoaderDownload_isLoaderFlash(uint64_t address, uint32_t size);

// Programs the writes that fall into loader banks and removes them from *writes; the target is
// halted. Its registers are put back afterwards. *programmed gets the bytes programmed. 0, or a
// VORTA_ERR_DOWNLOAD_* code (the reason is logged).
int flashLoaderDownload_program(Session &s, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> *writes,
                                uint64_t *programmed);

} // namespace vorta
