// The Snapshot.* value commands without a target: what Snapshot.SaveU32 stores in the snapshot's
// target data (in the target's byte order), what the reads give back, and the errors of names and
// values the snapshot does not hold.
#include "SvdOracleAddress.h"
#include "mainwindow/MainWindowFixture.h"

#include "commands/actions/UserActions.h"
#include "common/LongPath.h"
#include "common/StubProbe.h"
#include "device/probe/DeviceConfig.h"
#include "io/SnapshotTargetData.h"
#include "io/snapshot/SnapshotFile.h"
#include "io/snapshot/SnapshotHost.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

class SnapshotCommandsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Snapshot_ClearTargetData();
    }
    void TearDown() override
    {
        Snapshot_ClearTargetData();
        m_Board.reset();
        DevConfig_Reset();
        MainWindowFixture::TearDown();
    }
    static int Id(const char *name) { return ACTION_FindIdByName(QLatin1String(name)); }
    // Runs a command; its error text (empty on success).
    // Runs a command as the console does; its error text (empty on success), or "disabled" when
    // the action states refused it.
    static QString Run(const char *name, const QVariant &a, const QVariant &b = QVariant())
    {
        if (!ACTION_IsEnabled(Id(name)))
            return QStringLiteral("disabled");
        ACTION_Exec(Id(name), a, b);
        return ACTION_GetError(Id(name));
    }
    void BigEndianTarget()
    {
        m_Board = std::make_unique<CStubProbeDevice<CStubProbe>>();
        DevConfig_Get()->Endian = 1;
        m_Board->Device->UpdateEndianess();
        ASSERT_EQ(m_Board->Device->GetDataEndian(), 1);
    }

    std::unique_ptr<CStubProbeDevice<CStubProbe>> m_Board;
};

TEST_F(SnapshotCommandsTest, ValuesStandInTheTargetsByteOrderAndReadBack)
{
    const struct CASE
    {
        const char *Name;
        bool BigEndian;
        QByteArray Stored;
    } cases[] = {
        {"little-endian", false, QByteArray::fromHex("78563412")},
        {"big-endian", true, QByteArray::fromHex("12345678")},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        Snapshot_ClearTargetData();
        if (c.BigEndian)
            BigEndianTarget();
        // Both numbers are hexadecimal, with or without "0x".
        ASSERT_EQ(Run("Snapshot.SaveU32", QStringLiteral("20000000"), QStringLiteral("12345678")), QString());
        QByteArray bytes;
        ASSERT_TRUE(Snapshot_FindTargetData({TARGET_DATA_U32, 0x20000000, 4}, &bytes));
        EXPECT_EQ(bytes, c.Stored);
        EXPECT_EQ(Run("Snapshot.ReadU32", QStringLiteral("0x20000000")), QString());
        EXPECT_EQ(ACTION_GetResult(Id("Snapshot.ReadU32")), 0x12345678);
    }
}

TEST_F(SnapshotCommandsTest, AMemoryMappedRegisterReadsInTheTargetsByteOrder)
{
    const U64 reload = SvdOracle_Address(QStringLiteral("Peripherals.TIMER.TIMER0.RELOAD"));
    ASSERT_NE(reload, ~U64(0));
    CRegisterWindow registers(nullptr);
    registers.Init();
    registers.GetRegistersModel()->LoadDescriptionFiles({SvdOracle_BoardFile()});
    ASSERT_EQ(CRegisterWindow::GetFirst(), &registers);
    // The board's memory as the snapshot kept it: the word 0x1234 in each byte order.
    const struct CASE
    {
        const char *Name;
        bool BigEndian;
        QByteArray Memory;
    } cases[] = {
        {"little-endian", false, QByteArray::fromHex("34120000")},
        {"big-endian", true, QByteArray::fromHex("00001234")},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        Snapshot_ClearTargetData();
        if (c.BigEndian)
            BigEndianTarget();
        Snapshot_AddTargetDataItem({TARGET_DATA_MEMORY, reload, 4}, c.Memory);
        ASSERT_EQ(Run("Snapshot.ReadReg", QStringLiteral("TIMER0.RELOAD")), QString());
        EXPECT_EQ(ACTION_GetResult(Id("Snapshot.ReadReg")), 0x1234);
    }
}

TEST_F(SnapshotCommandsTest, NamesAndValuesTheSnapshotDoesNotHold)
{
    const struct CASE
    {
        const char *Command;
        QVariant A;
        QVariant B;
        QString Error;
    } cases[] = {
        {"Snapshot.SaveReg", QStringLiteral("NoSuchRegister"), {}, QStringLiteral("Invalid parameter.")},
        {"Snapshot.SaveU32", QStringLiteral("zz"), QStringLiteral("1"), QStringLiteral("Invalid parameter.")},
        {"Snapshot.SaveU32", QStringLiteral("1000"), QStringLiteral("xyz"),
         QStringLiteral("Invalid parameter.")},
        {"Snapshot.ReadU32", QStringLiteral("zz"), {}, QStringLiteral("Invalid parameter.")},
        {"Snapshot.ReadU32",
         QStringLiteral("0x1000"),
         {},
         QStringLiteral("snapshot does not contain 32 bit integer value @ 0x1000")},
        {"Snapshot.LoadU32",
         QStringLiteral("1000"),
         {},
         QStringLiteral("snapshot does not contain 32 bit integer value @ 1000")},
        {"Snapshot.ReadReg",
         QStringLiteral("R0"),
         {},
         QStringLiteral("snapshot does not contain data for register R0")},
        {"Snapshot.LoadReg",
         QStringLiteral("R0"),
         {},
         QStringLiteral("snapshot does not contain data for register R0")},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " " + c.A.toString().toStdString());
        const I64 before = ACTION_GetResult(Id(c.Command));
        EXPECT_EQ(Run(c.Command, c.A, c.B), c.Error);
        if (QLatin1String(c.Command).startsWith(QLatin1String("Snapshot.Read")))
            EXPECT_EQ(ACTION_GetResult(Id(c.Command)), c.Error.isEmpty() ? before : -1);
    }
    // Nothing was added by the refused commands.
    EXPECT_TRUE(Snapshot_GetTargetDataItems().isEmpty());
}

// What the snapshot dialog answers in a test: accepted with a path and flags, or cancelled.
struct DIALOG_ANSWER
{
    bool Accept = false;
    QString Path;
    U32 Flags = 0;
    int Runs = 0;
    SNAPSHOT_DIALOG_MODE Mode = SNAPSHOT_DIALOG_LOAD;
    SNAPSHOT_SELECTION Selection; // the regions and registers a save takes
};

DIALOG_ANSWER &Answer()
{
    static DIALOG_ANSWER answer;
    return answer;
}

class SnapshotFileCommandsTest : public SnapshotCommandsTest
{
protected:
    void SetUp() override
    {
        SnapshotCommandsTest::SetUp();
        Answer() = DIALOG_ANSWER();
        SNAPSHOT_DIALOG_HOOKS hooks;
        hooks.Run = [](SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags) {
            Answer().Runs++;
            Answer().Mode = mode;
            *path = Answer().Path;
            *flags = Answer().Flags;
            return Answer().Accept;
        };
        hooks.GetSelection = [] { return Answer().Selection; };
        SnapshotHost_SetDialogHooks(hooks);
    }
    void TearDown() override
    {
        SnapshotHost_SetDialogHooks(SNAPSHOT_DIALOG_HOOKS());
        SnapshotCommandsTest::TearDown();
    }
    QTemporaryDir m_Dir;
};

// Without a file name both commands ask the dialog; a cancel is no error.
TEST_F(SnapshotFileCommandsTest, WithoutAPathTheDialogAsksAndACancelIsNoError)
{
    for (const char *name : {"Debug.LoadSnapshot", "Debug.SaveSnapshot"}) {
        SCOPED_TRACE(name);
        Answer().Runs = 0;
        ACTION_Exec(Id(name));
        EXPECT_EQ(Answer().Runs, 1);
        EXPECT_EQ(ACTION_GetError(Id(name)), QString());
        EXPECT_TRUE(ACTION_IsCanceled(Id(name)));
    }
    EXPECT_EQ(Answer().Mode, SNAPSHOT_DIALOG_SAVE);
    // Accepted: the dialog's path and flags are used and become the call's arguments.
    Answer().Accept = true;
    Answer().Path = m_Dir.filePath(QStringLiteral("chosen.vorsnap"));
    Answer().Flags = DISABLE_SAVE_ALL_SECTIONS;
    ACTION_Exec(Id("Debug.SaveSnapshot"));
    EXPECT_EQ(ACTION_GetError(Id("Debug.SaveSnapshot")), QString());
    EXPECT_TRUE(QFileInfo::exists(Answer().Path));
    EXPECT_EQ(ACTION_GetArgs(Id("Debug.SaveSnapshot")), QStringList({Answer().Path, QStringLiteral("127")}));
    ACTION_Exec(Id("Debug.LoadSnapshot"));
    EXPECT_EQ(ACTION_GetError(Id("Debug.LoadSnapshot")), QString());
}

TEST_F(SnapshotFileCommandsTest, PathsFlagsAndFailures)
{
    // No flags: everything is saved (flags 0).
    const QString path = m_Dir.filePath(QStringLiteral("plain.vorsnap"));
    EXPECT_EQ(Run("Debug.SaveSnapshot", path), QString());
    EXPECT_EQ(ACTION_GetArgs(Id("Debug.SaveSnapshot")), QStringList({path, QStringLiteral("0")}));
    EXPECT_EQ(Answer().Runs, 0);
    EXPECT_EQ(Run("Debug.LoadSnapshot", path), QString());

    // A path of 2,048 characters names that very file.
    const QString longPath = LongPath_Make(m_Dir.path(), 2048, QStringLiteral(".vorsnap"));
    ASSERT_EQ(longPath.size(), 2048);
    EXPECT_EQ(Run("Debug.SaveSnapshot", longPath, QStringLiteral("0x7F")), QString());
    EXPECT_TRUE(QFileInfo::exists(longPath));
    EXPECT_EQ(Run("Debug.LoadSnapshot", longPath), QString());

    // Errors: the catalogue's texts, and the engine's own.
    EXPECT_TRUE(Run("Debug.LoadSnapshot", m_Dir.filePath(QStringLiteral("missing.vorsnap")))
                    .startsWith(QStringLiteral("File not found")));
    const QString notSnapshot = m_Dir.filePath(QStringLiteral("text.vorsnap"));
    QFile text(notSnapshot);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a snapshot");
    text.close();
    EXPECT_TRUE(
        Run("Debug.LoadSnapshot", notSnapshot).startsWith(QStringLiteral("failed to load debug snapshot")));
    EXPECT_EQ(Run("Debug.SaveSnapshot", m_Dir.filePath(QStringLiteral("no/folder/x.vorsnap"))),
              QStringLiteral("could not open session file"));
    // Offline with the default flags, a chosen region the session never read is named, with why.
    Answer().Selection.Regions = {{0x20000000, 0x100}};
    EXPECT_EQ(Run("Debug.SaveSnapshot", m_Dir.filePath(QStringLiteral("offline.vorsnap"))),
              QStringLiteral("failed to store target data to session file: failed to read target data item: "
                             "memory at 0x20000000, 0x100 bytes (not connected and not read before, or the "
                             "target refused it)"));
    EXPECT_FALSE(QFileInfo::exists(m_Dir.filePath(QStringLiteral("offline.vorsnap"))));
}

// While a snapshot is written the main window neither closes nor disconnects.
TEST_F(SnapshotFileCommandsTest, TheWindowStaysWhileASnapshotIsWritten)
{
    static CMainWindow *s_Window = nullptr;
    static bool s_Closed = true;
    s_Window = m_Window.get();
    s_Closed = true;
    SNAPSHOT_DIALOG_HOOKS hooks = SnapshotHost_GetDialogHooks();
    hooks.GetSelection = [] {
        s_Closed = s_Window->close();
        return SNAPSHOT_SELECTION();
    };
    SnapshotHost_SetDialogHooks(hooks);
    EXPECT_EQ(Run("Debug.SaveSnapshot", m_Dir.filePath(QStringLiteral("busy.vorsnap"))), QString());
    EXPECT_FALSE(s_Closed);
    EXPECT_FALSE(Snapshot_IsBusy());
}

} // namespace
