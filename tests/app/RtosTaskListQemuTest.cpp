// The RTOS window filled through the whole chain of the real telvo: a trusted project names the
// tinyrr OS-awareness library or script with Project.SetOSPlugin and attaches to a QEMU mps2-an385 running
// cm3_tinyrr.elf under -icount; at the first halt its AfterTargetHalt shows the RTOS window and
// runs to the 41st call of task_b_marker, lets the halt's follow-up refresh the window, and
// exports it. The exported task table equals gdb-multiarch's walk of the task list on a second
// QEMU stopped at the same call. Fails when QEMU, gdb or the programs are missing.

#include "ProjectSessionSupport.h"
#include "TinyrrProjectHome.h"

#include "common/GdbOracle.h"
#include "common/RequiredTools.h"
#include "common/TinyrrTaskWalk.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>

namespace {

// The window is shown before the run to the marker, so only the refresh that follows a halt can
// have filled it with the tasks of the last one. It carries the name the library gives it.
QByteArray ProjectText(int gdbPort, const QString &plugin)
{
    return TinyrrProject_Text(
        gdbPort, plugin, QStringLiteral("    Window.Show (\"tinyrr\");\n"),
        QStringLiteral("    Window.Export (\"tinyrr\", \"$(ProjectDir)/tasks.csv\");\n"));
}

// Both forms of the plug-in: the native library and the script.
class RtosTaskListQemu : public ::testing::TestWithParam<const char *>
{
};

INSTANTIATE_TEST_SUITE_P(PluginForms, RtosTaskListQemu,
                         ::testing::Values("libtinyrr_osplugin.so", "tinyrr.js"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Library" : "Script");
                         });

TEST_P(RtosTaskListQemu, SetOSPluginFillsTheShownWindowAfterTheHaltAsGdbWalksTheTasks)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_tinyrr.elf");
    const QString pluginName = QLatin1String(GetParam());
    const QString plugin = pluginName.endsWith(QLatin1String(".js"))
                               ? QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins/") + pluginName
                               : QStringLiteral(TELVO_OSPLUGIN_TEST_DIR "/") + pluginName;
    ASSERT_TRUE(QFile::exists(elf)) << "cm3_tinyrr.elf not built";
    ASSERT_TRUE(QFile::exists(plugin)) << pluginName.toStdString() << " not built";

    QStringList gdbRows;
    QString gdbRunning, gdbText;
    ASSERT_TRUE(tinyrr::GdbTaskWalk(elf, &gdbRows, &gdbRunning, &gdbText)) << gdbText.toStdString();

    CProjectSession session;
    ASSERT_TRUE(session.AddProgram(elf));
    ASSERT_TRUE(session.AddProgram(plugin));
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), tinyrr::Machine(),
                     session.FolderPath(QStringLiteral("cm3_tinyrr.elf")));
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    ASSERT_TRUE(session.WriteFile(QStringLiteral("tasks.vorproj"), ProjectText(qemu.Port(), pluginName)));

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
    EXPECT_EQ(lines.value(1), QStringLiteral("ID,Name,Priority,State,Delay,SP"));
    QStringList rows;
    for (const QString &line : lines.mid(2))
        rows << QString(line).replace(QLatin1Char(','), QLatin1Char('|'));
    EXPECT_EQ(rows, gdbRows) << logText;
}

} // namespace
