#pragma once

#include <QString>
#include <QStringList>

// Edits the settings inside the project script's OnProjectLoad in place: removes the lines of
// the commands concerned, sorts new command lines into the two sections the generator opens
// with their titles ("Dialog-generated settings", "User settings"), inserts and re-indents
// them, recompiles the script and writes the file. Everything else of the text stays byte for
// byte as it was.
//
// The text is read with the interpreter's own lexer: a name, brace or command inside a comment
// or a string literal is not taken for code.
//
// Removal keys: a command name ("Project.SetDevice") removes every line holding a call of
// exactly that command; "<command>.*<NAME>" ("Edit.SysVar.*VAR_RESET_MODE") removes the calls
// of that command whose first argument is the name NAME. Commented-out lines are kept.
//
// GUI thread only: the host's script text and the pending text below are used without locks.

enum PROJPATCH_SECTION : int
{
    PROJPATCH_SECTION_DIALOG = 0,
    PROJPATCH_SECTION_USER = 1,
};

enum PROJPATCH_STATUS : int
{
    PROJPATCH_OK = 0,
    PROJPATCH_NOT_FOUND = -1,
};

// Separates a command name from the first-argument name in a removal key.
inline constexpr char PROJPATCH_KEY_ARG_SEPARATOR[] = ".*";

// The one entry of every save-to-project service: patches the host's script text, recompiles
// it and writes it to `filePath` when that file exists. False when nothing could be patched or
// written (reported through ProjPatch_ReportWriteError; the file is left as it was).
bool ProjPatch_Apply(const QString &filePath, bool prepend, const QStringList &newLines,
                     const QStringList &removalKeys);
// PROJPATCH_OK with the body's start (behind the line break after "{") and end (the closing
// "}"), or PROJPATCH_NOT_FOUND.
int ProjPatch_FindOnProjectLoad(const QString &text, int *start, int *end);
bool ProjPatch_RemoveCmdLines(QString &text, const QStringList &removalKeys);
void ProjPatch_SplitCmdLines(const QStringList &lines, QStringList *dialogLines, QStringList *userLines);
bool ProjPatch_InsertCmdLines(QString &text, bool prepend, PROJPATCH_SECTION section,
                              const QStringList &lines);
// The command name of each line; lines without one give nothing.
QStringList ProjPatch_GetCmdNames(const QStringList &lines);
// Whether `line` is one call statement "Name (args);" and nothing else (no second statement,
// comment or line break), so that writing it cannot change the script around it.
bool ProjPatch_IsSingleCall(const QString &line);
// The dialog-managed command names: the lines that go into the dialog section.
QStringList ProjPatch_GetDialogCommandNames();
// Shows the warning box and logs message 80 with the reason.
void ProjPatch_ReportWriteError(const QString &reason);

// The script text that patching works on: a text patched while a script function ran (and so
// not yet compiled), else the host's. Saving the project writes this text.
QString ProjPatch_GetCurrentText();
// Forgets a pending text (the project is closed or another one loaded).
void ProjPatch_DropPending();
// Compiles a pending text once no script call is in progress: PROJPATCH_OK when none is left.
int ProjPatch_CompilePending();

// ---- Removal sets of the save-to-project services

QString ProjPatch_GetSysVarKey(int sysVarId);
QStringList ProjPatch_GetProbeSettingsKeys();
QStringList ProjPatch_GetTraceSettingsKeys();
QStringList ProjPatch_GetSystemSettingsKeys();
QStringList ProjPatch_GetMemoryMapKeys();
