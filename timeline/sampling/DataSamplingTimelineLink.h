#pragma once

// The timeline's Data pane served by the data sample store and the data-sampling window: the
// pane's sample row reads the store (values, times, the sample at a time, each expression's
// display format), the Data entries of the timeline's sampling services reach the store and the
// window (time offset, uniform spacing, clearing, the set-up's change signal), and the curves
// take the colours the user file gave the expressions. GUI thread only.

// Registers all of it; called once at start-up.
void DataSampling_RegisterTimelineServices();

// The Setup page's statistics brought up to date while the timeline's periodic update does not
// tick (no timeline window, or a hidden one): the Data curves are made when they no longer match
// the set-up's expressions, then take in the samples they have not taken yet. Each sample enters
// them once, whether this or the timeline takes it (GraphIntake.h); only new samples cost work.
// Nothing happens until the Data pane reads the store (DataSampling_RegisterTimelineServices).
void DataSampling_UpdateCurveStatistics();
