#include "trace/store/TraceRunTally.h"

#include "foundation/NumberFormat.h"

QString TraceRunTally_CoverText(U64 covered, U64 run)
{
    if (covered >= run)
        return QString();
    return QStringLiteral(", covers the last ") + Util::FormatUInt64(covered, true) + QStringLiteral(" of ") +
           Util::FormatUInt64(run, true) + QStringLiteral(" instructions");
}
