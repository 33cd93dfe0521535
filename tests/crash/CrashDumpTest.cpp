// The crasher crashes in each way the handler covers; Breakpad's own tools must read the dump
// it leaves, name the signal and walk the crashing thread's stack.
#include "CrashTestSupport.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

using namespace crash_test;

namespace {

const std::string kCrasher = TELVO_CRASHER;

struct WalkedThread
{
    bool crashed = false;
    std::vector<std::string> frames; // "crasher!CrashWithNullWrite [crasher.cpp : 27 + 0x0]"
};

// The thread blocks of minidump_stackwalk's report.
std::vector<WalkedThread> parseThreads(const std::string &report)
{
    // Reads the report line by line: a thread header opens a new entry, and numbered lines after
    // it are added to that entry as frames. Register and "Found by" lines do not begin with a
    // number, so they match neither pattern and are dropped.
    std::vector<WalkedThread> threads;
    std::istringstream lines(report);
    std::string line;
    static const std::regex threadLine(R"(^Thread \d+( \(crashed\))?$)");
    static const std::regex frameLine(R"(^\s*\d+\s+(\S.*)$)");
    bool inThreads = false;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, threadLine)) {
            // The optional group matches only when the header ends in " (crashed)", so "Thread 0
            // (crashed)" sets the flag and "Thread 1" does not.
            threads.push_back(WalkedThread{match[1].matched, {}});
            inThreads = true;
        } else if (line.rfind("Loaded modules:", 0) == 0) {
            // Ends the thread section, so nothing in the module list can be added to the last
            // thread's frames.
            inThreads = false;
        } else if (inThreads && std::regex_match(line, match, frameLine)) {
            // Clang's debug information qualifies the crasher's functions with their anonymous
            // namespace, GCC's does not; the frames are compared without it.
            std::string frame = match[1];
            static const std::string anonymous = "(anonymous namespace)::";
            for (size_t at; (at = frame.find(anonymous)) != std::string::npos;)
                frame.erase(at, anonymous.size());
            // There is a last thread to add to, because inThreads becomes true only after a push.
            threads.back().frames.push_back(frame);
        }
    }
    return threads;
}

bool anyFrameStartsWith(const WalkedThread &thread, const std::string &prefix)
{
    // Searching backwards from position 0 can match only at the start, which makes rfind a prefix
    // test.
    for (const std::string &frame : thread.frames) {
        if (frame.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

std::string joinFrames(const WalkedThread &thread)
{
    std::string text;
    for (const std::string &frame : thread.frames)
        text += "  " + frame + "\n";
    return text;
}

// What one crash left behind. The dump path, both tool runs and the threads are filled in only
// when exactly one dump was found; otherwise they keep their defaults.
struct CrashOutcome
{
    ChildRun crasher;
    std::vector<std::string> dumps;
    std::string dumpPath;
    ChildRun walk; // minidump_stackwalk with symbols
    ChildRun dump; // minidump_dump
    std::vector<WalkedThread> threads;
};

class CrashDumpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_stackwalk = findBreakpadTool("minidump_stackwalk");
        s_dumpTool = findBreakpadTool("minidump_dump");
        s_dumpSyms = findBreakpadTool("dump_syms");
        // Leaves s_symbolDir null; SetUp checks the same three paths before each test.
        if (s_stackwalk.empty() || s_dumpTool.empty() || s_dumpSyms.empty())
            return;
        s_symbolDir = new QTemporaryDir();
        // Symbols for the crasher and the libraries the crash paths run through, so that the walk
        // is exact and frames carry names.
        std::vector<std::string> modules = {kCrasher};
        ChildRun ldd = runChild(command({"/usr/bin/ldd", kCrasher}));
        std::istringstream lines(ldd.out);
        std::string line;
        // Takes the path out of ldd lines such as "libc.so.6 => /lib/libc.so.6 (0x...)": group 2
        // ends at the first blank.
        static const std::regex library(R"(^\s*(libc\.so\.6|libstdc\+\+\.so\.6) => (\S+))");
        while (std::getline(lines, line)) {
            std::smatch match;
            if (std::regex_search(line, match, library))
                modules.push_back(match[2]);
        }
        for (const std::string &module : modules)
            addSymbols(module);
    }

    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also holds when the set-up returned early.
        // QTemporaryDir removes the symbol files along with the folder.
        delete s_symbolDir;
        s_symbolDir = nullptr;
    }

    // Writes the module's symbol file where minidump_stackwalk looks: <name>/<debug id>/<name>.sym.
    static void addSymbols(const std::string &module)
    {
        ChildRun syms = runChild(command({s_dumpSyms, module}, 60000));
        std::istringstream text(syms.out);
        std::string keyword, os, arch, id, name;
        // The first line of a symbol file reads "MODULE <os> <arch> <id> <name>", and its last two
        // fields give the folder and file names.
        text >> keyword >> os >> arch >> id >> name;
        // A module without usable symbols is passed over; the walk can still run, but its frames
        // lack names from that module.
        if (keyword != "MODULE" || id.empty() || name.empty())
            return;
        std::string dir = s_symbolDir->path().toStdString() + "/" + name + "/" + id;
        runChild(command({"/bin/mkdir", "-p", dir}));
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before any walk reads it.
        std::ofstream(dir + "/" + name + ".sym") << syms.out;
    }

    // Every case reads its dump with the Breakpad tools; the suite set-up found them all or none.
    void SetUp() override
    {
        ASSERT_TOOL_FOUND("minidump_stackwalk", s_stackwalk);
        ASSERT_TOOL_FOUND("minidump_dump", s_dumpTool);
        ASSERT_TOOL_FOUND("dump_syms", s_dumpSyms);
        freshDumpDir();
    }

    void freshDumpDir()
    {
        // Replacing the pointer deletes the previous folder with its dumps. Tests that crash more
        // than once call this before each crash, since crash() expects a single dump in the
        // folder.
        m_dumpDir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dumpDir->isValid());
    }

    // Runs the crasher to its end, then looks for the dump and feeds it to both tools. With no
    // dump or several it returns early, and the caller sees that in outcome.dumps.
    CrashOutcome crash(ChildSpec spec)
    {
        CrashOutcome outcome;
        outcome.crasher = runChild(spec);
        outcome.dumps = filesEndingWith(dumpDir(), ".dmp");
        if (outcome.dumps.size() != 1)
            return outcome;
        outcome.dumpPath = dumpDir() + "/" + outcome.dumps[0];
        outcome.walk = runChild(command({s_stackwalk, outcome.dumpPath, s_symbolDir->path().toStdString()}));
        outcome.dump = runChild(command({s_dumpTool, outcome.dumpPath}));
        outcome.threads = parseThreads(outcome.walk.out);
        return outcome;
    }

    ChildSpec crasherSpec(const std::string &mode)
    {
        ChildSpec spec;
        // The crasher takes the dump folder first and the crash mode second; tests append further
        // arguments after these.
        spec.argv = {kCrasher, dumpDir(), mode};
        // In a sanitizer build the fatal signals go to the crash handler, not to the sanitizer.
        spec.setEnv = {{"ASAN_OPTIONS", crashHandlerAsanOptions()}};
        return spec;
    }

    std::string dumpDir() const { return m_dumpDir->path().toStdString(); }

    // The checks every crash shares: one dump named by a UUID, the message naming it, the
    // process ended by the signal, both tools reading the dump.
    void expectReadableDump(const CrashOutcome &outcome, int signalNumber)
    {
        // A failed ASSERT leaves only this function, not the test that called it. Callers
        // therefore look at outcome.threads again before they index it.
        ASSERT_TRUE(outcome.crasher.started);
        EXPECT_FALSE(outcome.crasher.timedOut);
        EXPECT_EQ(outcome.crasher.termSignal, signalNumber) << outcome.crasher.err;
        ASSERT_EQ(outcome.dumps.size(), 1u) << outcome.crasher.err;
        // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
        // fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(
            outcome.dumps[0],
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")))
            << outcome.dumps[0];
        // The message must carry the full path of the very dump found in the folder, not just any
        // path.
        EXPECT_NE(outcome.crasher.err.find("An unexpected exception occurred and Telvo needs to close.\n"
                                           "A crash report was stored to:\n" +
                                           outcome.dumpPath + "\n"),
                  std::string::npos)
            << outcome.crasher.err;

        EXPECT_EQ(outcome.walk.exitCode, 0) << outcome.walk.err;
        EXPECT_NE(outcome.walk.out.find("Operating system: Linux"), std::string::npos);
        EXPECT_NE(outcome.walk.out.find("CPU: amd64"), std::string::npos);
        EXPECT_TRUE(std::regex_search(outcome.walk.out,
                                      std::regex(R"(\n0x[0-9a-f]+ - 0x[0-9a-f]+  crasher  .*\(main\))")))
            << outcome.walk.out;
        ASSERT_FALSE(outcome.threads.empty()) << outcome.walk.out;
        // minidump_stackwalk prints the crashing thread first, so index 0 is that thread here and
        // in the tests.
        EXPECT_TRUE(outcome.threads[0].crashed);
        // Two frames show that the walk got past the instruction pointer and could use the saved
        // stack.
        EXPECT_GE(outcome.threads[0].frames.size(), 2u) << outcome.walk.out;

        EXPECT_EQ(outcome.dump.exitCode, 0) << outcome.dump.err;
        // The dump stores the signal number as the exception code, printed in hex: SIGSEGV is 11
        // and gives 0xb. The line end in the searched text keeps 0xb from matching a longer
        // number.
        std::ostringstream code;
        code << "exception_code            = 0x" << std::hex << signalNumber << "\n";
        EXPECT_NE(outcome.dump.out.find(code.str()), std::string::npos);
        EXPECT_NE(outcome.dump.out.find("platform_id                                = 0x8201 (linux)"),
                  std::string::npos);
        for (const char *stream :
             {"MD_LINUX_CPU_INFO", "MD_LINUX_PROC_STATUS", "MD_LINUX_MAPS", "MD_LINUX_AUXV",
              "MD_LINUX_CMD_LINE", "MD_LINUX_ENVIRON", "MD_MODULE_LIST_STREAM", "MD_MEMORY_LIST_STREAM",
              "MD_EXCEPTION_STREAM", "MD_SYSTEM_INFO_STREAM"})
            EXPECT_NE(outcome.dump.out.find(stream), std::string::npos) << stream;
    }

    // Static because the tools and symbols are looked up once for the suite, while each test gets
    // its own fixture object and dump folder.
    static std::string s_stackwalk;
    static std::string s_dumpTool;
    static std::string s_dumpSyms;
    static QTemporaryDir *s_symbolDir;
    std::unique_ptr<QTemporaryDir> m_dumpDir;
};

std::string CrashDumpTest::s_stackwalk;
std::string CrashDumpTest::s_dumpTool;
std::string CrashDumpTest::s_dumpSyms;
QTemporaryDir *CrashDumpTest::s_symbolDir = nullptr;

// One row of the signal table. frameZero and crashFrame are prefixes, so the source position
// printed after the function name does not matter.
struct CrashCase
{
    const char *mode;
    int signalNumber;
    const char *crashReason; // minidump_stackwalk's "Crash reason:" line
    const char *frameZero;   // how the crashing thread's frame 0 starts
    const char *crashFrame;  // a frame of ours that must be on the crashing thread's stack
};

TEST_F(CrashDumpTest, EachFatalSignalLeavesOneDumpTheToolsWalk)
{
    // For abort and terminate the signal is raised inside libc, so frame 0 lies there and the
    // crasher's own function is further up the stack. The other modes fault in the crasher itself.
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "Crash reason:  SIGSEGV /SEGV_MAPERR", "crasher!CrashWithNullWrite",
         "crasher!main"},
        {"abort", SIGABRT, "Crash reason:  SIGABRT", "libc.so.6!", "crasher!AbortNow"},
        {"terminate", SIGABRT, "Crash reason:  SIGABRT", "libc.so.6!", "crasher!ThrowUncaught"},
        {"fpe", SIGFPE, "Crash reason:  SIGFPE / FPE_INTDIV", "crasher!DivideByZero", "crasher!main"},
        // Only the alternate signal stack leaves room to run the handler.
        {"overflow", SIGSEGV, "Crash reason:  SIGSEGV /SEGV_MAPERR", "crasher!RecurseForever",
         "crasher!RecurseForever"},
    };
    for (const CrashCase &c : cases) {
        // Names the mode in failure messages, which otherwise look alike for every row.
        SCOPED_TRACE(c.mode);
        freshDumpDir();
        CrashOutcome outcome = crash(crasherSpec(c.mode));
        expectReadableDump(outcome, c.signalNumber);
        // expectReadableDump has already reported the failure; going on lets the remaining modes
        // run.
        if (outcome.threads.empty())
            continue;
        // The added line end makes the reason match up to the end of its line, so extra text after
        // it fails the test.
        EXPECT_NE(outcome.walk.out.find(std::string(c.crashReason) + "\n"), std::string::npos)
            << outcome.walk.out;
        ASSERT_FALSE(outcome.threads[0].frames.empty());
        EXPECT_EQ(outcome.threads[0].frames[0].rfind(c.frameZero, 0), 0u) << joinFrames(outcome.threads[0]);
        EXPECT_TRUE(anyFrameStartsWith(outcome.threads[0], c.crashFrame)) << joinFrames(outcome.threads[0]);
    }
}

TEST_F(CrashDumpTest, NullWriteNamesTheFaultAddress)
{
    CrashOutcome outcome = crash(crasherSpec("segv"));
    expectReadableDump(outcome, SIGSEGV);
    // The line end is part of the match; without it, any address that merely starts with 0x0 would
    // pass.
    EXPECT_NE(outcome.walk.out.find("Crash address: 0x0\n"), std::string::npos) << outcome.walk.out;
}

TEST_F(CrashDumpTest, UncaughtExceptionStillReportsItsType)
{
    CrashOutcome outcome = crash(crasherSpec("terminate"));
    expectReadableDump(outcome, SIGABRT);
    // The C++ runtime names the exception type on stderr before it aborts. Finding it there shows
    // that the handler's own message has not taken its place.
    EXPECT_NE(outcome.crasher.err.find("std::runtime_error"), std::string::npos) << outcome.crasher.err;
}

TEST_F(CrashDumpTest, SegvSentFromOutsideToAWaitingProcess)
{
    ChildSpec spec = crasherSpec("wait");
    // "ready" is printed just before the wait; the process sleeps once it is in the wait.
    spec.signalWhenReady = [](pid_t pid) {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        // The program name stands in parentheses and may itself contain them, so the state is
        // looked for after the last one. In "123 (crasher) S 1" the text from there is ") S ", and
        // S means sleeping.
        size_t end = stat.rfind(')');
        return end != std::string::npos && stat.compare(end, 4, ") S ") == 0;
    };
    // runChild sends the signal only once this text has been seen and the check above is true. The
    // text alone could come before the process is really waiting.
    spec.signalWhenOutputHas = "ready\n";
    spec.signalToSend = SIGSEGV;
    CrashOutcome outcome = crash(spec);
    expectReadableDump(outcome, SIGSEGV);
    ASSERT_FALSE(outcome.threads.empty());
    // A sent signal has no fault address and no fault kind.
    EXPECT_NE(outcome.walk.out.find("Crash reason:  SIGSEGV"), std::string::npos);
    EXPECT_NE(outcome.walk.out.find("Crash address: 0x0\n"), std::string::npos);
    EXPECT_EQ(outcome.threads[0].frames[0].rfind("libc.so.6!", 0), 0u) << joinFrames(outcome.threads[0]);
    EXPECT_TRUE(anyFrameStartsWith(outcome.threads[0], "crasher!WaitForSignal"))
        << joinFrames(outcome.threads[0]);
}

TEST_F(CrashDumpTest, OtherThreadsAreRecordedWithTheirStacks)
{
    CrashOutcome outcome = crash(crasherSpec("threads"));
    expectReadableDump(outcome, SIGSEGV);
    // The crashing thread and two parked ones.
    ASSERT_EQ(outcome.threads.size(), 3u) << outcome.walk.out;
    EXPECT_EQ(outcome.threads[0].frames[0].rfind("crasher!CrashWithNullWrite", 0), 0u);
    for (size_t i = 1; i < outcome.threads.size(); ++i) {
        EXPECT_FALSE(outcome.threads[i].crashed);
        EXPECT_TRUE(anyFrameStartsWith(outcome.threads[i], "crasher!ParkedThreadBody"))
            << joinFrames(outcome.threads[i]);
    }
}

// The helper writes what it was given to $CRASHER_HELPER_OUT; give it a moment to start.
std::string waitForHelperOutput(const std::string &path, int timeoutMs)
{
    // The limit is scaled for slow builds, so the real wait can differ from timeoutMs.
    const auto deadline = telvo_test::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = readFile(path);
        // A file that does not exist and an empty one both read as an empty string, so either
        // keeps the loop waiting.
        if (!text.empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An empty result means that no output appeared in time; NoHelperWithoutAScreen relies on
    // this.
    return std::string();
}

TEST_F(CrashDumpTest, HelperShowsTheMessageAfterTheDumpIsComplete)
{
    QTemporaryDir outDir;
    // A folder of its own, apart from the dump folder.
    const std::string outPath = outDir.path().toStdString() + "/helper.txt";
    ChildSpec spec = crasherSpec("segv");
    spec.argv.push_back("--helper");
    spec.setEnv.push_back({"DISPLAY", ":77"});
    spec.setEnv.push_back({"CRASHER_HELPER_OUT", outPath});
    // Inherited values could change the answer: with QT_QPA_PLATFORM=offscreen, as test runs often
    // have it, no helper would start.
    spec.unsetEnv = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
    CrashOutcome outcome = crash(spec);
    expectReadableDump(outcome, SIGSEGV);
    // The helper is a process of its own and may still be starting when the crasher has already
    // ended, so its output is polled for.
    std::string shown = waitForHelperOutput(outPath, 10000);
    // The helper gets the message without the final line end that the stderr text has.
    EXPECT_EQ(shown, "dump-complete=1\nAn unexpected exception occurred and Telvo needs to close.\n"
                     "A crash report was stored to:\n" +
                         outcome.dumpPath);
}

TEST_F(CrashDumpTest, NoHelperWithoutAScreen)
{
    QTemporaryDir outDir;
    const std::string outPath = outDir.path().toStdString() + "/helper.txt";
    // The first set has a display but an offscreen platform, the second no display at all.
    // CRASHER_HELPER_OUT is set in both, so a helper started by mistake would leave its output.
    const std::vector<std::pair<std::string, std::string>> environments[] = {
        {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":77"}, {"CRASHER_HELPER_OUT", outPath}},
        {{"CRASHER_HELPER_OUT", outPath}},
    };
    for (const auto &environment : environments) {
        freshDumpDir();
        ChildSpec spec = crasherSpec("segv");
        spec.argv.push_back("--helper");
        spec.setEnv.insert(spec.setEnv.end(), environment.begin(), environment.end());
        // This drops only inherited values. buildEnvironment adds the setEnv entries afterwards,
        // so DISPLAY and QT_QPA_PLATFORM from the first set still reach the crasher.
        spec.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        CrashOutcome outcome = crash(spec);
        EXPECT_EQ(outcome.crasher.termSignal, SIGSEGV);
        EXPECT_EQ(outcome.dumps.size(), 1u);
        // That nothing starts can be shown only by waiting, so a passing run spends the full time
        // here for each environment.
        EXPECT_EQ(waitForHelperOutput(outPath, 500), "");
    }
}

} // namespace
