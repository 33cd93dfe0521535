#pragma once

// The program model: the lists and indexes built from the one open program file,
// which every window, the expression evaluator and the device thread query. All of
// it is process-wide and guarded by ELF_ModelMutex; ELF_Open builds it in twelve
// timed steps under the lock and ELF_Close empties it, so a query sees either no
// model or a whole one.
//
// Each build step lives in the module that owns its containers:
//   ModelSourceFiles.cpp, ModelLineMapping.cpp   source files and the line table
//   ModelSymbolLists.cpp, ModelFunctions.cpp     symbol lists, functions, inlines
//   ModelAddrRanges.cpp                          segments, interval tree, file ranges, frames
//   ProgramModel.cpp                             the lock, ELF_Open, ELF_Close

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/containers/LargeMemory.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

struct ELF_FILE;
struct ELF_INTERVAL_NODE;

enum ELF_SRC_LANG : int
{
    ELF_SRC_LANG_NONE = 0,
    ELF_SRC_LANG_C = 1,
    ELF_SRC_LANG_CPP = 2,
};

// ---- Lifecycle and lock --------------------------------------------------------

// The lock type of the program model: a recursive mutex that knows its holder, so that
// the core layer can tell whether the calling thread already holds it (the lock order
// below). Qt's own library is not built with ThreadSanitizer, so in such a build the lock
// also tells the sanitizer itself when it is taken and released.
class CModelMutex : public QRecursiveMutex
{
public:
#if defined(__SANITIZE_THREAD__)
    CModelMutex()
    {
        __tsan_mutex_create(this, __tsan_mutex_write_reentrant);
    }
#else
    CModelMutex() = default;
#endif
    void lock()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_pre_lock(this, 0);
#endif
        QRecursiveMutex::lock();
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_post_lock(this, 0, 0);
#endif
        NoteAcquired();
    }
    bool tryLock()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
#endif
        const bool locked = QRecursiveMutex::tryLock();
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
#endif
        if (locked)
            NoteAcquired();
        return locked;
    }
    void unlock()
    {
        if (--m_Depth == 0)
            m_Owner.store(std::thread::id(), std::memory_order_relaxed);
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_pre_unlock(this, 0);
#endif
        QRecursiveMutex::unlock();
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_post_unlock(this, 0);
#endif
    }
    // True when the calling thread holds the lock (only it can have stored its own id).
    bool IsHeldByCurrentThread() const
    {
        return m_Owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    void NoteAcquired()
    {
        if (m_Depth++ == 0)
            m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::atomic<std::thread::id> m_Owner{};
    unsigned m_Depth = 0; // guarded by the lock itself
};

// The one lock of the program model (recursive: queries call queries). The target
// engine's lock order, for every thread: the device's global lock, then this lock,
// then the core plug-in's API lock (a thread may skip a lock of the order but never
// take an earlier one while it holds a later one). So code holding this lock (build
// steps, queries, the core layer's CORE_LINK services, log sinks) never waits for the
// device lock: the device thread holds that lock around each pass and asks the model
// for functions and lines, so such a wait would deadlock. It may wait for the plug-in's
// API lock, whose holders never wait for this one.
extern CModelMutex ELF_ModelMutex;
extern ELF_FILE *ELF_ProgramFile;
extern QString ELF_ProgramFilePath;
extern int ELF_SrcLang;
// Read without the lock by windows that only want to know whether a program is there.
extern std::atomic<bool> ELF_ProgramLoaded;
extern ELF_SYM_HANDLE ELF_ScopeFunc;

// Opens a program file and builds the model: 0, or -1 (the model is then closed).
int ELF_Open(const QString &path);
// Closes the open program file, if any, and empties the model.
void ELF_Close();
// A stamp that changes whenever a program file is opened or closed; never 0. Read without the
// lock by caches that must not hand out what an earlier program file described.
U64 ELF_OpenStamp();

// ---- Records ---------------------------------------------------------------------

// (file number, line): the key of tables keyed by a source line.
struct ELF_LINE_KEY
{
    I32 FileNo;
    I32 Line;
    bool operator==(const ELF_LINE_KEY &other) const = default;
};
inline size_t qHash(const ELF_LINE_KEY &key, size_t seed = 0)
{
    return ::qHash((U64(U32(key.FileNo)) << 32) | U32(key.Line), seed);
}

struct ELF_LINE_MAP_ENTRY
{
    CSrcLoc Loc;
    U64 Address;
};

// ---- The containers ----------------------------------------------------------------

struct ELF_MODEL
{
    // Source files (ModelSourceFiles.cpp). Keys are full texts where the model
    // compares paths, so two paths never share an entry through a hash collision.
    QHash<QByteArray, U32> PathNumbers;     // raw path text -> file number
    QHash<U32, QString> Files;              // file number -> cleaned path, first form registered
    QHash<U32, QString> FileNames;          // file number -> file-name part
    QHash<QString, QString> OtherFileNames; // file-name parts of paths met in queries
    QHash<U32, QString> NumberPaths;        // every number handed out -> its cleaned path
    QList<U32> FileOrder;                   // registered file numbers, first registered first

    // Line mapping (ModelLineMapping.cpp), read through the ElfLineMap_ accessors of
    // ModelLineMapping.h: flat vectors filled once per open; the entries of one key
    // keep the order they were added in, the inlined call sites after the rows.
    LargeVector<U64> LineAddrs;     // ascending, each once: the address map's keys
    LargeVector<U32> AddrLocStarts; // LineAddrs[i] has AddrLocs[AddrLocStarts[i] .. AddrLocStarts[i + 1])
    // A line-table location: a row's file, line and column (they carry no status).
    struct ROW_LOC
    {
        I32 FileNo;
        I32 Line;
        I32 Column;
    };
    LargeVector<ROW_LOC> AddrLocs;
    // The rows, ascending by (file, line); the address is LineAddrs[AddrIndex].
    struct LINE_ENTRY
    {
        I32 FileNo;
        I32 Line;
        I32 Column;
        U32 AddrIndex;
    };
    LargeVector<LINE_ENTRY> LineEntries;
    struct CALL_SITE
    {
        CSrcLoc Loc;
        U32 AddrIndex; // into LineAddrs
        U32 Previous;  // the call site added before it at that address, or ~0u
    };
    LargeVector<CALL_SITE> CallSites;              // in the order added
    LargeVector<U32> CallSiteHeads;                // per line address: its newest call site, or ~0u
    LargeVector<ELF_LINE_MAP_ENTRY> CallSiteLines; // ascending by (file, line), once all are added
    struct FILE_ADDR_BOUNDS
    {
        I32 FileNo;
        U64 Lowest;
        U64 Highest;
    };
    std::vector<FILE_ADDR_BOUNDS> FileAddrBounds; // ascending by file number; rows only
    // The line table as gdb reads it: per sequence, the row in effect from each row
    // address on (of the rows at an address, the last statement row that changes the
    // line, else the last row); the sequence covers [Start, End). Where sequences
    // overlap, the first in table order counts.
    // A row's address and location lie apart: the lookup searches the addresses alone.
    struct LINE_SEQUENCE
    {
        U64 Start;
        U64 End;
        U32 FirstRow; // index into SequenceRowAddrs, SequenceRowLocs and SequenceRowStarts
        U32 RowCount;
        U32 Order; // position in the table
    };
    LargeVector<U64> SequenceRowAddrs; // where each row takes effect
    LargeVector<ROW_LOC> SequenceRowLocs;
    LargeVector<U8> SequenceRowStarts;    // non-zero: the row starts a statement there
    LargeVector<LINE_SEQUENCE> Sequences; // ascending by start
    LargeVector<U64> SequenceEndMax;      // the greatest End of Sequences[0..i]

    // ELF symbols (ModelSymbolLists.cpp).
    QList<ELF_SYM_HANDLE> ElfSymbols;
    QList<ELF_SYM_HANDLE> ElfFunctions; // consumed by ELF_InitFunctionList
    QMultiHash<U64, ELF_SYM_HANDLE> ElfAddrIndex;
    std::vector<U64> ElfSymAddrs; // ascending, each once
    U64 LowestFuncAddr = ~0ull;
    U64 HighestFuncAddr = 0;

    // Debug-information lists (ModelSymbolLists.cpp), in the wrapper's order.
    QList<ELF_SYM_HANDLE> InlinedSubroutines; // consumed by ELF_InitInlineExpansions
    QList<ELF_SYM_HANDLE> Subprograms;        // consumed by ELF_InitFunctionList
    QList<ELF_SYM_HANDLE> GlobalVariables;
    QList<ELF_SYM_HANDLE> Namespaces;
    QList<ELF_SYM_HANDLE> CompilationUnits;
    QList<ELF_SYM_HANDLE> Types;

    // Functions (ModelFunctions.cpp).
    QMultiHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> InlineExpansions; // abstract origin -> instances
    QList<ELF_SYM_HANDLE> Functions;                             // one per function start
    // Symbols whose address ranges are not one piece (several, or none valid), with
    // the (start, end) pairs read for them: every other symbol's ranges are its
    // cached range alone.
    QHash<ELF_SYM_HANDLE, QList<U64>> MultiRangeSymbols;

    // Per-handle caches of the symbol attribute queries (SymAttributes.cpp); an empty
    // result is kept too, until ELF_Close.
    QHash<ELF_SYM_HANDLE, U16> SymTags;
    QHash<ELF_SYM_HANDLE, CAddrRange> SymAddrRanges;
    QHash<ELF_SYM_HANDLE, CSrcLoc> InlineCallSrcLocs;
    QHash<ELF_SYM_HANDLE, QString> SymNames;
    QHash<ELF_SYM_HANDLE, U64> SymSizes;
    QHash<ELF_SYM_HANDLE, int> SymAccess;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> EnclosingFuncs;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> EnclosingTypes;
    QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> SymLocations;
    QHash<ELF_SYM_HANDLE, CSrcLoc> SymDeclSrcLocs;
    QHash<ELF_SYM_HANDLE, CSrcLoc> SymSrcLocs;
    // Name builders (SymNameBuilders.cpp).
    QHash<ELF_SYM_HANDLE, QString> ScopeNames;
    QHash<ELF_SYM_HANDLE, QString> ParamListTexts;

    // Address-range indexes (ModelAddrRanges.cpp).
    ELF_INTERVAL_NODE *FunctionTree = nullptr;     // owned; freed by ELF_Close
    QMultiHash<U32, ELF_SYM_HANDLE> FileFunctions; // file number -> functions and inlined instances
    QHash<U32, CAddrRange> FileRanges;
    QHash<U32, QAddrRanges> FileRangeLists;
    std::vector<U64> FdeStarts; // ascending
    std::vector<U64> FdeEnds;   // the largest end for the start at the same position
    // Functions at an address, outermost first; {0} when none. Bounded: emptied when
    // it reaches ELF_FUNCS_AT_ADDR_CACHE_MAX addresses.
    QHash<U64, QList<ELF_SYM_HANDLE>> FuncsAtAddr;

    // Global symbols: global variables, functions, namespaces, compilation units.
    QList<ELF_SYM_HANDLE> GlobalSymbols;

    // Source-file queries and code-line analysis (SourceFileQueries.cpp,
    // CodeLineAnalysis.cpp). Every cache is keyed by the full value it answers for
    // (file number, range list, line and range), never by a hash of it.
    QHash<U32, bool> SrcFileExists;
    QHash<U32, U32> SrcFileAliases;        // missing file -> number of the path where it was found
    QHash<U32, U32> SrcFileAliasesReverse; // the other way round
    QHash<U32, U64> SrcFileCodeSizes;
    QHash<U32, QAddrRanges> SrcFileFuncRanges;
    QHash<U32, QAddrRanges> SrcFileNonFuncRanges;
    // Emptied by ELF_DropPluginCaches: they depend on the core's alignment and data areas.
    QHash<U32, U32> SrcFileCodeLineCounts;
    QHash<ELF_CODE_RANGES_KEY, U32> CodeLineCounts;
    QHash<ELF_CODE_RANGES_KEY, ELF_SRC_LINE_RECORDS> CodeLines;
    QHash<ELF_LINE_BLOCKS_KEY, QAddrRanges> LineBlocks;

    // Name and address lookups, the current scope (NameLookups.cpp, ScopeQueries.cpp,
    // FuncAtQueries.cpp). Each index is built by the first lookup that finds it empty.
    // Name indexes are keyed by the whole name, so two names never share an entry.
    QMultiHash<QString, ELF_SYM_HANDLE> GlobalNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> ScopeNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> TypeNameIndex;
    QMultiHash<QString, ELF_SYM_HANDLE> ElfNameIndex;
    QMultiHash<ELF_LINE_KEY, ELF_SYM_HANDLE> DeclSiteIndex; // (file, declaration line) -> global symbols
    QHash<U64, ELF_SYM_HANDLE> ScopeAddrIndex;
    QHash<U64, ELF_SYM_HANDLE> GlobalAddrIndex;
    QHash<QString, QString> MacroTable;    // macro name (with parameter list) -> definition
    QList<ELF_SYM_HANDLE> ScopeSymbols;    // the locals of ELF_ScopeFunc
    QList<ELF_SYM_HANDLE> FuncsWithoutSrc; // kept once non-empty
};

// The model's containers; callers hold ELF_ModelMutex.
ELF_MODEL &ElfModel();

// ---- Build steps, in the order ELF_Open runs them ------------------------------------

void ELF_InitDataSegments(const QString &path);
void ELF_InitSrcFilesFromLineTable();
void ELF_InitSrcFilesFromDebugInfo();
void ELF_InitElfSymbolList();
void ELF_InitDwarfSymbolLists();
void ELF_InitSrcLineMapping();
void ELF_InitInlineExpansions();
void ELF_InitFunctionList();
void ELF_InitFunctionTree();
void ELF_InitFileFunctionMap();
void ELF_InitFileAddrRanges();
void ELF_InitCallFrameInfo();

// Releases what the modules own outside the containers (the interval tree, caches);
// ELF_Close calls each before it resets the containers.
void ElfModel_FreeAddrRanges();
void ElfModel_FreeFunctionCaches();

// The in-image test of the build steps: the address is not all ones and its
// unrelocated value (one byte of slack) is not below the lowest segment address.
bool ELF_IsInImage(U64 address);
// The same for a range: also a non-zero size.
bool ELF_IsRangeInImage(U64 start, U64 size);
