/*
 * Classifies text with a small state machine that visits each byte once: a step first tries to
 * close the open token and, if none is open afterwards, tries to start a new one on the same byte.
 * Source lines and disassembly lines have separate machines; the source entry point stores the
 * mnemonic column and forwards disassembly to the other. Disassembly words are then classed by
 * their position relative to that column, the mnemonic width and the registered register query,
 * all held in file-level variables. A reduced copy of the source machine computes the start states
 * for a whole file, so its rules for comments and quotes have to be kept in step with the full
 * one. Comment extraction and blanking run the full machine over a complete text as if it were one
 * line.
 */
#include "foundation/LineTokenizer.h"

#include <QByteArray>

#include <string_view>
#include <unordered_set>

namespace Util {

namespace {

// Longest candidates compared against the lists in the middle of a line.
const int MAX_KEYWORD_LENGTH = 13;
const int MAX_DIRECTIVE_LENGTH = 9;
const int DEFAULT_MNEMONIC_LENGTH = 8;

// Overwritten by every TokenizeSourceLine call, whatever the mode, and read when a disassembly
// word is classed.
int disasmColumn = 0;
int maxMnemonicLength = DEFAULT_MNEMONIC_LENGTH;
UTIL_REGISTER_NAME_QUERY registerNameQuery = nullptr;

typedef std::unordered_set<std::string_view> WORD_SET;

// The set is built on the first call. Its views point into string literals, which live as long as
// the program, so no text is copied.
const WORD_SET &Keywords()
{
    static const WORD_SET keywords = {
        "alignas",   "alignof",  "and",      "and_eq",    "asm",          "bitor",         "auto",
        "char",      "bitand",   "bool",     "break",     "case",         "catch",         "char16_t",
        "char32_t",  "class",    "compl",    "const",     "constexpr",    "const_cast",    "continue",
        "decltype",  "default",  "delete",   "do",        "double",       "dynamic_cast",  "else",
        "enum",      "explicit", "export",   "extern",    "false",        "float",         "for",
        "friend",    "goto",     "if",       "inline",    "int",          "long",          "mutable",
        "namespace", "new",      "noexcept", "not",       "not_eq",       "nullptr",       "operator",
        "or",        "or_eq",    "private",  "protected", "public",       "register",      "reinterpret_cast",
        "return",    "short",    "signed",   "sizeof",    "static",       "static_assert", "static_cast",
        "struct",    "switch",   "template", "this",      "thread_local", "throw",         "true",
        "try",       "typedef",  "typeid",   "typename",  "union",        "unsigned",      "using",
        "uchar",     "uint",     "ulong",    "ushort",    "virtual",      "void",          "volatile",
        "wchar_t",   "while",    "xor",      "xor_eq",    "override",     "final",         "null"};
    return keywords;
}

const WORD_SET &Directives()
{
    static const WORD_SET directives = {"#include", "#define",     "#undef",   "#if",          "#ifdef",
                                        "#ifndef",  "#error",      "#pragma",  "#else",        "#elif",
                                        "#endif",   "#if defined", "#warning", "#elif defined"};
    return directives;
}

bool Contains(const WORD_SET &set, const char *text, int length)
{
    // The view refers to the line's own bytes, so a lookup creates no temporary string.
    return set.count(std::string_view(text, size_t(length))) != 0;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}

// A quote at i is a real one when an even number of backslashes stands before it.
bool IsUnescaped(const char *text, int i)
{
    // In `\"` one backslash precedes the quote, so it is escaped; in `\\"` there are two, which
    // escape each other, and the quote is real. The count stops at the start of the text, so a
    // backslash on an earlier line has no effect.
    int backslashes = 0;
    while (i - backslashes > 0 && text[i - backslashes - 1] == '\\')
        ++backslashes;
    return backslashes % 2 == 0;
}

bool IsDisasmIdentStart(char c)
{
    return c == ' ' || c == '(' || c == ',' || c == '-' || c == '.' || c == '=' || c == '[' || c == '{';
}

bool IsImmediateChar(char c)
{
    // Signs, dots and commas continue an immediate, so "#4,-8" is a single range, while "#8]" ends
    // before the bracket.
    return IsDigit(c) || c == '+' || c == ',' || c == '-' || c == '.' || (c >= 'A' && c <= 'F') || c == 'X' ||
           (c >= 'a' && c <= 'f') || c == 'x';
}

bool IsDisasmWordChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == ':' || c == '.' || c == '_';
}

// Collects ranges and classes in text order; empty ranges are dropped.
struct RANGE_SINK
{
    QList<TEXT_RANGE> *Ranges;
    QList<int> *Classes;
    void Add(int start, int length, int tokenClass)
    {
        if (length <= 0)
            return;
        // Both lists grow together; callers rely on equal indexes to pair a range with its class.
        Ranges->append({start, length});
        Classes->append(tokenClass);
    }
};

int DisasmWordClass(const QByteArray &bytes, int start, int end)
{
    // Only the start of the word decides. With column 20 and width 8, a word starting at 20 to 27
    // is a mnemonic, even if it runs past 27; one before 20 is a symbol; one from 28 on is a
    // register or a symbol. The register query is asked only beyond the mnemonic column, so a
    // mnemonic spelled like a register keeps its class.
    const int mnemonicEnd = disasmColumn + maxMnemonicLength;
    if (start >= mnemonicEnd && IsRegisterName(QString::fromLatin1(bytes.constData() + start, end - start)))
        return TOKEN_DISASM_REGISTER;
    if (start < disasmColumn)
        return TOKEN_DISASM_SYMBOL;
    if (start < mnemonicEnd)
        return TOKEN_DISASM_MNEMONIC;
    return TOKEN_DISASM_SYMBOL;
}

} // namespace

bool IsNonIdentChar(char c)
{
    return !IsIdentChar(c);
}

// Used on both sides of a word: an identifier starts only at the beginning of the text or after
// one of these, and a word inside the line can be a keyword only if one of these follows it.
bool IsTokenDelimiter(char c)
{
    switch (c) {
    case '\t':
    case ' ':
    case '(':
    case ')':
    case '*':
    case ',':
    case ':':
    case ';':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

void SetMaxMnemonicLength(int length)
{
    // Zero or a negative length restores the default, so the mnemonic column never has an empty
    // width.
    maxMnemonicLength = length > 0 ? length : DEFAULT_MNEMONIC_LENGTH;
}

int GetMaxMnemonicLength()
{
    return maxMnemonicLength;
}

void SetRegisterNameQuery(UTIL_REGISTER_NAME_QUERY query)
{
    registerNameQuery = query;
}

bool IsRegisterName(const QString &word)
{
    // An empty word is answered here and never reaches the query; a null query switches register
    // detection off.
    return registerNameQuery && !word.isEmpty() && registerNameQuery(word);
}

void TokenizeSourceLine(int mode, int column, const QString &text, QList<TEXT_RANGE> *ranges,
                        QList<int> *classes, int *state)
{
    // Stored before the mode is looked at, because TokenizeDisasmLine has no column parameter and
    // reads this variable.
    disasmColumn = column;
    if (mode == TOKENIZER_MODE_DISASM) {
        *state = LINE_STATE_NONE;
        TokenizeDisasmLine(text, ranges, classes, state);
        return;
    }
    ranges->clear();
    classes->clear();
    RANGE_SINK sink{ranges, classes};
    // In the other modes words are still tokenized, but a word such as "int" is then a plain
    // identifier.
    const bool withKeywords = mode == TOKENIZER_MODE_C || mode == TOKENIZER_MODE_CPP;
    // Latin-1 gives one byte per QChar, so a byte offset is also a valid offset in `text`, and the
    // ranges can be applied to the QString unchanged.
    const QByteArray bytes = text.toLatin1();
    const char *b = bytes.constData();
    const int n = int(bytes.size());
    // A token carried over from the previous line is already open here, and its part on this line
    // starts at offset 0.
    int open = *state;
    int s = 0;
    for (int i = 0; i < n; ++i) {
        const char c = b[i];
        // The kind of token that closed on this very byte. It keeps a closing quote from opening a
        // new literal and lets "<" directly after a directive start an include name.
        int previousKind = 0;
        switch (open) {
        case LINE_STATE_BLOCK_COMMENT:
            // Only bytes of this text are compared, so a "*" that ended the previous line does not
            // pair with a "/" at the start of this one.
            if (i > 0 && b[i - 1] == '*' && c == '/') {
                sink.Add(s, i - s + 1, TOKEN_COMMENT);
                open = LINE_STATE_NONE;
                continue; // the "/" that closed the comment opens nothing
            }
            break;
        case LINE_STATE_LINE_COMMENT:
        case LINE_STATE_ASM_COMMENT:
            // Matters when the text holds several lines, as it does for GetCommentRanges; the line
            // feed is counted as part of the comment.
            if (c == '\n') {
                sink.Add(s, i - s + 1, TOKEN_COMMENT);
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        case LINE_STATE_STRING:
        case LINE_STATE_CHARACTER:
            if (c == (open == LINE_STATE_STRING ? '"' : '\'') && IsUnescaped(b, i)) {
                sink.Add(s, i - s + 1, TOKEN_STRING);
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        case LINE_STATE_INCLUDE_NAME:
            if (c == '>') {
                sink.Add(s, i - s + 1, TOKEN_STRING);
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        case LINE_STATE_IDENTIFIER:
            // The byte that ends the word is not part of it and goes on to the start checks below,
            // so in "a//b" the first slash ends "a" and opens the comment.
            if (!IsIdentChar(c)) {
                const int length = i - s;
                const bool keyword = withKeywords && IsTokenDelimiter(c) && length <= MAX_KEYWORD_LENGTH &&
                                     Contains(Keywords(), b + s, length);
                sink.Add(s, length, keyword ? TOKEN_KEYWORD : TOKEN_IDENTIFIER);
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        case LINE_STATE_DIRECTIVE:
            // A directive is "#" plus the letters directly after it; in "# define" the blank ends
            // it at length 1, nothing matches, and no range is added.
            if (!IsLetter(c) && c != '_') {
                const int length = i - s;
                if (length <= MAX_DIRECTIVE_LENGTH && Contains(Directives(), b + s, length))
                    sink.Add(s, length, TOKEN_DIRECTIVE);
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        default:
            break;
        }
        if (open != LINE_STATE_NONE)
            continue;
        // A token may start here, also on the byte that just closed one.
        s = i;
        // Zero at the end of the text, so a final "/" opens no comment. Further down, a letter
        // must follow a delimiter to start a word, which keeps the "x" of "0x1F" and the "u" of
        // "10u" from becoming identifiers; likewise a "'" after an identifier character, as in
        // 1'000, opens no literal.
        const char next = i + 1 < n ? b[i + 1] : 0;
        if (c == '/' && next == '/')
            open = LINE_STATE_LINE_COMMENT;
        else if (c == '/' && next == '*')
            open = LINE_STATE_BLOCK_COMMENT;
        else if (c == ';' && mode == TOKENIZER_MODE_ASM)
            open = LINE_STATE_ASM_COMMENT;
        else if (c == '\'' && previousKind != LINE_STATE_CHARACTER && !(i > 0 && IsIdentChar(b[i - 1])))
            open = LINE_STATE_CHARACTER;
        else if (c == '"' && IsUnescaped(b, i) && previousKind != LINE_STATE_STRING)
            open = LINE_STATE_STRING;
        else if (c == '<' && previousKind == LINE_STATE_DIRECTIVE)
            open = LINE_STATE_INCLUDE_NAME; // "#include<name>" without a blank
        else if ((IsLetter(c) || c == '_') && (i == 0 || IsTokenDelimiter(b[i - 1])))
            open = LINE_STATE_IDENTIFIER;
        else if (c == '#')
            open = LINE_STATE_DIRECTIVE;
    }
    // The line ends with a token open.
    const int rest = n - s;
    // Block comments, literals and include names stay open for the next line; the other kinds end
    // with this one. On an empty line the sink drops the range of length 0, but the state is still
    // carried on.
    switch (open) {
    case LINE_STATE_BLOCK_COMMENT:
        sink.Add(s, rest, TOKEN_COMMENT);
        break;
    case LINE_STATE_LINE_COMMENT:
    case LINE_STATE_ASM_COMMENT:
        sink.Add(s, rest, TOKEN_COMMENT);
        open = LINE_STATE_NONE;
        break;
    case LINE_STATE_STRING:
    case LINE_STATE_CHARACTER:
    case LINE_STATE_INCLUDE_NAME:
        sink.Add(s, rest, TOKEN_STRING);
        break;
    case LINE_STATE_IDENTIFIER:
        if (withKeywords && Contains(Keywords(), b + s, rest))
            sink.Add(s, rest, TOKEN_KEYWORD);
        open = LINE_STATE_NONE;
        break;
    case LINE_STATE_DIRECTIVE:
        if (Contains(Directives(), b + s, rest))
            sink.Add(s, rest, TOKEN_DIRECTIVE);
        open = LINE_STATE_NONE;
        break;
    default:
        break;
    }
    *state = open;
}

// Same scheme as the source machine with three token kinds. A direct call continues from `*state`,
// whereas a call through TokenizeSourceLine always begins with nothing open.
void TokenizeDisasmLine(const QString &text, QList<TEXT_RANGE> *ranges, QList<int> *classes, int *state)
{
    ranges->clear();
    classes->clear();
    RANGE_SINK sink{ranges, classes};
    const QByteArray bytes = text.toLatin1();
    const char *b = bytes.constData();
    const int n = int(bytes.size());
    int open = *state;
    int s = 0;
    for (int i = 0; i < n; ++i) {
        const char c = b[i];
        // The ">" belongs to the symbol, so "<main+0x4>" is one range, and the byte is not
        // examined as a start.
        if (open == LINE_STATE_DISASM_BRACKETS && c == '>') {
            sink.Add(s, i - s + 1, TOKEN_DISASM_SYMBOL);
            open = LINE_STATE_NONE;
            continue;
        }
        // The ending byte is left out of the range and may itself open the next token.
        if (open == LINE_STATE_DISASM_IMMEDIATE && !IsImmediateChar(c)) {
            sink.Add(s, i - s, TOKEN_DISASM_IMMEDIATE);
            open = LINE_STATE_NONE;
        } else if (open == LINE_STATE_DISASM_IDENTIFIER && !IsDisasmWordChar(c)) {
            sink.Add(s, i - s, DisasmWordClass(bytes, s, i));
            open = LINE_STATE_NONE;
        }
        if (open != LINE_STATE_NONE)
            continue;
        s = i;
        if (c == '<')
            open = LINE_STATE_DISASM_BRACKETS;
        else if (c == '#')
            open = LINE_STATE_DISASM_IMMEDIATE;
        else if ((IsLetter(c) || c == '_') && (i == 0 || IsDisasmIdentStart(b[i - 1])))
            open = LINE_STATE_DISASM_IDENTIFIER;
    }
    // Only an unclosed "<" survives the end of the line in `open`.
    switch (open) {
    case LINE_STATE_DISASM_BRACKETS:
        sink.Add(s, n - s, TOKEN_DISASM_SYMBOL);
        break;
    case LINE_STATE_DISASM_IMMEDIATE:
        sink.Add(s, n - s, TOKEN_DISASM_IMMEDIATE);
        open = LINE_STATE_NONE;
        break;
    case LINE_STATE_DISASM_IDENTIFIER:
        sink.Add(s, n - s, DisasmWordClass(bytes, s, n));
        open = LINE_STATE_NONE;
        break;
    default:
        break;
    }
    *state = open;
}

// Expects ranges in ascending order without overlaps. A single range at 4 with length 3 and a
// total of 10 becomes 0 to 4 plain, the range itself, and 7 to 10 plain.
void FillRangeGaps(QList<TEXT_RANGE> *ranges, QList<int> *classes, int total)
{
    QList<TEXT_RANGE> filledRanges;
    QList<int> filledClasses;
    int covered = 0;
    for (int i = 0; i < ranges->size(); ++i) {
        const TEXT_RANGE range = ranges->at(i);
        if (range.Start > covered) {
            filledRanges.append({covered, range.Start - covered});
            filledClasses.append(TOKEN_PLAIN);
        }
        filledRanges.append(range);
        // A class list shorter than the range list is tolerated: ranges without a class count as
        // plain.
        filledClasses.append(i < classes->size() ? classes->at(i) : TOKEN_PLAIN);
        covered = range.Start + range.Length;
    }
    // The second condition gives an empty line one range of length 0, so the result has at least
    // one entry.
    if (covered < total || ranges->isEmpty()) {
        filledRanges.append({covered, total - covered});
        filledClasses.append(TOKEN_PLAIN);
    }
    *ranges = filledRanges;
    *classes = filledClasses;
}

QList<int> GetLineStartStates(const QString &text)
{
    QList<int> states{LINE_STATE_NONE};
    const QByteArray bytes = text.toLatin1();
    const char *b = bytes.constData();
    const int n = int(bytes.size());
    int open = LINE_STATE_NONE;
    for (int i = 0; i < n; ++i) {
        const char c = b[i];
        int previousKind = 0;
        // Set for the "/" that closes a block comment, so that it cannot also begin a new one;
        // this corresponds to the `continue` in TokenizeSourceLine.
        bool examined = false;
        switch (open) {
        case LINE_STATE_BLOCK_COMMENT:
            if (i > 0 && b[i - 1] == '*' && c == '/') {
                open = LINE_STATE_NONE;
                examined = true;
            }
            break;
        case LINE_STATE_LINE_COMMENT:
            if (c == '\n')
                open = LINE_STATE_NONE;
            break;
        case LINE_STATE_STRING:
        case LINE_STATE_CHARACTER:
            if (c == (open == LINE_STATE_STRING ? '"' : '\'') && IsUnescaped(b, i)) {
                previousKind = open;
                open = LINE_STATE_NONE;
            }
            break;
        default:
            break;
        }
        if (open == LINE_STATE_NONE && !examined) {
            const char next = i + 1 < n ? b[i + 1] : 0;
            if (c == '/' && next == '/')
                open = LINE_STATE_LINE_COMMENT;
            else if (c == '/' && next == '*')
                open = LINE_STATE_BLOCK_COMMENT;
            else if (c == '\'' && previousKind != LINE_STATE_CHARACTER && !(i > 0 && IsIdentChar(b[i - 1])))
                open = LINE_STATE_CHARACTER;
            else if (c == '"' && previousKind != LINE_STATE_STRING)
                open = LINE_STATE_STRING;
        }
        // Recorded after the line feed has been processed, so a line comment is already closed,
        // while a block comment or an open literal is passed to the next line.
        if (c == '\n')
            states.append(open);
    }
    return states;
}

QList<TEXT_RANGE> GetCommentRanges(const QString &text)
{
    QList<TEXT_RANGE> ranges;
    QList<int> classes;
    int state = LINE_STATE_NONE;
    // Passing the current column back leaves the stored one unchanged, so this call does not
    // disturb the disassembly window's setting. In this mode ";" starts no comment.
    TokenizeSourceLine(TOKENIZER_MODE_UNKNOWN, disasmColumn, text, &ranges, &classes, &state);
    QList<TEXT_RANGE> comments;
    for (int i = 0; i < ranges.size(); ++i) {
        if (classes.at(i) == TOKEN_COMMENT)
            comments.append(ranges.at(i));
    }
    return comments;
}

void BlankOutComments(QString *text, QChar fill)
{
    // The ranges are computed once, before the first change. Each character is replaced by exactly
    // one other, so the offsets stay valid, and because line ends are kept, positions and line
    // numbers still match the original text.
    for (const TEXT_RANGE &range : GetCommentRanges(*text)) {
        for (int i = range.Start; i < range.Start + range.Length && i < text->size(); ++i) {
            const QChar c = text->at(i);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                (*text)[i] = fill;
        }
    }
}

} // namespace Util
