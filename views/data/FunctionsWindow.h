#pragma once

// The Functions window: every function of the program with its address, size, instruction count,
// class and source, and its inlined instances below it. Built when a program is opened; the
// instruction counts follow the instruction cache. GUI thread only.

#include "gui/ModelViewWindow.h"
#include "views/data/FunctionsDataModel.h"

class QMenu;

class CFunctionsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CFunctionsWindow(QWidget *parent);

    CFunctionsDataModel *GetFunctionsModel() const { return m_FunctionsModel; }
    void Init() override;
    QString GetEmptyWindowText(DEBUG_STATES) const override { return tr("No functions"); }
    void OnInstCacheUpdated() override;
    bool IsFlat() const override { return m_FunctionsModel->IsFlat(); }
    // A current row names its function (FuncSelected) and its place: the source line of a
    // function, the address of an inlined instance, -1 for a row without code.
    void OnItemClicked(const QModelIndex &modelIndex) override;
    // Opens the row's source, or its disassembly when the source file is missing.
    void OnItemActivated(const QModelIndex &modelIndex) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnGuiInitComplete() override;
    // The Class column is offered for C++ programs only.
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    // The entries of the context menu, in order.
    void BuildContextMenu(QMenu *menu);

public slots:
    void OnActionShowSourceTriggered();

private:
    CTreeView *m_TreeView = nullptr;
    CFunctionsDataModel *m_FunctionsModel = nullptr;
};
