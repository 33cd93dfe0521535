#pragma once

// Today's date for the default names of exported files, from a clock a test may replace.

#include <QDate>

typedef QDate (*EXPORT_DATE_SOURCE)();

QDate ExportDate_Today();
// Replaces the clock; null restores the system's local date.
void ExportDate_SetSource(EXPORT_DATE_SOURCE source);
// The default name: `prefix`, the date as YYMMDD, "." and `extension`.
QString ExportDate_DefaultFileName(const QString &prefix, const QString &extension);
