#pragma once

#include "commands/script/ScriptApiTable.h"
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

// The script API: what a project script's call of a command does. Every script-callable
// user action has one entry of the same signature (the call's 64-bit argument words and
// their count); the entry checks the string arguments (they must be texts in the script
// heap), turns the words into the argument texts the command handler parses, refuses a
// restricted-mode call before anything runs, and runs the action through the registry as a
// script call. The result is the action's 64-bit result; -1 when it could not run.
//
// GUI thread only; no state of its own.

typedef I64 (*SCRIPT_API_ENTRY)(const I64 *words, int count);

// The entry of an action; null for an action scripts cannot call.
SCRIPT_API_ENTRY ScriptApi_GetEntry(int actionId);
// The table row of an action; null when it has no entry.
const SCRIPT_API_ROW *ScriptApi_FindRow(int actionId);

// What every entry does: the call of `actionId` with `count` argument words.
I64 ScriptApi_Call(int actionId, const I64 *words, int count);

// The argument texts of a call, one per word present (pointers are checked first).
// False, with nothing filled, when a string argument is not a text of the script heap.
bool ScriptApi_FormatArgs(const SCRIPT_API_ROW &row, const I64 *words, int count, QStringList *texts);

// "0x" and two upper-case hexadecimal digits per byte of the target's address size.
QString ScriptApi_FormatAddress(U64 address);
