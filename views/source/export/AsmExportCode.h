#pragma once

// The assembly-code exporter's code sections.

#include "views/source/export/AsmExportContext.h"

// The code of the current section from `start` on: 0, or -1 after a warning.
int AsmCode_WriteSection(CDASM_CONTEXT *context, U64 start);
