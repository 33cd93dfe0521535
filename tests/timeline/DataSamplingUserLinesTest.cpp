// The texts the data-sampling window keeps its expressions in: GraphedExpression user-file lines and
// the snapshot setup text. Expressions holding separators, quotes and line breaks come back unchanged
// and add no item, line or expression; old unescaped lines still read; a seeded fuzz feeds arbitrary
// lines and setup texts into the readers (run under the address sanitizer by CI).

#include "timeline/sampling/DataSamplingUserLines.h"

#include "foundation/ValueFormat.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Texts a user may type or drop: separators of every reader, quotes, backslashes, line breaks.
const char16_t *const kHostileTexts[] = {
    u"g_counter",
    u"a, DisplayFormat=DISPLAY_FORMAT_HEX",
    u"x == 1",
    u"p;q",
    u"line\nGraphedExpression=\"evil\"",
    u"cr\r\nlf",
    u"\"quoted\"",
    u"back\\slash\\x2C",
    u"'\\n' + tab\there",
    u"unicode \u2212 \u2008 \u2028 end",
    u"",
};

TEST(DataSamplingUserLines, HostileExpressionsRoundTripAndAddNothing)
{
    for (const char16_t *raw : kHostileTexts) {
        const QString text = QString::fromUtf16(raw);
        SCOPED_TRACE(text.toStdString());
        const QString escaped = DataSampling_EscapeText(text);
        for (const char *separator : {",", "=", ";", "\"", "\n", "\r"})
            EXPECT_FALSE(escaped.contains(QLatin1String(separator))) << escaped.toStdString();
        EXPECT_EQ(DataSampling_UnescapeText(escaped), text);

        DATA_SAMPLING_USER_LINE line;
        line.Expression = text;
        line.DisplayFormat = Util::DISPLAY_FORMAT_HEX;
        line.MemoryZone = text;
        line.Color = QColor(QStringLiteral("#ff0000"));
        const QString written = DataSampling_FormatUserLine(line);
        EXPECT_FALSE(written.contains(QLatin1Char('\n')));
        // Exactly the items written (an empty zone is left out), whatever the expression holds.
        const int items = text.isEmpty() ? 3 : 4;
        EXPECT_EQ(written.count(QLatin1Char('=')), items) << written.toStdString();
        EXPECT_EQ(written.count(QLatin1Char(',')), items - 1) << written.toStdString();
        DATA_SAMPLING_USER_LINE read;
        ASSERT_TRUE(DataSampling_ParseUserLine(written, &read));
        EXPECT_EQ(read.Expression, text);
        EXPECT_EQ(read.MemoryZone, text);
        EXPECT_EQ(read.DisplayFormat, int(Util::DISPLAY_FORMAT_HEX));
        EXPECT_EQ(read.Color.name(), QStringLiteral("#ff0000"));
    }

    // The setup text: one entry per expression, in order, whatever they hold.
    QStringList expressions;
    for (const char16_t *raw : kHostileTexts)
        if (*raw)
            expressions << QString::fromUtf16(raw);
    const QString setup = DataSampling_JoinSetupText(expressions);
    EXPECT_EQ(setup.count(QLatin1Char(';')), expressions.size() - 1);
    EXPECT_EQ(DataSampling_SplitSetupText(setup), expressions);
}

TEST(DataSamplingUserLines, ReadsLinesAsWrittenBefore)
{
    struct CASE
    {
        const char *Line;
        bool IsLine;
        const char *Expression;
        int Format;
        const char *Zone;
        const char *Color; // empty: invalid
    };
    const CASE cases[] = {
        {"GraphedExpression=\"x\", DisplayFormat=DISPLAY_FORMAT_HEX, Color=#ff0000", true, "x", 16, "",
         "#ff0000"},
        {"GraphedExpression=y, Color=#00ff00, Unknown=1", true, "y", 0, "", "#00ff00"},
        {"GraphedExpression=\"'\\n'\", MemoryZone=\"RAM\"", true, "'\\n'", 0, "RAM", ""},
        {"GraphedExpression=\"z\", DisplayFormat=NO_SUCH_CONSTANT, Color=notacolour", true, "z", 0, "", ""},
        {"GraphedExpression=\"z\", DisplayFormat=-5", true, "z", 0, "", ""},
        {"graphedexpression=\"x\"", false, "", 0, "", ""},
        {"WatchedExpression=\"x\"", false, "", 0, "", ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        DATA_SAMPLING_USER_LINE line;
        ASSERT_EQ(DataSampling_ParseUserLine(QString::fromUtf8(c.Line), &line), c.IsLine);
        if (!c.IsLine)
            continue;
        EXPECT_EQ(line.Expression.toStdString(), c.Expression);
        EXPECT_EQ(line.DisplayFormat, c.Format);
        EXPECT_EQ(line.MemoryZone.toStdString(), c.Zone);
        if (*c.Color)
            EXPECT_EQ(line.Color.name().toStdString(), c.Color);
        else
            EXPECT_FALSE(line.Color.isValid());
    }
}

// Arbitrary texts into both readers, and arbitrary expressions through write and read: nothing
// crashes, and what was written reads back.
TEST(DataSamplingUserLines, SeededFuzz)
{
    constexpr int kRounds = 3000;
    constexpr int kMaxLength = 60;
    std::mt19937 random(0x92da7a);
    const QString alphabet =
        QStringLiteral("GraphedExpression=DisplayFormat,MemoryZone\"Color#ff;\\x2C\n\r\t u");
    std::uniform_int_distribution<int> length(0, kMaxLength);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_int_distribution<int> anyChar(1, 0xffff);
    for (int round = 0; round < kRounds; ++round) {
        QString text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            const char16_t c =
                round % 3 == 0 ? char16_t(anyChar(random)) : alphabet.at(pick(random)).unicode();
            text += QChar(c).isSurrogate() ? QChar(u'?') : QChar(c);
        }
        DATA_SAMPLING_USER_LINE line;
        DataSampling_ParseUserLine(QStringLiteral("GraphedExpression=") + text, &line);
        DataSampling_SplitSetupText(text);
        DataSampling_UnescapeText(text);

        line = DATA_SAMPLING_USER_LINE();
        line.Expression = text;
        DATA_SAMPLING_USER_LINE read;
        ASSERT_TRUE(DataSampling_ParseUserLine(DataSampling_FormatUserLine(line), &read));
        ASSERT_EQ(read.Expression, text) << "round " << round;
        if (!text.isEmpty())
            ASSERT_EQ(DataSampling_SplitSetupText(DataSampling_JoinSetupText({text, text})),
                      QStringList({text, text}))
                << "round " << round;
    }
}

} // namespace
