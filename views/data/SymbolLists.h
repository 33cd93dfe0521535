#pragma once

// The top-level symbol lists of the data windows, built from the program model: the locals and
// parameters of a frame (with the variables of inactive blocks left out, and in auto mode the
// globals its source text names), every global variable once, and the parameter symbols of a
// frame of the published call stack for the call-stack window. GUI thread only; the program-model
// queries take its lock.

#include "expr/Symbol.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"
#include "views/breakpoints/CallStack.h"

#include <QList>
#include <QSet>
#include <QString>

// Parameter counts of LocalData_GetFrameParams besides a positive count.
enum FRAME_PARAM_COUNTS : int
{
    FRAME_PARAMS_UNKNOWN = -1, // no function, invalid call-site PC, or unprototyped without parameters
    FRAME_PARAMS_NONE = 0,     // a prototyped function without parameters
};

// Whether every lexical block around a variable holds the PC in one of its address ranges
// (a block at -O2 lists several); true for a variable outside any block.
bool LocalData_IsInActiveBlocks(ELF_SYM_HANDLE variable, U64 pc);

// The locals and parameters of the function at `pc`, in scope order, the object pointer ("this")
// last; in auto mode followed by the globals the function's source text names. Makes the
// function at the PC the program model's current scope.
QList<CSymbol> LocalData_BuildList(U64 pc, bool autoMode);
// The same for a frame of the call stack: the locals and parameters of the frame's own function
// instance (an inlined instance or the function holding it), looked up at the frame's location
// PC. A frame without function falls back to its PC.
QList<CSymbol> LocalData_BuildFrameList(const CCallFrame &frame, bool autoMode);

// The source text of a function: its file's lines from the function's first to its last line
// with code. Empty when the file cannot be read.
QString LocalData_GetFuncSourceText(ELF_SYM_HANDLE function);

// The identifiers of a text: every maximal run of letters, digits and underscores that does not
// begin with a digit.
QSet<QString> LocalData_SplitIdentifiers(const QString &text);
// Whether a name occurs in a text as a whole word. A plain identifier is looked up in the text's
// identifier set; a name with other characters (a C++ template or operator name) is searched as
// literal text bounded by non-identifier characters. No regular expression is built from a name.
bool LocalData_NamesWord(const QString &name, const QString &text, const QSet<QString> &identifiers);
// The program's globals (in program-model order) that the text names as whole words.
QList<ELF_SYM_HANDLE> LocalData_GlobalsNamedIn(const QString &text);

// Every global variable of the program once: a variable at an address already listed is left
// out (aliases), a constant without memory is keyed by its name, a variable without any place
// (optimised out) by its name and file. Names and addresses are kept in separate sets, and a
// variable at address 0 (a vector table) is listed.
QList<CSymbol> GlobalData_BuildList();

// The parameter symbols of frame `stackPos` of the published call stack, with their values read
// now in that frame: their count, FRAME_PARAMS_NONE for a prototyped function without
// parameters, FRAME_PARAMS_UNKNOWN when they cannot be known.
int LocalData_GetFrameParams(int stackPos, QList<CSymbol> *params);
// Whether the function's entry says it is prototyped (DW_AT_prototyped).
bool LocalData_IsPrototyped(ELF_SYM_HANDLE function);
