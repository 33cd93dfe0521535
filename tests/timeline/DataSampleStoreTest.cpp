// The data sample store and the data-sampling models over the expression corpus (expr-program-cm3,
// no target): records are built byte by byte at the addresses readelf lists, the store converts
// them, and the expected values are the ones written. The models pass QAbstractItemModelTester.

#include "timeline/sampling/DataSampleStore.h"
#include "common/ChildProcess.h"
#include "common/CommandRecorder.h"
#include "common/LogCapture.h"
#include "common/ReadelfSymbols.h"
#include "common/ScriptedMessageBoxes.h"
#include "program/model/ProgramModel.h"
#include "timeline/sampling/DataSamplingModels.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <random>
#include <vector>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace data_sample_store_test {

namespace {

const char *const kElf = TELVO_TARGETS_DIR "/expr-program-cm3.elf";
constexpr U64 kBufferBytes = 1600000;

std::map<std::string, telvo_test::ReadelfSymbol> ReadelfObjects()
{
    const telvo_test::ChildResult listing = telvo_test::runChild({"readelf", "-sW", kElf}, 30000);
    EXPECT_EQ(listing.exitCode, 0) << "readelf failed (scripts/setup installs it)";
    std::map<std::string, telvo_test::ReadelfSymbol> objects;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing.out))
        if (symbol.Type == "OBJECT")
            objects[symbol.Name] = symbol;
    return objects;
}

// One record: the time stamp, then the bytes of the store's sampled ranges with `values` placed
// at their symbols' addresses.
struct PLACED_VALUE
{
    U64 Address;
    std::vector<U8> Bytes;
};

void AppendRecord(std::vector<U8> &batch, U32 timestamp, const std::vector<PLACED_VALUE> &values)
{
    for (int i = 0; i < 4; ++i)
        batch.push_back(U8(timestamp >> (8 * i)));
    for (const CAddrRange &range : DataSampling_GetSampledRanges()) {
        std::vector<U8> bytes(size_t(range.size), 0);
        for (const PLACED_VALUE &value : values)
            for (size_t b = 0; b < value.Bytes.size(); ++b)
                if (range.Contains(value.Address + b))
                    bytes[size_t(value.Address + b - range.start)] = value.Bytes[b];
        batch.insert(batch.end(), bytes.begin(), bytes.end());
    }
}

template <typename T> std::vector<U8> BytesOf(T value)
{
    std::vector<U8> bytes(sizeof value);
    memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class DataSampleStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ELF_Open(QString::fromUtf8(kElf)), 0);
        m_Objects = ReadelfObjects();
        m_Setup = std::make_unique<CDataSamplingSetupModel>(nullptr);
        ASSERT_EQ(DataSampling_SetBufferSize(kBufferBytes), 0);
    }
    void TearDown() override
    {
        m_Setup.reset();
        DataSampling_SetSampledRanges({});
        DataSampling_ResetFifo();
        ELF_Close();
    }

    // Adds the expressions and rebuilds the ranges; each must be accepted.
    void Sample(const QStringList &texts)
    {
        for (const QString &text : texts)
            ASSERT_TRUE(m_Setup->AddExpression(text)) << text.toStdString();
        m_Setup->UpdateSampledRanges();
    }
    U64 AddressOf(const std::string &name) { return m_Objects.at(name).Value; }

    std::map<std::string, telvo_test::ReadelfSymbol> m_Objects;
    std::unique_ptr<CDataSamplingSetupModel> m_Setup;
};

std::vector<U64> StoredTimes()
{
    std::vector<U64> times;
    for (U64 i = 0; i < DataSampling_GetSampleCount(); ++i)
        times.push_back(DataSampling_GetTimestamp(i));
    return times;
}

// Batches of records and the stored time stamps and sample counts they give.
TEST_F(DataSampleStoreTest, RecordBatchesBecomeSamples)
{
    Sample({QStringLiteral("g_u32")});
    ASSERT_EQ(DataSampling_GetBytesPerSample(), 4u);
    ASSERT_EQ(DataSampling_GetSampledRanges().size(), 1);
    EXPECT_EQ(DataSampling_GetSampledRanges()[0].start, AddressOf("g_u32"));

    struct CASE
    {
        const char *Name;
        std::vector<U32> Stamps;
        size_t TrailingBytes;
        std::vector<U64> Expected; // stored time stamps after the clear before the case
    };
    const CASE cases[] = {
        {"10 bytes hold one record", {7}, 2, {7}},
        {"a restart continues from the last stamp", {100, 200, 50}, 0, {100, 200, 250}},
        {"a 2^32 us wrap keeps the times ascending",
         {0xFFFFFF00u, 0xFFFFFFF0u, 0x10},
         0,
         {0xFFFFFF00u, 0xFFFFFFF0u, 0x100000000ull}},
        {"an empty batch stores nothing", {}, 0, {}},
    };
    for (const CASE &c : cases) {
        DataSampling_ClearSamples();
        const U64 base = DataSampling_GetTimestamp(0); // 0: nothing held
        ASSERT_EQ(base, 0u);
        std::vector<U8> batch;
        for (const U32 stamp : c.Stamps)
            AppendRecord(batch, stamp, {{AddressOf("g_u32"), BytesOf<U32>(stamp + 1)}});
        batch.resize(batch.size() + c.TrailingBytes, 0xAB);
        const U8 *bytes = batch.empty() ? reinterpret_cast<const U8 *>("") : batch.data();
        DataSampling_AddRecords(bytes, batch.size());
        const std::vector<U64> times = StoredTimes();
        ASSERT_EQ(times.size(), c.Expected.size()) << c.Name;
        // The running offset only grows: compare the steps from the first stored sample.
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ(times[i] - times[0], c.Expected[i] - c.Expected[0]) << c.Name << " sample " << i;
            EXPECT_EQ(DataSampling_GetValue(0, i), double(c.Stamps[i] + 1)) << c.Name << " sample " << i;
        }
        // Every stored time finds its own sample, across the wrap too.
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(DataSampling_GetSampleAtTime((times[i] - times[0]) * DATA_SAMPLING_PS_PER_US), i)
                << c.Name;
    }
}

// After a clear the first stamp is taken on top of the running offset, without a further step.
TEST_F(DataSampleStoreTest, ClearKeepsTheRunningOffset)
{
    Sample({QStringLiteral("g_u32")});
    std::vector<U8> batch;
    AppendRecord(batch, 100, {});
    AppendRecord(batch, 50, {}); // offset grows by 100
    DataSampling_AddRecords(batch.data(), batch.size());
    const U64 offset = DataSampling_GetTimestamp(1) - 50;
    DataSampling_ClearSamples();
    batch.clear();
    AppendRecord(batch, 5, {});
    DataSampling_AddRecords(batch.data(), batch.size());
    ASSERT_EQ(DataSampling_GetSampleCount(), 1u);
    EXPECT_EQ(DataSampling_GetTimestamp(0), offset + 5);
}

// A clear leaves the whole ring zero whether the samples filled part of it or wrapped around it,
// and a later fill reads back only what it wrote.
TEST_F(DataSampleStoreTest, ClearZeroesWhateverWasWritten)
{
    Sample({QStringLiteral("g_u32")});
    const CFifoBuffer &fifo = DataSampling_GetFifo();
    const U64 elementSize = fifo.ElementSize;
    ASSERT_GT(elementSize, 0u);
    const U64 ringSamples = fifo.Size / elementSize;
    const U64 counts[] = {1, ringSamples / 2, ringSamples + ringSamples / 3 + 1};
    for (const U64 count : counts) {
        SCOPED_TRACE(count);
        std::vector<U8> batch;
        for (U64 i = 0; i < count; ++i)
            AppendRecord(batch, U32(i + 1), {{AddressOf("g_u32"), BytesOf<U32>(U32(i) * 3 + 1)}});
        // In pieces smaller than the ring, so the writes wrap as the intake's do.
        const size_t record = batch.size() / count;
        const size_t piece = record * std::max<U64>(1, ringSamples / 4);
        for (size_t at = 0; at < batch.size(); at += piece)
            DataSampling_AddRecords(batch.data() + at, std::min(piece, batch.size() - at));
        ASSERT_EQ(DataSampling_GetSampleCount(), std::min(count, ringSamples));
        DataSampling_ClearSamples();
        EXPECT_EQ(DataSampling_GetSampleCount(), 0u);
        const U8 *data = fifo.Data;
        EXPECT_TRUE(std::all_of(data, data + fifo.Size, [](U8 b) { return b == 0; }));
    }
}

// Three separate ranges: an unsigned word, a float and a signed char decode to what was written.
TEST_F(DataSampleStoreTest, ThreeRangesWithFloatAndSignedChar)
{
    Sample({QStringLiteral("g_u32"), QStringLiteral("g_float"), QStringLiteral("g_schar")});
    QAddrRanges expected = {{AddressOf("g_u32"), 4}, {AddressOf("g_float"), 4}, {AddressOf("g_schar"), 1}};
    Util::MergeAddrRanges(expected, 0);
    ASSERT_EQ(DataSampling_GetSampledRanges(), expected);
    ASSERT_EQ(DataSampling_GetSampledRanges().size(), 3) << "the corpus keeps the three apart";
    EXPECT_EQ(DataSampling_GetBytesPerSample(), 9u);

    std::vector<U8> batch;
    AppendRecord(batch, 1000,
                 {{AddressOf("g_u32"), BytesOf<U32>(4000000000u)},
                  {AddressOf("g_float"), BytesOf<float>(-2.75f)},
                  {AddressOf("g_schar"), BytesOf<I8>(-56)}});
    AppendRecord(batch, 2000,
                 {{AddressOf("g_u32"), BytesOf<U32>(1)},
                  {AddressOf("g_float"), BytesOf<float>(1.5f)},
                  {AddressOf("g_schar"), BytesOf<I8>(127)}});
    DataSampling_AddRecords(batch.data(), batch.size());
    ASSERT_EQ(DataSampling_GetSampleCount(), 2u);
    const double values[2][3] = {{4000000000.0, -2.75, -56.0}, {1.0, 1.5, 127.0}};
    for (U64 i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(DataSampling_GetValue(k, i), values[i][k]) << "sample " << i << " expression " << k;
    EXPECT_EQ(DataSampling_GetSampleTime(1), 1000 * I64(DATA_SAMPLING_PS_PER_US));
    EXPECT_EQ(DataSampling_FormatTimeSeconds(1).toStdString(), "0.001000");
}

// Uniform spacing: the offered period nearest the mean interval of n - 1 intervals.
TEST_F(DataSampleStoreTest, UniformSpacing)
{
    Sample({QStringLiteral("g_u32")});
    m_Setup->SetUniformSampleSpacing(true);
    EXPECT_EQ(DataSampling_GetUniformPeriod(), I64(DATA_SAMPLING_DEFAULT_PERIOD_PS)) << "no samples";

    std::vector<U8> batch;
    AppendRecord(batch, 77, {});
    DataSampling_AddRecords(batch.data(), batch.size());
    EXPECT_EQ(DataSampling_GetUniformPeriod(), I64(DATA_SAMPLING_DEFAULT_PERIOD_PS))
        << "one sample has no interval";

    DataSampling_ClearSamples();
    batch.clear();
    for (U32 i = 0; i <= 10; ++i)
        AppendRecord(batch, 1000 + i * 1000 + (i % 2) * 37, {}); // 11 samples over 10,000 us, uneven
    DataSampling_AddRecords(batch.data(), batch.size());
    ASSERT_EQ(DataSampling_GetSampleCount(), 11u);
    EXPECT_EQ(DataSampling_GetUniformPeriod(), 1000 * I64(DATA_SAMPLING_PS_PER_US)); // 1 kHz
    EXPECT_EQ(DataSampling_GetSampleTime(3), 3000000000LL);
    EXPECT_EQ(DataSampling_GetSampleAtTime(3000000000ULL), 3u);
    EXPECT_EQ(DataSampling_GetSampleAtTime(~U64(0)), 10u) << "after the last sample: the newest";

    m_Setup->SetUniformSampleSpacing(false);
    EXPECT_EQ(DataSampling_GetSampleAtTime(0), 0u);
    EXPECT_EQ(DataSampling_GetSampleAtTime(~U64(0)), 10u);
    EXPECT_EQ(DataSampling_GetSampleTime(1), 1037 * I64(DATA_SAMPLING_PS_PER_US));
}

// Without samples every read gives 0 and never fails.
TEST_F(DataSampleStoreTest, NoSamples)
{
    Sample({QStringLiteral("g_u32")});
    EXPECT_EQ(DataSampling_GetSampleCount(), 0u);
    EXPECT_EQ(DataSampling_GetCapacity(), kBufferBytes / 16);
    EXPECT_EQ(DataSampling_GetTimestamp(0), 0u);
    EXPECT_EQ(DataSampling_GetValue(0, 5), 0.0);
    EXPECT_EQ(DataSampling_GetValue(7, 0), 0.0);
    EXPECT_EQ(DataSampling_GetSampleAtTime(123), 0u);
    EXPECT_EQ(DataSampling_GetSampleTime(0), 0);
}

// Structures, arrays and pointer-chosen places are refused; plain scalars pass.
TEST_F(DataSampleStoreTest, GraphableTest)
{
    struct CASE
    {
        const char *Text;
        bool Accepted;
        const char *Reason;
    };
    const CASE cases[] = {
        {"g_u32", true, ""},
        {"g_float", true, ""},
        {"", false, "Invalid parameter"},
        {"g_bits", false, "does not evaluate to a base type of size <= 8 bytes"},
        {"no_such_name_anywhere", false, "does not evaluate to a base type"},
        // A place a pointer chooses is never sampled (without a target the pointer itself
        // cannot be read, so the refusal names the result).
        {"*g_int_ptr", false, "cannot be graphed"},
        {"g_pair_ptr->a", false, "cannot be graphed"},
    };
    for (const CASE &c : cases) {
        QString error;
        EXPECT_EQ(DataSampling_CheckGraphable(QString::fromUtf8(c.Text), &error), c.Accepted) << c.Text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << c.Text << ": " << error.toStdString();
    }
}

// The models with 1, 3 and 49 expressions: the tester's checks, and the 49th expression's column
// shows its own values (no column number is reserved for time lookups).
TEST_F(DataSampleStoreTest, ModelsPassTheModelTester)
{
    const QStringList pool = {QStringLiteral("g_u32"), QStringLiteral("g_float"), QStringLiteral("g_schar")};
    for (const int count : {1, 3, 49}) {
        m_Setup->Clear();
        QStringList texts;
        for (int k = 0; k < count; ++k)
            texts << pool[k % pool.size()];
        Sample(texts);
        std::vector<U8> batch;
        for (U32 i = 0; i < 5; ++i)
            AppendRecord(batch, 1000 * (i + 1), {{AddressOf("g_u32"), BytesOf<U32>(i + 10)}});
        DataSampling_AddRecords(batch.data(), batch.size());

        QAbstractItemModelTester setupTester(m_Setup.get(),
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        CDataSamplingModel samples(nullptr, m_Setup.get());
        QAbstractItemModelTester sampleTester(&samples,
                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(m_Setup->rowCount(), count + 1);
        EXPECT_EQ(samples.rowCount(), 5);
        ASSERT_EQ(samples.columnCount(), count + 2);
        const int last = count + 1;
        EXPECT_EQ(samples.headerData(last, Qt::Horizontal).toString(), QLatin1Char(' ') + texts.last());
        for (int row = 0; row < 5; ++row) {
            const double expected = texts.last() == QLatin1String("g_u32") ? row + 10 : 0.0;
            EXPECT_EQ(samples.data(samples.index(row, last), ROLE_SORT_VALUE).toDouble(), expected)
                << count << " expressions, row " << row;
        }
        EXPECT_EQ(samples.data(samples.index(2, 1), ROLE_EXPORT_TEXT).toString().toStdString(), "0.002000");
        EXPECT_EQ(samples.RowAtTime(2500 * I64(DATA_SAMPLING_PS_PER_US)), 2u);
    }
}

// Editing the setup: the entry row and a changed expression text run Window.Add and
// Window.Remove; the same text changes nothing; with samples stored the user is asked first.
TEST_F(DataSampleStoreTest, SetupEditingRunsTheWindowActions)
{
    Sample({QStringLiteral("g_u32")});
    const QModelIndex entryType = m_Setup->index(1, CDataSamplingSetupModel::COL_TYPE);
    const QModelIndex expression = m_Setup->index(0, CDataSamplingSetupModel::COL_EXPRESSION);
    EXPECT_TRUE(m_Setup->flags(entryType) & Qt::ItemIsEditable);
    EXPECT_TRUE(m_Setup->data(m_Setup->index(1, 0), ROLE_FIXED_ROW).toBool());
    EXPECT_EQ(m_Setup->data(m_Setup->index(1, 0)).toString(), QString());

    struct CASE
    {
        const char *Name;
        QModelIndex Index;
        const char *Text;
        bool StoreSample;
        QList<QDialogButtonBox::StandardButton> Answers;
        QStringList Calls;
    };
    const CASE cases[] = {
        {"the entry row's Type column adds",
         entryType,
         "g_float",
         false,
         {},
         {"Window.Add(Data Sampling, g_float)"}},
        {"the same text asks nothing", expression, "g_u32", true, {}, {}},
        {"a new text replaces the expression",
         expression,
         "g_schar",
         false,
         {},
         {"Window.Remove(Data Sampling, g_u32)", "Window.Add(Data Sampling, g_schar)"}},
        {"declined with samples stored", expression, "g_schar", true, {QDialogButtonBox::No}, {}},
        {"confirmed with samples stored",
         entryType,
         "g_float",
         true,
         {QDialogButtonBox::Yes},
         {"Window.Add(Data Sampling, g_float)"}},
    };
    for (const CASE &c : cases) {
        DataSampling_ClearSamples();
        if (c.StoreSample) {
            std::vector<U8> batch;
            AppendRecord(batch, 1, {});
            DataSampling_AddRecords(batch.data(), batch.size());
        }
        CCommandRecorder recorder({}, {ACTION_ID_WINDOW_ADD, ACTION_ID_WINDOW_REMOVE});
        CScriptedBoxes boxes(c.Answers);
        m_Setup->setData(c.Index, QString::fromUtf8(c.Text));
        EXPECT_EQ(recorder.Calls, c.Calls) << c.Name;
        EXPECT_EQ(boxes.Texts.size(), c.Answers.size()) << c.Name;
    }
}

// A structure is refused with its reason logged as a warning and nothing added; the change
// statistics read "N/A" before the Data pane took in two samples.
TEST_F(DataSampleStoreTest, SetupRefusesStructuresAndShowsNoChangeYet)
{
    g_LoggedTexts.clear();
    LOG_SetConsoleSink(CaptureLogText);
    EXPECT_FALSE(m_Setup->AddExpression(QStringLiteral("g_bits")));
    LOG_SetConsoleSink(nullptr);
    EXPECT_EQ(m_Setup->ExpressionCount(), 0);
    EXPECT_TRUE(
        g_LoggedTexts.join(QLatin1Char('\n'))
            .contains(QStringLiteral("Expression \"g_bits\" cannot be graphed: the expression does not "
                                     "evaluate to a base type of size <= 8 bytes")))
        << g_LoggedTexts.join(QLatin1Char('\n')).toStdString();
    Sample({QStringLiteral("g_u32")});
    EXPECT_EQ(m_Setup->data(m_Setup->index(0, CDataSamplingSetupModel::COL_MIN_CHANGE)).toString(),
              QStringLiteral("N/A"));
    EXPECT_EQ(m_Setup->data(m_Setup->index(0, CDataSamplingSetupModel::COL_MAX_CHANGE)).toString(),
              QStringLiteral("N/A"));
    EXPECT_EQ(m_Setup->data(m_Setup->index(0, CDataSamplingSetupModel::COL_TYPE)).toString(),
              QStringLiteral("unsigned int"));
}

// Random batches of records, partial tails, empty and huge byte counts: nothing is read beyond a
// batch and the ring holds whole samples only. Run under the asan preset for memory checks.
TEST_F(DataSampleStoreTest, FuzzedBatches)
{
    Sample({QStringLiteral("g_u32"), QStringLiteral("g_schar")});
    ASSERT_EQ(DataSampling_SetBufferSize(4096), 0);
    std::mt19937 random(20261217);
    const U64 recordLength = 4 + DataSampling_GetBytesPerSample();
    for (int round = 0; round < 400; ++round) {
        const size_t size = round % 97 == 0 ? 200000 : random() % 3 == 0 ? random() % 8 : random() % 4000;
        std::vector<U8> batch(size);
        for (U8 &byte : batch)
            byte = U8(random());
        const U64 before = DataSampling_GetFifo().TotalWritten;
        const I64 written = DataSampling_AddRecords(batch.empty() ? nullptr : batch.data(), batch.size());
        EXPECT_LE(U64(written), (size / recordLength) * DataSampling_GetFifo().ElementSize);
        EXPECT_EQ(DataSampling_GetFifo().TotalWritten - before, U64(written));
        EXPECT_LE(DataSampling_GetSampleCount(), DataSampling_GetCapacity());
        if (round % 50 == 0)
            DataSampling_ClearSamples();
    }
    // A byte count far beyond the batch that the records of one whole sample could never fill
    // is never read past: zero-length data is refused.
    EXPECT_EQ(DataSampling_AddRecords(nullptr, ~U64(0)), 0);
}

} // namespace

} // namespace data_sample_store_test
