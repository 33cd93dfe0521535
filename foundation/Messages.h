#pragma once

#include "foundation/Types.h"

#include <cstdarg>

// The numbered messages of the program. Row i of one static table describes
// message id i: its printf format (for the own engine of StrPrintf.h), its kind
// and routing flags and, for the program-file and debug-information messages,
// three help texts. Every row gets a prepared text that carries the kind and the
// number in front of the message when help texts exist ("error (0): ...."), or
// just the message and a period otherwise. The prepared text keeps the message's
// conversions, so it is itself the format that Msg_GetText fills.

// Bits of a message's kind, outputs and source. The table rows use the kind and
// output bits; the log functions add the source bits when they route a text.
typedef U32 MSG_FLAGS;
enum : MSG_FLAGS
{
    MSG_KIND_INFO = 0x1,
    MSG_KIND_WARNING = 0x2,
    MSG_KIND_ERROR = 0x4,
    MSG_TO_STDOUT = 0x8,    // only when the debug option of the command line is set
    MSG_TO_LOG_FILE = 0x10, // only when a log file was given
    MSG_TO_CONSOLE = 0x20,
    MSG_TO_ALL = 0x40,
    MSG_FROM_QT = 0x80,
    MSG_FROM_PROGRAM_READER = 0x100,
    MSG_CONSOLE_KIND_A = 0x200, // console-window text kinds, passed on to the console window
    MSG_CONSOLE_KIND_B = 0x400,
    MSG_FROM_APP_LOG = 0x800,
    MSG_FROM_DEVICE = 0x1000,
    MSG_FROM_CORE_PLUGIN = 0x2000,
};

enum
{
    MSG_COUNT = 242,     // rows of the table; ids 0..241
    MSG_TEXT_SIZE = 256, // prepared text and shared buffer, including the terminating zero
    MSG_MAX_LIBRARY_ARGS = 4,
};

// One row. A row whose Id differs from its index counts as absent.
struct MSG_ENTRY
{
    I32 Id;
    MSG_FLAGS Flags;
    I32 ArgCount;             // number of "%" characters in Message
    char Text[MSG_TEXT_SIZE]; // prepared text
    const char *Message;      // the message format
    const char *Description;  // help texts: what happened, why, what to do; null for most rows
    const char *Cause;
    const char *Remedy;
};

// Counts the placeholders of every row and prepares its text. Runs once per
// process (later calls return at once); the readers below call it themselves,
// so texts are ready also where the program's start-up did not run.
void Msg_PrepareAll();

// Prepares the Text of one row; 0, or -1 when the id is out of range or the row is absent.
I32 Msg_PrepareEntry(I32 id);

// Number of "%" characters in a text (0 for null).
I32 Msg_CountPlaceholders(const char *text);

// The row of an id (prepared), or null when the id is out of range or the row is absent.
const MSG_ENTRY *Msg_GetEntry(I32 id);

// The 256-byte buffer that Msg_GetText uses when given no buffer. Each thread has
// its own; a text in it stays valid until the same thread formats into it again.
char *Msg_SharedBuffer();

// Formats the prepared text of row `id` with the arguments into `buffer` (cut to
// `size` slots, always terminated) and returns the buffer. A null buffer or a size
// of 0 or less selects the shared buffer. Out-of-range ids and absent rows give
// "" and write nothing.
const char *Msg_GetText(I32 id, char *buffer, I32 size, ...);
const char *Msg_vGetText(I32 id, char *buffer, I32 size, va_list args);

// The same with the plain message (no kind and number in front). Only the
// caller's buffer is used: a null buffer only measures and the result is null.
const char *Msg_GetMessage(I32 id, char *buffer, I32 size, ...);
const char *Msg_vGetMessage(I32 id, char *buffer, I32 size, va_list args);

// The id of the row whose prepared text shares the longest common prefix with
// `text` (the first such row on ties); -1 for a null or empty text or when no row
// shares even its first character.
I32 Msg_FindByText(const char *text);

// Library events of the program-file reader. Codes 1-34 are debug-information
// library errors in the numbering below (the real libdwarf numbers are converted
// with Msg_LibraryCodeFromDwarfError), codes 35-65 are the reader's own codes.
enum MSG_LIBRARY_CODE : U32
{
    MSG_DWARF_OUT_OF_MEMORY = 1,
    MSG_DWARF_ELF_ACCESS = 2,
    MSG_DWARF_SECTION_EMPTY = 3,
    MSG_DWARF_DIE_REFERENCE_BAD = 4,
    MSG_DWARF_LOCLIST_REFERENCE_BAD = 5,
    MSG_DWARF_ATTR_FORM_BAD = 6,
    MSG_DWARF_NO_DEBUG_INFO = 7,
    MSG_DWARF_UNIT_LENGTH_BAD = 8,
    MSG_DWARF_VERSION_BAD = 9,
    MSG_DWARF_OPERAND_BAD = 10,
    MSG_DWARF_DEBUG_LOC_SIZE_BAD = 11,
    MSG_DWARF_DEBUG_LINE_SIZE_BAD = 12,
    MSG_DWARF_LINE_FILE_INDEX_BAD = 13,
    MSG_DWARF_LINE_DIR_INDEX_BAD = 14,
    MSG_DWARF_FRAME_SIZE_BAD = 15,
    MSG_DWARF_FRAME_ADDRESS_SIZE_BAD = 16,
    MSG_DWARF_FRAME_SEGMENT_SIZE_BAD = 17,
    MSG_DWARF_FRAME_INCONSISTENT = 18,
    MSG_DWARF_FRAME_AUGMENTATION_BAD = 19,
    MSG_DWARF_FRAME_INTERNAL = 20,
    MSG_DWARF_FRAME_VERSION_BAD = 21,
    MSG_DWARF_ARANGE_OFFSET_BAD = 22,
    MSG_DWARF_MACRO_INTERNAL = 23,
    MSG_DWARF_GENERIC = 24,
    MSG_DWARF_ARGUMENT_BAD = 25,
    MSG_DWARF_SECTION_MISSING = 26,
    MSG_DWARF_NO_MACRO_INFO = 27,
    MSG_DWARF_ABBREV_MISSING = 28,
    MSG_DWARF_ATTR_MISSING = 29,
    MSG_DWARF_DIE_MISSING = 30,
    MSG_DWARF_PC_WITHOUT_FRAME = 31,
    MSG_DWARF_NOT_AVAILABLE = 32,
    MSG_DWARF_NO_UNIT_CONTEXT = 33,
    MSG_DWARF_PRODUCER_ONLY = 34,
    MSG_READER_FIRST_CODE = 35,
    MSG_LIBRARY_LAST_CODE = 65,
};

// One event of the program-file reader: the foundation's view of its log record.
// Each argument word is what the row's conversion at that position expects: the
// address of a zero-terminated text for "%s", the value itself for a number.
struct MSG_LIBRARY_EVENT
{
    U32 Code;
    MSG_FLAGS Flags;
    U32 Line;
    I32 ArgCount; // leading argument words that are set (0..4)
    U64 Args[MSG_MAX_LIBRARY_ARGS];
    const char *Text;     // the reader's own text; for MSG_DWARF_GENERIC the library's error text
    const char *Function; // the library function that raised an error, or null
};

// Row id of a library code, or -1 when the code is not mapped.
I32 Msg_IdFromLibraryCode(U32 code);

// Library code (1..34) of a libdwarf error number (DW_DLE_*); errors without a
// matching row give MSG_DWARF_GENERIC.
U32 Msg_LibraryCodeFromDwarfError(I64 dwarfError);

// Row id of a libdwarf error number (the generic row for unmatched errors).
I32 Msg_IdFromDwarfError(I64 dwarfError);

// Copies the row that the event's code maps to into `entry`, with its Text
// formatted from the event's arguments and ArgCount 0. Text arguments that are
// null become "?" and paths are cut to their file name; a conversion without an
// argument prints "?". The generic library-error row also shows the event's text.
// 0, or -1 when an argument is null, the code is not mapped, the row is absent or
// it needs more than four arguments.
I32 Msg_FromLibraryEvent(const MSG_LIBRARY_EVENT *record, MSG_ENTRY *entry);
