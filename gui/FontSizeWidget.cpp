/*
 * Runs a frameless popup in which the slider holds the one current size. The buttons and
 * Ctrl+wheel just move the slider, and its valueChanged goes out as FontSizeChanged for a receiver
 * to apply to the font table. Saving therefore describes the table's font, not the slider, while
 * reset writes the table itself and then brings the slider in line. ClosePopup records the place
 * relative to the anchor, and the destructor writes it to the settings. BuildForm has to run
 * before anything else touches the widgets.
 */
#include "gui/FontSizeWidget.h"

#include "foundation/AppEnv.h"
#include "foundation/Registry.h"
#include "foundation/TextUtil.h"
#include "gui/Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// Names the widget and also its settings section (see PopupSettings), so a new value would leave a
// place stored under the old one unread.
const char *const OBJECT_NAME = "FontSizeWidget";
const char *const POSITION_KEY = "Position";
const char *const KEEP_AS_SAVED = "1"; // Edit.Font's third argument: also the saved font

QToolButton *MakeToolButton(QWidget *parent, const char *name, const char *icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(QIcon(QLatin1String(icon)));
    if (!tip.isEmpty()) {
        button->setToolTip(tip);
        button->setStatusTip(tip);
    }
    return button;
}

CRegistry PopupSettings()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(OBJECT_NAME)});
}

} // namespace

CFontSizeWidget::CFontSizeWidget(QWidget *parent) : CDockablePopup(parent), m_FontId(FONT_SRC_CODE)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
    // Creates the widgets the lines below use, and sets the 250x50 size from which
    // LoadSettingsFromRegistry works out a centred place.
    BuildForm();
    // Set before the connections are made: a new slider stands at 0, so this range lifts it to 1,
    // and a connected slot would announce that as a size change.
    m_Slider->setRange(MIN_POINT_SIZE, MAX_POINT_SIZE);
    connect(m_ButtonSave, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonSavePressed);
    connect(m_ButtonReset, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonResetPressed);
    connect(m_ButtonScaleUp, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleUpPressed);
    connect(m_ButtonScaleDown, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleDownPressed);
    connect(m_Slider, &QSlider::valueChanged, this, &CFontSizeWidget::OnSliderValueChanged);
    LoadSettingsFromRegistry();
}

CFontSizeWidget::~CFontSizeWidget()
{
    SaveSettingsToRegistry();
}

void CFontSizeWidget::BuildForm()
{
    setObjectName(QLatin1String(OBJECT_NAME));
    resize(250, 50);
    setWindowTitle(QStringLiteral("Find Function"));
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_3"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_Frame = new QFrame(this);
    m_Frame->setObjectName(QStringLiteral("frame"));
    m_Frame->setFrameShape(QFrame::Box);
    m_Frame->setFrameShadow(QFrame::Plain);
    outer->addWidget(m_Frame);
    auto *row = new QHBoxLayout(m_Frame);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(3);
    // The style's own top and bottom margins stay; left and right are fixed at 6.
    const QMargins defaults = row->contentsMargins();
    row->setContentsMargins(6, defaults.top(), 6, defaults.bottom());
    m_ButtonScaleDown =
        MakeToolButton(m_Frame, "buttonScaleDown", ":/Resources/Icons/font-minus.png", QString());
    m_Slider = new QSlider(Qt::Horizontal, m_Frame);
    m_Slider->setObjectName(QStringLiteral("slider"));
    // A click in the groove or a Page key then moves one point, where the slider's default page is
    // 10.
    m_Slider->setPageStep(1);
    m_ButtonScaleUp = MakeToolButton(m_Frame, "buttonScaleUp", ":/Resources/Icons/font-plus.png", QString());
    auto *line = new QFrame(m_Frame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QWidget(m_Frame);
    buttons->setObjectName(QStringLiteral("frameButtons"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonRow->setSpacing(0);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_ButtonSave = MakeToolButton(buttons, "buttonSave", ":/Resources/Icons/disk-black.png",
                                  QStringLiteral("Save persistently"));
    m_ButtonReset = MakeToolButton(buttons, "buttonReset", ":/Resources/Icons/font-reset.png",
                                   QStringLiteral("Revert to default font size"));
    buttonRow->addWidget(m_ButtonSave);
    buttonRow->addWidget(m_ButtonReset);
    row->addWidget(m_ButtonScaleDown);
    row->addWidget(m_Slider);
    row->addWidget(m_ButtonScaleUp);
    row->addWidget(line);
    row->addWidget(buttons);
}

// Stays within 1..48, as the slider clamps whatever value it is given.
int CFontSizeWidget::GetPointSize() const
{
    return m_Slider->value();
}

// ---- Size changes

void CFontSizeWidget::OnSliderValueChanged(int Value)
{
    emit FontSizeChanged(Value);
}

// At 48 the slider clamps 49 back to 48 and, its value being unchanged, emits nothing.
void CFontSizeWidget::OnButtonScaleUpPressed()
{
    m_Slider->setValue(m_Slider->value() + 1);
}

void CFontSizeWidget::OnButtonScaleDownPressed()
{
    m_Slider->setValue(m_Slider->value() - 1);
}

// Hands key, quoted description and save flag to the Edit.Font action. The description comes from
// the font table, so a slider move counts here once a FontSizeChanged receiver has applied it
// there.
void CFontSizeWidget::OnButtonSavePressed()
{
    const FONT_INFO *info = m_FontId >= 0 && m_FontId < GUI_FONT_COUNT ? GUI_GetFontInfo(m_FontId) : nullptr;
    // simplified() reduces the two spaces after each comma to one, so a 10 point bold font ends in
    // ", 10pt, Bold".
    const QString description = GUI_GetFontDescription(m_FontId).simplified();
    App::ExecAction(App::ACTION_EDIT_FONT, {info ? QLatin1String(info->Key) : QString(),
                                            Util::Quote(description), QLatin1String(KEEP_AS_SAVED)});
    ClosePopup();
}

void CFontSizeWidget::OnButtonResetPressed()
{
    if (m_FontId < 0)
        return;
    // The saved font, else the default one, without saving anything.
    GUI_SetFont(m_FontId, GUI_GetFont(m_FontId, true), false);
    // Read back from the table, because GUI_SetFont drops the user font when the saved one equals
    // the default.
    const int size = GUI_GetFont(m_FontId).pointSize();
    {
        const QSignalBlocker quiet(m_Slider); // announced once, below
        m_Slider->setValue(size);
    }
    // Emitted even when the slider already stood at this size; setValue alone would then be
    // silent, although family or weight may have changed.
    emit FontSizeChanged(m_Slider->value());
}

// ---- Showing and leaving

void CFontSizeWidget::showEvent(QShowEvent *event)
{
    {
        // Showing the size in use changes nothing, so it is not announced.
        const QSignalBlocker quiet(m_Slider);
        m_Slider->setValue(GUI_GetFont(m_FontId).pointSize());
    }
    // Centres the popup on the anchor at each showing: over an 800x600 anchor a 250x50 popup gets
    // (399 - 125, 299 - 25) = (274, 274), then mapped to screen coordinates.
    if (QWidget *anchor = GetAnchorWidget()) {
        const QPoint centre = anchor->rect().center() - QPoint(width() / 2, height() / 2);
        MoveTo(anchor->mapToGlobal(centre));
    }
    CDockablePopup::showEvent(event);
    // The event filter takes Escape only when this widget itself receives the key, hence the
    // focus.
    setFocus();
}

void CFontSizeWidget::ClosePopup()
{
    // Taken before close(), because SaveSettingsToRegistry relies on m_Position once the popup is
    // hidden.
    if (QWidget *anchor = GetAnchorWidget())
        m_Position = anchor->mapFromGlobal(pos());
    close();
}

bool CFontSizeWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden popup leaves wheel and keys to the rest of the application.
    if (isVisible()) {
        switch (event->type()) {
        case QEvent::Wheel: {
            auto *wheel = static_cast<QWheelEvent *>(event);
            const QPoint delta = wheel->angleDelta();
            const bool vertical = std::abs(delta.y()) > std::abs(delta.x());
            // Integer division counts whole notches: 120 adds one point, -240 takes two, 60
            // changes nothing. The slider itself caps the upper end at 48.
            if (vertical && (wheel->modifiers() & Qt::ControlModifier))
                m_Slider->setValue(
                    std::max(int(MIN_POINT_SIZE), m_Slider->value() + delta.y() / WHEEL_NOTCH));
            wheel->accept();
            return true;
        }
        case QEvent::KeyPress:
            if (watched == this && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                ClosePopup();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            if (watched == this) {
                ClosePopup();
                // Not consumed, so the window still handles its own deactivation.
                return false;
            }
            break;
        default:
            break;
        }
    }
    return CDockablePopup::eventFilter(watched, event);
}

// ---- Settings

void CFontSizeWidget::LoadSettingsFromRegistry()
{
    m_Position = PopupSettings().GetValue(QLatin1String(POSITION_KEY), QPoint(0, 0)).toPoint();
    const QWidget *anchor = GetAnchorWidget();
    // (0, 0) doubles as "nothing stored" and is replaced by the anchor's centre; without an anchor
    // it stays (0, 0).
    if (m_Position == QPoint(0, 0) && anchor) {
        const QRect area = anchor->rect();
        m_Position = QPoint((area.left() + area.right()) / 2 - width() / 2,
                            (area.top() + area.bottom()) / 2 - height() / 2);
    }
}

void CFontSizeWidget::SaveSettingsToRegistry()
{
    QPoint place = m_Position;
    // m_Position changes only on loading and in ClosePopup, so a popup still open is asked for its
    // real place.
    if (const QWidget *anchor = GetAnchorWidget(); anchor && isVisible())
        place = anchor->mapFromGlobal(pos());
    PopupSettings().SetValue(QLatin1String(POSITION_KEY), place);
}
