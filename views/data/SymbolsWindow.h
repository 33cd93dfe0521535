#pragma once

// The windows of program data: the shared base of the Local Data and Global Data windows (a tree
// of symbols whose visible rows are read after each halt, with at most PREF_MAX_SYMBOL_MEMBERS
// children shown per row), the Local Data window (the locals and parameters of the selected call
// frame; in auto mode also the globals the function names) and the Global Data window (every
// global once). GUI thread only.

#include "gui/ModelViewWindow.h"
#include "gui/SortFilter.h"
#include "program/model/ProgramModel.h"
#include "program/reader/handles/SymHandle.h"
#include "views/data/SymbolsDataModel.h"

#include <QList>

class CSymbol;
class QMenu;

// Shows at most PREF_MAX_SYMBOL_MEMBERS children of one row.
class CSymbolsDataProxyModel : public CSortFilter
{
    Q_OBJECT

public:
    CSymbolsDataProxyModel(CTreeView *view, CTableModel *source) : CSortFilter(view, source) {}

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

class CSymbolsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    // Makes the window's model on its view; null: the data windows' own model.
    using ModelFactory = CSymbolsDataModel *(*)(CTreeView *view);

    CSymbolsWindow(QWidget *parent, const QString &name, ModelFactory makeModel = nullptr);

    CSymbolsDataModel *GetSymbolsModel() const { return m_SymbolsModel; }
    // Replaces the top-level symbols, keeping expansions, selection and scroll position; with
    // `replace` false nothing changes when the new list has the same places as the shown one.
    bool SetSymbolList(const QList<CSymbol> &symbols, bool replace);
    // Whether rows may be read now: not while the target runs.
    virtual bool IsUpdateAllowed() const;

    bool IsEmpty() const override { return false; }
    void Clear() override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPC) override;
    void UpdateVisibleItems() override;
    QVariant GetItemDisplayFormat(const QModelIndex &modelIndex) const override;
    // Expanding an array of more elements than PREF_MAX_SYMBOL_MEMBERS asks how many to show (while
    // PREF_ASK_MAX_SYM_MEMBERS is set); the number entered becomes the limit at the next update.
    void OnItemAboutToExpand(const QModelIndex &viewIndex, bool &proceed) override;
    void OnUpdateTimerTimeout() override;
    // The prompt is never shown while expansions are replayed (a view-state restore).
    void RestoreState(int doNotRestoreFlags = VIEW_STATE_ELEM_ALL) override;
    U32 GetPendingMemberLimit() const { return m_PendingMemberLimit; }
    // A dragged Name cell carries the symbol's whole expression ("(g_rec).label[1]"), other cells
    // their text.
    QDrag *CreateItemDrag(const QModelIndex &viewIndex) override;
    // The Access column (public, protected, private) is shown for C++ programs only.
    void SetSrcLanguage(ELF_SRC_LANG language) override;

    // A current row tells the other windows which symbol it is (InstSelected(-1), then
    // SymbolSelected with its serial number) and the data-breakpoint actions what they act on.
    void OnItemClicked(const QModelIndex &modelIndex) override;
    // Enter on a cell that is not edited shows the symbol's source.
    void OnItemActivated(const QModelIndex &modelIndex) override;
    // Among the current row and the visible ones: the first whose expression is the text, else
    // the first whose expression ends with it.
    QModelIndex FindItem(const QString &text, Qt::CaseSensitivity cs) const override;
    void UpdateActions() override;
    void OnGuiInitComplete() override;
    void SetPreference(int sysVarId, I64 value) override;
    void OnDeviceWPStateChanged() override;
    // The entries of the Local Data and Global Data context menus, in order (separators as
    // separator actions); `globals` adds Show Memory Map and leaves out Auto Mode.
    void BuildContextMenu(QMenu *menu, bool globals);
    QAction *GetRemoveAction() const { return m_ActionRemove; }
    QAction *GetMemberFunctionsAction() const { return m_ActionMemberFuncs; }

    // Answers to the reads the model posted; taken only while rows may be read.
    void OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *zone, U8 *data) override;
    void OnDeviceReadSymDataFailed(const void *location, U32 numBytes, const char *zone) override;
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override;

public slots:
    // Removes the current row's expression from this window (the user action Window.Remove).
    void OnActionRemoveTriggered();
    // Shows or hides the member functions of C++ objects (PREF_HIDE_MEMBER_FUNCS).
    void OnActionShowMemberFuncs();

protected:
    QAction *m_ActionRemove = nullptr;
    QAction *m_ActionMemberFuncs = nullptr;
    CTreeView *m_TreeView = nullptr;
    CSymbolsDataModel *m_SymbolsModel = nullptr;
    bool m_PromptEnabled = true;
    U32 m_PendingMemberLimit = 0; // a limit entered in the prompt, applied at the next update; 0: none
};

class CLocalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CLocalsWindow(QWidget *parent);

    // The parameter symbols of a frame of the published stack, read in that frame (the call-stack
    // window's parameter texts): their count, 0 for a prototyped function without parameters, -1
    // when they cannot be known.
    static int GetFrameParams(int stackPos, QList<CSymbol> *params);

    void ShowFrame(int stackPos);
    void SetAutoMode(bool on);
    bool IsAutoMode() const { return m_AutoMode; }
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    void Clear() override;
    void OnCallStackUnwinded() override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    // "Local Data", and " @ " with the frame's function while a frame other than the top one or
    // an RTOS task is shown.
    void UpdateTitle();

private:
    U64 m_LastPC = ~0ull; // all ones: no frame shown
    ELF_SYM_HANDLE m_LastFunc = 0;
    bool m_AutoMode = false;
    QAction *m_ActionAutoMode = nullptr;
};

class CGlobalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    enum : int
    {
        STEP_QUIET_MS = 50, // no reads within this time after a single step
    };

    explicit CGlobalsWindow(QWidget *parent);

    void Init() override;
    QString GetEmptyWindowText(DEBUG_STATES) const override { return tr("No global data"); }
    bool IsUpdateAllowed() const override;
    void OnDeviceStepped(U64 newPC) override;
    void OnContextMenuRequested(const QPoint &pos) override;

private:
    qint64 m_LastStepMs = 0;
};
