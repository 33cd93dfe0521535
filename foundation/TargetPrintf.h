#pragma once

#include "foundation/Types.h"

// printf on behalf of the target: a program on the target passes the address of a
// format and of its argument list, both in target memory, and the host formats them.
// Arguments are laid out by a table of target type sizes and an alignment rule and
// swapped for big-endian targets. Integer and text conversions are done here; the
// floating ones go through the program's own printing engine (foundation/StrPrintf.h).
//
// The format and every argument come from the target, so nothing here trusts them:
// the format is read for at most TARGET_PRINTF_MAX_FORMAT_LENGTH characters, widths
// and precisions are cut to TARGET_PRINTF_MAX_FIELD, and one call produces at most
// TARGET_PRINTF_MAX_OUTPUT characters. Small integers (h, hh, c) are read as the int
// they were promoted to, so their bytes are right on big-endian targets too.

// Type ids passed to the align and swap callbacks.
enum : int
{
    TARGET_PRINTF_TYPE_CHAR = 1,
    TARGET_PRINTF_TYPE_SHORT = 2,
    TARGET_PRINTF_TYPE_INT = 3,
    TARGET_PRINTF_TYPE_LONG = 4,
    TARGET_PRINTF_TYPE_LONG_LONG = 5,
    TARGET_PRINTF_TYPE_DOUBLE = 7,
    TARGET_PRINTF_TYPE_LONG_DOUBLE = 8,
    TARGET_PRINTF_TYPE_POINTER = 9,
};

// Source flags.
enum : U32
{
    TARGET_PRINTF_PRINTABLE_ONLY = 0x1, // a text ends at the first character outside 32..126
    TARGET_PRINTF_BIG_ENDIAN = 0x2,
};

// Bounds against hostile formats.
enum : I32
{
    TARGET_PRINTF_MAX_FORMAT_LENGTH = 4096, // characters of one format, its terminating 0 included
    TARGET_PRINTF_MAX_FIELD = 1024,         // largest width and precision honoured
    TARGET_PRINTF_MAX_OUTPUT = 1048576,     // characters one call produces at most
};

// Results of TargetPrintf_Format besides the character count.
enum : I32
{
    TARGET_PRINTF_FAILED = -1, // a bad sink, or a format that cannot be read or does not end in time
    TARGET_PRINTF_BAD_CONFIG = -2,
    TARGET_PRINTF_NO_READER = -3,
};

// Advances an argument address to the alignment of the type.
typedef void (*TARGET_PRINTF_ALIGN_FUNC)(U64 *address, int type);
// Converts a value read from the target (up to 8 bytes, in place) to little-endian order.
typedef void (*TARGET_PRINTF_SWAP_FUNC)(U8 *value, int type);
// Reads count bytes of target memory; returns the number of bytes read (it may be
// fewer than asked for), or a negative value on failure.
typedef I32 (*TARGET_PRINTF_READ_FUNC)(U64 address, U8 *buffer, U32 count);

struct TARGET_PRINTF_CONFIG
{
    TARGET_PRINTF_ALIGN_FUNC AlignArg;
    TARGET_PRINTF_SWAP_FUNC SwapArg;
    U32 ShortSize; // h
    U32 IntSize;   // int, "*" widths and precisions, and the promoted h, hh and c arguments
    U32 LongSize;  // l
    U32 LongLongSize;
    U32 PointerSize; // p, s, z, t
    U32 DoubleSize;  // floating arguments without ll or L
    U32 LongDoubleSize;
};

struct TARGET_PRINTF_SOURCE
{
    TARGET_PRINTF_READ_FUNC ReadMem;
    U32 MaxStringLength; // most characters read for one s conversion; 0: no limit of its own
    U32 Flags;           // TARGET_PRINTF_PRINTABLE_ONLY, TARGET_PRINTF_BIG_ENDIAN
};

struct TARGET_PRINTF_SINK;
// Consumes the Length characters in the buffer; Buffer[Length] is 0 at the end of a call.
typedef void (*TARGET_PRINTF_FLUSH_FUNC)(TARGET_PRINTF_SINK *sink);

struct TARGET_PRINTF_SINK
{
    U8 *Buffer;
    I32 Capacity;                   // bytes in Buffer, at least 2
    I32 Length;                     // characters currently in the buffer
    I32 Total;                      // characters produced by the current call
    TARGET_PRINTF_FLUSH_FUNC Flush; // may be null: the excess is then dropped, Total still counts it
};

// The process-wide configuration and source, set by the semihosting handler before
// each request; unguarded, used on the thread that handles the request. The
// configuration starts with the two default callbacks and the sizes of a 32-bit target.
extern TARGET_PRINTF_CONFIG TargetPrintf_Config;
extern TARGET_PRINTF_SOURCE TargetPrintf_Source;

// Formats the target's format at formatAddress with the arguments at argsAddress
// into the sink. Returns the characters produced (Total, without the terminating 0),
// or TARGET_PRINTF_FAILED for a sink without buffer or with a capacity under 2 and
// for a format that cannot be read or does not end within
// TARGET_PRINTF_MAX_FORMAT_LENGTH characters; TARGET_PRINTF_BAD_CONFIG when AlignArg
// is missing or a size is over 8; TARGET_PRINTF_NO_READER when ReadMem is missing.
// A size of 0 takes its default.
I32 TargetPrintf_Format(TARGET_PRINTF_SINK *sink, U64 formatAddress, U64 argsAddress);

// Default alignment: 8 for long long, double and long double, 4 for the others.
void TargetPrintf_AlignArg(U64 *address, int type);

// Default swap: on a big-endian source reverses the value's bytes by the configured
// size of its type; chars (and type 0) are never swapped.
void TargetPrintf_SwapArg(U8 *value, int type);

// Reverses 2, 4 or 8 bytes from input into output (which may be the same); other
// sizes and null pointers do nothing.
void TargetPrintf_SwapBytes(int size, U8 *output, const U8 *input);
