#pragma once

// The timeline's Data pane served by the data sample store and the data-sampling window: the
// pane's sample row reads the store (values, times, the sample at a time, each expression's
// display format), the Data entries of the timeline's sampling services reach the store and the
// window (time offset, uniform spacing, clearing, the set-up's change signal), and the curves
// take the colours the user file gave the expressions. GUI thread only.

// Registers all of it; called once at start-up.
void DataSampling_RegisterTimelineServices();
