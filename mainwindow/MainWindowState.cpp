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

// The focus walk visits the dock areas one after the other.
enum FOCUS_GROUPS : int
{
    FOCUS_GROUP_FIRST,
    FOCUS_GROUP_SECOND,
    FOCUS_GROUP_THIRD,
    FOCUS_GROUP_OTHER, // top area, floating docks
};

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

QList<CWindow *> CMainWindow::GetFocusCycle(bool forward) const
{
    struct ENTRY
    {
        int Group;    // FOCUS_GROUPS: the order in which the areas are visited
        int Position; // along the area: y for the side areas, x elsewhere
        int Order;    // in the window list
        CWindow *Window;
    };
    // A tab behind another may stand anywhere (or nowhere); its whole stack counts where the
    // first of its tabs that has a place stands.
    auto positionOf = [this](CDockWindow *dock, bool vertical) {
        const auto along = [vertical](const QWidget *widget) { return vertical ? widget->y() : widget->x(); };
        if (along(dock) >= 0 && dock->isVisible())
            return along(dock);
        const QList<QDockWidget *> stack = tabifiedDockWidgets(dock);
        for (const QDockWidget *tab : stack) {
            if (tab->isVisible() && along(tab) >= 0)
                return along(tab);
        }
        return std::max(along(dock), 0);
    };
    const CWindow *source = FindSourceWindow();
    QList<ENTRY> entries;
    for (int i = 0; i < m_Windows.size(); ++i) {
        CWindow *window = m_Windows.at(i);
        if (window == this || window == source || !window->IsOpen())
            continue;
        CDockWindow *dock = window->GetDock();
        if (!dock || dock->isHidden())
            continue;
        const Qt::DockWidgetArea area = dock->isFloating() ? Qt::NoDockWidgetArea : dockWidgetArea(dock);
        // Forward: left top to bottom, bottom left to right, right bottom to top, then the rest
        // by x; backward: right top to bottom, bottom right to left, left bottom to top, then the
        // rest by x from the right.
        ENTRY entry{FOCUS_GROUP_OTHER, 0, i, window};
        switch (area) {
        case Qt::LeftDockWidgetArea:
            entry.Group = forward ? FOCUS_GROUP_FIRST : FOCUS_GROUP_THIRD;
            entry.Position = forward ? positionOf(dock, true) : -positionOf(dock, true);
            break;
        case Qt::BottomDockWidgetArea:
            entry.Group = FOCUS_GROUP_SECOND;
            entry.Position = forward ? positionOf(dock, false) : -positionOf(dock, false);
            break;
        case Qt::RightDockWidgetArea:
            entry.Group = forward ? FOCUS_GROUP_THIRD : FOCUS_GROUP_FIRST;
            entry.Position = forward ? -positionOf(dock, true) : positionOf(dock, true);
            break;
        default:
            entry.Position = forward ? positionOf(dock, false) : -positionOf(dock, false);
            break;
        }
        entries.append(entry);
    }
    // Windows at the same place: the one later in the window list comes first.
    std::sort(entries.begin(), entries.end(), [](const ENTRY &a, const ENTRY &b) {
        return std::tie(a.Group, a.Position, b.Order) < std::tie(b.Group, b.Position, a.Order);
    });
    QList<CWindow *> windows;
    for (const ENTRY &entry : entries)
        windows.append(entry.Window);
    return windows;
}

void CMainWindow::FocusNextWindow(bool forward)
{
    const QList<CWindow *> windows = GetFocusCycle(forward);
    if (windows.isEmpty())
        return;
    QWidget *focus = QApplication::focusWidget();
    CWindow *focused = focus ? CWindow::GetParentWindow(focus) : nullptr;
    // The window that holds the keyboard now; the windows' own focus marks only without one.
    qsizetype current = focused ? windows.indexOf(focused) : -1;
    for (qsizetype i = 0; i < windows.size() && current < 0; ++i) {
        if (windows.at(i)->HasFocus())
            current = i;
    }
    const qsizetype next = current < 0 ? 0 : (current + 1) % windows.size();
    CWindow *window = windows.at(next);
    ShowWindow(window, false);
    if (window->IsFloating())
        window->window()->activateWindow();
    else if (!isActiveWindow())
        activateWindow();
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
