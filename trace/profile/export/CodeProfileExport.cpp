/*
 * Turns code-profile rows and the option word into the text of an export: cells and sorted rows
 * for the CSV tables, aligned lines for the text report. One kind bit picks the table, and
 * ColumnKind gives the header and the cell functions the same answer for the same options. An item
 * list travels as a single text that SplitItems and JoinItems convert, and Matches then tests each
 * entry against a row. The report helpers take the column widths from their caller and return
 * finished lines. The registered filter source is the state kept between calls; the progress calls
 * drive the status bar and briefly run the event loop.
 */
#include "trace/profile/export/CodeProfileExport.h"

#include "device/plugins/InstCache.h"
#include "foundation/Messages.h"
#include "gui/CsvCell.h"
#include "gui/StatusBar.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// Sixteen hexadecimal digits of four bits each hold a 64-bit key, so an entry has a fixed length
// that the parser can test.
constexpr int ITEM_KEY_DIGITS = 16;
constexpr QChar ITEM_KEY_MARK = QLatin1Char('#');
constexpr QChar QUOTE = QLatin1Char('"');
constexpr QChar APOSTROPHE = QLatin1Char('\'');
constexpr QChar ITEM_SEPARATOR = QLatin1Char(',');
// Runs of blanks in the report are cut at this length.
constexpr int MAX_BLANK_RUN = 1023;
// Measured with the colon: "Project:" gets 7 blanks and "Application:" gets 3, so that the values
// line up.
constexpr int HEAD_LABEL_WIDTH = 15;
constexpr int PROGRESS_EVENT_MS = 1;
constexpr int MESSAGE_BUFFER_SIZE = 256;
constexpr float PERCENT = 100.0f;

// Null until a source is registered; the current filters are then two empty rule lists.
CP_EXPORT_FILTER_SOURCE g_FilterSource = nullptr;

// Indexed by CSV_KIND. Each text is split at its commas into the nine column names, so a name must
// not contain a comma itself.
const char *const CSV_HEADERS[3] = {
    "File,Line,Function,Executable Source Lines,Executable Source Lines Covered,Instructions,"
    "Instructions Covered,Run Count,Instructions Executed",
    "File,Line,Function,Content,Instructions,Instructions Covered,Instructions Fetched,"
    "Instructions Executed,Instructions Not Executed",
    "File,Line,Function,Address,AsmCode,Times Fetched,Times Executed,Times Not Executed,Is Conditional",
};

// The values from 0 up are indexes into CSV_HEADERS; CSV_KIND_NONE must be sorted out before
// indexing.
enum CSV_KIND : int
{
    CSV_KIND_NONE = -1,
    CSV_KIND_FUNCS = 0,
    CSV_KIND_LINES = 1,
    CSV_KIND_INSTS = 2,
};

// The table whose header and columns a file has: the first of functions, lines, instructions.
CSV_KIND ColumnKind(U32 options)
{
    if (options & CP_EXPORT_CSV_FUNCS)
        return CSV_KIND_FUNCS;
    if (options & CP_EXPORT_CSV_LINES)
        return CSV_KIND_LINES;
    if (options & CP_EXPORT_CSV_INSTS)
        return CSV_KIND_INSTS;
    return CSV_KIND_NONE;
}

// A zero or negative count gives an empty text, so callers may pass a width minus a length without
// checking which is larger.
QString Blanks(int count)
{
    return count <= 0 ? QString() : QString(std::min(count, MAX_BLANK_RUN), QLatin1Char(' '));
}

// A text longer than the width is returned whole and makes the line longer; nothing is cut off.
QString RightAligned(const QString &text, int width)
{
    return Blanks(width - int(text.size())) + text;
}

QString FileNamePart(const QString &path)
{
    // Both separators count, whichever comes last. With neither, both searches give -1 and mid(0)
    // returns the whole text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// Used for the file cell and for the sort key of source lines, so both follow CP_EXPORT_FILE_PATHS
// in the same way.
QString FileText(const CCodeProfileItem &row, U32 options)
{
    const QString path = row.SrcLoc.GetFilePath();
    return (options & CP_EXPORT_FILE_PATHS) ? path : FileNamePart(path);
}

QString Number(U64 value)
{
    return QString::number(qulonglong(value));
}

// The innermost function instance at the row's start; empty when none.
QString FunctionAt(const CCodeProfileItem &row)
{
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(row.GetStartAddr(), false);
    return function ? ELF_GetSymDisplayName(function) : QString();
}

QString SourceContent(const CCodeProfileItem &row)
{
    // Called for its effect alone, as the result is dropped; the line is fetched after it.
    CSrcLoc::GetDocText(row.SrcLoc, true);
    QString text = CSrcLoc::GetTextLine(row.SrcLoc);
    // Line breaks are taken out so that a source line stays on one line of the CSV file.
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    return text;
}

QString IsConditional(const CCodeProfileItem &row)
{
    // Such a row names no instruction to analyze. Address 0 with a size other than 0 is still
    // analyzed.
    if (row.Addr == ~U64(0) || (row.Addr == 0 && row.Size == 0))
        return QStringLiteral("0");
    INST_INFO info = {};
    const bool conditional =
        Core::AnalyzeInst(row.Addr, &info) == 0 && (info.InstFlags & INST_FLAG_CONDITIONAL);
    return conditional ? QStringLiteral("1") : QStringLiteral("0");
}

// Fills width - 2 characters; the caller adds the last two blanks where a bar follows. For a width
// of 30 a third is 8, and the parts take 10, 8 and 10 characters, 28 together. The last part takes
// what the division by 3 leaves over.
QString FractionCell(int width, U64 covered, U64 total)
{
    const int third = (width - 6) / 3;
    // A total of 0 shows as 0.0% instead of dividing by zero; 1 of 3 shows as 33.3%.
    const float percent = total == 0 ? 0.0f : float(covered) * PERCENT / float(total);
    return RightAligned(CodeProfileExport_Grouped(covered) + QStringLiteral(" /"), third + 2) +
           RightAligned(CodeProfileExport_Grouped(total), third) +
           RightAligned(QString::number(double(percent), 'f', 1) + QLatin1Char('%'), width - 4 - 2 * third);
}

// The bar comes after the width: "main" in a column of 20 is 2 blanks, 4 letters, 14 blanks and
// then the bar. A longer name is not cut and pushes the bar to the right.
QString NameCell(const QString &name, int width)
{
    return QStringLiteral("  ") + name + Blanks(width - 2 - int(name.size())) + QLatin1Char('|');
}

QString HeadLine(const char *label, const QString &value)
{
    const QString text = QLatin1String(label) + QLatin1Char(':');
    return text + Blanks(HEAD_LABEL_WIDTH - int(text.size())) + value + QLatin1Char('\n');
}

// Lets the status bar repaint while an export keeps the GUI thread busy. User input stays queued,
// so no click or key is handled in the middle of an export, but timers and posted events do run
// here.
void LetEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, PROGRESS_EVENT_MS);
}

} // namespace

void CodeProfileExport_SetFilterSource(CP_EXPORT_FILTER_SOURCE source)
{
    g_FilterSource = source;
}

CP_EXPORT_FILTERS CodeProfileExport_GetCurrentFilters()
{
    return g_FilterSource ? g_FilterSource() : CP_EXPORT_FILTERS();
}

U32 CodeProfileExport_CsvOptions(I64 format, U32 options)
{
    // Kind bits already in the options are dropped first, so that exactly one is set afterwards.
    // Format 1 with options 0x05 gives 0x0B: paths, CSV and lines. An unknown format gives the
    // function table.
    U32 result = (options & ~U32(CP_EXPORT_CSV_KINDS)) | CP_EXPORT_AS_CSV;
    switch (format) {
    case CP_CSV_LINES:
        return result | CP_EXPORT_CSV_LINES;
    case CP_CSV_INSTS:
        return result | CP_EXPORT_CSV_INSTS;
    default:
        return result | CP_EXPORT_CSV_FUNCS;
    }
}

U32 CodeProfileExport_NormalizeOptions(U32 options)
{
    return (options & CP_EXPORT_CSV_KINDS) ? options : options | CP_EXPORT_CSV_FUNCS;
}

// Reads one entry per round: blanks, then a quoted or a plain entry, then the separator. For
// 'a,b', c the result is the two entries a,b and c. Empty entries are dropped, so a,,b gives two
// as well.
QStringList CodeProfileExport_SplitItems(const QString &text)
{
    QStringList items;
    const qsizetype length = text.size();
    qsizetype at = 0;
    while (at < length) {
        // Skipped before the quote test, so that a quote after a blank still opens a quoted entry.
        while (at < length && text[at].isSpace())
            ++at;
        QString entry;
        if (at < length && (text[at] == QUOTE || text[at] == APOSTROPHE)) {
            // Project-script strings cannot hold a double quote: an apostrophe quotes as well.
            const QChar quote = text[at];
            ++at;
            while (at < length) {
                if (text[at] == quote) {
                    // A doubled quote character stands for one and does not close the entry:
                    // 'it''s' reads as it's. The other quote character is ordinary text here, and
                    // without a closing quote the entry runs to the end of the text.
                    if (at + 1 < length && text[at + 1] == quote) {
                        entry += quote;
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                entry += text[at++];
            }
            // Whatever follows the closing quote up to the separator belongs to no entry.
            while (at < length && text[at] != ITEM_SEPARATOR)
                ++at;
        } else {
            while (at < length && text[at] != ITEM_SEPARATOR)
                entry += text[at++];
            // Plain entries lose the blanks at their end here; a quoted entry keeps its own
            // blanks.
            entry = entry.trimmed();
        }
        // At the end of the text this steps one past the length, which the loop condition allows
        // for.
        ++at; // the separator
        if (!entry.isEmpty())
            items.append(entry);
    }
    return items;
}

QString CodeProfileExport_JoinItems(const QStringList &items)
{
    QStringList texts;
    for (const QString &item : items) {
        // Plain means that CodeProfileExport_SplitItems reads the text back unchanged. A quote
        // matters only as the first character: it's stays plain, while 'x is written as '''x'.
        const bool plain = !item.isEmpty() && !item.contains(ITEM_SEPARATOR) && !item.startsWith(QUOTE) &&
                           !item.startsWith(APOSTROPHE) && item.trimmed() == item;
        if (plain)
            texts.append(item);
        else
            texts.append(APOSTROPHE + QString(item).replace(APOSTROPHE, QStringLiteral("''")) + APOSTROPHE);
    }
    return texts.join(ITEM_SEPARATOR);
}

// The digits are padded with zeros to the full length, which the parser insists on: key 0x1F
// becomes #000000000000001F.
QString CodeProfileExport_KeyEntry(CP_ITEM_KEY key)
{
    return ITEM_KEY_MARK +
           QStringLiteral("%1").arg(qulonglong(key), ITEM_KEY_DIGITS, 16, QLatin1Char('0')).toUpper();
}

// Lower-case digits are accepted too. The key is written on success only, so a caller's earlier
// value survives a false return.
bool CodeProfileExport_ParseKeyEntry(const QString &entry, CP_ITEM_KEY *key)
{
    if (entry.size() != ITEM_KEY_DIGITS + 1 || entry[0] != ITEM_KEY_MARK)
        return false;
    bool ok = false;
    const qulonglong value = entry.mid(1).toULongLong(&ok, 16);
    if (ok)
        *key = value;
    return ok;
}

bool CodeProfileExport_Matches(CCodeProfileItem &item, const QString &entry)
{
    CP_ITEM_KEY key = 0;
    // An entry in the form of a key is compared by key alone and never tried as a name.
    if (CodeProfileExport_ParseKeyEntry(entry, &key))
        return item.GetKey() == key;
    const QString name = item.GetDisplayName();
    if (name == entry)
        return true;
    const QString filterText = item.GetFilterText();
    if (!filterText.isEmpty() && filterText == entry)
        return true;
    const bool fileRow =
        item.Type == CP_ITEM_FILE || item.Type == CP_ITEM_UNACCOUNTED || item.Type == CP_ITEM_NO_SOURCE;
    // The short name is tried for these row types only: main.c matches a file row shown as
    // src/main.c. Names are compared with case.
    return fileRow && FileNamePart(name) == entry;
}

QStringList CodeProfileExport_GetCsvHeader(U32 options)
{
    // Without a kind bit there is no header, and CodeProfileExport_GetCsvField gives empty cells
    // to match; CodeProfileExport_NormalizeOptions prevents that case.
    const CSV_KIND kind = ColumnKind(options);
    if (kind == CSV_KIND_NONE)
        return {};
    return QString::fromLatin1(CSV_HEADERS[kind]).split(ITEM_SEPARATOR);
}

QString CodeProfileExport_TextCell(const QString &text)
{
    return CsvCell_Quoted(text);
}

QString CodeProfileExport_GetCsvField(CCodeProfileItem &row, int column, U32 options)
{
    const CSV_KIND kind = ColumnKind(options);
    // This check also bounds the array indexes below: the highest column is 8, which is index 5 of
    // six function values and index 4 of five line values.
    if (kind == CSV_KIND_NONE || column < 0 || column >= CP_EXPORT_CSV_COLUMNS)
        return QString();
    if (column == 0)
        return CodeProfileExport_TextCell(FileText(row, options));
    if (column == 1)
        return Number(U32(row.SrcLoc.Line));
    if (column == 2)
        return CodeProfileExport_TextCell(kind == CSV_KIND_FUNCS ? row.GetDisplayName() : FunctionAt(row));
    const CP_STATS stats = row.FilteredStats();
    // The counters are unsigned, so a fetch count below the execution count would wrap to a huge
    // number; it gives 0 instead. 10 fetched and 7 executed give 3.
    const U64 notExecuted = stats.FetchCount >= stats.ExecCount ? stats.FetchCount - stats.ExecCount : 0;
    switch (kind) {
    case CSV_KIND_FUNCS: {
        const U64 values[] = {stats.NumSrcLines,  stats.SrcLinesCovered, stats.NumInsts,
                              stats.InstsCovered, stats.RunCount,        stats.ExecCount};
        return Number(values[column - 3]);
    }
    case CSV_KIND_LINES: {
        if (column == 3)
            return CodeProfileExport_TextCell(SourceContent(row));
        const U64 values[] = {stats.NumInsts, stats.InstsCovered, stats.FetchCount, stats.ExecCount,
                              notExecuted};
        return Number(values[column - 4]);
    }
    default:
        break;
    }
    switch (column) {
    case 3:
        return CodeProfileExport_TextCell(row.GetFilterText());
    case 4:
        return CodeProfileExport_TextCell(InstCache_GetInstText(row.Addr).simplified());
    case 5:
        return Number(stats.FetchCount);
    case 6:
        return Number(stats.ExecCount);
    case 7:
        return Number(notExecuted);
    default:
        return IsConditional(row);
    }
}

void CodeProfileExport_SortRows(U32 options, std::vector<CCodeProfileItem *> &rows)
{
    if (options & CP_EXPORT_CSV_FUNCS) {
        // Equal names keep every row, the one collected later first.
        std::vector<std::pair<QString, CCodeProfileItem *>> keyed;
        // Each name is lower-cased once here rather than in every comparison. Filling in reverse
        // order and then sorting stably is what puts the later row first among equal names.
        keyed.reserve(rows.size());
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            keyed.emplace_back((*it)->GetDisplayName().toLower(), *it);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            rows[i] = keyed[i].second;
        return;
    }
    // Instructions by address, lines by file and line; of equal keys the row collected last stays.
    const auto keepLastOfEqual = [&rows](auto less) {
        // Must be stable: equal rows become neighbours in the order they were collected, so the
        // last of a run is the latest one.
        std::stable_sort(rows.begin(), rows.end(), less);
        std::vector<CCodeProfileItem *> kept;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The rows are in order, so "not less than the next" means equal to it, and the row is
            // skipped. Addresses 8, 4, 8 sort to 4, 8, 8, and the second 8 is the one kept.
            if (i + 1 < rows.size() && !less(rows[i], rows[i + 1]))
                continue;
            kept.push_back(rows[i]);
        }
        rows.swap(kept);
    };
    if (options & CP_EXPORT_CSV_INSTS) {
        keepLastOfEqual(
            [](const CCodeProfileItem *a, const CCodeProfileItem *b) { return a->Addr < b->Addr; });
    } else if (options & CP_EXPORT_CSV_LINES) {
        // Filled for every row before sorting. The comparison holds references to two entries at
        // once, and a lookup that had to insert a missing row could invalidate the first of them.
        QHash<const CCodeProfileItem *, QString> files;
        for (const CCodeProfileItem *row : rows)
            files.insert(row, FileText(*row, options).toLower());
        keepLastOfEqual([&files](const CCodeProfileItem *a, const CCodeProfileItem *b) {
            const QString &fileA = files[a];
            const QString &fileB = files[b];
            if (fileA != fileB)
                return fileA < fileB;
            return U32(a->SrcLoc.Line) < U32(b->SrcLoc.Line);
        });
    }
}

QString CodeProfileExport_Grouped(U64 value)
{
    const QString digits = QString::number(qulonglong(value));
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come, so groups form from the right: for 1234567 blanks go
        // before the 2 and the 5. The test for i > 0 keeps 100 from starting with a blank.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += QLatin1Char(' ');
        text += digits[i];
    }
    return text;
}

QString CodeProfileExport_FormatRow(const QStringList &cells, const int *widths, int count)
{
    QString row;
    for (int k = 0; k < count; ++k) {
        // A missing cell reads as an empty text, so a short list still fills its columns with
        // blanks.
        const QString text = cells.value(k);
        const int pad = widths[k] - int(text.size());
        if (k > 0)
            row += QLatin1Char('|');
        if (k == 0)
            row += text + Blanks(pad);
        else
            row += Blanks(pad / 2) + text + Blanks(pad - pad / 2);
        // A cell wider than its column ends the row.
        if (pad < 0)
            break;
    }
    return row + QLatin1Char('\n');
}

QString CodeProfileExport_SeparatorLine(const int *widths, int count)
{
    QStringList dashes;
    // Widths 3, 2 and 4 give ---+--+----. The plus signs fall under the bars of the rows, which
    // also stand between the columns and are not part of a width.
    for (int k = 0; k < count; ++k)
        dashes.append(QString(std::max(widths[k], 0), QLatin1Char('-')));
    return dashes.join(QLatin1Char('+')) + QLatin1Char('\n');
}

QString CodeProfileExport_CoverageRow(const QString &name, const CP_STATS &stats, const int *widths)
{
    return NameCell(name, widths[0]) + FractionCell(widths[1], stats.SrcLinesCovered, stats.NumSrcLines) +
           QStringLiteral("  |") + FractionCell(widths[2], stats.InstsCovered, stats.NumInsts) +
           QLatin1Char('\n');
}

QString CodeProfileExport_ProfileRow(const QString &name, const CP_STATS &stats, const int *widths)
{
    // The two blanks that close each number column are part of its width, hence the - 2, so the
    // bars stay in line with the title rows.
    return NameCell(name, widths[0]) +
           RightAligned(CodeProfileExport_Grouped(stats.RunCount), widths[1] - 2) + QStringLiteral("  |") +
           RightAligned(CodeProfileExport_Grouped(stats.FetchCount), widths[2] - 2) + QStringLiteral("  \n");
}

QString CodeProfileExport_ReportHead(const QString &project, const QString &program, const QDate &date,
                                     const QString &coverage)
{
    // The C locale keeps the month names in English whatever the user's locale is.
    QString head = QStringLiteral("Telvo Code Profile Report\n\n") + HeadLine("Project", project) +
                   HeadLine("Application", program) +
                   HeadLine("Date", QLocale::c().toString(date, QStringLiteral("dd MMM yyyy")));
    if (!coverage.isEmpty())
        head += HeadLine("Trace", coverage);
    return head;
}

void CodeProfileExport_StartProgress(int maximum)
{
    // Zeroed, so the buffer holds a terminated text even if nothing is written into it.
    char text[MESSAGE_BUFFER_SIZE] = {};
    Msg_GetMessage(CP_EXPORT_MSG_EXPORTING, text, I32(sizeof text));
    StatusBarProgressStart(0, maximum, QString::fromUtf8(text));
    StatusBarProgressSetValue(1);
    LetEventsRun();
}

void CodeProfileExport_SetProgress(int value)
{
    StatusBarProgressSetValue(value);
    LetEventsRun();
}

void CodeProfileExport_EndProgress()
{
    StatusBarProgressEnd();
    LetEventsRun();
}
