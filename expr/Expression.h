#pragma once

// The parsed form of one C-like expression: its tokens after the rewriting passes (casts,
// prefix operators, file-scoped names) and the same tokens in postfix order. Built from a
// text, parsed at once; copies share the result tree that evaluation builds.
//
// GUI thread only (the serial-number counter and the operator lookup cache have no lock).

#include "expr/ExprOperator.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Codes of an evaluation; 0 or more is the byte count of the result value.
enum EXPR_EVAL_STATUS : int
{
    EXPR_EVAL_UNSPECIFIED = -1,     // "unspecified error"
    EXPR_EVAL_SYNTAX = -2,          // "syntax error": the postfix list forms no single tree
    EXPR_EVAL_FAILED = -3,          // "evaluation error"
    EXPR_EVAL_READOUT = -4,         // "data readout error"
    EXPR_EVAL_UNKNOWN_OPERAND = -6, // "unknown operand": the result has no data location
};

class CExpression
{
public:
    CExpression();
    explicit CExpression(const QString &text);
    CExpression(const CExpression &) = default;
    CExpression &operator=(const CExpression &) = default;
    ~CExpression() = default;

    // EXPR_PARSE_OK, or EXPR_SYNTAX_ERROR for a text the tokenizer cannot read (the tokens
    // before the unreadable character are kept, no postfix list is made) or whose parentheses
    // do not balance; ErrorText then says why.
    int Parse(const QString &text);

    QString GetText() const { return Text; }
    QString GetErrorText() const { return ErrorText; }
    QStringList GetTokens() const { return Tokens; }
    QStringList GetPostfix() const { return Postfix; }
    // The type text of the last evaluation's result; empty before one or when the result is
    // not valid.
    QString GetResultTypeText() const;
    int GetStatus() const { return Status; }
    // Why the last evaluation (or the parse, before one) failed; empty after a success.
    QString GetEvaluationError() const
    {
        if (Status >= 0)
            return QString();
        return ErrorText.isEmpty() ? QStringLiteral("unspecified error") : ErrorText;
    }
    U64 GetSerialNo() const { return SerialNo; }
    bool GetIsCpp() const { return IsCpp; }
    void SetIsCpp(bool isCpp) { IsCpp = isCpp; }

    // Evaluates in a scope (all zero: the selected call frame): the byte count of the
    // result value (0 or more) or a negative EXPR_EVAL_STATUS with ErrorText saying why.
    // Every failure sets its own text; a success clears it.
    int Evaluate(const CSrcLoc &scope);
    // Status = code, ErrorText = the code's text unless a more precise one was set by the
    // failing stage of this evaluation.
    void SetErrorText(int code);
    // The root value of the last evaluation; the empty symbol before the first or when no
    // tree could be built.
    const CSymbol &GetValue() const;
    CSrcLoc GetScope() const { return Scope; }
    // A value of the last evaluation was a local held in a register.
    bool GetHasRegisterVars() const { return HasRegisterVars; }
    // False once a result's place depended on a value read at run time.
    bool GetIsStaticLocation() const { return IsStaticLocation; }
    QList<EXPR_MEM_RANGE> GetMemRangesRead() const { return MemRangesRead; }
    // Saved target memory to evaluate against; empty: values come from the target.
    void SetMemBlocks(const EXPR_MEM_BLOCKS &blocks) { MemBlocks = blocks; }

private:
    int EvalNode(CExprNode *node);
    int EvalOperator(CExprNode *node);
    int EvalOperand(CExprNode *node);
    int ReadRootValue(CSymbol &root);

    // The result tree of the first evaluation; every copy holds it, the last one frees it.
    std::shared_ptr<CExprNode> Tree;
    QStringList Tokens;
    QStringList Postfix;
    QString ErrorText;
    QString ParseErrorText; // why Parse failed; empty after a successful parse
    QString Text;
    QList<EXPR_MEM_RANGE> MemRangesRead; // of the last evaluation
    EXPR_MEM_BLOCKS MemBlocks;
    CSrcLoc Scope; // the scope of the last evaluation; all zero: the selected frame
    U64 SerialNo = 0;
    int Status = EXPR_PARSE_OK;
    bool IsCpp = false;
    bool HasRegisterVars = false;
    bool IsStaticLocation = true;
};

// Results of Expr_NextToken.
enum EXPR_TOKEN_STATUS : int
{
    EXPR_TOKEN_READ = 0,
    EXPR_TOKEN_END = -1,     // only blanks remain
    EXPR_TOKEN_INVALID = -2, // a character that starts no token, or a number run that is no number
};

// Reads the token at *position (negative counts as 0), skipping blanks before it; on
// EXPR_TOKEN_READ *position is behind the token. On EXPR_TOKEN_INVALID *position is at the
// character that could not be read.
int Expr_NextToken(const QString &text, int *position, QString *token);

// True when the token is one C character constant ('a', '\n', '\x41', '\0', '\''), with its
// value.
bool Expr_ReadCharConstant(const QString &token, U8 *value);

// Deepest result tree a parse accepts; a deeper text fails with "Expression too deep". Each
// level costs a few kilobytes of stack while the tree is evaluated and freed.
constexpr int EXPR_MAX_DEPTH = 500;
// Levels of the tree the postfix list builds (a leaf is 1).
int Expr_PostfixDepth(const QStringList &postfix);

// The rewriting passes, in the order a parse runs them.
void Expr_ResolveCasts(QStringList &tokens);
void Expr_ResolveAmbiguousOps(QStringList &tokens);
void Expr_ResolveFileScopes(QStringList &tokens);

// Evaluates a text in a scope once: a copy of the root value, or the empty symbol when no
// tree was built. The code is not reported.
CSymbol Expr_Evaluate(const QString &text, const CSrcLoc &scope = CSrcLoc());
// One process-wide symbol reset to the default state: the result of an expression without tree.
CSymbol &Expr_GetEmptySymbol();
