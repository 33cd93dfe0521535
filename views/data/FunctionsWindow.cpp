// The Functions window.

#include "views/data/FunctionsWindow.h"

#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/data/DataWindowServices.h"

#include <QAction>
#include <QMenu>

// Shows the functions table and turns clicks into signals that name a function and its place in
// the code. The constructor joins tree view, model and sort filter; Init fills the model, and an
// instruction cache update reads just the counts again. Activating a row first does what a click
// does and then triggers the action for source or disassembly. Actions are looked up by name and
// skipped when absent.
CFunctionsWindow::CFunctionsWindow(QWidget *parent) : CModelViewWindow(parent, QStringLiteral("Functions"))
{
    setObjectName(QStringLiteral("FunctionsWindow"));
    resize(220, 294);
    setWindowIcon(GUI_GetIcon(QStringLiteral("function.png")));
    m_TreeView = new CTreeView(this, false);
    SetView(m_TreeView, false);
    setCentralWidget(m_TreeView);
    m_FunctionsModel = new CFunctionsDataModel(m_TreeView);
    SetModel(m_FunctionsModel, new CSortFilter(m_TreeView, m_FunctionsModel));
    // In this window only Init builds rows, so clearing on hide or disconnect would leave the
    // table empty until the next Init.
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetSrcLanguage(ELF_SRC_LANG(ELF_SrcLang));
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

void CFunctionsWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    UpdateActions();
    const CFunctionItem *item = m_FunctionsModel->GetItem(modelIndex);
    // Sent even without an item, with 0 as the function, so that listeners can drop the previous
    // one.
    emit FuncSelected(item ? item->Func : 0);
    if (!item)
        return;
    if (item->Size == 0) {
        emit InstSelected(~0ull);
    } else if (item->Parent) {
        emit InstSelected(item->Addr);
    } else {
        // The line is looked up from the code at the start address rather than taken from the
        // item's SrcLoc. When no valid line is found, the address is sent instead.
        const CSrcLoc location = ELF_GetFirstSrcLocAtAddr(item->Addr);
        if (location.IsValid())
            emit SrcLocSelected(location, 0);
        else
            emit InstSelected(item->Addr);
    }
}

void CFunctionsWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    const CFunctionItem *item = m_FunctionsModel->GetItem(modelIndex);
    if (!item)
        return;
    // File numbers are path hashes: any value but 0 and -1 names a file, negative ones too.
    const bool sourceThere = item->SrcLoc.IsValid() && ELF_SrcFileExists(U32(item->SrcLoc.FileNo));
    // The place goes to the other windows first, so that the shown window opens at it.
    OnItemClicked(modelIndex);
    if (QAction *show = DataWindows_UserAction(sourceThere ? "actionShowSource" : "actionShowDisassembly"))
        show->trigger();
}

void CFunctionsWindow::OnActionShowSourceTriggered()
{
    // The view's current index belongs to the sort filter; unmapped, GetItem would return null for
    // it.
    OnItemActivated(MapToSource(GetCurrentIndex(0)));
}

void CFunctionsWindow::BuildContextMenu(QMenu *menu)
{
    const auto add = [menu](const char *name) {
        if (QAction *action = DataWindows_UserAction(name))
            menu->addAction(action);
    };
    // The breakpoint and show entries act on a function, so they need a current row. Without one
    // the menu holds the filter, total and export entries.
    if (MapToSource(GetCurrentIndex(0)).isValid()) {
        add("actionBPSet");
        add("actionBPClear");
        menu->addSeparator();
        for (const char *name :
             {"actionShowSource", "actionShowDisassembly", "actionShowCallGraph", "actionShowMemoryMap"})
            add(name);
    }
    // Keeps a menu without row entries from starting with a separator.
    if (!menu->isEmpty())
        menu->addSeparator();
    AddBarEntries(menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    if (!menu->isEmpty())
        menu->addSeparator();
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
    CPopupMenu::SetCopyPasteIcons(menu);
}

void CFunctionsWindow::OnContextMenuRequested(const QPoint &pos)
{
    // With no functions there is nothing to act on, filter or export, so no menu opens.
    if (m_FunctionsModel->rowCount() == 0)
        return;
    UpdateActions();
    CPopupMenu menu(this);
    BuildContextMenu(&menu);
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(pos));
}

void CFunctionsWindow::OnGuiInitComplete()
{
    // Their keys work in the window and in its table.
    QList<QAction *> actions;
    for (const char *name : {"actionShowSource", "actionShowDisassembly", "actionShowCallGraph",
                             "actionShowMemoryMap", "actionBPSet", "actionBPClear"})
        if (QAction *action = DataWindows_UserAction(name))
            actions << action;
    addActions(actions);
    m_TreeView->addActions(actions);
    CModelViewWindow::OnGuiInitComplete();
}

void CFunctionsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    ShowColumn(CFunctionsDataModel::COL_CLASS, language == ELF_SRC_LANG_CPP, false);
    CModelViewWindow::SetSrcLanguage(language);
}
