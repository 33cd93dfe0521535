#pragma once

// The script plug-ins: an OS-awareness script (fills the RTOS window through Threads, reads the
// target through Debug and TargetInterface) and a disassembly script. Each runs in a context of
// its own with an execution time limit; the rest of the debugger calls their entry functions by
// entry index, with values (never by composing source text). GUI thread only: every entry
// answers JS_FAILED on any other thread.

#include "foundation/Types.h"
#include "script/engine/ESEngine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <map>
#include <memory>
#include <vector>

class CJavaScriptDasmClass;
struct INST_INFO;

// Script ids.
enum JS_SCRIPT_IDS : int
{
    JS_SCRIPT_OS = 0,
    JS_SCRIPT_DISASSEMBLY = 1,
    JS_SCRIPT_COUNT = 2,
};

// Entry functions by index; 0 to 7 belong to the OS script, 8 to 10 to the disassembly script.
enum JS_ENTRIES : int
{
    JS_ENTRY_INIT = 0,
    JS_ENTRY_UPDATE = 1,
    JS_ENTRY_GETREGS = 2,
    JS_ENTRY_GETTLS = 3,
    JS_ENTRY_GETNAME = 4,
    JS_ENTRY_GET_OS_NAME = 5,
    JS_ENTRY_GET_CONTEXT_SWITCH_ADDRS = 6,
    JS_ENTRY_SET_ACTIVE_TASK = 7,
    JS_ENTRY_DASM_INIT = 8,
    JS_ENTRY_PRINT_INST_ASM = 9,
    JS_ENTRY_GET_INST_INFO = 10,
    JS_ENTRY_COUNT = 11,
};

enum JS_RESULTS : int
{
    JS_OK = 0,
    JS_FAILED = -1,
};

// The preference's value out of the box: a script that never returns must not hang the GUI
// unless the user chose so.
constexpr U32 JS_DEFAULT_TIME_LIMIT_MS = 2000;
// The preference's value that sets no limit.
constexpr U32 JS_NO_TIME_LIMIT = 0;
// The most elements a script's list result is read to.
constexpr int JS_MAX_LIST_RESULT = 65536;

// A script context whose runs stop once they have taken longer than the time limit.
class CAbortableJSContext : public ESContext
{
public:
    // Starts the clock of the next run.
    void StartRun();
    // Whether the last run was stopped by the limit.
    bool WasStopped() const { return m_Stopped; }
    bool ContinueExecution() override;
    // The limit in milliseconds from the preference; JS_NO_TIME_LIMIT for none.
    static U32 GetTimeLimitMs();
    // The limit of the last run started.
    U32 limitMs() const { return m_LimitMs; }

private:
    // The clock is read every CLOCK_READ_INTERVAL questions: often enough to stop within a
    // millisecond, rarely enough to cost nothing beside the instructions.
    static constexpr U32 CLOCK_READ_INTERVAL = 256;
    U64 m_StartTime = 0;
    U32 m_LimitMs = JS_DEFAULT_TIME_LIMIT_MS;
    U32 m_Questions = 0;
    bool m_Stopped = false;
};

class CJavaScriptManager : public QObject
{
    Q_OBJECT

public:
    static CJavaScriptManager *GetInstance();

    // JS_OK when loaded; JS_FAILED (and reported) when the id is loaded already, or the file is
    // empty or unreadable, or its top level fails. A failed load leaves nothing registered.
    int LoadScript(int scriptId, const QString &path);
    int UnloadScript(int scriptId);
    int UnloadAll();
    bool IsLoaded(int scriptId) const;
    // Counts the loads that began: a script loaded again (even from the same path) has a new one.
    U64 GetLoadSerial() const { return m_LoadSerial; }
    // Whether the loaded script of the entry defines it (false while that script is unloaded).
    bool IsEntryPresent(int entry) const;
    QString GetOSName() const;
    QString GetScriptFilePath(int scriptId) const;
    static QString EntryName(int entry);
    static int ScriptOfEntry(int entry);

    // Calls an entry with values (numbers, texts, bools; anything else is undefined). JS_OK, or
    // JS_FAILED when the script is not loaded, the entry is not a function, the call threw, ran
    // past the time limit, failed inside the engine or answered a value that has no result form.
    // The result: an array becomes a list of unsigned ints, a text a QString, a number a double;
    // anything else leaves it invalid.
    int CallFunction(int scriptId, int entry, const QVariantList &arguments, QVariant *result);
    // The same with script values; the completion of the call (type thrown on every failure).
    int CallEntry(int scriptId, int entry, const std::vector<ESValue> &arguments, ESCompletion *completion);

    // The disassembly script's Disassembly class answers for one instruction: JS_OK when it
    // filled `info` (wrote `text`, at most size - 1 bytes and a NUL), JS_FAILED otherwise.
    // With `overrideOnly` only instructions matching a registered pattern reach the script.
    int GetInstInfo(U64 address, U32 count, U32 parameter, bool overrideOnly, INST_INFO *info);
    int PrintInstAsm(U64 address, U32 count, U32 parameter, bool overrideOnly, char *text, int size);

    // One error line: "<file>:<line>: <message>" for a script's context, else "script error: ...".
    void ReportError(ESContext *context, const QString &message);
    void ReportErrorAt(ESContext *context, int line, const QString &message);
    // The context of a loaded script; null when none.
    CAbortableJSContext *GetContext(int scriptId) const;
    // The host class object of a script by class name; null when none.
    ESClass *GetClass(int scriptId, const char *className) const;

private:
    CJavaScriptDasmClass *GetDasmClass();

    struct SCRIPT
    {
        QString Path;
        std::unique_ptr<CAbortableJSContext> Context;
        std::vector<ESClass *> Classes; // owned by the context
    };

    CJavaScriptManager() = default;
    int InstallClasses(int scriptId);
    int ExecuteText(int scriptId, const QString &text, ESCompletion *completion);
    // Reports a thrown completion; JS_OK for a normal one.
    int ReportCompletion(int scriptId, const ESCompletion &completion);
    void ProbeEntries(int scriptId);
    int ConvertResult(int scriptId, const ESValue &value, QVariant *result);

    std::map<int, SCRIPT> m_Scripts;
    std::map<int, QString> m_OsNames;
    U64 m_LoadSerial = 0;
    std::array<bool, JS_ENTRY_COUNT> m_EntryPresent{};
};

// Registers the disassembly hooks of the core support plug-in's host services: they reach the
// disassembly script on the GUI thread and answer -1 on any other thread, or while the script
// does not define the entry.
void JavaScriptManager_RegisterDasmHooks();
