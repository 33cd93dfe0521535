#pragma once

// How a graph pane reads its samples: one row of access functions per graph pane (Data, Power),
// registered by whoever owns the samples (the sample stores, or a test). The samples are not
// copied: curves and painters read them through the row at paint time. GUI thread only.

#include "foundation/Types.h"

// The answer of IndexAtTime when there is no sample to answer with.
constexpr U64 SAMPLE_INDEX_NONE = ~U64(0);

struct SAMPLE_ACCESS
{
    void *Context = nullptr;
    // Samples held now (index 0 is the oldest held).
    U64 (*Count)(void *context) = nullptr;
    // Samples the store can hold; older ones are dropped beyond it.
    U64 (*Capacity)(void *context) = nullptr;
    // The sample's time in picoseconds relative to the source's time zero.
    I64 (*TimeOf)(void *context, U64 index) = nullptr;
    // The raw value of a channel at a sample.
    double (*ValueOf)(void *context, U32 channel, U64 index) = nullptr;
    // The last sample at or before a relative time (0 before the first); SAMPLE_INDEX_NONE when
    // there are no samples.
    U64 (*IndexAtTime)(void *context, I64 time) = nullptr;
    // The display format (radix) of a channel; may be null (format 0).
    int (*ChannelFormat)(void *context, U32 channel) = nullptr;
};

// The row of a graph pane (0 Data, 1 Power); an empty row (all null) reads as no samples.
void Plot_SetSampleAccess(int pane, const SAMPLE_ACCESS &access);

// A store that is module state answers through plain functions: each entry means what the row's
// entry of the same name means (ChannelFormat may be null). The record must outlive its use.
struct SAMPLE_STORE_FUNCS
{
    U64 (*Count)();
    U64 (*Capacity)();
    I64 (*TimeOf)(U64 index);
    double (*ValueOf)(U32 channel, U64 index);
    U64 (*IndexAtTime)(I64 time);
    int (*ChannelFormat)(U32 channel);
};
// The pane's row made from such a store; null empties the row.
void Plot_SetSampleStore(int pane, const SAMPLE_STORE_FUNCS *store);
const SAMPLE_ACCESS &Plot_GetSampleAccess(int pane);

// The row's answers, with an empty row or a pane outside the table reading as no samples.
U64 SampleAccess_Count(int pane);
U64 SampleAccess_Capacity(int pane);
I64 SampleAccess_TimeOf(int pane, U64 index);
double SampleAccess_ValueOf(int pane, U32 channel, U64 index);
U64 SampleAccess_IndexAtTime(int pane, I64 time);
int SampleAccess_ChannelFormat(int pane, U32 channel);
