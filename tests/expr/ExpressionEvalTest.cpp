// Evaluation codes and error texts of the expression driver and the operators, without a
// target: the demo program is open, nothing is connected, so a value can only come from
// constants or from saved memory blocks.

#include "common/ChildProcess.h"
#include "expr/Expression.h"

#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

namespace {

class EvaluationOffline : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(ELF_Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")), 0); }
    void TearDown() override { ELF_Close(); }
};

struct FAILURE_CASE
{
    const char *Text;
    int Code;
    const char *ErrorText;
};

TEST_F(EvaluationOffline, FailuresGiveTheirCodeAndText)
{
    static const FAILURE_CASE kCases[] = {
        {"", EXPR_EVAL_SYNTAX, "syntax error"},
        {"1 +", EXPR_EVAL_SYNTAX, "syntax error"},
        {"no_such_name_anywhere", EXPR_EVAL_UNKNOWN_OPERAND, "unknown operand"},
        {"x++", EXPR_EVAL_UNSPECIFIED, "Error evaluating operator ++ : unknown error"},
        {"7 / 0", EXPR_EVAL_FAILED, "Error evaluating operator / : right operand has invalid value 0 (0x0)"},
        {"7 % (2 - 2)", EXPR_EVAL_FAILED,
         "Error evaluating operator % : right operand has invalid value 0 (0x0)"},
        {"1 << 32", EXPR_EVAL_FAILED,
         "Error evaluating operator << : right operand has invalid value 32 (0x20)"},
        {"g_counter + 1", EXPR_EVAL_READOUT,
         "Error evaluating operator + : left operand value could not be read from target hardware"},
        {"~1.5", EXPR_EVAL_FAILED, "Error evaluating operator ~ : right operand has invalid type \"double\""},
        // A prefix operator is named as it was typed, never by the mark the parse gave it.
        {"-g_counter", EXPR_EVAL_READOUT,
         "Error evaluating operator - : right operand value could not be read from target hardware"},
        {"*1.5", EXPR_EVAL_FAILED, "Error evaluating operator * : right operand has invalid type \"double\""},
        // A name the program does not know has no size (0 would pass for one).
        {"sizeof(no_such_name_anywhere)", EXPR_EVAL_FAILED,
         "Error evaluating operator sizeof : right operand is unknown: no_such_name_anywhere"},
    };
    for (const FAILURE_CASE &c : kCases) {
        CExpression expression(QString::fromUtf8(c.Text));
        EXPECT_EQ(expression.Evaluate(CSrcLoc()), c.Code) << c.Text;
        EXPECT_EQ(expression.GetStatus(), c.Code) << c.Text;
        EXPECT_EQ(expression.GetErrorText().toStdString(), c.ErrorText) << c.Text;
    }
}

// Each evaluation reports its own failure: a later failure of another kind is not hidden by
// the text of the first, and a success clears the text.
TEST_F(EvaluationOffline, EveryFailureSetsItsOwnText)
{
    CExpression expression(QStringLiteral("g_counter / g_counter"));
    EXPECT_EQ(expression.Evaluate(CSrcLoc()), EXPR_EVAL_READOUT);
    EXPECT_EQ(expression.GetErrorText().toStdString(),
              "Error evaluating operator / : left operand value could not be read from target hardware");

    // The saved memory holds g_counter = 0: now the division itself fails.
    const U64 address = ELF_GetSymAddr(
        ELF_FindSymbols(QStringLiteral("g_counter"), true, false, false, false, true).first(), false);
    EXPR_MEM_BLOCKS blocks;
    blocks.Ranges.append({address, 4});
    blocks.Data = QByteArray(4, '\0');
    expression.SetMemBlocks(blocks);
    EXPECT_EQ(expression.Evaluate(CSrcLoc()), EXPR_EVAL_FAILED);
    EXPECT_EQ(expression.GetErrorText().toStdString(),
              "Error evaluating operator / : right operand has invalid value 0 (0x0)");

    blocks.Data = QByteArray::fromHex("07000000");
    expression.SetMemBlocks(blocks);
    EXPECT_EQ(expression.Evaluate(CSrcLoc()), 4);
    EXPECT_TRUE(expression.GetErrorText().isEmpty());
    bool read = false;
    EXPECT_EQ(expression.GetValue().GetValueU64(&read), 1u);
    ASSERT_EQ(expression.GetMemRangesRead().size(), 2);
    EXPECT_EQ(expression.GetMemRangesRead()[0].Address, address);
}

// "&&" and "||" leave their right side alone when the left one decides: neither a read nor a
// failure of the right side counts then.
TEST_F(EvaluationOffline, LogicalOperatorsShortCircuit)
{
    struct CASE
    {
        const char *Text;
        int Code;
        U64 Value;
    };
    static const CASE kCases[] = {
        {"0 && 1 / 0", 4, 0},
        {"1 || 1 / 0", 4, 1},
        {"0 && g_counter", 4, 0},
        {"1 || g_counter", 4, 1},
        {"1 && 2", 4, 1},
        {"0 || 0", 4, 0},
        {"1 && 1 / 0", EXPR_EVAL_FAILED, 0},
    };
    for (const CASE &c : kCases) {
        CExpression expression(QString::fromUtf8(c.Text));
        EXPECT_EQ(expression.Evaluate(CSrcLoc()), c.Code)
            << c.Text << ": " << expression.GetErrorText().toStdString();
        if (c.Code < 0)
            continue;
        bool read = false;
        EXPECT_EQ(expression.GetValue().GetValueU64(&read), c.Value) << c.Text;
        EXPECT_TRUE(expression.GetMemRangesRead().isEmpty()) << c.Text;
    }
}

TEST_F(EvaluationOffline, OneShotEvaluationGivesTheRootOrTheEmptySymbol)
{
    const CSymbol value = Expr_Evaluate(QStringLiteral("3 * 4"));
    bool read = false;
    EXPECT_EQ(value.GetValueU64(&read), 12u);
    EXPECT_TRUE(read);
    EXPECT_FALSE(Expr_Evaluate(QStringLiteral("1 +")).IsValid());
    EXPECT_FALSE(Expr_GetEmptySymbol().IsValid());
}

} // namespace

namespace {

// The last definition of a macro in llvm-dwarfdump's listing of the program's macros.
std::string DumpedMacro(const std::string &dump, const std::string &name)
{
    const std::string key = "macro: " + name + " ";
    std::string value;
    for (size_t at = dump.find(key); at != std::string::npos; at = dump.find(key, at + 1))
        value = dump.substr(at + key.size(), dump.find('\n', at) - at - key.size());
    return value;
}

U64 ValueOf(const QString &text)
{
    CExpression expression(text);
    EXPECT_GE(expression.Evaluate(CSrcLoc()), 0)
        << text.toStdString() << ": " << expression.GetErrorText().toStdString();
    bool read = false;
    const U64 value = expression.GetValue().GetValueU64(&read);
    EXPECT_TRUE(read) << text.toStdString();
    return value;
}

} // namespace

// Macros expand to their replacement text, evaluated as an expression of its own.
TEST(EvaluationOfNames, MacrosEvaluateTheirDumpedText)
{
    const std::string path = TELVO_TARGETS_DIR "/c-corpus-cm4-O0-dwarf5-g3.elf";
    const telvo_test::ChildResult dump =
        telvo_test::runChild({"llvm-dwarfdump", "--debug-macro", path}, 60000);
    ASSERT_TRUE(dump.started && !dump.timedOut && dump.exitCode == 0) << "llvm-dwarfdump failed";
    const std::string major = DumpedMacro(dump.out, "__GNUC__");
    const std::string minor = DumpedMacro(dump.out, "__GNUC_MINOR__");
    ASSERT_FALSE(major.empty() || minor.empty());
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
    EXPECT_EQ(ValueOf(QStringLiteral("__GNUC__")), std::stoull(major));
    EXPECT_EQ(ValueOf(QStringLiteral("__GNUC__ * 100 + __GNUC_MINOR__")),
              std::stoull(major) * 100 + std::stoull(minor));
    ELF_Close();
}

// Script constants and system variables evaluate to their stored values, by any case of the
// system variable's name.
TEST(EvaluationOfNames, ScriptConstantsAndSystemVariables)
{
    const int index = Const_Define("EXPR_TEST_CONSTANT", 0x1234);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ValueOf(QStringLiteral("EXPR_TEST_CONSTANT + 1")), U64(Const_GetAt(index)->Value) + 1);

    SysVar_Init();
    constexpr int kVariable = 41;
    const SYS_VAR *row = SysVar_GetRow(kVariable);
    ASSERT_NE(row, nullptr);
    const QString name = SysVar_GetName(kVariable);
    EXPECT_EQ(ValueOf(name), SysVar_GetValue(row));
    EXPECT_EQ(ValueOf(name.toLower()), SysVar_GetValue(row));
}
