// The system-variable table: one row per variable in id order, and the three value
// blocks (defaults, current values, saved copies) that hold one slot per row.
#include "foundation/SysVars.h"

namespace {

// The text is held in place inside the block, so copying a block copies its strings too and no
// slot owns separate memory. The size counts the terminating zero: a literal used as a default can
// have at most SYSVAR_STRING_SLOT_SIZE - 1 characters, and a longer one does not compile. The
// address of such a slot points to the whole array, which is the same address as its first
// character.
typedef char SysVarText[SYSVAR_STRING_SLOT_SIZE];

// One slot per variable, in id order; the slot type follows the row's value type.
struct SysVarBlock
{
    // The table rows take slot addresses from members of different types (U32, I32, U64 and text),
    // so the compiler does not check that a row's SysVarType_ descriptor fits its member. Changing
    // a member's type here means changing the descriptor in the row as well: an eight-byte access
    // to a four-byte slot would run into the next member. This slot holds an access size in bytes
    // (1, 2 or 4), with 0 for automatic.
    U32 VAR_ACCESS_WIDTH;
    // Yes/no settings take a whole U32, with 0 for no and 1 for yes, and their rows are typed as a
    // selection over kYesNo. A bool or a single byte here would be smaller than the slot the other
    // selection rows provide.
    U32 VAR_ALLOW_BMA_EMULATION;
    // Starts as "main". The row is text but still carries the numeric kRange32 as its ValueSpec,
    // as the other string rows do. VAR_BREAK_AT_THIS_PC is the counterpart that holds an address;
    // this row has the project flag set, while the address row has it clear.
    SysVarText VAR_BREAK_AT_THIS_SYMBOL;
    // Also starts as "main", but in a slot of its own, so changing the symbol to break at leaves
    // the startup completion point alone.
    SysVarText VAR_STARTUP_COMPLETION_POINT;
    // Holds the zone by name and not by number. It starts as the literal word "Default", so
    // recognising an unchanged setting takes a text comparison.
    SysVarText VAR_MEM_ZONE_RUNNING;
    // The default has all 64 bits set instead of being 0, so address 0 stays distinct from an
    // unchanged setting. 0xFFFFFFFFFFFFFFFF is also the upper end of kRange64, so the default lies
    // within the row's own limits.
    U64 VAR_BREAK_AT_THIS_PC;
    // Uses the same all-ones default as VAR_BREAK_AT_THIS_PC, which a U32 slot could not hold.
    U64 VAR_STARTUP_COMPLETION_PC;
    // This member and the next three record what has happened in the session and are not choices
    // of the user. Their rows are therefore plain U32 numbers over kRange32 instead of yes/no
    // selections, and their project flag is clear. The default 0 stands for "not yet", so going
    // back to the defaults also resets this state.
    U32 VAR_INITIAL_PROGRAM_OP_COMPLETE;
    U32 VAR_STARTUP_COMPLETE;
    // Differs from VAR_CONNECT_MODE: that slot says how to connect, and two of its values (1 and
    // 2) attach, while this one records that an attach took place.
    U32 VAR_FLAG_ATTACHED;
    U32 VAR_CONNECTED;
    // 0 permits either kind, so a zero slot is the least restrictive choice; 1 limits breakpoints
    // to hardware and 2 to software.
    U32 VAR_BREAKPOINT_TYPE;
    // 0 downloads and resets the program, 1 attaches and leaves it running, 2 attaches and halts
    // it. Two of the three values leave the loaded program in place, so a test for nonzero
    // separates attaching from downloading.
    U32 VAR_CONNECT_MODE;
    // A status value like VAR_STARTUP_COMPLETE, although it stands among the settings, because the
    // members follow id order and not purpose.
    U32 VAR_RUN_TO_SYMBOL_DONE;
    // The stored number is the rate in Hz itself and not a position in the choice list: "1 kHz"
    // stores 1000, which is the default, and "max" stores 1000000. 0 turns sampling off, so a
    // period can only be computed as 1 / rate after a check for 0.
    U32 VAR_HSS_SPEED;
    // In Hz with 0 for off, like VAR_HSS_SPEED, but off is the default here. The choice shown as
    // 33.3 kHz stores 33333, so the label is a rounded form of the number.
    U32 VAR_POWER_SAMPLING_SPEED;
    // Defaults to 1, reset and break at symbol, which goes together with the default "main" in
    // VAR_BREAK_AT_THIS_SYMBOL. 0 is a real mode too (reset and halt), so a slot that is still
    // zero cannot be told from a deliberate choice.
    U32 VAR_RESET_MODE;
    U32 VAR_QLT_ENABLED;
    // The row's upper limit of 2000000000 is below 2147483647, so an accepted value also survives
    // conversion to a signed 32-bit integer.
    U32 VAR_SWO_CPU_SPEED;
    // Has the same descriptor and limits as VAR_SWO_CPU_SPEED but is a different quantity: the
    // rate of the data line and not the frequency of the CPU. The table does not derive one from
    // the other.
    U32 VAR_SWO_SPEED;
    // Starts at 0, so power for the target has to be switched on explicitly. The project flag is
    // set, unlike in the neighbouring rows for the interface and SWO speeds.
    U32 VAR_TARGET_POWER_ON;
    // The row's pointer to the current slot is null, so code that walks the table has to test it
    // before reading through it; the default and saved slots are there as usual. The number is a
    // rate in Hz except for two choices: 0 for auto and 0xFFFF for adaptive. 0xFFFF is 65535,
    // which lies between the 50 kHz and 100 kHz choices, so it has to be tested for before the
    // value is treated as a frequency.
    U32 VAR_TIF_SPEED;
    // The row has a null current slot, for the same reason as VAR_TIF_SPEED.
    U32 VAR_TIF_SCAN_CHAIN_POS;
    // Position and length are each limited to 0 to 1000000000 by their own ValueSpec. Nothing in
    // the table relates the two, so a position inside the chain is not something these rows
    // ensure.
    U32 VAR_TIF_SCAN_CHAIN_LEN;
    // The values are consecutive choices and not bits, so only one source is selected at a time: 3
    // is SWO and not pins (1) plus buffer (2).
    U32 VAR_TRACE_SOURCE;
    // Stores the number of bits itself: 1, 2 or 4, with 4 as the default. 0 is not among the
    // choices, so the zero in s_Current before SysVar_Init is not a usable width.
    U32 VAR_TRACE_PORT_WIDTH;
    // The four delays below have nonzero defaults whether or not this is on, so a nonzero delay
    // does not show that the timings are overridden; this slot does.
    U32 VAR_TRACE_OVERRIDE_TIMINGS;
    // The four delays are the only signed slots in the block, because their rows allow -100000 to
    // 100000 ps, that is 100 ns either way. In a U32 a delay of -500 would read as 4294966796. The
    // default of 2000 ps is 2 ns.
    I32 VAR_TRACE_PORT_DELAY_0;
    I32 VAR_TRACE_PORT_DELAY_1;
    I32 VAR_TRACE_PORT_DELAY_2;
    I32 VAR_TRACE_PORT_DELAY_3;
    // In Hz, so the default is 100 MHz. The row accepts the full 64-bit range; copying the value
    // into a U32 would cut off anything above 4294967295.
    U64 VAR_TRACE_CORE_CLOCK;
    // Switches the ITM timestamps as such. How timestamps are expressed is a separate setting,
    // PREF_TIMESTAMP_FORMAT.
    U32 VAR_TRACE_TIMESTAMPS_ENABLED;
    // Counts instructions and not bytes, so the memory needed is a multiple of it: the default of
    // ten million at 4 bytes each would already be 40000000 bytes. kRange64 puts no practical
    // upper limit on it.
    U64 VAR_TRACE_MAX_INST_CNT;
    // Turning the trace file off does not touch the path, which stays in its own slot and is there
    // again when the file is turned back on.
    U32 VAR_TRACE_FILE_ENABLED;
    // The last of the four text slots. They share one type, so making room for longer paths also
    // enlarges the two symbol slots and the zone slot, in each of the three blocks.
    SysVarText VAR_TRACE_FILE_PATH;
    // In bytes. The default of 4000000000 still fits a U32 but not an I32, where it would turn
    // into -294967296; the row also accepts sizes beyond 32 bits, hence the U64.
    U64 VAR_TRACE_FILE_MAX_SIZE;
    // With 1, the default, recording stops at the size limit, so the file keeps the beginning of
    // the run. The setting has an effect only in connection with VAR_TRACE_FILE_MAX_SIZE.
    U32 VAR_TRACE_FILE_KEEP_START;
    // The last row in id order with its project flag set; the rows after it, all PREF_ rows
    // included, have it clear.
    U32 VAR_VERIFY_DOWNLOAD;
    U32 VAR_ALLOW_ENUMERATE_EMUS;
    // Says only whether to ask about the limit; the limit itself is in PREF_MAX_SYMBOL_MEMBERS.
    // The PREF_ members share the block, the table and the id sequence with the VAR_ members, so
    // code that walks the rows meets both kinds.
    U32 PREF_ASK_MAX_SYM_MEMBERS;
    // A choice number from kBlockSeparators and not the separator character: 1, the default, is a
    // half space and 3 is a comma. Binary, decimal and hexadecimal numbers have a slot each, so
    // they can differ although they share one list of choices.
    U32 PREF_BIN_BLOCK_SEPARATOR;
    U32 PREF_CG_GROUP_BY_ROOT_FUNCS;
    // A two-way choice that is not a yes/no: 0 puts the current frame at the top and 1 at the
    // bottom.
    U32 PREF_CALLSTACK_LAYOUT;
    // The default is 50 frames and the row accepts 0 to 100000. As 0 is accepted, code that counts
    // down from the limit has to deal with it before the first decrement, or an unsigned counter
    // wraps around.
    U32 PREF_CALLSTACK_DEPTH_LIMIT;
    // Names, values and types are switched separately, which gives eight combinations. All three
    // start at 0.
    U32 PREF_CALLSTACK_SHOW_PARAM_NAMES;
    U32 PREF_CALLSTACK_SHOW_PARAM_VALUES;
    U32 PREF_CALLSTACK_SHOW_PARAM_TYPES;
    // The number chooses the separator only, so 4 means a colon and not blocks of four digits.
    U32 PREF_DEC_BLOCK_SEPARATOR;
    // Decides whether dialogs offer the "do not show again" option at all. Undoing earlier uses of
    // that option is the job of PREF_RESET_DIALOG_DNSA.
    U32 PREF_DIALOG_SHOW_DNSA;
    // In KB, so the value has to be multiplied before it is compared with a byte count; the
    // default of 16000 is about 16 MB. The row shares the label "Data limit (KB)" with
    // PREF_TERMINAL_DATA_LIMIT, so a label alone does not identify a row.
    U64 PREF_DATA_SAMPLING_DATA_LIMIT;
    // The sense is inverted: 1 hides the bars, and the default 0 shows them.
    // PREF_TOTAL_VALUE_BARS_DISABLED works the same way.
    U32 PREF_FILTER_BARS_DISABLED;
    U32 PREF_TOTAL_VALUE_BARS_DISABLED;
    U32 PREF_HEX_BLOCK_SEPARATOR;
    // 1 takes something away here and in PREF_HIDE_MAPPING_SYMBOL_LABELS, whereas 1 adds something
    // in the PREF_SHOW_ members. Both start at 0, so neither hides anything at first.
    U32 PREF_HIDE_MEMBER_FUNCS;
    U32 PREF_HIDE_MAPPING_SYMBOL_LABELS;
    U32 PREF_INDENT_INLINE_ASSEMBLY;
    // A choice number and not an interval: 2, the default, numbers all lines, 3 every 5 lines and
    // 4 every 10. Used directly as a modulus, 3 would number every third line.
    U32 PREF_LINE_NUMBER_FREQ;
    U32 PREF_LOCK_HEADER_BAR;
    // Default 512, within 0 to 100000. A symbol with 600 members is 88 over the default, which is
    // the situation PREF_ASK_MAX_SYM_MEMBERS is about.
    U32 PREF_MAX_SYMBOL_MEMBERS;
    // A number of samples, so the time it covers depends on VAR_POWER_SAMPLING_SPEED: the default
    // of ten million lasts 10000 seconds at 1 kHz but only 50 seconds at 200 kHz.
    U64 PREF_MAX_POWER_SAMPLES;
    // Affects the front of a displayed function name, while PREF_SHOW_FUNC_TYPE_SIGNATURES affects
    // its end. The two are independent and both start at 1.
    U32 PREF_PREFIX_FUNC_CLASS_NAMES;
    // Describes an action more than a lasting state, but it is stored like any yes/no setting and
    // starts at 0.
    U32 PREF_RESET_DIALOG_DNSA;
    // The restriction grows with the number: 0 none, 1 no editing while debugging, 2 no editing at
    // all. A mere test for nonzero would therefore also block editing outside a debug session in
    // mode 1.
    U32 PREF_RESTRICT_SRC_EDIT;
    // Expanding and collapsing are switched separately, so a column can widen for an expanded item
    // and keep that width when the item is collapsed. Both start at 0.
    U32 PREF_RESIZE_COL_ON_EXPAND;
    U32 PREF_RESIZE_COL_ON_COLLAPSE;
    // Concerns source code shown within the disassembly, not assembly code shown in the source
    // viewer.
    U32 PREF_SHOW_ASM_SOURCE;
    U32 PREF_SHOW_ASM_LABELS;
    U32 PREF_SHOW_EXP_INDICATORS;
    // The source viewer and the disassembly window have a slot each, but both rows carry the label
    // "Show breakpoint bar". Telling them apart takes the id, the name or the description.
    U32 PREF_SHOW_BP_BAR_SRC;
    U32 PREF_SHOW_BP_BAR_ASM;
    // Another pair for the two code windows with one label in common, "Show execution counters".
    // Unlike the breakpoint bars, these start at 0.
    U32 PREF_SHOW_EXEC_COUNTERS_SRC;
    U32 PREF_SHOW_EXEC_COUNTERS_ASM;
    U32 PREF_SHOW_PROGBAR_WHILE_RUNNING;
    U32 PREF_SHOW_PROJECT_WARNINGS_DIALOG;
    // Text display is switched by element size and separately for values and pointers, which makes
    // six slots. Each covers the signed and the unsigned type. Only the two char slots, value and
    // pointer, start at 1.
    U32 PREF_SHOW_CHAR_TEXT;
    U32 PREF_SHOW_SHORT_TEXT;
    U32 PREF_SHOW_INT_TEXT;
    U32 PREF_SHOW_CHAR_PTR_TEXT;
    U32 PREF_SHOW_SHORT_PTR_TEXT;
    U32 PREF_SHOW_INT_PTR_TEXT;
    U32 PREF_SHOW_TOOLTIPS;
    // Applies to the console window alone; the ITM timestamps are switched by
    // VAR_TRACE_TIMESTAMPS_ENABLED.
    U32 PREF_SHOW_TIMESTAMPS_CONSOLE;
    // One of four rows labelled "Show instruction encodings". The others are for the instruction
    // trace window, the source viewer and, further down, the code profile window
    // (PREF_CP_SHOW_ENCODINGS). All four start at 0 and are set independently.
    U32 PREF_SHOW_ENCODINGS_ASM;
    U32 PREF_SHOW_ENCODINGS_ITRACE;
    U32 PREF_SHOW_ENCODINGS_SRC;
    U32 PREF_SHOW_PSEUDO_INSTS;
    U32 PREF_SHOW_FUNC_TYPE_SIGNATURES;
    U32 PREF_DOC_TAB_CYCLE_WIDGET_ENABLED;
    U32 PREF_START_WITH_MOST_RECENT_PROJ;
    // The sense is inverted: the value marks what is not to be saved, so the default 0 leaves
    // nothing out. The row is a plain number over the full 32-bit range and not a selection, so
    // any combination of bits can be stored.
    U32 PREF_SESSION_SAVE_FLAGS;
    // The choices 0 to 8 store themselves, so the value can be used directly as a width. 0 is one
    // of them: code that finds the next tab stop with column % width has to handle it first, or it
    // divides by zero.
    U32 PREF_TAB_SPACING;
    // 0 is CR+LF, 1 (the default) LF, 2 CR and 3 nothing. The ending is therefore zero, one or two
    // characters long, and 0 selects the longest form, not the absence of one.
    U32 PREF_TERMINAL_EOL_FORMAT;
    U32 PREF_TERMINAL_ECHO_INPUT;
    // Independent of the line ending chosen in PREF_TERMINAL_EOL_FORMAT. With CR+LF and a
    // terminating zero, an input would grow by three characters.
    U32 PREF_TERMINAL_ZERO_TERM_INPUT;
    U32 PREF_TERMINAL_CLEAR_ON_RESET;
    // The sense is inverted: 1, the default, keeps control characters out of the terminal window.
    U32 PREF_TERMINAL_NO_CONTROL_CHARS;
    // In KB; the default of 10000 is about 10 MB. The slot has 32 bits and the row accepts all of
    // them, so the conversion to bytes has to be done in 64 bits: 4194304 * 1024 is 2 to the power
    // 32 and already wraps to 0 in a U32.
    U32 PREF_TERMINAL_DATA_LIMIT;
    // Off (0) is one of the formats, so no separate switch goes with it. 1 counts instructions, 2
    // cycles, and 3, the default, shows time.
    U32 PREF_TIMESTAMP_FORMAT;
    // Although the row is a selection, the numbers combine bits: 1 for sample, 2 for hover, 4 for
    // reference. So 5 is sample plus reference (1 + 4) and the default 7 is all three. A single
    // label has to be tested with a mask: hover is on for 2, 3, 6 and 7.
    U32 PREF_TIMELINE_CURSOR_LABELS;
    // 0 scrolls, 1 zooms and 2 does nothing, so zero does not mean off here.
    U32 PREF_TIMELINE_WHEEL_MODE;
    // 0 takes the CPU halt as the zero point and 1, the default, the program start. The same event
    // can thus have different times under the two settings.
    U32 PREF_TIMELINE_TIME_ORIGIN;
    U32 PREF_TIMELINE_AUTO_SCROLL;
    // 0 clears on reset, 1 on resume and 2 never, so the default 0 does clear data. This is about
    // trace and sampling data; the terminal window has its own setting,
    // PREF_TERMINAL_CLEAR_ON_RESET.
    U32 PREF_TIMELINE_CLEAR_EVENT;
    // In milliseconds, so the default is two seconds. kRange32 accepts values up to 4294967295 ms,
    // about 49.7 days, and also 0; the table gives neither end a special meaning.
    U32 PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT;
    // 0 selects ABI names and 1 numeric names, so a test for nonzero asks for the numeric form.
    U32 PREF_DASM_REG_NAME_FORMAT;
    // On by default, so filters set up for code coverage also shape the execution profiles until
    // this is turned off.
    U32 PREF_EXEC_PROFILE_RESPECTS_FILTERS;
    U32 PREF_AUTO_CREATE_DIR_PATHS;
    // The sense is inverted: 1 suppresses the dialog, and the default 0 lets it appear.
    U32 PREF_DISABLE_TARGET_EXCEPTION_DLG;
    // The five members from here to PREF_CP_SHOW_BP apply to the code profile window alone. They
    // are not linked to the similar settings of the source viewer and the disassembly window, so
    // changing one leaves the other as it was.
    U32 PREF_CP_HIGHLIGHT_SRC;
    U32 PREF_CP_HIGHLIGHT_ASM;
    // The only one of the five code profile settings that starts at 0.
    U32 PREF_CP_SHOW_ENCODINGS;
    U32 PREF_CP_SHOW_LINE_NUMBERS;
    U32 PREF_CP_SHOW_BP;
    U32 PREF_TRACE_SYNC_WITH_CODE;
    // The last member, matching the last row. A new variable needs a member here, a value in
    // s_Defaults and a row at the place its id demands. The table is sized by SYSVAR_COUNT, so
    // surplus rows do not compile, but a missing row does: the rows after the gap move up by one
    // and the end is filled with zeros.
    U32 PREF_TRACE_QEMU_EXEC_LOG;
};

// Designated initialisers have to follow the order of the members, so a new default goes in the
// same place as its member. A member left out here would silently become 0. The block is constant,
// so the table's default slots are for reading only. Being constexpr, it is complete before any
// code runs, which lets s_Saved be initialised from it.
constexpr SysVarBlock s_Defaults = {
    .VAR_ACCESS_WIDTH = 0,
    .VAR_ALLOW_BMA_EMULATION = 0,
    .VAR_BREAK_AT_THIS_SYMBOL = "main",
    .VAR_STARTUP_COMPLETION_POINT = "main",
    .VAR_MEM_ZONE_RUNNING = "Default",
    .VAR_BREAK_AT_THIS_PC = 0xFFFFFFFFFFFFFFFFull,
    .VAR_STARTUP_COMPLETION_PC = 0xFFFFFFFFFFFFFFFFull,
    .VAR_INITIAL_PROGRAM_OP_COMPLETE = 0,
    .VAR_STARTUP_COMPLETE = 0,
    .VAR_FLAG_ATTACHED = 0,
    .VAR_CONNECTED = 0,
    .VAR_BREAKPOINT_TYPE = 0,
    .VAR_CONNECT_MODE = 0,
    .VAR_RUN_TO_SYMBOL_DONE = 0,
    .VAR_HSS_SPEED = 1000,
    .VAR_POWER_SAMPLING_SPEED = 0,
    .VAR_RESET_MODE = 1,
    .VAR_QLT_ENABLED = 0,
    .VAR_SWO_CPU_SPEED = 0,
    .VAR_SWO_SPEED = 0,
    .VAR_TARGET_POWER_ON = 0,
    .VAR_TIF_SPEED = 0,
    .VAR_TIF_SCAN_CHAIN_POS = 0,
    .VAR_TIF_SCAN_CHAIN_LEN = 0,
    .VAR_TRACE_SOURCE = 0,
    .VAR_TRACE_PORT_WIDTH = 4,
    .VAR_TRACE_OVERRIDE_TIMINGS = 0,
    .VAR_TRACE_PORT_DELAY_0 = 2000,
    .VAR_TRACE_PORT_DELAY_1 = 2000,
    .VAR_TRACE_PORT_DELAY_2 = 2000,
    .VAR_TRACE_PORT_DELAY_3 = 2000,
    .VAR_TRACE_CORE_CLOCK = 100000000ull,
    .VAR_TRACE_TIMESTAMPS_ENABLED = 1,
    .VAR_TRACE_MAX_INST_CNT = 10000000ull,
    .VAR_TRACE_FILE_ENABLED = 0,
    .VAR_TRACE_FILE_PATH = "",
    .VAR_TRACE_FILE_MAX_SIZE = 4000000000ull,
    .VAR_TRACE_FILE_KEEP_START = 1,
    .VAR_VERIFY_DOWNLOAD = 1,
    .VAR_ALLOW_ENUMERATE_EMUS = 1,
    .PREF_ASK_MAX_SYM_MEMBERS = 1,
    .PREF_BIN_BLOCK_SEPARATOR = 1,
    .PREF_CG_GROUP_BY_ROOT_FUNCS = 1,
    .PREF_CALLSTACK_LAYOUT = 0,
    .PREF_CALLSTACK_DEPTH_LIMIT = 50,
    .PREF_CALLSTACK_SHOW_PARAM_NAMES = 0,
    .PREF_CALLSTACK_SHOW_PARAM_VALUES = 0,
    .PREF_CALLSTACK_SHOW_PARAM_TYPES = 0,
    .PREF_DEC_BLOCK_SEPARATOR = 1,
    .PREF_DIALOG_SHOW_DNSA = 1,
    .PREF_DATA_SAMPLING_DATA_LIMIT = 16000ull,
    .PREF_FILTER_BARS_DISABLED = 0,
    .PREF_TOTAL_VALUE_BARS_DISABLED = 0,
    .PREF_HEX_BLOCK_SEPARATOR = 1,
    .PREF_HIDE_MEMBER_FUNCS = 0,
    .PREF_HIDE_MAPPING_SYMBOL_LABELS = 0,
    .PREF_INDENT_INLINE_ASSEMBLY = 1,
    .PREF_LINE_NUMBER_FREQ = 2,
    .PREF_LOCK_HEADER_BAR = 1,
    .PREF_MAX_SYMBOL_MEMBERS = 512,
    .PREF_MAX_POWER_SAMPLES = 10000000ull,
    .PREF_PREFIX_FUNC_CLASS_NAMES = 1,
    .PREF_RESET_DIALOG_DNSA = 0,
    .PREF_RESTRICT_SRC_EDIT = 0,
    .PREF_RESIZE_COL_ON_EXPAND = 0,
    .PREF_RESIZE_COL_ON_COLLAPSE = 0,
    .PREF_SHOW_ASM_SOURCE = 1,
    .PREF_SHOW_ASM_LABELS = 1,
    .PREF_SHOW_EXP_INDICATORS = 1,
    .PREF_SHOW_BP_BAR_SRC = 1,
    .PREF_SHOW_BP_BAR_ASM = 1,
    .PREF_SHOW_EXEC_COUNTERS_SRC = 0,
    .PREF_SHOW_EXEC_COUNTERS_ASM = 0,
    .PREF_SHOW_PROGBAR_WHILE_RUNNING = 0,
    .PREF_SHOW_PROJECT_WARNINGS_DIALOG = 1,
    .PREF_SHOW_CHAR_TEXT = 1,
    .PREF_SHOW_SHORT_TEXT = 0,
    .PREF_SHOW_INT_TEXT = 0,
    .PREF_SHOW_CHAR_PTR_TEXT = 1,
    .PREF_SHOW_SHORT_PTR_TEXT = 0,
    .PREF_SHOW_INT_PTR_TEXT = 0,
    .PREF_SHOW_TOOLTIPS = 1,
    .PREF_SHOW_TIMESTAMPS_CONSOLE = 0,
    .PREF_SHOW_ENCODINGS_ASM = 0,
    .PREF_SHOW_ENCODINGS_ITRACE = 0,
    .PREF_SHOW_ENCODINGS_SRC = 0,
    .PREF_SHOW_PSEUDO_INSTS = 1,
    .PREF_SHOW_FUNC_TYPE_SIGNATURES = 1,
    .PREF_DOC_TAB_CYCLE_WIDGET_ENABLED = 1,
    .PREF_START_WITH_MOST_RECENT_PROJ = 0,
    .PREF_SESSION_SAVE_FLAGS = 0,
    .PREF_TAB_SPACING = 2,
    .PREF_TERMINAL_EOL_FORMAT = 1,
    .PREF_TERMINAL_ECHO_INPUT = 0,
    .PREF_TERMINAL_ZERO_TERM_INPUT = 0,
    .PREF_TERMINAL_CLEAR_ON_RESET = 0,
    .PREF_TERMINAL_NO_CONTROL_CHARS = 1,
    .PREF_TERMINAL_DATA_LIMIT = 10000,
    .PREF_TIMESTAMP_FORMAT = 3,
    .PREF_TIMELINE_CURSOR_LABELS = 7,
    .PREF_TIMELINE_WHEEL_MODE = 0,
    .PREF_TIMELINE_TIME_ORIGIN = 1,
    .PREF_TIMELINE_AUTO_SCROLL = 1,
    .PREF_TIMELINE_CLEAR_EVENT = 0,
    .PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT = 2000, // a script that never returns must not hang the GUI
    .PREF_DASM_REG_NAME_FORMAT = 0,
    .PREF_EXEC_PROFILE_RESPECTS_FILTERS = 1,
    .PREF_AUTO_CREATE_DIR_PATHS = 1,
    .PREF_DISABLE_TARGET_EXCEPTION_DLG = 0,
    .PREF_CP_HIGHLIGHT_SRC = 1,
    .PREF_CP_HIGHLIGHT_ASM = 1,
    .PREF_CP_SHOW_ENCODINGS = 0,
    .PREF_CP_SHOW_LINE_NUMBERS = 1,
    .PREF_CP_SHOW_BP = 1,
    .PREF_TRACE_SYNC_WITH_CODE = 1,
    .PREF_TRACE_QEMU_EXEC_LOG = 0,
};

// Zero until SysVar_Init; rows 21-23 never use their slot here (they are bound to the
// device engine's parameters).
SysVarBlock s_Current = {};
// Starts as a full copy of the defaults, text slots included, and not as zeros like s_Current. A
// saved value read before anything has been saved is therefore the default. It is a copy and not a
// reference, so writing to it leaves s_Defaults unchanged.
SysVarBlock s_Saved = s_Defaults;

// ValueSpec texts many rows share (grammar in foundation/SysVarTypes.h).
const char *const kYesNo = "no=0,yes=1";
// Spans all values of a U32, so it limits nothing in a four-byte slot. Rows that need tighter
// limits write their own text, such as 0 to 100000 for the callstack depth. With a minimum of 0 it
// does not suit the signed trace delays.
const char *const kRange32 = "SysVarMin=0,SysVarMax=0xFFFFFFFF";
// The U64 rows use this one. The limits are text, and reading the upper one takes a 64-bit
// conversion; 32 bits would hold only half of its digits.
const char *const kRange64 = "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF";
// The number after the equals sign is what the slot stores, so renumbering the entries would
// change the meaning of values already set; a further choice takes the next free number, 6. A
// comma divides the entries in this text, which is why the comma choice is spelled out as a word.
const char *const kBlockSeparators = "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5";

} // namespace

// Fields: id, name, description, type, current, default and saved slot, project flag,
// label, ValueSpec. The ids are fixed: project scripts know them as constants.
SYS_VAR SysVar_Table[SYSVAR_COUNT] = {
    {VAR_ACCESS_WIDTH, "VAR_ACCESS_WIDTH", "Default memory access width", &SysVarType_Selection,
     &s_Current.VAR_ACCESS_WIDTH, &s_Defaults.VAR_ACCESS_WIDTH, &s_Saved.VAR_ACCESS_WIDTH, 1,
     "MemoryAccessWidth", "Automatic=0,1 Byte=1,2 Bytes=2,4 Bytes=4"},
    {VAR_ALLOW_BMA_EMULATION, "VAR_ALLOW_BMA_EMULATION",
     "Allow background memory access emulation (halt mode)", &SysVarType_Selection,
     &s_Current.VAR_ALLOW_BMA_EMULATION, &s_Defaults.VAR_ALLOW_BMA_EMULATION,
     &s_Saved.VAR_ALLOW_BMA_EMULATION, 1, "AllowEmulationOfBMA", kYesNo},
    {VAR_BREAK_AT_THIS_SYMBOL, "VAR_BREAK_AT_THIS_SYMBOL", "Break at this symbol on debug session start",
     &SysVarType_String, &s_Current.VAR_BREAK_AT_THIS_SYMBOL, &s_Defaults.VAR_BREAK_AT_THIS_SYMBOL,
     &s_Saved.VAR_BREAK_AT_THIS_SYMBOL, 1, "BreakAtThisSymbol", kRange32},
    {VAR_STARTUP_COMPLETION_POINT, "VAR_STARTUP_COMPLETION_POINT",
     "Program execution point where memory init is complete", &SysVarType_String,
     &s_Current.VAR_STARTUP_COMPLETION_POINT, &s_Defaults.VAR_STARTUP_COMPLETION_POINT,
     &s_Saved.VAR_STARTUP_COMPLETION_POINT, 1, "StartupCompletionPoint", kRange32},
    {VAR_MEM_ZONE_RUNNING, "VAR_MEM_ZONE_RUNNING", "Default memory zone accessed when the program is running",
     &SysVarType_String, &s_Current.VAR_MEM_ZONE_RUNNING, &s_Defaults.VAR_MEM_ZONE_RUNNING,
     &s_Saved.VAR_MEM_ZONE_RUNNING, 1, "MemZoneRunning", kRange32},
    {VAR_BREAK_AT_THIS_PC, "VAR_BREAK_AT_THIS_PC", "Break at this PC on debug session start", &SysVarType_U64,
     &s_Current.VAR_BREAK_AT_THIS_PC, &s_Defaults.VAR_BREAK_AT_THIS_PC, &s_Saved.VAR_BREAK_AT_THIS_PC, 0,
     "BreakAtThisPC", kRange64},
    {VAR_STARTUP_COMPLETION_PC, "VAR_STARTUP_COMPLETION_PC", "PC where memory initialization is completed",
     &SysVarType_U64, &s_Current.VAR_STARTUP_COMPLETION_PC, &s_Defaults.VAR_STARTUP_COMPLETION_PC,
     &s_Saved.VAR_STARTUP_COMPLETION_PC, 0, "StartupCompletionPC", kRange64},
    {VAR_INITIAL_PROGRAM_OP_COMPLETE, "VAR_INITIAL_PROGRAM_OP_COMPLETE",
     "Set when the initial program operation was completed", &SysVarType_U32,
     &s_Current.VAR_INITIAL_PROGRAM_OP_COMPLETE, &s_Defaults.VAR_INITIAL_PROGRAM_OP_COMPLETE,
     &s_Saved.VAR_INITIAL_PROGRAM_OP_COMPLETE, 0, "InitialProgramOpComplete", kRange32},
    {VAR_STARTUP_COMPLETE, "VAR_STARTUP_COMPLETE",
     "Set when the debuggee has reached/passed the startup point", &SysVarType_U32,
     &s_Current.VAR_STARTUP_COMPLETE, &s_Defaults.VAR_STARTUP_COMPLETE, &s_Saved.VAR_STARTUP_COMPLETE, 0,
     "StartupComplete", kRange32},
    {VAR_FLAG_ATTACHED, "VAR_FLAG_ATTACHED", "Set when the debugger has attached to a running debuggee",
     &SysVarType_U32, &s_Current.VAR_FLAG_ATTACHED, &s_Defaults.VAR_FLAG_ATTACHED, &s_Saved.VAR_FLAG_ATTACHED,
     0, "FlagAttached", kRange32},
    {VAR_CONNECTED, "VAR_CONNECTED", "Set when the debugger is connected to the debuggee", &SysVarType_U32,
     &s_Current.VAR_CONNECTED, &s_Defaults.VAR_CONNECTED, &s_Saved.VAR_CONNECTED, 0, "Connected", kRange32},
    {VAR_BREAKPOINT_TYPE, "VAR_BREAKPOINT_TYPE", "Permitted breakpoint implementation type",
     &SysVarType_Selection, &s_Current.VAR_BREAKPOINT_TYPE, &s_Defaults.VAR_BREAKPOINT_TYPE,
     &s_Saved.VAR_BREAKPOINT_TYPE, 1, "BreakpointType", "Any=0,Hardware=1,Software=2"},
    {VAR_CONNECT_MODE, "VAR_CONNECT_MODE", "Connection mode", &SysVarType_Selection,
     &s_Current.VAR_CONNECT_MODE, &s_Defaults.VAR_CONNECT_MODE, &s_Saved.VAR_CONNECT_MODE, 0, "ConnectMode",
     "Download & Reset Program=0,Attach to Running Program=1,Attach & Halt Program=2"},
    {VAR_RUN_TO_SYMBOL_DONE, "VAR_RUN_TO_SYMBOL_DONE", "Set when the debugger has breaked at symbol",
     &SysVarType_U32, &s_Current.VAR_RUN_TO_SYMBOL_DONE, &s_Defaults.VAR_RUN_TO_SYMBOL_DONE,
     &s_Saved.VAR_RUN_TO_SYMBOL_DONE, 0, "Breaked at symbol", kRange32},
    {VAR_HSS_SPEED, "VAR_HSS_SPEED", "Data sampling speed", &SysVarType_Selection, &s_Current.VAR_HSS_SPEED,
     &s_Defaults.VAR_HSS_SPEED, &s_Saved.VAR_HSS_SPEED, 0, "HSSSpeed",
     "Off=0,1 Hz=1,2 Hz=2,5 Hz=5,10 Hz=10,20 Hz=20,50 Hz=50,100 Hz=100,200 Hz=200,500 Hz=500,1 kHz=1000,2 "
     "kHz=2000,5 kHz=5000,10 kHz=10000,max=1000000"},
    {VAR_POWER_SAMPLING_SPEED, "VAR_POWER_SAMPLING_SPEED", "Power sampling speed", &SysVarType_Selection,
     &s_Current.VAR_POWER_SAMPLING_SPEED, &s_Defaults.VAR_POWER_SAMPLING_SPEED,
     &s_Saved.VAR_POWER_SAMPLING_SPEED, 0, "Power sampling speed",
     "Off=0,1 kHz=1000,2 kHz=2000,4 kHz=4000,5 kHz=5000,10 kHz=10000,12.5 kHz=12500,20 kHz=20000,25 "
     "kHz=25000,33.3 kHz=33333,50 kHz=50000,100 kHz=100000,200 kHz=200000"},
    {VAR_RESET_MODE, "VAR_RESET_MODE", "Reset mode", &SysVarType_Selection, &s_Current.VAR_RESET_MODE,
     &s_Defaults.VAR_RESET_MODE, &s_Saved.VAR_RESET_MODE, 1, "ResetMode",
     "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2"},
    {VAR_QLT_ENABLED, "VAR_QLT_ENABLED", "Enable / Disable QLT", &SysVarType_Selection,
     &s_Current.VAR_QLT_ENABLED, &s_Defaults.VAR_QLT_ENABLED, &s_Saved.VAR_QLT_ENABLED, 0, "QLTEnabled",
     kYesNo},
    {VAR_SWO_CPU_SPEED, "VAR_SWO_CPU_SPEED", "SWO cpu frequency parameter", &SysVarType_Speed,
     &s_Current.VAR_SWO_CPU_SPEED, &s_Defaults.VAR_SWO_CPU_SPEED, &s_Saved.VAR_SWO_CPU_SPEED, 0,
     "SWOCpuSpeed", "SysVarMin=0,SysVarMax=2000000000"},
    {VAR_SWO_SPEED, "VAR_SWO_SPEED", "SWO data transmission speed", &SysVarType_Speed,
     &s_Current.VAR_SWO_SPEED, &s_Defaults.VAR_SWO_SPEED, &s_Saved.VAR_SWO_SPEED, 0, "SWOSpeed",
     "SysVarMin=0,SysVarMax=2000000000"},
    {VAR_TARGET_POWER_ON, "VAR_TARGET_POWER_ON", "Vorta / Drevik supplies power to the target",
     &SysVarType_Selection, &s_Current.VAR_TARGET_POWER_ON, &s_Defaults.VAR_TARGET_POWER_ON,
     &s_Saved.VAR_TARGET_POWER_ON, 1, "TargetPowerOn", kYesNo},
    {VAR_TIF_SPEED, "VAR_TIF_SPEED", "Target interface speed", &SysVarType_Selection, nullptr,
     &s_Defaults.VAR_TIF_SPEED, &s_Saved.VAR_TIF_SPEED, 0, "TIFSpeedHZ",
     "Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,20 kHz=20000,50 "
     "kHz=50000,100 kHz=100000,200 kHz=200000,500 kHz=500000,1 MHz=1000000,2 MHz=2000000,3 MHz=3000000,4 "
     "MHz=4000000,5 MHz=5000000,8 MHz=8000000,10 MHz=10000000,12 MHz=12000000,15 MHz=15000000,20 "
     "MHz=20000000,25 MHz=25000000,50 MHz=50000000"},
    {VAR_TIF_SCAN_CHAIN_POS, "VAR_TIF_SCAN_CHAIN_POS", "JTAG scan-chain position", &SysVarType_U32, nullptr,
     &s_Defaults.VAR_TIF_SCAN_CHAIN_POS, &s_Saved.VAR_TIF_SCAN_CHAIN_POS, 0, "ScanChainPosition",
     "SysVarMin=0,SysVarMax=1000000000"},
    {VAR_TIF_SCAN_CHAIN_LEN, "VAR_TIF_SCAN_CHAIN_LEN", "JTAG scan-chain length", &SysVarType_U32, nullptr,
     &s_Defaults.VAR_TIF_SCAN_CHAIN_LEN, &s_Saved.VAR_TIF_SCAN_CHAIN_LEN, 0, "ScanChainLength",
     "SysVarMin=0,SysVarMax=1000000000"},
    {VAR_TRACE_SOURCE, "VAR_TRACE_SOURCE", "Trace source", &SysVarType_Selection, &s_Current.VAR_TRACE_SOURCE,
     &s_Defaults.VAR_TRACE_SOURCE, &s_Saved.VAR_TRACE_SOURCE, 0, "TraceSource",
     "None=0,Trace Pins=1,Trace Buffer=2,SWO=3"},
    {VAR_TRACE_PORT_WIDTH, "VAR_TRACE_PORT_WIDTH", "Trace port width", &SysVarType_Selection,
     &s_Current.VAR_TRACE_PORT_WIDTH, &s_Defaults.VAR_TRACE_PORT_WIDTH, &s_Saved.VAR_TRACE_PORT_WIDTH, 0,
     "TracePortWidth", "1 bit=1,2 bit=2,4 bit=4"},
    {VAR_TRACE_OVERRIDE_TIMINGS, "VAR_TRACE_OVERRIDE_TIMINGS", "Override trace timings",
     &SysVarType_Selection, &s_Current.VAR_TRACE_OVERRIDE_TIMINGS, &s_Defaults.VAR_TRACE_OVERRIDE_TIMINGS,
     &s_Saved.VAR_TRACE_OVERRIDE_TIMINGS, 0, "TraceOverrideTimings", kYesNo},
    {VAR_TRACE_PORT_DELAY_0, "VAR_TRACE_PORT_DELAY_0", "Trace port data line 0 delay [ps]", &SysVarType_I32,
     &s_Current.VAR_TRACE_PORT_DELAY_0, &s_Defaults.VAR_TRACE_PORT_DELAY_0, &s_Saved.VAR_TRACE_PORT_DELAY_0,
     0, "TracePortDelay0", "SysVarMin=-100000,SysVarMax=100000"},
    {VAR_TRACE_PORT_DELAY_1, "VAR_TRACE_PORT_DELAY_1", "Trace port data line 1 delay [ps]", &SysVarType_I32,
     &s_Current.VAR_TRACE_PORT_DELAY_1, &s_Defaults.VAR_TRACE_PORT_DELAY_1, &s_Saved.VAR_TRACE_PORT_DELAY_1,
     0, "TracePortDelay1", "SysVarMin=-100000,SysVarMax=100000"},
    {VAR_TRACE_PORT_DELAY_2, "VAR_TRACE_PORT_DELAY_2", "Trace port data line 2 delay [ps]", &SysVarType_I32,
     &s_Current.VAR_TRACE_PORT_DELAY_2, &s_Defaults.VAR_TRACE_PORT_DELAY_2, &s_Saved.VAR_TRACE_PORT_DELAY_2,
     0, "TracePortDelay2", "SysVarMin=-100000,SysVarMax=100000"},
    {VAR_TRACE_PORT_DELAY_3, "VAR_TRACE_PORT_DELAY_3", "Trace port data line 3 delay [ps]", &SysVarType_I32,
     &s_Current.VAR_TRACE_PORT_DELAY_3, &s_Defaults.VAR_TRACE_PORT_DELAY_3, &s_Saved.VAR_TRACE_PORT_DELAY_3,
     0, "TracePortDelay3", "SysVarMin=-100000,SysVarMax=100000"},
    {VAR_TRACE_CORE_CLOCK, "VAR_TRACE_CORE_CLOCK", "CPU Clock [Hz]", &SysVarType_U64,
     &s_Current.VAR_TRACE_CORE_CLOCK, &s_Defaults.VAR_TRACE_CORE_CLOCK, &s_Saved.VAR_TRACE_CORE_CLOCK, 0,
     "TraceCoreClock", kRange64},
    {VAR_TRACE_TIMESTAMPS_ENABLED, "VAR_TRACE_TIMESTAMPS_ENABLED", "Enable / Disable ITM timestamps",
     &SysVarType_Selection, &s_Current.VAR_TRACE_TIMESTAMPS_ENABLED, &s_Defaults.VAR_TRACE_TIMESTAMPS_ENABLED,
     &s_Saved.VAR_TRACE_TIMESTAMPS_ENABLED, 0, "TraceTimeStampsEnabled", kYesNo},
    {VAR_TRACE_MAX_INST_CNT, "VAR_TRACE_MAX_INST_CNT", "Maximum number of traced instructions",
     &SysVarType_U64, &s_Current.VAR_TRACE_MAX_INST_CNT, &s_Defaults.VAR_TRACE_MAX_INST_CNT,
     &s_Saved.VAR_TRACE_MAX_INST_CNT, 0, "TraceMaxInstCnt", kRange64},
    {VAR_TRACE_FILE_ENABLED, "VAR_TRACE_FILE_ENABLED", "Enable / Disable trace file", &SysVarType_Selection,
     &s_Current.VAR_TRACE_FILE_ENABLED, &s_Defaults.VAR_TRACE_FILE_ENABLED, &s_Saved.VAR_TRACE_FILE_ENABLED,
     0, "TraceFileEnabled", kYesNo},
    {VAR_TRACE_FILE_PATH, "VAR_TRACE_FILE_PATH", "Trace file path", &SysVarType_String,
     &s_Current.VAR_TRACE_FILE_PATH, &s_Defaults.VAR_TRACE_FILE_PATH, &s_Saved.VAR_TRACE_FILE_PATH, 0,
     "TraceFilePath", kRange32},
    {VAR_TRACE_FILE_MAX_SIZE, "VAR_TRACE_FILE_MAX_SIZE", "Maximum trace file size (bytes)", &SysVarType_U64,
     &s_Current.VAR_TRACE_FILE_MAX_SIZE, &s_Defaults.VAR_TRACE_FILE_MAX_SIZE,
     &s_Saved.VAR_TRACE_FILE_MAX_SIZE, 0, "TraceFileMaxSize", kRange64},
    {VAR_TRACE_FILE_KEEP_START, "VAR_TRACE_FILE_KEEP_START", "Stop recording when file size reached",
     &SysVarType_Selection, &s_Current.VAR_TRACE_FILE_KEEP_START, &s_Defaults.VAR_TRACE_FILE_KEEP_START,
     &s_Saved.VAR_TRACE_FILE_KEEP_START, 0, "TraceFileKeepStart", kYesNo},
    {VAR_VERIFY_DOWNLOAD, "VAR_VERIFY_DOWNLOAD", "Verify download of program images", &SysVarType_Selection,
     &s_Current.VAR_VERIFY_DOWNLOAD, &s_Defaults.VAR_VERIFY_DOWNLOAD, &s_Saved.VAR_VERIFY_DOWNLOAD, 1,
     "VerifyDownload", kYesNo},
    {VAR_ALLOW_ENUMERATE_EMUS, "VAR_ALLOW_ENUMERATE_EMUS", "Allow enumeration of connected emulators",
     &SysVarType_Selection, &s_Current.VAR_ALLOW_ENUMERATE_EMUS, &s_Defaults.VAR_ALLOW_ENUMERATE_EMUS,
     &s_Saved.VAR_ALLOW_ENUMERATE_EMUS, 0, "AllowEnumerateEmus", kYesNo},
    {PREF_ASK_MAX_SYM_MEMBERS, "PREF_ASK_MAX_SYM_MEMBERS", "Ask for symbol member display limit",
     &SysVarType_Selection, &s_Current.PREF_ASK_MAX_SYM_MEMBERS, &s_Defaults.PREF_ASK_MAX_SYM_MEMBERS,
     &s_Saved.PREF_ASK_MAX_SYM_MEMBERS, 0, "Ask for symbol member display limit", kYesNo},
    {PREF_BIN_BLOCK_SEPARATOR, "PREF_BIN_BLOCK_SEPARATOR", "Binary block separator", &SysVarType_Selection,
     &s_Current.PREF_BIN_BLOCK_SEPARATOR, &s_Defaults.PREF_BIN_BLOCK_SEPARATOR,
     &s_Saved.PREF_BIN_BLOCK_SEPARATOR, 0, "Binary block separator", kBlockSeparators},
    {PREF_CG_GROUP_BY_ROOT_FUNCS, "PREF_CG_GROUP_BY_ROOT_FUNCS", "Group by root functions",
     &SysVarType_Selection, &s_Current.PREF_CG_GROUP_BY_ROOT_FUNCS, &s_Defaults.PREF_CG_GROUP_BY_ROOT_FUNCS,
     &s_Saved.PREF_CG_GROUP_BY_ROOT_FUNCS, 0, "Group by root functions", kYesNo},
    {PREF_CALLSTACK_LAYOUT, "PREF_CALLSTACK_LAYOUT", "Callstack Layout", &SysVarType_Selection,
     &s_Current.PREF_CALLSTACK_LAYOUT, &s_Defaults.PREF_CALLSTACK_LAYOUT, &s_Saved.PREF_CALLSTACK_LAYOUT, 0,
     "Callstack Layout", "Current Frame at Top=0,Current Frame at Bottom=1"},
    {PREF_CALLSTACK_DEPTH_LIMIT, "PREF_CALLSTACK_DEPTH_LIMIT", "Callstack Depth Limit", &SysVarType_U32,
     &s_Current.PREF_CALLSTACK_DEPTH_LIMIT, &s_Defaults.PREF_CALLSTACK_DEPTH_LIMIT,
     &s_Saved.PREF_CALLSTACK_DEPTH_LIMIT, 0, "Callstack Depth Limit", "SysVarMin=0,SysVarMax=100000"},
    {PREF_CALLSTACK_SHOW_PARAM_NAMES, "PREF_CALLSTACK_SHOW_PARAM_NAMES", "Show Parameter Names",
     &SysVarType_Selection, &s_Current.PREF_CALLSTACK_SHOW_PARAM_NAMES,
     &s_Defaults.PREF_CALLSTACK_SHOW_PARAM_NAMES, &s_Saved.PREF_CALLSTACK_SHOW_PARAM_NAMES, 0,
     "Show Parameter Names", kYesNo},
    {PREF_CALLSTACK_SHOW_PARAM_VALUES, "PREF_CALLSTACK_SHOW_PARAM_VALUES", "Show Parameter Values",
     &SysVarType_Selection, &s_Current.PREF_CALLSTACK_SHOW_PARAM_VALUES,
     &s_Defaults.PREF_CALLSTACK_SHOW_PARAM_VALUES, &s_Saved.PREF_CALLSTACK_SHOW_PARAM_VALUES, 0,
     "Show Parameter Values", kYesNo},
    {PREF_CALLSTACK_SHOW_PARAM_TYPES, "PREF_CALLSTACK_SHOW_PARAM_TYPES", "Show Parameter Types",
     &SysVarType_Selection, &s_Current.PREF_CALLSTACK_SHOW_PARAM_TYPES,
     &s_Defaults.PREF_CALLSTACK_SHOW_PARAM_TYPES, &s_Saved.PREF_CALLSTACK_SHOW_PARAM_TYPES, 0,
     "Show Parameter Types", kYesNo},
    {PREF_DEC_BLOCK_SEPARATOR, "PREF_DEC_BLOCK_SEPARATOR", "Decimal block separator", &SysVarType_Selection,
     &s_Current.PREF_DEC_BLOCK_SEPARATOR, &s_Defaults.PREF_DEC_BLOCK_SEPARATOR,
     &s_Saved.PREF_DEC_BLOCK_SEPARATOR, 0, "Decimal block separator", kBlockSeparators},
    {PREF_DIALOG_SHOW_DNSA, "PREF_DIALOG_SHOW_DNSA", "Show dialog option \"do not show again\"",
     &SysVarType_Selection, &s_Current.PREF_DIALOG_SHOW_DNSA, &s_Defaults.PREF_DIALOG_SHOW_DNSA,
     &s_Saved.PREF_DIALOG_SHOW_DNSA, 0, "Show dialog option \"do not show again\"", kYesNo},
    {PREF_DATA_SAMPLING_DATA_LIMIT, "PREF_DATA_SAMPLING_DATA_LIMIT", "Data sampling window data limit (KB)",
     &SysVarType_U64, &s_Current.PREF_DATA_SAMPLING_DATA_LIMIT, &s_Defaults.PREF_DATA_SAMPLING_DATA_LIMIT,
     &s_Saved.PREF_DATA_SAMPLING_DATA_LIMIT, 0, "Data limit (KB)", kRange64},
    {PREF_FILTER_BARS_DISABLED, "PREF_FILTER_BARS_DISABLED", "Globally hide filter bars",
     &SysVarType_Selection, &s_Current.PREF_FILTER_BARS_DISABLED, &s_Defaults.PREF_FILTER_BARS_DISABLED,
     &s_Saved.PREF_FILTER_BARS_DISABLED, 0, "Globally hide filter bars", kYesNo},
    {PREF_TOTAL_VALUE_BARS_DISABLED, "PREF_TOTAL_VALUE_BARS_DISABLED", "Globally hide total value bars",
     &SysVarType_Selection, &s_Current.PREF_TOTAL_VALUE_BARS_DISABLED,
     &s_Defaults.PREF_TOTAL_VALUE_BARS_DISABLED, &s_Saved.PREF_TOTAL_VALUE_BARS_DISABLED, 0,
     "Globally hide total value bars", kYesNo},
    {PREF_HEX_BLOCK_SEPARATOR, "PREF_HEX_BLOCK_SEPARATOR", "Hexadecimal block separator",
     &SysVarType_Selection, &s_Current.PREF_HEX_BLOCK_SEPARATOR, &s_Defaults.PREF_HEX_BLOCK_SEPARATOR,
     &s_Saved.PREF_HEX_BLOCK_SEPARATOR, 0, "Hexadecimal block separator", kBlockSeparators},
    {PREF_HIDE_MEMBER_FUNCS, "PREF_HIDE_MEMBER_FUNCS", "Hide C++ class member functions",
     &SysVarType_Selection, &s_Current.PREF_HIDE_MEMBER_FUNCS, &s_Defaults.PREF_HIDE_MEMBER_FUNCS,
     &s_Saved.PREF_HIDE_MEMBER_FUNCS, 0, "Hide C++ class member functions", kYesNo},
    {PREF_HIDE_MAPPING_SYMBOL_LABELS, "PREF_HIDE_MAPPING_SYMBOL_LABELS", "Hide mapping symbol labels",
     &SysVarType_Selection, &s_Current.PREF_HIDE_MAPPING_SYMBOL_LABELS,
     &s_Defaults.PREF_HIDE_MAPPING_SYMBOL_LABELS, &s_Saved.PREF_HIDE_MAPPING_SYMBOL_LABELS, 0,
     "Hide mapping symbol labels", kYesNo},
    {PREF_INDENT_INLINE_ASSEMBLY, "PREF_INDENT_INLINE_ASSEMBLY", "Indent inline assembly code",
     &SysVarType_Selection, &s_Current.PREF_INDENT_INLINE_ASSEMBLY, &s_Defaults.PREF_INDENT_INLINE_ASSEMBLY,
     &s_Saved.PREF_INDENT_INLINE_ASSEMBLY, 0, "Indent inline assembly code", kYesNo},
    {PREF_LINE_NUMBER_FREQ, "PREF_LINE_NUMBER_FREQ", "Line number frequency", &SysVarType_Selection,
     &s_Current.PREF_LINE_NUMBER_FREQ, &s_Defaults.PREF_LINE_NUMBER_FREQ, &s_Saved.PREF_LINE_NUMBER_FREQ, 0,
     "Line number frequency", "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4"},
    {PREF_LOCK_HEADER_BAR, "PREF_LOCK_HEADER_BAR", "Lock header bar", &SysVarType_Selection,
     &s_Current.PREF_LOCK_HEADER_BAR, &s_Defaults.PREF_LOCK_HEADER_BAR, &s_Saved.PREF_LOCK_HEADER_BAR, 0,
     "Lock header bar", kYesNo},
    {PREF_MAX_SYMBOL_MEMBERS, "PREF_MAX_SYMBOL_MEMBERS", "Symbol member count display limit", &SysVarType_U32,
     &s_Current.PREF_MAX_SYMBOL_MEMBERS, &s_Defaults.PREF_MAX_SYMBOL_MEMBERS,
     &s_Saved.PREF_MAX_SYMBOL_MEMBERS, 0, "Symbol member count display limit",
     "SysVarMin=0,SysVarMax=100000"},
    {PREF_MAX_POWER_SAMPLES, "PREF_MAX_POWER_SAMPLES", "Maximum sample count", &SysVarType_U64,
     &s_Current.PREF_MAX_POWER_SAMPLES, &s_Defaults.PREF_MAX_POWER_SAMPLES, &s_Saved.PREF_MAX_POWER_SAMPLES,
     0, "Maximum sample count", kRange64},
    {PREF_PREFIX_FUNC_CLASS_NAMES, "PREF_PREFIX_FUNC_CLASS_NAMES",
     "Prepend class names to C++ member functions", &SysVarType_Selection,
     &s_Current.PREF_PREFIX_FUNC_CLASS_NAMES, &s_Defaults.PREF_PREFIX_FUNC_CLASS_NAMES,
     &s_Saved.PREF_PREFIX_FUNC_CLASS_NAMES, 0, "Prepend class names to C++ member functions", kYesNo},
    {PREF_RESET_DIALOG_DNSA, "PREF_RESET_DIALOG_DNSA", "Reset all dialog options \"do not show again\"",
     &SysVarType_Selection, &s_Current.PREF_RESET_DIALOG_DNSA, &s_Defaults.PREF_RESET_DIALOG_DNSA,
     &s_Saved.PREF_RESET_DIALOG_DNSA, 0, "Reset all dialog options \"do not show again\"", kYesNo},
    {PREF_RESTRICT_SRC_EDIT, "PREF_RESTRICT_SRC_EDIT", "Document editing restriction", &SysVarType_Selection,
     &s_Current.PREF_RESTRICT_SRC_EDIT, &s_Defaults.PREF_RESTRICT_SRC_EDIT, &s_Saved.PREF_RESTRICT_SRC_EDIT,
     0, "Document editing restriction", "no restriction=0,not while debugging=1,never allow editing=2"},
    {PREF_RESIZE_COL_ON_EXPAND, "PREF_RESIZE_COL_ON_EXPAND", "Resize column when item is expanded",
     &SysVarType_Selection, &s_Current.PREF_RESIZE_COL_ON_EXPAND, &s_Defaults.PREF_RESIZE_COL_ON_EXPAND,
     &s_Saved.PREF_RESIZE_COL_ON_EXPAND, 0, "Resize column when item is expanded", kYesNo},
    {PREF_RESIZE_COL_ON_COLLAPSE, "PREF_RESIZE_COL_ON_COLLAPSE", "Resize column when item is collapsed",
     &SysVarType_Selection, &s_Current.PREF_RESIZE_COL_ON_COLLAPSE, &s_Defaults.PREF_RESIZE_COL_ON_COLLAPSE,
     &s_Saved.PREF_RESIZE_COL_ON_COLLAPSE, 0, "Resize column when item is collapsed", kYesNo},
    {PREF_SHOW_ASM_SOURCE, "PREF_SHOW_ASM_SOURCE", "Show source code in disassembly", &SysVarType_Selection,
     &s_Current.PREF_SHOW_ASM_SOURCE, &s_Defaults.PREF_SHOW_ASM_SOURCE, &s_Saved.PREF_SHOW_ASM_SOURCE, 0,
     "Show source", kYesNo},
    {PREF_SHOW_ASM_LABELS, "PREF_SHOW_ASM_LABELS", "Show labels in disassembly", &SysVarType_Selection,
     &s_Current.PREF_SHOW_ASM_LABELS, &s_Defaults.PREF_SHOW_ASM_LABELS, &s_Saved.PREF_SHOW_ASM_LABELS, 0,
     "Show labels", kYesNo},
    {PREF_SHOW_EXP_INDICATORS, "PREF_SHOW_EXP_INDICATORS", "Show expansion indicators", &SysVarType_Selection,
     &s_Current.PREF_SHOW_EXP_INDICATORS, &s_Defaults.PREF_SHOW_EXP_INDICATORS,
     &s_Saved.PREF_SHOW_EXP_INDICATORS, 0, "Show expansion indicators", kYesNo},
    {PREF_SHOW_BP_BAR_SRC, "PREF_SHOW_BP_BAR_SRC", "Show breakpoint bar in source viewer",
     &SysVarType_Selection, &s_Current.PREF_SHOW_BP_BAR_SRC, &s_Defaults.PREF_SHOW_BP_BAR_SRC,
     &s_Saved.PREF_SHOW_BP_BAR_SRC, 0, "Show breakpoint bar", kYesNo},
    {PREF_SHOW_BP_BAR_ASM, "PREF_SHOW_BP_BAR_ASM", "Show breakpoint bar in disassembly window",
     &SysVarType_Selection, &s_Current.PREF_SHOW_BP_BAR_ASM, &s_Defaults.PREF_SHOW_BP_BAR_ASM,
     &s_Saved.PREF_SHOW_BP_BAR_ASM, 0, "Show breakpoint bar", kYesNo},
    {PREF_SHOW_EXEC_COUNTERS_SRC, "PREF_SHOW_EXEC_COUNTERS_SRC", "Show code profile in source viewer",
     &SysVarType_Selection, &s_Current.PREF_SHOW_EXEC_COUNTERS_SRC, &s_Defaults.PREF_SHOW_EXEC_COUNTERS_SRC,
     &s_Saved.PREF_SHOW_EXEC_COUNTERS_SRC, 0, "Show execution counters", kYesNo},
    {PREF_SHOW_EXEC_COUNTERS_ASM, "PREF_SHOW_EXEC_COUNTERS_ASM", "Show code profile in disassembly window",
     &SysVarType_Selection, &s_Current.PREF_SHOW_EXEC_COUNTERS_ASM, &s_Defaults.PREF_SHOW_EXEC_COUNTERS_ASM,
     &s_Saved.PREF_SHOW_EXEC_COUNTERS_ASM, 0, "Show execution counters", kYesNo},
    {PREF_SHOW_PROGBAR_WHILE_RUNNING, "PREF_SHOW_PROGBAR_WHILE_RUNNING", "Show progress bar while running",
     &SysVarType_Selection, &s_Current.PREF_SHOW_PROGBAR_WHILE_RUNNING,
     &s_Defaults.PREF_SHOW_PROGBAR_WHILE_RUNNING, &s_Saved.PREF_SHOW_PROGBAR_WHILE_RUNNING, 0,
     "Show progress bar while running", kYesNo},
    {PREF_SHOW_PROJECT_WARNINGS_DIALOG, "PREF_SHOW_PROJECT_WARNINGS_DIALOG",
     "Show a popup dialog when project settings are erroneous", &SysVarType_Selection,
     &s_Current.PREF_SHOW_PROJECT_WARNINGS_DIALOG, &s_Defaults.PREF_SHOW_PROJECT_WARNINGS_DIALOG,
     &s_Saved.PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0, "Show a popup dialog when project settings are erroneous",
     kYesNo},
    {PREF_SHOW_CHAR_TEXT, "PREF_SHOW_CHAR_TEXT", "Show text value for type (u)char", &SysVarType_Selection,
     &s_Current.PREF_SHOW_CHAR_TEXT, &s_Defaults.PREF_SHOW_CHAR_TEXT, &s_Saved.PREF_SHOW_CHAR_TEXT, 0,
     "Show text value for type (u)char", kYesNo},
    {PREF_SHOW_SHORT_TEXT, "PREF_SHOW_SHORT_TEXT", "Show text value for type (u)short", &SysVarType_Selection,
     &s_Current.PREF_SHOW_SHORT_TEXT, &s_Defaults.PREF_SHOW_SHORT_TEXT, &s_Saved.PREF_SHOW_SHORT_TEXT, 0,
     "Show text value for type (u)short", kYesNo},
    {PREF_SHOW_INT_TEXT, "PREF_SHOW_INT_TEXT", "Show text value for type (u)int", &SysVarType_Selection,
     &s_Current.PREF_SHOW_INT_TEXT, &s_Defaults.PREF_SHOW_INT_TEXT, &s_Saved.PREF_SHOW_INT_TEXT, 0,
     "Show text value for type (u)int", kYesNo},
    {PREF_SHOW_CHAR_PTR_TEXT, "PREF_SHOW_CHAR_PTR_TEXT", "Show text value for type (u)char*",
     &SysVarType_Selection, &s_Current.PREF_SHOW_CHAR_PTR_TEXT, &s_Defaults.PREF_SHOW_CHAR_PTR_TEXT,
     &s_Saved.PREF_SHOW_CHAR_PTR_TEXT, 0, "Show text value for type (u)char*", kYesNo},
    {PREF_SHOW_SHORT_PTR_TEXT, "PREF_SHOW_SHORT_PTR_TEXT", "Show text value for type (u)short*",
     &SysVarType_Selection, &s_Current.PREF_SHOW_SHORT_PTR_TEXT, &s_Defaults.PREF_SHOW_SHORT_PTR_TEXT,
     &s_Saved.PREF_SHOW_SHORT_PTR_TEXT, 0, "Show text value for type (u)short*", kYesNo},
    {PREF_SHOW_INT_PTR_TEXT, "PREF_SHOW_INT_PTR_TEXT", "Show text value for type (u)int*",
     &SysVarType_Selection, &s_Current.PREF_SHOW_INT_PTR_TEXT, &s_Defaults.PREF_SHOW_INT_PTR_TEXT,
     &s_Saved.PREF_SHOW_INT_PTR_TEXT, 0, "Show text value for type (u)int*", kYesNo},
    {PREF_SHOW_TOOLTIPS, "PREF_SHOW_TOOLTIPS", "Show tooltips", &SysVarType_Selection,
     &s_Current.PREF_SHOW_TOOLTIPS, &s_Defaults.PREF_SHOW_TOOLTIPS, &s_Saved.PREF_SHOW_TOOLTIPS, 0,
     "Show tooltips", kYesNo},
    {PREF_SHOW_TIMESTAMPS_CONSOLE, "PREF_SHOW_TIMESTAMPS_CONSOLE", "Show timestamps in console window",
     &SysVarType_Selection, &s_Current.PREF_SHOW_TIMESTAMPS_CONSOLE, &s_Defaults.PREF_SHOW_TIMESTAMPS_CONSOLE,
     &s_Saved.PREF_SHOW_TIMESTAMPS_CONSOLE, 0, "Show timestamps", kYesNo},
    {PREF_SHOW_ENCODINGS_ASM, "PREF_SHOW_ENCODINGS_ASM", "Show instruction encodings in disassembly window",
     &SysVarType_Selection, &s_Current.PREF_SHOW_ENCODINGS_ASM, &s_Defaults.PREF_SHOW_ENCODINGS_ASM,
     &s_Saved.PREF_SHOW_ENCODINGS_ASM, 0, "Show instruction encodings", kYesNo},
    {PREF_SHOW_ENCODINGS_ITRACE, "PREF_SHOW_ENCODINGS_ITRACE",
     "Show instruction encodings in instruction trace window", &SysVarType_Selection,
     &s_Current.PREF_SHOW_ENCODINGS_ITRACE, &s_Defaults.PREF_SHOW_ENCODINGS_ITRACE,
     &s_Saved.PREF_SHOW_ENCODINGS_ITRACE, 0, "Show instruction encodings", kYesNo},
    {PREF_SHOW_ENCODINGS_SRC, "PREF_SHOW_ENCODINGS_SRC", "Show instruction encodings in source viewer",
     &SysVarType_Selection, &s_Current.PREF_SHOW_ENCODINGS_SRC, &s_Defaults.PREF_SHOW_ENCODINGS_SRC,
     &s_Saved.PREF_SHOW_ENCODINGS_SRC, 0, "Show instruction encodings", kYesNo},
    {PREF_SHOW_PSEUDO_INSTS, "PREF_SHOW_PSEUDO_INSTS", "Show pseudo instructions", &SysVarType_Selection,
     &s_Current.PREF_SHOW_PSEUDO_INSTS, &s_Defaults.PREF_SHOW_PSEUDO_INSTS, &s_Saved.PREF_SHOW_PSEUDO_INSTS,
     0, "Show pseudo instructions", kYesNo},
    {PREF_SHOW_FUNC_TYPE_SIGNATURES, "PREF_SHOW_FUNC_TYPE_SIGNATURES",
     "Append type signatures to function names", &SysVarType_Selection,
     &s_Current.PREF_SHOW_FUNC_TYPE_SIGNATURES, &s_Defaults.PREF_SHOW_FUNC_TYPE_SIGNATURES,
     &s_Saved.PREF_SHOW_FUNC_TYPE_SIGNATURES, 0, "Append type signatures to function names", kYesNo},
    {PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, "PREF_DOC_TAB_CYCLE_WIDGET_ENABLED",
     "Show an overlay widget when Ctrl+Tab is pressed", &SysVarType_Selection,
     &s_Current.PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, &s_Defaults.PREF_DOC_TAB_CYCLE_WIDGET_ENABLED,
     &s_Saved.PREF_DOC_TAB_CYCLE_WIDGET_ENABLED, 0, "Show an overlay widget when Ctrl+Tab is pressed",
     kYesNo},
    {PREF_START_WITH_MOST_RECENT_PROJ, "PREF_START_WITH_MOST_RECENT_PROJ",
     "Open the most recent poject on startup", &SysVarType_Selection,
     &s_Current.PREF_START_WITH_MOST_RECENT_PROJ, &s_Defaults.PREF_START_WITH_MOST_RECENT_PROJ,
     &s_Saved.PREF_START_WITH_MOST_RECENT_PROJ, 0, "Open the most recent project on startup", kYesNo},
    {PREF_SESSION_SAVE_FLAGS, "PREF_SESSION_SAVE_FLAGS", "Session information not to be saved",
     &SysVarType_U32, &s_Current.PREF_SESSION_SAVE_FLAGS, &s_Defaults.PREF_SESSION_SAVE_FLAGS,
     &s_Saved.PREF_SESSION_SAVE_FLAGS, 0, "Session information not to be safed", kRange32},
    {PREF_TAB_SPACING, "PREF_TAB_SPACING", "Source viewer tab spacing", &SysVarType_Selection,
     &s_Current.PREF_TAB_SPACING, &s_Defaults.PREF_TAB_SPACING, &s_Saved.PREF_TAB_SPACING, 0, "Tab spacing",
     "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8"},
    {PREF_TERMINAL_EOL_FORMAT, "PREF_TERMINAL_EOL_FORMAT", "Terminal window newline input termination format",
     &SysVarType_Selection, &s_Current.PREF_TERMINAL_EOL_FORMAT, &s_Defaults.PREF_TERMINAL_EOL_FORMAT,
     &s_Saved.PREF_TERMINAL_EOL_FORMAT, 0, "Newline input termination format",
     "Windows format (CR+LF)=0,Unix format (LF)=1,Mac format (CR)=2,None=3"},
    {PREF_TERMINAL_ECHO_INPUT, "PREF_TERMINAL_ECHO_INPUT", "Terminal window echo input",
     &SysVarType_Selection, &s_Current.PREF_TERMINAL_ECHO_INPUT, &s_Defaults.PREF_TERMINAL_ECHO_INPUT,
     &s_Saved.PREF_TERMINAL_ECHO_INPUT, 0, "Echo input", kYesNo},
    {PREF_TERMINAL_ZERO_TERM_INPUT, "PREF_TERMINAL_ZERO_TERM_INPUT", "Terminal zero terminate input",
     &SysVarType_Selection, &s_Current.PREF_TERMINAL_ZERO_TERM_INPUT,
     &s_Defaults.PREF_TERMINAL_ZERO_TERM_INPUT, &s_Saved.PREF_TERMINAL_ZERO_TERM_INPUT, 0,
     "Zero-terminate input", kYesNo},
    {PREF_TERMINAL_CLEAR_ON_RESET, "PREF_TERMINAL_CLEAR_ON_RESET", "Clear window when program is reset",
     &SysVarType_Selection, &s_Current.PREF_TERMINAL_CLEAR_ON_RESET, &s_Defaults.PREF_TERMINAL_CLEAR_ON_RESET,
     &s_Saved.PREF_TERMINAL_CLEAR_ON_RESET, 0, "Clear on reset", kYesNo},
    {PREF_TERMINAL_NO_CONTROL_CHARS, "PREF_TERMINAL_NO_CONTROL_CHARS",
     "Suppress control characters in terminal window", &SysVarType_Selection,
     &s_Current.PREF_TERMINAL_NO_CONTROL_CHARS, &s_Defaults.PREF_TERMINAL_NO_CONTROL_CHARS,
     &s_Saved.PREF_TERMINAL_NO_CONTROL_CHARS, 0, "Supress control characters", kYesNo},
    {PREF_TERMINAL_DATA_LIMIT, "PREF_TERMINAL_DATA_LIMIT", "Terminal window data limit (KB)", &SysVarType_U32,
     &s_Current.PREF_TERMINAL_DATA_LIMIT, &s_Defaults.PREF_TERMINAL_DATA_LIMIT,
     &s_Saved.PREF_TERMINAL_DATA_LIMIT, 0, "Data limit (KB)", kRange32},
    {PREF_TIMESTAMP_FORMAT, "PREF_TIMESTAMP_FORMAT", "Timestamp Format", &SysVarType_Selection,
     &s_Current.PREF_TIMESTAMP_FORMAT, &s_Defaults.PREF_TIMESTAMP_FORMAT, &s_Saved.PREF_TIMESTAMP_FORMAT, 0,
     "Timestamp Format", "Off=0,Instruction Count=1,Cycles=2,Time=3"},
    {PREF_TIMELINE_CURSOR_LABELS, "PREF_TIMELINE_CURSOR_LABELS", "Cursor labels", &SysVarType_Selection,
     &s_Current.PREF_TIMELINE_CURSOR_LABELS, &s_Defaults.PREF_TIMELINE_CURSOR_LABELS,
     &s_Saved.PREF_TIMELINE_CURSOR_LABELS, 0, "Cursor labels",
     "None=0,Sample=1,Hover=2,Sample + Hover=3,Reference=4,Sample + Reference=5,Hover + Reference=6,All=7"},
    {PREF_TIMELINE_WHEEL_MODE, "PREF_TIMELINE_WHEEL_MODE", "Mouse wheel action", &SysVarType_Selection,
     &s_Current.PREF_TIMELINE_WHEEL_MODE, &s_Defaults.PREF_TIMELINE_WHEEL_MODE,
     &s_Saved.PREF_TIMELINE_WHEEL_MODE, 0, "Mouse wheel action", "Scroll=0,Zoom=1,None=2"},
    {PREF_TIMELINE_TIME_ORIGIN, "PREF_TIMELINE_TIME_ORIGIN", "Time origin", &SysVarType_Selection,
     &s_Current.PREF_TIMELINE_TIME_ORIGIN, &s_Defaults.PREF_TIMELINE_TIME_ORIGIN,
     &s_Saved.PREF_TIMELINE_TIME_ORIGIN, 0, "Time origin", "CPU Halt=0,Program Start=1"},
    {PREF_TIMELINE_AUTO_SCROLL, "PREF_TIMELINE_AUTO_SCROLL", "Auto scroll while running",
     &SysVarType_Selection, &s_Current.PREF_TIMELINE_AUTO_SCROLL, &s_Defaults.PREF_TIMELINE_AUTO_SCROLL,
     &s_Saved.PREF_TIMELINE_AUTO_SCROLL, 0, "Auto scroll", kYesNo},
    {PREF_TIMELINE_CLEAR_EVENT, "PREF_TIMELINE_CLEAR_EVENT", "Clear trace and sampling data on this event",
     &SysVarType_Selection, &s_Current.PREF_TIMELINE_CLEAR_EVENT, &s_Defaults.PREF_TIMELINE_CLEAR_EVENT,
     &s_Saved.PREF_TIMELINE_CLEAR_EVENT, 0, "Clear event",
     "Clear On Reset=0,Clear On Resume=1,Clear Never=2"},
    {PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, "PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT", "Execution time limit (ms)",
     &SysVarType_U32, &s_Current.PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT,
     &s_Defaults.PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, &s_Saved.PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 0,
     "Execution Time Limit (ms)", kRange32},
    {PREF_DASM_REG_NAME_FORMAT, "PREF_DASM_REG_NAME_FORMAT", "Register name format", &SysVarType_Selection,
     &s_Current.PREF_DASM_REG_NAME_FORMAT, &s_Defaults.PREF_DASM_REG_NAME_FORMAT,
     &s_Saved.PREF_DASM_REG_NAME_FORMAT, 0, "Register name format ", "ABI=0,Numeric=1"},
    {PREF_EXEC_PROFILE_RESPECTS_FILTERS, "PREF_EXEC_PROFILE_RESPECTS_FILTERS",
     "Execution profiles respect code coverage filters", &SysVarType_Selection,
     &s_Current.PREF_EXEC_PROFILE_RESPECTS_FILTERS, &s_Defaults.PREF_EXEC_PROFILE_RESPECTS_FILTERS,
     &s_Saved.PREF_EXEC_PROFILE_RESPECTS_FILTERS, 0, "Execution profiles respect code coverage filters",
     kYesNo},
    {PREF_AUTO_CREATE_DIR_PATHS, "PREF_AUTO_CREATE_DIR_PATHS",
     "Allow automatic creation of output directory paths", &SysVarType_Selection,
     &s_Current.PREF_AUTO_CREATE_DIR_PATHS, &s_Defaults.PREF_AUTO_CREATE_DIR_PATHS,
     &s_Saved.PREF_AUTO_CREATE_DIR_PATHS, 0, "Allow automatic creation of output directory paths", kYesNo},
    {PREF_DISABLE_TARGET_EXCEPTION_DLG, "PREF_DISABLE_TARGET_EXCEPTION_DLG",
     "Disable target exception dialog", &SysVarType_Selection, &s_Current.PREF_DISABLE_TARGET_EXCEPTION_DLG,
     &s_Defaults.PREF_DISABLE_TARGET_EXCEPTION_DLG, &s_Saved.PREF_DISABLE_TARGET_EXCEPTION_DLG, 0,
     "Disable target exception dialog", kYesNo},
    {PREF_CP_HIGHLIGHT_SRC, "PREF_CP_HIGHLIGHT_SRC", "Highlight source code lines within code profile window",
     &SysVarType_Selection, &s_Current.PREF_CP_HIGHLIGHT_SRC, &s_Defaults.PREF_CP_HIGHLIGHT_SRC,
     &s_Saved.PREF_CP_HIGHLIGHT_SRC, 0, "Highlight source code lines", kYesNo},
    {PREF_CP_HIGHLIGHT_ASM, "PREF_CP_HIGHLIGHT_ASM", "Highlight assembly code within code profile window",
     &SysVarType_Selection, &s_Current.PREF_CP_HIGHLIGHT_ASM, &s_Defaults.PREF_CP_HIGHLIGHT_ASM,
     &s_Saved.PREF_CP_HIGHLIGHT_ASM, 0, "Highlight assembly code", kYesNo},
    {PREF_CP_SHOW_ENCODINGS, "PREF_CP_SHOW_ENCODINGS",
     "Show instruction encodings within code profile window", &SysVarType_Selection,
     &s_Current.PREF_CP_SHOW_ENCODINGS, &s_Defaults.PREF_CP_SHOW_ENCODINGS, &s_Saved.PREF_CP_SHOW_ENCODINGS,
     0, "Show instruction encodings", kYesNo},
    {PREF_CP_SHOW_LINE_NUMBERS, "PREF_CP_SHOW_LINE_NUMBERS",
     "Show source line numbers within code profile window", &SysVarType_Selection,
     &s_Current.PREF_CP_SHOW_LINE_NUMBERS, &s_Defaults.PREF_CP_SHOW_LINE_NUMBERS,
     &s_Saved.PREF_CP_SHOW_LINE_NUMBERS, 0, "Show source line numbers", kYesNo},
    {PREF_CP_SHOW_BP, "PREF_CP_SHOW_BP", "Show breakpoints within code profile window", &SysVarType_Selection,
     &s_Current.PREF_CP_SHOW_BP, &s_Defaults.PREF_CP_SHOW_BP, &s_Saved.PREF_CP_SHOW_BP, 0, "Show breakpoints",
     kYesNo},
    {PREF_TRACE_SYNC_WITH_CODE, "PREF_TRACE_SYNC_WITH_CODE",
     "Sync instruction trace with code window selections", &SysVarType_Selection,
     &s_Current.PREF_TRACE_SYNC_WITH_CODE, &s_Defaults.PREF_TRACE_SYNC_WITH_CODE,
     &s_Saved.PREF_TRACE_SYNC_WITH_CODE, 0, "Sync With Code", kYesNo},
    {PREF_TRACE_QEMU_EXEC_LOG, "PREF_TRACE_QEMU_EXEC_LOG", "Trace on QEMU from its execution log",
     &SysVarType_Selection, &s_Current.PREF_TRACE_QEMU_EXEC_LOG, &s_Defaults.PREF_TRACE_QEMU_EXEC_LOG,
     &s_Saved.PREF_TRACE_QEMU_EXEC_LOG, 0, "QEMU Execution Log", kYesNo},
};
