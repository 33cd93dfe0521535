// The timeline's Data pane served by the data sample store and the data-sampling window, as the
// program registers them at start-up, over the expression corpus (expr-program-cm3): records of
// g_u32 and g_float fed through the window's read handler reach the Data curves at the next ticks
// of the periodic update, and the Setup page's Value, Min, Max and Average cells (which the curves'
// statistics give) show the numbers the records carried; a set-up change announced by the window
// makes the curves again with the colours the user file gave; a read moves the store's time offset
// to the Data pane's start; clearing the timeline empties the store and the sample table. With no
// timeline window, and with one hidden and shown again, the Setup page's statistics equal those the
// test computes from the store's own samples, every sample counted once, and the colours a user
// file gives reach curves the Setup page made before it was read. Through a ring smaller than what
// is read, the page's statistics equal arithmetic over every value read. The record bytes sit at
// the addresses readelf lists. Both window models pass QAbstractItemModelTester.

#include "SetupPageSupport.h"

#include "common/ChildProcess.h"
#include "common/MemorySnapshotStream.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "gui/TestModelViewWindow.h"

#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/ItemRoles.h"
#include "program/model/ProgramModel.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingModels.h"
#include "timeline/sampling/DataSamplingTimelineLink.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "timeline/window/TimelineWindow.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

const char *const kLinkElf = TELVO_TARGETS_DIR "/expr-program-cm3.elf";

I64 g_LinkNowMs = 1000;

// One record per time stamp: g_u32 and g_float carry the values, every other sampled byte is 0.
std::vector<U8> LinkRecords(const std::map<std::string, U64> &addresses,
                            const std::vector<std::tuple<U32, U32, float>> &samples)
{
    std::vector<U8> batch;
    const U64 u32 = addresses.at("g_u32"), f32 = addresses.at("g_float");
    for (const auto &[stamp, integer, real] : samples) {
        U8 bytes[4];
        std::memcpy(bytes, &stamp, 4); // little-endian host, as the probe delivers them
        batch.insert(batch.end(), bytes, bytes + 4);
        U8 realBytes[4];
        std::memcpy(realBytes, &real, 4);
        for (const CAddrRange &range : DataSampling_GetSampledRanges()) {
            for (U64 a = range.start; a < range.End(); ++a) {
                U8 byte = 0;
                if (a >= u32 && a < u32 + 4)
                    byte = U8(integer >> (8 * (a - u32)));
                else if (a >= f32 && a < f32 + 4)
                    byte = realBytes[a - f32];
                batch.push_back(byte);
            }
        }
    }
    return batch;
}

// Records 1 ms apart from a seeded generator: g_u32 holds, rises and falls, g_float takes quarter
// steps of both signs, so every statistic of the Setup page has something to count.
std::vector<std::tuple<U32, U32, float>> VaryingRecords(std::mt19937 &random, U32 *stamp, int count)
{
    std::vector<std::tuple<U32, U32, float>> records;
    for (int i = 0; i < count; ++i) {
        *stamp += 1000;
        const U32 integer = random() % 3 == 0 ? 7 : U32(random() % 40);
        const float real = float(int(random() % 17) - 8) * 0.25f;
        records.emplace_back(*stamp, integer, real);
    }
    return records;
}

class DataSamplingTimelineLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ELF_Open(QString::fromUtf8(kLinkElf)), 0);
        const telvo_test::ChildResult listing = telvo_test::runChild({"readelf", "-sW", kLinkElf}, 30000);
        ASSERT_EQ(listing.exitCode, 0) << "readelf failed (scripts/setup installs it)";
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing.out))
            if (symbol.Type == "OBJECT")
                m_Addresses[symbol.Name] = symbol.Value;
        ASSERT_EQ(DataSampling_SetBufferSize(1600000), 0);
        // As at start-up; the test ticks by hand on a held clock.
        TimelineUpdate_Register();
        DataSampling_RegisterTimelineServices();
        TimelineUpdate_SetClock([] { return g_LinkNowMs; });
        TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
        m_Tick = hooks.PeriodicUpdate;
        hooks.PeriodicUpdate = nullptr;
        Timeline_SetUpdateHooks(hooks);
        TimelineUpdate_ResetState();
        InstTrace_Init(1000, 1000000);
        GraphCurves_Clear(PLOT_PANE_DATA);

        m_Data = m_Host.Host(new CDataSamplingWindow(m_Host.Dock));
        m_SetupTester = std::make_unique<QAbstractItemModelTester>(
            m_Data->GetSetupModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_SampleTester = std::make_unique<QAbstractItemModelTester>(
            m_Data->GetSampleModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The timeline window, made when a case wants one (not shown: its ticks come by hand).
    void MakeTimeline()
    {
        m_Timeline = std::make_unique<CTimelineWindow>(nullptr);
        m_Timeline->resize(800, 500);
    }
    void TearDown() override
    {
        m_Timeline.reset();
        m_SetupTester.reset();
        m_SampleTester.reset();
        delete m_Data;
        TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
        hooks.PeriodicUpdate = m_Tick;
        Timeline_SetUpdateHooks(hooks);
        TimelineUpdate_SetClock(nullptr);
        TimelineUpdate_ResetState();
        Timeline_SetSamplingServices({});
        Plot_SetSampleAccess(PLOT_PANE_DATA, SAMPLE_ACCESS{});
        GraphCurves_Clear(PLOT_PANE_DATA);
        CallLevels_Reset();
        InstTrace_Exit();
        DataSampling_SetSampledRanges({});
        DataSampling_ResetFifo();
        ELF_Close();
    }

    void Feed(const std::vector<std::tuple<U32, U32, float>> &samples)
    {
        std::vector<U8> batch = LinkRecords(m_Addresses, samples);
        m_Data->OnDeviceReadHSSDone(U32(batch.size()), int(batch.size()), batch.data());
    }
    void TickAt(I64 ms)
    {
        g_LinkNowMs = ms;
        TimelineUpdate_Tick(m_Timeline.get());
    }
    void FeedVarying(int count) { Feed(VaryingRecords(m_Random, &m_Stamp, count)); }
    void ExpectSetupShowsTheStore(const char *when) { ExpectSetupShowsStore(m_Data->GetSetupModel(), when); }

    CSysVarOverride m_Origin{PREF_TIMELINE_TIME_ORIGIN, 0};
    TEST_HOST m_Host{700, 400};
    CDataSamplingWindow *m_Data = nullptr;
    std::unique_ptr<CTimelineWindow> m_Timeline;
    std::unique_ptr<QAbstractItemModelTester> m_SetupTester, m_SampleTester;
    std::map<std::string, U64> m_Addresses;
    void (*m_Tick)(CTimelineWindow *) = nullptr;
    std::mt19937 m_Random{20261217};
    U32 m_Stamp = 0;
};

} // namespace

// Records read while the timeline runs reach its Data curves, and the Setup page shows their
// statistics; the store is the pane's sample row, and each read moves the data time offset.
TEST_F(DataSamplingTimelineLinkTest, ReadSamplesReachTheCurvesAndTheSetupPageStatistics)
{
    MakeTimeline();
    m_Data->AddItem(QStringLiteral("g_u32"));
    m_Data->AddItem(QStringLiteral("g_float"));
    ASSERT_EQ(m_Data->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_u32"), QStringLiteral("g_float")}));
    TickAt(1000);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 0).Name, QStringLiteral("g_u32"));
    EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 1).Name, QStringLiteral("g_float"));

    Feed({{1000, 7, 0.5f}, {2000, 3, 1.5f}, {3000, 11, -2.25f}, {4000, 9, 1.5f}});
    // The newest sample sits at the origin: the Data pane, and the window's time column, start
    // 3 ms before it.
    EXPECT_EQ(DataSampling_GetTimeOffset(), -3000 * I64(DATA_SAMPLING_PS_PER_US));
    ASSERT_EQ(SampleAccess_Count(PLOT_PANE_DATA), 4u);
    EXPECT_EQ(SampleAccess_ValueOf(PLOT_PANE_DATA, 1, 2), -2.25);
    EXPECT_EQ(SampleAccess_TimeOf(PLOT_PANE_DATA, 3), 3000 * I64(DATA_SAMPLING_PS_PER_US));
    EXPECT_EQ(SampleAccess_IndexAtTime(PLOT_PANE_DATA, 2500 * I64(DATA_SAMPLING_PS_PER_US)), 2u);
    EXPECT_EQ(SampleAccess_IndexAtTime(PLOT_PANE_DATA, -1), 0u);
    EXPECT_EQ(SampleAccess_IndexAtTime(PLOT_PANE_DATA, I64(1) << 60), 3u);

    TickAt(1030);
    const QAbstractItemModel *setup = m_Data->GetSetupModel();
    struct CELL
    {
        int Row, Column;
        double Shown;
    };
    const CELL cells[] = {
        {0, CDataSamplingSetupModel::COL_VALUE, 9},   {0, CDataSamplingSetupModel::COL_MIN, 3},
        {0, CDataSamplingSetupModel::COL_MAX, 11},    {0, CDataSamplingSetupModel::COL_AVERAGE, 7.5},
        {1, CDataSamplingSetupModel::COL_VALUE, 1.5}, {1, CDataSamplingSetupModel::COL_MIN, -2.25},
        {1, CDataSamplingSetupModel::COL_MAX, 1.5},   {1, CDataSamplingSetupModel::COL_AVERAGE, 0.3125},
    };
    for (const CELL &cell : cells)
        EXPECT_DOUBLE_EQ(SetupCellNumber(setup, cell.Row, cell.Column), cell.Shown)
            << "row " << cell.Row << " column " << cell.Column << ": "
            << setup->index(cell.Row, cell.Column).data().toString().toStdString();

    // Clearing the timeline's data empties the store and the sample table; the curves start over.
    m_Timeline->ResetData();
    EXPECT_EQ(DataSampling_GetSampleCount(), 0u);
    EXPECT_EQ(m_Data->GetSampleModel()->rowCount(), 0);
    Feed({{5000, 20, 4.0f}});
    TickAt(1060);
    EXPECT_EQ(SetupCellNumber(setup, 0, CDataSamplingSetupModel::COL_MAX), 20);
    EXPECT_EQ(SetupCellNumber(setup, 1, CDataSamplingSetupModel::COL_MIN), 4);
}

// A set-up change makes the Data curves again at once while the timeline does not tick (the Setup
// page needs them), and at the next tick the timeline makes them with its legend (the window's own
// change signal reaches it); each takes the colour the user file gave its row.
TEST_F(DataSamplingTimelineLinkTest, SetupChangeRemakesTheCurvesWithTheSetupsColours)
{
    MakeTimeline();
    m_Data->AddItem(QStringLiteral("g_u32"));
    TickAt(1000);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1);
    m_Data->GetSetupModel()->SetColors(
        {QColor(QStringLiteral("#ff0000")), QColor(QStringLiteral("#00ff00"))});
    m_Data->AddItem(QStringLiteral("g_float"));
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2) << "the Setup page made them: no timeline ticks";
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 1).name(), QStringLiteral("#00ff00"));
    TickAt(1005);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 1).name(), QStringLiteral("#00ff00"));
    // The first curve keeps the colour it was drawn in: the user's choice outlives a rebuild.
    EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 1).Name, QStringLiteral("g_float"));

    m_Data->RemoveItem(QStringLiteral("g_u32"));
    TickAt(1010);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1);
    EXPECT_EQ(GraphCurves_Get(PLOT_PANE_DATA, 0).Name, QStringLiteral("g_float"));
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 0).name(), QStringLiteral("#00ff00"));
}

// With no timeline window ever made the Setup page's statistics follow every read all the same:
// the window makes the Data curves and takes each read's samples into them. Samples cleared and
// then outnumbered by new ones, and a debug snapshot's samples loaded over newer ones, are counted
// afresh, never on top of the old ones.
TEST_F(DataSamplingTimelineLinkTest, SetupStatisticsFollowEachReadWithoutATimeline)
{
    ASSERT_EQ(CTimelineWindow::FindInstance(), nullptr);
    m_Data->AddItem(QStringLiteral("g_u32"));
    m_Data->AddItem(QStringLiteral("g_float"));
    FeedVarying(40);
    ExpectSetupShowsTheStore("one read");
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    FeedVarying(25);
    FeedVarying(1);
    ExpectSetupShowsTheStore("three reads");

    m_Data->ClearSamples();
    FeedVarying(90);
    ASSERT_EQ(DataSampling_GetSampleCount(), 90u);
    ExpectSetupShowsTheStore("cleared, then more samples than before");

    MemoryStream snapshot;
    const SNAPSHOT_STREAM stream = snapshot.Stream();
    ASSERT_EQ(DataSampling_GetFifo().Save(&stream), 0);
    FeedVarying(30);
    ASSERT_EQ(DataSampling_GetFifo().Load(&stream), 0);
    m_Data->OnDebugSnapshotLoaded();
    ASSERT_EQ(DataSampling_GetSampleCount(), 90u);
    ExpectSetupShowsTheStore("a snapshot's samples loaded over newer ones");
    EXPECT_EQ(CTimelineWindow::FindInstance(), nullptr);
}

// A shown timeline takes the samples in; hidden, it leaves them to the Setup page (samples read
// before the hide reach the page at its next refresh, later ones after each read, a set-up change
// makes the curves at once); shown again, it draws what the page took in and counts none of it
// again, and goes on taking in the new samples itself.
TEST_F(DataSamplingTimelineLinkTest, HiddenThenShownTimelineCountsEverySampleOnce)
{
    m_Data->AddItem(QStringLiteral("g_u32"));
    m_Data->AddItem(QStringLiteral("g_float"));
    MakeTimeline();
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    hooks.PeriodicUpdate = m_Tick; // the window's own timer ticks too, on the held clock
    Timeline_SetUpdateHooks(hooks);
    m_Timeline->show();
    ASSERT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    TickAt(1000);
    FeedVarying(40);
    TickAt(1030);
    ExpectSetupShowsTheStore("taken in by the shown timeline");

    FeedVarying(25); // the shown timeline's to take, but it is hidden first
    m_Timeline->hide();
    ASSERT_FALSE(CTimelineWindow::IsPeriodicUpdateRunning());
    m_Data->Repaint();
    ExpectSetupShowsTheStore("read before the hide, taken in at the page's refresh");
    FeedVarying(35);
    ExpectSetupShowsTheStore("read while hidden");

    m_Data->AddItem(QStringLiteral("g_schar"));
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 3);
    FeedVarying(50);
    ExpectSetupShowsTheStore("a set-up change while hidden");

    m_Timeline->show();
    ASSERT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    for (I64 ms : {1060, 1090, 1120})
        TickAt(ms);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 3);
    EXPECT_EQ(m_Timeline->Form().layoutDataGraphSelection->count(), 3) << "the legend was made again";
    ExpectSetupShowsTheStore("shown again");
    FeedVarying(20);
    TickAt(1150);
    TickAt(1180);
    ExpectSetupShowsTheStore("read after the timeline was shown again");
}

// A ring much smaller than what is read: the Setup page's statistics cover every sample read since
// the samples were last cleared, not only those the ring still holds; the newest value, the
// extremes, the mean, the changes and the steps equal plain arithmetic over the values the test
// generated. Once taken in by the window alone (no timeline), once by a shown timeline ticking
// between reads.
TEST_F(DataSamplingTimelineLinkTest, SetupStatisticsCoverEverySampleReadOnceTheRingWraps)
{
    m_Data->AddItem(QStringLiteral("g_u32"));
    m_Data->AddItem(QStringLiteral("g_float"));
    constexpr U64 kCapacity = 40;
    const U64 elementBytes = 3 * sizeof(double); // time stamp and two values
    ASSERT_EQ(DataSampling_SetBufferSize(kCapacity * elementBytes), 0);
    m_Data->ClearSamples();
    ASSERT_EQ(DataSampling_GetCapacity(), kCapacity);

    // Reads of 1 to 35 records (each fewer than the ring holds), 400 records in all.
    const auto readAndCheck = [this, kCapacity](const std::function<void()> &afterRead, const char *taker) {
        SCOPED_TRACE(taker);
        std::vector<double> integers, reals;
        std::mt19937 sizes(4711);
        int records = 0;
        while (records < 400) {
            const int count = std::min(int(sizes() % 35) + 1, 400 - records);
            const auto batch = VaryingRecords(m_Random, &m_Stamp, count);
            for (const auto &[stamp, integer, real] : batch) {
                integers.push_back(double(integer));
                reals.push_back(double(real));
            }
            Feed(batch);
            afterRead();
            records += count;
        }
        ASSERT_EQ(DataSampling_GetSampleCount(), kCapacity);
        ExpectSetupShows(m_Data->GetSetupModel(), {StatisticsOf(integers), StatisticsOf(reals)},
                         "400 samples read through a ring of 40");
    };

    ASSERT_EQ(CTimelineWindow::FindInstance(), nullptr);
    readAndCheck([] {}, "the window takes the samples in");

    m_Data->ClearSamples();
    MakeTimeline();
    TIMELINE_UPDATE_HOOKS hooks = Timeline_GetUpdateHooks();
    hooks.PeriodicUpdate = m_Tick;
    Timeline_SetUpdateHooks(hooks);
    m_Timeline->show();
    ASSERT_TRUE(CTimelineWindow::IsPeriodicUpdateRunning());
    TickAt(1000);
    I64 now = 1000;
    readAndCheck(
        [this, &now] {
            now += 30;
            TickAt(now);
        },
        "a shown timeline takes the samples in");
}

// The colours a user file gives the expressions reach the Data curves that the Setup page made
// before the file was read, and a timeline made later draws them in those colours.
TEST_F(DataSamplingTimelineLinkTest, UserFileColoursReachTheCurvesTheSetupPageMade)
{
    m_Data->AddItem(QStringLiteral("g_u32"));
    m_Data->AddItem(QStringLiteral("g_float"));
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    ASSERT_NE(GraphCurves_Color(PLOT_PANE_DATA, 0).name(), QStringLiteral("#ff0000"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("board.vorproj.user"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GraphedExpression=\"g_u32\", Color=#ff0000\nGraphedExpression=\"g_float\", Color=#00ff00\n");
    file.close();
    m_Data->ConfigureUser(CUserFile(path));
    ASSERT_EQ(m_Data->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_u32"), QStringLiteral("g_float")}));
    MakeTimeline();
    TickAt(1000);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 2);
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 0).name(), QStringLiteral("#ff0000"));
    EXPECT_EQ(GraphCurves_Color(PLOT_PANE_DATA, 1).name(), QStringLiteral("#00ff00"));
}
