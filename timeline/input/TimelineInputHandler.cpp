/*
 * Finds the call under the mouse or the cursor and turns it into a label, highlights, signals, a
 * tool tip and cursor jumps. Two intervals carry the state: the pick, set by a press or a go-to
 * action, and the innermost call at the cursor, looked up again when the cursor moves. The label
 * and the menu actions read the pick first and fall back to the cursor's call. A pixel becomes a
 * level and a time, the time a position, and the source is searched there. The busy flag, set
 * while an event is handled, makes eventFilter pass over events raised meanwhile.
 */
#include "timeline/input/TimelineInputHandler.h"

#include "foundation/NumberFormat.h"
#include "gui/ToolTip.h"
#include "program/model/queries/AddrLineQueries.h"
#include "timeline/input/PlotInputState.h"
#include "timeline/input/TimeText.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/widgets/LongRangeScrollBar.h"
#include "trace/store/InstTrace.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Jumps aim at the middle of an instruction, so that a small rounding error in the trip from
// position to time and back still floors to the same instruction.
constexpr double HALF_INSTRUCTION = 0.5;
// A call level is never drawn lower than a text line plus this.
constexpr int LEVEL_TEXT_PADDING = 6;

I64 Length(const CODE_PANE_INTERVAL &interval)
{
    return std::abs(interval.End.Value - interval.Start.Value);
}

// End is exclusive, so a real interval ends at 1 or later and 0 is free to mean "none".
bool IsNone(const CODE_PANE_INTERVAL &interval)
{
    return interval.End.Value == 0;
}

// The analysed position count as a double, and the position (whole instruction) at a time.
double PositionCount()
{
    return double(CodePane_PositionCount());
}

} // namespace

QString Timeline_CountText(const CODE_PANE_INTERVAL &interval)
{
    if (IsNone(interval))
        return QString();
    return Util::FormatUInt64(U64(Length(interval)), true) + QStringLiteral(" Insts");
}

// Children are clipped to the parent before they are summed. For a parent [10, 50) with children
// [5, 12) and [20, 30), the result is 2 calls and 2 + 10 = 12 instructions. Both outputs are 0
// when there is no source, no interval or no deeper level.
void Timeline_ChildStats(const CODE_PANE_INTERVAL &interval, I64 *calls, I64 *instructions)
{
    *calls = 0;
    *instructions = 0;
    const CCodePaneSource *source = CodePane_GetSource();
    const I32 level = interval.Level + 1;
    if (!source || IsNone(interval) || level > source->HighestLevel())
        return;
    const I64 count = source->IntervalCount(level);
    // The search gives -1 when no child starts at or before the parent; the scan then begins at
    // the level's first interval.
    I64 j = std::max<I64>(source->FindInterval(level, interval.Start), 0);
    for (; j < count; j++) {
        const CODE_PANE_INTERVAL child = source->Interval(level, j);
        // Intervals come oldest first, so no later one can start inside the parent either.
        if (child.Start >= interval.End)
            break;
        const I64 from = std::max(child.Start.Value, interval.Start.Value);
        const I64 to = std::min(child.End.Value, interval.End.Value);
        // The first interval found may have ended before the parent began; it shares no
        // instruction with it and is not counted.
        if (to <= from)
            continue;
        (*calls)++;
        *instructions += to - from;
    }
}

CTimelineInputHandler::CTimelineInputHandler(QObject *parent) : CPlotInputHandler(parent)
{
    m_TooltipTimer.setParent(this);
    // Single shot, and restarted by each qualifying mouse move, so the timeout comes once the
    // mouse has rested for the whole interval.
    m_TooltipTimer.setSingleShot(true);
    m_TooltipTimer.setInterval(TIMELINE_TOOLTIP_DELAY_MS);
    connect(&m_TooltipTimer, &QTimer::timeout, this, &CTimelineInputHandler::OnTooltipDelayTimeout);
}

CTimelineInputHandler::~CTimelineInputHandler()
{
    // UpdateHighlights hands out the addresses of this object's members, so they must be withdrawn
    // before the members are destroyed.
    TimelinePainter_SetHighlights(nullptr, nullptr);
}

double CTimelineInputHandler::GetAutoPixelHeight()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    if (!entry || !entry->View || !entry->Painter)
        return 1.0;
    const int height = std::max(entry->Painter->PlotArea().height(), 0);
    // A plot area without height would divide by zero, hence the fixed value.
    const double perPixel = height > 0 ? entry->View->DataHeight / height : 1.0;
    const double lineHeight = std::max<double>(entry->Painter->LineHeight() + LEVEL_TEXT_PADDING, 1.0);
    return std::max(perPixel, 1.0 / lineHeight);
}

void CTimelineInputHandler::SetPainter(CPlotPainter *painter)
{
    CPlotInputHandler::SetPainter(painter);
}

void CTimelineInputHandler::SetControls(PLOT_CONTROLS *controls)
{
    CPlotInputHandler::SetControls(controls);
    if (!controls)
        return;
    // The six actions share one slot, which tells them apart by sender(). Any of them may be null.
    for (QAction *action :
         {controls->GotoFuncStartAction, controls->GotoFuncEndAction, controls->GotoNextExecAction,
          controls->GotoPrevExecAction, controls->GotoNextFuncAction, controls->GotoPrevFuncAction}) {
        if (action)
            connect(action, &QAction::triggered, this, &CTimelineInputHandler::OnInputViaMenu);
    }
    // Both bars lead to a new lookup of the call at the cursor, since that call depends on the
    // view's cursor time.
    for (CLongRangeScrollBar *bar : {controls->HScrollBar, controls->CursorScrollBar}) {
        if (bar)
            connect(bar, &QAbstractSlider::valueChanged, this, &CTimelineInputHandler::OnCursorPosChanged);
    }
}

void CTimelineInputHandler::SetView(PLOT_VIEW_STATE *view)
{
    CPlotInputHandler::SetView(view);
}

// Floors the time's position to a whole instruction, takes the level's last interval starting at
// or before it, and accepts that interval if it reaches past the position. A level or time outside
// the data gives an empty interval.
CODE_PANE_INTERVAL CTimelineInputHandler::FindInterval(I32 level, I64 time) const
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    const CCodePaneSource *source = CodePane_GetSource();
    if (!entry || !entry->View || !source || level < source->LowestLevel() || level > source->HighestLevel())
        return CODE_PANE_INTERVAL();
    const PLOT_VIEW_STATE *v = entry->View;
    if (time < v->SourceOffset + v->DataStart || time > v->DataEnd)
        return CODE_PANE_INTERVAL();
    const double pos = std::floor(CodePane_PosOfTime(time));
    // Written as a negation so that NaN is refused too, before the cast to an integer.
    if (!(pos >= 0) || pos >= PositionCount())
        return CODE_PANE_INTERVAL();
    const I64 j = source->FindInterval(level, CALL_POS(I64(pos)));
    if (j < 0)
        return CODE_PANE_INTERVAL();
    const CODE_PANE_INTERVAL interval = source->Interval(level, j);
    // The source reports the last start even when that call is already over. With [3, 8) and
    // position 9 the end is not beyond the position, so the point lies in a gap between calls.
    return double(interval.End.Value) > pos ? interval : CODE_PANE_INTERVAL();
}

CODE_PANE_INTERVAL CTimelineInputHandler::IntervalAt(const QPoint &point) const
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    const CCodePaneSource *source = CodePane_GetSource();
    if (!entry || !entry->Painter || !source)
        return CODE_PANE_INTERVAL();
    I64 time = 0;
    double value = 0;
    entry->Painter->PixelToValue(point.x(), point.y(), &time, &value);
    // Points below the first level, and NaN, hit nothing.
    if (!(value >= 0))
        return CODE_PANE_INTERVAL();
    // The fraction is dropped, so a value of 2.7 is the third level from the lowest. Capping comes
    // before the cast because a huge double does not fit an I32; FindInterval then refuses levels
    // above the highest.
    return FindInterval(source->LowestLevel() + I32(std::min(value, double(CODE_PANE_MAX_LEVEL))), time);
}

void CTimelineInputHandler::UpdateLabel()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    if (entry && entry->Controls && entry->Controls->FunctionInfoLabel)
        entry->Controls->FunctionInfoLabel->setText(Timeline_CountText(CurrentInterval()));
}

void CTimelineInputHandler::UpdateHighlights()
{
    TimelinePainter_SetHighlights(&m_Hover, &m_Cursor);
}

// Stores the pick first, because the label and the highlights are refreshed from the member, and
// announces it last, so that receivers find the new state. An empty interval clears the pick,
// which puts the label back on the cursor's call.
void CTimelineInputHandler::SetHover(const CODE_PANE_INTERVAL &interval)
{
    m_Hover = interval;
    UpdateLabel();
    UpdateHighlights();
    const CCodePaneSource *source = CodePane_GetSource();
    if (IsNone(interval) || !source) {
        emit InstSelected(TIMELINE_NO_INSTRUCTION);
        return;
    }
    // Unknown code stays picked and highlighted, but it has no address or source line to announce.
    if (interval.FunctionIndex < 0) {
        emit InstSelected(TIMELINE_NO_INSTRUCTION);
        return;
    }
    const U64 address = source->FunctionAddress(interval.FunctionIndex);
    const CSrcLoc location = ELF_GetFirstSrcLocAtAddr(address);
    if (location.IsValid()) {
        // Both overloads are emitted, so a receiver connected to either one is told.
        emit SrcLocSelected(location, 0);
        emit SrcLocSelected(location);
    } else {
        emit InstSelected(address);
    }
}

// Keeps the target within the analysed instructions: with 100 positions it is held between 0.5 and
// 99.5, so stepping beyond either end stays on the outermost instruction.
void CTimelineInputHandler::GoToPosition(double pos)
{
    const double last = PositionCount() - 1;
    // Without positions the upper bound would fall below the lower one, which std::clamp does not
    // allow.
    if (last < 0)
        return;
    const double clamped = std::clamp(pos, HALF_INSTRUCTION, last + HALF_INSTRUCTION);
    const I64 t = CodePane_TimeOfPos(clamped);
    // The flag returns to its earlier value whatever the jump does to it. A key press arrives here
    // with it already set, and eventFilter counts on it staying set until its own work is done.
    const bool wasBusy = Plot_IsBusy();
    Plot_GoToTime(t);
    Plot_SetBusy(wasBusy);
    // Called directly, so the cursor's call is renewed even if no scroll bar reports a change. It
    // must follow the jump, because it reads the new cursor time.
    OnCursorPosChanged();
}

// The base class sees the event first, then this handler adds its part for events of its parent.
// The result is false on every path, so the event still reaches the watched object. Each way out
// after the busy flag is set must clear it, or all later events would be ignored.
bool CTimelineInputHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (Plot_IsBusy())
        return false;
    CPlotInputHandler::eventFilter(watched, event);
    PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    if (!entry || !entry->View || !entry->Painter || !entry->Controls || watched != parent())
        return false;
    Plot_SetBusy(true);
    Plot_SetCurrent(Number());
    CPlotPainter *painter = entry->Painter;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The watched object is the handler's parent, not the painter, so the point is taken in
        // global coordinates and mapped into the painter. It is also kept for the distance test in
        // OnHoverMove.
        m_LastPress = mouse->globalPosition().toPoint();
        SetHover(IntervalAt(painter->mapFromGlobal(m_LastPress)));
        CToolTip::GetInstance()->Hide();
        break;
    }
    case QEvent::KeyPress: {
        // Keys count while the painter has the focus; typing in another widget must not drop the
        // pick or move the cursor.
        if (QApplication::focusWidget() != painter)
            break;
        SetHover(CODE_PANE_INTERVAL());
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The instruction under the cursor, and the middle of the one before or after it.
            const double pos = std::floor(CodePane_PosOfTime(entry->View->CursorTime));
            // From position 7.2 the floor is 7, so Up goes to 6.5 and Down to 8.5.
            GoToPosition(pos + (key == Qt::Key_Up ? -1 : 1) + HALF_INSTRUCTION);
        }
        break;
    }
    case QEvent::ContextMenu:
        UpdateContextMenuTexts();
        CToolTip::GetInstance()->Hide();
        break;
    case QEvent::HoverMove:
        OnHoverMove();
        break;
    case QEvent::Enter:
        break;
    // Leaves before the repaint request: asking for a repaint on unrelated events, paint events
    // among them, would keep causing new ones.
    default:
        Plot_SetBusy(false);
        return false;
    }
    painter->update();
    Plot_SetBusy(false);
    return false;
}

// Decides whether the tip timer runs; the tip itself is built at the timeout. Relies on
// eventFilter having checked the entry and its painter.
void CTimelineInputHandler::OnHoverMove()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    CToolTip *tip = CToolTip::GetInstance();
    const QPoint global = QCursor::pos();
    const bool tipUp = tip->isVisible() || tip->IsShowRequested();
    if (tipUp && !entry->Painter->rect().contains(entry->Painter->mapFromGlobal(global)))
        tip->Hide();
    // While a tip is up the shorter delay applies, so moving from call to call updates it quickly.
    m_TooltipTimer.setInterval(tip->isVisible() ? TIMELINE_TOOLTIP_SHOWN_DELAY_MS
                                                : TIMELINE_TOOLTIP_DELAY_MS);
    const QPoint fromPress = global - m_LastPress;
    // The larger of the two axis distances counts: after a press at (100, 100), the point (104,
    // 97) is 4 pixels away and stops the timer. Farther out, start() also restarts a running
    // timer, so continued movement postpones the tip.
    if (std::max(std::abs(fromPress.x()), std::abs(fromPress.y())) <= TIMELINE_TOOLTIP_PRESS_PIXELS)
        m_TooltipTimer.stop();
    else
        m_TooltipTimer.start();
}

QString CTimelineInputHandler::TooltipTitle(const CODE_PANE_INTERVAL &interval) const
{
    CTimelinePainter *painter = TimelinePainter_Get();
    if (interval.FunctionIndex < 0 || !painter)
        return QStringLiteral("<unknown>");
    return painter->FunctionName(interval.FunctionIndex, true);
}

QStringList CTimelineInputHandler::TooltipLines(const CODE_PANE_INTERVAL &interval) const
{
    QStringList lines;
    if (IsNone(interval))
        return lines;
    const I64 count = Length(interval);
    // For 100 instructions of which 30 ran in 2 direct calls, the row reads "100 instructions
    // executed (70 + 30 in 2 calls)": own code first, then the calls.
    QString first = Util::FormatUInt64(U64(count), true) + QStringLiteral(" instructions executed");
    I64 calls = 0, inChildren = 0;
    Timeline_ChildStats(interval, &calls, &inChildren);
    if (calls > 0)
        first += QStringLiteral(" (%1 + %2 in %3 calls)")
                     .arg(Util::FormatUInt64(U64(std::abs(count - inChildren)), true),
                          Util::FormatUInt64(U64(inChildren), true), QString::number(calls));
    lines << first;
    const I64 t0 = CodePane_TimeOfPos(double(interval.Start.Value));
    const I64 t1 = CodePane_TimeOfPos(double(interval.End.Value));
    // Equal times give no duration to show, so the row is left out.
    if (t0 != t1) {
        // Subtracted as long double because the difference of two I64 times can overflow, and made
        // positive because the unsigned formatter takes no sign.
        const long double d = std::fabs((long double)t1 - (long double)t0);
        const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
        if (entry && entry->View && entry->View->TimeStampMode == PLOT_TIME_STAMPS_CYCLES) {
            // The trace store's clock, so that cycles agree with the times the pane draws.
            const long double clock = (long double)std::max<U64>(InstTrace_GetCpuClock(), 1);
            // Picoseconds times clock rate over 1e12: 2,000,000 ps at 100 MHz are 200 cycles.
            lines << Util::FormatUInt64(U64(d * clock / PLOT_PS_PER_SECOND), true) +
                         QStringLiteral(" Cycles");
        } else {
            lines << Util::FormatUInt64(U64(d / PLOT_PS_PER_NANOSECOND), true) + QStringLiteral(" ns");
        }
    }
    return lines;
}

void CTimelineInputHandler::OnTooltipDelayTimeout()
{
    // A held button means a press or a drag is under way, and a tip would be in its way.
    if (QApplication::mouseButtons() != Qt::NoButton)
        return;
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    if (!entry || !entry->Painter)
        return;
    CToolTip *tip = CToolTip::GetInstance();
    // The pointer is read again because it may have moved since the timer was started.
    const QPoint global = QCursor::pos();
    const CODE_PANE_INTERVAL interval = IntervalAt(entry->Painter->mapFromGlobal(global));
    if (IsNone(interval)) {
        tip->Hide();
        return;
    }
    const QStringList lines = TooltipLines(interval);
    tip->Reset();
    tip->SetText(TooltipTitle(interval));
    tip->SetItems(lines, QStringList());
    tip->Show(global, 0);
}

// Searches from the deepest level upwards, so the first hit is the innermost call. The old
// interval is cleared beforehand, so a cursor outside every call leaves none behind. The pick is
// kept and no selection signal is sent.
void CTimelineInputHandler::OnCursorPosChanged()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    const CCodePaneSource *source = CodePane_GetSource();
    m_Cursor = CODE_PANE_INTERVAL();
    if (entry && entry->View && source) {
        for (I32 level = source->HighestLevel(); level >= source->LowestLevel(); level--) {
            const CODE_PANE_INTERVAL found = FindInterval(level, entry->View->CursorTime);
            if (!IsNone(found)) {
                m_Cursor = found;
                break;
            }
        }
    }
    UpdateLabel();
    UpdateHighlights();
}

// Clears the pick directly instead of through SetHover, which would emit a selection signal. The
// label and highlights are refreshed by the cursor lookup.
void CTimelineInputHandler::ForgetIntervals()
{
    m_Hover = CODE_PANE_INTERVAL();
    OnCursorPosChanged();
}

void CTimelineInputHandler::UpdateContextMenuTexts()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    if (!entry || !entry->Controls)
        return;
    const CODE_PANE_INTERVAL &current = CurrentInterval();
    CTimelinePainter *painter = TimelinePainter_Get();
    const QString name = current.FunctionIndex < 0 || !painter
                             ? QStringLiteral("<unknown>")
                             : painter->FunctionName(current.FunctionIndex, false);
    const PLOT_CONTROLS *c = entry->Controls;
    const std::pair<QAction *, const char *> texts[] = {
        {c->GotoFuncStartAction, "Go To &Start of"},
        {c->GotoFuncEndAction, "Go To &End of"},
        {c->GotoNextExecAction, "Go To &Next execution of"},
        {c->GotoPrevExecAction, "Go To Pre&vious execution of"},
    };
    for (const auto &[action, text] : texts) {
        if (action)
            action->setText(QLatin1String(text) + QLatin1Char(' ') + name);
    }
}

// Each branch chooses an interval and a target position; the shared end picks the interval and
// moves the cursor. A direct call, without a signal behind it, has no sender and does nothing.
void CTimelineInputHandler::OnInputViaMenu()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(Number());
    const CCodePaneSource *source = CodePane_GetSource();
    QObject *from = sender();
    if (!entry || !entry->Controls || !entry->View || !source || !from)
        return;
    const PLOT_CONTROLS *c = entry->Controls;
    const CODE_PANE_INTERVAL current = CurrentInterval();
    if (IsNone(current))
        return;
    CODE_PANE_INTERVAL found;
    double target = 0;
    if (from == c->GotoFuncStartAction) {
        // For a call [20, 50) the start target is 20.5 and the end target 49.5, the middle of its
        // last instruction, since 50 is already outside.
        found = current;
        target = current.Start.Value + HALF_INSTRUCTION;
    } else if (from == c->GotoFuncEndAction) {
        found = current;
        target = current.End.Value - HALF_INSTRUCTION;
    } else if (from == c->GotoNextExecAction || from == c->GotoPrevExecAction) {
        const bool next = from == c->GotoNextExecAction;
        // The same function may run at another depth, so every level is searched and the nearest
        // match wins.
        for (I32 level = source->LowestLevel(); level <= source->HighestLevel(); level++) {
            const I64 count = source->IntervalCount(level);
            if (next) {
                // The first start at or after the current call's end.
                I64 j = source->FindInterval(level, CALL_POS(current.End.Value - 1)) + 1;
                // For a call ending at 50 the search looks for 49, and one index further is the
                // first start at 50 or later. If nothing starts by 49, -1 + 1 begins at index 0.
                for (; j < count; j++) {
                    const CODE_PANE_INTERVAL candidate = source->Interval(level, j);
                    if (candidate.FunctionIndex != current.FunctionIndex || candidate.Start < current.End)
                        continue;
                    if (IsNone(found) || candidate.Start < found.Start)
                        found = candidate;
                    // Starts ascend within a level, so its first match is its nearest and the next
                    // level can be tried.
                    break;
                }
            } else {
                // Searching one position before the start skips the current call. A call at
                // position 0 searches for -1, finds nothing and ends the loop at once.
                for (I64 j = source->FindInterval(level, CALL_POS(current.Start.Value - 1)); j >= 0; j--) {
                    const CODE_PANE_INTERVAL candidate = source->Interval(level, j);
                    if (candidate.FunctionIndex != current.FunctionIndex || candidate.Start >= current.Start)
                        continue;
                    if (IsNone(found) || candidate.Start > found.Start)
                        found = candidate;
                    break;
                }
            }
        }
        target = found.Start.Value + HALF_INSTRUCTION;
    } else if (from == c->GotoNextFuncAction) {
        // The next call must start within the view's data, so its last position is the limit.
        const I64 lastPos = I64(std::floor(CodePane_PosOfTime(entry->View->DataEnd)));
        const I64 count = source->IntervalCount(current.Level);
        I64 j = std::max<I64>(source->FindInterval(current.Level, current.End), 0);
        for (; j < count; j++) {
            const CODE_PANE_INTERVAL candidate = source->Interval(current.Level, j);
            // The search for the end can return the current call itself when a gap follows: with
            // [20, 50) and [60, 70), position 50 finds the first, and this step moves on to the
            // second.
            if (candidate.End <= current.End)
                continue;
            if (candidate.Start.Value <= lastPos)
                found = candidate;
            // One candidate is enough: if it starts beyond the limit, so do all later ones.
            break;
        }
        target = found.Start.Value + HALF_INSTRUCTION;
    } else if (from == c->GotoPrevFuncAction) {
        const I64 firstPos =
            I64(std::floor(CodePane_PosOfTime(entry->View->SourceOffset + entry->View->DataStart)));
        const I64 j = source->FindInterval(current.Level, CALL_POS(current.Start.Value - 1));
        if (j >= 0) {
            const CODE_PANE_INTERVAL candidate = source->Interval(current.Level, j);
            // End is exclusive, so it must exceed the view's first position for the call to have
            // an instruction in view.
            if (candidate.Start < current.Start && candidate.End.Value > firstPos)
                found = candidate;
        }
        target = found.Start.Value + HALF_INSTRUCTION;
    } else {
        return;
    }
    // A search without a match leaves both the pick and the cursor where they were; the target
    // computed from the empty interval goes unused.
    if (IsNone(found))
        return;
    // Picked before the jump, so the label and the go-to texts follow the call that was found
    // rather than the innermost one at the new cursor.
    SetHover(found);
    GoToPosition(target);
    entry->Painter->update();
}
