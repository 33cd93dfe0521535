// The source location value: the file:line form's grammar (with a file lookup of
// the test's own), the numeric text and its read-back, status texts, the line key.

#include "foundation/SrcLoc.h"
#include "common/LogCapture.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QStringList>
#include <QVariant>

namespace {

const I32 MainFileNo = 0x1234;
const I32 ScopedFileNo = 77;
const I32 HighFileNo = I32(0x90000000u); // a hash above 2^31: negative as I32

I32 FakeLookup(const QString &file)
{
    if (file == "main.c")
        return MainFileNo;
    if (file == "a::b.c")
        return ScopedFileNo;
    if (file == "high.c")
        return HighFileNo;
    return -1;
}

class SrcLocFileLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_LoggedTexts.clear();
        LOG_SetConsoleSink(CaptureLogText);
    }
    void TearDown() override { LOG_SetConsoleSink(nullptr); }
};

struct FileLineCase
{
    const char *Text;
    I32 FileNo, Line, Column, Status;
};

} // namespace

TEST_F(SrcLocFileLineTest, Forms)
{
    const FileLineCase cases[] = {
        {"main.c:42", MainFileNo, 42, 0, 0},
        {"main.c:42:7", MainFileNo, 42, 7, 0},
        {"main.c:42:7:9", MainFileNo, 42, 7, 0}, // parts after the column are ignored
        {"main.c:010", MainFileNo, 8, 0, 0},     // octal
        {"main.c:0x10", MainFileNo, 16, 0, 0},
        {"main.c:0X1f:012", MainFileNo, 31, 10, 0},
        {"main.c: 42 : 7 ", MainFileNo, 42, 7, 0},
        {"  main.c:42  ", MainFileNo, 42, 0, 0},
        {"\tmain.c:42\n", MainFileNo, 42, 0, 0},
        {"3:42", 3, 42, 0, 0}, // a number is taken without asking the program
        {"0x10:5", 16, 5, 0, 0},
        {"4294967295: 1: 0", -1, 1, 0, 0}, // read back as "no file"
        {"high.c:1", HighFileNo, 1, 0, 0},
        {"a::b.c:5", ScopedFileNo, 5, 0, 0}, // "::" survives the split at ":"
        {"a#b.c:5", ScopedFileNo, 5, 0, 0},  // "#" reads as "::"
        {"main.c:0", MainFileNo, 0, 0, 0},   // no error, but no location either
        {"main.c:4294967295", MainFileNo, -1, 0, 0},
        // Not this form: no error, so the other forms get their turn.
        {"main", 0, 0, 0, 0},
        {"0x8000120", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
        {"a::b", 0, 0, 0, 0},
        // Errors that stop the other forms. The line is checked before the file.
        {"nosuchfile.c:12", 0, 0, 0, 2},
        {":12", 0, 0, 0, 2},
        {"MAIN.C:12", 0, 0, 0, 2}, // the lookup decides about case; this one is exact
        {"main.c:abc", 0, 0, 0, 3},
        {"main.c:", 0, 0, 0, 3},
        {"main.c:42x", 0, 0, 0, 3},
        {"main.c:-1", 0, 0, 0, 3},
        {"main.c:08", 0, 0, 0, 3},         // no octal digit
        {"main.c:0x", 0, 0, 0, 3},         // a prefix without digits
        {"main.c:4294967296", 0, 0, 0, 3}, // beyond 32 bits
        {"main.c:4 2", 0, 0, 0, 3},
        {"C:/src/main.c:12", 0, 0, 0, 3}, // split at the drive letter's colon
        {"nosuchfile.c:abc", 0, 0, 0, 3},
    };
    for (const FileLineCase &c : cases) {
        const CSrcLoc loc = CSrcLoc::ParseFileLine(QString::fromUtf8(c.Text), FakeLookup);
        EXPECT_EQ(loc.FileNo, c.FileNo) << c.Text;
        EXPECT_EQ(loc.Line, c.Line) << c.Text;
        EXPECT_EQ(loc.Column, c.Column) << c.Text;
        EXPECT_EQ(loc.Status, c.Status) << c.Text;
    }
    EXPECT_TRUE(g_LoggedTexts.isEmpty()) << g_LoggedTexts.join('\n').toStdString();
}

TEST_F(SrcLocFileLineTest, LookupThatFindsNothingOrIsMissing)
{
    // A lookup that answers 0 finds nothing, as -1 does; without a lookup only
    // numbered files read.
    const auto zeroLookup = [](const QString &) -> I32 { return 0; };
    EXPECT_EQ(CSrcLoc::ParseFileLine("main.c:42", zeroLookup).Status, SRCLOC_BAD_FILE);
    EXPECT_EQ(CSrcLoc::ParseFileLine("main.c:42", nullptr).Status, SRCLOC_BAD_FILE);
    EXPECT_EQ(CSrcLoc::ParseFileLine("5:42", nullptr), CSrcLoc(5, 42));
}

TEST_F(SrcLocFileLineTest, BadColumnIsLoggedOnceWithTheUntrimmedText)
{
    const QString text = QStringLiteral(" main.c:42:x ");
    const CSrcLoc loc = CSrcLoc::ParseFileLine(text, FakeLookup);
    EXPECT_EQ(loc, CSrcLoc(MainFileNo, 42, 0));
    ASSERT_EQ(g_LoggedTexts.size(), 1);
    // The log makes the first character upper case and drops trailing blanks.
    EXPECT_EQ(g_LoggedTexts[0],
              QStringLiteral("Invalid column number in source location descriptor:  main.c:42:x"));

    // The warning comes also when the file is unknown, since the column is read first.
    g_LoggedTexts.clear();
    EXPECT_EQ(CSrcLoc::ParseFileLine("nosuchfile.c:1:", FakeLookup).Status, SRCLOC_BAD_FILE);
    EXPECT_EQ(g_LoggedTexts.size(), 1);
}

TEST(SrcLocNumbers, ReadNumberAndReadHexNumber)
{
    struct Case
    {
        const char *Text;
        bool Ok;
        U32 Value;
    };
    const Case numbers[] = {
        {"42", true, 42},
        {"010", true, 8},
        {"0", true, 0},
        {"0x10", true, 16},
        {" 0XfF ", true, 255},
        {"4294967295", true, ~0u},
        {"037777777777", true, ~0u},
        {"0xFFFFFFFF", true, ~0u},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"08", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"abc", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 2", false, 0},
        {"1e3", false, 0},
    };
    for (const Case &c : numbers) {
        U32 value = 12345;
        EXPECT_EQ(CSrcLoc::ReadNumber(QString::fromUtf8(c.Text), &value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }

    struct HexCase
    {
        const char *Text;
        bool Ok;
        U64 Value;
    };
    const HexCase hexNumbers[] = {
        {"add", true, 0xADD},
        {"0x8000120", true, 0x8000120},
        {" 8000120\n", true, 0x8000120},
        {"0XFFFFFFFFFFFFFFFF", true, ~0ull},
        {"10000000000000000", false, 0}, // beyond 64 bits
        {"0x", false, 0},
        {"main", false, 0},
        {"12 34", false, 0},
        {"", false, 0},
        {"main.c:12", false, 0},
    };
    for (const HexCase &c : hexNumbers) {
        U64 value = 12345;
        EXPECT_EQ(CSrcLoc::ReadHexNumber(QString::fromUtf8(c.Text), &value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(SrcLocText, NumStringIsUnsignedAndReadsBack)
{
    struct Case
    {
        CSrcLoc Loc;
        const char *Text;
    };
    const Case cases[] = {
        {CSrcLoc(3, 42, 7), "3: 42: 7"},         {CSrcLoc(3, 42), "3: 42: 0"},
        {CSrcLoc(-1, 0, 0), "4294967295: 0: 0"}, {CSrcLoc(HighFileNo, 5, 0), "2415919104: 5: 0"},
        {CSrcLoc(0, 0, 0), "0: 0: 0"},           {CSrcLoc(9, -1, -2), "9: 4294967295: 4294967294"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.Loc.ToNumString(), QString::fromUtf8(c.Text)) << c.Text;
        // Numbered files need no lookup, so the grammar alone reads the text back.
        const CSrcLoc back = CSrcLoc::ParseFileLine(c.Loc.ToNumString(), nullptr);
        EXPECT_EQ(back, c.Loc) << c.Text;
    }
}

TEST(SrcLocText, ErrorTexts)
{
    const char *texts[] = {
        "",
        "Not a valid source location descriptor",
        "Invalid file number or not an ELF source file path",
        "Invalid line number",
        "Address without source line information",
        "Symbol without source line information",
        "",
    };
    for (I32 status = 0; status <= 6; ++status) {
        CSrcLoc loc;
        loc.Status = status;
        EXPECT_EQ(loc.GetErrorText(), QString::fromUtf8(texts[status])) << status;
    }
    CSrcLoc negative;
    negative.Status = -1;
    EXPECT_TRUE(negative.GetErrorText().isEmpty());
}

TEST(SrcLocValue, ValidityAndLineKey)
{
    EXPECT_TRUE(CSrcLoc(3, 1).IsValid());
    EXPECT_TRUE(CSrcLoc(HighFileNo, 1).IsValid()); // negative numbers are real files
    EXPECT_TRUE(CSrcLoc(3, -1).IsValid());
    EXPECT_FALSE(CSrcLoc(0, 1).IsValid());
    EXPECT_FALSE(CSrcLoc(-1, 1).IsValid());
    EXPECT_FALSE(CSrcLoc(3, 0, 4).IsValid());
    EXPECT_FALSE(CSrcLoc().IsValid());

    EXPECT_EQ(CSrcLoc(3, 42).GetLineKey(), 3u * 31u + 42u + 22103u);
    EXPECT_EQ(CSrcLoc(3, 42, 9).GetLineKey(), CSrcLoc(3, 42, 1).GetLineKey()) << "the column plays no part";
    EXPECT_EQ(CSrcLoc::GetLineKey(-1, 1), 22073u); // wraps in 32 bits
    // The other spellings of the same key: (FileNo + 713) * 31 + Line and
    // (23 * 31 + FileNo) * 31 + Line.
    for (I32 fileNo : {1, 3, -1, HighFileNo, I32(0x7FFFFFFF)})
        for (I32 line : {1, 42, 100000})
            EXPECT_EQ(CSrcLoc::GetLineKey(fileNo, line), (U32(fileNo) + 713u) * 31u + U32(line))
                << fileNo << ":" << line;
}

TEST(SrcLocValue, MetaTypeNames)
{
    CSrcLoc::RegisterMetaType();
    const QMetaType byAlias = QMetaType::fromName("QSrcLoc");
    ASSERT_TRUE(byAlias.isValid());
    EXPECT_EQ(byAlias, QMetaType::fromType<CSrcLoc>());
    EXPECT_EQ(QMetaType::fromName("CSrcLoc"), QMetaType::fromType<CSrcLoc>());

    CSrcLoc loc(3, 42, 7);
    loc.Status = 0;
    const QVariant value = QVariant::fromValue(loc);
    EXPECT_EQ(value.value<CSrcLoc>(), loc);
}
