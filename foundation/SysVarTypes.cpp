/*
 * Translates settings between text and the raw bytes in a row's value slots. Each supported type
 * has a table of format, parse and type-name functions, and the 32-bit parsers and formatters
 * share one signed/unsigned core. A row's ValueSpec text steers the integer types as a
 * minimum/maximum pair and the selection type as a comma-separated choice list, both read by the
 * small cursor-based readers at the top. Parsers check the text first and then store through
 * StoreSlot, or through SysVar_SetValue for the looser selection forms. Formatters load the
 * current slot and write into the caller's buffer, and both directions report SYSVAR codes.
 */
#include "foundation/SysVarTypes.h"

#include "foundation/ScriptConstants.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"

#include <QString>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// ---- ValueSpec grammar

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The terminator is not a blank, so the loop stops at the end of the text.
static const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

static bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The -1 for a non-digit, which includes the terminator, is what ends the loop in ReadHexDigits.
static int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool HasHexPrefix(const char *p)
{
    // The second character is looked at only after a '0' matched, so an empty text is never read
    // past its terminator.
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// Hexadecimal digits at *p into 32 bits (wrapping); false when there is none.
static bool ReadHexDigits(const char **p, U32 *value)
{
    const char *start = *p;
    U32 result = 0;
    for (int digit; (digit = HexDigitValue(**p)) >= 0; ++*p)
        result = result * 16 + U32(digit);
    *value = result;
    // An unmoved cursor means no digit was found; *value has then been set to 0 all the same.
    return *p != start;
}

// Decimal digits at *p into 32 bits (wrapping); false when there is none.
static bool ReadDecimalDigits(const char **p, U32 *value)
{
    const char *start = *p;
    U32 result = 0;
    for (; IsDecimalDigit(**p); ++*p)
        result = result * 10 + U32(**p - '0');
    *value = result;
    return *p != start;
}

// A range number: "0x" and at least one hex digit, or [blanks][-][blanks]digits.
static bool ReadRangeNumber(const char **p, U32 *value)
{
    // The prefix counts only at the very start. After blanks or a minus sign the number is read as
    // decimal.
    if (HasHexPrefix(*p)) {
        *p += 2;
        return ReadHexDigits(p, value);
    }
    const char *q = SkipBlanks(*p);
    const bool negative = *q == '-';
    if (negative)
        q = SkipBlanks(q + 1);
    // Working on the copy q leaves the caller's cursor where it was when no digit follows the
    // blanks or the sign.
    if (!ReadDecimalDigits(&q, value))
        return false;
    // Negation modulo 2^32 gives the two's complement bits: "-5" becomes 4294967291, which a
    // signed caller casts back to -5.
    if (negative)
        *value = 0u - *value;
    *p = q;
    return true;
}

// Moves the cursor past the key only on a match. The comparison stops at the terminator, so a text
// shorter than the key simply fails.
static bool SkipKeyNoCase(const char **p, const char *key)
{
    const size_t length = std::strlen(key);
    if (strncasecmp(*p, key, length) != 0)
        return false;
    *p += length;
    return true;
}

// Both keys must appear in this order with no blank before either. "SysVarMin=-5,SysVarMax=0x10"
// yields 4294967291 and 16; the caller decides whether the bits are signed. Text after the second
// number is not examined, nor is min compared with max.
int SysVarSpec_ReadRange(const char *valueSpec, U32 *min, U32 *max)
{
    if (!valueSpec)
        return SYSVAR_ERR_MALFORMED;
    const char *p = valueSpec;
    U32 low = 0, high = 0;
    if (!SkipKeyNoCase(&p, "SysVarMin=") || !ReadRangeNumber(&p, &low) || !SkipKeyNoCase(&p, ",SysVarMax=") ||
        !ReadRangeNumber(&p, &high))
        return SYSVAR_ERR_MALFORMED;
    // The outputs are written after both numbers were read, so a malformed spec leaves them
    // untouched. Either pointer may be null.
    if (min)
        *min = low;
    if (max)
        *max = high;
    return SYSVAR_OK;
}

// Reads one "name" or "name=value" item and returns 1, or 0 at the end of the list. Callers start
// with *previous at -1 and pass the same cursor and previous each time, because an item without a
// value gets its predecessor's plus one: "Off,On,Auto=5,Max" gives 0, 1, 5, 6. On a malformed item
// both stay unchanged, though choice->Name is already overwritten.
int SysVarSpec_NextChoice(const char **cursor, I32 *previous, SYS_VAR_CHOICE *choice)
{
    if (!cursor || !*cursor || !previous || !choice || !**cursor)
        return 0;
    const char *p = *cursor;
    // The name runs up to "=", "," or the end; only its first characters are kept.
    int length = 0;
    // The scan goes on past the kept characters so that p still reaches the delimiter of an
    // overlong name. Blanks are kept as part of the name.
    for (; *p && *p != '=' && *p != ','; ++p)
        if (length < SYSVAR_CHOICE_NAME_MAX)
            choice->Name[length++] = *p;
    choice->Name[length] = '\0';

    bool hasValue = false;
    I32 value = 0;
    if (*p == '=') {
        ++p;
        if (*p == ',' || *p == '\0')
            return SYSVAR_ERR_MALFORMED;
        p = SkipBlanks(p);
        U32 digits = 0;
        bool negative = false;
        bool read = false;
        if (HasHexPrefix(p)) {
            p += 2;
            read = ReadHexDigits(&p, &digits);
        } else {
            negative = *p == '-';
            if (negative)
                p = SkipBlanks(p + 1);
            read = ReadDecimalDigits(&p, &digits);
        }
        if (!read)
            return SYSVAR_ERR_MALFORMED;
        // With "A=4,B=-3", B reads as -3, is treated as having no value and becomes 5. Hex values
        // from 0x80000000 up turn negative in the cast and are handled the same way.
        value = negative ? I32(0u - digits) : I32(digits);
        // A negative value counts as none: the item follows its predecessor.
        hasValue = value >= 0;
        // Anything between the number and the next "," is ignored.
        while (*p && *p != ',')
            ++p;
    }
    // Adding as unsigned avoids signed overflow, and turns the starting -1 into 0 for the first
    // item.
    if (!hasValue)
        value = I32(U32(*previous) + 1);
    // The value, given or derived, becomes the base for the next item. The cursor then steps over
    // the comma, or stays on the terminator so the next call returns 0.
    choice->Value = value;
    *previous = value;
    *cursor = *p == ',' ? p + 1 : p;
    return 1;
}

int SysVarSpec_FindChoiceValue(const char *valueSpec, const char *name, I32 *value)
{
    if (!valueSpec || !name)
        return SYSVAR_ERR_FAILED;
    const char *cursor = valueSpec;
    I32 previous = -1;
    SYS_VAR_CHOICE choice;
    int result;
    // The match is case-sensitive and the first one wins. A malformed item matters only if it
    // comes before the match, since the search stops there.
    while ((result = SysVarSpec_NextChoice(&cursor, &previous, &choice)) > 0)
        if (std::strcmp(choice.Name, name) == 0) {
            if (value)
                *value = choice.Value;
            return SYSVAR_OK;
        }
    return result < 0 ? SYSVAR_ERR_MALFORMED : SYSVAR_ERR_FAILED;
}

// When several choices share a value, the first listed is reported: "A=1,B=1" gives "A" for 1. A
// null name or a capacity of 0 turns the call into a plain membership test.
int SysVarSpec_FindChoiceName(const char *valueSpec, I32 value, char *name, int capacity)
{
    if (!valueSpec)
        return SYSVAR_ERR_MALFORMED;
    const char *cursor = valueSpec;
    I32 previous = -1;
    SYS_VAR_CHOICE choice;
    int result;
    while ((result = SysVarSpec_NextChoice(&cursor, &previous, &choice)) > 0)
        if (choice.Value == value) {
            if (name && capacity > 0)
                Str_snprintf(name, capacity, "%s", choice.Name);
            return SYSVAR_OK;
        }
    return result < 0 ? SYSVAR_ERR_MALFORMED : SYSVAR_ERR_NO_CHOICE;
}

// ---- Value slots

static U32 LoadU32(const void *slot)
{
    U32 value;
    // Copying the bytes reads the slot whatever its declared element type or alignment.
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

// Reads eight bytes, so it suits only rows whose slot is 64 bits wide.
static U64 LoadU64(const void *slot)
{
    U64 value;
    std::memcpy(&value, slot, sizeof(value));
    return value;
}

// Writes the value into the current slot, and into the saved slot when asked.
static void StoreSlot(SYS_VAR *row, int alsoSaved, const void *value, size_t size)
{
    // The caller's size must not exceed the slot size of the row's type, as nothing is checked
    // here. The saved slot is optional and is written only for a positive alsoSaved.
    std::memcpy(row->Value, value, size);
    if (alsoSaved > 0 && row->Saved)
        std::memcpy(row->Saved, value, size);
}

static bool CanFormat(const SYS_VAR *row, const char *buffer, int capacity)
{
    // A capacity of at least 1 guarantees room for a terminator. ValueSpec is not checked here
    // because the spec readers handle null themselves.
    return row && row->Value && buffer && capacity > 0;
}

// ---- Integer types

// A number of a u32/i32 value text: "0x" and hex digits, or [blanks]digits; the
// signed type also takes "-" [blanks] digits. Trailing text is ignored.
static int ReadValueNumber(const char *text, bool allowNegative, U32 *value)
{
    const char *p = text;
    if (HasHexPrefix(p)) {
        p += 2;
        return ReadHexDigits(&p, value) ? SYSVAR_OK : SYSVAR_ERR_MALFORMED;
    }
    // The sign must be the first character; with a blank before it, no digit is found and the text
    // is malformed.
    const bool negative = allowNegative && *p == '-';
    if (negative)
        ++p;
    p = SkipBlanks(p);
    if (!ReadDecimalDigits(&p, value))
        return SYSVAR_ERR_MALFORMED;
    if (negative)
        *value = 0u - *value;
    return SYSVAR_OK;
}

static int ParseInt32(SYS_VAR *row, int alsoSaved, const char *text, bool isSigned)
{
    if (!row || !row->Value || !text)
        return SYSVAR_ERR_FAILED;
    U32 min = 0, max = 0;
    // The range is read before the text, so a row with an unreadable spec refuses even a valid
    // number.
    if (SysVarSpec_ReadRange(row->ValueSpec, &min, &max) != SYSVAR_OK)
        return SYSVAR_ERR_MALFORMED;
    // A leading minus on an unsigned type gets its own code instead of the malformed one.
    if (!isSigned && text[0] == '-')
        return SYSVAR_ERR_NO_CHOICE;
    U32 value = 0;
    const int read = ReadValueNumber(text, isSigned, &value);
    if (read != SYSVAR_OK)
        return read;
    // The same bits are compared in the row's own signedness. For a range of -5 to 10 the minimum
    // is held as 4294967291, so an unsigned comparison would refuse 3, while the signed one
    // accepts it.
    const bool outside =
        isSigned ? (I32(value) < I32(min) || I32(value) > I32(max)) : (value < min || value > max);
    if (outside)
        return SYSVAR_ERR_RANGE;
    StoreSlot(row, alsoSaved, &value, sizeof(value));
    return SYSVAR_OK;
}

static int FormatInt32(const SYS_VAR *row, char *buffer, int capacity, bool isSigned)
{
    if (!CanFormat(row, buffer, capacity))
        return SYSVAR_ERR_FAILED;
    const U32 value = LoadU32(row->Value);
    U32 min = 0, max = 0;
    // Both failure cases still fill the buffer with a readable message, so the return code, not
    // the text, tells whether the buffer holds a plain number.
    if (SysVarSpec_ReadRange(row->ValueSpec, &min, &max) != SYSVAR_OK) {
        if (isSigned)
            Str_snprintf(buffer, capacity, "%d (Could not check range).", I32(value));
        else
            Str_snprintf(buffer, capacity, "%u (Could not check range).", value);
        return SYSVAR_ERR_MALFORMED;
    }
    if (isSigned ? (I32(value) < I32(min) || I32(value) > I32(max)) : (value < min || value > max)) {
        if (isSigned)
            Str_snprintf(buffer, capacity, "Value %d is out of range (Min: %d, Max: %d)", I32(value),
                         I32(min), I32(max));
        else
            Str_snprintf(buffer, capacity, "Value %u is out of range (Min: %u, Max: %u)", value, min, max);
        return SYSVAR_ERR_RANGE;
    }
    if (isSigned)
        Str_snprintf(buffer, capacity, "%d", I32(value));
    else
        Str_snprintf(buffer, capacity, "%u", value);
    return SYSVAR_OK;
}

static int ParseU32(SYS_VAR *row, int alsoSaved, const char *text)
{
    return ParseInt32(row, alsoSaved, text, false);
}

// The unnamed int belongs to the signature shared by the table's formatters; none of those here
// uses it.
static int FormatU32(const SYS_VAR *row, int, char *buffer, int capacity)
{
    return FormatInt32(row, buffer, capacity, false);
}

static const char *TypeNameU32()
{
    return "unsigned int";
}

static int ParseI32(SYS_VAR *row, int alsoSaved, const char *text)
{
    return ParseInt32(row, alsoSaved, text, true);
}

static int FormatI32(const SYS_VAR *row, int, char *buffer, int capacity)
{
    return FormatInt32(row, buffer, capacity, true);
}

static const char *TypeNameI32()
{
    return "signed int";
}

// ---- Interface speed

static int ParseSpeed(SYS_VAR *row, int alsoSaved, const char *text)
{
    // Checked here because the text goes to Const_ParseSpeed before ParseU32 could test it.
    if (!text)
        return SYSVAR_ERR_FAILED;
    // A text that is no speed reads as -1, i.e. 2^32 - 1, and fails the range.
    char number[16];
    // Passing the speed on as decimal text lets ParseU32 apply the row's range and store it. The
    // largest value, 4294967295, has ten digits and fits the array.
    Str_snprintf(number, sizeof(number), "%u", U32(Const_ParseSpeed(text)));
    return ParseU32(row, alsoSaved, number);
}

static int FormatSpeed(const SYS_VAR *row, int, char *buffer, int capacity)
{
    if (!CanFormat(row, buffer, capacity))
        return SYSVAR_ERR_FAILED;
    // Unlike FormatInt32, this does not compare the value with the row's range.
    Str_snprintf(buffer, capacity, "%s", Const_GetSpeedText(I32(LoadU32(row->Value)), true));
    return SYSVAR_OK;
}

// ---- String selection

static int ParseSelection(SYS_VAR *row, int alsoSaved, const char *text)
{
    if (!row || !row->Value || !text)
        return SYSVAR_ERR_FAILED;
    // The byte array must stay alive as a local, since both lookups below use its constData
    // pointer.
    const QByteArray unquoted = Util::Unquote(QString::fromLatin1(text)).toLatin1();
    I32 value = 0;
    const int found = SysVarSpec_FindChoiceValue(row->ValueSpec, unquoted.constData(), &value);
    if (found == SYSVAR_OK) {
        StoreSlot(row, alsoSaved, &value, sizeof(value));
        return SYSVAR_OK;
    }
    // A malformed list ends the attempt here. An unknown name, or a null ValueSpec, goes on to the
    // looser parsing below.
    if (found == SYSVAR_ERR_MALFORMED)
        return SYSVAR_ERR_FAILED;
    // Choice names in another case, script constants among the choice values,
    // choice values and choice indexes.
    bool ok = false;
    const I64 parsed = SysVar_ParseValue(row, unquoted.constData(), &ok);
    if (!ok)
        return SYSVAR_ERR_FAILED;
    return SysVar_SetValue(row, U64(parsed), alsoSaved != 0) == 0 ? SYSVAR_OK : SYSVAR_ERR_FAILED;
}

static int FormatSelection(const SYS_VAR *row, int, char *buffer, int capacity)
{
    if (!CanFormat(row, buffer, capacity))
        return SYSVAR_ERR_FAILED;
    // Clearing first means a value with no matching choice leaves an empty string, not whatever
    // the buffer held before.
    buffer[0] = '\0';
    return SysVarSpec_FindChoiceName(row->ValueSpec, I32(LoadU32(row->Value)), buffer, capacity);
}

static const char *TypeNameSelection()
{
    return "string selection";
}

// ---- String

static const char *TypeNameString()
{
    return "string";
}

static int ParseString(SYS_VAR *row, int alsoSaved, const char *text)
{
    // The type is verified because the store below always writes a full string slot, which would
    // overrun the smaller slot of a numeric row. The name text is compared, not the table's
    // address.
    if (!row || !row->Value || !text || !row->Type || !row->Type->TypeName ||
        std::strcmp(row->Type->TypeName(), TypeNameString()) != 0)
        return SYSVAR_ERR_FAILED;
    // The slot holds 99 characters and the terminator. A longer text is refused
    // rather than cut: a cut path or symbol name would silently name another.
    const size_t length = strnlen(text, SYSVAR_STRING_SLOT_SIZE);
    if (length >= size_t(SYSVAR_STRING_SLOT_SIZE))
        return SYSVAR_ERR_FAILED;
    // The zero fill supplies the terminator and, as the whole slot is stored, wipes the tail of a
    // longer earlier string.
    char slot[SYSVAR_STRING_SLOT_SIZE] = {};
    std::memcpy(slot, text, length);
    StoreSlot(row, alsoSaved, slot, sizeof(slot));
    return SYSVAR_OK;
}

static int FormatString(const SYS_VAR *row, int, char *buffer, int capacity)
{
    if (!CanFormat(row, buffer, capacity))
        return SYSVAR_ERR_FAILED;
    // The slot need not be terminated when someone filled it completely.
    const char *slot = static_cast<const char *>(static_cast<const void *>(row->Value));
    const size_t length = strnlen(slot, SYSVAR_STRING_SLOT_SIZE);
    // One byte is reserved for the terminator: a capacity of 10 copies at most 9 characters.
    // Shortening is not reported; the result is still SYSVAR_OK.
    const size_t copied = length < size_t(capacity - 1) ? length : size_t(capacity - 1);
    std::memcpy(buffer, slot, copied);
    buffer[copied] = '\0';
    return SYSVAR_OK;
}

// ---- Unsigned long long

// Unsigned 64-bit integer with the base from its prefix ("0x" hexadecimal, a
// leading "0" octal, else decimal), blanks around it allowed. No sign: strtoull
// would wrap "-1" to all ones. A value beyond 64 bits is no number.
static bool ParseU64BaseFromPrefix(const char *text, U64 *value)
{
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // This admits letters such as "ff" as well, but strtoull takes no digit from them without
    // "0x", so the end == p test refuses them.
    if (!std::isxdigit(static_cast<unsigned char>(*p)) && *p != '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(p, &end, 0);
    if (end == p || errno == ERANGE)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // Leftover text is an error here, unlike in the 32-bit types. "010" reads as 8, while "08"
    // stops after the 0 and is refused.
    if (*end)
        return false;
    *value = parsed;
    return true;
}

static int ParseU64(SYS_VAR *row, int alsoSaved, const char *text)
{
    if (!row || !row->Value || !text)
        return SYSVAR_ERR_FAILED;
    U64 value = 0;
    // ValueSpec is not consulted, so any number that fits in 64 bits is accepted.
    if (!ParseU64BaseFromPrefix(text, &value))
        return SYSVAR_ERR_FAILED;
    StoreSlot(row, alsoSaved, &value, sizeof(value));
    return SYSVAR_OK;
}

static int FormatU64(const SYS_VAR *row, int, char *buffer, int capacity)
{
    if (!CanFormat(row, buffer, capacity))
        return SYSVAR_ERR_FAILED;
    Str_snprintf(buffer, capacity, "%llu", static_cast<unsigned long long>(LoadU64(row->Value)));
    return SYSVAR_OK;
}

static const char *TypeNameU64()
{
    return "unsigned long long";
}

// ---- The tables

const SYS_VAR_TYPE SysVarType_Selection = {FormatSelection, ParseSelection, TypeNameSelection};
const SYS_VAR_TYPE SysVarType_U32 = {FormatU32, ParseU32, TypeNameU32};
const SYS_VAR_TYPE SysVarType_I32 = {FormatI32, ParseI32, TypeNameI32};
// Speed rows report the same type name as plain unsigned ones, so the name alone cannot tell them
// apart.
const SYS_VAR_TYPE SysVarType_Speed = {FormatSpeed, ParseSpeed, TypeNameU32};
const SYS_VAR_TYPE SysVarType_String = {FormatString, ParseString, TypeNameString};
const SYS_VAR_TYPE SysVarType_U64 = {FormatU64, ParseU64, TypeNameU64};

// Tables are recognised by address, and any other pointer, null included, gets the 32-bit size. A
// new type with a wider slot must be added here, or its parser would store more than the size
// reported.
int SysVarType_GetSlotSize(const SYS_VAR_TYPE *type)
{
    if (type == &SysVarType_String)
        return SYSVAR_STRING_SLOT_SIZE;
    if (type == &SysVarType_U64)
        return SYSVAR_SLOT_SIZE_64;
    return SYSVAR_SLOT_SIZE_32;
}
