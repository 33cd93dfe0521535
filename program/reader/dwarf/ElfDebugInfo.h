#pragma once

// Debug-information state of an open ELF file and the pass that fills it: the
// DWARF library handle over the object-access interface, the entity lists, the
// unit loops over ".debug_types" and ".debug_info", and the statistics log.

#include "program/containers/Arena.h"
#include "program/containers/ChunkedArray.h"
#include "program/reader/dwarf/DwarfEntryScan.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/elf/ElfApi.h"

#include <libdwarf/libdwarf.h>

#include <utility>
#include <vector>

// The entity lists; every element is 8 bytes.
enum ELF_ENTITY_LIST
{
    ELF_LIST_CU_OFFSETS, // section offsets of the compilation-unit entries
    ELF_LIST_TU_OFFSETS, // section offsets of the type-unit entries
    ELF_LIST_GLOBALS,    // entry keys of global variables
    ELF_LIST_NAMESPACES, // entry keys
    ELF_LIST_NAMESPACE_EXTENSIONS,
    ELF_LIST_TYPES,
    ELF_LIST_COMPILATION_UNITS, // entry keys of the unit entries
    ELF_LIST_FUNCTIONS,
    ELF_LIST_INLINE_FUNCTIONS,
    ELF_LIST_MACROS, // macro records of the DWARF library
    ELF_LIST_COUNT
};

// Bit 48 of an entry key marks an entry of ".debug_info".
const U64 ELF_KEY_DEBUG_INFO = ELF_HANDLE_DEBUG_INFO;
const U64 ELF_KEY_OFFSET_MASK = ELF_HANDLE_OFFSET_MASK;

struct ELF_FRAME_STATE;
struct ELF_NAME_INDEX;

struct ELF_DEBUG_STATE
{
    Dwarf_Debug Dbg;
    Dwarf_Obj_Access_Interface Access; // the object-access record given to the library
    U16 DwarfVersion;
    U64 MainFunc; // entry key of the main function, 0 when none
    // What the walk notes to find the main function without reading every
    // function's entry again, in walk order (the order of the function list): the
    // first function with DW_AT_main_subprogram, the first whose own name is
    // "main", and the functions without a name of their own (named through links).
    U64 FirstMainSubprogram = 0;
    U64 FirstNamedMain = 0;
    std::vector<U64> FunctionsNamedByLink;
    I32 SourceLanguage; // 1 C, 2 C++
    I32 ReturnAddrReg;
    U64 DebugInfoSize;
    U64 DebugTypesSize;
    U64 OffsetSpace; // the sum of both
    // The entry records by offset (DwarfEntryTable.cpp); made on first use, so that
    // looking up an entry can create it through a read-only state.
    mutable struct ELF_ENTRY_TABLE *EntryTable = nullptr;
    I32 DwarfSymbolCount;
    U32 FdeCount;
    U32 CieCount;
    I32 MemberCount;
    I32 LocalCount;
    U8 CfaFactor;
    bool ListsCreated;
    CChunkedArray Lists[ELF_LIST_COUNT];
    ELF_FRAME_STATE *Frames;   // call-frame tables, null until read
    ELF_NAME_INDEX *NameIndex; // names of the walked entries, null until created
    // Type units by 8-byte signature: (signature, key of the unit's type entry),
    // sorted by signature once the units are read.
    std::vector<std::pair<U64, U64>> TypeSignatures;
    bool TypeSignaturesSorted;
    // Clock times of the pass in milliseconds.
    I64 TypeTime, InfoTime, LineTime, MacroTime, FrameTime;
    I64 LineMicros; // the line rows' time while it is summed up
    // Units of ".debug_info" whose entries a worker of the walk's pool read (the
    // others were walked on the opening thread).
    U32 PooledUnits;
    // Units whose entries the entry scanner read (the others went through the library).
    U32 ScannedUnits = 0;
    // The ".debug_info" units the scanner read, in section order, kept so that
    // queries read some attributes of their entries without a library object.
    // Filled by the walk on the opening thread; read-only once the open is done.
    std::vector<ELF_KEPT_UNIT> KeptUnits;
    CKeptAbbrevTables KeptTables; // the kept units' abbreviations, each distinct table once
    // The line rows and their path texts: those the line worker read, and those read
    // on the opening thread (an arena each, as both may read at once). Nothing else
    // lives there, so the rows can be given back on their own.
    ARENA LineArena;
    ARENA OwnLineArena;
    bool LineArenaReady; // both arenas are set up
    // The line rows, in the order they were listed: each unit's rows lie together
    // (in one of the line arenas), so a run per unit finds them instead of a pointer per row.
    // Runs ascend by First; SrcLineCount is the rows of all runs.
    std::vector<ELF_SRC_LINE_RUN> SrcLineRuns;
    U32 SrcLineCount = 0;
    // Runs whose rows lie below the last ELFAPI_ReleaseSrcLineRowsBelow: their blocks
    // may be gone (a prefix of SrcLineRuns).
    size_t LineRunsPassed = 0;
    // The sections the walk's entry scanner reads, found before the units are
    // walked and only read afterwards (the walk's workers share them).
    ELF_SCAN_SECTIONS ScanSections;
    // Section offsets of the ".debug_info" units whose headers were damaged and that
    // were blanked before the library opened (DwarfUnitScreen.h), in section order.
    std::vector<U64> DamagedUnits;
};

// The DWARF error-argument area: up to four message arguments stored before a
// library call and reported with its error.
struct ELF_DWARF_ERROR_ARGS
{
    U64 Leading;
    U64 Args[4];
};
ELF_DWARF_ERROR_ARGS *ELFAPI_GetDwarfErrorArgs();
void ELFAPI_ClearDwarfErrorArgs();

// The wrapper's DWARF error handler (also called for errors that calls return).
void ELFAPI_DwarfErrorHandler(Dwarf_Error error, Dwarf_Ptr argument);
// Reports an error that a library call returned, and frees it.
void ELFAPI_ReportDwarfError(Dwarf_Debug dbg, Dwarf_Error error);
// Reports a library error by its number and message, as the handler does.
void ELFAPI_ReportDwarfErrorText(I64 dwarfError, const char *text);

I32 ELFAPI_ParseDebugInfo(ELF_FILE *file);
U64 ELFAPI_FindMainFunc(ELF_FILE *file);
// Frees the debug state (entity lists, library state) of a file.
void ELFAPI_FreeDebugInfo(ELF_FILE *file);

// The DWARF library handle of a file, or null.
Dwarf_Debug ELFAPI_GetDwarf(const ELF_FILE *file);

// List accessors (guarded).
U32 ELFAPI_GetCUCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetCUHandle(const ELF_FILE *file, U32 index);
U64 ELFAPI_GetCUOffset(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetTypeUnitCount(const ELF_FILE *file);
// DW_AT_comp_dir of unit N; "" when it has none (or N is not a unit).
const char *ELFAPI_GetCUCompDir(const ELF_FILE *file, U32 index);
// Source files of unit N (its line-table header); 0 when it has no line table.
U32 ELFAPI_GetCUSrcFileCount(const ELF_FILE *file, U32 index);
// Name of source file J of unit N, in a buffer valid until the next call; null when none.
const char *ELFAPI_GetCUSrcFile(const ELF_FILE *file, U32 index, U32 fileIndex);
// DW_AT_producer of the first unit that has a readable one; "" when none.
const char *ELFAPI_GetProducer(const ELF_FILE *file);
// Whether the unit holding a debug-information entry of the program file states its variables'
// places precisely also at a function's first instruction: GCC 4.5 or later made it and it gives
// at least one entry a location list (with -fvar-tracking the places follow the code from the
// first instruction on). gdb then places a breakpoint on a function at its first instruction
// rather than after the prologue. False for an invalid handle.
bool ELFAPI_UnitHasExactLocations(ELF_SYM_HANDLE handle);
U32 ELFAPI_GetGlobalCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetGlobalHandle(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetTypeCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetTypeHandle(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetNamespaceCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetNamespaceHandle(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetFuncCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetFuncHandle(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetInlineFuncCount(const ELF_FILE *file);
ELF_SYM_HANDLE ELFAPI_GetInlineFuncHandle(const ELF_FILE *file, U32 index);
U32 ELFAPI_GetSrcLineCount();
U32 ELFAPI_GetMacroCount();
ELF_SYM_HANDLE ELFAPI_GetMainFuncHandle();
I32 ELFAPI_GetReturnAddrReg();
// The handle of a debug-information entry key in a file's slot.
ELF_SYM_HANDLE ELFAPI_MakeDieHandle(const ELF_FILE *file, U64 key);

// ---- Steps of the pass that the entry walk and the line, macro and frame
// parsers provide. Each returns 0 or a count on success, negative on failure.

I32 ElfDebug_CollectSourceLines(ELF_FILE *file, U64 key);
I32 ElfDebug_ParseMacros(ELF_FILE *file);
I32 ElfDebug_ParseCallFrames(ELF_FILE *file);
// Frees what the call-frame reader keeps (before the library handle is finished).
void ElfDebug_FreeCallFrames(ELF_FILE *file);
// Forgets what the attribute readers cache about a file (before it closes).
void ElfDebug_ResetAttributeCaches();
