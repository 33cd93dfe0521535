/*
 * Converts typed numbers to 64-bit values and back, and finds where a range ends. Both parsers
 * trim the text, match it against an anchored pattern and convert the captured digits, so one
 * stray character refuses the whole input. A refused input leaves the caller's output untouched.
 */
#include "views/memory/MemoryRangeText.h"

#include <QRegularExpression>

bool MemText_ParseHex(const QString &text, U64 *value)
{
    static const QRegularExpression hex(QStringLiteral("^(0[xX])?([0-9A-Fa-f]{1,16})$"));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    bool ok = false;
    *value = match.captured(2).toULongLong(&ok, 16);
    return ok;
}

bool MemText_ParseSize(const QString &text, U64 *value)
{
    // Twenty decimal digits can exceed 64 bits, so ok still decides below. "08" matches no branch,
    // as 8 is no octal digit.
    static const QRegularExpression size(
        QStringLiteral("^(0[xX][0-9A-Fa-f]{1,16}|0[0-7]*|[1-9][0-9]{0,19})\\s*([kKMGTP]?)$"));
    const QRegularExpressionMatch match = size.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    const QString digits = match.captured(1);
    bool ok = false;
    U64 number = 0;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = digits.mid(2).toULongLong(&ok, 16);
    else if (digits.startsWith(QLatin1Char('0'))) {
        ok = true;
        if (digits.size() > 1)
            number = digits.mid(1).toULongLong(&ok, 8);
    } else
        number = digits.toULongLong(&ok, 10);
    if (!ok)
        return false;
    int shift = 0;
    const QString unit = match.captured(2).toUpper();
    switch (unit.isEmpty() ? char16_t(0) : unit.at(0).unicode()) {
    case u'K':
        shift = 10;
        break;
    case u'M':
        shift = 20;
        break;
    case u'G':
        shift = 30;
        break;
    case u'T':
        shift = 40;
        break;
    case u'P':
        shift = 50;
        break;
    default:
        break;
    }
    // Tested before shifting, as lost high bits would go unnoticed: 16383P passes, 16384P is
    // refused.
    if (shift > 0 && number > (~U64(0) >> shift))
        return false;
    *value = number << shift;
    return true;
}

bool MemText_RangeLast(U64 start, U64 size, U64 *last)
{
    // Comparing size - 1 admits a range that ends on the last address: start 0xFFFFFFFFFFFFF000
    // with size 0x1000 passes.
    if (size == 0 || size - 1 > ~U64(0) - start)
        return false;
    *last = start + (size - 1);
    return true;
}

QString MemText_Hex(U64 value)
{
    return QString::number(value, 16).toUpper();
}
