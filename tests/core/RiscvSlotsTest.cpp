// RISC-V plug-in slots beyond the objdump oracle: hand-picked encodings (edge cases of the
// compressed set, unknown bits, longer encodings), text options, and the slots that reach the
// target through the probe bridge (a fake TELVOPROBE_* library): registers, system registers,
// register bank, core name, vector catch, exception text and semihosting.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The two core ids passed to start(). Several tests restart with the other one to check that the
// same bits decode differently or that register widths change from 4 to 8 bytes.
constexpr int kRv32 = 0x13FFFFFF;
constexpr int kRv64 = 0x1300FFFF;
// Register indices of the fake probe. General registers, pc and CSRs share one index space: the
// plug-in reports 65 registers with pc at 32, and the indices from 66 up lie past that list and
// are reached by name, as mcause is at 73.
constexpr uint32_t kProbeMtvec = 70, kProbeMepc = 72, kProbeMcause = 73, kProbeMtval = 74, kProbeMisa = 68;
constexpr uint32_t kProbePriv = 66, kProbePc = 32, kProbeA0 = 10, kProbeA1 = 11;

// Gives the bytes in target memory order, so 0x010000EF becomes EF 00 00 01.
std::vector<uint8_t> le32(uint32_t v)
{
    // The casts are required: a braced list for a vector of uint8_t rejects narrowing conversions.
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

std::vector<uint8_t> le16(uint16_t v)
{
    return {(uint8_t)v, (uint8_t)(v >> 8)};
}

// Drives the plug-in through its API table without a target. A test calls start(), places bytes,
// symbols or data items in the host at chosen addresses, then asks the plug-in about those
// addresses. The plug-in finds its input in host_, so memory must be filled before the call under
// test.
class RiscvSlots : public ::testing::Test
{
protected:
    // Can be called again within one test to switch core or text options, since both are fixed
    // when the plug-in is started. It returns void because the ASSERT macros expand to a plain
    // return.
    void start(int coreId, uint32_t flags = CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES)
    {
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelRISCV.so"))) << host_.Error();
        ASSERT_EQ(host_.Start(coreId, flags), 0);
    }

    std::string text(uint64_t addr)
    {
        char buf[512] = {};
        if (host_.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, addr, 0, buf, sizeof buf) < 0)
            return "<none>";
        return buf;
    }

    CoreTestHost host_;
};

// Adds the fake probe for slots that read or write target registers. Tests set register values in
// probe_, call a slot, then compare either the slot's output or what arrived in probe_.
class RiscvProbeSlots : public RiscvSlots
{
protected:
    // Runs before the test body, so the fake library is loaded before start() loads the plug-in.
    // When this assertion fails, the framework skips the body.
    void SetUp() override { ASSERT_TRUE(probe_.Load()) << "fake probe library not built"; }
    FakeProbe probe_;
};

// One row of the decoding table. Each row is run twice, once against each text column, while
// length, flags and stack effect must be the same in both runs.
struct EncodingCase
{
    int coreId;
    std::vector<uint8_t> bytes;
    const char *text;      // ABI names, pseudo-instructions
    const char *plainText; // numeric names, no pseudo-instructions
    int result;            // AnalyzeInst
    uint32_t length;
    // Compared for equality, so an extra flag fails the row just as a missing one does.
    uint32_t flags;
    // Signed change of sp in bytes, compared with Aux2: -64 for a frame being opened, 0 when sp is
    // only read.
    int32_t stackDelta;
};

} // namespace

// Places each encoding at 0x1000, then checks analysis and text. Relative targets in the expected
// strings are therefore based on 0x1000: the backward beqz has offset -4 and prints 0x00000ffc.
TEST_F(RiscvSlots, HandPickedEncodingsDecodeClassifyAndPrint)
{
    // Common flags of pc-relative jumps, whose target follows from the encoding alone. Jumps
    // through a register, such as c.jalr, carry neither the direct nor the known-target flag.
    const uint32_t jump = INST_FLAG_BRANCH | INST_FLAG_DIRECT | INST_FLAG_TARGET_KNOWN;
    const EncodingCase cases[] = {
        // c.addi16sp sp,-64 / +496: the stack effect of the compressed forms
        {kRv32, le16(0x7139), "addi\tsp,sp,-64", "c.addi16sp\tx2,-64", 0, 2, 0, -64},
        {kRv32, le16(0x617D), "addi\tsp,sp,496", "c.addi16sp\tx2,496", 0, 2, 0, 496},
        // c.addi4spn computes an address from sp: no stack change
        {kRv32, le16(0x0808), "addi\ta0,sp,16", "c.addi4spn\tx10,x2,16", 0, 2, 0, 0},
        {kRv32, le32(0x83010113), "addi\tsp,sp,-2000", "addi\tx2,x2,-2000", 0, 4, 0, -2000},
        // c.jr ra is a return; c.jalr an indirect call; c.jal (RV32 only) a direct call
        {kRv32, le16(0x8082), "ret", "c.jr\tx1", 0, 2, INST_FLAG_BRANCH | INST_FLAG_RETURN, 0},
        {kRv32, le16(0x9502), "jalr\ta0", "c.jalr\tx10", 0, 2, INST_FLAG_BRANCH | INST_FLAG_CALL, 0},
        {kRv32, le16(0x2001), "jal\t0x00001000", "c.jal\t0x00001000", 0, 2, jump | INST_FLAG_CALL, 0},
        // the same bits are c.addiw on RV64
        {kRv64, le16(0x2001), "sext.w\tzero,zero", "c.addiw\tx0,0", 1, 2, 0, 0},
        {kRv64, le16(0x2515), "addiw\ta0,a0,5", "c.addiw\tx10,5", 0, 2, 0, 0},
        // jal t0 (save/restore helpers) is a call; jr t0 their return
        {kRv32, le32(0x004002EF), "jal\tt0,0x00001004", "jal\tx5,0x00001004", 0, 4, jump | INST_FLAG_CALL, 0},
        {kRv32, le32(0x00028067), "jr\tt0", "jalr\tx0,0(x5)", 0, 4, INST_FLAG_BRANCH | INST_FLAG_RETURN, 0},
        // conditional branch backwards
        {kRv32, le32(0xFE050EE3), "beqz\ta0,0x00000ffc", "beq\tx10,x0,0x00000ffc", 0, 4,
         jump | INST_FLAG_CONDITIONAL, 0},
        // privileged and system
        {kRv32, le32(0x30200073), "mret", "mret", 0, 4, INST_FLAG_BRANCH | INST_FLAG_RETURN | INST_FLAG_STOPS,
         0},
        {kRv32, le32(0x10500073), "wfi", "wfi", 0, 4, INST_FLAG_STOPS, 0},
        {kRv32, le32(0x00000073), "ecall", "ecall", 0, 4, INST_FLAG_EXCEPTION | INST_FLAG_STOPS, 0},
        {kRv32, le16(0x9002), "ebreak", "c.ebreak", 0, 2, INST_FLAG_EXCEPTION | INST_FLAG_STOPS, 0},
        {kRv32, le32(0x12000073), "sfence.vma", "sfence.vma\tx0,x0", 0, 4, 0, 0},
        {kRv32, le32(0x8330000F), "fence.tso", "fence.tso", 0, 4, 0, 0},
        {kRv32, le32(0x00000013), "nop", "addi\tx0,x0,0", 0, 4, INST_FLAG_NOP, 0},
        {kRv32, le16(0x0001), "nop", "c.nop", 0, 2, INST_FLAG_NOP, 0},
        {kRv32, le32(0x30102573), "csrr\ta0,misa", "csrrs\tx10,misa,x0", 0, 4, 0, 0},
        {kRv32, le32(0xC0002573), "rdcycle\ta0", "csrrs\tx10,cycle,x0", 0, 4, 0, 0},
        {kRv32, le32(0x7C002573), "csrr\ta0,0x7c0", "csrrs\tx10,0x7c0,x0", 0, 4, 0, 0},
        {kRv32, le32(0xC0001073), "unimp", "csrrw\tx0,cycle,x0", 0, 4, 0, 0},
        {kRv32, le32(0xE6C5A52F), "amomaxu.w.aqrl\ta0,a2,(a1)", "amomaxu.w.aqrl\tx10,x12,(x11)", 0, 4, 0, 0},
        {kRv32, le32(0xC0058553), "fcvt.w.s\ta0,fa1,rne", "fcvt.w.s\tx10,f11,rne", 0, 4, 0, 0},
        // unknown and illegal bits: an instruction of the rule's length, shown as such
        {kRv32, le16(0x0000), "unimp", "c.unimp", 0, 2, 0, 0},
        {kRv32, le32(0xFFFFFFFB), ".insn\t0xfffffffb", ".insn\t0xfffffffb", 0, 4, 0, 0},
        {kRv32, le16(0x8000), ".insn\t0x8000", ".insn\t0x8000", 0, 2, 0, 0},
        // RV64-only forms are unknown on RV32
        {kRv32, le32(0x00853503), ".insn\t0x00853503", ".insn\t0x00853503", 0, 4, 0, 0},
        {kRv64, le32(0x00853503), "ld\ta0,8(a0)", "ld\tx10,8(x10)", 0, 4, 0, 0},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The first pass uses ABI names with pseudo-instructions, the second numeric names without
        // them.
        for (bool plain : {false, true}) {
            start(c.coreId, plain ? CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_NO_PSEUDO
                                  : CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES);
            // Rows share one address but differ in length, so bytes of the previous row must go
            // first.
            host_.ClearMemory();
            host_.AddBytes(0x1000, c.bytes);
            host_.AddBytes(0x1000 + c.bytes.size(), {0x01, 0x00, 0x01, 0x00}); // room to read ahead
            // Zeroed for each run, so that values from the previous row cannot satisfy the checks.
            INST_INFO info{};
            int r = host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x1000, &info);
            // A row with result 1 leaves before any comparison; its text then serves just as the
            // trace label.
            if (c.result == 1)
                continue; // reserved bits: checked below
            ASSERT_EQ(r, CORE_ANALYZE_INST);
            EXPECT_EQ(info.Length, c.length);
            EXPECT_EQ(info.InstFlags, c.flags);
            EXPECT_EQ(info.Aux2, c.stackDelta);
            EXPECT_EQ(text(0x1000), plain ? c.plainText : c.text);
        }
    }
}

// Covers the borders of what counts as an instruction: too long, reserved, cut off by the end of
// memory, or in a region of another architecture.
TEST_F(RiscvSlots, LongerEncodingsAreDataAndReservedCompressedBitsUnknown)
{
    start(kRv32);
    // 48-bit encoding (low bits 011111): no extension of ours; two bytes of data.
    host_.AddBytes(0x2000, {0x1F, 0x00, 0x00, 0x00, 0x00, 0x00});
    INST_INFO info{};
    EXPECT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x2000, &info), CORE_ANALYZE_DATA);
    EXPECT_EQ(info.Length, 2u);
    // Minus one means no breakpoint can be typed here, because the address holds data. For
    // instructions the same slot returns their length, 4 or 2.
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_RISCV, 0x2000), -1);
    // c.addiw with rd 0 (reserved on RV64) is no instruction: text says so.
    start(kRv64);
    host_.AddBytes(0x3000, le16(0x2001));
    EXPECT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x3000, &info), CORE_ANALYZE_INST);
    // Reserved bits keep their two-byte length, so a listing can go on at the next instruction.
    EXPECT_EQ(info.Length, 2u);
    EXPECT_EQ(text(0x3000), ".insn\t0x2001");
    // Half an instruction at the end of readable memory: not analysable.
    host_.AddBytes(0x4000, {0x13, 0x05});
    // The low bits of 0x13 announce a 32-bit instruction, but just two bytes are readable. The
    // record still holds length 2 from the call at 0x3000, so the zero expected next shows that a
    // failing call resets it.
    EXPECT_LT(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x4000, &info), 0);
    EXPECT_EQ(info.Length, 0u);
    // An ARM region is not ours.
    EXPECT_LT(host_.Api().AnalyzeInst(CORE_REGION_KIND_ARM, 0x3000, &info), 0);
}

TEST_F(RiscvSlots, TargetsCarryTheirSymbolAndEncodingTextIsTheInstructionValue)
{
    start(kRv32);
    host_.AddBytes(0x20000000, le32(0x010000EF)); // jal ra, +16
    host_.AddBytes(0x20000004, le16(0x8082));
    host_.AddSymbol(0x20000010, "helper");
    // A symbol at the instruction's own address must not appear in its text; the operand is
    // annotated with the symbol of the target, 0x20000000 + 16.
    host_.AddSymbol(0x20000000, "main");
    EXPECT_EQ(text(0x20000000), "jal\t0x20000010 <helper>");
    char buf[64];
    ASSERT_GE(host_.Api().DisassembleInst(CORE_REGION_KIND_RISCV, 0x20000000, 4, buf, sizeof buf), 0);
    // The digits show the instruction as a number, not the bytes as they lie in memory, which
    // would read EF000001.
    EXPECT_STREQ(buf, "010000EF");
    ASSERT_GE(host_.Api().DisassembleInst(CORE_REGION_KIND_RISCV, 0x20000004, 2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "8082");
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_RISCV, 0x20000000), 4);
    EXPECT_EQ(host_.Api().GetBPTypeFlags(CORE_REGION_KIND_RISCV, 0x20000004), 2);
    // RV32 targets wrap at 4 GiB.
    host_.AddBytes(0xFFFFFFFC, le32(0x0080006F)); // j +8
    INST_INFO info{};
    ASSERT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0xFFFFFFFC, &info), 0);
    // Aux holds the branch target: 0xFFFFFFFC + 8 is 0x100000004, which keeps just its low 32
    // bits.
    EXPECT_EQ(info.Aux, 0x4u);
    // A text buffer too small is cut, terminated, and reported.
    char small[6];
    EXPECT_LT(host_.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, 0x20000000, 4, small, sizeof small), 0);
    // strnlen returns the full size when it finds no terminator, so a result below 6 proves that
    // the cut text ends inside the buffer.
    EXPECT_LT(strnlen(small, sizeof small), sizeof small);
}

TEST_F(RiscvSlots, DataItemsMappingSymbolsAndVectorTableEntries)
{
    start(kRv64);
    host_.AddBytes(0x1000, {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90, 0x11, 0x22});
    // The end address is exclusive: the item covers the ten bytes from 0x1000 to 0x1009. It is
    // split into an 8-byte unit and the 2 bytes left over at 0x1008.
    host_.AddDataItem(0x1000, 0x100A, "$d");
    INST_INFO info{};
    EXPECT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x1000, &info), CORE_ANALYZE_DATA);
    EXPECT_EQ(info.Length, 8u);
    EXPECT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x1008, &info), CORE_ANALYZE_DATA);
    EXPECT_EQ(info.Length, 2u);
    char buf[128];
    ASSERT_EQ(host_.Api().FormatDataItem(0x1000, 8, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, ".dword\t0x90abcdef12345678");
    ASSERT_EQ(host_.Api().FormatDataItem(0x1008, 2, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, ".half\t0x2211");
    ASSERT_GT(host_.Api().FormatDataWords(0x1000, 4, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "12345678");
    CORE_DATA_ITEM item{};
    // Mapping symbols are recognised without a name buffer. "$x" and the form with an ISA string
    // after it give the same item kind.
    EXPECT_EQ(host_.Api().FormatSymbolName("$x", &item, nullptr, 0), 0);
    EXPECT_EQ(item.ItemKind, 0);
    EXPECT_EQ(host_.Api().FormatSymbolName("$xrv64i2p1_m2p0", &item, nullptr, 0), 0);
    EXPECT_EQ(item.ItemKind, 0);
    EXPECT_NE(host_.Api().FormatSymbolName("$t", &item, nullptr, 0), 0) << "Thumb is not ours";

    // mtvec in vectored mode: a table of jumps, one per cause.
    host_.AddBytes(0x8000, le32(0x1000006F)); // j +0x100
    host_.AddBytes(0x8004, le32(0x00000013)); // nop: not an entry
    // Bit 0 selects vectored mode and is not part of the address, so the table starts at 0x8000.
    // The jump there leads to 0x8000 + 0x100, the handler expected below.
    uint64_t mtvec = 0x8001;
    CORE_VECTOR_ENTRY entry{};
    ASSERT_EQ(host_.Api().GetVectorEntry(0x8000, &mtvec, &entry), 0);
    EXPECT_EQ(entry.IsVectorEntry, 1u);
    EXPECT_EQ(entry.Handler, 0x8100u);
    ASSERT_EQ(host_.Api().GetVectorEntry(0x8004, &mtvec, &entry), 0);
    // The call succeeds although the slot is no entry. The record still said 1 from the call
    // before, so the plug-in has to write the zero.
    EXPECT_EQ(entry.IsVectorEntry, 0u);
    mtvec = 0x8000; // direct mode: the base is the handler, no table
    ASSERT_EQ(host_.Api().GetVectorEntry(0x8000, &mtvec, &entry), 0);
    EXPECT_EQ(entry.IsVectorEntry, 0u);
}

TEST_F(RiscvSlots, StaticInformationElfChecksAndReinit)
{
    for (int coreId : {kRv32, kRv64}) {
        start(coreId);
        // Register width in bytes; address, word and pc sizes as well as the C type long follow
        // it.
        const uint32_t xbytes = coreId == kRv64 ? 8 : 4;
        CORE_STATIC_INFO info{};
        ASSERT_EQ(host_.Api().GetStaticInfo(&info, sizeof info), 0);
        EXPECT_EQ(info.AddrSize, xbytes);
        EXPECT_EQ(info.DefaultWordSize, xbytes);
        EXPECT_EQ(info.PCRegSize, xbytes);
        EXPECT_EQ(info.RegCount, 65u);
        EXPECT_EQ(info.PCRegIndex, 32u);
        EXPECT_EQ(info.SPRegIndex, 2u);
        // Must match the longest mnemonic the plug-in can print, here 14 characters.
        EXPECT_EQ(info.MaxMnemonicLen, strlen("amomaxu.w.aqrl"));
        CORE_TYPE_INFO type{};
        ASSERT_EQ(host_.Api().GetTypeInfo(0, 7, &type), 0); // long
        EXPECT_EQ(type.Size, xbytes);
        // ELF header: e_machine 243 and the class of this core.
        uint8_t ehdr[64] = {0x7F, 'E', 'L', 'F', (uint8_t)(coreId == kRv64 ? 2 : 1), 1, 1};
        // Low byte of the little-endian e_machine field at offset 18; the high byte stays zero
        // from the initialiser.
        ehdr[18] = 243;
        EXPECT_NE(host_.Api().CheckElfMachine(52, ehdr), 0);
        ehdr[4] = coreId == kRv64 ? 1 : 2;
        EXPECT_EQ(host_.Api().CheckElfMachine(52, ehdr), 0) << "wrong class";
        // The class is put right again, so that the machine number is the one reason left for
        // refusal.
        ehdr[4] = coreId == kRv64 ? 2 : 1;
        ehdr[18] = 40;
        EXPECT_EQ(host_.Api().CheckElfMachine(52, ehdr), 0) << "ARM file";
        // Start values of -1 make sure that the zeros checked below were written by the call.
        int data = -1, code = -1;
        ASSERT_EQ(host_.Api().GetElfEndianness(52, ehdr, &data, &code), 0);
        EXPECT_EQ(data, 0);
        EXPECT_EQ(code, 0);
        char name[64];
        ASSERT_EQ(host_.Api().GetCpuRegFileName((uint32_t)coreId, name, sizeof name), 0);
        EXPECT_STREQ(name, coreId == kRv64 ? "RV64.xml" : "RV32.xml");
    }
    // A change of register width needs a full reload.
    CORE_PLUGIN_INIT_INFO init{};
    init.CoreId = kRv32;
    init.Flags = CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES;
    // The loop ended with the RV64 core running, so asking for RV32 changes the width; 2 is the
    // answer that demands the reload.
    EXPECT_EQ(host_.Api().Reinit(&init), 2);
    init.CoreId = 0x03000FF; // not RISC-V
    EXPECT_EQ(host_.Api().Reinit(&init), 2);
    CORE_PLUGIN_INIT_INFO arm{};
    arm.CoreId = 0x030000FF;
    EXPECT_NE(host_.Api().Init(&arm), 0);
}

TEST_F(RiscvProbeSlots, RegistersSystemRegistersBankAndCoreName)
{
    start(kRv32);
    probe_.setReg(kProbePc, 0x20000124);
    probe_.setReg(kProbeA0, 7);
    // One register of the three fails. The read as a whole still returns 0, and the failure shows
    // up in that register's error byte and in its all-ones value.
    probe_.setRegError(40, 1);
    const uint32_t idx[3] = {kProbePc, kProbeA0, 40};
    uint64_t val[3] = {};
    uint8_t err[3] = {};
    // The 24 is the size of the value array in bytes, three registers of 8 each.
    ASSERT_EQ(host_.Api().ReadRegs(3, idx, 24, val, err), 0);
    EXPECT_EQ(val[0], 0x20000124u);
    EXPECT_EQ(val[1], 7u);
    EXPECT_EQ(err[2], 1);
    EXPECT_EQ(val[2], ~0ull);
    const uint32_t zero = 0;
    const uint64_t one = 1;
    EXPECT_LT(host_.Api().WriteRegs(1, &zero, 8, &one, 0), 0) << "x0 is hard-wired";

    // CSRs by name through the shared index space; unknown names refused.
    probe_.setReg(kProbeMcause, 0x8000000B);
    uint64_t v = 0;
    ASSERT_EQ(host_.Api().ReadSysReg("mcause", 8, &v), 0);
    EXPECT_EQ(v, 0x8000000Bu);
    EXPECT_LT(host_.Api().ReadSysReg("nosuchcsr", 8, &v), 0);
    // Size 0 with no data writes nothing and just asks whether the name is known. Upper case is
    // accepted.
    EXPECT_EQ(host_.Api().WriteSysReg("MSCRATCH", 0, nullptr), 0) << "name check";
    EXPECT_LT(host_.Api().WriteSysReg("CONTROL", 0, nullptr), 0) << "an ARM register";
    const uint64_t scratch = 0x1234;
    ASSERT_EQ(host_.Api().WriteSysReg("mscratch", 8, &scratch), 0);
    // Index 71 is where mscratch lies in the probe's index space, next to mtvec at 70 and mepc at
    // 72.
    EXPECT_EQ(probe_.getReg(71), 0x1234u);

    // Privilege mode: the register window's bank.
    char name[64];
    uint32_t bank = 99;
    for (uint64_t priv : {0u, 1u, 3u}) {
        probe_.setReg(kProbePriv, priv);
        ASSERT_EQ(host_.Api().GetRegBank(&bank), 0);
        EXPECT_EQ(bank, priv);
    }
    ASSERT_EQ(host_.Api().GetRegBankName(3, name, sizeof name), 0);
    EXPECT_STREQ(name, "Machine");
    ASSERT_EQ(host_.Api().GetRegBankName(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "User");
    // Privilege level 2 is skipped in the loop above and has no name here.
    EXPECT_LT(host_.Api().GetRegBankName(2, name, sizeof name), 0);

    // misa spells out the extensions in ISA-string order.
    probe_.setReg(kProbeMisa, (1u << 30) | (1u << ('I' - 'A')) | (1u << ('M' - 'A')) | (1u << ('A' - 'A')) |
                                  (1u << ('C' - 'A')) | (1u << ('U' - 'A')));
    ASSERT_EQ(host_.Api().GetCoreName(kRv32, name, sizeof name), 0);
    // The bits were set for A, C, I, M and U. The letters come out in ISA order rather than
    // alphabetically, and U is left out because it stands for user mode, not an instruction
    // extension.
    EXPECT_STREQ(name, "RV32IMAC");
    // The session runs an RV32 core, so misa says nothing about this id and the plain name is
    // returned.
    ASSERT_EQ(host_.Api().GetCoreName(kRv64, name, sizeof name), 0);
    EXPECT_STREQ(name, "RV64");
    EXPECT_LT(host_.Api().GetCoreName(0x030000FF, name, sizeof name), 0);
}

TEST_F(RiscvProbeSlots, VectorCatchIsOfferedAsTrapVectorBreakpoints)
{
    start(kRv32);
    // Returns the number of rows, 2, whichever valid row is asked for; row 0 may be queried
    // without a record.
    ASSERT_EQ(host_.Api().GetVectorCatchInfo(0, nullptr), 2);
    VECTOR_CATCH_INFO row{};
    ASSERT_EQ(host_.Api().GetVectorCatchInfo(1, &row), 2);
    EXPECT_STREQ(row.Name, "Interrupt");
    EXPECT_EQ(row.EnabledMask, 3u);
    EXPECT_EQ(row.InitialMask, 0u);
    EXPECT_LT(host_.Api().GetVectorCatchInfo(2, &row), 0);
    // Mask bits beyond the two rows are ignored, so all ones sets exactly two catches.
    ASSERT_EQ(host_.Api().SetVectorCatch(0xFFFFFFFF), 0);
    uint32_t kinds[4] = {};
    ASSERT_EQ(probe_.vectorCatch(kinds, 4), 2u);
    EXPECT_EQ(kinds[0], 0u);
    // The interrupt row is passed on with bit 31 set, the same bit that marks interrupts in mcause
    // on RV32.
    EXPECT_EQ(kinds[1], 0x80000000u);
    ASSERT_EQ(host_.Api().SetVectorCatch(1), 0);
    // A new mask replaces the old one: with bit 0 alone, the interrupt catch is gone.
    EXPECT_EQ(probe_.vectorCatch(kinds, 4), 1u);
}

TEST_F(RiscvProbeSlots, ExceptionTextOnlyAtTheTrapVectorEntry)
{
    start(kRv32);
    // Left uninitialised, so the empty result checked first must come from the plug-in clearing
    // the record.
    CORE_EXCEPTION_INFO info;
    char *const record = reinterpret_cast<char *>(&info);
    probe_.setReg(kProbeMtvec, 0x20000100);
    probe_.setReg(kProbeMcause, 2);
    probe_.setReg(kProbeMepc, 0x20000456);
    probe_.setReg(kProbeMtval, 0xFFFFFFFF);
    probe_.setReg(kProbePc, 0x20000200); // not in the handler: mcause may be stale
    EXPECT_EQ(host_.Api().GetExceptionText(record, sizeof info), 0);
    EXPECT_EQ(info.Valid, 0);
    EXPECT_STREQ(info.Description, "");
    probe_.setReg(kProbePc, 0x20000100);
    // With pc equal to the mtvec base the trap has just been taken, and mcause, mepc and mtval
    // describe it.
    ASSERT_GT(host_.Api().GetExceptionText(record, sizeof info), 0);
    EXPECT_EQ(info.Valid, 1);
    EXPECT_STREQ(info.Title, "Illegal instruction");
    EXPECT_STREQ(info.Registers, "pc,MCAUSE,MEPC,MTVAL,MTVEC,MSTATUS");
    std::string t = info.Description;
    EXPECT_NE(t.find("Illegal instruction"), std::string::npos) << t;
    EXPECT_NE(t.find("0x20000456"), std::string::npos) << t;
    EXPECT_NE(t.find("Instruction bits (mtval): 0xFFFFFFFF"), std::string::npos) << t;
    // Vectored mode: a timer interrupt enters at base + 4 * 7.
    probe_.setReg(kProbeMtvec, 0x20000101);
    probe_.setReg(kProbeMcause, 0x80000007);
    // 0x20000100 + 4 * 7 = 0x2000011C; the low bit of mtvec is the mode and is dropped from the
    // base.
    probe_.setReg(kProbePc, 0x2000011C);
    ASSERT_GT(host_.Api().GetExceptionText(record, sizeof info), 0);
    EXPECT_NE(std::string(info.Description).find("Machine timer interrupt"), std::string::npos)
        << info.Description;
    // A buffer smaller than the record is refused, never overrun.
    char small[16];
    // A known pattern makes any write into the refused buffer visible.
    memset(small, 0x55, sizeof small);
    EXPECT_EQ(host_.Api().GetExceptionText(small, sizeof small), -1);
    EXPECT_EQ(small[0], 0x55);
}

TEST_F(RiscvProbeSlots, SemihostingSequenceIsServedAndOtherEbreaksReported)
{
    start(kRv32);
    // slli x0,x0,0x1f / ebreak / srai x0,x0,7, then a plain ebreak.
    host_.AddBytes(0x20000000, le32(0x01F01013));
    host_.AddBytes(0x20000004, le32(0x00100073));
    host_.AddBytes(0x20000008, le32(0x40705013));
    host_.AddBytes(0x2000000C, le32(0x00100073));
    host_.AddBytes(0x20000010, le32(0x00000013));
    INST_INFO info{};
    // What counts is the neighbours: this ebreak stands between the slli and srai markers, so
    // resuming must step over it. The one at 0x2000000C has the srai before it and a nop after it,
    // and gets no such flag.
    ASSERT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x20000004, &info), 0);
    EXPECT_TRUE(info.InstFlags & INST_FLAG_SKIP_ON_RESUME);
    ASSERT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, 0x2000000C, &info), 0);
    EXPECT_FALSE(info.InstFlags & INST_FLAG_SKIP_ON_RESUME);

    SEMIHOST_OP op{};
    uint64_t param = 0;
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x20000004, &op, &param, 0), SEMIHOST_TRAP_NONE)
        << "not active";
    EXPECT_LT(host_.Api().InitSemihosting("BPAddress=0xZZ"), 0);
    ASSERT_EQ(host_.Api().InitSemihosting("ModeBP=0,BPAddress=0x20000004"), 0);
    // The semihosting convention: a0 carries the operation number and a1 the address of its
    // parameter block. Bit 31 of a1 is set, which also checks that the address is not
    // sign-extended to 64 bits.
    probe_.setReg(kProbeA0, 4);
    probe_.setReg(kProbeA1, 0x80001000);
    ASSERT_EQ(host_.Api().HandleSemihostingTrap(0x20000004, &op, &param, 0), SEMIHOST_TRAP_SERVE);
    EXPECT_EQ(op.Operation, 4u);
    EXPECT_EQ(op.Kind, SEMIHOST_KIND_RISCV_EBREAK);
    EXPECT_EQ(op.ParamBlock, 0x80001000u);
    EXPECT_EQ(param, 0x80001000u);
    host_.Api().CompleteSemihostingOp(0xFFFFFFFFFFFFFFFFull, 0);
    EXPECT_EQ(probe_.getReg(kProbeA0), 0xFFFFFFFFu) << "a0 is 32 bits on RV32";
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(~0ull, &op, &param, 0), SEMIHOST_TRAP_SERVE);

    // With semihosting active, an ebreak without the markers is reported, with a text naming its
    // address, instead of being served.
    ASSERT_EQ(host_.Api().HandleSemihostingTrap(0x2000000C, &op, &param, 0), SEMIHOST_TRAP_REPORTED);
    const char *why = host_.Api().GetSemihostingTrapText(nullptr, -1, 0, 0);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("0x2000000C"), std::string::npos) << why;
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x20000010, &op, &param, 0), SEMIHOST_TRAP_NONE);
    host_.Api().DeinitSemihosting();
    // The address served earlier is ignored again, so deactivation takes full effect.
    EXPECT_EQ(host_.Api().HandleSemihostingTrap(0x20000004, &op, &param, 0), SEMIHOST_TRAP_NONE);
}
