// The tinyrr plug-in on QEMU mps2-an385 with cm3_tinyrr.elf stopped at the 41st call of
// task_b_marker: the RTOS window's task table against gdb-multiarch's walk of the task list on a
// second QEMU stopped at the same call (the scheduler is deterministic under -icount). Fails when
// QEMU, gdb, the program or the ARM core plug-in is missing.
#include "PluginTableRows.h"
#include "TinyrrOnQemu.h"

#include "common/ChildProcess.h"
#include "common/TinyrrTaskWalk.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using tinyrr::GdbTaskWalk;

const QString kPluginSource = QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins");

// The recording prelude and tinyrr.js as one script file of the folder.
QString RecordingScript(const QTemporaryDir &dir)
{
    QByteArray text;
    for (const char *name : {"record_threads.js", "tinyrr.js"}) {
        QFile part(kPluginSource + QLatin1Char('/') + QLatin1String(name));
        if (!part.open(QIODevice::ReadOnly))
            return QString();
        text += part.readAll() + "\n";
    }
    const QString path = dir.filePath(QStringLiteral("tinyrr-recorded.js"));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() ? path : QString();
}

TEST(RtosQemu, TinyrrPluginListsTheTasksAsGdbWalksThem)
{
    const QString elf = CTinyrrOnQemu::Elf();
    QStringList gdbRows;
    QString gdbRunning, gdbText;
    ASSERT_TRUE(GdbTaskWalk(elf, &gdbRows, &gdbRunning, &gdbText)) << gdbText.toStdString();
    ASSERT_EQ(gdbRunning, "Worker");

    CTinyrrOnQemu target;
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    CRTOSWindow window(nullptr);
    window.Refresh(true);

    const QStringList rows = PluginTableRows(window);
    QStringList titles;
    for (int column = 0; column < window.GetColumnCount(); ++column)
        titles << window.GetCurrentModel()->GetColumnTitle(column);
    EXPECT_EQ(titles, (QStringList{"ID", "Name", "Priority", "State", "Delay", "SP"}));
    EXPECT_EQ(rows, gdbRows);
    EXPECT_EQ(window.GetTask(window.GetRunningRow()).Name, gdbRunning);
    EXPECT_EQ(window.GetTask(window.GetRunningRow()).Id, 2u);

    // The context switch happens in PendSV, at the address nm gives it.
    QList<U32> switches;
    EXPECT_EQ(OSPluginHost_GetContextSwitchAddrs(&switches), 0);
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 30000);
    ASSERT_TRUE(nm.started && !nm.timedOut) << "arm-none-eabi-nm is required";
    U32 pendSv = 0;
    for (const QString &line : QString::fromStdString(nm.out).split(QLatin1Char('\n')))
        if (line.endsWith(QLatin1String(" PendSV_Handler")))
            pendSv = line.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
    ASSERT_NE(pendSv, 0u);
    EXPECT_EQ(switches, QList<U32>{pendSv});
}

} // namespace

namespace {

// The script form of the plug-in at the same stop: its table equals the library's and gdb's, and
// node running the same script over memory dumps of that stop makes the same Threads calls.
TEST(RtosQemu, TinyrrScriptListsTheTasksAsTheLibraryAndNodeDo)
{
    const QString elf = CTinyrrOnQemu::Elf();
    QStringList gdbRows;
    QString gdbRunning, gdbText;
    ASSERT_TRUE(GdbTaskWalk(elf, &gdbRows, &gdbRunning, &gdbText)) << gdbText.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ram = dir.filePath(QStringLiteral("ram.bin")),
                  flash = dir.filePath(QStringLiteral("flash.bin"));
    ASSERT_TRUE(tinyrr::GdbMemoryDumps(elf, ram, flash, &gdbText)) << gdbText.toStdString();
    const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 30000);
    ASSERT_TRUE(nm.started && !nm.timedOut && nm.exitCode == 0) << "arm-none-eabi-nm is required";
    const QString symbols = dir.filePath(QStringLiteral("symbols.txt"));
    {
        QFile file(symbols);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(nm.out));
    }
    const telvo_test::ChildResult node = telvo_test::runChild(
        {"node", (kPluginSource + QStringLiteral("/tinyrr_mock_host.js")).toStdString(),
         symbols.toStdString(), "20000000:" + ram.toStdString(), "0:" + flash.toStdString(), "--",
         (kPluginSource + QStringLiteral("/record_threads.js")).toStdString(),
         (kPluginSource + QStringLiteral("/tinyrr.js")).toStdString()},
        60000);
    ASSERT_TRUE(node.started && !node.timedOut && node.exitCode == 0) << "node is required\n" << node.err;
    const QStringList nodeCalls = QString::fromStdString(node.out).trimmed().split(QLatin1Char('\n'));

    CTinyrrOnQemu target;
    ASSERT_TRUE(target.Error.empty()) << target.Error;
    CRTOSWindow window(nullptr);
    window.Refresh(true);
    const QStringList libraryRows = PluginTableRows(window);
    ASSERT_EQ(libraryRows, gdbRows);

    // The script takes the library's place, as Project.SetOSPlugin does it.
    OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    window.RemoveAllTables();
    const QString script = RecordingScript(dir);
    ASSERT_FALSE(script.isEmpty());
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    struct Unload
    {
        ~Unload() { CJavaScriptManager::GetInstance()->UnloadAll(); }
    } unload;
    ASSERT_EQ(manager->LoadScript(JS_SCRIPT_OS, script), JS_OK);
    EXPECT_EQ(manager->GetOSName(), "tinyrr");
    EXPECT_EQ(window.GetName(), "tinyrr");
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_INIT, {}, nullptr), JS_OK);
    window.Refresh(true);
    EXPECT_EQ(PluginTableRows(window), libraryRows);
    EXPECT_EQ(window.GetTask(window.GetRunningRow()).Name, gdbRunning);
    QVariant calls;
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_GETNAME, {}, &calls), JS_OK);
    EXPECT_EQ(calls.toString().split(QLatin1Char('\n')), nodeCalls);
    EXPECT_EQ(nodeCalls.size(), 2 + tinyrr::kTaskCount) << node.out; // setColumns, clear, one add per task
}

} // namespace
