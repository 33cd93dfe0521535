// The trace timestamp log: whole 12-byte records, cut back to the newest whole records once it
// grows too large, and left on disk when closed.

#include "trace/store/TraceTimestampLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

TEST(TraceTimestampLog, KeepsWholeNewestRecordsAndStaysAfterClose)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stamps.bin"));
    CTraceTimestampLog log;
    QString error;
    ASSERT_TRUE(log.Open(path, &error)) << error.toStdString();
    // Record i: index i, cycles 10 i. 1,400,000 records of 12 bytes pass 16,000,000 bytes in the
    // seventh batch of 200,000; the log then holds the newest 1,333 (15,996 bytes).
    std::vector<TS_REC> batch(200000);
    U32 next = 0;
    for (int b = 0; b < 7; b++) {
        for (TS_REC &record : batch) {
            record = {I64(next) * 10, next, 0};
            next++;
        }
        ASSERT_TRUE(log.Append(batch.data(), batch.size()));
    }
    const TS_REC last[2] = {{I64(next) * 10, next, 0}, {I64(next + 1) * 10, next + 1, 0}};
    ASSERT_TRUE(log.Append(last, 2));
    log.Close();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "closing keeps the file";
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), (1333 + 2) * 12);
    for (int r = 0; r < 1335; r++) {
        U32 index = 0;
        I64 cycles = 0;
        memcpy(&index, bytes.constData() + r * 12, 4);
        memcpy(&cycles, bytes.constData() + r * 12 + 4, 8);
        const U32 expected = 1400000 - 1333 + U32(r);
        ASSERT_EQ(index, expected) << r;
        ASSERT_EQ(cycles, I64(expected) * 10) << r;
    }
}

TEST(TraceTimestampLog, OpeningEmptiesAndABadPathIsReported)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stamps.bin"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("leftover");
    }
    CTraceTimestampLog log;
    QString error;
    ASSERT_TRUE(log.Open(path, &error));
    EXPECT_EQ(QFile(path).size(), 0);
    EXPECT_FALSE(log.Open(folder.filePath(QStringLiteral("missing/stamps.bin")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Append(nullptr, 0));
}

} // namespace
