// The Call Stack window and its table model.

#include "views/breakpoints/CallStackWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/SysVars.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/breakpoints/CallStack.h"

#include "expr/Symbol.h"
#include "foundation/AppEnv.h"
#include "foundation/ValueFormat.h"
#include "gui/GuiUtils.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kRoleSecondText = ROLE_EXPORT_TEXT; // the texts with "0x"

// An id without a row in the variable table counts as switched off, so callers need no check of
// their own.
bool PreferenceOn(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

// Decides whether RebuildParamTexts computes any parameter text: with all three preferences off,
// no frame's parameters are queried.
bool AnyParamPreference()
{
    return PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_NAMES) || PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_VALUES) ||
           PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_TYPES);
}

// Pads to two digits per address byte, so with 4-byte addresses 0x1FF4 becomes "00001FF4". A value
// wider than that keeps all its digits, since the padding does not truncate.
QString Hex(U64 value, bool plainHex)
{
    const QString digits =
        QString::number(value, 16).rightJustified(int(2 * Core::GetAddrSize()), QLatin1Char('0')).toUpper();
    // The prefix is added after the digits are made upper case, so its "x" stays lower case.
    return plainHex ? digits : QStringLiteral("0x") + digits;
}

// Digits of the stack-use column: as many as the largest value needs, 1 to 4.
int StackUsedDigits(U32 largest)
{
    // The result is a padding width, not a limit: with a largest value of 120 the width is 3 and
    // 24 is shown as " 24", while 12345 still prints all five digits at width 4.
    return largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : 4;
}

// Null until CallStackWindow_SetFrameParamsQuery is called; ParamText then answers "?" for each
// frame.
CALL_STACK_FRAME_PARAMS_QUERY s_FrameParamsQuery = nullptr;
// Null until it is set; FrameIcon then treats each frame as having no breakpoint.
CALL_STACK_BREAKPOINT_ICON_QUERY s_BreakpointIconQuery = nullptr;

// The user actions the window presets and offers (rows of the user-action table).
enum CALL_STACK_ACTION_IDS : int
{
    ACTION_ID_SHOW_DATA = 160,
    ACTION_ID_SHOW_SOURCE = 162,
    ACTION_ID_SHOW_DISASSEMBLY = 165,
    ACTION_ID_BREAKPOINT_SET = 359,
    ACTION_ID_BREAKPOINT_CLEAR = 360,
};

// The parameter text behind a frame's name: "?" when the parameters cannot be known, "void" for
// none, else each parameter's type, name and value as the preferences ask.
QString ParamText(int stackPos)
{
    QList<CSymbol> params;
    // The count only tells unknown (negative) and none (0) from some; the text below is built from
    // the entries in the list.
    const int count =
        s_FrameParamsQuery ? s_FrameParamsQuery(stackPos, &params) : int(CCallStackDataModel::PARAMS_UNKNOWN);
    if (count < 0)
        return QStringLiteral("?");
    if (count == 0)
        return QStringLiteral("void");
    const bool names = PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_NAMES);
    const bool values = PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_VALUES);
    const bool types = PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_TYPES);
    QString text;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const CSymbol &param = params[i];
        if (i > 0)
            text += QStringLiteral(", ");
        // Marks where this parameter's own text begins, so that the value can tell whether a type
        // or name precedes it. Comparing with an empty text would not do, because earlier
        // parameters and the ", " are already there.
        const qsizetype start = text.size();
        if (types)
            text += param.GetTypeText();
        if (names) {
            if (types)
                text += QLatin1Char(' ');
            text += param.GetName();
        }
        if (values) {
            // With all three preferences on, a parameter reads "int x=5"; with type and value "int
            // 5"; with the value alone "5", without a separator.
            if (text.size() > start)
                text += names ? QStringLiteral("=") : QStringLiteral(" ");
            text += param.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false);
        }
    }
    return text;
}

} // namespace

// Stores the query and refreshes nothing: texts already built stay until the next
// RebuildParamTexts.
void CallStackWindow_SetFrameParamsQuery(CALL_STACK_FRAME_PARAMS_QUERY query)
{
    s_FrameParamsQuery = query;
}

void CallStackWindow_SetBreakpointIconQuery(CALL_STACK_BREAKPOINT_ICON_QUERY query)
{
    s_BreakpointIconQuery = query;
}

// ---- CCallStackDataModel ------------------------------------------------------------------

CCallStackDataModel::CCallStackDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("CallStackDataModel"));
}

// Row numbers here are stack positions, 0 being the innermost frame. The row at m_FrameCount holds
// the stop text and is no frame, so code that takes a row as a frame number has to ask here first.
bool CCallStackDataModel::IsFrameRow(int row) const
{
    return row >= 0 && row < m_FrameCount;
}

// Empties the table only; the frames in CCallStack stay. No CallStackChanged is emitted, which is
// why CCallStackWindow::Clear emits the window's own signal.
void CCallStackDataModel::Clear()
{
    beginResetModel();
    m_ParamTexts.clear();
    m_TopFunc = 0;
    m_FrameCount = 0;
    m_TaskId = 0;
    endResetModel();
}

// Entry i of m_ParamTexts belongs to frame i, and the list is either empty or as long as the stack
// was when it was built. With `firstOnly` the callers' texts are kept and frame 0's alone is
// computed again, provided the lengths still match. The preferences are read from the system
// variables, so a changed one must be stored before this is called.
void CCallStackDataModel::RebuildParamTexts(bool firstOnly)
{
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    if (!AnyParamPreference()) {
        // Texts of earlier settings must not stay behind the names.
        m_ParamTexts.clear();
    } else if (firstOnly && !frames.isEmpty() && m_ParamTexts.size() == frames.size()) {
        // Stepping within a function changes the innermost frame's values most directly, so this
        // path queries one frame instead of the whole stack.
        m_ParamTexts[0] = ParamText(0);
    } else {
        // Rebuilt whole whenever the frame count differs: frames never show other frames' texts.
        m_ParamTexts.clear();
        for (qsizetype i = 0; i < frames.size(); ++i)
            m_ParamTexts.append(ParamText(int(i)));
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

// Takes over the published stack. With an unchanged frame count the model is not reset, so the
// view keeps its current row and column widths, and the cells are announced as changed; a
// different count resets the model. CellText reads the frames from the stack on demand, so only
// the count, the top function and the parameter texts are held here.
void CCallStackDataModel::Refresh()
{
    CCallStack *stack = CCallStack::GetInstance();
    const int count = stack->GetFrameCount();
    CCallFrame top;
    stack->GetFrame(0, &top);
    if (count == m_FrameCount) {
        // Compared before m_TopFunc is overwritten below. A different top function has all
        // parameter texts rebuilt and the change announced; the same one refreshes frame 0's text
        // alone.
        const bool topChanged = top.Func != m_TopFunc;
        m_TopFunc = top.Func;
        RebuildParamTexts(!topChanged);
        if (topChanged)
            emit CallStackChanged();
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
        return;
    }
    beginResetModel();
    // rowCount answers from this field, so it may change only between beginResetModel and
    // endResetModel; otherwise views and the proxy would hold indexes for rows that no longer
    // match.
    m_FrameCount = count;
    m_TopFunc = top.Func;
    RebuildParamTexts(false);
    endResetModel();
    // Emitted after the reset has ended, so a receiver that asks the model sees the new rows.
    emit CallStackChanged();
}

QModelIndex CCallStackDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    // The internal id is the row plus 1 and therefore never 0 for a valid index.
    return createIndex(row, column, quintptr(row) + 1);
}

QModelIndex CCallStackDataModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int CCallStackDataModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // A stack that has frames gets one more row for the reason the unwinding stopped: 3 frames
    // give rows 0 to 3, and row 3 is the stop text. An empty stack has no rows at all, which the
    // window uses as its test for nothing to show.
    return m_FrameCount > 0 ? m_FrameCount + 1 : 0;
}

int CCallStackDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

// Builds a cell from the stack as it is now, not from a copy taken at the last Refresh. `plainHex`
// leaves out the "0x": the display role passes true, the export role false.
QString CCallStackDataModel::CellText(int row, int column, bool plainHex) const
{
    CCallStack *stack = CCallStack::GetInstance();
    if (!IsFrameRow(row))
        return column == COL_FUNCTION ? stack->GetStopReasonText() : QString();
    CCallFrame frame;
    // The stack can have become shorter than the row count of the last Refresh; such a row shows
    // "N/A" for its stack frame and is otherwise blank.
    if (!stack->GetFrame(row, &frame))
        return column == COL_STACK_FRAME ? QStringLiteral("N/A") : QString();
    CCallFrame callee;
    // The next inner frame is one row up. GetSrcLoc needs it because a frame that holds an inlined
    // instance shows that instance's call site instead of the location of its own PC.
    const bool hasCallee = row > 0 && stack->GetFrame(row - 1, &callee);
    switch (column) {
    case COL_FUNCTION: {
        const QString name = frame.GetFuncName();
        const QString params = row < m_ParamTexts.size() ? m_ParamTexts[row] : QString();
        // An empty text means that no parameter preference is on, or that the texts have not been
        // built for this row.
        if (frame.IsPluginUnwound || params.isEmpty())
            return name;
        // Unknown parameters give "main()", a function known to take none gives "main (void)".
        if (params == QStringLiteral("?"))
            return name + QStringLiteral("()");
        return name + QStringLiteral(" (") + params + QStringLiteral(")");
    }
    case COL_STACK_FRAME:
        if (frame.SPStatus != FRAME_VALUE_VALID)
            return QStringLiteral("N/A");
        // Frame size and stack pointer: with 24 bytes used, a largest frame of 120 and 4-byte
        // addresses this gives " 24 @ 20001FF4".
        return QString::number(frame.StackUsed).rightJustified(StackUsedDigits(stack->GetMaxStackUsed())) +
               QStringLiteral(" @ ") + Hex(frame.SP, plainHex);
    case COL_SOURCE: {
        const CSrcLoc loc = frame.GetSrcLoc(hasCallee ? &callee : nullptr);
        return loc.IsValid() ? loc.ToString() : QString();
    }
    case COL_PC:
        return frame.PCStatus == FRAME_VALUE_VALID ? Hex(frame.PC, plainHex) : QStringLiteral("N/A");
    case COL_RET_ADDR:
        return frame.GetRetAddrLocText(plainHex);
    case COL_STACK_USED: {
        // Frame 0's sum sets the width of the whole column: when it is 120, an outer frame's 8 is
        // padded to "  8" and the digits line up.
        const U32 first = stack->GetStackUsed(0);
        return QString::number(stack->GetStackUsed(row)).rightJustified(StackUsedDigits(first));
    }
    default:
        return QString();
    }
}

QIcon CCallStackDataModel::FrameIcon(int row) const
{
    CCallStack *stack = CCallStack::GetInstance();
    CCallFrame frame;
    if (!IsFrameRow(row) || !stack->GetFrame(row, &frame))
        return QIcon();
    // Asked with the start address of the frame's function, not with its PC, so a breakpoint
    // elsewhere in the function is not what is looked up here.
    const QIcon breakpoint = s_BreakpointIconQuery ? s_BreakpointIconQuery(frame.GetFuncAddr()) : QIcon();
    if (row != stack->GetSelectedFrameIndex())
        return breakpoint;
    // The selected frame's arrow replaces the breakpoint icon, drawn over a breakpoint dot when
    // one is there; green marks the current frame, yellow an outer one.
    if (!breakpoint.isNull())
        return GUI_GetIcon(row == 0 ? QStringLiteral("breakpoint-arrow-green.png")
                                    : QStringLiteral("breakpoint-arrow-yellow.png"));
    return GUI_GetIcon(row == 0 ? QStringLiteral("arrow-pc.png") : QStringLiteral("arrow-pc-yellow.png"));
}

QVariant CCallStackDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, index.column(), true);
    case Qt::DecorationRole: {
        if (index.column() != COL_FUNCTION)
            return QVariant();
        const QIcon icon = FrameIcon(row);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case kRoleSecondText:
        return CellText(row, index.column(), false);
    case ROLE_SORT_FIRST:
        // True for frames and false for the stop text. CCallStackItemDelegate::paint also uses
        // this role to tell the two kinds of row apart.
        return IsFrameRow(row);
    case ROLE_EXPORT_LEVEL:
        // A frame's number, counted from the current frame in either layout; the row that says
        // why unwinding stopped is no frame.
        return IsFrameRow(row) ? QString::number(row) : QString();
    // Numeric keys, because the cell texts carry padding and "N/A". Columns without a number of
    // their own sort by stack position; sorting column 0 therefore orders the frames from
    // innermost outwards, and the layout preference relies on this to put frame 0 at the top or
    // the bottom.
    case ROLE_SORT_VALUE: {
        CCallFrame frame;
        if (!IsFrameRow(row) || !CCallStack::GetInstance()->GetFrame(row, &frame))
            return QVariant();
        if (index.column() == COL_PC)
            return double(frame.PC);
        if (index.column() == COL_RET_ADDR)
            return double(frame.RetAddr);
        if (index.column() == COL_STACK_USED)
            return double(CCallStack::GetInstance()->GetStackUsed(row));
        return row;
    }
    case ROLE_TOTAL_VALUE:
        return index.column() == COL_STACK_USED && IsFrameRow(row)
                   ? QVariant(double(CCallStack::GetInstance()->GetStackUsed(row)))
                   : QVariant();
    default:
        return CTableModel::data(index, role);
    }
}

QVariant CCallStackDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Both arrays are indexed by column number, so a new or moved column must change them together
    // with the COL_ values and CellText.
    static const char *const kHeaders[COLUMN_COUNT] = {"Function", "Stack Frame",    "Source",
                                                       "PC",       "Return Address", "Stack Used"};
    // What the table framework may do with each column (filter bar, totals, export).
    static const int kColumnFlags[COLUMN_COUNT] = {1, 3, 1, 12, 3, 20};
    if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(kHeaders[section]);
        if (role == ROLE_COLUMN_FLAGS)
            return kColumnFlags[section];
    }
    return CTableModel::headerData(section, orientation, role);
}

// ---- CCallStackItemDelegate ---------------------------------------------------------------

void CCallStackItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (index.data(ROLE_SORT_FIRST).toBool()) {
        // Frame rows are painted normally; the rest of the method deals with the stop-text row
        // alone.
        CItemDelegate::paint(painter, option, index);
        return;
    }
    // The stop text is longer than the function column: it runs over the whole row.
    if (index.column() != CCallStackDataModel::COL_FUNCTION)
        return;
    const QAbstractItemView *view = qobject_cast<const QAbstractItemView *>(option.widget);
    QRect line = option.rect;
    if (view) {
        // Item rectangles are in viewport coordinates, so 0 to the viewport's width covers the
        // visible row even when the table is scrolled sideways. Without a view the text keeps to
        // its own cell.
        line.setLeft(0);
        line.setRight(view->viewport()->width());
    }
    painter->save();
    // The clip is widened to the whole row so that the text can run past the function cell;
    // restore() below brings back the painter's earlier clip, pen and font for the cells painted
    // next.
    painter->setClipRect(line);
    painter->fillRect(line, option.palette.base());
    painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(line.adjusted(TEXT_INDENT, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// ---- CCallStackWindow ---------------------------------------------------------------------

CCallStackWindow::CCallStackWindow(QWidget *parent) : CModelViewWindow(parent, QStringLiteral("Call Stack"))
{
    setObjectName(QStringLiteral("CallStackWindow"));
    resize(315, 245);
    setFocusPolicy(Qt::WheelFocus);
    setWindowIcon(GUI_GetIcon(QStringLiteral("edit-vertical-alignment.png")));
    m_View = new CTreeView(this, false);
    m_View->setUniformRowHeights(false);
    m_View->setRootIsDecorated(false);
    m_View->setItemDelegate(new CCallStackItemDelegate(m_View));
    SetView(m_View, false);
    setCentralWidget(m_View);
    m_Model = new CCallStackDataModel(m_View);
    SetModel(m_Model, nullptr);
    connect(m_Model, &CCallStackDataModel::CallStackChanged, this, &CCallStackWindow::CallStackChanged);

    // Creates a checkable action bound to one preference. It listens to triggered, which
    // setChecked does not emit, so UpdateActions can set the check marks without writing the
    // preferences back.
    const auto makeAction = [this](const char *name, const char *text, const char *tip, int pref) {
        QAction *action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        if (tip)
            action->setToolTip(QString::fromLatin1(tip));
        action->setCheckable(true);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, action, pref] {
            const bool checked = action->isChecked();
            // The layout preference has the opposite sense of its menu entry: "Current Frame on
            // Top" checked stores 0, unchecked stores 1.
            TogglePreference(pref, pref == PREF_CALLSTACK_LAYOUT ? !checked : checked);
        });
        addAction(action);
        return action;
    };
    m_ActionNames = makeAction("actionCallstackShowParamNames", "Parameter &Names", "Show Parameter Names",
                               PREF_CALLSTACK_SHOW_PARAM_NAMES);
    m_ActionValues = makeAction("actionCallstackShowParamValues", "Parameter &Values",
                                "Show Parameter Values", PREF_CALLSTACK_SHOW_PARAM_VALUES);
    m_ActionTypes = makeAction("actionCallstackShowParamTypes", "Parameter &Types", "Show Parameter Types",
                               PREF_CALLSTACK_SHOW_PARAM_TYPES);
    m_ActionCurrFrameOnTop =
        makeAction("actionCallstackCurrFrameOnTop", "Current Fra&me on Top", nullptr, PREF_CALLSTACK_LAYOUT);

    CCallStack *stack = CCallStack::GetInstance();
    // This connection drives the unwinding: each announced frame brings OnCallFrameUnwinded, which
    // asks for the next one or publishes what there is.
    connect(stack, &CCallStack::UnwindNextFrameDone, this, &CCallStackWindow::OnCallFrameUnwinded);
    connect(m_View->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &CCallStackWindow::OnVertScrollBarRangeChanged);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    m_Model->Clear();
}

// The variable is stored first and applied second: SetPreference rebuilds the parameter texts, and
// these read the stored variables, not the value passed along.
void CCallStackWindow::TogglePreference(int sysVarId, bool on)
{
    if (SYS_VAR *row = SysVar_GetRow(sysVarId))
        SysVar_SetValue(row, on ? 1 : 0, false);
    SetPreference(sysVarId, on ? 1 : 0);
}

void CCallStackWindow::OnDeviceEvalBPCondition(U64 addr)
{
    // Only frame 0 is set up, from the device's current registers, and this happens before the
    // base class handles the event. No callers are unwound here.
    CCallStack::GetInstance()->InitTopFrame();
    CModelViewWindow::OnDeviceEvalBPCondition(addr);
}

void CCallStackWindow::UpdateActions()
{
    m_ActionCurrFrameOnTop->setChecked(!PreferenceOn(PREF_CALLSTACK_LAYOUT));
    m_ActionNames->setChecked(PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_NAMES));
    m_ActionValues->setChecked(PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_VALUES));
    m_ActionTypes->setChecked(PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_TYPES));
    // The Show actions of the menu and of their keys act on the frame of the current row.
    CCallFrame frame;
    // The view's index belongs to the sorted proxy, so it is mapped back; only the source row
    // equals the frame number.
    const QModelIndex current = MapToSource(m_View->currentIndex());
    // Without a frame on the current row a default one stands in. Its PC and SP are not valid, so
    // the three Show actions are hidden below instead of keeping the previous frame's arguments.
    if (!current.isValid() || !CCallStack::GetInstance()->GetFrame(current.row(), &frame))
        frame = CCallFrame();
    const QString pc = Hex(frame.PC, false);
    ACTION_SetArgs(ACTION_ID_SHOW_SOURCE, pc);
    ACTION_SetArgs(ACTION_ID_SHOW_DISASSEMBLY, pc);
    // Show.Data takes one argument: the frame's stack pointer.
    ACTION_SetArgs(ACTION_ID_SHOW_DATA, Hex(frame.SP, false));
    const bool pcValid = frame.PCStatus == FRAME_VALUE_VALID;
    for (int id : {ACTION_ID_SHOW_SOURCE, ACTION_ID_SHOW_DISASSEMBLY})
        if (QAction *action = ACTION_GetQAction(id))
            action->setVisible(pcValid);
    if (QAction *action = ACTION_GetQAction(ACTION_ID_SHOW_DATA))
        action->setVisible(frame.SPStatus == FRAME_VALUE_VALID);
    CModelViewWindow::UpdateActions();
}

// The breakpoint and Show entries appear for a frame row only; on the stop text the menu has just
// the display, filter and export entries. An action that is not registered is left out.
void CCallStackWindow::BuildContextMenu(QMenu *menu)
{
    const QModelIndex current = MapToSource(m_View->currentIndex());
    const auto addLinked = [menu](int id) {
        if (QAction *action = ACTION_GetQAction(id))
            menu->addAction(action);
    };
    if (current.isValid() && m_Model->IsFrameRow(current.row())) {
        addLinked(ACTION_ID_BREAKPOINT_SET);
        addLinked(ACTION_ID_BREAKPOINT_CLEAR);
        menu->addSeparator();
        addLinked(ACTION_ID_SHOW_SOURCE);
        addLinked(ACTION_ID_SHOW_DISASSEMBLY);
        addLinked(ACTION_ID_SHOW_DATA);
    }
    menu->addSeparator();
    menu->addAction(m_ActionNames);
    menu->addAction(m_ActionValues);
    menu->addAction(m_ActionTypes);
    menu->addAction(m_ActionCurrFrameOnTop);
    AddBarEntries(menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    menu->addSeparator();
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu->addAction(exportAction);
}

void CCallStackWindow::OnContextMenuRequested(const QPoint &pos)
{
    if (m_Model->rowCount() == 0)
        return;
    // Must come before the menu is built, since it gives the Show actions the addresses of the row
    // under the menu and decides their visibility.
    UpdateActions();
    // For this menu "Show data" shows the frame's stack.
    QAction *showData = ACTION_GetQAction(ACTION_ID_SHOW_DATA);
    // The action is shared with other places that offer it, so its text is changed for this menu
    // only and put back once ExecMenu returns.
    const QString savedText = showData ? showData->text() : QString();
    if (showData)
        showData->setText(QStringLiteral("Show Stack &Frame"));
    CPopupMenu menu(this);
    BuildContextMenu(&menu);
    CPopupMenu::ExecMenu(&menu, m_View->viewport()->mapToGlobal(pos));
    if (showData)
        showData->setText(savedText);
}

void CCallStackWindow::OnGuiInitComplete()
{
    // Their keys work while the window or its table has the focus.
    QList<QAction *> actions;
    for (int id : {ACTION_ID_SHOW_SOURCE, ACTION_ID_SHOW_DISASSEMBLY, ACTION_ID_SHOW_DATA,
                   ACTION_ID_BREAKPOINT_SET, ACTION_ID_BREAKPOINT_CLEAR})
        if (QAction *action = ACTION_GetQAction(id))
            actions.append(action);
    actions << m_ActionCurrFrameOnTop << m_ActionNames << m_ActionTypes << m_ActionValues;
    addActions(actions);
    m_View->addActions(actions);
    CModelViewWindow::OnGuiInitComplete();
}

void CCallStackWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        // Column 0 sorts by stack position, so ascending puts the current frame on top and
        // descending at the bottom.
        m_View->sortByColumn(0,
                             PreferenceOn(PREF_CALLSTACK_LAYOUT) ? Qt::DescendingOrder : Qt::AscendingOrder);
        if (m_Model->rowCount() == 0)
            Init();
        for (int column = 0; column < CCallStackDataModel::COLUMN_COUNT; ++column)
            if (m_View->columnWidth(column) < NARROW_COLUMN)
                m_View->resizeColumnToContents(column);
    }
    CModelViewWindow::OnVisibilityChanged(visible);
}

// Each column becomes as wide as the larger of its title and its widest frame text. The last
// column is left out, here and in the width test of OnCallStackUnwinded.
void CCallStackWindow::FitFrameColumns()
{
    // The frame rows alone: the stop text runs across the whole row and sizes no column.
    QHeaderView *header = m_View->header();
    const QFontMetrics rowFont = m_View->fontMetrics();
    const QFontMetrics headerFont = header->fontMetrics();
    const int iconWidth = m_View->iconSize().isValid() ? m_View->iconSize().width() : 16;
    for (int column = 0; column < CCallStackDataModel::COLUMN_COUNT - 1; ++column) {
        const QString title = m_Model->headerData(column, Qt::Horizontal).toString();
        int width = headerFont.horizontalAdvance(title) + TEXT_EXTRA + 2 * CItemDelegate::TEXT_INDENT;
        for (int row = 0; row < m_Model->rowCount(); ++row) {
            if (!m_Model->IsFrameRow(row))
                continue;
            const QModelIndex index = m_Model->index(row, column);
            int cell = rowFont.horizontalAdvance(index.data().toString()) + TEXT_EXTRA;
            if (column == CCallStackDataModel::COL_FUNCTION)
                cell += iconWidth + CItemDelegate::TEXT_INDENT; // room for the arrow of any row
            width = std::max(width, cell);
        }
        header->resizeSection(column, width);
    }
}

void CCallStackWindow::OnVertScrollBarRangeChanged(int, int max)
{
    // With the current frame at the bottom, rows that are added would push it out of view;
    // following the new maximum keeps it visible.
    if (PreferenceOn(PREF_CALLSTACK_LAYOUT))
        m_View->verticalScrollBar()->setValue(max);
}

void CCallStackWindow::OnBacktraceSelectionChanged(I64 instIdx)
{
    const GUI_BACKTRACE_SELECTION &selection = GUI_GetBacktraceSelection();
    if (instIdx < 0 || !selection.AddressValid)
        return;
    CCallStack *stack = CCallStack::GetInstance();
    // Frames are matched by the function at the selected address, not by the address itself. A
    // function that is not on the stack falls back to frame 0.
    const int found = stack->FindFrameOfFunction(ELF_GetFuncAtAddr(selection.Address, false));
    const int frame = found < 0 ? 0 : found;
    // EvalFrame announces the frame's registers again, so a frame that is already selected is not
    // evaluated a second time.
    if (frame != stack->GetSelectedFrameIndex())
        OnCallFrameSelected(frame);
}

// Starts an unwinding and asks for its first caller; the remaining frames follow through
// UnwindNextFrameDone and OnCallFrameUnwinded. Both arguments are ignored because frame 0 comes
// from the stack itself. Nothing is unwound when StartUnwind refuses, as it does while the target
// runs.
void CCallStackWindow::Update(U64, U8)
{
    CCallStack *stack = CCallStack::GetInstance();
    stack->SetSelectedFrame(0);
    if (stack->StartUnwind())
        stack->UnwindNextFrame();
}

// True when this window is out of sight in the sense of its update policy: closed under
// UPDATE_WHEN_OPEN, not visible under the others. The halt, step and reset handlers then call
// Update themselves, because other windows evaluate data in the selected frame and need a current
// one even if this table is not shown.
bool CCallStackWindow::SkipsHaltRefresh() const
{
    return GetUpdatePolicy() == UPDATE_WHEN_OPEN ? !IsOpen() : !IsVisible();
}

void CCallStackWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
    if (SkipsHaltRefresh())
        Update(newPC, 0);
}

void CCallStackWindow::OnDeviceStepped(U64 newPC)
{
    CModelViewWindow::OnDeviceStepped(newPC);
    if (SkipsHaltRefresh())
        Update(newPC, 0);
}

void CCallStackWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
    if (SkipsHaltRefresh())
        Update(newPC, 0);
}

void CCallStackWindow::OnCallFrameUnwinded()
{
    // Closed, the window stops at the first frame and shows what was found.
    CCallStack *stack = CCallStack::GetInstance();
    // UnwindNextFrame either announces another frame, which leads back here, or ends the
    // unwinding. A disabled window publishes early just like a closed one.
    if (IsEnabled() && IsOpen())
        stack->UnwindNextFrame();
    else
        stack->Publish();
}

// Shows a finished stack: frame 0 is selected, the table is refreshed, and order and column widths
// are set up again if the refresh reset the model.
void CCallStackWindow::OnCallStackUnwinded()
{
    if (m_Model->rowCount() > 0)
        CCallStack::GetInstance()->SetSelectedFrame(0);
    // Dropped before the refresh so that the row of the previous stack does not stay current for a
    // different frame.
    m_View->setCurrentIndex(QModelIndex());
    // Taken before Refresh, because a different count afterwards is how the window knows that the
    // model was reset.
    const int before = m_Model->rowCount();
    m_Model->Refresh();
    if (m_Model->rowCount() != before) {
        if (PreferenceOn(PREF_CALLSTACK_LAYOUT) && IsOpen())
            m_View->sortByColumn(0, Qt::DescendingOrder);
        // A reset of the table leaves its columns at the header's narrow default: they are fitted
        // to the frames again, while widths the user chose are kept.
        bool narrow = false;
        for (int column = 0; column < CCallStackDataModel::COLUMN_COUNT - 1; ++column)
            narrow = narrow || m_View->header()->sectionSize(column) <= NARROW_COLUMN;
        if (narrow)
            FitFrameColumns();
    }
    UpdateActions();
}

void CCallStackWindow::OnCallFrameSelected(int stackPos)
{
    // Selects the frame and has its registers announced; the table's current row is moved later,
    // in OnCallFrameEvaluated.
    CCallStack::GetInstance()->EvalFrame(stackPos);
}

// Brings the table in line with the frame the stack has evaluated. The register arrays are not
// used. EvalFrame announces frame 0 twice, and the second call finds the row already current.
void CCallStackWindow::OnCallFrameEvaluated(int stackPos, U32, U64 *, U8 *)
{
    if (!m_Model->IsFrameRow(stackPos))
        return;
    const QModelIndex current = m_View->currentIndex();
    const QModelIndex target =
        GetProxy()
            ? GetProxy()->mapFromSource(m_Model->index(stackPos, current.isValid() ? current.column() : 0))
            : m_Model->index(stackPos, 0);
    // The current index is moved only to another row, so an evaluation of the frame already shown
    // causes no further selection change in the view.
    if (!current.isValid() || current.row() != target.row())
        m_View->setCurrentIndex(target);
    // All rows are repainted, since the selected frame's arrow leaves one row and appears on
    // another.
    m_Model->EmitDataChanged(m_Model->index(0, 0),
                             m_Model->index(m_Model->rowCount() - 1, CCallStackDataModel::COLUMN_COUNT - 1));
    UpdateActions();
}

// A click points the other windows at the frame's function but does not select the frame for
// evaluation; OnItemActivated does that. `modelIndex` is used as a source index, so its row is the
// frame number.
void CCallStackWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    // The stop-text row selects nothing: the selection stays on the selected frame.
    CCallStack *stack = CCallStack::GetInstance();
    int row = modelIndex.isValid() ? modelIndex.row() : -1;
    if (modelIndex.isValid() && !m_Model->IsFrameRow(row)) {
        // The click has already made the stop-text row current, so the current index is put back,
        // in the clicked column.
        row = stack->GetSelectedFrameIndex();
        if (m_Model->IsFrameRow(row))
            m_View->setCurrentIndex(GetProxy()
                                        ? GetProxy()->mapFromSource(m_Model->index(row, modelIndex.column()))
                                        : m_Model->index(row, modelIndex.column()));
    }
    // The other windows follow the clicked frame's function while the user works here.
    CCallFrame frame;
    // After a click outside any row `row` is -1, GetFrame fails and nothing is announced.
    if (HasFocus() && stack->GetFrame(row, &frame)) {
        const U64 address = frame.GetFuncAddr();
        // The function's first source location is used, so the windows go to its beginning, not to
        // the line of the call. Code without source information is announced by address instead.
        const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
        if (loc.IsValid())
            emit SrcLocSelected(loc, 0);
        else
            emit InstSelected(address);
    }
    UpdateActions();
}

void CCallStackWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    if (!modelIndex.isValid() || !m_Model->IsFrameRow(modelIndex.row()))
        return;
    const int row = modelIndex.row();
    CCallStack *stack = CCallStack::GetInstance();
    // One copy serves the whole search, so frame and callee come from the same stack even if a new
    // one is published meanwhile.
    const QList<CCallFrame> frames = stack->GetFrames();
    if (row >= frames.size())
        return;
    const auto pcText = [](const CCallFrame &frame) {
        return QStringLiteral("0x") + QString::number(frame.PC, 16);
    };
    const auto sourceExists = [&frames](int at) {
        const CSrcLoc loc = frames[at].GetSrcLoc(at > 0 ? &frames[at - 1] : nullptr);
        return loc.IsValid() && ELF_SrcFileExists(U32(loc.FileNo));
    };
    // A frame without its source on disk shows the nearest outer frame that has one.
    int sourceRow = -1;
    // Searches outwards from the activated row: if frame 1 has no source file on disk, frame 2 has
    // an invalid PC and frame 3 has its source, sourceRow becomes 3. It stays -1 when no frame
    // qualifies, and the disassembly at the activated frame's own PC is shown instead.
    for (int at = row; at < frames.size(); ++at)
        if (frames[at].PCStatus == FRAME_VALUE_VALID && sourceExists(at)) {
            sourceRow = at;
            break;
        }
    if (sourceRow >= 0) {
        if (IsDisassemblyShown())
            RunAction(QStringLiteral("Show.Disassembly"), pcText(frames[row]));
        RunAction(QStringLiteral("Show.Source"), pcText(frames[sourceRow]));
    } else {
        RunAction(QStringLiteral("Show.Disassembly"), pcText(frames[row]));
    }
    // The activated frame is selected, not the outer one whose source may be on display, so data
    // is evaluated in the frame the user chose.
    OnCallFrameSelected(row);
}

void CCallStackWindow::RunAction(const QString &name, const QString &argument)
{
    const int id = ACTION_FindIdByName(name);
    // A name that is not in the action table gives a negative id and nothing is run.
    if (id >= 0)
        ACTION_Exec(id, argument);
}

bool CCallStackWindow::IsDisassemblyShown() const
{
    return false; // the disassembly window registers itself once it exists
}

void CCallStackWindow::Clear()
{
    // The stack is emptied before the model is reset, so a view that asks again during the reset
    // cannot get the old frames.
    CCallStack::GetInstance()->Clear();
    m_Model->Clear();
    emit CallStackChanged();
}

bool CCallStackWindow::IsStopRefreshPending() const
{
    // The unwinding goes on after the halt handler has returned, as its target reads are answered
    // later; until it ends the refresh counts as pending.
    return CCallStack::GetInstance()->IsUnwinding() || CModelViewWindow::IsStopRefreshPending();
}

bool CCallStackWindow::IsEmpty() const
{
    return m_Model == nullptr;
}

// Applies a preference whose variable is already stored. The parameter cases ignore `value` and
// read the variables again, because each text depends on all three.
void CCallStackWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_CALLSTACK_LAYOUT:
        m_View->sortByColumn(0, value ? Qt::DescendingOrder : Qt::AscendingOrder);
        break;
    case PREF_CALLSTACK_DEPTH_LIMIT:
        // The lower bound is applied while the value is still signed: 0 and -1 both become 1,
        // whereas -1 converted first would be a limit of 4294967295. A change during an unwinding
        // restarts it.
        CCallStack::SetDepthLimit(U32(std::max<I64>(value, 1)));
        break;
    case PREF_CALLSTACK_SHOW_PARAM_NAMES:
    case PREF_CALLSTACK_SHOW_PARAM_VALUES:
    case PREF_CALLSTACK_SHOW_PARAM_TYPES:
        m_Model->RebuildParamTexts(false);
        break;
    default:
        break;
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}
