#include "trace/store/TraceRunTally.h"

#include "foundation/NumberFormat.h"

QString TraceRunTally_CoverPhrase(U64 covered, U64 run)
{
    if (covered >= run)
        return QString();
    // Grouped with commas, as the profile's own count in the same status line is.
    const QChar comma = QLatin1Char(',');
    return QStringLiteral("covers the last ") + Util::FormatUInt64(covered, true, comma) +
           QStringLiteral(" of ") + Util::FormatUInt64(run, true, comma) + QStringLiteral(" instructions");
}

QString TraceRunTally_CoverText(U64 covered, U64 run)
{
    const QString phrase = TraceRunTally_CoverPhrase(covered, run);
    return phrase.isEmpty() ? phrase : QStringLiteral(", ") + phrase;
}
