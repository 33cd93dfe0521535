// What the evaluator must survive and bound: texts of any length and depth (breakpoint
// conditions, the memory window's address box, generated projects), float-to-integer casts of
// values no integer holds, and the symbol cache over an expression evaluated again and again.
// Offline: the expression fixture is open and its values come from its own image.

#include "common/ChildProcess.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <random>

namespace {

// The allocated sections of an ELF32 little-endian file as saved memory: what the program
// holds before it runs (.bss as zeros).
EXPR_MEM_BLOCKS InitialImage(const QString &path)
{
    EXPR_MEM_BLOCKS blocks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return blocks;
    const QByteArray elf = file.readAll();
    const auto u32 = [&elf](qsizetype at) {
        U32 value = 0;
        if (at >= 0 && at + 4 <= elf.size())
            std::memcpy(&value, elf.constData() + at, 4);
        return value;
    };
    const auto u16 = [&elf](qsizetype at) {
        U16 value = 0;
        if (at >= 0 && at + 2 <= elf.size())
            std::memcpy(&value, elf.constData() + at, 2);
        return value;
    };
    constexpr U32 kProgBits = 1;
    constexpr U32 kNoBits = 8;
    constexpr U32 kAlloc = 2;
    const U32 sectionTable = u32(0x20);
    const U16 entrySize = u16(0x2E);
    const U16 count = u16(0x30);
    for (U16 i = 0; i < count; ++i) {
        const qsizetype header = qsizetype(sectionTable) + qsizetype(i) * entrySize;
        const U32 type = u32(header + 4);
        const U32 flags = u32(header + 8);
        const U32 address = u32(header + 12);
        const U32 offset = u32(header + 16);
        const U32 size = u32(header + 20);
        if ((flags & kAlloc) == 0 || size == 0 || (type != kProgBits && type != kNoBits))
            continue;
        blocks.Ranges.append({address, size});
        blocks.Data += type == kNoBits ? QByteArray(qsizetype(size), '\0') : elf.mid(offset, size);
    }
    blocks.MaxValueSize = 64;
    return blocks;
}

class ExpressionLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = QStringLiteral(TELVO_TARGETS_DIR "/expr-program-cm3.elf");
        ASSERT_EQ(ELF_Open(path), 0);
        m_Image = InitialImage(path);
        ASSERT_FALSE(m_Image.Ranges.isEmpty());
    }
    void TearDown() override { ELF_Close(); }

    // The code of an evaluation against the image, and the value's first 8 bytes.
    int Evaluate(const QString &text, U64 *value = nullptr)
    {
        CExpression expression(text);
        expression.SetMemBlocks(m_Image);
        const int code = expression.Evaluate(CSrcLoc());
        m_ErrorText = expression.GetErrorText();
        if (value) {
            bool read = false;
            *value = expression.GetValue().GetValueU64(&read);
        }
        return code;
    }

    EXPR_MEM_BLOCKS m_Image;
    QString m_ErrorText;
};

QString Repeated(const QString &piece, int times, const QString &prefix = QString(),
                 const QString &suffix = QString())
{
    return prefix + piece.repeated(times) + suffix;
}

} // namespace

// Deep text is refused with its own error before anything recurses; long but shallow text
// evaluates. No case may crash or take long.
TEST_F(ExpressionLimits, DeepTextIsRefusedShallowTextEvaluates)
{
    struct CASE
    {
        const char *What;
        QString Text;
        bool TooDeep;
        U64 Value; // when it evaluates
    };
    const QString ones = Repeated(QStringLiteral("1+"), 5000, QString(), QStringLiteral("1"));
    const CASE cases[] = {
        {"5,000 terms", ones, true, 0},
        {"10,000 unary minuses", Repeated(QStringLiteral("-"), 10000, QString(), QStringLiteral("1")), true,
         0},
        {"100,000 nested parentheses",
         Repeated(QStringLiteral("("), 100000) + QStringLiteral("7") + Repeated(QStringLiteral(")"), 100000),
         false, 7},
        {"40,000 nested negated parentheses",
         Repeated(QStringLiteral("-("), 40000) + QStringLiteral("1") + Repeated(QStringLiteral(")"), 40000),
         true, 0},
        {"20,000 chained casts", Repeated(QStringLiteral("(int)"), 20000, QString(), QStringLiteral("g_s32")),
         true, 0},
        {"100,000 nested subscripts",
         Repeated(QStringLiteral("g_int_array["), 100000) + QStringLiteral("0") +
             Repeated(QStringLiteral("]"), 100000),
         true, 0},
        {"64 KiB of one name", QString(65536, u'a'), false, 0},
        {"250 terms", Repeated(QStringLiteral("1+"), 249, QString(), QStringLiteral("1")), false, 250},
        {"200 chained casts", Repeated(QStringLiteral("(short)"), 200, QString(), QStringLiteral("g_s32")),
         false, U64(I64(short(-123456)))},
    };
    for (const CASE &c : cases) {
        U64 value = 0;
        const int code = Evaluate(c.Text, &value);
        if (c.TooDeep) {
            EXPECT_EQ(code, EXPR_EVAL_SYNTAX) << c.What;
            EXPECT_EQ(m_ErrorText.toStdString(), "Expression too deep") << c.What;
        } else if (c.Value != 0) {
            EXPECT_GE(code, 0) << c.What << ": " << m_ErrorText.toStdString();
            EXPECT_EQ(value, c.Value) << c.What;
        }
    }
}

// A floating value converts to an integer type truncated towards zero and, within 64 bits,
// wrapped to the type as gdb does; beyond that it saturates; NaN converts to nothing. Never
// undefined behaviour (the sanitizer build checks).
TEST_F(ExpressionLimits, FloatToIntegerCastsAreDefined)
{
    struct CASE
    {
        const char *Text;
        int Code;
        U64 Value;
    };
    static const CASE kCases[] = {
        {"(int)-2.75", 4, 0xFFFFFFFEu},
        {"(int)g_dneg", 4, 0xFFFFFFFDu},
        {"(unsigned char)-1.0", 1, 0xFF},
        {"(unsigned)g_dneg", 4, 0xFFFFFFFDu},
        {"(int)g_dhuge", 4, 0x7FFFFFFF},
        {"(int)-g_dhuge", 4, 0x80000000u},
        {"(unsigned)g_dhuge", 4, 0xFFFFFFFFu},
        {"(unsigned)-g_dhuge", 4, 0},
        {"(long long)g_dhuge", 8, U64(INT64_MAX)},
        {"(unsigned long long)g_dhuge", 8, ~0ull},
        {"(short)(1.0 / 0)", 2, 0x7FFF},
        {"(int)g_dnan", EXPR_EVAL_FAILED, 0},
        {"(long long)(0.0 / 0)", EXPR_EVAL_FAILED, 0},
    };
    for (const CASE &c : kCases) {
        U64 value = 0;
        EXPECT_EQ(Evaluate(QString::fromUtf8(c.Text), &value), c.Code)
            << c.Text << ": " << m_ErrorText.toStdString();
        if (c.Code > 0)
            EXPECT_EQ(value, c.Value) << c.Text;
    }
}

// One expression evaluated 200,000 times over changing values (a conditional breakpoint) keeps
// the symbol cache under its bound.
TEST_F(ExpressionLimits, SymbolCacheStaysBounded)
{
    CExpression probe(QStringLiteral("&g_s32"));
    probe.SetMemBlocks(m_Image);
    ASSERT_GE(probe.Evaluate(CSrcLoc()), 0) << probe.GetErrorText().toStdString();
    bool read = false;
    const U64 s32 = probe.GetValue().GetValueU64(&read);
    ASSERT_TRUE(read);

    EXPR_MEM_BLOCKS blocks;
    blocks.Ranges.append({s32, 4});
    blocks.MaxValueSize = 8;
    CExpression condition(QStringLiteral("g_s32 * 3 + 1 == (int)(g_s32 * 0.5) + g_s32"));
    qsizetype largest = 0;
    for (U32 i = 0; i < 200000; ++i) {
        blocks.Data = QByteArray(reinterpret_cast<const char *>(&i), 4);
        condition.SetMemBlocks(blocks);
        ASSERT_GE(condition.Evaluate(CSrcLoc()), 0) << i << ": " << condition.GetErrorText().toStdString();
        largest = std::max(largest, CSymbol::GetCacheSize());
    }
    EXPECT_LE(largest, CSymbol::CACHE_CAPACITY);
    // The bound is reached: the values changed, so the cache did see new entries.
    EXPECT_EQ(largest, CSymbol::CACHE_CAPACITY);
}

// Random texts over the fixture's names, operators, casts and brackets, up to 64 KiB long and
// 100,000 brackets deep: each parses and evaluates what it parses, without a crash and without
// undefined behaviour (the sanitizer build checks).
TEST_F(ExpressionLimits, RandomTextsEvaluateWithoutFault)
{
    static const char *const kPieces[] = {
        "g_s32",
        "g_u8",
        "g_char",
        "g_schar",
        "g_bits.neg",
        "g_bits",
        "g_ldouble",
        "g_double",
        "g_dnan",
        "g_dhuge",
        "g_grid",
        "g_grid[1]",
        "g_cube",
        "g_ops",
        "g_op",
        "g_pair_ptr",
        "g_holder",
        "NEG_A",
        "POS_BIG",
        "g_sm",
        "g_tiny",
        "0",
        "1",
        "-1",
        "0x7FFFFFFF",
        "4294967295",
        "1.5",
        "0.0",
        "(int)",
        "(char)",
        "(unsigned)",
        "(u8_t)",
        "(level_t)",
        "(struct pair *)",
        "(enum sign_mix)",
        "(long double)",
        "(double)",
        "(void *)",
        "sizeof",
        "sizeof(int)",
        "(",
        ")",
        "[",
        "]",
        "+",
        "-",
        "*",
        "/",
        "%",
        "<<",
        ">>",
        "<",
        ">",
        "==",
        "!=",
        "&",
        "|",
        "^",
        "&&",
        "||",
        "!",
        "~",
        ".",
        "->",
        "::",
        "a",
        "b",
        " ",
    };
    constexpr int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));
    std::mt19937 random(73);
    std::uniform_int_distribution<int> piece(0, kPieceCount - 1);
    std::uniform_int_distribution<int> length(1, 40);
    int evaluated = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int pieces = length(random);
        for (int p = 0; p < pieces; ++p)
            text += QString::fromLatin1(kPieces[piece(random)]);
        CExpression expression(text);
        expression.SetMemBlocks(m_Image);
        const int code = expression.Evaluate(CSrcLoc());
        evaluated += code >= 0 ? 1 : 0;
        // A failure always says why.
        if (code < 0)
            EXPECT_FALSE(expression.GetErrorText().isEmpty()) << text.toStdString();
    }
    EXPECT_GT(evaluated, 30) << "the generator makes too few valid texts to test the evaluator";

    // Long and deep texts of the same pieces.
    for (int round = 0; round < 4; ++round) {
        QString text;
        while (text.size() < 65536)
            text += QString::fromLatin1(kPieces[piece(random)]);
        const int depth = 100000 >> (2 * round);
        const QString deep =
            QStringLiteral("(").repeated(depth) + text.left(1000) + QStringLiteral(")").repeated(depth);
        for (const QString &candidate : {text, deep}) {
            CExpression expression(candidate);
            expression.SetMemBlocks(m_Image);
            const int code = expression.Evaluate(CSrcLoc());
            if (code < 0)
                EXPECT_FALSE(expression.GetErrorText().isEmpty());
        }
    }
}

// The result's type text is the type gdb names for the same expression on the same program
// (blanks aside; typedefs resolved, as ptype shows them, where the result resolves them).
TEST_F(ExpressionLimits, ResultTypeTextIsGdbsType)
{
    struct CASE
    {
        const char *Text;
        const char *GdbCommand;
    };
    static const CASE kCases[] = {
        {"g_s32", "ptype"},       {"g_level", "ptype"},    {"g_char", "whatis"},     {"g_schar", "whatis"},
        {"g_u64", "whatis"},      {"g_pairs", "whatis"},   {"g_holder", "whatis"},   {"g_pairs[1]", "whatis"},
        {"g_holder.p", "whatis"}, {"g_sm", "whatis"},      {"g_grid", "whatis"},     {"g_grid[1]", "whatis"},
        {"g_int_ptr", "whatis"},  {"g_ldouble", "whatis"}, {"g_pair_ptr", "whatis"},
    };
    std::vector<std::string> argv = {"gdb-multiarch", "-q", "-batch", "-nx"};
    for (const CASE &c : kCases) {
        argv.push_back("-ex");
        argv.push_back(std::string(c.GdbCommand) + " " + c.Text);
    }
    argv.push_back(TELVO_TARGETS_DIR "/expr-program-cm3.elf");
    const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 60000);
    ASSERT_TRUE(gdb.started && !gdb.timedOut && gdb.exitCode == 0) << "gdb-multiarch failed: " << gdb.err;
    const QStringList lines = QString::fromStdString(gdb.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(kCases))) << gdb.out;
    const auto withoutBlanks = [](QString text) { return text.remove(u' '); };
    EXPECT_TRUE(CExpression(QStringLiteral("g_s32")).GetResultTypeText().isEmpty())
        << "nothing evaluated yet";
    for (size_t i = 0; i < std::size(kCases); ++i) {
        CExpression expression(QString::fromUtf8(kCases[i].Text));
        expression.SetMemBlocks(m_Image);
        ASSERT_GE(expression.Evaluate(CSrcLoc()), 0) << kCases[i].Text;
        EXPECT_EQ(withoutBlanks(QStringLiteral("type = ") + expression.GetResultTypeText()).toStdString(),
                  withoutBlanks(lines[qsizetype(i)]).toStdString())
            << kCases[i].Text;
    }
}
