#include "search/pattern/WildcardPattern.h"

namespace {
// One code point as a regular-expression atom that means exactly that character, inside or outside
// a set. ASCII letters and digits stand for themselves; everything else is written by its number, so
// no character can take a special meaning.
QString literalAtom(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        return QString(QChar(char16_t(c)));
    return QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
}

// What the atoms become when matches must stay within one line of a joined text.
const QLatin1String kNoMatch("(?!)");        // a line feed in the text: a line never holds one
const QLatin1String kNotLineFeed("(?!\\n)"); // before a set, whose ranges may span '\n'

// A character of the search text outside a set.
QString textAtom(char32_t c, bool withinLine)
{
    return withinLine && c == U'\n' ? QString(kNoMatch) : literalAtom(c);
}

// Converts the set that opens at wildcard[open] ('['). Returns the index after its closing ']', or
// -1 when the set never closes (the caller then takes the '[' literally).
qsizetype convertSet(const QList<uint> &wildcard, qsizetype open, bool withinLine, QString &regex)
{
    qsizetype i = open + 1;
    const bool negated = i < wildcard.size() && (wildcard[i] == U'!' || wildcard[i] == U'^');
    if (negated)
        ++i;
    const qsizetype firstMember = i;
    QString members;
    while (i < wildcard.size()) {
        const char32_t c = wildcard[i];
        if (c == U']' && i > firstMember) {
            if (withinLine)
                regex += kNotLineFeed;
            // A set whose every range was reversed has no member: it matches nothing (or, negated,
            // any character).
            if (members.isEmpty())
                regex += negated ? QStringLiteral(".") : QStringLiteral("(?!)");
            else
                regex += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + members + u']';
            return i + 1;
        }
        // A '-' between two members makes a range; at either end of the set it is a member.
        if (i + 2 < wildcard.size() && wildcard[i + 1] == U'-' && wildcard[i + 2] != U']') {
            const char32_t last = wildcard[i + 2];
            if (c <= last)
                members += literalAtom(c) + u'-' + literalAtom(last);
            i += 3;
        } else {
            members += literalAtom(c);
            ++i;
        }
    }
    return -1;
}
// Literal text, one atom per code point.
QString escapeLiteral(const QString &text, bool withinLine)
{
    QString regex;
    for (char32_t c : text.toUcs4())
        regex += textAtom(c, withinLine);
    return regex;
}
} // namespace

QString WildcardPattern_ToRegex(const QString &wildcardText, bool withinLine)
{
    const QList<uint> wildcard = wildcardText.toUcs4();
    QString regex;
    regex.reserve(wildcardText.size() * 2);
    for (qsizetype i = 0; i < wildcard.size(); ++i) {
        const char32_t c = wildcard[i];
        if (c == U'\\') {
            // An escaped character (or a trailing backslash) is literal text.
            regex += textAtom(i + 1 < wildcard.size() ? wildcard[++i] : c, withinLine);
        } else if (c == U'*' || c == U'?') {
            // The expression is built with '.' matching line ends too: a wildcard crosses everything
            // but, within a line, the line feed that ends it.
            const QLatin1String any = withinLine ? QLatin1String("[^\\n]") : QLatin1String(".");
            regex += any;
            if (c == U'*')
                regex += u'*';
        } else if (c == U'[') {
            const qsizetype after = convertSet(wildcard, i, withinLine, regex);
            if (after < 0)
                regex += literalAtom(c);
            else
                i = after - 1;
        } else {
            regex += textAtom(c, withinLine);
        }
    }
    return regex;
}

QRegularExpression WildcardPattern_Build(const QString &text, unsigned flags)
{
    const bool withinLine = flags & WILDCARD_PATTERN_WITHIN_LINE;
    QString body = (flags & WILDCARD_PATTERN_WILDCARDS) ? WildcardPattern_ToRegex(text, withinLine)
                                                        : escapeLiteral(text, withinLine);
    if (flags & WILDCARD_PATTERN_WHOLE_WORD)
        body = QStringLiteral("\\b(?:") + body + QStringLiteral(")\\b");
    QRegularExpression::PatternOptions options =
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption;
    if (!(flags & WILDCARD_PATTERN_MATCH_CASE))
        options |= QRegularExpression::CaseInsensitiveOption;
    if (flags & WILDCARD_PATTERN_MINIMAL)
        options |= QRegularExpression::InvertedGreedinessOption;
    return QRegularExpression(body, options);
}

namespace {
bool insideSurrogatePair(const QString &line, qsizetype column)
{
    return column > 0 && column < line.size() && line.at(column).isLowSurrogate() &&
           line.at(column - 1).isHighSurrogate();
}
} // namespace

qsizetype WildcardPattern_NextColumn(const QString &line, qsizetype column)
{
    ++column;
    return insideSurrogatePair(line, column) ? column + 1 : column;
}

QRegularExpressionMatch WildcardPattern_MatchFrom(const QRegularExpression &pattern, const QString &line,
                                                  qsizetype from)
{
    if (from < 0 || from > line.size())
        return {};
    if (insideSurrogatePair(line, from))
        ++from;
    return pattern.match(line, from);
}

QRegularExpressionMatch WildcardPattern_MatchNonEmptyFrom(const QRegularExpression &pattern,
                                                          const QString &line, qsizetype from)
{
    while (from <= line.size()) {
        QRegularExpressionMatch match = WildcardPattern_MatchFrom(pattern, line, from);
        if (!match.hasMatch() || match.capturedLength() > 0)
            return match;
        from = WildcardPattern_NextColumn(line, match.capturedStart());
    }
    return {};
}

QRegularExpressionMatch WildcardPattern_MatchBefore(const QRegularExpression &pattern, const QString &line,
                                                    qsizetype from)
{
    if (from < 0 || from > line.size())
        from = line.size();
    // Walk forward and keep the last match that starts in range: each match found from column c is
    // the leftmost one at or after c, so every start is seen once.
    QRegularExpressionMatch last;
    qsizetype column = 0;
    while (column <= from) {
        QRegularExpressionMatch match = pattern.match(line, column);
        if (!match.hasMatch() || match.capturedStart() > from)
            break;
        column = WildcardPattern_NextColumn(line, match.capturedStart());
        last = std::move(match);
    }
    return last;
}
