// Guest RAM of a QEMU this library started, read straight from the emulator's own memory through
// /proc/<pid>/mem: no monitor request per read, so the high-speed sampler keeps its rate however busy
// QEMU's monitor is. Where QEMU keeps each stretch of RAM comes from its monitor ("gpa2hva"), asked
// once per stretch when the reader is opened.
//
// Only the child process the backend started is read, opened while it is alive and not reaped: the
// open binds the file to that process's memory, so a later reuse of its process id cannot redirect a
// read. Reads only; the file is closed when the last owner lets go (the backend at close, the sampler
// when it ends).
#pragma once

#include "platform/probe/src/backends/backend.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorta {

// One stretch of guest-physical RAM and where QEMU holds it in its own address space.
struct GuestRamArea
{
    uint64_t first = 0; // guest-physical, inclusive
    uint64_t last = 0;
    uint64_t hostAddress = 0; // QEMU's virtual address of `first`
};

class QemuGuestRam : public DirectReader
{
public:
    // Asks the monitor where QEMU keeps one guest-physical address: kBackendOk with *hostAddress.
    using HostAddressFn = std::function<int(uint64_t guestAddress, uint64_t *hostAddress)>;

    // The memory of process pid and the RAM stretches [first, last] it is asked to serve. A stretch
    // is left out when the monitor places its first and last byte at a different distance in QEMU's
    // memory than in the guest's (so it is not one block there) or its first byte cannot be read.
    // Null with *error when no stretch is left or the memory cannot be opened.
    static std::shared_ptr<QemuGuestRam> open(pid_t pid,
                                              const std::vector<std::pair<uint64_t, uint64_t>> &ram,
                                              const HostAddressFn &hostAddressOf, std::string *error);
    ~QemuGuestRam() override;
    QemuGuestRam(const QemuGuestRam &) = delete;
    QemuGuestRam &operator=(const QemuGuestRam &) = delete;

    bool covers(uint64_t address, uint32_t size) const override;
    int read(uint64_t address, uint32_t size, uint8_t *data) const override;
    const std::vector<GuestRamArea> &areas() const { return areas_; }

private:
    QemuGuestRam() = default;
    const GuestRamArea *areaOf(uint64_t address, uint32_t size) const;
    // Reads size bytes at QEMU's address `at`: kBackendOk, kErrTarget (not mapped there) or kErrLost.
    int copy(uint64_t at, uint32_t size, uint8_t *data) const;

    int fd_ = -1;                     // /proc/<pid>/mem, read-only; set once in open()
    std::vector<GuestRamArea> areas_; // disjoint, sorted by first; set once in open()
};

} // namespace vorta
