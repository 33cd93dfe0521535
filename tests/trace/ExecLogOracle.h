#pragma once

// The trace tests' shared oracle: cm3_cpfix.elf run on QEMU up to cpfix_done, its execution log
// counted by exec_log_oracle.py (fetches and evaluated conditions per PC, hits per function and
// line, covered lines per function), and a fixture that feeds those counts to the statistics.

#include "trace/profile/CodeProfile.h"

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const char *const CPFIX_ELF = TELVO_TARGETS_DIR "/cm3_cpfix.elf";
inline const char *const ORACLE_SCRIPT = TELVO_SOURCE_DIR "/tests/trace/exec_log_oracle.py";

struct ORACLE_PC
{
    U64 Fetches = 0;
    U64 NotExec = 0;
};

struct ORACLE_FUNC
{
    U64 Start = 0;
    U64 Size = 0;
    U64 Hits = 0;
    std::string Name;
};

struct ORACLE_COVERAGE
{
    U64 Start = 0;
    U64 End = 0;
    U64 Covered = 0;
    U64 Partial = 0;
};

struct EXEC_LOG_ORACLE
{
    std::map<U64, ORACLE_PC> Pcs;
    // Hits per (function start, "file name:line").
    std::map<std::pair<U64, std::string>, U64> Lines;
    std::vector<ORACLE_FUNC> Funcs;
    std::vector<ORACLE_COVERAGE> Coverage;
    std::string Failure; // why the oracle gave nothing

    const ORACLE_FUNC *Func(const std::string &name) const
    {
        for (const ORACLE_FUNC &func : Funcs) {
            if (func.Name == name)
                return &func;
        }
        return nullptr;
    }
};

// Runs the script once for the whole suite (QEMU, objdump and addr2line take seconds).
inline const EXEC_LOG_ORACLE &Oracle()
{
    static const EXEC_LOG_ORACLE oracle = [] {
        EXEC_LOG_ORACLE result;
        const telvo_test::ChildResult run =
            telvo_test::runChild({"python3", ORACLE_SCRIPT, CPFIX_ELF, "cpfix_done"}, 180000);
        if (!run.started || run.exitCode != 0) {
            result.Failure = "exec_log_oracle.py failed: " + run.err;
            return result;
        }
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind >> std::hex;
            if (kind == "PC") {
                U64 address = 0;
                ORACLE_PC pc;
                fields >> address >> std::dec >> pc.Fetches >> pc.NotExec;
                result.Pcs[address] = pc;
            } else if (kind == "FUNC") {
                ORACLE_FUNC func;
                fields >> func.Start >> func.Size >> std::dec >> func.Hits >> std::ws;
                std::getline(fields, func.Name);
                result.Funcs.push_back(func);
            } else if (kind == "LINE") {
                U64 start = 0, hits = 0;
                std::string where;
                fields >> start >> std::dec >> hits >> std::ws;
                std::getline(fields, where);
                result.Lines[{start, where}] = hits;
            } else if (kind == "COV") {
                ORACLE_COVERAGE coverage;
                fields >> coverage.Start >> coverage.End >> std::dec >> coverage.Covered >> coverage.Partial;
                result.Coverage.push_back(coverage);
            }
        }
        if (result.Pcs.empty())
            result.Failure = "the execution log counted nothing";
        return result;
    }();
    return oracle;
}

// cm3_cpfix.elf open with its core plug-in and the statistics fed with the oracle's counts.
class CodeProfileOnCpfix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_TOOL_INSTALLED("python3");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
        ASSERT_EQ(Oracle().Failure, "");
        ASSERT_EQ(m_Program.Open(CPFIX_ELF, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        CodeProfile_Init(nullptr);
        FeedOracleCounts();
    }
    void TearDown() override { CodeProfile_Exit(); }

    // The oracle's counts as the probe's instruction statistics: one slot per halfword.
    void FeedOracleCounts()
    {
        const U64 last = Oracle().Pcs.rbegin()->first;
        const U64 slotCount = last / CODE_PROFILE_STAT_SLOT_BYTES + 1;
        std::vector<U64> fetches(slotCount), notExec(slotCount);
        U64 totalFetches = 0, totalNotExec = 0;
        for (const auto &[address, pc] : Oracle().Pcs) {
            fetches[address / 2] = pc.Fetches;
            notExec[address / 2] = pc.NotExec;
            totalFetches += pc.Fetches;
            totalNotExec += pc.NotExec;
        }
        CodeProfile_SetInstStats(0, slotCount, totalFetches, totalNotExec, fetches.data(), notExec.data());
        m_TotalFetches = totalFetches;
    }

    CProgramWithCore m_Program;
    U64 m_TotalFetches = 0;
};
