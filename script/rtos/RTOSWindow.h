#pragma once

#include "script/plugins/PluginDataModel.h"
#include "script/plugins/PluginWindow.h"

#include <QRegularExpression>

// A task as the task table shows it.
struct TASK_INFO
{
    U32 Id = 0;     // the ID column read as hexadecimal; row + 1 when it does not read
    int Handle = 0; // the plug-in's handle of the task; 0 when it gave none
    QString Name;
    QString State;
};

// Classes of task states; they choose the state icons.
enum TASK_STATE_CLASSES : int
{
    TASK_STATE_OTHER = 0,
    TASK_STATE_READY = 1,
    TASK_STATE_RUNNING = 2,
    TASK_STATE_WAITING = 3,
};

// Task handles: a plug-in marks the running task with handle 0; undefined handles mark nothing.
enum TASK_HANDLES : int
{
    TASK_HANDLE_RUNNING = 0,
    TASK_HANDLE_UNDEFINED = -1,
};

// The task table: state patterns (0 finds the state column by title, 1 to 3 classify a state
// text as ready, running, waiting) and state icons. The state texts are classified once per
// refresh (ClassifyStates) and the classes cached, so painting never runs a pattern.
class CTaskDataModel : public CPluginDataModel
{
    Q_OBJECT

public:
    explicit CTaskDataModel(QAbstractItemView *view);

    void SetPatterns(const QList<QRegularExpression> &patterns);
    QList<QRegularExpression> GetPatterns() const { return m_Patterns; }
    // The state column (first whose title matches pattern 0), -1 when none.
    int GetStateColumn() const;
    // Matches every row's state text once and caches the classes.
    void ClassifyStates();
    // The cached class of a row; TASK_STATE_OTHER before classification.
    int GetStateClass(int row) const { return m_StateClasses.value(row, TASK_STATE_OTHER); }
    // The row whose column 0 shows the arrow (the task whose context is shown).
    void SetArrowRow(int row) { m_ArrowRow = row; }
    int GetArrowRow() const { return m_ArrowRow; }
    // Classes a text would get (for the cache; also used by tests).
    int ClassifyText(const QString &text) const;

    QPixmap GetCellIcon(int row, int column) const override;

    // The eight task icons, rebuilt on colour changes: a status square and an arrow per class.
    static void RebuildTaskIcons();
    static QPixmap GetTaskIcon(int stateClass, bool arrow);

protected:
    void OnRowsReplaced() override { m_StateClasses.clear(); }

private:
    QList<QRegularExpression> m_Patterns; // all case-insensitive
    QList<int> m_StateClasses;            // by row, from the last ClassifyStates
    int m_ArrowRow = 0;
};

// The RTOS window: the plug-in window whose table "Task List" lists the target's tasks, with the
// running task marked. The one instance registers itself as the native plug-in's table.
class CRTOSWindow : public CPluginWindow
{
    Q_OBJECT

public:
    static constexpr const char *kTaskListName = "Task List";
    static constexpr const char *kDefaultName = "RTOS";

    static CRTOSWindow *Create(QWidget *parent);
    // The program's RTOS window; null when there is none.
    static CRTOSWindow *GetInstance();

    explicit CRTOSWindow(QWidget *parent);
    ~CRTOSWindow() override;

    QString GetName() const override;
    // Its own name ("RTOS") finds the window also while a plug-in or script names it.
    bool IsMatched(const QString &input) const override;
    void SetColor(int colorId, QColor &color) override;
    int CreateTable(const QString &name) override { return CreateTable(name, false); }
    virtual int CreateTable(const QString &name, bool addDefaultColumns);
    int AddColumn(const QString &title) override;
    void Refresh(bool force) override;

    CTreeView *GetTaskView() const;
    TASK_INFO GetTask(int row) const;
    // The first row whose task name equals the text; -1 when none.
    int FindTaskRow(const QString &name) const;
    void SetTaskHandle(int row, int handle) { m_TaskHandles.insert(row, handle); }
    void ForgetTaskHandles() { m_TaskHandles.clear(); }
    // Whether the plug-in gave the row a handle, and which.
    bool HasTaskHandle(int row) const { return m_TaskHandles.contains(row); }
    int GetTaskHandle(int row) const { return m_TaskHandles.value(row, TASK_HANDLE_UNDEFINED); }
    // The registers of the task being activated, in the core's register order.
    void SetTaskRegisters(const QList<U64> &values) { m_TaskRegisters = values; }
    QList<U64> GetTaskRegisters() const { return m_TaskRegisters; }
    void SetColorPatterns(const QList<QRegularExpression> &patterns);
    // Finds the id, name and state columns and the running row (a refresh does it after the
    // plug-in filled the table).
    void UpdateRunningRow();
    int GetRunningRow() const { return m_RunningRow; }
    int GetSelectedRow() const { return m_SelectedRow; }
    // The row whose context the debugger shows gets the arrow (task activation sets it).
    void MarkActivatedRow(int row);
    int GetActivatedRow() const;
    // A halt or step shows the CPU's context again: the arrow goes back to the running task.
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPC) override;

public slots:
    void OnItemActivated(QObject *source, const QModelIndex &index) override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnMenuActionTriggered(QAction *action);
    void OnActionRefreshTriggered() { Refresh(true); }
    // The OS script in the source window (File.Open with its path).
    void OnActionEditTriggered();
    // The OS script loaded again from the path it was loaded from (Project.SetOSPlugin), which
    // runs its init and refills the window.
    void OnActionReloadTriggered();

private:
    CTaskDataModel *GetTaskModel() const;
    // Writes the task table to the debug log (when a log file was named).
    void LogTaskList() const;

    int m_RunningRow = 0;
    int m_SelectedRow = 0;
    int m_IdColumn = -1;
    int m_NameColumn = -1;
    int m_StateColumn = -1;
    QMap<int, int> m_TaskHandles; // row -> handle; rebuilt by the plug-in on every refresh
    QList<U64> m_TaskRegisters;
};
