/*
 * Formats text for the target: the format string and its arguments are read from target memory and
 * the result goes into a sink on the host. TargetPrintf_Format checks its inputs and walks the
 * format, passing plain characters to Put and handing over to Convert after a "%". Convert parses
 * one conversion and fetches values through ReadArg, which aligns, reads, steps on and swaps.
 * Integers, texts and the characters sent back by the floating-point engine all end in Put, which
 * keeps the output limit, the count and the flushing. The two globals must be set before a call
 * and stay unchanged during it, because sizes are copied at the start while callbacks and flags
 * are looked up along the way.
 */
#include "foundation/TargetPrintf.h"

#include "foundation/StrPrintf.h"

#include <bit>
#include <cstddef>
#include <cstring>

TARGET_PRINTF_CONFIG TargetPrintf_Config = {TargetPrintf_AlignArg, TargetPrintf_SwapArg, 2, 4, 4, 8, 4, 8, 8};
// ReadMem starts out null, so TargetPrintf_Format returns TARGET_PRINTF_NO_READER until a reader
// is installed.
TARGET_PRINTF_SOURCE TargetPrintf_Source = {nullptr, 0, 0};

namespace {

// Fallbacks for a configured size of 0. TargetPrintf_Format and ConfiguredSize both apply them, so
// a value is read and swapped with the same size.
constexpr U32 kDefaultShortSize = 2;
constexpr U32 kDefaultIntSize = 4;
constexpr U32 kDefaultLongSize = 4;
constexpr U32 kDefaultLongLongSize = 8;
constexpr U32 kDefaultPointerSize = 4;
constexpr U32 kDefaultDoubleSize = 8;
constexpr U32 kDefaultLongDoubleSize = 8;

constexpr U32 kFormatBlockSize = 64;
constexpr U32 kTextBlockSize = 512;

U32 SizeOrDefault(U32 size, U32 fallback)
{
    return size == 0 ? fallback : size;
}

// The configured size of a type id, as the swap callback uses it.
U32 ConfiguredSize(int type)
{
    // The swap callback receives only a type id, so the size has to be derived again from the
    // global configuration. It must agree with the size ReadArg was given, or the wrong number of
    // bytes would be reversed.
    const TARGET_PRINTF_CONFIG &c = TargetPrintf_Config;
    switch (type) {
    case TARGET_PRINTF_TYPE_SHORT:
        return SizeOrDefault(c.ShortSize, kDefaultShortSize);
    case TARGET_PRINTF_TYPE_LONG:
        return SizeOrDefault(c.LongSize, kDefaultLongSize);
    case TARGET_PRINTF_TYPE_LONG_LONG:
        return SizeOrDefault(c.LongLongSize, kDefaultLongLongSize);
    case 6:
    case TARGET_PRINTF_TYPE_DOUBLE:
        return SizeOrDefault(c.DoubleSize, kDefaultDoubleSize);
    case TARGET_PRINTF_TYPE_LONG_DOUBLE:
        return SizeOrDefault(c.LongDoubleSize, kDefaultLongDoubleSize);
    case TARGET_PRINTF_TYPE_POINTER:
        return SizeOrDefault(c.PointerSize, kDefaultPointerSize);
    // Int and every id without a case of its own take the int size.
    default:
        return SizeOrDefault(c.IntSize, kDefaultIntSize);
    }
}

enum LengthModifier
{
    LENGTH_NONE,
    LENGTH_CHAR,      // hh
    LENGTH_SHORT,     // h
    LENGTH_LONG,      // l
    LENGTH_LONG_LONG, // ll, j
    LENGTH_SIZE,      // z, t: pointer-sized
    // Matters to the floating conversions only; an integer conversion with this modifier reads a
    // plain int.
    LENGTH_LONG_DOUBLE,
};

// What was parsed between the "%" and the conversion letter. A width or precision of -1 means none
// was given, which differs from 0: "%.0f" passes ".0" on to the engine, "%f" passes no precision.
struct ConversionFields
{
    bool leftJustify = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    I32 width = -1;
    I32 precision = -1;
    LengthModifier length = LENGTH_NONE;
};

// State of one TargetPrintf_Format call. The sizes already have their defaults applied and are at
// most 8. argAddress moves forward with each argument read; formatAddress is the address of the
// next block, not of the next character.
struct Formatter
{
    TARGET_PRINTF_SINK *sink;
    U32 shortSize, intSize, longSize, longLongSize, pointerSize, doubleSize, longDoubleSize;
    U64 argAddress;
    bool outputFull;
    // The format, read in blocks.
    U64 formatAddress;
    U8 block[kFormatBlockSize];
    U32 blockLength;
    U32 blockPos;
    I32 formatCharsRead;
};

void FlushSink(TARGET_PRINTF_SINK *sink)
{
    // Length is reset only after the callback, which needs it to know how much to consume. Without
    // a callback the text stays in the buffer and Length is kept. Flushes made while formatting
    // come without a terminating 0; only the end of TargetPrintf_Format writes one.
    if (sink->Flush != nullptr) {
        sink->Flush(sink);
        sink->Length = 0;
    }
}

void Put(Formatter *f, int c)
{
    TARGET_PRINTF_SINK *sink = f->sink;
    // The limit is noticed on the first character beyond it, so output of exactly
    // TARGET_PRINTF_MAX_OUTPUT characters does not set outputFull. The loops that produce output
    // test this flag to stop early.
    if (sink->Total >= TARGET_PRINTF_MAX_OUTPUT) {
        f->outputFull = true;
        return;
    }
    // A caller's sink may arrive full; flushing first keeps this character.
    if (sink->Flush != nullptr && sink->Length + 1 >= sink->Capacity)
        FlushSink(sink);
    // One byte stays reserved for the terminating 0: a buffer of 64 holds at most 63 characters.
    // Without a Flush callback, characters beyond that are dropped.
    if (sink->Length + 1 < sink->Capacity)
        sink->Buffer[sink->Length++] = static_cast<U8>(c);
    // Flushing as soon as the buffer fills leaves room for the next character and for the
    // terminator.
    if (sink->Flush != nullptr && sink->Length + 1 >= sink->Capacity)
        FlushSink(sink);
    // Dropped characters count too, so the caller can tell how long the whole text would have
    // been.
    ++sink->Total;
}

void PutRepeated(Formatter *f, int c, I32 count)
{
    // A zero or negative count puts nothing, so callers may pass a padding that came out below
    // zero.
    for (I32 i = 0; i < count && !f->outputFull; ++i)
        Put(f, c);
}

// Next character of the format; false when it cannot be read or runs past the bound.
bool NextFormatChar(Formatter *f, int *c)
{
    // The terminating 0 counts as well, so a format may have at most 4095 characters before it.
    if (f->formatCharsRead >= TARGET_PRINTF_MAX_FORMAT_LENGTH)
        return false;
    // A block may reach past the end of the format, and a short read is accepted: near the end of
    // readable memory the bytes that did arrive can still contain the terminating 0. The address
    // advances by what was received, so the next block continues there.
    if (f->blockPos >= f->blockLength) {
        const I32 read = TargetPrintf_Source.ReadMem(f->formatAddress, f->block, kFormatBlockSize);
        if (read <= 0)
            return false;
        f->blockLength =
            static_cast<U32>(read) < kFormatBlockSize ? static_cast<U32>(read) : kFormatBlockSize;
        f->blockPos = 0;
        f->formatAddress += f->blockLength;
    }
    *c = f->block[f->blockPos++];
    ++f->formatCharsRead;
    return true;
}

// Reads the next argument of `size` bytes; the value comes back zero-extended in
// host order. The address advances even when the read fails.
bool ReadArg(Formatter *f, int type, U32 size, U64 *value)
{
    // Alignment comes before the read and the advance after it, so argAddress always points just
    // behind the previous argument. The size must not exceed 8, the length of the local buffer;
    // TargetPrintf_Format has checked this.
    TargetPrintf_Config.AlignArg(&f->argAddress, type);
    U8 bytes[8] = {};
    const I32 read = TargetPrintf_Source.ReadMem(f->argAddress, bytes, size);
    f->argAddress += size;
    // Unlike a block of the format, an argument has to arrive complete; a partial value is a
    // failure.
    if (read != static_cast<I32>(size))
        return false;
    // Without a swap callback the bytes are taken as little-endian.
    if (TargetPrintf_Config.SwapArg != nullptr)
        TargetPrintf_Config.SwapArg(bytes, type);
    // Building the value by shifts makes the result independent of the host's own byte order.
    U64 v = 0;
    for (U32 i = 0; i < size; ++i)
        v |= U64(bytes[i]) << (8 * i);
    *value = v;
    return true;
}

// Keeps the lowest `size` bytes. Eight bytes need the separate case because shifting a 64-bit
// value by 64 is undefined.
U64 LowBytes(U64 value, U32 size)
{
    return size >= 8 ? value : value & ((U64(1) << (8 * size)) - 1);
}

bool IsNegative(U64 value, U32 size)
{
    return size > 0 && ((value >> (8 * (size > 8 ? 8 : size) - 1)) & 1) != 0;
}

// Flipping the sign bit and then subtracting it spreads it upwards. For two bytes 0xFFFE becomes
// 0x7FFE, and taking off 0x8000 gives -2, while 0x0005 comes back as 5.
I64 SignExtend(U64 value, U32 size)
{
    if (size >= 8 || size == 0)
        return static_cast<I64>(value);
    const U64 signBit = U64(1) << (8 * size - 1);
    return static_cast<I64>((LowBytes(value, size) ^ signBit) - signBit);
}

// A "*" width or precision: an int argument.
bool ReadIntArg(Formatter *f, I64 *value)
{
    U64 raw = 0;
    if (!ReadArg(f, TARGET_PRINTF_TYPE_INT, f->intSize, &raw))
        return false;
    *value = SignExtend(raw, f->intSize);
    return true;
}

// Cuts only the upper end, 5000 to 1024 for example; callers deal with negative values themselves.
I32 ClampField(I64 value)
{
    return value > TARGET_PRINTF_MAX_FIELD ? TARGET_PRINTF_MAX_FIELD : static_cast<I32>(value);
}

// Reads an integer argument of the length modifier. Small integers arrive promoted to
// int, so they are read as one and cut down afterwards: on a big-endian target their
// bytes sit at the end of the int's slot.
bool ReadIntegerArg(Formatter *f, LengthModifier length, U64 *value, U32 *size)
{
    switch (length) {
    case LENGTH_LONG:
        *size = f->longSize;
        return ReadArg(f, TARGET_PRINTF_TYPE_LONG, *size, value);
    case LENGTH_LONG_LONG:
        *size = f->longLongSize;
        return ReadArg(f, TARGET_PRINTF_TYPE_LONG_LONG, *size, value);
    case LENGTH_SIZE:
        *size = f->pointerSize;
        return ReadArg(f, TARGET_PRINTF_TYPE_POINTER, *size, value);
    default:
        break;
    }
    *size = f->intSize;
    if (!ReadArg(f, TARGET_PRINTF_TYPE_INT, f->intSize, value))
        return false;
    // The reported size shrinks with the value, because the caller looks for the sign bit there:
    // "%hhd" with the int 0x1FF gives 0xFF of size 1, which prints as -1.
    U32 cut = f->intSize;
    if (length == LENGTH_SHORT)
        cut = f->shortSize;
    else if (length == LENGTH_CHAR)
        cut = 1;
    if (cut < *size) {
        *size = cut;
        *value = LowBytes(*value, cut);
    }
    return true;
}

// Prints a magnitude; the sign comes separately. Width and precision are lowered by count - 1, so
// each holds one more than the padding still due and the loops run while it is above 1. "%8.5d"
// with 42 has count 2, width 7 and precision 4: three spaces bring the width down to the
// precision, then three zeros and the digits give "   00042".
void PutInteger(Formatter *f, U64 value, bool negative, int base, bool upper, ConversionFields conv)
{
    if (base != 10) {
        conv.plus = false;
        conv.space = false;
    }
    const char *digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[64];
    int count = 0;
    // Digits are produced lowest first and printed backwards below. The do-while gives the value 0
    // its one digit.
    do {
        digits[count++] = digitChars[value % static_cast<U64>(base)];
        value /= static_cast<U64>(base);
    } while (value != 0);

    I32 width = conv.width;
    I32 precision = conv.precision;
    width -= count - 1;
    precision -= count - 1;
    const char sign = negative ? '-' : conv.plus ? '+' : conv.space ? ' ' : 0;
    if (sign != 0)
        --width;
    // The prefix takes its share of the width: "%#6x" with 255 gives two spaces and "0xff".
    if (conv.alternate)
        width -= (base == 16 || base == 2) ? 2 : base == 8 ? 1 : 0;
    // Zero padding is done by turning the width into a precision, so the zeros land after the
    // sign: "%05d" with -42 gets a precision of 3, hence two zeros and "-0042". An explicit
    // precision switches the flag off, as in C.
    if (conv.zero && conv.precision < 0) {
        precision = width;
        width = -1;
    }
    if (!conv.leftJustify) {
        while (width > 1 && width > precision && !f->outputFull) {
            Put(f, ' ');
            --width;
        }
    }
    if (sign != 0)
        Put(f, sign);
    if (conv.alternate) {
        if (base == 16) {
            Put(f, '0');
            Put(f, upper ? 'X' : 'x');
        } else if (base == 2) {
            Put(f, '0');
            Put(f, 'b');
        } else if (base == 8) {
            Put(f, '0');
        }
    }
    // Each zero also uses up width, so the padding on the right of left-justified output accounts
    // for it.
    while (precision > 1 && !f->outputFull) {
        Put(f, '0');
        --precision;
        --width;
    }
    while (count > 0)
        Put(f, digits[--count]);
    if (conv.leftJustify)
        PutRepeated(f, ' ', width - 1);
}

// With TARGET_PRINTF_PRINTABLE_ONLY a tab or newline ends a text just as the terminating 0 does.
bool EndsText(int c)
{
    if (c == 0)
        return true;
    return (TargetPrintf_Source.Flags & TARGET_PRINTF_PRINTABLE_ONLY) != 0 && (c < 32 || c > 126);
}

// Counts the text's characters, stopping at `most`; -1 when a read fails.
I64 CountText(U64 address, I64 most, U32 blockSize)
{
    // blockSize must not exceed kTextBlockSize, the length of this buffer.
    U8 block[kTextBlockSize];
    I64 count = 0;
    while (count < most) {
        const U32 ask = static_cast<U32>(most - count < blockSize ? most - count : blockSize);
        const I32 read = TargetPrintf_Source.ReadMem(address, block, ask);
        // A read that returns nothing counts as a failure too; otherwise the loop would never
        // advance.
        if (read <= 0)
            return -1;
        const U32 got = static_cast<U32>(read) < ask ? static_cast<U32>(read) : ask;
        for (U32 i = 0; i < got; ++i) {
            if (EndsText(block[i]))
                return count;
            if (++count >= most)
                return count;
        }
        address += got;
    }
    return count;
}

void PutTextArg(Formatter *f, const ConversionFields &conv)
{
    U64 address = 0;
    if (!ReadArg(f, TARGET_PRINTF_TYPE_POINTER, f->pointerSize, &address))
        return;
    // A null text pointer prints a fixed marker, without regard to width or precision.
    if (address == 0) {
        for (const char *p = "(NULL)"; *p != 0; ++p)
            Put(f, *p);
        return;
    }
    const U32 maxLength = TargetPrintf_Source.MaxStringLength;
    // Without a limit of its own a text is bounded by the output cap.
    I64 limit = maxLength == 0 ? I64(TARGET_PRINTF_MAX_OUTPUT) : I64(maxLength);
    if (conv.precision >= 1 && conv.precision < limit)
        limit = conv.precision;

    // Right-justified padding has to go out before the text, so its length is found in a first
    // pass over target memory and the characters are read again for printing. Without a width that
    // pass is skipped.
    I64 padding = 0;
    if (conv.width >= 1) {
        U32 blockSize = kTextBlockSize;
        if (static_cast<U32>(conv.width) < blockSize)
            blockSize = static_cast<U32>(conv.width);
        if (maxLength != 0 && maxLength < blockSize)
            blockSize = maxLength;
        // Only whether the text is shorter than the width matters.
        const I64 most = conv.width < limit ? conv.width : limit;
        // With width 10 and the text "hello" the count is 5 and the padding 5. Under a precision
        // of 3 counting stops at 3 and the padding is 7.
        const I64 count = CountText(address, most, blockSize);
        // A text that cannot be read while counting prints nothing at all, not even its padding.
        if (count < 0)
            return;
        padding = conv.width - count;
    }
    if (!conv.leftJustify)
        PutRepeated(f, ' ', static_cast<I32>(padding));

    U8 block[kTextBlockSize];
    I64 put = 0;
    bool ended = false;
    while (!ended && put < limit && !f->outputFull) {
        // Never asks for more than may still be printed, so a text limited by precision needs no
        // terminating 0.
        const U32 ask = static_cast<U32>(limit - put < kTextBlockSize ? limit - put : kTextBlockSize);
        const I32 read = TargetPrintf_Source.ReadMem(address, block, ask);
        if (read <= 0)
            return; // the rest of this conversion is skipped
        const U32 got = static_cast<U32>(read) < ask ? static_cast<U32>(read) : ask;
        for (U32 i = 0; i < got && !ended; ++i) {
            if (EndsText(block[i]))
                ended = true;
            else {
                Put(f, block[i]);
                ++put;
            }
        }
        address += got;
    }
    // Left-justified padding uses the number of characters really put; a text longer than the
    // width makes it negative, which puts nothing.
    if (conv.leftJustify && conv.width >= 1)
        PutRepeated(f, ' ', static_cast<I32>(conv.width - put));
}

// The printing engine calls this for every character of a floating conversion.
struct EngineSink
{
    STR_SINK sink; // first member: the engine hands back its address
    Formatter *formatter;
};

void PutFromEngine(int c, STR_SINK *sink)
{
    // The engine knows only its own sink type, so the way back to the Formatter leads through the
    // structure that encloses it.
    EngineSink *engineSink =
        reinterpret_cast<EngineSink *>(reinterpret_cast<char *>(sink) - offsetof(EngineSink, sink));
    Put(engineSink->formatter, c);
}

// Str_vsnprintf takes a va_list, and a variadic function is what builds one from the single
// double.
void FormatWithEngine(STR_SINK *sink, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Str_vsnprintf(sink, format, args);
    va_end(args);
}

void PutFloatArg(Formatter *f, const ConversionFields &conv, char conversion)
{
    // "ll" and "j" select the long double size just as "L" does.
    const bool longDouble = conv.length == LENGTH_LONG_LONG || conv.length == LENGTH_LONG_DOUBLE;
    const U32 size = longDouble ? f->longDoubleSize : f->doubleSize;
    U64 bits = 0;
    if (!ReadArg(f, longDouble ? TARGET_PRINTF_TYPE_LONG_DOUBLE : TARGET_PRINTF_TYPE_DOUBLE, size, &bits))
        return;
    // The argument has already been stepped over, so later conversions still find theirs even
    // though this one prints nothing.
    if (size < 5)
        return;

    // Rebuilds the conversion for the engine from the parsed fields, with "*" already replaced by
    // its number. At its longest it has "%", four flags, a width of 4 digits, a point with 4
    // digits, "ll", the letter and the 0: 18 bytes.
    char format[32];
    int n = 0;
    format[n++] = '%';
    if (conv.leftJustify)
        format[n++] = '-';
    if (conv.plus)
        format[n++] = '+';
    if (conv.space)
        format[n++] = ' ';
    if (conv.zero)
        format[n++] = '0';
    format[n] = 0;
    // Width and precision are already cut to a few digits.
    if (conv.width >= 0)
        n += static_cast<int>(std::strlen(Str_snprintf(format + n, 8, "%d", conv.width)));
    if (conv.precision >= 0)
        n += static_cast<int>(std::strlen(Str_snprintf(format + n, 9, ".%d", conv.precision)));
    if (longDouble && conversion >= 'a') {
        format[n++] = 'l';
        format[n++] = 'l';
    }
    format[n++] = conversion;
    format[n] = 0;

    EngineSink engineSink = {};
    engineSink.sink.PutChar = PutFromEngine;
    // Hands over only what is left of the output limit: after 1000000 characters that is 48576.
    // Put still checks the limit for every character that comes back.
    engineSink.sink.Capacity = TARGET_PRINTF_MAX_OUTPUT - f->sink->Total;
    engineSink.formatter = f;
    FormatWithEngine(&engineSink.sink, format, std::bit_cast<double>(bits));
}

// One conversion after its "%"; false when the format ends or cannot be read.
bool Convert(Formatter *f, bool *formatEnded)
{
    // Throughout the parsing c holds the first character not yet used, so each stage either
    // consumes it and reads the next or leaves it for the following stage. The order is that of C:
    // flags, width, precision, length, letter.
    ConversionFields conv;
    int c = 0;
    if (!NextFormatChar(f, &c))
        return false;
    for (;;) {
        if (c == '-')
            conv.leftJustify = true;
        else if (c == '+')
            conv.plus = true;
        else if (c == ' ')
            conv.space = true;
        else if (c == '#')
            conv.alternate = true;
        else if (c == '0')
            conv.zero = true;
        else
            break;
        if (!NextFormatChar(f, &c))
            return false;
    }

    if (c == '*') {
        I64 width = 0;
        // If the argument cannot be read, the width stays unset and the conversion goes on.
        if (ReadIntArg(f, &width)) {
            // As in C, a negative width left-justifies.
            if (width < 0) {
                conv.leftJustify = true;
                width = -width;
            }
            conv.width = ClampField(width);
        }
        if (!NextFormatChar(f, &c))
            return false;
    } else if (c >= '0' && c <= '9') {
        I64 width = 0;
        while (c >= '0' && c <= '9') {
            // Once past the maximum, further digits are consumed but no longer added, so a long
            // run of digits cannot overflow: 99999 stops at 9999 and is then cut to 1024.
            if (width <= TARGET_PRINTF_MAX_FIELD)
                width = width * 10 + (c - '0');
            if (!NextFormatChar(f, &c))
                return false;
        }
        conv.width = ClampField(width);
    }

    if (c == '.') {
        if (!NextFormatChar(f, &c))
            return false;
        // A point without digits means a precision of 0, as in C.
        I64 precision = 0;
        if (c == '*') {
            if (!ReadIntArg(f, &precision))
                precision = 0;
            if (!NextFormatChar(f, &c))
                return false;
        } else {
            while (c >= '0' && c <= '9') {
                if (precision <= TARGET_PRINTF_MAX_FIELD)
                    precision = precision * 10 + (c - '0');
                if (!NextFormatChar(f, &c))
                    return false;
            }
        }
        // As in C, a negative "*" precision counts as none.
        conv.precision = precision < 0 ? -1 : ClampField(precision);
    }

    if (c == 'h' || c == 'l') {
        const int first = c;
        if (!NextFormatChar(f, &c))
            return false;
        conv.length = first == 'h' ? LENGTH_SHORT : LENGTH_LONG;
        // A doubled letter makes "hh" or "ll" and needs one more character read; after a single
        // one c is already the conversion letter.
        if (c == first) {
            conv.length = first == 'h' ? LENGTH_CHAR : LENGTH_LONG_LONG;
            if (!NextFormatChar(f, &c))
                return false;
        }
    } else if (c == 'j' || c == 'z' || c == 't' || c == 'L') {
        conv.length = c == 'j' ? LENGTH_LONG_LONG : c == 'L' ? LENGTH_LONG_DOUBLE : LENGTH_SIZE;
        if (!NextFormatChar(f, &c))
            return false;
    }

    U64 value = 0;
    U32 size = 0;
    switch (c) {
    // Returning true with formatEnded set makes the caller finish normally, with terminator and
    // final flush, instead of reporting a failure.
    case 0:
        *formatEnded = true; // the format ends inside a conversion
        break;
    case 'd':
    case 'i':
        if (ReadIntegerArg(f, conv.length, &value, &size)) {
            const bool negative = IsNegative(value, size);
            // Negating in unsigned arithmetic also covers the most negative 64-bit value, whose
            // magnitude does not fit in an I64. For "%hd" with 0xFFFE the extended value is -2 and
            // the magnitude 2.
            const U64 magnitude = negative ? U64(0) - static_cast<U64>(SignExtend(value, size)) : value;
            PutInteger(f, magnitude, negative, 10, false, conv);
        }
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (ReadIntegerArg(f, conv.length, &value, &size))
            PutInteger(f, value, false, c == 'u' ? 10 : c == 'o' ? 8 : 16, c == 'X', conv);
        break;
    case 'c':
        // A char arrives promoted to int; its value is the int's lowest byte.
        if (ReadArg(f, TARGET_PRINTF_TYPE_INT, f->intSize, &value))
            Put(f, static_cast<int>(value & 0xFF));
        break;
    case 's':
        PutTextArg(f, conv);
        break;
    case 'p':
        if (ReadArg(f, TARGET_PRINTF_TYPE_POINTER, f->pointerSize, &value)) {
            conv.width = -1;
            conv.precision = static_cast<I32>(f->pointerSize);
            PutInteger(f, value, false, 16, false, conv);
        }
        break;
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'F':
    case 'G':
        PutFloatArg(f, conv, static_cast<char>(c));
        break;
    case '%':
        Put(f, '%');
        break;
    // An unknown letter is printed behind a "%" and takes no argument; flags, width and length are
    // left out, so "%5k" prints "%k".
    default:
        Put(f, '%');
        Put(f, c);
        break;
    }
    return true;
}

} // namespace

I32 TargetPrintf_Format(TARGET_PRINTF_SINK *sink, U64 formatAddress, U64 argsAddress)
{
    // Two bytes are the least that hold one character and the terminating 0. A Length equal to
    // Capacity is accepted, since a full sink can be flushed below.
    if (sink == nullptr || sink->Buffer == nullptr || sink->Capacity < 2 || sink->Length < 0 ||
        sink->Length > sink->Capacity)
        return TARGET_PRINTF_FAILED;
    const TARGET_PRINTF_CONFIG &config = TargetPrintf_Config;
    if (config.AlignArg == nullptr)
        return TARGET_PRINTF_BAD_CONFIG;
    const U32 sizes[] = {config.ShortSize,   config.IntSize,    config.LongSize,      config.LongLongSize,
                         config.PointerSize, config.DoubleSize, config.LongDoubleSize};
    // ReadArg collects an argument in eight bytes, so a larger size would overrun its buffer.
    for (U32 size : sizes)
        if (size > 8)
            return TARGET_PRINTF_BAD_CONFIG;
    if (TargetPrintf_Source.ReadMem == nullptr)
        return TARGET_PRINTF_NO_READER;

    // With blockPos and blockLength both 0, the first NextFormatChar call fetches a block.
    Formatter f = {};
    f.sink = sink;
    f.shortSize = SizeOrDefault(config.ShortSize, kDefaultShortSize);
    f.intSize = SizeOrDefault(config.IntSize, kDefaultIntSize);
    f.longSize = SizeOrDefault(config.LongSize, kDefaultLongSize);
    f.longLongSize = SizeOrDefault(config.LongLongSize, kDefaultLongLongSize);
    f.pointerSize = SizeOrDefault(config.PointerSize, kDefaultPointerSize);
    f.doubleSize = SizeOrDefault(config.DoubleSize, kDefaultDoubleSize);
    f.longDoubleSize = SizeOrDefault(config.LongDoubleSize, kDefaultLongDoubleSize);
    f.argAddress = argsAddress;
    f.formatAddress = formatAddress;

    // Only the count starts anew. Length is kept, so output is appended to whatever the sink
    // already holds.
    sink->Total = 0;
    // Makes room before formatting, so that even an empty format can store its terminating 0 in a
    // sink that arrived full.
    if (sink->Flush != nullptr && sink->Length + 1 >= sink->Capacity)
        FlushSink(sink);

    bool ended = false;
    // Reaching the output limit ends the loop as a success, and the result is then
    // TARGET_PRINTF_MAX_OUTPUT.
    while (!ended && !f.outputFull) {
        int c = 0;
        if (!NextFormatChar(&f, &c))
            return TARGET_PRINTF_FAILED;
        if (c == 0)
            ended = true;
        else if (c != '%')
            Put(&f, c);
        else if (!Convert(&f, &ended))
            return TARGET_PRINTF_FAILED;
    }

    // The terminating 0 goes after the text without counting as a character.
    if (sink->Length < sink->Capacity)
        sink->Buffer[sink->Length] = 0;
    // Without a Flush callback this changes nothing: the text and Length stay for the caller.
    if (sink->Length != 0)
        FlushSink(sink);
    return sink->Total;
}

void TargetPrintf_AlignArg(U64 *address, int type)
{
    if (address == nullptr)
        return;
    // Rounding up with the mask needs a power of two: a double at 0x1004 moves to 0x1008, and an
    // address already aligned stays as it is.
    const U64 alignment = (type == TARGET_PRINTF_TYPE_LONG_LONG || type == TARGET_PRINTF_TYPE_DOUBLE ||
                           type == TARGET_PRINTF_TYPE_LONG_DOUBLE)
                              ? 8
                              : 4;
    *address = (*address + alignment - 1) & ~(alignment - 1);
}

void TargetPrintf_SwapArg(U8 *value, int type)
{
    if (value == nullptr || (TargetPrintf_Source.Flags & TARGET_PRINTF_BIG_ENDIAN) == 0)
        return;
    if (type == 0 || type == TARGET_PRINTF_TYPE_CHAR)
        return;
    // The value is reversed in place, which TargetPrintf_SwapBytes allows.
    TargetPrintf_SwapBytes(static_cast<int>(ConfiguredSize(type)), value, value);
}

void TargetPrintf_SwapBytes(int size, U8 *output, const U8 *input)
{
    if (output == nullptr || input == nullptr || (size != 2 && size != 4 && size != 8))
        return;
    // The reversed copy is completed before anything is written, so input and output may be the
    // same: 12 34 56 78 becomes 78 56 34 12.
    U8 reversed[8];
    for (int i = 0; i < size; ++i)
        reversed[i] = input[size - 1 - i];
    std::memcpy(output, reversed, static_cast<size_t>(size));
}
