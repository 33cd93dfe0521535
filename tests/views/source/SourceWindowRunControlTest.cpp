// Run control from the source window on a made-up halt: which step job each step posts (by
// whether the PC's line is expanded and where the PC stands in it), the texts the cursor
// commands hand to the run commands, their action states, and the window's own keys. The run
// commands are stand-ins that record their calls; objdump's line table and listing are the
// oracles of addresses and instructions.

#include "commands/actions/ActionRegistry.h"
#include "device/common/DeviceJob.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/FuncAtQueries.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowProgramFixture.h"
#include "common/CommandRecorder.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"

#include <QAction>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

namespace {

class SourceWindowRunControlTest : public CSourceWindowProgramTest
{
protected:
    // The instruction of objdump's listing at an address.
    OBJDUMP_LISTING_LINE InstAt(U64 address)
    {
        if (m_Listing.empty())
            m_Listing = ParseObjdumpListing(RunTool(m_Objdump, {QStringLiteral("-d"), kSourceWindowElf}));
        for (const OBJDUMP_LISTING_LINE &line : m_Listing)
            if (line.Address == address)
                return line;
        return OBJDUMP_LISTING_LINE();
    }
    // The first call (bl) among a line's instructions as objdump lists them.
    OBJDUMP_LISTING_LINE FirstCallOfLine(CSourceEditor *editor, int row)
    {
        for (int i = 1; i <= editor->GetRow(row).InstRowCount; ++i) {
            const OBJDUMP_LISTING_LINE line = InstAt(editor->GetRow(row + i).Addr);
            if (line.Text.startsWith(QLatin1String("bl\t")))
                return line;
        }
        return OBJDUMP_LISTING_LINE();
    }
    static bool IsQueued(CFakeHaltedDevice &device, int jobType)
    {
        return device.Device().FindQueuedJob(jobType, JOB_QUEUE_ALL, 0) >= 0;
    }

    std::vector<OBJDUMP_LISTING_LINE> m_Listing;
};

TEST_F(SourceWindowRunControlTest, StepChoiceByThePcRow)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    CFakeHaltedDevice device;

    // The PC's line collapsed: source-line steps.
    device.HaltAt(AddrOf("util.c", 12), &window);
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_INTO).JobType, int(JT_STEP_INTO));
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_OVER).JobType, int(JT_STEP_OVER));
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_OUT).JobType, int(JT_STEP_OUT));
    ASSERT_EQ(window.StepIntoAsync(), 0);
    EXPECT_TRUE(IsQueued(device, JT_STEP_INTO));
    ASSERT_EQ(window.StepOverAsync(), 0);
    EXPECT_TRUE(IsQueued(device, JT_STEP_OVER));
    device.Device().WithdrawAllJobs();

    // Expanded, the PC at the line's first address (its first instruction row): instruction steps.
    const int row12 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 12)).y();
    editor->ToggleRowExpansion(row12);
    ASSERT_GE(editor->GetRow(row12).InstRowCount, 1);
    device.HaltAt(editor->GetRow(row12 + 1).Addr, &window);
    ASSERT_FALSE(InstAt(window.GetPcAddr()).Text.startsWith(QLatin1String("bl")))
        << "line 12 must start without a call";
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_INTO).JobType, int(JT_STEP_INST));
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_OVER).JobType, int(JT_STEP_INST));
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_OUT).JobType, int(JT_STEP_OUT));
    ASSERT_EQ(window.StepOverAsync(), 0);
    EXPECT_TRUE(IsQueued(device, JT_STEP_INST));
    ASSERT_EQ(window.StepOutAsync(), 0);
    EXPECT_TRUE(IsQueued(device, JT_STEP_OUT));
    device.Device().WithdrawAllJobs();

    // Expanded, the PC on the call of line 11: step over runs to the instruction after the call.
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    editor->ToggleRowExpansion(row11);
    const OBJDUMP_LISTING_LINE call = FirstCallOfLine(editor, row11);
    ASSERT_GT(call.Length, 0u) << "objdump lists no call in util.c line 11";
    device.HaltAt(call.Address, &window);
    EXPECT_EQ(window.ChooseStep(SOURCE_STEP_INTO).JobType, int(JT_STEP_INST));
    const SOURCE_STEP_CHOICE over = window.ChooseStep(SOURCE_STEP_OVER);
    EXPECT_EQ(over.JobType, int(JT_RUN_TO));
    EXPECT_EQ(over.Target, call.Address + call.Length);
    ASSERT_EQ(window.StepOverAsync(), 0);
    EXPECT_TRUE(IsQueued(device, JT_RUN_TO));
    device.Device().WithdrawAllJobs();
}

// The texts the cursor commands run with, and the states of their actions.
TEST_F(SourceWindowRunControlTest, CursorCommandsAndTheirStates)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CCommandRecorder commands(
        {"Debug.SetNextStatement", "Debug.SetNextPC", "Debug.RunTo", "Break.SetOnSymbol"});
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    QAction *setNextStmnt = window.findChild<QAction *>(QStringLiteral("actionSrcSetNextStmnt"));
    QAction *setNextPc = window.findChild<QAction *>(QStringLiteral("actionSrcSetNextPC"));
    QAction *runToCursor = window.findChild<QAction *>(QStringLiteral("actionSrcRunToCursor"));
    QAction *showPc = window.findChild<QAction *>(QStringLiteral("actionSrcShowPC"));
    ASSERT_TRUE(setNextStmnt && setNextPc && runToCursor && showPc);
    const int rowSetNextStmnt = ACTION_GetIdOfQAction(setNextStmnt);
    const int rowSetNextPc = ACTION_GetIdOfQAction(setNextPc);
    const int rowRunToCursor = ACTION_GetIdOfQAction(runToCursor);
    const int rowShowPc = ACTION_GetIdOfQAction(showPc);
    ASSERT_GE(rowSetNextStmnt, 0);

    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);

    // Set next statement takes the cursor's column; the file name alone names util.c in this
    // program.
    editor->SetCursorPos(QPoint(5, editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y()), true);
    window.UpdateActions();
    EXPECT_TRUE(ACTION_IsEnabled(rowSetNextStmnt));
    setNextStmnt->trigger();
    editor->SetCursorPos(QPoint(0, editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y()), true);
    setNextStmnt->trigger();
    runToCursor->trigger();
    // On a source row Set Next PC does nothing.
    setNextPc->trigger();
    EXPECT_EQ(commands.Calls, (QStringList{"Debug.SetNextStatement(util.c:11:5)",
                                           "Debug.SetNextStatement(util.c:11)", "Debug.RunTo(util.c:11)"}));
    EXPECT_EQ(setNextStmnt->shortcut(), QKeySequence(QStringLiteral("Shift+F10")));

    // On an instruction row the address goes out, "0x" and no leading zeros.
    commands.Calls.clear();
    const int row11 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 11)).y();
    editor->ToggleRowExpansion(row11);
    const U64 inst = editor->GetRow(row11 + 1).Addr;
    editor->SetCursorPos(QPoint(0, row11 + 1), true);
    window.UpdateActions();
    EXPECT_TRUE(setNextStmnt->shortcut().isEmpty())
        << "the instruction row takes the Set Next key from the statement";
    setNextPc->trigger();
    runToCursor->trigger();
    const QString hex = QStringLiteral("0x") + QString::number(inst, 16).toUpper();
    EXPECT_EQ(commands.Calls, (QStringList{"Debug.SetNextPC(" + hex + ")", "Debug.RunTo(" + hex + ")"}));

    // Visibility: halted on a line with code, on a line without code, and running.
    struct STATE_CASE
    {
        const char *What;
        int Line;
        bool Running;
        bool ShowPc;
        bool CursorActions;
    };
    const STATE_CASE cases[] = {
        {"halted, line with code", 11, false, true, true},
        {"halted, line without code", 1, false, true, false},
        {"running", 11, true, false, false},
    };
    for (const STATE_CASE &c : cases) {
        if (c.Running)
            device.Resume(&window);
        else
            device.HaltAt(AddrOf("util.c", 12), &window);
        editor->SetCursorPos(QPoint(0, editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, c.Line)).y()), true);
        window.UpdateActions();
        EXPECT_EQ(ACTION_IsEnabled(rowShowPc), c.ShowPc) << c.What;
        EXPECT_EQ(showPc->isVisible(), c.ShowPc) << c.What;
        for (int row : {rowSetNextStmnt, rowSetNextPc, rowRunToCursor}) {
            EXPECT_EQ(ACTION_IsEnabled(row), c.CursorActions) << c.What << " row " << row;
            EXPECT_EQ(ACTION_GetQAction(row)->isVisible(), c.CursorActions) << c.What << " row " << row;
        }
    }

    // Without a cursor row nothing may set a PC or run to one.
    device.HaltAt(AddrOf("util.c", 12), &window);
    editor->Cursor = QPoint(-1, -1);
    window.UpdateActions();
    EXPECT_FALSE(ACTION_IsEnabled(rowSetNextPc));
    EXPECT_FALSE(ACTION_IsEnabled(rowRunToCursor));
    EXPECT_FALSE(ACTION_IsEnabled(rowSetNextStmnt));
}

// Break on change: a global variable gives Break.SetOnSymbol with the watch on writes of any
// width; a name without a data address gives the action's error and no command.
TEST_F(SourceWindowRunControlTest, BreakOnChangePresetsTheDataBreakpoint)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CCommandRecorder commands({"Break.SetOnSymbol"});
    SOURCE_WINDOW_SERVICES services;
    services.ResolveDataSymbol = [](const QString &symbol, U64 *address, int *width) {
        if (symbol != QLatin1String("g_util_calls"))
            return false;
        *address = 0x20000000;
        *width = 0;
        return true;
    };
    SourceWindow_SetServices(services);
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    QAction *breakOnChange = window.findChild<QAction *>(QStringLiteral("actionSrcBreakOnChange"));
    ASSERT_NE(breakOnChange, nullptr);
    const int row = ACTION_GetIdOfQAction(breakOnChange);
    ASSERT_GE(row, 0);

    // The cursor on the word "g_util_calls" of line 10 presets it.
    CSourceEditor *editor = host.Editor();
    editor->SetCursorPos(QPoint(6, editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y()), true);
    window.UpdateActions();
    EXPECT_EQ(ACTION_GetArgs(row), QStringList{"g_util_calls"});
    EXPECT_TRUE(breakOnChange->isVisible());
    ACTION_Exec(row);
    EXPECT_EQ(commands.Calls,
              QStringList{"Break.SetOnSymbol(g_util_calls, AT_WRITE_ONLY, AW_ANY, 0x0, 0xFFFFFFFF)"});

    commands.Calls.clear();
    EXPECT_EQ(ACTION_Exec(row, QStringLiteral("util_scale")), -1);
    EXPECT_TRUE(
        ACTION_GetError(row).contains(QLatin1String("Could not resolve the memory location of this symbol")))
        << ACTION_GetError(row).toStdString();
    EXPECT_TRUE(commands.Calls.isEmpty());
    SourceWindow_SetServices(SOURCE_WINDOW_SERVICES());
}

// The window's own keys, with the focus in the editor: each triggers its action once; F9 sets
// one breakpoint on the cursor row and clears it again.
TEST_F(SourceWindowRunControlTest, KeysOfTheFocusedWindow)
{
    CSourceWindowHost host(700, 600);
    CSourceWindow &window = *host.Window;
    CSourceEditor *editor = host.Editor();
    CCommandRecorder commands({"Debug.SetNextStatement", "Debug.RunTo", "Break.SetOnSrc", "Break.ClearOnSrc",
                               "Break.EnableOnSrc", "Break.DisableOnSrc"});
    static int s_BpState = 0;
    s_BpState = 0;
    SOURCE_WINDOW_SERVICES services;
    services.GetBPStateAtSrcLoc = [](const CSrcLoc &) { return s_BpState; };
    SourceWindow_SetServices(services);
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    CFakeHaltedDevice device;
    device.HaltAt(AddrOf("util.c", 12), &window);
    window.activateWindow();
    editor->setFocus();
    QApplication::processEvents();
    const int row10 = editor->FindRowOfSrcLoc(CSrcLoc(m_UtilNo, 10)).y();

    QMap<QString, int> triggered;
    for (const char *name : {"actionSrcSetNextStmnt", "actionSrcRunToCursor", "actionSrcShowPC",
                             "actionSrcShowPrevObsvPoint", "actionSrcToggleBreakpoint"}) {
        QAction *action = window.findChild<QAction *>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        QObject::connect(action, &QAction::triggered,
                         [&triggered, name] { triggered[QLatin1String(name)]++; });
    }
    struct KEY_CASE
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Action;
    };
    const KEY_CASE keys[] = {
        {Qt::Key_F10, Qt::ShiftModifier, "actionSrcSetNextStmnt"},
        {Qt::Key_F10, Qt::ControlModifier, "actionSrcRunToCursor"},
        {Qt::Key_P, Qt::ControlModifier, "actionSrcShowPC"},
        {Qt::Key_Left, Qt::AltModifier, "actionSrcShowPrevObsvPoint"},
        {Qt::Key_F9, Qt::NoModifier, "actionSrcToggleBreakpoint"},
    };
    for (const KEY_CASE &k : keys) {
        triggered.clear();
        editor->SetCursorPos(QPoint(0, row10), true);
        window.UpdateActions();
        QTest::keyClick(editor->GetCanvas(), Qt::Key(k.Key), k.Modifiers);
        EXPECT_EQ(triggered, (QMap<QString, int>{{QLatin1String(k.Action), 1}})) << k.Action;
    }
    EXPECT_TRUE(commands.Calls.contains(QStringLiteral("Break.SetOnSrc(util.c:10)")))
        << commands.Calls.join(" | ").toStdString();
    EXPECT_EQ(commands.Calls.filter(QStringLiteral("Break.")).size(), 1);

    // F9 on a line with a breakpoint clears it.
    s_BpState = 1;
    commands.Calls.clear();
    editor->SetCursorPos(QPoint(0, row10), true);
    QTest::keyClick(editor->GetCanvas(), Qt::Key_F9);
    EXPECT_EQ(commands.Calls, QStringList{"Break.ClearOnSrc(util.c:10)"});
    // Ctrl+F9 disables a breakpoint that is on and enables a disabled one.
    commands.Calls.clear();
    QTest::keyClick(editor->GetCanvas(), Qt::Key_F9, Qt::ControlModifier);
    s_BpState = 2;
    QTest::keyClick(editor->GetCanvas(), Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(commands.Calls, (QStringList{"Break.DisableOnSrc(util.c:10)", "Break.EnableOnSrc(util.c:10)"}));
    SourceWindow_SetServices(SOURCE_WINDOW_SERVICES());
}

} // namespace

namespace {

// A program with two util.c in different folders: each cursor command names the file the
// cursor is in, never the other one (addr2line says which file an address belongs to).
TEST(SourceWindowLocationTextTest, EachCommandReachesItsOwnUtilC)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-addr2line"));
    ASSERT_FALSE(addr2line.isEmpty()) << "arm-none-eabi-addr2line is missing";
    const QString sourceDir = QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview");

    CSourceWindowHost host(700, 400);
    CSourceWindow &window = *host.Window;
    CCommandRecorder commands({"Debug.RunTo", "Debug.SetNextStatement", "Break.SetOnSrc"});
    CFakeHaltedDevice device;
    for (const char *folder : {"a", "b"}) {
        const QString path = sourceDir + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/util.c");
        const I32 fileNo = ELF_GetSrcFileNumber(path);
        ASSERT_TRUE(fileNo != 0 && fileNo != -1) << folder;
        window.Open(ELF_GetSrcFilePath(U32(fileNo)), DOC_OPEN_FRONT);
        ASSERT_EQ(window.GetActiveFileNo(), U32(fileNo));
        commands.Calls.clear();
        CSourceEditor *editor = host.Editor();
        editor->SetCursorPos(QPoint(0, editor->FindRowOfSrcLoc(CSrcLoc(fileNo, 9)).y()), true);
        window.UpdateActions();
        window.findChild<QAction *>(QStringLiteral("actionSrcRunToCursor"))->trigger();
        window.findChild<QAction *>(QStringLiteral("actionSrcSetNextStmnt"))->trigger();
        window.findChild<QAction *>(QStringLiteral("actionSrcToggleBreakpoint"))->trigger();
        ASSERT_EQ(commands.Calls.size(), 3) << commands.Calls.join(" | ").toStdString();
        for (const QString &call : commands.Calls) {
            const QString argument = call.section(QLatin1Char('('), 1).chopped(1);
            const U64 address = ELF_GetAddrOfText(argument);
            ASSERT_NE(address, ~U64(0)) << call.toStdString();
            const QString where = QString::fromStdString(RunTool(
                addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(address, 16)}));
            EXPECT_TRUE(
                where.contains(QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/util.c:9")))
                << call.toStdString() << " reached " << where.toStdString();
        }
    }
    // A file name that only one file bears stays short.
    const I32 mainNo = ELF_GetSrcFileNumber(sourceDir + QStringLiteral("/main.c"));
    EXPECT_EQ(CSourceWindow::GetLocationText(CSrcLoc(mainNo, 12, 5)), QStringLiteral("main.c:12:5"));
}

} // namespace
