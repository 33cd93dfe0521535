/*
 * Turns the Thumb instruction at an address into an ArmInst with its text, length, flags, branch
 * target, literal address and stack change. ArmDecoder_Decode fetches the bytes through the
 * caller's reader and works out whether the address lies in an IT block. It then tries decodeOwn,
 * next Capstone with classify deriving the flags, and at last raw .inst text; the IT condition is
 * applied on top of whichever result came out. An ArmDecoder owns one Capstone handle and the
 * naming option that goes with it, both used under its lock. Creation must precede and destruction
 * must follow all other use, as neither takes that lock.
 */
#include "platform/core/arm/arm_decode.h"

#include "platform/core/common/core_plugin_api.h"

#include <capstone/capstone.h>

#include <cstdio>
#include <cstring>
#include <mutex>

struct ArmDecoder
{
    // Zero means no engine is open. Decoding then still works through decodeOwn and the fallback
    // text.
    csh handle = 0;
    // Kept next to the handle because decodeOwn needs the same register naming that Capstone was
    // set to.
    bool numericRegNames = false;
    std::mutex lock; // a Capstone handle is not thread-safe; slots run on the GUI and device threads
};

namespace {

// Condition code 14 is AL in the ARM encoding, the value reported for unconditional instructions.
constexpr unsigned kCondAlways = 14;
constexpr uint32_t kItLookBack = 16; // an IT block spans at most 2 + 3 * 4 bytes before the 4th instruction

// Thumb code is a stream of little-endian halfwords: bytes 08 BF give 0xBF08.
uint16_t halfwordAt(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// The same opcode space with a zero mask holds hints such as NOP (0xBF00), so the low four bits
// must be tested too.
bool isItInstruction(uint16_t hw)
{
    return (hw & 0xFF00) == 0xBF00 && (hw & 0x000F) != 0;
}

// The lowest set mask bit ends the block, so each zero below it takes one off four: 0xBF08 has
// mask 1000 and covers one instruction, 0xBF04 has mask 0100 and covers two. The mask must not be
// zero, or the loop would not end.
unsigned itBlockCount(uint16_t hw)
{
    unsigned mask = hw & 0xF;
    unsigned count = 4;
    while (!(mask & 1)) {
        mask >>= 1;
        --count;
    }
    return count;
}

// Condition of the index-th instruction (0-based) of the block opened by the IT halfword hw.
unsigned itCondition(uint16_t hw, unsigned index)
{
    unsigned first = (hw >> 4) & 0xF;
    if (index == 0)
        return first;
    // Mask bits from the top give the low condition bit of the second and later instructions. For
    // 0xBF0C (ITE EQ) the first condition is 0; index 1 reads bit 3, which is 1 and differs from
    // it, so the result is 1, NE.
    unsigned bit = (hw >> (4 - index)) & 1;
    return bit == (first & 1) ? first : (first ^ 1);
}

// Where an instruction sits in its IT block. The other fields mean something only when inBlock is
// true.
struct ItPosition
{
    bool inBlock = false;
    // Lets the decoder start Capstone at the IT instruction instead of in the middle of the block.
    uint64_t itAddress = 0;
    uint16_t itHalfword = 0;
    // Counts from 0 for the instruction right after IT, as itCondition expects.
    unsigned index = 0;
};

// Finds whether addr lies in an IT block by walking forward from points before it: Thumb
// instruction streams fall into step within a few halfwords, so the farthest walk that lands
// exactly on addr is the most trustworthy.
ItPosition findItPosition(ArmCodeReader read, void *ctx, uint64_t addr)
{
    ItPosition result;
    if (addr < 2)
        return result;
    // Near address zero the window shrinks so that addr - span cannot wrap: addr 6 gives a span of
    // 6. Callers pass an even address.
    uint32_t span = addr >= kItLookBack ? kItLookBack : (uint32_t)(addr & ~1ull);
    uint8_t window[kItLookBack];
    uint32_t firstReadable = 0; // window offset of the first halfword of the readable run ending at addr
    // The window is right-aligned on addr: its byte at offset span would be the first byte of the
    // instruction itself.
    if (read(ctx, addr - span, span, window) != 0) {
        // Near the start of a region only part of the window exists.
        firstReadable = span;
        // Steps backwards and stops at the first gap, because a walk may only cross bytes that
        // were really read. With span 16, if just addr - 2 and addr - 4 are readable,
        // firstReadable ends at 12. If nothing is readable it equals span and the walk below never
        // starts.
        for (uint32_t off = 2; off <= span; off += 2) {
            if (read(ctx, addr - off, 2, window + (span - off)) != 0)
                break;
            firstReadable = span - off;
        }
    }
    // Starts farthest away and moves closer by a halfword only when a walk fails to land on addr.
    // The first walk that lands decides the answer, even when it says there is no block.
    for (uint32_t start = firstReadable; start + 2 <= span; start += 2) {
        uint32_t pos = start;
        unsigned remaining = 0; // instructions of the current block not yet seen
        unsigned index = 0;     // block index of the last instruction seen
        uint16_t itHw = 0;
        uint32_t itPos = 0;
        while (pos < span) {
            uint16_t hw = halfwordAt(window + pos);
            // Inside a block each instruction is only counted, not tested for IT, since IT blocks
            // cannot nest.
            if (remaining > 0) {
                --remaining;
                ++index;
            } else if (isItInstruction(hw)) {
                itHw = hw;
                itPos = pos;
                remaining = itBlockCount(hw);
                // The unsigned wrap is intended: the next increment brings the index to 0.
                index = (unsigned)-1; // the next instruction is index 0
            }
            pos += ArmDecode_LengthOf(hw);
        }
        // A last 32-bit instruction can end at span + 2, past addr.
        if (pos != span)
            continue; // this walk steps over addr: wrong phase
        // Instructions still due mean that addr is the next one in the block. Directly after
        // 0xBF0C, remaining is 2 and index is still -1, so index + 1 gives 0; one instruction
        // later it gives 1.
        if (remaining > 0) {
            result.inBlock = true;
            result.itAddress = addr - span + itPos;
            result.itHalfword = itHw;
            result.index = index + 1;
        }
        return result;
    }
    return result;
}

// Text longer than the fixed arrays is cut, but it always ends with a null.
void setText(ArmInst *out, const char *mnemonic, const char *operands)
{
    snprintf(out->mnemonic, sizeof out->mnemonic, "%s", mnemonic);
    snprintf(out->operands, sizeof out->operands, "%s", operands);
}

// The two tables differ only for r9 to r12, which appear as sb, sl, fp and ip by default. Masking
// with 15 keeps the index inside the table.
const char *coreRegName(unsigned r, bool numeric)
{
    static const char *const abi[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                        "r8", "sb", "sl", "fp", "ip", "sp", "lr", "pc"};
    static const char *const num[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                        "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    return numeric ? num[r & 15] : abi[r & 15];
}

// Instructions Capstone 4 does not know or misreads: the v8-M security extension and the
// v8.1-M low-overhead loops (the latter sit in the BLX-immediate space M-profile never uses,
// where Capstone would invent a call).
bool decodeOwn(const uint8_t *b, uint32_t avail, uint64_t addr, bool numeric, ArmInst *out)
{
    uint16_t hw1 = halfwordAt(b);
    // The mask leaves out bits 3 to 6, which hold Rm. For 0x4774, (hw1 >> 3) & 15 is 14, so this
    // is bxns lr and counts as a return.
    if ((hw1 & 0xFF87) == 0x4704) { // BXNS Rm
        unsigned rm = (hw1 >> 3) & 15;
        out->length = 2;
        out->flags = INST_FLAG_BRANCH | (rm == 14 ? INST_FLAG_RETURN : 0);
        setText(out, "bxns", coreRegName(rm, numeric));
        return true;
    }
    if ((hw1 & 0xFF87) == 0x4784) { // BLXNS Rm
        unsigned rm = (hw1 >> 3) & 15;
        out->length = 2;
        out->flags = INST_FLAG_BRANCH | INST_FLAG_CALL;
        setText(out, "blxns", coreRegName(rm, numeric));
        return true;
    }
    // The patterns below need both halfwords, so a 16-bit instruction or a cut-off 32-bit one
    // leaves here.
    if (avail < 4 || ArmDecode_LengthOf(hw1) != 4)
        return false;
    uint16_t hw2 = halfwordAt(b + 2);
    if (hw1 == 0xE97F && hw2 == 0xE97F) { // SG
        out->length = 4;
        setText(out, "sg", "");
        return true;
    }
    // The low nibble of the first halfword is the address register and bits 8 to 11 of the second
    // the destination. Bits 6 and 7 pick the name: 0xE841 0xF080 gives index 2, "tta r0, r1".
    if ((hw1 & 0xFFF0) == 0xE840 && (hw2 & 0xF03F) == 0xF000) { // TT, TTT, TTA, TTAT
        static const char *const names[4] = {"tt", "ttt", "tta", "ttat"};
        char ops[32];
        snprintf(ops, sizeof ops, "%s, %s", coreRegName((hw2 >> 8) & 15, numeric),
                 coreRegName(hw1 & 15, numeric));
        out->length = 4;
        setText(out, names[(hw2 >> 6) & 3], ops);
        return true;
    }
    if ((hw1 & 0xFF80) == 0xF000 && (hw2 & 0xD001) == 0xC001) {
        // Low-overhead loops: DLS/DLSTP (hw2 0xE001), WLS/WLSTP (forward), LE/LETP (backward).
        unsigned rn = hw1 & 15;
        unsigned op = (hw1 >> 4) & 7; // 4 = plain WLS/DLS; 0..3 = tail-predicated element size
        // Bits 1 to 10 supply offset bits 2 to 11, and bit 11 supplies offset bit 1. With hw2
        // 0xC805 that is (2 << 2) | 2 = 10 bytes.
        uint32_t offset = (((uint32_t)(hw2 >> 1) & 0x3FF) << 2) | ((uint32_t)((hw2 >> 11) & 1) << 1);
        char ops[48];
        out->length = 4;
        // Register 15 cannot hold a loop count, so this value marks the loop-end forms, and op
        // selects which one.
        if (rn == 15 && (op == 0 || op == 1 || op == 2)) {
            // LE LR / LETP LR / LE (no LR): branch back to the loop start.
            static const char *const names[3] = {"le", "letp", "le"};
            // Offsets count from the Thumb PC, four bytes past the instruction. An offset of 10 at
            // 0x1000 leads back to 0xFFA.
            out->target = addr + 4 - offset;
            out->flags = INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
            if (op == 2)
                snprintf(ops, sizeof ops, "0x%08llx", (unsigned long long)out->target);
            else
                snprintf(ops, sizeof ops, "lr, 0x%08llx", (unsigned long long)out->target);
            setText(out, names[op], ops);
            return true;
        }
        if (rn == 15 || op > 4)
            return false;
        const char *tp = op == 4 ? "" : "tp";
        static const char *const sizes[4] = {".8", ".16", ".32", ".64"};
        const char *sz = op == 4 ? "" : sizes[op];
        // The DLS forms only set up the loop counter and do not branch, so no flags or target are
        // set.
        if (hw2 == 0xE001) {
            char name[16];
            snprintf(name, sizeof name, "dls%s%s", tp, sz);
            snprintf(ops, sizeof ops, "lr, %s", coreRegName(rn, numeric));
            setText(out, name, ops);
            return true;
        }
        // The WLS forms skip the whole loop when the count is zero, hence a forward and
        // conditional target.
        if ((hw2 & 0xF001) == 0xC001) {
            char name[16];
            snprintf(name, sizeof name, "wls%s%s", tp, sz);
            out->target = addr + 4 + offset;
            out->flags = INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
            snprintf(ops, sizeof ops, "lr, %s, 0x%08llx", coreRegName(rn, numeric),
                     (unsigned long long)out->target);
            setText(out, name, ops);
            return true;
        }
    }
    return false;
}

// Tells whether reg is among the operands starting at from. LDM and STM pass 1 to skip the base
// register; POP passes 0.
bool isRegList(const cs_arm *arm, unsigned from, arm_reg reg)
{
    for (unsigned i = from; i < arm->op_count; ++i)
        if (arm->operands[i].type == ARM_OP_REG && arm->operands[i].reg == reg)
            return true;
    return false;
}

// Sums the stack space of a register list: D registers take 8 bytes and others 4, so {r4, r5, lr}
// gives 12 and {d8, d9} gives 16.
int regListBytes(const cs_arm *arm, unsigned from)
{
    int bytes = 0;
    for (unsigned i = from; i < arm->op_count; ++i) {
        if (arm->operands[i].type != ARM_OP_REG)
            continue;
        int r = arm->operands[i].reg;
        if (r >= ARM_REG_D0 && r <= ARM_REG_D31)
            bytes += 8;
        else
            bytes += 4;
    }
    return bytes;
}

// Asks Capstone for implicit as well as explicit writes. If the query fails, the instruction is
// treated as leaving the PC alone.
bool writesPc(csh handle, const cs_insn *insn)
{
    cs_regs read, written;
    uint8_t nRead = 0, nWritten = 0;
    if (cs_regs_access(handle, insn, read, &nRead, written, &nWritten) != CS_ERR_OK)
        return false;
    for (uint8_t i = 0; i < nWritten; ++i)
        if (written[i] == ARM_REG_PC)
            return true;
    return false;
}

// Our classification over Capstone's operands (its groups miss returns and PC writes).
void classify(csh handle, const cs_insn *insn, ArmInst *out)
{
    // The detail record exists only because openHandle turns on CS_OPT_DETAIL.
    const cs_arm *arm = &insn->detail->arm;
    uint64_t pc = insn->address;
    // PC-relative loads use the PC rounded down to a word: at 0x1002 the base is 0x1004, not
    // 0x1006.
    uint64_t alignedPc = (pc + 4) & ~3ull;
    uint32_t flags = 0;
    auto firstReg = [&](arm_reg &r) {
        if (arm->op_count >= 1 && arm->operands[0].type == ARM_OP_REG) {
            r = (arm_reg)arm->operands[0].reg;
            return true;
        }
        return false;
    };
    // Searches from the end because CBZ and CBNZ list the tested register before the target. The
    // cast through uint32_t stops addresses from 0x80000000 up being sign-extended to 64 bits.
    auto lastImm = [&](int64_t &v) {
        for (int i = arm->op_count - 1; i >= 0; --i)
            if (arm->operands[i].type == ARM_OP_IMM) {
                v = (int64_t)(uint32_t)arm->operands[i].imm;
                return true;
            }
        return false;
    };

    switch (insn->id) {
    case ARM_INS_B:
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ: {
        int64_t target = 0;
        flags |= INST_FLAG_BRANCH | INST_FLAG_DIRECT;
        if (lastImm(target)) {
            flags |= INST_FLAG_TARGET_KNOWN;
            out->target = (uint64_t)target;
        }
        // CBZ and CBNZ are conditional by nature, while B is so only when it carries a condition
        // other than AL.
        if (insn->id != ARM_INS_B || (arm->cc != ARM_CC_AL && arm->cc != ARM_CC_INVALID))
            flags |= INST_FLAG_CONDITIONAL;
        break;
    }
    case ARM_INS_BL:
    case ARM_INS_BLX: {
        flags |= INST_FLAG_BRANCH | INST_FLAG_CALL;
        int64_t target = 0;
        arm_reg r;
        // A register operand means the destination is unknown until run time, so only the
        // immediate form gets a target.
        if (!firstReg(r) && lastImm(target)) {
            flags |= INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN;
            out->target = (uint64_t)target;
        }
        break;
    }
    case ARM_INS_BX: {
        arm_reg r = ARM_REG_INVALID;
        firstReg(r);
        flags |= INST_FLAG_BRANCH | (r == ARM_REG_LR ? INST_FLAG_RETURN : 0);
        break;
    }
    case ARM_INS_TBB:
    case ARM_INS_TBH:
        flags |= INST_FLAG_BRANCH;
        if (arm->op_count >= 1 && arm->operands[0].type == ARM_OP_MEM &&
            arm->operands[0].mem.base == ARM_REG_PC) {
            flags |= INST_FLAG_LITERAL; // the table follows the instruction
            // Table branches use the PC without word alignment, unlike literal loads, so alignedPc
            // would be wrong here.
            out->literal = pc + 4;
        }
        break;
    case ARM_INS_POP:
        out->spDelta = regListBytes(arm, 0);
        if (isRegList(arm, 0, ARM_REG_PC))
            flags |= INST_FLAG_BRANCH | INST_FLAG_RETURN;
        break;
    case ARM_INS_PUSH:
        out->spDelta = -regListBytes(arm, 0);
        break;
    case ARM_INS_VPUSH:
        out->spDelta = -regListBytes(arm, 0);
        break;
    case ARM_INS_VPOP:
        out->spDelta = regListBytes(arm, 0);
        break;
    case ARM_INS_LDM:
    case ARM_INS_LDMDB:
    case ARM_INS_STM:
    case ARM_INS_STMDB:
        // The stack pointer moves only if it is the base and is written back. LDM and STM here
        // count upwards and the DB forms downwards, so stmdb sp!, {r4, lr} gives -8.
        if (arm->op_count >= 1 && arm->operands[0].type == ARM_OP_REG && arm->operands[0].reg == ARM_REG_SP &&
            arm->writeback) {
            int bytes = regListBytes(arm, 1);
            out->spDelta = (insn->id == ARM_INS_LDM || insn->id == ARM_INS_STM) ? bytes : -bytes;
            if (insn->id == ARM_INS_LDM && isRegList(arm, 1, ARM_REG_PC))
                flags |= INST_FLAG_RETURN;
        }
        // Loading the PC from a list is a branch whatever the base register. The block above adds
        // the return flag only when the list was popped from the stack.
        if (isRegList(arm, 1, ARM_REG_PC) && (insn->id == ARM_INS_LDM || insn->id == ARM_INS_LDMDB))
            flags |= INST_FLAG_BRANCH;
        break;
    case ARM_INS_SVC:
        flags |= INST_FLAG_EXCEPTION | INST_FLAG_STOPS;
        break;
    case ARM_INS_UDF:
        flags |= INST_FLAG_EXCEPTION | INST_FLAG_STOPS;
        break;
    case ARM_INS_BKPT: {
        flags |= INST_FLAG_EXCEPTION | INST_FLAG_STOPS;
        int64_t imm = 0;
        out->isBkpt = true;
        if (lastImm(imm))
            out->bkptImm = (uint32_t)imm & 0xFF;
        if (out->bkptImm == 0xAB)
            flags |= INST_FLAG_SKIP_ON_RESUME; // semihosting: resume after the trap
        break;
    }
    case ARM_INS_WFI:
    case ARM_INS_WFE:
        flags |= INST_FLAG_STOPS;
        break;
    case ARM_INS_NOP:
        flags |= INST_FLAG_NOP;
        break;
    case ARM_INS_MOV:
        // mov r8, r8 changes nothing and is the customary Thumb filler, so it is flagged like a
        // real NOP.
        if (arm->op_count == 2 && arm->operands[0].type == ARM_OP_REG &&
            arm->operands[1].type == ARM_OP_REG && arm->operands[0].reg == ARM_REG_R8 &&
            arm->operands[1].reg == ARM_REG_R8)
            flags |= INST_FLAG_NOP;
        break;
    case ARM_INS_SUB:
    case ARM_INS_SUBW:
    case ARM_INS_ADD:
    case ARM_INS_ADDW:
        // ADD/SUB SP, SP, #imm (also the two-operand forms).
        if (arm->op_count >= 2 && arm->operands[0].type == ARM_OP_REG && arm->operands[0].reg == ARM_REG_SP) {
            const cs_arm_op &last = arm->operands[arm->op_count - 1];
            // With three operands the source must be SP as well: sub sp, sp, #16 gives -16, but
            // add sp, r7, #8 loads a new value whose distance from the old one is not known.
            bool fromSp = arm->op_count == 2 ||
                          (arm->operands[1].type == ARM_OP_REG && arm->operands[1].reg == ARM_REG_SP);
            if (fromSp && last.type == ARM_OP_IMM) {
                int32_t imm = last.imm;
                bool isSub = insn->id == ARM_INS_SUB || insn->id == ARM_INS_SUBW;
                out->spDelta = isSub ? -imm : imm;
            }
        }
        break;
    default:
        break;
    }

    // Loads and stores: literal addresses and SP write-back.
    for (unsigned i = 0; i < arm->op_count; ++i) {
        const cs_arm_op &op = arm->operands[i];
        if (op.type != ARM_OP_MEM)
            continue;
        // An index register makes the address unknown in advance, and table branches already have
        // their literal from the switch.
        if (op.mem.base == ARM_REG_PC && op.mem.index == ARM_REG_INVALID && insn->id != ARM_INS_TBB &&
            insn->id != ARM_INS_TBH) {
            int64_t disp = op.subtracted ? -(int64_t)op.mem.disp : (int64_t)op.mem.disp;
            flags |= INST_FLAG_LITERAL;
            // Keeps the address within 32 bits. At 0x1002, ldr r0, [pc, #8] gives 0x1004 + 8 =
            // 0x100C.
            out->literal = (uint64_t)((int64_t)alignedPc + disp) & 0xFFFFFFFFull;
        }
        // A stack change already found in the switch is kept.
        if (op.mem.base == ARM_REG_SP && arm->writeback && out->spDelta == 0) {
            // An immediate after the memory operand marks post-indexing: ldr pc, [sp], #4 gives 4.
            if (i + 1 < arm->op_count && arm->operands[i + 1].type == ARM_OP_IMM) {
                const cs_arm_op &post = arm->operands[i + 1];
                out->spDelta = post.subtracted ? -post.imm : post.imm; // post-indexed
            } else {
                out->spDelta = op.mem.disp; // pre-indexed
            }
        }
    }

    // Anything else that writes the PC (LDR pc, MOV pc, ADD pc, POP.W ...) leaves the flow.
    if (!(flags & INST_FLAG_BRANCH) && writesPc(handle, insn)) {
        flags |= INST_FLAG_BRANCH;
        bool loadsFromStack = false;
        for (unsigned i = 0; i < arm->op_count; ++i)
            if (arm->operands[i].type == ARM_OP_MEM && arm->operands[i].mem.base == ARM_REG_SP)
                loadsFromStack = true;
        if (insn->id == ARM_INS_LDR && loadsFromStack && arm->writeback)
            flags |= INST_FLAG_RETURN; // ldr pc, [sp], #4
        // Copying LR into the PC is the older way to return from a function.
        if (insn->id == ARM_INS_MOV && arm->op_count == 2 && arm->operands[1].type == ARM_OP_REG &&
            arm->operands[1].reg == ARM_REG_LR)
            flags |= INST_FLAG_RETURN;
    }
    // IT carries the block's first condition but is not itself conditional.
    if (arm->cc != ARM_CC_AL && arm->cc != ARM_CC_INVALID && insn->id != ARM_INS_IT)
        flags |= INST_FLAG_CONDITIONAL;
    out->flags |= flags;
}

void fallbackText(ArmInst *out)
{
    char ops[32];
    // The halfwords are printed in stream order, first one first, so a 32-bit encoding reads as in
    // the architecture manual.
    if (out->length == 4)
        snprintf(ops, sizeof ops, "0x%04x%04x", halfwordAt(out->bytes), halfwordAt(out->bytes + 2));
    else
        snprintf(ops, sizeof ops, "0x%04x", halfwordAt(out->bytes));
    setText(out, out->length == 4 ? ".inst.w" : ".inst.n", ops);
}

// Replaces the engine rather than adjusting it, so each call starts from Capstone's defaults and
// null options bring back the default names. Once the decoder is shared, the caller must hold its
// lock. Success shows only as a nonzero handle.
void openHandle(ArmDecoder *decoder, const ArmDecodeOptions *options)
{
    if (decoder->handle)
        cs_close(&decoder->handle);
    decoder->handle = 0;
    if (cs_open(CS_ARCH_ARM, (cs_mode)(CS_MODE_THUMB | CS_MODE_MCLASS), &decoder->handle) != CS_ERR_OK) {
        decoder->handle = 0;
        return;
    }
    cs_option(decoder->handle, CS_OPT_DETAIL, CS_OPT_ON);
    decoder->numericRegNames = options && options->numericRegNames;
    if (decoder->numericRegNames)
        cs_option(decoder->handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_NOREGNAME);
}

} // namespace

uint32_t ArmDecode_LengthOf(uint16_t hw1)
{
    // Top five bits of 11101, 11110 or 11111 open a 32-bit instruction: 0xF000 >> 11 is 0x1E, so
    // 4, while 0xE7FE >> 11 is 0x1C, so 2.
    unsigned top = hw1 >> 11;
    return (top == 0x1D || top == 0x1E || top == 0x1F) ? 4 : 2;
}

// Returns null if Capstone cannot be opened. The caller owns the result and releases it with
// ArmDecoder_Destroy.
ArmDecoder *ArmDecoder_Create(const ArmDecodeOptions *options)
{
    auto *decoder = new ArmDecoder;
    openHandle(decoder, options);
    if (!decoder->handle) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// Accepts null. The lock is part of the object being deleted, so no other thread may still be
// decoding with it.
void ArmDecoder_Destroy(ArmDecoder *decoder)
{
    if (!decoder)
        return;
    if (decoder->handle)
        cs_close(&decoder->handle);
    delete decoder;
}

// Waits for a running decode before swapping the engine. After a failure the decoder stays valid
// without a handle, and a later call may open one again.
int ArmDecoder_SetOptions(ArmDecoder *decoder, const ArmDecodeOptions *options)
{
    if (!decoder)
        return -1;
    std::lock_guard<std::mutex> guard(decoder->lock);
    openHandle(decoder, options);
    return decoder->handle ? 0 : -1;
}

int ArmDecoder_Decode(ArmDecoder *decoder, ArmCodeReader read, void *ctx, uint64_t addr, ArmInst *out)
{
    // Failure is limited to null arguments and an unreadable first halfword. An encoding nobody
    // recognises still returns 0, with known left false and .inst text filled in.
    if (!decoder || !read || !out)
        return -1;
    memset(out, 0, sizeof(*out));
    // Drops the Thumb bit that function pointers and return addresses carry in bit 0.
    addr &= ~1ull;
    out->address = addr;
    out->condition = kCondAlways;

    uint8_t bytes[4] = {};
    uint32_t avail = 0;
    // The shorter read serves an instruction in the last halfword of a readable region.
    if (read(ctx, addr, 4, bytes) == 0)
        avail = 4;
    else if (read(ctx, addr, 2, bytes) == 0)
        avail = 2;
    else
        return -1;
    uint16_t hw1 = halfwordAt(bytes);
    // The first halfword alone fixes the length, also when the second is not readable.
    out->length = ArmDecode_LengthOf(hw1);
    memcpy(out->bytes, bytes, avail);

    // Everything is read before the lock is taken: a host read may reach a running target.
    ItPosition it = findItPosition(read, ctx, addr);
    // Holds the bytes from the IT instruction up to addr, at most kItLookBack, plus the
    // instruction itself.
    uint8_t seq[kItLookBack + 4];
    uint32_t seqLen = 0;
    if (it.inBlock) {
        uint32_t prefix = (uint32_t)(addr - it.itAddress);
        // If this read fails, seqLen stays 0 and the instruction is decoded on its own; the IT
        // condition is still applied at the end.
        if (prefix + avail <= sizeof seq && read(ctx, it.itAddress, prefix, seq) == 0) {
            memcpy(seq + prefix, bytes, avail);
            seqLen = prefix + avail;
        }
    }

    std::lock_guard<std::mutex> guard(decoder->lock);
    if (decodeOwn(bytes, avail, addr, decoder->numericRegNames, out)) {
        out->known = true;
    } else if (decoder->handle) {
        cs_insn *insns = nullptr;
        size_t count = 0;
        const cs_insn *insn = nullptr;
        // Inside an IT block, decode from the IT instruction so Capstone sees the block
        // (conditional mnemonics, flag-setting forms); each cs_disasm call starts afresh.
        if (seqLen) {
            // A count of 0 decodes as much as possible, and the entry at addr is then picked from
            // the array.
            count = cs_disasm(decoder->handle, seq, seqLen, it.itAddress, 0, &insns);
            for (size_t i = 0; i < count; ++i)
                if (insns[i].address == addr)
                    insn = &insns[i];
        }
        // Also reached when the block decode stopped before addr. The first array must be freed
        // before its pointer is reused.
        if (!insn) {
            if (insns)
                cs_free(insns, count);
            insns = nullptr;
            count = cs_disasm(decoder->handle, bytes, avail, addr, 1, &insns);
            if (count >= 1)
                insn = &insns[0];
        }
        // Capstone's size must agree with the length fixed by the first halfword, so a result of
        // another size is not accepted.
        if (insn && insn->size == out->length) {
            out->known = true;
            setText(out, insn->mnemonic, insn->op_str);
            classify(decoder->handle, insn, out);
            if (insn->id == ARM_INS_IT) {
                out->isIt = true;
                out->itCount = (uint8_t)itBlockCount(hw1);
            }
        }
        // Freed only now because insn points into this array.
        if (insns)
            cs_free(insns, count);
    }
    if (!out->known)
        fallbackText(out);

    // The block's condition takes priority over the instruction's own bits, and it also applies to
    // text from decodeOwn or the fallback. Outside a block, 0xD1FE yields condition 1, NE; values
    // 14 and 15 in that field encode UDF and SVC, not branches.
    if (it.inBlock) {
        out->inItBlock = true;
        out->condition = (uint8_t)itCondition(it.itHalfword, it.index);
        out->flags |= INST_FLAG_CONDITIONAL;
    } else if (out->flags & INST_FLAG_CONDITIONAL) {
        // Bcc carries its own condition; CBZ/CBNZ test a register.
        if ((hw1 & 0xF000) == 0xD000 && ((hw1 >> 8) & 0xF) < 14)
            out->condition = (uint8_t)((hw1 >> 8) & 0xF);
        else if (out->length == 4 && (hw1 & 0xF800) == 0xF000 && (halfwordAt(bytes + 2) & 0xD000) == 0x8000)
            out->condition = (uint8_t)((hw1 >> 6) & 0xF);
    }
    return 0;
}
