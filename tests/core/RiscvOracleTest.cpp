// RISC-V decoding against objdump: for every instruction riscv64-unknown-elf-objdump shows in
// the compiled corpus, the plug-in's length, direct target, classification and text agree
// (with pseudo-instructions, and without them against "-M no-aliases"); decoding the same
// bytes in random order gives the same answers.

#include "CoreTestHost.h"
#include "OracleSupport.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#ifndef CORE_TEST_HAVE_RISCV_CORPUS
// Without a definition from the build the corpus counts as missing, and SetUp then fails with a
// message naming the compiler.
#define CORE_TEST_HAVE_RISCV_CORPUS 0
#endif

namespace {

constexpr int kRv32CoreId = 0x13FFFFFF;
constexpr int kRv64CoreId = 0x1300FFFF;

// One instruction of a listing, already adjusted to the plug-in's spelling. lineNo counts from 1
// and serves only the failure messages.
struct RvLine
{
    uint64_t address = 0;
    // In memory order, lowest address first, ready for AddBytes.
    std::vector<uint8_t> bytes;
    std::string mnemonic;
    std::string operands; // without any " <symbol>" part
    int lineNo = 0;
};

std::string withoutSymbols(std::string s)
{
    // Each pass removes one symbol, so "a0,20000084 <main+0x10>" becomes "a0,20000084". If the
    // closing bracket is missing, the rest of the text goes, and the loop still ends.
    for (size_t lt; (lt = s.find(" <")) != std::string::npos;) {
        size_t gt = s.find('>', lt);
        s.erase(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
    }
    return s;
}

// objdump 2.40 shows register-immediate instructions under the register form's name
// ("add sp,sp,-32", "sll a5,a5,0x2", "csrrw a0,mtvec,4"); the assembler's own name has the "i".
std::string immediateMnemonic(const std::string &m, const std::string &ops)
{
    static const char *const names[] = {"add",  "and",  "or",   "xor",  "sll",   "srl",   "sra",
                                        "addw", "sllw", "srlw", "sraw", "csrrw", "csrrs", "csrrc"};
    if (std::find(std::begin(names), std::end(names), m) == std::end(names))
        return m;
    size_t comma = ops.rfind(',');
    std::string last = comma == std::string::npos ? "" : ops.substr(comma + 1);
    // Register names start with a letter and immediates with a digit or a minus sign, so "add
    // a0,a1,a2" keeps its name. Operands without a comma leave last empty and the mnemonic
    // unchanged.
    bool immediate = !last.empty() && (last[0] == '-' || (last[0] >= '0' && last[0] <= '9'));
    if (!immediate)
        return m;
    bool word = m.size() == 4 && m.back() == 'w'; // addw -> addiw, but csrrw -> csrrwi
    return word ? m.substr(0, m.size() - 1) + "iw" : m + "i";
}

// "20000a00:\t04a7262f          \tamoadd.w.aq\ta2,a0,(a4)" (RV64 listings indent the address).
bool parseObjdump(const std::string &path, std::vector<RvLine> &lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        // Only instruction and data lines have a colon followed by a tab; a heading such as
        // "20000a00 <main>:" is passed over.
        size_t colon = text.find(":\t");
        if (colon == std::string::npos)
            continue;
        std::string addr = Oracle_Trim(text.substr(0, colon));
        // The digits are checked before std::stoull, which would throw on text that is not a
        // number.
        if (addr.empty() || addr.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        std::string rest = text.substr(colon + 2);
        size_t tab = rest.find('\t');
        if (tab == std::string::npos)
            continue;
        RvLine line;
        line.lineNo = lineNo;
        line.address = std::stoull(addr, nullptr, 16);
        std::string hex = Oracle_Trim(rest.substr(0, tab));
        // Four digits are a two-byte instruction and eight a four-byte one; an entry of another
        // width is skipped.
        if (hex.empty() || hex.find_first_not_of("0123456789abcdef") != std::string::npos ||
            (hex.size() != 4 && hex.size() != 8))
            continue;
        uint64_t v = std::stoull(hex, nullptr, 16);
        // objdump prints the instruction as one number, highest digits first, so the bytes are
        // taken from the low end: 04a7262f becomes 2f, 26, a7, 04.
        for (size_t i = 0; i < hex.size() / 2; ++i)
            line.bytes.push_back((uint8_t)(v >> (8 * i)));
        std::string insn = rest.substr(tab + 1);
        size_t opsTab = insn.find('\t');
        line.mnemonic = Oracle_Trim(insn.substr(0, opsTab));
        std::string ops = opsTab == std::string::npos ? "" : insn.substr(opsTab + 1);
        // With no such note find returns npos and substr keeps the whole text.
        ops = ops.substr(0, ops.find(" #")); // "# 20003f88": the address objdump worked out
        line.operands = Oracle_Trim(withoutSymbols(ops));
        // This has to follow the clean-up of the operands, since the choice rests on how the last
        // one begins.
        line.mnemonic = immediateMnemonic(line.mnemonic, line.operands);
        if (line.mnemonic == "c.addi" && line.operands == "zero,0") {
            line.mnemonic = "c.nop"; // the name the ISA manual gives 0x0001
            line.operands.clear();
        }
        if (line.mnemonic.empty() || line.mnemonic[0] == '.')
            continue; // data
        lines.push_back(line);
    }
    // True means only that the file could be opened; the caller has to check how many lines were
    // found.
    return true;
}

bool isCondBranch(const std::string &m)
{
    // Holds the base branches and the compare-with-zero aliases. A branch missing from this list
    // would be expected to have no flow flags, and the plug-in's correct answer would then be
    // reported as a mismatch.
    static const char *const names[] = {"beq",  "bne",  "blt",  "bge",  "bltu", "bgeu",
                                        "beqz", "bnez", "blez", "bgez", "bltz", "bgtz"};
    return std::find(std::begin(names), std::end(names), m) != std::end(names);
}

// Classification from objdump's (pseudo-instruction) mnemonic and operands.
OracleExpectation expectFor(const RvLine &l)
{
    // All flags start out false, so a mnemonic that no case names is expected to be plain
    // straight-line code.
    OracleExpectation e;
    const std::string &m = l.mnemonic;
    const std::string &ops = l.operands;
    if (m == "jal") {
        e.branch = e.call = e.direct = true; // "jal target" links ra, "jal t0,target" links t0
    } else if (m == "j") {
        e.branch = e.direct = true;
    } else if (m == "jalr") {
        // The target is in a register, so direct stays false and the plug-in must not claim to
        // know the address.
        e.branch = e.call = true;
    } else if (m == "ret") {
        e.branch = e.ret = true;
    } else if (m == "jr") {
        e.branch = true;
        e.ret = ops == "t0"; // out of the save/restore helpers
    } else if (isCondBranch(m)) {
        e.branch = e.direct = e.cond = true;
    } else if (m == "mret" || m == "sret") {
        e.branch = e.ret = true;
    } else if (m == "ecall" || m == "ebreak") {
        // These count as exceptions only; a branch or call flag on them is a mismatch.
        e.exception = true;
    } else if (m == "nop") {
        e.nop = true;
    }
    return e;
}

// Target: the last operand of a direct jump or branch, "20000084".
uint64_t lastOperandValue(const std::string &ops, bool *ok)
{
    // Without a comma, as in "j 20000084", the whole operand text is the target; in
    // "a0,a1,20000084" it is the part after the last comma.
    size_t comma = ops.rfind(',');
    std::string value = Oracle_Trim(comma == std::string::npos ? ops : ops.substr(comma + 1));
    *ok = !value.empty() && value.find_first_not_of("0123456789abcdef") == std::string::npos;
    // Address 0 is a possible target, so the caller has to test ok and not the value.
    return *ok ? std::stoull(value, nullptr, 16) : 0;
}

// Our text writes targets as 0x%08llx; objdump writes bare hex.
std::string normaliseTarget(const std::string &ops, bool direct)
{
    // Operands of other instructions stay as they are, because a difference in how an immediate is
    // written should count there.
    if (!direct)
        return ops;
    size_t comma = ops.rfind(',');
    std::string head = comma == std::string::npos ? "" : ops.substr(0, comma + 1);
    std::string value = Oracle_Trim(comma == std::string::npos ? ops : ops.substr(comma + 1));
    if (value.compare(0, 2, "0x") == 0)
        value.erase(0, 2);
    // Leading zeros go but the last digit stays: "0x00000084" becomes "84" and "0x00000000"
    // becomes "0". Both sides pass through here, so padding alone cannot cause a mismatch.
    value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
    return head + value;
}

// Runs each test once per corpus program. SetUp reads its two listings, with and without aliases,
// starts the plug-in on the matching core and fills the host's memory with the listed bytes, so
// the tests need only an address to ask about.
class RiscvOracle : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // The corpus is built when the build is configured with the cross compiler found.
        ASSERT_TRUE(CORE_TEST_HAVE_RISCV_CORPUS) << telvo_test::missingToolMessage("riscv64-unknown-elf-gcc");
        std::string base = std::string(CORE_TEST_CORPUS_DIR) + "/" + GetParam();
        ASSERT_TRUE(parseObjdump(base + ".dis", lines_)) << "cannot read " << base << ".dis";
        ASSERT_TRUE(parseObjdump(base + ".raw", rawLines_)) << "cannot read " << base << ".raw";
        // A listing that yields almost nothing would let the loops below pass without checking
        // anything.
        ASSERT_GT(lines_.size(), 200u);
        // The tests pair the two listings by index, so they have to hold the same number of
        // instructions.
        ASSERT_EQ(lines_.size(), rawLines_.size());
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelRISCV.so"))) << host_.Error();
        // rfind with position 0 can match only at the start, so this tests for a prefix:
        // "rv64gc-O2" selects the 64-bit core and "rv32imac-O0" the 32-bit one.
        coreId_ = GetParam().rfind("rv64", 0) == 0 ? kRv64CoreId : kRv32CoreId;
        ASSERT_EQ(host_.Start(coreId_), 0);
        // Only bytes of listed instructions are mapped; reads that run into skipped data fail in
        // the host.
        for (const RvLine &l : lines_)
            host_.AddBytes(l.address, l.bytes);
    }

    OracleAnswer analyse(uint64_t addr) { return Oracle_Analyse(host_, CORE_REGION_KIND_RISCV, addr); }

    // Mnemonic and operand text compared with an objdump line; empty when they agree.
    static std::string compareText(const std::string &text, const RvLine &l, bool direct)
    {
        // A tab separates mnemonic and operands. Text without one, such as "ret", is all mnemonic
        // and has empty operands.
        size_t tab = text.find('\t');
        std::string mnemonic = text.substr(0, tab);
        std::string ops = tab == std::string::npos ? "" : text.substr(tab + 1);
        // A wrong mnemonic is reported alone, since comparing the operands of two different
        // instructions would say little.
        if (mnemonic != l.mnemonic)
            return "mnemonic '" + mnemonic + "'";
        if (normaliseTarget(ops, direct) != normaliseTarget(l.operands, direct))
            return "operands '" + ops + "'";
        return "";
    }

    std::vector<RvLine> lines_, rawLines_;
    CoreTestHost host_;
    int coreId_ = 0;
};

} // namespace

TEST_P(RiscvOracle, LengthTargetClassificationAndTextAgreeWithObjdump)
{
    int checked = 0;
    OracleReport report;
    auto fail = [&](const RvLine &l, const std::string &what) {
        report.Fail(l.lineNo, l.address, l.mnemonic, l.operands, what);
    };
    for (const RvLine &l : lines_) {
        ++checked;
        OracleAnswer a = analyse(l.address);
        // Without a decoded instruction the record has nothing worth comparing, so the line counts
        // as one mismatch and the loop moves on.
        if (a.result != CORE_ANALYZE_INST) {
            fail(l, "AnalyzeInst result " + std::to_string(a.result));
            continue;
        }
        if (a.info.Length != l.bytes.size()) {
            fail(l, "length " + std::to_string(a.info.Length));
            continue;
        }
        // The encoding follows the size alone, so four-byte instructions are expected to report
        // INST_ENCODING_RV32 on the 64-bit core as well.
        if (a.info.Encoding != (l.bytes.size() == 2 ? INST_ENCODING_RVC : INST_ENCODING_RV32))
            fail(l, "encoding");
        uint32_t f = a.info.InstFlags;
        OracleExpectation e = expectFor(l);
        Oracle_CheckFlowFlags(f, e, [&](const std::string &what) { fail(l, what); });
        if (((f & INST_FLAG_NOP) != 0) != e.nop)
            fail(l, "nop flag");
        if (((f & INST_FLAG_EXCEPTION) != 0) != e.exception)
            fail(l, "exception flag");
        if (f & INST_FLAG_HOST_IS_INST)
            fail(l, "bit 0 is the host's");
        if (e.direct) {
            bool ok = false;
            uint64_t target = lastOperandValue(l.operands, &ok);
            // An operand that cannot be read as an address is a failure too; otherwise the target
            // would go unchecked without notice.
            if (!ok)
                fail(l, "oracle target unreadable");
            else if (!(f & INST_FLAG_TARGET_KNOWN) || !(f & INST_FLAG_DIRECT) || a.info.Aux != target)
                fail(l, "target " + std::to_string(a.info.Aux));
        } else if (f & (INST_FLAG_TARGET_KNOWN | INST_FLAG_DIRECT)) {
            // Indirect jumps and ordinary instructions have no target in their encoding, so
            // neither flag may be set on them.
            fail(l, "target claimed");
        }
        std::string why = compareText(a.text, l, e.direct);
        if (!why.empty())
            fail(l, why);
    }
    EXPECT_GT(checked, 200);
    EXPECT_EQ(report.Mismatches(), 0)
        << report.Mismatches() << " of " << checked << " instructions disagree:\n"
        << report.Text();
}

TEST_P(RiscvOracle, PlainTextAgreesWithObjdumpWithoutAliases)
{
    // Restarts the plug-in that SetUp loaded, this time without pseudo-instructions. The host's
    // memory is untouched by Start, so the image is still in place.
    ASSERT_EQ(
        host_.Start(coreId_, CORE_INIT_FLAGS_BASE | CORE_INIT_FLAG_ABI_REG_NAMES | CORE_INIT_FLAG_NO_PSEUDO),
        0);
    int mismatches = 0;
    std::ostringstream report;
    // Walks by index because the classification comes from the alias listing: expectFor knows
    // names such as "j" and "beqz", not the "c." names of the raw listing.
    for (size_t i = 0; i < rawLines_.size(); ++i) {
        const RvLine &l = rawLines_[i];
        char text[512] = {};
        // Length 0 leaves the size for the plug-in to find, and its result has to equal the listed
        // byte count, 2 or 4.
        int n = host_.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, l.address, 0, text, sizeof text);
        // Direct targets: the raw listing's last operand of a jump or branch (same as the alias one).
        bool direct = expectFor(lines_[i]).direct;
        std::string why =
            n != (int)l.bytes.size() ? "result " + std::to_string(n) : compareText(text, l, direct);
        // All mismatches are counted, but only the first 25 are written out, to keep the failure
        // message readable.
        if (!why.empty() && ++mismatches <= 25)
            report << "line " << l.lineNo << " '" << l.mnemonic << " " << l.operands << "': " << why << "\n";
    }
    EXPECT_EQ(mismatches, 0) << report.str();
}

TEST_P(RiscvOracle, NumericRegisterNamesReplaceTheAbiNames)
{
    // objdump's text with every ABI register name turned into its number is our numeric text.
    static const char *const intAbi[32] = {
        "zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",  "a1",  "a2", "a3", "a4", "a5",
        "a6",   "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    // The position in each table is the register number, so the order must not change: "fs0"
    // stands at 8 and becomes "f8", "fa0" at 10 becomes "f10".
    static const char *const fpAbi[32] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                          "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                          "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                          "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
    // Commas and parentheses end a token, and only whole tokens are replaced: "a0,-20(s0)" becomes
    // "x10,-20(x8)". Immediates match no name and pass through unchanged.
    auto numeric = [&](const std::string &ops) {
        std::string out, token;
        auto flush = [&] {
            for (int r = 0; r < 32; ++r) {
                if (token == intAbi[r])
                    token = "x" + std::to_string(r);
                else if (token == fpAbi[r])
                    token = "f" + std::to_string(r);
            }
            out += token;
            token.clear();
        };
        for (char ch : ops) {
            if (ch == ',' || ch == '(' || ch == ')') {
                flush();
                out += ch;
            } else {
                token += ch;
            }
        }
        // The last operand has no separator after it; without this call "a0,a1" would lose its
        // second register.
        flush();
        return out;
    };
    // Pseudo-instructions stay on and only the ABI names are switched off, so the alias listing is
    // still the one to compare with.
    ASSERT_EQ(host_.Start(coreId_, CORE_INIT_FLAGS_BASE), 0);
    int mismatches = 0;
    std::ostringstream report;
    for (const RvLine &l : lines_) {
        char text[512] = {};
        ASSERT_GE(host_.Api().DisassembleInstEx(CORE_REGION_KIND_RISCV, l.address, 0, text, sizeof text), 0);
        // Works on a copy, since only the operands change; the mnemonic does not depend on
        // register naming.
        RvLine expected = l;
        expected.operands = numeric(l.operands);
        std::string why = compareText(text, expected, expectFor(l).direct);
        if (!why.empty() && ++mismatches <= 25)
            report << "line " << l.lineNo << " '" << l.mnemonic << " " << expected.operands << "': " << why
                   << "\n";
    }
    EXPECT_EQ(mismatches, 0) << report.str();
}

TEST_P(RiscvOracle, RandomOrderGivesTheSameAnswers)
{
    std::vector<uint64_t> addresses;
    for (const RvLine &l : lines_)
        addresses.push_back(l.address);
    // The helper makes its first pass in listing order and its second shuffled, so an answer that
    // depends on the instruction decoded before it shows up here.
    EXPECT_EQ(Oracle_RandomOrderDifferences(host_, CORE_REGION_KIND_RISCV, addresses), 0);
}

TEST_P(RiscvOracle, StackEffectsOfStackPointerAdjustments)
{
    int adjustments = 0;
    for (const RvLine &l : lines_) {
        INST_INFO info{};
        ASSERT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_RISCV, l.address, &info), 0);
        int expected = 0;
        // Relies on the parser having turned "add sp,sp,-32" into "addi". The text after the first
        // six characters is the signed amount, here -32. A form such as "addi sp,s0,-64" does not
        // match and expects 0, because it is not relative to the old stack pointer.
        if (l.mnemonic == "addi" && l.operands.compare(0, 6, "sp,sp,") == 0) {
            expected = std::stoi(l.operands.substr(6));
            ++adjustments;
        }
        // Checked for each instruction and not just the adjustments, so a stack effect claimed
        // anywhere else fails too.
        EXPECT_EQ(info.Aux2, expected) << l.mnemonic << " " << l.operands;
    }
    // Makes sure that real adjustments were seen; with none, zeros throughout would pass.
    EXPECT_GT(adjustments, 5);
}

// Each value is both the base name of a ".dis" and ".raw" pair and, through its prefix, the choice
// of core, so a new entry needs both files and a name that starts with "rv64" if it is 64-bit.
INSTANTIATE_TEST_SUITE_P(Corpus, RiscvOracle,
                         ::testing::Values("rv32imac-O0", "rv32imac-O2", "rv32imac-Os", "rv32imafc-O0",
                                           "rv32imafc-O2", "rv32imafc-Os", "rv64gc-O0", "rv64gc-O2",
                                           "rv64gc-Os"),
                         Oracle_CorpusTestName);
