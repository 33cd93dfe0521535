// The disassembly CSV table against binutils and Python: every row of the whole program, of a
// function and of an address range reads back through Python's csv module as nine cells
// (C++ names with ", " and source lines with quotes and commas included); addresses, lengths
// and encodings are objdump's, opcodes its mnemonics, a branch keeps its whole target address;
// source cells appear at line changes only and hold the text of addr2line's line; a range
// longer than the row limit is cut with a warning naming where it stopped.

#include "gui/CsvCell.h"
#include "views/source/DisasmExport.h"

#include "CsvReadBack.h"
#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/DiskSourceDocs.h"
#include "common/LogLines.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

namespace dasm_csv_test {

// addr2line's "file:line" of each address (line 0 when it knows none).
std::vector<std::pair<QString, int>> Addr2Lines(const QString &elf, const std::vector<U64> &addresses)
{
    QStringList arguments{QStringLiteral("-e"), elf};
    for (U64 address : addresses)
        arguments.append(QString::number(address, 16));
    const QStringList lines =
        QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"), arguments))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression fileLine(QStringLiteral("^(.*):(\\d+)"));
    std::vector<std::pair<QString, int>> result;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = fileLine.match(line);
        result.emplace_back(match.hasMatch() ? match.captured(1) : QString(),
                            match.hasMatch() ? match.captured(2).toInt() : 0);
    }
    return result;
}

QString SourceLineText(const QString &path, int line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable %1>").arg(path);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).value(line - 1).trimmed();
}

// A mnemonic without its width suffix, with the UAL aliases of the same instruction written
// one way: objdump prints bcc, bcs, add (pc-relative) and negs where the core plug-in writes
// blo, bhs, adr and rsbs; block transfers are named ldm and stm (push stays push).
QString PlainMnemonic(const QString &mnemonic)
{
    QString plain = mnemonic.trimmed().toLower().remove(QRegularExpression(QStringLiteral("\\.[nw]$")));
    static const std::pair<const char *, const char *> aliases[] = {
        {"blo", "bcc"},    {"bhs", "bcs"},   {"adr", "add"}, {"rsbs", "negs"}, {"rsb", "neg"},
        {"stmdb", "push"}, {"ldmia", "ldm"}, {"pop", "ldm"}, {"stmia", "stm"}};
    for (const auto &[from, to] : aliases)
        if (plain == QLatin1String(from))
            plain = QLatin1String(to);
    return plain;
}

enum CSV_COLUMNS : int
{
    COL_NUMBER = 0,
    COL_ADDRESS,
    COL_ENCODING,
    COL_LENGTH,
    COL_TYPE,
    COL_OPCODE,
    COL_OPERANDS,
    COL_LABEL,
    COL_SOURCE,
    COL_COUNT,
};

struct CSV_PROGRAM_CASE
{
    const char *File;
    const char *Function; // exported on its own
    const char *Label;    // a label cell that must appear (empty: none)
    const char *Source;   // a part of a source cell that must appear whole (empty: none)
};

class DisassemblyCsvTest : public ::testing::TestWithParam<CSV_PROGRAM_CASE>
{
protected:
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("python3");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().File);
        ASSERT_EQ(m_Program.Open(m_Elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ASSERT_TRUE(m_Dir.isValid());
        for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(
                 RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), m_Elf})))
            m_Objdump[line.Address] = line;
        ASSERT_FALSE(m_Objdump.empty());
        m_Decoded = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), m_Elf);
        ASSERT_FALSE(m_Decoded.Entries.empty());
    }
    void TearDown() override { m_Program.Close(); }

    // Exports the entity into a file and reads it back through Python.
    std::vector<QStringList> Export(const QString &entity, const QString &name)
    {
        DASM_EXPORT_SETTINGS settings;
        settings.EntityText = entity;
        settings.FilePath = m_Dir.filePath(name);
        QString written;
        EXPECT_TRUE(DasmExport_WriteCsv(DasmExport_ResolveEntity(settings), &written))
            << entity.toStdString();
        EXPECT_EQ(written, settings.FilePath);
        return CsvReadBack_Rows(settings.FilePath);
    }

    // Every row against objdump and addr2line.
    void ExpectOracleRows(const std::vector<QStringList> &rows, const char *what)
    {
        ASSERT_GE(rows.size(), 2u) << what;
        EXPECT_EQ(rows.front().join(QLatin1Char(',')),
                  QStringLiteral("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source"));
        std::vector<U64> addresses;
        std::vector<size_t> rowIndex;
        int expectNumber = 1;
        for (size_t i = 1; i < rows.size(); ++i) {
            const QStringList &row = rows[i];
            if (row.isEmpty()) {
                expectNumber = 1;
                continue;
            }
            ASSERT_EQ(row.size(), COL_COUNT) << what << " row " << i << ": " << row.join('|').toStdString();
            EXPECT_EQ(row[COL_NUMBER].toStdString(),
                      QStringLiteral("%1").arg(expectNumber++, 5).toStdString())
                << what << " row " << i;
            const U64 address = row[COL_ADDRESS].toULongLong(nullptr, 16);
            EXPECT_EQ(row[COL_ADDRESS].size(), 8) << what;
            addresses.push_back(address);
            rowIndex.push_back(i);
            const auto found = m_Objdump.find(address);
            if (found == m_Objdump.end()) {
                ADD_FAILURE() << what << ": objdump lists no item at 0x" << std::hex << address;
                continue;
            }
            const OBJDUMP_LISTING_LINE &line = found->second;
            EXPECT_EQ(row[COL_LENGTH].toUInt(), line.Length) << what << " at 0x" << std::hex << address;
            EXPECT_EQ(row[COL_ENCODING].toLower().remove(QLatin1Char(' ')).toStdString(),
                      line.Bytes.toStdString())
                << what << " at 0x" << std::hex << address;
            if (line.IsData)
                continue;
            EXPECT_EQ(PlainMnemonic(row[COL_OPCODE]).toStdString(),
                      PlainMnemonic(line.Text.section(QLatin1Char('\t'), 0, 0)).toStdString())
                << what << " at 0x" << std::hex << address;
            // A branch keeps its whole target address, whatever letters the mnemonic has.
            static const QRegularExpression branch(QStringLiteral("^b[a-z.]*\\t([0-9a-f]+) <"));
            const QRegularExpressionMatch target = branch.match(line.Text);
            if (target.hasMatch())
                EXPECT_TRUE(row[COL_OPERANDS].toLower().contains(target.captured(1)))
                    << what << " at 0x" << std::hex << address << ": " << row[COL_OPERANDS].toStdString();
        }
        // Source cells: at every change of addr2line's line, its text; nothing in between. Where
        // the line table starts several lines at one address (optimised code), addr2line names
        // one of them and the table may show another: the cell is then one of those lines.
        const std::vector<std::pair<QString, int>> lines = Addr2Lines(m_Elf, addresses);
        ASSERT_EQ(lines.size(), addresses.size()) << what;
        std::map<QString, QString> pathOfName;
        for (const auto &[path, line] : lines)
            pathOfName[QFileInfo(path).fileName()] = path;
        const auto ambiguous = [this](U64 address) {
            const auto found = m_Decoded.Entries.find(address);
            return found != m_Decoded.Entries.end() && found->second.size() > 1;
        };
        for (size_t k = 0; k < lines.size(); ++k) {
            const QString &cell = rows[rowIndex[k]][COL_SOURCE];
            const U64 address = addresses[k];
            QStringList texts{lines[k].second > 0 ? SourceLineText(lines[k].first, lines[k].second)
                                                  : QString()};
            if (ambiguous(address))
                for (const auto &[name, line] : m_Decoded.Entries.at(address))
                    texts.append(SourceLineText(pathOfName[name], line));
            if (!cell.isEmpty())
                EXPECT_TRUE(texts.contains(cell))
                    << what << " at 0x" << std::hex << address << ": " << cell.toStdString() << " is none of "
                    << texts.join(QLatin1String(" | ")).toStdString();
            if (k == 0 || ambiguous(address) || ambiguous(addresses[k - 1]) || lines[k].second == 0)
                continue;
            const bool changed = lines[k] != lines[k - 1];
            EXPECT_EQ(!cell.isEmpty(), changed)
                << what << " at 0x" << std::hex << address << ": \"" << cell.toStdString() << "\"";
        }
    }

    QString m_Elf;
    CProgramWithCore m_Program;
    CDiskSourceDocs m_Docs;
    QTemporaryDir m_Dir;
    std::map<U64, OBJDUMP_LISTING_LINE> m_Objdump;
    DECODED_LINES m_Decoded;
};

TEST_P(DisassemblyCsvTest, WholeProgramFunctionAndRangeFollowTheTools)
{
    const std::vector<QStringList> whole =
        Export(QStringLiteral("whole program"), QStringLiteral("whole.csv"));
    ExpectOracleRows(whole, "whole program");
    bool labelSeen = QLatin1String(GetParam().Label).isEmpty();
    bool sourceSeen = QLatin1String(GetParam().Source).isEmpty();
    QStringList labels;
    for (const QStringList &row : whole) {
        labelSeen = labelSeen || row.value(COL_LABEL) == QLatin1String(GetParam().Label);
        sourceSeen = sourceSeen || row.value(COL_SOURCE).contains(QLatin1String(GetParam().Source));
        if (!row.value(COL_LABEL).isEmpty())
            labels.append(row.value(COL_LABEL));
    }
    EXPECT_TRUE(labelSeen) << "no label cell " << GetParam().Label << " in "
                           << labels.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(sourceSeen) << "no source cell with " << GetParam().Source;

    const std::vector<QStringList> function =
        Export(QLatin1String(GetParam().Function), QStringLiteral("function.csv"));
    ExpectOracleRows(function, GetParam().Function);

    // A range from the function's fourth row to its end.
    ASSERT_GE(function.size(), 6u);
    const U64 from = function[4].value(COL_ADDRESS).toULongLong(nullptr, 16);
    const QStringList &last = function.back();
    const U64 to = last.value(COL_ADDRESS).toULongLong(nullptr, 16) + last.value(COL_LENGTH).toULongLong();
    const std::vector<QStringList> range =
        Export(QStringLiteral("0x%1-0x%2").arg(from, 0, 16).arg(to - 1, 0, 16), QStringLiteral("range.csv"));
    ExpectOracleRows(range, "range");
    EXPECT_EQ(range.size(), function.size() - 3);
}

INSTANTIATE_TEST_SUITE_P(Programs, DisassemblyCsvTest,
                         ::testing::Values(CSV_PROGRAM_CASE{"codeview.elf", "meter_run", "add", ""},
                                           CSV_PROGRAM_CASE{"codeview-O2.elf", "main", "add", ""},
                                           CSV_PROGRAM_CASE{"cm3_demo.elf", "main", "",
                                                            "\"semihost: hello via semihosting\\n\");"}),
                         [](const ::testing::TestParamInfo<CSV_PROGRAM_CASE> &info) {
                             QString name =
                                 QString::fromLatin1(info.param.File).remove(QStringLiteral(".elf"));
                             name.replace(QLatin1Char('-'), QLatin1Char('_'));
                             return name.toStdString();
                         });

// Cells with separators, quotes and line breaks read back whole through Python's csv module;
// a cell a spreadsheet would run as a formula reads back with a leading apostrophe.
TEST(DisassemblyCsvCellTest, CellsReadBackWholeAndFormulasInert)
{
    ASSERT_TOOL_INSTALLED("python3");
    struct CELL_CASE
    {
        QString Text;
        QString ReadBack;
    };
    const CELL_CASE cases[] = {
        {QStringLiteral("codeview::Meter::add(long, long)"),
         QStringLiteral("codeview::Meter::add(long, long)")},
        {QStringLiteral("printf(\"a, b\");"), QStringLiteral("printf(\"a, b\");")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\nlines")},
        {QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("'=HYPERLINK(\"x\")")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("+cmd"), QStringLiteral("'+cmd")},
        {QStringLiteral("-5"), QStringLiteral("-5")},
        {QStringLiteral("main"), QStringLiteral("main")},
        {QString(), QString()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cells.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const CELL_CASE &c : cases)
        file.write(
            (CsvCell_Text(c.Text) + QLatin1Char(',') + CsvCell_Quoted(c.Text) + QLatin1Char('\n')).toUtf8());
    file.close();
    const std::vector<QStringList> rows = CsvReadBack_Rows(path);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], QStringList({cases[i].ReadBack, cases[i].ReadBack}))
            << cases[i].Text.toStdString();
    }
}

// A range longer than the row limit stops at the limit and names the address where it stopped.
TEST(DisassemblyCsvLimitTest, ARangeCutAtTheRowLimitSaysWhere)
{
    CProgramWithCore program;
    ASSERT_EQ(
        program.Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), CProgramWithCore::ARM_CORTEX_M3),
        CProgramWithCore::OPENED);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CLogLines log;
    DASM_EXPORT_SETTINGS settings;
    settings.EntityText = QStringLiteral("0x0-0x100000");
    settings.FilePath = dir.filePath(QStringLiteral("long.csv"));
    ASSERT_TRUE(DasmExport_WriteCsv(DasmExport_ResolveEntity(settings), nullptr));
    const std::vector<QStringList> rows = CsvReadBack_Rows(settings.FilePath);
    ASSERT_EQ(rows.size(), size_t(1 + DASM_EXPORT_MAX_ROWS));
    const QStringList &last = rows.back();
    const U64 stop = last.value(COL_ADDRESS).toULongLong(nullptr, 16) + last.value(COL_LENGTH).toULongLong();
    const QStringList warnings = log.Matching(QStringLiteral("was cut at 30000 rows"));
    ASSERT_EQ(warnings.size(), 1) << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("0x") + QString::number(stop, 16).toUpper()))
        << warnings.front().toStdString();
    program.Close();
}

} // namespace dasm_csv_test
