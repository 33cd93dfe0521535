#pragma once

// Timeline.Reset: after the user's yes, empties what the timeline shows (data and power samples,
// instruction trace, code-profile counters and statistics); a no marks the call canceled. The
// handler is a slot of CMainWindow (TimelineCommands.cpp). GUI thread only.

enum TIMELINE_COMMAND_IDS : int
{
    ACTION_ID_TIMELINE_RESET = 82,
};

// Empties the timeline's data; the timeline registers it at start-up. Until then Timeline.Reset
// asks and then has nothing to empty. Null removes it.
typedef void (*TIMELINE_RESET_FN)();
void TimelineCommands_SetDataResetter(TIMELINE_RESET_FN resetter);
// Empties the timeline's data without asking (what Timeline.Reset does after a yes); nothing
// while no resetter is registered.
void TimelineCommands_ResetData();
