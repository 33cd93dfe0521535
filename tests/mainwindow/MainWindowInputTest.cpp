#include "StartRuns.h"
#include "mainwindow/MainWindowFixture.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"
#include "common/WindowWaits.h"

#include "device/Device.h"
#include "gui/ComboBox.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// A debug window that owns actions of the user-action table and counts what reaches it.
class CKeyWindow : public CWindow
{
public:
    CKeyWindow(QWidget *parent, const QString &name) : CWindow(parent, name) {}
    // The object name is what ties the action to its table row, so it has to be set before
    // ACTION_LinkWidgetActions runs. The log is kept as a bare pointer and must outlive the last
    // trigger.
    QAction *Own(const char *objectName, QStringList *log)
    {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(objectName));
        QObject::connect(action, &QAction::triggered, this,
                         [log, action] { log->append(action->objectName()); });
        return action;
    }
    // Only counts, so no menu opens that would wait for input.
    void ShowContextMenu(const QPoint &) override { ++ContextMenus; }
    bool IsEscapeKeyOpActive() const override { return EscapeOpRunning; }
    void CancelOperation() override { ++Cancels; }
    int ContextMenus = 0;
    bool EscapeOpRunning = false; // a cancellable operation runs
    int Cancels = 0;
};

class MainWindowInputTest : public MainWindowFixture
{
protected:
    // A debug window in a dock of the main window, its actions linked to their rows.
    CKeyWindow *AddWindow(const QString &name, Qt::DockWidgetArea area = Qt::RightDockWidgetArea)
    {
        // The main window owns the dock and the dock owns the window, so the returned pointer is
        // valid only as long as the main window. Dock and window get the same name. Actions that a
        // test adds later with Own are linked by its own call to ACTION_LinkWidgetActions.
        auto *dock = new CDockWindow(m_Window.get());
        dock->setObjectName(name);
        auto *window = new CKeyWindow(dock, name);
        // A line edit takes the focus and also handles editing keys itself. Tests that need a
        // focus target that is not a text field add a plain widget.
        auto *edit = new QLineEdit(window);
        window->setCentralWidget(edit);
        dock->setWidget(window);
        m_Window->addDockWidget(area, dock);
        m_Window->AddWindow(window);
        return window;
    }
    void Show()
    {
        // ASSERT_TRUE leaves only this helper when it fails, and it needs the helper to return
        // void.
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        m_Window->activateWindow();
    }
    void Focus(QWidget *widget)
    {
        // The short wait runs the event loop, so that reactions queued by the focus change are
        // done before the next check.
        widget->setFocus();
        QTest::qWait(10);
    }

    static bool HasAmbiguousShortcut(const CQtMessageCapture &messages)
    {
        // Qt writes this warning when a key matches more than one enabled shortcut; it then
        // triggers none of them. The capture must exist before the keys are pressed.
        const QStringList lines = messages.Lines();
        return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QLatin1String("Ambiguous shortcut overload"));
        });
    }

    QStringList m_Log;
};

TEST_F(MainWindowInputTest, AWindowsKeyRunsOnlyTheFocusedWindowsEnabledAction)
{
    // Two windows own actions for F9; the source window's rows come first in the table.
    CKeyWindow *breakpoints = AddWindow(QStringLiteral("Break & Tracepoints"));
    // Owns no F9 action, so it serves as the place where the key must have no effect.
    CKeyWindow *other = AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea);
    QAction *set = breakpoints->Own("actionBPSet", &m_Log);
    QAction *clear = breakpoints->Own("actionBPClear", &m_Log);
    ACTION_LinkWidgetActions(m_Window.get());
    // The row numbers are fixed here because the test relies on their order: 359 comes before 360
    // and therefore wins while both are enabled.
    ASSERT_EQ(ACTION_GetIdOfQAction(set), 359);
    ASSERT_EQ(ACTION_GetIdOfQAction(clear), 360);
    Show();

    // With the focus elsewhere the window's keys do nothing.
    Focus(other->centralWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    EXPECT_TRUE(m_Log.isEmpty());

    // Focused: the first row runs; with it disabled, the next enabled row with the key.
    Focus(breakpoints->centralWidget());
    ASSERT_TRUE(breakpoints->HasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    EXPECT_EQ(m_Log, QStringList{"actionBPSet"});
    ACTION_SetEnabled(359, false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    // The log is not cleared between the two presses, so the first entry is still there, and a
    // second run of the disabled action would show.
    EXPECT_EQ(m_Log, (QStringList{"actionBPSet", "actionBPClear"}));
}

TEST_F(MainWindowInputTest, SharedKeysRunTheCommandOfTheFocusedWindow)
{
    // Windows that own the rows of the shared keys; the source window and a symbols window also
    // offer commands of other windows, as the real ones do.
    CKeyWindow *source = AddWindow(QStringLiteral("Source"));
    CKeyWindow *disassembly = AddWindow(QStringLiteral("Disassembly"));
    CKeyWindow *breakpoints = AddWindow(QStringLiteral("Break & Tracepoints"), Qt::BottomDockWidgetArea);
    CKeyWindow *callGraph = AddWindow(QStringLiteral("Call Graph"), Qt::BottomDockWidgetArea);
    CKeyWindow *memoryUsage = AddWindow(QStringLiteral("Memory Usage"), Qt::LeftDockWidgetArea);
    CKeyWindow *sampling = AddWindow(QStringLiteral("Data Sampling"), Qt::BottomDockWidgetArea);
    CKeyWindow *locals = AddWindow(QStringLiteral("Local Data"), Qt::LeftDockWidgetArea);
    CKeyWindow *memory = AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea);
    source->Own("actionSrcSetNextStmnt", &m_Log);
    source->Own("actionSrcRunToCursor", &m_Log);
    disassembly->Own("actionAsmGotoAddr", &m_Log);
    disassembly->Own("actionAsmSetNextPC", &m_Log);
    disassembly->Own("actionAsmRunToCursor", &m_Log);
    // The same QAction is owned by the breakpoint window and also added to the source window, so
    // F9 must run it from either one.
    for (const char *name : {"actionBPSet", "actionBPClear", "actionBPEnable", "actionBPDisable"})
        source->addAction(breakpoints->Own(name, &m_Log));
    for (const char *name : {"actionBPSetWP", "actionBPClearWP"})
        locals->addAction(breakpoints->Own(name, &m_Log));
    callGraph->Own("actionCallGraphGroupCallees", &m_Log);
    memoryUsage->Own("actionMemUsageGotoDialog", &m_Log);
    // Offered by three windows, but Ctrl+G must also reach it from the memory window, which has no
    // action of its own.
    QAction *graphAdd = sampling->Own("actionDataGraphAdd", &m_Log);
    source->addAction(graphAdd);
    locals->addAction(graphAdd);
    // Comes after the last Own call, since linking can only deal with actions that already exist.
    ACTION_LinkWidgetActions(m_Window.get());
    CQtMessageCapture messages;
    Show();

    // Rows of the user-action table with these keys, in table order.
    const QList<int> rows{285, 287, 302, 306, 307, 320, 337, 359, 360, 361, 362, 366, 367, 397};
    struct CASE
    {
        CKeyWindow *Focus;
        QKeySequence Keys;
        // Row numbers switched off for this case alone; the other numbers in rows are switched on.
        QList<int> Disabled;
        const char *Runs; // null: nothing runs
    };
    // A disabled command gives way only to another one of the same window. In the breakpoint
    // window F9 with 359 off runs actionBPClear, while in the disassembly Shift+F10 with 306 off
    // runs nothing, although the source window has an enabled command on that key.
    const CASE cases[] = {
        {breakpoints, QKeySequence(Qt::Key_F9), {}, "actionBPSet"},
        {breakpoints, QKeySequence(Qt::Key_F9), {359}, "actionBPClear"},
        {breakpoints, QKeySequence(Qt::CTRL | Qt::Key_F9), {}, "actionBPEnable"},
        {breakpoints, QKeySequence(Qt::CTRL | Qt::Key_F9), {361}, "actionBPDisable"},
        {breakpoints, QKeySequence(Qt::CTRL | Qt::Key_F9), {361, 362}, nullptr},
        // The symbols window's data breakpoints, not the source line's.
        {locals, QKeySequence(Qt::Key_F9), {}, "actionBPSetWP"},
        {locals, QKeySequence(Qt::Key_F9), {366}, "actionBPClearWP"},
        {source, QKeySequence(Qt::Key_F9), {}, "actionBPSet"},
        // The disassembly's own commands, although the source window's rows come first.
        {disassembly, QKeySequence(Qt::SHIFT | Qt::Key_F10), {}, "actionAsmSetNextPC"},
        {disassembly, QKeySequence(Qt::CTRL | Qt::Key_F10), {}, "actionAsmRunToCursor"},
        {disassembly, QKeySequence(Qt::SHIFT | Qt::Key_F10), {306}, nullptr},
        {source, QKeySequence(Qt::SHIFT | Qt::Key_F10), {}, "actionSrcSetNextStmnt"},
        {source, QKeySequence(Qt::CTRL | Qt::Key_F10), {}, "actionSrcRunToCursor"},
        {disassembly, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionAsmGotoAddr"},
        {callGraph, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionCallGraphGroupCallees"},
        {memoryUsage, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionMemUsageGotoDialog"},
        // Elsewhere Ctrl+G adds the selected expression to the data graph.
        {locals, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionDataGraphAdd"},
        {source, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionDataGraphAdd"},
        {memory, QKeySequence(Qt::CTRL | Qt::Key_G), {}, "actionDataGraphAdd"},
        {memory, QKeySequence(Qt::CTRL | Qt::Key_G), {337}, nullptr},
    };
    for (const CASE &c : cases) {
        // Sets the state of all the rows anew, so nothing that an earlier case disabled carries
        // over.
        for (int id : rows)
            ACTION_SetEnabled(id, !c.Disabled.contains(id));
        Focus(c.Focus->centralWidget());
        // Without this check a focus that failed to move would test the wrong window and could
        // still pass by chance.
        ASSERT_EQ(CWindow::GetParentWindow(QApplication::focusWidget()), c.Focus);
        m_Log.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(c.Keys[0].key()), c.Keys[0].keyboardModifiers());
        // Comparing the whole log also catches a key that runs two commands. For a null Runs the
        // log must be empty.
        EXPECT_EQ(m_Log, c.Runs ? QStringList{c.Runs} : QStringList())
            << c.Focus->GetName().toStdString() << " " << c.Keys.toString().toStdString();
    }
    EXPECT_FALSE(HasAmbiguousShortcut(messages));
}

TEST_F(MainWindowInputTest, F6WalksTheOpenWindowsInDockAreaOrder)
{
    // The windows are added in the order bottom, right, left, but the walk goes left, bottom,
    // right. The order therefore comes from the dock areas and not from creation.
    CKeyWindow *bottom = AddWindow(QStringLiteral("Console"), Qt::BottomDockWidgetArea);
    CKeyWindow *right = AddWindow(QStringLiteral("Memory 1"), Qt::RightDockWidgetArea);
    CKeyWindow *left = AddWindow(QStringLiteral("Local Data"), Qt::LeftDockWidgetArea);
    CKeyWindow *hidden = AddWindow(QStringLiteral("Watched Data 1"), Qt::LeftDockWidgetArea);
    // Shares the left area with the starting window, so it would be a likely next stop if hidden
    // docks were not skipped.
    hidden->GetDock()->hide();
    Show();
    Focus(left->centralWidget());
    // The steps build on one another: each starts from the window that the one before it reached.
    // From left, F6 gives bottom, right, left, and Shift+F6 then goes back to right and bottom.
    const struct
    {
        Qt::KeyboardModifiers Modifiers;
        CKeyWindow *Next;
    } steps[] = {
        {Qt::NoModifier, bottom},   {Qt::NoModifier, right},     {Qt::NoModifier, left}, // round again
        {Qt::ShiftModifier, right}, {Qt::ShiftModifier, bottom},
    };
    for (const auto &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, step.Modifiers);
        QTest::qWait(10);
        EXPECT_EQ(CWindow::GetParentWindow(QApplication::focusWidget()), step.Next)
            << step.Next->GetName().toStdString();
    }
}

TEST_F(MainWindowInputTest, TheFocusCarriesTheBacktracePositionIntoTheTraceWindowsOnly)
{
    // All four windows are of the same class, so only their names and dock areas can tell code
    // windows from trace windows.
    CKeyWindow *source = AddWindow(QStringLiteral("Source"));
    CKeyWindow *disassembly = AddWindow(QStringLiteral("Disassembly"));
    CKeyWindow *trace = AddWindow(QStringLiteral("Instruction Trace"), Qt::BottomDockWidgetArea);
    CKeyWindow *timeline = AddWindow(QStringLiteral("Timeline"), Qt::BottomDockWidgetArea);
    Show();
    const I64 position = 42;
    GUI_SetBacktracePosition(position);
    QSignalSpy selected(m_Window.get(), &CWindow::BacktraceSelected);
    // Entering a trace window from a code window emits the position 42, and entering a code window
    // emits -1, even when coming from another code window. Moving between the two trace windows
    // emits nothing.
    const struct
    {
        CKeyWindow *To;
        QList<I64> Emitted;
    } steps[] = {
        {source, {-1}}, {timeline, {position}}, {trace, {}}, // from one trace window to another
        {source, {-1}}, {disassembly, {-1}},
    };
    for (const auto &step : steps) {
        // Drops the signals of the earlier steps, so the list holds just what this focus change
        // emitted.
        selected.clear();
        Focus(step.To->centralWidget());
        QList<I64> emitted;
        for (const QList<QVariant> &arguments : selected)
            emitted.append(arguments.at(0).value<I64>());
        EXPECT_EQ(emitted, step.Emitted) << step.To->GetName().toStdString();
    }
    // The code window given the focus last is the active one.
    EXPECT_TRUE(disassembly->IsActive());
    EXPECT_FALSE(source->IsActive());
    Focus(source->centralWidget());
    EXPECT_TRUE(source->IsActive());
    EXPECT_FALSE(disassembly->IsActive());
    // The position was set through a free function and not on the window, so it is cleared here
    // before the next test.
    GUI_ClearBacktraceSelection();
}

TEST_F(MainWindowInputTest, NoKeyIsReportedAsAnAmbiguousShortcut)
{
    // Created before the window is shown, so warnings during showing are caught as well as those
    // from the key press.
    CQtMessageCapture messages;
    Show();
    // F5 belongs to Start and Continue: both enabled, the first in the table runs.
    ACTION_SetEnabled(44, true);
    QTest::keyClick(m_Window.get(), Qt::Key_F5);
    EXPECT_FALSE(HasAmbiguousShortcut(messages));
}

TEST_F(MainWindowInputTest, CopyAndSelectAllStayWithTheTextField)
{
    CKeyWindow *window = AddWindow(QStringLiteral("Console"));
    Show();
    QTest::qWait(50); // the start-up decision runs its commands first
    QStringList handlers;
    // Connected only after the wait, so that commands run by the start-up are not counted as an
    // effect of the key.
    QObject::connect(m_Window.get(), &CMainWindow::PendingHandlerRun, m_Window.get(),
                     [&handlers](const QString &handler) { handlers.append(handler); });
    auto *edit = static_cast<QLineEdit *>(window->centralWidget());
    edit->setText(QStringLiteral("abc"));
    Focus(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // The selection shows that the field handled the key itself; the empty list below shows that
    // the main window did not run a command for it as well.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    EXPECT_TRUE(handlers.isEmpty()) << handlers.join(u' ').toStdString();
}

TEST_F(MainWindowInputTest, EscapeGoesToTheFieldTheDialogTheOperationOrTheSource)
{
    CKeyWindow *source = AddWindow(QStringLiteral("Source"));
    CKeyWindow *memory = AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea);
    // A plain widget that accepts focus gives the memory window a second target. Its line edit
    // would not do, because a text field keeps Escape for itself.
    auto *button = new QWidget(memory);
    button->setFocusPolicy(Qt::StrongFocus);
    memory->setMenuWidget(button);
    Show();
    // An editable text field keeps its Escape.
    Focus(memory->centralWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(memory->HasFocus());
    // Elsewhere Escape gives the focus to the source window.
    Focus(button);
    ASSERT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Escape);
    // The focus may land on the source window itself or on a widget inside it, so either one
    // counts.
    EXPECT_TRUE(source->HasFocus() || QApplication::focusWidget() == source ||
                CWindow::GetParentWindow(QApplication::focusWidget()) == source);

    // A running operation of the focused window is cancelled; the focus stays.
    memory->EscapeOpRunning = true;
    Focus(button);
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_EQ(memory->Cancels, 1);
    EXPECT_EQ(QApplication::focusWidget(), button);
    // Switched off again, so that the next Escape could not be taken for another cancel.
    memory->EscapeOpRunning = false;

    // The Escape that closed a combo box's list does nothing more.
    ComboPopupClosed = true;
    QTest::keyClick(button, Qt::Key_Escape);
    // The flag is used up by one Escape, so a following press would have its usual effect again.
    // The unchanged focus and cancel count show that this press did nothing else.
    EXPECT_FALSE(ComboPopupClosed);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(memory->Cancels, 1);

    // With a modal dialog open, Escape is the dialog's.
    QDialog dialog(m_Window.get());
    // Made modal and opened with show(), because exec() would block the test in its own event
    // loop.
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTest::qWait(10);
    // The dialog has no child that could take the focus, so the key goes to the dialog itself if
    // nothing is focused.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(source->HasFocus());
}

// While a step or run-to is in progress, Escape in the source or disassembly window halts it as
// Halt does; elsewhere, or with no step under way, Escape keeps its other uses.
TEST_F(MainWindowInputTest, EscapeInACodeWindowHaltsAStepInProgress)
{
    // Declared before the device, which keeps a pointer to it, so that it is destroyed after the
    // device.
    CFakeProbe probe;
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    options.StartThread = false; // the halt job stays queued, where the test sees it
    CDevice device(options);
    // Confirms that code looking up the existing device finds this one, where the test will look
    // for the halt job.
    ASSERT_EQ(CDevice::GetExisting(), &device);
    // Adds a focus target that is not a text field, since the line edit made by AddWindow would
    // keep the Escape.
    auto focusable = [](CKeyWindow *window) {
        auto *widget = new QWidget(window);
        widget->setFocusPolicy(Qt::StrongFocus);
        window->setMenuWidget(widget);
        return widget;
    };
    QWidget *source = focusable(AddWindow(QStringLiteral("Source")));
    QWidget *disassembly = focusable(AddWindow(QStringLiteral("Disassembly")));
    QWidget *memory = focusable(AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea));
    Show();
    struct CASE
    {
        const char *Name;
        QWidget *Focus;
        bool Stepping;
        bool Halts;
    };
    // The first two cases differ only in the code window; the last two each take away one
    // condition, first the code window and then the step, and neither may halt.
    const CASE cases[] = {
        {"source window while stepping", source, true, true},
        {"disassembly window while stepping", disassembly, true, true},
        {"memory window while stepping", memory, true, false},
        {"source window with no step", source, false, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        device.SetSourceStepInProgress(c.Stepping);
        Focus(c.Focus);
        ASSERT_EQ(QApplication::focusWidget(), c.Focus);
        QTest::keyClick(c.Focus, Qt::Key_Escape);
        // Used only to look into the queue: a result other than JOB_WAIT_NONE_QUEUED means that
        // the key press queued a halt.
        const I64 halt = device.WaitForJobCompletionOrTO(JT_HALT, false, 0);
        EXPECT_EQ(halt != JOB_WAIT_NONE_QUEUED, c.Halts);
        device.SetSourceStepInProgress(false);
        // The device has no thread of its own here, so the test empties the queue itself.
        // Otherwise a halt left over from one case would be found in the next.
        device.ProcessJobQueue(); // the queued halt, if any, runs and goes
        EXPECT_EQ(device.WaitForJobCompletionOrTO(JT_HALT, false, 0), JOB_WAIT_NONE_QUEUED);
    }
    // Lets pending events run while the device and the probe, both local to this test, still
    // exist.
    DrainEvents();
}

TEST_F(MainWindowInputTest, ASecondRightClickAtTheSamePlaceShowsTheMenuAgain)
{
    CKeyWindow *window = AddWindow(QStringLiteral("Memory 1"));
    window->GetDock()->setFloating(true);
    window->GetDock()->move(300, 300);
    Show();
    window->GetDock()->show();
    ASSERT_TRUE(WaitForWindowExposed(window->GetDock()));
    QWidget *edit = window->centralWidget();
    const QPoint local(5, 5);
    for (int click = 1; click <= 2; ++click) {
        // Both events have exactly the same position. If a repeated position were taken for the
        // same click, the count would stay at 1 after the second event.
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, edit->mapToGlobal(local));
        QApplication::sendEvent(edit, &event);
        EXPECT_EQ(window->ContextMenus, click);
    }
}

TEST_F(MainWindowInputTest, OfTwoDroppedFilesOnlyTheFirstOpens)
{
    Show();
    QMimeData data;
    // The order of the list decides: the first entry is the one that must be opened, although both
    // are local files.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.vorproj")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b.elf"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Window.get(), &enter);
    // In a real drag Qt delivers the drop only after the enter event was accepted. Here both are
    // sent directly, so the acceptance is checked on its own.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Window.get(), &drop);
    EXPECT_EQ(m_Window->GetOpenFileCalls(), QStringList{"/tmp/a.vorproj"});
}

} // namespace
