// The debug windows of the main window: made by the window factory in table order, put into
// their docks (hidden, tabbed by area), and the further register, memory and watched-data
// windows added and removed on demand.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/DockWindow.h"

#include <QAction>
#include <QGridLayout>
#include <QPalette>

namespace {

const int SEPARATOR_LIGHTER_PERCENT = 115; // the separator line: the palette's dark colour, lighter

// A dock title shows "&" as a mnemonic mark; doubled, it shows one ampersand.
QString DockTitle(const QString &name)
{
    QString title = name;
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CWindow *CMainWindow::GetDebugWindow(DEBUG_WINDOW_KINDS kind) const
{
    return m_DebugWindows.value(kind);
}

void CMainWindow::CreateDebugWindows()
{
    m_DockWindows = findChildren<CDockWindow *>();
    const DEBUG_WINDOW_FACTORY factory = DebugWindows_GetFactory();
    if (!factory)
        return;
    for (int k = 0; k < DEBUG_WINDOW_KIND_COUNT; ++k) {
        const auto kind = DEBUG_WINDOW_KINDS(k);
        const DEBUG_WINDOW_SPEC &spec = DebugWindows_GetSpec(kind);
        switch (spec.Place) {
        case DEBUG_WINDOW_IN_NEW_DOCK:
            if (kind == DEBUG_WINDOW_REGISTERS)
                AddRegisterWindow();
            else if (kind == DEBUG_WINDOW_MEMORY)
                AddMemoryWindow();
            else
                AddWatchWindow();
            break;
        case DEBUG_WINDOW_CENTRAL:
            if (CWindow *window = factory(kind, m_Form.centralwidget)) {
                m_Form.gridLayout->addWidget(window, 0, 0);
                m_DebugWindows.insert(kind, window);
                m_Windows.append(window);
                ACTION_LinkWidgetActions(window);
            }
            break;
        case DEBUG_WINDOW_IN_FORM_DOCK: {
            CDockWindow *dock = m_Form.*spec.Dock;
            if (CWindow *window = factory(kind, dock)) {
                m_DebugWindows.insert(kind, window);
                DockDebugWindow(window, dock, m_Form.*spec.ShowAction);
            }
            break;
        }
        }
    }
    // The probe's control panel is a web page, not a window; its action goes the same way.
    m_ShowWindowActions.insert(m_Form.actionWindowShowVortaCtrlPanel, nullptr);
    m_Form.actionWindowShowDataGraph->setText(QStringLiteral("Data Sam&pling"));
    m_Form.actionWindowShowDataGraph->setToolTip(QStringLiteral("Data Sampling"));
    m_Form.actionWindowShowDataGraph->setStatusTip(QStringLiteral("Show Data Sampling Window"));
    m_Form.actionWindowShowPowerGraph->setText(QStringLiteral("Power S&ampling"));
    m_Form.actionWindowShowPowerGraph->setToolTip(QStringLiteral("Power Sampling"));
    m_Form.actionWindowShowPowerGraph->setStatusTip(QStringLiteral("Show Power Sampling Window"));
    // The form's watches dock has no window: the watched-data windows have docks of their own.
    if (!m_Form.dockWidgetWatches->widget() || !qobject_cast<CWindow *>(m_Form.dockWidgetWatches->widget()))
        m_Form.dockWidgetWatches->hide();
    TabifyFormDocks();
    ShowDefaultDocks();
}

void CMainWindow::DockDebugWindow(CWindow *window, CDockWindow *dock, QAction *showAction)
{
    const DEBUG_WINDOW_SPEC *spec = nullptr;
    for (int k = 0; k < DEBUG_WINDOW_KIND_COUNT && !spec; ++k) {
        if (m_DebugWindows.value(k) == window)
            spec = &DebugWindows_GetSpec(DEBUG_WINDOW_KINDS(k));
    }
    const QString name = spec ? QLatin1String(spec->Name) : window->GetName();
    // The form's placeholder contents stay with the dock, out of sight.
    QWidget *formContents = dock->widget();
    dock->setWidget(window);
    if (formContents && formContents != window)
        formContents->hide();
    dock->setFocusProxy(window);
    dock->hide();
    dock->setObjectName(name);
    dock->setWindowTitle(DockTitle(name));
    if (showAction)
        m_ShowWindowActions.insert(showAction, window);
    m_Windows.append(window);
    ACTION_LinkWidgetActions(window);
}

void CMainWindow::TabifyFormDocks()
{
    // One tab stack per area, in table order; a dock shown later joins its area's stack.
    QHash<int, CDockWindow *> lastInArea;
    for (int k = 0; k < DEBUG_WINDOW_KIND_COUNT; ++k) {
        const DEBUG_WINDOW_SPEC &spec = DebugWindows_GetSpec(DEBUG_WINDOW_KINDS(k));
        if (spec.Place != DEBUG_WINDOW_IN_FORM_DOCK || !m_DebugWindows.value(k))
            continue;
        CDockWindow *dock = m_Form.*spec.Dock;
        const int area = dockWidgetArea(dock);
        if (CDockWindow *previous = lastInArea.value(area))
            tabifyDockWidget(previous, dock);
        lastInArea.insert(area, dock);
    }
}

void CMainWindow::ShowDefaultDocks()
{
    for (DEBUG_WINDOW_KINDS kind :
         {DEBUG_WINDOW_REGISTERS, DEBUG_WINDOW_MEMORY, DEBUG_WINDOW_CONSOLE, DEBUG_WINDOW_FUNCTIONS}) {
        CWindow *window = m_DebugWindows.value(kind);
        if (CDockWindow *dock = window ? window->GetDock() : nullptr)
            dock->show();
    }
}

void CMainWindow::SetDockSeparatorStyle()
{
    // The console's dock stands for every dock; without it the style stays as it is.
    CWindow *console = m_DebugWindows.value(DEBUG_WINDOW_CONSOLE);
    CDockWindow *dock = console ? console->GetDock() : nullptr;
    if (!dock || CDockWindow::StyleDrawsResizeHandle(dock))
        return;
    const QString colour = palette().color(QPalette::Dark).lighter(SEPARATOR_LIGHTER_PERCENT).name();
    setStyleSheet(styleSheet() + QStringLiteral("\nQMainWindow::separator:vertical {background: ") + colour +
                  QStringLiteral("; width: 1px; height: 1px;}"));
}

// ---- Windows of which several can exist

CWindow *CMainWindow::AddRegisterWindow()
{
    return AddMultiWindow(DEBUG_WINDOW_REGISTERS, m_RegisterWindows);
}

CWindow *CMainWindow::AddMemoryWindow()
{
    return AddMultiWindow(DEBUG_WINDOW_MEMORY, m_MemoryWindows);
}

CWindow *CMainWindow::AddWatchWindow()
{
    return AddMultiWindow(DEBUG_WINDOW_WATCH, m_WatchWindows);
}

CWindow *CMainWindow::AddMultiWindow(DEBUG_WINDOW_KINDS kind, QList<CWindow *> &list)
{
    const DEBUG_WINDOW_FACTORY factory = DebugWindows_GetFactory();
    if (!factory)
        return nullptr;
    auto *dock = new CDockWindow(this, Qt::SubWindow);
    dock->setObjectName(DebugWindows_GetInstanceName(kind, int(list.size()) + 1));
    addDockWidget(Qt::RightDockWidgetArea, dock);
    CWindow *window = factory(kind, dock);
    if (!window) {
        // No window, no dock: an empty dock would stay behind in the layout.
        removeDockWidget(dock);
        delete dock;
        return nullptr;
    }
    window->Init();
    list.append(window);
    m_Windows.append(window);
    if (list.size() == 1)
        m_DebugWindows.insert(kind, window);
    dock->setWidget(window);
    dock->setFocusProxy(window);
    dock->hide();
    dock->setObjectName(window->GetName());
    dock->setWindowTitle(DockTitle(window->GetDisplayName()));
    m_DockWindows.append(dock);
    ACTION_LinkWidgetActions(window);
    // Before the first showing every window is connected with all others at once; a window
    // added later is connected alone, so that nothing is connected twice.
    if (m_AllWindowsConnected)
        ConnectWindow(window);
    return window;
}

void CMainWindow::RemoveRegisterWindow(CWindow *window)
{
    RemoveMultiWindow(DEBUG_WINDOW_REGISTERS, m_RegisterWindows, nullptr, window);
}

void CMainWindow::RemoveMemoryWindow(CWindow *window)
{
    RemoveMultiWindow(DEBUG_WINDOW_MEMORY, m_MemoryWindows, &m_CurMemoryWindow, window);
}

void CMainWindow::RemoveWatchWindow(CWindow *window)
{
    RemoveMultiWindow(DEBUG_WINDOW_WATCH, m_WatchWindows, &m_CurWatchWindow, window);
}

void CMainWindow::RemoveMultiWindow(DEBUG_WINDOW_KINDS kind, QList<CWindow *> &list, int *current,
                                    CWindow *window)
{
    if (!window || !list.contains(window))
        return;
    if (list.size() == 1) {
        // The last window of a kind stays (hidden), so that the kind can always be shown.
        if (current)
            *current = 0;
        return;
    }
    list.removeAll(window);
    m_Windows.removeAll(window);
    for (auto it = m_ShowWindowActions.begin(); it != m_ShowWindowActions.end();) {
        if (it.value() == window)
            it = m_ShowWindowActions.erase(it);
        else
            ++it;
    }
    if (m_DebugWindows.value(kind) == window)
        m_DebugWindows.insert(kind, list.first());
    if (CDockWindow *dock = window->GetDock()) {
        m_DockWindows.removeAll(dock);
        removeDockWidget(dock);
        // The removal may run inside a signal of the window itself: deleted once it returns.
        window->disconnect();
        dock->deleteLater();
    }
    for (int i = 0; i < list.size(); ++i)
        list[i]->SetName(DebugWindows_GetInstanceName(kind, i + 1));
}

void CMainWindow::OnWindowClosed(CWindow *window)
{
    if (m_RegisterWindows.contains(window))
        RemoveRegisterWindow(window);
    else if (m_MemoryWindows.contains(window))
        RemoveMemoryWindow(window);
    else if (m_WatchWindows.contains(window))
        RemoveWatchWindow(window);
}

void CMainWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    for (CWindow *window : m_Windows) {
        if (window && window != this)
            window->SetSrcLanguage(language);
    }
}
