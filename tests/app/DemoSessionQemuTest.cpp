// The demo projects debugged end to end: scripts/run starts the built program on a copy of an
// example project whose hooks are all defined, the test commands start the session, and the
// project's AfterTargetHalt ends the program at the first stop. Judges: the debug log's hook lines
// and break address against nm, and /proc for the QEMU child. The suite carries the label qemu.

#include "common/ChildProcess.h"
#include "common/ProgramRun.h"
#include "common/QemuChildren.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

struct DEMO_BOARD
{
    const char *Name; // test name part
    const char *Folder;
    const char *Program;
    const char *Qemu;
    const char *Nm;
};

const DEMO_BOARD kBoards[] = {
    {"Mps2An385", "demo", "cm3_demo.elf", "qemu-system-arm", "arm-none-eabi-nm"},
    {"SifiveE", "demo-rv32", "rv32_demo.elf", "qemu-system-riscv32", "riscv64-unknown-elf-nm"},
};

// The session's hooks in the order a full download-and-reset start runs them, then the stop.
const char *const kHookOrder[] = {"BeforeTargetConnect", "AfterTargetConnect",   "BeforeTargetReset",
                                  "AfterTargetReset",    "BeforeTargetDownload", "AfterTargetDownload",
                                  "OnStartupComplete",   "AfterTargetHalt"};
// Defined in the copy beside them, with empty bodies; they may run, but not among the above.
const char *const kOtherHooks[] = {"BeforeTargetResume", "BeforeTargetDisconnect", "AfterTargetDisconnect"};

bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The address nm gives `symbol` in `elf` (of one of the nm `types`); ~0 when nm fails or does not
// list it.
uint64_t NmAddress(const std::string &nm, const QString &elf, const char *symbol, const char *types = "Tt")
{
    const telvo_test::ChildResult listing = telvo_test::runChild({nm, elf.toStdString()}, 20000);
    const QRegularExpression line(
        QStringLiteral("^([0-9a-fA-F]+) [%1] %2$").arg(QLatin1String(types), QLatin1String(symbol)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromStdString(listing.out));
    return listing.exitCode == 0 && match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : ~0ull;
}

class DemoSessionOnQemu : public ::testing::TestWithParam<DEMO_BOARD>
{
protected:
    // Copies the example (project and program) into a folder of the home that the settings trust,
    // and appends every hook to the project: AfterTargetHalt ends the program. `body` (may be
    // null) gives a hook's statements before that.
    void CopyExample(const DEMO_BOARD &board,
                     const std::function<QByteArray(const char *hook)> &body = nullptr)
    {
        ASSERT_TRUE(m_Home.IsValid());
        const QString source = QStringLiteral(TELVO_BINARY_DIR "/examples/") + QLatin1String(board.Folder);
        ASSERT_TRUE(QDir().mkpath(m_Home.FilePath(QStringLiteral("example"))));
        m_Folder = QFileInfo(m_Home.FilePath(QStringLiteral("example"))).canonicalFilePath();
        const QString projectName = QLatin1String(board.Folder) + QStringLiteral(".vorproj");
        m_Project = m_Folder + QLatin1Char('/') + projectName;
        m_Program = m_Folder + QLatin1Char('/') + QLatin1String(board.Program);
        ASSERT_TRUE(QFile::copy(source + QLatin1Char('/') + QLatin1String(board.Program), m_Program))
            << "telvo_demo did not copy " << board.Program;
        QFile original(source + QLatin1Char('/') + projectName);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly))
            << "telvo_demo did not copy " << projectName.toStdString();
        QByteArray text = original.readAll();
        for (const char *hook : kHookOrder) {
            const QByteArray statements = (body ? body(hook) : QByteArray()) +
                                          (QByteArray(hook) == "AfterTargetHalt" ? "  File.Exit ();\n" : "");
            text += "\nvoid " + QByteArray(hook) + " (void) {\n" + statements + "}\n";
        }
        for (const char *hook : kOtherHooks)
            text += "\nvoid " + QByteArray(hook) + " (void) {\n" + (body ? body(hook) : QByteArray()) + "}\n";
        QFile copy(m_Project);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        ASSERT_EQ(copy.write(text), text.size());
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList{m_Folder});
    }

    // Starts the program on the copied project with the test command Debug.Start and waits for
    // it to end by itself: its debug log. Fails (fatally) when it did not end, and when a QEMU
    // it started outlived it.
    QString RunSession()
    {
        // A session ends by itself in a few seconds; the limit leaves room for a loaded machine
        // and the sanitizers.
        constexpr std::chrono::seconds kSessionLimit{90};
        const QString logPath = m_Folder + QStringLiteral("/log");
        std::set<pid_t> qemuSeen;
        const CProgramHome::RESULT run = m_Home.Run(
            QStringLiteral(TELVO_TEST_DATA_DIR "/../../scripts/run"),
            {QStringLiteral("-project"), m_Project, QStringLiteral("-debug"), QStringLiteral("-logfile"),
             logPath},
            {{QStringLiteral("TELVO_RUN_BINARY"), QStringLiteral(TELVO_EXECUTABLE)},
             {QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
             // No quit timer: the project's AfterTargetHalt ends the program.
             {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}},
            [&qemuSeen](pid_t telvo) {
                for (pid_t qemu : QemuChildrenOf(std::to_string(telvo)))
                    qemuSeen.insert(qemu);
            },
            kSessionLimit);
        QFile logFile(logPath);
        const QString log =
            logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
        if (!run.Finished) {
            // The program was killed: its QEMU would outlive it.
            for (pid_t qemu : qemuSeen)
                ::kill(qemu, SIGKILL);
            ADD_FAILURE() << "the program did not end within " << run.LimitSeconds << " s; its log:\n"
                          << log.toStdString();
            return log;
        }
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        EXPECT_FALSE(log.isEmpty()) << "no log in " << logPath.toStdString();
        EXPECT_FALSE(qemuSeen.empty()) << "no QEMU child was seen while the program ran";
        for (pid_t qemu : qemuSeen)
            EXPECT_FALSE(ProcessExists(qemu)) << "QEMU " << qemu << " outlived the program";
        return log;
    }

    // The session's hooks among `hooks`, up to the first stop, joined; the others may come
    // between.
    static std::string SessionHooks(const QStringList &hooks)
    {
        QStringList session;
        for (const QString &hook : hooks) {
            if (std::find(std::begin(kHookOrder), std::end(kHookOrder), hook.toStdString()) !=
                std::end(kHookOrder))
                session.append(hook);
            if (hook == QStringLiteral("AfterTargetHalt"))
                break;
        }
        return session.join(u' ').toStdString();
    }
    static std::string ExpectedHooks()
    {
        QStringList expected;
        for (const char *hook : kHookOrder)
            expected.append(QLatin1String(hook));
        return expected.join(u' ').toStdString();
    }

    CProgramHome m_Home;
    QString m_Folder;
    QString m_Project;
    QString m_Program;
};

TEST_P(DemoSessionOnQemu, StartStopsAtMainRunsTheHooksAndExits)
{
    const DEMO_BOARD &board = GetParam();
    ASSERT_TOOL_INSTALLED(board.Qemu);
    ASSERT_TOOL_INSTALLED(board.Nm);
    CopyExample(board);
    if (HasFatalFailure())
        return;
    const uint64_t main = NmAddress(board.Nm, m_Program, "main");
    ASSERT_NE(main, ~0ull) << board.Nm << " lists no main";

    const QString log = RunSession();
    if (HasFatalFailure())
        return;

    QStringList hooks;
    static const QRegularExpression executing(QStringLiteral("Executing script function: (\\w+)"));
    for (QRegularExpressionMatchIterator it = executing.globalMatch(log); it.hasNext();)
        hooks.append(it.next().captured(1));
    EXPECT_EQ(hooks.count(QStringLiteral("OnStartupComplete")), 1) << log.toStdString();
    EXPECT_EQ(SessionHooks(hooks), ExpectedHooks());

    // The log writes every line with a capital first letter.
    static const QRegularExpression breaked(
        QStringLiteral("[Dd]ebugger has breaked at symbol 0x([0-9a-fA-F]+)"));
    const QRegularExpressionMatch stop = breaked.match(log);
    ASSERT_TRUE(stop.hasMatch()) << log.toStdString();
    EXPECT_EQ(stop.captured(1).toULongLong(nullptr, 16), main & ~1ull);
}

// Every hook says its name with Util.Log; at the first stop AfterTargetHalt logs the PC and the
// initialised global g_magic with Util.LogHex before it ends the program.
TEST_P(DemoSessionOnQemu, HooksLogThroughTheScriptAndReadThePCAndMemoryAtTheStop)
{
    const DEMO_BOARD &board = GetParam();
    ASSERT_TOOL_INSTALLED(board.Qemu);
    ASSERT_TOOL_INSTALLED(board.Nm);
    const uint64_t main =
        NmAddress(board.Nm,
                  QStringLiteral(TELVO_BINARY_DIR "/examples/") + QLatin1String(board.Folder) +
                      QLatin1Char('/') + QLatin1String(board.Program),
                  "main");
    const uint64_t magic =
        NmAddress(board.Nm,
                  QStringLiteral(TELVO_BINARY_DIR "/examples/") + QLatin1String(board.Folder) +
                      QLatin1Char('/') + QLatin1String(board.Program),
                  "g_magic", "Dd");
    ASSERT_NE(main, ~0ull) << board.Nm << " lists no main";
    ASSERT_NE(magic, ~0ull) << board.Nm << " lists no g_magic";
    CopyExample(board, [magic](const char *hook) {
        QByteArray body = "  Util.Log (\"hook " + QByteArray(hook) + "\");\n";
        if (QByteArray(hook) == "AfterTargetHalt")
            body += "  Util.LogHex (\"pc=\", Target.GetReg (\"PC\"));\n"
                    "  Util.LogHex (\"magic=\", Target.ReadU32 (0x" +
                    QByteArray::number(qulonglong(magic), 16) + "));\n";
        return body;
    });
    if (HasFatalFailure())
        return;

    const QString log = RunSession();
    if (HasFatalFailure())
        return;

    QStringList hooks;
    static const QRegularExpression said(QStringLiteral("Script: hook (\\w+)"));
    for (QRegularExpressionMatchIterator it = said.globalMatch(log); it.hasNext();)
        hooks.append(it.next().captured(1));
    EXPECT_EQ(SessionHooks(hooks), ExpectedHooks()) << log.toStdString();
    static const QRegularExpression pc(QStringLiteral("Script: pc=0x([0-9a-fA-F]+)"));
    static const QRegularExpression value(QStringLiteral("Script: magic=0x([0-9a-fA-F]+)"));
    const QRegularExpressionMatch pcLine = pc.match(log);
    const QRegularExpressionMatch magicLine = value.match(log);
    ASSERT_TRUE(pcLine.hasMatch()) << log.toStdString();
    ASSERT_TRUE(magicLine.hasMatch()) << log.toStdString();
    EXPECT_EQ(pcLine.captured(1).toULongLong(nullptr, 16), main & ~1ull);
    EXPECT_EQ(magicLine.captured(1).toULongLong(nullptr, 16), 0xC0FFEE01ull);
    // The lines come in the order the hooks ran: the values after the halt's own line.
    EXPECT_LT(log.indexOf(QStringLiteral("Script: hook AfterTargetHalt")), pcLine.capturedStart());
}

INSTANTIATE_TEST_SUITE_P(Boards, DemoSessionOnQemu, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<DEMO_BOARD> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
