// Tokens, rewriting passes, postfix order and result trees of C expressions, over tables of
// the cases that matter (operators that look like parts of names, casts, prefix operators,
// unreadable characters), and a fixed-count fuzz of the whole parse.

#include "expr/Expression.h"
#include "common/TextLists.h"

#include "expr/ExprOperator.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <random>

namespace {

const auto List = TextList;

// One row of the parse table. A failing row still lists the tokens read before the failure, as "a
// = b" keeps "a", and the rewriting marks are already in that partial list: "-x = 1" leaves "'"
// and "x". An unbalanced parenthesis fails later, so "(a" keeps both of its tokens.
struct ParseCase
{
    const char *text;
    int status;
    // Tokens as they stand after the rewriting passes. A cast has lost its parentheses and gained
    // "$" behind the type, and the type's spacing is normalised, so "(int*)p" is expected as "int
    // *", "$", "p".
    QStringList tokens;
    // Operands before their operator, without parentheses, and with a closed subscript as the
    // single entry "[]". Empty for a text that fails to parse, even when tokens were read.
    QStringList postfix;
};

class ParseTable : public ::testing::TestWithParam<ParseCase>
{
};

// Constructing the expression runs the whole parse, so the getters only read its results. The
// checks are EXPECT and not ASSERT so that a broken row shows status, tokens and postfix together,
// which tells whether the tokens or only their order went wrong.
TEST_P(ParseTable, TokensAndPostfix)
{
    const ParseCase &c = GetParam();
    const CExpression expression{QString::fromUtf8(c.text)};
    EXPECT_EQ(expression.GetStatus(), c.status) << c.text;
    EXPECT_EQ(expression.GetTokens(), c.tokens) << c.text;
    EXPECT_EQ(expression.GetPostfix(), c.postfix) << c.text;
    // The error text must be present exactly when the status is not OK. The empty text counts as a
    // successful parse with two empty lists, so it must carry no error either.
    if (c.status != EXPR_PARSE_OK)
        EXPECT_FALSE(expression.GetErrorText().isEmpty()) << c.text;
    else
        EXPECT_TRUE(expression.GetErrorText().isEmpty()) << c.text;
}

// The marks: "$" cast, "@" address of, "`" dereference, "#" unary plus, "'" negation.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParseTable,
    ::testing::Values(
        ParseCase{"", 0, {}, {}},
        // An unreadable character is an error, not the end of the expression.
        ParseCase{"a = b", -2, List({"a"}), {}}, ParseCase{"a\tb", -2, List({"a"}), {}},
        ParseCase{"a ? b : c", -2, List({"a"}), {}}, ParseCase{"1.2.3", -2, {}, {}},
        ParseCase{"-x = 1", -2, List({"'", "x"}), {}},
        // The rewriting passes' marks are never read from typed text: they would make numbers of
        // garbage ("@x" an address, "`p" a dereference).
        ParseCase{"$x", -2, {}, {}}, ParseCase{"@x", -2, {}, {}}, ParseCase{"`p", -2, {}, {}},
        ParseCase{"#1", -2, {}, {}}, ParseCase{"' x", -2, {}, {}}, ParseCase{"a $ b", -2, List({"a"}), {}},
        ParseCase{"x + @y", -2, List({"x", "+"}), {}}, ParseCase{"$pc", -2, {}, {}},
        // Character constants, escapes included, are operands.
        ParseCase{"'a' + 1", 0, List({"'a'", "+", "1"}), List({"'a'", "1", "+"})},
        ParseCase{"-'\\n'", 0, List({"'", "'\\n'"}), List({"'\\n'", "'"})},
        ParseCase{"'\\''", 0, List({"'\\''"}), List({"'\\''"})},
        ParseCase{"(char)'\\x41'", 0, List({"char", "$", "'\\x41'"}), List({"char", "'\\x41'", "$"})},
        ParseCase{"''", -2, {}, {}}, ParseCase{"'ab'", -2, {}, {}}, ParseCase{"'a", -2, {}, {}},
        ParseCase{"'\\q'", -2, {}, {}}, ParseCase{"'\\x100'", -2, {}, {}},
        // Comparisons and shifts between operands, with or without blanks.
        ParseCase{"a < b", 0, List({"a", "<", "b"}), List({"a", "b", "<"})},
        ParseCase{"x<<2", 0, List({"x", "<<", "2"}), List({"x", "2", "<<"})},
        ParseCase{"a<b", 0, List({"a", "<", "b"}), List({"a", "b", "<"})},
        ParseCase{"a > b >> 1", 0, List({"a", ">", "b", ">>", "1"}), List({"a", "b", "1", ">>", ">"})},
        ParseCase{"(a)<(b)", 0, List({"(", "a", ")", "<", "(", "b", ")"}), List({"a", "b", "<"})},
        ParseCase{"a<=b", 0, List({"a", "<=", "b"}), List({"a", "b", "<="})},
        // Blanks join words into one name; a template argument list belongs to its name.
        ParseCase{"unsigned int", 0, List({"unsigned int"}), List({"unsigned int"})},
        ParseCase{"sizeof x", 0, List({"sizeof x"}), List({"sizeof x"})},
        ParseCase{"vector<int>", 0, List({"vector<int>"}), List({"vector<int>"})},
        ParseCase{"map<int, list<char*> > m", 0, List({"map<int, list<char*> > m"}),
                  List({"map<int, list<char*> > m"})},
        ParseCase{"sizeof(x)", 0, List({"sizeof", "(", "x", ")"}), List({"x", "sizeof"})},
        ParseCase{"~x", 0, List({"~", "x"}), List({"x", "~"})},
        ParseCase{"Foo::~Foo", 0, List({"Foo", "::", "~Foo"}), List({"Foo", "~Foo", "::"})},
        ParseCase{"a<b>c", 0, List({"a", "<", "b", ">", "c"}), List({"a", "b", "<", "c", ">"})},
        ParseCase{"~ x", 0, List({"~", "x"}), List({"x", "~"})},
        ParseCase{"~5", 0, List({"~", "5"}), List({"5", "~"})},
        ParseCase{"p->next", 0, List({"p", "->", "next"}), List({"p", "next", "->"})},
        ParseCase{"0x1F", 0, List({"0x1F"}), List({"0x1F"})},
        ParseCase{"10u", 0, List({"10u"}), List({"10u"})},
        // Casts: words with optional "[n]" and "*", followed by a word or "("; type keywords alone
        // also before a prefix operator.
        ParseCase{"(int*)p", 0, List({"int *", "$", "p"}), List({"int *", "p", "$"})},
        ParseCase{"(int *) p", 0, List({"int *", "$", "p"}), List({"int *", "p", "$"})},
        ParseCase{"(int)(x)", 0, List({"int", "$", "(", "x", ")"}), List({"int", "x", "$"})},
        ParseCase{"(unsigned int)x", 0, List({"unsigned int", "$", "x"}), List({"unsigned int", "x", "$"})},
        ParseCase{"(int)-x", 0, List({"int", "$", "'", "x"}), List({"int", "x", "'", "$"})},
        ParseCase{"(unsigned char *)&x", 0, List({"unsigned char *", "$", "@", "x"}),
                  List({"unsigned char *", "x", "@", "$"})},
        ParseCase{"(longint)-b", 0, List({"(", "longint", ")", "-", "b"}), List({"longint", "b", "-"})},
        ParseCase{"(a)+b", 0, List({"(", "a", ")", "+", "b"}), List({"a", "b", "+"})},
        ParseCase{"(a)-b", 0, List({"(", "a", ")", "-", "b"}), List({"a", "b", "-"})},
        ParseCase{"((a))", 0, List({"(", "(", "a", ")", ")"}), List({"a"})},
        ParseCase{"(char*)(&x)", 0, List({"char *", "$", "(", "@", "x", ")"}),
                  List({"char *", "x", "@", "$"})},
        // Casts chain from the right as in C; type keywords in every spelling.
        ParseCase{"(int)(short)x", 0, List({"int", "$", "short", "$", "x"}),
                  List({"int", "short", "x", "$", "$"})},
        ParseCase{"(unsigned)x", 0, List({"unsigned", "$", "x"}), List({"unsigned", "x", "$"})},
        ParseCase{"(unsigned)-1", 0, List({"unsigned", "$", "'", "1"}), List({"unsigned", "1", "'", "$"})},
        ParseCase{"(char)!x", 0, List({"char", "$", "!", "x"}), List({"char", "x", "!", "$"})},
        ParseCase{"(void *)*p", 0, List({"void *", "$", "`", "p"}), List({"void *", "p", "`", "$"})},
        ParseCase{"(long int)(unsigned char)~x", 0, List({"long int", "$", "unsigned char", "$", "~", "x"}),
                  List({"long int", "unsigned char", "x", "~", "$", "$"})},
        ParseCase{"(struct s *)&y", 0, List({"struct s *", "$", "@", "y"}),
                  List({"struct s *", "y", "@", "$"})},
        ParseCase{"(int)x + 1", 0, List({"int", "$", "x", "+", "1"}), List({"int", "x", "$", "1", "+"})},
        ParseCase{"(int)a[1]", 0, List({"int", "$", "a", "[", "1", "]"}), List({"int", "a", "1", "[]", "$"})},
        // sizeof(type) is no cast: the type name is one operand, whatever follows.
        ParseCase{"sizeof(int)-1", 0, List({"sizeof", "(", "int", ")", "-", "1"}),
                  List({"int", "sizeof", "1", "-"})},
        ParseCase{"sizeof(int) * 2", 0, List({"sizeof", "(", "int", ")", "*", "2"}),
                  List({"int", "sizeof", "2", "*"})},
        ParseCase{"sizeof(long)+1", 0, List({"sizeof", "(", "long", ")", "+", "1"}),
                  List({"long", "sizeof", "1", "+"})},
        ParseCase{"sizeof(void *)", 0, List({"sizeof", "(", "void *", ")"}), List({"void *", "sizeof"})},
        ParseCase{"sizeof(x * 2)", 0, List({"sizeof", "(", "x", "*", "2", ")"}),
                  List({"x", "2", "*", "sizeof"})},
        ParseCase{"(x)(y)", 0, List({"x", "$", "(", "y", ")"}), List({"x", "y", "$"})},
        ParseCase{"f(x)-1", 0, List({"f", "(", "x", ")", "-", "1"}), List({"f", "x", "1", "-"})},
        // Prefix operators.
        ParseCase{"-x", 0, List({"'", "x"}), List({"x", "'"})},
        ParseCase{"a*-b", 0, List({"a", "*", "'", "b"}), List({"a", "b", "'", "*"})},
        ParseCase{"(-1)", 0, List({"(", "'", "1", ")"}), List({"1", "'"})},
        ParseCase{"*p", 0, List({"`", "p"}), List({"p", "`"})},
        ParseCase{"a-b", 0, List({"a", "-", "b"}), List({"a", "b", "-"})},
        ParseCase{"- - x", 0, List({"'", "'", "x"}), List({"x", "'", "'"})},
        ParseCase{"&*p", 0, List({"@", "`", "p"}), List({"p", "`", "@"})},
        ParseCase{"-a*b", 0, List({"'", "a", "*", "b"}), List({"a", "'", "b", "*"})},
        ParseCase{"*p->x", 0, List({"`", "p", "->", "x"}), List({"p", "x", "->", "`"})},
        ParseCase{"*p++", 0, List({"`", "p", "++"}), List({"p", "++", "`"})},
        ParseCase{"(int)~ x", 0, List({"int", "$", "~", "x"}), List({"int", "x", "~", "$"})},
        // Increment and decrement: prefix before an operand, postfix after one.
        ParseCase{"--x", 0, List({"pre--", "x"}), List({"x", "pre--"})},
        ParseCase{"++x", 0, List({"pre++", "x"}), List({"x", "pre++"})},
        ParseCase{"x--", 0, List({"x", "--"}), List({"x", "--"})},
        ParseCase{"x++ + y", 0, List({"x", "++", "+", "y"}), List({"x", "++", "y", "+"})},
        ParseCase{"a - --b", 0, List({"a", "-", "pre--", "b"}), List({"a", "b", "pre--", "-"})},
        // Precedence, grouping, subscripts and scopes.
        ParseCase{"a + b * c", 0, List({"a", "+", "b", "*", "c"}), List({"a", "b", "c", "*", "+"})},
        ParseCase{"a - b - c", 0, List({"a", "-", "b", "-", "c"}), List({"a", "b", "-", "c", "-"})},
        ParseCase{"a && b || c", 0, List({"a", "&&", "b", "||", "c"}), List({"a", "b", "&&", "c", "||"})},
        ParseCase{"a[i].x", 0, List({"a", "[", "i", "]", ".", "x"}), List({"a", "i", "[]", "x", "."})},
        ParseCase{"a[1", 0, List({"a", "[", "1"}), List({"a", "1", "["})},
        ParseCase{"a[-1]", 0, List({"a", "[", "'", "1", "]"}), List({"a", "1", "'", "[]"})},
        ParseCase{"main.c::counter", 0, List({"main.c", "::", "counter"}), List({"main.c", "counter", "::"})},
        ParseCase{"f(1)", 0, List({"f", "(", "1", ")"}), List({"f", "1"})},
        // Unbalanced parentheses.
        ParseCase{"(a", -2, List({"(", "a"}), {}}, ParseCase{"a)", -2, List({"a", ")"}), {}},
        ParseCase{"a]", -2, List({"a", "]"}), {}}));

// One row of the tree table. Its text must parse, because a status of -2 here stands for a failure
// of the tree builder and not of the parser.
struct TreeCase
{
    const char *text;
    int status;
    const char *shape; // the tree written as "op(left,right)"; empty when building fails
};

// Writes a tree in prefix form by recursion, so one string comparison checks operators, operand
// order and nesting at once. For "a + b * c" the root gives "+(", its left leaf "a", then the
// right subtree "*(b,c)", together "+(a,*(b,c))".
QString Shape(const CExprNode *node)
{
    // A failed build leaves no root; the null string returned here compares equal to the empty
    // shape of such a row.
    if (node == nullptr)
        return QString();
    // The left child alone decides whether a node is a leaf, since a unary operator keeps its
    // single operand on the left. A node that had only a right child would print like a leaf and
    // hide that child.
    if (!node->Left)
        return node->NodeText;
    QString text = node->NodeText + u'(' + Shape(node->Left.get());
    if (node->Right)
        text += u',' + Shape(node->Right.get());
    return text + u')';
}

class TreeTable : public ::testing::TestWithParam<TreeCase>
{
};

// Feeds the postfix list of a real parse to the builder, so a change in the parser's output can
// break these rows as well as one in the builder.
TEST_P(TreeTable, BuildsTheTree)
{
    const TreeCase &c = GetParam();
    const CExpression expression{QString::fromUtf8(c.text)};
    // Stops here when the text does not parse, since the postfix list would be empty and the
    // checks below would blame the builder for the parser's result.
    ASSERT_EQ(expression.GetStatus(), EXPR_PARSE_OK) << c.text;
    // The builder hands the finished tree over through this pointer, which owns all of it. It
    // starts null, so a builder that fails without touching it gives the empty shape.
    std::unique_ptr<CExprNode> root;
    EXPECT_EQ(Expr_BuildTree(expression.GetPostfix(), &root), c.status) << c.text;
    EXPECT_EQ(Shape(root.get()), QString::fromUtf8(c.shape)) << c.text;
}

// The failing rows leave the wrong number of operands: "f(1)" has the postfix "f", "1" with no
// operator to join them, and "sizeof" has an operator without an operand. "a b" succeeds because
// blanks join words into one name, giving a single leaf, while the numbers in "1 2" are not joined
// that way.
INSTANTIATE_TEST_SUITE_P(Expressions, TreeTable,
                         ::testing::Values(TreeCase{"&*p", 0, "@(`(p))"}, TreeCase{"a[1", 0, "[(a,1)"},
                                           TreeCase{"(char*)(&x)", 0, "$(char *,@(x))"},
                                           TreeCase{"a + b * c", 0, "+(a,*(b,c))"},
                                           TreeCase{"--x", 0, "pre--(x)"}, TreeCase{"x--", 0, "--(x)"},
                                           TreeCase{"a < b", 0, "<(a,b)"}, TreeCase{"f(1)", -2, ""},
                                           TreeCase{"sizeof", -2, ""}, TreeCase{"a b", 0, "a b"},
                                           TreeCase{"1 2", -2, ""}));

// The bare texts "++" and "--" give the postfix kinds; the prefix kinds are reached only through
// their marks. The parser therefore has to rewrite a prefix "--" before looking it up, or it would
// be taken for the postfix operator.
TEST(ExprOperator, LookupGivesTheFirstRowAndMarksThePrefixForms)
{
    EXPECT_EQ(CExprOperator(QStringLiteral("++")).Kind, CExprOperator::KIND_POST_INCREMENT);
    EXPECT_EQ(CExprOperator(QStringLiteral("--")).Kind, CExprOperator::KIND_POST_DECREMENT);
    const CExprOperator pre(Expr_PreDecrementMark);
    EXPECT_EQ(pre.Kind, CExprOperator::KIND_PRE_DECREMENT);
    // The prefix row is found by its mark but reports the operator as it is written in C, so
    // OpText cannot be used to look the same row up again.
    EXPECT_EQ(pre.OpText, QStringLiteral("--"));
    EXPECT_EQ(pre.Precedence, 4);
    // A text that is no operator gives kind 0, precedence 0 and an empty OpText, so callers can
    // test Kind alone to tell a miss.
    const CExprOperator none(QStringLiteral("="));
    EXPECT_EQ(none.Kind, 0);
    EXPECT_EQ(none.Precedence, 0);
    EXPECT_TRUE(none.OpText.isEmpty());
    // A miss is not cached as a hit for another text, nor a hit for a miss.
    EXPECT_EQ(CExprOperator(QStringLiteral("|")).Kind, CExprOperator::KIND_BIT_OR);
    // The order of these lookups matters: "||" directly follows its own prefix "|", and "sizeo"
    // directly follows "sizeof", so an answer remembered from the previous lookup or matched on a
    // part of the text would show up here.
    EXPECT_EQ(CExprOperator(QStringLiteral("||")).Kind, CExprOperator::KIND_LOGICAL_OR);
    EXPECT_EQ(CExprOperator(QStringLiteral("sizeof")).Kind, CExprOperator::KIND_SIZEOF);
    EXPECT_EQ(CExprOperator(QStringLiteral("sizeo")).Kind, 0);
    // Pins the size of the operator table; adding or removing a row means changing this number
    // too.
    EXPECT_EQ(CExprOperator::RowCount(), 38);
}

// An unreadable text says what it could not read and at which column (counted from 1), so a
// long condition can be mended.
TEST(ExpressionObject, RefusedTextNamesTheCharacterAndItsColumn)
{
    struct REFUSED
    {
        const char *Text;
        const char *ErrorText;
    };
    // Columns count characters of the typed text, blanks included: in "x + @y" the "@" is the
    // fifth. A bad character constant is reported at its opening quote and a bad number at its
    // first digit, not at the point where reading failed. A tab is shown as its code because it
    // would be invisible in the message.
    static const REFUSED kCases[] = {
        {"a = b", "invalid character '=' at column 3"},
        {"x + @y", "invalid character '@' at column 5"},
        {"$pc", "invalid character '$' at column 1"},
        {"p->`q", "invalid character '`' at column 4"},
        {"1 + #2", "invalid character '#' at column 5"},
        {"a\tb", "invalid character '\\x09' at column 2"},
        {"g ? 1 : 2", "invalid character '?' at column 3"},
        {"1 + 'ab'", "invalid character constant at column 5"},
        {"x - '", "invalid character constant at column 5"},
        {"2 * 1.2.3", "invalid number \"1.2.3\" at column 5"},
    };
    for (const REFUSED &c : kCases) {
        CExpression expression(QString::fromUtf8(c.Text));
        EXPECT_EQ(expression.GetStatus(), EXPR_SYNTAX_ERROR) << c.Text;
        EXPECT_EQ(expression.GetErrorText().toStdString(), c.ErrorText) << c.Text;
        // Evaluating keeps the reason; it never stands for a value.
        EXPECT_LT(expression.Evaluate(CSrcLoc()), 0) << c.Text;
        // The reason is read through a second getter here: after Evaluate the evaluation error
        // must repeat the parse error word for word and not replace it with a general one.
        EXPECT_EQ(expression.GetEvaluationError().toStdString(), c.ErrorText) << c.Text;
    }
}

// Every C escape of a character constant, the value as the C compiler of the tests writes it.
TEST(ExpressionObject, CharacterConstantsReadAsC)
{
    struct CONSTANT
    {
        const char *Text;
        // Unsigned, so that '\xfF' is expected as 255 and not as -1, which a signed char would
        // give.
        U8 Value;
    };
    // The backslashes are doubled for the C++ literal: the reader gets the four characters '\n',
    // quotes included. Octal and hexadecimal escapes meet in '\101' and '\x41', both 65, since 1 *
    // 64 + 0 * 8 + 1 = 65.
    static const CONSTANT kCases[] = {
        {"'a'", 'a'},      {"'\\n'", '\n'},  {"'\\t'", '\t'}, {"'\\r'", '\r'},   {"'\\a'", '\a'},
        {"'\\b'", '\b'},   {"'\\f'", '\f'},  {"'\\v'", '\v'}, {"'\\0'", '\0'},   {"'\\''", '\''},
        {"'\\\"'", '"'},   {"'\\\\'", '\\'}, {"'\\?'", '?'},  {"'\\x41'", 0x41}, {"'\\xfF'", 0xFF},
        {"'\\101'", 0101}, {"'\\7'", 7},     {"' '", ' '},    {"'\"'", '"'},     {"'$'", '$'},
    };
    for (const CONSTANT &c : kCases) {
        U8 value = 0;
        // The return value has to be checked as well as the number: for '\0' the expected value
        // equals the initial 0, so a failed read would otherwise go unnoticed.
        EXPECT_TRUE(Expr_ReadCharConstant(QString::fromUtf8(c.Text), &value)) << c.Text;
        // Compared as int so that a mismatch prints numbers and not raw, possibly unprintable
        // characters.
        EXPECT_EQ(int(value), int(c.Value)) << c.Text;
    }
    // Refused: nothing or two characters between the quotes, a missing quote, an unknown escape,
    // "\x" without digits, and "\x100", which is 256 and does not fit a byte. In '\' the backslash
    // takes the closing quote, so the constant never ends. The last text is one character outside
    // ASCII, two bytes in UTF-8.
    for (const char *text : {"''", "'ab'", "'a", "a'", "'\\q'", "'\\x'", "'\\x100'", "'\\'", "'\xC3\xA9'"}) {
        U8 value = 0;
        EXPECT_FALSE(Expr_ReadCharConstant(QString::fromUtf8(text), &value)) << text;
    }
}

TEST(ExpressionObject, SerialNumbersAndCopies)
{
    const CExpression first{QStringLiteral("a + b")};
    const CExpression second{QStringLiteral("c")};
    // Holds only while no other expression is constructed between these two, so keep the two
    // declarations next to each other.
    EXPECT_EQ(second.GetSerialNo(), first.GetSerialNo() + 1);
    const CExpression copy = first;
    // A copy stands for the same expression: it keeps the serial number along with the text and
    // the parse results, so the number does not tell a copy from its source.
    EXPECT_EQ(copy.GetSerialNo(), first.GetSerialNo());
    EXPECT_EQ(copy.GetPostfix(), first.GetPostfix());
    EXPECT_EQ(copy.GetText(), QStringLiteral("a + b"));
}

// Random texts over the characters expressions are made of: every parse ends, a successful
// parse has a postfix list no longer than its tokens, and building the tree never crashes.
TEST(ExpressionFuzz, RandomTextsParseOrFailCleanly)
{
    // Includes the rewriting marks, both kinds of quote, a tab and characters no operator uses, so
    // that refused texts come up as well as readable ones.
    static const char kAlphabet[] = "ab_x01 9()[]<>=!~*&+-/%^|.,:$@`#'\t?\"uLf";
    // The fixed seed makes every run draw the same texts with a given standard library. Another
    // library may map the generator's numbers to other characters, so a failing text is best kept
    // from the message and not from its round number.
    std::mt19937 random(24);
    // Length 0 is possible, so the empty expression goes through the tree builder too.
    std::uniform_int_distribution<int> length(0, 24);
    // Both bounds are inclusive and sizeof counts the terminating zero: 40 bytes give the indexes
    // 0 to 38, the last one being "f". With one less subtracted, zero characters would get into
    // the texts.
    std::uniform_int_distribution<int> pick(0, int(sizeof(kAlphabet)) - 2);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            text += QChar::fromLatin1(kAlphabet[pick(random)]);
        const CExpression expression(text);
        const int status = expression.GetStatus();
        ASSERT_TRUE(status == EXPR_PARSE_OK || status == EXPR_SYNTAX_ERROR) << text.toStdString();
        if (status != EXPR_PARSE_OK) {
            EXPECT_FALSE(expression.GetErrorText().isEmpty()) << text.toStdString();
            continue;
        }
        // Reordering adds nothing: parentheses are dropped and a bracket pair becomes one entry,
        // so "(a)-b" goes from five tokens to three.
        EXPECT_LE(expression.GetPostfix().size(), expression.GetTokens().size()) << text.toStdString();
        std::unique_ptr<CExprNode> root;
        // A parse that succeeded may still have no tree, as "f(1)" shows, so the builder's status
        // is not required to be OK here.
        const int built = Expr_BuildTree(expression.GetPostfix(), &root);
        // Status and root must agree both ways: a reported success comes with a tree, a failure
        // leaves none behind. An empty postfix list is held to this as well, so it may not report
        // success without a root.
        EXPECT_EQ(built == EXPR_PARSE_OK, root != nullptr) << text.toStdString();
    }
}

} // namespace
