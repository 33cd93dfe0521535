// Showing the debug windows: Window.Show, the View menu's and View tool bar's window entries,
// the New-window entries of the View submenus, and the lookup of a window by the name a user
// types. Every entry goes through Window.Show, so that the console echoes what was shown and
// a closed window (its dock hidden with the ×) comes back the same way from every entry.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"
#include "device/Device.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/TextUtil.h"
#include "gui/DockWindow.h"
#include "mainwindow/commands/CommandErrors.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>

namespace {

// Window.Show's names that stand for a kind or a web page rather than one window; compared
// exactly, so that "memory" is looked up like any other name.
constexpr const char *kKindNameMemory = "Memory";
constexpr const char *kKindNameRegisters = "Registers";
constexpr const char *kKindNameWatchedData = "Watched Data";
constexpr const char *kProbeControlPanelName = "Vorta Control Panel";

// Window.Show's arguments: the window name and an optional edit-focus flag.
constexpr int kWindowShowMaxArgs = 2;

void SetUnknownWindowError(int id, const QString &name)
{
    // The registry shows the name only when the call had more than one argument.
    ACTION_SetError(id, CommandError_Text(MSG_UNKNOWN_WINDOW), Util::QuotePathIfNeeded(name));
}

} // namespace

// ---- Lookup

CWindow *CMainWindow::FindWindowByName(const QString &name, bool visibleOnly) const
{
    const QString wanted = Util::Unquote(name);
    // The window list first, in its order, then windows below the main window it does not
    // hold: the same name always gives the same window.
    CWindow *fallback = nullptr;
    for (CWindow *window : GetAllWindows()) {
        const bool visible = window->IsVisible();
        if (visibleOnly && !visible)
            continue;
        if (!window->IsMatched(wanted))
            continue;
        if (visible == visibleOnly)
            return window;
        if (!fallback)
            fallback = window;
    }
    return fallback;
}

// ---- Showing

void CMainWindow::ShowWindow(CWindow *window, bool activate)
{
    if (!window)
        return;
    // The dock of a docked window; the central source window's own parent otherwise.
    QWidget *holder = window->GetDock();
    if (!holder)
        holder = window->parentWidget();
    if (holder && holder->isHidden()) {
        holder->show();
        emit WindowOpened(window);
    }
    if (holder)
        holder->raise(); // brings a tabbed dock to the front of its stack
    if (!activate)
        return;
    window->setFocus(Qt::OtherFocusReason);
    if (window->IsFloating()) {
        window->window()->activateWindow();
    } else if (!isActiveWindow()) {
        activateWindow();
    }
}

CWindow *CMainWindow::GetClosedOrNewWindow(DEBUG_WINDOW_KINDS kind)
{
    const QList<CWindow *> &list = kind == DEBUG_WINDOW_MEMORY      ? m_MemoryWindows
                                   : kind == DEBUG_WINDOW_REGISTERS ? m_RegisterWindows
                                                                    : m_WatchWindows;
    for (CWindow *window : list) {
        if (window && !window->IsOpen())
            return window;
    }
    CWindow *added = kind == DEBUG_WINDOW_MEMORY      ? AddMemoryWindow()
                     : kind == DEBUG_WINDOW_REGISTERS ? AddRegisterWindow()
                                                      : AddWatchWindow();
    if (added)
        return added;
    return list.isEmpty() ? nullptr : list.constLast();
}

QUrl CMainWindow::GetProbeControlPanelUrl()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device)
        return QUrl();
    // The device keeps the address as text; only its host and port are taken, so that nothing
    // but a plain http page of the probe's server reaches the desktop's URL handler.
    const QUrl given(QString::fromLatin1(device->GetProbeInfo().WebServerURL), QUrl::StrictMode);
    if (!given.isValid() || given.scheme() != QLatin1String("http") || given.host().isEmpty() ||
        given.port() <= 0)
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(given.host());
    url.setPort(given.port());
    return url.isValid() ? url : QUrl();
}

// ---- Handlers

void CMainWindow::OnActionWindowShowTriggered()
{
    const int id = ACTION_ID_WINDOW_SHOW;
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.isEmpty() || arguments.size() > kWindowShowMaxArgs) {
        ACTION_SetError(id, CommandError_Text(MSG_WRONG_PARAM_COUNT));
        return;
    }
    const QString name = arguments.at(0);
    const bool editFocus = Util::ParseBool(arguments.value(1));
    CWindow *window = nullptr;
    if (name == QLatin1String(kKindNameMemory)) {
        window = GetClosedOrNewWindow(DEBUG_WINDOW_MEMORY);
    } else if (name == QLatin1String(kKindNameRegisters)) {
        window = GetClosedOrNewWindow(DEBUG_WINDOW_REGISTERS);
    } else if (name == QLatin1String(kKindNameWatchedData)) {
        window = GetClosedOrNewWindow(DEBUG_WINDOW_WATCH);
    } else if (name == QLatin1String(kProbeControlPanelName)) {
        // Asked again on the name as it is read here: the script's check saw the text before
        // its quotes were taken off.
        if (ACTION_IsScriptCall()) {
            const QString reason = RestrictedMode_Check(id, {name});
            if (!reason.isEmpty()) {
                LOG_Error(QStringLiteral("Window.Show: refused in restricted mode (%1)").arg(reason));
                ACTION_SetError(id, reason);
                return;
            }
        }
        const QUrl url = GetProbeControlPanelUrl();
        if (url.isValid() && CDevice::GetExisting()->GetProbeInfo().GetWebServerInfo)
            QDesktopServices::openUrl(url);
        else
            ACTION_SetError(id, QStringLiteral("the probe library runs no web server"));
        return;
    } else {
        window = FindWindowByName(name, false);
    }
    if (!window) {
        SetUnknownWindowError(id, name);
        return;
    }
    ACTION_SetArgs(id, window->GetName());
    ShowWindow(window, true);
    if (editFocus)
        window->ApplyEditFocus();
}

void CMainWindow::OnActionViewWindowTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The entry carries no arguments of its own: what it shows is Window.Show's call.
    action->setData(QVariant());
    const QString text = QString(action->text()).remove(QLatin1Char('&'));
    if (text == QLatin1String(kProbeControlPanelName)) {
        ACTION_Exec(ACTION_ID_WINDOW_SHOW, text);
        return;
    }
    CWindow *window = m_ShowWindowActions.value(action);
    if (window)
        ACTION_Exec(ACTION_ID_WINDOW_SHOW, window->GetName());
}

void CMainWindow::OnActionNewMemoryWindowTriggered()
{
    ACTION_Exec(ACTION_ID_WINDOW_SHOW, QLatin1String(kKindNameMemory));
}

void CMainWindow::OnActionNewRegisterWindowTriggered()
{
    ACTION_Exec(ACTION_ID_WINDOW_SHOW, QLatin1String(kKindNameRegisters));
}

void CMainWindow::OnActionNewWatchWindowTriggered()
{
    ACTION_Exec(ACTION_ID_WINDOW_SHOW, QLatin1String(kKindNameWatchedData));
}
