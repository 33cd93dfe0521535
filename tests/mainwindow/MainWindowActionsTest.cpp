#include "StartRuns.h"
#include "mainwindow/MainWindowFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "gui/ModalResponder.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

// Records, in order, the echo signals around each handler and the handlers that ran.
class CallRecorder
{
public:
    explicit CallRecorder(CMainWindow &window)
    {
        m_Connections = {
            QObject::connect(
                &window, &CWindow::ActionTriggered, &window,
                [this](QAction *a) { Calls.append(QStringLiteral("triggered ") + a->objectName()); }),
            QObject::connect(
                &window, &CMainWindow::PendingHandlerRun, &window,
                [this](const QString &handler) { Calls.append(QStringLiteral("handler ") + handler); }),
            QObject::connect(
                &window, &CWindow::ActionPerformed, &window,
                [this](QAction *a) { Calls.append(QStringLiteral("performed ") + a->objectName()); }),
        };
    }
    ~CallRecorder()
    {
        for (const QMetaObject::Connection &connection : m_Connections)
            QObject::disconnect(connection);
    }
    CallRecorder(const CallRecorder &) = delete;
    CallRecorder &operator=(const CallRecorder &) = delete;

    QStringList Calls;

private:
    QList<QMetaObject::Connection> m_Connections;
};

using MainWindowActionsTest = MainWindowFixture;

TEST_F(MainWindowActionsTest, ActionsReachTheirHandlersWithOrWithoutTheEcho)
{
    struct CASE
    {
        QAction *MainWindowForm::*Action;
        QStringList Calls;
    };
    const CASE cases[] = {
        {&MainWindowForm::actionShowPCLine,
         {"triggered actionShowPCLine", "handler OnActionShowPCLineTriggered", "performed actionShowPCLine"}},
        // A built handler runs between the echo signals without the pending handler's report.
        {&MainWindowForm::actionProjSetDasmPlugin,
         {"triggered actionProjSetDasmPlugin", "performed actionProjSetDasmPlugin"}},
        // The reset-mode entries reach the reset handler, which refuses here (not connected).
        {&MainWindowForm::actionDebugResetRun,
         {"triggered actionDebugResetRun", "performed actionDebugResetRun"}},
        // Log and error commands print themselves (their handlers are built): no echo around them.
        {&MainWindowForm::actionUtilLog, {}},
        {&MainWindowForm::actionUtilError, {}},
        // Without debug windows the console's View entry has no window to show: nothing runs.
        {&MainWindowForm::actionWindowShowConsole, {}},
        // The multi-instance windows' entries open sub-menus; nothing is connected to them.
        {&MainWindowForm::actionWindowShowMemory, {}},
    };
    for (const CASE &c : cases) {
        CallRecorder recorder(*m_Window);
        QAction *action = Form().*c.Action;
        action->setEnabled(true);
        action->trigger();
        EXPECT_EQ(recorder.Calls, c.Calls) << action->objectName().toStdString();
    }
}

// File > Export: each entry opens its dialog, between the echo signals; a cancelled dialog
// exports nothing and leaves no error.
TEST_F(MainWindowActionsTest, TheExportEntriesOpenTheirDialogs)
{
    struct CASE
    {
        QAction *MainWindowForm::*Action;
        QString Shown; // the dialog's class, or "save: " and the save dialog's caption
    };
    const CASE cases[] = {
        {&MainWindowForm::actionExportCodeProfileDlg, QStringLiteral("CCodeProfileExportDialog")},
        {&MainWindowForm::actionExportDasmDlg, QStringLiteral("CDisassemblyExportDialog")},
        {&MainWindowForm::actionExportTraceDlg, QStringLiteral("CInstTraceExportDialog")},
        {&MainWindowForm::actionExportPowerGraphsDlg, QStringLiteral("save: Export Power Sampling Data")},
        {&MainWindowForm::actionExportDataGraphsDlg, QStringLiteral("save: Export Data Sampling Data")},
    };
    for (const CASE &c : cases) {
        QAction *action = Form().*c.Action;
        SCOPED_TRACE(action->objectName().toStdString());
        QStringList shown;
        GUI_SetModalResponder([&shown](const GUI_MODAL_REQUEST &request) {
            if (request.Kind == GUI_MODAL_REQUEST::MODAL_DIALOG) {
                shown.append(QLatin1String(request.Dialog->metaObject()->className()));
                request.Dialog->reject();
            } else {
                shown.append(QStringLiteral("save: ") + request.Caption);
            }
            return QString();
        });
        CallRecorder recorder(*m_Window);
        action->setEnabled(true);
        action->trigger();
        GUI_SetModalResponder(nullptr);
        EXPECT_EQ(shown, QStringList{c.Shown});
        const QString name = action->objectName();
        EXPECT_EQ(recorder.Calls,
                  (QStringList{QStringLiteral("triggered ") + name, QStringLiteral("performed ") + name}));
    }
    for (const char *command : {"Export.CodeProfile", "Export.Disassembly", "Export.Trace",
                                "Export.PowerGraphs", "Export.DataGraphs"})
        EXPECT_TRUE(ACTION_GetError(ACTION_FindIdByName(QLatin1String(command))).isEmpty()) << command;
}

TEST_F(MainWindowActionsTest, ACommandWithoutItsHandlerReportsAnErrorInsteadOfSuccess)
{
    const int showPcLine = ACTION_FindIdByName(QStringLiteral("Show.PCLine"));
    ASSERT_GE(showPcLine, 0);
    EXPECT_EQ(ACTION_Exec(showPcLine), -1);
    EXPECT_EQ(ACTION_GetError(showPcLine), QStringLiteral("Command not available."));
}

TEST_F(MainWindowActionsTest, TheConnectButtonRunsStartOnceOnPress)
{
    // Without a core plug-in both panels are off; here only their wiring counts.
    m_Window->EnableConnectControls(true);
    m_Window->EnableResetControls(true);
    CallRecorder recorder(*m_Window);
    CStartRuns starts;
    QToolButton *button = m_Window->GetConnectButton();
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(starts.Count(), 1);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(starts.Count(), 1);

    // The menu entry of the panel goes through the echo like the form's actions.
    // The refresh after the failed Start (no core plug-in here) switched the panels off again.
    m_Window->EnableConnectControls(true);
    m_Window->EnableResetControls(true);
    recorder.Calls.clear();
    Form().menuConnect->menuAction()->trigger();
    EXPECT_EQ(recorder.Calls, (QStringList{"triggered actionDebugStart", "performed actionDebugStart"}));
    EXPECT_EQ(starts.Count(), 2);
    m_Window->EnableResetControls(true);
    recorder.Calls.clear();
    ACTION_SetError(ACTION_ID_DEBUG_RESET, QString());
    QTest::mousePress(m_Window->GetResetButton(), Qt::LeftButton);
    QTest::mouseRelease(m_Window->GetResetButton(), Qt::LeftButton);
    // The press reached the reset handler, which refuses without a connection.
    EXPECT_EQ(ACTION_GetError(ACTION_ID_DEBUG_RESET), QStringLiteral("Not connected"));
    EXPECT_TRUE(recorder.Calls.isEmpty()) << recorder.Calls.join(u',').toStdString();
}

TEST_F(MainWindowActionsTest, OpeningAFileIsRecorded)
{
    EXPECT_EQ(m_Window->OpenFile(QStringLiteral("/tmp/board.vorproj")), -1);
    EXPECT_EQ(m_Window->GetOpenFileCalls(), QStringList{"/tmp/board.vorproj"});
}

} // namespace
