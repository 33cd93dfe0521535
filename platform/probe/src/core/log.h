// Log, warning and error callbacks and the optional log file. Lines are queued and handed to the
// callbacks only when the calling thread leaves the library, never while the session lock is held,
// so a handler may call back in.
#pragma once

#include "backends/backend.h"
#include "vorta_api.h"

#include <string>

namespace vorta {

void log_setHandler(LogLevel level, VORTA_LOG_FUNC *handler);
// Queues one line (control characters become blanks). Any thread.
void log_post(LogLevel level, const std::string &line);
// Hands the queued lines to the callbacks; called when a thread leaves the library.
void log_flush();
// Opens the log file: absolute path, no ".." component, append only, no symbolic link, mode 0600,
// a regular file owned by this user; never truncated. Empty path closes it. 0 or -1 with *error.
int log_openFile(const char *path, std::string *error);
void log_closeFile();
// Forgets handlers and queued lines (tests).
void log_reset();

} // namespace vorta
