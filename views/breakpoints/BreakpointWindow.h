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

#include <functional>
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

    // ---- Current items: what the actions act on, from the last selection in any window
    void SetCurrentItemsForSrcLoc(const CSrcLoc &loc);
    void SetCurrentItemsForAddr(U64 address);
    // A data breakpoint on a symbol (an expression with an address).
    void SetCurrentItemsForSymbol(const QString &expression);
    // The same under the names the other windows call.
    void SetCurrentSrcLoc(const CSrcLoc &loc) { SetCurrentItemsForSrcLoc(loc); }
    void SetCurrentAddress(U64 address) { SetCurrentItemsForAddr(address); }
    void SetCurrentSymbol(const QString &expression) { SetCurrentItemsForSymbol(expression); }
    CBreakpoint GetCurrentBP() const { return m_CurBP; }
    CWatchpoint GetCurrentWP() const { return m_CurWP; }
    TP GetCurrentTP() const { return m_CurTP; }
    // The actions' texts: short ones ("&Set") while the selection was made in this window, long
    // ones ("Set &Breakpoint") otherwise.
    void UpdateActionTexts();
    bool IsSelectionFromSelf() const { return m_SelectionFromSelf; }
    // The location texts the commands get: a source location in its unambiguous file form, else
    // "0x" and the address with every digit of the target's address size.
    static QString LongLocationText(const CSrcLoc &loc, U64 address);

    // ---- Extra actions and source edits
    // The script function, console text and message box of the breakpoint at a halt address,
    // when it is on. After a halt they run once every listener has seen the halt.
    void ExecuteExtraActions(U64 haltAddr);
    // Lines were inserted (delta > 0) or removed (delta < 0) at edit's line of a document: the
    // source breakpoints at or below it follow their lines, with all their properties. The
    // target keeps them on the code they were set on until the program is built and opened
    // again; a breakpoint on a removed line goes to the edit line.
    void OnDocumentLinesMoved(const CSrcLoc &edit, int delta);

    // The dialogs the actions open. Each gets the record to show (a copy) and the window as
    // parent; it answers whether the user accepted and leaves the edited record in place. Set by
    // the dialogs' owner; none set: the dialog's action does nothing.
    struct DIALOGS
    {
        std::function<bool(QWidget *parent, CBreakpoint &record)> EditBreakpoint;
        // `editing` false: a new data breakpoint is set; `manualLocation` gets whether the user
        // gave address and mask by hand rather than a symbol.
        std::function<bool(QWidget *parent, CWatchpoint &record, bool editing, bool *manualLocation)>
            DataBreakpoint;
        std::function<bool(QWidget *parent, TP &record, QString *locationText)> Tracepoint;
    };
    static void SetDialogs(const DIALOGS &dialogs);
    static DIALOGS GetDialogs();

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
    // Breakpoints are kept whatever the target is doing, so an empty list says so in every state.
    QString GetEmptyWindowText(DEBUG_STATES) const override { return tr("No breakpoints set"); }
    QString GetClearAllPostfix() const override;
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

    // ---- Selection from the other windows, and this window's own
    void OnInstSelected(U64 addr) override;
    void OnSrcLocSelected(const CSrcLoc &location, int type) override;
    void OnSymbolSelected(U64 symId) override;
    void OnDragEnter(QDragEnterEvent *event) override;
    void OnDragDrop(QDropEvent *event) override;
    void OnFloatingStateChanged(bool isFloating) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    // What a symbol's serial number names (the symbol windows' expression); by default nothing.
    static void SetSymbolExpressionQuery(std::function<QString(U64 symId)> query);
    // The process-wide last source location selected in any window.
    static CSrcLoc GetLastSelectedSrcLoc();

signals:
    void ContentChanged();

protected:
    void OnItemClicked(const QModelIndex &modelIndex) override;
    void OnItemActivated(const QModelIndex &modelIndex) override;

private slots:
    void OnActionSetTriggeredBP();
    void OnActionClearTriggeredBP();
    void OnActionEnableTriggeredBP();
    void OnActionDisableTriggeredBP();
    void OnActionSetTriggeredWP();
    void OnActionClearTriggeredWP();
    void OnActionEnableTriggeredWP();
    void OnActionDisableTriggeredWP();
    void OnActionEditDialogTriggeredBP();
    void OnActionSetDialogTriggeredBP();
    void OnActionClearAllTriggeredBP();
    void OnActionEditDialogTriggeredWP();
    void OnActionSetDialogTriggeredWP();
    void OnActionClearAllTriggeredWP();
    void OnActionSetStartTriggeredTP();
    void OnActionSetStopTriggeredTP();
    void OnActionClearTriggeredTP();
    void OnActionEnableTriggeredTP();
    void OnActionDisableTriggeredTP();
    void OnActionSetDialogTriggeredTP();
    void OnActionClearAllTriggeredTP();
    void OnActionSetTriggeredVC();
    void OnActionClearTriggeredVC();
    void OnActionClearAllTriggeredVC();
    void OnActionToggleViewTriggeredVC();
    void OnContextMenuVectorCatchRequested(const QPoint &pos);

private:
    QAction *MakeAction(const char *name, const char *text, const QKeySequence &key,
                        void (CBreakpointWindow::*slot)());
    // Runs a command of the command language with text arguments (empty ones dropped).
    static void RunCommand(const QString &command, QStringList arguments);
    // Enables (or disables) a form action and the user action linked to it, and shows or hides
    // it, all together.
    static void ShowAction(QAction *action, bool on);
    void UpdateBPActions();
    void UpdateWPActions();
    void UpdateTPActions();
    void UpdateVCActions();
    bool IsCurTPSet() const;
    QString CurBPLocationText() const { return LongLocationText(m_CurBP.SrcLoc, m_CurBP.Address); }
    QString CurTPLocationText() const;
    // The tracepoint the list holds at the place of `wanted` (same address, or without one the
    // same file and line); a zero record with address all ones when none.
    TP FindListedTP(const TP &wanted) const;
    // Clear, enable and disable of the current data breakpoint: by symbol or by address.
    void RunWPCommand(const char *symbolCommand, const char *dataCommand);
    // The vector-catch pane's current row; -1 when none.
    int CurrentVectorCatchRow() const;
    void SetVectorCatchBit(bool on);
    // Announces a location to the other windows (only while this window has the focus).
    void AnnounceInst(U64 address);
    void AnnounceSrcLoc(const CSrcLoc &loc);
    void OnItemClickedBP(const QModelIndex &index);
    void OnItemClickedWP(const QModelIndex &index);
    void OnItemClickedTP(const QModelIndex &index);
    // The end of every selection slot: texts and states for where the selection came from.
    void FinishSelection(bool fromSelf);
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

    // The current items (each "set" when it names a place): a code breakpoint, a data
    // breakpoint and a tracepoint; a selection sets all three.
    CBreakpoint m_CurBP;
    CWatchpoint m_CurWP;
    TP m_CurTP;
    bool m_SelectionFromSelf = false;
    QString m_LastDialogInput;
    bool m_ResendAfterDownload = false;
    QString m_LastProgramPath;
    // The record lines of the last user file read that could not be read, as they stood; they
    // are written back so that nothing of the user's is lost.
    QStringList m_UnreadLines;
};
