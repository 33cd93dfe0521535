// How the timeline window follows the rest of the program: preferences and system variables, focus
// and Escape, drops of expressions, time and backtrace selections made in other windows, a new
// instruction cache and completed run-to operations.

#include "timeline/window/TimelineWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/SysVars.h"
#include "gui/GuiUtils.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelinePeriodicUpdate.h"
#include "trace/calls/CallLevels.h"
#include "trace/store/InstTrace.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

#include <cmath>

namespace {

constexpr const char *DATA_SAMPLING_WINDOW_NAME = "Data Sampling";
constexpr const char *SYMBOL_MIME_TYPE = ".symbol";
// The cursor stands in the middle of an instruction, half a trace index towards the newer one.
constexpr double HALF_INSTRUCTION = 0.5;

// Tool bar and legend controls hold the focus only until Escape gives it back to the panes.
bool IsControlFocused()
{
    const QWidget *focus = QApplication::focusWidget();
    return qobject_cast<const QToolButton *>(focus) || qobject_cast<const QComboBox *>(focus) ||
           qobject_cast<const QAbstractSlider *>(focus);
}

void StyleTitle(QLabel *title, bool focused)
{
    title->setBackgroundRole(focused ? QPalette::Highlight : QPalette::Window);
    title->setForegroundRole(focused ? QPalette::HighlightedText : QPalette::Text);
    QFont font = title->font();
    font.setBold(focused);
    title->setFont(font);
}

} // namespace

I64 Timeline_TracePositionAtTime(I64 t)
{
    // Trace index i spans the fractional indexes (i - 1, i]; position = index + 1.
    const double index = InstTrace_GetPosOfTime(t).Value;
    return std::max<I64>(0, I64(std::ceil(index)) + 1);
}

I64 Timeline_TimeOfTracePosition(I64 position)
{
    return InstTrace_GetTimeOfPos(TRACE_INDEX_F(double(position - 1) - HALF_INSTRUCTION), nullptr);
}

void CTimelineWindow::SetPreference(int sysVarId, I64 value)
{
    Q_UNUSED(value);
    if (sysVarId == PREF_TIMELINE_CURSOR_LABELS || sysVarId == PREF_TIMELINE_TIME_ORIGIN) {
        // The panes' input handlers lay their views out again on Enter.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(this, &enter);
    } else if (sysVarId == PREF_TIMELINE_CLEAR_EVENT) {
        Timeline_SelectSysVarText(m_Form.comboBoxClearEvent, PREF_TIMELINE_CLEAR_EVENT);
    }
}

void CTimelineWindow::OnSysVarChanged(int varId, I64 value)
{
    if (varId == VAR_HSS_SPEED) {
        Timeline_SelectSysVarText(m_Form.comboBoxDataSamplingFreq, VAR_HSS_SPEED);
    } else if (varId == VAR_POWER_SAMPLING_SPEED) {
        Timeline_SelectSysVarText(m_Form.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED);
    } else if (varId == VAR_TRACE_CORE_CLOCK) {
        // The clock divides every cycle count: 0 would make every time infinite.
        InstTrace_SetCpuClock(value > 0 ? U64(value) : 1);
    } else {
        return;
    }
    Repaint();
}

bool CTimelineWindow::IsEscapeKeyOpActive() const
{
    return IsControlFocused() || m_Form.labelSetOffset->isVisible();
}

void CTimelineWindow::CancelOperation()
{
    if (IsControlFocused()) {
        setFocus(Qt::OtherFocusReason); // on to the focus proxy, the Data painter
        return;
    }
    if (!m_Form.labelSetOffset->isVisible())
        return;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        Timeline_GetViewState(pane)->OffsetMode = 0;
    m_Form.labelSetOffset->hide();
}

void CTimelineWindow::OnFocusChanged(QWidget *oldWidget, QWidget *newWidget)
{
    if (dynamic_cast<CPlotPainter *>(oldWidget) || dynamic_cast<CPlotPainter *>(newWidget)) {
        const TIMELINE_FORM &f = m_Form;
        StyleTitle(f.labelDataTitle, f.graphPainterData->hasFocus());
        StyleTitle(f.labelPowerTitle, f.graphPainterPower->hasFocus());
        StyleTitle(f.labelCodeTitle, f.timelinePainter->hasFocus());
    }
    CWindow *owner = nullptr;
    for (QWidget *widget = newWidget; widget && !owner; widget = widget->parentWidget())
        owner = qobject_cast<CWindow *>(widget);
    // The other windows show the position this one shows.
    if (owner == this)
        emit BacktraceSelected(GUI_GetBacktraceSelection().Position);
    CWindow::OnFocusChanged(oldWidget, newWidget);
}

void CTimelineWindow::OnDragEnter(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime &&
        (mime->hasFormat(QLatin1String(SYMBOL_MIME_TYPE)) || mime->hasFormat(QStringLiteral("text/plain"))))
        event->acceptProposedAction();
}

void CTimelineWindow::OnDragDrop(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasText())
        return;
    const QString text = mime->text().trimmed();
    if (text.isEmpty())
        return;
    // Every way of adding a sampled expression ends in Window.Add of the data-sampling window.
    ACTION_Exec(ACTION_ID_WINDOW_ADD, QString::fromLatin1(DATA_SAMPLING_WINDOW_NAME), text);
    event->acceptProposedAction();
}

void CTimelineWindow::OnTimeSelected(I64 time)
{
    const auto *active = static_cast<CPlotPainter *>(GetActivePainter());
    if (!active->ViewState() || time == active->ViewState()->CursorTime)
        return;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        Timeline_GetViewState(pane)->CursorTime = time;
    // With input handlers the cursors follow pinned views, are clamped and kept in view.
    Plot_GoToTime(time);
    Repaint();
}

void CTimelineWindow::OnBacktraceSelectionChanged(I64 position)
{
    if (position < 0)
        return;
    const I64 shown = Timeline_TracePositionAtTime(Timeline_GetViewState(PLOT_PANE_CODE)->CursorTime);
    if (position == shown)
        return;
    const I64 time = Timeline_TimeOfTracePosition(position);
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        Timeline_GetViewState(pane)->CursorTime = time;
    Plot_GoToTime(time);
    Repaint();
}

void CTimelineWindow::OnInstCacheUpdated()
{
    RestartCallLevels();
}

void CTimelineWindow::OnProgramFileOpened(const QString &filePath)
{
    CWindow::OnProgramFileOpened(filePath);
    // The levels name the functions of the program they were made with.
    RestartCallLevels();
}

void CTimelineWindow::RestartCallLevels()
{
    CallLevels_Reset();
    CallLevels_InitFromProgram(Timeline_GetContextSwitchAddrs);
    ForgetCodeIntervals();
    // The Code pane rebuilds its levels batch by batch from the next update on, from the PC.
    TimelineUpdate_RequestCodeRebuild();
    Repaint();
}

void CTimelineWindow::OnRunToSymbolDone(U64 pc)
{
    Q_UNUSED(pc);
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    if (I64(SysVar_GetValue(SysVar_GetRow(PREF_TIMELINE_CLEAR_EVENT))) != TIMELINE_CLEAR_NEVER &&
        sampling.ClearSamples) {
        sampling.ClearSamples(PLOT_PANE_DATA);
        sampling.ClearSamples(PLOT_PANE_POWER);
    }
    m_ScrollToEndRequested = true;
}
