#pragma once

// The one process-wide store of data samples: the merged target memory ranges that are sampled,
// and a ring of samples {U64 time stamp in microseconds, one double per sampled expression}
// converted from the probe's time-stamped records. Readers address samples by index, 0 the
// oldest still held. C-style module over process-wide state; GUI thread only, no locks.
//
// Record format of a batch: records of {U32 time stamp in microseconds, little endian; then the
// bytes of every sampled range in list order}. A trailing partial record is ignored.

#include "expr/Expression.h"
#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/containers/FifoBuffer.h"

#include <QList>
#include <QString>

// What the store knows of the sampled expressions; owned by the setup model, which hands the
// store a pointer to it (DataSampling_SetSetup).
struct DATA_SAMPLING_SETUP
{
    QList<CExpression> Expressions;    // setup-table order; value slot k is expression k
    bool UniformSampleSpacing = false; // sample times are index x uniform period
};

enum : U64
{
    DATA_SAMPLING_PS_PER_US = 1000000,
    DATA_SAMPLING_DEFAULT_PERIOD_PS = 1000000000000ULL, // 1 s: no interval to measure yet
    DATA_SAMPLING_TIME_SIZE = 8,                        // the U64 time stamp leading each element
    DATA_SAMPLING_RECORD_HEADER_SIZE = 4,               // the U32 time stamp leading each record
};

// The setup the store converts and evaluates with; null: no expressions.
void DataSampling_SetSetup(DATA_SAMPLING_SETUP *setup);
DATA_SAMPLING_SETUP *DataSampling_GetSetup();

// Evaluates every expression in the empty scope and merges the ranges they read (gap 0) into the
// sampled ranges; then re-formats the ring, which discards the samples.
void DataSampling_RebuildSampledRanges();
void DataSampling_SetSampledRanges(const QAddrRanges &ranges);
QAddrRanges DataSampling_GetSampledRanges();
U32 DataSampling_GetBytesPerSample();

// Ring size in bytes (rounded up to whole elements); 0 stores nothing. 0, or -1 when the ring
// cannot be allocated.
int DataSampling_SetBufferSize(U64 bytes);
// Element size (expressions + 1) x 8; samples are discarded.
void DataSampling_ResetFifo();
// Samples discarded, format kept; the running time-stamp offset keeps growing.
void DataSampling_ClearSamples();
// Drops ranges, bytes per sample and the last raw time stamp (the setup was cleared).
void DataSampling_ClearSetup();
// The ring itself, for the timeline's intake and the snapshot sections.
CFifoBuffer &DataSampling_GetFifo();

// Converts a batch and stores it; the bytes written to the ring, 0 when nothing could be stored.
I64 DataSampling_AddRecords(const void *data, U64 byteCount);

U64 DataSampling_GetSampleCount();
U64 DataSampling_GetCapacity();
// Stored sample i (0 the oldest); 0 / 0.0 outside the samples held.
U64 DataSampling_GetTimestamp(U64 index);
double DataSampling_GetValue(int expression, U64 index);
// The value of an expression evaluated against one record's data bytes (after its time stamp);
// 0.0 when it cannot be evaluated there.
double DataSampling_EvaluateRecord(CExpression &expression, const U8 *recordData);
// Whether an expression result is read as a signed integer.
bool DataSampling_IsSignedResult(const CSymbol &symbol);

// Time of sample i in picoseconds relative to the oldest sample held (data time offset not added).
I64 DataSampling_GetSampleTime(U64 index);
// The sample at or last before a time in picoseconds relative to the oldest sample; 0 for a time
// before it, the newest for a time after it, 0 without samples.
U64 DataSampling_GetSampleAtTime(U64 picoseconds);

// Uniform spacing: the offered sampling period nearest the mean interval between the samples
// held, in picoseconds; 1 s with fewer than two samples.
I64 DataSampling_GetUniformPeriod();
// The period (us) of the offered sampling rate nearest an interval in microseconds.
I64 DataSampling_GetNearestPeriod(I64 microseconds);

// The shift the timeline applies to align the Data pane, in picoseconds.
void DataSampling_SetTimeOffset(I64 picoseconds);
I64 DataSampling_GetTimeOffset();

// Display text of sample i's time (with the offset, relative to the nearest time reference at or
// before it), and the export text in seconds with 6 decimals.
QString DataSampling_FormatTime(U64 index);
QString DataSampling_FormatTimeSeconds(U64 index);
