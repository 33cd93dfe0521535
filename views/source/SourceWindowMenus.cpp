// The editor's context menu: the user actions that apply at the cursor, each with the arguments
// the last action-state update preset (so a menu entry runs its command exactly as the console
// would). Entries come from the actions linked to the user-action rows; a row that no action is
// linked to, or whose action the update hid, gives no entry. GUI thread only.

#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "gui/PopupMenu.h"
#include "views/source/SourceEditor.h"

#include <QAction>

namespace {

// The row whose QAction has that object name, or whose command has that name; -1 when none.
int FindRow(const char *name)
{
    const QLatin1String text(name);
    if (QByteArray(name).contains('.'))
        return ACTION_FindIdByName(text);
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const char *objectName = ACTION_GetInfo(id).ObjectName;
        if (objectName && text == QLatin1String(objectName))
            return id;
    }
    return -1;
}

// Adds the linked, visible actions of the named rows.
void AddEntries(QMenu *menu, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const int id = FindRow(name);
        QAction *action = id >= 0 ? ACTION_GetQAction(id) : nullptr;
        if (action && action->isVisible())
            menu->addAction(action);
    }
}

// A separator between groups: none at the top and none after another one (a group without
// entries leaves no gap).
void AddGroupSeparator(QMenu *menu)
{
    const QList<QAction *> entries = menu->actions();
    if (!entries.isEmpty() && !entries.last()->isSeparator())
        menu->addSeparator();
}

} // namespace

void CSourceWindow::OnContextMenuRequested(const QPoint &pos)
{
    UpdateActions();
    const int row = GetCursorRow();
    const bool sourceRow = row < 0 || m_Editor->GetRow(row).IsSource;
    CPopupMenu menu(this);
    AddEntries(&menu, {"actionSrcOpenIncludeFile"});
    AddGroupSeparator(&menu);
    AddEntries(&menu, {"actionBPClear", "actionBPClearStartTP", "actionBPClearStopTP", "actionBPSet",
                       "actionBPEditDialog", "Break.OnChange", "actionBPSetStartTP", "actionBPSetStopTP"});
    AddGroupSeparator(&menu);
    AddEntries(&menu, {sourceRow ? "actionSrcSetNextStmnt" : "actionSrcSetNextPC", "actionSrcRunToCursor"});
    AddGroupSeparator(&menu);
    AddEntries(&menu,
               {"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData", "Show.Definition",
                "Show.Declaration", "Show.Disassembly", "Show.Data", "Show.CallGraph", "Show.MemoryMap"});
    AddGroupSeparator(&menu);
    AddEntries(&menu, {"Watch.Add", "Watch.Quick", "DataGraph.Add"});
    CPopupMenu::SetCopyPasteIcons(&menu);
    AddGroupSeparator(&menu);
    AddEntries(&menu, {"actionSrcShowPC", "actionSrcShowLine", "actionSrcGotoHeaderFile", "Find.Text",
                       "Find.TextInTrace"});
    AddGroupSeparator(&menu);
    AddEntries(&menu, {"actionSrcCut", "Edit.Copy", "actionSrcPaste"});
    // A trailing separator is no entry.
    const QList<QAction *> entries = menu.actions();
    if (!entries.isEmpty() && entries.last()->isSeparator())
        menu.removeAction(entries.last());
    if (menu.actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(&menu, m_Editor->mapToGlobal(pos));
}
