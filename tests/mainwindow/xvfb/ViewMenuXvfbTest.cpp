// The View menu and its Alt+Shift keys driven by real input through the X server: clicks on the
// menu bar's View title and on each window entry, a click on a dock's × and the keys of the
// window entries each show and raise their window. Saves the picture with three windows shown.

#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/XTestInput.h"
#include "mainwindow/DebugWindowsFixture.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/CallStackWindow.h"

#include <QAbstractButton>
#include <QHash>
#include <QMenu>
#include <QMenuBar>

namespace {

CWindow *MakeCallStackWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallStackWindow(parent);
}

// The View entries, their windows and their keys (Shift+Alt and the letter) as the product's
// command table gives them.
struct VIEW_KEY
{
    QAction *MainWindowForm::*Action;
    const char *Window;
    char Key;
};
const VIEW_KEY VIEW_KEYS[] = {
    {&MainWindowForm::actionWindowShowBreakpoints, "Break & Tracepoints", 'b'},
    {&MainWindowForm::actionWindowShowCallStack, "Call Stack", 'k'},
    {&MainWindowForm::actionWindowShowDisassembly, "Disassembly", 'd'},
    {&MainWindowForm::actionWindowShowGlobalData, "Global Data", 'g'},
    {&MainWindowForm::actionWindowShowLocalData, "Local Data", 'l'},
    {&MainWindowForm::actionWindowShowTerminal, "Terminal", 't'},
    {&MainWindowForm::actionWindowShowCodeProfile, "Code Profile", 'p'},
    {&MainWindowForm::actionWindowShowDataGraph, "Data Sampling", 'y'},
    {&MainWindowForm::actionWindowShowInstTrace, "Instruction Trace", 'i'},
    {&MainWindowForm::actionWindowShowPowerGraph, "Power Sampling", 'a'},
    {&MainWindowForm::actionWindowShowTimeline, "Timeline", 'n'},
    {&MainWindowForm::actionWindowShowCallGraph, "Call Graph", 'h'},
    {&MainWindowForm::actionWindowShowFindResults, "Find Results", 'e'},
    {&MainWindowForm::actionWindowShowFunctions, "Functions", 'f'},
    {&MainWindowForm::actionWindowShowMemoryUsage, "Memory Usage", 's'},
    {&MainWindowForm::actionWindowShowSrcFiles, "Source Files", 'u'},
    {&MainWindowForm::actionWindowShowConsole, "Console", 'c'},
};

class ViewMenuXvfbTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        // The program's windows: the real call stack and console, stand-ins for the others.
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, MakeCallStackWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
        ShowAndWaitForInit();
        // The keys go to the window under the pointer and with the input focus.
        m_Input.MoveTo(m_Window->mapToGlobal(m_Window->rect().center()));
        m_Window->activateWindow();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return m_Window->isActiveWindow(); }, telvo_test::ScaledMs(10000)));
    }
    void TearDown() override
    {
        DebugWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_STACK, nullptr);
        CCallStack::GetInstance()->Clear();
    }
    CWindow *Named(const char *name) const { return FindListedWindow(m_Window.get(), QLatin1String(name)); }
    // Opens the View menu by a click on its title in the menu bar.
    ::testing::AssertionResult OpenViewMenu()
    {
        QMenuBar *bar = m_Window->menuBar();
        QMenu *view = Form().menuView;
        const QRect title = bar->actionGeometry(view->menuAction());
        if (title.isEmpty())
            return ::testing::AssertionFailure() << "no View title in the menu bar";
        m_Input.Click(bar->mapToGlobal(title.center()));
        if (!QTest::qWaitFor([view] { return view->isVisible(); }, telvo_test::ScaledMs(10000)))
            return ::testing::AssertionFailure() << "the View menu did not open";
        QTest::qWait(100); // the menu is laid out and mapped
        return ::testing::AssertionSuccess();
    }
    // A click on an entry of an open menu.
    ::testing::AssertionResult ClickEntry(QMenu *menu, QAction *entry)
    {
        const QRect place = menu->actionGeometry(entry);
        if (place.isEmpty())
            return ::testing::AssertionFailure()
                   << entry->objectName().toStdString() << " is not in the menu";
        m_Input.Click(menu->mapToGlobal(place.center()));
        return ::testing::AssertionSuccess();
    }
    void CloseEveryDock()
    {
        for (CDockWindow *dock : m_Window->GetDockWindows())
            dock->hide();
        QTest::qWait(50);
    }

    CXTestInput m_Input;
};

TEST_F(ViewMenuXvfbTest, ClicksOnTheViewMenuAndItsKeysShowAndRaiseTheWindows)
{
    ASSERT_NE(qobject_cast<CCallStackWindow *>(Named("Call Stack")), nullptr);
    // The console is shown at the first start: its × closes it, its View entry brings it back.
    CWindow *console = Named("Console");
    ASSERT_TRUE(IsWindowShownInFront(console));
    auto *cross = DockOf(console)->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_NE(cross, nullptr);
    ASSERT_TRUE(cross->isVisible());
    m_Input.Click(cross->mapToGlobal(cross->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !DockOf(console)->isVisible(); }, telvo_test::ScaledMs(10000)));

    // Every entry, one after the other, by clicks: each window comes to the front of its area.
    for (const VIEW_KEY &entry : VIEW_KEYS) {
        SCOPED_TRACE(entry.Window);
        CWindow *window = Named(entry.Window);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(OpenViewMenu());
        ASSERT_TRUE(ClickEntry(Form().menuView, Form().*entry.Action));
        EXPECT_TRUE(
            QTest::qWaitFor([window] { return IsWindowShownInFront(window); }, telvo_test::ScaledMs(10000)));
        EXPECT_FALSE(Form().menuView->isVisible());
    }

    // The View menu's Memory submenu: its New entry shows a second memory window.
    ASSERT_EQ(m_Window->GetMemoryWindows().size(), 1);
    ASSERT_TRUE(OpenViewMenu());
    QMenu *memoryMenu = Form().actionWindowShowMemory->menu();
    ASSERT_NE(memoryMenu, nullptr);
    ASSERT_TRUE(ClickEntry(Form().menuView, Form().actionWindowShowMemory));
    ASSERT_TRUE(
        QTest::qWaitFor([memoryMenu] { return memoryMenu->isVisible(); }, telvo_test::ScaledMs(10000)));
    QTest::qWait(100);
    ASSERT_TRUE(ClickEntry(memoryMenu, Form().actionWindowNewMemoryWindow));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_Window->GetMemoryWindows().size() == 2; },
                                telvo_test::ScaledMs(10000)));
    EXPECT_TRUE(QTest::qWaitFor([this] { return IsWindowShownInFront(m_Window->GetMemoryWindows()[1]); },
                                telvo_test::ScaledMs(10000)));

    // The keys: every window closed, then Shift+Alt and the entry's letter.
    CloseEveryDock();
    m_Input.MoveTo(m_Window->mapToGlobal(m_Window->rect().center()));
    for (const VIEW_KEY &entry : VIEW_KEYS) {
        SCOPED_TRACE(std::string(entry.Window) + " Shift+Alt+" + entry.Key);
        CWindow *window = Named(entry.Window);
        m_Input.KeyChord({XTEST_KEY_SHIFT_L, XTEST_KEY_ALT_L, XTEST_KEYSYM(entry.Key)});
        EXPECT_TRUE(
            QTest::qWaitFor([window] { return IsWindowShownInFront(window); }, telvo_test::ScaledMs(10000)));
    }

    // The picture: the real call stack in front of the local data on the right, the console below.
    for (const char key : {'l', 'c', 'k'})
        m_Input.KeyChord({XTEST_KEY_SHIFT_L, XTEST_KEY_ALT_L, XTEST_KEYSYM(key)});
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("view-menu-windows"));
    EXPECT_FALSE(shot.Picture.isNull());
    for (const char *name : {"Call Stack", "Console"})
        EXPECT_TRUE(IsWindowShownInFront(Named(name))) << name;
}

// The View menu as the user sees it after a click on its title: each group of window entries
// under its drawn label, the labels in order from the top.
TEST_F(ViewMenuXvfbTest, TheOpenViewMenuDrawsItsSectionLabels)
{
    ASSERT_TRUE(OpenViewMenu());
    QMenu *view = Form().menuView;
    const SCREEN_SHOT shot = TakeScreenShot(view, QStringLiteral("view-menu-open"));
    ASSERT_FALSE(shot.Picture.isNull());
    // The menu's background: the colour most of its pixels have.
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.Picture.height(); ++y)
        for (int x = 0; x < shot.Picture.width(); ++x)
            ++counts[shot.Picture.pixel(x, y)];
    QRgb common = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(common))
            common = it.key();
    const QColor background(common);
    int lastTop = -1;
    for (const char *label : {"General", "Advanced", "Static", "Information"}) {
        SCOPED_TRACE(label);
        auto *section = view->findChild<QWidget *>(QStringLiteral("separatorView") + QLatin1String(label));
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->isVisible());
        const QRect area(section->mapTo(view, QPoint(0, 0)), section->size());
        EXPECT_GT(area.width(), view->width() / 2);
        EXPECT_GT(area.height(), 4);
        EXPECT_GT(area.top(), lastTop);
        lastTop = area.top();
        // The label's panel and text are drawn over the menu's background.
        const QRect onPicture = area.translated(view->geometry().topLeft() - shot.Frame.topLeft());
        EXPECT_GT(ShareNotOfColour(shot.Picture, onPicture, background), 0.3);
    }
    m_Input.KeyChord({XTEST_KEY_ESCAPE});
}

} // namespace
