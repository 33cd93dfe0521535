#include "timeline/power/PowerSampleStore.h"

#include "foundation/SysVars.h"
#include "timeline/sampling/SampleTimeTexts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Process-wide store state; GUI thread only.
struct POWER_STORE
{
    CFifoBuffer Raw;     // element: U32 time stamp (the search key), U32 value
    CFifoBuffer Average; // element: U32 time stamp copied from the raw sample, float average;
                         // the raw ring's size while averaging is on, else empty
    I32 AverageLength = 0;
    bool Uniform = false;
    I64 UniformPeriod = SAMPLE_DEFAULT_PERIOD_PS;
    U64 PeriodWritten = ~U64(0); // the raw ring's total when the period was last computed
    bool Restart = false;
    U32 TimestampBase = 0;
    U32 ValueScale = POWER_SCALE_MILLIAMPERES;
    I64 TimeOffset = 0;
    std::vector<U64> Converted; // one converted batch, reused
};

POWER_STORE &Store()
{
    static POWER_STORE store = [] {
        POWER_STORE s;
        s.Raw.ElementSize = POWER_SAMPLE_SIZE;
        s.Raw.KeyOffset = 0;
        s.Raw.KeyLength = 4;
        s.Average.ElementSize = POWER_SAMPLE_SIZE;
        s.Average.KeyOffset = 0;
        s.Average.KeyLength = 4;
        return s;
    }();
    return store;
}

U32 TimestampOf(U64 sample)
{
    return U32(sample);
}

U32 ValueOf(U64 sample)
{
    return U32(sample >> 32);
}

U64 ReadElement(const CFifoBuffer &fifo, U64 i)
{
    const U8 *element = fifo.ElementAt(i);
    U64 sample = 0;
    if (element)
        std::memcpy(&sample, element, sizeof(sample));
    return sample;
}

float AverageAt(U64 i)
{
    const U64 element = ReadElement(Store().Average, i);
    const U32 bits = ValueOf(element);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Held bytes lie in [0, Fill) (the whole ring once it has wrapped); the rest is still zero, so a
// large ring that was barely used is not touched page by page.
void EmptyRing(CFifoBuffer &fifo)
{
    if (fifo.Data)
        std::memset(fifo.Data, 0, size_t(fifo.Fill));
    ++fifo.Generation;
    fifo.TotalWritten = 0;
    fifo.Fill = 0;
    fifo.ReadPos = 0;
    fifo.WritePos = 0;
}

// Writes the moving averages of `count` converted samples into the average ring. `storedBefore`
// raw samples precede them; the ones among those that leave the window are read from the raw ring
// unless the batch is a recomputation from that very ring.
void AppendAverages(const U64 *converted, U64 count, U64 storedBefore, bool leaveFromStore)
{
    POWER_STORE &s = Store();
    const U64 n = U64(s.AverageLength);
    for (U64 i = 0; i < count; ++i) {
        const float v = float(ValueOf(converted[i]));
        const U64 held = s.Average.ElementsHeld();
        float average = v;
        // A window of one sample is the sample itself (and (N - 1) would divide by zero).
        if (n > 1) {
            float m = held ? AverageAt(held - 1) : 0.0f;
            bool leaves = false;
            float left = 0.0f;
            if (i >= n) {
                leaves = true;
                left = float(ValueOf(converted[i - n]));
            } else if (leaveFromStore && storedBefore + i >= n) {
                leaves = true;
                left = float(ValueOf(ReadElement(s.Raw, storedBefore + i - n)));
            }
            if (leaves)
                m = (float(n) * m - left) / float(n - 1);
            average = (v - m) / float(std::min<U64>(n - 1, held) + 1) + m;
        }
        U32 bits;
        std::memcpy(&bits, &average, sizeof(bits));
        const U64 element = U64(TimestampOf(converted[i])) | (U64(bits) << 32);
        s.Average.Write(&element, sizeof(element));
    }
}

void RecomputeAverages()
{
    POWER_STORE &s = Store();
    EmptyRing(s.Average);
    if (s.AverageLength <= 0)
        return;
    const U64 held = s.Raw.ElementsHeld();
    std::vector<U64> copy(held);
    for (U64 i = 0; i < held; ++i)
        copy[i] = ReadElement(s.Raw, i);
    AppendAverages(copy.data(), held, 0, false);
}

// Time stamp of sample i after sample 0's, modulo 2^32: ascending across one wrap.
U32 RelativeTimestamp(U64 i)
{
    return U32(PowerModel_GetTimestamp(i) - PowerModel_GetTimestamp(0));
}

void UpdatePowerUniformPeriod()
{
    POWER_STORE &s = Store();
    if (s.PeriodWritten == s.Raw.TotalWritten)
        return;
    s.PeriodWritten = s.Raw.TotalWritten;
    const U64 count = PowerModel_GetSampleCount();
    // n samples span n - 1 intervals; a single sample has no interval to measure.
    if (count < 2) {
        s.UniformPeriod = SAMPLE_DEFAULT_PERIOD_PS;
        return;
    }
    const I64 interval = I64(RelativeTimestamp(count - 1) / (count - 1));
    s.UniformPeriod = SampleTime_NearestPeriodUs(VAR_POWER_SAMPLING_SPEED, interval) * SAMPLE_PS_PER_US;
}

} // namespace

int PowerModel_SetBufferSize(U64 bytes)
{
    POWER_STORE &s = Store();
    int result = s.Raw.SetSize(bytes);
    EmptyRing(s.Raw);
    if (s.AverageLength > 0 && s.Average.SetSize(s.Raw.Size) != 0)
        result = -1;
    EmptyRing(s.Average);
    s.PeriodWritten = ~U64(0);
    return result;
}

void PowerModel_Clear()
{
    POWER_STORE &s = Store();
    EmptyRing(s.Raw);
    EmptyRing(s.Average);
    s.PeriodWritten = ~U64(0);
}

CFifoBuffer &PowerModel_GetFifo()
{
    return Store().Raw;
}

void PowerModel_Reload()
{
    POWER_STORE &s = Store();
    s.PeriodWritten = ~U64(0);
    if (s.AverageLength > 0 && s.Average.Size != s.Raw.Size)
        s.Average.SetSize(s.Raw.Size);
    RecomputeAverages();
}

U64 PowerModel_AppendSamples(const U64 *samples, U32 count)
{
    POWER_STORE &s = Store();
    if (!samples || count == 0)
        return 0;
    if (s.Converted.size() < count) {
        try {
            s.Converted.resize(count);
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    U64 converted = 0;
    for (U32 j = 0; j < count; ++j) {
        const U32 ts = TimestampOf(samples[j]);
        if (s.Restart && j == 0) {
            const U64 held = s.Raw.ElementsHeld();
            if (held == 0) {
                s.TimestampBase = ts;
            } else {
                // The recording goes on from the newest stored time instead of leaving a gap; the
                // sample that marks the new start is not stored.
                s.TimestampBase = ts - TimestampOf(ReadElement(s.Raw, held - 1));
                continue;
            }
        }
        s.Converted[converted++] = U64(U32(ts - s.TimestampBase)) | (U64(ValueOf(samples[j])) << 32);
    }
    s.Restart = false;
    if (s.AverageLength > 0)
        AppendAverages(s.Converted.data(), converted, s.Raw.ElementsHeld(), true);
    return s.Raw.Write(s.Converted.data(), converted * POWER_SAMPLE_SIZE);
}

void PowerModel_SetAverageLength(I32 n)
{
    POWER_STORE &s = Store();
    s.AverageLength = std::max<I32>(n, 0);
    if (s.AverageLength > 0) {
        s.Average.SetSize(s.Raw.Size);
        RecomputeAverages();
    } else {
        s.Average.SetSize(0);
    }
}

I32 PowerModel_GetAverageLength()
{
    return Store().AverageLength;
}

void PowerModel_SetRestart(bool restart)
{
    Store().Restart = restart;
}

bool PowerModel_GetRestart()
{
    return Store().Restart;
}

void PowerModel_SetValueScale(U32 scale)
{
    Store().ValueScale =
        scale == POWER_SCALE_MICROAMPERES ? POWER_SCALE_MICROAMPERES : POWER_SCALE_MILLIAMPERES;
}

U32 PowerModel_GetValueScale()
{
    return Store().ValueScale;
}

void PowerModel_SetUniformSpacing(bool uniform)
{
    Store().Uniform = uniform;
}

bool PowerModel_GetUniformSpacing()
{
    return Store().Uniform;
}

void PowerModel_SetTimeOffset(I64 picoseconds)
{
    Store().TimeOffset = picoseconds;
}

I64 PowerModel_GetTimeOffset()
{
    return Store().TimeOffset;
}

U64 PowerModel_GetSampleCount()
{
    return Store().Raw.ElementsHeld();
}

U64 PowerModel_GetCapacity()
{
    return Store().Raw.ElementCount;
}

U32 PowerModel_GetTimestamp(U64 i)
{
    return TimestampOf(ReadElement(Store().Raw, i));
}

I64 PowerModel_GetSampleTime(U64 i)
{
    POWER_STORE &s = Store();
    if (s.Uniform) {
        UpdatePowerUniformPeriod();
        if (s.UniformPeriod > 0 && i > U64(INT64_MAX / s.UniformPeriod))
            return INT64_MAX;
        return I64(i) * s.UniformPeriod;
    }
    return I64(RelativeTimestamp(i)) * SAMPLE_PS_PER_US;
}

U64 PowerModel_GetSampleIndex(I64 t)
{
    POWER_STORE &s = Store();
    const U64 count = PowerModel_GetSampleCount();
    if (count == 0 || t <= 0)
        return 0;
    if (s.Uniform) {
        UpdatePowerUniformPeriod();
        const I64 period = s.UniformPeriod > 0 ? s.UniformPeriod : 1;
        return std::min(U64(t / period), count - 1);
    }
    // The search runs on the times after sample 0 (modulo 2^32), which ascend across one wrap of
    // the stored time stamps; the raw time stamps would not.
    const U64 offset = U64(t / SAMPLE_PS_PER_US);
    const U32 target = offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(offset);
    U64 lo = 0, hi = count; // the answer lies in [lo, hi)
    while (hi - lo > 1) {
        const U64 mid = lo + (hi - lo) / 2;
        if (RelativeTimestamp(mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

I64 PowerModel_GetUniformPeriod()
{
    UpdatePowerUniformPeriod();
    return Store().UniformPeriod;
}

double PowerModel_GetValue(bool average, U64 i)
{
    POWER_STORE &s = Store();
    if (i >= PowerModel_GetSampleCount())
        return 0.0;
    double value = 0.0;
    if (average)
        value = s.AverageLength > 0 && i < s.Average.ElementsHeld() ? double(AverageAt(i)) : 0.0;
    else
        value = double(ValueOf(ReadElement(s.Raw, i)));
    return s.ValueScale == POWER_SCALE_MICROAMPERES ? value / 1000.0 : value;
}

QString PowerModel_FormatValue(bool average, U64 i, bool withUnit)
{
    QString text = QString::number(PowerModel_GetValue(average, i), 'f', 3);
    if (withUnit && !text.isEmpty())
        text += QStringLiteral(" mA ");
    return text;
}

QString PowerModel_FormatAverage(U64 i)
{
    return PowerModel_FormatValue(true, i, false);
}

QString PowerModel_GetChannelTitle(int k)
{
    switch (k) {
    case POWER_CHANNEL_CURRENT:
        return QStringLiteral("Ch 0");
    case POWER_CHANNEL_AVERAGE:
        return QStringLiteral("Ch 0 Avg");
    default:
        return QString();
    }
}

QString PowerModel_GetChannelLabel(int k)
{
    const QString title = PowerModel_GetChannelTitle(k);
    return title.isEmpty() ? QString() : title + QStringLiteral(" [mA]");
}
