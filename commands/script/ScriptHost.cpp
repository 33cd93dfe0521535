#include "commands/script/ScriptHost.h"

#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/script/ProjectFileGenerator.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptApi.h"
#include "commands/script/ScriptInterpreter.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kUnknownPosition = -1;
constexpr int kNoCallTag = -1;
constexpr int kLastColorId = 40;
constexpr int kLastFontId = 10;

const char *const kHandlerPrototypes[SCRIPT_FUNC_COUNT] = {
    "void OnProjectLoad (void);",
    "void OnStartupComplete (void);",
    "void TargetReset (void);",
    "void BeforeTargetReset (void);",
    "void AfterTargetReset (void);",
    "void DebugStart (void);",
    "void TargetConnect (void);",
    "void BeforeTargetConnect (void);",
    "void AfterTargetConnect (void);",
    "void TargetDownload (void);",
    "void BeforeTargetDownload (void);",
    "void AfterTargetDownload (void);",
    "void BeforeTargetDisconnect (void);",
    "void AfterTargetDisconnect (void);",
    "void AfterTargetHalt (void);",
    "void BeforeTargetResume (void);",
    "void OnSnapshotLoad (void);",
    "void OnSnapshotSave (void);",
    "void OnError (void);",
};

// The heap's storage: aligned for any object, as the interpreter needs.
using HEAP_BLOCK = std::max_align_t;
constexpr std::size_t kHeapBlocks = (PSCRIPT_HEAP_SIZE + sizeof(HEAP_BLOCK) - 1) / sizeof(HEAP_BLOCK);

// Host state, one per process, GUI thread only.
struct HOST_STATE
{
    std::unique_ptr<HEAP_BLOCK[]> Heap; // the compiled script's heap; null when none
    PSCRIPT_CTX *Ctx = nullptr;         // inside Heap
    QByteArray ScriptText;              // the compiled UTF-8 text; the interpreter reads it
    QByteArray FileBytes;               // the file's bytes as last compiled or written
    QString FilePath;
    QString Dir;
    QString LastError;
    int ErrorLine = kUnknownPosition;
    int ErrorColumn = kUnknownPosition;
    bool SyntaxError = false;
    bool Closing = false;
    int CallLevel = 0;
    int CallTag = kNoCallTag;
    bool InErrorHandler = false; // OnError is running: errors it logs are not handed on
    PROJSCRIPT_CLOSING_QUERY ClosingQuery = nullptr;
    PROJSCRIPT_RUN_HOOKS RunHooks;
    QByteArray CallName;     // the function of the innermost call in progress
    QElapsedTimer CallTimer; // runs while an outermost call is in progress
    qint64 LastPumpMs = 0;   // on CallTimer: when the GUI's events were last pumped
};

HOST_STATE &Host()
{
    static HOST_STATE state;
    return state;
}

QString HostMessageText(int id)
{
    char buffer[512];
    return QString::fromUtf8(Msg_GetText(id, buffer, int(sizeof(buffer))));
}

void SetError(const QString &text, int line = kUnknownPosition, int column = kUnknownPosition)
{
    HOST_STATE &host = Host();
    host.LastError = text;
    host.ErrorLine = line;
    host.ErrorColumn = column;
    host.SyntaxError = true;
}

// An error that ended (or, inside call arguments, interrupted) a running call: reported at
// once, but it fails that call alone; the next call starts clean.
void ReportRunError(const QString &text, int line = kUnknownPosition, int column = kUnknownPosition)
{
    HOST_STATE &host = Host();
    host.LastError = text;
    host.ErrorLine = line;
    host.ErrorColumn = column;
    const QString where = line >= 0 ? QStringLiteral(" at line %1").arg(line) : QString();
    LOG_Error(
        QStringLiteral("Script error in %1%2: %3").arg(QString::fromLatin1(host.CallName), where, text));
}

void OnInterpreterError(void *, const char *message, int line, int column)
{
    // Errors while nothing runs come from the compile: the whole file is unusable.
    if (Host().CallLevel > 0)
        ReportRunError(QString::fromUtf8(message), line, column);
    else
        SetError(QString::fromUtf8(message), line, column);
}

bool IsApplicationClosing()
{
    const PROJSCRIPT_CLOSING_QUERY query = Host().ClosingQuery;
    return query && query();
}

// Between two statements of a running call: a closing application stops the script, and the
// GUI gets a short slice of its events at a bounded rate, so that it paints and can take the
// user's abort while a script computes.
void OnInterpreterYield(void *)
{
    HOST_STATE &host = Host();
    if (IsApplicationClosing()) {
        ProjScript_Stop();
        return;
    }
    if (!host.RunHooks.Pump || !host.CallTimer.isValid())
        return;
    const qint64 now = host.CallTimer.elapsed();
    if (now - host.LastPumpMs < PROJSCRIPT_PUMP_INTERVAL_MS)
        return;
    host.RunHooks.Pump(PROJSCRIPT_PUMP_SLICE_MS);
    host.LastPumpMs = host.CallTimer.elapsed();
}

void RegisterConstants(PSCRIPT_CTX *ctx)
{
    const int count = Const_GetCount();
    for (int i = 0; i < count; ++i) {
        const SCRIPT_CONST *constant = Const_GetAt(i);
        if (!constant)
            continue;
        PSCRIPT_AddConstant(ctx, constant->Name, constant->Value);
        if (const char *alias = Const_GetAliasPartner(constant->Name))
            PSCRIPT_AddConstant(ctx, alias, constant->Value);
    }
    for (int id = 0; id <= App::SYSVAR_LAST_ID; ++id)
        PSCRIPT_AddConstant(ctx, SysVar_GetName(id).toLatin1().constData(), id);
    for (int id = 0; id <= kLastColorId; ++id) {
        if (const COLOR_INFO *info = GUI_GetColorInfo(id))
            PSCRIPT_AddConstant(ctx, info->Key, id);
    }
    for (int id = 0; id <= kLastFontId; ++id) {
        if (const FONT_INFO *info = GUI_GetFontInfo(id))
            PSCRIPT_AddConstant(ctx, info->Key, id);
    }
}

void RegisterApiFunction(PSCRIPT_CTX *ctx, const QString &prototype, SCRIPT_API_ENTRY entry, bool untyped)
{
    if (PSCRIPT_AddHostFunction(ctx, prototype.toLatin1().constData(), entry, untyped) != 0)
        LOG_Error(QStringLiteral("Error registering API function ") + prototype);
}

void RegisterApi(PSCRIPT_CTX *ctx)
{
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const USER_ACTION &row = ACTION_GetInfo(id);
        const SCRIPT_API_ENTRY entry = ScriptApi_GetEntry(id);
        if (!row.Entry || !entry)
            continue;
        RegisterApiFunction(ctx, ACTION_GetPrototype(id), entry, row.UntypedArgs != 0);
        const QString legacy = ACTION_GetLegacyPrototype(id);
        if (!legacy.isEmpty())
            RegisterApiFunction(ctx, legacy, entry, row.UntypedArgs != 0);
    }
}

// Pumps pending events (user input held back) once.
void Pump()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    QThread::yieldCurrentThread();
}

bool IsHandlerId(int id)
{
    return id >= 0 && id < SCRIPT_FUNC_COUNT;
}

// Counts a call in progress for its lifetime, also when an exception ends it. An outermost
// call starts clean (an earlier call's error or abort does not stop it) and is announced to the
// GUI, which may offer to stop it.
class CCallScope
{
public:
    CCallScope(const QByteArray &name, int tag) : m_OuterName(Host().CallName)
    {
        HOST_STATE &host = Host();
        if (host.CallLevel == 0) {
            PSCRIPT_ClearRunState(host.Ctx);
            host.CallTimer.start();
            host.LastPumpMs = 0;
            if (host.RunHooks.Begin)
                host.RunHooks.Begin();
        }
        ++host.CallLevel;
        host.CallTag = tag;
        host.CallName = name;
    }
    ~CCallScope()
    {
        HOST_STATE &host = Host();
        host.CallTag = kNoCallTag;
        host.CallName = m_OuterName;
        if (--host.CallLevel == 0) {
            host.CallTimer.invalidate();
            if (host.RunHooks.End)
                host.RunHooks.End();
        }
    }
    CCallScope(const CCallScope &) = delete;
    CCallScope &operator=(const CCallScope &) = delete;

private:
    QByteArray m_OuterName;
};

int RunCall(const QByteArray &name, int callTag, const QVariantList &arguments, I64 *result)
{
    HOST_STATE &host = Host();
    CCallScope scope(name, callTag);
    // A call without arguments still hands back its function's return value.
    if (arguments.isEmpty())
        return PSCRIPT_Call(host.Ctx, name.constData(), nullptr, 0, result);
    std::vector<QByteArray> texts; // the argument texts live until the call returns
    std::vector<PSCRIPT_ARG> args(arguments.size());
    texts.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QVariant &value = arguments.at(i);
        const int type = value.typeId();
        if (type == QMetaType::QString || type == QMetaType::QByteArray) {
            texts.push_back(type == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray());
            args[i].Kind = PSCRIPT_ARG_STRING;
            args[i].Text = texts.back().constData();
        } else {
            bool ok = false;
            const I64 number = value.toLongLong(&ok);
            args[i].Kind = PSCRIPT_ARG_INT;
            args[i].Value = ok ? number : 0;
        }
    }
    return PSCRIPT_Call(host.Ctx, name.constData(), args.data(), int(args.size()), result);
}

} // namespace

// ---- Compiling and files

namespace {

// Compiles `text`; `fileBytes` are the bytes a later change check compares the file with.
int CompileText(const QString &text, const QByteArray &fileBytes)
{
    HOST_STATE &host = Host();
    const QString filePath = host.FilePath;
    host.Closing = true;
    if (host.Ctx)
        PSCRIPT_Abort(host.Ctx);
    // Every call in progress is suspended below this one on the same thread's stack, so
    // waiting for it to return could never succeed: refuse at once.
    if (host.CallLevel != 0) {
        SetError(QStringLiteral("cannot parse script text: script function still executing"));
        return PROJSCRIPT_FAILED;
    }
    ProjScript_Free();
    host.FilePath = filePath;
    host.Dir = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
    if (text.isEmpty()) {
        SetError(QStringLiteral("empty file"));
        return PROJSCRIPT_FAILED;
    }
    host.Heap.reset(new (std::nothrow) HEAP_BLOCK[kHeapBlocks]);
    if (!host.Heap) {
        SetError(QStringLiteral("could not allocate script heap"));
        return PROJSCRIPT_FAILED;
    }
    host.ScriptText = text.toUtf8();
    host.FileBytes = fileBytes;
    host.Ctx = PSCRIPT_Reset(host.Heap.get(), PSCRIPT_HEAP_SIZE, host.ScriptText.constData(),
                             &OnInterpreterError, nullptr);
    if (!host.Ctx) {
        host.Heap.reset();
        host.ScriptText.clear();
        SetError(QStringLiteral("could not allocate script heap"));
        return PROJSCRIPT_FAILED;
    }
    PSCRIPT_SetYieldCallback(host.Ctx, &OnInterpreterYield, nullptr);
    RegisterConstants(host.Ctx);
    RegisterApi(host.Ctx);
    if (PSCRIPT_Parse(host.Ctx) != PSCRIPT_OK) {
        host.Ctx = nullptr;
        host.Heap.reset();
        host.ScriptText.clear();
        host.SyntaxError = true;
        return PROJSCRIPT_FAILED;
    }
    host.Closing = false;
    host.SyntaxError = false;
    return PROJSCRIPT_OK;
}

} // namespace

int ProjScript_Compile(const QString &text)
{
    return CompileText(text, text.toUtf8());
}

int ProjScript_CompileFile(const QString &filePath)
{
    if (!VFile::FileExists(filePath)) {
        SetError(HostMessageText(MSG_FILE_NOT_FOUND));
        return PROJSCRIPT_FAILED;
    }
    return CompileText(VFile::ReadText(filePath), VFile::ReadData(filePath));
}

int ProjScript_Load(const QString &filePath)
{
    HOST_STATE &host = Host();
    if (host.CallLevel != 0) {
        LOG_Warning(HostMessageText(MSG_CANNOT_RELOAD_WHILE_RUNNING));
        return PROJSCRIPT_FAILED;
    }
    host.Closing = false;
    // Constants the previous project's script defined were its own: a project opened now, trusted
    // or not, starts from the system's constants alone.
    Const_DropDefined();
    ProjScript_SetFilePath(filePath);
    // A load opens the project: its trust is that of the folder it is loaded from.
    RestrictedMode_SetProject(filePath);
    if (ProjScript_CompileFile(filePath) != PROJSCRIPT_OK)
        return PROJSCRIPT_FAILED;
    if (!ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD)) {
        ProjScript_SetMissingHandlerError(SCRIPT_FUNC_ON_PROJECT_LOAD);
        return PROJSCRIPT_FAILED;
    }
    return PROJSCRIPT_OK;
}

bool ProjScript_IsFileChanged()
{
    const HOST_STATE &host = Host();
    if (host.FilePath.isEmpty() || !VFile::FileExists(host.FilePath))
        return false;
    return VFile::ReadData(host.FilePath) != host.FileBytes;
}

int ProjScript_ReloadIfChanged()
{
    HOST_STATE &host = Host();
    if (!ProjScript_IsFileChanged())
        return 0;
    if (host.CallLevel != 0) {
        LOG_Warning(HostMessageText(MSG_CANNOT_RELOAD_WHILE_RUNNING));
        return PROJSCRIPT_RELOADED;
    }
    host.Closing = false;
    ProjScript_SetFilePath(host.FilePath);
    if (!VFile::FileExists(host.FilePath)) {
        SetError(HostMessageText(MSG_FILE_NOT_FOUND));
        return PROJSCRIPT_RELOADED;
    }
    if (ProjScript_CompileFile(host.FilePath) == PROJSCRIPT_OK &&
        !ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD))
        ProjScript_SetMissingHandlerError(SCRIPT_FUNC_ON_PROJECT_LOAD);
    return PROJSCRIPT_RELOADED;
}

int ProjScript_WriteFile(const QString &filePath, const QString &text)
{
    HOST_STATE &host = Host();
    QString named = text;
    // A file generated before it had a name gets the name in its header.
    if (!named.isEmpty() && ProjScript_GetGenerationDate().isValid())
        named.replace(ProjScript_BuildHeader(QString()), ProjScript_BuildHeader(filePath));
    const QByteArray bytes = named.isEmpty() ? host.ScriptText : named.toUtf8();
    // Written beside the file and renamed over it: a full disk or a crash leaves the old
    // file whole. A restricted script's save stays in its project's folder, whatever links lie
    // on the way.
    QString reason;
    if (!RestrictedMode_SaveFile(filePath, bytes, &reason)) {
        // A failed write is reported, but it is no fault of the script: the flags stay.
        host.LastError =
            QStringLiteral("%1: %2: %3").arg(HostMessageText(MSG_ERROR_WRITING_PROJECT), filePath, reason);
        LOG_Error(host.LastError);
        return PROJSCRIPT_FAILED;
    }
    host.FileBytes = bytes;
    ProjScript_SetFilePath(filePath);
    return PROJSCRIPT_OK;
}

void ProjScript_SetFilePath(const QString &filePath)
{
    HOST_STATE &host = Host();
    // A project given a new path (saved elsewhere) keeps the trust it opened with.
    const bool moved = !host.FilePath.isEmpty() && !filePath.isEmpty();
    host.FilePath = filePath;
    host.Dir = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
    if (moved)
        RestrictedMode_MoveProject(filePath);
    else
        RestrictedMode_SetProject(filePath);
}

QString ProjScript_GetFilePath()
{
    return Host().FilePath;
}

QString ProjScript_GetDir()
{
    return Host().Dir;
}

QString ProjScript_GetText()
{
    return QString::fromUtf8(Host().ScriptText);
}

// ---- Calling

int ProjScript_CallFunc(const QString &name, int callTag, const QVariantList &arguments, I64 *result)
{
    HOST_STATE &host = Host();
    if (result)
        *result = 0;
    if (!host.Ctx) {
        host.LastError = QStringLiteral("script interpreter not allocated");
        return PROJSCRIPT_FAILED;
    }
    if (host.Closing) {
        host.LastError = QStringLiteral("script is closing");
        return PROJSCRIPT_CLOSING;
    }
    if (host.SyntaxError) {
        host.LastError = QStringLiteral("syntax error");
        return PROJSCRIPT_SYNTAX_ERROR;
    }
    if (name.isEmpty()) {
        host.LastError = QStringLiteral("empty function name");
        return PROJSCRIPT_NO_FUNCTION;
    }
    if (host.CallLevel > PROJSCRIPT_MAX_CALLS) {
        host.LastError = QStringLiteral("maximum call level reached");
        return PROJSCRIPT_CALL_LEVEL;
    }
    if (arguments.size() > PROJSCRIPT_MAX_ARGS) {
        host.LastError =
            QStringLiteral("maximum amount of function parameters (%1) exceeded").arg(PROJSCRIPT_MAX_ARGS);
        return PROJSCRIPT_TOO_MANY_ARGS;
    }
    const QByteArray latinName = name.toLatin1();
    try {
        return RunCall(latinName, callTag, arguments, result);
    } catch (const std::exception &) {
    } catch (...) {
    }
    // The interpreter turns a host function's exception into an error of its own; what arrives
    // here failed around it. It fails this call alone, as any error of a run does.
    const QString prototype =
        IsHandlerId(callTag) ? QLatin1String(kHandlerPrototypes[callTag]) : QString::fromLatin1(latinName);
    const QByteArray outerName = host.CallName;
    host.CallName = latinName;
    ReportRunError(HostMessageText(MSG_ERROR_IN_SCRIPT_FUNCTION) + QLatin1Char(' ') + prototype);
    host.CallName = outerName;
    return PROJSCRIPT_FAILED;
}

int ProjScript_GetFuncParamCount(const QString &name)
{
    const HOST_STATE &host = Host();
    if (!host.Ctx || host.SyntaxError)
        return PROJSCRIPT_FAILED;
    const int count = PSCRIPT_GetParamCount(host.Ctx, name.toLatin1().constData());
    return count >= 0 ? count : PROJSCRIPT_NO_FUNCTION;
}

int ProjScript_CallEventHandler(int id)
{
    if (!IsHandlerId(id)) {
        Host().LastError = QStringLiteral("invalid function ID: ") + QString::number(id);
        return PROJSCRIPT_NO_FUNCTION;
    }
    const QString name = ProjScript_GetFuncName(id);
    if (name.isEmpty()) {
        Host().LastError =
            QStringLiteral("invalid function prototype: ") + ProjScript_GetHandlerPrototype(id);
        return PROJSCRIPT_BAD_PROTOTYPE;
    }
    return ProjScript_CallFunc(name, id);
}

bool ProjScript_HasEventHandler(int id)
{
    const HOST_STATE &host = Host();
    if (!host.Ctx || !IsHandlerId(id) || host.SyntaxError || host.Closing)
        return false;
    // What ended an earlier call is forgotten when the next one starts; only a call that is
    // failing or being stopped right now has no handlers to run beside it.
    if (host.CallLevel > 0 && (PSCRIPT_HasError(host.Ctx) || PSCRIPT_IsAborted(host.Ctx)))
        return false;
    const QByteArray name = ProjScript_GetFuncName(id).toLatin1().left(49);
    return !name.isEmpty() && PSCRIPT_Lookup(host.Ctx, name.constData(), std::size_t(name.size())) != nullptr;
}

QString ProjScript_GetFuncName(int id)
{
    return IsHandlerId(id) ? ACTION_NameFromText(QLatin1String(kHandlerPrototypes[id])) : QString();
}

QString ProjScript_GetHandlerPrototype(int id)
{
    return IsHandlerId(id) ? QLatin1String(kHandlerPrototypes[id]) : QString();
}

QString ProjScript_GetLastError()
{
    const HOST_STATE &host = Host();
    QString text = host.LastError.simplified();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (host.ErrorLine >= 0) {
        text += QStringLiteral(" at line ") + QString::number(host.ErrorLine);
        if (host.ErrorColumn >= 0)
            text += QStringLiteral(", column ") + QString::number(host.ErrorColumn);
    }
    return text;
}

void ProjScript_SetMissingHandlerError(int id)
{
    if (!IsHandlerId(id))
        return;
    SetError(HostMessageText(MSG_REQUIRED_FUNCTION_MISSING) + QLatin1String(": ") +
             ProjScript_GetHandlerPrototype(id));
}

int ProjScript_WaitForAllScriptFunctionsToReturn()
{
    const QString timeout = QString::number(PROJSCRIPT_WAIT_CALLS_MS);
    LOG_Debug(QStringLiteral("Entering _WaitForAllScriptFunctionsToReturn, Timeout=") + timeout);
    QElapsedTimer timer;
    timer.start();
    while (Host().CallLevel > 0 && timer.elapsed() < PROJSCRIPT_WAIT_CALLS_MS && !IsApplicationClosing())
        Pump();
    LOG_Debug(QStringLiteral("Leaving _WaitForAllScriptFunctionsToReturn, Timeout=") + timeout);
    return Host().CallLevel > 0 ? PROJSCRIPT_FAILED : PROJSCRIPT_OK;
}

// ---- Life cycle

void ProjScript_Free()
{
    HOST_STATE &host = Host();
    // A call in progress runs inside the heap: it is stopped, and the heap goes with the next
    // compile or free once no call runs.
    if (host.CallLevel != 0) {
        ProjScript_Stop();
        return;
    }
    host.Ctx = nullptr;
    host.Heap.reset();
    host.ScriptText.clear();
    host.FileBytes.clear();
    host.FilePath.clear();
    host.Dir.clear();
    host.LastError.clear();
    host.ErrorLine = kUnknownPosition;
    host.ErrorColumn = kUnknownPosition;
    host.CallLevel = 0;
    host.CallTag = kNoCallTag;
    host.SyntaxError = false;
}

void ProjScript_Stop()
{
    HOST_STATE &host = Host();
    host.Closing = true;
    if (host.Ctx)
        PSCRIPT_Abort(host.Ctx);
}

void ProjScript_AbortCall()
{
    HOST_STATE &host = Host();
    if (host.Ctx && host.CallLevel > 0)
        PSCRIPT_Abort(host.Ctx);
}

bool ProjScript_IsStopping()
{
    const HOST_STATE &host = Host();
    return host.Ctx && host.CallLevel > 0 && (host.Closing || PSCRIPT_IsAborted(host.Ctx));
}

void ProjScript_SetRunHooks(const PROJSCRIPT_RUN_HOOKS &hooks)
{
    Host().RunHooks = hooks;
}

void ProjScript_AddConstant(const char *name, I64 value)
{
    if (Host().Ctx && name)
        PSCRIPT_AddConstant(Host().Ctx, name, value);
}

bool ProjScript_HasSyntaxError()
{
    return Host().SyntaxError;
}

int ProjScript_GetCallLevel()
{
    return Host().CallLevel;
}

bool ProjScript_IsClosing()
{
    return Host().Closing;
}

int ProjScript_GetCallTag()
{
    return Host().CallTag;
}

// ---- Texts given to script API entries

QString ProjScript_GetCommandName(const char *entryTag)
{
    QString name = QString::fromLatin1(entryTag ? entryTag : "");
    name.remove(QLatin1String("VAPI::"));
    name.remove(QLatin1String("Gen"));
    return name;
}

bool ProjScript_CheckStringArg(const void *pointer, const char *entryTag)
{
    const HOST_STATE &host = Host();
    const auto word = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
    if (host.Ctx && PSCRIPT_CheckString(host.Ctx, word, nullptr, nullptr))
        return true;
    QString text = HostMessageText(MSG_STRING_ARGUMENT_EXPECTED);
    const QString command = ProjScript_GetCommandName(entryTag);
    if (!command.isEmpty()) {
        text.remove(QLatin1Char('.'));
        text += QStringLiteral(" in command \"") + command + QLatin1Char('"');
    }
    const auto address = static_cast<quint64>(reinterpret_cast<std::uintptr_t>(pointer));
    text += QStringLiteral(": 0x") + QString::number(address, 16).toUpper() + QStringLiteral(" (") +
            QString::number(address) + QLatin1Char(')');
    LOG_Error(text);
    return false;
}

// ---- OnError

void ProjScript_OnLoggedError(const QString &text)
{
    HOST_STATE &host = Host();
    if (host.InErrorHandler || !ProjScript_HasEventHandler(SCRIPT_FUNC_ON_ERROR))
        return;
    host.InErrorHandler = true;
    const int tag = static_cast<int>(Util::HashString(ProjScript_GetFuncName(SCRIPT_FUNC_ON_ERROR)));
    ProjScript_CallFunc(ProjScript_GetFuncName(SCRIPT_FUNC_ON_ERROR), tag, {text});
    host.InErrorHandler = false;
}

void ProjScript_InstallErrorHook()
{
    LOG_SetErrorHandler(&ProjScript_OnLoggedError);
}

const void *ProjScript_GetHeap()
{
    return Host().Ctx ? Host().Heap.get() : nullptr;
}

void ProjScript_SetStepLimit(U64 limit)
{
    PSCRIPT_SetStepLimit(Host().Ctx, limit);
}

void ProjScript_SetClosingQuery(PROJSCRIPT_CLOSING_QUERY query)
{
    Host().ClosingQuery = query;
}
