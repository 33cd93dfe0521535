/*
 * Runs child processes for the crash tests and collects their output, exit code or ending signal.
 * runChild takes a ChildSpec, builds the environment, starts the program and reads its output up
 * to a deadline, sending a signal on the way if the spec asks for one, and then reaps the child.
 * The remaining functions find the dump tools, list and read files and build sanitizer options.
 * Failures come back as empty or default results rather than exceptions, so callers must check
 * started, timedOut or emptiness.
 */
#include "CrashTestSupport.h"

#include "common/ChildProcess.h"
#include "common/TestTimeScale.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace crash_test {

namespace {

std::vector<std::string> buildEnvironment(const ChildSpec &spec)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // An entry without "=" is taken whole as the name, because substr cuts npos to the end.
        std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string &unset : spec.unsetEnv)
            dropped = dropped || unset == name;
        // Inherited copies of variables about to be set are dropped, so no name appears twice. A
        // name in both lists ends up set.
        for (const auto &set : spec.setEnv)
            dropped = dropped || set.first == name;
        if (!dropped)
            result.push_back(text);
    }
    for (const auto &set : spec.setEnv)
        result.push_back(set.first + "=" + set.second);
    return result;
}

} // namespace

ChildSpec command(std::vector<std::string> argv, int timeoutMs)
{
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.timeoutMs = timeoutMs;
    return spec;
}

ChildRun runChild(const ChildSpec &spec)
{
    ChildRun run;
    if (spec.argv.empty())
        return run;
    std::vector<std::string> environment = buildEnvironment(spec);
    telvo_test::ChildPipes child;
    telvo_test::ChildStart start = telvo_test::startChild(spec.argv[0], spec.argv, &environment, &child);
    if (start == telvo_test::ChildStart::Failed)
        return run;
    run.started = true;
    if (start == telvo_test::ChildStart::ExecFailed) {
        // started stays true here, so callers tell this case by the exit code.
        run.exitCode = 127; // what the child reports when its exec fails
        return run;
    }
    const pid_t pid = child.pid;

    const auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(spec.timeoutMs));
    auto msLeft = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now())
            .count();
    };
    bool signalSent = false;
    // While the child waits for its signal, look at it every 50 ms even when it writes nothing.
    auto pollTimeout = [&](long left) {
        // With 2000 ms left the poll lasts 50 ms, with 30 ms left it lasts 30. Once the signal is
        // sent the full remainder is used again.
        return spec.signalWhenReady && !signalSent && left > 50 ? 50L : left;
    };
    auto sendSignalWhenDue = [&] {
        // A spec with neither condition never gets a signal. When both are given both must hold,
        // and signalSent limits it to one signal.
        const bool conditional = !spec.signalWhenOutputHas.empty() || spec.signalWhenReady;
        if (!signalSent && conditional &&
            (spec.signalWhenOutputHas.empty() ||
             run.out.find(spec.signalWhenOutputHas) != std::string::npos) &&
            (!spec.signalWhenReady || spec.signalWhenReady(pid))) {
            kill(pid, spec.signalToSend);
            signalSent = true;
        }
        return false; // read on until the child closes its output
    };
    telvo_test::ChildReadEnd end =
        telvo_test::readChildOutput(child, deadline, &run.out, &run.err, pollTimeout, sendSignalWhenDue);
    run.timedOut = end == telvo_test::ChildReadEnd::TimedOut;
    telvo_test::closeChildPipes(&child);

    int status = 0;
    for (;;) {
        // A child can close its output and go on running, so it is polled without blocking to keep
        // the deadline in force.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return run;
        if (run.timedOut || msLeft() <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait ends and leaves no zombie. The kill is
            // reported only through timedOut, not as termSignal.
            waitpid(pid, &status, 0);
            return run;
        }
        usleep(5000);
    }
    // Either the exit code or the signal is set; the other keeps its default.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.termSignal = WTERMSIG(status);
    return run;
}

std::string findBreakpadTool(const std::string &name)
{
    std::vector<std::string> dirs;
    // The tool folder from the environment and the cache folder are listed ahead of PATH. The
    // tests take an empty result as "not found".
    if (const char *tools = std::getenv("TELVO_TOOLS_DIR"))
        dirs.push_back(tools);
    if (const char *home = std::getenv("HOME"))
        dirs.push_back(std::string(home) + "/.cache/telvo-tools/node_modules/minidump/bin/linux-x64");
    for (const std::string &dir : telvo_test::pathDirectories())
        dirs.push_back(dir);
    return telvo_test::findProgramIn(dirs, name);
}

std::vector<std::string> filesEndingWith(const std::string &dir, const std::string &suffix)
{
    std::vector<std::string> names;
    DIR *handle = opendir(dir.c_str());
    // A folder that cannot be opened looks like one without matches.
    if (!handle)
        return names;
    while (dirent *entry = readdir(handle)) {
        std::string name = entry->d_name;
        // The length test must come first, since the subtraction would wrap around for a name
        // shorter than the suffix.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    closedir(handle);
    return names;
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened gives an empty string. Reading through the stream needs no file
    // size, so /proc files, which report zero, work too.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string crashHandlerAsanOptions()
{
    std::string options = "allow_user_segv_handler=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                          "handle_sigill=0:handle_abort=0";
    // The sanitizer lets a later option win, so the caller's options go first and these settings
    // override them.
    if (const char *old = std::getenv("ASAN_OPTIONS"))
        options = std::string(old) + ":" + options;
    return options;
}

} // namespace crash_test
