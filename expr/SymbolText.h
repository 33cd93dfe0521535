#pragma once

// The texts of a symbol value: type, size, scope, access and location texts, the value in each
// display format, the editor text, the tool-tip rows, and the parsing of a typed-in value into
// the bytes to write. The functions are members of CSymbol (expr/Symbol.h); this header holds
// the tool-tip data they hand out and the seam through which the GUI shows it (the expression
// layer does not link the widgets; app/main.cpp registers the show function).

#include <QString>
#include <QStringList>

// A tool tip as plain data: a title and rows of label and text.
struct SYMBOL_TOOLTIP
{
    QString Title;
    QStringList Labels;
    QStringList Texts;
};

enum SYMBOL_TEXT_LIMITS : int
{
    SYMBOL_TOOLTIP_TITLE_MAX = 40, // a longer expression path gives way to the name
    SYMBOL_STRING_DATA_SIZE = 32,  // bytes read for a text at a pointer or array
    SYMBOL_CHAR_DIGITS = 3,        // digits of a character shown by its code
};

// Message catalogue rows of typed-in values.
enum SYMBOL_INPUT_MESSAGES : int
{
    MSG_SYMBOL_INVALID_INPUT = 158,    // "Invalid input %s for symbol %s"
    MSG_SYMBOL_UNKNOWN_FUNCTION = 159, // "Cannot update %s: unknown symbol \"%s\""
    MSG_SYMBOL_TYPE_MISMATCH = 160,    // "Note: value of %s does not match its type"
};

typedef void (*SYMBOL_TOOLTIP_SHOW)(const SYMBOL_TOOLTIP &tip);

// Registers the function that puts a symbol's tool tip on screen; null: none (the data is
// made and dropped).
void Symbol_SetToolTipShow(SYMBOL_TOOLTIP_SHOW show);
