#include "timeline/plot/GraphCurves.h"

#include "timeline/plot/SampleAccess.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

struct GRAPH_PANE_TABLE
{
    TIMELINE_GRAPH Curves[GRAPH_MAX_CURVES];
    int Count = 0;
};

GRAPH_PANE_TABLE g_Panes[GRAPH_PANE_COUNT];
const TIMELINE_GRAPH g_NoCurve{};

bool IsPane(int pane)
{
    return pane >= 0 && pane < GRAPH_PANE_COUNT;
}

TIMELINE_GRAPH *Curve(int pane, int curve)
{
    if (!IsPane(pane) || curve < 0 || curve >= g_Panes[pane].Count)
        return nullptr;
    return &g_Panes[pane].Curves[curve];
}

QColor AutomaticColor(int index, int curves)
{
    const int hue = int(double(index % (curves + 1)) * 255.0 / double(curves + 1));
    return QColor::fromHsv(hue, 240, 160, 255);
}

double Raw(const TIMELINE_GRAPH &g, U64 index)
{
    return SampleAccess_ValueOf(g.Source, g.Channel, index);
}

double Scaled(const TIMELINE_GRAPH &g, double value)
{
    return g.Scale == 1.0 || g.Scale == 0.0 ? value : value * g.Scale;
}

// Samples the buckets cover.
I64 CoveredSamples(const TIMELINE_GRAPH &g)
{
    const size_t n = g.Buckets.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return g.Buckets[0].Count;
    return g.Buckets.front().Count + g.Buckets.back().Count + GRAPH_BUCKET_SAMPLES * I64(n - 2);
}

// The bucket of a sample: the last starting at or before it; -1 before the first or without.
I64 BucketOf(const TIMELINE_GRAPH &g, U64 index)
{
    if (g.Buckets.empty() || index < U64(std::max<I64>(0, g.Buckets.front().FirstIndex)))
        return -1;
    auto after = std::upper_bound(g.Buckets.begin(), g.Buckets.end(), index,
                                  [](U64 x, const SAMPLE_BUCKET &b) { return I64(x) < b.FirstIndex; });
    return I64(after - g.Buckets.begin()) - 1;
}

void Widen(double value, double *min, double *max)
{
    *min = std::min(*min, value);
    *max = std::max(*max, value);
}

void RecomputeBucket(const TIMELINE_GRAPH &g, SAMPLE_BUCKET &bucket)
{
    bucket.Min = bucket.Max = Raw(g, U64(bucket.FirstIndex));
    for (I64 i = 1; i < bucket.Count; i++)
        Widen(Raw(g, U64(bucket.FirstIndex + i)), &bucket.Min, &bucket.Max);
}

void RebuildBuckets(TIMELINE_GRAPH &g)
{
    g.Buckets.clear();
    const U64 count = SampleAccess_Count(g.Source);
    g.Buckets.reserve(size_t(count / GRAPH_BUCKET_SAMPLES + 1));
    for (U64 first = 0; first < count; first += U64(GRAPH_BUCKET_SAMPLES)) {
        SAMPLE_BUCKET bucket{I64(first), I64(std::min<U64>(U64(GRAPH_BUCKET_SAMPLES), count - first)), 0, 0};
        RecomputeBucket(g, bucket);
        g.Buckets.push_back(bucket);
    }
}

// Samples the store dropped since the curve's samples were last taken in: the buckets covered
// the held samples up to the one before `first`, which now lies at `first` - 1.
I64 DroppedBefore(const TIMELINE_GRAPH &g, U64 first)
{
    return CoveredSamples(g) - I64(first);
}

// Shifts the buckets onto the store's present indexes after it dropped its `dropped` oldest
// samples: the buckets wholly gone go, a partly dropped first one is trimmed and recomputed.
void DropOldestBuckets(TIMELINE_GRAPH &g, I64 dropped)
{
    for (SAMPLE_BUCKET &bucket : g.Buckets)
        bucket.FirstIndex -= dropped;
    auto firstKept = std::find_if(g.Buckets.begin(), g.Buckets.end(),
                                  [](const SAMPLE_BUCKET &b) { return b.FirstIndex + b.Count > 0; });
    g.Buckets.erase(g.Buckets.begin(), firstKept);
    if (!g.Buckets.empty() && g.Buckets.front().FirstIndex < 0) {
        SAMPLE_BUCKET &front = g.Buckets.front();
        front.Count += front.FirstIndex;
        front.FirstIndex = 0;
        RecomputeBucket(g, front);
    }
}

// `dropped`: DroppedBefore(g, first), taken before the batch.
void UpdateBuckets(TIMELINE_GRAPH &g, U64 first, U64 count, I64 dropped)
{
    if (count == 0)
        return;
    const U64 held = SampleAccess_Count(g.Source);
    const U64 capacity = SampleAccess_Capacity(g.Source);
    // A batch larger than what the store holds, or one that reaches past its newest sample, cannot
    // be appended index by index: rebuild from what is held.
    if (first + count > held || (capacity != 0 && count > capacity)) {
        RebuildBuckets(g);
        return;
    }
    // The batch need not end at the store's newest sample (a taker may take part of what is
    // pending), so the samples dropped are those the buckets cover before `first`, not the
    // overflow of buckets plus batch beyond the capacity.
    if (dropped > 0)
        DropOldestBuckets(g, dropped);
    // Held samples before `first` that no bucket covers yet join the batch.
    const U64 from = dropped < 0 ? U64(CoveredSamples(g)) : first;
    for (U64 index = from; index < first + count; index++) {
        const double v = Raw(g, index);
        if (!g.Buckets.empty() && g.Buckets.back().Count < GRAPH_BUCKET_SAMPLES) {
            SAMPLE_BUCKET &last = g.Buckets.back();
            Widen(v, &last.Min, &last.Max);
            last.Count++;
        } else {
            g.Buckets.push_back({I64(index), 1, v, v});
        }
    }
}

// The sample that ends the largest gap keeps its place in the store's indexes while the store
// drops older ones; once it is dropped itself, the oldest held sample stands for it.
void ShiftGapIndex(TIMELINE_GRAPH &g, I64 dropped)
{
    if (dropped > 0)
        g.MaxGapIndex = g.MaxGapIndex > U64(dropped) ? g.MaxGapIndex - U64(dropped) : 0;
}

// Over every sample taken in (not only those still held), so that the figures stay exact once
// the store's ring wraps: the mean is the sum over the count, and each step is taken from the
// previous sample taken in. The time gap needs the previous sample's time in the store's
// present time base, so a first sample whose predecessor the store dropped adds no gap.
void UpdateRunningStatistics(TIMELINE_GRAPH &g, U64 first, U64 count)
{
    for (U64 i = 0; i < count; i++) {
        const U64 index = first + i;
        const double v = Raw(g, index);
        if (g.Seen == 0) {
            g.Min = g.Max = v;
        } else {
            g.Min = std::min(g.Min, v);
            g.Max = std::max(g.Max, v);
            const double d = v - g.LastSeen;
            g.MaxDelta = std::max(g.MaxDelta, d);
            g.MinDelta = std::min(g.MinDelta, d);
            if (std::fabs(d) >= GRAPH_VALUE_EPSILON)
                g.Changes++;
            if (index > 0) {
                const I64 gap =
                    SampleAccess_TimeOf(g.Source, index) - SampleAccess_TimeOf(g.Source, index - 1);
                if (gap > g.MaxGap) {
                    g.MaxGap = gap;
                    g.MaxGapIndex = index;
                }
            }
        }
        g.Sum += v;
        g.LastSeen = v;
        g.Seen++;
    }
}

void ResetCurveStatistics(TIMELINE_GRAPH &g)
{
    const TIMELINE_GRAPH fresh;
    g.Min = g.Max = 0;
    g.MinDelta = fresh.MinDelta;
    g.MaxDelta = fresh.MaxDelta;
    g.MaxGap = 0;
    g.MaxGapIndex = 0;
    g.Changes = 0;
    g.Seen = 0;
    g.Sum = 0;
    g.LastSeen = 0;
    g.Valid = 1;
    g.Buckets.clear();
}

} // namespace

int GraphCurves_Add(int pane, const QString &name, I32 formatWord, I32 valueType, I32 valueSize,
                    bool isSigned, const QString &unit)
{
    if (!IsPane(pane) || g_Panes[pane].Count >= GRAPH_MAX_CURVES)
        return -1;
    const int n = g_Panes[pane].Count;
    TIMELINE_GRAPH &g = g_Panes[pane].Curves[n];
    g = TIMELINE_GRAPH();
    g.Valid = 1;
    g.Visible = 1;
    g.ShowLabel = 1;
    g.Name = name;
    g.FormatWord = formatWord;
    g.ValueType = valueType;
    g.ValueSize = valueSize;
    g.ValueSigned = isSigned ? 1 : 0;
    g.Unit = unit;
    g.Channel = U32(n);
    g.Source = pane;
    g.Color = AutomaticColor(n, n);
    RebuildBuckets(g);
    g_Panes[pane].Count = n + 1;
    return n;
}

void GraphCurves_Clear(int pane)
{
    if (IsPane(pane))
        g_Panes[pane].Count = 0;
}

int GraphCurves_Count(int pane)
{
    return IsPane(pane) ? g_Panes[pane].Count : 0;
}

const TIMELINE_GRAPH &GraphCurves_Get(int pane, int curve)
{
    const TIMELINE_GRAPH *g = Curve(pane, curve);
    return g ? *g : g_NoCurve;
}

TIMELINE_GRAPH *GraphCurves_Edit(int pane, int curve)
{
    return Curve(pane, curve);
}

QColor GraphCurves_Color(int pane, int curve)
{
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    if (g.Color.isValid() && g.Color != QColor(Qt::transparent))
        return g.Color;
    return AutomaticColor(std::max(0, curve), GraphCurves_Count(pane));
}

void GraphCurves_ResetColors(int pane)
{
    for (int i = 0; i < GraphCurves_Count(pane); i++) {
        if (g_Panes[pane].Curves[i].Valid)
            g_Panes[pane].Curves[i].Color = QColor(Qt::transparent);
    }
}

void GraphCurves_ResetStatistics(int pane)
{
    for (int i = 0; i < GraphCurves_Count(pane); i++) {
        if (g_Panes[pane].Curves[i].Valid)
            ResetCurveStatistics(g_Panes[pane].Curves[i]);
    }
}

void GraphCurves_UpdateStatistics(int pane, int curve, U64 first, U64 count)
{
    TIMELINE_GRAPH *g = Curve(pane, curve);
    if (!g)
        return;
    const I64 dropped = DroppedBefore(*g, first);
    UpdateBuckets(*g, first, count, dropped);
    // Power curves keep only their buckets in step.
    if (g->Source != PLOT_PANE_POWER && first + count <= SampleAccess_Count(g->Source)) {
        ShiftGapIndex(*g, dropped);
        UpdateRunningStatistics(*g, first, count);
    }
}

double GraphCurves_GetStatistic(int pane, int curve, int statistic)
{
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    const U64 count = SampleAccess_Count(pane);
    switch (statistic) {
    case GRAPH_STAT_LAST_TIME:
        return count ? double(SampleAccess_TimeOf(pane, count - 1)) : 0.0;
    case GRAPH_STAT_LAST_VALUE:
        // A curve that is not there reads no channel (the empty record's channel 0 is another's).
        return count && g.Valid ? SampleAccess_ValueOf(pane, g.Channel, count - 1) : 0.0;
    case GRAPH_STAT_MIN:
        return g.Min;
    case GRAPH_STAT_MAX:
        return g.Max;
    case GRAPH_STAT_MEAN:
        return g.Seen > 0 ? g.Sum / double(g.Seen) : 0.0;
    case GRAPH_STAT_CHANGES:
        return double(g.Changes);
    case GRAPH_STAT_MIN_DELTA:
        return g.MinDelta;
    case GRAPH_STAT_MAX_DELTA:
        return g.MaxDelta;
    case GRAPH_STAT_MAX_GAP:
        return double(g.MaxGap);
    case GRAPH_STAT_MAX_GAP_INDEX:
        return double(g.MaxGapIndex);
    default:
        return double(count);
    }
}

QString GraphCurves_CommonUnit(int pane)
{
    const int count = GraphCurves_Count(pane);
    if (count == 0)
        return QString();
    const QString unit = g_Panes[pane].Curves[0].Unit;
    for (int i = 1; i < count; i++) {
        if (g_Panes[pane].Curves[i].Unit != unit)
            return QString();
    }
    return unit;
}

double GraphCurves_ScaledValue(int pane, int curve, U64 sample)
{
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    return Scaled(g, Raw(g, sample));
}

bool GraphCurves_RangeMinMaxOfIndexes(int pane, int curve, U64 i0, U64 i1, double *min, double *max)
{
    *min = *max = 0;
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    const I64 b0 = BucketOf(g, i0), b1 = BucketOf(g, i1);
    // A sample the store no longer (or not yet) holds has no value to start from.
    if (b0 < 0 || b1 < 0 || i0 >= SampleAccess_Count(g.Source))
        return false;
    double lo = Raw(g, i0), hi = lo;
    const SAMPLE_BUCKET &first = g.Buckets[size_t(b0)];
    const U64 firstEnd = U64(first.FirstIndex + first.Count);
    if (i0 != U64(first.FirstIndex) || i1 < firstEnd) {
        for (U64 i = i0; i < std::min(i1, firstEnd); i++)
            Widen(Raw(g, i), &lo, &hi);
    } else {
        Widen(first.Min, &lo, &hi);
        Widen(first.Max, &lo, &hi);
    }
    if (b1 != b0) {
        const SAMPLE_BUCKET &last = g.Buckets[size_t(b1)];
        const U64 lastEnd = U64(last.FirstIndex + last.Count);
        if (i1 < lastEnd) {
            for (U64 i = U64(last.FirstIndex); i < i1; i++)
                Widen(Raw(g, i), &lo, &hi);
        } else {
            Widen(last.Min, &lo, &hi);
            Widen(last.Max, &lo, &hi);
        }
        for (I64 b = b0 + 1; b < b1; b++) {
            Widen(g.Buckets[size_t(b)].Min, &lo, &hi);
            Widen(g.Buckets[size_t(b)].Max, &lo, &hi);
        }
    }
    *min = lo;
    *max = hi;
    return true;
}

bool GraphCurves_RangeMinMax(int pane, int curve, I64 t0, I64 t1, double *min, double *max)
{
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    return GraphCurves_RangeMinMaxOfIndexes(pane, curve, SampleAccess_IndexAtTime(g.Source, t0),
                                            SampleAccess_IndexAtTime(g.Source, t1), min, max);
}

double GraphCurves_ScaledExtreme(int pane, int curve, I64 t0, I64 t1)
{
    const TIMELINE_GRAPH &g = GraphCurves_Get(pane, curve);
    double lo = 0, hi = 0;
    GraphCurves_RangeMinMax(pane, curve, t0, t1, &lo, &hi);
    lo = Scaled(g, lo);
    hi = Scaled(g, hi);
    return std::fabs(lo) > std::fabs(hi) ? lo : hi;
}

void GraphCurves_GetValueRange(int pane, const PLOT_VIEW_STATE &view, I64 from, I64 to, double *min,
                               double *max)
{
    const I64 origin = view.SourceOffset + view.DataStart;
    const I64 t0 = std::max<I64>(0, from - origin), t1 = std::max<I64>(0, to - origin);
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (int i = 0; i < GraphCurves_Count(pane); i++) {
        const TIMELINE_GRAPH &g = g_Panes[pane].Curves[i];
        double a = 0, b = 0;
        if (!g.Visible || !GraphCurves_RangeMinMax(pane, i, t0, t1, &a, &b))
            continue;
        a = Scaled(g, a);
        b = Scaled(g, b);
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
    }
    if (lo == DBL_MAX || hi == -DBL_MAX)
        lo = hi = 0;
    *min = lo;
    *max = hi;
}

double GraphCurves_MeanSampleInterval(int pane, const PLOT_VIEW_STATE &view)
{
    const U64 count = SampleAccess_Count(pane);
    return count ? double(view.DataWidth) / double(count) : 0.0;
}
