// Oracle tools (readelf, objdump, nm, addr2line, llvm-dwarfdump, a gdb that reads a file) answer
// the same question about the same file many times: in several test processes of one run, and
// again in each build preset, since the fixtures are rebuilt byte for byte. When TELVO_TOOL_CACHE
// names a folder, their answers are kept there, keyed by the tool program itself, every argument,
// the working folder and the content of every file an argument names. A changed fixture, script
// or tool gives another key, so an answer is never reused for another question.
//
// Not cached: anything that talks to a target or a port, reads source text that no argument names
// (objdump -S, gdb's list), writes files, was stopped early or timed out.
#pragma once

#include "common/ChildProcess.h"

#include <string>
#include <vector>

namespace telvo_test {

// The cache key of running `program` (a full path) with argv, or an empty text when the run must
// not be cached (no cache folder, a tool that is not a pure reader, an argument that reaches out).
std::string toolCacheKey(const std::string &program, const std::vector<std::string> &argv,
                         const std::string &workingDir);

// A stored answer for the key; false when there is none or it cannot be read whole.
bool loadToolOutput(const std::string &key, ChildResult *result);

// Stores a finished run's answer; concurrent writers of one key each replace the entry whole.
void storeToolOutput(const std::string &key, const ChildResult &result);

} // namespace telvo_test
