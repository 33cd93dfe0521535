#pragma once

// The Registers window: CPU and memory-mapped registers as a tree of groups, peripherals,
// registers and bit fields over the register model, behind the group-filter proxy. Adds an
// automatic refresh of the Auto rows while the target runs (when the probe reaches memory in
// the background), the registers of a selected call frame, the "Display Registers" dialog, the
// command that adds an SVD file, and the user-file settings FilteredItems and RefreshRate.
// There may be several windows ("Registers 1", "Registers 2", ...), numbered by the main window.
// The class also answers other parts of the program about named registers (static services below):
// from the first window's model on the GUI thread, else from the loaded core's CPU register
// descriptions. GUI thread only, except GetRegisterNames, which any thread may call.

#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "gui/ModelViewWindow.h"
#include "program/reader/handles/SymLocation.h"

#include <QList>
#include <QStringList>

class CComboBox;
class CRegisterDescriptions;
class CRegisterProxyModel;
class CRegistersDataModel;
class QAction;
class QMenu;
class QToolBar;
struct REGISTER_NODE;

// What the window needs of the layers above it; app/main.cpp fills the table at start-up.
// Empty entries fall back to the window's own handling.
struct REGISTER_WINDOW_SERVICES
{
    // The description files to load: the core's CPU register file and the project's SVD files.
    QStringList (*GetRegisterFiles)() = nullptr;
    // Appends a file to the project's description files; the project then re-initialises
    // every register window.
    void (*AddSvdFile)(const QString &path) = nullptr;
};
void RegisterWindow_SetServices(const REGISTER_WINDOW_SERVICES &services);

// Periodic refresh rates offered by the tool bar, by combo entry.
enum REGISTER_REFRESH_ENTRIES : int
{
    REFRESH_ENTRY_OFF = 0,
    REFRESH_ENTRY_1HZ = 1,
    REFRESH_ENTRY_2HZ = 2,
    REFRESH_ENTRY_5HZ = 3,
    REFRESH_ENTRY_COUNT = 4,
};

class CRegisterWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COLUMN_NAME = 0,
        COLUMN_AUTO = 1,
        COLUMN_VALUE = 2,
        COLUMN_ADDRESS = 3,
        COLUMN_DESCRIPTION = 4,
    };
    // Ids of the window's own user-file settings (after CWindow's).
    enum REGISTER_USER_SETTINGS : int
    {
        USER_SETTING_FILTERED_ITEMS = 12,
        USER_SETTING_REFRESH_RATE = 13,
    };
    enum : int
    {
        PERIOD_OFF_MS = 1000, // the timer keeps ticking at rate Off, without reads
        UNCHANGED_LEVEL = 4,  // change level of a row that is not marked as changed
    };

    explicit CRegisterWindow(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterWindow() override;

    // The live register windows, oldest first.
    static QList<CRegisterWindow *> GetWindows();

    // ---- Services for other parts of the program
    // The first live register window; null when there is none.
    static CRegisterWindow *GetFirst();
    // The names of a CPU register: its name and, when it has one, its alias name; empty for an
    // index no register has. Any thread: off the GUI thread, or when the first window knows no
    // such register, the loaded core's descriptions answer under their lock.
    static QStringList GetRegisterNames(U32 cpuIndex);
    // The memory of the named register or peripheral (any case).
    static QAddrRanges GetRegisterMemRanges(const QString &name);
    // The probe's id of the named register (any case); the name when there is none.
    static QString GetRegisterId(const QString &name);
    // The data location of the named register (any case) for the expression evaluator.
    static ELF_SYM_LOC GetRegisterLocation(const QString &name);
    // Shows the tool tip of the register of exactly this name at the mouse cursor after
    // `delayMs`; false when there is no such register.
    static bool ShowRegisterToolTip(const QString &name, int delayMs);
    // The CPU register description file the loaded core plug-in names for a core.
    static QString GetCpuRegisterFilePath(U32 coreId);
    // The CPU register description file of the loaded core; empty without one.
    static QString GetCurrentCpuRegisterFilePath();
    // The target core changed: `files` becomes the project's description files with the old
    // core's CPU register file replaced by the new core's. False when both cores use the same
    // file or the old one is not among the project's files; the caller then reloads nothing.
    // A core whose plug-in is no longer loaded has the file its plug-in named while it was.
    static bool SwapCpuRegisterFile(int oldCoreId, int newCoreId, QStringList &files);
    // The project's description files that resolve to an existing or virtual file, resolved.
    static QStringList GetRegisterFiles();
    // The files the windows load for the project: its description files, which take the
    // loaded core's CPU register file as their first entry when they lack it, so that the CPU
    // registers are one entry of the list a core change swaps. After a core change the old
    // core's file is swapped for the new core's (SwapCpuRegisterFile). GUI thread.
    static QStringList GetProjectRegisterFiles();
    // The project's description files changed: every window is cleared and, unless `clear`
    // (the project closes), loaded again.
    static void ReloadAll(bool clear);
    // The target's core may have changed: when the loaded core's CPU register file is not the
    // project's, the windows reload with it swapped in. Nothing when the core or its file stay.
    static void FollowCoreChange();
    // The display name a CPU register description file declares before its groups; empty
    // when it declares none there.
    static QString GetRegisterFileDisplayName(const QString &path);
    // Whether this window's model holds CPU register groups (a CPU register file is loaded).
    bool HasCpuRegisterGroups() const;
    // Whether a user-file line opens a register window.
    bool IsRegisterWindowLine(const QString &line) const;

    CRegistersDataModel *GetRegistersModel() const { return m_RegistersModel; }
    CRegisterProxyModel *GetRegisterProxy() const { return m_RegisterProxy; }
    QToolBar *GetRefreshToolBar() const { return m_ToolBar; }
    QTimer *GetPeriodicRefreshTimer() const { return m_PeriodicRefreshTimer; }
    bool IsAutoColumnWanted() const { return m_AutoColumnWanted; }

    QAction *actionRegShowFilterDialog = nullptr;
    QAction *actionRegAddSVDFile = nullptr;

    // ---- CWindow
    void Init() override;
    void Clear() override;
    void SetRefreshRate(int freqHz) override;
    int GetRefreshRate() const override;
    void SetPreference(int sysVarId, I64 value) override;
    void SetName(const QString &name) override;
    QString GetDisplayName() const override;
    bool IsMatched(const QString &input) const override;
    bool IsEmpty() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool IsUserSettingSaveDisabled(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    void OnProjectFileOpened(const QString &fileName) override;
    void OnStartupComplete(U64 pc) override;
    void UpdateActions() override;

    // ---- CModelViewWindow
    bool eventFilter(QObject *watched, QEvent *event) override;
    void ShowColumn(int logicalColumn, bool show, bool resize) override;
    QModelIndex FindItem(const QString &text, Qt::CaseSensitivity cs) const override;
    // The Name column also fits the names as drawn, see NameColumnWidth.
    void ResizeColumnToContents(int logicalColumn) override;

    // ---- Device events
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceConfigParamChanged(int paramId, int value) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;

    // ---- Own operations
    void StartPeriodicRefresh();
    void UpdateAutoColumn();
    void UpdateTitle();
    QString GetFrameTitleText() const;
    void ExpandFirstCpuGroup();
    QMenu *CreateRefreshRateMenu(QWidget *parent);
    QString GetFilteredItemsText() const;
    void SetFilteredItemsText(const QString &text);
    void ApplyFilteredItems(const QStringList &paths);
    // The file-dialog filter of "Add SVD File"; Linux file names are case-sensitive.
    static QString GetSvdFileFilter();
    // The value of a bit field's drop-down entry (its enumerated values in file order); false
    // for a row that is no bit field or an entry out of range.
    static bool GetDropDownValue(const REGISTER_NODE *field, int itemIndex, U64 *value);
    // Whether the model may be asked for a row's tool tip: its values may be read
    // synchronously, which halts a target that runs without true background access.
    static bool IsToolTipReadAllowed();
    // The tool tip of a view row made only of texts the description files give (name and
    // description), for hovering while the model may not read.
    QString GetToolTipWithoutReads(const QModelIndex &viewIndex) const;
    // The width the Name column needs to show every shown row's name whole: its indentation,
    // icon and text measured in the font it is drawn with.
    int NameColumnWidth() const;
    // The node of a view row (any column); null without one.
    const REGISTER_NODE *NodeOfViewIndex(const QModelIndex &viewIndex) const;

public slots:
    void OnUpdateTimerTimeout() override;
    void OnContentChanged() override;
    void OnVisibilityChanged(bool visible) override;
    void OnDisplayFormatChanged(int format) override;
    void OnPeriodicRefreshTimeout();
    void OnItemClicked(const QModelIndex &modelIndex) override;
    void OnItemExpanded(const QModelIndex &viewIndex) override;
    void OnItemCollapsed(const QModelIndex &viewIndex) override;
    void OnDropDownItemSelected(const QModelIndex &viewIndex, int itemIndex,
                                const QString &itemText) override;
    void OnContextMenuRequested(const QPoint &tablePos) override;
    void OnActionRefreshItemTriggered() override;
    void OnActionRefreshAllTriggered() override;
    void OnActionFilterDialogTriggered();
    void OnActionAddSVDFileTriggered();
    void OnSamplingFreqMenuActionTriggered(QAction *action);
    void OnFilterSettingsChanged();

private:
    void BuildToolBar();
    CComboBox *RateComboBox() const;
    void SetColumnShown(int logicalColumn, bool show);
    bool IsColumnShown(int logicalColumn) const;
    QModelIndex ToSource(const QModelIndex &viewIndex) const;
    QModelIndex ToView(const QModelIndex &sourceIndex) const;
    void MarkAllOutOfDate();
    void GrowNameColumnToNames();
    void RefreshVisibleRows();

    static QList<CRegisterWindow *> s_Windows; // creation order; GUI thread

    bool m_AutoColumnWanted = false;
    QTimer *m_PeriodicRefreshTimer = nullptr;        // single shot, child of the window
    CTreeView *m_TreeView = nullptr;                 // child of the window
    CRegistersDataModel *m_RegistersModel = nullptr; // owned; deleted by the destructor
    CRegisterProxyModel *m_RegisterProxy = nullptr;  // child of the view
    QToolBar *m_ToolBar = nullptr;                   // child of the window
};
