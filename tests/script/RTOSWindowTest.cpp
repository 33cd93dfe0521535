// The plug-in table window and the RTOS task window on top of it: tables, the string commands,
// task records, the running row, state classes and icons, and the "Showing" setting.
#include "script/rtos/RTOSWindow.h"

#include "foundation/UserFile.h"
#include "gui/TreeView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

// Fills the current table as a plug-in would: titles, then rows of texts.
void Fill(CRTOSWindow &window, const QStringList &titles, const QList<QStringList> &rows)
{
    // Goes through the string commands, so cases that use Fill also exercise ExecCommand. On a
    // window without a table the first AddColumn creates one.
    for (const QString &title : titles)
        window.ExecCommand(QStringLiteral("AddColumn"), title, QVariant(), QVariant());
    for (const QStringList &cells : rows) {
        window.ExecCommand(QStringLiteral("AddRow"), QVariant(), QVariant(), QVariant());
        // The row just added is the last one, hence the row count less one. Unlike the titles, the
        // cells are addressed by position.
        for (int c = 0; c < cells.size(); ++c)
            window.ExecCommand(QStringLiteral("SetValue"), window.GetRowCount() - 1, c, cells[c]);
    }
}

// Name labels a failure; Run gets a window that has no tables yet.
struct WINDOW_CASE
{
    const char *Name;
    std::function<void(CRTOSWindow &)> Run;
};

TEST(RTOSWindow, EdgeCases)
{
    const WINDOW_CASE cases[] = {
        {"a plug-in that only adds columns gets a shown Task List",
         [](CRTOSWindow &w) {
             // No CreateTable came before this, so the window makes "Task List" itself and shows
             // it at once.
             EXPECT_EQ(w.AddColumn("Name"), 0);
             EXPECT_EQ(w.GetTableNames(), QStringList{"Task List"});
             EXPECT_TRUE(w.IsTableShown("Task List"));
         }},
        {"default columns, Priority numeric; none added to a table with columns",
         [](CRTOSWindow &w) {
             // The second argument asks for the default columns. There are still no rows, so
             // reading cell (0, 0) gives an empty text.
             EXPECT_EQ(w.CreateTable("Tasks", true), 0);
             EXPECT_EQ(w.GetColumnCount(), 3);
             EXPECT_EQ(w.GetCellText(0, 0), QString());
             EXPECT_EQ(w.GetColumnIndex("Priority"), 1);
             EXPECT_TRUE(w.GetCurrentModel()->IsSortByNumber(1));
             EXPECT_FALSE(w.GetCurrentModel()->IsSortByNumber(0));
             // A second call for the same name reports -1 and leaves the three columns and the one
             // table as they are.
             EXPECT_EQ(w.CreateTable("Tasks", true), -1);
             EXPECT_EQ(w.GetColumnCount(), 3);
             EXPECT_EQ(w.GetTableCount(), 1);
             EXPECT_FALSE(w.IsTableShown("Tasks")); // a created table waits for ShowTable
         }},
        {"state texts classify case-insensitively anywhere in the text",
         [](CRTOSWindow &w) {
             Fill(w, {"Name", "State"},
                  {{"a", "Thread ready"},
                   {"b", "RUNNING"},
                   {"c", "waiting on event"},
                   {"d", "Deleted"},
                   {"e", "Blocked"},
                   {"f", "delayed"},
                   {"g", "Suspended"}});
             // The window is never shown in these cases, so the refresh has to be forced.
             w.Refresh(true);
             auto *model = qobject_cast<CTaskDataModel *>(w.GetCurrentModel());
             // A failed assertion here returns from this lambda only, before the null pointer is
             // used; the following cases still run.
             ASSERT_NE(model, nullptr);
             EXPECT_EQ(model->GetStateClass(0), TASK_STATE_READY);
             EXPECT_EQ(model->GetStateClass(1), TASK_STATE_RUNNING);
             EXPECT_EQ(model->GetStateClass(2), TASK_STATE_WAITING);
             // "Deleted" contains none of the known state words and falls into the remaining
             // class.
             EXPECT_EQ(model->GetStateClass(3), TASK_STATE_OTHER);
             // The states FreeRTOS names for a task that waits.
             for (int row : {4, 5, 6}) {
                 EXPECT_EQ(model->GetStateClass(row), TASK_STATE_WAITING) << row;
                 // QPixmap has no equality operator, so the icons are compared as images.
                 EXPECT_EQ(model->GetCellIcon(row, 1).toImage(),
                           CTaskDataModel::GetTaskIcon(TASK_STATE_WAITING, false).toImage())
                     << row;
             }
             // The state column shows the class's square, column 0 of the running row the arrow.
             EXPECT_EQ(model->GetCellIcon(0, 1).toImage(),
                       CTaskDataModel::GetTaskIcon(TASK_STATE_READY, false).toImage());
             EXPECT_EQ(model->GetCellIcon(1, 0).toImage(),
                       CTaskDataModel::GetTaskIcon(TASK_STATE_RUNNING, true).toImage());
             EXPECT_TRUE(model->GetCellIcon(0, 0).isNull());
         }},
        {"the running row from handles: handle 0 marks it, an undefined one does not",
         [](CRTOSWindow &w) {
             Fill(w, {"Name", "State"}, {{"a", "Ready"}, {"b", "Ready"}, {"c", "Running"}});
             w.SetTaskHandle(0, 5);
             w.SetTaskHandle(1, TASK_HANDLE_RUNNING);
             w.SetTaskHandle(2, TASK_HANDLE_UNDEFINED);
             // Row 1 wins although its text is "Ready" and row 2 says "Running": a handle that
             // marks the running task goes before the state texts.
             w.UpdateRunningRow();
             EXPECT_EQ(w.GetRunningRow(), 1);
             // Now no handle marks a running task, so the search falls back to the texts.
             w.SetTaskHandle(1, 7);
             w.UpdateRunningRow();
             EXPECT_EQ(w.GetRunningRow(), 2); // from the state text, not from the undefined handle
             EXPECT_EQ(w.GetTask(2).Handle, TASK_HANDLE_UNDEFINED);
         }},
        {"without handles the running row follows the state texts",
         [](CRTOSWindow &w) {
             Fill(w, {"Name", "State"}, {{"a", "Ready"}, {"b", "running"}, {"c", "Executing"}});
             w.Refresh(true);
             EXPECT_EQ(w.GetRunningRow(), 1);
             // The refresh also moves the view's selection to the running row.
             EXPECT_EQ(w.GetSelectedRow(), 1);
         }},
        {"ids read as hexadecimal, else row + 1",
         [](CRTOSWindow &w) {
             // "1F" gives 31 and "0x20" gives 32, with or without the prefix. "zz" in row 2 is not
             // hexadecimal and gives 2 + 1 = 3; the empty text in row 4 gives 5.
             Fill(w, {"ID", "Name", "State"},
                  {{"1F", "a", "x"}, {"0x20", "b", "y"}, {"zz", "c", "z"}, {"", "d", "w"}, {"", "e", "v"}});
             w.Refresh(true);
             EXPECT_EQ(w.GetTask(0).Id, 0x1Fu);
             EXPECT_EQ(w.GetTask(1).Id, 0x20u);
             EXPECT_EQ(w.GetTask(2).Id, 3u);
             EXPECT_EQ(w.GetTask(4).Id, 5u);
             // The ID column pushes Name and State one place to the right of where other cases
             // have them, and the task record still picks up the right cells.
             EXPECT_EQ(w.GetTask(1).Name, "b");
             EXPECT_EQ(w.GetTask(1).State, "y");
         }},
        {"a task name that matches no row gives -1",
         [](CRTOSWindow &w) {
             Fill(w, {"Name"}, {{"Ticker"}, {"Worker"}});
             w.Refresh(true);
             EXPECT_EQ(w.FindTaskRow("Worker"), 1);
             EXPECT_EQ(w.FindTaskRow("Ticker"), 0);
             // Unlike column titles and command names, task names must match in case.
             EXPECT_EQ(w.FindTaskRow("worker"), -1);
             EXPECT_EQ(w.FindTaskRow("Nobody"), -1);
         }},
        {"commands: names without regard to case; unknown names ignored",
         [](CRTOSWindow &w) {
             w.ExecCommand("addcolumn", "Name", QVariant(), QVariant());
             w.ExecCommand("ADDROW", QVariant(), QVariant(), QVariant());
             // "AddRows" is not taken for "AddRow", so the row count below stays 1.
             w.ExecCommand("AddRows", QVariant(), QVariant(), QVariant());
             // Row and column arrive as unsigned values here and as signed ones in Fill; both are
             // accepted.
             w.ExecCommand("setvalue", 0u, 0u, "Idle");
             EXPECT_EQ(w.GetRowCount(), 1);
             EXPECT_EQ(w.GetCellText(0, 0), "Idle");
             w.ExecCommand("AddColumn", "Second", QVariant(), QVariant());
             w.ExecCommand("SetColumnWidth", 0u, 77u, QVariant());
             EXPECT_EQ(w.GetCurrentView()->header()->sectionSize(0), 77);
             // Adding a column sets the widths back, 77 to 110 for column 0, so a width has to be
             // set after the last column is added.
             w.ExecCommand("AddColumn", "Third", QVariant(), QVariant());
             EXPECT_EQ(w.GetCurrentView()->header()->sectionSize(0), 110); // every column reset
             // The higher index goes first, because removing column 1 would move column 2 down to
             // 1.
             w.ExecCommand("RemoveColumn", 2u, QVariant(), QVariant());
             w.ExecCommand("RemoveColumn", 1u, QVariant(), QVariant());
             w.ExecCommand("removerow", 0u, QVariant(), QVariant());
             EXPECT_EQ(w.GetColumnCount(), 1);
             EXPECT_EQ(w.GetRowCount(), 0);
         }},
        {"commands from a worker thread are dropped",
         [](CRTOSWindow &w) {
             w.AddColumn("Name");
             // The lambda holds the window by reference, so the thread has to end before the
             // window does; the wait below sees to that.
             QThread *thread = QThread::create([&w] {
                 w.ExecCommand("AddRow", QVariant(), QVariant(), QVariant());
                 w.ExecCommand("AddColumn", "Other", QVariant(), QVariant());
             });
             thread->start();
             ASSERT_TRUE(thread->wait(10000));
             // QThread::create leaves the thread to its caller, and a QThread must not be deleted
             // while it still runs.
             delete thread;
             // Neither command took effect: there is still no row, and only the column added on
             // the GUI thread.
             EXPECT_EQ(w.GetRowCount(), 0);
             EXPECT_EQ(w.GetColumnCount(), 1);
         }},
        {"sort by number of an unknown title marks no column",
         [](CRTOSWindow &w) {
             Fill(w, {"A", "B"}, {});
             // The title lookup finds nothing, and that result must not end up as a flag on one of
             // the existing columns.
             w.SetSortByNumber("C", true);
             EXPECT_FALSE(w.GetCurrentModel()->IsSortByNumber(0));
             EXPECT_FALSE(w.GetCurrentModel()->IsSortByNumber(1));
         }},
        {"Showing: written from the shown tables, read back; an empty list changes nothing",
         [](CRTOSWindow &w) {
             w.CreateTable("Queues", false);
             w.CreateTable("Task List", false);
             w.CreateTable("Timers", false);
             w.ShowTable("Task List", true);
             w.ShowTable("Timers", true);
             // The value is one quoted text with the names separated by semicolons; the hidden
             // "Queues" is left out.
             EXPECT_EQ(w.GetUserSettingValueStr(CPluginWindow::USER_SETTING_SHOWING), "\"Task List;Timers\"");
             EXPECT_TRUE(w.GetUserSettings().contains(CPluginWindow::USER_SETTING_SHOWING));
             EXPECT_EQ(w.GetUserSetting("Showing"), CPluginWindow::USER_SETTING_SHOWING);
             w.ShowTable("Task List", false);
             // Only "Timers" is shown now. The empty list is accepted with true and does not hide
             // it.
             EXPECT_TRUE(w.SetUserSetting("Showing", "\"\""));
             EXPECT_EQ(w.GetShownTables(), QStringList{"Timers"});
             // The list only adds: "Queues" becomes visible, "Timers" stays although it is not
             // named, and "Missing" matches no table and is skipped without failing the call.
             EXPECT_TRUE(w.SetUserSetting("Showing", "\"Queues;Missing\""));
             EXPECT_EQ(w.GetShownTables(), (QStringList{"Queues", "Timers"}));
         }},
        {"Clear empties rows of every table, tables and columns stay",
         [](CRTOSWindow &w) {
             Fill(w, {"Name"}, {{"a"}, {"b"}});
             w.Clear();
             EXPECT_EQ(w.GetRowCount(), 0);
             EXPECT_EQ(w.GetColumnCount(), 1);
             EXPECT_EQ(w.GetTableCount(), 1);
         }},
    };
    for (const WINDOW_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new window per case, without a parent and destroyed before the next one starts.
        CRTOSWindow window(nullptr);
        c.Run(window);
    }
}

TEST(RTOSWindow, TaskTableModelsStayConsistentThroughRefreshes)
{
    CRTOSWindow window(nullptr);
    // The column comes before the testers because it creates the table, and with it the model and
    // proxy they attach to.
    window.AddColumn("Name");
    QAbstractItemModelTester modelTester(window.GetCurrentModel(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(window.GetTaskView()->model(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Adds State next to the existing Name column, so the two texts of a row fill both columns.
    Fill(window, {"State"}, {{"a", "Ready"}, {"b", "Running"}});
    // Descending order puts "b" into view row 0 while it stays row 1 in the model, so the two
    // checks below would differ if a row number were used without mapping.
    window.GetTaskView()->sortByColumn(0, Qt::DescendingOrder);
    window.Refresh(true);
    EXPECT_EQ(window.GetRunningRow(), 1);
    // The view's current row is the running task's, through the sorting proxy.
    EXPECT_EQ(window.GetTaskView()->currentIndex().data().toString(), "b");
    window.Clear();
    window.Refresh(true);
    // After Clear no task is left, and the refresh must drop the old row 1 instead of keeping it.
    EXPECT_EQ(window.GetRunningRow(), -1);
    // Also run under both testers, which check that the columns' removal is announced properly.
    window.ClearColumns();
    EXPECT_EQ(window.GetColumnCount(), 0);
}

} // namespace

namespace {

// The shown tables go into the window's user-file line and come back when a project is opened
// again, as tables the plug-in creates anew.
TEST(RTOSWindow, ShownTablesComeBackFromTheUserFile)
{
    const QStringList tables = {"Queues", "Task List", "Timers"};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("project.user"));
    {
        // The block destroys the first window before the second is made, so the shown tables can
        // only travel through the file.
        CRTOSWindow window(nullptr);
        for (const QString &table : tables)
            window.CreateTable(table, false);
        window.ShowTable("Task List", true);
        window.ShowTable("Timers", true);
        window.show();
        // The file does not exist yet; the window only returns its line, and the test writes it.
        const QString line = window.GetUserConfigStr(CUserFile(path));
        ASSERT_TRUE(line.contains(QStringLiteral("Showing=\"Task List;Timers\""))) << line.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The line is the file's whole content. The QFile is closed, and its buffer written out,
        // when the block ends, which has to happen before ConfigureUser reads the path.
        file.write(line.toUtf8() + '\n');
    }
    CRTOSWindow reopened(nullptr);
    // The tables are created before the settings are read, and stay hidden as CreateTable leaves
    // them.
    for (const QString &table : tables)
        reopened.CreateTable(table, false);
    // Shows the starting point, so that the two tables found afterwards must come from the file.
    EXPECT_TRUE(reopened.GetShownTables().isEmpty());
    reopened.ConfigureUser(CUserFile(path));
    // "Queues" was hidden when the line was made and stays hidden here.
    EXPECT_EQ(reopened.GetShownTables(), (QStringList{"Task List", "Timers"}));
}

} // namespace
