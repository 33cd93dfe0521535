/*
 * Turns the sampling delays of up to four trace data lines into controls and back into the
 * arguments of one project action. LoadFromSysVars copies the system variables into the controls,
 * the click and index handlers keep the rows in step with the check boxes, and ReadDelay gives the
 * values back, with an unticked override reading as the default. IsChanged compares these values
 * with the variables, and DelayArgs hands them to the action in Apply or to the formatter in
 * GetCmdLines. With ApplyOnAccept off, OK copies the controls into the pending members instead,
 * and reject() and showEvent then treat those as the state to keep.
 */
#include "dialogs/TraceTimingDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/DialogHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The delay variables are addressed as consecutive ids from VAR_TRACE_PORT_DELAY_0, so `line` has
// to stay within 0..3 and the four ids have to stay in sequence.
I32 DelayVar(int line)
{
    return I32(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_PORT_DELAY_0 + line)));
}

I32 PortWidthVar()
{
    return I32(SysVar_GetValue(SysVar_GetRow(VAR_TRACE_PORT_WIDTH)));
}

bool OverrideVar()
{
    return SysVar_GetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS)) != 0;
}

// Whether the delays in use by `width` lines are all equal to the first.
bool DelaysEqual(int width, const I32 (&delays)[CTraceTimingDialog::LINE_COUNT])
{
    if (width <= 1)
        return true;
    if (width == 2)
        return delays[1] == delays[0];
    // A width above 2 compares all four lines. The delays {2000, 2000, 2050, 2050} are therefore
    // equal for width 2 but not for width 4.
    return delays[1] == delays[0] && delays[2] == delays[0] && delays[3] == delays[0];
}

} // namespace

QString FormatTraceDelay(I32 picoseconds, bool withBlank)
{
    // QString::number formats in the C locale whatever the user's locale is.
    QString text = QString::number(double(picoseconds) / 1000.0, 'f', 2);
    // Zero gets no sign and a negative number brings its own: 50 gives "+0.05", 0 gives "0.00" and
    // -5000 gives "-5.00". Two decimals resolve 10 ps, so 2004 reads like 2000; the exact value
    // travels in the item data, not in the text.
    if (picoseconds >= 1)
        text.prepend(QLatin1Char('+'));
    return text + (withBlank ? QStringLiteral(" ns") : QStringLiteral("ns"));
}

CTraceTimingDialog::CTraceTimingDialog(QWidget *parent) : CDialog(parent)
{
    // Row visibility and both summaries follow this copy. LoadFromSysVars reads the variable
    // itself for its own comparison.
    PortWidth = PortWidthVar();
    setObjectName(QStringLiteral("TraceTimingDialog"));
    setWindowTitle(tr("Trace Timing"));
    resize(272, 229);
    auto *layout = new QVBoxLayout(this);
    auto *outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("frameTraceTimingOuter"));
    auto *outerLayout = new QVBoxLayout(outer);
    m_Override = new QCheckBox(tr("Override Timings"), outer);
    m_Override->setObjectName(QStringLiteral("checkBoxOverrideTimings"));
    outerLayout->addWidget(m_Override);
    auto *line = new QFrame(outer);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    outerLayout->addWidget(line);
    m_TimingFrame = new QFrame(outer);
    m_TimingFrame->setObjectName(QStringLiteral("frameTraceTiming"));
    auto *timing = new QVBoxLayout(m_TimingFrame);
    m_Identical = new QCheckBox(tr("Identical delays for all data lines"), m_TimingFrame);
    m_Identical->setObjectName(QStringLiteral("checkBoxIdenticalDelays"));
    m_Identical->setChecked(true);
    timing->addWidget(m_Identical);
    auto *delays = new QFrame(m_TimingFrame);
    delays->setObjectName(QStringLiteral("frameDelays"));
    auto *delayLayout = new QVBoxLayout(delays);
    for (int i = 0; i < LINE_COUNT; ++i) {
        m_DelayFrames[i] = new QFrame(delays);
        m_DelayFrames[i]->setObjectName(QStringLiteral("frameDelay%1").arg(i + 1));
        auto *row = new QHBoxLayout(m_DelayFrames[i]);
        row->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(tr("Delay D%1:").arg(i), m_DelayFrames[i]);
        label->setObjectName(QStringLiteral("labelDelay%1").arg(i + 1));
        m_Delays[i] = new QComboBox(m_DelayFrames[i]);
        m_Delays[i]->setObjectName(QStringLiteral("comboBoxDelay%1").arg(i + 1));
        row->addWidget(label);
        row->addWidget(m_Delays[i], 1);
        delayLayout->addWidget(m_DelayFrames[i]);
    }
    timing->addWidget(delays);
    outerLayout->addWidget(m_TimingFrame);
    layout->addWidget(outer);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    GUI_InitDialogStyle(this);

    m_Override->setEnabled(true);
    for (QComboBox *box : m_Delays) {
        FillTraceDelaySelector(box);
        connect(box, &QComboBox::currentIndexChanged, this, &CTraceTimingDialog::OnComboBoxDelayValueChanged);
    }
    // `clicked` is emitted for the user's clicks and not for setChecked(). Loading and restoring
    // can thus set the boxes without running these handlers, and for the same reason have to set
    // the state of m_TimingFrame themselves.
    connect(m_Identical, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked);
    connect(m_Override, &QCheckBox::clicked, this, &CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTraceTimingDialog::OnButtonOkClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTraceTimingDialog::OnButtonCancelClicked);
    // Selecting the delays fires the handler connected above, but UpdateDelayControls returns at
    // once while m_NotShownYet is set, so this first load copies nothing from D0 to the other
    // lines.
    LoadFromSysVars();
}

void CTraceTimingDialog::FillTraceDelaySelector(QComboBox *box)
{
    const QSignalBlocker quiet(box);
    box->clear();
    // -5000 to 5000 in steps of 50 gives 201 items; the default of 2000 ps is the one at index
    // 140. The picoseconds are stored as item data, which is what the rest of the class reads
    // back.
    for (I32 ps = DELAY_MIN_PS; ps <= DELAY_MAX_PS; ps += DELAY_STEP_PS)
        box->addItem(FormatTraceDelay(ps, true), ps);
    // The cast gives findData the integer type the items were stored with, as the constant itself
    // is an enum value.
    box->setCurrentIndex(box->findData(I32(DEFAULT_DELAY_PS)));
}

void CTraceTimingDialog::SelectDelay(QComboBox *box, I32 picoseconds)
{
    int index = box->findData(picoseconds);
    if (index < 0) {
        // A delay between or beyond the steps (from a project) is offered as it is, so that OK
        // does not replace it.
        index = 0;
        // Stops at the first item that is not smaller, which keeps the list ascending: 2025 goes
        // in at index 141, between 2000 and 2050, and 6000 goes to the end. A second call with the
        // same value finds the inserted item.
        while (index < box->count() && box->itemData(index).toInt() < picoseconds)
            ++index;
        box->insertItem(index, FormatTraceDelay(picoseconds, true), picoseconds);
    }
    box->setCurrentIndex(index);
}

void CTraceTimingDialog::LoadFromSysVars()
{
    const int width = PortWidthVar();
    I32 delays[LINE_COUNT];
    for (int i = 0; i < LINE_COUNT; ++i)
        delays[i] = DelayVar(i);
    // Lines outside the port width have no say here: with width 2 and delays {2000, 2000, 2500,
    // 2500} the box for identical delays is ticked.
    const bool equal = DelaysEqual(width, delays);
    m_Identical->setChecked(equal);
    // Delays that differ from the default tick the override even when its variable is 0. With all
    // lines at 2050 and the variable off, an unticked box would make ReadDelay report 2000 and
    // hide the stored values.
    m_Override->setChecked(OverrideVar() || !equal || delays[0] != DEFAULT_DELAY_PS);
    m_TimingFrame->setEnabled(m_Override->isChecked());
    for (int i = 0; i < LINE_COUNT; ++i)
        SelectDelay(m_Delays[i], delays[i]);
}

void CTraceTimingDialog::UpdateDelayControls()
{
    if (m_NotShownYet)
        return;
    // Width 1 shows D0 alone, width 2 adds D1, and width 4 adds D2 and D3 together. The row of D0
    // is not touched, as every width uses it.
    m_DelayFrames[1]->setVisible(PortWidth > 1);
    m_DelayFrames[2]->setVisible(PortWidth > 2);
    m_DelayFrames[3]->setVisible(PortWidth > 2);
    m_Identical->setVisible(PortWidth > 1);
    const bool identical = m_Identical->isChecked();
    for (int i = 1; i < LINE_COUNT; ++i) {
        m_DelayFrames[i]->setEnabled(!identical);
        // Selecting here emits the index signal and enters this method again. That ends by itself,
        // because a combo box emits nothing when its index stays the same, so each follower
        // settles once it holds D0's value.
        if (identical)
            SelectDelay(m_Delays[i], m_Delays[0]->currentData().toInt());
    }
}

I32 CTraceTimingDialog::ReadDelay(int line) const
{
    // The combo boxes keep their choice while the override is off; ticking it again brings the
    // chosen delays back.
    if (!m_Override->isChecked())
        return DEFAULT_DELAY_PS;
    return m_Delays[line]->currentData().toInt();
}

bool CTraceTimingDialog::IsChanged() const
{
    // Compares all four lines whatever the port width is, matching DelayArgs, which also sends all
    // four.
    for (int i = 0; i < LINE_COUNT; ++i) {
        if (ReadDelay(i) != DelayVar(i))
            return true;
    }
    return m_Override->isChecked() != OverrideVar();
}

QList<QVariant> CTraceTimingDialog::DelayArgs() const
{
    QList<QVariant> args;
    for (int i = 0; i < LINE_COUNT; ++i)
        args.append(ReadDelay(i));
    return args;
}

QStringList CTraceTimingDialog::GetCmdLines(CMD_TESTS test) const
{
    bool wanted = false;
    if (test == TEST_CURRENT_VALUES) {
        wanted = IsChanged();
    } else {
        I32 delays[LINE_COUNT];
        for (int i = 0; i < LINE_COUNT; ++i)
            delays[i] = DelayVar(i);
        const bool atDefault = DelaysEqual(PortWidthVar(), delays) && delays[0] == DEFAULT_DELAY_PS;
        // The delays tested here are those of the variables, not of the controls, while the
        // override comes from its check box. Variables at 2000 with the box unticked therefore
        // write no line.
        wanted = !atDefault || m_Override->isChecked();
    }
    if (!wanted)
        return {};
    // The line is formatted from argument values set on the action itself, so the reset has to
    // come after the text has been built.
    ACTION_SetArgValues(SET_TRACE_TIMING_ACTION, DelayArgs());
    const QString line = ACTION_FormatCall(SET_TRACE_TIMING_ACTION);
    ACTION_ResetCall(SET_TRACE_TIMING_ACTION);
    return line.isEmpty() ? QStringList() : QStringList{line};
}

QString CTraceTimingDialog::GetSummary() const
{
    if (!OverrideVar())
        return QStringLiteral("Default");
    I32 delays[LINE_COUNT];
    for (int i = 0; i < LINE_COUNT; ++i)
        delays[i] = DelayVar(i);
    if (PortWidth == 1 || (PortWidth == 2 && delays[1] == delays[0]) ||
        (PortWidth == 4 && delays[1] == delays[0] && delays[2] == delays[0] && delays[3] == delays[0]))
        return QStringLiteral("Delay ") + FormatTraceDelay(delays[0], true);
    QStringList items;
    for (int i = 0; i < PortWidth && i < LINE_COUNT; ++i)
        items.append(QStringLiteral("D%1 ").arg(i) + FormatTraceDelay(ReadDelay(i), false));
    return items.join(QStringLiteral(", "));
}

bool CTraceTimingDialog::Apply()
{
    // With the override unticked DelayArgs holds four times 2000, so switching it off also puts
    // the delays back to the default.
    if (IsChanged()) {
        const I64 result = ACTION_ExecValues(SET_TRACE_TIMING_ACTION, DelayArgs());
        if (result < 0 || !ACTION_GetError(SET_TRACE_TIMING_ACTION).isEmpty()) {
            // The delays were not taken: the override stays as it was.
            LOG_Error(tr("Trace timing not applied: %1").arg(ACTION_GetError(SET_TRACE_TIMING_ACTION)));
            return false;
        }
    }
    // Reached also when nothing had changed. It comes after the action so that a refused set of
    // delays leaves the variable alone.
    SysVar_SetValue(SysVar_GetRow(VAR_TRACE_OVERRIDE_TIMINGS), m_Override->isChecked() ? 1 : 0, false);
    return true;
}

void CTraceTimingDialog::OnComboBoxDelayValueChanged()
{
    UpdateDelayControls();
}

void CTraceTimingDialog::OnCheckBoxIdenticalDelaysClicked()
{
    UpdateDelayControls();
}

void CTraceTimingDialog::OnCheckBoxOverrideTimingsClicked()
{
    m_TimingFrame->setEnabled(m_Override->isChecked());
}

QString CTraceTimingDialog::GetPendingSummary() const
{
    if (!m_Override->isChecked())
        return QStringLiteral("Default");
    // Brings the width to one the rows can show: 0 or less becomes 1, and 3 becomes 4. Different
    // delays on two lines then read "D0 +2.00ns, D1 +2.50ns".
    const int width = PortWidth <= 1 ? 1 : PortWidth == 2 ? 2 : LINE_COUNT;
    I32 delays[LINE_COUNT];
    for (int i = 0; i < LINE_COUNT; ++i)
        delays[i] = ReadDelay(i);
    if (DelaysEqual(width, delays))
        return QStringLiteral("Delay ") + FormatTraceDelay(delays[0], true);
    QStringList items;
    for (int i = 0; i < width; ++i)
        items.append(QStringLiteral("D%1 ").arg(i) + FormatTraceDelay(delays[i], false));
    return items.join(QStringLiteral(", "));
}

void CTraceTimingDialog::OnButtonOkClicked()
{
    ResultOverride = RESULT_ACCEPTED;
    if (ApplyOnAccept) {
        Apply();
    } else {
        // Keeps the raw choices of the combo boxes, not ReadDelay's values, so that delays picked
        // before the override was unticked survive a later Cancel.
        m_HoldsPending = true;
        m_PendingOverride = m_Override->isChecked();
        for (int i = 0; i < LINE_COUNT; ++i)
            m_PendingDelays[i] = m_Delays[i]->currentData().toInt();
    }
    QDialog::accept();
}

void CTraceTimingDialog::OnButtonCancelClicked()
{
    ResultOverride = RESULT_REJECTED;
    reject();
}

void CTraceTimingDialog::reject()
{
    // Cancel and Escape alike return the controls to what the owner will apply.
    if (m_HoldsPending) {
        m_Override->setChecked(m_PendingOverride);
        m_TimingFrame->setEnabled(m_PendingOverride);
        for (int i = 0; i < LINE_COUNT; ++i)
            SelectDelay(m_Delays[i], m_PendingDelays[i]);
    } else if (!ApplyOnAccept) {
        // The owner may ask for the pending summary while this dialog is hidden, so the controls
        // go back to the variables now. With ApplyOnAccept on, this can wait for the reload in
        // showEvent.
        LoadFromSysVars();
    }
    QDialog::reject();
}

void CTraceTimingDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // Has to be cleared before UpdateDelayControls, which would otherwise return early and leave
    // the rows and the identical box as they were built.
    m_NotShownYet = false;
    // Values accepted but not yet applied differ from the variables; loading would overwrite them
    // in the controls.
    if (!m_HoldsPending)
        LoadFromSysVars();
    UpdateDelayControls();
    GUI_CenterOnParent(this);
}
