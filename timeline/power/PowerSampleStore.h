#pragma once

// The process-wide stores of power samples: a ring of raw samples {U32 time stamp in microseconds,
// U32 current in the probe's unit} and, while averaging is on, a ring of the same size holding the
// moving average after each sample {U32 time stamp, float}. Batches arrive as the device reads
// them; readers address samples by index, 0 the oldest still held. The power-sampling window
// feeds and sizes the stores, its table and the timeline's Power pane read them.
//
// C-style module over process-wide state; GUI thread only, no locks.

#include "foundation/Types.h"
#include "program/containers/FifoBuffer.h"

#include <QString>

enum : U32
{
    POWER_SAMPLE_SIZE = 8,             // bytes per stored sample, raw and average alike
    POWER_SCALE_MILLIAMPERES = 1000,   // device values are mA
    POWER_SCALE_MICROAMPERES = 1000000 // device values are uA, shown in mA
};

// Ring sizes in bytes (rounded to whole samples); the average ring follows while averaging is on.
// Samples are discarded. 0, or -1 when a ring cannot be allocated (it then holds nothing).
int PowerModel_SetBufferSize(U64 bytes);
// Both rings emptied, their sizes kept.
void PowerModel_Clear();
// The raw ring itself, for the snapshot sections; after loading it call PowerModel_Reload.
CFifoBuffer &PowerModel_GetFifo();
// The averages recomputed from the raw samples held (the raw ring was loaded from a file).
void PowerModel_Reload();

// Stores a batch as the device delivers it (time stamp in the low 32 bits, value in the high 32
// bits of each sample); the bytes stored.
U64 PowerModel_AppendSamples(const U64 *samples, U32 count);
// 0 turns averaging off; else the number of samples in the moving average. Callers that show the
// stores through a model announce the change (CPowerSamplingModel::SetAverageLength).
void PowerModel_SetAverageLength(I32 n);
I32 PowerModel_GetAverageLength();

// The next batch begins a new recording: its first sample is rebased onto the newest stored time
// and not stored (set before a resume and on an attach).
void PowerModel_SetRestart(bool restart);
bool PowerModel_GetRestart();
// POWER_SCALE_MILLIAMPERES or POWER_SCALE_MICROAMPERES; other values are taken as mA.
void PowerModel_SetValueScale(U32 scale);
U32 PowerModel_GetValueScale();
void PowerModel_SetUniformSpacing(bool uniform);
bool PowerModel_GetUniformSpacing();
// Where sample time 0 lies on the timeline's axis, picoseconds (the pane alignment writes it).
void PowerModel_SetTimeOffset(I64 picoseconds);
I64 PowerModel_GetTimeOffset();

U64 PowerModel_GetSampleCount();
U64 PowerModel_GetCapacity();
// The stored time stamp of sample i (microseconds after rebasing); 0 outside the samples held.
U32 PowerModel_GetTimestamp(U64 i);
// Picoseconds of sample i after sample 0: one wrap of the 32-bit time stamps is followed.
I64 PowerModel_GetSampleTime(U64 i);
// The last sample at or before a time (picoseconds after sample 0); 0 before the first and
// without samples, the newest after the last.
U64 PowerModel_GetSampleIndex(I64 t);
// Uniform spacing's period in picoseconds: the offered rate nearest the mean interval; 1 s with
// fewer than two samples.
I64 PowerModel_GetUniformPeriod();

// The raw value or the moving average of sample i in milliamperes; 0 outside the samples held.
double PowerModel_GetValue(bool average, U64 i);
// Three decimals; with the unit " mA " appended.
QString PowerModel_FormatValue(bool average, U64 i, bool withUnit);
QString PowerModel_FormatAverage(U64 i);
// The channels a sample offers: the current, and its moving average while averaging is on.
enum POWER_CHANNELS : int
{
    POWER_CHANNEL_CURRENT = 0,
    POWER_CHANNEL_AVERAGE = 1,
};
// Channel k's column title ("Ch 0", "Ch 0 Avg"); empty for another k.
QString PowerModel_GetChannelTitle(int k);
// The same with its unit ("Ch 0 [mA]"), for the timeline's legend and the CSV header.
QString PowerModel_GetChannelLabel(int k);
