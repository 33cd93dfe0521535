// What the main window does with the events of the whole application: keys (Escape and the
// shortcuts of every user action), context-menu requests and dropped files.

#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/RunControlCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "gui/ComboBox.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "gui/ToolTip.h"
#include "mainwindow/DockTabBar.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDockWidget>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

const char *const SOURCE_WINDOW_NAME = "Source";
const char *const DISASSEMBLY_WINDOW_NAME = "Disassembly";
// The windows that show the trace history and follow the selected backtrace position.
const char *const TRACE_HISTORY_WINDOW_NAMES[] = {"Instruction Trace", "Code Profile", "Timeline"};

bool ShowsTraceHistory(const CWindow *window)
{
    if (!window)
        return false;
    const QString name = window->GetName();
    return std::any_of(std::begin(TRACE_HISTORY_WINDOW_NAMES), std::end(TRACE_HISTORY_WINDOW_NAMES),
                       [&name](const char *historyName) { return name == QLatin1String(historyName); });
}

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

// An action that a widget around the focus (below the main window) keeps for the widgets inside
// it, that no command row owns and that takes the keys: such a widget's own command (a memory
// editor's Go To on Ctrl+G) goes before the main window's command of the same keys, and Qt never
// sees both. Null when there is none.
QAction *WidgetKeyAction(const QKeySequence &keys, QWidget *focus, const QWidget *top)
{
    if (keys.isEmpty())
        return nullptr;
    const QList<int> rows = RowsByShortcut().value(keys.toString(QKeySequence::PortableText));
    for (QWidget *widget = focus; widget && widget != top; widget = widget->parentWidget()) {
        for (QAction *action : widget->actions()) {
            if (action->shortcutContext() != Qt::WidgetWithChildrenShortcut || !action->isEnabled() ||
                !action->isVisible() || !action->shortcuts().contains(keys))
                continue;
            const bool isRow = std::any_of(rows.cbegin(), rows.cend(),
                                           [action](int id) { return ACTION_GetQAction(id) == action; });
            if (!isRow)
                return action;
        }
    }
    return nullptr;
}

// A key a text-taking widget uses itself: typed characters, Return, Delete, Backspace, the cursor
// keys and Tab, with Shift at most. Function keys and chords with Ctrl, Alt or Meta stay commands.
bool IsTypingKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers chordModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->modifiers() & chordModifiers)
        return false;
    const int key = event->key();
    return !(key >= Qt::Key_F1 && key <= Qt::Key_F35) && key != Qt::Key_Escape && key != 0 &&
           key != Qt::Key_unknown;
}

// A widget that takes typed text: an editable line or text field (Qt enables input methods on
// those), a spin box or a combo box (whose list is searched by typing). An item view enables
// input methods for its type-ahead search, but its keys are its window's commands; the editor
// it opens in a cell is a text field of its own.
bool TakesText(const QWidget *widget)
{
    if (!widget || qobject_cast<const QAbstractItemView *>(widget))
        return false;
    return (widget->testAttribute(Qt::WA_InputMethodEnabled) ||
            qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget));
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

CWindow *CMainWindow::FindDisassemblyWindow() const
{
    for (CWindow *window : m_Windows) {
        if (window != this && window->GetName() == QLatin1String(DISASSEMBLY_WINDOW_NAME))
            return window;
    }
    return nullptr;
}

namespace {

// The debug window an action belongs to (its Qt parent chain); null for none.
CWindow *OwnerWindow(const QAction *action)
{
    for (QObject *o = action ? action->parent() : nullptr; o; o = o->parent()) {
        if (auto *window = qobject_cast<CWindow *>(o))
            return window;
    }
    return nullptr;
}

// True when the window owns the action or offers it among its own (a window may offer the
// actions of another, as the source window offers the breakpoint commands).
bool OffersAction(const CWindow *window, const QAction *action)
{
    return window &&
           (OwnerWindow(action) == window || window->actions().contains(const_cast<QAction *>(action)));
}

// Order in which a key looks for its command: the focused window's actions, then those of no
// debug window (the main window's), then the source window's.
enum KEY_ACTION_TIERS : int
{
    KEY_TIER_FOCUSED_WINDOW,
    KEY_TIER_MAIN_WINDOW,
    KEY_TIER_SOURCE_WINDOW,
    KEY_TIER_COUNT,
};

} // namespace

bool CMainWindow::IsActionApplicable(QWidget *widget, const QAction *action) const
{
    CWindow *owner = OwnerWindow(action);
    // Of its own actions the main window offers only those its widget carries: Copy and
    // Select All act only where a debug window offers them.
    if (!owner || owner == this)
        return !owner || actions().contains(const_cast<QAction *>(action));
    CWindow *focused = CWindow::GetWindowOfFocus(widget);
    return owner == focused || OffersAction(focused, action) || OffersAction(FindSourceWindow(), action);
}

int CMainWindow::FindKeyAction(const QKeySequence &keys, QWidget *focus) const
{
    if (keys.isEmpty())
        return -1;
    const QList<int> rows = RowsByShortcut().value(keys.toString(QKeySequence::PortableText));
    if (rows.isEmpty())
        return -1;
    // Several rows share a key (F5 starts a session or continues it; F9 sets or clears a
    // breakpoint in whichever window has the focus): the first enabled row of the nearest
    // window runs, so that a disabled row never hides an enabled one behind it. A window that
    // has its own command for the key but none enabled leaves the key unused.
    CWindow *focused = CWindow::GetWindowOfFocus(focus);
    if (focused == this)
        focused = nullptr;
    CWindow *source = FindSourceWindow();
    for (int tier = 0; tier < KEY_TIER_COUNT; ++tier) {
        bool tierHasKey = false;
        for (int id : rows) {
            QAction *action = ACTION_GetQAction(id);
            if (!action)
                continue;
            CWindow *owner = OwnerWindow(action);
            bool inTier = false;
            switch (tier) {
            case KEY_TIER_FOCUSED_WINDOW:
                inTier = OffersAction(focused, action);
                break;
            case KEY_TIER_MAIN_WINDOW:
                inTier = !owner || owner == this;
                break;
            default:
                inTier = OffersAction(source, action);
                break;
            }
            if (!inTier)
                continue;
            tierHasKey = true;
            // A key is a GUI path: it needs the action enabled in the GUI too, as a menu entry
            // does (a command that may run from the console can still be off for the keys).
            if (ACTION_IsEnabled(id) && action->isEnabled() && IsActionApplicable(focus, action))
                return id;
        }
        if (tier == KEY_TIER_FOCUSED_WINDOW && tierHasKey)
            return -1;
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
        QWidget *focus = QApplication::focusWidget();
        // Typing into a text field is never a command: the override keeps every shortcut,
        // Qt's own included, away from the key.
        if (TakesText(focus) && IsTypingKey(key)) {
            event->accept();
            return true;
        }
        if (key->key() != Qt::Key_Escape && LeavesKeysToQt(focus))
            break;
        if (key->key() == Qt::Key_Escape || WidgetKeyAction(KeysOf(key), focus, this) ||
            FindKeyAction(KeysOf(key), focus) >= 0) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (OnKeyPressed(watched, static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::Show:
        // The Window menu lists a debug window once it has been shown.
        if (auto *window = qobject_cast<CWindow *>(watched); window && window != this)
            window->setProperty(WINDOW_SHOWN_PROPERTY, true);
        // The dock layout makes its tab bars whenever docks come to share a place (a restored
        // layout, a drop): each is set up as it appears.
        else if (auto *tabBar = qobject_cast<QTabBar *>(watched); tabBar && tabBar->parentWidget() == this) {
            DockTabBar_SetUp(tabBar);
            connect(tabBar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved, Qt::UniqueConnection);
        }
        break;
    case QEvent::MouseButtonPress:
        if (auto *tabBar = qobject_cast<QTabBar *>(watched); tabBar && tabBar->parentWidget() == this)
            OnTabBarClicked(tabBar, static_cast<QMouseEvent *>(event)->position().toPoint());
        // A click into the disassembly window is the user's choice of it, whoever activated it.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && CWindow::GetParentWindow(widget) == FindDisassemblyWindow())
            RunControl_NoteDisassemblyActivatedByHalt(false);
        break;
    case QEvent::MouseButtonRelease:
        if (m_TabMoveTo != m_TabMoveFrom)
            StartTabBarUpdate();
        break;
    case QEvent::Paint:
        if (watched == this && !m_FirstPaintSeen) {
            m_FirstPaintSeen = true;
            m_WindowShownTimer->start();
        }
        // The window state is kept shortly after the window was last painted.
        if (watched == this && !m_WindowStateUpdateTimer->isActive())
            m_WindowStateUpdateTimer->start();
        break;
    case QEvent::WindowStateChange:
        if (watched == this) {
            UpdateTabBars();
            m_WindowStateChanged = true;
            m_WindowStateUpdateTimer->start();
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

bool CMainWindow::LeavesKeysToQt(QWidget *focus) const
{
    // A dialog has its own keys (Return for its default button among them); Qt's shortcut
    // contexts give the actions of the windows it embeds the keys meant for them.
    if (QApplication::activeModalWidget())
        return true;
    const QWidget *top = focus ? focus->window() : nullptr;
    return top && top != this && qobject_cast<const QDialog *>(top);
}

bool CMainWindow::OnKeyPressed(QObject *source, QKeyEvent *event)
{
    Q_UNUSED(source); // keys travel up the parents; what counts is where the focus is
    CToolTip::GetInstance()->Hide();
    if (event->key() == Qt::Key_Escape)
        return OnEscapeKeyPressed();
    QWidget *focus = QApplication::focusWidget();
    if ((TakesText(focus) && IsTypingKey(event)) || LeavesKeysToQt(focus))
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A floating debug window is a window of its own: the walk goes on from there too.
    const QWidget *active = QApplication::activeWindow();
    const bool walkable = isActiveWindow() || (active && qobject_cast<const QDockWidget *>(active) &&
                                               active->parentWidget() == this);
    if (event->key() == Qt::Key_F6 && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
        walkable) {
        FocusNextWindow(modifiers == Qt::NoModifier);
        return true;
    }
    if (QAction *own = WidgetKeyAction(KeysOf(event), focus, this)) {
        own->trigger();
        return true;
    }
    const int id = FindKeyAction(KeysOf(event), focus);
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
    // In a code window Escape ends a step or run-to in progress, as Halt does.
    if (CWindow *focused = CWindow::GetWindowOfFocus(focus);
        focused && (focused == FindSourceWindow() || focused == FindDisassemblyWindow())) {
        CDevice *device = CDevice::GetExisting();
        if (device && device->IsSourceStepInProgress() && device->HaltAsync() == 0)
            return true;
    }
    if (CWindow *focused = CWindow::GetWindowOfFocus(focus);
        focused && focused != this && m_Windows.contains(focused) && focused->IsEscapeKeyOpActive()) {
        focused->CancelOperation();
        return true;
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

void CMainWindow::OnFocusChanged(QWidget *oldWidget, QWidget *newWidget)
{
    CWindow::OnFocusChanged(oldWidget, newWidget);
    CToolTip::GetInstance()->Hide();
    if (!newWidget)
        return; // the application lost the focus
    // The debug window a widget holds (a dock) or lies in; the main window itself counts as none.
    auto windowOf = [this](QWidget *widget) -> CWindow * {
        if (!widget)
            return nullptr;
        CWindow *window = qobject_cast<QDockWidget *>(widget) ? CWindow::GetChildWindow(widget) : nullptr;
        if (!window)
            window = CWindow::GetParentWindow(widget);
        return window == this ? nullptr : window;
    };
    CWindow *oldWindow = windowOf(oldWidget);
    CWindow *newWindow = windowOf(newWidget);
    // One code window is the active one: the one last given the focus. The memory and
    // watched-data windows follow the focus the same way.
    SetActiveCodeWindow(newWindow);
    TrackActiveMemoryWindow(newWindow);
    TrackActiveWatchWindow(newWindow);
    const bool newShowsHistory = ShowsTraceHistory(newWindow);
    if (newShowsHistory && !ShowsTraceHistory(oldWindow))
        emit BacktraceSelected(GUI_GetBacktraceSelection().Position);
    else if (!newShowsHistory)
        emit BacktraceSelected(-1);
    UpdateActions();
}
