#pragma once

// The exporters that the export commands hand their checked arguments to, where they are not
// the main window's own: the code-profile export and the sample tables of the power- and
// data-sampling windows. Their windows register them; until then a command whose exporter is
// missing fails with an error. GUI thread only.

#include "foundation/Types.h"
#include "trace/profile/export/CodeProfileExport.h"

#include <QString>
#include <QStringList>

// Writes the code profile as the request says (an empty path: a virtual file); false when
// nothing was written, else `writtenName` holds the written file's name.
typedef bool (*EXPORT_CODE_PROFILE_FN)(const CP_EXPORT_REQUEST &request, QString *writtenName);

enum EXPORT_SAMPLE_TABLES : int
{
    EXPORT_SAMPLE_TABLE_POWER = 0,
    EXPORT_SAMPLE_TABLE_DATA = 1,
};

// Writes a sampling window's table as CSV to `path`; false when nothing was written.
typedef bool (*EXPORT_SAMPLE_TABLE_FN)(int table, const QString &path);

// Null removes the exporter.
void ExportCommands_SetCodeProfileExporter(EXPORT_CODE_PROFILE_FN exporter);
void ExportCommands_SetSampleTableExporter(EXPORT_SAMPLE_TABLE_FN exporter);
