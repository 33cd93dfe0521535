#pragma once

// Computed values: a short stack program over registers, the values registers held on entry to
// the function, and constants. Optimised code describes a variable whose registers were reused
// by the operations that made it (`sum = a + b` once both parameters are gone is "a's entry
// value plus b's entry value"). A location piece of kind ELF_LOC_COMPUTED_VALUE names its program
// by the number in its Value; programs are kept for the whole process, each distinct one once,
// because a piece is a plain value record that may outlive the file it was read from.

#include "foundation/Types.h"

#include <functional>
#include <vector>

// One step of a program; the stack holds target-address-sized unsigned numbers.
enum ELF_LOC_STEP_OP : U32
{
    ELF_LOC_STEP_CONST = 1,       // push Operand
    ELF_LOC_STEP_REGISTER = 2,    // push the frame's Register plus Operand
    ELF_LOC_STEP_ENTRY_VALUE = 3, // push Register's value on entry to the function plus Operand
    ELF_LOC_STEP_PLUS_CONST = 4,  // top plus Operand
    ELF_LOC_STEP_DUP = 5,
    ELF_LOC_STEP_DROP = 6,
    ELF_LOC_STEP_SWAP = 7,
    ELF_LOC_STEP_OVER = 8,
    ELF_LOC_STEP_NEG = 9,
    ELF_LOC_STEP_NOT = 10,
    // Binary operations: the second entry (below the top) is the left operand.
    ELF_LOC_STEP_ADD = 11,
    ELF_LOC_STEP_SUB = 12,
    ELF_LOC_STEP_MUL = 13,
    ELF_LOC_STEP_DIV = 14, // signed, as DWARF's generic type divides
    ELF_LOC_STEP_MOD = 15,
    ELF_LOC_STEP_AND = 16,
    ELF_LOC_STEP_OR = 17,
    ELF_LOC_STEP_XOR = 18,
    ELF_LOC_STEP_SHL = 19,
    ELF_LOC_STEP_SHR = 20,
    ELF_LOC_STEP_SHRA = 21,
};

struct ELF_LOC_STEP
{
    U32 Op;       // ELF_LOC_STEP_OP
    U32 Register; // target DWARF numbering (register and entry-value steps)
    I64 Operand;
};

enum
{
    ELF_LOC_PROGRAM_MAX_STEPS = 64,      // longer programs are not kept
    ELF_LOC_PROGRAM_MAX_COUNT = 1 << 16, // distinct programs kept per process
};

// Outcome of running a program in a frame.
enum ELF_LOC_PROGRAM_STATUS : I32
{
    ELF_LOC_PROGRAM_VALUE = 0,    // the value was computed
    ELF_LOC_PROGRAM_LOST = 1,     // a register or entry value it needs has no value in the frame
    ELF_LOC_PROGRAM_INVALID = -1, // unknown number, malformed program, or division by zero
};

// Where a running program gets its registers; each returns false when the frame has no value.
struct ELF_LOC_PROGRAM_INPUTS
{
    std::function<bool(U32 dwarfReg, U64 *value)> ReadRegister;
    std::function<bool(U32 dwarfReg, U64 *value)> ReadEntryValue;
};

// Whether the steps form a program that leaves at least one value (checked stack depths, known
// operations, at most ELF_LOC_PROGRAM_MAX_STEPS steps).
bool ElfLocProgram_IsValid(const std::vector<ELF_LOC_STEP> &steps);
// The program's number (1 and above; the same steps give the same number), or 0 when the steps
// are not a valid program or the table is full. Thread-safe.
U64 ElfLocProgram_Intern(const std::vector<ELF_LOC_STEP> &steps);
// The steps of a number; empty for a number that names none. Thread-safe.
std::vector<ELF_LOC_STEP> ElfLocProgram_Steps(U64 number);
// Runs the program `number` on `addressBytes`-wide numbers (4 or 8); the top of the stack is the
// value.
ELF_LOC_PROGRAM_STATUS ElfLocProgram_Run(U64 number, U32 addressBytes, const ELF_LOC_PROGRAM_INPUTS &inputs,
                                         U64 *value);
