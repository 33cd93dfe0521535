// The wildcard converter and the pattern options against a reference matcher written here from the
// shell-style wildcard definition (see WildcardPattern.h): a table of cases that matter to users and
// a seeded fuzz of random patterns over random lines, each also through Find All, which searches a
// document's lines joined into one text.
#include "search/pattern/WildcardPattern.h"
#include "search/files/FindInFilesSearch.h"

#include <gtest/gtest.h>

#include <QList>
#include <QProcess>
#include <QRandomGenerator>

#include <optional>

namespace {
// ---- Reference matcher: a direct reading of the definition, by dynamic programming. ----
enum REF_TOKEN_KIND
{
    REF_CHAR,
    REF_ANY_ONE,
    REF_ANY_RUN,
    REF_SET,
};

struct REF_TOKEN
{
    REF_TOKEN_KIND Kind = REF_CHAR;
    char32_t Char = 0;
    QList<std::pair<char32_t, char32_t>> Ranges; // REF_SET members, single characters as (c, c)
    bool Negated = false;
};

QList<REF_TOKEN> refParse(const QString &text)
{
    const QList<uint> w = text.toUcs4();
    QList<REF_TOKEN> tokens;
    for (qsizetype i = 0; i < w.size(); ++i) {
        REF_TOKEN t;
        if (w[i] == U'\\') {
            t.Char = i + 1 < w.size() ? w[++i] : U'\\';
        } else if (w[i] == U'*') {
            t.Kind = REF_ANY_RUN;
        } else if (w[i] == U'?') {
            t.Kind = REF_ANY_ONE;
        } else if (w[i] == U'[') {
            // Find the closing ']' (not the first member) and read the members between.
            qsizetype j = i + 1;
            bool negated = false;
            if (j < w.size() && (w[j] == U'!' || w[j] == U'^')) {
                negated = true;
                ++j;
            }
            const qsizetype first = j;
            qsizetype close = -1;
            for (qsizetype k = first; k < w.size(); ++k)
                if (w[k] == U']' && k > first) {
                    close = k;
                    break;
                }
            if (close < 0) {
                t.Char = U'[';
            } else {
                t.Kind = REF_SET;
                t.Negated = negated;
                for (qsizetype k = first; k < close;) {
                    if (k + 2 < close && w[k + 1] == U'-') {
                        t.Ranges.append({w[k], w[k + 2]});
                        k += 3;
                    } else {
                        t.Ranges.append({w[k], w[k]});
                        ++k;
                    }
                }
                i = close;
            }
        } else {
            t.Char = w[i];
        }
        tokens.append(t);
    }
    return tokens;
}

char32_t refFold(char32_t c)
{
    return QChar::toCaseFolded(c);
}

bool refSetHas(const REF_TOKEN &t, char32_t c, bool matchCase)
{
    auto inRanges = [&](char32_t x) {
        for (const auto &[lo, hi] : t.Ranges)
            if (lo <= x && x <= hi)
                return true;
        return false;
    };
    bool in = inRanges(c);
    if (!matchCase && !in)
        in = inRanges(QChar::toLower(c)) || inRanges(QChar::toUpper(c));
    return in != t.Negated;
}

bool refTokenTakes(const REF_TOKEN &t, char32_t c, bool matchCase)
{
    switch (t.Kind) {
    case REF_CHAR:
        return matchCase ? t.Char == c : refFold(t.Char) == refFold(c);
    case REF_ANY_ONE:
        return true;
    case REF_SET:
        return refSetHas(t, c, matchCase);
    case REF_ANY_RUN:
        break;
    }
    return false;
}

bool refIsWord(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

struct REF_MATCH
{
    qsizetype Start = -1; // in UTF-16 columns, like QString
    qsizetype Length = 0;
};

// The leftmost match at or after column from: the longest there, or with minimal matching the
// shortest. Lines are taken as code points; columns are converted back to UTF-16.
std::optional<REF_MATCH> refMatch(const QString &pattern, unsigned flags, const QString &line, qsizetype from)
{
    const bool matchCase = flags & WILDCARD_PATTERN_MATCH_CASE;
    QList<REF_TOKEN> tokens;
    if (flags & WILDCARD_PATTERN_WILDCARDS) {
        tokens = refParse(pattern);
    } else {
        for (char32_t c : pattern.toUcs4()) {
            REF_TOKEN t;
            t.Char = c;
            tokens.append(t);
        }
    }
    const QList<uint> text = line.toUcs4();
    QList<qsizetype> column(text.size() + 1, 0); // code point index -> UTF-16 column
    for (qsizetype i = 0; i < text.size(); ++i)
        column[i + 1] = column[i] + (text[i] > 0xFFFF ? 2 : 1);
    auto boundary = [&](qsizetype i) {
        const bool before = i > 0 && refIsWord(text[i - 1]);
        const bool after = i < text.size() && refIsWord(text[i]);
        return before != after;
    };
    for (qsizetype s = 0; s <= text.size(); ++s) {
        if (column[s] < from)
            continue;
        if ((flags & WILDCARD_PATTERN_WHOLE_WORD) && !boundary(s))
            continue;
        // reach[k]: the token prefix of length k matches text[s, s + k... ] ending at position p.
        QList<bool> reach(text.size() + 1, false);
        reach[s] = true;
        for (const REF_TOKEN &t : tokens) {
            QList<bool> next(text.size() + 1, false);
            for (qsizetype p = s; p <= text.size(); ++p) {
                if (!reach[p])
                    continue;
                if (t.Kind == REF_ANY_RUN) {
                    for (qsizetype q = p; q <= text.size(); ++q)
                        next[q] = true;
                    break;
                }
                if (p < text.size() && refTokenTakes(t, text[p], matchCase))
                    next[p + 1] = true;
            }
            reach = next;
        }
        std::optional<qsizetype> chosen;
        for (qsizetype e = s; e <= text.size(); ++e) {
            if (!reach[e] || ((flags & WILDCARD_PATTERN_WHOLE_WORD) && !boundary(e)))
                continue;
            if (!chosen || !(flags & WILDCARD_PATTERN_MINIMAL))
                chosen = e;
            if (flags & WILDCARD_PATTERN_MINIMAL)
                break;
        }
        if (chosen)
            return REF_MATCH{column[s], column[*chosen] - column[s]};
    }
    return std::nullopt;
}

// All matches of a line as find in files lists them: one per start column, an empty match too.
QList<std::pair<qsizetype, qsizetype>> refAllMatches(const QString &pattern, unsigned flags,
                                                     const QString &line)
{
    QList<std::pair<qsizetype, qsizetype>> all;
    qsizetype from = 0;
    while (const auto m = refMatch(pattern, flags, line, from)) {
        all.append({m->Start, m->Length});
        from = m->Start + 1;
        // Skip the second half of a surrogate pair: no match starts there.
        if (from < line.size() && line[from].isLowSurrogate())
            ++from;
    }
    return all;
}

QList<std::pair<qsizetype, qsizetype>> allMatches(const QRegularExpression &re, const QString &line)
{
    QList<std::pair<qsizetype, qsizetype>> all;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = WildcardPattern_MatchFrom(re, line, from);
        if (!m.hasMatch())
            break;
        all.append({m.capturedStart(), m.capturedLength()});
        from = m.capturedStart() + 1;
        if (from < line.size() && line[from].isLowSurrogate())
            ++from;
    }
    return all;
}

using LINE_MATCHES = QList<std::pair<qsizetype, qsizetype>>;

// Find All over one document: the matches of each line, in order. The document comes as text
// lines, or with asUtf8 as those lines' bytes joined by '\n' (so invalid UTF-8 reaches the search).
// A pattern that matches empty text is not searched: *outcome says so.
QList<LINE_MATCHES> findAllByLine(const QString &pattern, unsigned flags, const QList<QByteArray> &lines,
                                  bool asUtf8, FIND_ALL_OUTCOME *outcome)
{
    QStringList textLines;
    for (const QByteArray &line : lines)
        textLines.append(QString::fromUtf8(line));
    FIND_IN_FILES_DOCS docs;
    if (asUtf8)
        docs.GetText = [&](const QString &, bool, QByteArray &text) {
            text = QByteArrayList(lines).join('\n');
            return true;
        };
    else
        docs.GetTextLines = [&](const QString &, bool) { return textLines; };
    docs.GetSrcLineNumbers = [](U32, U32 count) { return QList<int>(count, 7); };
    docs.GetFileNo = [](const QString &) { return U32(1); };
    QList<LINE_MATCHES> byLine(lines.size());
    *outcome = FindInFiles_FindAll(docs, pattern, flags, {QStringLiteral("doc.c")}, false,
                                   [&](const FIND_IN_FILES_HIT &hit) {
                                       EXPECT_EQ(hit.Text, textLines.value(hit.TextPos.y()));
                                       EXPECT_EQ(hit.LineNo, 7);
                                       byLine[hit.TextPos.y()].append({hit.TextPos.x(), hit.Length});
                                   })
                   .Outcome;
    return byLine;
}

// What Find All must give for lines whose matches the reference lists: those matches, or, for a
// pattern that matches empty text (which would match at every position of every line), no match
// and the outcome saying so.
void expectFindAll(const QString &pattern, unsigned flags, const QList<LINE_MATCHES> &reference,
                   const QList<LINE_MATCHES> &found, FIND_ALL_OUTCOME outcome)
{
    const bool matchesEmpty = !refAllMatches(pattern, flags, QString()).isEmpty();
    EXPECT_EQ(outcome, matchesEmpty ? FIND_ALL_EMPTY_MATCH : FIND_ALL_COMPLETE) << pattern.toStdString();
    EXPECT_EQ(found, matchesEmpty ? QList<LINE_MATCHES>(reference.size()) : reference)
        << pattern.toStdString();
}

struct PATTERN_CASE
{
    const char *Name;
    const char *Pattern;
    unsigned Flags;
    const char *Line;
    LINE_MATCHES Expected; // (column, length) in UTF-16 columns
};

constexpr unsigned WILD = WILDCARD_PATTERN_WILDCARDS;
constexpr unsigned CASE = WILDCARD_PATTERN_MATCH_CASE;
constexpr unsigned WORD = WILDCARD_PATTERN_WHOLE_WORD;
constexpr unsigned MINIMAL = WILDCARD_PATTERN_MINIMAL;

const PATTERN_CASE kPatternCases[] = {
    {"question mark takes one character", "ma?n", WILD, "int main; domain man", {{4, 4}, {12, 4}}},
    {"question mark crosses a slash", "a?b", WILD, "a/b a.b", {{0, 3}, {4, 3}}},
    {"literal dot is no wildcard", "a.b", 0, "a.b a/b axb", {{0, 3}}},
    {"literal star is no wildcard", "a*", 0, "a* ab", {{0, 2}}},
    {"star crosses a slash", "a*b", WILD | MINIMAL, "x a/b y", {{2, 3}}},
    {"greedy star runs to the last b", "a*b", WILD, "a/b a.b", {{0, 7}, {4, 3}}},
    {"escaped star is a star", "\\*", WILD, "a*b**", {{1, 1}, {3, 1}, {4, 1}}},
    {"escaped backslash", "k\\\\s", WILD, "back\\slash", {{3, 3}}},
    {"trailing backslash is itself", "k\\", WILD, "back\\slash", {{3, 2}}},
    {"set with range", "[a-c]x", WILD, "ax bx dx Cx", {{0, 2}, {3, 2}, {9, 2}}},
    {"negated set", "[!a]x", WILD | CASE, "ax bx Ax", {{3, 2}, {6, 2}}},
    {"closing bracket first in set", "[]a]", WILD | CASE, "x]y a", {{1, 1}, {4, 1}}},
    {"unclosed bracket is literal", "[ab", WILD, "x[ab", {{1, 3}}},
    {"reversed range matches nothing", "[z-a]", WILD, "abz", {}},
    {"ignore case by default", "MAIN", 0, "main Main", {{0, 4}, {5, 4}}},
    {"match case", "Main", CASE, "main Main", {{5, 4}}},
    {"whole word literal", "main", WORD, "main domain main_x main", {{0, 4}, {19, 4}}},
    {"whole word with wildcards", "ma*", WILD | WORD, "main max", {{0, 8}, {5, 3}}},
    {"whole word minimal wildcards", "ma*", WILD | WORD | MINIMAL, "main max", {{0, 4}, {5, 3}}},
    {"overlapping literal matches", "aa", 0, "aaaa", {{0, 2}, {1, 2}, {2, 2}}},
    {"star on an empty line", "*", WILD, "", {{0, 0}}},
    {"minimal star is empty everywhere", "*", WILD | MINIMAL, "ab", {{0, 0}, {1, 0}, {2, 0}}},
    {"UTF-8 text", "gr??e", WILD, "/* Grüße */", {{3, 5}}},
    {"tab is an ordinary character", "\t?", WILD, "\tx", {{0, 2}}},
    {"literal at the end of the text", "ab", CASE, "xab", {{1, 2}}},
    {"star stops at the line end, a CR is in the line", "b*", WILD, "ab\r", {{1, 2}}},
    {"set never takes the line feed", "b[\t-z]", WILD, "ab", {}},
    {"negated set never takes the line feed", "b[!x]", WILD, "ab", {}},
    {"question mark after a surrogate pair", "?", WILD | CASE, "😀a", {{0, 2}, {2, 1}}},
    {"Kelvin sign is a k ignoring case", "k", 0, "\u212A K k", {{0, 1}, {2, 1}, {4, 1}}},
    {"long s is an s ignoring case", "Sum", 0, "\u017Fum sum", {{0, 3}, {4, 3}}},
    {"Kelvin sign is no k with match case", "k", CASE, "\u212A k", {{2, 1}}},
    {"non-ASCII letters ignoring case", "grüße", 0, "GRÜßE gr", {{0, 5}}},
    {"no word boundary beside a non-ASCII letter", "main", WORD, "ümain main", {{6, 4}}},
    {"stray continuation byte reads as one character", "ab", 0, "\200ab", {{1, 2}}},
    {"invalid UTF-8 under a wildcard", "a?b", WILD, "\377a\377b", {{1, 3}}},
};

void PrintTo(const PATTERN_CASE &c, std::ostream *os)
{
    *os << c.Name;
}

class WildcardPatternTable : public testing::TestWithParam<PATTERN_CASE>
{
};

TEST_P(WildcardPatternTable, MatchesLikeTheReference)
{
    const PATTERN_CASE &c = GetParam();
    const QString pattern = QString::fromUtf8(c.Pattern);
    const QString line = QString::fromUtf8(c.Line);
    const QRegularExpression re = WildcardPattern_Build(pattern, c.Flags);
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
    EXPECT_EQ(refAllMatches(pattern, c.Flags, line), c.Expected)
        << "reference matcher disagrees with the table";
    EXPECT_EQ(allMatches(re, line), c.Expected);
    // Find All over the line twice: nothing crosses into the next line, and the last line ends the
    // text. Through text lines and through the UTF-8 text alike.
    for (const bool asUtf8 : {false, true}) {
        FIND_ALL_OUTCOME outcome = FIND_ALL_COMPLETE;
        const QList<LINE_MATCHES> found = findAllByLine(pattern, c.Flags, {c.Line, c.Line}, asUtf8, &outcome);
        expectFindAll(pattern, c.Flags, {c.Expected, c.Expected}, found, outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WildcardPatternTable, testing::ValuesIn(kPatternCases),
                         [](const testing::TestParamInfo<PATTERN_CASE> &info) {
                             std::string name;
                             for (const char *p = info.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(WildcardPattern, MatchBeforeFindsTheLastStartInRange)
{
    const QRegularExpression re = WildcardPattern_Build(QStringLiteral("aa"), 0);
    const QString line = QStringLiteral("aaaa");
    EXPECT_EQ(WildcardPattern_MatchBefore(re, line, -1).capturedStart(), 2);
    EXPECT_EQ(WildcardPattern_MatchBefore(re, line, 1).capturedStart(), 1);
    EXPECT_EQ(WildcardPattern_MatchBefore(re, line, 0).capturedStart(), 0);
    EXPECT_FALSE(WildcardPattern_MatchBefore(re, QStringLiteral("xa"), 0).hasMatch());
    // After a match on a character beyond the BMP the walk resumes past its surrogate pair.
    const QRegularExpression face = WildcardPattern_Build(QStringLiteral(u"\U0001F600"), 0);
    const QString faces = QStringLiteral(u"\U0001F600x\U0001F600x");
    EXPECT_EQ(WildcardPattern_MatchBefore(face, faces, -1).capturedStart(), 3);
    EXPECT_EQ(WildcardPattern_MatchBefore(face, faces, 2).capturedStart(), 0);
}

// Ignoring case, an ASCII letter matches exactly two characters beyond ASCII (LONG S and KELVIN
// SIGN), which the byte search of literal text hands to the expression. python3's case folding
// lists them; the expression must find the same ones.
TEST(WildcardPattern, OnlyTwoCharactersBeyondAsciiFoldToAsciiLetters)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import string; L = set(string.ascii_lowercase)\n"
                                                       "for c in range(0x80, 0x110000):\n"
                                                       "  if chr(c).casefold() in L: print(c)\n")});
    ASSERT_TRUE(python.waitForFinished(60000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<char32_t> folding;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            folding.append(char32_t(line.toUInt()));
    EXPECT_EQ(folding, (QList<char32_t>{U'\u017F', U'\u212A'}));

    QList<char32_t> beyondAscii;
    for (char32_t c = 0x80; c < 0x110000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            beyondAscii.append(c);
    const QString all = QString::fromUcs4(beyondAscii.constData(), beyondAscii.size());
    QList<char32_t> matched;
    QRegularExpressionMatchIterator it =
        WildcardPattern_Build(QStringLiteral("[a-z]"), WILDCARD_PATTERN_WILDCARDS).globalMatch(all);
    while (it.hasNext())
        matched.append(it.next().captured().toUcs4().value(0));
    EXPECT_EQ(matched, folding);
}

// Up to maxLength characters drawn from alphabet.
QString randomText(QRandomGenerator &random, const QList<char32_t> &alphabet, int maxLength)
{
    QList<char32_t> codes;
    const int n = random.bounded(maxLength + 1);
    for (int i = 0; i < n; ++i)
        codes.append(alphabet[random.bounded(int(alphabet.size()))]);
    return QString::fromUcs4(codes.constData(), codes.size());
}

// Random patterns and options over random lines: the converter never builds an invalid expression,
// and every match equals the reference's. A fixed seed and count keep the run repeatable.
TEST(WildcardPatternFuzz, RandomPatternsEqualTheReference)
{
    constexpr int CASES = 2500;
    QRandomGenerator random(0x5EA7C4u);
    const QList<char32_t> patternAlphabet = {U'a',  U'b', U'A', U'/',      U'.',         U'*',
                                             U'?',  U'[', U']', U'!',      U'^',         U'-',
                                             U'\\', U' ', U'_', U'\u00fc', U'\U0001F600'};
    const QList<char32_t> lineAlphabet = {U'a',  U'b',      U'B',      U'/',         U'.', U'*',
                                          U' ',  U'_',      U'-',      U'\\',        U'[', U']',
                                          U'\t', U'\u00fc', U'\u00dc', U'\U0001F600'};
    for (int i = 0; i < CASES; ++i) {
        const QString pattern = randomText(random, patternAlphabet, 6);
        const QString line = randomText(random, lineAlphabet, 14);
        const unsigned flags = random.bounded(16u);
        const QRegularExpression re = WildcardPattern_Build(pattern, flags);
        ASSERT_TRUE(re.isValid()) << pattern.toStdString() << ": " << re.errorString().toStdString();
        ASSERT_EQ(allMatches(re, line), refAllMatches(pattern, flags, line))
            << "pattern '" << pattern.toStdString() << "' flags " << flags << " line '" << line.toStdString()
            << "' regex " << re.pattern().toStdString();
    }
}

// Random documents through Find All, which searches each as one text (a byte search for literal
// text, the expression otherwise): per line the reference's matches. The alphabet holds what the
// byte search must hand over to the expression (letters that fold to ASCII, word characters beside
// non-ASCII ones) and what a joined text adds (CR, empty lines).
TEST(WildcardPatternFuzz, FindAllOverDocumentsEqualsTheReference)
{
    constexpr int DOCUMENTS = 1200;
    QRandomGenerator random(0xF1DA11u);
    const QList<char32_t> patternAlphabet = {U'k', U's', U'S', U'a',  U'*', U'?',
                                             U'[', U']', U'!', U'\\', U' '};
    const QList<char32_t> lineAlphabet = {U'k', U'K', U's',  U'S',  U'a',      U' ',      U'_',     U'\r',
                                          U'*', U'[', U'\\', U'\t', U'\u017f', U'\u212a', U'\u00fc'};
    for (int i = 0; i < DOCUMENTS; ++i) {
        const QString pattern = randomText(random, patternAlphabet, 4);
        const unsigned flags = random.bounded(16u);
        QList<QByteArray> lines;
        QList<LINE_MATCHES> expected;
        for (int n = 1 + random.bounded(4); n > 0; --n) {
            lines.append(randomText(random, lineAlphabet, 10).toUtf8());
            expected.append(refAllMatches(pattern, flags, QString::fromUtf8(lines.last())));
        }
        const bool asUtf8 = random.bounded(2);
        FIND_ALL_OUTCOME outcome = FIND_ALL_COMPLETE;
        const QList<LINE_MATCHES> found = findAllByLine(pattern, flags, lines, asUtf8, &outcome);
        SCOPED_TRACE("pattern '" + pattern.toStdString() + "' flags " + std::to_string(flags) +
                     " document '" + QByteArrayList(lines).join("\\n").toStdString() + "'");
        expectFindAll(pattern, flags, expected, found, outcome);
        if (HasFailure())
            return;
    }
}
} // namespace
