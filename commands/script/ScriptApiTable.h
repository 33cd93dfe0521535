#pragma once

// The script API table (ScriptApiTable.cpp, made by tools/script_api_table.py): one row per
// user action that a project script may call, in id order. Constant data.

enum : int
{
    SCRIPT_API_ROW_COUNT = 216,
    SCRIPT_API_MAX_ARGS = 8, // a script call passes at most this many argument words
};

struct SCRIPT_API_ROW
{
    int ActionId;
    const char *Tag;     // "VAPI::" + group + name + "Gen": names the command in string-check errors
    const char *Convert; // one conversion code per parameter (see the generator)
    const char *Widths;  // declared width in bytes per parameter, '0' for a string
};

extern const SCRIPT_API_ROW ScriptApi_Rows[SCRIPT_API_ROW_COUNT];
