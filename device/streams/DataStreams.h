#pragma once

#include "foundation/Types.h"

class CDevice;

// Limits of the target data streams (the operations are slots of CDevice, DataStreams.cpp).
enum : U32
{
    DATA_STREAMS_READ_SIZE = 200000,        // bytes of one QLT or HSS read job
    DATA_STREAMS_SWO_READ_LIMIT = 4000,     // bytes of one SWO read
    DATA_STREAMS_MAX_HSS_RANGES = 512,      // a sampling start takes fewer ranges than this
    DATA_STREAMS_TRACE_READ_LIMIT = 200000, // PCs of one instruction-trace read
};

// A frequency as the power-trace messages write it: "%u kHz" for a multiple of 1,000 below 1 MHz,
// "%u MHz" for a multiple of 1 MHz, else "%u Hz".
void DataStreams_FormatFrequency(I64 hz, char *text, int size);

// Runs a probe command of the streams and the trace with an answer buffer of `answerSize` bytes and
// logs it as they all are: an answer is an error text ("Error executing Vorta command ..."), else the
// command is logged as executed unless `logSuccess` is false. *errorText tells whether the library
// answered with an error text; the result is the library's code.
int DataStreams_ExecCommand(CDevice &device, const char *command, int answerSize, bool *errorText,
                            bool logSuccess = true);
