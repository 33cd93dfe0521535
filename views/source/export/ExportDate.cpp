/*
 * Keeps one clock pointer that today's date and the default file names both go through, so
 * replacing it changes the names made afterwards.
 */
#include "views/source/export/ExportDate.h"

#include "foundation/NumberFormat.h"

namespace {

EXPORT_DATE_SOURCE g_DateSource = nullptr;

} // namespace

QDate ExportDate_Today()
{
    return g_DateSource ? g_DateSource() : QDate::currentDate();
}

void ExportDate_SetSource(EXPORT_DATE_SOURCE source)
{
    g_DateSource = source;
}

QString ExportDate_DefaultFileName(const QString &prefix, const QString &extension)
{
    return prefix + Util::FormatDateYYMMDD(ExportDate_Today()) + QLatin1Char('.') + extension;
}
