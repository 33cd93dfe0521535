#pragma once

// Helpers of the snapshot dialog tests: a snapshot file written by the snapshot engine with a
// described session, and that file's info text as xz decompresses it.

#include "common/ChildProcess.h"
#include "io/snapshot/SnapshotFile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

namespace SnapshotDialogTest {

constexpr int ORACLE_LIMIT_MS = 30000;

// The session the fixture's info text describes.
inline void CopyText(const char *text, U32 size, char *buffer)
{
    if (buffer && size > 0) {
        std::strncpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
    }
}

// The engine's callbacks for the life of the object: a described session without target data.
class CDescribedSession
{
public:
    CDescribedSession()
    {
        SNAPSHOT_CALLBACKS callbacks{};
        callbacks.pfGetDeviceName = [](U32 size, char *buffer) { CopyText("CMSDK_CM3", size, buffer); };
        callbacks.pfGetCpuModel = [](U32 size, char *buffer) { CopyText("Cortex-M3", size, buffer); };
        callbacks.pfGetProbeModel = [](U32 size, char *buffer) { CopyText("QEMU", size, buffer); };
        callbacks.pfGetProgramFileName = [](U32 size, char *buffer) {
            CopyText("cm3_demo.elf", size, buffer);
        };
        callbacks.pfGetProjectFileName = [](U32 size, char *buffer) {
            CopyText("demo.vorproj", size, buffer);
        };
        callbacks.pfGetByteOrderText = [](U32 size, char *buffer) {
            CopyText("data: little endian, code: little endian", size, buffer);
        };
        Snapshot_SetCallbacks(&callbacks);
    }
    ~CDescribedSession() { Snapshot_SetCallbacks(nullptr); }
    CDescribedSession(const CDescribedSession &) = delete;
    CDescribedSession &operator=(const CDescribedSession &) = delete;
};

// A snapshot of the described session with no section, at `path`.
inline void WriteSnapshotFixture(const QString &path)
{
    const CDescribedSession session;
    ASSERT_EQ(Snapshot_Save(path.toUtf8().constData(), DISABLE_SAVE_ALL_SECTIONS), SNAPSHOT_OK)
        << Snapshot_GetErrorText();
}

// The names and values a preview of the file shows, from xz's decompression of it: the info text
// (after the U64 tag and its U32 length) split into lines and at the tab, and "File size" with the
// file's size in KB (at least 1).
struct SNAPSHOT_INFO_ORACLE
{
    QStringList Names;
    QStringList Values;
};
inline SNAPSHOT_INFO_ORACLE ReadInfoWithXz(const QString &path)
{
    SNAPSHOT_INFO_ORACLE oracle;
    const std::string xz = telvo_test::findProgram("xz");
    EXPECT_FALSE(xz.empty()) << "xz is missing (scripts/setup installs it)";
    const telvo_test::ChildResult result =
        telvo_test::runChild({xz, "--format=lzma", "-dc", path.toStdString()}, ORACLE_LIMIT_MS);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const QByteArray bytes = QByteArray::fromStdString(result.out);
    constexpr int TAG_BYTES = 8;
    constexpr int LENGTH_BYTES = 4;
    if (bytes.size() < TAG_BYTES + LENGTH_BYTES) {
        ADD_FAILURE() << "xz gave " << bytes.size() << " bytes";
        return oracle;
    }
    U32 length = 0;
    for (int i = LENGTH_BYTES - 1; i >= 0; --i)
        length = (length << 8) | U8(bytes.at(TAG_BYTES + i));
    const QString text = QString::fromUtf8(bytes.mid(TAG_BYTES + LENGTH_BYTES, int(length)));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        oracle.Names.append(line.left(tab).trimmed());
        oracle.Values.append(line.mid(tab + 1).trimmed());
    }
    oracle.Names.append(QStringLiteral("File size:"));
    oracle.Values.append(QStringLiteral("%1 KB").arg(qMax<qint64>(1, QFileInfo(path).size() / 1000)));
    return oracle;
}

} // namespace SnapshotDialogTest
