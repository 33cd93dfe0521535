/*
 * Builds the widgets, view records and control tables that the plot input handlers work on, and
 * offers helpers that feed them mouse and hover events through a real window. A pane number picks
 * the same slot in Painters, Views, Controls, Extents, YBars and Handlers; painters and handlers
 * are given the addresses of their slots, so data set in an array after construction is what they
 * work on. The expected order is ShowInputHarness, then filling Extents and Views, then Relayout,
 * then input. Highlights and curves live in module-wide tables, which the destructor clears for
 * the next harness.
 */
#pragma once

// A three-pane input harness: a window (hover events on) holding the Data, Power and Code painters
// in a splitter, the shared time-axis controls and the panes' own controls, with one input handler
// per pane built in the window's order (Data 0, Power 1, Code 2). Each pane's data extent is a
// plain record the test sets; the range function narrows requests to it. The destructor deletes
// the handlers before the painters, so that the module tables are empty again.

#include "PainterHarness.h"

#include "gui/InputDialog.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/input/TimelineInputHandler.h"
#include "timeline/widgets/LongRangeScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace TimelineTest {

// A pane's data: times [Start, End], values [Bottom, Top] and the alignment offset.
struct HARNESS_EXTENT
{
    // Start must not exceed End, because the range function passes both to std::clamp, which is
    // undefined for reversed bounds. The defaults satisfy this: one single time, 0, with values
    // from 0 to 1.
    I64 Start = 0;
    I64 End = 0;
    double Bottom = 0;
    double Top = 1;
    I64 Offset = 0;
};

// 36 time-scale entries (34 fixed, fit width, continuous), the pin entries (free, 0 %..90 %).
constexpr int HARNESS_TIME_SCALE_ENTRIES = 36;
constexpr int HARNESS_PIN_ENTRIES = 11;

// Widgets and actions created with a parent are freed by Qt's object tree. The exceptions are
// CursorBar, held by a unique_ptr, and the handlers, which the destructor deletes itself.
class CInputHarness : public QWidget
{
public:
    explicit CInputHarness(int paneWidth, int paneHeight)
    {
        setAttribute(Qt::WA_Hover);
        auto *columns = new QHBoxLayout(this);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(0);
        auto *left = new QVBoxLayout();
        columns->addLayout(left);
        Splitter = new QSplitter(Qt::Vertical, this);
        left->addWidget(Splitter);
        XBar = new CLongRangeScrollBar(Qt::Horizontal, this);
        // The largest I64 as the maximum lets the bar hold every non-negative time position
        // without narrowing.
        XBar->SetMaximum64(U64(std::numeric_limits<I64>::max()));
        left->addWidget(XBar);
        auto *bars = new QVBoxLayout();
        columns->addLayout(bars);

        Data = new CGraphPainter(Splitter, PLOT_PANE_DATA);
        Data->setObjectName(QStringLiteral("graphPainterData"));
        Power = new CGraphPainter(Splitter, PLOT_PANE_POWER);
        Power->setObjectName(QStringLiteral("graphPainterPower"));
        Code = new CTimelinePainter(Splitter);
        Code->setObjectName(QStringLiteral("timelinePainter"));
        // The order here must agree with the PLOT_PANE_ constants, since the loops below use one
        // index for painters, views and controls alike.
        Painters = {Data, Power, Code};
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        for (CPlotPainter *painter : Painters) {
            Splitter->addWidget(painter);
            painter->SetPlotFont(fixed);
            painter->setFocusPolicy(Qt::StrongFocus);
            // A fixed size stops the splitter and layouts from stretching a pane, so pixel
            // positions in a test depend on the constructor arguments alone.
            painter->setFixedSize(paneWidth, paneHeight);
        }

        TimeScale = new QComboBox(this);
        for (int i = 0; i < HARNESS_TIME_SCALE_ENTRIES; i++)
            TimeScale->addItem(QString::number(i));
        TimeStamps = new QComboBox(this);
        TimeStamps->addItems({QStringLiteral("Time"), QStringLiteral("Cycles")});
        PinCursor = new QComboBox(this);
        for (int i = 0; i < HARNESS_PIN_ENTRIES; i++)
            PinCursor->addItem(QString::number(i));
        Slider = new QSlider(Qt::Horizontal, this);
        DrawPoints = new QCheckBox(this);
        for (QWidget *w :
             std::initializer_list<QWidget *>{TimeScale, TimeStamps, PinCursor, Slider, DrawPoints})
            bars->addWidget(w);
        // An explicit hide before the window is shown makes Qt leave the slider hidden when show()
        // reveals the other children.
        Slider->hide();
        // Without a parent this bar never appears with the window, and the unique_ptr is its only
        // owner; the code pane's controls just borrow the pointer.
        CursorBar = std::make_unique<CLongRangeScrollBar>(Qt::Horizontal);
        CursorBar->SetMaximum64(U64(std::numeric_limits<I64>::max()));
        FunctionInfo = new QLabel(this);
        bars->addWidget(FunctionInfo);
        // Walks the addresses of the action members so that each gets its own QAction. A new
        // action member has to be listed here too, or it stays null.
        for (QAction **action :
             {&FitWidth, &FitHeight, &GoToCursor, &GoToTime, &AutoFit, &SetOffset, &SetYRange, &FuncStart,
              &FuncEnd, &NextFunc, &PrevFunc, &NextExec, &PrevExec}) {
            *action = new QAction(this);
        }
        // A QAction ignores setChecked unless it is checkable, so both toggles need this before
        // their state can mean anything.
        FitHeight->setCheckable(true);
        AutoFit->setCheckable(true);

        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
            std::memset(&Views[pane], 0, sizeof Views[pane]);
            // Has to follow the memset, which would wipe it again.
            Views[pane].CursorLock = PLOT_CURSOR_FREE;
            YBars[pane] = new CLongRangeScrollBar(Qt::Vertical, this);
            YBars[pane]->SetMaximum64(U64(std::numeric_limits<I64>::max()));
            bars->addWidget(YBars[pane]);
            // The three records share the same combos, slider, time bar and actions; only
            // VScrollBar differs by pane. A change to a shared control is therefore visible
            // through every pane's record.
            PLOT_CONTROLS &c = Controls[pane];
            c.TimeScaleCombo = TimeScale;
            c.TimeStampsCombo = TimeStamps;
            c.PinCursorCombo = PinCursor;
            c.DrawPointsCheck = DrawPoints;
            c.TimeScaleSlider = Slider;
            c.HScrollBar = XBar;
            c.VScrollBar = YBars[pane];
            c.Splitter = Splitter;
            c.FitWidthAction = FitWidth;
            c.FitHeightHook = FitHeight;
            c.GoToCursorAction = GoToCursor;
            c.GoToTimeAction = GoToTime;
            c.AutoFitHook = AutoFit;
            c.SetOffsetAction = SetOffset;
            c.SetYRangeAction = SetYRange;
        }
        // Only the code pane gets the cursor bar, the function label and the function and
        // execution actions. In the other two records these fields keep their initial values.
        Views[PLOT_PANE_CODE].IsCodePane = 1;
        PLOT_CONTROLS &code = Controls[PLOT_PANE_CODE];
        code.CursorScrollBar = CursorBar.get();
        code.GotoFuncStartAction = FuncStart;
        code.GotoFuncEndAction = FuncEnd;
        code.GotoNextFuncAction = NextFunc;
        code.GotoPrevFuncAction = PrevFunc;
        code.GotoNextExecAction = NextExec;
        code.GotoPrevExecAction = PrevExec;
        code.FunctionInfoLabel = FunctionInfo;

        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
            Painters[pane]->SetViewState(&Views[pane]);
            // The inner assignment keeps the derived pointer in CodeHandler while the expression
            // yields the base pointer for Handlers. Both name one object, which is deleted through
            // Handlers.
            CPlotInputHandler *handler = pane == PLOT_PANE_CODE
                                             ? (CodeHandler = new CTimelineInputHandler(this))
                                             : new CPlotInputHandler(this);
            Handlers[pane] = handler;
            handler->SetView(&Views[pane]);
            handler->SetControls(&Controls[pane]);
            handler->SetRangeFunc([this, pane](I64 *start, I64 *end, double *min, double *max, I64 *offset) {
                // Extents is read at each call, so a test may change it at any time. With times 0
                // to 1000, a request for PLOT_RANGE_ALL to 5000 becomes 0 to 1000, and one for
                // 1500 to 200 collapses to 1000 to 1000, because end is clamped against the
                // already narrowed start. An empty or reversed value range is widened to Bottom +
                // 1, so max stays above min.
                const HARNESS_EXTENT &e = Extents[pane];
                *start = *start == PLOT_RANGE_ALL ? e.Start : std::clamp(*start, e.Start, e.End);
                *end = std::clamp(*end, *start, e.End);
                *min = e.Bottom;
                *max = e.Top > e.Bottom ? e.Top : e.Bottom + 1;
                // The offset is the one output a caller may leave out by passing null.
                if (offset)
                    *offset = e.Offset;
            });
            // Attached last, when the handler already has its view, controls and range function.
            handler->SetPainter(Painters[pane]);
        }
    }
    ~CInputHarness() override
    {
        // Runs while the views, controls and painters still exist; left to the QWidget destructor,
        // deletion would come after the member arrays are gone. The reference to the pointer lets
        // each slot be nulled.
        for (CPlotInputHandler *&handler : Handlers) {
            delete handler;
            handler = nullptr;
        }
        TimelinePainter_SetHighlights(nullptr, nullptr);
        GraphCurves_Clear(PLOT_PANE_DATA);
        GraphCurves_Clear(PLOT_PANE_POWER);
    }

    // Lays every pane out as the window's relayout event does.
    void Relayout()
    {
        // The layout calls take no pane and act on the current one, so each pane is selected
        // first, and the last pane stays current afterwards. A failed ASSERT_TRUE returns from
        // this helper only: later panes are skipped and the calling test goes on.
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
            ASSERT_TRUE(Plot_SetCurrent(pane));
            Plot_UpdateLayout();
            Plot_UpdateSteps();
        }
    }
    // Mouse input at a point of a child widget, as the window system delivers it: the pointer
    // moves there, presses and releases go through the window, and a move reaches the handlers
    // as a hover move of the window.
    void PressAt(QWidget *widget, const QPoint &point, Qt::MouseButton button,
                 Qt::KeyboardModifiers modifiers = {})
    {
        // The real pointer is moved as well, so that code asking QCursor for the position agrees
        // with the event. The point is in the child's coordinates and is mapped to the window's
        // for the press. The harness must have been shown, since windowHandle() is null before the
        // native window exists.
        QCursor::setPos(widget->mapToGlobal(point));
        QTest::mousePress(windowHandle(), button, modifiers, widget->mapTo(this, point));
    }
    void ReleaseAt(QWidget *widget, const QPoint &point, Qt::MouseButton button,
                   Qt::KeyboardModifiers modifiers = {})
    {
        // The point may differ from that of the press, which makes the pair the two ends of a
        // drag; the button should be the same.
        QCursor::setPos(widget->mapToGlobal(point));
        QTest::mouseRelease(windowHandle(), button, modifiers, widget->mapTo(this, point));
    }
    void HoverAt(QWidget *widget, const QPoint &point)
    {
        QCursor::setPos(widget->mapToGlobal(point));
        const QPoint at = widget->mapTo(this, point);
        // The old position equals the new one, so the event itself carries no distance moved.
        // sendEvent delivers it synchronously, so its handling is finished when HoverAt returns.
        QHoverEvent hover(QEvent::HoverMove, QPointF(at), QPointF(widget->mapToGlobal(point)), QPointF(at),
                          QApplication::keyboardModifiers());
        QApplication::sendEvent(this, &hover);
    }
    // A point of a painter in global coordinates.
    QPoint Global(int pane, const QPoint &point) const { return Painters[pane]->mapToGlobal(point); }
    // The column of a time in a pane, as the painters map it.
    double ColumnOf(int pane, I64 time) const
    {
        // With ViewportLeft 1000, PixelWidth 500 and a plot area starting at column 40, time 3000
        // gives 2000 / 500 + 40 = 44. The subtraction is done in integers first, which keeps large
        // times exact. The view must be set up, as PixelWidth is 0 in a new harness.
        const PLOT_VIEW_STATE &v = Views[pane];
        return double(time - v.ViewportLeft) / v.PixelWidth + Painters[pane]->PlotArea().left();
    }

    QSplitter *Splitter = nullptr;
    CGraphPainter *Data = nullptr;
    CGraphPainter *Power = nullptr;
    CTimelinePainter *Code = nullptr;
    std::array<CPlotPainter *, PLOT_PANE_COUNT> Painters{};
    QComboBox *TimeScale = nullptr;
    QComboBox *TimeStamps = nullptr;
    QComboBox *PinCursor = nullptr;
    QSlider *Slider = nullptr;
    QCheckBox *DrawPoints = nullptr;
    CLongRangeScrollBar *XBar = nullptr;
    std::array<CLongRangeScrollBar *, PLOT_PANE_COUNT> YBars{};
    std::unique_ptr<CLongRangeScrollBar> CursorBar;
    QLabel *FunctionInfo = nullptr;
    QAction *FitWidth = nullptr, *FitHeight = nullptr, *GoToCursor = nullptr, *GoToTime = nullptr,
            *AutoFit = nullptr, *SetOffset = nullptr, *SetYRange = nullptr, *FuncStart = nullptr,
            *FuncEnd = nullptr, *NextFunc = nullptr, *PrevFunc = nullptr, *NextExec = nullptr,
            *PrevExec = nullptr;
    std::array<PLOT_VIEW_STATE, PLOT_PANE_COUNT> Views{};
    std::array<PLOT_CONTROLS, PLOT_PANE_COUNT> Controls{};
    std::array<HARNESS_EXTENT, PLOT_PANE_COUNT> Extents{};
    std::array<CPlotInputHandler *, PLOT_PANE_COUNT> Handlers{};
    CTimelineInputHandler *CodeHandler = nullptr;
};

// A shown harness with panes of the given size.
inline std::unique_ptr<CInputHarness> ShowInputHarness(int paneWidth, int paneHeight)
{
    auto harness = std::make_unique<CInputHarness>(paneWidth, paneHeight);
    harness->show();
    // Handles the pending show and layout events, so that widget geometry is settled before the
    // caller maps points.
    QApplication::processEvents();
    return harness;
}

} // namespace TimelineTest
