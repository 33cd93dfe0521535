// The demo's terminal channels through the whole chain of the real telvo: the demo program sets up
// its QLT control block in main, after the start-up stops there. The session must start without
// an error, wait for the block, and take the terminal text once the program has set it up: the
// project script shows the terminal, stops at `bump` (inside main's loop), switches the demo's
// output on by writing g_qlt_demo, and at the next stop the terminal's log file holds the
// program's first line. Oracles: nm for the addresses, the firmware's line format ("qlt line " and
// six digits).

#include "ProjectSessionSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <cstdint>

namespace {

// Where nm puts `name` (of one of the symbol `types`) in `elf`; ~0 when it does not list it.
uint64_t NmSymbol(const QString &elf, const char *name, const char *types)
{
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 20000);
    const QRegularExpressionMatch line =
        QRegularExpression(
            QStringLiteral("^([0-9a-fA-F]+) [%1] %2$").arg(QLatin1String(types), QLatin1String(name)),
            QRegularExpression::MultilineOption)
            .match(QString::fromStdString(nm.out));
    return nm.exitCode == 0 && line.hasMatch() ? line.captured(1).toULongLong(nullptr, 16) & ~uint64_t(1)
                                               : ~uint64_t(0);
}

TEST(DemoQltQemu, TheTerminalWaitsForTheBlockTheDemoSetsUpInMainAndThenShowsItsText)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    const QString elf = QStringLiteral(TELVO_BINARY_DIR "/examples/demo/cm3_demo.elf");
    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf)) << "telvo_demo did not copy cm3_demo.elf";
    const uint64_t bump = NmSymbol(elf, "bump", "Tt");
    const uint64_t demoSwitch = NmSymbol(elf, "g_qlt_demo", "BbDd");
    ASSERT_NE(bump, ~uint64_t(0));
    ASSERT_NE(demoSwitch, ~uint64_t(0));

    const QString terminalLog = session.FolderPath(QStringLiteral("terminal.txt"));
    const QString project =
        QemuProjectPrologue(QStringLiteral("cm3_demo.elf"),
                            QStringLiteral("  Project.SetTerminalLogFile (\"%1\");\n").arg(terminalLog)) +
        HaltCountingHandler(QStringLiteral("  if (g_halts == 1) {\n"
                                           "    Window.Show (\"Terminal\");\n"
                                           "    Break.Set (0x%1);\n"
                                           "    Debug.Continue ();\n"
                                           "  } else if (g_halts == 2) {\n"
                                           "    Target.WriteU32 (0x%2, 1);\n"
                                           "    Debug.Continue ();\n"
                                           "  } else {\n"
                                           "    Util.Sleep (1000);\n"
                                           "    File.Exit ();\n"
                                           "  }\n")
                                .arg(qulonglong(bump), 0, 16)
                                .arg(qulonglong(demoSwitch), 0, 16));
    ASSERT_TRUE(session.WriteFile(QStringLiteral("demo-qlt.vorproj"), project.toUtf8()));
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("demo-qlt.vorproj"), std::chrono::seconds(180));
    const std::string log = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << log;

    // Up to the first stop at main nothing is an error; the start never failed at all.
    const qsizetype firstStop = run.Log.indexOf(QStringLiteral("Debugger has breaked at symbol"));
    ASSERT_GE(firstStop, 0) << log;
    static const QRegularExpression errorLine(QStringLiteral("^\\[E\\]"),
                                              QRegularExpression::MultilineOption);
    EXPECT_FALSE(errorLine.match(run.Log.left(firstStop)).hasMatch()) << log;
    EXPECT_FALSE(run.Log.contains(QStringLiteral("Failed to activate QLT"))) << log;
    EXPECT_TRUE(
        run.Log.contains(QStringLiteral("QLT waits for the target program to set up its control block")))
        << log;
    EXPECT_TRUE(run.Log.contains(QStringLiteral("QLT found the target program's control block"))) << log;

    QFile terminal(terminalLog);
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly)) << "no terminal log\n" << log;
    const QString text = QString::fromUtf8(terminal.readAll());
    static const QRegularExpression firstLine(QStringLiteral("qlt line [0-9]{6}\\n"));
    EXPECT_TRUE(firstLine.match(text).hasMatch()) << text.toStdString() << "\n" << log;
}

} // namespace
