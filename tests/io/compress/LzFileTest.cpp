// The compressed file container: slots, modes, tags, pieces and sizes beyond 32 bits.
#include "LzmaTestSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <cstring>

using namespace LzmaTest;

namespace {

// Closes every handle it holds when the test ends, also after a failed assertion.
struct OpenStreams
{
    // Only successful opens are recorded here. A test that closes a handle itself must also take
    // it out of this list, or the destructor closes it a second time.
    std::vector<LZFILE_HANDLE> Handles;
    ~OpenStreams()
    {
        for (LZFILE_HANDLE h : Handles)
            LzFile_CloseByHandle(h);
    }
    LZFILE_HANDLE open(const std::string &path, uint32_t mode)
    {
        const LZFILE_HANDLE h = LzFile_Open(path.c_str(), mode);
        if (h != LZFILE_INVALID_HANDLE)
            Handles.push_back(h);
        return h;
    }
};

constexpr uint32_t WRITE_NEW = LZF_WRITE | LZF_CREATE | LZF_TRUNCATE;

TEST(LzFile, EleventhOpenIsRefused)
{
    // Declared before the streams and so destroyed after them: the files are closed before their
    // folder is removed.
    TempFolder tmp;
    OpenStreams streams;
    // Each open needs a path of its own, since opening the same path again in the same mode
    // returns the handle that is already open.
    for (int i = 0; i < LZFILE_MAX_OPEN; ++i)
        ASSERT_NE(streams.open(tmp.path("f" + std::to_string(i)), WRITE_NEW), LZFILE_INVALID_HANDLE) << i;
    // Called directly and not through streams, because no handle is expected back that would need
    // closing.
    EXPECT_EQ(LzFile_Open(tmp.path("eleventh").c_str(), WRITE_NEW), LZFILE_INVALID_HANDLE);
    EXPECT_EQ(LzFile_LastError(), LZ_ERR_TOO_MANY_FILES);
    // Closing one frees its slot for the next open.
    ASSERT_EQ(LzFile_CloseByHandle(streams.Handles.back()), LZ_OK);
    streams.Handles.pop_back();
    EXPECT_NE(streams.open(tmp.path("eleventh"), WRITE_NEW), LZFILE_INVALID_HANDLE);
}

TEST(LzFile, OpenModesAndSharing)
{
    TempFolder tmp;
    const std::string path = tmp.path("a.lzma");
    ASSERT_EQ(writeContainer(path, toBytes("hello")), LZ_OK);
    OpenStreams streams;
    const LZFILE_HANDLE reader = streams.open(path, LZF_READ);
    ASSERT_NE(reader, LZFILE_INVALID_HANDLE);
    // The same path in the same mode shares the stream; in another mode it is refused, so a save
    // never writes into a stream being read.
    EXPECT_EQ(LzFile_Open(path.c_str(), LZF_READ), reader);
    // WRITE_NEW asks for truncation, so the refusal has to come before the file is touched. The
    // read below checks that all five bytes still arrive.
    EXPECT_EQ(LzFile_Open(path.c_str(), WRITE_NEW), LZFILE_INVALID_HANDLE);
    EXPECT_EQ(LzFile_LastError(), LZ_ERR_OPEN);
    Bytes text(5);
    EXPECT_EQ(LzFile_ReadByHandle(reader, text.data(), text.size()), LZ_OK);
    EXPECT_TRUE(text == toBytes("hello"));

    struct MODE_CASE
    {
        const char *Name;
        uint32_t Mode;
        bool FileExists;
        bool Opens;
    };
    const MODE_CASE table[] = {
        {"exclusive create of an existing file", LZF_WRITE | LZF_CREATE | LZF_EXCLUSIVE, true, false},
        {"exclusive create of a new file", LZF_WRITE | LZF_CREATE | LZF_EXCLUSIVE, false, true},
        {"read of a missing file", LZF_READ, false, false},
        {"write without create of a missing file", LZF_WRITE | LZF_TRUNCATE, false, false},
        {"read and write at once", LZF_READ | LZF_WRITE | LZF_CREATE, false, false},
        {"share flags are accepted", WRITE_NEW | LZF_SHARE_READ | LZF_SHARE_WRITE | LZF_SHARE_DELETE, false,
         true},
    };
    for (const MODE_CASE &c : table) {
        SCOPED_TRACE(c.Name);
        // The row's index makes the name ("mode-0", "mode-1" and so on), so no row meets a file
        // left by an earlier one and the rows with FileExists false start from a path that is
        // really missing.
        const std::string p = tmp.path(std::string("mode-") + std::to_string(&c - table));
        if (c.FileExists)
            writeFile(p, toBytes("x"));
        // Local to the loop body, so one row's stream is closed before the next row opens its own.
        OpenStreams one;
        EXPECT_EQ(one.open(p, c.Mode) != LZFILE_INVALID_HANDLE, c.Opens);
    }
    // A directory is not a stream.
    EXPECT_EQ(LzFile_Open(tmp.dir.path().toStdString().c_str(), LZF_READ), LZFILE_INVALID_HANDLE);
}

TEST(LzFile, ReadTagDoesNotConsumeOnMismatch)
{
    TempFolder tmp;
    const std::string path = tmp.path("tags.lzma");
    Bytes data;
    // Both tags are stored low byte first: 0x1122334455667788 begins with 0x88 and
    // 0x0102030405060708 with 0x08. With the 0x99 added below, the stream holds 8 + 8 + 1 = 17
    // bytes.
    for (uint64_t tag : {0x1122334455667788ull, 0x0102030405060708ull})
        for (int i = 0; i < 8; ++i)
            data.push_back((uint8_t)(tag >> (8 * i)));
    data.push_back(0x99);
    ASSERT_EQ(writeContainer(path, data), LZ_OK);
    OpenStreams streams;
    const LZFILE_HANDLE h = streams.open(path, LZF_READ);
    ASSERT_NE(h, LZFILE_INVALID_HANDLE);
    // Asking for the second tag first must leave the position at byte 0, or the matching call
    // after it would fail. The match then moves on to byte 8, where the first tag no longer fits.
    EXPECT_EQ(LzFile_ReadTag(h, 0x0102030405060708ull), LZFILE_TAG_MISMATCH);
    EXPECT_EQ(LzFile_ReadTag(h, 0x1122334455667788ull), LZ_OK);
    EXPECT_EQ(LzFile_ReadTag(h, 0x1122334455667788ull), LZFILE_TAG_MISMATCH);
    uint8_t next = 0;
    EXPECT_EQ(LzFile_ReadByHandle(h, &next, 1), LZ_OK);
    EXPECT_EQ(next, 0x08); // the mismatching tag's first byte is still next
    // Takes the rest of the second tag and leaves 0x99 as the only unread byte.
    Bytes rest(7);
    EXPECT_EQ(LzFile_ReadByHandle(h, rest.data(), rest.size()), LZ_OK);
    // Fewer than eight bytes left.
    EXPECT_EQ(LzFile_ReadTag(h, 0), LZFILE_FAILED);
    EXPECT_EQ(LzFile_LastError(), LZ_ERR_READ_PAST_END);
    // Asks for two bytes where one is left. Finding 0x99 in front also shows that the failed tag
    // read above consumed nothing.
    Bytes two(2);
    EXPECT_EQ(LzFile_ReadByHandle(h, two.data(), two.size()), LZFILE_FAILED);
    EXPECT_EQ(two[0], 0x99); // the byte there was is copied
    EXPECT_EQ(LzFile_ReadTag(LZFILE_INVALID_HANDLE, 0), LZFILE_FAILED);
}

TEST(LzFile, WriteBlockPiecesAndByteCount)
{
    TempFolder tmp;
    const std::string path = tmp.path("block.lzma");
    OpenStreams streams;
    const LZFILE_HANDLE h = streams.open(path, WRITE_NEW);
    ASSERT_NE(h, LZFILE_INVALID_HANDLE);
    const int slot = LzFile_FindSlot(h);
    const Bytes block = traceRecords(25000);
    // Only differences of this counter are compared, so writes counted earlier do not matter.
    const uint64_t before = LzFile_TestWriteCalls();
    ASSERT_EQ(LzFile_WriteBlock(slot, block.data(), block.size()), LZ_OK);
    // Three calls for 25000 bytes fit a piece size from 8334 to 12499 bytes, the last call taking
    // the remainder. Moving LZFILE_WRITE_PIECE out of that range changes this number.
    EXPECT_EQ(LzFile_TestWriteCalls() - before, 3u);
    EXPECT_EQ(LzFile_ByteCount(slot), 25000u);
    EXPECT_EQ(LzFile_WriteBlock(slot, block.data(), 0), LZ_OK);
    EXPECT_EQ(LzFile_TestWriteCalls() - before, 3u);
    // A single write above the piece size is a usage error, not a silent cut.
    EXPECT_EQ(LzFile_Write(slot, block.data(), LZFILE_WRITE_PIECE + 1), LZFILE_FAILED);
    EXPECT_EQ(LzFile_LastError(), LZ_ERR_USAGE);
    ASSERT_EQ(LzFile_CloseByHandle(h), LZ_OK);
    streams.Handles.clear();
    // readContainer also fails when anything follows the declared size, so the comparison shows
    // that neither the empty block nor the refused write added bytes.
    Bytes back;
    EXPECT_EQ(readContainer(path, &back), LZ_OK);
    EXPECT_TRUE(back == block);
}

TEST(LzFile, SizesBeyond32BitsReachTheHeader)
{
    ASSERT_TOOL_INSTALLED("python3");
    TempFolder tmp;
    const std::string path = tmp.path("big.lzma");
    OpenStreams streams;
    const LZFILE_HANDLE h = streams.open(path, WRITE_NEW);
    ASSERT_NE(h, LZFILE_INVALID_HANDLE);
    // Ten below 2^32, so the 100 bytes written next carry the count across the boundary:
    // 4294967286 + 100 = 4294967386. A count cut to 32 bits would come out as 90.
    const uint64_t bias = (1ull << 32) - 10;
    // The bias raises the count without any data behind it, so the header declares far more than
    // the file holds. That is why only the header is read back, not the content.
    ASSERT_EQ(LzFile_TestBiasSize(h, bias), LZ_OK);
    const Bytes data(100, 'b');
    ASSERT_EQ(LzFile_WriteBlockByHandle(h, data.data(), data.size()), LZ_OK);
    EXPECT_EQ(LzFile_ByteCount(LzFile_FindSlot(h)), bias + 100);
    ASSERT_EQ(LzFile_CloseByHandle(h), LZ_OK);
    streams.Handles.clear();
    // The format '<BIQ' is little-endian without padding, 1 + 4 + 8 = 13 bytes: properties,
    // dictionary size and uncompressed size.
    const auto header = telvo_test::runChild(
        {"python3", "-c", "import struct,sys; print(struct.unpack('<BIQ', open(sys.argv[1],'rb').read(13)))",
         path},
        30000);
    ASSERT_EQ(header.exitCode, 0) << header.err;
    EXPECT_EQ(header.out, "(0, 1024, " + std::to_string(bias + 100) + ")\n");
}

TEST(LzFile, EmptyStreamAndDamagedFiles)
{
    ASSERT_TOOL_INSTALLED("xz");
    TempFolder tmp;
    const std::string empty = tmp.path("empty.lzma");
    ASSERT_EQ(writeContainer(empty, {}), LZ_OK);
    const auto xz = telvo_test::runChild({"xz", "--format=lzma", "-dc", empty}, 30000);
    EXPECT_EQ(xz.exitCode, 0) << xz.err;
    EXPECT_EQ(xz.out, "");
    // Starts with one byte, so the check for an empty result fails unless readContainer really
    // replaces the content.
    Bytes back{1};
    EXPECT_EQ(readContainer(empty, &back), LZ_OK);
    EXPECT_TRUE(back.empty());

    const Bytes good = readFile([&] {
        const std::string p = tmp.path("good.lzma");
        writeContainer(p, traceRecords(50000));
        return p;
    }());
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes truncated(good.begin(), good.end() - 3);
    struct DAMAGE_CASE
    {
        const char *Name;
        Bytes File;
        int Expected;
    };
    // The plain text gets as far as a parameter error: its first byte 't' is 116, a possible
    // properties byte, but the next four, "his ", read as a dictionary of 0x20736968 bytes, more
    // than 512 MiB.
    const DAMAGE_CASE table[] = {
        {"empty file", {}, LZ_ERR_BITSTREAM},
        {"not a stream", toBytes("this is not a compressed file at all, just text"), LZ_ERR_PARAMETER},
        {"bytes after the stream", trailing, LZ_ERR_DECODE},
        {"truncated", truncated, LZ_ERR_BITSTREAM},
    };
    for (const DAMAGE_CASE &c : table) {
        SCOPED_TRACE(c.Name);
        const std::string p = tmp.path("damaged.lzma");
        writeFile(p, c.File);
        const LZFILE_HANDLE h = LzFile_Open(p.c_str(), LZF_READ);
        // Opening succeeds even for the empty file; the damage is reported by the read.
        ASSERT_NE(h, LZFILE_INVALID_HANDLE);
        // One byte more than the 50000 of the good stream, so the read must run past the data and
        // meet whatever follows it. The read would fail on an undamaged file too, which is why the
        // error code is what tells the cases apart.
        Bytes all(50001);
        EXPECT_EQ(LzFile_ReadByHandle(h, all.data(), all.size()), LZFILE_FAILED);
        EXPECT_EQ(LzFile_LastError(), c.Expected);
        EXPECT_EQ(LzFile_CloseByHandle(h), LZ_OK);
    }
}

TEST(LzFile, ErrorTexts)
{
    // The preset text shows whether a failed lookup leaves the caller's buffer alone.
    char text[LZFILE_ERROR_TEXT_BYTES] = "unchanged";
    EXPECT_EQ(LzFile_GetErrorText(-114, text), LZFILE_FAILED);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(LzFile_GetErrorText(LZ_ERR_OS_WRITE, text), LZFILE_FAILED);
    EXPECT_EQ(LzFile_GetErrorText(LZ_ERR_TOO_MANY_FILES, text), LZ_OK);
    EXPECT_STREQ(text, "maximum amount of files already open");
    EXPECT_EQ(LzFile_GetErrorText(LZ_ERR_BITSTREAM, text), LZ_OK);
    EXPECT_STREQ(text, "invalid bitstream");
}

} // namespace
