// Damaged-input tests: the DWARF library drops partly built objects on some of its
// own error paths (a location expression that ends early, a broken file list), and
// since it keeps no record of its allocations nothing can free them. The leak checker
// cannot tell those from ours (it sees no frames inside the library), so the fuzz
// loops leave their allocations out of the leak check. Every test over good or
// hand-damaged files keeps it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TELVO_HAS_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TELVO_HAS_LEAK_CHECKER 1
#endif
#endif

class CIgnoreLibraryLeaks
{
public:
    CIgnoreLibraryLeaks()
    {
#ifdef TELVO_HAS_LEAK_CHECKER
        __lsan_disable();
#endif
    }
    ~CIgnoreLibraryLeaks()
    {
#ifdef TELVO_HAS_LEAK_CHECKER
        __lsan_enable();
#endif
    }
    CIgnoreLibraryLeaks(const CIgnoreLibraryLeaks &) = delete;
    CIgnoreLibraryLeaks &operator=(const CIgnoreLibraryLeaks &) = delete;
};
