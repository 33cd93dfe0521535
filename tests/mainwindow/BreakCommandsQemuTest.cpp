// The Break commands and the breakpoint window on QEMU mps2-an385 with cm3_demo.elf, in one
// session: breakpoints set before the start reach the target after the download (a source
// breakpoint at the address gdb-multiarch's "info line" gives, and a conditional breakpoint the
// window set, which halts exactly once with the condition true), a cleared breakpoint is run
// past, a write data breakpoint stops at the store objdump shows, and the command table of the
// address breakpoints (already set, not set, a symbol read as hexadecimal, the kept callback);
// and resets that break at main while a user breakpoint stands there.

#include "SessionRoadFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "common/ActionRunError.h"
#include "common/BreakpointWindowKind.h"
#include "common/GdbOracle.h"
#include "common/ModalAnswers.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/commands/BreakCommands.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointWindow.h"

#include "gui/Colors.h"

#include <QDropEvent>
#include <QMimeData>
#include <QRegularExpression>

namespace {

// The code views' firmware on the same board.
const SESSION_BOARD kCodeviewBoard{"mps2-an385",      "MPS2-AN385",     "SWD", "codeview.elf",
                                   "qemu-system-arm", "arm-none-eabi-", 4};

// Counts the halts the device reports (a halt at a conditional breakpoint that runs on is never
// reported, so the count tells a standing halt from the evaluation's short stop).
class CHaltCounter : public CDeviceEventListener
{
public:
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++Count; }
    int Count = 0;
};

// A listener that comes after the breakpoint window: notes how many boxes were open when it
// heard of the halt.
class CBoxesAtHalt : public CDeviceEventListener
{
public:
    explicit CBoxesAtHalt(const CModalAnswers &answers) : m_Answers(answers) {}
    void OnDeviceHaltDone(U64, HALT_REASONS) override { Seen.append(int(m_Answers.Titles.size())); }
    QList<int> Seen;

private:
    const CModalAnswers &m_Answers;
};

class BreakCommandsQemuTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        CheckTools(kArmBoard);
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
        ASSERT_NE(CBreakpointWindow::FindInstance(), nullptr);
    }
    CBreakpointWindowKind m_BreakpointWindow; // built before the fixture makes the main window

    static CBreakpointWindow &Window() { return *CBreakpointWindow::FindInstance(); }
    static CDevice &Device() { return *CDevice::GetExisting(); }
    static U64 PC() { return Device().GetCurrentPC(); }

    // Runs a command; its error text (empty when it succeeded).
    static QString Run(int id, const QStringList &arguments) { return RunActionForError(id, arguments); }
    // Until the device has run every breakpoint job the window counted and the window has
    // rebuilt its lists.
    static bool Settle()
    {
        const bool done = QTest::qWaitFor([] { return !Window().IsUpdating(); }, telvo_test::ScaledMs(60000));
        QTest::qWait(50);
        Window().RefreshAll();
        return done;
    }
    // Continues and waits for the next reported halt.
    bool ContinueToHalt()
    {
        const int halts = m_Halts.Count;
        EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
        return QTest::qWaitFor([&] { return m_Halts.Count > halts && Device().IsHalted(); },
                               telvo_test::ScaledMs(60000));
    }
    static U32 ReadU32(U64 address)
    {
        U8 bytes[4] = {};
        U8 status[4] = {};
        Device().ReadMem(address, 4, 4, 4, 0, nullptr, bytes, status);
        return U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    }
    // gdb-multiarch's first address of a source line of the board's program.
    static U64 GdbLineAddress(const QString &line, const SESSION_BOARD &board = kArmBoard)
    {
        QByteArray out;
        if (!Tool(QStringLiteral("gdb-multiarch"),
                  {QStringLiteral("-batch"), QStringLiteral("-ex"), QStringLiteral("info line ") + line,
                   ProgramPath(board)},
                  &out))
            return ~0ull;
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("starts at address (0x[0-9a-f]+)"))
                .match(QString::fromUtf8(out));
        return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : ~0ull;
    }
    // objdump's instructions of a function: address and mnemonic, in order; empty when it failed.
    static QList<std::pair<U64, QString>> ObjdumpInstructions(const char *function)
    {
        QList<std::pair<U64, QString>> rows;
        QByteArray out;
        if (!Tool(QStringLiteral("arm-none-eabi-objdump"),
                  {QStringLiteral("-d"), QStringLiteral("--disassemble=") + QLatin1String(function),
                   ProgramPath(kArmBoard)},
                  &out))
            return rows;
        static const QRegularExpression row(
            QStringLiteral("^\\s*([0-9a-f]+):\\s+((?:[0-9a-f]{4} ?)+)\\s+(\\S+)"));
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = row.match(line);
            if (match.hasMatch())
                rows.append({match.captured(1).toULongLong(nullptr, 16), match.captured(3)});
        }
        return rows;
    }
    // objdump's address of the first store of a function, and the address after it.
    static std::pair<U64, U64> ObjdumpFirstStore(const char *function)
    {
        U64 store = ~0ull;
        for (const auto &[address, mnemonic] : ObjdumpInstructions(function)) {
            if (store != ~0ull)
                return {store, address};
            if (mnemonic.startsWith(QStringLiteral("str")))
                store = address;
        }
        return {store, ~0ull};
    }
    // objdump's address of the instruction of a function that `next` follows; all ones when none.
    static U64 ObjdumpInstructionBefore(const char *function, U64 next)
    {
        U64 previous = ~0ull;
        for (const auto &[address, mnemonic] : ObjdumpInstructions(function)) {
            if (address == next)
                return previous;
            previous = address;
        }
        return ~0ull;
    }

    // Gives the source breakpoints at the locations the condition and console message that
    // line edits must carry along.
    static void GiveConditionAndMessage(std::initializer_list<const char *> locations)
    {
        for (const char *location : locations) {
            SCOPED_TRACE(location);
            EXPECT_EQ(Run(ACTION_ID_BREAK_EDIT,
                          {QLatin1String(location), QStringLiteral("g_counter >= 0"), QStringLiteral("0"),
                           QStringLiteral("0"), QString(), QStringLiteral("moved along"), QString()}),
                      QString());
        }
    }
    // The listed source breakpoint on a line of the file of `inFile`.
    static CBreakpoint OnLine(const CSrcLoc &inFile, int line)
    {
        CSrcLoc loc = inFile;
        loc.Line = line;
        return Window().GetBook().GetBPBySrcLoc(loc);
    }
    // Each breakpoint of `from` is listed on the line of `to` at the same place, on, with the
    // condition and message GiveConditionAndMessage gave it; none is left on its old line.
    static void ExpectMoved(const CSrcLoc &inFile, const QList<int> &from, const QList<int> &to)
    {
        for (int line : to) {
            SCOPED_TRACE(line);
            const CBreakpoint moved = OnLine(inFile, line);
            ASSERT_TRUE(moved.IsValid());
            EXPECT_EQ(moved.Condition, QStringLiteral("g_counter >= 0"));
            EXPECT_EQ(moved.ConsoleMsg, QStringLiteral("moved along"));
            EXPECT_EQ(moved.State, BP_STATE_ON);
        }
        for (int line : from)
            EXPECT_FALSE(OnLine(inFile, line).IsValid()) << line;
    }
    // Starts the session and waits for the halt at the program's main.
    void StartToMain(const SESSION_BOARD &board)
    {
        const U64 mainAddr = NmAddress(board, "main") & ~1ull;
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return PC() == mainAddr; }, telvo_test::ScaledMs(60000)))
            << std::hex << PC();
    }

    CHaltCounter m_Halts;
};

TEST_F(BreakCommandsQemuTest, BreakpointsSetBeforeTheStartHaltTheTargetAndTheCommandsAnswerAsGdbSees)
{
    const U64 line33 = GdbLineAddress(QStringLiteral("demo.c:33"));
    const U64 bump = NmAddress(kArmBoard, "bump") & ~1ull;
    const U64 counter = NmAddress(kArmBoard, "g_counter");
    const U64 mainAddr = NmAddress(kArmBoard, "main") & ~1ull;
    const U64 addAddr = NmAddress(kArmBoard, "add") & ~1ull;
    ASSERT_NE(line33, ~0ull);
    ASSERT_NE(bump, ~1ull);
    ASSERT_NE(counter, ~0ull);
    OpenProject(kArmBoard);
    CBreakpointBook &book = Window().GetBook();

    // Before the start: a source breakpoint from the console, and a conditional breakpoint on
    // bump set from the window.
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_ON_SRC, {QStringLiteral("demo.c:33")}), QString());
    Window().SetCurrentAddress(bump);
    Window().findChild<QAction *>(QStringLiteral("actionBPSet"))->trigger();
    ASSERT_TRUE(Settle());
    CBreakpoint conditional = book.GetBPByAddr(bump);
    ASSERT_TRUE(conditional.IsValid());
    conditional.Condition = QStringLiteral("g_counter == 5");
    book.StoreBP(conditional);
    EXPECT_EQ(Device().GetBreakpointLists().BpListGetEntry(bump).HasCondition, 1);

    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PC() == mainAddr; }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();

    // The source breakpoint halts first (the condition is false for g_counter 0).
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line33);
    Settle();
    EXPECT_EQ(book.GetBPByAddr(line33).HitCount, 1u);
    EXPECT_EQ(ReadU32(counter), 0u);

    // Cleared, it is run past; the conditional one halts once, with the condition true.
    EXPECT_EQ(Run(ACTION_ID_BREAK_CLEAR_ON_SRC, {QStringLiteral("demo.c:33")}), QString());
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), bump);
    EXPECT_EQ(ReadU32(counter), 5u) << m_Log.Text().toStdString();
    const int halts = m_Halts.Count;
    const U64 stopsBefore = Device().GetBreakpointLists().BpListGetEntry(bump).HitCount;
    EXPECT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
    // Two more stops at bump mean the first (g_counter 6) was judged false and run on: had it
    // halted, the target would never have come back to bump.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Device().GetBreakpointLists().BpListGetEntry(bump).HitCount >= stopsBefore + 2; },
        telvo_test::ScaledMs(60000)))
        << "halted again at " << std::hex << PC();
    EXPECT_EQ(m_Halts.Count, halts) << "halted again at " << std::hex << PC();
    ACTION_Exec(ACTION_ID_DEBUG_HALT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Halts.Count > halts && Device().IsHalted(); },
                                telvo_test::ScaledMs(60000)));
    EXPECT_GT(ReadU32(counter), 5u);

    // A write data breakpoint on g_counter stops at bump's store.
    EXPECT_EQ(Run(ACTION_ID_BREAK_CLEAR, {QStringLiteral("bump")}), QString());
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_ON_SYMBOL,
                  {QStringLiteral("g_counter"), QStringLiteral("AT_WRITE_ONLY"), QStringLiteral("AW_ANY"),
                   QStringLiteral("0"), QStringLiteral("0xFFFFFFFF")}),
              QString());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(book.GetWPs().size(), 1);
    const auto [store, afterStore] = ObjdumpFirstStore("bump");
    ASSERT_NE(store, ~0ull);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_TRUE(PC() == store || PC() == afterStore) << std::hex << PC() << " store " << store;
    EXPECT_EQ(Run(ACTION_ID_BREAK_CLEAR_ALL_ON_DATA, {}), QString());
    ASSERT_TRUE(Settle());

    // The address commands: set at main, then the answers of a second set and a second disable;
    // "add" is the function, never 0xADD; an edit keeps the callback.
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET, {QStringLiteral("main")}), QString());
    ASSERT_TRUE(Settle());
    // A second set is refused and posts nothing.
    const std::vector<BP> listed = Device().GetBreakpointLists().BpListGetAll();
    const QString again = Run(ACTION_ID_BREAK_SET, {QStringLiteral("main")});
    EXPECT_EQ(again, QStringLiteral("Breakpoint already set."));
    EXPECT_FALSE(book.IsUpdating());
    EXPECT_EQ(Device().GetBreakpointLists().BpListGetAll().size(), listed.size());
    // After a reset that halts, a continue runs into the breakpoint at main.
    ASSERT_TRUE(m_Window->OnSysVarResetModeChanged(VAR_RESET_MODE, RM_RESET_HALT));
    const int haltsBeforeReset = m_Halts.Count;
    ACTION_Exec(ACTION_ID_DEBUG_RESET);
    const bool resetHalted = QTest::qWaitFor(
        [&] { return m_Halts.Count > haltsBeforeReset && Device().IsHalted() && !Device().IsRunning(); },
        telvo_test::ScaledMs(60000));
    ASSERT_TRUE(m_Window->OnSysVarResetModeChanged(VAR_RESET_MODE, RM_BREAK_AT_SYMBOL));
    ASSERT_TRUE(resetHalted) << std::hex << PC();
    ASSERT_NE(PC(), mainAddr) << "the reset halts at the reset address";
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), mainAddr);
    EXPECT_EQ(Run(ACTION_ID_BREAK_DISABLE, {QStringLiteral("main")}), QString());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Device().GetBreakpointLists().BpListGetEntry(mainAddr).State, BP_STATE_DISABLED);
    EXPECT_EQ(book.GetBPByAddr(mainAddr).State, BP_STATE_DISABLED);
    EXPECT_EQ(Run(ACTION_ID_BREAK_DISABLE, {QStringLiteral("main")}), QStringLiteral("Breakpoint not set."));

    EXPECT_EQ(Run(ACTION_ID_BREAK_SET, {QStringLiteral("add")}), QString());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(book.GetBPByAddr(addAddr).IsValid());
    EXPECT_EQ(Run(ACTION_ID_BREAK_CLEAR, {QStringLiteral("add")}), QString());
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(book.GetBPByAddr(addAddr).IsValid());
    EXPECT_EQ(Device().GetBreakpointLists().BpListGetEntry(addAddr).InUse, 0);

    const QString mainText = QStringLiteral("0x%1")
                                 .arg(mainAddr, 8, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_CMD_ON_ADDR, {mainText, QStringLiteral("OnMainHit")}), QString());
    EXPECT_EQ(Run(ACTION_ID_BREAK_EDIT, {mainText, QStringLiteral("g_counter > 1"), QStringLiteral("0"),
                                         QStringLiteral("2"), QString(), QStringLiteral("hello"), QString()}),
              QString());
    const CBreakpoint edited = book.GetBPByAddr(mainAddr);
    EXPECT_EQ(edited.ScriptCallback, QStringLiteral("OnMainHit"));
    EXPECT_EQ(edited.Condition, QStringLiteral("g_counter > 1"));
    EXPECT_EQ(edited.SkipCount, 2u);
    EXPECT_EQ(edited.ConsoleMsg, QStringLiteral("hello"));
}

// A reset in break-at-symbol mode with the user's breakpoint at main halts at main every time.
// The reset's resume runs into main within milliseconds while the breakpoint window still changes
// breakpoints (its vector catch) on the running target: the probe's short stop for that change
// may land on main, and the program must stay there rather than be stepped past it.
TEST_F(BreakCommandsQemuTest, ResetsBreakingAtMainHaltThereWithAUserBreakpointAtMain)
{
    const U64 mainAddr = NmAddress(kArmBoard, "main") & ~1ull;
    ASSERT_NE(mainAddr, ~1ull);
    OpenProject(kArmBoard);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PC() == mainAddr; }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET, {QStringLiteral("main")}), QString());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Device().GetBreakpointLists().BpListGetEntry(mainAddr).State, BP_STATE_ON);
    ASSERT_EQ(Var(VAR_RESET_MODE), U64(RM_BREAK_AT_SYMBOL));

    for (int round = 0; round < 10; round++) {
        const int resets = LogCount(QStringLiteral("Resetting target..."));
        ACTION_Exec(ACTION_ID_DEBUG_RESET);
        const bool halted = QTest::qWaitFor(
            [&] {
                return LogCount(QStringLiteral("Resetting target...")) > resets &&
                       Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 && Device().IsHalted() &&
                       !Device().IsRunning();
            },
            telvo_test::ScaledMs(60000));
        ASSERT_TRUE(halted) << "round " << round << " pc " << std::hex << PC() << "\n"
                            << m_Log.Text().toStdString();
        ASSERT_EQ(PC(), mainAddr) << "round " << round;
        // The halt stands: the program does not run on past main.
        QTest::qWait(200);
        ASSERT_TRUE(Device().IsHalted() && PC() == mainAddr) << "round " << round;
        EXPECT_EQ(Device().GetBreakpointLists().BpListGetEntry(mainAddr).State, BP_STATE_ON) << round;
    }
}

} // namespace

// A breakpoint on bump with all three extra actions: after the halt the script function ran
// (logged), the console shows the text in the script colour, and the box opened once every
// listener had seen the halt. Then g_counter dropped on the window sets a read/write data
// breakpoint that halts where gdb's awatch stops on a second QEMU from the same place.
TEST_F(BreakCommandsQemuTest, ExtraActionsAfterTheHaltAndADroppedVariableHaltsWhereGdbsAwatchDoes)
{
    const U64 bump = NmAddress(kArmBoard, "bump") & ~1ull;
    const U64 mainAddr = NmAddress(kArmBoard, "main") & ~1ull;
    ASSERT_NE(bump, ~1ull);
    GDB_VIEW gdb;
    const std::vector<U64> gdbPCs =
        GdbPCsAfterSteps(ProgramPath(kArmBoard), QStringLiteral("*0x%1").arg(bump, 0, 16),
                         {QStringLiteral("awatch g_counter")}, {QStringLiteral("continue")}, &gdb);
    ASSERT_EQ(gdbPCs.size(), 1u) << gdb.Text.toStdString();

    OpenProject(
        kArmBoard,
        QStringLiteral("int g_BumpCalls;\nvoid OnBump (void) {\n  g_BumpCalls = g_BumpCalls + 1;\n}\n"));
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET, {QStringLiteral("bump")}), QString());
    ASSERT_TRUE(Settle());
    const QString at = QStringLiteral("bump");
    EXPECT_EQ(Run(ACTION_ID_BREAK_EDIT, {at, QString(), QStringLiteral("0"), QStringLiteral("0"), QString(),
                                         QStringLiteral("bump reached"), QStringLiteral("stopped in bump")}),
              QString());
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_COMMAND, {at, QStringLiteral("OnBump")}), QString());
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PC() == mainAddr; }, telvo_test::ScaledMs(60000)))
        << std::hex << PC();

    CModalAnswers answers;
    CBoxesAtHalt later(answers);
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    const int consoleLines = console->GetLineCount();
    ASSERT_TRUE(ContinueToHalt());
    ASSERT_EQ(PC(), bump);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.Titles.isEmpty(); }, telvo_test::ScaledMs(60000)));
    EXPECT_EQ(answers.Titles.value(0).trimmed(), QStringLiteral("Breakpoint"));
    ASSERT_FALSE(later.Seen.isEmpty());
    EXPECT_EQ(later.Seen.first(), 0) << "the box opened before a listener had seen the halt";
    EXPECT_GE(LogCount(QStringLiteral("Executing script function: OnBump")), 1) << m_Log.Text().toStdString();
    bool printed = false;
    for (int line = consoleLines; line < console->GetLineCount(); ++line) {
        const CONSOLE_LINE *entry = console->GetLine(line);
        if (console->GetLineText(line) == QStringLiteral("bump reached") && entry)
            printed = entry->ColorId == COLOR_LOGGING_SCRIPT ||
                      entry->Color == GUI_GetColor(COLOR_LOGGING_SCRIPT).rgb();
    }
    EXPECT_TRUE(printed);

    // The variable dropped on the window.
    EXPECT_EQ(Run(ACTION_ID_BREAK_CLEAR, {QStringLiteral("bump")}), QString());
    ASSERT_TRUE(Settle());
    QMimeData data;
    data.setText(QStringLiteral("g_counter"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    Window().OnDragDrop(&drop);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Window().GetBook().GetWPs().size(), 1);
    EXPECT_EQ(Window().GetBook().GetWPs().first().AccessType, U32(AT_READ_WRITE));
    ASSERT_TRUE(ContinueToHalt());
    // gdb reports an access after stepping over the instruction that made it; the target halts
    // on that instruction: the one objdump lists right before gdb's PC.
    const U64 access = ObjdumpInstructionBefore("bump", gdbPCs[0]);
    ASSERT_NE(access, ~0ull) << std::hex << gdbPCs[0];
    EXPECT_TRUE(PC() == access || PC() == gdbPCs[0]) << std::hex << PC() << " gdb " << gdbPCs[0] << "\n"
                                                     << gdb.Text.toStdString();
}

// Lines inserted into demo.c above two conditional breakpoints with extras, as the editor reports
// them: the list shows them on their new lines with everything they had, while the target keeps
// them on the code they were set on (the program is not rebuilt), so a continue halts where gdb's
// "info line" puts the old line. A breakpoint on removed lines goes to the edit line.
TEST_F(BreakCommandsQemuTest, LineEditsMoveTheListsBreakpointsButNotTheTargets)
{
    const U64 line33 = GdbLineAddress(QStringLiteral("demo.c:33"));
    const U64 line47 = GdbLineAddress(QStringLiteral("demo.c:47"));
    ASSERT_NE(line33, ~0ull);
    ASSERT_NE(line47, ~0ull);
    OpenProject(kArmBoard);
    CBreakpointBook &book = Window().GetBook();
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_ON_SRC, {QStringLiteral("demo.c:33")}), QString());
    EXPECT_EQ(Run(ACTION_ID_BREAK_SET_ON_SRC, {QStringLiteral("demo.c:47")}), QString());
    ASSERT_TRUE(Settle());
    const CBreakpoint at33 = book.GetBPByAddr(line33);
    ASSERT_TRUE(at33.IsValid());
    const CSrcLoc loc33 = book.GetBPByLocationText(QStringLiteral("demo.c:33")).SrcLoc;
    ASSERT_TRUE(loc33.IsValid());
    GiveConditionAndMessage({"demo.c:33", "demo.c:47"});
    ASSERT_NO_FATAL_FAILURE(StartToMain(kArmBoard));

    CSrcLoc edit = loc33;
    edit.Line = 30;
    Window().OnDocumentLinesMoved(edit, 3);
    EXPECT_FALSE(Window().IsUpdating()) << "no device job for a line edit";
    ExpectMoved(loc33, {33, 47}, {36, 50});
    // The loop calls bump, then scale.
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line33);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line47);

    // Lines 35 to 38 removed: the breakpoint shown on 36 goes to 35, still with its condition, and
    // the target still halts on the old line's code.
    edit.Line = 35;
    Window().OnDocumentLinesMoved(edit, -4);
    ASSERT_TRUE(OnLine(loc33, 35).IsValid());
    EXPECT_EQ(OnLine(loc33, 35).Condition, QStringLiteral("g_counter >= 0"));
    EXPECT_TRUE(OnLine(loc33, 46).IsValid());
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line33);
}

// Three lines inserted at line 10 of the code views' main.c, above two breakpoints with a
// condition and extras: one asked for on line 10, a declaration without code, which stands on the
// next line with code (17, where pool_constants opens), and one on line 25, where dispatch opens.
// The list shows them on 20 and 28 with everything they had, while the target still halts at
// gdb's "info line" addresses of lines 17 and 25.
TEST_F(BreakCommandsQemuTest, LineEditsInTheCodeViewProgramKeepTheTargetOnTheOldLines)
{
    CheckTools(kCodeviewBoard);
    const U64 line17 = GdbLineAddress(QStringLiteral("main.c:17"), kCodeviewBoard);
    const U64 line25 = GdbLineAddress(QStringLiteral("main.c:25"), kCodeviewBoard);
    ASSERT_NE(line17, ~0ull);
    ASSERT_NE(line25, ~0ull);
    OpenProject(kCodeviewBoard);
    CBreakpointBook &book = Window().GetBook();
    for (const char *line : {"main.c:10", "main.c:25"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(ACTION_ID_BREAK_SET_ON_SRC, {QLatin1String(line)}), QString());
        ASSERT_TRUE(Settle());
    }
    GiveConditionAndMessage({"main.c:17", "main.c:25"});
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(book.GetBPByAddr(line17).IsValid());
    ASSERT_TRUE(book.GetBPByAddr(line25).IsValid());
    const CSrcLoc loc25 = book.GetBPByLocationText(QStringLiteral("main.c:25")).SrcLoc;
    ASSERT_TRUE(loc25.IsValid());
    ASSERT_NO_FATAL_FAILURE(StartToMain(kCodeviewBoard));

    CSrcLoc edit = loc25;
    edit.Line = 10;
    Window().OnDocumentLinesMoved(edit, 3);
    EXPECT_FALSE(Window().IsUpdating()) << "no device job for a line edit";
    ExpectMoved(loc25, {17, 25}, {20, 28});
    // The loop calls pool_constants, then dispatch.
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line17) << std::hex << PC();
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(PC(), line25) << std::hex << PC();
}
