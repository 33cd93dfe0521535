#pragma once

#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAction;

// The user-action table: one constant row per user command (menu entry, tool button,
// shortcut, console command, project-script function), ids 0 to 407 at the position of
// their id, then a sentinel row with id 408. A row with a prototype is a console command;
// a row with a script entry can also be called from a project script.
//
// The table is constant data, complete before start-up; only pAction changes, and only
// through the registry (commands/actions/ActionRegistry.h). Everything here is read on
// the GUI thread.

enum : int
{
    ACTION_COUNT = 408,            // rows 0..407
    ACTION_ID_SENTINEL = 408,      // id of the row returned for an id outside the table
    ACTION_NO_SYSVAR = 115,        // SysVarId of a row that sets no system variable
    ACTION_LEGACY_NAME_COUNT = 34, // pairs {older name, current name}
    ACTION_SHORTCUT_ALIAS_COUNT = 3,
};

// Ids other code names directly.
enum ACTION_ID : int
{
    ACTION_ID_FILE_OPEN = 2,
    ACTION_ID_EDIT_COPY = 19,
    ACTION_ID_EDIT_PREFERENCE = 21,
    ACTION_ID_EDIT_SYSVAR = 22,
    ACTION_ID_EDIT_DISPLAY_FORMAT = 25,
    ACTION_ID_EDIT_REFRESH_RATE = 26,
    ACTION_ID_EDIT_MEM_ZONE = 27,
    ACTION_ID_DEBUG_START = 39,
    ACTION_ID_DEBUG_STOP = 40,
    ACTION_ID_DEBUG_CONNECT = 41,
    ACTION_ID_DEBUG_DISCONNECT = 42,
    ACTION_ID_DEBUG_DOWNLOAD = 43,
    ACTION_ID_DEBUG_CONTINUE = 44,
    ACTION_ID_DEBUG_HALT = 45,
    ACTION_ID_DEBUG_RESET = 46,
    ACTION_ID_DEBUG_STEP_INTO = 47,
    ACTION_ID_DEBUG_STEP_OVER = 48,
    ACTION_ID_DEBUG_STEP_OUT = 49,
    ACTION_ID_DEBUG_SET_NEXT_PC = 50,
    ACTION_ID_DEBUG_SET_NEXT_STATEMENT = 51,
    ACTION_ID_DEBUG_RUN_TO = 52,
    ACTION_ID_DEBUG_SET_RESET_MODE = 53,
    ACTION_ID_DEBUG_SET_CONNECT_MODE = 54,
    ACTION_ID_DEBUG_READ_INTO_INST_CACHE = 55,
    ACTION_ID_DEBUG_IS_HALTED = 56,
    ACTION_ID_HELP_COMMANDS = 74,
    ACTION_ID_UTIL_SLEEP = 75,
    ACTION_ID_UTIL_LOG = 76,
    ACTION_ID_UTIL_LOG_HEX = 77,
    ACTION_ID_UTIL_ERROR = 78,
    ACTION_ID_SCRIPT_EXEC = 79,
    ACTION_ID_SCRIPT_DEFINE_CONST = 80,
    ACTION_ID_OS_ADD_CONTEXT_SWITCH_SYMBOL = 81,
    ACTION_ID_WINDOW_SHOW = 105,
    ACTION_ID_WINDOW_CLOSE = 106,
    ACTION_ID_WINDOW_CLOSE_ALL = 107,
    ACTION_ID_WINDOW_DOCK = 108,
    ACTION_ID_WINDOW_UNDOCK = 109,
    ACTION_ID_WINDOW_SET_DISPLAY_FORMAT = 110,
    ACTION_ID_WINDOW_CLEAR = 114,
    ACTION_ID_WINDOW_EXPAND_ALL = 115,
    ACTION_ID_WINDOW_COLLAPSE_ALL = 116,
    ACTION_ID_WINDOW_SHOW_FULL_SCREEN = 117,
    ACTION_ID_WINDOW_NEW_MEMORY = 118,
    ACTION_ID_WINDOW_NEW_REGISTERS = 119,
    ACTION_ID_WINDOW_ADD = 111,
    ACTION_ID_WINDOW_INSERT = 112,
    ACTION_ID_WINDOW_REMOVE = 113,
    ACTION_ID_WINDOW_NEW_WATCH = 120,
    ACTION_ID_WINDOW_WAIT_FOR_UPDATE = 121,
    ACTION_ID_WINDOW_EXPORT = 122,
    ACTION_ID_PROJECT_SET_OS_PLUGIN = 147,
    ACTION_ID_BREAK_GROUP_FIRST = 183, // Break.SetOnSrc; the Break group runs to 209
    ACTION_ID_BREAK_GROUP_EDIT = 203,  // Break.Edit: stores a record, posts no job
    ACTION_ID_BREAK_GROUP_LAST = 209,  // Break.SetCmdOnAddr
    ACTION_ID_TARGET_SET_REG = 210,
    ACTION_ID_TARGET_GET_REG = 211,
    ACTION_ID_TARGET_WRITE_U64 = 212,
    ACTION_ID_TARGET_WRITE_U32 = 213,
    ACTION_ID_TARGET_WRITE_U16 = 214,
    ACTION_ID_TARGET_WRITE_U8 = 215,
    ACTION_ID_TARGET_READ_U64 = 216,
    ACTION_ID_TARGET_READ_U32 = 217,
    ACTION_ID_TARGET_READ_U16 = 218,
    ACTION_ID_TARGET_READ_U8 = 219,
    ACTION_ID_TARGET_READ_MEMORY = 220,
    ACTION_ID_TARGET_FILL_MEMORY = 221,
    ACTION_ID_TARGET_SAVE_MEMORY = 222,
    ACTION_ID_TARGET_LOAD_MEMORY = 223,
    ACTION_ID_TARGET_SET_ACCESS_WIDTH = 224,
    ACTION_ID_TARGET_SET_ENDIANESS = 225,
    ACTION_ID_TARGET_LOAD_MEMORY_MAP = 226,
    ACTION_ID_TARGET_ADD_MEMORY_SEGMENT = 227,
    ACTION_ID_TARGET_POWER_ON = 228,
    ACTION_ID_TARGET_ERASE_CHIP = 229,
    ACTION_ID_REGISTER_ADDR = 230,
    ACTION_ID_EXEC_CONNECT = 231,
    ACTION_ID_EXEC_RESET = 232,
    ACTION_ID_EXEC_DOWNLOAD = 233,
    ACTION_ID_EXEC_COMMAND = 234,
    ACTION_ID_WATCH_QUICK = 259,
    ACTION_ID_WATCH_ADD = 260,
    ACTION_ID_WATCH_INSERT = 261,
    ACTION_ID_WATCH_REMOVE = 262,
    ACTION_ID_WATCH_DIALOG = 263,
};

// The script entry of a row: runs the action for a project script with its arguments
// already converted to texts and gives the action's result.
typedef I64 (*ACTION_SCRIPT_ENTRY)(int id, const QStringList &arguments);

// One row. Texts are ASCII; the flag bytes are 0 or 1, in this order.
struct USER_ACTION
{
    I32 Id;
    U8 IsCommand;              // listed by the help, echoed by the console
    U8 MayRepeat;              // may stand several times in a project's OnProjectLoad
    U8 KeepQuotes;             // arguments keep their double quotes
    U8 ResetAfterRun;          // the call state is cleared after a run without error
    U8 ShowsResult;            // the echo ends with " // returns " and the result
    U8 EchoAfterRun;           // echoed after the handler ran (else before)
    U8 UntypedArgs;            // a script evaluates the arguments without the declared types
    ACTION_SCRIPT_ENTRY Entry; // null when scripts cannot call the action
    const char *Shortcut;      // Qt's portable key text; "" for none
    const char *Prototype;     // "__api__ int Group.Name (...);"; "" for GUI-only rows
    const char *ArgLabels;     // Arguments column of the help
    const char *Description;   // status tip and Description column of the help
    const char *ToolTip;       // tool tip (the shortcut is appended when linked)
    const char *ObjectName;    // object name of the QAction the row binds to
    QAction *pAction;          // linked QAction (not owned); null while unlinked
    I32 SysVarId;              // system variable the action sets; ACTION_NO_SYSVAR for none
};

// The row of an id, or the sentinel for an id outside 0..407 (negative ids included).
const USER_ACTION &ACTION_GetInfo(int id);
// Whether an id names a row of the table (0..407).
inline bool ACTION_IsValidId(int id)
{
    return static_cast<unsigned>(id) < static_cast<unsigned>(ACTION_COUNT);
}

// The command name of the row's prototype ("File.Open"); empty without prototype.
QString ACTION_GetName(int id);
QString ACTION_GetPrototype(int id);
// Number of parameters the prototype declares ("(void)" and "()" declare none).
int ACTION_GetParamCount(int id);
// Whether parameter `index` is declared with "char" and "*". True for an id outside the
// table and for an unlinked row (the console then does not check kinds).
bool ACTION_IsStringParam(int id, int index);
// The first row whose command name equals `name` exactly; -1 when none.
int ACTION_FindIdByName(const QString &name);
// The other side of the first legacy pair naming the row's command (ignoring case); empty
// when none.
QString ACTION_GetLegacyName(int id);
// The prototype with the command name replaced by its legacy name; empty without one.
QString ACTION_GetLegacyPrototype(int id);
// The alternative key text of a shortcut ("Ctrl++" gives "Ctrl+="); empty when none.
QString ACTION_GetShortcutAlias(const QString &key);
// Copies of the rows, in id order, whose shortcut's alias equals `key`.
QList<USER_ACTION> ACTION_FindByShortcutAlias(const QString &key);
// The breakpoint state a breakpoint command sets (BP_STATES): 1 on, 0 off, 2 disabled,
// 5 unknown for any other id.
int ACTION_GetBreakStateOfAction(int id);
// The first row whose SysVarId is `sysVarId`; -1 when no row sets that variable.
int ACTION_FindBySysVar(int sysVarId);

// The 34 legacy pairs and the 3 shortcut aliases, in table order.
struct ACTION_NAME_PAIR
{
    const char *First;
    const char *Second;
};
const ACTION_NAME_PAIR *ACTION_GetLegacyPairs();
const ACTION_NAME_PAIR *ACTION_GetShortcutAliases();

// The script entry rows use until the script API supplies its own conversions and waits:
// runs the action through ACTION_ExecFromScript with the arguments.
I64 ACTION_DefaultScriptEntry(int id, const QStringList &arguments);

// Access of the registry to the link field (not for other callers).
USER_ACTION *ACTION_GetMutableRow(int id);
