/*
 * Keeps the table of plot panes and computes a pane's geometry from its controls. A
 * CPlotInputHandler claims a table entry, which its setters fill; an event or control signal makes
 * that entry the current one in BeginInput, and the free functions mostly work on the current
 * entry. Plot_UpdateLayout is the centre: it reads range, zoom and bar positions and writes
 * viewport, scroll limits and marker columns. Scrolling just moves the bars, so a layout has to
 * follow before the viewport fields are right. The busy flag is shared by the handlers and keeps
 * signals of controls moved meanwhile from being handled as input.
 */
#include "timeline/input/PlotInputHandler.h"

#include "foundation/AxisSteps.h"
#include "gui/Fonts.h"
#include "gui/InputDialog.h"
#include "timeline/input/PlotInputState.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/widgets/LongRangeScrollBar.h"
#include "trace/store/InstTrace.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QSlider>
#include <QSplitter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Indexed by handler number; an entry without Handler is free. g_Current stays a valid index
// throughout, so PlotInput_Current need not check it, though the pointers in the entry may still
// be null.
PLOT_HANDLER_ENTRY g_Entries[PLOT_MAX_HANDLERS];
int g_Current = 0;
bool g_Busy = false;

// Fixed time scales in picoseconds per division, by combo index.
constexpr I64 TIME_SCALES[PLOT_SCALE_LAST_FIXED + 1] = {
    1000LL,
    2000LL,
    5000LL,
    10000LL,
    20000LL,
    50000LL,
    100000LL,
    200000LL,
    500000LL,
    1000000LL,
    2000000LL,
    5000000LL,
    10000000LL,
    20000000LL,
    50000000LL,
    100000000LL,
    200000000LL,
    500000000LL,
    1000000000LL,
    2000000000LL,
    5000000000LL,
    10000000000LL,
    20000000000LL,
    50000000000LL,
    100000000000LL,
    200000000000LL,
    500000000000LL,
    1000000000000LL,
    2000000000000LL,
    5000000000000LL,
    10000000000000LL,
    100000000000000LL,
    200000000000000LL,
    500000000000000LL,
};

constexpr int PIN_FIRST_INDEX = 1;
constexpr int PIN_LAST_INDEX = 10;
constexpr int PIN_STEP_PERCENT = 10;
// Fit width leaves this many pixels free beside the data.
constexpr int FIT_WIDTH_MARGIN = 10;
// The largest 64-bit position of a scroll bar whose maximum is not set.
constexpr double MAX_SCROLL_STEPS = 2147483647.0;
// Changes of the scroll extent below this are rounding only.
constexpr double EXTENT_EPSILON = 1e-15;

double ClampToI64(long double value)
{
    return double(std::clamp(value, (long double)std::numeric_limits<I64>::min(),
                             (long double)std::numeric_limits<I64>::max()));
}

I64 ToI64(long double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range floating value to
    // an integer is undefined. The >= also covers a long double no wider than double, where the
    // largest I64 rounds up to 2^63.
    if (value >= (long double)std::numeric_limits<I64>::max())
        return std::numeric_limits<I64>::max();
    if (value <= (long double)std::numeric_limits<I64>::min())
        return std::numeric_limits<I64>::min();
    return I64(value);
}

int ComboIndex(QComboBox *combo)
{
    return combo ? combo->currentIndex() : -1;
}

// The 64-bit position of a bar as a double in [0, maximum] of that bar.
void SetBarPosition(CLongRangeScrollBar *bar, long double position)
{
    if (!bar)
        return;
    const long double maximum = (long double)bar->GetMaximum64();
    // Written as "not greater than zero" so that a not-a-number position goes to 0 too.
    if (!(position > 0))
        position = 0;
    bar->SetValue64(position >= maximum ? bar->GetMaximum64() : U64(position));
}

double BarMaximum(const CLongRangeScrollBar *bar)
{
    return bar ? double(bar->GetMaximum64()) : MAX_SCROLL_STEPS;
}

double BarPosition(const CLongRangeScrollBar *bar)
{
    return bar ? double(bar->Value64()) : 0.0;
}

// 2147483647 / (extent / step), or the quotient itself when that is 0.
int StepOfQuotient(I64 quotient)
{
    if (quotient <= 0)
        return 1;
    // A scroll area of 14 divisions gives 2147483647 / 14 = 153391689 as the step.
    const I64 step = I64(MAX_SCROLL_STEPS) / quotient;
    return int(std::max<I64>(step > 0 ? step : quotient, 1));
}

// While set, the handlers ignore the change signals of the controls the layout moves itself.
class CBusyScope
{
public:
    // The destructor puts the old value back instead of false, so a scope inside an input that is
    // already being handled does not lift that input's guard.
    CBusyScope() : m_Was(g_Busy) { g_Busy = true; }
    ~CBusyScope() { g_Busy = m_Was; }

private:
    bool m_Was;
};

// Whether a handler has everything it needs to act on its pane.
bool IsReady(const PLOT_HANDLER_ENTRY *entry)
{
    return entry && entry->Handler && entry->View && entry->Painter && entry->Controls;
}

// Starts handling one input on a handler's pane: false while another input is handled or the
// handler is not set up yet.
bool BeginInput(int number)
{
    // Sets the flag and the current pane together, and changes neither when it refuses. A caller
    // that gets true must clear the flag again, through FinishInput or directly.
    if (g_Busy || !IsReady(PlotInput_Entry(number)))
        return false;
    g_Busy = true;
    g_Current = number;
    return true;
}

void FinishInput()
{
    // The relayout runs with the flag still set, because it may move the bars and their signals
    // would otherwise start a new input.
    PlotInput_RelayoutAndRepaint();
    g_Busy = false;
}

} // namespace

// ---- Tables and module state

I64 Plot_TimePerDivisionOfIndex(int index)
{
    return index >= 0 && index <= PLOT_SCALE_LAST_FIXED ? TIME_SCALES[index] : 0;
}

I32 Plot_PinPercentOfIndex(int index)
{
    // Index 1 pins at 0 percent, index 4 at 30 and index 10 at 90. Other indexes, among them the
    // -1 of a missing combo, leave the cursor free.
    if (index < PIN_FIRST_INDEX || index > PIN_LAST_INDEX)
        return PLOT_CURSOR_FREE;
    return (index - PIN_FIRST_INDEX) * PIN_STEP_PERCENT;
}

int Plot_DivisionWidth()
{
    return PLOT_DIVISION_DIGITS * GUI_GetTextWidth(0, QStringLiteral("0"));
}

PLOT_HANDLER_ENTRY *PlotInput_Entry(int number)
{
    return number >= 0 && number < PLOT_MAX_HANDLERS ? &g_Entries[number] : nullptr;
}

// Fit Width ends the data left of a legend that stands over the right half of a plot, so the
// newest samples are never under it. The widest such legend of any pane counts for all panes:
// they share one time axis. A pane's legend overlay is its painter's first child.
int Plot_RightLegendReserve()
{
    int reserve = 0;
    for (int number = 0; number < PLOT_MAX_HANDLERS; ++number) {
        const CPlotPainter *painter = g_Entries[number].Painter;
        if (!painter || !painter->isVisible())
            continue;
        const QList<QWidget *> children =
            painter->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (children.isEmpty() || !children.first()->isVisible())
            continue;
        // In a painter 1000 pixels wide, a legend from column 800 to the right edge has its centre
        // in the right half and reserves 200.
        const QRect legend = children.first()->geometry();
        if (legend.center().x() > painter->width() / 2)
            reserve = std::max(reserve, painter->width() - legend.left());
    }
    return reserve;
}

PLOT_HANDLER_ENTRY *PlotInput_Current()
{
    return &g_Entries[g_Current];
}

bool Plot_SetCurrent(int number)
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(number);
    if (!entry || !entry->Handler)
        return false;
    g_Current = number;
    return true;
}

int Plot_GetCurrent()
{
    return g_Current;
}

CPlotInputHandler *Plot_GetHandler(int number)
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(number);
    return entry ? entry->Handler : nullptr;
}

bool Plot_IsBusy()
{
    return g_Busy;
}

void Plot_SetBusy(bool busy)
{
    g_Busy = busy;
}

void Plot_SetSampleTableStep(int number, std::function<void(int rows)> step)
{
    if (PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(number))
        entry->SampleTableStep = std::move(step);
}

int PlotInput_PlotLeft()
{
    const CPlotPainter *painter = PlotInput_Current()->Painter;
    return painter ? painter->PlotArea().left() : 0;
}

int PlotInput_PlotWidth()
{
    const CPlotPainter *painter = PlotInput_Current()->Painter;
    return painter ? std::max(painter->PlotArea().width(), 0) : 0;
}

int PlotInput_PlotHeight()
{
    const CPlotPainter *painter = PlotInput_Current()->Painter;
    return painter ? std::max(painter->PlotArea().height(), 0) : 0;
}

I64 PlotInput_TimeAtColumn(int x)
{
    const PLOT_VIEW_STATE *v = PlotInput_Current()->View;
    if (!v)
        return 0;
    // x is a painter column, so the plot's left edge is taken off first: column 150 with the plot
    // at 50, 1000 time units a pixel and the view at 20000 is time 120000. Columns outside the
    // plot extrapolate.
    return ToI64((long double)(x - PlotInput_PlotLeft()) * v->PixelWidth + v->ViewportLeft);
}

CPlotPainter *PlotInput_FocusPainter()
{
    QWidget *focus = QApplication::focusWidget();
    for (const PLOT_HANDLER_ENTRY &entry : g_Entries) {
        if (entry.Handler && entry.Painter && entry.Painter == focus)
            return entry.Painter;
    }
    return nullptr;
}

I64 PlotInput_HalfCycle()
{
    // Half a clock period in picoseconds: 5000 at 100 MHz. A clock of 0 counts as 1 to keep the
    // division finite.
    const U64 clock = std::max<U64>(InstTrace_GetCpuClock(), 1);
    return I64(5e11 / double(clock));
}

// ---- The handler object

CPlotInputHandler::CPlotInputHandler(QObject *parent) : QObject(parent)
{
    // The lowest free number: the handlers are built in pane order, and a number freed by a
    // destroyed handler is taken again instead of running past the table.
    for (int i = 0; i < PLOT_MAX_HANDLERS; i++) {
        if (!g_Entries[i].Handler) {
            m_Number = i;
            break;
        }
    }
    if (m_Number < 0)
        return; // more handlers than panes: this one stays inert
    g_Entries[m_Number] = PLOT_HANDLER_ENTRY();
    g_Entries[m_Number].Handler = this;
    if (parent)
        parent->installEventFilter(this);
}

CPlotInputHandler::~CPlotInputHandler()
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number);
    if (!entry || entry->Handler != this)
        return;
    if (parent())
        parent()->removeEventFilter(this);
    if (entry->Painter)
        entry->Painter->removeEventFilter(this);
    *entry = PLOT_HANDLER_ENTRY();
    if (g_Current == m_Number)
        g_Current = 0;
}

double CPlotInputHandler::GetAutoPixelHeight()
{
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number);
    if (!entry || !entry->View || !entry->Painter)
        return 1.0;
    // The scale is rounded for a whole axis division, not for a pixel: a data height of 100 on 200
    // pixels is 0.5 a pixel, which is scaled up to a division, passed to GetNiceAxisStep and
    // scaled back. DataHeight must be current, so the layout calls this after asking for the
    // range.
    const int height = std::max(entry->Painter->PlotArea().height(), 0);
    const double perPixel = height > 0 ? entry->View->DataHeight / height : 1.0;
    return Util::GetNiceAxisStep(perPixel * PLOT_Y_DIVISION_PIXELS, true) / PLOT_Y_DIVISION_PIXELS;
}

void CPlotInputHandler::SetPainter(CPlotPainter *painter)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number);
    if (!entry)
        return;
    if (entry->Painter)
        entry->Painter->removeEventFilter(this);
    entry->Painter = painter;
    if (painter)
        painter->installEventFilter(this);
}

void CPlotInputHandler::SetControls(PLOT_CONTROLS *controls)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number);
    if (!entry)
        return;
    entry->Controls = controls;
    if (!controls)
        return;
    auto connectValue = [this](QAbstractSlider *slider) {
        if (slider)
            connect(slider, &QAbstractSlider::valueChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    };
    connectValue(controls->HScrollBar);
    connectValue(controls->VScrollBar);
    if (controls->TimeScaleSlider) {
        controls->TimeScaleSlider->setRange(-PLOT_ZOOM_SLIDER_MAX, PLOT_ZOOM_SLIDER_MAX);
        connectValue(controls->TimeScaleSlider);
    }
    for (QComboBox *combo : {controls->TimeScaleCombo, controls->TimeStampsCombo, controls->PinCursorCombo}) {
        if (combo)
            connect(combo, &QComboBox::currentIndexChanged, this, &CPlotInputHandler::OnUserInputViaControl);
    }
    if (controls->DrawPointsCheck)
        connect(controls->DrawPointsCheck, &QAbstractButton::toggled, this,
                &CPlotInputHandler::OnUserInputViaControl);
    for (QAction *action : {controls->FitWidthAction, controls->FitHeightHook, controls->GoToCursorAction,
                            controls->GoToTimeAction, controls->AutoFitHook, controls->SetOffsetAction,
                            controls->SetYRangeAction}) {
        if (action)
            connect(action, &QAction::triggered, this, &CPlotInputHandler::OnUserInputViaMenuAction);
    }
    if (controls->Splitter) {
        for (int i = 0; i < controls->Splitter->count(); i++) {
            if (QSplitterHandle *handle = controls->Splitter->handle(i))
                handle->installEventFilter(this);
        }
    }
}

void CPlotInputHandler::SetView(PLOT_VIEW_STATE *view)
{
    if (PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number))
        entry->View = view;
}

void CPlotInputHandler::SetRangeFunc(PLOT_RANGE_FUNC range)
{
    if (PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number))
        entry->Range = std::move(range);
}

bool CPlotInputHandler::eventFilter(QObject *watched, QEvent *event)
{
    // Both paths return false, so the watched object still gets its event; while another input is
    // being handled it is merely not acted on here.
    if (!BeginInput(m_Number))
        return false;
    PlotInput_HandleWindowEvent(watched, event);
    // Cleared directly and not through FinishInput, because PlotInput_HandleWindowEvent decides
    // itself which events need a relayout or repaint.
    g_Busy = false;
    return false;
}

// ---- Layout

void Plot_UpdateLayout()
{
    // Works from inputs to results: data range, zoom, scroll limits, bar positions, viewport,
    // markers. Later stages read fields that earlier ones have just written, so the order must be
    // kept.
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    const PLOT_CONTROLS *c = entry->Controls;
    if (!v || !entry->Painter)
        return;
    const CBusyScope busy;
    // The old offsets have to be taken before the scroll limits are recomputed; they keep the view
    // in place when the scroll area grows or shrinks.
    const I64 oldOffsetX = v->ViewportLeft - v->ScrollMin;
    const I64 oldAreaWidth = v->ScrollAreaWidth;
    const double oldOffsetY = v->ViewportBottom - v->YScrollMin;
    const double oldAreaHeight = v->YScrollHeight;

    v->CursorLock = Plot_PinPercentOfIndex(ComboIndex(c ? c->PinCursorCombo : nullptr));
    v->TimeStampMode = c && c->TimeStampsCombo ? c->TimeStampsCombo->currentIndex() : PLOT_TIME_STAMPS_TIME;

    v->DataStart = PLOT_RANGE_ALL;
    v->DataEnd = std::numeric_limits<I64>::max();
    if (entry->Range) {
        entry->Range(&v->DataStart, &v->DataEnd, &v->DataBottom, &v->DataTop, &v->SourceOffset);
    } else {
        v->DataStart = v->DataEnd = 0;
        v->DataBottom = 0;
        v->DataTop = 1;
    }
    // A width beyond 64 bits (a range function that found nothing) reads as no data.
    const long double width = (long double)v->DataEnd - (long double)v->DataStart;
    v->DataWidth = width > 0 && width < (long double)std::numeric_limits<I64>::max() ? I64(width) : 0;
    v->DataHeight = v->DataTop - v->DataBottom;

    const int plotWidth = PlotInput_PlotWidth();
    const int plotHeight = PlotInput_PlotHeight();
    const double divisionWidth = std::max(Plot_DivisionWidth(), 1);
    const int scale = ComboIndex(c ? c->TimeScaleCombo : nullptr);
    // Fit Width fits again whenever the columns it fits into change (the window, a splitter or the
    // legend was resized) or the data's extent does: a fit made before the plot took its final
    // width, or kept at its old offset after the extent grew, would leave the newest samples under
    // the legend, and a halted target brings no new samples that would fit again.
    bool refit = false;
    if (scale == PLOT_SCALE_FIT_WIDTH) {
        const int fitted = plotWidth - FIT_WIDTH_MARGIN;
        // With 1010 columns and a legend reserve of 200, 800 of the 1000 remaining are fitted, and
        // a data width of 8000000 makes 10000 a pixel. However wide the legend is, half of the
        // columns are kept for the fit.
        const int divisor = std::max(fitted - Plot_RightLegendReserve(), fitted / 2);
        v->PixelWidth = divisor != 0 ? double(v->DataWidth / divisor) : 1.0;
        refit =
            divisor > 0 && v->DataWidth > 0 &&
            (divisor != entry->FitColumns || v->DataStart != entry->FitStart || v->DataEnd != entry->FitEnd);
        entry->FitColumns = divisor;
        entry->FitStart = v->DataStart;
        entry->FitEnd = v->DataEnd;
    } else if (scale == PLOT_SCALE_CONTINUOUS && c && c->TimeScaleSlider) {
        const QSlider *slider = c->TimeScaleSlider;
        const double span = double(slider->maximum()) - double(slider->minimum());
        // The slider is logarithmic: its fraction of the span selects a power of ten as time per
        // division, which is then divided down to one pixel. Plot_SetContinuousZoom does the
        // reverse.
        const double fraction = span > 0 ? (double(slider->value()) - slider->minimum()) / span : 0.0;
        v->PixelWidth = std::pow(10.0, PLOT_ZOOM_MIN_EXP + PLOT_ZOOM_SPAN_EXP * fraction) / divisionWidth;
    } else {
        // A scale outside the table has a time of 0 and so a PixelWidth of 0; the marker columns
        // at the end are guarded against that.
        v->PixelWidth = double(Plot_TimePerDivisionOfIndex(scale)) / divisionWidth;
    }
    if (scale != PLOT_SCALE_FIT_WIDTH)
        entry->FitColumns = PLOT_NOT_FITTED;
    if (!v->ManualYScale)
        v->PixelHeight = entry->Handler->GetAutoPixelHeight();

    v->ViewportWidth = ToI64((long double)plotWidth * v->PixelWidth);
    v->ViewportHeight = plotHeight * v->PixelHeight;

    // The left edge may go a full view before the data and up to its end: data from 0 to 1000 with
    // a view of 400 scrolls from -400 to 1000, an area of 1400. Without data the area is empty.
    v->ScrollMin = v->DataWidth != 0 ? ToI64((long double)v->DataStart - v->ViewportWidth) : v->DataEnd;
    v->ScrollMax = v->DataEnd;
    v->ScrollAreaWidth = ToI64((long double)v->ScrollMax - v->ScrollMin);

    // An entered range can widen the vertical scroll range but not narrow it: data from 0 to 10
    // with -5 to 8 entered is scrolled between -5 and 10.
    v->YScrollMin = v->UserYRange && v->UserYMin < v->DataBottom ? v->UserYMin : v->DataBottom;
    const double top = v->UserYRange && v->UserYMax > v->DataTop ? v->UserYMax : v->DataTop;
    v->YScrollMax = std::max(top - v->ViewportHeight, v->YScrollMin);
    v->YScrollHeight = v->YScrollMax - v->YScrollMin;

    CLongRangeScrollBar *hBar = c ? c->HScrollBar : nullptr;
    CLongRangeScrollBar *vBar = c ? c->VScrollBar : nullptr;
    // These factors convert between time and bar position: a bar maximum of 1000000 over an area
    // of 4000000 gives 0.25 bar units per time unit and 4 the other way. An empty area uses 1,
    // which avoids dividing by zero.
    v->ScrollUnitsPerTime = v->ScrollAreaWidth < 1 ? 1.0 : BarMaximum(hBar) / double(v->ScrollAreaWidth);
    v->TimePerScrollUnit = 1.0 / v->ScrollUnitsPerTime;
    v->ScrollUnitsPerValue = v->YScrollHeight <= 0 ? 1.0 : BarMaximum(vBar) / v->YScrollHeight;
    v->ValuePerScrollUnit = 1.0 / v->ScrollUnitsPerValue;

    // The bar is moved just when the extent changed; otherwise its position, perhaps set by the
    // user or by Plot_ScrollTo, is the input for the viewport below.
    if (std::fabs(double(v->ScrollAreaWidth) - double(oldAreaWidth)) >= EXTENT_EPSILON)
        // The same offset into the new area, as far as the new area reaches.
        SetBarPosition(hBar,
                       (long double)std::clamp<I64>(oldOffsetX, 0, std::max<I64>(v->ScrollAreaWidth, 0)) *
                           v->ScrollUnitsPerTime);
    if (std::fabs(v->YScrollHeight - oldAreaHeight) >= EXTENT_EPSILON)
        SetBarPosition(vBar, (long double)oldOffsetY * v->ScrollUnitsPerValue);
    if (refit) // all data in view, half the margin before the first sample, as Fit Width starts
        SetBarPosition(hBar, ((long double)v->DataStart - (long double)FIT_WIDTH_MARGIN / 2 * v->PixelWidth -
                              v->ScrollMin) *
                                 v->ScrollUnitsPerTime);

    // The viewport is read back from the bars, which hold the scroll position between layouts. A
    // missing bar counts as position 0, the scroll minimum.
    v->ViewportLeft = ToI64((long double)BarPosition(hBar) * v->TimePerScrollUnit + v->ScrollMin);
    v->ViewportRight = ToI64((long double)v->ViewportLeft + v->ViewportWidth);
    v->ViewportBottom = BarPosition(vBar) * v->ValuePerScrollUnit + v->YScrollMin;
    v->ViewportTop = v->ViewportBottom + v->ViewportHeight;

    if (scale >= 0 && scale <= PLOT_SCALE_LAST_FIXED)
        v->DivisionTime = Plot_TimePerDivisionOfIndex(scale);
    else
        v->DivisionTime = ToI64(Util::GetNiceAxisStep(2.0 * divisionWidth * v->PixelWidth, false));
    v->YDivisionValue = Util::GetNiceAxisStep(v->PixelHeight * PLOT_Y_DIVISION_PIXELS, false);
    v->YDivisionPixels = v->ManualYScale && v->PixelHeight > 0 ? v->YDivisionValue / v->PixelHeight
                                                               : double(PLOT_Y_DIVISION_PIXELS);

    v->HoverX = entry->Painter->mapFromGlobal(QCursor::pos()).x();
    v->HoverTime = PlotInput_TimeAtColumn(v->HoverX);

    if (v->PixelWidth > 0) {
        // A pinned cursor takes its time from the view at each layout: at 30 percent of a view
        // 1000 wide that starts at 5000 it is 5300. A time set through Plot_SetCursor does not
        // last while pinned.
        if (v->CursorLock != PLOT_CURSOR_FREE)
            v->CursorTime = ToI64((long double)v->CursorLock / 100 * v->ViewportWidth + v->ViewportLeft);
        const int left = PlotInput_PlotLeft();
        v->CursorX = Plot_PixelIndex(
            ClampToI64(((long double)v->CursorTime - v->ViewportLeft) / v->PixelWidth) + left);
        v->OffsetX = Plot_PixelIndex(
            ClampToI64(((long double)v->OffsetTime - v->ViewportLeft) / v->PixelWidth) + left);
    }
}

void Plot_UpdateSteps()
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    const PLOT_VIEW_STATE *v = entry->View;
    const PLOT_CONTROLS *c = entry->Controls;
    if (!v || !c)
        return;
    const CBusyScope busy;
    // The steps depend on the widths of the last layout, so Plot_UpdateLayout has to run first.
    // Widths of 0 are skipped because they are divisors.
    if (c->HScrollBar && v->DivisionTime != 0 && v->ViewportWidth != 0) {
        c->HScrollBar->setSingleStep(StepOfQuotient(v->ScrollAreaWidth / v->DivisionTime));
        c->HScrollBar->setPageStep(StepOfQuotient(v->ScrollAreaWidth / v->ViewportWidth));
    }
    if (CLongRangeScrollBar *bar = c->VScrollBar) {
        const bool needed = v->YScrollHeight > 0;
        bar->setVisible(needed);
        // A hidden bar left at another position would still shift the viewport at the next layout.
        if (!needed && bar->Value64() != 0)
            bar->SetValue64(0);
        if (v->YDivisionValue != 0 && v->ViewportHeight != 0) {
            bar->setSingleStep(StepOfQuotient(ToI64(v->YScrollHeight / v->YDivisionValue)));
            bar->setPageStep(StepOfQuotient(ToI64(v->YScrollHeight / v->ViewportHeight)));
        }
    }
}

void Plot_ScrollTo(double left, double bottom)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    const PLOT_VIEW_STATE *v = entry->View;
    const PLOT_CONTROLS *c = entry->Controls;
    if (!v || !c)
        return;
    // Moves the bars and nothing else: ViewportLeft and ViewportBottom change at the next
    // Plot_UpdateLayout. The conversion uses the factors of the last layout, so after a zoom a
    // layout has to come first. Targets beyond the scroll range stop at its ends.
    SetBarPosition(c->HScrollBar, ((long double)left - v->ScrollMin) * v->ScrollUnitsPerTime);
    SetBarPosition(c->VScrollBar, ((long double)bottom - v->YScrollMin) * v->ScrollUnitsPerValue);
}

void Plot_SetCursor(I64 t)
{
    PLOT_HANDLER_ENTRY *entry = PlotInput_Current();
    PLOT_VIEW_STATE *v = entry->View;
    if (!v)
        return;
    v->CursorTime = std::clamp(t, std::min(v->DataStart, v->DataEnd), v->DataEnd);
    if (entry->Controls && entry->Controls->CursorScrollBar)
        SetBarPosition(entry->Controls->CursorScrollBar, (long double)t - v->DataStart);
}

void Plot_SetCursorFollow(I64 t)
{
    const PLOT_VIEW_STATE *v = PlotInput_Current()->View;
    if (!v)
        return;
    // With a pinned cursor the view moves instead: to bring time 5000 under a cursor at 30 percent
    // of a view 1000 wide, the left edge goes to 4700.
    if (v->CursorLock == PLOT_CURSOR_FREE)
        Plot_SetCursor(t);
    else if (v->ViewportWidth > 0)
        Plot_ScrollTo(double((long double)t - (long double)v->CursorLock / 100 * v->ViewportWidth),
                      v->ViewportBottom);
}

void Plot_EnsureVisible(I64 t)
{
    const PLOT_VIEW_STATE *v = PlotInput_Current()->View;
    if (!v)
        return;
    const long double middle = std::floor(((long double)v->ViewportLeft + v->ViewportRight) / 2);
    const long double c = (long double)t - middle;
    const long double half = v->ViewportWidth / 2;
    // For a view from 0 to 1000 with a division of 100: time 500 moves nothing; time 950 is within
    // a division of the edge and puts the left edge at 50; time 3000 is at least a full view from
    // the middle and is centred, with the left edge at 2500.
    if (std::fabs(c) >= (long double)v->ViewportWidth)
        Plot_ScrollTo(double((long double)t - half), v->ViewportBottom);
    else if (std::fabs(c) >= half - v->DivisionTime)
        Plot_ScrollTo(double(c < 0 ? (long double)t - v->DivisionTime
                                   : (long double)t + v->DivisionTime - v->ViewportWidth),
                      v->ViewportBottom);
}

void Plot_SetContinuousZoom(double pw)
{
    const PLOT_CONTROLS *c = PlotInput_Current()->Controls;
    if (!c || !c->TimeScaleSlider)
        return;
    const CBusyScope busy;
    if (c->TimeScaleCombo)
        c->TimeScaleCombo->setCurrentIndex(PLOT_SCALE_CONTINUOUS);
    QSlider *slider = c->TimeScaleSlider;
    slider->show();
    const double min = slider->minimum(), max = slider->maximum();
    // pw is time per pixel while the slider works per division: 1000 a pixel on divisions of 100
    // pixels is 100000, whose logarithm 5 is then placed within the slider's span.
    const double perDivision = double(std::max(Plot_DivisionWidth(), 1)) * pw;
    // A zoom below or beyond the slider's span stops at its end.
    double fraction =
        perDivision > 0 ? (std::log10(perDivision) - PLOT_ZOOM_MIN_EXP) / PLOT_ZOOM_SPAN_EXP : 0.0;
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    slider->setValue(int(std::trunc((max - min) * fraction + min)));
}

void PlotInput_RelayoutAndRepaint()
{
    Plot_UpdateLayout();
    Plot_UpdateSteps();
    Plot_Repaint();
}

void Plot_Repaint()
{
    if (CPlotPainter *painter = PlotInput_Current()->Painter)
        painter->update();
}

void Plot_GoToTime(I64 t)
{
    const int current = g_Current;
    const CBusyScope busy;
    for (int i = 0; i < PLOT_MAX_HANDLERS; i++) {
        if (!IsReady(&g_Entries[i]))
            continue;
        g_Current = i;
        // The order matters: the cursor or the bar moves first, the layout takes that over into
        // the viewport, and then Plot_EnsureVisible can judge whether t is in view.
        Plot_SetCursorFollow(t);
        Plot_UpdateLayout();
        Plot_EnsureVisible(t);
    }
    // The shared time bar moved under the earlier panes: lay every pane out again.
    for (int i = 0; i < PLOT_MAX_HANDLERS; i++) {
        if (!IsReady(&g_Entries[i]))
            continue;
        g_Current = i;
        PlotInput_RelayoutAndRepaint();
    }
    g_Current = current;
}

// ---- Reaction to the pane controls

void CPlotInputHandler::OnUserInputViaControl()
{
    if (!BeginInput(m_Number))
        return;
    const PLOT_HANDLER_ENTRY *entry = PlotInput_Entry(m_Number);
    PLOT_VIEW_STATE *v = entry->View;
    const PLOT_CONTROLS *c = entry->Controls;
    QObject *from = sender();
    const bool fromCombo = c->TimeScaleCombo && from == c->TimeScaleCombo;
    const bool fromSlider = c->TimeScaleSlider && from == c->TimeScaleSlider;
    const int scale = ComboIndex(c->TimeScaleCombo);
    // Switching to continuous zoom starts the slider from the PixelWidth of the last layout, so
    // the zoom stays about where it was. Other scales have no use for the slider and hide it.
    if (fromCombo && c->TimeScaleSlider) {
        if (scale == PLOT_SCALE_CONTINUOUS)
            Plot_SetContinuousZoom(v->PixelWidth);
        else
            c->TimeScaleSlider->hide();
    }
    const bool zoom = (fromCombo || fromSlider) && scale != PLOT_SCALE_FIT_WIDTH;
    I64 anchor = 0;
    double anchorColumn = 0;
    // Zooming keeps one time in its column: the one under the pointer for a wheel turn over a
    // focused plot, else the cursor if it is in view, else the middle. The column has to be taken
    // before the layout below replaces PixelWidth.
    if (zoom) {
        const bool inView = [v](I64 t) {
            return t >= v->ViewportLeft && t <= v->ViewportRight;
        }(v->HoverTime);
        const bool wheel = CInput::GetInstance()->LastInputKind == CInput::INPUT_WHEEL;
        if (inView && wheel && PlotInput_FocusPainter())
            anchor = std::clamp(v->HoverTime, std::min(v->DataStart, v->DataEnd), v->DataEnd);
        else if (v->CursorTime >= v->ViewportLeft && v->CursorTime <= v->ViewportRight)
            anchor = v->CursorTime;
        else
            anchor = v->ViewportLeft + v->ViewportWidth / 2;
        anchorColumn =
            v->PixelWidth > 0 ? double((long double)anchor - v->ViewportLeft) / v->PixelWidth : 0.0;
    }
    Plot_UpdateLayout();
    Plot_UpdateSteps();
    // An anchor of 200000 at 1000 a pixel in a view starting at 0 stands in column 200; after
    // zooming to 500 a pixel the left edge becomes 200000 - 200 * 500 = 100000.
    if (zoom)
        Plot_ScrollTo(double((long double)anchor - (long double)anchorColumn * v->PixelWidth),
                      v->ViewportBottom);
    else if (fromCombo && scale == PLOT_SCALE_FIT_WIDTH)
        // All data in view, with half the fit-width margin before the first sample.
        Plot_ScrollTo(double((long double)v->DataStart - (long double)FIT_WIDTH_MARGIN / 2 * v->PixelWidth),
                      v->ViewportBottom);
    // The second layout, inside FinishInput, takes the scrolled bars over into the viewport; the
    // first one was needed for the scroll factors of the new zoom.
    FinishInput();
}

void CPlotInputHandler::OnUserInputViaMenuAction()
{
    if (!BeginInput(m_Number))
        return;
    // The handler may return early without acting; FinishInput still runs and clears the flag.
    PlotInput_HandleMenuAction(sender());
    FinishInput();
}
