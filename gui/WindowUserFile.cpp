// The window's line in the project's user file: its grammar, the base window's settings,
// finding the window's own line (also under an older name) and reading it back.
//   OpenWindow="Registers 1", DockArea=RIGHT, x=0, y=1, w=320, h=240, ToolBarShown=1

#include "gui/Window.h"

#include "foundation/NumberParse.h"
#include "foundation/TextUtil.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"

#include <QMainWindow>
#include <QRegion>

namespace {

// Ties a setting id to its key in the line. Reading goes from key to id in GetUserSetting and
// writing from id to key in GetUserSettingName, both over this one table, so the two directions
// cannot drift apart. An id without a row is rejected on reading and has no key on writing.
struct SETTING_KEY
{
    int Id;
    const char *Key;
};

// DisplayFormat is accepted on reading, but the base GetUserSettings does not list it, so the base
// window does not write it.
const SETTING_KEY SETTING_KEYS[] = {
    {CWindow::USER_SETTING_OPEN_WINDOW, "OpenWindow"},
    {CWindow::USER_SETTING_DOCK_AREA, "DockArea"},
    {CWindow::USER_SETTING_X, "x"},
    {CWindow::USER_SETTING_Y, "y"},
    {CWindow::USER_SETTING_W, "w"},
    {CWindow::USER_SETTING_H, "h"},
    {CWindow::USER_SETTING_TAB_POS, "TabPos"},
    {CWindow::USER_SETTING_TOP_OF_STACK, "TopOfStack"},
    {CWindow::USER_SETTING_FILTER_BAR, "FilterBarShown"},
    {CWindow::USER_SETTING_TOTAL_VALUE_BAR, "TotalValueBarShown"},
    {CWindow::USER_SETTING_DISPLAY_FORMAT, "DisplayFormat"},
    {CWindow::USER_SETTING_TOOL_BAR, "ToolBarShown"},
};

// The key and the value of one item, each without surrounding blanks; the value ends at a
// second "=". Trimming also drops the carriage return of a file written with CR LF ends.
void SplitItem(const QString &item, QString &key, QString &value)
{
    const QStringList parts = item.split(QLatin1Char('='));
    key = parts.value(0).trimmed();
    value = parts.size() > 1 ? parts.at(1).trimmed() : QString();
}

// The value of the item `key` in a line; empty when the line has no such item.
QString ItemValue(const QString &line, const QString &key)
{
    const QStringList items = line.split(QLatin1Char(','));
    for (const QString &item : items) {
        QString itemKey;
        QString value;
        SplitItem(item, itemKey, value);
        // The match is exact and case-sensitive, and the first item with the key wins.
        // ParseUserConfigStr applies repeated items in turn, so there the last one wins.
        if (itemKey == key)
            return value;
    }
    return QString();
}

// Zero stands for text that is not wholly a decimal int, including one out of range: "320" gives
// 320, while "320px" and "0x10" give 0.
int ParseDecimal(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Null for an area without a word, such as the top one; GetUserSettingValueStr turns that into an
// empty text and the DockArea item is left out of the line.
const char *AreaWord(int area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return "LEFT";
    case Qt::RightDockWidgetArea:
        return "RIGHT";
    case Qt::BottomDockWidgetArea:
        return "BOTTOM";
    case CDockWindow::DOCK_AREA_FLOATING:
        return "FLOATING";
    default:
        return nullptr;
    }
}

// The geometry a dock shows: its own, or that of the shown page of its tab group when it is
// parked off screen behind another page; empty when no page is shown.
QRect ShownGeometry(const QDockWidget *dock)
{
    if (dock->x() >= 0 && dock->y() >= 0)
        return dock->geometry();
    const QDockWidget *shown = CDockWindow::GetShownTabSibling(dock);
    // The empty rectangle has width and height 0, so w and h then read 0.
    return shown ? shown->geometry() : QRect();
}

// The main window whose dock areas hold the dock.
QMainWindow *MainWindowOf(const QDockWidget *dock)
{
    // The search starts at the dock's parent and goes up, so the CWindow inside the dock, itself a
    // QMainWindow, is not found by mistake.
    for (QWidget *w = dock->parentWidget(); w; w = w->parentWidget()) {
        if (auto *mainWindow = qobject_cast<QMainWindow *>(w))
            return mainWindow;
    }
    return nullptr;
}

} // namespace

QList<int> CWindow::GetUserSettings() const
{
    QList<int> settings = {USER_SETTING_OPEN_WINDOW, USER_SETTING_DOCK_AREA, USER_SETTING_X,
                           USER_SETTING_Y,           USER_SETTING_W,         USER_SETTING_H};
    // A tab position of -1, which a window without a dock reports, drops both tab items, as the
    // stack state means nothing without a tab group.
    if (GetUserSettingValue(USER_SETTING_TAB_POS, false) != -1)
        settings << USER_SETTING_TAB_POS << USER_SETTING_TOP_OF_STACK;
    settings << USER_SETTING_FILTER_BAR << USER_SETTING_TOTAL_VALUE_BAR << USER_SETTING_TOOL_BAR;
    return settings;
}

int CWindow::GetUserSetting(const QString &name) const
{
    for (const SETTING_KEY &key : SETTING_KEYS) {
        if (name == QLatin1String(key.Key))
            return key.Id;
    }
    return -1;
}

QString CWindow::GetUserSettingName(int setting) const
{
    for (const SETTING_KEY &key : SETTING_KEYS) {
        if (key.Id == setting)
            return QLatin1String(key.Key);
    }
    return QString();
}

QString CWindow::GetUserSettingValueStr(int setting) const
{
    switch (setting) {
    case USER_SETTING_OPEN_WINDOW:
        // Unquoting first keeps a name that already has quotes from getting a second pair.
        return Util::Quote(Util::Unquote(GetName()));
    case USER_SETTING_DOCK_AREA: {
        const char *word = AreaWord(GetUserSettingValue(setting, false));
        return word ? QLatin1String(word) : QString();
    }
    case USER_SETTING_X:
    case USER_SETTING_Y:
    case USER_SETTING_W:
    case USER_SETTING_H:
    case USER_SETTING_TAB_POS:
        return QString::number(GetUserSettingValue(setting, false));
    case USER_SETTING_TOP_OF_STACK:
    case USER_SETTING_FILTER_BAR:
    case USER_SETTING_TOTAL_VALUE_BAR:
    case USER_SETTING_TOOL_BAR:
        return GetUserSettingValue(setting, false) ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QString();
    }
}

int CWindow::GetUserSettingValue(int setting, bool getConfiguredValue) const
{
    if (getConfiguredValue)
        return GetConfiguredUserSetting(setting);
    // The bar settings come from the window's flags and are answered before the dock lookup, so
    // they are right for a window without a dock too.
    switch (setting) {
    case USER_SETTING_FILTER_BAR:
        return TestFlag(WINDOW_FLAG_FILTER_BAR) ? 1 : 0;
    case USER_SETTING_TOTAL_VALUE_BAR:
        return TestFlag(WINDOW_FLAG_TOTAL_VALUE_BAR) ? 1 : 0;
    case USER_SETTING_TOOL_BAR:
        return TestFlag(WINDOW_FLAG_TOOL_BAR) ? 1 : 0;
    default:
        break;
    }
    const CDockWindow *dock = GetDock();
    if (!dock)
        return setting == USER_SETTING_TAB_POS ? -1 : 0;
    const int area = CDockWindow::GetArea(dock);
    switch (setting) {
    case USER_SETTING_DOCK_AREA:
        return area;
    case USER_SETTING_X:
        // x and y have two meanings. For a floating dock they are the frame's screen position in
        // pixels, with negative values raised to 0; for a docked one they are column and row
        // indexes within its area. So x=0, y=1 with DockArea=RIGHT is a place in the layout, not a
        // pixel position.
        if (area == CDockWindow::DOCK_AREA_FLOATING)
            return qMax(0, dock->frameGeometry().left());
        return CDockWindow::GetAreaColumnIndex(area, CDockWindow::GetLeft(dock), MainWindowOf(dock));
    case USER_SETTING_Y:
        if (area == CDockWindow::DOCK_AREA_FLOATING)
            return qMax(0, dock->frameGeometry().top());
        return CDockWindow::GetAreaRowIndex(area, CDockWindow::GetTop(dock), MainWindowOf(dock));
    case USER_SETTING_W:
        return ShownGeometry(dock).width();
    case USER_SETTING_H:
        return ShownGeometry(dock).height();
    case USER_SETTING_TAB_POS:
        return CDockWindow::GetTabIndex(dock);
    case USER_SETTING_TOP_OF_STACK:
        // Qt reports an empty visible region for a hidden or fully covered widget, so a page
        // behind another tab gives 0 and the page in front gives 1.
        return dock->visibleRegion().isEmpty() ? 0 : 1;
    default:
        return 0;
    }
}

int CWindow::ParseUserSettingValueStr(int setting, const QString &valueStr) const
{
    const QString value = Util::Unquote(valueStr);
    switch (setting) {
    case USER_SETTING_OPEN_WINDOW:
        // Configured values are ints, so the name is kept as a hash. It cannot be turned back into
        // text; the writing side takes the name from GetName.
        return static_cast<int>(Util::HashString(value));
    case USER_SETTING_DOCK_AREA: {
        // Matches part of the word in any letter case, and the order of the tests decides when
        // several fit: "Left" gives the left area, "LEFT_BOTTOM" the bottom one.
        const QString word = value.toLower();
        if (word.contains(QLatin1String("bottom")))
            return Qt::BottomDockWidgetArea;
        if (word.contains(QLatin1String("left")))
            return Qt::LeftDockWidgetArea;
        if (word.contains(QLatin1String("right")))
            return Qt::RightDockWidgetArea;
        if (word.contains(QLatin1String("floating")))
            return CDockWindow::DOCK_AREA_FLOATING;
        return 0;
    }
    case USER_SETTING_TOP_OF_STACK:
    case USER_SETTING_FILTER_BAR:
    case USER_SETTING_TOTAL_VALUE_BAR:
    case USER_SETTING_TOOL_BAR:
        return Util::ParseBool(value) ? 1 : 0;
    default:
        return ParseDecimal(value);
    }
}

bool CWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    const int setting = GetUserSetting(name);
    // The upper bound matters for an override of GetUserSetting that returns ids of its own: an id
    // of 100 or more has no slot in the configured values.
    if (setting < 0 || setting >= USER_SETTING_COUNT)
        return false;
    const int value = ParseUserSettingValueStr(setting, valueStr);
    // The three bars take effect at once through SetFlag. Other settings, the geometry among them,
    // are just stored here, to be read back with GetUserSettingValue(id, true).
    if (setting == USER_SETTING_FILTER_BAR)
        SetFlag(WINDOW_FLAG_FILTER_BAR, value != 0);
    else if (setting == USER_SETTING_TOTAL_VALUE_BAR)
        SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, value != 0);
    else if (setting == USER_SETTING_TOOL_BAR)
        SetFlag(WINDOW_FLAG_TOOL_BAR, value != 0);
    SetConfiguredUserSetting(setting, value);
    return true;
}

// Clears the stored values but leaves the flags that SetUserSetting changed. Afterwards a setting
// that was reset looks the same as one configured as 0.
void CWindow::ResetUserConfig()
{
    for (int setting = 0; setting < USER_SETTING_COUNT; ++setting)
        SetConfiguredUserSetting(setting, 0);
}

bool CWindow::IsUserSettingSaveDisabled(int setting) const
{
    // Relies on the layout ids being consecutive, DOCK_AREA (1) to TOP_OF_STACK (7). A layout
    // setting with an id outside that range would need its own test here.
    if (setting >= USER_SETTING_DOCK_AREA && setting <= USER_SETTING_TOP_OF_STACK)
        return IsSessionSaveDisabled(SESSION_SAVE_WINDOW_LAYOUT);
    return false;
}

int CWindow::GetUserConfigLineNo(const CUserFile &file) const
{
    const QString key = GetUserSettingName(USER_SETTING_OPEN_WINDOW);
    const QString name = GetName();
    const QStringList aliases = GetAliasNames();
    const QStringList lines = file.GetLines();
    for (int index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        // A quick filter: OpenWindow must be the first item, with no blanks before it. The exact
        // key is checked by ItemValue below.
        if (!line.startsWith(key))
            continue;
        const QString lineName = Util::Unquote(ItemValue(line, key));
        // The first fitting line in file order wins, whether it has the current name or an older
        // one.
        if (lineName == name || aliases.contains(lineName))
            return index;
    }
    return -1;
}

QString CWindow::GetUserConfigStr(const CUserFile &file) const
{
    if (!IsOpen())
        return QString();
    // The old line may carry an older name. Its layout values can still be kept, while the
    // OpenWindow item is written with the current name.
    const QString oldLine = file.GetLine(GetUserConfigLineNo(file));
    QString text;
    const QList<int> settings = GetUserSettings();
    for (int setting : settings) {
        const QString key = GetUserSettingName(setting);
        // With layout saving off the old line's values stay (none when there was no line).
        const QString value =
            IsUserSettingSaveDisabled(setting) ? ItemValue(oldLine, key) : GetUserSettingValueStr(setting);
        // An item without a value is left out altogether, so the line holds no bare "key=".
        if (value.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1String(", ");
        text += key + QLatin1Char('=') + value;
    }
    return text;
}

void CWindow::ConfigureUser(const CUserFile &file)
{
    const int index = GetUserConfigLineNo(file);
    // Without a line of its own the window keeps its configured values as they are; nothing is
    // reset here.
    if (index != -1)
        ParseUserConfigStr(file.GetLine(index));
}

int CWindow::ParseUserConfigStr(const QString &line)
{
    int accepted = 0;
    const QStringList items = line.split(QLatin1Char(','));
    for (const QString &item : items) {
        QString key;
        QString value;
        SplitItem(item, key, value);
        // An unknown key is skipped without stopping the rest: OpenWindow="Registers 1", Foo=3,
        // x=0 applies two items and returns 2. A known key counts even when its value is
        // malformed, since parsing falls back to a default.
        if (SetUserSetting(key, value))
            ++accepted;
    }
    return accepted;
}
