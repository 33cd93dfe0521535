#pragma once

// Reporting of the ELF-API: numbered errors, warnings and information messages,
// all passed to the one log callback that the program model installs.

#include "foundation/Messages.h"
#include "foundation/Types.h"

// The one way the ELF-API reports anything. Its layout is the foundation's
// library event, so a record goes straight to Msg_FromLibraryEvent.
typedef MSG_LIBRARY_EVENT ELFAPI_LOG_RECORD;
typedef void (*ELFAPI_LOG_CALLBACK)(const ELFAPI_LOG_RECORD *record);

// Numbered errors of the reader (the record's Code).
enum ELFAPI_ERROR : U32
{
    ELFAPI_ERR_INVALID_HANDLE = 35,
    ELFAPI_ERR_RECURSION_LIMIT = 36,
    ELFAPI_ERR_CONST_VALUE_TOO_LARGE = 37,
    ELFAPI_ERR_IMPLICIT_VALUE_TOO_LARGE = 38,
    ELFAPI_ERR_ENTRY_VALUE_WITHOUT_LOCATION = 39,
    ELFAPI_ERR_TOO_MANY_LOCATION_PARTS = 40,
    ELFAPI_ERR_UNALIGNED_PIECE = 41,
    ELFAPI_ERR_LOCATION_ELEMENT = 42,
    ELFAPI_ERR_TYPE_UNIT = 43,
    ELFAPI_ERR_COMPILATION_UNIT = 44,
    ELFAPI_ERR_SOURCE_FILES = 45,
    ELFAPI_ERR_SOURCE_LINES = 46,
    ELFAPI_ERR_MACROS = 47,
    ELFAPI_ERR_CALL_FRAMES = 48,
    ELFAPI_ERR_NAME_INDEX = 49,
    ELFAPI_ERR_DW_EXPR_EXPRESSION = 50,
    ELFAPI_ERR_DW_EXPR_VAL_EXPRESSION = 51,
    ELFAPI_ERR_CFI_VALUE_TYPE = 52,
    ELFAPI_ERR_DIE_AT_OFFSET = 53,
    ELFAPI_ERR_NO_ELF_MAGIC = 54,
    ELFAPI_ERR_NOT_EXECUTABLE = 55,
    ELFAPI_ERR_CLASS_NONE = 56,
    ELFAPI_ERR_DATA_NONE = 57,
    ELFAPI_ERR_HEADER_VERSION = 58,
    ELFAPI_ERR_FILE_VERSION = 59,
    ELFAPI_ERR_TOO_MANY_FILES = 60,
    ELFAPI_ERR_OPEN_FAILED = 61,
    ELFAPI_ERR_FILE_SIZE = 62,
    ELFAPI_ERR_OUT_OF_MEMORY = 63,
    ELFAPI_ERR_READ_FAILED = 64,
    ELFAPI_ERR_DWARF_INIT = 65,
};

// MSG_FLAGS of the records.
enum : U32
{
    ELFAPI_FLAGS_ERROR = 0x44,
    ELFAPI_FLAGS_WARNING = 0x42,
    ELFAPI_FLAGS_INFO = 0x19,
};

void ELFAPI_SetLogCallback(ELFAPI_LOG_CALLBACK callback);
// The callback that reports of the calling thread go to: null on a thread that
// holds its reports back (and then the thread's held flag is set).
ELFAPI_LOG_CALLBACK ELFAPI_GetLogCallback();
// Makes the calling thread hold its reports back: instead of reaching the log
// callback (which belongs to the thread that opened the file), every report sets
// *held. Null ends the hold. Worker threads of the debug-information pass use it
// to learn that a unit has something to report, so that the opening thread redoes
// that unit and reports in order.
void ElfApi_HoldReportsOnThisThread(bool *held);
void ELFAPI_ReportError(U32 code);
void ELFAPI_ReportWarning(U32 code);
// Reports a numbered message with arguments (each the value the message's
// conversion expects: the address of a text for "%s").
void ELFAPI_ReportWithArgs(U32 code, U32 flags, I32 argCount, const U64 *args);
// Reports the message buffer as information.
void ELFAPI_ReportInfo();
// Formats into the message buffer and reports it as information.
void ELFAPI_ReportInfoF(const char *format, ...);
void ELFAPI_ReportSizeCheckFailure(U64 address, U64 *size);
// The 2048-character buffer that information messages are formatted into.
char *ELFAPI_GetMessageBuffer();
const char *ELFAPI_GetErrorText(U32 code);
I32 ELFAPI_CopyString(char *destination, const char *source, I32 capacity);
