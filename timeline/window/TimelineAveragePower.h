#pragma once

// The Power legend's time average ("Show Time Average"): the mean current over the chosen time
// before the newest sample, or before the time under the mouse while the target is stopped and the
// pointer rests on the Power pane. Its two labels show only while an average time is chosen. GUI
// thread only.

#include "foundation/Types.h"

class CTimelineWindow;

// The Show Time Average entry as milliseconds: 0 (Off), 1, 2, 5, ... 1000; 0 for another index.
I64 Timeline_AverageTimeMsOfIndex(int index);

// "10 ms Average" and the mean of the samples in the time before the pane's reference time, three
// decimals (empty when no sample lies there); both hidden while Show Time Average is off.
void Timeline_UpdateAveragePowerLabels(CTimelineWindow *window, bool targetRunning);
// The same at most every TIMELINE_AVERAGE_LABEL_MS of the update's clock (`nowMs`).
void Timeline_UpdateAveragePowerLabelsWhenDue(CTimelineWindow *window, bool targetRunning, I64 nowMs);

enum : I64
{
    TIMELINE_AVERAGE_LABEL_MS = 200,
};
