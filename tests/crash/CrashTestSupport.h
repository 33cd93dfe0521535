// Running the crasher and Breakpad's tools from the crash tests.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace crash_test {

struct ChildSpec
{
    std::vector<std::string> argv; // argv[0] is a full path
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    // When one or both are set: once standard output holds this text and the check returns true
    // (polled every 50 ms), the child gets `signalToSend`.
    std::string signalWhenOutputHas;
    std::function<bool(pid_t)> signalWhenReady;
    int signalToSend = 0;
    int timeoutMs = 30000;
};

struct ChildRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // exit status when the child exited
    int termSignal = 0; // the signal that ended it, else 0
    std::string out;
    std::string err;
};

// A plain command: no environment changes, no signal.
ChildSpec command(std::vector<std::string> argv, int timeoutMs = 30000);

// Runs the child with stdin on /dev/null; killed at the time-out or when the test process dies.
ChildRun runChild(const ChildSpec &spec);

// A Breakpad tool (minidump_stackwalk, minidump_dump, dump_syms): from $TELVO_TOOLS_DIR, the tools
// folder scripts/setup installs into, or PATH. Empty when none is there.
std::string findBreakpadTool(const std::string &name);

// ASAN_OPTIONS for a child whose fatal signals must reach our crash handler, not the sanitizer.
std::string crashHandlerAsanOptions();

// Files in `dir` whose names end with `suffix`.
std::vector<std::string> filesEndingWith(const std::string &dir, const std::string &suffix);

std::string readFile(const std::string &path);

} // namespace crash_test
