#pragma once

// The "Data Sampling" window: the Setup page lists the sampled expressions (type, value and
// running statistics, then an entry row) and the Samples page the stored samples; a tool bar
// picks the sampling rate. The window starts, reads and stops the device's background sampling
// and feeds what it reads into the data sample store. One window per process, made on first use.
// GUI thread only.
//
// What other parts read of it (the timeline's Data pane among them): the expression texts, row
// texts, result symbols, display formats and colours of the setup (DataSampling_GetGraphs), and
// the snapshot setup text (DataSampling_GetSetupText / DataSampling_SetSetupText).

#include "gui/ModelViewWindow.h"
#include "timeline/sampling/DataSamplingModels.h"

#include <QColor>
#include <QStringList>

class CDataSamplingModel;
class CFilterHeaderView;
class CTableWidget;
class CTreeView;
class QComboBox;
class QFrame;
class QStackedWidget;
class QTabWidget;

// One sampled expression as other windows see it.
struct DATA_SAMPLING_GRAPH
{
    QString Expression;
    int DisplayFormat = 0; // a DISPLAY_FORMAT_ value, 0 the type's own
    QColor Color;          // invalid: automatic
};

class CDataSamplingWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum : int
    {
        FORM_WIDTH = 630,
        FORM_HEIGHT = 388,
        TAB_SETUP = 0,
        TAB_SAMPLES = 1,
        SETTING_VISIBLE_TAB = 15,
        SETTING_UNIFORM_SAMPLE_SPACING = 19,
        STATUS_INTERVAL_MS = 200,
        REPAINT_INTERVAL_MS = 50,
        FIT_INTERVAL_MS = 2000,
        MAX_USER_LINES = 1000,
    };

    explicit CDataSamplingWindow(QWidget *parent = nullptr);
    ~CDataSamplingWindow() override;
    static CDataSamplingWindow *FindInstance();
    // The window, made with `parent` when there is none yet.
    static CDataSamplingWindow *GetInstance(QWidget *parent = nullptr);

    // ---- Expressions
    // Adds the texts no row has yet; each may be refused (logged). With automaticFormats, rows of
    // pointers and arrays show hexadecimal and other integers decimal.
    void AddExpressions(const QStringList &texts, bool automaticFormats);
    QStringList GetExpressionTexts() const;
    QString GetRowText(int row) const;
    const CExpression &GetExpressionAt(int row) const;
    static bool IsExpressionGraphable(const QString &text);
    CDataSamplingSetupModel *GetSetupModel() const { return m_SetupModel; }
    CDataSamplingModel *GetSampleModel() const { return m_SampleModel; }
    CTableWidget *GetSampleTable() const { return m_SampleTable; }
    QComboBox *GetRateComboBox() const { return m_RateCombo; }
    QTabWidget *GetTabWidget() const { return m_TabWidget; }
    CTreeView *GetSetupView() const { return m_SetupView; }
    CFilterHeaderView *GetFilterHeader() const { return m_FilterHeader; }
    void ShowTab(int tab);

    // ---- Sampling
    void StartSampling();
    static void StopSampling();
    void ClearSamples();
    void UpdateReadTimer();
    bool IsReadTimerActive() const;
    // Empty reads counted since the last pause or start.
    static int GetEmptyReads();

    // ---- CWindow
    QString GetName() const override;
    QString GetClearAllPostfix() const override { return QStringLiteral("expressions"); }
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QString GetStatusText() const override;
    int GetRefreshRate() const override;
    void SetRefreshRate(int freqHz) override;
    bool IsUpdating() const override;
    bool IsEscapeKeyOpActive() const override;
    bool IsFlat() const override { return true; }
    void SetFont(int fontId, QFont &font) override;
    void SetPreference(int sysVarId, I64 value) override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    QString GetUserConfigStr(const CUserFile &file) const override;
    void ConfigureUser(const CUserFile &file) override;
    void OnSysVarChanged(int varId, I64 value) override;
    void OnStartupComplete(U64 pc) override;
    void OnDebugSnapshotLoaded() override;
    void OnDragEnter(QDragEnterEvent *event) override;
    void OnDragDrop(QDropEvent *event) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnFlagChanged(U32 flag, bool value) override;
    void UpdateActions() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void OnTimeSelected(I64 time) override;
    ITEM_EDIT_RESULTS AddItem(const QString &text) override;
    ITEM_EDIT_RESULTS RemoveItem(const QString &text) override;

    // ---- Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceStartHSSDone(U32 rangeCount, U64 *ranges, int intervalUs, int intervalAgain) override;
    void OnDeviceStartHSSFailed(U32 rangeCount, U64 *ranges, int intervalUs, int intervalAgain) override;
    void OnDeviceReadHSSDone(U32 requested, int read, U8 *data) override;
    void OnDeviceReadHSSFailed(U32 requested) override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;

public slots:
    void Clear() override;
    void BackupState() override;
    void RestoreState(int doNotRestoreFlags = VIEW_STATE_ELEM_ALL) override;
    void Repaint() override;
    // The page shown announces that its data changed before the base adjusts the view.
    void OnContentChanged() override;
    void CancelOperation() override;
    void OnActionAddTriggered() override;
    void OnUpdateTimerTimeout() override;
    void OnTabIndexChanged();
    // Tab walks the focus: Setup table, Samples table, rate box, Setup table again.
    bool OnTabKeyPressed();
    void OnActionShowToolbarTriggered() override;
    void OnSampleListRowSelected(U64 row);
    void OnComboBoxSamplFreqIdxChanged(int index);
    void OnActionDataGraphAddTriggered();
    void OnActionRemoveTriggered();
    void OnReadTimerTimeout();

signals:
    void TimeSelected(I64 time);

private:
    // The part of the window that Tab leaves from: the setup view, the sample table or the rate
    // box; TAB_STOP_NONE for any other widget.
    enum TAB_STOPS : int
    {
        TAB_STOP_NONE,
        TAB_STOP_SETUP,
        TAB_STOP_SAMPLES,
        TAB_STOP_RATE,
    };
    TAB_STOPS TabStopOf(const QWidget *widget) const;
    void MoveFocusOnFrom(TAB_STOPS from);
    void BuildForm();
    void SelectRateItem(I64 value);
    void SetDefaultFormats(int count);
    bool ConfirmClearSamples() const;
    // Counts an answered read; after a halt, stops sampling once the halted value came in.
    void StopWhenHaltedValueRead(bool broughtRecords);
    void PauseOrRearmReading();

    QTabWidget *m_TabWidget = nullptr;
    QFrame *m_TabFrame = nullptr;
    QStackedWidget *m_Pages = nullptr;
    CTreeView *m_SetupView = nullptr;
    CFilterHeaderView *m_FilterHeader = nullptr;
    CTableWidget *m_SampleTable = nullptr;
    QComboBox *m_RateCombo = nullptr;
    CDataSamplingSetupModel *m_SetupModel = nullptr;
    CDataSamplingModel *m_SampleModel = nullptr;
    QAction *m_ActionRemove = nullptr;
    QAction *m_ActionGraph = nullptr;
    QTimer *m_ReadTimer = nullptr; // single shot; armed while the device samples
    bool m_Resuming = false;       // inside OnDeviceAboutToResume: the target is about to run
    QStringList m_BackedUpExpressions;
};

// ---- Services for other windows (null-safe: without the window they answer empty)

// The setup in row order.
QList<DATA_SAMPLING_GRAPH> DataSampling_GetGraphs();
CSymbol DataSampling_GetResultSymbolOfRow(int row);
// The expressions as the snapshot keeps them, and the restore of such a text (the window is made
// when needed; its expressions are replaced).
QString DataSampling_GetSetupText();
void DataSampling_SetSetupText(const QString &text);
// Writes the Samples table as CSV (the Export.DataGraphs command); false when nothing was written.
bool DataSampling_ExportSamples(const QString &path);
