#include "search/pattern/TextMatcher.h"

#include "search/pattern/WildcardPattern.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {
// The only characters beyond ASCII that an ASCII letter matches when case is ignored (Unicode's
// case folding takes LONG S to s and KELVIN SIGN to k), in UTF-8.
constexpr char kLongS[] = "\xC5\xBF";
constexpr char kKelvinSign[] = "\xE2\x84\xAA";

bool isAscii(QByteArrayView bytes)
{
    unsigned char seen = 0;
    for (const char c : bytes)
        seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

bool isAsciiWordChar(char c)
{
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word boundary before position i of ASCII text, as the expression's \b sees it.
bool isAsciiWordBoundary(QByteArrayView text, qsizetype i)
{
    const bool before = i > 0 && isAsciiWordChar(text[i - 1]);
    const bool after = i < text.size() && isAsciiWordChar(text[i]);
    return before != after;
}

void foldAsciiCase(QByteArrayView text, char *out)
{
    const qsizetype size = text.size();
    const char *in = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        out[i] = char(c + (unsigned(c - 'A') < 26u ? 'a' - 'A' : 0));
    }
}

bool contains(QByteArrayView text, const char *needle)
{
    return memmem(text.data(), size_t(text.size()), needle, strlen(needle)) != nullptr;
}

// Whether a text read as wildcards means more than its characters.
bool hasWildcardSyntax(const QString &text)
{
    for (const QChar c : text)
        if (c == u'*' || c == u'?' || c == u'[' || c == u'\\')
            return true;
    return false;
}

// Whether the byte search finds in this text exactly what the expression finds.
bool bytesSuffice(const TEXT_MATCHER &matcher, QByteArrayView text)
{
    const bool foldingMatters = matcher.IgnoreCase && matcher.FoldsBeyondAscii;
    if (!(matcher.WholeWord || foldingMatters) || isAscii(text))
        return true;
    // Beside a non-ASCII character a word boundary depends on Unicode's letter classes.
    if (matcher.WholeWord)
        return false;
    return !contains(text, kLongS) && !contains(text, kKelvinSign);
}

// A UTF-8 decoder that keeps a byte order mark at the start as the character it is, as the byte
// search sees it.
QStringDecoder verbatimDecoder()
{
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

// UTF-16 length of valid UTF-8: one unit per character, two for those beyond the BMP.
qsizetype utf16Length(const char *begin, const char *end)
{
    qsizetype units = 0;
    for (const char *p = begin; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

qsizetype utf16Length(const char16_t *begin, const char16_t *end)
{
    return end - begin;
}

// The line as UTF-8: the bytes themselves, or the UTF-16 line encoded into buffer.
QByteArrayView lineUtf8(const char *begin, const char *end, QByteArray &buffer)
{
    (void)buffer;
    return QByteArrayView(begin, end);
}

QByteArrayView lineUtf8(const char16_t *begin, const char16_t *end, QByteArray &buffer)
{
    // The decoded text came from valid UTF-8, so encoding it again gives those bytes back; three
    // bytes per UTF-16 unit are the most UTF-8 takes.
    buffer.resize((end - begin) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char *out = encoder.appendToBuffer(buffer.data(), QStringView(begin, end));
    return QByteArrayView(buffer.constData(), out - buffer.constData());
}

// The end of the line that starts at begin: its line feed, or end.
const char *findLineEnd(const char *begin, const char *end)
{
    const void *feed = memchr(begin, '\n', size_t(end - begin));
    return feed ? static_cast<const char *>(feed) : end;
}

const char16_t *findLineEnd(const char16_t *begin, const char16_t *end)
{
    return std::find(begin, end, u'\n');
}

// Turns positions in the joined text, reported in increasing order, into matches of its lines:
// the newlines between one position and the next are counted once, and each line's text is made
// once however many matches it holds.
template <typename Char> class CMatchReporter
{
public:
    // asciiText: every character is one unit of text, so positions in it are UTF-16 columns.
    CMatchReporter(const Char *text, qsizetype size, QByteArray &lineBuffer,
                   const TEXT_MATCH_CALLBACK &onMatch, bool asciiText = false)
        : m_Text(text), m_Size(size), m_Ascii(asciiText), m_LineBuffer(lineBuffer), m_OnMatch(onMatch)
    {}

    // Reports the match at start; false when the callback stops the search.
    bool Report(qsizetype start, qsizetype length)
    {
        advanceTo(start);
        if (m_TextLine != m_Match.Line) {
            const Char *lineEnd = findLineEnd(m_Text + m_LineStart, m_Text + m_Size);
            m_Match.LineUtf8 = lineUtf8(m_Text + m_LineStart, lineEnd, m_LineBuffer);
            m_TextLine = m_Match.Line;
            m_Match.NewLine = true;
        } else {
            m_Match.NewLine = false;
        }
        if (m_Ascii) {
            m_Match.Column = start - m_LineStart;
            m_Match.Length = length;
        } else {
            m_Match.Column = utf16Length(m_Text + m_LineStart, m_Text + start);
            m_Match.Length = utf16Length(m_Text + start, m_Text + start + length);
        }
        ++m_Count;
        return m_OnMatch(m_Match);
    }

    qsizetype Count() const { return m_Count; }

private:
    void advanceTo(qsizetype position)
    {
        // std::count is vectorised: the text between two matches can be long.
        const qsizetype newlines = std::count(m_Text + m_Scanned, m_Text + position, Char('\n'));
        if (newlines > 0) {
            m_Match.Line += newlines;
            m_LineStart = position;
            while (m_Text[m_LineStart - 1] != Char('\n'))
                --m_LineStart;
        }
        m_Scanned = position;
    }

    const Char *m_Text;
    const qsizetype m_Size;
    const bool m_Ascii;
    QByteArray &m_LineBuffer; // holds the current line when the text is UTF-16
    const TEXT_MATCH_CALLBACK &m_OnMatch;
    qsizetype m_Scanned = 0;   // newlines before this position are counted
    qsizetype m_LineStart = 0; // where the line of m_Match.Line starts
    qsizetype m_TextLine = -1; // the line whose text m_Match.LineUtf8 holds
    qsizetype m_Count = 0;
    TEXT_MATCH m_Match;
};

qsizetype forEachByteMatch(TEXT_MATCHER &matcher, QByteArrayView text, const TEXT_MATCH_CALLBACK &onMatch)
{
    const char *haystack = text.data();
    if (matcher.IgnoreCase) {
        matcher.Folded.resize(text.size());
        foldAsciiCase(text, matcher.Folded.data());
        haystack = matcher.Folded.constData();
    }
    const QByteArrayView needle = matcher.Needle;
    CMatchReporter<char> reporter(text.data(), text.size(), matcher.Line, onMatch);
    // Overlapping matches: the next search starts one byte past each match's start.
    for (qsizetype from = 0; from + needle.size() <= text.size();) {
        const void *hit =
            memmem(haystack + from, size_t(text.size() - from), needle.data(), size_t(needle.size()));
        if (!hit)
            break;
        const qsizetype start = static_cast<const char *>(hit) - haystack;
        from = start + 1;
        if (matcher.WholeWord &&
            !(isAsciiWordBoundary(text, start) && isAsciiWordBoundary(text, start + needle.size())))
            continue;
        if (!reporter.Report(start, needle.size()))
            break;
    }
    return reporter.Count();
}

// Every match of pattern in subject, reported in order of position, each search starting one
// character past the last match's start (overlapping matches).
template <typename Char>
qsizetype forEachExpressionMatchIn(const QRegularExpression &pattern, const QString &subject,
                                   CMatchReporter<Char> &reporter)
{
    for (qsizetype from = 0; from <= subject.size();) {
        // The subject was decoded here, so it is valid UTF-16: checking it again on every call would
        // read the rest of the text once per match.
        const QRegularExpressionMatch match =
            pattern.match(subject, from, QRegularExpression::NormalMatch,
                          QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedStart();
        if (!reporter.Report(start, match.capturedLength()))
            break;
        from = WildcardPattern_NextColumn(subject, start);
    }
    return reporter.Count();
}

qsizetype forEachExpressionMatch(TEXT_MATCHER &matcher, QByteArrayView text,
                                 const TEXT_MATCH_CALLBACK &onMatch)
{
    // UTF-16 never needs more units than UTF-8 has bytes.
    matcher.Decoded.resize(text.size());
    QStringDecoder decoder = verbatimDecoder();
    const QChar *end = decoder.appendToBuffer(matcher.Decoded.data(), text);
    matcher.Decoded.resize(end - matcher.Decoded.constData());
    const QString &subject = matcher.Decoded;
    // Valid UTF-8 that decodes to as many UTF-16 units as it has bytes is ASCII: the expression's
    // positions are then byte positions, and the lines are reported from the bytes themselves
    // instead of being encoded again.
    if (subject.size() == text.size()) {
        CMatchReporter<char> reporter(text.data(), text.size(), matcher.Line, onMatch, true);
        return forEachExpressionMatchIn(matcher.Pattern, subject, reporter);
    }
    CMatchReporter<char16_t> reporter(reinterpret_cast<const char16_t *>(subject.constData()), subject.size(),
                                      matcher.Line, onMatch);
    return forEachExpressionMatchIn(matcher.Pattern, subject, reporter);
}
} // namespace

TEXT_MATCHER TextMatcher_Build(const QString &text, unsigned flags)
{
    TEXT_MATCHER matcher;
    matcher.Pattern = WildcardPattern_Build(text, flags | WILDCARD_PATTERN_WITHIN_LINE);
    if (((flags & WILDCARD_PATTERN_WILDCARDS) && hasWildcardSyntax(text)) || text.isEmpty() ||
        text.contains(u'\n'))
        return matcher;
    matcher.Needle = text.toUtf8();
    // A text that UTF-8 cannot carry (a lone surrogate) stays with the expression.
    if (QString::fromUtf8(matcher.Needle) != text)
        return matcher;
    matcher.IgnoreCase = !(flags & WILDCARD_PATTERN_MATCH_CASE);
    matcher.WholeWord = flags & WILDCARD_PATTERN_WHOLE_WORD;
    // Case folding and word classes beyond ASCII are the expression's business.
    if ((matcher.IgnoreCase || matcher.WholeWord) && !isAscii(matcher.Needle))
        return matcher;
    if (matcher.IgnoreCase) {
        foldAsciiCase(matcher.Needle, matcher.Needle.data());
        matcher.FoldsBeyondAscii = matcher.Needle.contains('k') || matcher.Needle.contains('s');
    }
    matcher.Route = TEXT_MATCHER_BYTES;
    return matcher;
}

qsizetype TextMatcher_ForEach(TEXT_MATCHER &matcher, QByteArrayView text, const TEXT_MATCH_CALLBACK &onMatch)
{
    if (!text.isValidUtf8()) {
        QStringDecoder decoder = verbatimDecoder();
        matcher.Valid = QString(decoder.decode(text)).toUtf8();
        text = matcher.Valid;
    }
    if (matcher.Route == TEXT_MATCHER_BYTES && bytesSuffice(matcher, text))
        return forEachByteMatch(matcher, text, onMatch);
    return forEachExpressionMatch(matcher, text, onMatch);
}

QString TextMatcher_DecodeLine(QByteArrayView lineUtf8)
{
    QStringDecoder decoder = verbatimDecoder();
    return decoder.decode(lineUtf8);
}
