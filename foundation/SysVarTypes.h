#pragma once

#include "foundation/Types.h"

// Value types of the system variables: each row of the system-variable table
// (foundation/SysVars.h) points to one of the six SYS_VAR_TYPE operation tables
// below. A type knows how wide the row's value slot is, how to write the current
// value as text and how to set it from text. The choice lists and ranges it
// checks against are the row's ValueSpec text, read anew on every call:
//
//   choice list  "Name=value,Name,Name=value..."  (value: 0x/0X hex, -decimal or
//                decimal after optional blanks; an item without a value, or with
//                a negative one, is the previous item's value + 1, the first 0;
//                "=" followed by "," or the end makes the list malformed)
//   range        "SysVarMin=<n>,SysVarMax=<n>"  (keys ignore case; numbers are
//                0x/0X hex or [blanks][-][blanks]decimal, accumulated in 32 bits)
//
// The operations use these members of SYS_VAR: Value and Saved (slot pointers,
// Saved may be null), ValueSpec (C string, may be null) and Type; and from the
// table: SysVar_ParseValue and SysVar_SetValue (the selection type falls back to
// them). Set tracking is done by SysVar_SetValueFromText, the one entry to Parse.

struct SYS_VAR;

// Result codes shared by all operations.
enum SysVarResult : int
{
    SYSVAR_OK = 0,
    SYSVAR_ERR_FAILED = -1,    // missing slot or buffer, no matching choice, text not accepted
    SYSVAR_ERR_NO_CHOICE = -2, // parse: negative text for unsigned; format: value without a choice
    SYSVAR_ERR_RANGE = -3,     // value outside the range
    SYSVAR_ERR_MALFORMED = -4, // malformed text or malformed ValueSpec
};

// Slot widths in bytes.
enum : int
{
    SYSVAR_SLOT_SIZE_32 = 4,
    SYSVAR_SLOT_SIZE_64 = 8,
    SYSVAR_STRING_SLOT_SIZE = 100,
    SYSVAR_CHOICE_NAME_MAX = 63, // choice names are compared and returned with at most this many
};

struct SYS_VAR_TYPE
{
    // Writes the text of the row's current value into `buffer` (always terminated,
    // at most capacity - 1 characters). `reserved` is always 0. 0 or a SysVarResult.
    int (*Format)(const SYS_VAR *row, int reserved, char *buffer, int capacity);
    // Sets the row's current value from `text`, and its saved copy as well when
    // alsoSaved > 0. A failure leaves both unchanged. 0 or a SysVarResult.
    int (*Parse)(SYS_VAR *row, int alsoSaved, const char *text);
    // "string selection", "unsigned int", "signed int", "string" or "unsigned long long"
    // (the interface-speed type reports "unsigned int").
    const char *(*TypeName)();
};

extern const SYS_VAR_TYPE SysVarType_Selection; // "string selection", 4 bytes
extern const SYS_VAR_TYPE SysVarType_U32;       // "unsigned int", 4 bytes
extern const SYS_VAR_TYPE SysVarType_I32;       // "signed int", 4 bytes
extern const SYS_VAR_TYPE SysVarType_Speed;     // "unsigned int", 4 bytes, interface-speed texts
extern const SYS_VAR_TYPE SysVarType_String;    // "string", 100 bytes
extern const SYS_VAR_TYPE SysVarType_U64;       // "unsigned long long", 8 bytes

// Width of a value slot of that type: 8, 100 or 4 (also for null).
int SysVarType_GetSlotSize(const SYS_VAR_TYPE *type);

// ---- ValueSpec grammar (usable without a row)

// Reads a range ValueSpec. 0 and both bounds as 32-bit patterns (read them as
// signed or unsigned as the type needs); SYSVAR_ERR_MALFORMED for any other text.
int SysVarSpec_ReadRange(const char *valueSpec, U32 *min, U32 *max);

// One item of a choice list, as the walk below yields it.
struct SYS_VAR_CHOICE
{
    char Name[SYSVAR_CHOICE_NAME_MAX + 1];
    I32 Value;
};

// Walks a choice list: start with *cursor = valueSpec and *previous = -1; each call
// fills `choice` and returns 1, returns 0 at the end of the list and
// SYSVAR_ERR_MALFORMED for a malformed item.
int SysVarSpec_NextChoice(const char **cursor, I32 *previous, SYS_VAR_CHOICE *choice);

// Value of the first choice named exactly `name` (case counts): 0 when found,
// SYSVAR_ERR_FAILED when none, SYSVAR_ERR_MALFORMED for a malformed list.
int SysVarSpec_FindChoiceValue(const char *valueSpec, const char *name, I32 *value);

// Name of the first choice of that value (cut to capacity - 1): 0 when found,
// SYSVAR_ERR_NO_CHOICE when none, SYSVAR_ERR_MALFORMED for a malformed list.
int SysVarSpec_FindChoiceName(const char *valueSpec, I32 value, char *name, int capacity);
