/*
 * Reads integers from zero-terminated 8-bit text, one digit at a time, in unsigned arithmetic, so
 * that too many digits wrap instead of overflowing a signed type. Both number readers classify
 * hexadecimal characters with Str_HexDigitValue, whose -1 for the terminating zero also ends their
 * loops.
 */
#include "foundation/StrParse.h"

int Str_ParseInt(const char *text, I32 *value)
{
    if (!text)
        return -1;
    U32 result = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && Str_HexDigitValue(text[2]) >= 0) {
        for (const char *p = text + 2; Str_HexDigitValue(*p) >= 0; p++)
            result = result * 16 + U32(Str_HexDigitValue(*p));
    } else if (text[0] >= '0' && text[0] <= '9') {
        // Decimal reading stops at the first non-digit, so "12x" gives 12, but "0x" must not pass
        // as the number 0.
        if (text[1] == 'x' || text[1] == 'X') {
            if (text[0] == '0')
                return -1; // "0x" without a digit
        }
        for (const char *p = text; *p >= '0' && *p <= '9'; p++)
            result = result * 10 + U32(*p - '0');
    } else {
        return -1;
    }
    if (value)
        *value = I32(result);
    return 0;
}

int Str_ParseHexCursor(const char **cursor, I64 *value)
{
    if (!cursor || !*cursor)
        return -1;
    const char *p = *cursor;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    const bool negative = *p == '-';
    if (negative)
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (Str_HexDigitValue(*p) < 0)
        return -1;
    U64 result = 0;
    for (; Str_HexDigitValue(*p) >= 0; p++)
        result = result * 16 + U64(Str_HexDigitValue(*p));
    // Negating in unsigned arithmetic is defined for any value: "-1" becomes all one bits, which
    // I64 shows as -1.
    if (negative)
        result = 0 - result;
    if (value)
        *value = I64(result);
    *cursor = p;
    return 0;
}

int Str_HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int Str_HexByte(const char *text)
{
    const int high = Str_HexDigitValue(text[0]);
    // The second character is not read after a bad first one, which may be the terminating zero.
    const int low = high < 0 ? -1 : Str_HexDigitValue(text[1]);
    return low < 0 ? -1 : high * 16 + low;
}
