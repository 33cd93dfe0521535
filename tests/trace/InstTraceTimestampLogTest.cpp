// The trace timestamp log file: 12-byte records (index, then cycles, host byte order) appended and
// flushed per batch; past its limit it keeps exactly its newest whole records; each run starts the
// file afresh and the file outlives the log object; a file that cannot be opened is an error
// naming it. The expected bytes are built here from the records handed in.

#include "trace/window/InstTraceTimestampLog.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

constexpr qint64 RECORD = 12;

std::vector<TS_REC> Records(U32 firstIndex, int count)
{
    std::vector<TS_REC> records;
    for (int k = 0; k < count; ++k)
        records.push_back({I64(firstIndex + U32(k)) * 1000 + 7, firstIndex + U32(k), 0});
    return records;
}

struct FILE_RECORD
{
    U32 Index;
    I64 Cycles;
};

// The file's records as a reader of the format sees them; fails on a torn record.
std::vector<FILE_RECORD> ReadRecords(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.size() % RECORD, 0) << "torn record, size " << bytes.size();
    std::vector<FILE_RECORD> records;
    for (qsizetype at = 0; at + RECORD <= bytes.size(); at += RECORD) {
        FILE_RECORD record{};
        std::memcpy(&record.Index, bytes.constData() + at, 4);
        std::memcpy(&record.Cycles, bytes.constData() + at + 4, 8);
        records.push_back(record);
    }
    return records;
}

void ExpectIndexes(const std::vector<FILE_RECORD> &records, U32 first, U32 last)
{
    ASSERT_EQ(records.size(), size_t(last - first + 1));
    for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].Index, first + U32(k)) << k;
        EXPECT_EQ(records[k].Cycles, I64(first + U32(k)) * 1000 + 7) << k;
    }
}

TEST(InstTraceTimestampLogTest, RecordsAreAppendedWholeAndKeptAfterClose)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ts.bin"));
    {
        CInstTraceTimestampLog log(path);
        ASSERT_TRUE(log.IsOpen()) << log.GetError().toStdString();
        const auto first = Records(0, 5);
        ASSERT_TRUE(log.Append(first.data(), int(first.size())));
        // Flushed per batch: a reader sees the records while the log is open.
        ExpectIndexes(ReadRecords(path), 0, 4);
        EXPECT_TRUE(log.Append(nullptr, 0));
    }
    ASSERT_TRUE(QFile::exists(path));
    ExpectIndexes(ReadRecords(path), 0, 4);
    // A new run starts the file afresh.
    CInstTraceTimestampLog again(path);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    const auto second = Records(5, 3);
    ASSERT_TRUE(again.Append(second.data(), int(second.size())));
    ExpectIndexes(ReadRecords(path), 5, 7);
}

TEST(InstTraceTimestampLogTest, AtTheDefaultLimitTheNewestWholeRecordsWithinSixteenThousandBytesRemain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ts.bin"));
    // 1,400,000 records of 12 bytes pass 16,000,000 bytes in the seventh batch of 200,000; the next
    // batch finds the file past the limit and leaves the newest 1,333 records (15,996 bytes) before it.
    {
        CInstTraceTimestampLog log(path);
        ASSERT_TRUE(log.IsOpen()) << log.GetError().toStdString();
        for (U32 batch = 0; batch < 7; ++batch) {
            const auto records = Records(batch * 200000, 200000);
            ASSERT_TRUE(log.Append(records.data(), int(records.size())));
        }
        const auto last = Records(1400000, 2);
        ASSERT_TRUE(log.Append(last.data(), 2));
    }
    ASSERT_EQ(QFileInfo(path).size(), (1333 + 2) * RECORD);
    ExpectIndexes(ReadRecords(path), 1400000 - 1333, 1400001);
}

TEST(InstTraceTimestampLogTest, PastTheLimitOnlyTheNewestWholeRecordsRemain)
{
    struct CUT_CASE
    {
        qint64 MaxBytes;
        qint64 KeepBytes; // not a multiple of a record: rounded down
        int Batch;
    };
    for (const CUT_CASE &c : {CUT_CASE{600, 100, 7}, CUT_CASE{1200, 1000, 13}, CUT_CASE{120, 12, 1}}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ts.bin"));
        CInstTraceTimestampLog log(path, c.MaxBytes, c.KeepBytes);
        ASSERT_TRUE(log.IsOpen());
        U32 next = 0;
        // Several cuts: each one keeps the newest records, none torn, and the oldest go.
        for (int batch = 0; batch < 40; ++batch) {
            const qint64 before = QFileInfo(path).size();
            const auto records = Records(next, c.Batch);
            ASSERT_TRUE(log.Append(records.data(), c.Batch)) << log.GetError().toStdString();
            next += U32(c.Batch);
            const auto inFile = ReadRecords(path);
            ASSERT_FALSE(inFile.empty());
            ExpectIndexes(inFile, next - U32(inFile.size()), next - 1);
            const qint64 kept = c.KeepBytes / RECORD * RECORD;
            if (before > c.MaxBytes)
                EXPECT_EQ(qint64(inFile.size()) * RECORD, kept + c.Batch * RECORD)
                    << c.MaxBytes << " " << batch;
            else
                EXPECT_EQ(qint64(inFile.size()) * RECORD, before + c.Batch * RECORD)
                    << c.MaxBytes << " " << batch;
        }
    }
}

TEST(InstTraceTimestampLogTest, ATornRecordAtTheEndIsDroppedAtTheCut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ts.bin"));
    CInstTraceTimestampLog log(path, 100, 48);
    const auto first = Records(0, 10);
    ASSERT_TRUE(log.Append(first.data(), 10));
    {
        // A write cut short by someone else sharing the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write("\x01\x02\x03", 3), 3);
    }
    const auto records = Records(10, 2);
    ASSERT_TRUE(log.Append(records.data(), 2));
    ExpectIndexes(ReadRecords(path), 6, 11);
}

TEST(InstTraceTimestampLogTest, AFileThatCannotBeOpenedIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder in place of the file, and a file in a folder that does not exist.
    for (const QString &path : {dir.path(), dir.filePath(QStringLiteral("missing/ts.bin"))}) {
        CInstTraceTimestampLog log(path);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_TRUE(log.GetError().contains(path)) << log.GetError().toStdString();
        const auto records = Records(0, 1);
        EXPECT_FALSE(log.Append(records.data(), 1));
    }
}

} // namespace
