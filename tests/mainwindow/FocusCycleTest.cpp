// F6 and Shift+F6 on the real main window with its debug windows: the focus walks the open
// windows area by area (left top to bottom, bottom left to right, right bottom to top, then the
// floating ones), skips hidden windows and the source window, and wraps around; Shift+F6 walks
// right, bottom, left and the floating ones the other way. A floating window has the keyboard
// in a window of its own, and F6 goes on from there.

#include "mainwindow/DebugWindowsFixture.h"

#include <QApplication>
#include <QTest>

namespace {

class FocusCycleTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        ShowAndWaitForInit();
        m_Window->resize(1280, 800);
        // Only the windows a case places stay open.
        for (CWindow *window : m_Window->GetWindows()) {
            if (window != m_Window.get() && window->GetDock())
                window->GetDock()->hide();
        }
    }
    CWindow *Window(DEBUG_WINDOW_KINDS kind) const { return m_Window->GetDebugWindow(kind); }
    // `window`'s dock in `area`, below or to the right of `before` when given.
    void Place(CWindow *window, Qt::DockWidgetArea area, CWindow *before = nullptr,
               Qt::Orientation orientation = Qt::Vertical)
    {
        ASSERT_NE(window, nullptr);
        CDockWindow *dock = DockOf(window);
        dock->setFloating(false);
        m_Window->addDockWidget(area, dock);
        if (before)
            m_Window->splitDockWidget(DockOf(before), dock, orientation);
        dock->show();
    }
    // The window that has the keyboard focus after one key press.
    CWindow *Press(Qt::KeyboardModifiers modifiers)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(m_Window.get()), Qt::Key_F6, modifiers);
        QTest::qWait(20);
        QWidget *now = QApplication::focusWidget();
        return now ? CWindow::GetParentWindow(now) : nullptr;
    }
    static std::string Name(const CWindow *window)
    {
        return window ? window->GetName().toStdString() : "none";
    }
};

TEST_F(FocusCycleTest, F6AndShiftF6WalkTheVisibleWindowsInDockAreaOrderAndWrapAround)
{
    CWindow *leftTop = Window(DEBUG_WINDOW_LOCALS);
    CWindow *leftBelow = Window(DEBUG_WINDOW_GLOBALS);
    CWindow *bottomLeft = Window(DEBUG_WINDOW_CONSOLE);
    CWindow *bottomRight = Window(DEBUG_WINDOW_BREAKPOINTS);
    CWindow *rightTop = Window(DEBUG_WINDOW_REGISTERS);
    CWindow *rightBelow = Window(DEBUG_WINDOW_MEMORY);
    CWindow *floating = Window(DEBUG_WINDOW_CALL_STACK);
    CWindow *hidden = Window(DEBUG_WINDOW_FUNCTIONS);
    Place(leftTop, Qt::LeftDockWidgetArea);
    Place(leftBelow, Qt::LeftDockWidgetArea, leftTop, Qt::Vertical);
    Place(bottomLeft, Qt::BottomDockWidgetArea);
    Place(bottomRight, Qt::BottomDockWidgetArea, bottomLeft, Qt::Horizontal);
    Place(rightTop, Qt::RightDockWidgetArea);
    Place(rightBelow, Qt::RightDockWidgetArea, rightTop, Qt::Vertical);
    Place(floating, Qt::TopDockWidgetArea);
    DockOf(floating)->setFloating(true);
    DockOf(floating)->move(m_Window->geometry().right() + 50, 40);
    Place(hidden, Qt::LeftDockWidgetArea, leftBelow, Qt::Vertical);
    DockOf(hidden)->hide();
    if (HasFatalFailure())
        return;
    QTest::qWait(50);
    m_Window->activateWindow();
    // The layout the case relies on, as Qt placed it.
    ASSERT_LT(DockOf(leftTop)->y(), DockOf(leftBelow)->y());
    ASSERT_LT(DockOf(bottomLeft)->x(), DockOf(bottomRight)->x());
    ASSERT_LT(DockOf(rightTop)->y(), DockOf(rightBelow)->y());

    // From no focused debug window, F6 starts at the first window of the walk.
    m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE)->setFocus();
    const struct
    {
        Qt::KeyboardModifiers Modifiers;
        CWindow *Expected;
    } steps[] = {
        {Qt::NoModifier, leftTop},        {Qt::NoModifier, leftBelow},     {Qt::NoModifier, bottomLeft},
        {Qt::NoModifier, bottomRight},    {Qt::NoModifier, rightBelow},    {Qt::NoModifier, rightTop},
        {Qt::NoModifier, floating},       {Qt::NoModifier, leftTop}, // round again
        {Qt::ShiftModifier, floating},    {Qt::ShiftModifier, rightTop},   {Qt::ShiftModifier, rightBelow},
        {Qt::ShiftModifier, bottomRight}, {Qt::ShiftModifier, bottomLeft}, {Qt::ShiftModifier, leftBelow},
        {Qt::ShiftModifier, leftTop},
    };
    int index = 0;
    for (const auto &step : steps) {
        EXPECT_EQ(Name(Press(step.Modifiers)), Name(step.Expected)) << "step " << index;
        EXPECT_FALSE(hidden->IsOpen()) << "step " << index;
        ++index;
    }
}

TEST_F(FocusCycleTest, F6WithNoOpenWindowLeavesTheFocusWhereItIs)
{
    CWindow *source = m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE);
    ASSERT_NE(source, nullptr);
    source->setFocus();
    QTest::qWait(10);
    QWidget *before = QApplication::focusWidget();
    QTest::keyClick(m_Window.get(), Qt::Key_F6);
    QTest::keyClick(m_Window.get(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

} // namespace
