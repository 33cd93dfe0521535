#pragma once

// Where a code breakpoint lands: the line-start addresses of a source line, the best-fit line of
// a location without code, and location and address texts as the breakpoint commands and the
// window read them. Location texts are read in their unambiguous forms first (a path, or the
// file number form "FileNo: Line"), so that two files of one name stay apart; a bare file name
// still names the first file of that name. GUI thread only.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>
#include <QSet>
#include <QString>

enum : int
{
    // The most line-start addresses one source breakpoint resolves to.
    BP_MAX_DERIVED = 256,
};

// The line-table addresses of the location's line that start it, ascending.
QList<U64> BreakpointLoc_GetLineStarts(const CSrcLoc &loc);

// The location unchanged when its line has code (or its document has unsaved edits); else the
// next line with code of the same file (at most 1000 lines on), as the last location of that
// line's first address; all zero when there is none.
CSrcLoc BreakpointLoc_BestFit(const CSrcLoc &loc);

// Where a breakpoint's statement went after its file was edited and the program rebuilt: the
// recorded line when it still reads `statement` (white space simplified, as breakpoints record
// their line text), else the nearest line that reads it, the later one at equal distance (lines
// inserted above are the common edit); 0 when no line reads it, or `statement` or `docText` is
// empty. Lines in `taken` (other breakpoints' statements) are passed over: two breakpoints on
// copies of one statement must not end on the same line, one of them losing its settings.
I32 BreakpointLoc_FindStatementLine(const QString &docText, I32 line, const QString &statement,
                                    const QSet<I32> &taken = {});

// One source breakpoint's statement for BreakpointLoc_FindStatementLines.
struct BREAKPOINT_STATEMENT
{
    int FileNo = 0;
    I32 Line = 0;      // where the breakpoint was
    QString Statement; // its recorded line text
    QString DocText;   // its file's text now
};

// Where the statements of several breakpoints went (0: gone), each line given to one breakpoint
// at most: a statement still on its line keeps it first, then each other one takes the nearest
// line of its file that reads the same and that no breakpoint took before it, in list order.
QList<I32> BreakpointLoc_FindStatementLines(const QList<BREAKPOINT_STATEMENT> &statements);

// Reads a code breakpoint's location text as BreakpointFiles_ParseLocation does, except that the
// name of a function stands on the line where a breakpoint on the function stops
// (BreakpointLoc_GetFunctionBreakAddr). Tracepoints keep the function's first line: a trace
// started there covers the whole function.
CSrcLoc BreakpointLoc_ParseCodeLocation(const QString &text);

// Reads a source-location text as a code breakpoint's (BreakpointLoc_ParseCodeLocation) and snaps
// it to the best-fit line. `errorText` receives the
// reason when the text names no location or no line with code is near; empty otherwise.
CSrcLoc BreakpointLoc_Parse(const QString &text, QString *errorText);

// The address a location text names: the expression's address, else the start of the symbol of
// that name, else a hexadecimal number. A symbol is taken before a hexadecimal reading of the
// text ("add" is the function add, never 0xADD). All ones when none. The address commands take a
// function's name so, as its first instruction; a source location names the function's
// breakpoint line instead (BreakpointLoc_ParseCodeLocation).
U64 BreakpointLoc_EvalAddr(const QString &text);

// Where a breakpoint on the function a text names stops, as gdb's "break FUNCTION" places it:
// past the prologue, or at the first instruction of optimised code whose variable places hold from
// there on (ELF_GetFuncBreakAddr). All ones when the text names no function's entry.
U64 BreakpointLoc_GetFunctionBreakAddr(const QString &text);
// The source line a function breakpoint at `address` stands on, as gdb names it: the call line of
// the outermost inlined instance holding the address, else the line of the last statement row
// there (rows of a function's first lines often share its first address). Column 0; all zero
// when none.
CSrcLoc BreakpointLoc_GetFunctionBreakLine(U64 address);

// Whether a source document has unsaved edits (its lines then no longer match the line table).
typedef bool (*BREAKPOINT_DOC_MODIFIED_QUERY)(const CSrcLoc &loc);
void BreakpointLoc_SetDocModifiedQuery(BREAKPOINT_DOC_MODIFIED_QUERY query);
