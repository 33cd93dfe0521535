#pragma once

#include "commands/actions/UserActions.h"

#include <QList>
#include <QString>
#include <QStringList>

// The command language: a command name and its arguments cut out of a text (a prototype
// or a typed line), a typed line matched to a row, a call written back as text, and the
// command help.
//
// A typed line is in call form when it holds "(" outside double quotes: the name, optional
// blanks, "(", arguments separated by commas, ")" (text after the last ")" is ignored);
// otherwise in word form: the name, then arguments separated by blanks. Double quotes
// enclose a string argument; a separator, "(" or ")" inside them belongs to the argument.
// There are no escapes.
//
// GUI thread (the parser stores arguments in QActions, the help reads the links).

// The command name in `text`; empty when none. `found` (may be null) tells whether one was
// found.
QString ACTION_NameFromText(const QString &text, bool *found = nullptr);

// The arguments of `text`, without their enclosing quotes; `quoted` (may be null) receives
// one entry per argument telling whether it was written in double quotes.
QStringList ACTION_SplitArgs(const QString &text, QList<bool> *quoted = nullptr);

// Why a call cannot be written as text: an argument of a string parameter holds a double
// quote or a line break, which would end the string in a command line or project file.
enum ACTION_FORMAT_STATUS : int
{
    ACTION_FORMAT_OK = 0,
    ACTION_FORMAT_NO_NAME = 1,        // the row has no command name (the text is empty)
    ACTION_FORMAT_UNSAFE_ARGUMENT = 2 // refused; the text is empty
};

// The row's current call as command text: "Name (arg, ...);" or "Name();". String arguments
// are quoted (source locations in their canonical form), other arguments given as a script
// constant's name, a speed or unchanged. Empty for a row without name and for a refused
// call; `status` and `error` (may be null) tell which.
QString ACTION_FormatCallText(const USER_ACTION &row, ACTION_FORMAT_STATUS *status = nullptr,
                              QString *error = nullptr);

// The row a typed line calls, chosen by name or legacy name (ignoring case) and argument
// count; on success its arguments are stored in its QAction. On failure the sentinel row,
// `found` false and `error` "unknown command" or "wrong argument type: <argument>" (left
// unchanged when the line names no command at all).
USER_ACTION ACTION_ParseCommand(const QString &text, QString *error, bool *found);

// The command help: a rule, an empty line, the header, the rule, then one line per linked
// command in name order, columns at 0, 29, 56 and 76.
QStringList ACTION_GetHelpLines();

// The command name of each line that names a row (exact case); an empty entry for a line
// without name.
QStringList ACTION_GetCommandNamesOfLines(const QStringList &lines);

// The parameter declarations of a prototype, as ACTION_SplitArgs gives them.
QStringList ACTION_GetParamDecls(int id);
