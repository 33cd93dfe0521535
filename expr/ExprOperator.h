#pragma once

// The operator table of the expression language, the conversion of a token list to postfix
// order and the result tree built from it. The table is built once and never changes; the
// lookup cache beside it is filled on the GUI thread only.

#include "expr/Symbol.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A range of target memory an evaluation read; Size 0 when the range wraps past 2^64.
struct EXPR_MEM_RANGE
{
    U64 Address = 0;
    U64 Size = 0;
};

// One row of the operator table (or a copy a caller works on). A copy also computes its
// operator on two operand values (Evaluate); the fields below the table's own describe the
// last such computation.
class CExprOperator
{
public:
    // Operator kinds; 0 is the kind of a text that is no operator.
    enum KINDS : int
    {
        KIND_NONE = 0,
        KIND_POST_INCREMENT = 1,
        KIND_POST_DECREMENT = 2,
        KIND_PRE_INCREMENT = 3,
        KIND_PRE_DECREMENT = 4,
        KIND_UNARY_PLUS = 5,
        KIND_NEGATION = 6,
        KIND_ADD = 7,
        KIND_SUBTRACT = 8,
        KIND_MULTIPLY = 9,
        KIND_DIVIDE = 10,
        KIND_REMAINDER = 11,
        KIND_BIT_NOT = 12,
        KIND_BIT_AND = 13,
        KIND_BIT_OR = 14,
        KIND_BIT_XOR = 15,
        KIND_SHIFT_LEFT = 16,
        KIND_SHIFT_RIGHT = 17,
        KIND_LOGICAL_AND = 18,
        KIND_LOGICAL_OR = 19,
        KIND_LOGICAL_NOT = 20,
        KIND_EQUAL = 21,
        KIND_NOT_EQUAL = 22,
        KIND_LESS = 23,
        KIND_GREATER = 24,
        KIND_LESS_EQUAL = 25,
        KIND_GREATER_EQUAL = 26,
        KIND_SUBSCRIPT = 27,
        KIND_OPEN_SUBSCRIPT = 28,
        KIND_CLOSE_SUBSCRIPT = 29,
        KIND_ADDRESS_OF = 30,
        KIND_DEREFERENCE = 31,
        KIND_MEMBER_POINTER = 32,
        KIND_MEMBER = 33,
        KIND_CAST = 34,
        KIND_SIZEOF = 35,
        KIND_SCOPE = 36,
        KIND_OPEN_PAREN = 37,
        KIND_CLOSE_PAREN = 38,
    };

    int Kind = KIND_NONE;
    U8 Binary = 0;      // 1: two operands
    U8 LeftToRight = 0; // 1: equal precedences group from the left
    int Precedence = 0; // 1 binds tightest, 14 loosest
    QString OpText;     // the operator as the user writes it
    // The operator's text in a token list. Equal to OpText except for the prefix increment
    // and decrement, whose tokens the rewriting passes mark so that they are told from the
    // postfix forms.
    QString TokenText;

    // Codes of Evaluate.
    enum EVAL_STATUS : int
    {
        EVAL_OK = 0,
        EVAL_REFUSED = -1,          // a kind that computes nothing, or an empty operand
        EVAL_INVALID_TYPE = -2,     // an operand's type does not suit the operator
        EVAL_INVALID_VALUE = -3,    // an operand's value is missing or unusable
        EVAL_INVALID_LOCATION = -4, // an operand has no usable data location
        EVAL_READ_FAILED = -5,      // an operand's value could not be read
    };
    // Which operand a failure concerns.
    enum FAIL_SIDES : int
    {
        SIDE_LEFT = 0,
        SIDE_RIGHT = 1,
        SIDE_NONE = -1,
    };

    // Filled by Evaluate: the target memory read for the operands, whether the result's place
    // is fixed (false when it depends on a value read at run time) and the failing operand.
    QList<EXPR_MEM_RANGE> ReadRanges;
    EXPR_MEM_BLOCKS MemBlocks; // saved memory to read operands from instead of the target
    bool StaticLocation = true;
    int FailSide = SIDE_NONE;

    CExprOperator() = default;
    // A copy of the first row whose token text equals the text; the empty row (kind 0) when
    // there is none.
    explicit CExprOperator(const QString &tokenText);

    bool IsOperator() const { return Kind != KIND_NONE; }
    // Operators written before their single operand: nothing on the operator stack can be
    // complete when one of them is read.
    bool IsPrefix() const;

    static int RowCount();
    static const CExprOperator &Row(int index);

    // Computes the operator on its operands (a unary operator's only operand is `left`):
    // EVAL_OK with `result` filled, or a negative EVAL_STATUS with FailSide set.
    int Evaluate(CSymbol &left, CSymbol &right, CSymbol &result);
    // The operator as C writes it: a mark of the rewriting passes as its C operator ("-" for the
    // negation mark, "(cast)" for the cast mark), for names and messages a user reads.
    QString GetCText() const;
    // "Error evaluating operator " + GetCText() + " : " + why the code came about.
    QString GetErrorText(int code, const CSymbol &left, const CSymbol &right) const;
    bool CheckLeftOperand(int kind, const CSymbol &symbol);
    bool CheckRightOperand(int kind, const CSymbol &symbol);
    // Reads the symbol's value bytes (from MemBlocks when it holds any) and records the range.
    int ReadOperand(CSymbol &symbol, int side);
    // For "&&" and "||": true when the left operand alone decides the result (a false left
    // of "&&", a true left of "||"), which is then in `result`; the right operand is not
    // evaluated at all, so "p && p->x" with a null p is 0.
    bool DecidedByLeft(CSymbol &left, CSymbol &result);

private:
    int EvalSign(CSymbol &operand, CSymbol &result);
    int EvalArithmetic(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalPointerAdd(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalBitwise(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalCompare(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalNot(CSymbol &operand, CSymbol &result);
    int EvalSubscript(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalAddressOf(CSymbol &operand, CSymbol &result);
    int EvalDereference(CSymbol &operand, CSymbol &result);
    int EvalArrow(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalDot(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalCast(CSymbol &left, CSymbol &right, CSymbol &result);
    int EvalSizeof(CSymbol &operand, CSymbol &result);
    int EvalScope(CSymbol &left, CSymbol &right, CSymbol &result);
    int CheckAndRead(CSymbol &left, CSymbol *right);
    // The member of a record that `member` names, as the result named prefix + its name.
    int SelectMember(const CSymbol &record, const CSymbol &member, const QString &prefix, CSymbol &result);
};

// Internal marks the rewriting passes put into token lists.
extern const QString Expr_CastMark;         // "$": a cast, type on the left
extern const QString Expr_AddressOfMark;    // "@": unary &
extern const QString Expr_DereferenceMark;  // "`": unary *
extern const QString Expr_UnaryPlusMark;    // "#": unary +
extern const QString Expr_NegationMark;     // "'": unary -
extern const QString Expr_PreIncrementMark; // prefix ++
extern const QString Expr_PreDecrementMark; // prefix --

// One node of a result tree; it owns both subtrees.
class CExprNode
{
public:
    QString NodeText;                 // an operator's token text or an operand
    CSymbol Value;                    // the node's value after the last evaluation
    std::unique_ptr<CExprNode> Left;  // the first (or only) operand; null in a leaf
    std::unique_ptr<CExprNode> Right; // the second operand of a binary operator
};

enum EXPR_PARSE_STATUS : int
{
    EXPR_PARSE_OK = 0,
    EXPR_SYNTAX_ERROR = -2,
};

// The token list in postfix order: EXPR_PARSE_OK, or EXPR_SYNTAX_ERROR for unbalanced
// parentheses or brackets (postfix is then incomplete).
int Expr_ToPostfix(const QStringList &tokens, QStringList *postfix);

// The tree of a postfix list: EXPR_PARSE_OK with *root set, or EXPR_SYNTAX_ERROR when the list
// is not exactly one expression (an operator short of operands, operands left over).
int Expr_BuildTree(const QStringList &postfix, std::unique_ptr<CExprNode> *root);
