// The 64-bit scroll bar: the exact position survives every way the int slider moves, a sub-step
// move is still announced once, and the end of the bar is exactly the 64-bit maximum.

#include "timeline/widgets/LongRangeScrollBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr U64 MAX_I63 = 9223372036854775807ULL; // 2^63 - 1, what the timeline sets
constexpr U64 MAX_U64 = std::numeric_limits<U64>::max();
constexpr int INT_MAX_VALUE = std::numeric_limits<int>::max();

// One parameter of the suite. Name becomes part of the test name, so names must stay distinct
// after spaces turn into underscores.
struct SCROLL_RANGE_CASE
{
    const char *Name;
    U64 Maximum;
};

// The cases cover a scale far above 1, exactly 1 and far below 1, where very many 64-bit positions
// share one int value.
const SCROLL_RANGE_CASE RANGE_CASES[] = {
    {"small", 100},
    {"int range", U64(INT_MAX_VALUE)},
    {"timeline axis", MAX_I63},
    {"whole u64", MAX_U64},
};

class LongRangeScrollBarTest : public ::testing::TestWithParam<SCROLL_RANGE_CASE>
{
protected:
    void SetUp() override
    {
        // The drag works in pixels of this size. The bar is never shown; events are sent to it
        // directly.
        m_Bar.resize(300, 16);
        m_Bar.SetMaximum64(GetParam().Maximum);
        m_Bar.SetValue64(0);
    }

    // Presses the handle, drags it far past the end of the groove and releases it, as a user does.
    void DragHandleToEnd()
    {
        // Fills the style option by hand from the bar's public state, since QScrollBar's own
        // initStyleOption is protected. The style then reports where the handle lies.
        QStyleOptionSlider option;
        option.initFrom(&m_Bar);
        option.orientation = m_Bar.orientation();
        option.minimum = m_Bar.minimum();
        option.maximum = m_Bar.maximum();
        option.sliderPosition = m_Bar.sliderPosition();
        option.sliderValue = m_Bar.value();
        option.singleStep = m_Bar.singleStep();
        option.pageStep = m_Bar.pageStep();
        option.upsideDown = m_Bar.invertedAppearance();
        const QRect handle =
            m_Bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &m_Bar);
        ASSERT_TRUE(handle.isValid());
        const QPointF start = handle.center();
        // At a width of 300 this is x = 900, well past the groove, so the slider is pushed against
        // its limit whatever the style's metrics.
        const QPointF end(m_Bar.width() * 3, start.y());
        QMouseEvent press(QEvent::MouseButtonPress, start, m_Bar.mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_Bar, &press);
        // Shows that the press grabbed the handle and not the groove, where it would page and the
        // move would drag nothing.
        ASSERT_TRUE(m_Bar.isSliderDown());
        // A move has no button of its own, so the first argument is NoButton while the left button
        // is listed as held.
        QMouseEvent move(QEvent::MouseMove, end, m_Bar.mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&m_Bar, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, m_Bar.mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&m_Bar, &release);
    }

    CLongRangeScrollBar m_Bar{Qt::Horizontal};
};

TEST_P(LongRangeScrollBarTest, StartsAtZeroOverTheWholeIntRange)
{
    EXPECT_EQ(m_Bar.Value64(), 0u);
    EXPECT_EQ(m_Bar.value(), 0);
    EXPECT_EQ(m_Bar.minimum(), 0);
    EXPECT_EQ(m_Bar.maximum(), INT_MAX_VALUE);
    EXPECT_EQ(m_Bar.GetMaximum64(), GetParam().Maximum);
    // The scale counts int steps per 64-bit unit: 21474836.47 for a maximum of 100, about 2^-32
    // for 2^63 - 1.
    const double expectedScale =
        U64(INT_MAX_VALUE) == GetParam().Maximum ? 1.0 : double(INT_MAX_VALUE) / double(GetParam().Maximum);
    EXPECT_DOUBLE_EQ(m_Bar.Scale(), expectedScale);
}

TEST_P(LongRangeScrollBarTest, SetValueEmitsOncePerChangeAndKeepsTheExactPosition)
{
    QSignalSpy changed(&m_Bar, &QScrollBar::valueChanged);
    const U64 maximum = GetParam().Maximum;
    // Positions that map to the same int value as the one before, and ones that do not.
    const U64 positions[] = {1,       1, maximum / 3, maximum / 3 + 1, maximum / 3 + 1, maximum - 1, maximum,
                             maximum, 0};
    // Matches the position from SetUp, so the first entry, 1, counts as a change.
    U64 previous = 0;
    for (const U64 position : positions) {
        changed.clear();
        m_Bar.SetValue64(position);
        EXPECT_EQ(m_Bar.Value64(), position);
        const double scaled = double(position) * m_Bar.Scale();
        // Truncates, with a cap because the product can round up to the int limit or beyond it.
        // With a maximum of 2^63 - 1, position 1 scales to about 2^-32 and gives int 0.
        const int expectedInt = scaled >= double(INT_MAX_VALUE) ? INT_MAX_VALUE : int(scaled);
        EXPECT_EQ(m_Bar.value(), expectedInt) << position;
        // Ties the signal to the 64-bit position: moving from 0 to 1 on the timeline axis leaves
        // the int value at 0 but must still be announced once.
        EXPECT_EQ(changed.count(), position == previous ? 0 : 1) << "position " << position;
        previous = position;
    }
}

TEST_P(LongRangeScrollBarTest, DragToTheEndGivesExactlyTheMaximum)
{
    m_Bar.SetValue64(GetParam().Maximum / 7);
    // Created after the start position is set, so only signals from the drag are counted.
    QSignalSpy changed(&m_Bar, &QScrollBar::valueChanged);
    DragHandleToEnd();
    EXPECT_EQ(m_Bar.value(), m_Bar.maximum());
    // Dividing the int maximum by the scale cannot give this: a double cannot hold 2^63 - 1 and
    // rounds it to 2^63.
    EXPECT_EQ(m_Bar.Value64(), GetParam().Maximum);
    EXPECT_GE(changed.count(), 1);
}

TEST_P(LongRangeScrollBarTest, StepChangesKeepThePositionAndStepsMoveByStepOverScale)
{
    const U64 maximum = GetParam().Maximum;
    const U64 exact = maximum / 5 + 3; // not a multiple of 1 / scale
    m_Bar.SetValue64(exact);
    // Steps of at least a few 64-bit units, so that a small maximum moves too.
    const int single = std::max(1000, int(std::ceil(4 * m_Bar.Scale())));
    m_Bar.setSingleStep(single);
    // The cap matters for the maximum of 100, where 100 single steps of 85899346 would exceed an
    // int; a page is then about 25 units. The LL keeps the product in 64 bits.
    m_Bar.setPageStep(int(std::min<I64>(100LL * single, INT_MAX_VALUE / 4)));
    // Changing the steps must not recompute the position from the coarser int value.
    EXPECT_EQ(m_Bar.Value64(), exact);

    const int before = m_Bar.value();
    m_Bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int after = m_Bar.value();
    ASSERT_GT(after, before);
    // The position follows the int value: value / scale, within one 64-bit unit of rounding.
    const double expected = double(after) / m_Bar.Scale();
    // The relative part allows for double rounding at huge positions, the 1.0 for rounding to a
    // whole unit.
    EXPECT_NEAR(double(m_Bar.Value64()), expected, expected * 1e-12 + 1.0);
    EXPECT_GT(m_Bar.Value64(), exact);

    m_Bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    // A page is larger than the single step just taken, so the position ends below where it began.
    // For a maximum of 100 it goes from 23 to about 27 and then to about 2.
    EXPECT_LT(m_Bar.Value64(), exact);
}

// The generator replaces spaces because test names may hold only letters, digits and underscores:
// "int range" becomes "int_range".
INSTANTIATE_TEST_SUITE_P(Maxima, LongRangeScrollBarTest, ::testing::ValuesIn(RANGE_CASES),
                         [](const ::testing::TestParamInfo<SCROLL_RANGE_CASE> &info) {
                             std::string name = info.param.Name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST(LongRangeScrollBar, ASmallerMaximumClampsThePosition)
{
    CLongRangeScrollBar bar(Qt::Vertical);
    bar.SetMaximum64(MAX_I63);
    bar.SetValue64(MAX_I63 - 5);
    bar.SetMaximum64(1000000);
    EXPECT_EQ(bar.Value64(), 1000000u);
    EXPECT_EQ(bar.value(), bar.maximum());
    bar.SetMaximum64(MAX_I63);
    // Raising the maximum does not bring the earlier position back. The clamped one stays exact,
    // although 1000000 now scales to less than one int step.
    EXPECT_EQ(bar.Value64(), 1000000u);
}

} // namespace
