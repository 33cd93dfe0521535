#pragma once
// Reads a source file from disk for Find All as the source window would show its text lines, in
// pieces of bounded size: the bytes decoded as the document loader decodes them (UTF-8 when they
// are valid, a UTF-16 or UTF-32 byte-order mark obeyed, Latin-1 otherwise; a UTF-8 mark dropped),
// every line break (CR LF, CR, LF) made one line feed, every tab expanded to the tab width's blanks,
// all in UTF-8. A piece always ends at a line end, so no line is split between pieces; a line that
// alone exceeds FIND_FILE_MAX_LINE_BYTES is cut there and the cut is reported. The file is read
// once, front to back, whatever its size. C-style, any thread; a reader's buffers serve one thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

enum : qsizetype
{
    FIND_FILE_PIECE_BYTES = 8 * 1024 * 1024,     // what one read brings in
    FIND_FILE_MAX_LINE_BYTES = 64 * 1024 * 1024, // a longer line is cut into parts of this size
};

enum FIND_FILE_READ_RESULT : int
{
    FIND_FILE_READ_DONE = 0,
    FIND_FILE_READ_MISSING = 1,    // no regular file at the path
    FIND_FILE_READ_UNREADABLE = 2, // it could not be opened or read to its end
    FIND_FILE_READ_STOPPED = 3,    // the piece callback asked to stop
};

struct FIND_FILE_READER
{
    int TabWidth = 4;
    qsizetype PieceBytes = FIND_FILE_PIECE_BYTES;
    qsizetype MaxLineBytes = FIND_FILE_MAX_LINE_BYTES;
    // Kept from file to file, so a walk over many files allocates them once.
    QByteArray Raw;     // bytes as read
    QByteArray Pending; // decoded text not yet handed over: at most the start of one line
    QByteArray Piece;   // the piece handed over, line ends and tabs normalised
};

// One piece: lines joined by '\n' (no line feed after the last one), whose first line is line
// firstLine (0-based) of the file. Returns false to stop reading.
using FIND_FILE_PIECE_CALLBACK = std::function<bool(QByteArrayView text, qsizetype firstLine)>;

// Hands the file's text to onPiece piece by piece. *note (may be null) receives a sentence about
// lines cut because of their length; empty when none was. An empty file gives one empty piece.
FIND_FILE_READ_RESULT FindInFiles_ReadFile(FIND_FILE_READER &reader, const QString &path,
                                           const FIND_FILE_PIECE_CALLBACK &onPiece, QString *note);

// The text of the result for the user ("cannot be read" ...), empty for DONE and STOPPED.
QString FindInFiles_GetReadResultText(FIND_FILE_READ_RESULT result, const QString &path);
