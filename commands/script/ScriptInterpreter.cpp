// The project-script interpreter: lexer, declarations and the heap, then expressions,
// statements and calls. Function bodies are not translated: a call parses its body again and
// carries the statements out as it goes; an "effects" flag travels with the parse, and while it
// is clear the same text is only parsed (branches not taken, the last pass over a loop body).
#include "commands/script/ScriptInterpreter.h"
#include "foundation/StrParse.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace {

enum SYM_KIND : std::uint8_t
{
    SYM_BASE_TYPE = 1,
    SYM_CONSTANT = 2,
    SYM_FUNCTION = 3,
    SYM_MODIFIER = 4,
    SYM_ATTRIBUTE = 5,
    SYM_VARIABLE = 6,
};

// How a variable holds its value.
enum VAR_SHAPE : std::uint8_t
{
    VAR_SCALAR = 0,  // one value of its base type
    VAR_POINTER = 1, // an opaque string reference (8 bytes)
    VAR_ARRAY = 2,   // Count values of its base type
};

enum ATTRIBUTE_ID : int
{
    ATTRIBUTE_API = 0,
};

// A place in the text: the parser's position with the line it is on.
struct PARSE_POINT
{
    std::size_t Pos = 0;
    std::size_t LineStart = 0; // position of the last line feed passed (0 on the first line)
    int Line = 1;
};

// What a statement did to the flow of its function.
enum FLOW : int
{
    FLOW_NEXT = 0,   // go on with the next statement
    FLOW_RETURN = 1, // a return statement ended the function
    FLOW_STOP = 2,   // an error was raised or the abort flag is set
};

enum EXPECT_KIND : int
{
    EXPECT_ANY = 0,
    EXPECT_INT = 1,
    EXPECT_STRING = 2,
};

struct VALUE
{
    bool IsString = false;
    std::int64_t Number = 0; // the integer, or the address of a string's text (0: no text)
};

enum BINARY_OP : int
{
    OP_NONE = 0,
    OP_GE,
    OP_LE,
    OP_AND,
    OP_OR,
    OP_EQ,
    OP_NE,
    OP_SHL,
    OP_SHR,
    OP_MUL,
    OP_DIV,
    OP_ADD,
    OP_SUB,
    OP_GT,
    OP_LT,
    OP_BITAND,
    OP_BITOR,
    OP_XOR,
};

struct OPERATOR_TEXT
{
    const char *Text;
    BINARY_OP Op;
};

// Binary operators in matching order: the longer of two operators that share a first
// character comes first.
const OPERATOR_TEXT kBinaryOperators[] = {
    {">=", OP_GE},  {"<=", OP_LE},  {"&&", OP_AND},   {"||", OP_OR},   {"==", OP_EQ}, {"!=", OP_NE},
    {"<<", OP_SHL}, {">>", OP_SHR}, {"*", OP_MUL},    {"/", OP_DIV},   {"+", OP_ADD}, {"-", OP_SUB},
    {">", OP_GT},   {"<", OP_LT},   {"&", OP_BITAND}, {"|", OP_BITOR}, {"^", OP_XOR},
};

// Assignment operators in matching order; OP_NONE stands for the plain "=".
const OPERATOR_TEXT kAssignOperators[] = {
    {"+=", OP_ADD},   {"-=", OP_SUB}, {"*=", OP_MUL},  {"/=", OP_DIV},  {"&=", OP_BITAND},
    {"|=", OP_BITOR}, {"^=", OP_XOR}, {"<<=", OP_SHL}, {">>=", OP_SHR}, {"=", OP_NONE},
};

enum UNARY_OP : int
{
    UNARY_NONE = 0,
    UNARY_INC,
    UNARY_DEC,
    UNARY_NOT,
    UNARY_COMPLEMENT,
    UNARY_NEGATE,
    UNARY_PLUS,
};

struct UNARY_TEXT
{
    const char *Text;
    UNARY_OP Op;
};

const UNARY_TEXT kUnaryOperators[] = {
    {"++", UNARY_INC},       {"--", UNARY_DEC},   {"!", UNARY_NOT},
    {"~", UNARY_COMPLEMENT}, {"-", UNARY_NEGATE}, {"+", UNARY_PLUS},
};

struct BUILTIN
{
    const char *Name;
    SYM_KIND Kind;
    std::int64_t Value;
};

const BUILTIN kBuiltins[] = {
    {"volatile", SYM_MODIFIER, 1}, {"static", SYM_MODIFIER, 5},
    {"const", SYM_MODIFIER, 2},    {"signed", SYM_MODIFIER, 3},
    {"unsigned", SYM_MODIFIER, 4}, {"__api__", SYM_ATTRIBUTE, ATTRIBUTE_API},
    {"char", SYM_BASE_TYPE, 1},    {"int", SYM_BASE_TYPE, 4},
    {"__int64", SYM_BASE_TYPE, 8}, {"__int32", SYM_BASE_TYPE, 4},
    {"__int16", SYM_BASE_TYPE, 2}, {"__int8", SYM_BASE_TYPE, 1},
    {"I64", SYM_BASE_TYPE, 8},     {"I32", SYM_BASE_TYPE, 4},
    {"I16", SYM_BASE_TYPE, 2},     {"I8", SYM_BASE_TYPE, 1},
    {"U64", SYM_BASE_TYPE, 8},     {"U32", SYM_BASE_TYPE, 4},
    {"U16", SYM_BASE_TYPE, 2},     {"U8", SYM_BASE_TYPE, 1},
    {"void", SYM_BASE_TYPE, 0},    {"__const_char", SYM_BASE_TYPE, 1},
};

constexpr std::size_t kMaxNameInMessage = 255;
constexpr std::uint64_t kMaxArrayCount = 0xFFFFFFFFull;

} // namespace

// One shape for every symbol; which fields mean something depends on Kind.
struct PSCRIPT_SYM
{
    PSCRIPT_SYM *Next = nullptr; // next in its list (global, local or a function's parameters)
    const char *Name = nullptr;  // not NUL-terminated; NameLength bytes
    std::uint32_t NameLength = 0;
    SYM_KIND Kind = SYM_BASE_TYPE;
    std::int64_t Value = 0; // base type: size; constant: value; modifier, attribute: number
    // Variables (and parameters).
    VAR_SHAPE Shape = VAR_SCALAR;
    const PSCRIPT_SYM *Type = nullptr; // the base type
    std::uint8_t *Storage = nullptr;   // in the heap
    std::uint64_t Count = 1;           // elements of an array
    // Functions.
    const PSCRIPT_SYM *ReturnType = nullptr;
    PSCRIPT_SYM *FirstParam = nullptr;
    int ParamCount = 0;
    bool HasApiAttribute = false;
    PARSE_POINT Body;                 // script function: at its "{"
    PSCRIPT_HOST_FUNC Host = nullptr; // host function
    bool UntypedArgs = false;
};

// The interpreter's state, at the start of the heap. Used by the thread that runs the script;
// only Abort is touched by other threads.
struct PSCRIPT_CTX
{
    std::uint8_t *Heap = nullptr;
    std::size_t HeapSize = 0;
    std::size_t ArenaStart = 0; // first byte behind this context
    std::size_t Low = 0;        // next free byte of the low end
    std::size_t High = 0;       // first used byte of the high end
    const char *Text = nullptr; // the text being parsed (the script, or a host prototype)
    std::size_t TextLength = 0;
    const char *ScriptText = nullptr;
    std::size_t ScriptLength = 0;
    PARSE_POINT At;
    bool Error = false;
    bool Fatal = false; // the error must end the run even inside a call's arguments
    std::atomic<bool> Abort{false};
    char Message[512] = {};
    int ErrorLine = -1;
    int ErrorColumn = -1;
    PSCRIPT_ERROR_CALLBACK Callback = nullptr;
    void *CallbackUser = nullptr;
    PSCRIPT_YIELD_CALLBACK Yield = nullptr; // before every statement; null: none
    void *YieldUser = nullptr;
    PSCRIPT_SYM *GlobalFirst = nullptr;
    PSCRIPT_SYM *GlobalLast = nullptr;
    PSCRIPT_SYM *LocalFirst = nullptr;
    PSCRIPT_SYM *LocalLast = nullptr;
    const PSCRIPT_SYM *ConstCharType = nullptr;
    const PSCRIPT_SYM *ConstModifier = nullptr;
    int Nesting = 0;   // expressions, statements and calls being parsed
    int CallDepth = 0; // script calls in progress
    int RunDepth = 0;  // PSCRIPT_Run and PSCRIPT_Call in progress
    std::uint64_t Steps = 0;
    std::uint64_t StepLimit = PSCRIPT_DEFAULT_STEP_LIMIT;
    std::uint64_t CallsNotMade = 0; // calls skipped after an error in their arguments
    int ArgumentErrors = 0;         // errors in call arguments gone on after in this run
    // Cached positions of the next ";" and "(" for the top-level declaration test.
    std::size_t NextSemicolon = 0;
    std::size_t NextParen = 0;
};

namespace {

// ---- Errors

void RaiseError(PSCRIPT_CTX *ctx, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(ctx->Message, sizeof ctx->Message, format, args);
    va_end(args);
    ctx->Error = true;
    const std::size_t column = ctx->At.Pos - ctx->At.LineStart;
    ctx->ErrorColumn = column > INT_MAX ? INT_MAX : static_cast<int>(column);
    ctx->ErrorLine = ctx->At.Line;
    if (ctx->Callback)
        ctx->Callback(ctx->CallbackUser, ctx->Message, ctx->ErrorLine, ctx->ErrorColumn);
}

// An error that must end the whole run: limits of steps and nesting.
void RaiseFatal(PSCRIPT_CTX *ctx, const char *message)
{
    ctx->Fatal = true;
    RaiseError(ctx, "%s", message);
}

void RaiseNameError(PSCRIPT_CTX *ctx, const char *format, const char *name, std::size_t length)
{
    const int shown = static_cast<int>(length > kMaxNameInMessage ? kMaxNameInMessage : length);
    char buffer[kMaxNameInMessage + 1];
    std::memcpy(buffer, name, static_cast<std::size_t>(shown));
    buffer[shown] = 0;
    RaiseError(ctx, format, buffer);
}

bool Stopped(const PSCRIPT_CTX *ctx)
{
    return ctx->Error || ctx->Abort.load(std::memory_order_relaxed);
}

// Counts a loop repetition or a script call against the step limit.
bool CountStep(PSCRIPT_CTX *ctx)
{
    if (ctx->StepLimit != 0 && ++ctx->Steps > ctx->StepLimit) {
        RaiseFatal(ctx, "script step limit reached");
        return false;
    }
    return true;
}

// The base of the guards below: each restores a piece of the context when its scope ends, so
// none may be copied.
struct ScopeGuard
{
    ScopeGuard() = default;
    ScopeGuard(const ScopeGuard &) = delete;
    ScopeGuard &operator=(const ScopeGuard &) = delete;
};

// Bounds the depth of the parser's recursion.
class NestingGuard : ScopeGuard
{
public:
    explicit NestingGuard(PSCRIPT_CTX *ctx) : m_Ctx(ctx)
    {
        if (++ctx->Nesting > PSCRIPT_MAX_NESTING)
            RaiseFatal(ctx, "nesting too deep");
    }
    ~NestingGuard() { --m_Ctx->Nesting; }
    bool Ok() const { return m_Ctx->Nesting <= PSCRIPT_MAX_NESTING; }

private:
    PSCRIPT_CTX *m_Ctx;
};

// Gives the high-end space taken after its construction back when it ends (also while an
// exception of a host function passes).
class HighMark : ScopeGuard
{
public:
    explicit HighMark(PSCRIPT_CTX *ctx) : m_Ctx(ctx), m_High(ctx->High) {}
    ~HighMark() { m_Ctx->High = m_High; }

private:
    PSCRIPT_CTX *m_Ctx;
    std::size_t m_High;
};

// Restores the parse position and the high end when it ends.
class SavedPosition : ScopeGuard
{
public:
    explicit SavedPosition(PSCRIPT_CTX *ctx) : m_Ctx(ctx), m_At(ctx->At), m_High(ctx) {}
    ~SavedPosition() { m_Ctx->At = m_At; }

private:
    PSCRIPT_CTX *m_Ctx;
    PARSE_POINT m_At;
    HighMark m_High;
};

// ---- Heap

void *AllocLow(PSCRIPT_CTX *ctx, std::uint64_t size, std::size_t align)
{
    const std::size_t start = (ctx->Low + align - 1) & ~(align - 1);
    if (start > ctx->High || ctx->High - start < size)
        return nullptr;
    ctx->Low = start + static_cast<std::size_t>(size);
    return ctx->Heap + start; // the low end is never reused, so it is still zero
}

void *AllocHigh(PSCRIPT_CTX *ctx, std::uint64_t size, std::size_t align)
{
    if (size > ctx->High - ctx->Low)
        return nullptr;
    const std::size_t start = (ctx->High - static_cast<std::size_t>(size)) & ~(align - 1);
    if (start < ctx->Low)
        return nullptr;
    ctx->High = start;
    std::memset(ctx->Heap + start, 0, static_cast<std::size_t>(size));
    return ctx->Heap + start;
}

PSCRIPT_SYM *NewSymbol(PSCRIPT_CTX *ctx, bool high)
{
    void *memory = high ? AllocHigh(ctx, sizeof(PSCRIPT_SYM), alignof(PSCRIPT_SYM))
                        : AllocLow(ctx, sizeof(PSCRIPT_SYM), alignof(PSCRIPT_SYM));
    if (!memory) {
        RaiseError(ctx, "out of memory");
        return nullptr;
    }
    return new (memory) PSCRIPT_SYM();
}

bool SetName(PSCRIPT_CTX *ctx, PSCRIPT_SYM *sym, const char *name, std::size_t length)
{
    if (length > UINT32_MAX) {
        RaiseError(ctx, "out of memory");
        return false;
    }
    char *copy = static_cast<char *>(AllocLow(ctx, length, 1));
    if (!copy && length != 0) {
        RaiseError(ctx, "out of memory");
        return false;
    }
    if (length != 0)
        std::memcpy(copy, name, length);
    sym->Name = copy;
    sym->NameLength = static_cast<std::uint32_t>(length);
    return true;
}

void AppendGlobal(PSCRIPT_CTX *ctx, PSCRIPT_SYM *sym)
{
    if (ctx->GlobalLast)
        ctx->GlobalLast->Next = sym;
    else
        ctx->GlobalFirst = sym;
    ctx->GlobalLast = sym;
}

void AppendLocal(PSCRIPT_CTX *ctx, PSCRIPT_SYM *sym)
{
    if (ctx->LocalLast)
        ctx->LocalLast->Next = sym;
    else
        ctx->LocalFirst = sym;
    ctx->LocalLast = sym;
}

const PSCRIPT_SYM *FindIn(const PSCRIPT_SYM *first, const char *name, std::size_t length)
{
    for (const PSCRIPT_SYM *sym = first; sym; sym = sym->Next)
        if (sym->NameLength == length && std::memcmp(sym->Name, name, length) == 0)
            return sym;
    return nullptr;
}

const PSCRIPT_SYM *Lookup(const PSCRIPT_CTX *ctx, const char *name, std::size_t length)
{
    if (const PSCRIPT_SYM *local = FindIn(ctx->LocalFirst, name, length))
        return local;
    return FindIn(ctx->GlobalFirst, name, length);
}

// ---- Lexer

char Peek(const PSCRIPT_CTX *ctx, std::size_t offset = 0)
{
    const std::size_t at = ctx->At.Pos + offset;
    return at < ctx->TextLength ? ctx->Text[at] : '\0';
}

bool AtEnd(const PSCRIPT_CTX *ctx)
{
    return ctx->At.Pos >= ctx->TextLength;
}

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || IsDigit(c) || c == '.';
}

void PassLineFeed(PSCRIPT_CTX *ctx)
{
    ctx->At.LineStart = ctx->At.Pos;
    ++ctx->At.Pos;
    if (ctx->At.Line < INT_MAX)
        ++ctx->At.Line;
}

// Skips a "/*" comment whose "/*" is at the position; false at the end of the text.
bool SkipBlockComment(PSCRIPT_CTX *ctx)
{
    ctx->At.Pos += 2;
    while (!AtEnd(ctx)) {
        const char c = Peek(ctx);
        if (c == '*' && Peek(ctx, 1) == '/') {
            ctx->At.Pos += 2;
            return true;
        }
        if (c == '\n')
            PassLineFeed(ctx);
        else
            ++ctx->At.Pos;
    }
    return false;
}

void SkipLineComment(PSCRIPT_CTX *ctx)
{
    while (!AtEnd(ctx) && Peek(ctx) != '\n' && Peek(ctx) != '\r')
        ++ctx->At.Pos;
}

// Skips whitespace and comments; false after an unclosed block comment (error raised).
bool SkipSpace(PSCRIPT_CTX *ctx)
{
    for (;;) {
        const char c = Peek(ctx);
        if (c == '\n') {
            PassLineFeed(ctx);
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++ctx->At.Pos;
        } else if (c == '/' && Peek(ctx, 1) == '/') {
            SkipLineComment(ctx);
        } else if (c == '/' && Peek(ctx, 1) == '*') {
            if (!SkipBlockComment(ctx)) {
                RaiseError(ctx, "C-comment has not been closed properly");
                return false;
            }
        } else {
            return true;
        }
    }
}

struct NAME
{
    const char *Text = nullptr;
    std::size_t Length = 0;
};

// Reads an identifier (letters, digits, "_" and "."); false when none stands here.
bool ReadIdent(PSCRIPT_CTX *ctx, NAME *name)
{
    if (!SkipSpace(ctx) || !IsIdentStart(Peek(ctx)))
        return false;
    const std::size_t start = ctx->At.Pos;
    while (IsIdentChar(Peek(ctx)))
        ++ctx->At.Pos;
    name->Text = ctx->Text + start;
    name->Length = ctx->At.Pos - start;
    return true;
}

// Reads an identifier that must stand here; raises `missing` when none does.
bool ReadRequiredIdent(PSCRIPT_CTX *ctx, NAME *name, const char *missing)
{
    if (ReadIdent(ctx, name))
        return true;
    if (!ctx->Error)
        RaiseError(ctx, "%s", missing);
    return false;
}

// Reads a name that must stand here and finds its symbol; raises `missing` when there is no
// name and "unknown identifier" when nothing has it.
const PSCRIPT_SYM *ReadKnownName(PSCRIPT_CTX *ctx, NAME *name, const char *missing)
{
    if (!ReadRequiredIdent(ctx, name, missing))
        return nullptr;
    const PSCRIPT_SYM *sym = Lookup(ctx, name->Text, name->Length);
    if (!sym)
        RaiseNameError(ctx, "unknown identifier \"%s\"", name->Text, name->Length);
    return sym;
}

// True (and consumed) when the keyword stands here and no identifier character follows it.
bool MatchKeyword(PSCRIPT_CTX *ctx, const char *keyword)
{
    if (!SkipSpace(ctx))
        return false;
    const std::size_t length = std::strlen(keyword);
    if (ctx->TextLength - ctx->At.Pos < length ||
        std::memcmp(ctx->Text + ctx->At.Pos, keyword, length) != 0 || IsIdentChar(Peek(ctx, length)))
        return false;
    ctx->At.Pos += length;
    return true;
}

bool MatchText(PSCRIPT_CTX *ctx, const char *text)
{
    if (!SkipSpace(ctx))
        return false;
    const std::size_t length = std::strlen(text);
    if (ctx->TextLength - ctx->At.Pos < length || std::memcmp(ctx->Text + ctx->At.Pos, text, length) != 0)
        return false;
    ctx->At.Pos += length;
    return true;
}

bool MatchChar(PSCRIPT_CTX *ctx, char c)
{
    if (!SkipSpace(ctx) || Peek(ctx) != c)
        return false;
    ++ctx->At.Pos;
    return true;
}

bool ExpectChar(PSCRIPT_CTX *ctx, char c)
{
    if (MatchChar(ctx, c))
        return true;
    if (!ctx->Error)
        RaiseError(ctx, "Expected a '%c'", c);
    return false;
}

// An integer literal: optional "-" (when allowed), then "0x" and hexadecimal digits or decimal
// digits, accumulated in 64 bits without overflow checks.
bool ReadInteger(PSCRIPT_CTX *ctx, bool allowSign, std::int64_t *value)
{
    if (!SkipSpace(ctx))
        return false;
    std::size_t at = 0;
    const bool negative = allowSign && Peek(ctx) == '-';
    if (negative)
        at = 1;
    std::uint64_t accumulated = 0;
    if (Peek(ctx, at) == '0' && Peek(ctx, at + 1) == 'x' && Str_HexDigitValue(Peek(ctx, at + 2)) >= 0) {
        at += 2;
        for (int digit; (digit = Str_HexDigitValue(Peek(ctx, at))) >= 0; ++at)
            accumulated = accumulated * 16 + static_cast<std::uint64_t>(digit);
    } else if (IsDigit(Peek(ctx, at))) {
        for (; IsDigit(Peek(ctx, at)); ++at)
            accumulated = accumulated * 10 + static_cast<std::uint64_t>(Peek(ctx, at) - '0');
    } else {
        return false;
    }
    ctx->At.Pos += at;
    *value = static_cast<std::int64_t>(negative ? 0 - accumulated : accumulated);
    return true;
}

// A string literal at the position (its opening quote): its text without the quotes.
bool ReadStringLiteral(PSCRIPT_CTX *ctx, NAME *text)
{
    ++ctx->At.Pos;
    const std::size_t start = ctx->At.Pos;
    for (;;) {
        const char c = Peek(ctx);
        if (AtEnd(ctx) || c == '\n') {
            RaiseError(ctx, "illegal character in string");
            return false;
        }
        if (c == '"')
            break;
        ++ctx->At.Pos;
    }
    text->Text = ctx->Text + start;
    text->Length = ctx->At.Pos - start;
    ++ctx->At.Pos;
    return true;
}

// ---- Values in storage

std::uint64_t ReadStorage(const std::uint8_t *storage, std::int64_t size)
{
    std::uint64_t value = 0;
    for (std::int64_t i = size - 1; i >= 0; --i)
        value = (value << 8) | storage[i];
    return value;
}

void WriteStorage(std::uint8_t *storage, std::int64_t size, std::uint64_t value)
{
    for (std::int64_t i = 0; i < size; ++i, value >>= 8)
        storage[i] = static_cast<std::uint8_t>(value);
}

// Applies a binary operator in 64-bit two's complement. Division by zero is an error when
// effects are on and 0 otherwise; the most negative value divided by -1 is itself.
bool Combine(PSCRIPT_CTX *ctx, BINARY_OP op, std::int64_t a, std::int64_t b, bool effects,
             std::int64_t *result)
{
    const std::uint64_t ua = static_cast<std::uint64_t>(a);
    const std::uint64_t ub = static_cast<std::uint64_t>(b);
    std::uint64_t r = 0;
    switch (op) {
    case OP_GE:
        r = a >= b;
        break;
    case OP_LE:
        r = a <= b;
        break;
    case OP_AND:
        r = a != 0 && b != 0;
        break;
    case OP_OR:
        r = a != 0 || b != 0;
        break;
    case OP_EQ:
        r = a == b;
        break;
    case OP_NE:
        r = a != b;
        break;
    case OP_SHL:
        r = ua << (ub & 63);
        break;
    case OP_SHR:
        r = static_cast<std::uint64_t>(a >> (ub & 63));
        break;
    case OP_MUL:
        r = ua * ub;
        break;
    case OP_DIV:
        if (b == 0) {
            if (effects) {
                RaiseError(ctx, "division by zero");
                return false;
            }
            r = 0;
        } else if (b == -1) {
            r = 0 - ua;
        } else {
            r = static_cast<std::uint64_t>(a / b);
        }
        break;
    case OP_ADD:
        r = ua + ub;
        break;
    case OP_SUB:
        r = ua - ub;
        break;
    case OP_GT:
        r = a > b;
        break;
    case OP_LT:
        r = a < b;
        break;
    case OP_BITAND:
        r = ua & ub;
        break;
    case OP_BITOR:
        r = ua | ub;
        break;
    case OP_XOR:
        r = ua ^ ub;
        break;
    case OP_NONE:
        r = ub;
        break;
    }
    *result = static_cast<std::int64_t>(r);
    return true;
}

// ---- Declarations

enum DECL_RESULT : int
{
    DECL_OK = 0,
    DECL_NOT_STARTED = 1, // no type where one belongs, and no error raised
    DECL_ERROR = 2,
};

// Reads modifiers (and, when `api` is given, attributes) and a base type. A name that is no
// type gives DECL_NOT_STARTED without an error; an unknown name is an error.
DECL_RESULT ReadTypeName(PSCRIPT_CTX *ctx, const PSCRIPT_SYM **type, bool *api)
{
    for (;;) {
        NAME name;
        const PSCRIPT_SYM *sym = ReadKnownName(ctx, &name, "expected an identifier");
        if (!sym)
            return DECL_ERROR;
        if (sym->Kind == SYM_MODIFIER)
            continue;
        if (sym->Kind == SYM_ATTRIBUTE && api) {
            *api = true;
            continue;
        }
        if (sym->Kind == SYM_BASE_TYPE) {
            *type = sym;
            return DECL_OK;
        }
        return DECL_NOT_STARTED;
    }
}

// A variable declaration (global or local): modifiers, base type, optional "*", name, optional
// "[" count "]", ";". A global takes its record and storage from the low end, a local from the
// high end.
DECL_RESULT ParseVariableDeclaration(PSCRIPT_CTX *ctx, bool local)
{
    const PARSE_POINT start = ctx->At;
    NAME first;
    if (!ReadIdent(ctx, &first))
        return ctx->Error ? DECL_ERROR : DECL_NOT_STARTED;
    const PSCRIPT_SYM *firstSym = Lookup(ctx, first.Text, first.Length);
    if (!firstSym || (firstSym->Kind != SYM_MODIFIER && firstSym->Kind != SYM_BASE_TYPE))
        return DECL_NOT_STARTED;
    ctx->At = start;
    const PSCRIPT_SYM *type = nullptr;
    const DECL_RESULT typeResult = ReadTypeName(ctx, &type, nullptr);
    if (typeResult != DECL_OK)
        return typeResult;
    const bool pointer = MatchChar(ctx, '*');
    NAME name;
    if (!ReadRequiredIdent(ctx, &name, "expected an identifier"))
        return DECL_ERROR;
    std::uint64_t count = 1;
    bool array = false;
    if (MatchChar(ctx, '[')) {
        std::int64_t size = 0;
        if (!ReadInteger(ctx, true, &size)) {
            if (!ctx->Error)
                RaiseError(ctx, "expected an integer value");
            return DECL_ERROR;
        }
        if (size < 1 || static_cast<std::uint64_t>(size) > kMaxArrayCount) {
            RaiseError(ctx, "array size must be between 1 and 4294967295");
            return DECL_ERROR;
        }
        if (!ExpectChar(ctx, ']'))
            return DECL_ERROR;
        count = static_cast<std::uint64_t>(size);
        array = true;
    }
    if (Stopped(ctx) || !ExpectChar(ctx, ';'))
        return DECL_ERROR;

    PSCRIPT_SYM *sym = NewSymbol(ctx, local);
    if (!sym)
        return DECL_ERROR;
    if (local) {
        sym->Name = name.Text; // the script text outlives every call
        sym->NameLength = static_cast<std::uint32_t>(name.Length > UINT32_MAX ? UINT32_MAX : name.Length);
    } else if (!SetName(ctx, sym, name.Text, name.Length)) {
        return DECL_ERROR;
    }
    sym->Kind = SYM_VARIABLE;
    sym->Type = type;
    sym->Shape = array ? VAR_ARRAY : (pointer ? VAR_POINTER : VAR_SCALAR);
    sym->Count = count;
    // At most 8 * (2^32 - 1) bytes: no overflow in 64 bits; anything beyond the heap fails.
    const std::uint64_t bytes =
        sym->Shape == VAR_POINTER ? 8 : static_cast<std::uint64_t>(type->Value) * count;
    sym->Storage = static_cast<std::uint8_t *>(local ? AllocHigh(ctx, bytes, 8) : AllocLow(ctx, bytes, 8));
    if (!sym->Storage) {
        RaiseError(ctx, "out of memory");
        return DECL_ERROR;
    }
    if (local)
        AppendLocal(ctx, sym);
    else
        AppendGlobal(ctx, sym);
    return DECL_OK;
}

// The parameter list of a function header, from "(" to ")".
bool ParseParameters(PSCRIPT_CTX *ctx, PSCRIPT_SYM *function)
{
    if (!ExpectChar(ctx, '('))
        return false;
    const PARSE_POINT start = ctx->At;
    if (MatchKeyword(ctx, "void") && MatchChar(ctx, ')'))
        return true;
    if (ctx->Error)
        return false;
    ctx->At = start;
    PSCRIPT_SYM *last = nullptr;
    for (;;) {
        if (MatchChar(ctx, ')'))
            return true;
        if (Stopped(ctx))
            return false;
        if (AtEnd(ctx)) {
            RaiseError(ctx, "Expected a '%c'", ')');
            return false;
        }
        const PSCRIPT_SYM *type = nullptr;
        const DECL_RESULT typeResult = ReadTypeName(ctx, &type, nullptr);
        if (typeResult == DECL_NOT_STARTED)
            RaiseError(ctx, "expected a type name");
        if (typeResult != DECL_OK)
            return false;
        const bool pointer = MatchChar(ctx, '*');
        NAME name;
        if (!ReadRequiredIdent(ctx, &name, "expected an identifier"))
            return false;
        PSCRIPT_SYM *param = NewSymbol(ctx, false);
        if (!param || !SetName(ctx, param, name.Text, name.Length))
            return false;
        param->Kind = SYM_VARIABLE;
        param->Type = type;
        param->Shape = pointer ? VAR_POINTER : VAR_SCALAR;
        if (last)
            last->Next = param;
        else
            function->FirstParam = param;
        last = param;
        if (function->ParamCount < INT_MAX)
            ++function->ParamCount;
        MatchChar(ctx, ',');
    }
}

// A function header: attributes, modifiers, return type, name, parameters. The record is not
// yet in the global list.
PSCRIPT_SYM *ParseFunctionHeader(PSCRIPT_CTX *ctx)
{
    PSCRIPT_SYM *function = NewSymbol(ctx, false);
    if (!function)
        return nullptr;
    function->Kind = SYM_FUNCTION;
    const PSCRIPT_SYM *returnType = nullptr;
    const DECL_RESULT typeResult = ReadTypeName(ctx, &returnType, &function->HasApiAttribute);
    if (typeResult == DECL_NOT_STARTED)
        RaiseError(ctx, "expected a type name");
    if (typeResult != DECL_OK)
        return nullptr;
    function->ReturnType = returnType;
    NAME name;
    if (!ReadRequiredIdent(ctx, &name, "expected an identifier"))
        return nullptr;
    if (!SetName(ctx, function, name.Text, name.Length) || !ParseParameters(ctx, function))
        return nullptr;
    return function;
}

// Skips a function body from its "{" by counting braces, counting lines. Comments and string
// literals are passed over by the rules the statements are read with, so a brace inside a text
// counts for nothing.
bool SkipBody(PSCRIPT_CTX *ctx)
{
    std::uint64_t depth = 0;
    while (!AtEnd(ctx)) {
        const char c = Peek(ctx);
        if (c == '\n') {
            PassLineFeed(ctx);
            continue;
        }
        if (c == '"') {
            NAME literal;
            if (!ReadStringLiteral(ctx, &literal))
                return false;
            continue;
        }
        if (c == '/' && Peek(ctx, 1) == '/') {
            SkipLineComment(ctx);
            continue;
        }
        if (c == '/' && Peek(ctx, 1) == '*') {
            if (!SkipBlockComment(ctx))
                break;
            continue;
        }
        ++ctx->At.Pos;
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return true;
        }
    }
    RaiseError(ctx, "unexpected end of file looking for '}'");
    return false;
}

bool ParseFunctionDefinition(PSCRIPT_CTX *ctx)
{
    PSCRIPT_SYM *function = ParseFunctionHeader(ctx);
    if (!function)
        return false;
    if (function->HasApiAttribute) {
        // The attribute marks host functions; a script's own function has a body instead.
        RaiseError(ctx, "a script function cannot be declared __api__");
        return false;
    }
    if (!SkipSpace(ctx))
        return false;
    if (Peek(ctx) != '{') {
        RaiseError(ctx, "expected '{'");
        return false;
    }
    function->Body = ctx->At;
    if (!SkipBody(ctx))
        return false;
    AppendGlobal(ctx, function);
    return true;
}

bool EvalTop(PSCRIPT_CTX *ctx, bool effects, VALUE *value);

bool ParseConstant(PSCRIPT_CTX *ctx)
{
    const PSCRIPT_SYM *type = nullptr;
    for (;;) {
        NAME word;
        const PSCRIPT_SYM *sym = ReadIdent(ctx, &word) ? Lookup(ctx, word.Text, word.Length) : nullptr;
        if (ctx->Error)
            return false;
        if (sym && sym->Kind == SYM_MODIFIER)
            continue;
        if (!sym || sym->Kind != SYM_BASE_TYPE) {
            RaiseError(ctx, "Syntax error. Expected base type");
            return false;
        }
        type = sym;
        break;
    }
    (void)type; // types carry no meaning for a constant's value
    NAME name;
    if (!ReadRequiredIdent(ctx, &name, "Syntax error. Expected identifier"))
        return false;
    if (Lookup(ctx, name.Text, name.Length)) {
        RaiseError(ctx, "Duplicate declaration of identifier");
        return false;
    }
    if (!ExpectChar(ctx, '='))
        return false;
    VALUE value;
    if (!EvalTop(ctx, false, &value)) {
        RaiseError(ctx, "Syntax error when parsing value of variable/constant definition");
        return false;
    }
    if (!ExpectChar(ctx, ';'))
        return false;
    PSCRIPT_SYM *constant = NewSymbol(ctx, false);
    if (!constant || !SetName(ctx, constant, name.Text, name.Length))
        return false;
    constant->Kind = SYM_CONSTANT;
    constant->Value = value.IsString ? 0 : value.Number;
    AppendGlobal(ctx, constant);
    return true;
}

// True when the first ";" behind the position comes before any "(" (a variable declaration).
bool SemicolonBeforeParen(PSCRIPT_CTX *ctx)
{
    const std::size_t pos = ctx->At.Pos;
    auto next = [ctx, pos](std::size_t *cached, char c) {
        if (*cached < pos || *cached == 0) {
            const void *found = std::memchr(ctx->Text + pos, c, ctx->TextLength - pos);
            *cached = found ? static_cast<std::size_t>(static_cast<const char *>(found) - ctx->Text)
                            : ctx->TextLength;
        }
        return *cached;
    };
    const std::size_t semicolon = next(&ctx->NextSemicolon, ';');
    const std::size_t paren = next(&ctx->NextParen, '(');
    return semicolon < ctx->TextLength && semicolon < paren;
}

// ---- Expressions

bool EvalExpression(PSCRIPT_CTX *ctx, bool effects, EXPECT_KIND expect, VALUE *value);
bool ParseCall(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *function, bool effects, VALUE *value);

bool CheckKind(PSCRIPT_CTX *ctx, EXPECT_KIND expect, const VALUE &value)
{
    if ((expect == EXPECT_INT && value.IsString) || (expect == EXPECT_STRING && !value.IsString)) {
        RaiseError(ctx, "wrong identifier type");
        return false;
    }
    return true;
}

// "[" index "]" of an array; `inRange` tells whether the element exists.
bool EvalIndex(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *array, bool effects, std::uint64_t *index, bool *inRange)
{
    if (!ExpectChar(ctx, '['))
        return false;
    VALUE value;
    if (!EvalTop(ctx, effects, &value))
        return false;
    if (value.IsString) {
        RaiseError(ctx, "expected a value");
        return false;
    }
    *inRange = value.Number >= 0 && static_cast<std::uint64_t>(value.Number) < array->Count;
    if (effects && !*inRange) {
        RaiseError(ctx, "array index out of range");
        return false;
    }
    *index = static_cast<std::uint64_t>(value.Number);
    return ExpectChar(ctx, ']');
}

bool ReadVariable(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *var, bool effects, VALUE *value)
{
    const std::int64_t size = var->Type->Value;
    if (var->Shape == VAR_POINTER) {
        value->IsString = true;
        value->Number = static_cast<std::int64_t>(ReadStorage(var->Storage, 8));
        return true;
    }
    std::uint64_t index = 0;
    bool inRange = true;
    if (var->Shape == VAR_ARRAY && !EvalIndex(ctx, var, effects, &index, &inRange))
        return false;
    if (effects && size == 0) {
        RaiseError(ctx, "unsupported base type size");
        return false;
    }
    value->Number = inRange ? static_cast<std::int64_t>(ReadStorage(var->Storage + index * size, size)) : 0;
    return true;
}

bool EvalPrimary(PSCRIPT_CTX *ctx, bool effects, EXPECT_KIND expect, VALUE *value, bool *endsExpression)
{
    if (!SkipSpace(ctx))
        return false;
    const char c = Peek(ctx);
    if (c == '(') {
        ++ctx->At.Pos;
        return EvalExpression(ctx, effects, expect, value) && ExpectChar(ctx, ')');
    }
    if (c == '"') {
        NAME text;
        if (!ReadStringLiteral(ctx, &text))
            return false;
        *endsExpression = true;
        value->IsString = true;
        value->Number = 0;
        if (effects) {
            // A copy with its terminator on the high end, given back with the expression.
            char *copy = static_cast<char *>(AllocHigh(ctx, text.Length + 1, 1));
            if (!copy) {
                RaiseError(ctx, "out of memory");
                return false;
            }
            std::memcpy(copy, text.Text, text.Length);
            copy[text.Length] = 0;
            value->Number = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(copy));
        }
        return CheckKind(ctx, expect, *value);
    }
    if (IsDigit(c)) {
        ReadInteger(ctx, false, &value->Number);
        return CheckKind(ctx, expect, *value);
    }
    NAME name;
    const PSCRIPT_SYM *sym = ReadKnownName(ctx, &name, "expected a value or an identifier");
    if (!sym)
        return false;
    bool ok = true;
    switch (sym->Kind) {
    case SYM_CONSTANT:
        value->Number = sym->Value;
        break;
    case SYM_VARIABLE:
        ok = ReadVariable(ctx, sym, effects, value);
        break;
    case SYM_FUNCTION:
        ok = ParseCall(ctx, sym, effects, value);
        break;
    default:
        RaiseNameError(ctx, "unexpected identifier \"%s\"", name.Text, name.Length);
        return false;
    }
    return ok && CheckKind(ctx, expect, *value);
}

UNARY_OP MatchUnary(PSCRIPT_CTX *ctx)
{
    for (const UNARY_TEXT &unary : kUnaryOperators)
        if (MatchText(ctx, unary.Text))
            return unary.Op;
    return UNARY_NONE;
}

bool EvalOperand(PSCRIPT_CTX *ctx, bool effects, EXPECT_KIND expect, VALUE *value, bool *endsExpression)
{
    const UNARY_OP unary = MatchUnary(ctx);
    if (ctx->Error || !EvalPrimary(ctx, effects, expect, value, endsExpression))
        return false;
    if (value->IsString)
        return true; // a unary operator has no effect on a string
    const std::uint64_t v = static_cast<std::uint64_t>(value->Number);
    std::uint64_t r = v;
    switch (unary) {
    case UNARY_NONE:
    case UNARY_PLUS:
        break;
    case UNARY_INC:
        r = v + 1;
        break;
    case UNARY_DEC:
        r = v - 1;
        break;
    case UNARY_NOT:
        r = v == 0;
        break;
    case UNARY_COMPLEMENT:
        r = ~v;
        break;
    case UNARY_NEGATE:
        r = 0 - v;
        break;
    }
    value->Number = static_cast<std::int64_t>(r);
    return true;
}

BINARY_OP MatchBinary(PSCRIPT_CTX *ctx)
{
    for (const OPERATOR_TEXT &op : kBinaryOperators)
        if (MatchText(ctx, op.Text))
            return op.Op;
    return OP_NONE;
}

// An expression: operands and binary operators strictly from left to right. When a call
// inside it was not made (an error in its arguments), the rest is parsed without effects and
// the expression's value is -1.
bool EvalExpression(PSCRIPT_CTX *ctx, bool effects, EXPECT_KIND expect, VALUE *value)
{
    NestingGuard nesting(ctx);
    if (!nesting.Ok())
        return false;
    const std::uint64_t notMadeBefore = ctx->CallsNotMade;
    bool endsExpression = false;
    *value = VALUE();
    if (!EvalOperand(ctx, effects, expect, value, &endsExpression))
        return false;
    while (!endsExpression) {
        const BINARY_OP op = MatchBinary(ctx);
        if (op == OP_NONE)
            break;
        if (value->IsString) {
            RaiseError(ctx, "expected a base type");
            return false;
        }
        const bool operandEffects = effects && ctx->CallsNotMade == notMadeBefore;
        VALUE right;
        bool rightEnds = false;
        if (!EvalOperand(ctx, operandEffects, EXPECT_ANY, &right, &rightEnds))
            return false;
        if (right.IsString) {
            RaiseError(ctx, "expected a base type");
            return false;
        }
        if (!Combine(ctx, op, value->Number, right.Number, effects && ctx->CallsNotMade == notMadeBefore,
                     &value->Number))
            return false;
    }
    if (ctx->Error)
        return false;
    if (ctx->CallsNotMade != notMadeBefore)
        *value = VALUE{false, -1};
    return true;
}

// An expression whose value is used as an integer (or dropped): the texts of string literals
// it made are given back at once.
bool EvalTop(PSCRIPT_CTX *ctx, bool effects, VALUE *value)
{
    HighMark mark(ctx);
    return EvalExpression(ctx, effects, EXPECT_ANY, value);
}

// ---- Statements and calls

FLOW RunStatement(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result);

// Statements up to the closing "}" of a block or body whose "{" was read.
FLOW RunBlock(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    for (;;) {
        if (!SkipSpace(ctx))
            return FLOW_STOP;
        if (Peek(ctx) == '}') {
            ++ctx->At.Pos;
            return FLOW_NEXT;
        }
        if (AtEnd(ctx)) {
            RaiseError(ctx, "Expected a '%c'", '}');
            return FLOW_STOP;
        }
        const FLOW flow = RunStatement(ctx, effects, result);
        if (flow != FLOW_NEXT)
            return flow;
        if (Stopped(ctx))
            return FLOW_STOP;
    }
}

// Saves the parse state, the high end and the local list of the caller and restores them when
// the call ends (also while an exception of a host function passes).
class CallFrame : ScopeGuard
{
public:
    explicit CallFrame(PSCRIPT_CTX *ctx)
        : m_Ctx(ctx), m_Position(ctx), m_LocalFirst(ctx->LocalFirst), m_LocalLast(ctx->LocalLast)
    {
        ++ctx->CallDepth;
        ctx->LocalFirst = nullptr;
        ctx->LocalLast = nullptr;
    }
    ~CallFrame()
    {
        --m_Ctx->CallDepth;
        m_Ctx->LocalFirst = m_LocalFirst;
        m_Ctx->LocalLast = m_LocalLast;
    }

private:
    PSCRIPT_CTX *m_Ctx;
    SavedPosition m_Position;
    PSCRIPT_SYM *m_LocalFirst;
    PSCRIPT_SYM *m_LocalLast;
};

// Runs a script function; `args` holds one word per declared parameter (in the heap). The
// result is the returned value, or -1 without a return. False when an error was raised.
bool CallScript(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *function, std::int64_t *args, std::int64_t *result)
{
    *result = -1;
    NestingGuard nesting(ctx);
    if (!nesting.Ok() || !CountStep(ctx))
        return false;
    if (ctx->CallDepth >= PSCRIPT_MAX_CALL_DEPTH) {
        RaiseFatal(ctx, "too many nested script function calls");
        return false;
    }
    if (ctx->Abort.load(std::memory_order_relaxed))
        return true;
    CallFrame frame(ctx);
    int i = 0;
    for (const PSCRIPT_SYM *param = function->FirstParam; param; param = param->Next, ++i) {
        PSCRIPT_SYM *copy = NewSymbol(ctx, true);
        if (!copy)
            return false;
        *copy = *param;
        copy->Next = nullptr;
        copy->Storage = reinterpret_cast<std::uint8_t *>(&args[i]);
        AppendLocal(ctx, copy);
    }
    ctx->At = function->Body;
    if (!ExpectChar(ctx, '{'))
        return false;
    std::int64_t returned = -1;
    const FLOW flow = RunBlock(ctx, true, &returned);
    if (ctx->Error)
        return false;
    if (flow == FLOW_RETURN)
        *result = returned;
    return true;
}

// Skips a call's arguments after an error in one of them: from just behind the call's "(" to
// its matching ")" (consumed), or up to a ";", "{" or "}" outside parentheses, or the end of the
// text. String literals are passed over up to their closing quote or the line's end.
void SkipToCallEnd(PSCRIPT_CTX *ctx, const PARSE_POINT &afterParen)
{
    ctx->At = afterParen;
    std::uint64_t depth = 0;
    while (!AtEnd(ctx)) {
        const char c = Peek(ctx);
        if (c == '\n') {
            PassLineFeed(ctx);
            continue;
        }
        if (c == '"') {
            ++ctx->At.Pos;
            while (!AtEnd(ctx) && Peek(ctx) != '"' && Peek(ctx) != '\n')
                ++ctx->At.Pos;
            if (Peek(ctx) == '"')
                ++ctx->At.Pos;
            continue;
        }
        if (depth == 0 && (c == ';' || c == '{' || c == '}'))
            return;
        ++ctx->At.Pos;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0)
                return;
            --depth;
        }
    }
}

// Makes a host call. An exception of the host function ends the run with an error at the
// call, so that the host can say where its script failed.
bool CallHost(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *function, std::int64_t *args, int count,
              std::int64_t *result)
{
    if (count > PSCRIPT_MAX_HOST_ARGS) {
        *result = 0;
        return true;
    }
    const int shown =
        static_cast<int>(function->NameLength > kMaxNameInMessage ? kMaxNameInMessage : function->NameLength);
    try {
        *result = function->Host(args, count);
        return true;
    } catch (const std::exception &failure) {
        ctx->Fatal = true;
        RaiseError(ctx, "host function %.*s failed: %s", shown, function->Name, failure.what());
    } catch (...) {
        ctx->Fatal = true;
        RaiseError(ctx, "host function %.*s failed", shown, function->Name);
    }
    *result = -1;
    return false;
}

// A call: "(" arguments ")". An error inside an argument does not end the running function:
// it has been reported, the call is not made, its value is -1 and the caller goes on.
bool ParseCall(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *function, bool effects, VALUE *value)
{
    value->IsString = false;
    value->Number = -1;
    if (!ExpectChar(ctx, '('))
        return false;
    const PARSE_POINT afterParen = ctx->At;
    HighMark mark(ctx); // argument words and argument texts live until the call returns
    const std::uint64_t notMadeBefore = ctx->CallsNotMade;
    const int count = function->ParamCount;
    std::int64_t *args = static_cast<std::int64_t *>(
        AllocHigh(ctx, static_cast<std::uint64_t>(count) * sizeof(std::int64_t), alignof(std::int64_t)));
    if (!args && count != 0) {
        RaiseError(ctx, "out of memory");
        return false;
    }
    bool failed = false;
    int i = 0;
    for (const PSCRIPT_SYM *param = function->FirstParam; param; param = param->Next, ++i) {
        const EXPECT_KIND expect =
            function->UntypedArgs ? EXPECT_ANY : (param->Shape == VAR_POINTER ? EXPECT_STRING : EXPECT_INT);
        VALUE arg;
        if (!EvalExpression(ctx, effects, expect, &arg)) {
            if (ctx->Fatal || ctx->Abort.load(std::memory_order_relaxed) ||
                ++ctx->ArgumentErrors > PSCRIPT_MAX_ARGUMENT_ERRORS)
                return false;
            ctx->Error = false; // already reported through the callback
            failed = true;
            SkipToCallEnd(ctx, afterParen);
            break;
        }
        args[i] = arg.Number;
        MatchChar(ctx, ',');
    }
    if (!failed && !ExpectChar(ctx, ')'))
        return false;
    if (failed || ctx->CallsNotMade != notMadeBefore) {
        ++ctx->CallsNotMade;
        return true;
    }
    if (!effects)
        return true;
    if (function->Host) {
        // A stopped script makes no further host call: it may be one that waits.
        if (ctx->Abort.load(std::memory_order_relaxed))
            return true;
        return CallHost(ctx, function, args, count, &value->Number);
    }
    return CallScript(ctx, function, args, &value->Number);
}

// An assignment to a variable whose name was read.
FLOW RunAssignment(PSCRIPT_CTX *ctx, const PSCRIPT_SYM *var, bool effects)
{
    std::uint64_t index = 0;
    bool inRange = true;
    if (var->Shape == VAR_ARRAY && !EvalIndex(ctx, var, effects, &index, &inRange))
        return FLOW_STOP;
    BINARY_OP op = OP_NONE;
    bool assigns = false;
    for (const OPERATOR_TEXT &candidate : kAssignOperators) {
        if (MatchText(ctx, candidate.Text)) {
            op = candidate.Op;
            assigns = true;
            break;
        }
    }
    if (ctx->Error)
        return FLOW_STOP;
    if (!assigns)
        return FLOW_NEXT; // a variable name alone ends the statement
    const std::int64_t size = var->Type->Value;
    if (effects) {
        if (var->Shape == VAR_POINTER) {
            RaiseError(ctx, "assignments are allowed for base types only");
            return FLOW_STOP;
        }
        if (op != OP_NONE && var->Shape == VAR_ARRAY) {
            RaiseError(ctx, "expected a base type");
            return FLOW_STOP;
        }
        if (size == 0) {
            RaiseError(ctx, "base type size must be at least 1 byte");
            return FLOW_STOP;
        }
    }
    VALUE right;
    if (!EvalTop(ctx, effects, &right))
        return FLOW_STOP;
    if (effects && right.IsString) {
        RaiseError(ctx, "expected a base type");
        return FLOW_STOP;
    }
    if (!ExpectChar(ctx, ';'))
        return FLOW_STOP;
    if (!effects || !inRange)
        return FLOW_NEXT;
    std::uint8_t *storage = var->Storage + index * static_cast<std::uint64_t>(size);
    std::int64_t stored = right.Number;
    if (op != OP_NONE &&
        !Combine(ctx, op, static_cast<std::int64_t>(ReadStorage(storage, size)), right.Number, true, &stored))
        return FLOW_STOP;
    WriteStorage(storage, size, static_cast<std::uint64_t>(stored));
    return FLOW_NEXT;
}

// "(" condition ")"; a string counts as 0.
bool EvalCondition(PSCRIPT_CTX *ctx, bool effects, bool *isTrue)
{
    VALUE value;
    if (!ExpectChar(ctx, '(') || !EvalTop(ctx, effects, &value) || !ExpectChar(ctx, ')'))
        return false;
    *isTrue = !value.IsString && value.Number != 0;
    return true;
}

FLOW RunIf(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    bool isTrue = false;
    if (!EvalCondition(ctx, effects, &isTrue))
        return FLOW_STOP;
    const FLOW flow = RunStatement(ctx, effects && isTrue, result);
    if (flow != FLOW_NEXT)
        return flow;
    if (MatchKeyword(ctx, "else"))
        return RunStatement(ctx, effects && !isTrue, result);
    return ctx->Error ? FLOW_STOP : FLOW_NEXT;
}

FLOW RunWhile(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    const PARSE_POINT condition = ctx->At;
    for (;;) {
        ctx->At = condition;
        bool isTrue = false;
        if (!EvalCondition(ctx, effects, &isTrue))
            return FLOW_STOP;
        if (!effects || !isTrue)
            return RunStatement(ctx, false, result);
        const FLOW flow = RunStatement(ctx, true, result);
        if (flow != FLOW_NEXT)
            return flow;
        if (Stopped(ctx) || !CountStep(ctx))
            return FLOW_STOP;
    }
}

FLOW RunDo(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    const PARSE_POINT body = ctx->At;
    for (;;) {
        const FLOW flow = RunStatement(ctx, effects, result);
        if (flow != FLOW_NEXT)
            return flow;
        if (!MatchKeyword(ctx, "while")) {
            if (!ctx->Error)
                RaiseError(ctx, "Missing \"while\" at line %d", ctx->At.Line);
            return FLOW_STOP;
        }
        bool isTrue = false;
        if (!EvalCondition(ctx, effects, &isTrue) || !ExpectChar(ctx, ';'))
            return FLOW_STOP;
        if (!effects || !isTrue)
            return FLOW_NEXT;
        if (Stopped(ctx) || !CountStep(ctx))
            return FLOW_STOP;
        ctx->At = body;
    }
}

FLOW RunReturn(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    VALUE value;
    if (!EvalTop(ctx, effects, &value) || !ExpectChar(ctx, ';'))
        return FLOW_STOP;
    if (!effects)
        return FLOW_NEXT;
    *result = value.IsString ? 0 : value.Number;
    return FLOW_RETURN;
}

FLOW RunStatement(PSCRIPT_CTX *ctx, bool effects, std::int64_t *result)
{
    NestingGuard nesting(ctx);
    if (!nesting.Ok() || !SkipSpace(ctx))
        return FLOW_STOP;
    // The host may look at the time, keep its GUI alive and set the abort flag here.
    if (ctx->Yield) {
        ctx->Yield(ctx->YieldUser);
        if (Stopped(ctx))
            return FLOW_STOP;
    }
    if (Peek(ctx) == '{') {
        ++ctx->At.Pos;
        return RunBlock(ctx, effects, result);
    }
    if (MatchKeyword(ctx, "return"))
        return RunReturn(ctx, effects, result);
    if (MatchKeyword(ctx, "if"))
        return RunIf(ctx, effects, result);
    if (MatchKeyword(ctx, "while"))
        return RunWhile(ctx, effects, result);
    if (MatchKeyword(ctx, "do"))
        return RunDo(ctx, effects, result);
    if (MatchKeyword(ctx, "for")) {
        RaiseError(ctx, "keyword \"for\" is not yet supported");
        return FLOW_STOP;
    }
    if (MatchKeyword(ctx, "else")) {
        RaiseError(ctx, "keyword \"else\" is not allowed without \"if\"");
        return FLOW_STOP;
    }
    const PARSE_POINT start = ctx->At;
    NAME name;
    const PSCRIPT_SYM *sym = ReadKnownName(ctx, &name, "expected an identifier");
    if (!sym)
        return FLOW_STOP;
    switch (sym->Kind) {
    case SYM_BASE_TYPE:
    case SYM_MODIFIER: {
        ctx->At = start;
        const DECL_RESULT declared = ParseVariableDeclaration(ctx, true);
        if (declared == DECL_NOT_STARTED)
            RaiseError(ctx, "expected a type name");
        return declared == DECL_OK ? FLOW_NEXT : FLOW_STOP;
    }
    case SYM_VARIABLE:
        return RunAssignment(ctx, sym, effects);
    case SYM_FUNCTION: {
        VALUE ignored;
        if (!ParseCall(ctx, sym, effects, &ignored))
            return FLOW_STOP;
        return ExpectChar(ctx, ';') ? FLOW_NEXT : FLOW_STOP;
    }
    default:
        return FLOW_NEXT; // any other name does nothing
    }
}

// Runs a function by name for the host, in an empty local scope.
class RunScope : ScopeGuard
{
public:
    explicit RunScope(PSCRIPT_CTX *ctx)
        : m_Ctx(ctx), m_Position(ctx), m_Text(ctx->Text), m_TextLength(ctx->TextLength)
    {
        if (ctx->RunDepth++ == 0) {
            ctx->Steps = 0;
            ctx->ArgumentErrors = 0;
        }
        ctx->Text = ctx->ScriptText;
        ctx->TextLength = ctx->ScriptLength;
    }
    ~RunScope()
    {
        --m_Ctx->RunDepth;
        m_Ctx->Text = m_Text;
        m_Ctx->TextLength = m_TextLength;
    }

private:
    PSCRIPT_CTX *m_Ctx;
    SavedPosition m_Position;
    const char *m_Text;
    std::size_t m_TextLength;
};

int RunNamed(PSCRIPT_CTX *ctx, const char *name, const PSCRIPT_ARG *args, int count, std::int64_t *result)
{
    if (result)
        *result = -1;
    if (!ctx || !name || count < 0 || (count > 0 && !args) || Stopped(ctx))
        return PSCRIPT_FAILED;
    const PSCRIPT_SYM *function = FindIn(ctx->GlobalFirst, name, std::strlen(name));
    if (!PSCRIPT_IsScriptFunction(function))
        return PSCRIPT_NOT_A_FUNCTION;
    RunScope scope(ctx);
    const int params = function->ParamCount;
    std::int64_t *words = static_cast<std::int64_t *>(
        AllocHigh(ctx, static_cast<std::uint64_t>(params) * sizeof(std::int64_t), alignof(std::int64_t)));
    if (!words && params != 0) {
        RaiseError(ctx, "out of memory");
        return PSCRIPT_FAILED;
    }
    int i = 0;
    for (const PSCRIPT_SYM *param = function->FirstParam; param && i < count; param = param->Next, ++i) {
        const PSCRIPT_ARG &arg = args[i];
        if (arg.Kind != PSCRIPT_ARG_STRING) {
            // An integer never becomes a text reference: a text parameter gets no text.
            words[i] = param->Shape == VAR_POINTER ? 0 : arg.Value;
            continue;
        }
        const std::size_t length = arg.Text ? std::strlen(arg.Text) : 0;
        char *copy = static_cast<char *>(AllocHigh(ctx, static_cast<std::uint64_t>(length) + 1, 1));
        if (!copy) {
            RaiseError(ctx, "out of memory");
            return PSCRIPT_FAILED;
        }
        if (length != 0)
            std::memcpy(copy, arg.Text, length);
        words[i] = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(copy));
    }
    std::int64_t value = -1;
    const bool ok = CallScript(ctx, function, words, &value);
    if (result)
        *result = value;
    return ok && !ctx->Error ? PSCRIPT_OK : PSCRIPT_FAILED;
}

} // namespace

// ---- Interface

PSCRIPT_CTX *PSCRIPT_Reset(void *heap, std::size_t heapSize, const char *text,
                           PSCRIPT_ERROR_CALLBACK callback, void *callbackUser)
{
    if (!heap || !text || heapSize < PSCRIPT_MIN_HEAP_SIZE ||
        reinterpret_cast<std::uintptr_t>(heap) % alignof(std::max_align_t) != 0)
        return nullptr;
    std::memset(heap, 0, heapSize);
    PSCRIPT_CTX *ctx = new (heap) PSCRIPT_CTX();
    ctx->Heap = static_cast<std::uint8_t *>(heap);
    ctx->HeapSize = heapSize;
    ctx->ArenaStart =
        (sizeof(PSCRIPT_CTX) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    ctx->Low = ctx->ArenaStart;
    ctx->High = heapSize;
    ctx->ScriptText = text;
    ctx->ScriptLength = std::strlen(text);
    ctx->Text = ctx->ScriptText;
    ctx->TextLength = ctx->ScriptLength;
    ctx->Callback = callback;
    ctx->CallbackUser = callbackUser;
    for (const BUILTIN &builtin : kBuiltins) {
        PSCRIPT_SYM *sym = NewSymbol(ctx, false);
        if (!sym)
            return nullptr;
        sym->Name = builtin.Name;
        sym->NameLength = static_cast<std::uint32_t>(std::strlen(builtin.Name));
        sym->Kind = builtin.Kind;
        sym->Value = builtin.Value;
        AppendGlobal(ctx, sym);
        if (std::strcmp(builtin.Name, "const") == 0)
            ctx->ConstModifier = sym;
        if (std::strcmp(builtin.Name, "__const_char") == 0)
            ctx->ConstCharType = sym;
    }
    return ctx;
}

int PSCRIPT_AddConstant(PSCRIPT_CTX *ctx, const char *name, std::int64_t value)
{
    if (!ctx || !name)
        return -1;
    // Appending must not disturb a failed or running script: no error is raised here.
    const std::size_t length = std::strlen(name);
    const std::size_t low = ctx->Low;
    void *memory = AllocLow(ctx, sizeof(PSCRIPT_SYM), alignof(PSCRIPT_SYM));
    char *copy = memory ? static_cast<char *>(AllocLow(ctx, length, 1)) : nullptr;
    if (!memory || (!copy && length != 0) || length > UINT32_MAX) {
        ctx->Low = low;
        return -1;
    }
    PSCRIPT_SYM *sym = new (memory) PSCRIPT_SYM();
    if (length != 0)
        std::memcpy(copy, name, length);
    sym->Name = copy;
    sym->NameLength = static_cast<std::uint32_t>(length);
    sym->Kind = SYM_CONSTANT;
    sym->Value = value;
    AppendGlobal(ctx, sym);
    return 0;
}

int PSCRIPT_AddHostFunction(PSCRIPT_CTX *ctx, const char *prototype, PSCRIPT_HOST_FUNC function,
                            bool untypedArgs)
{
    if (!ctx || Stopped(ctx))
        return -1;
    if (!prototype || !function) {
        RaiseError(ctx, "invalid host function");
        return -1;
    }
    const PARSE_POINT at = ctx->At;
    ctx->Text = prototype;
    ctx->TextLength = std::strlen(prototype);
    ctx->At = PARSE_POINT();
    PSCRIPT_SYM *host = ParseFunctionHeader(ctx);
    const bool ok = host && ExpectChar(ctx, ';');
    ctx->Text = ctx->ScriptText;
    ctx->TextLength = ctx->ScriptLength;
    ctx->At = at;
    if (!ok)
        return -1;
    host->Host = function;
    host->UntypedArgs = untypedArgs;
    AppendGlobal(ctx, host);
    return 0;
}

int PSCRIPT_Parse(PSCRIPT_CTX *ctx)
{
    if (!ctx || Stopped(ctx))
        return -1;
    ctx->Text = ctx->ScriptText;
    ctx->TextLength = ctx->ScriptLength;
    ctx->At = PARSE_POINT();
    ctx->NextSemicolon = 0;
    ctx->NextParen = 0;
    for (;;) {
        if (!SkipSpace(ctx) || AtEnd(ctx) || ctx->Abort.load(std::memory_order_relaxed))
            break;
        const PARSE_POINT start = ctx->At;
        if (MatchKeyword(ctx, "__constant")) {
            if (!ParseConstant(ctx))
                break;
            continue;
        }
        if (SemicolonBeforeParen(ctx)) {
            const DECL_RESULT declared = ParseVariableDeclaration(ctx, false);
            if (declared == DECL_ERROR)
                break;
            if (declared == DECL_OK)
                continue;
            ctx->At = start;
        }
        if (!ParseFunctionDefinition(ctx))
            break;
    }
    return ctx->Error ? -1 : 0;
}

const PSCRIPT_SYM *PSCRIPT_Lookup(const PSCRIPT_CTX *ctx, const char *name, std::size_t length)
{
    if (!ctx || !name)
        return nullptr;
    return Lookup(ctx, name, length);
}

bool PSCRIPT_IsScriptFunction(const PSCRIPT_SYM *sym)
{
    return sym && sym->Kind == SYM_FUNCTION && !sym->Host;
}

int PSCRIPT_GetParamCount(const PSCRIPT_CTX *ctx, const char *name)
{
    if (!ctx || !name)
        return PSCRIPT_NOT_A_FUNCTION;
    const PSCRIPT_SYM *function = FindIn(ctx->GlobalFirst, name, std::strlen(name));
    return PSCRIPT_IsScriptFunction(function) ? function->ParamCount : PSCRIPT_NOT_A_FUNCTION;
}

int PSCRIPT_Run(PSCRIPT_CTX *ctx, const char *name)
{
    return RunNamed(ctx, name, nullptr, 0, nullptr);
}

int PSCRIPT_Call(PSCRIPT_CTX *ctx, const char *name, const PSCRIPT_ARG *args, int count, std::int64_t *result)
{
    return RunNamed(ctx, name, args, count, result);
}

void PSCRIPT_Abort(PSCRIPT_CTX *ctx)
{
    if (ctx)
        ctx->Abort.store(true, std::memory_order_relaxed);
}

bool PSCRIPT_IsAborted(const PSCRIPT_CTX *ctx)
{
    return ctx && ctx->Abort.load(std::memory_order_relaxed);
}

int PSCRIPT_ClearRunState(PSCRIPT_CTX *ctx)
{
    if (!ctx || ctx->RunDepth != 0)
        return -1;
    ctx->Error = false;
    ctx->Fatal = false;
    ctx->Abort.store(false, std::memory_order_relaxed);
    ctx->Message[0] = 0;
    ctx->ErrorLine = -1;
    ctx->ErrorColumn = -1;
    ctx->Steps = 0;
    ctx->ArgumentErrors = 0;
    ctx->CallsNotMade = 0;
    return 0;
}

void PSCRIPT_SetYieldCallback(PSCRIPT_CTX *ctx, PSCRIPT_YIELD_CALLBACK callback, void *user)
{
    if (!ctx)
        return;
    ctx->Yield = callback;
    ctx->YieldUser = user;
}

void PSCRIPT_SetStepLimit(PSCRIPT_CTX *ctx, std::uint64_t limit)
{
    if (ctx)
        ctx->StepLimit = limit;
}

bool PSCRIPT_HasError(const PSCRIPT_CTX *ctx)
{
    return ctx && ctx->Error;
}

const char *PSCRIPT_GetError(const PSCRIPT_CTX *ctx, int *line, int *column)
{
    if (line)
        *line = ctx ? ctx->ErrorLine : -1;
    if (column)
        *column = ctx ? ctx->ErrorColumn : -1;
    return ctx ? ctx->Message : "";
}

bool PSCRIPT_CheckString(const PSCRIPT_CTX *ctx, std::int64_t word, const char **text, std::size_t *length)
{
    if (!ctx)
        return false;
    const std::uintptr_t address = static_cast<std::uintptr_t>(word);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ctx->Heap);
    // The used parts of the heap: the low end behind the context, and the high end.
    const std::uintptr_t regions[2][2] = {{base + ctx->ArenaStart, base + ctx->Low},
                                          {base + ctx->High, base + ctx->HeapSize}};
    for (const auto &region : regions) {
        if (address < region[0] || address >= region[1])
            continue;
        const std::size_t room = region[1] - address;
        const char *start = reinterpret_cast<const char *>(ctx->Heap) + (address - base);
        const std::size_t found = strnlen(start, room);
        if (found == room)
            return false; // no terminator inside the heap
        if (text)
            *text = start;
        if (length)
            *length = found;
        return true;
    }
    return false;
}

PSCRIPT_TOKEN PSCRIPT_NextToken(const char *text, std::size_t length, std::size_t pos)
{
    PSCRIPT_TOKEN token;
    if (!text || pos >= length) {
        token.Pos = length;
        return token;
    }
    // The lexer's own helpers work on a context; a bare one on the stack carries the text.
    PSCRIPT_CTX ctx;
    ctx.Text = text;
    ctx.TextLength = length;
    ctx.At.Pos = pos;
    if (!SkipSpace(&ctx)) {
        token.Kind = PSCRIPT_TOKEN_ERROR;
        token.Pos = ctx.At.Pos;
        return token;
    }
    token.Pos = ctx.At.Pos;
    if (AtEnd(&ctx))
        return token;
    const char c = Peek(&ctx);
    if (c == '"') {
        NAME literal;
        if (!ReadStringLiteral(&ctx, &literal)) {
            token.Kind = PSCRIPT_TOKEN_ERROR;
            return token;
        }
        token.Kind = PSCRIPT_TOKEN_STRING;
    } else if (IsIdentStart(c) || IsDigit(c)) {
        token.Kind = IsDigit(c) ? PSCRIPT_TOKEN_NUMBER : PSCRIPT_TOKEN_NAME;
        while (IsIdentChar(Peek(&ctx)))
            ++ctx.At.Pos;
    } else {
        token.Kind = PSCRIPT_TOKEN_PUNCT;
        ++ctx.At.Pos;
    }
    token.Length = ctx.At.Pos - token.Pos;
    return token;
}
