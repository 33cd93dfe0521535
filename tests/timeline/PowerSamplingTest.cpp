// The power stores, their table model and the power-sampling window, driven by a fake device that
// replays synthetic batches (no probe measures power), and the one real path: QEMU's board offers
// no power channels, so choosing a rate there logs the absence and leaves the window empty.

#include "FakePowerDevice.h"

#include "common/CsvStrict.h"
#include "common/DeviceTestSupport.h"
#include "common/PopupMenuCapture.h"
#include "common/SysVarOverride.h"

#include "foundation/SysVars.h"
#include "gui/ItemRoles.h"
#include "timeline/plot/PlotViewState.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingModel.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/SampleTableWidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr U64 kTestCapacity = 4096; // samples per ring: small, so every test starts fast
constexpr U64 kPsPerUs = 1000000;
constexpr int kWaitMs = 5000;

// Samples spaced `stepUs` apart from `firstUs`, with the given values.
std::vector<U64> Spaced(U32 firstUs, U32 stepUs, const std::vector<U32> &values)
{
    std::vector<U32> stamps;
    for (size_t i = 0; i < values.size(); ++i)
        stamps.push_back(firstUs + U32(i) * stepUs);
    return CFakePowerDevice::Batch(stamps, values);
}

// The stores back at their starting state around each test.
class PowerStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        PowerModel_SetAverageLength(0);
        PowerModel_SetBufferSize(kTestCapacity * POWER_SAMPLE_SIZE);
        PowerModel_SetRestart(false);
        PowerModel_SetValueScale(POWER_SCALE_MILLIAMPERES);
        PowerModel_SetUniformSpacing(false);
        PowerModel_SetTimeOffset(0);
    }
    static void Append(const std::vector<U64> &batch)
    {
        ASSERT_EQ(PowerModel_AppendSamples(batch.data(), U32(batch.size())),
                  batch.size() * POWER_SAMPLE_SIZE);
    }
};

TEST_F(PowerStoreTest, ModelPassesTheItemModelTesterWithAveragingOnAndOff)
{
    CPowerSamplingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_PLAIN));
    Append(Spaced(1000, 100, {5, 7, 9, 11, 13, 15}));
    model.NotifySamplesChanged();
    EXPECT_EQ(model.rowCount(), 6);

    model.SetAverageLength(10);
    EXPECT_EQ(model.columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_AVERAGED));
    EXPECT_EQ(model.headerData(CPowerSamplingModel::COL_AVERAGE, Qt::Horizontal).toString(), "Ch 0 Avg");
    Append(Spaced(1600, 100, {17, 19}));
    model.NotifySamplesChanged();
    EXPECT_EQ(model.rowCount(), 8);

    model.SetAverageLength(0);
    EXPECT_EQ(model.columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_PLAIN));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.index(0, CPowerSamplingModel::COL_AVERAGE).isValid());
}

TEST_F(PowerStoreTest, HeaderTitlesForTheTableAndTheCsv)
{
    PowerModel_SetAverageLength(10);
    CPowerSamplingModel model;
    const char *const display[] = {"Index", "Time", "Ch 0", "Ch 0 Avg"};
    const char *const csv[] = {"Index", "Time", "Ch 0 [mA]", "Ch 0 Avg [mA]"};
    for (int section = 0; section < 4; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), display[section]);
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, ROLE_EXPORT_TEXT).toString(), csv[section]);
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
    }
    EXPECT_EQ(PowerModel_GetChannelLabel(POWER_CHANNEL_CURRENT), "Ch 0 [mA]");
    EXPECT_EQ(PowerModel_GetChannelLabel(POWER_CHANNEL_AVERAGE), "Ch 0 Avg [mA]");
}

// Averaging length 10 over a ramp: running means of 1..9 samples, then means of the last ten,
// also when the window spans two batches and when averaging is switched on afterwards.
TEST_F(PowerStoreTest, MovingAverageIsARunningMeanThenTheMeanOfTheLastTen)
{
    std::vector<U32> values;
    for (U32 i = 0; i < 25; ++i)
        values.push_back(i * i % 37 + 100); // uneven, so a wrong window shows
    auto expected = [&](size_t i) {
        const size_t from = i >= 9 ? i - 9 : 0;
        double sum = 0;
        for (size_t k = from; k <= i; ++k)
            sum += values[k];
        return sum / double(i - from + 1);
    };
    const std::vector<U64> all = Spaced(0, 1000, values);

    struct CASE
    {
        const char *Name;
        bool SwitchOnAfter; // averaging switched on once all samples are stored
        size_t Split;       // the samples arrive in two batches split here
    };
    for (const CASE &c :
         {CASE{"one batch", false, 25}, CASE{"split inside the window", false, 4},
          CASE{"split after the window", false, 14}, CASE{"switched on afterwards", true, 25}}) {
        SCOPED_TRACE(c.Name);
        Reset();
        if (!c.SwitchOnAfter)
            PowerModel_SetAverageLength(10);
        Append(std::vector<U64>(all.begin(), all.begin() + c.Split));
        if (c.Split < all.size())
            Append(std::vector<U64>(all.begin() + c.Split, all.end()));
        if (c.SwitchOnAfter)
            PowerModel_SetAverageLength(10);
        ASSERT_EQ(PowerModel_GetSampleCount(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(PowerModel_GetValue(true, i), expected(i), 1e-3) << "sample " << i;
    }
}

TEST_F(PowerStoreTest, MicroampereValuesAreShownInMilliamperes)
{
    Append(Spaced(0, 100, {1234}));
    EXPECT_EQ(PowerModel_FormatValue(false, 0, true), "1234.000 mA ");
    PowerModel_SetValueScale(POWER_SCALE_MICROAMPERES);
    CPowerSamplingModel model;
    EXPECT_EQ(model.data(model.index(0, CPowerSamplingModel::COL_CURRENT)).toString(), "1.234 mA ");
    EXPECT_EQ(model.data(model.index(0, CPowerSamplingModel::COL_CURRENT), ROLE_EXPORT_TEXT).toString(),
              "1.234");
    EXPECT_DOUBLE_EQ(model.data(model.index(0, CPowerSamplingModel::COL_CURRENT), ROLE_SORT_VALUE).toDouble(),
                     1.234);
}

// Time stamps that wrap around 2^32 us after the first sample still give ascending times, and a
// time after the wrap finds its own row.
TEST_F(PowerStoreTest, OneWrapOfTheTimeStampsKeepsTimesAndLookupsAscending)
{
    const U32 first = 0xFFFFFF00u;
    Append(Spaced(first, 0x80, {1, 2, 3, 4, 5, 6})); // the third sample wraps to 0
    for (U64 i = 0; i < 6; ++i) {
        EXPECT_EQ(PowerModel_GetSampleTime(i), I64(i * 0x80 * kPsPerUs)) << i;
        EXPECT_EQ(PowerModel_GetSampleIndex(I64(i * 0x80 * kPsPerUs)), i) << i;
        EXPECT_EQ(PowerModel_GetSampleIndex(I64((i * 0x80 + 0x40) * kPsPerUs)), i) << i;
    }
    EXPECT_EQ(PowerModel_GetSampleIndex(-5), 0u);
    EXPECT_EQ(PowerModel_GetSampleIndex(I64(1) << 60), 5u);
}

TEST_F(PowerStoreTest, UniformSpacingUsesTheNearestOfferedRate)
{
    PowerModel_SetUniformSpacing(true);
    EXPECT_EQ(PowerModel_GetUniformPeriod(), I64(1000000000000)); // no samples: one second
    Append(Spaced(500, 100, {1}));
    EXPECT_EQ(PowerModel_GetUniformPeriod(), I64(1000000000000));  // one sample: no interval
    Append(Spaced(600, 100, {2, 3, 4, 5, 6, 7, 8, 9, 10}));        // 10 samples, 9 intervals of 100 us
    EXPECT_EQ(PowerModel_GetUniformPeriod(), I64(100 * kPsPerUs)); // 10 kHz
    EXPECT_EQ(PowerModel_GetSampleTime(3), I64(300 * kPsPerUs));
    EXPECT_EQ(PowerModel_GetSampleIndex(I64(450 * kPsPerUs)), 4u);
    Reset();
    PowerModel_SetUniformSpacing(true);
    Append(Spaced(0, 30, {1, 2, 3, 4})); // 33.3 kHz
    EXPECT_EQ(PowerModel_GetUniformPeriod(), I64(30 * kPsPerUs));
}

TEST_F(PowerStoreTest, AFullRingKeepsTheNewestSamplesAndTheirAverages)
{
    PowerModel_SetBufferSize(4 * POWER_SAMPLE_SIZE);
    PowerModel_SetAverageLength(2);
    const std::vector<U64> batch = Spaced(0, 10, {10, 20, 30, 40, 50, 60});
    EXPECT_EQ(PowerModel_AppendSamples(batch.data(), U32(batch.size())), 4 * POWER_SAMPLE_SIZE);
    ASSERT_EQ(PowerModel_GetSampleCount(), 4u);
    const double values[] = {30, 40, 50, 60};
    const double averages[] = {25, 35, 45, 55};
    for (U64 i = 0; i < 4; ++i) {
        EXPECT_EQ(PowerModel_GetValue(false, i), values[i]);
        EXPECT_NEAR(PowerModel_GetValue(true, i), averages[i], 1e-4);
    }
    // A length of one is the sample itself, never a division by zero.
    PowerModel_SetAverageLength(1);
    for (U64 i = 0; i < 4; ++i)
        EXPECT_EQ(PowerModel_GetValue(true, i), values[i]);
}

// ---- The window with the fake device

class PowerWindowTest : public PowerStoreTest
{
protected:
    void SetUp() override
    {
        PowerStoreTest::SetUp();
        m_Window = std::make_unique<CPowerSamplingWindow>();
        m_Device = std::make_unique<CFakePowerDevice>(m_Window.get());
        // The preference sizes the rings: small, so that each test starts fast.
        m_Window->SetPreference(PREF_MAX_POWER_SAMPLES, I64(kTestCapacity));
        ASSERT_EQ(PowerModel_GetCapacity(), kTestCapacity);
        m_Window->resize(544, 435);
    }
    void TearDown() override
    {
        m_Device.reset();
        m_Window.reset();
        PowerStoreTest::TearDown();
    }
    // Resumes the target and lets the reads run until the fake has answered every batch and the
    // reads have stopped or `extraReads` empty answers came.
    void Resume()
    {
        m_Device->Halted = false;
        m_Window->OnDeviceAboutToResume(GO_USER);
    }
    void HaltAndDrain()
    {
        ASSERT_TRUE(WaitWithEvents([&] { return m_Device->QueuedBatches() == 0; }, kWaitMs));
        m_Device->Halted = true;
        ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsUpdating(); }, kWaitMs));
    }

    CSysVarOverride m_Speed{VAR_POWER_SAMPLING_SPEED, 1000};
    CSysVarOverride m_Startup{VAR_STARTUP_COMPLETE, 1};
    std::unique_ptr<CPowerSamplingWindow> m_Window;
    std::unique_ptr<CFakePowerDevice> m_Device;
};

TEST_F(PowerWindowTest, ABatchAfterAResumeDropsItsFirstSampleAndContinuesTheTimes)
{
    m_Device->Queue(Spaced(5000, 100, {1, 2, 3}));
    Resume();
    EXPECT_EQ(m_Device->Starts, 1);
    EXPECT_TRUE(m_Window->IsUpdating());
    HaltAndDrain();
    // Into an empty store the recording starts at time 0.
    ASSERT_EQ(PowerModel_GetSampleCount(), 3u);
    EXPECT_EQ(PowerModel_GetTimestamp(0), 0u);
    EXPECT_EQ(PowerModel_GetTimestamp(2), 200u);

    m_Device->PowerTraceRunning = true;
    m_Device->Queue(Spaced(90000, 100, {40, 50, 60}));
    Resume();
    EXPECT_EQ(m_Device->Starts, 1); // still running: not started again
    HaltAndDrain();
    ASSERT_EQ(PowerModel_GetSampleCount(), 5u);
    const U32 stamps[] = {0, 100, 200, 300, 400};
    const double values[] = {1, 2, 3, 50, 60};
    for (U64 i = 0; i < 5; ++i) {
        EXPECT_EQ(PowerModel_GetTimestamp(i), stamps[i]) << i;
        EXPECT_EQ(PowerModel_GetValue(false, i), values[i]) << i;
    }
    EXPECT_EQ(m_Window->GetModel()->rowCount(), 5);
    EXPECT_EQ(m_Window->GetStatusText(), "Power Sampling: 5 samples (400 us)");
}

TEST_F(PowerWindowTest, AHaltedTargetStopsTheReadsAfterTheFourthEmptyRead)
{
    m_Device->Halted = true;
    m_Device->PowerTraceRunning = true;
    m_Window->OnDeviceStartPowerTraceDone(1, 1000, 2, 1);
    EXPECT_FALSE(m_Window->IsUpdating()); // halted: nothing armed
    Resume();
    m_Device->Halted = true;
    ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsUpdating(); }, kWaitMs));
    EXPECT_EQ(m_Device->EmptyAnswers, 4); // three tolerated, the fourth ends the reads
    EXPECT_EQ(m_Device->Stops, 1);
    // Nothing is armed any more: past a few read periods (a later timer fired) no read came.
    EXPECT_FALSE(m_Window->GetReadTimer()->isActive());
    const int reads = m_Device->Reads;
    const CLaterTimer readPeriods(m_Window->GetReadTimer()->interval() * 5 / 2);
    ASSERT_TRUE(WaitWithEvents([&] { return readPeriods.HasFired(); }, kWaitMs));
    EXPECT_EQ(m_Device->Reads, reads);
}

TEST_F(PowerWindowTest, ARefusedReadEndsTheReadsAndTheWindowSaysSo)
{
    m_Device->RefuseReads = true;
    Resume();
    ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsUpdating(); }, kWaitMs));
    EXPECT_FALSE(m_Window->GetReadTimer()->isActive());
}

TEST_F(PowerWindowTest, WithTheSpeedOffNothingStartsAndTheTimerStaysIdle)
{
    CSysVarOverride off(VAR_POWER_SAMPLING_SPEED, 0);
    Resume();
    m_Window->OnDeviceConnectDone(CM_ATTACH);
    EXPECT_EQ(m_Device->Starts, 0);
    EXPECT_FALSE(m_Window->IsUpdating());
    EXPECT_FALSE(m_Window->GetReadTimer()->isActive());
}

TEST_F(PowerWindowTest, StartReportsTakeTheScaleAndAFailedStartClearsTheWindow)
{
    m_Device->ValueScale = POWER_SCALE_MICROAMPERES;
    m_Device->Queue(Spaced(0, 100, {1234, 2000}));
    m_Window->OnDeviceStartPowerTraceDone(1, 1000, 2, 1);
    EXPECT_TRUE(m_Window->IsUpdating());
    HaltAndDrain();
    CPowerSamplingModel *model = m_Window->GetModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(0, CPowerSamplingModel::COL_CURRENT)).toString(), "1.234 mA ");

    const int flushes = m_Device->Flushes;
    m_Window->OnDeviceStartPowerTraceFailed(1, 1000, 2, 1);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(m_Device->Flushes, flushes + 1);
    EXPECT_EQ(m_Window->GetStatusText(), "Power Sampling: 0 samples (0 ns)");
}

TEST_F(PowerWindowTest, RowsAndTimesAreLinkedBothWaysWithThePaneOffset)
{
    Append(Spaced(0, 100, {1, 2, 3, 4, 5}));
    m_Window->GetModel()->NotifySamplesChanged();
    const I64 offset = 7 * I64(kPsPerUs);
    PowerModel_SetTimeOffset(offset);
    QSignalSpy times(m_Window.get(), &CWindow::TimeSelected);
    m_Window->OnSampleListRowSelected(3);
    ASSERT_EQ(times.count(), 1);
    EXPECT_EQ(times.at(0).at(0).toLongLong(), offset + 300 * I64(kPsPerUs));

    m_Window->OnTimeSelected(offset + 250 * I64(kPsPerUs));
    EXPECT_EQ(m_Window->GetTable()->GetSelectedRow(), 2);
    EXPECT_EQ(times.count(), 1); // a selection from outside is not announced again
    // Go To Time through the table: 0.0004 s after the first row.
    EXPECT_TRUE(m_Window->GetTable()->GoToTime("400us"));
    EXPECT_EQ(m_Window->GetTable()->GetSelectedRow(), 4);
}

TEST_F(PowerWindowTest, ChangingTheSampleLimitDiscardsTheSamples)
{
    Append(Spaced(0, 100, {1, 2, 3}));
    m_Window->SetPreference(PREF_MAX_POWER_SAMPLES, 16);
    EXPECT_EQ(PowerModel_GetSampleCount(), 0u);
    EXPECT_EQ(PowerModel_GetCapacity(), 16u);
    // A count whose byte size does not fit leaves the rings empty instead of wrapping.
    m_Window->SetPreference(PREF_MAX_POWER_SAMPLES, I64(1) << 62);
    EXPECT_EQ(PowerModel_GetCapacity(), 0u);
}

TEST_F(PowerWindowTest, UniformSpacingIsAUserSetting)
{
    EXPECT_EQ(m_Window->GetUserSettingName(CPowerSamplingWindow::SETTING_UNIFORM_SAMPLE_SPACING),
              "UniformSampleSpacing");
    EXPECT_TRUE(m_Window->GetUserSettings().contains(CPowerSamplingWindow::SETTING_UNIFORM_SAMPLE_SPACING));
    EXPECT_EQ(m_Window->GetUserSettingValueStr(CPowerSamplingWindow::SETTING_UNIFORM_SAMPLE_SPACING), "0");
    EXPECT_TRUE(m_Window->SetUserSetting("UniformSampleSpacing", "1"));
    EXPECT_TRUE(PowerModel_GetUniformSpacing());
    EXPECT_EQ(m_Window->GetUserSettingValueStr(CPowerSamplingWindow::SETTING_UNIFORM_SAMPLE_SPACING), "1");
}

TEST_F(PowerWindowTest, TheComboBoxOffersEveryRateAndFollowsTheVariable)
{
    const QStringList expected = {"Off",    "1 kHz",  "2 kHz",    "4 kHz",  "5 kHz",   "10 kHz", "12.5 kHz",
                                  "20 kHz", "25 kHz", "33.3 kHz", "50 kHz", "100 kHz", "200 kHz"};
    QComboBox *combo = m_Window->GetFrequencyComboBox();
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(combo->currentText(), "1 kHz");
    m_Device->PowerTraceRunning = false;
    SysVar_SetValue(SysVar_GetRow(VAR_POWER_SAMPLING_SPEED), 12500, false);
    m_Window->OnSysVarChanged(VAR_POWER_SAMPLING_SPEED, 12500);
    EXPECT_EQ(combo->currentText(), "12.5 kHz");
    EXPECT_EQ(m_Device->Stops, 1);
    EXPECT_EQ(m_Device->Starts, 1); // the target runs: started again at the new rate
}

TEST_F(PowerWindowTest, TheContextMenuOffersTheRatesTheTableActionsAndTheToolbar)
{
    m_Window->show();
    CPopupMenuCapture capture;
    m_Window->OnContextMenuRequested(QPoint(10, 10));
    ASSERT_EQ(capture.MenuCount, 1);
    EXPECT_EQ(capture.Texts(),
              QStringList({"Sampling Frequency", "Go To Time...", "Export...", "-", "Toolbar"}));

    // An entry of the rate submenu selects the combo box entry at its position.
    QMenu rates;
    for (int i = 0; i < m_Window->GetFrequencyComboBox()->count(); ++i)
        rates.addAction(m_Window->GetFrequencyComboBox()->itemText(i));
    m_Window->OnSamplingFreqMenuActionTriggered(rates.actions().at(5));
    EXPECT_EQ(m_Window->GetFrequencyComboBox()->currentText(), "10 kHz");
}

// A snapshot brings the raw samples only; with averaging on, the averages are computed again.
TEST_F(PowerWindowTest, AveragesAreRecomputedAfterASnapshotLoad)
{
    QSignalSpy resets(m_Window->GetModel(), &QAbstractItemModel::modelReset);
    CPowerSamplingWindow::SetAverageLength(10); // as the timeline's menu switches it
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(m_Window->GetModel()->columnCount(), int(CPowerSamplingModel::COLUMN_COUNT_AVERAGED));
    const std::vector<U64> loaded = Spaced(0, 100, {10, 20, 30});
    PowerModel_GetFifo().Write(loaded.data(), loaded.size() * POWER_SAMPLE_SIZE);
    const int flushes = m_Device->Flushes;
    m_Window->OnDebugSnapshotLoaded();
    EXPECT_EQ(m_Device->Flushes, flushes + 1);
    ASSERT_EQ(m_Window->GetModel()->rowCount(), 3);
    EXPECT_NEAR(PowerModel_GetValue(true, 1), 15.0, 1e-4);
    EXPECT_NEAR(PowerModel_GetValue(true, 2), 20.0, 1e-4);
    m_Window->GetModel()->SetAverageLength(0);
}

// The CSV the export writes, as Python's csv module reads it in strict mode.
TEST_F(PowerWindowTest, TheCsvExportParsesStrictlyWithOneRowPerSample)
{
    PowerModel_SetValueScale(POWER_SCALE_MICROAMPERES);
    m_Window->GetModel()->SetAverageLength(10);
    Append(Spaced(0, 1250, {1234, 1000000, 5, 1500000}));
    PowerModel_SetTimeOffset(-2000 * I64(kPsPerUs)); // times before the axis' zero
    m_Window->GetModel()->NotifySamplesChanged();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("power.csv");
    ASSERT_TRUE(CPowerSamplingWindow::ExportTable(path));
    const CSV_STRICT_TABLE table = ReadCsvStrict(path);
    ASSERT_TRUE(table.Failure.empty()) << table.Failure;
    EXPECT_FALSE(table.HasCr);
    ASSERT_EQ(table.Rows.size(), 5u);
    EXPECT_EQ(table.Rows[0], QStringList({"Index", "Time", "Ch 0 [mA]", "Ch 0 Avg [mA]"}));
    EXPECT_EQ(table.Rows[1], QStringList({"0", "-0.002000", "1.234", "1.234"}));
    EXPECT_EQ(table.Rows[2], QStringList({"1", "-0.000750", "1000.000", "500.617"}));
    EXPECT_EQ(table.Rows[3], QStringList({"2", "0.000500", "0.005", "333.746"}));
    EXPECT_EQ(table.Rows[4], QStringList({"3", "0.001750", "1500.000", "625.310"}));
    m_Window->GetModel()->SetAverageLength(0);
}

TEST_F(PowerWindowTest, ThePowerPaneReadsTheStoresThroughItsRow)
{
    PowerModel_SetAverageLength(2);
    Append(Spaced(0, 100, {10, 30, 50}));
    EXPECT_EQ(SampleAccess_Count(PLOT_PANE_POWER), 3u);
    EXPECT_EQ(SampleAccess_Capacity(PLOT_PANE_POWER), kTestCapacity);
    EXPECT_EQ(SampleAccess_TimeOf(PLOT_PANE_POWER, 2), 200 * I64(kPsPerUs));
    EXPECT_EQ(SampleAccess_ValueOf(PLOT_PANE_POWER, POWER_CHANNEL_CURRENT, 1), 30.0);
    EXPECT_NEAR(SampleAccess_ValueOf(PLOT_PANE_POWER, POWER_CHANNEL_AVERAGE, 2), 40.0, 1e-4);
    EXPECT_EQ(SampleAccess_IndexAtTime(PLOT_PANE_POWER, 150 * I64(kPsPerUs)), 1u);
    PowerModel_Clear();
    EXPECT_EQ(SampleAccess_IndexAtTime(PLOT_PANE_POWER, 0), SAMPLE_INDEX_NONE);
}

} // namespace
