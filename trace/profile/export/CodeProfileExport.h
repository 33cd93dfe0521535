#pragma once

// The code-profile export files: the option word of Export.CodeProfile, the request that the
// command hands to the exporter, the item list that names the exported rows, and the cells and
// lines of the CSV tables and of the text report. CSV files are RFC 4180 in UTF-8 with LF line
// ends: every text cell is quoted with its inner quotes doubled, and a cell that a spreadsheet
// would read as a formula starts with an apostrophe. GUI thread only.

#include "trace/profile/CodeProfileFilters.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

// The option word (the Options argument of Export.CodeProfile; its script constants carry the
// names without "CP_").
enum CP_EXPORT_OPTIONS : U32
{
    CP_EXPORT_FILE_PATHS = 0x01,     // file cells and file rows carry full paths
    CP_EXPORT_AS_CSV = 0x02,         // CSV; clear: the text report
    CP_EXPORT_CSV_FUNCS = 0x04,      // CSV rows are functions
    CP_EXPORT_CSV_LINES = 0x08,      // CSV rows are source lines
    CP_EXPORT_CSV_INSTS = 0x10,      // CSV rows are instructions
    CP_EXPORT_SELECTED_FUNCS = 0x20, // scope: the items named
    CP_EXPORT_WHOLE_APP = 0x40,      // scope: everything
    CP_EXPORT_CSV_KINDS = CP_EXPORT_CSV_FUNCS | CP_EXPORT_CSV_LINES | CP_EXPORT_CSV_INSTS,
};

// Profile.ExportCSV's formats.
enum CP_EXPORT_CSV_FORMAT : int
{
    CP_CSV_FUNCS = 0,
    CP_CSV_LINES = 1,
    CP_CSV_INSTS = 2,
};

enum : int
{
    CP_EXPORT_CSV_COLUMNS = 9,
    // The status-bar text of a running export.
    CP_EXPORT_MSG_EXPORTING = 165,
};

// The include and exclude rules whose filtered figures an export writes: the code-profile
// window's, so that a file shows what the window shows.
struct CP_EXPORT_FILTERS
{
    QList<CP_FILTER_RULE> LoadRules;
    QList<CP_FILTER_RULE> CoverageRules;
};

struct CP_EXPORT_REQUEST
{
    QString Path; // the decided path; empty: a new virtual file
    U32 Options = 0;
    QStringList Items; // entries as CodeProfileExport_SplitItems gives them
    CP_EXPORT_FILTERS Filters;
    // A missing folder of the path is made (only for a path the user typed or chose, or one
    // inside the project's folder).
    bool MakeFolders = false;
    QString ProjectPath; // the report's head
    QString ProgramPath;
    QDate Date; // the report's date; null: today
};

// The rules the code-profile window filters with now; its owner registers the source, and
// without one an export is unfiltered.
typedef CP_EXPORT_FILTERS (*CP_EXPORT_FILTER_SOURCE)();
void CodeProfileExport_SetFilterSource(CP_EXPORT_FILTER_SOURCE source);
CP_EXPORT_FILTERS CodeProfileExport_GetCurrentFilters();

// Export.CodeProfile's option word from Profile.ExportCSV's format and options.
U32 CodeProfileExport_CsvOptions(I64 format, U32 options);
// The option word as written: a function table when no kind is chosen.
U32 CodeProfileExport_NormalizeOptions(U32 options);

// ---- Item lists
// The item list is one text of comma-separated entries. An entry in double quotes or in
// apostrophes may hold commas and blanks (the inner quote character doubled); blanks around an
// entry are dropped. An entry is a
// row's key ("#" and 16 hexadecimal digits, as the export dialog writes them), or a name that a
// row carries exactly: its display name, its qualified name, or for a file row the file name.
QStringList CodeProfileExport_SplitItems(const QString &text);
// The text of a list: entries that need it in apostrophes, so that the text also fits into a
// project-script string.
QString CodeProfileExport_JoinItems(const QStringList &items);
QString CodeProfileExport_KeyEntry(CP_ITEM_KEY key);
// The key an entry names; false for a name.
bool CodeProfileExport_ParseKeyEntry(const QString &entry, CP_ITEM_KEY *key);
// Whether an entry names the row.
bool CodeProfileExport_Matches(CCodeProfileItem &item, const QString &entry);

// ---- CSV
QStringList CodeProfileExport_GetCsvHeader(U32 options);
// A text cell: quoted, inner quotes doubled, formula-leading text made inert.
QString CodeProfileExport_TextCell(const QString &text);
// The cell of a column (0 to 8) of a row; empty past the columns.
QString CodeProfileExport_GetCsvField(CCodeProfileItem &row, int column, U32 options);
// Orders the rows in place: functions by name, instructions by address (one row per
// address), lines by file and line (one row per line).
void CodeProfileExport_SortRows(U32 options, std::vector<CCodeProfileItem *> &rows);

// ---- Text report
struct CP_REPORT_TABLE
{
    int Widths[3] = {0, 0, 0};
    QString Titles[3];
};
// "999", "1 000", "1 234 567".
QString CodeProfileExport_Grouped(U64 value);
// A title or group row: the first cell left-aligned, the others centred, "|" between them.
QString CodeProfileExport_FormatRow(const QStringList &cells, const int *widths, int count);
QString CodeProfileExport_SeparatorLine(const int *widths, int count);
QString CodeProfileExport_CoverageRow(const QString &name, const CP_STATS &stats, const int *widths);
QString CodeProfileExport_ProfileRow(const QString &name, const CP_STATS &stats, const int *widths);
// The head: title, project, application and date ("dd MMM yyyy", C locale), then, for a profile
// of only the newest part of a run, a "Trace:" line with `coverage` (empty: no such line, so a
// report of a whole run keeps its layout).
QString CodeProfileExport_ReportHead(const QString &project, const QString &program, const QDate &date,
                                     const QString &coverage = QString());

// ---- Progress on the status bar; each lets pending non-input events run briefly.
void CodeProfileExport_StartProgress(int maximum);
void CodeProfileExport_SetProgress(int value);
void CodeProfileExport_EndProgress();

// Builds a hidden export dialog, hands it the request and writes the file; false (logged)
// when no file was written.
// `writtenName` receives the name FileExported announces (a virtual file's generated name).
bool CodeProfileExport_Run(const CP_EXPORT_REQUEST &request, QString *writtenName);
