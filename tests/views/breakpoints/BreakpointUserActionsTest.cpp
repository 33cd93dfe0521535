// The window's actions are the user-action rows 359 to 386: linked by object name (the rows give
// the shortcuts), enabled as the current items allow, and run from the action table like any
// command, one family after the other: code breakpoints, data breakpoints, tracepoints and
// vector catches. The dialogs come later: their rows stay disabled.

#include "commands/actions/ActionRegistry.h"
#include "common/ProgramWithCore.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"

#include "FocusedBreakpointWindow.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

constexpr int kFirstRow = 359;
constexpr int kLastRow = 386;

enum BREAKPOINT_ROWS : int
{
    ROW_BP_SET = 359,
    ROW_BP_CLEAR = 360,
    ROW_BP_ENABLE = 361,
    ROW_BP_DISABLE = 362,
    ROW_BP_EDIT_DIALOG = 363,
    ROW_BP_SET_DIALOG = 364,
    ROW_BP_CLEAR_ALL = 365,
    ROW_WP_SET = 366,
    ROW_WP_EDIT_DIALOG = 370,
    ROW_WP_SET_DIALOG = 371,
    ROW_WP_CLEAR_ALL = 372,
    ROW_TP_SET_START = 373,
    ROW_TP_CLEAR_START = 374,
    ROW_TP_ENABLE_START = 375,
    ROW_TP_DISABLE_START = 376,
    ROW_TP_SET_STOP = 377,
    ROW_TP_SET_DIALOG = 381,
    ROW_TP_CLEAR_ALL = 382,
    ROW_VC_SET = 383,
    ROW_VC_CLEAR = 384,
    ROW_VC_CLEAR_ALL = 385,
    ROW_VC_TOGGLE_VIEW = 386,
};

const QString kActionsProgram = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");

// The rows whose commands may run now.
QSet<int> EnabledRows()
{
    QSet<int> rows;
    for (int id = kFirstRow; id <= kLastRow; ++id)
        if (ACTION_IsEnabled(id))
            rows.insert(id);
    return rows;
}

QList<int> JobTypes(const QList<POSTED_JOB> &jobs)
{
    QList<int> types;
    for (const POSTED_JOB &job : jobs)
        types.append(job.Job.JobType);
    return types;
}

class BreakpointUserActionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Program.Open(kActionsProgram, CProgramWithCore::ARM_CORTEX_M3), 0); }

    CProgramWithCore m_Program;
};

} // namespace

TEST_F(BreakpointUserActionsTest, RowsAreLinkedEnabledByTheCurrentItemsAndRunFromTheTable)
{
    CFocusedWindow w;
    w.Device.VectorCatchNames = {"Reset", "HardFault", "Other"};
    w.Window.RefreshAll();
    ACTION_LinkWidgetActions(&w.Window);
    for (int id = kFirstRow; id <= kLastRow; ++id) {
        SCOPED_TRACE(id);
        QAction *action = ACTION_GetQAction(id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->parent(), &w.Window);
        EXPECT_EQ(action->objectName().toLatin1(), QByteArray(ACTION_GetInfo(id).ObjectName));
    }
    EXPECT_EQ(ACTION_GetShortcutText(ROW_BP_SET), QStringLiteral("F9"));
    EXPECT_EQ(ACTION_GetShortcutText(ROW_BP_ENABLE), QStringLiteral("Ctrl+F9"));
    EXPECT_EQ(ACTION_GetShortcutText(ROW_TP_SET_DIALOG), QStringLiteral("Ctrl+Alt+E"));
    const QSet<int> dialogs{ROW_BP_EDIT_DIALOG, ROW_BP_SET_DIALOG, ROW_WP_EDIT_DIALOG, ROW_WP_SET_DIALOG,
                            ROW_TP_SET_DIALOG};

    // Nothing current: only the pane's toggle and the data-breakpoint and tracepoint set dialogs.
    EXPECT_EQ(EnabledRows(), (QSet<int>{ROW_WP_SET_DIALOG, ROW_TP_SET_DIALOG, ROW_VC_TOGGLE_VIEW}));

    // Code breakpoints: an address without a breakpoint can get one or a tracepoint.
    const U64 address =
        BreakpointLoc_GetLineStarts(BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:41")))
            .value(0, ~0ull);
    ASSERT_NE(address, ~0ull);
    w.Window.SetCurrentAddress(address);
    EXPECT_EQ(EnabledRows(), (QSet<int>{ROW_BP_SET, ROW_TP_SET_START, ROW_TP_SET_STOP, ROW_WP_SET_DIALOG,
                                        ROW_TP_SET_DIALOG, ROW_VC_TOGGLE_VIEW}));
    EXPECT_EQ(ACTION_Exec(ROW_BP_SET), 0);
    QList<POSTED_JOB> jobs = w.Process();
    ASSERT_EQ(JobTypes(jobs), QList<int>{JT_SET_BP});
    EXPECT_EQ(jobs[0].Job.Arg0, address);
    EXPECT_EQ(EnabledRows(),
              (QSet<int>{ROW_BP_CLEAR, ROW_BP_DISABLE, ROW_BP_EDIT_DIALOG, ROW_BP_CLEAR_ALL, ROW_TP_SET_START,
                         ROW_TP_SET_STOP, ROW_WP_SET_DIALOG, ROW_TP_SET_DIALOG, ROW_VC_TOGGLE_VIEW}));
    EXPECT_EQ(ACTION_Exec(ROW_BP_CLEAR_ALL), 0);
    EXPECT_EQ(JobTypes(w.Process()), QList<int>{JT_CLEAR_ALL_BPS});
    EXPECT_FALSE(ACTION_IsEnabled(ROW_BP_CLEAR_ALL));

    // Tracepoints at the same place: set as a start, disabled, enabled, cleared.
    EXPECT_EQ(ACTION_Exec(ROW_TP_SET_START), 0);
    jobs = w.Process();
    ASSERT_EQ(JobTypes(jobs), QList<int>{JT_SET_TPS});
    ASSERT_EQ(w.Device.Tps.size(), 1u);
    EXPECT_EQ(w.Device.Tps[0].Address, address);
    EXPECT_EQ(w.Device.Tps[0].Operation, TP_OP_START_TRACE);
    EXPECT_TRUE(ACTION_IsEnabled(ROW_TP_CLEAR_START));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_TP_DISABLE_START));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_TP_SET_START));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_TP_SET_STOP));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_TP_CLEAR_ALL));
    EXPECT_EQ(ACTION_Exec(ROW_TP_DISABLE_START), 0);
    w.Process();
    EXPECT_TRUE(ACTION_IsEnabled(ROW_TP_ENABLE_START));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_TP_DISABLE_START));
    EXPECT_EQ(ACTION_Exec(ROW_TP_CLEAR_START), 0);
    EXPECT_EQ(JobTypes(w.Process()), QList<int>{JT_CLEAR_TPS});
    EXPECT_TRUE(w.Device.Tps.empty());
    EXPECT_TRUE(ACTION_IsEnabled(ROW_TP_SET_START));

    // Data breakpoints: clear all is there while one is set.
    WP wp = CBreakpointsDataModel::EmptyWP();
    wp.Address = 0x20000010;
    wp.State = BP_STATE_ON;
    wp.InUse = 1;
    w.Window.GetBook().SetWP(wp);
    w.Process();
    EXPECT_TRUE(ACTION_IsEnabled(ROW_WP_CLEAR_ALL));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_WP_SET)); // the current item is code
    EXPECT_EQ(ACTION_Exec(ROW_WP_CLEAR_ALL), 0);
    EXPECT_EQ(JobTypes(w.Process()), QList<int>{JT_CLEAR_ALL_WPS});
    EXPECT_FALSE(ACTION_IsEnabled(ROW_WP_CLEAR_ALL));

    // Vector catches: the pane's current row is set and cleared, then all of them.
    w.Window.GetVectorCatchView()->setCurrentIndex(w.Window.GetVectorCatchModel()->index(1, 0));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_VC_SET));
    EXPECT_FALSE(ACTION_IsEnabled(ROW_VC_CLEAR));
    EXPECT_EQ(ACTION_Exec(ROW_VC_SET), 0);
    jobs = w.Process();
    ASSERT_EQ(JobTypes(jobs), QList<int>{JT_WRITE_VECTOR_CATCH});
    EXPECT_EQ(jobs[0].Job.Arg0, 0x2u);
    EXPECT_TRUE(ACTION_IsEnabled(ROW_VC_CLEAR));
    EXPECT_TRUE(ACTION_IsEnabled(ROW_VC_CLEAR_ALL));
    EXPECT_EQ(ACTION_Exec(ROW_VC_CLEAR_ALL), 0);
    jobs = w.Process();
    ASSERT_EQ(JobTypes(jobs), QList<int>{JT_WRITE_VECTOR_CATCH});
    EXPECT_EQ(jobs[0].Job.Arg0, 0u);
    // The toggle hides the pane and shows it again.
    EXPECT_EQ(ACTION_Exec(ROW_VC_TOGGLE_VIEW), 0);
    EXPECT_EQ(w.Window.GetSplitterPos() / CBreakpointWindow::SPLITTER_FACTOR, 0);
    EXPECT_EQ(ACTION_Exec(ROW_VC_TOGGLE_VIEW), 0);
    EXPECT_GT(w.Window.GetSplitterPos() / CBreakpointWindow::SPLITTER_FACTOR, 0);

    // The edit dialogs need a breakpoint; the set dialogs of data breakpoints and tracepoints
    // are always there.
    for (int id : dialogs)
        EXPECT_EQ(ACTION_IsEnabled(id), id == ROW_WP_SET_DIALOG || id == ROW_TP_SET_DIALOG) << id;
    EXPECT_FALSE(w.Window.IsUpdating());
}
