// Trace reads through the window into the trace store and the layout: every read the store takes
// shows in the layout, also when the store drops its oldest instructions; a failed read and a
// read that was under way when the trace was reset change nothing; a rebuild from the store
// starts over when a read arrives in the middle of it. Functions are known by construction
// (every 0x100 bytes of address space are one function).

#include "trace/window/InstTraceWindow.h"

#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/TraceFindResults.h"

#include "TraceFunctionGrid.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>
#include <vector>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace inst_trace_reading_test {

namespace {

using trace_grid::FUNC_SPAN;
using trace_grid::FuncAt;
using trace_grid::FuncName;
using trace_grid::FuncRange;
using trace_grid::InFunc;

constexpr U32 READ_REQUEST = 200000;
constexpr U64 MAX_INSTS = 1000000;
constexpr U64 CLOCK_HZ = 1000000;

U64 g_PC = 0;

// A run of `count` instructions, newest first, through functions of `perFunc` instructions.
std::vector<U64> PcRun(U64 count, U64 perFunc, U64 firstFunc)
{
    std::vector<U64> pcs;
    for (U64 i = 0; i < count; ++i)
        pcs.push_back((firstFunc + i / perFunc) % 64 * FUNC_SPAN + 2 * (i % perFunc));
    return pcs;
}

class InstTraceReadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstTrace_Init(MAX_INSTS, CLOCK_HZ);
        CInstTraceWindow::ConnectStore();
        CInstTraceWindow::GetLayout().SetSources(
            {FuncAt, FuncRange, FuncName, [] { return g_PC; }, [] { return InstTrace_GetNumInsts(); },
             [](U64 index) { return InstTrace_GetInstAddr(TRACE_INDEX(I64(index))); }});
        m_Window = std::make_unique<CInstTraceWindow>();
        m_Window->resize(600, 400);
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        m_Window->Clear();
    }
    void TearDown() override
    {
        m_Window.reset();
        CInstTraceWindow::GetLayout().ClearLayout();
        CInstTraceWindow::GetLayout().SetSources({});
        InstTraceText_SetSources({});
        InstTrace_Exit();
    }

    static CInstTraceLayout &Layout() { return CInstTraceWindow::GetLayout(); }

    // A halt at `pc` after `pcs` ran: the first read after it.
    void HaltRead(U64 pc, const std::vector<U64> &pcs, I32 reason)
    {
        g_PC = pc;
        m_Window->TakeRead(READ_REQUEST, int(pcs.size()), reason, true, pcs.data(), nullptr, 0);
    }

    // The layout shows the store: one row more (the PC), and every row in its line's function.
    void ExpectLayoutShowsStore()
    {
        ASSERT_EQ(Layout().GetNumInsts(), I64(InstTrace_GetNumInsts()) + 1);
        I64 rows = 0;
        for (I32 line = 0; line < Layout().GetNumLines(); ++line) {
            const I64 first = Layout().GetLineInstIndex(line);
            ASSERT_EQ(first, rows) << line;
            for (I64 k = 0; k < Layout().GetLineInstCount(line); ++k)
                ASSERT_EQ(FuncAt(Layout().GetInstAddr(TRACE_POS(first + k))), Layout().GetLineFunc(line))
                    << "line " << line << " row " << k;
            rows += Layout().GetLineInstCount(line);
        }
    }

    std::unique_ptr<CInstTraceWindow> m_Window;
};

TEST_F(InstTraceReadingTest, EveryReadShowsAndDroppedInstructionsLeaveTheLayout)
{
    HaltRead(0x40, PcRun(5000, 7, 1), TRACE_HALT_BREAKPOINT);
    ExpectLayoutShowsStore();
    HaltRead(0x80, PcRun(3000, 11, 5), TRACE_HALT_INST_STEP);
    ExpectLayoutShowsStore();
    EXPECT_EQ(Layout().GetBlock(0)->Kind, BLOCK_KIND_INST_STEP);
    // A smaller maximum: the next read drops the oldest instructions (at most the maximum per read)
    // from store and layout alike.
    struct DROP_CASE
    {
        U64 Maximum;
        U64 Read;
    };
    for (const DROP_CASE &c : {DROP_CASE{6000, 1500}, DROP_CASE{2500, 700}, DROP_CASE{400, 399}}) {
        InstTrace_SetMaxInsts(c.Maximum);
        const U64 before = InstTrace_GetNumInsts();
        HaltRead(0xC0, PcRun(c.Read, 5, 9), TRACE_HALT_BREAKPOINT);
        EXPECT_LT(InstTrace_GetNumInsts(), before + c.Read) << c.Maximum;
        ExpectLayoutShowsStore();
    }
}

TEST_F(InstTraceReadingTest, AFailedReadChangesNothing)
{
    HaltRead(0x40, PcRun(100, 7, 1), TRACE_HALT_BREAKPOINT);
    const I64 insts = Layout().GetNumInsts();
    const U64 stored = InstTrace_GetNumInsts();
    const U64 generation = InstTrace_GetGeneration();
    m_Window->TakeRead(READ_REQUEST, -1, TRACE_HALT_BREAKPOINT, true, nullptr, nullptr, 0);
    const std::vector<U64> pcs = PcRun(10, 3, 2);
    m_Window->TakeRead(READ_REQUEST, -1, TRACE_HALT_BREAKPOINT, true, pcs.data(), nullptr, 0);
    EXPECT_EQ(Layout().GetNumInsts(), insts);
    EXPECT_EQ(InstTrace_GetNumInsts(), stored);
    EXPECT_EQ(InstTrace_GetGeneration(), generation);
}

// Found trace items count their lines from the newest instruction: every read that stores data,
// and every reset, removes the results' trace tabs; a read that stores nothing keeps them.
TEST_F(InstTraceReadingTest, ReadsThatStoreDataRemoveTraceResultTabs)
{
    class CCountingResults : public CTraceFindResults
    {
    public:
        CCountingResults() { SetInstance(this); }
        ~CCountingResults() override { SetInstance(nullptr); }
        int BeginTraceSearch(const QString &, const QString &) override { return 0; }
        void AddTraceMatch(int, const TRIPLE &, int) override {}
        void FinishTraceSearch(int) override {}
        void RemoveTraceTabs() override { ++Removals; }
        int Removals = 0;
    } results;
    HaltRead(0x40, PcRun(100, 7, 1), TRACE_HALT_BREAKPOINT);
    EXPECT_EQ(results.Removals, 1);
    m_Window->TakeRead(READ_REQUEST, -1, TRACE_HALT_BREAKPOINT, true, nullptr, nullptr, 0);
    EXPECT_EQ(results.Removals, 1);
    HaltRead(0x80, PcRun(50, 3, 2), TRACE_HALT_INST_STEP);
    EXPECT_EQ(results.Removals, 2);
    CInstTraceWindow::ResetTrace();
    EXPECT_EQ(results.Removals, 3);
}

TEST_F(InstTraceReadingTest, AResetWithdrawsTheReadUnderWay)
{
    HaltRead(0x40, PcRun(100, 7, 1), TRACE_HALT_BREAKPOINT);
    m_Window->NoteReadPosted();
    CInstTraceWindow::ResetTrace();
    // The read posted before the reset completes afterwards: its instructions are not taken.
    std::vector<U64> pcs = PcRun(50, 7, 3);
    m_Window->OnDeviceReadInstTraceDone(READ_REQUEST, int(pcs.size()), TRACE_HALT_BREAKPOINT, 1, pcs.data(),
                                        nullptr, 0);
    EXPECT_EQ(InstTrace_GetNumInsts(), 0u);
    EXPECT_EQ(Layout().GetNumInsts(), 0);
    EXPECT_FALSE(m_Window->IsReadOutstanding());
    // A read posted after the reset is taken.
    m_Window->NoteReadPosted();
    m_Window->OnDeviceReadInstTraceDone(READ_REQUEST, int(pcs.size()), TRACE_HALT_BREAKPOINT, 1, pcs.data(),
                                        nullptr, 0);
    EXPECT_EQ(InstTrace_GetNumInsts(), pcs.size());
    ExpectLayoutShowsStore();
}

TEST_F(InstTraceReadingTest, ARebuildStartsOverWhenAReadArrivesMeanwhile)
{
    // Reads while hidden enter the store only.
    m_Window->hide();
    HaltRead(0x40, PcRun(250000, 13, 1), TRACE_HALT_BREAKPOINT);
    HaltRead(0x80, PcRun(1000, 9, 7), TRACE_HALT_STEP_OVER);
    EXPECT_EQ(Layout().GetNumInsts(), 0);
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    emit m_Window->VisibilityChanged(true); // as the dock announces it
    ExpectLayoutShowsStore();
    // A read that arrives while the rebuild yields to the event loop.
    bool arrived = false;
    QTimer::singleShot(0, m_Window.get(), [&] {
        HaltRead(0xC0, PcRun(777, 5, 11), TRACE_HALT_BREAKPOINT);
        arrived = true;
    });
    m_Window->Clear();
    m_Window->ProcessTraceBuffer();
    EXPECT_TRUE(arrived);
    ExpectLayoutShowsStore();
    EXPECT_EQ(Layout().GetBlock(0)->Kind, BLOCK_KIND_BREAKPOINT);
}

TEST_F(InstTraceReadingTest, EveryReadsTimestampsGoToTheLogFileWhichOutlivesTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("timestamps.bin"));
    m_Window->OpenTimestampLog(path);
    g_PC = 0x40;
    const std::vector<U64> pcs = PcRun(100, 7, 1);
    const std::vector<TS_REC> stamps = {{5000, 0, 0}, {4100, 40, 0}, {3000, 99, 0}};
    m_Window->TakeRead(READ_REQUEST, int(pcs.size()), TRACE_HALT_BREAKPOINT, true, pcs.data(), stamps.data(),
                       int(stamps.size()));
    // A failed read writes nothing.
    m_Window->TakeRead(READ_REQUEST, -1, TRACE_HALT_BREAKPOINT, true, pcs.data(), stamps.data(), 1);
    m_Window.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), qsizetype(stamps.size() * 12));
    for (size_t k = 0; k < stamps.size(); ++k) {
        U32 index = 0;
        I64 cycles = 0;
        std::memcpy(&index, bytes.constData() + k * 12, 4);
        std::memcpy(&cycles, bytes.constData() + k * 12 + 4, 8);
        EXPECT_EQ(index, stamps[k].Index) << k;
        EXPECT_EQ(cycles, stamps[k].Cycles) << k;
    }
}

} // namespace

} // namespace inst_trace_reading_test
