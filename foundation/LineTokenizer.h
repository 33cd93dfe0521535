#pragma once

#include "foundation/Types.h"

#include <QList>
#include <QString>

// Splits one line of C, C++ or assembler source, or one line of disassembly, into
// ranges with a token class for the source and disassembly windows, which map the
// classes to colours. A line state carries block comments and unterminated strings
// from one line to the next. The tokenizers work on the line's Latin-1 bytes
// (characters beyond it count as non-letters) in one pass and allocate nothing
// but the output lists. GUI thread only: the disassembly column is static.
namespace Util {

// Language modes (the file's VFile::GetSourceLanguage, or disassembly).
enum TOKENIZER_MODE : int
{
    TOKENIZER_MODE_UNKNOWN = 0, // comments, strings, characters, include names, directives
    TOKENIZER_MODE_C = 1,
    TOKENIZER_MODE_CPP = 2,
    TOKENIZER_MODE_ASM = 3, // as 0, and ";" starts a comment
    TOKENIZER_MODE_DISASM = 4,
};

enum TOKEN_CLASS : int
{
    TOKEN_PLAIN = 0, // only from FillRangeGaps
    TOKEN_COMMENT = 1,
    TOKEN_STRING = 2, // string, character literal, include name in angle brackets
    TOKEN_KEYWORD = 3,
    TOKEN_DIRECTIVE = 4,
    TOKEN_IDENTIFIER = 5,
    TOKEN_DISASM_MNEMONIC = 6,
    TOKEN_DISASM_SYMBOL = 7, // symbol in angle brackets, or a word that is no register
    TOKEN_DISASM_IMMEDIATE = 8,
    TOKEN_DISASM_REGISTER = 9,
};

// Line states; 1, 5, 6, 7 and 11 carry over to the next line.
enum LINE_STATE : int
{
    LINE_STATE_NONE = 0,
    LINE_STATE_BLOCK_COMMENT = 1,
    LINE_STATE_LINE_COMMENT = 2,
    LINE_STATE_ASM_COMMENT = 3,
    LINE_STATE_IDENTIFIER = 4,
    LINE_STATE_STRING = 5,
    LINE_STATE_CHARACTER = 6,
    LINE_STATE_INCLUDE_NAME = 7,
    LINE_STATE_DIRECTIVE = 8,
    LINE_STATE_DISASM_IMMEDIATE = 9,
    LINE_STATE_DISASM_IDENTIFIER = 10,
    LINE_STATE_DISASM_BRACKETS = 11,
};

struct TEXT_RANGE
{
    I32 Start;
    I32 Length;
    bool operator==(const TEXT_RANGE &other) const { return Start == other.Start && Length == other.Length; }
};

// Fills `ranges` and the parallel `classes` (both cleared first) for one line and
// updates `state`. `column` is where the disassembly's mnemonic column starts; it is
// kept for TokenizeDisasmLine. Mode 4 resets the state and tokenizes disassembly.
void TokenizeSourceLine(int mode, int column, const QString &text, QList<TEXT_RANGE> *ranges,
                        QList<int> *classes, int *state);
// One disassembly line, with the column of the last TokenizeSourceLine call.
void TokenizeDisasmLine(const QString &text, QList<TEXT_RANGE> *ranges, QList<int> *classes, int *state);
// Adds class-0 ranges so that the ranges cover 0..total without gaps.
void FillRangeGaps(QList<TEXT_RANGE> *ranges, QList<int> *classes, int total);
// The state at the start of every line of a whole file (comments, strings and
// character literals only): entry k is the start state of line k.
QList<int> GetLineStartStates(const QString &text);
// The comment ranges of a whole text (mode 0, starting with no state).
QList<TEXT_RANGE> GetCommentRanges(const QString &text);
// Every character inside a comment except line feeds and carriage returns
// replaced by `fill`.
void BlankOutComments(QString *text, QChar fill);

bool IsNonIdentChar(char c);
bool IsTokenDelimiter(char c);

// The core's longest mnemonic: the width of the disassembly's mnemonic column.
// The layer that loads the core plug-in sets it from the core's static information.
void SetMaxMnemonicLength(int length);
int GetMaxMnemonicLength();

// Whether a word names a register of the current core. The register model
// registers the query; without one no word is a register.
typedef bool (*UTIL_REGISTER_NAME_QUERY)(const QString &word);
void SetRegisterNameQuery(UTIL_REGISTER_NAME_QUERY query);
bool IsRegisterName(const QString &word);

} // namespace Util
