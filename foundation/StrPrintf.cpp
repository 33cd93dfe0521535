/*
 * Formats printf-style text into a sink that is a byte buffer, a 16-bit buffer or a character
 * callback. Str_vsnprintf walks the format, gathers flags, width, precision and length into a
 * FormatSpec, takes the matching argument and passes it to the integer, floating or text routine.
 * The number routines build their digits before they print, because the padding depends on the
 * final length. Characters go out through Str_PutChar while they fit and are merely counted by
 * AddLength afterwards, so the sink's Length ends as the length of the untruncated text, capped at
 * INT32_MAX. TerminateSink then closes the text.
 */
#include "foundation/StrPrintf.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The index is the exponent. 10^19 is the largest power of ten that fits 64 bits, so an index must
// stay below 20.
const U64 kPowersOfTen[20] = {1ULL,
                              10ULL,
                              100ULL,
                              1000ULL,
                              10000ULL,
                              100000ULL,
                              1000000ULL,
                              10000000ULL,
                              100000000ULL,
                              1000000000ULL,
                              10000000000ULL,
                              100000000000ULL,
                              1000000000000ULL,
                              10000000000000ULL,
                              100000000000000ULL,
                              1000000000000000ULL,
                              10000000000000000ULL,
                              100000000000000000ULL,
                              1000000000000000000ULL,
                              10000000000000000000ULL};

// Digits a double resolves after the point; further positions print as zeros.
const int kMaxFractionDigits = 16;
// Integer digits taken from the value in fixed style; further positions print as zeros.
const int kMaxIntegerExponent = 16;

// Decides which type the integer conversions take from the argument list. A wrong choice would
// also misread the arguments that follow. The other conversions ignore it.
enum LengthModifier
{
    LENGTH_NONE,
    LENGTH_CHAR,       // hh
    LENGTH_SHORT,      // h
    LENGTH_LONG,       // l
    LENGTH_LONG_LONG,  // ll
    LENGTH_INTMAX,     // j
    LENGTH_SIZE,       // z
    LENGTH_PTRDIFF,    // t
    LENGTH_LONG_DOUBLE // L: accepted, no effect
};

// The options of one conversion. Str_vsnprintf makes a fresh one after each percent sign, so no
// flag carries over to the next conversion.
struct FormatSpec
{
    bool leftJustify = false;
    bool forceSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    // Commas between groups of three digits, for d, i and u; the floating conversions ignore it.
    bool grouping = false;
    // Exponent a multiple of three; it has an effect only where the exponent style is used.
    bool engineering = false;
    // Not negative: a negative width from "*" is stored as its magnitude together with
    // leftJustify.
    I64 width = 0;
    I64 precision = -1; // -1: none given
    LengthModifier length = LENGTH_NONE;
};

// A sink without any destination is valid: it measures the text without storing it.
bool SinkStoresOutput(const STR_SINK *sink)
{
    return sink->Buffer != nullptr || sink->WideBuffer != nullptr || sink->PutChar != nullptr;
}

// Adds in 64 bits, so that a huge width or precision stops the count at INT32_MAX instead of
// wrapping it to a negative length.
void AddLength(STR_SINK *sink, I64 count)
{
    const I64 length = static_cast<I64>(sink->Length) + count;
    sink->Length = length > INT32_MAX ? INT32_MAX : static_cast<I32>(length);
}

// How many of `count` characters still land in the sink; the rest only count.
// This keeps huge widths and precisions cheap.
I64 CharactersThatFit(const STR_SINK *sink, I64 count)
{
    if (!SinkStoresOutput(sink))
        return 0;
    // The room includes the last slot, which Str_PutChar turns into the terminating zero of a
    // buffer. With capacity 8 and length 5, three calls follow: two store characters and the third
    // stores the zero.
    const I64 room = static_cast<I64>(sink->Capacity) - sink->Length;
    if (room <= 0)
        return 0;
    return count < room ? count : room;
}

void PutRepeated(int c, I64 count, STR_SINK *sink)
{
    // Callers pass width minus length unchecked; a negative result means that the text already
    // fills its field.
    if (count <= 0)
        return;
    const I64 stored = CharactersThatFit(sink, count);
    for (I64 i = 0; i < stored; ++i)
        Str_PutChar(c, sink);
    AddLength(sink, count - stored);
}

void PutText(const char *text, I64 length, STR_SINK *sink)
{
    const I64 stored = CharactersThatFit(sink, length);
    // Through unsigned char, so that bytes from 0x80 up do not reach a wide buffer or a callback
    // as negative numbers where char is signed.
    for (I64 i = 0; i < stored; ++i)
        Str_PutChar(static_cast<unsigned char>(text[i]), sink);
    AddLength(sink, length - stored);
}

void TerminateSink(STR_SINK *sink)
{
    // This also covers a capacity of zero, where there is no slot to write to.
    if (sink->Length >= sink->Capacity)
        return; // Str_PutChar already put the zero into the last slot
    if (sink->Buffer != nullptr)
        sink->Buffer[sink->Length] = 0;
    else if (sink->WideBuffer != nullptr)
        sink->WideBuffer[sink->Length] = 0;
}

// Text padded with spaces only, as for s, inf and nan.
void PutPaddedText(const char *text, I64 length, const FormatSpec &spec, STR_SINK *sink)
{
    const I64 rest = spec.width - length;
    if (!spec.leftJustify)
        PutRepeated(' ', rest, sink);
    PutText(text, length, sink);
    if (spec.leftJustify)
        PutRepeated(' ', rest, sink);
}

// ---- integer conversions ----

void FormatInteger(U64 magnitude, char sign, char conversion, const FormatSpec &spec, STR_SINK *sink)
{
    // Digits and group separators are produced from the right.
    char digits[32];
    // The index of the leftmost digit so far. 32 places are enough: 64 bits take at most 22 octal
    // digits, or 20 decimal digits with 6 commas.
    int start = sizeof digits;
    const bool grouped = spec.grouping && (conversion == 'd' || conversion == 'i' || conversion == 'u');
    const unsigned base = conversion == 'o'                                               ? 8
                          : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                          : 10;
    const char *alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    int digitCount = 0;
    // Zero produces no digits here. The default precision of 1 below supplies its single "0",
    // while an explicit precision of 0 prints nothing for it.
    while (magnitude != 0) {
        if (grouped && digitCount > 0 && digitCount % 3 == 0)
            digits[--start] = ',';
        digits[--start] = alphabet[magnitude % base];
        magnitude /= base;
        ++digitCount;
    }
    const I64 bodyLength = static_cast<I64>(sizeof digits) - start;

    // Room for the longest case, a sign followed by "0x".
    char prefix[3];
    int prefixLength = 0;
    if (sign != 0)
        prefix[prefixLength++] = sign;
    if (spec.alternate) {
        if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = conversion == 'X' ? 'X' : 'x';
        } else if (conversion == 'o') {
            prefix[prefixLength++] = '0';
        }
    }

    // Precision is the minimum number of digits: 42 with precision 5 has a body of 2 and gets 3
    // zeros, giving "00042". Commas count as part of the body.
    const I64 precision = spec.precision < 0 ? 1 : spec.precision;
    const I64 zeros = precision > bodyLength ? precision - bodyLength : 0;
    const I64 rest = spec.width - zeros - bodyLength - prefixLength;
    // An explicit precision switches the 0 flag off, and the field is then filled with spaces.
    const bool zeroPad = spec.zeroPad && spec.precision < 0;

    if (!spec.leftJustify && !zeroPad)
        PutRepeated(' ', rest, sink);
    // Sign and base prefix come before the padding zeros but after padding spaces: 42 with "%+06d"
    // prints "+00042".
    PutText(prefix, prefixLength, sink);
    if (!spec.leftJustify && zeroPad)
        PutRepeated('0', rest, sink);
    PutRepeated('0', zeros, sink);
    PutText(digits + start, bodyLength, sink);
    if (spec.leftJustify)
        PutRepeated(' ', rest, sink);
}

// ---- floating conversions ----

// The pieces of one floating output between its sign and its padding.
struct FloatText
{
    // Zero when no sign is printed.
    char sign = 0;
    // PutDecimalDigits writes at most 20 digits, the length of the largest 64-bit number.
    char integerDigits[24];
    int integerLength = 0;
    I64 integerZeros = 0; // positions beyond the digits a double resolves
    bool point = false;
    char fractionDigits[kMaxFractionDigits + 4];
    int fractionLength = 0;
    // Kept as a count rather than as characters, so that a precision of millions needs no buffer.
    I64 fractionZeros = 0;
    char exponent[8];
    int exponentLength = 0;
};

// Converting a double outside the target's range is undefined in C++, so both ends are clamped
// first. The negated comparison also sends NaN to 0.
U64 DoubleToU64(double value)
{
    if (!(value > 0))
        return 0;
    // As a double this constant rounds to 2^64, so whatever is smaller fits.
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<U64>(value);
}

int ClampToInt(I64 value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

// Writes n with at least minDigits digits by subtracting powers of ten; returns the count.
int PutDecimalDigits(U64 n, int minDigits, char *out)
{
    // At least one digit, so that 0 prints as "0". The limit of 20 keeps the index inside the
    // table.
    int digits = 1;
    while (digits < 20 && n >= kPowersOfTen[digits])
        ++digits;
    if (digits < minDigits)
        digits = minDigits;
    // At each position n is below ten times the current power, so at most nine subtractions are
    // needed. For 42, four subtractions of 10 and two of 1 give "42"; with minDigits 3 the first
    // position stays "0".
    for (int i = digits - 1; i >= 0; --i) {
        char digit = '0';
        while (n >= kPowersOfTen[i]) {
            n -= kPowersOfTen[i];
            ++digit;
        }
        *out++ = digit;
    }
    return digits;
}

// Below this, 10^X is subnormal or zero and cannot scale the value; such values
// are first brought up by 10^300.
const double kTinyValue = 1e-290;

// floor(log10(v)) for v > 0; 0 for v = 0.
int DecimalExponent(double v)
{
    if (v == 0)
        return 0;
    int offset = 0;
    // The factor is taken back through the offset: 1e-300 is scaled to about 1, and -300 is added
    // to the exponent found for that.
    if (v < kTinyValue) {
        v *= 1e300;
        offset = -300;
    }
    int binaryExponent = 0;
    // frexp gives the binary exponent, and 3/10 is close to log10(2), so the estimate is near and
    // the two loops correct it. 1000 has binary exponent 10, which gives 3 at once; 0.05 has -4,
    // which gives -1 and is lowered to -2. Near the largest double the first loop ends because
    // Str_Pow10(309) is infinite.
    std::frexp(v, &binaryExponent);
    int exponent = binaryExponent * 3 / 10;
    while (v >= Str_Pow10(exponent + 1))
        ++exponent;
    while (v < Str_Pow10(exponent))
        --exponent;
    return exponent + offset;
}

// v * 10^-exponent without overflowing or losing the value in subnormal factors.
double ScaleToMantissa(double v, int exponent)
{
    if (v == 0)
        return 0;
    if (exponent >= 308)
        return v / Str_Pow10(exponent); // 10^-308 is subnormal
    // For exponents below -308 the factor 10^-exponent would be infinite, so it is applied in two
    // parts: for -310, first 1e300 and then 10^10.
    if (exponent < -280)
        return (v * 1e300) * Str_Pow10(-exponent - 300);
    return v * Str_Pow10(-exponent);
}

// Expects a fraction from 0 up to 1 to which the caller has already added the rounding half,
// because the digits are cut off here, not rounded.
void PutFraction(double fraction, I64 precision, bool alternate, FloatText *text)
{
    text->point = precision > 0 || alternate;
    const int computed = precision < kMaxFractionDigits ? static_cast<int>(precision) : kMaxFractionDigits;
    if (computed > 0) {
        // With precision 2, 0.055 becomes 5.5 and is cut to 5, which PutDecimalDigits pads to
        // "05".
        U64 digits = DoubleToU64(fraction * Str_Pow10(computed));
        // The multiplication can round up to a full power of ten, which would print one digit too
        // many; 100 at precision 2 becomes 99.
        if (digits >= kPowersOfTen[computed])
            digits = kPowersOfTen[computed] - 1;
        text->fractionLength = PutDecimalDigits(digits, computed, text->fractionDigits);
    }
    text->fractionZeros = precision > kMaxFractionDigits ? precision - kMaxFractionDigits : 0;
}

// Scales v to a mantissa, adds half a unit of the last printed digit and then cuts the digits off.
// With style e and precision 2, 9.996 becomes 10.001, is renormalised to 1.0001 with exponent 1,
// and prints as "1.00e+01". For style g the precision arrives as a count of significant digits.
void BuildExponentStyle(double v, int exponent, I64 precision, char style, bool upper, const FormatSpec &spec,
                        FloatText *text)
{
    double mantissa = ScaleToMantissa(v, exponent);
    // Rounding in the scaling can leave the mantissa just outside 1 to 10; these loops bring it
    // back. Zero is left out because the second loop would lower its exponent by 8.
    if (mantissa > 0) {
        for (int i = 0; i < 8 && mantissa >= 10; ++i) {
            mantissa /= 10;
            ++exponent;
        }
        for (int i = 0; i < 8 && mantissa < 1; ++i) {
            mantissa *= 10;
            --exponent;
        }
    }
    if (style == 'g' && precision > 0)
        --precision; // now the digits after the point

    // Engineering notation moves the point before rounding, so the rounding
    // lands on the last digit printed.
    int shift = 0;
    if (spec.engineering) {
        // The remainder takes the sign of the exponent, hence the pairs of cases. 12345 has
        // exponent 4 and shift 1, giving 12.345 with exponent 3; exponent -5 leaves -2, so shift 1
        // leads to -6.
        const int remainder = exponent % 3;
        shift = (remainder == 1 || remainder == -2) ? 1 : (remainder == 2 || remainder == -1) ? 2 : 0;
        exponent -= shift;
        mantissa *= static_cast<double>(kPowersOfTen[shift]);
    }

    mantissa += 0.5 * Str_Pow10(ClampToInt(-precision));
    // The mantissa may have shift + 1 digits before the point; rounding can push it over. In
    // engineering notation 999.6 at precision 0 becomes 1000.1, then about 1 with exponent 3, so
    // the exponent stays a multiple of three.
    if (mantissa >= static_cast<double>(kPowersOfTen[shift + 1])) {
        if (!spec.engineering) {
            mantissa /= 10;
            ++exponent;
        } else if (shift == 2) {
            mantissa /= 1000;
            exponent += 3;
        } // else one more digit before the point, same exponent
    }

    // Style g drops trailing zeros unless the # flag is set. This must follow the rounding, which
    // can create new zeros.
    if (style == 'g' && !spec.alternate && precision > 0) {
        if (precision > kMaxFractionDigits)
            precision = kMaxFractionDigits; // the positions beyond are zeros anyway
        // 1.5 with 5 places gives 150000; four zeros are stripped and precision 1 remains. With at
        // most 16 places a mantissa below 1000 stays under 10^19, which fits 64 bits.
        U64 scaled = DoubleToU64(mantissa * Str_Pow10(static_cast<int>(precision)));
        if (scaled == 0)
            precision = 0;
        while (precision > 0 && scaled % 10 == 0) {
            --precision;
            scaled /= 10;
        }
    }

    const double integerPart = std::floor(mantissa);
    text->integerLength = PutDecimalDigits(DoubleToU64(integerPart), 1, text->integerDigits);
    PutFraction(mantissa - integerPart, precision, spec.alternate, text);

    char *out = text->exponent;
    *out++ = upper ? 'E' : 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // Exponent 5 prints as "e+05". A double's decimal exponent has at most three digits, so
    // letter, sign and digits fit the array.
    out += PutDecimalDigits(static_cast<U64>(magnitude), magnitude >= 100 ? 3 : 2, out);
    text->exponentLength = static_cast<int>(out - text->exponent);
}

// Prints v without an exponent. The given exponent must be that of v, since it decides where to
// round and which of the three layouts below is used.
void BuildFixedStyle(double v, int exponent, I64 precision, char style, const FormatSpec &spec,
                     FloatText *text)
{
    if (style == 'g') {
        // Turns significant digits into digits after the point: 123.456 has exponent 2, so
        // precision 6 leaves 3 places.
        precision = precision - 1 - exponent;
        if (precision > kMaxFractionDigits)
            precision = kMaxFractionDigits;
        // From 10^15 on, the integer part takes up nearly all the digits a double can resolve, so
        // style g prints no fraction.
        if (exponent >= 15) {
            precision = 0;
        } else if (!spec.alternate) {
            // Drops a place while the rounded number ends in 0. For 0.5 at 6 places, 500000 ends
            // in 0 and so do the shorter forms, until 5 at one place stops the loop.
            while (precision > 0 &&
                   std::fmod(std::floor(v * Str_Pow10(static_cast<int>(precision)) + 0.5), 10.0) == 0)
                --precision;
        }
    }

    // Rounds at the last printed place, but not beyond the 17th significant digit, where a double
    // has nothing left to round. 1234.5 at precision 2 compares -2 with -13 and gets 0.005 added.
    const I64 roundingPower = -precision > exponent - 16 ? -precision : exponent - 16;
    v += 0.5 * Str_Pow10(ClampToInt(roundingPower));
    // Rounding can carry into a new digit, and the exponent selects the branch below. 0.999 at
    // precision 2 becomes 1.004 and moves to exponent 0, printing "1.00"; left at -1 it would
    // print "0.99".
    if (v >= Str_Pow10(exponent + 1))
        ++exponent;

    double fraction = 0;
    if (exponent < 0) {
        text->integerDigits[0] = '0';
        text->integerLength = 1;
        fraction = v;
    } else if (exponent <= kMaxIntegerExponent) {
        const double integerPart = std::floor(v);
        text->integerLength = PutDecimalDigits(DoubleToU64(integerPart), 1, text->integerDigits);
        fraction = v - integerPart;
    } else {
        // Takes the leading 17 digits and fills up with zeros: 1e20 gives 17 digits and 4 zeros.
        // The fraction stays 0.
        const double leading = std::floor(v / Str_Pow10(exponent - kMaxIntegerExponent));
        text->integerLength = PutDecimalDigits(DoubleToU64(leading), 1, text->integerDigits);
        text->integerZeros = exponent - kMaxIntegerExponent;
    }
    PutFraction(fraction, precision, spec.alternate, text);
}

// Handles NaN and infinity first, because the digit routines need a finite value that is not
// negative. The pieces are then built in a FloatText, measured, and sent out with the padding.
void FormatFloat(double value, char conversion, const FormatSpec &spec, STR_SINK *sink)
{
    const bool upper = conversion == 'E' || conversion == 'F' || conversion == 'G';
    const char style = static_cast<char>(conversion | 0x20); // e, f or g
    I64 precision = spec.precision < 0 ? 6 : spec.precision;
    if (style == 'g' && precision == 0)
        precision = 1;

    // NaN shows no sign, and like infinity it is padded with spaces even under the 0 flag.
    if (std::isnan(value)) {
        PutPaddedText(upper ? "NAN" : "nan", 3, spec, sink);
        return;
    }
    if (!std::isfinite(value)) {
        const char *shown = value < 0 ? "-inf" : spec.forceSign ? "+inf" : "inf";
        if (upper)
            shown = value < 0 ? "-INF" : spec.forceSign ? "+INF" : "INF";
        PutPaddedText(shown, static_cast<I64>(std::strlen(shown)), spec, sink);
        return;
    }

    FloatText text;
    // signbit also detects negative zero, which a comparison with 0 would miss; it prints with its
    // minus sign.
    if (std::signbit(value)) {
        text.sign = '-';
        value = -value;
    } else {
        text.sign = spec.forceSign ? '+' : spec.spaceSign ? ' ' : 0;
    }

    const int exponent = DecimalExponent(value);
    // With the default precision of 6, style g prints 100000 (exponent 5) in fixed style and
    // 1234567 (exponent 6) as 1.23457e+06.
    const bool exponentStyle = style == 'e' || (style == 'g' && (exponent >= precision || exponent < -4));
    if (exponentStyle)
        BuildExponentStyle(value, exponent, precision, style, upper, spec, &text);
    else
        BuildFixedStyle(value, exponent, precision, style, spec, &text);

    // Summed in 64 bits, because the zero counts can come close to INT32_MAX.
    const I64 length = (text.sign != 0 ? 1 : 0) + text.integerLength + text.integerZeros +
                       (text.point ? 1 : 0) + text.fractionLength + text.fractionZeros + text.exponentLength;
    const I64 rest = spec.width - length;
    if (!spec.leftJustify && !spec.zeroPad)
        PutRepeated(' ', rest, sink);
    // The sign stands after padding spaces but before padding zeros: -3.14159 with "%08.2f" prints
    // "-0003.14".
    if (text.sign != 0)
        Str_PutChar(text.sign, sink);
    if (!spec.leftJustify && spec.zeroPad)
        PutRepeated('0', rest, sink);
    PutText(text.integerDigits, text.integerLength, sink);
    PutRepeated('0', text.integerZeros, sink);
    if (text.point)
        Str_PutChar('.', sink);
    PutText(text.fractionDigits, text.fractionLength, sink);
    PutRepeated('0', text.fractionZeros, sink);
    PutText(text.exponent, text.exponentLength, sink);
    if (spec.leftJustify)
        PutRepeated(' ', rest, sink);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits at *format; a value beyond INT32_MAX gives `overflowValue`.
I64 ParseDecimal(const char **format, I64 overflowValue)
{
    // No digits at all give 0, so "%.f" means precision 0. After an overflow the remaining digits
    // are still skipped, so that parsing resumes at the right character, but value no longer
    // grows.
    I64 value = 0;
    bool overflow = false;
    while (IsDigit(**format)) {
        if (!overflow) {
            value = value * 10 + (**format - '0');
            overflow = value > INT32_MAX;
        }
        ++*format;
    }
    return overflow ? overflowValue : value;
}

} // namespace

// Stores one character if there is room and counts it in either case. The first destination that
// is set wins, in the order byte buffer, wide buffer, callback.
void Str_PutChar(int c, STR_SINK *sink)
{
    if (sink->Length >= 0 && sink->Length < sink->Capacity) {
        const I32 at = sink->Length;
        // The last slot of a buffer receives the zero in place of the character, so a full buffer
        // is already terminated: "abcd" at capacity 4 stores "abc" and has length 4. A callback
        // gets the character itself.
        const bool lastSlot = at == sink->Capacity - 1;
        if (sink->Buffer != nullptr)
            sink->Buffer[at] = lastSlot ? 0 : static_cast<char>(c);
        else if (sink->WideBuffer != nullptr)
            sink->WideBuffer[at] = lastSlot ? 0 : static_cast<U16>(c);
        else if (sink->PutChar != nullptr)
            sink->PutChar(c, sink);
    }
    if (sink->Length < INT32_MAX)
        ++sink->Length;
}

void Str_PutChars(int c, int count, STR_SINK *sink)
{
    PutRepeated(c, count, sink);
}

// Multiplies the table entries chosen by the bits of n: 13 is 8 + 4 + 1, so 1e8, 1e4 and 1e1. Nine
// entries cover exponents up to 511.
double Str_Pow10(int n)
{
    static const double kBinaryPowers[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    // Beyond the table the true values overflow or underflow a double anyway.
    if (n > 511)
        return std::numeric_limits<double>::infinity();
    if (n < -511)
        return 0.0;
    unsigned bits = static_cast<unsigned>(n < 0 ? -n : n);
    double result = 1.0;
    for (int i = 0; bits != 0; ++i, bits >>= 1) {
        if (bits & 1)
            result *= kBinaryPowers[i];
    }
    // The reciprocal of an infinite product is 0, so powers below 10^-308 come out as 0 and
    // callers must not scale with them.
    return n < 0 ? 1.0 / result : result;
}

I32 Str_vsnprintf(STR_SINK *sink, const char *format, va_list args)
{
    if (sink == nullptr)
        return -1;
    // The caller sets the capacity and the destination; the count starts afresh with each call.
    sink->Length = 0;
    if (format == nullptr) {
        TerminateSink(sink);
        return 0;
    }

    va_list ap;
    // Works on a copy, so the caller's argument list is not advanced.
    va_copy(ap, args);
    I32 result = 0;
    for (;;) {
        const char *literal = format;
        while (*format != 0 && *format != '%')
            ++format;
        PutText(literal, format - literal, sink);
        if (*format == 0)
            break;
        ++format; // '%'

        FormatSpec spec;
        // strchr also finds the terminating zero of its set, so the end of the format must be
        // tested first.
        for (; *format != 0 && std::strchr("-+ #0'^", *format) != nullptr; ++format) {
            switch (*format) {
            case '-':
                spec.leftJustify = true;
                break;
            case '+':
                spec.forceSign = true;
                break;
            case ' ':
                spec.spaceSign = true;
                break;
            case '#':
                spec.alternate = true;
                break;
            case '0':
                spec.zeroPad = true;
                break;
            case '\'':
                spec.grouping = true;
                break;
            default:
                spec.engineering = true;
                break; // '^'
            }
        }

        if (*format == '*') {
            ++format;
            // Held in 64 bits, so that even the smallest int can be negated.
            I64 width = va_arg(ap, int);
            if (width < 0) {
                spec.leftJustify = true;
                width = -width;
            }
            spec.width = width;
        } else {
            // A written width too large for 32 bits is dropped, whereas such a precision below is
            // limited to INT32_MAX.
            spec.width = ParseDecimal(&format, 0);
        }
        // Done after the width, because a negative "*" also asks for left justification.
        if (spec.leftJustify)
            spec.zeroPad = false;

        if (*format == '.') {
            ++format;
            if (*format == '*') {
                ++format;
                const int precision = va_arg(ap, int);
                // A negative precision from the arguments counts as none given.
                spec.precision = precision < 0 ? -1 : precision;
            } else {
                spec.precision = ParseDecimal(&format, INT32_MAX);
            }
        }

        switch (*format) {
        case 'h':
            ++format;
            spec.length = LENGTH_SHORT;
            if (*format == 'h') {
                ++format;
                spec.length = LENGTH_CHAR;
            }
            break;
        case 'l':
            ++format;
            spec.length = LENGTH_LONG;
            if (*format == 'l') {
                ++format;
                spec.length = LENGTH_LONG_LONG;
            }
            break;
        case 'j':
            ++format;
            spec.length = LENGTH_INTMAX;
            break;
        case 'z':
            ++format;
            spec.length = LENGTH_SIZE;
            break;
        case 't':
            ++format;
            spec.length = LENGTH_PTRDIFF;
            break;
        case 'L':
            ++format;
            spec.length = LENGTH_LONG_DOUBLE;
            break;
        default:
            break;
        }

        const char conversion = *format;
        // The format ends inside a conversion, as in "50%". The text printed so far stays in the
        // sink and is terminated below, but the call returns -1.
        if (conversion == 0) {
            result = -1;
            break;
        }
        ++format;

        switch (conversion) {
        case '%':
            Str_PutChar('%', sink);
            break;
        case 'd':
        case 'i': {
            I64 value = 0;
            switch (spec.length) {
            case LENGTH_LONG:
                value = va_arg(ap, long);
                break;
            case LENGTH_LONG_LONG:
                value = va_arg(ap, long long);
                break;
            case LENGTH_INTMAX:
                value = va_arg(ap, intmax_t);
                break;
            case LENGTH_SIZE:
                value = va_arg(ap, ptrdiff_t);
                break; // the signed type of size_t's width
            case LENGTH_PTRDIFF:
                value = va_arg(ap, ptrdiff_t);
                break;
            default:
                value = va_arg(ap, int);
                break;
            }
            // Arguments narrower than int are passed as int, so they are read as such and cut back
            // here: 300 with "%hhd" prints 44.
            if (spec.length == LENGTH_CHAR)
                value = static_cast<I8>(value);
            else if (spec.length == LENGTH_SHORT)
                value = static_cast<I16>(value);
            // Negated as unsigned, because the smallest 64-bit value has no positive counterpart
            // in I64.
            const U64 magnitude = value < 0 ? 0 - static_cast<U64>(value) : static_cast<U64>(value);
            const char sign = value < 0 ? '-' : spec.forceSign ? '+' : spec.spaceSign ? ' ' : 0;
            FormatInteger(magnitude, sign, conversion, spec, sink);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            U64 value = 0;
            switch (spec.length) {
            case LENGTH_LONG:
                value = va_arg(ap, unsigned long);
                break;
            case LENGTH_LONG_LONG:
                value = va_arg(ap, unsigned long long);
                break;
            case LENGTH_INTMAX:
                value = va_arg(ap, uintmax_t);
                break;
            case LENGTH_SIZE:
                value = va_arg(ap, size_t);
                break;
            case LENGTH_PTRDIFF:
                value = va_arg(ap, size_t);
                break; // the unsigned type of ptrdiff_t's width
            default:
                value = va_arg(ap, unsigned int);
                break;
            }
            if (spec.length == LENGTH_CHAR)
                value = static_cast<U8>(value);
            else if (spec.length == LENGTH_SHORT)
                value = static_cast<U16>(value);
            // The sign is fixed at 0, so the + and space flags have no effect on unsigned
            // conversions.
            FormatInteger(value, 0, conversion, spec, sink);
            break;
        }
        case 'p': {
            const U64 value = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            FormatSpec pointerSpec = spec;
            // Replaces any written precision, so that a pointer has at least 16 hexadecimal
            // digits: 255 ends in "ff" after 14 zeros. "0x" appears only with the # flag.
            pointerSpec.precision = 16;
            FormatInteger(value, 0, 'p', pointerSpec, sink);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(ap, int));
            const I64 rest = spec.width - 1;
            if (!spec.leftJustify)
                PutRepeated(spec.zeroPad ? '0' : ' ', rest, sink);
            Str_PutChar(static_cast<unsigned char>(c), sink);
            if (spec.leftJustify)
                PutRepeated(' ', rest, sink);
            break;
        }
        case 's': {
            const char *text = va_arg(ap, const char *);
            if (text == nullptr)
                text = "(null)";
            // With a precision, strnlen reads no further than that many characters, so the text
            // needs no terminating zero within them.
            const I64 length = spec.precision < 0
                                   ? static_cast<I64>(std::strlen(text))
                                   : static_cast<I64>(strnlen(text, static_cast<size_t>(spec.precision)));
            PutPaddedText(text, length, spec, sink);
            break;
        }
        // The argument is still taken, so that the conversions after it read their own.
        case 'n':
            // Not supported: a format read from a file must not write to memory.
            (void)va_arg(ap, void *);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            FormatFloat(va_arg(ap, double), conversion, spec, sink);
            break;
        default:
            break; // not a conversion: nothing printed, no argument taken
        }
    }
    va_end(ap);

    TerminateSink(sink);
    // Except after an error this is the untruncated length, so a result equal to or above the
    // capacity means that the text was cut.
    return result < 0 ? result : sink->Length;
}

// Returns the buffer for use inside an expression; truncation and a broken format are not
// reported.
char *Str_snprintf(char *buffer, I32 size, const char *format, ...)
{
    // Zeroed, so that the wide buffer and the callback are unset and the text goes to the byte
    // buffer.
    STR_SINK sink = {};
    sink.Capacity = size;
    sink.Buffer = buffer;
    va_list args;
    va_start(args, format);
    Str_vsnprintf(&sink, format, args);
    va_end(args);
    return buffer;
}
