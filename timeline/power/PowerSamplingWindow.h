#pragma once

// The Power Sampling window: starts and stops the probe's power trace at the rate the user picks
// (VAR_POWER_SAMPLING_SPEED), reads the samples while the target runs, stores them in the power
// stores and lists them in a sample table. Selecting a row announces its time; a time selected
// elsewhere selects the matching row. One window per process. GUI thread only.

#include "gui/Window.h"

#include <QElapsedTimer>

class CPowerSamplingModel;
class CTableWidget;
class QComboBox;
class QFrame;
class QLabel;
class QTimer;
class QToolBar;
class QVBoxLayout;

// What the window asks of the device: its state fields and the power-trace jobs. The program uses
// the real device; tests install a table of their own.
struct POWER_SAMPLING_DEVICE
{
    bool (*IsConnected)();
    bool (*IsHalted)();
    bool (*IsPowerTraceRunning)();
    // POWER_SCALE_MILLIAMPERES or POWER_SCALE_MICROAMPERES.
    U32 (*GetValueScale)();
    // Posters: 0 queued, -1 refused.
    int (*PostStart)(U32 frequencyHz);
    int (*PostStop)();
    int (*PostFlush)();
    int (*PostRead)(U32 count);
    // The probe answers with at least one power channel; null reads as yes.
    bool (*HasPowerChannels)() = nullptr;
};

class CPowerSamplingWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        SETTING_UNIFORM_SAMPLE_SPACING = 19,
        READ_INTERVAL_MS = 10,
        READ_SAMPLE_COUNT = 10000,
        REPAINT_INTERVAL_MS = 50,
        // A halted or lost target stops the reads after this many empty reads in a row, plus one.
        EMPTY_READS_TOLERATED = 2,
    };

    static constexpr const char *WINDOW_NAME = "PowerSampling";

    explicit CPowerSamplingWindow(QWidget *parent = nullptr);
    ~CPowerSamplingWindow() override;

    // The window of the process, made with `parent` on first use.
    static CPowerSamplingWindow *GetInstance(QWidget *parent = nullptr);
    static CPowerSamplingWindow *FindInstance();
    // Null restores the real device.
    static void SetDevice(const POWER_SAMPLING_DEVICE *device);
    // Writes the sample table as CSV; false when nothing was written.
    static bool ExportTable(const QString &path);
    // Switches the moving average (0 off) for the timeline's menu: through the window's model when
    // there is a window, so that its table gains or loses the average column.
    static void SetAverageLength(I32 n);
    // Serves the timeline's Power pane (TIMELINE_SAMPLING_SERVICES); the other panes stay with
    // whoever serves them. Called once at start-up.
    static void RegisterTimelineServices();

    CTableWidget *GetTable() const { return m_Table; }
    CPowerSamplingModel *GetModel() const { return m_Model; }
    QComboBox *GetFrequencyComboBox() const { return m_ComboBoxFrequency; }
    QTimer *GetReadTimer() const { return m_ReadTimer; }
    QLabel *GetNoChannelsLabel() const { return m_LabelNoChannels; }
    // Connected to a probe that measures no power: the window says so and the timeline's Power
    // pane has no channel to list.
    static bool ProbeHasNoPowerChannels();

    // CWindow
    int GetRefreshRate() const override;
    QString GetStatusText() const override;
    bool IsUpdating() const override { return m_Updating; }
    bool IsEscapeKeyOpActive() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    bool Export(const QString &filePath, QString &errorMsg) override;

    // Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceStartPowerTraceDone(U32 channelMask, int returnCode, U32 refSelect, U32 enableCond) override;
    void OnDeviceStartPowerTraceFailed(U32 channelMask, U32 samplingHz, U32 refSelect,
                                       U32 enableCond) override;
    void OnDeviceReadPowerTraceDone(U32 requested, int read, U64 *samples) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;

public slots:
    void Clear() override;
    void CancelOperation() override;
    void Repaint() override;
    void SetRefreshRate(int freqHz) override;
    void SetFont(int fontId, QFont &font) override;
    void SetPreference(int sysVarId, I64 value) override;
    void OnReadTimerTimeout();
    void OnSampleListRowSelected(U64 row);
    void OnActionShowToolbarTriggered() override;
    void OnSamplingFreqMenuActionTriggered(QAction *action);
    void OnComboBoxSamplFreqIdxChanged(int index);
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnTimeSelected(I64 time) override;
    void OnDebugSnapshotLoaded() override;
    void OnSysVarChanged(int varId, I64 value) override;
    void OnStartupComplete(U64 pc) override;

private:
    void BuildForm();
    // Starts power trace when the target runs after start-up with a rate chosen and the trace idle.
    void StartPowerTraceWhenAllowed();
    void StopPowerTrace();
    // Reads follow each other while the device is connected and a rate is chosen; else idle.
    void ArmReadTimer();
    void StopReading();
    void SelectSpeedEntry(U64 speed);
    // The rows and the status text catch up with the samples stored.
    void ShowNewSamples();
    // Shows or hides the notice that the connected probe measures no power.
    void UpdateNoChannelsNotice();

    QWidget *m_CentralWidget = nullptr;
    QVBoxLayout *m_Layout = nullptr;
    QFrame *m_FrameToolBar = nullptr;
    QToolBar *m_ToolBar = nullptr;
    QLabel *m_LabelFrequency = nullptr;
    QComboBox *m_ComboBoxFrequency = nullptr;
    QLabel *m_LabelNoChannels = nullptr; // above the table; shown while the probe has no channel
    CTableWidget *m_Table = nullptr;
    CPowerSamplingModel *m_Model = nullptr; // child of the window
    QTimer *m_ReadTimer = nullptr;          // child of the window; signals blocked while idle
    bool m_Updating = false;                // the read timer is armed
    int m_EmptyReads = 0;                   // reads in a row that brought nothing
    bool m_RepaintPending = false;          // samples stored since the last repaint
    QElapsedTimer m_SinceRepaint;           // invalid until samples first repainted the window
};
