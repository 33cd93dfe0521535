/*
 * Checks the growable, ring, sparse, interval and handle containers with GoogleTest by driving
 * their public calls and comparing the results with hand-computed values or a simple standard
 * container. Helpers in the unnamed namespaces build filled containers and read raw bytes, so a
 * test body mostly shows its cases. Save and Load tests pass a section through an in-memory stream
 * and then damage chosen bytes of it to see how Load answers. Sparse array slots come from one
 * pool shared by the whole process, so a test that takes slots has to release them before the
 * pool-limit test runs. Random tests use fixed seeds and therefore repeat exactly.
 */
#include "program/containers/ChunkedArray.h"
#include "program/containers/FifoBuffer.h"
#include "program/containers/HandleMap.h"
#include "program/containers/IntervalTree.h"
#include "program/containers/SmallContainers.h"

#include "common/MemorySnapshotStream.h"
#include "common/PeakResidentMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds the value from its least significant byte up, so the result does not depend on the byte
// order of the host. The size may be at most 8, since a larger one would shift by 64 bits or more.
// A read past the end throws from at() and so fails the test.
U64 LoadLE(const std::vector<U8> &bytes, size_t at, int size)
{
    U64 value = 0;
    for (int i = 0; i < size; i++)
        value |= U64(bytes.at(at + i)) << (8 * i);
    return value;
}

struct Record12
{
    I64 key;
    U32 extra;
};

// 12-byte records in 40-byte blocks: 3 records per block, 4 bytes unused.
CChunkedArray MakeArray(I64 count)
{
    CChunkedArray array;
    array.Init(40, 12, CompareI64Key);
    for (I64 i = 0; i < count; i++) {
        // The record is put together with memcpy at offsets 0 and 8 because a struct of an I64 and
        // a U32 is normally padded to 16 bytes, which would not match the 12-byte records.
        U8 record[12] = {};
        const I64 key = i * 10;
        memcpy(record, &key, 8);
        const U32 extra = U32(i);
        memcpy(record + 8, &extra, 4);
        EXPECT_EQ(array.Append(record), 0);
    }
    return array;
}

I64 KeyAt(const CChunkedArray &array, I64 index)
{
    I64 key;
    // Copied rather than read through an I64 pointer: record 1 starts 12 bytes into its block,
    // which is not a multiple of 8.
    memcpy(&key, array.RecordAt(U64(index)), 8);
    return key;
}

} // namespace

TEST(ChunkedArray, RecordsNeverStraddleBlocksAndGrowthKeepsThem)
{
    CChunkedArray array = MakeArray(10);
    // 40 / 12 gives 3 whole records per block, so 10 records need 4 blocks, and those have room
    // for 4 * 3 = 12.
    EXPECT_EQ(array.RecordsPerBlock(), 3u);
    EXPECT_EQ(array.BlockCount, 4u);
    EXPECT_EQ(array.Capacity, 12u);
    // Kept to compare after Reserve: code that holds a record pointer relies on growth adding
    // blocks without moving the old ones.
    const U8 *first = array.RecordAt(0);
    for (I64 i = 0; i < 10; i++) {
        EXPECT_EQ(KeyAt(array, i), i * 10);
        // Record i sits in block i/3 at (i mod 3) * 12.
        EXPECT_EQ(array.RecordAt(U64(i)), array.Blocks[i / 3] + (i % 3) * 12);
    }
    ASSERT_EQ(array.Reserve(100), 0);
    EXPECT_EQ(array.RecordAt(0), first) << "growing must not move records";
    // Free drops the blocks and the count but keeps the record length, which is what lets Append
    // work again below.
    array.Free();
    EXPECT_EQ(array.Count, 0);
    EXPECT_EQ(array.BlockCount, 0u);
    EXPECT_EQ(array.RecordLength, 12u);
    // A freed array fills again without a new Init.
    U8 record[12] = {7};
    EXPECT_EQ(array.Append(record), 0);
    EXPECT_EQ(array.Count, 1);
    array.Free();
}

TEST(ChunkedArray, RecordLongerThanBlockIsRefused)
{
    CChunkedArray array;
    // An 8-byte block cannot hold even one 12-byte record, so appending and adding a block both
    // fail. Asking for zero blocks still succeeds, as nothing has to be allocated.
    array.Init(8, 12, nullptr);
    U8 record[12] = {};
    EXPECT_EQ(array.Append(record), -1);
    EXPECT_EQ(array.AddBlocks(1), -1);
    EXPECT_EQ(array.AddBlocks(0), 0);
    array.Init(8, 0, nullptr);
    EXPECT_EQ(array.AddBlocks(1), -1);
}

TEST(ChunkedArray, InsertAndRemoveAcrossBlockBorders)
{
    struct Case
    {
        I64 initial, index, count;
    };
    // Covers the front, the inside of a block, a run longer than a block, the end, an empty array,
    // a whole block placed on a block border (index 3, count 3) and growth by several blocks (4 +
    // 11 = 15 records, from 2 blocks to 5).
    const Case cases[] = {{10, 0, 1}, {10, 2, 4}, {10, 5, 7}, {10, 10, 2}, {0, 0, 5}, {9, 3, 3}, {4, 1, 11}};
    for (const Case &c : cases) {
        CChunkedArray array = MakeArray(c.initial);
        std::vector<I64> expected;
        for (I64 i = 0; i < c.initial; i++)
            expected.push_back(i * 10);
        std::vector<U8> inserted(size_t(c.count) * 12, 0);
        for (I64 i = 0; i < c.count; i++) {
            // Negative keys cannot collide with the initial multiples of ten. For {10, 2, 4} the
            // expected keys start 0, 10, -1, -2, -3, -4, 20.
            const I64 key = -1 - i;
            memcpy(inserted.data() + i * 12, &key, 8);
            expected.insert(expected.begin() + c.index + i, key);
        }
        ASSERT_EQ(array.Insert(c.index, c.count, inserted.data()), 0);
        ASSERT_EQ(array.Count, I64(expected.size()));
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_EQ(KeyAt(array, I64(i)), expected[i])
                << "case " << c.initial << "/" << c.index << " at " << i;

        // Removing the same range has to undo the insert exactly, so the keys must again be the
        // multiples of ten in order.
        ASSERT_EQ(array.Remove(c.index, c.count), 0);
        ASSERT_EQ(array.Count, c.initial);
        for (I64 i = 0; i < c.initial; i++) {
            EXPECT_EQ(KeyAt(array, i), i * 10);
        }
        array.Free();
    }
}

TEST(ChunkedArray, InsertRemoveAndGetEdges)
{
    CChunkedArray array = MakeArray(5);
    // A null source is accepted as a request that does nothing: the result is 0 and the count
    // stays at 5.
    EXPECT_EQ(array.Insert(2, 3, nullptr), 0);
    EXPECT_EQ(array.Count, 5);
    U8 record[12] = {};
    // With 5 records, index 5 would append, while index 6 would leave a gap and is refused.
    EXPECT_EQ(array.Insert(6, 1, record), -1);
    // An empty removal at the end is valid. The next call fails because 4 + 2 reaches past the 5
    // records, and it must not shorten the range instead.
    EXPECT_EQ(array.Remove(5, 0), 0);
    EXPECT_EQ(array.Count, 5);
    EXPECT_EQ(array.Remove(4, 2), -1);
    EXPECT_EQ(array.Remove(-1, 1), -1);
    array.Free();

    CChunkedArray values;
    values.Init(64, 8, CompareI64Key);
    // A 64-byte block holds eight 8-byte values, so twenty values spread over three blocks.
    for (U64 v = 1; v <= 20; v++) {
        ASSERT_EQ(values.AppendU64(v * 3), 0);
    }
    EXPECT_EQ(values.GetU64(19), 60u);
    // An index outside the array reads as 0, the same as a stored zero would; the stored values
    // start at 3, so the two cannot be confused here.
    EXPECT_EQ(values.GetU64(20), 0u);
    EXPECT_EQ(values.GetU64(-1), 0u);
    values.Free();
}

TEST(ChunkedArray, CopyOutAcrossBlocksIsBoundedByAllocatedBlocks)
{
    CChunkedArray array = MakeArray(10); // 12 records of room
    std::vector<U8> out(12 * 12);
    // Records 1 to 8 lie in three blocks. The 4 unused bytes at the end of a block must be
    // skipped, or the later keys in the packed output would be shifted.
    ASSERT_EQ(array.CopyOut(1, 8, out.data()), 8);
    for (int i = 0; i < 8; i++) {
        I64 key;
        memcpy(&key, out.data() + i * 12, 8);
        EXPECT_EQ(key, (i + 1) * 10);
    }
    EXPECT_EQ(array.CopyOut(0, 12, out.data()), 12); // the allocated room, past the count
    // 5 + 8 = 13 exceeds the 12 allocated records, and the whole request is refused with 0 rather
    // than cut down to the 7 that would fit.
    EXPECT_EQ(array.CopyOut(5, 8, out.data()), 0);
    EXPECT_EQ(array.CopyOut(12, 1, out.data()), 0);
    array.Free();
}

TEST(ChunkedArray, SearchFindsEqualOrNearestLower)
{
    CChunkedArray array = MakeArray(10); // keys 0, 10, ..., 90
    struct Case
    {
        I64 key, expected;
    };
    // The expected index is that of the last key not above the one searched: 29 falls between 20
    // and 30 and gives 2, -5 lies below the first key and gives -1, and 1000 gives the last index,
    // 9.
    const Case cases[] = {{-5, -1}, {0, 0},  {5, 0},  {29, 2}, {30, 3},
                          {31, 3},  {60, 6}, {89, 8}, {90, 9}, {1000, 9}};
    for (const Case &c : cases) {
        EXPECT_EQ(array.Search(&c.key, CompareI64Key), c.expected) << "key " << c.key;
    }
    EXPECT_EQ(array.Search(&cases[0].key, nullptr), -1);
    array.Free();

    CChunkedArray empty;
    empty.Init(40, 12, CompareI64Key);
    const I64 key = 3;
    EXPECT_EQ(empty.Search(&key, CompareI64Key), -1);

    // Equal neighbours: the later of the pair.
    CChunkedArray dup;
    dup.Init(64, 8, CompareI64Key);
    for (U64 v : {1, 2, 2, 3})
        dup.AppendU64(v);
    const I64 two = 2;
    const I64 found = dup.Search(&two, CompareI64Key);
    // Either index of the equal pair passes; what is fixed is that the record found holds 2.
    EXPECT_TRUE(found == 1 || found == 2);
    EXPECT_EQ(dup.GetU64(found), 2u);
    dup.Free();

    CChunkedArray ints;
    // Four 4-byte keys fill a 16-byte block, so 15 sits alone in the second one. The probe 5 lies
    // between 4 at index 2 and 8 at index 3, and the negative keys must compare as signed numbers
    // for the order to hold.
    ints.Init(16, 4, CompareI32Key);
    for (I32 v : {-7, -3, 4, 8, 15})
        ints.Append(&v);
    const I32 probe = 5;
    EXPECT_EQ(ints.Search(&probe, CompareI32Key), 2);
    ints.Free();
}

TEST(ChunkedArray, SaveLoadRoundTripAndSectionLayout)
{
    CChunkedArray array = MakeArray(7);
    MemoryStream stream;
    SNAPSHOT_STREAM s = stream.Stream();
    ASSERT_EQ(array.Save(&s), 0);
    // A section is a 28-byte header followed by the packed records, without the unused block ends:
    // 28 + 84 = 112 bytes. The header has the tag at 0, the length at 8, the count at 16 and the
    // record length at 24.
    ASSERT_EQ(stream.bytes.size(), 28u + 7 * 12);
    EXPECT_EQ(LoadLE(stream.bytes, 0, 8), 0xfa347236356debaaULL);
    // The length counts the bytes that follow it: 8 for the count, 4 for the record length and 84
    // of records, 96 in all.
    EXPECT_EQ(LoadLE(stream.bytes, 8, 8), 7u * 12 + 12);
    EXPECT_EQ(LoadLE(stream.bytes, 16, 8), 7u);
    EXPECT_EQ(LoadLE(stream.bytes, 24, 4), 12u);
    // Progress covers the record bytes alone, not the 28 header bytes.
    EXPECT_EQ(stream.progress, 7u * 12);

    // The target already holds two records, so this also shows that Load replaces the contents
    // instead of appending to them.
    CChunkedArray loaded = MakeArray(2);
    ASSERT_EQ(loaded.Load(&s), 0);
    ASSERT_EQ(loaded.Count, 7);
    for (I64 i = 0; i < 7; i++) {
        EXPECT_EQ(memcmp(loaded.RecordAt(U64(i)), array.RecordAt(U64(i)), 12), 0);
    }
    // Load has to stop exactly at the end of its section, or whatever is stored next in the stream
    // would be read from the wrong place.
    EXPECT_EQ(stream.readPos, stream.bytes.size());
    loaded.Free();
    array.Free();

    // An empty array's section is 28 bytes and loads into an empty array.
    CChunkedArray empty;
    empty.Init(40, 12, nullptr);
    MemoryStream emptyStream;
    SNAPSHOT_STREAM es = emptyStream.Stream();
    ASSERT_EQ(empty.Save(&es), 0);
    EXPECT_EQ(emptyStream.bytes.size(), 28u);
    CChunkedArray target = MakeArray(3);
    ASSERT_EQ(target.Load(&es), 0);
    EXPECT_EQ(target.Count, 0);
    target.Free();

    // A failing write fails the save.
    MemoryStream failing;
    failing.failWritesAfter = 2;
    SNAPSHOT_STREAM fs = failing.Stream();
    CChunkedArray some = MakeArray(4);
    EXPECT_EQ(some.Save(&fs), -1);
    some.Free();
}

TEST(ChunkedArray, LoadRefusesBadSectionsAndLeavesArrayUnchanged)
{
    CChunkedArray source = MakeArray(5);
    MemoryStream good;
    SNAPSHOT_STREAM gs = good.Stream();
    ASSERT_EQ(source.Save(&gs), 0);
    source.Free();

    // Loads one damaged section into an array that already has two records. Taking the bytes by
    // value gives the call its own copy, and on failure the two old records must still be there.
    auto loadInto = [](std::vector<U8> bytes, size_t *consumed) {
        MemoryStream stream;
        stream.bytes = std::move(bytes);
        SNAPSHOT_STREAM s = stream.Stream();
        CChunkedArray array = MakeArray(2);
        const int result = array.Load(&s);
        if (result != 0) {
            EXPECT_EQ(array.Count, 2);
            EXPECT_EQ(KeyAt(array, 1), 10);
        }
        *consumed = stream.readPos;
        array.Free();
        return result;
    };

    size_t consumed = 0;
    std::vector<U8> otherTag = good.bytes;
    otherTag[0] ^= 1;
    // A foreign tag has its own result, -2, and leaves the read position at 0, so the caller can
    // still hand the same bytes to another reader.
    EXPECT_EQ(loadInto(otherTag, &consumed), -2);
    EXPECT_EQ(consumed, 0u);

    std::vector<U8> otherLength = good.bytes;
    otherLength[24] = 8; // record length 8 instead of 12
    EXPECT_EQ(loadInto(otherLength, &consumed), -1);

    // Five bytes less cuts into the last record. The failure shows up only after the header has
    // passed its checks, yet the old contents must survive it.
    std::vector<U8> truncated(good.bytes.begin(), good.bytes.end() - 5);
    EXPECT_EQ(loadInto(truncated, &consumed), -1);

    std::vector<U8> lyingLength = good.bytes;
    // The length becomes 73, while 5 records of 12 bytes plus 12 give 72.
    lyingLength[8] += 1;
    EXPECT_EQ(loadInto(lyingLength, &consumed), -1);

    std::vector<U8> hugeCount = good.bytes;
    // Byte 6 of the count has weight 2^48, so 0x40 there adds 64 * 2^48 = 2^54. The length field
    // still describes 5 records.
    hugeCount[16 + 6] = 0x40; // 2^54 records
    EXPECT_EQ(loadInto(hugeCount, &consumed), -1);

    // With no bytes at all the tag cannot be read, which is a plain failure (-1) and not a foreign
    // tag (-2).
    EXPECT_EQ(loadInto({}, &consumed), -1);
}

// A section that declares more records than the stream holds, or than the caller allows, is
// refused after its header, before a block is allocated; a stream that cannot tell its size is
// read block by block and fails at its end.
TEST(ChunkedArray, LoadHoldsTheCountAgainstTheStreamAndTheLimit)
{
    constexpr U64 DECLARED = U64(1) << 24; // 192 MiB of 12-byte records
    // 16 MiB leaves room for normal noise but is far below the 192 MiB that the declared count
    // would need.
    constexpr U64 GROWTH_BOUND = 16ULL << 20;
    constexpr size_t HEADER_END = 28;
    CChunkedArray source = MakeArray(5);
    MemoryStream good;
    SNAPSHOT_STREAM gs = good.Stream();
    ASSERT_EQ(source.Save(&gs), 0);
    source.Free();
    // Length and count are raised together so that they still agree with each other. Only a
    // comparison with the bytes really present can then refuse the section.
    std::vector<U8> claiming = good.bytes;
    for (int i = 0; i < 8; i++) {
        claiming[8 + i] = U8((DECLARED * 12 + 12) >> (8 * i));
        claiming[16 + i] = U8(DECLARED >> (8 * i));
    }
    const struct
    {
        const char *What;
        std::vector<U8> Bytes;
        bool SizeUnknown;
        U64 MaxCount;
        int Expected;
        bool StopsAfterHeader;
    } cases[] = {
        {"claims more than the stream", claiming, false, CChunkedArray::MAX_LOAD_COUNT, -1, true},
        {"claims more, size unknown", claiming, true, CChunkedArray::MAX_LOAD_COUNT, -1, false},
        {"more than the caller allows", good.bytes, false, 4, CChunkedArray::LOAD_COUNT_BEYOND_LIMIT, true},
        {"as many as the caller allows", good.bytes, false, 5, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        MemoryStream stream;
        stream.bytes = c.Bytes;
        stream.sizeUnknown = c.SizeUnknown;
        SNAPSHOT_STREAM s = stream.Stream();
        CChunkedArray array = MakeArray(2);
        // Created after the stream and the target array so that their memory is not taken for
        // growth caused by Load. If the growth cannot be measured, the bound below would prove
        // nothing, hence the assertion.
        telvo_test::PeakResidentGrowth growth;
        ASSERT_TRUE(growth.Measurable());
        EXPECT_EQ(array.Load(&s, c.MaxCount), c.Expected);
        EXPECT_LT(growth.GrowthBytes(), GROWTH_BOUND);
        if (c.StopsAfterHeader)
            EXPECT_EQ(stream.readPos, HEADER_END);
        // Success brings the 5 saved records; a refusal leaves the 2 that were there before.
        EXPECT_EQ(array.Count, c.Expected == 0 ? 5 : 2);
        array.Free();
    }
}

TEST(U64Array, PushInsertRemoveAndCapacity)
{
    CU64Array zero;
    zero.Push(5);
    EXPECT_EQ(zero.Count, 0u) << "capacity 0 never grows";

    CU64Array array;
    ASSERT_EQ(array.Resize(4), 0);
    // Nine pushes into room for 4 double the capacity twice, at the fifth and the ninth value: 4,
    // 8, 16.
    for (U64 v = 0; v < 9; v++)
        array.Push(v);
    EXPECT_EQ(array.Count, 9u);
    EXPECT_EQ(array.Capacity, 16u);
    // With nine values, index 9 appends and index 10 is refused. The insert at 0 then moves 100
    // from index 9 to 10.
    EXPECT_EQ(array.Insert(10, 1), -1);
    EXPECT_EQ(array.Insert(9, 100), 0);
    EXPECT_EQ(array.Insert(0, 200), 0);
    EXPECT_EQ(array.Items[0], 200u);
    EXPECT_EQ(array.Items[10], 100u);
    EXPECT_EQ(array.RemoveAt(0), 200u);
    // An index outside the array removes nothing and returns 0, so the result alone does not tell
    // this from a removed zero.
    EXPECT_EQ(array.RemoveAt(50), 0u);
    while (array.Count > 4)
        array.RemoveAt(array.Count - 1);
    EXPECT_EQ(array.Capacity, 8u) << "halved when a quarter full";
    array.Free();

    CU64Array single;
    single.Resize(4);
    single.Push(9);
    // Emptying an array of capacity 4 does not halve it further, so the four places remain for
    // later pushes.
    EXPECT_EQ(single.RemoveAt(0), 9u);
    EXPECT_EQ(single.Count, 0u);
    EXPECT_EQ(single.Capacity, 4u);
    single.Free();
}

TEST(TimeRef, FindToggleAndRelativeTime)
{
    CU64Array refs;
    refs.Resize(4);
    EXPECT_EQ(TimeRef_FindIndex(refs, 5, nullptr), -1);
    EXPECT_EQ(TimeRef_Find(refs, 5), -1);
    // Toggling a time that is not present inserts it at its sorted place, so 100, 300, 200, 50
    // ends up as 50, 100, 200, 300.
    for (U64 t : {100, 300, 200, 50})
        TimeRef_Toggle(refs, t, 0);
    ASSERT_EQ(refs.Count, 4u);
    EXPECT_EQ(refs.Items[0], 50u);
    EXPECT_EQ(refs.Items[3], 300u);
    EXPECT_EQ(TimeRef_FindIndex(refs, 10, nullptr), -1);
    EXPECT_EQ(TimeRef_FindIndex(refs, 200, nullptr), 2);
    // FindIndex accepts the nearest reference at or before the time, so 250 gives index 2 (200).
    // Find wants the exact time and answers -1 for the same 250.
    EXPECT_EQ(TimeRef_FindIndex(refs, 250, nullptr), 2);
    EXPECT_EQ(TimeRef_FindIndex(refs, 999, nullptr), 3);
    EXPECT_EQ(TimeRef_Find(refs, 250), -1);
    EXPECT_EQ(TimeRef_Find(refs, 300), 3);
    // The relative time counts from the nearest earlier reference: 260 - 200 = 60. Before the
    // first reference, at 50, the time comes back as it is, so 20 stays 20.
    EXPECT_EQ(TimeRef_GetRelTime(refs, 260), 60u);
    EXPECT_EQ(TimeRef_GetRelTime(refs, 20), 20u);
    // Within the tolerance: removes and inserts nothing.
    TimeRef_Toggle(refs, 203, 5);
    EXPECT_EQ(refs.Count, 3u);
    EXPECT_EQ(TimeRef_Find(refs, 200), -1);
    refs.Free();

    CU64Array signedRefs;
    signedRefs.Resize(4);
    // Must be set before the first toggle, because it decides the sort order. As unsigned numbers
    // -100 and -3 would come after 5; signed, the order is -100, -3, 5, and -50 finds index 0.
    signedRefs.Signed = 1;
    for (I64 t : {-100, 5, -3})
        TimeRef_Toggle(signedRefs, U64(t), 0);
    EXPECT_EQ(I64(signedRefs.Items[0]), -100);
    EXPECT_EQ(TimeRef_FindIndex(signedRefs, U64(I64(-50)), nullptr), 0);
    signedRefs.Free();
}

namespace {
int CompareIntPointee(const void *key, const void *element)
{
    // The array hands over the stored pointer itself, so one cast reaches the int. The values are
    // compared and not subtracted, because a difference of two ints can overflow.
    const int a = *static_cast<const int *>(key);
    const int b = *static_cast<const int *>(element);
    return a < b ? -1 : a > b ? 1 : 0;
}
} // namespace

TEST(PtrArray, SearchRemoveAndPrepend)
{
    int values[] = {10, 20, 30, 40};
    CPtrArray array;
    ASSERT_EQ(array.Init(4, CompareIntPointee), 0);
    // The loop variable has to be a reference: the array stores addresses, and a copy would give
    // it the address of a loop local.
    for (int &v : values)
        array.Push(&v);
    // Pairs of a key and the index expected for it: the last element not above the key, or -1 when
    // the key lies below the first.
    const int probes[][2] = {{5, -1}, {10, 0}, {25, 1}, {40, 3}, {99, 3}};
    for (const auto &p : probes) {
        EXPECT_EQ(array.Search(&p[0]), p[1]) << p[0];
    }

    CPtrArray plain;
    // Without a comparison function Search looks for the pointer itself, so &values[0], which was
    // not pushed, is not found.
    plain.Init(2, nullptr);
    plain.Push(&values[1]);
    plain.Push(&values[3]);
    EXPECT_EQ(plain.Search(&values[3]), 1);
    EXPECT_EQ(plain.Search(&values[0]), -1);
    void *front[] = {&values[0], &values[2]};
    // Two elements already fill the initial room of 2, so this has to grow the array as well as
    // shift it. The prepended pair keeps its own order in front.
    ASSERT_EQ(plain.PrependN(2, front), 0);
    ASSERT_EQ(plain.Count, 4);
    EXPECT_EQ(plain.Items[0], &values[0]);
    EXPECT_EQ(plain.Items[1], &values[2]);
    EXPECT_EQ(plain.Items[2], &values[1]);
    EXPECT_EQ(plain.RemoveAt(1), &values[2]);
    EXPECT_EQ(plain.RemoveAt(7), nullptr);
    EXPECT_EQ(plain.Count, 3);
    plain.Free();
    array.Free();
}

TEST(SparseArray, WriteReadAcrossLeavesAndUnwrittenRanges)
{
    // Index range 1000 with fan-out 4: spans 1000, 250, 63, 16, 4; leaves of 4.
    const int slotIndex = CSparseArray::Acquire(1000, 4, 8, false);
    ASSERT_GE(slotIndex, 0);
    CSparseArray *slot = CSparseArray::GetSlot(U32(slotIndex));
    // Taken after Acquire, so it includes this slot, and the release below must lower it by one.
    const U32 inUse = CSparseArray::GetSlotsInUse();

    std::vector<U64> data(30);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = 0x1000 + i;
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_WRITE, 995, 5, data.data()), 5u);
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_WRITE, 101, 30, data.data()), 30u);
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_WRITE, 998, 3, data.data()), 0u)
        << "past the range";

    std::vector<U64> back(30, 0xEE);
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_READ, 101, 30, back.data()), 30u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(slot->Mode, U32(CSparseArray::MODE_READ));

    // Unwritten indexes move nothing and leave the buffer alone.
    std::vector<U64> partial(20, 0xEE);
    // Reads indexes 90 to 109, of which 101 to 109 were written: nine elements, landing from
    // buffer position 101 - 90 = 11. The count is only bounded because unwritten places in a leaf
    // that exists may be counted too.
    const U64 moved = CSparseArray::Transfer(slot, CSparseArray::MODE_READ, 90, 20, partial.data());
    EXPECT_LT(moved, 20u);
    EXPECT_GE(moved, 9u);
    EXPECT_EQ(partial[0], 0xEEu);
    EXPECT_EQ(partial[11], data[0]);
    EXPECT_EQ(partial[19], data[8]);

    U64 last = 0;
    // The value is data[4] from the first write. Had the refused write at 998 been carried out in
    // part, data[1] would be here.
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_READ, 999, 1, &last), 1u);
    EXPECT_EQ(last, data[4]);
    EXPECT_EQ(CSparseArray::Transfer(nullptr, 1, 0, 1, &last), 0u);
    EXPECT_EQ(CSparseArray::Transfer(slot, 1, 0, 0, &last), 0u);

    CSparseArray::Clear(U32(slotIndex));
    // Clear drops the elements but keeps the shape of the slot, so it could be written again.
    // Release also resets the index range, which marks the slot as free.
    EXPECT_EQ(slot->Root, nullptr);
    EXPECT_EQ(slot->IndexRange, 1000u);
    EXPECT_EQ(CSparseArray::Transfer(slot, CSparseArray::MODE_READ, 101, 1, &last), 0u);
    CSparseArray::Release(U32(slotIndex));
    EXPECT_EQ(slot->IndexRange, 0u);
    EXPECT_EQ(CSparseArray::GetSlotsInUse(), inUse - 1);
    CSparseArray::Release(U32(slotIndex)); // a free slot is ignored
    CSparseArray::Release(42);
    EXPECT_EQ(CSparseArray::GetSlotsInUse(), inUse - 1);
}

TEST(SparseArray, FullRangeSlotsAndOwnedElements)
{
    // The shape of the 64-bit stores (smaller fan-out): indexes up to 2^63.
    const int wide = CSparseArray::Acquire(U64(1) << 63, 0x200, 8, false);
    ASSERT_GE(wide, 0);
    CSparseArray *slot = CSparseArray::GetSlot(U32(wide));
    const U64 values[3] = {1, 2, 3};
    // The three elements start at 2^63 - 3 and end at 2^63 - 1, the last index the range allows,
    // so index arithmetic near the top is exercised.
    const U64 high = (U64(1) << 63) - 2;
    EXPECT_EQ(CSparseArray::Transfer(slot, 0, high - 1, 3, const_cast<U64 *>(values)), 3u);
    U64 back[3] = {};
    EXPECT_EQ(CSparseArray::Transfer(slot, 1, high - 1, 3, back), 3u);
    EXPECT_EQ(back[2], 3u);
    CSparseArray::Release(U32(wide));

    // A slot that owns its elements stores pointers and frees what they point to, so the element
    // has to be a heap block that the test must not free itself.
    const int owning = CSparseArray::Acquire(64, 8, sizeof(void *), true);
    ASSERT_GE(owning, 0);
    CSparseArray *owner = CSparseArray::GetSlot(U32(owning));
    void *element = malloc(32);
    EXPECT_EQ(CSparseArray::Transfer(owner, 0, 9, 1, &element), 1u);
    CSparseArray::Release(U32(owning)); // frees the element (ASan reports a leak otherwise)

    // Refused shapes: a fan-out of 1 would never narrow the range, elements of size 0 hold
    // nothing, and an owning slot needs elements as large as a pointer.
    EXPECT_EQ(CSparseArray::Acquire(64, 1, 8, false), -1);
    EXPECT_EQ(CSparseArray::Acquire(64, 8, 0, false), -1);
    EXPECT_EQ(CSparseArray::Acquire(64, 8, 4, true), -1);
}

TEST(SparseArray, TenSlotsOnly)
{
    std::vector<int> taken;
    // Asks for more slots than exist and keeps those granted. Getting exactly ten requires that no
    // slot is still held when this test starts, and the final count checks that all are given
    // back.
    for (int i = 0; i < 12; i++) {
        const int slot = CSparseArray::Acquire(100, 10, 1, false);
        if (slot >= 0)
            taken.push_back(slot);
    }
    EXPECT_EQ(taken.size(), 10u);
    for (int slot : taken)
        CSparseArray::Release(U32(slot));
    EXPECT_EQ(CSparseArray::GetSlotsInUse(), 0u);
}

namespace {
CFifoBuffer MakeFifo(U64 elementSize, U64 size)
{
    CFifoBuffer fifo;
    // The element size has to be set before SetSize, which rounds the ring to whole elements.
    fifo.ElementSize = elementSize;
    fifo.KeyOffset = 0;
    fifo.KeyLength = 4;
    EXPECT_EQ(fifo.SetSize(size), 0);
    return fifo;
}
} // namespace

TEST(FifoBuffer, SetSizeRoundsAndKeepsCurrent)
{
    CFifoBuffer fifo = MakeFifo(8, 30);
    // 30 bytes are not a whole number of 8-byte elements and are rounded up to 32, which makes 4.
    EXPECT_EQ(fifo.Size, 32u);
    EXPECT_EQ(fifo.ElementCount, 4u);
    const U64 value = 77;
    fifo.Write(&value, 8);
    // Asking for the size already in force keeps the contents; a different size below starts over
    // with an empty ring and a zero total.
    EXPECT_EQ(fifo.SetSize(32), 0);
    EXPECT_EQ(fifo.Fill, 8u);
    EXPECT_EQ(fifo.WritePos, 8u);
    EXPECT_EQ(fifo.SetSize(64), 0);
    EXPECT_EQ(fifo.Fill, 0u);
    EXPECT_EQ(fifo.TotalWritten, 0u);
    fifo.Free();
}

TEST(FifoBuffer, WrapKeepsNewestElementsInOrder)
{
    CFifoBuffer fifo = MakeFifo(8, 32);
    std::vector<U8> exact(32, 1);
    EXPECT_EQ(fifo.Write(exact.data(), 32), 32u);
    // After exactly one full ring the write position is back at 0, the same as the read position.
    // Only the fill level tells a full ring from an empty one.
    EXPECT_EQ(fifo.WritePos, 0u);
    EXPECT_EQ(fifo.Fill, 32u);
    EXPECT_EQ(fifo.ReadPos, 0u);

    // 2.5 x size, one element at a time: 10 elements into a ring of 4.
    CFifoBuffer ring = MakeFifo(8, 32);
    for (U64 i = 0; i < 10; i++)
        ring.Write(&i, 8);
    // Ten elements are 80 bytes, and 80 mod 32 = 16 is the next write position. In a full ring
    // that is also where the oldest element lies, so 6, 7, 8, 9 come out in that order.
    EXPECT_EQ(ring.TotalWritten, 80u);
    EXPECT_EQ(ring.WritePos, 16u);
    EXPECT_EQ(ring.ReadPos, 16u);
    for (U64 i = 0; i < 4; i++) {
        U64 value;
        memcpy(&value, ring.ElementAt(i), 8);
        EXPECT_EQ(value, 6 + i);
    }
    EXPECT_EQ(ring.ElementAt(4), nullptr);

    // A batch larger than the ring keeps its newest bytes.
    CFifoBuffer batch = MakeFifo(8, 32);
    std::vector<U64> many(7);
    for (U64 i = 0; i < 7; i++)
        many[i] = 100 + i;
    // The result is the number of bytes kept, not offered: of 56 bytes the last 32 stay, which are
    // the values 103 to 106.
    EXPECT_EQ(batch.Write(many.data(), 56), 32u);
    U64 oldest;
    memcpy(&oldest, batch.ElementAt(0), 8);
    EXPECT_EQ(oldest, 103u);
    EXPECT_EQ(batch.Write(nullptr, 8), 0u);

    CFifoBuffer none;
    // A buffer that was never given a size takes nothing and reports 0.
    EXPECT_EQ(none.Write(many.data(), 8), 0u);
    fifo.Free();
    ring.Free();
    batch.Free();
}

TEST(FifoBuffer, SaveLoadRoundTripOfWrappedRing)
{
    CFifoBuffer fifo = MakeFifo(8, 32);
    // Six elements into a ring of four overwrite the two oldest, so the saved ring starts in the
    // middle and holds 2, 3, 4, 5.
    for (U64 i = 0; i < 6; i++)
        fifo.Write(&i, 8);
    MemoryStream stream;
    SNAPSHOT_STREAM s = stream.Stream();
    ASSERT_EQ(fifo.Save(&s), 0);
    ASSERT_EQ(stream.bytes.size(), 48u + 32);
    EXPECT_EQ(LoadLE(stream.bytes, 0, 8), 0xc4745abf29951334ULL);
    // The length counts what follows its own field: 80 - 16 = 64. The value at 24 is the total
    // ever written, 6 * 8 = 48, which is more than the ring holds.
    EXPECT_EQ(LoadLE(stream.bytes, 8, 8), 64u);
    EXPECT_EQ(LoadLE(stream.bytes, 24, 8), 48u);

    CFifoBuffer loaded;
    loaded.ElementSize = 24; // another element size in force must not matter
    ASSERT_EQ(loaded.Load(&s), 0);
    EXPECT_EQ(loaded.ElementSize, 8u);
    EXPECT_EQ(loaded.KeyLength, 4u);
    ASSERT_EQ(loaded.ElementsHeld(), 4u);
    // Compares by age through ElementAt, so the ring must come back with its order intact and not
    // just with the same bytes.
    for (U64 i = 0; i < 4; i++) {
        EXPECT_EQ(memcmp(loaded.ElementAt(i), fifo.ElementAt(i), 8), 0);
    }
    fifo.Free();
    loaded.Free();

    // An empty buffer's section is 48 bytes and loads without data.
    CFifoBuffer empty;
    MemoryStream emptyStream;
    SNAPSHOT_STREAM es = emptyStream.Stream();
    ASSERT_EQ(empty.Save(&es), 0);
    EXPECT_EQ(emptyStream.bytes.size(), 48u);
    CFifoBuffer target;
    EXPECT_EQ(target.Load(&es), 0);
    EXPECT_EQ(target.Size, 0u);
}

TEST(FifoBuffer, LoadRefusesBadSections)
{
    CFifoBuffer fifo = MakeFifo(8, 16);
    const U64 v = 5;
    fifo.Write(&v, 8);
    MemoryStream good;
    SNAPSHOT_STREAM gs = good.Stream();
    ASSERT_EQ(fifo.Save(&gs), 0);
    fifo.Free();

    struct Case
    {
        size_t offset;
        U8 value;
        int expected;
    };
    // One byte is replaced per case, in a section whose size field is 16. An element size of 3
    // does not divide 16, and 0x20 = 32 is larger than the whole ring.
    const Case cases[] = {
        {0, 0x00, -2},      // another tag
        {8, 0x99, -1},      // length disagrees with the data
        {16 + 7, 0x10, -1}, // size 2^60
        {32, 0x00, -1},     // element size 0 with a ring
        {32, 0x03, -1},     // size not a whole number of elements
        {32, 0x20, -1},     // size smaller than the element size
    };
    for (const Case &c : cases) {
        MemoryStream stream;
        stream.bytes = good.bytes;
        stream.bytes[c.offset] = c.value;
        SNAPSHOT_STREAM s = stream.Stream();
        CFifoBuffer target = MakeFifo(8, 64);
        EXPECT_EQ(target.Load(&s), c.expected) << c.offset;
        // A section with the right tag but bad contents leaves the target emptied, unlike the
        // chunked array, which keeps its old records. A foreign tag consumes nothing.
        if (c.expected == -1) {
            // A search from position 0 that returns 0 tests for a prefix, so the message may go on
            // with details.
            EXPECT_EQ(stream.error.rfind("failed to read FIFO buffer data from file", 0), 0u) << stream.error;
            EXPECT_EQ(target.ElementSize, 0u);
            EXPECT_EQ(target.Size, 0u);
        } else {
            EXPECT_EQ(stream.readPos, 0u);
        }
        target.Free();
    }
    MemoryStream truncated;
    truncated.bytes.assign(good.bytes.begin(), good.bytes.end() - 1);
    SNAPSHOT_STREAM ts = truncated.Stream();
    CFifoBuffer target;
    EXPECT_EQ(target.Load(&ts), -1);

    MemoryStream failing;
    failing.failWritesAfter = 1;
    SNAPSHOT_STREAM fs = failing.Stream();
    CFifoBuffer some = MakeFifo(8, 16);
    EXPECT_EQ(some.Save(&fs), -1);
    EXPECT_EQ(failing.error, "failed to write FIFO buffer data to file");
    some.Free();
}

namespace {
// Height of the subtree; checks the balance fields and the subtree maxima on the way.
int CheckedHeight(const INTERVAL_NODE *node)
{
    if (!node)
        return 0;
    // The children are checked first, so their MaxEnd can be relied on when this node's maximum is
    // worked out from them.
    const int left = CheckedHeight(node->Left);
    const int right = CheckedHeight(node->Right);
    EXPECT_EQ(node->Balance, right - left);
    EXPECT_LE(std::abs(right - left), 1);
    U64 maxEnd = node->Interval.End;
    if (node->Left) {
        // The order is strict because intervals with the same start share one node and its list.
        EXPECT_LT(node->Left->Interval.Start, node->Interval.Start);
        maxEnd = std::max(maxEnd, node->Left->MaxEnd);
    }
    if (node->Right) {
        EXPECT_GT(node->Right->Interval.Start, node->Interval.Start);
        maxEnd = std::max(maxEnd, node->Right->MaxEnd);
    }
    // The list can be left out of the maximum, since none of its ends exceeds the node's own end,
    // as checked below.
    EXPECT_EQ(node->MaxEnd, maxEnd);
    if (node->List) {
        for (U64 i = 0; i < node->List->Count; i++) {
            EXPECT_EQ(node->List->Items[i].Start, node->Interval.Start);
            EXPECT_LE(node->List->Items[i].End, node->Interval.End);
            // The list runs from the longest interval to the shortest.
            if (i > 0) {
                EXPECT_LE(node->List->Items[i].End, node->List->Items[i - 1].End);
            }
        }
    }
    return 1 + std::max(left, right);
}
} // namespace

TEST(IntervalTree, QueryMatchesBruteForceAndTreeStaysBalanced)
{
    std::mt19937 random(77);
    CIntervalTree tree;
    std::set<std::pair<U64, U64>> stored;
    for (int i = 0; i < 2000; i++) {
        // 500 starts and 40 lengths for 2000 draws make shared starts common and give some exact
        // repeats. The set drops repeats, and the tree must count the same way.
        const U64 start = random() % 500;
        const U64 end = start + random() % 40;
        ASSERT_EQ(CIntervalTree::Insert(&tree, start, end), 0);
        stored.insert({start, end});
        ASSERT_EQ(tree.Count, stored.size());
    }
    // Inserting every interval again stores nothing (also those waiting in a list).
    for (const auto &interval : stored)
        CIntervalTree::Insert(&tree, interval.first, interval.second);
    EXPECT_EQ(tree.Count, stored.size());
    CheckedHeight(tree.Root);

    for (int q = 0; q < 300; q++) {
        const U64 a = random() % 560;
        // One query in three is a single point, with both borders equal.
        const U64 b = q % 3 == 0 ? a : a + random() % 30;
        CIntervalList found;
        CIntervalTree::Query(tree.Root, a, b, &found);
        std::set<std::pair<U64, U64>> got;
        for (U64 i = 0; i < found.Count; i++) {
            const INTERVAL &interval = found.Items[i];
            EXPECT_LE(interval.Start, b);
            EXPECT_GE(interval.End, a);
            EXPECT_EQ(interval.Value, 1u);
            got.insert({interval.Start, interval.End});
        }
        // The set merges repeats, so a smaller set means that the query returned an interval
        // twice.
        EXPECT_EQ(got.size(), found.Count) << "reported twice";
        for (const auto &interval : stored) {
            // An interval that ends exactly at a is not demanded here, although the loop above
            // would accept it. The missing-interval check is thus slightly narrower than the
            // overlap check.
            if (interval.first <= b && interval.second > a) {
                EXPECT_TRUE(got.count(interval))
                    << interval.first << "-" << interval.second << " for [" << a << "," << b << "]";
            }
        }
        found.Free();
    }
    CIntervalTree::Free(tree.Root);
    EXPECT_EQ(CIntervalTree::Insert(nullptr, 1, 2), -1);
}

TEST(IntervalTree, SameStartKeepsTheLongestInTheNode)
{
    CIntervalTree tree;
    // 20 goes into the node and 15 into its list; then 30 takes over the node and pushes 20 to the
    // front of the list. The second 15 is already stored and changes nothing, so three intervals
    // remain.
    CIntervalTree::Insert(&tree, 10, 20);
    CIntervalTree::Insert(&tree, 10, 15);
    CIntervalTree::Insert(&tree, 10, 30);
    CIntervalTree::Insert(&tree, 10, 15);
    EXPECT_EQ(tree.Count, 3u);
    ASSERT_NE(tree.Root, nullptr);
    EXPECT_EQ(tree.Root->Interval.End, 30u);
    ASSERT_NE(tree.Root->List, nullptr);
    ASSERT_EQ(tree.Root->List->Count, 2u);
    EXPECT_EQ(tree.Root->List->Items[0].End, 20u);
    EXPECT_EQ(tree.Root->List->Items[1].End, 15u);
    CIntervalList found;
    // At 18 the ends 30 and 20 lie beyond the point, while [10, 15] is already over.
    CIntervalTree::Query(tree.Root, 18, 18, &found);
    ASSERT_EQ(found.Count, 2u) << "[a, a] gives the intervals with start <= a < end";
    EXPECT_EQ(found.Items[0].End, 30u);
    EXPECT_EQ(found.Items[1].End, 20u);
    found.Free();
    CIntervalTree::Free(tree.Root);
}

// The flat handle map answers as the standard unordered map does over a long run of
// inserts, overwrites and lookups: keys of handles that differ in their low bits and
// in their tag bits, key 0 (held beside the table), growth through many doublings, a
// reserve, a move and a clear.
TEST(HandleMapTest, AnswersAsAStandardMap)
{
    struct RANGE
    {
        U64 Start;
        U64 Size;
    };
    std::mt19937_64 random(20261216);
    CHandleMap<RANGE> map;
    std::unordered_map<U64, U64> oracle; // key -> start (size is start + 1)
    auto keyOf = [&random](int kind) -> U64 {
        switch (kind) {
        case 0:
            // The limited number of low values makes keys come up repeatedly, so the run includes
            // overwrites and successful lookups as well as new keys.
            return 0xB23ull << 52 | (1ull << 48) | (random() % 200000); // entry handles
        case 1:
            return 0xB23ull << 52 | (1ull << 51) | (random() % 5000); // symbol handles
        case 2:
            return 0; // the key the table cannot hold
        default:
            return random();
        }
    };
    // Looks one key up in both maps and demands the same answer, present or absent. An ASSERT here
    // leaves only the lambda, so the calling loop goes on after a failure.
    auto check = [&](U64 key) {
        const RANGE *found = map.Find(key);
        const auto expected = oracle.find(key);
        ASSERT_EQ(found != nullptr, expected != oracle.end()) << std::hex << key;
        if (found) {
            ASSERT_EQ(found->Start, expected->second) << std::hex << key;
            ASSERT_EQ(found->Size, expected->second + 1) << std::hex << key;
        }
        ASSERT_EQ(map.Contains(key), found != nullptr);
    };
    for (int step = 0; step < 300000; ++step) {
        // One draw in eight picks key 0 or a fully random key; the others pick one of the two
        // handle kinds. About a third of the steps only look a key up.
        const U64 key = keyOf(int(random() % 8 == 0 ? 2 + random() % 2 : random() % 2));
        if (random() % 3 == 0) {
            check(key);
            continue;
        }
        const U64 start = random();
        map.Insert(key, RANGE{start, start + 1});
        // The assignment overwrites an existing key, which is also what Insert has to do. The
        // equal sizes checked after the loop show that an overwrite is not counted as a new entry.
        oracle[key] = start;
        if (step % 50000 == 0)
            map.Reserve(oracle.size() * 3);
    }
    ASSERT_EQ(map.Size(), oracle.size());
    for (const auto &[key, start] : oracle)
        check(key);
    // Random 64-bit keys are almost certainly not stored, so these lookups exercise misses in a
    // large table.
    for (int i = 0; i < 1000; ++i)
        check(keyOf(3));

    // The copy is taken before the move, so that emptying the source, and later clearing the new
    // owner, can be shown to leave it alone.
    const CHandleMap<RANGE> copy(map);
    CHandleMap<RANGE> moved(std::move(map));
    // The source of a move has to be a valid empty map, on which Size and Find still work.
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(oracle.begin()->first), nullptr);
    EXPECT_EQ(moved.Size(), oracle.size());
    for (const auto &[key, start] : oracle)
        ASSERT_NE(moved.Find(key), nullptr) << std::hex << key;
    for (const auto &[key, start] : oracle)
        ASSERT_EQ(copy.Find(key)->Start, start) << "the copy keeps its own table";
    moved.Clear();
    EXPECT_TRUE(moved.IsEmpty());
    // Key 0 is kept apart from the table, so Clear has to drop it separately. The insert after it
    // shows that a cleared map can be filled again.
    EXPECT_EQ(moved.Find(0), nullptr);
    moved.Insert(7, RANGE{1, 2});
    ASSERT_NE(moved.Find(7), nullptr);
    EXPECT_EQ(moved.Find(7)->Size, 2u);
}
