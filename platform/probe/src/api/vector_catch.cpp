// Vector catch by breakpoints: a debug server has no vector catch of its own (QEMU, plain servers),
// so the library stops at the handlers instead. ARM M: the handlers of the caught exception numbers,
// from the vector table at VTOR. RISC-V: the trap vector at mtvec, for exceptions and interrupts alike.
#include "api/api_common.h"
#include "core/memory_access.h"
#include "telvoprobe_ext.h"

#include <algorithm>

namespace vorta {
namespace {

constexpr uint64_t kVtorAddress = 0xE000ED08;
constexpr uint32_t kMaxExceptionNumber = 511;
constexpr uint32_t kErasedWord = ~0u;

// What the handler search found.
enum HandlerSearch : int
{
    kHandlersFound = 0,
    kHandlersMissing = -1,
    // No vector table in memory yet (a board started without its program, an erased flash): the
    // catch waits for the download or reset that brings one.
    kNoTableYet = 1,
};

bool isBlankWord(uint32_t word)
{
    return word == 0 || word == kErasedWord;
}

int readWord(Session &s, uint64_t address, uint32_t *value)
{
    uint8_t bytes[4];
    if (memaccess_read(s, address, 4, bytes, 4, MemZone::Default) != 4) {
        return -1;
    }
    *value = uint32_t(session_valueFromTarget(s, bytes, 4));
    return 0;
}

// Handler addresses to stop at, without duplicates.
HandlerSearch handlerAddresses(Session &s, std::vector<uint64_t> *addresses)
{
    if (s.vectorCatch.empty()) {
        return kHandlersFound;
    }
    TargetArch arch = s.backend->arch();
    if (arch == TargetArch::RiscV32 || arch == TargetArch::RiscV64) {
        int mtvec = s.backend->registerIndexByName("mtvec");
        uint64_t value = 0;
        if (mtvec < 0 || s.backend->readRegister(mtvec, &value) != kBackendOk) {
            return kHandlersMissing;
        }
        addresses->push_back(value & ~uint64_t(3));
        return kHandlersFound;
    }
    uint32_t vtor = 0;
    if (readWord(s, kVtorAddress, &vtor) < 0) {
        vtor = 0; // servers that cannot read the system control space: the table is at its reset place
    }
    vtor &= ~0x7Fu;
    // A table begins with the initial stack pointer and the reset handler; with both blank there
    // is no program yet, and a blank handler says nothing about the program to come.
    uint32_t initialSp = 0;
    uint32_t reset = 0;
    if (readWord(s, vtor, &initialSp) == 0 && readWord(s, uint64_t(vtor) + 4u, &reset) == 0 &&
        isBlankWord(initialSp) && isBlankWord(reset)) {
        return kNoTableYet;
    }
    for (uint32_t exception : s.vectorCatch) {
        uint32_t handler = 0;
        if (exception == 0 || exception > kMaxExceptionNumber ||
            readWord(s, uint64_t(vtor) + 4u * exception, &handler) < 0 || isBlankWord(handler)) {
            return kHandlersMissing;
        }
        uint64_t address = handler & ~1u;
        if (std::find(addresses->begin(), addresses->end(), address) == addresses->end()) {
            addresses->push_back(address);
        }
    }
    return kHandlersFound;
}

void removeAll(Session &s)
{
    for (BreakpointEntry &bp : s.hiddenBreakpoints) {
        breakpoints_remove(s, bp);
    }
    s.hiddenBreakpoints.clear();
}

} // namespace

int vectorcatch_apply(Session &s)
{
    if (s.state != SessionState::Connected || !s.backend) {
        return 0; // applied at Connect
    }
    if (s.vectorCatch.empty() && s.hiddenBreakpoints.empty()) {
        return 0;
    }
    TransientStop stop(s);
    if (stop.begin() < 0) {
        return -1;
    }
    removeAll(s);
    std::vector<uint64_t> addresses;
    const HandlerSearch search = handlerAddresses(s, &addresses);
    if (search == kNoTableYet) {
        return 0; // applied again when a download or a reset brings the program
    }
    if (search == kHandlersMissing) {
        log_post(LogLevel::Warning, "Vector catch: the exception handlers cannot be found");
        return -1;
    }
    int status = 0;
    for (uint64_t address : addresses) {
        BreakpointEntry bp;
        bp.address = address;
        bp.typeFlags = VORTA_BP_TYPE_ANY;
        bp.rspKind = s.backend->arch() == TargetArch::ArmM ? 2u : 4u;
        if (breakpoints_insert(s, bp) < 0) {
            status = -1;
            continue;
        }
        s.hiddenBreakpoints.push_back(bp);
    }
    return status;
}

} // namespace vorta

using namespace vorta;

extern "C" {

int TELVOPROBE_SetVectorCatch(uint32_t numEntries, const uint32_t *exceptionNumbers)
{
    if (numEntries > 0 && !exceptionNumbers) {
        return -1;
    }
    VORTA_LOCK_OR_RETURN(-1);
    s.vectorCatch.assign(exceptionNumbers, exceptionNumbers + numEntries);
    return vectorcatch_apply(s);
}

} // extern "C"
