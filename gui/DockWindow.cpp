/*
 * Hosts a debug window in a dock and answers questions about where docks lie. The event handlers
 * turn a close into a command, pass keys to the hosted window's actions and paint the docked title
 * themselves. The static queries build on one another: area and edge lookups feed GetDocksInArea
 * and GetAreaEdges, whose sorted positions give column and row indexes. The results describe the
 * layout at the moment of the call, as nothing is cached.
 */
#include "gui/DockWindow.h"

#include "gui/DialogHelpers.h"
#include "gui/GuiUtils.h"
#include "gui/Window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionDockWidget>
#include <QStylePainter>
#include <QTabBar>

namespace {

const char *const CLOSE_COMMAND = "Window.Close";

} // namespace

QString CDockWindow::GetNormalStyleSheet()
{
    return QStringLiteral("QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon.png)}"
                          "QDockWidget::close-button {background: transparent}"
                          "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
                          "QDockWidget::close-button {subcontrol-position:right}"
                          "QDockWidget::float-button {padding: 0px; icon-size:0px}"
                          "QDockWidget::float-button {subcontrol-position:right}"
                          "QDockWidget::title {text-align: left}"
                          "QDockWidget::title {padding-left: 3px}"
                          "QDockWidget::title {padding-bottom: 1px}"
                          "QDockWidget::title {padding-top: 1px}"
                          "QDockWidget::title {border-top: 1px solid palette(midlight)}"
                          "QDockWidget::title {border-bottom: 1px solid palette(dark)}");
}

// Keeps the metrics of the normal sheet. The title borders turn transparent instead of
// disappearing, so the title keeps its height when the highlight switches.
QString CDockWindow::GetHighlightedStyleSheet()
{
    return QStringLiteral(
        "QDockWidget {titlebar-close-icon: url(:/Resources/Icons/titlebar-close-icon-white.png)}"
        "QDockWidget::close-button {background: transparent}"
        "QDockWidget::close-button {icon-size:10px; padding:0px; min-height:16px}"
        "QDockWidget::close-button {subcontrol-position:right}"
        "QDockWidget::float-button {padding:0px; icon-size:0px}"
        "QDockWidget::float-button {subcontrol-position:right}"
        "QDockWidget::title {text-align: left}"
        "QDockWidget::title {padding-left: 3px}"
        "QDockWidget::title {padding-bottom: 1px}"
        "QDockWidget::title {padding-top: 1px}"
        "QDockWidget::title {border-top: 1px solid transparent}"
        "QDockWidget::title {border-bottom: 1px solid transparent}"
        "QDockWidget::title {background: palette(highlight)}"
        "QDockWidget {font-weight:bold; color: palette(highlighted-text)}");
}

CDockWindow::CDockWindow(QWidget *parent, Qt::WindowFlags flags) : QDockWidget(parent, flags)
{
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(GetNormalStyleSheet());
    // A floating dock stays on the screen when a monitor comes or goes.
    connect(qApp, &QGuiApplication::screenAdded, this, &CDockWindow::OnScreenCountChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, &CDockWindow::OnScreenCountChanged);
}

// Null when the dock is empty or holds another kind of widget, so callers test the result.
CWindow *CDockWindow::GetWindow() const
{
    return qobject_cast<CWindow *>(widget());
}

void CDockWindow::SetHighlighted(bool highlighted)
{
    m_Highlighted = highlighted;
    setStyleSheet(highlighted ? GetHighlightedStyleSheet() : GetNormalStyleSheet());
}

// Width and height count only as a pair: a saved 640 x 0 gives the default 300 x 300, not 640 x
// 300.
QSize CDockWindow::sizeHint() const
{
    const CWindow *window = GetWindow();
    const int w = window ? window->GetConfiguredUserSetting(USER_SETTING_W) : 0;
    const int h = window ? window->GetConfiguredUserSetting(USER_SETTING_H) : 0;
    if (w < 1 || h < 1)
        return QSize(DEFAULT_SIZE, DEFAULT_SIZE);
    return QSize(w, h);
}

void CDockWindow::OnScreenCountChanged()
{
    if (isFloating())
        KeepOnScreen(this);
}

void CDockWindow::showEvent(QShowEvent *event)
{
    m_Highlighted = false;
    setStyleSheet(GetNormalStyleSheet());
    // Comes before KeepOnScreen because a larger minimum can enlarge the dock, and the position
    // check needs the final size.
    setMinimumSize(GetTitleMinimumSize(this));
    if (isFloating())
        KeepOnScreen(this);
    QDockWidget::showEvent(event);
}

void CDockWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from hiding the dock by itself; what happens to the window is
    // left to the command, which gets the window's name or, without a window, the dock's title.
    event->ignore();
    const CWindow *window = GetWindow();
    const QString name = window ? window->GetName() : windowTitle();
    const GUI_WINDOW_SERVICES &services = GUI_GetWindowServices();
    if (services.ExecCommand)
        services.ExecCommand(QLatin1String(CLOSE_COMMAND), {name});
    else
        GUI_RunWindowCommand(QLatin1String(CLOSE_COMMAND), {name});
}

// The event is neither ignored nor passed to the base class, so a key press handled here goes no
// further, whether or not an action matched.
void CDockWindow::keyPressEvent(QKeyEvent *event)
{
    const QString key = GUI_KeyToText(event->key(), event->modifiers());
    CWindow *window = GetWindow();
    if (key.isEmpty() || !window)
        return;
    const QKeySequence sequence(key);
    // Every action with that shortcut, not only the first.
    const QList<QAction *> actions = window->actions() + window->findChildren<QAction *>();
    // An action that is both added to the window and its child appears in both lists. Remembering
    // it keeps one key press from triggering it twice, which would flip a checkable action back.
    QList<QAction *> done;
    for (QAction *action : actions) {
        if (!action || done.contains(action) || action->shortcut().isEmpty())
            continue;
        done.append(action);
        if (action->shortcut() == sequence)
            action->trigger();
    }
}

void CDockWindow::paintEvent(QPaintEvent *event)
{
    // A floating or empty dock keeps Qt's own painting; the code below serves only a docked,
    // filled one.
    if (isFloating() || !widget()) {
        QDockWidget::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionDockWidget option;
    initStyleOption(&option);
    const CWindow *window = GetWindow();
    if (window && !window->GetWindowTitle().isEmpty())
        option.title = window->GetWindowTitle();
    // A docked title doubles "&" for the tab it becomes among tabbed docks, where "&" marks a
    // mnemonic; the title bar draws its text as it is.
    option.title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter.drawControl(QStyle::CE_DockWidgetTitle, option);
}

// ---- Layout queries

QMainWindow *CDockWindow::MainWindowOf(const QDockWidget *dock)
{
    // The nearest main window up the parent chain wins, so a dock in a nested main window is
    // looked up there. A null dock goes straight to the application's main window.
    for (QWidget *w = dock ? dock->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *main = qobject_cast<QMainWindow *>(w))
            return main;
    }
    return qobject_cast<QMainWindow *>(GUI_GetMainWindow());
}

// Docked values are Qt's area flags 1, 2, 4 and 8, so 22 for floating cannot be mistaken for one
// of them. 0 means a null dock, no main window or no area.
int CDockWindow::GetArea(const QDockWidget *dock)
{
    if (!dock)
        return 0;
    if (dock->isFloating())
        return DOCK_AREA_FLOATING;
    QMainWindow *main = MainWindowOf(dock);
    return main ? int(main->dockWidgetArea(const_cast<QDockWidget *>(dock))) : 0;
}

QList<QDockWidget *> CDockWindow::GetTabifiedDocks(const QDockWidget *dock)
{
    QMainWindow *main = MainWindowOf(dock);
    return main ? main->tabifiedDockWidgets(const_cast<QDockWidget *>(dock)) : QList<QDockWidget *>();
}

// Qt's list leaves out the dock itself, so the result is another page of its tab group, or null
// when it has no such sibling.
QDockWidget *CDockWindow::GetShownTabSibling(const QDockWidget *dock)
{
    // The tab page shown; Qt parks the pages behind it at negative coordinates.
    for (QDockWidget *sibling : GetTabifiedDocks(dock)) {
        if (sibling->x() >= 0)
            return sibling;
    }
    return nullptr;
}

// A page behind others has no useful position of its own and borrows the shown page's: parked at x
// = -600 with the shown page at 240, it yields 240. Without a shown sibling the result is 0.
int CDockWindow::GetLeft(const QDockWidget *dock)
{
    if (!dock)
        return 0;
    if (dock->x() >= 0)
        return dock->frameGeometry().left();
    const QDockWidget *shown = GetShownTabSibling(dock);
    return shown ? shown->frameGeometry().left() : 0;
}

int CDockWindow::GetTop(const QDockWidget *dock)
{
    if (!dock)
        return 0;
    if (dock->y() >= 0)
        return dock->frameGeometry().top();
    const QDockWidget *shown = GetShownTabSibling(dock);
    return shown ? shown->frameGeometry().top() : 0;
}

QList<CDockWindow *> CDockWindow::GetDocksInArea(int area, QMainWindow *mainWindow)
{
    QList<CDockWindow *> docks;
    QMainWindow *main = mainWindow ? mainWindow : qobject_cast<QMainWindow *>(GUI_GetMainWindow());
    if (!main)
        return docks;
    for (CDockWindow *dock : main->findChildren<CDockWindow *>()) {
        // isHidden() looks at the dock's own state, so a dock that was shown still counts while
        // its main window is not visible.
        if (!dock->isHidden() && GetArea(dock) == area)
            docks.append(dock);
    }
    return docks;
}

// Docks stacked in one column or tabbed together share an edge and count once: lefts of 640, 0 and
// 640 give 0, 640.
QList<int> CDockWindow::GetAreaEdges(int area, QMainWindow *mainWindow, int (*edgeOf)(const QDockWidget *))
{
    QList<int> positions;
    for (CDockWindow *dock : GetDocksInArea(area, mainWindow)) {
        const int edge = edgeOf(dock);
        if (!positions.contains(edge))
            positions.append(edge);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

QList<int> CDockWindow::GetAreaColumnPositions(int area, QMainWindow *mainWindow)
{
    return GetAreaEdges(area, mainWindow, GetLeft);
}

QList<int> CDockWindow::GetAreaRowPositions(int area, QMainWindow *mainWindow)
{
    return GetAreaEdges(area, mainWindow, GetTop);
}

// The edge must match exactly, so take it from GetLeft: with positions 0, 320, 640 a left of 640
// gives 2, while 300 gives -1.
int CDockWindow::GetAreaColumnIndex(int area, int left, QMainWindow *mainWindow)
{
    return int(GetAreaColumnPositions(area, mainWindow).indexOf(left));
}

int CDockWindow::GetAreaRowIndex(int area, int top, QMainWindow *mainWindow)
{
    return int(GetAreaRowPositions(area, mainWindow).indexOf(top));
}

// QMainWindow's tab bars store each page's dock address as tab data. It is compared as a number,
// and the result is -1 when no tab carries this dock.
int CDockWindow::GetTabIndex(const QDockWidget *dock)
{
    QMainWindow *main = MainWindowOf(dock);
    if (!main)
        return -1;
    for (QTabBar *bar : main->findChildren<QTabBar *>()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(dock))
                return i;
        }
    }
    return -1;
}

int CDockWindow::GetWindowUserSettingValue(const QDockWidget *dock, int settingId)
{
    const CWindow *window = dock ? qobject_cast<CWindow *>(dock->widget()) : nullptr;
    return window ? window->GetConfiguredUserSetting(settingId) : 0;
}

// Measured in bold because the highlighted title is bold; the four dashes reserve width beyond the
// text.
QSize CDockWindow::GetTitleMinimumSize(const QWidget *widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    return QSize(QFontMetrics(bold).horizontalAdvance(widget->windowTitle() + QStringLiteral("----")),
                 TITLE_MIN_HEIGHT);
}

// Lets the style paint its handle on a tiny white image and looks for contrast. A style that
// paints nothing or one flat colour leaves all nine pixels equal and gives false.
bool CDockWindow::StyleDrawsResizeHandle(const QWidget *widget)
{
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        QStyleOption option;
        option.initFrom(widget);
        option.rect = QRect(0, 0, 3, 3);
        widget->style()->drawPrimitive(QStyle::PE_IndicatorDockWidgetResizeHandle, &option, &painter, widget);
    }
    const QRgb centre = image.pixel(1, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (image.pixel(x, y) != centre)
                return true;
        }
    }
    return false;
}

void CDockWindow::KeepOnScreen(QWidget *widget)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!widget || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = widget->frameGeometry();
    // Disjoint rectangles intersect to an empty one of width 0, which also fails the test. On a
    // 1920 x 1040 area, a 400 x 300 frame at x = 1900 shows only 20 columns, under the 30
    // required, and moves to (959 - 200, 519 - 150) = (759, 369).
    const QRect common = frame.intersected(area);
    if (common.width() >= ON_SCREEN_MIN && common.height() >= ON_SCREEN_MIN)
        return;
    widget->move((area.left() + area.right()) / 2 - frame.width() / 2,
                 (area.top() + area.bottom()) / 2 - frame.height() / 2);
}
