#pragma once

// Argument readers of the Watch and per-item Edit commands (the handlers are CMainWindow slots).
// GUI thread.

#include "foundation/Types.h"

#include <QString>

// A display format text: a DISPLAY_FORMAT_ constant or its number; false for anything else.
bool WatchCommand_ParseDisplayFormat(const QString &text, int *format);
// A refresh-rate text: "off" (any case) is 0, else a speed ("2", "2 Hz", a speed constant);
// negative when unreadable.
I32 WatchCommand_ParseRefreshRate(const QString &text);
