/*
 * Appends bit patterns as text to a bounded writer that the caller owns. Text passes through
 * PutChar, which drops what does not fit, so the returned counts add up only the characters
 * stored. The float and double texts are built from the integer ones and end with a zero; the
 * integer functions alone write no terminator.
 */
#include "foundation/BitsText.h"

namespace {

int PutChar(BITS_WRITER *writer, char c)
{
    // The + 1 keeps a byte free for the terminator: with Capacity 8, at most 7 characters are
    // stored.
    if (writer->Length + 1 < writer->Capacity && writer->Length < writer->Limit) {
        writer->Buffer[writer->Length++] = c;
        return 1;
    }
    return 0;
}

int PutText(BITS_WRITER *writer, const char *text)
{
    int count = 0;
    while (*text)
        count += PutChar(writer, *text++);
    return count;
}

void Terminate(BITS_WRITER *writer)
{
    // Length stays as it is, so the next text appended overwrites this zero.
    if (writer->Length >= 0 && writer->Length < writer->Capacity)
        writer->Buffer[writer->Length] = 0;
}

bool IsUsable(const BITS_WRITER *writer)
{
    return writer && writer->Buffer && writer->Length >= 0;
}

} // namespace

int Str_BitsText64(BITS_WRITER *writer, U64 value, int lowBit, int highBit)
{
    if (!IsUsable(writer))
        return 0;
    if (lowBit < 0)
        lowBit = 0;
    if (highBit > 63)
        highBit = 63;
    int count = 0;
    for (int bit = highBit; bit >= lowBit; bit--)
        count += PutChar(writer, (value >> bit) & 1 ? '1' : '0');
    return count;
}

int Str_BitsText32(BITS_WRITER *writer, U32 value, int lowBit, int highBit)
{
    // The value widens to 64 bits below, so without this limit bits 63 to 32 could appear as extra
    // zeros.
    if (highBit > 31)
        highBit = 31;
    return Str_BitsText64(writer, value, lowBit, highBit);
}

int Str_FloatBitsText(BITS_WRITER *writer, U32 sign, U32 exponent, U32 fraction)
{
    if (!IsUsable(writer))
        return 0;
    int count = Str_BitsText32(writer, sign, 0, 0);
    count += PutText(writer, " ");
    count += Str_BitsText32(writer, exponent, 0, 7);
    count += PutText(writer, " ");
    // Masked to the 8 bits printed above, so higher bits cannot change the choice.
    if ((exponent & 0xFF) == 0)
        count += PutText(writer, "[0.]");
    else if ((exponent & 0xFF) != 0xFF)
        count += PutText(writer, "[1.]");
    count += Str_BitsText32(writer, fraction, 16, 22);
    count += PutText(writer, " ");
    count += Str_BitsText32(writer, fraction, 8, 15);
    count += PutText(writer, " ");
    count += Str_BitsText32(writer, fraction, 0, 7);
    Terminate(writer);
    return count;
}

int Str_DoubleBitsText(BITS_WRITER *writer, U32 sign, U32 exponent, U64 fraction)
{
    if (!IsUsable(writer))
        return 0;
    int count = Str_BitsText32(writer, sign, 0, 0);
    count += PutText(writer, " ");
    count += Str_BitsText32(writer, exponent, 0, 10);
    count += PutText(writer, " ");
    if ((exponent & 0x7FF) == 0)
        count += PutText(writer, "[0.]");
    else if ((exponent & 0x7FF) != 0x7FF)
        count += PutText(writer, "[1.]");
    count += Str_BitsText64(writer, fraction, 48, 51);
    // high takes 47, 39, 31, 23, 15 and 7, so the last group is bits 7 to 0.
    for (int high = 47; high > 0; high -= 8) {
        count += PutText(writer, " ");
        count += Str_BitsText64(writer, fraction, high - 7, high);
    }
    Terminate(writer);
    return count;
}
