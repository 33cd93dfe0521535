/*
 * Supplies the data that turns script constant names and display labels into numbers, plus a
 * second list that maps alternative names onto other constant names. Numbers are meaningful only
 * within their group: 2 is RM_RESET_AND_RUN, AW_HALF_WORD and TP-independent flags such as
 * EXPORT_AS_CSV alike, so a number alone does not identify a row. Labels repeat across groups too,
 * and a first-match search for "Mixed" stops at BP_STATE_MIXED (4), never reaching BP_TYPE_MIXED
 * (6). Inserting or moving a row therefore can change what an existing script text yields. The
 * line-ending rows take their numbers from Util, so they follow any change there.
 */
#include "foundation/ScriptConstants.h"

#include "foundation/TextUtil.h"

// The fixed constant table. The order matters: a lookup returns the first row
// whose label or name matches, so for example "Disabled" finds BP_STATE_DISABLED
// (2) before the truth word DISABLED (0), and EXPORT_AS_CSV finds row 98.
const SCRIPT_CONST Const_Table[SCRIPT_CONST_TABLE_SIZE] = {
    // Reset modes
    {0, "RM_RESET_HALT", "Reset & Halt"},
    {1, "RM_BREAK_AT_SYMBOL", "Reset & Break at Symbol"},
    {2, "RM_RESET_AND_RUN", "Reset & Run"},
    // Connect modes
    {0, "CM_DOWNLOAD_RESET", "Download & Reset Program"},
    {1, "CM_ATTACH", "Attach to Running Program"},
    {2, "CM_ATTACH_HALT", "Attach & Halt Program"},
    // Resume modes
    {0, "GO_USER", "User"},
    {1, "GO_RUN_TO", "Run To"},
    // Number bases
    {2, "NUMBER_BASE_BINARY", "Binary"},
    {10, "NUMBER_BASE_DEC", "Decimal"},
    {16, "NUMBER_BASE_HEX", "Hexadecimal"},
    // Display formats
    {0, "DISPLAY_FORMAT_DEFAULT", "Default"},
    {2, "DISPLAY_FORMAT_BINARY", "Binary"},
    {8, "DISPLAY_FORMAT_CHAR", "Character"},
    {10, "DISPLAY_FORMAT_DEC", "Decimal"},
    {16, "DISPLAY_FORMAT_HEX", "Hexadecimal"},
    // Access widths
    {0, "AW_ANY", "Automatic"},
    {1, "AW_BYTE", "1 Byte"},
    {2, "AW_HALF_WORD", "2 Bytes"},
    {4, "AW_WORD", "4 Bytes"},
    // Access types
    {0, "AT_READ_ONLY", "Read"},
    {1, "AT_WRITE_ONLY", "Write"},
    {2, "AT_READ_WRITE", "Read/Write"},
    {3, "AT_NO_ACCESS", "No Access"},
    // Breakpoint states
    {0, "BP_STATE_OFF", "Off"},
    {1, "BP_STATE_ON", "On"},
    {2, "BP_STATE_DISABLED", "Disabled"},
    {3, "BP_STATE_ON_HIDDEN", "Hidden"},
    {4, "BP_STATE_MIXED", "Mixed"},
    {5, "BP_STATE_UNKNOWN", "Unknown"},
    // Breakpoint types
    {0, "BP_TYPE_ANY", "Any"},
    {1, "BP_TYPE_HARD", "Hardware"},
    {2, "BP_TYPE_SOFT", "Software"},
    {4, "BP_TYPE_RAM", "RAM"},
    {3, "BP_TYPE_FLASH", "Flash"},
    {5, "BP_TYPE_Pending", "Pending"},
    {6, "BP_TYPE_MIXED", "Mixed"},
    // Frequencies
    {0, "FREQ_AUTO", "Automatic"},
    {65535, "FREQ_ADAPTIVE", "Adaptive"},
    {1, "FREQ_1_HZ", "1 Hz"},
    {2, "FREQ_2_HZ", "2 Hz"},
    {5, "FREQ_5_HZ", "5 Hz"},
    {10, "FREQ_10_HZ", "10 Hz"},
    {20, "FREQ_20_HZ", "20 Hz"},
    {50, "FREQ_50_HZ", "50 Hz"},
    {100, "FREQ_100_HZ", "100 Hz"},
    {200, "FREQ_200_HZ", "200 Hz"},
    {500, "FREQ_500_HZ", "500 Hz"},
    {1000, "FREQ_1_KHZ", "1 kHz"},
    {2000, "FREQ_2_KHZ", "2 kHz"},
    {5000, "FREQ_5_KHZ", "5 kHz"},
    {10000, "FREQ_10_KHZ", "10 kHz"},
    {20000, "FREQ_20_KHZ", "20 kHz"},
    {50000, "FREQ_50_KHZ", "50 kHz"},
    {100000, "FREQ_100_KHZ", "100 kHz"},
    {200000, "FREQ_200_KHZ", "200 kHz"},
    {500000, "FREQ_500_KHZ", "500 kHz"},
    {1000000, "FREQ_1_MHZ", "1 MHz"},
    {2000000, "FREQ_2_MHZ", "2 MHz"},
    {3000000, "FREQ_3_MHZ", "3 MHz"},
    {4000000, "FREQ_4_MHZ", "4 MHz"},
    {5000000, "FREQ_5_MHZ", "5 MHz"},
    {8000000, "FREQ_8_MHZ", "8 MHz"},
    {10000000, "FREQ_10_MHZ", "10 MHz"},
    {12000000, "FREQ_12_MHZ", "12 MHz"},
    {15000000, "FREQ_15_MHZ", "15 MHz"},
    {20000000, "FREQ_20_MHZ", "20 MHz"},
    {25000000, "FREQ_25_MHZ", "25 MHz"},
    {50000000, "FREQ_50_MHZ", "50 MHz"},
    // Truth words
    {1, "1", "yes"},
    {1, "YES", "yes"},
    {1, "ON", "yes"},
    {1, "TRUE", "yes"},
    {1, "0x1", "yes"},
    {1, "ACTIVE", "yes"},
    {1, "ENABLED", "yes"},
    {0, "0", "no"},
    {0, "NO", "no"},
    {0, "OFF", "no"},
    {0, "FALSE", "no"},
    {0, "0x0", "no"},
    {0, "INACTIVE", "no"},
    {0, "DISABLED", "no"},
    // Host interfaces
    {1, "USB", "USB"},
    {2, "IP", "IP"},
    // Target interfaces
    {0, "JTAG", "JTAG"},
    {7, "cJTAG", "cJTAG"},
    {3, "FINE", "FINE"},
    {1, "SWD", "SWD"},
    // Trace sources
    {0, "TRACE_SOURCE_NONE", "None"},
    {1, "TRACE_SOURCE_ETM", "Trace Pins"},
    {2, "TRACE_SOURCE_ETB", "Trace Buffer"},
    {3, "TRACE_SOURCE_SWO", "SWO"},
    // Line-ending formats
    {Util::EolWin, "EOL_FORMAT_WIN", "Windows format (CR+LF)"},
    {Util::EolUnix, "EOL_FORMAT_UNIX", "Unix format (LF)"},
    {Util::EolMac, "EOL_FORMAT_MAC", "Mac format (CR)"},
    {Util::EolNone, "EOL_FORMAT_NONE", "None"},
    // Export flags
    {1, "EXPORT_FILE_PATHS", "Export file paths"},
    {2, "EXPORT_AS_CSV", "Export as CSV"},
    {4, "EXPORT_CSV_FUNCS", "Export Functions"},
    {8, "EXPORT_CSV_LINES", "Export Source Lines"},
    {16, "EXPORT_CSV_INSTS", "Export Instructions"},
    // CSV kinds
    {0, "CSV_FUNCS", "Functions"},
    {1, "CSV_LINES", "Lines"},
    {2, "CSV_INSTS", "Instructions"},
    // Code-profile export flags
    {1, "REMOVE_TRAILING_NOPS", "Remove Trailing NOPs"},
    {2, "EXPORT_AS_CSV", "Export as CSV"},
    {4, "DEMANGLED_SYMBOL_NAMES", "Demangled Symbol Names"},
    // Tracepoint operations
    {0, "TP_OP_START_TRACE", "Start"},
    {1, "TP_OP_STOP_TRACE", "Stop"},
    // Session-save flags
    {1, "DISABLE_SAVE_WINDOW_LAYOUT", "Do Not Save Window Layout"},
    {2, "DISABLE_SAVE_TABLE_LAYOUT", "Do Not Save Table Layout"},
    {4, "DISABLE_SAVE_OPEN_FILES", "Do Not Save Open Files"},
    {8, "DISABLE_SAVE_BREAKPOINTS", "Do Not Save Breakpoints"},
    {16, "DISABLE_SAVE_EXPRESSIONS", "Do Not Save Expressions"},
    {32, "DISABLE_SAVE_SELECTED_REGS", "Do Not Save Selected Registers"},
    {-1, "DISABLE_SAVE_ANY", "Do Not Save Any Session Information"},
    {1, "DISABLE_SAVE_TARGET_MEM", "Do Not Save Target Memory"},
    {2, "DISABLE_SAVE_TARGET_REGS", "Do Not Save Target Registers"},
    {4, "DISABLE_SAVE_TRACE", "Save trace data"},
    {8, "DISABLE_SAVE_POWER_TRACE", "Save power trace data"},
    {16, "DISABLE_SAVE_HSS", "Save symbol trace data"},
    {32, "DISABLE_SAVE_TERMINAL", "Save the console log"},
    {64, "DISABLE_SAVE_CONSOLE", "Save the terminal log"},
    // Power units
    {1000000, "POWER_UNIT_MICROAMPS", "uA"},
    {1000, "POWER_UNIT_MILLIAMPS", "mA"},
    // Call-stack layouts
    {0, "LAYOUT_CURR_FRAME_ON_TOP", "Current Frame at Top"},
    {1, "LAYOUT_CURR_FRAME_ON_BOTTOM", "Current Frame at Bottom"},
    // Timestamp formats
    {0, "TIMESTAMP_FORMAT_OFF", "Timestamps Off"},
    {1, "TIMESTAMP_FORMAT_INST_CNT", "Instruction Count"},
    {2, "TIMESTAMP_FORMAT_CYCLES", "Cycles"},
    {3, "TIMESTAMP_FORMAT_TIME", "Time"},
    // Time origins
    {0, "TIME_ORIGIN_CPU_HALT", "CPU Halt"},
    {1, "TIME_ORIGIN_PROGRAM_START", "Program Start"},
    // Clear events
    {0, "CLEAR_ON_RESET", "Clear On Reset"},
    {1, "CLEAR_ON_RESUME", "Clear On Resume"},
    {2, "CLEAR_NEVER", "Clear Never"},
    // Debug-information options
    {1, "ELF_BIT_OFFSET_CORRECTION", "Bit Offset Autocorrection"},
};

// Each pair holds an alternative name first and the name it stands for second. RM_BREAK_AT_MAIN,
// for example, leads to RM_BREAK_AT_SYMBOL, whose table row gives 1, and AW_AUTO leads to AW_ANY,
// which gives 0. No first name has a row of its own in Const_Table, so a search there by the
// alternative name finds nothing until it is replaced. No second name appears as a first name
// either, so one replacement is enough; keep it that way when adding pairs, or a single pass would
// stop halfway. The PREF_ targets have no row in Const_Table, so that table alone cannot give
// their values.
static const SCRIPT_CONST_ALIAS g_aliases[] = {
    {"RM_BREAK_AT_MAIN", "RM_BREAK_AT_SYMBOL"},
    {"AW_AUTO", "AW_ANY"},
    {"DISPLAY_FORMAT_AUTO", "DISPLAY_FORMAT_DEFAULT"},
    {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
    {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
    {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
    {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
    {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
    {"PREF_TIMELINE_TOOLTIPS", "PREF_TIMELINE_CURSOR_LABELS"},
    {"TIME_ORIGIN_FIRST_DATA_SAMPLE", "TIME_ORIGIN_PROGRAM_START"},
};

// Hands out the list without copying it: the caller receives a pointer to the first pair and the
// number of pairs as the return value. The array has static storage, so the pointer stays valid
// for the whole run and must not be freed, and its elements are const, so callers can only read
// them. There is no terminating entry, which makes the returned count the only bound for a loop.
int Const_GetAliases(const SCRIPT_CONST_ALIAS **aliases)
{
    // A null argument is accepted and skips the store, so a caller can ask for the count alone.
    if (aliases)
        *aliases = g_aliases;
    // The count comes from the array's own size, so it follows added or removed pairs without a
    // constant to maintain; the pairs above give 11. This works only where g_aliases is visible as
    // an array: the same division on the pointer handed to the caller would measure the pointer
    // instead. The cast turns the unsigned size into the int that is returned.
    return int(sizeof(g_aliases) / sizeof(g_aliases[0]));
}
