#pragma once

// The parsed form of one C-like expression: its tokens after the rewriting passes (casts,
// prefix operators, file-scoped names) and the same tokens in postfix order. Built from a
// text, parsed at once; copies share the result tree that evaluation builds.
//
// GUI thread only (the serial-number counter and the operator lookup cache have no lock).

#include "expr/ExprOperator.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

#include <memory>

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
    int GetStatus() const { return Status; }
    U64 GetSerialNo() const { return SerialNo; }
    bool GetIsCpp() const { return IsCpp; }

private:
    // The result tree of the first evaluation; every copy holds it, the last one frees it.
    std::shared_ptr<CExprNode> Tree;
    QStringList Tokens;
    QStringList Postfix;
    QString ErrorText;
    QString Text;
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

// The rewriting passes, in the order a parse runs them.
void Expr_ResolveCasts(QStringList &tokens);
void Expr_ResolveAmbiguousOps(QStringList &tokens);
void Expr_ResolveFileScopes(QStringList &tokens);
