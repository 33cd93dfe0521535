#pragma once

// What the main window's plug-in events ask of the script plug-in manager, of the host of
// native RTOS-awareness libraries and of the RTOS window. Those subsystems register their
// answers here; until one is registered (and in tests that register a fake) the events treat
// every script as defining no function and no native library as loaded. GUI thread only.

// Kinds of script plug-ins.
enum PLUGIN_SCRIPT_KINDS : int
{
    PLUGIN_SCRIPT_OS = 0,          // RTOS awareness
    PLUGIN_SCRIPT_DISASSEMBLY = 1, // instruction texts and analysis
};

// The script functions the events call by number.
enum PLUGIN_SCRIPT_FUNCTIONS : int
{
    PLUGIN_SCRIPT_FUNC_OS_INIT = 0,          // the OS script's "init"
    PLUGIN_SCRIPT_FUNC_DISASSEMBLY_INIT = 8, // the disassembly script's "init"
};

// Kinds of the plug-in signals' type argument.
enum PLUGIN_TYPES : int
{
    PLUGIN_TYPE_CORE = 0,      // the target core support plug-in
    PLUGIN_TYPE_NATIVE_OS = 1, // a native RTOS-awareness library
};

struct MAINWINDOW_PLUGIN_SERVICES
{
    // Whether the loaded script of a kind defines the numbered function.
    bool (*ScriptDefines)(int scriptKind, int function);
    // Calls the numbered function without arguments; -1 when the script raised an exception.
    int (*CallScript)(int scriptKind, int function);
    // Whether the loaded native library offers OnInit, and the call of it (its result).
    bool (*NativeHasOnInit)();
    int (*NativeOnInit)();
    // End and (once per debug session) start of the native library's debug session.
    void (*NativeDebugEnd)();
    void (*NativeDebugStart)();
    // The RTOS window's task-list update; with `forced` false only while it is visible.
    void (*UpdateTaskList)(bool forced);
    // Unloads the script of a kind and frees its objects.
    void (*UnloadScript)(int scriptKind);
    // Loads the script of a kind from a resolved path; 0, or -1 (reported in the log).
    int (*LoadScript)(int scriptKind, const QString &path);
};

// Registers the services (null: none); the caller keeps the record alive while registered.
void MainWindow_SetPluginServices(const MAINWINDOW_PLUGIN_SERVICES *services);
const MAINWINDOW_PLUGIN_SERVICES *MainWindow_GetPluginServices();

// Unloads the script plug-in of a PLUGIN_SCRIPT_KINDS kind before another is loaded; 0.
int MainWindow_UnloadPluginScript(int scriptKind);
