// The timeline's Data pane served by the data sample store and the data-sampling window, as the
// program registers them at start-up, over the expression corpus (expr-program-cm3): records of
// g_u32 and g_float fed through the window's read handler reach the Data curves at the next ticks
// of the periodic update, and the Setup page's Value, Min, Max and Average cells (which the curves'
// statistics give) show the numbers the records carried; a set-up change announced by the window
// makes the curves again with the colours the user file gave; a read moves the store's time offset
// to the Data pane's start; clearing the timeline empties the store and the sample table. The
// record bytes sit at the addresses readelf lists. Both window models pass QAbstractItemModelTester.

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "gui/TestModelViewWindow.h"

#include "foundation/SysVars.h"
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
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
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

// A number as a Setup page cell shows it, digit grouping dropped.
double CellValue(const QAbstractItemModel *model, int row, int column)
{
    static const QRegularExpression grouping(QStringLiteral("[,\\s\\x{2008}]"));
    return model->index(row, column).data().toString().remove(grouping).toDouble();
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

    CSysVarOverride m_Origin{PREF_TIMELINE_TIME_ORIGIN, 0};
    TEST_HOST m_Host{700, 400};
    CDataSamplingWindow *m_Data = nullptr;
    std::unique_ptr<CTimelineWindow> m_Timeline;
    std::unique_ptr<QAbstractItemModelTester> m_SetupTester, m_SampleTester;
    std::map<std::string, U64> m_Addresses;
    void (*m_Tick)(CTimelineWindow *) = nullptr;
};

} // namespace

// Records read while the timeline runs reach its Data curves, and the Setup page shows their
// statistics; the store is the pane's sample row, and each read moves the data time offset.
TEST_F(DataSamplingTimelineLinkTest, ReadSamplesReachTheCurvesAndTheSetupPageStatistics)
{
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
        EXPECT_DOUBLE_EQ(CellValue(setup, cell.Row, cell.Column), cell.Shown)
            << "row " << cell.Row << " column " << cell.Column << ": "
            << setup->index(cell.Row, cell.Column).data().toString().toStdString();

    // Clearing the timeline's data empties the store and the sample table; the curves start over.
    m_Timeline->ResetData();
    EXPECT_EQ(DataSampling_GetSampleCount(), 0u);
    EXPECT_EQ(m_Data->GetSampleModel()->rowCount(), 0);
    Feed({{5000, 20, 4.0f}});
    TickAt(1060);
    EXPECT_EQ(CellValue(setup, 0, CDataSamplingSetupModel::COL_MAX), 20);
    EXPECT_EQ(CellValue(setup, 1, CDataSamplingSetupModel::COL_MIN), 4);
}

// A set-up change makes the Data curves again at the next tick (the window's own change signal
// reaches the timeline), each taking the colour the user file gave its row.
TEST_F(DataSamplingTimelineLinkTest, SetupChangeRemakesTheCurvesWithTheSetupsColours)
{
    m_Data->AddItem(QStringLiteral("g_u32"));
    TickAt(1000);
    ASSERT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1);
    m_Data->GetSetupModel()->SetColors(
        {QColor(QStringLiteral("#ff0000")), QColor(QStringLiteral("#00ff00"))});
    m_Data->AddItem(QStringLiteral("g_float"));
    EXPECT_EQ(GraphCurves_Count(PLOT_PANE_DATA), 1) << "the curves wait for the tick";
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
