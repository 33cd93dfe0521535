/*
 * Runs power trace on the probe and shows the samples in a table with a sampling-rate selector.
 * Reading is a loop: a single-shot timer posts a read, the answer is appended to the sample
 * stores, the timeline is woken, and the timer is armed again until the target is halted or
 * disconnected and the reads stay empty. The sampling rate lives in a system variable; the combo
 * box writes it, and the change handler restarts the trace with it. Device access goes through the
 * function table s_Device, while the timeline reaches the same stores through POWER_STORE and the
 * registered services.
 */
#include "timeline/power/PowerSamplingWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "device/DeviceState.h"
#include "foundation/AppEnv.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Fonts.h"
#include "gui/PopupMenu.h"
#include "gui/StatusBar.h"
#include "gui/TableHeader.h"
#include "timeline/plot/PlotViewState.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/power/PowerSampleStore.h"
#include "timeline/power/PowerSamplingModel.h"
#include "timeline/sampling/SampleTableWidget.h"
#include "timeline/window/TimelineAlignment.h"
#include "timeline/window/TimelineServices.h"
#include "timeline/window/TimelineWindow.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The user action whose QAction the context menu offers.
constexpr int ACTION_ID_TIMELINE_RESET = 82;
// Message 168 of the catalogue: the export's progress text.
const char *const kExportProgressText = "Exporting power sampling data...";
// Pending events are handled this long between stopping and restarting power trace.
constexpr int RESTART_EVENT_MS = 10;

// Set by the constructor and cleared by the destructor; code that must not create a window tests
// it or calls FindInstance.
CPowerSamplingWindow *s_Instance = nullptr; // GUI thread only

// Sizes the rings for a sample count; a count whose byte size does not fit leaves them empty
// rather than wrapping it.
void SetPreferredBufferSize(U64 samples)
{
    // The largest count let through is 2^61 - 1; 2^61 + 1 samples of 8 bytes would wrap to a ring
    // of 8 bytes.
    PowerModel_SetBufferSize(samples > ~U64(0) / POWER_SAMPLE_SIZE ? 0 : samples * POWER_SAMPLE_SIZE);
}

bool DevicePowerTraceRunning()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsPowerTraceActive();
}

U32 DeviceValueScale()
{
    const CDevice *device = CDevice::GetExisting();
    // Whatever the getter's name says, the result is used as the value scale:
    // PowerModel_SetValueScale takes anything but POWER_SCALE_MICROAMPERES as milliamperes.
    return device ? device->GetPowerTraceTimeUnit() : U32(POWER_SCALE_MILLIAMPERES);
}

// Like the other post helpers, this gives -1 without a device object, a nonzero result that
// OnReadTimerTimeout takes as a refused read.
int DevicePostStart(U32 frequencyHz)
{
    CDevice *device = CDevice::GetExisting();
    return device ? device->GetStreams().StartPowerTraceAsync(frequencyHz) : -1;
}

int DevicePostStop()
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return -1;
    DEVICE_JOB job{};
    job.JobType = JT_STOP_POWER_TRACE;
    return device->PostJob(&job, JOB_QUEUE_AUTO);
}

int DevicePostFlush()
{
    CDevice *device = CDevice::GetExisting();
    return device ? device->GetStreams().FlushPowerTraceAsync() : -1;
}

int DevicePostRead(U32 count)
{
    CDevice *device = CDevice::GetExisting();
    return device ? device->GetStreams().ReadPowerTraceAsync(count, false) : -1;
}

bool DeviceHasPowerChannels()
{
    const CDevice *device = CDevice::GetExisting();
    // Without a device object the channel is assumed, which matches the model's initial state.
    return !device || device->GetHWCapability(HW_CAP_POWER_TRACE) != 0;
}

// The entries are matched by position, so their order must follow the members of
// POWER_SAMPLING_DEVICE.
const POWER_SAMPLING_DEVICE REAL_POWER_DEVICE = {
    DeviceState_IsConnected, DeviceState_IsHalted, DevicePowerTraceRunning,
    DeviceValueScale,        DevicePostStart,      DevicePostStop,
    DevicePostFlush,         DevicePostRead,       DeviceHasPowerChannels};
// SetDevice stores the pointer and copies nothing, so a table given to it must live as long as it
// is in use.
const POWER_SAMPLING_DEVICE *s_Device = &REAL_POWER_DEVICE; // GUI thread only

U64 SamplingSpeed()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_POWER_SAMPLING_SPEED));
}

bool StartupComplete()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE)) != 0;
}

// The Power pane's row: the timeline reads the stores through it.
double PowerValueOf(U32 channel, U64 index)
{
    return PowerModel_GetValue(channel == POWER_CHANNEL_AVERAGE, index);
}

// Also filled by position; the order must follow the members of SAMPLE_STORE_FUNCS.
const SAMPLE_STORE_FUNCS POWER_STORE = {PowerModel_GetSampleCount, PowerModel_GetCapacity,
                                        PowerModel_GetSampleTime,  PowerValueOf,
                                        PowerModel_GetSampleIndex, nullptr};

// The timeline's services for the Power pane (GUI thread only).
void TimelineEnsureWindow(int)
{
    // Creating the window has the side effects the pane needs: its constructor sizes the rings and
    // registers POWER_STORE.
    CPowerSamplingWindow::GetInstance();
}

void TimelineSetTimeOffset(int, I64 picoseconds)
{
    PowerModel_SetTimeOffset(picoseconds);
}

bool TimelineIsUniformSampleSpacing(int)
{
    return PowerModel_GetUniformSpacing();
}

void TimelineSetUniformSampleSpacing(int, bool on)
{
    PowerModel_SetUniformSpacing(on);
    // FindInstance is used so that changing the setting does not create a window. An existing one
    // needs the model reset because the spacing changes how sample times are computed.
    if (CPowerSamplingWindow *window = CPowerSamplingWindow::FindInstance()) {
        window->GetModel()->NotifySamplesChanged();
        window->Repaint();
    }
}

void TimelineClearSamples(int)
{
    if (CPowerSamplingWindow *window = CPowerSamplingWindow::FindInstance())
        window->Clear(); // flushes the probe's buffer too
    else
        PowerModel_Clear();
}

} // namespace

void CPowerSamplingWindow::RegisterTimelineServices()
{
    // Needs no window: the functions work on the stores or look the window up when called. They
    // ignore their int argument, as they serve the Power pane alone.
    TIMELINE_SAMPLING_SERVICES services;
    services.EnsureWindow = TimelineEnsureWindow;
    services.SetTimeOffset = TimelineSetTimeOffset;
    services.IsUniformSampleSpacing = TimelineIsUniformSampleSpacing;
    services.SetUniformSampleSpacing = TimelineSetUniformSampleSpacing;
    services.ClearSamples = TimelineClearSamples;
    Timeline_SetPaneSamplingServices(PLOT_PANE_POWER, services);
}

CPowerSamplingWindow::CPowerSamplingWindow(QWidget *parent)
    : CWindow(parent, QString::fromLatin1(WINDOW_NAME))
{
    s_Instance = this;
    BuildForm();
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE, false);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);

    // Until the preferences are read the default count sizes the rings.
    SetPreferredBufferSize(SysVar_GetValueOrDefault(SysVar_GetRow(PREF_MAX_POWER_SAMPLES)));
    // Registered after the rings have been sized; the destructor withdraws it.
    Plot_SetSampleStore(PLOT_PANE_POWER, &POWER_STORE);
}

CPowerSamplingWindow::~CPowerSamplingWindow()
{
    // If another window has since taken over s_Instance, the store registration belongs to that
    // one and is left in place.
    if (s_Instance == this) {
        s_Instance = nullptr;
        Plot_SetSampleStore(PLOT_PANE_POWER, nullptr);
    }
}

CPowerSamplingWindow *CPowerSamplingWindow::GetInstance(QWidget *parent)
{
    // The result of new is not assigned here because the constructor sets s_Instance itself. The
    // parent counts only on the call that creates the window.
    if (!s_Instance)
        new CPowerSamplingWindow(parent);
    return s_Instance;
}

CPowerSamplingWindow *CPowerSamplingWindow::FindInstance()
{
    return s_Instance;
}

void CPowerSamplingWindow::SetDevice(const POWER_SAMPLING_DEVICE *device)
{
    s_Device = device ? device : &REAL_POWER_DEVICE;
}

bool CPowerSamplingWindow::ExportTable(const QString &path)
{
    return s_Instance && s_Instance->m_Table->ExportCSV(path);
}

void CPowerSamplingWindow::SetAverageLength(I32 n)
{
    // With a window the change goes through the model, so that the average column appears or
    // disappears inside a reset; without one there is no view to tell.
    if (s_Instance)
        s_Instance->m_Model->SetAverageLength(n);
    else
        PowerModel_SetAverageLength(n);
}

void CPowerSamplingWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PowerSamplingWindow"));
    resize(544, 435);
    setWindowTitle(QCoreApplication::translate("PowerSamplingWindow", "Power Sampling"));
    m_CentralWidget = new QWidget(this);
    m_CentralWidget->setObjectName(QStringLiteral("centralwidget"));
    m_Layout = new QVBoxLayout(m_CentralWidget);
    m_Layout->setObjectName(QStringLiteral("verticalLayout"));
    m_Layout->setSpacing(0);
    m_Layout->setContentsMargins(0, 0, 0, 0);
    m_FrameToolBar = new QFrame(m_CentralWidget);
    m_FrameToolBar->setObjectName(QStringLiteral("frameToolBar"));
    m_FrameToolBar->setFrameShape(QFrame::NoFrame);
    m_FrameToolBar->setFrameShadow(QFrame::Plain);
    m_Layout->addWidget(m_FrameToolBar);
    m_LabelNoChannels = new QLabel(QStringLiteral("no power channels on this probe"), m_CentralWidget);
    m_LabelNoChannels->setObjectName(QStringLiteral("labelNoPowerChannels"));
    m_LabelNoChannels->setAlignment(Qt::AlignCenter);
    m_LabelNoChannels->setContentsMargins(6, 6, 6, 6);
    m_LabelNoChannels->hide();
    m_Layout->addWidget(m_LabelNoChannels);
    m_Table = new CTableWidget(m_CentralWidget);
    m_Table->setFocusPolicy(Qt::NoFocus);
    m_Layout->addWidget(m_Table);
    setCentralWidget(m_CentralWidget);

    auto *toolBarLayout = new QHBoxLayout(m_FrameToolBar);
    toolBarLayout->setContentsMargins(0, 0, 0, 0);
    m_ToolBar = new QToolBar(m_FrameToolBar);
    m_ToolBar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
    toolBarLayout->addWidget(m_ToolBar);
    m_LabelFrequency = new QLabel(QStringLiteral("Sampling Freq:  "), m_ToolBar);
    m_LabelFrequency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_LabelFrequency->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ToolBar->addWidget(m_LabelFrequency);
    m_ComboBoxFrequency = new QComboBox(m_ToolBar);
    m_ComboBoxFrequency->setObjectName(QStringLiteral("comboBoxSamplFreq"));
    m_ComboBoxFrequency->setFrame(false);
    m_ComboBoxFrequency->setEditable(false);
    m_ComboBoxFrequency->setMinimumWidth(0);
    m_ComboBoxFrequency->addItems(SysVar_GetChoiceNames(SysVar_GetRow(VAR_POWER_SAMPLING_SPEED)));
    m_ToolBar->addWidget(m_ComboBoxFrequency);
    SetToolBar(m_FrameToolBar);
    // Done before the connect below, so that filling the list and choosing the first entry do not
    // count as a choice by the user.
    SelectSpeedEntry(SamplingSpeed());
    connect(m_ComboBoxFrequency, &QComboBox::currentIndexChanged, this,
            &CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged);

    m_ReadTimer = new QTimer(this);
    // Single shot, because the next read is armed from the answer to the previous one; a slow
    // probe is not flooded with requests.
    m_ReadTimer->setSingleShot(true);
    m_ReadTimer->setInterval(READ_INTERVAL_MS);
    // The blocked state doubles as the mark that reading is off: OnDeviceReadPowerTraceDone tests
    // it to drop answers that come after a stop.
    m_ReadTimer->blockSignals(true);
    connect(m_ReadTimer, &QTimer::timeout, this, &CPowerSamplingWindow::OnReadTimerTimeout);

    m_Model = new CPowerSamplingModel(this);
    m_Table->SetModel(m_Model);
    m_Table->setObjectName(QStringLiteral("Power Sampling")); // selects the power export
    m_Table->m_ProgressText = QLatin1String(kExportProgressText);
    m_Table->m_ProgressStart = StatusBarProgressStart;
    m_Table->m_ProgressValue = StatusBarProgressSetValue;
    m_Table->m_ProgressEnd = StatusBarProgressEnd;
    // With this policy Qt leaves the context menu to the parent, so a right click in the table
    // gets the window's menu.
    m_Table->setContextMenuPolicy(Qt::NoContextMenu);
    m_Table->SetFont(GUI_GetFont(FONT_ITEM_VALUE));
    connect(m_Table, &CTableWidget::RowSelected, this, &CPowerSamplingWindow::OnSampleListRowSelected);
    connect(m_Table, &CTableWidget::FileExported, this, &CWindow::FileExported);
}

void CPowerSamplingWindow::SelectSpeedEntry(U64 speed)
{
    // The list was filled with the variable's choice names, so the entry is found by the value's
    // text. A speed that matches no entry leaves the selection as it is.
    const QString text = SysVar_GetValueText(SysVar_GetRow(VAR_POWER_SAMPLING_SPEED), speed);
    const int entry = m_ComboBoxFrequency->findText(text, Qt::MatchFixedString);
    if (entry >= 0)
        m_ComboBoxFrequency->setCurrentIndex(entry);
}

// ---- Operations

void CPowerSamplingWindow::Clear()
{
    // Samples still waiting in the probe's buffer would otherwise come back with the next read.
    s_Device->PostFlush();
    PowerModel_Clear();
    CTimelineWindow::WakePeriodicUpdate(); // the Power pane starts over
    // The samples held back for a later repaint are gone, so nothing is pending any more.
    m_RepaintPending = false;
    m_Model->NotifySamplesChanged();
    Repaint();
}

void CPowerSamplingWindow::CancelOperation()
{
    m_Table->setFocus();
}

void CPowerSamplingWindow::Repaint()
{
    // Asks for redrawing alone. When rows were added or removed, the model has to be notified
    // first.
    m_Table->GetHeaderTable()->viewport()->update();
}

int CPowerSamplingWindow::GetRefreshRate() const
{
    return int(SamplingSpeed());
}

void CPowerSamplingWindow::SetRefreshRate(int freqHz)
{
    // Changes just the variable; the combo box and the trace are brought in line by
    // OnSysVarChanged.
    App::EditSysVar(VAR_POWER_SAMPLING_SPEED, freqHz, 0);
}

bool CPowerSamplingWindow::IsEscapeKeyOpActive() const
{
    // True while a control of the kinds listed has the focus; CancelOperation then hands the focus
    // to the table. Scroll bars count too, being QAbstractSlider objects.
    const QWidget *focus = focusWidget();
    return qobject_cast<const QToolButton *>(focus) || qobject_cast<const QComboBox *>(focus) ||
           qobject_cast<const QAbstractItemView *>(focus) || qobject_cast<const QAbstractSlider *>(focus);
}

void CPowerSamplingWindow::SetPreference(int sysVarId, I64 value)
{
    if (sysVarId != PREF_MAX_POWER_SAMPLES)
        return;
    SetPreferredBufferSize(value > 0 ? U64(value) : 0);
    // Resizing has already emptied the rings; this also flushes the probe and gives the model its
    // new row count.
    Clear();
}

void CPowerSamplingWindow::SetFont(int fontId, QFont &font)
{
    switch (fontId) {
    case FONT_APP:
        setFont(font);
        m_Table->UpdateHeaderFont();
        m_Table->ResetColumnWidths();
        Repaint();
        // The rows are drawn in the value font, not the application font, so it is set again after
        // setFont above.
        m_Table->SetFont(GUI_GetFont(FONT_ITEM_VALUE));
        break;
    case FONT_ITEM_VALUE:
        m_Table->SetFont(font);
        break;
    case FONT_TABLE_HEADER:
        m_Table->UpdateHeaderFont();
        break;
    default:
        break;
    }
    Repaint();
    UpdateToolBarHeight();
}

QString CPowerSamplingWindow::GetStatusText() const
{
    const U64 count = PowerModel_GetSampleCount();
    // The test for 0 keeps count - 1 from wrapping. The time is measured from sample 0 without the
    // timeline offset, and dividing by 1000 turns picoseconds into nanoseconds: 2,000,000 ps
    // become 2,000 ns.
    const I64 newestPs = count ? PowerModel_GetSampleTime(count - 1) : 0;
    return QStringLiteral("Power Sampling: ") + Util::FormatUInt64(count, true) +
           QStringLiteral(" samples ") + Util::Parenthesize(Util::FormatTime(newestPs / 1000, -1));
}

bool CPowerSamplingWindow::Export(const QString &filePath, QString &errorMsg)
{
    if (m_Table->ExportCSV(filePath))
        return true;
    errorMsg = QStringLiteral("Invalid filename");
    return false;
}

// ---- User settings

QList<int> CPowerSamplingWindow::GetUserSettings() const
{
    // The window adds a single setting of its own; in this and the following overrides, whatever
    // is not that setting goes to the base class.
    return CWindow::GetUserSettings() << SETTING_UNIFORM_SAMPLE_SPACING;
}

int CPowerSamplingWindow::GetUserSetting(const QString &name) const
{
    if (name == QLatin1String("UniformSampleSpacing"))
        return SETTING_UNIFORM_SAMPLE_SPACING;
    return CWindow::GetUserSetting(name);
}

QString CPowerSamplingWindow::GetUserSettingName(int setting) const
{
    if (setting == SETTING_UNIFORM_SAMPLE_SPACING)
        return QStringLiteral("UniformSampleSpacing");
    return CWindow::GetUserSettingName(setting);
}

QString CPowerSamplingWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == SETTING_UNIFORM_SAMPLE_SPACING)
        return PowerModel_GetUniformSpacing() ? QStringLiteral("1") : QStringLiteral("0");
    return CWindow::GetUserSettingValueStr(setting);
}

bool CPowerSamplingWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (GetUserSetting(name) != SETTING_UNIFORM_SAMPLE_SPACING)
        return CWindow::SetUserSetting(name, valueStr);
    PowerModel_SetUniformSpacing(Util::ParseBool(valueStr));
    // Switching the spacing gives the rows other times, so the views have to read them afresh.
    m_Model->NotifySamplesChanged();
    Repaint();
    return true;
}

// ---- Power trace control

void CPowerSamplingWindow::StartPowerTraceWhenAllowed()
{
    // Posts a start unless the target is halted, startup is unfinished, the speed is 0 or a trace
    // is running. Since a running trace is left alone, a new rate takes effect only after a stop.
    // Reading begins later, in OnDeviceStartPowerTraceDone.
    const U64 speed = SamplingSpeed();
    if (s_Device->IsHalted() || !StartupComplete() || speed == 0 || s_Device->IsPowerTraceRunning())
        return;
    s_Device->PostStart(U32(speed));
}

void CPowerSamplingWindow::StopPowerTrace()
{
    if (s_Device->IsConnected())
        s_Device->PostStop();
}

void CPowerSamplingWindow::ArmReadTimer()
{
    if (s_Device->IsConnected() && SamplingSpeed() > 0) {
        m_Updating = true;
        m_ReadTimer->blockSignals(false);
        // Starting a timer that is already running restarts its interval, so arming twice, as a
        // resume followed by the start event does, still gives one timeout.
        m_ReadTimer->start();
    } else {
        // This is also how the loop ends when the connection is lost or the speed is set to 0
        // between two reads.
        StopReading();
    }
}

void CPowerSamplingWindow::StopReading()
{
    m_Updating = false;
    // Blocking comes with stopping, so that an answer to a read already posted is ignored and does
    // not arm the timer again.
    m_ReadTimer->blockSignals(true);
    m_ReadTimer->stop();
}

// ---- Slots

void CPowerSamplingWindow::OnReadTimerTimeout()
{
    // A refused read leaves nothing to answer: the window then says it is not sampling.
    if (s_Device->PostRead(READ_SAMPLE_COUNT) != 0) {
        StopReading();
        emit StatusTextChanged();
    }
}

void CPowerSamplingWindow::OnSampleListRowSelected(U64 row)
{
    // The reverse of OnTimeSelected: with an offset of 1 s, a sample 0.5 s after sample 0 is
    // announced as 1.5 s on the timeline's axis.
    emit TimeSelected(PowerModel_GetTimeOffset() + PowerModel_GetSampleTime(row));
}

void CPowerSamplingWindow::OnActionShowToolbarTriggered()
{
    const QAction *action = GetFormAction(QStringLiteral("actionWinShowToolbar"));
    m_FrameToolBar->setVisible(action && action->isChecked());
}

void CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered(QAction *action)
{
    // The submenu is the parent of its actions and was filled in the combo box's order, so an
    // action's position is the combo box index. Setting that index then runs the same slot as a
    // choice in the tool bar.
    const QMenu *menu = action ? qobject_cast<QMenu *>(action->parent()) : nullptr;
    const int position = menu ? int(menu->actions().indexOf(action)) : -1;
    if (position >= 0)
        m_ComboBoxFrequency->setCurrentIndex(position);
}

void CPowerSamplingWindow::OnComboBoxSamplFreqIdxChanged(int index)
{
    if (index < 0)
        return;
    SYS_VAR *row = SysVar_GetRow(VAR_POWER_SAMPLING_SPEED);
    bool ok = false;
    const I64 value = SysVar_ParseValue(row, m_ComboBoxFrequency->itemText(index).toUtf8().constData(), &ok);
    // Ends here when the text cannot be parsed or the speed is already current, so the project is
    // not written and the trace not restarted for nothing.
    if (!ok || U64(value) == SamplingSpeed())
        return;
    CProject::GetInstance()->SaveSysVar(VAR_POWER_SAMPLING_SPEED, U64(value));
    App::EditSysVar(VAR_POWER_SAMPLING_SPEED, value, 1);
}

void CPowerSamplingWindow::OnContextMenuRequested(const QPoint &pos)
{
    UpdateActions();
    if (!isVisible())
        return;
    // Built anew for each request, so the check mark follows the combo box's present entry.
    auto *menu = new QMenu(this);
    QMenu *frequencies = menu->addMenu(QStringLiteral("Sampling Fre&quency"));
    for (int i = 0; i < m_ComboBoxFrequency->count(); ++i) {
        QAction *entry = frequencies->addAction(m_ComboBoxFrequency->itemText(i));
        entry->setCheckable(true);
        entry->setChecked(i == m_ComboBoxFrequency->currentIndex());
    }
    connect(frequencies, &QMenu::triggered, this, &CPowerSamplingWindow::OnSamplingFreqMenuActionTriggered);
    menu->addAction(m_Table->GetGotoTimeAction());
    menu->addAction(m_Table->GetExportAction());
    if (QAction *reset = ACTION_GetQAction(ACTION_ID_TIMELINE_RESET))
        menu->addAction(reset);
    menu->addSeparator();
    if (QAction *toolBar = GetFormAction(QStringLiteral("actionWinShowToolbar")))
        menu->addAction(toolBar);
    if (!menu->isEmpty())
        CPopupMenu::ExecMenu(menu, mapToGlobal(pos));
    // Takes the frequency submenu and its entries along. The go-to, export, reset and tool bar
    // actions were merely added, which does not make the menu their owner.
    delete menu;
}

void CPowerSamplingWindow::OnTimeSelected(I64 time)
{
    // A time before sample 0 counts as 0: with an offset of 4 s, selecting 3 s leads to the oldest
    // row.
    const I64 relative = std::max<I64>(0, time - PowerModel_GetTimeOffset());
    const I64 row = I64(std::min<U64>(PowerModel_GetSampleIndex(relative), U64(INT64_MAX)));
    // A time that falls on the row already selected leaves the scroll position alone.
    if (row == m_Table->GetSelectedRow())
        return;
    // Scrolled first, so that the selection is placed against where the view really went.
    m_Table->ScrollToRow(row);
    m_Table->SelectRow(row, false);
}

void CPowerSamplingWindow::OnDebugSnapshotLoaded()
{
    // Clear would also throw away the samples just loaded, so only the probe's buffer is flushed
    // here.
    s_Device->PostFlush();
    // The snapshot brings the raw samples only: the averages are computed from them again.
    PowerModel_Reload();
    m_Model->NotifySamplesChanged();
}

void CPowerSamplingWindow::OnSysVarChanged(int varId, I64 value)
{
    if (varId == VAR_POWER_SAMPLING_SPEED) {
        // Keeps the new entry from being handled as a choice by the user, since the variable has
        // already changed.
        m_ComboBoxFrequency->blockSignals(true);
        SelectSpeedEntry(U64(value));
        m_ComboBoxFrequency->blockSignals(false);
        // Stopped first, because StartPowerTraceWhenAllowed declines while a trace is running.
        StopPowerTrace();
        // Gives the posted stop a chance to be handled before the start is tried: two passes, each
        // limited to 10 ms. Other handlers of this window may run in here; user input is held
        // back, so no further rate can be picked meanwhile.
        for (int pass = 0; pass < 2; ++pass) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, RESTART_EVENT_MS);
            QThread::yieldCurrentThread();
        }
        // Does nothing while the target is halted; the new rate is then used by the start in
        // OnDeviceAboutToResume.
        StartPowerTraceWhenAllowed();
    }
    Repaint();
}

void CPowerSamplingWindow::OnStartupComplete(U64)
{
    // Makes up for a start that was declined because startup had not finished.
    StartPowerTraceWhenAllowed();
}

// ---- Device events

void CPowerSamplingWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    Clear();
    UpdateNoChannelsNotice();
    if (mode == CM_ATTACH) {
        // An attach can find the target already running, with no resume to follow, so the restart
        // mark and the start are done here. As Clear has emptied the ring, the first sample is
        // stored and becomes time 0.
        PowerModel_SetRestart(true);
        StartPowerTraceWhenAllowed();
    }
}

void CPowerSamplingWindow::OnDeviceAboutToResume(RESUME_MODES mode)
{
    // Closes the gap left by the halt: if the newest stored stamp is 500 and the first new one
    // 9000, the base becomes 8500, and a sample at 9100 is stored as 600.
    PowerModel_SetRestart(true);
    m_EmptyReads = 0;
    // Posted directly, because the target may still count as halted at this point and
    // StartPowerTraceWhenAllowed would then decline.
    if (StartupComplete() && SamplingSpeed() != 0 && !s_Device->IsPowerTraceRunning())
        s_Device->PostStart(U32(SamplingSpeed()));
    ArmReadTimer();
    CWindow::OnDeviceResumeDone(mode);
}

void CPowerSamplingWindow::OnDeviceStartPowerTraceDone(U32, int, U32, U32)
{
    // Samples are stored in the probe's unit and scaled when read, so this also applies to those
    // already held.
    PowerModel_SetValueScale(s_Device->GetValueScale());
    if (!s_Device->IsHalted())
        ArmReadTimer();
}

void CPowerSamplingWindow::OnDeviceStartPowerTraceFailed(U32, U32, U32, U32)
{
    Clear();
    UpdateNoChannelsNotice();
}

bool CPowerSamplingWindow::ProbeHasNoPowerChannels()
{
    // The entry itself may be null in a table passed to SetDevice; the channel is then assumed to
    // exist, as it is while not connected.
    return s_Device->IsConnected() && s_Device->HasPowerChannels && !s_Device->HasPowerChannels();
}

void CPowerSamplingWindow::UpdateNoChannelsNotice()
{
    const bool none = ProbeHasNoPowerChannels();
    m_LabelNoChannels->setVisible(none);
    m_Model->SetChannelsPresent(!none);
}

void CPowerSamplingWindow::OnDeviceAboutToDisconnect()
{
    // Comes while the connection still exists, since StopPowerTrace posts nothing without one.
    StopPowerTrace();
    StopReading();
    m_LabelNoChannels->hide();
    // Back to the assumption that holds until the next probe has answered.
    m_Model->SetChannelsPresent(true);
}

void CPowerSamplingWindow::OnDeviceReadPowerTraceDone(U32, int read, U64 *samples)
{
    // Reading was stopped after this read had been posted; its samples are dropped and the timer
    // stays off.
    if (m_ReadTimer->signalsBlocked())
        return;
    if (read > 0 && samples) {
        PowerModel_AppendSamples(samples, U32(read));
        // The new end moves where the Power pane sits on the timeline's axis.
        Timeline_UpdatePaneOffsets();
        CTimelineWindow::WakePeriodicUpdate(); // a sleeping timeline draws them
        m_RepaintPending = true;
        // The first batch is shown at once, as the stopwatch has not been started. After that a
        // batch is shown only when more than REPAINT_INTERVAL_MS has passed; until then it stays
        // pending.
        if (!m_SinceRepaint.isValid() || m_SinceRepaint.elapsed() > REPAINT_INTERVAL_MS)
            ShowNewSamples();
        PowerModel_SetRestart(false);
        // The counter thus measures empty reads in a row, including those made while the target
        // runs.
        m_EmptyReads = 0;
    } else if ((!s_Device->IsConnected() || s_Device->IsHalted()) && m_EmptyReads > EMPTY_READS_TOLERATED) {
        // Reading goes on for a while after a halt to collect what the probe has buffered. With a
        // tolerance of 3, four empty answers are counted and the fifth ends the loop.
        if (m_RepaintPending)
            ShowNewSamples();
        emit StatusTextChanged();
        StopReading();
        StopPowerTrace();
        return;
    } else {
        // Samples held back by the repaint limit are shown once the reads run dry.
        if (m_RepaintPending)
            ShowNewSamples();
        ++m_EmptyReads;
    }
    // Reached after samples and after a tolerated empty read alike; without it the loop would stop
    // at this answer.
    ArmReadTimer();
}

void CPowerSamplingWindow::ShowNewSamples()
{
    m_RepaintPending = false;
    m_Model->NotifySamplesChanged();
    Repaint();
    emit StatusTextChanged();
    // Started last, so the time spent on the model reset and the signal is not counted towards the
    // interval.
    m_SinceRepaint.start();
}
