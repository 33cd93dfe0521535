// The memory-usage window's input: mouse (select, pan, rubber-band zoom), wheel and pinch
// (scroll and zoom about the pointer), keys (step through regions and columns, pages, ends), the
// context menu, the go-to dialog and the edit-regions dialog.

#include "views/memory/MemoryUsageWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/common/MonotonicClock.h"
#include "gui/InputDialog.h"
#include "gui/PopupMenu.h"
#include "gui/ToolTip.h"
#include "views/memory/MemMapConfigDialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The factor the angle of a drag is turned into degrees with.
constexpr double DEGREES_PER_RADIAN = 180.0 / 3.14;
// Qt gives wheel angles in eighths of a degree; 120 is the usual notch of 15 degrees, and finer
// wheels report fractions of it.
constexpr double WHEEL_NOTCH = 120.0;

const char *const GOTO_HELP = "Address:        \t\t e.g.  0x20000000\n"
                              "Address Range:  \t e.g.  0x20000000,1024\n"
                              "Symbol:         \t\t e.g.  main\n"
                              "Expression:     \t\t e.g.  (MyStruct*)0x20000000";

int ManhattanLength(const QPoint &a, const QPoint &b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

} // namespace

// Sees events before the watched widget does. Mouse button and move events are handled and still
// passed on, the wheel is swallowed so that nothing scrolls a second time, and a key is swallowed
// if OnKeyPressed accepted it; an ignored key goes on to the base class.
bool CMemoryUsageWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_Canvas) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMouseButtonPressed(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonDblClick:
            Repaint();
            OnMouseButtonDoubleClicked(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            OnMouseButtonReleased(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
            return true;
        case QEvent::Resize:
            emit SizeChanged(width(), height());
            break;
        default:
            break;
        }
    }
    if ((watched == m_Canvas || watched == this) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        OnKeyPressed(key);
        if (key->isAccepted())
            return true;
    }
    return CWindow::eventFilter(watched, event);
}

// ---- Mouse

void CMemoryUsageWindow::OnMouseButtonPressed(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The division below needs a positive scale. It turns the bar's own unit into the pixels
    // ScrollTo takes: value 30 with unit 8 and scale 4 gives 60. These start values stay fixed
    // during a drag, so OnMouseMoved computes each position from the start and rounding errors do
    // not add up.
    if (m_Layout.GetZoomScale() > 0.0) {
        m_PressPos = pos;
        m_PressHorizontal = m_HorizontalScrollBar->value();
        m_PressVerticalPixels =
            int(m_VerticalScrollBar->value() * m_Layout.GetVerticalUnit() / m_Layout.GetZoomScale());
        CToolTip::GetInstance()->Hide();
        m_ToolTipTimer->stop();
        UpdateActions();
    }
    const QPointF world = m_Layout.ScreenToWorld(QPointF(pos));
    // The right button selects on the press, so the region under the pointer is already selected
    // when a context menu opens. Other buttons begin an empty band, start equal to end, which
    // OnMouseButtonReleased does not zoom to.
    if (event->button() == Qt::RightButton) {
        SelectAtPoint(world);
    } else {
        m_HasRubberBand = true;
        m_RubberStart = world;
        m_RubberEnd = world;
    }
}

void CMemoryUsageWindow::OnMouseMoved(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Needed on each move: m_MouseWorld feeds the rubber band below, and a pinch zooms about the
    // last recorded position.
    RecordMouse(pos);
    if (event->buttons() & Qt::LeftButton) {
        HideToolTip(BLOCK_AFTER_WHEEL_MS);
        // The direction is settled once and kept until the release. Moving 3 pixels across and 10
        // down gives about 73 degrees; above DRAG_PAN_DEGREES the drag pans, otherwise it draws a
        // band. atan2 also copes with a straight vertical drag, where dx is 0.
        if (m_DragMode == DRAG_UNDECIDED && ManhattanLength(pos, m_PressPos) > DRAG_DECIDE_PIXELS) {
            const double dx = std::abs(pos.x() - m_PressPos.x());
            const double dy = std::abs(pos.y() - m_PressPos.y());
            const double degrees = std::atan2(dy, dx) * DEGREES_PER_RADIAN;
            m_DragMode = degrees > double(DRAG_PAN_DEGREES) ? DRAG_PAN : DRAG_RUBBER_BAND;
        }
        if (m_DragMode == DRAG_PAN) {
            m_HasRubberBand = false;
            m_Canvas->setCursor(Qt::ClosedHandCursor);
            // The picture follows the pointer.
            ScrollTo(m_PressHorizontal - (pos.x() - m_PressPos.x()),
                     m_PressVerticalPixels - (m_PressPos.y() - pos.y()));
            return;
        }
        if (m_DragMode == DRAG_RUBBER_BAND) {
            // The end follows the pointer in this mode alone, so after a pan or an unsteady click
            // start and end are still equal and the release does not zoom.
            m_RubberEnd = m_MouseWorld;
            m_Canvas->setCursor(Qt::ArrowCursor);
        }
    } else {
        m_Canvas->setCursor(Qt::ArrowCursor);
        if (IsToolTipAllowed()) {
            m_ToolTipTimer->setInterval(CToolTip::GetInstance()->isVisible() ? TOOLTIP_DELAY_MS
                                                                             : TOOLTIP_FIRST_DELAY_MS);
            const QPoint moved = pos - m_PressPos;
            // Starting a running timer restarts it, so the tip waits until the pointer rests.
            // Close to the last press the timer is stopped instead, which holds the tip back right
            // after a click.
            if (std::max(std::abs(moved.x()), std::abs(moved.y())) > TOOLTIP_MOVE_PIXELS)
                m_ToolTipTimer->start();
            else
                m_ToolTipTimer->stop();
        } else {
            HideToolTip(0);
        }
    }
    Repaint();
}

void CMemoryUsageWindow::OnMouseButtonReleased(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool banded =
        m_HasRubberBand && (m_RubberStart.x() != m_RubberEnd.x() || m_RubberStart.y() != m_RubberEnd.y());
    if (banded) {
        const double y = std::min(m_RubberStart.y(), m_RubberEnd.y());
        const double h = std::abs(m_RubberStart.y() - m_RubberEnd.y());
        // Layout y grows with the address, so the smaller y is the low end whichever way the band
        // was drawn. Both ends are inclusive, hence the + 1: 0x100 to 0x1FF gives a length of
        // 0x100. A purely horizontal band has h = 0 and asks for a length of 1.
        const U64 display = m_Layout.LayoutToDisplay(y + 0.5);
        const U64 top = m_Layout.LayoutToDisplay(y + h + 0.5);
        m_HasRubberBand = false;
        ScaleToFitFile(display, top - display + 1);
    } else if (ManhattanLength(pos, m_PressPos) < CLICK_PIXELS) {
        // A second click soon after the first is part of a double click, not a new selection.
        const U64 now = Clock_NowMs();
        if (!m_HasClicked || Clock_ElapsedMs(m_LastClickMs, now) > U64(CLICK_REPEAT_MS)) {
            SelectAtPoint(m_Layout.ScreenToWorld(QPointF(pos)));
            m_LastClickMs = now;
            m_HasClicked = true;
        }
    }
    // OnMouseButtonPressed does not reset the mode, so it has to happen here, or the next drag
    // would inherit this one's direction.
    m_DragMode = DRAG_UNDECIDED;
    m_HasRubberBand = false;
    m_Canvas->setCursor(Qt::ArrowCursor);
    Repaint();
}

// Qt delivers the second press of a double click as this event instead of a press, so no new band
// starts. The release that follows still reaches OnMouseButtonReleased, where the CLICK_REPEAT_MS
// test keeps it from selecting whatever the zoom has brought under the pointer.
void CMemoryUsageWindow::OnMouseButtonDoubleClicked(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_HasSelection)
        ZoomToSelection();
}

// ---- Wheel and pinch

void CMemoryUsageWindow::RecordMouse(const QPoint &pos)
{
    // Address and row offset are what ZoomAboutMouse restores after a change of scale, so this has
    // to run before the slider moves; afterwards the same pixel would give another address. The
    // offset is positive below the canvas middle and negative above it.
    m_MousePos = pos;
    m_MouseWorld = m_Layout.ScreenToWorld(QPointF(pos));
    m_MouseDisplay = m_Layout.LayoutToDisplay(m_MouseWorld.y());
    const QRect canvas = m_Layout.GetCanvasRect();
    m_MouseRowOffset = pos.y() - (canvas.top() + canvas.bottom()) / 2;
}

// Relies on the address and row offset of an earlier RecordMouse and does not refresh them, so the
// steps of one pinch share an anchor and the picture does not drift.
void CMemoryUsageWindow::ZoomAboutMouse(double sliderValue)
{
    m_ZoomSlider->setValue(
        int(std::clamp(sliderValue, double(m_ZoomSlider->minimum()), double(m_ZoomSlider->maximum()))));
    // Read after the slider has moved, so the target uses the new scale. The address's layout
    // position plus the row offset in world units is the view's middle; half the height less is
    // its lower edge. For position 10000, 50 rows above the middle, scale 4 and height 2000:
    // (10000 - 200 - 1000) / 4 = 2200 pixels.
    const double scale = m_Layout.GetZoomScale();
    if (!(scale > 0.0))
        return;
    // The address that was under the pointer goes back to the pointer's row.
    const double target = (m_Layout.DisplayToLayout(m_MouseDisplay) + m_MouseRowOffset * scale -
                           m_Layout.GetView().height() / 2) /
                          scale;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    ScrollTo(m_HorizontalScrollBar->value(), int(std::clamp(target, 0.0, 2147483647.0)));
}

namespace {

// Adds and clamps as double, so a large step ends at the bar's limit instead of overflowing int.
void MoveScrollBar(QScrollBar *bar, double steps)
{
    bar->setValue(int(std::clamp(bar->value() + steps, double(bar->minimum()), double(bar->maximum()))));
}

} // namespace

void CMemoryUsageWindow::OnMouseWheelScrolled(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const QPoint pos = event->position().toPoint();
    if (delta.y() != 0 && (event->modifiers() & Qt::ControlModifier)) {
        // Turning the wheel away from the user zooms in.
        RecordMouse(pos);
        // A smaller slider value is a closer view, hence the minus: one notch away from the user
        // lowers the slider by one singleStep.
        ZoomAboutMouse(m_ZoomSlider->value() - delta.y() / WHEEL_NOTCH * m_ZoomSlider->singleStep());
    } else if (delta.y() != 0) {
        // Turning the wheel away shows higher addresses.
        MoveScrollBar(m_VerticalScrollBar, delta.y() / WHEEL_NOTCH * QApplication::wheelScrollLines() *
                                               m_VerticalScrollBar->singleStep());
    } else if (delta.x() != 0) {
        // Reached when the vertical delta is 0, so a diagonal touchpad movement scrolls
        // vertically.
        MoveScrollBar(m_HorizontalScrollBar, -delta.x() / WHEEL_NOTCH * m_HorizontalScrollBar->singleStep());
    }
    m_MousePos = pos;
    HideToolTip(BLOCK_AFTER_WHEEL_MS);
    event->accept();
}

void CMemoryUsageWindow::OnPinchGestureEvent(QPinchGesture *gesture)
{
    OnPinch(gesture->totalScaleFactor(), gesture->state() == Qt::GestureStarted);
}

// The factor counts from the start of the gesture, so it is applied to the slider value saved
// then; applying it to the current value would compound it with each update. With a slider maximum
// of 100, a factor of 1.5 lowers the slider by 10 and zooms in.
void CMemoryUsageWindow::OnPinch(double totalScaleFactor, bool first)
{
    if (first)
        m_PinchStartValue = m_ZoomSlider->value();
    HideToolTip(BLOCK_AFTER_WHEEL_MS);
    ZoomAboutMouse(m_PinchStartValue - (m_ZoomSlider->maximum() / 5.0) * (totalScaleFactor - 1.0));
}

// ---- Keys

int CMemoryUsageWindow::CurrentKind() const
{
    // Column 0 stands in when nothing is selected, so Home, End and the page keys work before the
    // first selection.
    return m_HasSelection ? m_SelectionFirst.Kind : m_Layout.GetColumnKind(0);
}

// The x passed on is the view's own centre, so the move is vertical and the columns keep their
// place.
void CMemoryUsageWindow::SelectAndScroll(const MEMMAP_REGION &region, double worldY)
{
    const QRectF view = m_Layout.GetView();
    ScrollWorldPointToMiddle(QPointF(view.x() + view.width() / 2, worldY));
    SetSelection(region);
}

void CMemoryUsageWindow::OnKeyPressed(QKeyEvent *event)
{
    HideToolTip(BLOCK_AFTER_KEY_MS);
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_HasSelection) {
            // With nothing to zoom to, the key is left unaccepted and eventFilter hands it to the
            // base class.
            event->ignore();
            return;
        }
        ZoomToSelection();
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        OnHomeEndKeyPressed(event->key() == Qt::Key_Home);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        OnKeyUpOrDownPressed(event->key() == Qt::Key_Up);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        OnKeyLeftOrRightPressed(event->key() == Qt::Key_Left);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        OnPageKeyPressed(event->key() == Qt::Key_PageUp);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// Higher addresses are drawn further up, so Home goes to the last region and End to the first.
// Home centres on the region's upper edge, End on its lower one: for layout position 1000 and size
// 200 that is 1200 or 1000. If no region is found, view and selection stay as they are.
void CMemoryUsageWindow::OnHomeEndKeyPressed(bool home)
{
    const int kind = CurrentKind();
    MEMMAP_REGION region = {};
    const bool found =
        home ? m_Layout.GetLastTopLevelRegion(kind, &region) : m_Layout.GetFirstTopLevelRegion(kind, &region);
    if (!found)
        return;
    const double lower = m_Layout.DisplayToLayout(region.DisplayAddr);
    SelectAndScroll(region, home ? lower + double(region.Size) : lower);
}

void CMemoryUsageWindow::OnKeyUpOrDownPressed(bool up)
{
    // Without a selection the key does not step: it selects what lies at half the view's height in
    // the first column. The 1.0 puts the point just inside that column.
    if (!m_HasSelection) {
        const QRectF view = m_Layout.GetView();
        MEMMAP_REGION region = {};
        const QPointF middle(m_Layout.GetColumnX(0) + 1.0, view.y() + view.height() / 2);
        if (m_Layout.FindRegionAt(middle, false, &region) != MEMUSAGE_HIT_NONE)
            SetSelection(region);
        return;
    }
    // A selection has a first and a last region, so Up goes on from the last and Down from the
    // first; starting from the other end could land inside the selection.
    MEMMAP_REGION region = {};
    const bool found = up ? m_Layout.GetNextTopLevelRegion(m_SelectionLast, &region)
                          : m_Layout.GetPrevTopLevelRegion(m_SelectionFirst, &region);
    const QRectF view = m_Layout.GetView();
    // No further region in this direction: the selection stays, and its outer edge is brought to
    // the middle.
    if (!found) {
        const MEMMAP_REGION &edge = up ? m_SelectionLast : m_SelectionFirst;
        const double lower = m_Layout.DisplayToLayout(edge.DisplayAddr);
        ScrollWorldPointToMiddle(
            QPointF(view.x() + view.width() / 2, up ? lower + double(edge.Size) : lower));
        return;
    }
    // y is the region's far edge in the direction of the key. Both tests below serve either key,
    // because the view may have been scrolled away from the selection; if y is already in view,
    // nothing scrolls.
    const double lower = m_Layout.DisplayToLayout(region.DisplayAddr);
    const double y = up ? lower + double(region.Size) : lower;
    const double scale = m_Layout.GetZoomScale();
    if (scale > 0.0 && y > view.y() + view.height()) {
        // Just far enough: the view's upper edge two units above the region's.
        ScrollTo(m_HorizontalScrollBar->value(), int((y + 2.0 - view.height()) / scale));
    } else if (scale > 0.0 && y < view.y()) {
        // The max keeps the position from going negative for a region that starts at layout 0.
        ScrollTo(m_HorizontalScrollBar->value(), int(std::max(y - 1.0, 0.0) / scale));
    }
    SetSelection(region);
}

void CMemoryUsageWindow::OnKeyLeftOrRightPressed(bool left)
{
    if (!m_HasSelection || m_Layout.GetColumnCount() == 0)
        return;
    const int column = m_Layout.GetKindColumn(m_SelectionFirst.Kind);
    // Left stops at column 0. Right from the last column aims beyond the world's right edge, and
    // if no region is hit the method returns with the selection unchanged.
    double x = 0.0;
    if (left)
        x = m_Layout.GetColumnX(std::max(column - 1, 0));
    else if (column + 1 < m_Layout.GetColumnCount())
        x = m_Layout.GetColumnX(column + 1);
    else
        x = m_Layout.GetWorldWidth() + 1.0;
    // The remembered centre keeps the step at the height of the selection; without one, the middle
    // of its first region serves.
    double y = m_SelectionCentreWorld.y();
    if (!m_HasSelectionCentre)
        y = m_Layout.DisplayToLayout(m_SelectionFirst.DisplayAddr) + double(m_SelectionFirst.Size) / 2;
    MEMMAP_REGION region = {};
    if (m_Layout.FindRegionAt(QPointF(x, y), false, &region) == MEMUSAGE_HIT_NONE)
        return;
    const QRectF shown = m_Layout.GetClippedScreenRect(m_Layout.GetRegionRect(region));
    // A target that is at least partly on screen gets a fixed sideways step, so the picture does
    // not jump; one out of sight is centred on its left edge.
    if (shown.intersects(QRectF(m_Layout.GetCanvasRect()))) {
        const int step = KEY_SIDE_STEPS * m_HorizontalScrollBar->singleStep();
        m_HorizontalScrollBar->setValue(m_HorizontalScrollBar->value() + (left ? -step : step));
    } else {
        const QRectF world = m_Layout.GetRegionRect(region);
        ScrollWorldPointToMiddle(QPointF(world.x(), world.center().y()));
    }
    SetSelection(region);
}

void CMemoryUsageWindow::SelectTopLevelUnderSelectionCentre(int kind)
{
    if (!m_HasSelectionCentre)
        return;
    // The stored screen point is converted with the current layout, so this belongs after the
    // scroll: it finds the address that has moved to that place, and the selection advances with
    // the page.
    const QPointF world = m_Layout.ScreenToWorld(m_SelectionCentreScreen);
    const int index = MemMap_FindRegionIndex(kind, MEMMAP_ORDER_DISPLAY, m_Layout.LayoutToDisplay(world.y()));
    MEMMAP_REGION region = {};
    if (m_Layout.GetTopLevelAtOrBefore(kind, index, &region))
        SetSelection(region);
}

// Page Up raises the bar's value, since higher addresses lie further up. A bar already at its
// limit cannot move, so the key selects the outermost region instead. With maximum 1000 and page
// step 100, Page Up at 950 stops at 1000, and the next press selects the last region.
void CMemoryUsageWindow::OnPageKeyPressed(bool up)
{
    const int kind = CurrentKind();
    QScrollBar *bar = m_VerticalScrollBar;
    MEMMAP_REGION region = {};
    if (up && bar->value() >= bar->maximum()) {
        if (m_Layout.GetLastTopLevelRegion(kind, &region))
            SetSelection(region);
        return;
    }
    if (!up && bar->value() <= bar->minimum()) {
        if (m_Layout.GetFirstTopLevelRegion(kind, &region))
            SetSelection(region);
        return;
    }
    bar->setValue(bar->value() + (up ? bar->pageStep() : -bar->pageStep()));
    SelectTopLevelUnderSelectionCentre(kind);
}

// ---- Context menu

QPoint CMemoryUsageWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    // A menu opened from the keyboard has no useful pointer position, so it goes to the middle of
    // the selection's visible part. If the selection is scrolled out of sight, the event's
    // position is used. Both results are in window coordinates, as ShowContextMenu expects.
    if (event->reason() != QContextMenuEvent::Mouse && m_HasSelection) {
        MEMUSAGE_GROUP selection;
        selection.First = m_SelectionFirst;
        selection.Last = m_SelectionLast;
        selection.Valid = true;
        const QRectF overlap = m_Layout.GetClippedScreenRect(m_Layout.GetGroupRect(selection))
                                   .intersected(QRectF(m_Layout.GetCanvasRect()));
        if (!overlap.isEmpty())
            return m_Canvas->mapTo(this, overlap.center().toPoint());
    }
    return mapFromGlobal(event->globalPos());
}

void CMemoryUsageWindow::ShowContextMenu(const QPoint &pos)
{
    // Mapped back to the canvas, so a request over the scroll bars or other parts of the window
    // opens no menu.
    if (m_Canvas->contentsRect().contains(m_Canvas->mapFrom(this, pos)))
        OnContextMenuRequested(pos);
}

void CMemoryUsageWindow::OnContextMenuRequested(const QPoint &windowPos)
{
    if (IsEmpty())
        return;
    CPopupMenu menu(this);
    bool partFilled = false;
    // A shared action that is not found is skipped. partFilled records whether the current part
    // received an entry, and endPart adds a separator only then: without both breakpoint actions
    // the menu does not begin with a line.
    const auto addShared = [&](const char *name) {
        if (QAction *action = ACTION_GetQAction(ACTION_FindIdByName(QLatin1String(name)))) {
            menu.addAction(action);
            partFilled = true;
        }
    };
    const auto endPart = [&]() {
        if (partFilled)
            menu.addSeparator();
        partFilled = false;
    };
    addShared("actionBPSet");
    addShared("actionBPClear");
    endPart();
    for (const char *name : {"Show.Source", "Show.Disassembly", "Show.Data", "Show.ValueSource",
                             "Show.ValueDisassembly", "Show.ValueData"})
        addShared(name);
    endPart();
    for (QAction *action : {m_ActionZoomIn, m_ActionZoomOut, m_ActionShowAll}) {
        menu.addAction(action);
        partFilled = true;
    }
    endPart();
    menu.addAction(m_ActionGotoDialog);
    menu.addAction(m_ActionEditSegments);
    partFilled = true;
    endPart();
    if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
        menu.addAction(toolBar);
    // The flag spans the whole ExecMenu call, so code that runs while the menu is up can tell that
    // it is open.
    m_ContextMenuOpen = true;
    HideToolTip(0);
    CPopupMenu::ExecMenu(&menu, mapToGlobal(windowPos));
    m_ContextMenuOpen = false;
}

// ---- Dialogs

void CMemoryUsageWindow::OnActionGotoDialogTriggered()
{
    CInputDialog dialog(this);
    QString title = m_ActionGotoDialog->text();
    // The action's text serves as title once the mnemonic mark and the dots are gone: "&Find..."
    // would become "Find".
    title.remove(QLatin1Char('&'));
    title.remove(QStringLiteral("..."));
    dialog.SetTitle(title);
    dialog.setWindowIcon(m_ActionGotoDialog->icon());
    dialog.SetGroupTitle(QStringLiteral("Memory Map Location") + QLatin1Char(':'));
    dialog.SetInfoText(QLatin1String(GOTO_HELP));
    dialog.lineEdit->setText(m_LastGotoInput);
    const QString text = dialog.GetText();
    // A cancelled dialog keeps what was typed last time.
    if (text.isEmpty())
        return;
    // Stored before the command runs, so an expression that fails is offered again for correction.
    m_LastGotoInput = text;
    const int id = ACTION_FindIdByName(QStringLiteral("Show.MemoryMap"));
    if (id >= 0)
        ACTION_Exec(id, text);
}

void CMemoryUsageWindow::OnActionEditSegmentsTriggered()
{
    QWidget *owner = window();
    CMemMapConfigDialog dialog(owner);
    const int count = MemMap_GetRegionCount(MEMMAP_LIST_USER);
    for (int index = 0; index < count; ++index) {
        MEMMAP_REGION region = {};
        if (MemMap_GetRegion(MEMMAP_LIST_USER, index, &region) != 0)
            continue;
        const char *name = nullptr;
        MemMap_GetRegionName(&region, &name);
        dialog.AddRegion(name ? QString::fromUtf8(name) : QString(), region.Start, region.Size);
    }
    if (owner && owner != &dialog)
        dialog.move(owner->geometry().center() - dialog.rect().center());
    // The dialog worked on a copy, so returning here leaves the user list as it was.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The list is rebuilt from the dialog's rows; without clearing it first, regions that were
    // kept would be added a second time.
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    const QList<MEM_REGION_RANGE> ranges = dialog.GetRegions();
    const QStringList names = dialog.GetRegionNames();
    for (int index = 0; index < ranges.size(); ++index) {
        MEMMAP_REGION region = {};
        region.Start = ranges[index].first;
        region.Size = ranges[index].second;
        region.Kind = MEMMAP_KIND_USER;
        // value() yields an empty string for a missing index, and an empty name is passed on as
        // null. The byte array must outlive the MemMap_AddRegion call, which receives a pointer
        // into it.
        const QByteArray name = names.value(index).toUtf8();
        if (MemMap_AddRegion(&region, name.isEmpty() ? nullptr : name.constData()) == 0)
            RecomputeUserRegions();
    }
    // Saving comes on top of applying: both OK and Save have replaced the user list by now. The
    // dialog object still holds its rows after exec, so it can write them itself.
    if (dialog.GetClosingButton() == CMemMapConfigDialog::CLOSED_BY_SAVE)
        dialog.SaveRegionsToProject();
    // Runs last, when the user list is complete.
    Init();
}
