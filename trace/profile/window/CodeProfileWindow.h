#pragma once

// The Code Profile window: the code-profile tree (files, functions, lines, instructions) with load
// and coverage columns, its include and exclude filters (commands, dialogs, check boxes, actions),
// the exclusion of trailing NOPs from coverage, the reset of the counters, and the live update
// while the target runs with instruction trace. One per process; its model, filter command log
// and live-update state are module state, so that commands, the export and the timeline's reset
// reach them without a window.
//
// Files: CodeProfileWindow.cpp (form, actions, settings, menus, items, export), CodeProfileWindowFilters.cpp
// (filter commands, dialogs, trailing NOPs, reset), CodeProfileWindowLive.cpp (live update).
// GUI thread only.

#include "gui/ModelViewWindow.h"
#include "trace/profile/CodeProfileFilters.h"
#include "trace/profile/export/CodeProfileExport.h"
#include "trace/profile/window/CodeProfileFilterDialog.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

class CCodeProfileDataModel;
class CCodeProfileItem;

// User-action ids of the filter and reset commands the window carries out, and of the export
// command its export action runs.
enum CP_COMMAND_IDS : int
{
    CP_ACTION_EXPORT_CODE_PROFILE = 235,
    CP_ACTION_PROFILE_EXCLUDE = 247,
    CP_ACTION_PROFILE_INCLUDE = 248,
    CP_ACTION_PROFILE_RESET = 249,
    CP_ACTION_COVERAGE_EXCLUDE = 250,
    CP_ACTION_COVERAGE_INCLUDE = 251,
    CP_ACTION_COVERAGE_EXCLUDE_NOPS = 252,
};

// What the live update asks of the device; tests put a fake in place of the real one.
struct CP_LIVE_DEVICE
{
    bool (*IsConnected)() = nullptr;
    bool (*IsHalted)() = nullptr;
    bool (*IsTraceStarted)() = nullptr;
    // The probe computes instruction statistics itself (streaming trace).
    bool (*HasStreamingTrace)() = nullptr;
    // Posts the statistics read of [start, end) pairs: 0 when posted, negative when not.
    int (*PostReadInstStats)(U32 count, const U64 *ranges) = nullptr;
};

// The window's filter rules, for an export that shows what the window shows.
class CCodeProfileWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum : int
    {
        FORM_WIDTH = 252,
        FORM_HEIGHT = 240,
        UPDATE_INTERVAL_MS = 100,
        READ_INTERVAL_MS = 5,
        PROCESS_INTERVAL_MS = 100,
        // Statistics reads that bring nothing new while halted before reading stops.
        UNCHANGED_READS_TO_STOP = 3,
        // Whole milliseconds the status text's run time is cut to.
        RUN_TIME_STEP_MS = 100,
        // User-setting ids that follow the base's.
        SETTING_GROUP_BY_FILES = 31,
        SETTING_SORT_RESPECTS_FILTERS = 32,
        SETTING_PARENT_RELATIVE_LOAD = 33,
    };

    explicit CCodeProfileWindow(QWidget *parent = nullptr);
    ~CCodeProfileWindow() override;
    static CCodeProfileWindow *FindInstance();

    // ---- Module state
    // The window's model; null before the window is made.
    static CCodeProfileDataModel *GetDataModel();
    static CP_EXPORT_FILTERS GetFilters();
    // The filter commands carried out, as command lines, oldest first.
    static QStringList GetFilterLog();
    // Counters, statistics and run time back to zero (no question asked).
    static void ClearData();
    // Milliseconds the target ran with the window's run-time measurement.
    static U64 GetRunTimeMs();
    static void SetLiveDevice(const CP_LIVE_DEVICE *device); // null: the real device

    // ---- Filters
    // Addresses of the trailing NOPs of the program's functions (CodeProfileNops).
    static QList<U64> FindTrailingNOPs();
    // Runs the include or exclude dialog with a preset pattern and returns its request.
    CP_FILTER_REQUEST RunFilterDialog(int mode, const QString &pattern);
    QAction *GetAction(const char *objectName) const;
    // The current row (the static empty row when none).
    CCodeProfileItem *GetCurrentItem() const;

    // ---- Live update
    static bool CanReadInstStats();
    static void PostReadInstStats();
    static void UpdateRunTime();
    void ProcessLiveData();
    static int GetUnchangedReads();

    // ---- CWindow
    void Init() override;
    void Clear() override;
    void SetFont(int fontId, QFont &font) override;
    void SetPreference(int sysVarId, I64 value) override;
    void Update(U64 newPC, U8 statusPC) override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QString GetEmptyWindowButtonText(DEBUG_STATES state) const override;
    QString GetStatusText() const override;
    bool IsEmpty() const override;
    bool IsUpdating() const override;
    bool IsFlat() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    void OnDebugSnapshotLoaded() override;
    void OnProjectFileOpened(const QString &fileName) override;
    void OnInstCacheUpdated() override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnEmptyWindowButtonClicked() override;
    void UpdateActions() override;
    void OnItemClicked(const QModelIndex &modelIndex) override;
    void OnItemActivated(const QModelIndex &modelIndex) override;
    // The export dialog with the window's filters; its choices run Export.CodeProfile.
    void OnActionExportTriggered() override;
    void ShowContextMenu(const QPoint &pos) override;

    // ---- Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceReadInstStatsDone(U32 rangeCount, U64 *ranges, int valueCount, U64 totalFetches,
                                   U64 totalNotExec, void *fetchStats, void *skipStats) override;
    void OnDeviceReadInstTraceCoverage(const INST_TRACE_READ_COVERAGE &coverage) override;
    void OnDeviceReadInstTraceDone(U32 requested, int read, int lastHaltReason, int haltedSinceLastRead,
                                   U64 *pcs, void *timeStamps, int timeStampCount) override;

public slots:
    void OnActionFileOpenTriggered();
    void OnActionShowFiltersTriggered();
    void OnActionGroupBySrcFileTriggered();
    void OnActionResetTriggered();
    void OnActionRemoveAllFiltersTriggered();
    void OnActionSortWithFilterTriggered();
    void OnActionParentRelativeLoadTriggered();
    void OnActionShowProfileInSrcTriggered();
    void OnActionShowProfileInDasmTriggered();
    void OnActionToggleFiltersTriggered();
    void OnActionExcludeDialogTriggered();
    void OnActionIncludeDialogTriggered();
    void OnActionExcludeFromLoadTriggered();
    void OnActionExcludeFromCovTriggered();
    void OnActionProfileExcludeTriggered();
    void OnActionProfileIncludeTriggered();
    void OnActionProfileResetTriggered();
    void OnActionCoverageExcludeTriggered();
    void OnActionCoverageExcludeNOPsTriggered();
    void OnActionCoverageIncludeTriggered();
    void ClearDataWithNotification();
    void OnTableColFilteredEdited(int column);
    void OnUpdateTimerTimeout() override;
    void OnItemAboutToExpand(const QModelIndex &viewIndex, bool &expand) override;

private:
    void BuildActions();
    void AddActionsTo(QWidget *widget);
    void SetModelFlag(U32 flag, bool on);
    void ReapplySort();
    // A filter command: the pattern argument of the action, or the dialog when it is empty.
    void RunFilterCommand(int actionId, bool include, CP_FILTER_KIND kind);
    void RunFilterDialogCommands(bool include);
    void ExcludeFromOne(QAction *action, CP_FILTER_KIND kind, int excludeId, int includeId);
    bool IsExcluded(CCodeProfileItem *item, CP_FILTER_KIND kind) const;
    static void ClearFilterLog();
    static void AppendToFilterLog(int actionId);

    CTreeView *m_TreeView = nullptr;
    QList<QAction *> m_Actions; // the form's actions, in form order
};
