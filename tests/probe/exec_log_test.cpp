// The QEMU probe's execution-log trace without QEMU: the log parser against hand-made logs and
// against the fixture's converter script on a real log, and the reads the debugger makes.
#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "core/exec_log.h"
#include "core/inst_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vorta;

namespace {

std::vector<uint32_t> parseWhole(const std::string &log)
{
    ExecLogParser parser;
    std::vector<uint32_t> pcs;
    parser.feed(log.data(), log.size(), &pcs);
    parser.finish(&pcs);
    return pcs;
}

const char kLog[] = "Trace 0: 0x7f0c94000100 [00000000/00000408/00000110/ff200000] Reset_Handler\n"
                    "Trace 0: 0x7f0c94000200 [00000000/0000040a/00000110/ff200000] Reset_Handler\n"
                    "Stopped execution of TB chain before 0x7f0c94000200 [0000040a] Reset_Handler\n"
                    "Taking exception 15 [SysTick]\n"
                    "Trace 0: 0x7f0c94000300 [00000000/0000017c/00000110/ff200000] SysTick_Handler\n"
                    "Stopped execution of TB chain before 0x7f0c94000999 [0000017c] SysTick_Handler\n"
                    "Trace 0: 0x7f0c94000200 [00000000/0000040a/00000110/ff200000] Reset_Handler\n";

TEST(ExecLogParser, StoppedBeforeItsOwnHostPointerIsNotExecuted)
{
    // 0x40a was interrupted before it ran and is logged again after the handler; the other
    // "Stopped" line names another pointer.
    EXPECT_EQ(parseWhole(kLog), (std::vector<uint32_t>{0x408, 0x17c, 0x40a}));
}

// Under -icount QEMU abandons a block at an I/O access and reruns it: the abandoned "Trace" line is
// followed by the rewind naming its PC, and only the rerun counts.
TEST(ExecLogParser, RewoundBlocksAreNotExecuted)
{
    struct CASE
    {
        const char *what;
        std::string log;
        std::vector<uint32_t> pcs;
    };
    const std::string first =
        "Trace 0: 0x7f970c004bc0 [00800400/000000e2/00000110/ff020201] board_uart_init\n";
    const std::string io = "Trace 0: 0x7f970c004d00 [00800400/000000e4/00000110/ff020201] board_uart_init\n";
    const std::string rerun =
        "Trace 0: 0x7f970c004e80 [00800400/000000e4/00000110/ff038201] board_uart_init\n";
    const std::string rewound = "cpu_io_recompile: rewound execution of TB to 000000e4\n";
    const CASE cases[] = {
        {"rewound and rerun", first + io + rewound + rerun, {0xe2, 0xe4}},
        {"register dump between", first + io + "R00=00000000 R01=00000001\n" + rewound + rerun, {0xe2, 0xe4}},
        {"another block's PC",
         first + "cpu_io_recompile: rewound execution of TB to 000000e0\n" + io,
         {0xe2, 0xe4}},
        {"nothing pending", rewound + first, {0xe2}},
        {"rewound at the end of the log", first + io + rewound, {0xe2}},
        {"no PC", first + io + "cpu_io_recompile: rewound execution of TB to \n", {0xe2, 0xe4}},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(parseWhole(c.log), c.pcs) << c.what;
}

TEST(ExecLogParser, PiecesOfAnySizeGiveTheSameResult)
{
    const std::string log = kLog;
    const std::vector<uint32_t> whole = parseWhole(log);
    for (size_t piece : {1u, 2u, 3u, 7u, 64u, 79u, 80u, 81u}) {
        ExecLogParser parser;
        std::vector<uint32_t> pcs;
        for (size_t at = 0; at < log.size(); at += piece)
            parser.feed(log.data() + at, std::min(piece, log.size() - at), &pcs);
        parser.finish(&pcs);
        EXPECT_EQ(pcs, whole) << "pieces of " << piece;
    }
}

TEST(ExecLogParser, OddLinesAreSkipped)
{
    struct CASE
    {
        std::string log;
        std::vector<uint32_t> pcs;
        uint64_t malformed;
    };
    const std::string longLine = "Trace 0: 0x1 [0/" + std::string(5000, '1') + "/0/0] x\n";
    const CASE cases[] = {
        {"", {}, 0},
        {"Trace 0: 0x10 [0/20/0/0] f", {0x20}, 0},                    // no newline at the end
        {"Trace 0: 0x10 [0/20/0/0] f\r\n", {0x20}, 0},                // carriage return
        {"Trace 0: 0x10 [0/100000000/0/0] f\n", {}, 1},               // not a 32-bit PC
        {"Trace 0: 0x10 [0/zz/0/0] f\n", {}, 1},                      // no number
        {"Trace x\nTrace 0: 0x10 [0/22/0/0] f\n", {0x22}, 1},         // cut short
        {"Trace 0: 0x10 0/22/0/0\n", {}, 1},                          // no brackets
        {longLine + "Trace 0: 0x10 [0/24/0/0] f\n", {0x24}, 0},       // over-long: skipped whole
        {"Stopped execution of TB chain before 0x10 [0] f\n", {}, 0}, // nothing pending
        {"IN: f\n0x00000408:  f000 f800  bl  0x40c\n", {}, 0},        // other log kinds
    };
    for (const CASE &c : cases) {
        ExecLogParser parser;
        std::vector<uint32_t> pcs;
        parser.feed(c.log.data(), c.log.size(), &pcs);
        parser.finish(&pcs);
        EXPECT_EQ(pcs, c.pcs) << c.log.substr(0, 60);
        EXPECT_EQ(parser.malformedLines(), c.malformed) << c.log.substr(0, 60);
    }
}

// The parser agrees with the fixture's converter on a real log of cm3_trace.elf (SysTick included).
TEST(ExecLogParser, AgreesWithTheConverterOnARealLog)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("python3");
    char folder[] = "/tmp/telvo-exec-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/exec.log";
    const std::string script = TELVO_SOURCE_DIR "/targets/trace/exec_log_pcs.py";
    const telvo_test::ChildResult recorded = telvo_test::runChild(
        {"python3", script, "record", TELVO_TARGETS_DIR "/cm3_trace.elf", "250000", log, "--quiet"}, 120000);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    const telvo_test::ChildResult converted =
        telvo_test::runChild({"python3", script, "convert", log}, 120000);
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    std::vector<uint32_t> expected;
    std::istringstream lines(converted.out);
    unsigned long pc = 0;
    while (lines >> std::hex >> pc)
        expected.push_back(uint32_t(pc));
    ASSERT_GE(expected.size(), 250000u);

    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Stopped execution of TB chain before"), std::string::npos)
        << "the log holds interrupted instructions";
    EXPECT_EQ(parseWhole(text), expected);
    ::unlink(log.c_str());
    ::rmdir(folder);
}

// Seeded random damage to a log: the parser never reads outside what it was given and never makes
// up more instructions than the log has "Trace" lines.
TEST(ExecLogParser, RandomlyDamagedLogsParseCleanly)
{
    std::string base;
    for (int i = 0; i < 40; ++i)
        base += kLog;
    std::mt19937_64 random(0x88e7ec);
    for (int round = 0; round < 2000; ++round) {
        std::string log = base;
        const int damage = 1 + int(random() % 8);
        for (int d = 0; d < damage && !log.empty(); ++d) {
            const size_t at = size_t(random() % log.size());
            switch (random() % 4) {
            case 0:
                log[at] = char(random());
                break;
            case 1:
                log.erase(at, size_t(random() % 40));
                break;
            case 2:
                log.insert(at, std::string(size_t(random() % 6000), char('0' + random() % 10)));
                break;
            default:
                log.resize(at);
                break;
            }
        }
        size_t traceLines = 0;
        for (size_t at = log.find("Trace "); at != std::string::npos; at = log.find("Trace ", at + 1))
            ++traceLines;
        ExecLogParser parser;
        std::vector<uint32_t> pcs;
        const size_t piece = 1 + size_t(random() % 200);
        for (size_t at = 0; at < log.size(); at += piece)
            parser.feed(log.data() + at, std::min(piece, log.size() - at), &pcs);
        parser.finish(&pcs);
        ASSERT_LE(pcs.size(), traceLines) << "round " << round;
    }
}

TEST(InstTraceReads, NewestFirstInReadsOfAtMost200000WithSparseTimestamps)
{
    InstTraceBuffer trace;
    std::vector<uint32_t> first(1500);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = uint32_t(0x1000 + 2 * i);
    instTrace_addCollected(trace, std::vector<uint32_t>(first));
    // The next halt: 450,000 more, then reads of 200,000, 200,000 and 50,000.
    std::vector<uint32_t> second(450000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = uint32_t(0x8000 + 2 * (i % 5000));
    instTrace_addCollected(trace, std::vector<uint32_t>(second));

    std::vector<uint32_t> pcs(300000);
    std::vector<VORTA_STRACE_TIMESTAMP_INFO> stamps(300000);
    size_t read = 0;
    for (uint32_t expected : {200000u, 200000u, 50000u, 0u}) {
        int count = -1;
        const int n = instTrace_read(trace, pcs.data(), uint32_t(pcs.size()), stamps.data(), &count);
        ASSERT_EQ(n, int(expected));
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(pcs[size_t(k)], second[second.size() - 1 - read - size_t(k)]) << k;
        // Cycles count instructions since the start: the newest of the second halt is 451,500.
        int expectedStamps = 0;
        for (int k = 0; k < n; ++k) {
            const uint64_t cycle = 451500 - read - uint64_t(k);
            if (k == 0 || cycle % kTraceTimestampEvery == 0) {
                ASSERT_LT(expectedStamps, count);
                EXPECT_EQ(stamps[size_t(expectedStamps)].CycleCount, int64_t(cycle));
                EXPECT_EQ(stamps[size_t(expectedStamps)].InstIndex, uint32_t(k));
                ++expectedStamps;
            }
        }
        EXPECT_EQ(count, expectedStamps);
        read += size_t(n);
    }
}

// Each read says which collection it took from and how much of that collection no read had
// delivered before it, those the probe discarded above its limit included; a collection that
// replaces unread instructions gets a new number.
TEST(InstTraceReads, EveryReadNamesItsCollectionAndWhatWasStillUndelivered)
{
    InstTraceBuffer trace;
    EXPECT_EQ(instTrace_readInfo(trace).Collection, 0u);
    std::vector<uint32_t> pcs(kMaxTraceReadItems);
    instTrace_addCollected(trace, std::vector<uint32_t>(1500, 0x1000));
    ASSERT_EQ(instTrace_read(trace, pcs.data(), 1000, nullptr, nullptr), 1000);
    const VORTA_STRACE_READ_INFO first = instTrace_readInfo(trace);
    EXPECT_NE(first.Collection, 0u);
    EXPECT_EQ(first.PendingBefore, 1500u);
    ASSERT_EQ(instTrace_read(trace, pcs.data(), 1000, nullptr, nullptr), 500);
    EXPECT_EQ(instTrace_readInfo(trace).Collection, first.Collection);
    EXPECT_EQ(instTrace_readInfo(trace).PendingBefore, 500u);
    // An empty read leaves the information of the last one that delivered.
    ASSERT_EQ(instTrace_read(trace, pcs.data(), 1000, nullptr, nullptr), 0);
    EXPECT_EQ(instTrace_readInfo(trace).PendingBefore, 500u);

    // A run longer than the probe keeps: the oldest are discarded, yet counted as undelivered.
    const size_t longRun = InstTraceBuffer::kMaxUnread + 7;
    instTrace_addCollected(trace, std::vector<uint32_t>(longRun, 0x2000));
    ASSERT_EQ(instTrace_read(trace, pcs.data(), kMaxTraceReadItems, nullptr, nullptr),
              int(kMaxTraceReadItems));
    const VORTA_STRACE_READ_INFO second = instTrace_readInfo(trace);
    EXPECT_GT(second.Collection, first.Collection);
    EXPECT_EQ(second.PendingBefore, longRun);
    ASSERT_EQ(instTrace_read(trace, pcs.data(), 10, nullptr, nullptr), 10);
    EXPECT_EQ(instTrace_readInfo(trace).PendingBefore, longRun - kMaxTraceReadItems);

    // A restart of the trace (a flush) never reuses a number.
    InstTraceBuffer restarted;
    instTrace_addCollected(restarted, std::vector<uint32_t>(3, 0x3000));
    ASSERT_EQ(instTrace_read(restarted, pcs.data(), 10, nullptr, nullptr), 3);
    EXPECT_GT(instTrace_readInfo(restarted).Collection, second.Collection);
}

} // namespace
