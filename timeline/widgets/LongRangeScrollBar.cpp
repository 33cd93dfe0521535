#include "timeline/widgets/LongRangeScrollBar.h"

#include <limits>

namespace {

constexpr int INT_SLIDER_MAXIMUM = std::numeric_limits<int>::max();

} // namespace

CLongRangeScrollBar::CLongRangeScrollBar(QWidget *parent) : QScrollBar(parent) {}

CLongRangeScrollBar::CLongRangeScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{}

CLongRangeScrollBar::~CLongRangeScrollBar() = default;

void CLongRangeScrollBar::SetMaximum64(U64 maximum64)
{
    m_Maximum = maximum64;
    // The range change must not recompute the position through the old scale: the position
    // stays, clamped to the new maximum, and the int slider follows it.
    m_Setting = true;
    setRange(0, INT_SLIDER_MAXIMUM);
    UpdateScale(maximum64);
    if (m_Position > m_Maximum)
        m_Position = m_Maximum;
    QAbstractSlider::setValue(ToSliderValue(m_Position));
    m_Setting = false;
}

void CLongRangeScrollBar::UpdateScale(U64 maximum64)
{
    // A maximum of 0 has no extent to map: one int unit per 64-bit unit then.
    if (U64(maximum()) == maximum64 || maximum64 == 0)
        m_Scale = 1.0;
    else
        m_Scale = double(maximum()) / double(maximum64);
}

int CLongRangeScrollBar::ToSliderValue(U64 position) const
{
    const double scaled = double(position) * m_Scale;
    return scaled >= double(maximum()) ? maximum() : int(scaled);
}

void CLongRangeScrollBar::SetValue64(U64 position)
{
    const int intValue = ToSliderValue(position);
    const int previousInt = value();
    const U64 previousPosition = m_Position;
    m_Position = position;
    m_Setting = true;
    QAbstractSlider::setValue(intValue);
    m_Setting = false;
    // Qt emits nothing when the int value stays; a sub-step 64-bit move must still be heard.
    if (intValue == previousInt && position != previousPosition)
        emit valueChanged(intValue);
}

void CLongRangeScrollBar::sliderChange(QAbstractSlider::SliderChange change)
{
    if (change != QAbstractSlider::SliderStepsChange && !m_Setting) {
        if (value() >= maximum()) {
            m_Position = m_Maximum;
        } else {
            const double position = double(value()) / m_Scale;
            // Rounding of the scale must not carry a position past the maximum.
            m_Position = position >= double(m_Maximum) ? m_Maximum : U64(position);
        }
    }
    QScrollBar::sliderChange(change);
}
