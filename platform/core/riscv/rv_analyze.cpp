// Instruction analysis and text slots: AnalyzeInst, breakpoint kinds, disassembly, data text
// and trap-vector entries.

#include "platform/core/common/plugin_base.h"
#include "platform/core/riscv/rv_plugin.h"
#include "platform/core/riscv/rv_print.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSemihostEntry = 0x01F01013; // slli x0, x0, 0x1f
constexpr uint32_t kEbreak = 0x00100073;
constexpr uint32_t kSemihostExit = 0x40705013; // srai x0, x0, 7
constexpr uint32_t kVectoredEntries = 64;      // mtvec vectored mode: base + 4 * cause

bool regionIsRiscv(uint32_t regionKind)
{
    return regionKind == CORE_REGION_KIND_NONE || regionKind == CORE_REGION_KIND_RISCV;
}

// Assembles the word as little-endian whatever DataEndian says, because RISC-V instructions are
// stored that way. On a failed read the value is left untouched.
bool readWord(uint64_t addr, uint32_t *value)
{
    uint8_t b[4];
    if (PluginBase_ReadCode(addr, 4, b) != 0)
        return false;
    *value = (uint32_t)PluginBase_LoadValue(b, 4, false);
    return true;
}

// Reads and decodes the instruction at addr: 0 decoded, 1 unknown bits, -1 unreadable.
int decodeAt(uint64_t addr, RvInst *inst)
{
    uint8_t b[4];
    // Two bytes are read first and the other two only when the low halfword announces a 4-byte
    // instruction, so a compressed instruction at the very end of readable memory still decodes.
    // On either failure inst is all zero.
    if (PluginBase_ReadCode(addr, 2, b) != 0) {
        memset(inst, 0, sizeof(*inst));
        return -1;
    }
    uint32_t avail = 2;
    if (RvDecode_LengthOf((uint16_t)(b[0] | (b[1] << 8))) == 4) {
        if (PluginBase_ReadCode(addr + 2, 2, b + 2) != 0) {
            memset(inst, 0, sizeof(*inst));
            return -1;
        }
        avail = 4;
    }
    return RvDecode_Inst(b, avail, RvPlugin_Xlen(), inst);
}

RvPrintOptions printOptions()
{
    const RvPluginState &state = RvPlugin_State();
    RvPrintOptions options = {};
    options.xlen = RvPlugin_Xlen();
    options.numericNames = (state.init.Flags & CORE_INIT_FLAG_ABI_REG_NAMES) == 0;
    options.noPseudo = (state.init.Flags & CORE_INIT_FLAG_NO_PSEUDO) != 0;
    return options;
}

// Picks the widest unit that divides len, with 8 bytes allowed only on a 64-bit core: len 8 gives
// 8 there but 4 on a 32-bit core, len 12 gives 4, len 6 gives 2 and len 7 gives 1.
uint32_t dataWidth(uint32_t len)
{
    if (RvPlugin_Xlen() == 64 && len % 8 == 0)
        return 8;
    return (len % 4 == 0) ? 4 : (len % 2 == 0) ? 2 : 1;
}

} // namespace

// Works from the decoded fields alone and reads no target memory. Aux receives the target of
// direct jumps and branches, Aux2 the signed stack pointer change; an op without a case keeps zero
// flags.
void RvAnalyze_Classify(const RvInst &in, uint64_t addr, int xlen, INST_INFO *info)
{
    memset(info, 0, sizeof(*info));
    info->Encoding = in.length == 2 ? INST_ENCODING_RVC : INST_ENCODING_RV32;
    info->Length = in.length;
    uint32_t flags = 0;
    uint64_t target = 0;
    switch (in.op) {
    case RV_OP_JAL:
        RvPrint_DirectTarget(&in, addr, xlen, &target);
        flags = INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN;
        if (in.rd != 0)
            flags |= INST_FLAG_CALL; // jal ra (or t0 for the save/restore helpers)
        info->Aux = target;
        break;
    case RV_OP_JALR:
        flags = INST_FLAG_BRANCH;
        // The link register is tested first, so a jalr that writes one is a call even when it
        // jumps through ra. With rd zero, a jump through any register other than ra or t0 stays a
        // plain branch with no known target.
        if (in.rd != 0)
            flags |= INST_FLAG_CALL; // indirect: target not known
        else if (in.rs1 == kRvRegRa || in.rs1 == kRvRegT0)
            flags |= INST_FLAG_RETURN; // ret, and jr t0 out of the save/restore helpers
        break;
    case RV_OP_BEQ:
    case RV_OP_BNE:
    case RV_OP_BLT:
    case RV_OP_BGE:
    case RV_OP_BLTU:
    case RV_OP_BGEU:
        RvPrint_DirectTarget(&in, addr, xlen, &target);
        flags = INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN | INST_FLAG_CONDITIONAL;
        info->Aux = target;
        break;
    case RV_OP_MRET:
    case RV_OP_SRET:
    case RV_OP_URET:
    case RV_OP_DRET:
        flags = INST_FLAG_BRANCH | INST_FLAG_RETURN | INST_FLAG_STOPS;
        break;
    case RV_OP_ECALL:
    case RV_OP_EBREAK:
        flags = INST_FLAG_EXCEPTION | INST_FLAG_STOPS;
        break;
    case RV_OP_WFI:
        flags = INST_FLAG_STOPS;
        break;
    case RV_OP_ADDI:
        // Only addi x0,x0,0 counts as a nop. For the stack pointer form, addi sp,sp,-32 leaves -32
        // in Aux2.
        if (in.rd == 0 && in.rs1 == 0 && in.imm == 0)
            flags = INST_FLAG_NOP;
        else if (in.rd == kRvRegSp && in.rs1 == kRvRegSp)
            info->Aux2 = (int32_t)in.imm; // addi sp,sp,-N; c.addi16sp; c.addi sp
        break;
    case RV_OP_ADDIW:
        if (in.rd == kRvRegSp && in.rs1 == kRvRegSp)
            info->Aux2 = (int32_t)in.imm;
        break;
    default:
        break;
    }
    info->InstFlags = flags;
}

// The ebreak counts only between its two marker instructions: one at 0x1004 needs the slli at
// 0x1000 and the srai at 0x1008. The addr >= 4 test keeps addr - 4 from wrapping, and looking at
// addr itself first spares the other two reads for ordinary code.
bool RvAnalyze_IsSemihostingEbreak(uint64_t addr)
{
    uint32_t before = 0, at = 0, after = 0;
    return addr >= 4 && readWord(addr, &at) && at == kEbreak && readWord(addr - 4, &before) &&
           before == kSemihostEntry && readWord(addr + 4, &after) && after == kSemihostExit;
}

int RvSlot_AnalyzeInst(uint32_t regionKind, uint64_t addr, INST_INFO *info)
{
    if (!info || !regionIsRiscv(regionKind))
        return -1;
    memset(info, 0, sizeof(*info));
    uint64_t end = 0;
    // Asked before decoding, because constants placed in code may well decode as plausible
    // instructions.
    if (PluginBase_DataItemAt(addr, "x", &end)) {
        uint64_t len = end - addr;
        uint32_t word = (uint32_t)RvPlugin_Xlen() / 8;
        // Data is handed out at most one register width at a time: on a 32-bit core 10 remaining
        // bytes give a length of 4, and 3 remaining bytes give 3.
        info->Length = (uint32_t)(len > word ? word : len);
        return CORE_ANALYZE_DATA;
    }
    RvInst inst;
    int rc = decodeAt(addr, &inst);
    if (rc < 0) {
        memset(info, 0, sizeof(*info));
        return -1;
    }
    if (inst.length == 0) {
        // 48-bit and longer encodings: no extension we know uses them; shown as data.
        info->Encoding = INST_ENCODING_RVC;
        info->Length = 2;
        return CORE_ANALYZE_DATA;
    }
    // A decode result of 1 with a non-zero length also gets here, so unknown bits of a known size
    // are reported as an instruction, not as data.
    RvAnalyze_Classify(inst, addr, RvPlugin_Xlen(), info);
    // The cheap tests come first since the sequence check reads target memory. A compressed ebreak
    // cannot match, as the sequence is made of 4-byte encodings.
    if (inst.op == RV_OP_EBREAK && inst.length == 4 && RvAnalyze_IsSemihostingEbreak(addr))
        info->InstFlags |= INST_FLAG_SKIP_ON_RESUME;
    return CORE_ANALYZE_INST;
}

int RvSlot_GetBPTypeFlags(uint32_t regionKind, uint64_t addr)
{
    if (!regionIsRiscv(regionKind))
        return -1;
    RvInst inst;
    if (decodeAt(addr, &inst) < 0 || inst.length == 0)
        return -1;
    return inst.length == 2 ? 2 : 4; // RSP kinds: 2 = c.ebreak, 4 = ebreak
}

// Gives the encoding, not the mnemonic. Four bytes 73 00 10 00 are shown as one word, "00100073",
// where other lengths are listed by halfwords. The limit of 16 is the size of the local buffer.
int RvSlot_DisassembleInst(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    if (!buf || size == 0 || len == 0 || len > 16 || !regionIsRiscv(regionKind))
        return -1;
    uint8_t bytes[16];
    if (PluginBase_ReadCode(addr, len, bytes) != 0)
        return -1;
    // Instruction value as the assembler lists it: "00100073", "9002".
    if (len == 4)
        return PluginBase_Format(buf, size, "%08X", (unsigned)PluginBase_LoadValue(bytes, 4, false));
    return PluginBase_FormatHalfwords(bytes, len, false, buf, size);
}

// Returns the instruction's length in bytes, not the text length, so that a caller can step to the
// next address. The caller's length argument is unnamed because the length comes from decoding.
int RvSlot_DisassembleInstEx(uint32_t regionKind, uint64_t addr, uint32_t, char *buf, uint32_t size)
{
    if (!buf || size == 0 || !regionIsRiscv(regionKind))
        return -1;
    RvInst inst;
    if (decodeAt(addr, &inst) < 0 || inst.length == 0)
        return -1;
    RvPrintOptions options = printOptions();
    char mnemonic[32];
    char ops[200];
    RvPrint_Inst(&inst, addr, &options, mnemonic, sizeof mnemonic, ops, sizeof ops);
    uint64_t target = 0;
    const char *name = nullptr;
    uint64_t offset = 0;
    // Direct targets get a symbol suffix: a jump to 0x1010 with main at 0x1000 adds "
    // <main+0x10>". The result of the append is not checked, so a name too long for ops does not
    // fail the call.
    if (RvPrint_DirectTarget(&inst, addr, options.xlen, &target) &&
        PluginBase_SymbolAt(target, &name, &offset) >= 0) {
        if (offset)
            PluginBase_Append(ops, sizeof ops, " <%s+0x%llx>", name, (unsigned long long)offset);
        else
            PluginBase_Append(ops, sizeof ops, " <%s>", name);
    }
    // The tab is written only when there are operands. Text that does not fit buf makes the whole
    // call fail.
    int n = ops[0] ? PluginBase_Format(buf, size, "%s\t%s", mnemonic, ops)
                   : PluginBase_CopyText(buf, size, mnemonic);
    if (n < 0)
        return -1;
    return (int)inst.length;
}

int RvSlot_FormatDataWords(uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    // Data follows the configured endianness, unlike the instruction reads above, which are fixed
    // to little-endian.
    const bool big = RvPlugin_State().init.DataEndian == 1;
    return PluginBase_FormatDataWords(addr, len, dataWidth(len), big, buf, size);
}

int RvSlot_FormatDataItem(uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    const bool big = RvPlugin_State().init.DataEndian == 1;
    uint32_t width = dataWidth(len);
    // The directive must match the width chosen by dataWidth, as the two are passed on together.
    const char *directive = width == 8 ? ".dword" : width == 4 ? ".word" : width == 2 ? ".half" : ".byte";
    // Values as wide as an address name the symbol they point at.
    uint32_t addressWidth = (uint32_t)RvPlugin_Xlen() / 8;
    return PluginBase_FormatDataItem(addr, len, width, big, directive, addressWidth, buf, size);
}

// Returns 0 with IsVectorEntry still zero when addr is simply not a table entry; -1 is kept for
// missing arguments and unreadable memory.
int RvSlot_GetVectorEntry(uint64_t addr, const uint64_t *vectorTable, CORE_VECTOR_ENTRY *entry)
{
    if (!entry || !vectorTable)
        return -1;
    memset(entry, 0, sizeof(*entry));
    entry->StructSize = sizeof(CORE_VECTOR_ENTRY);
    // Only mtvec's vectored mode has a table: one jump per cause at base + 4 * cause.
    uint64_t mtvec = *vectorTable;
    // The low two bits of mtvec hold the mode, and 1 means vectored. They are masked off below to
    // get the base.
    if ((mtvec & 3) != 1)
        return 0;
    uint64_t base = mtvec & ~3ull;
    // With mtvec 0x80000101 the base is 0x80000100 and entries run from there to 0x800001FC in
    // steps of 4, so 0x8000011C belongs to cause 7.
    if (addr < base || addr >= base + 4 * kVectoredEntries || ((addr - base) & 3))
        return 0;
    uint32_t word = 0;
    if (!readWord(addr, &word)) {
        // A compressed jump may end the table.
        uint8_t b[2];
        if (PluginBase_ReadCode(addr, 2, b) != 0)
            return -1;
        word = (uint32_t)(b[0] | (b[1] << 8));
    }
    // Stored before the jump test, so the caller sees the raw word even when it is not accepted as
    // a vector entry.
    entry->Value = word;
    // Rebuilt from word so that the decoder gets four bytes in either case; after the 2-byte
    // fallback the upper two are zero.
    uint8_t bytes[4] = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24)};
    RvInst inst;
    // Only a direct jump that saves no return address is accepted, since its target can be
    // computed from the instruction alone and becomes the handler.
    if (RvDecode_Inst(bytes, 4, RvPlugin_Xlen(), &inst) != 0 || inst.op != RV_OP_JAL || inst.rd != 0)
        return 0;
    uint64_t target = 0;
    RvPrint_DirectTarget(&inst, addr, RvPlugin_Xlen(), &target);
    entry->IsVectorEntry = 1;
    entry->Handler = target;
    return 0;
}
