#include "mainwindow/MainWindowFixture.h"

#include "gui/DockWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// A debug window that owns actions of the user-action table and counts what reaches it.
class CKeyWindow : public CWindow
{
public:
    CKeyWindow(QWidget *parent, const QString &name) : CWindow(parent, name) {}
    QAction *Own(const char *objectName, QStringList *log)
    {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(objectName));
        QObject::connect(action, &QAction::triggered, this,
                         [log, action] { log->append(action->objectName()); });
        return action;
    }
    void ShowContextMenu(const QPoint &) override { ++ContextMenus; }
    int ContextMenus = 0;
};

class MainWindowInputTest : public MainWindowFixture
{
protected:
    // A debug window in a dock of the main window, its actions linked to their rows.
    CKeyWindow *AddWindow(const QString &name, Qt::DockWidgetArea area = Qt::RightDockWidgetArea)
    {
        auto *dock = new CDockWindow(m_Window.get());
        dock->setObjectName(name);
        auto *window = new CKeyWindow(dock, name);
        auto *edit = new QLineEdit(window);
        window->setCentralWidget(edit);
        dock->setWidget(window);
        m_Window->addDockWidget(area, dock);
        m_Window->AddWindow(window);
        return window;
    }
    void Show()
    {
        m_Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get(), 5000));
        m_Window->activateWindow();
    }
    void Focus(QWidget *widget)
    {
        widget->setFocus();
        QTest::qWait(10);
    }

    QStringList m_Log;
};

TEST_F(MainWindowInputTest, F5RunsWhicheverOfStartAndContinueIsEnabled)
{
    Show();
    QTest::qWait(50); // the start-up decision runs its commands first
    QStringList handlers;
    QObject::connect(m_Window.get(), &CMainWindow::PendingHandlerRun, m_Window.get(),
                     [&handlers](const QString &handler) { handlers.append(handler); });
    QTest::keyClick(m_Window.get(), Qt::Key_F5);
    EXPECT_EQ(handlers, QStringList{"OnActionDebugStartTriggered"});
    ACTION_SetEnabled(ACTION_ID_DEBUG_START, false);
    ACTION_SetEnabled(44, true); // Debug.Continue
    QTest::keyClick(m_Window.get(), Qt::Key_F5);
    EXPECT_EQ(handlers, (QStringList{"OnActionDebugStartTriggered", "OnActionDebugContinueTriggered"}));
}

TEST_F(MainWindowInputTest, AWindowsKeyRunsOnlyTheFocusedWindowsEnabledAction)
{
    // Two windows own actions for F9; the source window's rows come first in the table.
    CKeyWindow *breakpoints = AddWindow(QStringLiteral("Break & Tracepoints"));
    CKeyWindow *other = AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea);
    QAction *set = breakpoints->Own("actionBPSet", &m_Log);
    QAction *clear = breakpoints->Own("actionBPClear", &m_Log);
    ACTION_LinkWidgetActions(m_Window.get());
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
    EXPECT_EQ(m_Log, (QStringList{"actionBPSet", "actionBPClear"}));
}

TEST_F(MainWindowInputTest, NoKeyIsReportedAsAnAmbiguousShortcut)
{
    QStringList warnings;
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (sink)
                sink->append(text);
        });
    Show();
    // F5 belongs to Start and Continue: both enabled, the first in the table runs.
    ACTION_SetEnabled(44, true);
    QTest::keyClick(m_Window.get(), Qt::Key_F5);
    qInstallMessageHandler(previous);
    sink = nullptr;
    for (const QString &warning : warnings)
        EXPECT_FALSE(warning.contains(QLatin1String("Ambiguous shortcut overload"))) << warning.toStdString();
}

TEST_F(MainWindowInputTest, CopyAndSelectAllStayWithTheTextField)
{
    CKeyWindow *window = AddWindow(QStringLiteral("Console"));
    Show();
    QTest::qWait(50); // the start-up decision runs its commands first
    QStringList handlers;
    QObject::connect(m_Window.get(), &CMainWindow::PendingHandlerRun, m_Window.get(),
                     [&handlers](const QString &handler) { handlers.append(handler); });
    auto *edit = static_cast<QLineEdit *>(window->centralWidget());
    edit->setText(QStringLiteral("abc"));
    Focus(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    EXPECT_TRUE(handlers.isEmpty()) << handlers.join(u' ').toStdString();
}

TEST_F(MainWindowInputTest, EscapeReachesATextFieldAndOtherwiseReturnsToTheSource)
{
    CKeyWindow *source = AddWindow(QStringLiteral("Source"));
    CKeyWindow *memory = AddWindow(QStringLiteral("Memory 1"), Qt::LeftDockWidgetArea);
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
    EXPECT_TRUE(source->HasFocus() || QApplication::focusWidget() == source ||
                CWindow::GetParentWindow(QApplication::focusWidget()) == source);
}

TEST_F(MainWindowInputTest, ASecondRightClickAtTheSamePlaceShowsTheMenuAgain)
{
    CKeyWindow *window = AddWindow(QStringLiteral("Memory 1"));
    window->GetDock()->setFloating(true);
    window->GetDock()->move(300, 300);
    Show();
    window->GetDock()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->GetDock(), 5000));
    QWidget *edit = window->centralWidget();
    const QPoint local(5, 5);
    for (int click = 1; click <= 2; ++click) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, edit->mapToGlobal(local));
        QApplication::sendEvent(edit, &event);
        EXPECT_EQ(window->ContextMenus, click);
    }
}

TEST_F(MainWindowInputTest, OfTwoDroppedFilesOnlyTheFirstOpens)
{
    Show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.vorproj")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b.elf"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Window.get(), &drop);
    EXPECT_EQ(m_Window->GetOpenFileCalls(), QStringList{"/tmp/a.vorproj"});
}

} // namespace
