/*
 * A single macro list carries the id, mnemonic and operand layout of the 32-bit forms, and the
 * operation enum is generated from it, so a new instruction gets its number and its text from one
 * entry. Raw bytes and a register width go into the decode call, which fills one record with the
 * operation, register numbers and immediates. The operation id is then the key for looking up the
 * mnemonic and the layout string, whose letters say which fields of the record to print and how.
 * The record holds no address, so whoever needs a jump target must supply the address the bytes
 * came from, as the classification step in the plug-in header does.
 */
#pragma once

// RISC-V instruction decoding: RV32 and RV64 base integer, M, A, F, D and C, Zicsr, Zifencei
// and the privileged instructions. Compressed instructions are expanded into the 32-bit
// instruction they stand for, so classification and printing see one form; the compressed
// name is kept for the plain (no pseudo-instruction) text. Pure functions over the bytes:
// no state survives a call.

#include <cstdint>

// Operation id, mnemonic and operand layout of the 32-bit forms. Operand letters:
// d/s/t = rd/rs1/rs2 (integer), D/S/T/R = rd/rs1/rs2/rs3 (floating point), j = signed
// immediate, u = upper immediate (hex), > = shift amount (hex), a = jump target, p = branch
// target, E = CSR, Z = CSR immediate, P/Q = fence predecessor/successor, m = rounding mode
// (shown only when not the default); other characters are copied.
#define RV_OPS(X)                                                                                            \
    X(LUI, "lui", "d,u")                                                                                     \
    X(AUIPC, "auipc", "d,u")                                                                                 \
    X(JAL, "jal", "d,a")                                                                                     \
    X(JALR, "jalr", "d,j(s)")                                                                                \
    X(BEQ, "beq", "s,t,p")                                                                                   \
    X(BNE, "bne", "s,t,p")                                                                                   \
    X(BLT, "blt", "s,t,p")                                                                                   \
    X(BGE, "bge", "s,t,p")                                                                                   \
    X(BLTU, "bltu", "s,t,p")                                                                                 \
    X(BGEU, "bgeu", "s,t,p")                                                                                 \
    X(LB, "lb", "d,j(s)")                                                                                    \
    X(LH, "lh", "d,j(s)")                                                                                    \
    X(LW, "lw", "d,j(s)")                                                                                    \
    X(LD, "ld", "d,j(s)")                                                                                    \
    X(LBU, "lbu", "d,j(s)")                                                                                  \
    X(LHU, "lhu", "d,j(s)")                                                                                  \
    X(LWU, "lwu", "d,j(s)")                                                                                  \
    X(SB, "sb", "t,j(s)")                                                                                    \
    X(SH, "sh", "t,j(s)")                                                                                    \
    X(SW, "sw", "t,j(s)")                                                                                    \
    X(SD, "sd", "t,j(s)")                                                                                    \
    X(ADDI, "addi", "d,s,j")                                                                                 \
    X(SLTI, "slti", "d,s,j")                                                                                 \
    X(SLTIU, "sltiu", "d,s,j")                                                                               \
    X(XORI, "xori", "d,s,j")                                                                                 \
    X(ORI, "ori", "d,s,j")                                                                                   \
    X(ANDI, "andi", "d,s,j")                                                                                 \
    X(SLLI, "slli", "d,s,>")                                                                                 \
    X(SRLI, "srli", "d,s,>")                                                                                 \
    X(SRAI, "srai", "d,s,>")                                                                                 \
    X(ADDIW, "addiw", "d,s,j")                                                                               \
    X(SLLIW, "slliw", "d,s,>")                                                                               \
    X(SRLIW, "srliw", "d,s,>")                                                                               \
    X(SRAIW, "sraiw", "d,s,>")                                                                               \
    X(ADD, "add", "d,s,t")                                                                                   \
    X(SUB, "sub", "d,s,t")                                                                                   \
    X(SLL, "sll", "d,s,t")                                                                                   \
    X(SLT, "slt", "d,s,t")                                                                                   \
    X(SLTU, "sltu", "d,s,t")                                                                                 \
    X(XOR, "xor", "d,s,t")                                                                                   \
    X(SRL, "srl", "d,s,t")                                                                                   \
    X(SRA, "sra", "d,s,t")                                                                                   \
    X(OR, "or", "d,s,t")                                                                                     \
    X(AND, "and", "d,s,t")                                                                                   \
    X(ADDW, "addw", "d,s,t")                                                                                 \
    X(SUBW, "subw", "d,s,t")                                                                                 \
    X(SLLW, "sllw", "d,s,t")                                                                                 \
    X(SRLW, "srlw", "d,s,t")                                                                                 \
    X(SRAW, "sraw", "d,s,t")                                                                                 \
    X(MUL, "mul", "d,s,t")                                                                                   \
    X(MULH, "mulh", "d,s,t")                                                                                 \
    X(MULHSU, "mulhsu", "d,s,t")                                                                             \
    X(MULHU, "mulhu", "d,s,t")                                                                               \
    X(DIV, "div", "d,s,t")                                                                                   \
    X(DIVU, "divu", "d,s,t")                                                                                 \
    X(REM, "rem", "d,s,t")                                                                                   \
    X(REMU, "remu", "d,s,t")                                                                                 \
    X(MULW, "mulw", "d,s,t")                                                                                 \
    X(DIVW, "divw", "d,s,t")                                                                                 \
    X(DIVUW, "divuw", "d,s,t")                                                                               \
    X(REMW, "remw", "d,s,t")                                                                                 \
    X(REMUW, "remuw", "d,s,t")                                                                               \
    X(FENCE, "fence", "P,Q")                                                                                 \
    X(FENCE_TSO, "fence.tso", "")                                                                            \
    X(FENCE_I, "fence.i", "")                                                                                \
    X(ECALL, "ecall", "")                                                                                    \
    X(EBREAK, "ebreak", "")                                                                                  \
    X(URET, "uret", "")                                                                                      \
    X(SRET, "sret", "")                                                                                      \
    X(MRET, "mret", "")                                                                                      \
    X(DRET, "dret", "")                                                                                      \
    X(WFI, "wfi", "")                                                                                        \
    X(SFENCE_VMA, "sfence.vma", "s,t")                                                                       \
    X(CSRRW, "csrrw", "d,E,s")                                                                               \
    X(CSRRS, "csrrs", "d,E,s")                                                                               \
    X(CSRRC, "csrrc", "d,E,s")                                                                               \
    X(CSRRWI, "csrrwi", "d,E,Z")                                                                             \
    X(CSRRSI, "csrrsi", "d,E,Z")                                                                             \
    X(CSRRCI, "csrrci", "d,E,Z")                                                                             \
    X(LR_W, "lr.w", "d,(s)")                                                                                 \
    X(SC_W, "sc.w", "d,t,(s)")                                                                               \
    X(AMOSWAP_W, "amoswap.w", "d,t,(s)")                                                                     \
    X(AMOADD_W, "amoadd.w", "d,t,(s)")                                                                       \
    X(AMOXOR_W, "amoxor.w", "d,t,(s)")                                                                       \
    X(AMOAND_W, "amoand.w", "d,t,(s)")                                                                       \
    X(AMOOR_W, "amoor.w", "d,t,(s)")                                                                         \
    X(AMOMIN_W, "amomin.w", "d,t,(s)")                                                                       \
    X(AMOMAX_W, "amomax.w", "d,t,(s)")                                                                       \
    X(AMOMINU_W, "amominu.w", "d,t,(s)")                                                                     \
    X(AMOMAXU_W, "amomaxu.w", "d,t,(s)")                                                                     \
    X(LR_D, "lr.d", "d,(s)")                                                                                 \
    X(SC_D, "sc.d", "d,t,(s)")                                                                               \
    X(AMOSWAP_D, "amoswap.d", "d,t,(s)")                                                                     \
    X(AMOADD_D, "amoadd.d", "d,t,(s)")                                                                       \
    X(AMOXOR_D, "amoxor.d", "d,t,(s)")                                                                       \
    X(AMOAND_D, "amoand.d", "d,t,(s)")                                                                       \
    X(AMOOR_D, "amoor.d", "d,t,(s)")                                                                         \
    X(AMOMIN_D, "amomin.d", "d,t,(s)")                                                                       \
    X(AMOMAX_D, "amomax.d", "d,t,(s)")                                                                       \
    X(AMOMINU_D, "amominu.d", "d,t,(s)")                                                                     \
    X(AMOMAXU_D, "amomaxu.d", "d,t,(s)")                                                                     \
    X(FLW, "flw", "D,j(s)")                                                                                  \
    X(FLD, "fld", "D,j(s)")                                                                                  \
    X(FSW, "fsw", "T,j(s)")                                                                                  \
    X(FSD, "fsd", "T,j(s)")                                                                                  \
    X(FMADD_S, "fmadd.s", "D,S,T,R,m")                                                                       \
    X(FMSUB_S, "fmsub.s", "D,S,T,R,m")                                                                       \
    X(FNMSUB_S, "fnmsub.s", "D,S,T,R,m")                                                                     \
    X(FNMADD_S, "fnmadd.s", "D,S,T,R,m")                                                                     \
    X(FMADD_D, "fmadd.d", "D,S,T,R,m")                                                                       \
    X(FMSUB_D, "fmsub.d", "D,S,T,R,m")                                                                       \
    X(FNMSUB_D, "fnmsub.d", "D,S,T,R,m")                                                                     \
    X(FNMADD_D, "fnmadd.d", "D,S,T,R,m")                                                                     \
    X(FADD_S, "fadd.s", "D,S,T,m")                                                                           \
    X(FSUB_S, "fsub.s", "D,S,T,m")                                                                           \
    X(FMUL_S, "fmul.s", "D,S,T,m")                                                                           \
    X(FDIV_S, "fdiv.s", "D,S,T,m")                                                                           \
    X(FSQRT_S, "fsqrt.s", "D,S,m")                                                                           \
    X(FSGNJ_S, "fsgnj.s", "D,S,T")                                                                           \
    X(FSGNJN_S, "fsgnjn.s", "D,S,T")                                                                         \
    X(FSGNJX_S, "fsgnjx.s", "D,S,T")                                                                         \
    X(FMIN_S, "fmin.s", "D,S,T")                                                                             \
    X(FMAX_S, "fmax.s", "D,S,T")                                                                             \
    X(FCVT_W_S, "fcvt.w.s", "d,S,m")                                                                         \
    X(FCVT_WU_S, "fcvt.wu.s", "d,S,m")                                                                       \
    X(FCVT_L_S, "fcvt.l.s", "d,S,m")                                                                         \
    X(FCVT_LU_S, "fcvt.lu.s", "d,S,m")                                                                       \
    X(FMV_X_W, "fmv.x.w", "d,S")                                                                             \
    X(FEQ_S, "feq.s", "d,S,T")                                                                               \
    X(FLT_S, "flt.s", "d,S,T")                                                                               \
    X(FLE_S, "fle.s", "d,S,T")                                                                               \
    X(FCLASS_S, "fclass.s", "d,S")                                                                           \
    X(FCVT_S_W, "fcvt.s.w", "D,s,m")                                                                         \
    X(FCVT_S_WU, "fcvt.s.wu", "D,s,m")                                                                       \
    X(FCVT_S_L, "fcvt.s.l", "D,s,m")                                                                         \
    X(FCVT_S_LU, "fcvt.s.lu", "D,s,m")                                                                       \
    X(FMV_W_X, "fmv.w.x", "D,s")                                                                             \
    X(FADD_D, "fadd.d", "D,S,T,m")                                                                           \
    X(FSUB_D, "fsub.d", "D,S,T,m")                                                                           \
    X(FMUL_D, "fmul.d", "D,S,T,m")                                                                           \
    X(FDIV_D, "fdiv.d", "D,S,T,m")                                                                           \
    X(FSQRT_D, "fsqrt.d", "D,S,m")                                                                           \
    X(FSGNJ_D, "fsgnj.d", "D,S,T")                                                                           \
    X(FSGNJN_D, "fsgnjn.d", "D,S,T")                                                                         \
    X(FSGNJX_D, "fsgnjx.d", "D,S,T")                                                                         \
    X(FMIN_D, "fmin.d", "D,S,T")                                                                             \
    X(FMAX_D, "fmax.d", "D,S,T")                                                                             \
    X(FCVT_S_D, "fcvt.s.d", "D,S,m")                                                                         \
    X(FCVT_D_S, "fcvt.d.s", "D,S,m")                                                                         \
    X(FEQ_D, "feq.d", "d,S,T")                                                                               \
    X(FLT_D, "flt.d", "d,S,T")                                                                               \
    X(FLE_D, "fle.d", "d,S,T")                                                                               \
    X(FCLASS_D, "fclass.d", "d,S")                                                                           \
    X(FCVT_W_D, "fcvt.w.d", "d,S,m")                                                                         \
    X(FCVT_WU_D, "fcvt.wu.d", "d,S,m")                                                                       \
    X(FCVT_L_D, "fcvt.l.d", "d,S,m")                                                                         \
    X(FCVT_LU_D, "fcvt.lu.d", "d,S,m")                                                                       \
    X(FMV_X_D, "fmv.x.d", "d,S")                                                                             \
    X(FCVT_D_W, "fcvt.d.w", "D,s,m")                                                                         \
    X(FCVT_D_WU, "fcvt.d.wu", "D,s,m")                                                                       \
    X(FCVT_D_L, "fcvt.d.l", "D,s,m")                                                                         \
    X(FCVT_D_LU, "fcvt.d.lu", "D,s,m")                                                                       \
    X(FMV_D_X, "fmv.d.x", "D,s")

// Ids come from the position in RV_OPS: LUI is 1, AUIPC 2, JAL 3, JALR 4 and BEQ 5. Inserting an
// entry in the middle renumbers what follows, so no id may be stored or compared as a bare number.
// The expansion here uses the id column and ignores the other two; the helper macro is undefined
// afterwards so that the list can be expanded again with another one. RV_OP_COUNT follows the last
// entry and is therefore one more than the number of instructions, which is the size an array
// indexed by RvOp needs.
enum RvOp : uint16_t
{
    // Zero is kept out of the list, so a zero-filled RvInst reads as unknown and not as a real
    // instruction. The same offset matters for tables: an array made by expanding RV_OPS alone
    // would start with LUI at index 0 and be off by one against the enum, so it needs a slot for
    // this value first.
    RV_OP_UNKNOWN = 0,
#define RV_OP_ENUM(id, name, format) RV_OP_##id,
    RV_OPS(RV_OP_ENUM)
#undef RV_OP_ENUM
        RV_OP_COUNT
};

// Register numbers of the ABI roles the analysis looks for.
constexpr uint8_t kRvRegZero = 0;
// x1 is the standard link register. A jal or jalr with rd = 1 is a call, and jalr with rd = 0 and
// rs1 = 1 is a return: 0x00008067 decodes to rd 0, rs1 1, immediate 0, which is "ret".
constexpr uint8_t kRvRegRa = 1;
// x2 is the stack pointer by calling convention; the base hardware does not treat it specially, so
// a stack change shows up as ordinary arithmetic on it. For example 0xFF010113 is addi with rd =
// 2, rs1 = 2 and immediate -16, which opens a 16-byte frame. The value has to agree with
// RV_REG_NUM_SP in the plug-in header, which numbers the same register for the host.
constexpr uint8_t kRvRegSp = 2;
// x5 is the alternate link register of the RISC-V calling convention. Helper routines that save
// and restore registers are called with jal t0 so that ra stays intact, and they come back with a
// jump through t0. Code that looks at ra alone would take such a call for a plain jump.
constexpr uint8_t kRvRegT0 = 5;

// One record serves 16-bit and 32-bit instructions. The halfword 0x1141 (c.addi sp,-16) gives
// length 2, op RV_OP_ADDI, rd 2, rs1 2 and imm -16, the same operands as the 32-bit addi
// sp,sp,-16; raw, length and the two compressed text fields tell them apart. Which operand fields
// have a meaning depends on op, so look at op or its layout string before using one. The members
// have no initialisers: a local RvInst holds indeterminate values until it is filled.
struct RvInst
{
    // For a compressed instruction these are the original 16 bits, not the expansion. The bytes 41
    // 11 read as 0x1141, and picking out rd or rs1 at the 32-bit positions would give nonsense;
    // use the decoded fields instead.
    uint32_t raw;    // the instruction bits (16-bit forms in the low half)
    // The low bits of the first halfword decide. 0x1141 ends in binary 01, and anything but 11
    // there means 2 bytes. 0x0113 ends in 11 with bits 4 to 2 equal to 100, so it is 4 bytes.
    // 0x001F has 111 in those bits and starts a longer encoding, hence 0. A loop that steps
    // through code by this value must handle 0 itself, or it stays at the same address for good.
    // An unknown instruction still carries its length, so a listing can step over it.
    uint32_t length; // 2 or 4; 0 when the bytes start a longer (48-bit+) encoding
    // For compressed code this is the operation of the expansion: c.addi16sp arrives as RV_OP_ADDI
    // and c.lwsp as RV_OP_LW. A test for one operation therefore covers both sizes, and length
    // must be checked as well where the size matters.
    RvOp op;         // RV_OP_UNKNOWN when the bits are no instruction we know
    // Plain numbers from 0 to 31 that do not say which register file they mean; the letter case in
    // the layout of op does. In flw ("D,j(s)") rd is a floating-point register while rs1 is an
    // integer one. To get a core register number, an integer register is used as it is, whereas a
    // floating-point one is added to RV_REG_NUM_F0: x10 is 10, but f10 is 33 + 10 = 43. Stores and
    // branches have no destination, so rd must not be taken as a written register there. rs3
    // belongs to the fused multiply-add group, the entries with R in their layout.
    uint8_t rd, rs1, rs2, rs3;
    // Meaningful for operations whose layout has an m. Values 0 to 4 fix the mode in the
    // instruction itself, for example 1 rounds towards zero, as a C cast from float to int
    // requires; 7 takes the mode from the fcsr register at run time. Operations such as fsgnj.s or
    // feq.s use the same three instruction bits to select the operation, so they have no rounding
    // mode to show.
    uint8_t rm;          // floating-point rounding mode (7 = dynamic)
    // Ordering bits of the atomic instructions, taken from instruction bits 26 (aq) and 25 (rl),
    // so 3 means both. The mnemonics in RV_OPS do not include the suffix. With it the longest name
    // is 9 characters of "amomaxu.w" plus 5 of ".aqrl", which is the 14 reported as MaxMnemonicLen
    // in the static information; a longer mnemonic in the list means raising that number too.
    uint8_t aqrl;        // bit 1 aq, bit 0 rl
    // For lui a0,0x12345 this is 0x12345000, already shifted, so it must not be shifted again. For
    // jal and the branches it is an offset from the instruction's own address, since the decoder
    // is never told that address: imm -8 at 0x1000 leads to 0xFF8. On a 32-bit core the sum has to
    // be cut to 32 bits, because adding -4 to address 0 in 64 bits gives a value far outside the
    // address space.
    int64_t imm;         // sign-extended immediate; full value for lui/auipc
    // Two unrelated meanings share this field, so check op before looking up a CSR name. A CSR
    // number has 12 bits, for example 0x341 for mepc. For a fence each half is a set of four bits,
    // with input 8, output 4, read 2 and write 1: fence rw,rw is 3 << 4 | 3 = 0x33, and fence rw,w
    // is 0x31.
    uint32_t csr;        // CSR number for Zicsr; fence: pred << 4 | succ
    // Kept because the expansion cannot be turned back into a name: c.addi, c.li, c.nop and
    // c.addi16sp all become addi. Test it for null before printing; null means that the name comes
    // from op.
    const char *cName;   // compressed mnemonic ("c.addi16sp"), null for 32-bit forms
    // Needed separately because many compressed forms name a register once that the expansion
    // names twice. c.addi sp,-16 has two operands, while the "d,s,j" of addi would print three.
    // Use it together with cName, never with the mnemonic of op.
    const char *cFormat; // its operand layout in the letters above
};

// Length of the instruction whose first halfword is hw: 2, 4, or 0 for longer encodings.
uint32_t RvDecode_LengthOf(uint16_t hw);

// Decodes the instruction in bytes (little-endian, avail bytes readable) for xlen 32 or 64.
// 0 decoded; 1 not an instruction we know (length still set); -1 too few bytes.
int RvDecode_Inst(const uint8_t *bytes, uint32_t avail, int xlen, RvInst *out);

// Gives the name column of RV_OPS for op. As it sees only the operation and not the decoded
// record, it cannot return a compressed name or add the .aq, .rl or .aqrl suffix; the caller takes
// those from cName and aqrl.
const char *RvDecode_Mnemonic(RvOp op);
// Gives the layout column of RV_OPS, to be walked character by character against an RvInst. For sw
// with rs2 1, imm 12 and rs1 2, "t,j(s)" becomes ra,12(sp). Case matters, since d and D name
// different register files. Instructions without operands, such as ecall, have an empty string
// here, so the mnemonic stands alone. In layouts ending in ",m" the comma belongs to the optional
// rounding mode: copying it when the mode is not shown would leave a trailing comma.
const char *RvDecode_Format(RvOp op);
