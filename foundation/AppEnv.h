#pragma once

#include "foundation/Types.h"
#include "foundation/Version.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// Where the program lives and what it is called: product texts, the installation
// folder and its subfolders, the per-user data folder, environment references in
// paths, and the few services of higher layers (the project, the user commands)
// that the foundation reaches through functions those layers register.
namespace App {

// ---- Product texts

enum : int
{
    VERSION_MAJOR = TELVO_VERSION_MAJOR,
    VERSION_MINOR = TELVO_VERSION_MINOR,
    VERSION_REVISION = TELVO_VERSION_PATCH,
};

// "Morvex": organisation name of the settings store and of the user-data folder.
QString GetMakerName();
// "Telvo", then " - The Vorta Debugger" with the subtitle, then " " and the version text.
QString GetTitle(bool withVersion = false, bool withSubtitle = false);
// "V3.22e": major, "." and the minor number with two digits, then the revision letters.
QString GetVersionString();
// "" for n < 1, "a".."z" for 1..26, then "z" and two digits of n - 26 (27 gives "z01").
QString GetRevisionLetters(int n);
// Creation (else last modification) date "yyyy-MM-dd" and time "hh:mm:ss" of the executable.
QString GetFileDate();
QString GetFileTime();

// ---- GUI thread

// Remembers the calling thread as the GUI thread; start-up calls it once.
void RecordGuiThread();
// Whether the caller runs on the recorded GUI thread (before the record: the thread of
// the Qt application object, false without one).
bool IsGuiThread();

// ---- Folders ("/" separators; the subfolders end with "/")

// Canonical folder of the executable; computed once (empty while it is being computed).
QString GetInstallDir();
QString GetAppBundleDir();
QString GetConfigDir();      // <install>/Config/
QString GetLibraryDir();     // <install>/Lib/
QString GetPeripheralsDir(); // <install>/Config/Peripherals/
QString GetCpuDir();         // <install>/Config/CPU/
QString GetDocDir();         // <install>/Doc/
QString GetPluginDir();      // <install>/Plugins/
// The per-user data folder: the generic data location (~/.local/share) + "/Morvex/Telvo".
QString GetUserDataDir();
QString GetCurrentDir();
// The working folder saved at start-up (SaveStartupDir); empty before.
QString GetStartupDir();
void SaveStartupDir();

// The program's arguments without the program name.
QStringList GetArguments();

// ---- The project, asked through the project layer

typedef QString (*APP_PROJECT_TEXT_QUERY)();
// The project layer registers its queries of the open project's folder and program file.
void SetProjectQueries(APP_PROJECT_TEXT_QUERY projectDir, APP_PROJECT_TEXT_QUERY programFilePath);
// Folder of the open project file; empty without a project (or before the project layer registered).
QString GetProjectDir();
// Path of the open program file; empty when none.
QString GetProgramFilePath();

// ---- File dialogs and the file browser

// Start folder of a file dialog for `fileName`: the folder of an existing file, else by the
// file's kind the peripherals, document or plug-in folder, else the project folder, else home.
QString GetDefaultDirForFile(const QString &fileName);
QString GetDefaultDir();

// How ShowInFileBrowser asks the desktop's file manager to show `path` selected: a program
// and its argument list (never a shell command line).
void GetFileBrowserCommand(const QString &path, QString *program, QStringList *arguments);
// Shows a file selected in its folder, or a folder, in the desktop's file browser; when the
// file manager does not answer, opens the folder instead. The path is passed as an argument,
// never through a shell.
void ShowInFileBrowser(const QString &path);
// Replaces the start of the file browser's program (tests watch the argument list there);
// null puts the real start back. GUI thread.
typedef void (*APP_FILE_BROWSER_LAUNCHER)(const QString &program, const QStringList &arguments);
void SetFileBrowserLauncher(APP_FILE_BROWSER_LAUNCHER launcher);

// ---- Environment references ("$(NAME)", "%NAME%", "$NAME")

// The value of the variable the reference names; empty when it is not set.
QString GetEnvVar(const QString &reference);
// The next reference in `text` at or after `*position` ("$(" is looked for before "%"),
// opener and closer included; `*position` moves behind it. Empty and `*position` unchanged
// when there is none.
QString FindEnvReference(const QString &text, int *position);

// ---- Preferences and system variables through the user commands

// Runs a user action by id with up to eight text arguments; the command layer registers it.
typedef I64 (*APP_ACTION_EXECUTOR)(int actionId, const QStringList &arguments);
void SetActionExecutor(APP_ACTION_EXECUTOR executor);
// Runs a user action through the registered executor; false when none is registered.
bool ExecAction(int actionId, const QStringList &arguments);

// Presetting the arguments of a later call and triggering an action, for windows that run
// actions from context menus and dialogs; the command layer registers both.
typedef void (*APP_ACTION_ARGS_SETTER)(int actionId, const QVariantList &values);
typedef I64 (*APP_ACTION_TRIGGER)(int actionId);
void SetActionArgsSetter(APP_ACTION_ARGS_SETTER setter);
void SetActionTrigger(APP_ACTION_TRIGGER trigger);
// Presets the arguments (the valid values, in order); false when no setter is registered.
bool SetActionArgs(int actionId, const QVariantList &values);
// Triggers the action: 0 when it ran, -1 when it could not or no trigger is registered.
I64 TriggerAction(int actionId);

enum : int
{
    ACTION_EDIT_PREFERENCE = 21, // "Edit.Preference"
    ACTION_EDIT_SYSVAR = 22,     // "Edit.SysVar"
    ACTION_EDIT_COLOR = 23,      // "Edit.Color"
    ACTION_EDIT_FONT = 24,       // "Edit.Font"
    SYSVAR_LAST_ID = 115,        // SYSVAR_COUNT - 1
};

// Sets preference or system variable `id` to `value` through "Edit.Preference" or
// "Edit.SysVar". False for an id above 114 or when the commands are not available.
bool EditPreference(int id, I64 value, int flag1, int flag2);
bool EditSysVar(int id, I64 value, int flag);

} // namespace App
