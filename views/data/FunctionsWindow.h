#pragma once

// The Functions window: every function of the program with its address, size, instruction count,
// class and source, and its inlined instances below it. Built when a program is opened; the
// instruction counts follow the instruction cache. GUI thread only.

#include "gui/ModelViewWindow.h"
#include "views/data/FunctionsDataModel.h"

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

private:
    CTreeView *m_TreeView = nullptr;
    CFunctionsDataModel *m_FunctionsModel = nullptr;
};
