// The snapshot engine against an independent Python walker of its files: what a save writes for
// each choice of sections, what a load hands back, the texts of failures, crafted and damaged
// files, the preview, and that failures never cost the user the current session or an older file.

#include "SnapshotTestSupport.h"

#include "common/LongPath.h"
#include "common/PeakResidentMemory.h"

#include "io/compress/LzFile.h"
#include "io/snapshot/SnapshotFile.h"
#include "io/snapshot/SnapshotSections.h"
#include "program/containers/FifoBuffer.h"
#include "timeline/sampling/DataSampleStore.h"
#include "trace/counters/ExecCount.h"
#include "trace/store/InstTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <map>
#include <random>

namespace {

using namespace SnapshotTest;

QByteArray ReadAll(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Sections(const QJsonObject &walked)
{
    QStringList out;
    for (const QJsonValue &v : walked.value(QStringLiteral("sections")).toArray())
        out << v.toString();
    return out;
}

void AddFakeItem(U64 flags, U64 key, const QByteArray &bytes)
{
    Host().SaveItems.push_back({{flags, key, U64(bytes.size())}, bytes});
}

// A load's refusal of a file whose sections together pass the total bound (1 GiB by default).
const char *const kBeyondTotal =
    "the data stored within the session file exceeds the size limit of 1024 MiB a "
    "load may read (a larger instruction trace maximum raises it)";

class SnapshotFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TOOL_INSTALLED("python3"); }
    CFakeSession m_Session;
};

TEST_F(SnapshotFile, AllSectionsLeftOutGiveTagInfoEmptyTargetDataAndEndTag)
{
    const std::string path = m_Session.Path("none.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), DISABLE_SAVE_ALL_SECTIONS), SNAPSHOT_OK) << Snapshot_GetErrorText();
    const QJsonObject walked = Walk(path);
    ASSERT_FALSE(walked.contains(QStringLiteral("error")))
        << walked.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(Sections(walked), QStringList({"target", "end"}));
    EXPECT_TRUE(walked.value(QStringLiteral("items")).toArray().isEmpty());
    EXPECT_TRUE(walked.value(QStringLiteral("info"))
                    .toString()
                    .startsWith(QStringLiteral("Producer:       \tTelvo V3.22e\n")));
    EXPECT_EQ(Host().SaveEnds, 1);
    EXPECT_EQ(Host().LastSaveResult, 0);
    ASSERT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_OK) << Snapshot_GetErrorText();
    EXPECT_EQ(Host().LoadEnds, 1);
    EXPECT_EQ(Host().Percents.back(), 100u);
}

// Every section the fakes and stores hold goes into the file as the walker reads it, and a load
// hands the same texts and items back.
TEST_F(SnapshotFile, EverySectionRoundTripsAsTheWalkerReadsIt)
{
    Host().Console = "console line 1\nconsole line 2";
    Host().Terminal = "terminal text\nwith a prompt> ";
    Host().Setup = "counter;buffer[2]";
    AddFakeItem(0x1, 0x20000000, QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
    AddFakeItem(0x4, 15, QByteArray("\x00\x01\x00\x20\x00\x00\x00\x00", 8));
    AddFakeItem(0x9, 0x20000010, QByteArray("\x78\x56\x34\x12", 4));
    ExecCount_SetTotal(m_Session.Store(0), 100);
    ExecCount_SetTotal(m_Session.Store(2), 20);
    ExecCount_SetTotal(m_Session.Store(1), 7);
    CFifoBuffer power;
    power.ElementSize = 16;
    power.SetSize(64);
    const char powerBytes[32] = "power samples, two elements....";
    power.Write(powerBytes, sizeof(powerBytes));
    Snapshot_SetPowerFifo(&power);

    const std::string path = m_Session.Path("all.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK) << Snapshot_GetErrorText();
    const QJsonObject walked = Walk(path);
    ASSERT_FALSE(walked.contains(QStringLiteral("error")))
        << walked.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(Sections(walked), QStringList({"trace", "counters", "counters", "fifo", "setup", "fifo",
                                             "log:console", "log:terminal", "target", "end"}));
    const QJsonObject logs = walked.value(QStringLiteral("logs")).toObject();
    EXPECT_EQ(logs.value(QStringLiteral("console")).toString().toUtf8(), Host().Console);
    EXPECT_EQ(logs.value(QStringLiteral("terminal")).toString().toUtf8(), Host().Terminal);
    EXPECT_EQ(walked.value(QStringLiteral("setup")).toString().toUtf8(), Host().Setup);
    const QJsonArray counters = walked.value(QStringLiteral("counters")).toArray();
    ASSERT_EQ(counters.size(), 2);
    EXPECT_EQ(counters[0].toObject().value(QStringLiteral("total")).toInteger(), 120);
    EXPECT_EQ(counters[1].toObject().value(QStringLiteral("total")).toInteger(), 7);
    const QJsonArray fifos = walked.value(QStringLiteral("fifos")).toArray();
    ASSERT_EQ(fifos.size(), 2);
    EXPECT_EQ(fifos[0].toObject().value(QStringLiteral("data")).toString(),
              QString::fromLatin1(QByteArray(powerBytes, sizeof(powerBytes)).toHex()));
    const QJsonArray items = walked.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; i++) {
        const QJsonObject item = items[i].toObject();
        EXPECT_EQ(U64(item.value(QStringLiteral("flags")).toInteger()),
                  Host().SaveItems[size_t(i)].Item.Flags);
        EXPECT_EQ(U64(item.value(QStringLiteral("addr")).toInteger()), Host().SaveItems[size_t(i)].Item.Key);
        EXPECT_EQ(item.value(QStringLiteral("data")).toString(),
                  QString::fromLatin1(Host().SaveItems[size_t(i)].Bytes.toHex()));
    }
    // The stores the save read are left as they were.
    EXPECT_EQ(ExecCount_GetTotal(m_Session.Store(0)), 100u);
    EXPECT_EQ(ExecCount_GetRegisteredCount(), 4u);

    const FAKE_HOST saved = Host();
    power.Free();
    ASSERT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_OK) << Snapshot_GetErrorText();
    Snapshot_SetPowerFifo(nullptr);
    EXPECT_EQ(Host().Console, saved.Console);
    EXPECT_EQ(Host().Terminal, saved.Terminal);
    EXPECT_EQ(Host().Setup, saved.Setup);
    ASSERT_EQ(Host().WrittenItems.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(Host().WrittenItems[i].Item.Flags, saved.SaveItems[i].Item.Flags);
        EXPECT_EQ(Host().WrittenItems[i].Bytes, saved.SaveItems[i].Bytes);
    }
    EXPECT_EQ(ExecCount_GetTotal(m_Session.Store(2)), 120u);
    EXPECT_EQ(ExecCount_GetTotal(m_Session.Store(3)), 7u);
    EXPECT_EQ(power.Size, 64u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(power.Data), 32),
              QByteArray(powerBytes, sizeof(powerBytes)));
    power.Free();
}

// The terminal log keeps its own section even when the console log is left out, so it comes back
// into the terminal, not the console.
TEST_F(SnapshotFile, TerminalLogAloneReturnsToTheTerminal)
{
    Host().Console = "not saved";
    Host().Terminal = "terminal only";
    const std::string path = m_Session.Path("terminal.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), DISABLE_SAVE_ALL_SECTIONS & ~DISABLE_SAVE_TERMINAL), SNAPSHOT_OK);
    EXPECT_EQ(Sections(Walk(path)), QStringList({"log:terminal", "target", "end"}));
    ASSERT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_OK) << Snapshot_GetErrorText();
    EXPECT_EQ(Host().Terminal, QByteArray("terminal only"));
    EXPECT_TRUE(Host().Console.isEmpty());
}

struct CRAFTED_CASE
{
    const char *Kind;
    int Result;
    const char *Error; // the start of the error text; empty for success
};

// Files the walker crafts: older layouts load, damaged and oversized ones fail with their texts
// and within the bounds (no 1e9-byte allocation, no zero-sized window).
TEST_F(SnapshotFile, CraftedFilesLoadOrFailWithTheirTexts)
{
    const CRAFTED_CASE cases[] = {
        {"terminal-only", SNAPSHOT_OK, ""},
        {"old-two-logs", SNAPSHOT_OK, ""},
        {"log-10000000", SNAPSHOT_OK, ""},
        {"log-10000001", SNAPSHOT_FAILED,
         "the log data stored within the session file exceeds the size limit"},
        {"item-size-0", SNAPSHOT_FAILED, "failed to load target data from session file: invalid item size"},
        {"item-size-1000000001", SNAPSHOT_FAILED,
         "failed to load target data from session file: invalid item size"},
        {"zero-item-1e9", SNAPSHOT_FAILED,
         "failed to load target data from session file: the target data exceed the size limit"},
        {"cut-before-end", SNAPSHOT_FAILED, "the session file ends without its end tag"},
        {"dictionary-0", SNAPSHOT_FAILED, "failed to load debug snapshot: "},
        {"not-a-snapshot", SNAPSHOT_FAILED, "failed to load debug snapshot: "},
        {"lzma-not-a-snapshot", SNAPSHOT_FAILED, "failed to load debug snapshot"},
    };
    ASSERT_TRUE(CraftAll(m_Session.Dir()));
    for (const CRAFTED_CASE &c : cases) {
        SCOPED_TRACE(c.Kind);
        Host() = FAKE_HOST();
        const std::string path = m_Session.Path(std::string(c.Kind) + ".vorsnap");
        EXPECT_EQ(Snapshot_Load(path.c_str()), c.Result);
        EXPECT_TRUE(QString::fromUtf8(Snapshot_GetErrorText()).startsWith(QString::fromUtf8(c.Error)))
            << Snapshot_GetErrorText();
    }
    Host() = FAKE_HOST();
    ASSERT_EQ(Snapshot_Load(m_Session.Path("old-two-logs.vorsnap").c_str()), SNAPSHOT_OK);
    EXPECT_EQ(Host().Console, QByteArray("console text"));
    EXPECT_EQ(Host().Terminal, QByteArray("terminal text"));
}

// A snapshot's counted fields (the info length, the trace section's length and its instruction
// count, the counter sections' length and counter count, both sample rings, the set-up and log
// lengths, the target data section's size and an item's size), each declaring 0, one unit beyond
// its data, 1 GiB and 4 GiB in a file of under a kilobyte, with the container's header recording
// the stream's size or not: every load fails with a text, nothing of the session makes way, and
// the process grows by no more than a small bound, far below what the fields declare.
TEST_F(SnapshotFile, DeclaredSizesAreHeldAgainstTheFileAndABoundBeforeAllocation)
{
    constexpr U64 LOAD_GROWTH_BOUND = 48ULL << 20;
    constexpr int FIELDS = 12, SIZES = 4, HEADERS = 2;
    const ChildResult crafted = runChild(
        {"python3", WalkerScript(), "craft-declared", m_Session.Dir().toStdString()}, TOOL_TIMEOUT_MS);
    ASSERT_EQ(crafted.exitCode, 0) << crafted.err;
    const QStringList names =
        QString::fromStdString(crafted.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), FIELDS * SIZES * HEADERS);

    // The file the fields lie in loads when none lies.
    ASSERT_TRUE(Craft("session", m_Session.Path("session.vorsnap")));
    InstTrace_Init(1000, 1000);
    ASSERT_EQ(Snapshot_Load(m_Session.Path("session.vorsnap").c_str()), SNAPSHOT_OK)
        << Snapshot_GetErrorText();
    EXPECT_EQ(Host().Console, QByteArray("console line"));
    EXPECT_EQ(Host().Terminal, QByteArray("terminal line"));
    EXPECT_EQ(Host().Setup, QByteArray("g_counter;g_state"));
    EXPECT_EQ(InstTrace_GetNumInsts(), 3u);
    EXPECT_EQ(ExecCount_GetTotal(m_Session.Store(2)), 13u);
    ASSERT_EQ(Host().WrittenItems.size(), 2u);

    // What some of them say: the field, and why it was refused.
    const std::map<QString, QString> texts = {
        // Without the stream's size in the header, a section that declares more than the total
        // bound leaves is refused for the bound before its own checks look inside it.
        {"trace-addresses-1GiB-unknown", kBeyondTotal},
        {"trace-length-4GiB-known",
         "error loading instruction trace data: the trace section is longer than the session file"},
        {"counters-count-4GiB-unknown", kBeyondTotal},
        {"counters-length-1GiB-known", "execution counter section is longer than the session file"},
        {"power-size-1GiB-unknown", "failed to read FIFO buffer data from file: the buffer is larger than a "
                                    "session file may hold"},
        {"console-4GiB-unknown", "the log data stored within the session file exceeds the size limit"},
        {"target-item-1GiB-unknown", kBeyondTotal},
        {"target-size-1GiB-known",
         "failed to load target data from session file: the section is longer than the session file"},
        {"target-item-zero-unknown", "failed to load target data from session file: invalid item size"},
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        Host() = FAKE_HOST();
        Host().Console = "current session";
        const std::string path = m_Session.Path(name.toStdString() + ".vorsnap");
        telvo_test::PeakResidentGrowth growth;
        ASSERT_TRUE(growth.Measurable());
        EXPECT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_FAILED);
        EXPECT_LT(growth.GrowthBytes(), LOAD_GROWTH_BOUND);
        EXPECT_STRNE(Snapshot_GetErrorText(), "");
        if (const auto text = texts.find(name); text != texts.end())
            EXPECT_EQ(Snapshot_GetErrorText(), text->second.toStdString());
        EXPECT_EQ(Host().LoadAccepts, 0);
        EXPECT_EQ(Host().Console, QByteArray("current session"));
        EXPECT_TRUE(Host().WrittenItems.empty());
        EXPECT_EQ(InstTrace_GetNumInsts(), 3u);
        EXPECT_EQ(ExecCount_GetTotal(m_Session.Store(2)), 13u);
    }
    InstTrace_Exit();
}

// Python's lzma (like xz) ends the stream with the end marker; given the stream's size in its
// header (as xz counts it), the same snapshot still loads, with the same content.
TEST_F(SnapshotFile, AKnownSizeStreamThatEndsWithTheMarkerLoads)
{
    ASSERT_TOOL_INSTALLED("xz");
    const std::string unknown = m_Session.Path("session.vorsnap"),
                      known = m_Session.Path("session-known.vorsnap");
    ASSERT_TRUE(Craft("session", unknown));
    const ChildResult counted =
        runChild({"sh", "-c", "xz --format=lzma -dc \"$0\" | wc -c", unknown}, TOOL_TIMEOUT_MS);
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    const U64 size = std::stoull(counted.out);
    QFile file(QString::fromStdString(unknown));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_GT(bytes.size(), 13);
    for (int i = 0; i < 8; ++i)
        bytes[5 + i] = char(size >> (8 * i));
    QFile out(QString::fromStdString(known));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();

    InstTrace_Init(1000, 1000);
    for (const std::string &path : {unknown, known}) {
        SCOPED_TRACE(path);
        Host() = FAKE_HOST();
        ASSERT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_OK) << Snapshot_GetErrorText();
        EXPECT_EQ(Host().Console, QByteArray("console line"));
        EXPECT_EQ(Host().Terminal, QByteArray("terminal line"));
        EXPECT_EQ(InstTrace_GetNumInsts(), 3u);
        EXPECT_EQ(Host().WrittenItems.size(), 2u);
    }
    InstTrace_Exit();
}

// A file whose data is all there and whose every section keeps its own bound, but whose sections
// together pass the documented total bound of a load (both sample rings at 512 MiB, compressible):
// refused with the bound's text, the session untouched. With the stream's size in the header it is
// refused before a section is read; without it, when a section's size would pass what is left of
// the bound, so the process never holds the second ring.
TEST_F(SnapshotFile, SectionsTogetherAreHeldAgainstTheTotalBound)
{
    constexpr U64 RING_BYTES = 512ULL << 20;
    constexpr int CRAFT_TIMEOUT_MS = 600000; // 1 GiB of zeros through LZMA; only ends a hang
    ASSERT_TOOL_INSTALLED("xz");
    const ChildResult crafted = runChild(
        {"python3", WalkerScript(), "craft-beyond-total", m_Session.Dir().toStdString()}, CRAFT_TIMEOUT_MS);
    ASSERT_EQ(crafted.exitCode, 0) << crafted.err;
    const QStringList rows = QString::fromStdString(crafted.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    InstTrace_Init(1000, 1000);
    for (const QString &row : rows) {
        const QString name = row.section(u' ', 0, 0);
        SCOPED_TRACE(name.toStdString());
        const std::string path = m_Session.Path(name.toStdString() + ".vorsnap");
        // The data the file really holds, as xz decodes it.
        const ChildResult decoded =
            runChild({"sh", "-c", "xz --format=lzma -dc \"$0\" | wc -c", path}, CRAFT_TIMEOUT_MS);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        ASSERT_EQ(std::stoull(decoded.out), row.section(u' ', 1, 1).toULongLong());
        ASSERT_GT(std::stoull(decoded.out), U64(SNAPSHOT_MAX_LOAD_BYTES));
        Host() = FAKE_HOST();
        Host().Console = "current session";
        telvo_test::PeakResidentGrowth growth;
        ASSERT_TRUE(growth.Measurable());
        EXPECT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_FAILED);
        // One ring read (its bytes and then the ring itself) at most; both would be twice that.
        EXPECT_LT(growth.GrowthBytes(), 2 * RING_BYTES + (64ULL << 20));
        if (name.endsWith(QLatin1String("-known")))
            EXPECT_LT(growth.GrowthBytes(), 48ULL << 20);
        EXPECT_STREQ(Snapshot_GetErrorText(), kBeyondTotal);
        EXPECT_EQ(Host().LoadAccepts, 0);
        EXPECT_EQ(Host().Console, QByteArray("current session"));
    }
    InstTrace_Exit();
}

// A file that is not a snapshot is refused before the session is touched: the load-begin callback
// (which clears trace and samples) never runs, and the preview falls back to the current session.
TEST_F(SnapshotFile, FilesThatAreNoSnapshotLeaveTheSession)
{
    const std::string empty = m_Session.Path("empty.vorsnap");
    QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(CraftAll(m_Session.Dir()));
    const std::string text = m_Session.Path("not-a-snapshot.vorsnap");
    const std::string lzma = m_Session.Path("lzma-not-a-snapshot.vorsnap");
    const std::pair<std::string, const char *> cases[] = {
        {empty, "empty session file"},
        {text, "failed to load debug snapshot: "},
        {lzma, "failed to load debug snapshot"},
        {m_Session.Path("missing.vorsnap"), "failed to open session file"},
    };
    for (const auto &[path, error] : cases) {
        SCOPED_TRACE(path);
        Host().Console = "current session";
        EXPECT_EQ(Snapshot_Load(path.c_str()), SNAPSHOT_FAILED);
        EXPECT_TRUE(QString::fromUtf8(Snapshot_GetErrorText()).startsWith(QString::fromUtf8(error)))
            << Snapshot_GetErrorText();
        EXPECT_EQ(Host().LoadBegins, 0);
        EXPECT_EQ(Host().Console, QByteArray("current session"));
        char info[SNAPSHOT_INFO_TEXT_BYTES];
        EXPECT_EQ(Snapshot_ReadInfo(path.c_str(), info), SNAPSHOT_FAILED);
        EXPECT_TRUE(QString::fromUtf8(info).startsWith(QStringLiteral("Producer:       \tTelvo V3.22e\n")));
    }
}

TEST_F(SnapshotFile, FailedSaveKeepsThePreviousFile)
{
    AddFakeItem(0x1, 0x20000000, QByteArray(64, 'a'));
    const std::string path = m_Session.Path("keep.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK) << Snapshot_GetErrorText();
    const QByteArray before = ReadAll(path);
    Host().FailReads = true;
    EXPECT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_FAILED);
    EXPECT_STREQ(Snapshot_GetErrorText(),
                 "failed to store target data to session file: failed to read target data item: memory at "
                 "0x20000000, 0x40 bytes (not connected and not read before, or the target refused it)");
    EXPECT_EQ(Host().LastSaveResult, SNAPSHOT_FAILED);
    EXPECT_EQ(ReadAll(path), before);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_Session.Dir()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.vorsnap"}));
    // A folder that does not exist: the open fails, the callbacks still run.
    EXPECT_EQ(Snapshot_Save(m_Session.Path("no/such/folder.vorsnap").c_str(), 0), SNAPSHOT_FAILED);
    EXPECT_STREQ(Snapshot_GetErrorText(), "could not open session file");
}

// A chosen CPU register the target does not answer is left out of the file; memory that cannot be
// read fails the save as before.
TEST_F(SnapshotFile, UnreadableRegisterIsLeftOutUnreadableMemoryFailsTheSave)
{
    constexpr U64 kCpuRegister = 0x4, kMemory = 0x1;
    AddFakeItem(kCpuRegister, 0, QByteArray("\x11\x22\x33\x44\0\0\0\0", 8));
    AddFakeItem(kCpuRegister, 17, QByteArray(8, '\0'));
    AddFakeItem(kMemory, 0x20000000, QByteArray(16, 'm'));
    const std::string path = m_Session.Path("registers.vorsnap");
    Host().UnreadableKey = 17;
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK) << Snapshot_GetErrorText();
    QStringList keys;
    for (const QJsonValue &value : Walk(path).value(QStringLiteral("items")).toArray())
        keys << QString::number(value.toObject().value(QStringLiteral("addr")).toInteger(), 16);
    EXPECT_EQ(keys, QStringList({"0", "20000000"}));

    Host().UnreadableKey = 0x20000000;
    EXPECT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_FAILED);
    EXPECT_STREQ(Snapshot_GetErrorText(),
                 "failed to store target data to session file: failed to read target data item: memory at "
                 "0x20000000, 0x10 bytes (not connected and not read before, or the target refused it)");
}

TEST_F(SnapshotFile, PreviewGivesNineLinesAndTheFileSize)
{
    const std::string path = m_Session.Path("info.vorsnap");
    Host().Console = QByteArray(5000, 'c');
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK);
    char info[SNAPSHOT_INFO_TEXT_BYTES];
    ASSERT_EQ(Snapshot_ReadInfo(path.c_str(), info), SNAPSHOT_OK) << Snapshot_GetErrorText();
    const QStringList lines = QString::fromUtf8(info).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 10);
    const QStringList labels = {
        "Producer:       ", "Created:        ", "Target device:  ", "CPU model:      ", "Emulator model: ",
        "Program file:   ", "Project file:   ", "Byte order:     ", "Data size:      ", "File size: "};
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(lines[i].startsWith(labels[i] + QLatin1Char('\t'))) << lines[i].toStdString();
    const U64 kb = std::max<U64>(1, U64(QFileInfo(QString::fromStdString(path)).size()) / 1000);
    EXPECT_EQ(lines[9], QStringLiteral("File size: \t%1 KB").arg(kb));
    EXPECT_EQ(lines[5], QStringLiteral("Program file:   \tcm3_demo.elf"));
    EXPECT_TRUE(lines[8].endsWith(QStringLiteral(" KB")));
    EXPECT_EQ(Walk(path).value(QStringLiteral("info")).toString() +
                  QStringLiteral("\nFile size: \t%1 KB").arg(kb),
              QString::fromUtf8(info));
    // A version without revision shows a blank for the letter.
    Snapshot_SetProgramVersion(32200);
    Snapshot_BuildInfoText(sizeof(info), info);
    EXPECT_TRUE(QString::fromUtf8(info).startsWith(QStringLiteral("Producer:       \tTelvo V3.22 \n")));
}

// A second operation while one runs is refused; the first goes on.
TEST_F(SnapshotFile, SecondOperationDuringASaveIsRefused)
{
    static std::string s_Nested;
    static int s_NestedResult = 0;
    s_Nested = m_Session.Path("nested.vorsnap");
    Host().DuringSaveBegin = [] { s_NestedResult = Snapshot_Load(s_Nested.c_str()); };
    const std::string path = m_Session.Path("outer.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK);
    EXPECT_EQ(s_NestedResult, SNAPSHOT_FAILED);
    EXPECT_FALSE(Snapshot_IsBusy());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(s_Nested)));
}

// Paths longer than the container's own name limit are used whole.
TEST_F(SnapshotFile, LongPathsAreUsedWhole)
{
    const QString path = LongPath_Make(m_Session.Dir(), 2048, QStringLiteral(".vorsnap"));
    ASSERT_EQ(path.size(), 2048);
    Host().Console = "long path";
    ASSERT_EQ(Snapshot_Save(path.toUtf8().constData(), 0), SNAPSHOT_OK) << Snapshot_GetErrorText();
    EXPECT_TRUE(QFileInfo::exists(path));
    Host().Console.clear();
    ASSERT_EQ(Snapshot_Load(path.toUtf8().constData()), SNAPSHOT_OK) << Snapshot_GetErrorText();
    EXPECT_EQ(Host().Console, QByteArray("long path"));
}

// Seeded mutations of a snapshot's content, compressed again, never crash a load; each ends in a
// result and, on failure, a text.
TEST_F(SnapshotFile, MutatedContentsFailCleanly)
{
    constexpr int CASES = 150;
    constexpr unsigned SEED = 9604;
    Host().Console = "console";
    Host().Terminal = "terminal";
    Host().Setup = "a;b";
    AddFakeItem(0x1, 0x20000000, QByteArray(256, 'm'));
    AddFakeItem(0x4, 1, QByteArray(8, 'r'));
    const std::string path = m_Session.Path("seed.vorsnap");
    ASSERT_EQ(Snapshot_Save(path.c_str(), 0), SNAPSHOT_OK);
    const LZFILE_HANDLE in = LzFile_Open(path.c_str(), LZF_READ);
    ASSERT_NE(in, LZFILE_INVALID_HANDLE);
    const int slot = LzFile_FindSlot(in);
    // The header's size is known once the first bytes are decoded.
    std::vector<U8> content(8);
    ASSERT_EQ(LzFile_Read(slot, content.data(), content.size()), 0);
    content.resize(LzFile_ByteCount(slot));
    ASSERT_GT(content.size(), 8u);
    ASSERT_EQ(LzFile_Read(slot, content.data() + 8, content.size() - 8), 0);
    LzFile_Close(slot);

    std::mt19937 random(SEED);
    int failures = 0;
    for (int i = 0; i < CASES; i++) {
        std::vector<U8> mutated = content;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; e++) {
            const size_t at = random() % mutated.size();
            switch (random() % 3) {
            case 0:
                mutated[at] = U8(random());
                break;
            case 1:
                mutated.resize(at);
                break;
            default:
                mutated[at] = 0xFF;
                break;
            }
            if (mutated.empty())
                break;
        }
        const std::string mutant = m_Session.Path("mutant.vorsnap");
        const LZFILE_HANDLE out = LzFile_Open(mutant.c_str(), LZF_WRITE | LZF_CREATE | LZF_TRUNCATE);
        ASSERT_NE(out, LZFILE_INVALID_HANDLE);
        LzFile_WriteBlock(LzFile_FindSlot(out), mutated.data(), mutated.size());
        ASSERT_EQ(LzFile_CloseByHandle(out), 0);
        Host().WrittenItems.clear();
        const int result = Snapshot_Load(mutant.c_str());
        EXPECT_TRUE(result == SNAPSHOT_OK || result == SNAPSHOT_FAILED);
        if (result == SNAPSHOT_FAILED) {
            failures++;
            EXPECT_STRNE(Snapshot_GetErrorText(), "");
        }
        EXPECT_FALSE(Snapshot_IsBusy());
        EXPECT_FALSE(Snapshot_IsLoading());
    }
    EXPECT_GT(failures, 0);
}

} // namespace
