/*
 * Pins the results of the Util text helpers: quoting, Latin-1 conversion, codecs, word and include
 * lookup, line ends, wrapping and list handling. Many tests hold a table of inputs with expected
 * results and walk it in a loop, streaming the input into the failure message so that a broken row
 * can be told from its neighbours. Two pieces of state outlast a single call: the buffers behind
 * ToAscii, which later conversions in the same thread overwrite, and the document provider of
 * CSrcLoc, which has to be taken away again before the object it points to goes out of scope.
 */
#include "foundation/TextUtil.h"
#include "foundation/SrcLoc.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cstring>
#include <thread>

namespace {

// One row for the two cursor lookups: text and pos go in, start and length must come out. The
// meaning of "nothing found" differs between the tables: GetWordAt then hands back pos itself as
// start, GetIncludeNameAt hands back -1, both with length 0.
struct PosCase
{
    const char *text;
    int pos;
    int start;
    int length;
};

} // namespace

TEST(TextUtilQuote, QuotingNeverDoubles)
{
    // Each end loses at most one quote, independently of the other, so half-quoted text is
    // stripped too. A lone quote becomes empty, and a quote inside the text stays.
    const std::pair<const char *, const char *> unquoted[] = {
        {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"abc", "abc"},
        {"\"", ""},         {"\"\"", ""},     {"", ""},         {"a\"b", "a\"b"},
    };
    for (const auto &[text, expected] : unquoted)
        EXPECT_EQ(Util::Unquote(text), expected) << text;

    // A half-quoted text is completed, not wrapped a second time. Empty text still gets its pair
    // of quotes.
    EXPECT_EQ(Util::Quote("\"abc\""), "\"abc\"");
    EXPECT_EQ(Util::Quote("\"abc"), "\"abc\"");
    EXPECT_EQ(Util::Quote("abc"), "\"abc\"");
    EXPECT_EQ(Util::Quote(""), "\"\"");

    // A blank in the path is what asks for quotes. Unlike Quote, this helper leaves an empty path
    // empty, so no "" turns up for a path that is not there.
    EXPECT_EQ(Util::QuotePathIfNeeded("/my dir/a.elf"), "\"/my dir/a.elf\"");
    EXPECT_EQ(Util::QuotePathIfNeeded("/dir/a.elf"), "/dir/a.elf");
    EXPECT_EQ(Util::QuotePathIfNeeded("\"/my dir/a.elf\""), "\"/my dir/a.elf\"");
    EXPECT_EQ(Util::QuotePathIfNeeded("\"/my dir/a.elf"), "\"/my dir/a.elf\"");
    EXPECT_EQ(Util::QuotePathIfNeeded(""), "");

    // Empty text gets no parentheses, so an absent remark does not show up as "()".
    EXPECT_EQ(Util::Parenthesize(""), "");
    EXPECT_EQ(Util::Parenthesize("x"), "(x)");
    EXPECT_EQ(Util::AppendPeriod("Done"), "Done.");
    EXPECT_EQ(Util::AppendPeriod("Done."), "Done.");
}

TEST(TextUtilAscii, RingOfSixteenConversions)
{
    // The second argument picks the answer for a null or an empty string: true gives a null
    // pointer, false gives "". A caller that passes true must test the pointer before using it as
    // text.
    EXPECT_EQ(Util::ToAscii(QString(), true), nullptr);
    EXPECT_EQ(Util::ToAscii(QStringLiteral(""), true), nullptr);
    EXPECT_STREQ(Util::ToAscii(QString(), false), "");

    // The returned pointer refers to a reused slot, not to memory the caller owns. "first" takes
    // one slot and the 15 numbers below take the rest of the 16, so the text is still intact after
    // them; the next conversion lands in the same slot, and the old pointer then reads "17th".
    const char *first = Util::ToAscii(QStringLiteral("first"));
    // Empty texts do not use a slot.
    Util::ToAscii(QString(), true);
    Util::ToAscii(QString(), false);
    for (int i = 0; i < 15; i++)
        Util::ToAscii(QString::number(i));
    EXPECT_STREQ(first, "first");
    const char *seventeenth = Util::ToAscii(QStringLiteral("17th"));
    EXPECT_EQ(seventeenth, first);
    EXPECT_STREQ(first, "17th");

    // The bytes are Latin-1 despite the function's name: U+00E9 fits and becomes the single byte
    // E9, while the euro sign has no Latin-1 code and becomes "?".
    EXPECT_STREQ(Util::ToAscii(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")), "caf\xE9 ?");
}

// Two threads converting at once must each get their own texts back, also after
// up to 15 further conversions of their own.
TEST(TextUtilAscii, ThreadsDoNotShareTheRing)
{
    // Keeps the last 16 pointers together with separate copies of what they should say, and
    // compares the whole set after each conversion. A slot written by the other thread would show
    // up as the wrong fill letter or number. The length runs from 8 to 57 fill characters, so
    // slots are refilled with texts of changing size.
    auto work = [](QChar fill, bool *ok) {
        const char *recent[16] = {};
        QByteArray expected[16];
        for (int i = 0; i < 50000 && *ok; i++) {
            const QString text = QString(8 + i % 50, fill) + QString::number(i);
            const int slot = i % 16;
            recent[slot] = Util::ToAscii(text);
            expected[slot] = text.toLatin1();
            // During the first 15 rounds the higher entries of recent are still null, and strcmp
            // must not get a null pointer; k <= i keeps the loop to the filled ones.
            for (int k = 0; k < 16 && k <= i; k++) {
                if (strcmp(recent[k], expected[k].constData()) != 0)
                    *ok = false;
            }
        }
    };
    // Each thread has a flag of its own, and the flags are read after both joins, so the test
    // itself adds no data race.
    bool ok1 = true, ok2 = true;
    std::thread t1(work, QLatin1Char('a'), &ok1);
    std::thread t2(work, QLatin1Char('z'), &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(TextUtilAscii, HashIsDjb2OverSignedBytes)
{
    // The hash starts at 5381 and takes h * 33 + byte for each character: 5381 gives 177670 after
    // "a", 5863208 after "b" and 193485963 after "c". Empty and null strings leave the start
    // value.
    EXPECT_EQ(Util::HashString("abc"), 193485963u);
    EXPECT_EQ(Util::HashString(""), 5381u);
    EXPECT_EQ(Util::HashString(QString()), 5381u);
    // Byte E9 counts as -23, not 233. Reading the bytes as unsigned would change the hash of each
    // text with such a character.
    EXPECT_EQ(Util::HashString(QString(QChar(0xE9))), 5381u * 33u - 23u);
    // "az" and "bY" collide by construction; the hash keeps that property.
    EXPECT_EQ(Util::HashString("az"), Util::HashString("bY"));
}

TEST(TextUtilAscii, FiltersAndEscapes)
{
    // Tab, CR and LF survive, the other control characters here go, and so does the non-ASCII E9.
    // ToPlainAscii likewise drops what it cannot show instead of putting a "?" in its place.
    EXPECT_EQ(Util::RemoveControlChars(QString::fromLatin1("a\x01\tb\x7F\r\n\xE9!")), "a\tb\r\n!");
    EXPECT_EQ(Util::ToPlainAscii(QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC"
                                                   "1")),
              "nave 1");

    // The length is given because the array holds a zero byte. Escaping ends at that byte, so the
    // "B" behind it is missing from the result; bytes before it that cannot be printed become
    // three octal digits in single quotes, while a tab passes unchanged.
    EXPECT_EQ(Util::EscapeBytes(QByteArray("A\x01\0B", 4)), "A'\\001'");
    EXPECT_EQ(Util::EscapeBytes(QByteArray("\xFF\x7F\t", 3)), "'\\377''\\177'\t");
    EXPECT_EQ(Util::BytesToCText(QByteArray("ok\n")), "ok\n");
}

TEST(TextUtilCodec, DecodesByLocaleThenByteOrderMark)
{
    // One variable serves all the calls, so each check of codec also shows that the call replaced
    // the name left by the one before.
    QString codec;
    const QByteArray utf8 = QByteArray("gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Util::DecodeText(utf8, &codec), QString::fromUtf8(utf8));
    EXPECT_EQ(codec, "UTF-8");

    // The literal is split after FE because a hex escape takes as many hex digits as follow, and
    // "A" is one. The six bytes are the mark FF FE and two little-endian units; the mark does not
    // appear in the decoded text.
    const QByteArray utf16("\xFF\xFE"
                           "A\0\xE9\0",
                           6);
    EXPECT_EQ(Util::DecodeText(utf16, &codec), QString::fromLatin1("A\xE9"));
    EXPECT_EQ(codec, "UTF-16LE");

    // In UTF-8, E9 opens a three-byte sequence, and nothing follows it here, so the decoder falls
    // back to Latin-1.
    const QByteArray latin1("caf\xE9", 4); // invalid UTF-8, no mark
    EXPECT_EQ(Util::DecodeText(latin1, &codec), QString::fromLatin1("caf\xE9"));
    EXPECT_EQ(codec, "ISO-8859-1");

    EXPECT_EQ(Util::DecodeText(QByteArray()), QString());
}

TEST(TextUtilCodec, EncodesByNameAndRoundTrips)
{
    // The three characters need one, two and three bytes in UTF-8. An empty or unknown codec name
    // falls back to UTF-8 and does not fail, so a misspelt name goes unnoticed by the caller.
    const QString text = QString::fromUtf8("x\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Util::EncodeText(text, "UTF-8"), text.toUtf8());
    EXPECT_EQ(Util::EncodeText(text, ""), text.toUtf8());
    EXPECT_EQ(Util::EncodeText(text, "no-such-codec"), text.toUtf8());
    EXPECT_EQ(Util::EncodeText(QString::fromLatin1("caf\xE9"), "ISO-8859-1"), QByteArray("caf\xE9"));

    // A UTF-16 file keeps its byte-order mark, so that it decodes the same way again.
    for (const char *name : {"UTF-16LE", "UTF-16BE", "UTF-32LE"}) {
        // The name found by decoding must equal the name used for encoding. UTF-32LE is the
        // delicate one: its mark FF FE 00 00 begins with the UTF-16LE mark, so the longer mark has
        // to be recognised first.
        const QByteArray bytes = Util::EncodeText(text, name);
        QString codec;
        EXPECT_EQ(Util::DecodeText(bytes, &codec), text) << name;
        EXPECT_EQ(codec, name);
    }
}

TEST(TextUtilWords, FirstWordAndWordAt)
{
    EXPECT_EQ(Util::GetFirstWord("  \tload file.elf"), "load");
    EXPECT_EQ(Util::GetFirstWord("single"), "single");
    EXPECT_EQ(Util::GetFirstWord("   "), "");

    // A cursor just behind a word still finds it when another character follows: in "foo bar",
    // position 3 is the blank and yields "foo". At the very end of the text, as with "abc" and 3,
    // there is no word. "#" belongs to a word, so a directive comes back whole, while "=" does
    // not.
    const PosCase cases[] = {
        {"#define FOO 1", 3, 0, 7}, {"abc", 3, 3, 0},    {"abc", 0, 0, 3}, {"foo bar", 3, 0, 3},
        {"foo bar", 4, 4, 3},       {"a_b2+c", 2, 0, 4}, {"", 0, 0, 0},    {"abc", -1, -1, 0},
        {"x = y", 2, 2, 0},         {"abc", 7, 7, 0},
    };
    for (const PosCase &c : cases) {
        // -99 is no expected result, so an output that the call leaves unset fails the checks.
        int start = -99, length = -99;
        const QString word = Util::GetWordAt(c.text, c.pos, &start, &length);
        EXPECT_EQ(start, c.start) << c.text << " @" << c.pos;
        EXPECT_EQ(length, c.length) << c.text << " @" << c.pos;
        // A start of -1 cannot serve as an index, so it is raised to 0; the length is 0 there and
        // the expected word is empty.
        EXPECT_EQ(word, QString(c.text).mid(c.start < 0 ? 0 : c.start, c.length)) << c.text;
    }
}

TEST(TextUtilWords, IncludeNameOnTheCursorLine)
{
    // Start is an offset into the whole text, not into the line: in the third row the first line
    // takes 7 characters and the name begins 10 further on, giving 17. The cursor may stand
    // anywhere on the line, and one beyond the text still finds the name, but a negative one does
    // not.
    const PosCase cases[] = {
        {"#include \"a/b.h\"", 0, 10, 5},
        {"#include <stdio.h>", 17, 10, 7},
        {"int x;\n#include <x.h>\n", 8, 17, 3},
        {"#include \"abc", 3, -1, 0},
        {"\"open\nclose\"", 8, -1, 0}, // the pair must lie on the cursor's line
        {"", 0, -1, 0},
        {"#include <a.h>", -1, -1, 0},
        {"#include <a.h>", 99, 10, 3},
    };
    for (const PosCase &c : cases) {
        int start = -99, length = -99;
        Util::GetIncludeNameAt(c.text, c.pos, &start, &length);
        EXPECT_EQ(start, c.start) << c.text << " @" << c.pos;
        EXPECT_EQ(length, c.length) << c.text << " @" << c.pos;
    }
}

TEST(TextUtilWords, SearchRemoveAndTabs)
{
    // The search begins at the given index itself, and a negative index counts as 0.
    EXPECT_EQ(Util::IndexOfAny("a,b;c", ";,", 0), 1);
    EXPECT_EQ(Util::IndexOfAny("a,b;c", ";,", 2), 3);
    EXPECT_EQ(Util::IndexOfAny("abc", ";,", 0), -1);
    EXPECT_EQ(Util::IndexOfAny("abc", "a", -5), 0);

    // Each complete pair goes together with its contents. An opening delimiter without a partner
    // stays, as in "e<f".
    EXPECT_EQ(Util::RemoveEnclosed("int f(int a) [[x]] end", "()"), "int f [[x]] end");
    EXPECT_EQ(Util::RemoveEnclosed("a<b>c<d>e<f", "<>"), "ace<f");
    EXPECT_EQ(Util::RemoveEnclosed("no delimiters", "\""), "no delimiters");

    // A tab becomes a fixed number of blanks and is not aligned to a tab stop: the second one
    // stands at column 3 and still yields two blanks. An oversized width is cut, so 5000 gives
    // 1023 characters.
    EXPECT_EQ(Util::ExpandTabs("\ta\tb", 2), "  a  b");
    EXPECT_EQ(Util::ExpandTabs("\t", 0), "");
    EXPECT_EQ(Util::ExpandTabs("\t", 5000).size(), 1023);
}

TEST(TextUtilWords, ColumnToIndexClampsToTheCharacterCount)
{
    struct Case
    {
        const char *line;
        int column, tabWidth, index;
    };
    // The column is first limited to the number of characters, then each tab uses up tabWidth
    // columns wherever it stands; a column inside a tab gives the index behind it. For "a\tb\tc"
    // with width 2, "a" ends at column 1, the first tab at 3, "b" at 4 and the second tab at 6, so
    // column 5 lies in that tab and gives index 4.
    const Case cases[] = {
        {"abc", 0, 4, 0},
        {"abc", 2, 4, 2},
        {"abc", 5, 4, 3},
        {"\tx", 4, 4, 1},
        {"\tx", 1, 4, 1},
        {"ab\tcd", 3, 4, 3},
        {"ab\tcd", 10, 4, 3}, // clamped to 5 characters, not 7
                              // columns
        {"", 3, 4, 0},
        {"abcdef", -2, 4, 0},
        {"a\tb\tc", 5, 2, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Util::ColumnToIndex(c.line, c.column, c.tabWidth), c.index)
            << c.line << " col " << c.column;
}

namespace {

// Serves document texts from a map keyed by file number. A number that is not in the map yields a
// null string, which is how the test plays an unknown file.
class CFakeDocs : public ISrcDocProvider
{
public:
    QMap<int, QString> Texts;
    QString GetDocText(const CSrcLoc &loc, bool load) override
    {
        // Looking up text between locations must not ask the provider to load a document.
        EXPECT_FALSE(load);
        return Texts.value(loc.FileNo);
    }
};

} // namespace

TEST(TextUtilWords, TextBetweenTwoLocations)
{
    CFakeDocs docs;
    docs.Texts[5] = "int main()\n{\n    return 0;\n}\n";
    CSrcLoc::SetDocProvider(&docs);
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(5, 1, 5), CSrcLoc(5, 3, 5)), "main()\n{\n    ");
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(5, 3, 5), CSrcLoc(5, 3, 14)), "return 0;");
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(5, 3, 5), CSrcLoc(5, 1, 1)), "");  // B before A
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(5, 9, 1), CSrcLoc(5, 10, 1)), ""); // beyond the text
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(6, 1, 1), CSrcLoc(6, 1, 3)), "");  // unknown file
    EXPECT_EQ(CSrcLoc::GetTextOffset(CSrcLoc(5, 4, 99)), docs.Texts[5].size() - 1);
    // docs is a local object, so the provider must be removed before the test returns. The next
    // check also shows that lookups without a provider give empty text.
    CSrcLoc::SetDocProvider(nullptr);
    EXPECT_EQ(Util::GetTextBetween(CSrcLoc(5, 1, 1), CSrcLoc(5, 1, 3)), "");

    // File number and line must both be above 0; the column is not needed for validity.
    EXPECT_TRUE(CSrcLoc(3, 1).IsValid());
    EXPECT_FALSE(CSrcLoc(0, 1).IsValid());
    EXPECT_FALSE(CSrcLoc(-1, 1).IsValid());
    EXPECT_FALSE(CSrcLoc(3, 0).IsValid());
}

TEST(TextUtilLines, DetectsFromTheFirstTenLineFeeds)
{
    const auto repeat = [](const char *line, int count) { return QString(line).repeated(count); };
    // Ten line feeds must be seen before the kind is judged; nine plain ones still give EolMac, as
    // empty text does. In the mixed row the odd line is the fifth of exactly ten, so it falls
    // within the sample.
    const std::pair<QString, int> cases[] = {
        {repeat("a\n", 9), Util::EolMac},
        {repeat("a\r\n", 10), Util::EolWin},
        {repeat("a\n", 10), Util::EolUnix},
        {repeat("a\r\n", 4) + "b\n" + repeat("a\r\n", 5), Util::EolMixed},
        {repeat("a\n", 10) + "b\r\n", Util::EolUnix}, // a mix after ten is not sampled
        {"\n" + repeat("a\n", 9), Util::EolMac},      // a line feed at index 0 is not seen
        {"", Util::EolMac},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Util::DetectLineEndings(text), expected) << text.toStdString();
}

TEST(TextUtilLines, ConvertsEveryKindOfLineEnd)
{
    // Holds a CR, an LF and a CRLF, one of each. EolMac writes line feeds just like EolUnix, and
    // EolNone or an unknown kind such as 17 returns the text unchanged.
    const QString mixed = "a\rb\nc\r\nd";
    EXPECT_EQ(Util::ConvertLineEndings(mixed, Util::EolWin), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(Util::ConvertLineEndings(mixed, Util::EolUnix), "a\nb\nc\nd");
    EXPECT_EQ(Util::ConvertLineEndings(mixed, Util::EolMac), "a\nb\nc\nd");
    EXPECT_EQ(Util::ConvertLineEndings(mixed, Util::EolNone), mixed);
    EXPECT_EQ(Util::ConvertLineEndings(mixed, 17), mixed);
    // CRLF has to be matched as one unit before a single CR or LF: the text reads as CR, CRLF, LF,
    // CR and gives four line ends, not five.
    EXPECT_EQ(Util::ConvertLineEndings("\r\r\n\n\r", Util::EolWin), "\r\n\r\n\r\n\r\n");

    // Any character survives, also the one an older conversion used as a marker.
    const QString cjk = QString::fromUtf8("\xE5\x81\xA0 x\n\xE5\x81\xA0\r\n");
    EXPECT_EQ(Util::ConvertLineEndings(cjk, Util::EolWin),
              QString::fromUtf8("\xE5\x81\xA0 x\r\n\xE5\x81\xA0\r\n"));
    EXPECT_EQ(Util::ConvertLineEndings(cjk, Util::EolUnix),
              QString::fromUtf8("\xE5\x81\xA0 x\n\xE5\x81\xA0\n"));
}

TEST(TextUtilLines, LineBreakList)
{
    // Each entry is the offset just before a line, so a line starts at its entry plus 1; the
    // leading -1 lets the first line follow the same rule. Here the lines start at 0, 2, 5 and 6.
    // Empty text has no entry at all.
    EXPECT_EQ(Util::GetLineBreaks(""), QList<int>());
    EXPECT_EQ(Util::GetLineBreaks("abc"), QList<int>({-1}));
    EXPECT_EQ(Util::GetLineBreaks("a\nbc\n\n"), QList<int>({-1, 1, 4, 5}));
}

TEST(TextUtilLists, SplitAndWrap)
{
    EXPECT_EQ(Util::SplitWords("  one\t two \n three  "), QStringList({"one", "two", "three"}));
    EXPECT_EQ(Util::SplitWords("   "), QStringList());
    EXPECT_EQ(Util::WrapText(""), QStringList());
    EXPECT_EQ(Util::WrapText("short text"), QStringList({"short text"}));

    // 20 + 1 + 25 makes 46, the widest line that stays whole. One more character moves the second
    // word to a new line, and the blank at the break disappears.
    const QString exact = QString(20, 'a') + " " + QString(25, 'b'); // 46 characters
    EXPECT_EQ(Util::WrapText(exact), QStringList({exact}));
    EXPECT_EQ(Util::WrapText(exact + "c"), QStringList({QString(20, 'a'), QString(25, 'b') + "c"}));

    const QString longWord(60, 'w');
    const QString text = "The quick brown fox jumps over the lazy dog " + longWord +
                         " and then runs far away into the woods, never to be seen again by anyone.";
    const QStringList lines = Util::WrapText(text);
    // Joining the lines again must give back the same words in the same order, so wrapping loses
    // nothing. The 60-character word is exempt from the width below because it is not split but
    // gets a line to itself.
    EXPECT_EQ(lines.join(' '), Util::SplitWords(text).join(' '));
    for (const QString &line : lines) {
        if (line != longWord) {
            EXPECT_LE(line.size(), 46) << line.toStdString();
        }
    }
    EXPECT_TRUE(lines.contains(longWord));
}

TEST(TextUtilLists, SortFilterIndentPrepend)
{
    // Entries that differ just in case count as equal and keep their input order, so the sort has
    // to be stable.
    EXPECT_EQ(Util::SortCaseInsensitive({"beta", "Alpha", "alpha", "Gamma", "ALPHA"}),
              QStringList({"Alpha", "alpha", "ALPHA", "beta", "Gamma"}));

    // Leading blanks are ignored for the match, so "^drop:" also removes "  drop: 3", yet kept
    // lines retain their blanks. Case counts, and the invalid pattern "[" matches nothing without
    // disturbing the other one.
    EXPECT_EQ(Util::RemoveMatchingLines({"  keep me", "drop: 1", "Drop: 2", "  drop: 3"}, {"^drop:", "["}),
              QStringList({"  keep me", "Drop: 2"}));
    EXPECT_EQ(Util::RemoveMatchingLines({"a1", "b", "c22"}, {"\\d+$"}), QStringList({"b"}));

    // Lines are trimmed before the two blanks go in front; an empty line stays empty and gets no
    // trailing blanks.
    EXPECT_EQ(Util::IndentLines({" a ", "", "b"}), QStringList({"  a", "", "  b"}));
    EXPECT_EQ(Util::PrependList({"x", "y"}, "head"), QStringList({"head", "x", "y"}));
}

TEST(TextUtilLists, LetterFrequencies)
{
    // The values are percentages, so they add up to about 100, with a tolerance for rounding. Each
    // call returns the same table object, which the address comparison at the end checks.
    const QHash<QChar, float> &table = Util::GetLetterFrequencies();
    EXPECT_EQ(table.size(), 26);
    EXPECT_FLOAT_EQ(table.value(QLatin1Char('e')), 12.702f);
    EXPECT_FLOAT_EQ(table.value(QLatin1Char('z')), 0.074f);
    EXPECT_FLOAT_EQ(table.value(QLatin1Char('x')), 0.15f);
    float sum = 0;
    for (float percent : table)
        sum += percent;
    EXPECT_NEAR(sum, 100.0f, 0.1f);
    EXPECT_EQ(&Util::GetLetterFrequencies(), &table);
}
