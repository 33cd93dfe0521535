#pragma once

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

#include <QString>

// Readers of the files a program is downloaded from: raw binary images, Intel HEX,
// Motorola S-records and ELF executables (through the reader that the program layer
// registers). Each gives a list of memory blocks. Every reader runs on the caller's
// thread (the GUI thread) and takes no lock.
//
// The readers return the blocks and, through the optional `status`, whether the file
// was read: an unreadable file is an error (DATA_FILE_ERR_*), never an empty success.
// Every block owns its bytes.
namespace VFile {

enum DATA_FILE_STATUS : int
{
    DATA_FILE_OK = 0,
    DATA_FILE_ERR_NOT_FOUND = -1,      // no such file
    DATA_FILE_ERR_OPEN = -2,           // the file could not be opened
    DATA_FILE_ERR_READ = -3,           // reading failed part-way
    DATA_FILE_ERR_CORRUPT_RECORD = -4, // a damaged HEX or S-record line
    DATA_FILE_ERR_UNSUPPORTED = -5,    // not a kind of data file that can be read
    DATA_FILE_ERR_ELF_BUSY = -6,       // the ELF reader is opening or closing a file
    DATA_FILE_ERR_ELF_OPEN = -7,       // the ELF file could not be opened
    DATA_FILE_ERR_NO_ELF_READER = -8,  // no ELF reader is registered
};

enum
{
    DATA_FILE_PASS_SIZE = 1000000, // bytes read per pass
};

// A block read from one HEX or S-record line, with the line's record type.
struct DATA_FILE_RECORD
{
    CMemBlock Block;
    int Type = 0;
};

// A data-segment record as the core layer keeps it for the open program.
struct DATA_SEGMENT_RECORD
{
    U64 Address;
    U64 VirtualAddress;
    U64 Size;
    U64 MemSize;
    U64 DataLength; // bytes held; 0: Size
    int Machine;    // e_machine
    int ElfClass;   // 1 32-bit, 2 64-bit
    const U8 *Data; // null when the record has no bytes
};

// Reads the loadable segments of an ELF file into `blocks`; 0 or a negative
// DATA_FILE_STATUS. The program layer registers it (the ELF reader sits above).
typedef int (*ELF_IMAGE_READER)(const QString &path, QMemBlocks *blocks);
void SetElfImageReader(ELF_IMAGE_READER reader);
ELF_IMAGE_READER GetElfImageReader();

// Progress of a file read, shown on the status bar. The GUI registers it; every
// member may be null.
struct DATA_FILE_PROGRESS
{
    void (*SetMessage)(const QString &text);
    void (*Start)(U64 minimum, U64 maximum, bool delayed);
    void (*SetValue)(U64 value);
    void (*End)();
};
void SetDataFileProgress(const DATA_FILE_PROGRESS *progress);

// ReadDataFile, then ShiftSegments when `base` is not all ones. A path that is not
// a file gives an empty list and DATA_FILE_ERR_NOT_FOUND.
QMemBlocks LoadDataFile(const QString &path, U64 base, int *status = nullptr);
// Dispatch by kind: binary, ELF, S-record or HEX. A damaged record line logs
// message 21 with its line index and gives an empty list.
QMemBlocks ReadDataFile(const QString &path, int *status = nullptr);
// One block at address 0 with the whole file (an empty file: one empty block).
QMemBlocks ReadBinaryFile(const QString &path, int *status = nullptr);
// The loadable segments, through the registered ELF reader; neither sorted nor merged.
QMemBlocks ReadElfFile(const QString &path, int *status = nullptr);
// The data records of a HEX or S-record file, sorted and merged. `firstInvalidLine`
// is the index (over the non-blank lines, from 0) of the first damaged line, or -1;
// a damaged line makes the status DATA_FILE_ERR_CORRUPT_RECORD (the blocks of the
// sound lines are still given).
QMemBlocks ReadRecordFile(const QString &path, int &firstInvalidLine, int *status = nullptr);
// Moves every Address so that the lowest one becomes `base`.
void ShiftSegments(QMemBlocks &blocks, U64 base);
// Blocks from the core layer's data-segment table. Each block holds a copy of the
// record's bytes: the table is freed whenever a program opens.
QMemBlocks SegmentsFromImage(U32 count, const DATA_SEGMENT_RECORD *table);

} // namespace VFile

// Parsers of one record line (without its line end). An invalid line sets `valid`
// false, logs message 24 and gives a record at address 0 of type 0 without data.
VFile::DATA_FILE_RECORD ParseMotFileRecord(const char *line, U32 length, bool &valid);
// `extendedAddress` carries the type 02/04 base from line to line; it starts at 0.
VFile::DATA_FILE_RECORD ParseHexFileRecord(const char *line, U32 length, U32 &extendedAddress, bool &valid);
