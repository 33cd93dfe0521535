/*
 * Takes texts apart and rebuilds them: quotes, words at a position, delimiters, columns and lists
 * of lines. The functions leave their input untouched and build on one another: Quote strips
 * through Unquote, RemoveEnclosed finds both ends of a pair with IndexOfAny, and WrapText starts
 * from the words of SplitWords. No state is shared except the letter table, which is built on
 * first use and only read afterwards. Positions count UTF-16 units of the QString.
 */
#include "foundation/TextUtil.h"

#include "foundation/CString.h"
#include "foundation/SrcLoc.h"

#include <QRegularExpression>

#include <algorithm>

namespace Util {

namespace {

constexpr QChar kQuote = QLatin1Char('"');
constexpr int kWrapWidth = 46;

// Plain ASCII ranges, so an accented letter ends a word. With "#" included, "#define" is one word.
bool IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '#';
}

} // namespace

QString Unquote(const QString &text)
{
    qsizetype start = text.startsWith(kQuote) ? 1 : 0;
    qsizetype end = text.size();
    // The test against start keeps a lone quote from being counted twice: start and end are both 1
    // then, and the result is empty.
    if (end > start && text.at(end - 1) == kQuote)
        end--;
    return text.mid(start, end - start);
}

QString Quote(const QString &text)
{
    // Stripping first also completes a half-quoted text: a text with only a leading quote comes
    // out with one at each end.
    return kQuote + Unquote(text) + kQuote;
}

QString QuotePathIfNeeded(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (!path.contains(QLatin1Char(' ')))
        return path;
    if (path.size() >= 2 && path.startsWith(kQuote) && path.endsWith(kQuote))
        return path;
    return Quote(path);
}

QString Parenthesize(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QLatin1Char('(') + text + QLatin1Char(')');
}

QString AppendPeriod(const QString &text)
{
    if (text.endsWith(QLatin1Char('.')))
        return text;
    return text + QLatin1Char('.');
}

QString GetFirstWord(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        start++;
    if (start == text.size())
        return QString();
    // Only a space ends the word, while any white space is skipped before it: "a", tab, "b c"
    // gives "a", tab, "b".
    qsizetype end = text.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

QString GetWordAt(const QString &text, int pos, int *start, int *length)
{
    const int size = int(text.size());
    int first = pos;
    int end = pos;
    // Looking back from pos lets a position just behind a word find it: in "ab cd", pos 2 is the
    // space, first moves to 0, end stays at 2 and the word is "ab". Outside the text neither loop
    // runs, so start is pos and the length 0.
    if (pos > 0 && pos < size) {
        while (first > 0 && IsWordChar(text.at(first - 1)))
            first--;
    }
    if (pos >= 0 && pos < size) {
        while (end < size && IsWordChar(text.at(end)))
            end++;
    }
    if (start)
        *start = first;
    if (length)
        *length = end - first;
    return end > first ? text.mid(first, end - first) : QString();
}

QString GetIncludeNameAt(const QString &text, int pos, int *start, int *length)
{
    int nameStart = -1;
    int nameLength = 0;
    const int size = int(text.size());
    if (size > 0 && pos >= 0) {
        // Clamped so that a caret behind the last character still belongs to the text.
        const int at = std::min(pos, size - 1);
        // With no line feed before the position, lastIndexOf gives -1 and the line starts at 0.
        const int lineStart = int(text.lastIndexOf(QLatin1Char('\n'), at)) + 1;
        int lineEnd = int(text.indexOf(QLatin1Char('\n'), lineStart));
        if (lineEnd < 0)
            lineEnd = size;
        int open = lineStart;
        while (open < lineEnd && text.at(open) != kQuote && text.at(open) != QLatin1Char('<'))
            open++;
        // Starts behind the opening mark, as a quote would otherwise close itself. In #include
        // "a.h" open is 9 and close 13, which gives start 10 and length 3.
        int close = open + 1;
        while (close < lineEnd && text.at(close) != kQuote && text.at(close) != QLatin1Char('>'))
            close++;
        // Both marks must lie on this line; an unclosed name counts as none.
        if (open < lineEnd && close < lineEnd) {
            nameStart = open + 1;
            nameLength = close - nameStart;
        }
    }
    if (start)
        *start = nameStart;
    if (length)
        *length = nameLength;
    return nameStart >= 0 ? text.mid(nameStart, nameLength) : QString();
}

int IndexOfAny(const QString &text, const QString &chars, int from)
{
    for (qsizetype i = std::max(from, 0); i < text.size(); i++) {
        if (chars.contains(text.at(i)))
            return int(i);
    }
    return -1;
}

QString RemoveEnclosed(const QString &text, const QString &delimiters)
{
    QString result = text;
    for (;;) {
        const int open = IndexOfAny(result, delimiters, 0);
        if (open < 0)
            break;
        // Delimiters pair up in order of appearance, whatever their kind: "f(a(b)c)" with "()"
        // first loses "(a(", then ")c)", and leaves "fb". A last one without a partner stays. Each
        // round removes at least two characters, so the loop ends.
        const int close = IndexOfAny(result, delimiters, open + 1);
        if (close < 0)
            break;
        result.remove(open, close - open + 1);
    }
    return result;
}

QString ExpandTabs(const QString &text, int width)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString result = text;
    // Each tab gets the same number of spaces, whatever column it stands in.
    return result.replace(QLatin1Char('\t'), QLatin1String(Str_GetSpaces(width)));
}

int ColumnToIndex(const QString &line, int column, int tabWidth)
{
    const int count = int(line.size());
    // A limit of at least 1 also means the line is not empty, so the loop may read index 0 before
    // any test.
    const int limit = std::min(column, count);
    if (limit <= 0)
        return 0;
    int index = 0;
    int width = 0;
    do {
        // A tab adds tabWidth in all, the last unit through the common width++ below. For "a",
        // tab, "bc" with width 4 and column 3, the width goes 1, then 5, and the result is 2: a
        // column inside a tab maps to the character behind it.
        if (line.at(index) == QLatin1Char('\t'))
            width += tabWidth - 1;
        index++;
        if (index >= count)
            return index;
        width++;
    } while (width < limit);
    return index;
}

QString GetTextBetween(const CSrcLoc &locA, const CSrcLoc &locB)
{
    const QString text = CSrcLoc::GetDocText(locA, false);
    const int from = CSrcLoc::GetTextOffset(text, locA.Line, locA.Column);
    // In the same file both offsets are measured in the one text fetched above.
    const int to = locB.FileNo == locA.FileNo ? CSrcLoc::GetTextOffset(text, locB.Line, locB.Column)
                                              : CSrcLoc::GetTextOffset(locB);
    // Since from is not negative past the first test, the second also catches a negative to.
    if (from < 0 || to < from)
        return QString();
    return text.mid(from, to - from);
}

QStringList SplitWords(const QString &text)
{
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList WrapText(const QString &text)
{
    const QStringList words = SplitWords(text);
    if (words.isEmpty())
        return QStringList();
    QString wrapped = words.first();
    // Characters still free on the current line. It turns negative after a word longer than the
    // limit, which forces the next word onto a new line.
    qsizetype room = kWrapWidth - wrapped.size();
    for (qsizetype i = 1; i < words.size(); i++) {
        const QString &word = words.at(i);
        // The extra 1 is the joining space. After a 40-character word room is 6: a word of 5 fits
        // exactly, a word of 6 wraps.
        if (room < word.size() + 1) {
            wrapped += QLatin1Char('\n') + word;
            room = kWrapWidth - word.size();
        } else {
            wrapped += QLatin1Char(' ') + word;
            room -= word.size() + 1;
        }
    }
    // SplitWords has turned line feeds of the input into spaces, so the only ones here are those
    // added above.
    return wrapped.split(QLatin1Char('\n'));
}

QStringList SortCaseInsensitive(const QStringList &list)
{
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(list.size());
    // The lower-case key is made once per entry rather than in each comparison; the original text
    // travels with it and is what gets returned.
    for (const QString &entry : list)
        keyed.append({entry.toLower(), entry});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(list.size());
    for (const auto &entry : keyed)
        sorted.append(entry.second);
    return sorted;
}

QStringList RemoveMatchingLines(const QStringList &list, const QStringList &patterns)
{
    QList<QRegularExpression> expressions;
    for (const QString &pattern : patterns) {
        QRegularExpression expression(pattern);
        // A pattern that does not compile is dropped and the others still apply.
        if (expression.isValid())
            expressions.append(expression);
    }
    QStringList kept;
    for (const QString &entry : list) {
        const QString trimmed = entry.trimmed();
        // The search is not anchored, so a pattern hits anywhere in the entry unless it has its
        // own "^" or "$". Matching uses the trimmed text, but the entry is kept with its white
        // space.
        const bool matches =
            std::any_of(expressions.cbegin(), expressions.cend(),
                        [&](const auto &expression) { return expression.match(trimmed).hasMatch(); });
        if (!matches)
            kept.append(entry);
    }
    return kept;
}

QStringList IndentLines(const QStringList &list)
{
    QStringList indented;
    indented.reserve(list.size());
    for (const QString &entry : list)
        indented.append(entry.isEmpty() ? entry : QStringLiteral("  ") + entry.trimmed());
    return indented;
}

QStringList PrependList(const QStringList &list, const QString &head)
{
    QStringList result;
    result.reserve(list.size() + 1);
    result.append(head);
    result.append(list);
    return result;
}

const QHash<QChar, float> &GetLetterFrequencies()
{
    // Built once; concurrent first callers wait for it instead of seeing a half table.
    static const QHash<QChar, float> frequencies = [] {
        // In order from "a" to "z": index 4 is "e" with 12.702.
        static const float kPercent[26] = {8.167f, 1.492f, 2.782f, 4.253f, 12.702f, 2.282f, 2.015f,
                                           6.094f, 6.966f, 0.153f, 0.772f, 4.025f,  2.406f, 6.749f,
                                           7.507f, 1.929f, 0.095f, 5.987f, 6.327f,  9.056f, 2.758f,
                                           0.978f, 2.361f, 0.15f,  1.974f, 0.074f};
        QHash<QChar, float> table;
        // Only lower-case keys exist, so callers must lower a letter before looking it up.
        for (int i = 0; i < 26; i++)
            table.insert(QChar(char16_t('a' + i)), kPercent[i]);
        return table;
    }();
    return frequencies;
}

} // namespace Util
