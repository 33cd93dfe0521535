#pragma once

// The view state of one timeline pane (Data, Power or Code): what the pane shows and where. The
// timeline window and the pane's input handler keep it up to date; the painters only read it.
// Times are signed picoseconds on the panes' common axis unless said otherwise; values are in the
// unit of the pane's curves (call levels for the Code pane). GUI thread only.

#include "foundation/Types.h"

enum PLOT_PANE : int
{
    PLOT_PANE_DATA = 0,
    PLOT_PANE_POWER = 1,
    PLOT_PANE_CODE = 2,
    PLOT_PANE_COUNT = 3,
};

// Which kinds of info box appear (the bits of PREF_TIMELINE_CURSOR_LABELS); the offset box always
// appears.
enum PLOT_CURSOR_LABEL_BITS : U32
{
    PLOT_LABEL_CURSOR = 1,
    PLOT_LABEL_HOVER = 2,
    PLOT_LABEL_REFERENCES = 4,
};

// The Code pane's time-stamp selector.
enum PLOT_TIME_STAMP_MODE : I32
{
    PLOT_TIME_STAMPS_TIME = 0,
    PLOT_TIME_STAMPS_CYCLES = 1,
};

constexpr I32 PLOT_CURSOR_FREE = -1; // CursorLock: the cursor is not held in the viewport

struct PLOT_VIEW_STATE
{
    I64 CursorTime;
    I32 CursorX;
    I64 HoverTime;
    I32 HoverX;
    I64 OffsetTime; // the offset anchor, valid while OffsetMode
    I32 OffsetX;
    I64 ViewportLeft;
    I64 ViewportRight; // ViewportLeft + ViewportWidth
    I64 ViewportWidth;
    double ViewportTop; // ViewportBottom + ViewportHeight
    double ViewportBottom;
    double ViewportHeight;
    I64 ScrollMin, ScrollMax; // smallest and largest allowed ViewportLeft
    I64 ScrollAreaWidth;
    double YScrollMax, YScrollMin;
    double YScrollHeight;
    double UserYMax, UserYMin;
    I64 DataStart;
    I64 DataEnd;
    I64 DataWidth; // 0: no data (no cursor, references, hover line or zero line are drawn)
    double DataTop, DataBottom;
    double DataHeight;
    I64 SelStart;
    I32 SelStartX;
    I64 SelEnd;
    I32 SelEndX;
    I64 SelLength;
    U32 SelWidth;          // pixels; 0 = no selection
    I64 DivisionTime;      // time per time-axis division
    double YDivisionValue; // value step between horizontal grid lines; 0 = none
    double YDivisionPixels;
    I64 SourceShift;
    I64 SourceOffset;   // a sample of own time t lies at DataStart + SourceOffset + t
    double PixelWidth;  // time per pixel
    double PixelHeight; // value per pixel
    double TimePerScrollUnit, ScrollUnitsPerTime, ValuePerScrollUnit, ScrollUnitsPerValue;
    I32 CursorLock; // percentage of the viewport width the cursor is held at, or PLOT_CURSOR_FREE
    U8 MarkerDrag;
    U8 OffsetOwner;
    U8 OffsetMode;
    U8 DrawPoints;
    U8 ManualYScale;
    U8 IsCodePane;
    U8 TimeAxisHidden; // a pane below this one carries the time axis
    U8 PaneAbove;      // a pane above this one draws the info boxes and the top arrow heads
    U8 UserYRange;
    I32 TimeStampMode; // PLOT_TIME_STAMP_MODE
};
