#pragma once

// The disassembly export's values and its CSV table: one row per instruction or data item of
// the whole program, one function or an address range, with number, address, encoding,
// length, type, mnemonic, operands, label and source line. The command Export.Disassembly and
// the disassembly window's Export action both end here. GUI thread only (the instruction
// cache and the source texts are).

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

#include <QString>

// Option bits of Export.Disassembly (the script constants of the same names).
enum DASM_EXPORT_OPTIONS : U32
{
    DASM_EXPORT_REMOVE_TRAILING_NOPS = 1,
    DASM_EXPORT_AS_CSV = 2,
    DASM_EXPORT_DEMANGLED_SYMBOL_NAMES = 4,
};

// What an export covers.
enum DASM_EXPORT_ENTITIES : int
{
    DASM_EXPORT_WHOLE_PROGRAM = 0,
    DASM_EXPORT_FUNCTION = 1,
    DASM_EXPORT_ADDR_RANGE = 2,
};

enum : int
{
    DASM_EXPORT_MAX_ROWS = 30000, // rows of one range at most
};

struct DASM_EXPORT_SETTINGS
{
    int Entity = DASM_EXPORT_FUNCTION;
    QString EntityText; // "whole program", a function's name, or "0x...-0x..."
    QString FilePath;   // empty: a new in-memory virtual file
    U64 Function = 0;   // symbol handle of the function; 0 none
    U64 StartAddr = 0;
    U64 EndAddr = 0; // exclusive; all ones when start + size overflows
    U32 Options = DASM_EXPORT_AS_CSV;
    bool MakeFolders = false; // a missing folder is made only for a path the user typed or chose
};

// The entity that EntityText names, with Function, StartAddr and EndAddr filled from it: empty
// or "whole program" the whole program; a start and a size joined by a comma, or a start and an
// end joined by a dash, an address range; any other text the function it evaluates to. Without
// the CSV bit the entity is the whole program.
DASM_EXPORT_SETTINGS DasmExport_ResolveEntity(const DASM_EXPORT_SETTINGS &settings);
// The export range of a function: its first piece, else its first inlined instance; (0, 0)
// for handle 0 and where neither is known.
CAddrRange DasmExport_GetFunctionRange(U64 function);
// The ranges of the settings' entity, sorted by start address. A function without a range logs
// that error and gives none; an address range whose start is not below its end gives none.
QAddrRanges DasmExport_GetRanges(const DASM_EXPORT_SETTINGS &settings);
// Whether the program may be exported as assembly code: the device's core, else the loaded
// core plug-in's, is a Cortex-M core.
bool DasmExport_IsAsmAvailable();
// Writes the CSV table of the settings' ranges to FilePath (a new virtual file when empty). The
// written file's name goes to `fileName`; false, with the reason logged, when nothing could be
// written (no ranges, an invalid path, a file that cannot be opened).
bool DasmExport_WriteCsv(const DASM_EXPORT_SETTINGS &settings, QString *fileName);
