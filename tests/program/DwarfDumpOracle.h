#pragma once

// llvm-dwarfdump as an oracle: its `--debug-info --debug-types` output parsed into a tree of
// entries (offset, tag, attributes as text and as resolved values, children). Each file is run
// and parsed once per test process; later loads return the cached tree.

#include "foundation/Types.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace DwarfOracle {

// One entry of a location list: "[low, high): expression", or a line without a range
// ("<default>: ...", base-address lines and the like) kept as text.
struct LocationEntry
{
    bool HasRange = false;
    U64 Low = 0;
    U64 High = 0;
    std::string Expression; // the text after "): ", or the whole line when there is no range
};

struct Attribute
{
    std::string Name; // "DW_AT_name", "DW_AT_unknown_0x2137"...
    std::string Form; // "DW_FORM_strx1" with DumpOptions::ShowForm, else ""
    std::string Text; // everything between the outer parentheses, lines joined with '\n'

    // Resolved values; which ones are set depends on the shape of Text.
    bool HasNumber = false; // a leading number: reference, constant, offset, address
    U64 Number = 0;
    bool HasString = false; // the quoted text: a name, a decl_file path, a referenced entry's name
    std::string String;
    bool IsFlag = false; // "true"
    bool IsLocationList = false;
    std::vector<LocationEntry> Locations;    // entries of a location list
    std::vector<std::pair<U64, U64>> Ranges; // [low, high) of a range list
};

// Where an entry lives: references inside ".debug_types" are offsets into that section.
enum class Section
{
    Info,
    Types
};

struct Entry
{
    U64 Offset = 0;
    Section In = Section::Info;
    std::string Tag; // "DW_TAG_subprogram"
    int Depth = 0;   // 0 for the unit entry
    int Unit = -1;   // index into Dump::Units
    int Parent = -1; // index into Dump::Entries, -1 for a unit entry
    std::vector<int> Children;
    std::vector<Attribute> Attributes;

    const Attribute *Find(const std::string &name) const;
    bool Has(const std::string &name) const { return Find(name) != nullptr; }
    // The quoted value of an attribute ("" when absent or not a string).
    std::string StringOf(const std::string &name) const;
    // The number of an attribute, or `otherwise`.
    U64 NumberOf(const std::string &name, U64 otherwise = 0) const;
};

struct Unit
{
    U64 Offset = 0;
    Section In = Section::Info;
    std::string Kind; // "Compile", "Type", "Partial", "Skeleton"...
    U32 Version = 0;
    std::string UnitType; // "DW_UT_compile" (DWARF 5 only)
    U64 Length = 0;
    U64 TypeSignature = 0; // type units
    U64 TypeOffset = 0;    // type units, relative to the unit
    U64 NextOffset = 0;
    int Root = -1; // the unit entry, index into Dump::Entries
};

struct Dump
{
    bool Ok = false;
    std::string Error; // why Ok is false: the tool is missing, failed or timed out
    // An ARM program ("file format elf32-littlearm" or "elf32-bigarm").
    bool Arm = false;
    std::vector<Unit> Units;
    std::vector<Entry> Entries; // in output order
    std::unordered_map<U64, int> InfoByOffset;
    std::unordered_map<U64, int> TypesByOffset;
    std::unordered_map<U64, int> TypeUnitBySignature; // index into Units

    const Entry *At(Section section, U64 offset) const;
    const Entry *Parent(const Entry &entry) const;
    // The entry an attribute of `from` refers to: a reference into the same section, or a
    // DW_FORM_ref_sig8 signature (the type entry of that type unit). Null when unknown.
    const Entry *Target(const Entry &from, const std::string &attribute) const;
    // Follows DW_AT_abstract_origin and DW_AT_specification (at most 16 steps) until the
    // attribute is found; null when no entry of the chain has it.
    const Attribute *FindThroughOrigins(const Entry &entry, const std::string &name) const;
    // The unit entry's DW_AT_name of the unit holding an entry ("" for none).
    std::string UnitName(const Entry &entry) const;

    // A code address the dump lists (low_pc, high_pc, a range list's bounds) as the address
    // of the code. The dump shows the values as stored; in an ARM program bit 0 of a code
    // address only marks Thumb code, the toolchain's convention for function symbols (nm and
    // gdb's `info symbol` give a Thumb function at its even address), and GNU as copies that
    // bit into DW_AT_low_pc and DW_AT_high_pc of an assembly routine (libgcc's __clzsi2), so
    // bit 0 is cleared there. Other machines keep the value. Never for data addresses.
    U64 CodeAddress(U64 address) const { return Arm ? address & ~1ull : address; }
    // An entry's own code as the debug information gives it: its DW_AT_ranges list when it has
    // one, else its low_pc/high_pc pair (high_pc as the dump shows it, an end address), as code
    // addresses; empty when it has neither. Ranges are not filtered.
    std::vector<std::pair<U64, U64>> CodeRangesOf(const Entry &entry) const;
    // The code ranges of the functions the linker discarded: with --gc-sections GNU ld and lld
    // leave such a function's entry at 0 (lld: at its old offset from 0), over live code. A
    // function starting at 0 counts only when no live code is at 0 (the caller knows from the
    // kept line table); with live code there, nothing is known as discarded.
    std::vector<std::pair<U64, U64>> DiscardedFunctionRanges(bool liveCodeAtZero) const;
};

struct DumpOptions
{
    bool ShowForm = false; // run with --show-form (Attribute::Form set)
};

// The parsed dump of an ELF file (cached per path and options; the pointer stays valid for the
// whole test run). Never null; check Ok.
const Dump *Load(const std::string &path, const DumpOptions &options = DumpOptions());

// Parses llvm-dwarfdump output text (for tests of the parser itself and for callers that ran
// the tool with other options).
Dump Parse(const std::string &text);

// The llvm-dwarfdump program found in PATH ("" when none).
std::string ToolPath();

struct ToolRun
{
    bool Started = false;
    bool TimedOut = false;
    int ExitCode = -1;
    std::string Out; // standard output
};

// Runs an oracle tool (argv[0] found in PATH) with a time-out; standard error is dropped.
// Needs tests/common/ChildProcess (library telvo_test_support).
ToolRun RunTool(const std::vector<std::string> &argv, int timeoutSeconds);

} // namespace DwarfOracle
