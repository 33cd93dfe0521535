// The compressed file container: a sequential stream of bytes stored as an LZMA-alone file (13-byte
// header, then one raw LZMA stream without end marker). A stream is opened either for writing or for
// reading; there is no seeking within the uncompressed data.
//
// Streams live in a process-wide table of LZFILE_MAX_OPEN slots. A slot is in use by its own flag; its
// codec state is allocated when it is opened and released when it is closed. Not thread-safe: all
// calls come from the GUI thread.
//
// Operations return 0 (LZ_OK) on success and -1 on failure, with the failure's code (LZ_STATUS) in
// LzFile_LastError(), unless stated otherwise.
#pragma once

#include <cstdint>

using LZFILE_HANDLE = int64_t;
constexpr LZFILE_HANDLE LZFILE_INVALID_HANDLE = -1;
constexpr int LZFILE_MAX_OPEN = 10;
constexpr int LZFILE_NO_SLOT = -1;
constexpr uint32_t LZFILE_WRITE_PIECE = 10000; // most bytes one LzFile_Write accepts
constexpr int LZFILE_FAILED = -1;
constexpr int LZFILE_TAG_MISMATCH = -2;
constexpr int LZFILE_ERROR_TEXT_BYTES = 256;

enum LZFILE_MODE : uint32_t
{
    LZF_READ = 0x1,
    LZF_WRITE = 0x2,
    LZF_SHARE_READ = 0x4,  // accepted and ignored: POSIX files have no share modes
    LZF_SHARE_WRITE = 0x8, // ignored
    LZF_CREATE = 0x10,
    LZF_TRUNCATE = 0x20,
    LZF_APPEND = 0x40,
    LZF_EXCLUSIVE = 0x80,     // with LZF_CREATE: fail when the file exists
    LZF_SHARE_DELETE = 0x100, // ignored
};

// Opens pathUtf8 for reading or writing (exactly one of LZF_READ, LZF_WRITE). A path already open
// in the same mode gives that stream's handle; in another mode the open fails (LZ_ERR_OPEN).
// Returns the handle, or LZFILE_INVALID_HANDLE.
LZFILE_HANDLE LzFile_Open(const char *pathUtf8, uint32_t mode);
// The slot of an open handle, or LZFILE_NO_SLOT.
int LzFile_FindSlot(LZFILE_HANDLE handle);

// Appends n (at most LZFILE_WRITE_PIECE) bytes; the caller adds n to the byte count on success.
int LzFile_Write(int slot, const void *data, uint32_t n);
// Appends a block of any size in pieces and adds its size to the byte count.
int LzFile_WriteBlock(int slot, const void *data, uint64_t n);
// Copies the next n decoded bytes; LZ_ERR_READ_PAST_END when the stream ends first.
int LzFile_Read(int slot, void *buffer, uint64_t n);
// 0 and the 8 bytes consumed when the next 8 decoded bytes (little-endian) equal tag;
// LZFILE_TAG_MISMATCH and nothing consumed when they differ; -1 on failure.
int LzFile_ReadTag(LZFILE_HANDLE handle, uint64_t tag);
// Finishes a writing stream (encoder end, header) and frees the slot in every case.
int LzFile_Close(int slot);

int LzFile_CloseByHandle(LZFILE_HANDLE handle);
int LzFile_WriteBlockByHandle(LZFILE_HANDLE handle, const void *data, uint64_t n);
int LzFile_ReadByHandle(LZFILE_HANDLE handle, void *buffer, uint64_t n);

// Writing: uncompressed bytes written; reading: the header's size once known (all ones when the
// stream records none).
uint64_t LzFile_ByteCount(int slot);
// For callers of LzFile_Write: counts n more bytes written.
void LzFile_AddByteCount(int slot, uint64_t n);

// The code of the last failing operation; set, never cleared, by failures.
int LzFile_LastError();
// Copies the text of a code into buffer (LZFILE_ERROR_TEXT_BYTES); -1 for a code without text.
int LzFile_GetErrorText(int code, char *buffer);

// Test seams: the number of LzFile_Write calls made so far, and a bias added to a writing stream's
// recorded size before any byte is written (to reach sizes beyond 32 bits without writing 4 GiB).
uint64_t LzFile_TestWriteCalls();
int LzFile_TestBiasSize(LZFILE_HANDLE handle, uint64_t bias);
