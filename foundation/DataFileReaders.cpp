/*
 * Loads binary, ELF, Motorola and hex record files into lists of memory blocks, choosing the
 * reader by the kind of file. Binary and record files go through one pass reader, which hides
 * whether the file is on disk or virtual and drives the progress display; ELF files go to a reader
 * function that must be registered beforehand. Failures come back as an empty list with a log
 * entry or a status code, and the status pointer may be null. Loading can finally move all blocks
 * so that the lowest one starts at a requested base address.
 */
#include "foundation/DataFileReaders.h"

#include "foundation/ProjectFileGateway.h"

#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/VFile.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

VFile::ELF_IMAGE_READER g_elfImageReader = nullptr;
// Only the pointer is kept, so the table must outlive its registration. Null turns progress off,
// and each callback in it may be null as well.
const VFile::DATA_FILE_PROGRESS *g_progress = nullptr;

void SetStatus(int *status, int value)
{
    if (status)
        *status = value;
}

// A file read in passes of DATA_FILE_PASS_SIZE bytes, on disk or virtual, with the
// status-bar progress running while it is open.
class CPassReader
{
public:
    explicit CPassReader(const QString &path) : m_path(path) {}
    ~CPassReader() { Close(); }

    bool Open()
    {
        if (!VFile::FileExists(m_path))
            return false;
        VFile::SetFileName(m_path, m_file);
        if (VFile::IsVirtual(m_file)) {
            m_virtualData = VFile::ReadData(m_path);
            m_size = U64(m_virtualData.size());
        } else {
            if (!VFile::Open(VFile::OPEN_READ, m_file))
                return false;
            m_size = U64(m_file.size());
        }
        // Set only after the file is really open. Close does nothing without it, so a failed Open
        // never ends a progress display that was not started.
        m_open = true;
        m_buffer.resize(VFile::DATA_FILE_PASS_SIZE);
        if (g_progress) {
            if (g_progress->SetMessage)
                g_progress->SetMessage(QString::fromUtf8(Msg_GetMessage(170, m_message, sizeof m_message)));
            if (g_progress->Start)
                g_progress->Start(0, m_size, true);
        }
        return true;
    }

    // Reads the pass at `offset`; the bytes read (fewer than a pass at the end of
    // the file), or -1 on a read error.
    I64 ReadPass(U64 offset)
    {
        if (VFile::IsVirtual(m_file)) {
            if (offset >= U64(m_virtualData.size()))
                return 0;
            const U64 count = std::min<U64>(U64(m_virtualData.size()) - offset, VFile::DATA_FILE_PASS_SIZE);
            memcpy(m_buffer.data(), m_virtualData.constData() + offset, size_t(count));
            return I64(count);
        }
        // Each pass seeks to its own offset instead of reading on, because the record reader may
        // ask again for bytes it has already seen.
        if (!m_file.seek(qint64(offset)))
            return -1;
        const qint64 count = m_file.read(m_buffer.data(), VFile::DATA_FILE_PASS_SIZE);
        return count < 0 ? -1 : I64(count);
    }

    const char *Buffer() const { return m_buffer.data(); }

    void SetProgress(U64 value)
    {
        if (g_progress && g_progress->SetValue)
            g_progress->SetValue(value);
    }

    void Close()
    {
        // Close may run twice, once by an explicit call and again from the destructor. The error
        // returns in the readers rely on the destructor alone.
        if (!m_open)
            return;
        m_open = false;
        SetProgress(m_size);
        if (g_progress && g_progress->End)
            g_progress->End();
        if (!VFile::IsVirtual(m_file)) {
            m_file.flush();
            m_file.close();
        }
        m_buffer.clear();
        m_buffer.shrink_to_fit();
    }

private:
    QString m_path;
    QFile m_file;
    QByteArray m_virtualData;
    std::vector<char> m_buffer;
    U64 m_size = 0;
    bool m_open = false;
    char m_message[64] = {};
};

void LogOpenFailure(const QString &path)
{
    LOG_Error(QStringLiteral("Could not open data file: ") + path);
}

void LogReadFailure(const QString &path)
{
    LOG_Error(QStringLiteral("Could not read data file: ") + path);
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool IsSpace(char c)
{
    // std::isspace is undefined for negative values other than EOF, and a plain char above 0x7F
    // may be negative, so the byte is made unsigned first.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

namespace VFile {

void SetElfImageReader(ELF_IMAGE_READER reader)
{
    g_elfImageReader = reader;
}

ELF_IMAGE_READER GetElfImageReader()
{
    return g_elfImageReader;
}

void SetDataFileProgress(const DATA_FILE_PROGRESS *progress)
{
    g_progress = progress;
}

static QMemBlocks LoadDataFileNamed(const QString &readPath, const QString &namedPath, U64 base, int *status)
{
    // Without an extension the kind comes from the bytes: read them from the open file.
    if (GetExtension(namedPath).isEmpty())
        return LoadDataFile(readPath, base, status);
    QMemBlocks blocks;
    if (IsBinaryFile(namedPath)) {
        blocks = ReadBinaryFile(readPath, status);
    } else if (IsElfFile(namedPath)) {
        blocks = ReadElfFile(readPath, status);
    } else if (IsMotFile(namedPath) || IsHexFile(namedPath)) {
        int firstInvalidLine = -1;
        blocks = ReadRecordFile(readPath, firstInvalidLine, status);
        // One bad record rejects the whole file: the blocks from the good lines are dropped, so
        // the caller never works with a partly loaded image.
        if (firstInvalidLine != -1) {
            const QByteArray pathText = namedPath.toUtf8();
            LOG_Error(Msg_GetText(21, nullptr, 0, pathText.constData(), firstInvalidLine));
            SetStatus(status, DATA_FILE_ERR_CORRUPT_RECORD);
            return QMemBlocks();
        }
    } else {
        LOG_Error(QStringLiteral("not a supported data file type: ") + namedPath);
        SetStatus(status, DATA_FILE_ERR_UNSUPPORTED);
        return QMemBlocks();
    }
    // A base with all bits set means that the addresses stay as read. Base 0 is a real target and
    // moves the lowest block to address 0.
    if (base != ~U64(0))
        ShiftSegments(blocks, base);
    return blocks;
}

QMemBlocks LoadDataFile(const QString &path, U64 base, int *status)
{
    // A file the command already opened through the file gateway is read from its descriptor.
    const QString opened = FileGateway_OpenedFilePath(path);
    if (!opened.isEmpty())
        return LoadDataFileNamed(opened, path, base, status);
    if (!FileExists(path)) {
        LogOpenFailure(path);
        SetStatus(status, DATA_FILE_ERR_NOT_FOUND);
        return QMemBlocks();
    }
    QMemBlocks blocks = ReadDataFile(path, status);
    if (base != ~U64(0))
        ShiftSegments(blocks, base);
    return blocks;
}

QMemBlocks ReadDataFile(const QString &path, int *status)
{
    if (IsBinaryFile(path))
        return ReadBinaryFile(path, status);
    if (IsElfFile(path))
        return ReadElfFile(path, status);
    if (IsMotFile(path) || IsHexFile(path)) {
        int firstInvalidLine = -1;
        QMemBlocks blocks = ReadRecordFile(path, firstInvalidLine, status);
        if (firstInvalidLine != -1) {
            const QByteArray pathText = path.toUtf8();
            LOG_Error(Msg_GetText(21, nullptr, 0, pathText.constData(), firstInvalidLine));
            SetStatus(status, DATA_FILE_ERR_CORRUPT_RECORD);
            return QMemBlocks();
        }
        return blocks;
    }
    LOG_Error(QStringLiteral("not a supported data file type: ") + path);
    SetStatus(status, DATA_FILE_ERR_UNSUPPORTED);
    return QMemBlocks();
}

QMemBlocks ReadBinaryFile(const QString &path, int *status)
{
    CPassReader reader(path);
    if (!reader.Open()) {
        LogOpenFailure(path);
        SetStatus(status, DATA_FILE_ERR_OPEN);
        return QMemBlocks();
    }
    CMemBlock block;
    U64 offset = 0;
    for (;;) {
        const I64 count = reader.ReadPass(offset);
        if (count < 0) {
            LogReadFailure(path);
            SetStatus(status, DATA_FILE_ERR_READ);
            return QMemBlocks();
        }
        block.Data.append(reader.Buffer(), qsizetype(count));
        offset += U64(count);
        reader.SetProgress(offset);
        // A short pass marks the end of the file. When the size is an exact multiple of the pass
        // size, one more pass returns 0 bytes and ends the loop without adding data.
        if (count < DATA_FILE_PASS_SIZE)
            break;
    }
    reader.Close();
    block.Size = U64(block.Data.size());
    block.MemSize = block.Size;
    SetStatus(status, DATA_FILE_OK);
    return QMemBlocks{block};
}

QMemBlocks ReadElfFile(const QString &path, int *status)
{
    if (!g_elfImageReader) {
        LOG_Error(QStringLiteral("No ELF reader to read data file: ") + path);
        SetStatus(status, DATA_FILE_ERR_NO_ELF_READER);
        return QMemBlocks();
    }
    QMemBlocks blocks;
    const int result = g_elfImageReader(path, &blocks);
    // Negative results of the registered reader are passed on as the status unchanged; zero and
    // above all become DATA_FILE_OK.
    SetStatus(status, result < 0 ? result : DATA_FILE_OK);
    if (result < 0)
        return QMemBlocks();
    return blocks;
}

QMemBlocks ReadRecordFile(const QString &path, int &firstInvalidLine, int *status)
{
    firstInvalidLine = -1;
    const bool motorola = IsMotFile(path);
    // In the hex format an extended address record applies to the data records after it, so this
    // value has to live across lines and passes.
    U32 extendedAddress = 0;
    int lineCounter = 0;
    QMemBlocks blocks;

    CPassReader reader(path);
    if (!reader.Open()) {
        LogOpenFailure(path);
        SetStatus(status, DATA_FILE_ERR_OPEN);
        return QMemBlocks();
    }

    auto parseLine = [&](const char *line, U32 length) {
        bool valid = false;
        DATA_FILE_RECORD record = motorola ? ParseMotFileRecord(line, length, valid)
                                           : ParseHexFileRecord(line, length, extendedAddress, valid);
        // Motorola types 1 to 3 and hex type 0 carry data. Other valid records, such as headers or
        // end marks, add no block but still count as lines.
        const bool dataRecord = motorola ? (record.Type >= 1 && record.Type <= 3) : record.Type == 0;
        if (valid && dataRecord && !record.Block.Data.isEmpty())
            blocks.append(record.Block);
        // Only the first bad line is remembered, and parsing goes on after it. Counting starts at
        // 0 and leaves out blank lines: with a good record, an empty line and a bad record, the
        // result is 1.
        if (!valid && firstInvalidLine == -1)
            firstInvalidLine = lineCounter;
        lineCounter++;
    };

    U64 offset = 0;
    for (;;) {
        const I64 count = reader.ReadPass(offset);
        if (count < 0) {
            LogReadFailure(path);
            SetStatus(status, DATA_FILE_ERR_READ);
            return QMemBlocks();
        }
        const char *buffer = reader.Buffer();
        const bool lastPass = count < DATA_FILE_PASS_SIZE;
        I64 at = 0;
        // The first character of the first line not finished in this pass.
        I64 unfinished = count;
        bool anyLineEnd = false;
        while (at < count) {
            // This also skips line ends, so blank lines and the second half of "\r\n" never reach
            // the parser as empty records.
            while (at < count && IsSpace(buffer[at]))
                at++;
            if (at >= count)
                break;
            I64 end = at;
            while (end < count && !IsLineEnd(buffer[end]))
                end++;
            // Were a pass 10 bytes long, "AAAA\nBBBBB" would yield the first line, while the
            // second, starting at 5, touches the end of the buffer. The next pass then starts at
            // offset 5 and sees that line from its beginning.
            if (end >= count && !lastPass) {
                // Read again from this line's start in the next pass.
                unfinished = at;
                break;
            }
            // A line ends at its line end or, in the last pass, at the end of the file:
            // a last record without a line end is still read.
            anyLineEnd = anyLineEnd || end < count;
            parseLine(buffer + at, U32(end - at));
            reader.SetProgress(offset + U64(end));
            at = end;
        }
        if (lastPass)
            break;
        // With unfinished at 0 the offset would not move, and the same bytes would be read
        // forever. Taking the full pass as a line guarantees progress; whatever follows is parsed
        // as a further line.
        if (!anyLineEnd && unfinished == 0) {
            // A whole pass without a line end is one line (far too long to be a record).
            parseLine(buffer, U32(count));
            offset += U64(count);
        } else {
            offset += U64(unfinished);
        }
    }
    reader.Close();

    if (blocks.size() >= 2)
        Util::MergeDataSegments(blocks);
    // Both sizes are taken from the data after merging, so they describe the blocks as they are
    // returned.
    for (CMemBlock &block : blocks) {
        block.Size = U64(block.Data.size());
        block.MemSize = block.Size;
    }
    // Unlike the load functions, this one returns the good blocks even with the corrupt status, so
    // a direct caller has to check firstInvalidLine or the status.
    SetStatus(status, firstInvalidLine == -1 ? DATA_FILE_OK : DATA_FILE_ERR_CORRUPT_RECORD);
    return blocks;
}

void ShiftSegments(QMemBlocks &blocks, U64 base)
{
    if (blocks.isEmpty())
        return;
    U64 lowest = ~U64(0);
    for (const CMemBlock &block : blocks)
        lowest = std::min(lowest, block.Address);
    if (lowest == base)
        return;
    // The subtraction may wrap, and the unsigned addition below wraps back. Blocks at 0x1000 and
    // 0x1800 with base 0x400 end at 0x400 and 0xC00, keeping their distance. Virtual addresses are
    // not changed.
    const U64 shift = base - lowest;
    for (CMemBlock &block : blocks)
        block.Address += shift;
}

QMemBlocks SegmentsFromImage(U32 count, const DATA_SEGMENT_RECORD *table)
{
    QMemBlocks blocks;
    if (!table)
        return blocks;
    for (U32 i = 0; i < count; i++) {
        const DATA_SEGMENT_RECORD &record = table[i];
        CMemBlock block;
        block.Address = record.Address;
        block.VirtualAddress = record.VirtualAddress;
        block.Size = record.Size;
        block.MemSize = record.MemSize;
        // The bytes are copied, so the block does not depend on the image's memory afterwards. A
        // record without data still becomes a block with its addresses and sizes, only with Data
        // left empty.
        if (record.Data && record.Size > 0)
            block.Data = QByteArray(reinterpret_cast<const char *>(record.Data), qsizetype(record.Size));
        blocks.append(block);
    }
    return blocks;
}

} // namespace VFile
