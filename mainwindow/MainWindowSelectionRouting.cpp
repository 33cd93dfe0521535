// Selection routing: what the user selects in any window (a source location, a symbol, a
// function, an instruction, a backtrace position) becomes the argument of the Show and Watch
// commands, so that their menu entries, buttons and keys act on the last selection wherever
// it was made. Also which code window shows the PC after a stop, which code window is the
// active one, and which memory and watched-data windows are.

#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/RunControlCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/console/ConsoleWindow.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DataStatus.h"
#include "device/common/TargetState.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/Symbol.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "mainwindow/PendingWindowInputs.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <mutex>

namespace {

// The commands whose arguments a selection presets (rows of the user-action table).
enum PRESET_ACTION_IDS : int
{
    ACTION_ID_SHOW_DATA = 160,
    ACTION_ID_SHOW_MEMORY_MAP = 161,
    ACTION_ID_SHOW_SOURCE = 162,
    ACTION_ID_SHOW_DEFINITION = 163,
    ACTION_ID_SHOW_DECLARATION = 164,
    ACTION_ID_SHOW_DISASSEMBLY = 165,
    ACTION_ID_SHOW_CALL_GRAPH = 166,
    ACTION_ID_SHOW_VALUE_SOURCE = 174,
    ACTION_ID_SHOW_VALUE_DISASSEMBLY = 175,
    ACTION_ID_SHOW_VALUE_DATA = 176,
    ACTION_ID_DATA_GRAPH_ADD = 337,
};

// Debug-information tags of the functions a call graph can start at.
enum FUNCTION_TAGS : U16
{
    TAG_INLINED_SUBROUTINE = 0x1D,
    TAG_SUBPROGRAM = 0x2E,
};

const U64 NO_ADDRESS = ~U64(0);
const U32 DEFAULT_ADDRESS_BYTES = 4; // without a core plug-in

void ResetCalls(std::initializer_list<int> ids)
{
    for (int id : ids)
        ACTION_ResetCall(id);
}

// An address in hexadecimal with as many digits as the core's addresses have.
QString FullWidthAddressText(U64 address)
{
    const U32 bytes = Core::IsInitialized() && Core::GetStaticInfo().AddrSize > 0
                          ? Core::GetStaticInfo().AddrSize
                          : DEFAULT_ADDRESS_BYTES;
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(address, int(2 * bytes), 16, QLatin1Char('0')).toUpper();
}

// The name a call graph starts at for a source location: the first function (or inlined
// instance) whose code holds it; empty when none does.
QString CallGraphNameAt(const CSrcLoc &location)
{
    for (ELF_SYM_HANDLE function : ELF_GetFuncsAtSrcLoc(location)) {
        const U16 tag = ELF_GetSymTag(function);
        if (tag == TAG_SUBPROGRAM || tag == TAG_INLINED_SUBROUTINE)
            return ELF_GetSymQualifiedName(function, false);
    }
    return QString();
}

bool HasEnabledBreakpointAt(U64 address)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return false;
    const BP entry = device->GetBreakpointLists().BpListGetEntry(address);
    return entry.InUse && entry.State == BP_STATE_ON;
}

// When `window` is one of `windows`, it becomes the active one (its index in `*active`) and the
// only one of them that hears the console's commands; a window of another kind changes nothing.
void TrackActiveWindow(const QList<CWindow *> &windows, int *active, CWindow *window)
{
    const int index = int(windows.indexOf(window));
    if (index < 0)
        return;
    *active = index;
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    if (!console)
        return;
    for (int i = 0; i < windows.size(); ++i) {
        if (i == index)
            console->AddCommandListener(windows.at(i));
        else
            console->RemoveCommandListener(windows.at(i));
    }
}

} // namespace

// ---- Selections

void CMainWindow::OnSrcLocSelected(const CSrcLoc &location, int type)
{
    // A selection of another type (a line marked for a breakpoint, say) keeps what the
    // disassembly was asked to show.
    const bool plainSelection = type == 0;
    ResetCalls({ACTION_ID_SHOW_SOURCE, ACTION_ID_SHOW_CALL_GRAPH});
    if (plainSelection)
        ACTION_ResetCall(ACTION_ID_SHOW_DISASSEMBLY);
    if (location.IsValid()) {
        const QString text = location.ToString();
        ACTION_SetArgs(ACTION_ID_SHOW_SOURCE, text);
        bool hasCode = false;
        QString callGraphName;
        {
            std::lock_guard<CModelMutex> lock(ELF_ModelMutex);
            hasCode = ELF_SrcLocHasCode(location);
            callGraphName = CallGraphNameAt(location);
        }
        if (hasCode && plainSelection)
            ACTION_SetArgs(ACTION_ID_SHOW_DISASSEMBLY, text);
        if (!callGraphName.isEmpty())
            ACTION_SetArgs(ACTION_ID_SHOW_CALL_GRAPH, callGraphName);
    }
    UpdateActions();
}

void CMainWindow::OnSymbolSelected(U64 symId)
{
    // Ids are the value objects' serial numbers: an id no window holds designates nothing
    // (an address read from it would name an unrelated symbol).
    const CSymbol *symbol = FindSymbolInWindows(symId);
    if (!symbol) {
        UpdateActions();
        return;
    }
    const QString name = symbol->GetExpression();
    ResetCalls({ACTION_ID_SHOW_DATA, ACTION_ID_SHOW_VALUE_SOURCE, ACTION_ID_SHOW_VALUE_DATA,
                ACTION_ID_SHOW_VALUE_DISASSEMBLY, ACTION_ID_SHOW_MEMORY_MAP, ACTION_ID_SHOW_SOURCE,
                ACTION_ID_SHOW_DISASSEMBLY, ACTION_ID_SHOW_CALL_GRAPH, ACTION_ID_SHOW_DEFINITION,
                ACTION_ID_SHOW_DECLARATION, ACTION_ID_WATCH_ADD, ACTION_ID_WATCH_QUICK,
                ACTION_ID_DATA_GRAPH_ADD});
    if (!name.isEmpty()) {
        // Show.Data and Show.MemoryMap take one argument: the name, which designates the
        // symbol's place by itself.
        for (int id : std::initializer_list<int>{
                 ACTION_ID_SHOW_DATA, ACTION_ID_SHOW_MEMORY_MAP, ACTION_ID_SHOW_VALUE_SOURCE,
                 ACTION_ID_SHOW_VALUE_DATA, ACTION_ID_SHOW_VALUE_DISASSEMBLY, ACTION_ID_SHOW_SOURCE,
                 ACTION_ID_SHOW_DISASSEMBLY, ACTION_ID_SHOW_CALL_GRAPH, ACTION_ID_SHOW_DEFINITION,
                 ACTION_ID_SHOW_DECLARATION, ACTION_ID_WATCH_ADD, ACTION_ID_WATCH_QUICK,
                 ACTION_ID_DATA_GRAPH_ADD})
            ACTION_SetArgs(id, name);
    }
    UpdateActions();
}

void CMainWindow::OnFuncSelected(ELF_SYM_HANDLE func)
{
    ResetCalls({ACTION_ID_SHOW_SOURCE, ACTION_ID_SHOW_DISASSEMBLY, ACTION_ID_SHOW_CALL_GRAPH,
                ACTION_ID_SHOW_MEMORY_MAP});
    const QString name = ELF_GetSymQualifiedName(func, false);
    // An inlined instance is shown where it was called from.
    const QString callSite =
        ELF_GetSymTag(func) == TAG_INLINED_SUBROUTINE ? ELF_GetInlineCallSrcLoc(func).ToString() : QString();
    const U64 address = ELF_GetSymAddr(func, true);
    if (address != NO_ADDRESS)
        ACTION_SetArgs(ACTION_ID_SHOW_DISASSEMBLY, FullWidthAddressText(address));
    if (!name.isEmpty()) {
        for (int id : {ACTION_ID_SHOW_CALL_GRAPH, ACTION_ID_SHOW_MEMORY_MAP, ACTION_ID_SHOW_SOURCE})
            ACTION_SetArgs(id, name);
    }
    if (!callSite.isEmpty())
        ACTION_SetArgs(ACTION_ID_SHOW_SOURCE, callSite);
    UpdateActions();
}

void CMainWindow::OnInstSelected(U64 addr)
{
    ResetCalls({ACTION_ID_SHOW_DISASSEMBLY, ACTION_ID_SHOW_SOURCE, ACTION_ID_SHOW_DATA,
                ACTION_ID_SHOW_MEMORY_MAP, ACTION_ID_SHOW_CALL_GRAPH});
    if (addr != NO_ADDRESS) {
        const QString text = FullWidthAddressText(addr);
        ACTION_SetArgs(ACTION_ID_SHOW_DISASSEMBLY, text);
        if (ELF_HasSrcLineAtAddr(addr))
            ACTION_SetArgs(ACTION_ID_SHOW_SOURCE, text);
        if (const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(addr, false))
            ACTION_SetArgs(ACTION_ID_SHOW_CALL_GRAPH, ELF_GetSymQualifiedName(function, false));
        // One argument each: the address (the item's extent is the views' own business).
        ACTION_SetArgs(ACTION_ID_SHOW_DATA, text);
        ACTION_SetArgs(ACTION_ID_SHOW_MEMORY_MAP, text);
    }
    UpdateActions();
}

// ---- Backtrace

void CMainWindow::OnBacktraceSelected(I64 stackPos)
{
    if (!GUI_HasBacktraceHistory() || stackPos == GUI_GetBacktraceSelection().Position)
        return;
    GUI_SetBacktracePosition(stackPos);
    emit BacktraceSelectionChanged(stackPos);
}

void CMainWindow::OnBacktraceSelectionChanged(I64 stackPos)
{
    GUI_SetBacktracePositionSelected(stackPos >= 0);
    // The mode follows the selection at once; nothing polls for it.
    UpdateBacktraceMode();
}

void CMainWindow::UpdateBacktraceMode()
{
    const bool active = GUI_HasBacktraceHistory() && GUI_GetBacktraceSelection().PositionSelected;
    if (active == m_BacktraceModeActive)
        return;
    m_BacktraceModeActive = active;
    OnBacktraceModeChanged(active);
}

void CMainWindow::OnBacktraceModeChanged(bool isActive)
{
    (void)isActive; // each window reads the mode while it paints
    for (CWindow *window : m_Windows)
        window->Repaint();
}

// ---- The PC in the code windows

void CMainWindow::ShowPCInCodeWindows(U64 pc, bool activate)
{
    const bool hasLine = ELF_HasSrcLineAtAddr(pc);
    // A breakpoint inside a line (not at its start) is only seen in the disassembly.
    bool breakpointOffLineStart = false;
    if (!MainWindow_IsInSourceAddressTable(pc) && !ELF_IsLineStartAddr(pc))
        breakpointOffLineStart = HasEnabledBreakpointAt(pc);
    CWindow *source = FindSourceWindow();
    CWindow *disassembly = FindDisassemblyWindow();
    if (breakpointOffLineStart || !hasLine) {
        ShowDisassemblyWindowAt(pc);
        // Shown for the halt, not chosen by the user: a step still steps by lines where the PC
        // has one. An activation the user made before stays theirs.
        if (disassembly && !disassembly->IsActive())
            RunControl_NoteDisassemblyActivatedByHalt(true);
        SetActiveCodeWindow(disassembly);
        if (disassembly && source && source->HasFocus())
            disassembly->setFocus();
    } else {
        // The source window shows the PC's line also where no halt reached it (the end of the
        // start-up at main).
        if (source)
            source->Update(pc, DATA_VALID);
        if (activate) {
            RunControl_NoteDisassemblyActivatedByHalt(false);
            SetActiveCodeWindow(source);
            if (source && disassembly && disassembly->HasFocus())
                source->setFocus();
        }
    }
}

void CMainWindow::ShowDisassemblyWindowAt(U64 pc)
{
    CWindow *disassembly = FindDisassemblyWindow();
    if (!disassembly || disassembly->IsVisible())
        return;
    CDockWindow *dock = disassembly->GetDock();
    if (dock && dock->isHidden())
        dock->show();
    disassembly->Update(pc, DATA_VALID);
    if (dock)
        dock->raise();
}

void CMainWindow::SetActiveCodeWindow(CWindow *window)
{
    CWindow *source = FindSourceWindow();
    CWindow *disassembly = FindDisassemblyWindow();
    if (!window || (window != source && window != disassembly))
        return;
    CWindow *other = window == source ? disassembly : source;
    window->SetActive(true);
    if (other)
        other->SetActive(false);
}

// ---- Active memory and watched-data windows

void CMainWindow::TrackActiveMemoryWindow(CWindow *window)
{
    TrackActiveWindow(m_MemoryWindows, &m_CurMemoryWindow, window);
}

void CMainWindow::TrackActiveWatchWindow(CWindow *window)
{
    TrackActiveWindow(m_WatchWindows, &m_CurWatchWindow, window);
}

CWindow *CMainWindow::GetActiveWatchWindow() const
{
    if (m_CurWatchWindow >= 0 && m_CurWatchWindow < m_WatchWindows.size())
        return m_WatchWindows.at(m_CurWatchWindow);
    return m_WatchWindows.value(0);
}

CWindow *CMainWindow::GetRegisterWindow(int index) const
{
    return m_RegisterWindows.value(index);
}

CWindow *CMainWindow::GetMemoryWindow(int index) const
{
    return m_MemoryWindows.value(index);
}

CWindow *CMainWindow::GetWatchWindow(int index) const
{
    return m_WatchWindows.value(index);
}

CSymbol *CMainWindow::FindSymbolInWindows(U64 symId) const
{
    for (CWindow *window : m_Windows) {
        if (window == this)
            continue;
        if (CSymbol *symbol = window->FindSymbol(symId))
            return symbol;
    }
    return nullptr;
}
