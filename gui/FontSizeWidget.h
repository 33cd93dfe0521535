#pragma once

#include "gui/DockablePopup.h"

#include <QPoint>

class QFrame;
class QSlider;
class QToolButton;

// The small popup that changes the point size of one font entry (by default the source code's)
// with a slider, smaller and larger buttons and Ctrl+wheel; it keeps the size (Edit.Font) or
// goes back to the saved one. Every change of the size is announced, and whoever shows the
// font applies it without saving it. One per application, made by the first window that asks
// for it. GUI thread only.
class CFontSizeWidget : public CDockablePopup
{
    Q_OBJECT

public:
    enum : int
    {
        MIN_POINT_SIZE = 1,
        MAX_POINT_SIZE = 48,
        WHEEL_NOTCH = 120, // angle delta of one wheel step: one point
    };

    explicit CFontSizeWidget(QWidget *parent = nullptr);
    ~CFontSizeWidget() override;

    // The font entry (GUI_FONT_ID) the popup sizes.
    void SetFontId(int fontId) { m_FontId = fontId; }
    int GetFontId() const { return m_FontId; }
    int GetPointSize() const;
    // The parent-relative place as last loaded or left.
    QPoint GetPosition() const { return m_Position; }

    // Sees the events of the whole application: while the popup shows, every wheel turn is
    // its own (Ctrl+vertical turns change the size); Escape and losing the activation close it.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void FontSizeChanged(int PointSize);

public slots:
    void OnButtonSavePressed();
    void OnButtonResetPressed();
    void OnButtonScaleUpPressed();
    void OnButtonScaleDownPressed();
    void OnSliderValueChanged(int Value);
    void LoadSettingsFromRegistry();
    void SaveSettingsToRegistry();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    // Leaves the popup: the place relative to the anchor is kept for the settings.
    void ClosePopup();

    int m_FontId;
    QPoint m_Position;
    QFrame *m_Frame = nullptr; // widgets owned through the widget tree
    QToolButton *m_ButtonScaleDown = nullptr;
    QSlider *m_Slider = nullptr;
    QToolButton *m_ButtonScaleUp = nullptr;
    QToolButton *m_ButtonSave = nullptr;
    QToolButton *m_ButtonReset = nullptr;
};
