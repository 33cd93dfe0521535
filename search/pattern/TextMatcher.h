#pragma once
// A search text compiled for searching many text lines at once: the lines joined by '\n' into one
// UTF-8 text, searched in one pass instead of one expression call per line. The matches are those a
// search of each line on its own finds (WildcardPattern_MatchFrom from column 0, then from one
// column past each match's start, so overlapping matches are all there): no match crosses a line
// end, an empty match counts, and columns and lengths are UTF-16 columns of the line, as in a
// QString.
//
// Literal text (no wildcards) is found by a byte search over the UTF-8 text, ignoring ASCII case by
// folding a copy of the text; a text whose matching needs Unicode (case folding of non-ASCII letters,
// word boundaries beside non-ASCII characters) goes through the expression instead, so both ways
// give the same matches. One matcher serves one thread at a time; it keeps its buffers from text to
// text, so a walk over many files allocates them once.

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <functional>

// How a matcher finds its text.
enum TEXT_MATCHER_ROUTE
{
    TEXT_MATCHER_EXPRESSION, // wildcards, an empty text, a line feed, or non-ASCII text whose case or
                             // word boundaries matter
    TEXT_MATCHER_BYTES,      // other literal text: a byte search wherever the searched text allows it
};

struct TEXT_MATCHER
{
    TEXT_MATCHER_ROUTE Route = TEXT_MATCHER_EXPRESSION;
    QRegularExpression Pattern; // the search text's expression, kept within a line
    // TEXT_MATCHER_BYTES: the text in UTF-8, in ASCII lower case when case is ignored.
    QByteArray Needle;
    bool IgnoreCase = false;
    bool WholeWord = false;
    // The needle holds a letter that a non-ASCII character matches when case is ignored.
    bool FoldsBeyondAscii = false;

    // Buffers kept from text to text.
    QByteArray Valid;  // a text that was not valid UTF-8, decoded and encoded again
    QByteArray Folded; // the text in ASCII lower case
    QString Decoded;   // the text as UTF-16, for the expression
    QByteArray Line;   // a line of the decoded text in UTF-8 again, for its matches
};

// One match: the line (0-based index of the text line), its UTF-16 column and length, and the
// line's text (without its line feed) as valid UTF-8 bytes, which stay valid only until the callback
// returns. NewLine marks the first match of a line, so that a caller that keeps the lines' texts
// keeps each line once; the text is decoded only where it is shown (TextMatcher_DecodeLine).
struct TEXT_MATCH
{
    qsizetype Line = 0;
    qsizetype Column = 0;
    qsizetype Length = 0;
    QByteArrayView LineUtf8;
    bool NewLine = false;
};

// Returns false to stop the search.
using TEXT_MATCH_CALLBACK = std::function<bool(const TEXT_MATCH &match)>;

// The matcher for a search text and its WILDCARD_PATTERN_FLAG bits.
TEXT_MATCHER TextMatcher_Build(const QString &text, unsigned flags);

// Reports every match of text (lines joined by '\n', UTF-8) in order of position. The text is taken
// as it stands: invalid bytes are replacement characters, as QString::fromUtf8 reads them, and a
// byte order mark at the start is a character of the first line. Returns the number of matches.
qsizetype TextMatcher_ForEach(TEXT_MATCHER &matcher, QByteArrayView text, const TEXT_MATCH_CALLBACK &onMatch);

// A line's text as a match gave it (LineUtf8), as the search saw it: a byte order mark stays the
// character it is.
QString TextMatcher_DecodeLine(QByteArrayView lineUtf8);
