/*
 * Builds a main window together with the debug windows its factory creates, then checks their
 * docks, names, lists and actions against a table of expectations. The fixture installs the
 * factory before it makes the window, because the debug windows are created while the main window
 * is constructed. Removed windows and docks are deleted through the event queue, so a test flushes
 * the deferred deletions before it looks at the pointers. A test that needs a differently built
 * main window first destroys the fixture's one and resets the action registry, in that order.
 */
#include "mainwindow/DebugWindowsFixture.h"

#include "commands/console/ConsoleWindow.h"

#include <QAction>
#include <QMetaType>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace {

// The same id stands in the owner table of the action test, where it is the one row expected to be
// enabled.
const int ACTION_ID_DATA_GRAPH_ADD = 337;

// A text as a label shows it: a single "&" marks the mnemonic and is not drawn, "&&" is one "&".
QString ShownText(const QString &text)
{
    // "Data Sam&pling" becomes "Data Sampling" and "Break && Tracepoints" becomes "Break &
    // Tracepoints".
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // The character after an ampersand is appended unexamined, which is how "&&" yields one
        // "&" instead of starting a second mnemonic. The bound keeps an ampersand at the very end
        // as text and prevents a read past it.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The values are Qt's own dock areas, so they compare directly as integers with what
// dockWidgetArea returns. CENTRAL marks a window that has no dock at all.
enum EXPECTED_PLACE
{
    LEFT = Qt::LeftDockWidgetArea,
    RIGHT = Qt::RightDockWidgetArea,
    BOTTOM = Qt::BottomDockWidgetArea,
    CENTRAL = 0,
};

// One row of the expectation table. Rows must stay in creation order, since a row's index gives
// the window's position in the main window's list.
struct EXPECTED_WINDOW
{
    const char *Name;
    EXPECTED_PLACE Place;
    // Must not be null: the test reads the first character to tell whether there is an action to
    // look up.
    const char *ShowAction; // "" for none
    // Compared with the dock's hidden flag, so it has no effect in a CENTRAL row.
    bool ShownAtFirstStart;
};

// The debug windows in creation order with their docks' areas as the form places them and
// their View-menu actions; the first start shows the first register and memory windows, the
// console and the functions window.
const EXPECTED_WINDOW EXPECTED_WINDOWS[] = {
    {"Call Stack", RIGHT, "actionWindowShowCallStack", false},
    {"Registers 1", RIGHT, "", true},
    {"Source Files", LEFT, "actionWindowShowSrcFiles", false},
    {"Disassembly", RIGHT, "actionWindowShowDisassembly", false},
    {"Source", CENTRAL, "", true},
    {"Break & Tracepoints", LEFT, "actionWindowShowBreakpoints", false},
    {"Memory 1", RIGHT, "", true},
    {"Global Data", RIGHT, "actionWindowShowGlobalData", false},
    {"Local Data", RIGHT, "actionWindowShowLocalData", false},
    {"Watched Data 1", RIGHT, "", false},
    {"Functions", LEFT, "actionWindowShowFunctions", true},
    {"Call Graph", LEFT, "actionWindowShowCallGraph", false},
    {"Memory Usage", LEFT, "actionWindowShowMemoryUsage", false},
    {"Code Profile", LEFT, "actionWindowShowCodeProfile", false},
    {"Instruction Trace", LEFT, "actionWindowShowInstTrace", false},
    {"Terminal", BOTTOM, "actionWindowShowTerminal", false},
    {"Data Sampling", BOTTOM, "actionWindowShowDataGraph", false},
    {"Power Sampling", BOTTOM, "actionWindowShowPowerGraph", false},
    {"Timeline", BOTTOM, "actionWindowShowTimeline", false},
    {"Find Results", RIGHT, "actionWindowShowFindResults", false},
    {"Console", BOTTOM, "actionWindowShowConsole", true},
    {"RTOS", RIGHT, "actionWindowShowOS", false},
};

using DebugWindowsTest = DebugWindowsFixture;

TEST_F(DebugWindowsTest, TheWindowsExistInTableOrderInTheirHiddenDocks)
{
    const QList<CWindow *> &windows = m_Window->GetWindows();
    // The main window is the first entry of its own list, so 22 rows need 23 windows and row i is
    // found at index i + 1: the console, row 20, is windows[21]. A wrong count ends the test here
    // because the loop indexes the list by row.
    ASSERT_EQ(windows.size(), 1 + int(std::size(EXPECTED_WINDOWS)));
    EXPECT_EQ(windows.first(), m_Window.get());
    for (int i = 0; i < int(std::size(EXPECTED_WINDOWS)); ++i) {
        const EXPECTED_WINDOW &expected = EXPECTED_WINDOWS[i];
        CWindow *window = windows[i + 1];
        SCOPED_TRACE(expected.Name);
        EXPECT_EQ(window->GetName(), QLatin1String(expected.Name));
        CDockWindow *dock = DockOf(window);
        // The source window sits inside the central widget, so the dock checks below would have
        // nothing to look at.
        if (expected.Place == CENTRAL) {
            EXPECT_EQ(dock, nullptr);
            EXPECT_TRUE(m_Window->centralWidget()->isAncestorOf(window));
            continue;
        }
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), QLatin1String(expected.Name));
        // The title may carry an escaped ampersand while the object name is plain text, so only
        // the title goes through ShownText.
        EXPECT_EQ(ShownText(dock->windowTitle()), QLatin1String(expected.Name));
        EXPECT_EQ(int(m_Window->dockWidgetArea(dock)), int(expected.Place));
        // The main window is not shown in this test, so isVisible would be false for every dock;
        // isHidden tells the docks that were explicitly hidden from those that will appear with
        // the window.
        EXPECT_EQ(dock->isHidden(), !expected.ShownAtFirstStart);
        EXPECT_EQ(dock->widget(), window);
        if (expected.ShowAction[0]) {
            QAction *show = m_Window->findChild<QAction *>(QLatin1String(expected.ShowAction),
                                                           Qt::FindDirectChildrenOnly);
            ASSERT_NE(show, nullptr);
            EXPECT_EQ(m_Window->GetShowWindowActions().value(show), window);
        }
    }
    // The probe's control panel has an entry without a window.
    QAction *panel = Form().actionWindowShowVortaCtrlPanel;
    // Membership is checked separately because value() also returns null for a key that is absent.
    EXPECT_TRUE(m_Window->GetShowWindowActions().contains(panel));
    EXPECT_EQ(m_Window->GetShowWindowActions().value(panel), nullptr);
    EXPECT_EQ(Form().actionWindowShowDataGraph->text(), QStringLiteral("Data Sam&pling"));
    EXPECT_EQ(Form().actionWindowShowPowerGraph->statusTip(), QStringLiteral("Show Power Sampling Window"));
    // The console is the real one.
    EXPECT_EQ(windows[21], CConsoleWindow::GetConsole());
}

TEST_F(DebugWindowsTest, TheBreakpointTabShowsOneAmpersand)
{
    CWindow *breakpoints = m_Window->GetDebugWindow(DEBUG_WINDOW_BREAKPOINTS);
    CWindow *srcFiles = m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE_FILES);
    // Qt takes a single "&" in a tab text as a mnemonic mark, so the title doubles it; the object
    // name is not drawn and keeps one.
    EXPECT_EQ(DockOf(breakpoints)->windowTitle(), QStringLiteral("Break && Tracepoints"));
    EXPECT_EQ(DockOf(breakpoints)->objectName(), QStringLiteral("Break & Tracepoints"));
    ShowAndWaitForInit();
    DockOf(breakpoints)->show();
    DockOf(srcFiles)->show();
    // Runs the event loop so that the dock layout can set up its tab bar before the tabs are read.
    QTest::qWait(50);
    // The left docks are one tab stack: two shown members give a tab bar.
    EXPECT_TRUE(m_Window->tabifiedDockWidgets(DockOf(breakpoints)).contains(DockOf(srcFiles)));
    QStringList shownTabs;
    // The tab bars belong to the dock layout and have no accessor, so the texts of every bar below
    // the main window are collected.
    for (QTabBar *bar : m_Window->findChildren<QTabBar *>()) {
        for (int i = 0; i < bar->count(); ++i)
            shownTabs.append(ShownText(bar->tabText(i)));
    }
    EXPECT_TRUE(shownTabs.contains(QStringLiteral("Break & Tracepoints")))
        << shownTabs.join(u'|').toStdString();
    EXPECT_TRUE(shownTabs.contains(QStringLiteral("Source Files"))) << shownTabs.join(u'|').toStdString();
}

TEST_F(DebugWindowsTest, AFourthMemoryWindowGetsAHiddenRightDock)
{
    m_Window->AddMemoryWindow();
    m_Window->AddMemoryWindow();
    // The main window starts with one memory window, so two additions make three.
    ASSERT_EQ(m_Window->GetMemoryWindows().size(), 3);
    CWindow *fourth = m_Window->AddMemoryWindow();
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->GetName(), QStringLiteral("Memory 4"));
    ASSERT_NE(DockOf(fourth), nullptr);
    EXPECT_EQ(DockOf(fourth)->objectName(), QStringLiteral("Memory 4"));
    EXPECT_EQ(DockOf(fourth)->windowTitle(), QStringLiteral("Memory 4"));
    EXPECT_EQ(m_Window->dockWidgetArea(DockOf(fourth)), Qt::RightDockWidgetArea);
    EXPECT_TRUE(DockOf(fourth)->isHidden());
    EXPECT_EQ(m_Window->GetWindows().last(), fourth);
    EXPECT_TRUE(m_Window->GetDockWindows().contains(DockOf(fourth)));
}

TEST_F(DebugWindowsTest, RemovingTheSecondOfThreeRenamesTheOthers)
{
    CWindow *first = m_Window->GetMemoryWindows().first();
    // QPointer turns null when its object is destroyed, which lets the test see the deletion of
    // both the window and its dock.
    QPointer<CWindow> second = m_Window->AddMemoryWindow();
    CWindow *third = m_Window->AddMemoryWindow();
    QPointer<CDockWindow> secondDock = DockOf(second);
    m_Window->RemoveMemoryWindow(second);
    // Without this the removed window and its dock would still exist, and the two null checks
    // would fail.
    FlushDeletes();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(secondDock.isNull());
    EXPECT_EQ(m_Window->GetMemoryWindows(), (QList<CWindow *>{first, third}));
    EXPECT_FALSE(m_Window->GetWindows().contains(second.data()));
    EXPECT_EQ(first->GetName(), QStringLiteral("Memory 1"));
    // Numbers follow the position in the list: with the second gone, the third moves up and takes
    // its name, and its dock's object name changes with it.
    EXPECT_EQ(third->GetName(), QStringLiteral("Memory 2"));
    EXPECT_EQ(DockOf(third)->objectName(), QStringLiteral("Memory 2"));
    // The title given at creation stays.
    EXPECT_EQ(DockOf(third)->windowTitle(), QStringLiteral("Memory 3"));
}

TEST_F(DebugWindowsTest, ClosedWindowsLeaveTheirListsButTheLastOneStays)
{
    ShowAndWaitForInit();
    // Closing reaches the main window through its WindowClosed broadcast.
    QPointer<CWindow> secondWatch = m_Window->AddWatchWindow();
    QPointer<CDockWindow> secondWatchDock = DockOf(secondWatch);
    emit m_Window->WindowClosed(secondWatch);
    FlushDeletes();
    EXPECT_TRUE(secondWatch.isNull());
    EXPECT_TRUE(secondWatchDock.isNull());
    EXPECT_EQ(m_Window->GetWatchWindows().size(), 1);

    CWindow *lastMemory = m_Window->GetMemoryWindows().first();
    m_Window->AddMemoryWindow();
    m_Window->AddMemoryWindow();
    // The higher index goes first: closing the window at index 1 would shorten the list to two and
    // leave index 2 out of range.
    emit m_Window->WindowClosed(m_Window->GetMemoryWindows().at(2));
    emit m_Window->WindowClosed(m_Window->GetMemoryWindows().at(1));
    FlushDeletes();
    // Only one memory window is left now, so this close must change nothing: the window keeps its
    // list entry and its dock, and the current index is 0.
    emit m_Window->WindowClosed(lastMemory);
    FlushDeletes();
    EXPECT_EQ(m_Window->GetMemoryWindows(), QList<CWindow *>{lastMemory});
    EXPECT_EQ(m_Window->GetCurMemoryWindow(), 0);
    EXPECT_TRUE(m_Window->GetWindows().contains(lastMemory));
    ASSERT_NE(DockOf(lastMemory), nullptr);

    // The same rule for a kind that had a single window from the start; its name stays too.
    CWindow *registers = m_Window->GetRegisterWindows().first();
    emit m_Window->WindowClosed(registers);
    FlushDeletes();
    EXPECT_EQ(m_Window->GetRegisterWindows(), QList<CWindow *>{registers});
    EXPECT_EQ(registers->GetName(), QStringLiteral("Registers 1"));
}

TEST_F(DebugWindowsTest, TheWindowsOwnTheActionsOfTheirRows)
{
    EXPECT_TRUE(ACTION_GetUnlinkedNames().isEmpty()) << ACTION_GetUnlinkedNames().join(u' ').toStdString();
    // Rows of the user-action table by the window they serve.
    const struct
    {
        int Id;
        DEBUG_WINDOW_KINDS Owner;
    } rows[] = {
        {359, DEBUG_WINDOW_BREAKPOINTS},   {386, DEBUG_WINDOW_BREAKPOINTS},  {277, DEBUG_WINDOW_SOURCE},
        {302, DEBUG_WINDOW_DISASSEMBLY},   {318, DEBUG_WINDOW_CALL_GRAPH},   {323, DEBUG_WINDOW_INST_TRACE},
        {337, DEBUG_WINDOW_DATA_SAMPLING}, {339, DEBUG_WINDOW_CODE_PROFILE}, {355, DEBUG_WINDOW_CALL_STACK},
        {387, DEBUG_WINDOW_FIND_RESULTS},  {393, DEBUG_WINDOW_SOURCE_FILES}, {394, DEBUG_WINDOW_MEMORY_USAGE},
        {253, DEBUG_WINDOW_TERMINAL},      {264, DEBUG_WINDOW_WATCH},
    };
    for (const auto &row : rows) {
        QAction *action = ACTION_GetQAction(row.Id);
        ASSERT_NE(action, nullptr) << row.Id;
        // A QAction is destroyed with its parent, so the parent decides how long the command's
        // action lives.
        EXPECT_EQ(action->parent(), m_Window->GetDebugWindow(row.Owner)) << row.Id;
        // A window whose class is not built yet offers its commands as unavailable, except
        // DataGraph.Add, which the main window keeps available (a selection presets it).
        EXPECT_EQ(ACTION_IsEnabled(row.Id), row.Id == ACTION_ID_DATA_GRAPH_ADD) << row.Id;
    }
}

TEST_F(DebugWindowsTest, WithoutAFactoryTheFormKeepsItsDocks)
{
    // The fixture's window goes before the registry is emptied, so the bare window registers its
    // actions afresh.
    m_Window.reset();
    ACTION_ResetRegistry();
    // Declared before the bare window, so it outlives it and then puts the fixture's factory back.
    CDebugWindowFactoryScope none(nullptr);
    CMainWindow bare;
    EXPECT_EQ(bare.GetWindows(), QList<CWindow *>{&bare});
    // These docks come from the form alone; with no debug window to take them over they also keep
    // the form's object names, as the next check shows.
    EXPECT_EQ(bare.GetDockWindows().size(), 19);
    EXPECT_EQ(bare.GetForm().dockWidgetBreakpoints->objectName(), QStringLiteral("dockWidgetBreakpoints"));
}

// A style whose separator between docks is drawn with a visible mark, or not at all.
class CSeparatorStyle : public QProxyStyle
{
public:
    // The proxy style takes ownership of the Fusion style, which gives the same base look on every
    // platform.
    explicit CSeparatorStyle(bool visible)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_Visible(visible)
    {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Everything except the dock separator is drawn by the base style.
        if (element != PE_IndicatorDockWidgetResizeHandle)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A single black pixel in the middle is the whole difference between the two variants;
        // without it the separator leaves no trace.
        if (m_Visible)
            painter->fillRect(QRect(option->rect.center(), QSize(1, 1)), Qt::black);
    }

private:
    bool m_Visible;
};

TEST_F(DebugWindowsTest, AStyleWithoutDockSeparatorsGetsOneSeparatorRule)
{
    const QString rule = QStringLiteral("QMainWindow::separator:vertical");
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "visible separator" : "no separator");
        // Each pass needs a window that has not been shown yet, because the separator rule is
        // added at the first showing.
        m_Window.reset();
        ACTION_ResetRegistry();
        ACTION_RegisterAppServices();
        m_Window = std::make_unique<CMainWindow>();
        CSeparatorStyle style(visible);
        DockOf(m_Window->GetDebugWindow(DEBUG_WINDOW_CONSOLE))->setStyle(&style);
        // Taken before the window is shown, so that rules already in the sheet do not count as the
        // new one.
        const QString before = m_Window->styleSheet();
        ShowAndWaitForInit();
        if (visible)
            EXPECT_EQ(m_Window->styleSheet(), before);
        else
            EXPECT_EQ(m_Window->styleSheet().count(rule), before.count(rule) + 1);
        // setStyle does not take ownership, and the style is a local of this pass, so the window
        // using it has to be destroyed first.
        m_Window.reset();
    }
}

TEST_F(DebugWindowsTest, QueuedSignalsCarryLocationsByValue)
{
    // A queued connection copies its arguments by means of their registered meta types; a type Qt
    // cannot find by name cannot be delivered that way.
    for (const char *name :
         {"CSrcLoc", "QSrcLoc", "ELF_SYM_HANDLE", "ELF_SYM_LOC", "ELF_SYM_LOCS", "U64", "I64", "U32",
          "DEVICE_JOB", "CWatchpoint", "CCallFrame", "QAddrRanges", "QMemBlocks"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
    // A name with "&" would give the receiver a copy under a reference's name.
    for (const char *name : {"CCallFrame&", "ELF_SYM_LOC&", "DEVICE_JOB&", "QStringList&"})
        EXPECT_FALSE(QMetaType::fromName(name).isValid()) << name;
}

} // namespace
