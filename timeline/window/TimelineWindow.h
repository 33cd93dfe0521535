#pragma once

// The timeline window: Data, Power and Code panes on one horizontal time axis, with the tool bar
// of pane buttons, time scale and zoom, a legend per pane, the shared time scroll bar and the
// context menus and commands of the panes. One window per process; its view states and control
// records are module state that the painters and input handlers point into.
//
// The window builds the form and the glue; the pieces that do the work plug in through
// TimelineServices.h (input handlers, sampling windows, periodic update, graphs and legends).
// GUI thread only.

#include "foundation/SrcLoc.h"
#include "gui/Window.h"
#include "timeline/window/TimelineServices.h"

#include <QPoint>
#include <QVariant>

class CDockableWidget;
class CGraphPainter;
class CLongRangeScrollBar;
class CTimelinePainter;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class QCheckBox;
class QToolBar;
class QToolButton;

// The window's form: every widget and action by its object name.
struct TIMELINE_FORM
{
    QToolBar *toolBar = nullptr;
    QFrame *frameToolbar = nullptr;
    QToolButton *buttonShowData = nullptr, *buttonShowPower = nullptr, *buttonShowCode = nullptr;
    QComboBox *comboBoxClearEvent = nullptr, *comboBoxTimeScale = nullptr, *comboBoxPinCursor = nullptr;
    QComboBox *comboBoxAvgFilterTime = nullptr, *comboBoxAvgFilterLen = nullptr;
    QToolButton *buttonZoomOut = nullptr, *buttonZoomIn = nullptr;
    QSlider *sliderTimeScale = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *widgetData = nullptr, *widgetPower = nullptr, *widgetCode = nullptr;
    CGraphPainter *graphPainterData = nullptr, *graphPainterPower = nullptr;
    CTimelinePainter *timelinePainter = nullptr;
    CLongRangeScrollBar *scrollBarDataY = nullptr, *scrollBarPowerY = nullptr, *scrollBarCodeY = nullptr;
    QLabel *labelSetOffset = nullptr;
    CLongRangeScrollBar *scrollBarX = nullptr;
    CDockableWidget *widgetDataLegend = nullptr, *widgetPowerLegend = nullptr, *widgetCodeLegend = nullptr;
    QLabel *labelDataTitle = nullptr, *labelPowerTitle = nullptr, *labelCodeTitle = nullptr;
    QComboBox *comboBoxDataSamplingFreq = nullptr, *comboBoxPowerSamplingFreq = nullptr;
    QComboBox *comboBoxTimeStamps = nullptr;
    QCheckBox *checkBoxDrawPointsData = nullptr, *checkBoxDrawPointsPower = nullptr;
    QLabel *labelAveragePower = nullptr, *labelAveragePowerValue = nullptr;
    QLabel *labelFunctionInfo = nullptr, *labelFunctionInfoText = nullptr;
    // The legends' graph rows (filled by the graphs and legends).
    class QGridLayout *layoutDataGraphNames = nullptr, *layoutPowerGraphNames = nullptr;
    class QVBoxLayout *layoutDataGraphSelection = nullptr, *layoutPowerGraphSelection = nullptr;

    QAction *actionGraphWindowUniformSampleSpacing = nullptr, *actionGraphWindowSetOffsetToCode = nullptr;
    QAction *actionGraphWindowSetYAxisRange = nullptr, *actionGraphWindowOpenSamplingWin = nullptr;
    QAction *actionGraphWindowFitWidth = nullptr, *actionGraphWindowFitHeight = nullptr;
    QAction *actionGraphWindowGoToCursor = nullptr, *actionGraphWindowGoToTime = nullptr;
    QAction *actionGraphWindowShowLegend = nullptr, *actionGraphWindowShowToolbar = nullptr;
    QAction *actionGraphWindowAutoFitHeight = nullptr, *actionGraphWindowToggleTimeRef = nullptr;
    QAction *actionGraphWindowDrawPoints = nullptr, *actionGraphWindowSetColor = nullptr;
    QAction *actionGraphWindowShowAll = nullptr, *actionGraphWindowHideAll = nullptr;
    QAction *actionGraphWindowResetColors = nullptr, *actionGraphWindowShowGraph = nullptr;
    QAction *actionGraphWindowGotoFuncEnd = nullptr, *actionGraphWindowGotoFuncStart = nullptr;
    QAction *actionGraphWindowGotoNextFunc = nullptr, *actionGraphWindowGotoPrevFunc = nullptr;
    QAction *actionGraphWindowGotoNextExec = nullptr, *actionGraphWindowGotoPrevExec = nullptr;
    QAction *actionGraphWindowClearTimeRefs = nullptr, *actionGraphWindowGotoTimeRef = nullptr;
    QAction *actionGraphWindowAutoScroll = nullptr;
    QAction *actionGraphWindowShowData = nullptr, *actionGraphWindowShowPower = nullptr;
    QAction *actionGraphWindowShowCode = nullptr;
};

// Rows of the user-action table the timeline offers in its menus and keys.
enum TIMELINE_USER_ACTIONS : int
{
    TIMELINE_ACTION_RESET = 82,     // Timeline.Reset, "Reset timeline data"
    TIMELINE_ACTION_BP_SET = 359,   // Set breakpoint (F9)
    TIMELINE_ACTION_BP_CLEAR = 360, // Clear breakpoint (F9)
};

// The module state of the one window's panes (zero until the window is built; IsCodePane set in
// the Code pane's).
PLOT_VIEW_STATE *Timeline_GetViewState(int pane);
TIMELINE_PANE_CONTROLS *Timeline_GetPaneControls(int pane);

// Selects the combo entry whose text is the system variable's value text (exact, case-sensitive),
// when there is one; else the combo stays as it is.
void Timeline_SelectSysVarText(QComboBox *combo, int sysVarId);

class CTimelineWindow : public CWindow
{
    Q_OBJECT

public:
    // The combo-box entries the input handlers rely on by index.
    enum : int
    {
        TIME_SCALE_ENTRIES = 36, // ... "500 s / Div", "Fit Width", "Continuous"
        TIME_SCALE_LAST_DIVISION = TIME_SCALE_ENTRIES - 3,
        ZOOM_SLIDER_STEP = 85899345,
        TIME_DIVISION_DIGITS = 18, // a time division is this many "0" widths wide
        PERIODIC_UPDATE_MS = 5,
    };

    explicit CTimelineWindow(QWidget *parent = nullptr);
    ~CTimelineWindow() override;

    // The window; made without parent when there is none yet.
    static CTimelineWindow *GetInstance();
    static CTimelineWindow *FindInstance();
    // Whether the periodic update ticks now: a window exists and is shown, the update is installed
    // and it has not gone to sleep. While it does not, the samples wait for whoever else feeds the
    // curves.
    static bool IsPeriodicUpdateRunning();
    // The update sleeps while the window is shown with nothing left to draw (a halted target, every
    // sample and instruction drawn) and wakes on each cause of new work: samples or trace data, the
    // window coming into view, a change of the view, the run state. Waking a hidden window, or
    // none, does nothing.
    static void WakePeriodicUpdate();
    void SleepPeriodicUpdate();
    // The panes laid out again and repainted (their widths or the legends' changed).
    void RelayoutPanes();

    const TIMELINE_FORM &Form() const { return m_Form; }
    QObject *InputHandler(int pane) const { return m_InputHandlers[pane]; }
    // The painter pane commands act on: Code, else Data, else Power when visible; else Code.
    QWidget *GetActivePainter() const;
    QPoint ContextMenuPos() const { return m_ContextMenuPos; }
    void SetContextMenuPos(const QPoint &globalPos) { m_ContextMenuPos = globalPos; }

    // Timeline.Reset's work: samples, trace, call levels and code-profile counters are emptied.
    void ResetData();
    // The same whether or not the window exists: without one only the stores are emptied (no
    // window is made for it).
    static void ResetAllData();
    // The Code pane's picked call is dropped and the call at the cursor looked up again: the call
    // levels changed under them.
    void ForgetCodeIntervals();

    // ---- Menus and commands
    // The context menus of the panes and legends as the user gets them (the caller owns them).
    QMenu *NewPaneMenu(int pane);
    QMenu *NewLegendMenu(int pane, int row, const QString &name);
    // Asks for a time ("Go To Time"); invalid when cancelled or refused.
    QVariant GoToTimeDialog();
    // The text reader of the dialog's answer: invalid for an empty or refused text.
    static QVariant GoToTimeFromText(const QString &text);
    void ShowOffsetPrompt();

    // ---- User settings
    void SetTimePerDiv(const QString &text);
    QString GetTimePerDivText() const;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    void ConfigureUser(const CUserFile &file) override;

    // ---- CWindow
    void Clear() override {} // recorded data goes only through ResetData
    void Repaint() override;
    void SetFont(int fontId, QFont &font) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    // Defined with the periodic update (TimelinePeriodicUpdate.cpp): a loaded snapshot starts the
    // Code pane over; the status text is the focused pane's; busy while a source reads.
    void OnDebugSnapshotLoaded() override;
    QString GetStatusText() const override;
    bool IsUpdating() const override;
    // A dock tab brought forward shows the window without a show event: the Code pane is fed only
    // while the window can be seen, so the update wakes.
    void OnVisibilityChanged(bool visible) override;

    // ---- Window events (TimelineWindowEvents.cpp)
    void SetPreference(int sysVarId, I64 value) override;
    void OnSysVarChanged(int varId, I64 value) override;
    bool IsEscapeKeyOpActive() const override;
    void CancelOperation() override;
    void OnFocusChanged(QWidget *oldWidget, QWidget *newWidget) override;
    void OnDragEnter(QDragEnterEvent *event) override;
    void OnDragDrop(QDropEvent *event) override;
    void OnTimeSelected(I64 time) override;
    void OnBacktraceSelectionChanged(I64 position) override;
    void OnInstCacheUpdated() override;
    void OnProgramFileOpened(const QString &filePath) override;
    void OnRunToSymbolDone(U64 pc) override;
    // Whether the next update that brings data scrolls the view to the data's end (a run-to ended).
    bool IsScrollToEndRequested() const { return m_ScrollToEndRequested; }
    void SetScrollToEndRequested(bool on) { m_ScrollToEndRequested = on; }

public slots:
    void OnMenuActionTriggered();
    void OnPaneMenuActionTriggered(int pane, QAction *action);
    void OnComboMenuActionTriggered(QAction *action);
    void OnComboBoxSamplingFreqIdxChanged();
    void OnComboBoxTimeStampsIdxChanged();
    void OnComboBoxClearEventIdxChanged();
    void OnButtonShowPaneToggled();
    void OnButtonZoomInClicked();
    void OnButtonZoomOutClicked();
    void OnCheckBoxDrawPointsToggled();
    void OnDataSamplingSetupChanged();
    void OnPeriodicUpdateTimeout();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The division entry just finer (or coarser) than what Fit Width shows now.
    int DivisionBesideFitWidth(bool finer) const;
    void BuildForm();
    void BuildActions();
    void InitComboBoxes();
    void InitScrollBars();
    void ConnectSignals();
    // Every view change (input on the panes, their sizes, the legends' sizes, the controls) wakes
    // the update; a legend's new size also lays the panes out again (Fit Width keeps the newest
    // samples left of it).
    void WatchForViewChanges();
    void InitControls();
    void InitPainters();
    void AddWindowActions();
    void SetTimePerDivContinuous();
    QMenu *AddComboMenu(QMenu *parent, const QString &title, QComboBox *combo);
    void RefreshMenuChecks(QMenu *menu, int pane);
    int FocusedPane() const;
    void GoToTimeRef();
    CGraphPainter *GraphPainter(int pane) const;
    QWidget *Legend(int pane) const;
    // The legend (Data or Power) under a global position; -1 for none.
    int LegendPaneAt(const QPoint &globalPos) const;
    bool OnLegendActionTriggered(QAction *action);
    QCheckBox *DrawPointsBox(int pane) const;
    static void ResetStores();
    // The call levels start over with the open program's functions and are fed again.
    void RestartCallLevels();

    TIMELINE_FORM m_Form;
    QObject *m_InputHandlers[PLOT_PANE_COUNT] = {};
    QTimer *m_PeriodicUpdateTimer = nullptr;
    QObject *m_ViewChangeWatcher = nullptr;
    bool m_Shown = false; // between showEvent and hideEvent: the update may tick
    QPoint m_ContextMenuPos;
    bool m_ScrollToEndRequested = false;
};

// The trace position (1 the newest traced instruction) the Code pane's cursor stands on; 0 when the
// cursor lies after the newest instruction.
I64 Timeline_TracePositionAtTime(I64 t);
// The time the cursor takes for a trace position: the middle of that instruction.
I64 Timeline_TimeOfTracePosition(I64 position);
