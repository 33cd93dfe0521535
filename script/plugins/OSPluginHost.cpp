/*
 * Hosts one native OS-awareness library: it loads the file, exchanges function tables with it, and
 * forwards debugger events and task-register queries to it. Control runs both ways: the debugger
 * calls the OSPluginHost functions, which go through the table the library filled, and the library
 * calls back through the host table into symbols, target memory, expressions and the list view.
 * Both directions share one global state without a lock, so the callbacks answer a failure value
 * on any thread but the GUI thread. The memory reader, list view, address size query and core name
 * are set separately from loading and survive an unload.
 */
#include "script/plugins/OSPluginHost.h"

#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstring>
#include <memory>

namespace {

using SET_API = void (*)(const DEBUGGER_API *);
using GET_API = int (*)(PLUGIN_API *, OSP_U32);
using GET_VERSION = int (*)(int *);
using GET_NAME = int (*)(char *, int);

constexpr int kHostFailure = -1;
// Differs from kHostFailure so that a library can tell a missing argument from a call on the wrong
// thread.
constexpr int kGetVarMissingArgument = -5;
constexpr int kLogNameMax = 127;
// The largest value that still fits an OSP_U32: 0xFFFFFFFF passes the range check, 0x100000000
// does not.
constexpr U64 kU32Limit = 0xFFFFFFFFull;

// The library of kind 1 and what the host knows of it. GUI thread only.
struct OSPLUGIN_STATE
{
    std::unique_ptr<QLibrary> Library; // kept loaded until unloaded through it
    bool Registered = false;           // the path is set (the exports were found)
    QString Path;
    QString Name;
    QString LoadError;
    int Version = 0;
    // Set only after the library has filled its table. Registered comes earlier, so a library that
    // fails in between is Registered but not Loaded.
    bool Loaded = false;
    // A null entry means the library does not offer that call; the wrappers test the pointer, not
    // Loaded.
    PLUGIN_API Api{};
    SET_API SetApi = nullptr;
    GET_API GetApi = nullptr;
    GET_VERSION GetVersion = nullptr;
    GET_NAME GetName = nullptr;
    bool DebugStarted = false; // pfOnDebugStart ran in this debug session
    // Holds back pfOnUpdate only; the other entries still run while it is set.
    bool Closing = false;
    char CoreName[OSP_CORE_NAME_SIZE] = {};
    // Not owned here: it is replaced by OSPluginHost_SetListView and never deleted in this code.
    COSPluginListView *ListView = nullptr;
    OSPLUGIN_READ_MEMORY ReadMemory = nullptr;
    OSPLUGIN_ADDRESS_SIZE AddressSize = nullptr;
};

OSPLUGIN_STATE g_OsPlugin;

// Nulls every entry, so the wrappers answer failure instead of jumping into a library that is gone
// or was rejected. The count is put back because the library expects it to be filled in before
// PLUGIN_GetAPI runs.
void ResetPluginTable()
{
    std::memset(&g_OsPlugin.Api, 0, sizeof(g_OsPlugin.Api));
    g_OsPlugin.Api.NumFuncs = OSP_PLUGIN_API_FUNCS;
}

// Records the reason for OSPluginHost_GetLoadError and answers false, so that a load step can fail
// in a single return statement. It releases nothing: a library already stored in the state stays
// there.
bool LoadFailed(const QString &text)
{
    g_OsPlugin.LoadError = text;
    LOG_Warning(text);
    return false;
}

// Shortens names for the log only; lookups use the full text.
QString CutName(const char *text)
{
    return QString::fromUtf8(text ? text : "").left(kLogNameMax);
}

// Passes the result through unchanged, so a call can be logged and returned in one expression.
int LogResult(const char *what, int result)
{
    LOG_Debug(QString::fromLatin1(what) + QStringLiteral(" returns ") + QString::number(result));
    return result;
}

// The list view the library addresses, when the handle is the current one and the caller runs
// on the GUI thread; null otherwise.
COSPluginListView *CheckedListView(OSP_U32 handle)
{
    // The thread is checked before the shared state is read, because nothing locks that state.
    if (!App::IsGuiThread())
        return nullptr;
    COSPluginListView *view = g_OsPlugin.ListView;
    // Comparing handles refuses one the library kept from an earlier view, as well as 0 or a
    // made-up number, unless it equals the current view's handle.
    return view && view->GetListViewHandle() == handle ? view : nullptr;
}

// Common path of the callbacks that change the table. The 0 it returns means the command was
// handed to the view; what the view did with it is not reported. Arguments left out arrive as
// invalid QVariants.
int Command(OSP_U32 handle, const char *command, const QVariant &first = QVariant(),
            const QVariant &second = QVariant(), const QVariant &third = QVariant())
{
    COSPluginListView *view = CheckedListView(handle);
    if (!view)
        return kHostFailure;
    view->ExecCommand(QString::fromLatin1(command), first, second, third);
    return 0;
}

// ---- Host functions

// The first symbol of that name outside the current scope; 0 when none.
ELF_SYM_HANDLE FindSymbol(const QString &name)
{
    const QList<ELF_SYM_HANDLE> hits = ELF_FindSymbols(name, true, false, true, true, true);
    return hits.isEmpty() ? 0 : hits.first();
}

// Answers address and size of a symbol or, when a member is named, the member's offset within its
// type and the member's size. So for a member, *addr is not a target address; the library has to
// add the symbol's own address. Either output pointer may be null.
int Host_GetSymInfo(const char *symbol, const char *member, OSP_U32 *addr, OSP_U32 *size)
{
    if (!App::IsGuiThread() || !symbol)
        return kHostFailure;
    const QString symbolName = QString::fromUtf8(symbol);
    const QString memberName = QString::fromUtf8(member ? member : "");
    LOG_Debug(QStringLiteral("GetSymInfo ") + symbolName + QLatin1Char('.') + memberName);
    // Cleared before the lookup, so a symbol or member that is not found leaves zeros and no stale
    // values. A call refused above does not touch the outputs.
    if (addr)
        *addr = 0;
    if (size)
        *size = 0;
    U64 resultAddr = 0;
    U64 resultSize = 0;
    {
        // Held for the whole lookup, since the handles and DIEs come from the shared program
        // model. The block ends before the range check, which needs only the two plain numbers.
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_SYM_HANDLE hit = FindSymbol(symbolName);
        // A hit whose address is ~0 has no address, so a second search with other flags may
        // replace it. If that finds nothing the first hit stays, and its address is answered as 0
        // below. With a member name this step is skipped, because only the type of the symbol
        // matters then.
        if (memberName.isEmpty() && hit && ELF_GetSymAddr(hit, true) == ~0ull) {
            const QList<ELF_SYM_HANDLE> elfHits =
                ELF_FindSymbols(symbolName, false, false, false, true, true);
            if (!elfHits.isEmpty())
                hit = elfHits.first();
        }
        LOG_Debug(QStringLiteral("plugin call to DEBUGGER_GetSymInfo: symbol %1 %2")
                      .arg(CutName(symbol), hit ? QStringLiteral("found") : QStringLiteral("not found")));
        // A symbol that is not there is an error, not address 0.
        if (!hit)
            return kHostFailure;
        if (!memberName.isEmpty()) {
            Dwarf_Die type = ELFAPI_GetUnderlyingType(ELFAPI_GetDieOfHandle(hit), 1);
            const ELF_SYM_HANDLE typeHandle = type ? ELFAPI_GetDieHandle(ELF_ProgramFile, type) : 0;
            // The array length and the limit passed to the search are the same expression and have
            // to change together.
            I32 path[ELFAPI_MEMBER_SEARCH_DEPTH + 1];
            const ELF_SYM_HANDLE found =
                typeHandle ? ELFAPI_FindMemberByName(typeHandle, member, ELFAPI_MEMBER_SEARCH_DEPTH + 1, path)
                           : 0;
            if (!found) {
                LOG_Debug(
                    QStringLiteral("plugin call to DEBUGGER_GetSymInfo: member %1 of symbol %2 not found")
                        .arg(CutName(member), CutName(symbol)));
                return kHostFailure;
            }
            const Dwarf_Die memberDie = ELFAPI_GetDieOfHandle(found);
            resultAddr = memberDie ? ELFAPI_GetMemberOffset(memberDie) : 0;
            resultSize = ELF_GetSymSize(found);
        } else {
            const U64 address = ELF_GetSymAddr(hit, true);
            resultAddr = address == ~0ull ? 0 : address;
            resultSize = ELF_GetSymSize(hit);
        }
    }
    // The interface is 32 bits wide: a value that does not fit is refused, never cut.
    if (resultAddr > kU32Limit || resultSize > kU32Limit) {
        LOG_Warning(
            QStringLiteral("plugin call to DEBUGGER_GetSymInfo: %1 lies above 4 GiB, which the plugin "
                           "interface cannot express")
                .arg(CutName(symbol)));
        return kHostFailure;
    }
    if (addr)
        *addr = OSP_U32(resultAddr);
    if (size)
        *size = OSP_U32(resultSize);
    LOG_Debug(QStringLiteral("plugin call to DEBUGGER_GetSymInfo returns %1 bytes @ 0x%2")
                  .arg(resultSize)
                  .arg(resultAddr, 0, 16));
    return 0;
}

// Hands the reader's result to the library as it is, without comparing it with numBytes;
// OSPluginHost_ReadTargetMemory is the stricter variant.
int Host_ReadMem(OSP_U32 address, OSP_U32 numBytes, OSP_U8 *data)
{
    if (!App::IsGuiThread() || !data || numBytes == 0)
        return kHostFailure;
    LOG_Debug(QStringLiteral("ReadMem %1 bytes @ 0x%2").arg(numBytes).arg(address, 8, 16, QLatin1Char('0')));
    const int result = g_OsPlugin.ReadMemory ? g_OsPlugin.ReadMemory(address, numBytes, data) : kHostFailure;
    return LogResult("ReadMem", result);
}

// The return type is unsigned, so failure is 0 here and not -1. Index 0 is the only list view
// there is.
OSP_U32 Host_GetListViewHandle(int index)
{
    if (!App::IsGuiThread() || index != 0 || !g_OsPlugin.ListView)
        return 0;
    return g_OsPlugin.ListView->GetListViewHandle();
}

// Evaluates an expression and copies the bytes of its value to the caller's buffer. A parse error
// comes back as the parser's own code, otherwise the result of the evaluation is returned. The
// buffer is written only when the evaluation succeeds with a valid value.
int Host_GetVar(const char *expression, void *data, OSP_U32 numBytes)
{
    if (!App::IsGuiThread())
        return kHostFailure;
    const QString text = QString::fromUtf8(expression ? expression : "");
    LOG_Debug(QStringLiteral("Plugin call to DEBUGGER_GetVar %1 bytes from %2").arg(numBytes).arg(text));
    if (!data || !expression || numBytes == 0)
        return kGetVarMissingArgument;
    CExpression parsed;
    const int parseResult = parsed.Parse(text);
    if (parseResult != EXPR_PARSE_OK) {
        LOG_Warning(QStringLiteral("Plugin call to DEBUGGER_GetVar: invalid expression ") + text);
        return parseResult;
    }
    const int result = parsed.Evaluate(CSrcLoc());
    if (result >= 0 && parsed.GetValue().IsValid()) {
        // Zeroed first because the value may be shorter than the buffer: a 2-byte value read into
        // 4 bytes leaves the last two 0. A longer value is cut to numBytes.
        std::memset(data, 0, numBytes);
        const QByteArray bytes = parsed.GetValue().GetCurrentBytes();
        std::memcpy(data, bytes.constData(), std::min<size_t>(numBytes, size_t(bytes.size())));
    }
    LOG_Debug(QStringLiteral("Plugin call to DEBUGGER_GetVar returns ") + QString::number(result));
    return result;
}

int Host_AddColumn(OSP_U32 handle, const char *title)
{
    // The thread is tested here too, because CheckedListView also answers null off the GUI thread,
    // where the message would name the wrong cause.
    if (App::IsGuiThread() && !CheckedListView(handle))
        LOG_Debug("Could not determine parent window of listview");
    return Command(handle, "AddColumn", QString::fromUtf8(title ? title : ""));
}

int Host_AddRow(OSP_U32 handle)
{
    return Command(handle, "AddRow");
}

int Host_Clear(OSP_U32 handle)
{
    COSPluginListView *view = CheckedListView(handle);
    if (!view)
        return kHostFailure;
    view->ClearTableRows();
    return 0;
}

int Host_RemoveColumn(OSP_U32 handle, OSP_U32 column)
{
    return Command(handle, "RemoveColumn", column);
}

int Host_RemoveRow(OSP_U32 handle, OSP_U32 row)
{
    return Command(handle, "RemoveRow", row);
}

int Host_GetCellText(OSP_U32 handle, OSP_U32 row, OSP_U32 column, char *buffer, OSP_U32 bufferSize)
{
    COSPluginListView *view = CheckedListView(handle);
    if (!view)
        return kHostFailure;
    // A null buffer or size 0 still counts as success. The size test also keeps bufferSize - 1
    // from wrapping around to a huge count.
    if (buffer && bufferSize) {
        const QByteArray text = view->GetCellText(int(row), int(column)).toUtf8();
        // Leaves room for the NUL: with a size of 5, "Running" is stored as "Runn" and a NUL.
        const size_t count = std::min<size_t>(bufferSize - 1, size_t(text.size()));
        std::memcpy(buffer, text.constData(), count);
        buffer[count] = 0;
    }
    return 0;
}

int Host_GetColumnCount(OSP_U32 handle)
{
    COSPluginListView *view = CheckedListView(handle);
    return view ? view->GetColumnCount() : kHostFailure;
}

int Host_GetColumnIndex(OSP_U32 handle, const char *title)
{
    COSPluginListView *view = CheckedListView(handle);
    return view ? view->GetColumnIndex(QString::fromUtf8(title ? title : "")) : kHostFailure;
}

int Host_GetRowCount(OSP_U32 handle)
{
    COSPluginListView *view = CheckedListView(handle);
    return view ? view->GetRowCount() : kHostFailure;
}

int Host_SetValue(OSP_U32 handle, OSP_U32 row, OSP_U32 column, const char *text)
{
    return Command(handle, "SetValue", row, column, QString::fromUtf8(text ? text : ""));
}

int Host_SetIcon(OSP_U32 handle, OSP_U32 row, OSP_U32 column, const char *icon)
{
    return Command(handle, "SetIcon", row, column, QString::fromUtf8(icon ? icon : ""));
}

int Host_SetColumnWidth(OSP_U32 handle, OSP_U32 column, OSP_U32 width)
{
    return Command(handle, "SetColumnWidth", column, width);
}

int Host_SetSelectedRow(OSP_U32 handle, OSP_U32 row)
{
    return Command(handle, "SetSelectedRow", row);
}

// Filled by position, so the order must follow DEBUGGER_API exactly. Several neighbours share a
// signature, such as Host_SetValue and Host_SetIcon, and swapping those would still compile. The
// table has static lifetime because the library keeps the pointer handed to PLUGIN_SetAPI.
const DEBUGGER_API g_DebuggerApi = {
    OSP_DEBUGGER_API_FUNCS, Host_GetSymInfo,     Host_ReadMem,        Host_GetListViewHandle, Host_GetVar,
    Host_AddColumn,         Host_AddRow,         Host_Clear,          Host_RemoveColumn,      Host_RemoveRow,
    Host_GetCellText,       Host_GetColumnCount, Host_GetColumnIndex, Host_GetRowCount,       Host_SetValue,
    Host_SetIcon,           Host_SetColumnWidth, Host_SetSelectedRow,
};

// Shared by both versions of the register call, which differ only in the table entry. The core
// name comes from the state, and is an empty string until OSPluginHost_SetCoreName has run.
int CallTaskRegs(OSP_GET_TASK_REGS *entry, const char *what, U32 taskId, void *regValues, U8 *regStatus,
                 const char *regNames, int numRegs)
{
    if (!entry)
        return kHostFailure;
    return LogResult(what, entry(taskId, g_OsPlugin.CoreName, regValues, regStatus, regNames, numRegs));
}

} // namespace

// All or nothing: if 16 bytes are asked for and the reader answers 12, the result is -1, although
// data may have been partly written.
int OSPluginHost_ReadTargetMemory(U64 address, U32 size, U8 *data)
{
    if (!App::IsGuiThread() || !data || size == 0 || !g_OsPlugin.ReadMemory)
        return kHostFailure;
    const int result = g_OsPlugin.ReadMemory(address, size, data);
    return result == int(size) ? result : kHostFailure;
}

void OSPluginHost_SetMemoryReader(OSPLUGIN_READ_MEMORY reader)
{
    g_OsPlugin.ReadMemory = reader;
}

void OSPluginHost_SetListView(COSPluginListView *view)
{
    g_OsPlugin.ListView = view;
}

void OSPluginHost_SetAddressSizeQuery(OSPLUGIN_ADDRESS_SIZE query)
{
    g_OsPlugin.AddressSize = query;
}

const DEBUGGER_API *OSPluginHost_GetDebuggerApi()
{
    return &g_DebuggerApi;
}

// Replaces the current library. Until the exports are resolved a failure leaves nothing
// registered. A later one, in the name or table step, leaves the library registered with its path
// and an empty table, until OSPluginHost_Unload or the next load removes it.
bool OSPluginHost_Load(const QString &path)
{
    LOG_Debug("Unloading previous plugin");
    if (g_OsPlugin.Registered || g_OsPlugin.Library)
        OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    // Only the file that was located and approved loads: an absolute, canonical path, never a
    // name the loader would look up along its own search path or in the current folder.
    const QFileInfo info(path);
    // canonicalFilePath answers an empty string for a file that does not exist, so the test below
    // covers relative and missing paths alike; isFile then turns away folders.
    const QString canonical = info.isAbsolute() ? info.canonicalFilePath() : QString();
    LOG_Debug(QStringLiteral("Loading plugin from ") + (canonical.isEmpty() ? path : canonical));
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return LoadFailed(QStringLiteral("Plugin libary was not found or could not be loaded"));
    // Checked before the library is loaded, because loading already runs its static initialisers.
    // A size of 4 passes and 8 is refused; without a query the check is skipped.
    if (g_OsPlugin.AddressSize && g_OsPlugin.AddressSize() > 4)
        return LoadFailed(
            QStringLiteral("Plugin interface is 32 bits wide and cannot describe the addresses of a "
                           "64-bit core"));
    auto library = std::make_unique<QLibrary>(canonical);
    if (!library->load())
        return LoadFailed(QStringLiteral("Plugin libary was not found or could not be loaded"));
    const auto setApi = reinterpret_cast<SET_API>(library->resolve("PLUGIN_SetAPI"));
    const auto getApi = reinterpret_cast<GET_API>(library->resolve("PLUGIN_GetAPI"));
    const auto getVersion = reinterpret_cast<GET_VERSION>(library->resolve("PLUGIN_GetVersion"));
    const auto getName = reinterpret_cast<GET_NAME>(library->resolve("PLUGIN_GetName"));
    if (!setApi || !getApi || !getVersion || !getName) {
        // Needed explicitly, since destroying a QLibrary does not unload the library.
        library->unload();
        return LoadFailed(QStringLiteral("Plugin does not provide all required functions"));
    }
    g_OsPlugin.Library = std::move(library);
    g_OsPlugin.SetApi = setApi;
    g_OsPlugin.GetApi = getApi;
    g_OsPlugin.GetVersion = getVersion;
    g_OsPlugin.GetName = getName;
    g_OsPlugin.Registered = true;
    g_OsPlugin.Path = canonical;
    LOG_Info(QStringLiteral("OS awareness plugin library: ") + canonical);

    char name[OSP_NAME_BUFFER_SIZE] = {};
    if (getName(name, OSP_NAME_BUFFER_SIZE) != 0) {
        g_OsPlugin.Name.clear();
        return LoadFailed(QStringLiteral("Plugin does not provide a valid name"));
    }
    name[OSP_NAME_BUFFER_SIZE - 1] = 0; // a name that fills the buffer is cut, not over-read
    g_OsPlugin.Name = QString::fromUtf8(name);
    int version = 0;
    // A failing version call does not stop the load; the version is then 0.
    g_OsPlugin.Version = getVersion(&version) == 0 ? version : 0;
    // The host table goes first, so the library already has it when PLUGIN_GetAPI runs.
    setApi(&g_DebuggerApi);
    ResetPluginTable();
    if (getApi(&g_OsPlugin.Api, OSP_PLUGIN_API_FUNCS) < 0) {
        // Drops entries the library may have written before it rejected the call.
        ResetPluginTable();
        return LoadFailed(QStringLiteral("Plugin does not provide required API structure"));
    }
    g_OsPlugin.Api.NumFuncs = OSP_PLUGIN_API_FUNCS;
    // A new library starts its own debug session, also when one loads while the target runs.
    g_OsPlugin.DebugStarted = false;
    g_OsPlugin.Loaded = true;
    return true;
}

// Answers whether the library was really unloaded, so false also when there was none. It does not
// call pfOnDebugEnd; a caller that wants the library told must do so first.
bool OSPluginHost_Unload(int kind)
{
    if (kind != OSPLUGIN_KIND_NATIVE_OS)
        return false;
    // No call reaches a library that is going away.
    ResetPluginTable();
    bool unloaded = false;
    if (g_OsPlugin.Library) {
        unloaded = g_OsPlugin.Library->unload();
        g_OsPlugin.Library.reset();
    }
    g_OsPlugin.SetApi = nullptr;
    g_OsPlugin.GetApi = nullptr;
    g_OsPlugin.GetVersion = nullptr;
    g_OsPlugin.GetName = nullptr;
    g_OsPlugin.Registered = false;
    g_OsPlugin.Loaded = false;
    g_OsPlugin.Version = 0;
    g_OsPlugin.LoadError.clear();
    g_OsPlugin.Name.clear();
    g_OsPlugin.Path.clear();
    LOG_Debug("Plugin unloaded.");
    return unloaded;
}

bool OSPluginHost_UnloadAll()
{
    OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    return true;
}

QString OSPluginHost_GetName()
{
    return g_OsPlugin.Name;
}

QString OSPluginHost_GetPath()
{
    return g_OsPlugin.Path;
}

QString OSPluginHost_GetLoadError()
{
    return g_OsPlugin.LoadError;
}

int OSPluginHost_GetVersion()
{
    return g_OsPlugin.Version;
}

bool OSPluginHost_IsLoaded()
{
    return g_OsPlugin.Loaded;
}

void OSPluginHost_SetClosing(bool closing)
{
    g_OsPlugin.Closing = closing;
}

bool OSPluginHost_HasOnInit()
{
    return g_OsPlugin.Api.pfOnInit != nullptr;
}

int OSPluginHost_OnInit()
{
    return g_OsPlugin.Api.pfOnInit ? g_OsPlugin.Api.pfOnInit() : kHostFailure;
}

// Runs the library's entry once per debug session. The flag is set before the entry is looked up,
// so a repeated call answers 0 even if the first one failed.
int OSPluginHost_OnDebugStart()
{
    if (g_OsPlugin.DebugStarted)
        return 0;
    g_OsPlugin.DebugStarted = true;
    if (!g_OsPlugin.Api.pfOnDebugStart)
        return kHostFailure;
    return LogResult("OnDebugStart", g_OsPlugin.Api.pfOnDebugStart());
}

// Clears the flag first, so the next start reaches the library again even when it has no
// pfOnDebugEnd.
int OSPluginHost_OnDebugEnd()
{
    g_OsPlugin.DebugStarted = false;
    if (!g_OsPlugin.Api.pfOnDebugEnd)
        return kHostFailure;
    return LogResult("OnDebugEnd", g_OsPlugin.Api.pfOnDebugEnd());
}

int OSPluginHost_OnUpdate(U32 value)
{
    if (g_OsPlugin.Closing || !g_OsPlugin.Api.pfOnUpdate)
        return kHostFailure;
    return LogResult("OnUpdate", g_OsPlugin.Api.pfOnUpdate(value));
}

int OSPluginHost_GetTaskRegs(U32 taskId, void *regValues, U8 *regStatus, const char *regNames, int numRegs)
{
    return CallTaskRegs(g_OsPlugin.Api.pfGetTaskRegs, "GetTaskRegs", taskId, regValues, regStatus, regNames,
                        numRegs);
}

int OSPluginHost_GetTaskRegsV2(U32 taskId, void *regValues, U8 *regStatus, const char *regNames, int numRegs)
{
    return CallTaskRegs(g_OsPlugin.Api.pfGetTaskRegsV2, "GetTaskRegsV2", taskId, regValues, regStatus,
                        regNames, numRegs);
}

// The list is emptied first and filled only on result 0, so it never keeps addresses of an earlier
// call. A null list is allowed and just returns the library's result. If the library claims 40
// addresses, 19 are read.
int OSPluginHost_GetContextSwitchAddrs(QList<U32> *addresses)
{
    if (addresses)
        addresses->clear();
    if (!g_OsPlugin.Api.pfGetContextSwitchInfo)
        return kHostFailure;
    // Zeroed, so a slot the library counts but does not fill reads as 0.
    CONTEXT_SWITCH_INFO info{};
    const int result = LogResult("pfGetContextSwitchInfo", g_OsPlugin.Api.pfGetContextSwitchInfo(&info));
    if (result == 0 && addresses) {
        // The record holds 19 addresses, whatever count the library claims.
        const OSP_U32 count = std::min<OSP_U32>(info.NumAddrs, OSP_CONTEXT_SWITCH_ADDRS);
        for (OSP_U32 i = 0; i < count; ++i)
            addresses->append(info.aAddr[i]);
    }
    return result;
}

void OSPluginHost_SetCoreName(const QByteArray &name)
{
    // At most 63 bytes are kept, which leaves the last of the 64 for the NUL the library relies
    // on.
    const size_t count = std::min<size_t>(sizeof(g_OsPlugin.CoreName) - 1, size_t(name.size()));
    std::memcpy(g_OsPlugin.CoreName, name.constData(), count);
    g_OsPlugin.CoreName[count] = 0;
}
