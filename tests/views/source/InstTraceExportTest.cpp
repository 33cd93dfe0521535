// The instruction-trace CSV export against QEMU's execution log of cm3_demo: the trace store
// holds the log's PCs in order; the table has exactly the smaller of the count and the trace
// in rows, the PC row first; its addresses are the log's, each display line's first row names
// nm's function of its address; the header follows the time-stamp format; a count of 0 writes
// the header only. Every row reads back through Python's csv module as nine cells.

#include "views/source/export/InstTraceExport.h"
#include "ExecLogTraceLines.h"
#include "foundation/SysVars.h"

#include "CsvReadBack.h"
#include "common/ChildProcess.h"
#include "common/DeviceTestSupport.h"
#include "common/DiskSourceDocs.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>

namespace inst_trace_test {

constexpr U64 TRACE_LINES = 20000; // the first lines of the log: deterministic from reset
constexpr int QEMU_RUN_SECONDS = 3;
// Well above QEMU_RUN_SECONDS, so `timeout` normally ends QEMU before this limit does.
constexpr int QEMU_LIMIT_MS = 30000;

const QString kDemo = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");

// nm's functions, by start address, with their sizes.
struct NM_FUNCTION
{
    U64 Size;
    QString Name;
};

// Only text symbols with a size match the pattern. Bit 0, which marks Thumb code, is cleared so
// that the keys compare with instruction addresses: 0x1b9 becomes 0x1b8.
std::map<U64, NM_FUNCTION> NmFunctions()
{
    std::map<U64, NM_FUNCTION> functions;
    static const QRegularExpression row(QStringLiteral("^([0-9a-f]+) ([0-9a-f]+) [Tt] (\\S+)$"));
    for (const QString &line :
         QString::fromStdString(
             RunTool(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-S"), QStringLiteral("-n"), kDemo}))
             .split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            functions[match.captured(1).toULongLong(nullptr, 16) & ~U64(1)] = {
                match.captured(2).toULongLong(nullptr, 16), match.captured(3)};
    }
    return functions;
}

// upper_bound finds the first function that starts above the address, so the one before it is the
// only candidate. With a function at 0x100 of size 0x20, 0x11e is inside, while 0x120 gives an
// empty name unless another function starts there.
QString NmFunctionAt(const std::map<U64, NM_FUNCTION> &functions, U64 address)
{
    auto found = functions.upper_bound(address);
    if (found == functions.begin())
        return QString();
    --found;
    return address < found->first + found->second.Size ? found->second.Name : QString();
}

class InstTraceExportTest : public ::testing::Test
{
protected:
    // Runs once for the suite, as each QEMU run takes seconds; the tests only read the log. The
    // result of the run is not checked here: a missing or short log fails the count check in
    // SetUp.
    static void SetUpTestSuite()
    {
        s_Dir = new QTemporaryDir;
        s_Log = s_Dir->filePath(QStringLiteral("exec.log"));
        // QEMU runs until `timeout` stops it; only the log's first lines are used.
        telvo_test::runChild({"timeout", std::to_string(QEMU_RUN_SECONDS), "qemu-system-arm", "-M",
                              "mps2-an385", "-kernel", kDemo.toStdString(), "-singlestep", "-d",
                              "exec,nochain", "-D", s_Log.toStdString(), "-display", "none", "-serial",
                              "null", "-monitor", "none"},
                             QEMU_LIMIT_MS);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the log from disk.
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_TOOL_INSTALLED("python3");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
        // The program must be open before the log is loaded, because the store splits display
        // lines by the core's instruction lengths.
        ASSERT_EQ(m_Program.Open(kDemo, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ASSERT_EQ(m_Store.LoadQemuExecLog(s_Log, TRACE_LINES), I64(TRACE_LINES)) << "QEMU's log is short";
        // The oracle: the log's PCs, read here on their own.
        QFile log(s_Log);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        while (m_LogPcs.size() < TRACE_LINES && !log.atEnd()) {
            // For "Trace 0: 0x7f... [00000000/000001b8/..." the part after the bracket splits at
            // the slashes, and value(1) is 000001b8.
            const QList<QByteArray> fields = log.readLine().split('[');
            if (fields.size() > 1 && fields.first().startsWith("Trace"))
                m_LogPcs.push_back(fields.at(1).split('/').value(1).toULongLong(nullptr, 16));
        }
        InstTraceExport_SetTrace(&m_Store);
    }
    void TearDown() override
    {
        // The export was given a pointer to m_Store, so it is withdrawn before the fixture and its
        // store are destroyed.
        InstTraceExport_SetTrace(nullptr);
        m_Program.Close();
    }
    // Runs the export as Export.Trace does; the file's rows.
    std::vector<QStringList> Export(const QString &countText, const char *name, bool expectWritten = true)
    {
        // A new dialog for each call, so no count text carries over. The file lies in the test's
        // own directory, and a second call with the same name writes to the same path.
        CInstTraceExportDialog exporter;
        exporter.SetMaxInstCountText(countText);
        exporter.SetTraceCounts(m_Store.GetNumInsts(), m_Store.GetNumLines());
        const QString path = m_Dir.filePath(QLatin1String(name));
        QSignalSpy exported(&exporter, &CDialog::FileExported);
        EXPECT_EQ(exporter.RunExport(path), expectWritten);
        // The signal must come exactly once for a written file and not at all otherwise.
        EXPECT_EQ(exported.count(), expectWritten ? 1 : 0);
        return CsvReadBack_Rows(path);
    }

    static inline QTemporaryDir *s_Dir = nullptr;
    static inline QString s_Log;
    QTemporaryDir m_Dir;
    CProgramWithCore m_Program;
    CDiskSourceDocs m_Docs;
    CExecLogTraceLines m_Store;
    std::vector<U64> m_LogPcs;
};

TEST_F(InstTraceExportTest, RowsFollowTheLogInDisplayLines)
{
    // In this format the time stamp is the plain instruction index, which the loop compares with
    // `next`.
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, 1);
    const std::map<U64, NM_FUNCTION> functions = NmFunctions();
    ASSERT_FALSE(functions.empty());
    struct COUNT_CASE
    {
        const char *Text;
        U64 Rows;
    };
    // The first count is below the trace length; the second asks for 1200000 of 20000
    // instructions, so the trace sets the limit.
    for (const COUNT_CASE &c : {COUNT_CASE{"100", 100}, COUNT_CASE{"1.2M", TRACE_LINES}}) {
        const std::vector<QStringList> rows = Export(QLatin1String(c.Text), "trace.csv");
        ASSERT_GE(rows.size(), 2u) << c.Text;
        EXPECT_EQ(
            rows.front().join(QLatin1Char(',')),
            QStringLiteral("Timestamp[#Insts],Address,Encoding,Length,Type,Opcode,Operands,Label,Source"));
        EXPECT_EQ(rows.at(1).value(0), QStringLiteral("PC")) << c.Text;
        // Counts the PC row too: a count of 100 means the PC row and 99 instructions from the log.
        U64 dataRows = 0;
        size_t next = 0; // index into the log's PCs
        bool firstOfLine = false;
        QString label;
        for (size_t i = 1; i < rows.size(); ++i) {
            const QStringList &row = rows[i];
            // A blank row separates display lines, so the next row with cells starts one.
            if (row.isEmpty()) {
                firstOfLine = true;
                continue;
            }
            ASSERT_EQ(row.size(), 9) << c.Text << " row " << i;
            ++dataRows;
            // The PC row uses up no log entry, so `next` stays at 0 for the first instruction.
            if (i == 1)
                continue; // the PC row
            const U64 address = row.value(1).toULongLong(nullptr, 16);
            ASSERT_LT(next, m_LogPcs.size());
            EXPECT_EQ(address, m_LogPcs[next]) << c.Text << " row " << i;
            EXPECT_EQ(row.value(0), QString::number(next)) << c.Text << " row " << i;
            // Moves on by one for each instruction row, so a dropped or doubled row shows up as a
            // mismatch in the rows after it.
            ++next;
            // An empty label cell means the last label still holds, so it is carried along for the
            // check below.
            if (!row.value(7).isEmpty())
                label = row.value(7);
            // Addresses outside every function that nm gives a size for are left out, as there is
            // no name to compare with.
            if (firstOfLine && !NmFunctionAt(functions, address).isEmpty())
                EXPECT_EQ(label.toStdString(), NmFunctionAt(functions, address).toStdString())
                    << c.Text << " at 0x" << std::hex << address;
            firstOfLine = false;
        }
        EXPECT_EQ(dataRows, c.Rows) << c.Text;
    }
}

TEST_F(InstTraceExportTest, TheHeaderFollowsTheTimestampFormat)
{
    struct FORMAT_CASE
    {
        int Format;
        const char *First;
        const char *Second; // the first instruction's time stamp
    };
    // The first instruction has index 0 and no reference is set, so counts and cycles read "0" and
    // the time is zero with nine decimals. Format 0 leaves both the unit and the stamp empty.
    const FORMAT_CASE cases[] = {
        {0, "Timestamp[]", ""},
        {1, "Timestamp[#Insts]", "0"},
        {2, "Timestamp[Cycles]", "0"},
        {3, "Timestamp[s]", "0.000000000"},
    };
    for (const FORMAT_CASE &c : cases) {
        CSysVarOverride format(PREF_TIMESTAMP_FORMAT, U64(c.Format));
        const std::vector<QStringList> rows = Export(QStringLiteral("3"), "header.csv");
        ASSERT_EQ(rows.size(), 5u) << c.Format; // header, PC, blank, two rows
        EXPECT_EQ(rows.at(0).value(0), QLatin1String(c.First));
        // Row 3 is the first instruction, after the header, the PC row and the blank row.
        EXPECT_EQ(rows.at(3).value(0), QLatin1String(c.Second)) << c.Format;
    }
}

TEST_F(InstTraceExportTest, ACountOfZeroWritesTheHeaderOnly)
{
    // A count text of "0" falls back to this variable, so it has to be 0 as well for the count to
    // be 0.
    CSysVarOverride maximum(VAR_TRACE_MAX_INST_CNT, 0);
    EXPECT_EQ(Export(QStringLiteral("0"), "zero.csv").size(), 1u);
    // With an empty trace even a count of 100 gives no rows, not even the PC row, yet the file is
    // still written with its header.
    m_Store.SetInsts({});
    EXPECT_EQ(Export(QStringLiteral("100"), "empty.csv").size(), 1u);
}

TEST_F(InstTraceExportTest, CountTextsWithSuffixes)
{
    // No text below spells 777, so this result can only come from the fallback.
    CSysVarOverride maximum(VAR_TRACE_MAX_INST_CNT, 777);
    struct TEXT_CASE
    {
        const char *Text;
        U64 Count;
    };
    // Suffixes are decimal, so "4k" is 4000 and not 4096. "2.2G" lies above the largest signed
    // 32-bit value, 2147483647. Text that is no number, zero or empty takes the fallback.
    const TEXT_CASE cases[] = {{"1.2M", 1200000}, {"4k", 4000}, {"2.2G", 2200000000ull},
                               {"12", 12},        {"abc", 777}, {"0", 777},
                               {"", 777}};
    for (const TEXT_CASE &c : cases) {
        CInstTraceExportDialog dialog;
        dialog.SetMaxInstCountText(QLatin1String(c.Text));
        EXPECT_EQ(dialog.GetMaxInstCount(), c.Count) << c.Text;
    }
}

} // namespace inst_trace_test
