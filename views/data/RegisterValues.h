#pragma once

// Register values as the register window shows and edits them: decoding a register's value into
// its fields and enumeration names, the value texts, flag letters and tool-tip rows, parsing what
// the user typed, checking it against the write constraint and composing the value a write puts
// on the bus for each kind of modified-write behaviour. Plain functions over register nodes; no
// target access here.

#include "foundation/Types.h"
#include "views/data/RegisterNode.h"

#include <QList>
#include <QPair>
#include <QString>

// One name/value row of a tool tip.
using REGISTER_TOOL_TIP_ROW = QPair<QString, QString>;

enum : int
{
    REGISTER_MAX_FLAG_FIELDS = 10, // registers with more one-bit fields show no flag letters
};

// The text shown for a value that is not known (or must not be read) while connected.
extern const char *const REGISTER_UNKNOWN_VALUE_TEXT;

// "set", "clear", "modify", "modifyExternal" or "None".
QString RegisterValue_ReadActionName(U32 readAction);

// The register of a node: the node itself, a field's register, else null.
const REGISTER_NODE *RegisterValue_GetRegister(const REGISTER_NODE *node);
// Whether reading the register may have a side effect or is pointless: a read action on the
// register or on any of its fields, or a write-only register. Such registers are never read
// by refreshes, Auto updates or tool tips.
bool RegisterValue_IsReadExcluded(const REGISTER_NODE *reg);
// A field's value within its register's value.
U64 RegisterValue_GetFieldValue(const REGISTER_NODE *field, U64 registerValue);
// A register's width in bytes for reads and writes (its size in bits / 8, at most 8).
U32 RegisterValue_GetByteSize(const REGISTER_NODE *reg);

// The display format a node is shown in: `itemFormat` (the item's own, 0 = default) for a
// register or group, `fieldFormat` for a field; the default is binary for fields, decimal for
// registers of a floating type without fields, hexadecimal for the rest.
int RegisterValue_GetDisplayFormat(const REGISTER_NODE *node, int itemFormat, int fieldFormat);
// The value text of a register or field with a known value. `registerWidth` is the core's
// register width in bits (for nodes without a size of their own); `display` allows digit
// grouping and hex blocks (otherwise hexadecimal gets "0x"). A register read by its core index
// appends its flag letters, a field with an enumerated name shows "NAME(bits)".
QString RegisterValue_FormatValue(const REGISTER_NODE *node, U64 value, int displayFormat, U32 registerWidth,
                                  bool display, bool isCpuIndexRegister);
// One letter per one-bit field (upper case when set), in child order; empty for more than
// REGISTER_MAX_FLAG_FIELDS such fields.
QString RegisterValue_GetFlagLetters(const REGISTER_NODE *reg, U64 value);

// Tool-tip rows of a register: its read side effect, then, with a value, "Dec", "Hex", "Text"
// (a printable low byte between 1 and 254) and for a memory-mapped register "Address".
QList<REGISTER_TOOL_TIP_ROW> RegisterValue_RegisterToolTipRows(const REGISTER_NODE *reg, U64 value,
                                                               bool valid, int addressDigits);
// Tool-tip rows of a field from its register's value.
QList<REGISTER_TOOL_TIP_ROW> RegisterValue_FieldToolTipRows(const REGISTER_NODE *field, U64 registerValue,
                                                            bool valid);

// What the user typed in a display format as a value: blanks and the block marks "[0.]",
// "[1.]" and "[.]" are ignored; floating registers in decimal take a number written with a
// point (C locale). False when the text is no number.
bool RegisterValue_ParseText(const REGISTER_NODE *node, const QString &text, int displayFormat, U64 *value);

// Whether a new value may be written: a field's enumerated values when the constraint asks for
// them, "write as read" (only the current value), and the range. On refusal `warning` (may be
// null) gets the text the log shows.
bool RegisterValue_CheckWriteConstraint(const REGISTER_NODE *node, U64 newValue, U64 currentValue,
                                        U32 registerWidth, QString *warning);

// The value a write of `newValue` into the bits `mask` (shifted up by `shift`) puts on the bus,
// given the register's current value and its modified-write behaviour:
// - one-to-clear, -set, -toggle: only the user's bits within the mask, 0 elsewhere, so no other
//   pending flag of the register is touched;
// - zero-to-clear, -set, -toggle: the user's bits within the mask and 1 everywhere else;
// - clear and set (any write acts): the mask;
// - plain modify: the current value with the mask's bits replaced.
U64 RegisterValue_ComposeWrite(U64 newValue, U64 mask, U32 shift, U64 currentValue, U32 modifiedWriteValues);
