/*
 * Places the three panes on one time axis, derives their visible ranges from that, and collects
 * task-switch addresses. A range query reads the user offsets from the registered view states,
 * runs Timeline_AlignPanes, then clips the requested times to the result. The alignment also has
 * side effects: it hands pane starts to the sampling services and keeps the newest sample time,
 * which the trace store fetches through the TraceRunTime callback. Timeline_SetAlignmentInputs
 * installs that callback, so it has to run before the trace store can ask. The address functions
 * share nothing with the alignment and only append to the caller's record.
 */
#include "timeline/window/TimelineAlignment.h"

#include "commands/script/ContextSwitchSymbols.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/SysVars.h"
#include "program/model/queries/SymAttributes.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/sampling/SampleTimeTexts.h"
#include "trace/store/InstTrace.h"

#include <QVariant>

#include <algorithm>

namespace {

constexpr double PS_PER_SECOND = 1e12;

TIMELINE_ALIGNMENT_INPUTS g_Inputs; // GUI thread only
U64 g_RunTimeMs = 0;
I64 g_NewestSampleTime = 0; // M of the last alignment, read by the trace store's time conversion

// The time of a graph pane's newest sample relative to its oldest; 0 without samples (the stores
// are not asked about an index before their first sample).
I64 NewestSampleTime(int pane)
{
    const U64 count = SampleAccess_Count(pane);
    return count ? SampleAccess_TimeOf(pane, count - 1) : 0;
}

// Read from the preference on each call, so a changed setting takes effect at the next alignment.
int TimeOrigin()
{
    return int(SysVar_GetValue(SysVar_GetRow(PREF_TIMELINE_TIME_ORIGIN)));
}

// The trace store converts positions to times with the same origin the panes are aligned to, or
// the Code pane's bars land where the pane's range is not.
void FollowTimeOriginInTrace()
{
    InstTrace_SetTimeOrigin(TimeOrigin() == TIMELINE_ORIGIN_PROGRAM_START ? INST_TRACE_ORIGIN_PROGRAM_START
                                                                          : INST_TRACE_ORIGIN_HALT);
}

// Callback for the trace store. The offset is the one from the last Timeline_AlignPanes call, not
// a fresh measurement.
void TraceRunTime(I64 *traceOffset, U64 *runTimeMs)
{
    *traceOffset = g_NewestSampleTime;
    *runTimeMs = g_RunTimeMs;
}

// Addresses beyond the list's room are dropped silently; the count never passes
// CONTEXT_SWITCH_MAX_ADDRS.
void AddAddress(U32 *count, U64 *list, U64 address)
{
    if (*count < CONTEXT_SWITCH_MAX_ADDRS)
        list[(*count)++] = address;
}

} // namespace

// The struct is copied but the view states are not: they are read again at each alignment and must
// outlive their registration here.
void Timeline_SetAlignmentInputs(const TIMELINE_ALIGNMENT_INPUTS &inputs)
{
    g_Inputs = inputs;
    InstTrace_SetRunTimeSource(TraceRunTime);
    FollowTimeOriginInTrace();
}

void Timeline_SetRunTimeMs(U64 milliseconds)
{
    g_RunTimeMs = milliseconds;
}

U64 Timeline_GetRunTimeMs()
{
    return g_RunTimeMs;
}

// Subtracts the timestamp at the start of the newest block from the newest one and divides by the
// CPU clock: 168000 ticks at 168 MHz give 1e9 ps, which is 1 ms.
I64 Timeline_GetTraceDuration()
{
    double now = 0, first = 0;
    InstTrace_GetInstTimestamp(TRACE_INDEX_F(-1.0), &now, nullptr);
    const U64 newestBlock = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(0));
    if (InstTrace_GetNumTimestamps() > 0)
        InstTrace_GetInstTimestamp(TRACE_INDEX_F(double(newestBlock) - 1.0), &first, nullptr);
    else
        first = double(InstTrace_GetNumInsts() - newestBlock);
    // A clock reported as 0 counts as 1, which keeps the division finite.
    const U64 clock = std::max<U64>(InstTrace_GetCpuClock(), 1);
    return I64((now - first) * PS_PER_SECOND / double(clock));
}

// Each pane ends at the common time t and starts its own duration earlier. With origin CPU Halt,
// no offsets and durations of 5 s Data, 3 s Power and 2 s Code, the starts are -5, -3 and -2 s,
// the ends 0, and the pane offsets 0, 2 and 3 s.
TIMELINE_ALIGNMENT Timeline_AlignPanes(const I64 userOffset[2])
{
    TIMELINE_ALIGNMENT a;
    const I64 e = NewestSampleTime(PLOT_PANE_DATA);
    const I64 p = NewestSampleTime(PLOT_PANE_POWER);
    const I64 h = Timeline_GetTraceDuration();
    a.NewestSampleTime = std::max(e, p);
    g_NewestSampleTime = a.NewestSampleTime;
    // The preference may have changed since the last alignment.
    FollowTimeOriginInTrace();
    I64 t = 0;
    // The run time stands in only when neither pane has a newest sample time above 0.
    if (TimeOrigin() == TIMELINE_ORIGIN_PROGRAM_START)
        t = a.NewestSampleTime > 0 ? a.NewestSampleTime : I64(g_RunTimeMs * U64(SAMPLE_PS_PER_MS));
    a.Start[PLOT_PANE_DATA] = t - e + userOffset[0];
    a.End[PLOT_PANE_DATA] = t + userOffset[0];
    a.Start[PLOT_PANE_POWER] = t - p + userOffset[1];
    a.End[PLOT_PANE_POWER] = t + userOffset[1];
    a.Start[PLOT_PANE_CODE] = t - h;
    a.End[PLOT_PANE_CODE] = t;
    a.EarliestStart = std::min({a.Start[0], a.Start[1], a.Start[2]});
    a.LatestEnd = std::max({a.End[0], a.End[1], a.End[2]});
    // No start lies before the earliest one, so the difference is never negative and fits U64.
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        a.PaneOffset[pane] = U64(a.Start[pane] - a.EarliestStart);
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    // The service is optional. The Code pane is not reported here, as it has no sample store
    // offset to set.
    if (sampling.SetTimeOffset) {
        sampling.SetTimeOffset(PLOT_PANE_DATA, a.Start[PLOT_PANE_DATA]);
        sampling.SetTimeOffset(PLOT_PANE_POWER, a.Start[PLOT_PANE_POWER]);
    }
    return a;
}

namespace {

TIMELINE_ALIGNMENT AlignWithViewOffsets()
{
    const I64 offsets[2] = {g_Inputs.DataView ? g_Inputs.DataView->SourceShift : 0,
                            g_Inputs.PowerView ? g_Inputs.PowerView->SourceShift : 0};
    return Timeline_AlignPanes(offsets);
}

} // namespace

// Run for the side effects of the alignment; the returned placement is dropped.
void Timeline_UpdatePaneOffsets()
{
    AlignWithViewOffsets();
}

// The start and end are read as well as written: a limit constant asks for the full extent,
// another value is clipped to it. Only paneOffset may be null. An unknown pane gets offset 0 and
// values 0 to 1.
void Timeline_GetViewRange(int pane, I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset)
{
    const TIMELINE_ALIGNMENT a = AlignWithViewOffsets();
    const bool known = pane >= 0 && pane < PLOT_PANE_COUNT;
    if (paneOffset)
        *paneOffset = known ? a.PaneOffset[pane] : 0;
    *start = *start == TIMELINE_NO_LOWER_LIMIT ? a.EarliestStart : std::max(*start, a.EarliestStart);
    *end = *end == TIMELINE_NO_UPPER_LIMIT ? a.LatestEnd : std::min(*end, a.LatestEnd);
    // These defaults stand when no value source is registered. A flat curve, say 3 to 3, is
    // widened to 3 to 4 so that the value axis has an extent.
    double low = 0, high = 1;
    if (known && g_Inputs.ValueRange)
        g_Inputs.ValueRange(pane, *start, *end, &low, &high);
    *yMin = low;
    *yMax = high == low ? low + 1 : high;
}

void DataPane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset)
{
    Timeline_GetViewRange(PLOT_PANE_DATA, start, end, yMin, yMax, paneOffset);
}

void PowerPane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset)
{
    Timeline_GetViewRange(PLOT_PANE_POWER, start, end, yMin, yMax, paneOffset);
}

void CodePane_GetViewRange(I64 *start, I64 *end, double *yMin, double *yMax, U64 *paneOffset)
{
    Timeline_GetViewRange(PLOT_PANE_CODE, start, end, yMin, yMax, paneOffset);
}

void Timeline_GetContextSwitchAddrs(CONTEXT_SWITCH_ADDRS *record)
{
    if (!record)
        return;
    *record = CONTEXT_SWITCH_ADDRS{};
    // The record was cleared just above because the fill functions append to its current counts.
    Timeline_GetContextSwitchSymbolAddrs(record);
    if (record->NumAddrs == 0 && record->NumFuncAddrs == 0)
        Timeline_GetPluginContextSwitchAddrs(record);
}

void Timeline_GetContextSwitchSymbolAddrs(CONTEXT_SWITCH_ADDRS *record)
{
    const QStringList symbols = ContextSwitch_GetSymbols();
    for (const QString &text : symbols) {
        // An unsigned number in C notation (base 0: "0x" hexadecimal, a leading 0 octal).
        bool isNumber = false;
        const U64 number = text.trimmed().toULongLong(&isNumber, 0);
        if (isNumber) {
            AddAddress(&record->NumAddrs, record->aAddr, number);
            continue;
        }
        // Text that is no number is evaluated as an expression; one that yields no valid symbol,
        // or the all-ones address, is skipped without ending the loop.
        const CSymbol symbol = Expr_Evaluate(text);
        if (!symbol.IsValid())
            continue;
        const U64 address = symbol.GetAddress();
        if (address == ~U64(0))
            continue;
        if (ELF_IsFunction(symbol.GetHandle()))
            AddAddress(&record->NumFuncAddrs, record->aFuncAddr, address);
        else
            AddAddress(&record->NumAddrs, record->aAddr, address);
    }
}

// Both sources are asked. The native addresses stay when the script is not loaded, lacks the entry
// or fails.
void Timeline_GetPluginContextSwitchAddrs(CONTEXT_SWITCH_ADDRS *record)
{
    QList<U32> native;
    if (OSPluginHost_IsLoaded() && OSPluginHost_GetContextSwitchAddrs(&native) == 0) {
        // The host's record has room for 19; never trust a longer answer.
        const qsizetype count = std::min<qsizetype>(native.size(), TIMELINE_NATIVE_SWITCH_ADDRS);
        for (qsizetype i = 0; i < count; ++i)
            AddAddress(&record->NumFuncAddrs, record->aFuncAddr, native[i]);
    }
    CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    if (!scripts || !scripts->IsLoaded(JS_SCRIPT_OS) ||
        !scripts->IsEntryPresent(JS_ENTRY_GET_CONTEXT_SWITCH_ADDRS))
        return;
    QVariant result;
    if (scripts->CallFunction(JS_SCRIPT_OS, JS_ENTRY_GET_CONTEXT_SWITCH_ADDRS, {}, &result) != JS_OK)
        return;
    const QVariantList list = result.toList();
    // After a successful call the list starts over, so the script's answer, even an empty one,
    // replaces the native addresses.
    record->NumFuncAddrs = 0;
    for (const QVariant &value : list)
        AddAddress(&record->NumFuncAddrs, record->aFuncAddr, value.toULongLong());
}
