#pragma once

// The script commands: Script.Exec runs a function of the project script with integer
// parameters, Script.DefineConst names a value for commands and scripts, and
// OS.AddContextSwitchSymbol records a context-switch symbol for the OS awareness. The handlers
// are CMainWindow slots (ScriptCommands.cpp). GUI thread only.

#include <QString>

// The call form Script.Exec's failure lines point the user to.
inline const char *const SCRIPT_EXEC_SYNTAX = "Script.Exec(<funcname> [,<para1>, <para2>,...])";

// Whether `name` may name a new script constant: a C identifier that no constant of the
// program's own table has. Empty when it may, else why not.
QString ScriptCommands_CheckConstantName(const QString &name);
