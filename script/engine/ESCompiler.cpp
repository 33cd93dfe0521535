// Lexer, parser and code generator of the script dialect.
#include "script/engine/ESCompiler.h"

#include "script/engine/ESOpcodes.h"

#include <algorithm>
#include <cmath>

namespace {

// Character classes of the lexer (codes up to 255; above that nothing but string content).
constexpr int CC_LOWER = 0x01;
constexpr int CC_UPPER = 0x02;
// Set for $ and _ alone. Letters carry CC_LOWER or CC_UPPER, so a test for a name character
// combines the classes.
constexpr int CC_IDENT = 0x04;
constexpr int CC_DIGIT = 0x08;
constexpr int CC_HEX = 0x40;
// Digits 0 to 7 carry this as well as CC_DIGIT; 8 and 9 lack it, which is how ScanNumber ends an
// octal number.
constexpr int CC_OCTAL = 0x80;

// Letters count just from a to z in either case, so an accented letter has class 0 and outside a
// string or comment ends as an unknown character. The bits add up: '7' is digit, hex and octal,
// and 'b' is lower and hex.
int CharClass(char16_t c)
{
    if (c > 255)
        return 0;
    int cls = 0;
    if (c >= 'a' && c <= 'z')
        cls |= CC_LOWER;
    if (c >= 'A' && c <= 'Z')
        cls |= CC_UPPER;
    if (c == '$' || c == '_')
        cls |= CC_IDENT;
    if (c >= '0' && c <= '9')
        cls |= CC_DIGIT | CC_HEX;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
        cls |= CC_HEX;
    if (c >= '0' && c <= '7')
        cls |= CC_OCTAL;
    return cls;
}

// The -1 for a character that is no hex digit also ends the digit loop in ScanNumber, where the
// end of the source reads as 0.
int HexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct KeywordEntry
{
    const char *text;
    int token;
};

// Reserved words get their own token even where the parser has no rule for them, such as class,
// enum or import. They can then be no variable name, no member name after a dot and no unquoted
// key in an object literal, since those places want TK_IDENT.
constexpr KeywordEntry KEYWORDS[] = {
    {"break", TK_BREAK},       {"case", TK_CASE},
    {"catch", TK_CATCH},       {"class", TK_CLASS},
    {"const", TK_CONST},       {"continue", TK_CONTINUE},
    {"debugger", TK_DEBUGGER}, {"default", TK_DEFAULT},
    {"delete", TK_DELETE},     {"do", TK_DO},
    {"else", TK_ELSE},         {"enum", TK_ENUM},
    {"export", TK_EXPORT},     {"extends", TK_EXTENDS},
    {"finally", TK_FINALLY},   {"for", TK_FOR},
    {"function", TK_FUNCTION}, {"if", TK_IF},
    {"import", TK_IMPORT},     {"in", TK_IN},
    {"new", TK_NEW},           {"return", TK_RETURN},
    {"super", TK_SUPER},       {"switch", TK_SWITCH},
    {"this", TK_THIS},         {"throw", TK_THROW},
    {"try", TK_TRY},           {"typeof", TK_TYPEOF},
    {"var", TK_VAR},           {"void", TK_VOID},
    {"while", TK_WHILE},       {"with", TK_WITH},
    {"true", TK_TRUE},         {"false", TK_FALSE},
    {"null", TK_NULL},
};

// Binary operator levels, loosest first.
const std::vector<std::vector<int>> BINARY_LEVELS = {
    {'|'},      {'^'},           {'&'}, {TK_EQ, TK_NE}, {'<', '>', TK_LE, TK_GE}, {TK_SHL, TK_SHR, TK_USHR},
    {'+', '-'}, {'*', '/', '%'},
};

// Returns the instruction for a two-operand node, or -1 to let CompileExpression go on to its
// switch. '>' and TK_GE are left out on purpose: they are compiled as < and <= with the operands
// swapped.
int BinaryOpcode(int kind)
{
    switch (kind) {
    case '+':
        return OP_ADD;
    case '-':
        return OP_SUB;
    case '*':
        return OP_MUL;
    case '/':
        return OP_DIV;
    case '%':
        return OP_MOD;
    case '&':
        return OP_BITAND;
    case '|':
        return OP_BITOR;
    case '^':
        return OP_BITXOR;
    case TK_SHL:
        return OP_SHL;
    case TK_SHR:
        return OP_SHR;
    case TK_USHR:
        return OP_USHR;
    case '<':
        return OP_LT;
    case TK_LE:
        return OP_LE;
    case TK_EQ:
        return OP_EQ;
    case TK_NE:
        return OP_NE;
    }
    return -1;
}

// Gives the plain operator behind a compound one. CompileCompoundAssign adds 1 to it for member
// targets, so in the opcode list the member form of these operators must directly follow the plain
// form.
int CompoundOpcode(int kind)
{
    switch (kind) {
    case TK_ADD_ASSIGN:
        return OP_ADD;
    case TK_SUB_ASSIGN:
        return OP_SUB;
    case TK_MUL_ASSIGN:
        return OP_MUL;
    case TK_DIV_ASSIGN:
        return OP_DIV;
    case TK_MOD_ASSIGN:
        return OP_MOD;
    case TK_AND_ASSIGN:
        return OP_BITAND;
    case TK_OR_ASSIGN:
        return OP_BITOR;
    case TK_XOR_ASSIGN:
        return OP_BITXOR;
    case TK_SHL_ASSIGN:
        return OP_SHL;
    case TK_SHR_ASSIGN:
        return OP_SHR;
    case TK_USHR_ASSIGN:
        return OP_USHR;
    }
    return -1;
}

// Relies on the compound assignment tokens being numbered without a gap from TK_AND_ASSIGN to
// TK_MOD_ASSIGN. HasNoSideEffects and CompileExpression test the same range.
bool IsAssignOp(int t)
{
    return t == '=' || (t >= TK_AND_ASSIGN && t <= TK_MOD_ASSIGN);
}

// Shared by the compilers of the process and not reset between sources, so two hidden names do not
// coincide even when several scripts declare them in the same global object.
int g_HiddenNameCounter = 0;

// Counts nesting for the lifetime of a parser call. The destructor also runs when RaiseError
// throws through the call, so the depth is right again after a failed parse.
struct DepthGuard
{
    int &depth;
    DepthGuard(int &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

QString ESTokenName(int token)
{
    static const char *const names128[] = {
        "end of input", "&=", "|=",  "^=", "<<=", ">>=",      ">>>=", "+=", "-=", "*=",
        "/=",           "%=", "||",  "&&", "===", "!==",      "==",   "!=", "<=", ">=",
        "<<",           ">>", ">>>", "++", "--",  "a number", "0",    "1",  "2",  "3"};
    // Tokens below 128 are the characters themselves, such as '(' or '+'.
    if (token < 128)
        return QString(QChar(token));
    // The table has 30 entries, for tokens 128 to 157, in the order of the token numbers. A token
    // inserted in that range needs an entry at the same place, or the names after it shift.
    if (token <= 157)
        return QString::fromLatin1(names128[token - 128]);
    switch (token) {
    case TK_IDENT:
        return QStringLiteral("an identifier");
    case TK_STRING:
        return QStringLiteral("a string");
    case 184:
        return QStringLiteral("#line");
    case 185:
        return QStringLiteral("#col");
    case 186:
        return QStringLiteral("++");
    case 187:
        return QStringLiteral("--");
    case 188:
        return QStringLiteral("-");
    case 189:
        return QStringLiteral("+");
    case 190:
        return QStringLiteral("call");
    case 191:
        return QStringLiteral("newcall");
    case 192:
        return QStringLiteral("forin");
    case 193:
        return QStringLiteral("forvar");
    case 194:
        return QStringLiteral("forvarin");
    case 195:
        return QStringLiteral("arrayinit");
    case 196:
        return QStringLiteral("objectinit");
    case 212:
        return QStringLiteral("try-catch");
    case 213:
        return QStringLiteral("try-finally");
    case 214:
        return QStringLiteral("try-catch-finally");
    default:
        break;
    }
    if (token >= TK_THIS && token <= TK_SWITCH) {
        for (const auto &k : KEYWORDS)
            if (k.token == token)
                return QString::fromLatin1(k.text);
    }
    if (token >= TK_CATCH && token <= TK_TRY) {
        for (const auto &k : KEYWORDS)
            if (k.token == token)
                return QString::fromLatin1(k.text);
    }
    return QStringLiteral("token<%1>").arg(token);
}

// A statement being compiled, for break, continue and the scopes a jump leaves.
struct ESCompiler::Statement
{
    // LOOP is a target for break and continue, SWITCH for an unlabelled break and LABEL for a
    // break that names it. SCOPE and TRY are no targets; they mark something a jump has to undo on
    // its way out.
    enum Kind
    {
        LOOP,
        SWITCH,
        LABEL,
        SCOPE,
        TRY
    };
    Kind kind;
    // Compared by pointer, which works because names are interned.
    ESName *label = nullptr;
    // Positions of jump operands whose target is still unknown; the code that ends the statement
    // patches them.
    std::vector<int> breaks;
    std::vector<int> continues;
    ESNode *finallyBlock = nullptr; // TRY with a finally clause
};

ESCompiler::ESCompiler(ESContext &ctx) : m_Ctx(ctx)
{
    for (const auto &k : KEYWORDS)
        m_Keywords[QString::fromLatin1(k.text)] = k.token;
}

// Defined here and not in the class because Statement is complete just in this file, and
// destroying a vector of statements needs the complete type.
ESCompiler::~ESCompiler() = default;

// ---- lexer ---------------------------------------------------------------------------------

void ESCompiler::SetSource(const QString &text)
{
    m_Source = text;
    m_Pos = 0;
    m_Line = 1;
    // CompileFunction scans two texts one after the other; a token still held from the first must
    // not turn up in the second.
    m_PushedBack = -1;
}

// Reports the scanner's current line, which can lie past the token at fault once a further token
// was peeked. Callers rely on this not returning: many go straight on as if the condition could
// not hold.
void ESCompiler::RaiseError(const QString &message)
{
    m_Ctx.ThrowSyntaxError(message, m_Line);
}

// Only the token number sits in the slot. Its name, its value and the newline flag are still in
// the members where Scan left them, because nothing is scanned while the slot is full.
int ESCompiler::NextToken()
{
    if (m_PushedBack >= 0) {
        int t = m_PushedBack;
        m_PushedBack = -1;
        return t;
    }
    return Scan();
}

// Looking ahead overwrites m_TokenName, m_TokenNumber, m_TokenLine and m_NewlineBefore with those
// of the next token. Code that needs the name of the current token has to copy it before peeking,
// as ParseVarList does.
int ESCompiler::PeekToken()
{
    if (m_PushedBack < 0)
        m_PushedBack = Scan();
    return m_PushedBack;
}

// Consumes the token it checks, so on success the next one is the token after it.
void ESCompiler::ExpectToken(int wanted)
{
    int t = NextToken();
    if (t != wanted)
        RaiseError(QStringLiteral("expected ") + ESTokenName(wanted) + QStringLiteral(" found ") +
                   ESTokenName(t));
}

int ESCompiler::Scan()
{
    // Tells the parser whether a line break was skipped before the token now returned. Optional
    // semicolons, postfix ++ and the operands of return, break and throw depend on it.
    m_NewlineBefore = false;
    const int n = int(m_Source.size());
    const QChar *s = m_Source.constData();
    for (;;) {
        if (m_Pos >= n)
            return TK_EOF;
        // Set again on each pass of the loop, so after blanks and comments it holds the line on
        // which the token itself starts.
        m_TokenLine = m_Line;
        char16_t c = s[m_Pos++].unicode();
        char16_t next = m_Pos < n ? s[m_Pos].unicode() : 0;
        // Consumes the next character if it is the wanted one. The operator cases chain these
        // calls to find the longest match.
        auto take = [&](char16_t want) {
            if (m_Pos < n && s[m_Pos].unicode() == want) {
                ++m_Pos;
                return true;
            }
            return false;
        };
        switch (c) {
        case 9:
        case 11:
        case 12:
        case 26:
        case 32:
        case 0xA0:
        case 0xFEFF:
            continue;
        // A line feed counts a line, a carriage return alone just marks the break, so a CR LF pair
        // counts as one line.
        case 10:
            ++m_Line;
            m_NewlineBefore = true;
            continue;
        case 13:
            m_NewlineBefore = true;
            continue;
        case '!':
            if (take('='))
                return take('=') ? TK_STRICT_NE : TK_NE;
            return '!';
        case '%':
            return take('=') ? TK_MOD_ASSIGN : '%';
        case '&':
            if (take('='))
                return TK_AND_ASSIGN;
            return take('&') ? TK_ANDAND : '&';
        case '*':
            return take('=') ? TK_MUL_ASSIGN : '*';
        case '+':
            if (take('='))
                return TK_ADD_ASSIGN;
            return take('+') ? TK_INC : '+';
        case '-':
            if (take('='))
                return TK_SUB_ASSIGN;
            return take('-') ? TK_DEC : '-';
        case '/':
            // There is no token for a regular expression, so a slash that opens no comment is
            // division.
            if (next == '/') {
                // Stops in front of the line end, so the main loop sees it and does the counting
                // and the newline flag.
                while (m_Pos < n && s[m_Pos] != QChar(10) && s[m_Pos] != QChar(13))
                    ++m_Pos;
                continue;
            }
            if (next == '*') {
                m_Pos += 1;
                for (;;) {
                    if (m_Pos >= n)
                        return TK_EOF;
                    if (s[m_Pos] == QChar(10))
                        ++m_Line;
                    if (s[m_Pos] == QChar('*') && m_Pos + 1 < n && s[m_Pos + 1] == QChar('/')) {
                        m_Pos += 2;
                        break;
                    }
                    ++m_Pos;
                }
                continue;
            }
            return take('=') ? TK_DIV_ASSIGN : '/';
        case '<':
            if (take('='))
                return TK_LE;
            if (take('<'))
                return take('=') ? TK_SHL_ASSIGN : TK_SHL;
            return '<';
        case '=':
            if (take('='))
                return take('=') ? TK_STRICT_EQ : TK_EQ;
            return '=';
        case '>':
            // For ">>>=" the calls take '>', '>' and '=' in turn, with the failed attempts at '='
            // in between consuming nothing, and return TK_USHR_ASSIGN.
            if (take('='))
                return TK_GE;
            if (take('>')) {
                if (take('='))
                    return TK_SHR_ASSIGN;
                if (take('>'))
                    return take('=') ? TK_USHR_ASSIGN : TK_USHR;
                return TK_SHR;
            }
            return '>';
        case '^':
            return take('=') ? TK_XOR_ASSIGN : '^';
        case '|':
            if (take('='))
                return TK_OR_ASSIGN;
            return take('|') ? TK_OROR : '|';
        case '(':
        case ')':
        case ',':
        case ':':
        case ';':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
        case '~':
            return c;
        case '.':
            // A dot starts a number just when a digit follows, so ".5" is a number and "a.b" a
            // member access.
            if (CharClass(next) & CC_DIGIT) {
                ScanNumber(c);
                return TK_NUMBER;
            }
            return '.';
        case '"':
        case '\'':
            ScanString(QChar(c));
            return TK_STRING;
        default:
            break;
        }
        int cls = CharClass(c);
        if (cls & CC_DIGIT) {
            ScanNumber(c);
            return TK_NUMBER;
        }
        if (cls & (CC_LOWER | CC_UPPER | CC_IDENT)) {
            // The first character is already consumed, hence the step back by one.
            int start = m_Pos - 1;
            while (m_Pos < n && (CharClass(s[m_Pos].unicode()) & (CC_LOWER | CC_UPPER | CC_IDENT | CC_DIGIT)))
                ++m_Pos;
            QString text = m_Source.mid(start, m_Pos - start);
            auto kw = m_Keywords.find(text);
            if (kw != m_Keywords.end())
                return kw->second;
            // Interning makes equal names one object, which is why the parser and the generator
            // compare names by pointer.
            m_TokenName = m_Ctx.InternName(text);
            return TK_IDENT;
        }
        RaiseError(QStringLiteral("unknown character '%1'").arg(QChar(c)));
    }
}

// Entered with the opening quote consumed. The decoded text is left in m_TokenName as an interned
// name, the same place an identifier uses.
void ESCompiler::ScanString(QChar quote)
{
    const int n = int(m_Source.size());
    const QChar *s = m_Source.constData();
    QString out;
    for (;;) {
        if (m_Pos >= n)
            RaiseError(QStringLiteral("end of file in string constant"));
        QChar c = s[m_Pos++];
        if (c == quote)
            break;
        if (c == QChar(10) || c == QChar(13))
            RaiseError(QStringLiteral("newline in string constant"));
        // An ordinary character is copied; the rest of the loop body deals with escapes.
        if (c != QChar('\\')) {
            out += c;
            continue;
        }
        if (m_Pos >= n)
            RaiseError(QStringLiteral("end of file in string constant"));
        char16_t e = s[m_Pos++].unicode();
        switch (e) {
        case 'b':
            out += QChar(8);
            break;
        case 'f':
            out += QChar(12);
            break;
        case 'n':
            out += QChar(10);
            break;
        case 'r':
            out += QChar(13);
            break;
        case 't':
            out += QChar(9);
            break;
        case 'x':
        case 'u': {
            int digits = e == 'x' ? 2 : 4;
            int v = 0;
            for (int i = 0; i < digits; ++i) {
                int h = m_Pos < n ? HexValue(s[m_Pos].unicode()) : -1;
                if (h < 0)
                    RaiseError(QStringLiteral("malformed hex escape sequence"));
                v = v * 16 + h;
                ++m_Pos;
            }
            out += QChar(char16_t(v));
            break;
        }
        default:
            // An octal escape of up to three digits. A third digit is read only while v is at most
            // 31, since 31 * 8 + 7 = 255 is the largest code allowed. "\101" goes 1, 8, 65 and
            // gives A, while "\400" stops at 32 and leaves the last 0 as text.
            if (e >= '0' && e <= '7') {
                int v = e - '0';
                if (m_Pos < n && s[m_Pos].unicode() >= '0' && s[m_Pos].unicode() <= '7') {
                    v = v * 8 + (s[m_Pos++].unicode() - '0');
                    if (v <= 31 && m_Pos < n && s[m_Pos].unicode() >= '0' && s[m_Pos].unicode() <= '7')
                        v = v * 8 + (s[m_Pos++].unicode() - '0');
                }
                out += QChar(char16_t(v));
            } else {
                // Scan never sees a line feed that follows a backslash in a string, so it is
                // counted here. The line feed itself stays in the string, as a character with no
                // escape meaning stands for itself.
                if (e == 10)
                    ++m_Line;
                out += QChar(e);
            }
            break;
        }
    }
    m_TokenName = m_Ctx.InternName(out);
}

// Entered with the first character consumed, a digit or a dot, and leaves the value in
// m_TokenNumber. The order of the tests matters: the 0x form and the leading zero have to be ruled
// out before decimal digits are read.
void ESCompiler::ScanNumber(QChar first)
{
    const int n = int(m_Source.size());
    const QChar *s = m_Source.constData();
    int start = m_Pos - 1;
    // Reads 0 past the end. That character has class 0 and no hex value, so the digit loops end
    // there without a bounds test of their own.
    auto at = [&](int i) -> char16_t { return i < n ? s[i].unicode() : 0; };
    if (first == QChar('0') && (at(m_Pos) == 'x' || at(m_Pos) == 'X')) {
        m_Pos += 1;
        double v = 0;
        bool any = false;
        while (HexValue(at(m_Pos)) >= 0) {
            v = v * 16 + HexValue(at(m_Pos++));
            any = true;
        }
        m_TokenNumber = any ? v : std::nan("");
        return;
    }
    // The leading 0 adds nothing, so the loop starts with v at 0: "017" gives 1 * 8 + 7 = 15.
    if (first == QChar('0') && (CharClass(at(m_Pos)) & CC_DIGIT)) {
        // Octal: digits 0-7 only; 08 is 0 followed by 8.
        double v = 0;
        while (CharClass(at(m_Pos)) & CC_OCTAL)
            v = v * 8 + (at(m_Pos++) - '0');
        m_TokenNumber = v;
        return;
    }
    bool leadingZero = first == QChar('0');
    int end;
    if (first == QChar('.')) {
        while (CharClass(at(m_Pos)) & CC_DIGIT)
            ++m_Pos;
    } else {
        while (CharClass(at(m_Pos)) & CC_DIGIT)
            ++m_Pos;
        if (at(m_Pos) == '.') {
            ++m_Pos;
            while (CharClass(at(m_Pos)) & CC_DIGIT)
                ++m_Pos;
        } else if (leadingZero) {
            // 0e5 is the number 0 followed by the identifier e5.
            m_TokenNumber = 0;
            return;
        }
    }
    // end marks the last character that belongs to the number, while m_Pos may run further. They
    // differ when an exponent letter has no digits after it: "3e" is the number 3 with both
    // characters consumed.
    end = m_Pos;
    if (at(m_Pos) == 'e' || at(m_Pos) == 'E') {
        int p = m_Pos + 1;
        if (at(p) == '+' || at(p) == '-')
            ++p;
        if (CharClass(at(p)) & CC_DIGIT) {
            while (CharClass(at(p)) & CC_DIGIT)
                ++p;
            end = p;
        }
        m_Pos = p; // a trailing exponent letter (and sign) is consumed without counting
    }
    QByteArray text = m_Source.mid(start, end - start).toLatin1();
    // "5." is converted as "5".
    if (text.endsWith('.'))
        text.chop(1);
    m_TokenNumber = ESContext::TextToNumber(QString::fromLatin1(text));
}

// ---- parser --------------------------------------------------------------------------------

std::unique_ptr<ESNode> ESCompiler::MakeNode(int kind)
{
    auto n = std::make_unique<ESNode>();
    n->kind = kind;
    // The line of the token scanned last, which after a peek is the token to come. During code
    // generation it is the end of the source, so nodes made there have to set their own line.
    n->line = m_TokenLine;
    return n;
}

// Closes a node once its children are in place. A chain such as a + b + c and so on is built in a
// loop, one level deeper with each operator, without the parser recursing, so m_ParseDepth does
// not see it. The limit here protects the later walks over the tree, which do recurse.
std::unique_ptr<ESNode> ESCompiler::Finish(std::unique_ptr<ESNode> node)
{
    int depth = 0;
    for (const auto *child : {node->a.get(), node->b.get(), node->c.get(), node->d.get()})
        if (child)
            depth = std::max(depth, child->depth);
    node->depth = depth + 1;
    if (node->depth > ES_MAX_TREE_DEPTH)
        RaiseError(QStringLiteral("expression too deeply nested"));
    return node;
}

// Makes the semicolon optional before a closing brace, at the end of the source and at a line
// break. The flag belongs to the token just peeked, so the peek has to come first. With none of
// these, ExpectToken raises the error.
void ESCompiler::EndStatement()
{
    int t = PeekToken();
    if (t == ';') {
        NextToken();
        return;
    }
    if (t == '}' || t == TK_EOF || m_NewlineBefore)
        return;
    ExpectToken(';');
}

std::unique_ptr<ESNode> ESCompiler::ParseStatementList(int closing)
{
    // Function declarations are collected apart from the statements, as assignments of a function
    // to its name. CompileStatementList runs them first, so a function can be called above the
    // place where it is declared.
    auto list = MakeNode(NK_LIST);
    for (;;) {
        int t = PeekToken();
        // The closing token is left for the caller to consume, and the end of the source ends the
        // list as well, so the caller's ExpectToken is what reports a missing brace.
        if (t == closing || t == TK_EOF)
            break;
        if (t == TK_FUNCTION) {
            NextToken();
            auto fn = ParseFunction(true);
            auto assign = MakeNode('=');
            auto id = MakeNode(TK_IDENT);
            // Has to be read before fn is moved into the assignment.
            id->name = fn->name;
            assign->a = std::move(id);
            assign->b = std::move(fn);
            list->decls.push_back(Finish(std::move(assign)));
            continue;
        }
        // An empty statement comes back as null and is not stored.
        if (auto st = ParseStatement())
            list->list.push_back(std::move(st));
    }
    return list;
}

// For places where the braces are required: the body of do, and the blocks of try, catch and
// finally.
std::unique_ptr<ESNode> ESCompiler::ParseBlock()
{
    ExpectToken('{');
    auto list = ParseStatementList('}');
    ExpectToken('}');
    return list;
}

std::unique_ptr<ESNode> ESCompiler::ParseVarList()
{
    auto list = MakeNode(TK_VAR);
    for (;;) {
        ExpectToken(TK_IDENT);
        // Copied at once, because the peek below may put another identifier in m_TokenName.
        ESName *name = m_TokenName;
        // Variables are declared while parsing, so the whole function body is known to the
        // generator before it resolves a single name, including a use that stands above the var.
        DeclareVariable(name, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, false);
        auto id = MakeNode(TK_IDENT);
        id->name = name;
        if (PeekToken() == '=') {
            NextToken();
            auto assign = MakeNode('=');
            assign->a = std::move(id);
            // One assignment expression, not a full expression, so that a comma starts the next
            // variable.
            assign->b = ParseAssignment();
            list->list.push_back(Finish(std::move(assign)));
        } else {
            // A variable without an initialiser stays a bare name. The generator emits nothing for
            // it, so running the var again does not reset the value.
            list->list.push_back(std::move(id));
        }
        if (PeekToken() != ',')
            break;
        NextToken();
    }
    return list;
}

// Parses one statement and returns null for an empty one; the generator accepts null as a body.
std::unique_ptr<ESNode> ESCompiler::ParseStatement()
{
    DepthGuard guard(m_ParseDepth);
    if (m_ParseDepth > ES_MAX_PARSE_DEPTH)
        RaiseError(QStringLiteral("statements nested too deeply"));
    int t = NextToken();
    switch (t) {
    case ';':
        return nullptr;
    case '{': {
        // ParseBlock cannot be used here, since the opening brace has been consumed already.
        auto list = ParseStatementList('}');
        ExpectToken('}');
        return list;
    }
    case TK_WHILE:
    case TK_WITH: {
        auto node = MakeNode(t);
        ExpectToken('(');
        node->a = ParseExpression();
        ExpectToken(')');
        // Inside with, names are looked up along the scope chain at run time, so the function's
        // variables must live in an activation object where such a lookup finds them.
        if (t == TK_WITH && m_Function)
            m_Function->usesScopeByName = true;
        node->b = ParseStatement();
        return node;
    }
    case TK_FOR: {
        auto node = MakeNode(TK_FOR);
        ExpectToken('(');
        std::unique_ptr<ESNode> init;
        bool isVar = false;
        if (PeekToken() == TK_VAR) {
            NextToken();
            init = ParseVarList();
            isVar = true;
        } else if (PeekToken() != ';') {
            // The target of for-in is a left-hand side; parse below the in operator.
            init = ParseExpression();
        }
        if (PeekToken() == TK_IN) {
            NextToken();
            // for-in takes exactly one variable, and the test below refuses an initialiser on it.
            if (!init || (isVar && init->list.size() != 1))
                RaiseError(QStringLiteral("too many variables in for-in expression"));
            auto forin = MakeNode(NK_FORIN);
            if (isVar) {
                ESNode *decl = init->list[0].get();
                if (decl->kind == '=')
                    RaiseError(QStringLiteral("too many variables in for-in expression"));
                forin->a = std::move(init->list[0]);
            } else {
                forin->a = std::move(init);
            }
            forin->b = ParseExpression();
            ExpectToken(')');
            // The body goes into d, as in a plain for, and c stays empty.
            forin->d = ParseStatement();
            return forin;
        }
        // Any of the three parts may be missing and is then null; a missing condition loops
        // without end.
        node->a = std::move(init);
        ExpectToken(';');
        if (PeekToken() != ';')
            node->b = ParseExpression();
        ExpectToken(';');
        if (PeekToken() != ')')
            node->c = ParseExpression();
        ExpectToken(')');
        node->d = ParseStatement();
        return node;
    }
    case TK_BREAK:
    case TK_CONTINUE: {
        auto node = MakeNode(t);
        // The label must stand on the same line; after a line break the identifier starts a new
        // statement.
        if (PeekToken() == TK_IDENT && !m_NewlineBefore) {
            NextToken();
            node->name = m_TokenName;
        }
        EndStatement();
        return node;
    }
    case TK_RETURN: {
        auto node = MakeNode(TK_RETURN);
        if (!m_Function)
            RaiseError(ESTokenName(TK_RETURN) + QStringLiteral(" not in a function"));
        int p = PeekToken();
        // A value has to start on the same line. "return" followed by a line break returns
        // undefined, and the next line is a statement of its own.
        if (p != ';' && p != '}' && p != TK_EOF && !m_NewlineBefore)
            node->a = ParseExpression();
        EndStatement();
        return node;
    }
    case TK_VAR: {
        auto list = ParseVarList();
        EndStatement();
        return list;
    }
    case TK_IF: {
        auto node = MakeNode(TK_IF);
        ExpectToken('(');
        node->a = ParseExpression();
        ExpectToken(')');
        node->b = ParseStatement();
        // The else is taken by the innermost if, since that call returns first.
        if (PeekToken() == TK_ELSE) {
            NextToken();
            node->c = ParseStatement();
        }
        return node;
    }
    case TK_SWITCH: {
        auto node = MakeNode(TK_SWITCH);
        ExpectToken('(');
        node->a = ParseExpression();
        ExpectToken(')');
        ExpectToken('{');
        bool haveDefault = false;
        for (;;) {
            int c = PeekToken();
            if (c == '}' || c == TK_EOF)
                break;
            NextToken();
            auto clause = MakeNode(c);
            if (c == TK_CASE) {
                clause->a = ParseExpression();
            } else if (c == TK_DEFAULT) {
                // One default at the most, because the generator has a single jump to it. It may
                // stand between the cases.
                if (haveDefault)
                    RaiseError(QStringLiteral("default case already defined"));
                haveDefault = true;
            } else {
                RaiseError(QStringLiteral("expected 'case' or 'default' but found '") + ESTokenName(c) +
                           QStringLiteral("'"));
            }
            ExpectToken(':');
            auto body = MakeNode(NK_LIST);
            for (;;) {
                // A clause ends at the next clause or the closing brace; nothing jumps out at its
                // end, so execution falls through into the next one.
                int p = PeekToken();
                if (p == TK_CASE || p == TK_DEFAULT || p == '}' || p == TK_EOF)
                    break;
                if (auto st = ParseStatement())
                    body->list.push_back(std::move(st));
            }
            clause->b = std::move(body);
            node->list.push_back(std::move(clause));
        }
        ExpectToken('}');
        return node;
    }
    case TK_DO: {
        auto node = MakeNode(TK_DO);
        // Braces are required here, and the semicolon after the condition is optional.
        node->a = ParseBlock();
        ExpectToken(TK_WHILE);
        ExpectToken('(');
        node->b = ParseExpression();
        ExpectToken(')');
        if (PeekToken() == ';')
            NextToken();
        return node;
    }
    case TK_THROW: {
        auto node = MakeNode(TK_THROW);
        // Peeked so that m_NewlineBefore describes the token after throw; unlike return, throw
        // cannot stand without its operand.
        PeekToken();
        if (m_NewlineBefore)
            RaiseError(QStringLiteral("expected an expression, found a line break"));
        node->a = ParseExpression();
        EndStatement();
        return node;
    }
    case TK_TRY: {
        // The parts are: a the guarded block, name the catch parameter, b the catch block and c
        // the finally block. b or c may be null, but not both.
        auto node = MakeNode(TK_TRY);
        node->a = ParseBlock();
        if (PeekToken() == TK_CATCH) {
            NextToken();
            ExpectToken('(');
            ExpectToken(TK_IDENT);
            node->name = m_TokenName;
            ExpectToken(')');
            // The catch parameter lives in a scope object and the catch block resolves names
            // through the chain, so the function's own variables must be reachable that way too.
            if (m_Function)
                m_Function->usesScopeByName = true;
            node->b = ParseBlock();
        }
        if (PeekToken() == TK_FINALLY) {
            NextToken();
            node->c = ParseBlock();
        }
        if (!node->b && !node->c)
            RaiseError(QStringLiteral("'catch' or 'finally' clause expected after 'try'"));
        return node;
    }
    // Looks at the characters and not at the next token: if this is no label, the identifier
    // itself has to go back into the push-back slot, and there is room for one token.
    case TK_IDENT: {
        // A label: the identifier directly followed by a colon on the same line.
        int save = m_Pos;
        while (save < m_Source.size() && (m_Source[save] == QChar(' ') || m_Source[save] == QChar('\t')))
            ++save;
        if (save < m_Source.size() && m_Source[save] == QChar(':') && m_PushedBack < 0) {
            auto node = MakeNode(NK_LABEL);
            node->name = m_TokenName;
            m_Pos = save + 1;
            node->a = ParseStatement();
            return node;
        }
        break;
    }
    default:
        break;
    }
    // An expression statement: give the token back.
    m_PushedBack = t;
    // The token just given back keeps its name or number, since nothing was scanned after it.
    auto node = MakeNode(NK_EXPRSTMT);
    node->a = ParseExpression();
    EndStatement();
    return node;
}

// Parses from after the function keyword to the closing brace. The code is not generated here: the
// tree is kept in the function's info until CompileFunctionBody reaches it, when the variables of
// the enclosing functions are known as well.
std::unique_ptr<ESNode> ESCompiler::ParseFunction(bool nameRequired)
{
    ESName *name = nullptr;
    if (nameRequired) {
        ExpectToken(TK_IDENT);
        name = m_TokenName;
    } else if (PeekToken() == TK_IDENT) {
        NextToken();
        name = m_TokenName;
    }
    if (name)
        DeclareVariable(name, 0, false);
    ExpectToken('(');
    auto node = MakeNode(TK_FUNCTION);
    node->name = name;
    auto info = std::make_unique<ESFunctionInfo>();
    info->code = std::make_shared<ESCode>();
    info->code->name = name ? name->text : QStringLiteral("anonymous");
    info->parent = m_Function;
    // A closure captures the scope it is made in, so the outer function must keep its variables in
    // an activation object.
    if (m_Function)
        m_Function->hasInner = true;
    // From here to the restore below, declarations and flags go to the inner function.
    ESFunctionInfo *outer = m_Function;
    m_Function = info.get();
    if (PeekToken() != ')') {
        for (;;) {
            ExpectToken(TK_IDENT);
            // Renaming settles a repeated parameter: in function (a, a) the first takes a hidden
            // name but keeps its place, and a means the second.
            DeclareVariable(m_TokenName, ES_ATTR_PARAMETER | ES_ATTR_DONTDELETE, true);
            if (PeekToken() != ',')
                break;
            NextToken();
        }
    }
    ExpectToken(')');
    ExpectToken('{');
    info->body = ParseStatementList('}');
    ExpectToken('}');
    m_Function = outer;
    node->func = std::move(info);
    return node;
}

// The comma operator groups to the left. Lists of arguments, elements and variables call
// ParseAssignment instead, where a comma separates.
std::unique_ptr<ESNode> ESCompiler::ParseExpression()
{
    auto left = ParseAssignment();
    while (PeekToken() == ',') {
        NextToken();
        auto node = MakeNode(',');
        node->a = std::move(left);
        node->b = ParseAssignment();
        left = Finish(std::move(node));
    }
    return left;
}

// Assignment groups to the right through the recursion: a = b = c is a = (b = c). The left side
// may be an arbitrary expression here; CompileStore and its siblings raise the error when it is no
// valid target.
std::unique_ptr<ESNode> ESCompiler::ParseAssignment()
{
    DepthGuard guard(m_ParseDepth);
    if (m_ParseDepth > ES_MAX_PARSE_DEPTH)
        RaiseError(QStringLiteral("expression nested too deeply"));
    auto left = ParseConditional();
    int t = PeekToken();
    if (IsAssignOp(t)) {
        NextToken();
        auto node = MakeNode(t);
        node->a = std::move(left);
        node->b = ParseAssignment();
        return Finish(std::move(node));
    }
    return left;
}

// Both branches are assignment expressions, so a ? b : c ? d : e nests in the last branch.
std::unique_ptr<ESNode> ESCompiler::ParseConditional()
{
    auto cond = ParseLogical(0);
    if (PeekToken() != '?')
        return cond;
    NextToken();
    auto node = MakeNode('?');
    node->a = std::move(cond);
    node->b = ParseAssignment();
    ExpectToken(':');
    node->c = ParseAssignment();
    return Finish(std::move(node));
}

// Level 0 is || and level 1 is &&, so a || b && c groups as a || (b && c).
std::unique_ptr<ESNode> ESCompiler::ParseLogical(int level)
{
    int op = level == 0 ? TK_OROR : TK_ANDAND;
    auto left = level == 0 ? ParseLogical(1) : ParseBinary(0);
    while (PeekToken() == op) {
        NextToken();
        auto node = MakeNode(op);
        node->a = std::move(left);
        node->b = level == 0 ? ParseLogical(1) : ParseBinary(0);
        left = Finish(std::move(node));
    }
    return left;
}

// Climbs from the loosest level to the tightest; past the last one come the unary operators. The
// right operand is parsed one level tighter and the loop extends the left side, so operators of
// one level group to the left: 8 - 3 - 2 is (8 - 3) - 2 = 3.
std::unique_ptr<ESNode> ESCompiler::ParseBinary(int level)
{
    if (level >= int(BINARY_LEVELS.size()))
        return ParseUnary();
    auto left = ParseBinary(level + 1);
    for (;;) {
        int t = PeekToken();
        const auto &ops = BINARY_LEVELS[size_t(level)];
        if (std::find(ops.begin(), ops.end(), t) == ops.end())
            return left;
        NextToken();
        auto node = MakeNode(t);
        node->a = std::move(left);
        node->b = ParseBinary(level + 1);
        left = Finish(std::move(node));
    }
}

std::unique_ptr<ESNode> ESCompiler::ParseUnary()
{
    DepthGuard guard(m_ParseDepth);
    if (m_ParseDepth > ES_MAX_PARSE_DEPTH)
        RaiseError(QStringLiteral("expression nested too deeply"));
    int t = PeekToken();
    switch (t) {
    case TK_DELETE:
    case TK_VOID:
    case TK_TYPEOF:
    case TK_INC:
    case TK_DEC:
    case '+':
    case '-':
    case '~':
    case '!': {
        NextToken();
        // A sign gets a node kind of its own, because '-' and '+' as kinds mean subtraction and
        // addition and BinaryOpcode would claim the node.
        auto node = MakeNode(t == '-' ? NK_NEG : t == '+' ? NK_POS : t);
        node->a = ParseUnary();
        return Finish(std::move(node));
    }
    default:
        return ParsePostfix();
    }
}

std::unique_ptr<ESNode> ESCompiler::ParsePostfix()
{
    auto operand = ParseMember();
    int t = PeekToken();
    // On a new line ++ belongs to what follows: "a", line break, "++b" are two statements.
    if ((t == TK_INC || t == TK_DEC) && !m_NewlineBefore) {
        NextToken();
        auto node = MakeNode(t == TK_INC ? NK_POSTINC : NK_POSTDEC);
        node->a = std::move(operand);
        return Finish(std::move(node));
    }
    return operand;
}

void ESCompiler::ParseArguments(ESNode *into)
{
    ExpectToken('(');
    if (PeekToken() != ')') {
        for (;;) {
            // An assignment expression, so that the comma ends the argument.
            into->list.push_back(ParseAssignment());
            if (PeekToken() != ',')
                break;
            NextToken();
        }
    }
    ExpectToken(')');
}

std::unique_ptr<ESNode> ESCompiler::ParseMember()
{
    std::unique_ptr<ESNode> expr;
    if (PeekToken() == TK_NEW) {
        DepthGuard guard(m_ParseDepth);
        if (m_ParseDepth > ES_MAX_PARSE_DEPTH)
            RaiseError(QStringLiteral("expression nested too deeply"));
        NextToken();
        auto node = MakeNode(TK_NEW);
        // The constructed expression: a member expression without calls, then its arguments.
        std::unique_ptr<ESNode> callee;
        if (PeekToken() == TK_NEW) {
            callee = ParseMember();
        } else {
            callee = ParsePrimary();
        }
        // Takes members and elements but stops at a parenthesis: new a.b(c) constructs a.b with
        // the argument c and does not construct the result of a call.
        for (;;) {
            int t = PeekToken();
            if (t == '.') {
                NextToken();
                ExpectToken(TK_IDENT);
                auto m = MakeNode('.');
                m->a = std::move(callee);
                m->name = m_TokenName;
                callee = Finish(std::move(m));
            } else if (t == '[') {
                NextToken();
                auto m = MakeNode('[');
                m->a = std::move(callee);
                m->b = ParseExpression();
                ExpectToken(']');
                callee = Finish(std::move(m));
            } else {
                break;
            }
        }
        node->a = std::move(callee);
        if (PeekToken() == '(') {
            node->flag = true;
            ParseArguments(node.get());
        }
        expr = Finish(std::move(node));
    } else {
        expr = ParsePrimary();
    }
    // Each suffix wraps what was parsed so far, so f(x).y[0] reads from left to right: the call,
    // then the member, then the element.
    for (;;) {
        int t = PeekToken();
        if (t == '(') {
            auto call = MakeNode(NK_CALL);
            call->a = std::move(expr);
            ParseArguments(call.get());
            expr = Finish(std::move(call));
        } else if (t == '.') {
            NextToken();
            ExpectToken(TK_IDENT);
            auto m = MakeNode('.');
            m->a = std::move(expr);
            m->name = m_TokenName;
            expr = Finish(std::move(m));
        } else if (t == '[') {
            NextToken();
            auto key = ParseExpression();
            ExpectToken(']');
            // A constant key turns the element into a member access, with a[0] becoming the member
            // named "0". The key is then part of the instruction and need not be computed at run
            // time.
            if (key->kind == TK_STRING || key->kind == TK_NUMBER) {
                auto m = MakeNode('.');
                m->a = std::move(expr);
                m->name = key->kind == TK_STRING
                              ? key->name
                              : m_Ctx.InternName(m_Ctx.ToPropertyName(ESValue::Number(key->number))->text);
                expr = Finish(std::move(m));
            } else {
                auto m = MakeNode('[');
                m->a = std::move(expr);
                m->b = std::move(key);
                expr = Finish(std::move(m));
            }
        } else {
            return expr;
        }
    }
}

std::unique_ptr<ESNode> ESCompiler::ParsePrimary()
{
    int t = NextToken();
    switch (t) {
    case '(': {
        // The parentheses leave no node, so (a) = 1 is still a store to a name and (a.b)() still a
        // call on a member.
        auto e = ParseExpression();
        ExpectToken(')');
        return e;
    }
    case '[': {
        auto node = MakeNode(NK_ARRAY);
        // True where an element may come next, at the start and after a comma. A comma met in that
        // state leaves a gap: [1,,2] stores 1, an empty element and 2.
        bool needElement = true;
        for (;;) {
            int p = PeekToken();
            if (p == ']') {
                NextToken();
                break;
            }
            if (p == ',') {
                NextToken();
                if (needElement)
                    node->list.push_back(MakeNode(NK_EMPTY));
                needElement = true;
                if (PeekToken() == ']') {
                    node->list.push_back(MakeNode(NK_EMPTY));
                    NextToken();
                    break;
                }
                continue;
            }
            if (!needElement)
                RaiseError(QStringLiteral("']' or ',' expected, found ") + ESTokenName(NextToken()));
            node->list.push_back(ParseAssignment());
            needElement = false;
        }
        return node;
    }
    case '{': {
        auto node = MakeNode(NK_OBJECT);
        for (;;) {
            // Taken with NextToken and not peeked, so m_TokenName or m_TokenNumber is the key
            // until the colon is read. The loop also ends on a brace here, which allows a comma
            // after the last property.
            int p = NextToken();
            if (p == '}')
                break;
            ESName *key = nullptr;
            if (p == TK_IDENT || p == TK_STRING)
                key = m_TokenName;
            else if (p == TK_NUMBER)
                key = m_Ctx.InternName(m_Ctx.ToPropertyName(ESValue::Number(m_TokenNumber))->text);
            else
                RaiseError(QStringLiteral("number, string, or identifier expected in object initialiser"));
            ExpectToken(':');
            auto prop = MakeNode(NK_PROPERTY);
            prop->name = key;
            prop->a = ParseAssignment();
            node->list.push_back(Finish(std::move(prop)));
            int q = NextToken();
            if (q == '}')
                break;
            if (q != ',')
                RaiseError(QStringLiteral("expected , found ") + ESTokenName(q));
        }
        return node;
    }
    case TK_NUMBER: {
        auto node = MakeNode(TK_NUMBER);
        node->number = m_TokenNumber;
        return node;
    }
    case TK_IDENT:
    case TK_STRING: {
        auto node = MakeNode(t);
        node->name = m_TokenName;
        // Text given to eval finds the function's variables by name at run time, which needs an
        // activation object. The mere mention counts, whether or not it is called.
        if (t == TK_IDENT && m_Function && node->name->text == QLatin1String("eval"))
            m_Function->usesScopeByName = true;
        // The first mention declares arguments as a local and notes its slot; later mentions find
        // argumentsSlot set. Locals declared afterwards are appended, so the slot stays right.
        if (t == TK_IDENT && m_Function && node->name == m_Ctx.nArguments &&
            m_Function->code->argumentsSlot < 0) {
            DeclareVariable(m_Ctx.nArguments, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, false);
            m_Function->mentionsArguments = true;
            int slot = 0;
            // Local slots count from the first variable after the parameters: with one parameter
            // p, a local i and then arguments, the slot is 1.
            for (const auto &v : m_Function->code->variables) {
                if (v.attributes & ES_ATTR_PARAMETER)
                    continue;
                if (v.name == m_Ctx.nArguments)
                    break;
                ++slot;
            }
            m_Function->code->argumentsSlot = slot;
        }
        return node;
    }
    case TK_THIS:
    case TK_TRUE:
    case TK_FALSE:
    case TK_NULL:
        return MakeNode(t);
    case TK_FUNCTION: {
        auto fn = ParseFunction(false);
        // A named function expression also assigns the function to its name. The value of that
        // assignment is the function, so the expression around it sees no difference.
        if (!fn->name)
            return fn;
        auto assign = MakeNode('=');
        auto id = MakeNode(TK_IDENT);
        id->name = fn->name;
        assign->a = std::move(id);
        assign->b = std::move(fn);
        return Finish(std::move(assign));
    }
    default:
        RaiseError(QStringLiteral("expected an expression, found ") + ESTokenName(t));
    }
}

// Adds a name to the function being parsed, or to the global object outside a function. With
// rename a variable of the same name gives way by taking a hidden name; without it the existing
// declaration stands and the call does nothing.
void ESCompiler::DeclareVariable(ESName *name, uint64_t attributes, bool rename)
{
    if (!m_Function) {
        if (m_ByNameTop)
            return; // code run inside a function declares by assignment
        // A global that exists keeps its value; a new one starts out undefined.
        if (m_Ctx.global()->FindOwn(name) < 0)
            m_Ctx.global()->Append(name, 0, ESValue());
        return;
    }
    ESCode *code = m_Function->code.get();
    for (auto &v : code->variables) {
        if (v.name != name)
            continue;
        if (!rename)
            return;
        // Only the name changes. The entry stays, because the position of a parameter ties it to
        // its argument.
        v.name = MakeHiddenName();
    }
    if (attributes & ES_ATTR_PARAMETER) {
        // Parameters stay ahead of the locals.
        size_t pos = size_t(code->paramCount);
        code->variables.insert(code->variables.begin() + long(pos), ESProperty{name, attributes, ESValue()});
        ++code->paramCount;
        // Variables are addressed by 16-bit operands.
        if (code->variables.size() > 0xFFFF)
            RaiseError(QStringLiteral("too many variables"));
        return;
    }
    code->variables.push_back(ESProperty{name, attributes, ESValue()});
    ++code->localCount;
    if (code->variables.size() > 0xFFFF)
        RaiseError(QStringLiteral("too many variables"));
}

ESName *ESCompiler::MakeHiddenName()
{
    // The first names are CG0, CG1 and so on.
    return m_Ctx.InternName(QStringLiteral("CG%1").arg(g_HiddenNameCounter++));
}

// ---- code generator ------------------------------------------------------------------------

void ESCompiler::Emit(uint8_t op, int line)
{
    // One line entry goes with each code byte, so both vectors must grow together; the longer
    // instructions below repeat the line for their operand bytes.
    m_Code->bytes.push_back(op);
    m_Code->lines.push_back(line);
}

// The operand is stored high byte first: 0x0123 is written as 01 23. An operand that does not fit
// raises a fatal error and not a script error, which keeps a truncated index out of the code.
void ESCompiler::Emit16(uint8_t op, int operand, int line)
{
    if (operand < 0 || operand > 0xFFFF)
        throw ESFatalError{QStringLiteral("compiler error: operand too large")};
    Emit(op, line);
    m_Code->bytes.push_back(uint8_t(operand >> 8));
    m_Code->bytes.push_back(uint8_t(operand));
    m_Code->lines.push_back(line);
    m_Code->lines.push_back(line);
}

void ESCompiler::Emit16x2(uint8_t op, int a, int b, int line)
{
    Emit16(op, a, line);
    if (b < 0 || b > 0xFFFF)
        throw ESFatalError{QStringLiteral("compiler error: operand too large")};
    m_Code->bytes.push_back(uint8_t(b >> 8));
    m_Code->bytes.push_back(uint8_t(b));
    m_Code->lines.push_back(line);
    m_Code->lines.push_back(line);
}

// Writes a jump whose target is not known yet and returns the position of its operand, not of the
// instruction. That position is what Patch takes; the FF FF stays in the code until then.
int ESCompiler::EmitJump(uint8_t op, int line)
{
    Emit(op, line);
    int pos = int(m_Code->bytes.size());
    m_Code->bytes.push_back(0xFF);
    m_Code->bytes.push_back(0xFF);
    m_Code->lines.push_back(line);
    m_Code->lines.push_back(line);
    return pos;
}

// Targets are offsets from the start of the function's code, not distances. The code a patched
// jump spans is therefore limited to offsets below 0xFFFF.
void ESCompiler::Patch(int position, int target)
{
    if (target >= 0xFFFF || position >= 0xFFFF)
        throw ESFatalError{QStringLiteral("compiler error: patch constant too large")};
    m_Code->bytes[size_t(position)] = uint8_t(target >> 8);
    m_Code->bytes[size_t(position) + 1] = uint8_t(target);
}

// Reuses an equal constant. The sign test keeps 0 and -0 apart although they compare equal; NaN
// equals nothing, so it gets a new entry each time.
int ESCompiler::NumberConstant(double d)
{
    auto &nums = m_Code->numbers;
    for (size_t i = 0; i < nums.size(); ++i)
        if (nums[i] == d && std::signbit(nums[i]) == std::signbit(d))
            return int(i);
    nums.push_back(d);
    return int(nums.size() - 1);
}

// Returns the position of a global, adding it as undefined if it is new. That position goes into
// the code as an operand, so the properties of the global object must not change places while the
// code is in use.
int ESCompiler::GlobalSlot(ESName *name)
{
    ESObject *g = m_Ctx.global();
    int i = g->FindOwn(name);
    if (i < 0) {
        g->Append(name, 0, ESValue());
        i = int(g->properties.size() - 1);
    }
    return i;
}

ESCompiler::NameAccess ESCompiler::ResolveName(ESName *name, int *index)
{
    // Inside with or a catch block the name may belong to the scope object, which is known just at
    // run time. This test has to come before those for slots.
    if (m_WithDepth > 0)
        return ACCESS_BYNAME;
    if (m_GenFunction) {
        const auto &vars = m_GenFunction->code->variables;
        for (size_t i = 0; i < vars.size(); ++i) {
            if (vars[i].name != name)
                continue;
            // variables holds the parameters first, so their index is the slot; for a local the
            // parameters are subtracted. With two parameters the entry at index 3 is local 1.
            if (vars[i].attributes & ES_ATTR_PARAMETER) {
                *index = int(i);
                return ACCESS_PARAM;
            }
            *index = int(i) - m_GenFunction->code->paramCount;
            return ACCESS_LOCAL;
        }
        // A variable of an enclosing function is in that function's activation object, which this
        // function reaches through the scope chain.
        for (ESFunctionInfo *f = m_GenFunction->parent; f; f = f->parent)
            for (const auto &v : f->code->variables)
                if (v.name == name)
                    return ACCESS_BYNAME;
    }
    // A catch parameter around this function's definition lives in the catch block's scope
    // object, which the closure captured: only a lookup through the chain reaches it.
    if (std::find(m_CatchNames.begin(), m_CatchNames.end(), name) != m_CatchNames.end())
        return ACCESS_BYNAME;
    // Comes before GlobalSlot, which would create the name in the global object while code
    // compiled by name is still to be resolved.
    if (m_ByNameTop)
        return ACCESS_BYNAME;
    int slot = GlobalSlot(name);
    // Beyond the range of a 16-bit operand the name is looked up at run time instead.
    if (slot > 0xFFFF)
        return ACCESS_BYNAME;
    *index = slot;
    return ACCESS_GLOBAL;
}

// Decides whether an expression whose value is not wanted can be left out altogether. Operators
// that write, create or call are listed by kind, and the children are searched for them.
bool ESCompiler::HasNoSideEffects(const ESNode *node) const
{
    if (!node)
        return true;
    switch (node->kind) {
    case '=':
    case TK_INC:
    case TK_DEC:
    case TK_DELETE:
    case TK_NEW:
    case NK_POSTINC:
    case NK_POSTDEC:
    case NK_CALL:
    case TK_FUNCTION:
        return false;
    default:
        if (node->kind >= TK_AND_ASSIGN && node->kind <= TK_MOD_ASSIGN)
            return false;
    }
    // Member and element reads can run getters of wrappers and throw on undefined; keep them.
    if (node->kind == '.' || node->kind == '[')
        return false;
    for (const auto *child : {node->a.get(), node->b.get(), node->c.get(), node->d.get()})
        if (!HasNoSideEffects(child))
            return false;
    for (const auto &e : node->list)
        if (!HasNoSideEffects(e.get()))
            return false;
    return true;
}

// The instructions that read or write a name, a member or an element: loads and stores differ
// only in these.
struct ACCESS_OPCODES
{
    // The two InActivation forms serve functions whose variables live in an activation object. The
    // tables below fill the members by position, so a change of order here has to be made in both.
    uint8_t Global, Param, ParamInActivation, Local, LocalInActivation, ByName, Field, Element;
};

namespace {

constexpr ACCESS_OPCODES kLoadOpcodes{OP_GETG,  OP_GETA, OP_GETAM, OP_GETL,
                                      OP_GETLM, OP_GETW, OP_GETF,  OP_GETX};
constexpr ACCESS_OPCODES kStoreOpcodes{OP_PUTG,  OP_PUTA, OP_PUTAM, OP_PUTL,
                                       OP_PUTLM, OP_PUTW, OP_PUTF,  OP_PUTX};

} // namespace

// Emits the load or store for a name, a member or an element and returns false, with nothing
// emitted, for other nodes. For a store the value is already on the stack, below the object and
// key pushed here.
bool ESCompiler::CompileAccess(ESNode *target, const ACCESS_OPCODES &ops)
{
    const int line = target->line;
    if (target->kind == TK_IDENT) {
        int idx = 0;
        switch (ResolveName(target->name, &idx)) {
        case ACCESS_GLOBAL:
            Emit16(ops.Global, idx, line);
            break;
        case ACCESS_PARAM:
            Emit16(m_GenFunction->code->needsActivation ? ops.ParamInActivation : ops.Param, idx, line);
            break;
        case ACCESS_LOCAL:
            Emit16(m_GenFunction->code->needsActivation ? ops.LocalInActivation : ops.Local, idx, line);
            break;
        case ACCESS_BYNAME:
            Emit16(ops.ByName, int(target->name->index), line);
            break;
        }
        return true;
    }
    if (target->kind == '.') {
        CompileExpression(target->a.get(), true);
        Emit16(ops.Field, int(target->name->index), line);
        return true;
    }
    if (target->kind == '[') {
        CompileExpression(target->a.get(), true);
        CompileExpression(target->b.get(), true);
        Emit(ops.Element, line);
        return true;
    }
    return false;
}

// CompileExpression calls this for names, members and elements, and it calls back for the rest.
// CompileAccess handles exactly those three kinds, so the two do not call each other without end.
void ESCompiler::CompileLoad(ESNode *target)
{
    if (!CompileAccess(target, kLoadOpcodes))
        CompileExpression(target, true);
}

// Expects the value on the stack and takes it off. This is also where an assignment to something
// like 1 or a call is refused.
void ESCompiler::CompileStore(ESNode *target)
{
    if (!CompileAccess(target, kStoreOpcodes))
        m_Ctx.ThrowSyntaxError(QStringLiteral("not lsh?"), target->line);
}

// Uses three forms. A variable with a slot is changed in place by an instruction that leaves
// nothing on the stack; a name looked up at run time and a member are handled by one instruction
// that leaves the result, which is dropped if unwanted.
void ESCompiler::CompileIncDec(ESNode *node, bool valueWanted)
{
    bool inc = node->kind == TK_INC || node->kind == NK_POSTINC;
    bool post = node->kind == NK_POSTINC || node->kind == NK_POSTDEC;
    ESNode *target = node->a.get();
    int line = node->line;
    if (target->kind == TK_IDENT) {
        int idx = 0;
        NameAccess access = ResolveName(target->name, &idx);
        if (access == ACCESS_BYNAME) {
            Emit16(OP_STR, int(target->name->index), line);
            Emit(inc ? (post ? OP_POSTINCX : OP_PREINCX) : (post ? OP_POSTDECX : OP_PREDECX), line);
            if (!valueWanted)
                Emit(OP_DROP, line);
            return;
        }
        bool act = m_GenFunction && m_GenFunction->code->needsActivation;
        uint8_t op;
        if (access == ACCESS_GLOBAL)
            op = inc ? OP_INCG : OP_DECG;
        else if (access == ACCESS_PARAM)
            op = inc ? (act ? OP_INCAM : OP_INCA) : (act ? OP_DECAM : OP_DECA);
        else
            op = inc ? (act ? OP_INCLM : OP_INCL) : (act ? OP_DECLM : OP_DECL);
        // For i++ on a plain local whose value is wanted this gives OP_GETL, OP_POS, OP_INCL, and
        // ++i gives OP_INCL, OP_GETL. OP_POS makes the result a number even when the variable held
        // the text "5".
        if (post && valueWanted) {
            // The old value, as a number.
            CompileLoad(target);
            Emit(OP_POS, line);
        }
        Emit16(op, idx, line);
        if (!post && valueWanted)
            CompileLoad(target);
        return;
    }
    if (target->kind == '.' || target->kind == '[') {
        // The object and the key are pushed once and the instruction reads and writes through
        // them, so a[f()]++ calls f a single time.
        CompileExpression(target->a.get(), true);
        if (target->kind == '.')
            Emit16(OP_STR, int(target->name->index), line);
        else
            CompileExpression(target->b.get(), true);
        Emit(inc ? (post ? OP_POSTINCP : OP_PREINCP) : (post ? OP_POSTDECP : OP_PREDECP), line);
        if (!valueWanted)
            Emit(OP_DROP, line);
        return;
    }
    m_Ctx.ThrowSyntaxError(QStringLiteral("not lsh?"), line);
}

void ESCompiler::CompileCompoundAssign(ESNode *node, bool valueWanted)
{
    int op = CompoundOpcode(node->kind);
    ESNode *target = node->a.get();
    int line = node->line;
    if (target->kind == TK_IDENT) {
        // The store takes its value off the stack, so a copy is made first when the expression's
        // own value is wanted.
        CompileLoad(target);
        CompileExpression(node->b.get(), true);
        Emit(uint8_t(op), line);
        if (valueWanted)
            Emit(OP_DUP, line);
        CompileStore(target);
        return;
    }
    if (target->kind == '.' || target->kind == '[') {
        // The right side is evaluated first, then the object and the key. One instruction reads
        // the member, computes and writes back, so the object and the key are evaluated once, and
        // the result stays on the stack.
        CompileExpression(node->b.get(), true);
        CompileExpression(target->a.get(), true);
        if (target->kind == '.')
            Emit16(OP_STR, int(target->name->index), line);
        else
            CompileExpression(target->b.get(), true);
        Emit(uint8_t(op + 1), line);
        if (!valueWanted)
            Emit(OP_DROP, line);
        return;
    }
    m_Ctx.ThrowSyntaxError(QStringLiteral("not lsh?"), line);
}

// The arguments go on the stack first and the callee after them. The instruction depends on the
// callee, so that a call through a member or an element still has its object at hand, and argc
// tells how many arguments to take.
void ESCompiler::CompileCall(ESNode *node)
{
    int line = node->line;
    int argc = int(node->list.size());
    for (auto &arg : node->list)
        CompileExpression(arg.get(), true);
    ESNode *callee = node->a.get();
    if (callee->kind == '.') {
        CompileExpression(callee->a.get(), true);
        Emit16x2(OP_CALLF, int(callee->name->index), argc, line);
    } else if (callee->kind == '[') {
        CompileExpression(callee->a.get(), true);
        CompileExpression(callee->b.get(), true);
        Emit16(OP_CALLX, argc, line);
    } else if (callee->kind == TK_IDENT) {
        int idx = 0;
        bool act = m_GenFunction && m_GenFunction->code->needsActivation;
        switch (ResolveName(callee->name, &idx)) {
        case ACCESS_GLOBAL:
            Emit16x2(OP_CALLG, idx, argc, line);
            break;
        case ACCESS_PARAM:
            Emit16x2(act ? OP_CALLAM : OP_CALLA, idx, argc, line);
            break;
        case ACCESS_LOCAL:
            Emit16x2(act ? OP_CALLLM : OP_CALLL, idx, argc, line);
            break;
        case ACCESS_BYNAME:
            Emit16x2(OP_CALLW, int(callee->name->index), argc, line);
            break;
        }
    } else {
        // Any other callee: its value, called with the global object as this.
        CompileExpression(callee, true);
        Emit16(OP_CALLV, argc, line);
    }
}

// Keeps one rule that the rest of the generator builds on: the code leaves exactly one value on
// the stack if valueWanted is set and none otherwise. Cases that break leave one value, which the
// end of the function drops if unwanted; cases that return have settled it themselves.
void ESCompiler::CompileExpression(ESNode *node, bool valueWanted)
{
    if (!node) {
        if (valueWanted)
            Emit(OP_UNDEFINED, 0);
        return;
    }
    // A statement such as "x;" therefore emits no code at all.
    if (!valueWanted && HasNoSideEffects(node))
        return;
    int line = node->line;
    int kind = node->kind;
    int bin = BinaryOpcode(kind);
    if (bin >= 0) {
        CompileExpression(node->a.get(), true);
        CompileExpression(node->b.get(), true);
        Emit(uint8_t(bin), line);
        if (!valueWanted)
            Emit(OP_DROP, line);
        return;
    }
    switch (kind) {
    case '>':
    case TK_GE:
        // a > b is b < a, with the operands evaluated right to left.
        CompileExpression(node->b.get(), true);
        CompileExpression(node->a.get(), true);
        Emit(kind == '>' ? OP_LT : OP_LE, line);
        break;
    case ',':
        // The left value is discarded, so the left side may vanish if it has no effect.
        CompileExpression(node->a.get(), false);
        CompileExpression(node->b.get(), valueWanted);
        return;
    case '!':
    case '~':
        CompileExpression(node->a.get(), true);
        Emit(kind == '!' ? OP_LOGNOT : OP_BITNOT, line);
        break;
    case TK_TYPEOF:
        if (node->a->kind == TK_IDENT) {
            // typeof of an undeclared name is "undefined", never an error.
            CompileLoad(node->a.get());
        } else {
            CompileExpression(node->a.get(), true);
        }
        Emit(OP_TYPEOF, line);
        break;
    case NK_NEG:
    case NK_POS:
        CompileExpression(node->a.get(), true);
        Emit(kind == NK_NEG ? OP_NEG : OP_POS, line);
        break;
    case TK_VOID:
        CompileExpression(node->a.get(), false);
        if (valueWanted)
            Emit(OP_UNDEFINED, line);
        return;
    case '=':
        // The value is computed before the object and key of the target, which is the order
        // CompileStore needs on the stack.
        CompileExpression(node->b.get(), true);
        if (valueWanted)
            Emit(OP_DUP, line);
        CompileStore(node->a.get());
        return;
    case '?': {
        CompileExpression(node->a.get(), true);
        // Both branches are compiled with the same valueWanted, so the stack has the same height
        // whichever one ran.
        int jf = EmitJump(OP_JF, line);
        CompileExpression(node->b.get(), valueWanted);
        int j = EmitJump(OP_J, line);
        PatchHere(jf);
        CompileExpression(node->c.get(), valueWanted);
        PatchHere(j);
        return;
    }
    case TK_ANDAND:
    case TK_OROR: {
        CompileExpression(node->a.get(), true);
        // When the left value decides the result, it stays on the stack and the right side is
        // skipped; otherwise the right value takes its place. One value remains either way, which
        // is why the right side is compiled as wanted even if the whole is not.
        int jp = EmitJump(kind == TK_ANDAND ? OP_LOGAND : OP_LOGOR, line);
        CompileExpression(node->b.get(), true);
        PatchHere(jp);
        break;
    }
    case TK_INC:
    case TK_DEC:
    case NK_POSTINC:
    case NK_POSTDEC:
        CompileIncDec(node, valueWanted);
        return;
    // Small whole numbers have instructions of a single byte; others take three bytes and an entry
    // in the constant table.
    case TK_NUMBER: {
        double d = node->number;
        if (d == 0)
            Emit(OP_NUM_0, line);
        else if (d == 1)
            Emit(OP_NUM_1, line);
        else if (d == 2)
            Emit(OP_NUM_2, line);
        else if (d == 3)
            Emit(OP_NUM_3, line);
        else if (d == 4)
            Emit(OP_NUM_4, line);
        else if (d == -1)
            Emit(OP_NUM_M1, line);
        else
            Emit16(OP_NUM, NumberConstant(d), line);
        break;
    }
    case TK_IDENT:
        CompileLoad(node);
        break;
    case TK_STRING:
        Emit16(OP_STR, int(node->name->index), line);
        break;
    case TK_THIS:
        Emit(OP_THIS, line);
        break;
    case TK_TRUE:
        Emit(OP_TRUE, line);
        break;
    case TK_FALSE:
        Emit(OP_FALSE, line);
        break;
    case TK_NULL:
        Emit(OP_NULL, line);
        break;
    case NK_EMPTY:
        Emit(OP_UNDEFINED, line);
        break;
    case '.':
    case '[':
        CompileLoad(node);
        break;
    case TK_DELETE: {
        ESNode *t = node->a.get();
        if (t->kind == TK_IDENT) {
            int idx = 0;
            // A variable with a slot cannot be deleted and the answer is false at once; a name
            // found through the chain is decided at run time.
            if (ResolveName(t->name, &idx) == ACCESS_BYNAME)
                Emit16(OP_DELETEW, int(t->name->index), line);
            else
                Emit(OP_FALSE, line);
        } else if (t->kind == '.') {
            CompileExpression(t->a.get(), true);
            Emit16(OP_STR, int(t->name->index), line);
            Emit(OP_DELETEX, line);
        } else if (t->kind == '[') {
            CompileExpression(t->a.get(), true);
            CompileExpression(t->b.get(), true);
            Emit(OP_DELETEX, line);
        } else {
            m_Ctx.ThrowSyntaxError(QStringLiteral("not lsh?"), line);
        }
        break;
    }
    case TK_FUNCTION: {
        // The inner function gets its own ESCode, which the enclosing code keeps in functions;
        // OP_CLOSURE refers to it by its index there.
        CompileFunctionBody(node->func.get());
        m_Code->functions.push_back(node->func->code);
        Emit16(OP_CLOSURE, int(m_Code->functions.size() - 1), line);
        break;
    }
    case TK_NEW: {
        for (auto &arg : node->list)
            CompileExpression(arg.get(), true);
        CompileExpression(node->a.get(), true);
        Emit16(OP_NEWA, int(node->list.size()), line);
        break;
    }
    case NK_CALL:
        CompileCall(node);
        break;
    case NK_ARRAY:
        for (auto &e : node->list)
            CompileExpression(e.get(), true);
        Emit16(OP_MKARRAY, int(node->list.size()), line);
        break;
    case NK_OBJECT:
        // The object stays on the stack while one property after another is computed and put into
        // it, so after the loop it is the one value left.
        Emit(OP_NEWOBJ, line);
        for (auto &p : node->list) {
            CompileExpression(p->a.get(), true);
            Emit16(OP_INITF, int(p->name->index), p->line);
        }
        break;
    default:
        if (kind >= TK_AND_ASSIGN && kind <= TK_MOD_ASSIGN) {
            CompileCompoundAssign(node, valueWanted);
            return;
        }
        if (valueWanted)
            Emit(OP_UNDEFINED, line);
        return;
    }
    if (!valueWanted)
        Emit(OP_DROP, line);
}

void ESCompiler::CompileExits(size_t downTo)
{
    // Leaves the statements above downTo: scopes are left and pending finally blocks run.
    for (size_t i = m_Statements.size(); i > downTo; --i) {
        // Taken from the innermost statement outwards, the reverse of the order in which they were
        // entered.
        Statement &st = m_Statements[i - 1];
        if (st.kind == Statement::SCOPE) {
            Emit(OP_ENDWITH, 0);
        } else if (st.kind == Statement::TRY) {
            // The handler is removed before the finally block runs, so an error raised in that
            // block goes to the handlers further out and not back into this try.
            Emit(OP_ENDTRY, 0);
            if (st.finallyBlock) {
                // The finally block runs with the statements outside its try.
                std::vector<Statement> inner(m_Statements.begin() + long(i - 1), m_Statements.end());
                // With the inner entries cut off, a break or return inside the finally block finds
                // its target among the outer statements and does not run this same block again.
                // The entries go back afterwards, because the code after the jump is still inside
                // them.
                m_Statements.resize(i - 1);
                // The scopes cut off no longer surround the finally block, so the depth is lowered
                // by their number while it is compiled.
                int savedWith = m_WithDepth;
                for (const auto &s : inner)
                    if (s.kind == Statement::SCOPE)
                        --m_WithDepth;
                CompileStatement(inner.front().finallyBlock, false);
                m_WithDepth = savedWith;
                m_Statements.insert(m_Statements.end(), inner.begin(), inner.end());
            }
        }
    }
}

// Searches from the innermost statement outwards for the one the jump belongs to, emits the exits
// in between and then a jump that this statement patches when it ends. For a break in a with
// inside a while, that is OP_ENDWITH and then the jump.
void ESCompiler::CompileJumpOut(ESNode *node, bool isBreak)
{
    int line = node->line;
    if (!isBreak && node->name) {
        for (const auto &st : m_Statements)
            if (st.kind == Statement::LABEL && st.label == node->name)
                m_Ctx.ThrowSyntaxError(QStringLiteral("labeled 'continue' doesn't mark a loop"), line);
        m_Ctx.ThrowSyntaxError(QStringLiteral("can't find label ") + node->name->text, line);
    }
    for (size_t i = m_Statements.size(); i > 0; --i) {
        Statement &st = m_Statements[i - 1];
        bool match;
        if (node->name)
            match = st.kind == Statement::LABEL && st.label == node->name;
        else if (isBreak)
            match = st.kind == Statement::LOOP || st.kind == Statement::SWITCH;
        else
            match = st.kind == Statement::LOOP;
        if (!match)
            continue;
        // Leaves what lies above entry i - 1, the target, and not the target itself; its own code
        // does the rest after the patched jump.
        CompileExits(i);
        int pos = EmitJump(OP_J, line);
        // CompileExits may have reallocated the vector.
        Statement &target = m_Statements[i - 1];
        (isBreak ? target.breaks : target.continues).push_back(pos);
        return;
    }
    if (node->name)
        m_Ctx.ThrowSyntaxError(QStringLiteral("can't find label ") + node->name->text, line);
    if (isBreak)
        m_Ctx.ThrowSyntaxError(QStringLiteral("'break' not in a 'for' or 'while' loop"), line);
    // An unlabelled continue outside any loop does nothing.
}

void ESCompiler::CompileStatementList(ESNode *list, bool valueWanted)
{
    // The function declarations, assigned before the first statement runs.
    for (auto &d : list->decls)
        CompileExpression(d.get(), false);
    // The value of a list is that of its last statement. The others are compiled without a value,
    // so the stack does not grow.
    for (size_t i = 0; i < list->list.size(); ++i)
        CompileStatement(list->list[i].get(), valueWanted && i + 1 == list->list.size());
    if (valueWanted && list->list.empty())
        Emit(OP_UNDEFINED, list->line);
}

// Follows the same rule as CompileExpression: one value if wanted, none otherwise. Cases that
// break have no value and give undefined at the end; those that return have passed the wish on.
void ESCompiler::CompileStatement(ESNode *node, bool valueWanted)
{
    if (!node) {
        if (valueWanted)
            Emit(OP_UNDEFINED, 0);
        return;
    }
    int line = node->line;
    auto patchAll = [&](const std::vector<int> &list, int target) {
        for (int p : list)
            Patch(p, target);
    };
    auto here = [&]() { return int(m_Code->bytes.size()); };
    switch (node->kind) {
    case NK_LIST:
        CompileStatementList(node, valueWanted);
        return;
    case NK_EXPRSTMT:
        CompileExpression(node->a.get(), valueWanted);
        return;
    case TK_VAR:
        for (auto &d : node->list)
            CompileExpression(d.get(), false);
        break;
    // Layout: condition, jump out if false, body, jump back. continue goes back to the condition
    // and break behind the final jump.
    case TK_WHILE: {
        m_Statements.push_back(Statement{Statement::LOOP});
        int start = here();
        CompileExpression(node->a.get(), true);
        int jf = EmitJump(OP_JF, line);
        CompileStatement(node->b.get(), false);
        // The target of a backward jump is known, so it is written directly and needs no patch.
        Emit16(OP_J, start, line);
        // Copied before the pop, since the lists of open jumps are still needed below.
        Statement st = m_Statements.back();
        m_Statements.pop_back();
        PatchHere(jf);
        patchAll(st.continues, start);
        patchAll(st.breaks, here());
        break;
    }
    case TK_DO: {
        m_Statements.push_back(Statement{Statement::LOOP});
        int start = here();
        CompileStatement(node->a.get(), false);
        // continue has to evaluate the condition, so it goes here and not to the start of the
        // body.
        int cond = here();
        CompileExpression(node->b.get(), true);
        Emit16(OP_JT, start, line);
        Statement st = m_Statements.back();
        m_Statements.pop_back();
        patchAll(st.continues, cond);
        patchAll(st.breaks, here());
        break;
    }
    case TK_FOR: {
        if (node->a) {
            if (node->a->kind == TK_VAR)
                CompileStatement(node->a.get(), false);
            else
                CompileExpression(node->a.get(), false);
        }
        // The condition is placed after the body and the step, and this jump enters the loop
        // there. A round then costs one conditional jump at the bottom. continue goes to the step.
        int jtest = EmitJump(OP_J, line);
        m_Statements.push_back(Statement{Statement::LOOP});
        int body = here();
        CompileStatement(node->d.get(), false);
        int step = here();
        CompileExpression(node->c.get(), false);
        PatchHere(jtest);
        ESNode *cond = node->b.get();
        if (!cond) {
            Emit16(OP_J, body, line);
        } else if (cond->kind == '<') {
            CompileExpression(cond->a.get(), true);
            CompileExpression(cond->b.get(), true);
            Emit16(OP_JLT, body, line);
        } else {
            CompileExpression(cond, true);
            Emit16(OP_JT, body, line);
        }
        Statement st = m_Statements.back();
        m_Statements.pop_back();
        patchAll(st.continues, step);
        patchAll(st.breaks, here());
        break;
    }
    case NK_FORIN: {
        // The list of names being walked has to survive the loop body, so it is kept in a hidden
        // variable. A fresh name per loop keeps nested loops apart.
        ESName *hidden = MakeHiddenName();
        ESFunctionInfo *saved = m_Function;
        // DeclareVariable works on m_Function, which belongs to the parser; it is lent the
        // function being generated. The new local goes to the end of the list, so slots already
        // used in the code stay valid.
        m_Function = m_GenFunction;
        bool savedByName = m_ByNameTop;
        DeclareVariable(hidden, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, false);
        m_Function = saved;
        m_ByNameTop = savedByName;
        auto hiddenNode = MakeNode(TK_IDENT);
        hiddenNode->name = hidden;
        // MakeNode would give the last line of the source at this point.
        hiddenNode->line = line;
        CompileExpression(node->b.get(), true);
        Emit(OP_ENUM, line);
        CompileStore(hiddenNode.get());
        int jnext = EmitJump(OP_J, line);
        m_Statements.push_back(Statement{Statement::LOOP});
        int body = here();
        // The body starts with the next name on the stack, left there by OP_NEXT at the bottom,
        // and stores it in the loop target first.
        CompileStore(node->a.get());
        CompileStatement(node->d.get(), false);
        Statement st = m_Statements.back();
        m_Statements.pop_back();
        PatchHere(jnext);
        // continue goes to the load of the hidden variable, so that OP_NEXT can fetch the next
        // name; when there is none, the loop ends by falling through.
        patchAll(st.continues, here());
        CompileLoad(hiddenNode.get());
        Emit16(OP_NEXT, body, line);
        patchAll(st.breaks, here());
        break;
    }
    case TK_IF: {
        CompileExpression(node->a.get(), true);
        int jf = EmitJump(OP_JF, line);
        CompileStatement(node->b.get(), false);
        if (node->c) {
            int j = EmitJump(OP_J, line);
            PatchHere(jf);
            CompileStatement(node->c.get(), false);
            PatchHere(j);
        } else {
            PatchHere(jf);
        }
        break;
    }
    case TK_WITH: {
        CompileExpression(node->a.get(), true);
        Emit(OP_WITH, line);
        // Raised after the object expression is compiled, which still belongs to the outer scope.
        // While it is above 0, ResolveName gives up slots.
        ++m_WithDepth;
        m_Statements.push_back(Statement{Statement::SCOPE});
        CompileStatement(node->b.get(), false);
        m_Statements.pop_back();
        --m_WithDepth;
        Emit(OP_ENDWITH, line);
        break;
    }
    case TK_RETURN: {
        if (node->a)
            CompileExpression(node->a.get(), true);
        else
            Emit(OP_UNDEFINED, line);
        // The return value is already on the stack when the scopes are left and the finally blocks
        // run, so it is computed before them.
        CompileExits(0);
        Emit(OP_RET, line);
        break;
    }
    case TK_BREAK:
    case TK_CONTINUE:
        CompileJumpOut(node, node->kind == TK_BREAK);
        break;
    case NK_LABEL: {
        // Collects just the breaks that name the label, and they land behind the labelled
        // statement.
        Statement st{Statement::LABEL};
        st.label = node->name;
        m_Statements.push_back(st);
        CompileStatement(node->a.get(), false);
        Statement done = m_Statements.back();
        m_Statements.pop_back();
        patchAll(done.breaks, here());
        break;
    }
    case TK_SWITCH: {
        CompileExpression(node->a.get(), true);
        // First come the tests, then the bodies in source order, which makes falling through work.
        // Each entry holds the jump from a test to its body; the entry of a default clause stays
        // -1.
        std::vector<int> entries(node->list.size(), -1);
        for (size_t i = 0; i < node->list.size(); ++i) {
            ESNode *clause = node->list[i].get();
            if (clause->kind != TK_CASE)
                continue;
            // The switch value is copied for each test. A match jumps and drops the original; if
            // no test matches, the OP_DROP after the loop removes it, so the bodies start with the
            // same stack.
            Emit(OP_DUP, clause->line);
            CompileExpression(clause->a.get(), true);
            Emit(OP_IDENTITY, clause->line);
            entries[i] = EmitJump(OP_JT_DROP, clause->line);
        }
        Emit(OP_DROP, line);
        // Taken after the tests have failed, so a default clause between two cases is chosen just
        // when the cases after it do not match either.
        int jdefault = EmitJump(OP_J, line);
        m_Statements.push_back(Statement{Statement::SWITCH});
        bool haveDefault = false;
        for (size_t i = 0; i < node->list.size(); ++i) {
            ESNode *clause = node->list[i].get();
            if (clause->kind == TK_CASE) {
                PatchHere(entries[i]);
            } else {
                PatchHere(jdefault);
                haveDefault = true;
            }
            CompileStatement(clause->b.get(), false);
        }
        if (!haveDefault)
            PatchHere(jdefault);
        Statement st = m_Statements.back();
        m_Statements.pop_back();
        patchAll(st.breaks, here());
        break;
    }
    case TK_THROW:
        CompileExpression(node->a.get(), true);
        Emit(OP_THROW, line);
        break;
    case TK_TRY: {
        int jfinally = -1;
        if (node->c) {
            // The handler for finally goes on first and encloses the one for catch, so an error
            // raised in the catch block still runs the finally block.
            jfinally = EmitJump(OP_TRY, line);
            Statement st{Statement::TRY};
            st.finallyBlock = node->c.get();
            m_Statements.push_back(st);
        }
        if (node->b) {
            int jcatch = EmitJump(OP_TRY, line);
            m_Statements.push_back(Statement{Statement::TRY});
            CompileStatement(node->a.get(), valueWanted);
            m_Statements.pop_back();
            // Reached when the block ends normally; the jump behind it skips the catch block.
            Emit(OP_ENDTRY, line);
            int jend = EmitJump(OP_J, line);
            PatchHere(jcatch);
            Emit16(OP_CATCHSCOPE, int(node->name->index), node->b->line);
            ++m_WithDepth;
            // A function defined in the catch block starts with a scope depth of 0, so the depth
            // alone would not tell it that this name needs a lookup through the chain.
            m_CatchNames.push_back(node->name);
            m_Statements.push_back(Statement{Statement::SCOPE});
            CompileStatement(node->b.get(), valueWanted);
            m_Statements.pop_back();
            m_CatchNames.pop_back();
            --m_WithDepth;
            Emit(OP_ENDWITH, line);
            PatchHere(jend);
        } else {
            CompileStatement(node->a.get(), valueWanted);
        }
        if (node->c) {
            m_Statements.pop_back();
            Emit(OP_ENDTRY, line);
            // The finally block is compiled twice here: once for the normal end and once for the
            // handler, which raises the exception again afterwards. CompileExits adds a copy for
            // each jump that leaves the try.
            CompileStatement(node->c.get(), false);
            int jend = EmitJump(OP_J, line);
            PatchHere(jfinally);
            CompileStatement(node->c.get(), false);
            Emit(OP_THROW, line); // the pending exception is still on the stack
            PatchHere(jend);
        }
        // The try or catch block's value is the statement's (the handler drops what the try block
        // had pushed before it raised); a finally block leaves none of its own.
        return;
    }
    // Other kinds are expressions standing where a statement is expected.
    default:
        CompileExpression(node, valueWanted);
        return;
    }
    if (valueWanted)
        Emit(OP_UNDEFINED, line);
}

// Generates the code of one function in the middle of another's, so the generator's state is saved
// and put back around it. The statement list starts empty, which keeps a break in the inner
// function from finding a loop of the outer one.
void ESCompiler::CompileFunctionBody(ESFunctionInfo *info)
{
    ESCode *code = info->code.get();
    // A function inside a finally block is reached once for each copy of that block. The first
    // pass releases the tree, so later ones must stop here; compiled code is never empty, as it
    // ends with OP_RETU.
    if (!code->bytes.empty())
        return;
    // Settled before the first instruction, because the choice between the two sets of variable
    // instructions depends on it. The flags were gathered while the body was parsed.
    code->needsActivation = info->hasInner || info->usesScopeByName || info->mentionsArguments;
    ESCode *savedCode = m_Code;
    ESFunctionInfo *savedFn = m_GenFunction;
    int savedWith = m_WithDepth;
    std::vector<Statement> savedStatements;
    savedStatements.swap(m_Statements);
    bool savedByName = m_ByNameTop;
    m_Code = code;
    m_GenFunction = info;
    m_WithDepth = 0;
    CompileStatementList(info->body.get(), false);
    // Ends a function that runs past its last statement without a return.
    Emit(OP_RETU, info->body->line);
    info->body.reset();
    m_Code = savedCode;
    m_GenFunction = savedFn;
    m_WithDepth = savedWith;
    m_Statements.swap(savedStatements);
    m_ByNameTop = savedByName;
}

// Parses the whole source before generating code, so the declarations in it are known when names
// are resolved. The code returns the value of the last statement, which is what eval hands back.
// With byName, names outside functions are looked up at run time instead of getting global slots.
std::shared_ptr<ESCode> ESCompiler::Compile(const QString &source, bool byName)
{
    SetSource(source);
    m_ByNameTop = byName;
    auto top = std::make_shared<ESCode>();
    m_Code = top.get();
    m_Function = nullptr;
    auto root = ParseStatementList(TK_EOF);
    if (PeekToken() != TK_EOF)
        ExpectToken(TK_EOF);
    m_GenFunction = nullptr;
    CompileStatementList(root.get(), true);
    Emit(OP_RET, m_Line);
    return top;
}

// Builds a function from two texts. They are scanned separately, so the parameter text can hold
// nothing but names and commas, and the body ends with its text and not at a brace.
ESObject *ESCompiler::CompileFunction(const QString &params, const QString &body)
{
    auto info = std::make_unique<ESFunctionInfo>();
    info->code = std::make_shared<ESCode>();
    info->code->name = QStringLiteral("anonymous");
    // Set before the parameters are read, so that they and the variables of the body are declared
    // in this function and return is allowed.
    m_Function = info.get();
    SetSource(params);
    if (PeekToken() != TK_EOF) {
        for (;;) {
            ExpectToken(TK_IDENT);
            DeclareVariable(m_TokenName, ES_ATTR_PARAMETER | ES_ATTR_DONTDELETE, true);
            if (PeekToken() == TK_EOF)
                break;
            ExpectToken(',');
        }
    }
    SetSource(body);
    info->body = ParseStatementList(TK_EOF);
    if (PeekToken() != TK_EOF)
        ExpectToken(TK_EOF);
    m_Function = nullptr;
    CompileFunctionBody(info.get());
    // The closure gets the scope that is current at this moment, so names the function does not
    // declare are looked up from there or in the global object.
    ESObject *fn = m_Ctx.MakeClosure(info->code, m_Ctx.scopeHead());
    fn->primitive = ESValue::Name(m_Ctx.InternName(QStringLiteral("anonymous")));
    return fn;
}
