#pragma once

// Reading and writing the bytes of a source document. A document is held with line feeds only;
// what it was read with (codec, byte-order mark, the ending of every line) is kept beside it so
// that saving an unchanged document writes the same bytes back. C-style helpers, any thread.

#include "foundation/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Files larger than this are refused as documents: the whole file is read into memory.
constexpr qint64 SRCDOC_MAX_FILE_SIZE = 64 * 1024 * 1024;

// Line-end kinds (SRCDOC_ENCODING::LineEnds).
enum SRCDOC_LINE_END : quint8
{
    SRCDOC_LINE_END_LF = 0,
    SRCDOC_LINE_END_CRLF = 1,
    SRCDOC_LINE_END_CR = 2,
};

// How a document's text was stored.
struct SRCDOC_ENCODING
{
    QString Codec;          // the name Util::EncodeText takes; empty: the locale's
    bool Utf8Bom = false;   // a UTF-8 byte-order mark came first (UTF-16/32 always get one)
    QList<quint8> LineEnds; // SRCDOC_LINE_END of every line break, in order
    quint8 DefaultLineEnd = SRCDOC_LINE_END_LF; // the most frequent kind: for lines added later
};

// What SrcDoc_Load found.
enum SRCDOC_LOAD_RESULT : int
{
    SRCDOC_LOADED = 0,
    SRCDOC_MISSING = 1,     // no such file
    SRCDOC_NOT_REGULAR = 2, // a folder, device or other non-regular file
    SRCDOC_TOO_LARGE = 3,   // above SRCDOC_MAX_FILE_SIZE
    SRCDOC_UNREADABLE = 4,  // exists but could not be read
};

// The text (line feeds only) and encoding of raw file bytes: the locale's codec, else the codec
// a byte-order mark names, else Latin-1.
QString SrcDoc_Decode(const QByteArray &bytes, SRCDOC_ENCODING *encoding);
// The bytes of a line-feed text written back with an encoding: line i's break gets the kind
// it was read with; breaks beyond those read get the default kind.
QByteArray SrcDoc_Encode(const QString &text, const SRCDOC_ENCODING &encoding);
// Reads a regular file up to the size limit. `bytes` receives the file's bytes when loaded;
// without `bytes` the file is only checked.
SRCDOC_LOAD_RESULT SrcDoc_ReadFile(const QString &path, QByteArray *bytes);
// Writes the bytes through a temporary file that replaces the target only when complete, by the
// file gateway; false with the reason in `error` when that fails. Confined: `path` lies in the
// project's folder and no link on the way is followed (a link at `path` is replaced). Otherwise
// the user's file: a link at `path` is followed to the file it names, which is replaced.
bool SrcDoc_WriteFile(const QString &path, const QByteArray &bytes, bool confined, QString *error);
// The reason text of a load result ("file too large (70 MB; the limit is 64 MB)" ...).
QString SrcDoc_GetLoadResultText(SRCDOC_LOAD_RESULT result, const QString &path);

// The file number of a document path: the program's number of its source file, else a hash
// of the cleaned full path, letter case kept (two notes.txt of two folders are two documents).
// Never 0 or all ones for a non-empty path; 0 for the empty path.
I32 SrcDoc_GetFileNo(const QString &path);
// The cleaned full path a document is keyed by (absolute, "." and ".." removed, case kept).
QString SrcDoc_GetKeyPath(const QString &path);
