// Instruction analysis and text slots: AnalyzeInst, breakpoint kinds, disassembly and data text.

#include "platform/core/arm/arm_plugin.h"
#include "platform/core/common/plugin_base.h"

#include <cstdio>
#include <cstring>

namespace {

// Adapter with the signature the decoder wants for its read callback. The unnamed first parameter
// is the context pointer, passed as nullptr by decodeAt because the plugin state is global; the
// read's result goes back unchanged.
int readCode(void *, uint64_t addr, uint32_t len, uint8_t *buf)
{
    return PluginBase_ReadCode(addr, len, buf);
}

// A caller that gives no region kind is treated as asking about ARM code. Slots that take a region
// kind return -1 for other kinds.
bool regionIsArm(uint32_t regionKind)
{
    return regionKind == CORE_REGION_KIND_NONE || regionKind == CORE_REGION_KIND_ARM;
}

// Shared entry to the decoder for the slots below. Returns 0 on success; on any other result,
// including -1 while no decoder exists, callers must not use the contents of inst.
int decodeAt(uint64_t addr, ArmInst *inst)
{
    ArmPluginState &state = ArmPlugin_State();
    if (!state.decoder)
        return -1;
    return ArmDecoder_Decode(state.decoder, readCode, nullptr, addr, inst);
}

bool bigEndianData()
{
    // Applies to data and literal values. Instruction halfwords are put together low byte first
    // whatever this returns.
    return ArmPlugin_State().init.DataEndian == 1;
}

// Picks the widest unit that divides the length evenly, so that no bytes are left over: 12 gives
// words, 6 gives halfwords, 5 gives single bytes.
uint32_t dataWidth(uint32_t len)
{
    return (len % 4 == 0) ? 4 : (len % 2 == 0) ? 2 : 1;
}

// Operand text with Capstone's "#0x8000026" target rewritten as "0x08000026 <label+0x12>".
void symboliseTarget(const ArmInst &inst, char *ops, size_t size)
{
    // The search text must match the operand exactly, so it has no zero padding here, while the
    // replacement is padded to eight digits.
    char hashed[24];
    snprintf(hashed, sizeof hashed, "#0x%llx", (unsigned long long)inst.target);
    char label[160] = "";
    const char *name = nullptr;
    uint64_t offset = 0;
    // A negative result means no symbol covers the target. The label then stays empty and the
    // address is still rewritten in its padded form.
    if (PluginBase_SymbolAt(inst.target, &name, &offset) >= 0) {
        if (offset)
            snprintf(label, sizeof label, " <%s+0x%llx>", name, (unsigned long long)offset);
        else
            snprintf(label, sizeof label, " <%s>", name);
    }
    char replacement[200];
    snprintf(replacement, sizeof replacement, "0x%08llx%s", (unsigned long long)inst.target, label);
    char *at = strstr(ops, hashed);
    if (!at) {
        // Our own decoder already writes the target plainly; add the label only.
        char plain[24];
        snprintf(plain, sizeof plain, "0x%08llx", (unsigned long long)inst.target);
        at = strstr(ops, plain);
        if (!at || !label[0])
            return;
        // From here hashed holds the text to be skipped, and its length decides where the tail of
        // the operands resumes. In this branch the replacement begins with the same plain address,
        // so the net effect is that the label is inserted after it.
        hashed[0] = 0;
        snprintf(hashed, sizeof hashed, "%s", plain);
    }
    // Built in a separate buffer because at points into ops: writing straight into ops would
    // overwrite the tail while it is still being read.
    char rebuilt[400];
    size_t prefix = (size_t)(at - ops);
    snprintf(rebuilt, sizeof rebuilt, "%.*s%s%s", (int)prefix, ops, replacement, at + strlen(hashed));
    snprintf(ops, size, "%s", rebuilt);
}

// Width of the value a PC-relative load reads, from its mnemonic; 0 when not a plain load.
uint32_t literalWidth(const char *mnemonic, const char *operands)
{
    // For vldr the width is not in the mnemonic, so the first letter of the destination register
    // decides: d is 8 bytes, s is 4.
    if (strncmp(mnemonic, "vldr", 4) == 0)
        return operands[0] == 'd' ? 8 : operands[0] == 's' ? 4 : 0;
    if (strncmp(mnemonic, "ldrb", 4) == 0 || strncmp(mnemonic, "ldrsb", 5) == 0)
        return 1;
    if (strncmp(mnemonic, "ldrh", 4) == 0 || strncmp(mnemonic, "ldrsh", 5) == 0)
        return 2;
    if (strncmp(mnemonic, "ldrd", 4) == 0)
        return 8;
    // Must stay the last of these tests: "ldr" is a prefix of the byte, halfword and double forms
    // above, which would otherwise all be reported as 4 bytes wide.
    if (strncmp(mnemonic, "ldr", 3) == 0)
        return 4;
    return 0;
}

// Builds the trailing note with the value a PC-relative load fetches. The comment is left empty
// when the width is unknown or the memory cannot be read, and the caller then drops that column.
void literalComment(const ArmInst &inst, char *comment, size_t size)
{
    comment[0] = 0;
    uint32_t width = literalWidth(inst.mnemonic, inst.operands);
    // Eight bytes is the largest width literalWidth returns, so the read below fits.
    uint8_t b[8];
    if (width == 0 || PluginBase_ReadCode(inst.literal, width, b) != 0)
        return;
    uint64_t value = PluginBase_LoadValue(b, width, bigEndianData());
    const char *name = nullptr;
    uint64_t symAddr = 0;
    // The number is padded to two hex digits per byte loaded. A word 0x20000010 with a symbol at
    // 0x20000000 gives "; = 0x20000010 <name+0x10>"; an exact match leaves out the offset.
    if (PluginBase_ReferencedSymbol(inst.literal, &name, &symAddr) >= 0) {
        if (value != symAddr)
            snprintf(comment, size, "; = 0x%0*llx <%s+0x%llx>", (int)width * 2, (unsigned long long)value,
                     name, (unsigned long long)(value - symAddr));
        else
            snprintf(comment, size, "; = 0x%0*llx <%s>", (int)width * 2, (unsigned long long)value, name);
    } else {
        snprintf(comment, size, "; = 0x%0*llx", (int)width * 2, (unsigned long long)value);
    }
}

} // namespace

// Describes what lies at an address: a piece of data, an instruction, or -1 when neither can be
// determined. Data is looked up first, since constants placed among code could otherwise decode as
// plausible instructions.
int ArmSlot_AnalyzeInst(uint32_t regionKind, uint64_t addr, INST_INFO *info)
{
    if (!info || !regionIsArm(regionKind))
        return -1;
    memset(info, 0, sizeof(*info));
    info->Encoding = INST_ENCODING_THUMB;
    uint64_t end = 0;
    if (PluginBase_DataItemAt(addr, "ta", &end)) {
        // Counts from addr, not from the start of the item, and is capped at 4. An address with 10
        // bytes left in its item reports 4; one with 2 left reports 2.
        uint64_t len = end - addr;
        info->Length = (uint32_t)(len > 4 ? 4 : len);
        return CORE_ANALYZE_DATA;
    }
    ArmInst inst;
    if (decodeAt(addr, &inst) != 0) {
        // Clears the encoding set above, so that a failed call leaves an all-zero record.
        memset(info, 0, sizeof(*info));
        return -1;
    }
    info->Length = inst.length;
    info->InstFlags = inst.flags & ~INST_FLAG_HOST_IS_INST;
    info->Aux2 = inst.spDelta;
    // Aux holds a single address: a known target wins over a literal's address, and with neither
    // flag it stays 0.
    if (inst.flags & INST_FLAG_TARGET_KNOWN)
        info->Aux = inst.target;
    else if (inst.flags & INST_FLAG_LITERAL)
        info->Aux = inst.literal;
    return CORE_ANALYZE_INST;
}

int ArmSlot_GetBPTypeFlags(uint32_t regionKind, uint64_t addr)
{
    if (!regionIsArm(regionKind))
        return -1;
    ArmInst inst;
    if (decodeAt(addr, &inst) != 0)
        return -1;
    return inst.length == 4 ? 3 : 2; // RSP kinds: 2 = 16-bit Thumb, 3 = 32-bit Thumb-2
}

// Formats the raw halfwords without decoding them. The caller supplies the length, which is
// limited to the 16 bytes of the local buffer.
int ArmSlot_DisassembleInst(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    if (!buf || size == 0 || len == 0 || len > 16 || !regionIsArm(regionKind))
        return -1;
    uint8_t bytes[16];
    if (PluginBase_ReadCode(addr, len, bytes) != 0)
        return -1;
    // Instructions are little-endian halfwords on every M-profile core.
    return PluginBase_FormatHalfwords(bytes, len, false, buf, size);
}

// Produces mnemonic, operands and an optional comment, separated by tabs. The return value is the
// instruction's length in bytes, not the length of the text.
int ArmSlot_DisassembleInstEx(uint32_t regionKind, uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    if (!buf || size == 0 || !regionIsArm(regionKind))
        return -1;
    ArmInst inst;
    if (decodeAt(addr, &inst) != 0)
        return -1;
    // A private copy, because symboliseTarget rewrites the operands in place and literalComment
    // still reads the decoded originals.
    char ops[400];
    snprintf(ops, sizeof ops, "%s", inst.operands);
    if (inst.flags & INST_FLAG_TARGET_KNOWN)
        symboliseTarget(inst, ops, sizeof ops);
    char comment[200] = "";
    if ((inst.flags & INST_FLAG_LITERAL) && !(inst.flags & INST_FLAG_BRANCH))
        literalComment(inst, comment, sizeof comment);
    int n = comment[0] ? PluginBase_Format(buf, size, "%s\t%s\t%s", inst.mnemonic, ops, comment)
                       : PluginBase_Format(buf, size, "%s\t%s", inst.mnemonic, ops);
    if (n < 0)
        return -1;
    return (int)inst.length;
}

int ArmSlot_FormatDataWords(uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    return PluginBase_FormatDataWords(addr, len, dataWidth(len), bigEndianData(), buf, size);
}

int ArmSlot_FormatDataItem(uint64_t addr, uint32_t len, char *buf, uint32_t size)
{
    // The directive has to agree with the width: 8 bytes become .word values, 6 bytes .short and 3
    // bytes .byte.
    uint32_t width = dataWidth(len);
    const char *directive = width == 4 ? ".word" : width == 2 ? ".short" : ".byte";
    return PluginBase_FormatDataItem(addr, len, width, bigEndianData(), directive, 4, buf, size);
}

// Returns 0 both for an entry and for an address that is none; IsVectorEntry tells them apart. The
// value -1 is kept for missing arguments and unreadable memory.
int ArmSlot_GetVectorEntry(uint64_t addr, const uint64_t *vectorTable, CORE_VECTOR_ENTRY *entry)
{
    if (!entry || !vectorTable)
        return -1;
    memset(entry, 0, sizeof(*entry));
    entry->StructSize = sizeof(CORE_VECTOR_ENTRY);
    // With the table at 0x08000000 the accepted addresses run up to 0x080007FC, 512 words in all.
    // Testing addr below table first keeps the later subtraction from wrapping.
    uint64_t table = *vectorTable;
    // 16 system entries and at most 496 external interrupts (v8-M); word aligned.
    if (addr < table || addr >= table + 4 * (16 + 496) || ((addr - table) & 3))
        return 0;
    uint8_t b[4];
    if (PluginBase_ReadCode(addr, 4, b) != 0)
        return -1;
    uint32_t value = (uint32_t)PluginBase_LoadValue(b, 4, bigEndianData());
    entry->Value = value;
    if (addr == table) {
        entry->IsVectorEntry = 1; // initial main stack pointer
        return 0;
    }
    // Handlers are Thumb addresses (bit 0 set); unused entries are 0.
    if (value != 0 && !(value & 1))
        return 0;
    // An unused entry still counts as part of the table, with Handler 0. Otherwise the Thumb bit
    // is removed: 0x08000101 gives the handler address 0x08000100.
    entry->IsVectorEntry = 1;
    entry->Handler = value & ~1u;
    return 0;
}

namespace {

// The PC-relative address computations (ADR) written as the additions an assembler encodes
// exactly: "adr rX, #imm" would be read as an absolute address. False for other encodings.
bool adrAsmText(const ArmInst &inst, char *buf, uint32_t size)
{
    const uint16_t hw1 = (uint16_t)(inst.bytes[0] | (inst.bytes[1] << 8));
    if (inst.length == 2) {
        if ((hw1 & 0xF800) != 0xA000)
            return false;
        // The 16-bit form counts its offset in words: 0xA102 has register 1 and immediate 2,
        // giving "add r1, pc, #8".
        return PluginBase_Format(buf, size, "add\tr%u, pc, #%u", (hw1 >> 8) & 7u, (hw1 & 0xFFu) * 4u) >= 0;
    }
    const uint16_t hw2 = (uint16_t)(inst.bytes[2] | (inst.bytes[3] << 8));
    // The mask ignores bit 10, which is the top bit of the immediate and not part of the opcode.
    const bool add = (hw1 & 0xFBFF) == 0xF20F;
    const bool sub = (hw1 & 0xFBFF) == 0xF2AF;
    if ((!add && !sub) || (hw2 & 0x8000))
        return false;
    // The 12-bit offset is spread over three fields. For 0xF60F 0x1204 they give 0x800, 0x100 and
    // 0x04, together 0x904, so the text is "addw r2, pc, #2308".
    const uint32_t imm = ((hw1 >> 10) & 1u) << 11 | ((hw2 >> 12) & 7u) << 8 | (hw2 & 0xFFu);
    return PluginBase_Format(buf, size, "%s\tr%u, pc, #%u", add ? "addw" : "subw", (hw2 >> 8) & 15u, imm) >=
           0;
}

// Replaces the first "[pc" by "[PC" (the assembler reads both; the upper-case form tells the
// reader that the operand was left PC-relative on purpose).
void spellPcOperand(char *ops)
{
    char *at = strstr(ops, "[pc");
    if (at) {
        at[1] = 'P';
        at[2] = 'C';
    }
}

// Whether Capstone's mnemonic already carries a width suffix.
bool hasWidthSuffix(const char *mnemonic)
{
    const size_t n = strlen(mnemonic);
    return n > 2 && mnemonic[n - 2] == '.' && (mnemonic[n - 1] == 'w' || mnemonic[n - 1] == 'n');
}

// 32-bit encodings an assembler never narrows, so that a ".w" would only be noise or refused.
bool alwaysWide(const char *mnemonic)
{
    // Names are compared whole. A prefix test for "bl" would also catch "bls", a conditional
    // branch that has both a short and a wide form and so needs its suffix.
    static const char *const kWide[] = {
        "bl",     "addw",  "subw",  "movw", "movt", "mrs",   "msr",  "dmb",  "dsb",    "isb",    "ldrd",
        "strd",   "ldrex", "strex", "tbb",  "tbh",  "clz",   "sdiv", "udiv", "mla",    "mls",    "umull",
        "smull",  "umlal", "smlal", "ubfx", "sbfx", "bfi",   "bfc",  "rbit", "ldrexb", "ldrexh", "strexb",
        "strexh", "ssat",  "usat",  "pld",  "pli",  "clrex", "orn",  "orns"};
    for (const char *wide : kWide)
        if (strcmp(mnemonic, wide) == 0)
            return true;
    // Conditional forms inside an IT block: the condition follows the base name.
    return false;
}

} // namespace

// Writes text meant to be assembled again, trying the special forms first: undecoded bytes, ADR,
// literal loads, then branches and plain instructions. Returns the instruction's length in bytes,
// or -1 when decoding or formatting fails.
int ArmSlot_GetAsmText(uint32_t regionKind, uint64_t addr, char *buf, uint32_t size)
{
    if (!buf || size == 0 || !regionIsArm(regionKind))
        return -1;
    buf[0] = 0;
    ArmInst inst;
    if (decodeAt(addr, &inst) != 0)
        return -1;
    const int length = (int)inst.length;
    if (!inst.known) {
        // Bytes no table decodes stay exactly these bytes.
        const uint16_t hw1 = (uint16_t)(inst.bytes[0] | (inst.bytes[1] << 8));
        if (inst.length == 2)
            return PluginBase_Format(buf, size, ".inst.n\t0x%04x", hw1) >= 0 ? length : -1;
        // The first halfword in memory forms the upper half of the number: bytes 4F F0 01 00
        // become 0xf04f0001.
        const uint16_t hw2 = (uint16_t)(inst.bytes[2] | (inst.bytes[3] << 8));
        return PluginBase_Format(buf, size, ".inst.w\t0x%04x%04x", hw1, hw2) >= 0 ? length : -1;
    }
    if (adrAsmText(inst, buf, size))
        return length;
    // Copied so that a suffix can be appended; the length test below leaves room for ".w" and the
    // terminator.
    char mnemonic[40];
    snprintf(mnemonic, sizeof mnemonic, "%s", inst.mnemonic);
    // A 32-bit encoding keeps its width: the assembler would pick the short one where it exists.
    if (inst.length == 4 && !hasWidthSuffix(mnemonic) && !alwaysWide(mnemonic) &&
        strlen(mnemonic) + 2 < sizeof mnemonic)
        strcat(mnemonic, ".w");
    char ops[400];
    snprintf(ops, sizeof ops, "%s", inst.operands);
    const bool literal = (inst.flags & INST_FLAG_LITERAL) && !(inst.flags & INST_FLAG_BRANCH);
    // Accepts just "ldr" and "ldr" with a width suffix. Other loads, such as ldrb or ldrd, go on
    // to the PC-relative form below.
    if (literal && literalWidth(inst.mnemonic, inst.operands) == 4 && strncmp(inst.mnemonic, "ldr", 3) == 0 &&
        (inst.mnemonic[3] == 0 || inst.mnemonic[3] == '.')) {
        uint8_t b[4];
        const char *comma = strchr(ops, ',');
        // Keeps the register before the comma and replaces the address by the value read: "ldr r0,
        // [pc, #8]" over a word 0x20000010 becomes "ldr r0, =0x20000010". If the word cannot be
        // read, the PC-relative form below is used.
        if (comma && PluginBase_ReadCode(inst.literal, 4, b) == 0) {
            const uint64_t value = PluginBase_LoadValue(b, 4, bigEndianData());
            return PluginBase_Format(buf, size, "%s\t%.*s, =0x%08llx", mnemonic, (int)(comma - ops), ops,
                                     (unsigned long long)value) >= 0
                       ? length
                       : -1;
        }
    }
    if (literal) {
        spellPcOperand(ops);
        return PluginBase_Format(buf, size, "%s\t%s\t; 0x%08llx", mnemonic, ops,
                                 (unsigned long long)inst.literal) >= 0
                   ? length
                   : -1;
    }
    if (inst.flags & INST_FLAG_TARGET_KNOWN) {
        // The branch target as an absolute address; the caller puts a label there.
        char hashed[24];
        snprintf(hashed, sizeof hashed, "#0x%llx", (unsigned long long)inst.target);
        char *at = strstr(ops, hashed);
        // Drops the "#" by moving the rest one place left. Counting strlen(at) bytes from at + 1
        // includes the terminator.
        if (at)
            memmove(at, at + 1, strlen(at));
    }
    // Instructions without operands get no trailing tab.
    if (ops[0] == 0)
        return PluginBase_Format(buf, size, "%s", mnemonic) >= 0 ? length : -1;
    return PluginBase_Format(buf, size, "%s\t%s", mnemonic, ops) >= 0 ? length : -1;
}
