#pragma once

// The assembly-code exporter's program model: symbols, labels, sections, blocks, label texts,
// and the log, text and progress helpers the exporter's parts share.

#include "views/source/export/AsmExportContext.h"

#include <string>

// Logs through the caller's callback (flag 1).
void AsmModel_Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends formatted text (the program's own printf engine) to a string.
void AsmModel_Append(std::string &out, const char *format, ...);
// Names that never become labels: those beginning with "$", "." or "?".
bool AsmModel_IsHiddenName(const std::string &name);
// Whether a name can reach the text as it is: [A-Za-z_.$][A-Za-z0-9_.$]*.
bool AsmModel_IsSafeName(const char *name);

bool AsmModel_IsExported(const CDASM_CONTEXT *context, U32 section);
bool AsmModel_IsCodeSection(const CDASM_CONTEXT *context, U32 section);
// 0, or -1 after a logged warning.
int AsmModel_SelectSection(CDASM_CONTEXT *context, U32 section);
void AsmModel_SelectFunction(CDASM_CONTEXT *context, I32 symbol);
// Works out the block at an address (when it is not the current one already): 0, or -1 after a
// logged warning (the block is then cleared).
int AsmModel_UpdateBlock(CDASM_CONTEXT *context, U64 address);
// An item of 1, 2 or 4 bytes of the current section: 0 with the value, or -1 after a warning.
int AsmModel_ReadItem(const CDASM_CONTEXT *context, U64 address, U32 size, U32 *value);
// A word of the program image (any section): 0 with the value, -1 when not held.
int AsmModel_ReadImageWord(const CDASM_CONTEXT *context, U64 address, U32 size, U32 *value);
void AsmModel_RecordInst(CDASM_CONTEXT *context, U64 address);
// The kind of the data block starting at an address of the current code section (by the
// instruction before it): a literal pool, a switch table or a table of code addresses.
I32 AsmModel_DataKindAt(const CDASM_CONTEXT *context, U64 address);
// "_<function>_pool_<n>" (with " + 0xN" inside the pool) of a literal-pool address of the current
// function; empty when the address is in none of its pools.
std::string AsmModel_PoolLabel(const CDASM_CONTEXT *context, U64 target);

// Symbol lookups: the symbol index, or -1.
I32 AsmModel_FunctionContaining(const CDASM_CONTEXT *context, U64 address);
I32 AsmModel_SymbolContaining(const CDASM_CONTEXT *context, U64 address, I32 kind); // kind 0: any
I32 AsmModel_SymbolStartingAt(const CDASM_CONTEXT *context, U64 address, I32 kind); // visible names only
bool AsmModel_IsLabel(const CDASM_CONTEXT *context, U64 address);
// Whether a target address lies in a loadable segment with file contents.
bool AsmModel_IsImageAddress(const CDASM_CONTEXT *context, U64 address);

// Label texts; empty when there is none.
std::string AsmModel_LabelOfAddress(const CDASM_CONTEXT *context, U64 address);
std::string AsmModel_LabelOfValue(const CDASM_CONTEXT *context, U64 value);
// The label by the section holding an exported address ("name" or "name+0xN"); empty when none.
std::string AsmModel_SectionLabel(const CDASM_CONTEXT *context, U64 value);
std::string AsmModel_VectorTableLabel(const CDASM_CONTEXT *context);

// Adds the bytes of a printed block or item to the progress and reports it.
void AsmModel_AddProgress(CDASM_CONTEXT *context, U64 bytes);
// Reports 100 at the end of a successful export.
void AsmModel_FinishProgress(CDASM_CONTEXT *context);
