/*
 * Turns mouse, keyboard, wheel and menu input for one plot pane into changes of its view state,
 * scroll bars and zoom controls. Both entry points work on the pane PlotInput_Current returns and
 * rely on their caller having set the busy flag, so that controls moved here do not start a second
 * round of handling. A press fills the entry's press record, moves are measured against it, and
 * the release tells a click from a drag and resets it. Scrolling moves the bars through
 * Plot_ScrollTo; the viewport fields follow at the next Plot_UpdateLayout.
 */
#include "timeline/input/PlotInputEvents.h"

#include "foundation/SysVars.h"
#include "gui/GuiUtils.h"
#include "gui/InputDialog.h"
#include "timeline/input/PlotInputState.h"
#include "timeline/input/TimeText.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/widgets/LongRangeScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QSplitter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A press this close to a marker grabs it.
constexpr int MARKER_GRAB_PIXELS = 3;
// A right drag changes the selection from this Manhattan distance on.
constexpr int RIGHT_DRAG_PIXELS = 3;
// Selections narrower than this are none.
constexpr int MIN_SELECTION_PIXELS = 5;
// A release within this many pixels of its press is a click.
constexpr int CLICK_PIXELS = 1;
// Fit-width and zoom-to-selection margin.
constexpr int FIT_MARGIN_PIXELS = 10;
// Small cursor steps are this fraction of a division.
constexpr int SMALL_STEP_DIVISOR = 5;

// Bits of the plot-info dump on a press.
constexpr int PLOT_INFO_STARS = 54;

I64 ClampToData(const PLOT_VIEW_STATE *v, I64 t)
{
    // The lower bound is the smaller of the two ends because std::clamp needs low <= high.
    return std::clamp(t, std::min(v->DataStart, v->DataEnd), v->DataEnd);
}

I64 AddSaturated(I64 a, I64 b)
{
    I64 sum = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone picks the limit: 10
    // plus the largest I64 stays at the largest I64 instead of wrapping to a negative time.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<I64>::max() : std::numeric_limits<I64>::min();
    return sum;
}

QPoint PointerInPainter()
{
    return PlotInput_Current()->Painter->mapFromGlobal(QCursor::pos());
}

void ClearSelection(PLOT_VIEW_STATE *v)
{
    v->SelStart = v->SelEnd = v->SelLength = 0;
    v->SelStartX = v->SelEndX = 0;
    v->SelWidth = 0;
}

void DumpPlotInfo(const PLOT_VIEW_STATE *v)
{
    const QString stars(PLOT_INFO_STARS, QLatin1Char('*'));
    qDebug().noquote() << stars;
    qDebug().noquote() << "*                    PLOT INFO ";
    qDebug().noquote() << stars;
    qDebug().noquote() << "PixelWidth:          " << v->PixelWidth;
    qDebug().noquote() << "PixelHeight:         " << v->PixelHeight;
    qDebug().noquote() << "ViewportLeft:        " << v->ViewportLeft;
    qDebug().noquote() << "ViewportBottom:      " << v->ViewportBottom;
    qDebug().noquote() << "ViewportWidth:       " << v->ViewportWidth;
    qDebug().noquote() << "ViewportHeight:      " << v->ViewportHeight;
    qDebug().noquote() << "ScrollAreaWidth:     " << v->ScrollAreaWidth;
    qDebug().noquote() << "DataWidth:           " << v->DataWidth;
}

void OnMousePress(const QMouseEvent *event)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const QPoint global = event->globalPosition().toPoint();
    const QPoint pos = entry->Painter->mapFromGlobal(global);
    if (!(event->buttons() & Qt::RightButton)) {
        DumpPlotInfo(v);
        ClearSelection(v);
        if (event->modifiers() == Qt::NoModifier) {
            // With the cursor at column 200, a press from 197 to 203 grabs it; the offset marker
            // counts in offset mode only. A modifier rules out grabbing, which leaves Shift free
            // for selecting.
            if (std::abs(pos.x() - v->CursorX) <= MARKER_GRAB_PIXELS ||
                (v->OffsetMode && std::abs(pos.x() - v->OffsetX) <= MARKER_GRAB_PIXELS))
                v->MarkerDrag = 1;
        }
    }
    entry->Press.Active = true;
    entry->Press.GlobalPos = global;
    entry->Press.Button = event->button();
    // The view's origin is kept as an offset from the scroll minimum. Pan adds the pointer's
    // travel to it, so a drag is measured from the press and not from the previous move.
    entry->Press.OffsetX = v->ViewportLeft - v->ScrollMin;
    entry->Press.OffsetY = v->ViewportBottom - v->YScrollMin;
}

// Spans the selection between press and pointer, whichever way the drag went. From 100 to 103 is
// too narrow and clears it; from 100 to 110 at 1000 time units a pixel gives a SelWidth of 10 and
// a SelLength of 10000.
void UpdateSelection(const QPoint &pointer)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const int pressX = entry->Painter->mapFromGlobal(entry->Press.GlobalPos).x();
    int left = std::min(pressX, pointer.x());
    int right = std::max(pressX, pointer.x());
    if (right - left < MIN_SELECTION_PIXELS)
        left = right = 0;
    v->SelStartX = left;
    v->SelEndX = right;
    v->SelWidth = U32(right - left);
    v->SelStart = PlotInput_TimeAtColumn(left);
    v->SelEnd = PlotInput_TimeAtColumn(right);
    v->SelLength = v->SelEnd - v->SelStart;
    // The times above were computed for column 0 when the drag was too short, so they are reset as
    // well.
    if (v->SelWidth == 0)
        ClearSelection(v);
}

// Drags the content with the pointer. With the left edge at 5000 when pressed and 1000 time units
// a pixel, moving 3 pixels to the right asks for a left edge of 2000.
void Pan(const QPoint &pointer)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    const PLOT_VIEW_STATE *v = entry->View;
    const QPoint press = entry->Painter->mapFromGlobal(entry->Press.GlobalPos);
    const long double left =
        (long double)(press.x() - pointer.x()) * v->PixelWidth + entry->Press.OffsetX + v->ScrollMin;
    const double newLeft = double(std::clamp(left, (long double)v->ScrollMin, (long double)v->ScrollMax));
    double bottom = v->YScrollMin + entry->Press.OffsetY;
    // Screen rows grow downwards and values upwards, so pulling down raises the bottom edge. A
    // press outside the painter, such as one on a splitter handle, pans in time alone.
    if (entry->Painter->rect().contains(press))
        bottom = std::clamp(v->YScrollMin + entry->Press.OffsetY - (press.y() - pointer.y()) * v->PixelHeight,
                            v->YScrollMin, v->YScrollMax);
    Plot_ScrollTo(newLeft, bottom);
}

void OnMouseMove()
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    const QPoint pointer = PointerInPainter();
    if (buttons & Qt::LeftButton) {
        if (v->MarkerDrag) {
            const I64 t = PlotInput_TimeAtColumn(pointer.x());
            if (v->OffsetMode)
                v->OffsetTime = ClampToData(v, t);
            else
                Plot_SetCursor(t);
        } else if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
            if (entry->Press.Active)
                UpdateSelection(pointer);
        } else if (entry->Press.Active) {
            Pan(pointer);
        }
    } else if (buttons & Qt::RightButton) {
        if (entry->Press.Active &&
            (QCursor::pos() - entry->Press.GlobalPos).manhattanLength() >= RIGHT_DRAG_PIXELS)
            UpdateSelection(pointer);
    }
}

void OnMouseRelease(const QMouseEvent *event)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    v->MarkerDrag = 0;
    const QPoint global = event->globalPosition().toPoint();
    // The horizontal distance alone counts, since a click picks a time: a release 1 pixel sideways
    // and 40 pixels lower is still a click.
    const bool click =
        entry->Press.Active && std::abs(global.x() - entry->Press.GlobalPos.x()) <= CLICK_PIXELS;
    const I64 t = PlotInput_TimeAtColumn(entry->Painter->mapFromGlobal(global).x());
    // In offset mode a click moves the offset marker, whichever button was used. Otherwise it
    // takes the left button and an unpinned cursor, because a pinned one gets its time from the
    // view in Plot_UpdateLayout.
    if (v->OffsetMode) {
        if (click)
            v->OffsetTime = ClampToData(v, t);
    } else if (v->CursorLock == PLOT_CURSOR_FREE && entry->Press.Button == Qt::LeftButton && click) {
        Plot_SetCursor(t);
    }
    entry->Press = PLOT_PRESS_RECORD();
}

void MoveCursorBy(I64 step)
{
    const PLOT_VIEW_STATE *v = PlotInput_Current()->View;
    // Plot_SetCursor limits the time to the data, so the stored time is read back for scrolling:
    // with data ending at 1000, a step of 200 from 950 brings 1000 into view, not 1150.
    Plot_SetCursor(AddSaturated(v->CursorTime, step));
    Plot_EnsureVisible(v->CursorTime);
}

void SelectTimeScale(int index)
{
    // The busy flag is lifted just for the combo change, so that OnUserInputViaControl runs inside
    // setCurrentIndex, and is set again for the rest of the key handling. An index already
    // selected emits no signal and changes nothing.
    const PLOT_CONTROLS *c = PlotInput_Current()->Controls;
    if (!c->TimeScaleCombo)
        return;
    // The combo's change signal reaches every handler at once.
    Plot_SetBusy(false);
    c->TimeScaleCombo->setCurrentIndex(index);
    Plot_SetBusy(true);
}

void OnKeyPress(const QKeyEvent *event)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const int number = Plot_GetCurrent();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    CPlotPainter *focus = PlotInput_FocusPainter();
    const bool codeFocused = focus && focus == TimelinePainter_Get();
    switch (event->key()) {
    case Qt::Key_C:
        SelectTimeScale(PLOT_SCALE_CONTINUOUS);
        break;
    case Qt::Key_W:
        SelectTimeScale(PLOT_SCALE_FIT_WIDTH);
        break;
    case Qt::Key_Escape:
        ClearSelection(v);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the offset shifts the source by the marker's distance from the cursor: cursor
        // at 100 and marker at 350 add 250. A pane that does not own the offset merely leaves
        // offset mode.
        if (v->OffsetMode && v->OffsetOwner)
            v->SourceShift = AddSaturated(v->SourceShift, AddSaturated(v->OffsetTime, -v->CursorTime));
        v->OffsetOwner = v->OffsetMode = 0;
        break;
    case Qt::Key_Delete:
        if (v->OffsetMode && v->OffsetOwner)
            v->SourceShift = 0;
        v->OffsetOwner = v->OffsetMode = 0;
        break;
    case Qt::Key_Home:
        if (focus && focus->ViewState()) {
            // The start comes from the focused pane, which need not be the current one, and
            // includes its source offset. For the timeline painter half a CPU cycle is added,
            // which moves the cursor off the very edge.
            I64 t = AddSaturated(focus->ViewState()->SourceOffset, focus->ViewState()->DataStart);
            if (codeFocused)
                t = AddSaturated(t, PlotInput_HalfCycle());
            Plot_SetCursor(t);
            Plot_EnsureVisible(t);
        }
        break;
    case Qt::Key_End: {
        const I64 t = codeFocused ? AddSaturated(v->DataEnd, -PlotInput_HalfCycle()) : v->DataEnd;
        Plot_SetCursor(t);
        Plot_EnsureVisible(t);
        break;
    }
    case Qt::Key_Left:
        MoveCursorBy(-(shift ? v->DivisionTime : v->DivisionTime / SMALL_STEP_DIVISOR));
        break;
    case Qt::Key_Right:
        MoveCursorBy(shift ? v->DivisionTime : v->DivisionTime / SMALL_STEP_DIVISOR);
        break;
    case Qt::Key_PageUp:
        MoveCursorBy(-v->ViewportWidth);
        break;
    case Qt::Key_PageDown:
        MoveCursorBy(v->ViewportWidth);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The focus test keeps other handlers that watch the same window from stepping their own
        // tables on the same key.
        if (focus == entry->Painter && number != PLOT_PANE_CODE && entry->SampleTableStep)
            entry->SampleTableStep(event->key() == Qt::Key_Up ? -1 : 1);
        break;
    default:
        break;
    }
}

// A vertical wheel event of the given delta at the event's place, no buttons, no modifiers, sent
// while the application scrolls one line per notch.
void SendWheel(const QWheelEvent *event, int delta, QWidget *target)
{
    if (!target)
        return;
    // sendEvent delivers before it returns, so the application-wide line count is changed for this
    // one delivery and then restored.
    const int lines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(1);
    QWheelEvent wheel(event->position(), event->globalPosition(), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, event->phase(), false);
    QApplication::sendEvent(target, &wheel);
    QApplication::setWheelScrollLines(lines);
}

void OnWheel(QWheelEvent *event)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    if (PlotInput_FocusPainter() != entry->Painter)
        return;
    // The controls below are moved for the sake of their signals: with the flag lifted,
    // OnUserInputViaControl does the zoom, layout and repaint, so PlotInput_HandleWindowEvent adds
    // none.
    Plot_SetBusy(false);
    const PLOT_CONTROLS *c = entry->Controls;
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 && delta.y() == 0) {
        SendWheel(event, delta.x(), c->HScrollBar);
        return;
    }
    enum WHEEL_ACTION
    {
        WHEEL_SCROLL,
        WHEEL_ZOOM,
        WHEEL_NOTHING
    } action = WHEEL_NOTHING;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The modifiers are compared as a whole, so Ctrl and Shift together select no action.
    if (modifiers == Qt::ControlModifier)
        action = WHEEL_ZOOM;
    else if (modifiers == Qt::ShiftModifier)
        action = WHEEL_SCROLL;
    else if (modifiers == Qt::NoModifier) {
        switch (int(SysVar_GetValueOrDefault(SysVar_GetRow(PREF_TIMELINE_WHEEL_MODE)))) {
        case PLOT_WHEEL_MODE_SCROLL:
            action = WHEEL_SCROLL;
            break;
        case PLOT_WHEEL_MODE_ZOOM:
            action = WHEEL_ZOOM;
            break;
        default:
            break;
        }
    }
    if (action == WHEEL_SCROLL) {
        SendWheel(event, delta.y(), c->HScrollBar);
    } else if (action == WHEEL_ZOOM && c->TimeScaleCombo) {
        // Fit width and continuous zoom go to the slider, with the sign reversed against
        // scrolling; other scales step the combo. In a combo of 36 entries a downward turn at
        // index 33 is dropped, which keeps it out of the last two.
        const int scale = c->TimeScaleCombo->currentIndex();
        if (scale == PLOT_SCALE_FIT_WIDTH || scale == PLOT_SCALE_CONTINUOUS)
            SendWheel(event, -delta.y(), c->TimeScaleSlider);
        else if (!(delta.y() < 0 && scale >= c->TimeScaleCombo->count() - 3))
            GUI_ForwardWheelEvent(event, c->TimeScaleCombo);
    }
}

bool IsSplitterHandle(QObject *object)
{
    const PLOT_CONTROLS *c = PlotInput_Current()->Controls;
    return c->Splitter && qobject_cast<QSplitterHandle *>(object) &&
           static_cast<QSplitterHandle *>(object)->splitter() == c->Splitter;
}

// The Y-axis range the user enters for the focused pane; (0, 0) when none.
std::pair<double, double> AskYRange()
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    const PLOT_VIEW_STATE *v = entry->View;
    CInputDialog dialog(entry->Painter);
    const QString name = entry->Painter->objectName();
    const QString pane = name == QLatin1String("graphPainterData")    ? QStringLiteral("Data")
                         : name == QLatin1String("graphPainterPower") ? QStringLiteral("Power")
                                                                      : QString();
    if (!pane.isEmpty()) {
        dialog.SetTitle(QStringLiteral("<Name> Plot").replace(QLatin1String("<Name>"), pane));
        dialog.SetGroupTitle(QStringLiteral("Y-axis range:"));
    }
    dialog.SetRange(v->DataBottom, v->DataTop);
    // The caller takes 0 to 0 for no entry, so entering 0 for both bounds changes nothing.
    const std::pair<double, double> range = dialog.GetRange();
    // Infinite or not-a-number bounds would make the scale meaningless.
    if (!PlotInput_IsUsableYRange(range.first, range.second))
        return {0, 0};
    return range;
}

} // namespace

// Window events that break out of the switch end in a relayout with repaint, even those with no
// action of their own; those that return skip it. The object is compared first because painter and
// splitter handles are watched too.
void PlotInput_HandleWindowEvent(QObject *watched, QEvent *event)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    QObject *window = entry->Handler->parent();
    if (watched == window) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMousePress(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            OnMouseRelease(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::KeyPress:
            OnKeyPress(static_cast<QKeyEvent *>(event));
            break;
        case QEvent::MouseButtonDblClick:
        case QEvent::Leave:
        case QEvent::ContextMenu:
            break;
        case QEvent::HoverMove:
            OnMouseMove();
            break;
        case QEvent::Enter:
            Plot_UpdateLayout();
            Plot_UpdateSteps();
            return;
        case QEvent::Wheel:
            OnWheel(static_cast<QWheelEvent *>(event));
            return;
        default:
            // The type is registered at run time and so cannot be a case label.
            if (event->type() == PlotInput_RelayoutEventType()) {
                Plot_UpdateLayout();
                Plot_UpdateSteps();
            }
            return;
        }
        PlotInput_RelayoutAndRepaint();
        return;
    }
    if (watched == entry->Painter) {
        if (event->type() == QEvent::Resize)
            PlotInput_RelayoutAndRepaint();
        return;
    }
    if (IsSplitterHandle(watched)) {
        if (event->type() == QEvent::MouseButtonPress) {
            OnMousePress(static_cast<QMouseEvent *>(event));
            PlotInput_RelayoutAndRepaint();
        }
        return;
    }
}

void PlotInput_HandleMenuAction(QObject *sender)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const PLOT_CONTROLS *c = entry->Controls;
    const bool focused = PlotInput_FocusPainter() == entry->Painter;
    const int plotWidth = PlotInput_PlotWidth();
    const int plotHeight = PlotInput_PlotHeight();
    if (!sender)
        return;
    if (sender == c->FitWidthAction) {
        // Zoom to the selection; without one there is nothing to zoom to.
        if (v->SelLength <= 0)
            return;
        // A plot 1010 pixels wide leaves 1000, so a selection of 5000000 zooms to 5000 time units
        // a pixel. The division drops any remainder.
        const int divisor = plotWidth - FIT_MARGIN_PIXELS;
        Plot_SetContinuousZoom(divisor != 0 ? double(v->SelLength / divisor) : 1.0);
        const I64 start = v->SelStart;
        // The layout must run between zoom and scroll, because Plot_ScrollTo converts with the
        // scroll factors of the last layout.
        Plot_UpdateLayout();
        Plot_ScrollTo(double(start), v->ViewportBottom);
        ClearSelection(v);
    } else if (sender == c->FitHeightHook) {
        I64 from = v->SelLength > 0 ? v->SelStart : v->ViewportLeft;
        I64 to = v->SelLength > 0 ? v->SelEnd : v->ViewportRight;
        double lo = 0, hi = 1;
        if (entry->Range)
            entry->Range(&from, &to, &lo, &hi, nullptr);
        // setChecked emits toggled but not triggered, the signal the handlers connect to, so this
        // does not come back as a menu action.
        if (c->AutoFitHook)
            c->AutoFitHook->setChecked(false);
        // Values from -1 to 3 on 200 pixels give 0.02 a pixel. Without ManualYScale the layout
        // below would replace this by the automatic scale.
        v->PixelHeight = plotHeight > 0 ? (hi - lo) / plotHeight : 1.0;
        v->ManualYScale = 1;
        Plot_UpdateLayout();
        Plot_ScrollTo(double(v->ViewportLeft), lo);
    } else if (sender == c->GoToCursorAction) {
        if (v->CursorLock == PLOT_CURSOR_FREE)
            Plot_ScrollTo(double((long double)v->CursorTime - v->ViewportWidth / 2), v->ViewportBottom);
    } else if (sender == c->GoToTimeAction) {
        bool ok = false;
        const QVariant data = c->GoToTimeAction->data();
        // ok stays false both without data and with data that is not a number; neither moves
        // anything.
        const I64 t = data.isValid() ? data.toLongLong(&ok) : 0;
        if (!ok)
            return;
        Plot_SetCursorFollow(ClampToData(v, t));
        if (v->CursorLock == PLOT_CURSOR_FREE) {
            Plot_UpdateLayout();
            Plot_ScrollTo(double((long double)v->CursorTime - v->ViewportWidth / 2), v->ViewportBottom);
        }
    } else if (sender == c->AutoFitHook) {
        v->ManualYScale = c->AutoFitHook->isChecked() ? 0 : 1;
        v->UserYRange = 0;
    } else if (sender == c->SetOffsetAction) {
        v->OffsetMode = 1;
        v->OffsetOwner = focused ? 1 : 0;
        // The marker starts one division after the cursor. The focused pane becomes the owner,
        // whose SourceShift Enter and Delete change.
        v->OffsetTime = AddSaturated(v->CursorTime, v->DivisionTime);
        Plot_EnsureVisible(v->OffsetTime);
        Plot_UpdateLayout();
    } else if (sender == c->SetYRangeAction) {
        if (!focused)
            return;
        const auto [lo, hi] = AskYRange();
        if (lo == 0 && hi == 0)
            return;
        if (c->AutoFitHook)
            c->AutoFitHook->setChecked(false);
        v->ManualYScale = 1;
        v->UserYRange = 1;
        v->UserYMin = lo;
        v->UserYMax = hi;
        v->PixelHeight = plotHeight > 0 ? std::fabs(hi - lo) / plotHeight : 1.0;
        Plot_UpdateLayout();
        Plot_ScrollTo(double(v->ViewportLeft), lo);
    }
}

QEvent::Type PlotInput_RelayoutEventType()
{
    // registerEventType hands out a new number at each call; the static keeps the first, so sender
    // and handlers use the same type.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
