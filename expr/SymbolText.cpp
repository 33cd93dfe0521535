/*
 * Turns one symbol's type, place and bytes into display text, and turns typed text back into bytes
 * to write. Most value texts take one path: HasValueText decides whether there is anything to
 * show, GetValueTypeCode and GetFormatTypeId reduce the declared type to an id the formatter
 * knows, and FormatValue renders the number, to which GetValueText adds symbol names, enumerators
 * or characters. The tool tip is assembled from these same texts and handed to a registered show
 * function. ParseValueText goes the other way and only returns bytes; the write itself is left to
 * the caller.
 */
#include "expr/SymbolText.h"

#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/Symbol.h"
#include "expr/SymbolMembers.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/ValueFormat.h"
#include "program/links/FrameContext.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <cstring>
#include <libdwarf/dwarf.h>

#include <mutex>

namespace {

// One function serves all symbols; GetToolTip tests it for null before each call.
SYMBOL_TOOLTIP_SHOW toolTipShow = nullptr;

// The preference's value; its default before the system variables are set up.
bool Preference(int id)
{
    return SysVar_GetValueOrDefault(SysVar_GetRow(id)) != 0;
}

// Bytes of the core's addresses; the program's class when no core is loaded.
int AddrSize(U32 elfClass)
{
    // The size decides the digit count of printed addresses: 4 bytes give 8 hex digits, 8 bytes
    // give 16. Without a core, ELF class 2 (64-bit) means 8 and any other class 4.
    const U32 size = Core::GetStaticInfo().AddrSize;
    return size ? int(size) : (elfClass == 2 ? 8 : 4);
}

// Never returns 0, so callers can take a remainder by it, and a null pointer always lies below it.
U64 InstAlign()
{
    const U32 align = Core::GetStaticInfo().InstAlign;
    return align ? align : 1;
}

// Strips one enclosing pair of quotes before adding its own, so text that is already quoted is not
// quoted twice. A lone quote character is shorter than a pair and is kept as content.
QString Quoted(QString text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The display text of a character string: the bytes up to the first zero, escaped, with line
// ends written as C escapes and "..." when no zero ended it.
QString StringTextOf(const QByteArray &bytes)
{
    // Empty input must leave here: it contains no zero byte, so the test below would turn "no
    // text" into "...". Callers rely on an empty result meaning there is no string.
    if (bytes.isEmpty())
        return {};
    QString text = Util::BytesToCText(bytes);
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    if (!bytes.contains('\0'))
        text += QStringLiteral("...");
    return text;
}

// The catalogue text is formatted into a fixed buffer of 512 bytes, whose size is passed along.
// The arguments are UTF-8 and must match the order of the placeholders in the message row.
QString MessageText(int id, const QByteArray &first, const QByteArray &second = QByteArray())
{
    char text[512];
    return QString::fromUtf8(
        Msg_GetMessage(id, text, int(sizeof(text)), first.constData(), second.constData()));
}

// Lays the value out lowest byte first, on any host: 0x1234 with size 2 gives 34 12. Sizes above 8
// are cut to 8, which also keeps the shift below 64.
QByteArray WordBytes(U64 value, U64 size)
{
    QByteArray bytes(qsizetype(std::min<U64>(size, 8)), '\0');
    for (qsizetype i = 0; i < bytes.size(); i++)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

} // namespace

// The pointer is stored as it is, so the function has to stay callable until another one, or null,
// is registered.
void Symbol_SetToolTipShow(SYMBOL_TOOLTIP_SHOW show)
{
    toolTipShow = show;
}

// ---- Descriptive texts ----------------------------------------------------------------------

QString CSymbol::GetTypeText() const
{
    // A bit field adds its highest and lowest bit: offset 4 and size 3 give "[6:4]".
    if (BitSize == 0)
        return TypeDecl.FullText;
    return TypeDecl.FullText + QStringLiteral("[%1:%2]").arg(BitOffset + BitSize - 1).arg(BitOffset);
}

QString CSymbol::GetSizeText(bool withUnit) const
{
    // Bit fields report their width in bits, because ByteSize describes the storage unit they live
    // in.
    if (BitSize != 0)
        return QString::number(BitSize) + (withUnit ? QStringLiteral(" Bit") : QString());
    return Util::FormatUInt64(ByteSize, true) + (withUnit ? QStringLiteral(" Bytes") : QString());
}

QString CSymbol::GetScopeText() const
{
    // Handle 0 means there is no program symbol to ask; the empty text makes the tool tip leave
    // the row out.
    return Handle ? ELF_GetSymScopeName(Handle) : QString();
}

QString CSymbol::GetAccessText() const
{
    return Handle ? ELF_GetAccessText(ELF_GetSymAccess(Handle)) : QString();
}

// Gives the place as an address, a register or a register plus offset, or a word in its stead.
// Only the first location piece is shown, so a value split over several pieces is represented by
// where it begins.
QString CSymbol::GetLocationText(bool grouped, bool prefixed) const
{
    const ELF_SYM_LOC location = GetLocation();
    const bool empty = location.Count == 0;
    // Comes before the general empty case, or a constant known only by its bytes would be reported
    // as out of scope.
    if (!ConstBytes.isEmpty() && empty)
        return QStringLiteral("const");
    // A member reached through a pointer has no place when that pointer leads nowhere, which is a
    // different message from a variable that is not live here.
    if (empty)
        return HasPointerAncestor() ? QStringLiteral("<null>") : QStringLiteral("<outofscope>");
    const int digits = 2 * AddrSize(ElfClass);
    auto address = [&](U64 value) {
        return value == NO_ADDRESS ? QString() : Util::FormatHex(value, digits, prefixed, grouped);
    };
    // Functions are shown by GetAddress, before the piece kinds are looked at.
    if (Handle != 0 && ELF_IsFunction(Handle))
        return address(GetAddress());
    const ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
    auto offsetText = [&]() {
        // The magnitude is negated as an unsigned number, because negating the smallest signed
        // 64-bit value would overflow. Offsets are hexadecimal without a prefix: -16 becomes
        // "-10".
        const U64 magnitude = piece.Offset < 0 ? U64(0) - U64(piece.Offset) : U64(piece.Offset);
        return (piece.Offset < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QString::number(magnitude, 16);
    };
    switch (piece.Kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FRAME_BASE_OFFSET:
    case ELF_LOC_CFA_OFFSET:
        return QStringLiteral("const");
    case ELF_LOC_MEMORY:
        return address(piece.Address);
    case ELF_LOC_MEMORY_OFFSET:
        // NO_ADDRESS is passed on unchanged; adding the offset to it would produce a number that
        // looks like a real address.
        return address(piece.Address == NO_ADDRESS ? NO_ADDRESS : piece.Address + U64(piece.Offset));
    case ELF_LOC_REGISTER:
        return FrameContext_GetRegisterName(U32(piece.Register));
    case ELF_LOC_REGISTER_OFFSET:
        return FrameContext_GetRegisterName(U32(piece.Register)) + offsetText();
    // The brackets tell memory addressed through a register from the case above, where the
    // register plus offset is itself the location.
    case ELF_LOC_MEM_REGISTER_OFFSET:
        return QLatin1Char('[') + FrameContext_GetRegisterName(U32(piece.Register)) + QLatin1Char(']') +
               offsetText();
    default:
        return QStringLiteral("<outofscope>");
    }
}

// The function type a pointer points to; 0 for anything else. The pointer's own type may be
// qualified ("int (*volatile p)(int)"), so its resolved type is asked as well.
ELF_SYM_HANDLE CSymbol::PointeeFunctionType() const
{
    if (Handle == 0 || TypeTag != CTypeDecl::TAG_POINTER)
        return 0;
    if (const ELF_SYM_HANDLE function = ELF_GetPointeeFuncType(Handle))
        return function;
    if (!ElfHandle_IsDie(Handle))
        return 0;
    ELF_SYM_HANDLE pointer = 0;
    {
        // The DIE is used only while the model mutex is held. Just the handle leaves this block,
        // and the final query runs after the lock is released.
        std::lock_guard lock(ELF_ModelMutex);
        Dwarf_Die type = Symbol_GetResolvedType(Handle);
        pointer = type ? ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(type), type) : 0;
    }
    return pointer ? ELF_GetPointeeFuncType(pointer) : 0;
}

// ---- Value texts ----------------------------------------------------------------------------

U32 CSymbol::GetValueTypeCode() const
{
    // The last declarator is the outermost shape and decides first: "char *" is a pointer here
    // although its Kind is still char. References and arrays count as pointers too.
    const QString last = TypeDecl.Declarators.isEmpty() ? QString() : TypeDecl.Declarators.last();
    if (last == QLatin1String("*") || last == QLatin1String("&") || last == QLatin1String("["))
        return CTypeDecl::TYPE_POINTER;
    // A shape the type text does not spell out (a pointer to a function) is known by its tag.
    if (TypeTag == CTypeDecl::TAG_POINTER || TypeTag == CTypeDecl::TAG_REFERENCE || IsArray())
        return CTypeDecl::TYPE_POINTER;
    if (TypeDecl.IsEnum() || TypeTag == CTypeDecl::TAG_ENUM)
        return CTypeDecl::TYPE_ENUM;
    return TypeDecl.Declarators.isEmpty() ? TypeDecl.Kind : 0;
}

// Kind chooses the type family and the declarators choose between its two preferences. For "char
// *" Kind is char with one "*", so the pointer preference applies; "char **" has two declarators,
// fits neither shape and gives false.
bool CSymbol::IsCharDisplayEnabled() const
{
    const QStringList &declarators = TypeDecl.Declarators;
    const bool pointerOrArray =
        TypeDecl.IsSinglePointer() || (declarators.size() == 1 && declarators.first() == QLatin1String("["));
    const bool plain = TypeDecl.Kind != 0 && declarators.isEmpty();
    int plainPreference;
    int pointerPreference;
    switch (TypeDecl.Kind) {
    case CTypeDecl::TYPE_CHAR:
    case CTypeDecl::TYPE_UNSIGNED_CHAR:
        plainPreference = PREF_SHOW_CHAR_TEXT;
        pointerPreference = PREF_SHOW_CHAR_PTR_TEXT;
        break;
    case CTypeDecl::TYPE_SHORT:
    case CTypeDecl::TYPE_UNSIGNED_SHORT:
        plainPreference = PREF_SHOW_SHORT_TEXT;
        pointerPreference = PREF_SHOW_SHORT_PTR_TEXT;
        break;
    case CTypeDecl::TYPE_INT:
    case CTypeDecl::TYPE_UNSIGNED_INT:
        plainPreference = PREF_SHOW_INT_TEXT;
        pointerPreference = PREF_SHOW_INT_PTR_TEXT;
        break;
    default:
        return false;
    }
    if (pointerOrArray)
        return Preference(pointerPreference);
    return plain && Preference(plainPreference);
}

bool CSymbol::HasValueText() const
{
    // A value read in its frame has its text, whichever frame is selected now.
    if (GetCurrentBytes().isEmpty() && !HasLocation() && SymTag != TAG_CONSTANT && !IsConstantValue())
        return false;
    // An array has no single number to show, so only its text can give it a value. This comes
    // before the size checks, which are meant for scalars.
    if (IsArray())
        return !StringText.isEmpty() || !ConstBytes.isEmpty();
    // Fewer bytes than the type needs would format as a wrong number, so a partial read counts as
    // no value.
    if (ByteSize == 0 || ByteSize > GetMaxReadSize() || U64(GetCurrentBytes().size()) < ByteSize)
        return false;
    switch (TypeTag) {
    case CTypeDecl::TAG_CLASS:
    case CTypeDecl::TAG_STRUCT:
    case CTypeDecl::TAG_UNION:
    case TAG_SUBPROGRAM:
        return false;
    default:
        return true;
    }
}

QString CSymbol::QuotedStringText() const
{
    // Text set through SetStringText takes precedence over the bytes of a constant.
    return Quoted(!StringText.isEmpty() ? StringText : StringTextOf(ConstBytes));
}

// The formatter and parser know integers by their basic type: an enumeration is the integer of
// its size, signed when one of its enumerators is negative.
int CSymbol::GetFormatTypeId() const
{
    const U32 code = GetValueTypeCode();
    if (code != CTypeDecl::TYPE_ENUM)
        return int(code);
    // The enumerators are kept sorted by value, so looking at the smallest one is enough to find
    // out whether any is negative.
    const bool isSigned = !Enumerators.isEmpty() && Enumerators.firstKey() < 0;
    switch (ByteSize) {
    case 1:
        return CTypeDecl::TYPE_UNSIGNED_CHAR; // the sign is applied by FormatValue
    case 2:
        return isSigned ? CTypeDecl::TYPE_SHORT : CTypeDecl::TYPE_UNSIGNED_SHORT;
    case 8:
        return isSigned ? CTypeDecl::TYPE_LONG_LONG : CTypeDecl::TYPE_UNSIGNED_LONG_LONG;
    default:
        return isSigned ? CTypeDecl::TYPE_INT : CTypeDecl::TYPE_UNSIGNED_INT;
    }
}

QString CSymbol::FormatValue(U64 value, int format, int digits, bool prefixed, bool grouped) const
{
    int typeId = GetFormatTypeId();
    // No basic type id is a signed byte where plain char is unsigned: a signed char or a
    // one-byte enumeration with negative values shows its decimal through a signed short.
    const bool decimal = format == Util::DISPLAY_FORMAT_DEC || format == Util::DISPLAY_FORMAT_DEFAULT;
    // The byte 0xFF becomes -1 by sign extension and is then printed as a short. Other formats
    // skip this, so hexadecimal still shows the one byte and not a widened ffff.
    if (ByteSize == 1 && decimal && IsSignedByte()) {
        value = U64(I64(int8_t(U8(value))));
        typeId = CTypeDecl::TYPE_SHORT;
    }
    const QByteArray bytes = WordBytes(value, 8);
    return Util::FormatCValue(bytes.constData(), int(ElfClass), typeId, format, digits, prefixed, grouped);
}

// A byte enumeration is signed when it has a negative enumerator. For a char, IsSigned comes from
// the type parser: the core's answer for plain char, and 1 for an explicit "signed char".
bool CSymbol::IsSignedByte() const
{
    if (GetValueTypeCode() == CTypeDecl::TYPE_ENUM)
        return !Enumerators.isEmpty() && Enumerators.firstKey() < 0;
    return TypeDecl.Declarators.isEmpty() && TypeDecl.Kind == CTypeDecl::TYPE_CHAR && TypeDecl.IsSigned != 0;
}

QString CSymbol::GetEnumeratorName(I64 value) const
{
    if (const auto found = Enumerators.constFind(value); found != Enumerators.constEnd())
        return *found;
    // A negative enumerator of a type narrower than 64 bits is read without its sign.
    if (ByteSize > 0 && ByteSize < 8) {
        // Sign extension from the type's width: for one byte holding 0xFE, sign is 0x80, 0xFE ^
        // 0x80 is 0x7E, and 0x7E - 0x80 is -2, the key to look up. The limit of 7 bytes above
        // keeps both shifts inside 64 bits.
        const U64 sign = 1ull << (ByteSize * 8 - 1);
        const U64 bits = U64(value) & ((sign << 1) - 1);
        if (const auto found = Enumerators.constFind(I64((bits ^ sign) - sign));
            found != Enumerators.constEnd())
            return *found;
    }
    return {};
}

// A long double is a double on ARM and an IEEE binary128 on RISC-V: formatted from its bytes
// by their size, as no integer type id shows it.
QString CSymbol::LongDoubleText(int format, bool prefixed, bool grouped) const
{
    const QByteArray bytes = GetCurrentBytes();
    if (format == Util::DISPLAY_FORMAT_DEFAULT)
        format = Util::DISPLAY_FORMAT_DEC;
    // The size of the type picks the format, and the byte count is checked again before reading.
    // Any other size gives an empty text.
    if (ByteSize == 16 && bytes.size() >= 16)
        return Util::FormatCQuad(bytes.constData(), format, prefixed);
    if (ByteSize == 8 && bytes.size() >= 8) {
        double value = 0;
        std::memcpy(&value, bytes.constData(), sizeof(value));
        return Util::FormatCDouble(value, format, 0, prefixed, grouped);
    }
    return {};
}

QString CSymbol::GetValueText(int format, bool prefixed, bool withChars, bool grouped) const
{
    // Asked first, so that an optimized-out variable gets its message instead of the empty text
    // that HasValueText would lead to.
    if (IsOptimizedOut())
        return QStringLiteral("optimized out");
    if (!HasValueText())
        return {};
    const bool chars = IsCharDisplayEnabled();
    const bool hasString = !StringText.isEmpty() || !ConstBytes.isEmpty();
    if (IsArray())
        return hasString && chars ? QuotedStringText() : QString();
    // Leaves before GetValueU64, since a 16-byte value does not fit the 64-bit number used from
    // here on.
    if (GetValueTypeCode() == CTypeDecl::TYPE_LONG_DOUBLE && BitSize == 0)
        return LongDoubleText(format, prefixed, grouped);
    bool read = false;
    U64 value = GetValueU64(&read, true);
    if (!read)
        return {};
    // A signed bit field holds a two's complement number of its own width: -3 in four bits
    // is 0xd, shown in decimal as -3, not 13.
    const bool decimal = format == Util::DISPLAY_FORMAT_DEC || format == Util::DISPLAY_FORMAT_DEFAULT;
    if (decimal && BitSize != 0 && BitSize < 64 && TypeDecl.IsSigned != 0) {
        // For four bits sign is 8: 0xd ^ 8 is 5 and 5 - 8 gives -3, while 5 ^ 8 is 13 and 13 - 8
        // gives 5 again. Hexadecimal skips this and shows the raw bits.
        const U64 sign = 1ull << (BitSize - 1);
        value = (value ^ sign) - sign;
    }
    const int addrDigits = 2 * AddrSize(ElfClass);
    QString text;
    bool pointsAtSymbol = false;
    if (Handle != 0 && TypeTag == CTypeDecl::TAG_POINTER && PointeeFunctionType() != 0) {
        const U64 align = InstAlign();
        if (value >= align) {
            // Code addresses can carry a flag in their low bits, as ARM does for Thumb. With
            // alignment 2, 0x101 is looked up as 0x100, but the text still shows the pointer's
            // real content, 0x101. NO_ADDRESS is not rounded.
            const U64 at = value == NO_ADDRESS ? value : value - value % align;
            if (const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(at, true))
                return ELF_GetSymName(function) + QStringLiteral(" (") +
                       FormatValue(value, format, addrDigits, prefixed, grouped) + QLatin1Char(')');
        }
    } else if (TypeTag == CTypeDecl::TAG_POINTER && value != 0) {
        // Several symbols can share an address; the first with an ordinary name wins. Names
        // beginning with "$", "." or "?" are passed over, among them ARM's mapping symbols such as
        // $t and $d. If none is left, the pointer is shown as a plain number.
        for (ELF_SYM_HANDLE symbol : ELF_GetSymbolsAtAddr(value, true, true, true)) {
            const QString raw = ELF_GetSymName(symbol);
            if (raw.isEmpty() || raw.startsWith(QLatin1Char('$')) || raw.startsWith(QLatin1Char('.')) ||
                raw.startsWith(QLatin1Char('?')))
                continue;
            text = raw + QStringLiteral(" (") + FormatValue(value, format, addrDigits, prefixed, grouped) +
                   QLatin1Char(')');
            pointsAtSymbol = true;
            break;
        }
    }
    if (!pointsAtSymbol) {
        if (format == Util::DISPLAY_FORMAT_CHAR)
            text = hasString
                       ? QuotedStringText()
                       : FormatValue(value, Util::DISPLAY_FORMAT_CHAR, SYMBOL_CHAR_DIGITS, false, grouped);
        else
            text = FormatValue(value, format, 0, prefixed, grouped);
        // Looked up only when no symbol name was found. A match wraps the number, as in "RED (1)",
        // and returns at once, so no character text is added to it.
        const QString enumerator = Enumerators.isEmpty() ? QString() : GetEnumeratorName(I64(value));
        if (!enumerator.isEmpty())
            return enumerator + QStringLiteral(" (") + text + QLatin1Char(')');
    }
    // With the character format the text already is the character, and adding it again would show
    // it twice.
    if (chars && withChars && format != Util::DISPLAY_FORMAT_CHAR)
        text += hasString
                    ? QLatin1Char(' ') + QuotedStringText()
                    : QStringLiteral(" (") +
                          FormatValue(value, Util::DISPLAY_FORMAT_CHAR, 0, false, grouped) + QLatin1Char(')');
    return text;
}

// Gives the bare content for the editor, without the decorations of GetValueText: a function
// pointer is just the function's name, an array its text without added quotes, and an enumeration
// its number.
QString CSymbol::GetEditText(int format) const
{
    if (!HasValueText())
        return {};
    const bool chars = IsCharDisplayEnabled();
    const QString string = !StringText.isEmpty() ? StringText : StringTextOf(ConstBytes);
    if (IsArray())
        return chars ? string : QString();
    bool read = false;
    const U64 value = GetValueU64(&read, true);
    if (!read)
        return {};
    if (Handle != 0 && TypeTag == CTypeDecl::TAG_POINTER && PointeeFunctionType() != 0) {
        // Null and anything else below one instruction's alignment cannot point at a function, so
        // the editor starts empty.
        if (value < InstAlign())
            return {};
        const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(value, true);
        return function ? ELF_GetSymName(function) : QString();
    }
    if (TypeTag == CTypeDecl::TAG_POINTER) {
        if (chars && !string.isEmpty())
            return string;
        // Data pointers ignore the requested format and are edited in hexadecimal at full address
        // width.
        return FormatValue(value, Util::DISPLAY_FORMAT_HEX, 2 * AddrSize(ElfClass), true, true);
    }
    if (format == Util::DISPLAY_FORMAT_CHAR)
        return !string.isEmpty() ? string : FormatValue(value, format, SYMBOL_CHAR_DIGITS, false, false);
    return FormatValue(value, format, 0, true, true);
}

// ---- Tool tip and string data -------------------------------------------------------------------

SYMBOL_TOOLTIP CSymbol::GetToolTipData(bool withScope) const
{
    SYMBOL_TOOLTIP tip;
    const QString path = GetExpression();
    tip.Title = path.size() <= SYMBOL_TOOLTIP_TITLE_MAX ? path : GetName();
    // Labels and Texts grow together, so the same index in both is one row. An empty text adds no
    // row, which is how the value rows vanish for a symbol without a value.
    auto add = [&](const char *label, const QString &text) {
        if (text.isEmpty())
            return;
        tip.Labels << QString::fromLatin1(label);
        tip.Texts << text;
    };
    const bool pointerOrArray = TypeTag == CTypeDecl::TAG_POINTER || IsArray();
    if (!pointerOrArray)
        add("Dec", GetValueText(Util::DISPLAY_FORMAT_DEC, false, false, true));
    add("Hex", GetValueText(Util::DISPLAY_FORMAT_HEX, true, false, true));
    if (IsCharDisplayEnabled()) {
        // When no text has been set, the string is read from the device now, so building the tip
        // can cause a memory read.
        if (pointerOrArray)
            add("Text", Quoted(!StringText.isEmpty() ? StringText : StringTextOf(ReadStringData())));
        else if (TypeTag == CTypeDecl::TAG_BASE)
            add("Character",
                Util::RemoveControlChars(GetValueText(Util::DISPLAY_FORMAT_CHAR, true, true, true)));
    }
    add("Location", GetLocationText(true, false));
    add("Size", GetSizeText(true));
    add("Type", GetTypeText());
    if (withScope)
        add("Scope", GetScopeText());
    return tip;
}

QString CSymbol::GetToolTip(bool withScope) const
{
    const SYMBOL_TOOLTIP tip = GetToolTipData(withScope);
    // The tip is a local object passed by reference: the show function must copy whatever it needs
    // after it returns. The returned string is always empty, as display happens only through that
    // call.
    if (toolTipShow)
        toolTipShow(tip);
    return {};
}

void CSymbol::SetStringText(const QByteArray &bytes)
{
    // Stores the escaped display text, not the bytes. Empty input clears it, and the readers then
    // fall back to ConstBytes.
    StringText = StringTextOf(bytes);
}

// A pointer is followed to the address it holds, while an array or a single byte is read at its
// own address. Other types, a failed read of the pointer and an unknown address give an empty
// result.
QByteArray CSymbol::ReadStringData() const
{
    U64 address = NO_ADDRESS;
    if (TypeTag == CTypeDecl::TAG_POINTER) {
        bool read = false;
        address = GetValueU64(&read, true);
        if (!read)
            return {};
    } else if (IsArray() || ByteSize == 1) {
        address = GetAddress();
    } else {
        return {};
    }
    if (address == NO_ADDRESS)
        return {};
    // The length is fixed at 32 bytes; if no zero lies among them, StringTextOf marks the text as
    // cut with "...".
    QByteArray bytes(SYMBOL_STRING_DATA_SIZE, '\0');
    CDeviceDataManager::GetInstance()->ReadMem(address, nullptr, SYMBOL_STRING_DATA_SIZE, 0, 0, 0,
                                               reinterpret_cast<U8 *>(bytes.data()));
    return bytes;
}

// ---- Typed-in values ------------------------------------------------------------------------------

namespace {

// The bytes of a typed text: a text in double quotes (as the Value column shows one) stands for
// what is between them, with C's simple escapes; any other text for itself.
QByteArray QuotedTextBytes(const QString &typed)
{
    const QByteArray text = typed.toUtf8();
    // Without the enclosing quotes no escape is decoded: a typed a\n stays three bytes, whereas
    // inside quotes it becomes 61 0A.
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
        return text;
    QByteArray bytes;
    const qsizetype end = text.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        char c = text[i];
        // A backslash directly before the closing quote has nothing to escape and is kept as a
        // character. Otherwise the increment below consumes the escaped character, so the second
        // of two backslashes cannot start another escape.
        if (c == '\\' && i + 1 < end) {
            switch (text[++i]) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            case '0':
                c = '\0';
                break;
            default:
                c = text[i];
                break; // \\, \" and \' stand for the character
            }
        }
        bytes.append(c);
    }
    return bytes;
}

} // namespace

// Tries the shapes in order: bit field, function pointer, quoted text for a character pointer,
// array, number, single character. An empty result with *asText false is a refusal that has
// already been logged. An empty result with *asText true is an empty text, as from "" typed for a
// character pointer. The radix matters only to the number step.
QByteArray CSymbol::ParseValueText(const QString &text, int radix, bool *asText) const
{
    *asText = false;
    const QByteArray name = GetName().toUtf8();
    auto refuse = [&]() {
        LOG_Error(MessageText(MSG_SYMBOL_INVALID_INPUT, text.toUtf8(), name));
        return QByteArray();
    };
    if (ByteSize == 0)
        return refuse();
    if (BitSize != 0) {
        bool read = false;
        // The neighbouring bits must survive the write, so the storage word is read first and the
        // field is merged into it.
        const U64 old = GetValueU64(&read, false);
        if (read && ByteSize <= MAX_SCALAR_SIZE) {
            bool ok = false;
            const U64 number = U64(Util::ParseInteger(text, 0, &ok));
            if (!ok)
                return refuse();
            // With size 3, offset 4, old word 0xFF and typed 2, mask is 7, clearing leaves 0x8F,
            // and adding 0x20 gives 0xAF. Bits of the number beyond the field are dropped, so 9
            // would store 1. A width of 64 is handled apart because shifting by 64 is undefined.
            const U64 mask = BitSize >= 64 ? ~0ull : (1ull << BitSize) - 1;
            const U64 shift = BitOffset % 64;
            const U64 word = (old & ~(mask << shift)) | ((number & mask) << shift);
            // Only the bytes of the field's storage unit are written.
            return WordBytes(word, ByteSize);
        }
    }
    // Must precede the number step, which would accept any address without comparing function
    // types.
    if (Handle != 0 && TypeTag == CTypeDecl::TAG_POINTER && PointeeFunctionType() != 0)
        return ParseFunctionPointerText(text);
    const bool chars = IsCharDisplayEnabled();
    // A quoted text for a character pointer is the text to write where it points.
    if (TypeTag == CTypeDecl::TAG_POINTER && chars && text.size() >= 2 && text.startsWith(QLatin1Char('"')) &&
        text.endsWith(QLatin1Char('"'))) {
        *asText = true;
        return QuotedTextBytes(text);
    }
    if (IsArray()) {
        // An array is edited as its text, never as a number; the text fills at most the array,
        // with a terminating zero when there is room for one.
        if (!chars)
            return refuse();
        *asText = true;
        QByteArray bytes = QuotedTextBytes(text);
        // For a four-byte array, "ab" gives three bytes including the zero, "abcd" gives four and
        // no zero, and a longer text is cut to four.
        if (U64(bytes.size()) < ByteSize)
            bytes.append('\0');
        return bytes.left(qsizetype(std::min<U64>(ByteSize, U64(bytes.size()))));
    }
    const QByteArray bytes = Util::ParseCValue(text, int(ElfClass), GetFormatTypeId(), radix);
    // A result longer than the symbol is refused, as writing it would overwrite whatever follows
    // in memory.
    if (!bytes.isEmpty() && U64(bytes.size()) <= ByteSize)
        return bytes;
    if (bytes.isEmpty() && chars) {
        // A value shown as a character takes one typed character; any other text is refused.
        const QByteArray latin = text.toLatin1();
        // Qt's Latin-1 conversion may put "?" in place of a character it cannot represent, so "?"
        // is refused rather than risk storing the wrong one. An accepted character is padded to
        // the symbol's size: "A" for a two-byte type gives 41 00.
        if (text.size() == 1 && latin.size() == 1 && latin[0] != '?') {
            *asText = true;
            return WordBytes(U8(latin[0]), ByteSize);
        }
    }
    return refuse();
}

// Takes an address or a name, collects the functions it may mean, and accepts the first whose type
// text and return type text both equal those of the pointer's target. The bytes hold that
// function's symbol address, not the typed number. Every failure logs a warning and returns empty.
QByteArray CSymbol::ParseFunctionPointerText(const QString &text) const
{
    const QByteArray name = GetName().toUtf8();
    QList<ELF_SYM_HANDLE> candidates;
    bool numeric = false;
    const U64 number = U64(Util::ParseInteger(text, 16, &numeric));
    if (numeric) {
        if (const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(number, true))
            candidates << function;
    } else {
        candidates = ELF_FindSymbols(text.trimmed(), true, false, false, false, true);
    }
    if (candidates.isEmpty()) {
        LOG_Warning(MessageText(MSG_SYMBOL_UNKNOWN_FUNCTION, name, text.toUtf8()));
        return {};
    }
    QString wantedType;
    QString wantedReturn;
    // DWARF leaves out DW_AT_type for a function that returns nothing, hence "void" when there is
    // no return type. A handle without a DIE yields an empty type text.
    auto signature = [](ELF_SYM_HANDLE handle, QString *type, QString *result) {
        Dwarf_Die die = handle ? ELFAPI_GetDieOfHandle(handle) : nullptr;
        const char *text = die ? ELFAPI_GetTypeText(die) : nullptr;
        *type = text ? QString::fromUtf8(text) : QString();
        Dwarf_Die returned = die ? ELFAPI_GetAttrDie(die, DW_AT_type) : nullptr;
        const char *returnText = returned ? ELFAPI_GetTypeText(returned) : nullptr;
        *result = returnText ? QString::fromUtf8(returnText) : QStringLiteral("void");
    };
    // Held through the whole comparison, because signature works on DIEs for the wanted type and
    // for each candidate.
    std::lock_guard lock(ELF_ModelMutex);
    signature(PointeeFunctionType(), &wantedType, &wantedReturn);
    for (ELF_SYM_HANDLE candidate : candidates) {
        // Handles of plain ELF symbols and of anything but functions are passed over before their
        // debug types are compared.
        if (ELF_IsElfSymHandle(candidate) || !ELF_IsFunction(candidate))
            continue;
        QString type;
        QString result;
        signature(candidate, &type, &result);
        if (type == wantedType && result == wantedReturn)
            return WordBytes(ELF_GetSymAddr(candidate, false), std::min<U64>(ByteSize, 8));
    }
    // A function of another type is not written into the pointer.
    LOG_Warning(MessageText(MSG_SYMBOL_TYPE_MISMATCH, name));
    return {};
}
