#pragma once

// What the breakpoint records ask of the program, the project and the RTOS task list, each
// behind a small interface so that the records can be tried without them. By default the
// program model and the project's folder answer, and there is no task list.
//
// GUI thread only; the registered objects are kept by their owners until they are removed.

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

// The program's source files and the project's folder, as the user-file locations need them.
struct BREAKPOINT_FILE_SERVICES
{
    QStringList (*GetFilePaths)();              // the program's source files, absolute
    QList<U32> (*GetFileNumbers)();             // in the order of GetFilePaths
    I32 (*FindFileByName)(const QString &name); // the first file of a bare file name; -1 none
    QString (*GetProjectDir)();                 // empty when no project is open
};

// Null restores the program model and the open project.
void BreakpointFiles_SetServices(const BREAKPOINT_FILE_SERVICES *services);

// The file form of a valid source location: its path relative to the project's folder (with "/"
// separators; absolute when the file lies outside it or no project is open), ":" and the line,
// and ":" with the column when it is not 0. Empty for an invalid location or an unknown file.
QString BreakpointFiles_LocationText(const CSrcLoc &loc);

// Reads a location text back: a path (relative to the project's folder, or absolute) names
// exactly that file, a bare file name the first file of that name (lines written by older
// versions), and a text that is no "file:line" is read as a symbol name. Hexadecimal digits alone
// ("add", "face") are a symbol, never an address. Gives an invalid location when nothing fits.
CSrcLoc BreakpointFiles_ParseLocation(const QString &text);

// An address as the user file writes it: "0x" and at least one hexadecimal digit, nothing else.
// False for any other text (a symbol made of hexadecimal digits included).
bool BreakpointFiles_ReadAddress(const QString &text, U64 *address);

// One row of the RTOS window's task list, as the breakpoint properties dialog offers it.
struct BREAKPOINT_TASK
{
    QString Name;
    U64 Id = 0;
    bool IsCurrent = false; // the task that runs now
};

// The task list of the RTOS window, as a breakpoint's task filter asks it.
class IBreakpointTaskList
{
public:
    virtual ~IBreakpointTaskList() = default;
    // Refreshes the list and gives the id of the task that runs now; false when there is none.
    virtual bool GetCurrentTaskId(U64 *id) = 0;
    // The id of the task with exactly this name; false when no task bears it.
    virtual bool FindTaskId(const QString &name, U64 *id) = 0;
    // Refreshes the list and gives its rows in order; none while no OS awareness runs.
    virtual QList<BREAKPOINT_TASK> GetTasks() { return {}; }
};

// Null: no task window, so every task filter matches.
void BreakpointTasks_SetList(IBreakpointTaskList *list);
IBreakpointTaskList *BreakpointTasks_GetList();

// The location texts of a code breakpoint or tracepoint. File form: the source location's file
// form when it is valid, else "0x" and the address with twice the address size in digits. Display
// form: the function's name when the line is its first, else "name:line", else the address
// without prefix in blocks of four.
QString Breakpoint_FileLocation(const CSrcLoc &loc, U64 address);
QString Breakpoint_DisplayLocation(const CSrcLoc &loc, U64 address);

// Twice the target's address size in bytes, or 0 while no core is known.
int Breakpoint_AddressDigits();
// An address in upper-case hexadecimal with twice the address size in digits, or as many as it
// needs when that is more (an address is never cut); with blocks, in blocks of four when the
// digit count is 8 or 16 and a separator is chosen.
QString Breakpoint_AddressText(U64 address, bool prefix, bool blocks);
