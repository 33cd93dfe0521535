// The timeline window's items of the user file: panes shown, cursor pin, time scale, time-stamp
// format, and per pane the legend's visibility and place and the graph options.

#include "timeline/window/TimelineWindow.h"

#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/TextUtil.h"
#include "gui/DockableWidget.h"
#include "gui/Fonts.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/TimelinePainter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolBar>
#include <QToolButton>

namespace {

// The window's own ids continue CWindow's; each pane has a block with the same offsets.
enum TIMELINE_SETTING_IDS : int
{
    SETTING_PIN_CURSOR = 22,
    SETTING_TIME_PER_DIV = 23,
    SETTING_TIME_STAMP_FORMAT = 24,
    SETTING_DATA_PANE_SHOWN = 25,
    SETTING_POWER_PANE_SHOWN = 26,
    SETTING_CODE_PANE_SHOWN = 27,
    // A pane item's id is its block plus an offset, so 20017 is the power pane's draw-as-points
    // option. BlockPane() divides to find the pane and the switches below take the remainder, so
    // the blocks must stay 10000 apart and offsets below 10000.
    SETTING_BLOCK_DATA = 10000,
    SETTING_BLOCK_POWER = 20000,
    SETTING_BLOCK_CODE = 30000,
    SETTING_LEGEND_SHOWN = 16,
    SETTING_DRAW_AS_POINTS = 17,
    SETTING_UNIFORM_SPACING = 19,
    SETTING_AVG_FILTER_TIME = 20,
    SETTING_AVG_FILTER_LEN = 21,
    SETTING_LEGEND_POSITION = 30,
};

// WINDOW_KEYS serves three uses: listing the ids, finding an id by name and finding a name by id.
// A name or id absent from it is passed to CWindow, so a new item needs an entry there as well as
// a case in the getter and the setter.
struct SETTING_KEY
{
    int Id;
    const char *Key;
};

// In writing order.
const SETTING_KEY WINDOW_KEYS[] = {
    {SETTING_DATA_PANE_SHOWN, "DataPaneShown"},
    {SETTING_POWER_PANE_SHOWN, "PowerPaneShown"},
    {SETTING_CODE_PANE_SHOWN, "CodePaneShown"},
    {SETTING_PIN_CURSOR, "PinCursor"},
    {SETTING_TIME_PER_DIV, "TimePerDiv"},
    {SETTING_TIME_STAMP_FORMAT, "TimeStampFormat"},
    {SETTING_BLOCK_DATA + SETTING_DRAW_AS_POINTS, "DataGraphDrawAsPoints"},
    {SETTING_BLOCK_DATA + SETTING_LEGEND_SHOWN, "DataGraphLegendShown"},
    {SETTING_BLOCK_DATA + SETTING_UNIFORM_SPACING, "DataGraphUniformSampleSpacing"},
    {SETTING_BLOCK_DATA + SETTING_LEGEND_POSITION, "DataGraphLegendPosition"},
    {SETTING_BLOCK_POWER + SETTING_DRAW_AS_POINTS, "PowerGraphDrawAsPoints"},
    {SETTING_BLOCK_POWER + SETTING_LEGEND_SHOWN, "PowerGraphLegendShown"},
    {SETTING_BLOCK_POWER + SETTING_AVG_FILTER_TIME, "PowerGraphAvgFilterTime"},
    {SETTING_BLOCK_POWER + SETTING_AVG_FILTER_LEN, "PowerGraphAvgFilterLen"},
    {SETTING_BLOCK_POWER + SETTING_UNIFORM_SPACING, "PowerGraphUniformSampleSpacing"},
    {SETTING_BLOCK_POWER + SETTING_LEGEND_POSITION, "PowerGraphLegendPosition"},
    {SETTING_BLOCK_CODE + SETTING_LEGEND_SHOWN, "CodeGraphLegendShown"},
    {SETTING_BLOCK_CODE + SETTING_LEGEND_POSITION, "CodeGraphLegendPosition"},
};

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The point (12, 40) is stored as 12;40 in quotes; ParsePoint() relies on this order and
// separator.
QString FormatPoint(const QPoint &p)
{
    return Util::Quote(QStringLiteral("%1;%2").arg(p.x()).arg(p.y()));
}

// A missing or non-numeric coordinate becomes 0 instead of an error, because value() yields an
// empty string past the end of the list and toInt() returns 0 for it; the text 12 alone gives (12,
// 0).
QPoint ParsePoint(const QString &text)
{
    const QStringList parts = Util::Unquote(text).split(QLatin1Char(';'));
    return QPoint(parts.value(0).trimmed().toInt(), parts.value(1).trimmed().toInt());
}

// Text that matches no entry leaves the current selection as it was.
void SelectComboText(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(Util::Unquote(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

int ParseInt(const QString &text)
{
    return text.trimmed().toInt();
}

// The legend's place inside its painter: the one the user file asked for until it was placed.
QPoint LegendPosition(const CDockableWidget *legend)
{
    // The pending place counts only while both coordinates are non-negative and x is below 10000:
    // (12, 40) is returned as it stands, while (-1, -1) falls back to the widget's actual
    // position.
    const QPoint pending = legend->GetPendingPosition();
    return pending.x() >= 0 && pending.y() >= 0 && pending.x() < 10000 ? pending : legend->pos();
}

// The pane of a block id (Data 10000 +, Power 20000 +, Code 30000 +); -1 for the window's own ids.
int BlockPane(int setting)
{
    // Integer division turns 10016 into pane 0, 20016 into pane 1 and 30016 into pane 2. The
    // result goes to Legend() and is compared with PLOT_PANE_POWER, so the order of the blocks
    // must follow the pane numbering.
    return setting >= SETTING_BLOCK_DATA && setting < SETTING_BLOCK_CODE + SETTING_BLOCK_DATA
               ? setting / SETTING_BLOCK_DATA - 1
               : -1;
}

} // namespace

// Every pane but power gets the data pane's box; the code pane has no draw-as-points entry in
// WINDOW_KEYS.
QCheckBox *CTimelineWindow::DrawPointsBox(int pane) const
{
    return pane == PLOT_PANE_POWER ? m_Form.checkBoxDrawPointsPower : m_Form.checkBoxDrawPointsData;
}

QString CTimelineWindow::GetTimePerDivText() const
{
    const QComboBox *scale = m_Form.comboBoxTimeScale;
    if (!scale->currentText().contains(QLatin1String("Continuous")))
        return Util::Quote(scale->currentText());
    // The word Continuous does not tell the scale, so the data pane's division time is written
    // instead. Dividing by 1000 goes from picoseconds to nanoseconds, the reverse of the step in
    // SetTimePerDiv(): 2,000,000 becomes 2000.
    const I64 nanoseconds = Timeline_GetViewState(PLOT_PANE_DATA)->DivisionTime / 1000;
    return Util::Quote(Util::FormatTime(nanoseconds, -1));
}

// The text is tried as a combo entry first and parsed as a time only if none matches. A time saved
// in Continuous mode therefore comes back as a fixed scale when its text happens to equal an entry
// of the list.
void CTimelineWindow::SetTimePerDiv(const QString &text)
{
    const QString value = Util::Unquote(text);
    QComboBox *scale = m_Form.comboBoxTimeScale;
    const int index = scale->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        scale->setCurrentIndex(index);
        return;
    }
    // A free time per division: the Continuous mode keeps the pixel width it gives.
    const U64 nanoseconds = Util::ParseTime(value);
    // Times too large to multiply by 1000 are clamped to the largest U64 instead of wrapping to a
    // small value.
    const U64 picoseconds = nanoseconds > ~U64(0) / 1000 ? ~U64(0) : nanoseconds * 1000;
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane) {
        // A division is as wide as TIME_DIVISION_DIGITS zeros in the application font, which turns
        // the time into picoseconds per pixel: with 80 pixels, 1,000,000 ps gives 12,500. If the
        // text width is 0, the pixel width becomes 0 and the division by zero is avoided.
        const U64 division = U64(TIME_DIVISION_DIGITS) * U64(GUI_GetTextWidth(FONT_APP, QStringLiteral("0")));
        Timeline_GetViewState(pane)->PixelWidth = division ? double(picoseconds / division) : 0;
    }
    // The combo is switched last, so anything that reacts to the change already finds the new
    // pixel widths in every pane.
    SetTimePerDivContinuous();
}

void CTimelineWindow::SetTimePerDivContinuous()
{
    QComboBox *scale = m_Form.comboBoxTimeScale;
    scale->setCurrentIndex(scale->findText(QStringLiteral("Continuous")));
}

QList<int> CTimelineWindow::GetUserSettings() const
{
    QList<int> settings = CWindow::GetUserSettings();
    for (const SETTING_KEY &key : WINDOW_KEYS)
        settings << key.Id;
    return settings;
}

int CTimelineWindow::GetUserSetting(const QString &name) const
{
    for (const SETTING_KEY &key : WINDOW_KEYS) {
        if (name == QLatin1String(key.Key))
            return key.Id;
    }
    return CWindow::GetUserSetting(name);
}

QString CTimelineWindow::GetUserSettingName(int setting) const
{
    for (const SETTING_KEY &key : WINDOW_KEYS) {
        if (key.Id == setting)
            return QLatin1String(key.Key);
    }
    return CWindow::GetUserSettingName(setting);
}

QString CTimelineWindow::GetUserSettingValueStr(int setting) const
{
    const TIMELINE_FORM &f = m_Form;
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    switch (setting) {
    case USER_SETTING_TOOL_BAR:
        // isVisibleTo() tells whether the bar would show if this window were shown, so saving
        // while the window itself is hidden does not record the bar as off. The legends below are
        // asked in the same way.
        return Flag(f.toolBar->isVisibleTo(this));
    case SETTING_PIN_CURSOR:
        return Util::Quote(f.comboBoxPinCursor->currentText());
    case SETTING_TIME_PER_DIV:
        return GetTimePerDivText();
    case SETTING_TIME_STAMP_FORMAT:
        return Util::Quote(f.comboBoxTimeStamps->currentText());
    case SETTING_DATA_PANE_SHOWN:
        return Flag(f.buttonShowData->isChecked());
    case SETTING_POWER_PANE_SHOWN:
        return Flag(f.buttonShowPower->isChecked());
    case SETTING_CODE_PANE_SHOWN:
        return Flag(f.buttonShowCode->isChecked());
    case SETTING_BLOCK_POWER + SETTING_AVG_FILTER_TIME:
        return f.comboBoxAvgFilterTime->currentText();
    case SETTING_BLOCK_POWER + SETTING_AVG_FILTER_LEN:
        return f.comboBoxAvgFilterLen->currentText();
    default:
        break;
    }
    const int pane = BlockPane(setting);
    if (pane < 0)
        return CWindow::GetUserSettingValueStr(setting);
    QWidget *legend = Legend(pane);
    switch (setting % SETTING_BLOCK_DATA) {
    case SETTING_LEGEND_SHOWN:
        return Flag(legend->isVisibleTo(legend->parentWidget()));
    case SETTING_DRAW_AS_POINTS:
        return Flag(DrawPointsBox(pane)->isChecked());
    case SETTING_UNIFORM_SPACING:
        return Flag(sampling.IsUniformSampleSpacing && sampling.IsUniformSampleSpacing(pane));
    case SETTING_LEGEND_POSITION:
        return FormatPoint(LegendPosition(static_cast<CDockableWidget *>(legend)));
    default:
        return CWindow::GetUserSettingValueStr(setting);
    }
}

bool CTimelineWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    const TIMELINE_FORM &f = m_Form;
    const TIMELINE_SAMPLING_SERVICES &sampling = Timeline_GetSamplingServices();
    const int setting = GetUserSetting(name);
    switch (setting) {
    case USER_SETTING_TOOL_BAR:
        f.toolBar->setVisible(ParseInt(valueStr) != 0);
        // CWindow knows this item too, so the value is passed on after the bar is switched and the
        // base class decides the result.
        return CWindow::SetUserSetting(name, valueStr);
    case SETTING_PIN_CURSOR:
        SelectComboText(f.comboBoxPinCursor, valueStr);
        return true;
    case SETTING_TIME_PER_DIV:
        SetTimePerDiv(valueStr);
        return true;
    case SETTING_TIME_STAMP_FORMAT:
        SelectComboText(f.comboBoxTimeStamps, valueStr);
        return true;
    case SETTING_DATA_PANE_SHOWN:
        f.buttonShowData->setChecked(ParseInt(valueStr) != 0);
        return true;
    case SETTING_POWER_PANE_SHOWN:
        f.buttonShowPower->setChecked(ParseInt(valueStr) != 0);
        return true;
    case SETTING_CODE_PANE_SHOWN:
        f.buttonShowCode->setChecked(ParseInt(valueStr) != 0);
        return true;
    case SETTING_BLOCK_POWER + SETTING_AVG_FILTER_TIME:
        SelectComboText(f.comboBoxAvgFilterTime, valueStr);
        return true;
    case SETTING_BLOCK_POWER + SETTING_AVG_FILTER_LEN:
        SelectComboText(f.comboBoxAvgFilterLen, valueStr);
        return true;
    default:
        break;
    }
    const int pane = BlockPane(setting);
    if (pane < 0)
        return CWindow::SetUserSetting(name, valueStr);
    const bool on = Util::ParseBool(Util::Unquote(valueStr));
    switch (setting % SETTING_BLOCK_DATA) {
    case SETTING_LEGEND_SHOWN:
        Legend(pane)->setVisible(on);
        break;
    case SETTING_DRAW_AS_POINTS:
        DrawPointsBox(pane)->setChecked(on);
        break;
    case SETTING_UNIFORM_SPACING:
        // The power model belongs to its window: it is made first.
        if (pane == PLOT_PANE_POWER && sampling.EnsureWindow)
            sampling.EnsureWindow(PLOT_PANE_POWER);
        if (sampling.SetUniformSampleSpacing)
            sampling.SetUniformSampleSpacing(pane, on);
        break;
    case SETTING_LEGEND_POSITION:
        static_cast<CDockableWidget *>(Legend(pane))->SetPendingPosition(ParsePoint(valueStr));
        break;
    default:
        return CWindow::SetUserSetting(name, valueStr);
    }
    return true;
}

// The pane buttons are applied once more after the base class is done. setChecked() emits toggled
// only on a change, so flags equal to the current button states would not cause this update by
// themselves.
void CTimelineWindow::ConfigureUser(const CUserFile &file)
{
    CWindow::ConfigureUser(file);
    OnButtonShowPaneToggled();
}
