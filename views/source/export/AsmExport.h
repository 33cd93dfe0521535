#pragma once

// The assembly-code exporter: turns an open Cortex-M program file into one GNU assembler source
// (unified syntax) that re-creates the program's exported sections. Branch targets, switch-table
// entries, literal loads, address words and MOVW/MOVT pairs refer to labels wherever a symbol is
// known, so that the text assembled and linked with the program's linker script gives back the
// program's image.
//
// A C-style module without Qt: one context per export, made by CDASM::Create, turned into text
// by CDASM::ExportText and freed by CDASM::Destroy, all on one thread (the GUI thread). It talks
// to its caller through the log and progress callbacks and reads the date from a clock the
// caller may replace.

#include "foundation/Types.h"

struct ELF_FILE;
struct CDASM_CONTEXT;

// Option flags (CDASM_OPTIONS.Flags).
enum : U32
{
    CDASM_REMOVE_TRAILING_NOPS = 0x1,
    CDASM_DEMANGLED_SYMBOL_NAMES = 0x4,
};

// CDASM_OPTIONS.MaxFuncAlign: no limit below 16.
enum : I32
{
    CDASM_ALIGN_DEFAULT = 0x7FFFFFFF,
};

// Results of the module's functions.
enum : int
{
    CDASM_OK = 0,
    CDASM_FAILED = -1,
};

struct CDASM_OPTIONS
{
    U32 Flags;        // CDASM_REMOVE_TRAILING_NOPS, CDASM_DEMANGLED_SYMBOL_NAMES
    I32 MaxFuncAlign; // 1, 2, 4, 8, 16 or CDASM_ALIGN_DEFAULT; anything else prints as "None"
    U32 Version;      // major * 10000 + minor * 100 + revision (1 for the letter a)
};

// The local date and time the header names.
struct CDASM_DATE
{
    int Year;
    int Month; // 1 to 12
    int Day;
    int Hour;
    int Minute;
};

namespace CDASM {

// The log callback: a message and its flag value (always 1). Null logs nothing.
typedef void (*LOG_CALLBACK)(const char *text, int flag);
// The progress callback: 0 to 100, whenever the integer part changes. Null reports nothing.
typedef void (*PROGRESS_CALLBACK)(int percent);
// The clock of the header's date; null restores the system's local time.
typedef CDASM_DATE (*CLOCK)();

void SetLogCallback(LOG_CALLBACK callback);
void SetProgressCallback(PROGRESS_CALLBACK callback);
void SetClock(CLOCK clock);

// Makes the context of an export of `file` (a program file open in the ELF reader, with its
// core plug-in loaded and bound): CDASM_OK with *context, or CDASM_FAILED with *context null.
// `programName` is the program file's name as the header shows it.
int Create(ELF_FILE *file, const char *programName, const CDASM_OPTIONS *options, CDASM_CONTEXT **context);
// Fills the program facts of a context: CDASM_OK, or CDASM_FAILED when the byte order cannot be
// obtained.
int InitProgramInfo(CDASM_CONTEXT *context);
// Makes the text. `outputPath` names the file the caller writes (its file-name part goes into
// the header). CDASM_OK with *text pointing at the whole text (valid until Destroy), or
// CDASM_FAILED after a logged warning when a part of the program could not be written; *text
// is then null, never a cut text.
int ExportText(CDASM_CONTEXT *context, const char *outputPath, const char **text);
// The text's length in bytes after a successful ExportText (0 before).
U64 GetTextLength(const CDASM_CONTEXT *context);
void Destroy(CDASM_CONTEXT *context);

// The version text of the header: "V%u.%u%c" (10203 gives "V1.2c"). `size` at least 16.
void FormatVersion(U32 version, char *text, U32 size);

} // namespace CDASM
