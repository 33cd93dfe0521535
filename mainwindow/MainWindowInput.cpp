// What the main window does with the events of the whole application: keys (Escape and the
// shortcuts of every user action), context-menu requests and dropped files.

#include "mainwindow/MainWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/ComboBox.h"
#include "gui/DockWindow.h"
#include "gui/ToolTip.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

const char *const SOURCE_WINDOW_NAME = "Source";

// The ids of the rows of each shortcut, in table order, keyed by portable key text.
const QHash<QString, QList<int>> &RowsByShortcut()
{
    static const QHash<QString, QList<int>> rows = [] {
        QHash<QString, QList<int>> byKeys;
        for (int id = 0; id < ACTION_COUNT; ++id) {
            const QKeySequence keys = QKeySequence::fromString(QLatin1String(ACTION_GetInfo(id).Shortcut));
            if (!keys.isEmpty())
                byKeys[keys.toString(QKeySequence::PortableText)].append(id);
        }
        return byKeys;
    }();
    return rows;
}

QKeySequence KeysOf(const QKeyEvent *event)
{
    const int key = event->key();
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control ||
        key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return QKeySequence();
    return QKeySequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
}

// Window flags of a popup, a tool window or a dialog.
bool IsTransientWindow(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Popup || type == Qt::Tool || type == Qt::Dialog || type == Qt::Sheet ||
           type == Qt::ToolTip;
}

} // namespace

void CMainWindow::AddWindow(CWindow *window)
{
    if (window && !m_Windows.contains(window))
        m_Windows.append(window);
}

CWindow *CMainWindow::FindSourceWindow() const
{
    for (CWindow *window : m_Windows) {
        if (window != this && window->GetName() == QLatin1String(SOURCE_WINDOW_NAME))
            return window;
    }
    return nullptr;
}

bool CMainWindow::IsActionApplicable(QWidget *widget, const QAction *action) const
{
    CWindow *owner = nullptr;
    for (QObject *o = action ? action->parent() : nullptr; o && !owner; o = o->parent())
        owner = qobject_cast<CWindow *>(o);
    // Of its own actions the main window offers only those its widget carries: Copy and
    // Select All act only where a debug window offers them.
    if (!owner || owner == this)
        return !owner || actions().contains(const_cast<QAction *>(action));
    return owner->HasFocus() || owner == CWindow::GetParentWindow(widget) || owner == FindSourceWindow();
}

int CMainWindow::FindKeyAction(const QKeySequence &keys, QWidget *focus) const
{
    if (keys.isEmpty())
        return -1;
    // The first row that may run now: a key shared by several rows (F5 starts a session or
    // continues it) runs the one that is enabled, in the window that has the focus.
    for (int id : RowsByShortcut().value(keys.toString(QKeySequence::PortableText))) {
        QAction *action = ACTION_GetQAction(id);
        if (action && ACTION_IsEnabled(id) && IsActionApplicable(focus, action))
            return id;
    }
    return -1;
}

bool CMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Qt matches shortcuts before a key press reaches this filter; taking the override
        // lets the key press come here, where the rule above decides, and Qt never sees two
        // actions with one key.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || FindKeyAction(KeysOf(key), QApplication::focusWidget()) >= 0) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (OnKeyPressed(watched, static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::Paint:
        if (watched == this && !m_FirstPaintSeen) {
            m_FirstPaintSeen = true;
            m_WindowShownTimer->start();
        }
        break;
    case QEvent::Leave:
        CToolTip::GetInstance()->Hide();
        break;
    case QEvent::ContextMenu: {
        auto *widget = qobject_cast<QWidget *>(watched);
        CWindow *window = widget ? CWindow::GetParentWindow(widget) : nullptr;
        CDockWindow *dock = window ? window->GetDock() : nullptr;
        if (watched == this || (dock && dock->isFloating())) {
            OnContextMenuEvent(static_cast<QContextMenuEvent *>(event));
            // Handled once: the request does not travel on to the parents.
            return true;
        }
        event->ignore();
        break;
    }
    default:
        break;
    }
    return watched == this ? CWindow::eventFilter(watched, event) : false;
}

bool CMainWindow::OnKeyPressed(QObject *source, QKeyEvent *event)
{
    CToolTip::GetInstance()->Hide();
    if (event->key() == Qt::Key_Escape)
        return OnEscapeKeyPressed();
    const int id = FindKeyAction(KeysOf(event), qobject_cast<QWidget *>(source));
    if (id < 0)
        return false;
    ACTION_Trigger(id);
    return true;
}

bool CMainWindow::OnEscapeKeyPressed()
{
    CToolTip::GetInstance()->Hide();
    if (ComboPopupClosed) {
        ComboPopupClosed = false;
        return true;
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->inputMethodQuery(Qt::ImMaximumTextLength).toInt() > 0)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        if (widget->isVisible() && !qobject_cast<QDockWidget *>(widget) && IsTransientWindow(widget))
            return false;
    }
    for (CWindow *window : m_Windows) {
        if (window != this && window->HasFocus() && window->IsEscapeKeyOpActive()) {
            window->CancelOperation();
            return true;
        }
    }
    if (!isActiveWindow())
        activateWindow();
    if (CWindow *source = FindSourceWindow())
        source->setFocus();
    else
        setFocus();
    return true;
}

void CMainWindow::OnContextMenuEvent(QContextMenuEvent *event)
{
    QWidget *under = QApplication::widgetAt(event->globalPos());
    CWindow *window = under ? CWindow::GetParentWindow(under) : nullptr;
    if (!window || window == this)
        return;
    const QPoint pos = window->GetContextMenuPos(event);
    if (!pos.isNull())
        window->ShowContextMenu(pos);
}

void CMainWindow::OnDragEnter(QDragEnterEvent *event)
{
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainWindow::OnDragDrop(QDropEvent *event)
{
    // One file per drop: the first one opens, further ones are ignored.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    OpenFile(urls.first().toLocalFile());
    event->acceptProposedAction();
}
