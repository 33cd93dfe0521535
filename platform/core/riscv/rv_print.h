#pragma once

// RISC-V instruction text: mnemonic and operands in the assembler's syntax, ABI or numeric
// register names, pseudo-instructions (li, mv, ret, j, beqz, csrr, ...) unless plain text is
// asked for, CSR names.

#include "platform/core/riscv/rv_decode.h"

#include <cstddef>
#include <cstdint>

struct RvPrintOptions
{
    int xlen;          // 32 or 64: width of computed targets
    bool numericNames; // x10 / f10 instead of a0 / fa0
    bool noPseudo;     // the instruction as encoded: "c.addi16sp sp,-32", "jalr zero,0(ra)"
};

// Target of a direct jump or branch at address; false when the instruction has none.
bool RvPrint_DirectTarget(const RvInst *inst, uint64_t address, int xlen, uint64_t *target);

// Mnemonic and operand text (targets as 0x%08llx); 0 written, -1 when a buffer is too small
// (the texts are then cut but terminated).
int RvPrint_Inst(const RvInst *inst, uint64_t address, const RvPrintOptions *options, char *mnemonic,
                 size_t mnemonicSize, char *operands, size_t operandsSize);

const char *RvPrint_IntRegName(uint32_t reg, bool numeric);   // reg 0..31
const char *RvPrint_FloatRegName(uint32_t reg, bool numeric); // reg 0..31
// Name of a CSR ("mstatus"); null when the number has none.
const char *RvPrint_CsrName(uint32_t csr);
// CSR number of a name (case-insensitive); -1 when unknown.
int RvPrint_CsrNumber(const char *name);
