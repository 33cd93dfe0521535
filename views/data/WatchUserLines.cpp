/*
 * Turns a WATCH_USER_LINE into one line of "key=value" items and back, and picks out the lines of
 * one window. WatchUserLine_ParseAll runs WatchUserLine_Parse on the given lines and keeps those
 * that WatchUserLine_BelongsTo accepts. The delicate part is quoting: expressions may hold commas,
 * equals signs and quotes of their own, so SplitItems looks at what follows a quote before it
 * takes it as the end of a value.
 */
#include "views/data/WatchUserLines.h"

#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"
#include "foundation/ValueFormat.h"

namespace {

// Used for writing, for parsing and in KNOWN_KEYS. A new key has to be added in all three, or a
// quoted value in front of it will not be seen to end.
const QLatin1String KEY_RATE("RefreshRate");
const QLatin1String KEY_FORMAT("DisplayFormat");
const QLatin1String KEY_ZONE("MemoryZone");
const QLatin1String KEY_WINDOW("Window");
const QLatin1String SEPARATOR(", ");

// Always one pair of quotes of its own, also around a text that is quoted already (a string
// literal), so that reading takes exactly that pair off again.
QString Enclose(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Formats are written by name, and WatchUserLine_Parse turns the name back into a number through
// Const_GetValue. A format not listed here gives an empty text.
QString FormatName(int format)
{
    switch (format) {
    case Util::DISPLAY_FORMAT_BINARY:
        return QStringLiteral("DISPLAY_FORMAT_BINARY");
    case Util::DISPLAY_FORMAT_CHAR:
        return QStringLiteral("DISPLAY_FORMAT_CHAR");
    case Util::DISPLAY_FORMAT_DEC:
        return QStringLiteral("DISPLAY_FORMAT_DEC");
    case Util::DISPLAY_FORMAT_HEX:
        return QStringLiteral("DISPLAY_FORMAT_HEX");
    default:
        return QString();
    }
}

const QLatin1String KNOWN_KEYS[] = {QLatin1String(WATCH_USER_LINE_KEY), KEY_RATE, KEY_FORMAT, KEY_ZONE,
                                    KEY_WINDOW};

// A quote closes a value only at the end of the line or before a comma that starts the next
// known key (blanks between allowed): a quote inside the text (a string literal, "a", "b" as
// arguments) does not.
bool ClosesValue(const QString &text, qsizetype at)
{
    qsizetype next = at + 1;
    while (next < text.size() && text.at(next).isSpace())
        ++next;
    if (next >= text.size())
        return true;
    if (text.at(next) != QLatin1Char(','))
        return false;
    ++next;
    while (next < text.size() && text.at(next).isSpace())
        ++next;
    const QStringView rest = QStringView(text).mid(next);
    for (const QLatin1String &key : KNOWN_KEYS) {
        // The equals sign must follow the key directly or after blanks, so ", Windows=" does not
        // pass for the key Window.
        if (rest.startsWith(key) && rest.mid(key.size()).trimmed().startsWith(QLatin1Char('=')))
            return true;
    }
    return false;
}

// Splits "key=value, key="value", ..." into key/value pairs; a value is unquoted once.
QList<QPair<QString, QString>> SplitItems(const QString &text)
{
    QList<QPair<QString, QString>> items;
    qsizetype pos = 0;
    // pos may equal the length, as after a trailing comma or for an empty text. That adds an item
    // with an empty key, which WatchUserLine_Parse ignores.
    while (pos <= text.size()) {
        qsizetype equals = text.indexOf(QLatin1Char('='), pos);
        qsizetype comma = text.indexOf(QLatin1Char(','), pos);
        if (comma < 0)
            comma = text.size();
        // No equals sign before the next comma: the piece becomes a key with an empty value.
        if (equals < 0 || equals > comma) {
            items.append({text.mid(pos, comma - pos).trimmed(), QString()});
            pos = comma + 1;
            continue;
        }
        const QString key = text.mid(pos, equals - pos).trimmed();
        qsizetype start = equals + 1;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        qsizetype end = comma;
        if (start < text.size() && text.at(start) == QLatin1Char('"')) {
            qsizetype close = start + 1;
            // Given ""hi"" (an enclosed string literal), the quotes at 1 and 4 are passed over, as
            // neither a comma nor the end follows. The one at 5 closes, and the value is "hi" with
            // its own quotes kept.
            while (close < text.size() && !(text.at(close) == QLatin1Char('"') && ClosesValue(text, close)))
                ++close;
            if (close < text.size()) {
                end = text.indexOf(QLatin1Char(','), close);
                if (end < 0)
                    end = text.size();
                items.append({key, text.mid(start + 1, close - start - 1)});
                pos = end + 1;
                continue;
            }
        }
        // Reached by unquoted values, and by quoted ones whose closing quote was not found; both
        // end at the first comma after the item's start.
        items.append({key, Util::Unquote(text.mid(start, end - start).trimmed())});
        pos = end + 1;
    }
    return items;
}

} // namespace

// The expression comes first because WatchUserLine_Parse accepts a line only if it starts with
// that key. A zero rate, a zero format and an empty zone are left out; the window is written even
// when empty.
QString WatchUserLine_Format(const WATCH_USER_LINE &line)
{
    QStringList parts;
    parts << QLatin1String(WATCH_USER_LINE_KEY) + QLatin1Char('=') + Enclose(line.Expression);
    if (line.RefreshRate != 0)
        parts << KEY_RATE + QLatin1Char('=') + QString::number(line.RefreshRate);
    if (line.DisplayFormat != 0)
        parts << KEY_FORMAT + QLatin1Char('=') + FormatName(line.DisplayFormat);
    if (!line.MemoryZone.isEmpty())
        parts << KEY_ZONE + QLatin1Char('=') + Enclose(line.MemoryZone);
    parts << KEY_WINDOW + QLatin1Char('=') + line.Window;
    return parts.join(SEPARATOR);
}

// Returns false and leaves *line untouched if the text does not start with the expression key and
// "=". Otherwise the old content is dropped, unknown keys are skipped, and the last of several
// equal keys wins.
bool WatchUserLine_Parse(const QString &text, WATCH_USER_LINE *line)
{
    if (!text.startsWith(QLatin1String(WATCH_USER_LINE_KEY) + QLatin1Char('=')))
        return false;
    *line = WATCH_USER_LINE();
    for (const auto &[key, value] : SplitItems(text)) {
        if (key == QLatin1String(WATCH_USER_LINE_KEY)) {
            line->Expression = value;
        } else if (key == KEY_RATE) {
            line->RefreshRate = Const_ParseSpeed(value.toLatin1().constData());
        } else if (key == KEY_FORMAT) {
            I64 format = 0;
            // Const_GetValue reports success with 0; a name it does not know is stored as -1.
            line->DisplayFormat = Const_GetValue(value, &format) == 0 ? I32(format) : -1;
        } else if (key == KEY_ZONE) {
            line->MemoryZone = value;
        } else if (key == KEY_WINDOW) {
            line->Window = value;
            // Tells a line with an empty window name from one without the key; the latter belongs
            // to the default window.
            line->HasWindow = true;
        }
    }
    return true;
}

bool WatchUserLine_BelongsTo(const WATCH_USER_LINE &line, const QString &windowName)
{
    if (line.HasWindow)
        return line.Window == windowName;
    return windowName == QLatin1String(WATCH_USER_LINE_DEFAULT_WINDOW);
}

QList<WATCH_USER_LINE> WatchUserLine_ParseAll(const QStringList &fileLines, const QString &windowName,
                                              int maxCount)
{
    QList<WATCH_USER_LINE> result;
    for (const QString &text : fileLines) {
        // Only matching lines count towards maxCount. They keep the order of the file, and a limit
        // of 0 or less gives an empty list.
        if (result.size() >= maxCount)
            break;
        WATCH_USER_LINE line;
        if (WatchUserLine_Parse(text, &line) && WatchUserLine_BelongsTo(line, windowName))
            result.append(line);
    }
    return result;
}
