// The editor's context menu: the user actions that apply at the cursor, each with the arguments
// the last action-state update preset (so a menu entry runs its command exactly as the console
// would). Entries come from the actions linked to the user-action rows; a row that no action is
// linked to, or whose action the update hid, gives no entry. Also the actions only this menu and
// their keys reach: open the include file named under the cursor, go to the header (or
// implementation) file, expand and collapse lines, the line-number submenu, and the display
// actions (execution counters, instruction encodings). The side bar's context menu. GUI thread
// only.

#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/streams/TraceSources.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/ActionState.h"
#include "gui/PopupMenu.h"
#include "gui/SideBar.h"
#include "gui/ToolTip.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceEditorPrefs.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFrame>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Rows of the user-action table the context actions are linked to.
enum CONTEXT_ACTION_ROWS : int
{
    ROW_SRC_GOTO_HEADER_FILE = 283,
    ROW_SRC_EXPAND_LINE = 288,
    ROW_SRC_EXPAND_ALL_LINES = 289,
    ROW_SRC_COLLAPSE_LINE = 290,
    ROW_SRC_COLLAPSE_ALL_LINES = 291,
    ROW_SRC_SHOW_CODE_PROFILE = 294,
    ROW_SRC_SHOW_INST_ENCODINGS = 295,
    ROW_SRC_RESET_CODE_PROFILE = 297,
    ROW_SRC_OPEN_INCLUDE_FILE = 299,
};

const char *const OPEN_INCLUDE_FILE_TEXT = "Open Incl&ude File";
const char *const GOTO_HEADER_FILE_TEXT = "Go To &Header File";
const char *const GOTO_IMPL_FILE_TEXT = "Go To &Implementation File";

// The labels of the line-number choices, indexed by LINE_NUMBER_FREQ.
const char *const LINE_NUMBER_FREQ_LABELS[] = {"Off", "Current Line", "All Lines", "Every 5 Lines",
                                               "Every 10 Lines"};
static_assert(std::size(LINE_NUMBER_FREQ_LABELS) == LINE_NUMBERS_EVERY_10 + 1);

// Header extensions: the header action of a header file goes to its implementation.
bool IsHeaderPath(const QString &path)
{
    static const QStringList extensions = {QStringLiteral("h"), QStringLiteral("hpp"), QStringLiteral("hh"),
                                           QStringLiteral("hxx")};
    const QString name = VFile::GetFileName(path);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot >= 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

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

// A trailing separator is no entry.
void RemoveTrailingSeparator(QMenu *menu)
{
    const QList<QAction *> entries = menu->actions();
    if (!entries.isEmpty() && entries.last()->isSeparator())
        menu->removeAction(entries.last());
}

} // namespace

// ---- Actions

void CSourceWindow::ShowActionRow(QAction *action, int row, bool visible, bool enabled)
{
    if (!action)
        return;
    action->setVisible(visible);
    if (ACTION_GetQAction(row) == action)
        ACTION_SetEnabled(row, enabled);
    else
        GUI_SetActionEnabled(action, enabled);
}

void CSourceWindow::BuildContextActions()
{
    static const struct
    {
        QAction *CSourceWindow::*Member;
        const char *ObjectName;
        const char *Text;
        int Row;
        void (CSourceWindow::*Slot)();
    } kActions[] = {
        {&CSourceWindow::m_ActionOpenIncludeFile, "actionSrcOpenIncludeFile", OPEN_INCLUDE_FILE_TEXT,
         ROW_SRC_OPEN_INCLUDE_FILE, &CSourceWindow::OnActionOpenIncludeFileTriggered},
        {&CSourceWindow::m_ActionGotoHeaderFile, "actionSrcGotoHeaderFile", GOTO_HEADER_FILE_TEXT,
         ROW_SRC_GOTO_HEADER_FILE, &CSourceWindow::OnActionGotoHeaderFileTriggered},
        {&CSourceWindow::m_ActionExpandLine, "actionSrcExpandLine", "&Expand Line", ROW_SRC_EXPAND_LINE,
         &CSourceWindow::OnActionExpandLineTriggered},
        {&CSourceWindow::m_ActionExpandAllLines, "actionSrcExpandAllLines", "Expand &All Lines",
         ROW_SRC_EXPAND_ALL_LINES, &CSourceWindow::OnActionExpandAllLinesTriggered},
        {&CSourceWindow::m_ActionCollapseLine, "actionSrcCollapseLine", "C&ollapse Line",
         ROW_SRC_COLLAPSE_LINE, &CSourceWindow::OnActionCollapseLineTriggered},
        {&CSourceWindow::m_ActionCollapseAllLines, "actionSrcCollapseAllLines", "Co&llapse All Lines",
         ROW_SRC_COLLAPSE_ALL_LINES, &CSourceWindow::OnActionCollapseAllLinesTriggered},
        {&CSourceWindow::m_ActionShowCodeProfile, "actionSrcShowCodeProfile", "&Execution Counters",
         ROW_SRC_SHOW_CODE_PROFILE, &CSourceWindow::OnActionShowCodeProfileTriggered},
        {&CSourceWindow::m_ActionResetCodeProfile, "actionSrcResetCodeProfile", "&Reset Execution Counters",
         ROW_SRC_RESET_CODE_PROFILE, &CSourceWindow::ResetExecCounters},
        {&CSourceWindow::m_ActionShowInstEncodings, "actionSrcShowInstEncodings", "&Instruction Encodings",
         ROW_SRC_SHOW_INST_ENCODINGS, &CSourceWindow::OnActionShowInstEncodingsTriggered},
    };
    for (const auto &entry : kActions) {
        QAction *action = MakeWindowAction(entry.ObjectName, QLatin1String(entry.Text), entry.Row);
        this->*entry.Member = action;
        ConnectAction(this, action, &QAction::triggered, this, entry.Slot);
    }
    m_ActionShowCodeProfile->setCheckable(true);
    m_ActionShowInstEncodings->setCheckable(true);
    // Offered once the first action-state update has seen a trace source that can count.
    ShowActionRow(m_ActionShowCodeProfile, ROW_SRC_SHOW_CODE_PROFILE, false, false);
    ShowActionRow(m_ActionResetCodeProfile, ROW_SRC_RESET_CODE_PROFILE, false, false);
}

int CSourceWindow::GetCursorSourceRow() const
{
    const int row = GetCursorRow();
    if (row < 0)
        return -1;
    const EDITOR_ROW &record = m_Editor->GetRow(row);
    return record.IsSource ? row : qMax(0, row - record.SourceOffset);
}

QString CSourceWindow::GetIncludeFileNameAtCursor() const
{
    if (GetCursorRow() < 0)
        return QString();
    const QString name = m_Editor->GetTextAtCursor(EDITOR_TEXT_INCLUDE_NAME).trimmed();
    if (name.isEmpty())
        return QString();
    // Only the program's own source files: a file of that name elsewhere on disk is not what the
    // line includes as far as the build is concerned.
    const I32 fileNo = ELF_GetSrcFileNumber(name);
    if (fileNo == 0 || fileNo == -1)
        return QString();
    return VFile::GetFileName(ELF_GetSrcFilePath(U32(fileNo)));
}

void CSourceWindow::OnActionOpenIncludeFileTriggered()
{
    // A call with another number of arguments fails in the argument check itself.
    if (ACTION_GetArgs(ROW_SRC_OPEN_INCLUDE_FILE).size() != 1) {
        ACTION_GetArgStr(ROW_SRC_OPEN_INCLUDE_FILE);
        return;
    }
    const QString name = ACTION_GetArgStr(ROW_SRC_OPEN_INCLUDE_FILE).trimmed();
    const I32 fileNo = name.isEmpty() ? -1 : ELF_GetSrcFileNumber(name);
    QString path = fileNo == 0 || fileNo == -1 ? QString() : ELF_GetSrcFilePath(U32(fileNo));
    // The program's record may name a place the file is not (built elsewhere): the file finder's
    // rules may know where it is now.
    if (!name.isEmpty() && !VFile::FileExists(path))
        path = CFileFinder::GetInstance()->ResolvePath(path.isEmpty() ? name : path, false);
    if (name.isEmpty() || !VFile::FileExists(path)) {
        char message[256];
        Msg_GetMessage(MSG_INVALID_PARAMETER, message, int(sizeof(message)));
        ACTION_SetError(ROW_SRC_OPEN_INCLUDE_FILE, QString::fromUtf8(message), name);
        return;
    }
    // A call's result outlives it: this one succeeded, whatever the last one gave.
    ACTION_SetResult(ROW_SRC_OPEN_INCLUDE_FILE, 0);
    Open(path, DOC_OPEN_FRONT);
}

void CSourceWindow::OnActionGotoHeaderFileTriggered()
{
    // The partner of the shown document: a header's implementation, an implementation's header.
    const QString path = VFile::IsHeaderFile(GetActiveFile().Path) ? GetImplFilePath() : GetHeaderFilePath();
    if (!path.isEmpty())
        Open(path, DOC_OPEN_FRONT);
}

void CSourceWindow::OnActionExpandLineTriggered()
{
    const int row = GetCursorSourceRow();
    if (row >= 0 && !m_Editor->GetRow(row).Expanded)
        m_Editor->ToggleRowExpansion(row);
}

void CSourceWindow::OnActionCollapseLineTriggered()
{
    const int row = GetCursorSourceRow();
    if (row >= 0 && m_Editor->GetRow(row).Expanded)
        m_Editor->ToggleRowExpansion(row);
}

void CSourceWindow::OnActionExpandAllLinesTriggered()
{
    m_Editor->OnActionExpandAllTriggered();
}

void CSourceWindow::OnActionCollapseAllLinesTriggered()
{
    m_Editor->OnActionCollapseAllTriggered();
}

void CSourceWindow::OnActionLineNumberFreqTriggered(QAction *Action)
{
    bool ok = false;
    const int value = Action ? Action->data().toInt(&ok) : -1;
    if (!ok || value < LINE_NUMBERS_OFF || value > LINE_NUMBERS_EVERY_10)
        return;
    if (SYS_VAR *row = SysVar_GetRow(PREF_LINE_NUMBER_FREQ))
        SysVar_SetValue(row, U64(value), false);
    SetPreference(PREF_LINE_NUMBER_FREQ, value);
    Repaint();
}

void CSourceWindow::OnActionShowCodeProfileTriggered()
{
    const bool on = m_ActionShowCodeProfile->isChecked();
    if (SYS_VAR *row = SysVar_GetRow(PREF_SHOW_EXEC_COUNTERS_SRC))
        SysVar_SetValue(row, on ? 1 : 0, false);
    SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, on ? 1 : 0);
}

void CSourceWindow::OnActionShowInstEncodingsTriggered()
{
    const bool on = m_ActionShowInstEncodings->isChecked();
    if (SYS_VAR *row = SysVar_GetRow(PREF_SHOW_ENCODINGS_SRC))
        SysVar_SetValue(row, on ? 1 : 0, false);
    SetPreference(PREF_SHOW_ENCODINGS_SRC, on ? 1 : 0);
}

// ---- Action states

bool CSourceWindow::IsCodeProfileAvailable()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device)
        return false;
    const SYS_VAR *source = SysVar_GetRow(VAR_TRACE_SOURCE);
    const U64 selected = source ? SysVar_GetValue(source) : U64(TRACE_SOURCE_NONE);
    return device->GetHWCapability(TraceSource_GetCapabilityIndex(selected)) != 0;
}

void CSourceWindow::UpdateDisplayActions()
{
    ShowActionRow(m_ActionShowInstEncodings, ROW_SRC_SHOW_INST_ENCODINGS, true, true);
    m_ActionShowInstEncodings->setChecked(SourceEditor_Pref(PREF_SHOW_ENCODINGS_SRC) != 0);
    const bool profile = IsCodeProfileAvailable();
    ShowActionRow(m_ActionShowCodeProfile, ROW_SRC_SHOW_CODE_PROFILE, profile, profile);
    ShowActionRow(m_ActionResetCodeProfile, ROW_SRC_RESET_CODE_PROFILE, profile, profile);
    m_ActionShowCodeProfile->setChecked(SourceEditor_Pref(PREF_SHOW_EXEC_COUNTERS_SRC) != 0);
}

void CSourceWindow::UpdateExpansionActions()
{
    const bool indicators = SourceEditor_Pref(PREF_SHOW_EXP_INDICATORS) != 0;
    const int row = GetCursorSourceRow();
    const bool ownCode = row >= 0 && m_Editor->HasOwnCode(row);
    const bool expanded = ownCode && m_Editor->GetRow(row).Expanded;
    ShowActionRow(m_ActionExpandLine, ROW_SRC_EXPAND_LINE, indicators, indicators && ownCode);
    ShowActionRow(m_ActionCollapseLine, ROW_SRC_COLLAPSE_LINE, indicators, indicators && ownCode);
    ShowActionRow(m_ActionExpandAllLines, ROW_SRC_EXPAND_ALL_LINES, indicators, indicators);
    ShowActionRow(m_ActionCollapseAllLines, ROW_SRC_COLLAPSE_ALL_LINES, indicators, indicators);
    // One key toggles: it expands a collapsed line and collapses an expanded one.
    m_ActionExpandLine->setShortcut(
        QKeySequence(ownCode && !expanded ? ACTION_GetShortcutText(ROW_SRC_EXPAND_LINE) : QString()));
    m_ActionCollapseLine->setShortcut(
        QKeySequence(expanded ? ACTION_GetShortcutText(ROW_SRC_COLLAPSE_LINE) : QString()));
}

void CSourceWindow::UpdateFileActions(bool updateHeaderFileAction)
{
    const QString includeName = GetIncludeFileNameAtCursor();
    ShowActionRow(m_ActionOpenIncludeFile, ROW_SRC_OPEN_INCLUDE_FILE, !includeName.isEmpty(),
                  !includeName.isEmpty());
    if (includeName.isEmpty()) {
        ACTION_ResetCall(ROW_SRC_OPEN_INCLUDE_FILE);
        m_ActionOpenIncludeFile->setText(QLatin1String(OPEN_INCLUDE_FILE_TEXT));
    } else {
        ACTION_SetArgs(ROW_SRC_OPEN_INCLUDE_FILE, includeName);
        m_ActionOpenIncludeFile->setText(QStringLiteral("Open ") + includeName);
    }
    if (!updateHeaderFileAction)
        return;
    const bool header = IsHeaderPath(GetActiveFile().Path);
    const QString target = header ? GetImplFilePath() : GetHeaderFilePath();
    m_ActionGotoHeaderFile->setText(QLatin1String(header ? GOTO_IMPL_FILE_TEXT : GOTO_HEADER_FILE_TEXT));
    ShowActionRow(m_ActionGotoHeaderFile, ROW_SRC_GOTO_HEADER_FILE, !target.isEmpty(), !target.isEmpty());
    if (target.isEmpty())
        ACTION_ResetCall(ROW_SRC_GOTO_HEADER_FILE);
    else
        ACTION_SetArgs(ROW_SRC_GOTO_HEADER_FILE, target);
}

// ---- Menus

QMenu *CSourceWindow::CreateLineNumberMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Line Number&s"), parent);
    menu->setObjectName(QStringLiteral("menuSrcLineNumbers"));
    menu->menuAction()->setObjectName(menu->objectName());
    auto *group = new QActionGroup(menu);
    const SYS_VAR *pref = SysVar_GetRow(PREF_LINE_NUMBER_FREQ);
    const I64 current = pref ? I64(SysVar_GetValue(pref)) : -1;
    for (int value = LINE_NUMBERS_OFF; value <= LINE_NUMBERS_EVERY_10; ++value) {
        QAction *action = menu->addAction(QLatin1String(LINE_NUMBER_FREQ_LABELS[value]));
        action->setCheckable(true);
        action->setChecked(value == current);
        action->setData(value);
        group->addAction(action);
    }
    ConnectAction(this, menu, &QMenu::triggered, this, &CSourceWindow::OnActionLineNumberFreqTriggered);
    return menu;
}

void CSourceWindow::OnContextMenuRequested(const QPoint &pos)
{
    UpdateActions();
    const int row = GetCursorRow();
    const bool sourceRow = row < 0 || m_Editor->GetRow(row).IsSource;
    const int lineRow = GetCursorSourceRow();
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
    // Expansion entries only on a line that has (or may have) code of its own.
    if (lineRow >= 0 && m_Editor->GetRow(lineRow).HasOwnCode != ROW_CACHE_NO) {
        AddEntries(&menu,
                   {m_Editor->GetRow(lineRow).Expanded ? "actionSrcCollapseLine" : "actionSrcExpandLine"});
        if (!m_Editor->AreAllLinesExpanded())
            AddEntries(&menu, {"actionSrcExpandAllLines"});
        if (!m_Editor->AreAllLinesCollapsed())
            AddEntries(&menu, {"actionSrcCollapseAllLines"});
        AddGroupSeparator(&menu);
    }
    AddEntries(&menu, {"actionSrcCut", "Edit.Copy", "actionSrcPaste"});
    AddGroupSeparator(&menu);
    menu.addMenu(CreateLineNumberMenu(&menu));
    AddEntries(&menu, {"actionSrcShowCodeProfile", "actionSrcShowInstEncodings", "actionAsmShowPseudoInsts"});
    RemoveTrailingSeparator(&menu);
    if (menu.actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(&menu, m_Editor->mapToGlobal(pos));
}

void CSourceWindow::OnSideBarContextMenuRequested(const QPoint &pos)
{
    const int rowHeight = m_SideBar->GetRowHeight();
    const int row = rowHeight > 0 && pos.y() >= 0 ? pos.y() / rowHeight : -1;
    const bool hasCode = row >= 0 && m_SideBar->HasRowRange(row);
    if (hasCode) {
        // The breakpoint commands act on the cursor row: the row clicked becomes it.
        const int editorRow = m_Editor->GetRowAt(pos.y());
        if (editorRow >= 0 && editorRow < m_Editor->GetRowCount())
            m_Editor->SetCursorPos(QPoint(0, editorRow), true);
    }
    CToolTip::GetInstance()->Hide();
    UpdateActions();
    CPopupMenu menu(this);
    if (hasCode) {
        AddEntries(&menu, {"actionBPClear", "actionBPClearStartTP", "actionBPClearStopTP", "actionBPSet",
                           "actionBPEditDialog", "actionBPSetStartTP", "actionBPSetStopTP"});
        AddGroupSeparator(&menu);
    }
    AddEntries(&menu, {"actionSrcShowCodeProfile", "actionSrcResetCodeProfile"});
    RemoveTrailingSeparator(&menu);
    if (menu.actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(&menu, m_SideBar->mapToGlobal(pos));
}

void CSourceWindow::OnTabBarContextMenuRequested(const QPoint &pos)
{
    const QTabBar *bar = m_TabWidget->tabBar();
    const int tab = bar->tabAt(pos);
    if (tab < 0)
        return;
    UpdateActions();
    // The commands act on the document of the tab clicked, not on whatever was current before.
    const CSrcFile file = GetFile(tab);
    const QString path = Util::QuotePathIfNeeded(file.Path);
    for (const char *name : {"File.Close", "File.SelectInExplorer", "File.Locate", "File.Reload"})
        ACTION_SetArgs(ACTION_FindIdByName(QLatin1String(name)), path);
    CPopupMenu menu(this);
    // A document that is not on disk has no folder to show: the menu offers to find it instead.
    AddEntries(&menu, {"File.Close", "File.CloseAllButThis",
                       file.Present ? "File.SelectInExplorer" : "File.Locate", "File.Reload"});
    menu.addSeparator();
    AddEntries(&menu, {"File.CloseAllUnedited"});
    RemoveTrailingSeparator(&menu);
    if (menu.actions().isEmpty())
        return;
    CPopupMenu::ExecMenu(&menu, bar->mapToGlobal(pos));
}

void CSourceWindow::OnHeaderBarContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    menu.addAction(m_ActionLockHeaderBar);
    // The bar shows only while the pointer is near it: it stays shown while its menu runs.
    m_ContextMenuActive = true;
    CPopupMenu::ExecMenu(&menu, m_HeaderBar->mapToGlobal(pos));
    m_ContextMenuActive = false;
}

// ---- Routing

void CSourceWindow::ShowContextMenu(const QPoint &pos)
{
    const auto contains = [this, &pos](const QWidget *widget) {
        return widget && widget->isVisible() && widget->rect().contains(widget->mapFrom(this, pos));
    };
    // The first part under the position takes the request, in the order the parts are stacked.
    if (contains(m_TabWidget->tabBar())) {
        OnTabBarContextMenuRequested(m_TabWidget->tabBar()->mapFrom(this, pos));
        return;
    }
    if (contains(m_SideBar)) {
        OnSideBarContextMenuRequested(m_SideBar->mapFrom(this, pos));
        return;
    }
    if (contains(m_HeaderBar)) {
        OnHeaderBarContextMenuRequested(m_HeaderBar->mapFrom(this, pos));
        return;
    }
    if (contains(m_Editor))
        OnContextMenuRequested(m_Editor->mapFrom(this, pos));
}

QPoint CSourceWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    const QPoint cursor = m_Editor->Cursor;
    if (event->reason() != QContextMenuEvent::Mouse && cursor != QPoint(0, 0) && GetCursorRow() >= 0) {
        const int lineHeight = qMax(1, int(m_Editor->LineHeight));
        const QScrollBar *vertical = m_Editor->GetVScrollBar();
        const QScrollBar *horizontal = m_Editor->GetHScrollBar();
        const int top = vertical ? vertical->value() : 0;
        const int left = horizontal ? horizontal->value() : 0;
        QWidget *canvas = m_Editor->GetCanvas();
        const int x = m_Editor->GetTextLeft() - CSourceEditor::LEFT_MARGIN +
                      m_Editor->GetColumnX(cursor.y(), cursor.x()) - left;
        const int y = (cursor.y() - top + 1) * lineHeight;
        // Kept inside the editor so the request routes to the editor's menu.
        const QPoint inCanvas(qBound(0, x, qMax(0, canvas->width() - 1)),
                              qBound(0, y, qMax(0, canvas->height() - 1)));
        return canvas->mapTo(this, inCanvas);
    }
    return CWindow::GetContextMenuPos(event);
}

void CSourceWindow::contextMenuEvent(QContextMenuEvent *event)
{
    ShowContextMenu(GetContextMenuPos(event));
    event->accept();
}
