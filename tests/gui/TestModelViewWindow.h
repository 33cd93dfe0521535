#pragma once

#include "TestTableModel.h"
#include "gui/ModelViewWindow.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"

#include <QAbstractItemModelTester>

// A model-view window over the test model, with model testers on the model and the proxy,
// counting its update cycles.
class CTestModelViewWindow : public CModelViewWindow
{
public:
    explicit CTestModelViewWindow(QWidget *parent, bool filterHeader = false, bool sorting = false)
        : CModelViewWindow(parent, QStringLiteral("TestWindow"))
    {
        View = new CTreeView(this, sorting);
        SetView(View, filterHeader);
        if (!filterHeader)
            setCentralWidget(View);
        Model = new CTestTableModel(View);
        SetModel(Model, nullptr);
        ModelTester = new QAbstractItemModelTester(Model, QAbstractItemModelTester::FailureReportingMode::Fatal, this);
        ProxyTester =
            new QAbstractItemModelTester(GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal, this);
    }
    void UpdateVisibleItems() override
    {
        ++Cycles;
        CModelViewWindow::UpdateVisibleItems();
    }
    void OnItemActivated(const QModelIndex &index) override { Activated.append(index.data().toString()); }

    CTreeView *View;
    CTestTableModel *Model;
    QAbstractItemModelTester *ModelTester;
    QAbstractItemModelTester *ProxyTester;
    int Cycles = 0;
    QStringList Activated;
};
