// The Functions window.

#include "views/data/FunctionsWindow.h"

#include "gui/SortFilter.h"
#include "gui/TreeView.h"

CFunctionsWindow::CFunctionsWindow(QWidget *parent) : CModelViewWindow(parent, QStringLiteral("Functions"))
{
    setObjectName(QStringLiteral("FunctionsWindow"));
    resize(220, 294);
    m_TreeView = new CTreeView(this, false);
    SetView(m_TreeView, false);
    setCentralWidget(m_TreeView);
    m_FunctionsModel = new CFunctionsDataModel(m_TreeView);
    SetModel(m_FunctionsModel, new CSortFilter(m_TreeView, m_FunctionsModel));
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    m_FunctionsModel->Clear();
    emit ContentChanged();
}

void CFunctionsWindow::Init()
{
    m_FunctionsModel->Build();
    emit ContentChanged();
}

void CFunctionsWindow::OnInstCacheUpdated()
{
    m_FunctionsModel->RefreshInstCounts();
}
