#pragma once

#include "foundation/Types.h"

#include <cstdarg>

// The program's own printf-style engine. It never writes past a sink's capacity,
// needs no heap and no locale, and adds two flags to the usual ones: "'" groups
// decimal digits by three and "^" selects engineering notation.
//
// Where it differs from the C library's printf:
// - "%n" is not supported: formats also come from files and scripts, so it writes
//   nothing and prints nothing (it still takes its pointer argument).
// - "l", "ll", "j", "z" and "t" take 64-bit integers; "L" has no effect, so a
//   floating conversion always takes a double.
// - "#" puts "0x", "0X" or "0" before every hexadecimal or octal value, zero included.
// - "0" pads "%c" with zeros.
// - "nan" and "inf" ignore the space flag and never show a sign for NaN.
// - Floating output carries at most 17 significant digits before the point and
//   16 after it; further positions print as zeros. Rounding is half-up on the
//   double value, so values a few units of the last place from a tie may round
//   the other way than an exactly rounding printf.
// - "%g" picks its style from the value's exponent before rounding, so 999999.7
//   prints as 1000000.
// - With "^" the mantissa has one to three digits before the point and as many
//   digits after it as the precision asks for.
// - Widths and precisions are honoured without a limit, but the work done is
//   bounded by the sink's capacity, and Length stops at INT32_MAX.

struct STR_SINK;
typedef void (*STR_PUTCHAR_FUNC)(int c, STR_SINK *sink);

struct STR_SINK
{
    I32 Length;               // characters produced so far, including those that did not fit
    I32 Capacity;             // slots in the buffer, including the one for the terminating zero
    char *Buffer;             // byte buffer; used when present
    U16 *WideBuffer;          // 16-bit buffer; used when Buffer is null
    STR_PUTCHAR_FUNC PutChar; // used when both buffers are null; gets at most Capacity characters
};

void Str_PutChar(int c, STR_SINK *sink);
void Str_PutChars(int c, int count, STR_SINK *sink);

// Formats into the sink; returns the full length of the output (which may exceed
// Capacity - 1), or -1 when the format ends inside a conversion specification.
// A byte or 16-bit buffer always ends up terminated when Capacity >= 1.
I32 Str_vsnprintf(STR_SINK *sink, const char *format, va_list args);

// Formats into a byte buffer of `size` slots and returns the buffer; the result is
// always terminated when size >= 1.
char *Str_snprintf(char *buffer, I32 size, const char *format, ...);

// 10 to the power n from a table of binary powers; infinity above 10^511 and 0
// below 10^-511.
double Str_Pow10(int n);

// Str_snprintf with the compiler's printf format check, for formats that use
// neither "'" nor "^" (which the compiler does not know). The arguments are
// evaluated once; the check itself is never run.
[[gnu::format(printf, 1, 2)]] inline void Str_CheckPrintfFormat(const char *, ...) {}
#define STR_SNPRINTF_CHECKED(buffer, size, ...)                                                              \
    ((void)sizeof(Str_CheckPrintfFormat(__VA_ARGS__), 0), Str_snprintf(buffer, size, __VA_ARGS__))
