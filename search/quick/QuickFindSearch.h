#pragma once

// The search behind quick find, without widgets: the pattern of a search text and its options, the
// rows of Text mode (one per match of each document line) with prefix sums from rows to lines, the
// ranking of names, the shown names of source files, and the popup's placement as a function of
// rectangles. Pure functions; GUI thread or any other.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What the popup lists.
enum QUICK_FIND_LIST_MODES : int
{
    QUICK_FIND_LIST_FUNCTION = 0,
    QUICK_FIND_LIST_GLOBAL_DATA = 1,
    QUICK_FIND_LIST_SOURCE_FILE = 2,
    QUICK_FIND_LIST_TEXT = 3,
    QUICK_FIND_NO_MODE = -1, // a key that chooses no mode
};

// The options of a search text.
struct QUICK_FIND_OPTIONS
{
    bool MatchCase = false;
    bool MatchWord = false;
    bool UseRegexp = false; // wildcards: `*`, `?`, `[...]`, `\` escapes
};

// The pattern of a text: wildcards or escaped text (whole words when asked, not with wildcards),
// case-sensitive only with Match Case, `*` taking as little as it can. Empty text: an empty pattern.
QRegularExpression QuickFind_BuildPattern(const QString &text, const QUICK_FIND_OPTIONS &options);

// The first non-empty match of pattern in text at or after column from, or none. A pattern that also
// matches the empty string (as `*` does) is searched on past its empty matches, so a line yields at
// most one row per real match, never one per column.
QRegularExpressionMatch QuickFind_MatchFrom(const QRegularExpression &pattern, const QString &text,
                                            qsizetype from);

// Text mode's rows over a document's lines: each line trimmed, listed once per match (overlapping
// matches included) or once when it has none.
struct QUICK_FIND_TEXT_ROWS
{
    QStringList Strings;       // per row: the trimmed line
    QList<int> MatchStarts;    // per row: the column its own match is searched from
    QList<int> Indents;        // per line: where the trimmed text starts in the line
    QList<qsizetype> RowStart; // per line, plus one: the first row of the line (prefix sums)
};
QUICK_FIND_TEXT_ROWS QuickFind_BuildTextRows(const QStringList &lines, const QRegularExpression &pattern);
// The document line of a row (the last line beyond the rows; -1 for -1), by the prefix sums.
int QuickFind_LineOfRow(const QUICK_FIND_TEXT_ROWS &rows, qsizetype row);

// The current-match view's rows around a document line: from `around` lines before it to `around`
// after, each as its indent in blanks and its trimmed text; a line outside the document is an empty
// row. Nothing for a line below 0.
QStringList QuickFind_ContextLines(const QUICK_FIND_TEXT_ROWS &rows, int line, int around);

// Ranking of two accepted names for an ascending sort: exact-case matches first, then the earlier
// first match; true when a comes before b. Equal ranks are not less (a stable sort keeps them).
bool QuickFind_RanksBefore(const QString &a, const QString &b, const QRegularExpression &pattern);

// The order of names sorted by their lower-case form (by character code); equal names keep the later
// entry first. Returns indices into names.
QList<qsizetype> QuickFind_LowerCaseOrder(const QStringList &names);

// Source files: the paths cleaned and sorted by lower-case file name (equal names keep the later
// path first), and each path's shown name: its file name, followed by " (folder)" when a neighbour
// in that order has the same file name.
struct QUICK_FIND_SOURCE_FILES
{
    QStringList Paths;
    QStringList Names;
};
QUICK_FIND_SOURCE_FILES QuickFind_SourceFiles(const QStringList &paths);
