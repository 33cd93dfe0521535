// The model-view window base: lazy reads of the rows in the viewport (coalesced, never while
// a step waits, retried by the watchdog), change marks, view-state backup and restore, keys,
// display formats through the user action, and the CSV export read back by Python's csv.
#include "TestModelViewWindow.h"
#include "common/ChildProcess.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "device/Device.h"
#include "foundation/AppEnv.h"
#include "foundation/SysVars.h"
#include "gui/Fonts.h"
#include "gui/ItemRoles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ROW = CTestTableModel::ROW;

// Longer than a window's coalescing of updates (a timer): waiting for a timer this long runs it.
constexpr int kPastUpdateCycleMs = 3 * CModelViewWindow::UPDATE_DELAY_MS;

// A model whose reads are requested but never answered.
class CSilentModel : public CTestTableModel
{
public:
    using CTestTableModel::CTestTableModel;
    // Counts every UpdateItem call, repeats for the same row included, so a retry shows up as a
    // higher total.
    int Requests = 0;
    // Leaves the item in the requested state for good, as a read that got lost would. The value is
    // never marked up to date, so only a retry can ask for it again.
    void UpdateItem(const QModelIndex &index) override
    {
        ++Requests;
        SetItemRoleValue(index, ROLE_UP_TO_DATE, ITEM_UPDATE_REQUESTED, false, true);
    }
    // The qualified call goes straight to the CTableModel rule and passes over any override in
    // CTestTableModel, so the requested state set above decides whether a row is asked for again.
    bool IsUpdateNeeded(const QModelIndex &index) const override
    {
        return CTableModel::IsUpdateNeeded(index);
    }
};

// Each test gets its own device and its own host with a main window and dock. Tests fill the
// model, show the window, and then wait for the window's timers instead of calling its update
// cycle directly.
class ModelViewWindowTest : public ::testing::Test
{
protected:
    ModelViewWindowTest()
    {
        DEVICE_OPTIONS options;
        // With no device thread, a queued job stays in the queue until a test processes it. That
        // is what lets a step be kept waiting for as long as a test needs.
        options.StartThread = false;
        m_Device = std::make_unique<CDevice>(options);
    }

    // A window in the dock of a main window (shown by Show).
    CTestModelViewWindow *MakeWindow(bool sorting = false)
    {
        return m_Host.Host(new CTestModelViewWindow(m_Host.Dock, false, sorting));
    }
    // The checks do not stop the caller, so a window that fails to show is reported here and the
    // test goes on.
    void Show(CModelViewWindow *window)
    {
        EXPECT_TRUE(m_Host.Show());
        EXPECT_TRUE(window->IsVisible());
    }
    // A shown window over `count` rows whose items are read lazily.
    CTestModelViewWindow *ShowLazyRows(int count)
    {
        // The rows are added before Lazy is set and the window is shown last, so the first paint
        // already meets lazily read rows.
        CTestModelViewWindow *window = MakeWindow();
        for (int i = 0; i < count; ++i)
            window->Model->Add(nullptr, {QStringLiteral("row%1").arg(i), QString::number(i), "", ""});
        window->Model->Lazy = true;
        Show(window);
        return window;
    }
    // Takes a queued step out of the device's queue again.
    void WithdrawStep()
    {
        // Withdrawing may leave the step still counted, so the queue is processed once in that
        // case to let it drop out. The job limit of 1 serves as the test for a waiting step. The
        // final ASSERT only leaves this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        m_Device->WithdrawAllJobs();
        if (m_Device->IsJobLimitReached(JT_UNUSED_10, 1))
            m_Device->ProcessJobQueue();
        ASSERT_FALSE(m_Device->IsJobLimitReached(JT_UNUSED_10, 1));
    }
    // Gives -1 when no row is visible, so a caller's lower bound fails instead of an empty list
    // being read.
    static int LastVisibleRow(CModelViewWindow *window)
    {
        const QModelIndexList rows = CTreeView::GetVisibleRowIndexes(window->GetView(), 0);
        return rows.isEmpty() ? -1 : rows.last().row();
    }

    // Declared before the host and so destroyed after it: the windows go away while the device
    // still exists.
    std::unique_ptr<CDevice> m_Device;
    TEST_HOST m_Host;
};

TEST_F(ModelViewWindowTest, OnlyViewportRowsAreReadOncePerBurstOfUpdates)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    // Filling inside Rebuild makes the thousand insertions one change for the view and the model
    // testers.
    model->Rebuild([&] {
        for (int i = 0; i < 1000; ++i)
            model->Add(nullptr, {QStringLiteral("row%1").arg(i), QString::number(i), "", ""});
    });
    model->Lazy = true;
    Show(window);
    // Whatever showing queued has been read.
    ASSERT_TRUE(WaitPastTimersDueWithin(kPastUpdateCycleMs));

    // Makes every row stale before the counters are zeroed, so from here on they count only the
    // reads that the ten updates cause.
    model->InvalidateAllItems();
    model->Updates = 0;
    model->UpdatedRows.clear();
    window->Cycles = 0;
    for (int i = 0; i < 10; ++i)
        window->Update(0, 0);
    ASSERT_SOON_EQ(window->Cycles, 1);
    // No cycle is left to come: the timers due by now have fired.
    ASSERT_TRUE(WaitPastTimersDueWithin(kPastUpdateCycleMs));
    // Checked a second time after the wait: the first check shows that a cycle ran, this one that
    // the ten calls did not leave another behind.
    EXPECT_EQ(window->Cycles, 1);
    const int last = LastVisibleRow(window);
    // The bounds keep the next check meaningful: more than a few rows are visible, but far fewer
    // than the 1000 that are stale.
    ASSERT_GT(last, 3);
    ASSERT_LT(last, 100);
    // Rows 0 to `last` are read once each, so with row 20 as the last visible one this expects 21
    // reads, not 1000 and not ten times 21.
    EXPECT_EQ(model->Updates, last + 1);
    for (int row : model->UpdatedRows)
        EXPECT_LE(row, last);

    // Rows scrolled in later are read when they are shown.
    model->UpdatedRows.clear();
    // The view scrolls by rows, so the value 500 puts row 500 at the top and no row above it may
    // be read.
    window->GetView()->verticalScrollBar()->setValue(500);
    window->Update(0, 0);
    ASSERT_SOON(!model->UpdatedRows.isEmpty());
    for (int row : model->UpdatedRows)
        EXPECT_GE(row, 500);
}

// Painting asks the proxy for each row's background, which queues the read of a stale row; while
// a step waits, the queue is dropped instead of read, and the step's halt reads the rows.
TEST_F(ModelViewWindowTest, PaintedRowsAreNotReadWhileAStepWaits)
{
    CTestModelViewWindow *window = ShowLazyRows(50);
    CTestTableModel *model = window->Model;
    // Whatever the first paint queued has been read.
    ASSERT_TRUE(WaitPastTimersDueWithin(kPastUpdateCycleMs));

    // Makes the rows stale again, so the repaint below has something to queue.
    model->InvalidateAllItems();
    model->Updates = 0;
    // Negative would mean that the step was not queued, and the rest of the test would then prove
    // nothing.
    ASSERT_GE(m_Device->StepIntoAsync(), 0);
    // repaint() paints before it returns, so the stale rows have been queued by the next line
    // while the step is still waiting.
    window->GetView()->viewport()->repaint();
    // The proxy reads its queue from a zero-time timer: once a later timer fired, it has run.
    ASSERT_TRUE(WaitPastTimersDueWithin(kPastUpdateCycleMs));
    EXPECT_EQ(model->Updates, 0);

    // Once the step is gone the update that follows its halt reads them.
    ASSERT_NO_FATAL_FAILURE(WithdrawStep());
    // The dropped queue is not replayed by itself, so a new update has to ask for the rows that
    // stayed stale.
    window->Update(0, 0);
    ASSERT_SOON(model->Updates > 0);
}

TEST_F(ModelViewWindowTest, NothingIsReadWhileAStepWaitsInTheQueue)
{
    CTestModelViewWindow *window = ShowLazyRows(50);
    CTestTableModel *model = window->Model;

    model->InvalidateAllItems();
    model->Updates = 0;
    // This test goes through Update and not through painting, so it covers the window's own cycle
    // rather than the proxy's queue.
    ASSERT_GE(m_Device->StepIntoAsync(), 0);
    ASSERT_TRUE(m_Device->IsJobLimitReached(JT_UNUSED_10, 1));
    window->Update(0, 0);
    // Waiting for the cycle first gives the zero below its meaning: the cycle ran and chose not to
    // read, rather than not having run yet.
    ASSERT_SOON_EQ(window->Cycles, 1);
    EXPECT_EQ(model->Updates, 0);

    // Once the step is gone the same update reads the rows.
    ASSERT_NO_FATAL_FAILURE(WithdrawStep());
    window->Update(0, 0);
    ASSERT_SOON(model->Updates > 0);
}

TEST_F(ModelViewWindowTest, TheWatchdogRetriesReadsThatNeverCompleted)
{
    // Assembled by hand from the plain window class, because the silent model has to take the
    // place of the usual test model. The view is set before the model, and the proxy exists for
    // the tester only after SetModel.
    auto *window = m_Host.Host(new CModelViewWindow(m_Host.Dock, QStringLiteral("Silent")));
    auto *view = new CTreeView(window, false);
    window->SetView(view, false);
    window->setCentralWidget(view);
    auto *model = new CSilentModel(view);
    window->SetModel(model, nullptr);
    // In Fatal mode a breach of the item model rules ends the program at the faulty change, not at
    // some later symptom.
    QAbstractItemModelTester tester(window->GetProxy(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < 100; ++i)
        model->Add(nullptr, {QStringLiteral("row%1").arg(i), QString::number(i), "", ""});
    Show(window);
    // Shortened so that the retry falls well within the time ASSERT_SOON waits.
    window->GetWatchdogTimer()->setInterval(50);

    window->UpdateVisibleItems();
    // The number of rows asked for in one pass over the viewport, used as the unit for the checks
    // below.
    const int first = model->Requests;
    ASSERT_GT(first, 0);
    window->UpdateVisibleItems(); // still requested: not asked again
    EXPECT_EQ(model->Requests, first);
    // Scrolls one row down and back, so the same rows are in view again with their reads still
    // open. Scrolling can ask for a newly shown row by itself, but reaching twice the first count
    // takes a repeat: 20 visible rows need 40 requests.
    view->verticalScrollBar()->setValue(1);
    view->verticalScrollBar()->setValue(0);
    ASSERT_SOON(model->Requests >= 2 * first);
}

TEST_F(ModelViewWindowTest, AValueChangedByAHaltIsMarkedAndAnUnchangedOneIsNot)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    ROW *changing = model->Add(nullptr, {"changing", "5", "", ""});
    ROW *steady = model->Add(nullptr, {"steady", "7", "", ""});
    // Changes are detected on the sort value and not on the displayed text, so that role is what
    // the test sets and later alters.
    model->SetRole(changing, 0, ROLE_SORT_VALUE, 5);
    model->SetRole(steady, 0, ROLE_SORT_VALUE, 7);
    model->Lazy = true;
    Show(window);
    window->Update(0, 0);
    // The level becomes valid with the first read, which also records the value that later halts
    // compare against. The first value ever seen is not a change, so it starts at 4, which is
    // unmarked.
    ASSERT_SOON(model->data(model->IndexOf(steady), ROLE_CHANGE_LEVEL).isValid());
    EXPECT_EQ(model->data(model->IndexOf(changing), ROLE_CHANGE_LEVEL).toInt(), 4);

    // Only this row's value moves, from 5 to 6. After the halt it must have level 1, the freshest
    // mark, while the steady row stays at 4.
    model->SetRole(changing, 0, ROLE_SORT_VALUE, 6);
    window->OnDeviceHaltDone(m_Device->GetCurrentPC(), HALT_REASONS(0));
    ASSERT_SOON_EQ(model->data(model->IndexOf(changing), ROLE_CHANGE_LEVEL).toInt(), 1);
    EXPECT_EQ(model->data(model->IndexOf(steady), ROLE_CHANGE_LEVEL).toInt(), 4);
    // The recorded value has moved on to 6, so the next halt compares with 6 and no longer with 5.
    EXPECT_EQ(model->data(model->IndexOf(changing), ROLE_LAST_VALUE).toULongLong(), 6u);

    // A step ages the mark; an ordinary resume removes every mark.
    window->OnDeviceStepped(m_Device->GetCurrentPC());
    // A higher level is an older mark: the step takes it from 1 to 2, and from 4 upwards the row
    // counts as unmarked, which is where the resume sends it.
    EXPECT_EQ(model->data(model->IndexOf(changing), ROLE_CHANGE_LEVEL).toInt(), 2);
    window->OnDeviceResumeDone(GO_USER);
    EXPECT_GE(model->data(model->IndexOf(changing), ROLE_CHANGE_LEVEL).toInt(), 4);
}

// Rows r000..r059; every fifth has three children.
void FillTree(CTestTableModel *model, bool reversed)
{
    for (int n = 0; n < 60; ++n) {
        // Reversed order starts at 59 and ends at 0, so the same names sit at other source rows
        // after a rebuild.
        const int i = reversed ? 59 - n : n;
        // The number is padded to three digits so that sorting by text gives the numeric order;
        // unpadded, r10 would come before r2.
        ROW *row = model->Add(
            nullptr, {QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i), "", ""});
        // Makes twelve parents: 0, 5, 10 and so on up to 55. Child names are not padded, so the
        // second child of r020 is r20c1.
        if (i % 5 == 0) {
            for (int c = 0; c < 3; ++c)
                model->Add(row, {QStringLiteral("r%1c%2").arg(i).arg(c), QString::number(c), "", ""});
        }
    }
}

TEST_F(ModelViewWindowTest, ARebuildInAnotherOrderKeepsExpansionCurrentItemAndScrollPosition)
{
    auto window = MakeWindow(true);
    CTestTableModel *model = window->Model;
    model->Rebuild([&] { FillTree(model, false); });
    // Sorting fixes the order the view shows. The reversed rebuild then changes only the source
    // rows, and the same scroll value means the same place again.
    window->GetView()->sortByColumn(0, Qt::AscendingOrder);
    Show(window);
    CTreeView *view = window->GetView();
    // FindItem returns an index of the source model, but the view works on the proxy, so the index
    // is mapped before it is given to the view.
    const QModelIndex parent =
        window->MapFromSource(window->FindItem(QStringLiteral("r020"), Qt::CaseSensitive));
    ASSERT_TRUE(parent.isValid());
    view->expand(parent);
    view->verticalScrollBar()->setValue(15);
    const QModelIndex child = view->model()->index(1, 0, parent);
    window->SetCurrentItem(child);
    ASSERT_EQ(view->currentIndex().data().toString(), QStringLiteral("r20c1"));
    // Read after SetCurrentItem, which can scroll the view to bring the item into sight; the 15
    // set above may no longer be the value.
    const int scroll = view->verticalScrollBar()->value();
    window->BackupState();

    model->Rebuild([&] { FillTree(model, true); });
    // Moves the scroll position away by hand. Together with the check that r020 is collapsed, this
    // shows that what holds after the restore comes from the backup and not from leftovers.
    view->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(
        view->isExpanded(window->MapFromSource(window->FindItem(QStringLiteral("r020"), Qt::CaseSensitive))));
    window->RestoreState();

    EXPECT_TRUE(
        view->isExpanded(window->MapFromSource(window->FindItem(QStringLiteral("r020"), Qt::CaseSensitive))));
    // r025 has children too but was never expanded, so the restore must not simply open every
    // parent.
    EXPECT_FALSE(
        view->isExpanded(window->MapFromSource(window->FindItem(QStringLiteral("r025"), Qt::CaseSensitive))));
    EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("r20c1"));

    // After Collapse All a restore expands nothing.
    window->CollapseAll();
    window->BackupState();
    model->Rebuild([&] { FillTree(model, false); });
    window->RestoreState();
    EXPECT_TRUE(window->AreAllItemsCollapsed());
}

TEST_F(ModelViewWindowTest, ARestoredHeaderStateSortsTheRowsAndKeepsTheWidths)
{
    auto source = MakeWindow(true);
    source->Model->Rebuild([&] { FillTree(source->Model, false); });
    Show(source);
    // An uncommon width, so a match in the other window can hardly be its default.
    source->GetView()->header()->resizeSection(0, 137);
    source->GetView()->sortByColumn(0, Qt::DescendingOrder);
    const QByteArray state = source->GetHeaderState();
    ASSERT_FALSE(state.isEmpty());
    const QString firstDescending = source->GetView()->model()->index(0, 0).data().toString();

    auto target = MakeWindow(true);
    target->Model->Rebuild([&] { FillTree(target->Model, false); });
    // The target starts in the opposite order, so the restored state has to re-sort rows that are
    // already sorted, not just set the arrow in the header.
    target->GetView()->sortByColumn(0, Qt::AscendingOrder);
    Show(target);
    const QString firstAscending = target->GetView()->model()->index(0, 0).data().toString();
    ASSERT_TRUE(target->RestoreHeaderState(state));
    EXPECT_EQ(target->GetView()->header()->sectionSize(0), 137);
    EXPECT_EQ(target->GetView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The rows follow the restored indicator: the first row is the one the source shows first.
    EXPECT_EQ(target->GetView()->model()->index(0, 0).data().toString(), firstDescending);
    // Guards the check above: if both orders began with the same row, it would pass without any
    // sorting.
    EXPECT_NE(firstDescending, firstAscending);
}

TEST_F(ModelViewWindowTest, TheRestoreWalkStopsAtItsChildAndDepthLimits)
{
    SYS_VAR *members = SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS);
    ASSERT_NE(members, nullptr);
    // The preference is shared by the whole process, so its value is kept here and put back at the
    // end of the test.
    const U64 savedMembers = SysVar_GetValue(members);
    SysVar_SetValue(members, 2, false);

    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    // A rebuild replaces all rows, which leaves old pointers dangling. The fill function therefore
    // clears and refills both lists every time it runs.
    QList<ROW *> chain;
    QList<ROW *> siblings;
    auto fill = [&] {
        chain.clear();
        siblings.clear();
        ROW *parent = nullptr;
        // Nests 105 rows, each inside the one before. chain[0] is at depth 1, so chain[i] is at
        // depth i + 1.
        for (int depth = 0; depth < 105; ++depth) {
            parent = model->Add(parent, {QStringLiteral("level%1").arg(depth), "", "", ""});
            chain.append(parent);
        }
        ROW *wide = model->Add(nullptr, {"wide", "", "", ""});
        for (int c = 0; c < 4; ++c) {
            ROW *sibling = model->Add(wide, {QStringLiteral("member%1").arg(c), "", "", ""});
            // Each member gets a leaf of its own, since a row without children could not be
            // expanded at all.
            model->Add(sibling, {QStringLiteral("leaf%1").arg(c), "", "", ""});
            siblings.append(sibling);
        }
        // Puts the parent first, so siblings[0] is `wide` and siblings[1] to siblings[4] are its
        // four members.
        siblings.prepend(wide);
    };
    model->Rebuild(fill);
    Show(window);
    CTreeView *view = window->GetView();
    // Looks the index up at every call, because indexes taken before a rebuild no longer fit the
    // new rows.
    auto viewIndex = [&](ROW *row) { return window->MapFromSource(model->IndexOf(row)); };
    // Goes from the top down, so each row's parent is already open when the row itself is
    // expanded.
    for (ROW *row : chain)
        view->expand(viewIndex(row));
    for (ROW *row : siblings)
        view->expand(viewIndex(row));
    window->BackupState();
    model->Rebuild(fill);
    window->RestoreState();

    EXPECT_TRUE(view->isExpanded(viewIndex(chain[0])));
    // chain[99] is at depth 100, the last level that the restore reaches; the row below it stays
    // closed although it was expanded before the backup.
    EXPECT_TRUE(view->isExpanded(viewIndex(chain[99])));
    EXPECT_FALSE(view->isExpanded(viewIndex(chain[100]))); // at depth 101
    EXPECT_FALSE(view->isExpanded(viewIndex(chain[104])));
    EXPECT_TRUE(view->isExpanded(viewIndex(siblings[0])));
    EXPECT_TRUE(view->isExpanded(viewIndex(siblings[1])));
    // With the limit set to 2 the walk visits the first two members, siblings[1] and siblings[2].
    // The other two were expanded as well but are not reached.
    EXPECT_TRUE(view->isExpanded(viewIndex(siblings[2])));
    EXPECT_FALSE(view->isExpanded(viewIndex(siblings[3]))); // beyond the member limit
    EXPECT_FALSE(view->isExpanded(viewIndex(siblings[4])));
    SysVar_SetValue(members, savedMembers, false);
}

// ---- Display formats through the user action

struct FORMAT_CALL
{
    // The action's id, kept with its arguments so that the trigger can check that both belong to
    // the same action.
    int ActionId = 0;
    QVariantList Args;
};
// Kept at file scope because the hooks are free functions with no fixture to reach. Tests clear it
// before use, as it would otherwise carry over calls.
QList<FORMAT_CALL> s_FormatCalls;
// The window whose items SpyTrigger changes. It has to be set before a key is pressed and reset
// before the window is gone.
CModelViewWindow *s_FormatWindow = nullptr;

// First half of the pair: the arguments of an action arrive here before SpyTrigger is called for
// it, so the last entry is the one to carry out.
void SpyArgs(int actionId, const QVariantList &values)
{
    s_FormatCalls.append({actionId, values});
}

// Plays the command handler: finds the item by name and stores its format.
I64 SpyTrigger(int actionId)
{
    // Returns -1, as a failure, when no arguments came first or when they were for another action.
    if (s_FormatCalls.isEmpty() || s_FormatCalls.last().ActionId != actionId || !s_FormatWindow)
        return -1;
    // The first argument is the item's name and the second the name of the format. value() returns
    // an empty variant for a missing one, and an unknown format name becomes -1, which matches
    // none of the expected values.
    const QVariantList &args = s_FormatCalls.last().Args;
    const QModelIndex item = s_FormatWindow->FindItem(args.value(0).toString(), Qt::CaseSensitive);
    static const QHash<QString, int> formats = {{"DISPLAY_FORMAT_DEFAULT", 0},
                                                {"DISPLAY_FORMAT_BINARY", 2},
                                                {"DISPLAY_FORMAT_CHAR", 8},
                                                {"DISPLAY_FORMAT_DEC", 10},
                                                {"DISPLAY_FORMAT_HEX", 16}};
    s_FormatWindow->GetModel()->setData(item, formats.value(args.value(1).toString(), -1),
                                        ROLE_DISPLAY_FORMAT);
    return 0;
}

TEST_F(ModelViewWindowTest, DisplayFormatKeysReachTheUserActionAndTheFormatStaysWithItsItem)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    auto fill = [&](bool reversed) {
        const QStringList names = {"alpha", "beta", "gamma"};
        // Reversed, the order is gamma, beta, alpha. beta keeps row 1, while alpha and gamma
        // change places.
        for (int i = 0; i < 3; ++i)
            model->Add(nullptr, {names[reversed ? 2 - i : i], "1", "", ""});
    };
    model->Rebuild([&] { fill(false); });
    s_FormatCalls.clear();
    s_FormatWindow = window;
    App::SetActionArgsSetter(SpyArgs);
    App::SetActionTrigger(SpyTrigger);
    Show(window);
    // Key presses depend on focus, and focus needs an active window, so the test waits for
    // activation before it goes on.
    m_Host.Main.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&m_Host.Main, WAIT_MS));
    CTreeView *view = window->GetView();
    view->setFocus();
    // Row 1 is beta, the item that every recorded call below must name.
    window->SetCurrentItem(view->model()->index(1, 0));

    const struct
    {
        Qt::Key Key;
        const char *Format;
        int Value;
    } cases[] = {{Qt::Key_2, "DISPLAY_FORMAT_HEX", 16},
                 {Qt::Key_3, "DISPLAY_FORMAT_DEC", 10},
                 {Qt::Key_4, "DISPLAY_FORMAT_BINARY", 2},
                 {Qt::Key_5, "DISPLAY_FORMAT_CHAR", 8},
                 {Qt::Key_1, "DISPLAY_FORMAT_DEFAULT", 0}};
    for (const auto &c : cases) {
        // Cleared for each key, so a size of 1 means that one press led to one action and not to a
        // repeat.
        s_FormatCalls.clear();
        QTest::keyClick(view->viewport(), c.Key);
        ASSERT_EQ(s_FormatCalls.size(), 1) << c.Format;
        EXPECT_EQ(s_FormatCalls[0].ActionId, int(CModelViewWindow::ACTION_EDIT_DISPLAY_FORMAT));
        EXPECT_EQ(s_FormatCalls[0].Args,
                  (QVariantList{QStringLiteral("beta"), QString::fromLatin1(c.Format)}));
        // Closes the loop: the key went through the action to the spy, which stored the value in
        // the model, and the window now reads that value back.
        EXPECT_EQ(window->GetItemDisplayFormat(window->FindItem("beta", Qt::CaseSensitive)).toInt(), c.Value);
    }
    // The table ended with the default format, so hex is set again to give the backup something
    // that differs from the default.
    QTest::keyClick(view->viewport(), Qt::Key_2);
    window->BackupState();
    model->Rebuild([&] { fill(true); });
    window->RestoreState();
    EXPECT_EQ(window->GetItemDisplayFormat(window->FindItem("beta", Qt::CaseSensitive)).toInt(), 16);
    // A format applied to the wrong item after the rebuild would show up here, since alpha never
    // had one.
    EXPECT_NE(window->GetItemDisplayFormat(window->FindItem("alpha", Qt::CaseSensitive)).toInt(), 16);
    // The menu state follows the current item, which the restore has put back on beta.
    EXPECT_TRUE(window->actionDisplayAsHex->isChecked());

    // The hooks are global and would otherwise go on calling the spies after this test, with a
    // window that no longer exists.
    App::SetActionArgsSetter(nullptr);
    App::SetActionTrigger(nullptr);
    s_FormatWindow = nullptr;
}

TEST_F(ModelViewWindowTest, ExpandAllIsOfferedAndExpandsEveryTopLevelRowOfALongTree)
{
    // Runs the same checks on a short tree and on a long one, each in a window of its own.
    for (const int rows : {48, 2000}) {
        auto window = MakeWindow();
        // Filled in one reset: the model tester checks the whole model after every insertion.
        window->Model->Rebuild([&] {
            for (int i = 0; i < rows; ++i) {
                ROW *parent = window->Model->Add(nullptr, {QStringLiteral("parent%1").arg(i), "", "", ""});
                window->Model->Add(parent, {QStringLiteral("child%1").arg(i), "", "", ""});
            }
        });
        if (rows > 100) {
            // The testers walk the whole model at every change; the short tree keeps them, the long
            // one shows what Expand All itself costs (it once seemed to hang here).
            delete window->ModelTester;
            delete window->ProxyTester;
            // Nulls both pointers once the testers are deleted, so nothing is left pointing at
            // freed objects.
            window->ModelTester = window->ProxyTester = nullptr;
        }
        Show(window);
        QMenu menu;
        window->AddExpandCollapseActions(&menu);
        QStringList texts;
        for (const QAction *action : menu.actions())
            texts << action->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("E&xpand All")))
            << rows << ": " << texts.join('|').toStdString();
        window->ExpandAll();
        CTreeView *view = window->GetView();
        int expanded = 0;
        // rowCount() without a parent counts the top-level rows only, so the sum has to equal the
        // number of parents, whatever they contain.
        for (int row = 0; row < view->model()->rowCount(); ++row)
            expanded += view->isExpanded(view->model()->index(row, 0)) ? 1 : 0;
        EXPECT_EQ(expanded, rows);
        EXPECT_TRUE(window->AreAllItemsExpanded()) << rows;
    }
}

TEST_F(ModelViewWindowTest, KeysExpandCollapseActivateAndPage)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    // Row 0 has a child and row 1 has none; the hundred filler rows after them give the view
    // enough length to page through.
    ROW *parent = model->Add(nullptr, {"parent", "", "", ""});
    model->Add(parent, {"child", "", "", ""});
    model->Add(nullptr, {"single", "", "", ""});
    for (int i = 0; i < 100; ++i)
        model->Add(nullptr, {QStringLiteral("filler%1").arg(i), "", "", ""});
    Show(window);
    CTreeView *view = window->GetView();
    view->setFocus();
    window->SetCurrentItem(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_TRUE(view->isExpanded(view->model()->index(0, 0)));
    window->SetCurrentItem(view->model()->index(0, 0, view->model()->index(0, 0)));
    QTest::keyClick(view, Qt::Key_Minus); // on a child: collapses and selects its parent
    EXPECT_FALSE(view->isExpanded(view->model()->index(0, 0)));
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("parent"));
    window->SetCurrentItem(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Minus); // a top-level row without children: nothing
    EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("single"));
    // Return activates the current row, and the recorded list must hold this one name, so none of
    // the earlier keys activated anything.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(window->Activated, QStringList{QStringLiteral("single")});

    view->verticalScrollBar()->setValue(10);
    const int before = view->verticalScrollBar()->value();
    // The events go straight to the window's key handler and not through the view, so the
    // distances measured are those of that handler alone.
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    window->OnViewKeyPressed(&pageDown);
    EXPECT_EQ(view->verticalScrollBar()->value(), before + window->GetVisibleRowCount());
    window->OnViewKeyPressed(&pageUp);
    // Page Up goes one row further than Page Down. With 20 visible rows the value goes from 10 to
    // 30 and then to 9, which is one less than the start.
    EXPECT_EQ(view->verticalScrollBar()->value(), before - 1);
}

TEST_F(ModelViewWindowTest, ColumnSizingAndTheLastVisibleColumn)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    model->Add(nullptr, {"a", "1", "", ""});
    model->Add(nullptr, {QString(60, QLatin1Char('w')), "2", "", ""});
    Show(window);
    QHeaderView *header = window->GetHeader();
    window->ResizeColumnToContents(2); // empty cells: never below 100
    EXPECT_EQ(header->sectionSize(2), 100);
    window->ResizeColumnToContents(0);
    // The letter w is wider than the average character, so sixty of them need more than sixty
    // average widths.
    EXPECT_GT(header->sectionSize(0), 60 * GUI_GetAverageCharWidth());
    // The width is also found in the model's header data, so model and header have to agree after
    // a resize.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize().width(),
              header->sectionSize(0));

    // Hides columns 3, 2 and 1 in turn, which leaves column 0 as the only visible one.
    for (int column = 3; column > 0; --column)
        window->ShowColumn(column, false, false);
    EXPECT_EQ(window->GetVisibleColumnCount(), 1);
    window->ShowColumn(0, false, false); // the last visible column stays
    EXPECT_EQ(window->GetVisibleColumnCount(), 1);
    EXPECT_FALSE(header->isSectionHidden(0));
}

// ---- Export

QString Export(CModelViewWindow *window)
{
    // The folder is deleted when this function returns, so the file is read into the result before
    // that. The file object is declared later and thus closed first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    EXPECT_TRUE(window->Export(path, error));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST_F(ModelViewWindowTest, TheExportWritesTheLevelsOfEveryShownRow)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    ROW *x = model->Add(nullptr, {"x", "5", "", ""});
    model->Add(x, {"a", "1", "", ""});
    Show(window);
    // Hidden columns are left out of the export, which shortens the expected lines to Level, Name
    // and Value.
    window->GetHeader()->hideSection(CTestTableModel::COL_REAL);
    window->GetHeader()->hideSection(CTestTableModel::COL_ADDR);
    window->GetView()->expand(window->MapFromSource(model->IndexOf(x)));
    // The level comes first, with a leading space for the child: x is at level 0 and its child a
    // is written as " 1,a,1".
    EXPECT_EQ(Export(window), QStringLiteral("Level,Name,Value\n0,x,5\n 1,a,1\n"));

    // Fixed rows stay out; rows scrolled out above the viewport are written.
    ROW *fixed = model->Add(nullptr, {"fixed", "0", "", ""});
    model->SetRole(fixed, 0, ROLE_FIXED_ROW, true);
    for (int i = 0; i < 200; ++i)
        model->Add(nullptr, {QStringLiteral("r%1").arg(i), QString::number(i), "", ""});
    // The scroll range is updated some time after the rows are added, so scrolling to the bottom
    // has to wait for it.
    ASSERT_SOON(window->GetView()->verticalScrollBar()->maximum() > 0);
    window->ScrollToBottom();
    ASSERT_GT(window->GetView()->verticalScrollBar()->value(), 0);
    const QStringList lines = Export(window).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line, x with its child, and the 200 filler rows make 203. A fixed row that
    // slipped in would make it 204.
    ASSERT_EQ(lines.size(), 1 + 2 + 200);
    EXPECT_EQ(lines[1], QStringLiteral("0,x,5"));
    EXPECT_EQ(lines[3], QStringLiteral("0,r0,0"));
    EXPECT_FALSE(lines.contains(QStringLiteral("0,fixed,0")));
}

TEST_F(ModelViewWindowTest, ExportedCellsReadBackThroughPythonsCsvModule)
{
    auto window = MakeWindow();
    CTestTableModel *model = window->Model;
    // Each value tries one case: the separator, quotes, a line break inside a cell, two
    // formula-like texts, a negative number and a plain word.
    const QStringList values = {"a,b", "say \"hi\"",         "line1\nline2", "=1+2",
                                "-5",  "+cmd|' /C calc'!A0", "plain"};
    for (int i = 0; i < values.size(); ++i)
        model->Add(nullptr, {QStringLiteral("n%1").arg(i), values[i], "", ""});
    Show(window);
    window->GetHeader()->hideSection(CTestTableModel::COL_REAL);
    window->GetHeader()->hideSection(CTestTableModel::COL_ADDR);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.csv"));
    QString error;
    ASSERT_TRUE(window->Export(path, error));
    // Opening with newline='' leaves line breaks to the csv module, which it needs to keep one
    // inside a quoted cell. Printing JSON lets the cells come back without a second CSV parser on
    // this side.
    const char *script = "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n";
    const telvo_test::ChildResult result =
        telvo_test::runChild({"python3", "-c", script, path.toStdString()}, 20000);
    ASSERT_TRUE(result.started) << "python3 is needed";
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).array();
    // Seven values and the header make eight records. The cell with the line break must not split
    // its record in two.
    ASSERT_EQ(rows.size(), 1 + values.size());
    EXPECT_EQ(rows[0].toArray().toVariantList(), (QVariantList{"Level", "Name", "Value"}));
    // Texts a spreadsheet would run as formulas come back with a leading apostrophe.
    const QStringList expected = {"a,b", "say \"hi\"",          "line1\nline2", "'=1+2",
                                  "-5",  "'+cmd|' /C calc'!A0", "plain"};
    for (int i = 0; i < values.size(); ++i) {
        // The header is row 0, so value i is found in row i + 1.
        const QJsonArray row = rows[i + 1].toArray();
        ASSERT_EQ(row.size(), 3) << i;
        EXPECT_EQ(row[0].toString(), QStringLiteral("0"));
        EXPECT_EQ(row[1].toString(), QStringLiteral("n%1").arg(i));
        EXPECT_EQ(row[2].toString(), expected[i]) << i;
    }
}

TEST_F(ModelViewWindowTest, AnExportWithAnEmptyPathGoesIntoMemory)
{
    auto window = MakeWindow();
    window->Model->Add(nullptr, {"x", "5", "", ""});
    Show(window);
    QSignalSpy exported(window, &CWindow::FileExported);
    QString error;
    ASSERT_TRUE(window->Export(QString(), error));
    // The signal is sent once even though no file is written, so listeners learn of the export
    // either way. The name it carries is a fixed placeholder and not a path.
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported[0][0].toString(), QStringLiteral("VirtualFile"));
    // No column is hidden here, so the empty Real and Addr cells still appear, as the two commas
    // that end the row.
    EXPECT_TRUE(window->GetMemoryExport().startsWith("Level,Name,Value,Real,Addr\n0,x,5,,\n"));
    // A folder that does not exist makes the export return false.
    EXPECT_FALSE(window->Export(QStringLiteral("/nonexistent-folder/x.csv"), error));
}

} // namespace
