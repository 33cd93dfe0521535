#pragma once

#include "device/DeviceEventListener.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/model/ProgramModel.h"
#include "program/reader/handles/SymHandle.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <type_traits>

class CDockWindow;
class CStopPaintWatch;
class CSymbol;
class CUserFile;
class QAction;
class QActionGroup;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QGestureEvent;
class QLabel;
class QPinchGesture;
class QPushButton;

// Behaviour bits of a window.
enum WINDOW_FLAGS : U32
{
    WINDOW_FLAG_ACTIVATE_ON_HALT = 0x0001,
    WINDOW_FLAG_EDITABLE_INACTIVE = 0x0002,
    WINDOW_FLAG_CLEAR_WHEN_HIDDEN = 0x0004,
    WINDOW_FLAG_CLEAR_ON_DISCONNECT = 0x0008,
    WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE = 0x0010,
    WINDOW_FLAG_CONTENTS_MODIFIABLE = 0x0020,
    WINDOW_FLAG_CONFIRM_CLEAR = 0x0040,
    WINDOW_FLAG_FIT_ON_EXPAND = 0x0080,
    WINDOW_FLAG_FIT_ON_COLLAPSE = 0x0100,
    WINDOW_FLAG_FILTER_BAR = 0x0200,
    WINDOW_FLAG_TOTAL_VALUE_BAR = 0x0400,
    WINDOW_FLAG_TOOL_BAR = 0x0800,
    WINDOW_FLAG_LOCAL_SCOPE = 0x1000,
    WINDOW_FLAG_NUMBER_DUPLICATE_KEYS = 0x2000,
    WINDOW_FLAG_ENTRY_ROW = 0x4000,
    WINDOW_FLAGS_INITIAL =
        WINDOW_FLAG_CLEAR_WHEN_HIDDEN | WINDOW_FLAG_CLEAR_ON_DISCONNECT | WINDOW_FLAG_CONFIRM_CLEAR,
};

// The argument of the empty-window texts.
enum DEBUG_STATES : int
{
    DEBUG_STATE_RUNNING = 1,
    DEBUG_STATE_HALTED = 2,
    DEBUG_STATE_DISCONNECTED = 3,
};

// When a halt refreshes a window.
enum WINDOW_UPDATE_POLICIES : int
{
    UPDATE_WHEN_VISIBLE = 0,
    UPDATE_WHEN_OPEN = 1,
    UPDATE_ALWAYS = 2,
};

// What a window needs of the main window and of the user actions, layers above this one;
// app/main.cpp fills the table at start-up. Empty entries fall back to the window's own
// handling (tests run without the upper layers).
struct GUI_WINDOW_SERVICES
{
    // Runs a window command ("Window.SetDisplayFormat", "Window.Clear", "Window.Export",
    // "Window.Close") with its text arguments through the user-action table; the result, -1
    // when it did not run.
    I64 (*ExecCommand)(const QString &command, const QStringList &args) = nullptr;
    // Debug log lines of the windows.
    void (*LogDebug)(const QString &text) = nullptr;
};
void GUI_SetWindowServices(const GUI_WINDOW_SERVICES &services);
const GUI_WINDOW_SERVICES &GUI_GetWindowServices();
// Carries a window command out on the window it names, without the user-action table:
// what ExecCommand does until the command layer takes it over. -1 for an unknown window or
// command.
I64 GUI_RunWindowCommand(const QString &command, const QStringList &args);
// Asks whether to clear, with the text of the action and the clear-all postfix of the window
// that holds it ("Clear" and none without an action). MSGBOX_YES to go on.
int MsgBox_ConfirmClearWindow(QAction *action);

// The base of every debug window: identity, state, the refresh after a halt for the current
// PC only, activation, the empty-window placeholder, the common actions and the neutral hooks
// the windows override. Hosted in a CDockWindow. GUI thread only.
class CWindow : public QMainWindow, public CDeviceEventListener
{
    Q_OBJECT

public:
    enum : int
    {
        DEACTIVATE_DELAY_MS = 500,
        USER_SETTING_COUNT = 100,
        FORM_SIZE = 278,
        DEFAULT_SIZE_HINT = 300,
        TOOLBAR_HEIGHT_EXTRA = 9,
        SCROLL_FAR = 65535,
    };

    CWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWindow() override;

    // ---- Static helpers
    // Connects the signal to the slot; an action's triggered() is wrapped by the window's
    // ActionTriggered (before) and ActionPerformed (after).
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    static void ConnectAction(CWindow *window, Sender *sender, Signal signal, Receiver *target, Slot slot)
    {
        if constexpr (std::is_base_of_v<QAction, Sender>) {
            if constexpr (std::is_same_v<Signal, decltype(&QAction::triggered)>) {
                if (signal == &QAction::triggered && window) {
                    QObject::connect(sender, &QAction::triggered, window, &CWindow::OnActionTriggered);
                    QObject::connect(sender, signal, target, slot);
                    QObject::connect(sender, &QAction::triggered, window, &CWindow::OnActionPerformed);
                    return;
                }
            }
        }
        QObject::connect(sender, signal, target, slot);
    }
    static void AddMenuSeparator(QWidget *menuOrToolBar, const QString &text);
    static CWindow *GetParentWindow(QWidget *widget);
    static CWindow *GetChildWindow(QWidget *widget);
    // The debug window whose focus a focused widget is: the window it holds (a dock) or lies in;
    // null for none and for the main window's own widgets.
    static CWindow *GetWindowOfFocus(QWidget *widget);
    static QString ResolveAliasName(const QString &text);
    static bool IsPCCurrent(U64 pc);
    // The window of that name (or an older name) among all windows; null when none.
    static CWindow *FindWindow(const QString &name);

    void AddDisplayFormatMenu(QMenu *menu);
    void UpdateToolBarHeight();
    QString GetDefaultExportPath() const;
    CDockWindow *GetDock() const;
    void SetUpdatePolicy(int policy) { m_UpdatePolicy = policy; }
    int GetUpdatePolicy() const { return m_UpdatePolicy; }
    void SetToolBar(QWidget *toolBar) { m_ToolBar = toolBar; }
    QWidget *GetToolBar() const { return m_ToolBar; }
    QString GetProgramFilePath() const { return m_ProgramFilePath; }
    int GetConfiguredUserSetting(int id) const
    {
        return id >= 0 && id < USER_SETTING_COUNT ? m_UserSettings[id] : 0;
    }
    void SetConfiguredUserSetting(int id, int value)
    {
        if (id >= 0 && id < USER_SETTING_COUNT)
            m_UserSettings[id] = value;
    }
    // The actions of the form, by object name ("actionWinClear"); null for another name.
    QAction *GetFormAction(const QString &objectName) const;
    // The halt refresh shared by the halt, reset, step and execution-point handlers.
    void RefreshForHalt(U64 newPC, U8 statusPC, bool logStale);
    void OnDeviceJobProcessed(DEVICE_JOB *job) override;
    // Whether windows note when they paint each stop (off by default: a measurement of how soon
    // the windows show a stop turns it on before the first stop; the product never watches its
    // paints). GUI thread only.
    static void SetStopPaintsWatched(bool watched);
    // The last stop whose state this window painted (the serial of its stop report, see
    // CDeviceEventWorker::GetStopSerial; 0 before the first) and when (steady clock, ns); 0 while
    // stop paints are not watched.
    U64 GetPaintedStopSerial() const;
    I64 GetPaintedStopNs() const;
    // Whether the window still works on showing the last stop it took: its own reads of
    // target data are pending or IsUpdating. Windows with deferred work of their own add it.
    virtual bool IsStopRefreshPending() const;

    virtual void UpdateActions();

    // ---- The window's line in the user file (WindowUserFile.cpp)
    // Ids of the base window's settings; they index the configured values too.
    enum USER_SETTINGS : int
    {
        USER_SETTING_OPEN_WINDOW = 0,
        USER_SETTING_DOCK_AREA = 1,
        USER_SETTING_X = 2,
        USER_SETTING_Y = 3,
        USER_SETTING_W = 4,
        USER_SETTING_H = 5,
        USER_SETTING_TAB_POS = 6,
        USER_SETTING_TOP_OF_STACK = 7,
        USER_SETTING_FILTER_BAR = 8,
        USER_SETTING_TOTAL_VALUE_BAR = 9,
        USER_SETTING_DISPLAY_FORMAT = 14,
        USER_SETTING_TOOL_BAR = 18,
    };
    // The ids the window writes, in writing order.
    virtual QList<int> GetUserSettings() const;
    // The id of a key (exact); -1 for an unknown key.
    virtual int GetUserSetting(const QString &name) const;
    // The key of an id; empty for an unknown id.
    virtual QString GetUserSettingName(int setting) const;
    // The value text of an id from the window's current state; empty for an id not written.
    virtual QString GetUserSettingValueStr(int setting) const;
    // The configured value (what the line gave) or the window's current value of an id.
    virtual int GetUserSettingValue(int setting, bool getConfiguredValue) const;
    // The configured value a value text gives.
    virtual int ParseUserSettingValueStr(int setting, const QString &valueStr) const;
    // Applies one item; false for an unknown key.
    virtual bool SetUserSetting(const QString &name, const QString &valueStr);
    virtual void ResetUserConfig();
    // Whether an id keeps its old value because the user turned layout saving off.
    virtual bool IsUserSettingSaveDisabled(int setting) const;
    // Index of the window's line among all lines of the file (its name or an older name); -1.
    virtual int GetUserConfigLineNo(const CUserFile &file) const;
    // The window's text for the file; empty for a window that is not open.
    virtual QString GetUserConfigStr(const CUserFile &file) const;
    // Reads the window's line, if any, into the configured values.
    virtual void ConfigureUser(const CUserFile &file);
    // Applies a line; the number of accepted items.
    int ParseUserConfigStr(const QString &line);

    // ---- Getters and tests (virtual)
    virtual int GetRefreshRate() const { return 0; }
    virtual U8 GetDisplayFormat() const { return static_cast<U8>(m_DisplayFormat); }
    virtual QStringList GetAliasNames() const;
    virtual QString GetName() const;
    virtual QString GetDisplayName() const { return GetName(); }
    virtual QString GetWindowTitle() const { return m_WindowTitle; }
    virtual QString GetClearAllPostfix() const { return QString(); }
    virtual QString GetSelectedText() const { return QString(); }
    virtual QString GetWordUnderCursor() const { return QString(); }
    virtual QString GetEmptyWindowText(DEBUG_STATES state) const;
    virtual QString GetEmptyWindowButtonText(DEBUG_STATES state) const { return QString(); }
    virtual QPoint GetContextMenuPos(QContextMenuEvent *event) const;
    virtual QString GetStatusText() const { return QString(); }
    virtual U32 GetFlags() const { return m_Flags; }
    virtual bool HasFocus() const;
    virtual bool IsMatched(const QString &input) const;
    virtual bool IsContentsModifiable() const { return TestFlag(WINDOW_FLAG_CONTENTS_MODIFIABLE); }
    virtual bool IsEnabled() const { return m_Enabled; }
    virtual bool IsEmpty() const { return false; }
    virtual bool IsOpen() const { return IsVisible() || IsObscured(); }
    virtual bool IsVisible() const;
    virtual bool IsObscured() const;
    virtual bool IsFloating() const;
    virtual bool IsActive() const { return m_Active; }
    virtual bool IsUpdating() const { return false; }
    virtual bool IsEscapeKeyOpActive() const { return false; }
    virtual bool IsBackgrMemAccRequired() const { return false; }
    virtual bool TestFlag(U32 flag) const { return (m_Flags & flag) != 0; }
    virtual bool Export(const QString &filePath, QString &errorMsg) { return false; }
    // The symbol with that id among those the window shows; null when it has none (every
    // window but the symbol windows).
    virtual CSymbol *FindSymbol(U64 symId) { return nullptr; }

    // ---- Device events the base handles
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) override;
    void OnDeviceSetBreakpointDone(U64 addr) override;
    void OnDeviceSetBreakpointFailed(U64 addr) override;
    void OnDeviceClearBreakpointDone(U64 addr) override;
    void OnDeviceClearBreakpointFailed(U64 addr) override;
    void OnDeviceWPStateChanged() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;

    QSize sizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void ActionTriggered(QAction *action);
    void ActionPerformed(QAction *action);
    void ActivationChanged(bool active);
    void BacktraceSelected(I64 instIdx);
    void BacktraceSelectionChanged(I64 instIdx);
    void ContentChanged();
    void DisplayFormatChanged(int format);
    void FuncSelected(ELF_SYM_HANDLE func);
    void FocusChanged(bool hasFocus);
    void FlagChanged(U32 flag, bool value);
    void FloatingStateChanged(bool isFloating);
    void InstSelected(U64 addr);
    void SrcLocSelected(const CSrcLoc &location, int type);
    void SrcLocSelected(const CSrcLoc &location);
    void SymbolSelected(U64 symId);
    void StatusTextChanged();
    void SizeChanged(int w, int h);
    void StateChanged(bool enabled);
    void TimeReferencesChanged();
    void TimeSelected(I64 time);
    void VisibilityChanged(bool visible);
    void FileExported(const QString &filePath);

public slots:
    virtual void ApplyEditFocus() {}
    virtual void BackupState() {}
    virtual void Clear();
    virtual void ClearStateBackup() {}
    virtual void CancelOperation() {}
    virtual void CollapseAll() {}
    virtual void ExportDialog();
    virtual void ExpandAll() {}
    virtual void Init() {}
    virtual I64 PerformAction(int actionId, const QVariant &v1 = QVariant(), const QVariant &v2 = QVariant(),
                              const QVariant &v3 = QVariant(), const QVariant &v4 = QVariant())
    {
        return -1;
    }
    virtual void Repaint();
    virtual void RestoreState(int doNotRestoreFlags = 1) {}
    virtual void SelectAll() {}
    virtual void SetRefreshRate(int freqHz) {}
    virtual void SetDisplayFormat(int displayFormat);
    virtual void SetFont(int fontId, QFont &font);
    virtual void SetColor(int colorId, QColor &color) {}
    virtual void SetPreference(int sysVarId, I64 value) {}
    virtual void SetWindowTitle(const QString &title);
    virtual void SetSrcLanguage(ELF_SRC_LANG language) {}
    virtual void ShowContextMenu(const QPoint &pos);
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual void ScrollToTop();
    virtual void ScrollToBottom();
    virtual void ScrollToLeft();
    virtual void ScrollToRight();
    virtual void ScrollBy(int dx, int dy);
    virtual void SetName(const QString &name);
    virtual void SetFlag(U32 flag, bool enabled);
    virtual void UnselectAll() {}
    virtual void Update(U64 newPC, U8 statusPC) {}

    virtual void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) {}
    virtual void OnCallStackUnwinded() {}
    virtual void OnSysVarChanged(int varId, I64 value) {}
    // Plug-in notifications; the type is the plug-in kind (core 0).
    virtual void OnPluginLoaded(const QString &filePath, int type) {}
    virtual void OnPluginUnloaded(const QString &filePath, int type) {}
    virtual void OnPluginReconfigured(const QString &filePath, int type) {}
    virtual void OnDebugSnapshotLoaded() {}
    virtual void OnProgramFileOpened(const QString &filePath) { m_ProgramFilePath = filePath; }
    virtual void OnProgramFileAboutToDownload(const QString &filePath) {}
    virtual void OnProgramFileDownloaded(const QString &filePath) {}
    virtual void OnProjectFileOpened(const QString &fileName) {}
    virtual void OnProjectFileClosed(const QString &fileName);
    virtual void OnProjectFileAboutToOpen(const QString &fileName) {}
    virtual void OnTimeReferencesChanged() { Repaint(); }
    virtual void OnInstCacheUpdated() {}
    virtual void OnRunToSymbolDone(U64 pc) {}
    virtual void OnStartupComplete(U64 pc) {}

    virtual bool OnPaint(QWidget *widget) { return false; }
    virtual void OnFocusChanged(bool hasFocus);
    virtual void OnFocusChanged(QWidget *oldWidget, QWidget *newWidget);
    // Hands a drag-and-drop event to OnDragEnter, OnDragMove, OnDragLeave or OnDragDrop; false
    // for any other event.
    bool DispatchDragEvent(QEvent *event);
    virtual void OnDragEnter(QDragEnterEvent *event) {}
    virtual void OnDragLeave(QDragLeaveEvent *event) {}
    virtual void OnDragMove(QDragMoveEvent *event) {}
    virtual void OnDragDrop(QDropEvent *event) {}
    virtual void OnDisplayFormatChanged(int format);
    virtual void OnSizeChanged(int w, int h) {}
    virtual void OnFlagChanged(U32 flag, bool value);
    virtual void OnStateChanged(bool enabled) { OnContentChanged(); }
    virtual void OnStatusChanged() {}
    virtual void OnGestureEvent(QGestureEvent *event);
    virtual void OnPinchGestureEvent(QPinchGesture *gesture) {}
    virtual void OnFloatingStateChanged(bool isFloating) {}
    virtual void OnVisibilityChanged(bool visible);
    virtual void OnActivationChanged(bool active) {}
    virtual void OnContextMenuRequested(const QPoint &pos) {}
    virtual void OnGuiInitComplete() {}
    virtual void OnEmptyWindowButtonClicked() {}
    virtual void OnContentChanged();

    virtual void OnActionAddTriggered() {}
    virtual void OnActionClearTriggered();
    virtual void OnActionTriggered();
    virtual void OnActionPerformed();
    virtual void OnActionSetDispFormTriggered();
    virtual void OnActionShowToolbarTriggered();
    virtual void OnActionExportTriggered();
    virtual void OnDeactivateTimerTimeout() { SetActive(false); }

    virtual void OnWindowOpened(CWindow *window) {}
    virtual void OnWindowClosed(CWindow *window) {}
    virtual void OnBacktraceSelected(I64 instIdx) {}
    virtual void OnBacktraceSelectionChanged(I64 instIdx) {}
    virtual void OnTimeSelected(I64 time) {}
    virtual void OnSrcLocSelected(const CSrcLoc &location, int type) {}
    virtual void OnFuncSelected(ELF_SYM_HANDLE func) {}
    virtual void OnSymbolSelected(U64 symId) {}
    virtual void OnInstSelected(U64 addr) {}

    // The empty-window area's label and button (for tests and subclasses).
    QLabel *GetEmptyWindowLabel() const { return m_LabelEmptyWindow; }
    QPushButton *GetEmptyWindowButton() const { return m_ButtonEmptyWindow; }
    QFrame *GetEmptyWindowArea() const { return m_ButtonFrame; }
    bool IsDeactivateTimerActive() const { return m_DeactivateTimer->isActive(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Shows or hides the empty-window area for the current debug state.
    void UpdateEmptyWindowArea();
    static DEBUG_STATES GetDebugState();

private:
    void BuildForm();
    // The window's scroll bars; the scroll operations act only when there are one or two.
    QList<class QScrollBar *> GetScrollBars() const;
    void ScrollVerticalTo(bool bottom);
    I64 RunCommand(const QString &command, const QStringList &args);

    bool m_Enabled = true;
    bool m_Active = false;
    int m_DisplayFormat = 0;
    int m_UpdatePolicy = UPDATE_WHEN_VISIBLE;
    // A child object, made when the first stop is taken while stop paints are watched.
    CStopPaintWatch *m_StopPaint = nullptr;
    int m_UserSettings[USER_SETTING_COUNT] = {};
    QString m_WindowTitle;
    QString m_ProgramFilePath;
    U32 m_Flags = WINDOW_FLAGS_INITIAL;
    QTimer *m_DeactivateTimer = nullptr; // owned by the window
    CDockWindow *m_Dock = nullptr;
    QWidget *m_ToolBar = nullptr;

    QAction *m_ActionFormatAuto = nullptr;
    QAction *m_ActionFormatBinary = nullptr;
    QAction *m_ActionFormatDec = nullptr;
    QAction *m_ActionFormatHex = nullptr;
    QAction *m_ActionFormatChar = nullptr;
    QAction *m_ActionClear = nullptr;
    QAction *m_ActionAdd = nullptr;
    QAction *m_ActionShowToolbar = nullptr;
    QAction *m_ActionExport = nullptr;
    QActionGroup *m_FormatGroup = nullptr;
    QFrame *m_ButtonFrame = nullptr;
    QFrame *m_FrameLabel = nullptr;
    QFrame *m_ButtonFrameInner = nullptr;
    QLabel *m_LabelEmptyWindow = nullptr;
    QPushButton *m_ButtonEmptyWindow = nullptr;
};
