#pragma once

// The default clock of the assembly-code exporter's header: the system's local time.

#include "views/source/export/AsmExport.h"

CDASM_DATE AsmExportClock_LocalNow();
