#pragma once

// The core support plug-in host: chooses the plug-in library for the selected core, loads and
// binds it, exchanges the function tables, reads and checks the static core information and
// releases it again. Two layers: the setup layer (CorePlugin_*), which the main window calls
// on the GUI thread, and the library layer (Core::), which holds the loaded library.
//
// A library is loaded only from the install's plug-in folder or from a path the user chose or
// approved; a path that a project names elsewhere needs the user's consent, and a relative
// path is never resolved against the current folder. The path loaded is logged.

#include "device/common/CoreApiLock.h"
#include "foundation/Messages.h"
#include "foundation/TrackedMutex.h"
#include "foundation/Types.h"
#include "platform/core/common/core_plugin_api.h"

#include <QString>

class ICoreHostDevice;

// ---- Results of the setup layer

enum : int
{
    CORE_SETUP_LOADED = 0,       // loaded and initialised
    CORE_SETUP_UNCHANGED = 1,    // the loaded plug-in needed no change
    CORE_SETUP_RECONFIGURED = 2, // reconfigured in place
    CORE_SETUP_FAILED = -1,      // failed, or no plug-in
};

// What the host asks of the user. The GUI registers it at start-up; without it (or while the
// interactive flag is clear) nothing is asked and a path that needs the user is refused.
struct CORE_PLUGIN_USER_INTERFACE
{
    // A file selection dialog with title, message and icon name: true with `*path` when the
    // user confirmed a file.
    bool (*ChooseFile)(const QString &title, const QString &message, const QString &iconName, QString *path);
    // Whether the library at `path`, outside the install's plug-in folder, may be loaded.
    bool (*ConfirmLoad)(const QString &path);
};
void CorePlugin_SetUserInterface(const CORE_PLUGIN_USER_INTERFACE *userInterface);

// The byte orders of the selected device (0 little, 1 big). Without a query the device's own
// are used, and little-endian while there is no device.
typedef void (*CORE_BYTE_ORDER_QUERY)(int *dataEndian, int *codeEndian);
void CorePlugin_SetByteOrderQuery(CORE_BYTE_ORDER_QUERY query);

// Set by the caller of the setup: true when a dialog may be shown.
void CorePlugin_SetInteractive(bool interactive);
bool CorePlugin_IsInteractive();

// The plug-in path that the project names (Project.SetCorePlugin); empty for none. The
// project layer passes `approved` when the user has trusted the project's folder.
void CorePlugin_SetProjectPath(const QString &path, bool approved = false);
QString CorePlugin_GetProjectPath();

// The folders the default plug-ins are looked for in, all below the install folder: the
// install's "Plugins/Core", then the build tree's and the installed tree's plug-in folder.
// An override (tests, a relocated install) replaces the list; empty restores it.
QStringList CorePlugin_GetPluginDirs();
void CorePlugin_SetPluginDir(const QString &dir);

// File name of the default plug-in of a core family ("libQuorelARM.so"); empty when none.
QString CorePlugin_GetDefaultFileName(int coreId);

// Loads or reconfigures the plug-in for a core id (CORE_SETUP_*).
int CorePlugin_Setup(int coreId);
// Results of CorePlugin_Reconfigure.
enum : int
{
    CORE_RECONFIGURE_DONE = 0,
    CORE_RECONFIGURE_UNCHANGED = 1,
    CORE_RECONFIGURE_FAILED = -1, // failed, or no plug-in is active
};
// Reconfigures the loaded plug-in after a change of byte order or of the register-name and
// pseudo-instruction preferences (CORE_RECONFIGURE_*).
int CorePlugin_Reconfigure();
// Releases the plug-in; 0 released.
int CorePlugin_Deinit();
// Loads and initialises the library named in an init record; 0 or -1.
int CorePlugin_Init(const CORE_PLUGIN_INIT_INFO *info);
// The plug-in path to use, into a buffer of CORE_PLUGIN_PATH_SIZE bytes: 0 found, -1 none
// (buffer emptied).
int CorePlugin_ResolvePath(int coreId, char *path);
// The default path of a core family into a buffer of CORE_PLUGIN_PATH_SIZE bytes; 0 or -1.
int CorePlugin_GetDefaultPath(int coreId, char *path);
// Whether a plug-in is loaded and initialised.
bool CorePlugin_IsActive();
// Core id and path of the loaded plug-in (0 and empty when none).
int CorePlugin_GetCoreId();
QString CorePlugin_GetPath();
// The library the last CorePlugin_Setup chose, also when it failed to load; empty when it
// found none.
QString CorePlugin_GetLastSetupPath();
// Forgets the project path, the user's choices and approvals, and the interactive flag
// (a new session; tests).
void CorePlugin_ResetSession();

// ---- Library loading

typedef I32 (*DLL_LOG_FUNC)(const char *text, MSG_FLAGS flags);
// The log function of the loading helpers; the application's filtered sink by default.
void DLL_SetLogFunc(DLL_LOG_FUNC logFunc);
// Loads a library with every symbol bound at once and kept local; null on failure (logged).
void *DLL_Load(const char *path);
// Address of an export; null for a null handle or a missing export (logged).
void *DLL_GetFunction(void *library, const char *name);
void DLL_Free(void *library);

// ---- The library layer

// Set up and torn down with the plug-in by the modules that size themselves by the static
// core information (caches, analysis). Setup returns 0 or -1; `reinit` tells a
// reconfiguration of the same library.
struct CORE_MODULE_HOOKS
{
    int (*Setup)(bool reinit);
    void (*Invalidate)();
    void (*Release)();
};

// What a call into the plug-in's slots needs, taken in the target engine's lock order:
// the device's global lock, unless the calling thread holds the program-model lock without
// it (such a thread must never wait for the device lock); then the program-model lock (the
// slots call back into host services that query the model); then the API lock. A thread
// that already holds the API lock has taken the others before and only re-enters it.
// Every wait is a plain wait: with one order no holder waits for a later waiter.
//
// A slot that only reads host services (analysis, disassembly, formatting, names, types,
// unwinding over the frame sets) is called with CORE_CALL_HOST_ONLY: off the device thread it
// then skips the device's lock, so the GUI never waits for a step or a download for answers
// the host already has. Target reads its callbacks ask for are refused there and counted
// (CoreHost_RefusedTargetReads); the caller may post the call to the device thread.
enum CORE_CALL_REACH : int
{
    CORE_CALL_MAY_REACH_TARGET = 0, // the slot may talk to the probe
    CORE_CALL_HOST_ONLY = 1,
};

class CCoreCallLock
{
public:
    explicit CCoreCallLock(int reach = CORE_CALL_MAY_REACH_TARGET);
    ~CCoreCallLock();
    CCoreCallLock(const CCoreCallLock &) = delete;
    CCoreCallLock &operator=(const CCoreCallLock &) = delete;

    // Whether the calling thread may wait for the device's global lock: it holds it
    // already, or holds neither the program-model lock nor the API lock. A plug-in callback
    // reads the target only then.
    static bool MayWaitForDeviceLock();

private:
    ICoreHostDevice *m_Device = nullptr;
    bool m_Model = false;
};

namespace Core {

int Init(const CORE_PLUGIN_INIT_INFO *info);
int Reinit(const CORE_PLUGIN_INIT_INFO *info);
int Deinit();
int LoadPlugin(const CORE_PLUGIN_INIT_INFO *info);
int BindExports();
int ExchangeAPIs(int coreId);
int UnloadPlugin();

// Registers a dependent module (at most 16); registering the same hooks again does nothing.
void RegisterModule(const CORE_MODULE_HOOKS *hooks);
void UnregisterModule(const CORE_MODULE_HOOKS *hooks);

bool IsInitialized();
// The plug-in's slot table while initialised, else null. Test a slot before calling it.
const CORE_PLUGIN_API *GetAPI();
// The slot table of the loaded library, also while it is being set up (the module hooks run
// before the plug-in counts as initialised); null when none is loaded. Callers hold the API
// lock.
const CORE_PLUGIN_API *GetLoadedAPI();
// The static core information; after a release all zero with alignment 2 and lengths 1.
const CORE_STATIC_INFO &GetStaticInfo();
// The init record of the loaded plug-in.
const CORE_PLUGIN_INIT_INFO &GetInitInfo();

// Register-number maps: probe index of a core register and core register of a probe index;
// -1 when none.
int GetProbeRegIndex(U32 coreReg);
int GetCoreRegIndex(U32 probeIndex);
// The register-read list: RegCount probe register indexes that each user fills before use;
// null while no plug-in is loaded.
U32 *GetRegReadList();
U32 GetRegReadListSize();
// The current register set (RegCount values); null while no plug-in is loaded.
CORE_REG_SET *GetCurrentRegSet();
// Frame register set 0 or 1: PREF_CALLSTACK_DEPTH_LIMIT frame tables of MaxUnwindRegIndex+1
// registers each; null while none exist.
CORE_REG_SET *GetFrameRegSet(int set);
U32 GetFrameRegSetDepth();
// Replaces both frame register sets by sets of `frames` tables (at least 1) for `registers`
// registers (at least 1), every value 0 and every status unknown: 0.
int AllocFrameSets(U32 frames, U32 registers);
void FreeFrameSets();

} // namespace Core
