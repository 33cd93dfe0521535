#pragma once

// The Call Stack window: the published call stack as a table (one row per frame and a last row
// with the reason the unwinding stopped), frame selection (every window then evaluates in the
// selected frame) and activation (the frame's source or instruction is shown). It drives the
// unwinding: its update after a halt, step or reset starts one, and every announced frame asks
// for the next while the window is open. GUI thread only.

#include "gui/ItemDelegate.h"
#include "gui/ModelViewWindow.h"
#include "gui/TableModel.h"
#include "program/reader/handles/SymHandle.h"

#include <QIcon>
#include <QList>
#include <QStringList>

class CSymbol;
class QAction;

// Who tells the window a frame's parameters (the local-data window, registered at start-up): the
// parameter symbols of frame `stackPos` of the published call stack, with their values read in
// that frame; their count, 0 for a prototyped function without parameters, -1 when they cannot be
// known. Without a registered query every count is -1.
typedef int (*CALL_STACK_FRAME_PARAMS_QUERY)(int stackPos, QList<CSymbol> *params);
void CallStackWindow_SetFrameParamsQuery(CALL_STACK_FRAME_PARAMS_QUERY query);

// The breakpoint window's state icon for an address (a null icon when no breakpoint is there),
// registered at start-up; without one no row shows a breakpoint.
typedef QIcon (*CALL_STACK_BREAKPOINT_ICON_QUERY)(U64 address);
void CallStackWindow_SetBreakpointIconQuery(CALL_STACK_BREAKPOINT_ICON_QUERY query);

class CCallStackDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_FUNCTION = 0,
        COL_STACK_FRAME = 1,
        COL_SOURCE = 2,
        COL_PC = 3,
        COL_RET_ADDR = 4,
        COL_STACK_USED = 5,
        COLUMN_COUNT = 6,
    };
    // Parameter count of a frame whose parameters cannot be determined.
    enum : int
    {
        PARAMS_UNKNOWN = -1,
    };

    explicit CCallStackDataModel(QAbstractItemView *view);

    // Follows the published stack after an unwinding (the window's OnCallStackUnwinded).
    void Refresh();
    // The parameter texts of every frame, or only of the first; cleared when no parameter
    // preference is set, so that the names stand alone.
    void RebuildParamTexts(bool firstOnly);
    QStringList GetParamTexts() const { return m_ParamTexts; }
    // Whether a row is a frame (the last row holds the stop text).
    bool IsFrameRow(int row) const;
    void Clear() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void CallStackChanged();

private:
    QString CellText(int row, int column, bool plainHex) const;
    QIcon FrameIcon(int row) const;

    QStringList m_ParamTexts;
    ELF_SYM_HANDLE m_TopFunc = 0;
    int m_FrameCount = 0; // rows are frames plus the stop-text row, none without frames
    int m_TaskId = 0;
};

// Frame rows as every table paints them; the stop-text row as one line over the whole width.
class CCallStackItemDelegate : public CItemDelegate
{
    Q_OBJECT

public:
    using CItemDelegate::CItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

class CCallStackWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCallStackWindow(QWidget *parent);

    CCallStackDataModel *GetModel() const { return m_Model; }
    CTreeView *GetView() const { return m_View; }

    void Update(U64 newPC, U8 statusPC) override;
    void Clear() override;
    bool IsEmpty() const override;
    // The stop is shown once the call stack has unwound it.
    bool IsStopRefreshPending() const override;
    void SetPreference(int sysVarId, I64 value) override;
    void OnCallStackUnwinded() override;
    void OnCallFrameEvaluated(int stackPos, U32 count, U64 *values, U8 *statuses) override;
    // Halts, steps and resets unwind also while the window is closed or covered by another tab
    // (closed, only the top frame is published), so that the other windows always see the
    // current frame.
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    // A breakpoint condition is judged in the current frame: frame 0 from the registers now.
    void OnDeviceEvalBPCondition(U64 addr) override;
    void UpdateActions() override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnGuiInitComplete() override;
    void OnVisibilityChanged(bool visible) override;
    // The frame of the function that executes the selected trace position becomes the selected one.
    void OnBacktraceSelectionChanged(I64 instIdx) override;

    // The menu the context menu runs (tests look at its entries without running it).
    void BuildContextMenu(QMenu *menu);
    QAction *GetActionCurrFrameOnTop() const { return m_ActionCurrFrameOnTop; }

signals:
    void CallStackChanged();

public slots:
    void OnCallFrameUnwinded();
    void OnCallFrameSelected(int stackPos);
    // With the current frame at the bottom the view stays scrolled there as rows come.
    void OnVertScrollBarRangeChanged(int min, int max);

protected:
    void OnItemActivated(const QModelIndex &modelIndex) override;
    void OnItemClicked(const QModelIndex &modelIndex) override;
    // Runs a user action with one argument (tests watch what a row's activation runs).
    virtual void RunAction(const QString &name, const QString &argument);
    // Whether the disassembly window is visible or obscured.
    virtual bool IsDisassemblyShown() const;

private:
    void TogglePreference(int sysVarId, bool on);
    // True when the window's own halt refresh did not run (closed, or hidden behind another tab).
    bool SkipsHaltRefresh() const;
    // Each column but the last as wide as its header and the frames' texts.
    void FitFrameColumns();

    CTreeView *m_View = nullptr;
    CCallStackDataModel *m_Model = nullptr;
    QAction *m_ActionNames = nullptr;
    QAction *m_ActionValues = nullptr;
    QAction *m_ActionTypes = nullptr;
    QAction *m_ActionCurrFrameOnTop = nullptr;
};
