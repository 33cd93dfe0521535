#include "search/files/FindInFilesReader.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How the bytes of a file become UTF-8.
enum DECODE_MODE
{
    DECODE_UTF8,        // taken as they are while they are valid UTF-8
    DECODE_LATIN1,      // not valid UTF-8 and no byte-order mark: one character per byte
    DECODE_REPLACEMENT, // a UTF-8 mark but invalid bytes: each invalid sequence a replacement character
    DECODE_WIDE,        // UTF-16 or UTF-32 by their byte-order mark
};

const char kUtf8Bom[] = "\xEF\xBB\xBF";

// The end of the last line break in text at or after from, 0 when there is none. A CR as the last
// byte may be the first half of a CR LF still to come, so it does not end a line yet.
qsizetype lastBreakEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype i = text.size() - 1; i >= from; --i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && i + 1 < text.size()))
            return i + 1;
    }
    return 0;
}

// Where a line longer than the limit is cut: at the limit, moved back to the start of a UTF-8
// character (the text is UTF-8 or, in Latin-1 mode, any byte is a character).
qsizetype lineCut(QByteArrayView text, qsizetype limit, DECODE_MODE mode)
{
    qsizetype cut = limit;
    if (mode != DECODE_LATIN1)
        while (cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
    return cut;
}

// text with CR LF and CR made LF, tabs made tabWidth blanks and (Latin-1) bytes beyond ASCII made
// UTF-8; text itself when nothing changes, else out. The common case (tabs only) copies the runs
// between tabs whole.
QByteArrayView normalise(QByteArrayView text, bool latin1, int tabWidth, QByteArray &out)
{
    const char *data = text.data();
    const char *const end = data + text.size();
    const qsizetype tabs = std::count(data, end, '\t');
    const bool carriageReturns = memchr(data, '\r', size_t(text.size())) != nullptr;
    const qsizetype high =
        latin1 ? std::count_if(data, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) : 0;
    if (tabs == 0 && !carriageReturns && high == 0)
        return text;
    const int blanks = qMax(0, tabWidth);
    out.resize(text.size() + tabs * blanks + high);
    char *o = out.data();
    if (!carriageReturns && high == 0) {
        // Source text has a tab every few bytes (indentation), so one pass with the copy inline
        // beats a library call for each short run between tabs and for each tab's blanks.
        for (const char *p = data; p < end; ++p) {
            if (*p != '\t') {
                *o++ = *p;
                continue;
            }
            for (int b = 0; b < blanks; ++b)
                *o++ = ' ';
        }
    } else {
        for (const char *p = data; p < end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\r') {
                *o++ = '\n';
                if (p + 1 < end && p[1] == '\n')
                    ++p;
            } else if (c == '\t') {
                memset(o, ' ', size_t(blanks));
                o += blanks;
            } else if (latin1 && c >= 0x80) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else {
                *o++ = char(c);
            }
        }
    }
    out.resize(o - out.constData());
    return out;
}

// Closes a file descriptor when it goes out of scope.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_Fd(fd) {}
    ~CFileDescriptor() { ::close(m_Fd); }
    CFileDescriptor(const CFileDescriptor &) = delete;
    CFileDescriptor &operator=(const CFileDescriptor &) = delete;

private:
    const int m_Fd;
};

// Reads up to size bytes, retrying an interrupted call; -1 on an error.
qint64 readSome(int fd, char *out, qsizetype size)
{
    for (;;) {
        const ssize_t got = ::read(fd, out, size_t(size));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

qsizetype countLineFeeds(QByteArrayView text)
{
    // One vectorised pass: source lines are short, so a memchr call per line costs more.
    return std::count(text.begin(), text.end(), '\n');
}
} // namespace

FIND_FILE_READ_RESULT FindInFiles_ReadFile(FIND_FILE_READER &reader, const QString &path,
                                           const FIND_FILE_PIECE_CALLBACK &onPiece, QString *note)
{
    if (note)
        note->clear();
    // Opened first and then asked what it is, so the file checked is the file read, with open,
    // fstat, read and close instead of the twice as many calls of QFileInfo and QFile. O_NONBLOCK
    // keeps a FIFO from blocking the open; it changes nothing for a regular file.
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FIND_FILE_READ_MISSING : FIND_FILE_READ_UNREADABLE;
    const CFileDescriptor file(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return FIND_FILE_READ_UNREADABLE;
    if (!S_ISREG(info.st_mode))
        return FIND_FILE_READ_MISSING;
    // A short read that reaches the size the file had when it was opened is its end: no further
    // read is needed to learn that.
    const qint64 openedSize = info.st_size;
    qint64 readSoFar = 0;
    bool reachedEnd = false;
    const qsizetype pieceBytes = qMax<qsizetype>(16, reader.PieceBytes);
    const qsizetype maxLine = qMax<qsizetype>(pieceBytes, reader.MaxLineBytes);
    DECODE_MODE mode = DECODE_UTF8;
    bool utf8Marked = false;
    std::optional<QStringDecoder> wideDecoder;
    QByteArray &pending = reader.Pending;
    pending.resize(0);
    qsizetype line = 0;    // the file's line the pending text starts in
    qsizetype noBreak = 0; // the pending text's first bytes that hold no line break (a long line)
    qsizetype cutLines = 0;
    qsizetype firstCutLine = -1;
    for (bool first = true;; first = false) {
        qint64 got = 0;
        if (!reachedEnd) {
            reader.Raw.resize(pieceBytes);
            got = readSome(fd, reader.Raw.data(), pieceBytes);
            if (got < 0)
                return FIND_FILE_READ_UNREADABLE;
            readSoFar += got;
            reachedEnd = got < pieceBytes && readSoFar >= openedSize;
        }
        reader.Raw.resize(got);
        const bool atEnd = got == 0;
        QByteArrayView raw = reader.Raw;
        if (first && raw.startsWith(kUtf8Bom)) {
            raw = raw.sliced(3);
            utf8Marked = true;
        } else if (first) {
            if (const auto encoding = QStringConverter::encodingForData(raw);
                encoding && *encoding != QStringConverter::Utf8) {
                mode = DECODE_WIDE;
                wideDecoder.emplace(*encoding);
            }
        }
        if (mode == DECODE_WIDE)
            pending.append(QString(wideDecoder->decode(raw)).toUtf8());
        else
            pending.append(raw);

        // Every complete line goes on; at the end, the rest is the last line (empty after a
        // final line break, as the loader splits the text).
        for (;;) {
            qsizetype cut = pending.size();
            qsizetype breakBytes = 0;
            bool forced = false;
            if (!atEnd) {
                // A final CR was not taken as a break: it is looked at again with what follows.
                cut = lastBreakEnd(pending, qMax<qsizetype>(0, noBreak - 1));
                if (cut > 0) {
                    breakBytes = pending[cut - 1] == '\n' && cut >= 2 && pending[cut - 2] == '\r' ? 2 : 1;
                } else if (pending.size() >= maxLine) {
                    cut = lineCut(pending, maxLine, mode);
                    forced = true;
                } else {
                    noBreak = pending.size();
                    break;
                }
            }
            QByteArrayView piece = QByteArrayView(pending).first(cut - breakBytes);
            QByteArray replaced;
            if (mode == DECODE_UTF8 && !piece.isValidUtf8())
                // The loader takes a whole file that is not valid UTF-8 as Latin-1, or with a UTF-8
                // mark as UTF-8 with replacement characters; from here on this file is read so.
                mode = utf8Marked ? DECODE_REPLACEMENT : DECODE_LATIN1;
            if (mode == DECODE_REPLACEMENT && !piece.isValidUtf8()) {
                replaced = QString::fromUtf8(piece).toUtf8();
                piece = replaced;
            }
            const QByteArrayView text =
                normalise(piece, mode == DECODE_LATIN1, reader.TabWidth, reader.Piece);
            if (!onPiece(text, line))
                return FIND_FILE_READ_STOPPED;
            const qsizetype feeds = countLineFeeds(text);
            if (forced && cutLines++ == 0)
                firstCutLine = line + feeds;
            line += feeds + (breakBytes > 0 ? 1 : 0);
            pending.remove(0, cut);
            noBreak = 0;
            if (atEnd) {
                if (note && cutLines > 0)
                    *note = QStringLiteral("%1: %2 line(s) longer than %3 MiB, the first at line %4, were "
                                           "searched in parts; a match across a cut is not found and "
                                           "columns count from the cut")
                                .arg(path)
                                .arg(cutLines)
                                .arg(maxLine / (1024 * 1024))
                                .arg(firstCutLine + 1);
                return FIND_FILE_READ_DONE;
            }
        }
    }
}

QString FindInFiles_GetReadResultText(FIND_FILE_READ_RESULT result, const QString &path)
{
    switch (result) {
    case FIND_FILE_READ_MISSING:
        return QStringLiteral("%1: not found, not searched").arg(path);
    case FIND_FILE_READ_UNREADABLE:
        return QStringLiteral("%1: could not be read, not searched").arg(path);
    case FIND_FILE_READ_DONE:
    case FIND_FILE_READ_STOPPED:
        break;
    }
    return QString();
}
