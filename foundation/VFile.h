#pragma once

#include "foundation/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QFile;

// Paths, whole-file reading and writing, and virtual files.
//
// Paths may use "/" or "\" (program files built on Windows carry "\" paths) and
// may start with a drive letter. A virtual file is a byte array held in memory
// under a file name: a QFile bound to an empty path becomes one, and every test,
// reader and writer here accepts a virtual file's name like a file on disk.
// Virtual files and the log-file slots belong to the GUI thread.
namespace VFile {

// ---- Path texts (VFile.cpp); none of these touch the disk unless said.

// Every "\" becomes "/", then runs of "/" collapse to one, except at the start of
// the path (network paths) and directly after ":" (URL schemes).
QString NormalizeSeparators(const QString &path);
// NormalizeSeparators, then "." and ".." parts and duplicate separators removed.
QString CleanPath(const QString &path);
// "C" for "C:/x" and "C:x"; empty when the path does not start with a letter and ":".
QString GetDriveLetter(const QString &path);
bool IsRelativePath(const QString &path);
// The path is nothing but a file name (compared ignoring case).
bool IsBareFileName(const QString &path);
// The text after the last "/" or "\"; the whole path when it has neither.
QString GetFileName(const QString &path);
// The file name up to its first ".".
QString GetBaseName(const QString &path);
// The folder part of the path; "." for a bare file name; empty for an empty path.
QString GetDirPath(const QString &path);
// The text after the last "."; empty when there is none.
QString GetExtension(const QString &name);
// The path behind its longest prefix (ending at a separator, or the whole path)
// that denotes the same folder as `folder`; the path unchanged when none does.
QString StripDirPrefix(const QString &path, const QString &folder);
// The path, after expansion of macros and environment references, is not empty and
// its folder can be made absolute.
bool IsValidPath(const QString &path);

// The file finder (a higher layer) registers its path expansion for IsValidPath;
// without one, paths are taken as they are.
typedef QString (*VFILE_PATH_EXPANDER)(const QString &path);
void SetPathExpander(VFILE_PATH_EXPANDER expander);

// Whether Open may create the missing folders of a file opened for writing: the
// preference PREF_AUTO_CREATE_DIR_PATHS ("Allow automatic creation of output
// directory paths", default on); Set changes its current value.
void SetAutoCreateDirPaths(bool enabled);
bool GetAutoCreateDirPaths();

// ---- File tests and properties (VFile.cpp)

// A virtual file of that name, or a regular file on disk.
bool FileExists(const QString &path);
// A virtual file of that name, or anything on disk (file or folder).
bool PathExists(const QString &path);
// Length of a virtual file's contents, else the size of a regular file on disk (0 otherwise).
U64 GetFileSize(const QString &path);
// Invalid when FileExists does not hold or the time is unknown.
QDateTime GetLastModified(const QString &path);

// ---- Reading and writing (VFileIO.cpp)

// Open modes, the values of QIODevice::OpenModeFlag.
enum : int
{
    OPEN_READ = 1,
    OPEN_WRITE = 2,
    OPEN_APPEND = 4,
    OPEN_TRUNCATE = 8,
    OPEN_TEXT = 16,
};

// Binds `file` to `path`. An empty path makes `file` a new virtual file with a name
// of the form "File<n>.txt" that no other virtual file has or had in this process.
void SetFileName(const QString &path, QFile &file);
// Opens `file` with OPEN_* flags. A virtual file is entered in the virtual-file
// map; its contents are emptied only when the mode would truncate a file on disk
// (write without read or append, or OPEN_TRUNCATE). For writing to disk, a missing
// folder is created when allowed (SetAutoCreateDirPaths), else message 90 is
// logged and the result is false.
bool Open(int mode, QFile &file);
// As Open, but a file on disk that this creates is readable and writable by the user only
// (log files hold every command text and path of a session).
bool OpenPrivate(int mode, QFile &file);
// Whether `file` stands for a virtual file.
bool IsVirtual(const QFile &file);

// The first `count` bytes (0: all) of a virtual file or a regular file on disk;
// empty when there is neither.
QByteArray ReadData(const QString &path, int count = 0);
// The whole file as text: a virtual file's bytes up to the first zero byte as 8-bit
// text; a file on disk decoded (Util::DecodeText) with line ends converted to LF.
QString ReadText(const QString &path);
// Replaces the file's contents with `text` encoded by the named codec (null or
// empty: the locale's), line ends converted to CR LF first when `convertEol` is
// set. An empty path writes into a new virtual file. False when the file could not
// be opened or not all of it was written.
bool WriteText(const QString &path, const QString &text, const char *codecName = nullptr,
               bool convertEol = false);
// Writes to an open file on disk (the QFile's write result) or appends to an open
// virtual file (`length`); 0 for a virtual file that was never opened.
I64 WriteData(const void *data, U32 length, QFile &file);

// Drops every virtual file (tests only; the program keeps them for the whole run).
void ResetVirtualFiles();

// ---- Log-file slots (LogFiles.cpp)
//
// Four process-wide log files, by kind. This module only opens them; their owners
// (the log facility, the console, the terminal, the trace) write, flush, cut and
// close them through GetLogFile and CloseLogFile.
enum LOG_FILE_KIND : int
{
    LOG_FILE_APPLICATION = 0,      // the log file of the command line, written by LOG_Output
    LOG_FILE_CONSOLE = 1,          // console window log
    LOG_FILE_TERMINAL = 2,         // terminal window log
    LOG_FILE_TRACE_TIMESTAMPS = 3, // trace timestamps
    LOG_FILE_KIND_COUNT = 4,
};

// How OpenLogFile treats an existing file.
enum LOG_FILE_START : int
{
    LOG_FILE_KEEP = 0,  // append: a path from a project may name a file the user keeps
    LOG_FILE_EMPTY = 1, // start empty: the command line's own log file of this run
};

// Replaces the file in the slot `kind` with a new one on `path` (UTF-8), opened
// for reading and appending as text. An existing file is emptied only with
// LOG_FILE_EMPTY; a missing one is created readable by the user only, and its folder as Open allows. A path
// that names something other than a regular file (a folder, a device, a pipe) is refused. False, leaving the
// slots alone, for a null or empty path or a kind outside 0-3. Otherwise the slot keeps the new QFile whether
// or not it opened; the result is whether it is open.
bool OpenLogFile(int kind, const char *path, LOG_FILE_START start = LOG_FILE_KEEP);
// The QFile in the slot, or null when the slot is empty or `kind` is out of range.
// The slot keeps ownership.
QFile *GetLogFile(int kind);
// Closes and deletes the file in the slot and empties it.
void CloseLogFile(int kind);

} // namespace VFile
