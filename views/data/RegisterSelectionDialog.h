#pragma once

// "Select Registers": the registers whose values a debug snapshot saves. The whole register tree
// of the first register window with a check box per row; the results are the paths of the
// highest checked rows, the CPU register indexes of the checked core registers and the address
// ranges of the checked memory-mapped registers. The selection is computed on a copy of the
// register model in selection mode that exists only while the dialog is shown or a static
// operation runs; the results are process-wide (one selection at a time). GUI thread only.

#include "foundation/AddrRange.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class CFilterHeaderView;
class CRegistersDataModel;
class CTreeView;
class QContextMenuEvent;
class QDialogButtonBox;
class QModelIndex;

class CRegisterSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    // The button that closed the dialog last (QDialogButtonBox values); RESULT_NONE before.
    enum RESULT_BUTTONS : int
    {
        RESULT_NONE = -1,
        RESULT_SAVE_TO_PROJECT = 0x800,
        RESULT_OK = 0x400,
        RESULT_CANCEL = 0x400000,
    };
    static constexpr int MAX_DEPTH = 100; // levels below the root every walk visits

    explicit CRegisterSelectionDialog(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterSelectionDialog() override;

    int GetResultButton() const { return m_ResultButton; }
    CTreeView *GetTreeView() const { return m_TreeView; }
    // The copy the dialog shows; null while hidden.
    static CRegistersDataModel *GetSelectionModel();

    // The default selection: every core register read by its CPU index, nothing memory-mapped.
    static void ResetSelection();
    // The selection of saved paths (paths that name no row are ignored).
    static void SetSelection(const QStringList &paths);
    static QStringList GetSelectedRegisterPaths();
    static QList<int> GetSelectedCpuRegisters();
    static QAddrRanges GetSelectedMemRanges();

public slots:
    void OnButtonSaveToProjectClicked();
    void OnButtonCancelClicked();
    void OnButtonOkClicked();
    void OnActionSelectAllTriggered();
    void OnActionUnselectAllTriggered();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    static bool BuildSelectionModel();
    static void ReleaseSelectionModel();
    static void CollectResults();
    static void CheckPaths(QStringList paths);
    static void SelectDefaultRegisters();
    static void ClearTopLevelChecks();
    void SetTopLevelChecks(bool checked);

    int m_ResultButton = RESULT_NONE;
    CFilterHeaderView *m_FilterHeader = nullptr; // children of the dialog
    CTreeView *m_TreeView = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
};
