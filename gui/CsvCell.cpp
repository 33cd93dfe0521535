/*
 * Builds one CSV cell in two steps, first the formula guard and then the quoting, so that an added
 * apostrophe ends up inside the quotes.
 */
#include "gui/CsvCell.h"

namespace {

QString CsvInert(QString text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.at(0))) {
        bool number = false;
        text.trimmed().toDouble(&number);
        // The second attempt accepts integers in C notation, so "-0x1F" stays unchanged while "-x"
        // becomes "'-x".
        if (!number)
            text.trimmed().toLongLong(&number, 0);
        if (!number)
            text.prepend(QLatin1Char('\''));
    }
    return text;
}

QString CsvQuote(QString text)
{
    // Inner quotes are doubled before the outer pair is added, which must stay single.
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString CsvCell_Text(QString text)
{
    text = CsvInert(std::move(text));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return CsvQuote(text);
    return text;
}

QString CsvCell_Quoted(QString text)
{
    return CsvQuote(CsvInert(std::move(text)));
}
