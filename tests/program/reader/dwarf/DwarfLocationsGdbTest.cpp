// The places and values of locals and parameters against gdb-multiarch on a running target.
// Each location-corpus program (C and C++, GCC and clang, -O0 and -O2) runs once on QEMU's
// netduinoplus2 (a Cortex-M4 with flash at 0x08000000 and RAM at 0x20000000, the corpus layout)
// and stops at a bounded set of addresses in each of its own functions. At every stop gdb prints
// the registers, the frame's CFA, the stack and, for every variable name of the program,
// `print &x`, `print/x x` and `print sizeof(x)`. The test takes the entry that is in scope at
// the stop from llvm-dwarfdump's tree, asks the reader for its location at the PC, evaluates
// that location with gdb's registers and stack, and compares the address (or, for references,
// the address referred to) and scalar values with gdb's.

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/elf/ElfApi.h"

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/GdbOracle.h"

#include <gtest/gtest.h>
#include <libdwarf/dwarf.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The corpus layout's RAM ends here; the stack starts below it.
constexpr U64 STACK_TOP = 0x20020000;
// The stack each stop dumps from the stack pointer up: the current frame's slots, where
// pointers to objects passed by reference and to variable-length arrays are kept.
constexpr U64 STACK_DUMP_BYTES = 512;
// At most this many stops per function (besides its entry) keep the run short.
constexpr size_t STOPS_PER_FUNCTION = 5;
// ARM's DWARF numbers of the core registers r0..r15.
constexpr U32 ARM_CORE_REGISTERS = 16;

// What gdb said about one name at one stop; unset where gdb printed an error.
struct GDB_NAME_VIEW
{
    std::optional<U64> Address; // `print &x`
    std::string Value;          // `print/x x`: the text after "$N = "
    std::optional<U64> Size;    // `print sizeof(x)`
};

// One stop of the program as gdb printed it.
struct GDB_STOP
{
    U64 Pc = 0;
    std::optional<U64> Cfa;        // "frame at" of `info frame`
    std::map<U32, U64> Regs;       // DWARF register number -> value
    std::map<U64, U32> StackWords; // address -> word of the stack dump
    std::map<std::string, GDB_NAME_VIEW> Names;
};

std::optional<U64> ParseHex(const std::string &text)
{
    size_t at = text.find("0x");
    if (at == std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    const U64 value = std::strtoull(text.c_str() + at + 2, &end, 16);
    if (end == text.c_str() + at + 2)
        return std::nullopt;
    return value;
}

// The text after "$N = " of a print line.
std::optional<std::string> PrintResult(const std::string &line)
{
    if (line.empty() || line[0] != '$')
        return std::nullopt;
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos)
        return std::nullopt;
    return line.substr(equals + 3);
}

std::optional<U32> ArmRegisterNumber(const std::string &name)
{
    if (name == "sp")
        return 13;
    if (name == "lr")
        return 14;
    if (name == "pc")
        return 15;
    if (name.size() >= 2 && name[0] == 'r' && std::isdigit(U8(name[1]))) {
        const U32 number = U32(std::strtoul(name.c_str() + 1, nullptr, 10));
        if (number < ARM_CORE_REGISTERS)
            return number;
    }
    return std::nullopt;
}

// Splits gdb's output into its stops: markers printed by `echo` separate the sections.
std::vector<GDB_STOP> ParseStops(const std::string &text)
{
    std::vector<GDB_STOP> stops;
    std::istringstream lines(text);
    std::string line;
    GDB_STOP *stop = nullptr;
    GDB_NAME_VIEW *name = nullptr;
    char what = 0; // 'A' address, 'V' value, 'S' size
    while (std::getline(lines, line)) {
        if (line.rfind("@@STOP-END", 0) == 0) {
            stop = nullptr;
            name = nullptr;
            continue;
        }
        if (line.rfind("@@STOP", 0) == 0) {
            stops.emplace_back();
            stop = &stops.back();
            name = nullptr;
            continue;
        }
        if (line.rfind("@@END", 0) == 0)
            break;
        if (!stop)
            continue;
        if (line.rfind("@@", 0) == 0 && line.size() > 4) {
            what = line[2];
            name = &stop->Names[line.substr(4)];
            continue;
        }
        if (name) {
            const std::optional<std::string> result = PrintResult(line);
            if (!result)
                continue;
            if (what == 'A')
                name->Address = ParseHex(*result);
            else if (what == 'V')
                name->Value = *result;
            else if (what == 'S')
                name->Size = std::strtoull(result->c_str(), nullptr, 10);
            continue;
        }
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (line.rfind("Stack level", 0) == 0) {
            const size_t at = line.find("frame at ");
            if (at != std::string::npos)
                stop->Cfa = ParseHex(line.substr(at));
        } else if (first.rfind("0x", 0) == 0 && line.find(":\t") != std::string::npos) {
            // "0x2001f800:\t0x00000000\t0x..." of the stack dump.
            U64 address = std::strtoull(first.c_str(), nullptr, 16);
            std::istringstream values(line.substr(line.find(":\t") + 2));
            std::string word;
            while (values >> word) {
                stop->StackWords[address] = U32(std::strtoull(word.c_str(), nullptr, 16));
                address += 4;
            }
        } else if (std::optional<U32> reg = ArmRegisterNumber(first); reg && second.rfind("0x", 0) == 0) {
            stop->Regs[*reg] = std::strtoull(second.c_str(), nullptr, 16);
            if (*reg == 15)
                stop->Pc = stop->Regs[*reg];
        }
    }
    return stops;
}

// The address that main returns to in _start, where the test puts an endless loop (clang drops
// the program's own as it has no effect) so that every stop after the end lands there. 0 when
// objdump shows no call of main.
U64 MainReturnAddress(const std::string &path)
{
    const std::string out = ElfTest::RunCommand(ElfTest::ToolFor(path, "objdump") +
                                                " -d --disassemble=_start " + ElfTest::ShellQuote(path));
    std::istringstream lines(out);
    std::string line;
    U64 call = 0;
    while (std::getline(lines, line)) {
        // " 80001f0:\tf7ff ff85 \tbl\t8000200 <main>"
        std::istringstream words(line);
        std::string address;
        if (!(words >> address) || address.size() < 2 || address.back() != ':')
            continue;
        if (call)
            return std::strtoull(address.c_str(), nullptr, 16);
        if (line.find("\tbl\t") != std::string::npos && line.find("<main>") != std::string::npos)
            call = std::strtoull(address.c_str(), nullptr, 16);
    }
    // The call ends _start (clang): it returns behind its four bytes.
    return call ? call + 4 : 0;
}

std::vector<std::pair<U64, U64>> RangesOf(const DwarfOracle::Entry &entry)
{
    std::vector<std::pair<U64, U64>> ranges;
    if (const DwarfOracle::Attribute *r = entry.Find("DW_AT_ranges"))
        ranges = r->Ranges;
    else if (entry.Has("DW_AT_low_pc") && entry.Has("DW_AT_high_pc"))
        ranges.emplace_back(entry.NumberOf("DW_AT_low_pc"), entry.NumberOf("DW_AT_high_pc"));
    return ranges;
}

bool Covers(const DwarfOracle::Entry &entry, U64 pc)
{
    for (const auto &[low, high] : RangesOf(entry))
        if (low <= pc && pc < high)
            return true;
    return false;
}

bool IsScope(const DwarfOracle::Entry &entry)
{
    return entry.Tag == "DW_TAG_subprogram" || entry.Tag == "DW_TAG_lexical_block" ||
           entry.Tag == "DW_TAG_inlined_subroutine";
}

bool IsVariable(const DwarfOracle::Entry &entry)
{
    return entry.Tag == "DW_TAG_variable" || entry.Tag == "DW_TAG_formal_parameter";
}

// A program's own functions (those of the named source), with the variables below them.
struct OWN_FUNCTION
{
    int Index = -1; // the subprogram in the dump
    U64 Low = 0;
    std::vector<std::pair<U64, U64>> Ranges;
};

std::string NameOf(const DwarfOracle::Dump &dump, const DwarfOracle::Entry &entry)
{
    const DwarfOracle::Attribute *name = dump.FindThroughOrigins(entry, "DW_AT_name");
    return name && name->HasString ? name->String : std::string();
}

// Whether a variable's type is a reference: gdb's `&x` is then the object referred to, which
// the variable's place holds.
bool IsReference(const DwarfOracle::Dump &dump, const DwarfOracle::Entry &variable)
{
    const DwarfOracle::Entry *entry = &variable;
    for (int depth = 0; depth < 16 && entry && !entry->Has("DW_AT_type"); ++depth)
        entry = dump.Target(*entry, entry->Has("DW_AT_abstract_origin") ? "DW_AT_abstract_origin"
                                                                        : "DW_AT_specification");
    const DwarfOracle::Entry *type = entry ? dump.Target(*entry, "DW_AT_type") : nullptr;
    for (int depth = 0; depth < 16 && type; ++depth) {
        if (type->Tag == "DW_TAG_reference_type" || type->Tag == "DW_TAG_rvalue_reference_type")
            return true;
        if (type->Tag != "DW_TAG_const_type" && type->Tag != "DW_TAG_volatile_type" &&
            type->Tag != "DW_TAG_typedef")
            return false;
        type = dump.Target(*type, "DW_AT_type");
    }
    return false;
}

// The entry of each name in scope at `pc` inside a function, as gdb looks names up: from the
// innermost scope out to the nearest function (an inlined copy is a function of its own).
std::map<std::string, int> VariablesInScope(const DwarfOracle::Dump &dump, int scope, U64 pc)
{
    std::vector<int> chain = {scope};
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (int child : dump.Entries[size_t(chain.back())].Children) {
            const DwarfOracle::Entry &entry = dump.Entries[size_t(child)];
            if (IsScope(entry) && Covers(entry, pc)) {
                chain.push_back(child);
                deeper = true;
                break;
            }
        }
    }
    std::map<std::string, int> names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (int child : dump.Entries[size_t(*it)].Children) {
            const DwarfOracle::Entry &entry = dump.Entries[size_t(child)];
            const std::string name = NameOf(dump, entry);
            if (IsVariable(entry) && !name.empty() && !names.count(name))
                names[name] = child;
        }
        const std::string &tag = dump.Entries[size_t(*it)].Tag;
        if (tag == "DW_TAG_inlined_subroutine" || tag == "DW_TAG_subprogram")
            break;
    }
    return names;
}

// Whether `pc` starts an inlined copy below a scope: gdb shows the caller there, as if the
// call had not yet been made, so its view of names is the caller's.
bool StartsInlinedCopy(const DwarfOracle::Dump &dump, int scope, U64 pc)
{
    for (int child : dump.Entries[size_t(scope)].Children) {
        const DwarfOracle::Entry &entry = dump.Entries[size_t(child)];
        if (entry.Tag == "DW_TAG_inlined_subroutine")
            for (const auto &range : RangesOf(entry))
                if (range.first == pc)
                    return true;
        if (IsScope(entry) && entry.Tag != "DW_TAG_subprogram" && StartsInlinedCopy(dump, child, pc))
            return true;
    }
    return false;
}

// One part of an evaluated location: in memory, in a register, or a value.
struct EVALUATED
{
    enum Kind
    {
        UNKNOWN, // the stop's record cannot say (a register or stack word gdb did not print)
        NONE,    // no location: optimised out
        MEMORY,
        VALUE,
    } What = UNKNOWN;
    U64 Number = 0; // the address, or the value
    U64 Size = 0;   // bytes of the piece, 0 for all of the object
};

// Evaluates the reader's location records with the machine state gdb printed. The meaning of
// each kind is that of the record's own documentation; the state is all gdb's.
class CLocationEvaluator
{
public:
    CLocationEvaluator(const GDB_STOP &stop, const std::map<U32, U64> *entryRegs,
                       std::optional<U64> frameBase)
        : m_Stop(stop), m_EntryRegs(entryRegs), m_FrameBase(frameBase)
    {}

    EVALUATED GdbPiece(const ELF_SYM_LOC_PIECE &piece) const
    {
        EVALUATED result;
        result.Size = piece.Size;
        auto memory = [&](std::optional<U64> address) {
            if (address) {
                result.What = EVALUATED::MEMORY;
                result.Number = *address;
            }
            return result;
        };
        auto value = [&](std::optional<U64> number) {
            if (number) {
                result.What = EVALUATED::VALUE;
                result.Number = *number;
            }
            return result;
        };
        switch (piece.Kind) {
        case ELF_LOC_NONE:
            result.What = EVALUATED::NONE;
            return result;
        case ELF_LOC_CONST:
            return value(piece.Value);
        case ELF_LOC_MEMORY:
            return memory(piece.Address);
        case ELF_LOC_MEMORY_OFFSET:
            return memory(piece.Address + U64(piece.Offset));
        case ELF_LOC_REGISTER:
            return value(Reg(piece.Register));
        case ELF_LOC_REGISTER_OFFSET:
            return value(Plus(Reg(piece.Register), piece.Offset));
        case ELF_LOC_MEM_REGISTER_OFFSET:
            return memory(Plus(Pointer(piece), piece.Offset));
        case ELF_LOC_SP_OFFSET:
            return value(Plus(Reg(13), piece.Offset));
        case ELF_LOC_MEM_SP_OFFSET:
            return memory(Plus(Reg(13), piece.Offset));
        case ELF_LOC_FRAME_BASE_OFFSET:
            return value(Plus(m_FrameBase, piece.Offset));
        case ELF_LOC_MEM_FRAME_BASE_OFFSET:
            return memory(Plus(m_FrameBase, piece.Offset));
        case ELF_LOC_CFA_OFFSET:
            return value(Plus(m_Stop.Cfa, piece.Offset));
        case ELF_LOC_MEM_CFA_OFFSET:
            return memory(Plus(m_Stop.Cfa, piece.Offset));
        case ELF_LOC_ENTRY_VALUE:
            return value(piece.InnerKind == ELF_LOC_REGISTER ? EntryReg(piece.InnerRegister) : std::nullopt);
        case ELF_LOC_STACK_VALUE:
            return value(StackValue(piece));
        default:
            return result;
        }
    }

    // The frame base that a function's own DW_AT_frame_base record gives.
    std::optional<U64> FrameBaseOf(const ELF_SYM_LOC &location) const
    {
        if (location.Count != 1)
            return std::nullopt;
        const EVALUATED base = GdbPiece(location.Pieces[0]);
        // A register names its value; a register plus offset is the sum.
        return base.What == EVALUATED::VALUE ? std::optional<U64>(base.Number) : std::nullopt;
    }

    std::optional<U32> Word(std::optional<U64> address) const
    {
        if (!address)
            return std::nullopt;
        auto it = m_Stop.StackWords.find(*address);
        if (it == m_Stop.StackWords.end())
            return std::nullopt;
        return it->second;
    }

private:
    static std::optional<U64> Plus(std::optional<U64> base, I64 offset)
    {
        if (!base)
            return std::nullopt;
        return U32(*base + U64(offset)); // 32-bit target addresses wrap
    }
    std::optional<U64> Reg(U64 reg) const
    {
        auto it = m_Stop.Regs.find(U32(reg));
        return reg <= 0xFFFFFFFFull && it != m_Stop.Regs.end() ? std::optional<U64>(it->second)
                                                               : std::nullopt;
    }
    std::optional<U64> EntryReg(U64 reg) const
    {
        if (!m_EntryRegs)
            return std::nullopt;
        auto it = m_EntryRegs->find(U32(reg));
        return it != m_EntryRegs->end() ? std::optional<U64>(it->second) : std::nullopt;
    }
    // The address that a kind-6 piece reads memory at before its own offset.
    std::optional<U64> Pointer(const ELF_SYM_LOC_PIECE &piece) const
    {
        switch (piece.InnerKind) {
        case ELF_LOC_NONE:
        case ELF_LOC_REGISTER_OFFSET:
            return Plus(Reg(piece.InnerRegister), piece.InnerOffset);
        case ELF_LOC_ENTRY_VALUE:
            return EntryReg(piece.InnerRegister);
        case ELF_LOC_MEMORY:
            return Word(piece.InnerAddress);
        case ELF_LOC_MEM_REGISTER_OFFSET:
            return Word(Plus(Reg(piece.InnerRegister), piece.InnerOffset));
        case ELF_LOC_MEM_SP_OFFSET:
            return Word(Plus(Reg(13), piece.InnerOffset));
        case ELF_LOC_MEM_FRAME_BASE_OFFSET:
            return Word(Plus(m_FrameBase, piece.InnerOffset));
        case ELF_LOC_MEM_CFA_OFFSET:
            return Word(Plus(m_Stop.Cfa, piece.InnerOffset));
        default:
            return std::nullopt;
        }
    }
    std::optional<U64> StackValue(const ELF_SYM_LOC_PIECE &piece) const
    {
        switch (piece.InnerKind) {
        case ELF_LOC_CONST:
            return piece.Value;
        case ELF_LOC_MEMORY:
            return piece.InnerAddress;
        case ELF_LOC_REGISTER:
            return Reg(piece.InnerRegister);
        case ELF_LOC_REGISTER_OFFSET:
            return Plus(Reg(piece.InnerRegister), piece.InnerOffset);
        case ELF_LOC_SP_OFFSET:
            return Plus(Reg(13), piece.InnerOffset);
        case ELF_LOC_FRAME_BASE_OFFSET:
            return Plus(m_FrameBase, piece.InnerOffset);
        case ELF_LOC_CFA_OFFSET:
            return Plus(m_Stop.Cfa, piece.InnerOffset);
        default:
            return std::nullopt;
        }
    }

    const GDB_STOP &m_Stop;
    const std::map<U32, U64> *m_EntryRegs;
    std::optional<U64> m_FrameBase;
};

// What the test found at one fixture.
struct TALLY
{
    U64 Compared = 0;
    U64 Addresses = 0;  // addresses compared with gdb's &x
    U64 Values = 0;     // scalar values compared with gdb's print/x
    U64 Unresolved = 0; // gdb could not say (an entry value without call-site data) or the record
                        // needs state the stop did not print
    U64 Mismatches = 0;
    U64 Computed = 0; // of the unresolved: arithmetic the record cannot hold
};

struct FIXTURE_RUN
{
    std::vector<GDB_STOP> Stops;
    std::string Text;
};

// Runs the program on its own QEMU, stopping once at each address (the endless loop after main
// ends the run), and prints what the test reads at every stop.
bool RunStops(const std::string &path, const std::vector<U64> &stops, U64 endLoop,
              const std::set<std::string> &names, FIXTURE_RUN *run)
{
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "netduinoplus2"},
                     QString::fromStdString(path));
    if (!qemu.WaitListening()) {
        run->Text = "qemu-system-arm did not start";
        return false;
    }
    // The corpus programs have no vector table: start at _start with the stack at the end of RAM.
    // The breakpoints stay in while the program stops and resumes: inserting and removing them
    // at every stop costs QEMU far more than the stops themselves.
    QStringList commands = {"set breakpoint always-inserted on",
                            QStringLiteral("set $sp = %1").arg(STACK_TOP), "set $pc = _start",
                            "set $xpsr = 0x01000000",
                            // "b.n ." (Thumb) where main returns to.
                            QStringLiteral("set {unsigned short}0x%1 = 0xe7fe").arg(endLoop, 0, 16)};
    for (U64 address : stops)
        commands << QStringLiteral("tbreak *0x%1").arg(address, 0, 16);
    commands << QStringLiteral("break *0x%1").arg(endLoop, 0, 16);
    for (size_t i = 0; i <= stops.size(); ++i) {
        commands << "continue"
                 << "echo @@STOP\\n"
                 << "info registers"
                 << "info frame" << QStringLiteral("x/%1xw $sp").arg(STACK_DUMP_BYTES / 4);
        for (const std::string &name : names) {
            const QString n = QString::fromStdString(name);
            commands << QStringLiteral("echo @@A %1\\n").arg(n) << QStringLiteral("print &%1").arg(n)
                     << QStringLiteral("echo @@V %1\\n").arg(n) << QStringLiteral("print/x %1").arg(n)
                     << QStringLiteral("echo @@S %1\\n").arg(n) << QStringLiteral("print sizeof(%1)").arg(n);
        }
        // The next stop's own lines must not land in this one's last name.
        commands << "echo @@STOP-END\\n";
    }
    commands << "echo @@END\\n";
    GDB_VIEW view;
    const bool ran = RunGdb(QString::fromStdString(path), qemu.Port(), QString(), commands, &view);
    run->Text = view.Text.toStdString();
    if (!ran)
        return false;
    run->Stops = ParseStops(run->Text);
    return true;
}

// Whether the expression in effect at `pc` computes its value with arithmetic, which a location
// record cannot hold: the reader gives no location there (and says why), gdb the value.
bool ComputedAt(const DwarfOracle::Entry &variable, U64 pc)
{
    const DwarfOracle::Attribute *attr = variable.Find("DW_AT_location");
    if (!attr)
        return false;
    std::string expression = attr->Text;
    if (attr->IsLocationList) {
        expression.clear();
        for (const DwarfOracle::LocationEntry &entry : attr->Locations)
            if (entry.HasRange && entry.Low <= pc && pc < entry.High) {
                expression = entry.Expression;
                break;
            }
    }
    static const std::set<std::string> arithmetic = {
        "DW_OP_plus", "DW_OP_minus", "DW_OP_mul", "DW_OP_div", "DW_OP_mod", "DW_OP_neg", "DW_OP_not",
        "DW_OP_abs",  "DW_OP_and",   "DW_OP_or",  "DW_OP_xor", "DW_OP_shl", "DW_OP_shr", "DW_OP_shra"};
    std::istringstream ops(expression);
    for (std::string op; ops >> op;) {
        if (!op.empty() && op.back() == ',')
            op.pop_back();
        if (arithmetic.count(op))
            return true;
    }
    return false;
}

// The scalar gdb printed with print/x, masked to the object's size; none for anything else.
std::optional<U64> GdbScalar(const GDB_NAME_VIEW &gdb)
{
    if (gdb.Value.rfind("0x", 0) != 0 || !gdb.Size || *gdb.Size > 8)
        return std::nullopt;
    return ParseHex(gdb.Value);
}

U64 SizeMask(U64 size)
{
    return size >= 8 ? ~U64(0) : (U64(1) << (size * 8)) - 1;
}

// Compares one variable at one stop. Adds to the tally; returns a description of a mismatch.
std::string CompareVariable(const ELF_SYM_LOC &location, const CLocationEvaluator &evaluate, bool reference,
                            const GDB_NAME_VIEW &gdb, TALLY *tally)
{
    const bool gdbOptimisedOut = gdb.Value.find("<optimized out>") != std::string::npos && !gdb.Address;
    std::vector<EVALUATED> pieces;
    bool unknown = false, none = true;
    for (U32 i = 0; i < location.Count && i < ELF_LOC_MAX_PIECES; ++i) {
        pieces.push_back(evaluate.GdbPiece(location.Pieces[i]));
        unknown |= pieces.back().What == EVALUATED::UNKNOWN;
        none &= pieces.back().What == EVALUATED::NONE;
    }
    if (location.Count == 0 || none) {
        ++tally->Compared;
        return gdbOptimisedOut || (gdb.Value.empty() && !gdb.Address) ? std::string()
                                                                      : "no location, gdb has " + gdb.Value;
    }
    bool usesEntryValue = false;
    for (U32 i = 0; i < location.Count && i < ELF_LOC_MAX_PIECES; ++i)
        usesEntryValue |= location.Pieces[i].Kind == ELF_LOC_ENTRY_VALUE ||
                          location.Pieces[i].InnerKind == ELF_LOC_ENTRY_VALUE;
    if (unknown || (gdbOptimisedOut && usesEntryValue)) {
        ++tally->Unresolved;
        return std::string();
    }
    ++tally->Compared;
    if (gdbOptimisedOut)
        return "a location where gdb says optimised out";
    std::ostringstream problem;
    if (pieces.size() == 1 && pieces[0].What == EVALUATED::MEMORY) {
        std::optional<U64> objectAddress = pieces[0].Number;
        if (reference)
            objectAddress = evaluate.Word(pieces[0].Number);
        if (objectAddress && gdb.Address) {
            ++tally->Addresses;
            if (*objectAddress != *gdb.Address)
                problem << "address 0x" << std::hex << *objectAddress << ", gdb 0x" << *gdb.Address
                        << std::dec;
        } else if (!gdb.Address) {
            problem << "in memory where gdb gives no address";
        }
        // A scalar in the dumped stack: its value too.
        std::optional<U32> word = reference ? std::nullopt : evaluate.Word(pieces[0].Number & ~U64(3));
        std::optional<U64> gdbValue = gdb.Value.rfind("0x", 0) == 0 ? ParseHex(gdb.Value) : std::nullopt;
        if (word && gdbValue && gdb.Size && *gdb.Size == 4 && (pieces[0].Number & 3) == 0) {
            ++tally->Values;
            if (*word != *gdbValue)
                problem << " value 0x" << std::hex << *word << ", gdb 0x" << *gdbValue << std::dec;
        }
        return problem.str();
    }
    // Values (registers, constants, entry values), possibly in two pieces of a small object.
    U64 combined = 0;
    U64 shift = 0;
    for (const EVALUATED &piece : pieces) {
        if (piece.What != EVALUATED::VALUE) {
            --tally->Compared;
            ++tally->Unresolved; // part in memory, part in a register: not compared here
            return std::string();
        }
        const U64 bytes = piece.Size ? piece.Size : 4;
        combined |= (bytes >= 8 ? piece.Number : piece.Number & ((U64(1) << (bytes * 8)) - 1)) << shift;
        shift += bytes * 8;
    }
    if (reference) {
        if (!gdb.Address)
            return "a reference whose object gdb does not place";
        ++tally->Addresses;
        if (U32(combined) != *gdb.Address)
            problem << "reference to 0x" << std::hex << combined << ", gdb 0x" << *gdb.Address << std::dec;
        return problem.str();
    }
    if (gdb.Address)
        return "a value where gdb gives an address";
    const std::optional<U64> gdbValue = GdbScalar(gdb);
    if (!gdbValue) {
        --tally->Compared;
        ++tally->Unresolved; // not a scalar gdb prints as one number
        return std::string();
    }
    ++tally->Values;
    const U64 mask = SizeMask(*gdb.Size);
    if ((combined & mask) != *gdbValue)
        problem << "value 0x" << std::hex << (combined & mask) << ", gdb 0x" << *gdbValue << std::dec;
    return problem.str();
}

// The start and the end of a long gdb transcript: gdb's errors come after all its output.
std::string Excerpt(const std::string &text)
{
    constexpr size_t kSide = 2000;
    if (text.size() <= 2 * kSide)
        return text;
    return text.substr(0, kSide) + "\n[...]\n" + text.substr(text.size() - kSide);
}

struct LOCATION_RUN_CASE
{
    const char *File;
    const char *Source; // the unit whose functions are stopped in
};

TEST(DwarfLocationsGdb, PlacesAndValuesAgreeWithGdbAtBreakpoints)
{
    ASSERT_FALSE(DwarfOracle::ToolPath().empty()) << "llvm-dwarfdump is not installed";
    ASSERT_FALSE(telvo_test::findProgram("gdb-multiarch").empty()) << "gdb-multiarch is not installed";
    ASSERT_FALSE(telvo_test::findProgram("qemu-system-arm").empty()) << "qemu-system-arm is not installed";
    const LOCATION_RUN_CASE cases[] = {
        {"loc-cpp-cm4-O0-g.elf", "params.cpp"},
        {"loc-cpp-cm4-O2-g.elf", "params.cpp"},
        {"loc-cpp-clang-cm4-O0-g.elf", "params.cpp"},
        {"loc-cpp-clang-cm4-O2-g.elf", "params.cpp"},
        {"loc-c-cm4-O0-g.elf", "vla.c"},
        {"loc-c-cm4-O2-g.elf", "vla.c"},
        {"loc-c-clang-cm4-O0-g.elf", "vla.c"},
        {"loc-c-clang-cm4-O2-g.elf", "vla.c"},
    };
    // Each program's own functions, their variable names and the stops in them: the entry, every
    // place a location list changes and line addresses, spread over the function.
    struct PLAN
    {
        std::string Path;
        const DwarfOracle::Dump *Dump = nullptr;
        std::vector<OWN_FUNCTION> Functions;
        std::set<std::string> Names;
        std::set<U64> Stops;
        U64 EndLoop = 0;
        FIXTURE_RUN Run;
        bool Ran = false;
    };
    std::vector<PLAN> plans;
    for (const LOCATION_RUN_CASE &c : cases) {
        PLAN plan;
        plan.Path = ElfTest::TargetPath(c.File);
        SCOPED_TRACE(plan.Path);
        plan.Dump = DwarfOracle::Load(plan.Path);
        ASSERT_TRUE(plan.Dump->Ok) << plan.Dump->Error;
        const DwarfOracle::Dump *dump = plan.Dump;
        const std::vector<U64> lines = ElfTest::LineTableAddresses(plan.Path);
        std::vector<OWN_FUNCTION> &functions = plan.Functions;
        std::set<std::string> &names = plan.Names;
        std::set<U64> &stops = plan.Stops;
        for (size_t f = 0; f < dump->Entries.size(); ++f) {
            const DwarfOracle::Entry &entry = dump->Entries[f];
            if (entry.Tag != "DW_TAG_subprogram" || entry.In != DwarfOracle::Section::Info ||
                dump->UnitName(entry).find(c.Source) == std::string::npos)
                continue;
            OWN_FUNCTION function{int(f), entry.NumberOf("DW_AT_low_pc"), RangesOf(entry)};
            if (function.Ranges.empty())
                continue;
            std::set<U64> candidates;
            std::vector<int> pending = {int(f)};
            while (!pending.empty()) {
                const DwarfOracle::Entry &below = dump->Entries[size_t(pending.back())];
                pending.pop_back();
                for (int child : below.Children) {
                    const DwarfOracle::Entry &e = dump->Entries[size_t(child)];
                    if (IsScope(e))
                        pending.push_back(child);
                    if (!IsVariable(e))
                        continue;
                    if (!NameOf(*dump, e).empty())
                        names.insert(NameOf(*dump, e));
                    if (const DwarfOracle::Attribute *l = e.Find("DW_AT_location"))
                        for (const DwarfOracle::LocationEntry &le : l->Locations)
                            if (le.HasRange && le.Low < le.High)
                                candidates.insert(le.Low);
                }
            }
            for (const auto &[low, high] : function.Ranges)
                for (auto it = std::lower_bound(lines.begin(), lines.end(), low);
                     it != lines.end() && *it < high; ++it)
                    candidates.insert(*it);
            std::vector<U64> inFunction;
            for (U64 pc : candidates)
                for (const auto &[low, high] : function.Ranges)
                    if (low <= pc && pc < high)
                        inFunction.push_back(pc);
            stops.insert(function.Low);
            for (size_t k = 0; k < STOPS_PER_FUNCTION && !inFunction.empty(); ++k)
                stops.insert(inFunction[k * inFunction.size() / STOPS_PER_FUNCTION]);
            functions.push_back(function);
        }
        ASSERT_FALSE(functions.empty());
        plan.EndLoop = MainReturnAddress(plan.Path);
        ASSERT_NE(plan.EndLoop, 0u) << "objdump shows no call of main in _start";
        plans.push_back(std::move(plan));
    }

    // The programs run side by side, each on its own QEMU: the runs mostly wait.
    {
        std::vector<std::thread> runs;
        for (PLAN &plan : plans)
            runs.emplace_back([&plan] {
                // A second try where another run took the free port between its choice and QEMU's
                // start.
                const std::vector<U64> stops(plan.Stops.begin(), plan.Stops.end());
                for (int attempt = 0; attempt < 2 && !plan.Ran; ++attempt)
                    plan.Ran = RunStops(plan.Path, stops, plan.EndLoop, plan.Names, &plan.Run);
            });
        for (std::thread &run : runs)
            run.join();
    }

    U64 throughPointer = 0, entryValues = 0;
    for (const PLAN &plan : plans) {
        const std::string &path = plan.Path;
        SCOPED_TRACE(path);
        const DwarfOracle::Dump *dump = plan.Dump;
        const std::vector<OWN_FUNCTION> &functions = plan.Functions;
        const U64 endLoop = plan.EndLoop;
        const FIXTURE_RUN &run = plan.Run;
        ASSERT_TRUE(plan.Ran) << run.Text;

        ELF_FILE *file = ELFAPI_Open(path.c_str(), true);
        ASSERT_NE(file, nullptr);
        TALLY tally;
        std::map<int, std::map<U32, U64>> entryRegs; // per function: registers at its entry
        std::set<U64> visited;
        for (const GDB_STOP &stop : run.Stops) {
            if (stop.Pc == endLoop || !visited.insert(stop.Pc).second)
                continue;
            const OWN_FUNCTION *function = nullptr;
            for (const OWN_FUNCTION &f : functions)
                for (const auto &[low, high] : f.Ranges)
                    if (low <= stop.Pc && stop.Pc < high)
                        function = &f;
            if (!function)
                continue;
            if (stop.Pc == function->Low)
                entryRegs[function->Index] = stop.Regs;
            if (StartsInlinedCopy(*dump, function->Index, stop.Pc))
                continue;
            const DwarfOracle::Entry &subprogram = dump->Entries[size_t(function->Index)];
            Dwarf_Die functionDie = ELFAPI_GetDie(file, subprogram.Offset, true);
            ASSERT_NE(functionDie, nullptr);
            auto regsAtEntry = entryRegs.find(function->Index);
            CLocationEvaluator frame(stop, nullptr, std::nullopt);
            const std::optional<U64> frameBase =
                frame.FrameBaseOf(ELFAPI_GetDieLocationIn(file, functionDie, stop.Pc, DW_AT_frame_base));
            CLocationEvaluator evaluate(stop, regsAtEntry == entryRegs.end() ? nullptr : &regsAtEntry->second,
                                        frameBase);
            for (const auto &[name, index] : VariablesInScope(*dump, function->Index, stop.Pc)) {
                const DwarfOracle::Entry &variable = dump->Entries[size_t(index)];
                auto gdb = stop.Names.find(name);
                if (gdb == stop.Names.end())
                    continue;
                Dwarf_Die die = ELFAPI_GetDie(file, variable.Offset, true);
                ASSERT_NE(die, nullptr);
                const ELF_SYM_LOC location = ELFAPI_GetDieLocationIn(file, die, stop.Pc, DW_AT_location);
                for (U32 i = 0; i < location.Count && i < ELF_LOC_MAX_PIECES; ++i) {
                    throughPointer += location.Pieces[i].Kind == ELF_LOC_MEM_REGISTER_OFFSET &&
                                      location.Pieces[i].InnerKind != ELF_LOC_REGISTER_OFFSET;
                    entryValues += location.Pieces[i].InnerKind == ELF_LOC_ENTRY_VALUE ||
                                   location.Pieces[i].Kind == ELF_LOC_ENTRY_VALUE;
                }
                std::string problem;
                I32 hasConst = 0;
                const U64 constant = ELFAPI_GetAttrValue(die, DW_AT_const_value, &hasConst);
                if (location.Count == 0 && ComputedAt(variable, stop.Pc)) {
                    ++tally.Unresolved;
                    ++tally.Computed;
                } else if (location.Count == 0 && hasConst && GdbScalar(gdb->second)) {
                    // A value the compiler knew: the entry says it, not a place.
                    ++tally.Compared;
                    ++tally.Values;
                    if ((constant & SizeMask(*gdb->second.Size)) != *GdbScalar(gdb->second))
                        problem = "constant " + std::to_string(constant) + ", gdb " + gdb->second.Value;
                } else {
                    problem = CompareVariable(location, evaluate, IsReference(*dump, variable), gdb->second,
                                              &tally);
                }
                if (!problem.empty() && ++tally.Mismatches <= 10)
                    ADD_FAILURE() << name << " (entry 0x" << std::hex << variable.Offset << ") at pc 0x"
                                  << stop.Pc << std::dec << ": " << problem << " [gdb: &=" << std::hex
                                  << gdb->second.Address.value_or(0) << std::dec
                                  << " value=" << gdb->second.Value << "]";
            }
        }
        ELFAPI_Close(file);
        EXPECT_EQ(tally.Mismatches, 0u);
        EXPECT_GE(visited.size(), functions.size()) << Excerpt(run.Text);
        EXPECT_GT(tally.Addresses + tally.Values, 10u) << Excerpt(run.Text);
        EXPECT_LE(tally.Unresolved, tally.Compared) << "too little compared";
        std::cout << path.substr(path.rfind('/') + 1) << ": " << visited.size() << " stops, "
                  << tally.Compared << " compared (" << tally.Addresses << " addresses, " << tally.Values
                  << " values), " << tally.Unresolved << " unresolved\n";
    }
    // The by-reference parameters and VLAs were among them.
    EXPECT_GT(throughPointer, 0u);
    EXPECT_GT(entryValues, 0u);
}

} // namespace
