// Shared by the files that implement the exported functions.
#pragma once

#include "core/log.h"
#include "core/session.h"
#include "vorta_api.h"

// Takes the session lock for an exported call; returns `failure` when another thread holds it too long.
#define VORTA_LOCK_OR_RETURN(failure)                                                                        \
    ::vorta::SessionLock sessionLock(::vorta::session_lockModeForThisThread());                              \
    if (!sessionLock.acquired()) {                                                                           \
        return failure;                                                                                      \
    }                                                                                                        \
    ::vorta::Session &s = ::vorta::session_get()

namespace vorta {

// Runs one probe command; 0, or -1 with the reason in *error.
int commands_execute(Session &s, const std::string &line, std::string *error);

// Inserts every breakpoint and data event that was set while not connected (at Connect).
void breakpoints_insertPending(Session &s);
// Inserts one breakpoint by its type flags (the target must be halted); removes one.
int breakpoints_insert(Session &s, BreakpointEntry &bp);
int breakpoints_remove(Session &s, BreakpointEntry &bp);

// Puts the vector-catch breakpoints on the current handler addresses (after connect, reset and
// download, when handlers may have moved). 0, or negative when a handler cannot be caught.
int vectorcatch_apply(Session &s);

} // namespace vorta
