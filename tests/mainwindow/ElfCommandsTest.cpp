// The Elf commands on three programs (little-endian Thumb, big-endian ARM, RISC-V) as scripts
// and the console run them: the entry point and the function holding it, the byte order, the
// base address, an expression's value and its two kinds of failure, and the parser flags that
// a project open clears. readelf, nm and gdb-multiarch give the expected values.

#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "common/TargetFiles.h"
#include "mainwindow/commands/ElfCommands.h"
#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfTypes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Compares what the Elf commands answer with values cut out of the text that readelf, nm and
// gdb-multiarch print for the same file. The parameterized test runs this comparison for each
// entry of the program table, while the plain fixture tests cover the base address, the state
// without a program, the failure texts and the configuration flags. The open program and the flags
// outlive a single test, so the shared fixture resets both afterwards. A program must be opened
// before the commands that read it are run.
struct ELF_PROGRAM_CASE
{
    const char *File;
    const char *Nm; // the toolchain's nm
};

const ELF_PROGRAM_CASE kPrograms[] = {
    {"cm3_demo.elf", "arm-none-eabi-nm"},
    {"c-corpus-armbe-O0-dwarf5.elf", "arm-none-eabi-nm"},
    {"rv32_demo.elf", "riscv64-unknown-elf-nm"},
};

// A field of `readelf -h` ("Entry point address", "Data").
QString ReadelfHeaderField(const QString &path, const QString &field)
{
    // One run prints the whole header; the pattern below then picks a single row, with the
    // multiline option letting ^ and $ match at each row instead of only at the ends of the text.
    const QString header =
        QString::fromStdString(RunTool(QStringLiteral("readelf"), {QStringLiteral("-h"), path}));
    const QRegularExpression row(QStringLiteral("^\\s*") + QRegularExpression::escape(field) +
                                     QStringLiteral(":\\s*(.*)$"),
                                 QRegularExpression::MultilineOption);
    // A field that is not found gives an empty string, which a caller has to detect, as the entry
    // point test does through the ok flag of its number conversion.
    return row.match(header).captured(1).trimmed();
}

// nm's start of the function that holds `address`: a sized function around it, or an unsized
// one starting there; -1 when none.
I64 NmFunctionHolding(const char *nm, const QString &path, U64 address)
{
    const QString listing = QString::fromStdString(
        RunTool(QLatin1String(nm), {QStringLiteral("-S"), QStringLiteral("--defined-only"), path}));
    // The size column is optional: "00000100 00000024 T main" fills both number groups, "00000100
    // T start" leaves the second one empty. Only text and weak symbols pass.
    static const QRegularExpression row(QStringLiteral("^([0-9a-f]+)(?: ([0-9a-f]+))? [TtWw] (\\S+)$"));
    const U64 code = address & ~1ull; // a Thumb entry's address bit
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        // Bit 0 is cleared here as it is for the address, so both sides compare as plain code
        // addresses.
        const U64 start = match.captured(1).toULongLong(nullptr, 16) & ~1ull;
        // An empty capture converts to 0, which marks the symbol as unsized for the test below.
        const U64 size = match.captured(2).toULongLong(nullptr, 16);
        // The range is half open: a function at 0x100 with size 0x24 holds 0x123 but not 0x124.
        // The first match in nm's order is returned.
        if (size == 0 ? start == code : start <= code && code < start + size)
            return I64(start);
    }
    return -1;
}

// gdb-multiarch's answer to `print <expression>`: the value text, or empty when gdb refuses.
QString GdbPrint(const QString &path, const QString &expression)
{
    const QString out =
        QString::fromStdString(RunTool(QStringLiteral("gdb-multiarch"),
                                       {QStringLiteral("-q"), QStringLiteral("-batch"), QStringLiteral("-ex"),
                                        QStringLiteral("print ") + expression, path}));
    // gdb numbers its first printed value $1; a refused expression yields no such row, hence the
    // empty result.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\$1 = (.*)$"), QRegularExpression::MultilineOption).match(out);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

class ElfCommandsTest : public SessionWindowsFixture
{
protected:
    void TearDown() override
    {
        ELF_Close();
        ELFAPI_SetConfigFlags(0);
        SessionWindowsFixture::TearDown();
    }
};

class ElfCommandsProgramTest : public ElfCommandsTest, public ::testing::WithParamInterface<ELF_PROGRAM_CASE>
{
};

TEST_P(ElfCommandsProgramTest, AnswersAsTheToolsDo)
{
    ASSERT_TRUE(telvo_test::toolInstalled("readelf"));
    ASSERT_TRUE(telvo_test::toolInstalled(GetParam().Nm));
    ASSERT_TRUE(telvo_test::toolInstalled("gdb-multiarch"));
    const QString path = TargetFile(GetParam().File);
    ASSERT_EQ(ELF_Open(path), 0) << path.toStdString();

    bool ok = false;
    // Base 16 accepts the 0x prefix that readelf prints, and ok turns false on an empty or
    // malformed field.
    const U64 entry = ReadelfHeaderField(path, QStringLiteral("Entry point address")).toULongLong(&ok, 16);
    ASSERT_TRUE(ok);
    // The entry is compared with bit 0 intact, so an odd Thumb entry such as 0x101 is expected as
    // 0x101, whereas the function start expected below is even.
    EXPECT_EQ(ACTION_Exec(ID_ELF_GET_ENTRY_POINT_PC), I64(entry));

    const I64 entryFunction = NmFunctionHolding(GetParam().Nm, path, entry);
    // The command also uses -1 for "none", so without this check two failed lookups would agree
    // and pass.
    ASSERT_NE(entryFunction, -1) << "nm lists no function at the entry";
    EXPECT_EQ(ACTION_Exec(ID_ELF_GET_ENTRY_FUNC_PC), entryFunction);

    const QString data = ReadelfHeaderField(path, QStringLiteral("Data"));
    EXPECT_EQ(ACTION_Exec(ID_ELF_GET_ENDIANESS), data.contains(QStringLiteral("big endian")) ? 1 : 0)
        << data.toStdString();

    // gdb knows the size, or has no such symbol: then the command fails, never answers 0.
    const QString size = GdbPrint(path, QStringLiteral("sizeof(g_sensor)"));
    const I64 result = ACTION_Exec(ID_ELF_GET_EXPR_VALUE, QStringLiteral("sizeof(g_sensor)"));
    // The direct call shows only the return value; the command is typed again to check the error
    // line in the console.
    if (size.isEmpty()) {
        EXPECT_EQ(result, -1);
        const QStringList printed = TypeIntoConsole(QStringLiteral("Elf.GetExprValue \"sizeof(g_sensor)\""));
        EXPECT_EQ(printed.filter(QStringLiteral("Elf.GetExprValue (\"sizeof(g_sensor)\"): Error")).size(), 1)
            << printed.join(QLatin1Char('|')).toStdString();
    } else {
        EXPECT_EQ(result, size.toLongLong());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ElfCommandsProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ELF_PROGRAM_CASE> &info) {
                             std::string name = info.param.File;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "cm3_demo.elf" becomes "cm3_demo_elf". File names must
                             // stay distinct after this replacement.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(ElfCommandsTest, BaseAddressIsTheLowestLoadedSegment)
{
    ASSERT_TRUE(telvo_test::toolInstalled("readelf"));
    const QString path = TargetFile("cm3_demo.elf");
    ASSERT_EQ(ELF_Open(path), 0);
    // The wide format keeps each segment on one row, which the pattern below relies on.
    const QString segments =
        QString::fromStdString(RunTool(QStringLiteral("readelf"), {QStringLiteral("-lW"), path}));
    // The first group is the virtual address and the second the size in memory; offset, physical
    // address and file size are matched but not captured.
    static const QRegularExpression load(
        QStringLiteral(
            "^\\s*LOAD\\s+0x[0-9a-f]+\\s+0x([0-9a-f]+)\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+0x([0-9a-f]+)"),
        QRegularExpression::MultilineOption);
    I64 lowest = -1;
    for (QRegularExpressionMatchIterator it = load.globalMatch(segments); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const I64 address = I64(match.captured(1).toULongLong(nullptr, 16));
        // Segments that occupy no memory are skipped. The first remaining one replaces -1, and
        // later ones only if lower: 0x20000000 followed by 0x08000000 ends at 0x08000000.
        if (match.captured(2).toULongLong(nullptr, 16) != 0 && (lowest == -1 || address < lowest))
            lowest = address;
    }
    ASSERT_NE(lowest, -1);
    EXPECT_EQ(ACTION_Exec(ID_ELF_GET_BASE_ADDR), lowest);
}

TEST_F(ElfCommandsTest, WithoutProgramAnswersNone)
{
    ELF_Close();
    const struct
    {
        int Id;
        // The byte order has no value for "none": it answers 0, the same as for a little-endian
        // program.
        I64 Expected;
    } cases[] = {
        {ID_ELF_GET_ENDIANESS, 0},
        {ID_ELF_GET_ENTRY_POINT_PC, -1},
        {ID_ELF_GET_ENTRY_FUNC_PC, -1},
        {ID_ELF_GET_BASE_ADDR, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ACTION_Exec(c.Id), c.Expected) << "action " << c.Id;
}

TEST_F(ElfCommandsTest, ExpressionFailuresGiveTheirTexts)
{
    ASSERT_EQ(ELF_Open(TargetFile("cm3_demo.elf")), 0);
    const QString evaluating = QStringLiteral("Error evaluating expression. ");
    const QStringList unknown = TypeIntoConsole(QStringLiteral("Elf.GetExprValue \"nosuch\""));
    const QStringList reported = unknown.filter(evaluating);
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(reported.size(), 1) << unknown.join(QLatin1Char('|')).toStdString();
    // The evaluator's reason follows.
    EXPECT_GT(reported.first().size() - reported.first().indexOf(evaluating), evaluating.size());

    const QStringList empty = TypeIntoConsole(QStringLiteral("Elf.GetExprValue \"\""));
    EXPECT_EQ(empty.filter(QStringLiteral("Error parsing expression")).size(), 1)
        << empty.join(QLatin1Char('|')).toStdString();
    // An empty expression fails in parsing, so the evaluation text must not appear as well.
    EXPECT_TRUE(empty.filter(evaluating).isEmpty());
}

TEST_F(ElfCommandsTest, SetConfigSetsTheFlagsAndAProjectOpenClearsThem)
{
    const struct
    {
        const char *Argument;
        // "nonsense" follows 3, so its 0 shows that an unreadable argument clears the flags
        // instead of keeping them. The last case sets 1 again for the check after the loop.
        U32 Flags;
    } cases[] = {{"0x1", 1}, {"3", 3}, {"nonsense", 0}, {"0x1", 1}};
    for (const auto &c : cases) {
        ACTION_Exec(ID_ELF_SET_CONFIG, QString::fromLatin1(c.Argument));
        EXPECT_EQ(ELFAPI_GetConfigFlags(), c.Flags) << c.Argument;
    }
    ASSERT_EQ(ELFAPI_GetConfigFlags() & ELF_CONFIG_ALT_BIT_OFFSET, ELF_CONFIG_ALT_BIT_OFFSET);

    // A project's own setting is made by its OnProjectLoad, after the open cleared the flags.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *Body;
        U32 Flags;
    } projects[] = {{"  Util.Log (\"plain\");\n", 0}, {"  Elf.SetConfig (2);\n", 2}};
    int index = 0;
    for (const auto &p : projects) {
        // Sets bit 0 before each open, so an expected 0 proves the clearing, and 2 instead of 3
        // proves that the old bit did not survive into the project's own setting.
        ACTION_Exec(ID_ELF_SET_CONFIG, QStringLiteral("0x1"));
        const QString path = dir.filePath(QStringLiteral("board%1.vorproj").arg(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("void OnProjectLoad (void) {\n") + p.Body + "}\n");
        // Closing flushes the script to disk before the project is opened from that path.
        file.close();
        CProject::GetInstance()->Open(path);
        EXPECT_EQ(ELFAPI_GetConfigFlags(), p.Flags) << p.Body;
    }
    // Back to no usable project, as the other suites of this process expect.
    CProject::GetInstance()->Open(dir.filePath(QStringLiteral("none.vorproj")));
}

} // namespace
