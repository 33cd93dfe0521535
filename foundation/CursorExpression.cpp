/*
 * Finds names, C expressions and block ends around a cursor by looking at characters alone, so
 * braces and brackets in strings or comments count like any others. The expression lookup first
 * narrows the text to a stretch around the cursor, then runs one shared pattern over it and cuts
 * the match that reaches the cursor. Positions lie between characters: 0 is before the first one,
 * and the text length is still valid.
 */
#include "foundation/CursorExpression.h"

#include <QRegularExpression>

namespace Util {

namespace {

bool IsAsciiIdentChar(QChar c)
{
    // Plain code ranges are compared because QChar::isLetter would also accept letters outside
    // ASCII.
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Characters an expression under the cursor may be made of, blanks and index
// brackets included.
bool IsExpressionChar(QChar c)
{
    const ushort u = c.unicode();
    return IsAsciiIdentChar(c) || u == '>' || u == '<' || u == '~' || u == ' ' || u == '[' || u == ']' ||
           u == '-' || u == '.' || u == ':';
}

// A name, its member chain, index expressions and further members.
const QRegularExpression &ExpressionPattern()
{
    static const QRegularExpression pattern = [] {
        const QString name = QStringLiteral("(?:[a-zA-Z_><~0-9]+)");
        const QString joiner = QStringLiteral("->|\\.|::");
        const QString chain =
            name + QStringLiteral("(?:(?:") + joiner + QStringLiteral(")") + name + QStringLiteral(")*");
        // An index holds a single chain with optional blanks around it, as in "[ i.j ]". Operators
        // and nested brackets do not fit, so "a[b[1]]" gives two matches, "a" and "b[1]".
        const QString indexes = QStringLiteral("((?:\\[\\s*") + chain + QStringLiteral("\\s*\\])+)*");
        const QString members =
            QStringLiteral("(?:") + QStringLiteral("->|\\.") + chain + indexes + QStringLiteral(")*");
        return QRegularExpression(chain + indexes + members);
    }();
    return pattern;
}

const QRegularExpression &MemberStartPattern()
{
    static const QRegularExpression pattern(QStringLiteral("->|\\.|::|\\["));
    return pattern;
}

} // namespace

int FindClosingBrace(const QString &text, int position)
{
    if (position < 0 || position > text.size())
        return -1;
    // The depth starts at 1 for the block that is already open. In "a{b}c}" from position 0 it
    // goes to 2, back to 1 at index 3 and to 0 at index 5, which is returned.
    int depth = 1;
    for (int i = position; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('{')) {
            ++depth;
        } else if (text.at(i) == QLatin1Char('}')) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

QString GetScopedWordAt(const QString &text, int position, int *start, int *length)
{
    const int at = qBound(0, position, int(text.size()));
    int left = at;
    // Going left takes in qualifiers, going right does not: in "foo.bar" position 5 gives
    // "foo.bar", but position 2 gives only "foo".
    while (left > 0 && (IsAsciiIdentChar(text.at(left - 1)) || text.at(left - 1) == QLatin1Char('.') ||
                        text.at(left - 1) == QLatin1Char(':')))
        --left;
    int right = at;
    while (right < text.size() && IsAsciiIdentChar(text.at(right)))
        ++right;
    if (start)
        *start = left;
    if (length)
        *length = right - left;
    return text.mid(left, right - left);
}

bool IsInsideBrackets(const QString &text, int position)
{
    const int end = qBound(0, position, int(text.size()));
    int i = qMax(position - 1, 0);
    while (i >= 0 && i < text.size() && IsExpressionChar(text.at(i)))
        --i;
    int opened = 0;
    int closed = 0;
    for (int k = i + 1; k < end; ++k) {
        if (text.at(k) == QLatin1Char('['))
            ++opened;
        else if (text.at(k) == QLatin1Char(']'))
            ++closed;
    }
    // For "a[b" at position 3 one bracket is open and none closed, so the result is true; for
    // "a[b]" at position 4 the counts are equal and it is false.
    return closed < opened;
}

QString GetExpressionAt(const QString &text, int position, int *start, int *length)
{
    if (start)
        *start = 0;
    if (length)
        *length = 0;
    if (position < 0 || position > text.size())
        return QString();
    int from = position;
    while (from > 0 && IsExpressionChar(text.at(from - 1)))
        --from;
    // No match can reach past the stretch of expression characters and blanks
    // around the position, so only that stretch is searched, in one pass.
    int end = position;
    while (end < text.size() && (IsExpressionChar(text.at(end)) || text.at(end).isSpace()))
        ++end;
    const QString stretch = text.mid(from, end - from);
    const bool insideBrackets = IsInsideBrackets(text, position);
    // Where a match that reaches the position is cut: at the closing "]" of the
    // index the cursor is in, else before the next member or index.
    const int close = insideBrackets ? int(text.indexOf(QLatin1Char(']'), position)) : -1;
    const int member = insideBrackets ? -1 : int(text.indexOf(MemberStartPattern(), position));
    QRegularExpressionMatchIterator matches = ExpressionPattern().globalMatch(stretch);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const int m = from + int(match.capturedStart());
        int n = int(match.capturedLength());
        if (n <= 0 || m > position)
            break;
        if (insideBrackets) {
            // The whole index is kept although the cursor is in the middle of it: in "v[i].x" at
            // position 3 the "]" is at 3, so n becomes 4 and the result is "v[i]".
            if (close >= 0)
                n = close + 1 - m;
        } else if (member >= 0 && member - m < n) {
            // In "a.b.c" at position 2 the match is 5 long, but the next member starts at 3, so n
            // becomes 3 and the result is "a.b".
            n = member - m;
        }
        if (m + n >= position) {
            if (start)
                *start = m;
            if (length)
                *length = n;
            return text.mid(m, n);
        }
    }
    return QString();
}

} // namespace Util
