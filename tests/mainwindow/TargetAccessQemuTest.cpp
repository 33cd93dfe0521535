// The target access commands on QEMU mps2-an385 with the demo program, stopped at main by the
// session road (Start): the main window attaches its probe to a QEMU the test started with a
// gdbstub and a QMP socket, so that QEMU's own monitor judges every write. Other oracles: nm for
// main, objdump for the initial value of a .data global, objcopy for images of the code.

#include "ConsoleTyping.h"
#include "QmpSessionFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/script/ScriptTargetData.h"
#include "common/RequiredTools.h"
#include "device/common/DeviceJob.h"
#include "gui/TreeView.h"
#include "mainwindow/commands/TargetAccessCommands.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QDir>
#include <QFileInfo>

namespace {

enum TARGET_ACCESS_IDS : int
{
    ID_SET_REG = 210,
    ID_GET_REG = 211,
    ID_WRITE_U8 = 215,
    ID_READ_U32 = 217,
    ID_FILL_MEMORY = 221,
    ID_SAVE_MEMORY = 222,
    ID_LOAD_MEMORY = 223,
};

// RAM of the board that the demo program never uses (its data, heap and stack lie elsewhere).
constexpr U64 kScratch = 0x20100000;

QString Hex(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

class TargetAccessQemuTest : public QmpSessionFixture
{
protected:
    void SetUp() override
    {
        QmpSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")).isEmpty());
    }

    // The console's lines for a command typed into it.
    static QString Typed(const QString &command) { return TypeIntoConsole(command).join(u'\n'); }

    // A tool's image of the program's .text section in a format ("binary", "ihex", "srec"),
    // moved to `address` when it is not all ones.
    QString TextImage(const char *format, U64 address = ~U64(0)) const
    {
        // Named as users name them: the reader knows a file's kind by its extension.
        const QString extension = qstrcmp(format, "ihex") == 0     ? QStringLiteral("hex")
                                  : qstrcmp(format, "binary") == 0 ? QStringLiteral("bin")
                                                                   : QLatin1String(format);
        const QString path = m_Dir.filePath(QStringLiteral("text.") + extension);
        QStringList arguments{QStringLiteral("-O"), QLatin1String(format), QStringLiteral("-j"),
                              QStringLiteral(".text")};
        if (address != ~U64(0))
            arguments << QStringLiteral("--change-section-address")
                      << QStringLiteral(".text=") + Hex(address);
        arguments << ProgramPath(kArmBoard) << path;
        return Tool(QStringLiteral("arm-none-eabi-objcopy"), arguments) ? path : QString();
    }

    // readelf's address and size of a section.
    static bool Section(const char *name, U64 *address, U64 *size)
    {
        QByteArray out;
        if (!Tool(QStringLiteral("readelf"), {QStringLiteral("-SW"), ProgramPath(kArmBoard)}, &out))
            return false;
        for (const QByteArray &line : out.split('\n')) {
            QByteArray text = line;
            const qsizetype bracket = text.indexOf(']');
            if (bracket < 0)
                continue;
            const QList<QByteArray> fields = text.mid(bracket + 1).simplified().split(' ');
            if (fields.size() >= 5 && fields[0] == name) {
                *address = fields[2].toULongLong(nullptr, 16);
                *size = fields[4].toULongLong(nullptr, 16);
                return true;
            }
        }
        return false;
    }

    // The 32-bit little-endian word objdump shows at `address` in the program file.
    static bool ObjdumpWord(U64 address, U32 *word)
    {
        QByteArray out;
        if (!Tool(QStringLiteral("arm-none-eabi-objdump"),
                  {QStringLiteral("-s"), QStringLiteral("--start-address=") + Hex(address),
                   QStringLiteral("--stop-address=") + Hex(address + 4), ProgramPath(kArmBoard)},
                  &out))
            return false;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0].toULongLong(nullptr, 16) == address &&
                fields[1].size() == 8) {
                const QByteArray bytes = QByteArray::fromHex(fields[1]);
                *word = U32(U8(bytes[0])) | U32(U8(bytes[1])) << 8 | U32(U8(bytes[2])) << 16 |
                        U32(U8(bytes[3])) << 24;
                return true;
            }
        }
        return false;
    }

    static QByteArray FileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Target.SaveMemory as typed: its result.
    static I64 Save(const QString &path, U64 address, const QString &size)
    {
        return ACTION_Exec(ID_SAVE_MEMORY, path, Hex(address), size);
    }
};

TEST_F(TargetAccessQemuTest, ReadsTheRegistersAndValuesTheToolsShow)
{
    const U64 main = NmAddress(kArmBoard, "main");
    const U64 magic = NmAddress(kArmBoard, "g_magic");
    ASSERT_NE(main, ~U64(0));
    ASSERT_NE(magic, ~U64(0));
    U32 initial = 0;
    ASSERT_TRUE(ObjdumpWord(magic, &initial)) << "objdump shows no word at g_magic";

    EXPECT_EQ(U64(ACTION_Exec(ID_GET_REG, QStringLiteral("PC"))), main & ~U64(1))
        << ACTION_GetError(ID_GET_REG).toStdString();
    EXPECT_EQ(U64(ACTION_Exec(ID_GET_REG, QStringLiteral("r15"))), main & ~U64(1));
    EXPECT_EQ(ACTION_Exec(ID_GET_REG, QStringLiteral("NoSuchRegister")), -1);
    const QString refused = Typed(QStringLiteral("Target.GetReg(\"NoSuchRegister\")"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Invalid parameter: NoSuchRegister")))
        << refused.toStdString();
    // The address as typed, with or without its prefix, and as the script API formats it.
    EXPECT_EQ(U64(ACTION_Exec(ID_READ_U32, Hex(magic))), U64(initial));
    EXPECT_EQ(U64(ACTION_Exec(ID_READ_U32, QString::number(magic, 16))), U64(initial));
    EXPECT_EQ(U64(ScriptTargetData_ReadU(magic, 4, false)), U64(initial));
    EXPECT_EQ(ScriptTargetData_ReadU(magic, 3, false), -1);
}

TEST_F(TargetAccessQemuTest, RegisterWritesByNameReachTheCore)
{
    ASSERT_EQ(ACTION_Exec(ID_SET_REG, QStringLiteral("r0"), QStringLiteral("0x12345678")), 0);
    CDevice::GetExisting()->WaitForJobCompletionOrTO(JT_WRITE_REGS, false, -1);
    std::uint64_t onBoard = 0;
    ASSERT_TRUE(m_Qmp->ReadRegister(QStringLiteral("R00"), &onBoard));
    EXPECT_EQ(onBoard, 0x12345678u);
    EXPECT_EQ(U64(ACTION_Exec(ID_GET_REG, QStringLiteral("R0"))), 0x12345678u);
    // A 32-bit register does not take a wider value, and keeps the one it has.
    EXPECT_EQ(ACTION_Exec(ID_SET_REG, QStringLiteral("R0"), QStringLiteral("0x100000000")), -1);
    CDevice::GetExisting()->WaitForJobCompletionOrTO(JT_WRITE_REGS, false, -1);
    ASSERT_TRUE(m_Qmp->ReadRegister(QStringLiteral("R00"), &onBoard));
    EXPECT_EQ(onBoard, 0x12345678u);
}

// An edit of R0 in a Registers window runs the Target.SetReg command with the register's name
// and the value, and QEMU's own registers show the value.
TEST_F(TargetAccessQemuTest, EditingR0InTheRegistersWindowRunsTargetSetReg)
{
    CRegisterWindow window(nullptr);
    window.Init();
    const QModelIndex r0 =
        window.GetRegistersModel()->FindIndexByName(QStringLiteral("R0"), REGISTER_CASE_EXACT);
    ASSERT_TRUE(r0.isValid()) << "no R0 row: the core's CPU register file was not loaded";
    const QModelIndex shown = window.MapFromSource(r0.sibling(r0.row(), CRegisterWindow::COLUMN_VALUE));
    ASSERT_TRUE(shown.isValid());
    ASSERT_TRUE(shown.flags() & Qt::ItemIsEditable);

    QAction *setReg = ACTION_GetQAction(ID_SET_REG);
    ASSERT_NE(setReg, nullptr) << "Target.SetReg has no handler";
    // The call's arguments live in the action until its handler has returned: they are taken
    // as they are set.
    int triggers = 0;
    QStringList arguments;
    const QMetaObject::Connection count = QObject::connect(setReg, &QAction::triggered, [&] { ++triggers; });
    const QMetaObject::Connection watch = QObject::connect(setReg, &QAction::changed, [&] {
        if (const QStringList set = ACTION_GetArgs(ID_SET_REG); !set.isEmpty())
            arguments = set;
    });
    EXPECT_TRUE(window.GetView()->model()->setData(shown, QStringLiteral("0x1234ABCD"), Qt::EditRole));
    QObject::disconnect(count);
    QObject::disconnect(watch);
    CDevice::GetExisting()->WaitForJobCompletionOrTO(JT_WRITE_REGS, false, -1);

    EXPECT_EQ(triggers, 1);
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("R0"), QStringLiteral("0x1234ABCD")}));
    EXPECT_EQ(ACTION_GetResult(ID_SET_REG), 0) << ACTION_GetError(ID_SET_REG).toStdString();
    std::uint64_t onBoard = 0;
    ASSERT_TRUE(m_Qmp->ReadRegister(QStringLiteral("R00"), &onBoard));
    EXPECT_EQ(onBoard, 0x1234ABCDu);

    // gdb-multiarch on the same board: the gdbstub moves to a fresh port, which ends the
    // session's connection without resuming the board.
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    const quint16 gdbPort = FreeLoopbackPort();
    ASSERT_NE(gdbPort, 0);
    ASSERT_TRUE(m_Qmp->MoveGdbServer(gdbPort));
    GDB_VIEW gdb;
    ASSERT_TRUE(
        RunGdb(ProgramPath(kArmBoard), gdbPort, QString(), {QStringLiteral("info registers r0")}, &gdb))
        << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Regs.count("r0"), 1u) << gdb.Text.toStdString();
    EXPECT_EQ(gdb.Regs.at("r0"), 0x1234ABCDu);
}

TEST_F(TargetAccessQemuTest, WritesOfEveryWidthReachTheBoard)
{
    struct CASE
    {
        int Size;
        U64 Value;
    };
    const CASE cases[] = {{1, 0xA5}, {2, 0xBEEF}, {4, 0xC0FFEE42}, {8, 0x0123456789ABCDEFull}};
    for (const CASE &c : cases) {
        const U64 address = kScratch + 0x100 * U64(c.Size);
        // The script's road: the write's device job has run when the call returns.
        ASSERT_EQ(ScriptTargetData_WriteU(address, U32(c.Size), c.Value), 0) << c.Size;
        U64 onBoard = 0;
        ASSERT_TRUE(m_Qmp->ReadPhysical(address, c.Size, &onBoard)) << c.Size;
        EXPECT_EQ(onBoard, c.Value) << c.Size;
        EXPECT_EQ(U64(ScriptTargetData_ReadU(address, U32(c.Size), false)), c.Value) << c.Size;
    }
    // A value wider than the write is refused, and nothing reaches the board.
    const U64 address = kScratch + 0x80;
    ASSERT_EQ(ScriptTargetData_WriteU(address, 4, 0), 0);
    EXPECT_EQ(ACTION_Exec(ID_WRITE_U8, Hex(address), QStringLiteral("0x1FF")), -1);
    EXPECT_TRUE(Typed(QStringLiteral("Target.WriteU8 %1 0x1FF").arg(Hex(address)))
                    .contains(QStringLiteral("Invalid parameter: 0x1FF")));
    CDevice::GetExisting()->WaitForJobCompletionOrTO(JT_WRITE_MEM, false, -1);
    U64 onBoard = ~U64(0);
    ASSERT_TRUE(m_Qmp->ReadPhysical(address, 4, &onBoard));
    EXPECT_EQ(onBoard, 0u);
}

TEST_F(TargetAccessQemuTest, SaveMemoryWritesTheBytesOfTheBoardOrLeavesTheFileAlone)
{
    U64 text = 0;
    U64 size = 0;
    ASSERT_TRUE(Section(".text", &text, &size));
    const QString image = TextImage("binary");
    ASSERT_FALSE(image.isEmpty());
    const QString saved = m_Dir.filePath(QStringLiteral("saved Ü.bin"));
    ASSERT_EQ(Save(saved, text, Hex(size)), 0) << ACTION_GetError(ID_SAVE_MEMORY).toStdString();
    EXPECT_EQ(FileBytes(saved), FileBytes(image)) << "the saved code differs from objcopy's image";

    // A refused size leaves an existing file as it was, and no temporary file behind.
    const QString kept = m_Dir.filePath(QStringLiteral("kept.bin"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QStringList before = QDir(m_Dir.path()).entryList(QDir::Files);
    for (const QString &refused : {QStringLiteral("0"), QStringLiteral("0x10000000000")}) {
        EXPECT_EQ(Save(kept, text, refused), -1) << refused.toStdString();
        const QString typed =
            QStringLiteral("Target.SaveMemory(\"%1\", %2, %3)").arg(kept, Hex(text), refused);
        EXPECT_TRUE(Typed(typed).contains(QStringLiteral("Invalid parameter: ") + refused))
            << refused.toStdString();

        EXPECT_EQ(FileBytes(kept), QByteArray("keep me")) << refused.toStdString();
    }
    EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::Files), before);
}

TEST_F(TargetAccessQemuTest, LoadingHexSRecordAndBinaryThenSavingGivesTheSameBytes)
{
    U64 text = 0;
    U64 size = 0;
    ASSERT_TRUE(Section(".text", &text, &size));
    const QByteArray expected = FileBytes(TextImage("binary"));
    ASSERT_EQ(U64(expected.size()), size);
    struct CASE
    {
        const char *Format;
        bool Placed; // the file names its own address
    };
    const CASE cases[] = {{"ihex", true}, {"srec", true}, {"binary", false}};
    CDevice *device = CDevice::GetExisting();
    for (const CASE &c : cases) {
        // Cleared first, so that only this load can put the bytes there.
        ASSERT_EQ(ACTION_Exec(ID_FILL_MEMORY, Hex(kScratch), Hex(size), QStringLiteral("0")), 0) << c.Format;
        device->WaitForJobCompletionOrTO(JT_WRITE_MEM, false, -1);
        const QString file = TextImage(c.Format, c.Placed ? kScratch : ~U64(0));
        ASSERT_FALSE(file.isEmpty()) << c.Format;
        ASSERT_EQ(ACTION_Exec(ID_LOAD_MEMORY, file, Hex(kScratch)), 0)
            << c.Format << ": " << ACTION_GetError(ID_LOAD_MEMORY).toStdString();
        device->WaitForJobCompletionOrTO(JT_END_DOWNLOAD, false, -1);
        QTest::qWait(50);
        const QString saved = m_Dir.filePath(QStringLiteral("loaded.") + QLatin1String(c.Format));
        ASSERT_EQ(Save(saved, kScratch, Hex(size)), 0) << c.Format;
        EXPECT_EQ(FileBytes(saved), expected) << c.Format;
    }
}

} // namespace
