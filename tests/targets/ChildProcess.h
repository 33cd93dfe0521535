// Runs a tool or an emulator as a child process with a hard time-out; the child is killed by its pid
// when the time runs out or when the awaited text has appeared.
#pragma once

#include <string>
#include <vector>

namespace telvo_test {

struct ChildResult
{
    bool started = false;      // false: the program could not be run at all
    bool timedOut = false;     // killed because the time ran out
    bool stoppedEarly = false; // killed because the awaited text appeared
    int exitCode = -1;         // exit status, or -1 when killed or crashed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with stdin on /dev/null; the child is killed if the test process dies.
// With stopWhenOutputHas set, the child is killed as soon as its standard output contains that text.
ChildResult runChild(const std::vector<std::string> &argv, int timeoutMs,
                     const std::string &stopWhenOutputHas = std::string());

// The full path of a program in PATH, or an empty string.
std::string findProgram(const std::string &name);

} // namespace telvo_test
