#include "expr/Expression.h"

#include "expr/ExprOperands.h"
#include "foundation/NumberParse.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Process-wide; GUI thread only.
U64 g_NextSerialNo = 0;

bool IsWordStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool IsWordChar(QChar c)
{
    return IsWordStart(c) || (c >= u'0' && c <= u'9');
}

bool IsNumberChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'x' ||
           c == u'X' || c == u'.' || c == u',';
}

bool IsIntegerSuffix(QChar c)
{
    return c == u'l' || c == u'L' || c == u'u' || c == u'U';
}

// For each "<" of a text, the position behind the ">" that closes it as a template argument
// list (vector<int>, map<int, list<char*> >), or -1 when it closes none: no closing ">", or a
// character no type name holds in between. One pass over the text with a stack of the open
// "<", so a text of many "<" (a<a<a<...) costs no more than its length.
std::vector<int> TemplateListEnds(const QString &text)
{
    std::vector<int> ends(size_t(text.size()), -1);
    std::vector<int> open;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'<') {
            open.push_back(i);
        } else if (c == u'>') {
            if (!open.empty()) {
                ends[size_t(open.back())] = i + 1;
                open.pop_back();
            }
        } else if (!IsWordChar(c) && c != u' ' && c != u',' && c != u'*' && c != u'&' && c != u':') {
            open.clear(); // none of the open lists closes past this character
        }
    }
    return ends;
}

// The end of a template argument list opened by the "<" at `open` right behind a word, or -1
// when the "<" is an operator: an operator "<<" or "<=", or no list closes there.
int TemplateListEnd(const QString &text, const std::vector<int> &ends, int open)
{
    if (open + 1 < text.size() && (text[open + 1] == u'<' || text[open + 1] == u'='))
        return -1;
    return ends[size_t(open)];
}

// A name: words joined by blanks ("unsigned int", "sizeof x"), a word may carry a template
// argument list, and a leading "~" makes a destructor name. Blanks and angle brackets never
// join a name to an operator: "a < b" and "x<<2" are operators between operands.
int NameEnd(const QString &text, const std::vector<int> &templateEnds, int start)
{
    int i = start;
    if (text[i] == u'~')
        ++i;
    for (;;) {
        while (i < text.size() && IsWordChar(text[i]))
            ++i;
        if (i < text.size() && text[i] == u'<') {
            // A word right behind the closing ">" makes "a<b>c" two comparisons, not a name.
            const int end = TemplateListEnd(text, templateEnds, i);
            if (end > 0 && (end >= text.size() || !IsWordChar(text[end])))
                i = end;
        }
        int next = i;
        while (next < text.size() && text[next] == u' ')
            ++next;
        if (next == i || next >= text.size() || !IsWordStart(text[next]))
            return i;
        i = next;
    }
}

bool IsOperatorText(const QString &text)
{
    return CExprOperator(text).IsOperator();
}

// True when the next token starts an operand: at the start, or behind an operator that does
// not end one (")", "]" and a postfix "++" or "--" do).
bool OperandExpectedAfter(const QStringList &before)
{
    if (before.isEmpty())
        return true;
    const CExprOperator previous(before.last());
    return previous.IsOperator() && previous.Kind != CExprOperator::KIND_CLOSE_PAREN &&
           previous.Kind != CExprOperator::KIND_CLOSE_SUBSCRIPT &&
           previous.Kind != CExprOperator::KIND_POST_INCREMENT &&
           previous.Kind != CExprOperator::KIND_POST_DECREMENT;
}

bool IsOneWordOf(const QString &word, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (word == QLatin1StringView(w))
            return true;
    }
    return false;
}

bool IsQualifierWord(const QString &word)
{
    return IsOneWordOf(word, {"const", "volatile", "restrict", "_Atomic"});
}

bool IsBasicTypeWord(const QString &word)
{
    return IsOneWordOf(word, {"void", "char", "short", "int", "long", "float", "double", "signed", "unsigned",
                              "_Bool", "bool"});
}

// The index of the ")" that closes a type name starting at `first` (a name, then "*" marks,
// qualifiers and "[n]" groups), or -1 when the tokens there are no such shape.
qsizetype TypeNameEnd(const QStringList &tokens, qsizetype first)
{
    if (first >= tokens.size() || !IsWordStart(tokens[first].front()))
        return -1;
    qsizetype i = first + 1;
    while (i < tokens.size()) {
        const QString &token = tokens[i];
        if (token == u")")
            return i;
        if (token == u"*" || IsQualifierWord(token)) {
            ++i;
        } else if (token == u"[" && i + 2 < tokens.size() && tokens[i + 2] == u"]" &&
                   tokens[i + 1].front().isDigit()) {
            i += 3;
        } else {
            return -1;
        }
    }
    return -1;
}

// A word that may stand alone in the parentheses of a cast: not a C keyword that is no type.
bool IsCastWord(const QString &name)
{
    return !IsOneWordOf(name, {"sizeof"});
}

// The name names a type: basic type words and qualifiers only ("unsigned", "long int",
// "const char"), a tag with its keyword ("struct s", "enum e"), or a name that the program's
// type index knows as a typedef or a base type. A name that is also a variable is no type
// (`(a)-b` stays a difference). With `anyTag`, a bare structure, union or enumeration tag
// counts too, as sizeof accepts whatever names a type.
bool IsTypeNameText(const QString &name, bool anyTag)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QStringList rest;
    bool basic = false;
    for (const QString &word : words) {
        if (IsQualifierWord(word))
            continue;
        if (IsBasicTypeWord(word))
            basic = true;
        else
            rest.append(word);
    }
    if (rest.isEmpty())
        return basic;
    if (basic)
        return false;
    if (rest.size() == 2)
        return IsOneWordOf(rest[0], {"struct", "union", "enum", "class"});
    if (rest.size() != 1)
        return false;
    if (!ELF_FindSymbols(rest[0], true, true, false, false, false).isEmpty())
        return false;
    for (const ELF_SYM_HANDLE handle : ELF_FindSymbols(rest[0], false, false, true, false, false)) {
        const U16 tag = ELF_GetSymTag(handle);
        if (tag == CSymbol::TAG_TYPEDEF || tag == CTypeDecl::TAG_BASE)
            return true;
        if (anyTag && (tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION ||
                       tag == CTypeDecl::TAG_ENUM || tag == CTypeDecl::TAG_CLASS))
            return true;
    }
    return false;
}

// Operators that may begin an operand, as they stand before the prefix pass runs.
bool IsPrefixOperatorText(const QString &token)
{
    return IsOneWordOf(token, {"-", "+", "*", "&", "~", "!", "++", "--", "sizeof"}) ||
           token == Expr_CastMark || token == Expr_AddressOfMark || token == Expr_DereferenceMark ||
           token == Expr_UnaryPlusMark || token == Expr_NegationMark;
}

} // namespace

namespace {

// 0-15 for a hexadecimal digit, -1 for any other character.
int HexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// A character constant at `start` (the opening quote) as C writes it: one character or one
// escape between quotes. Writes the character's value and the position behind the closing quote;
// false with *end at the offending character when the text is no such constant.
bool ReadCharConstant(const QString &text, int start, U8 *value, int *end)
{
    int i = start + 1;
    const auto fail = [&](int at) {
        *end = at;
        return false;
    };
    if (i >= text.size() || text[i] == u'\'')
        return fail(i);
    U32 code = 0;
    if (text[i] != u'\\') {
        // A character beyond ASCII takes several bytes in the program's encoding: no char.
        if (text[i].unicode() > 0x7F)
            return fail(i);
        code = text[i].unicode();
        ++i;
    } else {
        ++i;
        if (i >= text.size())
            return fail(i);
        const QChar e = text[i];
        struct SIMPLE_ESCAPE
        {
            char Letter;
            char Value;
        };
        static constexpr SIMPLE_ESCAPE kSimple[] = {{'n', '\n'},  {'t', '\t'},  {'r', '\r'}, {'a', '\a'},
                                                    {'b', '\b'},  {'f', '\f'},  {'v', '\v'}, {'e', '\x1b'},
                                                    {'\\', '\\'}, {'\'', '\''}, {'"', '"'},  {'?', '?'}};
        const auto simple =
            std::find_if(std::begin(kSimple), std::end(kSimple),
                         [e](const SIMPLE_ESCAPE &row) { return e == QLatin1Char(row.Letter); });
        if (simple != std::end(kSimple)) {
            code = U8(simple->Value);
            ++i;
        } else if (e >= u'0' && e <= u'7') {
            // Up to three octal digits.
            for (int n = 0; n < 3 && i < text.size() && text[i] >= u'0' && text[i] <= u'7'; ++n, ++i)
                code = code * 8 + U32(text[i].unicode() - u'0');
        } else if (e == u'x') {
            ++i;
            const int digits = i;
            for (int digit = 0; i < text.size() && (digit = HexDigitValue(text[i])) >= 0; ++i) {
                code = code * 16 + U32(digit);
                if (code > 0xFF)
                    return fail(i); // more than a char holds
            }
            if (i == digits)
                return fail(i);
        } else {
            return fail(i);
        }
    }
    if (code > 0xFF)
        return fail(start + 1);
    if (i >= text.size() || text[i] != u'\'')
        return fail(i);
    *value = U8(code);
    *end = i + 1;
    return true;
}

// The internal marks of the rewriting passes: never read from typed text, where they would turn
// garbage into numbers ("@x", "`p").
bool IsInternalMark(QChar c)
{
    return c == u'$' || c == u'@' || c == u'`' || c == u'#' || c == u'\'';
}

// 1-based, as an editor counts columns.
int ColumnOf(int position)
{
    return position + 1;
}

int NextToken(const QString &text, const std::vector<int> &templateEnds, int *position, QString *token,
              QString *error)
{
    int pos = std::max(*position, 0);
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    *position = pos;
    if (pos >= text.size())
        return EXPR_TOKEN_END;

    const QChar c = text[pos];
    if (c >= u'0' && c <= u'9') {
        int end = pos;
        while (end < text.size() && IsNumberChar(text[end]))
            ++end;
        while (end < text.size() && IsIntegerSuffix(text[end]))
            ++end;
        const QString run = text.mid(pos, end - pos);
        if (!Util::IsNumber(run, true)) {
            if (error)
                *error = QStringLiteral("invalid number \"%1\" at column %2").arg(run).arg(ColumnOf(pos));
            return EXPR_TOKEN_INVALID;
        }
        *token = run;
        *position = end;
        return EXPR_TOKEN_READ;
    }
    if (c == u'\'') {
        U8 value = 0;
        int end = pos;
        if (!ReadCharConstant(text, pos, &value, &end)) {
            if (error)
                *error = QStringLiteral("invalid character constant at column %1").arg(ColumnOf(pos));
            return EXPR_TOKEN_INVALID;
        }
        *token = text.mid(pos, end - pos);
        *position = end;
        return EXPR_TOKEN_READ;
    }
    // "~" starts a destructor name only behind a scope ("Foo::~Foo"); elsewhere it is the
    // bitwise complement of what follows.
    const bool tildeName = c == u'~' && pos + 1 < text.size() && IsWordStart(text[pos + 1]) && pos >= 2 &&
                           text[pos - 1] == u':' && text[pos - 2] == u':';
    if (IsWordStart(c) || tildeName) {
        const int end = NameEnd(text, templateEnds, pos);
        *token = text.mid(pos, end - pos);
        *position = end;
        return EXPR_TOKEN_READ;
    }
    for (int length = 2; length >= 1 && !IsInternalMark(c); --length) {
        if (pos + length > text.size())
            continue;
        const QString candidate = text.mid(pos, length);
        if (IsOperatorText(candidate)) {
            *token = candidate;
            *position = pos + length;
            return EXPR_TOKEN_READ;
        }
    }
    if (error) {
        const QString shown =
            c.isPrint() ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        *error = QStringLiteral("invalid character '%1' at column %2").arg(shown).arg(ColumnOf(pos));
    }
    return EXPR_TOKEN_INVALID;
}

} // namespace

bool Expr_ReadCharConstant(const QString &token, U8 *value)
{
    int end = 0;
    return token.startsWith(u'\'') && ReadCharConstant(token, 0, value, &end) && end == token.size();
}

int Expr_NextToken(const QString &text, int *position, QString *token)
{
    return NextToken(text, TemplateListEnds(text), position, token, nullptr);
}

void Expr_ResolveCasts(QStringList &tokens)
{
    // One pass over the tokens, each looked at a fixed number of times: the text may be tens of
    // thousands of tokens long (a generated breakpoint condition, a pasted address).
    QStringList out;
    out.reserve(tokens.size());
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != u"(" || !OperandExpectedAfter(out)) {
            out.append(tokens[i]);
            continue;
        }
        const qsizetype close = TypeNameEnd(tokens, i + 1);
        if (close < 0) {
            out.append(tokens[i]);
            continue;
        }
        QString typeText;
        for (qsizetype t = i + 1; t < close; ++t)
            typeText += tokens[t] + u' ';
        typeText = typeText.trimmed();
        const bool afterSizeof = !out.isEmpty() && out.last() == u"sizeof";
        if (afterSizeof) {
            // sizeof(type): the type name becomes one operand, so "void *" is no multiplication.
            if (IsTypeNameText(tokens[i + 1], true)) {
                out << QStringLiteral("(") << typeText << QStringLiteral(")");
                i = close;
            } else {
                out.append(tokens[i]);
            }
            continue;
        }
        const QString next = close + 1 < tokens.size() ? tokens[close + 1] : QString();
        // Before an operand or "(" a parenthesised single name can only be a cast; before an
        // operator that is also a prefix ("-", "*", "&", ...) it is a cast only when the name is a
        // type, else "(a)-b" would lose its difference.
        const bool operandNext = !next.isEmpty() && (next == u"(" || !CExprOperator(next).IsOperator());
        const bool prefixNext = IsPrefixOperatorText(next);
        if (!(operandNext && IsCastWord(tokens[i + 1])) &&
            !(prefixNext && IsTypeNameText(tokens[i + 1], false))) {
            out.append(tokens[i]);
            continue;
        }
        out << typeText << Expr_CastMark;
        i = close;
    }
    tokens = std::move(out);
}

int Expr_PostfixDepth(const QStringList &postfix)
{
    // The depth of each subtree on a stack, as the tree builder would stack the nodes.
    std::vector<int> depths;
    int deepest = 0;
    for (const QString &text : postfix) {
        const CExprOperator op(text);
        int depth = 1;
        if (op.IsOperator()) {
            const size_t operands = op.Binary != 0 ? 2 : 1;
            if (depths.size() < operands)
                return deepest; // no tree; the builder reports it
            for (size_t k = 0; k < operands; ++k) {
                depth = std::max(depth, depths.back() + 1);
                depths.pop_back();
            }
        }
        depths.push_back(depth);
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

void Expr_ResolveAmbiguousOps(QStringList &tokens)
{
    for (int i = 0; i < tokens.size(); ++i) {
        bool operandExpected = i == 0;
        if (i > 0) {
            const CExprOperator previous(tokens[i - 1]);
            // A closing bracket and a postfix increment or decrement end an operand.
            operandExpected = previous.IsOperator() && previous.Kind != CExprOperator::KIND_CLOSE_PAREN &&
                              previous.Kind != CExprOperator::KIND_CLOSE_SUBSCRIPT &&
                              previous.Kind != CExprOperator::KIND_POST_INCREMENT &&
                              previous.Kind != CExprOperator::KIND_POST_DECREMENT;
        }
        if (!operandExpected)
            continue;
        QString &token = tokens[i];
        if (token == u"*")
            token = Expr_DereferenceMark;
        else if (token == u"&")
            token = Expr_AddressOfMark;
        else if (token == u"+")
            token = Expr_UnaryPlusMark;
        else if (token == u"-")
            token = Expr_NegationMark;
        else if (token == u"++")
            token = Expr_PreIncrementMark;
        else if (token == u"--")
            token = Expr_PreDecrementMark;
    }
}

void Expr_ResolveFileScopes(QStringList &tokens)
{
    // Into a new list: erasing in place would move the rest of a long text at every match.
    const auto at = [&tokens](qsizetype index) { return index < tokens.size() ? tokens[index] : QString(); };
    QStringList out;
    out.reserve(tokens.size());
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (at(i + 1) == u"." && at(i + 3) == u"::") {
            out.append(tokens[i] + tokens[i + 1] + tokens[i + 2]);
            i += 2;
        } else {
            out.append(tokens[i]);
        }
    }
    tokens = std::move(out);
}

CExpression::CExpression() : SerialNo(g_NextSerialNo++), IsCpp(ELF_SrcLang == ELF_SRC_LANG_CPP) {}

CExpression::CExpression(const QString &text) : CExpression()
{
    Status = Parse(text);
}

int CExpression::Parse(const QString &text)
{
    Text = text;
    Tokens.clear();
    Postfix.clear();
    ErrorText.clear();
    ParseErrorText.clear();
    Tree.reset();

    int position = 0;
    QString token;
    int read = EXPR_TOKEN_READ;
    const std::vector<int> templateEnds = TemplateListEnds(text);
    QString tokenError;
    while ((read = NextToken(text, templateEnds, &position, &token, &tokenError)) == EXPR_TOKEN_READ)
        Tokens.append(token);
    Expr_ResolveCasts(Tokens);
    Expr_ResolveAmbiguousOps(Tokens);
    Expr_ResolveFileScopes(Tokens);

    if (read == EXPR_TOKEN_INVALID) {
        // Ignoring the rest would evaluate another expression than the one typed ("a = b" as a).
        // The tokens before it stay for callers that only want the shape of a type text.
        ErrorText = ParseErrorText = tokenError;
        return EXPR_SYNTAX_ERROR;
    }

    const int converted = Expr_ToPostfix(Tokens, &Postfix);
    if (converted != EXPR_PARSE_OK) {
        ErrorText = ParseErrorText = QStringLiteral("error converting expression to postfix notation");
        Postfix.clear();
        return converted;
    }
    // Evaluating and freeing the tree recurse once per level: a deeper text (generated
    // conditions, "1+1+..." pasted into the address box) would overflow the stack.
    if (Expr_PostfixDepth(Postfix) > EXPR_MAX_DEPTH) {
        ErrorText = ParseErrorText = QStringLiteral("Expression too deep");
        Postfix.clear();
        return EXPR_SYNTAX_ERROR;
    }
    return EXPR_PARSE_OK;
}

// ---- Evaluation ----------------------------------------------------------------------------

namespace {

QString EvalStatusText(int code)
{
    switch (code) {
    case EXPR_EVAL_SYNTAX:
        return QStringLiteral("syntax error");
    case EXPR_EVAL_FAILED:
        return QStringLiteral("evaluation error");
    case EXPR_EVAL_READOUT:
        return QStringLiteral("data readout error");
    case EXPR_EVAL_UNKNOWN_OPERAND:
        return QStringLiteral("unknown operand");
    default:
        return QStringLiteral("unspecified error");
    }
}

// The driver's code for an operator's code.
int MapOperatorStatus(int code)
{
    switch (code) {
    case CExprOperator::EVAL_INVALID_TYPE:
    case CExprOperator::EVAL_INVALID_VALUE:
    case CExprOperator::EVAL_INVALID_LOCATION:
        return EXPR_EVAL_FAILED;
    case CExprOperator::EVAL_READ_FAILED:
        return EXPR_EVAL_READOUT;
    default:
        return EXPR_EVAL_UNSPECIFIED;
    }
}

// Appends {address, size}, size 0 when the range wraps past 2^64.
void AppendRange(QList<EXPR_MEM_RANGE> &ranges, U64 address, U64 size)
{
    ranges.append({address, address + size < address ? 0 : size});
}

} // namespace

CSymbol &Expr_GetEmptySymbol()
{
    static CSymbol empty;
    empty = CSymbol();
    return empty;
}

const CSymbol &CExpression::GetValue() const
{
    return Tree ? Tree->Value : CSymbol::GetInvalid();
}

QString CExpression::GetResultTypeText() const
{
    if (!Tree || !Tree->Value.IsValid())
        return QString();
    return Tree->Value.GetTypeText();
}

void CExpression::SetErrorText(int code)
{
    Status = code;
    if (ErrorText.isEmpty())
        ErrorText = EvalStatusText(code);
}

int CExpression::Evaluate(const CSrcLoc &scope)
{
    Scope = scope;
    // Every evaluation reports its own failure: a text of an earlier one must not stand for
    // it. Only the parse's own text, which is about this same text, is kept.
    ErrorText = ParseErrorText;
    if (!Tree) {
        if (Status == EXPR_SYNTAX_ERROR || Postfix.isEmpty()) {
            SetErrorText(EXPR_EVAL_SYNTAX);
            return EXPR_EVAL_SYNTAX;
        }
        std::unique_ptr<CExprNode> root;
        const int built = Expr_BuildTree(Postfix, &root);
        if (built != EXPR_PARSE_OK || !root) {
            SetErrorText(EXPR_EVAL_SYNTAX);
            return EXPR_EVAL_SYNTAX;
        }
        Tree = std::shared_ptr<CExprNode>(std::move(root));
    }
    MemRangesRead.clear();
    const int code = EvalNode(Tree.get());
    if (code != 0) {
        SetErrorText(code);
        return code;
    }
    const int size = ReadRootValue(Tree->Value);
    if (size < 0) {
        SetErrorText(size);
        return size;
    }
    Status = EXPR_PARSE_OK;
    ErrorText.clear();
    return size;
}

int CExpression::ReadRootValue(CSymbol &root)
{
    if (!root.IsValid())
        return EXPR_EVAL_FAILED;
    const ELF_SYM_HANDLE handle = root.GetHandle();
    if (root.GetStoredLocation().Count == 0 && handle != 0 && ELF_IsLocalSymbol(handle))
        root.SetLocation(root.GetLocation());
    if (handle != 0 && ELF_IsFunction(handle)) {
        const U64 address = root.GetAddress();
        root.SetValueData(QByteArray(reinterpret_cast<const char *>(&address), sizeof(address)));
    } else {
        if (root.GetStoredLocation().Count == 0)
            return EXPR_EVAL_UNKNOWN_OPERAND;
        const U64 size = root.GetByteSize();
        if (size >= 1 && size <= root.GetMaxReadSize()) {
            const ELF_SYM_LOC location = root.GetStoredLocation();
            U64 address = CSymbol::NO_ADDRESS;
            if (ELFAPI_IsLocMemory(location) && ELFAPI_IsLocEvaluated(location))
                address = location.Pieces[0].Address;
            else
                address = root.GetAddress();
            if (address != CSymbol::NO_ADDRESS)
                AppendRange(MemRangesRead, address, size);
            root.SetValueData(root.ReadValueDataFrom(address, size, MemBlocks));
        }
    }
    const QByteArray bytes = root.GetValueBytes();
    return int(bytes.isEmpty() ? root.GetConstBytes().size() : bytes.size());
}

int CExpression::EvalNode(CExprNode *node)
{
    if (!node)
        return EXPR_EVAL_UNSPECIFIED;
    if (!node->Left && !node->Right)
        return EvalOperand(node);
    if (node->Left) {
        if (const int code = EvalNode(node->Left.get()); code != 0)
            return code;
    }
    // "&&" and "||" do not evaluate their right side when the left one decides.
    if (node->Right && node->Left) {
        CExprOperator op(node->NodeText);
        if (op.Kind == CExprOperator::KIND_LOGICAL_AND || op.Kind == CExprOperator::KIND_LOGICAL_OR) {
            op.MemBlocks = MemBlocks;
            CSymbol left = node->Left->Value;
            CSymbol result;
            if (op.DecidedByLeft(left, result)) {
                MemRangesRead.append(op.ReadRanges);
                node->Value = result;
                return 0;
            }
        }
    }
    if (node->Right) {
        if (const int code = EvalNode(node->Right.get()); code != 0)
            return code;
    }
    return EvalOperator(node);
}

int CExpression::EvalOperator(CExprNode *node)
{
    CExprOperator op(node->NodeText);
    op.MemBlocks = MemBlocks;
    CSymbol left = node->Left ? node->Left->Value : CSymbol();
    CSymbol right = node->Right ? node->Right->Value : CSymbol();
    CSymbol result;
    const int code = op.Evaluate(left, right, result);
    if (!op.StaticLocation)
        IsStaticLocation = false;
    MemRangesRead.append(op.ReadRanges);
    if (code == 0) {
        node->Value = result;
        return 0;
    }
    node->Value = CSymbol();
    ErrorText = op.GetErrorText(code, left, right);
    return MapOperatorStatus(code);
}

int CExpression::EvalOperand(CExprNode *node)
{
    if (node->NodeText.isEmpty())
        return EXPR_EVAL_FAILED;
    EXPR_OPERAND operand;
    operand.Text = node->NodeText;
    if (!Expr_ResolveOperand(operand, IsCpp, Scope)) {
        node->Value = CSymbol(node->NodeText, CTypeDecl(), ElfLoc_Empty());
        return 0;
    }
    node->Value = operand.Symbol;
    const CSymbol &value = node->Value;
    if (value.IsLocal() && !(value.GetHandle() != 0 && ELF_IsFunction(value.GetHandle())) &&
        ELFAPI_IsLocRegister(value.GetStoredLocation()))
        HasRegisterVars = true;
    return 0;
}

CSymbol Expr_Evaluate(const QString &text, const CSrcLoc &scope)
{
    CExpression expression(text);
    expression.Evaluate(scope);
    return expression.GetValue();
}
