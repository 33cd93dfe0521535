// Running tools and emulators as child processes from the tests: each child has stdin on
// /dev/null, its output in pipes, a hard time-out, and dies with the test process.
// Tests that run beside the engine's threads start children here rather than through QProcess:
// under the thread sanitizer, Qt's vfork-style start marks the test process itself as a forked
// child, which then dies at its next thread start. Here the child shares the parent's memory
// until its exec (cheap under the address sanitizer) and makes only raw system calls until then;
// under the thread sanitizer it is forked.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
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

// Runs argv[0] (looked up in PATH) with stdin on /dev/null; the child is killed if the test process dies,
// or when `timeoutMs` (stretched by TELVO_TEST_TIME_SCALE, common/TestTimeScale.h) has passed.
// With stopWhenOutputHas set, the child is killed as soon as its standard output contains that text.
// With workingDir set, the child runs in that folder.
ChildResult runChild(const std::vector<std::string> &argv, int timeoutMs,
                     const std::string &stopWhenOutputHas = std::string(),
                     const std::string &workingDir = std::string());

// The full path of a program in PATH, or an empty string.
std::string findProgram(const std::string &name);
// The first of `dirs` (empty ones skipped) that holds `name` as an executable file; empty when none does.
std::string findProgramIn(const std::vector<std::string> &dirs, const std::string &name);
// The folders in PATH, in order.
std::vector<std::string> pathDirectories();

// ---- Building blocks for runners with their own rules (environment, signals, waiting)

// A started child: its pid and the reading ends of its standard output and error.
struct ChildPipes
{
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

enum class ChildStart
{
    Running,    // the program runs; read its pipes, then close them and reap it
    ExecFailed, // the program could not be executed; the child is reaped, nothing to close
    Failed,     // no child (no pipes or no fork)
};

// Starts `program` with argv (argv[0] included) and the given environment, or the test process's
// own when `environment` is null, in `workingDir` when it is not empty.
ChildStart startChild(const std::string &program, const std::vector<std::string> &argv,
                      const std::vector<std::string> *environment, ChildPipes *child,
                      const std::string &workingDir = std::string());

enum class ChildReadEnd
{
    Closed,     // the child closed both pipes
    TimedOut,   // the deadline passed
    Stopped,    // afterRead asked to stop
    PollFailed, // poll failed for another reason than a signal
};

// Reads both pipes into out and err until they close or the deadline passes. pollTimeout (when
// set) shortens each wait, given the milliseconds left; afterRead (when set) runs after each
// wake-up, with output or without, and returns true to stop reading.
ChildReadEnd readChildOutput(const ChildPipes &child, std::chrono::steady_clock::time_point deadline,
                             std::string *out, std::string *err,
                             const std::function<long(long msLeft)> &pollTimeout,
                             const std::function<bool()> &afterRead);

// Closes the reading ends.
void closeChildPipes(ChildPipes *child);

} // namespace telvo_test
