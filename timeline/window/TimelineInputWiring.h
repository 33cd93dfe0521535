#pragma once

// The timeline's panes get their input handlers here: a CPlotInputHandler for Data and Power and a
// CTimelineInputHandler for Code, each bound to the pane's view state, the window's controls, the
// pane's range function and painter. Registered with Timeline_SetInputHandlerFactory at start-up.

#include "timeline/window/TimelineServices.h"

// The handler of one pane; its controls record is module state that lives as long as the program
// (the window is built once). GUI thread only.
QObject *Timeline_MakePaneInputHandler(const TIMELINE_PANE_SETUP &setup);
