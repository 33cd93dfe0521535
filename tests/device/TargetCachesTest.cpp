// The memory image's and the register cache's edge cases, the image in both layouts.

#include "device/caches/TargetCaches.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreHostServices.h"
#include "device/registers/RegCache.h"

#include "common/IdleDeviceCaches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr U64 kPage = MEM_IMAGE_PAGE_SIZE;

// Takes ints so that hex literals, status constants and U8 variables mix in one list; each value
// is cut to its low 8 bits.
std::vector<U8> Bytes(std::initializer_list<int> values)
{
    std::vector<U8> bytes;
    for (int value : values)
        bytes.push_back(static_cast<U8>(value));
    return bytes;
}

// An image of its own in the layout of the parameter's address size.
class MemImageLayout : public ::testing::TestWithParam<U32>
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the image
    // without checking it. The layout is selected before Init starts the image, here with byte
    // order 0, little-endian.
    void SetUp() override
    {
        ASSERT_NE(Image(), nullptr);
        MemImage_SelectLayout(Image(), GetParam());
        MemImage_Init(Image(), 0);
    }
    MEM_IMAGE *Image() const { return m_Image.get(); }
    bool Is32() const { return GetParam() <= 4; }
    // Read accepts null for the output that is not wanted. Its merged return value is dropped
    // here, so tests that care about it call MemImage_Read or MemImage_GetStatus themselves.
    std::vector<U8> Statuses(U64 address, U32 length, const char *zone = nullptr)
    {
        std::vector<U8> statuses(length);
        MemImage_Read(Image(), zone, address, length, nullptr, statuses.data());
        return statuses;
    }
    // The counterpart of Statuses: bytes that are not valid come back as zeros, so a zero here
    // does not tell whether the byte is known.
    std::vector<U8> Data(U64 address, U32 length, const char *zone = nullptr)
    {
        std::vector<U8> data(length);
        MemImage_Read(Image(), zone, address, length, data.data(), nullptr);
        return data;
    }

private:
    // googletest builds a new fixture object for each test and layout, so no bytes, marks or
    // spaces carry over from one test to the next.
    const MEM_IMAGE_PTR m_Image{MemImage_Create()};
};

// Gives the suffix of the test names, which may hold only letters, digits and underscores.
std::string LayoutName(const ::testing::TestParamInfo<U32> &info)
{
    return info.param <= 4 ? "Layout32" : "Layout64";
}

} // namespace

// Runs each TEST_P twice, with address sizes 4 and 8; expectations that differ between the two ask
// Is32().
INSTANTIATE_TEST_SUITE_P(Layouts, MemImageLayout, ::testing::Values(4u, 8u), LayoutName);

TEST_P(MemImageLayout, NeverStoredBytesReadAsInvalidZerosWithoutGrowing)
{
    EXPECT_EQ(MemImage_GetLayout(Image()), Is32() ? MEM_IMAGE_LAYOUT_32 : MEM_IMAGE_LAYOUT_64);
    const U64 pages = MemImage_GetPageCount(Image());
    // The 0xEE fill proves that Read writes its outputs even for unknown bytes: a buffer left
    // alone would not compare equal to zeros.
    std::vector<U8> data(16, 0xEE), statuses(16, 0xEE);
    EXPECT_EQ(MemImage_Read(Image(), nullptr, 0x20000000, 16, data.data(), statuses.data()), DATA_INVALID);
    EXPECT_EQ(data, std::vector<U8>(16, 0));
    EXPECT_EQ(statuses, std::vector<U8>(16, DATA_INVALID));

    // Ranges typed by a user or a script (2 GiB spans, high in a 64-bit space)
    // allocate nothing when they are read, searched or marked invalid.
    const U64 far = Is32() ? 0x80000000ull : 0x7000000000000000ull;
    // In the 32-bit layout the range starts in the middle of the address space, so a length of up
    // to 2 GiB still ends within it and is not cut.
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, far, MEM_IMAGE_MAX_LENGTH), DATA_INVALID);
    U64 position = 0;
    EXPECT_EQ(MemImage_FindStatus(Image(), nullptr, far, MEM_IMAGE_MAX_LENGTH, DATA_VALID, &position),
              MEM_IMAGE_NOT_FOUND);
    // A failed search overwrites the position with all ones. It started as 0, so an untouched
    // output would show.
    EXPECT_EQ(position, ~U64(0));
    EXPECT_EQ(MemImage_FindStatus(Image(), nullptr, far, MEM_IMAGE_MAX_LENGTH, DATA_INVALID, &position),
              MEM_IMAGE_FOUND);
    // Never stored bytes count as invalid, so the search matches at the first address without
    // needing a page.
    EXPECT_EQ(position, far);
    EXPECT_GT(MemImage_SetStatus(Image(), nullptr, far, MEM_IMAGE_MAX_LENGTH, DATA_INVALID), 0);
    // Counts are ints: a longer range is refused whole.
    EXPECT_EQ(MemImage_SetStatus(Image(), nullptr, 0, 0x80000000u, DATA_VALID), 0);
    // The buffer's contents do not matter here: an 8-byte value with unknown bytes is reported as
    // invalid and must not create a page either.
    EXPECT_EQ(MemImage_ReadValue(Image(), nullptr, far, 8, data.data()), DATA_INVALID);
    // Compared with the count taken at the start, after all the large ranges: none of the calls
    // above may have allocated.
    EXPECT_EQ(MemImage_GetPageCount(Image()), pages);
}

TEST_P(MemImageLayout, WritesAcrossPagesAndReadsBack)
{
    // The last byte of a page: 0xAB lands there and 0xCD on the first byte of the next page, so a
    // write of two bytes needs two pages.
    const U64 last = 0x20000000 + kPage - 1;
    const std::vector<U8> two = Bytes({0xAB, 0xCD});
    EXPECT_EQ(MemImage_Write(Image(), nullptr, last, 2, two.data(), nullptr), 2);
    EXPECT_EQ(MemImage_GetPageCount(Image()), 2u);
    EXPECT_EQ(Data(last, 2), two);
    // The literals are status codes: 0 valid, 1 failed, 2 pending, 3 invalid. The two neighbours
    // share the new pages but were never stored, so they must stay 3.
    EXPECT_EQ(Statuses(last - 1, 4), Bytes({3, 0, 0, 3}));
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, last, 2), DATA_VALID);

    // Given statuses travel with the bytes; null data, length 0 store nothing.
    const std::vector<U8> statuses = Bytes({1, 2});
    // The count returned covers all bytes stored with a status, not just valid ones: failed and
    // pending still give 2.
    EXPECT_EQ(MemImage_Write(Image(), nullptr, last, 2, two.data(), statuses.data()), 2);
    EXPECT_EQ(Statuses(last, 2), statuses);
    EXPECT_EQ(MemImage_Write(Image(), nullptr, last, 2, nullptr, nullptr), -1);
    EXPECT_EQ(MemImage_Write(Image(), nullptr, last, 0, two.data(), nullptr), -1);

    // Invalidation forgets the bytes and gives their pages back.
    MemImage_InvalidateAll(Image());
    EXPECT_EQ(MemImage_GetPageCount(Image()), 0u);
    // Both buffers start with values that would fail the checks, 0xEE as data and 0 (valid) as
    // status, so the zeros and threes below must come from the read.
    std::vector<U8> data(2, 0xEE), after(2);
    EXPECT_EQ(MemImage_Read(Image(), nullptr, last, 2, data.data(), after.data()), DATA_INVALID);
    EXPECT_EQ(data, Bytes({0, 0}));
    EXPECT_EQ(after, Bytes({3, 3}));
}

TEST_P(MemImageLayout, ValuesFollowTheByteOrder)
{
    struct Case
    {
        int BigEndian;
        std::vector<U8> Stored;
    };
    // For 0x11223344 at 0x1000, big-endian puts 0x11 at the lowest address and little-endian puts
    // 0x44 there.
    const Case cases[] = {{1, Bytes({0x11, 0x22, 0x33, 0x44})}, {0, Bytes({0x44, 0x33, 0x22, 0x11})}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.BigEndian ? "big" : "little");
        // The byte order is set at Init, so each case starts the image anew instead of switching
        // it in place.
        MemImage_Init(Image(), c.BigEndian);
        const U32 value = 0x11223344;
        EXPECT_EQ(MemImage_WriteValue(Image(), nullptr, 0x1000, 4, reinterpret_cast<const U8 *>(&value)), 0);
        // Looks at the raw bytes, because a round trip alone would also pass if the write and the
        // read both ignored the byte order.
        EXPECT_EQ(Data(0x1000, 4), c.Stored);
        U32 back = 0;
        EXPECT_EQ(MemImage_ReadValue(Image(), nullptr, 0x1000, 4, reinterpret_cast<U8 *>(&back)), DATA_VALID);
        EXPECT_EQ(back, value);
    }
    // Only 1, 2, 4 and 8 bytes are values; a value with unknown bytes leaves the output alone.
    U64 value = 0x55;
    EXPECT_EQ(MemImage_WriteValue(Image(), nullptr, 0x1000, 3, reinterpret_cast<const U8 *>(&value)), -1);
    EXPECT_EQ(MemImage_ReadValue(Image(), nullptr, 0x1000, 3, reinterpret_cast<U8 *>(&value)), DATA_INVALID);
    // The bytes at 0x1002 and 0x1003 are known from the last case, those at 0x1004 and 0x1005 are
    // not, so the whole value is unknown. Unlike MemImage_Read, which zeroes unknown bytes,
    // ReadValue must leave the 0x55 in place.
    EXPECT_EQ(MemImage_ReadValue(Image(), nullptr, 0x1002, 4, reinterpret_cast<U8 *>(&value)), DATA_INVALID);
    EXPECT_EQ(value, 0x55u);
}

TEST_P(MemImageLayout, StatusesMergeOverARange)
{
    struct Case
    {
        std::vector<U8> Statuses;
        int Merged;
    };
    // The merged status is the highest code in the range: valid, then failed, then pending, then
    // invalid. So {0, 1, 2} gives pending, and one unknown byte makes the whole range unknown.
    const Case cases[] = {
        {Bytes({0, 0, 0}), DATA_VALID},   {Bytes({1, 1}), DATA_FAILED},        {Bytes({0, 1}), DATA_FAILED},
        {Bytes({0, 1, 2}), DATA_PENDING}, {Bytes({0, 1, 2, 3}), DATA_INVALID}, {Bytes({2, 2}), DATA_PENDING},
    };
    const std::vector<U8> data(8, 0x5A);
    for (const Case &c : cases) {
        const U32 length = static_cast<U32>(c.Statuses.size());
        // The cases share one address but differ in length. Each stores exactly the range it then
        // reads, so statuses left by a longer case cannot reach the result.
        ASSERT_EQ(MemImage_Write(Image(), nullptr, 0x400, length, data.data(), c.Statuses.data()),
                  int(length));
        // With both outputs null, Read is a pure status query and must agree with GetStatus and
        // with merging the statuses one by one.
        EXPECT_EQ(MemImage_Read(Image(), nullptr, 0x400, length, nullptr, nullptr), c.Merged);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0x400, length), c.Merged);
        int folded = c.Statuses[0];
        for (U8 status : c.Statuses)
            folded = MemImage_MergeStatus(folded, status);
        EXPECT_EQ(folded, c.Merged);
    }
    // The register cache ranks statuses in the same way; the worse one comes first here, to show
    // that the order of the arguments does not decide.
    EXPECT_EQ(RegCache_MergeStatus(DATA_FAILED, DATA_VALID), DATA_FAILED);
}

TEST_P(MemImageLayout, AddressLimitsOfTheLayout)
{
    const U64 beyond32 = 0x100000000ull;
    const U8 byte = 0x77;
    // The two layouts treat a range that runs over their end differently: the 32-bit one cuts it,
    // the 64-bit one refuses it.
    if (Is32()) {
        // Every ranged operation refuses the first address above 32 bits.
        EXPECT_EQ(MemImage_Read(Image(), nullptr, beyond32, 1, nullptr, nullptr), DATA_INVALID);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, beyond32, 1), DATA_INVALID);
        EXPECT_EQ(MemImage_Write(Image(), nullptr, beyond32, 1, &byte, nullptr), -1);
        // SetStatus reports a refusal as 0 bytes marked, whereas Write uses -1; callers cannot
        // test both in the same way.
        EXPECT_EQ(MemImage_SetStatus(Image(), nullptr, beyond32, 1, DATA_VALID), 0);
        // A range that runs over the top is cut there; the part beyond stays unknown.
        const std::vector<U8> four(4, 0x11);
        // Only 0xFFFFFFFE and 0xFFFFFFFF exist in this layout, so 2 of the 4 bytes are stored. The
        // short count is the caller's only sign of the cut.
        EXPECT_EQ(MemImage_Write(Image(), nullptr, 0xFFFFFFFE, 4, four.data(), nullptr), 2);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0xFFFFFFFE, 2), DATA_VALID);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0xFFFFFFFE, 4), DATA_INVALID);
    } else {
        EXPECT_EQ(MemImage_Write(Image(), nullptr, beyond32, 1, &byte, nullptr), 1);
        EXPECT_EQ(Data(beyond32, 1), Bytes({0x77}));
        // The last address of all. Address plus length wraps to 0 here, yet the range is valid, so
        // a bounds check must not simply compare that sum with the start.
        EXPECT_EQ(MemImage_Write(Image(), nullptr, ~U64(0), 1, &byte, nullptr), 1);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, ~U64(0), 1), DATA_VALID);
        // A range past 2^64 is refused whole.
        const std::vector<U8> two(2, 0x22);
        EXPECT_EQ(MemImage_Write(Image(), nullptr, ~U64(0), 2, two.data(), nullptr), -1);
        // The byte at the last address is valid from the write above, but a range that wraps is
        // answered as a whole with invalid.
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, ~U64(0), 2), DATA_INVALID);
        EXPECT_EQ(MemImage_SetStatus(Image(), nullptr, ~U64(0), 2, DATA_VALID), 0);
    }
}

TEST_P(MemImageLayout, SpacesAreNamedZonesAndLimitedToSixteen)
{
    const U8 byte = 0x42;
    // The default space is the null and the empty name alike.
    EXPECT_EQ(MemImage_Write(Image(), "", 0x10, 1, &byte, nullptr), 1);
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0x10, 1), DATA_VALID);
    EXPECT_EQ(MemImage_GetStatus(Image(), "Flash", 0x10, 1), DATA_INVALID);
    // Asking for a status in "Flash" above must not have created the space; otherwise mere queries
    // would use up the limited number of spaces.
    EXPECT_FALSE(MemImage_HasSpace(Image(), "Flash"));
    // The default space already takes one of the sixteen, so Zone1 to Zone15 fill the rest.
    for (int i = 1; i < int(MEM_IMAGE_MAX_SPACES); ++i) {
        const std::string zone = "Zone" + std::to_string(i);
        ASSERT_EQ(MemImage_Write(Image(), zone.c_str(), 0x10, 1, &byte, nullptr), 1) << zone;
    }
    // A seventeenth cannot be made: stores fail, reads report unknown.
    EXPECT_EQ(MemImage_Write(Image(), "Zone16", 0x10, 1, &byte, nullptr), -1);
    // Marks need a space too, even though they need no page, so they fail here just as stores do.
    EXPECT_EQ(MemImage_SetStatus(Image(), "Zone16", 0x10, 1, DATA_VALID), 0);
    EXPECT_EQ(MemImage_GetStatus(Image(), "Zone16", 0x10, 1), DATA_INVALID);
    // Invalidating one space leaves the others.
    MemImage_InvalidateSpace(Image(), "Zone3");
    EXPECT_EQ(MemImage_GetStatus(Image(), "Zone3", 0x10, 1), DATA_INVALID);
    // Zone4 holds the same address as Zone3, so a clear that went by address alone would show
    // here.
    EXPECT_EQ(MemImage_GetStatus(Image(), "Zone4", 0x10, 1), DATA_VALID);

    // A name longer than a space keeps is cut, and finds its space again.
    MemImage_Init(Image(), 0);
    // The image was started anew just before this, since all sixteen spaces were taken and the
    // long name needs a free one.
    const std::string longName(200, 'z');
    EXPECT_EQ(MemImage_Write(Image(), longName.c_str(), 0x10, 1, &byte, nullptr), 1);
    EXPECT_EQ(MemImage_GetStatus(Image(), longName.c_str(), 0x10, 1), DATA_VALID);
    // The lookup cuts the name in the same way as the store. It follows that two zones whose names
    // differ only beyond the kept length share one space.
    EXPECT_EQ(MemImage_GetStatus(Image(), std::string(MEM_IMAGE_MAX_NAME, 'z').c_str(), 0x10, 1), DATA_VALID);
    // Clearing forgets every space, the default one too.
    MemImage_Clear(Image());
    // Stronger than invalidating: after Clear not even the default space exists, until a store or
    // Init makes it again.
    EXPECT_FALSE(MemImage_HasSpace(Image(), nullptr));
    EXPECT_EQ(MemImage_GetPageCount(Image()), 0u);
}

TEST_P(MemImageLayout, FindStatusGivesTheFirstMatchOrNone)
{
    const std::vector<U8> data(8, 0);
    // Laid across a page border: valid at kPage - 4 and - 3, failed at - 2, pending at - 1, then
    // four valid bytes at the start of the next page.
    const std::vector<U8> statuses = Bytes({0, 0, 1, 2, 0, 0, 0, 0});
    ASSERT_EQ(MemImage_Write(Image(), nullptr, kPage - 4, 8, data.data(), statuses.data()), 8);
    struct Case
    {
        const char *Zone;
        U64 Address;
        U32 Length;
        U8 Status;
        U64 Position;
    };
    const U64 none = ~U64(0);
    // An address the layout refuses: the first one above 32 bits, or the last 64-bit one, which
    // with a length of 2 runs past 2^64.
    const U64 pastEnd = Is32() ? 0x100000000ull : ~U64(0);
    // Among these, valid from kPage - 2 must skip the failed and the pending byte and match on the
    // next page. Failed over 2 bytes from kPage - 4 misses the match just behind its end. Invalid
    // over 12 bytes finds the first byte never stored. A missing zone, length 0 and a refused
    // range find nothing, not even invalid.
    const Case cases[] = {
        {nullptr, kPage - 4, 8, DATA_FAILED, kPage - 2},   {nullptr, kPage - 4, 8, DATA_PENDING, kPage - 1},
        {nullptr, kPage - 2, 8, DATA_VALID, kPage},        {nullptr, kPage - 4, 2, DATA_FAILED, none},
        {nullptr, kPage - 4, 12, DATA_INVALID, kPage + 4}, {"NoSuchZone", kPage - 4, 8, DATA_VALID, none},
        {nullptr, kPage - 4, 0, DATA_VALID, none},         {nullptr, pastEnd, 2, DATA_INVALID, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Address) + "+" + std::to_string(c.Length) + " status " +
                     std::to_string(c.Status));
        U64 position = 0;
        EXPECT_EQ(MemImage_FindStatus(Image(), c.Zone, c.Address, c.Length, c.Status, &position),
                  c.Position == none ? MEM_IMAGE_NOT_FOUND : MEM_IMAGE_FOUND);
        EXPECT_EQ(position, c.Position);
    }
}

// Marks need no page, and a page that keeps no valid byte is given back: the statuses read
// back the same either way.
TEST_P(MemImageLayout, MarksCreateNoPagesAndPagesWithoutValidBytesAreGivenBack)
{
    const U64 base = 0x20000000;
    const std::vector<U8> page(kPage, 0x5A);
    struct Case
    {
        const char *Name;
        bool StoreFirst; // a page of valid bytes is stored before the mark
        U32 Length;      // of the mark, from base
        U8 Status;
        // Pages held after the mark. A page stays only while it has at least one valid byte.
        U64 PagesAfter;
    };
    // In the last case the upper half of the page stays valid, so its page must be kept; in the
    // other stored cases the mark covers all valid bytes and the page goes.
    const Case cases[] = {
        {"pending over 16 MiB", false, 16u << 20, DATA_PENDING, 0},
        {"failed over 16 MiB", false, 16u << 20, DATA_FAILED, 0},
        {"failed over a stored page", true, U32(kPage), DATA_FAILED, 0},
        {"pending over a stored page", true, U32(kPage), DATA_PENDING, 0},
        {"invalid over a stored page", true, U32(kPage), DATA_INVALID, 0},
        {"failed over half a stored page", true, U32(kPage / 2), DATA_FAILED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Init drops the pages and marks of the case before, so PagesAfter counts from zero.
        MemImage_Init(Image(), 0);
        if (c.StoreFirst)
            ASSERT_EQ(MemImage_Write(Image(), nullptr, base, U32(kPage), page.data(), nullptr), int(kPage));
        // The count returned is the full length even where no page exists, because marks are kept
        // apart from pages.
        EXPECT_EQ(MemImage_SetStatus(Image(), nullptr, base, c.Length, c.Status), int(c.Length));
        EXPECT_EQ(MemImage_GetPageCount(Image()), c.PagesAfter);
        EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, base, c.Length), c.Status);
        // Reads the last two marked bytes and the two behind them, to show that the mark ends
        // exactly at its length. Behind a half-marked page lie valid bytes, in the other cases
        // bytes never stored.
        const std::vector<U8> statuses = Statuses(base + c.Length - 2, 4);
        EXPECT_EQ(statuses, Bytes({c.Status, c.Status, c.PagesAfter ? DATA_VALID : DATA_INVALID,
                                   c.PagesAfter ? DATA_VALID : DATA_INVALID}));
        U64 position = 0;
        EXPECT_EQ(MemImage_FindStatus(Image(), nullptr, base - 8, c.Length + 16, c.Status, &position),
                  MEM_IMAGE_FOUND);
        // The search starts 8 bytes before the mark, and those bytes were never stored. They match
        // a search for invalid at once, while any other status is first met at base.
        EXPECT_EQ(position, c.Status == DATA_INVALID ? base - 8 : base);
    }
    // A read result without one valid byte stores its statuses, not a page.
    MemImage_Init(Image(), 0);
    const std::vector<U8> failed(kPage, DATA_FAILED);
    // All bytes count as stored although their data is dropped: the return value says that the
    // statuses were taken, not that the data can be read back.
    EXPECT_EQ(MemImage_Write(Image(), nullptr, base, U32(kPage), page.data(), failed.data()), int(kPage));
    EXPECT_EQ(MemImage_GetPageCount(Image()), 0u);
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, base, U32(kPage)), DATA_FAILED);
    // A stored page takes over the marks of its bytes.
    const U8 byte = 0x11;
    EXPECT_EQ(MemImage_Write(Image(), nullptr, base + 5, 1, &byte, nullptr), 1);
    // The new page holds one valid byte, and its neighbours keep the failed status they had as
    // marks. Without that takeover a single store would turn failed bytes into unknown ones.
    EXPECT_EQ(Statuses(base + 4, 3), Bytes({DATA_FAILED, DATA_VALID, DATA_FAILED}));
    EXPECT_EQ(MemImage_GetPageCount(Image()), 1u);
}

// Reads of 256 MiB over scattered ranges, some mapped (data arrives) and some not (the read
// fails), as the data manager makes them: the pages stay under the cap, failed ranges stay
// failed, what is still held reads back right, and invalidation gives every page back.
TEST_P(MemImageLayout, ScatteredReadsOf256MiBStayUnderTheCap)
{
    constexpr U64 kSlot = 256 * 1024; // one range at most per slot: ranges never overlap
    constexpr U64 kTotal = 256ull << 20;
    // A fixed seed, so that a failing sequence can be run again.
    std::mt19937 rng(71);
    // One entry per slot of the 32-bit space, 16,384 in all. Shuffling them and taking them in
    // turn scatters the ranges without using a slot twice.
    std::vector<U64> order(0x100000000ull / kSlot);
    std::iota(order.begin(), order.end(), U64(0));
    std::shuffle(order.begin(), order.end(), rng);
    struct RANGE
    {
        U64 Address;
        U32 Length;
        bool Mapped;
    };
    std::vector<RANGE> ranges;
    // The expected byte is computed from its address, so nothing has to be kept for the comparison
    // and a byte returned for the wrong address is likely to differ.
    auto patternAt = [](U64 address) { return U8((address * 2654435761u) >> 13); };
    U64 read = 0;
    U64 peak = 0;
    std::vector<U8> data;
    // Ends on the bytes read, not on a count of ranges. A length averages about 133,000 bytes, so
    // some 2,000 slots are used and the shuffled list does not run out.
    for (size_t i = 0; read < kTotal; i++) {
        // At most kSlot - 17 bytes long. With a start offset of up to 15 the range still ends
        // inside its slot, which keeps ranges from overlapping.
        const U32 length = 4096 + U32(rng() % (kSlot - 4096 - 16));
        // About two thirds of the ranges are mapped. The small offset leaves most ranges
        // unaligned, so the first and last pages of a range are partly filled.
        const RANGE range{order[i] * kSlot + (rng() % 16), length, rng() % 3 != 0};
        // Each read first marks its range pending, then replaces the mark with data or with a
        // failure, so both changes are tested under the cap.
        ASSERT_EQ(MemImage_SetStatus(Image(), nullptr, range.Address, length, DATA_PENDING), int(length));
        if (range.Mapped) {
            data.resize(length);
            for (U32 b = 0; b < length; b++)
                data[b] = patternAt(range.Address + b);
            ASSERT_EQ(MemImage_Write(Image(), nullptr, range.Address, length, data.data(), nullptr),
                      int(length));
        } else {
            ASSERT_EQ(MemImage_SetStatus(Image(), nullptr, range.Address, length, DATA_FAILED), int(length));
        }
        // Sampled after every range, since a count taken at the end would miss a cap that was
        // exceeded for a while.
        peak = std::max(peak, MemImage_GetPageCount(Image()));
        ranges.push_back(range);
        read += length;
    }
    EXPECT_LE(peak, U64(MEM_IMAGE_MAX_PAGES));
    EXPECT_GT(peak, U64(MEM_IMAGE_MAX_PAGES) / 2) << "the mapped ranges alone pass the cap";

    // Failed ranges keep their status; a mapped range reads back its bytes or, where its page
    // was given back, invalid; the newest mapped ranges are all still held.
    U64 newestHeld = 0;
    bool evictedSeen = false;
    // Goes from the newest range to the oldest, so that newestHeld can add up whole ranges until
    // the first one that lost a page. Decrementing inside the condition keeps the unsigned index
    // from wrapping at 0.
    for (size_t i = ranges.size(); i-- > 0;) {
        const RANGE &range = ranges[i];
        SCOPED_TRACE(std::to_string(range.Address) + "+" + std::to_string(range.Length));
        std::vector<U8> got(range.Length), statuses(range.Length);
        const int merged =
            MemImage_Read(Image(), nullptr, range.Address, range.Length, got.data(), statuses.data());
        if (!range.Mapped) {
            // A failed range has no valid byte and so no page that could be given back; its status
            // has to survive however much is stored after it.
            ASSERT_EQ(merged, DATA_FAILED);
            continue;
        }
        for (U32 b = 0; b < range.Length; b++) {
            // A byte whose page was given back must read as invalid. Were the pending mark from
            // before the store to come back, a caller would wait for a read that is long done.
            ASSERT_TRUE(statuses[b] == DATA_VALID || statuses[b] == DATA_INVALID) << b;
            if (statuses[b] == DATA_VALID)
                ASSERT_EQ(got[b], patternAt(range.Address + b)) << b;
        }
        // Once an older range has lost a page the sum stops for good, even if a range before it is
        // still complete.
        if (merged != DATA_VALID)
            evictedSeen = true;
        else if (!evictedSeen)
            newestHeld += range.Length;
    }
    // Without any eviction the checks above would prove nothing about the cap.
    EXPECT_TRUE(evictedSeen);
    // Compares bytes with a quarter of the cap's capacity. Partly filled pages at the ends of a
    // range each use up a whole page of the cap but add less than kPage to the sum.
    EXPECT_GE(newestHeld, (U64(MEM_IMAGE_MAX_PAGES) / 4) * kPage);
    EXPECT_LE(MemImage_GetPageCount(Image()), U64(MEM_IMAGE_MAX_PAGES));

    MemImage_InvalidateAll(Image());
    EXPECT_EQ(MemImage_GetPageCount(Image()), 0u);
    // The last range is among the newest and may be failed or mapped; either way invalidation must
    // forget its marks and its bytes.
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, ranges.back().Address, ranges.back().Length),
              DATA_INVALID);
}

// At the cap the page used longest ago goes first; reading a page counts as a use.
TEST_P(MemImageLayout, AtTheCapTheLeastRecentlyUsedPageIsGivenBack)
{
    const U8 byte = 0x33;
    // One valid byte is enough to hold a page, so this fills the cap cheaply and leaves page 0 as
    // the one used longest ago.
    for (U64 i = 0; i < MEM_IMAGE_MAX_PAGES; i++)
        ASSERT_EQ(MemImage_Write(Image(), nullptr, i * kPage, 1, &byte, nullptr), 1);
    EXPECT_EQ(MemImage_GetPageCount(Image()), U64(MEM_IMAGE_MAX_PAGES));
    // Not just a check: the query itself makes page 0 the newest and leaves page 1 as the oldest.
    // Without it the next store would push out page 0.
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0, 1), DATA_VALID); // page 0 is used again
    // The first page beyond the cap. It takes the place of page 1, so the count stays the same.
    ASSERT_EQ(MemImage_Write(Image(), nullptr, MEM_IMAGE_MAX_PAGES * kPage, 1, &byte, nullptr), 1);
    EXPECT_EQ(MemImage_GetPageCount(Image()), U64(MEM_IMAGE_MAX_PAGES));
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 0, 1), DATA_VALID);
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, kPage, 1), DATA_INVALID);
    // Page 2 was next in line and must still be there, so making room cost one page and not a
    // batch.
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, 2 * kPage, 1), DATA_VALID);
}

TEST(RegCache, ReadsStoresAndStatusesPerIndex)
{
    const REG_CACHE_PTR cache{RegCache_Create()};
    ASSERT_NE(cache, nullptr);
    constexpr U32 kCount = 40;
    ASSERT_EQ(RegCache_Init(cache.get(), kCount), 0);
    EXPECT_EQ(RegCache_GetCount(cache.get()), kCount);
    ASSERT_EQ(RegCache_StoreReg(cache.get(), 0, 0x1234), 0);
    // The second index is the first one out of range. It gets value 0 and status failed in its own
    // place, and register 0 beside it is still answered.
    const U32 indexes[] = {0, kCount};
    // ReadRegs points these at arrays the cache owns. Take them again from each call, as a longer
    // list can make the arrays grow.
    const U64 *values = nullptr;
    const U8 *statuses = nullptr;
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 2, indexes, &values, &statuses), DATA_FAILED);
    ASSERT_TRUE(values && statuses);
    EXPECT_EQ(values[0], 0x1234u);
    EXPECT_EQ(statuses[0], DATA_VALID);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(statuses[1], DATA_FAILED);

    // A never-read register is unknown; pending wins over failed, unknown over all.
    const U32 mixed[] = {0, 1, 2};
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 3, mixed, &values, &statuses), DATA_INVALID);
    EXPECT_EQ(RegCache_SetStatus(cache.get(), 1, DATA_PENDING), 0);
    EXPECT_EQ(RegCache_SetStatus(cache.get(), 2, DATA_FAILED), 0);
    // Register 0 is valid, 1 pending and 2 failed, so the merged status is pending; the call
    // before gave invalid because 1 and 2 had never been read.
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 3, mixed, &values, &statuses), DATA_PENDING);
    EXPECT_EQ(RegCache_SetStatus(cache.get(), kCount, DATA_VALID), -1);
    EXPECT_EQ(RegCache_StoreReg(cache.get(), kCount, 1), -1);
    // An empty or a missing list counts as failed, not as valid, although it holds no register
    // that could be bad.
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 0, mixed, &values, &statuses), DATA_FAILED);
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 3, nullptr, &values, &statuses), DATA_FAILED);

    // A list longer than any before grows the output arrays.
    std::vector<U32> many(300, 0);
    // The list names register 0 three hundred times: an index may repeat, and a list may be longer
    // than the cache has registers.
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 300, many.data(), &values, &statuses), DATA_VALID);
    EXPECT_EQ(values[299], 0x1234u);

    RegCache_Invalidate(cache.get());
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 1, indexes, &values, &statuses), DATA_INVALID);
    // Invalidation changes the status and leaves the old value in place, so a caller has to look
    // at the status before using the value.
    EXPECT_EQ(values[0], 0x1234u);

    // Disabled: every read fails and nothing is stored.
    RegCache_Free(cache.get());
    // Free turns the cache off but keeps the object, which can still be called; the smart pointer
    // destroys it at the end.
    EXPECT_FALSE(RegCache_IsEnabled(cache.get()));
    EXPECT_EQ(RegCache_ReadRegs(cache.get(), 1, indexes, &values, &statuses), DATA_FAILED);
    // The output is set to null, so a caller does not go on using the array of an earlier call.
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(RegCache_StoreReg(cache.get(), 0, 1), -1);
    EXPECT_EQ(RegCache_StoreSysReg(cache.get(), "CPACR", 1), -1);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "CPACR", nullptr), DATA_FAILED);
}

TEST(RegCache, SystemRegisterRingKeepsTheNewestThousandByName)
{
    const REG_CACHE_PTR cache{RegCache_Create()};
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(RegCache_Init(cache.get(), 8), 0);
    // djb2 of "Aa" and "B@" is the same: they must still be told apart.
    ASSERT_EQ(RegCache_HashName("Aa"), RegCache_HashName("B@"));
    // Null hashes to 0, whereas an empty name gives the start value of djb2, since no character
    // has been mixed in.
    EXPECT_EQ(RegCache_HashName(nullptr), 0u);
    EXPECT_EQ(RegCache_HashName(""), 5381u);
    // djb2 multiplies by 33 and adds the character, so two-letter names collide when 33 * first +
    // second agree: 33 * 65 + 97 and 33 * 66 + 64 are both 2242. With "Aa" alone stored, "B@" must
    // stay unknown, which needs a comparison of the names and not just of their hashes.
    ASSERT_EQ(RegCache_StoreSysReg(cache.get(), "Aa", 0xA), 0);
    U64 value = 0;
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "B@", &value), DATA_INVALID);
    ASSERT_EQ(RegCache_StoreSysReg(cache.get(), "B@", 0xB), 0);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "Aa", &value), DATA_VALID);
    EXPECT_EQ(value, 0xAu);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "B@", &value), DATA_VALID);
    EXPECT_EQ(value, 0xBu);
    // The newest entry of a name wins.
    ASSERT_EQ(RegCache_StoreSysReg(cache.get(), "Aa", 0xAA), 0);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "Aa", &value), DATA_VALID);
    EXPECT_EQ(value, 0xAAu);
    EXPECT_EQ(RegCache_StoreSysReg(cache.get(), nullptr, 1), -1);
    // The cache is enabled, so a null name is merely unknown; the failed status is kept for a
    // disabled or missing cache.
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), nullptr, &value), DATA_INVALID);

    // 1,001 stores push the first name out; the newer ones stay, also across the wrap.
    RegCache_Invalidate(cache.get());
    // The ring was just invalidated. FIRST and R1 to R1000 make 1,001 entries for 1,000 places, so
    // the store of R1000 pushes FIRST out and leaves R1 as the oldest.
    ASSERT_EQ(RegCache_StoreSysReg(cache.get(), "FIRST", 1), 0);
    for (int i = 1; i < 1001; ++i)
        ASSERT_EQ(RegCache_StoreSysReg(cache.get(), ("R" + std::to_string(i)).c_str(), U64(i)), 0);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "FIRST", &value), DATA_INVALID);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "R1", &value), DATA_VALID);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "R1000", &value), DATA_VALID);
    EXPECT_EQ(value, 1000u);
    RegCache_Invalidate(cache.get());
    // For system registers, too, invalidation makes a stored name unknown again.
    EXPECT_EQ(RegCache_ReadSysReg(cache.get(), "R1000", &value), DATA_INVALID);
    RegCache_Free(cache.get());
}

// Each cache holds its own registers; a missing cache is a disabled one.
TEST(RegCache, CachesAreIndependentAndAMissingOneIsDisabled)
{
    const REG_CACHE_PTR first{RegCache_Create()};
    const REG_CACHE_PTR second{RegCache_Create()};
    ASSERT_TRUE(first && second);
    // A new cache stays disabled until Init gives it a register count.
    EXPECT_FALSE(RegCache_IsEnabled(first.get()));
    ASSERT_EQ(RegCache_Init(first.get(), 8), 0);
    // Four registers still include index 3, so the read from this cache below must give invalid
    // for never read, not failed for out of range.
    ASSERT_EQ(RegCache_Init(second.get(), 4), 0);
    ASSERT_EQ(RegCache_StoreReg(first.get(), 3, 0x1234), 0);
    ASSERT_EQ(RegCache_StoreSysReg(first.get(), "MSP", 0x2000), 0);
    const U32 index = 3;
    const U64 *values = nullptr;
    const U8 *statuses = nullptr;
    EXPECT_EQ(RegCache_ReadRegs(first.get(), 1, &index, &values, &statuses), DATA_VALID);
    EXPECT_EQ(values[0], 0x1234u);
    EXPECT_EQ(RegCache_ReadRegs(second.get(), 1, &index, &values, &statuses), DATA_INVALID);
    U64 value = 0;
    EXPECT_EQ(RegCache_ReadSysReg(second.get(), "MSP", &value), DATA_INVALID);
    EXPECT_EQ(RegCache_GetCount(first.get()), 8u);
    EXPECT_EQ(RegCache_GetCount(second.get()), 4u);

    EXPECT_EQ(RegCache_Init(nullptr, 4), -1);
    EXPECT_FALSE(RegCache_IsEnabled(nullptr));
    EXPECT_EQ(RegCache_GetCount(nullptr), 0u);
    EXPECT_EQ(RegCache_StoreReg(nullptr, 0, 1), -1);
    EXPECT_EQ(RegCache_SetStatus(nullptr, 0, DATA_VALID), -1);
    EXPECT_EQ(RegCache_StoreSysReg(nullptr, "MSP", 1), -1);
    EXPECT_EQ(RegCache_ReadSysReg(nullptr, "MSP", &value), DATA_FAILED);
    EXPECT_EQ(RegCache_ReadRegs(nullptr, 1, &index, &values, &statuses), DATA_FAILED);
    // The pointer still held the array of the second cache from the read above; the failed call
    // must clear it.
    EXPECT_EQ(values, nullptr);
    // These calls return nothing to compare: the check is that they come back when given null.
    RegCache_Invalidate(nullptr);
    RegCache_Free(nullptr);
    RegCache_Destroy(nullptr);
}

// Each image holds its own bytes, so two devices never see each other's memory; a missing image
// holds nothing and takes no store.
TEST(MemImage, ImagesAreIndependentAndAMissingOneHoldsNothing)
{
    const MEM_IMAGE_PTR first{MemImage_Create()};
    const MEM_IMAGE_PTR second{MemImage_Create()};
    ASSERT_TRUE(first && second);
    // Both images start in the same layout, so the later switch of the second one can show that
    // the first keeps its own.
    for (MEM_IMAGE *image : {first.get(), second.get()}) {
        MemImage_SelectLayout(image, 4);
        MemImage_Init(image, 0);
    }
    const std::vector<U8> bytes = Bytes({1, 2, 3, 4});
    ASSERT_EQ(MemImage_Write(first.get(), nullptr, 0x100, 4, bytes.data(), nullptr), 4);
    EXPECT_EQ(MemImage_GetStatus(first.get(), nullptr, 0x100, 4), DATA_VALID);
    // The same address in the other image is unknown and, as the page counts show, holds no page.
    EXPECT_EQ(MemImage_GetStatus(second.get(), nullptr, 0x100, 4), DATA_INVALID);
    EXPECT_EQ(MemImage_GetPageCount(first.get()), 1u);
    EXPECT_EQ(MemImage_GetPageCount(second.get()), 0u);
    MemImage_SelectLayout(second.get(), 8);
    EXPECT_EQ(MemImage_GetLayout(first.get()), MEM_IMAGE_LAYOUT_32);
    EXPECT_EQ(MemImage_GetLayout(second.get()), MEM_IMAGE_LAYOUT_64);

    U8 value[4] = {};
    U64 position = 0;
    EXPECT_EQ(MemImage_Init(nullptr, 0), -1);
    EXPECT_EQ(MemImage_Write(nullptr, nullptr, 0x100, 4, bytes.data(), nullptr), -1);
    EXPECT_EQ(MemImage_WriteValue(nullptr, nullptr, 0x100, 4, bytes.data()), -1);
    // A missing image is reported as a refused range is: 0 from SetStatus, -1 from the writes.
    EXPECT_EQ(MemImage_SetStatus(nullptr, nullptr, 0x100, 4, DATA_VALID), 0);
    EXPECT_EQ(MemImage_Read(nullptr, nullptr, 0x100, 4, value, nullptr), DATA_INVALID);
    EXPECT_EQ(MemImage_ReadValue(nullptr, nullptr, 0x100, 4, value), DATA_INVALID);
    // Although reads call the range invalid, a search for invalid finds nothing here, as no image
    // exists to search.
    EXPECT_EQ(MemImage_FindStatus(nullptr, nullptr, 0x100, 4, DATA_INVALID, &position), MEM_IMAGE_NOT_FOUND);
    EXPECT_FALSE(MemImage_HasSpace(nullptr, nullptr));
    EXPECT_EQ(MemImage_GetPageCount(nullptr), 0u);
    MemImage_InvalidateAll(nullptr);
    MemImage_Clear(nullptr);
    MemImage_Destroy(nullptr);
}

// The plug-in's host services see the existing device's memory image on the GUI thread only,
// zone by zone, and nothing while no device exists.
TEST(TargetCaches, HostServicesReadTheImageOnTheGuiThreadOnly)
{
    TargetCaches_Register();
    const CORE_HOST_PROVIDERS &providers = CoreHost_GetProviders();
    ASSERT_TRUE(providers.ReadMemImage && providers.StoreMemImage);
    const std::vector<U8> bytes = Bytes({1, 2, 3, 4});
    std::vector<U8> back(4);
    // A precondition for the two calls below: a device left over from another test would take the
    // store.
    ASSERT_EQ(CDevice::GetExisting(), nullptr);
    providers.StoreMemImage("", 0x100, 4, bytes.data());
    // The store before this had nowhere to go and must be dropped quietly. The provider answers 0
    // or -1, not one of the data statuses.
    EXPECT_EQ(providers.ReadMemImage("", 0x100, 4, back.data()), -1);
    // Created only now, so the calls above ran without a device and the same calls can be repeated
    // with one.
    CIdleDeviceCaches device;
    ASSERT_TRUE(device.IsTheExistingDevice());
    MEM_IMAGE *image = device.Image();
    ASSERT_NE(image, nullptr);
    MemImage_SelectLayout(image, 4);
    MemImage_Init(image, 0);
    providers.StoreMemImage("", 0x100, 4, bytes.data());
    EXPECT_EQ(providers.ReadMemImage("", 0x100, 4, back.data()), 0);
    EXPECT_EQ(back, bytes);
    std::vector<U8> longer(5);
    // Four of the five bytes are known, but the provider answers all or nothing: a part must not
    // pass for a complete read.
    EXPECT_EQ(providers.ReadMemImage("", 0x100, 5, longer.data()), -1);
    // Each zone has its own space: bytes kept for one are not answered for another.
    providers.StoreMemImage("AHB-AP", 0x300, 4, bytes.data());
    EXPECT_EQ(providers.ReadMemImage("", 0x300, 4, back.data()), -1);
    EXPECT_EQ(providers.ReadMemImage("AHB-AP", 0x300, 4, back.data()), 0);
    EXPECT_EQ(back, bytes);
    // Starts as the success value, so just a refusal seen on the other thread can turn it into -1.
    int offThread = 0;
    std::thread other([&] {
        std::vector<U8> buffer(4);
        offThread = providers.ReadMemImage("", 0x100, 4, buffer.data());
        providers.StoreMemImage("", 0x200, 4, bytes.data());
    });
    // Joined before offThread and the image are looked at, so both calls have finished and their
    // results are visible here.
    other.join();
    EXPECT_EQ(offThread, -1);
    // The image is asked directly from this thread, since the refused store reports nothing
    // itself.
    EXPECT_EQ(MemImage_GetStatus(image, nullptr, 0x200, 4), DATA_INVALID);
    TargetCaches_Unregister();
    // Fetched anew after unregistering: the entry must be empty again, so that later calls do not
    // reach this module.
    EXPECT_EQ(CoreHost_GetProviders().ReadMemImage, nullptr);
}
