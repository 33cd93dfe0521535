// The real program: SIGSEGV sent from outside to a running telvo leaves one dump in the
// per-user data folder that Breakpad's tools read.
#include "CrashTestSupport.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sys/stat.h>

using namespace crash_test;

namespace {

// Whether the process has a handler for `signalNumber` (its "SigCgt" mask in /proc).
bool catchesSignal(pid_t pid, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The mask is hexadecimal with signal n at bit n - 1: for SIGSEGV (11) the shift is 10, so
        // a mask of 0x400 gives 1. stoull skips the tab left after the seven-character label.
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    // Also reached when the status file can't be opened, so a process that is already gone counts
    // as not ready.
    return false;
}

TEST(TelvoCrashTest, SegvSentToARunningTelvoLeavesOneDump)
{
    const std::string telvo = TELVO_EXECUTABLE;
    struct stat info;
    if (telvo.empty() || stat(telvo.c_str(), &info) != 0)
        GTEST_FAIL() << "telvo is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string homeDir = home.path().toStdString();

    ChildSpec spec;
    spec.argv = {telvo};
    // HOME and the XDG folders all lie in the temporary folder, so the dump lands where the test
    // looks for it and the user's own data stays out of the count.
    spec.setEnv = {{"HOME", homeDir},
                   {"XDG_CONFIG_HOME", homeDir + "/config"},
                   {"XDG_DATA_HOME", homeDir + "/data"},
                   {"XDG_RUNTIME_DIR", homeDir},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"ASAN_OPTIONS", crashHandlerAsanOptions()}};
    spec.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    // Running: the handler is in place and the program has had a moment to reach its event loop.
    auto firstSeen = std::make_shared<std::chrono::steady_clock::time_point>();
    // std::function may copy the lambda; the shared pointer makes all copies use one start time.
    spec.signalWhenReady = [firstSeen](pid_t pid) {
        if (!catchesSignal(pid, SIGSEGV))
            return false;
        auto now = std::chrono::steady_clock::now();
        // A default time_point marks "handler not seen yet". The first sighting yields a
        // difference of zero, so the signal waits for a poll more than one second later.
        if (*firstSeen == std::chrono::steady_clock::time_point())
            *firstSeen = now;
        return now - *firstSeen > std::chrono::seconds(1);
    };
    spec.signalToSend = SIGSEGV;
    spec.timeoutMs = 60000;
    ChildRun run = runChild(spec);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    // Writing the dump must not turn the crash into a normal exit: the process still has to die of
    // the signal.
    EXPECT_EQ(run.termSignal, SIGSEGV) << run.err;

    const std::string dumpDir = homeDir + "/data/Morvex/Telvo";
    std::vector<std::string> dumps = filesEndingWith(dumpDir, ".dmp");
    ASSERT_EQ(dumps.size(), 1u) << run.err;
    const std::string dumpPath = dumpDir + "/" + dumps[0];
    EXPECT_NE(run.err.find("A crash report was stored to:\n" + dumpPath + "\n"), std::string::npos)
        << run.err;

    const std::string stackwalk = findBreakpadTool("minidump_stackwalk");
    ASSERT_TOOL_FOUND("minidump_stackwalk", stackwalk);
    ChildRun walk = runChild(command({stackwalk, dumpPath}));
    EXPECT_EQ(walk.exitCode, 0) << walk.err;
    EXPECT_NE(walk.out.find("Crash reason:  SIGSEGV"), std::string::npos) << walk.out;
    // The signal is sent to the process as a whole, yet the dump must name thread 0 as crashed and
    // have a first frame for it.
    EXPECT_TRUE(std::regex_search(walk.out, std::regex(R"(Thread 0 \(crashed\)\n 0  \S)"))) << walk.out;
    EXPECT_TRUE(std::regex_search(walk.out, std::regex(R"(\n0x[0-9a-f]+ - 0x[0-9a-f]+  telvo  .*\(main\))")))
        << walk.out;
}

} // namespace
