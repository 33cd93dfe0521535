// The disassembly window's shell: its form actions linked to their user-action rows, the context
// menus, the action states, run control from the cursor row, the plug-in actions, focus and
// activation, and the device events beyond the view model's. GUI thread only.
#include "views/source/DisassemblyWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/project/Project.h"
#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/FileKinds.h"
#include "foundation/SysVars.h"
#include "gui/ActionState.h"
#include "gui/DialogHelpers.h"
#include "gui/DockWindow.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/SideBar.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmWaypoints.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

namespace {

// All ones stands for "no address" throughout: the cursor row, the device PC and the step-over
// target are tested against it before use. Zero stays an ordinary address, so a plain truth test
// on an address would be wrong here.
constexpr U64 kNoActionAddr = ~U64(0);

// One action of the form.
struct DASM_FORM_ACTION
{
    // Key of the action in m_FormActions, and also the number SetFormActionEnabled hands to the
    // action registry.
    int Row;
    // Matched without regard to case against the registry's object names, so a changed name here
    // loses the link to the user-action row and with it the key and tips.
    const char *ObjectName;
    const char *Text;
    const char *Icon; // resource image; null for none
    bool Checkable;
    // Starting state only; UpdateActions recomputes it for most rows.
    bool Enabled;
};

// A row fetched through GetFormAction needs an entry here, because the code below uses the result
// without a null test. The order of entries does not shape the menus, which list their rows
// themselves.
const DASM_FORM_ACTION kFormActions[] = {
    {CDisassemblyWindow::FORM_ACTION_GOTO_PC, "actionAsmGotoPC", "Go To &PC", "arrow-pc.png", false, true},
    {CDisassemblyWindow::FORM_ACTION_GOTO_ADDR, "actionAsmGotoAddr", "&Go To...", "go-to.png", false, true},
    {CDisassemblyWindow::FORM_ACTION_SHOW_TARGET_ADDR, "actionAsmShowTargetAddr", "Sho&w Target Address",
     "document-block.png", false, true},
    {CDisassemblyWindow::FORM_ACTION_GO_BACK, "actionAsmGoBack", "Go Bac&k", "go-back.png", false, true},
    {CDisassemblyWindow::FORM_ACTION_GO_FORWARD, "actionAsmGoForward", "Go For&ward", "go-back.png", false,
     true},
    {CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC, "actionAsmSetNextPC", "Set &Next PC",
     "set-next-statement.png", false, false},
    {CDisassemblyWindow::FORM_ACTION_RUN_TO_CURSOR, "actionAsmRunToCursor", "&Run To Cursor",
     "arrow-cursor.png", false, false},
    {CDisassemblyWindow::FORM_ACTION_SHOW_SOURCE, "actionAsmShowSource", "S&ource Lines", nullptr, true,
     true},
    {CDisassemblyWindow::FORM_ACTION_SHOW_CODE_PROFILE, "actionAsmShowCodeProfile", "&Execution Counters",
     nullptr, true, false},
    {CDisassemblyWindow::FORM_ACTION_RESET_CODE_PROFILE, "actionAsmResetCodeProfile",
     "&Reset Execution Counters", nullptr, false, false},
    {CDisassemblyWindow::FORM_ACTION_SET_PLUGIN, "actionAsmSetPlugin", "&Set Plugin...", "script--plus.png",
     false, false},
    {CDisassemblyWindow::FORM_ACTION_EDIT_SCRIPT, "actionAsmEditScript", "&Edit Plugin", "script--pencil.png",
     false, false},
    {CDisassemblyWindow::FORM_ACTION_RELOAD_PLUGIN, "actionAsmReloadPlugin", "&Reload Plugin",
     "script--reload.png", false, false},
    {CDisassemblyWindow::FORM_ACTION_SHOW_LABELS, "actionAsmShowLabels", "&Labels", nullptr, true, true},
    {CDisassemblyWindow::FORM_ACTION_SHOW_INST_ENCODINGS, "actionAsmShowInstEncodings",
     "&Instruction Encodings", nullptr, true, true},
    {CDisassemblyWindow::FORM_ACTION_SHOW_PSEUDO_INSTS, "actionAsmShowPseudoInsts", "&Pseudo Instructions",
     nullptr, true, true},
};

// The display actions and the preference each one sets.
struct DASM_PREF_ACTION
{
    int Row;
    int Preference;
};
// Read twice by BuildFormActions: once for the first check marks and once to connect the handlers.
// A row listed here must also be checkable in kFormActions.
const DASM_PREF_ACTION kPrefActions[] = {
    {CDisassemblyWindow::FORM_ACTION_SHOW_SOURCE, PREF_SHOW_ASM_SOURCE},
    {CDisassemblyWindow::FORM_ACTION_SHOW_LABELS, PREF_SHOW_ASM_LABELS},
    {CDisassemblyWindow::FORM_ACTION_SHOW_INST_ENCODINGS, PREF_SHOW_ENCODINGS_ASM},
    {CDisassemblyWindow::FORM_ACTION_SHOW_PSEUDO_INSTS, PREF_SHOW_PSEUDO_INSTS},
    {CDisassemblyWindow::FORM_ACTION_SHOW_CODE_PROFILE, PREF_SHOW_EXEC_COUNTERS_ASM},
};

// An id without a settings row reads as off.
bool DasmPrefOn(int id)
{
    const auto *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

// The user-action row whose QAction carries the object name; -1 when none.
int DasmRowOfObjectName(const QString &name)
{
    // The first match wins, and registry rows without an object name are skipped.
    for (int id = 0; id < ACTION_COUNT; id++) {
        const char *objectName = ACTION_GetInfo(id).ObjectName;
        if (objectName && name.compare(QLatin1String(objectName), Qt::CaseInsensitive) == 0)
            return id;
    }
    return -1;
}

// A row that has no QAction adds nothing, so a menu simply lacks that entry.
void DasmAddLinked(QMenu *menu, int id)
{
    if (QAction *action = ACTION_GetQAction(id))
        menu->addAction(action);
}

// The breakpoint and tracepoint commands both menus offer, in their order.
void DasmAddBreakpointActions(QMenu *menu)
{
    // The casts make this a list of plain int, the type DasmAddLinked takes.
    for (int id :
         {int(CDisassemblyWindow::ACTION_ROW_BP_CLEAR), int(CDisassemblyWindow::ACTION_ROW_TP_CLEAR_START),
          int(CDisassemblyWindow::ACTION_ROW_TP_CLEAR_STOP), int(CDisassemblyWindow::ACTION_ROW_BP_SET),
          int(CDisassemblyWindow::ACTION_ROW_BP_EDIT_DIALOG),
          int(CDisassemblyWindow::ACTION_ROW_TP_SET_START), int(CDisassemblyWindow::ACTION_ROW_TP_SET_STOP)})
        DasmAddLinked(menu, id);
}

// The loaded disassembly plug-in script; empty when none.
QString DasmPluginScriptPath()
{
    const DASM_ACTION_SERVICES &services = DasmActions_GetServices();
    // The service is an optional callback. Unset, it gives the same empty string that callers read
    // as "no plug-in".
    return services.GetPluginScriptPath ? services.GetPluginScriptPath() : QString();
}

} // namespace

// ---- Form actions

void CDisassemblyWindow::BuildFormActions()
{
    for (const DASM_FORM_ACTION &entry : kFormActions) {
        auto *action = new QAction(QLatin1String(entry.Text), this);
        action->setObjectName(QLatin1String(entry.ObjectName));
        if (entry.Icon)
            action->setIcon(GUI_GetIcon(QLatin1String(entry.Icon)));
        action->setCheckable(entry.Checkable);
        action->setEnabled(entry.Enabled);
        // The keys work while the focus is anywhere inside this window, never in another one.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Qt honours a widget-scoped shortcut only for widgets the action was added to; being a
        // child object of the window is not enough.
        addAction(action);
        // The map must be filled before the GetFormAction calls after this loop.
        m_FormActions.insert(entry.Row, action);
        // The row gives the key, the status tip and the tool tip; a row another window of this
        // kind already holds keeps its action.
        const int row = DasmRowOfObjectName(action->objectName());
        // With two windows of this kind, the first one's action gets the link and the second one's
        // stays unlinked. SetFormActionEnabled tells the two cases apart later.
        if (row >= 0 && !ACTION_GetQAction(row))
            ACTION_LinkQAction(row, action);
    }
    m_ActionShowSource = GetFormAction(FORM_ACTION_SHOW_SOURCE);
    m_ActionShowLabels = GetFormAction(FORM_ACTION_SHOW_LABELS);
    // setChecked emits toggled but not triggered, so showing the stored state never runs the
    // preference handlers connected below.
    for (const DASM_PREF_ACTION &entry : kPrefActions)
        GetFormAction(entry.Row)->setChecked(DasmPrefOn(entry.Preference));
    // The code-profile actions stay hidden until a trace source reports counters.
    SetFormActionVisible(FORM_ACTION_SHOW_CODE_PROFILE, false);
    SetFormActionVisible(FORM_ACTION_RESET_CODE_PROFILE, false);

    // Short form for slots without arguments. The checkable display actions need the new check
    // state and are connected separately at the end.
    const auto connectTo = [this](int row, void (CDisassemblyWindow::*slot)()) {
        ConnectAction(this, GetFormAction(row), &QAction::triggered, this, slot);
    };
    connectTo(FORM_ACTION_GOTO_PC, &CDisassemblyWindow::OnActionShowPCTriggered);
    connectTo(FORM_ACTION_GOTO_ADDR, &CDisassemblyWindow::OnActionGotoAddrTriggered);
    connectTo(FORM_ACTION_SHOW_TARGET_ADDR, &CDisassemblyWindow::OnActionShowTargetAddrTriggered);
    connectTo(FORM_ACTION_GO_BACK, &CDisassemblyWindow::OnActionGoBackTriggered);
    connectTo(FORM_ACTION_GO_FORWARD, &CDisassemblyWindow::OnActionGoForwardTriggered);
    connectTo(FORM_ACTION_SET_NEXT_PC, &CDisassemblyWindow::OnActionSetNextPCTriggered);
    connectTo(FORM_ACTION_RUN_TO_CURSOR, &CDisassemblyWindow::OnActionRunToCursorTriggered);
    connectTo(FORM_ACTION_SET_PLUGIN, &CDisassemblyWindow::OnActionSetPluginTriggered);
    connectTo(FORM_ACTION_EDIT_SCRIPT, &CDisassemblyWindow::OnActionEditScriptTriggered);
    connectTo(FORM_ACTION_RELOAD_PLUGIN, &CDisassemblyWindow::OnActionReloadPluginTriggered);
    connect(GetFormAction(FORM_ACTION_RESET_CODE_PROFILE), &QAction::triggered, this,
            &CDisassemblyWindow::ResetExecCounters);
    for (const DASM_PREF_ACTION &entry : kPrefActions) {
        QAction *action = GetFormAction(entry.Row);
        const int preference = entry.Preference;
        // Runs on a user's trigger, not on the setChecked calls in UpdateActions, so refreshing
        // the marks cannot write preferences back. The id is captured by value because the loop
        // variable is gone by the time this runs. The setting is stored first, then applied to
        // this window.
        connect(action, &QAction::triggered, this, [this, preference](bool checked) {
            SysVar_SetValue(SysVar_GetRow(preference), checked ? 1 : 0, false);
            SetPreference(preference, checked ? 1 : 0);
        });
    }
}

void CDisassemblyWindow::SetFormActionEnabled(int row, bool enabled)
{
    // The registry is used only when its action for this row is this window's own. If another
    // window holds the row, going through the registry would change that window's action, so this
    // one's QAction is set directly. The same number serves as form row and registry row here,
    // while BuildFormActions found the registry row by object name; the first branch is taken only
    // when both agree.
    if (ACTION_GetQAction(row) == GetFormAction(row))
        ACTION_SetEnabled(row, enabled);
    else
        GUI_SetActionEnabled(GetFormAction(row), enabled);
}

void CDisassemblyWindow::SetFormActionVisible(int row, bool visible)
{
    // Hiding acts on the QAction itself, so it takes effect in each menu that holds the action.
    GetFormAction(row)->setVisible(visible);
}

void CDisassemblyWindow::OnGuiInitComplete()
{
    // The shared commands' keys work while this window has the focus.
    for (int id : {int(ACTION_ROW_EDIT_COPY), int(ACTION_ROW_SHOW_SOURCE), int(ACTION_ROW_BP_SET),
                   int(ACTION_ROW_BP_CLEAR), int(ACTION_ROW_BP_ENABLE), int(ACTION_ROW_BP_DISABLE),
                   int(ACTION_ROW_BP_EDIT_DIALOG)}) {
        // Adding a QAction to a widget does not transfer ownership. A row that has no action yet
        // at this moment is skipped and not tried again here, so the shared actions must exist
        // first.
        if (QAction *action = ACTION_GetQAction(id))
            addAction(action);
    }
}

// ---- Action states

void CDisassemblyWindow::UpdateActions()
{
    // An update may arrive before BuildFormActions has run. Without this test the setChecked calls
    // below would go through missing actions; the base class update is skipped too.
    if (m_FormActions.isEmpty())
        return;
    const bool empty = IsEmpty();
    // A selection takes precedence over the word under the cursor; an empty view yields no word at
    // all.
    QString word = empty ? QString() : GetSelectedText();
    if (word.isEmpty() && !empty)
        word = GetWordUnderCursor();
    const U64 cursorAddr = GetCursorRowAddr();
    U32 flags = 0;
    INST_INFO info{};
    // The tests run in this order so that neither the "no address" value nor a data address
    // reaches the analyser. In both cases, and when analysis fails, flags stays 0 and Show Target
    // Address is disabled.
    if (cursorAddr != kNoActionAddr && !Core::IsDataAddr(cursorAddr) &&
        InstAnalysis_AnalyzeInst(cursorAddr, &info) == 0)
        flags = info.InstFlags;

    const CDevice *device = CDevice::GetExisting();
    const bool connected = device && device->IsConnected();
    const bool halted = connected && device->IsHalted();
    // Stopped also covers having no connection, halted does not. Connected and running gives
    // stopped false, halted false; disconnected gives stopped true, halted false. Moving the view
    // to the PC needs only the former, while commands that act on the target need the latter.
    const bool stopped = !connected || halted;
    const U64 pc = DevicePC();
    SetFormActionEnabled(FORM_ACTION_GOTO_ADDR, true);
    // The device pointer is tested as well because stopped is also true when no device exists.
    SetFormActionEnabled(FORM_ACTION_GOTO_PC, stopped && pc != kNoActionAddr && device);
    SetFormActionEnabled(FORM_ACTION_SHOW_TARGET_ADDR, (flags & INST_FLAG_TARGET_KNOWN) != 0);
    SetFormActionEnabled(FORM_ACTION_GO_BACK, DasmWaypoints_CanGoBack());
    SetFormActionEnabled(FORM_ACTION_GO_FORWARD, DasmWaypoints_CanGoForward());
    // Without a cursor row there is no address to run to or to set: never all ones.
    const bool cursorRow = cursorAddr != kNoActionAddr;
    SetFormActionEnabled(FORM_ACTION_SET_NEXT_PC, halted && cursorRow);
    SetFormActionEnabled(FORM_ACTION_RUN_TO_CURSOR, halted && cursorRow);
    // No trace source on these targets reports execution counters.
    for (int row : {int(FORM_ACTION_SHOW_CODE_PROFILE), int(FORM_ACTION_RESET_CODE_PROFILE)}) {
        SetFormActionVisible(row, false);
        SetFormActionEnabled(row, false);
    }
    SetFormActionEnabled(FORM_ACTION_SET_PLUGIN, true);
    SetFormActionEnabled(FORM_ACTION_SHOW_INST_ENCODINGS, true);
    // Editing and reloading need a script path to work on; setting a plug-in does not and stays
    // enabled.
    const bool plugin = !DasmPluginScriptPath().isEmpty();
    SetFormActionEnabled(FORM_ACTION_EDIT_SCRIPT, plugin);
    SetFormActionEnabled(FORM_ACTION_RELOAD_PLUGIN, plugin);
    // The quick watch command gets its argument ahead of time. Resetting it when there is no word
    // keeps an earlier word from being watched by mistake.
    if (word.isEmpty())
        ACTION_ResetCall(ACTION_ROW_WATCH_QUICK);
    else
        ACTION_SetArgs(ACTION_ROW_WATCH_QUICK, word);
    // The marks are read back from the settings, since a preference can change by a road other
    // than these actions.
    GetFormAction(FORM_ACTION_SHOW_CODE_PROFILE)->setChecked(DasmPrefOn(PREF_SHOW_EXEC_COUNTERS_ASM));
    GetFormAction(FORM_ACTION_SHOW_INST_ENCODINGS)->setChecked(DasmPrefOn(PREF_SHOW_ENCODINGS_ASM));
    GetFormAction(FORM_ACTION_SHOW_PSEUDO_INSTS)->setChecked(DasmPrefOn(PREF_SHOW_PSEUDO_INSTS));
    // Only real selected text becomes the argument of these two commands; the word under the
    // cursor, accepted for the quick watch, is not used.
    const QString selected = empty ? QString() : GetSelectedText();
    if (!selected.isEmpty()) {
        ACTION_SetArgs(ACTION_ROW_SHOW_DATA, selected);
        ACTION_SetArgs(ACTION_ROW_SHOW_SOURCE, selected);
    }
    CWindow::UpdateActions();
}

// ---- Menus

QMenu *CDisassemblyWindow::BuildSidebarMenu()
{
    // The caller deletes the menu. The actions in it outlive it, because QMenu::addAction does not
    // take ownership of an existing QAction.
    auto *menu = new CPopupMenu(this);
    DasmAddBreakpointActions(menu);
    AddMenuSeparator(menu, QString());
    menu->addAction(GetFormAction(FORM_ACTION_SHOW_CODE_PROFILE));
    menu->addAction(GetFormAction(FORM_ACTION_RESET_CODE_PROFILE));
    return menu;
}

QMenu *CDisassemblyWindow::BuildCanvasMenu()
{
    // Null tells OnContextMenuRequested that there is nothing to show.
    if (IsEmpty())
        return nullptr;
    // The same choice of word as in UpdateActions, so the quick watch entry appears just when its
    // argument has been set.
    QString word = GetSelectedText();
    if (word.isEmpty())
        word = GetWordUnderCursor();
    // Must come before the menu is shown, so that the enabled states and command arguments fit the
    // present cursor row and selection.
    UpdateActions();
    auto *menu = new CPopupMenu(this);
    if (HasSelection())
        DasmAddLinked(menu, ACTION_ROW_EDIT_COPY);
    if (!word.isEmpty())
        DasmAddLinked(menu, ACTION_ROW_WATCH_QUICK);
    AddMenuSeparator(menu, QString());
    DasmAddBreakpointActions(menu);
    AddMenuSeparator(menu, QString());
    menu->addAction(GetFormAction(FORM_ACTION_SET_NEXT_PC));
    menu->addAction(GetFormAction(FORM_ACTION_RUN_TO_CURSOR));
    AddMenuSeparator(menu, QString());
    DasmAddLinked(menu, ACTION_ROW_SHOW_SOURCE);
    DasmAddLinked(menu, ACTION_ROW_SHOW_DATA);
    menu->addAction(GetFormAction(FORM_ACTION_SHOW_TARGET_ADDR));
    AddMenuSeparator(menu, QString());
    for (int row : {int(FORM_ACTION_GOTO_PC), int(FORM_ACTION_GO_BACK), int(FORM_ACTION_GO_FORWARD),
                    int(FORM_ACTION_GOTO_ADDR)})
        menu->addAction(GetFormAction(row));
    AddMenuSeparator(menu, QString());
    for (int row :
         {int(FORM_ACTION_SET_PLUGIN), int(FORM_ACTION_EDIT_SCRIPT), int(FORM_ACTION_RELOAD_PLUGIN)})
        menu->addAction(GetFormAction(row));
    AddMenuSeparator(menu, QString());
    for (int row :
         {int(FORM_ACTION_SHOW_SOURCE), int(FORM_ACTION_SHOW_LABELS), int(FORM_ACTION_SHOW_CODE_PROFILE),
          int(FORM_ACTION_SHOW_INST_ENCODINGS), int(FORM_ACTION_SHOW_PSEUDO_INSTS)})
        menu->addAction(GetFormAction(row));
    AddMenuSeparator(menu, QString());
    // This action is looked up by object name in the base class, not by row in m_FormActions, and
    // is left out when the lookup finds none.
    if (QAction *exportAction = CWindow::GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
    return menu;
}

void CDisassemblyWindow::ShowContextMenu(const QPoint &pos)
{
    const QPoint global = mapToGlobal(pos);
    // The position arrives in this window's coordinates. A widget's geometry is in its parent's
    // coordinates, so the point is mapped to the side bar's parent; the canvas test below uses
    // rect, which is in the canvas's own coordinates, and maps to the canvas instead. A point in
    // neither opens no menu.
    if (m_SideBar->geometry().contains(m_SideBar->parentWidget()->mapFrom(this, pos))) {
        QMenu *menu = BuildSidebarMenu();
        CPopupMenu::ExecMenu(menu, global);
        delete menu;
        return;
    }
    if (m_Canvas->rect().contains(m_Canvas->mapFrom(this, pos)))
        OnContextMenuRequested(m_Canvas->mapFrom(this, pos));
}

void CDisassemblyWindow::OnContextMenuRequested(const QPoint &pos)
{
    QMenu *menu = BuildCanvasMenu();
    if (!menu)
        return;
    // Takes canvas coordinates, unlike ShowContextMenu, which converts before calling.
    CPopupMenu::ExecMenu(menu, m_Canvas->mapToGlobal(pos));
    delete menu;
}

QPoint CDisassemblyWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    // A menu opened from the keyboard belongs below the cursor row, not at the mouse. With cursor
    // row 12, top row 10 and a line height of 16, the base is (12 - 10 + 1) * 16 = 48 pixels down
    // the canvas, plus the offset. Without a cursor row the base class decides.
    if (event->reason() == QContextMenuEvent::Keyboard && m_CursorRow >= 0) {
        const QPoint inCanvas(KEYBOARD_MENU_OFFSET,
                              (m_CursorRow - m_TopRow + 1) * m_LineHeight + KEYBOARD_MENU_OFFSET);
        return m_Canvas->mapTo(this, inCanvas);
    }
    return CWindow::GetContextMenuPos(event);
}

// ---- Run control

QString CDisassemblyWindow::CursorRowAddrText() const
{
    // Two hex digits per address byte, with 4 bytes assumed until the core is initialized. For 4
    // bytes, address 0x8000abc becomes 0x08000ABC; toUpper binds to the digits alone, so the
    // prefix keeps its small x. Callers must rule out a missing cursor row first, or the text
    // would be all F digits.
    const int digits = int(2 * (Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4));
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(GetCursorRowAddr(), digits, 16, QLatin1Char('0')).toUpper();
}

void CDisassemblyWindow::OnActionShowPCTriggered()
{
    ACTION_Exec(ACTION_ROW_SHOW_PC);
}

void CDisassemblyWindow::OnActionSetNextPCTriggered()
{
    // The action is disabled without a cursor row; a key that slips through writes nothing.
    if (GetCursorRowAddr() == kNoActionAddr)
        return;
    ACTION_Exec(ACTION_ROW_SET_NEXT_PC, CursorRowAddrText());
}

void CDisassemblyWindow::OnActionRunToCursorTriggered()
{
    // Same guard as for Set Next PC: without it the run target would be the all-ones address.
    if (GetCursorRowAddr() == kNoActionAddr)
        return;
    ACTION_Exec(ACTION_ROW_RUN_TO, CursorRowAddrText());
}

bool CDisassemblyWindow::StepIntoInst(DEVICE_JOB_TICKET *ticket)
{
    CDevice *device = CDevice::GetExisting();
    // True means the device took the step request, with 0 as its success code; no device counts as
    // failure.
    return device && device->StepInstAsync(ticket) == 0;
}

U64 CDisassemblyWindow::GetStepOverTarget(U64 pc)
{
    INST_INFO info{};
    // Any failure returns the "no address" value, which StepOverInst reads as "take a single step
    // instead".
    if (pc == kNoActionAddr || InstAnalysis_AnalyzeInst(pc, &info) != 0)
        return kNoActionAddr;
    // Only an instruction the core analysed as such: a data item that happens to decode as a
    // call is stepped, never run over.
    if (!(info.InstFlags & INST_FLAG_HOST_IS_INST) || !(info.InstFlags & INST_FLAG_CALL) || info.Length == 0)
        return kNoActionAddr;
    // The address right after the call, where execution normally resumes on return: a 4-byte call
    // at 0x1000 gives 0x1004. A zero length was refused above because the target would then be the
    // call itself.
    return pc + info.Length;
}

bool CDisassemblyWindow::StepOverInst(DEVICE_JOB_TICKET *ticket)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return false;
    // The PC is read from the device, not from the cursor row, so stepping does not depend on
    // where the user has clicked.
    const U64 target = GetStepOverTarget(device->GetCurrentPC());
    // The run stops in this frame only, so that a recursive call is stepped over whole.
    if (target != kNoActionAddr)
        return device->RunOverCallAsync(target, ticket) == 0;
    // Anything that is not a recognised call takes the same road as StepIntoInst.
    return device->StepInstAsync(ticket) == 0;
}

// ---- Plug-in actions

void CDisassemblyWindow::OnActionSetPluginTriggered()
{
    const QString path =
        GUI_GetOpenFileName(window(), nullptr, QStringLiteral("Set Disassembly Support Plugin"),
                            CProject::GetInstance()->GetDir(),
                            QStringLiteral("*.js") + QStringLiteral(";;") + VFile::GetAllFilesFilter());
    // An empty path means the dialog was cancelled, and the current plug-in stays.
    if (!path.isEmpty())
        ACTION_Exec(ACTION_ROW_SET_DASM_PLUGIN, path);
}

void CDisassemblyWindow::OnActionEditScriptTriggered()
{
    // The path is asked for again at trigger time, since the plug-in may have gone since
    // UpdateActions last enabled the action.
    const QString path = DasmPluginScriptPath();
    if (!path.isEmpty())
        ACTION_Exec(ACTION_ROW_FILE_OPEN, path);
}

void CDisassemblyWindow::OnActionReloadPluginTriggered()
{
    const QString path = DasmPluginScriptPath();
    // Reloading is setting the same path again through the command that Set Plugin uses.
    if (!path.isEmpty())
        ACTION_Exec(ACTION_ROW_SET_DASM_PLUGIN, path);
}

// ---- Focus and activation

void CDisassemblyWindow::OnFocusChanged(bool hasFocus)
{
    if (hasFocus) {
        OnSidebarStateChanged();
        OnCursorChangedWithFocus();
        // The cursor is also made visible at once, so that it shows without waiting for the first
        // timer tick.
        m_BlinkTimer->start();
        m_CursorVisible = true;
    } else {
        m_BlinkTimer->stop();
        m_CursorVisible = false;
    }
    CWindow::OnFocusChanged(hasFocus);
    // A window that is not in a dock has no frame to highlight.
    if (CDockWindow *dock = GetDock())
        dock->SetHighlighted(hasFocus);
}

void CDisassemblyWindow::OnCursorChangedWithFocus()
{
    // The source window is deactivated before this one is activated, so the two do not claim to be
    // active together. When this window is already active, both steps are skipped.
    if (!IsActive()) {
        if (CWindow *source = FindWindow(QStringLiteral("SourceWindow")))
            source->SetActive(false);
        SetActive(true);
    }
    // OnFocusChanged calls this method, so focus is requested only when the canvas lacks it;
    // otherwise the request would be repeated needlessly.
    if (!m_Canvas->hasFocus())
        m_Canvas->setFocus();
    // Active state is tested again after the request above, and the selection signals go out only
    // if it holds. The address and the source location are checked separately, so a row without
    // source still reports its instruction.
    if (IsActive()) {
        const U64 address = GetCursorAddr();
        if (address != kNoActionAddr)
            emit InstSelected(address);
        const CSrcLoc loc = GetCursorSrcLoc();
        if (loc.IsValid())
            emit SrcLocSelected(loc, 0);
    }
    StartWorkTimer();
    m_Canvas->update();
}

// ---- Device events

void CDisassemblyWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // The base class handles the event first; listeners, canvas and action states are refreshed
    // after it. Disconnecting follows the same order.
    CWindow::OnDeviceConnectDone(mode);
    emit ContentChanged();
    m_Canvas->update();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceDisconnectDone()
{
    CWindow::OnDeviceDisconnectDone();
    emit ContentChanged();
    m_Canvas->update();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // A hidden or disabled window skips the redraw and the action update, but the base class still
    // gets the event.
    if (IsEnabled() && IsVisible()) {
        Repaint();
        UpdateSidebar();
        UpdateActions();
    }
    CWindow::OnDeviceResumeDone(mode);
}

void CDisassemblyWindow::OnDeviceStepped(U64 newPC)
{
    // The PC and the halt state feed several actions, so they are recomputed on each step.
    UpdateActions();
    CWindow::OnDeviceStepped(newPC);
}

void CDisassemblyWindow::OnDeviceBPStateChanged()
{
    // Unlike the resume handler, this refreshes even while the window is hidden.
    UpdateSidebar();
    UpdateActions();
    Repaint();
}

void CDisassemblyWindow::OnDeviceTPStateChanged()
{
    UpdateSidebar();
    UpdateActions();
    Repaint();
}
