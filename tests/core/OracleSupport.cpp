/*
 * Holds the steps the oracle tests have in common. Oracle_Analyse bundles a plug-in's record and
 * text for one address, and the random-order check compares two such answers per address to find
 * state carried between calls. The remaining functions compare flags, collect mismatches and tidy
 * strings.
 */
#include "OracleSupport.h"

#include <algorithm>
#include <cstring>
#include <random>

bool OracleAnswer::operator==(const OracleAnswer &o) const
{
    // The record is compared byte by byte, so a change counts even in a field that no oracle test
    // looks at.
    return result == o.result && memcmp(&info, &o.info, sizeof info) == 0 && text == o.text;
}

OracleAnswer Oracle_Analyse(CoreTestHost &host, uint32_t regionKind, uint64_t addr)
{
    OracleAnswer a;
    a.result = host.Api().AnalyzeInst(regionKind, addr, &a.info);
    // The text stays empty when disassembly fails, so a failure on just one of two passes shows as
    // a difference.
    char text[512] = {};
    if (host.Api().DisassembleInstEx(regionKind, addr, a.info.Length, text, sizeof text) >= 0)
        a.text = text;
    return a;
}

int Oracle_RandomOrderDifferences(CoreTestHost &host, uint32_t regionKind,
                                  const std::vector<uint64_t> &addresses)
{
    std::vector<size_t> order;
    std::vector<OracleAnswer> first;
    for (size_t i = 0; i < addresses.size(); ++i) {
        order.push_back(i);
        first.push_back(Oracle_Analyse(host, regionKind, addresses[i]));
    }
    // A fixed seed repeats the same shuffle on each run, so a failure can be reproduced.
    std::mt19937 rng(20261213);
    std::shuffle(order.begin(), order.end(), rng);
    int differences = 0;
    for (size_t i : order) {
        OracleAnswer again = Oracle_Analyse(host, regionKind, addresses[i]);
        // The count rises for each difference, but only the first ten are printed.
        if (!(again == first[i]) && ++differences <= 10)
            ADD_FAILURE() << "0x" << std::hex << addresses[i] << ": '" << first[i].text << "' vs '"
                          << again.text << "'";
    }
    return differences;
}

void OracleReport::Fail(int lineNo, uint64_t address, const std::string &mnemonic,
                        const std::string &operands, const std::string &what)
{
    // The stream keeps its number base between calls; without std::dec the next line number would
    // come out in hex.
    if (++mismatches_ <= 25)
        text_ << "line " << lineNo << " 0x" << std::hex << address << std::dec << " '" << mnemonic << " "
              << operands << "': " << what << "\n";
}

void Oracle_CheckFlowFlags(uint32_t f, const OracleExpectation &e,
                           const std::function<void(const std::string &what)> &fail)
{
    if (((f & INST_FLAG_BRANCH) != 0) != e.branch)
        fail("branch flag");
    if (((f & INST_FLAG_CALL) != 0) != e.call)
        fail("call flag");
    if (((f & INST_FLAG_RETURN) != 0) != e.ret)
        fail("return flag");
    if (((f & INST_FLAG_CONDITIONAL) != 0) != e.cond)
        fail("conditional flag");
}

std::string Oracle_CorpusTestName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n = info.param;
    // GoogleTest does not accept hyphens in parameterised test names.
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

std::string Oracle_Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    // Blank text has no first character to keep and gives an empty string. For " \tx " both
    // positions are 2, so one character remains.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
