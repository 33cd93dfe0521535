// The line-program walk that reads each row's file register from the opcodes: hand-made
// version-5 programs, well formed and damaged.

#include "program/reader/dwarf/DwarfLineProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small line-table units byte by byte and checks which rows and which status
// ElfLineProgram_ReadRows gives for them. Join strings opcode constants into a program, LineUnit
// puts a header with matching lengths in front, and the tests pass the bytes on as an
// ELF_LINE_SECTION. The first test runs well-formed programs in both byte orders and compares
// file, line and end flag. The second damages or cuts little-endian units and expects a failure
// status, in the table cases also a fixed number of rows read before it.
typedef std::vector<U8> BYTES;

// A version-5 line-table unit around `program`: standard opcode lengths, empty directory
// and file tables (the walk skips them by the header length).
BYTES LineUnit(const BYTES &program, bool bigEndian, U16 version = 5)
{
    // Twelve standard opcode lengths, as opcode base 13 demands, and four zero bytes for the empty
    // tables close these 22 bytes. The program therefore starts at unit offset 12 + 22 = 34.
    const BYTES afterHeaderLength = {1, 1, 1, U8(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    auto put = [bigEndian](BYTES &out, U64 value, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(U8(value >> (8 * (bigEndian ? size - 1 - i : i))));
    };
    BYTES body;
    put(body, version, 2);
    body.push_back(4); // address size
    body.push_back(0); // segment selector size
    put(body, afterHeaderLength.size(), 4);
    body.insert(body.end(), afterHeaderLength.begin(), afterHeaderLength.end());
    body.insert(body.end(), program.begin(), program.end());
    BYTES unit;
    // The length leaves out its own four bytes: a 7-byte program gives 30 + 7 = 37 in a unit of 41
    // bytes.
    put(unit, body.size(), 4);
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}

// Opcodes (opcode base 13, line base -5, line range 14).
const BYTES SET_FILE_0 = {0x04, 0x00};
const BYTES SET_FILE_2 = {0x04, 0x02};
// 0x14 is 20, and 20 - 13 = 7: 7 / 14 = 0 for the address, -5 + 7 % 14 = 2 for the line.
const BYTES ROW_LINE_PLUS_2 = {0x14}; // special opcode: address += 0, line += 2
const BYTES COPY = {0x01};
const BYTES END_SEQUENCE = {0x00, 0x01, 0x01};
// The address bytes stay the same in big-endian units, where they read as another address; the
// tests compare no addresses.
const BYTES SET_ADDRESS = {0x00, 0x05, 0x02, 0x00, 0x10, 0x00, 0x08};
// The second operand byte equals the copy opcode, so a walk that stopped after one byte would emit
// an extra row.
const BYTES ADVANCE_PC = {0x02, 0x84, 0x01}; // 132, two bytes of LEB128
// The operand is a fixed two-byte value, not LEB128; read as LEB128 it would leave a 0x00 that
// starts an extended opcode.
const BYTES FIXED_ADVANCE_PC = {0x09, 0x10, 0x00};
const BYTES LINE_MINUS_1 = {0x03, 0x7F};
const BYTES SET_COLUMN = {0x05, 0x07};

BYTES Join(std::initializer_list<BYTES> parts)
{
    BYTES out;
    for (const BYTES &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct PROGRAM_CASE
{
    const char *Name;
    BYTES Program;
    std::vector<ELF_LINE_PROGRAM_ROW> Rows;
};

std::string Describe(const std::vector<ELF_LINE_PROGRAM_ROW> &rows)
{
    std::string text;
    for (const ELF_LINE_PROGRAM_ROW &row : rows)
        text += "{file " + std::to_string(row.File) + ", line " + std::to_string(row.Line) +
                (row.EndSequence ? ", end}" : "}");
    return text;
}

TEST(DwarfLineProgram, FileRegisterOfEveryRow)
{
    const PROGRAM_CASE cases[] = {
        {"explicit file 0, then a sequence on the initial file 1",
         Join({SET_FILE_0, SET_ADDRESS, ROW_LINE_PLUS_2, END_SEQUENCE, SET_ADDRESS, ROW_LINE_PLUS_2, COPY,
               END_SEQUENCE}),
         {{0, 3, false}, {0, 3, true}, {1, 3, false}, {1, 3, false}, {1, 3, true}}},
        {"files change inside a sequence and start again at 1 after it",
         Join({ROW_LINE_PLUS_2, SET_FILE_2, LINE_MINUS_1, COPY, SET_FILE_0, ADVANCE_PC, ROW_LINE_PLUS_2,
               END_SEQUENCE, COPY}),
         {{1, 3, false}, {2, 2, false}, {0, 4, false}, {0, 4, true}, {1, 1, false}}},
        {"operands of address, column and fixed-advance opcodes are stepped over",
         Join({SET_COLUMN, FIXED_ADVANCE_PC, SET_ADDRESS, SET_FILE_2, COPY, END_SEQUENCE}),
         {{2, 1, false}, {2, 1, true}}},
    };
    for (const PROGRAM_CASE &test : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(test.Name) + (big ? " (big-endian)" : ""));
            const BYTES unit = LineUnit(test.Program, big);
            const ELF_LINE_SECTION section = {unit.data(), unit.size(), big};
            std::vector<ELF_LINE_PROGRAM_ROW> rows;
            ASSERT_EQ(ElfLineProgram_ReadRows(section, 0, 100, &rows), ELF_LINE_PROGRAM_OK);
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // same number.
            ASSERT_EQ(rows.size(), test.Rows.size()) << Describe(rows);
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].File, test.Rows[i].File) << "row " << i << ": " << Describe(rows);
                EXPECT_EQ(rows[i].Line, test.Rows[i].Line) << "row " << i << ": " << Describe(rows);
                EXPECT_EQ(rows[i].EndSequence, test.Rows[i].EndSequence) << "row " << i;
            }
        }
}

// Damaged tables end the walk with a status and the rows read so far; nothing is read
// outside the section or the unit.
TEST(DwarfLineProgram, DamagedTablesEndWithAStatus)
{
    const BYTES program = Join({SET_FILE_0, ROW_LINE_PLUS_2, ROW_LINE_PLUS_2, END_SEQUENCE});
    const BYTES good = LineUnit(program, false);

    BYTES truncatedOperand = LineUnit(Join({ROW_LINE_PLUS_2, {0x04, 0x80}}), false); // LEB128 never ends
    // The extended opcode claims 0x7F = 127 bytes, but only one follows.
    BYTES longExtended = LineUnit(Join({ROW_LINE_PLUS_2, {0x00, 0x7F, 0x02}}), false);
    BYTES badVersion = LineUnit(program, false, 9);
    BYTES lengthPastEnd = good;
    lengthPastEnd[0] = 0xF0; // the unit claims more bytes than the section holds
    BYTES reservedLength = good;
    reservedLength[0] = 0xF5; // 0xFFFFFFF5, little-endian
    reservedLength[1] = reservedLength[2] = reservedLength[3] = 0xFF;
    BYTES zeroLineRange = good;
    // Offset 16 is the 12 bytes up to the header length plus four one-byte fields. Special opcodes
    // divide by this value.
    zeroLineRange[16] = 0; // line_range

    struct DAMAGE_CASE
    {
        const char *Name;
        const BYTES *Unit;
        U64 Offset;
        U64 RowLimit;
        ELF_LINE_PROGRAM_STATUS Status;
        size_t RowsRead;
    };
    // The good program emits three rows, two special and one end row, so a limit of 2 stops it
    // with two read.
    const DAMAGE_CASE cases[] = {
        {"an operand runs past the end", &truncatedOperand, 0, 100, ELF_LINE_PROGRAM_TRUNCATED, 1},
        {"an extended opcode longer than the program", &longExtended, 0, 100, ELF_LINE_PROGRAM_TRUNCATED, 1},
        {"version 9", &badVersion, 0, 100, ELF_LINE_PROGRAM_BAD_HEADER, 0},
        {"unit length past the section", &lengthPastEnd, 0, 100, ELF_LINE_PROGRAM_BAD_HEADER, 0},
        {"reserved unit length", &reservedLength, 0, 100, ELF_LINE_PROGRAM_BAD_HEADER, 0},
        {"line range 0", &zeroLineRange, 0, 100, ELF_LINE_PROGRAM_BAD_HEADER, 0},
        {"offset past the section", &good, good.size(), 100, ELF_LINE_PROGRAM_BAD_HEADER, 0},
        {"more rows than allowed", &good, 0, 2, ELF_LINE_PROGRAM_TOO_MANY_ROWS, 2},
    };
    for (const DAMAGE_CASE &test : cases) {
        SCOPED_TRACE(test.Name);
        const ELF_LINE_SECTION section = {test.Unit->data(), test.Unit->size(), false};
        std::vector<ELF_LINE_PROGRAM_ROW> rows;
        EXPECT_EQ(ElfLineProgram_ReadRows(section, test.Offset, test.RowLimit, &rows), test.Status);
        EXPECT_EQ(rows.size(), test.RowsRead);
    }
    // Every cut of a good unit is refused or read in part, never read past.
    for (size_t size = 0; size < good.size(); ++size) {
        // Each cut keeps the length field's 37 but holds fewer than 41 bytes. Size 0 passes a null
        // pointer, the same input as the last check.
        const BYTES cut(good.begin(), good.begin() + long(size));
        const ELF_LINE_SECTION section = {cut.empty() ? nullptr : cut.data(), cut.size(), false};
        std::vector<ELF_LINE_PROGRAM_ROW> rows;
        EXPECT_NE(ElfLineProgram_ReadRows(section, 0, 100, &rows), ELF_LINE_PROGRAM_OK) << size;
    }
    std::vector<ELF_LINE_PROGRAM_ROW> rows;
    EXPECT_EQ(ElfLineProgram_ReadRows({nullptr, 0, false}, 0, 100, &rows), ELF_LINE_PROGRAM_NO_SECTION);
}

} // namespace
