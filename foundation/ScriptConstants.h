#pragma once

#include "foundation/Types.h"

#include <QString>

// Symbolic constants that commands, project scripts and dialogs use for
// enumeration values (RM_RESET_HALT, AW_WORD, FREQ_4_MHZ, YES ...), looked up by
// name or by display label ("Reset & Halt", "4 Bytes"), plus the reading and
// writing of interface speeds.
//
// The fixed table (ScriptConstantTable.cpp) is never changed; lookups walk the
// constant list, which starts as the table's rows in order and grows with
// Script.DefineConst. The order decides which constant a lookup finds first.
// The list and the speed-text buffer are used from the GUI thread only.

struct SCRIPT_CONST
{
    I64 Value;
    const char *Name;
    const char *Label;
};

// ---- The fixed table

enum : int
{
    SCRIPT_CONST_TABLE_SIZE = 138,
    SCRIPT_CONST_USER_NAME_MAX = 127, // a user constant's name is kept to this many characters
    SCRIPT_CONST_SPEED_TEXT_MAX = 63,
};

extern const SCRIPT_CONST Const_Table[SCRIPT_CONST_TABLE_SIZE];

// Old constant names still accepted, each standing for a current name.
struct SCRIPT_CONST_ALIAS
{
    const char *OldName;
    const char *CurrentName;
};

// The eleven legacy pairs in lookup order; returns their count.
int Const_GetAliases(const SCRIPT_CONST_ALIAS **aliases);

// ---- The constant list

// Fills the empty list with the table's rows (done on first use by every lookup).
void Const_BuildList();
int Const_GetCount();
// The list entry at `index`; null outside the list.
const SCRIPT_CONST *Const_GetAt(int index);

// Script.DefineConst: appends a constant whose name and label are both `name` (cut
// to 127 characters). Returns its index, or -1 when the name is null or empty or
// the list cannot grow (the constant is then dropped).
int Const_Define(const char *name, I64 value);
// Takes every constant Const_Define added off the list: they belong to the project whose script
// defined them and go when another project is opened (they are never freed: see the list).
void Const_DropDefined();

// ---- Lookups

// Index of the first list entry whose label, or else name, equals the text without
// regard to case (one pair of enclosing double quotes removed first); then the
// legacy names (ignoring case). -1 when none.
int Const_FindIndex(const QString &text);

// The constant named or labelled by the text, or null.
const SCRIPT_CONST *Const_Find(const char *text);

// Value of the constant named or labelled by the text (quotes removed), else the
// text read as a signed 64-bit integer (0x hexadecimal, leading 0 octal, else
// decimal). Returns 0 and stores the value; -1 when the text is neither, leaving
// *value unchanged. The status is separate because -1 is itself a real constant
// value (DISABLE_SAVE_ANY).
int Const_GetValue(const QString &text, I64 *value);

// Label of the constant found for the text, or an empty text.
QString Const_GetLabel(const char *text);

// The other name of the legacy pair holding the text as old or current name
// (case counts), or null.
const char *Const_GetAliasPartner(const char *text);

// ---- Value to constant name ("" for any value not listed)

const char *Const_GetAccessTypeName(U32 value);
const char *Const_GetAccessWidthName(U32 value);
const char *Const_GetBPStateName(U32 value);
const char *Const_GetBPTypeName(U32 value);
const char *Const_GetTargetInterfaceName(U32 value);
const char *Const_GetHostInterfaceName(U32 value);
const char *Const_GetDisplayFormatName(U32 value);

// Error codes a data-breakpoint entry of the device carries (its last error): the negative
// codes our probe library's data-event calls return, and the device's own code for an address
// that does not fit the probe's 32-bit data events. The probe interface also knows codes made
// of bit 31 and one error bit (0x80000001 and up), which the text below reads too.
enum DATA_EVENT_ERRORS : I32
{
    DATA_EVENT_ERR_NONE = 0,
    DATA_EVENT_ERR_GENERIC = -1,        // refused without a more precise reason (or connection lost)
    DATA_EVENT_ERR_BAD_MASK = -2,       // the watched range is no aligned block
    DATA_EVENT_ERR_NO_VALUE_MATCH = -3, // a data value to match, which no comparator offers
    DATA_EVENT_ERR_NO_RESOURCE = -4,    // no free comparator on the target
    DATA_EVENT_ERR_ADDRESS_RANGE = -100,
};

// The text of a data-breakpoint entry's error code, as the breakpoint window logs it: "unknown
// error" for a negative code of the library that names nothing known; "" for 0 and for a
// flagged code without a known error bit.
const char *Const_GetDataEventErrorText(I32 code);

// ---- Interface speeds (values in Hz)

// "Automatic" for 0, "Adaptive" for 0xFFFF, "0" for a negative value, else the
// frequency text ("4 MHz") withUnit or the plain decimal number. The text lives in
// one static buffer, valid until the next call.
const char *Const_GetSpeedText(I32 speed, bool withUnit);

// 0 for "Automatic" or "Auto", 1000000 for "max", 0xFFFF for "Adaptive" (all
// ignoring case); else a number with an optional Hz/kHz/MHz/GHz unit, truncated to
// an integer; -1 when the text is no speed.
I32 Const_ParseSpeed(const char *text);
