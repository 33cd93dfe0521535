#pragma once

#include "foundation/Types.h"

#include <cstddef>

// Small helpers over 8-bit zero-terminated texts.
//
// Texts returned without a caller buffer live in per-thread static buffers:
// one 2048-byte buffer shared by Str_FormatDuration and Str_FormatHex0x, and five
// 1024-byte buffers used in rotation by Str_FormatHex and Str_GetSpaces. Such a
// text stays valid until the same thread reuses its buffer; copy it to keep it.

// Duration text of a value in nanoseconds (or microseconds when `nanoseconds` is
// false): "1.234 567 890 s", "01:01.000000000", "1:00:00.000000000" ...
// `groupSpace` separates the groups of three fraction digits, `withUnit` adds " s".
const char *Str_FormatDuration(U64 value, bool withUnit, bool nanoseconds, bool groupSpace);

// Column width that a duration text of `value` (in ns) needs.
int Str_GetDurationWidth(U64 value);

// Replace every (or the first) occurrence of `pattern` in the zero-terminated
// `text`, a buffer of `capacity` bytes. The search resumes after each inserted
// replacement, so a replacement that holds the pattern is not replaced again.
// Returns 0, or -1 without changing the text when an argument is null, the pattern
// is empty, the text is not terminated within the capacity or the result would
// not fit.
int Str_ReplaceAll(size_t capacity, char *text, const char *pattern, const char *replacement);
int Str_ReplaceFirst(size_t capacity, char *text, const char *pattern, const char *replacement);

// Encloses the text of a 256-byte buffer in double quotes in place; -1 when it
// is null or the quoted text would not fit.
int Str_Quote(char *text);

// Reads the first hexadecimal token of `text` (a run of 0-9, A-F, a-f, X, x).
// The token converts like strtol base 16 with a 32-bit long: optional "0x",
// stops at an inner "x", and values above 0x7FFFFFFF give 0x7FFFFFFF.
// -1 when there is no token or it is longer than 16 characters.
int Str_ParseHexToken(const char *text, U64 *value);

// Number of hexadecimal digits `value` needs: 1..16.
int Str_GetHexDigitCount(U64 value);

// Upper-case hexadecimal text of the lowest `digits` nibbles (0: as many as the
// value needs; at most 16), after "0x" when `with0x` is set. `buffer` needs 19
// bytes; null uses the next rotating buffer.
const char *Str_FormatHex(char *buffer, U64 value, bool with0x, int digits);

// "0x" and the minimal upper-case digits. `buffer` needs 19 bytes; null uses the
// 2048-byte buffer shared with Str_FormatDuration.
const char *Str_FormatHex0x(char *buffer, U64 value);

// A text of `count` spaces (none for count <= 0, at most 1023).
const char *Str_GetSpaces(int count);

// The part of `path` after the last "/" or "\"; "" when the path has neither
// (unlike the virtual-file helpers, which then return the whole path).
const char *Str_GetFileName(const char *path);

// Copies at most 255 characters into `destination` (256 bytes) and terminates it.
// Returns the number copied, 0 when a pointer is null.
int Str_Copy255(char *destination, const char *source);
inline int Str_CopyN255(char *destination, const char *source)
{
    return Str_Copy255(destination, source);
}

// Copies at most capacity - 1 characters and terminates; nothing when a pointer
// is null or the capacity is 0.
void Str_CopyBounded(char *destination, const char *source, size_t capacity);

// Appends at most `n` characters of `source` to the text in `buffer` so that the
// text stays below `capacity` characters, and terminates. Nothing happens when the
// buffer holds no terminated text within its capacity.
void Str_AppendBounded(char *buffer, const char *source, size_t n, size_t capacity);

// A new heap copy of the text (free it with free()); an empty string for null;
// null only when memory runs out.
char *Str_Duplicate(const char *text);
