#pragma once

// The "Break & Tracepoints" window: the user's code breakpoints, data breakpoints and tracepoints
// in one tree (source breakpoints with their derived address breakpoints as children) above the
// vector-catch pane. It owns the breakpoint store and its bookkeeping, keeps the target's lists
// in step with the user's records over a debug session (sent after the download, or at once when
// attaching), judges conditional halts, and keeps every breakpoint as a line of the user file.
// One window per process, created on first use. GUI thread only.

#include "gui/ModelViewWindow.h"
#include "views/breakpoints/BreakpointBook.h"
#include "views/breakpoints/BreakpointJudge.h"
#include "views/breakpoints/BreakpointsDataModel.h"
#include "views/breakpoints/VectorCatchDataModel.h"

#include <QIcon>

#include <memory>

class QAction;
class QSplitter;

class CBreakpointWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum : int
    {
        USER_SETTING_VECTOR_CATCH_MASK = 29,
        SPLITTER_FACTOR = 10000,   // position = upper pane + 10000 x lower pane
        SPLITTER_DEFAULT = 500050, // equal panes
        SPLITTER_NO_VECTOR_CATCH = 100,
        SESSION_SAVE_BREAKPOINTS = 0x8, // the session-save bit that keeps the file's own lines
    };

    static CBreakpointWindow *GetInstance();
    static CBreakpointWindow *FindInstance();
    // Deletes the window (tests and quit).
    static void DestroyInstance();
    // The state icon of the code breakpoint at an address, as the side bars draw it (on or
    // disabled); a null icon when no breakpoint is set there or no window exists. For the views
    // that mark breakpoints in their rows (the call stack).
    static QIcon GetStateIconAt(U64 address);

    explicit CBreakpointWindow(QWidget *parent = nullptr);
    ~CBreakpointWindow() override;

    CBreakpointBook &GetBook() { return *m_Book; }
    CBreakpointsDataModel *GetBreakpointsModel() const { return m_Model; }
    CVectorCatchDataModel *GetVectorCatchModel() const { return m_VcModel; }
    CTreeView *GetVectorCatchView() const { return m_VcView; }

    // Rebuilds both lists from the device and brings the actions and the code views up to date.
    void RefreshAll();
    // Everything to the target: code breakpoints, data breakpoints, tracepoints, vector catches.
    void ResendAll();
    // Every record set again after the same program file was opened again (a rebuild).
    void ReresolveAll();

    // ---- Current items: what the keys act on
    void SetCurrentSrcLoc(const CSrcLoc &loc);
    void SetCurrentAddress(U64 address);
    // A data breakpoint on a symbol (an expression with an address).
    void SetCurrentSymbol(const QString &expression);
    CBreakpoint GetCurrentBP() const { return m_CurBP; }
    CWatchpoint GetCurrentWP() const { return m_CurWP; }

    // The splitter position: upper pane + 10000 x lower pane.
    void SetSplitterPos(int value);
    int GetSplitterPos() const;
    // Hiding collapses the vector-catch pane; showing gives both panes an equal share and
    // makes a vector catch current when none is.
    void ShowVectorCatchPane(bool show);

    // ---- CWindow
    QString GetName() const override;
    bool IsUpdating() const override;
    void Clear() override;
    void UpdateActions() override;
    bool IsFlat() const override;
    bool IsEmpty() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    QString GetUserConfigStr(const CUserFile &file) const override;
    void ConfigureUser(const CUserFile &file) override;
    void OnProgramFileOpened(const QString &filePath) override;
    void OnProgramFileDownloaded(const QString &filePath) override;
    void OnPluginLoaded(const QString &filePath, int type) override;
    void OnSysVarChanged(int varId, I64 value) override;

    // ---- Device events
    void OnDeviceJobProcessed(DEVICE_JOB *job) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceEndDownloadFailed(const char *filePath, DOWNLOAD_MODES mode, int errorCode) override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceWPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnDeviceWriteAccess(bool isRegAccess) override;

    // The lines the window writes for its records, in order (code, data, trace).
    QStringList GetRecordLines() const;

signals:
    void ContentChanged();

protected:
    void OnItemClicked(const QModelIndex &modelIndex) override;

private slots:
    void OnActionSetTriggeredBP();
    void OnActionClearTriggeredBP();
    void OnActionEnableTriggeredBP();
    void OnActionDisableTriggeredBP();
    void OnActionSetTriggeredWP();
    void OnActionClearTriggeredWP();
    void OnActionEnableTriggeredWP();
    void OnActionDisableTriggeredWP();
    void OnActionClearAllTriggeredBP();
    void OnActionClearAllTriggeredWP();
    void OnActionSetStartTriggeredTP();
    void OnActionSetStopTriggeredTP();
    void OnActionClearTriggeredTP();
    void OnActionEnableTriggeredTP();
    void OnActionDisableTriggeredTP();
    void OnActionClearAllTriggeredTP();
    void OnActionSetTriggeredVC();
    void OnActionClearTriggeredVC();
    void OnActionClearAllTriggeredVC();
    void OnActionToggleViewTriggeredVC();
    void OnActionEditDialogTriggeredBP();
    void OnActionSetDialogTriggeredWP();
    void OnActionEditDialogTriggeredWP();
    void OnActionSetDialogTriggeredTP();
    void OnCurrentRowChanged(const QModelIndex &current);

private:
    QAction *MakeAction(const char *name, const char *text, const QKeySequence &key,
                        void (CBreakpointWindow::*slot)());
    void SetBPState(int state);
    void SetWPState(int state);
    // The tracepoint at the current code location set (with `operation` when there is none
    // yet), enabled, disabled or cleared (BP_STATE_OFF).
    void SetTPState(int operation, int state);
    // The current code location as a tracepoint's location text; "" when there is none.
    QString CurrentTPLocationText() const;
    // The vector-catch pane's current row; -1 when none.
    int CurrentVectorCatchRow() const;
    void SetVectorCatchBit(bool on);
    // The current items again from the store (a rebuild may have changed their records).
    void UpdateCurrentItems();
    // Logs every data breakpoint the device holds with an error, by the error's text; repeated
    // at every refresh while the device keeps the error.
    void LogDataBreakpointErrors();
    // Each reads one line of its kind; the reason it could not be read, or "" (also for a line
    // of no record kind).
    QString ReadBreakpointLine(const QString &line);
    QString ReadRecordLine(const QString &line);
    int DefaultBPType() const;

    QSplitter *m_Splitter = nullptr;
    CTreeView *m_View = nullptr;
    CBreakpointsDataModel *m_Model = nullptr;
    CTreeView *m_VcView = nullptr;
    CVectorCatchDataModel *m_VcModel = nullptr;
    std::unique_ptr<CBreakpointBook> m_Book;
    std::unique_ptr<CBreakpointJudge> m_Judge;

    // The window's actions, one per user-action row 359 to 386 (owned by the window).
    QAction *m_ActionSetBP = nullptr;
    QAction *m_ActionClearBP = nullptr;
    QAction *m_ActionEnableBP = nullptr;
    QAction *m_ActionDisableBP = nullptr;
    QAction *m_ActionEditDialogBP = nullptr;
    QAction *m_ActionSetDialogBP = nullptr;
    QAction *m_ActionClearAllBP = nullptr;
    QAction *m_ActionSetWP = nullptr;
    QAction *m_ActionClearWP = nullptr;
    QAction *m_ActionEnableWP = nullptr;
    QAction *m_ActionDisableWP = nullptr;
    QAction *m_ActionEditDialogWP = nullptr;
    QAction *m_ActionSetDialogWP = nullptr;
    QAction *m_ActionClearAllWP = nullptr;
    QAction *m_ActionSetStartTP = nullptr;
    QAction *m_ActionSetStopTP = nullptr;
    QAction *m_ActionClearStartTP = nullptr;
    QAction *m_ActionClearStopTP = nullptr;
    QAction *m_ActionEnableStartTP = nullptr;
    QAction *m_ActionEnableStopTP = nullptr;
    QAction *m_ActionDisableStartTP = nullptr;
    QAction *m_ActionDisableStopTP = nullptr;
    QAction *m_ActionSetDialogTP = nullptr;
    QAction *m_ActionClearAllTP = nullptr;
    QAction *m_ActionSetVC = nullptr;
    QAction *m_ActionClearVC = nullptr;
    QAction *m_ActionClearAllVC = nullptr;
    QAction *m_ActionToggleViewVC = nullptr;

    CBreakpoint m_CurBP;
    CWatchpoint m_CurWP;
    bool m_CurIsData = false; // the keys act on m_CurWP rather than m_CurBP
    bool m_ResendAfterDownload = false;
    QString m_LastProgramPath;
    // The record lines of the last user file read that could not be read, as they stood; they
    // are written back so that nothing of the user's is lost.
    QStringList m_UnreadLines;
};
