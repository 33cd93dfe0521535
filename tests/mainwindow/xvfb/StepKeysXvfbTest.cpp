// The step keys pressed on the X server's keyboard, through the main window, on a session with
// QEMU mps2-an385: F5 runs to a breakpoint on main's call of accumulate, F10 steps over that call,
// F11 into the next line's call of scale, Shift+F11 out again. Each stop is where gdb-multiarch's
// continue, next, step and finish stop on a second QEMU; the source window is saved as a picture
// after each key.

#include "../SessionRoadFixture.h"

#include "common/GdbOracle.h"
#include "common/PopupMenuCapture.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"
#include "common/SourceStepServiceScope.h"
#include "common/SteppingCorpus.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "gui/TreeView.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "views/breakpoints/BreakpointWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace step_keys_xvfb_test {

namespace {

constexpr int kBreakSet = 196; // Break.Set (Addr)

CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

class StepKeysXvfbTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceWindow);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_BREAKPOINTS, CreateProcessWideWindow<CBreakpointWindow>);
        SessionRoadFixture::SetUp();
    }
    void TearDown() override
    {
        SessionRoadFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
        DebugWindows_SetKindFactory(DEBUG_WINDOW_BREAKPOINTS, nullptr);
    }
    static bool WaitStopped(int limitMs = 60000)
    {
        return QTest::qWaitFor(
            [] {
                CDevice *device = CDevice::GetExisting();
                return device && !RunControl_IsStepPending() && device->IsHalted() && !device->IsRunning() &&
                       !device->IsSourceStepInProgress();
            },
            telvo_test::ScaledMs(limitMs));
    }

    // Opens the board's session, sets a breakpoint at gdb's first stop, gives the source window
    // the focus with a click and presses each key chord: every stop must be gdb's.
    struct KEY_PRESS
    {
        std::initializer_list<XTEST_KEYSYM> Keys;
        const char *Name;
        // What the user does before the key (none: nothing).
        std::function<void(CSourceWindow *)> Before;
    };
    void PressKeysAndCompare(const SESSION_BOARD &board, const std::vector<U64> &gdb,
                             const std::vector<KEY_PRESS> &presses)
    {
        ASSERT_EQ(gdb.size(), presses.size());
        OpenProject(board);
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        ASSERT_EQ(ACTION_Exec(kBreakSet, QStringLiteral("0x%1").arg(gdb[0], 0, 16)), 0);
        m_Window->activateWindow();
        m_Window->raise();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
        // The keys reach the main window through the source window's focus: a click into it, as a
        // user gives it.
        auto *source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([source] { return source->isVisible(); }, telvo_test::ScaledMs(60000)));
        m_Input.Click(source->mapToGlobal(source->rect().center()));
        ASSERT_TRUE(
            QTest::qWaitFor([source] { return source->IsActiveAt(CDevice::GetExisting()->GetCurrentPC()); },
                            telvo_test::ScaledMs(60000)));

        for (size_t i = 0; i < presses.size(); ++i) {
            SCOPED_TRACE(presses[i].Name);
            const U64 before = CDevice::GetExisting()->GetCurrentPC();
            // The source window has followed the last stop and takes the next step.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return source->IsActiveAt(before); }, telvo_test::ScaledMs(60000)))
                << std::hex << before;
            if (presses[i].Before) {
                presses[i].Before(source);
                if (HasFatalFailure())
                    return;
            }
            m_Input.KeyChord(presses[i].Keys);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return CDevice::GetExisting()->GetCurrentPC() != before && WaitStopped(100); },
                telvo_test::ScaledMs(60000)))
                << m_Log.Text().toStdString();
            EXPECT_EQ(CDevice::GetExisting()->GetCurrentPC(), gdb[i]) << m_Log.Text().toStdString();
            // The picture shows the source window once it has followed the stop.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return source->IsActiveAt(gdb[i]); }, telvo_test::ScaledMs(60000)));
            const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("step-keys-%1-%2-%3")
                                                                        .arg(QLatin1String(board.Program))
                                                                        .arg(i)
                                                                        .arg(presses[i].Name));
            EXPECT_FALSE(shot.Picture.isNull());
        }
    }

    // The step keys reach the source window as in the program, which registers it at start-up.
    CSourceStepServiceScope m_SourceSteps;
    CXTestInput m_Input;
};

TEST_F(StepKeysXvfbTest, F5F10F11AndShiftF11StopWhereGdbStops)
{
    CheckTools(kArmBoard);
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    const QString elf = ProgramPath(kArmBoard);
    // Line 84 of demo.c calls accumulate, line 85 scale.
    GDB_VIEW view;
    const std::vector<U64> gdb = GdbPCsAfterSteps(elf, QStringLiteral("demo.c:84"), {},
                                                  {"info line *$pc", "next", "step", "finish"}, &view);
    ASSERT_EQ(gdb.size(), 4u) << view.Text.toStdString();

    PressKeysAndCompare(kArmBoard, gdb,
                        {{{XTEST_KEY_F5}, "F5"},
                         {{XTEST_KEY_F10}, "F10"},
                         {{XTEST_KEY_F11}, "F11"},
                         {{XTEST_KEY_SHIFT_L, XTEST_KEY_F11}, "Shift+F11"}});
}

// On the stepping corpus at -O2, where the scheduler interleaves two lines: F10 from the first
// ends at the second line's statement, as gdb's next does, and F10 again at gdb's next stop.
TEST_F(StepKeysXvfbTest, F10OverInterleavedLinesStopsWhereGdbStops)
{
    SESSION_BOARD board = kArmBoard;
    board.Program = "stepping-cm3-O2.elf";
    CheckTools(board);
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    const int first = SteppingCorpus::MarkerLine("interleaved first");
    ASSERT_GT(first, 0);
    GDB_VIEW view;
    const std::vector<U64> gdb =
        GdbPCsAfterSteps(ProgramPath(board), QStringLiteral("stepping.c:%1").arg(first), {},
                         {"info line *$pc", "next", "next"}, &view);
    ASSERT_EQ(gdb.size(), 3u) << view.Text.toStdString();
    PressKeysAndCompare(board, gdb,
                        {{{XTEST_KEY_F5}, "F5"}, {{XTEST_KEY_F10}, "F10"}, {{XTEST_KEY_F10}, "F10"}});
}

// F10 while another source file's tab is in front, given the focus by a click as a user does:
// the step goes on from the PC's line of demo.c, where gdb's next stops.
TEST_F(StepKeysXvfbTest, F10FromAnotherSourceTabStepsFromThePcLine)
{
    CheckTools(kArmBoard);
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    GDB_VIEW view;
    const std::vector<U64> gdb = GdbPCsAfterSteps(ProgramPath(kArmBoard), QStringLiteral("demo.c:84"), {},
                                                  {"info line *$pc", "next"}, &view);
    ASSERT_EQ(gdb.size(), 2u) << view.Text.toStdString();
    const QString other = QStringLiteral(TELVO_SOURCE_DIR "/targets/firmware/board_mps2.c");
    const auto otherTabInFront = [this, other](CSourceWindow *source) {
        source->Open(other);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return source->GetActiveFile().Path.endsWith(QLatin1String("board_mps2.c")); },
            telvo_test::ScaledMs(30000)))
            << source->GetActiveFile().Path.toStdString();
        m_Input.Click(source->mapToGlobal(source->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([source] { return source->HasFocus(); }, telvo_test::ScaledMs(30000)));
        ASSERT_TRUE(source->GetActiveFile().Path.endsWith(QLatin1String("board_mps2.c")));
        TakeScreenShot(m_Window.get(), QStringLiteral("step-keys-other-tab-in-front"));
    };
    PressKeysAndCompare(kArmBoard, gdb,
                        {{{XTEST_KEY_F5}, "F5", {}}, {{XTEST_KEY_F10}, "F10", otherTabInFront}});
}

// Ctrl+F10 (Run To Cursor) on a line the function standing at the PC never reaches: the run ends
// where that function returns, in main right after its call, where gdb's `advance` to the line
// stops.
TEST_F(StepKeysXvfbTest, CtrlF10ToALineNotReachedStopsWhereTheFunctionReturnsAsGdbAdvance)
{
    SESSION_BOARD board = kArmBoard;
    board.Program = "stepping-cm3-O0.elf";
    CheckTools(board);
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    const int callLeaf = SteppingCorpus::MarkerLine("call leaf");
    const int loopBody = SteppingCorpus::MarkerLine("loop body");
    ASSERT_GT(callLeaf, 0);
    ASSERT_GT(loopBody, 0);
    GDB_VIEW view;
    const std::vector<U64> gdb =
        GdbPCsAfterSteps(ProgramPath(board), QStringLiteral("stepping.c:%1").arg(callLeaf), {},
                         {"info line *$pc", QStringLiteral("advance stepping.c:%1").arg(loopBody)}, &view);
    ASSERT_EQ(gdb.size(), 2u) << view.Text.toStdString();
    const auto cursorOnTheLoopBody = [loopBody](CSourceWindow *source) {
        ASSERT_TRUE(source->GetActiveFile().Path.endsWith(QLatin1String("stepping.c")));
        source->GetTextEditor()->SetCursorPos(QPoint(0, loopBody - 1), false);
        ASSERT_EQ(source->GetCursorLineAndChar().y(), loopBody - 1);
    };
    PressKeysAndCompare(board, gdb,
                        {{{XTEST_KEY_F5}, "F5", {}},
                         {{XTEST_KEY_CONTROL_L, XTEST_KEY_F10}, "Ctrl+F10", cursorOnTheLoopBody}});
}

// The first key typed into a document while connected asks whether to edit. Letters typed on
// while the question is up do not answer it; Alt+Y does, the key that asked is typed, and the
// typing goes on in the editor without a click.
TEST_F(StepKeysXvfbTest, TheEditQuestionTakesAltYAndTheTypingGoesOnInTheEditor)
{
    CheckTools(kArmBoard);
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    OpenProject(kArmBoard);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    // A document of the test's own, so that nothing of the program's sources is edited.
    const QString path = m_Dir.filePath(QStringLiteral("scratch.c"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int a;\n");
    }
    auto *source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    ASSERT_NE(source, nullptr);
    source->Open(path);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return source->GetActiveFile().Path == path; }, telvo_test::ScaledMs(30000)));
    m_Window->activateWindow();
    m_Window->raise();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    CSourceEditor *editor = source->GetTextEditor();
    QWidget *canvas = editor->GetCanvas();
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->isVisible(); }, telvo_test::ScaledMs(30000)));
    m_Input.Click(canvas->mapToGlobal(QPoint(editor->GetTextLeft() + 2, editor->LineHeight / 2)));
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->HasFocus(); }, telvo_test::ScaledMs(30000)));
    editor->SetCursorPos(QPoint(0, 0), false);

    int questions = 0;
    const auto answer = [&](QDialog *dialog) {
        ++questions;
        if (!QTest::qWaitForWindowActive(dialog, telvo_test::ScaledMs(30000))) {
            ADD_FAILURE() << "the question never became the active window";
            dialog->reject();
            return;
        }
        EXPECT_TRUE(m_Input.Type(QStringLiteral("ny")));
        QTest::qWait(200);
        EXPECT_TRUE(dialog->isVisible()) << "a bare letter answered the question";
        TakeScreenShot(dialog, QStringLiteral("edit-question-after-letters"));
        m_Input.KeyChord({XTEST_KEY_ALT_L, 'y'});
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, telvo_test::ScaledMs(30000)));
    };
    m_Answers.OnDialog = [&](QDialog *dialog) {
        WhenDialogExposed(dialog, [&answer, dialog] { answer(dialog); });
    };
    EXPECT_TRUE(m_Input.Type(QStringLiteral("x")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return questions > 0; }, telvo_test::ScaledMs(30000)));
    m_Answers.OnDialog = [this](QDialog *dialog) { Answer(dialog); };
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->HasFocus(); }, telvo_test::ScaledMs(30000)))
        << "the focus is in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(m_Input.Type(QStringLiteral("yz")));
    EXPECT_EQ(editor->GetText(), QStringLiteral("xyzint a;\n"));
    EXPECT_EQ(questions, 1) << "asked again in the same document";
}

// A right click through the X server on a row of the breakpoint list opens the list's context
// menu with the row's entries and the window's own.
TEST_F(StepKeysXvfbTest, ARightClickOnABreakpointRowOpensItsContextMenu)
{
    CheckTools(kArmBoard);
    ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
    OpenProject(kArmBoard);
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    ASSERT_EQ(
        ACTION_Exec(kBreakSet, QStringLiteral("0x%1").arg(CDevice::GetExisting()->GetCurrentPC(), 0, 16)), 0);
    m_Window->activateWindow();
    m_Window->raise();
    ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
    ASSERT_NE(m_Window->GetForm().actionWindowShowBreakpoints, nullptr);
    m_Window->GetForm().actionWindowShowBreakpoints->trigger();
    auto *breakpoints = qobject_cast<CBreakpointWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_BREAKPOINTS));
    ASSERT_NE(breakpoints, nullptr);
    CTreeView *view = breakpoints->GetView();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible() && view->model()->rowCount() > 0; },
                                telvo_test::ScaledMs(30000)));
    // The widest cell of the first row.
    QRect row;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        if (cell.width() > row.width())
            row = cell;
    }
    ASSERT_FALSE(row.isEmpty());
    CPopupMenuCapture menus;
    m_Input.RightClick(view->viewport()->mapToGlobal(row.center()));
    EXPECT_TRUE(QTest::qWaitFor([&menus] { return menus.MenuCount > 0; }, telvo_test::ScaledMs(30000)))
        << "no context menu";
    QStringList texts;
    for (const CPopupMenuCapture::ENTRY &entry : menus.Entries)
        texts.append(entry.Text);
    for (const char *expected : {"Set Breakpoint...", "Clear All", "Export..."})
        EXPECT_TRUE(texts.contains(QLatin1String(expected))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(view->currentIndex().isValid());
}

} // namespace

} // namespace step_keys_xvfb_test
