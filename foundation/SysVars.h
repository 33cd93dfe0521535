#pragma once

#include "foundation/SysVarTypes.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

// The system-variable table: 116 named settings with fixed ids (project scripts know
// each name as a constant whose value is its id, so ids never change).
//
//  - ids 0-39 (VAR_...): debugger and connection settings and state flags, set with
//    Edit.SysVar, not kept between runs; the rows with ProjectFlag 1 are written to
//    the project when they differ from their default.
//  - id 40 (PREF_ASK_MAX_SYM_MEMBERS): named like a preference but never saved.
//  - ids 41-115 (PREF_...): user preferences, set with Edit.Preference and the
//    preferences dialog, kept in the settings store between runs.
//
// Other code reads a setting through its row's Value pointer. Rows 21-23 keep their
// value in the device engine's configuration block (see "Device seam" below).
// Everything here is used from the GUI thread only; there is no lock.

enum SysVarId : int
{
    VAR_ACCESS_WIDTH = 0,
    VAR_ALLOW_BMA_EMULATION = 1,
    VAR_BREAK_AT_THIS_SYMBOL = 2,
    VAR_STARTUP_COMPLETION_POINT = 3,
    VAR_MEM_ZONE_RUNNING = 4,
    VAR_BREAK_AT_THIS_PC = 5,
    VAR_STARTUP_COMPLETION_PC = 6,
    VAR_INITIAL_PROGRAM_OP_COMPLETE = 7,
    VAR_STARTUP_COMPLETE = 8,
    VAR_FLAG_ATTACHED = 9,
    VAR_CONNECTED = 10,
    VAR_BREAKPOINT_TYPE = 11,
    VAR_CONNECT_MODE = 12,
    VAR_RUN_TO_SYMBOL_DONE = 13,
    VAR_HSS_SPEED = 14,
    VAR_POWER_SAMPLING_SPEED = 15,
    VAR_RESET_MODE = 16,
    VAR_QLT_ENABLED = 17,
    VAR_SWO_CPU_SPEED = 18,
    VAR_SWO_SPEED = 19,
    VAR_TARGET_POWER_ON = 20,
    VAR_TIF_SPEED = 21,
    VAR_TIF_SCAN_CHAIN_POS = 22,
    VAR_TIF_SCAN_CHAIN_LEN = 23,
    VAR_TRACE_SOURCE = 24,
    VAR_TRACE_PORT_WIDTH = 25,
    VAR_TRACE_OVERRIDE_TIMINGS = 26,
    VAR_TRACE_PORT_DELAY_0 = 27,
    VAR_TRACE_PORT_DELAY_1 = 28,
    VAR_TRACE_PORT_DELAY_2 = 29,
    VAR_TRACE_PORT_DELAY_3 = 30,
    VAR_TRACE_CORE_CLOCK = 31,
    VAR_TRACE_TIMESTAMPS_ENABLED = 32,
    VAR_TRACE_MAX_INST_CNT = 33,
    VAR_TRACE_FILE_ENABLED = 34,
    VAR_TRACE_FILE_PATH = 35,
    VAR_TRACE_FILE_MAX_SIZE = 36,
    VAR_TRACE_FILE_KEEP_START = 37,
    VAR_VERIFY_DOWNLOAD = 38,
    VAR_ALLOW_ENUMERATE_EMUS = 39,
    PREF_ASK_MAX_SYM_MEMBERS = 40,
    PREF_BIN_BLOCK_SEPARATOR = 41,
    PREF_CG_GROUP_BY_ROOT_FUNCS = 42,
    PREF_CALLSTACK_LAYOUT = 43,
    PREF_CALLSTACK_DEPTH_LIMIT = 44,
    PREF_CALLSTACK_SHOW_PARAM_NAMES = 45,
    PREF_CALLSTACK_SHOW_PARAM_VALUES = 46,
    PREF_CALLSTACK_SHOW_PARAM_TYPES = 47,
    PREF_DEC_BLOCK_SEPARATOR = 48,
    PREF_DIALOG_SHOW_DNSA = 49,
    PREF_DATA_SAMPLING_DATA_LIMIT = 50,
    PREF_FILTER_BARS_DISABLED = 51,
    PREF_TOTAL_VALUE_BARS_DISABLED = 52,
    PREF_HEX_BLOCK_SEPARATOR = 53,
    PREF_HIDE_MEMBER_FUNCS = 54,
    PREF_HIDE_MAPPING_SYMBOL_LABELS = 55,
    PREF_INDENT_INLINE_ASSEMBLY = 56,
    PREF_LINE_NUMBER_FREQ = 57,
    PREF_LOCK_HEADER_BAR = 58,
    PREF_MAX_SYMBOL_MEMBERS = 59,
    PREF_MAX_POWER_SAMPLES = 60,
    PREF_PREFIX_FUNC_CLASS_NAMES = 61,
    PREF_RESET_DIALOG_DNSA = 62,
    PREF_RESTRICT_SRC_EDIT = 63,
    PREF_RESIZE_COL_ON_EXPAND = 64,
    PREF_RESIZE_COL_ON_COLLAPSE = 65,
    PREF_SHOW_ASM_SOURCE = 66,
    PREF_SHOW_ASM_LABELS = 67,
    PREF_SHOW_EXP_INDICATORS = 68,
    PREF_SHOW_BP_BAR_SRC = 69,
    PREF_SHOW_BP_BAR_ASM = 70,
    PREF_SHOW_EXEC_COUNTERS_SRC = 71,
    PREF_SHOW_EXEC_COUNTERS_ASM = 72,
    PREF_SHOW_PROGBAR_WHILE_RUNNING = 73,
    PREF_SHOW_PROJECT_WARNINGS_DIALOG = 74,
    PREF_SHOW_CHAR_TEXT = 75,
    PREF_SHOW_SHORT_TEXT = 76,
    PREF_SHOW_INT_TEXT = 77,
    PREF_SHOW_CHAR_PTR_TEXT = 78,
    PREF_SHOW_SHORT_PTR_TEXT = 79,
    PREF_SHOW_INT_PTR_TEXT = 80,
    PREF_SHOW_TOOLTIPS = 81,
    PREF_SHOW_TIMESTAMPS_CONSOLE = 82,
    PREF_SHOW_ENCODINGS_ASM = 83,
    PREF_SHOW_ENCODINGS_ITRACE = 84,
    PREF_SHOW_ENCODINGS_SRC = 85,
    PREF_SHOW_PSEUDO_INSTS = 86,
    PREF_SHOW_FUNC_TYPE_SIGNATURES = 87,
    PREF_DOC_TAB_CYCLE_WIDGET_ENABLED = 88,
    PREF_START_WITH_MOST_RECENT_PROJ = 89,
    PREF_SESSION_SAVE_FLAGS = 90,
    PREF_TAB_SPACING = 91,
    PREF_TERMINAL_EOL_FORMAT = 92,
    PREF_TERMINAL_ECHO_INPUT = 93,
    PREF_TERMINAL_ZERO_TERM_INPUT = 94,
    PREF_TERMINAL_CLEAR_ON_RESET = 95,
    PREF_TERMINAL_NO_CONTROL_CHARS = 96,
    PREF_TERMINAL_DATA_LIMIT = 97,
    PREF_TIMESTAMP_FORMAT = 98,
    PREF_TIMELINE_CURSOR_LABELS = 99,
    PREF_TIMELINE_WHEEL_MODE = 100,
    PREF_TIMELINE_TIME_ORIGIN = 101,
    PREF_TIMELINE_AUTO_SCROLL = 102,
    PREF_TIMELINE_CLEAR_EVENT = 103,
    PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT = 104,
    PREF_DASM_REG_NAME_FORMAT = 105,
    PREF_EXEC_PROFILE_RESPECTS_FILTERS = 106,
    PREF_AUTO_CREATE_DIR_PATHS = 107,
    PREF_DISABLE_TARGET_EXCEPTION_DLG = 108,
    PREF_CP_HIGHLIGHT_SRC = 109,
    PREF_CP_HIGHLIGHT_ASM = 110,
    PREF_CP_SHOW_ENCODINGS = 111,
    PREF_CP_SHOW_LINE_NUMBERS = 112,
    PREF_CP_SHOW_BP = 113,
    PREF_TRACE_SYNC_WITH_CODE = 114,
    // The QEMU probe traces from QEMU's execution log; applied to the probe at every connect.
    PREF_TRACE_QEMU_EXEC_LOG = 115,

    SYSVAR_COUNT = 116,
    SYSVAR_LAST_SYSTEM_VAR = VAR_ALLOW_ENUMERATE_EMUS, // 0-39: reset when a project is created or opened
    SYSVAR_FIRST_PREF = PREF_BIN_BLOCK_SEPARATOR,      // 41-115: saved in the settings store
    SYSVAR_LAST_PREF = PREF_TRACE_QEMU_EXEC_LOG,
};

// One row of the table.
struct SYS_VAR
{
    U64 Id;                   // equal to the row's index
    const char *Name;         // VAR_... or PREF_...
    const char *Description;  // longer text shown by the system-variables editor
    const SYS_VAR_TYPE *Type; // value type with its operations
    void *Value;              // current value; null only for rows 21-23 before SysVar_Init
    const void *Default;      // default value (constant)
    void *Saved;              // saved copy
    U64 ProjectFlag;          // 1 for the variables that belong to the project settings
    const char *Label;        // short display text
    const char *ValueSpec;    // choice list or "SysVarMin=..,SysVarMax=.."
};

// Passed as the value of SysVar_GetValueText: show the current value.
constexpr U64 SYSVAR_NO_VALUE = ~0ull;

// The table, in id order.
extern SYS_VAR SysVar_Table[SYSVAR_COUNT];

// The row of an id; null for an id outside 0..115.
SYS_VAR *SysVar_GetRow(int id);

// ---- Life cycle

// Binds rows 21-23 to the device engine's storage, copies the defaults into the
// current and saved values (rows 21-23 keep the device's values) and forgets which
// variables were set.
void SysVar_Init();
// Whether SysVar_Init has run: before it the current values are not yet the defaults.
bool SysVar_IsInitialized();
// Resets rows 0-39 to their defaults in the current and the saved value (a project
// was created or opened). Rows 21-23 keep the device's values; which variables count
// as set does not change.
void SysVar_ResetSystemVariables();

// Reads the preferences (ids 41-115) from the settings store (foundation/Registry.h,
// group AppData/Preferences/Preferences, key = name); each counts as set afterwards.
// 64-bit preferences keep all 64 bits; the older signed 32-bit form is still read.
void SysVar_LoadPreferences();
// Writes the preferences into the settings store's map (written out by CRegistry::Save).
void SysVar_SavePreferences();
// A preference about to change for the running session only (a project the user has not trusted
// set it): the settings store keeps the value it has now. Kept until SysVar_Init or
// SysVar_ForgetStoredPreference (the user sets the preference again).
void SysVar_KeepStoredPreference(int id);
void SysVar_ForgetStoredPreference(int id);

// ---- Lookup

// Id 0..115 of a number (0x hexadecimal, leading 0 octal, else decimal), a name, or
// one of the legacy names (exact case); -1 when none.
int SysVar_FindIndex(const QString &text, bool caseSensitive);
// Row of a number or a name (ignoring case); legacy names are not accepted. Null when none.
SYS_VAR *SysVar_Find(const QString &text);
// Ids of the variables that belong to the project settings (ProjectFlag set), ascending: the
// rows the System Variables dialog shows and Save to Project writes.
QList<int> SysVar_GetProjectVarIds();
// Id of a row; -1 for a pointer that is not a row of the table.
int SysVar_GetIndex(const SYS_VAR *row);
// Name of an id; empty outside 0..115.
QString SysVar_GetName(int id);
// Current name of a legacy name; empty when the text is none.
QString SysVar_GetAliasTarget(const QString &text);

// ---- Kind and state

// The row's type is "string" / "string selection"; false for null or no type.
bool SysVar_IsString(const SYS_VAR *row);
bool SysVar_HasChoices(const SYS_VAR *row);
// The current value differs from the default (false without a value slot).
bool SysVar_IsModified(const SYS_VAR *row);
// The variable was set since the last SysVar_Init (explicitly chosen).
bool SysVar_IsSet(const SYS_VAR *row);

// ---- Values

// Current value as a number: 8 bytes for the unsigned long long type, else 4 bytes
// (zero-extended; read I32 rows as (I32)value). 0 for null, strings or no slot.
U64 SysVar_GetValue(const SYS_VAR *row);
// Default value (0 for null or no slot; strings give 0).
U64 SysVar_GetDefaultValue(const SYS_VAR *row);
// The current value once the table is set up, the default before: for what runs at start-up,
// before the main window sets the variables up.
U64 SysVar_GetValueOrDefault(const SYS_VAR *row);

// Stores the value (8 bytes for unsigned long long, else its low 4 bytes), also into
// the saved copy when asked, and marks the variable set. 0; -1 for null, a string
// variable or a row without value slot.
int SysVar_SetValue(SYS_VAR *row, U64 value, bool alsoSaved);
// Sets the value through the type's parser and marks the variable set (also when the
// parse fails). The parser's result (0 or a SysVarResult); -1 for a null row or text,
// or a row without parser.
int SysVar_SetValueFromText(SYS_VAR *row, const char *text, bool alsoSaved);
// String values (symbol names, VAR_TRACE_FILE_PATH) may come from a project or the
// command line: they are stored as given, never expanded or passed to a shell here.
// Code that opens such a path must treat it as untrusted (no folder creation, no
// truncation of a file it did not create).

// The value a text denotes for a numeric or selection variable, with *ok (may be
// null). Selections: choice name (ignoring case), script constant among the choice
// values, choice value, choice index; else -1 and *ok false. Other numbers: a signed
// 64-bit integer, else an interface speed ("72 MHz"); else 0 and *ok false.
// Null row or text, and string variables, give -1 with *ok untouched / false.
I64 SysVar_ParseValue(const SYS_VAR *row, const char *text, bool *ok);
// Back to the default (not the saved copy); counts as set except for strings. Ids
// outside 0..115 are ignored.
void SysVar_ResetToDefault(int id);

// ---- Texts

// Display text of the current value, or of `value` when one is given (ignored for
// strings); formatting a given value changes nothing. A value the type cannot show
// (no such choice, out of range) shows as an interface-speed text. Empty for a null
// row, an id outside 0..115 or a row without type.
QString SysVar_GetValueText(const SYS_VAR *row, U64 value = SYSVAR_NO_VALUE);
QString SysVar_GetValueTextById(int id, U64 value = SYSVAR_NO_VALUE);
// Choice names of a selection variable (empty for others).
QStringList SysVar_GetChoiceNames(const SYS_VAR *row);
// Values of the ValueSpec items: the choice values, or the two bounds of a range.
// An item value that is no signed 64-bit integer counts as 0.
QList<I64> SysVar_GetChoiceValues(const SYS_VAR *row);
// "smallest - largest" of SysVar_GetChoiceValues in signed decimal; empty when none.
QString SysVar_GetRangeText(const SYS_VAR *row);

// ---- Device seam
//
// Rows 21-23 (VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS, VAR_TIF_SCAN_CHAIN_LEN) write the
// device engine's configuration parameters 6, 10 and 11 directly: 4-byte unsigned
// values the device reads when it configures the probe. Until the device layer
// registers its storage, the foundation keeps a block of its own.

enum : int
{
    SYSVAR_DEVICE_PARAM_COUNT = 22, // parameter ids 1-22
    SYSVAR_DEVICE_PARAM_TIF_SPEED = 6,
    SYSVAR_DEVICE_PARAM_SCAN_CHAIN_POS = 10,
    SYSVAR_DEVICE_PARAM_SCAN_CHAIN_LEN = 11,
};

// Storage of a configuration parameter (ids 1-22; any other id gives the start of
// the block). Must return stable pointers for the life of the process.
typedef U32 *(*SYSVAR_DEVICE_PARAM_SOURCE)(int paramId);

// Installs the device engine's storage (null goes back to the foundation's block)
// and rebinds rows 21-23 when they are bound already.
void SysVar_SetDeviceParamSource(SYSVAR_DEVICE_PARAM_SOURCE source);
// The storage rows 21-23 bind to, from the installed source or the foundation's block.
U32 *SysVar_GetDeviceParamPtr(int paramId);
