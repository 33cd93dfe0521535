/*
 * Converts sampled expressions to text and back for the user file and the snapshot setup text.
 * Writing escapes each character that a reader could take for a separator, so reading can split on
 * the bare separators first and unescape the pieces afterwards; unescaping first would let an
 * expression's own comma or semicolon split it. Both text forms share the one escape pair, and no
 * state is kept between calls.
 */
#include "timeline/sampling/DataSamplingUserLines.h"

#include "foundation/ScriptConstants.h"
#include "foundation/TextUtil.h"

namespace {

const QLatin1String KEY_FORMAT("DisplayFormat");
const QLatin1String KEY_ZONE("MemoryZone");
const QLatin1String KEY_COLOR("Color");
const QLatin1String SEPARATOR(", ");
constexpr QChar SETUP_SEPARATOR = QLatin1Char(';');
constexpr char16_t FIRST_PRINTABLE = 0x20;
constexpr char16_t DELETE_CHAR = 0x7f;
constexpr int HEX_BASE = 16;

// Characters that would end a quoted value, an item, a line or a setup entry in some reader.
bool NeedsEscape(QChar c)
{
    // This set serves both directions: the writer escapes these characters, and the reader accepts
    // an escape only if it yields one of them.
    const char16_t u = c.unicode();
    return u < FIRST_PRINTABLE || u == DELETE_CHAR || c == QLatin1Char('\\') || c == QLatin1Char('"') ||
           c == QLatin1Char(',') || c == QLatin1Char('=') || c == QLatin1Char(';') ||
           c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString Enclose(const QString &text)
{
    return QLatin1Char('"') + DataSampling_EscapeText(text) + QLatin1Char('"');
}

// An item's value: the text between its quotes unescaped, else the trimmed text.
QString ItemValue(const QString &raw)
{
    const QString value = raw.trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return DataSampling_UnescapeText(value.mid(1, value.size() - 2));
    return DataSampling_UnescapeText(Util::Unquote(value));
}

} // namespace

QString DataSampling_EscapeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (NeedsEscape(c) && c.unicode() <= 0xff)
            escaped += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, HEX_BASE, QLatin1Char('0'));
        else if (NeedsEscape(c))
            escaped += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, HEX_BASE, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

QString DataSampling_UnescapeText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            plain += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        // A doubled backslash is consumed as a pair, so "\\x2c" gives the text "\x2c" and not a
        // comma.
        if (next == QLatin1Char('\\')) {
            plain += next;
            ++i;
            continue;
        }
        const int digits = next == QLatin1Char('x') ? 2 : next == QLatin1Char('u') ? 4 : 0;
        bool ok = false;
        const uint code =
            digits && i + 2 + digits <= text.size() ? text.mid(i + 2, digits).toUInt(&ok, HEX_BASE) : 0;
        // Only what the writer escapes is taken back; any other backslash is the text's own.
        if (ok && NeedsEscape(QChar(char16_t(code)))) {
            plain += QChar(char16_t(code));
            // For "\x2c" at index 0 this moves to index 3, the last digit, and the loop's own step
            // goes on to 4.
            i += 1 + digits;
            continue;
        }
        // Only the backslash is taken here; the characters after it pass through the loop as
        // ordinary text, so "\x41" stays whole.
        plain += c;
    }
    return plain;
}

QString DataSampling_FormatUserLine(const DATA_SAMPLING_USER_LINE &line)
{
    QStringList parts;
    parts << QLatin1String(DATA_SAMPLING_USER_LINE_KEY) + QLatin1Char('=') + Enclose(line.Expression);
    if (line.DisplayFormat != 0)
        parts << KEY_FORMAT + QLatin1Char('=') +
                     QLatin1String(Const_GetDisplayFormatName(U32(line.DisplayFormat)));
    if (!line.MemoryZone.isEmpty())
        parts << KEY_ZONE + QLatin1Char('=') + Enclose(line.MemoryZone);
    // HexRgb writes no alpha, so a colour comes back opaque.
    if (line.Color.isValid())
        parts << KEY_COLOR + QLatin1Char('=') + line.Color.name(QColor::HexRgb);
    return parts.join(SEPARATOR);
}

bool DataSampling_ParseUserLine(const QString &text, DATA_SAMPLING_USER_LINE *line)
{
    // On a refusal the caller's record is left untouched; past this test it is reset, so absent
    // items have their defaults.
    if (!text.startsWith(QLatin1String(DATA_SAMPLING_USER_LINE_KEY) + QLatin1Char('=')))
        return false;
    *line = DATA_SAMPLING_USER_LINE();
    // Escaped values hold no "," and no "=", so plain splitting keeps every item whole.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = Util::Unquote(part.left(equals).trimmed());
        const QString value = ItemValue(part.mid(equals + 1));
        if (key == QLatin1String(DATA_SAMPLING_USER_LINE_KEY)) {
            line->Expression = value;
        } else if (key == KEY_FORMAT) {
            // Only a constant that resolves to 1 up to INT32_MAX is kept; anything else gives 0.
            I64 format = 0;
            line->DisplayFormat =
                Const_GetValue(value, &format) == 0 && format > 0 && format <= INT32_MAX ? I32(format) : 0;
        } else if (key == KEY_ZONE) {
            line->MemoryZone = value;
        } else if (key == KEY_COLOR) {
            line->Color = QColor::fromString(value);
        }
    }
    // An empty expression also returns true, so callers test for it themselves.
    return true;
}

QString DataSampling_JoinSetupText(const QStringList &expressions)
{
    QStringList escaped;
    escaped.reserve(expressions.size());
    for (const QString &expression : expressions)
        escaped << DataSampling_EscapeText(expression);
    return escaped.join(SETUP_SEPARATOR);
}

QStringList DataSampling_SplitSetupText(const QString &text)
{
    QStringList expressions;
    // Separators inside an expression were written as "\x3b", so each bare one is a real border.
    for (const QString &part : text.split(SETUP_SEPARATOR, Qt::SkipEmptyParts))
        expressions << DataSampling_UnescapeText(part);
    return expressions;
}
