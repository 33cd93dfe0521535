#pragma once

// The program model: the lists and indexes built from the one open program file,
// which every window, the expression evaluator and the device thread query. All of
// it is process-wide and guarded by ELF_ModelMutex; ELF_Open builds it in timed
// steps under the lock (three indexes wait for their first query, which builds them
// under the same lock) and ELF_Close empties it, so a query sees either no model or
// a whole one.
//
// Each build step lives in the module that owns its record of the model:
//   ModelSourceFiles.cpp, ModelLineMapping.cpp   source files and the line table
//   ModelSymbolLists.cpp, ModelFunctions.cpp     symbol lists, functions, inlines
//   ModelAddrRanges.cpp                          segments, interval tree, file ranges, frames
//   ProgramModel.cpp                             the lock, ELF_Open, ELF_Close

#include "foundation/AddrRange.h"
#include "foundation/SanitizerBuild.h"
#include "foundation/SrcLoc.h"
#include "program/model/AddrRangeTables.h"
#include "program/model/DiscardedCode.h"
#include "program/model/FunctionTables.h"
#include "program/model/LineMapTables.h"
#include "program/model/SourceFileTables.h"
#include "program/model/SymbolListTables.h"
#include "program/model/queries/LookupIndexes.h"
#include "program/model/queries/SourceFileCaches.h"
#include "program/model/queries/SymbolCaches.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#if defined(TELVO_THREAD_SANITIZER)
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
#if defined(TELVO_THREAD_SANITIZER)
    CModelMutex()
    {
        __tsan_mutex_create(this, __tsan_mutex_write_reentrant);
    }
#else
    CModelMutex() = default;
#endif
    void lock()
    {
#if defined(TELVO_THREAD_SANITIZER)
        __tsan_mutex_pre_lock(this, 0);
#endif
        QRecursiveMutex::lock();
#if defined(TELVO_THREAD_SANITIZER)
        __tsan_mutex_post_lock(this, 0, 0);
#endif
        NoteAcquired();
    }
    bool tryLock()
    {
#if defined(TELVO_THREAD_SANITIZER)
        __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
#endif
        const bool locked = QRecursiveMutex::tryLock();
#if defined(TELVO_THREAD_SANITIZER)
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
#if defined(TELVO_THREAD_SANITIZER)
        __tsan_mutex_pre_unlock(this, 0);
#endif
        QRecursiveMutex::unlock();
#if defined(TELVO_THREAD_SANITIZER)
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
// Threads that walk the units' entries during the next opens: 1 (the default) walks
// on the calling thread alone, 0 takes as many as the machine runs at once (capped).
void ELF_SetUnitWalkWorkers(int workers);
// Closes the open program file, if any, and empties the model.
void ELF_Close();
// A stamp that changes whenever a program file is opened or closed; never 0. Read without the
// lock by caches that must not hand out what an earlier program file described.
U64 ELF_OpenStamp();

// ---- The containers ----------------------------------------------------------------

// The model is made of the records of the modules that build and fill them; each
// record's header says which module that is. ELF_ModelMutex guards all of them: a
// module touches another's record only under the lock, and only to read it, except
// ELF_Close, which empties every record at once.
struct ELF_MODEL
{
    MODEL_SOURCE_FILES SourceFiles;            // ModelSourceFiles.cpp
    MODEL_LINE_MAP LineMap;                    // ModelLineMapping.cpp
    MODEL_DISCARDED_CODE DiscardedCode;        // ModelLineMapping.cpp (DiscardedCode.h)
    MODEL_SYMBOL_LISTS SymbolLists;            // ModelSymbolLists.cpp; GlobalSymbols by ELF_Open
    MODEL_FUNCTIONS FunctionTables;            // ModelFunctions.cpp
    MODEL_ADDR_RANGES AddrRanges;              // ModelAddrRanges.cpp, FunctionIntervalTree.cpp
    MODEL_SYMBOL_CACHES SymbolCaches;          // SymAttributes.cpp, SymNameBuilders.cpp
    MODEL_SOURCE_FILE_CACHES SourceFileCaches; // SourceFileQueries.cpp, CodeLineAnalysis.cpp
    MODEL_LOOKUPS Lookups;                     // NameLookups.cpp, ScopeQueries.cpp, FuncAtQueries.cpp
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
void ELF_InitCallFrameInfo();

// Built by the first query that needs them, not by ELF_Open (AddrRangeTables.h); the
// Ensure functions build each once per open, and the caller holds ELF_ModelMutex.
// The Init functions build unconditionally (the file ranges need the file functions).
void ELF_InitFunctionTree();
void ELF_InitFileFunctionMap();
void ELF_InitFileAddrRanges();
void ElfModel_EnsureFunctionTree();
void ElfModel_EnsureFileFunctions();
void ElfModel_EnsureFileAddrRanges();

// Releases what the modules own outside the containers (the interval tree, caches);
// ELF_Close calls each before it resets the containers.
void ElfModel_FreeAddrRanges();
void ElfModel_FreeFunctionCaches();

// The in-image test of the build steps: the address is not all ones and its
// unrelocated value (one byte of slack) is not below the lowest segment address.
bool ELF_IsInImage(U64 address);
// The same for a range: also a non-zero size.
bool ELF_IsRangeInImage(U64 start, U64 size);
