#pragma once

// Cells of the CSV tables the debugger writes (window contents, disassembly, instruction trace):
// RFC 4180 quoting, and text a spreadsheet would run as a formula made inert, so that names
// and source lines taken from the program can neither split a row nor run in a spreadsheet.

#include <QString>

// The cell: quoted when it holds a separator, a quote or a line break (inner quotes doubled);
// a text that starts like a formula ("=", "+", "-", "@", tab, CR) gets a leading apostrophe
// unless it is a plain number such as "-5".
QString CsvCell_Text(QString text);
// The same cell, always in double quotes.
QString CsvCell_Quoted(QString text);
