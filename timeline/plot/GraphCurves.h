#pragma once

// The curves of the Data and Power panes: up to 100 per pane, each reading one channel of its
// pane's samples through the pane's SAMPLE_ACCESS row. A curve keeps summary buckets of 100 samples
// so that min/max over long ranges costs two partial buckets plus one step per bucket, the running
// statistics of the data-sampling table, and its colour, scale and hover label.
//
// C-style module over process-wide tables, one per graph pane; GUI thread only, no locks. Curve
// indexes stay stable until the pane's curves are rebuilt (GraphCurves_Clear, then adds).

#include "foundation/Types.h"
#include "timeline/plot/PlotViewState.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

constexpr int GRAPH_PANE_COUNT = 2;   // Data and Power
constexpr int GRAPH_MAX_CURVES = 100; // per pane
constexpr I64 GRAPH_BUCKET_SAMPLES = 100;
// Values closer than this count as equal: the single-precision 1e-15 widened to double.
constexpr double GRAPH_VALUE_EPSILON = double(1e-15f);

// Value types handed to the value formatter.
enum GRAPH_VALUE_TYPE : I32
{
    GRAPH_VALUE_INTEGER = 0,
    GRAPH_VALUE_FLOAT = 11,
    GRAPH_VALUE_DOUBLE = 12,
};

// The statistics of GraphCurves_GetStatistic.
enum GRAPH_STATISTIC : int
{
    GRAPH_STAT_SAMPLE_COUNT = 0,
    GRAPH_STAT_LAST_TIME = 1,
    GRAPH_STAT_LAST_VALUE = 2,
    GRAPH_STAT_MIN = 3,
    GRAPH_STAT_MAX = 4,
    GRAPH_STAT_MEAN = 5,
    GRAPH_STAT_CHANGES = 6,
    GRAPH_STAT_MIN_DELTA = 7,
    GRAPH_STAT_MAX_DELTA = 8,
    GRAPH_STAT_MAX_GAP = 9,
    GRAPH_STAT_MAX_GAP_INDEX = 10,
};

// The raw extremes of samples FirstIndex .. FirstIndex + Count - 1. Every bucket but the first and
// the last holds GRAPH_BUCKET_SAMPLES samples. Indexes are 64-bit: stores may hold more than 2^31.
struct SAMPLE_BUCKET
{
    I64 FirstIndex;
    I64 Count;
    double Min;
    double Max;
};

struct TIMELINE_GRAPH
{
    U32 Channel = 0; // the channel read: the pane's curve count when this one was added
    I32 Source = 0;  // the pane (SAMPLE_ACCESS row)
    std::vector<SAMPLE_BUCKET> Buckets;
    double Min = 0, Max = 0;
    double MinDelta = 3.4028234663852886e38, MaxDelta = -3.4028234663852886e38;
    U8 Valid = 0; // the slot holds a curve (the out-of-range record reads as invalid)
    I64 MaxGap = 0;
    U64 MaxGapIndex = 0; // the store's present index: moves down as the store drops old samples
    U64 Changes = 0;
    // The running statistics cover every sample taken in since they last started, also those the
    // store has dropped since: the count and sum of those samples, and the newest one's value (the
    // step of the next sample is taken from it, whether or not the store still holds it). The mean
    // is Sum / Seen.
    U64 Seen = 0;
    double Sum = 0;
    double LastSeen = 0;
    QColor Color; // transparent: automatic
    double LabelTime = 0, LabelValue = 0;
    QStringList LabelLines;
    QString Name;
    QString Unit;
    QRect LabelRect;
    double Scale = 1.0;
    U8 Visible = 0;
    U8 ShowLabel = 0;
    I32 FormatWord = 0, ValueType = 0, ValueSize = 0;
    U8 ValueSigned = 0;
};

// Adds a curve with the defaults (valid, visible, labelled, scale 1) and builds its buckets over
// the pane's samples. Its index, or -1 when the pane already holds GRAPH_MAX_CURVES (ignored).
int GraphCurves_Add(int pane, const QString &name, I32 formatWord, I32 valueType, I32 valueSize,
                    bool isSigned, const QString &unit);
// Forgets the pane's curves (the window then adds them again).
void GraphCurves_Clear(int pane);
int GraphCurves_Count(int pane);
// The curve, or an all-zero invalid record for an index outside the pane.
const TIMELINE_GRAPH &GraphCurves_Get(int pane, int curve);
// The curve for changes (colour, scale, visibility, labels); null outside the pane.
TIMELINE_GRAPH *GraphCurves_Edit(int pane, int curve);

// The stored colour, or the automatic one: hues spread evenly over the pane's curves.
QColor GraphCurves_Color(int pane, int curve);
void GraphCurves_ResetColors(int pane);
// Statistics and buckets back to their starting state (the store was cleared).
void GraphCurves_ResetStatistics(int pane);
// Takes `count` new samples from index `first` (the store's present indexes; every held sample
// before `first` was taken already): buckets, and for Data curves the statistics.
void GraphCurves_UpdateStatistics(int pane, int curve, U64 first, U64 count);
double GraphCurves_GetStatistic(int pane, int curve, int statistic);
// The unit all curves share, else "".
QString GraphCurves_CommonUnit(int pane);
// The channel's value at a sample times Scale (unless Scale is 1 or 0).
double GraphCurves_ScaledValue(int pane, int curve, U64 sample);
// Raw min/max of samples [i0, i1), always including i0, from the buckets; false (0, 0) when an
// index has no bucket or i0 is not held.
bool GraphCurves_RangeMinMaxOfIndexes(int pane, int curve, U64 i0, U64 i1, double *min, double *max);
// The same between two relative times.
bool GraphCurves_RangeMinMax(int pane, int curve, I64 t0, I64 t1, double *min, double *max);
// The scaled extreme of larger magnitude between two relative times (the maximum on a tie).
double GraphCurves_ScaledExtreme(int pane, int curve, I64 t0, I64 t1);
// Smallest and largest scaled value of the visible curves between two axis times; (0, 0) without.
void GraphCurves_GetValueRange(int pane, const PLOT_VIEW_STATE &view, I64 from, I64 to, double *min,
                               double *max);
// DataWidth per sample; 0 without samples.
double GraphCurves_MeanSampleInterval(int pane, const PLOT_VIEW_STATE &view);
