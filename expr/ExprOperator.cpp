/*
 * Turns an infix token list into a result tree in two steps: Expr_ToPostfix reorders the tokens
 * with an operator stack, and Expr_BuildTree folds the postfix list into nodes. Both look each
 * token up in one operator table; a text without a row there is taken as an operand. The tokens
 * must already carry the marks that tell unary from binary operators, because the lookup sees only
 * the text and not its neighbours. The table and its lookup cache are built on first use and
 * shared by all calls.
 */
#include "expr/ExprOperator.h"

#include <QHash>

#include <vector>

// These texts are repeated as literals in kRows and must stay equal to them. A mark without a
// matching row would be looked up in vain and pass through as an operand.
const QString Expr_CastMark = QStringLiteral("$");
const QString Expr_AddressOfMark = QStringLiteral("@");
const QString Expr_DereferenceMark = QStringLiteral("`");
const QString Expr_UnaryPlusMark = QStringLiteral("#");
const QString Expr_NegationMark = QStringLiteral("'");
// Never produced by the tokenizer: a name run stops at "+" and "-".
const QString Expr_PreIncrementMark = QStringLiteral("pre++");
const QString Expr_PreDecrementMark = QStringLiteral("pre--");

namespace {

// The plain form of a row, made of constants only, from which Table() builds the CExprOperator
// objects.
struct OperatorRow
{
    const char *text;
    const char *token; // null: the same as text
    int kind;
    U8 binary;
    U8 leftToRight;
    int precedence;
};

// Row order matters: a lookup returns the first row with the token text.
const OperatorRow kRows[] = {
    {"::", nullptr, CExprOperator::KIND_SCOPE, 1, 1, 1},
    {"++", nullptr, CExprOperator::KIND_POST_INCREMENT, 0, 1, 2},
    {"--", nullptr, CExprOperator::KIND_POST_DECREMENT, 0, 1, 2},
    {"[", nullptr, CExprOperator::KIND_OPEN_SUBSCRIPT, 1, 1, 2},
    {"]", nullptr, CExprOperator::KIND_CLOSE_SUBSCRIPT, 0, 0, 2},
    {"[]", nullptr, CExprOperator::KIND_SUBSCRIPT, 1, 1, 2},
    {".", nullptr, CExprOperator::KIND_MEMBER, 1, 1, 2},
    {"->", nullptr, CExprOperator::KIND_MEMBER_POINTER, 1, 1, 2},
    {"(", nullptr, CExprOperator::KIND_OPEN_PAREN, 0, 1, 2},
    {")", nullptr, CExprOperator::KIND_CLOSE_PAREN, 0, 1, 2},
    {"$", nullptr, CExprOperator::KIND_CAST, 1, 0, 3}, // casts chain from the right: (int)(short)x
    {"@", nullptr, CExprOperator::KIND_ADDRESS_OF, 0, 0, 3},
    {"++", "pre++", CExprOperator::KIND_PRE_INCREMENT, 0, 1, 4},
    {"--", "pre--", CExprOperator::KIND_PRE_DECREMENT, 0, 1, 4},
    {"~", nullptr, CExprOperator::KIND_BIT_NOT, 0, 0, 4},
    {"!", nullptr, CExprOperator::KIND_LOGICAL_NOT, 0, 0, 4},
    {"`", nullptr, CExprOperator::KIND_DEREFERENCE, 0, 0, 4},
    {"sizeof", nullptr, CExprOperator::KIND_SIZEOF, 0, 0, 4},
    {"#", nullptr, CExprOperator::KIND_UNARY_PLUS, 0, 0, 4},
    {"'", nullptr, CExprOperator::KIND_NEGATION, 0, 0, 4},
    {"*", nullptr, CExprOperator::KIND_MULTIPLY, 1, 1, 5},
    {"/", nullptr, CExprOperator::KIND_DIVIDE, 1, 1, 5},
    {"%", nullptr, CExprOperator::KIND_REMAINDER, 1, 1, 5},
    {"+", nullptr, CExprOperator::KIND_ADD, 1, 1, 6},
    {"-", nullptr, CExprOperator::KIND_SUBTRACT, 1, 1, 6},
    {"<<", nullptr, CExprOperator::KIND_SHIFT_LEFT, 1, 1, 7},
    {">>", nullptr, CExprOperator::KIND_SHIFT_RIGHT, 1, 1, 7},
    {"<", nullptr, CExprOperator::KIND_LESS, 1, 1, 8},
    {"<=", nullptr, CExprOperator::KIND_LESS_EQUAL, 1, 1, 8},
    {">", nullptr, CExprOperator::KIND_GREATER, 1, 1, 8},
    {">=", nullptr, CExprOperator::KIND_GREATER_EQUAL, 1, 1, 8},
    {"==", nullptr, CExprOperator::KIND_EQUAL, 1, 1, 9},
    {"!=", nullptr, CExprOperator::KIND_NOT_EQUAL, 1, 1, 9},
    {"&", nullptr, CExprOperator::KIND_BIT_AND, 1, 1, 10},
    {"^", nullptr, CExprOperator::KIND_BIT_XOR, 1, 1, 11},
    {"|", nullptr, CExprOperator::KIND_BIT_OR, 1, 1, 12},
    {"&&", nullptr, CExprOperator::KIND_LOGICAL_AND, 1, 1, 13},
    {"||", nullptr, CExprOperator::KIND_LOGICAL_OR, 1, 1, 14},
};
constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));

// The table is a function-local static, so it is complete whenever it is first asked for, even
// during the initialisation of other globals.
const std::vector<CExprOperator> &Table()
{
    static const std::vector<CExprOperator> table = [] {
        std::vector<CExprOperator> rows;
        for (const OperatorRow &row : kRows) {
            // This must be the default constructor: the one taking a token text searches this very
            // table, which is still being initialised here.
            CExprOperator op;
            op.Kind = row.kind;
            op.Binary = row.binary;
            op.LeftToRight = row.leftToRight;
            op.Precedence = row.precedence;
            op.OpText = QString::fromLatin1(row.text);
            op.TokenText = QString::fromLatin1(row.token != nullptr ? row.token : row.text);
            rows.push_back(op);
        }
        return rows;
    }();
    return table;
}

// Token text to row index, the first row in table order; misses are not entered, and the
// whole text is the key. GUI thread only.
QHash<QString, int> &LookupCache()
{
    static QHash<QString, int> cache;
    return cache;
}

// Returns -1 for a text without a row. "++" finds the postfix row, since the prefix row is stored
// under "pre++".
int FindRow(const QString &tokenText)
{
    QHash<QString, int> &cache = LookupCache();
    const auto hit = cache.constFind(tokenText);
    if (hit != cache.constEnd())
        return hit.value();
    const std::vector<CExprOperator> &table = Table();
    for (int i = 0; i < kRowCount; ++i) {
        if (table[size_t(i)].TokenText == tokenText) {
            cache.insert(tokenText, i);
            return i;
        }
    }
    return -1;
}

bool IsBracket(const CExprOperator &op)
{
    return op.Kind == CExprOperator::KIND_OPEN_PAREN || op.Kind == CExprOperator::KIND_CLOSE_PAREN ||
           op.Kind == CExprOperator::KIND_OPEN_SUBSCRIPT || op.Kind == CExprOperator::KIND_CLOSE_SUBSCRIPT;
}

// Pops rows to the output until one of the kind `open`, which is dropped; false when the
// stack runs empty first.
bool PopUntil(std::vector<CExprOperator> &stack, int open, QStringList *postfix)
{
    while (!stack.empty() && stack.back().Kind != open) {
        postfix->append(stack.back().TokenText);
        stack.pop_back();
    }
    if (stack.empty())
        return false;
    stack.pop_back();
    return true;
}

} // namespace

CExprOperator::CExprOperator(const QString &tokenText)
{
    const int row = FindRow(tokenText);
    // On a miss the member defaults stay, so Kind is KIND_NONE and IsOperator() is false.
    if (row >= 0)
        *this = Table()[size_t(row)];
}

// A cast is not listed: its mark is a binary operator standing after the type, so its left operand
// is already read.
bool CExprOperator::IsPrefix() const
{
    switch (Kind) {
    case KIND_PRE_INCREMENT:
    case KIND_PRE_DECREMENT:
    case KIND_UNARY_PLUS:
    case KIND_NEGATION:
    case KIND_BIT_NOT:
    case KIND_LOGICAL_NOT:
    case KIND_ADDRESS_OF:
    case KIND_DEREFERENCE:
    case KIND_SIZEOF:
        return true;
    default:
        return false;
    }
}

int CExprOperator::RowCount()
{
    return kRowCount;
}

// The index is not checked and must lie in 0 to RowCount() - 1. The reference stays valid because
// the table never changes.
const CExprOperator &CExprOperator::Row(int index)
{
    return Table()[size_t(index)];
}

// Operands go straight to the output, while operators wait on the stack until a looser one, a
// closing bracket or the end releases them: a + b * c becomes a b c * +.
int Expr_ToPostfix(const QStringList &tokens, QStringList *postfix)
{
    postfix->clear();
    std::vector<CExprOperator> stack;
    for (const QString &token : tokens) {
        const CExprOperator op(token);
        if (op.Kind == CExprOperator::KIND_OPEN_PAREN) {
            // Pushed without popping anything, because the operators before it still wait for the
            // value of the group.
            stack.push_back(op);
        } else if (op.Kind == CExprOperator::KIND_CLOSE_PAREN) {
            if (!PopUntil(stack, CExprOperator::KIND_OPEN_PAREN, postfix))
                return EXPR_SYNTAX_ERROR;
        } else if (op.Kind == CExprOperator::KIND_CLOSE_SUBSCRIPT) {
            if (!PopUntil(stack, CExprOperator::KIND_OPEN_SUBSCRIPT, postfix))
                return EXPR_SYNTAX_ERROR;
            // The bracket pair leaves as one binary operator, so a [ 1 ] becomes a 1 []. The 5 is
            // the position of "[]" in kRows and has to follow if rows are inserted before it.
            postfix->append(CExprOperator::Row(5).TokenText);
        } else if (op.IsOperator()) {
            // A prefix operator stands where an operand is expected: no operator on the stack
            // has its operands yet, so none may be popped (else "&*p" loses its order).
            while (!op.IsPrefix() && !stack.empty()) {
                const CExprOperator &top = stack.back();
                // An open bracket shields what lies outside it. Without this stop, the "+" in a [
                // b + c ] would pop "[", whose precedence 2 is tighter than 6.
                if (IsBracket(top))
                    break;
                // On a tie the grouping decides: a - b - c pops the first "-" and gives a b - c -,
                // while a second cast mark leaves the first one waiting, so the inner cast is
                // applied first.
                const bool pop = top.Precedence < op.Precedence ||
                                 (top.Precedence == op.Precedence && op.LeftToRight != 0);
                if (!pop)
                    break;
                // The text is copied out before the pop, which ends the life of the row that top
                // refers to.
                postfix->append(top.TokenText);
                stack.pop_back();
            }
            // An opening "[" arrives here too, after releasing a finished member access: s . a [ 1
            // ] becomes s a . 1 [].
            stack.push_back(op);
        } else {
            postfix->append(token);
        }
    }
    while (!stack.empty()) {
        const CExprOperator &top = stack.back();
        // An opening parenthesis left at the end was never closed.
        if (top.Kind == CExprOperator::KIND_OPEN_PAREN || top.Kind == CExprOperator::KIND_CLOSE_PAREN)
            return EXPR_SYNTAX_ERROR;
        postfix->append(top.TokenText);
        stack.pop_back();
    }
    return EXPR_PARSE_OK;
}

int Expr_BuildTree(const QStringList &postfix, std::unique_ptr<CExprNode> *root)
{
    // Cleared first, so every error return leaves the caller with a null root.
    root->reset();
    std::vector<std::unique_ptr<CExprNode>> stack;
    for (const QString &text : postfix) {
        auto node = std::make_unique<CExprNode>();
        node->NodeText = text;
        const CExprOperator op(text);
        if (op.IsOperator()) {
            const size_t needed = op.Binary != 0 ? 2 : 1;
            if (stack.size() < needed)
                return EXPR_SYNTAX_ERROR;
            // The right operand was pushed last and comes off first; swapping the two would turn a
            // - b into b - a.
            if (needed == 2) {
                node->Right = std::move(stack.back());
                stack.pop_back();
            }
            node->Left = std::move(stack.back());
            stack.pop_back();
        }
        stack.push_back(std::move(node));
    }
    // An empty list also ends here, with no node on the stack.
    if (stack.size() != 1)
        return EXPR_SYNTAX_ERROR;
    *root = std::move(stack.back());
    return EXPR_PARSE_OK;
}
