// The debug-window base: identity, flags, actions, the halt refresh for the current PC only,
// update policies against tabbed docks, activation and the empty-window placeholder.
#include "gui/Window.h"
#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "gui/DockWindow.h"
#include "gui/ItemRoles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace {

// A window that counts its refreshes and can be empty.
class CCountingWindow : public CWindow
{
public:
    // Leaves the whole set-up to the base class; the overrides only record calls or return what a
    // test has set.
    CCountingWindow(QWidget *parent, const QString &name) : CWindow(parent, name) {}
    int Updates = 0;
    U64 LastPC = 0;
    bool Empty = false;
    // Does not call the base, so the count shows just whether the window decided to refresh.
    void Update(U64 newPC, U8) override
    {
        ++Updates;
        LastPC = newPC;
    }
    bool IsEmpty() const override { return Empty; }
    // An empty text means no button, so only the disconnected state offers one.
    QString GetEmptyWindowButtonText(DEBUG_STATES state) const override
    {
        return state == DEBUG_STATE_DISCONNECTED ? QStringLiteral("Connect") : QString();
    }
};

// Outlives the single test, so the fixture empties it each time.
QStringList s_Log;
void CaptureLog(const QString &text)
{
    s_Log.append(text);
}

// A device that runs no thread, and the debug log of the windows captured.
class WindowTest : public ::testing::Test
{
protected:
    WindowTest()
    {
        DEVICE_OPTIONS options;
        // Without the thread nothing changes the device's state behind a test, which sets PC,
        // connection and halt itself.
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
        GUI_WINDOW_SERVICES services;
        services.LogDebug = CaptureLog;
        GUI_SetWindowServices(services);
        s_Log.clear();
    }
    // The services are global. Putting back a default set keeps CaptureLog from receiving the
    // messages of later tests.
    ~WindowTest() override { GUI_SetWindowServices(GUI_WINDOW_SERVICES()); }

    // Windows made in a test body are locals, so they are gone before the device is destroyed.
    std::unique_ptr<CDevice> m_Device;
};

TEST_F(WindowTest, ANewWindowStartsWithItsFlagsAndFormat)
{
    CWindow window(nullptr, QStringLiteral("Watched Data 1"));
    EXPECT_EQ(window.GetFlags(), 0x4Cu);
    EXPECT_TRUE(window.IsEnabled());
    EXPECT_FALSE(window.IsActive());
    EXPECT_EQ(window.GetDisplayFormat(), Util::DISPLAY_FORMAT_DEFAULT);
    EXPECT_TRUE(window.GetFormAction(QStringLiteral("actionWinSetDisplayFormatAuto"))->isChecked());
    QWidget holder; // a parentless widget is always a window to Qt
    CWindow sub(&holder, QStringLiteral("Watched Data 1"));
    EXPECT_EQ(sub.windowType(), Qt::SubWindow);
    CWindow main(nullptr, QStringLiteral("MainWindow"));
    EXPECT_EQ(main.windowType(), Qt::Window);
    EXPECT_EQ(window.GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No data"));

    // The default export file: product, name with underscores, date as YYMMDD.
    const QString file = QStringLiteral("Telvo_Watched_Data_1_") +
                         QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".csv");
    // Only the end is compared, since the folder depends on the machine.
    EXPECT_TRUE(window.GetDefaultExportPath().endsWith(file)) << window.GetDefaultExportPath().toStdString();

    // The tool-bar flag follows into the action's check and is always announced.
    QSignalSpy flags(&window, &CWindow::FlagChanged);
    // setChecked does not emit triggered, and the count of one below shows that it announces no
    // flag. The check mark and the flag now differ on purpose.
    window.GetFormAction(QStringLiteral("actionWinShowToolbar"))->setChecked(true);
    // The flag is already clear, as 0x4C does not contain 0x800. The call must still uncheck the
    // action and emit the signal.
    window.SetFlag(WINDOW_FLAG_TOOL_BAR, false);
    EXPECT_FALSE(window.GetFormAction(QStringLiteral("actionWinShowToolbar"))->isChecked());
    // Ends the test on a wrong count, because at(0) below needs an entry.
    ASSERT_EQ(flags.count(), 1);
    EXPECT_EQ(flags.at(0).at(0).toUInt(), 0x800u);
}

TEST_F(WindowTest, OlderNamesMatchTheCurrentOneCaseSensitively)
{
    CWindow memory(nullptr, QStringLiteral("Memory 2"));
    // The window's number carries over to the older name, here without a space: "Memory 2" answers
    // to "Memory Content2".
    EXPECT_TRUE(memory.IsMatched(QStringLiteral("Memory Content2")));
    EXPECT_TRUE(memory.IsMatched(QStringLiteral("Memory2")));
    EXPECT_FALSE(memory.IsMatched(QStringLiteral("memory 2")));
    CWindow breakpoints(nullptr, QStringLiteral("Break & Tracepoints"));
    // The order counts as well, since whole lists are compared.
    EXPECT_EQ(breakpoints.GetAliasNames(),
              QStringList({"Data Breakpoints", "Breakpoints", "Breakpoints on Data", "Tracepoints",
                           "Breakpoints/Tracepoints"}));
    EXPECT_EQ(CWindow::ResolveAliasName(QStringLiteral("Threads")), QStringLiteral("Tasks"));
}

TEST_F(WindowTest, TheDisplayFormatActionRunsItsCommandBetweenTheTwoNotices)
{
    CWindow window(nullptr, QStringLiteral("Locals"));
    // The connections are direct, so the three entries are in the list when trigger() returns.
    // Moving the command before or after both notices would change their order.
    QStringList order;
    QObject::connect(&window, &CWindow::ActionTriggered, [&] { order.append("before"); });
    QObject::connect(&window, &CWindow::DisplayFormatChanged, [&] { order.append("format"); });
    QObject::connect(&window, &CWindow::ActionPerformed, [&] { order.append("after"); });
    window.GetFormAction(QStringLiteral("actionWinSetDisplayFormatHex"))->trigger();
    EXPECT_EQ(order, QStringList({"before", "format", "after"}));
    EXPECT_EQ(window.GetDisplayFormat(), Util::DISPLAY_FORMAT_HEX);
    EXPECT_TRUE(window.GetFormAction(QStringLiteral("actionWinSetDisplayFormatHex"))->isChecked());
}

TEST_F(WindowTest, AHaltRefreshesOnlyForTheCurrentPC)
{
    CCountingWindow window(nullptr, QStringLiteral("Locals"));
    // Takes visibility out of the decision, as this window is not shown.
    window.SetUpdatePolicy(UPDATE_ALWAYS);
    m_Device->SetExecPC(0x1000, 0);
    // The core's alignment (2 without a plug-in): 0x1001 is the same instruction.
    window.OnDeviceHaltDone(0x1001, HALT_REASONS(0));
    EXPECT_EQ(window.Updates, 1);
    EXPECT_TRUE(s_Log.isEmpty());
    // 0x1002 is the next aligned address after 0x1000, so the halt is out of date and the count
    // stays at 1.
    window.OnDeviceHaltDone(0x1002, HALT_REASONS(0));
    EXPECT_EQ(window.Updates, 1);
    // The text is compared whole, so a change of wording in the window must be made here too.
    EXPECT_EQ(s_Log, QStringList({"Not updating window Locals as PC is superseeded"}));
    window.OnDeviceStepped(0x2000); // stale, without the message
    EXPECT_EQ(s_Log.size(), 1);
    EXPECT_EQ(window.Updates, 1);
    // Two unknown PCs count as equal.
    m_Device->SetExecPC(0x1000, 1);
    window.OnDeviceSetExecStateDone(~0ull, 1, 0, 0);
    EXPECT_EQ(window.Updates, 2);
}

TEST_F(WindowTest, UpdatePoliciesAgainstADockTabbedBehindAnother)
{
    QMainWindow main;
    main.resize(800, 600);
    // Qt's parent chain owns what is made here: the main window the dock, the dock its window.
    // Nothing needs deleting.
    auto makeDock = [&](const QString &name) {
        auto *dock = new CDockWindow(&main);
        dock->setObjectName(name);
        auto *window = new CCountingWindow(dock, name);
        dock->setWidget(window);
        main.addDockWidget(Qt::BottomDockWidgetArea, dock);
        return std::pair{dock, window};
    };
    auto [behindDock, behind] = makeDock(QStringLiteral("Registers 1"));
    auto [frontDock, front] = makeDock(QStringLiteral("Locals"));
    // The order matters: the docks must share a tab bar before raise() can choose the one in
    // front.
    main.tabifyDockWidget(behindDock, frontDock);
    frontDock->raise();
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main));
    // Qt moves a dock behind another tab to negative coordinates, but only once the layout has
    // run, hence the wait. The dock is captured by an initializer because a structured binding
    // cannot be captured directly in C++17.
    ASSERT_TRUE(QTest::qWaitFor([dock = behindDock] { return dock->x() < 0 || dock->y() < 0; },
                                telvo_test::ScaledMs(10000)))
        << "the tab behind is not parked off the area";
    EXPECT_TRUE(front->IsVisible());
    EXPECT_FALSE(behind->IsVisible());
    // Obscured is not closed: the window behind the tab still counts as open, and the policies
    // below turn on that difference.
    EXPECT_TRUE(behind->IsObscured());
    EXPECT_TRUE(behind->IsOpen());
    EXPECT_EQ(CDockWindow::GetShownTabSibling(behindDock), frontDock);

    m_Device->SetExecPC(0x400, 0);
    const struct
    {
        // The expected counts show the three policies apart: behind a tab, "when visible" gives 0
        // and "when open" 1; closed, "when open" gives 0 and "always" still 1.
        int Policy;
        bool Closed;
        int Updates;
    } cases[] = {{UPDATE_WHEN_VISIBLE, false, 0},
                 {UPDATE_WHEN_OPEN, false, 1},
                 {UPDATE_WHEN_OPEN, true, 0},
                 {UPDATE_ALWAYS, true, 1}};
    for (const auto &c : cases) {
        // Hiding the dock is what closes the window here.
        behindDock->setVisible(!c.Closed);
        if (!c.Closed) {
            // Showing the dock can change which tab is in front, so the arrangement is made again
            // and awaited before the window is judged.
            main.tabifyDockWidget(behindDock, frontDock);
            frontDock->raise();
            ASSERT_TRUE(QTest::qWaitFor([dock = behindDock] { return dock->x() < 0 || dock->y() < 0; },
                                        telvo_test::ScaledMs(10000)))
                << "the tab behind is not parked off the area";
        }
        // Each case counts from zero, whatever the one before did.
        behind->Updates = 0;
        behind->SetUpdatePolicy(c.Policy);
        // The halt address equals the device's PC, so only the policy decides about the refresh.
        behind->OnDeviceHaltDone(0x400, HALT_REASONS(0));
        EXPECT_EQ(behind->Updates, c.Updates) << c.Policy << " closed " << c.Closed;
    }
}

// A window whose content covers it completely (a table view, as most windows have) is shown as
// much as one whose own area shows: only a dock parked behind another tab is not visible.
TEST_F(WindowTest, AWindowCoveredByItsOwnContentCountsAsVisible)
{
    QMainWindow main;
    main.resize(800, 600);
    main.setCentralWidget(new QLabel(QStringLiteral("source")));
    auto makeDock = [&](const QString &name) {
        auto *dock = new CDockWindow(&main);
        dock->setObjectName(name);
        auto *window = new CCountingWindow(dock, name);
        auto *content = new QTreeView(window);
        // Opaque content leaves no part of the window's own area showing. A test of that area
        // alone would take the front window for a hidden one.
        content->setAutoFillBackground(true);
        window->setCentralWidget(content);
        dock->setWidget(window);
        main.addDockWidget(Qt::BottomDockWidgetArea, dock);
        return std::pair{dock, window};
    };
    auto [behindDock, behind] = makeDock(QStringLiteral("Registers 1"));
    auto [frontDock, front] = makeDock(QStringLiteral("RTOS"));
    main.tabifyDockWidget(behindDock, frontDock);
    frontDock->raise();
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitFor([dock = behindDock] { return dock->x() < 0 || dock->y() < 0; },
                                telvo_test::ScaledMs(10000)));
    EXPECT_TRUE(front->IsVisible());
    EXPECT_FALSE(front->IsObscured());
    EXPECT_FALSE(behind->IsVisible());
    EXPECT_TRUE(behind->IsObscured());
    m_Device->SetExecPC(0x400, 0);
    // The strictest of the policies used here, so the refresh proves that the halt path also sees
    // the window as visible.
    front->SetUpdatePolicy(UPDATE_WHEN_VISIBLE);
    front->OnDeviceHaltDone(0x400, HALT_REASONS(0));
    EXPECT_EQ(front->Updates, 1);
    // Closed, it is neither.
    frontDock->hide();
    // Both are false for a closed window, while one behind a tab is still open.
    EXPECT_FALSE(front->IsVisible());
    EXPECT_FALSE(front->IsOpen());
}

TEST_F(WindowTest, AnEmptyWindowShowsThePlaceholderOfEachDebugState)
{
    QMainWindow main;
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Locals"));
    auto *window = new CCountingWindow(dock, QStringLiteral("Locals"));
    auto *content = new QLabel(QStringLiteral("content"), window);
    window->setCentralWidget(content);
    dock->setWidget(window);
    main.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window->Empty = true;
    // Setting the field tells the window nothing, so the test emits the change itself.
    emit window->ContentChanged();
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main));

    // A null Button means that the button must be hidden. " Connect " is the text from the
    // override with a space on either side.
    const struct
    {
        bool Connected;
        bool Halted;
        const char *Text;
        const char *Button;
    } cases[] = {{false, false, "No target connection", " Connect "},
                 {true, false, "Program running", nullptr},
                 {true, true, "No data", nullptr}};
    for (const auto &c : cases) {
        m_Device->SetConnected(c.Connected);
        m_Device->SetHalted(c.Halted);
        // Paints at once, so the checks need no pass through the event loop after the device's
        // state has changed.
        window->repaint();
        EXPECT_TRUE(window->GetEmptyWindowArea()->isVisible()) << c.Text;
        EXPECT_FALSE(content->isVisible());
        EXPECT_EQ(window->GetEmptyWindowLabel()->text(), QLatin1String(c.Text));
        EXPECT_EQ(window->GetEmptyWindowButton()->isVisible(), c.Button != nullptr) << c.Text;
        if (c.Button)
            EXPECT_EQ(window->GetEmptyWindowButton()->text(), QLatin1String(c.Button));
    }
    // Clear is offered only with content.
    EXPECT_FALSE(window->GetFormAction(QStringLiteral("actionWinClear"))->isVisible());
    // The device is still connected and halted from the last case, so only the content decides
    // now.
    window->Empty = false;
    emit window->ContentChanged();
    window->repaint();
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(window->GetEmptyWindowArea()->isVisible());
    EXPECT_TRUE(window->GetFormAction(QStringLiteral("actionWinClear"))->isVisible());
    // The loop left the device connected; this returns it to the unconnected state before the
    // window and the fixture go away.
    m_Device->SetConnected(false);
}

TEST_F(WindowTest, ActivationOnHaltEndsAfterAResumeUnlessAStepFollows)
{
    CCountingWindow window(nullptr, QStringLiteral("Locals"));
    window.SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    QSignalSpy activation(&window, &CWindow::ActivationChanged);
    // No PC is set on the device beforehand: this test looks at activation, not at refreshes.
    window.OnDeviceHaltDone(0x10, HALT_REASONS(0));
    EXPECT_TRUE(window.IsActive());
    window.OnDeviceResumeDone(RESUME_MODES(0));
    // A resume only starts a delay, so single steps do not make the window flicker between active
    // and inactive.
    EXPECT_TRUE(window.IsDeactivateTimerActive());
    window.OnDeviceStepped(0x12); // within the delay: stays active
    EXPECT_FALSE(window.IsDeactivateTimerActive());
    // Still the one signal from the first halt: resume and step together changed nothing visible
    // from outside.
    EXPECT_EQ(activation.count(), 1);
    // This time no step follows, so the timer runs out and gives the second signal.
    window.OnDeviceResumeDone(RESUME_MODES(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.IsActive(); }, telvo_test::ScaledMs(10000)));
    EXPECT_EQ(activation.count(), 2);
}

TEST_F(WindowTest, ScrollingActsOnlyWithOneOrTwoScrollBars)
{
    CWindow window(nullptr, QStringLiteral("Locals"));
    QList<QScrollBar *> bars;
    for (int i = 0; i < 3; ++i) {
        // The window is the parent, which is how it can find the bars.
        auto *bar = new QScrollBar(Qt::Horizontal, &window);
        bar->setRange(0, 100);
        bar->setValue(50);
        bars.append(bar);
    }
    window.ScrollToLeft();
    for (QScrollBar *bar : bars)
        EXPECT_EQ(bar->value(), 50);
    // Deleting a bar also removes it from its parent, so the window is left with two and the same
    // call now takes effect.
    delete bars.takeLast();
    window.ScrollToLeft();
    for (QScrollBar *bar : bars)
        EXPECT_EQ(bar->value(), 0);
}

TEST_F(WindowTest, ClearAsksFirstAndGoesOnOnlyForYes)
{
    CCountingWindow window(nullptr, QStringLiteral("Locals"));
    QSignalSpy cleared(&window, &CWindow::ContentChanged);
    // Must exist before the action is triggered: the modal dialog would otherwise block the test.
    CModalAnswers answers;
    // Closes the question without a yes, so no content change may follow.
    answers.OnDialog = [](QDialog *dialog) { dialog->reject(); };
    window.GetFormAction(QStringLiteral("actionWinClear"))->trigger();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(cleared.count(), 0);
    // Without the flag the question is skipped: the dialog count stays at 1 while the clear goes
    // through.
    window.SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, false);
    window.GetFormAction(QStringLiteral("actionWinClear"))->trigger();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(cleared.count(), 1);
}

} // namespace
