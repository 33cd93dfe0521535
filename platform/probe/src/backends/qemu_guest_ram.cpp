/*
 * Reads guest RAM out of the emulator's process memory. open() asks hostAddressOf for both ends of
 * each stretch, tries one byte and builds a sorted table. read() then finds the one area holding
 * the range, turns the guest address into a host address and fetches it through copy(), repeating
 * the copy until two agree. Descriptor and table stay as open() left them until the destructor
 * closes the file.
 */
#include "platform/probe/src/backends/qemu_guest_ram.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vorta {

namespace {

// The kernel may copy byte by byte, so a word the target stores during a copy can come out half old
// and half new. Two copies in a row that agree were not torn; after this many the last one is kept.
constexpr int kCopiesToAgree = 4;
// Comparing in pieces repeats only the piece that changed: 1200 bytes are checked as 512, 512 and
// 176.
constexpr uint32_t kCompareChunk = 512;
// Host addresses are offsets of the memory file, which are signed.
constexpr uint64_t kLargestOffset = uint64_t(INT64_MAX);

} // namespace

std::shared_ptr<QemuGuestRam> QemuGuestRam::open(pid_t pid,
                                                 const std::vector<std::pair<uint64_t, uint64_t>> &ram,
                                                 const HostAddressFn &hostAddressOf, std::string *error)
{
    auto fail = [error](const std::string &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    if (pid <= 0)
        return fail("no emulator process");
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    // The constructor is private, which rules out make_shared. From here on an early return closes
    // the descriptor through the destructor.
    std::shared_ptr<QemuGuestRam> memory(new QemuGuestRam());
    memory->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (memory->fd_ < 0)
        return fail("cannot read the emulator's memory: " + std::string(std::strerror(errno)));
    std::string left;
    for (const auto &[first, last] : ram) {
        GuestRamArea area{first, last, 0};
        uint64_t hostLast = 0;
        uint8_t byte = 0;
        // Order matters: the distances are subtracted only once hostLast is known not to lie below
        // the start, and the offset limit is checked before copy() casts to off_t. Guest 0x1000 to
        // 0x1fff at host 0x7f0000001000 must end at 0x7f0000001fff.
        const bool usable = first <= last && hostAddressOf(first, &area.hostAddress) == kBackendOk &&
                            hostAddressOf(last, &hostLast) == kBackendOk && hostLast >= area.hostAddress &&
                            hostLast - area.hostAddress == last - first && hostLast <= kLargestOffset &&
                            memory->copy(area.hostAddress, 1, &byte) == kBackendOk;
        if (usable) {
            memory->areas_.push_back(area);
        } else if (left.size() < 200) {
            char text[48];
            std::snprintf(text, sizeof text, " 0x%" PRIx64, first);
            left += text;
        }
    }
    if (memory->areas_.empty())
        return fail("the emulator placed none of the RAM where it can be read");
    // A non-null result can therefore still come with text in *error, naming the stretches left
    // out.
    if (!left.empty() && error)
        *error = "RAM at" + left + " is read through the monitor";
    // areaOf() does a binary search, which needs this order.
    std::sort(memory->areas_.begin(), memory->areas_.end(),
              [](const GuestRamArea &a, const GuestRamArea &b) { return a.first < b.first; });
    return memory;
}

QemuGuestRam::~QemuGuestRam()
{
    if (fd_ >= 0)
        ::close(fd_);
}

const GuestRamArea *QemuGuestRam::areaOf(uint64_t address, uint32_t size) const
{
    // Working with size - 1 lets a range end on the very last 64-bit address; size 0 is refused
    // first because it would wrap.
    if (size == 0 || address + (size - 1) < address)
        return nullptr;
    // The last area that starts at or below address.
    auto area = std::upper_bound(areas_.begin(), areas_.end(), address,
                                 [](uint64_t a, const GuestRamArea &r) { return a < r.first; });
    if (area == areas_.begin())
        return nullptr;
    --area;
    // The range must fit in one area. Two areas that touch in the guest may lie apart in the host,
    // so a range across both is refused.
    return address + (size - 1) <= area->last ? &*area : nullptr;
}

bool QemuGuestRam::covers(uint64_t address, uint32_t size) const
{
    return areaOf(address, size) != nullptr;
}

int QemuGuestRam::copy(uint64_t at, uint32_t size, uint8_t *data) const
{
    uint32_t done = 0;
    while (done < size) {
        // pread takes its own offset, so concurrent readers share no file position. It may return
        // fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(fd_, data + done, size - done, off_t(at + done));
        if (n > 0) {
            done += uint32_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file: the process's memory is gone. EIO: nothing is mapped there.
        return n < 0 && (errno == EIO || errno == EFAULT) ? kErrTarget : kErrLost;
    }
    return kBackendOk;
}

int QemuGuestRam::read(uint64_t address, uint32_t size, uint8_t *data) const
{
    const GuestRamArea *area = areaOf(address, size);
    if (!area || !data)
        return kErrBadArgument;
    const uint64_t at = area->hostAddress + (address - area->first);
    int rc = copy(at, size, data);
    if (rc != kBackendOk)
        return rc;
    uint8_t again[kCompareChunk];
    for (uint32_t done = 0; done < size;) {
        const uint32_t n = std::min(kCompareChunk, size - done);
        // Counting starts at 2 because the copy of the whole range was the first, which leaves at
        // most three more per piece.
        for (int copies = 2; copies <= kCopiesToAgree; ++copies) {
            if ((rc = copy(at + done, n, again)) != kBackendOk)
                return rc;
            if (std::memcmp(again, data + done, n) == 0)
                break;
            // Keeping the newer bytes makes the next comparison one between neighbouring copies:
            // A, B, B ends after the third.
            std::memcpy(data + done, again, n);
        }
        done += n;
    }
    return kBackendOk;
}

} // namespace vorta
