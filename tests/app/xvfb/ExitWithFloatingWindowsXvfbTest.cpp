// File.Exit ends the program and its QEMU whatever windows float: the demo project is started on
// QEMU mps2-an385 in a real X server (each floating dock is a top-level window of its own there)
// with every dockable window floated beside the main window, and its AfterTargetHalt exits at the
// first stop. Judges: the process ends by itself (no quit timer; the limit only ends a hang) and
// /proc shows no QEMU child of it left. The suite carries the label qemu.

#include "common/ProgramRun.h"
#include "common/QemuChildren.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <set>
#include <string>

namespace {

// Every window that lives in a dock of its own; the source window is the central one.
const char *const kDockedWindows[] = {
    "Call Stack",     "Registers 1",  "Source Files",      "Disassembly", "Break & Tracepoints",
    "Memory 1",       "Global Data",  "Local Data",        "Functions",   "Call Graph",
    "Memory Usage",   "Code Profile", "Instruction Trace", "Terminal",    "Data Sampling",
    "Power Sampling", "Timeline",     "Find Results",      "Console",
};

// The leak checker's options of this process with one more suppression file: libdbus's buffer.
QString LeakOptionsSuppressingIn(const QString &suppressionFile)
{
    QFile file(suppressionFile);
    if (file.open(QIODevice::WriteOnly))
        file.write("leak:libdbus-1.so\n");
    const QString inherited = qEnvironmentVariable("LSAN_OPTIONS");
    const QString own = QStringLiteral("suppressions=") + suppressionFile;
    return inherited.isEmpty() ? own : inherited + QLatin1Char(':') + own;
}

bool QemuStillRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ExitWithFloatingWindowsXvfb, FileExitEndsTheProgramAndItsQemuWithEveryWindowFloating)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty()) << "runs in the X server the test is started in";
    CProgramHome home;
    ASSERT_TRUE(home.IsValid());
    const QString project = home.CopyTrustedDemo(QStringLiteral(TELVO_BINARY_DIR "/examples"));
    ASSERT_FALSE(project.isEmpty()) << "telvo_demo did not copy the demo example";
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\nvoid AfterTargetHalt (void) {\n  File.Exit ();\n}\n");
    }
    // Floated side by side, each with a size of its own.
    QString layout;
    int index = 0;
    for (const char *name : kDockedWindows) {
        layout += QStringLiteral("float %1|%2,%3,260,180\n")
                      .arg(QLatin1String(name))
                      .arg(40 + 30 * index)
                      .arg(40 + 20 * index);
        ++index;
    }

    // The session stops within seconds; the limit leaves room for a loaded machine.
    constexpr std::chrono::seconds kSessionLimit{120};
    const QString logPath = home.FilePath(QStringLiteral("log"));
    std::set<pid_t> qemuSeen;
    const CProgramHome::RESULT run = home.Run(
        QStringLiteral(TELVO_EXECUTABLE),
        {QStringLiteral("-project"), project, QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath},
        {{QStringLiteral("TELVO_TEST_LAYOUT"), layout},
         {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
         // No quit timer: only File.Exit may end the program.
         {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()},
         // The X server's windows, not the offscreen platform's.
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
         // The X11 platform talks to the session bus through libdbus, which keeps a buffer it
         // never frees; a sanitizer build of the program would report it at exit.
         {QStringLiteral("LSAN_OPTIONS"),
          LeakOptionsSuppressingIn(home.FilePath(QStringLiteral("lsan.supp")))}},
        [&qemuSeen](pid_t telvo) {
            for (pid_t qemu : QemuChildrenOf(std::to_string(telvo)))
                qemuSeen.insert(qemu);
        },
        kSessionLimit);
    QFile logFile(logPath);
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    if (!run.Finished) {
        for (pid_t qemu : qemuSeen)
            ::kill(qemu, SIGKILL);
        FAIL() << "the program did not end after File.Exit; its log:\n" << log.toStdString();
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("AfterTargetHalt"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Test layout change not made"))) << log.toStdString();
    EXPECT_FALSE(qemuSeen.empty()) << "no QEMU child was seen while the program ran";
    for (pid_t qemu : qemuSeen)
        EXPECT_FALSE(QemuStillRuns(qemu)) << "QEMU " << qemu << " outlived the program";
}

} // namespace
