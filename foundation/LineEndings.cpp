#include "foundation/TextUtil.h"

namespace Util {

namespace {

constexpr int kLineFeedsSampled = 10;

// Every line end (CR LF, lone LF, lone CR) becomes `lineEnd`, in one pass: no
// placeholder character, so any character of the text survives as it is.
QString ReplaceLineEnds(const QString &text, QLatin1String lineEnd)
{
    QString result;
    result.reserve(text.size() + text.size() / 16);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; i++) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                i++;
            result.append(lineEnd);
        } else if (c == QLatin1Char('\n')) {
            result.append(lineEnd);
        } else {
            result.append(c);
        }
    }
    return result;
}

} // namespace

int DetectLineEndings(const QString &text)
{
    int kind = -1;
    int seen = 0;
    // A line feed at index 0 is not sampled: it has no character before it.
    qsizetype lineFeed = 0;
    while ((lineFeed = text.indexOf(QLatin1Char('\n'), lineFeed + 1)) >= 0) {
        const int thisKind = text.at(lineFeed - 1) == QLatin1Char('\r') ? EolWin : EolUnix;
        if (kind < 0)
            kind = thisKind;
        else if (thisKind != kind)
            return EolMixed;
        if (++seen == kLineFeedsSampled)
            return kind;
    }
    return EolMac;
}

QString ConvertLineEndings(const QString &text, int format)
{
    switch (format) {
    case EolWin:
        return ReplaceLineEnds(text, QLatin1String("\r\n"));
    case EolUnix:
    case EolMac: // written with line feeds too
        return ReplaceLineEnds(text, QLatin1String("\n"));
    default:
        return text;
    }
}

QList<int> GetLineBreaks(const QString &text)
{
    QList<int> breaks;
    if (text.isEmpty())
        return breaks;
    breaks.append(-1);
    for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0; i = text.indexOf(QLatin1Char('\n'), i + 1))
        breaks.append(int(i));
    return breaks;
}

} // namespace Util
