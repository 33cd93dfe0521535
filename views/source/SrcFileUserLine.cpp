// The "OpenDocument" line of the user file: one open document's name, path and scroll position.

#include "views/source/SrcFile.h"

#include "foundation/VFile.h"

namespace {

// Indexed by USER_LINE_ITEM, which is also the order ToUserLine() writes in. The first name has to
// lead the line, because ParseUserLine() tests for it there.
const char *const ITEM_NAMES[CSrcFile::ITEM_COUNT] = {"OpenDocument", "FilePath", "Line"};

// Quoted values carry no double quote of their own: it and the escape character are encoded.
QString EncodeQuoted(const QString &text)
{
    QString value = text;
    // The size test keeps a lone quote from counting as both ends of a pair; it is encoded as %22
    // instead.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    // The percent sign goes first, or the one in a fresh %22 would be encoded again: a"5% becomes
    // a"5%25, then a%225%25.
    value.replace(QLatin1String("%"), QLatin1String("%25"));
    value.replace(QLatin1String("\""), QLatin1String("%22"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString DecodeQuoted(const QString &text)
{
    QString value = text;
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    if (value.endsWith(QLatin1Char('"')))
        value.chop(1);
    // Undoes EncodeQuoted() in reverse order. A literal %22 is stored as %2522, which this step
    // leaves alone and the next turns back into %22; the other order would end in a quote.
    value.replace(QLatin1String("%22"), QLatin1String("\""));
    value.replace(QLatin1String("%25"), QLatin1String("%"));
    return value;
}

// Splits "name=value, name="value", ..." into its items. A quoted value runs to its closing
// quote, so "," and "=" inside it are part of the value; an unquoted one runs to the next ",".
QList<QPair<QString, QString>> SplitItems(const QString &line)
{
    QList<QPair<QString, QString>> items;
    const qsizetype size = line.size();
    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype equals = line.indexOf(QLatin1Char('='), pos);
        const qsizetype comma = line.indexOf(QLatin1Char(','), pos);
        // In "x, Line=5" the comma at 1 comes before the "=" at 7, so scanning resumes after the
        // comma instead of taking "x, Line" as a name.
        if (equals < 0 || (comma >= 0 && comma < equals)) {
            // An item without a value: skip it.
            pos = comma < 0 ? size : comma + 1;
            continue;
        }
        const QString name = line.mid(pos, equals - pos).trimmed();
        qsizetype valueStart = equals + 1;
        while (valueStart < size && line.at(valueStart).isSpace())
            ++valueStart;
        qsizetype valueEnd;
        if (valueStart < size && line.at(valueStart) == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), valueStart + 1);
            // Without a closing quote the value takes the rest of the line. With one, text between
            // it and the next comma is dropped.
            valueEnd = close < 0 ? size : close + 1;
            const qsizetype next = line.indexOf(QLatin1Char(','), valueEnd);
            pos = next < 0 ? size : next + 1;
        } else {
            const qsizetype next = line.indexOf(QLatin1Char(','), valueStart);
            valueEnd = next < 0 ? size : next;
            pos = next < 0 ? size : next + 1;
        }
        if (!name.isEmpty())
            items.append({name, line.mid(valueStart, valueEnd - valueStart).trimmed()});
    }
    return items;
}

} // namespace

QString CSrcFile::GetItemName(int index)
{
    return index >= 0 && index < ITEM_COUNT ? QLatin1String(ITEM_NAMES[index]) : QString();
}

int CSrcFile::GetItemIndex(const QString &name)
{
    for (int index = 0; index < ITEM_COUNT; ++index) {
        if (name == QLatin1String(ITEM_NAMES[index]))
            return index;
    }
    // One past the last index stands for an unknown name, which SetItemValue() then refuses.
    return ITEM_COUNT;
}

QString CSrcFile::GetItemValue(int index) const
{
    switch (index) {
    case ITEM_OPEN_DOCUMENT:
        return Name.isEmpty() ? QString() : EncodeQuoted(Name);
    case ITEM_FILE_PATH:
        return Path.isEmpty() ? QString() : EncodeQuoted(Path);
    case ITEM_LINE:
        return QString::number(SliderPos);
    default:
        return QString();
    }
}

bool CSrcFile::SetItemValue(const QString &name, const QString &value)
{
    switch (GetItemIndex(name)) {
    case ITEM_FILE_PATH:
        Path = DecodeQuoted(value);
        Present = VFile::FileExists(Path);
        return true;
    case ITEM_LINE: {
        bool ok = false;
        const int line = value.toInt(&ok, 10);
        // A number that cannot be read gives position 0 and still counts as applied.
        SliderPos = ok ? line : 0;
        return true;
    }
    // "OpenDocument" lands here too, so Name is not restored from the line and a full line of
    // three items makes ParseUserLine() return 2.
    default:
        return false;
    }
}

QString CSrcFile::ToUserLine() const
{
    QString text;
    for (int index = 0; index < ITEM_COUNT; ++index) {
        const QString value = GetItemValue(index);
        if (value.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1String(", ");
        text += GetItemName(index) + QLatin1Char('=') + value;
    }
    return text;
}

int CSrcFile::ParseUserLine(const QString &line)
{
    if (!line.startsWith(QLatin1String(ITEM_NAMES[ITEM_OPEN_DOCUMENT])))
        return 0;
    int applied = 0;
    // Items apply in line order, so the last value of a repeated name wins, and each repeat is
    // counted.
    for (const auto &[name, value] : SplitItems(line)) {
        if (SetItemValue(name, value))
            ++applied;
    }
    return applied;
}
