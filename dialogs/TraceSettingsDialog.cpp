/*
 * Shows a form for choosing a trace source with its clocks, port width, limits and timing, and
 * turns the edited values into commands. Load fills the widgets from system variables, and the
 * Read functions take the values back out of them. CollectCommands compares those values with the
 * current or default ones and returns an ordered command list, which Apply executes and
 * BuildCmdLines writes out as script lines. On the SWO page, clock measurements and speed lists
 * are requested from the device and arrive later in the two Done handlers, which check a pending
 * flag before touching the widgets.
 */
#include "dialogs/TraceSettingsDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "device/common/TargetState.h"
#include "dialogs/CommandLines.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/ScriptConstants.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One command of the dialog; the timing row stands for the timing dialog's own line.
struct TRACE_COMMAND
{
    // One of the action constants of this dialog or of the timing dialog; the loops over the list
    // compare it to pick out rows that need their own handling.
    int ActionId;
    // Texts in the order the command takes them; empty for the timing row, whose content comes
    // from the timing dialog.
    QStringList Args;
};

U64 VarValue(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id));
}

// Whether `value` counts under the test, compared at the variable's width (the U64 variables in
// full, the others in their low 32 bits).
bool Counts(CTraceTimingDialog::CMD_TESTS test, int id, U64 value, bool fullWidth)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    // TEST_CURRENT_VALUES finds what the user changed, and the other test finds what differs from
    // the defaults. With a stored 2 and a default of 4, a value of 2 counts only under the second.
    const U64 reference =
        test == CTraceTimingDialog::TEST_CURRENT_VALUES ? SysVar_GetValue(row) : SysVar_GetDefaultValue(row);
    // Callers widen signed speeds through I64, so -1 arrives with its upper 32 bits set; cutting
    // both sides to 32 bits lets it still equal a stored 0xFFFFFFFF.
    return fullWidth ? value != reference : U32(value) != U32(reference);
}

// Names the variable by its text name and gives the value in plain decimal digits, without unit or
// rounding.
TRACE_COMMAND EditSysVar(int id, U64 value)
{
    return {CTraceSettingsDialog::EDIT_SYSVAR_ACTION, {SysVar_GetName(id), QString::number(value)}};
}

// The returned group has no layout yet, so the caller must install one. Qt's parent chain owns the
// group, and nothing here needs deleting.
QWidget *AddGroup(QWidget *page, QVBoxLayout *layout, const char *name, const QString &title)
{
    auto *group = new QGroupBox(title, page);
    group->setObjectName(QLatin1String(name));
    layout->addWidget(group);
    return group;
}

// Installs the group's layout itself, so it must be given a fresh group from AddGroup. The port
// page and the buffer page each get their own edit this way, though both show the same clock
// variable.
QLineEdit *AddClockEdit(QWidget *group, const char *editName, const char *labelName)
{
    auto *layout = new QVBoxLayout(group);
    auto *edit = new QLineEdit(group);
    edit->setObjectName(QLatin1String(editName));
    edit->setPlaceholderText(QStringLiteral("100MHz"));
    auto *label = new QLabel(QStringLiteral("  e.g:   200MHz,     0.2GHz,..."), group);
    label->setObjectName(QLatin1String(labelName));
    layout->addWidget(edit);
    layout->addWidget(label);
    return edit;
}

// Needed because sources and pages are numbered differently: the trace buffer is source 2 but page
// 3, and SWO is source 3 but page 2. A selector without a selection (-1) falls to the empty page.
int PageOfSource(int source)
{
    switch (source) {
    case CTraceSettingsDialog::SOURCE_TRACE_PINS:
        return CTraceSettingsDialog::PAGE_TRACE_PORT;
    case CTraceSettingsDialog::SOURCE_TRACE_BUFFER:
        return CTraceSettingsDialog::PAGE_BUFFER;
    case CTraceSettingsDialog::SOURCE_SWO:
        return CTraceSettingsDialog::PAGE_SWO;
    default:
        return CTraceSettingsDialog::PAGE_NONE;
    }
}

} // namespace

CTraceSettingsDialog::CTraceSettingsDialog(QWidget *parent) : CDialog(parent)
{
    // Created before Load, which asks it for the summary text. With ApplyOnAccept off, accepted
    // timing values stay pending until Apply runs them together with the other commands.
    m_Timing = new CTraceTimingDialog(this);
    m_Timing->ApplyOnAccept = false;
    BuildForm();
    GUI_InitDialogStyle(this);
    Load();
}

void CTraceSettingsDialog::BuildForm()
{
    setObjectName(QStringLiteral("TraceSettingsDialog"));
    setWindowTitle(tr("Trace Settings"));
    resize(355, 614);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *sourceGroup = new QGroupBox(tr("Trace Source"), this);
    sourceGroup->setObjectName(QStringLiteral("groupBoxTraceSource"));
    auto *sourceLayout = new QVBoxLayout(sourceGroup);
    m_Source = new QComboBox(sourceGroup);
    m_Source->setObjectName(QStringLiteral("comboBoxTraceSource"));
    // The position in this list is the source number that is compared, stored and passed on, so
    // the order must stay that of TRACE_SOURCES.
    m_Source->addItems({tr("None"), tr("Trace Pins"), tr("Trace Buffer"), tr("SWO")});
    sourceLayout->addWidget(m_Source);
    layout->addWidget(sourceGroup);

    m_Pages = new QStackedWidget(this);
    m_Pages->setObjectName(QStringLiteral("stackedWidget"));
    auto *pageNone = new QWidget(m_Pages);
    pageNone->setObjectName(QStringLiteral("pageNone"));
    auto *pagePort = new QWidget(m_Pages);
    pagePort->setObjectName(QStringLiteral("pageTracePort"));
    auto *pageSwo = new QWidget(m_Pages);
    pageSwo->setObjectName(QStringLiteral("pageSWO"));
    auto *pageBuffer = new QWidget(m_Pages);
    pageBuffer->setObjectName(QStringLiteral("pageBuffer"));
    // The order of adding gives each page its index, so it must match TRACE_PAGES: none, port,
    // SWO, buffer.
    for (QWidget *page : {pageNone, pagePort, pageSwo, pageBuffer})
        m_Pages->addWidget(page);
    layout->addWidget(m_Pages, 1);

    // Trace pins.
    auto *portLayout = new QVBoxLayout(pagePort);
    QWidget *group = AddGroup(pagePort, portLayout, "groupBoxInstrumentation", tr("Instrumentation"));
    m_Timestamps = new QCheckBox(tr("Timestamps"), group);
    m_Timestamps->setObjectName(QStringLiteral("checkBoxTimestamps"));
    (new QVBoxLayout(group))->addWidget(m_Timestamps);
    group = AddGroup(pagePort, portLayout, "groupBoxCoreClock", tr("CPU Frequency"));
    m_CpuClock = AddClockEdit(group, "editBoxCpuClock", "labelCpuClockInputExample");
    group = AddGroup(pagePort, portLayout, "groupBoxTracePortWidth", tr("Trace Port Width"));
    m_PortWidth = new QComboBox(group);
    m_PortWidth->setObjectName(QStringLiteral("comboBoxTracePortWidth"));
    // The names come from the variable's own choices, but ReadPortWidth decodes the selection by
    // position; a change in the choices' order must be carried over there.
    m_PortWidth->addItems(SysVar_GetChoiceNames(SysVar_GetRow(VAR_TRACE_PORT_WIDTH)));
    (new QVBoxLayout(group))->addWidget(m_PortWidth);
    group = AddGroup(pagePort, portLayout, "groupBoxMaxInstCnt", tr("Maximum Instruction Count"));
    auto *countLayout = new QVBoxLayout(group);
    m_MaxInstCount = new QLineEdit(group);
    m_MaxInstCount->setObjectName(QStringLiteral("editBoxMaxInstCnt"));
    m_MaxInstCount->setPlaceholderText(QStringLiteral("1.2M"));
    auto *examples = new QLabel(QStringLiteral("  e.g:   4M,     2.2G,..."), group);
    examples->setObjectName(QStringLiteral("labelExamples"));
    countLayout->addWidget(m_MaxInstCount);
    countLayout->addWidget(examples);
    group = AddGroup(pagePort, portLayout, "groupBoxTraceTiming", tr("Trace Timing"));
    auto *timingLayout = new QHBoxLayout(group);
    m_TimingSummary = new QLineEdit(group);
    m_TimingSummary->setObjectName(QStringLiteral("editBoxTraceTiming"));
    m_TimingSummary->setReadOnly(true);
    m_TimingSummary->setFocusPolicy(Qt::NoFocus);
    m_TimingSummary->setFrame(false);
    GUI_SetBackgroundRole(m_TimingSummary, QPalette::Window);
    m_TimingButton = new QToolButton(group);
    m_TimingButton->setObjectName(QStringLiteral("buttonTraceTiming"));
    m_TimingButton->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    m_TimingButton->setText(QStringLiteral("..."));
    m_TimingButton->setToolTip(tr("Choose via Dialog"));
    m_TimingButton->setMaximumWidth(24);
    timingLayout->addWidget(m_TimingSummary, 1);
    timingLayout->addWidget(m_TimingButton);
    portLayout->addStretch(1);

    // SWO.
    auto *swoLayout = new QVBoxLayout(pageSwo);
    group = AddGroup(pageSwo, swoLayout, "groupBoxInstrumentationSWO", tr("Instrumentation"));
    m_SwoTimestamps = new QCheckBox(tr("Timestamps"), group);
    m_SwoTimestamps->setObjectName(QStringLiteral("checkBoxTimestampsSWO"));
    (new QVBoxLayout(group))->addWidget(m_SwoTimestamps);
    group = AddGroup(pageSwo, swoLayout, "groupBoxSWOCoreClock", tr("CPU Frequency"));
    auto *cpuRow = new QHBoxLayout(group);
    m_AutoCpuClock = new QCheckBox(tr("Auto"), group);
    m_AutoCpuClock->setObjectName(QStringLiteral("checkBoxAutoSelectCpuClock"));
    // Checked before the signals are connected, so this starts no measurement. It also means that
    // Load's later setChecked raises a signal only when a fixed clock is stored.
    m_AutoCpuClock->setChecked(true);
    m_SwoCpuClock = new QSpinBox(group);
    m_SwoCpuClock->setObjectName(QStringLiteral("spinBoxCpuClockSWO"));
    m_SwoCpuClock->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // A spin box defaults to a range of 0 to 99 and clips what it is given, so without this a
    // clock of 48000000 would show as 99.
    m_SwoCpuClock->setRange(0, SWO_CPU_CLOCK_MAX);
    m_SwoCpuClock->setSingleStep(1);
    auto *cpuHz = new QLabel(QStringLiteral("Hz"), group);
    cpuHz->setObjectName(QStringLiteral("labelCPUClockHz"));
    cpuRow->addWidget(m_AutoCpuClock);
    cpuRow->addWidget(m_SwoCpuClock, 1);
    cpuRow->addWidget(cpuHz);
    group = AddGroup(pageSwo, swoLayout, "groupBoxSWOFreq", tr("SWO Frequency"));
    auto *swoRow = new QHBoxLayout(group);
    m_AutoSwoClock = new QCheckBox(tr("Auto"), group);
    m_AutoSwoClock->setObjectName(QStringLiteral("checkBoxAutoSelectSWOClock"));
    m_AutoSwoClock->setChecked(true);
    m_SwoClock = new QComboBox(group);
    m_SwoClock->setObjectName(QStringLiteral("comboBoxSWOClock"));
    // Must stay editable: SelectSwoSpeed puts speeds that are not in the list into the edit field,
    // and the user may type one.
    m_SwoClock->setEditable(true);
    auto *swoHz = new QLabel(QStringLiteral("Hz"), group);
    swoHz->setObjectName(QStringLiteral("labelSWOClockHz"));
    swoRow->addWidget(m_AutoSwoClock);
    swoRow->addWidget(m_SwoClock, 1);
    swoRow->addWidget(swoHz);
    swoLayout->addStretch(1);

    // Trace buffer.
    auto *bufferLayout = new QVBoxLayout(pageBuffer);
    group = AddGroup(pageBuffer, bufferLayout, "groupBoxCoreClockBuffer", tr("CPU Frequency"));
    m_BufferCpuClock = AddClockEdit(group, "editBoxCpuClockTraceBuffer", "labelCpuClockInputExampleBuffer");
    group = AddGroup(pageBuffer, bufferLayout, "groupBoxQemuExecLog", tr("QEMU"));
    m_QemuExecLog = new QCheckBox(tr("Trace from QEMU's execution log"), group);
    m_QemuExecLog->setObjectName(QStringLiteral("checkBoxQemuExecLog"));
    m_QemuExecLog->setToolTip(
        tr("The QEMU probe records every executed instruction; applied when the target connects"));
    (new QVBoxLayout(group))->addWidget(m_QemuExecLog);
    bufferLayout->addStretch(1);

    // A value that cannot be read is named here, and the dialog stays open.
    m_Error = new QLabel(this);
    m_Error->setObjectName(QStringLiteral("labelError"));
    m_Error->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_Error->setWordWrap(true);
    m_Error->hide();
    layout->addWidget(m_Error);

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton *save = buttons->addButton(QDialogButtonBox::Save);
    save->setText(tr("  Save to Project  "));
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    // Connected only after the widgets exist. Filling a combo box already changes its index, and
    // the slots use m_Pages and the SWO controls, which would still be null at that point.
    connect(m_Source, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged);
    connect(m_PortWidth, &QComboBox::currentIndexChanged, this,
            &CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged);
    // Each button is connected by its own clicked signal, because Save and Ok share the accept
    // role and the button box's accepted signal could not tell them apart.
    connect(ok, &QPushButton::clicked, this, &CTraceSettingsDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CTraceSettingsDialog::OnButtonCancelClicked);
    connect(save, &QPushButton::clicked, this, &CTraceSettingsDialog::OnButtonSaveToProjectClicked);
    connect(m_TimingButton, &QToolButton::clicked, this, &CTraceSettingsDialog::OnButtonTraceTimingClicked);
    // editingFinished is raised by Enter or loss of focus, not by setValue, so values set by Load
    // or by a measurement do not pass for user input and cancel a pending measurement.
    connect(m_SwoCpuClock, &QSpinBox::editingFinished, this,
            &CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged);
    connect(m_AutoSwoClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered);
    connect(m_AutoCpuClock, &QCheckBox::stateChanged, this,
            &CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered);
}

// False while no device object exists; the SWO controls are then disabled as for a probe without
// the capability.
bool CTraceSettingsDialog::HasSwoCapability() const
{
    CDevice *device = CDevice::GetExisting();
    return device && device->GetHWCapability(HW_CAP_SWO) != 0;
}

void CTraceSettingsDialog::Load()
{
    // Moving the selector to SWO runs its slot at once, and as the Auto box is still checked this
    // may request a clock measurement. The setChecked call for the CPU Auto box further down
    // withdraws it if a fixed clock is stored.
    m_Source->setCurrentIndex(int(VarValue(VAR_TRACE_SOURCE)));
    m_Pages->setCurrentIndex(PageOfSource(m_Source->currentIndex()));
    const QString width = SysVar_GetValueText(SysVar_GetRow(VAR_TRACE_PORT_WIDTH));
    // A stored width that is not among the choices leaves the selector where it was.
    const int widthIndex = m_PortWidth->findText(width, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (widthIndex >= 0)
        m_PortWidth->setCurrentIndex(widthIndex);

    m_LoadedCount = VarValue(VAR_TRACE_MAX_INST_CNT);
    // Up to 99999 the count is shown in digits; from 100000 on it is shortened with a unit and may
    // lose digits. The shown text is therefore kept, so that ReadCount can recognise it and return
    // the exact value.
    m_LoadedCountText = m_LoadedCount > 99999
                            ? Util::FormatWithUnit(m_LoadedCount, -1, false, false, Util::UNIT_COUNT)
                            : QString::number(m_LoadedCount);
    m_MaxInstCount->setText(m_LoadedCountText);
    m_TimingSummary->setText(m_Timing->GetSummary());
    m_Timestamps->setChecked(VarValue(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    m_LoadedClock = VarValue(VAR_TRACE_CORE_CLOCK);
    m_LoadedClockText = Util::FormatFrequency(m_LoadedClock);
    m_CpuClock->setText(m_LoadedClockText);
    // Both clock edits start from the same text, so one remembered text serves ReadCpuClock for
    // either page.
    m_BufferCpuClock->setText(m_LoadedClockText);
    m_QemuExecLog->setChecked(VarValue(PREF_TRACE_QEMU_EXEC_LOG) != 0);

    const U64 swoCpu = VarValue(VAR_SWO_CPU_SPEED);
    CDevice *device = CDevice::GetExisting();
    // A stored clock of 0 means Auto; the box then shows the last measured speed, or 0 without a
    // device.
    const U64 shownCpu = swoCpu ? swoCpu : (device ? device->GetMeasuredCoreSpeed() : 0);
    m_SwoCpuClock->setValue(int(qMin<U64>(shownCpu, U64(SWO_CPU_CLOCK_MAX))));
    // Passes the stored clock and not the shown one: 0 asks for the speeds that fit the measured
    // clock.
    RequestSwoSpeeds(U32(swoCpu));
    const U64 swoSpeed = VarValue(VAR_SWO_SPEED);
    if (swoSpeed == 0 && m_SwoClock->count() > 0)
        m_SwoClock->setCurrentIndex(0);
    else
        SelectSwoSpeed(I64(swoSpeed));
    // A stored 0 stands for Auto in both speed variables, and the Read functions return 0 for a
    // checked box, so the setting survives a round trip unchanged.
    m_AutoCpuClock->setChecked(swoCpu == 0);
    m_AutoSwoClock->setChecked(swoSpeed == 0);
    m_SwoTimestamps->setChecked(VarValue(VAR_TRACE_TIMESTAMPS_ENABLED) != 0);
    if (m_Source->currentIndex() == SOURCE_SWO)
        UpdateSwoControls();
}

void CTraceSettingsDialog::SelectSwoSpeed(I64 speed)
{
    // List entries are plain decimal numbers, so the speed must be formatted the same way to be
    // found: 4000000 matches the entry "4000000". A speed that is not offered is kept as edit
    // text, where ReadSwoSpeed still sees it through currentText.
    const QString text = QString::number(speed);
    const int index = m_SwoClock->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_SwoClock->setCurrentIndex(index);
    else
        m_SwoClock->setEditText(text);
}

void CTraceSettingsDialog::UpdateSwoControls()
{
    const bool capable = HasSwoCapability();
    m_AutoCpuClock->setEnabled(capable);
    m_AutoSwoClock->setEnabled(capable);
    m_SwoTimestamps->setEnabled(capable);
    // The value fields are open for input only while their Auto box is unchecked, since a checked
    // box overrides them when they are read.
    m_SwoCpuClock->setEnabled(capable && !m_AutoCpuClock->isChecked());
    m_SwoClock->setEnabled(capable && !m_AutoSwoClock->isChecked());
    if (!capable) {
        // The empty range forces the shown clock to 0, so no clock remains that the probe could
        // not use.
        m_SwoCpuClock->setRange(0, 0);
        m_SwoClock->clear();
        m_SwoClock->setEditText(QString());
    }
}

void CTraceSettingsDialog::RequestSwoSpeeds(U32 cpuHz)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    // A newer request supersedes the answer still due for an older one.
    m_SpeedsPending = device->GetStreams().GetCompatibleSWOSpeedsAsync(cpuHz) == 0;
    // Remembered so that the answer handler can tell this request's answer from one for another
    // clock.
    m_SpeedsRequestHz = cpuHz;
}

// Turns the position into the number of pins: 0 gives 1, 1 gives 2, and the remaining position
// gives 4. A missing selection (-1) also reads as 4.
int CTraceSettingsDialog::ReadPortWidth() const
{
    switch (m_PortWidth->currentIndex()) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 4;
    }
}

I32 CTraceSettingsDialog::ReadSwoCpuClock() const
{
    // The spin box range stays below the largest 32-bit signed value, so the cast loses nothing.
    return m_AutoCpuClock->isChecked() ? 0 : I32(m_SwoCpuClock->value());
}

I32 CTraceSettingsDialog::ReadSwoSpeed() const
{
    if (m_AutoSwoClock->isChecked())
        return 0;
    // The text may be typed by hand, so the result can be INVALID_SPEED. The temporary UTF-8
    // buffer lives until the end of this statement, long enough for the call.
    return Const_ParseSpeed(m_SwoClock->currentText().toUtf8().constData());
}

bool CTraceSettingsDialog::ReadCount(U64 *value) const
{
    const QString text = m_MaxInstCount->text();
    if (text == m_LoadedCountText) {
        *value = m_LoadedCount;
        return true;
    }
    bool ok = false;
    // Commas are removed as thousands separators, so 1,000,000 is read as 1000000, and 2.2G
    // becomes 2200000000.
    const double number =
        Util::ParseNumberWithUnit(QString(text).remove(QLatin1Char(',')), Util::UNIT_COUNT, &ok);
    // The upper bound is 2 to the power of 64. A double at or above it does not fit a U64, and
    // converting it would be undefined behaviour. Fractions that pass are cut off by the cast.
    if (!ok || number < 0 || number >= 18446744073709551616.0)
        return false;
    *value = U64(number);
    return true;
}

U64 CTraceSettingsDialog::ReadCpuClock(int source) const
{
    // Both edits stand for one variable; the source decides which of them counts, and the other
    // one's text is ignored.
    const QString text = source == SOURCE_TRACE_BUFFER ? m_BufferCpuClock->text() : m_CpuClock->text();
    if (text == m_LoadedClockText)
        return m_LoadedClock;
    bool ok = false;
    const double number = Util::ParseNumberWithUnit(text, Util::UNIT_FREQUENCY, &ok);
    // 0 marks a clock that is unreadable, below 1 Hz or too large; CollectCommands then issues no
    // clock command. A text of 200MHz gives 200000000.
    return ok && number >= 1 && number < 18446744073709551616.0 ? U64(number) : 0;
}

namespace {

// The commands of the dialog's values under the test, in the order they run.
QList<TRACE_COMMAND> CollectCommands(CTraceTimingDialog::CMD_TESTS test, int source, int portWidth, U64 count,
                                     U64 cpuClock, bool timestamps, bool swoTimestamps, I32 swoCpu,
                                     I32 swoSpeed, bool timingWanted, bool qemuExecLog)
{
    // The source comes first, followed only by the values of that source's page. Edits on the
    // other pages are left out, and for None nothing follows the source.
    QList<TRACE_COMMAND> commands;
    // A stored source outside the list selects nothing and is not rewritten.
    if (source >= 0 && Counts(test, VAR_TRACE_SOURCE, U64(source), false))
        commands.append({CTraceSettingsDialog::SET_TRACE_SOURCE_ACTION,
                         {SysVar_GetValueText(SysVar_GetRow(VAR_TRACE_SOURCE), U64(source))}});
    if (source == CTraceSettingsDialog::SOURCE_TRACE_PINS) {
        if (Counts(test, VAR_TRACE_PORT_WIDTH, U64(portWidth), false))
            commands.append(
                {CTraceSettingsDialog::SET_TRACE_PORT_WIDTH_ACTION, {QString::number(portWidth)}});
        // This row only holds the place of the timing between port width and count; the callers
        // put the timing dialog's own lines or its Apply here.
        if (timingWanted)
            commands.append(TRACE_COMMAND{CTraceTimingDialog::SET_TRACE_TIMING_ACTION, QStringList()});
        // Needs the full width: 4294967296 and 0 have the same low 32 bits, so a narrow comparison
        // would miss that change.
        if (Counts(test, VAR_TRACE_MAX_INST_CNT, count, true))
            commands.append(EditSysVar(VAR_TRACE_MAX_INST_CNT, count));
        if (Counts(test, VAR_TRACE_TIMESTAMPS_ENABLED, timestamps ? 1 : 0, false))
            commands.append(EditSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, timestamps ? 1 : 0));
        if (cpuClock != 0 && Counts(test, VAR_TRACE_CORE_CLOCK, cpuClock, true))
            commands.append(EditSysVar(VAR_TRACE_CORE_CLOCK, cpuClock));
    } else if (source == CTraceSettingsDialog::SOURCE_TRACE_BUFFER) {
        if (cpuClock != 0 && Counts(test, VAR_TRACE_CORE_CLOCK, cpuClock, true))
            commands.append(EditSysVar(VAR_TRACE_CORE_CLOCK, cpuClock));
        // A preference: kept in the settings store between runs, so the project file does not
        // carry it.
        if (test == CTraceTimingDialog::TEST_CURRENT_VALUES &&
            Counts(test, PREF_TRACE_QEMU_EXEC_LOG, qemuExecLog ? 1 : 0, false))
            commands.append(
                {CTraceSettingsDialog::EDIT_PREFERENCE_ACTION,
                 {SysVar_GetName(PREF_TRACE_QEMU_EXEC_LOG), QString::number(qemuExecLog ? 1 : 0)}});
    } else if (source == CTraceSettingsDialog::SOURCE_SWO) {
        // One command carries both speeds, so a change in either sends both. The arguments are the
        // SWO speed first, then the CPU clock.
        if (Counts(test, VAR_SWO_CPU_SPEED, U64(I64(swoCpu)), false) ||
            Counts(test, VAR_SWO_SPEED, U64(I64(swoSpeed)), false)) {
            const QString speedText = QString::fromUtf8(Const_GetSpeedText(swoSpeed, true));
            const QString cpuText = QString::fromUtf8(Const_GetSpeedText(swoCpu, true));
            commands.append({CTraceSettingsDialog::CONFIG_SWO_ACTION, {speedText, cpuText}});
        }
        // The same variable as on the trace pins page, but read from this page's own check box;
        // just one of the two boxes is used per run.
        if (Counts(test, VAR_TRACE_TIMESTAMPS_ENABLED, swoTimestamps ? 1 : 0, false))
            commands.append(EditSysVar(VAR_TRACE_TIMESTAMPS_ENABLED, swoTimestamps ? 1 : 0));
    }
    return commands;
}

} // namespace

bool CTraceSettingsDialog::BuildCmdLines(CTraceTimingDialog::CMD_TESTS test, QStringList *lines,
                                         QString *error) const
{
    lines->clear();
    const int source = m_Source->currentIndex();
    U64 count = 0;
    // The count is checked only for trace pins, so an unreadable text left on that page does not
    // block another source.
    if (source == SOURCE_TRACE_PINS && !ReadCount(&count)) {
        if (error)
            *error = tr("The maximum instruction count \"%1\" is no number (examples: 4M, 2.2G, 1,000,000).")
                         .arg(m_MaxInstCount->text());
        return false;
    }
    // The timing dialog must know the selected width before it is asked for its lines. This method
    // can be const because it changes the object behind the pointer, not the pointer.
    m_Timing->PortWidth = ReadPortWidth();
    const QStringList timing = m_Timing->GetCmdLines(test);
    const QList<TRACE_COMMAND> commands =
        CollectCommands(test, source, ReadPortWidth(), count, ReadCpuClock(source), m_Timestamps->isChecked(),
                        m_SwoTimestamps->isChecked(), ReadSwoCpuClock(), ReadSwoSpeed(), !timing.isEmpty(),
                        m_QemuExecLog->isChecked());
    for (const TRACE_COMMAND &command : commands) {
        // Replaces the placeholder row with the lines fetched above, which keeps them in the place
        // the list gave them.
        if (command.ActionId == CTraceTimingDialog::SET_TRACE_TIMING_ACTION) {
            *lines += timing;
            continue;
        }
        // The preference's id is an int argument; the line names it as a project script would.
        if (command.ActionId == EDIT_PREFERENCE_ACTION) {
            lines->append(QStringLiteral("Edit.Preference (%1, %2);")
                              .arg(SysVar_GetName(PREF_TRACE_QEMU_EXEC_LOG), command.Args.value(1)));
            continue;
        }
        // On failure the lines gathered so far stay in the list, so callers must not use it after
        // a false result.
        if (!DialogCmd_AppendLine(command.ActionId, command.Args, lines, error, tr("Trace settings")))
            return false;
    }
    return true;
}

bool CTraceSettingsDialog::Apply()
{
    const int source = m_Source->currentIndex();
    U64 count = 0;
    // Checked before anything is executed, so a rejected count leaves the variables as they were.
    // BuildCmdLines is called here just to produce its error text, and the lines are thrown away.
    if (source == SOURCE_TRACE_PINS && !ReadCount(&count)) {
        QStringList unused;
        QString error;
        BuildCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES, &unused, &error);
        m_Error->setText(error);
        m_Error->show();
        m_MaxInstCount->setFocus();
        return false;
    }
    m_Timing->PortWidth = ReadPortWidth();
    const bool timingChanged = m_Timing->IsChanged();
    // The list is complete before the first command runs, because the commands change the very
    // variables that Counts compares against.
    const QList<TRACE_COMMAND> commands =
        CollectCommands(CTraceTimingDialog::TEST_CURRENT_VALUES, source, ReadPortWidth(), count,
                        ReadCpuClock(source), m_Timestamps->isChecked(), m_SwoTimestamps->isChecked(),
                        ReadSwoCpuClock(), ReadSwoSpeed(), timingChanged, m_QemuExecLog->isChecked());
    for (const TRACE_COMMAND &command : commands) {
        // A disabled or failing command reports through its own handler; the rest still run.
        if (command.ActionId == CTraceTimingDialog::SET_TRACE_TIMING_ACTION)
            m_Timing->Apply();
        else
            ACTION_ExecWithArgList(command.ActionId, command.Args);
    }
    // Reports that the inputs were readable, not that each command succeeded; the dialog closes
    // either way.
    return true;
}

void CTraceSettingsDialog::OnComboBoxTraceSourceIndexChanged()
{
    m_Pages->setCurrentIndex(PageOfSource(m_Source->currentIndex()));
    if (m_Source->currentIndex() == SOURCE_SWO) {
        // Opening the SWO page with Auto checked requests a fresh measurement, so the clock shown
        // does not rest on an old one.
        OnActionAutoSelectCpuSpeedTriggered();
        UpdateSwoControls();
    }
}

void CTraceSettingsDialog::OnComboBoxTracePortWidthIndexChanged()
{
    if (m_Source->currentIndex() == SOURCE_SWO)
        UpdateSwoControls();
}

void CTraceSettingsDialog::OnButtonOkClicked()
{
    if (!Apply())
        return;
    // Set before closing. The qualified call goes directly to Qt's accept and bypasses any
    // override in between.
    ResultOverride = RESULT_ACCEPTED;
    QDialog::accept();
}

void CTraceSettingsDialog::OnButtonCancelClicked()
{
    ResultOverride = RESULT_REJECTED;
    QDialog::reject();
}

void CTraceSettingsDialog::OnButtonSaveToProjectClicked()
{
    QStringList lines;
    QString error;
    // Compares with the defaults, not the current values, so the project also receives settings
    // that were changed earlier and are untouched in this session. If a text cannot be read,
    // nothing is saved and the dialog stays open.
    if (!BuildCmdLines(CTraceTimingDialog::TEST_DEFAULT_VALUES, &lines, &error)) {
        m_Error->setText(error);
        m_Error->show();
        return;
    }
    // Without a project the saving is skipped, and the values are still applied below.
    if (CProject *project = CProject::GetInstance())
        project->SaveTraceSettings(lines);
    OnButtonOkClicked();
}

void CTraceSettingsDialog::OnButtonTraceTimingClicked()
{
    m_Timing->PortWidth = ReadPortWidth();
    m_Timing->exec();
    // Shows the pending values, which are not in the variables yet; that is why Load uses
    // GetSummary and this uses GetPendingSummary.
    m_TimingSummary->setText(m_Timing->GetPendingSummary());
}

void CTraceSettingsDialog::OnSpinBoxCPUClockValueChanged()
{
    // The user's own clock: a measurement still due no longer applies.
    m_MeasurePending = false;
    // With Auto checked this asks for clock 0, otherwise for the value just entered, as the usable
    // SWO speeds depend on the CPU clock.
    RequestSwoSpeeds(U32(ReadSwoCpuClock()));
}

void CTraceSettingsDialog::OnActionAutoSelectSWOSpeedTriggered()
{
    // Only changes what is displayed: while Auto is checked, ReadSwoSpeed returns 0 whatever entry
    // is selected.
    if (m_AutoSwoClock->isChecked() && m_SwoClock->count() > 0)
        m_SwoClock->setCurrentIndex(0);
    if (m_Source->currentIndex() == SOURCE_SWO)
        UpdateSwoControls();
}

void CTraceSettingsDialog::OnActionAutoSelectCpuSpeedTriggered()
{
    // Cleared first, so that unchecking the box or having no device leaves no measurement due. A
    // result of 0 from the call below means one was started.
    m_MeasurePending = false;
    if (m_AutoCpuClock->isChecked()) {
        if (CDevice *device = CDevice::GetExisting())
            m_MeasurePending = device->GetStreams().MeasureCoreSpeedAsync() == 0;
    }
    if (m_Source->currentIndex() == SOURCE_SWO)
        UpdateSwoControls();
}

void CTraceSettingsDialog::OnDeviceMeasureCoreSpeedDone(U32 coreClockHz)
{
    // Drops an answer nobody is waiting for, so a late measurement cannot overwrite a clock the
    // user has typed in the meantime.
    if (!m_MeasurePending || !m_AutoCpuClock->isChecked())
        return;
    m_MeasurePending = false;
    CDevice *device = CDevice::GetExisting();
    // A measurement of 0 falls back to the device's last known speed for display.
    const U32 shown = coreClockHz ? coreClockHz : (device ? device->GetMeasuredCoreSpeed() : 0);
    // Limited before the cast, since a U32 above the maximum could turn negative as an int.
    m_SwoCpuClock->setValue(int(qMin<U32>(shown, U32(SWO_CPU_CLOCK_MAX))));
    RequestSwoSpeeds(coreClockHz);
}

void CTraceSettingsDialog::OnDeviceGetCompatibleSWOSpeedsDone(U32 cpuHz, U32 itemCount, U32 *speeds)
{
    // A request for 0 is answered for the measured clock, so any clock matches it.
    if (!m_SpeedsPending || (m_SpeedsRequestHz != 0 && cpuHz != m_SpeedsRequestHz))
        return;
    m_SpeedsPending = false;
    // Read before the list is cleared, because clear also empties the edit text. An unreadable
    // text is replaced by the stored speed.
    I64 wanted = ReadSwoSpeed();
    if (wanted == INVALID_SPEED)
        wanted = I64(VarValue(VAR_SWO_SPEED));
    m_SwoClock->clear();
    // A null array counts as an empty list, and at most MAX_SWO_SPEEDS entries are taken whatever
    // the reported count is.
    const U32 count = speeds ? qMin<U32>(itemCount, U32(MAX_SWO_SPEEDS)) : 0;
    for (U32 i = 0; i < count; ++i)
        m_SwoClock->addItem(QString::number(speeds[i]));
    // Adding the first item to an empty combo box selects it, so a manual speed must be put back
    // here. With 4000000 wanted and a list of 2000000 and 4000000, the second entry is selected.
    if (m_AutoSwoClock->isChecked() && m_SwoClock->count() > 0)
        m_SwoClock->setCurrentIndex(0);
    else
        SelectSwoSpeed(wanted);
}

void CTraceSettingsDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    if (m_Source->currentIndex() == SOURCE_SWO)
        UpdateSwoControls();
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 55;
    // Height follows the SWO page whichever page is shown: a hint of 300 gives 399 after the cast.
    // Width is 55 digits, so 7-pixel digits give 385.
    const int height = int(m_Pages->widget(PAGE_SWO)->sizeHint().height() * 1.333);
    resize(width, height);
    // Comes after the resize, because the centred position depends on the final size.
    GUI_CenterOnParent(this);
}
