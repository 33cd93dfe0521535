#pragma once

#include "foundation/Messages.h"
#include "foundation/Types.h"

#include <QString>
#include <QtGlobal>

class QFile;
class QMessageLogContext;

// The program's log: one entry point that normalises a text and routes it by the
// output bits of its MSG_FLAGS to the console window, standard output (only with the
// "debug" option) and the log file (only when the command line named one). Safe on
// any thread. The console window and the project script's error handler live above
// the foundation; they install themselves here.

// Receives every normalised text with bit MSG_TO_CONSOLE or MSG_TO_ALL, without the
// prefix, and its flags (LOG_ConsoleKind tells which kind of console message it is).
// Called with the log's lock held: it must hand the text to the GUI thread by a queued
// call when it is called on another thread. Installing it marks the console as ready.
typedef void (*LOG_CONSOLE_SINK)(const QString &text, MSG_FLAGS flags);

// Receives error texts (MSG_KIND_ERROR) logged on the GUI thread: the line as it was
// written (with its prefix when it went to standard output or the log file, and its
// line end when it went to the log file). Called after the lock is released.
typedef void (*LOG_ERROR_HANDLER)(const QString &text);

// Installs or (with null) removes the sinks.
void LOG_SetConsoleSink(LOG_CONSOLE_SINK sink);
void LOG_SetErrorHandler(LOG_ERROR_HANDLER handler);

// Console message kinds.
enum : int
{
    LOG_CONSOLE_PLAIN = 0, // default colour, not monospaced
    LOG_CONSOLE_WARNING = 2,
    LOG_CONSOLE_ERROR = 4,
    LOG_CONSOLE_PROBE = 512,
    LOG_CONSOLE_SCRIPT = 1024,
};
// The console kind of a text, by the first of the bits 0x400, 0x4, 0x2, 0x200 it has.
int LOG_ConsoleKind(MSG_FLAGS flags);

// Standard output is written only when the debug option was given; start-up sets it.
void LOG_SetStdoutEnabled(bool enabled);
bool LOG_IsStdoutEnabled();

// Whether the command line named a log file (whether or not it could be opened).
bool LOG_HasLogFile();

enum : int
{
    LOG_MAX_TEXT_LENGTH = 2048,   // most characters a logged text keeps
    LOG_PREFIX_SIZE = 128,        // bytes of the prefix, terminating zero included
    LOG_DEFAULT_INTERVAL = 512,   // bytes collected before a log-file write
    LOG_FILE_CUT_SIZE = 16000000, // a log file beyond this size is cut ...
    LOG_FILE_KEPT_SIZE = 16000,   // ... back to its newest lines within this many bytes
};

// Cuts an open log file (the log's own or the console's) that has grown beyond
// LOG_FILE_CUT_SIZE bytes back to its newest whole lines, at most LOG_FILE_KEPT_SIZE bytes,
// and leaves the position at its end so that writing goes on behind them. The file must be
// open for reading and writing. True when it was cut.
bool LOG_TrimFile(QFile *file);

// The text as it is logged: cut to LOG_MAX_TEXT_LENGTH characters, trailing line
// feeds, carriage returns and spaces removed, first character upper case.
QString LOG_NormaliseText(const QString &text);

// The prefix of a line on standard output and in the log file:
// "<level>  <source>  <seconds>:<milliseconds>  ", e.g. "[W]  GUI  0012:034  ".
// Level "[W]" for a warning, "[E]" for an error, else "[i]"; source by the first bit of
// 0x100 "ELF", 0x800 "GUI", 0x1000 "BCK", 0x200 "VRT", 0x400 "SCR", else "UNK".
// `elapsedMs` counts from the first line that got a prefix. Returns the prefix length.
int LOG_FormatPrefix(char *prefix, int size, MSG_FLAGS flags, I64 elapsedMs);

// Logs `text` (UTF-8) to the outputs its flags select. -1 for a null or empty text, else 0.
// Lines for the log file collect in memory and are written in blocks of the "loginterval"
// option (512 bytes by default; 0 or less writes every line).
I32 LOG_Output(const char *text, MSG_FLAGS flags);
I32 LOG_Output(const QString &text, MSG_FLAGS flags);

// The four levels: debug goes to the log file only (and returns -1 at once when no log
// file was named); the others to every output. Each returns what LOG_Output returns.
I32 LOG_Debug(const char *text);
I32 LOG_Info(const char *text);
I32 LOG_Warning(const char *text);
I32 LOG_Error(const char *text);
I32 LOG_Debug(const QString &text);
I32 LOG_Info(const QString &text);
I32 LOG_Warning(const QString &text);
I32 LOG_Error(const QString &text);

// Whether any output of the flags applies: the log file (0x10, 0x40) when one was named,
// standard output (0x8, 0x40) with the debug option, or the console (0x20, 0x40).
bool LOG_HasSinkFor(MSG_FLAGS flags);

// Forwards to LOG_Output only when LOG_HasSinkFor the flags; -1 when the text is dropped.
// The callback handed to the utility modules and the memory map.
I32 LOG_OutputToSinks(const char *text, MSG_FLAGS flags);
I32 LOG_Callback(const char *text, MSG_FLAGS flags);

// Qt's messages: debug and info 0x19, warning 0x1A, critical and fatal 0x3C, each with
// MSG_FROM_QT added, when an output applies.
void LOG_QtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
void LOG_InstallQtMessageHandler();

// A diagnostic of the program-file reader for the program file `programFile` (any value
// that identifies the open file). Logged with the catalogue row's flags and text (the
// event's own when no row fits) and MSG_FROM_PROGRAM_READER; on the GUI thread a text
// already logged for the same program file is dropped. -1 when nothing was logged.
I32 LOG_OnProgramFileMessage(const MSG_LIBRARY_EVENT *record, const void *programFile);

// At quit, after the device thread has ended: writes what is pending to the log file
// whatever its size and closes the file. Lines logged later are not written.
void LOG_Close();

// Forgets the pending log-file text, the log interval, the stamp origin and the duplicate
// filter, as at program start (tests).
void LOG_ResetState();

enum : MSG_FLAGS
{
    LOG_FLAGS_DEBUG = 0x811,
    LOG_FLAGS_INFO = 0x841,
    LOG_FLAGS_WARNING = 0x842,
    LOG_FLAGS_ERROR = 0x844,
    LOG_FLAGS_QT_DEBUG = 0x19,
    LOG_FLAGS_QT_WARNING = 0x1A,
    LOG_FLAGS_QT_CRITICAL = 0x3C,
};
