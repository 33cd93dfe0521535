#include "timeline/sampling/DataSampleStore.h"

#include "expr/Symbol.h"
#include "foundation/NumberFormat.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "program/containers/SmallContainers.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/sampling/SampleTimeTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Process-wide store state; GUI thread only.
DATA_SAMPLING_SETUP *s_Setup = nullptr; // owned by the setup model
QAddrRanges s_Ranges;                   // merged, ascending; also the byte order of a record
U32 s_BytesPerSample = 0;               // sum of the range sizes
CFifoBuffer s_Fifo;                     // element: U64 time stamp, one double per expression
U64 s_RunningOffset = 0;                // only grows: added to every raw time stamp
U32 s_LastRawTimestamp = 0;             // 0 after a clear
std::vector<U8> s_Converted;            // one converted batch, reused between batches
I64 s_TimeOffset = 0;                   // the Data pane's alignment shift, picoseconds
I64 s_UniformPeriod = I64(DATA_SAMPLING_DEFAULT_PERIOD_PS);
U64 s_UniformPeriodWritten = ~U64(0); // ring total at the last period computation

int ExpressionCount()
{
    return s_Setup ? int(s_Setup->Expressions.size()) : 0;
}

U64 ElementSize()
{
    return U64(ExpressionCount() + 1) * DATA_SAMPLING_TIME_SIZE;
}

const U8 *SampleAt(U64 index)
{
    return s_Fifo.ElementAt(index);
}

void UpdateUniformPeriod()
{
    if (s_UniformPeriodWritten == s_Fifo.TotalWritten)
        return;
    s_UniformPeriodWritten = s_Fifo.TotalWritten;
    const U64 count = DataSampling_GetSampleCount();
    // n samples span n - 1 intervals; a single sample has no interval to measure.
    if (count < 2) {
        s_UniformPeriod = I64(DATA_SAMPLING_DEFAULT_PERIOD_PS);
        return;
    }
    const U64 first = DataSampling_GetTimestamp(0);
    const U64 last = DataSampling_GetTimestamp(count - 1);
    const U64 span = last >= first ? last - first : first - last;
    const U64 average = span / (count - 1);
    s_UniformPeriod = DataSampling_GetNearestPeriod(I64(std::min<U64>(average, U64(INT64_MAX)))) *
                      I64(DATA_SAMPLING_PS_PER_US);
}

} // namespace

void DataSampling_SetSetup(DATA_SAMPLING_SETUP *setup)
{
    s_Setup = setup;
}

DATA_SAMPLING_SETUP *DataSampling_GetSetup()
{
    return s_Setup;
}

void DataSampling_RebuildSampledRanges()
{
    QAddrRanges ranges;
    if (s_Setup) {
        for (CExpression &expression : s_Setup->Expressions) {
            expression.SetMemBlocks(EXPR_MEM_BLOCKS());
            expression.Evaluate(CSrcLoc());
            for (const EXPR_MEM_RANGE &range : expression.GetMemRangesRead())
                if (range.Size != 0)
                    ranges.append(CAddrRange(range.Address, range.Size));
        }
    }
    DataSampling_SetSampledRanges(ranges);
    DataSampling_ResetFifo();
}

void DataSampling_SetSampledRanges(const QAddrRanges &ranges)
{
    s_Ranges = ranges;
    Util::MergeAddrRanges(s_Ranges, 0);
    U64 total = 0;
    for (const CAddrRange &range : s_Ranges)
        total += range.size;
    // A record carries at most a U32 of sample bytes; more can never be delivered.
    s_BytesPerSample = U32(std::min<U64>(total, std::numeric_limits<U32>::max()));
}

QAddrRanges DataSampling_GetSampledRanges()
{
    return s_Ranges;
}

U32 DataSampling_GetBytesPerSample()
{
    return s_BytesPerSample;
}

int DataSampling_SetBufferSize(U64 bytes)
{
    s_Fifo.ElementSize = ElementSize();
    s_Fifo.KeyOffset = 0;
    s_Fifo.KeyLength = DATA_SAMPLING_TIME_SIZE;
    return s_Fifo.SetSize(bytes);
}

void DataSampling_ResetFifo()
{
    const U64 size = s_Fifo.Size;
    s_Fifo.ElementSize = ElementSize();
    s_Fifo.KeyOffset = 0;
    s_Fifo.KeyLength = DATA_SAMPLING_TIME_SIZE;
    if (size % s_Fifo.ElementSize != 0)
        s_Fifo.SetSize(size);
    s_Fifo.ElementCount = s_Fifo.Size / s_Fifo.ElementSize;
    DataSampling_ClearSamples();
}

void DataSampling_ClearSamples()
{
    // Only what was written since the ring was last zeroed: writes run from its start and wrap, and
    // a fresh ring is zero already. A large ring that never took a sample (the window's at start-up)
    // is not touched, so its pages are not made resident for nothing.
    if (s_Fifo.Data)
        memset(s_Fifo.Data, 0, size_t(std::min(s_Fifo.TotalWritten, s_Fifo.Size)));
    ++s_Fifo.Generation;
    s_Fifo.TotalWritten = 0;
    s_Fifo.Fill = 0;
    s_Fifo.ReadPos = 0;
    s_Fifo.WritePos = 0;
    s_LastRawTimestamp = 0;
    s_UniformPeriodWritten = ~U64(0);
}

void DataSampling_ClearSetup()
{
    s_Ranges.clear();
    s_BytesPerSample = 0;
    s_LastRawTimestamp = 0;
}

CFifoBuffer &DataSampling_GetFifo()
{
    return s_Fifo;
}

I64 DataSampling_AddRecords(const void *data, U64 byteCount)
{
    if (!data || !s_Fifo.Data || s_Fifo.Size == 0)
        return 0;
    const int n = ExpressionCount();
    const U64 elementSize = ElementSize();
    const U64 recordLength = DATA_SAMPLING_RECORD_HEADER_SIZE + U64(s_BytesPerSample);
    const U64 count = byteCount / recordLength;
    if (count == 0)
        return 0;
    // Only the newest ring-full can survive the write: convert no more than that.
    const U64 keep = std::min<U64>(count, std::max<U64>(s_Fifo.Size / elementSize, 1));
    const U64 needed = keep * elementSize;
    if (needed > s_Converted.size()) {
        try {
            s_Converted.assign(size_t(needed), 0);
        } catch (const std::bad_alloc &) {
            s_Converted.clear();
            s_Converted.shrink_to_fit();
            return 0;
        }
    } else {
        memset(s_Converted.data(), 0, s_Converted.size());
    }
    const U8 *records = static_cast<const U8 *>(data);
    for (U64 r = 0; r < count; ++r) {
        const U8 *record = records + r * recordLength;
        const U32 raw = U32(record[0]) | U32(record[1]) << 8 | U32(record[2]) << 16 | U32(record[3]) << 24;
        // A restart or a wrap of the probe's clock continues from the last value seen.
        if (raw < s_LastRawTimestamp)
            s_RunningOffset += s_LastRawTimestamp;
        s_LastRawTimestamp = raw;
        if (r < count - keep)
            continue; // older than what the ring keeps: only its time stamp matters
        U8 *element = s_Converted.data() + (r - (count - keep)) * elementSize;
        const U64 time = s_RunningOffset + raw;
        memcpy(element, &time, sizeof time);
        for (int k = 0; k < n; ++k) {
            const double value = DataSampling_EvaluateRecord(s_Setup->Expressions[k],
                                                             record + DATA_SAMPLING_RECORD_HEADER_SIZE);
            memcpy(element + DATA_SAMPLING_TIME_SIZE * (k + 1), &value, sizeof value);
        }
    }
    return I64(s_Fifo.Write(s_Converted.data(), needed));
}

U64 DataSampling_GetSampleCount()
{
    if (s_Fifo.ElementSize == 0)
        return 0;
    return std::min(s_Fifo.TotalWritten / s_Fifo.ElementSize, s_Fifo.ElementCount);
}

U64 DataSampling_GetCapacity()
{
    return s_Fifo.ElementCount;
}

U64 DataSampling_GetTimestamp(U64 index)
{
    const U8 *element = SampleAt(index);
    if (!element)
        return 0;
    U64 time = 0;
    memcpy(&time, element, sizeof time);
    return time;
}

double DataSampling_GetValue(int expression, U64 index)
{
    const U8 *element = SampleAt(index);
    if (!element || expression < 0 || U64(expression + 1) * DATA_SAMPLING_TIME_SIZE >= s_Fifo.ElementSize)
        return 0.0;
    double value = 0.0;
    memcpy(&value, element + DATA_SAMPLING_TIME_SIZE * (expression + 1), sizeof value);
    return value;
}

double DataSampling_EvaluateRecord(CExpression &expression, const U8 *recordData)
{
    // Without sampled ranges the evaluation would read the live target: a record holds nothing.
    if (s_Ranges.isEmpty() || !recordData)
        return 0.0;
    EXPR_MEM_BLOCKS blocks;
    for (const CAddrRange &range : s_Ranges)
        blocks.Ranges.append({range.start, range.size});
    blocks.Data =
        QByteArray::fromRawData(reinterpret_cast<const char *>(recordData), qsizetype(s_BytesPerSample));
    expression.SetMemBlocks(blocks);
    const int result = expression.Evaluate(CSrcLoc());
    // The record's bytes are borrowed: keep no reference to them.
    expression.SetMemBlocks(EXPR_MEM_BLOCKS());
    if (result < 0)
        return 0.0;
    const CSymbol &symbol = expression.GetValue();
    if (!symbol.IsValid())
        return 0.0;
    bool read = false;
    double value = 0.0;
    const U32 type = symbol.GetValueTypeCode();
    if (type == CTypeDecl::TYPE_FLOAT || type == CTypeDecl::TYPE_DOUBLE ||
        type == CTypeDecl::TYPE_LONG_DOUBLE)
        value = symbol.GetValueDouble(&read);
    else if (DataSampling_IsSignedResult(symbol))
        value = double(symbol.GetValueI64(&read));
    else
        value = double(symbol.GetValueU64(&read)); // 2^63 and above keep their magnitude
    return read ? value : 0.0;
}

bool DataSampling_IsSignedResult(const CSymbol &symbol)
{
    return symbol.GetTypeDecl().IsSigned || symbol.IsSignedByte();
}

I64 DataSampling_GetSampleTime(U64 index)
{
    if (s_Setup && s_Setup->UniformSampleSpacing) {
        UpdateUniformPeriod();
        const double time = double(index) * double(s_UniformPeriod);
        return time >= double(INT64_MAX) ? INT64_MAX : I64(index) * s_UniformPeriod;
    }
    const U64 first = DataSampling_GetTimestamp(0);
    const U64 at = DataSampling_GetTimestamp(index);
    const U64 delta = at >= first ? at - first : 0;
    if (delta > U64(INT64_MAX) / DATA_SAMPLING_PS_PER_US)
        return INT64_MAX;
    return I64(delta * DATA_SAMPLING_PS_PER_US);
}

U64 DataSampling_GetSampleAtTime(U64 picoseconds)
{
    const U64 count = DataSampling_GetSampleCount();
    if (count == 0)
        return 0;
    if (s_Setup && s_Setup->UniformSampleSpacing) {
        UpdateUniformPeriod();
        const U64 period = s_UniformPeriod > 0 ? U64(s_UniformPeriod) : 1;
        return std::min(picoseconds / period, count - 1);
    }
    // The stored time stamps are extended past the probe's 32-bit wrap and ascend, so the
    // search runs on them directly: the last sample at or before the target.
    const U64 first = DataSampling_GetTimestamp(0);
    const U64 offset = picoseconds / DATA_SAMPLING_PS_PER_US;
    const U64 target = offset > ~U64(0) - first ? ~U64(0) : first + offset;
    U64 lo = 0, hi = count; // the answer lies in [lo, hi)
    while (hi - lo > 1) {
        const U64 mid = lo + (hi - lo) / 2;
        if (DataSampling_GetTimestamp(mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

I64 DataSampling_GetUniformPeriod()
{
    UpdateUniformPeriod();
    return s_UniformPeriod;
}

I64 DataSampling_GetNearestPeriod(I64 microseconds)
{
    return SampleTime_NearestPeriodUs(VAR_HSS_SPEED, microseconds);
}

void DataSampling_SetTimeOffset(I64 picoseconds)
{
    s_TimeOffset = picoseconds;
}

I64 DataSampling_GetTimeOffset()
{
    return s_TimeOffset;
}

QString DataSampling_FormatTime(U64 index)
{
    return SampleTime_FormatDisplay(DataSampling_GetSampleTime(index) + s_TimeOffset);
}

QString DataSampling_FormatTimeSeconds(U64 index)
{
    return SampleTime_FormatSeconds(DataSampling_GetSampleTime(index) + s_TimeOffset);
}
