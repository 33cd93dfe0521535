#pragma once

// The text of one instruction line, shared by every view that shows instructions (the
// disassembly view, the source editor's expanded lines, the instruction trace):
//
//   [indent blank] address text | encoding column (optional) | instruction text
//
// The address column is DasmText_GetAddrColumnChars() characters wide; the encoding column
// 2 x MaxInstLen + 4, whatever the encoding's length; comments in the instruction text start
// at column DASM_COMMENT_COLUMN of that text.
//
// GUI thread only (the instruction-text cache is).

#include "foundation/Types.h"

#include <QChar>
#include <QString>

enum : int
{
    DASM_COMMENT_COLUMN = 45,   // where aligned comments start in the instruction text
    DASM_ENCODING_BUFFER = 512, // characters of an encoding text
    DASM_ADDR_COLUMN_GAP = 3,   // blanks after the widest address text
};

// The address in upper-case hexadecimal with two digits per byte of the core's address size,
// no prefix, in groups of four separated by `separator` (a null QChar: no groups).
QString DasmText_FormatAddr(U64 address, int digits, QChar separator);
// The separator the address texts use: the user's hexadecimal block separator, except that
// the half space counts as none. Reads the setting only; nothing is written.
QChar DasmText_GetAddrSeparator();
// DasmText_FormatAddr with the core's address size and DasmText_GetAddrSeparator.
QString DasmText_GetAddrText(U64 address);
// Width of the address column: the all-ones address text plus DASM_ADDR_COLUMN_GAP.
int DasmText_GetAddrColumnChars();
// Width of the encoding column: 2 x MaxInstLen + 4.
int DasmText_GetEncodingColumnChars();
// The plug-in's encoding of the line at an address (the data words of a data item, the
// instruction's encoding otherwise, cut to a shorter data item where one begins inside it);
// empty when it cannot be formatted.
QString DasmText_GetEncodingText(U64 address);
// The instruction-text cache's text of an address, analysed first when the cache has none.
QString DasmText_GetInstText(U64 address);
// The instruction text with blanks inserted before its comment ("//", else ";") so that the
// comment starts at DASM_COMMENT_COLUMN (at least one blank).
QString DasmText_AlignComment(const QString &text);
// The whole line; empty for the address all ones. `indentBlank` puts one blank first (the
// view shows labels or source, so instruction lines sit one character right of headers).
QString DasmText_GetInstLineText(U64 address, bool showEncodings, bool alignComments, bool indentBlank);
