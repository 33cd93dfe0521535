#pragma once
// One-instruction listings of a code unit, for diagnosing the compiler's output and the
// interpreter's failures.

#include "script/engine/ESEngine.h"

// Lists the instruction at `position` of `code` as one line ("%04x:  " then its name and
// operands, names resolved through `ctx`: interned names, the global object's slots, the unit's
// variable table) into `line`, and answers the position of the next instruction. An opcode
// without a name lists as nothing and counts as one byte; an operand cut off by the end of the
// unit ends the listing at the end.
int ESDumpCode(ESContext &ctx, const ESCode &code, int position, QString *line);

// The same, printed on the process's standard output.
int ESDumpCode(ESContext &ctx, const ESCode &code, int position);
