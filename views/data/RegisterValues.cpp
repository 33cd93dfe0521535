/*
 * Converts raw register values to display text and tool tip rows, and turns typed text back into
 * the bits to write. For display, a field's value is first cut out of the register's value, then
 * formatted by the node's type, format and width. A write takes three steps: parse the text, check
 * the value against the write constraint, and compose it with the register's current value. The
 * check has to come before composing, which silently cuts off bits outside the mask. Nothing is
 * kept between calls, so each result depends on the arguments and the node passed in.
 */
#include "views/data/RegisterValues.h"

#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/TextUtil.h"
#include "foundation/ValueFormat.h"
#include "views/data/RegisterTree.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include <cstring>

const char *const REGISTER_UNKNOWN_VALUE_TEXT = "--------";

namespace {

enum : U32
{
    BITS_PER_HEX_DIGIT = 4,
    MAX_VALUE_BYTES = 8,
    LAST_PRINTABLE_TEXT_VALUE = 254, // the "Text" row is offered for values 1..254
};

bool IsPrintableByte(U64 value)
{
    // Only the lowest byte is tested: 0x141 passes because of its 0x41, "A". A caller that needs
    // the whole value to be one character has to limit the range itself.
    const U8 byte = U8(value & 0xFF);
    return byte >= 0x20 && byte < 0x7F;
}

QString FormatValueOfType(U64 value, U32 type, int displayFormat, int digits, bool prefix, bool blocks)
{
    U8 raw[MAX_VALUE_BYTES];
    std::memcpy(raw, &value, sizeof raw);
    QString text = Util::FormatCValue(raw, 0, int(type), displayFormat, digits, prefix, blocks);
    if (text.isEmpty()) // a type the core cannot show: the plain 64-bit value
        text = Util::FormatCValue(raw, 0, REGISTER_DEFAULT_TYPE, displayFormat, digits, prefix, blocks);
    return text;
}

U32 NodeWidth(const REGISTER_NODE *node, U32 registerWidth)
{
    if (node->Kind == RN_FIELD)
        return node->Width;
    // A register that declares no size takes the width the caller supplies.
    if (node->Kind == RN_REGISTER && node->Size)
        return U32(node->Size);
    return registerWidth;
}

const ENUM_VALUE *EnumeratedValueOf(const REGISTER_NODE *field, U64 value)
{
    // A value listed by the field wins over its default entry. The pointer returned leads into the
    // node, so it must not be kept past a change to it.
    const auto it = field->EnumeratedValues.constFind(value);
    if (it != field->EnumeratedValues.constEnd())
        return &it.value();
    return field->HasDefaultEnum ? &field->DefaultEnum : nullptr;
}

} // namespace

QString RegisterValue_ReadActionName(U32 readAction)
{
    switch (readAction) {
    case READ_ACTION_SET:
        return QStringLiteral("set");
    case READ_ACTION_CLEAR:
        return QStringLiteral("clear");
    case READ_ACTION_MODIFY:
        return QStringLiteral("modify");
    case READ_ACTION_MODIFY_EXTERNAL:
        return QStringLiteral("modifyExternal");
    default:
        return QStringLiteral("None");
    }
}

const REGISTER_NODE *RegisterValue_GetRegister(const REGISTER_NODE *node)
{
    if (!node)
        return nullptr;
    if (node->Kind == RN_REGISTER)
        return node;
    if (node->Kind == RN_FIELD && node->Parent && node->Parent->Kind == RN_REGISTER)
        return node->Parent;
    return nullptr;
}

bool RegisterValue_IsReadExcluded(const REGISTER_NODE *reg)
{
    // No register counts as excluded, so a caller need not test for null before deciding not to
    // read.
    if (!reg)
        return true;
    if (reg->Access == REGISTER_ACCESS_WRITE_ONLY || reg->ReadAction != READ_ACTION_NONE)
        return true;
    // One field with a read side effect excludes the whole register, because reading the register
    // reads that field too.
    for (const REGISTER_NODE *child : reg->Children) {
        if (child->Kind == RN_FIELD && child->ReadAction != READ_ACTION_NONE)
            return true;
    }
    return false;
}

U64 RegisterValue_GetFieldValue(const REGISTER_NODE *field, U64 registerValue)
{
    // The mask is in register position: with mask 0xF0 and lowest bit 4, 0xAB gives 0xA. The test
    // avoids a shift by 64 or more, which C++ leaves undefined.
    return field->Lsb < 64 ? (registerValue & field->Mask) >> field->Lsb : 0;
}

U32 RegisterValue_GetByteSize(const REGISTER_NODE *reg)
{
    // The size is in bits: 32 gives 4 bytes, 12 gives 1, and 128 is held to the 8 bytes that a
    // value can carry.
    return reg ? U32(qMin<U64>(reg->Size / 8, MAX_VALUE_BYTES)) : 0;
}

int RegisterValue_GetDisplayFormat(const REGISTER_NODE *node, int itemFormat, int fieldFormat)
{
    if (!node)
        return Util::DISPLAY_FORMAT_HEX;
    // A format chosen by the caller wins; the rules below apply only to the default one.
    const int format = node->Kind == RN_FIELD ? fieldFormat : itemFormat;
    if (format != Util::DISPLAY_FORMAT_DEFAULT)
        return format;
    if (node->Kind == RN_FIELD)
        return Util::DISPLAY_FORMAT_BINARY;
    // A floating-point register is shown as a decimal number only if it has no fields; with fields
    // it stays hexadecimal like other registers. The parser reads decimal text for these types as
    // a floating-point number to match.
    if (node->Kind == RN_REGISTER &&
        (node->Type == Util::C_TYPE_FLOAT || node->Type == Util::C_TYPE_DOUBLE)) {
        const bool hasFields =
            std::any_of(node->Children.begin(), node->Children.end(),
                        [](const REGISTER_NODE *child) { return child->Kind == RN_FIELD; });
        if (!hasFields)
            return Util::DISPLAY_FORMAT_DEC;
    }
    return Util::DISPLAY_FORMAT_HEX;
}

QString RegisterValue_FormatValue(const REGISTER_NODE *node, U64 value, int displayFormat, U32 registerWidth,
                                  bool display, bool isCpuIndexRegister)
{
    // For a field, the value must already be cut out and shifted down, as it is looked up among
    // the enumerated values. For a register it is the whole value, from which the flag letters are
    // taken.
    const U32 width = NodeWidth(node, registerWidth);
    int digits = 0;
    // Rounded up so that leftover bits get a digit: a 10-bit field has 3 hexadecimal digits.
    // Binary takes one digit per bit, and other formats pass 0.
    if (displayFormat == Util::DISPLAY_FORMAT_HEX)
        digits = int((width + BITS_PER_HEX_DIGIT - 1) / BITS_PER_HEX_DIGIT);
    else if (displayFormat == Util::DISPLAY_FORMAT_BINARY)
        digits = int(width);
    // A field has no C type of its own: its bits are shown as an unsigned number.
    const U32 type = node->Kind == RN_FIELD ? U32(REGISTER_DEFAULT_TYPE) : node->Type;
    // Display text is grouped in blocks and has no prefix; any other use gets the prefix and no
    // blocks.
    QString text = FormatValueOfType(value, type, displayFormat, digits, !display, display);
    if (node->Kind == RN_REGISTER && isCpuIndexRegister) {
        const QString letters = RegisterValue_GetFlagLetters(node, value);
        if (!letters.isEmpty())
            text += QStringLiteral(" (") + letters + QLatin1Char(')');
    }
    if (node->Kind == RN_FIELD) {
        const ENUM_VALUE *named = EnumeratedValueOf(node, value);
        // The name goes in front of the number, as in "On(1)"; an entry without a name leaves the
        // number alone.
        if (named && !named->Name.isEmpty())
            text = named->Name + QLatin1Char('(') + text + QLatin1Char(')');
    }
    return text;
}

QString RegisterValue_GetFlagLetters(const REGISTER_NODE *reg, U64 value)
{
    QList<const REGISTER_NODE *> flags;
    for (const REGISTER_NODE *child : reg->Children) {
        if (child->Kind == RN_FIELD && child->Width == 1)
            flags.append(child);
    }
    // Too many one-bit fields give no letters at all rather than a shortened list. Fields without
    // a name count towards this limit although they add no letter.
    if (flags.size() > REGISTER_MAX_FLAG_FIELDS)
        return QString();
    QString letters;
    for (const REGISTER_NODE *flag : flags) {
        if (flag->Name.isEmpty())
            continue;
        const QChar letter = flag->Name.at(0);
        // Upper case means set: with N and C set and Z clear, fields in the order N, Z, C give
        // "NzC".
        letters += RegisterValue_GetFieldValue(flag, value) ? letter.toUpper() : letter.toLower();
    }
    return letters;
}

QList<REGISTER_TOOL_TIP_ROW> RegisterValue_RegisterToolTipRows(const REGISTER_NODE *reg, U64 value,
                                                               bool valid, int addressDigits)
{
    QList<REGISTER_TOOL_TIP_ROW> rows;
    // For a register this row comes in addition to the value rows, unlike for a field, where it
    // stands alone.
    if (reg->ReadAction != READ_ACTION_NONE)
        rows.append({QStringLiteral("read side effect"), RegisterValue_ReadActionName(reg->ReadAction)});
    if (valid) {
        const int digits = int(reg->Size / BITS_PER_HEX_DIGIT);
        rows.append(
            {QStringLiteral("Dec"),
             FormatValueOfType(value, reg->Type, Util::DISPLAY_FORMAT_DEC, 0, false, false).trimmed()});
        rows.append(
            {QStringLiteral("Hex"),
             FormatValueOfType(value, reg->Type, Util::DISPLAY_FORMAT_HEX, digits, true, false).trimmed()});
        // The range test keeps larger values out: 0x141 has a printable lowest byte but gets no
        // row.
        if (value >= 1 && value <= LAST_PRINTABLE_TEXT_VALUE && IsPrintableByte(value))
            rows.append({QStringLiteral("Text"), QString(QChar(char16_t(value & 0xFF)))});
    }
    // The address does not depend on the value, so it is listed even when the value is not valid.
    bool hasAddress = false;
    const U64 address = Register_GetNodeAddress(reg, &hasAddress);
    if (hasAddress)
        rows.append({QStringLiteral("Address"), Util::FormatHex(address, addressDigits, false, true)});
    return rows;
}

QList<REGISTER_TOOL_TIP_ROW> RegisterValue_FieldToolTipRows(const REGISTER_NODE *field, U64 registerValue,
                                                            bool valid)
{
    QList<REGISTER_TOOL_TIP_ROW> rows;
    if (field->ReadAction != READ_ACTION_NONE) {
        rows.append({QStringLiteral("read side effect"), RegisterValue_ReadActionName(field->ReadAction)});
        return rows;
    }
    if (!valid)
        return rows;
    const U64 value = RegisterValue_GetFieldValue(field, registerValue);
    // A named value, or the field's default entry, replaces the rows for the number bases.
    if (const ENUM_VALUE *named = EnumeratedValueOf(field, value)) {
        const QString description =
            named->Description.isEmpty() ? QString() : Util::Parenthesize(named->Description);
        rows.append(
            {QStringLiteral("value"), Util::FormatUInt64(value, true) + QLatin1Char(' ') + description});
        return rows;
    }
    // 0 and 1 read the same in every base, so they get a single row.
    if (value > 1) {
        // The full width is handled apart because shifting a 64-bit number by 64 is undefined. A
        // width of 4 gives 0xF.
        const U64 allOnes = field->Width >= 64 ? ~U64(0) : (U64(1) << field->Width) - 1;
        rows.append(
            {QStringLiteral("hex"),
             Util::FormatHex(value, int((field->Width + BITS_PER_HEX_DIGIT - 1) / BITS_PER_HEX_DIGIT))});
        rows.append({QStringLiteral("dec"), Util::FormatUInt64(value)});
        rows.append({QStringLiteral("bin"), Util::FormatBinary(value, field->Width, false)});
        // A field with all bits set gets no character: 0x3F in a 6-bit field would otherwise be
        // offered as "?".
        if (value != allOnes && IsPrintableByte(value))
            rows.append({QStringLiteral("ascii"), QString(QChar(char16_t(value & 0xFF)))});
    } else {
        rows.append({QStringLiteral("value"), Util::FormatUInt64(value)});
    }
    return rows;
}

bool RegisterValue_ParseText(const REGISTER_NODE *node, const QString &text, int displayFormat, U64 *value)
{
    QString cleaned = text;
    // QString::remove takes these texts literally, so the brackets are no pattern. The white space
    // goes last and by regular expression, which joins digit blocks such as "1010 0101".
    cleaned.remove(QStringLiteral("[0.]"));
    cleaned.remove(QStringLiteral("[1.]"));
    cleaned.remove(QStringLiteral("[.]"));
    cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
    if (cleaned.isEmpty())
        return false;
    bool ok = false;
    if (displayFormat == Util::DISPLAY_FORMAT_DEC && node->Type == Util::C_TYPE_FLOAT) {
        // The C locale keeps the decimal point a "." whatever the user's settings are. The result
        // is the number's bit pattern, not its integer part: "1.5" gives 0x3FC00000.
        const float number = QLocale::c().toFloat(cleaned, &ok);
        if (!ok)
            return false;
        U32 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        *value = bits;
        return true;
    }
    if (displayFormat == Util::DISPLAY_FORMAT_DEC && node->Type == Util::C_TYPE_DOUBLE) {
        const double number = QLocale::c().toDouble(cleaned, &ok);
        if (!ok)
            return false;
        // All 64 bits are taken over, so "1.5" gives 0x3FF8000000000000.
        std::memcpy(value, &number, sizeof *value);
        return true;
    }
    // A binary text may carry the "b'" prefix the value text shows.
    if (displayFormat == Util::DISPLAY_FORMAT_BINARY && cleaned.startsWith(QStringLiteral("b'")))
        cleaned.remove(0, 2);
    // The binary and hexadecimal format constants are themselves passed on as the number base, so
    // their values must stay the bases that the parser expects. Other formats pass 0.
    const int base = displayFormat == Util::DISPLAY_FORMAT_BINARY || displayFormat == Util::DISPLAY_FORMAT_HEX
                         ? displayFormat
                         : 0;
    if (base == Util::DISPLAY_FORMAT_HEX && cleaned.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        cleaned.remove(0, 2);
    // The parser returns a signed number, and the cast keeps its bits: a result of -1 becomes 64
    // ones, which the write constraint then compares as a very large value.
    const I64 parsed = Util::ParseInteger(cleaned, base, &ok);
    if (!ok)
        return false;
    *value = U64(parsed);
    return true;
}

bool RegisterValue_CheckWriteConstraint(const REGISTER_NODE *node, U64 newValue, U64 currentValue,
                                        U32 registerWidth, QString *warning)
{
    WRITE_CONSTRAINT constraint;
    // The register width sets the limit only without a node or for one that is neither register
    // nor field. Otherwise the node's own constraint replaces this one completely, maximum
    // included.
    constraint.Maximum = Register_MaxValueOfWidth(registerWidth);
    if (node && (node->Kind == RN_REGISTER || node->Kind == RN_FIELD))
        constraint = node->WriteConstraint;
    bool refused = false;
    // Listed values bind fields only, and the field's default entry does not count as listed.
    if (constraint.UseEnumeratedValues && node && node->Kind == RN_FIELD &&
        !node->EnumeratedValues.contains(newValue))
        refused = true;
    // Only the value that is there already may be written back.
    if (constraint.WriteAsRead && newValue != currentValue)
        refused = true;
    // Both limits are allowed values themselves.
    if (newValue < constraint.Minimum || newValue > constraint.Maximum)
        refused = true;
    // The warning is optional, and it stays untouched when the value is accepted.
    if (refused && warning) {
        *warning = QStringLiteral("Cannot write register ") + Util::Quote(node ? node->Name : QString()) +
                   QStringLiteral(": value ") + Util::FormatHex(newValue) +
                   QStringLiteral(" does not fulfill write constraint.");
    }
    return !refused;
}

U64 RegisterValue_ComposeWrite(U64 newValue, U64 mask, U32 shift, U64 currentValue, U32 modifiedWriteValues)
{
    // Value 5 with shift 4 and mask 0xF0 gives 0x50; bits outside the mask are dropped. The
    // remainder keeps the shift below 64, where it is defined.
    const U64 bits = (newValue << (shift % 64)) & mask;
    switch (modifiedWriteValues) {
    // Here a written 0 has no effect, so zeros outside the mask leave the other fields alone.
    case MWV_ONE_TO_CLEAR:
    case MWV_ONE_TO_SET:
    case MWV_ONE_TO_TOGGLE:
        return bits;
    case MWV_ZERO_TO_CLEAR:
    // Here a written 1 has no effect, so everything outside the mask is filled with ones: 0x50
    // under mask 0xF0 gives 0x5F in the lowest byte.
    case MWV_ZERO_TO_SET:
    case MWV_ZERO_TO_TOGGLE:
        return ~mask | bits;
    // Any write triggers the effect, so the new value is ignored and the whole field is written as
    // ones.
    case MWV_CLEAR:
    case MWV_SET:
        return mask;
    default:
        // The other fields keep their current bits: 0xABCD with 0x50 under mask 0xF0 becomes
        // 0xAB5D. The current value must therefore be up to date, or old bits are written back.
        return (currentValue & ~mask) | bits;
    }
}
