// QLT terminal channels and high-speed sampling through the exported API over a fake backend: the
// test plays the target program, writing its side of the rings straight into the fake RAM.
#include "core/hss_sampler.h"
#include "probe_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorta_test::ApiTest;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kBlockOffset = 0x400;     // where the control block sits in the fake RAM
constexpr uint32_t kUpOffset = 0x800;        // up-buffer 0
constexpr uint32_t kDownOffset = 0x900;      // down-buffer 0
constexpr uint32_t kRingSize = 8;            // tiny, so that every few bytes wrap around
constexpr uint32_t kDescriptor = 24;         // 32-bit descriptor size
constexpr uint32_t kWrOff = 12, kRdOff = 16; // offsets inside a descriptor

class StreamsApiTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        target->caps.backgroundRead = vorta::BackgroundAccess::True;
        target->caps.backgroundWrite = vorta::BackgroundAccess::StopMode;
    }
    void put32(uint32_t offset, uint32_t value) { memcpy(&target->ram[offset], &value, 4); }
    uint32_t get32(uint32_t offset) const
    {
        uint32_t value = 0;
        memcpy(&value, &target->ram[offset], 4);
        return value;
    }
    uint32_t descriptor(int index) const { return kBlockOffset + 24 + uint32_t(index) * kDescriptor; }
    // One up- and one down-buffer, as the firmware lays them out.
    void writeControlBlock(const char *magic = "TELVO_QLT_CB_01")
    {
        memcpy(&target->ram[kBlockOffset], magic, 16);
        put32(kBlockOffset + 16, 1);
        put32(kBlockOffset + 20, 1);
        const uint32_t buffers[] = {kUpOffset, kDownOffset};
        for (int i = 0; i < 2; ++i) {
            put32(descriptor(i) + 4, kRam + buffers[i]);
            put32(descriptor(i) + 8, kRingSize);
            put32(descriptor(i) + kWrOff, 0);
            put32(descriptor(i) + kRdOff, 0);
        }
    }
    // The target's side of up-buffer 0: as much of `text` as fits; the count written.
    size_t targetWrites(const std::string &text)
    {
        uint32_t wr = get32(descriptor(0) + kWrOff);
        size_t done = 0;
        while (done < text.size() && (wr + 1) % kRingSize != get32(descriptor(0) + kRdOff)) {
            target->ram[kUpOffset + wr] = uint8_t(text[done++]);
            wr = (wr + 1) % kRingSize;
        }
        put32(descriptor(0) + kWrOff, wr);
        return done;
    }
    // The target's side of down-buffer 0.
    std::string targetReads()
    {
        std::string text;
        uint32_t rd = get32(descriptor(1) + kRdOff);
        while (rd != get32(descriptor(1) + kWrOff)) {
            text += char(target->ram[kDownOffset + rd]);
            rd = (rd + 1) % kRingSize;
        }
        put32(descriptor(1) + kRdOff, rd);
        return text;
    }
    void setQltAddress(uint32_t address)
    {
        char command[64], answer[128] = "";
        snprintf(command, sizeof command, "SetQLTAddr 0x%x", address);
        ASSERT_EQ(RADAZIRU_ExecCommand(command, answer, sizeof answer), 0) << answer;
    }
};

TEST_F(StreamsApiTest, UpChannelCarriesEveryByteInOrderAcrossWrapAround)
{
    connectTo();
    writeControlBlock();
    ASSERT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), 0); // found by the RAM search
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);                           // read while running

    std::string sent, received;
    for (int line = 0; received.size() < 200; ++line) {
        const std::string text = "line " + std::to_string(line) + "\n";
        size_t done = 0;
        while (done < text.size()) {
            done += targetWrites(text.substr(done));
            char buffer[5];
            int n = VORTA_QLTERMINAL_Read(0, buffer, sizeof buffer);
            ASSERT_GE(n, 0);
            received.append(buffer, size_t(n));
        }
        sent += text;
    }
    char rest[16];
    int n = VORTA_QLTERMINAL_Read(0, rest, sizeof rest);
    ASSERT_GE(n, 0);
    received.append(rest, size_t(n));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(VORTA_QLTERMINAL_Read(0, rest, sizeof rest), 0) << "empty ring";
    EXPECT_TRUE(target->halted == false) << "the transient stops resumed the target";
    EXPECT_GT(target->runningReads, 0);
}

TEST_F(StreamsApiTest, DownChannelFillsTheFreeSpaceOnly)
{
    connectTo();
    writeControlBlock();
    setQltAddress(kRam + kBlockOffset);
    ASSERT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), 0);
    EXPECT_EQ(VORTA_QLTERMINAL_Write(0, "abcdefghij", 10), int(kRingSize - 1)); // one byte stays free
    EXPECT_EQ(VORTA_QLTERMINAL_Write(0, "z", 1), 0);
    EXPECT_EQ(targetReads(), "abcdefg");
    EXPECT_EQ(VORTA_QLTERMINAL_Write(0, "hij", 3), 3); // wraps around the ring's end
    EXPECT_EQ(targetReads(), "hij");
}

TEST_F(StreamsApiTest, RefusesWhatTheControlBlockDoesNotOffer)
{
    connectTo();
    char byte = 0;
    EXPECT_LT(VORTA_QLTERMINAL_Read(0, &byte, 1), 0) << "not started";
    // No block at the given address, and a block whose magic is not ours, are not started.
    setQltAddress(kRam + 0x100);
    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), -1);
    writeControlBlock("TELVO_QLT_CB_09");
    setQltAddress(kRam + kBlockOffset);
    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), -1);

    writeControlBlock();
    ASSERT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), 0);
    EXPECT_LT(VORTA_QLTERMINAL_Read(1, &byte, 1), 0) << "no up-buffer 1";
    EXPECT_LT(VORTA_QLTERMINAL_Write(1, &byte, 1), 0) << "no down-buffer 1";
    EXPECT_LT(VORTA_QLTERMINAL_Read(0, nullptr, 1), 0);
    // An offset beyond the ring is not something the program wrote: nothing is read past the ring.
    put32(descriptor(0) + kWrOff, kRingSize + 3);
    EXPECT_LT(VORTA_QLTERMINAL_Read(0, &byte, 1), 0);
    EXPECT_EQ(get32(descriptor(0) + kRdOff), 0u);

    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_STOP, nullptr), 0);
    EXPECT_LT(VORTA_QLTERMINAL_Read(0, &byte, 1), 0) << "stopped";
}

// A failed start says why, so that the debugger can tell a program that has not set up its block
// yet (asked again later) from one whose block is broken or out of reach.
TEST_F(StreamsApiTest, AFailedStartGivesItsCauseAndReason)
{
    const struct
    {
        const char *Name;
        std::function<void()> Prepare;
        uint32_t Address;
        int Cause;
        const char *Reason;
    } cases[] = {
        {"nothing at the address yet", [] {}, kRam + kBlockOffset, VORTA_QLT_CAUSE_NO_CONTROL_BLOCK,
         "no control block at 0x20000400"},
        {"another magic", [this] { writeControlBlock("TELVO_QLT_CB_09"); }, kRam + kBlockOffset,
         VORTA_QLT_CAUSE_NO_CONTROL_BLOCK, "no control block at 0x20000400"},
        {"buffer counts no program writes",
         [this] {
             writeControlBlock();
             put32(kBlockOffset + 16, 1000);
         },
         kRam + kBlockOffset, VORTA_QLT_CAUSE_CORRUPT, "implausible buffer counts at 0x20000400"},
        {"a ring of one byte",
         [this] {
             writeControlBlock();
             put32(descriptor(1) + 8, 1);
         },
         kRam + kBlockOffset, VORTA_QLT_CAUSE_CORRUPT, "buffer 1 has an implausible size at 0x20000400"},
        {"outside the memory", [] {}, 0x10000000u, VORTA_QLT_CAUSE_UNREADABLE,
         "the control block cannot be read at 0x10000000"},
        {"a good block", [this] { writeControlBlock(); }, kRam + kBlockOffset, VORTA_QLT_CAUSE_NONE, ""},
    };
    connectTo();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Name);
        std::fill(target->ram.begin(), target->ram.end(), uint8_t(0));
        row.Prepare();
        setQltAddress(row.Address);
        VORTA_QLT_START_RESULT result;
        result.Cause = -1;
        memset(result.Reason, 'x', sizeof result.Reason);
        EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, &result),
                  row.Cause == VORTA_QLT_CAUSE_NONE ? 0 : -1);
        EXPECT_EQ(result.Cause, row.Cause);
        ASSERT_NE(memchr(result.Reason, 0, sizeof result.Reason), nullptr) << "the reason is terminated";
        EXPECT_STREQ(result.Reason, row.Reason);
    }
    // Without a record the answer is the same, and a late block is found by the next start.
    std::fill(target->ram.begin(), target->ram.end(), uint8_t(0));
    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), -1);
    writeControlBlock();
    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, nullptr), 0);
}

TEST_F(StreamsApiTest, AStartWithoutAConnectionSaysSo)
{
    VORTA_QLT_START_RESULT result{};
    EXPECT_EQ(VORTA_QLTERMINAL_Control(VORTA_QLT_CMD_START, &result), -1);
    EXPECT_EQ(result.Cause, VORTA_QLT_CAUSE_NOT_CONNECTED);
    EXPECT_STREQ(result.Reason, "not connected");
}

// How the sampler reads: each sample in turn under the session lock, through a read pipeline of the
// backend's own, by direct reads, or direct reads for the blocks below kRam + 0x60 and the pipeline
// for the rest.
enum class ReadPath
{
    InTurn,
    Pipelined,
    Direct,
    Mixed
};

class SamplingPaths : public StreamsApiTest, public ::testing::WithParamInterface<ReadPath>
{
protected:
    void SetUp() override
    {
        StreamsApiTest::SetUp();
        target->readPipeline = GetParam() == ReadPath::Pipelined || GetParam() == ReadPath::Mixed;
        target->directReads = GetParam() == ReadPath::Direct || GetParam() == ReadPath::Mixed;
        if (GetParam() == ReadPath::Mixed) {
            target->directEnd = kRam + 0x60;
        }
    }
    // The reads the chosen path made and the ones it must not have made.
    void expectReadsOfThePath()
    {
        const bool pipelined = GetParam() == ReadPath::Pipelined || GetParam() == ReadPath::Mixed;
        const bool direct = GetParam() == ReadPath::Direct || GetParam() == ReadPath::Mixed;
        EXPECT_EQ(target->pipelineReads.load() > 0, pipelined);
        EXPECT_EQ(target->directReadCount.load() > 0, direct);
        EXPECT_EQ(target->runningReads > 0, GetParam() == ReadPath::InTurn);
    }
    // Samples for up to `limit` (or until `enough` bytes came) in reads of at most maxRead bytes.
    std::string sample(VORTA_HSS_MEM_BLOCK_DESC *blocks, int count, size_t record, size_t enough,
                       std::chrono::milliseconds limit, size_t maxRead)
    {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        EXPECT_EQ(VORTA_HSS_Start(blocks, count, 1000, 0), 0);
        std::vector<uint8_t> buffer(maxRead);
        while (data.size() < enough && std::chrono::steady_clock::now() < deadline) {
            int n = VORTA_HSS_Read(buffer.data(), uint32_t(buffer.size()));
            EXPECT_GE(n, 0);
            EXPECT_EQ(size_t(n) % record, 0u) << "whole records only";
            data.append(reinterpret_cast<char *>(buffer.data()), size_t(std::max(n, 0)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(VORTA_HSS_Stop(), 0);
        return data;
    }
};

std::string readPathName(const ::testing::TestParamInfo<ReadPath> &info)
{
    static const char *const names[] = {"InTurn", "Pipelined", "Direct", "Mixed"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachReadPath, SamplingPaths,
                         ::testing::Values(ReadPath::InTurn, ReadPath::Pipelined, ReadPath::Direct,
                                           ReadPath::Mixed),
                         readPathName);

TEST_P(SamplingPaths, WholeRecordsWithRisingTimeStampsAndTheBlocksInListOrder)
{
    target->pipelineRoundTrip = std::chrono::microseconds(1500);
    connectTo();
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    put32(0x40, 0x11223344);
    put32(0x80, 0x55667788);
    target->ram[0x44] = 0x99;
    // Out of address order; the first and last are neighbours that one read serves.
    VORTA_HSS_MEM_BLOCK_DESC blocks[3] = {
        {kRam + 0x80, 2, 0, 0}, {kRam + 0x40, 4, 0, 0}, {kRam + 0x44, 1, 0, 0}};
    const size_t record = 4 + 2 + 4 + 1;
    // Room for two and a half records per read: two are handed out.
    const std::string data = sample(blocks, 3, record, 5 * record, std::chrono::seconds(5), 3 * record - 1);
    ASSERT_GE(data.size(), 5 * record) << "too few samples in 5 s";
    uint32_t previous = 0;
    for (size_t at = 0; at < data.size(); at += record) {
        uint32_t stamp = 0, first = 0;
        uint16_t second = 0;
        memcpy(&stamp, &data[at], 4);
        memcpy(&second, &data[at + 4], 2);
        memcpy(&first, &data[at + 6], 4);
        if (at > 0) {
            EXPECT_GT(stamp, previous) << "record " << at / record;
        }
        previous = stamp;
        EXPECT_EQ(second, 0x7788u);
        EXPECT_EQ(first, 0x11223344u);
        EXPECT_EQ(uint8_t(data[at + 10]), 0x99u);
    }
    expectReadsOfThePath();
}

// A sample whose block cannot be read is skipped; the others still come.
TEST_P(SamplingPaths, AnUnreadableBlockSkipsItsSamplesOnly)
{
    connectTo();
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    target->faultStart = kRam + 0x100;
    target->faultEnd = kRam + 0x104;
    VORTA_HSS_MEM_BLOCK_DESC faulty[2] = {{kRam + 0x40, 4, 0, 0}, {kRam + 0x100, 4, 0, 0}};
    EXPECT_EQ(sample(faulty, 2, 12, 1, std::chrono::milliseconds(100), 1200), "");
    VORTA_HSS_MEM_BLOCK_DESC fine = {kRam + 0x40, 4, 0, 0};
    EXPECT_GE(sample(&fine, 1, 8, 5 * 8, std::chrono::seconds(5), 1200).size(), 5 * 8u);
}

// Each read gives its own time as data, in microseconds since just before the start; a record's
// stamp counts from a moment between then and the start's return. The stamp, moved to the same
// origin, is never earlier than the read of the record's bytes, though the pipeline answers each read
// 100 ms after it was sent; and it is not taken long after (say when the records are drained).
TEST_P(SamplingPaths, AStampNeverPrecedesTheReadOfItsBytes)
{
    constexpr auto kRoundTrip = std::chrono::milliseconds(100);
    target->pipelineRoundTrip = kRoundTrip;
    connectTo();
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    target->clockAddress = kRam + 0x40;
    // With the path Mixed the first block is read directly, the second through the pipeline.
    VORTA_HSS_MEM_BLOCK_DESC blocks[2] = {{kRam + 0x40, 4, 0, 0}, {kRam + 0x80, 4, 0, 0}};
    // A start that took long on a busy machine makes the check too lenient to mean much: start again.
    std::chrono::microseconds slack{0};
    std::vector<uint8_t> data(200000);
    int n = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto before = std::chrono::steady_clock::now();
        target->clockOrigin = before;
        ASSERT_EQ(VORTA_HSS_Start(blocks, 2, 1000, 0), 0);
        slack =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_EQ(VORTA_HSS_Stop(), 0);
        n = VORTA_HSS_Read(data.data(), uint32_t(data.size()));
        if (slack < kRoundTrip / 2) {
            break;
        }
    }
    // A slow start only widens the tolerance below; records prove that sampling ran.
    ASSERT_GE(n, 12) << "no record in 400 ms";
    for (size_t at = 0; at < size_t(n); at += 12) {
        uint32_t stamp = 0, readAt = 0;
        memcpy(&stamp, &data[at], 4);
        memcpy(&readAt, &data[at + 4], 4);
        EXPECT_GE(int64_t(stamp) + slack.count(), int64_t(readAt)) << "record " << at / 12;
        EXPECT_LE(int64_t(stamp), int64_t(readAt) + 2 * std::chrono::microseconds(kRoundTrip).count())
            << "record " << at / 12;
    }
    expectReadsOfThePath();
}

// Each background read takes 3 ms: the sampler keeps several reads in flight at once rather than
// reading each in turn, which could take one every 3 ms at most. How many of the periods give a
// record depends on the machine's load (probe_sampling_rate_bench measures the rate on QEMU).
TEST_F(StreamsApiTest, PipelinedSamplingIsNotLimitedByTheRoundTrip)
{
    target->readPipeline = true;
    target->pipelineRoundTrip = std::chrono::microseconds(3000);
    target->runningReadTime = std::chrono::microseconds(3000);
    connectTo();
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    VORTA_HSS_MEM_BLOCK_DESC block = {kRam + 0x40, 4, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(VORTA_HSS_Start(&block, 1, 1000, 0), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(VORTA_HSS_Stop(), 0);
    const double periods =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint8_t> buffer(200000);
    const int n = VORTA_HSS_Read(buffer.data(), uint32_t(buffer.size()));
    ASSERT_EQ(n % 8, 0);
    EXPECT_GT(n / 8, 0) << "records in " << periods << " ms";
    EXPECT_GT(target->pipelineMostInFlight.load(), 1) << "reads in flight at once";
    EXPECT_LE(n / 8, periods + 1) << "at most one sample per period";
}

struct ReadPlanCase
{
    const char *name;
    std::vector<vorta::HssBlock> blocks;
    uint32_t gap;
    std::vector<std::pair<uint64_t, uint32_t>> spans;  // address, size; their bytes follow each other
    std::vector<std::pair<uint32_t, uint32_t>> pieces; // offset in the read bytes, size; in record order
};

TEST(SamplingReadPlan, NearBlocksShareReadsAndLargeOnesAreSplit)
{
    const ReadPlanCase cases[] = {
        {"neighbours within the gap", {{0x1000, 4}, {0x1010, 2}}, 32, {{0x1000, 0x12}}, {{0, 4}, {0x10, 2}}},
        {"neighbours past the gap",
         {{0x1000, 4}, {0x1100, 2}},
         32,
         {{0x1000, 4}, {0x1100, 2}},
         {{0, 4}, {4, 2}}},
        {"no gap allowed", {{0x1000, 4}, {0x1005, 2}}, 0, {{0x1000, 4}, {0x1005, 2}}, {{0, 4}, {4, 2}}},
        {"adjacent without a gap", {{0x1000, 4}, {0x1004, 2}}, 0, {{0x1000, 6}}, {{0, 4}, {4, 2}}},
        {"list order kept", {{0x2000, 1}, {0x1000, 4}}, 32, {{0x1000, 4}, {0x2000, 1}}, {{4, 1}, {0, 4}}},
        {"the same variable twice", {{0x1000, 4}, {0x1000, 4}}, 32, {{0x1000, 4}}, {{0, 4}, {0, 4}}},
        {"a joined read stays within the limit",
         {{0x1000, 200}, {0x10D0, 100}},
         32,
         {{0x1000, 200}, {0x10D0, 100}},
         {{0, 200}, {200, 100}}},
        {"a large block in several reads",
         {{0x1000, 600}},
         32,
         {{0x1000, 256}, {0x1100, 256}, {0x1200, 88}},
         {{0, 256}, {256, 256}, {512, 88}}},
        {"overlapping blocks past the limit",
         {{0x1000, 200}, {0x1080, 200}},
         32,
         {{0x1000, 256}, {0x1100, 72}},
         {{0, 200}, {0x80, 128}, {256, 72}}},
        {"the top of the address space", {{~0ull - 3, 4}}, 32, {{~0ull - 3, 4}}, {{0, 4}}},
    };
    for (const ReadPlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<vorta::HssSampler::Span> spans;
        std::vector<vorta::HssSampler::Piece> pieces;
        vorta::HssSampler::planReads(c.blocks, 256, c.gap, &spans, &pieces);
        ASSERT_EQ(spans.size(), c.spans.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].address, c.spans[i].first) << i;
            EXPECT_EQ(spans[i].size, c.spans[i].second) << i;
            EXPECT_EQ(spans[i].offset, offset) << i;
            offset += spans[i].size;
        }
        ASSERT_EQ(pieces.size(), c.pieces.size());
        uint32_t recordOffset = 4;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].spanBytesOffset, c.pieces[i].first) << i;
            EXPECT_EQ(pieces[i].size, c.pieces[i].second) << i;
            EXPECT_EQ(pieces[i].recordOffset, recordOffset) << i;
            recordOffset += pieces[i].size;
        }
    }
}

TEST_F(StreamsApiTest, SamplingRefusals)
{
    VORTA_HSS_MEM_BLOCK_DESC blocks[512] = {};
    for (VORTA_HSS_MEM_BLOCK_DESC &block : blocks) {
        block = {kRam, 4, 0, 0};
    }
    EXPECT_EQ(VORTA_HSS_Start(blocks, 1, 1000, 0), VORTA_HSS_ERR_UNSPECIFIED) << "not connected";
    connectTo();
    target->caps.backgroundRead = vorta::BackgroundAccess::StopMode;
    EXPECT_EQ(VORTA_HSS_Start(blocks, 512, 1000, 0), VORTA_HSS_ERR_TOO_MANY_BLOCKS);
    EXPECT_EQ(VORTA_HSS_Start(blocks, 1, 1000, 0), VORTA_HSS_ERR_NOT_SUPPORTED) << "stop-mode access only";
    target->caps.backgroundRead = vorta::BackgroundAccess::True;
    VORTA_HSS_MEM_BLOCK_DESC empty = {kRam, 0, 0, 0};
    EXPECT_EQ(VORTA_HSS_Start(&empty, 1, 1000, 0), VORTA_HSS_ERR_UNSPECIFIED);
    VORTA_HSS_MEM_BLOCK_DESC huge = {kRam, 1u << 20, 0, 0};
    EXPECT_EQ(VORTA_HSS_Start(&huge, 1, 1000, 0), VORTA_HSS_ERR_PROBE_BUFFERS);
    EXPECT_EQ(VORTA_HSS_Start(blocks, 511, 0, 0), 0) << "served at the minimum period";
    EXPECT_EQ(VORTA_HSS_Stop(), 0);
    EXPECT_EQ(VORTA_HSS_Read(nullptr, 16), -1);
}

} // namespace

// The direct path's workers take turns on one record buffer while the debugger drains the records
// from another thread and then stops the sampler: records stay whole and in order, one per period at
// most.
class SamplingConcurrency : public StreamsApiTest
{
};

TEST_F(SamplingConcurrency, DirectWorkersAndADrainingThreadKeepRecordsInOrder)
{
    target->directReads = true;
    connectTo();
    ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    VORTA_HSS_MEM_BLOCK_DESC block = {kRam + 0x40, 4, 0, 0};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(VORTA_HSS_Start(&block, 1, 1000, 0), 0);
    std::vector<uint8_t> records;
    std::thread drain([&records] {
        std::vector<uint8_t> buffer(8 * 7);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            const int n = VORTA_HSS_Read(buffer.data(), uint32_t(buffer.size()));
            records.insert(records.end(), buffer.begin(), buffer.begin() + std::max(n, 0));
        }
    });
    drain.join();
    ASSERT_EQ(VORTA_HSS_Stop(), 0);
    std::vector<uint8_t> rest(200000);
    const int n = VORTA_HSS_Read(rest.data(), uint32_t(rest.size()));
    records.insert(records.end(), rest.begin(), rest.begin() + std::max(n, 0));
    const double periods =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(records.size() % 8, 0u);
    ASSERT_GE(records.size() / 8, 10u);
    EXPECT_LE(records.size() / 8, periods + 1);
    uint32_t previous = 0;
    for (size_t at = 0; at < records.size(); at += 8) {
        uint32_t stamp = 0;
        memcpy(&stamp, &records[at], 4);
        if (at > 0) {
            EXPECT_GT(stamp, previous) << "record " << at / 8;
        }
        previous = stamp;
    }
    EXPECT_GT(target->directReadCount.load(), 0);
}
