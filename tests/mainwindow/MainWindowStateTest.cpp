// The main window's title, and its mode and geometry kept from one run to the next.

#include "mainwindow/MainWindowFixture.h"

#include "common/WindowWaits.h"
#include "foundation/AppEnv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(MainWindowTitleTest, FollowsTheProjectTheConnectionAndTheProgram)
{
    const QString product = App::GetTitle(true, true);
    struct CASE
    {
        bool ProjectOpen;
        const char *ProjectPath;
        bool Modified;
        bool Connected;
        const char *ProgramPath;
        QString Title;
    };
    const CASE cases[] = {
        {false, "", false, false, "", product},
        {false, "/p/board.vorproj", true, true, "/p/app.elf", product},
        // A project never saved, then with unsaved changes.
        {true, "", false, false, "", product + " - New Project"},
        {true, "", true, false, "", product + " - *New Project"},
        {true, "/p/board.vorproj", false, false, "", product + " - /p/board.vorproj"},
        {true, "/p/board.vorproj", true, false, "/p/app.elf", product + " - */p/board.vorproj"},
        // Connected: the program file, else the project's name without its extension.
        {true, "/p/board.vorproj", true, true, "/p/app.elf", product + " - /p/app.elf"},
        {true, "/p/board.v2.vorproj", false, true, "", product + " - board.v2"},
        {true, "/p/board", true, true, "", product + " - *board"},
        {true, "", false, true, "", product + " - New Project"},
    };
    for (const CASE &c : cases) {
        CMainWindow::WINDOW_TITLE_STATE state;
        state.ProjectOpen = c.ProjectOpen;
        state.ProjectPath = QLatin1String(c.ProjectPath);
        state.ProjectModified = c.Modified;
        state.Connected = c.Connected;
        state.ProgramPath = QLatin1String(c.ProgramPath);
        EXPECT_EQ(CMainWindow::BuildWindowTitle(state).toStdString(), c.Title.toStdString())
            << c.ProjectPath << " " << c.Connected;
    }
}

class MainWindowStateTest : public MainWindowFixture
{
protected:
    // Shows the window and waits until its start-up has run and its state was kept.
    void ShowAndSettle()
    {
        QSignalSpy initComplete(m_Window.get(), &CMainWindow::InitComplete);
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        ASSERT_TRUE(initComplete.count() > 0 || initComplete.wait(2000));
        Settle();
    }
    // Longer than the window-state timer after the last paint.
    void Settle()
    {
        m_Window->update();
        QTest::qWait(3 * CMainWindow::WINDOW_STATE_UPDATE_DELAY_MS);
    }
    // As the user restarts: the window is closed, then the next process makes a new one.
    void Restart()
    {
        m_Window->close();
        m_Window.reset();
        m_Window = std::make_unique<CMainWindow>();
    }
};

TEST_F(MainWindowStateTest, GeometryAndModeComeBackAtTheNextStart)
{
    ShowAndSettle();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(available.topLeft() + QPoint(40, 30), QSize(700, 500));
    m_Window->setGeometry(normal);
    Settle();
    Restart();
    ShowAndSettle();
    EXPECT_EQ(m_Window->geometry(), normal);
    EXPECT_FALSE(m_Window->isMaximized());

    m_Window->showMaximized();
    Settle();
    ASSERT_TRUE(m_Window->isMaximized());
    Restart();
    ShowAndSettle();
    EXPECT_TRUE(m_Window->isMaximized());
    // Back to normal: the geometry it had before it was maximized.
    m_Window->showNormal();
    Settle();
    EXPECT_EQ(m_Window->geometry(), normal);
}

TEST_F(MainWindowStateTest, ASizeChangedJustBeforeQuittingIsKept)
{
    ShowAndSettle();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(available.topLeft() + QPoint(60, 50), QSize(640, 480));
    m_Window->setGeometry(normal);
    // No wait: the state timer has not run yet when the window closes.
    Restart();
    ShowAndSettle();
    EXPECT_EQ(m_Window->geometry(), normal);
}

TEST_F(MainWindowStateTest, AWindowOutsideTheDesktopIsBroughtBack)
{
    ShowAndSettle();
    const QRect available = m_Window->screen()->availableGeometry();
    struct CASE
    {
        QPoint Position;
        QSize Size;
    };
    const CASE cases[] = {
        {available.bottomRight() + QPoint(500, 400), QSize(600, 400)},
        {available.topLeft() - QPoint(900, 700), QSize(600, 400)},
        {available.topLeft(), available.size() + QSize(400, 300)},
    };
    for (const CASE &c : cases) {
        m_Window->move(c.Position);
        m_Window->resize(c.Size);
        QTest::qWait(10);
        m_Window->EnsureFullyVisible();
        QTest::qWait(10);
        EXPECT_TRUE(available.contains(m_Window->frameGeometry()))
            << m_Window->frameGeometry().x() << "," << m_Window->frameGeometry().y() << " "
            << m_Window->frameGeometry().width() << "x" << m_Window->frameGeometry().height();
    }
    // A maximized window is left as it is.
    m_Window->showMaximized();
    QTest::qWait(10);
    const QRect maximized = m_Window->geometry();
    m_Window->EnsureFullyVisible();
    EXPECT_EQ(m_Window->geometry(), maximized);
}

} // namespace
