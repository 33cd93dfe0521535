// Run control from the source window: the steps the main window's step commands hand over
// (source-line steps, or machine-instruction steps while the PC stands on an instruction row of
// an expanded line), set next statement or PC, run to cursor, break on change, and the
// breakpoint keys of the cursor row. Every operation either posts a device job or runs a user
// action with text arguments, so the console and project scripts reach the same handlers.
//
// Locations go out in a form that names one file only: the file name when no other source file
// of the program bears it, else the full path (two util.c in different folders must not be
// mixed up). GUI thread only.

#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DeviceJob.h"
#include "device/common/TargetState.h"
#include "expr/ExprServices.h"
#include "expr/Symbol.h"
#include "foundation/Messages.h"
#include "foundation/VFile.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindowServices.h"

#include <QAction>
#include <QScrollBar>

namespace {

// Rows of the user-action table that the window's own actions are linked to.
enum SOURCE_ACTION_ROWS : int
{
    ROW_SRC_SHOW_PC = 284,
    ROW_SRC_SET_NEXT_STATEMENT = 285,
    ROW_SRC_SET_NEXT_PC = 286,
    ROW_SRC_RUN_TO_CURSOR = 287,
    ROW_SRC_SHOW_NEXT_OBSV_POINT = 292,
    ROW_SRC_SHOW_PREV_OBSV_POINT = 293,
    ROW_SRC_BREAK_ON_CHANGE = 298,
    ROW_SHOW_DATA = 160,
    ROW_SHOW_MEMORY_MAP = 161,
    ROW_SHOW_DEFINITION = 163,
    ROW_SHOW_DECLARATION = 164,
    ROW_SHOW_DISASSEMBLY = 165,
    ROW_SHOW_CALL_GRAPH = 166,
    ROW_SHOW_POINTER_VALUE_SRC = 174,
    ROW_SHOW_POINTER_VALUE_DASM = 175,
    ROW_SHOW_POINTER_VALUE_DATA = 176,
    ROW_WATCH_QUICK = 259,
    ROW_WATCH_ADD = 260,
    ROW_DATA_GRAPH_ADD = 337,
    ROW_BREAK_SET_ON_SYMBOL = 192,
};

// The message of a symbol without a data address.
constexpr I32 MSG_NO_SYMBOL_LOCATION = 55;

// "0x" and the minimal number of upper-case hexadecimal digits.
QString HexAddressText(U64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// The name a data breakpoint command gives an access width; empty for an unknown width.
QString AccessWidthName(int width)
{
    switch (width) {
    case AW_ANY:
        return QStringLiteral("AW_ANY");
    case AW_BYTE:
        return QStringLiteral("AW_BYTE");
    case AW_HALF_WORD:
        return QStringLiteral("AW_HALF_WORD");
    case AW_WORD:
        return QStringLiteral("AW_WORD");
    default:
        return QString();
    }
}

int CommandId(const char *name)
{
    return ACTION_FindIdByName(QLatin1String(name));
}

// Whether the pointer-value commands apply to a text: it designates a data object (not a
// function) whose type is a pointer, or whose type the program does not describe (a symbol-table
// label without debug information). A text that reads only as a number, a register or a source
// position designates no object: a word such as "a" or "10" is not taken for an address.
bool DesignatesPointer(const QString &text)
{
    ELF_SYM_LOC location{};
    U64 size = 0;
    CSymbol symbol;
    if (!Expr_ResolveAddress(text, &location, &size, &symbol) || !symbol.IsValid())
        return false;
    if (symbol.GetSymTag() == CSymbol::TAG_SUBPROGRAM)
        return false;
    return symbol.GetTypeDecl().FullText.isEmpty() || symbol.GetTypeTag() == CTypeDecl::TAG_POINTER;
}

} // namespace

// ---- Actions

QAction *CSourceWindow::MakeWindowAction(const char *objectName, const QString &text, int row)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(objectName));
    // Until one key dispatch serves all windows, a window's keys act only while it has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    if (row < 0)
        action->setProperty(ACTION_NO_ROW_PROPERTY, true);
    else if (!ACTION_GetQAction(row))
        ACTION_LinkQAction(row, action);
    return action;
}

void CSourceWindow::BuildRunControlActions()
{
    m_ActionSetNextStmnt = MakeWindowAction("actionSrcSetNextStmnt", QStringLiteral("Set Next &Statement"),
                                            ROW_SRC_SET_NEXT_STATEMENT);
    ConnectAction(this, m_ActionSetNextStmnt, &QAction::triggered, this,
                  &CSourceWindow::OnActionSetNextStmntTriggered);
    m_ActionSetNextPC =
        MakeWindowAction("actionSrcSetNextPC", QStringLiteral("Set Next &Instruction"), ROW_SRC_SET_NEXT_PC);
    ConnectAction(this, m_ActionSetNextPC, &QAction::triggered, this,
                  &CSourceWindow::OnActionSetNextPCTriggered);
    m_ActionRunToCursor =
        MakeWindowAction("actionSrcRunToCursor", QStringLiteral("Run To &Cursor"), ROW_SRC_RUN_TO_CURSOR);
    ConnectAction(this, m_ActionRunToCursor, &QAction::triggered, this,
                  &CSourceWindow::OnActionRunToCursorTriggered);
    m_ActionBreakOnChange = MakeWindowAction("actionSrcBreakOnChange", QStringLiteral("Break On &Change"),
                                             ROW_SRC_BREAK_ON_CHANGE);
    ConnectAction(this, m_ActionBreakOnChange, &QAction::triggered, this,
                  &CSourceWindow::OnActionBreakOnChangeTriggered);
    m_ActionPrevObsvPoint = MakeWindowAction("actionSrcShowPrevObsvPoint", QStringLiteral("Go &Back"),
                                             ROW_SRC_SHOW_PREV_OBSV_POINT);
    ConnectAction(this, m_ActionPrevObsvPoint, &QAction::triggered, this,
                  &CSourceWindow::SelectPrevObsvPoint);
    m_ActionNextObsvPoint = MakeWindowAction("actionSrcShowNextObsvPoint", QStringLiteral("Go &Forward"),
                                             ROW_SRC_SHOW_NEXT_OBSV_POINT);
    ConnectAction(this, m_ActionNextObsvPoint, &QAction::triggered, this,
                  &CSourceWindow::SelectNextObsvPoint);

    // The breakpoint keys of the cursor row have no row of their own: they run the break
    // commands on the cursor's line (F9 sets or clears, Ctrl+F9 enables or disables).
    m_ActionToggleBP =
        MakeWindowAction("actionSrcToggleBreakpoint", QStringLiteral("Toggle &Breakpoint"), -1);
    m_ActionToggleBP->setShortcut(QKeySequence(Qt::Key_F9));
    ConnectAction(this, m_ActionToggleBP, &QAction::triggered, this,
                  &CSourceWindow::OnActionToggleBPTriggered);
    m_ActionToggleBPState =
        MakeWindowAction("actionSrcToggleBreakpointState", QStringLiteral("&Enable/Disable Breakpoint"), -1);
    m_ActionToggleBPState->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    ConnectAction(this, m_ActionToggleBPState, &QAction::triggered, this,
                  &CSourceWindow::OnActionToggleBPStateTriggered);
}

// ---- Locations

QString CSourceWindow::GetLocationText(const CSrcLoc &loc)
{
    if (!loc.IsValid())
        return QString();
    const QString path = ELF_GetSrcFilePath(U32(loc.FileNo));
    if (path.isEmpty())
        return QString();
    const QString name = VFile::GetFileName(path);
    int namesakes = 0;
    for (const QString &other : ELF_GetSrcFilePaths())
        if (VFile::GetFileName(other).compare(name, Qt::CaseInsensitive) == 0)
            ++namesakes;
    QString file = namesakes <= 1 ? name : path;
    // A file part with a colon would be split by the location parser: the file number then
    // stands for the file.
    if (file.contains(QLatin1Char(':')))
        file = QString::number(U32(loc.FileNo));
    QString text = file + QLatin1Char(':') + QString::number(U32(loc.Line));
    if (loc.Column != 0)
        text += QLatin1Char(':') + QString::number(U32(loc.Column));
    return text;
}

int CSourceWindow::GetCursorRow() const
{
    const int row = m_Editor->Cursor.y();
    return row >= 0 && row < m_Editor->GetRowCount() ? row : -1;
}

CSrcLoc CSourceWindow::GetCursorSrcLoc(bool withColumn) const
{
    const QPoint lineAndChar = GetCursorLineAndChar();
    if (lineAndChar.y() < 0)
        return CSrcLoc();
    return CSrcLoc(m_Editor->GetFileNo(), lineAndChar.y() + 1, withColumn ? lineAndChar.x() : 0);
}

// ---- Steps

int CSourceWindow::GetPcInstRow() const
{
    // The editor shows the document in front; the PC's rows are there only when its file is.
    if (m_PcAddr == NO_ADDR || !m_PcLoc.IsValid() || U32(m_PcLoc.FileNo) != m_ActiveFileNo)
        return -1;
    // The instruction row of an expanded line that holds the PC, also its first instruction row.
    const int row = m_Editor->FindRowOfAddr(m_PcAddr).y();
    return row > 0 && !m_Editor->GetRow(row).IsSource ? row : -1;
}

bool CSourceWindow::IsActiveAt(U64 pc) const
{
    // Whichever document is in front: the step goes on from the PC's line, not from the tab.
    if (!IsActive() || pc == NO_ADDR || pc != m_PcAddr)
        return false;
    return m_PcLoc.IsValid();
}

bool CSourceWindow::ChoosesInstructionStepsAt(U64 pc) const
{
    return IsActive() && pc != NO_ADDR && pc == m_PcAddr && GetPcInstRow() >= 0;
}

SOURCE_STEP_CHOICE CSourceWindow::ChooseStep(SOURCE_STEP_KIND kind) const
{
    SOURCE_STEP_CHOICE choice;
    if (kind == SOURCE_STEP_OUT) {
        choice.JobType = JT_STEP_OUT;
        return choice;
    }
    if (GetPcInstRow() < 0) {
        choice.JobType = kind == SOURCE_STEP_INTO ? JT_STEP_INTO : JT_STEP_OVER;
        return choice;
    }
    // On an instruction row the step is the disassembly's: over a call, a run to the
    // instruction after it.
    choice.JobType = JT_STEP_INST;
    if (kind == SOURCE_STEP_OVER) {
        choice.Target = CDisassemblyWindow::GetStepOverTarget(m_PcAddr);
        if (choice.Target != NO_ADDR)
            choice.JobType = JT_RUN_TO;
    }
    return choice;
}

int CSourceWindow::PostStep(SOURCE_STEP_KIND kind, DEVICE_JOB_TICKET *ticket)
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return -1;
    const SOURCE_STEP_CHOICE choice = ChooseStep(kind);
    switch (choice.JobType) {
    case JT_STEP_INTO:
        return device->StepIntoAsync(ticket);
    case JT_STEP_OVER:
        return device->StepOverAsync(ticket);
    case JT_STEP_OUT:
        return device->StepOutAsync(ticket);
    case JT_RUN_TO:
        return CDisassemblyWindow::StepOverInst(ticket) ? 0 : -1;
    default:
        return CDisassemblyWindow::StepIntoInst(ticket) ? 0 : -1;
    }
}

// ---- Cursor commands

void CSourceWindow::OnActionSetNextStmntTriggered()
{
    const CSrcLoc loc = GetCursorSrcLoc(true);
    if (!loc.IsValid())
        return;
    const QString text = GetLocationText(loc);
    if (!text.isEmpty())
        ACTION_Exec(ACTION_ID_DEBUG_SET_NEXT_STATEMENT, text);
}

void CSourceWindow::OnActionSetNextPCTriggered()
{
    const int row = GetCursorRow();
    if (row < 0 || m_Editor->GetRow(row).IsSource)
        return;
    const U64 address = m_Editor->GetRowAddr(row);
    if (address != NO_ADDR)
        ACTION_Exec(ACTION_ID_DEBUG_SET_NEXT_PC, HexAddressText(address));
}

void CSourceWindow::OnActionRunToCursorTriggered()
{
    const int row = GetCursorRow();
    if (row < 0)
        return;
    const EDITOR_ROW &record = m_Editor->GetRow(row);
    if (!record.IsSource) {
        const U64 address = m_Editor->GetRowAddr(row);
        if (address != NO_ADDR)
            ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, HexAddressText(address));
        return;
    }
    const QString text = GetLocationText(CSrcLoc(I32(m_ActiveFileNo), record.Line));
    if (!text.isEmpty())
        ACTION_Exec(ACTION_ID_DEBUG_RUN_TO, text);
}

void CSourceWindow::OnActionBreakOnChangeTriggered()
{
    const QString symbol = ACTION_GetArgs(ROW_SRC_BREAK_ON_CHANGE).value(0).trimmed();
    const SOURCE_WINDOW_SERVICES &services = SourceWindow_GetServices();
    U64 address = NO_ADDR;
    int width = AW_ANY;
    if (symbol.isEmpty() || !services.ResolveDataSymbol ||
        !services.ResolveDataSymbol(symbol, &address, &width) || address == NO_ADDR) {
        char buffer[256] = {};
        Msg_GetMessage(MSG_NO_SYMBOL_LOCATION, buffer, I32(sizeof buffer));
        ACTION_SetError(ROW_SRC_BREAK_ON_CHANGE, QString::fromUtf8(buffer), symbol);
        return;
    }
    ACTION_SetArgs(ROW_BREAK_SET_ON_SYMBOL, symbol, QStringLiteral("AT_WRITE_ONLY"), AccessWidthName(width),
                   QStringLiteral("0x0"), QStringLiteral("0xFFFFFFFF"));
    ACTION_Exec(ROW_BREAK_SET_ON_SYMBOL);
}

int CSourceWindow::GetCursorBPState(QString *location) const
{
    const int row = GetCursorRow();
    if (row < 0)
        return -1;
    const SOURCE_WINDOW_SERVICES &services = SourceWindow_GetServices();
    const EDITOR_ROW &record = m_Editor->GetRow(row);
    if (record.IsSource) {
        const CSrcLoc loc(I32(m_ActiveFileNo), record.Line);
        *location = GetLocationText(loc);
        return services.GetBPStateAtSrcLoc ? services.GetBPStateAtSrcLoc(loc) : int(BP_STATE_OFF);
    }
    if (record.Addr == NO_ADDR)
        return -1;
    *location = HexAddressText(record.Addr);
    bool derived = false;
    return services.GetBPStateAtAddr ? services.GetBPStateAtAddr(record.Addr, &derived) : int(BP_STATE_OFF);
}

void CSourceWindow::OnActionToggleBPTriggered()
{
    QString location;
    const int state = GetCursorBPState(&location);
    if (state < 0 || location.isEmpty())
        return;
    const bool bySource = !location.startsWith(QLatin1String("0x"));
    const char *command = state == BP_STATE_OFF ? (bySource ? "Break.SetOnSrc" : "Break.Set")
                                                : (bySource ? "Break.ClearOnSrc" : "Break.Clear");
    const int id = CommandId(command);
    if (id >= 0)
        ACTION_Exec(id, location);
}

void CSourceWindow::OnActionToggleBPStateTriggered()
{
    QString location;
    const int state = GetCursorBPState(&location);
    if (state <= BP_STATE_OFF || location.isEmpty())
        return;
    const bool bySource = !location.startsWith(QLatin1String("0x"));
    const bool disable = state != BP_STATE_DISABLED;
    const char *command = disable ? (bySource ? "Break.DisableOnSrc" : "Break.Disable")
                                  : (bySource ? "Break.EnableOnSrc" : "Break.Enable");
    const int id = CommandId(command);
    if (id >= 0)
        ACTION_Exec(id, location);
}

// ---- Action states

void CSourceWindow::UpdateRunControlActions()
{
    const CDevice *device = CDevice::GetExisting();
    const bool connected = device && device->IsConnected();
    const bool halted = connected && device->IsHalted();
    const bool stopped = !connected || halted;

    const auto show = [](QAction *action, int row, bool on) { ShowActionRow(action, row, on, on); };
    if (QAction *showPc = findChild<QAction *>(QStringLiteral("actionSrcShowPC")))
        show(showPc, ROW_SRC_SHOW_PC, stopped && m_PcLoc.IsValid());

    // Without a cursor row there is no line to act on: nothing may write a made-up PC.
    const int row = GetCursorRow();
    bool hasCode = false;
    bool sourceRow = true;
    if (row >= 0) {
        const EDITOR_ROW &record = m_Editor->GetRow(row);
        sourceRow = record.IsSource;
        hasCode = ELF_SrcLocHasCode(CSrcLoc(m_Editor->GetFileNo(), record.Line));
    }
    const bool cursorActions = halted && row >= 0 && hasCode;
    show(m_ActionSetNextStmnt, ROW_SRC_SET_NEXT_STATEMENT, cursorActions);
    show(m_ActionSetNextPC, ROW_SRC_SET_NEXT_PC, cursorActions);
    show(m_ActionRunToCursor, ROW_SRC_RUN_TO_CURSOR, cursorActions);
    // The Set Next key belongs to the statement on a source row and to the instruction on an
    // instruction row.
    m_ActionSetNextStmnt->setShortcut(
        QKeySequence(sourceRow ? ACTION_GetShortcutText(ROW_SRC_SET_NEXT_STATEMENT) : QString()));
    m_ActionSetNextPC->setShortcut(
        QKeySequence(sourceRow ? QString() : ACTION_GetShortcutText(ROW_SRC_SET_NEXT_PC)));
}

void CSourceWindow::UpdateSymbolActions()
{
    const int row = GetCursorRow();
    QString text = m_Editor->GetSelectedText();
    if (text.isEmpty() && row >= 0)
        text = m_Editor->GetTextAtCursor(EDITOR_TEXT_WORD);
    text = text.trimmed();
    // A name several globals share (statics of one name in two files) is qualified with the
    // scope of the one visible here, so the commands reach the object the user points at.
    const QPoint lineAndChar = GetCursorLineAndChar();
    if (!text.isEmpty() && lineAndChar.y() >= 0)
        text = Expr_GetQualifiedName(
            text, CSrcLoc(m_Editor->GetFileNo(), lineAndChar.y() + 1, lineAndChar.x() + 1));
    const bool hasText = !text.isEmpty();
    const bool pointer = hasText && DesignatesPointer(text);
    // The symbol commands: shown with a word under the cursor (or a selection), which they
    // carry; without one they are hidden and their arguments cleared. The pointer commands (the
    // pointer's value in the source, disassembly and data windows) also need a pointer.
    const struct
    {
        int Row;
        bool Visible;
    } symbolRows[] = {
        {ROW_SHOW_DATA, hasText},
        {ROW_SHOW_MEMORY_MAP, hasText},
        {ROW_SHOW_DEFINITION, hasText},
        {ROW_SHOW_DECLARATION, hasText},
        {ROW_SHOW_CALL_GRAPH, hasText},
        {ROW_WATCH_QUICK, hasText},
        {ROW_WATCH_ADD, hasText},
        {ROW_DATA_GRAPH_ADD, hasText},
        {ROW_SRC_BREAK_ON_CHANGE, hasText},
        {ROW_SHOW_POINTER_VALUE_SRC, pointer},
        {ROW_SHOW_POINTER_VALUE_DASM, pointer},
        {ROW_SHOW_POINTER_VALUE_DATA, pointer},
    };
    for (const auto &entry : symbolRows) {
        if (QAction *action = ACTION_GetQAction(entry.Row))
            action->setVisible(entry.Visible);
        ACTION_SetEnabled(entry.Row, true);
        if (hasText)
            ACTION_SetArgs(entry.Row, text);
        else
            ACTION_ResetCall(entry.Row);
    }

    // Show Disassembly follows the row's address, padded to the target's address size.
    const U64 address = row >= 0 ? m_Editor->GetRowAddr(row) : NO_ADDR;
    if (QAction *action = ACTION_GetQAction(ROW_SHOW_DISASSEMBLY)) {
        action->setVisible(address != NO_ADDR);
        ACTION_SetEnabled(ROW_SHOW_DISASSEMBLY, true);
    }
    if (address == NO_ADDR) {
        ACTION_ResetCall(ROW_SHOW_DISASSEMBLY);
    } else {
        const int digits = address > 0xFFFFFFFFull ? 16 : 8;
        ACTION_SetArgs(ROW_SHOW_DISASSEMBLY,
                       QStringLiteral("0x") +
                           QString::number(address, 16).toUpper().rightJustified(digits, u'0'));
    }
}

void CSourceWindow::UpdateActions()
{
    UpdateRunControlActions();
    UpdateExpansionActions();
    UpdateSymbolActions();
    UpdateFileActions(true);
    UpdateNavigationActions();
    UpdateDisplayActions();
    CWindow::UpdateActions();
}
