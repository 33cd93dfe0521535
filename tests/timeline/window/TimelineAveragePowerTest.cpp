// The Power legend's time average, offscreen: the two labels show only while Show Time Average is
// on; the value is the mean current of the samples in the chosen time before the newest sample,
// or before the time under the mouse while the target is stopped and the pointer rests on the
// Power pane. The samples are a ramp (sample i holds i mA, one per millisecond), so the mean over
// samples a..b is (a + b) / 2.

#include "timeline/window/TimelineAveragePower.h"

#include "common/WindowWaits.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/window/TimelineWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

constexpr U32 SAMPLES = 100;
constexpr I64 PS_PER_MS = 1000000000;

class TimelineAveragePowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PowerModel_SetValueScale(POWER_SCALE_MILLIAMPERES);
        ASSERT_EQ(PowerModel_SetBufferSize(2 * SAMPLES * POWER_SAMPLE_SIZE), 0);
        std::vector<U64> ramp(SAMPLES);
        for (U32 i = 0; i < SAMPLES; ++i)
            ramp[i] = U64(i * 1000u) | (U64(i) << 32); // i ms, i mA
        PowerModel_AppendSamples(ramp.data(), SAMPLES);
        m_Window = std::make_unique<CTimelineWindow>(nullptr);
        m_Window->resize(800, 500);
        m_Window->Form().buttonShowCode->setChecked(false);
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
        // The Power pane as its layout leaves it: the samples from time 0 to the newest.
        PLOT_VIEW_STATE &power = *Timeline_GetViewState(PLOT_PANE_POWER);
        power.DataStart = 0;
        power.SourceOffset = 0;
        power.DataEnd = (SAMPLES - 1) * PS_PER_MS;
        power.DataWidth = power.DataEnd;
    }

    void TearDown() override
    {
        m_Window.reset();
        PowerModel_Clear();
    }

    std::unique_ptr<CTimelineWindow> m_Window;
};

} // namespace

TEST_F(TimelineAveragePowerTest, LabelsShowTheMeanOverTheChosenTimeBeforeTheEndOrTheMouse)
{
    const TIMELINE_FORM &f = m_Window->Form();
    // At construction Show Time Average is off.
    EXPECT_FALSE(f.labelAveragePower->isVisibleTo(m_Window.get()));
    EXPECT_FALSE(f.labelAveragePowerValue->isVisibleTo(m_Window.get()));

    const QPoint onPane = f.graphPainterPower->mapToGlobal(f.graphPainterPower->rect().center());
    const QPoint offPane = m_Window->mapToGlobal(QPoint(-50, -50));
    struct CASE
    {
        int Index; // of Show Time Average
        bool PointerOnPane;
        bool Running;
        const char *Label; // empty: both labels hidden
        const char *Value;
    };
    const CASE cases[] = {
        {0, false, false, "", ""},
        {4, false, false, "10 ms Average", "94.500"}, // samples 90..99
        {10, false, false, "1 s Average", "49.500"},  // all: 0..99
        {1, false, false, "1 ms Average", "99.000"},  // the newest alone
        {4, true, false, "10 ms Average", "45.500"},  // before the mouse at 50 ms: 41..50
        {4, true, true, "10 ms Average", "94.500"},   // running: the newest samples
        {3, true, false, "5 ms Average", "48.000"},   // 46..50
        {0, true, false, "", ""},
    };
    Timeline_GetViewState(PLOT_PANE_POWER)->HoverTime = 50 * PS_PER_MS;
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.Index << (c.PointerOnPane ? ", on the pane" : "")
                                        << (c.Running ? ", running" : ""));
        QCursor::setPos(c.PointerOnPane ? onPane : offPane);
        f.comboBoxAvgFilterTime->setCurrentIndex(c.Index);
        Timeline_UpdateAveragePowerLabels(m_Window.get(), c.Running);
        const bool shown = *c.Label != 0;
        EXPECT_EQ(f.labelAveragePower->isVisibleTo(m_Window.get()), shown);
        EXPECT_EQ(f.labelAveragePowerValue->isVisibleTo(m_Window.get()), shown);
        if (!shown)
            continue;
        EXPECT_EQ(f.labelAveragePower->text(), QLatin1String(c.Label));
        EXPECT_EQ(f.labelAveragePowerValue->text(), QLatin1String(c.Value));
    }
}

TEST_F(TimelineAveragePowerTest, NoSampleInTheTimeLeavesTheValueEmpty)
{
    const TIMELINE_FORM &f = m_Window->Form();
    f.comboBoxAvgFilterTime->setCurrentIndex(4);
    PowerModel_Clear();
    Timeline_UpdateAveragePowerLabels(m_Window.get(), false);
    EXPECT_TRUE(f.labelAveragePowerValue->isVisibleTo(m_Window.get()));
    EXPECT_EQ(f.labelAveragePowerValue->text(), QString());
}
