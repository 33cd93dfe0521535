#pragma once

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;

// A trace delay in nanoseconds with two decimals, "+" in front of positive values, and with
// `withBlank` a blank before "ns": 2000 gives "+2.00 ns". Independent of the user's locale.
QString FormatTraceDelay(I32 picoseconds, bool withBlank);

// "Trace Timing": the sampling delay of each trace data line, or the probe's default timing.
// The values live in system variables; OK applies them through Project.SetTraceTiming.
// GUI thread only.
class CTraceTimingDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        LINE_COUNT = 4,
        DEFAULT_DELAY_PS = 2000,
        DELAY_MIN_PS = -5000,
        DELAY_MAX_PS = 5000,
        DELAY_STEP_PS = 50,
        SET_TRACE_TIMING_ACTION = 154,
    };
    enum CMD_TESTS : int
    {
        TEST_CURRENT_VALUES, // OK: differs from the variables
        TEST_DEFAULT_VALUES, // Save to Project: differs from the defaults
    };

    explicit CTraceTimingDialog(QWidget *parent = nullptr);

    int PortWidth = 4; // data lines in use: 1, 2 or 4
    // Off when an owning dialog applies the timing with its own OK: then OK here only keeps the
    // values, and Cancel returns to those kept last.
    bool ApplyOnAccept = true;

    void LoadFromSysVars();
    void UpdateDelayControls();
    // The delay the dialog holds for line 0..3 (the default while the override is off).
    I32 ReadDelay(int line) const;
    bool IsChanged() const;
    QStringList GetCmdLines(CMD_TESTS test) const;
    QString GetSummary() const;
    // The summary of the values the controls hold.
    QString GetPendingSummary() const;
    // Runs the line of the current-value test; the override follows only when it ran.
    // False when the command could not run or failed.
    bool Apply();

    QCheckBox *GetOverrideBox() const { return m_Override; }
    QCheckBox *GetIdenticalBox() const { return m_Identical; }
    QComboBox *GetDelayBox(int line) const { return m_Delays[line]; }

public slots:
    void OnComboBoxDelayValueChanged();
    void OnCheckBoxIdenticalDelaysClicked();
    void OnCheckBoxOverrideTimingsClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillTraceDelaySelector(QComboBox *box);
    void SelectDelay(QComboBox *box, I32 picoseconds);
    QList<QVariant> DelayArgs() const;

    bool m_NotShownYet = true;
    // Accepted values not applied yet (ApplyOnAccept off): override and the four delays.
    bool m_HoldsPending = false;
    bool m_PendingOverride = false;
    I32 m_PendingDelays[LINE_COUNT] = {};
    QCheckBox *m_Override = nullptr;
    QCheckBox *m_Identical = nullptr;
    QFrame *m_TimingFrame = nullptr;
    QFrame *m_DelayFrames[LINE_COUNT] = {};
    QComboBox *m_Delays[LINE_COUNT] = {};
};
