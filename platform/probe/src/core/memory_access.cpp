/*
 * Validates a memory access, then picks the backend call that suits the run state. Both
 * memaccess_read and memaccess_write hand routeAccess two lambdas, one for a halted and one for a
 * running target, and a pointer to the capability that governs the choice. Results of attempted
 * accesses go through session_noteResult before they are returned.
 */
#include "core/memory_access.h"

#include <cstring>

namespace vorta {
namespace {

// Makes sure the run state is known before routing (it is unknown right after a lost poll).
int knownRunState(Session &s)
{
    if (s.state == SessionState::Lost) {
        return kErrLost;
    }
    if (!session_isConnected(s)) {
        return kErrNotConnected;
    }
    if (s.run == RunState::Unknown && session_pollHalted(s) < 0) {
        return kErrLost;
    }
    return kBackendOk;
}

// Tests the last byte, not the end: four bytes at 0xFFFFFFFFFFFFFFFC still fit, five wrap to
// address 0.
bool rangeWraps(uint64_t address, uint32_t size)
{
    return size != 0 && address + (size - 1) < address;
}

bool validWidth(uint32_t accessWidth)
{
    return accessWidth == 0 || accessWidth == 1 || accessWidth == 2 || accessWidth == 4 || accessWidth == 8;
}

} // namespace

MemZone memzone_parse(const char *zone)
{
    if (!zone || !*zone || strcmp(zone, "Default") == 0) {
        return MemZone::Default;
    }
    if (strcmp(zone, "Background") == 0) {
        return MemZone::Background;
    }
    return MemZone::Invalid;
}

namespace {

// Halted targets are accessed directly; running ones through the backend's background access
// when it has true access, by a short transient stop when it can only emulate it, or not at all.
template <typename StoppedAccess, typename RunningAccess>
int routeAccess(Session &s, BackgroundAccess BackendCaps::*background, MemZone zone, StoppedAccess stopped,
                RunningAccess running)
{
    int ready = knownRunState(s);
    if (ready < 0) {
        return ready;
    }
    const BackgroundAccess access = s.backend->caps().*background;
    int result = 0;
    if (s.run == RunState::Halted) {
        result = stopped();
    } else if (access == BackgroundAccess::True) {
        // True background access is used for either zone, so a default-zone access does not stop
        // the target needlessly.
        result = running();
    } else if (zone == MemZone::Background || access == BackgroundAccess::None) {
        // Nothing was sent to the backend here, so there is no result to note.
        return kErrRunning;
    } else {
        // The guard lives only for this block, and the access runs only if begin succeeded; its
        // error is returned otherwise.
        TransientStop stop(s);
        result = stop.begin();
        if (result >= 0) {
            result = stopped();
        }
    }
    session_noteResult(s, result);
    return result;
}

} // namespace

int memaccess_read(Session &s, uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth,
                   MemZone zone)
{
    if (!data || zone == MemZone::Invalid || rangeWraps(address, size) || !validWidth(accessWidth)) {
        return kErrBadArgument;
    }
    if (size == 0) {
        return 0;
    }
    // The access width reaches only the halted path; the running call has no parameter for it.
    return routeAccess(
        s, &BackendCaps::backgroundRead, zone,
        [&] { return s.backend->readMemory(address, size, data, accessWidth); },
        [&] { return s.backend->readMemoryRunning(address, size, data); });
}

int memaccess_write(Session &s, uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth,
                    MemZone zone)
{
    // Arguments are checked before the empty case, so a null pointer is an error even for zero
    // bytes.
    if (!data || zone == MemZone::Invalid || rangeWraps(address, size) || !validWidth(accessWidth)) {
        return kErrBadArgument;
    }
    if (size == 0) {
        return 0;
    }
    return routeAccess(
        s, &BackendCaps::backgroundWrite, zone,
        [&] { return s.backend->writeMemory(address, size, data, accessWidth); },
        [&] { return s.backend->writeMemoryRunning(address, size, data); });
}

} // namespace vorta
