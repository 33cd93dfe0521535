/*
 * Streams bytes between callers and POSIX files through an LZMA encoder or decoder, keeping each
 * open stream in a fixed table. Written bytes gather in Plain, pass through the encoder into Out
 * and go from there to the file; closing ends the stream and writes the header last, since the
 * size is known only then. Reading runs the other way: refill hands file bytes from Plain to the
 * decoder, which appends to Out, and the read calls consume them there. The public handle is the
 * descriptor itself, which a lookup turns into a slot index.
 */
#include "io/compress/LzFile.h"

#include "io/compress/LzmaDecoder.h"
#include "io/compress/LzmaEncoder.h"
#include "io/compress/LzmaStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t NAME_BYTES = 2048;
constexpr uint32_t ENCODED_CHUNK = 256 * 1024;  // encoder output collected before one OS write
constexpr uint32_t FILE_READ_CHUNK = 64 * 1024; // compressed bytes per OS read
constexpr uint32_t DECODED_CHUNK = 256 * 1024;  // decoded bytes held for the reader
constexpr uint32_t TAG_BYTES = 8;

enum REFILL_RESULT
{
    // Means "call again", not "bytes were added": the decoder may have taken input without
    // producing output yet.
    REFILL_MORE,
    REFILL_END,
    REFILL_FAILED
};

struct LZFILE_SLOT
{
    // Doubles as the public handle. The slot has no destructor that closes it, so it must be
    // closed before the slot is reset.
    int Fd = -1;
    uint32_t Mode = 0;
    // Kept apart from the encoder's own count: LzFile_Write leaves it alone, and the size stored
    // in the file header does not come from here.
    uint64_t ByteCount = 0;
    // Compared as plain text with later paths; Device and Inode catch the same file reached
    // through another spelling or a link.
    std::string Name;
    dev_t Device = 0;
    ino_t Inode = 0;
    // Writing: bytes accepted but not yet encoded. Reading: compressed bytes read from the file.
    std::vector<uint8_t> Plain;
    uint32_t PlainUsed = 0; // writing: waiting bytes; reading: bytes in Plain
    uint32_t PlainPos = 0;  // reading: first compressed byte not yet given to the decoder
    bool FileEnded = false;
    bool StreamEnded = false;
    // Writing: one pass of encoder output. Reading: decoded bytes [ReadPos, Decoded).
    std::vector<uint8_t> Out;
    // ReadPos <= Decoded <= Out.size() holds throughout; the unsigned subtractions below depend on
    // it.
    uint32_t ReadPos = 0;
    uint32_t Decoded = 0;
    // An open slot has exactly one of Encoder and Decoder, and the operations test these pointers,
    // not Mode, to learn the stream's direction.
    std::unique_ptr<LZ_ENC_STATE> Encoder;
    std::unique_ptr<LZ_DEC_STATE> Decoder;
};

// Slot table and last error; GUI thread only (see the header).
std::unique_ptr<LZFILE_SLOT> g_Slots[LZFILE_MAX_OPEN];
int g_LastError = LZ_OK;
uint64_t g_WriteCalls = 0;

int failWith(int code)
{
    g_LastError = code;
    return LZFILE_FAILED;
}

// Accepts any index, so the LZFILE_NO_SLOT of a failed lookup can be passed straight in and yields
// null.
LZFILE_SLOT *slotAt(int slot)
{
    return slot >= 0 && slot < LZFILE_MAX_OPEN ? g_Slots[slot].get() : nullptr;
}

// A write may take fewer bytes than offered, so the loop advances by what was taken and retries
// after a signal. With n of 0 it succeeds without a system call, which covers encoder passes that
// produce nothing.
bool writeAll(int fd, const uint8_t *data, size_t n)
{
    while (n > 0) {
        const ssize_t written = ::write(fd, data, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        n -= (size_t)written;
    }
    return true;
}

ssize_t readSome(int fd, uint8_t *data, size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// With LZF_CREATE, LZF_EXCLUSIVE wins over LZF_TRUNCATE, as a file that must be new has nothing to
// cut. Without LZF_CREATE, LZF_EXCLUSIVE has no effect.
int osOpenFlags(uint32_t mode)
{
    int flags = O_CLOEXEC | ((mode & LZF_WRITE) ? O_WRONLY : O_RDONLY);
    if (mode & LZF_CREATE) {
        flags |= O_CREAT;
        if (mode & LZF_EXCLUSIVE)
            flags |= O_EXCL;
        else if (mode & LZF_TRUNCATE)
            flags |= O_TRUNC;
    } else if (mode & LZF_TRUNCATE) {
        flags |= O_TRUNC;
    }
    return flags;
}

// Runs the waiting bytes through the encoder, writing each pass's output; finish ends the stream.
int encodePasses(LZFILE_SLOT *s, bool finish)
{
    // Lives outside the loop because the encoder advances the input side from pass to pass; only
    // the output side is reset each time.
    LZ_STREAM stream{s->PlainUsed, s->Plain.data(), 0, nullptr};
    for (;;) {
        stream.NextOut = s->Out.data();
        stream.AvailOut = (uint32_t)s->Out.size();
        const int rc = LzEnc_Encode(s->Encoder.get(), &stream, finish);
        if (rc < 0)
            return failWith(rc);
        const size_t produced = (size_t)(stream.NextOut - s->Out.data());
        if (!writeAll(s->Fd, s->Out.data(), produced))
            return failWith(LZ_ERR_OS_WRITE);
        // When finishing, used-up input is not enough: passes go on until the encoder reports
        // LZ_DONE, so output it still holds reaches the file.
        if (finish ? rc == LZ_DONE : stream.AvailIn == 0)
            break;
        // A pass that produced nothing and left input behind is treated as an error here, so that
        // the loop cannot spin without progress.
        if (rc == LZ_OK && produced == 0 && !finish && stream.AvailIn > 0)
            return failWith(LZ_ERR_ENCODE);
    }
    s->PlainUsed = 0;
    return LZ_OK;
}

// Decodes more bytes behind Decoded; reads the file when the decoder wants input.
REFILL_RESULT refill(LZFILE_SLOT *s)
{
    if (s->StreamEnded)
        return REFILL_END;
    // LzDec_Decode answers a call without output room with a usage error, so a full buffer must be
    // caught before it.
    if (s->Decoded == s->Out.size())
        return REFILL_MORE; // the caller must consume first
    // Reads only once the last chunk is wholly handed over. Afterwards there is either input or
    // FileEnded is set, which the decoder requires: it rejects empty input unless told to finish.
    if (s->PlainPos == s->PlainUsed && !s->FileEnded) {
        const ssize_t got = readSome(s->Fd, s->Plain.data(), s->Plain.size());
        if (got < 0) {
            failWith(LZ_ERR_READ);
            return REFILL_FAILED;
        }
        s->PlainUsed = (uint32_t)got;
        s->PlainPos = 0;
        s->FileEnded = got == 0;
    }
    LZ_STREAM stream{s->PlainUsed - s->PlainPos, s->Plain.data() + s->PlainPos,
                     (uint32_t)s->Out.size() - s->Decoded, s->Out.data() + s->Decoded};
    const int rc = LzDec_Decode(s->Decoder.get(), &stream, s->FileEnded);
    // Turns the decoder's cursors back into offsets, before the error check. With PlainUsed 65536
    // and 1000 bytes left over, PlainPos becomes 64536.
    s->PlainPos = s->PlainUsed - stream.AvailIn;
    s->Decoded = (uint32_t)(stream.NextOut - s->Out.data());
    if (rc < 0) {
        failWith(rc);
        return REFILL_FAILED;
    }
    // Any phase past the header means the size field has been parsed; a failed decoder has already
    // returned above.
    if (s->ByteCount == 0 && s->Decoder->Phase != LZ_DEC_HEADER)
        s->ByteCount = s->Decoder->UncompressedSize;
    if (rc == LZ_DONE) {
        s->StreamEnded = true;
        // Compressed bytes after the end of the stream mean the file is not what it claims to be.
        uint8_t probe = 0;
        // Surplus bytes can sit in three places: staged inside the decoder, left in Plain, or
        // still in the file. The last is tested by reading one byte, and a read error counts as
        // surplus too.
        const bool trailing = LzDec_UnusedInput(s->Decoder.get()) > 0 || s->PlainPos < s->PlainUsed ||
                              (!s->FileEnded && readSome(s->Fd, &probe, 1) != 0);
        if (trailing) {
            failWith(LZ_ERR_DECODE);
            return REFILL_FAILED;
        }
        return REFILL_END;
    }
    return REFILL_MORE;
}

// Makes at least `wanted` unconsumed decoded bytes available if the stream holds them.
// Returns the number available (possibly fewer at the stream end), or -1 on failure.
int64_t ensureDecoded(LZFILE_SLOT *s, uint32_t wanted)
{
    // Loops because one refill may yield nothing. `wanted` must not exceed Out.size(), or a full
    // buffer could never satisfy it.
    while (s->Decoded - s->ReadPos < wanted) {
        // Moves data only when no room is left at the end. With ReadPos 262140 and Decoded 262144,
        // the last 4 bytes go to the front and Decoded becomes 4, so an 8-byte tag can straddle
        // the boundary.
        if (s->Decoded == s->Out.size()) {
            // Keep the unconsumed bytes, move them to the front.
            std::memmove(s->Out.data(), s->Out.data() + s->ReadPos, s->Decoded - s->ReadPos);
            s->Decoded -= s->ReadPos;
            s->ReadPos = 0;
        }
        const REFILL_RESULT r = refill(s);
        if (r == REFILL_FAILED)
            return LZFILE_FAILED;
        if (r == REFILL_END)
            break;
    }
    return s->Decoded - s->ReadPos;
}

} // namespace

// Searches the table before calling ::open, because opening may create the file or truncate one
// that another stream is using. The slot is filled in last, so a failed open leaves the table
// unchanged.
LZFILE_HANDLE LzFile_Open(const char *pathUtf8, uint32_t mode)
{
    const bool reading = (mode & LZF_READ) != 0, writing = (mode & LZF_WRITE) != 0;
    // reading == writing refuses both flags together as well as neither.
    if (!pathUtf8 || !*pathUtf8 || reading == writing || std::strlen(pathUtf8) >= NAME_BYTES) {
        failWith(LZ_ERR_OPEN);
        return LZFILE_INVALID_HANDLE;
    }
    // The same file (by name, or by identity under another name) may be open already.
    struct stat existing
    {
    };
    // A failing stat is no error here, as the file may be about to be created; then only the names
    // are compared.
    const bool exists = ::stat(pathUtf8, &existing) == 0;
    for (auto &slot : g_Slots) {
        if (!slot)
            continue;
        const bool same = slot->Name == pathUtf8 ||
                          (exists && slot->Device == existing.st_dev && slot->Inode == existing.st_ino);
        if (!same)
            continue;
        // No count of opens is kept: callers share one stream and position, and the first close
        // ends it for them all.
        if ((slot->Mode & (LZF_READ | LZF_WRITE)) == (mode & (LZF_READ | LZF_WRITE)))
            return slot->Fd;
        failWith(LZ_ERR_OPEN);
        return LZFILE_INVALID_HANDLE;
    }
    int free = LZFILE_NO_SLOT;
    for (int i = 0; i < LZFILE_MAX_OPEN && free == LZFILE_NO_SLOT; ++i)
        if (!g_Slots[i])
            free = i;
    if (free == LZFILE_NO_SLOT) {
        failWith(LZ_ERR_TOO_MANY_FILES);
        return LZFILE_INVALID_HANDLE;
    }
    const int fd = ::open(pathUtf8, osOpenFlags(mode), 0666);
    struct stat opened
    {
    };
    // Identity and type come from the descriptor, so they are right for a file created just now.
    // Pipes, devices and directories are refused.
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        failWith(LZ_ERR_OPEN);
        return LZFILE_INVALID_HANDLE;
    }
    auto s = std::make_unique<LZFILE_SLOT>();
    s->Fd = fd;
    s->Mode = mode;
    s->Name = pathUtf8;
    s->Device = opened.st_dev;
    s->Inode = opened.st_ino;
    // Collects the setup result so that the descriptor is closed in one place; buffers and codec
    // state go with the unique_ptr.
    int error = LZ_OK;
    if (writing) {
        s->Encoder = std::make_unique<LZ_ENC_STATE>();
        s->Plain.resize(LZFILE_WRITE_PIECE);
        s->Out.resize(ENCODED_CHUNK);
        if (LzEnc_Setup(s->Encoder.get(), &LZ_ENC_CONTAINER_PARAMS) != LZ_OK)
            error = LZ_ERR_ENCODER_SETUP;
        else if ((mode & LZF_APPEND) && ::lseek(fd, 0, SEEK_END) < 0)
            error = LZ_ERR_SEEK;
        else if (::lseek(fd, LZ_HEADER_BYTES, SEEK_CUR) < 0)
            error = LZ_ERR_SEEK;
    } else {
        // Nothing is read yet, so a damaged header shows up at the first read, not at open.
        s->Decoder = std::make_unique<LZ_DEC_STATE>();
        LzDec_Init(s->Decoder.get());
        s->Plain.resize(FILE_READ_CHUNK);
        s->Out.resize(DECODED_CHUNK);
    }
    if (error != LZ_OK) {
        ::close(fd);
        failWith(error);
        return LZFILE_INVALID_HANDLE;
    }
    g_Slots[free] = std::move(s);
    return fd;
}

int LzFile_FindSlot(LZFILE_HANDLE handle)
{
    for (int i = 0; i < LZFILE_MAX_OPEN; ++i)
        if (g_Slots[i] && g_Slots[i]->Fd == handle)
            return i;
    return LZFILE_NO_SLOT;
}

int LzFile_Write(int slot, const void *data, uint32_t n)
{
    // Counts rejected calls as well.
    ++g_WriteCalls;
    LZFILE_SLOT *s = slotAt(slot);
    if (!s || !s->Encoder || n > LZFILE_WRITE_PIECE || (n > 0 && !data))
        return failWith(LZ_ERR_USAGE);
    // Encodes only when the new bytes would not fit: with 6000 waiting and 5000 arriving, the 6000
    // go first, while 4000 arriving would just fill the buffer. An encoding or disk error can
    // therefore surface in a later write or at close.
    if (s->PlainUsed + n > LZFILE_WRITE_PIECE && encodePasses(s, false) != LZ_OK)
        return LZFILE_FAILED;
    if (n > 0)
        std::memcpy(s->Plain.data() + s->PlainUsed, data, n);
    s->PlainUsed += n;
    return LZ_OK;
}

int LzFile_WriteBlock(int slot, const void *data, uint64_t n)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (uint64_t done = 0; done < n;) {
        const uint32_t piece = (uint32_t)std::min<uint64_t>(n - done, LZFILE_WRITE_PIECE);
        if (LzFile_Write(slot, bytes + done, piece) != LZ_OK)
            return LZFILE_FAILED;
        done += piece;
    }
    // Reached only when every piece was accepted (25000 bytes go as 10000, 10000 and 5000). After
    // a failure midway, earlier pieces stay in the stream uncounted.
    if (LZFILE_SLOT *s = slotAt(slot))
        s->ByteCount += n;
    return LZ_OK;
}

int LzFile_Read(int slot, void *buffer, uint64_t n)
{
    LZFILE_SLOT *s = slotAt(slot);
    if (n == 0)
        return LZ_OK;
    if (!s || !s->Decoder || !buffer)
        return failWith(LZ_ERR_USAGE);
    auto *out = static_cast<uint8_t *>(buffer);
    while (n > 0) {
        const uint32_t wanted = (uint32_t)std::min<uint64_t>(n, DECODED_CHUNK);
        // Asks for a single byte and then takes whatever is there, so large reads drain the buffer
        // piece by piece.
        const int64_t available = ensureDecoded(s, 1);
        if (available < 0)
            return LZFILE_FAILED;
        // Bytes copied before the end was met stay in the caller's buffer and count as consumed.
        if (available == 0)
            return failWith(LZ_ERR_READ_PAST_END);
        const uint32_t take = (uint32_t)std::min<int64_t>(available, wanted);
        std::memcpy(out, s->Out.data() + s->ReadPos, take);
        s->ReadPos += take;
        // Resetting both offsets gives the decoder the whole buffer again without moving any
        // bytes.
        if (s->ReadPos == s->Decoded)
            s->ReadPos = s->Decoded = 0;
        out += take;
        n -= take;
    }
    return LZ_OK;
}

int LzFile_ReadTag(LZFILE_HANDLE handle, uint64_t tag)
{
    LZFILE_SLOT *s = slotAt(LzFile_FindSlot(handle));
    // An unknown handle fails without changing the last error, as in the ByHandle functions.
    if (!s)
        return LZFILE_FAILED;
    if (!s->Decoder)
        return failWith(LZ_ERR_USAGE);
    const int64_t available = ensureDecoded(s, TAG_BYTES);
    if (available < 0)
        return LZFILE_FAILED;
    if (available < TAG_BYTES)
        return failWith(LZ_ERR_READ_PAST_END);
    uint64_t value = 0;
    for (uint32_t i = 0; i < TAG_BYTES; ++i)
        value |= (uint64_t)s->Out[s->ReadPos + i] << (8 * i);
    // ReadPos has not moved yet, so the same bytes can be tested against another tag or read as
    // data.
    if (value != tag)
        return LZFILE_TAG_MISMATCH;
    s->ReadPos += TAG_BYTES;
    return LZ_OK;
}

int LzFile_Close(int slot)
{
    LZFILE_SLOT *s = slotAt(slot);
    if (!s)
        return LZFILE_FAILED;
    int result = LZ_OK;
    if (s->Encoder) {
        // Even a stream without bytes gets its end, so that it reads back as an empty stream.
        result = encodePasses(s, true);
        if (result == LZ_OK) {
            const uint64_t size = LzEnc_BytesEncoded(s->Encoder.get());
            const uint32_t dict = s->Encoder->Params.DictSize;
            // One properties byte, then the dictionary size in 4 bytes and the uncompressed size
            // in 8, both lowest byte first: a dictionary of 0x10000 is stored as 00 00 01 00.
            uint8_t header[LZ_HEADER_BYTES];
            header[0] = LzEnc_PropertiesByte(s->Encoder.get());
            for (int i = 0; i < 4; ++i)
                header[1 + i] = (uint8_t)(dict >> (8 * i));
            for (int i = 0; i < 8; ++i)
                header[5 + i] = (uint8_t)(size >> (8 * i));
            if (::pwrite(s->Fd, header, sizeof header, 0) != (ssize_t)sizeof header)
                result = failWith(LZ_ERR_HEADER_WRITE);
        }
    }
    // ::close stands first so that it runs for every stream. Its failure counts only for writers,
    // where it can report lost data, and does not replace an earlier error.
    if (::close(s->Fd) != 0 && s->Encoder && result == LZ_OK)
        result = failWith(LZ_ERR_OS_WRITE);
    g_Slots[slot].reset();
    return result;
}

int LzFile_CloseByHandle(LZFILE_HANDLE handle)
{
    const int slot = LzFile_FindSlot(handle);
    return slot == LZFILE_NO_SLOT ? LZFILE_FAILED : LzFile_Close(slot);
}

int LzFile_WriteBlockByHandle(LZFILE_HANDLE handle, const void *data, uint64_t n)
{
    const int slot = LzFile_FindSlot(handle);
    return slot == LZFILE_NO_SLOT ? LZFILE_FAILED : LzFile_WriteBlock(slot, data, n);
}

int LzFile_ReadByHandle(LZFILE_HANDLE handle, void *buffer, uint64_t n)
{
    const int slot = LzFile_FindSlot(handle);
    return slot == LZFILE_NO_SLOT ? LZFILE_FAILED : LzFile_Read(slot, buffer, n);
}

// Returns 0 for an empty slot too, and for a reading stream until the first read has decoded the
// header.
uint64_t LzFile_ByteCount(int slot)
{
    const LZFILE_SLOT *s = slotAt(slot);
    return s ? s->ByteCount : 0;
}

void LzFile_AddByteCount(int slot, uint64_t n)
{
    if (LZFILE_SLOT *s = slotAt(slot))
        s->ByteCount += n;
}

int LzFile_LastError()
{
    return g_LastError;
}

int LzFile_GetErrorText(int code, char *buffer)
{
    struct ERROR_TEXT
    {
        int Code;
        const char *Text;
    };
    static constexpr ERROR_TEXT texts[] = {
        {LZ_ERR_USAGE, "compressor API usage violation"},
        {LZ_ERR_BITSTREAM, "invalid bitstream"},
        {LZ_ERR_PARAMETER, "invalid compressor parameter(s)"},
        {LZ_ERR_OPEN, "could not open file"},
        {LZ_ERR_TOO_MANY_FILES, "maximum amount of files already open"},
        {LZ_ERR_READ, "could not read from file"},
        {LZ_ERR_READ_PAST_END, "read past end of file"},
        {LZ_ERR_WRITE, "could not write to file"},
        {LZ_ERR_SEEK, "could not seek to file position"},
        {LZ_ERR_HEADER_WRITE, "could not write file header"},
        {LZ_ERR_ENCODER_SETUP, "could not setup encoder"},
        {LZ_ERR_DECODE, "could not decode file data"},
        {LZ_ERR_ENCODE, "could not encode input data"},
        {LZ_ERR_FLUSH_ENCODER, "could not flush encoder state"},
        {LZ_ERR_FLUSH_FILE, "could not flush to file system"},
    };
    for (const ERROR_TEXT &t : texts) {
        if (t.Code == code) {
            // strncpy pads with zeros up to its limit, so the buffer must have the full
            // LZFILE_ERROR_TEXT_BYTES even for a short text.
            std::strncpy(buffer, t.Text, LZFILE_ERROR_TEXT_BYTES - 1);
            buffer[LZFILE_ERROR_TEXT_BYTES - 1] = '\0';
            return LZ_OK;
        }
    }
    return LZFILE_FAILED;
}

uint64_t LzFile_TestWriteCalls()
{
    return g_WriteCalls;
}

int LzFile_TestBiasSize(LZFILE_HANDLE handle, uint64_t bias)
{
    LZFILE_SLOT *s = slotAt(LzFile_FindSlot(handle));
    // Bytes still waiting in Plain are unknown to the encoder, so both counts must be zero before
    // the bias is taken.
    if (!s || !s->Encoder || LzEnc_BytesEncoded(s->Encoder.get()) != 0 || s->PlainUsed != 0)
        return LZFILE_FAILED;
    s->Encoder->SizeBias = bias;
    s->ByteCount = bias;
    return LZ_OK;
}
