#pragma once

// The assembly-code exporter's text layout: data-item lines and operand alignment.

#include "views/source/export/AsmExportContext.h"

#include <string>

// One data item line into `out`: 0, or -1 when it cannot be read.
int AsmText_DataItem(CDASM_CONTEXT *context, U64 address, U32 size, std::string &out);
// Replaces the first tab so that the operands start at the operand column (at least one blank).
void AsmText_AlignOperands(const CDASM_CONTEXT *context, std::string &line);
