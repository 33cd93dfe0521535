// Quick find's pattern, Text-mode rows, ranking, source-file names and placement.

#include "search/quick/QuickFindSearch.h"

#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "search/pattern/WildcardPattern.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>

namespace {

// Turns a search text and its options into a pattern, then uses that pattern to split a document
// into rows or to rank names. Row building and ranking both search through QuickFind_MatchFrom, so
// an empty pattern matches nothing in either. The line lookup and the context view read the
// finished rows and rely on RowStart holding one entry more than there are lines. A name without a
// match gets INT_MAX as its column, which sorts it after real matches.
constexpr qsizetype NO_MATCH_POSITION = INT_MAX;

// Column of the first match, NO_MATCH_POSITION when there is none.
qsizetype FirstMatch(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = QuickFind_MatchFrom(pattern, text, 0);
    return match.hasMatch() ? match.capturedStart() : NO_MATCH_POSITION;
}

} // namespace

QList<qsizetype> QuickFind_LowerCaseOrder(const QStringList &keys)
{
    QList<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    QStringList lower;
    lower.reserve(keys.size());
    for (const QString &key : keys)
        lower.append(key.toLower());
    // Distinct indices never compare equal: on equal keys the higher index wins. Keys "B.c",
    // "a.c", "b.c" give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&lower](qsizetype a, qsizetype b) {
        const int compared = QString::compare(lower[a], lower[b], Qt::CaseSensitive);
        return compared != 0 ? compared < 0 : a > b;
    });
    return order;
}

QRegularExpression QuickFind_BuildPattern(const QString &text, const QUICK_FIND_OPTIONS &options)
{
    unsigned flags = WILDCARD_PATTERN_MINIMAL;
    if (options.MatchCase)
        flags |= WILDCARD_PATTERN_MATCH_CASE;
    // Wildcards win over whole words: with both options set, MatchWord has no effect.
    if (options.UseRegexp)
        flags |= WILDCARD_PATTERN_WILDCARDS;
    else if (options.MatchWord)
        flags |= WILDCARD_PATTERN_WHOLE_WORD;
    return WildcardPattern_Build(text, flags);
}

QRegularExpressionMatch QuickFind_MatchFrom(const QRegularExpression &pattern, const QString &text,
                                            qsizetype from)
{
    // An empty expression would match at every column, so it is answered here with no match; Text
    // mode then lists each line once.
    if (pattern.pattern().isEmpty())
        return {};
    return WildcardPattern_MatchNonEmptyFrom(pattern, text, std::max<qsizetype>(from, 0));
}

QUICK_FIND_TEXT_ROWS QuickFind_BuildTextRows(const QStringList &lines, const QRegularExpression &pattern)
{
    QUICK_FIND_TEXT_ROWS rows;
    rows.Indents.reserve(lines.size());
    rows.RowStart.reserve(lines.size() + 1);
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // Trimmed text starts with a non-blank, so its first occurrence is the indent. A blank
        // line trims to an empty string, found at column 0.
        rows.Indents.append(int(std::max<qsizetype>(0, line.indexOf(trimmed))));
        rows.RowStart.append(rows.Strings.size());
        qsizetype matches = 0;
        for (qsizetype from = 0;;) {
            const QRegularExpressionMatch match = QuickFind_MatchFrom(pattern, trimmed, from);
            if (!match.hasMatch())
                break;
            rows.Strings.append(trimmed);
            // Stores where the search began, not where the match lies; searching again from this
            // column finds this row's own match.
            rows.MatchStarts.append(int(from));
            ++matches;
            // Steps on from the match's start, not its end, so that overlapping matches count:
            // "aa" in "aaa" gives two rows, searched from columns 0 and 1.
            from = WildcardPattern_NextColumn(trimmed, match.capturedStart());
        }
        if (matches == 0) {
            rows.Strings.append(trimmed);
            rows.MatchStarts.append(0);
        }
    }
    // The closing entry is the total row count. Two lines with two rows and one row give 0, 2, 3.
    rows.RowStart.append(rows.Strings.size());
    return rows;
}

int QuickFind_LineOfRow(const QUICK_FIND_TEXT_ROWS &rows, qsizetype row)
{
    if (row < 0 || rows.RowStart.size() < 2)
        return -1;
    const qsizetype lines = rows.RowStart.size() - 1;
    // The last line whose first row is not past the row.
    const auto next = std::upper_bound(rows.RowStart.begin(), rows.RowStart.end() - 1, row);
    return int(std::min<qsizetype>(next - rows.RowStart.begin() - 1, lines - 1));
}

QStringList QuickFind_ContextLines(const QUICK_FIND_TEXT_ROWS &rows, int line, int around)
{
    QStringList context;
    if (line < 0)
        return context;
    const qsizetype lines = rows.RowStart.size() - 1;
    for (int shown = line - around; shown <= line + around; ++shown) {
        // Padding with empty rows keeps the result at 2 * around + 1 entries, with the requested
        // line always in the middle.
        if (shown < 0 || shown >= lines)
            context.append(QString());
        else
            context.append(QString(rows.Indents.value(shown), QLatin1Char(' ')) +
                           rows.Strings.value(rows.RowStart[shown]));
    }
    return context;
}

bool QuickFind_RanksBefore(const QString &a, const QString &b, const QRegularExpression &pattern)
{
    // For "foo" without Match Case, "xfoo" comes before "Foo": only the first has an exact-case
    // match, although the second matches earlier when case is ignored.
    if (pattern.patternOptions() & QRegularExpression::CaseInsensitiveOption) {
        QRegularExpression exact(pattern);
        exact.setPatternOptions(pattern.patternOptions() & ~QRegularExpression::CaseInsensitiveOption);
        const qsizetype exactA = FirstMatch(exact, a);
        const qsizetype exactB = FirstMatch(exact, b);
        if (exactA != exactB)
            return exactA < exactB;
    }
    return FirstMatch(pattern, a) < FirstMatch(pattern, b);
}

QUICK_FIND_SOURCE_FILES QuickFind_SourceFiles(const QStringList &paths)
{
    QStringList cleaned;
    QStringList names;
    for (const QString &path : paths) {
        cleaned.append(VFile::CleanPath(path));
        names.append(VFile::GetFileName(cleaned.last()));
    }
    QUICK_FIND_SOURCE_FILES files;
    for (qsizetype index : QuickFind_LowerCaseOrder(names))
        files.Paths.append(cleaned[index]);
    for (qsizetype i = 0; i < files.Paths.size(); ++i) {
        const QString name = VFile::GetFileName(files.Paths[i]);
        // Names are compared with their case here, unlike in the sort, so Main.c beside main.c
        // gets no folder. For a/util.c and b/util.c the later path comes first and both show their
        // folder.
        const bool twin = (i > 0 && VFile::GetFileName(files.Paths[i - 1]) == name) ||
                          (i + 1 < files.Paths.size() && VFile::GetFileName(files.Paths[i + 1]) == name);
        files.Names.append(
            twin ? name + QLatin1Char(' ') + Util::Parenthesize(VFile::GetDirPath(files.Paths[i])) : name);
    }
    return files;
}
