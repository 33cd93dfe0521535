// The code-profile export files of cm3_cpfix.elf with the counts of its execution log: every CSV
// kind read back by Python's csv module in strict mode (UTF-8, 9 columns, the header), names with
// commas and quotes and the non-ASCII path intact, formula-leading cells inert, figures against
// the execution-log oracle and against the window's filtered figures; the text report against
// its golden file; the selection round trip from check marks through the item list to the rows
// written; and the export dialog's model under QAbstractItemModelTester.

#include "trace/profile/export/CodeProfileExport.h"
#include "trace/profile/export/CodeProfileExportDataModel.h"
#include "trace/profile/export/CodeProfileExportDialog.h"

#include "ExecLogOracle.h"
#include "common/CsvStrict.h"
#include "common/DiskSourceDocs.h"
#include "foundation/VFile.h"
#include "gui/TreeView.h"
#include "views/source/export/ExportDate.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <map>

namespace {

const char *const REPORT_GOLDEN = TELVO_SOURCE_DIR "/tests/trace/golden/cpfix_report.txt";

// Columns of the function table.
enum : int
{
    COL_FILE = 0,
    COL_LINE = 1,
    COL_FUNCTION = 2,
    COL_ADDRESS = 3,
    COL_CONTENT = 3,
    COL_RUN_COUNT = 7,
    COL_EXECUTED = 8,
};

QStringList Header(const char *line)
{
    return QString::fromLatin1(line).split(QLatin1Char(','));
}

CP_EXPORT_FILTERS g_WindowFilters;
CP_EXPORT_FILTERS WindowFilters()
{
    return g_WindowFilters;
}

QDate FixedDate()
{
    return QDate(2026, 3, 7);
}

class CodeProfileExport : public CodeProfileOnCpfix
{
protected:
    void SetUp() override
    {
        CodeProfileOnCpfix::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_Dir.isValid());
    }
    void TearDown() override
    {
        CodeProfileExport_SetFilterSource(nullptr);
        g_WindowFilters = CP_EXPORT_FILTERS();
        CodeProfileOnCpfix::TearDown();
    }

    // Writes a file as the command's exporter does; its path.
    QString Export(const QString &name, U32 options, const QStringList &items = {},
                   const CP_EXPORT_FILTERS &filters = CP_EXPORT_FILTERS())
    {
        CP_EXPORT_REQUEST request;
        request.Path = m_Dir.filePath(name);
        request.Options = options;
        request.Items = items;
        request.Filters = filters;
        request.ProjectPath = QStringLiteral("/projects/cpfix/cpfix.vorproj");
        request.ProgramPath = QStringLiteral("cm3_cpfix.elf");
        request.Date = FixedDate();
        QString written;
        EXPECT_TRUE(CodeProfileExport_Run(request, &written)) << name.toStdString();
        EXPECT_EQ(written, request.Path);
        return request.Path;
    }
    CSV_STRICT_TABLE ExportCsv(const QString &name, U32 options, const QStringList &items = {},
                               const CP_EXPORT_FILTERS &filters = CP_EXPORT_FILTERS())
    {
        return ReadCsvStrict(Export(name, options | CP_EXPORT_AS_CSV, items, filters));
    }
    // Function rows by name (display name; the first of equal names).
    static std::map<QString, QStringList> ByFunction(const CSV_STRICT_TABLE &table)
    {
        std::map<QString, QStringList> rows;
        for (size_t i = 1; i < table.Rows.size(); ++i)
            rows.emplace(table.Rows[i].value(COL_FUNCTION), table.Rows[i]);
        return rows;
    }

    QTemporaryDir m_Dir;
};

TEST(CodeProfileExportItems, ListsSplitAndJoinWithQuotedEntries)
{
    struct CASE
    {
        const char *Text;
        QStringList Items;
    } const cases[] = {
        {"", {}},
        {"main, sum_to", {"main", "sum_to"}},
        {" , ,main,,", {"main"}},
        {"\"pair_sum<int, short>(int, short)\", leaf", {"pair_sum<int, short>(int, short)", "leaf"}},
        {"\"operator\"\"\"\" _kib\"", {"operator\"\" _kib"}},
        {"second unit/z\xc3\xa4hlen.c", {QString::fromUtf8("second unit/z\xc3\xa4hlen.c")}},
        {"'pair_sum<int, short int>', 'it''s', x\"y", {"pair_sum<int, short int>", "it's", "x\"y"}},
        {"\"'a'\", 'b\"'", {"'a'", "b\""}},
        {"#00000000DEADBEEF,\"unclosed", {"#00000000DEADBEEF", "unclosed"}},
    };
    for (const CASE &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(CodeProfileExport_SplitItems(text), c.Items) << c.Text;
        // What the dialog joins, the command splits back unchanged.
        EXPECT_EQ(CodeProfileExport_SplitItems(CodeProfileExport_JoinItems(c.Items)), c.Items) << c.Text;
    }
    CP_ITEM_KEY key = 0;
    EXPECT_TRUE(CodeProfileExport_ParseKeyEntry(CodeProfileExport_KeyEntry(0xFEDCBA9876543210ull), &key));
    EXPECT_EQ(key, 0xFEDCBA9876543210ull);
    EXPECT_FALSE(CodeProfileExport_ParseKeyEntry(QStringLiteral("#12"), &key));
    EXPECT_FALSE(CodeProfileExport_ParseKeyEntry(QStringLiteral("main"), &key));
}

TEST(CodeProfileExportOptions, CsvFormatsAndDefaultKind)
{
    struct CASE
    {
        I64 Format;
        U32 Options;
        U32 Expected;
    } const cases[] = {
        {CP_CSV_FUNCS, 0, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS},
        {CP_CSV_LINES, CP_EXPORT_CSV_INSTS | CP_EXPORT_FILE_PATHS,
         CP_EXPORT_AS_CSV | CP_EXPORT_CSV_LINES | CP_EXPORT_FILE_PATHS},
        {CP_CSV_INSTS, 12, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_INSTS},
        {7, 0, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS},
        {I64(1) << 32 | CP_CSV_LINES, 0, CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(CodeProfileExport_CsvOptions(c.Format, c.Options), c.Expected) << c.Format;
    EXPECT_EQ(CodeProfileExport_NormalizeOptions(CP_EXPORT_AS_CSV),
              U32(CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS));
    EXPECT_EQ(CodeProfileExport_NormalizeOptions(CP_EXPORT_CSV_INSTS), U32(CP_EXPORT_CSV_INSTS));
}

TEST(CodeProfileExportCells, FormulaLeadingTextIsInert)
{
    struct CASE
    {
        const char *Text;
        const char *Cell;
    } const cases[] = {
        {"main", "\"main\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+A1", "\"'+A1\""},
        {"-5", "\"-5\""},
        {"-cmd", "\"'-cmd\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"a, \"b\"", "\"a, \"\"b\"\"\""},
        {"", "\"\""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(CodeProfileExport_TextCell(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Cell)) << c.Text;
}

// Every kind, with and without full paths, parses strictly into 9 columns under its header;
// the comma and quote names and the UTF-8 path survive; counts match the execution log.
TEST_F(CodeProfileExport, EveryCsvKindParsesStrictlyWithItsHeader)
{
    struct KIND
    {
        U32 Options;
        const char *Header;
    } const kinds[] = {
        {CP_EXPORT_CSV_FUNCS, "File,Line,Function,Executable Source Lines,Executable Source Lines Covered,"
                              "Instructions,Instructions Covered,Run Count,Instructions Executed"},
        {CP_EXPORT_CSV_LINES,
         "File,Line,Function,Content,Instructions,Instructions Covered,Instructions Fetched,"
         "Instructions Executed,Instructions Not Executed"},
        {CP_EXPORT_CSV_INSTS, "File,Line,Function,Address,AsmCode,Times Fetched,Times Executed,"
                              "Times Not Executed,Is Conditional"},
    };
    const QString umlautFile = QString::fromUtf8("z\xc3\xa4hlen.c");
    for (const KIND &kind : kinds) {
        for (U32 paths : {0u, U32(CP_EXPORT_FILE_PATHS)}) {
            const QString name = QStringLiteral("kind%1_%2.csv").arg(kind.Options).arg(paths);
            const CSV_STRICT_TABLE table = ExportCsv(name, kind.Options | paths);
            ASSERT_EQ(table.Failure, "") << name.toStdString();
            EXPECT_FALSE(table.HasCr) << name.toStdString();
            ASSERT_GT(table.Rows.size(), 5u) << name.toStdString();
            EXPECT_EQ(table.Rows[0], Header(kind.Header)) << name.toStdString();
            bool sawUmlaut = false, sawTemplate = false, sawQuotes = false;
            for (const QStringList &row : table.Rows) {
                ASSERT_EQ(row.size(), CP_EXPORT_CSV_COLUMNS)
                    << name.toStdString() << ": " << row.join('|').toStdString();
                if (paths)
                    sawUmlaut |= row[COL_FILE].endsWith(QStringLiteral("second unit/") + umlautFile);
                else
                    sawUmlaut |= row[COL_FILE] == umlautFile;
                sawTemplate |= row[COL_FUNCTION].startsWith(QStringLiteral("pair_sum<int, short"));
                sawQuotes |= row[COL_FUNCTION].startsWith(QStringLiteral("operator\"\""));
            }
            EXPECT_TRUE(sawUmlaut) << name.toStdString();
            EXPECT_TRUE(sawTemplate) << name.toStdString();
            EXPECT_TRUE(sawQuotes) << name.toStdString();
        }
    }

    // Function rows: the run count is the log's fetches of the first instruction, the executed
    // count the log's fetches minus failed conditions inside the function.
    const CSV_STRICT_TABLE functions = ExportCsv(QStringLiteral("functions.csv"), CP_EXPORT_CSV_FUNCS);
    ASSERT_EQ(functions.Failure, "");
    const std::map<QString, QStringList> rows = ByFunction(functions);
    int compared = 0;
    for (const char *function : {"leaf", "main", "other_unit_work", "tmpl_entry", "mix_literal"}) {
        const ORACLE_FUNC *oracle = Oracle().Func(function);
        ASSERT_NE(oracle, nullptr) << function;
        const auto row = rows.find(QString::fromLatin1(function));
        ASSERT_NE(row, rows.end()) << function;
        U64 executed = 0;
        for (auto pc = Oracle().Pcs.lower_bound(oracle->Start);
             pc != Oracle().Pcs.end() && pc->first < oracle->Start + oracle->Size; ++pc)
            executed += pc->second.Fetches - pc->second.NotExec;
        const auto first = Oracle().Pcs.find(oracle->Start);
        EXPECT_EQ(row->second[COL_RUN_COUNT].toULongLong(),
                  first == Oracle().Pcs.end() ? 0 : first->second.Fetches)
            << function;
        EXPECT_EQ(row->second[COL_EXECUTED].toULongLong(), executed) << function;
        ++compared;
    }
    EXPECT_EQ(compared, 5);

    // Instruction rows: one per address, ascending, each fetch count the log's.
    const CSV_STRICT_TABLE insts = ExportCsv(QStringLiteral("insts.csv"), CP_EXPORT_CSV_INSTS);
    ASSERT_EQ(insts.Failure, "");
    U64 previous = 0;
    for (size_t i = 1; i < insts.Rows.size(); ++i) {
        bool ok = false;
        const U64 address = insts.Rows[i][COL_ADDRESS].toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << insts.Rows[i][COL_ADDRESS].toStdString();
        EXPECT_GT(address, previous);
        previous = address;
        const auto pc = Oracle().Pcs.find(address);
        EXPECT_EQ(insts.Rows[i][5].toULongLong(), pc == Oracle().Pcs.end() ? 0 : pc->second.Fetches)
            << insts.Rows[i][COL_ADDRESS].toStdString();
    }
}

// An empty path writes a new virtual file, whose generated name the export announces.
TEST_F(CodeProfileExport, EmptyPathWritesAVirtualFile)
{
    CP_EXPORT_REQUEST request;
    request.Options = CP_EXPORT_AS_CSV | CP_EXPORT_CSV_FUNCS;
    QString written;
    ASSERT_TRUE(CodeProfileExport_Run(request, &written));
    EXPECT_FALSE(written.isEmpty());
    EXPECT_TRUE(VFile::FileExists(written)) << written.toStdString();
    EXPECT_TRUE(VFile::ReadData(written).startsWith("File,Line,Function,")) << written.toStdString();
}

// Source lines that a spreadsheet would run as formulas are written as text.
TEST_F(CodeProfileExport, FormulaLeadingSourceLinesReadAsText)
{
    CDiskSourceDocs docs;
    // cpfix_main.c as a text whose every line starts like a formula.
    const QString source = QStringLiteral(TELVO_SOURCE_DIR "/targets/cpfix/cpfix_main.c");
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(original.readAll()).split(QLatin1Char('\n'));
    const QString leads[] = {QStringLiteral("="), QStringLiteral("+"), QStringLiteral("-"),
                             QStringLiteral("@")};
    QStringList edited;
    for (int i = 0; i < lines.size(); ++i)
        edited.append(leads[i % 4] + QStringLiteral("SUM(A%1)\"x\"").arg(i + 1));
    QFile copy(m_Dir.filePath(QStringLiteral("formulas.c")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(edited.join(QLatin1Char('\n')).toUtf8());
    copy.close();

    // The program records the source under the path its line table names.
    const CSV_STRICT_TABLE plain =
        ExportCsv(QStringLiteral("lines_plain.csv"), CP_EXPORT_CSV_LINES | CP_EXPORT_FILE_PATHS);
    ASSERT_EQ(plain.Failure, "");
    QString recorded;
    for (size_t i = 1; i < plain.Rows.size(); ++i) {
        if (plain.Rows[i][COL_FILE].endsWith(QStringLiteral("/cpfix_main.c")))
            recorded = plain.Rows[i][COL_FILE];
    }
    ASSERT_FALSE(recorded.isEmpty());
    docs.Edit(recorded, copy.fileName());

    const CSV_STRICT_TABLE table =
        ExportCsv(QStringLiteral("lines.csv"), CP_EXPORT_CSV_LINES | CP_EXPORT_FILE_PATHS);
    ASSERT_EQ(table.Failure, "");
    int checked = 0;
    for (size_t i = 1; i < table.Rows.size(); ++i) {
        const QStringList &row = table.Rows[i];
        ASSERT_EQ(row.size(), CP_EXPORT_CSV_COLUMNS);
        if (row[COL_FILE] != recorded)
            continue;
        const int line = row[COL_LINE].toInt();
        ASSERT_GT(line, 0);
        // The cell holds the line's text behind an apostrophe, quotes intact.
        EXPECT_EQ(row[COL_CONTENT], QLatin1Char('\'') + edited.value(line - 1)) << line;
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// A profile that saw only the newest part of a run says so in the report's head; the CSV forms
// keep their header line, which readers of the format rely on.
TEST_F(CodeProfileExport, AReportOfPartOfTheRunSaysHowMuchItCovers)
{
    const CSV_STRICT_TABLE wholeRun =
        ExportCsv(QStringLiteral("whole.csv"), CP_EXPORT_WHOLE_APP | CP_EXPORT_CSV_FUNCS);
    U64 logged = 0;
    std::vector<U64> pcs;
    for (const auto &[address, pc] : Oracle().Pcs) {
        logged += pc.Fetches;
        pcs.push_back(address);
    }
    // The probe says its collection held NEVER_READ more instructions than the read delivered.
    constexpr U64 NEVER_READ = 1234567;
    CodeProfile_NoteReadCoverage(9, pcs.size() + NEVER_READ);
    CodeProfile_AddFetchedPCs(pcs.size(), pcs.data());

    QFile report(Export(QStringLiteral("partial.txt"), CP_EXPORT_WHOLE_APP | CP_EXPORT_CSV_FUNCS));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    const QLocale english(QLocale::English);
    const QString head =
        QStringLiteral(
            "Date:          07 Mar 2026\nTrace:         covers the last %1 of %2 instructions\n\n\n")
            .arg(english.toString(qulonglong(logged + pcs.size())),
                 english.toString(qulonglong(logged + pcs.size() + NEVER_READ)));
    EXPECT_TRUE(text.contains(head)) << text.left(400).toStdString();

    const CSV_STRICT_TABLE partial =
        ExportCsv(QStringLiteral("partial.csv"), CP_EXPORT_WHOLE_APP | CP_EXPORT_CSV_FUNCS);
    ASSERT_FALSE(wholeRun.Rows.empty());
    ASSERT_FALSE(partial.Rows.empty());
    EXPECT_EQ(partial.Rows[0], wholeRun.Rows[0]);
}

// The report equals its golden file (layout, grouped numbers, totals) with the date injected;
// the profile rows' fetch counts are the execution log's hits per function.
TEST_F(CodeProfileExport, ReportEqualsGoldenFile)
{
    const QString path = Export(QStringLiteral("report.txt"), CP_EXPORT_WHOLE_APP | CP_EXPORT_CSV_FUNCS);
    QFile written(path), golden(QString::fromUtf8(REPORT_GOLDEN));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << REPORT_GOLDEN;
    const QByteArray text = written.readAll();
    EXPECT_EQ(QString::fromUtf8(text).toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_TRUE(text.contains("Date:          07 Mar 2026\n"));

    const qsizetype profile = text.indexOf("Code Profile Summary");
    ASSERT_GT(profile, 0);
    int compared = 0;
    for (const QByteArray &line : text.mid(profile).split('\n')) {
        const QList<QByteArray> cells = line.split('|');
        if (cells.size() != 3)
            continue;
        const std::string name = cells[0].trimmed().toStdString();
        const ORACLE_FUNC *oracle = Oracle().Func(name);
        // Same-named statics are told apart by their files, which the log does not name.
        const auto named = std::count_if(Oracle().Funcs.begin(), Oracle().Funcs.end(),
                                         [&name](const ORACLE_FUNC &func) { return func.Name == name; });
        if (!oracle || named != 1)
            continue;
        EXPECT_EQ(QString::fromUtf8(cells[2]).remove(QLatin1Char(' ')).toULongLong(), oracle->Hits)
            << line.toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

// An export carries the window's filters: its figures are the window's filtered figures.
TEST_F(CodeProfileExport, ExportShowsTheWindowsFilteredFigures)
{
    // Before the window exists, nothing is filtered.
    const CSV_STRICT_TABLE unfiltered = ExportCsv(QStringLiteral("unfiltered.csv"), CP_EXPORT_CSV_FUNCS, {},
                                                  CodeProfileExport_GetCurrentFilters());

    CTreeView view;
    CCodeProfileDataModel *window = new CCodeProfileDataModel(&view);
    window->SetFlag(CP_TREE_GROUP_BY_FILES, true);
    window->Rebuild(false, true);
    ASSERT_TRUE(window->AddFilterRules({QStringLiteral("leaf")}, false, CP_FILTER_LOAD));
    ASSERT_TRUE(window->AddFilterRules({QStringLiteral("mix_literal")}, false, CP_FILTER_COVERAGE));
    g_WindowFilters.LoadRules = window->Filters().LoadRules;
    g_WindowFilters.CoverageRules = window->Filters().CoverageRules;
    CodeProfileExport_SetFilterSource(WindowFilters);

    const CSV_STRICT_TABLE filtered = ExportCsv(QStringLiteral("filtered.csv"), CP_EXPORT_CSV_FUNCS, {},
                                                CodeProfileExport_GetCurrentFilters());
    ASSERT_EQ(unfiltered.Failure, "");
    ASSERT_EQ(filtered.Failure, "");
    const auto before = ByFunction(unfiltered);
    const auto after = ByFunction(filtered);
    ASSERT_TRUE(before.count(QStringLiteral("leaf")) && after.count(QStringLiteral("leaf")));
    EXPECT_GT(before.at(QStringLiteral("leaf"))[COL_EXECUTED].toULongLong(), 0u);
    EXPECT_EQ(after.at(QStringLiteral("leaf"))[COL_EXECUTED], QStringLiteral("0"));
    EXPECT_GT(before.at(QStringLiteral("mix_literal"))[6].toULongLong(), 0u);
    EXPECT_EQ(after.at(QStringLiteral("mix_literal"))[6], QStringLiteral("0"));

    // Every function row as the window shows it.
    int compared = 0;
    for (const auto &file : window->Tree().Root.Children) {
        for (const auto &function : file->Children) {
            if (function->Type != CP_ITEM_FUNCTION)
                continue;
            const auto row = after.find(function->GetDisplayName());
            ASSERT_NE(row, after.end()) << function->GetDisplayName().toStdString();
            const CP_STATS stats = function->FilteredStats();
            const U64 expected[] = {stats.NumSrcLines,  stats.SrcLinesCovered, stats.NumInsts,
                                    stats.InstsCovered, stats.RunCount,        stats.ExecCount};
            for (int column = 3; column < CP_EXPORT_CSV_COLUMNS; ++column) {
                // Same-named statics: the row of the first name is compared only to its own file.
                if (row->second[COL_FILE] != file->GetDisplayName())
                    break;
                EXPECT_EQ(row->second[column].toULongLong(), expected[column - 3])
                    << function->GetDisplayName().toStdString() << " column " << column;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 8);
}

// Check marks, the item list the dialog makes, the command's split and the rows written: exactly
// the checked rows, with one function unchecked inside a checked file and names with blanks,
// commas and quotes; the model stays consistent for QAbstractItemModelTester throughout.
TEST_F(CodeProfileExport, CheckedSelectionExportsExactlyTheCheckedRows)
{
    CCodeProfileExportDialog dialog;
    CCodeProfileExportDataModel *model = dialog.GetModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->Rebuild(true, true);
    const auto topLevel = [&](const QString &name) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name)
                return model->index(row, 0);
        }
        return QModelIndex();
    };
    const auto child = [&](const QModelIndex &parent, const QString &prefix) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (model->index(row, 0, parent).data().toString().startsWith(prefix))
                return model->index(row, 0, parent);
        }
        return QModelIndex();
    };
    const QModelIndex tmplFile = topLevel(QStringLiteral("cpfix_tmpl.cpp"));
    const QModelIndex otherFile = topLevel(QString::fromUtf8("z\xc3\xa4hlen.c"));
    ASSERT_TRUE(tmplFile.isValid());
    ASSERT_TRUE(otherFile.isValid());
    EXPECT_EQ(model->rowCount(model->index(0, 0, tmplFile)), 0); // two levels only
    EXPECT_TRUE(model->flags(tmplFile) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(tmplFile.siblingAtColumn(CP_COLUMN_LOAD)) & Qt::ItemIsUserCheckable);

    // The file, then one of its functions unchecked; one function of the other file, also named
    // in the first file.
    ASSERT_TRUE(model->setData(tmplFile, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tmplFile.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    const QModelIndex literal = child(tmplFile, QStringLiteral("operator\"\""));
    ASSERT_TRUE(literal.isValid());
    ASSERT_TRUE(model->setData(literal, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(literal.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(tmplFile.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    const QModelIndex scale = child(otherFile, QStringLiteral("scale"));
    ASSERT_TRUE(scale.isValid());
    ASSERT_TRUE(model->setData(scale, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(otherFile.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_EQ(model->GetCheckedCount(), 2);

    QMultiMap<QString, QString> expected; // function -> file
    for (int row = 0; row < model->rowCount(tmplFile); ++row) {
        const QModelIndex function = model->index(row, 0, tmplFile);
        if (function != literal)
            expected.insert(function.data().toString(), QStringLiteral("cpfix_tmpl.cpp"));
    }
    expected.insert(scale.data().toString(), QString::fromUtf8("z\xc3\xa4hlen.c"));
    ASSERT_TRUE(expected.contains(child(tmplFile, QStringLiteral("pair_sum<int, short")).data().toString()));

    // The list travels as one command argument and is split back.
    const QString argument = CodeProfileExport_JoinItems(dialog.GetSelectedItems());
    const U32 options = CP_EXPORT_CSV_FUNCS | CP_EXPORT_SELECTED_FUNCS;
    const CSV_STRICT_TABLE table =
        ExportCsv(QStringLiteral("selected.csv"), options, CodeProfileExport_SplitItems(argument));
    ASSERT_EQ(table.Failure, "");
    QMultiMap<QString, QString> exported;
    for (size_t i = 1; i < table.Rows.size(); ++i)
        exported.insert(table.Rows[i][COL_FUNCTION], table.Rows[i][COL_FILE]);
    EXPECT_EQ(exported, expected) << argument.toStdString();

    // Lines and instructions of the checked functions only.
    const CSV_STRICT_TABLE lines =
        ExportCsv(QStringLiteral("selected_lines.csv"), CP_EXPORT_CSV_LINES | CP_EXPORT_SELECTED_FUNCS,
                  CodeProfileExport_SplitItems(argument));
    ASSERT_EQ(lines.Failure, "");
    ASSERT_GT(lines.Rows.size(), 2u);
    for (size_t i = 1; i < lines.Rows.size(); ++i)
        EXPECT_TRUE(expected.contains(lines.Rows[i][COL_FUNCTION])) << lines.Rows[i].join('|').toStdString();

    // A script names items by their exact names: a quoted name with a comma and a blank, and a
    // name that only ends other names ("sum" is neither pair_sum nor asm_sum).
    const QString pairSum = child(tmplFile, QStringLiteral("pair_sum<int, short")).data().toString();
    const CSV_STRICT_TABLE named = ExportCsv(
        QStringLiteral("named.csv"), options,
        CodeProfileExport_SplitItems(CodeProfileExport_JoinItems({pairSum}) + QStringLiteral(", sum")));
    ASSERT_EQ(named.Failure, "");
    ASSERT_EQ(named.Rows.size(), 2u);
    EXPECT_EQ(named.Rows[1][COL_FUNCTION], pairSum);

    // Unselect all, select all, and a non-lazy rebuild with paths, under the tester.
    dialog.UnselectAll();
    EXPECT_EQ(model->GetCheckedCount(), 0);
    dialog.SelectAll();
    EXPECT_EQ(model->GetCheckedCount(), model->rowCount());
    EXPECT_TRUE(dialog.GetSelectedItems().isEmpty()); // everything: the whole application
    dialog.ApplyOptions(options | CP_EXPORT_FILE_PATHS, {pairSum});
    EXPECT_EQ(model->GetCheckedCount(), 1);
}

} // namespace
