#pragma once

#include "foundation/Types.h"

#include <QString>
#include <QVariantList>

// The project-script host: the one compiled project script of the process. It compiles a text
// or a project file with the interpreter (every named constant, system-variable name, colour
// and font key and every script-callable command registered first), calls script functions
// and the project's event handlers, keeps the last error with its line and column, writes the
// script back and tells whether the file changed on disk.
//
// GUI thread only, no lock. Re-entry comes from nested event loops (a command that waits
// pumps events): calls nest up to a limit, and a compile waits for running calls to return.
// The working directory is never changed: relative paths resolve against ProjScript_GetDir.

// The project's event handlers, by id.
enum SCRIPT_FUNC_IDS : int
{
    SCRIPT_FUNC_ON_PROJECT_LOAD = 0,
    SCRIPT_FUNC_ON_STARTUP_COMPLETE = 1,
    SCRIPT_FUNC_TARGET_RESET = 2,
    SCRIPT_FUNC_BEFORE_TARGET_RESET = 3,
    SCRIPT_FUNC_AFTER_TARGET_RESET = 4,
    SCRIPT_FUNC_DEBUG_START = 5,
    SCRIPT_FUNC_TARGET_CONNECT = 6,
    SCRIPT_FUNC_BEFORE_TARGET_CONNECT = 7,
    SCRIPT_FUNC_AFTER_TARGET_CONNECT = 8,
    SCRIPT_FUNC_TARGET_DOWNLOAD = 9,
    SCRIPT_FUNC_BEFORE_TARGET_DOWNLOAD = 10,
    SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD = 11,
    SCRIPT_FUNC_BEFORE_TARGET_DISCONNECT = 12,
    SCRIPT_FUNC_AFTER_TARGET_DISCONNECT = 13,
    SCRIPT_FUNC_AFTER_TARGET_HALT = 14,
    SCRIPT_FUNC_BEFORE_TARGET_RESUME = 15,
    SCRIPT_FUNC_ON_SNAPSHOT_LOAD = 16,
    SCRIPT_FUNC_ON_SNAPSHOT_SAVE = 17,
    SCRIPT_FUNC_ON_ERROR = 18,
    SCRIPT_FUNC_COUNT = 19,
};

// Results of the host's operations (a run's own code passes through unchanged).
enum PROJSCRIPT_STATUS : int
{
    PROJSCRIPT_OK = 0,
    PROJSCRIPT_FAILED = -1,        // nothing compiled, compile failed, the run raised an error
    PROJSCRIPT_NO_FUNCTION = -2,   // empty name, no such script function, unknown handler id
    PROJSCRIPT_BAD_PROTOTYPE = -3, // a handler prototype without a name
    PROJSCRIPT_SYNTAX_ERROR = -4,  // the script failed earlier
    PROJSCRIPT_CALL_LEVEL = -5,    // too many calls in progress
    PROJSCRIPT_TOO_MANY_ARGS = -6, // more than PROJSCRIPT_MAX_ARGS arguments
    PROJSCRIPT_CLOSING = -7,       // the script is closing or being compiled: the call was not made
    PROJSCRIPT_RELOADED = 1,       // ProjScript_ReloadIfChanged handled a changed file
};

enum : int
{
    PROJSCRIPT_MAX_ARGS = 7,           // arguments of one ProjScript_CallFunc
    PROJSCRIPT_MAX_CALLS = 10,         // calls already in progress when another one is refused
    PROJSCRIPT_WAIT_CALLS_MS = 100000, // how long a compile waits for running calls
    // While a call computes, its GUI's events are pumped for at most PROJSCRIPT_PUMP_SLICE_MS
    // once PROJSCRIPT_PUMP_INTERVAL_MS have passed since the last pump (between statements).
    PROJSCRIPT_PUMP_INTERVAL_MS = 25,
    PROJSCRIPT_PUMP_SLICE_MS = 5,
    PROJSCRIPT_RUNNING_NOTICE_MS = 2000, // a call this old is shown to the user, who may stop it
};

// ---- Compiling and files

int ProjScript_Load(const QString &filePath);
int ProjScript_CompileFile(const QString &filePath);
int ProjScript_Compile(const QString &text);
// 0 unchanged or missing, PROJSCRIPT_RELOADED when a changed file was handled (compiled, or
// the reason it was not in the last error). OnProjectLoad is not run.
int ProjScript_ReloadIfChanged();
// True when the file's bytes differ from the compiled text's UTF-8 bytes.
bool ProjScript_IsFileChanged();
// Writes `text` (empty: the compiled text) as UTF-8, atomically: 0, or -1 with the reason
// logged and the last error set; a failed write leaves the file as it was.
int ProjScript_WriteFile(const QString &filePath, const QString &text);
void ProjScript_SetFilePath(const QString &filePath);
QString ProjScript_GetFilePath();
QString ProjScript_GetDir();
QString ProjScript_GetText();

// ---- Calling

// Calls a script function with at most 7 arguments (texts are passed as strings, numbers as
// integers); `*result` (may be null) gets its return value. PROJSCRIPT_OK or a status.
// An outermost call starts clean: an error or abort that ended an earlier call does not stop
// it. Every error raised during a run is logged as an error, "Script error in NAME at line N:
// TEXT", and ends that call alone; only a failed compile (or a missing OnProjectLoad) stops
// every later call.
int ProjScript_CallFunc(const QString &name, int callTag, const QVariantList &arguments = {},
                        I64 *result = nullptr);
// The number of parameters the script function `name` declares; PROJSCRIPT_NO_FUNCTION when
// the compiled script has no such function, PROJSCRIPT_FAILED when nothing is compiled.
int ProjScript_GetFuncParamCount(const QString &name);
int ProjScript_CallEventHandler(int id);
bool ProjScript_HasEventHandler(int id);
// The handler's name and template prototype ("void OnProjectLoad (void);"); empty above 18.
QString ProjScript_GetFuncName(int id);
QString ProjScript_GetHandlerPrototype(int id);
// The last error, white space simplified, one final "." removed, with " at line L, column C".
QString ProjScript_GetLastError();
void ProjScript_SetMissingHandlerError(int id);
// 0 when no call is left in progress, else -1 (after PROJSCRIPT_WAIT_CALLS_MS).
int ProjScript_WaitForAllScriptFunctionsToReturn();

// ---- Life cycle

// Forgets the compiled script. While a call is in progress it only stops the script.
void ProjScript_Free();
// Sets the closing flag and asks a running script to stop at its next statement.
void ProjScript_Stop();
// Asks the running call to stop at its next statement or host call (the user's abort); later
// calls run as usual.
void ProjScript_AbortCall();
// True while a call is in progress and it was asked to stop (abort or closing): waits and
// pauses inside it end at once.
bool ProjScript_IsStopping();
void ProjScript_AddConstant(const char *name, I64 value);
bool ProjScript_HasSyntaxError();
// Whether the script is being closed (its project is about to close): no call runs then.
bool ProjScript_IsClosing();
int ProjScript_GetCallLevel();
int ProjScript_GetCallTag();

// ---- The GUI while calls run

// What the GUI does while calls run; the main window registers them at start-up. Any of them
// may be null. Without Pump a computing script keeps the GUI thread until it returns.
struct PROJSCRIPT_RUN_HOOKS
{
    void (*Begin)() = nullptr;         // an outermost call starts
    void (*Pump)(int maxMs) = nullptr; // process the GUI's events for at most maxMs
    void (*End)() = nullptr;           // the outermost call returned
};
void ProjScript_SetRunHooks(const PROJSCRIPT_RUN_HOOKS &hooks);

// ---- Texts given to script API entries

// True when `pointer` is a NUL-terminated text wholly inside the compiled script's heap.
// Otherwise logs "String argument expected" naming the command of the entry's tag, with the
// pointer, and gives false.
bool ProjScript_CheckStringArg(const void *pointer, const char *entryTag);
// "VAPI::FileOpenGen" gives "FileOpen".
QString ProjScript_GetCommandName(const char *entryTag);

// ---- OnError

// Hands every error logged on the GUI thread to the script's OnError handler (with the text
// as its argument); an error logged while OnError runs is not handed on again. Start-up
// installs it once.
void ProjScript_InstallErrorHook();
void ProjScript_OnLoggedError(const QString &text);

// ---- Seams (tests)

// The compiled script's heap (PSCRIPT_HEAP_SIZE bytes); null when none.
const void *ProjScript_GetHeap();
// The step limit of the compiled script's calls; each compile starts with the default.
void ProjScript_SetStepLimit(U64 limit);

// Makes the host's pumping loops end and stops a running script: the application is closing.
typedef bool (*PROJSCRIPT_CLOSING_QUERY)();
void ProjScript_SetClosingQuery(PROJSCRIPT_CLOSING_QUERY query);
