// The main window's title, its window mode and geometry kept between runs, its place on the
// desktop, and the keyboard's walk through the debug windows.

#include "mainwindow/MainWindow.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "foundation/AppEnv.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "gui/DockWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace {

const char *const NEW_PROJECT_NAME = "New Project";

// Where the window mode and geometry of the Debug perspective are kept (the perspective's own
// keys, MainWindowPerspective.cpp).
CRegistry PerspectiveRegistry()
{
    return CRegistry({QStringLiteral("AppData"), QStringLiteral("Perspectives"), QStringLiteral("Debug")});
}
const char *const KEY_FULL_SCREEN = "WindowModeFullScreen";
const char *const KEY_MAXIMIZED = "WindowModeMaximized";
const char *const KEY_GEOMETRY = "WindowGeometry";
const char *const KEY_LAYOUT_VERSION = "LayoutVersion";

// Rank of a dock's place in the focus walk: the main window's dock areas in Qt's order, floating
// docks last.
const int FLOATING_RANK = 16;

int DockRank(const QMainWindow *mainWindow, const CDockWindow *dock)
{
    if (dock->isFloating())
        return FLOATING_RANK;
    return static_cast<int>(mainWindow->dockWidgetArea(const_cast<CDockWindow *>(dock)));
}

} // namespace

// ---- Title

QString CMainWindow::BuildWindowTitle(const WINDOW_TITLE_STATE &state)
{
    const QString product = App::GetTitle(true, true);
    if (!state.ProjectOpen)
        return product;
    if (state.Connected && !state.ProgramPath.isEmpty())
        return product + QStringLiteral(" - ") + state.ProgramPath;
    QString name;
    if (state.ProjectPath.isEmpty()) {
        name = QLatin1String(NEW_PROJECT_NAME);
    } else if (state.Connected) {
        name = QFileInfo(state.ProjectPath).fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
    } else {
        name = state.ProjectPath;
    }
    return product + (state.ProjectModified ? QStringLiteral(" - *") : QStringLiteral(" - ")) + name;
}

void CMainWindow::UpdateWindowTitle()
{
    const CProject *project = CProject::GetInstance();
    WINDOW_TITLE_STATE state;
    state.ProjectPath = project->GetFilePath();
    // A project without a file (a new one) still has its script.
    state.ProjectOpen = !state.ProjectPath.isEmpty() || !ProjScript_GetText().isEmpty();
    state.ProjectModified = project->IsModified();
    state.Connected = SysVar_GetValue(SysVar_GetRow(VAR_CONNECTED)) != 0;
    state.ProgramPath = project->GetProgramFilePath();
    setWindowTitle(BuildWindowTitle(state));
}

// ---- Window mode and geometry

void CMainWindow::RestoreDebugPerspective()
{
    RestorePerspective(PERSPECTIVE_DEBUG);
}

void CMainWindow::SaveWindowState()
{
    const Qt::WindowStates state = windowState();
    m_FullScreen = state.testFlag(Qt::WindowFullScreen);
    m_Maximized = state.testFlag(Qt::WindowMaximized);
    CRegistry registry = PerspectiveRegistry();
    registry.SetValue(QLatin1String(KEY_FULL_SCREEN), m_FullScreen);
    registry.SetValue(QLatin1String(KEY_MAXIMIZED), m_Maximized);
    // The geometry of the normal mode only: a maximised window comes back to its old size.
    if (!m_FullScreen && !m_Maximized) {
        registry.SetValue(QLatin1String(KEY_GEOMETRY), saveGeometry());
        registry.SetValue(QLatin1String(KEY_LAYOUT_VERSION), int(LAYOUT_VERSION));
    }
}

void CMainWindow::RestoreWindowState(bool fullScreen, bool maximized, bool restoreGeometryToo)
{
    m_FullScreen = fullScreen;
    m_Maximized = maximized;
    if (restoreGeometryToo) {
        const CRegistry registry = PerspectiveRegistry();
        const QByteArray geometry = registry.GetValue(QLatin1String(KEY_GEOMETRY)).toByteArray();
        // A geometry of another layout version was logged and skipped by the perspective.
        if (!geometry.isEmpty() &&
            registry.GetValue(QLatin1String(KEY_LAYOUT_VERSION)).toInt() == LAYOUT_VERSION)
            restoreGeometry(geometry);
    }
    Qt::WindowStates state = windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized);
    if (fullScreen)
        state |= Qt::WindowFullScreen;
    else if (maximized)
        state |= Qt::WindowMaximized;
    if (state != windowState())
        setWindowState(state);
}

void CMainWindow::OnWindowStateUpdateTimeout()
{
    if (m_WindowStateChanged) {
        m_WindowStateChanged = false;
        const Qt::WindowStates state = windowState();
        RestoreWindowState(state.testFlag(Qt::WindowFullScreen), state.testFlag(Qt::WindowMaximized), false);
    }
    // Kept at once: the main window's own area may not be painted again for a long time after
    // its mode changed.
    SaveWindowState();
}

void CMainWindow::EnsureFullyVisible()
{
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    // The frame (title bar and borders) must fit too.
    const QRect placed = FitFrameIntoArea(frame, frame.size() - size(), screen->availableGeometry());
    const QSize fitting = placed.size() - (frame.size() - size());
    if (fitting != size())
        resize(fitting);
    if (placed.topLeft() != frame.topLeft())
        move(placed.topLeft());
}

QRect CMainWindow::FitFrameIntoArea(const QRect &frame, const QSize &margins, const QRect &available)
{
    const QSize client = frame.size() - margins;
    const QSize fitting = client.boundedTo(available.size() - margins);
    // Placed from the area's own origin: a primary screen that does not start at (0, 0), or a
    // panel at its top or left, keeps the window on that screen and clear of the panel.
    QRect placed(frame.topLeft(), fitting + margins);
    placed.moveLeft(std::clamp(placed.left(), available.left(), available.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), available.top(), available.bottom() + 1 - placed.height()));
    return placed;
}

void CMainWindow::OnScreenCountChanged()
{
    EnsureFullyVisible();
}

// ---- Focus walk

QList<CWindow *> CMainWindow::GetFocusCycle() const
{
    struct ENTRY
    {
        int Rank;
        int Y;
        int X;
        int Order; // in the window list
        CWindow *Window;
    };
    QList<ENTRY> entries;
    for (int i = 0; i < m_Windows.size(); ++i) {
        CWindow *window = m_Windows.at(i);
        CDockWindow *dock = window == this ? nullptr : window->GetDock();
        if (!dock || dock->isHidden() || !window->IsOpen())
            continue;
        const QPoint place = dock->isFloating() ? dock->pos() : dock->mapTo(this, QPoint(0, 0));
        entries.append({DockRank(this, dock), place.y(), place.x(), i, window});
    }
    std::sort(entries.begin(), entries.end(), [](const ENTRY &a, const ENTRY &b) {
        return std::tie(a.Rank, a.Y, a.X, a.Order) < std::tie(b.Rank, b.Y, b.X, b.Order);
    });
    QList<CWindow *> windows;
    for (const ENTRY &entry : entries)
        windows.append(entry.Window);
    return windows;
}

void CMainWindow::FocusNextWindow(bool forward)
{
    const QList<CWindow *> windows = GetFocusCycle();
    if (windows.isEmpty())
        return;
    QWidget *focus = QApplication::focusWidget();
    CWindow *focused = focus ? CWindow::GetParentWindow(focus) : nullptr;
    int current = -1;
    for (int i = 0; i < windows.size() && current < 0; ++i) {
        if (windows.at(i) == focused || windows.at(i)->HasFocus())
            current = i;
    }
    const int count = int(windows.size());
    const int next = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    CWindow *window = windows.at(next);
    if (CDockWindow *dock = window->GetDock()) {
        dock->raise();
        if (dock->isFloating())
            dock->activateWindow();
    }
    // The window itself, or the first of its widgets that takes the keyboard.
    QWidget *target = window->focusProxy() ? window->focusProxy() : window;
    if (target->focusPolicy() == Qt::NoFocus) {
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled()) {
                target = child;
                break;
            }
        }
    }
    target->setFocus(Qt::TabFocusReason);
}
