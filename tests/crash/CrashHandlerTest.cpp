// Installing and removing the crash handler, the crash message, and the dump writer on
// registers that make no sense, all inside the test process (no crash).
#include "CrashTestSupport.h"
#include "common/RequiredTools.h"

#include "foundation/CrashHandler.h"
#include "foundation/CrashReporter.h"
#include "foundation/MinidumpWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

using namespace crash_test;

namespace {

// Sets or removes an environment variable for one scope.
class EnvGuard
{
public:
    EnvGuard(const char *name, const char *value) : m_name(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid after a change. An empty m_old means the variable was not set, which differs from
        // set to an empty string.
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char *m_name;
    std::optional<std::string> m_old;
};

// Does nothing; its address is the mark by which the test recognises that its own handler is in
// place.
void sentinelHandler(int) {}

struct sigaction currentAction(int signalNumber)
{
    struct sigaction action;
    // With a null new action sigaction only reports the current one and changes nothing.
    sigaction(signalNumber, nullptr, &action);
    return action;
}

TEST(CrashHandlerTest, InstallTakesOverAndUninstallGivesBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    stack_t noStack{};
    // Starting without an alternate stack means that the one seen after the install came from the
    // handler, and that the disabled state after the removal was given back.
    noStack.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&noStack, nullptr), 0);
    const int signalNumbers[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int signalNumber : signalNumbers)
        signal(signalNumber, sentinelHandler);

    ASSERT_EQ(CrashHandler_Install(dir.path().toUtf8().constData(), nullptr), 0);
    EXPECT_TRUE(CrashHandler_IsInstalled());
    for (int signalNumber : signalNumbers) {
        struct sigaction action = currentAction(signalNumber);
        // On Linux sa_handler and sa_sigaction share storage, so the address can be compared even
        // though the new handler uses SA_SIGINFO.
        EXPECT_NE(action.sa_handler, sentinelHandler) << signalNumber;
        // Without SA_ONSTACK the handler would run on the thread's normal stack, which has no room
        // left after an overflow.
        EXPECT_TRUE(action.sa_flags & SA_ONSTACK) << signalNumber;
        EXPECT_TRUE(action.sa_flags & SA_SIGINFO) << signalNumber;
    }
    stack_t stack{};
    ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
    EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
    EXPECT_GE(stack.ss_size, size_t(64 * 1024));

    // A second install is refused with -2, apart from the -1 for a bad folder name, and must not
    // replace the saved actions: the checks below still find the sentinel.
    EXPECT_EQ(CrashHandler_Install(dir.path().toUtf8().constData(), nullptr), -2);

    CrashHandler_Uninstall();
    EXPECT_FALSE(CrashHandler_IsInstalled());
    for (int signalNumber : signalNumbers)
        EXPECT_EQ(currentAction(signalNumber).sa_handler, sentinelHandler) << signalNumber;
    ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
    EXPECT_TRUE(stack.ss_flags & SS_DISABLE);
    CrashHandler_Uninstall(); // a second time does nothing

    // Puts the default actions back, so that a real fault in a later test ends the process instead
    // of reaching the empty sentinel.
    for (int signalNumber : signalNumbers)
        signal(signalNumber, SIG_DFL);
}

TEST(CrashHandlerTest, RefusesUnusableFolderNames)
{
    // One character over the limit. Null, the empty name and this one must each fail without
    // leaving a handler installed.
    const std::string tooLong(CRASH_MAX_DIR_LENGTH + 1, 'x');
    const char *names[] = {nullptr, "", tooLong.c_str()};
    for (const char *name : names) {
        EXPECT_EQ(CrashHandler_Install(name, nullptr), -1);
        EXPECT_FALSE(CrashHandler_IsInstalled());
    }
}

TEST(CrashHandlerTest, AppInstallCreatesTheUserDataFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Home and configuration point into the temporary folder, so the test stays out of the user's
    // real ones. The guards are destroyed before the folder is removed.
    EnvGuard homeGuard("HOME", home.path().toUtf8().constData());
    EnvGuard configGuard("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData());

    {
        // setenv copies the value, so the temporary byte array need only live through this
        // statement. The inner scope puts the variable back before the second case sets its own.
        EnvGuard dataGuard("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData());
        App::InstallCrashHandler();
        EXPECT_TRUE(CrashHandler_IsInstalled());
        EXPECT_TRUE(QFileInfo(home.path() + "/data/Morvex/Telvo").isDir());
        App::UninstallCrashHandler();
        EXPECT_FALSE(CrashHandler_IsInstalled());
    }
    {
        // A folder that cannot be created (a file is in the way) still gets the handler.
        QFile blocker(home.path() + "/blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The data path now runs through a regular file, so no folder can be made below it.
        EnvGuard dataGuard("XDG_DATA_HOME", (home.path() + "/blocker").toUtf8().constData());
        App::InstallCrashHandler();
        EXPECT_TRUE(CrashHandler_IsInstalled());
        App::UninstallCrashHandler();
    }
}

TEST(CrashReporterTest, MessageNamesTheWholeDumpPath)
{
    char message[CRASHREPORTER_MESSAGE_BYTES];
    U32 length = CrashReporter_FormatMessage(message, sizeof message, "/home/u/.local/share/Morvex/Telvo",
                                             "0b8f1c2e-5d7a-4e11-9c3b-2f6a8d9e0a11");
    const std::string expected = "An unexpected exception occurred and Telvo needs to close.\n"
                                 "A crash report was stored to:\n"
                                 "/home/u/.local/share/Morvex/Telvo/0b8f1c2e-5d7a-4e11-9c3b-2f6a8d9e0a11.dmp";
    // Together the two comparisons show that the returned length leaves out the terminator and
    // that the text is terminated exactly there.
    EXPECT_EQ(std::string(message, length), expected);
    EXPECT_EQ(std::string(message), expected);

    // The longest folder the handler accepts is not cut.
    const std::string longDir = "/" + std::string(CRASH_MAX_DIR_LENGTH - 1, 'd');
    length = CrashReporter_FormatMessage(message, sizeof message, longDir.c_str(), "id");
    // "/id.dmp" has 7 characters, so the tail starts that many plus the folder's length before the
    // end. A cut path would shift or shorten it.
    EXPECT_EQ(std::string(message, length).substr(length - longDir.size() - 7), longDir + "/id.dmp");

    // A small buffer is filled and terminated, never overrun.
    char small[16];
    // Of the 16 bytes one goes to the terminator, which leaves 15 characters of text.
    length = CrashReporter_FormatMessage(small, sizeof small, "/dir", "id");
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(std::string(small), "An unexpected e");
}

TEST(CrashReporterTest, DisplayNeedsAScreenAndARealPlatform)
{
    // The first three fields are the values of the three variables, with null meaning not set. An
    // empty DISPLAY counts as no screen, a Wayland display alone is enough, and the offscreen and
    // minimal platforms rule out a display even when DISPLAY is set.
    struct Case
    {
        const char *display;
        const char *wayland;
        const char *platform;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},  {":0", nullptr, nullptr, true},
        {"", nullptr, nullptr, false},       {nullptr, "wayland-0", nullptr, true},
        {":0", nullptr, "offscreen", false}, {":0", nullptr, "minimal", false},
        {":0", nullptr, "xcb", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                     (c.platform ? c.platform : "-"));
        // The guards last for one pass of the loop, so no row sees the variables of the one
        // before.
        EnvGuard display("DISPLAY", c.display);
        EnvGuard wayland("WAYLAND_DISPLAY", c.wayland);
        EnvGuard platform("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(CrashReporter_HasDisplay(), c.expected);
    }
}

TEST(CrashReporterTest, HelperCallIsRecognisedExactly)
{
    char program[] = "telvo";
    char argument[] = CRASHREPORTER_HELPER_ARGUMENT;
    char other[] = "--show-crash";
    char text[] = "message";
    char *helper[] = {program, argument, text, nullptr};
    char *missingText[] = {program, argument, nullptr};
    char *wrongArgument[] = {program, other, text, nullptr};
    // This compares pointers, not characters: the result is the caller's own argument, not a copy.
    EXPECT_EQ(CrashReporter_GetHelperMessage(3, helper), text);
    EXPECT_EQ(CrashReporter_GetHelperMessage(2, missingText), nullptr);
    EXPECT_EQ(CrashReporter_GetHelperMessage(3, wrongArgument), nullptr);
    // The array holds a full helper call, but a count of 1 must keep the function from looking
    // past the program name.
    EXPECT_EQ(CrashReporter_GetHelperMessage(1, helper), nullptr);

    const std::string tooLong(CRASHREPORTER_MAX_PROGRAM_LENGTH + 1, 'p');
    EXPECT_EQ(CrashReporter_SetHelperProgram(tooLong.c_str()), -1);
    // Null is accepted and leaves no program registered, which is what makes the start below fail
    // with -1.
    EXPECT_EQ(CrashReporter_SetHelperProgram(nullptr), 0);
    EXPECT_EQ(CrashReporter_StartHelper("no helper registered"), -1);
}

class MinidumpWriterTest : public ::testing::Test
{
protected:
    // Describes a made-up crash of the test process itself. The registers and thread id are real,
    // so the writer has a live stack to copy, while the signal fields are chosen values that the
    // tools must report back.
    void SetUp() override
    {
        m_workspace = std::make_unique<MINIDUMP_WORKSPACE>();
        Minidump_CaptureSystem(&m_system);
        ucontext_t context;
        ASSERT_EQ(getcontext(&context), 0);
        m_threads[0].tid = static_cast<U32>(syscall(SYS_gettid));
        Minidump_ContextFromUcontext(&context, &m_threads[0].context);
        m_crash.pid = static_cast<U32>(getpid());
        m_crash.crashTid = m_threads[0].tid;
        m_crash.signalNumber = SIGSEGV;
        // For SIGSEGV code 1 is SEGV_MAPERR, the reason looked for in the walk.
        m_crash.signalCode = 1;
        m_crash.faultAddress = 0x10;
        // m_crash points at the fixture's own array, so a test can change a thread after SetUp and
        // the writer sees it.
        m_crash.threads = m_threads;
        // The array has room for two threads; the second counts only once a test raises this
        // number.
        m_crash.threadCount = 1;
    }

    std::unique_ptr<MINIDUMP_WORKSPACE> m_workspace;
    MINIDUMP_SYSTEM m_system;
    MINIDUMP_THREAD m_threads[2] = {};
    MINIDUMP_CRASH m_crash = {};
};

TEST_F(MinidumpWriterTest, NonsenseRegistersStillGiveAReadableDump)
{
    // A thread whose stack pointer and instruction pointer point nowhere, as after a wild jump.
    m_threads[1] = m_threads[0];
    // The id only has to differ from the first; no such thread need exist.
    m_threads[1].tid = m_threads[0].tid + 1;
    m_threads[1].context.rsp = 0x10;
    m_threads[1].context.rip = 0xdead0000;
    m_crash.threadCount = 2;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/test.dmp";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Checked before the tools are looked up, so the writer's result is tested even where they are
    // missing.
    EXPECT_EQ(Minidump_Write(fd, &m_crash, &m_system, m_workspace.get()), 0);
    close(fd);

    const std::string dumpTool = findBreakpadTool("minidump_dump");
    const std::string stackwalk = findBreakpadTool("minidump_stackwalk");
    ASSERT_TOOL_FOUND("minidump_dump", dumpTool);
    ASSERT_TOOL_FOUND("minidump_stackwalk", stackwalk);
    ChildRun dump = runChild(command({dumpTool, path}));
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("thread_count = 2"), std::string::npos) << dump.out.substr(0, 4000);
    ChildRun walk = runChild(command({stackwalk, path}));
    EXPECT_EQ(walk.exitCode, 0) << walk.err;
    EXPECT_NE(walk.out.find("Crash reason:  SIGSEGV /SEGV_MAPERR"), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("Crash address: 0x10\n"), std::string::npos) << walk.out;
    // The address lies in no module, so the walker prints it bare. That frame shows the bad
    // registers were saved as given.
    EXPECT_NE(walk.out.find("Thread 1\n 0  0xdead0000"), std::string::npos) << walk.out;
}

TEST_F(MinidumpWriterTest, AFailedWriteIsReported)
{
    // Opening this device works, but every write to it fails with "no space left", which gives a
    // write error without filling a disk.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "/dev/full is missing";
    EXPECT_EQ(Minidump_Write(fd, &m_crash, &m_system, m_workspace.get()), -1);
    close(fd);
}

} // namespace
