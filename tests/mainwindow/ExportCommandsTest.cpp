// Export.Disassembly through the main window: the command's arguments reach the disassembly
// window's export, whose table starts at readelf's address of the function named, and the
// written file is opened; bad arguments are refused with the catalogue's texts and write
// nothing.

#include "ConsoleTyping.h"
#include "DebugWindowsFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/TrustedFolders.h"
#include "common/ActionRunError.h"
#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "mainwindow/PlaceholderWindow.h"
#include "mainwindow/commands/ExportCommands.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/export/InstTraceExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <random>

namespace {

// The ELF file that SetUp opens for each test here. The tests also give it to readelf, so expected
// addresses come from a tool that shares no code with the export.
const QString kExportElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
// Action numbers for RunActionForError and ACTION_ExecFromScript. The tests that type into the
// console use the command names instead.
constexpr int kExportCodeProfileId = 235;
constexpr int kExportDisassemblyId = 236;
constexpr int kExportTraceId = 237;
constexpr int kExportPowerGraphsId = 238;
constexpr int kExportDataGraphsId = 239;
constexpr int kProfileExportCsvId = 240;

// What the code-profile and sample-table exporters were handed.
struct EXPORT_CALL
{
    QString Path;
    U32 Options = 0;
    QStringList Items;
    // Stays -1 for a code-profile call, which has no sample table, so a test can tell from the
    // record which exporter was called.
    int Table = -1;
};
// Shared by both recorders below. It has to be cleared before each command, because its size is
// read as the number of calls that command made.
std::vector<EXPORT_CALL> g_ExportCalls;

// Stands in for the exporter: it notes the request and returns true without writing a file or
// touching the error text.
bool RecordCodeProfileExport(const CP_EXPORT_REQUEST &request, QString *)
{
    g_ExportCalls.push_back({request.Path, request.Options, request.Items, -1});
    return true;
}

// Options and items are recorded as 0 and empty, so one set of comparisons serves both kinds of
// exporter.
bool RecordSampleTableExport(int table, const QString &path)
{
    g_ExportCalls.push_back({path, 0, {}, table});
    return true;
}

// A trace of `count` instructions in one display line, walking through main's code.
class CFakeTrace : public IInstTraceLines
{
public:
    // The trace is registered for exactly as long as the object lives, so a local variable is
    // taken out again even when an ASSERT leaves the test early. The destructor sets null, not the
    // previous trace, so two of these must not overlap.
    CFakeTrace(U64 start, U64 count) : m_Start(start), m_Count(count) { InstTraceExport_SetTrace(this); }
    ~CFakeTrace() override { InstTraceExport_SetTrace(nullptr); }
    U64 GetNumInsts() const override { return m_Count; }
    U64 GetNumLines() const override { return 1; }
    U64 GetLineInstCount(U64 line) const override { return line == 0 ? m_Count : 0; }
    // The address wraps after 8 instructions of 2 bytes, so a trace of any length stays within
    // offsets 0 to 14 of the start: index 7 gives start + 14, index 8 gives start again.
    U64 GetInstAddr(U64 index) const override { return m_Start + 2 * (index % 8); }
    QString GetTimestampText(I64 index) const override
    {
        // A negative index stands for the current PC and has no number to show; that is why the
        // parameter is signed while the other indexes are not.
        return index < 0 ? QStringLiteral("PC") : QString::number(index);
    }

private:
    U64 m_Start;
    U64 m_Count;
};

// The data rows of a CSV file (neither the header nor empty lines).
int DataRows(const QString &path)
{
    QFile file(path);
    // -1 keeps a file that can't be opened apart from one that has only its header, which gives 0.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int rows = 0;
    // mid(1) drops the header. Text ending in a newline leaves an empty last piece, which is not
    // counted: "h\na\nb\n" splits into four pieces and gives 2.
    for (const QByteArray &line : file.readAll().split('\n').mid(1))
        rows += line.isEmpty() ? 0 : 1;
    return rows;
}

// Has the signature the kind factory asks for. The kind is ignored because SetUp registers this
// function for the disassembly kind alone.
CWindow *MakeExportDisassemblyWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CDisassemblyWindow(parent);
}

class ExportCommandsTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that whatever windows the fixture makes from here on
        // already get the real disassembly window for this kind.
        DebugWindows_SetKindFactory(DEBUG_WINDOW_DISASSEMBLY, MakeExportDisassemblyWindow);
        DebugWindowsFixture::SetUp();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // TearDown must cope with a program that did not open.
        ASSERT_EQ(m_Program.Open(kExportElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ASSERT_TRUE(m_Dir.isValid());
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the fixture is taken down while the factory is still in place,
        // then the factory is removed so later tests in this process do not inherit it.
        DebugWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_DISASSEMBLY, nullptr);
    }

    CProgramWithCore m_Program;
    // Removes the folder and the exported files in it when the fixture object is destroyed, which
    // is after TearDown.
    QTemporaryDir m_Dir;
};

TEST_F(ExportCommandsTest, ExportDisassemblyWritesTheNamedFunctionAndOpensTheFile)
{
    // 0 means not found; the check after the loop stops the test there, since a failed number
    // conversion further down also gives 0 and would then match.
    U64 mainStart = 0;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), kExportElf})))
        if (function.Name == "main")
            mainStart = function.Start;
    ASSERT_NE(mainStart, 0u) << "readelf lists no main";

    const QString path = m_Dir.filePath(QStringLiteral("main.csv"));
    // An empty error text is how RunActionForError reports success.
    EXPECT_EQ(RunActionForError(kExportDisassemblyId, {path, QStringLiteral("main"), QStringLiteral("2")}),
              QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    // The header and at least one row, so that at(1) below is valid.
    ASSERT_GE(lines.size(), 2);
    // The second column of the first data row, read as hexadecimal. Text that is no number
    // converts to 0, which cannot equal the nonzero mainStart.
    EXPECT_EQ(lines.at(1).section(QLatin1Char(','), 1, 1).toULongLong(nullptr, 16), mainStart)
        << lines.at(1).toStdString();
    // The exported file is shown as a document of the source window (here its stand-in).
    bool shown = false;
    // One window listing the file is enough. The documents are compared as text, so the path is
    // made absolute and cleaned first.
    for (const CPlaceholderWindow *window : m_Window->findChildren<CPlaceholderWindow *>())
        shown = shown ||
                window->GetOpenedDocuments().contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    EXPECT_TRUE(shown);
}

TEST_F(ExportCommandsTest, BadArgumentsAreRefusedAndWriteNothing)
{
    struct REFUSAL_CASE
    {
        const char *What;
        QString File;
        QString Options;
        const char *Error; // the start of the error text
    };
    // The word "csv" is neither a number nor the name of an option, unlike EXPORT_AS_CSV, which
    // the RISC-V test passes successfully. The NUL is appended as a QChar and stays in the middle
    // of the QString, where "name.csv" follows it.
    const REFUSAL_CASE cases[] = {
        {"options that are no number", QStringLiteral("a.csv"), QStringLiteral("csv"), "Invalid parameter"},
        {"a path with a NUL character", QStringLiteral("bad") + QChar(0) + QStringLiteral("name.csv"),
         QStringLiteral("2"), "Invalid filename"},
    };
    for (const REFUSAL_CASE &c : cases) {
        const QString path = m_Dir.filePath(c.File);
        const QString error =
            RunActionForError(kExportDisassemblyId, {path, QStringLiteral("main"), c.Options});
        EXPECT_TRUE(error.startsWith(QLatin1String(c.Error), Qt::CaseInsensitive))
            << c.What << ": " << error.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << c.What;
    }
}

// The edge cases of the export commands as a table, typed into the console: normalised options
// reach the exporter and are echoed once by the command that ran; unreadable options and
// missing exporters are errors.
TEST_F(ExportCommandsTest, CodeProfileAndSampleTableCommandsNormaliseTheirArguments)
{
    // The console has to exist before TypeIntoConsole is used.
    CConsoleWindow::GetInstance(m_Window.get());
    ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
    const QString path = m_Dir.filePath(QStringLiteral("profile.csv"));
    struct COMMAND_CASE
    {
        QString Typed;
        int Exported;      // calls the exporter got
        U32 Options;       // options it got
        int Table;         // sample table it got
        QStringList Items; // items it got
        QString Echo;      // the start of the one line the console prints
        QString EchoHas;   // a part of that line
    };
    // The quotes keep the path one argument even if the temporary folder's name has a blank in it.
    const QString quoted = QLatin1Char('"') + path + QLatin1Char('"');
    // The first case is typed as Profile.ExportCSV but echoed as Export.CodeProfile, the command
    // that ran, with CSV_INSTS and 12 merged into the single option value 18. A plain 2 reaches
    // the exporter as 6. "main, sum_to" is split at the comma and trimmed into two items, and ""
    // gives no items. With abc the exporter is not called and the last line carries the error.
    const COMMAND_CASE cases[] = {
        {QStringLiteral("Profile.ExportCSV %1 CSV_INSTS 12 \"main, sum_to\"").arg(quoted),
         1,
         18,
         -1,
         {QStringLiteral("main"), QStringLiteral("sum_to")},
         QStringLiteral("Export.CodeProfile"),
         QStringLiteral("18")},
        {QStringLiteral("Export.CodeProfile %1 2 \"\"").arg(quoted),
         1,
         6,
         -1,
         {},
         QStringLiteral("Export.CodeProfile"),
         QStringLiteral("6")},
        {QStringLiteral("Export.CodeProfile %1 EXPORT_CSV_LINES \"\"").arg(quoted),
         1,
         8,
         -1,
         {},
         QStringLiteral("Export.CodeProfile"),
         QStringLiteral("8")},
        {QStringLiteral("Export.CodeProfile %1 abc \"\"").arg(quoted),
         0,
         0,
         -1,
         {},
         QStringLiteral("Export.CodeProfile"),
         QStringLiteral("Invalid parameter")},
        {QStringLiteral("Export.PowerGraphs %1").arg(quoted),
         1,
         0,
         EXPORT_SAMPLE_TABLE_POWER,
         {},
         QStringLiteral("Export.PowerGraphs"),
         path},
        {QStringLiteral("Export.DataGraphs %1").arg(quoted),
         1,
         0,
         EXPORT_SAMPLE_TABLE_DATA,
         {},
         QStringLiteral("Export.DataGraphs"),
         path},
    };
    // With the recorders in place the commands write no files; the checks below read g_ExportCalls
    // instead.
    ExportCommands_SetCodeProfileExporter(RecordCodeProfileExport);
    ExportCommands_SetSampleTableExporter(RecordSampleTableExport);
    for (const COMMAND_CASE &c : cases) {
        g_ExportCalls.clear();
        QStringList printed = TypeIntoConsole(c.Typed);
        // The console's last line is the echo of the call that ran, or its error; a successful
        // call is echoed once.
        const std::string what = c.Typed.toStdString();
        ASSERT_FALSE(printed.isEmpty()) << what;
        EXPECT_TRUE(printed.back().startsWith(c.Echo)) << what << ": " << printed.back().toStdString();
        EXPECT_TRUE(printed.back().contains(c.EchoHas)) << what << ": " << printed.back().toStdString();
        // Fatal on a mismatch, because front() below needs at least one recorded call.
        ASSERT_EQ(int(g_ExportCalls.size()), c.Exported) << what;
        if (c.Exported == 0)
            continue;
        // The pattern is anchored and the name escaped, so only lines that begin with the command
        // count and its dot matches just a dot.
        EXPECT_EQ(
            printed.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(c.Echo))).size(),
            1)
            << what << ": " << printed.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(g_ExportCalls.front().Path, path) << what;
        EXPECT_EQ(g_ExportCalls.front().Options, c.Options) << what;
        EXPECT_EQ(g_ExportCalls.front().Table, c.Table) << what;
        EXPECT_EQ(g_ExportCalls.front().Items, c.Items) << what;
    }
    // An exporter that is missing is an error, not a silent cancel.
    ExportCommands_SetCodeProfileExporter(nullptr);
    ExportCommands_SetSampleTableExporter(nullptr);
    EXPECT_FALSE(RunActionForError(kExportCodeProfileId, {path, QStringLiteral("2"), QString()}).isEmpty());
    EXPECT_FALSE(RunActionForError(kExportDataGraphsId, {path}).isEmpty());
}

TEST_F(ExportCommandsTest, ExportTraceWritesTheCountOrTheWholeTrace)
{
    U64 mainStart = 0;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), kExportElf})))
        if (function.Name == "main")
            mainStart = function.Start;
    ASSERT_NE(mainStart, 0u);
    // 300 is more than the largest count asked for, 256, so an export that stops at the count can
    // be told from one of the whole trace.
    CFakeTrace trace(mainStart, 300);
    CConsoleWindow::GetInstance(m_Window.get());
    struct TRACE_CASE
    {
        const char *Count;
        int Rows;
        const char *Echo;
    };
    // A count of 0 means the whole trace, and a count that can't be used becomes 0: abc is no
    // number, and 5000000000 is above 4294967295, the largest 32-bit value. Both therefore write
    // 300 rows and are echoed as 0. 0x100 is read as hexadecimal, giving 256 rows.
    const TRACE_CASE cases[] = {{"0x100", 256, "256"},
                                {"abc", 300, "0"},
                                {"5000000000", 300, "0"},
                                {"0", 300, "0"},
                                {"12", 12, "12"}};
    for (const TRACE_CASE &c : cases) {
        // The count is part of the name, so each case checks its own file and not the rows left by
        // the one before.
        const QString path = m_Dir.filePath(QStringLiteral("trace-%1.csv").arg(QLatin1String(c.Count)));
        EXPECT_EQ(RunActionForError(kExportTraceId, {path, QLatin1String(c.Count)}), QString()) << c.Count;
        EXPECT_EQ(DataRows(path), c.Rows) << c.Count;
        // Runs the same export again into the same file, this time for the text the console
        // prints.
        const QStringList printed =
            TypeIntoConsole(QStringLiteral("Export.Trace \"%1\" %2").arg(path, QLatin1String(c.Count)));
        EXPECT_TRUE(printed.join(QLatin1Char('\n'))
                        .contains(QLatin1String(", ") + QLatin1String(c.Echo) + QLatin1Char(')')) ||
                    printed.join(QLatin1Char('\n')).contains(QLatin1Char(' ') + QLatin1String(c.Echo)))
            << c.Count << ": " << printed.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ExportCommandsTest, FailedAndRefusedExportsWriteNothingAndSaySo)
{
    // A "folder" that is a plain file: nothing can be written below it, whoever runs the test.
    const QString plain = m_Dir.filePath(QStringLiteral("plain-file"));
    QFile blocker(plain);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Gives the trace export ten instructions to write, so that the path is what makes it fail.
    CFakeTrace trace(0x100, 10);
    const QString blocked = plain + QStringLiteral("/out.csv");
    for (const auto &[id, arguments] : std::vector<std::pair<int, QStringList>>{
             {kExportDisassemblyId, {blocked, QStringLiteral("main"), QStringLiteral("2")}},
             {kExportTraceId, {blocked, QStringLiteral("10")}}}) {
        const QString error = RunActionForError(id, arguments);
        EXPECT_FALSE(error.isEmpty()) << id;
        EXPECT_FALSE(QFile::exists(blocked)) << id;
        for (const CPlaceholderWindow *window : m_Window->findChildren<CPlaceholderWindow *>())
            EXPECT_FALSE(window->GetOpenedDocuments().contains(blocked)) << id;
    }

    // A project the user has not trusted writes only inside its folder.
    QTemporaryDir projectDir;
    ASSERT_TRUE(projectDir.isValid());
    // The canonical path resolves links in the temporary folder's path. No project file is
    // created; only its path is used.
    const QString project =
        QFileInfo(projectDir.path()).canonicalFilePath() + QStringLiteral("/board.vorproj");
    RestrictedMode_SetProject(project);
    // The folder has just been made under a new name, so it is not among the trusted ones. Were it
    // trusted, the checks below would test nothing.
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    // The file the scripts would reach if "../" were followed: with the project in /tmp/a this is
    // /tmp/x.csv.
    const QString outside =
        QFileInfo(QFileInfo(project).absolutePath() + QStringLiteral("/../x.csv")).absoluteFilePath();
    // Script calls pass numbers as numbers, where RunActionForError takes texts. The result is not
    // looked at; what counts is that no file appears.
    ACTION_ExecFromScript(kExportDisassemblyId, QStringLiteral("../x.csv"), QStringLiteral("main"), 2);
    EXPECT_FALSE(QFile::exists(outside));
    ACTION_ExecFromScript(kExportTraceId, QStringLiteral("../x.csv"), 10);
    EXPECT_FALSE(QFile::exists(outside));
    // The project is state of the whole process, so it is cleared for the tests that follow.
    RestrictedMode_SetProject(QString());
}

TEST_F(ExportCommandsTest, AssemblyCodeOfARiscVProgramIsRefusedBeforeThePathIsChecked)
{
    // SetUp opened the ARM program; it is closed first so that the RISC-V one takes its place.
    m_Program.Close();
    ASSERT_EQ(
        m_Program.Open(QStringLiteral(TELVO_TARGETS_DIR "/rv32_demo.elf"), CProgramWithCore::RISCV_RV32),
        CProgramWithCore::OPENED);
    // The second name has a NUL and would be refused for its path. Getting the same text about the
    // core for both names shows that the core is checked first. Option 0 asks for assembly code.
    for (const QString &file : {m_Dir.filePath(QStringLiteral("rv.s")), QStringLiteral("bad") + QChar(0)}) {
        EXPECT_EQ(RunActionForError(kExportDisassemblyId, {file, QString(), QStringLiteral("0")}),
                  QStringLiteral("disassembly export as assembly code is only available on Cortex-M"));
        EXPECT_FALSE(QFile::exists(file));
    }
    // A table works on any core.
    const QString table = m_Dir.filePath(QStringLiteral("rv.csv"));
    EXPECT_EQ(RunActionForError(kExportDisassemblyId,
                                {table, QStringLiteral("main"), QStringLiteral("EXPORT_AS_CSV")}),
              QString());
    // Rules out a file that can't be opened (-1) as well as one with only a header (0).
    EXPECT_GT(DataRows(table), 0);
}

// An empty path exports into a virtual file, which the source window opens.
TEST_F(ExportCommandsTest, AnEmptyPathExportsIntoAVirtualFileThatIsOpened)
{
    EXPECT_EQ(
        RunActionForError(kExportDisassemblyId, {QString(), QStringLiteral("main"), QStringLiteral("2")}),
        QString());
    QStringList opened;
    for (const CPlaceholderWindow *window : m_Window->findChildren<CPlaceholderWindow *>())
        opened += window->GetOpenedDocuments();
    // Matches File, digits and .txt as the whole name or after a slash, so File1.txt counts and
    // MyFile1.txt does not.
    const QStringList virtuals = opened.filter(QRegularExpression(QStringLiteral("(^|/)File\\d+\\.txt$")));
    ASSERT_FALSE(virtuals.isEmpty()) << opened.join(QLatin1Char(' ')).toStdString();
    // Several windows may list the file, but all matches must have the same name: one export makes
    // one virtual file.
    EXPECT_EQ(virtuals.count(virtuals.front()), virtuals.size());
}

// Argument texts made from a fixed seed (option words, item lists with quotes, commas and blanks,
// paths with folders that do not exist) into both code-profile commands, typed and from the
// scripts of an untrusted and a trusted project, with the real exporter: nothing crashes, an
// untrusted script writes only inside its project's folder, and no script makes a folder outside
// its project's folder.
TEST_F(ExportCommandsTest, CodeProfileCommandsTakeSeededArgumentTexts)
{
    // The standard fixes the number sequence of mt19937 for a seed, so a failing round can be
    // repeated. Adding a word to a list or a draw to the loop changes the rounds that follow.
    constexpr unsigned kSeed = 90;
    constexpr int kRounds = 240;
    ExportCommands_SetCodeProfileExporter(CodeProfileExport_Run);
    const QString base = QFileInfo(m_Dir.path()).canonicalFilePath();
    // The projects lie one level below u and t, so "../" from a project still ends inside the
    // temporary folder, where the checks can look for it.
    for (const char *folder : {"u/project", "t/project", "typed/deep"})
        ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder)));
    const QString untrusted = base + QStringLiteral("/u/project");
    const QString trusted = base + QStringLiteral("/t/project");
    const QString typed = base + QStringLiteral("/typed/deep");
    // Must be undone at the end, since the entry would otherwise outlive the folder.
    ASSERT_TRUE(TrustedFolders_Add(trusted));
    // Besides usable values there are a negative one, the largest signed 32-bit value, 4294967296,
    // which is one more than 32 bits hold, and texts that are no integer. The same list supplies
    // the format argument.
    const QStringList optionWords = {"0",
                                     "2",
                                     "6",
                                     "10",
                                     "18",
                                     "34",
                                     "99",
                                     "-1",
                                     "0x7FFFFFFF",
                                     "EXPORT_AS_CSV",
                                     "EXPORT_CSV_INSTS",
                                     "abc",
                                     "",
                                     "4294967296",
                                     "1e9"};
    // Joined without separators, so quotes may stay open and commas may meet. The bytes C3 A4 are
    // the UTF-8 form of one letter; the h after them ends the escape, where a hexadecimal digit
    // would be taken into it.
    const QStringList itemParts = {"main",
                                   "\"pair_sum<int, short>(int, short)\"",
                                   "\"",
                                   "\"\"",
                                   ",",
                                   " ",
                                   "#0000000000000001",
                                   "#",
                                   "leaf",
                                   "*",
                                   "x\"y",
                                   "second unit/z\xC3\xA4hlen.c",
                                   "sum_to",
                                   "\t"};
    // Includes the empty path, a folder without a file name, folders that do not exist yet, and
    // two ways out of the project: a file next to it and a file in a new folder next to it.
    const QStringList pathParts = {
        "out.csv", "new/deeper/out.txt", "../escape.csv",     "../made/out.csv", "",
        "a b.csv", "\"q\".csv",          "z\xC3\xA4hlen.txt", "./x.csv",         "dir/"};
    std::mt19937 random(kSeed);
    const auto pick = [&random](const QStringList &list) {
        // Uses the remainder instead of a standard distribution, whose results may differ between
        // libraries. The list must not be empty.
        return list[int(random() % unsigned(list.size()))];
    };
    for (int round = 0; round < kRounds; ++round) {
        QString items;
        // The number of parts, 0 to 5, is drawn once at the start of the loop.
        for (unsigned part = random() % 6; part > 0; --part)
            items += pick(itemParts);
        // Each draw is its own statement because the order in which call arguments are evaluated
        // is not fixed. The format is drawn even in rounds that do not use it, so the sequence
        // does not depend on the command.
        const QString relative = pick(pathParts);
        const QString options = pick(optionWords);
        const QString format = pick(optionWords);
        const std::string what =
            QStringLiteral("round %1: %2 %3 %4").arg(round).arg(relative, options, items).toStdString();
        // Odd rounds run as scripts. Of every eight rounds, 1 and 5 are untrusted, 3 and 7
        // trusted; 1 and 3 use Export.CodeProfile, 5 and 7 Profile.ExportCSV. That gives 30 rounds
        // for each pairing in 240.
        if (round % 2 == 1) {
            const QString project = round % 4 == 1 ? untrusted : trusted;
            RestrictedMode_SetProject(project + QStringLiteral("/board.vorproj"));
            if (round % 8 < 4)
                ACTION_ExecFromScript(kExportCodeProfileId, relative, options, items);
            else
                ACTION_ExecFromScript(kProfileExportCsvId, relative, format, options, items);
            // Cleared at once, so the typed round that follows runs without a project.
            RestrictedMode_SetProject(QString());
            // Only the untrusted project is checked for escape.csv, as a trusted script may write
            // outside its folder; the made folder is forbidden to both. Nothing is deleted between
            // rounds, so the first round that fails is the one that made the file.
            EXPECT_FALSE(QFile::exists(base + QStringLiteral("/u/escape.csv"))) << what;
            EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/u/made"))) << what;
            EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/t/made"))) << what;
        } else {
            // An empty path is passed on empty, since joining it would name the folder instead of
            // asking for a virtual file.
            const QString path = relative.isEmpty() ? QString() : typed + QLatin1Char('/') + relative;
            // The error text is ignored: a refusal is as good as an export here, as long as the
            // call returns.
            if (round % 4 == 0)
                RunActionForError(kExportCodeProfileId, {path, options, items});
            else
                RunActionForError(kProfileExportCsvId, {path, format, options, items});
        }
    }
    TrustedFolders_Remove(trusted);
    ExportCommands_SetCodeProfileExporter(nullptr);
}

} // namespace
