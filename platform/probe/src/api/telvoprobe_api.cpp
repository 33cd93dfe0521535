// Register, memory, vector-catch and capability access for the core support plug-ins.
#include "api/api_common.h"
#include "core/memory_access.h"
#include "telvoprobe_ext.h"

#include <algorithm>
#include <climits>

using namespace vorta;

namespace {

// Polls only when the recorded state is not halted; an answer other than 1, errors included,
// counts as not halted. True also implies a backend, so callers use s.backend without testing it.
bool halted(Session &s)
{
    if (s.state != SessionState::Connected || !s.backend) {
        return false;
    }
    return s.run == RunState::Halted || session_pollHalted(s) == 1;
}

} // namespace

extern "C" {

// Success is per register: 0 is returned even when some could not be read, and err[i] stays 1 for
// those. Without err, a failed register looks the same as one holding 0.
int TELVOPROBE_ReadRegs(uint32_t n, const uint32_t *indexes, uint64_t *values, uint8_t *err)
{
    if (n == 0 || !indexes || !values) {
        return -1;
    }
    // Filled before the lock, so that a -1 from there on leaves zeros and error flags rather than
    // stale data.
    for (uint32_t i = 0; i < n; ++i) {
        values[i] = 0;
        if (err) {
            err[i] = 1;
        }
    }
    VORTA_LOCK_OR_RETURN(-1);
    if (!halted(s)) {
        return -1;
    }
    int count = s.backend->registerIndexCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (indexes[i] >= uint32_t(count)) {
            continue;
        }
        uint64_t value = 0;
        int result = s.backend->readRegister(int(indexes[i]), &value);
        session_noteResult(s, result);
        // kErrLost is sticky until close(), so further reads are pointless. Registers already read
        // keep their values and cleared flags despite the -1.
        if (result == kErrLost) {
            return -1;
        }
        if (result == kBackendOk) {
            values[i] = value;
            if (err) {
                err[i] = 0;
            }
        }
    }
    return 0;
}

// Writes in order and stops at the first failure without undoing anything: with a bad second index
// of three, the first register is already written and the third is untouched.
int TELVOPROBE_WriteRegs(uint32_t n, const uint32_t *indexes, const uint64_t *values)
{
    if (n == 0 || !indexes || !values) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    if (!halted(s)) {
        return -1;
    }
    int count = s.backend->registerIndexCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (indexes[i] >= uint32_t(count)) {
            return -1;
        }
        int result = s.backend->writeRegister(int(indexes[i]), values[i]);
        session_noteResult(s, result);
        if (result < 0) {
            return -1;
        }
    }
    return 0;
}

int TELVOPROBE_RegIndexByName(const char *name)
{
    if (!name) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    if (!session_isConnected(s)) {
        return -1;
    }
    return s.backend->registerIndexByName(name);
}

int TELVOPROBE_ReadMem(uint64_t addr, uint32_t n, uint8_t *buffer)
{
    VORTA_LOCK_OR_RETURN(-1);
    int result = memaccess_read(s, addr, n, buffer, 0, MemZone::Default);
    // A short transfer is a failure too: for n = 8, a result of 4 becomes -1, while a negative
    // error is passed on as it is.
    return result == int(n) ? 0 : (result < 0 ? result : -1);
}

int TELVOPROBE_WriteMem(uint64_t addr, uint32_t n, const uint8_t *buffer)
{
    VORTA_LOCK_OR_RETURN(-1);
    int result = memaccess_write(s, addr, n, buffer, 0, MemZone::Default);
    return result == int(n) ? 0 : (result < 0 ? result : -1);
}

int TELVOPROBE_GetBackendCaps(uint32_t *caps)
{
    if (!caps) {
        return -1;
    }
    *caps = 0;
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected || !s.backend) {
        return -1;
    }
    BackendCaps backendCaps = s.backend->caps();
    uint32_t bits = 0;
    // Both background bits come from the read capability, so at most one is set; QEMU gets the
    // TRUE bit although its writes are StopMode.
    bits |= backendCaps.backgroundRead == BackgroundAccess::True ? TELVOPROBE_CAP_BMA_TRUE : 0u;
    bits |= backendCaps.backgroundRead == BackgroundAccess::StopMode ? TELVOPROBE_CAP_BMA_STOP_MODE : 0u;
    bits |= backendCaps.softwareBreakpoints ? TELVOPROBE_CAP_SOFT_BP : 0u;
    bits |= backendCaps.hardwareBreakpoints ? TELVOPROBE_CAP_HARD_BP : 0u;
    bits |= backendCaps.watchpoints ? TELVOPROBE_CAP_WATCHPOINTS : 0u;
    bits |= backendCaps.watchValueMatch ? TELVOPROBE_CAP_VALUE_MATCH : 0u;
    bits |= backendCaps.reset ? TELVOPROBE_CAP_RESET : 0u;
    bits |= backendCaps.flashProgramming ? TELVOPROBE_CAP_FLASH : 0u;
    bits |= backendCaps.swo ? TELVOPROBE_CAP_SWO : 0u;
    *caps = bits;
    return 0;
}

int TELVOPROBE_ReadConsole(char *buffer, uint32_t size)
{
    if (!buffer) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    if (s.state != SessionState::Connected || !s.backend) {
        return -1;
    }
    // The count is returned as int, so the request is capped at INT32_MAX.
    const size_t limit = std::min<size_t>(size, size_t(INT32_MAX));
    return int(s.backend->readConsole(buffer, limit));
}

} // extern "C"
