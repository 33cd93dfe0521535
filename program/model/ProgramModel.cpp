// The program model's lifecycle: the lock and state variables, ELF_Open (the
// timed build steps and the global-symbol list), ELF_Close, and the
// in-image test that the build steps share.

#include "program/model/ProgramModel.h"

#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ModelLineMapping.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/DwarfWalkPool.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/SymRelocation.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

// Lock order: see ProgramModel.h. Nothing in the program layer takes the device lock.
CModelMutex ELF_ModelMutex;
ELF_FILE *ELF_ProgramFile = nullptr;
QString ELF_ProgramFilePath;
int ELF_SrcLang = ELF_SRC_LANG_NONE;
std::atomic<bool> ELF_ProgramLoaded{false};
ELF_SYM_HANDLE ELF_ScopeFunc = 0;

namespace {

// Counts the opens, so that the log's duplicate filter starts afresh for each
// program file even when the wrapper reuses the address of the previous record.
std::uintptr_t g_OpenSerial = 0;

// Moves on at every open and close: caches of what a program file describes compare it.
std::atomic<U64> g_OpenStamp{1};

void LogElfApiRecord(const ELFAPI_LOG_RECORD *record)
{
    LOG_OnProgramFileMessage(record, reinterpret_cast<const void *>(g_OpenSerial));
}

// "%d.%03d ms": whole milliseconds, then the microseconds within the millisecond.
QString FormatElapsed(const QElapsedTimer &timer)
{
    const qint64 micros = timer.nsecsElapsed() / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03d ms", static_cast<long long>(micros / 1000),
                  int(micros % 1000));
    return QString::fromLatin1(text);
}

void LogStep(const QString &text, const QElapsedTimer &timer)
{
    qDebug().noquote() << text + FormatElapsed(timer);
}

bool WrapperBusy()
{
    const ELFAPI_STATE &state = ElfApi_State();
    return state.Opening || state.Closing;
}

int SourceLanguageOf(const ELF_FILE *file)
{
    if (!ElfApi_Guarded(file) || !file->Debug)
        return ELF_SRC_LANG_NONE;
    const int language = file->Debug->SourceLanguage;
    return language == ELF_SRC_LANG_C || language == ELF_SRC_LANG_CPP ? language : ELF_SRC_LANG_NONE;
}

void RunBuildSteps(const QString &path)
{
    ELF_MODEL &model = ElfModel();
    QElapsedTimer timer;
    timer.start();

    ELF_InitDataSegments(path);
    LogStep(QStringLiteral("Initialized program data segments: "), timer);
    ELF_InitSrcFilesFromLineTable();
    LogStep(QStringLiteral("Initialized source file paths found in DWARF line number table: "), timer);
    ELF_InitSrcFilesFromDebugInfo();
    LogStep(QStringLiteral("Initialized source file paths found in DWARF debug information: "), timer);
    ELF_InitElfSymbolList();
    LogStep(QStringLiteral("Initialized ELF debug symbol list: "), timer);
    ELF_InitDwarfSymbolLists();
    LogStep(QStringLiteral("Initialized DWARF debug symbol lists: "), timer);
    {
        // The inlined instances are read from the debug information while the line
        // tables are built on threads of their own; the call sites go into the tables
        // once they are complete. The line-mapping time logged includes that reading.
        // The line tables and source files hold what the model needs of the rows:
        // they go back as the tables are built.
        CSrcLineMappingBuild lineMapping(LINE_ROWS_AFTER_BUILD::RELEASE);
        std::vector<ELF_INLINE_INSTANCE> instances = ELF_ReadInlineInstances();
        lineMapping.Finish();
        LogStep(QStringLiteral("Initialized source line mapping information (%1 items): ")
                    .arg(model.LineMap.LineAddrs.size()),
                timer);
        ELF_AddInlineExpansions(std::move(instances));
    }
    LogStep(QStringLiteral("Initialized function inline expansions: "), timer);
    ELF_InitFunctionList();
    LogStep(QStringLiteral("Initialized functions list: "), timer);
    // The function tree, the file-function map and the file ranges wait for the first
    // query that needs them (AddrRangeTables.h).
    ELF_InitCallFrameInfo();
    LogStep(QStringLiteral("Initialized call frame information: "), timer);

    LogStep(QStringLiteral("ELF-API wrapper initialized in "), timer);
    qDebug().noquote() << QStringLiteral("Function count: %1").arg(model.FunctionTables.Functions.size());
    qDebug().noquote()
        << QStringLiteral("Global variable count: %1").arg(model.SymbolLists.GlobalVariables.size());
}

void BuildGlobalSymbolList()
{
    ELF_MODEL &model = ElfModel();
    model.SymbolLists.GlobalSymbols.clear();
    model.SymbolLists.GlobalSymbols.reserve(
        model.SymbolLists.GlobalVariables.size() + model.FunctionTables.Functions.size() +
        model.SymbolLists.Namespaces.size() + model.SymbolLists.CompilationUnits.size());
    model.SymbolLists.GlobalSymbols += model.SymbolLists.GlobalVariables;
    model.SymbolLists.GlobalSymbols += model.FunctionTables.Functions;
    model.SymbolLists.GlobalSymbols += model.SymbolLists.Namespaces;
    model.SymbolLists.GlobalSymbols += model.SymbolLists.CompilationUnits;
}

} // namespace

ELF_MODEL &ElfModel()
{
    static ELF_MODEL model;
    return model;
}

bool ELF_IsInImage(U64 address)
{
    if (address == ~0ull)
        return false;
    return ELFAPI_UnrelocateAddr(address, 1) >= Core::GetLowestSegmentAddr();
}

bool ELF_IsRangeInImage(U64 start, U64 size)
{
    return size != 0 && ELF_IsInImage(start);
}

void ELF_Close()
{
    QMutexLocker locker(&ELF_ModelMutex);
    // A monotonic clock: the wall clock may step while a large file closes.
    QElapsedTimer timer;
    timer.start();

    // The regions of the program's segments read the image, which goes now: they keep
    // copies (the views show the program's bytes until another file replaces them).
    if (ELF_ProgramFile)
        Core::OwnMemRegions();
    ELFAPI_CloseIfReady(ELF_ProgramFile);
    const qint64 wrapperMs = timer.elapsed();

    ELF_ProgramLoaded = false;
    ++g_OpenStamp;
    ELF_ProgramFilePath.clear();
    ELF_ProgramFile = nullptr;
    ELF_ScopeFunc = 0;
    ElfModel_FreeAddrRanges();
    ElfModel_FreeFunctionCaches();
    // Swapping in a fresh record releases the containers' memory, not only their contents.
    ELF_MODEL empty;
    std::swap(ElfModel(), empty);

    const qint64 totalMs = timer.elapsed();
    qDebug().noquote() << QStringLiteral("ELF_Close() after ms: ") + Util::FormatInt64(wrapperMs, true);
    qDebug().noquote() << QStringLiteral("ELF-API Wrapper deinitialized after ms: ") +
                              Util::FormatInt64(totalMs, true);
    ELF_ProgramLoaded = false;
}

U64 ELF_OpenStamp()
{
    return g_OpenStamp.load();
}

namespace {
// The entry walk runs on the opening thread unless set otherwise: measured on the
// generated large programs, the walk's pool took more processor time and more wall
// time than the serial walk (every worker steps over all unit headers with its own
// library handle, and the logs are applied on the opening thread).
std::atomic<int> g_unitWalkWorkers{1};

// The entry walk's threads: as set, or for 0 as many as the machine runs at once,
// capped by the pool.
U32 UnitWalkWorkers()
{
    const int chosen = g_unitWalkWorkers.load();
    if (chosen > 0)
        return U32(chosen);
    return U32(std::clamp(QThread::idealThreadCount(), 1, int(ELF_WALK_POOL_MAX_WORKERS)));
}
} // namespace

void ELF_SetUnitWalkWorkers(int workers)
{
    g_unitWalkWorkers.store(workers < 0 ? 1 : workers);
}

int ELF_Open(const QString &path)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // The previous program's segments must not set the in-image floor of a failed open;
    // freed first, they need no copies when its image goes.
    Core::FreeMemRegions();
    ELF_Close();

    ++g_OpenSerial;
    ELFAPI_SetLogCallback(LogElfApiRecord);
    // The file system's own encoding, so that any path the user can pick opens.
    const QByteArray encodedPath = QFile::encodeName(path);
    // Function symbols are aligned down to the core's instruction alignment (Thumb symbols
    // carry bit 0); without a core plug-in its default applies, with one its binding sets it.
    if (!Core::PluginLoaded())
        ELFAPI_SetInstAlign(Core::GetInstAlign());
    ELFAPI_SetUnitWalkWorkers(UnitWalkWorkers());
    ELF_ProgramFile = WrapperBusy() ? nullptr : ELFAPI_Open(encodedPath.constData(), true);
    if (!ELF_ProgramFile)
        return -1;

    if (Core::PluginLoaded() && Core::BindElfFile(ELF_ProgramFile) < 0) {
        ELF_Close();
        return -1;
    }
    ELF_ProgramFilePath = path;
    ELF_SrcLang = SourceLanguageOf(ELF_ProgramFile);

    RunBuildSteps(path);
    BuildGlobalSymbolList();

    ++g_OpenStamp;
    ELF_ProgramLoaded = true;
    ELF_ResetMultiPieceWarning();
    return 0;
}
