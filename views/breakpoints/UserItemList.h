#pragma once

// The user-file line form shared by the breakpoint, data-breakpoint and tracepoint records: items
// "key=value" joined by ", ". A value that holds a blank, a comma, a double quote, an "=" or a
// backslash is written in double quotes with '"' and '\' escaped by a backslash, so that messages,
// task names and expressions with commas survive a save and a load. Lines written before quoting
// was honoured (one pair of quotes around the raw text) still read as they did.
//
// Enumerated values are read by the constant family's own names and labels first (so "Mixed" of
// a state is never taken for a breakpoint type), then as a number, and must be one of the
// family's values: no bits are dropped before the range check.

#include "foundation/Types.h"

#include <QList>
#include <QString>

struct USER_ITEM
{
    QString Key;   // trimmed
    QString Value; // trimmed, quotes still on
    bool HasEquals = false;
    QString Piece; // the piece as it stood, for messages
};

// Splits a line at the commas outside quotes and every piece at its first "=" outside quotes.
// Empty pieces are dropped.
QList<USER_ITEM> UserItems_Split(const QString &line);

// The value as written: quoted and escaped when it holds one of the characters above, else as is.
QString UserItems_QuoteIfNeeded(const QString &value);
// Always quoted and escaped (a condition is always written in quotes).
QString UserItems_Quote(const QString &value);
// The text of a value as read: a well-formed quoted value unescaped; otherwise one leading and one
// trailing double quote removed, if present (the older form).
QString UserItems_Unquote(const QString &value);

// Joins "key=value" to a line ("" values are left out by the callers).
void UserItems_Append(QString &line, const QString &key, const QString &value);

// Constant families of the records' enumerated keys.
enum USER_ENUM_FAMILY : int
{
    USER_ENUM_BP_STATE = 0, // BP_STATE_OFF .. BP_STATE_UNKNOWN
    USER_ENUM_BP_TYPE = 1,  // BP_TYPE_ANY .. BP_TYPE_MIXED
    USER_ENUM_ACCESS_TYPE = 2,
    USER_ENUM_ACCESS_WIDTH = 3,
    USER_ENUM_TP_OPERATION = 4,
};

// The value a text names in a family (name or label without regard to case, one pair of quotes
// removed, else a number with its base by prefix); false when it names none of the family's
// values.
bool UserItems_ReadEnum(const QString &text, int family, I64 *value);
// The family's constant name and label of a value; "" when the value is not in the family.
QString UserItems_EnumName(I64 value, int family);
QString UserItems_EnumLabel(I64 value, int family);

// Logs "configuration error. not a valid <what> <text>" at warning level.
void UserItems_WarnInvalid(const char *what, const QString &text);
// The value a text names in a family; otherwise `fallback`, with the warning naming `what`.
I64 UserItems_ReadEnumOr(const QString &text, int family, I64 fallback, const char *what);

// The index of a key among `count` keys, compared exactly; -1 when it is none of them.
int UserItems_FindKey(const QString &key, const char *const *keys, int count);

// A record's line: for each key index of `order`, the item when the record's value text is not
// empty and differs from the default record's.
template <typename RECORD_VALUE, typename DEFAULT_VALUE>
QString UserItems_Write(const char *const *keys, const int *order, int count, RECORD_VALUE valueOf,
                        DEFAULT_VALUE defaultOf)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        const QString value = valueOf(order[i]);
        if (!value.isEmpty() && value != defaultOf(order[i]))
            UserItems_Append(line, QLatin1String(keys[order[i]]), value);
    }
    return line;
}
