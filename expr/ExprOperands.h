#pragma once

// The operands of an expression: each leaf text is resolved to a value by a fixed sequence of
// handlers (number, local variable, global symbol, type name, macro, system variable, script
// constant); the first that resolves it wins. Also the ordering of symbols found for one name
// by their distance from a scope.
//
// GUI thread only: the macro recursion guard has no lock.

#include "expr/Symbol.h"
#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

// What an operand handler fills: the leaf text and its value.
struct EXPR_OPERAND
{
    QString Text;
    CSymbol Symbol;
};

// Results of an operand handler.
enum EXPR_OPERAND_STATUS : int
{
    EXPR_OPERAND_RESOLVED = 0,
    EXPR_OPERAND_NOT_MINE = -1, // another handler may know the text
    EXPR_OPERAND_BAD_NUMBER = -3,
};

typedef int (*EXPR_OPERAND_HANDLER)(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);

int Expr_OperandNumber(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandLocal(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandGlobal(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandType(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandMacro(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandSysVar(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);
int Expr_OperandConst(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);

// The handlers in the order they are asked.
extern const EXPR_OPERAND_HANDLER ExprOperandHandlers[7];

// Asks the handlers in order: true when one resolved the text (operand.Symbol is its value).
bool Expr_ResolveOperand(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope);

// Symbols found for one name, nearest to the scope first (a scope that names no source
// position: the selected frame's PC); equal distances keep their order, unknown ones go last.
QList<ELF_SYM_HANDLE> Expr_OrderCandidates(const QList<ELF_SYM_HANDLE> &candidates, const CSrcLoc &scope);

// A value of a type in a constant location, with its value bytes (the type's size of them).
CSymbol Expr_MakeConstantSymbol(const QString &name, const CTypeDecl &type, const QByteArray &bytes);

// The ELF class of the open program (1 32-bit, 2 64-bit), 0 when none is open.
U32 Expr_ProgramElfClass();
