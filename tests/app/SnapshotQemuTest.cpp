// Debug snapshots through the whole chain of the real telvo: a trusted project runs cm3_demo.elf on
// QEMU MPS2-AN385; at the first stop its script saves a snapshot with Debug.SaveSnapshot (its
// OnSnapshotSave handler keeps a value with Snapshot.SaveU32), loads it again with
// Debug.LoadSnapshot and logs what Snapshot.ReadU32 finds. Oracle: the independent Python walker of
// snapshot files reads the saved file. Fails when QEMU, Python or the program are missing.

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The save leaves target memory and registers out (flags 3): a load while connected would
// otherwise ask before writing them back, and no one answers here. The value kept by the
// project's own handler is saved whatever the flags.
QByteArray ProjectText(const QString &snapshot)
{
    return (QemuProjectPrologue(QStringLiteral("cm3_demo.elf")) +
            QStringLiteral("void OnSnapshotSave (void) {\n"
                           "  Snapshot.SaveU32 (0x20000000, 0x12345678);\n"
                           "}\n") +
            HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                               "    Debug.SaveSnapshot (\"%1\", 3);\n"
                                               "    Util.Log (\"snapshot saved\");\n"
                                               "    Debug.LoadSnapshot (\"%1\");\n"
                                               "    Util.LogHex (\"kept=\", Snapshot.ReadU32 (0x20000000));\n"
                                               "    File.Exit ();\n"
                                               "  }\n")
                                    .arg(snapshot)))
        .toUtf8();
}

TEST(SnapshotQemu, SaveCommandWritesTheKeptValueAndLoadCommandGivesItBack)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("python3");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")))
        << "cm3_demo.elf not built";
    const QString snapshot = session.FolderPath(QStringLiteral("session.vorsnap"));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("snap.vorproj"), ProjectText(snapshot)));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("snap.vorproj"), std::chrono::seconds(120));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;
    EXPECT_TRUE(run.Log.contains(QStringLiteral("Script: snapshot saved"))) << logText;
    const QRegularExpressionMatch kept =
        QRegularExpression(QStringLiteral("Script: kept=0x([0-9a-fA-F]+)")).match(run.Log);
    ASSERT_TRUE(kept.hasMatch()) << logText;
    EXPECT_EQ(kept.captured(1).toULongLong(nullptr, 16), 0x12345678ull);

    const telvo_test::ChildResult walked = telvo_test::runChild(
        {"python3", TELVO_SOURCE_DIR "/tests/io/snapshot/snapshot_walker.py", "walk", snapshot.toStdString()},
        60000);
    ASSERT_EQ(walked.exitCode, 0) << walked.out << walked.err << logText;
    const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(walked.out)).object();
    bool found = false;
    for (const QJsonValue &value : file.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("addr")).toInteger() == 0x20000000 &&
            (item.value(QStringLiteral("flags")).toInteger() & 0x8))
            found = item.value(QStringLiteral("data")).toString() == QStringLiteral("78563412");
    }
    EXPECT_TRUE(found) << walked.out;
    EXPECT_TRUE(file.value(QStringLiteral("info"))
                    .toString()
                    .contains(QStringLiteral("Program file:   \tcm3_demo.elf")))
        << walked.out;
}

} // namespace
