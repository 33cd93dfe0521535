#pragma once
// Search patterns: the user's text with its options turned into one QRegularExpression.
// Qt 6 has no wildcard mode of its own that suits a text search (its wildcard conversion keeps `*`
// and `?` inside one path component and takes a backslash literally), so the shell-style syntax is
// converted here, in one place, for every search of the program:
//   `*`      any run of characters, "/" included;
//   `?`      any one character, "/" included;
//   `[...]`  a set: ranges `a-z`, a leading `!` or `^` negates, a `]` right after the opening (or after
//            the negation) is a member; a backslash inside a set is a member too;
//   `\c`     the character c itself (so `\*`, `\?`, `\[`, `\\`); a backslash at the end is itself.
// A `[` without its closing `]` is an ordinary character.

#include <QRegularExpression>
#include <QString>

// How a search text is read. Combine with |.
enum WILDCARD_PATTERN_FLAG : unsigned
{
    WILDCARD_PATTERN_LITERAL = 0, // the text as it stands
    WILDCARD_PATTERN_MATCH_CASE = 1u << 0,
    WILDCARD_PATTERN_WHOLE_WORD = 1u << 1, // the match starts and ends at a word boundary
    WILDCARD_PATTERN_WILDCARDS = 1u << 2,  // the syntax above instead of literal text
    WILDCARD_PATTERN_MINIMAL = 1u << 3,    // `*` takes as little as it can
    // No match takes a line feed: for text lines joined by '\n' into one text, where every match
    // must lie within one line, as when each line is searched on its own.
    WILDCARD_PATTERN_WITHIN_LINE = 1u << 4,
};

// The regular-expression text (unanchored) that matches what the wildcard text describes; with
// withinLine no part of it takes a line feed.
QString WildcardPattern_ToRegex(const QString &wildcard, bool withinLine = false);

// The compiled pattern for a search text and its WILDCARD_PATTERN_FLAG bits. Always valid: every
// wildcard text converts to a valid expression, and literal text is escaped.
QRegularExpression WildcardPattern_Build(const QString &text, unsigned flags);

// The column where a search resumes one character past column: a character beyond the BMP takes
// two columns (a surrogate pair), and no search may start between them, where nothing would match.
qsizetype WildcardPattern_NextColumn(const QString &line, qsizetype column);

// The first match of pattern in line at or after column from, or an invalid (hasMatch() false)
// match. A column inside a surrogate pair starts at the character after it. An empty match counts
// as a match: callers that walk a line step to WildcardPattern_NextColumn past it.
QRegularExpressionMatch WildcardPattern_MatchFrom(const QRegularExpression &pattern, const QString &line,
                                                  qsizetype from);

// The first non-empty match of pattern in line at or after column from, or none: a pattern that
// can match nothing (as `*` can at a line's end) is searched on past its empty matches, so an empty
// match never hides a real one further on.
QRegularExpressionMatch WildcardPattern_MatchNonEmptyFrom(const QRegularExpression &pattern,
                                                          const QString &line, qsizetype from);

// The last match of pattern in line that starts at or before column from (from < 0: the line's
// end); leftmost-longest at that start, as a forward search finds it.
QRegularExpressionMatch WildcardPattern_MatchBefore(const QRegularExpression &pattern, const QString &line,
                                                    qsizetype from);
