// The Call Stack window and its table model.

#include "views/breakpoints/CallStackWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/CorePluginHost.h"
#include "foundation/SysVars.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/breakpoints/CallStack.h"

#include <QAction>

namespace {

constexpr int kRoleSecondText = ROLE_EXPORT_TEXT; // the texts with "0x"
constexpr U64 kStackUsedUnknown = 0;

bool PreferenceOn(int id)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row && SysVar_GetValue(row) != 0;
}

bool AnyParamPreference()
{
    return PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_NAMES) || PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_VALUES) ||
           PreferenceOn(PREF_CALLSTACK_SHOW_PARAM_TYPES);
}

QString Hex(U64 value, bool plainHex)
{
    const QString digits =
        QString::number(value, 16).rightJustified(int(2 * Core::GetAddrSize()), QLatin1Char('0')).toUpper();
    return plainHex ? digits : QStringLiteral("0x") + digits;
}

// Digits of the stack-use column: as many as the largest value needs, 1 to 4.
int StackUsedDigits(U32 largest)
{
    return largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : 4;
}

// The parameter symbols of a frame come from the local-data window, which does not exist yet:
// their count is unknown.
int FrameParamCount(const CCallFrame &)
{
    return CCallStackDataModel::PARAMS_UNKNOWN;
}

} // namespace

// ---- CCallStackDataModel ------------------------------------------------------------------

CCallStackDataModel::CCallStackDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("CallStackDataModel"));
}

bool CCallStackDataModel::IsFrameRow(int row) const
{
    return row >= 0 && row < m_FrameCount;
}

void CCallStackDataModel::Clear()
{
    beginResetModel();
    m_ParamTexts.clear();
    m_TopFunc = 0;
    m_FrameCount = 0;
    m_TaskId = 0;
    endResetModel();
}

void CCallStackDataModel::RebuildParamTexts(bool firstOnly)
{
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    if (!AnyParamPreference()) {
        // Texts of earlier settings must not stay behind the names.
        m_ParamTexts.clear();
    } else {
        const auto textOf = [](const CCallFrame &frame) {
            const int count = FrameParamCount(frame);
            return count < 0 ? QStringLiteral("?") : count == 0 ? QStringLiteral("void") : QString();
        };
        if (firstOnly && !frames.isEmpty() && m_ParamTexts.size() == frames.size()) {
            m_ParamTexts[0] = textOf(frames[0]);
        } else {
            m_ParamTexts.clear();
            for (const CCallFrame &frame : frames)
                m_ParamTexts.append(textOf(frame));
        }
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

void CCallStackDataModel::Refresh()
{
    CCallStack *stack = CCallStack::GetInstance();
    const int count = stack->GetFrameCount();
    CCallFrame top;
    stack->GetFrame(0, &top);
    if (count == m_FrameCount) {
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
    m_FrameCount = count;
    m_TopFunc = top.Func;
    RebuildParamTexts(false);
    endResetModel();
    emit CallStackChanged();
}

QModelIndex CCallStackDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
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
    return m_FrameCount > 0 ? m_FrameCount + 1 : 0;
}

int CCallStackDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

QString CCallStackDataModel::CellText(int row, int column, bool plainHex) const
{
    CCallStack *stack = CCallStack::GetInstance();
    if (!IsFrameRow(row))
        return column == COL_FUNCTION ? stack->GetStopReasonText() : QString();
    CCallFrame frame;
    if (!stack->GetFrame(row, &frame))
        return column == COL_STACK_FRAME ? QStringLiteral("N/A") : QString();
    CCallFrame callee;
    const bool hasCallee = row > 0 && stack->GetFrame(row - 1, &callee);
    switch (column) {
    case COL_FUNCTION: {
        const QString name = frame.GetFuncName();
        const QString params = row < m_ParamTexts.size() ? m_ParamTexts[row] : QString();
        if (frame.IsPluginUnwound || params.isEmpty())
            return name;
        if (params == QStringLiteral("?"))
            return name + QStringLiteral("()");
        return name + QStringLiteral(" (") + params + QStringLiteral(")");
    }
    case COL_STACK_FRAME:
        if (frame.SPStatus != FRAME_VALUE_VALID)
            return QStringLiteral("N/A");
        return QString::number(frame.StackUsed).rightJustified(StackUsedDigits(stack->GetMaxStackUsed())) +
               QStringLiteral(" @ ") + Hex(frame.SP, plainHex);
    case COL_SOURCE: {
        const CSrcLoc loc = frame.GetSrcLoc(hasCallee ? &callee : nullptr);
        return loc.IsValid() ? loc.ToString() : QString();
    }
    case COL_PC:
        return frame.PCStatus == FRAME_VALUE_VALID ? Hex(frame.PC, plainHex) : QStringLiteral("N/A");
    case COL_RET_ADDR:
        if (frame.IsInlined)
            return QStringLiteral("<inline>");
        return frame.RetAddrStatus == FRAME_VALUE_VALID ? Hex(frame.RetAddr, plainHex)
                                                        : QStringLiteral("N/A");
    case COL_STACK_USED: {
        const U32 first = stack->GetStackUsed(0);
        return QString::number(stack->GetStackUsed(row)).rightJustified(StackUsedDigits(first));
    }
    default:
        return QString();
    }
}

QVariant CCallStackDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, index.column(), true);
    case kRoleSecondText:
        return CellText(row, index.column(), false);
    case ROLE_SORT_FIRST:
        return IsFrameRow(row);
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

// ---- CCallStackWindow ---------------------------------------------------------------------

CCallStackWindow::CCallStackWindow(QWidget *parent) : CModelViewWindow(parent, QStringLiteral("Call Stack"))
{
    setObjectName(QStringLiteral("CallStackWindow"));
    resize(315, 245);
    setFocusPolicy(Qt::WheelFocus);
    m_View = new CTreeView(this, false);
    m_View->setUniformRowHeights(false);
    m_View->setRootIsDecorated(false);
    SetView(m_View, false);
    setCentralWidget(m_View);
    m_Model = new CCallStackDataModel(m_View);
    SetModel(m_Model, nullptr);
    connect(m_Model, &CCallStackDataModel::CallStackChanged, this, &CCallStackWindow::CallStackChanged);

    const auto makeAction = [this](const char *name, const char *text, const char *tip, int pref) {
        QAction *action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        if (tip)
            action->setToolTip(QString::fromLatin1(tip));
        action->setCheckable(true);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, action, pref] {
            const bool checked = action->isChecked();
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
    connect(stack, &CCallStack::UnwindNextFrameDone, this, &CCallStackWindow::OnCallFrameUnwinded);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    m_Model->Clear();
}

void CCallStackWindow::TogglePreference(int sysVarId, bool on)
{
    if (SYS_VAR *row = SysVar_GetRow(sysVarId))
        SysVar_SetValue(row, on ? 1 : 0, false);
    SetPreference(sysVarId, on ? 1 : 0);
}

void CCallStackWindow::Update(U64, U8)
{
    CCallStack *stack = CCallStack::GetInstance();
    stack->SetSelectedFrame(0);
    if (stack->StartUnwind())
        stack->UnwindNextFrame();
}

void CCallStackWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
    if (!IsOpen())
        Update(newPC, 0);
}

void CCallStackWindow::OnDeviceStepped(U64 newPC)
{
    CModelViewWindow::OnDeviceStepped(newPC);
    if (!IsOpen())
        Update(newPC, 0);
}

void CCallStackWindow::OnDeviceResetDone(U64 newPC, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(newPC, mode);
    if (!IsOpen())
        Update(newPC, 0);
}

void CCallStackWindow::OnCallFrameUnwinded()
{
    // Closed, the window stops at the first frame and shows what was found.
    CCallStack *stack = CCallStack::GetInstance();
    if (IsEnabled() && IsOpen())
        stack->UnwindNextFrame();
    else
        stack->Publish();
}

void CCallStackWindow::OnCallStackUnwinded()
{
    m_View->setCurrentIndex(QModelIndex());
    m_Model->Refresh();
    UpdateActions();
}

void CCallStackWindow::OnCallFrameSelected(int stackPos)
{
    CCallStack::GetInstance()->EvalFrame(stackPos);
}

void CCallStackWindow::OnCallFrameEvaluated(int stackPos, U32, U64 *, U8 *)
{
    if (!m_Model->IsFrameRow(stackPos))
        return;
    const QModelIndex current = m_View->currentIndex();
    const QModelIndex target =
        GetProxy()
            ? GetProxy()->mapFromSource(m_Model->index(stackPos, current.isValid() ? current.column() : 0))
            : m_Model->index(stackPos, 0);
    if (!current.isValid() || current.row() != target.row())
        m_View->setCurrentIndex(target);
    m_Model->EmitDataChanged(m_Model->index(0, 0),
                             m_Model->index(m_Model->rowCount() - 1, CCallStackDataModel::COLUMN_COUNT - 1));
    UpdateActions();
}

void CCallStackWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    // The stop-text row selects nothing: the selection stays on the selected frame.
    if (modelIndex.isValid() && !m_Model->IsFrameRow(modelIndex.row())) {
        const int selected = CCallStack::GetInstance()->GetSelectedFrameIndex();
        if (m_Model->IsFrameRow(selected))
            m_View->setCurrentIndex(
                GetProxy() ? GetProxy()->mapFromSource(m_Model->index(selected, modelIndex.column()))
                           : m_Model->index(selected, modelIndex.column()));
    }
    UpdateActions();
}

void CCallStackWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    if (!modelIndex.isValid() || !m_Model->IsFrameRow(modelIndex.row()))
        return;
    const int row = modelIndex.row();
    CCallStack *stack = CCallStack::GetInstance();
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
    OnCallFrameSelected(row);
}

void CCallStackWindow::RunAction(const QString &name, const QString &argument)
{
    const int id = ACTION_FindIdByName(name);
    if (id >= 0)
        ACTION_Exec(id, argument);
}

bool CCallStackWindow::IsDisassemblyShown() const
{
    return false; // the disassembly window registers itself once it exists
}

void CCallStackWindow::Clear()
{
    CCallStack::GetInstance()->Clear();
    m_Model->Clear();
    emit CallStackChanged();
}

bool CCallStackWindow::IsEmpty() const
{
    return m_Model == nullptr;
}

void CCallStackWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_CALLSTACK_LAYOUT:
        m_View->sortByColumn(0, value ? Qt::DescendingOrder : Qt::AscendingOrder);
        break;
    case PREF_CALLSTACK_DEPTH_LIMIT:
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
