#pragma once

// How the plot input handlers react to window events and pane actions (see PlotInputHandler.h):
// presses, drags and clicks place the cursor, drag markers, select, pan; keys step the cursor,
// zoom and end offset mode; the wheel scrolls or zooms the focused pane by the wheel preference.

#include <QEvent>

// The preference "Mouse wheel action" for a wheel turn without modifiers.
enum PLOT_WHEEL_MODE : int
{
    PLOT_WHEEL_MODE_SCROLL = 0,
    PLOT_WHEEL_MODE_ZOOM = 1,
    PLOT_WHEEL_MODE_NONE = 2,
};

// The event the timeline window sends itself when every pane must be laid out again (data or a
// setting changed the panes' geometry); the handlers lay out on it without repainting.
QEvent::Type PlotInput_RelayoutEventType();
