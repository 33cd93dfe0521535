#pragma once

// The project user-file lines of the watched-data windows: one line per watched expression,
//   WatchedExpression="<text>", RefreshRate=<Hz>, DisplayFormat=<constant>, MemoryZone="<zone>",
//   Window=<name>
// The optional keys are written only when set. A quoted value runs to the quote that is followed
// by a comma or the end of the line, so expressions holding "==", "!=", commas or quotes of their
// own come back unchanged. Pure text functions; any thread.

#include "foundation/Types.h"

#include <QString>
#include <QStringList>

struct WATCH_USER_LINE
{
    QString Expression;
    I32 RefreshRate = 0;   // Hz; -1 when the text cannot be read, 0 when absent
    I32 DisplayFormat = 0; // a DISPLAY_FORMAT_ value; -1 when unreadable, 0 when absent
    QString MemoryZone;    // empty: the default zone
    QString Window;        // empty when the line names none
    bool HasWindow = false;
};

// The window a line without a Window key belongs to.
inline constexpr const char *WATCH_USER_LINE_DEFAULT_WINDOW = "Watched Data 1";
inline constexpr const char *WATCH_USER_LINE_KEY = "WatchedExpression";

// The line of one record (the window name is written as it is).
QString WatchUserLine_Format(const WATCH_USER_LINE &line);
// False when the text is no WatchedExpression line.
bool WatchUserLine_Parse(const QString &text, WATCH_USER_LINE *line);
// Whether a parsed line belongs to the window of that name.
bool WatchUserLine_BelongsTo(const WATCH_USER_LINE &line, const QString &windowName);
// The lines of a user file's text that belong to the window, in file order (at most maxCount).
QList<WATCH_USER_LINE> WatchUserLine_ParseAll(const QStringList &fileLines, const QString &windowName,
                                              int maxCount);
