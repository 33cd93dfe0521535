// The debug-information pass: the DWARF library is opened over the object-access
// interface, the type units and compilation units are walked, and the results
// are logged as statistics.

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfClock.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/DwarfUnitScreen.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/DwarfWalkPool.h"
#include "program/reader/dwarf/ElfDebugSteps.h"
#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfObjectAccess.h"
#include "program/reader/handles/SymHandleAccess.h"

#include "foundation/StrPrintf.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {
ELF_DWARF_ERROR_ARGS g_errorArgs = {};

// Texts of unit offsets passed as message arguments; a few in rotation so that a
// record's argument stays valid while the callback runs.
char g_offsetTexts[4][32];
int g_offsetTextNext = 0;

// A compilation unit whose line rows wait for the line worker.
struct PENDING_LINES
{
    U64 Key;
    U64 UnitOffset;
};

// The line rows of the units of ".debug_info": read on the spot, or left to the
// line worker and listed after the walk.
struct LINE_PLAN
{
    ELF_LINE_WORKER *Worker = nullptr;
    std::vector<PENDING_LINES> Pending;
};

void WarnWithOffset(U32 code, const U64 *offset)
{
    char *text = g_offsetTexts[g_offsetTextNext];
    g_offsetTextNext = (g_offsetTextNext + 1) % 4;
    text[0] = 0;
    if (offset)
        Str_snprintf(text, sizeof(g_offsetTexts[0]), "0x%llX", (unsigned long long)*offset);
    U64 argument = U64(reinterpret_cast<uintptr_t>(text));
    ELFAPI_ReportWithArgs(code, ELFAPI_FLAGS_WARNING, 1, &argument);
}

struct LIST_SPEC
{
    ELF_ENTITY_LIST List;
    U32 BlockSize;
};
const LIST_SPEC g_listBlockSizes[] = {
    {ELF_LIST_CU_OFFSETS, 10000},
    {ELF_LIST_TU_OFFSETS, 10000},
    {ELF_LIST_GLOBALS, 1000000},
    {ELF_LIST_NAMESPACES, 100000},
    {ELF_LIST_NAMESPACE_EXTENSIONS, 10000},
    {ELF_LIST_TYPES, 1000000},
    {ELF_LIST_COMPILATION_UNITS, 1000000},
    {ELF_LIST_FUNCTIONS, 1000000},
    {ELF_LIST_INLINE_FUNCTIONS, 1000000},
    {ELF_LIST_MACROS, 1000000},
};

U64 DebugSectionSize(const ELF_FILE *file, const char *name)
{
    I32 section = ELFAPI_FindSectionByName(file, name);
    return section < 0 ? 0 : ELFAPI_GetSectionSize(file, U32(section));
}

I32 CreateLists(ELF_DEBUG_STATE *debug)
{
    for (const LIST_SPEC &spec : g_listBlockSizes)
        debug->Lists[spec.List].Init(spec.BlockSize, 8, nullptr);
    debug->ListsCreated = true;
    return 0;
}

// The name index is sized for about one name per ten bytes of entries.
I32 CreateNameIndex(ELF_FILE *file)
{
    return ElfNameIndex_Create(file, file->Debug->OffsetSpace / 10);
}

// The rows of one unit, read on this thread; a warning names the unit when they fail.
void ReadUnitLines(ELF_FILE *file, U64 key, U64 unitOffset)
{
    I64 start = ElfApi_NowMicros();
    I32 lines = ElfDebug_CollectSourceLines(file, key);
    file->Debug->LineMicros += ElfApi_NowMicros() - start;
    if (lines < 0)
        WarnWithOffset(ELFAPI_ERR_SOURCE_LINES, &unitOffset);
}

// Registers, lists and walks one unit whose root entry was read; the lines of a
// compilation unit are collected too, or left to the line worker.
void ProcessUnit(ELF_FILE *file, bool isInfo, U64 unitOffset, Dwarf_Die die, LINE_PLAN *plan,
                 CUnitWalkPool *pool, U32 unitIndex, ELF_WALK_LOG *walkScratch)
{
    ELF_DEBUG_STATE *debug = file->Debug;
    Dwarf_Debug dbg = debug->Dbg;
    U32 unitWarning = isInfo ? ELFAPI_ERR_COMPILATION_UNIT : ELFAPI_ERR_TYPE_UNIT;
    Dwarf_Error error = nullptr;
    Dwarf_Off dieOffset = 0;
    if (dwarf_dieoffset(die, &dieOffset, &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        dwarf_dealloc_die(die);
        WarnWithOffset(unitWarning, &unitOffset);
        if (pool)
            pool->PassUnit(unitIndex);
        return;
    }
    U64 key = (dieOffset & ELF_KEY_OFFSET_MASK) | (isInfo ? ELF_KEY_DEBUG_INFO : 0);
    if (ElfDebug_RegisterUnitEntry(file, die, key) != 1)
        dwarf_dealloc_die(die);
    if (isInfo) {
        debug->Lists[ELF_LIST_COMPILATION_UNITS].AppendU64(key);
        debug->Lists[ELF_LIST_CU_OFFSETS].AppendU64(dieOffset);
    } else
        debug->Lists[ELF_LIST_TU_OFFSETS].AppendU64(dieOffset);

    I64 start = ElfApi_NowMs();
    I32 walked = 0;
    // The worker's log of the unit when there is one, else the walk on this thread.
    Dwarf_Die root = pool ? ELFAPI_GetDieOfKey(file, key) : nullptr;
    if (!root || !pool->ApplyUnit(unitIndex, key, root, &walked)) {
        if (pool)
            pool->PassUnit(unitIndex);
        walked = ElfDebug_WalkUnit(file, key, !isInfo, walkScratch);
    }
    (isInfo ? debug->InfoTime : debug->TypeTime) += ElfApi_NowMs() - start;
    if (walked < 0)
        WarnWithOffset(unitWarning, &unitOffset);
    if (!isInfo)
        return;
    if (plan->Worker) {
        try {
            plan->Pending.push_back({key, unitOffset});
            return;
        } catch (...) {
            // Out of memory for the list: the unit is read here and now.
        }
    }
    ReadUnitLines(file, key, unitOffset);
}

// Lists the rows of the units left to the worker, in unit order, with the
// reports of each unit where a serial read would have given them: after the
// unit's own, before the next unit's. Units the worker did not read are read here.
void ListPendingLines(ELF_FILE *file, LINE_PLAN *plan)
{
    if (!plan->Worker)
        return;
    ELF_DEBUG_STATE *debug = file->Debug;
    ElfLineWorker_Finish(plan->Worker);
    debug->LineMicros += ElfLineWorker_ReadMicros(plan->Worker);
    for (const PENDING_LINES &unit : plan->Pending) {
        I64 start = ElfApi_NowMicros();
        I32 lines = 0;
        if (!ElfLineWorker_TakeUnit(plan->Worker, file, unit.Key, &lines)) {
            ReadUnitLines(file, unit.Key, unit.UnitOffset);
            continue;
        }
        if (lines < 0)
            WarnWithOffset(ELFAPI_ERR_SOURCE_LINES, &unit.UnitOffset);
        debug->LineMicros += ElfApi_NowMicros() - start;
    }
    ElfLineWorker_Free(plan->Worker);
    plan->Worker = nullptr;
}

// Walks every unit of one section; `walkScratch` is the walk's log, reused from unit to unit.
void WalkUnits(ELF_FILE *file, bool isInfo, LINE_PLAN *plan, CUnitWalkPool *pool, ELF_WALK_LOG *walkScratch)
{
    // The pool walks the units of ".debug_info" only; it counts them as the library
    // gives their headers.
    if (!isInfo)
        pool = nullptr;
    U32 unitIndex = 0;
    ELF_DEBUG_STATE *debug = file->Debug;
    Dwarf_Debug dbg = debug->Dbg;
    U64 headerOffset = 0;
    for (;;) {
        ELF_UNIT_HEADER header;
        Dwarf_Error error = nullptr;
        int result = ElfDwarf_NextUnitHeader(dbg, isInfo, &header, &error);
        if (result == DW_DLV_NO_ENTRY)
            break;
        U32 unitWarning = isInfo ? ELFAPI_ERR_COMPILATION_UNIT : ELFAPI_ERR_TYPE_UNIT;
        if (result != DW_DLV_OK) {
            // The library cannot step past a unit whose header or root entry it
            // cannot read (it makes its unit records in order, also for reads by
            // offset), so the units after it stay unread.
            ELFAPI_ReportDwarfError(dbg, error);
            WarnWithOffset(unitWarning, &headerOffset);
            break;
        }
        U64 unitOffset = headerOffset;
        headerOffset = header.NextHeader;
        const U32 index = unitIndex++;
        if (isInfo &&
            std::binary_search(debug->DamagedUnits.begin(), debug->DamagedUnits.end(), unitOffset)) {
            // Blanked before the library opened: its header could not be read.
            WarnWithOffset(unitWarning, &unitOffset);
            if (pool)
                pool->PassUnit(index);
            continue;
        }
        if (isInfo ? header.Version > debug->DwarfVersion : !debug->DwarfVersion)
            debug->DwarfVersion = header.Version;
        // Type units (".debug_types", and DWARF 5 type units in ".debug_info") are
        // found by their signature from DW_FORM_ref_sig8 references.
        if (!isInfo || header.UnitType == DW_UT_type || header.UnitType == DW_UT_split_type) {
            debug->TypeSignatures.emplace_back(header.Signature,
                                               ((unitOffset + header.TypeOffset) & ELF_KEY_OFFSET_MASK) |
                                                   (isInfo ? ELF_KEY_DEBUG_INFO : 0));
            debug->TypeSignaturesSorted = false;
        }

        Dwarf_Die die = nullptr;
        result = dwarf_siblingof_b(dbg, nullptr, isInfo, &die, &error);
        if (result != DW_DLV_OK) {
            if (result == DW_DLV_ERROR)
                ELFAPI_ReportDwarfError(dbg, error);
            WarnWithOffset(unitWarning, &unitOffset);
            if (pool)
                pool->PassUnit(index);
            continue;
        }
        ProcessUnit(file, isInfo, unitOffset, die, plan, pool, index, walkScratch);
    }
}

void LogStatistics(ELF_FILE *file)
{
    ELF_DEBUG_STATE *debug = file->Debug;
    auto count = [&](ELF_ENTITY_LIST list) { return (long long)debug->Lists[list].Count; };
    ELFAPI_ReportInfoF("parsed debug types section in ms: %ld", long(debug->TypeTime));
    ELFAPI_ReportInfoF("parsed debug info section in ms: %ld", long(debug->InfoTime));
    ELFAPI_ReportInfoF("parsed source line info in ms: %ld", long(debug->LineTime));
    ELFAPI_ReportInfoF("parsed macro info in ms: %ld", long(debug->MacroTime));
    ELFAPI_ReportInfoF("parsed call frame info in ms: %ld", long(debug->FrameTime));
    ELFAPI_ReportInfoF("File Size: %llu", (unsigned long long)file->FileSize);
    ELFAPI_ReportInfoF("debug_info size: %llu", (unsigned long long)debug->DebugInfoSize);
    ELFAPI_ReportInfoF("debug_types size: %llu", (unsigned long long)debug->DebugTypesSize);
    ELFAPI_ReportInfoF("DWARF Version: %d", int(debug->DwarfVersion));
    I32 order = ELFAPI_GetByteOrder(file);
    ELFAPI_ReportInfoF("Data Encoding: %s", order == 0   ? "Little Endian"
                                            : order == 1 ? "Big Endian"
                                                         : "Unknown data encoding");
    ELFAPI_ReportInfoF("Source Language: %s", debug->SourceLanguage == 2 ? "C++" : "C");
    ELFAPI_ReportInfoF("%8u ELF symbols", unsigned(file->SymCount));
    ELFAPI_ReportInfoF("%8u DWARF symbols", unsigned(debug->DwarfSymbolCount));
    ELFAPI_ReportInfoF("%8lld Funcs", count(ELF_LIST_FUNCTIONS));
    ELFAPI_ReportInfoF("%8lld InlineFuncs", count(ELF_LIST_INLINE_FUNCTIONS));
    ELFAPI_ReportInfoF("%8lld Global variables", count(ELF_LIST_GLOBALS));
    ELFAPI_ReportInfoF("%8lld Types", count(ELF_LIST_TYPES));
    ELFAPI_ReportInfoF("%8u Members", unsigned(debug->MemberCount));
    ELFAPI_ReportInfoF("%8u Local variables", unsigned(debug->LocalCount));
    ELFAPI_ReportInfoF("%8lld Compilation units", count(ELF_LIST_COMPILATION_UNITS));
    ELFAPI_ReportInfoF("%8lld SrcLines", static_cast<long long>(debug->SrcLineCount));
    ELFAPI_ReportInfoF("%8lld Namespaces", count(ELF_LIST_NAMESPACES));
    ELFAPI_ReportInfoF("%8lld Namespace extensions", count(ELF_LIST_NAMESPACE_EXTENSIONS));
    ELFAPI_ReportInfoF("%8lld Macros", count(ELF_LIST_MACROS));
    ELFAPI_ReportInfoF("%8u FDEs", unsigned(debug->FdeCount));
    ELFAPI_ReportInfoF("%8u CIEs", unsigned(debug->CieCount));
    ELFAPI_ReportInfoF("Total init time: %ld ms", long(debug->TypeTime + debug->InfoTime + debug->LineTime +
                                                       debug->MacroTime + debug->FrameTime));
}

const ELF_DEBUG_STATE *GuardedDebug(const ELF_FILE *file)
{
    return ElfApi_Guarded(file) && file->Debug && file->Debug->ListsCreated ? file->Debug : nullptr;
}

U32 ListCount(const ELF_FILE *file, ELF_ENTITY_LIST list)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(file);
    return debug ? U32(debug->Lists[list].Count) : 0;
}

ELF_SYM_HANDLE ListHandle(const ELF_FILE *file, ELF_ENTITY_LIST list, U32 index)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(file);
    if (!debug || I64(index) >= debug->Lists[list].Count)
        return 0;
    return ELFAPI_MakeDieHandle(file, debug->Lists[list].GetU64(index));
}

ELF_FILE *ProgramFile()
{
    return ElfApi_State().ProgramFile;
}
} // namespace

ELF_DWARF_ERROR_ARGS *ELFAPI_GetDwarfErrorArgs()
{
    return &g_errorArgs;
}

void ELFAPI_ClearDwarfErrorArgs()
{
    std::memset(&g_errorArgs, 0, sizeof(g_errorArgs));
}

namespace {
void ReportLibraryError(I64 dwarfError, const char *text, bool withArgs)
{
    ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    if (callback) {
        ELFAPI_LOG_RECORD record = {};
        // libdwarf's own numbers are mapped onto the catalogue's library codes.
        record.Code = Msg_LibraryCodeFromDwarfError(dwarfError);
        record.Flags = ELFAPI_FLAGS_ERROR;
        record.Text = text;
        if (withArgs) {
            while (record.ArgCount < 4 && g_errorArgs.Args[record.ArgCount] != 0) {
                record.Args[record.ArgCount] = g_errorArgs.Args[record.ArgCount];
                ++record.ArgCount;
            }
        }
        callback(&record);
    }
    ELFAPI_ClearDwarfErrorArgs();
}
} // namespace

void ELFAPI_DwarfErrorHandler(Dwarf_Error error, Dwarf_Ptr argument)
{
    if (error)
        ReportLibraryError(I64(dwarf_errno(error)), dwarf_errmsg(error), argument == &g_errorArgs);
    else
        ELFAPI_ClearDwarfErrorArgs();
}

void ELFAPI_ReportDwarfErrorText(I64 dwarfError, const char *text)
{
    ReportLibraryError(dwarfError, text, true);
}

void ELFAPI_ReportDwarfError(Dwarf_Debug dbg, Dwarf_Error error)
{
    if (!error)
        return;
    ELFAPI_DwarfErrorHandler(error, &g_errorArgs);
    dwarf_dealloc(dbg, error, DW_DLA_ERROR);
}

Dwarf_Debug ELFAPI_GetDwarf(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug ? file->Debug->Dbg : nullptr;
}

I32 ELFAPI_ParseDebugInfo(ELF_FILE *file)
{
    if (!ElfApi_InTable(file))
        return -1;
    ELFAPI_ClearDwarfErrorArgs();
    ELF_DEBUG_STATE *debug = file->Debug;
    if (!debug) {
        debug = new (std::nothrow) ELF_DEBUG_STATE();
        if (!debug) {
            ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        file->Debug = debug;
    }
    debug->Access.object = file;
    debug->Access.methods = ELFAPI_GetObjectAccessMethods();
    // The library can keep a record of every allocation and free what is left when
    // the file closes. That record more than doubles the time of the unit walk, and
    // everything the walk and the queries take from the library is given back, so it
    // stays off. What it would catch are the few objects the library itself drops on
    // its error paths for damaged files; nothing outside it holds those.
    dwarf_set_de_alloc_flag(0);
    debug->DamagedUnits.clear();
    ElfDwarf_ScreenUnitHeaders(file, &debug->DamagedUnits);
    Dwarf_Error error = nullptr;
    int result = dwarf_object_init_b(&debug->Access, ELFAPI_DwarfErrorHandler, &g_errorArgs,
                                     DW_GROUPNUMBER_ANY, &debug->Dbg, &error);
    if (result != DW_DLV_OK) {
        if (result == DW_DLV_ERROR)
            ELFAPI_ReportDwarfError(nullptr, error);
        debug->Dbg = nullptr;
        ELFAPI_ReportError(ELFAPI_ERR_DWARF_INIT);
        return -1;
    }

    debug->SourceLanguage = 1;
    debug->DwarfSymbolCount = 0;
    debug->MemberCount = 0;
    debug->LocalCount = 0;
    debug->CfaFactor = 1;
    debug->MainFunc = 0;
    debug->FirstMainSubprogram = 0;
    debug->FirstNamedMain = 0;
    debug->FunctionsNamedByLink.clear();
    debug->SrcLineRuns.clear();
    debug->SrcLineCount = 0;
    debug->LineRunsPassed = 0;
    debug->ReturnAddrReg = -1;
    debug->DebugInfoSize = DebugSectionSize(file, ".debug_info");
    debug->DebugTypesSize = DebugSectionSize(file, ".debug_types");
    debug->OffsetSpace = debug->DebugInfoSize + debug->DebugTypesSize;
    if (CreateLists(debug) < 0 || CreateNameIndex(file) < 0) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }

    // The line rows are read by a worker thread while this one walks the units;
    // they are listed once the walk is done, before anything reads them.
    debug->LineMicros = 0;
    if (!debug->LineArenaReady) {
        Arena_Init(&debug->LineArena);
        Arena_Init(&debug->OwnLineArena);
        debug->LineArenaReady = true;
    }
    debug->ScanSections = ElfEntryScan_FindSections(file);
    debug->ScannedUnits = 0;
    debug->KeptUnits.clear();
    debug->KeptTables.Clear();
    LINE_PLAN lines;
    lines.Worker = ElfLineWorker_Start(file);
    {
        ELF_WALK_LOG walkScratch;
        WalkUnits(file, false, &lines, nullptr, &walkScratch);
        // Joined before the lines are listed: no worker outlives the walk.
        CUnitWalkPool pool(file, ELFAPI_GetUnitWalkWorkers());
        WalkUnits(file, true, &lines, pool.Running() ? &pool : nullptr, &walkScratch);
        debug->PooledUnits = pool.AppliedUnits();
    }
    // The library reads every list-unit header of the location lists when it loads the
    // units, which maps the whole section; the walk reads few of the lists and the
    // model's build none, so their pages go back instead of staying resident beside the
    // model's tables (a tenth of the file in optimised firmware). A query maps what it
    // reads. The range lists stay: the model's build reads most of them.
    ELFAPI_ReleaseSectionPages(file, ".debug_loclists");
    ListPendingLines(file, &lines);
    debug->LineTime = debug->LineMicros / 1000;
    debug->MainFunc = ELFAPI_FindMainFunc(file);

    I64 start = ElfApi_NowMs();
    I32 macros = ElfDebug_ParseMacros(file);
    debug->MacroTime = ElfApi_NowMs() - start;
    if (macros < 0)
        ELFAPI_ReportWarning(ELFAPI_ERR_MACROS);
    start = ElfApi_NowMs();
    I32 frames = ElfDebug_ParseCallFrames(file);
    debug->FrameTime = ElfApi_NowMs() - start;
    if (frames < 0)
        ELFAPI_ReportWarning(ELFAPI_ERR_CALL_FRAMES);
    LogStatistics(file);
    return frames;
}

U64 ELFAPI_FindMainFunc(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated)
        return 0;
    ELF_DEBUG_STATE *debug = file->Debug;
    // The walk noted, in the order of the function list, what decides: a function
    // that says it is the main one wins; else the first named "main", where a
    // function named only through its links is read to learn its name.
    U64 found = debug->FirstMainSubprogram;
    for (size_t i = 0; !found && i < debug->FunctionsNamedByLink.size(); ++i) {
        const U64 key = debug->FunctionsNamedByLink[i];
        const char *name = ElfDebug_GetEntryName(file, key);
        if (name && std::strcmp(name, "main") == 0)
            found = key;
    }
    if (!found)
        found = debug->FirstNamedMain;
    debug->FunctionsNamedByLink = std::vector<U64>();
    return found;
}

namespace {
// Below, beside the answers it forgets.
void ForgetExactLocations(const ELF_DEBUG_STATE *debug);
} // namespace

void ELFAPI_FreeDebugInfo(ELF_FILE *file)
{
    if (!file || !file->Debug)
        return;
    ELF_DEBUG_STATE *debug = file->Debug;
    ForgetExactLocations(debug);
    if (debug->ListsCreated)
        ElfDebug_FreeEntries(file);
    ElfDebug_FreeCallFrames(file);
    for (CChunkedArray &list : debug->Lists)
        list.Free();
    if (debug->Dbg) {
        Dwarf_Error error = nullptr;
        if (dwarf_object_finish(debug->Dbg, &error) == DW_DLV_ERROR)
            ELFAPI_ReportDwarfError(nullptr, error);
    }
    if (debug->LineArenaReady) {
        Arena_Release(&debug->LineArena);
        Arena_Release(&debug->OwnLineArena);
    }
    delete debug;
    file->Debug = nullptr;
}

ELF_SYM_HANDLE ELFAPI_MakeDieHandle(const ELF_FILE *file, U64 key)
{
    if (!ElfApi_InTable(file) || key == 0)
        return 0;
    return ElfHandle_MakeDie(file->Slot, key);
}

U32 ELFAPI_GetCUCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_COMPILATION_UNITS);
}

ELF_SYM_HANDLE ELFAPI_GetCUHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_COMPILATION_UNITS, index);
}

U64 ELFAPI_GetCUOffset(const ELF_FILE *file, U32 index)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(file);
    if (!debug || I64(index) >= debug->Lists[ELF_LIST_CU_OFFSETS].Count)
        return ~0ull;
    return debug->Lists[ELF_LIST_CU_OFFSETS].GetU64(index);
}

U32 ELFAPI_GetTypeUnitCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_TU_OFFSETS);
}

U32 ELFAPI_GetGlobalCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_GLOBALS);
}

ELF_SYM_HANDLE ELFAPI_GetGlobalHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_GLOBALS, index);
}

U32 ELFAPI_GetTypeCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_TYPES);
}

ELF_SYM_HANDLE ELFAPI_GetTypeHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_TYPES, index);
}

U32 ELFAPI_GetNamespaceCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_NAMESPACES);
}

ELF_SYM_HANDLE ELFAPI_GetNamespaceHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_NAMESPACES, index);
}

U32 ELFAPI_GetFuncCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_FUNCTIONS);
}

ELF_SYM_HANDLE ELFAPI_GetFuncHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_FUNCTIONS, index);
}

U32 ELFAPI_GetInlineFuncCount(const ELF_FILE *file)
{
    return ListCount(file, ELF_LIST_INLINE_FUNCTIONS);
}

ELF_SYM_HANDLE ELFAPI_GetInlineFuncHandle(const ELF_FILE *file, U32 index)
{
    return ListHandle(file, ELF_LIST_INLINE_FUNCTIONS, index);
}

U32 ELFAPI_GetSrcLineCount()
{
    return ELFAPI_GetFileSrcLineCount(ProgramFile());
}

U32 ELFAPI_GetMacroCount()
{
    return ListCount(ProgramFile(), ELF_LIST_MACROS);
}

ELF_SYM_HANDLE ELFAPI_GetMainFuncHandle()
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(ProgramFile());
    return debug ? ELFAPI_MakeDieHandle(ProgramFile(), debug->MainFunc) : 0;
}

I32 ELFAPI_GetReturnAddrReg()
{
    ELF_FILE *file = ElfApi_State().Current;
    return ElfApi_InTable(file) && file->Debug && file->Debug->CieCount ? file->Debug->ReturnAddrReg : -1;
}

namespace {
char g_textBuffer[2048];

// The unit entry of compilation unit N, or null; the caller frees it.
Dwarf_Die UnitEntry(const ELF_FILE *file, U32 index)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(file);
    if (!debug || !debug->Dbg || I64(index) >= debug->Lists[ELF_LIST_CU_OFFSETS].Count)
        return nullptr;
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_offdie_b(debug->Dbg, debug->Lists[ELF_LIST_CU_OFFSETS].GetU64(index), true, &die, &error) !=
        DW_DLV_OK) {
        if (error)
            ELFAPI_ReportDwarfError(debug->Dbg, error);
        return nullptr;
    }
    return die;
}

// A string attribute of an entry copied into the text buffer; false when absent.
bool StringAttribute(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Half name)
{
    Dwarf_Attribute attribute = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_attr(die, name, &attribute, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return false;
    }
    char *text = nullptr;
    bool found = dwarf_formstring(attribute, &text, &error) == DW_DLV_OK && text;
    if (found)
        ELFAPI_CopyString(g_textBuffer, text, sizeof(g_textBuffer));
    else if (error)
        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
    dwarf_dealloc_attribute(attribute);
    return found;
}
} // namespace

const char *ELFAPI_GetCUCompDir(const ELF_FILE *file, U32 index)
{
    Dwarf_Die die = UnitEntry(file, index);
    if (!die)
        return "";
    bool found = StringAttribute(file->Debug->Dbg, die, DW_AT_comp_dir);
    dwarf_dealloc_die(die);
    return found ? g_textBuffer : "";
}

const char *ELFAPI_GetProducer(const ELF_FILE *file)
{
    for (U32 i = 0; i < ELFAPI_GetCUCount(file); ++i) {
        Dwarf_Die die = UnitEntry(file, i);
        if (!die)
            continue;
        Dwarf_Bool has = 0;
        Dwarf_Error error = nullptr;
        if (dwarf_hasattr(die, DW_AT_producer, &has, &error) != DW_DLV_OK && error)
            dwarf_dealloc(file->Debug->Dbg, error, DW_DLA_ERROR);
        bool found = has && StringAttribute(file->Debug->Dbg, die, DW_AT_producer);
        dwarf_dealloc_die(die);
        if (found)
            return g_textBuffer;
        if (i == 0 && !has)
            return "";
    }
    return "";
}

namespace {

// Whether a producer text names GCC 4.5 or later ("GNU C17 12.2.1 -mthumb ..."): "GNU ", a
// language word, then the version.
bool IsGccFrom45(const char *producer)
{
    constexpr const char kGnu[] = "GNU ";
    if (std::strncmp(producer, kGnu, sizeof(kGnu) - 1) != 0)
        return false;
    const char *at = producer + sizeof(kGnu) - 1;
    while (*at && *at != ' ')
        ++at;
    int major = 0;
    int minor = 0;
    if (std::sscanf(at, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 4 || (major == 4 && minor >= 5);
}

// Whether the entry or one below it gives its place (DW_AT_location) as a location list. `depth`
// bounds the walk of a damaged tree.
bool HasLocationList(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Half version, Dwarf_Half offsetSize, int depth)
{
    constexpr int kMaxDepth = 64;
    Dwarf_Attribute attribute = nullptr;
    Dwarf_Error attrError = nullptr;
    if (dwarf_attr(die, DW_AT_location, &attribute, &attrError) == DW_DLV_OK) {
        Dwarf_Half form = 0;
        bool list = false;
        if (dwarf_whatform(attribute, &form, &attrError) == DW_DLV_OK) {
            const enum Dwarf_Form_Class kind =
                dwarf_get_form_class(version, DW_AT_location, offsetSize, form);
            list = kind == DW_FORM_CLASS_LOCLIST || kind == DW_FORM_CLASS_LOCLISTPTR;
        } else if (attrError) {
            dwarf_dealloc(dbg, attrError, DW_DLA_ERROR);
        }
        dwarf_dealloc_attribute(attribute);
        if (list)
            return true;
    } else if (attrError) {
        dwarf_dealloc(dbg, attrError, DW_DLA_ERROR);
    }
    if (depth >= kMaxDepth)
        return false;
    Dwarf_Die child = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_child(die, &child, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return false;
    }
    bool found = false;
    while (child && !found) {
        found = HasLocationList(dbg, child, version, offsetSize, depth + 1);
        Dwarf_Die next = nullptr;
        if (!found && dwarf_siblingof_b(dbg, child, true, &next, &error) != DW_DLV_OK) {
            if (error)
                dwarf_dealloc(dbg, error, DW_DLA_ERROR);
            next = nullptr;
        }
        dwarf_dealloc_die(child);
        child = found ? nullptr : next;
    }
    return found;
}

} // namespace

namespace {

// Whether each unit states its variables' places exactly, by unit offset, for the debug state it
// was worked out for: the unit's entries are walked once, not at every function lookup (the
// Set/Clear dialog looks up per keystroke). Lock guards the rest; emptied when that state is freed,
// so a later state at the same address starts empty.
struct EXACT_LOCATION_CACHE
{
    std::mutex Lock;
    const ELF_DEBUG_STATE *Debug = nullptr;
    std::unordered_map<Dwarf_Off, bool> Units;
};

EXACT_LOCATION_CACHE &ExactLocationCache()
{
    static EXACT_LOCATION_CACHE cache;
    return cache;
}

void ForgetExactLocations(const ELF_DEBUG_STATE *debug)
{
    EXACT_LOCATION_CACHE &cache = ExactLocationCache();
    std::lock_guard<std::mutex> locker(cache.Lock);
    if (cache.Debug == debug) {
        cache.Units.clear();
        cache.Debug = nullptr;
    }
}

} // namespace

bool ELFAPI_UnitHasExactLocations(ELF_SYM_HANDLE handle)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(ProgramFile());
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!debug || !debug->Dbg || !die)
        return false;
    Dwarf_Off unitOffset = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_CU_dieoffset_given_die(die, &unitOffset, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(debug->Dbg, error, DW_DLA_ERROR);
        return false;
    }
    EXACT_LOCATION_CACHE &cache = ExactLocationCache();
    std::lock_guard<std::mutex> locker(cache.Lock);
    if (cache.Debug != debug) {
        cache.Units.clear();
        cache.Debug = debug;
    }
    if (const auto known = cache.Units.find(unitOffset); known != cache.Units.end())
        return known->second;
    Dwarf_Die unit = nullptr;
    if (dwarf_offdie_b(debug->Dbg, unitOffset, true, &unit, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(debug->Dbg, error, DW_DLA_ERROR);
        return false;
    }
    Dwarf_Half version = 0;
    Dwarf_Half offsetSize = 0;
    const bool exact = StringAttribute(debug->Dbg, unit, DW_AT_producer) && IsGccFrom45(g_textBuffer) &&
                       dwarf_get_version_of_die(unit, &version, &offsetSize) == DW_DLV_OK &&
                       HasLocationList(debug->Dbg, unit, version, offsetSize, 0);
    dwarf_dealloc_die(unit);
    cache.Units.emplace(unitOffset, exact);
    return exact;
}

namespace {
// The unit's file list as the library builds it, read once per unit for this thread's
// path queries (the line rows' paths read it while the program opens); null when the
// unit has none.
const std::vector<std::string> *SourceFilesOfUnit(const ELF_FILE *file, U32 index)
{
    const ELF_DEBUG_STATE *debug = GuardedDebug(file);
    if (!debug || !debug->Dbg || I64(index) >= debug->Lists[ELF_LIST_CU_OFFSETS].Count)
        return nullptr;
    // The queries that ask are the file's own: they change nothing of the file.
    ELF_FILE *own = const_cast<ELF_FILE *>(file);
    const U64 key =
        (debug->Lists[ELF_LIST_CU_OFFSETS].GetU64(index) & ELF_KEY_OFFSET_MASK) | ELF_KEY_DEBUG_INFO;
    Dwarf_Die unit = ELFAPI_GetDieOfKey(own, key);
    return unit ? ElfDebug_UnitSourceFileNames(own, unit) : nullptr;
}
} // namespace

U32 ELFAPI_GetCUSrcFileCount(const ELF_FILE *file, U32 index)
{
    const std::vector<std::string> *names = SourceFilesOfUnit(file, index);
    return names ? U32(names->size()) : 0;
}

const char *ELFAPI_GetCUSrcFile(const ELF_FILE *file, U32 index, U32 fileIndex)
{
    const std::vector<std::string> *names = SourceFilesOfUnit(file, index);
    if (!names || fileIndex >= names->size())
        return nullptr;
    ELFAPI_CopyString(g_textBuffer, (*names)[fileIndex].c_str(), sizeof(g_textBuffer));
    return g_textBuffer;
}
