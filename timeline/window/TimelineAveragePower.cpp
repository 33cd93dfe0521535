// The Power legend's time average and its two labels.

#include "timeline/window/TimelineAveragePower.h"

#include "foundation/NumberFormat.h"
#include "gui/DockableWidget.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/sampling/SampleTimeTexts.h"
#include "timeline/window/TimelineWindow.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>

#include <iterator>

namespace {

// Milliseconds of the Show Time Average entries, by index.
constexpr I64 AVERAGE_TIMES_MS[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr I64 NS_PER_MS = 1000000;

I64 g_LastLabelMs = 0; // GUI thread only

// The time the average ends at, in picoseconds after the first power sample: the time under the
// mouse while the target is stopped and the pointer rests on the Power pane, else the data's end.
I64 ReferenceTime(const CTimelineWindow *window, bool targetRunning)
{
    const PLOT_VIEW_STATE &view = *Timeline_GetViewState(PLOT_PANE_POWER);
    const CGraphPainter *painter = window->Form().graphPainterPower;
    const bool hovering = !targetRunning && painter->isVisible() &&
                          painter->rect().contains(painter->mapFromGlobal(QCursor::pos()));
    const I64 end = hovering ? view.HoverTime : view.DataEnd;
    return end - (view.SourceOffset + view.DataStart);
}

// Three decimals of the mean current of the samples in (end - window, end]; empty without one.
QString MeanText(I64 endPs, I64 windowPs)
{
    const U64 count = PowerModel_GetSampleCount();
    if (count == 0 || endPs < 0)
        return QString();
    double sum = 0;
    U64 n = 0;
    for (U64 i = PowerModel_GetSampleIndex(endPs) + 1; i-- > 0;) {
        const I64 t = PowerModel_GetSampleTime(i);
        if (t > endPs)
            continue;
        if (t <= endPs - windowPs)
            break;
        sum += PowerModel_GetValue(false, i);
        ++n;
    }
    return n > 0 ? QString::number(sum / double(n), 'f', 3) : QString();
}

} // namespace

I64 Timeline_AverageTimeMsOfIndex(int index)
{
    return index >= 0 && index < int(std::size(AVERAGE_TIMES_MS)) ? AVERAGE_TIMES_MS[index] : 0;
}

void Timeline_UpdateAveragePowerLabels(CTimelineWindow *window, bool targetRunning)
{
    const TIMELINE_FORM &f = window->Form();
    const I64 windowMs = Timeline_AverageTimeMsOfIndex(f.comboBoxAvgFilterTime->currentIndex());
    const bool shown = windowMs > 0;
    if (f.labelAveragePower->isVisibleTo(window) != shown ||
        f.labelAveragePowerValue->isVisibleTo(window) != shown) {
        f.labelAveragePower->setVisible(shown);
        f.labelAveragePowerValue->setVisible(shown);
        // The legend grows or shrinks by the two rows, from the contents out to its frame (laid
        // out here rather than by pumping events inside the update's tick).
        for (QWidget *frame = f.labelAveragePower->parentWidget(); frame; frame = frame->parentWidget()) {
            frame->adjustSize();
            if (frame == f.widgetPowerLegend)
                break;
        }
    }
    if (!shown)
        return;
    f.labelAveragePower->setText(Util::FormatTime(windowMs * NS_PER_MS, -1) + QStringLiteral(" Average"));
    f.labelAveragePowerValue->setText(
        MeanText(ReferenceTime(window, targetRunning), windowMs * SAMPLE_PS_PER_MS));
}

void Timeline_UpdateAveragePowerLabelsWhenDue(CTimelineWindow *window, bool targetRunning, I64 nowMs)
{
    if (nowMs - g_LastLabelMs <= TIMELINE_AVERAGE_LABEL_MS)
        return;
    g_LastLabelMs = nowMs;
    Timeline_UpdateAveragePowerLabels(window, targetRunning);
}
