/*
 * Turns mouse events of the source window into symbol drags, breakpoint clicks, a font-size popup
 * and hover tool tips. eventFilter receives the events and returns true for those the editor must
 * not see. A press on the selected word arms m_DragPending; a later move starts the drag, while a
 * release without one becomes a plain click. Other moves restart a single-shot timer, whose
 * timeout leads through UpdateToolTipAt to the tip for the indicator column, the selection or the
 * text under the mouse. Side-bar clicks come in as a signal and first select the location, then
 * run a breakpoint action on it.
 */
#include "views/source/SourceWindowPointer.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "device/common/TargetState.h"
#include "device/plugins/InstAnalysis.h"
#include "expr/DeviceDataManager.h"
#include "expr/ExprServices.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "expr/SymbolText.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "gui/FontSizeWidget.h"
#include "gui/Fonts.h"
#include "gui/PopupMenu.h"
#include "gui/SideBar.h"
#include "gui/ToolTip.h"
#include "program/model/queries/FuncAtQueries.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"
#include "views/source/SourceWindowServices.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// The breakpoint window's actions the side bar runs on the location it selected.
enum SIDEBAR_BP_ACTIONS : int
{
    // These numbers go straight to ACTION_IsEnabled and ACTION_Trigger, so they have to match the
    // ids in the action table.
    ACTION_ROW_BP_SET = 359,
    ACTION_ROW_BP_CLEAR = 360,
    ACTION_ROW_BP_ENABLE = 361,
    ACTION_ROW_BP_DISABLE = 362,
};
// All bits set marks a missing address, which leaves address 0 usable as a real code address.
constexpr U64 NO_ADDR = ~U64(0);
constexpr int HW_CAP_TRUE_BG_ACCESS = 1; // HW_CAP_BMA: reads while running without halting

// Shared by all instances: a runner set once serves the drags of each source window.
CSourceWindowPointer::DRAG_RUNNER g_DragRunner; // GUI thread only
QPointer<CFontSizeWidget> g_FontSizeWidget;     // the application's one popup; GUI thread only

void RunActionIfEnabled(int id)
{
    // A disabled action is skipped silently, so a side-bar click then only moves the selection.
    if (ACTION_IsEnabled(id))
        ACTION_Trigger(id);
}

// Whether a read for a tool tip could stop the target: it runs, and the probe cannot read
// without halting it (an emulated background access halts it briefly).
bool ReadsWouldDisturbTarget()
{
    // GetExisting is used so that hovering does not bring up a device. With no device, no
    // connection or a halted target the answer is false and normal reads are allowed.
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && !device->IsHalted() &&
           device->GetHWCapability(HW_CAP_BMA) != HW_CAP_TRUE_BG_ACCESS;
}

} // namespace

// The window must already have its editor, tab widget and side bar, because all three are
// dereferenced here. As a QObject child of the window, this object is deleted along with it.
CSourceWindowPointer::CSourceWindowPointer(CSourceWindow *window) : QObject(window), m_Window(window)
{
    m_TooltipDelayTimer.setSingleShot(true);
    connect(&m_TooltipDelayTimer, &QTimer::timeout, this, &CSourceWindowPointer::OnTooltipDelayTimerTimeout);
    // Installed after the editor's own filter, so this one sees every event first.
    CSourceEditor *editor = window->GetTextEditor();
    editor->GetCanvas()->installEventFilter(this);
    editor->installEventFilter(this);
    // The tab bar and the window are watched besides the editor: the first for clicks on tabs, the
    // second for the Leave event that hides the tool tip.
    window->GetTabWidget()->tabBar()->installEventFilter(this);
    window->installEventFilter(this);
    connect(window->GetSideBar(), &CSideBar::MouseClicked, this, &CSourceWindowPointer::OnSidebarClicked);
}

CSourceWindowPointer::~CSourceWindowPointer() = default;

void CSourceWindowPointer::SetDragRunner(DRAG_RUNNER runner)
{
    // An empty function brings back QDrag::exec, since StartDrag tests the runner before calling
    // it.
    g_DragRunner = std::move(runner);
}

CFontSizeWidget *CSourceWindowPointer::GetFontSizeWidget()
{
    return g_FontSizeWidget.data();
}

// ---- Events

bool CSourceWindowPointer::eventFilter(QObject *watched, QEvent *event)
{
    CSourceEditor *editor = m_Window->GetTextEditor();
    QWidget *canvas = editor->GetCanvas();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Taken before the handler runs, because OnEditorClicked resets and perhaps sets the flag.
        // Only a press that newly arms a drag is withheld from the editor; other presses go
        // through.
        const bool wasPending = m_DragPending;
        OnMouseButtonClicked(watched, static_cast<QMouseEvent *>(event));
        // A press on the selection keeps it for a drag: the editor would begin a new one.
        if (watched == canvas && m_DragPending && !wasPending)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        // Read before OnMouseButtonReleased, which clears m_DragPending. Read afterwards, it would
        // be false each time and the plain-click branch would never run.
        const bool pending = m_DragPending && watched == canvas;
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        OnMouseButtonReleased(static_cast<QMouseEvent *>(event));
        if (pending) {
            // No drag came of the press: it was a plain click into the selection.
            editor->ClearSelection();
            // The editor never saw the press, so the cursor is placed here at the release point
            // and the change is announced on the editor's behalf.
            editor->MoveCursorToPoint(pos);
            emit editor->CursorPositionChanged(editor->Cursor);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double click arrives in place of a second press, so the reference point for the tool
        // tip distance is updated here too.
        m_LastMousePos = static_cast<QMouseEvent *>(event)->position().toPoint();
        break;
    case QEvent::MouseMove:
        if (watched == canvas && OnMouseMoved(static_cast<QMouseEvent *>(event)))
            return true;
        break;
    case QEvent::Leave:
        // Only leaving the whole window counts; moving from the canvas to another of its widgets
        // does not hide the tip here.
        if (watched == m_Window)
            CToolTip::GetInstance()->Hide();
        break;
    case QEvent::Wheel:
        if (watched == canvas)
            OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CSourceWindowPointer::OnMouseButtonClicked(QObject *source, QMouseEvent *event)
{
    if (!event)
        return;
    // A press cancels both the pending and the visible tip before anything else, so no old value
    // stays up during the click.
    m_TooltipDelayTimer.stop();
    CToolTip::GetInstance()->Hide();
    m_LastMousePos = event->position().toPoint();
    CSourceEditor *editor = m_Window->GetTextEditor();
    if (source == editor->GetCanvas())
        OnEditorClicked(m_LastMousePos);
    else if (source == m_Window->GetTabWidget()->tabBar())
        m_Window->OnTabBarClicked(m_LastMousePos, int(event->button()));
    m_Window->SetFocus();
}

void CSourceWindowPointer::OnMouseButtonReleased(QMouseEvent *event)
{
    if (!event)
        return;
    m_DragPending = false;
    // The selection's value follows after the usual delay.
    if (!m_Window->GetTextEditor()->Selection.IsEmpty())
        m_TooltipDelayTimer.start(TOOLTIP_DELAY_MS);
}

void CSourceWindowPointer::OnEditorClicked(const QPoint &pos)
{
    m_LastMousePos = pos;
    // Each canvas press starts unarmed, so a drag left over from an earlier press cannot continue.
    m_DragPending = false;
    CSourceEditor *editor = m_Window->GetTextEditor();
    if (editor->Selection.IsEmpty())
        return;
    const QString selected = editor->GetSelectedText();
    // Only a selection that is exactly the word under the mouse can be dragged. With "count"
    // selected, a press on count arms the drag; with "a + b" selected, the word found is at most a
    // part of it and the editor handles the press as usual.
    const QString word = editor->GetTextAtPoint(pos, EDITOR_TEXT_WORD, false);
    if (!word.isEmpty() && word == selected) {
        m_DragPending = true;
        m_DragText = selected;
    }
}

bool CSourceWindowPointer::OnMouseMoved(QMouseEvent *event)
{
    HideTooltipWhenCursorOutsideEditor();
    CSourceEditor *editor = m_Window->GetTextEditor();
    if (m_DragPending) {
        // The distance is measured from the press, not from the previous move, so slow movement
        // adds up. With a start distance of 10, an offset of (6, 5) has length 11 and starts the
        // drag, while (4, 5) gives 9 and waits.
        const QPoint moved = event->position().toPoint() - m_LastMousePos;
        if (!m_DragText.isEmpty() && !editor->Selection.IsEmpty() && (event->buttons() & Qt::LeftButton) &&
            moved.manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag runs, because QDrag::exec processes events until the drop
            // and a further move must not start a second drag.
            m_DragPending = false;
            StartDrag();
        }
        // Moves are swallowed below the start distance as well; otherwise the editor would change
        // the selection that is about to be dragged.
        return true;
    }
    ShowTooltipDelayed();
    return false;
}

void CSourceWindowPointer::OnMouseWheelScrolled(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A wheel event with equal horizontal and vertical parts does not count as vertical.
    const bool vertical = std::abs(delta.y()) > std::abs(delta.x());
    if (!vertical || !(event->modifiers() & Qt::ControlModifier))
        return;
    // The QPointer becomes null when the popup is destroyed, so this test covers both the first
    // use and a popup that is gone.
    if (!g_FontSizeWidget) {
        g_FontSizeWidget = new CFontSizeWidget(m_Window->GetTextEditor());
        connect(g_FontSizeWidget, &CFontSizeWidget::FontSizeChanged, m_Window,
                &CSourceWindow::OnFontSizeChanged);
    }
    if (g_FontSizeWidget->isHidden())
        g_FontSizeWidget->show();
    // Not consumed: the editor scrolls as well.
}

// ---- Side bar

void CSourceWindowPointer::OnSidebarClicked(int Row, int Button)
{
    CSourceEditor *editor = m_Window->GetTextEditor();
    // Row counts from the top of the visible area. With the scroll bar at 100, a click at position
    // 5 means editor row 105.
    const int row = editor->GetVScrollBar() ? editor->GetVScrollBar()->value() + Row : Row;
    if (row < 0 || row >= editor->GetRowCount())
        return;
    const EDITOR_ROW &record = editor->GetRow(row);
    const bool sourceRow = record.IsSource;
    const int line = record.Line;
    const U64 address = editor->GetRowAddr(row);
    if (address == NO_ADDR)
        return; // no code: nothing to select or to break on
    const SOURCE_WINDOW_SERVICES &services = SourceWindow_GetServices();
    // The signal must go out before an action runs: RunActionIfEnabled passes only an id, and the
    // action finds its location through this selection.
    const CSrcLoc loc(I32(m_Window->GetActiveFileNo()), line);
    if (sourceRow)
        emit m_Window->SrcLocSelected(loc, 0);
    else
        emit m_Window->InstSelected(address);
    // A right click stops after selecting the location and leaves the breakpoint as it is.
    if (Button == Qt::RightButton)
        return;
    int state = BP_STATE_OFF;
    if (sourceRow) {
        state = services.GetBPStateAtSrcLoc ? services.GetBPStateAtSrcLoc(loc) : int(BP_STATE_OFF);
    } else {
        bool derived = false;
        state = services.GetBPStateAtAddr ? services.GetBPStateAtAddr(address, &derived) : int(BP_STATE_OFF);
        // A breakpoint that comes from a source breakpoint is switched, not removed: the
        // source breakpoint would bring it back.
        if (derived && state != BP_STATE_OFF) {
            RunActionIfEnabled(state == BP_STATE_ON ? ACTION_ROW_BP_DISABLE : ACTION_ROW_BP_ENABLE);
            return;
        }
    }
    // Anything but off counts as set, so clicking a disabled breakpoint that is not derived clears
    // it rather than enabling it.
    RunActionIfEnabled(state == BP_STATE_OFF ? ACTION_ROW_BP_SET : ACTION_ROW_BP_CLEAR);
}

// ---- Drag

QPixmap CSourceWindowPointer::MakeDragPixmap(const QString &text) const
{
    const CSourceEditor *editor = m_Window->GetTextEditor();
    // The text is drawn from x = 4, so the margin of 8 leaves 4 pixels on either side: a text 40
    // pixels wide gives an image 48 wide.
    QPixmap pixmap(GUI_GetTextWidth(FONT_SRC_CODE, text) + DRAG_PIXMAP_MARGIN_X,
                   GUI_GetLineHeight(FONT_SRC_CODE) + DRAG_PIXMAP_MARGIN_Y);
    const QPalette palette = editor->palette();
    pixmap.fill(palette.color(QPalette::Base));
    QPainter painter(&pixmap);
    painter.setPen(palette.color(QPalette::Text));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is shrunk
    // by one to keep the frame inside the image.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    painter.setFont(editor->GetCanvas()->font());
    painter.drawText(QRect(4, 1, pixmap.width() - 4, pixmap.height() - 1), Qt::AlignLeft | Qt::AlignTop,
                     text);
    return pixmap;
}

QMimeData *CSourceWindowPointer::MakeDragData(const QString &text) const
{
    const QPoint lineAndChar = m_Window->GetCursorLineAndChar();
    const CSrcLoc at(I32(m_Window->GetActiveFileNo()), std::max(0, lineAndChar.y()) + 1,
                     std::max(0, lineAndChar.x()));
    auto *data = new QMimeData;
    data->setText(Expr_GetQualifiedName(text, at));
    return data;
}

void CSourceWindowPointer::StartDrag()
{
    auto *drag = new QDrag(m_Window->GetTextEditor());
    const QPixmap pixmap = MakeDragPixmap(m_DragText);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    // QDrag takes ownership of the mime data, so it is not deleted here.
    drag->setMimeData(MakeDragData(m_DragText));
    if (g_DragRunner)
        g_DragRunner(drag);
    else
        drag->exec(Qt::CopyAction);
    // Deletion waits for the event loop, so the drag object is still valid when the runner
    // returns.
    drag->deleteLater();
}

// ---- Tool tips

void CSourceWindowPointer::ShowTooltipDelayed()
{
    // The last press was on the canvas (a press elsewhere ends in no tool tip anyway).
    const QPoint cursor = m_Window->GetTextEditor()->GetCanvas()->mapFromGlobal(QCursor::pos());
    const QPoint fromPress = cursor - m_LastMousePos;
    // Both offsets must be under 6 pixels to count as still. After a press at (100, 50), a cursor
    // at (105, 47) stops the timer, while (106, 50) starts it.
    if (std::abs(fromPress.x()) < TOOLTIP_STILL_PIXELS && std::abs(fromPress.y()) < TOOLTIP_STILL_PIXELS) {
        m_TooltipDelayTimer.stop();
        return;
    }
    if (!QApplication::activeWindow())
        return;
    // Starting a running timer restarts it, so the tip appears once the mouse has rested for the
    // delay, not while it moves.
    m_TooltipDelayTimer.start(CToolTip::GetInstance()->isVisible() ? TOOLTIP_SHOWN_DELAY_MS
                                                                   : TOOLTIP_DELAY_MS);
}

void CSourceWindowPointer::HideTooltipWhenCursorOutsideEditor()
{
    CToolTip *tip = CToolTip::GetInstance();
    const QPoint requested = tip->GetRequestedPos();
    // A requested position of (0, 0) is treated as no tip placed, so there is nothing to hide.
    if (requested == QPoint(0, 0))
        return;
    CSourceEditor *editor = m_Window->GetTextEditor();
    if (!QRect(editor->mapToGlobal(QPoint(0, 0)), editor->size()).contains(requested))
        tip->Hide();
}

void CSourceWindowPointer::OnTooltipDelayTimerTimeout()
{
    // The timer is not restarted here; after the menu closes, the next mouse move does that.
    if (PopupMenuActive)
        return;
    QWidget *canvas = m_Window->GetTextEditor()->GetCanvas();
    // The position is read again because the mouse may have left the canvas since the timer
    // started.
    const QPoint pos = canvas->mapFromGlobal(QCursor::pos());
    if (!canvas->rect().contains(pos))
        return;
    UpdateToolTipAt(pos);
}

bool CSourceWindowPointer::ShowIndicatorToolTip(int row)
{
    CSourceEditor *editor = m_Window->GetTextEditor();
    const U64 address = editor->GetRowAddr(row);
    // The message needs all of these: the row has its own code and an address, the instruction
    // analysis knows nothing about that address, and the program has a function there.
    if (!editor->HasOwnCode(row) || address == NO_ADDR || InstAnalysis_HasInstInfo(address) ||
        !ELF_GetFuncAtAddr(address, false))
        return false;
    char text[256] = {};
    Msg_GetMessage(MSG_RUNTIME_CODE_NOT_INITIALIZED, text, I32(sizeof text));
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(QString::fromUtf8(text));
    tip->Show(QCursor::pos(), 0);
    return true;
}

void CSourceWindowPointer::UpdateToolTipAt(const QPoint &canvasPos)
{
    CSourceEditor *editor = m_Window->GetTextEditor();
    CToolTip *tip = CToolTip::GetInstance();
    const int row = editor->GetRowAt(canvasPos.y());
    if (row < 0 || row >= editor->GetRowCount()) {
        tip->Hide();
        return;
    }
    const int indicatorLeft = editor->GetLineNumberWidth();
    const int side = editor->LineHeight > 0 ? editor->LineHeight : 1;
    // The indicator column is one line height wide and includes both edges. With a line-number
    // width of 40 and a line height of 16 it covers x from 40 to 56. Inside it no symbol is looked
    // up.
    if (editor->GetIndicatorSide() > 0 && canvasPos.x() >= indicatorLeft &&
        canvasPos.x() <= indicatorLeft + side) {
        if (!ShowIndicatorToolTip(row))
            tip->Hide();
        return;
    }
    bool shown = false;
    if (!editor->Selection.IsEmpty()) {
        // A held button means the selection may still be changing, so its value is not evaluated
        // yet.
        if (QApplication::mouseButtons() != Qt::NoButton) {
            tip->Hide();
            return;
        }
        const QRect area =
            editor->GetSelectionRect().adjusted(-SELECTION_TOOLTIP_MARGIN, -SELECTION_TOOLTIP_MARGIN,
                                                SELECTION_TOOLTIP_MARGIN, SELECTION_TOOLTIP_MARGIN);
        // While a selection exists only its own text is evaluated; away from it the tip is hidden,
        // even over another symbol.
        if (area.contains(canvasPos))
            shown = ShowSymbolToolTip(editor->GetSelectedText(), row, canvasPos, false);
    } else {
        const EDITOR_ROW &record = editor->GetRow(row);
        // Source rows are looked up as whole expressions with a scope check, instruction rows as
        // single words without one.
        const int kind = record.IsSource ? EDITOR_TEXT_EXPRESSION : EDITOR_TEXT_WORD;
        shown = ShowSymbolToolTip(editor->GetTextAtPoint(canvasPos, kind, false), row, canvasPos,
                                  record.IsSource);
    }
    if (!shown)
        tip->Hide();
}

bool CSourceWindowPointer::ShowSymbolToolTip(const QString &text, int row, const QPoint &canvasPos,
                                             bool scopeCheck)
{
    const QString expression = text.trimmed();
    if (expression.isEmpty())
        return false;
    CSourceEditor *editor = m_Window->GetTextEditor();
    const EDITOR_ROW &record = editor->GetRow(row);
    CSrcLoc at;
    // The point (0, 0) stands for no position: the location then stays default and the expression
    // is evaluated without a file, line or column.
    if (canvasPos != QPoint(0, 0)) {
        const int column = record.IsSource ? editor->GetColumnAt(row, editor->GetTextX(canvasPos, false)) : 0;
        at = CSrcLoc(I32(m_Window->GetActiveFileNo()), record.Line, std::max(0, column));
    }
    CSymbol symbol;
    {
        // A running target is never stopped for a tool tip: the caches answer, or nothing.
        std::optional<CDeviceDataManager::CCacheOnlyScope> cacheOnly;
        // The scope object lives to the end of this block, so the evaluation, the scope check and
        // the texts of the tip all run under it.
        if (ReadsWouldDisturbTarget())
            cacheOnly.emplace();
        symbol = Expr_Evaluate(expression, at);
        // An out-of-scope symbol is replaced by an empty one, so no value is shown for it and the
        // text can still match a register below.
        if (scopeCheck && symbol.GetLocationText(true, false) == QLatin1String("<outofscope>"))
            symbol = CSymbol();
        if (symbol.IsValid()) {
            const SYMBOL_TOOLTIP data = symbol.GetToolTipData(true);
            CToolTip *tip = CToolTip::GetInstance();
            tip->Reset();
            tip->SetText(data.Title);
            tip->SetItems(data.Labels, data.Texts);
            tip->Show(QCursor::pos(), 0);
            return true;
        }
    }
    const DASM_ACTION_SERVICES &services = DasmActions_GetServices();
    // Reached when the text gave no valid symbol. Without a registered service the result is false
    // and the caller hides the tip.
    return services.ShowRegisterToolTip && services.ShowRegisterToolTip(expression, 0);
}
