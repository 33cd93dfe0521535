// The FreeRTOS awareness as a user loads it, through the whole chain of the real telvo: a trusted
// project names the library only by its port, Project.SetOSPlugin ("FreeRTOSPlugin_CM3"), which
// telvo finds in the plug-in folder it installs the libraries into, and attaches to a QEMU
// mps2-an385 running our FreeRTOS firmware under -icount. At the first halt AfterTargetHalt shows
// the RTOS window by its own name, runs to the consumer's checkpoint and exports the window. The
// exported task table equals gdb-multiarch's walk of the kernel's lists on a second QEMU stopped
// at the same place. Fails when QEMU, gdb, the firmware or the library is missing.

#include "ProjectSessionSupport.h"

#include "common/FreeRtosWalk.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>

namespace {

QByteArray ProjectText(int gdbPort)
{
    return QStringLiteral("void OnProjectLoad (void) {\n"
                          "  Project.SetDevice (\"MPS2-AN385\");\n"
                          "  Project.SetHostIF (\"IP\", \"127.0.0.1:%1\");\n"
                          "  Project.SetTargetIF (\"SWD\");\n"
                          "  Project.SetOSPlugin (\"FreeRTOSPlugin_CM3\");\n"
                          "  File.Open (\"$(ProjectDir)/cm3_freertos-O2.elf\");\n"
                          "}\n"
                          "int g_ran;\n"
                          "void AfterTargetHalt (void) {\n"
                          "  if (g_ran == 0) {\n"
                          "    g_ran = 1;\n"
                          "    Window.Show (\"RTOS\");\n"
                          "    Debug.RunTo (\"demo_consumer_checkpoint\");\n"
                          "    Util.Sleep (1500);\n"
                          "    Window.Export (\"RTOS\", \"$(ProjectDir)/tasks.csv\");\n"
                          "    File.Exit ();\n"
                          "  }\n"
                          "}\n")
        .arg(gdbPort)
        .toUtf8();
}

TEST(FreeRtosProjectQemu, ThePortsLibraryByNameFillsTheWindowAsGdbWalksTheKernel)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_freertos-O2.elf");
    ASSERT_TRUE(QFile::exists(elf)) << "cm3_freertos-O2.elf not built";

    freertos::GDB_WALK walk;
    ASSERT_TRUE(freertos::GdbWalk(QStringLiteral("mps2-an385"), elf, QStringLiteral("CM3"),
                                  QStringLiteral("demo_consumer_checkpoint"), 1, &walk))
        << walk.Text.toStdString();

    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf));
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), freertos::Machine(QStringLiteral("mps2-an385")),
                     session.FolderPath(QStringLiteral("cm3_freertos-O2.elf")));
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    ASSERT_TRUE(session.WriteFile(QStringLiteral("tasks.vorproj"), ProjectText(qemu.Port())));

    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("tasks.vorproj"), std::chrono::seconds(180));
    const std::string logText = run.Log.toStdString();
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n" << logText;

    QFile exported(session.FolderPath(QStringLiteral("tasks.csv")));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly)) << run.Run.Output.toStdString() << "\n" << logText;
    const QStringList lines =
        QString::fromUtf8(exported.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.value(0), QStringLiteral("Task List"));
    EXPECT_EQ(lines.value(1),
              QStringLiteral("ID,Name,Priority,State,Stack Base,Stack Top,Stack Free Min,Run Time"));
    QStringList rows;
    for (const QString &line : lines.mid(2))
        rows << QString(line).replace(QLatin1Char(','), QLatin1Char('|'));
    EXPECT_EQ(rows, walk.Rows) << logText;
}

} // namespace
