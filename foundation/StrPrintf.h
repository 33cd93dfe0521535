#pragma once

#include "foundation/Types.h"

#include <cstdarg>

// The program's own printf-style engine. It never writes past a sink's capacity,
// needs no heap and no locale, and adds two flags to the usual ones: "'" groups
// decimal digits by three and "^" selects engineering notation.

struct STR_SINK;
typedef void (*STR_PUTCHAR_FUNC)(int c, STR_SINK *sink);

struct STR_SINK
{
    I32 Length;               // characters produced so far, including those that did not fit
    I32 Capacity;             // slots in the buffer, including the one for the terminating zero
    char *Buffer;             // byte buffer; used when present
    U16 *WideBuffer;          // 16-bit buffer; used when Buffer is null
    STR_PUTCHAR_FUNC PutChar; // used when both buffers are null
};

void Str_PutChar(int c, STR_SINK *sink);
void Str_PutChars(int c, int count, STR_SINK *sink);

// Formats into the sink; returns the full length of the output (which may exceed
// Capacity - 1), or -1 when the format ends inside a conversion specification.
I32 Str_vsnprintf(STR_SINK *sink, const char *format, va_list args);

// Formats into a byte buffer of `size` slots and returns the buffer; the result is
// always terminated when size >= 1.
char *Str_snprintf(char *buffer, I32 size, const char *format, ...);

// 10 to the power n from a table of binary powers.
double Str_Pow10(int n);
