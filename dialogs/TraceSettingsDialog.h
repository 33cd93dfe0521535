#pragma once

#include "device/DeviceEventListener.h"
#include "dialogs/TraceTimingDialog.h"
#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;

// "Trace Settings": trace source, port width and timing, clocks, the instruction limit and the
// SWO speeds. The values live in system variables; the dialog never writes one itself: OK runs
// one command per changed value, Save to Project writes the values that differ from their
// defaults into the project file. GUI thread only.
class CTraceSettingsDialog : public CDialog, public CDeviceEventListener
{
    Q_OBJECT

public:
    // The items of the source selector, in the order of the source variable's choices.
    enum TRACE_SOURCES : int
    {
        SOURCE_NONE = 0,
        SOURCE_TRACE_PINS = 1,
        SOURCE_TRACE_BUFFER = 2,
        SOURCE_SWO = 3,
    };
    // The pages of the stacked widget (not in the order of the sources).
    enum TRACE_PAGES : int
    {
        PAGE_NONE = 0,
        PAGE_TRACE_PORT = 1,
        PAGE_SWO = 2,
        PAGE_BUFFER = 3,
    };
    enum : int
    {
        EDIT_PREFERENCE_ACTION = 21,
        EDIT_SYSVAR_ACTION = 22,
        CONFIG_SWO_ACTION = 137,
        SET_TRACE_SOURCE_ACTION = 152,
        SET_TRACE_PORT_WIDTH_ACTION = 153,
        MAX_SWO_SPEEDS = 10,
        SWO_CPU_CLOCK_MAX = 2147483646,
        INVALID_SPEED = -1, // an SWO frequency text that is no speed
    };

    explicit CTraceSettingsDialog(QWidget *parent = nullptr);

    // The command lines for the values that differ from the variables (TEST_CURRENT_VALUES) or
    // from their defaults (TEST_DEFAULT_VALUES). False, with the reason, when a text cannot be read.
    bool BuildCmdLines(CTraceTimingDialog::CMD_TESTS test, QStringList *lines, QString *error) const;
    // Runs the lines of the current-value test and the pending timing; false (nothing run) when a
    // value cannot be read.
    bool Apply();

    CTraceTimingDialog *GetTimingDialog() const { return m_Timing; }
    QComboBox *GetSourceBox() const { return m_Source; }
    QStackedWidget *GetPages() const { return m_Pages; }
    QComboBox *GetPortWidthBox() const { return m_PortWidth; }
    QLineEdit *GetMaxInstCountEdit() const { return m_MaxInstCount; }
    QLineEdit *GetCpuClockEdit() const { return m_CpuClock; }
    QLineEdit *GetBufferCpuClockEdit() const { return m_BufferCpuClock; }
    QCheckBox *GetQemuExecLogBox() const { return m_QemuExecLog; }
    QLineEdit *GetTimingSummary() const { return m_TimingSummary; }
    QCheckBox *GetTimestampsBox() const { return m_Timestamps; }
    QCheckBox *GetSwoTimestampsBox() const { return m_SwoTimestamps; }
    QCheckBox *GetAutoCpuClockBox() const { return m_AutoCpuClock; }
    QCheckBox *GetAutoSwoClockBox() const { return m_AutoSwoClock; }
    QSpinBox *GetSwoCpuClockBox() const { return m_SwoCpuClock; }
    QComboBox *GetSwoClockBox() const { return m_SwoClock; }
    QLabel *GetErrorLabel() const { return m_Error; }

    void OnDeviceMeasureCoreSpeedDone(U32 coreClockHz) override;
    void OnDeviceGetCompatibleSWOSpeedsDone(U32 cpuHz, U32 itemCount, U32 *speeds) override;

public slots:
    void OnComboBoxTraceSourceIndexChanged();
    void OnComboBoxTracePortWidthIndexChanged();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnButtonSaveToProjectClicked();
    void OnButtonTraceTimingClicked();
    void OnSpinBoxCPUClockValueChanged();
    void OnActionAutoSelectSWOSpeedTriggered();
    void OnActionAutoSelectCpuSpeedTriggered();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void Load();
    void UpdateSwoControls();
    void RequestSwoSpeeds(U32 cpuHz);
    void SelectSwoSpeed(I64 speed);
    bool HasSwoCapability() const;
    int ReadPortWidth() const;
    I32 ReadSwoCpuClock() const;
    I32 ReadSwoSpeed() const;
    // The value of a number text; the loaded value while the text is the one loaded, so that a
    // rounded display does not change the variable. False when the text is no number.
    bool ReadCount(U64 *value) const;
    U64 ReadCpuClock(int source) const;

    CTraceTimingDialog *m_Timing = nullptr;
    QComboBox *m_Source = nullptr;
    QStackedWidget *m_Pages = nullptr;
    QCheckBox *m_Timestamps = nullptr;
    QLineEdit *m_CpuClock = nullptr;
    QComboBox *m_PortWidth = nullptr;
    QLineEdit *m_MaxInstCount = nullptr;
    QLineEdit *m_TimingSummary = nullptr;
    QToolButton *m_TimingButton = nullptr;
    QCheckBox *m_SwoTimestamps = nullptr;
    QCheckBox *m_AutoCpuClock = nullptr;
    QSpinBox *m_SwoCpuClock = nullptr;
    QCheckBox *m_AutoSwoClock = nullptr;
    QComboBox *m_SwoClock = nullptr;
    QLineEdit *m_BufferCpuClock = nullptr;
    // The QEMU probe traces from QEMU's execution log (a preference, applied at every connect).
    QCheckBox *m_QemuExecLog = nullptr;
    QLabel *m_Error = nullptr;

    // The texts shown at load with the exact values behind them.
    QString m_LoadedCountText;
    U64 m_LoadedCount = 0;
    QString m_LoadedClockText;
    U64 m_LoadedClock = 0;
    // Device answers are taken only for the dialog's own latest request: a measurement while the
    // CPU Auto box is checked, and the speed list for the CPU clock last asked about.
    bool m_MeasurePending = false;
    bool m_SpeedsPending = false;
    U32 m_SpeedsRequestHz = 0;
    // The timing dialog was accepted: its values are applied with this dialog's OK.
    bool m_TimingAccepted = false;
};
