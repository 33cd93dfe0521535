#pragma once

// What the objdump oracle tests of the core plug-ins share: the plug-in's answer for one
// address, the random-order check, the mismatch report, the expected control-flow flags and the
// corpus test names.

#include "CoreTestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// AnalyzeInst's result and record, and DisassembleInstEx's text, for one address.
struct OracleAnswer
{
    int result = 0;
    INST_INFO info{};
    std::string text;
    bool operator==(const OracleAnswer &o) const;
};

OracleAnswer Oracle_Analyse(CoreTestHost &host, uint32_t regionKind, uint64_t addr);

// Analyses every address in turn, then again in a shuffled order; each answer that changed is a
// failure (the first ten are shown). Returns how many changed.
int Oracle_RandomOrderDifferences(CoreTestHost &host, uint32_t regionKind,
                                  const std::vector<uint64_t> &addresses);

// Instructions that disagree with the oracle: all are counted, the first 25 described.
class OracleReport
{
public:
    void Fail(int lineNo, uint64_t address, const std::string &mnemonic, const std::string &operands,
              const std::string &what);
    int Mismatches() const { return mismatches_; }
    std::string Text() const { return text_.str(); }

private:
    int mismatches_ = 0;
    std::ostringstream text_;
};

// Control flow the oracle's mnemonic implies.
struct OracleExpectation
{
    bool branch = false, call = false, ret = false, direct = false, cond = false, nop = false,
         exception = false;
};

// Branch, call, return and conditional flags as expected; each disagreement goes to fail.
void Oracle_CheckFlowFlags(uint32_t instFlags, const OracleExpectation &e,
                           const std::function<void(const std::string &what)> &fail);

// Test name of a corpus file: "cortex-m0-O2" gives "cortex_m0_O2".
std::string Oracle_CorpusTestName(const ::testing::TestParamInfo<std::string> &info);

// The text without leading and trailing spaces and tabs (fields of an objdump line).
std::string Oracle_Trim(const std::string &s);
