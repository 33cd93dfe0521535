#include "expr/ExprOperands.h"

#include "expr/Expression.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/ValueFormat.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>

namespace {

constexpr int kMaxSysVarIndex = 114;
// Unit table of the number handler ("4k" is 4000).
constexpr int kNumberUnitFamily = 1;

bool IsNumberStart(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'x' ||
           c == u'X' || c == u'.' || c == u',';
}

CSymbol U64Symbol(const QString &name, U64 value)
{
    const CTypeDecl type{int(Expr_ProgramElfClass()), int(CTypeDecl::TYPE_UNSIGNED_LONG_LONG)};
    return Expr_MakeConstantSymbol(name, type,
                                   QByteArray(reinterpret_cast<const char *>(&value), sizeof(value)));
}

// The C type of an integer literal: the first of the candidate types its suffix and base
// allow that holds the value (a decimal literal without "u" stays signed while it can).
CTypeDecl IntegerLiteralType(U64 value, bool decimal, bool isUnsigned, int longs)
{
    const int elfClass = int(Expr_ProgramElfClass());
    struct CANDIDATE
    {
        CTypeDecl::TYPE_IDS Id;
        int Longs;
    };
    static const CANDIDATE kOrder[] = {
        {CTypeDecl::TYPE_INT, 0},       {CTypeDecl::TYPE_UNSIGNED_INT, 0},
        {CTypeDecl::TYPE_LONG, 1},      {CTypeDecl::TYPE_UNSIGNED_LONG, 1},
        {CTypeDecl::TYPE_LONG_LONG, 2}, {CTypeDecl::TYPE_UNSIGNED_LONG_LONG, 2},
    };
    for (const CANDIDATE &candidate : kOrder) {
        if (candidate.Longs < longs)
            continue;
        const CTypeDecl type(elfClass, int(candidate.Id));
        const bool candidateSigned = type.IsSigned != 0;
        if (isUnsigned && candidateSigned)
            continue;
        // A decimal literal only becomes unsigned as the last resort (as gdb does).
        if (decimal && !isUnsigned && !candidateSigned && candidate.Id != CTypeDecl::TYPE_UNSIGNED_LONG_LONG)
            continue;
        const U64 bits = type.Size >= 8 ? 64 : type.Size * 8;
        if (bits == 0)
            continue;
        const U64 limit = bits >= 64 ? ~0ull : (1ull << bits) - 1;
        const U64 max = candidateSigned ? limit >> 1 : limit;
        if (value <= max)
            return type;
    }
    return CTypeDecl(elfClass, int(CTypeDecl::TYPE_UNSIGNED_LONG_LONG));
}

// Names of the macros being expanded now, innermost last.
QStringList &MacroStack()
{
    static QStringList stack;
    return stack;
}

int CountScopes(const QString &text)
{
    return int(text.count(QStringLiteral("::")));
}

// The innermost function at the scope: a source position's, else the selected frame's.
ELF_SYM_HANDLE ScopeEntity(const CSrcLoc &scope)
{
    if (scope.IsValid())
        return ELF_GetFuncAtSrcLoc(scope);
    const U64 pc = FrameContext_GetSelectedFramePC();
    return pc == ~0ull ? 0 : ELF_GetFuncAtAddr(pc, true);
}

// True when one of the handle's address ranges holds `pc`.
bool RangesHold(ELF_SYM_HANDLE handle, U64 pc)
{
    U64 pairs[2 * ELF_RANGE_PIECES_MAX];
    std::lock_guard lock(ELF_ModelMutex);
    const I32 count = ELFAPI_HasRelocRanges()
                          ? ELFAPI_GetSymAddrRangesRelocated(handle, ELF_RANGE_PIECES_MAX, pairs)
                          : ELFAPI_GetSymAddrRanges(handle, ELF_RANGE_PIECES_MAX, pairs);
    for (I32 i = 0; i < std::min<I32>(count, ELF_RANGE_PIECES_MAX); ++i)
        if (pc >= pairs[2 * i] && pc < pairs[2 * i + 1])
            return true;
    return false;
}

// Where a candidate stands as C sees names from the PC: the number of lexical blocks around
// it that hold the PC (the innermost declaration wins), or -1 when one of its blocks does
// not hold the PC (it is out of scope there). Candidates outside any function count 0.
int BlockDepthAt(ELF_SYM_HANDLE candidate, U64 pc)
{
    constexpr U16 kLexicalBlock = 0x0B;
    constexpr U16 kSubprogram = 0x2E;
    constexpr U16 kInlinedSubroutine = 0x1D;
    int depth = 0;
    for (const ELF_SYM_HANDLE ancestor : ELF_GetAncestors(candidate)) {
        const U16 tag = ELF_GetSymTag(ancestor);
        if (tag == kSubprogram || tag == kInlinedSubroutine)
            break;
        if (tag != kLexicalBlock)
            continue;
        if (!RangesHold(ancestor, pc))
            return -1;
        ++depth;
    }
    return depth;
}

QString ScopeText(ELF_SYM_HANDLE entity)
{
    constexpr U16 kCompileUnit = 17;
    if (ELF_GetSymTag(entity) == kCompileUnit)
        return QFileInfo(ELF_GetSymName(entity)).fileName();
    return ELF_GetSymQualifiedName(entity, true);
}

} // namespace

CSymbol Expr_MakeConstantSymbol(const QString &name, const CTypeDecl &type, const QByteArray &bytes)
{
    U64 word = 0;
    std::memcpy(&word, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), qsizetype(sizeof(word)))));
    const ELF_SYM_LOC location = ElfLoc_Const(word);
    CSymbol symbol(name, type, location);
    symbol.SetLocation(location);
    QByteArray value = bytes;
    value.resize(qsizetype(std::min<U64>(type.Size ? type.Size : 8, symbol.GetMaxReadSize())), '\0');
    symbol.SetValueData(value);
    return symbol;
}

U32 Expr_ProgramElfClass()
{
    return ELF_ProgramFile ? ELFAPI_GetClass(ELF_ProgramFile) : 0;
}

// ---- Handlers ----------------------------------------------------------------------------

int Expr_OperandNumber(EXPR_OPERAND &operand, bool, const CSrcLoc &)
{
    const QString &text = operand.Text;
    // A character constant is a number of type char, as C and gdb read it ('a' + 1 is 98).
    if (U8 character = 0; Expr_ReadCharConstant(text, &character)) {
        operand.Symbol =
            Expr_MakeConstantSymbol(text, CTypeDecl(int(Expr_ProgramElfClass()), int(CTypeDecl::TYPE_CHAR)),
                                    QByteArray(1, char(character)));
        return EXPR_OPERAND_RESOLVED;
    }
    if (text.isEmpty() || !IsNumberStart(text[0]))
        return EXPR_OPERAND_NOT_MINE;
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // The C suffixes type the literal; read them before the normalisation drops them.
    int suffixStart = int(text.size());
    while (suffixStart > 0 && QStringLiteral("uUlL").contains(text[suffixStart - 1]) &&
           int(text.size()) - suffixStart < 3)
        suffixStart--;
    const QString suffix = text.mid(suffixStart).toLower();
    QString number = text;
    bool isFloatSuffix = false;
    if (!hex && (number.endsWith(u'f') || number.endsWith(u'F')) &&
        (number.contains(u'.') || number.contains(u'e', Qt::CaseInsensitive))) {
        number.chop(1);
        isFloatSuffix = true;
    }
    Util::NormalizeNumberText(number, kNumberUnitFamily, true);
    const int elfClass = int(Expr_ProgramElfClass());
    if (!isFloatSuffix && Util::IsInteger(number) && Util::IsNumber(number, false)) {
        const QByteArray bytes =
            Util::ParseCValue(number, elfClass, int(CTypeDecl::TYPE_UNSIGNED_LONG_LONG), 0);
        if (bytes.size() < 8)
            return EXPR_OPERAND_BAD_NUMBER;
        U64 value = 0;
        std::memcpy(&value, bytes.constData(), sizeof(value));
        const bool decimal = !hex && !(number.size() > 1 && number.startsWith(u'0'));
        const CTypeDecl type =
            IntegerLiteralType(value, decimal, suffix.contains(u'u'), int(suffix.count(u'l')));
        operand.Symbol = Expr_MakeConstantSymbol(text, type, bytes);
        return EXPR_OPERAND_RESOLVED;
    }
    if (Util::IsFloat(number)) {
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (!ok)
            return EXPR_OPERAND_BAD_NUMBER;
        // A floating literal is a double unless it carries "f", as in C.
        if (isFloatSuffix) {
            const float single = float(value);
            operand.Symbol =
                Expr_MakeConstantSymbol(text, CTypeDecl(elfClass, int(CTypeDecl::TYPE_FLOAT)),
                                        QByteArray(reinterpret_cast<const char *>(&single), sizeof(single)));
        } else {
            operand.Symbol =
                Expr_MakeConstantSymbol(text, CTypeDecl(elfClass, int(CTypeDecl::TYPE_DOUBLE)),
                                        QByteArray(reinterpret_cast<const char *>(&value), sizeof(value)));
        }
        return EXPR_OPERAND_RESOLVED;
    }
    return EXPR_OPERAND_BAD_NUMBER;
}

int Expr_OperandLocal(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope)
{
    const QList<ELF_SYM_HANDLE> found =
        Expr_OrderCandidates(ELF_FindSymbols(operand.Text, false, true, false, false, true), scope);
    if (!found.isEmpty()) {
        operand.Symbol = CSymbol(found.first(), FrameContext_GetSelectedFramePC(), 0, nullptr);
    } else if (isCpp) {
        CExpression member(QStringLiteral("this->") + operand.Text);
        member.SetIsCpp(false);
        member.Evaluate(CSrcLoc());
        const CSymbol &value = member.GetValue();
        if (!value.IsValid() || value.GetHandle() == 0)
            return EXPR_OPERAND_NOT_MINE;
        operand.Symbol = value;
    } else {
        return EXPR_OPERAND_NOT_MINE;
    }
    // A local without a place here gives way to a global of the same name.
    if (operand.Symbol.GetStoredLocation().Count == 0 &&
        !ELF_FindSymbols(operand.Text, true, false, false, true, false).isEmpty())
        return EXPR_OPERAND_NOT_MINE;
    return EXPR_OPERAND_RESOLVED;
}

int Expr_OperandGlobal(EXPR_OPERAND &operand, bool, const CSrcLoc &scope)
{
    const QList<ELF_SYM_HANDLE> found =
        Expr_OrderCandidates(ELF_FindSymbols(operand.Text, true, false, false, true, true), scope);
    if (found.isEmpty())
        return EXPR_OPERAND_NOT_MINE;
    operand.Symbol = CSymbol(found.first(), CSymbol::NO_FRAME_PC);
    return EXPR_OPERAND_RESOLVED;
}

int Expr_OperandType(EXPR_OPERAND &operand, bool, const CSrcLoc &scope)
{
    const CTypeDecl type(int(Expr_ProgramElfClass()), operand.Text);
    // An enumeration is sized and signed by its own entry: the core knows no size for "enum".
    if (type.Declarators.isEmpty() &&
        (type.Kind == CTypeDecl::TYPE_VOID || type.Kind == CTypeDecl::TYPE_ENUM)) {
        const QList<ELF_SYM_HANDLE> found =
            Expr_OrderCandidates(ELF_FindSymbols(type.Name, false, false, true, false, true), scope);
        if (!found.isEmpty()) {
            operand.Symbol = CSymbol(found.first(), CSymbol::NO_FRAME_PC);
            return EXPR_OPERAND_RESOLVED;
        }
        if (type.Kind == CTypeDecl::TYPE_VOID)
            return EXPR_OPERAND_NOT_MINE;
    }
    if (type.FullText.isEmpty())
        return EXPR_OPERAND_NOT_MINE;
    operand.Symbol = CSymbol(type.FullText, type, ElfLoc_Empty());
    return EXPR_OPERAND_RESOLVED;
}

int Expr_OperandMacro(EXPR_OPERAND &operand, bool, const CSrcLoc &)
{
    const QString replacement = ELF_GetMacroText(operand.Text);
    if (replacement.isEmpty())
        return EXPR_OPERAND_NOT_MINE;
    CSymbol value;
    // A macro that names itself, directly or through others, ends as an empty value.
    if (!MacroStack().contains(operand.Text)) {
        CExpression expansion(replacement);
        MacroStack().append(operand.Text);
        const int code = expansion.Evaluate(CSrcLoc());
        MacroStack().removeLast();
        if (code < 0)
            return EXPR_OPERAND_NOT_MINE;
        value = expansion.GetValue();
    }
    value.SetName(operand.Text);
    operand.Symbol = value;
    return EXPR_OPERAND_RESOLVED;
}

int Expr_OperandSysVar(EXPR_OPERAND &operand, bool, const CSrcLoc &)
{
    const int index = SysVar_FindIndex(operand.Text, false);
    if (index < 0 || index > kMaxSysVarIndex)
        return EXPR_OPERAND_NOT_MINE;
    const SYS_VAR *row = SysVar_GetRow(index);
    const U64 value = row && row->Value ? SysVar_GetValue(row) : 0;
    operand.Symbol = U64Symbol(operand.Text, value);
    return EXPR_OPERAND_RESOLVED;
}

int Expr_OperandConst(EXPR_OPERAND &operand, bool, const CSrcLoc &)
{
    const int index = Const_FindIndex(operand.Text);
    const SCRIPT_CONST *constant = index >= 0 ? Const_GetAt(index) : nullptr;
    if (!constant)
        return EXPR_OPERAND_NOT_MINE;
    operand.Symbol = U64Symbol(operand.Text, U64(constant->Value));
    return EXPR_OPERAND_RESOLVED;
}

const EXPR_OPERAND_HANDLER ExprOperandHandlers[7] = {
    Expr_OperandNumber, Expr_OperandLocal,  Expr_OperandGlobal, Expr_OperandType,
    Expr_OperandMacro,  Expr_OperandSysVar, Expr_OperandConst,
};

bool Expr_ResolveOperand(EXPR_OPERAND &operand, bool isCpp, const CSrcLoc &scope)
{
    for (EXPR_OPERAND_HANDLER handler : ExprOperandHandlers) {
        EXPR_OPERAND fresh;
        fresh.Text = operand.Text;
        if (handler(fresh, isCpp, scope) == EXPR_OPERAND_RESOLVED) {
            operand.Symbol = fresh.Symbol;
            return true;
        }
    }
    return false;
}

// ---- Candidate order ---------------------------------------------------------------------

QList<ELF_SYM_HANDLE> Expr_OrderCandidates(const QList<ELF_SYM_HANDLE> &candidates, const CSrcLoc &scope)
{
    if (candidates.size() < 2)
        return candidates;
    const ELF_SYM_HANDLE entity = ScopeEntity(scope);
    const QString scopeText = entity ? ScopeText(entity) : QString();
    constexpr int kUnknown = std::numeric_limits<int>::max();
    auto distance = [&](ELF_SYM_HANDLE candidate) {
        const QString name = ELF_GetSymScopeName(candidate);
        if (name.isEmpty() || !entity || !scopeText.startsWith(name))
            return kUnknown;
        const int d = CountScopes(scopeText) - CountScopes(name);
        return d < 0 ? kUnknown : d;
    };
    // Inside one function the scope names no block: the blocks that hold the selected frame's
    // PC rank a function's locals, innermost first, and a local of a block the PC is not in
    // comes after all that are in scope.
    const U64 pc = scope.IsValid() ? ~0ull : FrameContext_GetSelectedFramePC();
    struct RANK
    {
        int Visible; // 0 in scope at the PC, 1 not
        int Depth;   // blocks around it that hold the PC, negated: deeper first
        int Distance;
        ELF_SYM_HANDLE Handle;
    };
    QList<RANK> ranked;
    for (ELF_SYM_HANDLE candidate : candidates) {
        const int depth = pc == ~0ull || !ELF_IsLocalSymbol(candidate) ? 0 : BlockDepthAt(candidate, pc);
        ranked.append({depth < 0 ? 1 : 0, depth < 0 ? 0 : -depth, distance(candidate), candidate});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const RANK &a, const RANK &b) {
        return std::tie(a.Visible, a.Distance, a.Depth) < std::tie(b.Visible, b.Distance, b.Depth);
    });
    QList<ELF_SYM_HANDLE> ordered;
    for (const RANK &entry : ranked)
        ordered.append(entry.Handle);
    return ordered;
}
