/*
 * Splits, quotes and reads the "key=value" text of saved records. UserItems_Split and its scanner
 * ForEachUnquoted find the separators, UserItems_Unquote then recovers a value's text, and
 * UserItems_ReadEnum turns a text into a number of one constant family. The writing side mirrors
 * this with UserItems_QuoteIfNeeded, UserItems_EnumLabel and UserItems_Append. The families are a
 * fixed table here, while their names and labels come from the script constants.
 */
#include "views/breakpoints/UserItemList.h"

#include "foundation/Log.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kEscape = u'\\';

// Calls `cut` with the position of every `separator` outside quotes. Inside quotes a backslash
// escapes the next character.
template <typename F> void ForEachUnquoted(const QString &text, QChar separator, F &&cut)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash counts as an escape inside quotes only. Skipping the next character keeps an
        // escaped quote from ending the quoted stretch; after an unclosed quote no further
        // separator is found.
        if (quoted && c == kEscape) {
            ++i;
            continue;
        }
        if (c == kQuote)
            quoted = !quoted;
        else if (!quoted && c == separator && !cut(i))
            return;
    }
}

bool NeedsQuotes(const QString &value)
{
    for (QChar c : value)
        if (c.isSpace() || c == u',' || c == kQuote || c == u'=' || c == kEscape)
            return true;
    return false;
}

// The text of a well-formed quoted value (one pair of quotes enclosing it all, escapes inside);
// false when the value is not one.
bool ReadQuoted(const QString &value, QString *text)
{
    // The size test matters for a lone quote, which is both front and back of its value.
    if (value.size() < 2 || value.front() != kQuote || value.back() != kQuote)
        return false;
    QString out;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        QChar c = value[i];
        // Other backslashes stay as they are. The bound keeps the closing quote from being taken
        // as escaped: the four characters "a\" give a\.
        if (c == kEscape && i + 1 < value.size() - 1 && (value[i + 1] == kQuote || value[i + 1] == kEscape)) {
            out += value[++i];
            continue;
        }
        if (c == kQuote)
            return false; // an unescaped quote inside: the older form
        out += c;
    }
    *text = out;
    return true;
}

struct ENUM_FAMILY_INFO
{
    const char *Prefix; // of the family's constant names
    // Only the first Count entries are valid; the rest are zero and must not be searched.
    I64 Values[8];
    int Count;
};

// Indexed by USER_ENUM_FAMILY, so the order must follow that enum. Values are listed one by one
// because a family can have gaps, as AW_ has no 3.
const ENUM_FAMILY_INFO kFamilies[] = {
    {"BP_STATE_", {0, 1, 2, 3, 4, 5}, 6},
    {"BP_TYPE_", {0, 1, 2, 3, 4, 5, 6}, 7},
    {"AT_", {0, 1, 2, 3}, 4},
    {"AW_", {0, 1, 2, 4}, 4},
    {"TP_OP_", {0, 1}, 2},
};

const ENUM_FAMILY_INFO *Family(int family)
{
    if (family < 0 || family >= int(std::size(kFamilies)))
        return nullptr;
    return &kFamilies[family];
}

bool InFamily(const ENUM_FAMILY_INFO &info, I64 value)
{
    for (int i = 0; i < info.Count; ++i)
        if (info.Values[i] == value)
            return true;
    return false;
}

// The constant of the family with this value, or null.
const SCRIPT_CONST *FamilyConstant(const ENUM_FAMILY_INFO &info, I64 value)
{
    for (int i = 0; i < Const_GetCount(); ++i) {
        const SCRIPT_CONST *entry = Const_GetAt(i);
        // Families share numbers, so the value alone does not identify a constant; the name prefix
        // picks the right one.
        if (entry && entry->Value == value && qstrncmp(entry->Name, info.Prefix, qstrlen(info.Prefix)) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace

QList<USER_ITEM> UserItems_Split(const QString &line)
{
    QList<QString> pieces;
    qsizetype start = 0;
    ForEachUnquoted(line, u',', [&](qsizetype at) {
        pieces.append(line.mid(start, at - start));
        start = at + 1;
        return true;
    });
    // The text after the last comma, or the whole line when it has none.
    pieces.append(line.mid(start));

    QList<USER_ITEM> items;
    for (const QString &piece : pieces) {
        if (piece.trimmed().isEmpty())
            continue;
        USER_ITEM item;
        item.Piece = piece.trimmed();
        qsizetype equals = -1;
        ForEachUnquoted(piece, u'=', [&](qsizetype at) {
            equals = at;
            // Stops at the first "=", so that later ones stay in the value: a=b=c gives key a and
            // value b=c.
            return false;
        });
        // HasEquals stays false here, which tells a bare "key" from "key=" with an empty value.
        if (equals < 0) {
            item.Key = piece.trimmed();
        } else {
            item.HasEquals = true;
            item.Key = piece.left(equals).trimmed();
            item.Value = piece.mid(equals + 1).trimmed();
        }
        items.append(item);
    }
    return items;
}

QString UserItems_Quote(const QString &value)
{
    QString out(kQuote);
    for (QChar c : value) {
        if (c == kQuote || c == kEscape)
            out += kEscape;
        out += c;
    }
    out += kQuote;
    return out;
}

QString UserItems_QuoteIfNeeded(const QString &value)
{
    return NeedsQuotes(value) ? UserItems_Quote(value) : value;
}

QString UserItems_Unquote(const QString &value)
{
    QString text;
    if (ReadQuoted(value, &text))
        return text;
    // The older form: "a"b" has an unescaped quote inside, so ReadQuoted refuses it and stripping
    // the ends gives a"b.
    text = value;
    if (text.startsWith(kQuote))
        text.remove(0, 1);
    if (text.endsWith(kQuote))
        text.chop(1);
    return text;
}

void UserItems_Append(QString &line, const QString &key, const QString &value)
{
    if (!line.isEmpty())
        line += QStringLiteral(", ");
    line += key + u'=' + value;
}

bool UserItems_ReadEnum(const QString &text, int family, I64 *value)
{
    const ENUM_FAMILY_INFO *info = Family(family);
    if (!info)
        return false;
    QString bare = text.trimmed();
    if (bare.size() >= 2 && bare.front() == kQuote && bare.back() == kQuote)
        bare = bare.mid(1, bare.size() - 2);
    // Names and labels are tried before numbers, and only those of this family. *value is written
    // on success alone.
    for (int i = 0; i < info->Count; ++i) {
        const SCRIPT_CONST *entry = FamilyConstant(*info, info->Values[i]);
        if (entry && (bare.compare(QLatin1String(entry->Name), Qt::CaseInsensitive) == 0 ||
                      bare.compare(QString::fromUtf8(entry->Label), Qt::CaseInsensitive) == 0)) {
            *value = entry->Value;
            return true;
        }
    }
    // Old names of the family (AW_AUTO ...), then a number.
    I64 number = 0;
    if (const char *partner = Const_GetAliasPartner(bare.toUpper().toUtf8().constData())) {
        const SCRIPT_CONST *entry = Const_Find(partner);
        // An old name may belong to another family; the prefix test refuses it.
        if (entry && qstrncmp(entry->Name, info->Prefix, qstrlen(info->Prefix)) == 0) {
            *value = entry->Value;
            return true;
        }
    }
    // The number must be a listed value: for the access width 4 is accepted and 3 is not.
    if (!Util::ParseI64BaseFromPrefix(bare, &number) || !InFamily(*info, number))
        return false;
    *value = number;
    return true;
}

QString UserItems_EnumName(I64 value, int family)
{
    const ENUM_FAMILY_INFO *info = Family(family);
    const SCRIPT_CONST *entry = info ? FamilyConstant(*info, value) : nullptr;
    return entry ? QString::fromUtf8(entry->Name) : QString();
}

QString UserItems_EnumLabel(I64 value, int family)
{
    const ENUM_FAMILY_INFO *info = Family(family);
    const SCRIPT_CONST *entry = info ? FamilyConstant(*info, value) : nullptr;
    return entry ? QString::fromUtf8(entry->Label) : QString();
}

void UserItems_WarnInvalid(const char *what, const QString &text)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the text is not
    // replaced.
    LOG_Warning(QStringLiteral("configuration error. not a valid %1 %2").arg(QString::fromUtf8(what), text));
}

I64 UserItems_ReadEnumOr(const QString &text, int family, I64 fallback, const char *what)
{
    I64 value = 0;
    if (UserItems_ReadEnum(text, family, &value))
        return value;
    UserItems_WarnInvalid(what, text);
    return fallback;
}

int UserItems_FindKey(const QString &key, const char *const *keys, int count)
{
    for (int i = 0; i < count; ++i)
        if (key == QLatin1String(keys[i]))
            return i;
    return -1;
}
