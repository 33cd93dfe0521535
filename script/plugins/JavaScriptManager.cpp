/*
 * Runs plugin scripts, keeping one engine context per script id and calling a fixed table of entry
 * functions inside it. Loading reads the text, creates the context, installs the host classes,
 * runs the top level and then records which entries the script defines. Calls from C++ go through
 * CallFunction and CallEntry into the engine, and come back through ReportCompletion, which logs a
 * throw or a timeout, and ConvertResult, which turns the script value into a QVariant. Disassembly
 * requests arrive instead through hooks handed to the core layer and end in the Disassembly class
 * of the second script. Loading and calling work on the GUI thread alone, and failures come back
 * as JS_FAILED.
 */
#include "script/plugins/JavaScriptManager.h"

#include "device/common/MonotonicClock.h"
#include "device/plugins/CoreHostServices.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "platform/core/common/core_plugin_api.h"
#include "script/plugins/ScriptDasmClass.h"
#include "script/plugins/ScriptHostClasses.h"

#include <QFileInfo>

#include <limits>

namespace {

// The longest OS name the window title takes from a script.
constexpr int kMaxOsNameLength = 100;

// Indexed by the JS_ENTRY_ constants, so the order here must follow theirs. A dot is a path from
// the global object: the last part is the function, the part before it the object that holds it.
// "init" appears twice because both scripts have one; ScriptOfEntry tells them apart.
const char *const kEntryNames[JS_ENTRY_COUNT] = {"init",
                                                 "update",
                                                 "getregs",
                                                 "gettls",
                                                 "getname",
                                                 "getOSName",
                                                 "getContextSwitchAddrs",
                                                 "Threads.setActiveTask",
                                                 "init",
                                                 "printInstAsm",
                                                 "getInstInfo"};

// Compares prototypes by identity, so an object built on a prototype that itself inherits from
// Error's also counts. The walk starts at the object's prototype, not the object, and a null
// object gives false.
bool IsErrorObject(ESContext &ctx, ESObject *object)
{
    // Without an Error constructor this is null, which never equals the non-null p in the loop, so
    // the answer is false.
    const ESObject *errorPrototype = ctx.errError ? ctx.errError->instancePrototype : nullptr;
    // Bounded: a prototype chain is finite, but nothing else here needs to trust that.
    int steps = 0;
    for (const ESObject *p = object ? object->prototype : nullptr; p && steps < 10000;
         p = p->prototype, ++steps)
        if (p == errorPrototype)
            return true;
    return false;
}

// The text of a primitive, without running any script code.
QString PrimitiveText(const ESValue &value)
{
    switch (value.kind) {
    case ESV_STRING:
    case ESV_NAME:
        return value.Text();
    case ESV_NUMBER:
        return ESContext::NumberToString(value.u.number);
    case ESV_BOOLEAN:
        // Booleans keep their value in the number field: zero is false.
        return value.u.number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ESV_NULL:
        return QStringLiteral("null");
    case ESV_UNDEFINED:
        return QStringLiteral("undefined");
    default:
        // Objects get a fixed text, since a real conversion could call a toString written in the
        // script.
        return QStringLiteral("[object]");
    }
}

} // namespace

// ---- Time limit

U32 CAbortableJSContext::GetTimeLimitMs()
{
    // The clamp works on 64 bits before narrowing: 0x100000000 becomes 0xFFFFFFFF, where a bare
    // cast to U32 would give 0.
    const U64 value = U64(SysVar_GetValue(SysVar_GetRow(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT)));
    // The preference is unsigned: large values are long limits, never negative ones.
    return U32(std::min<U64>(value, 0xFFFFFFFFull));
}

// Must come before script code is run. It reads the preference afresh, so a changed limit applies
// from the next run, and clears the stop flag, without which a context stopped once would refuse
// to run again.
void CAbortableJSContext::StartRun()
{
    m_LimitMs = GetTimeLimitMs();
    m_StartTime = Clock_NowMs();
    m_Questions = 0;
    m_Stopped = false;
}

bool CAbortableJSContext::ContinueExecution()
{
    // A stop is final for the run: once false, the answer stays false until StartRun.
    if (m_Stopped)
        return false;
    // The clock is read once per CLOCK_READ_INTERVAL questions to keep the check cheap, so a
    // script may overrun by up to that many questions before it is stopped. Without a limit the
    // clock is not read at all.
    if (m_LimitMs == JS_NO_TIME_LIMIT || ++m_Questions % CLOCK_READ_INTERVAL != 0)
        return true;
    const U64 now = Clock_NowMs();
    // Reaching the limit exactly is still allowed: with a start of 1000 and a limit of 100, 1100
    // continues and 1101 stops. The first test keeps the unsigned subtraction from wrapping; a
    // clock reading before the start ends the run.
    if (now >= m_StartTime && now - m_StartTime <= m_LimitMs)
        return true;
    m_Stopped = true;
    return false;
}

// ---- Manager

CJavaScriptManager *CJavaScriptManager::GetInstance()
{
    // Created on first use and never deleted, so the contexts it holds are not torn down with the
    // program's other statics. The language makes this initialisation thread-safe, which matters
    // because the hooks below reach it before they check their thread.
    static CJavaScriptManager *instance = new CJavaScriptManager();
    return instance;
}

QString CJavaScriptManager::EntryName(int entry)
{
    // An entry out of range gives an empty name, which CallEntry takes as a reason to refuse the
    // call.
    return entry >= 0 && entry < JS_ENTRY_COUNT ? QLatin1String(kEntryNames[entry]) : QString();
}

int CJavaScriptManager::ScriptOfEntry(int entry)
{
    // Depends on the disassembly entries being numbered last. It does not check the range, so
    // callers must do that themselves.
    return entry >= JS_ENTRY_DASM_INIT ? JS_SCRIPT_DISASSEMBLY : JS_SCRIPT_OS;
}

bool CJavaScriptManager::IsLoaded(int scriptId) const
{
    return m_Scripts.count(scriptId) != 0;
}

bool CJavaScriptManager::IsEntryPresent(int entry) const
{
    // The range test has to stay first, as it guards the index into m_EntryPresent.
    return entry >= 0 && entry < JS_ENTRY_COUNT && IsLoaded(ScriptOfEntry(entry)) &&
           m_EntryPresent[size_t(entry)];
}

QString CJavaScriptManager::GetOSName() const
{
    // Runs no script: it returns the name LoadScript cached, or "RTOS" when no OS script is loaded
    // or its name is absent or empty.
    const auto name = m_OsNames.find(JS_SCRIPT_OS);
    return IsLoaded(JS_SCRIPT_OS) && name != m_OsNames.end() && !name->second.isEmpty()
               ? name->second
               : QStringLiteral("RTOS");
}

QString CJavaScriptManager::GetScriptFilePath(int scriptId) const
{
    const auto script = m_Scripts.find(scriptId);
    return script == m_Scripts.end() ? QString() : script->second.Path;
}

CAbortableJSContext *CJavaScriptManager::GetContext(int scriptId) const
{
    // The pointer returned is owned by m_Scripts and dies with UnloadScript, so don't keep it
    // across an unload.
    const auto script = m_Scripts.find(scriptId);
    return script == m_Scripts.end() ? nullptr : script->second.Context.get();
}

ESClass *CJavaScriptManager::GetClass(int scriptId, const char *className) const
{
    const auto script = m_Scripts.find(scriptId);
    if (script == m_Scripts.end())
        return nullptr;
    // These pointers don't own the classes; the script's context does. Only classes whose
    // installation succeeded are in the list.
    for (ESClass *cls : script->second.Classes)
        if (qstrcmp(cls->className(), className) == 0)
            return cls;
    return nullptr;
}

void CJavaScriptManager::ReportError(ESContext *context, const QString &message)
{
    ReportErrorAt(context, context ? context->currentLine() : 0, message);
}

void CJavaScriptManager::ReportErrorAt(ESContext *context, int line, const QString &message)
{
    // The context is looked up among the loaded scripts to find its file, giving for example
    // "os.js:12: message". A null context, or one not yet in the map, falls through to the general
    // form without file or line.
    for (const auto &[id, script] : m_Scripts) {
        if (context && script.Context.get() == context) {
            LOG_Error(QFileInfo(script.Path).fileName() + QLatin1Char(':') + QString::number(line) +
                      QStringLiteral(": ") + message);
            return;
        }
    }
    LOG_Error(QStringLiteral("script error: ") + message);
}

int CJavaScriptManager::LoadScript(int scriptId, const QString &path)
{
    // A script is not replaced in place: while its id is loaded, a second load fails until
    // UnloadScript is called.
    if (!App::IsGuiThread() || scriptId < 0 || scriptId >= JS_SCRIPT_COUNT || IsLoaded(scriptId))
        return JS_FAILED;
    const QString text = VFile::ReadText(path);
    // A file with only white space is refused like one whose text came back empty.
    if (text.trimmed().isEmpty()) {
        ReportError(nullptr,
                    QStringLiteral("failed to read script file contents or script file is empty: ") + path);
        return JS_FAILED;
    }
    SCRIPT script;
    script.Path = path;
    script.Context = std::make_unique<CAbortableJSContext>();
    // Moves on for each attempt that gets past reading the text, even if a later step fails.
    ++m_LoadSerial;
    // The script is still a local here, so both failure returns free its context.
    try {
        if (!ESContext::InitEnvironment(script.Context.get())) {
            ReportError(nullptr, QStringLiteral("failed to create script context"));
            return JS_FAILED;
        }
    } catch (const ESFatalError &error) {
        ReportError(nullptr, QStringLiteral("failed to create script context: ") + error.message);
        return JS_FAILED;
    }
    // Has to be in the map before the next steps: InstallClasses and ExecuteText find the script
    // by id, and error reports take the file name from it.
    m_Scripts[scriptId] = std::move(script);
    // A script that cannot run its top level is not loaded: nothing half-made stays behind.
    if (InstallClasses(scriptId) != JS_OK ||
        ExecuteText(scriptId, text + QLatin1Char('\n'), nullptr) != JS_OK) {
        UnloadScript(scriptId);
        return JS_FAILED;
    }
    // Comes after the top level has run, because that is what defines the functions, and before
    // the OS name is asked for, because that call depends on the recorded flags.
    ProbeEntries(scriptId);
    // The name is asked for once and cached. A failing getOSName, or one returning undefined, null
    // or a boolean, does not fail the load; GetOSName then falls back to its default.
    if (scriptId == JS_SCRIPT_OS) {
        m_OsNames.erase(JS_SCRIPT_OS);
        QVariant name;
        if (IsEntryPresent(JS_ENTRY_GET_OS_NAME) &&
            CallFunction(JS_SCRIPT_OS, JS_ENTRY_GET_OS_NAME, {}, &name) == JS_OK && name.isValid())
            m_OsNames[JS_SCRIPT_OS] = name.toString().left(kMaxOsNameLength);
    }
    LOG_Debug(QStringLiteral("Loaded plugin script ") + path);
    return JS_OK;
}

// Pointers from GetContext and GetClass for this id are dead afterwards. An id that isn't loaded
// is accepted and still returns JS_OK.
int CJavaScriptManager::UnloadScript(int scriptId)
{
    // The context frees every script object and the host classes it adopted.
    m_Scripts.erase(scriptId);
    for (int entry = 0; entry < JS_ENTRY_COUNT; ++entry)
        if (ScriptOfEntry(entry) == scriptId)
            m_EntryPresent[size_t(entry)] = false;
    if (scriptId == JS_SCRIPT_OS)
        m_OsNames.erase(JS_SCRIPT_OS);
    return JS_OK;
}

int CJavaScriptManager::UnloadAll()
{
    // UnloadScript erases from the map, so the loop takes the first element anew each time instead
    // of keeping an iterator.
    while (!m_Scripts.empty())
        UnloadScript(m_Scripts.begin()->first);
    return JS_OK;
}

int CJavaScriptManager::InstallClasses(int scriptId)
{
    SCRIPT &script = m_Scripts.at(scriptId);
    for (std::unique_ptr<CScriptHostClass> &made : ScriptHostClasses_Make()) {
        // The raw pointer is taken first because the move empties the unique_ptr. Adoption comes
        // before installation, so the context owns the class even when installing fails.
        CScriptHostClass *cls = made.get();
        script.Context->AdoptClass(std::move(made));
        if (!cls->InstallInto(*script.Context)) {
            ReportError(script.Context.get(), QStringLiteral("failed to install script class"));
            return JS_FAILED;
        }
        script.Classes.push_back(cls);
    }
    // Only the disassembly script gets this class, which is why GetDasmClass searches that script
    // alone.
    if (scriptId == JS_SCRIPT_DISASSEMBLY) {
        auto made = std::make_unique<CJavaScriptDasmClass>();
        CJavaScriptDasmClass *dasm = made.get();
        script.Context->AdoptClass(std::move(made));
        if (!dasm->InstallInto(*script.Context)) {
            ReportError(script.Context.get(), QStringLiteral("failed to install script class"));
            return JS_FAILED;
        }
        script.Classes.push_back(dasm);
    }
    return JS_OK;
}

CJavaScriptDasmClass *CJavaScriptManager::GetDasmClass()
{
    // GetClass matches by name only, so the cast is right only while no other class in that script
    // is called "Disassembly".
    return static_cast<CJavaScriptDasmClass *>(GetClass(JS_SCRIPT_DISASSEMBLY, "Disassembly"));
}

int CJavaScriptManager::GetInstInfo(U64 address, U32 count, U32 parameter, bool overrideOnly, INST_INFO *info)
{
    // Off the GUI thread the context stays null, so the call fails quietly without reading
    // m_Scripts. A loaded script that lacks the class is logged instead.
    CAbortableJSContext *context = App::IsGuiThread() ? GetContext(JS_SCRIPT_DISASSEMBLY) : nullptr;
    if (!context)
        return JS_FAILED;
    CJavaScriptDasmClass *dasm = GetDasmClass();
    if (!dasm) {
        LOG_Error(QStringLiteral("disassembly support plugin not loaded"));
        return JS_FAILED;
    }
    return dasm->GetInstInfo(*context, address, count, parameter, overrideOnly, info);
}

int CJavaScriptManager::PrintInstAsm(U64 address, U32 count, U32 parameter, bool overrideOnly, char *text,
                                     int size)
{
    // Takes the same checks as GetInstInfo, then leaves writing the text to the Disassembly class.
    CAbortableJSContext *context = App::IsGuiThread() ? GetContext(JS_SCRIPT_DISASSEMBLY) : nullptr;
    if (!context)
        return JS_FAILED;
    CJavaScriptDasmClass *dasm = GetDasmClass();
    if (!dasm) {
        LOG_Error(QStringLiteral("disassembly support plugin not loaded"));
        return JS_FAILED;
    }
    return dasm->PrintInstAsm(*context, address, count, parameter, overrideOnly, text, size);
}

namespace {

// The core layer also runs on the device thread; the script engine is the GUI thread's alone.
int DasmHookPrintInstAsm(U64 address, U32 length, U32 encoding, int mode, char *text, U32 size)
{
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    // The thread test must come first, so that the device thread never reads the script map or the
    // entry flags. Failing here is quiet, as is a script that simply doesn't define the function.
    if (!App::IsGuiThread() || !manager->IsEntryPresent(JS_ENTRY_PRINT_INST_ASM))
        return JS_FAILED;
    // The size is capped before it becomes signed: 0xFFFFFFFF is passed as 2147483647 rather than
    // as a negative number. A nonzero mode becomes overrideOnly.
    return manager->PrintInstAsm(address, length, encoding, mode != 0, text,
                                 int(std::min<U32>(size, U32(std::numeric_limits<int>::max()))));
}

int DasmHookGetInstInfo(U64 address, U32 length, U32 encoding, int mode, INST_INFO *info)
{
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    if (!App::IsGuiThread() || !manager->IsEntryPresent(JS_ENTRY_GET_INST_INFO))
        return JS_FAILED;
    return manager->GetInstInfo(address, length, encoding, mode != 0, info);
}

} // namespace

void JavaScriptManager_RegisterDasmHooks()
{
    // Reads the current set, changes two members and writes it back, so providers registered by
    // others are kept.
    CORE_HOST_PROVIDERS providers = CoreHost_GetProviders();
    providers.PrintInstAsm = DasmHookPrintInstAsm;
    providers.GetInstInfo = DasmHookGetInstInfo;
    CoreHost_SetProviders(&providers);
}

int CJavaScriptManager::ReportCompletion(int scriptId, const ESCompletion &completion)
{
    CAbortableJSContext *context = GetContext(scriptId);
    if (!context)
        return JS_FAILED;
    // Checked before the completion type, so a run that hit the limit is reported as such however
    // it ended.
    if (context->WasStopped()) {
        ReportError(
            context,
            QStringLiteral("script stopped: it ran longer than the limit of %1 ms").arg(context->limitMs()));
        return JS_FAILED;
    }
    if (completion.type != ES_COMPLETION_THROW)
        return JS_OK;
    const ESValue &thrown = completion.value;
    if (thrown.IsObject() && IsErrorObject(*context, thrown.u.object)) {
        // Own reads the stored property without running script code. A message that is only
        // inherited is not seen, and the text "error" is used instead.
        const ESProperty *message = thrown.u.object->Own(context->nMessage);
        // The line the error was raised on; the context's own line has moved on by now.
        const ESProperty *line = thrown.u.object->Own(context->InternName(QStringLiteral("lineNumber")));
        ReportErrorAt(context,
                      line && line->value.IsNumber() ? int(line->value.u.number) : context->currentLine(),
                      message ? PrimitiveText(message->value) : QStringLiteral("error"));
    } else {
        ReportError(context, PrimitiveText(thrown));
    }
    return JS_FAILED;
}

int CJavaScriptManager::ExecuteText(int scriptId, const QString &text, ESCompletion *completion)
{
    CAbortableJSContext *context = GetContext(scriptId);
    if (!context)
        return JS_FAILED;
    ESCompletion done;
    // Loading code starts a fresh clock here, so the top level gets the full limit.
    context->StartRun();
    try {
        done = context->Evaluate(m_Scripts.at(scriptId).Path, text);
    } catch (const ESFatalError &error) {
        ReportError(context, error.message);
        return JS_FAILED;
    }
    // Copied out before it is judged, so the caller also receives a thrown value. After a fatal
    // error the caller's completion is left as it was.
    if (completion)
        *completion = done;
    if (ReportCompletion(scriptId, done) != JS_OK)
        return JS_FAILED;
    if (!done.value.IsUndefined())
        LOG_Debug(PrimitiveText(done.value));
    return JS_OK;
}

void CJavaScriptManager::ProbeEntries(int scriptId)
{
    CAbortableJSContext *context = GetContext(scriptId);
    for (int entry = 0; entry < JS_ENTRY_COUNT; ++entry) {
        if (ScriptOfEntry(entry) != scriptId)
            continue;
        // Read as a value: probing runs no script code.
        bool present = false;
        // For "Threads.setActiveTask", the first step moves holder from the global object to
        // Threads, and the second finds the function there. Only the last part can set present,
        // and only if it is callable; a part that is absent or not an object ends the walk with
        // false.
        const QStringList path = EntryName(entry).split(QLatin1Char('.'));
        ESObject *holder = context->global();
        for (int i = 0; i < path.size() && holder; ++i) {
            const ESProperty *property = holder->Own(context->InternName(path[i]));
            if (!property || !property->value.IsObject()) {
                holder = nullptr;
                break;
            }
            holder = property->value.u.object;
            present = i == path.size() - 1 && holder->callCode;
        }
        m_EntryPresent[size_t(entry)] = present;
    }
}

int CJavaScriptManager::CallEntry(int scriptId, int entry, const std::vector<ESValue> &arguments,
                                  ESCompletion *completion)
{
    // Preset to a throw, so a caller that looks only at the completion doesn't take an early
    // return for success.
    if (completion) {
        completion->type = ES_COMPLETION_THROW;
        completion->value = ESValue();
    }
    if (!App::IsGuiThread())
        return JS_FAILED;
    const QString name = EntryName(entry);
    CAbortableJSContext *context = GetContext(scriptId);
    if (!context || name.isEmpty() || ScriptOfEntry(entry) != scriptId) {
        ReportError(nullptr, QStringLiteral("failed to execute function ") + name +
                                 QStringLiteral(": script not loaded"));
        return JS_FAILED;
    }
    // Host arguments may take up at most half of the engine's stack capacity.
    if (arguments.size() > size_t(ES_STACK_CAPACITY / 2)) {
        ReportError(context, QStringLiteral("too many arguments for ") + name);
        return JS_FAILED;
    }
    ESObject *holder = context->global();
    ESObject *function = nullptr;
    for (const QString &part : name.split(QLatin1Char('.'))) {
        const ESProperty *property = holder ? holder->Own(context->InternName(part)) : nullptr;
        function = property && property->value.IsObject() ? property->value.u.object : nullptr;
        if (function && part != name.section(QLatin1Char('.'), -1))
            holder = function;
    }
    if (!function || !function->callCode) {
        ReportError(context, name + QStringLiteral(" is not a function"));
        return JS_FAILED;
    }
    // A method is called with its holder as this, so setActiveTask sees Threads; a plain global
    // function is passed null.
    ESObject *self = holder == context->global() ? nullptr : holder;
    ESCompletion done;
    // A call from inside a run (a host method calling back) keeps that run's clock.
    if (!context->isRunning())
        context->StartRun();
    try {
        done = context->CallOutermost(function, self, int(arguments.size()), arguments.data());
    } catch (const ESFatalError &error) {
        ReportError(context, name + QStringLiteral(": ") + error.message);
        return JS_FAILED;
    }
    if (completion)
        *completion = done;
    return ReportCompletion(scriptId, done);
}

int CJavaScriptManager::CallFunction(int scriptId, int entry, const QVariantList &arguments, QVariant *result)
{
    if (result)
        *result = QVariant();
    CAbortableJSContext *context = GetContext(scriptId);
    std::vector<ESValue> values;
    // Without a context the list stays empty, and CallEntry then reports that the script is not
    // loaded.
    if (context) {
        for (const QVariant &argument : arguments) {
            // Booleans and strings need their own cases because both can also convert to double:
            // the default would turn true into 1 and "12" into the number 12. Integers passed as
            // numbers are exact only up to 2^53.
            switch (argument.typeId()) {
            case QMetaType::Bool:
                values.push_back(ESValue::Boolean(argument.toBool()));
                break;
            case QMetaType::QString:
                values.push_back(context->NewString(argument.toString()));
                break;
            default:
                values.push_back(argument.canConvert<double>() ? ESValue::Number(argument.toDouble())
                                                               : ESValue());
            }
        }
    }
    ESCompletion done;
    if (CallEntry(scriptId, entry, values, &done) != JS_OK)
        return JS_FAILED;
    return ConvertResult(scriptId, done.value, result);
}

int CJavaScriptManager::ConvertResult(int scriptId, const ESValue &value, QVariant *result)
{
    CAbortableJSContext *context = GetContext(scriptId);
    if (!context)
        return JS_FAILED;
    if (value.IsString()) {
        if (result)
            *result = value.Text();
        return JS_OK;
    }
    if (value.IsNumber()) {
        if (result)
            *result = value.u.number;
        return JS_OK;
    }
    // The result keeps the invalid QVariant that CallFunction put there, which is how LoadScript
    // notices that no name was returned.
    if (!value.IsObject())
        return JS_OK; // undefined, null and booleans have no result form
    ESObject *array = value.u.object;
    if (array->cls != context->clsArray) {
        ReportError(context, QStringLiteral("function return value must be an array"));
        return JS_FAILED;
    }
    const ESProperty *length = array->Own(context->nLength);
    const double count = length && length->value.IsNumber() ? length->value.u.number : 0.0;
    // Written as a negation so that NaN is refused too. Exactly JS_MAX_LIST_RESULT elements are
    // still accepted, and an array without a numeric length counts as empty.
    if (!(count >= 0) || count > JS_MAX_LIST_RESULT) {
        ReportError(
            context,
            QStringLiteral("function return value has more than %1 elements").arg(JS_MAX_LIST_RESULT));
        return JS_FAILED;
    }
    QVariantList list;
    for (U32 i = 0; i < U32(count); ++i) {
        // The index may have no name in the engine, in which case the array can't hold it; such a
        // gap is converted from a default value, so later elements keep their positions.
        ESName *indexName = context->FindNameOfIndex(i);
        const ESProperty *element = indexName ? array->Own(indexName) : nullptr;
        // Only primitives: converting an object would run script code outside any run.
        if (element && element->value.IsObject()) {
            ReportError(context, QStringLiteral("function return value element %1 is not a number").arg(i));
            return JS_FAILED;
        }
        // ToUint32 wraps modulo 2^32 as in ECMAScript: -1 becomes 4294967295 and 4294967296
        // becomes 0.
        list.append(QVariant::fromValue(context->ToUint32(element ? element->value : ESValue())));
    }
    // Set only after the whole list has converted, so a bad element never leaves a partial result.
    if (result)
        *result = list;
    return JS_OK;
}
