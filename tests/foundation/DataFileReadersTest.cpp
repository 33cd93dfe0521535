/*
 * Checks the readers that turn S-record, Intel HEX and binary files into lists of memory blocks,
 * from single lines up to files read in several passes. Helpers build records with a right or a
 * deliberately wrong checksum; the fixture writes them to a temporary directory, and the tests
 * read them back and compare blocks, status, line index and logged text. The log sink, the
 * progress sink and the ELF reader are global, so a test that sets one has to reset it before it
 * ends.
 */
#include "foundation/DataFileReaders.h"
#include "common/LogCapture.h"
#include "foundation/FileWorker.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <random>

using namespace VFile;

namespace {

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// directory and file names may repeat between tests.
class DataFileReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The captured texts are global and outlive a test; left in place, a message from an
        // earlier test could satisfy Logged.
        g_LoggedTexts.clear();
        LOG_SetConsoleSink(CaptureLogText);
    }
    void TearDown() override { LOG_SetConsoleSink(nullptr); }

    QString Write(const QString &name, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closing flushes the contents to disk before a reader opens the same path.
        file.close();
        return path;
    }

    bool Logged(const QString &part) const
    {
        for (const QString &text : g_LoggedTexts)
            if (text.contains(part, Qt::CaseInsensitive))
                return true;
        return false;
    }

    QTemporaryDir m_dir;
};

QByteArray HexPair(U32 value)
{
    // Keeps the low byte and pads it to two digits, so 5 gives "05". Thanks to the mask, callers
    // can pass a shifted address or a checksum that a delta has pushed past 0xFF.
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

// An S-record line of type `type` (address digits by type), checksum included.
QByteArray SRecord(int type, U32 address, const QByteArray &data, int checksumDelta = 0)
{
    const int addressBytes = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
    QByteArray body;
    // The count covers the address, the data and the one checksum byte, but not itself.
    const U32 count = U32(addressBytes + data.size() + 1);
    body += HexPair(count);
    U32 sum = count;
    for (int i = addressBytes - 1; i >= 0; i--) {
        body += HexPair(address >> (8 * i));
        sum += (address >> (8 * i)) & 0xFF;
    }
    for (char c : data) {
        body += HexPair(U8(c));
        sum += U8(c);
    }
    // The checksum is the one's complement of the low byte of the sum. For S1 at 0x100 with data
    // 01 02 the count is 5, the sum 5 + 1 + 0 + 1 + 2 = 9, and the line is S10501000102F6. A small
    // non-zero delta makes it wrong without changing the line's length.
    body += HexPair(((sum & 0xFF) ^ 0xFF) + U32(checksumDelta));
    return "S" + QByteArray::number(type) + body;
}

// An Intel HEX line.
QByteArray HexRecord(int type, U32 address, const QByteArray &data, int checksumDelta = 0)
{
    // The record has room for 16 address bits; higher bits of `address` are dropped here and must
    // be sent in a separate type 2 or type 4 record.
    QByteArray line =
        ":" + HexPair(U32(data.size())) + HexPair(address >> 8) + HexPair(address) + HexPair(U32(type));
    U32 sum = U32(data.size()) + ((address >> 8) & 0xFF) + (address & 0xFF) + U32(type);
    for (char c : data) {
        line += HexPair(U8(c));
        sum += U8(c);
    }
    // The checksum is the two's complement of the sum: an end record sums to 1 and gets FF. The
    // outer mask matters when the low byte of the sum is 0, as 0x100 would otherwise come out
    // instead of 0.
    line += HexPair(((0x100 - (sum & 0xFF)) & 0xFF) + U32(checksumDelta));
    return line;
}

// Consecutive byte values from `start`, wrapping after 0xFF. Two runs join without a seam when the
// second starts where the first stopped: Bytes(16, 0) followed by Bytes(16, 16) equals Bytes(32,
// 0).
QByteArray Bytes(int count, int start)
{
    QByteArray bytes;
    for (int i = 0; i < count; i++)
        bytes += char(start + i);
    return bytes;
}

} // namespace

// Uses fixed lines instead of SRecord and HexRecord, so a mistake shared by those helpers and the
// parsers would still show up.
TEST(DataFileRecords, CheckedAgainstToolOutput)
{
    // Lines written by srec_cat and objcopy.
    bool valid = false;
    const char s1[] = "S1130000000000200D0100007D0100007F010000C0";
    VFile::DATA_FILE_RECORD record = ParseMotFileRecord(s1, U32(strlen(s1)), valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.Type, 1);
    EXPECT_EQ(record.Block.Address, 0u);
    EXPECT_EQ(record.Block.Data.toHex(), QByteArray("000000200d0100007d0100007f010000"));

    const char s0[] = "S00F000068656C6C6F202020202000003C";
    record = ParseMotFileRecord(s0, U32(strlen(s0)), valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.Type, 0);

    const char hex[] = ":10010000214601360121470136007EFE09D2190140";
    // The caller holds the extended address and the parser adds it to the record's own: 0x20000 +
    // 0x0100 gives 0x20100.
    U32 extended = 0x20000;
    record = ParseHexFileRecord(hex, U32(strlen(hex)), extended, valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(record.Block.Address, 0x20100u);
    EXPECT_EQ(record.Block.Size, 16u);
    EXPECT_EQ(record.Block.Data.toHex(), QByteArray("214601360121470136007efe09d21901"));

    const char linear[] = ":0200000420400000";
    extended = 0;
    record = ParseHexFileRecord(linear, U32(strlen(linear)) - 2, extended, valid);
    EXPECT_FALSE(valid) << "cut line";
    // The bytes 02 + 04 + 20 + 40 sum to 0x66, so 0x9A is the matching checksum. The data 2040
    // becomes the upper half of the extended address, 0x20400000, which the parser writes back
    // through its parameter.
    const char linearWhole[] = ":0200000420409A"; // rv32_demo.hex
    record = ParseHexFileRecord(linearWhole, U32(strlen(linearWhole)), extended, valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(extended, 0x20400000u);
    EXPECT_EQ(record.Type, 4);
    EXPECT_TRUE(record.Block.Data == QByteArray("\x20\x40", 2));
}

TEST(DataFileRecords, LineTable)
{
    // For a line that must be rejected, type, address and data size are 0: a refused line has to
    // give an empty record, not a half-filled one.
    struct Case
    {
        const char *name;
        QByteArray line;
        bool hex;
        bool valid;
        int type;
        U64 address;
        int dataBytes;
    };
    // Several bad lines carry a correct checksum, so that another check must reject them. In "S
    // count too large" the bytes 07 + 01 + 00 + 01 + 02 + 03 sum to 0x0E, which gives F1, but the
    // count asks for 7 bytes and 6 follow. "S3 too short for its address" adds up as well, yet has
    // no room for four address bytes.
    const Case cases[] = {
        {"S2 24-bit", SRecord(2, 0x123456, Bytes(3, 1)), false, true, 2, 0x123456, 3},
        {"S3 32-bit", SRecord(3, 0x08000010, Bytes(4, 1)), false, true, 3, 0x08000010, 4},
        {"S5 count", SRecord(5, 3, {}), false, true, 5, 3, 0},
        {"S7 start", SRecord(7, 0x08000101, {}), false, true, 7, 0x08000101, 0},
        {"S8 start", SRecord(8, 0x100, {}), false, true, 8, 0x100, 0},
        {"S9 start", SRecord(9, 0x100, {}), false, true, 9, 0x100, 0},
        {"S4 unsupported", SRecord(4, 0x100, Bytes(2, 1)), false, false, 0, 0, 0},
        {"S6 unsupported", SRecord(6, 0x100, Bytes(2, 1)), false, false, 0, 0, 0},
        {"S bad checksum", SRecord(1, 0x100, Bytes(2, 1), 1), false, false, 0, 0, 0},
        {"S count too large", "S1070100010203F1", false, false, 0, 0, 0},
        {"S non-hex digit", "S1050100G102F6", false, false, 0, 0, 0},
        {"S lower-case digits", SRecord(1, 0xABCD, Bytes(2, 0xAA)).toLower().replace('s', 'S'), false, true,
         1, 0xABCD, 2},
        {"S3 too short for its address", "S3030000FC", false, false, 0, 0, 0},
        {"S trailing space", SRecord(1, 0x100, Bytes(2, 1)) + " ", false, false, 0, 0, 0},
        {"not S", "X1050100010200", false, false, 0, 0, 0},
        {"HEX end of file", ":00000001FF", true, true, 1, 0, 0},
        {"HEX end of file with data", HexRecord(1, 0, Bytes(1, 1)), true, false, 0, 0, 0},
        {"HEX start segment", HexRecord(3, 0, Bytes(4, 1)), true, true, 3, 0, 4},
        {"HEX start linear", HexRecord(5, 0, Bytes(4, 1)), true, true, 5, 0, 4},
        {"HEX type 4 with address", HexRecord(4, 0x10, Bytes(2, 1)), true, false, 0, 0, 0},
        {"HEX type 2 too long", HexRecord(2, 0, Bytes(3, 1)), true, false, 0, 0, 0},
        {"HEX type 6", HexRecord(6, 0, Bytes(2, 1)), true, false, 0, 0, 0},
        {"HEX bad checksum", HexRecord(0, 0x10, Bytes(4, 1), 1), true, false, 0, 0, 0},
        {"HEX type 10", ":0000001000F0", true, false, 0, 0, 0},
        {"HEX no colon", "0000000000FF0", true, false, 0, 0, 0},
        {"HEX S-record", SRecord(1, 0x100, Bytes(2, 1)), true, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected result, so a parser that forgets to write the
        // flag fails the case.
        bool valid = !c.valid;
        // Reset for each row, so that an extended address from one line cannot shift the address
        // of the next.
        U32 extended = 0;
        VFile::DATA_FILE_RECORD record =
            c.hex ? ParseHexFileRecord(c.line.constData(), U32(c.line.size()), extended, valid)
                  : ParseMotFileRecord(c.line.constData(), U32(c.line.size()), valid);
        EXPECT_EQ(valid, c.valid) << c.name << ": " << c.line.constData();
        EXPECT_EQ(record.Type, c.type) << c.name;
        EXPECT_EQ(record.Block.Address, c.address) << c.name;
        EXPECT_EQ(record.Block.Data.size(), c.dataBytes) << c.name;
        EXPECT_EQ(record.Block.Size, U64(c.dataBytes)) << c.name;
    }
}

TEST_F(DataFileReaders, LineEndsBlankLinesAndMissingFinalEnd)
{
    // The first two records touch at 0x1010 and must merge into one block of 32 bytes. The third
    // leaves a gap from 0x1020 to 0x102F and so starts a second block. Header, count and start
    // records add no block.
    const QByteArray r1 = SRecord(1, 0x1000, Bytes(16, 0));
    const QByteArray r2 = SRecord(1, 0x1010, Bytes(16, 16));
    const QByteArray r3 = SRecord(1, 0x1030, Bytes(16, 48));
    const QByteArray s0 = SRecord(0, 0, "hdr");
    const QByteArray s5 = SRecord(5, 3, {});
    const QByteArray s9 = SRecord(9, 0x1000, {});
    // The same records with LF, with CR LF, with blank and space-only lines, and with a data
    // record after the S9 line, which must still be read.
    const QByteArray texts[] = {
        s0 + "\n" + r1 + "\n" + r2 + "\n" + r3 + "\n" + s5 + "\n" + s9 + "\n",
        s0 + "\r\n" + r1 + "\r\n" + r2 + "\r\n" + r3 + "\r\n" + s5 + "\r\n" + s9 + "\r\n",
        "\n\n" + s0 + "\n\n\r\n" + r1 + "\n  \n" + r2 + "\n" + r3 + "\n\n" + s5 + "\n" + s9 + "\n\n\n",
        s0 + "\n" + r1 + "\n" + r2 + "\n" + s5 + "\n" + s9 + "\n" + r3, // last record without line end
    };
    int index = 0;
    for (const QByteArray &text : texts) {
        const QString path = Write(QStringLiteral("case%1.srec").arg(index++), text);
        // Preset to a value no check expects, so the reader has to write -1 itself when there is
        // no bad line.
        int invalidLine = 99;
        int status = 1;
        QMemBlocks blocks = ReadRecordFile(path, invalidLine, &status);
        EXPECT_EQ(status, DATA_FILE_OK);
        EXPECT_EQ(invalidLine, -1) << text.constData();
        // Fatal, because the lines below index both blocks.
        ASSERT_EQ(blocks.size(), 2) << text.constData();
        EXPECT_EQ(blocks[0].Address, 0x1000u);
        EXPECT_EQ(blocks[0].VirtualAddress, 0x1000u);
        EXPECT_EQ(blocks[0].Data, Bytes(32, 0));
        EXPECT_EQ(blocks[0].Size, 32u);
        EXPECT_EQ(blocks[0].MemSize, 32u);
        EXPECT_EQ(blocks[1].Address, 0x1030u);
        EXPECT_EQ(blocks[1].Data, Bytes(16, 48));
    }

    // A one-line file without a line end.
    const QString single = Write("single.mot", r2);
    int invalidLine = 0;
    QMemBlocks blocks = ReadRecordFile(single, invalidLine);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].Address, 0x1010u);
    EXPECT_EQ(invalidLine, -1);
}

TEST_F(DataFileReaders, DamagedLineFailsTheLoadWithItsIndex)
{
    // The expected index counts from 0 and skips blank lines: in the first case the S4 record is
    // the fourth line of the text, but its index is 2. With several bad lines the first one is
    // reported.
    struct Case
    {
        const char *name;
        QString file;
        QByteArray text;
        int invalidLine;
    };
    const QByteArray good = SRecord(1, 0x100, Bytes(4, 1));
    const QByteArray goodHex = HexRecord(0, 0x100, Bytes(4, 1));
    // The file's extension picks the parser, so valid S-records in a .hex file fail at index 0.
    const Case cases[] = {
        {"S4 between records", "a.srec",
         good + "\n\n" + good + "\n" + SRecord(4, 0x200, Bytes(2, 1)) + "\n" + good, 2},
        {"bad checksum last, no line end", "b.srec", good + "\r\n" + SRecord(1, 0x104, Bytes(2, 1), 3), 1},
        {"HEX bad checksum", "c.hex",
         goodHex + "\n" + HexRecord(0, 0x200, Bytes(2, 1), 1) + "\n:00000001FF\n", 1},
        {"hex file of S-records", "d.hex", good + "\n" + good + "\n", 0},
        {"text", "e.mot", "hello\nworld\n", 0},
    };
    for (const Case &c : cases) {
        // Cleared for each case, since several cases expect the same index and an earlier message
        // would satisfy the check.
        g_LoggedTexts.clear();
        const QString path = Write(c.file, c.text);
        int invalidLine = -1;
        ReadRecordFile(path, invalidLine);
        EXPECT_EQ(invalidLine, c.invalidLine) << c.name;
        int status = 0;
        // A load address with all bits set means "do not move the blocks". Unlike ReadRecordFile,
        // which can return the good blocks along with the error, LoadDataFile must return none for
        // a damaged file.
        QMemBlocks blocks = LoadDataFile(path, ~U64(0), &status);
        EXPECT_TRUE(blocks.isEmpty()) << c.name;
        EXPECT_EQ(status, DATA_FILE_ERR_CORRUPT_RECORD) << c.name;
        EXPECT_TRUE(Logged(QStringLiteral("file contains corrupt data record at line %1").arg(c.invalidLine)))
            << c.name << " " << g_LoggedTexts.join('|').toStdString();
        EXPECT_TRUE(Logged("Discarded invalid record in s-record file")) << c.name;
    }
}

TEST_F(DataFileReaders, HexExtendedAddressesAndOverlaps)
{
    // The byte arrays with zeros get an explicit length; without it the text would end at the
    // first zero byte.
    const QByteArray text = HexRecord(0, 0xFFF8, Bytes(8, 1)) + "\n" +
                            HexRecord(4, 0, QByteArray("\x00\x01", 2)) + "\n" + // linear 0x10000
                            HexRecord(0, 0x0000, Bytes(8, 9)) + "\n" +          // touches: one block
                            HexRecord(2, 0, QByteArray("\x30\x00", 2)) + "\n" + // segment 0x3000 * 16
                            HexRecord(0, 0x0010, Bytes(4, 0x40)) + "\n" + HexRecord(5, 0, Bytes(4, 0)) +
                            "\n" + ":00000001FF\n";
    const QString path = Write("ext.hex", text);
    int invalidLine = 0;
    QMemBlocks blocks = ReadRecordFile(path, invalidLine);
    EXPECT_EQ(invalidLine, -1);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].Address, 0xFFF8u);
    EXPECT_EQ(blocks[0].Data, Bytes(16, 1));
    // A segment base replaces the linear one and is not added to it: 0x30000 + 0x10, not 0x40010.
    EXPECT_EQ(blocks[1].Address, 0x30010u);
    EXPECT_EQ(blocks[1].Data, Bytes(4, 0x40));

    // Overlapping records: after sorting by address the later block's bytes win; of
    // two at one address, the later line wins.
    const QByteArray overlap =
        HexRecord(0, 0x104, QByteArray(4, 'B')) + "\n" + HexRecord(0, 0x100, QByteArray(8, 'A')) + "\n" +
        HexRecord(0, 0x200, QByteArray(2, 'C')) + "\n" + HexRecord(0, 0x200, QByteArray(2, 'D')) + "\n";
    blocks = ReadRecordFile(Write("overlap.hex", overlap), invalidLine);
    ASSERT_EQ(blocks.size(), 2);
    // The B record comes first in the file but starts at 0x104, so it is applied after the A
    // record at 0x100 and replaces that record's last four bytes.
    EXPECT_EQ(blocks[0].Data, QByteArray("AAAABBBB"));
    EXPECT_EQ(blocks[1].Data, QByteArray("DD"));
}

TEST_F(DataFileReaders, LinesAcrossPassBorders)
{
    // Records of 32 bytes (75 characters with CR LF); about 2.5 passes, the last
    // record without a line end.
    QByteArray text;
    QByteArray expected;
    U32 extended = 0;
    U32 address = 0;
    while (text.size() < 2500000) {
        // A data record holds just 16 address bits, so each step of 64 KiB needs a type 4 record
        // first. At address 0x10000 the upper half is 1 and goes out as the bytes 00 01. The first
        // 64 KiB need none, as the base starts at 0.
        if ((address >> 16) != extended) {
            extended = address >> 16;
            text += HexRecord(4, 0, QByteArray(1, char(extended >> 8)) + char(extended)) + "\r\n";
        }
        // Each record starts one value higher than the one before, so a line lost or read twice at
        // a border changes the contents and not just the size.
        const QByteArray data = Bytes(32, int(address / 32));
        text += HexRecord(0, address & 0xFFFF, data) + "\r\n";
        expected += data;
        address += 32;
    }
    // Drops the last CR LF, so the final record ends with the file.
    text.chop(2);
    int status = 1;
    int invalidLine = 0;
    QMemBlocks blocks = ReadRecordFile(Write("big.hex", text), invalidLine, &status);
    EXPECT_EQ(status, DATA_FILE_OK);
    EXPECT_EQ(invalidLine, -1);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].Address, 0u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of the whole
    // contents.
    EXPECT_TRUE(blocks[0].Data == expected) << blocks[0].Data.size() << " vs " << expected.size();

    // A pass without any line end is one (invalid) line; reading goes on after it.
    QByteArray noLineEnd(DATA_FILE_PASS_SIZE + 500, 'A');
    noLineEnd += "\n" + HexRecord(0, 0x10, Bytes(4, 1));
    QMemBlocks afterLongLine = ReadRecordFile(Write("long.hex", noLineEnd), invalidLine, &status);
    EXPECT_EQ(status, DATA_FILE_ERR_CORRUPT_RECORD);
    ASSERT_EQ(afterLongLine.size(), 1);
    EXPECT_EQ(afterLongLine[0].Address, 0x10u);
    EXPECT_EQ(invalidLine, 0);

    // A binary file across passes.
    QByteArray binary(2 * DATA_FILE_PASS_SIZE + 17, '\0');
    for (qsizetype i = 0; i < binary.size(); i++)
        binary[i] = char(i * 7);
    blocks = ReadBinaryFile(Write("big.bin", binary), &status);
    EXPECT_EQ(status, DATA_FILE_OK);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_TRUE(blocks[0].Data == binary);
    EXPECT_EQ(blocks[0].Size, U64(binary.size()));
}

TEST_F(DataFileReaders, BinaryFilesAndShifting)
{
    // The upper-case extension has to be recognised as well.
    const QString path = Write("image.BIN", Bytes(10, 3));
    int status = 1;
    QMemBlocks blocks = LoadDataFile(path, 0x20000, &status);
    EXPECT_EQ(status, DATA_FILE_OK);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].Address, 0x20000u);
    EXPECT_EQ(blocks[0].VirtualAddress, 0u) << "shifting moves only the load address";
    EXPECT_EQ(blocks[0].Size, 10u);
    blocks = LoadDataFile(path, ~U64(0));
    // A binary file carries no address, so its block starts at 0 unless a load address is given.
    EXPECT_EQ(blocks[0].Address, 0u);

    blocks = ReadBinaryFile(Write("empty.bin", {}), &status);
    EXPECT_EQ(status, DATA_FILE_OK);
    // An empty binary file is no error and gives one block without data, not an empty list.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_TRUE(blocks[0].Data.isEmpty());

    const QByteArray srec = SRecord(1, 0x300, Bytes(4, 1)) + "\n" + SRecord(1, 0x100, Bytes(4, 2)) + "\n";
    // The lowest block lands on the requested address and the others keep their distance: 0x100
    // moves to 0x200 and 0x300 to 0x400. The blocks come back sorted although the file lists the
    // higher address first.
    blocks = LoadDataFile(Write("shift.srec", srec), 0x200);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].Address, 0x200u);
    EXPECT_EQ(blocks[1].Address, 0x400u);

    // The lowest block comes second here, so the shift must search for it rather than take the
    // first. The move is downwards by 0x10: 0x100 becomes 0xF0 and 0x10 becomes 0, and the order
    // in the list stays.
    QMemBlocks wrap{CMemBlock{0x100, 1, 0x100, 1, "a", {}}, CMemBlock{0x10, 1, 0x10, 1, "b", {}}};
    ShiftSegments(wrap, 0);
    EXPECT_EQ(wrap[0].Address, 0xF0u);
    EXPECT_EQ(wrap[1].Address, 0u);
}

TEST_F(DataFileReaders, UnreadableFilesAreErrors)
{
    int status = 0;
    EXPECT_TRUE(LoadDataFile(m_dir.filePath("missing.hex"), ~U64(0), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_NOT_FOUND);

    // A folder with a fitting extension passes for a missing file in LoadDataFile, while
    // ReadRecordFile, called directly, reports that it cannot open it.
    QDir(m_dir.path()).mkdir("folder.hex");
    EXPECT_TRUE(LoadDataFile(m_dir.filePath("folder.hex"), ~U64(0), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_NOT_FOUND);
    int invalidLine = 0;
    EXPECT_TRUE(ReadRecordFile(m_dir.filePath("folder.hex"), invalidLine, &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_OPEN);

    g_LoggedTexts.clear();
    EXPECT_TRUE(LoadDataFile(Write("notes.txt", "text"), ~U64(0), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_UNSUPPORTED);
    EXPECT_TRUE(Logged("not a supported data file type: "));

    // Without a registered ELF reader an ELF data file cannot be read.
    const ELF_IMAGE_READER saved = GetElfImageReader();
    SetElfImageReader(nullptr);
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // of ELF is one.
    EXPECT_TRUE(LoadDataFile(Write("prog.elf", "\x7f"
                                               "ELF"),
                             ~U64(0), &status)
                    .isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_NO_ELF_READER);
    SetElfImageReader(saved);
}

TEST_F(DataFileReaders, FileWithoutReadRightsIsAnError)
{
    int status = 0;
    const QString locked = Write("locked.bin", "abc");
    QFile::setPermissions(locked, QFileDevice::Permissions());
    QFile probe(locked);
    // Some accounts, such as root, can read a file without any permission bits. The error cannot
    // be provoked there, so the test is skipped instead of failing.
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights to read any file";
    EXPECT_TRUE(LoadDataFile(locked, ~U64(0), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_OPEN);
}

namespace {
// The callbacks get no context argument, so they write to this shared list, one text per call, and
// the test compares the whole sequence at once.
QStringList g_progress;
void ProgressMessage(const QString &text)
{
    g_progress << "message " + text;
}
void ProgressStart(U64 minimum, U64 maximum, bool delayed)
{
    // The flag is printed as 0 or 1, which is the last number in the expected "start" text.
    g_progress << QStringLiteral("start %1 %2 %3").arg(minimum).arg(maximum).arg(delayed);
}
void ProgressValue(U64 value)
{
    g_progress << QStringLiteral("value %1").arg(value);
}
void ProgressEnd()
{
    g_progress << "end";
}
} // namespace

TEST_F(DataFileReaders, ReportsProgressToTheRegisteredSink)
{
    const DATA_FILE_PROGRESS sink{ProgressMessage, ProgressStart, ProgressValue, ProgressEnd};
    SetDataFileProgress(&sink);
    g_progress.clear();
    const QByteArray text = SRecord(1, 0, Bytes(2, 0)) + "\n" + SRecord(1, 2, Bytes(2, 0)) + "\n";
    LoadDataFile(Write("p.srec", text), ~U64(0));
    // Unregistered before the local sink goes out of scope, and so that later loads do not add to
    // the list.
    SetDataFileProgress(nullptr);
    const int lineLength = SRecord(1, 0, Bytes(2, 0)).size();
    // Progress is the offset of each line end and at last the file size. A record here is 14
    // characters long, so the values are 14, 29 (two records and one line feed) and 30.
    const QStringList expected{"message Reading File...",
                               QStringLiteral("start 0 %1 1").arg(text.size()),
                               QStringLiteral("value %1").arg(lineLength),
                               QStringLiteral("value %1").arg(2 * lineLength + 1),
                               QStringLiteral("value %1").arg(text.size()),
                               "end"};
    EXPECT_EQ(g_progress, expected);
}

TEST(DataFileSegments, FromImageCopiesTheBytes)
{
    U8 bytes[4] = {1, 2, 3, 4};
    // The first segment has 4 bytes of data but takes 8 in memory; the second has no data at all
    // and a null pointer, yet must keep its memory size of 16.
    DATA_SEGMENT_RECORD table[2] = {{0x100, 0x2000, 4, 8, 0, 40, 1, bytes},
                                    {0x200, 0x200, 0, 16, 0, 40, 1, nullptr}};
    QMemBlocks blocks = SegmentsFromImage(2, table);
    // Changing the source after the conversion proves that the blocks own their bytes.
    bytes[0] = 99; // the core layer frees and reuses its copies
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].Address, 0x100u);
    EXPECT_EQ(blocks[0].VirtualAddress, 0x2000u);
    EXPECT_EQ(blocks[0].MemSize, 8u);
    EXPECT_EQ(blocks[0].Data, QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(blocks[1].Data.isEmpty());
    EXPECT_EQ(blocks[1].MemSize, 16u);
    EXPECT_TRUE(SegmentsFromImage(3, nullptr).isEmpty());
}

TEST(DataFileSegments, FileWorkerRegistersBlockTypes)
{
    CFileWorker *worker = CFileWorker::GetInstance();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker, CFileWorker::GetInstance());
    // A lookup by name succeeds once a type is registered under that name, so GetInstance has to
    // run before it.
    EXPECT_TRUE(QMetaType::fromName("CMemBlock").isValid());
    EXPECT_TRUE(QMetaType::fromName("QList<CMemBlock>").isValid());
}

// Has no expectations on results: it fails by a crash or a sanitizer report, since damaged lines
// may be either valid or invalid.
TEST(DataFileRecords, RandomDamageNeverCrashes)
{
    QByteArray text;
    text += SRecord(0, 0, "header") + "\r\n";
    // Cycles through S1, S2 and S3, so that all three address widths get damaged.
    for (U32 i = 0; i < 40; i++)
        text += SRecord(i % 3 + 1, 0x8000 + i * 16, Bytes(16, int(i))) + "\n";
    text += SRecord(5, 40, {}) + "\n" + SRecord(9, 0x8000, {});
    QByteArray hex;
    for (U32 i = 0; i < 40; i++) {
        // Every tenth record is preceded by an extended address, type 4 at 0 and 20 and type 2 at
        // 10 and 30.
        if (i % 10 == 0)
            hex += HexRecord(i % 20 ? 2 : 4, 0, QByteArray(1, char(i)) + char(1)) + "\n";
        hex += HexRecord(0, i * 16, Bytes(16, int(i))) + "\n";
    }
    hex += ":00000001FF";

    // The fixed seed makes each run produce the same damage, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; round++) {
        const QByteArray &source = round % 2 ? text : hex;
        QByteArray damaged = source;
        const int flips = int(random() % 4);
        for (int f = 0; f < flips; f++)
            damaged[qsizetype(random() % U32(damaged.size()))] = char(random());
        // The + 1 lets the cut length reach the full size, and 0 is possible too, which leaves a
        // single empty line.
        if (random() % 2)
            damaged.truncate(qsizetype(random() % U32(damaged.size() + 1)));
        // Parse line by line as the reader cuts them, with the exact line lengths so
        // that ASan sees any read past a line.
        U32 extended = 0;
        for (const QByteArray &part : damaged.split('\n')) {
            QByteArray line(part);
            bool valid = false;
            // A QByteArray keeps a zero byte behind its data, which would hide a read one
            // character too far; the vector ends right after the last character.
            std::vector<char> exact(line.begin(), line.end());
            // An empty vector may return a null pointer, so an empty line is passed as a valid
            // pointer with length 0.
            const char *data = exact.empty() ? "" : exact.data();
            ParseMotFileRecord(data, U32(exact.size()), valid);
            // Both parsers get every line, so each also meets the other format's records. The
            // extended address carries over from line to line within a round, as in a real file.
            ParseHexFileRecord(data, U32(exact.size()), extended, valid);
        }
    }
}
