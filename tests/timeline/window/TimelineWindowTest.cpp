// The timeline window offscreen: its form and combo boxes, the active painter, the pane alignment
// with both time origins and user offsets, the task-switch addresses from symbols, native OS
// plug-ins and an OS script (clamped to their records), the user-file line, the menus, Go To
// Time, the zoom buttons and a seeded fuzz of user-file lines and time texts.

#include "timeline/window/TimelineWindow.h"

#include "commands/project/Project.h"
#include "commands/script/ContextSwitchSymbols.h"
#include "commands/script/ScriptHost.h"
#include "foundation/SysVars.h"
#include "gui/DockableWidget.h"
#include "gui/Fonts.h"
#include "script/plugins/OSPluginHost.h"
#include "timeline/input/PlotInputHandler.h"
#include "timeline/input/TimeText.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/plot/TimelinePainter.h"
#include "timeline/window/TimelineAlignment.h"
#include "trace/profile/CodeProfile.h"
#include "trace/store/InstTrace.h"
#include "trace/window/InstTraceWindow.h"

#include "common/LinkedActions.h"
#include "common/MinimalProject.h"
#include "common/ModalAnswers.h"
#include "common/PluginScriptFile.h"
#include "common/SysVarOverride.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// The window made afresh for each test and gone after it.
class TimelineWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Window.reset(new CTimelineWindow(nullptr)); }
    void TearDown() override
    {
        // The window goes before the sample accessors are replaced. The empty accessors then take
        // the place of those a test set through SetSampleRows, which read this file's globals.
        m_Window.reset();
        Plot_SetSampleAccess(PLOT_PANE_DATA, SAMPLE_ACCESS{});
        Plot_SetSampleAccess(PLOT_PANE_POWER, SAMPLE_ACCESS{});
    }
    const TIMELINE_FORM &Form() const { return m_Window->Form(); }

    std::unique_ptr<CTimelineWindow> m_Window;
};

// The texts in index order, so that comparing the lists checks the position of each entry as well
// as its wording.
QStringList ComboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// A menu as text: entries by their text without "&", "-" for separators, submenus as "title>".
QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        // Hidden actions are left out, so the result is what a user would see when the menu opens.
        if (!action->isVisible())
            continue;
        // An action without a text is listed by its object name, which is how entries such as
        // "actionBPSet" appear in the expected menus. text() returns a copy, so removing the "&"
        // leaves the action itself unchanged.
        QString text = action->isSeparator()      ? QStringLiteral("-")
                       : action->text().isEmpty() ? action->objectName()
                                                  : action->text().remove(QLatin1Char('&'));
        if (action->menu())
            text += QLatin1Char('>');
        texts << text;
    }
    return texts;
}

} // namespace

TEST_F(TimelineWindowTest, FormHasItsWidgetsActionsAndComboEntries)
{
    // findChild searches the whole tree below the window by object name. EXPECT rather than ASSERT
    // lets one run report every missing name.
    for (const char *name : {"toolBar",
                             "frameToolbar",
                             "buttonShowData",
                             "buttonShowPower",
                             "buttonShowCode",
                             "comboBoxClearEvent",
                             "comboBoxTimeScale",
                             "comboBoxPinCursor",
                             "comboBoxAvgFilterTime",
                             "comboBoxAvgFilterLen",
                             "buttonZoomOut",
                             "sliderTimeScale",
                             "buttonZoomIn",
                             "splitter",
                             "widgetData",
                             "graphPainterData",
                             "scrollBarDataY",
                             "widgetPower",
                             "graphPainterPower",
                             "scrollBarPowerY",
                             "widgetCode",
                             "timelinePainter",
                             "scrollBarCodeY",
                             "labelSetOffset",
                             "scrollBarX",
                             "widgetDataLegend",
                             "labelDataTitle",
                             "comboBoxDataSamplingFreq",
                             "checkBoxDrawPointsData",
                             "widgetPowerLegend",
                             "labelAveragePowerValue",
                             "comboBoxPowerSamplingFreq",
                             "checkBoxDrawPointsPower",
                             "widgetCodeLegend",
                             "comboBoxTimeStamps",
                             "labelFunctionInfo",
                             "actionGraphWindowGoToTime",
                             "actionGraphWindowGotoPrevExec",
                             "actionGraphWindowShowCode"})
        EXPECT_TRUE(m_Window->findChild<QObject *>(QLatin1String(name))) << name;
    EXPECT_EQ(Form().comboBoxTimeScale->count(), CTimelineWindow::TIME_SCALE_ENTRIES);
    // Entries 15 and 31 pin the order of the list, which matters because other tests here select
    // entries by index.
    EXPECT_EQ(Form().comboBoxTimeScale->itemText(15), QStringLiteral("100 us / Div"));
    EXPECT_EQ(Form().comboBoxTimeScale->itemText(31), QStringLiteral("100 s / Div"));
    EXPECT_EQ(Form().comboBoxTimeScale->currentIndex(), 0);
    EXPECT_EQ(ComboTexts(Form().comboBoxDataSamplingFreq),
              QStringList({"Off", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz", "max"}));
    EXPECT_EQ(ComboTexts(Form().comboBoxPowerSamplingFreq),
              QStringList({"Off", "1 kHz", "2 kHz", "4 kHz", "5 kHz", "10 kHz", "12.5 kHz", "20 kHz",
                           "25 kHz", "33.3 kHz", "50 kHz", "100 kHz", "200 kHz"}));
    EXPECT_EQ(ComboTexts(Form().comboBoxClearEvent),
              QStringList({"Clear On Reset", "Clear On Resume", "Clear Never"}));
    EXPECT_EQ(ComboTexts(Form().comboBoxTimeStamps), QStringList({"Time", "Cycles"}));
    // The window is never shown here, so isVisible would be false for every child; isHidden tells
    // the widgets that were hidden explicitly from the rest.
    EXPECT_TRUE(Form().comboBoxPinCursor->isHidden());
    EXPECT_TRUE(Form().sliderTimeScale->isHidden());
    EXPECT_TRUE(Form().labelSetOffset->isHidden());
    EXPECT_EQ(Timeline_GetViewState(PLOT_PANE_CODE)->IsCodePane, 1);
    EXPECT_EQ(Timeline_GetViewState(PLOT_PANE_DATA)->IsCodePane, 0);
    // Every action with keys is bound to the timeline and its children; no two share a key.
    QStringList keys;
    for (const QAction *action : m_Window->findChildren<QAction *>()) {
        // Only actions whose object name has the timeline's prefix are held to the rule; other
        // child actions and those without a shortcut are passed over.
        if (action->shortcut().isEmpty() ||
            !action->objectName().startsWith(QLatin1String("actionGraphWindow")))
            continue;
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut)
            << action->objectName().toStdString();
        // Keys are compared in their text form, and each is added to the list only after the
        // check, so an action never collides with itself.
        const QString key = action->shortcut().toString();
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys << key;
    }
}

// Does without the fixture because the window must be built after the variables are set: the
// combos take their first selection from them in the constructor.
TEST(TimelineWindowConstruction, SamplingComboFollowsTheVariables)
{
    struct CASE
    {
        U64 Hss;
        U64 Power;
        const char *DataText;
        const char *PowerText;
    };
    // 5 Hz has no entry in the data combo, so a new window stays at "Off"; 1000 selects "1 kHz".
    const CASE cases[] = {{5, 0, "Off", "Off"}, {1000, 0, "1 kHz", "Off"}};
    for (const CASE &c : cases) {
        // Both overrides are declared before the window, so they are undone only after it has been
        // destroyed.
        CSysVarOverride hss(VAR_HSS_SPEED, c.Hss);
        CSysVarOverride power(VAR_POWER_SAMPLING_SPEED, c.Power);
        CTimelineWindow window(nullptr);
        EXPECT_EQ(window.Form().comboBoxDataSamplingFreq->currentText(), QLatin1String(c.DataText)) << c.Hss;
        EXPECT_EQ(window.Form().comboBoxPowerSamplingFreq->currentText(), QLatin1String(c.PowerText));
    }
}

TEST_F(TimelineWindowTest, ASecondRequestGetsTheSameWindow)
{
    // Counted before GetInstance is called. If a second request set up the form again on the same
    // window, the timers and painters would double, which the last two checks would show.
    const qsizetype timers = m_Window->findChildren<QTimer *>().size();
    EXPECT_EQ(CTimelineWindow::GetInstance(), m_Window.get());
    EXPECT_EQ(CTimelineWindow::GetInstance(), CTimelineWindow::FindInstance());
    EXPECT_EQ(m_Window->findChildren<QObject *>(QStringLiteral("graphPainterData")).size(), 1);
    EXPECT_EQ(m_Window->findChildren<QTimer *>().size(), timers);
}

TEST_F(TimelineWindowTest, ActivePainterFollowsTheVisiblePanes)
{
    struct CASE
    {
        bool Data, Power, Code;
        QWidget *TIMELINE_FORM::*Expected;
    };
    using F = TIMELINE_FORM;
    const auto data = reinterpret_cast<QWidget * F::*>(&F::graphPainterData);
    const auto power = reinterpret_cast<QWidget * F::*>(&F::graphPainterPower);
    const auto code = reinterpret_cast<QWidget * F::*>(&F::timelinePainter);
    // The code pane is chosen when shown, otherwise data, otherwise power. With no pane shown the
    // choice falls back to code, so there is always an active painter.
    const CASE cases[] = {{true, true, true, code},    {true, true, false, data},
                          {false, true, false, power}, {false, false, false, code},
                          {false, false, true, code},  {true, false, false, data}};
    for (const CASE &c : cases) {
        Form().buttonShowData->setChecked(c.Data);
        Form().buttonShowPower->setChecked(c.Power);
        Form().buttonShowCode->setChecked(c.Code);
        EXPECT_EQ(m_Window->GetActivePainter(), Form().*c.Expected) << c.Data << c.Power << c.Code;
        // Only the lowest visible pane needs the time axis, so data hides its own as soon as power
        // or code is shown below it.
        EXPECT_EQ(Timeline_GetViewState(PLOT_PANE_DATA)->TimeAxisHidden, c.Power || c.Code);
        // For the code pane it is enough that either of the two panes over it is shown.
        EXPECT_EQ(Timeline_GetViewState(PLOT_PANE_CODE)->PaneAbove, c.Data || c.Power);
    }
}

namespace {

// Sample rows of known newest times: Data samples 1 us apart, Power samples 3 us apart.
U64 g_DataCount = 0, g_PowerCount = 0;
// Times are in picoseconds: 1000000 ps is 1 us.
constexpr I64 DATA_STEP_PS = 1000000, POWER_STEP_PS = 3000000;

// Sample i lies at i times the step, so the first is at 0 and the newest at (count - 1) times the
// step: 11 data samples end at 10000000 ps and 4 power samples at 9000000 ps. The counts are
// globals because the accessor lambdas capture nothing.
void SetSampleRows(U64 dataCount, U64 powerCount)
{
    g_DataCount = dataCount;
    g_PowerCount = powerCount;
    SAMPLE_ACCESS data;
    data.Count = [](void *) { return g_DataCount; };
    data.TimeOf = [](void *, U64 i) { return I64(i) * DATA_STEP_PS; };
    SAMPLE_ACCESS power;
    power.Count = [](void *) { return g_PowerCount; };
    power.TimeOf = [](void *, U64 i) { return I64(i) * POWER_STEP_PS; };
    Plot_SetSampleAccess(PLOT_PANE_DATA, data);
    Plot_SetSampleAccess(PLOT_PANE_POWER, power);
}

} // namespace

TEST_F(TimelineWindowTest, PanesAlignOnTheNewestSampleForBothOrigins)
{
    // An empty trace spans one cycle (the store's own model); at 10^12 Hz that is 1 ps, so the
    // Code pane starts 1 ps before T.
    InstTrace_Clear();
    // The clock belongs to the trace store rather than to the window, so it is saved here and put
    // back at the end of the test.
    const U64 clock = InstTrace_GetCpuClock();
    InstTrace_SetCpuClock(1000000000000ULL);
    struct CASE
    {
        int Origin;
        U64 DataCount, PowerCount, RunTimeMs;
        // User offsets in picoseconds, which shift a pane after it has been aligned on T.
        I64 DataOffset, PowerOffset;
        I64 DataStart, DataEnd, PowerStart, PowerEnd, Earliest, Latest;
    };
    // e = (count - 1) x step; T = 0 for CPU Halt; for Program Start T = max(e, p), or the run time.
    const CASE cases[] = {
        {TIMELINE_ORIGIN_CPU_HALT, 11, 4, 0, 0, 0, -10000000, 0, -9000000, 0, -10000000, 0},
        {TIMELINE_ORIGIN_CPU_HALT, 11, 4, 0, 1000000, 0, -9000000, 1000000, -9000000, 0, -9000000, 1000000},
        {TIMELINE_ORIGIN_CPU_HALT, 11, 4, 0, 0, -2000000, -10000000, 0, -11000000, -2000000, -11000000, 0},
        {TIMELINE_ORIGIN_PROGRAM_START, 11, 4, 0, 0, 0, 0, 10000000, 1000000, 10000000, 0, 10000000},
        {TIMELINE_ORIGIN_PROGRAM_START, 0, 0, 7, 0, 0, 7000000000, 7000000000, 7000000000, 7000000000,
         6999999999, 7000000000},
        {TIMELINE_ORIGIN_PROGRAM_START, 1, 1, 7, 1000000, 0, 7001000000, 7001000000, 7000000000, 7000000000,
         6999999999, 7001000000},
    };
    // In the first row T is 0, so data runs from -10000000 to 0 and power from -9000000 to 0. The
    // second row's data offset moves data to -9000000 to 1000000, which also moves the latest end.
    // In the fourth T is 10000000, the later of both newest samples, so power starts at 1000000.
    // Without samples T is the run time: 7 ms is 7000000000 ps, and only the code pane's single
    // picosecond makes the earliest start 6999999999.
    for (const CASE &c : cases) {
        // The origin is read from the preference, not passed to Timeline_AlignPanes, so the
        // override has to last for the whole pass.
        CSysVarOverride origin(PREF_TIMELINE_TIME_ORIGIN, U64(c.Origin));
        SetSampleRows(c.DataCount, c.PowerCount);
        Timeline_SetRunTimeMs(c.RunTimeMs);
        // The offsets are indexed by pane, data before power. The code pane has none, as the other
        // two are shifted against it.
        const I64 offsets[2] = {c.DataOffset, c.PowerOffset};
        const TIMELINE_ALIGNMENT a = Timeline_AlignPanes(offsets);
        EXPECT_EQ(a.Start[PLOT_PANE_DATA], c.DataStart) << c.Origin << " " << c.DataCount;
        EXPECT_EQ(a.End[PLOT_PANE_DATA], c.DataEnd);
        EXPECT_EQ(a.Start[PLOT_PANE_POWER], c.PowerStart);
        EXPECT_EQ(a.End[PLOT_PANE_POWER], c.PowerEnd);
        EXPECT_EQ(a.EarliestStart, c.Earliest);
        EXPECT_EQ(a.LatestEnd, c.Latest);
        // A pane's offset is its distance from the earliest start of all panes. That is never
        // negative, which is why it can be unsigned.
        EXPECT_EQ(a.PaneOffset[PLOT_PANE_DATA], U64(c.DataStart - c.Earliest));
        // The empty trace keeps its length of 1 ps in every row, whatever the origin and the
        // offsets.
        EXPECT_EQ(a.End[PLOT_PANE_CODE] - a.Start[PLOT_PANE_CODE], 1);
        EXPECT_EQ(a.PaneOffset[PLOT_PANE_CODE], U64(a.Start[PLOT_PANE_CODE] - c.Earliest));
        // The open range gives exactly the extent; a range inside it comes back unchanged. The
        // window's ranges take the user offsets from the panes' view states.
        Timeline_GetViewState(PLOT_PANE_DATA)->SourceShift = c.DataOffset;
        Timeline_GetViewState(PLOT_PANE_POWER)->SourceShift = c.PowerOffset;
        // Start and end go both ways: they carry the wanted range in and the range limited to the
        // extent out. The two limit constants ask for everything.
        I64 start = TIMELINE_NO_LOWER_LIMIT, end = TIMELINE_NO_UPPER_LIMIT;
        double yMin = 0, yMax = 0;
        Timeline_GetViewRange(PLOT_PANE_CODE, &start, &end, &yMin, &yMax, nullptr);
        EXPECT_EQ(start, c.Earliest);
        EXPECT_EQ(end, c.Latest);
        EXPECT_EQ(yMax, yMin + 1); // no curves: one value only
        // One picosecond inside the earliest start is the tightest range that still shows that a
        // valid start is not widened back to the extent.
        start = c.Earliest + 1;
        end = c.Latest;
        Timeline_GetViewRange(PLOT_PANE_DATA, &start, &end, &yMin, &yMax, nullptr);
        EXPECT_EQ(start, c.Earliest + 1);
    }
    // The run time and the clock outlive the window, so both go back to what other tests expect.
    Timeline_SetRunTimeMs(0);
    InstTrace_SetCpuClock(clock);
}

namespace {

// A numeric context-switch symbol; the process-wide list only grows, so the test that fills it
// runs its plug-in cases first, while the list is empty.
QString NumericSymbol(int i)
{
    // Addresses are four bytes apart and written in hex without padding: i = 0 gives 0x20000000
    // and i = 99 gives 0x2000018c.
    return QStringLiteral("0x%1").arg(0x20000000 + 4 * i, 0, 16);
}

QString OsPluginLibrary(const char *name)
{
    // The directory macro has to expand to a string literal, as it is joined with the file name
    // pattern at compile time.
    return QStringLiteral(TELVO_OSPLUGIN_TEST_DIR "/lib%1.so").arg(QLatin1String(name));
}

} // namespace

// The order of the parts is fixed: plug-ins and the script come first, since symbols once added
// cannot be taken out again. The unresolvable symbol has to precede the numeric ones, because
// after those the result would no longer be empty.
TEST(TimelineTaskSwitches, ListsAreClampedToTheirRecords)
{
    // One record serves all calls, so each call has to replace what the one before left in it.
    CONTEXT_SWITCH_ADDRS record;
    // No symbols yet (the process-wide list is empty in this program until this test fills it):
    // a native library answering 3 fills three entries, one answering 50 fills 19.
    ASSERT_TRUE(ContextSwitch_GetSymbols().isEmpty());
    struct NATIVE_CASE
    {
        const char *Library;
        U32 Expected;
    };
    for (const NATIVE_CASE &c :
         {NATIVE_CASE{"osplugin_switches_3", 3}, NATIVE_CASE{"osplugin_switches_50", 19}}) {
        ASSERT_TRUE(OSPluginHost_Load(OsPluginLibrary(c.Library))) << c.Library;
        Timeline_GetContextSwitchAddrs(&record);
        // Unloaded right after the query, so that the next library, and later the script, is the
        // only one to answer.
        OSPluginHost_UnloadAll();
        EXPECT_EQ(record.NumFuncAddrs, c.Expected) << c.Library;
        EXPECT_EQ(record.NumAddrs, 0u);
        EXPECT_EQ(record.aFuncAddr[0], 0x100u);
        // Entry i holds 0x100 + 4 * i, so the last is 0x108 for three entries and 0x148 for
        // nineteen.
        EXPECT_EQ(record.aFuncAddr[c.Expected - 1], 0x100u + 4u * (c.Expected - 1));
        // The entry after the last one is zero. With 19 entries filled this is index 19, so the
        // list stops short of the 50 addresses the library offers and still ends in a zero.
        EXPECT_EQ(record.aFuncAddr[c.Expected], 0u);
    }
    // An OS script answering 150 addresses fills 100.
    {
        CScriptFile script("function getContextSwitchAddrs() { var a = []; for (var i = 0; i < 150; i++) "
                           "a.push(0x1000 + 2 * i); return a; }\n");
        ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, script.Path), JS_OK);
        Timeline_GetContextSwitchAddrs(&record);
        EXPECT_EQ(record.NumFuncAddrs, CONTEXT_SWITCH_MAX_ADDRS);
        // The script's address i is 0x1000 + 2 * i, so the last one kept is 0x10c6. The 50 beyond
        // the limit are dropped from the end, not from the start.
        EXPECT_EQ(record.aFuncAddr[99], 0x1000u + 2u * 99u);
    }
    // Symbols that do not resolve leave both lists to the plug-in (none loaded now).
    ContextSwitch_AddSymbol(QStringLiteral("no_such_symbol_here"));
    Timeline_GetContextSwitchAddrs(&record);
    // The counts are unsigned, so one check of their sum covers both lists.
    EXPECT_EQ(record.NumAddrs + record.NumFuncAddrs, 0u);
    // 150 numeric symbols give 100 addresses, in order.
    for (int i = 0; i < 150; ++i)
        ContextSwitch_AddSymbol(NumericSymbol(i));
    // The unresolvable symbol is still in the list ahead of the numeric ones. It takes up no
    // entry, which is why the first address is that of numeric symbol 0.
    Timeline_GetContextSwitchAddrs(&record);
    EXPECT_EQ(record.NumAddrs, CONTEXT_SWITCH_MAX_ADDRS);
    EXPECT_EQ(record.NumFuncAddrs, 0u);
    EXPECT_EQ(record.aAddr[0], 0x20000000u);
    // Entry 99 is 0x2000018c, the address of symbol 99, so the first 100 symbols are kept and the
    // rest dropped.
    EXPECT_EQ(record.aAddr[99], 0x20000000u + 4u * 99u);
}

namespace {

// The timeline's part of the window's line: the items after CWindow's ToolBarShown.
QString TimelineItems(const CTimelineWindow &window)
{
    QStringList items;
    for (int id : window.GetUserSettings()) {
        // Smaller ids belong to the items of the base window. A change in their number shifts this
        // limit.
        if (id < 22)
            continue;
        items << window.GetUserSettingName(id) + QLatin1Char('=') + window.GetUserSettingValueStr(id);
    }
    // The joined text has the form that ParseUserConfigStr reads, which the round trip test makes
    // use of.
    return items.join(QStringLiteral(", "));
}

} // namespace

TEST_F(TimelineWindowTest, DefaultLineEqualsItsGoldenText)
{
    // A new window starts at entry 0, so entry 15 is chosen to give the line a real time per
    // division.
    Form().comboBoxTimeScale->setCurrentIndex(15);
    EXPECT_EQ(TimelineItems(*m_Window),
              QStringLiteral(
                  "DataPaneShown=1, PowerPaneShown=1, CodePaneShown=1, PinCursor=\"Cursor Movable\", "
                  "TimePerDiv=\"100 us / Div\", TimeStampFormat=\"Time\", DataGraphDrawAsPoints=0, "
                  "DataGraphLegendShown=1, DataGraphUniformSampleSpacing=0, "
                  "DataGraphLegendPosition=\"70;20\", PowerGraphDrawAsPoints=0, PowerGraphLegendShown=1, "
                  "PowerGraphAvgFilterTime=Off, PowerGraphAvgFilterLen=Off, "
                  "PowerGraphUniformSampleSpacing=0, PowerGraphLegendPosition=\"70;20\", "
                  "CodeGraphLegendShown=1, CodeGraphLegendPosition=\"80;20\""));
}

TEST_F(TimelineWindowTest, UserLineRoundTripRestoresEveryKey)
{
    const TIMELINE_FORM &f = Form();
    // From here on a broad set of items is moved away from its default, so that a key which is not
    // written or not read back shows up as a difference in the line.
    f.buttonShowPower->setChecked(false);
    f.comboBoxPinCursor->setCurrentIndex(6);
    f.comboBoxTimeScale->setCurrentIndex(20);
    f.comboBoxTimeStamps->setCurrentIndex(1);
    f.comboBoxAvgFilterTime->setCurrentIndex(4);
    f.comboBoxAvgFilterLen->setCurrentIndex(2);
    f.checkBoxDrawPointsData->setChecked(true);
    f.checkBoxDrawPointsPower->setChecked(true);
    f.widgetCodeLegend->hide();
    f.widgetDataLegend->move(120, 40);
    const QString line = TimelineItems(*m_Window);
    // The new window is constructed before reset destroys the old one, so both exist for a moment.
    // The new one starts with default settings and knows nothing of the changes above.
    m_Window.reset(new CTimelineWindow(nullptr));
    // The result is the number of items accepted, and 18 is the number of keys the timeline adds
    // to the line.
    EXPECT_EQ(m_Window->ParseUserConfigStr(line), 18);
    // A legend position read from the line is only kept as pending at first, so the line would not
    // yet give it back without the move that follows.
    EXPECT_EQ(Form().widgetDataLegend->GetPendingPosition(), QPoint(120, 40));
    Form().widgetDataLegend->move(120, 40); // what its next delayed show does
    EXPECT_EQ(TimelineItems(*m_Window), line);
    EXPECT_TRUE(Form().widgetPower->isHidden());
    // "PowerGraphAvgFilterTime" is read with quotes too; an unknown key is refused.
    EXPECT_TRUE(
        m_Window->SetUserSetting(QStringLiteral("PowerGraphAvgFilterTime"), QStringLiteral("\"50 ms\"")));
    EXPECT_EQ(Form().comboBoxAvgFilterTime->currentText(), QStringLiteral("50 ms"));
    EXPECT_FALSE(m_Window->SetUserSetting(QStringLiteral("NoSuchKey"), QStringLiteral("1")));
    // -1 is the answer for a key that is not known; ids found for real keys are used to read their
    // values.
    EXPECT_EQ(m_Window->GetUserSetting(QStringLiteral("NoSuchKey")), -1);
}

TEST_F(TimelineWindowTest, TimePerDivSelectsAnEntryOrAFreeContinuousTime)
{
    // The value comes with its quotes, just as it stands in the user file.
    EXPECT_TRUE(m_Window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("\"100 us / Div\"")));
    EXPECT_EQ(Form().comboBoxTimeScale->currentIndex(), 15);
    // 250 us is not in the list, so the time is kept through the width of a pixel and the combo
    // only shows "Continuous".
    EXPECT_TRUE(m_Window->SetUserSetting(QStringLiteral("TimePerDiv"), QStringLiteral("\"250us\"")));
    EXPECT_EQ(Form().comboBoxTimeScale->currentText(), QStringLiteral("Continuous"));
    // A division is as wide as 18 zeros in the application font, so its size in pixels depends on
    // the fonts of the machine and is worked out here instead of being fixed.
    const U64 division = 18 * U64(GUI_GetTextWidth(FONT_APP, QStringLiteral("0")));
    // The width is a divisor below, so a font without a usable width has to end the test here.
    ASSERT_GT(division, 0u);
    // 250 us is 250000000 ps, and the division by the pixel count drops the fraction before the
    // conversion to double. With a "0" of 7 pixels, for example, a division has 126 pixels and
    // each stands for 1984126 ps.
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        EXPECT_EQ(Timeline_GetViewState(pane)->PixelWidth, double(250000000ULL / division)) << pane;
}

TEST_F(TimelineWindowTest, PaneMenusFollowTheirTables)
{
    struct CASE
    {
        int Pane;
        const char *Texts; // entries joined by "|"
    };
    // The entries are compared as one string, so a wrong order, a missing separator or an entry
    // that should be hidden fails the test as surely as a wrong text.
    const CASE cases[] = {
        {PLOT_PANE_DATA, "Fit Width|Fit Height|-|Go To Cursor|Go To Time...|-|Cursor>|Sampling Frequency>|"
                         "Time Scale>|Clear Event>|-|Toggle Reference|Set Offset To Code|Set Y-Axis Range...|"
                         "Open Sampling Window|actionTimelineReset|-|Auto Fit Height|Draw Points|"
                         "Uniform Sample Spacing|Auto Scroll|-|Data|Power|Code|Legend|Toolbar"},
        {PLOT_PANE_POWER, "Fit Width|Fit Height|-|Go To Cursor|Go To Time...|-|Cursor>|Sampling Frequency>|"
                          "Time Scale>|Clear Event>|Show Average>|Show Time Average>|-|Toggle Reference|"
                          "Set Offset To Code|Set Y-Axis Range...|Open Sampling Window|actionTimelineReset|-|"
                          "Auto Fit Height|Draw Points|Uniform Sample Spacing|Auto Scroll|-|Data|Power|Code|"
                          "Legend|Toolbar"},
        {PLOT_PANE_CODE,
         "actionBPSet|actionBPClear|-|Fit Width|Fit Height|-|Go To Cursor|Go To Time...|"
         "Go To Start of|Go To End of|Go To Previous execution|Go to next execution|"
         "Go To Previous function on level|Go To Next function on level|-|Cursor>|Time Scale>|"
         "Clear Event>|Timestamps>|-|Toggle Reference|Open Instruction Trace Window|"
         "actionTimelineReset|-|Auto Fit Height|Auto Scroll|-|Data|Power|Code|Legend|Toolbar"},
    };
    // The breakpoint and reset entries are the user-action table's rows; with no time reference
    // the reference entries are hidden.
    CLinkedActions actions({TIMELINE_ACTION_RESET, TIMELINE_ACTION_BP_SET, TIMELINE_ACTION_BP_CLEAR});
    for (const CASE &c : cases) {
        // The caller owns the menu; the unique_ptr deletes it before the next pane's menu is made.
        std::unique_ptr<QMenu> menu(m_Window->NewPaneMenu(c.Pane));
        EXPECT_EQ(MenuTexts(menu.get()).join(QLatin1Char('|')).toStdString(), std::string(c.Texts));
    }
    // The next graph-pane menu restores the retitled entry.
    std::unique_ptr<QMenu> data(m_Window->NewPaneMenu(PLOT_PANE_DATA));
    // The code pane's menu was the last one built and showed this shared action as "Open
    // Instruction Trace Window". Building a data menu has to bring its own title back.
    EXPECT_EQ(Form().actionGraphWindowOpenSamplingWin->text(), QStringLiteral("Open Sampling &Window"));
    // The curve's name is put into the first two entries, while the others apply to all curves or
    // need no name.
    std::unique_ptr<QMenu> legend(m_Window->NewLegendMenu(PLOT_PANE_DATA, 0, QStringLiteral("g_counter")));
    EXPECT_EQ(MenuTexts(legend.get()),
              QStringList({"Show Only \"g_counter\"", "Set Scale \"g_counter\">", "-", "Show All", "Hide All",
                           "-", "Set Color...", "Reset Colors"}));
}

TEST(TimelineGoToTime, TextsGiveTimesOrAreRefused)
{
    struct CASE
    {
        const char *Text;
        bool Valid;
        qint64 Picoseconds;
    };
    // A number without a unit means seconds, so "2" is 2000000000000 ps and "200.5ms" is
    // 200500000000 ps. "9300000s" is a proper number but would be 9.3e18 ps, beyond the roughly
    // 9.22e18 that a signed 64-bit value can hold, so it is refused instead of wrapping round.
    const CASE cases[] = {{"2", true, 2000000000000LL},
                          {"200.5ms", true, 200500000000LL},
                          {"105us", true, 105000000LL},
                          {"-1.5", true, -1500000000000LL},
                          {"1e300", false, 0},
                          {"inf", false, 0},
                          {"nan", false, 0},
                          {"", false, 0},
                          {"abc", false, 0},
                          {"9300000s", false, 0}};
    for (const CASE &c : cases) {
        const QVariant value = CTimelineWindow::GoToTimeFromText(QLatin1String(c.Text));
        EXPECT_EQ(value.isValid(), c.Valid) << c.Text;
        // A refused text gives an invalid QVariant, whose number would be 0 and could be mistaken
        // for the time 0. Validity is therefore checked first and the number only when there is
        // one.
        if (c.Valid)
            EXPECT_EQ(value.toLongLong(), c.Picoseconds) << c.Text;
    }
}

TEST_F(TimelineWindowTest, ZoomButtonsStopAtBothEnds)
{
    QComboBox *scale = Form().comboBoxTimeScale;
    scale->setCurrentIndex(0);
    // Entry 0 is the start of the list, so zooming in has nowhere to go and must not leave the
    // combo without a selection.
    m_Window->OnButtonZoomInClicked();
    EXPECT_EQ(scale->currentIndex(), 0);
    m_Window->OnButtonZoomOutClicked();
    EXPECT_EQ(scale->currentIndex(), 1);
    // The last division is not the last thing the combo offers, as it also has "Continuous";
    // zooming out has to stop at 500 s and not go on to such an entry.
    scale->setCurrentIndex(CTimelineWindow::TIME_SCALE_LAST_DIVISION);
    EXPECT_EQ(scale->currentText(), QStringLiteral("500 s / Div"));
    m_Window->OnButtonZoomOutClicked();
    EXPECT_EQ(scale->currentText(), QStringLiteral("500 s / Div"));
    scale->setCurrentIndex(scale->findText(QStringLiteral("Continuous")));
    // In "Continuous" the buttons move the slider instead of the combo. Zooming in lowers its
    // value, so a smaller value means less time per pixel.
    const int slider = Form().sliderTimeScale->value();
    m_Window->OnButtonZoomInClicked();
    EXPECT_EQ(Form().sliderTimeScale->value(), slider - CTimelineWindow::ZOOM_SLIDER_STEP);
}

// Seeded: user-file lines and time texts of random pieces of the real keys and values, and of
// random characters, reach the readers without harm (run under the address sanitizer in CI).
TEST_F(TimelineWindowTest, FuzzedLinesAndTimesAreReadSafely)
{
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    QRandomGenerator random(0x93);
    const QStringList keys = {"TimePerDiv",
                              "PinCursor",
                              "DataGraphLegendPosition",
                              "PowerGraphAvgFilterLen",
                              "CodePaneShown",
                              "DataGraphUniformSampleSpacing",
                              "ToolBarShown",
                              "X"};
    // The pieces aim at the edges of the readers: quotes that are not closed, pairs with one or
    // both halves missing, an empty value, and numbers too large for 32 or 64 bits.
    const QStringList values = {"\"",
                                "\"\"",
                                ";",
                                "1;",
                                ";2",
                                "-99999999999;7",
                                "250us",
                                "1e300s",
                                "\"Continuous\"",
                                "0x",
                                "",
                                "\"100 us / Div",
                                "99999999999999999999ns"};
    for (int round = 0; round < 2000; ++round) {
        QString line;
        // The upper bound is exclusive, so a line has one to five items.
        const int items = random.bounded(1, 6);
        for (int i = 0; i < items; ++i) {
            QString value = values[random.bounded(values.size())];
            // Adds up to two random characters to the value. The position may be the end of the
            // text, and the character codes start at 1 and stay below 0x3000, so neither a zero
            // character nor a surrogate half is inserted.
            for (int k = random.bounded(3); k > 0; --k)
                value.insert(random.bounded(value.size() + 1), QChar(ushort(random.bounded(1, 0x3000))));
            line += keys[random.bounded(keys.size())] + QLatin1Char('=') + value + QLatin1Char(',');
        }
        // The number of items accepted is ignored, since nearly any count can be right for a
        // random line.
        m_Window->ParseUserConfigStr(line);
        I64 ps = 0;
        // The time reader gets the whole line, which is far from a plain time text; its result and
        // the value in ps are not checked.
        PlotInput_ParseTimeText(line, &ps);
    }
    // Whatever was read, the time per pixel must not end up negative. A value that is not a number
    // fails this comparison too.
    for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
        EXPECT_GE(Timeline_GetViewState(pane)->PixelWidth, 0.0);
}

TEST_F(TimelineWindowTest, ChosenSamplingFrequencyIsWrittenIntoTheProjectOnce)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("board.vorproj"));
    {
        // The inner block closes the file, so its content is on disk before the project is loaded
        // from it.
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kMinimalProject);
    }
    // The patched project compiles only with the commands it calls known.
    CLinkedActions actions;
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);
    // Reads the file from disk on each call, so it counts what was really saved. A file that
    // cannot be opened gives -1, which cannot be taken for "no lines".
    const auto sysVarLines = [&project] {
        QFile file(project);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("Edit.SysVar (VAR_HSS_SPEED, ") : -1;
    };
    // The variable is set to 1000 after the load, so it matches the first choice below whatever
    // the project set.
    CSysVarOverride hss(VAR_HSS_SPEED, 1000);
    QComboBox *combo = Form().comboBoxDataSamplingFreq;
    // The variable's own value: nothing to write.
    combo->setCurrentIndex(combo->findText(QStringLiteral("1 kHz")));
    EXPECT_EQ(sysVarLines(), 0);
    // Another value: one line.
    combo->setCurrentIndex(combo->findText(QStringLiteral("2 kHz")));
    EXPECT_EQ(sysVarLines(), 1);
    // The project is closed while its file still exists; the temporary directory is removed when
    // dir goes out of scope.
    CProject::GetInstance()->Close();
}

namespace {

// Counts the calls for each pane instead of only noting them, so a pane that is cleared twice is
// noticed.
int g_ClearedPanes[PLOT_PANE_COUNT] = {};

} // namespace

// What Timeline.Reset's yes empties: both sampling windows' samples, the trace and the
// execution counters.
TEST_F(TimelineWindowTest, ResetDataEmptiesSamplesTraceAndCounters)
{
    TIMELINE_SAMPLING_SERVICES sampling;
    sampling.ClearSamples = [](int pane) { ++g_ClearedPanes[pane]; };
    Timeline_SetSamplingServices(sampling);
    // The trace has to be set up before instructions are added. The same holds for the code
    // profile and its counters below.
    InstTrace_Init(64, 1000000);
    const U64 pcs[] = {0x104, 0x102, 0x100};
    ASSERT_EQ(InstTrace_AddInsts(3, pcs, 0, nullptr, true, false, 0, nullptr), 3);
    CodeProfile_Init(nullptr);
    CodeProfile_AddFetchedPCs(3, pcs);
    // Trace and counters are seen to be filled before the reset, as zeros after it would otherwise
    // prove nothing.
    ASSERT_EQ(CodeProfile_GetTotalFetchCount(), 3u);

    // Called directly, so the question that the Timeline.Reset command asks first does not come
    // up.
    m_Window->ResetData();
    EXPECT_EQ(g_ClearedPanes[PLOT_PANE_DATA], 1);
    EXPECT_EQ(g_ClearedPanes[PLOT_PANE_POWER], 1);
    EXPECT_EQ(InstTrace_GetNumInsts(), 0u);
    EXPECT_EQ(CodeProfile_GetTotalFetchCount(), 0u);
    // The counter of a single address is checked besides the total, as the two could be emptied
    // separately.
    EXPECT_EQ(CodeProfile_GetCount(CODE_PROFILE_LIVE_FETCH, 0x100), 0u);
    CodeProfile_Exit();
    // This fixture's TearDown puts back only the sample accessors, so the services have to be
    // dropped here.
    Timeline_SetSamplingServices({});
}

TEST_F(TimelineWindowTest, ToggleReferenceTwiceLeavesTheListAsItWas)
{
    // The list belongs to the instruction trace window's class and not to this window, so it may
    // hold entries from before and is emptied first.
    CU64Array &references = CInstTraceWindow::GetTimeRefs();
    references.Count = 0;
    PLOT_VIEW_STATE *code = Timeline_GetViewState(PLOT_PANE_CODE);
    code->CursorTime = 5000;
    // With 10 ps per pixel, the later cursor at 5040 is 40 ps or four pixels away from the
    // reference at 5000. That is near enough for the second toggle to remove it instead of adding
    // another.
    code->PixelWidth = 10;
    QAction *toggle = Form().actionGraphWindowToggleTimeRef;
    toggle->trigger();
    ASSERT_EQ(references.Count, 1u);
    EXPECT_EQ(references.Items[0], 5000u);
    // Within five pixels of the cursor the reference goes again.
    code->CursorTime = 5040;
    toggle->trigger();
    EXPECT_EQ(references.Count, 0u);
}

TEST_F(TimelineWindowTest, GoToTimeDialogAnswerBecomesTheActionsData)
{
    struct CASE
    {
        const char *Typed; // null: the dialog is cancelled
        bool Valid;
        qint64 Picoseconds;
    };
    const CASE cases[] = {{"200.5ms", true, 200500000000LL}, {"1e300", false, 0}, {nullptr, false, 0}};
    for (const CASE &c : cases) {
        // Made anew for each case, so the number of dialogs shown starts from zero and has to be
        // exactly one.
        CModalAnswers answers;
        // Runs while the dialog is open, that is, during trigger() below, and has to close it
        // either way for trigger() to return. A dialog without a line edit is rejected as well, so
        // the test fails on its checks and does not hang.
        answers.OnDialog = [&c](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>();
            if (!c.Typed || !edit) {
                dialog->reject();
                return;
            }
            edit->setText(QLatin1String(c.Typed));
            dialog->accept();
        };
        // All cases share this action. The first leaves a valid time in its data, so the refused
        // text and the cancelled dialog after it have to clear that and not just leave it alone.
        QAction *goToTime = Form().actionGraphWindowGoToTime;
        goToTime->trigger();
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_EQ(goToTime->data().isValid(), c.Valid) << (c.Typed ? c.Typed : "cancel");
        if (c.Valid)
            EXPECT_EQ(goToTime->data().toLongLong(), c.Picoseconds);
    }
}

// Fit Width shows whatever time per division the data needs: "+" from there shows the next finer
// division and "-" the next coarser one, never the far end of the list.
TEST_F(TimelineWindowTest, ZoomFromFitWidthStepsFromTheDivisionShown)
{
    struct CASE
    {
        I64 ShownPs; // time per division under Fit Width
        bool In;
        const char *Expected;
    };
    // 3 ms lies between the 2 ms and 5 ms divisions and 700 ns between 500 ns and 1 us, so each is
    // left in both directions. The single rows are for the ends: 500 ps is finer than the finest
    // division and 900 s coarser than the coarsest, so zooming further lands on the end entry
    // itself. From 12 s zooming in gives 10 s.
    const CASE cases[] = {
        {3'000'000'000, true, "2 ms / Div"},
        {3'000'000'000, false, "5 ms / Div"},
        {700'000, true, "500 ns / Div"},
        {700'000, false, "1 us / Div"},
        {500, true, "1 ns / Div"},
        {900'000'000'000'000, false, "500 s / Div"},
        {12'000'000'000'000, true, "10 s / Div"},
    };
    QComboBox *scale = Form().comboBoxTimeScale;
    // The lower limit of 1 keeps the division below from having a zero divisor.
    const double divisionWidth = std::max(Plot_DivisionWidth(), 1);
    for (const CASE &c : cases) {
        // Chosen again for each case, because the click of the case before has left the combo on a
        // fixed division.
        scale->setCurrentIndex(PLOT_SCALE_FIT_WIDTH);
        // The width of a pixel is the time per division spread over the pixels of a division. It
        // is written straight into the panes' view states, so no samples are needed to reach the
        // time a case asks for.
        for (int pane = 0; pane < PLOT_PANE_COUNT; ++pane)
            Timeline_GetViewState(pane)->PixelWidth = double(c.ShownPs) / divisionWidth;
        if (c.In)
            m_Window->OnButtonZoomInClicked();
        else
            m_Window->OnButtonZoomOutClicked();
        EXPECT_EQ(scale->currentText().toStdString(), c.Expected) << c.ShownPs << (c.In ? " in" : " out");
    }
}
