#pragma once

// The input handler of the timeline's Code pane: everything CPlotInputHandler does, and the call
// under the mouse or the cursor.
//
// Interface for the timeline window (the host), after the Data and Power handlers:
//   auto *code = new CTimelineInputHandler(window);   // handler number 2
//   code->SetView(&codeView); code->SetControls(&codeControls); code->SetRangeFunc(range);
//   code->SetPainter(timelinePainter);
//   connect(code, &CTimelineInputHandler::InstSelected, window, ...);           // U64 address
//   connect(code, qOverload<const CSrcLoc &, int>(&CTimelineInputHandler::SrcLocSelected), ...);
// The controls' Code-pane entries (the six go-to actions, the function-info label and the hidden
// cursor bar) must be set; the pane's intervals come from the Code pane's source (CodePane_*).
//
// A press picks the call interval under the pointer (the hover interval) and announces its
// function: SrcLocSelected(location, 0) for its first source line, else InstSelected(start
// address); InstSelected(all ones) when nothing is under the pointer. The cursor interval is the
// innermost call holding the cursor; the label shows the instruction count of the hover interval,
// else of the cursor interval. After the mouse rests, a tool tip shows the call's statistics. Up
// and Down step every pane's cursor by one traced instruction; the go-to actions move it to the
// start or end of the call, the next or previous call at its level, or the next or previous
// execution of its function.
//
// Positions and times convert only through CodePane_TimeOfPos / CodePane_PosOfTime, the painter's
// own conversion, so that what the handler picks is what the painter drew. GUI thread only.

#include "foundation/SrcLoc.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/CodePaneSource.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

// Tool-tip delays: after the mouse rests, and while a tip is already up.
constexpr int TIMELINE_TOOLTIP_DELAY_MS = 500;
constexpr int TIMELINE_TOOLTIP_SHOWN_DELAY_MS = 50;
// Moves within this many pixels of the last press keep the tip away.
constexpr int TIMELINE_TOOLTIP_PRESS_PIXELS = 5;
// InstSelected's address when no call is selected.
constexpr U64 TIMELINE_NO_INSTRUCTION = ~U64(0);

class CTimelineInputHandler : public CPlotInputHandler
{
    Q_OBJECT

public:
    explicit CTimelineInputHandler(QObject *parent);
    ~CTimelineInputHandler() override;

    double GetAutoPixelHeight() override;
    void SetPainter(CPlotPainter *painter) override;
    void SetControls(PLOT_CONTROLS *controls) override;
    void SetView(PLOT_VIEW_STATE *view) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The intervals: the last pick, the innermost call at the cursor, and the one the label and
    // the actions use (hover when set, else cursor). End 0: none.
    const CODE_PANE_INTERVAL &HoverInterval() const { return m_Hover; }
    const CODE_PANE_INTERVAL &CursorInterval() const { return m_Cursor; }
    const CODE_PANE_INTERVAL &CurrentInterval() const { return m_Hover.End.Value != 0 ? m_Hover : m_Cursor; }
    // The analysis changed under the intervals (a new batch, a rebuild): the pick is dropped and
    // the call at the cursor is looked up again, without announcing anything.
    void ForgetIntervals();
    // The interval at a widget point of the Code pane (End 0: none).
    CODE_PANE_INTERVAL IntervalAt(const QPoint &point) const;
    // The tool tip's title and rows for an interval.
    QString TooltipTitle(const CODE_PANE_INTERVAL &interval) const;
    QStringList TooltipLines(const CODE_PANE_INTERVAL &interval) const;
    QTimer &TooltipTimer() { return m_TooltipTimer; }

signals:
    void InstSelected(U64 address);
    void SrcLocSelected(const CSrcLoc &location, int type);
    void SrcLocSelected(const CSrcLoc &location);

public slots:
    void OnTooltipDelayTimeout();
    void OnInputViaMenu();
    void OnCursorPosChanged();

private:
    CODE_PANE_INTERVAL FindInterval(I32 level, I64 time) const;
    void SetHover(const CODE_PANE_INTERVAL &interval);
    void UpdateLabel();
    void UpdateHighlights();
    void UpdateContextMenuTexts();
    void OnHoverMove();
    // Every pane's cursor to the time of a (fractional) position of the Code pane.
    void GoToPosition(double pos);

    CODE_PANE_INTERVAL m_Hover;
    CODE_PANE_INTERVAL m_Cursor;
    QTimer m_TooltipTimer;
    QPoint m_LastPress;
};

// "1,234 Insts" for an interval's instruction count; empty for no interval.
QString Timeline_CountText(const CODE_PANE_INTERVAL &interval);
// The calls one level deeper inside an interval: their number and summed instructions.
void Timeline_ChildStats(const CODE_PANE_INTERVAL &interval, I64 *calls, I64 *instructions);
