#pragma once

// The trace tests' shared oracle: a program run on QEMU up to the first fetch of a stop function,
// its execution log counted by exec_log_oracle.py (fetches and evaluated conditions per PC, hits per
// function and line, covered lines per function), and fixtures that feed those counts to the
// statistics: cm3_cpfix.elf up to cpfix_done, and cm3_trace.elf up to the first run of task_b.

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

// A program the oracle runs, and the function whose first fetch ends the run.
struct ORACLE_PROGRAM
{
    const char *Name; // for test names
    const char *Elf;
    const char *StopFunction;
};

inline const ORACLE_PROGRAM CPFIX_PROGRAM = {"cpfix", CPFIX_ELF, "cpfix_done"};
// One pass of the trace fixture's loop: leaf both ways, the recursion, the padded and pooled
// functions, the soft float and the first task switch.
inline const ORACLE_PROGRAM TRACE_PROGRAM = {"trace", TELVO_TARGETS_DIR "/cm3_trace.elf", "task_b"};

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

// Runs the script once per program for the whole suite (QEMU, objdump and llvm-dwarfdump take seconds).
inline const EXEC_LOG_ORACLE &OracleOf(const ORACLE_PROGRAM &program)
{
    static std::map<std::string, EXEC_LOG_ORACLE> oracles; // a map: references to its values stay valid
    if (auto it = oracles.find(program.Elf); it != oracles.end())
        return it->second;
    const EXEC_LOG_ORACLE oracle = [&] {
        EXEC_LOG_ORACLE result;
        const telvo_test::ChildResult run =
            telvo_test::runChild({"python3", ORACLE_SCRIPT, program.Elf, program.StopFunction}, 180000);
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
    return oracles.emplace(program.Elf, oracle).first->second;
}

inline const EXEC_LOG_ORACLE &Oracle()
{
    return OracleOf(CPFIX_PROGRAM);
}

// A program open with its core plug-in and the statistics fed with the oracle's counts.
class CodeProfileOnOracle
{
protected:
    void OpenAndFeed(const ORACLE_PROGRAM &program)
    {
        ASSERT_TOOL_INSTALLED("qemu-system-arm");
        ASSERT_TOOL_INSTALLED("python3");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
        ASSERT_TOOL_INSTALLED("llvm-dwarfdump");
        m_Oracle = &OracleOf(program);
        ASSERT_EQ(m_Oracle->Failure, "");
        ASSERT_EQ(m_Program.Open(program.Elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        CodeProfile_Init(nullptr);
        m_Initialised = true;
        FeedOracleCounts();
    }
    void Close()
    {
        if (m_Initialised)
            CodeProfile_Exit();
        m_Initialised = false;
    }

    // The oracle's counts as the probe's instruction statistics: one slot per halfword.
    void FeedOracleCounts()
    {
        const U64 last = m_Oracle->Pcs.rbegin()->first;
        const U64 slotCount = last / CODE_PROFILE_STAT_SLOT_BYTES + 1;
        std::vector<U64> fetches(slotCount), notExec(slotCount);
        U64 totalFetches = 0, totalNotExec = 0;
        for (const auto &[address, pc] : m_Oracle->Pcs) {
            fetches[address / 2] = pc.Fetches;
            notExec[address / 2] = pc.NotExec;
            totalFetches += pc.Fetches;
            totalNotExec += pc.NotExec;
        }
        CodeProfile_SetInstStats(0, slotCount, totalFetches, totalNotExec, fetches.data(), notExec.data());
        m_TotalFetches = totalFetches;
    }

    const EXEC_LOG_ORACLE *m_Oracle = nullptr;
    CProgramWithCore m_Program;
    U64 m_TotalFetches = 0;
    bool m_Initialised = false;
};

// cm3_cpfix.elf open with its core plug-in and the statistics fed with the oracle's counts.
class CodeProfileOnCpfix : public ::testing::Test, protected CodeProfileOnOracle
{
protected:
    void SetUp() override { OpenAndFeed(CPFIX_PROGRAM); }
    void TearDown() override { Close(); }
};
