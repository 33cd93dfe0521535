// The Data Sampling window docked in the real main window. Ctrl+G is Go To Time inside the sample
// table and DataGraph.Add elsewhere in the window: each focus runs exactly one of them. The Export
// of the data and power sample tables runs its export command, so the command decides where the
// file goes: while a script of a project the user has not trusted runs, an export outside the
// project's folder is refused and writes nothing; inside it, and for the user alone, it is written.

#include "mainwindow/MainWindowFixture.h"

#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"
#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "mainwindow/commands/ExportCommands.h"
#include "timeline/power/PowerSamplingWindow.h"
#include "timeline/sampling/DataSamplingWindow.h"
#include "timeline/sampling/SampleTableWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kDataGraphAddId = 337;
constexpr int kWaitMs = 10000;

// What the application registers for the export commands: the table of each sampling window.
bool ExportWindowTable(int table, const QString &path)
{
    return table == EXPORT_SAMPLE_TABLE_DATA ? DataSampling_ExportSamples(path)
                                             : CPowerSamplingWindow::ExportTable(path);
}

class DataSamplingInMainWindowTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        auto *dock = new CDockWindow(m_Window.get());
        dock->setObjectName(QStringLiteral("Data Sampling"));
        m_Sampling = new CDataSamplingWindow(dock);
        dock->setWidget(m_Sampling);
        m_Window->addDockWidget(Qt::BottomDockWidgetArea, dock);
        m_Window->AddWindow(m_Sampling);
        ExportCommands_SetSampleTableExporter(ExportWindowTable);
    }
    void TearDown() override
    {
        ExportCommands_SetSampleTableExporter(nullptr);
        RestrictedMode_SetProject(QString());
        MainWindowFixture::TearDown();
    }
    void ShowAndFocus(QWidget *widget)
    {
        if (!m_Window->isVisible()) {
            m_Window->show();
            ASSERT_TRUE(WaitForWindowExposed(m_Window.get(), kWaitMs));
        }
        // Activated each time: a dialog that was closed may leave the main window inactive.
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get(), kWaitMs));
        widget->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; },
                                    telvo_test::ScaledMs(kWaitMs)));
    }

    CDataSamplingWindow *m_Sampling = nullptr;
};

TEST_F(DataSamplingInMainWindowTest, CtrlGRunsGoToTimeInTheTableAndDataGraphAddElsewhere)
{
    QAction *graph = ACTION_GetQAction(kDataGraphAddId);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->parent(), m_Sampling);
    QSignalSpy graphRuns(graph, &QAction::triggered);
    QSignalSpy gotoRuns(m_Sampling->GetSampleTable()->GetGotoTimeAction(), &QAction::triggered);
    CQtMessageCapture messages;
    CModalAnswers answers; // Go To Time's dialog is closed unanswered

    struct KEY_CASE
    {
        int Page;
        QWidget *Focus;
        int GotoRuns, GraphRuns;
    };
    const KEY_CASE cases[] = {
        {CDataSamplingWindow::TAB_SAMPLES, m_Sampling->GetSampleTable(), 1, 0},
        {CDataSamplingWindow::TAB_SETUP, m_Sampling->GetSetupView(), 1, 1},
        {CDataSamplingWindow::TAB_SAMPLES, m_Sampling->GetRateComboBox(), 1, 2},
        {CDataSamplingWindow::TAB_SAMPLES, m_Sampling->GetSampleTable(), 2, 2},
    };
    for (const KEY_CASE &c : cases) {
        m_Sampling->ShowTab(c.Page);
        ShowAndFocus(c.Focus);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(gotoRuns.size(), c.GotoRuns) << c.Focus->metaObject()->className();
        EXPECT_EQ(graphRuns.size(), c.GraphRuns) << c.Focus->metaObject()->className();
    }
    EXPECT_EQ(answers.Titles.filter(QStringLiteral("Go To Time")).size(), 2)
        << answers.Titles.join('|').toStdString();
    for (const QString &line : messages.Lines())
        EXPECT_FALSE(line.contains(QLatin1String("Ambiguous shortcut"))) << line.toStdString();
}

TEST_F(DataSamplingInMainWindowTest, TableExportsWriteOnlyWhereTheExportCommandAllows)
{
    CPowerSamplingWindow power;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString root = QFileInfo(home.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("project")));
    const QString projectDir = root + QStringLiteral("/project");
    RestrictedMode_SetProject(projectDir + QStringLiteral("/board.vorproj"));
    ASSERT_FALSE(RestrictedMode_IsTrusted());

    struct EXPORT_CASE
    {
        CTableWidget *Table;
        bool FromScript; // the user exports while the project's script waits
        bool Inside;     // the chosen file lies in the project's folder
        bool Written;
    };
    int n = 0;
    for (CTableWidget *table : {m_Sampling->GetSampleTable(), power.GetTable()}) {
        for (const EXPORT_CASE &c :
             {EXPORT_CASE{table, false, false, true}, EXPORT_CASE{table, true, false, false},
              EXPORT_CASE{table, true, true, true}}) {
            const QString path = (c.Inside ? projectDir : root) + QStringLiteral("/table%1.csv").arg(++n);
            const std::string what = table->objectName().toStdString() + " #" + std::to_string(n);
            CModalAnswers answers;
            answers.FileAnswers << path;
            const auto exportNow = [&c] { c.Table->GetExportAction()->trigger(); };
            if (c.FromScript) {
                QTimer::singleShot(0, exportNow);
                ACTION_ExecFromScript(ACTION_ID_UTIL_SLEEP, 200);
            } else {
                exportNow();
            }
            EXPECT_EQ(answers.FileCaptions.size(), 1) << what;
            EXPECT_EQ(QFile::exists(path), c.Written) << what;
            if (c.Written) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << what;
                EXPECT_TRUE(file.readLine().startsWith("Index,Time")) << what;
            }
        }
    }
}

} // namespace
