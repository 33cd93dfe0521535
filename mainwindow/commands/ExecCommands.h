#pragma once

// The checks of Exec.Command's text before it reaches the probe library, which parses it
// against its own command grammar and refuses anything outside it. Here the text is only made
// safe to hand over: one line, no command separators, folder macros expanded inside argument
// values only. The Exec command handlers themselves are slots of CMainWindow (ExecCommands.cpp).

#include <QString>

// Why a probe command text is refused before it is sent; empty when it may be sent.
QString ExecCommand_CheckText(const QString &text);

// The text with the folder macros ("$(ProjectDir)" and the like) expanded in what follows the
// keyword (after its first blank or "="); the keyword itself is never expanded, and environment
// variables are not expanded anywhere.
QString ExecCommand_ExpandArguments(const QString &text);
