// Direct reads of guest RAM from a process's memory file, played by this test process itself: its own
// buffers stand for QEMU's RAM blocks, and the "monitor" says where they are.
#include "platform/probe/src/backends/qemu_guest_ram.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

using namespace vorta;

namespace {

constexpr uint64_t kSsram = 0x20000000;
// Lies below kSsram although the test passes it second, so finding it first in the result shows
// that the areas were sorted.
constexpr uint64_t kBlockRam = 0x01000000;
constexpr uint64_t kSplit = 0x30000000; // its two halves lie apart in the host's memory

// The function from monitor() captures this object, so the object must stay alive and in place
// while that function can still be called.
struct OwnMemory
{
    std::vector<uint8_t> ssram = std::vector<uint8_t>(0x1000);
    std::vector<uint8_t> blockRam = std::vector<uint8_t>(0x100);
    std::vector<uint8_t> splitLow = std::vector<uint8_t>(0x100);
    std::vector<uint8_t> splitHigh = std::vector<uint8_t>(0x100);

    OwnMemory()
    {
        // Seven is odd, so 256 neighbouring bytes all differ and a read at a slightly wrong offset
        // shows up. Index 0x123 gives 291 * 7 + 1 = 2038, which is 0xF6 as a byte.
        for (size_t i = 0; i < ssram.size(); ++i)
            ssram[i] = uint8_t(i * 7 + 1);
        for (size_t i = 0; i < blockRam.size(); ++i)
            blockRam[i] = uint8_t(0xA0 ^ i);
    }
    // The monitor's answer for one guest address; none for anything else.
    QemuGuestRam::HostAddressFn monitor()
    {
        return [this](uint64_t guest, uint64_t *host) {
            // Only the first and last byte of an area have an entry; a query in between fails. The
            // split area's ends are 0x1ff apart in the guest but belong to two separate vectors.
            // The ends at 0x40000000 do map a matching 0xfff apart (0x10 to 0x100f), so their
            // distance alone cannot rule that area out.
            const std::map<uint64_t, uint64_t> known = {
                {kSsram, uint64_t(ssram.data())},
                {kSsram + ssram.size() - 1, uint64_t(ssram.data() + ssram.size() - 1)},
                {kBlockRam, uint64_t(blockRam.data())},
                {kBlockRam + blockRam.size() - 1, uint64_t(blockRam.data() + blockRam.size() - 1)},
                {kSplit, uint64_t(splitLow.data())},
                {kSplit + 0x1ff, uint64_t(splitHigh.data() + 0xff)},
                {0x40000000, 0x10}, // "RAM" the host has nothing mapped for
                {0x40000fff, 0x100f},
            };
            auto it = known.find(guest);
            if (it == known.end())
                return int(kErrTarget);
            *host = it->second;
            return int(kBackendOk);
        };
    }
};

} // namespace

TEST(QemuGuestRam, ReadsWhatTheAreasHoldAndCoversNothingElse)
{
    OwnMemory memory;
    std::string note;
    // Both bounds of an area are inclusive, hence the - 1: the first runs from 0x20000000 to
    // 0x20000fff.
    auto ram = QemuGuestRam::open(getpid(),
                                  {{kSsram, kSsram + memory.ssram.size() - 1},
                                   {kBlockRam, kBlockRam + memory.blockRam.size() - 1},
                                   {kSplit, kSplit + 0x1ff},
                                   {0x40000000, 0x40000fff},
                                   {0x50000000, 0x50000fff}},
                                  memory.monitor(), &note);
    ASSERT_TRUE(ram) << note;
    ASSERT_EQ(ram->areas().size(), 2u) << "the split, unmapped and unknown areas are left out";
    EXPECT_EQ(ram->areas()[0].first, kBlockRam) << "sorted by address";
    for (const char *left : {"0x30000000", "0x40000000", "0x50000000"})
        EXPECT_NE(note.find(left), std::string::npos) << note;

    struct Case
    {
        uint64_t address;
        uint32_t size;
        bool covered;
    };
    // 0xffc + 4 is 0x1000, exactly the area's size, while 0xffd + 4 is one byte too many. In the
    // last case address plus size comes to 2.
    const Case cases[] = {
        {kSsram, 4, true},
        {kSsram + 0xffc, 4, true},
        {kSsram + 0xffd, 4, false}, // runs past the area's
                                    // end
        {kSsram - 1, 2, false},
        {kSsram, 0, false},
        {kBlockRam + 0x10, 0x20, true},
        {kSplit, 4, false},
        {0x40000000, 4, false},
        {~0ull - 1, 4, false}, // wraps around
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ram->covers(c.address, c.size), c.covered);
        // The spare byte gives the case of size 0 a real buffer, so its refusal must come from the
        // size.
        std::vector<uint8_t> bytes(c.size + 1);
        const int rc = ram->read(c.address, c.size, bytes.data());
        if (!c.covered) {
            EXPECT_EQ(rc, kErrBadArgument);
            continue;
        }
        ASSERT_EQ(rc, kBackendOk);
        // One comparison picks the buffer because kBlockRam lies below kSsram. Uncovered cases
        // have already left the loop; their addresses could index outside both vectors.
        const uint8_t *source =
            c.address >= kSsram ? &memory.ssram[c.address - kSsram] : &memory.blockRam[c.address - kBlockRam];
        EXPECT_EQ(std::memcmp(bytes.data(), source, c.size), 0);
    }

    // A whole area at once, and what it holds after a change.
    std::vector<uint8_t> all(memory.ssram.size());
    ASSERT_EQ(ram->read(kSsram, uint32_t(all.size()), all.data()), kBackendOk);
    EXPECT_EQ(all, memory.ssram);
    // Changed after open(), so the next read passes only if the reader fetches live memory, not a
    // copy taken earlier.
    memory.ssram[0x123] = 0x5A;
    uint8_t byte = 0;
    ASSERT_EQ(ram->read(kSsram + 0x123, 1, &byte), kBackendOk);
    EXPECT_EQ(byte, 0x5A);
}

TEST(QemuGuestRam, NothingUsableGivesNoReaderAndSaysWhy)
{
    OwnMemory memory;
    std::string why;
    EXPECT_FALSE(QemuGuestRam::open(getpid(), {{0x40000000, 0x40000fff}}, memory.monitor(), &why));
    EXPECT_NE(why.find("none of the RAM"), std::string::npos) << why;
    why.clear();
    EXPECT_FALSE(QemuGuestRam::open(getpid(), {}, memory.monitor(), &why));
    EXPECT_FALSE(why.empty());
    why.clear();
    // The monitor knows both ends of this area, which leaves the process id 0 as the reason for
    // failing.
    EXPECT_FALSE(QemuGuestRam::open(0, {{kSsram, kSsram + 0xfff}}, memory.monitor(), &why));
    EXPECT_FALSE(why.empty());
}
