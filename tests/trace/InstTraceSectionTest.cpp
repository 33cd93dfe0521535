// The instruction trace store's snapshot section: bytes written from the section table by hand, a
// round trip of a recorded trace, and damaged sections (truncated, wrong tags, huge counts, block
// ends and timestamps past the instructions, seeded random damage) that must load or fail cleanly and
// leave the store as it was.

#include "common/RecordedTrace.h"

#include "common/MemorySnapshotStream.h"
#include "trace/store/InstTrace.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Little-endian section writer after the section tables: a chunked-array section is its tag, the
// length of what follows, the record count, the record length and the records.
struct SECTION_BYTES
{
    std::vector<U8> Bytes;
    void Put(U64 value, int size)
    {
        // The cast to U8 keeps the low byte after each shift, so the least significant byte goes
        // first: Put(0x1234, 8) appends 34 12 and six zero bytes. size must not exceed 8, the
        // width of value.
        for (int i = 0; i < size; i++)
            Bytes.push_back(U8(value >> (8 * i)));
    }
    // Each record must already be exactly recordLength bytes long. The records are appended as
    // they are, so a record of another size would make the length field disagree with the data.
    void Chunked(const std::vector<std::vector<U8>> &records, U32 recordLength)
    {
        Put(0xfa347236356debaaULL, 8);
        // The 12 covers the count (8 bytes) and the record length (4) that follow this field. Two
        // 8-byte block ends give 12 + 16 = 28, and the whole array takes 28 header bytes plus 16
        // of records, 44 in all.
        Put(12 + U64(records.size()) * recordLength, 8);
        Put(records.size(), 8);
        Put(recordLength, 4);
        for (const auto &record : records)
            Bytes.insert(Bytes.end(), record.begin(), record.end());
    }
};

std::vector<U8> Le(U64 value, int size)
{
    std::vector<U8> bytes;
    for (int i = 0; i < size; i++)
        bytes.push_back(U8(value >> (8 * i)));
    return bytes;
}

// Lays out one timestamp in 16 bytes, which must match the record length of 16 that SmallSection
// passes to Chunked.
std::vector<U8> TsBytes(I64 cycles, U32 index, U32 base)
{
    std::vector<U8> bytes = Le(U64(cycles), 8);
    const std::vector<U8> i = Le(index, 4), b = Le(base, 4);
    bytes.insert(bytes.end(), i.begin(), i.end());
    bytes.insert(bytes.end(), b.begin(), b.end());
    return bytes;
}

// The section of a store of five instructions in two blocks: the newest block of two after a
// breakpoint (timestamped at 500 and 498), the older of three after a reset.
std::vector<U8> SmallSection(U64 addrCount = 5, U64 lastBlockEnd = 5, U32 lastTsBase = 0)
{
    SECTION_BYTES inner;
    // Block ends are running totals, not sizes: 2 and 5 describe blocks of 2 and 3 instructions.
    // The last one must equal the address count, which is why lastBlockEnd can be set apart from
    // addrCount to break that rule.
    inner.Chunked({Le(2, 8), Le(lastBlockEnd, 8)}, 8);
    inner.Chunked({Le(TRACE_HALT_BREAKPOINT, 4), Le(TRACE_HALT_RESET, 4)}, 4);
    std::vector<std::vector<U8>> addresses;
    for (U64 i = 0; i < addrCount; i++)
        addresses.push_back(Le(0x100 + 2 * i, 8));
    inner.Chunked(addresses, 8);
    // A timestamp's trace index is index + base. With lastTsBase 7 the second record points at 1 +
    // 7 = 8, past the five instructions.
    inner.Chunked({TsBytes(500, 0, 0), TsBytes(498, 1, lastTsBase)}, 16);
    SECTION_BYTES section;
    section.Put(INST_TRACE_SECTION_TAG, 8);
    // The outer length leaves out its own 16-byte header. For the default arguments it is 4 x 28
    // header bytes plus 16 + 8 + 40 + 32 bytes of records, 208, in a section of 224 bytes.
    section.Put(inner.Bytes.size(), 8);
    section.Bytes.insert(section.Bytes.end(), inner.Bytes.begin(), inner.Bytes.end());
    return section.Bytes;
}

// Builds through the public calls the same content that SmallSection() spells out in bytes, so the
// two must be changed together. Tests call it again before each load to start from a known store.
void FillSmallStore()
{
    InstTrace_Init(1000, 1000);
    const U64 older[3] = {0x104, 0x106, 0x108}, newer[2] = {0x100, 0x102};
    // The older block has to be added first, because a read after a halt goes in front of what is
    // stored. The second call then takes indexes 0 and 1 and pushes these three to 2 to 4.
    ASSERT_EQ(InstTrace_AddInsts(3, older, 0, nullptr, true, true, TRACE_HALT_RESET, nullptr), 3);
    const TS_REC stamps[2] = {{500, 0, 0}, {498, 1, 0}};
    ASSERT_EQ(InstTrace_AddInsts(2, newer, 2, stamps, true, true, TRACE_HALT_BREAKPOINT, nullptr), 2);
}

// What the store holds, through its public reads, for comparisons before and after a load.
struct STORE_VIEW
{
    std::vector<U64> Addresses;
    std::vector<U64> BlockSizes;
    std::vector<I32> Reasons;
    // Only the sum of index and base is kept, so two stores that split the same trace index
    // differently still compare equal.
    std::vector<std::pair<I64, U64>> Stamps; // cycles, trace index
    bool operator==(const STORE_VIEW &) const = default;
};

STORE_VIEW View()
{
    STORE_VIEW view;
    for (U64 i = 0; i < InstTrace_GetNumInsts(); i++)
        view.Addresses.push_back(InstTrace_GetInstAddr(TRACE_INDEX(I64(i))));
    U64 at = 0;
    for (U64 b = 0; b < InstTrace_GetNumBlocks(); b++) {
        // Asked at a block's first index, the distance to the block end is the whole block size.
        // For the small store the walk goes from 0 (size 2) to 2 (size 3) and stops at 5.
        const U64 size = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(at)));
        view.BlockSizes.push_back(size);
        view.Reasons.push_back(InstTrace_GetBlockHaltReason(b));
        at += size;
    }
    for (U64 k = 0; k < InstTrace_GetNumTimestamps(); k++) {
        TS_REC record;
        InstTrace_GetTimestamp(k, &record);
        // The index is widened before the addition so that the sum with the base cannot wrap at 32
        // bits.
        view.Stamps.emplace_back(record.Cycles, U64(record.Index) + record.Base);
    }
    return view;
}

// The invariants every reader relies on.
void ExpectConsistent()
{
    const U64 count = InstTrace_GetNumInsts();
    U64 at = 0;
    for (U64 b = 0; b < InstTrace_GetNumBlocks(); b++) {
        const U64 size = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(at)));
        // An empty block would leave the walk on the same index, and every later size would then
        // be read from the wrong place.
        ASSERT_GT(size, 0u);
        at += size;
    }
    // The blocks must cover the instructions exactly, with no gap or excess at the old end.
    EXPECT_EQ(at, count);
    U64 previous = 0;
    for (U64 k = 0; k < InstTrace_GetNumTimestamps(); k++) {
        TS_REC record;
        ASSERT_TRUE(InstTrace_GetTimestamp(k, &record));
        const U64 index = U64(record.Index) + record.Base;
        EXPECT_LT(index, count);
        // The first timestamp is exempt because it may sit on index 0, which is not greater than
        // the starting value of previous. Later ones must rise strictly, so duplicates fail too.
        if (k > 0)
            EXPECT_GT(index, previous);
        previous = index;
    }
}

class InstTraceSection : public ::testing::Test
{
protected:
    void TearDown() override { InstTrace_Exit(); }

    // Reads from a fresh stream positioned at the start, so no position or error text carries over
    // from an earlier load. The error text is copied out before the stream goes away.
    int Load(const std::vector<U8> &bytes, std::string *error = nullptr)
    {
        MemoryStream memory;
        memory.bytes = bytes;
        const SNAPSHOT_STREAM stream = memory.Stream();
        const int result = InstTrace_Load(&stream);
        if (error)
            *error = memory.error;
        return result;
    }
};

TEST_F(InstTraceSection, SaveWritesTheSectionTable)
{
    FillSmallStore();
    MemoryStream memory;
    const SNAPSHOT_STREAM stream = memory.Stream();
    ASSERT_EQ(InstTrace_Save(&stream), INST_TRACE_OK);
    EXPECT_EQ(memory.bytes, SmallSection());
    // The length field: 4 x halt reasons + 8 x block ends + 16 x timestamps + 8 x addresses + 112.
    EXPECT_EQ(memory.bytes.size() - 16, 4u * 2 + 8u * 2 + 16u * 2 + 8u * 5 + 112);
}

// The numbers count write calls, so they depend on how InstTrace_Save splits its output. Merging
// or splitting writes there moves the points at which the error text changes.
TEST_F(InstTraceSection, FailedWritesNameWhatWasBeingSaved)
{
    const struct
    {
        int WritesBeforeFailure;
        const char *Error;
    } cases[] = {{0, "error saving block layout"},
                 {1, "error saving block layout"},
                 {5, "error saving block layout"},
                 {7, "error saving instruction trace data"},
                 {10, "error saving timestamp data"}};
    for (const auto &c : cases) {
        FillSmallStore();
        MemoryStream memory;
        memory.failWritesAfter = c.WritesBeforeFailure;
        const SNAPSHOT_STREAM stream = memory.Stream();
        EXPECT_EQ(InstTrace_Save(&stream), INST_TRACE_FAILED) << c.WritesBeforeFailure;
        EXPECT_EQ(memory.error, c.Error) << c.WritesBeforeFailure;
    }
}

TEST_F(InstTraceSection, ARecordedTraceComesBackWholeAndTheNextHaltGoesInFront)
{
    ASSERT_RECORDED_TRACE_TOOLS();
    const RECORDED_TRACE &trace = RecordedTrace(600000);
    ASSERT_EQ(trace.Failure, "");
    InstTrace_Init(10000000, 25000000);
    // Three halts, newest first per read, a timestamp on every 1000th instruction.
    const U64 runs[3] = {250000, 150000, 200000};
    U64 start = 0;
    for (const U64 length : runs) {
        // newest is one past the newest instruction not yet read. The run of 250000 takes two
        // reads, 200000 and then 50000, walking back towards start.
        for (U64 newest = start + length; newest > start;) {
            const U64 n = std::min<U64>(200000, newest - start);
            std::vector<U64> read(n);
            std::vector<TS_REC> stamps;
            for (U64 k = 0; k < n; k++) {
                read[k] = trace.Pcs[newest - 1 - k];
                // The position in the recording serves as the cycle count, so cycles fall as the
                // index rises. The index is relative to this read: with newest at 250000, k = 999
                // gives position 249000 and the stamp {249000, 999, 0}.
                if ((newest - 1 - k) % 1000 == 0)
                    stamps.push_back({I64(newest - 1 - k), U32(k), 0});
            }
            // The halted flag is true only for the first read of a run, so the second read of the
            // 250000 run extends its block instead of opening a fourth.
            ASSERT_EQ(InstTrace_AddInsts(I64(n), read.data(), stamps.size(), stamps.data(),
                                         newest == start + length, n < 200000, TRACE_HALT_BREAKPOINT,
                                         nullptr),
                      I64(n));
            newest -= n;
        }
        start += length;
    }
    const STORE_VIEW before = View();
    ASSERT_EQ(before.BlockSizes, (std::vector<U64>{200000, 150000, 250000}));
    ASSERT_EQ(before.Stamps.size(), 600u);
    MemoryStream memory;
    const SNAPSHOT_STREAM stream = memory.Stream();
    ASSERT_EQ(InstTrace_Save(&stream), INST_TRACE_OK);
    EXPECT_EQ(memory.bytes.size(), 16 + 4u * 3 + 8u * 3 + 16u * 600 + 8u * 600000 + 112);

    // Emptying the store first means the comparison below can only match through what the load
    // brings back.
    InstTrace_Clear();
    ASSERT_EQ(InstTrace_Load(&stream), INST_TRACE_OK);
    EXPECT_EQ(memory.readPos, memory.bytes.size());
    EXPECT_TRUE(View() == before);
    ExpectConsistent();

    const U64 next[2] = {0x500, 0x502};
    ASSERT_EQ(InstTrace_AddInsts(2, next, 0, nullptr, true, true, TRACE_HALT_INST_STEP, nullptr), 2);
    EXPECT_EQ(InstTrace_GetNumBlocks(), 4u);
    EXPECT_EQ(InstTrace_GetInstAddr(TRACE_INDEX(0)), 0x500u);
    // The two new instructions shift the loaded ones by two, so the newest recorded PC moves from
    // index 0 to 2.
    EXPECT_EQ(InstTrace_GetInstAddr(TRACE_INDEX(2)), trace.Pcs.back());
}

TEST_F(InstTraceSection, ANonTraceSectionIsLeftUnread)
{
    std::vector<U8> bytes = SmallSection();
    // One flipped bit in the outer tag makes this another kind of section. The read position must
    // end at 0 so that the caller can still hand the section to a different reader.
    bytes[0] ^= 1;
    FillSmallStore();
    const STORE_VIEW before = View();
    MemoryStream memory;
    memory.bytes = bytes;
    const SNAPSHOT_STREAM stream = memory.Stream();
    EXPECT_EQ(InstTrace_Load(&stream), INST_TRACE_OTHER_SECTION);
    EXPECT_EQ(memory.readPos, 0u);
    EXPECT_TRUE(View() == before);
}

// Each damaged section fails with the text of the part it damages and leaves the store untouched.
TEST_F(InstTraceSection, DamagedSectionsFailAndChangeNothing)
{
    const std::vector<U8> good = SmallSection();
    // Overwrites bytes in a copy and keeps the size, so only the chosen field is wrong. The offset
    // plus size must stay inside the section.
    auto patched = [&good](size_t offset, U64 value, int size) {
        std::vector<U8> bytes = good;
        for (int i = 0; i < size; i++)
            bytes[offset + size_t(i)] = U8(value >> (8 * i));
        return bytes;
    };
    // Offsets: outer header 16; block ends 28 + 16; halt reasons 28 + 8; addresses 28 + 40; timestamps 28
    // + 32.
    const size_t blockEnds = 16, reasons = blockEnds + 28 + 16, addresses = reasons + 28 + 8,
                 timestamps = addresses + 28 + 40;
    // The arrays start at 16, 60, 96 and 164. Within one, +8 is the length, +16 the count and +28
    // the first record. "Block ends fall" turns 2, 5 into 5, 5, an empty second block; "timestamps
    // out of order" turns indexes 0, 1 into 3, 1. The right outer length is 208, so 224 overruns
    // the data and 207 cuts off one byte.
    const struct
    {
        const char *What;
        std::vector<U8> Bytes;
        const char *Error;
    } cases[] = {
        {"block ends tag", patched(blockEnds, 0x1234, 8), "error loading block layout"},
        {"halt reasons tag", patched(reasons, 0x1234, 8), "error loading block layout"},
        {"addresses tag", patched(addresses, 0x1234, 8), "error loading instruction trace data"},
        {"timestamps tag", patched(timestamps, 0x1234, 8), "error loading instruction trace data"},
        {"address count 2^40", patched(addresses + 16, U64(1) << 40, 8),
         "error loading instruction trace data"},
        {"address section length 2^40 x 8 + 12", patched(addresses + 8, (U64(1) << 43) + 12, 8),
         "error loading instruction trace data"},
        {"outer length", patched(8, good.size(), 8),
         "error loading instruction trace data: the trace section is longer than the session file"},
        {"outer length short by one", patched(8, good.size() - 17, 8),
         "error loading instruction trace data"},
        {"block end past the count", SmallSection(5, 6), "error loading block layout"},
        {"block ends fall", patched(blockEnds + 28, 5, 8), "error loading block layout"},
        {"oldest block short of the count", SmallSection(5, 4), "error loading block layout"},
        {"timestamp past the count", SmallSection(5, 5, 7), "error loading instruction trace data"},
        {"timestamps out of order", patched(timestamps + 28 + 8, 3, 4),
         "error loading instruction trace data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        FillSmallStore();
        const STORE_VIEW before = View();
        std::string error;
        EXPECT_EQ(Load(c.Bytes, &error), INST_TRACE_FAILED);
        EXPECT_EQ(error, c.Error);
        EXPECT_TRUE(View() == before);
    }
    // Every truncation.
    for (size_t length = 8; length < good.size(); length++) {
        FillSmallStore();
        const STORE_VIEW before = View();
        EXPECT_EQ(Load(std::vector<U8>(good.begin(), good.begin() + std::ptrdiff_t(length))),
                  INST_TRACE_FAILED)
            << length;
        EXPECT_TRUE(View() == before) << length;
    }
    // The undamaged bytes must load, which shows that the failures above come from the damage and
    // not from the base section.
    FillSmallStore();
    EXPECT_EQ(Load(good), INST_TRACE_OK);
}

// Seeded random damage: every load either succeeds with a consistent store or fails cleanly.
TEST_F(InstTraceSection, RandomlyDamagedSectionsLoadOrFailCleanly)
{
    const std::vector<U8> good = SmallSection();
    // A fixed seed gives the same damage on each run, so the round number printed on a failure is
    // enough to reproduce it.
    std::mt19937_64 random(0x7e1f088);
    int loaded = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<U8> bytes = good;
        const int damage = 1 + int(random() % 4);
        for (int d = 0; d < damage; d++) {
            const size_t at = size_t(random() % bytes.size());
            switch (random() % 4) {
            case 0:
                bytes[at] ^= U8(1u << (random() % 8));
                break;
            case 1:
                bytes[at] = U8(random());
                break;
            case 2: // a count or length field made huge
                // Near the end of the section there is no room for eight bytes, and this round of
                // damage then changes nothing.
                if (at + 8 <= bytes.size())
                    for (int i = 0; i < 8; i++)
                        bytes[at + size_t(i)] = U8(random() % 2 ? 0xFF : 0x00);
                break;
            default:
                // Cuts the section at the chosen byte; at 0 leaves it empty.
                bytes.resize(at);
                break;
            }
            // Further damage would take a remainder by a size of zero. The empty section is still
            // loaded below.
            if (bytes.empty())
                break;
        }
        FillSmallStore();
        const STORE_VIEW before = View();
        const int result = Load(bytes);
        // Damage to the outer tag can turn the input into another section, so that result is
        // accepted as well, and the store must be unchanged then too.
        ASSERT_TRUE(result == INST_TRACE_OK || result == INST_TRACE_FAILED ||
                    result == INST_TRACE_OTHER_SECTION)
            << result;
        if (result == INST_TRACE_OK) {
            loaded++;
            ExpectConsistent();
        } else {
            EXPECT_TRUE(View() == before) << "round " << round;
        }
    }
    // Some damage hits only addresses or cycle counts, which any value may hold.
    EXPECT_GT(loaded, 0);
}

} // namespace
