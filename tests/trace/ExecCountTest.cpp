#include "trace/counters/ExecCount.h"

#include "common/MemorySnapshotStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Destroys every store it made, so a failed assertion leaves the registry empty for
// the next case.
struct StoreScope
{
    std::vector<EXEC_COUNTER_STORE *> stores;

    EXEC_COUNTER_STORE *Create(U32 addrSize)
    {
        EXEC_COUNTER_STORE *store = ExecCount_Create(addrSize);
        if (store)
            stores.push_back(store);
        return store;
    }
    void Destroy(EXEC_COUNTER_STORE *store)
    {
        std::erase(stores, store);
        ExecCount_Destroy(store);
    }
    ~StoreScope()
    {
        for (EXEC_COUNTER_STORE *store : stores)
            ExecCount_Destroy(store);
    }
};

void PutLE(std::vector<U8> &bytes, U64 value, int size)
{
    for (int i = 0; i < size; i++)
        bytes.push_back(U8(value >> (8 * i)));
}

// A section built from the layout table: tag, length, total, region count, regions.
struct SECTION_REGION
{
    U64 Start;
    std::vector<U64> Counters;
};

std::vector<U8> SectionBytes(U64 total, const std::vector<SECTION_REGION> &regions)
{
    U64 length = 12;
    for (const SECTION_REGION &region : regions)
        length += 16 + 8 * region.Counters.size();
    std::vector<U8> bytes;
    PutLE(bytes, EXEC_COUNT_SECTION_TAG, 8);
    PutLE(bytes, length, 8);
    PutLE(bytes, total, 8);
    PutLE(bytes, regions.size(), 4);
    for (const SECTION_REGION &region : regions) {
        PutLE(bytes, region.Counters.size(), 8);
        PutLE(bytes, region.Start, 8);
        for (U64 value : region.Counters)
            PutLE(bytes, value, 8);
    }
    return bytes;
}

class ExecCountKinds : public ::testing::TestWithParam<U32>
{
};

INSTANTIATE_TEST_SUITE_P(AddrSizes, ExecCountKinds, ::testing::Values(4u, 8u),
                         [](const auto &info) { return "AddrSize" + std::to_string(info.param); });

TEST_P(ExecCountKinds, CountersLandWhereTheyAreWritten)
{
    StoreScope scope;
    EXEC_COUNTER_STORE *store = scope.Create(GetParam());
    ASSERT_NE(store, nullptr);
    const bool wide = GetParam() > 4;

    struct CASE
    {
        const char *What;
        U64 Address;
        bool FitsNarrow;
    };
    const CASE cases[] = {
        {"address 0", 0x0, true},
        {"last halfword of the 31-bit space", 0x7FFFFFFE, true},
        {"top halfword of 32 bits", 0xFFFFFFFE, true},
        {"RV64 address above 4 GiB", 0x1'0000'2000ULL, false},
        {"RV64 address near the top", 0xFFFF'FFFF'FFFF'FFF0ULL, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        const bool fits = wide || c.FitsNarrow;
        EXPECT_EQ(ExecCount_Get(store, c.Address), 0u);
        EXPECT_EQ(ExecCount_Set(store, c.Address, 5), fits ? EXEC_COUNT_OK : EXEC_COUNT_FAILED);
        EXPECT_EQ(ExecCount_Inc(store, c.Address), fits ? EXEC_COUNT_OK : EXEC_COUNT_FAILED);
        EXPECT_EQ(ExecCount_Add(store, c.Address, 10), fits ? EXEC_COUNT_OK : EXEC_COUNT_FAILED);
        EXPECT_EQ(ExecCount_Get(store, c.Address), fits ? 16u : 0u);
        // The neighbouring halfwords are untouched; an odd address shares its halfword's counter.
        EXPECT_EQ(ExecCount_Get(store, c.Address + 2), 0u);
        EXPECT_EQ(ExecCount_Get(store, c.Address + 1), fits ? 16u : 0u);
    }
    if (!wide) // a 32-bit store never aliases an address above 4 GiB onto a low one
        EXPECT_EQ(ExecCount_Get(store, 0x2000), 0u);

    // A run across the 1 MB page border of the page tables fills both sides.
    const U64 first = 0xFFFF8;
    const std::vector<U64> run = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ExecCount_WriteRun(store, first, run.size(), run.data()), EXEC_COUNT_OK);
    std::vector<U64> back(run.size() + 2, 99);
    ExecCount_ReadRun(store, first - 2, back.size(), back.data());
    EXPECT_EQ(back, (std::vector<U64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(ExecCount_Get(store, 0x100000), 5u);

    ExecCount_Clear(store);
    EXPECT_EQ(ExecCount_Get(store, 0x100000), 0u);
    EXPECT_EQ(ExecCount_Get(store, 0), 0u);
    EXPECT_EQ(ExecCount_Set(store, 0x10, 1), EXEC_COUNT_OK); // still usable after a clear
}

TEST_P(ExecCountKinds, MergeAddsEveryCounterOfTheSource)
{
    StoreScope scope;
    EXEC_COUNTER_STORE *destination = scope.Create(GetParam());
    EXEC_COUNTER_STORE *narrow = scope.Create(4);
    EXEC_COUNTER_STORE *wide = scope.Create(8);
    ASSERT_TRUE(destination && narrow && wide);
    ExecCount_Set(destination, 0x100, 1);
    ExecCount_Set(narrow, 0x100, 2);
    ExecCount_Set(narrow, 0x300002, 3);
    ExecCount_Set(wide, 0x100, 4);
    ExecCount_Set(wide, 0x7FFFFFFE, 5);
    ASSERT_EQ(ExecCount_Merge(destination, narrow), EXEC_COUNT_OK);
    ASSERT_EQ(ExecCount_Merge(destination, wide), EXEC_COUNT_OK);
    EXPECT_EQ(ExecCount_Get(destination, 0x100), 7u);
    EXPECT_EQ(ExecCount_Get(destination, 0x300002), 3u);
    EXPECT_EQ(ExecCount_Get(destination, 0x7FFFFFFE), 5u);
    EXPECT_EQ(ExecCount_Get(destination, 0x102), 0u);
    // The stores of the other kind kept their own operations.
    EXPECT_EQ(ExecCount_Get(narrow, 0x300002), 3u);
    EXPECT_EQ(ExecCount_Get(wide, 0x7FFFFFFE), 5u);
}

TEST(ExecCountRegistry, NinthStoreFailsAndTotalsStayWithTheirStores)
{
    StoreScope scope;
    std::vector<EXEC_COUNTER_STORE *> stores;
    for (int i = 0; i < 8; i++) {
        EXEC_COUNTER_STORE *store = scope.Create(i % 2 ? 8 : 4);
        ASSERT_NE(store, nullptr) << i;
        ExecCount_SetTotal(store, 100 + i);
        stores.push_back(store);
    }
    EXPECT_EQ(ExecCount_GetRegisteredCount(), 8u);
    EXPECT_EQ(scope.Create(4), nullptr);
    EXPECT_EQ(scope.Create(8), nullptr);

    scope.Destroy(stores[3]);
    EXPECT_EQ(ExecCount_GetRegisteredCount(), 7u);
    EXPECT_EQ(ExecCount_GetRegistered(3), stores[4]);
    for (int i : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_EQ(ExecCount_GetTotal(stores[i]), U64(100 + i));
    // The destroyed store's page table is handed out again.
    EXPECT_NE(scope.Create(4), nullptr);
}

TEST_P(ExecCountKinds, SectionsRoundTripIncludingTinyRegions)
{
    StoreScope scope;
    EXEC_COUNTER_STORE *source = scope.Create(GetParam());
    ASSERT_NE(source, nullptr);
    ExecCount_SetTotal(source, 1234);
    ExecCount_Set(source, 0x1000, 7);
    ExecCount_Set(source, 0x1006, 9);
    ExecCount_Set(source, 0x20000, 11);
    const EXEC_COUNT_REGION regions[] = {{0x1000, 8}, {0x5000, 0}, {0x6000, 1}, {0x20000, 2}};

    MemoryStream stream;
    SNAPSHOT_STREAM s = stream.Stream();
    ASSERT_EQ(ExecCount_SaveRegions(source, &s, regions, 4), EXEC_COUNT_OK);
    // The bytes follow the section layout exactly.
    EXPECT_EQ(stream.bytes,
              SectionBytes(1234, {{0x1000, {7, 0, 0, 9}}, {0x5000, {}}, {0x6000, {}}, {0x20000, {11}}}));

    EXEC_COUNTER_STORE *target = scope.Create(GetParam());
    ASSERT_NE(target, nullptr);
    ExecCount_Set(target, 0x1002, 50); // covered by the section: overwritten
    ExecCount_Set(target, 0x3000, 60); // outside it: kept
    ASSERT_EQ(ExecCount_Load(target, &s), EXEC_COUNT_OK) << stream.error;
    EXPECT_EQ(stream.readPos, stream.bytes.size());
    EXPECT_EQ(ExecCount_GetTotal(target), 1234u);
    EXPECT_EQ(ExecCount_Get(target, 0x1000), 7u);
    EXPECT_EQ(ExecCount_Get(target, 0x1002), 0u);
    EXPECT_EQ(ExecCount_Get(target, 0x1006), 9u);
    EXPECT_EQ(ExecCount_Get(target, 0x20000), 11u);
    EXPECT_EQ(ExecCount_Get(target, 0x3000), 60u);

    // The next section is not a counter section: -2 and nothing consumed.
    MemoryStream other;
    other.bytes = std::vector<U8>(16, 0xAB);
    SNAPSHOT_STREAM o = other.Stream();
    EXPECT_EQ(ExecCount_Load(target, &o), EXEC_COUNT_OTHER_SECTION);
    EXPECT_EQ(other.readPos, 0u);
}

TEST(ExecCountSection, FiveSaveCyclesInARowKeepTheirCounters)
{
    // The way the debug snapshot saves: four stores of the code profile live, and
    // each save makes a temporary store, merges into it, saves and destroys it.
    StoreScope scope;
    std::vector<EXEC_COUNTER_STORE *> profile;
    for (int i = 0; i < 4; i++)
        profile.push_back(scope.Create(4));
    ExecCount_Set(profile[0], 0x400, 3);
    ExecCount_Set(profile[2], 0x400, 4);
    const EXEC_COUNT_REGION region{0x400, 4};
    for (int cycle = 0; cycle < 5; cycle++) {
        SCOPED_TRACE(cycle);
        EXEC_COUNTER_STORE *temporary = scope.Create(4);
        ASSERT_NE(temporary, nullptr);
        ExecCount_Merge(temporary, profile[0]);
        ExecCount_Merge(temporary, profile[2]);
        MemoryStream stream;
        SNAPSHOT_STREAM s = stream.Stream();
        ASSERT_EQ(ExecCount_SaveRegions(temporary, &s, &region, 1), EXEC_COUNT_OK);
        scope.Destroy(temporary);
        EXPECT_EQ(stream.bytes, SectionBytes(0, {{0x400, {7, 0}}}));
    }
}

TEST(ExecCountSection, DamagedSectionsAreRefusedAndChangeNothing)
{
    StoreScope scope;
    EXEC_COUNTER_STORE *store = scope.Create(4);
    ExecCount_Set(store, 0x100, 42);
    ExecCount_SetTotal(store, 5);

    struct CASE
    {
        const char *What;
        std::vector<U8> Bytes;
    };
    std::vector<CASE> cases;
    {
        std::vector<U8> bytes = SectionBytes(9, {{0x100, {1, 2}}});
        bytes.resize(bytes.size() - 3);
        cases.push_back({"truncated counters", bytes});
    }
    {
        std::vector<U8> bytes;
        PutLE(bytes, EXEC_COUNT_SECTION_TAG, 8);
        PutLE(bytes, 12 + 16, 8);
        PutLE(bytes, 0, 8);
        PutLE(bytes, 1, 4);
        PutLE(bytes, (1ULL << 61) + 1, 8); // a counter count far beyond the length
        PutLE(bytes, 0x100, 8);
        cases.push_back({"counter count beyond the length", bytes});
    }
    {
        std::vector<U8> bytes;
        PutLE(bytes, EXEC_COUNT_SECTION_TAG, 8);
        PutLE(bytes, 12, 8);
        PutLE(bytes, 0, 8);
        PutLE(bytes, 1ULL << 31, 4); // regions the length cannot hold
        cases.push_back({"region count beyond the length", bytes});
    }
    {
        std::vector<U8> bytes = SectionBytes(9, {{0x100, {1, 2}}});
        bytes[8] += 8; // the length claims one counter more than follows
        cases.push_back({"length longer than the regions", bytes});
    }
    cases.push_back({"region past the 32-bit space", SectionBytes(9, {{0xFFFFFFFC, {1, 2, 3}}})});
    {
        std::vector<U8> bytes = SectionBytes(9, {{0x100, {1}}});
        bytes.resize(20);
        cases.push_back({"truncated header", bytes});
    }
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        MemoryStream stream;
        stream.bytes = c.Bytes;
        SNAPSHOT_STREAM s = stream.Stream();
        EXPECT_EQ(ExecCount_Load(store, &s), EXEC_COUNT_FAILED);
        EXPECT_FALSE(stream.error.empty());
        EXPECT_EQ(ExecCount_Get(store, 0x100), 42u);
        EXPECT_EQ(ExecCount_Get(store, 0x102), 0u);
        EXPECT_EQ(ExecCount_GetTotal(store), 5u);
    }
}

// Mutated sections into the loader: it either loads a sound section or refuses it
// and leaves the store as it was; the sanitizer builds watch the memory.
TEST(ExecCountFuzz, MutatedSectionsNeverHurtTheStore)
{
    StoreScope scope;
    EXEC_COUNTER_STORE *narrow = scope.Create(4);
    EXEC_COUNTER_STORE *wide = scope.Create(8);
    const std::vector<U8> seed = SectionBytes(77, {{0x800, {1, 2, 3}}, {0x2000, {}}, {0x100000, {9, 8}}});
    for (EXEC_COUNTER_STORE *store : {narrow, wide})
        ExecCount_Set(store, 0x10, 123);
    std::mt19937_64 random(0x5eed);
    constexpr int ITERATIONS = 3000;
    int loaded = 0;
    for (int i = 0; i < ITERATIONS; i++) {
        std::vector<U8> bytes = seed;
        const int mutations = 1 + int(random() % 4);
        for (int m = 0; m < mutations; m++) {
            switch (random() % 4) {
            case 0: // flip a byte
                bytes[random() % bytes.size()] ^= U8(1 + random() % 255);
                break;
            case 1: // truncate
                bytes.resize(random() % bytes.size());
                break;
            case 2: // set a header field to an extreme value
                if (bytes.size() >= 28)
                    bytes[8 + random() % 20] = 0xFF;
                break;
            default: // append garbage
                for (int k = int(random() % 24); k > 0; k--)
                    bytes.push_back(U8(random()));
                break;
            }
            if (bytes.empty())
                bytes.push_back(0);
        }
        for (EXEC_COUNTER_STORE *store : {narrow, wide}) {
            // The wide store's tables cost 16 MB apiece to make and clear: it takes every
            // sixteenth input.
            if (store == wide && i % 16 != 0)
                continue;
            MemoryStream stream;
            stream.bytes = bytes;
            SNAPSHOT_STREAM s = stream.Stream();
            const int status = ExecCount_Load(store, &s);
            ASSERT_TRUE(status == EXEC_COUNT_OK || status == EXEC_COUNT_FAILED ||
                        status == EXEC_COUNT_OTHER_SECTION);
            if (status != EXEC_COUNT_OK) {
                EXPECT_EQ(ExecCount_Get(store, 0x10), 123u);
                EXPECT_EQ(ExecCount_Get(store, 0x800), 0u);
            } else {
                // Back to the state every refused load must leave alone (clearing the
                // wide store's tables each time would cost more than the loads).
                loaded++;
                ExecCount_Clear(store);
                ExecCount_Set(store, 0x10, 123);
            }
        }
    }
    EXPECT_GT(loaded, 0); // some mutations (garbage after the section, counter bytes) stay loadable
}

} // namespace
