// Ids of the message catalogue's rows that the code reports by number, named once for every
// subsystem; the texts live in the catalogue (Msg_GetText, Msg_GetMessage).
#pragma once

enum MESSAGE_IDS : int
{
    MSG_CONNECTION_FAILED = 22,
    MSG_CONNECTION_LOST = 23,
    MSG_PROJECT_NOT_READ = 26,
    MSG_ALREADY_CONNECTED = 27,
    MSG_NOT_CONNECTED = 28,
    MSG_NO_MATCHING_BREAKPOINT = 29, // "No breakpoint matches the given parameters"
    MSG_PROGRAM_IS_RUNNING = 30,
    MSG_STEP_IN_PROGRESS = 31,
    MSG_NOT_A_NUMBER = 32,
    MSG_WRONG_PARAM_COUNT = 33, // "Wrong parameter count"
    MSG_INVALID_PARAMETER = 34,
    MSG_INVALID_NUMBER = 35,
    MSG_INVALID_FILENAME = 37,
    MSG_UNKNOWN_WINDOW = 52,  // "Unknown window"
    MSG_UNKNOWN_TOOLBAR = 53, // "Unknown toolbar"
    MSG_UNKNOWN_SYMBOL = 54,  // "Unknown symbol"
    MSG_INVALID_FILE_OR_DIR_PATH = 38,
    MSG_INVALID_PROJECT_FILENAME = 39,
    MSG_CANNOT_READ_TARGET_MEMORY = 40,
    MSG_FILE_NOT_FOUND = 41,
    MSG_OUT_OF_MEMORY = 42,
    MSG_CANNOT_OPEN_FILE = 43,
    MSG_ERROR_CONNECTING = 48,
    MSG_UNKNOWN_HOST_IF = 65,
    MSG_UNKNOWN_TARGET_IF = 66,
    MSG_REQUIRED_FUNCTION_MISSING = 68,
    MSG_STRING_ARGUMENT_EXPECTED = 69,
    MSG_ERROR_IN_SCRIPT_FUNCTION = 70,
    MSG_ERROR_WRITING_PROJECT = 80,
    MSG_DERIVED_BP_NOT_CLEARABLE = 78, // "Derived instruction breakpoints cannot be cleared"
    MSG_SCRIPT_FAILURE = 83,
    MSG_REGISTERS_NOT_READY = 89,
    MSG_PROGRAM_FILE_NOT_FOUND = 84, // the project's diagnostic for a program file it names
    MSG_NO_SUCH_MEM_ZONE = 119,      // "The target has no memory zone named \"%s\""
    MSG_TOO_MANY_DERIVED_BPS = 133,  // "Cannot set source breakpoint: too many derived breakpoints"
    MSG_BP_NOT_SET_FOR_EDIT = 134,   // "Cannot edit breakpoint: breakpoint is not set"
    MSG_CANNOT_BREAK_AT_SYMBOL = 136,
    MSG_INVALID_COMPLETION_POINT = 137,
    MSG_UNSUPPORTED_ROOT = 138, // "Unsupported root node tag in SVD file %s"
    MSG_INVALID_TRACE_TIMESTAMP = 140,
    MSG_NO_BEST_FIT_LINE = 141, // "Not an executable source line and a best fit location could not be found"
    MSG_BP_ALREADY_SET = 142,   // "Breakpoint already set"
    MSG_BP_NOT_SET = 143,       // "Breakpoint not set"
    MSG_BP_NOT_DISABLED = 145,  // "Breakpoint not disabled"
    MSG_TP_ALREADY_SET = 146,   // "Tracepoint already set"
    MSG_TP_NOT_SET = 147,       // "Tracepoint not set"
    MSG_RUNTIME_CODE_NOT_INITIALIZED =
        156, // "Value may be incorrect: runtime code areas (RAM) not yet initialized"
    MSG_CANNOT_RELOAD_WHILE_RUNNING = 157,
    MSG_BYTE_ORDER_AUTO_CONFIG = 162,
    MSG_OPENING_FILE = 172,
    MSG_WRITING_MEMORY = 174,
    MSG_READING_MEMORY = 175,
    MSG_RESETTING = 176,
    MSG_CONNECTING = 178,
    MSG_CPU_RUNNING = 179,
    MSG_STEPPING_OUT = 180,
    MSG_CPU_HALTED = 181,
    MSG_DEVICE_WAS_RESET = 182,
    MSG_READY = 183,
    MSG_CONNECTED = 184,
    MSG_DISCONNECTED = 185,
    MSG_CONNECTION_ABORTED = 186,
    MSG_CONNECTED_TO_TARGET = 187,
    MSG_DISCONNECTED_FROM_TARGET = 188,
    MSG_SEMIHOST_PERFORMING = 198,
    MSG_SEMIHOST_COMPLETED = 199,
    MSG_PROBE_SETTINGS_SAVED = 201,
    MSG_MEMORY_MAP_SAVED = 202,
    MSG_TRACE_SETTINGS_SAVED = 203,
    MSG_SYSTEM_SETTINGS_SAVED = 204,
    MSG_PROJECT_SETTINGS_SAVED = 205,
    MSG_NO_DIALOG_SECTION = 208,
    MSG_NO_USER_SECTION = 209,
    MSG_NO_FUNCTION_BOUNDS = 210,
    MSG_NO_OCCURRENCE_FOUND = 213,        // "%s: no occurence of \"%s\" found"
    MSG_NO_MORE_OCCURRENCE_FOUND = 214,   // "%s: no more occurence of \"%s\" found"
    MSG_SEARCHING_TEXT_OCCURRENCES = 215, // "Searching text occurrences..."
};
