#pragma once

// A scroll bar whose position is a 64-bit unsigned number, for the timeline's time and value axes,
// whose extent does not fit the int range of a Qt slider. The widget keeps the exact 64-bit
// position itself and maps it onto the int slider through a scale factor; the int slider only
// draws and drags. Listeners connect to the inherited valueChanged(int) and read Value64().
//
// Invariant kept by the callers: 0 <= Value64() <= GetMaximum64(); they clamp before SetValue64.

#include "foundation/Types.h"

#include <QScrollBar>

class CLongRangeScrollBar : public QScrollBar
{
public:
    explicit CLongRangeScrollBar(QWidget *parent = nullptr);
    CLongRangeScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~CLongRangeScrollBar() override;

    // Stores the maximum, spreads the int slider over [0, INT_MAX] and recomputes the scale.
    void SetMaximum64(U64 maximum64);
    U64 GetMaximum64() const { return m_Maximum; }
    // Moves the bar to an exact 64-bit position. A move too small to change the int slider still
    // emits valueChanged once, so that listeners see every 64-bit change; an unchanged position
    // emits nothing.
    void SetValue64(U64 position);
    U64 Value64() const { return m_Position; }
    // Int slider units per 64-bit unit.
    double Scale() const { return m_Scale; }

protected:
    // Every change of the int slider passes here: a change the user made (drag, arrows, page
    // steps, range) recomputes the 64-bit position from it; the end of the slider is exactly the
    // 64-bit maximum.
    void sliderChange(QAbstractSlider::SliderChange change) override;

private:
    void UpdateScale(U64 maximum64);
    // The int slider value of a 64-bit position, never past the slider's maximum.
    int ToSliderValue(U64 position) const;

    U64 m_Maximum = 100;
    U64 m_Position = 0;
    double m_Scale = 1.0;
    // True only while SetValue64 moves the int slider: its position is already exact.
    bool m_Setting = false;
};
