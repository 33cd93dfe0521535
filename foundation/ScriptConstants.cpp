/*
 * Keeps one ordered list of named integer constants and translates between names, labels, values
 * and interface speeds. The list is built on first use from the fixed table, and script-defined
 * constants are appended behind its rows. Const_FindIndex does the searching, falling back to the
 * legacy aliases when the list has no match; Const_Find, Const_GetValue and Const_GetLabel are
 * layers on top of it. The value-to-name functions and the speed conversions do not touch the
 * list.
 */
#include "foundation/ScriptConstants.h"

#include "foundation/CString.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/StrPrintf.h"
#include "foundation/TextUtil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The constant list: pointers to the table rows followed by user constants. It
// lives as long as the process; user constants are never freed.
static const SCRIPT_CONST **g_list = nullptr;
// Zero doubles as the mark of a list that has not been built yet.
static int g_count = 0;
static int g_capacity = 0;
static int g_tableCount = 0; // entries that are table rows; script-defined ones follow

// Makes room for one more entry (capacity 4, doubled whenever full).
static bool GrowList()
{
    if (g_count < g_capacity)
        return true;
    const int newCapacity = g_capacity ? g_capacity * 2 : 4;
    // The result goes into a local first: when realloc fails, the old block stays allocated and
    // g_list must keep pointing at it. Capacities run 4, 8, 16 and so on, so the 138 table rows
    // end up in 256 slots.
    void *grown = std::realloc(g_list, size_t(newCapacity) * sizeof(*g_list));
    if (!grown)
        return false;
    g_list = static_cast<const SCRIPT_CONST **>(grown);
    g_capacity = newCapacity;
    return true;
}

// Stores the pointer, not a copy, so the constant must stay allocated for as long as the list can
// reach it.
static bool AppendToList(const SCRIPT_CONST *constant)
{
    if (!GrowList())
        return false;
    g_list[g_count++] = constant;
    return true;
}

void Const_BuildList()
{
    if (g_count)
        return;
    for (const SCRIPT_CONST &row : Const_Table)
        if (!AppendToList(&row))
            break;
    // Marks where script-defined constants begin. This holds because Const_Define builds the list
    // before it appends; a mark taken later would count user constants as table rows, and
    // Const_DropDefined would keep them.
    g_tableCount = g_count;
}

// Cutting the count back frees the slots for reuse: with all 138 rows loaded the first user
// constant has index 138, and after a drop the next one gets 138 again. Indices of user constants
// must not be kept across this call.
void Const_DropDefined()
{
    Const_BuildList();
    // Taken off the list only: a compiled script may still hold their names until it is freed.
    g_count = g_tableCount;
}

int Const_GetCount()
{
    Const_BuildList();
    return g_count;
}

const SCRIPT_CONST *Const_GetAt(int index)
{
    Const_BuildList();
    // The range test also takes the -1 of a failed Const_FindIndex, which lets Const_Find pass its
    // index on unchecked.
    return index >= 0 && index < g_count ? g_list[index] : nullptr;
}

// Duplicates are not refused: an existing name is appended again with its own index, but searches
// start at the front and still find the earlier entry. A script therefore cannot override a table
// row.
int Const_Define(const char *name, I64 value)
{
    if (!name || !*name)
        return -1;
    Const_BuildList();
    // The count stops at the limit, so a 200-character name keeps its first 127 characters and the
    // copy takes 128 bytes with its terminator.
    const size_t length = strnlen(name, SCRIPT_CONST_USER_NAME_MAX);
    char *copy = static_cast<char *>(std::malloc(length + 1));
    SCRIPT_CONST *constant = static_cast<SCRIPT_CONST *>(std::malloc(sizeof(SCRIPT_CONST)));
    // One of the two allocations may have succeeded; free accepts null, so both are released
    // without asking which.
    if (!copy || !constant) {
        std::free(copy);
        std::free(constant);
        return -1;
    }
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    constant->Value = value;
    constant->Name = copy;
    // Name and Label share a single buffer, so it may be released only once.
    constant->Label = copy;
    if (!AppendToList(constant)) {
        std::free(copy);
        std::free(constant);
        return -1;
    }
    return g_count - 1;
}

// A null name or label matches nothing instead of being read.
static bool EqualsNoCase(const QString &text, const char *other)
{
    return other && text.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

int Const_FindIndex(const QString &text)
{
    const QString unquoted = Util::Unquote(text);
    Const_BuildList();
    // Label and name of one entry are both tried before the next entry, so an earlier entry's name
    // wins over a later entry's label.
    for (int i = 0; i < g_count; ++i)
        if (EqualsNoCase(unquoted, g_list[i]->Label) || EqualsNoCase(unquoted, g_list[i]->Name))
            return i;
    // Legacy names are matched against the text as passed in, quotes and all.
    const SCRIPT_CONST_ALIAS *aliases = nullptr;
    const int aliasCount = Const_GetAliases(&aliases);
    // An alias has no index of its own: its current name is searched for in turn, and the index of
    // that list entry is returned.
    for (int i = 0; i < aliasCount; ++i)
        if (EqualsNoCase(text, aliases[i].OldName))
            return Const_FindIndex(QLatin1String(aliases[i].CurrentName));
    return -1;
}

const SCRIPT_CONST *Const_Find(const char *text)
{
    if (!text)
        return nullptr;
    return Const_GetAt(Const_FindIndex(QString::fromLatin1(text)));
}

int Const_GetValue(const QString &text, I64 *value)
{
    const QString unquoted = Util::Unquote(text);
    I64 result = 0;
    // Constants are tried before numbers, so a constant whose name looks like a number hides that
    // number. The local result keeps *value untouched on failure, and a null `value` makes the
    // call a pure test.
    if (const SCRIPT_CONST *constant = Const_Find(Util::ToAscii(unquoted)))
        result = constant->Value;
    else if (!Util::ParseI64BaseFromPrefix(unquoted, &result))
        return -1;
    if (value)
        *value = result;
    return 0;
}

QString Const_GetLabel(const char *text)
{
    if (!text)
        return QString();
    // Removing the quotes here matters for legacy names: Const_FindIndex compares those with the
    // text as it receives it, so a quoted one would not be found if handed over directly.
    const SCRIPT_CONST *constant = Const_Find(Util::ToAscii(Util::Unquote(QString::fromLatin1(text))));
    return constant ? QString::fromLatin1(constant->Label) : QString();
}

const char *Const_GetAliasPartner(const char *text)
{
    if (!text)
        return nullptr;
    const SCRIPT_CONST_ALIAS *aliases = nullptr;
    const int aliasCount = Const_GetAliases(&aliases);
    // The first pair that holds the text decides. If several old names share one current name,
    // asking for the current name gives the old name listed first.
    for (int i = 0; i < aliasCount; ++i) {
        if (std::strcmp(text, aliases[i].OldName) == 0)
            return aliases[i].CurrentName;
        if (std::strcmp(text, aliases[i].CurrentName) == 0)
            return aliases[i].OldName;
    }
    return nullptr;
}

// ---- Value to constant name

struct VALUE_NAME
{
    U32 Value;
    const char *Name;
};

// N is deduced from the array, so the tables need no end marker and grow by adding a row. An
// unlisted value gives an empty literal rather than null.
template <size_t N> static const char *NameOfValue(const VALUE_NAME (&names)[N], U32 value)
{
    for (const VALUE_NAME &entry : names)
        if (entry.Value == value)
            return entry.Name;
    return "";
}

const char *Const_GetAccessTypeName(U32 value)
{
    static const VALUE_NAME names[] = {
        {0, "AT_READ_ONLY"}, {1, "AT_WRITE_ONLY"}, {2, "AT_READ_WRITE"}, {3, "AT_NO_ACCESS"}};
    return NameOfValue(names, value);
}

const char *Const_GetAccessWidthName(U32 value)
{
    // The values have a gap: 3 is not listed and gives an empty text.
    static const VALUE_NAME names[] = {{0, "AW_ANY"}, {1, "AW_BYTE"}, {2, "AW_HALF_WORD"}, {4, "AW_WORD"}};
    return NameOfValue(names, value);
}

const char *Const_GetBPStateName(U32 value)
{
    static const VALUE_NAME names[] = {{0, "BP_STATE_OFF"},      {1, "BP_STATE_ON"},
                                       {2, "BP_STATE_DISABLED"}, {3, "BP_STATE_ON_HIDDEN"},
                                       {4, "BP_STATE_MIXED"},    {5, "BP_STATE_UNKNOWN"}};
    return NameOfValue(names, value);
}

const char *Const_GetBPTypeName(U32 value)
{
    static const VALUE_NAME names[] = {{0, "BP_TYPE_ANY"},   {1, "BP_TYPE_HARD"}, {2, "BP_TYPE_SOFT"},
                                       {3, "BP_TYPE_FLASH"}, {4, "BP_TYPE_RAM"},  {5, "BP_TYPE_PENDING"},
                                       {6, "BP_TYPE_MIXED"}};
    return NameOfValue(names, value);
}

const char *Const_GetTargetInterfaceName(U32 value)
{
    static const VALUE_NAME names[] = {{0, "JTAG"}, {1, "SWD"}, {3, "FINE"}, {7, "cJTAG"}};
    return NameOfValue(names, value);
}

const char *Const_GetHostInterfaceName(U32 value)
{
    static const VALUE_NAME names[] = {{1, "USB"}, {2, "IP"}};
    return NameOfValue(names, value);
}

const char *Const_GetDisplayFormatName(U32 value)
{
    // 2, 10 and 16 coincide with the number base, but 8 selects characters, not octal.
    static const VALUE_NAME names[] = {{0, "DISPLAY_FORMAT_DEFAULT"},
                                       {2, "DISPLAY_FORMAT_BINARY"},
                                       {8, "DISPLAY_FORMAT_CHAR"},
                                       {10, "DISPLAY_FORMAT_DEC"},
                                       {16, "DISPLAY_FORMAT_HEX"}};
    return NameOfValue(names, value);
}

const char *Const_GetDataEventErrorText(I32 signedCode)
{
    // Our probe library's own codes are small negative numbers; read as bit masks they would
    // contain every mask below and all be taken for "no more events".
    switch (signedCode) {
    case DATA_EVENT_ERR_GENERIC:
        return "unknown error";
    case DATA_EVENT_ERR_BAD_MASK:
        return "address mask invalid or not supported by target device";
    case DATA_EVENT_ERR_NO_VALUE_MATCH:
        return "value mask invalid or not supported by target device";
    case DATA_EVENT_ERR_NO_RESOURCE:
        return "no more address comparison units";
    case DATA_EVENT_ERR_ADDRESS_RANGE:
        return "address beyond the probe's 32-bit range";
    default:
        break;
    }
    // As unsigned, -5 is 0xFFFFFFFB and has bits inside 0x7FFFFF00, so it ends as "unknown error"
    // before the mask search, while 0x80000002 goes on to it.
    const U32 code = U32(signedCode);
    // The flagged codes are bit 31 and low error bits; any other negative code is one of the
    // library's that this version does not know.
    if (signedCode < 0 && (code & 0x7FFFFF00u) != 0)
        return "unknown error";
    // Every mask carries bit 31, the probe library's error flag; the first mask the
    // code contains completely names the error.
    static const VALUE_NAME masks[] = {
        {0x80000001u, "no more events"},
        {0x80000002u, "no more address comparison units"},
        {0x80000004u, "no more data comparison units"},
        {0x80000020u, "address mask invalid or not supported by target device"},
        {0x80000080u, "access mask invalid or not supported by target device"},
        {0x80000040u, "value mask invalid or not supported by target device"},
    };
    // Bit 31 alone names no error. Together with an unlisted bit, as in 0x80000008, the search
    // below finds nothing and the text is empty.
    if (code == 0x80000000u)
        return "unknown error";
    // Table order decides when several bits are set: 0x80000006 gives the address comparison text,
    // and 0x800000C0 the access mask text, because 0x80000080 stands before 0x80000040.
    for (const VALUE_NAME &mask : masks)
        if ((code & mask.Value) == mask.Value)
            return mask.Name;
    return "";
}

// ---- Interface speeds

enum : I32
{
    SPEED_AUTOMATIC = 0,
    SPEED_ADAPTIVE = 0xFFFF,
    // What "max" reads as, not an upper limit: Const_ParseSpeed accepts larger numbers.
    SPEED_MAX = 1000000,
};

const char *Const_GetSpeedText(I32 speed, bool withUnit)
{
    // Only the numeric texts use this buffer; the fixed words are literals and survive later
    // calls.
    static char text[SCRIPT_CONST_SPEED_TEXT_MAX + 1];
    if (speed == SPEED_AUTOMATIC)
        return "Automatic";
    if (speed == SPEED_ADAPTIVE)
        return "Adaptive";
    // Covers the -1 that Const_ParseSpeed returns for an unreadable text.
    if (speed < 0)
        return "0";
    if (withUnit)
        Str_CopyBounded(text, Util::ToAscii(Util::FormatFrequency(U64(speed))), sizeof(text));
    else
        Str_snprintf(text, sizeof(text), "%d", speed);
    return text;
}

I32 Const_ParseSpeed(const char *text)
{
    if (!text)
        return -1;
    const QString speed = QString::fromLatin1(text);
    // "Auto" is the legacy name of "Automatic".
    if (EqualsNoCase(speed, "Automatic") || EqualsNoCase(speed, "Auto"))
        return SPEED_AUTOMATIC;
    if (EqualsNoCase(speed, "max"))
        return SPEED_MAX;
    if (EqualsNoCase(speed, "Adaptive"))
        return SPEED_ADAPTIVE;
    bool ok = false;
    const double hertz = Util::ParseNumberWithUnit(speed, Util::UNIT_FREQUENCY, &ok);
    // A negative frequency, or one beyond 32 bits, is no speed; truncating it
    // would give a wrapped or undefined value.
    if (!ok || !std::isfinite(hertz) || hertz < 0.0 || hertz >= 2147483648.0)
        return -1;
    // Here 0 <= hertz < 2^31, so the cast is defined and just drops the fraction: 1234.9 gives
    // 1234. NaN needs the separate isfinite test above, since both range comparisons are false for
    // it.
    return I32(hertz);
}
