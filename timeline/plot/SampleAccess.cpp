/*
 * Routes the graph panes' sample reads through a table with one row of function pointers per pane.
 * A row is set directly or built from a SAMPLE_STORE_FUNCS record, whose address then travels as
 * the row's context to thin adapters that call its plain functions. The readers at the end turn an
 * empty row or a pane outside the table into neutral answers.
 */
#include "timeline/plot/SampleAccess.h"

#include "timeline/plot/PlotViewState.h"

namespace {

// Counts on Data and Power being 0 and 1, which gives two rows; the Code pane (2) has none.
constexpr int GRAPH_PANES = PLOT_PANE_POWER + 1;
SAMPLE_ACCESS g_Access[GRAPH_PANES];
const SAMPLE_ACCESS g_NoAccess;

const SAMPLE_ACCESS &Row(int pane)
{
    return pane >= 0 && pane < GRAPH_PANES ? g_Access[pane] : g_NoAccess;
}

// The row's entries over a SAMPLE_STORE_FUNCS record (the context).
const SAMPLE_STORE_FUNCS &Store(void *context)
{
    return *static_cast<const SAMPLE_STORE_FUNCS *>(context);
}

U64 StoreCount(void *context)
{
    return Store(context).Count();
}

U64 StoreCapacity(void *context)
{
    return Store(context).Capacity();
}

I64 StoreTimeOf(void *context, U64 index)
{
    return Store(context).TimeOf(index);
}

double StoreValueOf(void *context, U32 channel, U64 index)
{
    return Store(context).ValueOf(channel, index);
}

U64 StoreIndexAtTime(void *context, I64 time)
{
    return Store(context).IndexAtTime(time);
}

int StoreChannelFormat(void *context, U32 channel)
{
    const SAMPLE_STORE_FUNCS &store = Store(context);
    // The adapter is registered even when the record has no such function, so the null test has to
    // happen here.
    return store.ChannelFormat ? store.ChannelFormat(channel) : 0;
}

} // namespace

void Plot_SetSampleAccess(int pane, const SAMPLE_ACCESS &access)
{
    if (pane >= 0 && pane < GRAPH_PANES)
        g_Access[pane] = access;
}

void Plot_SetSampleStore(int pane, const SAMPLE_STORE_FUNCS *store)
{
    // Starts with every entry null, so a null store registers an empty row.
    SAMPLE_ACCESS access;
    if (store) {
        // The cast only fits the record into the void context; Store() reads it back as const.
        access.Context = const_cast<SAMPLE_STORE_FUNCS *>(store);
        access.Count = StoreCount;
        access.Capacity = StoreCapacity;
        access.TimeOf = StoreTimeOf;
        access.ValueOf = StoreValueOf;
        access.IndexAtTime = StoreIndexAtTime;
        access.ChannelFormat = StoreChannelFormat;
    }
    Plot_SetSampleAccess(pane, access);
}

const SAMPLE_ACCESS &Plot_GetSampleAccess(int pane)
{
    return Row(pane);
}

U64 SampleAccess_Count(int pane)
{
    const SAMPLE_ACCESS &row = Row(pane);
    return row.Count ? row.Count(row.Context) : 0;
}

U64 SampleAccess_Capacity(int pane)
{
    const SAMPLE_ACCESS &row = Row(pane);
    return row.Capacity ? row.Capacity(row.Context) : 0;
}

I64 SampleAccess_TimeOf(int pane, U64 index)
{
    const SAMPLE_ACCESS &row = Row(pane);
    // The index is checked against the count at the time of the call, so a stale index reads as 0.
    return row.TimeOf && index < SampleAccess_Count(pane) ? row.TimeOf(row.Context, index) : 0;
}

double SampleAccess_ValueOf(int pane, U32 channel, U64 index)
{
    const SAMPLE_ACCESS &row = Row(pane);
    return row.ValueOf && index < SampleAccess_Count(pane) ? row.ValueOf(row.Context, channel, index) : 0.0;
}

U64 SampleAccess_IndexAtTime(int pane, I64 time)
{
    const SAMPLE_ACCESS &row = Row(pane);
    if (!row.IndexAtTime || SampleAccess_Count(pane) == 0)
        return SAMPLE_INDEX_NONE;
    return row.IndexAtTime(row.Context, time);
}

int SampleAccess_ChannelFormat(int pane, U32 channel)
{
    const SAMPLE_ACCESS &row = Row(pane);
    return row.ChannelFormat ? row.ChannelFormat(row.Context, channel) : 0;
}
