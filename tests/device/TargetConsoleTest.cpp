// The board console's drain under a flooding target: bounded passes, refused lines kept and
// packed into later events, drops counted in place, and a queue-full warning at most once a second.

#include "common/DeviceTestSupport.h"
#include "common/FakeClock.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "device/console/TargetConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kOutput = "Target output: ";
const std::string kDropped = "Target output dropped: ";

bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// What the GUI side saw of the console: the target's lines in order, and the dropped counts.
struct CONSOLE_SEEN
{
    std::vector<std::string> Lines;
    std::vector<U64> Drops;      // one entry per "dropped" line
    std::vector<size_t> DropsAt; // the number of target lines seen before each
    int Events = 0;
};

// Takes up to `limit` events out of the ring as the GUI thread would.
int TakeEvents(CONSOLE_SEEN &seen, int limit)
{
    char text[TTG_TEXT_BUFFER_SIZE];
    int taken = 0;
    for (; taken < limit; taken++) {
        TARGET_TO_GUI_EVENT event;
        TargetToGUI_Pop(&event, text);
        if (event.EventType == TTG_NONE)
            break;
        if (event.EventType != TTG_LOG_MSG)
            continue;
        seen.Events++;
        for (const std::string &line : SplitLines(text)) {
            if (StartsWith(line, kDropped)) {
                unsigned long long bytes = 0;
                EXPECT_EQ(std::sscanf(line.c_str() + kDropped.size(), "%llu bytes", &bytes), 1) << line;
                EXPECT_EQ(line, kDropped + std::to_string(bytes) + " bytes");
                seen.Drops.push_back(bytes);
                seen.DropsAt.push_back(seen.Lines.size());
            } else if (StartsWith(line, kOutput)) {
                seen.Lines.push_back(line.substr(kOutput.size()));
            }
        }
    }
    return taken;
}

class TargetConsoleFlood : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    std::unique_ptr<CDevice> m_Device;

    void SetUp() override
    {
        TargetToGUI_ResetQueueFullWarning();
        m_Probe.SetHalted(1);
        m_Device = MakeHaltedDevice(&m_Probe, nullptr);
    }
    void TearDown() override
    {
        m_Device.reset();
        DrainEvents();
        TargetToGUI_ResetQueueFullWarning();
    }
};

struct FLOOD_CASE
{
    const char *Name;
    int GuiStallMs;     // the GUI takes no event for this long from the flood's start
    int LinesPer10Ms;   // what the target writes
    int EventsPerGuiMs; // how many events the GUI takes a millisecond once it runs
};

void PrintTo(const FLOOD_CASE &flood, std::ostream *out)
{
    *out << flood.Name;
}

class TargetConsoleFloodCases : public TargetConsoleFlood, public ::testing::WithParamInterface<FLOOD_CASE>
{
};

} // namespace

// Every byte the target sent reaches the log or is counted in a dropped line standing where the
// text went missing; the queue-full warning comes at most once a second.
TEST_P(TargetConsoleFloodCases, EveryByteIsLoggedOrCountedAndTheWarningIsRateLimited)
{
    const FLOOD_CASE &flood = GetParam();
    CManualClock clock;
    CQtMessageCapture capture;
    CDeviceLogOn logOn;
    CONSOLE_SEEN seen;
    std::vector<std::string> sent;
    U64 sentBytes = 0;
    std::vector<U64> warningTimes;
    int warningsSeen = 0;

    auto countWarnings = [&] {
        int now = 0;
        for (const QString &line : capture.Lines())
            now += line.startsWith(QStringLiteral("TargetToGUI event queue full.")) ? 1 : 0;
        for (; warningsSeen < now; warningsSeen++)
            warningTimes.push_back(clock.Now());
    };

    const int floodMs = 3000;
    for (int ms = 0; ms < floodMs + 2000; ms++) {
        if (ms < floodMs && ms % 10 == 0) {
            for (int i = 0; i < flood.LinesPer10Ms; i++) {
                char line[64];
                std::snprintf(line, sizeof line, "flood %07zu %s", sent.size(), "abcdefghijklmnopqrstuvwxyz");
                sent.push_back(line);
                m_Probe.WriteConsole(std::string(line) + "\n");
                sentBytes += sent.back().size() + 1;
            }
        }
        m_Device->ProcessJobQueue();
        if (ms >= flood.GuiStallMs)
            TakeEvents(seen, flood.EventsPerGuiMs);
        countWarnings();
        clock.Advance(1);
    }
    TakeEvents(seen, TTG_RING_SIZE);

    // The lines that arrived are the target's, in order, none twice.
    U64 seenBytes = 0;
    size_t next = 0;
    size_t gaps = 0;
    size_t drop = 0;
    for (size_t i = 0; i < seen.Lines.size(); i++) {
        // A gap in the sequence is where a dropped line stands, and it counts exactly the gap.
        U64 gapBytes = 0;
        while (next < sent.size() && sent[next] != seen.Lines[i])
            gapBytes += sent[next++].size() + 1;
        ASSERT_LT(next, sent.size()) << "line not sent, or out of order: " << seen.Lines[i];
        if (gapBytes) {
            gaps++;
            ASSERT_LT(drop, seen.Drops.size());
            EXPECT_EQ(seen.DropsAt[drop], i);
            EXPECT_EQ(seen.Drops[drop], gapBytes);
            drop++;
        }
        seenBytes += sent[next++].size() + 1;
    }
    U64 tailBytes = 0;
    for (; next < sent.size(); next++)
        tailBytes += sent[next].size() + 1;
    if (tailBytes) {
        gaps++;
        ASSERT_LT(drop, seen.Drops.size());
        EXPECT_EQ(seen.Drops[drop], tailBytes);
    }
    EXPECT_EQ(seen.Drops.size(), gaps) << "one dropped line per burst";
    U64 droppedBytes = 0;
    for (U64 bytes : seen.Drops)
        droppedBytes += bytes;
    EXPECT_EQ(seenBytes + droppedBytes, sentBytes);
    EXPECT_GT(seen.Lines.size(), 0u);

    // At most one queue-full line a second, and it says what was refused.
    for (size_t i = 1; i < warningTimes.size(); i++)
        EXPECT_GE(warningTimes[i] - warningTimes[i - 1], U64(TTG_QUEUE_FULL_WARN_INTERVAL_MS)) << i;
    for (const QString &line : capture.Lines())
        if (line.startsWith(QStringLiteral("TargetToGUI event queue full.")))
            EXPECT_TRUE(
                line.startsWith(QStringLiteral("TargetToGUI event queue full. log message not inserted")))
                << line.toStdString();
    if (flood.GuiStallMs > 0)
        EXPECT_GE(warningTimes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, TargetConsoleFloodCases,
    ::testing::Values(
        // The GUI keeps up: every line arrives, nothing is dropped, no warning.
        FLOOD_CASE{"GuiKeepsUp", 0, 20, 10},
        // The GUI stalls long enough to fill the ring and the waiting room: drops, then recovery.
        FLOOD_CASE{"GuiStallsTwoSeconds", 2000, 100, 10},
        // The GUI never catches up during the flood: refusals through the flood's whole length.
        FLOOD_CASE{"GuiSlowerThanTheTarget", 500, 100, 1}),
    [](const ::testing::TestParamInfo<FLOOD_CASE> &info) { return std::string(info.param.Name); });

TEST_F(TargetConsoleFlood, KeepingUpSendsOneEventPerLineAndRefusedLinesGoOutPacked)
{
    CManualClock clock;
    CQtMessageCapture capture;
    int postsAllowed = 1000;
    std::vector<std::string> posted;
    std::string console = "one\r\ntwo\nthree\n" + std::string(1500, 'x') + "\n";
    CTargetConsole drain(
        [&](char *buffer, U32 size) {
            const size_t n = std::min<size_t>(size, console.size());
            console.copy(buffer, n);
            console.erase(0, n);
            return static_cast<int>(n);
        },
        [&](const char *text) {
            if (postsAllowed <= 0)
                return false;
            postsAllowed--;
            posted.push_back(text);
            return true;
        });
    drain.Drain();
    // Each line its own event while nothing waits; a carriage return is dropped; a long line is
    // logged in pieces that keep all their characters with the prefix in one event's text.
    const std::vector<std::string> expected = {kOutput + "one", kOutput + "two", kOutput + "three",
                                               kOutput + std::string(985, 'x'),
                                               kOutput + std::string(515, 'x')};
    EXPECT_EQ(posted, expected);

    // Refused: the lines wait and the next pass packs them into as few events as fit.
    posted.clear();
    postsAllowed = 0;
    console = "a\nb\nc\n";
    drain.Drain();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(drain.WaitingBytes(), 6u);
    postsAllowed = 1000;
    drain.Drain();
    EXPECT_EQ(posted, std::vector<std::string>{kOutput + "a\n" + kOutput + "b\n" + kOutput + "c"});
    EXPECT_EQ(drain.WaitingBytes(), 0u);
    EXPECT_EQ(drain.DroppedBytes(), 0u);
}

TEST_F(TargetConsoleFlood, APassReadsABoundedAmount)
{
    size_t asked = 0;
    CTargetConsole drain(
        [&](char *buffer, U32 size) {
            std::fill(buffer, buffer + size, '\n');
            asked += size;
            return static_cast<int>(size);
        },
        [](const char *) { return true; });
    drain.Drain();
    EXPECT_EQ(asked, size_t(CTargetConsole::PASS_READ_MAX));
}

// The poll interval belongs to the drain: a pass at most every POLL_INTERVAL_MS of the clock it is
// given, the first one at once.
TEST_F(TargetConsoleFlood, DrainIfDueRunsAPassOncePerInterval)
{
    int reads = 0;
    CTargetConsole drain(
        [&](char *, U32) {
            reads++;
            return 0;
        },
        [](const char *) { return true; });
    const U64 start = 1000000;
    const struct
    {
        U64 NowMs;
        int ReadsAfter;
    } steps[] = {
        {start, 1},
        {start + CTargetConsole::POLL_INTERVAL_MS - 1, 1},
        {start + CTargetConsole::POLL_INTERVAL_MS, 2},
        {start + CTargetConsole::POLL_INTERVAL_MS + 1, 2},
        {start + 3 * CTargetConsole::POLL_INTERVAL_MS, 3},
    };
    for (const auto &step : steps) {
        drain.DrainIfDue(step.NowMs);
        EXPECT_EQ(reads, step.ReadsAfter) << "at " << step.NowMs - start << " ms";
    }
}

// The device loop sleeps through a halt only when the console is quiet: a pass that read bytes
// may have left more behind, and a line the ring refused must be offered again.
TEST_F(TargetConsoleFlood, QuietOnlyAfterAnEmptyPassWithNothingWaiting)
{
    std::string console;
    bool ringTakes = true;
    CTargetConsole drain(
        [&](char *buffer, U32 size) {
            const size_t n = std::min<size_t>(size, console.size());
            console.copy(buffer, n);
            console.erase(0, n);
            return static_cast<int>(n);
        },
        [&](const char *) { return ringTakes; });
    EXPECT_FALSE(drain.IsQuiet()) << "a new console has not been drained yet";
    const struct
    {
        const char *What;
        const char *Bytes; // what the target wrote before the pass
        bool RingTakes;
        bool QuietAfter;
    } passes[] = {
        {"nothing written", "", true, true},
        {"a line read", "hello\n", true, false},
        {"the pass after it reads nothing", "", true, true},
        {"a line the ring refuses", "refused\n", false, false},
        {"an empty pass while the line still waits", "", false, false},
        {"the ring takes the waiting line", "", true, true},
        {"half a line read", "no end yet", true, false},
        {"nothing more of it", "", true, true},
    };
    for (const auto &pass : passes) {
        console += pass.Bytes;
        ringTakes = pass.RingTakes;
        drain.Drain();
        EXPECT_EQ(drain.IsQuiet(), pass.QuietAfter) << pass.What;
    }
    drain.Reset();
    EXPECT_FALSE(drain.IsQuiet()) << "a new session's console has not been drained yet";
}
