#pragma once

#include <QString>

// Reading a project script's code as code: comments and string literals do not count.

// The text with the contents of comments ("//" to the line end, "/* */") and of string and
// character literals replaced by blanks, line breaks kept, so that positions stay the same.
QString ProjectScript_BlankCommentsAndStrings(const QString &text);
// The body of OnProjectLoad in `scriptText`, comments and literals blanked; empty without one.
QString ProjectScript_OnProjectLoadCode(const QString &scriptText);
// Whether `code` calls the command: its name as a whole word followed by "(".
bool ProjectScript_CallsCommand(const QString &code, const QString &commandName);
