// ARM decoding against objdump: for every instruction arm-none-eabi-objdump shows in the
// compiled corpus, the plug-in's length, direct branch target, literal address and
// classification agree; decoding the same bytes in random order gives the same answers.

#include "CoreTestHost.h"
#include "OracleSupport.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// One line of the disassembly, either an instruction or a data directive. parseObjdump fills it,
// SetUp loads its bytes into the host, and the tests hold the plug-in's answers against the rest.
struct DisLine
{
    uint64_t address = 0;
    uint32_t length = 0;
    // In memory order, not in the order objdump prints the digits.
    std::vector<uint8_t> bytes;
    std::string mnemonic; // as objdump prints it
    std::string operands; // without the comment
    std::string comment;  // after '@' or ';'
    bool isData = false;
    int itCondition = -1; // condition objdump applies inside an IT block, -1 outside
    int lineNo = 0;
};

// The order is that of the ARM condition codes, where a condition and its opposite differ in bit 0
// only: eq is 0 and ne 1, ge is 10 and lt 11. parseObjdump inverts a condition with "^ 1", so the
// order must stay.
const char *const kConds[14] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                "vc", "hi", "ls", "ge", "lt", "gt", "le"};

// Gives the index in kConds, with "hs" and "lo" taken as the other spellings of "cs" and "cc", or
// -1 for text that is no condition in the table.
int condIndex(const std::string &c)
{
    if (c == "hs")
        return 2;
    if (c == "lo")
        return 3;
    for (int i = 0; i < 14; ++i)
        if (c == kConds[i])
            return i;
    return -1;
}

// Empty fields are kept, so n tabs give n + 1 parts and a field's position keeps its meaning.
std::vector<std::string> splitTabs(const std::string &s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : s) {
        if (ch == '\t') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts.push_back(cur);
    return parts;
}

// Lines "  8000022:\tf04e e001 \tdls\tlr, lr" of every executable section.
bool parseObjdump(const std::string &path, std::vector<DisLine> &lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string text;
    int lineNo = 0;
    // How many instructions of the current IT block are still to come. It lives across lines
    // because the condition of an instruction is set by an earlier line.
    int itRemaining = 0;
    std::vector<int> itConds;
    while (std::getline(in, text)) {
        ++lineNo;
        size_t colon = text.find(":\t");
        // Instruction lines are indented; section headings and symbol labels are not, and drop out
        // here.
        if (colon == std::string::npos || text.empty() || text[0] != ' ')
            continue;
        std::vector<std::string> parts = splitTabs(text.substr(colon + 2));
        if (parts.size() < 2)
            continue;
        DisLine line;
        line.lineNo = lineNo;
        line.address = std::stoull(Oracle_Trim(text.substr(0, colon)), nullptr, 16);
        std::istringstream hex(parts[0]);
        std::string group;
        while (hex >> group) {
            // Each group is a value of group.size()/2 bytes, stored little-endian.
            uint64_t v = std::stoull(group, nullptr, 16);
            // The group "f04e" gives 4E F0, and an eight-digit group such as "12345678" gives 78
            // 56 34 12. The length below follows from the digits alone, not from the mnemonic.
            for (size_t i = 0; i < group.size() / 2; ++i)
                line.bytes.push_back((uint8_t)(v >> (8 * i)));
        }
        line.length = (uint32_t)line.bytes.size();
        line.mnemonic = Oracle_Trim(parts[1]);
        std::string ops = parts.size() > 2 ? parts[2] : "";
        if (parts.size() > 3)
            line.comment = parts[3];
        line.operands = Oracle_Trim(ops);
        line.isData = !line.mnemonic.empty() && line.mnemonic[0] == '.';
        if (line.isData) {
            itRemaining = 0;
        } else if (itRemaining > 0) {
            // Counts up through the block while itRemaining counts down: with three conditions, 3,
            // 2 and 1 remaining pick entries 0, 1 and 2.
            line.itCondition = itConds[itConds.size() - (size_t)itRemaining];
            --itRemaining;
        } else if (line.mnemonic.size() >= 2 && line.mnemonic.size() <= 5 &&
                   line.mnemonic.compare(0, 2, "it") == 0 &&
                   line.mnemonic.find_first_not_of("ite", 2) == std::string::npos) {
            int first = condIndex(line.operands);
            itConds.clear();
            // Starts at the "t" of "it" itself, which stands for the first instruction. "itte eq"
            // gives eq, eq, ne, that is 0, 0, 1.
            for (size_t i = 1; i < line.mnemonic.size(); ++i)
                itConds.push_back(line.mnemonic[i] == 't' ? first : (first ^ 1));
            itRemaining = (int)itConds.size();
        }
        if (line.length > 0)
            lines.push_back(line);
    }
    return true;
}

// Reduces a mnemonic to the name expectFor compares with: "addeq.w" in an eq block becomes "add",
// and "bne.n" outside a block becomes "b". *condFromName is set only in the second case; inside a
// block the condition is already in itCondition.
std::string baseMnemonic(const DisLine &line, bool *condFromName)
{
    std::string m = line.mnemonic;
    *condFromName = false;
    for (const char *suffix : {".n", ".w"})
        if (m.size() > 2 && m.compare(m.size() - 2, 2, suffix) == 0)
            m.resize(m.size() - 2);
    if (line.itCondition >= 0) {
        // Strip the block's condition ("bleq" -> "bl", "popne" -> "pop", "moveq.w" handled above).
        for (const std::string &c :
             {std::string(kConds[line.itCondition]), std::string(line.itCondition == 2   ? "hs"
                                                                 : line.itCondition == 3 ? "lo"
                                                                                         : "")}) {
            if (c.empty())
                continue;
            // The last match is the condition, since the name may hold the same letters: "svcvc"
            // must lose its end and become "svc". A match at position 0 is part of the name and
            // stays.
            size_t at = m.rfind(c);
            if (at != std::string::npos && at > 0) {
                m.erase(at, 2);
                break;
            }
        }
        return m;
    }
    // Only "b" plus a known condition counts, so "bls" is a conditional branch while "bic" stays
    // as it is.
    if (m.size() == 3 && m[0] == 'b' && condIndex(m.substr(1)) >= 0) {
        *condFromName = true;
        return "b";
    }
    return m;
}

uint64_t parseTarget(const std::string &operands, bool *ok)
{
    // "8000026 <main+0x26>" or "r3, 8000030 <...>" or "lr, 8000026 <...>"
    size_t lt = operands.find(" <");
    // The target is the last operand before the symbol: "r3, 8000030 <...>" gives "8000030", read
    // as hexadecimal. A register such as "r3" fails the digit check and leaves *ok false.
    std::string head = operands.substr(0, lt);
    size_t comma = head.rfind(", ");
    std::string value = Oracle_Trim(comma == std::string::npos ? head : head.substr(comma + 2));
    *ok = !value.empty() && value.find_first_not_of("0123456789abcdef") == std::string::npos;
    return *ok ? std::stoull(value, nullptr, 16) : 0;
}

bool listHasPc(const std::string &operands)
{
    // The search starts at the brace, so only the register list counts and not the base register
    // before it.
    size_t brace = operands.find('{');
    return brace != std::string::npos && operands.find("pc", brace) != std::string::npos;
}

// Works out from objdump's text alone what the plug-in should report, so that an error in the
// plug-in cannot carry over into the expectation. Instructions not named here expect no flag but a
// possible condition.
OracleExpectation expectFor(const DisLine &line)
{
    OracleExpectation e;
    bool condFromName = false;
    std::string m = baseMnemonic(line, &condFromName);
    const std::string &ops = line.operands;
    e.cond = condFromName || line.itCondition >= 0;
    if (m == "b" || m == "cbz" || m == "cbnz" || m == "le" || m == "letp" || m == "wls" || m == "wlstp") {
        e.branch = e.direct = true;
        // The compare-and-branch and loop forms depend on a register or a loop count, with no
        // condition in their name. A plain "b" is conditional only through its suffix or an IT
        // block.
        if (m != "b")
            e.cond = true;
    } else if (m == "bl") {
        e.branch = e.call = e.direct = true;
    } else if (m == "blx" || m == "blxns") {
        e.branch = e.call = true;
    } else if (m == "bx" || m == "bxns") {
        e.branch = true;
        // "bx lr" is a return; "bx r3" is only a branch.
        e.ret = ops == "lr";
    } else if (m == "tbb" || m == "tbh") {
        e.branch = true;
    } else if (m == "pop" || m == "ldmia" || m == "ldm" || m == "ldmdb" || m == "ldmfd") {
        e.branch = listHasPc(ops);
        // Loading pc from the stack is a return: "pop {r4, pc}" or "ldmia sp!, {r4, pc}". With
        // another base register it is a branch only.
        e.ret = e.branch && (m == "pop" || ops.compare(0, 4, "sp!,") == 0);
    } else if (ops.compare(0, 3, "pc,") == 0 && m.compare(0, 3, "cmp") != 0 && m.compare(0, 3, "cmn") != 0 &&
               m.compare(0, 3, "tst") != 0 && m.compare(0, 3, "teq") != 0) {
        // With pc as first operand an instruction writes it and so branches; the four compares
        // excluded above only read it.
        e.branch = true;
        e.ret = (m == "ldr" && ops.compare(0, 11, "pc, [sp], #") == 0) || (m == "mov" && ops == "pc, lr");
    } else if (m == "nop") {
        e.nop = true;
    } else if (m == "svc" || m == "bkpt" || m == "udf") {
        e.exception = true;
    }
    return e;
}

// Runs once for each corpus name: the parameter picks both the disassembly to read and the core to
// start.
class ArmOracle : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // The corpus is built when the build is configured with the cross compiler found.
        ASSERT_TRUE(CORE_TEST_HAVE_CORPUS) << telvo_test::missingToolMessage("arm-none-eabi-gcc");
        std::string dis = std::string(CORE_TEST_CORPUS_DIR) + "/" + GetParam() + ".dis";
        ASSERT_TRUE(parseObjdump(dis, lines_)) << "cannot read " << dis;
        // An empty or cut-off disassembly would otherwise let the loops below pass with little or
        // nothing checked.
        ASSERT_GT(lines_.size(), 100u);
        ASSERT_TRUE(host_.Load(CoreTestHost::PluginPath("libQuorelARM.so"))) << host_.Error();
        ASSERT_EQ(host_.Start(coreIdFor(GetParam())), 0);
        // Data lines are loaded as well, so the literal words between the functions are there to
        // be read.
        for (const DisLine &l : lines_)
            host_.AddBytes(l.address, l.bytes);
    }

    // The dash closing each prefix matters: without it "cortex-m3" would also match
    // "cortex-m33-O0". Names that match none get the Cortex-M55 id, so a new core in the list
    // below needs its own line here.
    static int coreIdFor(const std::string &name)
    {
        if (name.rfind("cortex-m0-", 0) == 0)
            return 0x060000FF;
        if (name.rfind("cortex-m3-", 0) == 0)
            return 0x030000FF;
        if (name.rfind("cortex-m4-", 0) == 0)
            return 0x0E0000FF;
        if (name.rfind("cortex-m7-", 0) == 0)
            return 0x0E0100FF;
        if (name.rfind("cortex-m33-", 0) == 0)
            return 0x0E0200FF;
        return 0x0E0300FF;
    }

    OracleAnswer analyse(uint64_t addr) { return Oracle_Analyse(host_, CORE_REGION_KIND_ARM, addr); }

    std::vector<DisLine> lines_;
    CoreTestHost host_;
};

} // namespace

TEST_P(ArmOracle, LengthTargetLiteralAndClassificationAgreeWithObjdump)
{
    int checked = 0, literalsChecked = 0;
    OracleReport report;
    // Disagreements are collected with their line in the disassembly and reported together at the
    // end, so one run shows them all.
    auto fail = [&](const DisLine &l, const std::string &what) {
        report.Fail(l.lineNo, l.address, l.mnemonic, l.operands, what);
    };
    for (const DisLine &l : lines_) {
        if (l.isData)
            continue;
        ++checked;
        OracleAnswer a = analyse(l.address);
        if (a.result != CORE_ANALYZE_INST) {
            fail(l, "AnalyzeInst result " + std::to_string(a.result));
            // With no instruction or a wrong length the remaining answers describe something else,
            // so comparing them would only add noise.
            continue;
        }
        if (a.info.Length != l.length) {
            fail(l, "length " + std::to_string(a.info.Length));
            continue;
        }
        if (a.text.empty())
            fail(l, "no text");
        if (l.itCondition >= 0) {
            // Inside an IT block the text carries the block's condition ("moveq", "addne.w").
            std::string mnemonic = a.text.substr(0, a.text.find('\t'));
            std::string cond = kConds[l.itCondition];
            std::string alt = l.itCondition == 2 ? "hs" : l.itCondition == 3 ? "lo" : cond;
            if (mnemonic.find(cond) == std::string::npos && mnemonic.find(alt) == std::string::npos)
                fail(l, "IT condition missing from '" + mnemonic + "'");
        }
        uint32_t f = a.info.InstFlags;
        OracleExpectation e = expectFor(l);
        Oracle_CheckFlowFlags(f, e, [&](const std::string &what) { fail(l, what); });
        if (e.nop && !(f & INST_FLAG_NOP))
            fail(l, "nop flag");
        if (e.exception && !(f & INST_FLAG_EXCEPTION))
            fail(l, "exception flag");
        if (f & INST_FLAG_HOST_IS_INST)
            fail(l, "bit 0 is the host's");
        if (e.direct) {
            bool ok = false;
            uint64_t target = parseTarget(l.operands, &ok);
            if (!ok)
                fail(l, "oracle target unreadable");
            else if (!(f & INST_FLAG_TARGET_KNOWN) || !(f & INST_FLAG_DIRECT) || a.info.Aux != target)
                fail(l, "target " + std::to_string(a.info.Aux));
        } else if (f & INST_FLAG_TARGET_KNOWN) {
            // Instructions without a direct target in objdump's text, such as "bx r3", must not
            // claim to know one.
            fail(l, "target claimed");
        }
        // Literal loads: objdump's "@ (8000030 <...>)" or "@ 8000118 <...>" names the literal address.
        if (l.operands.find("[pc") != std::string::npos && !e.branch &&
            l.comment.find(" <") != std::string::npos) {
            // "@ (8000030 <...>)" loses its bracket and is cut at the space, leaving 0x8000030.
            // Branches are left out above because Aux is compared with the branch target for them.
            size_t at = l.comment.find("@ ");
            std::string value = at == std::string::npos ? "" : l.comment.substr(at + 2);
            if (!value.empty() && value[0] == '(')
                value.erase(0, 1);
            uint64_t literal = std::stoull(value.substr(0, value.find(' ')), nullptr, 16);
            ++literalsChecked;
            if (!(f & INST_FLAG_LITERAL) || a.info.Aux != literal)
                fail(l, "literal address");
        }
    }
    // Guards against a pass in which nothing was compared, for example if the comment format no
    // longer matched.
    EXPECT_GT(checked, 100);
    EXPECT_GT(literalsChecked, 0);
    EXPECT_EQ(report.Mismatches(), 0)
        << report.Mismatches() << " of " << checked << " instructions disagree:\n"
        << report.Text();
}

TEST_P(ArmOracle, RandomOrderGivesTheSameAnswers)
{
    std::vector<uint64_t> addresses;
    // Data addresses are included, so decoding there must not change the answers elsewhere either.
    for (const DisLine &l : lines_)
        addresses.push_back(l.address);
    EXPECT_EQ(Oracle_RandomOrderDifferences(host_, CORE_REGION_KIND_ARM, addresses), 0);
}

TEST_P(ArmOracle, StackEffectsOfPushAndPopMatchTheirRegisterLists)
{
    for (const DisLine &l : lines_) {
        bool c = false;
        // Brings "push.w" and a conditional "popne" to the plain names; the flag in c is not
        // needed here.
        std::string m = baseMnemonic(l, &c);
        if (m != "push" && m != "pop")
            continue;
        // One more register than commas: "{r4, r5, lr}" has two, so three registers and -12 for a
        // push. This relies on objdump writing out each register, as a range would count as one.
        int regs = 1 + (int)std::count(l.operands.begin(), l.operands.end(), ',');
        INST_INFO info{};
        ASSERT_EQ(host_.Api().AnalyzeInst(CORE_REGION_KIND_ARM, l.address, &info), 0);
        EXPECT_EQ(info.Aux2, (m == "push" ? -4 : 4) * regs) << l.mnemonic << " " << l.operands;
    }
}

// Each name must have its .dis file in the corpus directory and a prefix that coreIdFor maps to
// the right core.
INSTANTIATE_TEST_SUITE_P(Corpus, ArmOracle,
                         ::testing::Values("cortex-m0-O0", "cortex-m0-O2", "cortex-m0-Os", "cortex-m3-O0",
                                           "cortex-m3-O2", "cortex-m3-Os", "cortex-m4-O0", "cortex-m4-O2",
                                           "cortex-m4-Os", "cortex-m7-O0", "cortex-m7-O2", "cortex-m7-Os",
                                           "cortex-m33-O0", "cortex-m33-O2", "cortex-m33-Os", "cortex-m55-O0",
                                           "cortex-m55-O2", "cortex-m55-Os"),
                         Oracle_CorpusTestName);
