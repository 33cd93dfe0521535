#include "program/containers/FifoBuffer.h"
#include "program/containers/LittleEndianBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char *const saveErrorText = "failed to write FIFO buffer data to file";
const char *const loadErrorText = "failed to read FIFO buffer data from file";
const char *const tooLargeErrorText =
    "failed to read FIFO buffer data from file: the buffer is larger than a session file may hold";

void SetError(const SNAPSHOT_STREAM *stream, const char *text)
{
    if (stream && stream->SetError)
        stream->SetError(stream->Context, text);
}

} // namespace

int CFifoBuffer::SetSize(U64 size)
{
    if (ElementSize != 0 && size % ElementSize != 0) {
        if (size > ~U64(0) - ElementSize)
            return -1;
        size += ElementSize - size % ElementSize;
    }
    if (size == Size)
        return 0;
    free(Data);
    Data = nullptr;
    ++Generation;
    Size = 0;
    ElementCount = 0;
    TotalWritten = 0;
    Fill = 0;
    ReadPos = 0;
    WritePos = 0;
    if (size == 0)
        return 0;
    Data = static_cast<U8 *>(calloc(1, size_t(size)));
    if (!Data)
        return -1;
    Size = size;
    ElementCount = ElementSize ? Size / ElementSize : 0;
    return 0;
}

U64 CFifoBuffer::Write(const void *source, U64 count)
{
    if (!source || Size == 0 || !Data)
        return 0;
    const U64 n = std::min(count, Size);
    // Of a batch larger than the ring the newest bytes are kept, not the oldest.
    const U8 *bytes = static_cast<const U8 *>(source) + (count - n);
    const U64 first = std::min(n, Size - WritePos);
    memcpy(Data + WritePos, bytes, size_t(first));
    memcpy(Data, bytes + first, size_t(n - first));
    WritePos = (WritePos + n) % Size;
    if (Fill + n > Size)
        ReadPos = WritePos;
    TotalWritten += n;
    Fill = std::min(Fill + n, Size);
    if (Fill == Size)
        ReadPos = WritePos;
    return n;
}

const U8 *CFifoBuffer::ElementAt(U64 index) const
{
    if (!Data || ElementSize == 0 || ElementCount == 0 || index >= ElementsHeld())
        return nullptr;
    const U64 start = TotalWritten >= Size ? WritePos / ElementSize : 0;
    return Data + ((index + start) % ElementCount) * ElementSize;
}

int CFifoBuffer::Save(const SNAPSHOT_STREAM *stream) const
{
    if (!stream || !stream->Write || !stream->WriteBlock) {
        SetError(stream, saveErrorText);
        return -1;
    }
    const U64 held = std::min(TotalWritten, Size);
    U8 header[16];
    StoreLittleEndian(header, SECTION_TAG, 8);
    StoreLittleEndian(header + 8, held + 32, 8);
    U8 fields[32];
    StoreLittleEndian(fields, Size, 8);
    StoreLittleEndian(fields + 8, TotalWritten, 8);
    StoreLittleEndian(fields + 16, ElementSize, 8);
    StoreLittleEndian(fields + 24, KeyOffset, 4);
    StoreLittleEndian(fields + 28, KeyLength, 4);
    bool ok = stream->Write(stream->Context, header, sizeof header) == 0 &&
              stream->WriteBlock(stream->Context, fields, sizeof fields) == 0;
    if (ok && Data && (Size != 0 || TotalWritten != 0 || ElementSize != 0))
        ok = stream->WriteBlock(stream->Context, Data, held) == 0;
    if (!ok) {
        SetError(stream, saveErrorText);
        return -1;
    }
    if (stream->ReportProgress)
        stream->ReportProgress(stream->Context, held);
    return 0;
}

int CFifoBuffer::Load(const SNAPSHOT_STREAM *stream)
{
    if (!stream || !stream->Read || !stream->ReadTag) {
        SetError(stream, loadErrorText);
        return -1;
    }
    const int tag = stream->ReadTag(stream->Context, SECTION_TAG);
    if (tag == -2)
        return -2;

    auto fail = [&](const char *text) {
        ElementSize = 0;
        KeyOffset = 0;
        KeyLength = 0;
        SetSize(0);
        SetError(stream, text);
        return -1;
    };
    if (tag != 0)
        return fail(loadErrorText);

    U8 fields[40];
    if (stream->Read(stream->Context, fields, sizeof fields) != 0)
        return fail(loadErrorText);
    const U64 length = LoadLittleEndian(fields, 8);
    const U64 size = LoadLittleEndian(fields + 8, 8);
    const U64 totalWritten = LoadLittleEndian(fields + 16, 8);
    const U64 elementSize = LoadLittleEndian(fields + 24, 8);
    const U32 keyOffset = U32(LoadLittleEndian(fields + 32, 4));
    const U32 keyLength = U32(LoadLittleEndian(fields + 36, 4));
    const U64 held = std::min(totalWritten, size);

    // The stored element size sizes the ring (not the one in force before), and the
    // section must hold exactly the bytes it claims: otherwise every later section
    // would be read from the wrong place.
    if (size > MAX_LOAD_SIZE)
        return fail(tooLargeErrorText);
    if (size < elementSize || length != held + SECTION_FIELDS_SIZE)
        return fail(loadErrorText);
    if (size != 0 && (elementSize == 0 || size % elementSize != 0))
        return fail(loadErrorText);
    if (!SnapshotStream_Holds(stream, held))
        return fail(loadErrorText);

    // The held bytes are read in pieces into storage that grows with what arrived, and
    // the ring is allocated only once they are all there: a section that claims more
    // than the file holds costs no more than the file. The stream vouched for `held` bytes,
    // so the storage is reserved at that size once (address space only until the pieces
    // arrive) instead of doubling past it and copying.
    std::vector<U8> bytes;
    try {
        if (SnapshotStream_Remaining(stream) != SNAPSHOT_STREAM_SIZE_UNKNOWN)
            bytes.reserve(size_t(held));
        for (U64 done = 0; done < held;) {
            const U64 piece = std::min<U64>(held - done, LOAD_PIECE_SIZE);
            bytes.resize(size_t(done + piece));
            if (stream->Read(stream->Context, bytes.data() + done, piece) != 0)
                return fail(loadErrorText);
            done += piece;
        }
    } catch (const std::bad_alloc &) {
        return fail(loadErrorText);
    }

    ElementSize = elementSize;
    KeyOffset = keyOffset;
    KeyLength = keyLength;
    // A fresh ring every time: SetSize keeps one of the same size with its old bytes.
    SetSize(0);
    if (SetSize(size) != 0)
        return fail(loadErrorText);
    ++Generation;
    TotalWritten = totalWritten;
    if (totalWritten < size) {
        WritePos = totalWritten;
        Fill = totalWritten;
        ReadPos = 0;
    } else {
        Fill = size;
        WritePos = size ? totalWritten % size : 0;
        ReadPos = WritePos;
    }
    if (Fill > 0)
        memcpy(Data, bytes.data(), size_t(Fill));
    if (stream->ReportProgress)
        stream->ReportProgress(stream->Context, Fill);
    ElementCount = ElementSize ? Size / ElementSize : 0;
    return 0;
}

void CFifoBuffer::TakeFrom(CFifoBuffer &loaded)
{
    if (&loaded == this)
        return;
    free(Data);
    const U64 generation = std::max(Generation, loaded.Generation) + 1;
    *this = loaded;
    Generation = generation;
    loaded.Data = nullptr;
    loaded.Free();
}

void CFifoBuffer::Free()
{
    free(Data);
    Data = nullptr;
    ++Generation;
    Size = 0;
    ElementCount = 0;
    TotalWritten = 0;
    Fill = 0;
    ReadPos = 0;
    WritePos = 0;
}
