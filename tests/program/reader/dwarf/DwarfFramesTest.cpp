// Call-frame information: register tables and the CFA at every row of
// `readelf --debug-dump=frames-interp` (ARM, RV32, RV64; GCC -O0/-O2, clang; ".debug_frame"
// and ".eh_frame"), frame sizes from the raw instructions, damaged ".debug_frame" sections,
// and the counts and FDE ranges read at open against the DWARF library's own lists.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/dwarf/DwarfFrameRanges.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfObjectAccess.h"

#include "common/ChildProcess.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds granted to one readelf run. Readelf() and ReadelfEntries() treat a timeout as a
// non-fatal failure, so the caller still goes on with whatever text came back.
const int ORACLE_TIMEOUT_MS = 60000;
const U32 ROWS = 300; // past the RISC-V program-counter row and the ARM VFP registers

// Table rows that do not hold the register of their own number: the CFA goes into the StackPointer
// row and the caller's program counter into the ProgramCounter row.
struct ARCH_ROWS
{
    U32 StackPointer;
    I32 ProgramCounter;
};

// Gives 0 when the file cannot be opened. That matches neither EM_ARM nor EM_RISCV, so
// FrameFixtures() drops such a path. The value is copied out before the file, and with it the
// header, is closed.
U16 Machine(const std::string &path)
{
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return 0;
    U16 machine = ELFAPI_GetElfHeader(file)->e_machine;
    ELFAPI_Close(file);
    return machine;
}

// Anything but ARM gets the RISC-V rows, so callers must have filtered the machine first. On
// RISC-V the numbers 0 to 31 are integer and 32 to 63 floating-point registers, which makes 64 the
// first free row.
ARCH_ROWS RowsFor(U16 machine)
{
    // RISC-V has no DWARF number for the PC: the row after the FP registers takes it.
    return machine == EM_ARM ? ARCH_ROWS{13, 15} : ARCH_ROWS{2, 64};
}

// readelf's register names: "rN" on ARM, ABI names on RISC-V.
int RegisterNumber(const std::string &name, U16 machine)
{
    // The digit test keeps the RISC-V name "ra" out of this branch: "r13" gives 13 here, while
    // "ra" goes on to the name table and gives 1. The cast is needed because isdigit is undefined
    // for negative char values.
    if (name.size() > 1 && name[0] == 'r' && isdigit(static_cast<unsigned char>(name[1])))
        return std::atoi(name.c_str() + 1);
    if (machine != EM_RISCV)
        return -1;
    // The index is the DWARF number, so the order must stay as it is even where it splits a group
    // of names: "s1" is 9 but "s2" is 18, after the argument registers.
    static const char *const integer[] = {
        "zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",  "a1",  "a2", "a3", "a4", "a5",
        "a6",   "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    // Numbered from 32 on, with the same kind of split: "ft7" is 39, "ft8" is 60, and "fa0" at
    // index 10 is 42.
    static const char *const floating[] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                           "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                           "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                           "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
    for (int i = 0; i < 32; ++i) {
        if (name == integer[i])
            return i;
        if (name == floating[i])
            return 32 + i;
    }
    // An unknown name gives -1. Callers assert on it before they use the number as an index or
    // convert it to unsigned.
    return -1;
}

// One line of readelf's table. Cells has one entry more than the Columns of its FDE: Cells[0] is
// the CFA and Cells[c + 1] belongs to Columns[c].
struct ORACLE_ROW
{
    U64 Pc;
    std::vector<std::string> Cells; // CFA first, then one per column
};

// The range is half open: High is the first address after the code described. ReturnAddress is the
// register number from the CIE, or -1 when no CIE with the named offset came before.
struct ORACLE_FDE
{
    U64 Low, High;
    int ReturnAddress;
    std::vector<std::string> Columns; // register names after "CFA"
    std::vector<ORACLE_ROW> Rows;
};

// Splits at any run of white space. A blank line gives an empty list, which ParseFrames() takes as
// the end of a table.
std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Goes through the text line by line with `fde` as its state: null outside an FDE's table, else
// the entry that gets the rows. An FDE line such as "00000010 00000014 00000000 FDE cie=00000000
// pc=08000100..08000120" opens an entry; a blank line or a CIE line closes it.
std::vector<ORACLE_FDE> ParseFrames(const std::string &text)
{
    std::vector<ORACLE_FDE> fdes;
    // The key is the offset as printed, compared as text with the digits after "cie=". Should an
    // offset turn up again in a second section, the later CIE replaces the earlier one, which
    // works because a CIE is expected ahead of the FDEs that use it.
    std::map<std::string, int> returnAddresses; // CIE offset -> ra
    ORACLE_FDE *fde = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) {
            fde = nullptr;
            continue;
        }
        if (words.size() >= 4 && words[3] == "CIE") {
            // The leading space keeps the search from matching the end of a longer word; the four
            // characters are then skipped to reach the number.
            size_t ra = line.find(" ra=");
            if (ra != std::string::npos)
                returnAddresses[words[0]] = std::atoi(line.c_str() + ra + 4);
            // The rows printed under a CIE are initial rules without a PC range of their own, so
            // they are passed over by leaving no FDE open.
            fde = nullptr;
            continue;
        }
        if (words.size() >= 6 && words[3] == "FDE") {
            fdes.push_back(ORACLE_FDE{});
            // Taken anew after the push_back, which may move the vector's elements and leave an
            // older pointer dangling.
            fde = &fdes.back();
            // Drops the four characters "cie=" here, and the three of "pc=" for the range below,
            // which is then split at "..".
            std::string cie = words[4].substr(4);
            fde->ReturnAddress = returnAddresses.count(cie) ? returnAddresses[cie] : -1;
            std::string range = words[5].substr(3);
            size_t dots = range.find("..");
            fde->Low = std::stoull(range.substr(0, dots), nullptr, 16);
            fde->High = std::stoull(range.substr(dots + 2), nullptr, 16);
            continue;
        }
        if (!fde)
            continue;
        if (words[0] == "LOC") {
            // Skips "LOC" and "CFA", so that Columns holds register names alone.
            fde->Columns.assign(words.begin() + 2, words.end());
            continue;
        }
        // A row has the PC, the CFA and one cell per column: with the columns "r4" and "ra" that
        // is four words. Lines of another length are not rows and are ignored.
        if (words.size() == fde->Columns.size() + 2)
            fde->Rows.push_back(
                ORACLE_ROW{std::stoull(words[0], nullptr, 16), {words.begin() + 1, words.end()}});
    }
    return fdes;
}

// The count is tested first, so Pieces[0] is looked at only in a location that has exactly one
// piece.
bool IsOnePiece(const ELF_SYM_LOC &location, U32 kind)
{
    return location.Count == 1 && location.Pieces[0].Kind == kind;
}

// Checks one readelf cell of a saved register against the table row that holds it.
void ExpectCell(const std::string &cell, const ELF_SYM_LOC &row, U32 reg, U16 machine, int returnAddress)
{
    SCOPED_TRACE("cell " + cell + " register " + std::to_string(reg));
    if (cell == "u") {
        // readelf shows "no rule yet" and "undefined" alike; the library starts
        // registers without a rule as keeping their value.
        ASSERT_TRUE(IsOnePiece(row, ELF_LOC_REGISTER));
        EXPECT_TRUE(row.Pieces[0].Register == reg || row.Pieces[0].Register == ELF_REG_UNDEFINED);
    } else if (cell == "s") {
        // "s" means same value: the caller's register is still in the register itself, so the
        // location must name its own number.
        ASSERT_TRUE(IsOnePiece(row, ELF_LOC_REGISTER));
        EXPECT_EQ(row.Pieces[0].Register, reg);
    } else if (cell[0] == 'c' || cell[0] == 'v') {
        // The first letter tells memory from value: "c-8" is a register saved in memory at CFA -
        // 8, "v-8" a register whose value is CFA - 8. The rest of the cell is the signed offset,
        // here -8.
        ASSERT_TRUE(IsOnePiece(row, cell[0] == 'c' ? ELF_LOC_MEM_CFA_OFFSET : ELF_LOC_CFA_OFFSET));
        EXPECT_EQ(row.Pieces[0].Offset, std::atoll(cell.c_str() + 1));
    } else if (cell == "exp" || cell == "vexp") {
        EXPECT_EQ(row.Count, 0u);
    } else {
        // What is left names the register that holds the saved value. "ra" is taken from the CIE
        // and not looked up by name, since on ARM RegisterNumber() knows no "ra" and would give
        // -1.
        int source = cell == "ra" ? returnAddress : RegisterNumber(cell, machine);
        ASSERT_GE(source, 0);
        ASSERT_TRUE(IsOnePiece(row, ELF_LOC_REGISTER));
        EXPECT_EQ(row.Pieces[0].Register, U32(source));
    }
}

// Compares a CFA cell with the location found for it. "sp+16" splits at index 2 into register 2
// and offset 16; `factor` scales readelf's offset before the comparison.
void ExpectCfa(const std::string &cell, const ELF_SYM_LOC &row, U16 machine, I64 factor)
{
    SCOPED_TRACE("CFA " + cell);
    // Must come before the search for a sign: "exp" has none and would fail the assertion below.
    // An expression has no form as a location, so an empty one is expected.
    if (cell == "exp") {
        EXPECT_EQ(row.Count, 0u);
        return;
    }
    // The search starts at index 1 because a register name of at least one character comes before
    // the sign. The sign stays with the number, so "r13-8" gives -8.
    size_t plus = cell.find_first_of("+-", 1);
    ASSERT_NE(plus, std::string::npos);
    ASSERT_TRUE(IsOnePiece(row, ELF_LOC_REGISTER_OFFSET))
        << "count " << row.Count << " kind " << row.Pieces[0].Kind << " register " << row.Pieces[0].Register;
    EXPECT_EQ(int(row.Pieces[0].Register), RegisterNumber(cell.substr(0, plus), machine));
    EXPECT_EQ(row.Pieces[0].Offset, std::atoll(cell.c_str() + plus) * factor);
}

// The rows the table must hold at `pc` for one readelf row.
void ExpectTableAt(ELF_FILE *file, U64 pc, const ORACLE_FDE &fde, const ORACLE_ROW &oracle, U16 machine)
{
    SCOPED_TRACE("pc " + std::to_string(pc));
    ARCH_ROWS rows = RowsFor(machine);
    std::vector<ELF_SYM_LOC> table(ROWS);
    // The answer is the number of rows filled, which must equal the number asked for, including
    // rows whose registers readelf does not mention.
    ASSERT_EQ(ELFAPI_GetRegTable(file, pc, ROWS, table.data()), I32(ROWS));
    ExpectCfa(oracle.Cells[0], table[rows.StackPointer], machine, 1);
    ELF_SYM_LOC cfa;
    ELFAPI_GetCfaAtPc(&cfa, file, pc);
    // The separate CFA query must agree with the stack-pointer row. This holds for files whose
    // CfaFactor is 1; the test with the factor 4 further down shows the two differ there.
    EXPECT_TRUE(ElfLoc_Equal(cfa, table[rows.StackPointer]));

    // Marks the registers that have a readelf column, so that the last loop can check the
    // remaining rows for registers left alone.
    std::vector<bool> shown(ROWS, false);
    for (size_t c = 0; c < fde.Columns.size(); ++c) {
        const std::string &cell = oracle.Cells[c + 1];
        bool isReturnAddress = fde.Columns[c] == "ra";
        int reg = isReturnAddress ? fde.ReturnAddress : RegisterNumber(fde.Columns[c], machine);
        ASSERT_GE(reg, 0) << fde.Columns[c];
        // This row holds the CFA, already compared above, so a column for the stack pointer itself
        // has no row to be compared with.
        if (U32(reg) == rows.StackPointer)
            continue;
        shown[reg] = true;
        if (isReturnAddress) {
            // The return address is read through the program-counter row; the
            // caller's own return-address register is undefined.
            ExpectCell(cell, table[rows.ProgramCounter], reg, machine, fde.ReturnAddress);
            EXPECT_TRUE(IsOnePiece(table[reg], ELF_LOC_REGISTER));
            EXPECT_EQ(table[reg].Pieces[0].Register, ELF_REG_UNDEFINED);
        } else
            ExpectCell(cell, table[reg], reg, machine, fde.ReturnAddress);
    }
    // Registers without a rule keep their value.
    for (U32 j = 0; j < ROWS; ++j) {
        // Left out are the rows checked above, the two rows that hold the CFA and the program
        // counter, and the return-address register, whose row need not keep its own value even
        // when readelf prints no "ra" column.
        if (shown[j] || j == rows.StackPointer || I32(j) == rows.ProgramCounter ||
            I32(j) == fde.ReturnAddress)
            continue;
        ASSERT_TRUE(IsOnePiece(table[j], ELF_LOC_REGISTER)) << "row " << j;
        EXPECT_EQ(table[j].Pieces[0].Register, j) << "row " << j;
    }
}

// The program fixtures, the one whose library code is described in ".eh_frame" alone, and the
// one whose libgcc routines describe their frames from Thumb-marked addresses.
std::vector<std::string> FrameFixtures()
{
    std::vector<std::string> candidates = ElfTest::ProgramFixtures();
    for (const char *kind : {"eh-elf", "thumb-elf"})
        for (const std::string &path : ElfTest::ManifestFiles(kind))
            candidates.push_back(path);
    std::vector<std::string> paths;
    for (const std::string &path : candidates) {
        U16 machine = Machine(path);
        // RowsFor() and RegisterNumber() know these two machines alone. A file that could not be
        // opened has machine 0 and is dropped here as well, without a failure.
        if (machine != EM_ARM && machine != EM_RISCV)
            continue;
        ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
        // A file that describes its frames in ".eh_frame" alone is left out here; RangeFixtures()
        // has no such filter.
        bool hasFrames = file && ELFAPI_FindSectionByName(file, ".debug_frame") >= 0;
        ELFAPI_Close(file);
        if (hasFrames)
            paths.push_back(path);
    }
    return paths;
}

// Gives the interpreted tables as text. A run that fails is reported but does not stop the caller,
// which asserts that the parsed list is not empty.
std::string Readelf(const std::string &path)
{
    telvo_test::ChildResult result = telvo_test::runChild(
        {ElfTest::ToolFor(path, "readelf"), "--debug-dump=frames-interp", path}, ORACLE_TIMEOUT_MS);
    EXPECT_TRUE(result.started && !result.timedOut);
    return result.out;
}

class FramesOracle : public ::testing::TestWithParam<std::string>
{
protected:
    // The two row numbers are set without naming a file and would carry over into later tests.
    // Resetting them here, and not at the end of the test body, also covers a test left early by a
    // failed assertion, along with any file it left open.
    void TearDown() override
    {
        ElfTest::CloseAll();
        ELFAPI_SetStackPointerRow(0);
        ELFAPI_SetProgramCounterRow(0);
    }
};

TEST_P(FramesOracle, TablesEqualReadelfAtEveryRow)
{
    const std::string &path = GetParam();
    std::vector<ORACLE_FDE> fdes = ParseFrames(Readelf(path));
    ASSERT_FALSE(fdes.empty()) << path;
    U16 machine = Machine(path);
    ARCH_ROWS rows = RowsFor(machine);
    // GetRegTable takes no row numbers, so the places of the CFA and the program counter must be
    // set before the first table is asked for.
    ELFAPI_SetStackPointerRow(rows.StackPointer);
    ELFAPI_SetProgramCounterRow(rows.ProgramCounter);
    ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    // readelf prints the FDEs of both frame sections, so the count covers ".debug_frame" and
    // ".eh_frame" together.
    EXPECT_EQ(ELFAPI_GetFdeCount(file), fdes.size());
    EXPECT_EQ(file->Debug->FdeCount, fdes.size());
    EXPECT_GT(ELFAPI_GetCieCount(file), 0u);
    EXPECT_EQ(ELFAPI_GetReturnAddrReg(), fdes[0].ReturnAddress);

    for (const ORACLE_FDE &fde : fdes) {
        SCOPED_TRACE(path + " FDE at " + std::to_string(fde.Low));
        // Descriptions of discarded code (lld leaves them at address 0) overlap: which
        // one answers for such a PC is not the oracle's to say.
        if (fde.Low >= fde.High || std::any_of(fdes.begin(), fdes.end(), [&](const ORACLE_FDE &other) {
                // Two half-open ranges overlap when each starts before the other ends. [0, 0x20)
                // and [0, 0x10) do, and both are skipped; [0x100, 0x120) and [0x120, 0x140) only
                // touch and are both checked.
                return &other != &fde && other.Low < fde.High && fde.Low < other.High;
            }))
            continue;
        // Largest CFA offset by absolute value, compared below with the frame size. It includes a
        // row at the end of the range, because it is updated before that row is skipped. Rows with
        // "exp" have no sign and leave it unchanged; without any offset it stays 0.
        I64 largest = 0;
        for (size_t r = 0; r < fde.Rows.size(); ++r) {
            const ORACLE_ROW &row = fde.Rows[r];
            if (r + 1 < fde.Rows.size() && fde.Rows[r + 1].Pc == row.Pc)
                continue; // a later row at the same address replaces this one
            size_t plus = row.Cells[0].find_first_of("+-", 1);
            if (plus != std::string::npos)
                largest = std::max<I64>(largest, std::llabs(std::atoll(row.Cells[0].c_str() + plus)));
            // readelf also prints the state that instructions reach at the end of the range.
            if (row.Pc >= fde.High)
                continue;
            // A row holds until the next one starts, but not beyond the range: with rows at 0x100
            // and 0x104 the first covers 0x100 to 0x103, and the last one runs to High - 1.
            U64 next = r + 1 < fde.Rows.size() ? std::min(fde.Rows[r + 1].Pc, fde.High) : fde.High;
            // The first and last instruction the row describes. On ARM, hand-written Thumb routines
            // are described from their symbol's value, Thumb bit set, so a row [lo, hi) there
            // describes the halfwords A with A | 1 in [lo, hi).
            U64 first = row.Pc, last = next - 1;
            if (machine == EM_ARM) {
                // Worked for a Thumb-marked row [0x101, 0x105): first is 0x100 and last is 0x103
                // with bit 0 cleared, 0x102. Halfword 0x104 is out, since 0x104 | 1 is 0x105. An
                // unmarked row [0x100, 0x104) gives the same two addresses.
                first = row.Pc & ~1ull;
                // For [0x100, 0x101) this gives 0xFE, below first: no halfword belongs to the row,
                // and it is skipped.
                last = (next - 2) & ~1ull;
                if (last < first)
                    continue;
            }
            // Checking both ends of the row shows that the rule starts and stops at the right
            // instruction; a table shifted by one row would fail at one of them.
            ExpectTableAt(file, first, fde, row, machine);
            if (last != first)
                ExpectTableAt(file, last, fde, row, machine);
            // A failed ASSERT inside ExpectTableAt() leaves that function alone. Without this test
            // the loop would go on and repeat the failure for the remaining rows.
            if (HasFatalFailure())
                return;
        }
        // The description covers its first instruction (on ARM, the halfword below a Thumb-marked
        // start).
        EXPECT_EQ(ELFAPI_GetFrameSizeAt(file, machine == EM_ARM ? fde.Low & ~1ull : fde.Low), largest);
    }
    // Outside every description: no rows, no CFA, no frame size.
    U64 outside = 0;
    // High is exclusive, so the largest one is itself an address that no description covers.
    for (const ORACLE_FDE &fde : fdes)
        outside = std::max(outside, fde.High);
    std::vector<ELF_SYM_LOC> table(ROWS);
    EXPECT_EQ(ELFAPI_GetRegTable(file, ~0ull, ROWS, table.data()), 0);
    EXPECT_EQ(ELFAPI_GetRegTable(file, outside, ROWS, table.data()), 0);
    ELF_SYM_LOC cfa;
    ELFAPI_GetCfaAtPc(&cfa, file, outside);
    EXPECT_TRUE(ElfLoc_IsEmpty(cfa));
    // -1 means no description, unlike 0, which is the answer for a described function whose CFA
    // offset stays 0.
    EXPECT_EQ(ELFAPI_GetFrameSizeAt(file, outside), -1);
    ELFAPI_Close(file);
}

// FrameFixtures() runs while the tests are being registered, before any of them starts, and each
// path it returns becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(Fixtures, FramesOracle, ::testing::ValuesIn(FrameFixtures()),
                         ElfTest::FixtureTestName);

// ---- Rules and table edges ---------------------------------------------------

TEST(RegisterTable, RuleToLocationByValueType)
{
    ElfTest::LogCapture log;
    // Makes row 13 the CFA row, so that one value type gives different locations by row:
    // DW_EXPR_OFFSET is a register plus offset there but a memory slot in row 4.
    ELFAPI_SetStackPointerRow(13);
    ELF_SYM_LOC location;
    struct CASE
    {
        U32 ValueType;
        bool OffsetRelevant;
        U32 Row;
        U32 Kind;
        U32 Register;
    };
    // Each rule is passed with offset -8 and register 7. Register is 0 for the two kinds based on
    // the CFA, which name no register.
    const CASE cases[] = {
        {DW_EXPR_OFFSET, true, 13, ELF_LOC_REGISTER_OFFSET, 7}, // the CFA rule
        {DW_EXPR_OFFSET, true, 4, ELF_LOC_MEM_CFA_OFFSET, 0},   // saved at CFA - 8
        {DW_EXPR_OFFSET, false, 4, ELF_LOC_REGISTER, 7},        // held in r7
        {DW_EXPR_VAL_OFFSET, false, 4, ELF_LOC_CFA_OFFSET, 0},  // the value CFA - 8
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(ELFAPI_RuleToLoc(&location, c.ValueType, c.OffsetRelevant, c.Row, -8, 7), 0);
        ASSERT_TRUE(IsOnePiece(location, c.Kind)) << c.ValueType << " row " << c.Row;
        EXPECT_EQ(location.Pieces[0].Register, c.Register);
        // A value held whole in a register has no offset that matters, so the offset is compared
        // for the other kinds alone.
        if (c.Kind != ELF_LOC_REGISTER) {
            EXPECT_EQ(location.Pieces[0].Offset, -8);
        }
    }
    EXPECT_TRUE(log.Records.empty());
    const std::pair<U32, U32> reported[] = {{DW_EXPR_EXPRESSION, ELFAPI_ERR_DW_EXPR_EXPRESSION},
                                            {DW_EXPR_VAL_EXPRESSION, ELFAPI_ERR_DW_EXPR_VAL_EXPRESSION},
                                            {9, ELFAPI_ERR_CFI_VALUE_TYPE}};
    for (const auto &type : reported) {
        // Cleared in each round, so that the count of one below speaks for this call alone.
        log.Records.clear();
        EXPECT_EQ(ELFAPI_RuleToLoc(&location, type.first, true, 4, -8, 7), -1);
        // On entry to the first round `location` still holds the last rule converted above, so
        // finding it empty shows that a refused rule clears the output and leaves no stale
        // location.
        EXPECT_TRUE(ElfLoc_IsEmpty(location));
        ASSERT_EQ(log.Records.size(), 1u);
        EXPECT_EQ(log.Records[0].Code, type.second);
        EXPECT_EQ(log.Records[0].Flags, U32(ELFAPI_FLAGS_WARNING));
    }
    ELFAPI_SetStackPointerRow(0);
}

// Copies a fixture to a temporary file for damaging.
struct TempCopy
{
    std::string Path;
    explicit TempCopy(const std::string &source)
    {
        // mkstemp writes the unique name into this array, so it has to be a writable copy and not
        // a pointer to a literal.
        char name[] = "/tmp/telvo-frames-XXXXXX";
        int fd = mkstemp(name);
        // The descriptor is needed only to create the file; the streams open it again by name.
        // They are closed when the constructor ends, so the copy is complete before anyone reads
        // Path.
        if (fd >= 0)
            close(fd);
        Path = name;
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(Path, std::ios::binary);
        out << in.rdbuf();
    }
    ~TempCopy() { std::remove(Path.c_str()); }
    std::vector<char> Read() const
    {
        std::ifstream in(Path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole content, so damage from an earlier round is gone as long as the caller
    // starts from the original bytes. The stream closes on return, before the reader opens the
    // file.
    void Write(const std::vector<char> &bytes) const
    {
        std::ofstream out(Path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

// File offset and size of a section, or false.
bool SectionExtent(const std::string &path, const char *name, U64 *offset, U64 *size,
                   U64 *nameOffset = nullptr)
{
    // Opened without debug information: section headers are enough here, and the frame sections
    // need not be readable.
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return false;
    I32 index = ELFAPI_FindSectionByName(file, name);
    bool found = index >= 0;
    if (found) {
        const Elf64_Shdr *header = ELFAPI_GetSectionHeader(file, U32(index));
        *offset = header->sh_offset;
        *size = header->sh_size;
        // File offset of the section's name: the start of the section-name table plus the name's
        // offset within it. With it a test can rename a section in place.
        if (nameOffset) {
            const Elf64_Shdr *names = ELFAPI_GetSectionHeader(file, U32(ELFAPI_GetShStrIndex(file)));
            *nameOffset = names->sh_offset + header->sh_name;
        }
    }
    ELFAPI_Close(file);
    return found;
}

TEST(RegisterTable, RowCountIsCappedAndIarFactorScalesTheStackPointerRow)
{
    // Renaming ".ARM.attributes" to ".note.iar" marks the file as built by that toolchain.
    TempCopy copy(ElfTest::TargetPath("c-corpus-cm4-O2-dwarf5.elf"));
    U64 offset = 0, size = 0, nameOffset = 0;
    ASSERT_TRUE(SectionExtent(copy.Path, ".ARM.attributes", &offset, &size, &nameOffset));
    std::vector<char> bytes = copy.Read();
    const char iar[] = ".note.iar";
    // Copies ten bytes, the terminating zero included, over the start of the fifteen-character old
    // name. The rest of the old name stays behind the zero and is no longer part of it.
    std::copy(iar, iar + sizeof(iar), bytes.begin() + long(nameOffset));
    copy.Write(bytes);

    ELFAPI_SetStackPointerRow(13);
    ELFAPI_SetProgramCounterRow(15);
    ELF_FILE *file = ELFAPI_Open(copy.Path.c_str(), true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Debug->CfaFactor, 4);
    U64 low = 0, high = 0;
    ASSERT_EQ(ELFAPI_GetFdeRange(file, 0, &low, &high), 0);
    // Find a PC where the CFA is r13 plus something other than 0.
    ELF_SYM_LOC cfa = ElfLoc_Empty();
    U64 pc = low;
    // Steps by two bytes, the smallest Thumb instruction. An offset of 0 is passed over because 0
    // times 4 is still 0 and would not show the factor.
    for (; pc < high; pc += 2) {
        ELFAPI_GetCfaAtPc(&cfa, file, pc);
        if (IsOnePiece(cfa, ELF_LOC_REGISTER_OFFSET) && cfa.Pieces[0].Offset != 0)
            break;
    }
    // Fails when the search ran to the end of the function, in which case `cfa` would not hold a
    // usable offset for the comparison below.
    ASSERT_LT(pc, high);
    std::vector<ELF_SYM_LOC> table(20000);
    // Asks for more rows than the cap. The buffer has room for the full 20000, so a missing cap
    // would show as a wrong count and not as a write past its end.
    EXPECT_EQ(ELFAPI_GetRegTable(file, pc, 20000, table.data()), I32(ELF_REG_TABLE_MAX_ROWS));
    ASSERT_TRUE(IsOnePiece(table[13], ELF_LOC_REGISTER_OFFSET));
    EXPECT_EQ(table[13].Pieces[0].Register, 13u);
    // With a stored offset of 2 the stack-pointer row must say 8.
    EXPECT_EQ(table[13].Pieces[0].Offset, cfa.Pieces[0].Offset * 4); // the CFA location keeps it as stored
    ElfTest::CloseAll();
    ELFAPI_SetStackPointerRow(0);
    ELFAPI_SetProgramCounterRow(0);
}

TEST(RegisterTable, DamagedFrameSectionsDoNotCrash)
{
    const std::string fixtures[] = {"c-corpus-cm4-O2-dwarf5.elf", "c-corpus-rv64gc-O2-dwarf5.elf"};
    for (const std::string &name : fixtures) {
        TempCopy copy(ElfTest::TargetPath(name));
        U64 offset = 0, size = 0;
        ASSERT_TRUE(SectionExtent(copy.Path, ".debug_frame", &offset, &size));
        const std::vector<char> original = copy.Read();

        // A first CIE length far past the section: the lists cannot be read.
        {
            std::vector<char> bytes = original;
            // Little-endian 0x7FFFFFF0: an ordinary 32-bit length, below the values that DWARF
            // reserves as escapes, but far larger than the section.
            bytes[offset] = char(0xF0);
            bytes[offset + 1] = char(0xFF);
            bytes[offset + 2] = char(0xFF);
            bytes[offset + 3] = char(0x7F);
            copy.Write(bytes);
            ElfTest::LogCapture log;
            ELF_FILE *file = ELFAPI_Open(copy.Path.c_str(), true);
            ASSERT_NE(file, nullptr);
            // Unreadable frames do not keep the file from opening: the open succeeds with a
            // warning, and the queries below answer as for a PC without a description.
            EXPECT_TRUE(log.HasCode(ELFAPI_ERR_CALL_FRAMES)) << name;
            std::vector<ELF_SYM_LOC> table(ROWS);
            EXPECT_EQ(ELFAPI_GetRegTable(file, ELFAPI_GetEntryPoint(file), ROWS, table.data()), 0);
            EXPECT_EQ(ELFAPI_GetFrameSizeAt(file, ELFAPI_GetEntryPoint(file)), -1);
            ElfTest::CloseAll();
        }
        // Random byte damage inside the section: whatever the library makes of it,
        // every query answers without crashing.
        std::mt19937 random(1234);
        // The generator has a fixed seed, so round n does the same damage in every run and a crash
        // can be repeated.
        for (int round = 0; round < 60; ++round) {
            std::vector<char> bytes = original;
            for (int flips = 0; flips < 4; ++flips)
                bytes[offset + random() % size] = char(random());
            copy.Write(bytes);
            ElfTest::LogCapture log;
            ELF_FILE *file = ELFAPI_Open(copy.Path.c_str(), true);
            ASSERT_NE(file, nullptr);
            std::vector<ELF_SYM_LOC> table(ROWS);
            // The answers are not checked, since damaged bytes may give any range. An entry whose
            // range cannot be had is skipped; the others are asked at the start, inside and at the
            // end.
            for (U32 i = 0; i < ELFAPI_GetFdeCount(file); ++i) {
                U64 low = 0, high = 0;
                if (ELFAPI_GetFdeRange(file, i, &low, &high) < 0)
                    continue;
                ELFAPI_GetRegTable(file, low, ROWS, table.data());
                ELFAPI_GetRegTable(file, high - 1, ROWS, table.data());
                ELF_SYM_LOC cfa;
                ELFAPI_GetCfaAtPc(&cfa, file, low + 2);
                ELFAPI_GetFrameSizeAt(file, low);
            }
            // Closes the file before the next round writes to the same path.
            ElfTest::CloseAll();
        }
    }
}

// ---- Frame size from raw instructions ----------------------------------------

TEST(FrameSize, ScanReadsSetLocAddressesAtTheUnitsSize)
{
    // DW_CFA_set_loc with an 8-byte address whose upper bytes look like
    // DW_CFA_def_cfa_offset 255 to a reader that takes 4-byte addresses.
    const U8 rv64[] = {DW_CFA_set_loc,        0, 0, 0, 0, DW_CFA_def_cfa_offset, 0xFF, 0x01, 0,
                       DW_CFA_def_cfa_offset, 48};
    // With 8-byte addresses the first nine bytes are one instruction and 48 follows. With 4-byte
    // addresses the scan resumes at the fifth address byte: def_cfa_offset with the LEB128 FF 01,
    // which is 0x7F + (1 << 7) = 255, and the later 48 is smaller.
    EXPECT_EQ(ElfFrames_ScanCfaOffsets(rv64, sizeof(rv64), -4, 8), 48);
    EXPECT_EQ(ElfFrames_ScanCfaOffsets(rv64, sizeof(rv64), -4, 4), 255);

    struct CASE
    {
        std::vector<U8> Bytes;
        I64 Expected;
    };
    // The result is the largest offset met, not the last: 16 followed by 8 gives 16. Signed
    // factored operands are multiplied by the data alignment: 0x7C is -4 in SLEB128, and -4 times
    // -4 is 16. A scan that has to stop keeps what it found so far, so 28 stands before the
    // unknown opcode and 64 after it is not read.
    const CASE cases[] = {
        {{DW_CFA_def_cfa, 13, 16, DW_CFA_def_cfa_offset, 8}, 16},
        {{DW_CFA_def_cfa_sf, 13, 0x7C /* -4 */}, 16},    // factored by -4
        {{DW_CFA_def_cfa_offset_sf, 0x78 /* -8 */}, 32}, // factored by -4
        {{DW_CFA_advance_loc | 2, DW_CFA_offset | 14, 1, DW_CFA_advance_loc1, 4, DW_CFA_def_cfa_offset, 24},
         24},
        {{DW_CFA_def_cfa_expression, 2, DW_CFA_def_cfa_offset, 99, DW_CFA_def_cfa_offset, 12},
         12}, // block skipped
        {{DW_CFA_expression, 3, 1, DW_CFA_def_cfa_offset, DW_CFA_def_cfa_offset, 40}, 40},
        {{DW_CFA_def_cfa_offset, 20, DW_CFA_advance_loc4, 0, 0}, 20},       // truncated operand: stops
        {{DW_CFA_def_cfa_offset, 0x80}, 0},                                 // unterminated LEB128
        {{DW_CFA_def_cfa_offset, 28, 0x3F, DW_CFA_def_cfa_offset, 64}, 28}, // unknown opcode: stops
        {{}, 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(ElfFrames_ScanCfaOffsets(c.Bytes.data(), c.Bytes.size(), -4, 4), c.Expected)
            << "case with " << c.Bytes.size() << " bytes, first " << (c.Bytes.empty() ? -1 : int(c.Bytes[0]));
}

// ---- FDE ranges read at open, against the DWARF library's own lists ------------

// The DWARF library's frame lists of a file: a handle of its own over the file's bytes (the
// object access that the reader gives the library), with the reader's rule table size.
struct LIBRARY_FRAMES
{
    // The result is kept per list, so that a missing section can be told from one the library
    // refuses; in both cases the list stays empty.
    int DebugResult = DW_DLV_NO_ENTRY;
    int EhResult = DW_DLV_NO_ENTRY;
    std::vector<ELF_FDE_RANGE> Debug, Eh; // in the order of the library's lists
    U32 DebugCies = 0, EhCies = 0;
    int FirstReturnRegister = -1; // of the first CIE of ".debug_frame", else of ".eh_frame"
};

// The range of an FDE as the library gives it; false when it cannot.
bool LibraryRangeOf(Dwarf_Fde fde, ELF_FDE_RANGE *range)
{
    Dwarf_Addr start = 0;
    Dwarf_Unsigned length = 0, bytesLength = 0;
    Dwarf_Ptr bytes = nullptr;
    Dwarf_Off cieOffset = 0, fdeOffset = 0;
    Dwarf_Signed cieIndex = 0;
    Dwarf_Error error = nullptr;
    // The call fills in more than is wanted; start and length alone are kept. On failure *range is
    // left as it was.
    if (dwarf_get_fde_range(fde, &start, &length, &bytes, &bytesLength, &cieOffset, &cieIndex, &fdeOffset,
                            &error) != DW_DLV_OK)
        return false;
    *range = ELF_FDE_RANGE{start, length};
    return true;
}

LIBRARY_FRAMES LibraryFrames(const std::string &path)
{
    LIBRARY_FRAMES frames;
    // Opened without debug information, so these lists come from the library handle made below and
    // owe nothing to the reader's own frame code.
    ElfTest::OpenElfFile open(path, false);
    if (!open.File) {
        ADD_FAILURE() << "cannot open " << path;
        return frames;
    }
    // The library reads the sections through this object, so it and the open file must outlive
    // `dbg`, which is finished before the function returns.
    Dwarf_Obj_Access_Interface access = {open.File, ELFAPI_GetQuietObjectAccessMethods()};
    Dwarf_Debug dbg = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_object_init_b(&access, nullptr, nullptr, DW_GROUPNUMBER_ANY, &dbg, &error) != DW_DLV_OK) {
        ADD_FAILURE() << "the DWARF library cannot open " << path;
        return frames;
    }
    // Has to be the reader's own size, and set before the lists are read: FrameSectionOf gives the
    // section reader the same number as its limit for the return register, so both sides accept
    // the same range.
    dwarf_set_frame_rule_table_size(dbg, ELF_FRAME_LIBRARY_RULES);
    // Reads one of the two lists into plain ranges and frees the library's copy. It gives back the
    // library's result code and leaves the outputs untouched unless that is DW_DLV_OK.
    auto readList = [&](bool eh, std::vector<ELF_FDE_RANGE> *ranges, U32 *cieCount) {
        Dwarf_Cie *cies = nullptr;
        Dwarf_Fde *fdes = nullptr;
        Dwarf_Signed cieTotal = 0, fdeTotal = 0;
        Dwarf_Error listError = nullptr;
        const int result = eh ? dwarf_get_fde_list_eh(dbg, &cies, &cieTotal, &fdes, &fdeTotal, &listError)
                              : dwarf_get_fde_list(dbg, &cies, &cieTotal, &fdes, &fdeTotal, &listError);
        // An error object exists only for DW_DLV_ERROR; a missing section gives DW_DLV_NO_ENTRY
        // and nothing to free.
        if (result == DW_DLV_ERROR)
            dwarf_dealloc(dbg, listError, DW_DLA_ERROR);
        if (result != DW_DLV_OK)
            return result;
        for (Dwarf_Signed i = 0; i < fdeTotal; ++i) {
            ELF_FDE_RANGE range = {};
            EXPECT_TRUE(LibraryRangeOf(fdes[i], &range));
            ranges->push_back(range);
        }
        *cieCount = U32(cieTotal);
        // Filled from the first list that has a CIE and then left alone. It must be read before
        // the lists are freed, since it uses cies[0].
        if (frames.FirstReturnRegister < 0 && cieTotal > 0) {
            Dwarf_Unsigned bytes = 0, codeAlignment = 0, instructionsLength = 0;
            Dwarf_Small version = 0;
            char *augmenter = nullptr;
            Dwarf_Signed dataAlignment = 0;
            Dwarf_Half returnAddress = 0, offsetSize = 0;
            Dwarf_Ptr instructions = nullptr;
            Dwarf_Error cieError = nullptr;
            if (dwarf_get_cie_info_b(cies[0], &bytes, &version, &augmenter, &codeAlignment, &dataAlignment,
                                     &returnAddress, &instructions, &instructionsLength, &offsetSize,
                                     &cieError) == DW_DLV_OK)
                frames.FirstReturnRegister = returnAddress;
        }
        dwarf_fde_cie_list_dealloc(dbg, cies, cieTotal, fdes, fdeTotal);
        return result;
    };
    // ".debug_frame" goes first because its first CIE decides FirstReturnRegister; ".eh_frame"
    // supplies it only when that list gave none.
    frames.DebugResult = readList(false, &frames.Debug, &frames.DebugCies);
    frames.EhResult = readList(true, &frames.Eh, &frames.EhCies);
    dwarf_object_finish(dbg, &error);
    return frames;
}

// The form of std::equal with both ends also compares the lengths, so a list that is merely the
// beginning of the other is not the same. Order counts too.
bool SameRanges(const std::vector<ELF_FDE_RANGE> &ours, const std::vector<ELF_FDE_RANGE> &library)
{
    return std::equal(ours.begin(), ours.end(), library.begin(), library.end(),
                      [](const ELF_FDE_RANGE &a, const ELF_FDE_RANGE &b) {
                          return a.Start == b.Start && a.Length == b.Length;
                      });
}

// The file's ".debug_frame" as the section reader takes it; Data is null when there is none.
struct FrameSectionOf
{
    explicit FrameSectionOf(const std::string &path) : Open(path, false)
    {
        Section = {};
        const I32 index = Open.File ? ELFAPI_FindSectionByName(Open.File, ".debug_frame") : -1;
        // Set before the early return, so it is right for files without ".debug_frame" as well.
        HasEhFrame = Open.File && ELFAPI_FindSectionByName(Open.File, ".eh_frame") >= 0;
        if (index < 0)
            return;
        Section.Data = ELFAPI_GetSectionData(Open.File, U32(index));
        Section.Size = ELFAPI_GetSectionFileSize(Open.File, U32(index));
        Section.BigEndian = ELFAPI_GetByteOrder(Open.File) == 1;
        Section.PointerSize = ELFAPI_GetClass(Open.File) == ELFCLASS64 ? 8 : 4;
        Section.MaxReturnRegister = ELF_FRAME_LIBRARY_RULES;
    }
    // Kept as a member so that the file stays open as long as Section, whose Data comes from it,
    // is in use.
    ElfTest::OpenElfFile Open;
    ELF_FRAME_SECTION Section;
    bool HasEhFrame = false;
};

// What the open answers must be the library's lists: ".debug_frame" then ".eh_frame"; none
// (with the call-frame warning) where the library cannot read ".debug_frame".
void ExpectOpenAnswersAsLibrary(const std::string &path, const LIBRARY_FRAMES &library)
{
    // Must exist before the open, because the warning looked for below is logged while the file is
    // being opened.
    ElfTest::LogCapture log;
    ElfTest::OpenElfFile open(path, true);
    ELF_FILE *file = open.File;
    ASSERT_NE(file, nullptr) << path;
    // An error in ".debug_frame" leaves no frames at all, even if ".eh_frame" could be read. The
    // other way round, an error in ".eh_frame" leaves the ".debug_frame" list in use, and
    // `library.Eh` is then empty.
    if (library.DebugResult == DW_DLV_ERROR ||
        (library.DebugResult == DW_DLV_NO_ENTRY && library.EhResult != DW_DLV_OK)) {
        EXPECT_EQ(ELFAPI_GetFdeCount(file), 0u);
        EXPECT_EQ(ELFAPI_GetReturnAddrReg(), -1);
        if (library.DebugResult == DW_DLV_ERROR)
            EXPECT_TRUE(log.HasCode(ELFAPI_ERR_CALL_FRAMES));
        return;
    }
    std::vector<ELF_FDE_RANGE> expected = library.Debug;
    expected.insert(expected.end(), library.Eh.begin(), library.Eh.end());
    // Fatal, because the loop below asks for a range at each expected index.
    ASSERT_EQ(ELFAPI_GetFdeCount(file), expected.size());
    EXPECT_EQ(file->Debug->FdeCount, expected.size());
    EXPECT_EQ(ELFAPI_GetCieCount(file), library.DebugCies + library.EhCies);
    EXPECT_EQ(file->Debug->CieCount, library.DebugCies + library.EhCies);
    EXPECT_EQ(ELFAPI_GetReturnAddrReg(), library.FirstReturnRegister);
    for (U32 i = 0; i < expected.size(); ++i) {
        U64 low = 0, high = 0;
        ASSERT_EQ(ELFAPI_GetFdeRange(file, i, &low, &high), 0);
        // The library gives addresses as stored in the section; the reader's answers are code
        // addresses, so both ends go through the same conversion before they are compared.
        ASSERT_EQ(low, ELFAPI_CodeAddrOfFile(file, expected[i].Start)) << "FDE " << i;
        ASSERT_EQ(high, ELFAPI_CodeAddrOfFile(file, expected[i].Start + expected[i].Length)) << "FDE " << i;
    }
    // The library's lists, read on the first unwinding query, find what the ranges say.
    const size_t step = std::max<size_t>(1, expected.size() / 50);
    // Samples large files: 1000 entries give a step of 20 and 50 lookups, while fewer than 100
    // entries give a step of 1 and the whole list is tried.
    for (size_t i = 0; i < expected.size(); i += step) {
        const ELF_FDE_RANGE &range = expected[i];
        if (range.Start == 0 || range.Length < 2)
            continue; // discarded code overlaps at 0
        Dwarf_Fde fde = ElfFrames_FindFde(file, range.Start);
        ASSERT_NE(fde, nullptr) << "FDE " << i;
        ELF_FDE_RANGE found = {};
        ASSERT_TRUE(LibraryRangeOf(fde, &found));
        // The range found is tested against the PC the reader really looks up, which need not be
        // the plain start. The test is that it contains this PC, not that it is the same entry.
        const U64 lookup = ElfFrames_LookupPc(file, range.Start);
        EXPECT_TRUE(found.Start <= lookup && lookup < found.Start + found.Length) << "FDE " << i;
    }
}

// Wider than FrameFixtures(): files of any machine and files without ".debug_frame" stay in,
// because comparing ranges needs no register names and the answer "no frames" is to be checked
// too.
std::vector<std::string> RangeFixtures()
{
    std::vector<std::string> paths = ElfTest::ProgramFixturesAndLargeProgram();
    for (const char *kind : {"eh-elf", "thumb-elf"})
        for (const std::string &path : ElfTest::ManifestFiles(kind))
            paths.push_back(path);
    return paths;
}

class FrameRangesOracle : public ::testing::TestWithParam<std::string>
{
protected:
    void TearDown() override { ElfTest::CloseAll(); }
};

TEST_P(FrameRangesOracle, OpenAnswersTheLibrarysCountsRangesAndReturnRegister)
{
    const std::string &path = GetParam();
    const LIBRARY_FRAMES library = LibraryFrames(path);
    ExpectOpenAnswersAsLibrary(path, library);
    // Where the section reader takes the section, it reads the library's list itself.
    FrameSectionOf frame(path);
    ELF_FRAME_RANGES ranges;
    // The section reader may decline a section. The open was already compared above in that case,
    // and there is no list of its own left to compare.
    if (!frame.Section.Data || ElfFrameRanges_Read(frame.Section, &ranges) != ELF_FRAME_RANGES_READ)
        return;
    ASSERT_EQ(library.DebugResult, DW_DLV_OK);
    EXPECT_TRUE(SameRanges(ranges.Fdes, library.Debug));
    EXPECT_EQ(ranges.CieCount, library.DebugCies);
    EXPECT_EQ(int(ranges.FirstReturnRegister), library.FirstReturnRegister);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FrameRangesOracle, ::testing::ValuesIn(RangeFixtures()),
                         ElfTest::FixtureTestName);

TEST(FrameRanges, ReaderTakesTheFixturesWithDebugFrameAlone)
{
    // Without this the comparison above could pass by always leaving the files to the library.
    int taken = 0;
    for (const std::string &path : RangeFixtures()) {
        FrameSectionOf frame(path);
        // A file that also has ".eh_frame" is not required to be taken, so it does not count here.
        if (!frame.Section.Data || frame.HasEhFrame)
            continue;
        ELF_FRAME_RANGES ranges;
        EXPECT_EQ(ElfFrameRanges_Read(frame.Section, &ranges), ELF_FRAME_RANGES_READ) << path;
        ElfTest::OpenElfFile open(path, true);
        ASSERT_NE(open.File, nullptr);
        // Shows that the open itself used the section reader, not just that the reader could have
        // taken the section.
        EXPECT_TRUE(open.File->Debug->Frames && open.File->Debug->Frames->RangesRead) << path;
        ++taken;
    }
    EXPECT_GT(taken, 0);
}

// Entry offsets of ".debug_frame" as readelf lists them: (offset, is a CIE).
std::vector<std::pair<U64, bool>> ReadelfEntries(const std::string &path)
{
    telvo_test::ChildResult result = telvo_test::runChild(
        {ElfTest::ToolFor(path, "readelf"), "--debug-dump=frames", path}, ORACLE_TIMEOUT_MS);
    EXPECT_TRUE(result.started && !result.timedOut);
    std::vector<std::pair<U64, bool>> entries;
    std::istringstream lines(result.out);
    std::string line;
    bool inDebugFrame = false;
    while (std::getline(lines, line)) {
        // Headings switch the section, so entries of ".eh_frame" are not mixed in. The offsets
        // collected count from the start of ".debug_frame"; callers add the section's file offset.
        if (line.rfind("Contents of the ", 0) == 0)
            inDebugFrame = line.find(" .debug_frame section") != std::string::npos;
        std::vector<std::string> words = Words(line);
        if (inDebugFrame && words.size() >= 4 && (words[3] == "CIE" || words[3] == "FDE"))
            entries.emplace_back(std::stoull(words[0], nullptr, 16), words[3] == "CIE");
    }
    return entries;
}

TEST(FrameRanges, DamagedSectionsAreDeclinedOrReadAsTheLibraryReadsThem)
{
    const std::string source = ElfTest::TargetPath("c-corpus-cm4-O2-dwarf5.elf");
    TempCopy copy(source);
    U64 offset = 0, size = 0;
    ASSERT_TRUE(SectionExtent(copy.Path, ".debug_frame", &offset, &size));
    const std::vector<std::pair<U64, bool>> entries = ReadelfEntries(source);
    // The cases below change the second and third entry by index, and two others rewrite header
    // fields that only a CIE has, so the first entry must be one.
    ASSERT_GE(entries.size(), 4u);
    ASSERT_TRUE(entries[0].second);
    const U64 firstFde =
        std::find_if(entries.begin(), entries.end(), [](auto &e) { return !e.second; })->first;
    const std::vector<char> original = copy.Read();
    auto put32 = [](std::vector<char> &bytes, U64 at, U32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i)); // the fixture is little-endian
    };
    using DAMAGE = std::function<void(std::vector<char> &)>;
    struct CASE
    {
        const char *Name;
        DAMAGE Damage;
    };
    // The offsets follow the 32-bit entry layout: length at 0, CIE id or CIE pointer at 4, and in
    // a CIE the version at 8 and the augmentation string at 9. "Last entry past the section" gives
    // the last entry the whole section's size as its length, which from its later start must run
    // over the end.
    std::vector<CASE> cases = {
        {"zero length at the third entry",
         [&](std::vector<char> &b) { put32(b, offset + entries[2].first, 0); }},
        {"first CIE of version 2", [&](std::vector<char> &b) { b[offset + entries[0].first + 8] = 2; }},
        {"first CIE with an augmentation",
         [&](std::vector<char> &b) { b[offset + entries[0].first + 9] = 'z'; }},
        {"FDE pointing at itself",
         [&](std::vector<char> &b) { put32(b, offset + firstFde + 4, U32(firstFde)); }},
        {"FDE pointing at a later entry",
         [&](std::vector<char> &b) { put32(b, offset + firstFde + 4, U32(entries.back().first)); }},
        {"last entry past the section",
         [&](std::vector<char> &b) { put32(b, offset + entries.back().first, U32(size)); }},
        {"64-bit length escape",
         [&](std::vector<char> &b) { put32(b, offset + entries[1].first, 0xFFFFFFFFu); }},
        {"three bytes left over", [&](std::vector<char> &b) { put32(b, offset + size - 4, 0x00FFFFFFu); }},
    };
    std::mt19937 random(4321);
    for (int round = 0; round < 120; ++round)
        cases.push_back({"random bytes", [&random, offset, size](std::vector<char> &b) {
                             // The generator is shared by reference, so each case goes on where
                             // the one before stopped. With a copy in each they would all do the
                             // same damage. The bytes therefore depend on the order in which the
                             // cases run.
                             for (int flips = 0; flips < 3; ++flips)
                                 b[offset + random() % size] = char(random());
                         }});
    int read = 0, declined = 0;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<char> bytes = original;
        c.Damage(bytes);
        copy.Write(bytes);
        const LIBRARY_FRAMES library = LibraryFrames(copy.Path);
        {
            FrameSectionOf frame(copy.Path);
            ASSERT_NE(frame.Section.Data, nullptr);
            ELF_FRAME_RANGES ranges;
            // Accepting a damaged section obliges the section reader to give exactly the library's
            // list. Declining is allowed for any damage, since the open must then still answer as
            // the library does.
            if (ElfFrameRanges_Read(frame.Section, &ranges) == ELF_FRAME_RANGES_READ) {
                ++read;
                ASSERT_EQ(library.DebugResult, DW_DLV_OK);
                EXPECT_TRUE(SameRanges(ranges.Fdes, library.Debug));
                EXPECT_EQ(ranges.CieCount, library.DebugCies);
                EXPECT_EQ(int(ranges.FirstReturnRegister), library.FirstReturnRegister);
            } else
                ++declined;
        } // closed before the open below: the reader opens a path once at a time
        ExpectOpenAnswersAsLibrary(copy.Path, library);
        if (HasFatalFailure())
            return;
    }
    // Both outcomes must occur more than once; otherwise the comparison could pass with one of the
    // two paths hardly tried.
    EXPECT_GT(read, 1);
    EXPECT_GT(declined, 1);
}

} // namespace
