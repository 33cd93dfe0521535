// The disassembly window's cursor and selection, its keys and mouse on the canvas and the side
// bar, Go To, following a branch and the waypoint history. GUI thread only.
#include "views/source/DisassemblyWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"
#include "device/plugins/InstAnalysis.h"
#include "expr/ExprServices.h"
#include "foundation/Log.h"
#include "gui/InputDialog.h"
#include "gui/SideBar.h"
#include "program/model/ModelLineMapping.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisasmWaypoints.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// Stands for "no address". Zero cannot serve, since it can be a real address. GetCursorRowAddr
// returns it when there is no cursor row, and callers compare with it before they run a command or
// analyse an instruction.
constexpr U64 kNoCursorAddr = ~U64(0);

// The examples the Go To dialog shows under its input.
const char *const kDasmGotoHelpText =
    "Address: \t\t e.g.  0x80000000\nFunction:\t\t e.g.  main\nLabel:   \t\t e.g.  "
    "$vectors\nRegister:\t\t e.g.  LR";

// Text the clipboard and the expression fields can take: no character above 7-bit ASCII.
QString DasmPlainAscii(const QString &text)
{
    // Characters are dropped, not replaced, so the result can be shorter than the input: "aéb"
    // becomes "ab". Line feeds pass, which GetSelectedText needs for its row breaks.
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 128)
            plain.append(c);
    }
    return plain;
}

// "0x" and the fewest upper-case hexadecimal digits, as Show.Source takes an address.
QString DasmShortHex(U64 address)
{
    // Only the digits are upper-cased, so the prefix keeps its small x: 0x8000abcd gives
    // "0x8000ABCD".
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// Eighths of a degree per wheel notch.
constexpr int kWheelStepAngle = 120;

} // namespace

// ---- Cursor

void CDisassemblyWindow::ClampCursor(int *column, int row) const
{
    // The limit is the text's length, not the last index, so the cursor can stand behind the last
    // character. A block selection may reach past the end of a short row, up to the widest line: a
    // width of 800 pixels at 8 per character allows column 100.
    int limit = int(GetRowText(row).size());
    if (m_BlockSelection && m_CharWidth > 0)
        limit = m_MaxLineWidth / m_CharWidth;
    *column = std::clamp(*column, 0, std::max(0, limit));
}

// Moves the cursor and, unless keepAnchor is set, pulls the anchor along, which drops the
// selection. With keepAnchor the anchor stays and the selection spans from it to the new place.
// Only the column is clamped here; the row is stored as given, so callers can pass one outside the
// lines.
void CDisassemblyWindow::SetCursor(int column, int row, bool keepAnchor, bool useGoalColumn)
{
    InvalidateRow(m_CursorRow);
    // Vertical moves ask for the remembered column, not the clamped one. With a goal of 30, a row
    // of 10 characters puts the cursor at 10, and a following row of 40 characters brings it back
    // to 30.
    const int asked = useGoalColumn ? m_GoalColumn : column;
    int clamped = asked;
    // Column -1 with row -1 means "no cursor" and must stay unclamped, because OnKeyPressed tests
    // for exactly that pair.
    if (asked != -1 || row != -1)
        ClampCursor(&clamped, row);
    m_CursorColumn = clamped;
    m_CursorRow = row;
    InvalidateRow(row);
    // The unclamped request is kept on purpose: End asks for INT_MAX, so later Up and Down moves
    // stay at the end of each row, whatever its length.
    if (!useGoalColumn)
        m_GoalColumn = asked;
    if (!keepAnchor) {
        // Has to be read before the anchor is set to the cursor below, as that ends the selection.
        const bool selectionChanged = HasSelection();
        m_AnchorColumn = m_CursorColumn;
        m_AnchorRow = m_CursorRow;
        // The mode is chosen when the anchor is laid and is not touched while the selection is
        // extended, so releasing Alt during a drag does not change its shape.
        m_BlockSelection = (QApplication::keyboardModifiers() & Qt::AltModifier) != 0;
        if (selectionChanged)
            OnSidebarStateChanged();
    } else {
        // The selection's rows change: repaint them all.
        OnSidebarStateChanged();
    }
    if (m_Canvas->hasFocus()) {
        OnCursorChangedWithFocus();
    } else {
        StartWorkTimer();
        m_Canvas->update();
    }
    UpdateActions();
}

// Scrolls no further than needed. With 20 visible rows and top row 0, row 18 leaves the view alone
// and row 19 makes row 1 the top. Does nothing before the character size is known or while there
// is no cursor.
void CDisassemblyWindow::EnsureCursorVisible()
{
    if (m_LineHeight == 0 || m_CharWidth == 0 || m_CursorRow == -1)
        return;
    if (m_CursorRow < m_TopRow)
        SetTopRow(m_CursorRow);
    else if (m_CursorRow - m_TopRow >= m_VisibleRows - 2)
        SetTopRow(m_CursorRow - m_VisibleRows + 2);
    const int scroll = m_HorizBar->value();
    // Two columns are kept free on the left. With 8 pixels per character and a canvas of 400, a
    // cursor at column 60 and no scroll gives (60 - 50 + 1) * 8 = 88, so column 60 becomes the
    // last one in full view.
    const int width = m_Canvas->width();
    int wanted = scroll;
    if (m_CursorColumn - 2 < scroll / m_CharWidth)
        wanted = std::max(0, (m_CursorColumn - 2) * m_CharWidth);
    else if ((m_CursorColumn + 1) * m_CharWidth >= scroll + width)
        wanted = (m_CursorColumn - width / m_CharWidth + 1) * m_CharWidth;
    if (wanted != scroll) {
        // A scroll bar cuts values off at its maximum, so the range has to grow before the value
        // is set.
        if (wanted > m_HorizBar->maximum())
            m_HorizBar->setMaximum(wanted);
        m_HorizBar->setValue(wanted);
        Repaint();
    }
}

// Has no fallback, unlike GetCursorAddr: commands on a row must not silently act on the program
// counter.
U64 CDisassemblyWindow::GetCursorRowAddr() const
{
    return m_CursorRow >= 0 ? GetRowAddr(m_CursorRow) : kNoCursorAddr;
}

// Falls back to the program counter when there is no cursor row, so a waypoint stored without a
// cursor can still name a place.
U64 CDisassemblyWindow::GetCursorAddr() const
{
    return m_CursorRow >= 0 ? GetRowAddr(m_CursorRow) : DevicePC();
}

// A header row carries its own source location, while an instruction row is looked up by address.
// Without a cursor row the program counter is looked up instead. A row past the last line gives an
// empty location, not that of the program counter.
CSrcLoc CDisassemblyWindow::GetCursorSrcLoc() const
{
    if (m_CursorRow >= 0 && m_CursorRow < GetRowCount()) {
        const DASM_LINE &line = m_Block.Lines[size_t(m_CursorRow)];
        if (IsHeaderRow(m_CursorRow))
            return line.SrcLoc;
        const CSrcLoc loc = ELF_GetLineRowLocAtAddr(line.Addr);
        return CSrcLoc(loc.FileNo, loc.Line);
    }
    const U64 pc = DevicePC();
    if (m_CursorRow >= 0 || pc == kNoCursorAddr)
        return CSrcLoc();
    const CSrcLoc loc = ELF_GetLineRowLocAtAddr(pc);
    return CSrcLoc(loc.FileNo, loc.Line);
}

// ---- Selection

QString CDisassemblyWindow::GetRowSelection(int row, int *firstColumn) const
{
    const QString text = GetRowText(row);
    *firstColumn = 0;
    if (!HasSelection())
        return QString();
    // The anchor lies below the cursor after an upward selection, so the two rows are ordered
    // before the range test.
    const int top = std::min(m_AnchorRow, m_CursorRow);
    const int bottom = std::max(m_AnchorRow, m_CursorRow);
    if (row < top || row > bottom)
        return QString();
    if (m_BlockSelection) {
        const int first = std::min(m_AnchorColumn, m_CursorColumn);
        const int last = std::max(m_AnchorColumn, m_CursorColumn);
        *firstColumn = first;
        // mid() cuts at the end of the text: columns 10 to 20 give 5 characters on a row of 15 and
        // none on a row of 8.
        return text.mid(first, last - first);
    }
    // Stream selection: start and end ordered by row, then column.
    int startColumn = m_AnchorColumn, endColumn = m_CursorColumn;
    // Example: anchor at row 9, column 5 and cursor at row 3, column 12. After the swap, row 3
    // counts from column 12 to its end, rows 4 to 8 count whole, and row 9 gives its first 5
    // characters.
    if (m_CursorRow < m_AnchorRow || (m_CursorRow == m_AnchorRow && m_CursorColumn < m_AnchorColumn))
        std::swap(startColumn, endColumn);
    const int from = row == top ? startColumn : 0;
    const int to = row == bottom ? endColumn : int(text.size());
    *firstColumn = from;
    // A negative length would make mid() return the whole rest of the row. It would arise where
    // the start column lies past the end of a short row.
    return text.mid(from, std::max(0, to - from));
}

// Each row from top to bottom adds one line, even when nothing of it is selected, so a block over
// short rows keeps its row count.
QString CDisassemblyWindow::GetSelectedText() const
{
    if (!HasSelection())
        return QString();
    QStringList parts;
    const int top = std::min(m_AnchorRow, m_CursorRow);
    const int bottom = std::max(m_AnchorRow, m_CursorRow);
    for (int row = top; row <= bottom; row++) {
        int first = 0;
        parts.append(GetRowSelection(row, &first));
    }
    return DasmPlainAscii(parts.join(QLatin1Char('\n')));
}

QString CDisassemblyWindow::GetWordUnderCursor() const
{
    if (m_CursorRow < 0 || IsEmpty())
        return QString();
    const QString text = GetRowText(m_CursorRow);
    // Unicode word boundaries, so that a non-ASCII identifier stays one word.
    static const QRegularExpression boundary(QStringLiteral("(\\b)|(\\n)|(\\r)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // Ends up with the last boundary at or before the cursor and the first one after it. In "mov.w
    // r0, r1" with the cursor at column 7, the boundaries around it are 6 and 8, which gives "r0".
    int start = -1;
    int end = -1;
    for (QRegularExpressionMatchIterator it = boundary.globalMatch(text); it.hasNext();) {
        const int at = int(it.next().capturedStart());
        if (at <= m_CursorColumn)
            start = at;
        else if (end < 0)
            end = at;
    }
    if (start < 0 || end < 0 || start == m_CursorColumn)
        return QString();
    return text.mid(start, end - start).trimmed();
}

void CDisassemblyWindow::SelectAll()
{
    if (m_CharWidth <= 0 || GetRowCount() == 0)
        return;
    // The first call lays the anchor at the very start, the second extends from there. The column
    // of the widest line is clamped to the last row's own length unless the selection is a block.
    SetCursor(0, 0, false, false);
    SetCursor(m_MaxLineWidth / m_CharWidth, GetRowCount() - 1, true, false);
}

void CDisassemblyWindow::UnselectAll()
{
    // The cursor stays where it is and the anchor joins it, so there is no need for SetCursor,
    // which would also reset the goal column and the block mode.
    m_AnchorColumn = m_CursorColumn;
    m_AnchorRow = m_CursorRow;
    Repaint();
    UpdateActions();
}

// ---- Keys

bool CDisassemblyWindow::OnKeyPressed(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Set before the key is handled, so that an arrow key already moves by block rules. It lasts
    // until SetCursor next lays a new anchor.
    if (modifiers & Qt::AltModifier)
        m_BlockSelection = true;
    // Without a cursor, the first key puts it on the program counter's row, and the key then acts
    // from there: Down ends one row below. If that row is not among the lines, the cursor stays
    // unset.
    if (m_CursorRow == -1 && m_CursorColumn == -1) {
        const int pcRow = GetRowOfAddr(AlignDown(DevicePC()));
        if (pcRow >= 0)
            SetCursor(0, pcRow, false, false);
    }
    // Shows the cursor at once and restarts the blink period, so it does not vanish while keys are
    // being pressed.
    m_CursorVisible = true;
    m_BlinkTimer->start();
    bool handled = true;
    switch (event->key()) {
    case Qt::Key_Space:
        RunShowSourceOfAddr(GetCursorRowAddr());
        break;
    case Qt::Key_A:
        // A plain A is reported as unhandled and so goes on to the canvas.
        if (modifiers & Qt::ControlModifier)
            SelectAll();
        else
            handled = false;
        break;
    case Qt::Key_Backspace:
        OnActionGoBackTriggered();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key itself belongs to Show Target Address.
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        handled = OnHomeEndKeyPressed(event);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        handled = OnArrowKeyPressed(event);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        handled = OnPageKeyPressed(event);
        break;
    default:
        handled = false;
        break;
    }
    if (handled) {
        // The result is also what eventFilter returns: true keeps the key from the canvas, false
        // passes it on.
        event->accept();
        UpdateActions();
    }
    return handled;
}

// Ctrl+End goes to column 0 of the last row, while End alone goes behind the last character of the
// current row. Shift extends the selection in each case.
bool CDisassemblyWindow::OnHomeEndKeyPressed(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->key() == Qt::Key_Home)
        SetCursor(0, ctrl ? 0 : m_CursorRow, shift, false);
    else
        SetCursor(ctrl ? 0 : INT_MAX, ctrl ? GetRowCount() - 1 : m_CursorRow, shift, false);
    EnsureCursorVisible();
    return true;
}

bool CDisassemblyWindow::OnArrowKeyPressed(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl with an arrow scrolls; the cursor stays.
        switch (event->key()) {
        case Qt::Key_Left:
            m_HorizBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Right:
            m_HorizBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Up:
            SetTopRow(m_TopRow - 1);
            break;
        default:
            SetTopRow(m_TopRow + 1);
            break;
        }
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        // At column 0 the cursor wraps to the end of the row above. A block selection does not
        // wrap, as that would change its rows; its column is held at 0 by the clamp.
        if (m_CursorColumn > 0 || m_BlockSelection)
            SetCursor(m_CursorColumn - 1, m_CursorRow, shift, false);
        else
            SetCursor(INT_MAX, m_CursorRow - 1, shift, false);
        break;
    case Qt::Key_Right:
        // The counterpart of Left: wraps to the start of the next row, but in block mode runs on
        // past the row's text up to the widest line.
        if (m_CursorColumn < int(GetRowText(m_CursorRow).size()) || m_BlockSelection)
            SetCursor(m_CursorColumn + 1, m_CursorRow, shift, false);
        else
            SetCursor(0, m_CursorRow + 1, shift, false);
        break;
    case Qt::Key_Up:
        SetCursor(m_CursorColumn, m_CursorRow - 1, shift, true);
        break;
    default:
        SetCursor(m_CursorColumn, m_CursorRow + 1, shift, true);
        break;
    }
    EnsureCursorVisible();
    return true;
}

bool CDisassemblyWindow::OnPageKeyPressed(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool up = event->key() == Qt::Key_PageUp;
    if (event->modifiers() & Qt::ControlModifier) {
        // With Ctrl the view stays and only the cursor moves inside it. With top row 100 and 20
        // visible rows, Page Down goes to row 118, the lowest one EnsureCursorVisible accepts
        // without scrolling.
        SetCursor(m_CursorColumn, up ? m_TopRow : m_TopRow + m_VisibleRows - 2, shift, false);
        return true;
    }
    // Rows past either end of the lines are filled in by the work timer.
    const int step = up ? -m_VisibleRows : m_VisibleRows;
    // View and cursor take the same step, so the cursor keeps its height in the window.
    SetTopRow(m_TopRow + step);
    SetCursor(m_CursorColumn, m_CursorRow + step, shift, true);
    EnsureCursorVisible();
    return true;
}

// ---- Mouse

void CDisassemblyWindow::PositionOfPoint(const QPoint &point, int *column, int *row) const
{
    // Until the character size is known there is no position, and the divisions below would be by
    // zero. The -1 pair is the same "no cursor" that SetCursor leaves unclamped.
    if (m_LineHeight == 0 || m_CharWidth == 0) {
        *column = *row = -1;
        return;
    }
    *column = (point.x() + m_CharWidth / 2 + m_HorizBar->value()) / m_CharWidth;
    *row = point.y() / m_LineHeight + m_TopRow;
}

void CDisassemblyWindow::OnEditorClicked(const QPoint &point, int button, Qt::KeyboardModifiers modifiers)
{
    // Another button than the left one keeps a selection for the context menu.
    if (button != Qt::LeftButton && HasSelection())
        return;
    int column = 0, row = 0;
    // The column is the nearest gap between characters, not the character hit: at 8 pixels per
    // character and no scroll, x = 13 gives (13 + 4) / 8 = 2.
    PositionOfPoint(point, &column, &row);
    SetCursor(column, row, (modifiers & Qt::ShiftModifier) != 0, false);
}

// The tool tip follows each move, with or without a button. A drag keeps the anchor that the press
// laid in OnEditorClicked.
void CDisassemblyWindow::OnEditorMouseMoved(const QPoint &point, Qt::MouseButtons buttons)
{
    UpdateToolTipAt(point);
    if (!(buttons & Qt::LeftButton))
        return;
    int column = 0, row = 0;
    PositionOfPoint(point, &column, &row);
    SetCursor(column, row, true, false);
}

// The point is not needed: the press that comes before a double click has already put the cursor
// there.
void CDisassemblyWindow::OnEditorDoubleClicked(const QPoint &)
{
    if (m_CursorRow < 0 || m_CursorRow >= GetRowCount())
        return;
    // A header row has a source location to pass on as numbers; an instruction row passes its
    // address.
    if (IsHeaderRow(m_CursorRow)) {
        const int id = ACTION_ROW_SHOW_SOURCE;
        ACTION_Exec(id, GetCursorSrcLoc().ToNumString());
    } else {
        RunShowSourceOfAddr(GetCursorRowAddr());
    }
}

void CDisassemblyWindow::RunShowSourceOfAddr(U64 address)
{
    if (address != kNoCursorAddr)
        ACTION_Exec(ACTION_ROW_SHOW_SOURCE, DasmShortHex(address));
}

// Returning true ends the event here. Mouse presses, moves, releases and focus changes return
// false, so the canvas still gets them after the window has reacted.
bool CDisassemblyWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_Canvas)
        return CWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return OnKeyPressed(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        OnEditorClicked(mouse->position().toPoint(), int(mouse->button()), mouse->modifiers());
        return false;
    }
    case QEvent::MouseButtonDblClick:
        OnEditorDoubleClicked(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        OnEditorMouseMoved(mouse->position().toPoint(), mouse->buttons());
        return false;
    }
    case QEvent::MouseButtonRelease:
        UpdateActions();
        return false;
    case QEvent::Wheel:
        OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
        return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        OnFocusChanged(event->type() == QEvent::FocusIn);
        return false;
    default:
        return CWindow::eventFilter(watched, event);
    }
}

void CDisassemblyWindow::OnMouseWheelScrolled(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Sideways scrolling needs a purely horizontal delta; a diagonal one counts as vertical. A
    // delta of -120 moves one single step to the right, and a vertical +120 at 3 lines per notch
    // moves the view 3 rows up.
    if (delta.x() != 0 && delta.y() == 0) {
        m_HorizBar->setValue(m_HorizBar->value() - delta.x() / kWheelStepAngle * m_HorizBar->singleStep());
        Repaint();
    } else if (delta.y() != 0) {
        // Past either end of the lines the work timer reads more of them.
        SetTopRow(m_TopRow - delta.y() / kWheelStepAngle * QApplication::wheelScrollLines());
    }
    event->accept();
}

void CDisassemblyWindow::OnCursorBlinkTimeout()
{
    m_CursorVisible = !m_CursorVisible;
    OnSidebarStateChanged();
    m_Canvas->update();
}

// ---- Side bar

void CDisassemblyWindow::OnSidebarClicked(int row, int button)
{
    // The side bar counts rows from the top of the view, so the top row is added to reach the
    // line.
    const U64 address = GetRowAddr(m_TopRow + row);
    if (address == kNoCursorAddr)
        return;
    // Sent for each button. The right one stops after this, so it selects the instruction without
    // changing a breakpoint.
    emit InstSelected(address);
    if (button == Qt::RightButton)
        return;
    bool derived = false;
    const DASM_MARK_SERVICES &marks = DasmMarks_GetServices();
    // Without the service the state counts as off and not derived, so a click sets a breakpoint.
    const int state = marks.GetBreakpointState ? marks.GetBreakpointState(address, &derived) : BP_STATE_OFF;
    // A derived breakpoint is switched between disabled and enabled, never cleared from here. One
    // that is not derived is cleared in any state but off, and where there is none, one is set.
    int actionId = ACTION_ROW_BP_SET;
    if (derived && state == BP_STATE_ON)
        actionId = ACTION_ROW_BP_DISABLE;
    else if (derived && state != BP_STATE_OFF)
        actionId = ACTION_ROW_BP_ENABLE;
    else if (state != BP_STATE_OFF)
        actionId = ACTION_ROW_BP_CLEAR;
    const DASM_ACTION_SERVICES &services = DasmActions_GetServices();
    // The service gets the address as a number; the command used in its place takes it as decimal
    // text.
    if (services.RunBreakpointAction)
        services.RunBreakpointAction(actionId, address);
    else
        ACTION_Exec(actionId, QString::number(address));
    UpdateSidebar();
    UpdateActions();
    Repaint();
}

// ---- Go To, branches and waypoints

bool CDisassemblyWindow::GotoLocation(const QString &text)
{
    const QString trimmed = text.trimmed();
    U64 address = kNoCursorAddr;
    U64 size = 0;
    // Blank text is never evaluated and ends in the error below.
    bool resolved = !trimmed.isEmpty() && Expr_ResolveValue(trimmed, &address, &size);
    const DASM_ACTION_SERVICES &services = DasmActions_GetServices();
    if (!resolved && !trimmed.isEmpty() && services.GetRegisterNames && Core::IsInitialized()) {
        // A register's alias ("LR"): the evaluator knows the register by its first name.
        for (U32 reg = 0; reg < Core::GetStaticInfo().RegCount && !resolved; reg++) {
            const QStringList names = services.GetRegisterNames(reg);
            // A register with a single name is skipped, as the evaluator has already been given
            // that text. With the names "R14" and "LR", typing "lr" matches and "R14" is
            // evaluated. The loop ends at the first name that resolves.
            if (names.size() > 1 && names.contains(trimmed, Qt::CaseInsensitive))
                resolved = Expr_ResolveValue(names.first(), &address, &size);
        }
    }
    // An expression whose value equals the "no address" marker is refused as well.
    if (!resolved || address == kNoCursorAddr) {
        LOG_Error(QStringLiteral("Disassembly: \"%1\" designates no address.").arg(trimmed));
        return false;
    }
    if (IsEmpty())
        ShowAddr(address, true, true);
    else
        DisplayAddr(address, false, true, true);
    return true;
}

void CDisassemblyWindow::OnActionGotoAddrTriggered()
{
    QAction *action = GetFormAction(FORM_ACTION_GOTO_ADDR);
    CInputDialog dialog(this);
    dialog.SetTitle(action->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    dialog.setWindowIcon(action->icon());
    dialog.SetGroupTitle(QStringLiteral("Disassembly Location") + QLatin1Char(':'));
    dialog.SetInfoText(QLatin1String(kDasmGotoHelpText));
    // Selected text comes before the last entry as the proposal.
    const QString selected = GetSelectedText();
    dialog.lineEdit->setText(selected.isEmpty() ? m_GotoText : selected);
    const QString answer = dialog.GetText().trimmed();
    if (answer.isEmpty()) {
        // Marks the call canceled, so that the command road leaves no echo.
        if (ACTION_GetQAction(FORM_ACTION_GOTO_ADDR) == action)
            ACTION_MarkCanceled(FORM_ACTION_GOTO_ADDR);
        else
            action->setData(0);
        return;
    }
    // Kept before it is resolved, so an entry with a typing error is offered again for correction.
    m_GotoText = answer;
    GotoLocation(answer);
}

void CDisassemblyWindow::OnActionShowTargetAddrTriggered()
{
    const U64 address = GetCursorRowAddr();
    INST_INFO info{};
    // The order matters: the instruction is analysed only once there is an address. A branch whose
    // target is not known from the instruction leaves the view unchanged.
    if (address == kNoCursorAddr || IsEmpty() || InstAnalysis_AnalyzeInst(address, &info) != 0 ||
        !(info.InstFlags & INST_FLAG_TARGET_KNOWN))
        return;
    const U64 target = AlignDown(info.Aux);
    m_PositionedAddr = target;
    // A negative row means the target is outside the lines held now. ShowAddr then brings it in,
    // and the row has to be asked for again because row numbers belong to the current lines.
    int row = GetRowOfAddr(target);
    if (row < 0) {
        ShowAddr(target, true, true);
        row = GetRowOfAddr(target);
        SetCursor(0, row, false, false);
        ScrollToRow(row);
        return;
    }
    // Has to come before the scroll and the cursor move, since it records the current top row and
    // cursor. Afterwards it would store the target in place of the branch.
    PushWaypoint();
    ScrollToRow(row);
    SetCursor(0, row, false, false);
}

bool CDisassemblyWindow::PushWaypoint()
{
    // Addresses are stored, not row numbers, which lose their meaning when other lines are loaded.
    const bool stored = DasmWaypoints_Push({GetRowAddr(m_TopRow), GetCursorAddr()});
    UpdateActions();
    return stored;
}

void CDisassemblyWindow::ShowWaypoint(int index)
{
    if (index < 0 || index >= DasmWaypoints_GetCount())
        return;
    const DASM_WAYPOINT place = DasmWaypoints_GetAll()[size_t(index)];
    // The view is set up first, because the cursor's row below can only be found among the lines
    // then shown.
    if (place.TopAddr != kNoCursorAddr)
        ShowAddr(place.TopAddr, false, false);
    const int row = GetRowOfAddr(AlignDown(place.CursorAddr));
    SetCursor(0, row, false, false);
    if (row >= 0)
        ScrollToRow(row);
}

void CDisassemblyWindow::OnActionGoBackTriggered()
{
    DASM_WAYPOINT shown{};
    // Back hands over the place now shown, while Forward passes none. The place to show is then
    // read from the history by its new position. The actions are refreshed even when there was
    // nowhere to go.
    if (DasmWaypoints_Back({GetRowAddr(m_TopRow), GetCursorAddr()}, &shown))
        ShowWaypoint(DasmWaypoints_GetPos());
    UpdateActions();
}

void CDisassemblyWindow::OnActionGoForwardTriggered()
{
    DASM_WAYPOINT shown{};
    if (DasmWaypoints_Forward(&shown))
        ShowWaypoint(DasmWaypoints_GetPos());
    UpdateActions();
}
