/*
 * Formats, parses, edits and copies zero-terminated texts. Both replace functions share one
 * bounded worker, and the formatters that get no buffer write to per-thread storage, so their
 * results last only until that storage is used again. Where a buffer size is known, lengths are
 * measured with strnlen, so a text without a terminator is cut or refused instead of being read
 * past its end.
 */
#include "foundation/CString.h"

#include "foundation/StrParse.h"
#include "foundation/StrPrintf.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSharedBufferSize = 2048;
constexpr int kRotatingBufferSize = 1024;
constexpr int kRotatingBufferCount = 5;

// Per thread, so that the device thread formatting a value cannot overwrite the
// text the GUI thread is about to show.
thread_local char t_SharedBuffer[kSharedBufferSize];
thread_local char t_RotatingBuffers[kRotatingBufferCount][kRotatingBufferSize];
// Starts at the last index so that the first call moves on to buffer 0.
thread_local int t_LastRotatingBuffer = kRotatingBufferCount - 1;

// The sixth call on a thread returns the first buffer again, so at most five rotating texts can be
// in use at once, for example as arguments of one print call.
char *NextRotatingBuffer()
{
    t_LastRotatingBuffer = (t_LastRotatingBuffer + 1) % kRotatingBufferCount;
    return t_RotatingBuffers[t_LastRotatingBuffer];
}

const char kHexDigits[] = "0123456789ABCDEF";

bool IsHexTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 'x' || c == 'X';
}

// Builds the replaced text aside and copies it back only when it fits, so no
// write can pass the capacity however often the pattern occurs.
int ReplaceBounded(size_t capacity, char *text, const char *pattern, const char *replacement, bool all)
{
    if (!text || !pattern || !replacement || capacity == 0)
        return -1;
    const size_t patternLength = strlen(pattern);
    if (patternLength == 0)
        return -1;
    const size_t textLength = strnlen(text, capacity);
    if (textLength >= capacity)
        return -1;
    // The test below adds patternLength on the right instead of subtracting it on the left, where
    // the unsigned difference could wrap. With capacity 8, text "abc" and a one-character pattern,
    // a replacement of 5 passes (7 characters plus the zero) and one of 6 is refused.
    const size_t replacementLength = strlen(replacement);
    // One replacement must fit even when the pattern does not occur.
    if (textLength + replacementLength >= capacity + patternLength)
        return -1;

    std::string result;
    result.reserve(textLength + replacementLength);
    const char *rest = text;
    const char *found;
    bool replaced = false;
    while ((found = strstr(rest, pattern)) != nullptr) {
        result.append(rest, found - rest);
        result.append(replacement, replacementLength);
        rest = found + patternLength;
        replaced = true;
        // Checked after each insertion, so the temporary string stops growing as soon as the
        // result cannot fit.
        if (result.size() >= capacity)
            return -1;
        if (!all)
            break;
    }
    if (!replaced)
        return 0;
    result.append(rest);
    if (result.size() >= capacity)
        return -1;
    // The extra byte is the terminator; the size check above has left room for it.
    memcpy(text, result.c_str(), result.size() + 1);
    return 0;
}

} // namespace

// Splits the value into fields by integer division and picks the shortest layout that holds them.
// 3723004005006 ns gives 3723 seconds, so hours 1, m 2, s 3, ms 4, us 5 and ns 6: "1:02:03.004 005
// 006 s" with spaces and unit. Below one minute the seconds have no leading zero.
const char *Str_FormatDuration(U64 value, bool withUnit, bool nanoseconds, bool groupSpace)
{
    const char *group = groupSpace ? " " : "";
    const char *unit = withUnit ? " s" : "";
    // Integer arithmetic keeps every digit exact, also above 2^53.
    const U64 seconds = nanoseconds ? value / 1000000000u : value / 1000000u;
    const unsigned ms = unsigned(nanoseconds ? (value / 1000000u) % 1000u : (value / 1000u) % 1000u);
    const unsigned us = unsigned(nanoseconds ? (value / 1000u) % 1000u : value % 1000u);
    const unsigned ns = unsigned(value % 1000u);
    const U64 minutes = seconds / 60;
    const unsigned long long hours = minutes / 60;
    const unsigned s = unsigned(seconds % 60);
    const unsigned m = unsigned(minutes % 60);

    char *out = t_SharedBuffer;
    if (nanoseconds) {
        if (minutes == 0)
            Str_snprintf(out, kSharedBufferSize, "%u.%03u%s%03u%s%03u%s", s, ms, group, us, group, ns, unit);
        else if (hours == 0)
            Str_snprintf(out, kSharedBufferSize, "%02u:%02u.%03u%s%03u%s%03u%s", m, s, ms, group, us, group,
                         ns, unit);
        else
            Str_snprintf(out, kSharedBufferSize, "%llu:%02u:%02u.%03u%s%03u%s%03u%s", hours, m, s, ms, group,
                         us, group, ns, unit);
    } else {
        if (minutes == 0)
            Str_snprintf(out, kSharedBufferSize, "%u.%03u%s%03u%s", s, ms, group, us, unit);
        else if (hours == 0)
            Str_snprintf(out, kSharedBufferSize, "%02u:%02u.%03u%s%03u%s", m, s, ms, group, us, unit);
        else
            Str_snprintf(out, kSharedBufferSize, "%llu:%02u:%02u.%03u%s%03u%s", hours, m, s, ms, group, us,
                         unit);
    }
    return out;
}

// The limits are tested from the largest down, so the first match decides. The value must be in
// nanoseconds even if the column shows microseconds.
int Str_GetDurationWidth(U64 value)
{
    // 1000, 100 and 10 hours, one hour and one minute in ns.
    if (value > 3600000000000000ull)
        return 22;
    if (value > 360000000000000ull)
        return 21;
    if (value > 36000000000000ull)
        return 20;
    if (value > 3600000000000ull)
        return 18;
    if (value > 60000000000ull)
        return 16;
    return 13;
}

int Str_ReplaceAll(size_t capacity, char *text, const char *pattern, const char *replacement)
{
    return ReplaceBounded(capacity, text, pattern, replacement, true);
}

int Str_ReplaceFirst(size_t capacity, char *text, const char *pattern, const char *replacement)
{
    return ReplaceBounded(capacity, text, pattern, replacement, false);
}

int Str_Quote(char *text)
{
    constexpr size_t kCapacity = 256;
    if (!text)
        return -1;
    const size_t length = strnlen(text, kCapacity);
    // Two quotes and the terminator must fit, so 253 characters is the longest text accepted.
    if (length + 2 >= kCapacity)
        return -1;
    // The ranges overlap by all but one byte, which rules out memcpy. The old terminator is not
    // moved; a new one is written below.
    memmove(text + 1, text, length);
    text[0] = '"';
    text[length + 1] = '"';
    text[length + 2] = 0;
    return 0;
}

int Str_ParseHexToken(const char *text, U64 *value)
{
    if (!text)
        return -1;
    // Letters inside ordinary words count as well: in "Read 1F" the token is "ead", not "1F".
    // Callers must pass text whose first such character belongs to the number.
    while (*text && !IsHexTokenChar(*text))
        text++;
    if (!*text)
        return -1;
    const char *end = text;
    while (IsHexTokenChar(*end))
        end++;
    // The limit counts an "0x" prefix too, which leaves 14 digits after it.
    if (end - text > 16)
        return -1;
    // A null value turns the call into a mere check that a token exists.
    if (!value)
        return 0;

    // strtol(token, 0, 16) as a 32-bit long would give it: the explicit clamp
    // keeps that result on 64-bit platforms, where long does not overflow here.
    const char *p = text;
    // The prefix is skipped only when a digit follows. For "0x" alone the loop reads the "0",
    // stops at the "x" and gives 0. Reading p[2] stays inside the text because p[1] is not the
    // terminator.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && Str_HexDigitValue(p[2]) >= 0)
        p += 2;
    constexpr U64 kLongMax32 = 0x7FFFFFFF;
    U64 result = 0;
    for (int digit; p < end && (digit = Str_HexDigitValue(*p)) >= 0; p++) {
        // Clamping after each digit also keeps this product far below 64 bits, and once clamped
        // the result stays at the limit for the remaining digits.
        result = result * 16 + U64(digit);
        if (result > kLongMax32)
            result = kLongMax32;
    }
    *value = result;
    return 0;
}

// Zero still counts as one digit; 0x100 is shifted twice and gives 3.
int Str_GetHexDigitCount(U64 value)
{
    int count = 1;
    while (value > 0xF) {
        value >>= 4;
        count++;
    }
    return count;
}

// The digit count sets the width both ways: 0x1234 gives "34" with 2 digits and "001234" with 6.
// The 19 bytes asked of a caller's buffer are the prefix, 16 digits and the terminator.
const char *Str_FormatHex(char *buffer, U64 value, bool with0x, int digits)
{
    char *out = buffer ? buffer : NextRotatingBuffer();
    if (digits <= 0)
        digits = Str_GetHexDigitCount(value);
    if (digits > 16)
        digits = 16;
    char *p = out;
    if (with0x) {
        *p++ = '0';
        *p++ = 'x';
    }
    for (int i = digits - 1; i >= 0; i--)
        *p++ = kHexDigits[(value >> (4 * i)) & 0xF];
    *p = 0;
    return out;
}

const char *Str_FormatHex0x(char *buffer, U64 value)
{
    // Passing the shared buffer explicitly keeps this call from using up a rotating one.
    return Str_FormatHex(buffer ? buffer : t_SharedBuffer, value, true, 0);
}

const char *Str_GetSpaces(int count)
{
    static const char *const kShortRuns[] = {
        "", " ", "  ", "   ", "    ", "     ", "      ", "       ", "        ", "         ", "          "};
    if (count <= 0)
        return "";
    // Runs of up to 10 spaces are literals: they stay valid for good and take no rotating buffer.
    if (count <= 10)
        return kShortRuns[count];
    if (count > kRotatingBufferSize - 1)
        count = kRotatingBufferSize - 1;
    char *out = NextRotatingBuffer();
    memset(out, ' ', size_t(count));
    out[count] = 0;
    return out;
}

// Both separators count, whatever the platform, and the last one wins: "a\b/c.txt" gives "c.txt".
// A path that ends in a separator gives an empty name.
const char *Str_GetFileName(const char *path)
{
    if (!path)
        return "";
    const char *name = nullptr;
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name ? name : "";
}

int Str_Copy255(char *destination, const char *source)
{
    if (!destination || !source)
        return 0;
    // A longer source is cut without notice; a return of 255 may mean either an exact fit or a
    // cut.
    const size_t length = strnlen(source, 255);
    memcpy(destination, source, length);
    destination[length] = 0;
    return int(length);
}

void Str_CopyBounded(char *destination, const char *source, size_t capacity)
{
    if (!destination || !source || capacity == 0)
        return;
    const size_t length = strnlen(source, capacity - 1);
    memcpy(destination, source, length);
    destination[length] = 0;
}

void Str_AppendBounded(char *buffer, const char *source, size_t n, size_t capacity)
{
    if (!buffer || !source || capacity == 0)
        return;
    const size_t length = strnlen(buffer, capacity);
    if (length >= capacity)
        return;
    // One byte is held back for the terminator. With capacity 8 and "abcde" in the buffer, room is
    // 2, so appending "xyz" stores "xy".
    const size_t room = capacity - 1 - length;
    const size_t count = strnlen(source, n < room ? n : room);
    memcpy(buffer + length, source, count);
    buffer[length + count] = 0;
}

// Uses malloc rather than new because callers release the copy with free().
char *Str_Duplicate(const char *text)
{
    if (!text)
        text = "";
    const size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}
