#pragma once

// What objdump tells about a program file, for the program-model tests: a core layer
// made from its disassembly (instruction starts and lengths; the data areas that the
// `$d` mapping symbols and the object symbols mark in code sections), and its decoded
// line table. objdump decodes independently of the program model, so both also serve
// as oracles.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"

#include <map>
#include <string>
#include <vector>

namespace ObjdumpTest {

// Closes any open program and empties the model.
void ResetModel();
// The C fixtures the line oracles run over (those this build made: ARM -O0, -O2,
// clang and RISC-V, and the kernel linked with --gc-sections at -O0, -O2 and -Os), then
// every ELF file of TELVO_EXTRA_ELF_DIR.
std::vector<std::string> CFixtures();
// The file-name part of a path.
std::string BaseName(const std::string &path);

// A row of `objdump --dwarf=decodedline`.
struct LINE_ROW
{
    U64 Address = 0;
    std::string File; // the file-name part
    int Line = 0;
    bool Statement = false;
};

// One sequence of the line table: its rows and the address where it ends.
struct LINE_SEQUENCE
{
    std::vector<LINE_ROW> Rows;
    U64 End = 0;
};

// The decoded line table, sequences in table order; empty when objdump fails. Sequences
// that start below the lowest code section (those of code the linker discarded) are
// left out.
std::vector<LINE_SEQUENCE> ReadDecodedLines(const std::string &path);

// The row in effect at an address (the last row at or below it in the first sequence
// that covers it); null when none.
const LINE_ROW *RowInEffect(const std::vector<LINE_SEQUENCE> &sequences, U64 address);

// gdb's row at an address: the row in effect, except that of the rows at that row's
// address the last statement row that starts a statement counts when there is one. A
// statement row (every row is one when the table marks none as a statement) starts a
// statement unless it repeats the file and line of the row before it in its sequence.
// Null when none; *starts tells whether the row starts a statement.
const LINE_ROW *StatementRowInEffect(const std::vector<LINE_SEQUENCE> &sequences, U64 address,
                                     bool *starts = nullptr);
// The decoded table with each row of line 0 given the line of the row before it in
// the same file and sequence, as the program model reads such rows.
std::vector<LINE_SEQUENCE> WithLineZeroContinued(std::vector<LINE_SEQUENCE> sequences);
// Whether any row is marked as a statement.
bool AnyStatementRow(const std::vector<LINE_SEQUENCE> &sequences);

// Instruction starts of the executable sections as objdump -d shows them; data that
// objdump shows in code (literal pools) is left out.
std::vector<U64> InstructionStarts(const std::string &path);

// A core layer over objdump's disassembly of one program file. While it lives it is
// the registered core link (PluginReady as set, InstAlign the shortest instruction,
// MaxInstLen 4); no link is registered after it ends. One at a time.
class CObjdumpCoreLink
{
public:
    explicit CObjdumpCoreLink(const std::string &path);
    ~CObjdumpCoreLink();
    CObjdumpCoreLink(const CObjdumpCoreLink &) = delete;
    CObjdumpCoreLink &operator=(const CObjdumpCoreLink &) = delete;

    // False when objdump gave no instructions.
    bool Loaded() const { return !m_insts.empty(); }
    void SetReady(bool ready) { m_ready = ready; }

    // Instruction start -> length, data left out.
    const std::map<U64, U32> &Insts() const { return m_insts; }
    // Data areas in code sections, ascending, not overlapping.
    const std::vector<CAddrRange> &DataRanges() const { return m_data; }
    // Function symbols: start (bit 0 cleared) -> size, the larger size of aliases.
    const std::map<U64, U64> &Functions() const { return m_functions; }
    // True when the address lies in a code section.
    bool InCode(U64 address) const;
    bool IsData(U64 address) const { return DataIndex(address) >= 0; }
    int DataIndex(U64 address) const;
    U32 InstAlign() const { return m_instAlign; }

private:
    static const CObjdumpCoreLink *s_current;
    static const CObjdumpCoreLink &Current() { return *s_current; }

    std::map<U64, U32> m_insts;
    std::vector<CAddrRange> m_data;
    std::map<U64, U64> m_functions;
    std::vector<CAddrRange> m_code;
    U32 m_instAlign = 2;
    bool m_ready = true;

    friend struct LinkCallbacks;
};

} // namespace ObjdumpTest
