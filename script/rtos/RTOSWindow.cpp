/*
 * Lists the tasks an OS plug-in reports, colours each row by its state, and tracks which row is
 * running and which is selected. Refresh drives the data: it drops the recorded handles, lets the
 * base class run the update, then finds the running row, places the arrow and classifies the
 * states. Task lookups use column indexes cached by UpdateRunningRow, so that must run before
 * GetTask gives useful results. Activating a row asks the task activation code to show that task,
 * while a halt or step moves the arrow back to the running row. Row numbers kept here are model
 * rows, not positions in the sorted view.
 */
#include "script/rtos/RTOSWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "device/registers/TaskRegisters.h"
#include "foundation/Log.h"
#include "gui/Colors.h"
#include "gui/MenuSeparator.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/ScriptHostClasses.h"
#include "script/rtos/TaskActivation.h"

#include <QCursor>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>

namespace {

CRTOSWindow *g_RtosWindow = nullptr; // the program's one RTOS window; GUI thread only

constexpr int kTaskIconSize = 16;
constexpr int kTaskStateClassCount = 4;
constexpr QRgb kTaskIconOutline = 0xFF777777;
constexpr QRgb kTaskWaitingColor = 0xFFFFAAAA;
// Entry 0 of a pattern list is matched against column titles; the entries indexed by a state class
// are matched against the state text.
constexpr int kStatePatternColumn = 0;

// [class][arrow]; made on first use (pixmaps need the application object). GUI thread only.
QPixmap (&TaskIcons())[kTaskStateClassCount][2]
{
    static QPixmap icons[kTaskStateClassCount][2];
    return icons;
}

// A task blocked on an object, delayed or suspended waits as much as one whose state says
// "Waiting": kernels such as FreeRTOS name those states so.
const char *const kDefaultPatterns[] = {"State|Status", "Ready*", "Running|Executing",
                                        "Waiting*|Blocked|Delayed|Suspended"};

// The waiting colour is fixed; the others come from the GUI colours, so icons drawn earlier go
// stale when those change.
QColor TaskClassColor(int stateClass)
{
    QColor color;
    switch (stateClass) {
    case TASK_STATE_READY:
        color = GUI_GetColor(COLOR_PC_INACTIVE);
        break;
    case TASK_STATE_RUNNING:
        color = GUI_GetColor(COLOR_PC_ACTIVE);
        break;
    case TASK_STATE_WAITING:
        color = QColor::fromRgba(kTaskWaitingColor);
        break;
    default:
        color = GUI_GetColor(COLOR_CALL_SITE_ACTIVE);
        break;
    }
    // Forces an opaque fill even when the configured colour carries transparency.
    color.setAlpha(255);
    return color;
}

// Both shapes span 2 to 14 of the 16 pixels, which leaves room for the outline: a triangle
// pointing right for the arrow, a rounded square otherwise.
QPixmap DrawTaskIcon(const QColor &fill, bool arrow)
{
    QPixmap pixmap(kTaskIconSize, kTaskIconSize);
    // A new pixmap has undefined content, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor::fromRgba(kTaskIconOutline));
    painter.setBrush(fill);
    if (arrow) {
        const QPointF corners[] = {{2, 2}, {14, 8}, {2, 14}};
        painter.drawPolygon(corners, 3);
    } else {
        painter.drawRoundedRect(QRectF(2, 2, 12, 12), 1, 1);
    }
    return pixmap;
}

} // namespace

// ---- Task table

CTaskDataModel::CTaskDataModel(QAbstractItemView *view) : CPluginDataModel(view) {}

// Replaces the patterns and reclassifies the rows at once, so the cached classes never belong to
// an older list.
void CTaskDataModel::SetPatterns(const QList<QRegularExpression> &patterns)
{
    m_Patterns.clear();
    // Taken by value because the options of each copy are changed; with case ignored, "RUNNING"
    // matches "Running".
    for (QRegularExpression pattern : patterns) {
        pattern.setPatternOptions(pattern.patternOptions() | QRegularExpression::CaseInsensitiveOption);
        m_Patterns.append(pattern);
    }
    ClassifyStates();
}

// Returns the first column whose title contains a match for pattern 0, or -1 without patterns or a
// match. The match is not anchored: the default "State|Status" also accepts the title "Task
// State".
int CTaskDataModel::GetStateColumn() const
{
    if (m_Patterns.isEmpty())
        return -1;
    for (int column = 0; column < columnCount(); ++column)
        if (m_Patterns[kStatePatternColumn].match(GetColumnTitle(column)).hasMatch())
            return column;
    return -1;
}

// Classes are tried in ascending order and the first match wins. With the default patterns
// "Blocked" fails ready and running and ends as waiting, while "Dormant" matches none and becomes
// other. Matches may lie anywhere in the text.
int CTaskDataModel::ClassifyText(const QString &text) const
{
    // A missing pattern acts as an empty one, which matches every text.
    for (int stateClass = TASK_STATE_READY; stateClass <= TASK_STATE_WAITING; ++stateClass)
        if (stateClass >= m_Patterns.size() || m_Patterns[stateClass].match(text).hasMatch())
            return stateClass;
    return TASK_STATE_OTHER;
}

// Caches one class per row, in row order, so it has to run again whenever rows or their state
// texts change. Without a state column every row is other.
void CTaskDataModel::ClassifyStates()
{
    m_StateClasses.clear();
    const int stateColumn = GetStateColumn();
    for (int row = 0; row < rowCount(); ++row)
        m_StateClasses.append(stateColumn < 0 ? TASK_STATE_OTHER
                                              : ClassifyText(GetCellText(row, stateColumn)));
    RefreshAll();
}

// The icons are shared by all task models, so one rebuild serves every table.
void CTaskDataModel::RebuildTaskIcons()
{
    for (int stateClass = 0; stateClass < kTaskStateClassCount; ++stateClass) {
        const QColor color = TaskClassColor(stateClass);
        TaskIcons()[stateClass][0] = DrawTaskIcon(color, false);
        TaskIcons()[stateClass][1] = DrawTaskIcon(color, true);
    }
}

// An unknown class is drawn as other. One null icon triggers drawing all eight (four classes, with
// and without arrow), so later calls only read the cache.
QPixmap CTaskDataModel::GetTaskIcon(int stateClass, bool arrow)
{
    if (stateClass < 0 || stateClass >= kTaskStateClassCount)
        stateClass = TASK_STATE_OTHER;
    if (TaskIcons()[stateClass][arrow ? 1 : 0].isNull())
        RebuildTaskIcons();
    return TaskIcons()[stateClass][arrow ? 1 : 0];
}

QPixmap CTaskDataModel::GetCellIcon(int row, int column) const
{
    if (!IsValid(row, column))
        return CPluginDataModel::GetCellIcon(row, column);
    // The arrow is tested first, so it replaces the state icon if the state column is column 0. It
    // keeps the colour of the row's state.
    if (column == 0 && row == m_ArrowRow)
        return GetTaskIcon(GetStateClass(row), true);
    const QString title = GetColumnTitle(column);
    // Only these exact titles carry a state icon. A column "Task State" can still supply the
    // classes, and so the arrow's colour, without showing icons itself. If the patterns find no
    // state column, the cell gets an empty icon.
    if (!m_Patterns.isEmpty() && (title == QLatin1String("Status") || title == QLatin1String("State")))
        return GetStateColumn() < 0 ? QPixmap() : GetTaskIcon(GetStateClass(row), false);
    return CPluginDataModel::GetCellIcon(row, column);
}

// ---- Window

CRTOSWindow *CRTOSWindow::Create(QWidget *parent)
{
    return new CRTOSWindow(parent);
}

// Null before the window is made and after it is destroyed.
CRTOSWindow *CRTOSWindow::GetInstance()
{
    return g_RtosWindow;
}

CRTOSWindow::CRTOSWindow(QWidget *parent) : CPluginWindow(parent, QString())
{
    setFocusPolicy(Qt::NoFocus);
    g_RtosWindow = this;
    OSPluginHost_SetListView(this);
}

CRTOSWindow::~CRTOSWindow()
{
    // If a newer window has registered itself since, its registration must survive the destruction
    // of this one.
    if (g_RtosWindow == this) {
        g_RtosWindow = nullptr;
        OSPluginHost_SetListView(nullptr);
    }
}

// A loaded script takes precedence over a loaded library; an empty name from either falls back to
// the default.
QString CRTOSWindow::GetName() const
{
    CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    const QString name = scripts->IsLoaded(JS_SCRIPT_OS) ? scripts->GetOSName()
                         : OSPluginHost_IsLoaded()       ? OSPluginHost_GetName()
                                                         : QString();
    return name.isEmpty() ? QLatin1String(kDefaultName) : name;
}

// GetName changes with the plug-in, so the default name is accepted whatever the window is called
// at the moment.
bool CRTOSWindow::IsMatched(const QString &input) const
{
    return CWindow::IsMatched(input) || ResolveAliasName(input) == QLatin1String(kDefaultName);
}

void CRTOSWindow::SetColor(int colorId, QColor &color)
{
    (void)colorId;
    (void)color;
    // The colours are baked into the pixmaps, so a repaint alone would show the old ones.
    CTaskDataModel::RebuildTaskIcons();
    Repaint();
}

// Returns -1 both when the table already exists, which is then selected, and when no view can be
// made.
int CRTOSWindow::CreateTable(const QString &name, bool addDefaultColumns)
{
    if (GetTableView(name)) {
        SelectTable(name);
        return -1;
    }
    CTreeView *view = NewTableView();
    if (!view)
        return -1;
    const int result = AddTable(name, view, new CTaskDataModel(view));
    QList<QRegularExpression> patterns;
    for (const char *pattern : kDefaultPatterns)
        patterns.append(QRegularExpression(QLatin1String(pattern)));
    // Acts on the current model, so it relies on the table just added being the current one.
    SetColorPatterns(patterns);
    if (addDefaultColumns && GetColumnCount() == 0) {
        for (const char *title : {"Name", "Priority", "State"})
            AddColumn(QLatin1String(title));
        // Compared as text, priority "10" would sort before "9".
        SetSortByNumber(QStringLiteral("Priority"), true);
    }
    return result;
}

// A column added before any table exists creates the task list first. It is made without default
// columns, so the requested column is not preceded by Name, Priority and State.
int CRTOSWindow::AddColumn(const QString &title)
{
    if (GetTableCount() == 0) {
        CreateTable(QLatin1String(kTaskListName), false);
        ShowTable(QLatin1String(kTaskListName), true);
    }
    return CPluginWindow::AddColumn(title);
}

// Applies to the current table only, and does nothing when that table has no task model.
void CRTOSWindow::SetColorPatterns(const QList<QRegularExpression> &patterns)
{
    auto *model = qobject_cast<CTaskDataModel *>(GetCurrentModel());
    if (!model)
        return;
    model->SetPatterns(patterns);
    CTaskDataModel::RebuildTaskIcons();
}

// Prefers the table with the task list name, since a plug-in may have named its tables otherwise;
// callers check for null.
CTreeView *CRTOSWindow::GetTaskView() const
{
    if (CTreeView *view = GetTableView(QLatin1String(kTaskListName)))
        return view;
    return GetFirstView();
}

CTaskDataModel *CRTOSWindow::GetTaskModel() const
{
    // The view's object name serves as the key to its model.
    const CTreeView *view = GetTaskView();
    return view ? qobject_cast<CTaskDataModel *>(GetTableModel(view->objectName())) : nullptr;
}

// Builds the record from the cell texts of one model row.
TASK_INFO CRTOSWindow::GetTask(int row) const
{
    TASK_INFO task;
    task.Name = GetCellText(row, m_NameColumn);
    task.State = GetCellText(row, m_StateColumn);
    QString idText = GetCellText(row, m_IdColumn).trimmed();
    if (idText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        idText = idText.mid(2);
    bool ok = false;
    // IDs are read as hexadecimal with or without the prefix: "0x10" and "10" both give 16. Text
    // that is empty, not a number or beyond 32 bits gives the row number plus one, so row 2 gets
    // ID 3.
    const U32 id = idText.toUInt(&ok, 16);
    task.Id = ok ? id : U32(row + 1);
    // A row without a recorded handle reads as 0 here; UpdateRunningRow looks at the recorded
    // entries themselves, so it does not take such a row for a marked one.
    task.Handle = m_TaskHandles.value(row, 0);
    return task;
}

// The comparison is exact and case-sensitive; among tasks of the same name the first row wins.
int CRTOSWindow::FindTaskRow(const QString &name) const
{
    const CTaskDataModel *model = GetTaskModel();
    const int rows = model ? model->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        if (GetTask(row).Name == name)
            return row;
    return -1; // a condition on a task that is not there must not pick the first one
}

// Looks up the columns again, then determines the running row: a recorded handle decides, and the
// state text is used only when no handle does.
void CRTOSWindow::UpdateRunningRow()
{
    if (GetTaskView()) {
        m_IdColumn = GetColumnIndex(QStringLiteral("ID"));
        m_NameColumn = GetColumnIndex(QStringLiteral("Name"));
        m_StateColumn = GetColumnIndex(QStringLiteral("Status"));
        if (m_StateColumn < 0)
            m_StateColumn = GetColumnIndex(QStringLiteral("State"));
    }
    // The plug-in marks the running task with handle 0; an undefined handle marks nothing.
    m_RunningRow = -1;
    // The map is ordered by row, so the lowest row wins if several carry the running handle.
    for (auto it = m_TaskHandles.cbegin(); it != m_TaskHandles.cend(); ++it) {
        if (it.value() == TASK_HANDLE_RUNNING) {
            m_RunningRow = it.key();
            break;
        }
    }
    if (m_RunningRow < 0) {
        const int rows = GetRowCount();
        for (int row = 0; row < rows; ++row) {
            // The whole text must equal one of the two words, unlike in ClassifyText: "Running
            // (1)" is coloured as running but not picked here.
            const QString state = GetCellText(row, m_StateColumn);
            if (state.compare(QLatin1String("Executing"), Qt::CaseInsensitive) == 0 ||
                state.compare(QLatin1String("Running"), Qt::CaseInsensitive) == 0) {
                m_RunningRow = row;
                break;
            }
        }
    }
}

void CRTOSWindow::Refresh(bool force)
{
    // A held update changes nothing: the rows keep their records.
    if (!force && IsUpdateHeld())
        return;
    // The script's own record of rows goes with the rows it describes, and comes back with them
    // when the update was stopped.
    const QMap<int, int> handlesBefore = m_TaskHandles;
    // Cleared before the update so that a row that disappears leaves no handle behind.
    m_TaskHandles.clear();
    auto *threads = static_cast<CJavaScriptThreadsClass *>(
        CJavaScriptManager::GetInstance()->GetClass(JS_SCRIPT_OS, "Threads"));
    // A copy, because ForgetRows empties the originals; there is no Threads object to save when
    // threads is null.
    const CJavaScriptThreadsClass::ROWS rowsBefore =
        threads ? threads->SaveRows() : CJavaScriptThreadsClass::ROWS{};
    if (threads)
        threads->ForgetRows();
    CPluginWindow::Refresh(force);
    if (WasLastUpdateStopped()) {
        m_TaskHandles = handlesBefore;
        if (threads)
            threads->RestoreRows(rowsBefore);
    }
    // Taken after the plug-in ran: its first update creates the task table.
    CTreeView *view = GetTaskView();
    // Must follow the restore above, as it reads the handles, and precede the GetTask calls below,
    // as it sets their columns.
    UpdateRunningRow();
    m_SelectedRow = m_RunningRow;
    // An activated task keeps its mark while its context is shown.
    if (TaskRegs_IsTaskActive()) {
        for (int row = 0; row < GetRowCount(); ++row) {
            // If no row has the active task's ID any more, the selection stays on the running row.
            if (GetTask(row).Id == TaskRegs_GetActiveTaskId()) {
                m_SelectedRow = row;
                break;
            }
        }
    }
    if (CTaskDataModel *model = GetTaskModel()) {
        model->SetArrowRow(m_SelectedRow);
        model->ClassifyStates();
    }
    if (view) {
        const CTaskDataModel *model = GetTaskModel();
        QModelIndex index = model ? model->index(m_SelectedRow, 0) : QModelIndex();
        // The proxy may show model row 3 at the top, so the index must be translated before the
        // view gets it.
        if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model()))
            index = proxy->mapFromSource(index);
        view->setCurrentIndex(index);
    }
    LogTaskList();
}

void CRTOSWindow::LogTaskList() const
{
    // What the plug-in answered at this stop, for the debug log: a wrong task list is otherwise
    // hard to tell from a wrong plug-in.
    if (!LOG_HasLogFile())
        return;
    LOG_Debug(QStringLiteral("RTOS task list: %1 rows, running row %2").arg(GetRowCount()).arg(m_RunningRow));
    for (int row = 0; row < GetRowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < GetColumnCount(); ++column)
            cells << GetCellText(row, column);
        // The cells go in last, so a "%1" inside a task name is not taken for a placeholder. A row
        // reads like "RTOS task row 0: Idle|0|Ready".
        LOG_Debug(QStringLiteral("RTOS task row %1: %2").arg(row).arg(cells.join(QLatin1Char('|'))));
    }
}

void CRTOSWindow::OnItemActivated(QObject *source, const QModelIndex &index)
{
    CTreeView *view = GetTaskView();
    // Activations in the plug-in's other tables leave the selected task alone.
    if (!view || source != view)
        return;
    QModelIndex sourceIndex = index;
    // Handles and registers are keyed by model row, so the clicked view row has to be mapped back.
    if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model()))
        sourceIndex = proxy->mapToSource(index);
    // The script reads the selected row's registers; a refused activation keeps the old one.
    const int previous = m_SelectedRow;
    // Set before the activation, not after it: with row 2 selected and row 5 activated, the call
    // already sees 5, and a refusal puts 2 back.
    m_SelectedRow = sourceIndex.row();
    const int result = TaskActivation_ActivateTask(m_SelectedRow);
    if (result != TASK_ACTIVATION_TASK_SHOWN && result != TASK_ACTIVATION_CPU_SHOWN)
        m_SelectedRow = previous;
}

// A row of -1 removes the arrow but keeps the selected row as it was.
void CRTOSWindow::MarkActivatedRow(int row)
{
    if (row >= 0)
        m_SelectedRow = row;
    if (CTaskDataModel *model = GetTaskModel()) {
        model->SetArrowRow(row);
        model->RefreshAll();
    }
}

int CRTOSWindow::GetActivatedRow() const
{
    const CTaskDataModel *model = GetTaskModel();
    return model ? model->GetArrowRow() : -1;
}

// Brings the arrow and the selection back to the running row, for example from an activated row 5
// to running row 2. The check avoids a needless redraw when they already agree.
void CRTOSWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    CPluginWindow::OnDeviceHaltDone(newPC, reason);
    if (GetActivatedRow() != m_RunningRow)
        MarkActivatedRow(m_RunningRow);
}

// A step resets the mark in the same way as a halt.
void CRTOSWindow::OnDeviceStepped(U64 newPC)
{
    CPluginWindow::OnDeviceStepped(newPC);
    if (GetActivatedRow() != m_RunningRow)
        MarkActivatedRow(m_RunningRow);
}

void CRTOSWindow::OnContextMenuRequested(const QPoint &pos)
{
    (void)pos;
    if (!IsVisible())
        return;
    // Built anew for each request, so its entries follow the loaded plug-in and the current
    // tables.
    CPopupMenu menu(this);
    menu.addAction(tr("&Refresh"), this, &CRTOSWindow::OnActionRefreshTriggered);
    // Only a script can be edited, and only a script is reloaded from here: a library is loaded
    // again only by the project that names it.
    if (CJavaScriptManager::GetInstance()->IsLoaded(JS_SCRIPT_OS)) {
        menu.addAction(GUI_GetIcon(QStringLiteral("script--reload.png")), tr("Reload &Plugin"), this,
                       &CRTOSWindow::OnActionReloadTriggered);
        menu.addAction(GUI_GetIcon(QStringLiteral("script--pencil.png")), tr("&Edit Plugin"), this,
                       &CRTOSWindow::OnActionEditTriggered);
    }
    GUI_AddSeparator(&menu, QString());
    // With a single table there is nothing to choose, so the list of tables is left out.
    if (GetTableCount() > 1) {
        QStringList names = GetTableNames();
        names.sort();
        for (const QString &name : names) {
            QAction *action = menu.addAction(name);
            action->setCheckable(true);
            action->setChecked(IsTableShown(name));
        }
        connect(&menu, &QMenu::triggered, this, &CRTOSWindow::OnMenuActionTriggered);
    }
    CPopupMenu::ExecMenu(&menu, QCursor::pos());
}

void CRTOSWindow::OnActionEditTriggered()
{
    const QString path = CJavaScriptManager::GetInstance()->GetScriptFilePath(JS_SCRIPT_OS);
    if (!path.isEmpty())
        ACTION_Exec(ACTION_ID_FILE_OPEN, path);
}

void CRTOSWindow::OnActionReloadTriggered()
{
    // The path the loaded script came from was resolved and checked when it was loaded; the
    // command checks it again, so a file that went away since is reported, not half-loaded.
    const QString path = CJavaScriptManager::GetInstance()->GetScriptFilePath(JS_SCRIPT_OS);
    // Setting the plug-in to the path it already has is what reloads it.
    if (!path.isEmpty())
        ACTION_Exec(ACTION_ID_PROJECT_SET_OS_PLUGIN, path);
}

void CRTOSWindow::OnMenuActionTriggered(QAction *action)
{
    // Qt toggles a checkable action before it reports the trigger, so the checked state is the
    // wanted one: choosing a shown table arrives unchecked and hides it.
    ShowTable(action->text(), action->isChecked());
    Refresh(false);
}
