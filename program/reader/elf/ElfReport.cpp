// Reporting of the ELF-API: numbered errors, warnings and information messages,
// all passed to the one log callback that the program model installs.

#include "program/reader/elf/ElfFile.h"

#include "foundation/StrPrintf.h"
#include "program/reader/elf/ElfReport.h"

#include <cstdarg>
#include <cstring>

namespace {
// Set on a thread that holds its reports back (ElfApi_HoldReportsOnThisThread).
thread_local bool *t_heldReports = nullptr;
// Looked up by code minus ELFAPI_ERR_INVALID_HANDLE, so the texts must stand in the order of the
// enum: code 54 is entry 19, the one about the ELF magic number. A code put in the middle of the
// enum needs its text at the same place here.
const char *const g_errorTexts[] = {
    "Invalid ELF file handle",
    "Recursion limit exceeded in ELF parser",
    "Symbol constant value data exceeds allocation size limit",
    "DW_OP_implicit_value with data size greater than 8 bytes is not supported",
    "DW_OP_entry_value opcode encountered that does not specify an entry location",
    "symbol location description contains more parts than can be stored",
    "byte-unaligned symbol data pieces not yet supported",
    "failed to parse location description element",
    "could not parse debug info for type unit",
    "could not parse debug info for compilation unit",
    "could not parse source file info for compilation unit",
    "could not parse source line info for compilation unit",
    "could not parse macro information",
    "could not parse call frame info for compilation unit",
    "could not initialize symbol name index",
    "evaluation of opcode 'DW_EXPR_EXPRESSION' not yet implemented",
    "evaluation of opcode 'DW_EXPR_VAL_EXPRESSION' not yet implemented",
    "unknown cfi register table value type",
    "a debug information entry (DIE) at a specific data section offset could not be parsed/generated",
    "file not tagged with ELF magic number",
    "not an executable ELF file",
    "file class is ELF_CLASS_NONE",
    "data encoding is ELF_DATA_NONE",
    "header version number is not EV_CURRENT",
    "unsupported file version number",
    "a maximum number of ELF files are already open",
    "file could not be opened for reading",
    "unexpected file size",
    "parser is out of memory",
    "error reading file data",
    "failed to initialize libdwarf library",
};
// Ties the length of the table to the range of codes: 65 - 35 + 1 = 31 texts. It compares the
// number alone, so the order still has to be kept by hand.
static_assert(sizeof(g_errorTexts) / sizeof(g_errorTexts[0]) ==
              ELFAPI_ERR_DWARF_INIT - ELFAPI_ERR_INVALID_HANDLE + 1);

void Report(U32 code, U32 flags, const char *text)
{
    // Goes through the getter, not the state, so that a hold on this thread takes effect.
    ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    if (!callback)
        return;
    ELFAPI_LOG_RECORD record = {};
    record.Code = code;
    record.Flags = flags;
    record.Text = text;
    // The record lives on this stack frame, so a callback that wants to keep it has to copy it.
    callback(&record);
}
} // namespace

void ELFAPI_SetLogCallback(ELFAPI_LOG_CALLBACK callback)
{
    ElfApi_State().LogCallback = callback;
}

ELFAPI_LOG_CALLBACK ELFAPI_GetLogCallback()
{
    // On a holding thread the mere question counts as a report, so ask for the callback only when
    // there is something to say.
    if (t_heldReports) {
        *t_heldReports = true;
        return nullptr;
    }
    return ElfApi_State().LogCallback;
}

void ElfApi_HoldReportsOnThisThread(bool *held)
{
    // Only the pointer is kept: the flag must outlive the hold, and the caller sets it to false
    // beforehand, since nothing here clears it.
    t_heldReports = held;
}

const char *ELFAPI_GetErrorText(U32 code)
{
    // Keeps the index below within 0 to 30.
    if (code < ELFAPI_ERR_INVALID_HANDLE || code > ELFAPI_ERR_DWARF_INIT)
        return "";
    return g_errorTexts[code - ELFAPI_ERR_INVALID_HANDLE];
}

void ELFAPI_ReportError(U32 code)
{
    const char *text = ELFAPI_GetErrorText(code);
    if (*text)
        Report(code, ELFAPI_FLAGS_ERROR, text);
}

void ELFAPI_ReportWithArgs(U32 code, U32 flags, I32 argCount, const U64 *args)
{
    ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    const char *text = ELFAPI_GetErrorText(code);
    if (!callback || !*text)
        return;
    ELFAPI_LOG_RECORD record = {};
    record.Code = code;
    record.Flags = flags;
    record.Text = text;
    // A negative count becomes 0, and then args is not read at all; arguments beyond
    // MSG_MAX_LIBRARY_ARGS are dropped, because Args has to hold what the loop copies.
    record.ArgCount = argCount < 0 ? 0 : argCount > MSG_MAX_LIBRARY_ARGS ? MSG_MAX_LIBRARY_ARGS : argCount;
    for (I32 i = 0; i < record.ArgCount; ++i)
        record.Args[i] = args[i];
    callback(&record);
}

void ELFAPI_ReportWarning(U32 code)
{
    const char *text = ELFAPI_GetErrorText(code);
    if (*text)
        Report(code, ELFAPI_FLAGS_WARNING, text);
}

char *ELFAPI_GetMessageBuffer()
{
    return ElfApi_State().MessageBuffer;
}

void ELFAPI_ReportInfo()
{
    // Information carries code 0, outside the numbered errors. The record points at the shared
    // buffer itself, so the next formatted message overwrites the text.
    Report(0, ELFAPI_FLAGS_INFO, ElfApi_State().MessageBuffer);
}

void ELFAPI_ReportInfoF(const char *format, ...)
{
    STR_SINK sink = {};
    sink.Buffer = ElfApi_State().MessageBuffer;
    sink.Capacity = ELFAPI_MESSAGE_BUFFER_SIZE;
    va_list args;
    va_start(args, format);
    Str_vsnprintf(&sink, format, args);
    va_end(args);
    ELFAPI_ReportInfo();
}

void ELFAPI_ReportSizeCheckFailure(U64 address, U64 *size)
{
    ELFAPI_ReportInfoF("Symbol at address %llX: did not pass allocation size sanity check",
                       (unsigned long long)address);
    // The size completion steps store this zero as the symbol's size, which leaves the symbol
    // unsized.
    if (size)
        *size = 0;
}

// Cuts the text to fit and returns the length without the terminator: "abcde" with a capacity of 4
// gives "abc" and 3. With a null pointer or no capacity it returns 0 and leaves the destination
// untouched.
I32 ELFAPI_CopyString(char *destination, const char *source, I32 capacity)
{
    if (!destination || !source || capacity <= 0)
        return 0;
    I32 count = 0;
    while (count < capacity - 1 && source[count]) {
        destination[count] = source[count];
        ++count;
    }
    destination[count] = 0;
    return count;
}
