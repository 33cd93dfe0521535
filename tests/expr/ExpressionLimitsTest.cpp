// What the evaluator must survive and bound: texts of any length and depth (breakpoint
// conditions, the memory window's address box, generated projects), float-to-integer casts of
// values no integer holds, and the symbol cache over an expression evaluated again and again.
// Offline: the expression fixture is open and its values come from its own image.

#include "common/ChildProcess.h"
#include "common/ExprFuzzInputs.h"
#include "common/ReadelfSymbols.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/ValueFormat.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

class ExpressionLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = QStringLiteral(TELVO_TARGETS_DIR "/expr-program-cm3.elf");
        ASSERT_EQ(ELF_Open(path), 0);
        m_Image = ExprFuzz::InitialImage(path);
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
        {"32,768 \"<\" behind names", Repeated(QStringLiteral("a<"), 32768, QString(), QStringLiteral("1")),
         true, 0},
        {"2,900 file-scoped names",
         Repeated(QStringLiteral("expr_program.c::g_s32+"), 2900, QString(), QStringLiteral("1")), true, 0},
        {"100 file-scoped names",
         Repeated(QStringLiteral("expr_program.c::g_s32+"), 100, QString(), QStringLiteral("1")), false,
         U64(U32(-123456 * 100 + 1))},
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

// One expression evaluated over changing values (a conditional breakpoint) keeps the symbol cache
// under its bound. The evaluations go on until the cache is full, and then for twice as many again
// (at least twice its capacity), so every entry has been replaced at least twice under the bound;
// a cache that never fills ends the loop at the upper limit and fails.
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
    constexpr U32 kEvaluationLimit = 200000;
    qsizetype largest = 0;
    U32 evaluationsToFill = 0;
    U32 evaluations = 0;
    for (U32 i = 0; i < kEvaluationLimit; ++i) {
        blocks.Data = QByteArray(reinterpret_cast<const char *>(&i), 4);
        condition.SetMemBlocks(blocks);
        ASSERT_GE(condition.Evaluate(CSrcLoc()), 0) << i << ": " << condition.GetErrorText().toStdString();
        evaluations = i + 1;
        largest = std::max(largest, CSymbol::GetCacheSize());
        if (evaluationsToFill == 0 && largest >= CSymbol::CACHE_CAPACITY)
            evaluationsToFill = evaluations;
        if (evaluationsToFill != 0 &&
            evaluations >=
                std::max<U32>(3 * evaluationsToFill, evaluationsToFill + 2 * CSymbol::CACHE_CAPACITY))
            break;
    }
    EXPECT_LE(largest, CSymbol::CACHE_CAPACITY);
    // The bound is reached: the values changed, so the cache did see new entries.
    EXPECT_EQ(largest, CSymbol::CACHE_CAPACITY) << "after " << evaluations << " evaluations";
    EXPECT_NE(evaluationsToFill, 0u);
}

// Random texts over the fixture's names, operators, casts and brackets, up to 64 KiB long and
// 100,000 brackets deep: each parses and evaluates what it parses, without a crash and without
// undefined behaviour (the sanitizer build checks).
TEST_F(ExpressionLimits, RandomTextsEvaluateWithoutFault)
{
    ExprFuzz::CTextGenerator generator(73);
    int evaluated = 0;
    for (int round = 0; round < 3000; ++round) {
        const QString text = generator.Text(generator.PieceCount(1, 40));
        CExpression expression(text);
        expression.SetMemBlocks(m_Image);
        const int code = expression.Evaluate(CSrcLoc());
        evaluated += code >= 0 ? 1 : 0;
        // A failure always says why.
        if (code < 0)
            EXPECT_FALSE(expression.GetErrorText().isEmpty()) << text.toStdString();
    }
    EXPECT_GT(evaluated, 30) << "the generator makes too few valid texts to test the evaluator";

    // Long texts that evaluate, alone and 100,000 parentheses deep: every operand is read and
    // every operator computed.
    for (int round = 0; round < 2; ++round) {
        const QString text = generator.EvaluableTextOfLength(65536);
        ASSERT_GE(text.size(), 65536);
        for (const QString &candidate : {text, ExprFuzz::CTextGenerator::Nested(text, 100000)}) {
            CExpression expression(candidate);
            expression.SetMemBlocks(m_Image);
            EXPECT_GE(expression.Evaluate(CSrcLoc()), 0) << expression.GetErrorText().toStdString();
        }
    }

    // Long and deep texts of the same pieces.
    for (int round = 0; round < 4; ++round) {
        const QString text = generator.TextOfLength(65536);
        const int depth = 100000 >> (2 * round);
        const QString deep = ExprFuzz::CTextGenerator::Nested(text.left(1000), depth);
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

namespace {

// The IEEE binary128 bytes of a double (exact: every double is a binary128 value).
QByteArray QuadOfDouble(double value)
{
    U64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const U64 sign = bits >> 63;
    int exponent = int((bits >> 52) & 0x7FF);
    U64 fraction = bits & ((1ull << 52) - 1);
    U64 high = sign << 63;
    U64 low = 0;
    if (exponent != 0 || fraction != 0) {
        if (exponent == 0) { // subnormal double: normalise
            exponent = 1;
            while ((fraction & (1ull << 52)) == 0) {
                fraction <<= 1;
                --exponent;
            }
            fraction &= (1ull << 52) - 1;
        }
        high |= U64(exponent - 1023 + 16383) << 48 | fraction >> 4;
        low = fraction << 60;
    }
    QByteArray bytes(16, '\0');
    std::memcpy(bytes.data(), &low, 8);
    std::memcpy(bytes.data() + 8, &high, 8);
    return bytes;
}

QByteArray QuadOfWords(U64 high, U64 low)
{
    QByteArray bytes(16, '\0');
    std::memcpy(bytes.data(), &low, 8);
    std::memcpy(bytes.data() + 8, &high, 8);
    return bytes;
}

} // namespace

// A long double's decimal text is gdb's: a double on ARM, an IEEE binary128 with 36 significant
// digits on RISC-V (correctly rounded from the exact value, %g's form). gdb prints each value as
// a long double of the same program.
TEST(ExpressionLongDouble, DecimalTextIsGdbs)
{
    struct CASE
    {
        const char *Gdb; // what gdb is asked to print
        double Value;    // the value as a double, when it is one
        U64 High, Low;   // else its binary128 words
    };
    static const CASE kCases[] = {
        {"g_ldouble", 2.5, 0, 0},
        {"(long double)0.1", 0.1, 0, 0},
        {"(long double)-2.25", -2.25, 0, 0},
        {"(long double)1e300", 1e300, 0, 0},
        {"(long double)-1e-300", -1e-300, 0, 0},
        {"(long double)4.9406564584124654e-324", 4.9406564584124654e-324, 0, 0},
        {"(long double)0.0001", 0.0001, 0, 0},
        {"(long double)0.00001", 0.00001, 0, 0},
        {"(long double)123456789.125", 123456789.125, 0, 0},
        {"(long double)1e35", 1e35, 0, 0},
        {"(long double)1e36", 1e36, 0, 0},
        {"(long double)1e37", 1e37, 0, 0},
        {"(long double)(1.0/3)", 1.0 / 3, 0, 0},
        {"(long double)0", 0.0, 0, 0},
        {"(long double)9007199254740993.0", 9007199254740993.0, 0, 0},
        // The largest binary128 value and the smallest normal one, beyond any double.
        {"1.18973149535723176508575932662800702e4932L", 0, 0x7FFEFFFFFFFFFFFFull, ~0ull},
        {"-3.36210314311209350626267781732175260e-4932L", 0, 0x8001000000000000ull, 0},
    };
    for (const char *program : {"expr-program-cm3.elf", "expr-program-rv32.elf"}) {
        const QString path = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromLatin1(program);
        std::vector<std::string> argv = {"gdb-multiarch", "-q", "-batch", "-nx"};
        for (const CASE &c : kCases) {
            argv.push_back("-ex");
            argv.push_back(std::string("p ") + c.Gdb);
        }
        argv.push_back(path.toStdString());
        const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 60000);
        ASSERT_TRUE(gdb.started && !gdb.timedOut && gdb.exitCode == 0) << "gdb-multiarch failed: " << gdb.err;
        const QStringList lines = QString::fromStdString(gdb.out).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), qsizetype(std::size(kCases))) << gdb.out;

        ASSERT_EQ(ELF_Open(path), 0) << program;
        CExpression expression(QStringLiteral("g_ldouble"));
        expression.SetMemBlocks(ExprFuzz::InitialImage(path));
        ASSERT_GE(expression.Evaluate(CSrcLoc()), 0) << expression.GetErrorText().toStdString();
        CSymbol value = expression.GetValue();
        const bool quad = value.GetByteSize() == 16;
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const CASE &c = kCases[i];
            if (c.High != 0 || c.Low != 0) {
                if (!quad)
                    continue; // beyond a double: RISC-V only
                value.SetValueData(QuadOfWords(c.High, c.Low));
            } else {
                value.SetValueData(quad ? QuadOfDouble(c.Value)
                                        : QByteArray(reinterpret_cast<const char *>(&c.Value), 8));
            }
            const QString theirs = lines[qsizetype(i)].section(QStringLiteral(" = "), 1);
            EXPECT_EQ(value.GetValueText(Util::DISPLAY_FORMAT_DEC, false, false, false).toStdString(),
                      theirs.toStdString())
                << program << ": " << c.Gdb;
        }
        ELF_Close();
    }
}

// A function used as a value is a pointer to it, as the compiler stores one: on Cortex-M the
// symbol's value with the Thumb bit (readelf lists it), so it equals the function pointers the
// program initialised with it. gdb drops the bit here (its "g_op == add_op" is 0), the program
// does not. On RISC-V the value is the address.
TEST(ExpressionFunctionValue, FunctionPointerValueIsTheSymbolValue)
{
    for (const char *program : {"expr-program-cm3.elf", "expr-program-rv32.elf"}) {
        const QString path = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromLatin1(program);
        const telvo_test::ChildResult readelf =
            telvo_test::runChild({"readelf", "-sW", path.toStdString()}, 30000);
        ASSERT_TRUE(readelf.started && !readelf.timedOut && readelf.exitCode == 0) << readelf.err;
        std::map<std::string, U64> values;
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(readelf.out))
            if (symbol.Type == "FUNC")
                values[symbol.Name] = symbol.Value;
        ASSERT_TRUE(values.count("add_op") && values.count("mul_op")) << readelf.out;
        const bool arm = std::string(program).find("cm3") != std::string::npos;
        EXPECT_EQ(values["add_op"] & 1, arm ? 1u : 0u) << "the fixture's Thumb functions carry bit 0";

        ASSERT_EQ(ELF_Open(path), 0) << program;
        const EXPR_MEM_BLOCKS image = ExprFuzz::InitialImage(path);
        struct CASE
        {
            const char *Text;
            U64 Value;
        };
        const CASE cases[] = {
            {"(unsigned)add_op", values["add_op"]},
            {"(unsigned long long)mul_op", values["mul_op"]},
            {"(binop_t)add_op", values["add_op"]},
            {"&mul_op", values["mul_op"]},
            {"g_op == add_op", 1},
            {"g_ops[1] == mul_op", 1},
            {"g_op_raw == &mul_op", 1},
            {"g_op != mul_op", 1},
        };
        for (const CASE &c : cases) {
            CExpression expression(QString::fromLatin1(c.Text));
            expression.SetMemBlocks(image);
            ASSERT_GE(expression.Evaluate(CSrcLoc()), 0)
                << program << ": " << c.Text << ": " << expression.GetErrorText().toStdString();
            bool read = false;
            EXPECT_EQ(expression.GetValue().GetValueU64(&read), c.Value) << program << ": " << c.Text;
        }
        // The function itself is still shown at the address of its code.
        CExpression function(QStringLiteral("add_op"));
        function.SetMemBlocks(image);
        ASSERT_GE(function.Evaluate(CSrcLoc()), 0);
        EXPECT_EQ(function.GetValue().GetAddress(), values["add_op"] & ~1ull) << program;
        ELF_Close();
    }
}
