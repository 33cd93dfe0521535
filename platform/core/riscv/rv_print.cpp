// RISC-V instruction text in the GNU assembler's syntax, pseudo-instructions as objdump shows them.

#include "platform/core/riscv/rv_print.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Turns a decoded RISC-V instruction into mnemonic and operand text, and maps CSR numbers to names
// and back. RvPrint_Inst chooses a mnemonic and an operand layout from the decoder, the compressed
// form or pseudoFor; formatOperands then walks the layout letter by letter and appends to a
// bounded Out. Jump targets and CSR names inside operands come from the same public functions that
// outside callers use. The name tables are constant, and the only mutable state kept between calls
// is a per-thread buffer for CSR names built from a numbered range.
const char *const kIntAbi[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                 "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                 "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
const char *const kIntNum[32] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                 "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                 "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30", "x31"};
// ABI names do not follow the register numbers in one run: ft0-ft7 are 0-7 but ft8-ft11 are 28-31,
// and fs2 starts at 18. The position in the table is the register number, so entries must not be
// regrouped.
const char *const kFloatAbi[32] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                   "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                   "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                   "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
const char *const kFloatNum[32] = {"f0",  "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",
                                   "f8",  "f9",  "f10", "f11", "f12", "f13", "f14", "f15",
                                   "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23",
                                   "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31"};
// Indexed by the three-bit rm value. Encodings 5 and 6 name no mode and print as numbers, so every
// index yields a string.
const char *const kRoundingModes[8] = {"rne", "rtz", "rdn", "rup", "rmm", "0x5", "0x6", "dyn"};

struct CsrName
{
    uint32_t number;
    const char *name;
};

// Searched linearly, so the order carries no meaning. These entries are tried before kCsrRanges,
// so a number present in both would take its name from here.
const CsrName kCsrs[] = {
    {0x001, "fflags"},     {0x002, "frm"},       {0x003, "fcsr"},      {0x000, "ustatus"},
    {0x004, "uie"},        {0x005, "utvec"},     {0x040, "uscratch"},  {0x041, "uepc"},
    {0x042, "ucause"},     {0x043, "utval"},     {0x044, "uip"},       {0xC00, "cycle"},
    {0xC01, "time"},       {0xC02, "instret"},   {0xC80, "cycleh"},    {0xC81, "timeh"},
    {0xC82, "instreth"},   {0x100, "sstatus"},   {0x104, "sie"},       {0x105, "stvec"},
    {0x106, "scounteren"}, {0x10A, "senvcfg"},   {0x140, "sscratch"},  {0x141, "sepc"},
    {0x142, "scause"},     {0x143, "stval"},     {0x144, "sip"},       {0x180, "satp"},
    {0xF11, "mvendorid"},  {0xF12, "marchid"},   {0xF13, "mimpid"},    {0xF14, "mhartid"},
    {0xF15, "mconfigptr"}, {0x300, "mstatus"},   {0x301, "misa"},      {0x302, "medeleg"},
    {0x303, "mideleg"},    {0x304, "mie"},       {0x305, "mtvec"},     {0x306, "mcounteren"},
    {0x30A, "menvcfg"},    {0x310, "mstatush"},  {0x31A, "menvcfgh"},  {0x320, "mcountinhibit"},
    {0x340, "mscratch"},   {0x341, "mepc"},      {0x342, "mcause"},    {0x343, "mtval"},
    {0x344, "mip"},        {0x34A, "mtinst"},    {0x34B, "mtval2"},    {0xB00, "mcycle"},
    {0xB02, "minstret"},   {0xB80, "mcycleh"},   {0xB82, "minstreth"}, {0x7A0, "tselect"},
    {0x7A1, "tdata1"},     {0x7A2, "tdata2"},    {0x7A3, "tdata3"},    {0x7A4, "tinfo"},
    {0x7A5, "tcontrol"},   {0x7A8, "mcontext"},  {0x7B0, "dcsr"},      {0x7B1, "dpc"},
    {0x7B2, "dscratch0"},  {0x7B3, "dscratch1"},
};

// Numbered CSR families: hpmcounter3..31, pmpcfg0..15, pmpaddr0..63 and friends.
struct CsrRange
{
    uint32_t first;
    uint32_t count;
    // Number printed for the first CSR of the family. With {0xC03, 29, 3}, 0xC03 becomes
    // hpmcounter3 and the last one, 0xC1F, becomes hpmcounter31.
    uint32_t firstIndex;
    const char *prefix;
    const char *suffix;
};

const CsrRange kCsrRanges[] = {
    {0xC03, 29, 3, "hpmcounter", ""},   {0xC83, 29, 3, "hpmcounter", "h"}, {0xB03, 29, 3, "mhpmcounter", ""},
    {0xB83, 29, 3, "mhpmcounter", "h"}, {0x323, 29, 3, "mhpmevent", ""},   {0x3A0, 16, 0, "pmpcfg", ""},
    {0x3B0, 64, 0, "pmpaddr", ""},
};

// Holds the latest range name for RvPrint_CsrName. One buffer per thread keeps threads from
// overwriting each other; the longest name, such as mhpmcounter31h, fits easily.
thread_local char t_rangeName[32];

// Text builder that never writes past its buffer.
struct Out
{
    char *buf;
    size_t size;
    // Characters written, without the terminator. It stays below size, which must therefore be at
    // least 1; RvPrint_Inst rejects empty buffers before it builds an Out.
    size_t used;
    // Set at the first cut and never cleared, so the caller can append everything and test once at
    // the end.
    bool overflow;

    // Appends as much of text as fits and keeps the buffer terminated. With size 8 and used 5,
    // adding "zero" leaves room for 2 characters: "ze" is copied, used becomes 7 and the
    // terminator goes into the last byte.
    void add(const char *text)
    {
        size_t len = strlen(text);
        // Equality counts as overflow too, because the terminator needs a byte of its own.
        if (used + len >= size) {
            size_t room = size > used + 1 ? size - used - 1 : 0;
            memcpy(buf + used, text, room);
            used += room;
            buf[used] = 0;
            overflow = true;
            return;
        }
        // The extra byte copies the terminator along with the text.
        memcpy(buf + used, text, len + 1);
        used += len;
    }
    // fmt must consume exactly one long long. The local buffer has room for any 64-bit value in
    // the decimal and hexadecimal formats used here.
    void addf(const char *fmt, long long value)
    {
        char text[48];
        snprintf(text, sizeof text, fmt, value);
        add(text);
    }
};

// Tells formatOperands when to leave the rounding mode out of the text.
bool hideRoundingMode(const RvInst &in)
{
    // Mode 7 is dyn, which the assembler assumes when no mode is written.
    if (in.rm == 7)
        return true;
    // Exact conversions: the assembler writes them with rm 0 and shows none.
    return in.rm == 0 && (in.op == RV_OP_FCVT_D_W || in.op == RV_OP_FCVT_D_WU || in.op == RV_OP_FCVT_D_S);
}

// Writes one half of a fence's operands as letters in the fixed order i, o, r, w: 3 gives "rw" and
// 15 gives "iorw". An empty set prints as 0 so that the operand does not vanish.
void fenceSet(uint32_t bitsValue, Out &out)
{
    if (bitsValue == 0) {
        out.add("0");
        return;
    }
    // Four letters at most, plus the terminator.
    char text[5];
    size_t n = 0;
    if (bitsValue & 8)
        text[n++] = 'i';
    if (bitsValue & 4)
        text[n++] = 'o';
    if (bitsValue & 2)
        text[n++] = 'r';
    if (bitsValue & 1)
        text[n++] = 'w';
    text[n] = 0;
    out.add(text);
}

// Expands a layout string: lower-case d, s, t are integer registers, upper-case D, S, T, R
// floating-point ones, and other letters select immediates, targets, CSRs or fence sets. "d,j"
// with rd 10 and immediate -5 gives "a0,-5".
void formatOperands(const RvInst &in, const char *format, uint64_t address, const RvPrintOptions &opt,
                    Out &out)
{
    const bool num = opt.numericNames;
    for (const char *f = format; *f; ++f) {
        switch (*f) {
        case 'd':
            out.add(RvPrint_IntRegName(in.rd, num));
            break;
        case 's':
            out.add(RvPrint_IntRegName(in.rs1, num));
            break;
        case 't':
            out.add(RvPrint_IntRegName(in.rs2, num));
            break;
        case 'D':
            out.add(RvPrint_FloatRegName(in.rd, num));
            break;
        case 'S':
            out.add(RvPrint_FloatRegName(in.rs1, num));
            break;
        case 'T':
            out.add(RvPrint_FloatRegName(in.rs2, num));
            break;
        case 'R':
            out.add(RvPrint_FloatRegName(in.rs3, num));
            break;
        case 'j':
            out.addf("%lld", (long long)in.imm);
            break;
        case 'u':
            // The immediate is held already shifted left by 12, while the assembler expects the
            // 20-bit field: 0x12345000 prints as 0x12345. The mask removes sign extension, so
            // -0x80000000 prints as 0x80000.
            out.addf("0x%llx", (long long)(((uint64_t)in.imm >> 12) & 0xFFFFF));
            break;
        case '>':
            out.addf("0x%llx", (long long)in.imm);
            break;
        case 'Z':
            out.addf("%lld", (long long)in.imm);
            break;
        case 'a':
        case 'p': {
            // The result of the call is not checked; starting from zero gives the text a defined
            // value if the operation has no direct target.
            uint64_t target = 0;
            RvPrint_DirectTarget(&in, address, opt.xlen, &target);
            out.addf("0x%08llx", (long long)target);
            break;
        }
        case 'E': {
            const char *name = RvPrint_CsrName(in.csr);
            if (name)
                out.add(name);
            else
                out.addf("0x%llx", (long long)in.csr);
            break;
        }
        // A fence keeps both of its sets in the csr field: P prints bits 4-7 and Q bits 0-3, so
        // 0x31 yields "rw" for P and "w" for Q.
        case 'P':
            fenceSet((in.csr >> 4) & 0xF, out);
            break;
        case 'Q':
            fenceSet(in.csr & 0xF, out);
            break;
        case 'm':
            out.add(kRoundingModes[in.rm & 7]);
            break;
        case ',':
            // The rounding mode is the last operand and often hidden: drop its comma too.
            if (f[1] == 'm' && hideRoundingMode(in)) {
                // Steps onto the m, and the loop's own increment then passes it, so neither the
                // comma nor the mode is printed.
                ++f;
                break;
            }
            out.add(",");
            break;
        // Everything else is copied literally, such as the parentheses in "j(s)".
        default: {
            char ch[2] = {*f, 0};
            out.add(ch);
            break;
        }
        }
    }
}

// Bit 1 of aqrl is acquire and bit 0 is release; with neither set, the mnemonic gets no suffix.
const char *amoSuffix(const RvInst &in)
{
    switch (in.aqrl & 3) {
    case 3:
        return ".aqrl";
    case 2:
        return ".aq";
    case 1:
        return ".rl";
    default:
        return "";
    }
}

// Relies on the atomic operations being contiguous in RvOp, from RV_OP_LR_W to RV_OP_AMOMAXU_D. An
// atomic added outside that span would lose its ordering suffix.
bool isAtomic(RvOp op)
{
    return op >= RV_OP_LR_W && op <= RV_OP_AMOMAXU_D;
}

// The pseudo-instruction objdump shows for in, if any: mnemonic and operand layout.
bool pseudoFor(const RvInst &in, int xlen, const char **name, const char **format)
{
    // Sets both outputs and returns true, so a case can return the call directly. Paths that
    // return false leave the outputs untouched, and the caller's names stay in force.
    auto use = [&](const char *n, const char *f) {
        *name = n;
        *format = f;
        return true;
    };
    switch (in.op) {
    case RV_OP_ADDI:
        // The narrowest form has to come first: addi zero,zero,0 would also satisfy the li and mv
        // tests below.
        if (in.rd == 0 && in.rs1 == 0 && in.imm == 0)
            return use("nop", "");
        if (in.rs1 == 0)
            return use("li", "d,j");
        if (in.imm == 0)
            return use("mv", "d,s");
        return false;
    case RV_OP_ADD:
        // Only the compressed form becomes mv. A full-size add with a zero first source keeps its
        // real mnemonic.
        if (in.cName && in.rs1 == 0)
            return use("mv", "d,t"); // c.mv
        return false;
    case RV_OP_ADDIW:
        return in.imm == 0 ? use("sext.w", "d,s") : false;
    case RV_OP_XORI:
        return in.imm == -1 ? use("not", "d,s") : false;
    case RV_OP_ANDI:
        return in.imm == 255 ? use("zext.b", "d,s") : false;
    case RV_OP_SLTIU:
        return in.imm == 1 ? use("seqz", "d,s") : false;
    case RV_OP_SUB:
        return in.rs1 == 0 ? use("neg", "d,t") : false;
    case RV_OP_SUBW:
        return in.rs1 == 0 ? use("negw", "d,t") : false;
    case RV_OP_SLTU:
        return in.rs1 == 0 ? use("snez", "d,t") : false;
    case RV_OP_SLT:
        // Comparing with zero on the right tests the first source for being negative; with zero on
        // the left (0 < rs2), it tests the second for being positive, so the layout names t
        // instead of s.
        if (in.rs2 == 0)
            return use("sltz", "d,s");
        return in.rs1 == 0 ? use("sgtz", "d,t") : false;
    case RV_OP_BEQ:
        return in.rs2 == 0 ? use("beqz", "s,p") : false;
    case RV_OP_BNE:
        return in.rs2 == 0 ? use("bnez", "s,p") : false;
    case RV_OP_BGE:
        if (in.rs2 == 0)
            return use("bgez", "s,p");
        // bge zero,t means 0 >= t, hence blez on the second register.
        return in.rs1 == 0 ? use("blez", "t,p") : false;
    case RV_OP_BLT:
        if (in.rs2 == 0)
            return use("bltz", "s,p");
        return in.rs1 == 0 ? use("bgtz", "t,p") : false;
    case RV_OP_JAL:
        if (in.rd == 0)
            return use("j", "a");
        // ra is the implied link register of jal, so it is left out; any other destination must
        // stay visible.
        return in.rd == kRvRegRa ? use("jal", "a") : false;
    case RV_OP_JALR:
        if (in.rd == 0) {
            // ret is a jr through ra with no offset, so it has to be tested before the general jr.
            if (in.rs1 == kRvRegRa && in.imm == 0)
                return use("ret", "");
            return in.imm == 0 ? use("jr", "s") : use("jr", "j(s)");
        }
        if (in.rd == kRvRegRa)
            return in.imm == 0 ? use("jalr", "s") : use("jalr", "j(s)");
        // With a link register other than ra, a non-zero offset has no short form here and the
        // decoder's layout is used.
        return in.imm == 0 ? use("jalr", "d,s") : false;
    case RV_OP_FENCE:
        // 0xFF means iorw on both sides, which is what a bare fence stands for.
        return in.csr == 0xFF ? use("fence", "") : false;
    case RV_OP_CSRRS:
        // With zero as the source, csrrs sets no bits and is a pure read, even when rd is zero as
        // well. This test therefore comes before the one for csrs.
        if (in.rs1 == 0) {
            switch (in.csr) {
            case 0x001:
                return use("frflags", "d");
            case 0x002:
                return use("frrm", "d");
            case 0x003:
                return use("frcsr", "d");
            case 0xC00:
                return use("rdcycle", "d");
            case 0xC01:
                return use("rdtime", "d");
            case 0xC02:
                return use("rdinstret", "d");
            case 0xC80:
                // The upper counter halves have their own read mnemonics only on RV32; other
                // widths fall back to csrr.
                return xlen == 32 ? use("rdcycleh", "d") : use("csrr", "d,E");
            case 0xC81:
                return xlen == 32 ? use("rdtimeh", "d") : use("csrr", "d,E");
            case 0xC82:
                return xlen == 32 ? use("rdinstreth", "d") : use("csrr", "d,E");
            default:
                return use("csrr", "d,E");
            }
        }
        return in.rd == 0 ? use("csrs", "E,s") : false;
    case RV_OP_CSRRC:
        return in.rd == 0 ? use("csrc", "E,s") : false;
    case RV_OP_CSRRW:
        if (in.csr >= 1 && in.csr <= 3) {
            // Indexed by CSR number 1 to 3; entry 0 is a filler that the range test keeps out of
            // reach.
            static const char *const names[4] = {"", "fsflags", "fsrm", "fscsr"};
            return in.rd == 0 ? use(names[in.csr], "s") : use(names[in.csr], "d,s");
        }
        // csrrw zero,cycle,zero is the word 0xC0001073, the 32-bit unimp. It also matches the csrw
        // test below, so it must be caught first.
        if (in.rd == 0 && in.csr == 0xC00 && in.rs1 == 0)
            return use("unimp", "");
        return in.rd == 0 ? use("csrw", "E,s") : false;
    case RV_OP_CSRRWI:
        if (in.csr == 1 || in.csr == 2) {
            // objdump keeps the destination here even when it is zero.
            return use(in.csr == 1 ? "fsflagsi" : "fsrmi", "d,Z");
        }
        return in.rd == 0 ? use("csrw", "E,Z") : false;
    case RV_OP_CSRRSI:
        return in.rd == 0 ? use("csrs", "E,Z") : false;
    case RV_OP_CSRRCI:
        return in.rd == 0 ? use("csrc", "E,Z") : false;
    // Sign injection with the same register twice has a simpler meaning: copying its own sign is a
    // move, inverting it a negation, and xoring it with itself clears it, giving the absolute
    // value. With different registers the real mnemonic stays.
    case RV_OP_FSGNJ_S:
        return in.rs1 == in.rs2 ? use("fmv.s", "D,S") : false;
    case RV_OP_FSGNJN_S:
        return in.rs1 == in.rs2 ? use("fneg.s", "D,S") : false;
    case RV_OP_FSGNJX_S:
        return in.rs1 == in.rs2 ? use("fabs.s", "D,S") : false;
    case RV_OP_FSGNJ_D:
        return in.rs1 == in.rs2 ? use("fmv.d", "D,S") : false;
    case RV_OP_FSGNJN_D:
        return in.rs1 == in.rs2 ? use("fneg.d", "D,S") : false;
    case RV_OP_FSGNJX_D:
        return in.rs1 == in.rs2 ? use("fabs.d", "D,S") : false;
    case RV_OP_SFENCE_VMA:
        // A non-zero rs2 selects an address space, which the short forms have no place for.
        if (in.rs2 == 0)
            return in.rs1 == 0 ? use("sfence.vma", "") : use("sfence.vma", "s");
        return false;
    default:
        return false;
    }
}

} // namespace

// Covers PC-relative jumps and branches only. jalr is left out because its target depends on a
// register value, and target is not written when the result is false.
bool RvPrint_DirectTarget(const RvInst *inst, uint64_t address, int xlen, uint64_t *target)
{
    if (!inst || !target)
        return false;
    switch (inst->op) {
    case RV_OP_JAL:
    case RV_OP_BEQ:
    case RV_OP_BNE:
    case RV_OP_BLT:
    case RV_OP_BGE:
    case RV_OP_BLTU:
    case RV_OP_BGEU: {
        // Unsigned addition lets a negative offset wrap correctly. For RV32 the upper half is cut:
        // address 0x10 with offset -0x20 gives 0xFFFFFFF0.
        uint64_t t = address + (uint64_t)inst->imm;
        *target = xlen == 64 ? t : (t & 0xFFFFFFFFull);
        return true;
    }
    default:
        return false;
    }
}

int RvPrint_Inst(const RvInst *inst, uint64_t address, const RvPrintOptions *options, char *mnemonic,
                 size_t mnemonicSize, char *operands, size_t operandsSize)
{
    if (!inst || !options || !mnemonic || !operands || mnemonicSize == 0 || operandsSize == 0)
        return -1;
    Out m{mnemonic, mnemonicSize, 0, false};
    Out o{operands, operandsSize, 0, false};
    // Both texts start empty because some forms, such as ret or unimp, append nothing to the
    // operands.
    mnemonic[0] = 0;
    operands[0] = 0;
    // Filtered out before the decoder's name and format lookups, which therefore see only
    // operations within the enumeration.
    if (inst->op == RV_OP_UNKNOWN || inst->op >= RV_OP_COUNT) {
        // An all-zero halfword is the compressed illegal instruction and has a name; other unknown
        // encodings are shown as raw data, padded to 8 or 4 hex digits by length.
        if (inst->length == 2 && inst->raw == 0) {
            m.add(options->noPseudo ? "c.unimp" : "unimp");
        } else {
            m.add(".insn");
            o.addf(inst->length == 4 ? "0x%08llx" : "0x%04llx", (long long)inst->raw);
        }
        return m.overflow || o.overflow ? -1 : 0;
    }
    const char *name = RvDecode_Mnemonic(inst->op);
    const char *format = RvDecode_Format(inst->op);
    if (options->noPseudo) {
        // Only plain mode shows compressed mnemonics. Otherwise a compressed instruction prints as
        // the operation it expands to, or as a pseudo-instruction.
        if (inst->cName) {
            name = inst->cName;
            format = inst->cFormat;
        }
    } else {
        // The result can be ignored: without a match, name and format keep the decoder's values.
        pseudoFor(*inst, options->xlen, &name, &format);
    }
    m.add(name);
    if (isAtomic(inst->op))
        m.add(amoSuffix(*inst));
    formatOperands(*inst, format, address, *options, o);
    return m.overflow || o.overflow ? -1 : 0;
}

const char *RvPrint_IntRegName(uint32_t reg, bool numeric)
{
    // The mask keeps the index inside the table, so 32 wraps to register 0.
    return (numeric ? kIntNum : kIntAbi)[reg & 31];
}

const char *RvPrint_FloatRegName(uint32_t reg, bool numeric)
{
    return (numeric ? kFloatNum : kFloatAbi)[reg & 31];
}

// A name from kCsrs is a constant string, but a range name lives in t_rangeName and lasts only
// until the next range lookup on the same thread.
const char *RvPrint_CsrName(uint32_t csr)
{
    for (const CsrName &c : kCsrs)
        if (c.number == csr)
            return c.name;
    for (const CsrRange &r : kCsrRanges) {
        if (csr >= r.first && csr < r.first + r.count) {
            // For 0xC85 the offset is 2 and firstIndex 3, which gives "hpmcounter5h".
            unsigned index = csr - r.first + r.firstIndex;
            snprintf(t_rangeName, sizeof t_rangeName, "%s%u%s", r.prefix, index, r.suffix);
            return t_rangeName;
        }
    }
    return nullptr;
}

// Range names are found by generating each candidate with RvPrint_CsrName and comparing, so both
// directions follow the same tables. Such a search reuses t_rangeName.
int RvPrint_CsrNumber(const char *name)
{
    if (!name || !*name)
        return -1;
    for (const CsrName &c : kCsrs)
        if (strcasecmp(c.name, name) == 0)
            return (int)c.number;
    // CSR numbers are 12 bits wide, so this covers the whole space.
    for (uint32_t csr = 0; csr < 0x1000; ++csr) {
        bool inRange = false;
        for (const CsrRange &r : kCsrRanges)
            inRange = inRange || (csr >= r.first && csr < r.first + r.count);
        // Numbers outside the ranges can be skipped, because the loop over kCsrs has already
        // compared every fixed name.
        if (!inRange)
            continue;
        const char *n = RvPrint_CsrName(csr);
        if (n && strcasecmp(n, name) == 0)
            return (int)csr;
    }
    return -1;
}
