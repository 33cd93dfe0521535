#pragma once

// Argument readers of the Edit commands that set variables, preferences, colours and fonts (the
// handlers are CMainWindow slots). GUI thread.

#include <QColor>
#include <QString>

// A colour text: a colour name as QColor reads it ("red", "#ff0000", "#80ff0000"), else an
// unsigned number with a C prefix taken as ARGB. False (colour untouched) for anything else.
bool EditCommand_ParseColor(const QString &text, QColor *color);
// The colour as the command echoes it: "0x" and eight upper-case hexadecimal ARGB digits.
QString EditCommand_ColorText(const QColor &color);
