// The process's resident memory, and how far its peak rose over a scope: for tests that check a
// piece of code holds no more than a bound however much input it is fed.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TELVO_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELVO_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TELVO_TEST_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace telvo_test {

// Resident memory in bytes, from /proc/self/statm; 0 when unreadable.
inline uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t sizePages = 0, residentPages = 0;
    if (!(statm >> sizePages >> residentPages))
        return 0;
    return residentPages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Peak resident memory in bytes since the last ResetPeakResident (VmHWM of /proc/self/status); 0 when
// unreadable.
inline uint64_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            uint64_t kilobytes = 0;
            return status >> kilobytes ? kilobytes * 1024 : 0;
        }
    }
    return 0;
}

// Starts a new peak from the present resident memory; false when the system cannot.
inline bool ResetPeakResident()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    return static_cast<bool>(clearRefs << "5" << std::flush);
}

// From construction on: how far the peak resident memory rose above where it stood then.
// Under the address sanitizer resident memory also holds every freed block the sanitizer keeps in
// quarantine (a quarter of a gigabyte by default) and its shadow, so a loop that frees all it
// allocates still grows it by hundreds of megabytes; there the growth is the allocator's live bytes
// now over those at the start, which only what is kept alive raises.
class PeakResidentGrowth
{
public:
    PeakResidentGrowth() : m_Measurable(ResetPeakResident()), m_Start(ResidentBytes())
    {
#ifdef TELVO_TEST_ADDRESS_SANITIZER
        m_StartLive = __sanitizer_get_current_allocated_bytes();
#endif
    }

    // False when the kernel does not let the peak be reset (the growth would then mean nothing).
    bool Measurable() const
    {
        return m_Measurable && m_Start > 0;
    }
    uint64_t GrowthBytes() const
    {
#ifdef TELVO_TEST_ADDRESS_SANITIZER
        const uint64_t live = __sanitizer_get_current_allocated_bytes();
        return live > m_StartLive ? live - m_StartLive : 0;
#else
        uint64_t peak = PeakResidentBytes();
        return peak > m_Start ? peak - m_Start : 0;
#endif
    }

private:
    bool m_Measurable;
    uint64_t m_Start;
#ifdef TELVO_TEST_ADDRESS_SANITIZER
    uint64_t m_StartLive = 0;
#endif
};

} // namespace telvo_test
