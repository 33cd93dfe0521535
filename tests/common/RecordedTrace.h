#pragma once

// A recorded instruction trace for the tests: cm3_trace.elf run on QEMU with one instruction per
// translation block and -icount shift=0, its execution log turned into the executed PCs (oldest
// first) by targets/trace/exec_log_pcs.py. Recorded once per test run; the log stays in a
// temporary folder only while the recording runs.

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include "foundation/Types.h"

#include <QTemporaryDir>

#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const char *const TRACE_ELF = TELVO_TARGETS_DIR "/cm3_trace.elf";
inline const char *const EXEC_LOG_PCS_SCRIPT = TELVO_SOURCE_DIR "/targets/trace/exec_log_pcs.py";

struct RECORDED_TRACE
{
    std::vector<U64> Pcs; // oldest first
    std::string Failure;  // why nothing was recorded
};

// The first `count` executed PCs of cm3_trace.elf from reset; recorded once per count.
inline const RECORDED_TRACE &RecordedTrace(U64 count)
{
    static std::map<U64, RECORDED_TRACE> recorded; // a map: references to its values stay valid
    if (auto it = recorded.find(count); it != recorded.end())
        return it->second;
    RECORDED_TRACE trace;
    QTemporaryDir folder;
    const std::string log = folder.path().toStdString() + "/exec.log";
    const telvo_test::ChildResult run = telvo_test::runChild(
        {"python3", EXEC_LOG_PCS_SCRIPT, "record", TRACE_ELF, std::to_string(count), log}, 240000);
    if (!run.started || run.exitCode != 0) {
        trace.Failure = "exec_log_pcs.py record failed: " + run.err;
    } else {
        std::istringstream lines(run.out);
        U64 pc = 0;
        while (lines >> std::hex >> pc)
            trace.Pcs.push_back(pc);
        if (trace.Pcs.size() != count)
            trace.Failure = "the recording holds " + std::to_string(trace.Pcs.size()) + " instructions";
    }
    return recorded.emplace(count, std::move(trace)).first->second;
}

#define ASSERT_RECORDED_TRACE_TOOLS()                                                                        \
    do {                                                                                                     \
        ASSERT_TOOL_INSTALLED("qemu-system-arm");                                                            \
        ASSERT_TOOL_INSTALLED("python3");                                                                    \
    } while (0)
