#pragma once

#include "foundation/Messages.h"
#include "foundation/Types.h"

#include <QString>

// The program's log: one entry point that normalises a text and routes it by the
// output bits of its MSG_FLAGS to the console window, standard output and the log
// file. Safe on any thread. The console window and the project script's error
// handler live above the foundation; they install themselves here as sinks.

// Receives every normalised text with bit MSG_TO_CONSOLE or MSG_TO_ALL, and its
// flags (the console picks its text kind from them). Called with the log's lock held.
typedef void (*LOG_CONSOLE_SINK)(const QString &text, MSG_FLAGS flags);

// Receives error texts (MSG_KIND_ERROR) logged on the GUI thread. Called after the
// log's lock is released, so it may log itself.
typedef void (*LOG_ERROR_HANDLER)(const QString &text);

// Installs or (with null) removes the sinks.
void LOG_SetConsoleSink(LOG_CONSOLE_SINK sink);
void LOG_SetErrorHandler(LOG_ERROR_HANDLER handler);

// Standard output is written only when the debug option was given.
void LOG_SetStdoutEnabled(bool enabled);
bool LOG_IsStdoutEnabled();

// Whether a log file was given on the command line and is being written.
bool LOG_HasLogFile();

// Most characters a logged text keeps.
enum
{
    LOG_MAX_TEXT_LENGTH = 2048
};

// The text as it is logged: cut to LOG_MAX_TEXT_LENGTH characters, trailing line
// feeds, carriage returns and spaces removed, first character upper case.
QString LOG_NormaliseText(const QString &text);

// Logs `text` (UTF-8) to the outputs its flags select. -1 for a null or empty text, else 0.
I32 LOG_Output(const char *text, MSG_FLAGS flags);
I32 LOG_Output(const QString &text, MSG_FLAGS flags);

// The four levels: debug goes to the log file only; the others to every output.
void LOG_Debug(const char *text);
void LOG_Info(const char *text);
void LOG_Warning(const char *text);
void LOG_Error(const char *text);
void LOG_Debug(const QString &text);
void LOG_Info(const QString &text);
void LOG_Warning(const QString &text);
void LOG_Error(const QString &text);

// Forwards to LOG_Output only when one of the text's outputs applies; -1 when the
// text is dropped.
I32 LOG_OutputToSinks(const char *text, MSG_FLAGS flags);

enum : MSG_FLAGS
{
    LOG_FLAGS_DEBUG = 0x811,
    LOG_FLAGS_INFO = 0x841,
    LOG_FLAGS_WARNING = 0x842,
    LOG_FLAGS_ERROR = 0x844,
};
