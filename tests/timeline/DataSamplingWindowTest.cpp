// The data-sampling window over the expression corpus (expr-program-cm3) with a fake device in the
// place of the probe: what it posts to start sampling (ranges at the addresses readelf lists, the
// period of the rate), how a failed or empty read re-arms reading or ends it (IsUpdating says which),
// the start request that would need more ranges than it holds, the user-file lines read back, and
// the CSV of Export.DataGraphs read by Python's csv module in strict mode. Both models pass
// QAbstractItemModelTester.

#include "timeline/sampling/DataSamplingWindow.h"

#include "common/CsvStrict.h"
#include "common/LinkedActions.h"
#include "common/ModalAnswers.h"
#include "common/PaintCounter.h"
#include "common/PopupMenuCapture.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "gui/FilterHeaderView.h"
#include "gui/ItemRoles.h"
#include "gui/StatusBar.h"
#include "gui/TestModelViewWindow.h"

#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "foundation/ValueFormat.h"
#include "program/model/ProgramModel.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/DataSamplingControl.h"
#include "timeline/sampling/SampleTableWidget.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

const char *const kElf = TELVO_TARGETS_DIR "/expr-program-cm3.elf";
constexpr int kTimelineResetId = 82;
constexpr int kExportPowerGraphsId = 238;
constexpr int kExportDataGraphsId = 239;

// The fake device: its state is set by each case, and what the window posts is recorded.
struct FAKE_DEVICE_STATE
{
    bool Connected = true;
    bool Halted = false;
    bool Running = false; // the device samples
    bool StopQueued = false;
    int Starts = 0, Stops = 0, Reads = 0;
    int ReadAnswer = 0; // what a posted read returns
    U32 LastPeriodUs = 0;
    std::vector<U64> LastRanges;
};

FAKE_DEVICE_STATE g_Fake;

const DATA_SAMPLING_DEVICE kFakeDevice = {
    [] { return g_Fake.Connected; },
    [] { return g_Fake.Halted; },
    [] { return g_Fake.Running; },
    [] { return true; },
    [] { return g_Fake.StopQueued; },
    [](U32 count, U32 periodUs, const U64 *ranges) {
        ++g_Fake.Starts;
        g_Fake.LastPeriodUs = periodUs;
        g_Fake.LastRanges.assign(ranges, ranges + 2 * count);
        return 0;
    },
    [] {
        ++g_Fake.Stops;
        return 0;
    },
    [] {
        ++g_Fake.Reads;
        return g_Fake.ReadAnswer;
    },
};

std::map<std::string, U64> ReadelfAddresses()
{
    const telvo_test::ChildResult listing = telvo_test::runChild({"readelf", "-sW", kElf}, 30000);
    EXPECT_EQ(listing.exitCode, 0) << "readelf failed (scripts/setup installs it)";
    std::map<std::string, U64> addresses;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing.out))
        if (symbol.Type == "OBJECT")
            addresses[symbol.Name] = symbol.Value;
    return addresses;
}

void AppendU32(std::vector<U8> &bytes, U32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(U8(value >> (8 * i)));
}

class DataSamplingWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ELF_Open(QString::fromUtf8(kElf)), 0);
        g_Fake = FAKE_DEVICE_STATE();
        DataSampling_SetDevice(&kFakeDevice);
        ASSERT_EQ(DataSampling_SetBufferSize(1600000), 0);
        m_Actions.SetHandler(ACTION_ID_WINDOW_ADD, [this] {
            const QStringList args = ACTION_GetArgs(ACTION_ID_WINDOW_ADD);
            m_Window->AddItem(args.value(1));
        });
        m_Actions.SetHandler(ACTION_ID_WINDOW_REMOVE, [this] {
            const QStringList args = ACTION_GetArgs(ACTION_ID_WINDOW_REMOVE);
            m_Window->RemoveItem(args.value(1));
        });
        m_Window = m_Host.Host(new CDataSamplingWindow(m_Host.Dock));
        m_SetupTester = std::make_unique<QAbstractItemModelTester>(
            m_Window->GetSetupModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_SampleTester = std::make_unique<QAbstractItemModelTester>(
            m_Window->GetSampleModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        m_SetupTester.reset();
        m_SampleTester.reset();
        delete m_Window;
        DataSampling_SetDevice(nullptr);
        DataSampling_SetSampledRanges({});
        DataSampling_ResetFifo();
        ELF_Close();
    }

    // One record of the sampled ranges' bytes per value: g_u32 carries the value.
    void Feed(const std::vector<std::pair<U32, U32>> &stampsAndValues)
    {
        std::vector<U8> batch;
        const U64 address = m_Addresses.at("g_u32");
        for (const auto &[stamp, value] : stampsAndValues) {
            AppendU32(batch, stamp);
            for (const CAddrRange &range : DataSampling_GetSampledRanges())
                for (U64 a = range.start; a < range.End(); ++a)
                    batch.push_back(a >= address && a < address + 4 ? U8(value >> (8 * (a - address))) : 0);
        }
        m_Window->OnDeviceReadHSSDone(DATA_SAMPLING_READ_BYTES, int(batch.size()), batch.data());
    }

    CSysVarOverride m_Startup{VAR_STARTUP_COMPLETE, 1};
    CSysVarOverride m_Rate{VAR_HSS_SPEED, 1000};
    CLinkedActions m_Actions{{ACTION_ID_WINDOW_ADD, ACTION_ID_WINDOW_REMOVE, kTimelineResetId,
                              kExportPowerGraphsId, kExportDataGraphsId}};
    TEST_HOST m_Host{700, 400};
    CDataSamplingWindow *m_Window = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_SetupTester, m_SampleTester;
    std::map<std::string, U64> m_Addresses = ReadelfAddresses();
};

// Adding expressions stops, clears and starts with every merged range at the readelf addresses and
// the rate's period; an expression already there, or one that cannot be sampled, changes nothing;
// removing one restarts with the ranges left; at Off nothing starts until a rate is chosen.
TEST_F(DataSamplingWindowTest, StartRequestsFollowTheExpressionsAndTheRate)
{
    EXPECT_EQ(m_Window->AddItem(QStringLiteral("g_u32")), ITEM_EDIT_DONE);
    ASSERT_EQ(g_Fake.Starts, 1);
    EXPECT_EQ(g_Fake.LastPeriodUs, 1000u);
    const U64 u32 = m_Addresses.at("g_u32");
    EXPECT_EQ(g_Fake.LastRanges, (std::vector<U64>{u32, u32 + 4}));
    // Automatic formats: an unsigned integer shows decimal.
    EXPECT_EQ(m_Window->GetSetupModel()->GetDisplayFormat(0), int(Util::DISPLAY_FORMAT_DEC));

    g_Fake.Running = true; // the device took the start
    m_Window->AddItem(QStringLiteral("g_u32"));
    m_Window->AddItem(QStringLiteral("g_no_such_symbol"));
    EXPECT_EQ(m_Window->GetExpressionTexts(), QStringList{QStringLiteral("g_u32")});
    EXPECT_EQ(g_Fake.Starts, 1);

    // A stop queued by the change lets the start through although the device still samples.
    g_Fake.StopQueued = true;
    m_Window->AddItem(QStringLiteral("g_float"));
    ASSERT_EQ(g_Fake.Starts, 2);
    EXPECT_EQ(g_Fake.LastRanges.size() / 2, size_t(DataSampling_GetSampledRanges().size()));
    EXPECT_EQ(m_Window->GetRowText(1), QStringLiteral("g_float"));
    EXPECT_EQ(m_Window->GetSetupModel()->GetDisplayFormat(1), 0); // floats keep their own format
    // So does a stop the device has taken already but not finished: the window posted it.
    g_Fake.StopQueued = false;
    EXPECT_EQ(m_Window->RemoveItem(QStringLiteral("g_u32")), ITEM_EDIT_DONE);
    ASSERT_EQ(g_Fake.Starts, 3);
    const U64 f = m_Addresses.at("g_float");
    EXPECT_EQ(g_Fake.LastRanges, (std::vector<U64>{f, f + 4}));
    EXPECT_EQ(m_Window->RemoveItem(QStringLiteral("g_u32")), ITEM_EDIT_NOT_FOUND);

    // Off: a stop and no start; choosing 100 Hz in the combo box starts with 10,000 us.
    g_Fake.Running = false;
    {
        CSysVarOverride off(VAR_HSS_SPEED, 0);
        m_Window->OnSysVarChanged(VAR_HSS_SPEED, 0);
        EXPECT_EQ(g_Fake.Starts, 3);
    }
    const int stops = g_Fake.Stops;
    SysVar_SetValue(SysVar_GetRow(VAR_HSS_SPEED), 0, false);
    m_Window->GetRateComboBox()->setCurrentText(QStringLiteral("100 Hz"));
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_HSS_SPEED)), 100u);
    EXPECT_GT(g_Fake.Stops, stops);
    ASSERT_EQ(g_Fake.Starts, 4);
    EXPECT_EQ(g_Fake.LastPeriodUs, 10000u);

    // Before the start-up point nothing starts; reaching it does.
    {
        CSysVarOverride notYet(VAR_STARTUP_COMPLETE, 0);
        m_Window->StartSampling();
        EXPECT_EQ(g_Fake.Starts, 4);
    }
    m_Window->OnStartupComplete(0);
    EXPECT_EQ(g_Fake.Starts, 5);
}

// The period of each offered rate, and a start request never cut short: up to 256 ranges go as
// they are, more are refused.
TEST_F(DataSamplingWindowTest, PeriodsAndTheRangeLimit)
{
    const std::pair<U64, U32> periods[] = {{0, 0},       {100, 10000}, {1000, 1000},
                                           {10000, 100}, {1000000, 1}, {3, 333333}};
    for (const auto &[hz, us] : periods)
        EXPECT_EQ(DataSampling_PeriodOfRate(hz), us) << hz << " Hz";

    QAddrRanges ranges;
    for (U32 i = 0; i < DATA_SAMPLING_MAX_START_RANGES; ++i)
        ranges.append(CAddrRange(0x20000000 + 16 * i, 4));
    ranges.append(CAddrRange(~U64(0) - 1, 4)); // its end saturates
    std::vector<U64> pairs;
    EXPECT_FALSE(DataSampling_BuildStartRanges(ranges, &pairs));
    EXPECT_TRUE(pairs.empty());
    ranges.removeFirst();
    ASSERT_TRUE(DataSampling_BuildStartRanges(ranges, &pairs));
    ASSERT_EQ(pairs.size(), 2 * size_t(DATA_SAMPLING_MAX_START_RANGES));
    EXPECT_EQ(pairs[0], 0x20000010u);
    EXPECT_EQ(pairs[1], 0x20000014u);
    EXPECT_EQ(pairs.back(), ~U64(0));
    EXPECT_FALSE(DataSampling_BuildStartRanges({}, &pairs));
}

// A halted target's memory does not change: after a halt the window reads on until a read posted
// after the halt's first read brings records (taken while halted, so the newest sample is the
// halted value), then stops the device's sampling; the resume starts it again and arms the reads
// once the target runs. A start asked for while halted (an expression added, the session's start
// at main) waits for the resume too, and a resume before the halted value came in stops nothing.
TEST_F(DataSamplingWindowTest, SamplingStopsAtAHaltAndResumesWithTheTarget)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    const int starts = g_Fake.Starts;
    g_Fake.Running = true;
    m_Window->OnDeviceStartHSSDone(1, nullptr, 1000, 1000);
    ASSERT_TRUE(m_Window->IsReadTimerActive());
    m_Window->OnReadTimerTimeout(); // a read under way when the target halts

    struct STEP
    {
        const char *Name;
        bool Halted;
        std::function<void()> Event;
        int Starts, Stops; // what the window posted so far, from here
        bool Reading;
    };
    const auto readAnswered = [&](U32 stamp) {
        m_Window->OnReadTimerTimeout();
        Feed({{stamp, stamp}});
    };
    const STEP steps[] = {
        {"a halt keeps sampling", true, [&] { m_Window->OnDeviceHaltDone(0x100, HALT_REASON_USER_BP); }, 0, 0,
         true},
        {"the read posted before the halt stops nothing", true,
         [&] {
             Feed({{100, 1}});
         },
         0, 0, true},
        {"nor does the halt's first read", true, [&] { readAnswered(200); }, 0, 0, true},
        {"the next read's records were taken halted: stop", true, [&] { readAnswered(300); }, 0, 1, true},
        {"the device has stopped", true,
         [&] {
             g_Fake.Running = false;
             m_Window->UpdateReadTimer();
         },
         0, 1, false},
        {"a second halt posts nothing", true, [&] { m_Window->OnDeviceHaltDone(0x100, HALT_REASON_OTHER); },
         0, 1, false},
        {"a start asked for while halted waits", true, [&] { m_Window->StartSampling(); }, 0, 1, false},
        {"the resume starts sampling", true, [&] { m_Window->OnDeviceAboutToResume(RESUME_MODES(0)); }, 1, 1,
         false},
        {"the running target's sampling is read", false,
         [&] {
             g_Fake.Running = true;
             m_Window->OnDeviceStartHSSDone(1, nullptr, 1000, 1000);
             m_Window->OnDeviceResumeDone(RESUME_MODES(0));
         },
         1, 1, true},
        {"a resume without a halt in between starts nothing more", false,
         [&] { m_Window->OnDeviceAboutToResume(RESUME_MODES(0)); }, 1, 1, true},
        {"a halt again", true, [&] { m_Window->OnDeviceHaltDone(0x100, HALT_REASON_USER_BP); }, 1, 1, true},
        {"resumed before the halted value came in", false,
         [&] {
             m_Window->OnDeviceAboutToResume(RESUME_MODES(0));
             readAnswered(400);
             readAnswered(500);
             readAnswered(600);
         },
         1, 1, true},
    };
    const int stops = g_Fake.Stops;
    for (const STEP &step : steps) {
        g_Fake.Halted = step.Halted;
        step.Event();
        EXPECT_EQ(g_Fake.Starts - starts, step.Starts) << step.Name;
        EXPECT_EQ(g_Fake.Stops - stops, step.Stops) << step.Name;
        EXPECT_EQ(m_Window->IsReadTimerActive(), step.Reading) << step.Name;
    }
    // A device that takes nothing while halted: the empty reads end the wait with a stop.
    g_Fake.Halted = true;
    m_Window->OnDeviceHaltDone(0x100, HALT_REASON_USER_BP);
    for (int i = 0; i <= int(DATA_SAMPLING_EMPTY_READS_TO_PAUSE); ++i) {
        m_Window->OnReadTimerTimeout();
        m_Window->OnDeviceReadHSSDone(DATA_SAMPLING_READ_BYTES, 0, nullptr);
    }
    EXPECT_EQ(g_Fake.Stops - stops, 2);
}

// Reads: a batch becomes samples; a failed read, or an empty one, re-arms reading while the
// device samples, and ends it with the updating flag cleared when the device no longer samples or
// (after more than three empty reads) the target is halted. IsUpdating tells which.
TEST_F(DataSamplingWindowTest, FailedAndEmptyReadsRearmOrEndReading)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    g_Fake.Running = true;
    m_Window->OnDeviceStartHSSDone(1, nullptr, 1000, 1000);
    EXPECT_TRUE(m_Window->IsUpdating());
    EXPECT_TRUE(m_Window->IsReadTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([] { return g_Fake.Reads > 0; }, telvo_test::ScaledMs(WAIT_MS)));

    Feed({{100, 7}, {200, 8}, {300, 9}});
    ASSERT_EQ(DataSampling_GetSampleCount(), 3u);
    EXPECT_EQ(DataSampling_GetValue(0, 2), 9.0);
    EXPECT_EQ(m_Window->GetSampleModel()->rowCount(), 3);
    EXPECT_TRUE(m_Window->IsReadTimerActive());

    struct CASE
    {
        const char *Name;
        bool Running;
        bool Halted;
        bool Failed; // else an empty read
        int Repeats;
        bool StillUpdating;
    };
    const CASE cases[] = {
        {"a failed read while the device samples re-arms", true, false, true, 1, true},
        {"empty reads while the target runs re-arm", true, false, false, 6, true},
        {"a failed read after the sampling ended ends reading", false, false, true, 1, false},
        {"four empty reads while halted pause reading", true, true, false, 4, false},
        {"three empty reads while halted keep reading", true, true, false, 3, true},
    };
    for (const CASE &c : cases) {
        g_Fake.Running = c.Running;
        g_Fake.Halted = c.Halted;
        m_Window->OnDeviceStartHSSDone(1, nullptr, 1000, 1000); // a fresh start: counter at 0
        if (!c.Halted && !c.Running)
            ASSERT_FALSE(m_Window->IsUpdating());
        g_Fake.Running = c.Running;
        m_Window->UpdateReadTimer();
        for (int i = 0; i < c.Repeats; ++i) {
            if (c.Failed)
                m_Window->OnDeviceReadHSSFailed(DATA_SAMPLING_READ_BYTES);
            else
                m_Window->OnDeviceReadHSSDone(DATA_SAMPLING_READ_BYTES, 0, nullptr);
        }
        EXPECT_EQ(m_Window->IsUpdating(), c.StillUpdating) << c.Name;
        EXPECT_EQ(m_Window->IsReadTimerActive(), c.StillUpdating) << c.Name;
        // A resume starts reading again while the device samples.
        g_Fake.Running = true;
        m_Window->OnDeviceAboutToResume(RESUME_MODES(0));
        EXPECT_TRUE(m_Window->IsUpdating()) << c.Name;
    }
    // A read the device refuses to queue ends reading instead of leaving the flag set.
    g_Fake.ReadAnswer = -1;
    m_Window->OnReadTimerTimeout();
    EXPECT_FALSE(m_Window->IsUpdating());
    // A failed start posts a stop and stops reading.
    const int stops = g_Fake.Stops;
    m_Window->UpdateReadTimer();
    m_Window->OnDeviceStartHSSFailed(1, nullptr, 1000, 1000);
    EXPECT_EQ(g_Fake.Stops, stops + 1);
    EXPECT_FALSE(m_Window->IsUpdating());
}

// Export.DataGraphs' CSV, read by Python's csv module in strict mode: the header, one row per
// sample, seconds with 6 decimals, and every number in its own column whatever its digit grouping.
TEST_F(DataSamplingWindowTest, ExportReadsBackAsStrictCsv)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    // A second column: an array element (no graphable expression of the corpus holds a ",", so
    // the quoting of such titles is the sample table's own test).
    const QString second = QStringLiteral("g_grid[1][2]");
    m_Window->AddItem(second);
    ASSERT_EQ(m_Window->GetExpressionTexts().size(), 2);
    Feed({{1000, 4000000000u}, {2000, 1234567}, {3500, 5}});
    m_Window->GetSetupModel()->SetItemRoleValue(m_Window->GetSetupModel()->index(0, 0), ROLE_DISPLAY_FORMAT,
                                                Util::DISPLAY_FORMAT_DEC, false, true);
    // Digits grouped by commas on the screen.
    constexpr U64 kCommaSeparator = 3;
    CSysVarOverride grouping(PREF_DEC_BLOCK_SEPARATOR, kCommaSeparator);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.csv"));
    ASSERT_TRUE(DataSampling_ExportSamples(path));
    const CSV_STRICT_TABLE table = ReadCsvStrict(path);
    ASSERT_EQ(table.Failure, "");
    EXPECT_FALSE(table.HasCr);
    ASSERT_EQ(table.Rows.size(), 4u);
    QStringList header{QStringLiteral("Index"), QStringLiteral("Time"), QStringLiteral("g_u32")};
    header << second;
    EXPECT_EQ(table.Rows[0], header);
    const char *const times[] = {"0.000000", "0.001000", "0.002500"};
    const U32 values[] = {4000000000u, 1234567, 5};
    for (int row = 0; row < 3; ++row) {
        const QStringList &cells = table.Rows[size_t(row) + 1];
        ASSERT_EQ(cells.size(), header.size()) << row;
        EXPECT_EQ(cells[0], QString::number(row));
        EXPECT_EQ(cells[1].toStdString(), times[row]);
        // Digit grouping may be on: the number is the cell without its group separators.
        QString value = cells[2];
        value.remove(QLatin1Char(',')).remove(QChar(0x2008)).remove(QLatin1Char(' '));
        EXPECT_EQ(value.toULongLong(), values[row]) << cells[2].toStdString();
    }
    EXPECT_FALSE(DataSampling_ExportSamples(dir.filePath(QStringLiteral("no/such/folder/x.csv"))));
}

// User-file lines: hexadecimal display and #ff0000 come back for their expression; lines holding
// separators and line breaks add no line; the window's own settings are restored.
TEST_F(DataSamplingWindowTest, UserFileRoundTrip)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    m_Window->AddItem(QStringLiteral("g_float"));
    m_Window->GetSetupModel()->SetItemRoleValue(m_Window->GetSetupModel()->index(0, 0), ROLE_DISPLAY_FORMAT,
                                                Util::DISPLAY_FORMAT_HEX, false, true);
    m_Window->GetSetupModel()->SetColors({QColor(QStringLiteral("#ff0000"))});
    m_Window->ShowTab(CDataSamplingWindow::TAB_SAMPLES);
    m_Window->GetSetupModel()->SetUniformSampleSpacing(true);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("board.vorproj.user"));
    const QString written = m_Window->GetUserConfigStr(CUserFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A line an older writer left, with an unknown item, and another window's line.
    file.write((written + QStringLiteral("\nGraphedExpression=\"g_s32\", Foo=1, Color=#00ff00\n"
                                         "WatchedExpression=\"g_u8\"\n"))
                   .toUtf8());
    file.close();
    const QStringList graphed = written.split(QLatin1Char('\n')).filter(QStringLiteral("GraphedExpression="));
    ASSERT_EQ(graphed.size(), 2) << written.toStdString();
    EXPECT_TRUE(graphed[0].contains(QStringLiteral("DisplayFormat=DISPLAY_FORMAT_HEX")))
        << graphed[0].toStdString();
    EXPECT_TRUE(graphed[0].contains(QStringLiteral("Color=#ff0000"))) << graphed[0].toStdString();

    m_Window->Clear();
    m_Window->ShowTab(CDataSamplingWindow::TAB_SETUP);
    m_Window->GetSetupModel()->SetUniformSampleSpacing(false);
    m_Window->ConfigureUser(CUserFile(path));
    EXPECT_EQ(m_Window->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_u32"), QStringLiteral("g_float"), QStringLiteral("g_s32")}));
    EXPECT_EQ(m_Window->GetSetupModel()->GetDisplayFormat(0), int(Util::DISPLAY_FORMAT_HEX));
    const QList<DATA_SAMPLING_GRAPH> graphs = DataSampling_GetGraphs();
    ASSERT_EQ(graphs.size(), 3);
    EXPECT_EQ(graphs[0].Color.name(), QStringLiteral("#ff0000"));
    EXPECT_EQ(graphs[2].Color.name(), QStringLiteral("#00ff00"));
    if (!written.startsWith(QLatin1String("GraphedExpression"))) {
        // The window's own line is written while it is shown: its tab and spacing come back.
        EXPECT_EQ(m_Window->GetTabWidget()->currentIndex(), int(CDataSamplingWindow::TAB_SAMPLES));
        EXPECT_TRUE(m_Window->GetSetupModel()->IsUniformSampleSpacing());
    }

    // The snapshot setup text restores the same expressions in order.
    const QString setup = DataSampling_GetSetupText();
    EXPECT_EQ(setup, QStringLiteral("g_u32;g_float;g_s32"));
    m_Window->Clear();
    DataSampling_SetSetupText(setup + QStringLiteral(";g_u32"));
    EXPECT_EQ(m_Window->GetExpressionTexts(),
              (QStringList{QStringLiteral("g_u32"), QStringLiteral("g_float"), QStringLiteral("g_s32")}));
}

// The Samples page answers the table's time lookup; a row picked there announces its time, and a
// time chosen elsewhere selects the row without an echo.
TEST_F(DataSamplingWindowTest, RowsAndTimesFollowEachOther)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    Feed({{100, 1}, {200, 2}, {300, 3}, {400, 4}});
    QSignalSpy announced(m_Window, &CDataSamplingWindow::TimeSelected);
    m_Window->OnSampleListRowSelected(2);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].value<I64>(),
              DataSampling_GetTimeOffset() + 200 * I64(DATA_SAMPLING_PS_PER_US));
    m_Window->ShowTab(CDataSamplingWindow::TAB_SAMPLES);
    m_Window->OnTimeSelected(DataSampling_GetTimeOffset() + 300 * I64(DATA_SAMPLING_PS_PER_US));
    EXPECT_EQ(m_Window->GetSampleTable()->GetSelectedRow(), 3);
    EXPECT_EQ(announced.size(), 1);
    EXPECT_TRUE(m_Window->GetStatusText().startsWith(QStringLiteral("Data Sampling: 4 samples (0ms)")))
        << m_Window->GetStatusText().toStdString();
}

// A change of the window's content announces that all data of the page shown changed, and that
// page's view paints again: the Setup page's every cell, or the Samples page's every row.
TEST_F(DataSamplingWindowTest, ContentChangeRepaintsThePageShown)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    m_Window->AddItem(QStringLiteral("g_float"));
    Feed({{100, 1}, {200, 2}, {300, 3}});
    g_Fake.Halted = true; // so the window's own tick repaints nothing
    ASSERT_TRUE(m_Host.Show());
    struct PAGE_CASE
    {
        int Tab;
        QAbstractItemModel *Model;
        QWidget *Viewport;
    };
    const PAGE_CASE pages[] = {
        {CDataSamplingWindow::TAB_SETUP, m_Window->GetSetupModel(), m_Window->GetSetupView()->viewport()},
        {CDataSamplingWindow::TAB_SAMPLES, m_Window->GetSampleModel(),
         m_Window->GetSampleTable()->GetHeaderTable()->viewport()},
    };
    for (const PAGE_CASE &page : pages) {
        SCOPED_TRACE(page.Tab);
        m_Window->ShowTab(page.Tab);
        QTest::qWait(30);
        CPaintCounter painted(page.Viewport);
        QSignalSpy changed(page.Model, &QAbstractItemModel::dataChanged);
        emit m_Window->ContentChanged();
        ASSERT_FALSE(changed.isEmpty());
        const QModelIndex topLeft = changed.last().at(0).toModelIndex();
        const QModelIndex bottomRight = changed.last().at(1).toModelIndex();
        EXPECT_EQ(topLeft, page.Model->index(0, 0));
        EXPECT_EQ(bottomRight, page.Model->index(page.Model->rowCount() - 1, page.Model->columnCount() - 1));
        EXPECT_TRUE(WaitUntil([&] { return painted.Paints > 0; }, 60000)) << "the page's view never painted";
    }
}

// The Setup menu offers the filter and total-value bars unless a preference switches them off, and
// the tool bar (tabs and rate box) always; each bar entry shows its bar (the totals count the
// expressions, the entry row aside), a preference switched on later hides a shown bar, and both
// bars come back from the window's user-file line.
TEST_F(DataSamplingWindowTest, SetupMenuBarsFollowThePreferencesAndTheUserFile)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    m_Window->AddItem(QStringLiteral("g_float"));
    ASSERT_TRUE(m_Host.Show());
    CFilterHeaderView *bars = m_Window->GetFilterHeader();
    const auto menuTexts = [&](const QString &choose) {
        CPopupMenuCapture capture;
        capture.Choose = choose;
        m_Window->OnContextMenuRequested(QPoint(4, 4));
        QStringList texts;
        for (const CPopupMenuCapture::ENTRY &entry : capture.Entries)
            texts << entry.Text;
        return texts;
    };
    struct MENU_CASE
    {
        U64 FilterDisabled, TotalDisabled;
        bool FilterOffered, TotalOffered;
    };
    for (const MENU_CASE &c : {MENU_CASE{0, 0, true, true}, MENU_CASE{1, 0, false, true},
                               MENU_CASE{0, 1, true, false}, MENU_CASE{1, 1, false, false}}) {
        CSysVarOverride filter(PREF_FILTER_BARS_DISABLED, c.FilterDisabled);
        CSysVarOverride total(PREF_TOTAL_VALUE_BARS_DISABLED, c.TotalDisabled);
        const QStringList texts = menuTexts(QString());
        EXPECT_EQ(texts.contains(QStringLiteral("Filter Bar")), c.FilterOffered)
            << texts.join('|').toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Total Value Bar")), c.TotalOffered)
            << texts.join('|').toStdString();
        // The rest of the Setup menu is there whatever the preferences say.
        for (const char *always : {"Display All As", "Sampling Frequency", "Add Expression...", "Remove All",
                                   "Toolbar", "Export..."})
            EXPECT_TRUE(texts.contains(QLatin1String(always))) << always;
    }

    // The Toolbar entry hides the tabs with the rate box, and shows them again.
    QWidget *tabs = m_Window->GetTabWidget();
    ASSERT_TRUE(tabs->isVisible());
    menuTexts(QStringLiteral("Toolbar"));
    EXPECT_FALSE(tabs->isVisible());
    EXPECT_FALSE(m_Window->TestFlag(WINDOW_FLAG_TOOL_BAR));
    menuTexts(QStringLiteral("Toolbar"));
    EXPECT_TRUE(tabs->isVisible());

    EXPECT_FALSE(bars->IsFilterBarShown());
    EXPECT_FALSE(bars->IsTotalValueBarShown());
    menuTexts(QStringLiteral("Filter Bar"));
    menuTexts(QStringLiteral("Total Value Bar"));
    ASSERT_SOON(bars->IsFilterBarShown() && bars->IsTotalValueBarShown());
    // Column 0 counts one per expression; the entry row adds nothing.
    ASSERT_SOON_EQ(bars->GetTotalText(CDataSamplingSetupModel::COL_EXPRESSION), QStringLiteral("Total: 2"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bars.vorproj.user"));
    const QString written = m_Window->GetUserConfigStr(CUserFile(path));
    EXPECT_TRUE(written.contains(QStringLiteral("FilterBarShown=1"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("TotalValueBarShown=1"))) << written.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(written.toUtf8() + '\n');
    file.close();

    // A preference switched on hides the shown bar and keeps the user's choice.
    {
        CSysVarOverride filter(PREF_FILTER_BARS_DISABLED, 1);
        m_Window->SetPreference(PREF_FILTER_BARS_DISABLED, 1);
        ASSERT_SOON(!bars->IsFilterBarShown());
        EXPECT_TRUE(m_Window->TestFlag(WINDOW_FLAG_FILTER_BAR));
    }
    m_Window->SetPreference(PREF_FILTER_BARS_DISABLED, 0);
    ASSERT_SOON(bars->IsFilterBarShown());

    m_Window->ShowFilterBar(false);
    m_Window->ShowTotalValueBar(false);
    ASSERT_SOON(!bars->IsFilterBarShown() && !bars->IsTotalValueBarShown());
    m_Window->ConfigureUser(CUserFile(path));
    ASSERT_SOON(bars->IsFilterBarShown() && bars->IsTotalValueBarShown());
}

// Tab walks Setup table -> Samples table -> rate box -> Setup table, switching the pages with it;
// Shift+Tab is left to Qt.
TEST_F(DataSamplingWindowTest, TabCyclesSetupSamplesAndRate)
{
    ASSERT_TRUE(m_Host.Show());
    m_Host.Main.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&m_Host.Main));
    m_Window->ShowTab(CDataSamplingWindow::TAB_SETUP);
    m_Window->GetSetupView()->setFocus();
    ASSERT_SOON(QApplication::focusWidget() == m_Window->GetSetupView());
    struct TAB_CASE
    {
        QWidget *Focus;
        int Page;
    };
    const TAB_CASE steps[] = {
        {m_Window->GetSampleTable(), CDataSamplingWindow::TAB_SAMPLES},
        {m_Window->GetRateComboBox(), CDataSamplingWindow::TAB_SAMPLES},
        {m_Window->GetSetupView(), CDataSamplingWindow::TAB_SETUP},
        {m_Window->GetSampleTable(), CDataSamplingWindow::TAB_SAMPLES},
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_SOON(QApplication::focusWidget() == steps[step].Focus);
        EXPECT_EQ(m_Window->GetTabWidget()->currentIndex(), steps[step].Page) << step;
    }
}

// The tables' Export runs Export.DataGraphs or Export.PowerGraphs with the chosen file (which
// decides where, if anywhere, the file is written) and writes nothing itself; an export shows its
// progress in the status bar.
TEST_F(DataSamplingWindowTest, TableExportRunsTheExportCommand)
{
    m_Window->AddItem(QStringLiteral("g_u32"));
    Feed({{100, 1}, {200, 2}});
    CPowerSamplingWindow power;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct EXPORT_CASE
    {
        CTableWidget *Table;
        int Command;
        const char *Caption;
    };
    for (const EXPORT_CASE &c :
         {EXPORT_CASE{m_Window->GetSampleTable(), kExportDataGraphsId, "Export Data Sampling Data"},
          EXPORT_CASE{power.GetTable(), kExportPowerGraphsId, "Export Power Sampling Data"}}) {
        const QString path = dir.filePath(QString::number(c.Command) + QStringLiteral(".csv"));
        CModalAnswers answers;
        answers.FileAnswers << path;
        const int before = m_Actions.Runs(c.Command);
        c.Table->GetExportAction()->trigger();
        EXPECT_EQ(answers.FileCaptions, QStringList{QLatin1String(c.Caption)});
        EXPECT_EQ(m_Actions.Runs(c.Command), before + 1) << c.Caption;
        EXPECT_EQ(ACTION_GetArgs(c.Command), QStringList{path}) << c.Caption;
        EXPECT_FALSE(QFile::exists(path)) << c.Caption;
        // A cancelled dialog runs nothing.
        c.Table->GetExportAction()->trigger();
        EXPECT_EQ(m_Actions.Runs(c.Command), before + 1) << c.Caption;
    }
    CTableWidget *table = m_Window->GetSampleTable();
    EXPECT_EQ(table->m_ProgressText, QStringLiteral("Exporting data sampling data..."));
    EXPECT_EQ(table->m_ProgressStart, &StatusBarProgressStart);
    EXPECT_EQ(table->m_ProgressValue, &StatusBarProgressSetValue);
    EXPECT_EQ(table->m_ProgressEnd, &StatusBarProgressEnd);
}

} // namespace
