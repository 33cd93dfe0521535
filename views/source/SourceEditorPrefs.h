#pragma once

// Helpers the source editor's files share: the preference values it reads at each use and the
// file number of a document path.

#include "foundation/Types.h"

#include <QString>

// The current value of a system variable or preference.
int SourceEditor_Pref(int id);
// The file number of a document (SrcDoc_GetFileNo); 0 for the empty path.
I32 SourceEditor_GetDocFileNo(const QString &path);
