// RISC-V decoder: bit fields to RvInst. Compressed forms expand to their 32-bit equivalents.

#include "platform/core/riscv/rv_decode.h"

#include <cstring>

namespace {

// Text shown for one operation: the mnemonic and an operand format string. The format letters are
// not interpreted in the decoder; RvDecode_Format just hands them out.
struct OpInfo
{
    const char *name;
    const char *format;
};

// Indexed directly by RvOp, so the rows must stand in the order of the enum values. Row 0 is
// ".insn", the name for a word that did not decode; the rest come from the RV_OPS list, so a new
// operation belongs there and not in this table.
const OpInfo kOps[RV_OP_COUNT] = {{".insn", ""},
#define RV_OP_INFO(id, name, format) {name, format},
                                  RV_OPS(RV_OP_INFO)
#undef RV_OP_INFO
};

// Extracts bits hi..lo inclusive, right-aligned. The field must be narrower than 32 bits, because
// the mask is built with a 32-bit shift by its width. For w = 0x4501, bits(w, 15, 13) is 2 and
// bits(w, 11, 7) is 10.
inline uint32_t bits(uint32_t w, int hi, int lo)
{
    return (w >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

// Treats the low width bits as two's complement; width must be 1 to 64. Flipping the sign bit and
// then subtracting it carries the sign upwards: for width 6, 0x3F ^ 0x20 = 0x1F, and 0x1F - 0x20 =
// -1.
inline int64_t signExtend(uint64_t value, int width)
{
    uint64_t m = 1ull << (width - 1);
    // Width 64 needs its own mask because shifting a 64-bit value by 64 is undefined.
    value &= (width == 64) ? ~0ull : ((1ull << width) - 1);
    return (int64_t)((value ^ m) - m);
}

// Leaves raw, length, rm, rs3, csr and aqrl alone, so callers fill those separately, and those
// that depend on the operation are written after this call.
void set(RvInst *in, RvOp op, uint8_t rd, uint8_t rs1, uint8_t rs2, int64_t imm)
{
    in->op = op;
    in->rd = rd;
    in->rs1 = rs1;
    in->rs2 = rs2;
    in->imm = imm;
}

// Compressed: c.name and its own operand layout over the expanded fields.
void setC(RvInst *in, const char *name, const char *format, RvOp op, uint8_t rd, uint8_t rs1, uint8_t rs2,
          int64_t imm)
{
    set(in, op, rd, rs1, rs2, imm);
    // Setting these marks the instruction as compressed; for 32-bit forms both stay null from the
    // memset in RvDecode_Inst.
    in->cName = name;
    in->cFormat = format;
}

// ---- 16-bit forms

int decodeCompressed(uint32_t w, int xlen, RvInst *in)
{
    // Returns 0 when decoded and 1 for a reserved encoding. Each reserved case returns before setC
    // is called, so the caller's cleared RvInst is still untouched then.
    const uint32_t quadrant = w & 3;
    const uint32_t funct3 = bits(w, 15, 13);
    const uint8_t rdFull = (uint8_t)bits(w, 11, 7);
    const uint8_t rs2Full = (uint8_t)bits(w, 6, 2);
    // The three-bit register fields reach only x8 to x15, hence the added 8; a field of 2 means
    // x10.
    const uint8_t rdP = (uint8_t)(8 + bits(w, 4, 2));  // rd' / rs2'
    const uint8_t rs1P = (uint8_t)(8 + bits(w, 9, 7)); // rs1' / rd'
    // RV32 and RV64 give some of the same bit patterns different meanings, so the width selects
    // the instruction as well as its validity.
    const bool rv64 = xlen == 64;
    // Offsets of the loads and stores, scaled by their access size.
    const uint32_t offW = (bits(w, 12, 10) << 3) | (bits(w, 6, 6) << 2) | (bits(w, 5, 5) << 6);
    // The offset bits are scattered over the halfword, and each shift puts a piece back at its
    // weight. The doubleword variants have no bit 2 and the word variants no bits 1 and 0, so
    // every offset is a multiple of the access size. In 0x4510 (c.lw a2,8(a0)) bits 12..10 are 1,
    // which gives 1 << 3 = 8.
    const uint32_t offD = (bits(w, 12, 10) << 3) | (bits(w, 6, 5) << 6);
    const uint32_t offLwsp = (bits(w, 12, 12) << 5) | (bits(w, 6, 4) << 2) | (bits(w, 3, 2) << 6);
    const uint32_t offLdsp = (bits(w, 12, 12) << 5) | (bits(w, 6, 5) << 3) | (bits(w, 4, 2) << 6);
    // Stores relative to sp have their own layouts, because bits 6..2 hold the full rs2 number and
    // the offset has to fit in bits 12..7.
    const uint32_t offSwsp = (bits(w, 12, 9) << 2) | (bits(w, 8, 7) << 6);
    const uint32_t offSdsp = (bits(w, 12, 10) << 3) | (bits(w, 9, 7) << 6);
    // The same six bits serve as a signed immediate here and as an unsigned shift amount in shamt.
    const int64_t imm6 = signExtend((bits(w, 12, 12) << 5) | bits(w, 6, 2), 6);
    const uint32_t shamt = (bits(w, 12, 12) << 5) | bits(w, 6, 2);

    if (quadrant == 0) {
        switch (funct3) {
        case 0: {
            // Unsigned and a multiple of 4. For 0x0808 bits 12..11 are 1 and the other pieces 0,
            // so nzuimm is 16; rd' is 8 + 2, giving addi a0,sp,16.
            uint32_t nzuimm =
                (bits(w, 12, 11) << 4) | (bits(w, 10, 7) << 6) | (bits(w, 6, 6) << 2) | (bits(w, 5, 5) << 3);
            if (nzuimm == 0)
                return 1; // includes the all-zero halfword, defined illegal
            setC(in, "c.addi4spn", "d,s,j", RV_OP_ADDI, rdP, kRvRegSp, 0, nzuimm);
            return 0;
        }
        case 1:
            setC(in, "c.fld", "D,j(s)", RV_OP_FLD, rdP, rs1P, 0, offD);
            return 0;
        case 2:
            setC(in, "c.lw", "d,j(s)", RV_OP_LW, rdP, rs1P, 0, offW);
            return 0;
        // This slot is c.ld on RV64 and c.flw on RV32, so both the register file and the offset
        // scaling change with xlen. Slot 7 pairs c.sd and c.fsw in the same way.
        case 3:
            if (rv64)
                setC(in, "c.ld", "d,j(s)", RV_OP_LD, rdP, rs1P, 0, offD);
            else
                setC(in, "c.flw", "D,j(s)", RV_OP_FLW, rdP, rs1P, 0, offW);
            return 0;
        case 5:
            setC(in, "c.fsd", "T,j(s)", RV_OP_FSD, 0, rs1P, rdP, offD);
            return 0;
        case 6:
            setC(in, "c.sw", "t,j(s)", RV_OP_SW, 0, rs1P, rdP, offW);
            return 0;
        case 7:
            if (rv64)
                setC(in, "c.sd", "t,j(s)", RV_OP_SD, 0, rs1P, rdP, offD);
            else
                setC(in, "c.fsw", "T,j(s)", RV_OP_FSW, 0, rs1P, rdP, offW);
            return 0;
        // Only funct3 4 gets here; it is reserved.
        default:
            return 1;
        }
    }

    if (quadrant == 1) {
        switch (funct3) {
        // Register 0 as destination selects c.nop whatever the immediate is; imm6 is still kept in
        // imm although the c.nop format shows no operands.
        case 0:
            if (rdFull == 0)
                setC(in, "c.nop", "", RV_OP_ADDI, 0, 0, 0, imm6);
            else
                setC(in, "c.addi", "d,j", RV_OP_ADDI, rdFull, rdFull, 0, imm6);
            return 0;
        // RV32 has c.jal here, linking through ra; RV64 reuses the encoding for c.addiw, where rd
        // 0 is reserved.
        case 1:
            if (!rv64) {
                int64_t off =
                    signExtend((bits(w, 12, 12) << 11) | (bits(w, 11, 11) << 4) | (bits(w, 10, 9) << 8) |
                                   (bits(w, 8, 8) << 10) | (bits(w, 7, 7) << 6) | (bits(w, 6, 6) << 7) |
                                   (bits(w, 5, 3) << 1) | (bits(w, 2, 2) << 5),
                               12);
                setC(in, "c.jal", "a", RV_OP_JAL, kRvRegRa, 0, 0, off);
                return 0;
            }
            if (rdFull == 0)
                return 1;
            setC(in, "c.addiw", "d,j", RV_OP_ADDIW, rdFull, rdFull, 0, imm6);
            return 0;
        // Expands to addi rd,x0,imm: 0x4501 has rd 10 and immediate 0, so it is li a0,0.
        case 2:
            setC(in, "c.li", "d,j", RV_OP_ADDI, rdFull, 0, 0, imm6);
            return 0;
        case 3:
            // Destination sp turns c.lui into c.addi16sp, which has a different immediate layout
            // in multiples of 16. For 0x7139 the pieces are 0x200, 0x40 and 0x180, together 0x3C0,
            // which sign-extends from 10 bits to -64.
            if (rdFull == kRvRegSp) {
                int64_t imm =
                    signExtend((bits(w, 12, 12) << 9) | (bits(w, 6, 6) << 4) | (bits(w, 5, 5) << 6) |
                                   (bits(w, 4, 3) << 7) | (bits(w, 2, 2) << 5),
                               10);
                if (imm == 0)
                    return 1;
                setC(in, "c.addi16sp", "d,j", RV_OP_ADDI, kRvRegSp, kRvRegSp, 0, imm);
                return 0;
            } else {
                // The immediate is stored already shifted left by 12, the same scale as immU in
                // decodeFull, so LUI means the same in both forms. Six one bits give 0x3F000,
                // which becomes -0x1000.
                int64_t imm = signExtend((bits(w, 12, 12) << 17) | (bits(w, 6, 2) << 12), 18);
                if (imm == 0)
                    return 1;
                setC(in, "c.lui", "d,u", RV_OP_LUI, rdFull, 0, 0, imm);
                return 0;
            }
        case 4: {
            uint32_t funct2 = bits(w, 11, 10);
            if (funct2 == 0 || funct2 == 1) {
                // Shift amounts of 32 and more exist only on RV64, so bit 12 must be clear on
                // RV32.
                if (!rv64 && (shamt & 0x20))
                    return 1;
                if (funct2 == 0)
                    setC(in, "c.srli", "d,>", RV_OP_SRLI, rs1P, rs1P, 0, shamt);
                else
                    setC(in, "c.srai", "d,>", RV_OP_SRAI, rs1P, rs1P, 0, shamt);
                return 0;
            }
            if (funct2 == 2) {
                setC(in, "c.andi", "d,j", RV_OP_ANDI, rs1P, rs1P, 0, imm6);
                return 0;
            }
            // Bits 6..5 choose the operation and bit 12 the group: clear for the four full-width
            // operations, set for the RV64 word operations, of which just the first two are
            // defined.
            uint32_t sub = bits(w, 6, 5);
            if (!bits(w, 12, 12)) {
                static const char *const names[4] = {"c.sub", "c.xor", "c.or", "c.and"};
                static const RvOp ops[4] = {RV_OP_SUB, RV_OP_XOR, RV_OP_OR, RV_OP_AND};
                setC(in, names[sub], "d,t", ops[sub], rs1P, rs1P, rdP, 0);
                return 0;
            }
            if (!rv64 || sub > 1)
                return 1;
            setC(in, sub == 0 ? "c.subw" : "c.addw", "d,t", sub == 0 ? RV_OP_SUBW : RV_OP_ADDW, rs1P, rs1P,
                 rdP, 0);
            return 0;
        }
        case 5: {
            // Same bit layout as c.jal. For 0xBFF5 the pieces add up to 0xFFC, which sign-extends
            // from 12 bits to -4.
            int64_t off =
                signExtend((bits(w, 12, 12) << 11) | (bits(w, 11, 11) << 4) | (bits(w, 10, 9) << 8) |
                               (bits(w, 8, 8) << 10) | (bits(w, 7, 7) << 6) | (bits(w, 6, 6) << 7) |
                               (bits(w, 5, 3) << 1) | (bits(w, 2, 2) << 5),
                           12);
            setC(in, "c.j", "a", RV_OP_JAL, 0, 0, 0, off);
            return 0;
        }
        default: { // 6 c.beqz, 7 c.bnez
            // Only rs1' is encoded; rs2 is passed as 0, so the expanded branch compares against
            // x0.
            int64_t off = signExtend((bits(w, 12, 12) << 8) | (bits(w, 11, 10) << 3) | (bits(w, 6, 5) << 6) |
                                         (bits(w, 4, 3) << 1) | (bits(w, 2, 2) << 5),
                                     9);
            if (funct3 == 6)
                setC(in, "c.beqz", "s,p", RV_OP_BEQ, 0, rs1P, 0, off);
            else
                setC(in, "c.bnez", "s,p", RV_OP_BNE, 0, rs1P, 0, off);
            return 0;
        }
        }
    }

    // quadrant 2
    switch (funct3) {
    case 0:
        if (!rv64 && (shamt & 0x20))
            return 1;
        setC(in, "c.slli", "d,>", RV_OP_SLLI, rdFull, rdFull, 0, shamt);
        return 0;
    case 1:
        setC(in, "c.fldsp", "D,j(s)", RV_OP_FLD, rdFull, kRvRegSp, 0, offLdsp);
        return 0;
    case 2:
        // Loading into x0 is reserved for c.lwsp and c.ldsp. The floating-point loads have no such
        // check because f0 is an ordinary register.
        if (rdFull == 0)
            return 1;
        setC(in, "c.lwsp", "d,j(s)", RV_OP_LW, rdFull, kRvRegSp, 0, offLwsp);
        return 0;
    case 3:
        if (rv64) {
            if (rdFull == 0)
                return 1;
            setC(in, "c.ldsp", "d,j(s)", RV_OP_LD, rdFull, kRvRegSp, 0, offLdsp);
        } else {
            setC(in, "c.flwsp", "D,j(s)", RV_OP_FLW, rdFull, kRvRegSp, 0, offLwsp);
        }
        return 0;
    case 4:
        // Five instructions share this slot. Bit 12, then rs2 = 0, then rd = 0 separate them: with
        // bit 12 clear c.jr and c.mv, with it set c.ebreak, c.jalr and c.add. A jump has rs2 = 0,
        // and its source register sits in the rd field.
        if (!bits(w, 12, 12)) {
            if (rs2Full == 0) {
                if (rdFull == 0)
                    return 1;
                setC(in, "c.jr", "s", RV_OP_JALR, 0, rdFull, 0, 0);
            } else {
                // Expands to add rd,x0,rs2, so rs1 is 0 rather than rd as in c.add.
                setC(in, "c.mv", "d,t", RV_OP_ADD, rdFull, 0, rs2Full, 0);
            }
            return 0;
        }
        if (rs2Full == 0) {
            if (rdFull == 0)
                setC(in, "c.ebreak", "", RV_OP_EBREAK, 0, 0, 0, 0);
            else
                setC(in, "c.jalr", "s", RV_OP_JALR, kRvRegRa, rdFull, 0, 0);
            return 0;
        }
        setC(in, "c.add", "d,t", RV_OP_ADD, rdFull, rdFull, rs2Full, 0);
        return 0;
    case 5:
        setC(in, "c.fsdsp", "T,j(s)", RV_OP_FSD, 0, kRvRegSp, rs2Full, offSdsp);
        return 0;
    case 6:
        setC(in, "c.swsp", "t,j(s)", RV_OP_SW, 0, kRvRegSp, rs2Full, offSwsp);
        return 0;
    // Only funct3 7 is left here.
    default:
        if (rv64)
            setC(in, "c.sdsp", "t,j(s)", RV_OP_SD, 0, kRvRegSp, rs2Full, offSdsp);
        else
            setC(in, "c.fswsp", "T,j(s)", RV_OP_FSW, 0, kRvRegSp, rs2Full, offSwsp);
        return 0;
    }
}

// ---- 32-bit forms

RvOp amoOp(uint32_t funct5, bool dword)
{
    // The caller has already checked the access width; funct5 values without an entry become
    // RV_OP_UNKNOWN, which the caller rejects.
    switch (funct5) {
    case 0x02:
        return dword ? RV_OP_LR_D : RV_OP_LR_W;
    case 0x03:
        return dword ? RV_OP_SC_D : RV_OP_SC_W;
    case 0x01:
        return dword ? RV_OP_AMOSWAP_D : RV_OP_AMOSWAP_W;
    case 0x00:
        return dword ? RV_OP_AMOADD_D : RV_OP_AMOADD_W;
    case 0x04:
        return dword ? RV_OP_AMOXOR_D : RV_OP_AMOXOR_W;
    case 0x0C:
        return dword ? RV_OP_AMOAND_D : RV_OP_AMOAND_W;
    case 0x08:
        return dword ? RV_OP_AMOOR_D : RV_OP_AMOOR_W;
    case 0x10:
        return dword ? RV_OP_AMOMIN_D : RV_OP_AMOMIN_W;
    case 0x14:
        return dword ? RV_OP_AMOMAX_D : RV_OP_AMOMAX_W;
    case 0x18:
        return dword ? RV_OP_AMOMINU_D : RV_OP_AMOMINU_W;
    case 0x1C:
        return dword ? RV_OP_AMOMAXU_D : RV_OP_AMOMAXU_W;
    default:
        return RV_OP_UNKNOWN;
    }
}

// OP-FP (opcode 0x53); fmt is bit 25 (0 single, 1 double).
RvOp opFp(uint32_t funct7, uint32_t funct3, uint32_t rs2, bool rv64, bool *usesRm)
{
    // Shifting funct7 right by one leaves bit 26 as the lowest bit of the switch value. All the
    // case values are even, so a format with bit 26 set falls to the default and is rejected.
    const bool d = funct7 & 1;
    *usesRm = false;
    switch (funct7 >> 1) {
    case 0x00:
        *usesRm = true;
        return d ? RV_OP_FADD_D : RV_OP_FADD_S;
    case 0x02:
        *usesRm = true;
        return d ? RV_OP_FSUB_D : RV_OP_FSUB_S;
    case 0x04:
        *usesRm = true;
        return d ? RV_OP_FMUL_D : RV_OP_FMUL_S;
    case 0x06:
        *usesRm = true;
        return d ? RV_OP_FDIV_D : RV_OP_FDIV_S;
    case 0x16:
        *usesRm = true;
        return rs2 != 0 ? RV_OP_UNKNOWN : d ? RV_OP_FSQRT_D : RV_OP_FSQRT_S;
    case 0x08:
        if (funct3 > 2)
            return RV_OP_UNKNOWN;
        // Adding funct3 relies on the enum listing the sign-injection operations consecutively in
        // funct3 order; FMIN and FMAX below depend on the same.
        return d ? (RvOp)(RV_OP_FSGNJ_D + funct3) : (RvOp)(RV_OP_FSGNJ_S + funct3);
    case 0x0A:
        if (funct3 > 1)
            return RV_OP_UNKNOWN;
        return d ? (RvOp)(RV_OP_FMIN_D + funct3) : (RvOp)(RV_OP_FMIN_S + funct3);
    case 0x10:
        *usesRm = true;
        // The rs2 field names the source format, so only single from double and double from single
        // are accepted.
        if (!d && rs2 == 1)
            return RV_OP_FCVT_S_D;
        if (d && rs2 == 0)
            return RV_OP_FCVT_D_S;
        return RV_OP_UNKNOWN;
    case 0x28: {
        // Here funct3 selects the comparison and is no rounding mode, so usesRm stays false.
        static const RvOp s[3] = {RV_OP_FLE_S, RV_OP_FLT_S, RV_OP_FEQ_S};
        static const RvOp dd[3] = {RV_OP_FLE_D, RV_OP_FLT_D, RV_OP_FEQ_D};
        if (funct3 > 2)
            return RV_OP_UNKNOWN;
        return d ? dd[funct3] : s[funct3];
    }
    case 0x30:
        *usesRm = true;
        // The rs2 field selects the integer type: 0 and 1 are signed and unsigned 32-bit, 2 and 3
        // the 64-bit pair, which needs RV64. Adding it to the first operation requires the enum to
        // keep that order.
        if (rs2 > 3 || (!rv64 && rs2 > 1))
            return RV_OP_UNKNOWN;
        return d ? (RvOp)(RV_OP_FCVT_W_D + rs2) : (RvOp)(RV_OP_FCVT_W_S + rs2);
    case 0x34:
        *usesRm = true;
        if (rs2 > 3 || (!rv64 && rs2 > 1))
            return RV_OP_UNKNOWN;
        return d ? (RvOp)(RV_OP_FCVT_D_W + rs2) : (RvOp)(RV_OP_FCVT_S_W + rs2);
    case 0x38:
        if (rs2 != 0)
            return RV_OP_UNKNOWN;
        if (funct3 == 1)
            return d ? RV_OP_FCLASS_D : RV_OP_FCLASS_S;
        // Moving a whole double to or from an integer register needs 64-bit registers, so the D
        // forms are refused on RV32.
        if (funct3 != 0 || (d && !rv64))
            return RV_OP_UNKNOWN;
        return d ? RV_OP_FMV_X_D : RV_OP_FMV_X_W;
    case 0x3C:
        if (rs2 != 0 || funct3 != 0 || (d && !rv64))
            return RV_OP_UNKNOWN;
        return d ? RV_OP_FMV_D_X : RV_OP_FMV_W_X;
    default:
        return RV_OP_UNKNOWN;
    }
}

// Returns 0 when decoded and 1 otherwise. Fields and immediates are extracted up front for every
// format, and the opcode then decides which of them mean anything.
int decodeFull(uint32_t w, int xlen, RvInst *in)
{
    const bool rv64 = xlen == 64;
    const uint32_t opcode = bits(w, 6, 0);
    const uint8_t rd = (uint8_t)bits(w, 11, 7);
    const uint8_t rs1 = (uint8_t)bits(w, 19, 15);
    const uint8_t rs2 = (uint8_t)bits(w, 24, 20);
    const uint32_t funct3 = bits(w, 14, 12);
    const uint32_t funct7 = bits(w, 31, 25);
    const int64_t immI = signExtend(w >> 20, 12);
    // The immediate is split so that rs1 and rs2 keep their positions. For 0x00112623 the upper
    // part is 0 and bits 11..7 are 12, giving sw ra,12(sp).
    const int64_t immS = signExtend((bits(w, 31, 25) << 5) | bits(w, 11, 7), 12);
    // Bit 0 is not encoded, since branch targets are even. 0xFE000EE3 assembles to 0x1FFC, which
    // as a 13-bit value is -4.
    const int64_t immB = signExtend(
        (bits(w, 31, 31) << 12) | (bits(w, 7, 7) << 11) | (bits(w, 30, 25) << 5) | (bits(w, 11, 8) << 1), 13);
    const int64_t immU = signExtend(w & 0xFFFFF000u, 32);
    const int64_t immJ = signExtend((bits(w, 31, 31) << 20) | (bits(w, 19, 12) << 12) |
                                        (bits(w, 20, 20) << 11) | (bits(w, 30, 21) << 1),
                                    21);
    // Stored for every opcode, even where funct3 is not a rounding mode, and before the word is
    // known to be valid; RvDecode_Inst resets it when decoding fails.
    in->rm = (uint8_t)funct3;

    switch (opcode) {
    case 0x37:
        set(in, RV_OP_LUI, rd, 0, 0, immU);
        return 0;
    case 0x17:
        set(in, RV_OP_AUIPC, rd, 0, 0, immU);
        return 0;
    case 0x6F:
        set(in, RV_OP_JAL, rd, 0, 0, immJ);
        return 0;
    case 0x67:
        if (funct3 != 0)
            return 1;
        set(in, RV_OP_JALR, rd, rs1, 0, immI);
        return 0;
    case 0x63: {
        static const RvOp ops[8] = {RV_OP_BEQ, RV_OP_BNE, RV_OP_UNKNOWN, RV_OP_UNKNOWN,
                                    RV_OP_BLT, RV_OP_BGE, RV_OP_BLTU,    RV_OP_BGEU};
        if (ops[funct3] == RV_OP_UNKNOWN)
            return 1;
        set(in, ops[funct3], 0, rs1, rs2, immB);
        return 0;
    }
    case 0x03: {
        static const RvOp ops[8] = {RV_OP_LB,  RV_OP_LH,  RV_OP_LW,  RV_OP_LD,
                                    RV_OP_LBU, RV_OP_LHU, RV_OP_LWU, RV_OP_UNKNOWN};
        // LD (3) and LWU (6) exist only on RV64.
        if (ops[funct3] == RV_OP_UNKNOWN || (!rv64 && (funct3 == 3 || funct3 == 6)))
            return 1;
        set(in, ops[funct3], rd, rs1, 0, immI);
        return 0;
    }
    case 0x23: {
        static const RvOp ops[4] = {RV_OP_SB, RV_OP_SH, RV_OP_SW, RV_OP_SD};
        // The range check has to come before the lookup, as ops has just four entries.
        if (funct3 > 3 || (!rv64 && funct3 == 3))
            return 1;
        set(in, ops[funct3], 0, rs1, rs2, immS);
        return 0;
    }
    case 0x13: {
        const uint32_t shamtMask = rv64 ? 0x3F : 0x1F;
        const uint32_t shamt = bits(w, 25, 20);
        // On RV64 bit 25 belongs to the shift amount, so only the six bits above it identify the
        // shift. That is why SRAI is 0x10 here but 0x20 on RV32, where all of funct7 is compared.
        const uint32_t high = rv64 ? bits(w, 31, 26) : funct7;
        switch (funct3) {
        case 0:
            set(in, RV_OP_ADDI, rd, rs1, 0, immI);
            return 0;
        case 2:
            set(in, RV_OP_SLTI, rd, rs1, 0, immI);
            return 0;
        case 3:
            set(in, RV_OP_SLTIU, rd, rs1, 0, immI);
            return 0;
        case 4:
            set(in, RV_OP_XORI, rd, rs1, 0, immI);
            return 0;
        case 6:
            set(in, RV_OP_ORI, rd, rs1, 0, immI);
            return 0;
        case 7:
            set(in, RV_OP_ANDI, rd, rs1, 0, immI);
            return 0;
        case 1:
            if (high != 0 || (shamt & ~shamtMask))
                return 1;
            set(in, RV_OP_SLLI, rd, rs1, 0, shamt);
            return 0;
        default: // 5
            if (shamt & ~shamtMask)
                return 1;
            if (high == 0)
                set(in, RV_OP_SRLI, rd, rs1, 0, shamt);
            else if (high == (rv64 ? 0x10u : 0x20u))
                set(in, RV_OP_SRAI, rd, rs1, 0, shamt);
            else
                return 1;
            return 0;
        }
    }
    case 0x1B:
        if (!rv64)
            return 1;
        if (funct3 == 0) {
            set(in, RV_OP_ADDIW, rd, rs1, 0, immI);
            return 0;
        }
        // The word shifts take a five-bit amount, which sits exactly in the rs2 field; bit 25 must
        // be 0 because funct7 is compared whole.
        if (funct3 == 1 && funct7 == 0) {
            set(in, RV_OP_SLLIW, rd, rs1, 0, rs2);
            return 0;
        }
        if (funct3 == 5 && (funct7 == 0 || funct7 == 0x20)) {
            set(in, funct7 ? RV_OP_SRAIW : RV_OP_SRLIW, rd, rs1, 0, rs2);
            return 0;
        }
        return 1;
    case 0x33: {
        RvOp op = RV_OP_UNKNOWN;
        if (funct7 == 0) {
            static const RvOp ops[8] = {RV_OP_ADD, RV_OP_SLL, RV_OP_SLT, RV_OP_SLTU,
                                        RV_OP_XOR, RV_OP_SRL, RV_OP_OR,  RV_OP_AND};
            op = ops[funct3];
        } else if (funct7 == 0x20) {
            op = funct3 == 0 ? RV_OP_SUB : funct3 == 5 ? RV_OP_SRA : RV_OP_UNKNOWN;
        } else if (funct7 == 1) {
            // All eight funct3 values are defined for the multiply and divide group, so the enum
            // must list them consecutively from RV_OP_MUL in funct3 order.
            op = (RvOp)(RV_OP_MUL + funct3);
        }
        if (op == RV_OP_UNKNOWN)
            return 1;
        set(in, op, rd, rs1, rs2, 0);
        return 0;
    }
    case 0x3B: {
        if (!rv64)
            return 1;
        RvOp op = RV_OP_UNKNOWN;
        if (funct7 == 0)
            op = funct3 == 0   ? RV_OP_ADDW
                 : funct3 == 1 ? RV_OP_SLLW
                 : funct3 == 5 ? RV_OP_SRLW
                               : RV_OP_UNKNOWN;
        else if (funct7 == 0x20)
            op = funct3 == 0 ? RV_OP_SUBW : funct3 == 5 ? RV_OP_SRAW : RV_OP_UNKNOWN;
        else if (funct7 == 1)
            op = funct3 == 0   ? RV_OP_MULW
                 : funct3 == 4 ? RV_OP_DIVW
                 : funct3 == 5 ? RV_OP_DIVUW
                 : funct3 == 6 ? RV_OP_REMW
                 : funct3 == 7 ? RV_OP_REMUW
                               : RV_OP_UNKNOWN;
        if (op == RV_OP_UNKNOWN)
            return 1;
        set(in, op, rd, rs1, rs2, 0);
        return 0;
    }
    case 0x0F:
        if (funct3 == 1) {
            set(in, RV_OP_FENCE_I, rd, rs1, 0, immI);
            return 0;
        }
        if (funct3 != 0)
            return 1;
        // Must be tested before the general case, which would otherwise report this word as a
        // plain FENCE.
        if (w == 0x8330000Fu) {
            set(in, RV_OP_FENCE_TSO, 0, 0, 0, 0);
            return 0;
        }
        set(in, RV_OP_FENCE, rd, rs1, 0, immI);
        // The csr field is reused for the ordering sets: 0x0330000F gives 0x33, predecessor 3 and
        // successor 3.
        in->csr = bits(w, 27, 20); // pred << 4 | succ
        return 0;
    case 0x73:
        if (funct3 == 0) {
            // These instructions have no operands, so the whole word must match; SFENCE.VMA
            // carries registers and is matched by funct7 in the default branch.
            switch (w) {
            case 0x00000073u:
                set(in, RV_OP_ECALL, 0, 0, 0, 0);
                return 0;
            case 0x00100073u:
                set(in, RV_OP_EBREAK, 0, 0, 0, 0);
                return 0;
            case 0x00200073u:
                set(in, RV_OP_URET, 0, 0, 0, 0);
                return 0;
            case 0x10200073u:
                set(in, RV_OP_SRET, 0, 0, 0, 0);
                return 0;
            case 0x30200073u:
                set(in, RV_OP_MRET, 0, 0, 0, 0);
                return 0;
            case 0x7B200073u:
                set(in, RV_OP_DRET, 0, 0, 0, 0);
                return 0;
            case 0x10500073u:
                set(in, RV_OP_WFI, 0, 0, 0, 0);
                return 0;
            default:
                if (funct7 == 0x09 && rd == 0) {
                    set(in, RV_OP_SFENCE_VMA, 0, rs1, rs2, 0);
                    return 0;
                }
                return 1;
            }
        }
        // Must be excluded before the arithmetic below, where funct3 4 would give offset 0 - 1 + 3
        // = 2, the same as funct3 3. The valid values 1, 2, 3, 5, 6, 7 map to offsets 0 to 5, so
        // the three immediate forms must follow the three register forms in the enum.
        if (funct3 == 4)
            return 1;
        set(in, (RvOp)(RV_OP_CSRRW + (funct3 & 3) - 1 + ((funct3 & 4) ? 3 : 0)), rd, rs1, 0, 0);
        in->csr = w >> 20;
        // In the immediate forms the rs1 field is a five-bit unsigned value; it is copied to imm
        // and also remains in rs1.
        if (funct3 & 4)
            in->imm = rs1; // zimm
        return 0;
    case 0x2F: {
        if (funct3 != 2 && !(funct3 == 3 && rv64))
            return 1;
        RvOp op = amoOp(bits(w, 31, 27), funct3 == 3);
        // Load-reserved has no source operand, so its rs2 field must be zero.
        if (op == RV_OP_UNKNOWN || ((op == RV_OP_LR_W || op == RV_OP_LR_D) && rs2 != 0))
            return 1;
        set(in, op, rd, rs1, rs2, 0);
        // Bit 1 is aq and bit 0 is rl.
        in->aqrl = (uint8_t)bits(w, 26, 25);
        return 0;
    }
    case 0x07:
        if (funct3 != 2 && funct3 != 3)
            return 1;
        set(in, funct3 == 2 ? RV_OP_FLW : RV_OP_FLD, rd, rs1, 0, immI);
        return 0;
    case 0x27:
        if (funct3 != 2 && funct3 != 3)
            return 1;
        set(in, funct3 == 2 ? RV_OP_FSW : RV_OP_FSD, 0, rs1, rs2, immS);
        return 0;
    case 0x43:
    case 0x47:
    case 0x4B:
    case 0x4F: {
        uint32_t fmt = bits(w, 26, 25);
        // Rounding modes 5 and 6 are reserved; 7 selects the dynamic mode and is accepted.
        if (fmt > 1 || funct3 == 5 || funct3 == 6)
            return 1;
        // Opcodes 0x43, 0x47, 0x4B and 0x4F give 0 to 3, used as an offset into the enum; 0x4B
        // gives 8 >> 2 = 2.
        uint32_t which = (opcode - 0x43) >> 2; // fmadd, fmsub, fnmsub, fnmadd
        set(in, (RvOp)((fmt ? RV_OP_FMADD_D : RV_OP_FMADD_S) + which), rd, rs1, rs2, 0);
        in->rs3 = (uint8_t)bits(w, 31, 27);
        return 0;
    }
    case 0x53: {
        bool usesRm = false;
        RvOp op = opFp(funct7, funct3, rs2, rv64, &usesRm);
        // The reserved rounding modes can be judged only after opFp has told whether funct3 is a
        // rounding mode at all.
        if (op == RV_OP_UNKNOWN || (usesRm && (funct3 == 5 || funct3 == 6)))
            return 1;
        set(in, op, rd, rs1, rs2, 0);
        return 0;
    }
    default:
        return 1;
    }
}

} // namespace

uint32_t RvDecode_LengthOf(uint16_t hw)
{
    if ((hw & 3) != 3)
        return 2;
    if ((hw & 0x1C) != 0x1C)
        return 4;
    return 0;
}

// Decodes one instruction at bytes. Returns 0 on success, 1 when the encoding is not recognised
// and -1 when an argument is missing or too few bytes are available. With 1, raw is still filled
// in, and so is length, which is 0 for encodings over 32 bits.
int RvDecode_Inst(const uint8_t *bytes, uint32_t avail, int xlen, RvInst *out)
{
    if (!out)
        return -1;
    // Cleared before the other checks, so a non-null out never keeps data from an earlier call,
    // even when -1 is returned.
    memset(out, 0, sizeof(*out));
    if (!bytes || avail < 2)
        return -1;
    // Any width other than 64 is decoded as RV32.
    if (xlen != 64)
        xlen = 32;
    uint16_t hw = (uint16_t)(bytes[0] | (bytes[1] << 8));
    out->length = RvDecode_LengthOf(hw);
    // Default for forms without a rounding-mode field; decodeFull replaces it with funct3.
    out->rm = 7;
    if (out->length == 0) {
        out->raw = hw;
        return 1;
    }
    if (out->length == 2) {
        out->raw = hw;
        return decodeCompressed(hw, xlen, out) == 0 ? 0 : (out->op = RV_OP_UNKNOWN, 1);
    }
    // Checked only now because two bytes are enough for a compressed instruction at the end of a
    // buffer. On this return length is already 4 while raw is still 0.
    if (avail < 4)
        return -1;
    uint32_t w = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                 ((uint32_t)bytes[3] << 24);
    out->raw = w;
    if (decodeFull(w, xlen, out) != 0) {
        // The length is saved across the memset, which drops the rm value decodeFull stored and
        // leaves op at 0, the ".insn" row.
        uint32_t length = out->length;
        memset(out, 0, sizeof(*out));
        out->raw = w;
        out->length = length;
        out->rm = 7;
        return 1;
    }
    return 0;
}

// An op outside the table gives ".insn", so the result can be printed without a null check.
const char *RvDecode_Mnemonic(RvOp op)
{
    return op < RV_OP_COUNT ? kOps[op].name : kOps[0].name;
}

// An op outside the table gives an empty format, the same as the ".insn" row, meaning no operands.
const char *RvDecode_Format(RvOp op)
{
    return op < RV_OP_COUNT ? kOps[op].format : "";
}
