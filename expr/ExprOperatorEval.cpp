// The computation of each operator on symbol values (CExprOperator::Evaluate and below).

#include "expr/ExprOperator.h"

int CExprOperator::Evaluate(CSymbol &left, CSymbol &right, CSymbol &result)
{
    (void)left;
    (void)right;
    result = CSymbol();
    ReadRanges.clear();
    StaticLocation = true;
    FailSide = SIDE_NONE;
    return EVAL_REFUSED;
}

bool CExprOperator::DecidedByLeft(CSymbol &, CSymbol &)
{
    return false;
}

QString CExprOperator::GetErrorText(int code, const CSymbol &, const CSymbol &) const
{
    (void)code;
    return QStringLiteral("Error evaluating operator ") + OpText + QStringLiteral(" : unknown error");
}
