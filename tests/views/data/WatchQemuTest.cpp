// Watched expressions on QEMU mps2-an385 with the symbols corpus at -O0 and -O2, against
// gdb-multiarch's `print` on a second QEMU stopped at the same breakpoints: scalars, the 64-bit
// counter, bit fields, members through pointers, array elements, casts and a character array, as
// a Watched Data window evaluates and reads them; then, with frame 2 (outer) selected, the
// watched locals equal gdb's `frame 2` then `print` ("optimized out" where gdb says so). Then the
// live refresh on the running target, its clock stepped by the test: a 2 Hz item on the running
// counter, and the 64-bit counter as the last row in view, are re-read once per 500 ms and show
// what QEMU's monitor (`xp`) reads around each refresh; nothing is read with a cell editor open,
// at Off or while halted. A row through a pointer that the running firmware moves reads, after the
// tick that finds it moved, the cell it reaches now (its address within gdb's layout, its value
// the monitor's). And on the demo firmware at -O0 and -O2, a watch of main's local while halted in
// bump follows the frame selected in the call stack, as gdb's `frame N` does.

#include "gui/TestModelViewWindow.h"

#include "common/CommandRecorder.h"
#include "common/EngineAndGdbAtStop.h"
#include "common/FakeClock.h"
#include "common/QmpClient.h"
#include "common/SysVarOverride.h"

#include "views/data/WatchWindow.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// The expressions watched at the innermost frame, as gdb and the window both read them.
const char *const kWatchedGlobals[] = {"counter",
                                       "g_big_counter",
                                       "g_flags.level",
                                       "g_flags.delta",
                                       "g_rec_ptr->pos.x",
                                       "(*g_rec_pp)->tag",
                                       "g_rec_ptr->label[1]",
                                       "g_arr16[1]",
                                       "g_arr16[3]",
                                       "(unsigned char)g_arr16[1]",
                                       "(int)g_word.bytes[0]",
                                       "(short)g_after_text",
                                       "g_arr513[512]",
                                       "*g_rec_ptr->label"};
// The character array, compared as text.
const char *const kWatchedText = "g_text";
// Parameters and locals of outer (frame 2 at bp_leaf).
const char *const kWatchedLocals[] = {"round", "letter", "result", "here.x", "here.y"};
constexpr int kStopCount = 3;
constexpr int kOuterFrame = 2;

struct WATCH_BUILD
{
    const char *Elf;
};

std::string WatchBuildName(const testing::TestParamInfo<WATCH_BUILD> &info)
{
    return UnwindTestName(info.param.Elf);
}

// "$3 = 0x1d" lines in order.
std::vector<std::string> PrintedLines(const std::string &text)
{
    std::vector<std::string> values;
    static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = (.*)$"));
    for (const QString &line : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (const auto m = printed.match(line); m.hasMatch())
            values.push_back(m.captured(1).toStdString());
    return values;
}

// A gdb value's leading number ("107 'k'", "0x20000010 <g_rec>", "-3").
bool GdbLeadingNumber(const std::string &text, U64 *value)
{
    static const QRegularExpression number(QStringLiteral("^(-?(?:0x[0-9a-fA-F]+|\\d+))"));
    const auto m = number.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return false;
    bool ok = false;
    *value = U64(m.captured(1).toLongLong(&ok, 0));
    if (!ok)
        *value = m.captured(1).toULongLong(&ok, 0);
    return ok;
}

U64 MaskedToSymbol(const CSymbol &symbol, U64 value)
{
    const U64 bits = symbol.GetBitSize() ? symbol.GetBitSize() : 8 * symbol.GetByteSize();
    return bits >= 64 ? value : value & ((U64(1) << bits) - 1);
}

// The first Watched Data window in a host window, its model under QAbstractItemModelTester.
struct WATCH_HOST
{
    TEST_HOST Host;
    CWatchWindow *Window;
    QAbstractItemModelTester Tester;

    explicit WATCH_HOST(int height)
        : Host(700, height), Window(MakeWindow(Host)),
          Tester(Window->GetWatchModel(), QAbstractItemModelTester::FailureReportingMode::Fatal)
    {}

private:
    static CWatchWindow *MakeWindow(TEST_HOST &host)
    {
        host.Dock->setObjectName(QStringLiteral("Watched Data 1"));
        return host.Host(new CWatchWindow(host.Dock));
    }
};

class WatchMatchesGdb : public testing::TestWithParam<WATCH_BUILD>
{
protected:
    // Re-evaluates every expression in the selected frame and waits for each row's read.
    static bool ReadAllRows(CWatchWindow *window)
    {
        window->Reevaluate(true);
        CWatchDataModel *model = window->GetWatchModel();
        const int count = int(model->GetExpressions().size());
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->GetSymbol(index)->IsOptimizedOut())
                continue;
            model->UpdateItem(index);
            if (!WaitWithEvents(
                    [&] { return model->data(index, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; }))
                return false;
        }
        return true;
    }

    // One watched row against gdb's printed value: the number it shows, or optimised out on both.
    static void ExpectRowEqualsGdb(CWatchDataModel *model, int row, const std::string &gdb)
    {
        const CSymbol *symbol = model->GetSymbol(model->index(row, 0));
        ASSERT_NE(symbol, nullptr);
        if (gdb.find("optimized out") != std::string::npos) {
            EXPECT_TRUE(symbol->IsOptimizedOut()) << "gdb " << gdb;
            return;
        }
        U64 expected = 0;
        ASSERT_TRUE(GdbLeadingNumber(gdb, &expected)) << gdb;
        bool read = false;
        const U64 value = symbol->GetValueU64(&read);
        EXPECT_TRUE(read) << model->index(row, CSymbolsDataModel::COL_VALUE).data().toString().toStdString()
                          << " loc " << symbol->GetAddress();
        EXPECT_EQ(MaskedToSymbol(*symbol, value), MaskedToSymbol(*symbol, expected)) << "gdb " << gdb;
    }
};

TEST_P(WatchMatchesGdb, WatchedValuesAtEachStopAndInFrameTwo)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    QStringList commands{QStringLiteral("echo @@globals\\n")};
    for (const char *expression : kWatchedGlobals)
        commands << QStringLiteral("print ") + QLatin1String(expression);
    commands << QStringLiteral("print ") + QLatin1String(kWatchedText);
    commands << QStringLiteral("frame %1").arg(kOuterFrame) << QStringLiteral("echo @@locals\\n");
    for (const char *expression : kWatchedLocals)
        commands << QStringLiteral("print ") + QLatin1String(expression);
    commands << QStringLiteral("echo @@end\\n");
    QStringList breakpoints;
    for (int i = 0; i < kStopCount; ++i)
        breakpoints << QStringLiteral("bp_leaf");
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, breakpoints, commands);
    ASSERT_EQ(pair.Problem(), "");
    ASSERT_EQ(pair.Gdb->Stops.size(), size_t(kStopCount)) << pair.Gdb->Text;

    WATCH_HOST watch(900);
    ASSERT_TRUE(watch.Host.Show());
    CWatchWindow *window = watch.Window;
    CWatchDataModel *model = window->GetWatchModel();
    CCallStack *stack = CCallStack::GetInstance();

    for (size_t stopNo = 0; stopNo < pair.Gdb->Stops.size(); ++stopNo) {
        const GDB_STOP &stop = pair.Gdb->Stops[stopNo];
        SCOPED_TRACE(testing::Message() << "stop " << stopNo << "\n" << stop.Text);
        if (stopNo > 0)
            ASSERT_EQ(pair.Target->RunTo(stop.Address), "");
        ASSERT_TRUE(pair.Target->Unwind());
        ASSERT_GT(CUnwindOnQemu::Frames().size(), size_t(kOuterFrame));

        // The innermost frame: globals through every kind of expression.
        window->Clear();
        for (const char *expression : kWatchedGlobals)
            window->AddExpression(QLatin1String(expression));
        window->AddExpression(QLatin1String(kWatchedText));
        stack->SetSelectedFrame(0);
        ASSERT_TRUE(ReadAllRows(window));
        const std::vector<std::string> globals =
            PrintedLines(GdbTextBetween(stop.Text, "@@globals\n", "@@locals"));
        ASSERT_EQ(globals.size(), std::size(kWatchedGlobals) + 1);
        for (size_t i = 0; i < std::size(kWatchedGlobals); ++i) {
            SCOPED_TRACE(kWatchedGlobals[i]);
            ExpectRowEqualsGdb(model, int(i), globals[i]);
        }
        // gdb's string up to its first terminator.
        const QString gdbText = QString::fromStdString(globals.back())
                                    .section(QStringLiteral("\\000"), 0, 0)
                                    .remove(QLatin1Char('"'));
        const QModelIndex text = model->index(int(std::size(kWatchedGlobals)), CSymbolsDataModel::COL_VALUE);
        EXPECT_EQ(model->data(text).toString().remove(QLatin1Char('"')), gdbText);

        // Frame 2 selected: the watched locals are outer's.
        window->Clear();
        for (const char *expression : kWatchedLocals)
            window->AddExpression(QLatin1String(expression));
        // As the call-stack window does when the user selects the frame.
        stack->EvalFrame(kOuterFrame);
        stack->SetSelectedFrame(kOuterFrame);
        ASSERT_TRUE(ReadAllRows(window));
        const std::vector<std::string> locals =
            PrintedLines(GdbTextBetween(stop.Text, "@@locals\n", "@@end"));
        ASSERT_EQ(locals.size(), std::size(kWatchedLocals));
        for (size_t i = 0; i < std::size(kWatchedLocals); ++i) {
            SCOPED_TRACE(testing::Message() << "frame 2 " << kWatchedLocals[i]);
            ExpectRowEqualsGdb(model, int(i), locals[i]);
        }
        stack->SetSelectedFrame(0);
    }
}

// Values the window shows of one row, and what reads it took.
struct LIVE_ROW
{
    int Row;
    U64 Address; // gdb's
    int Size;
};

class WatchLiveRefresh : public WatchMatchesGdb
{
protected:
    static U64 Shown(CWatchDataModel *model, int row)
    {
        bool read = false;
        const U64 value = model->GetSymbol(model->index(row, 0))->GetValueU64(&read);
        return read ? value : ~0ull;
    }
    // Advances the test clock by `ms`, then waits until each row shows a new value: the value lies
    // between what the monitor read before and after.
    static void ExpectRefreshBetweenMonitorReads(CWatchDataModel *model, CQmpClient &qmp,
                                                 const std::vector<LIVE_ROW> &rows, CManualClock &clock,
                                                 U64 ms)
    {
        std::vector<U64> before;
        std::vector<std::uint64_t> low(rows.size()), high(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            before.push_back(Shown(model, rows[i].Row));
            ASSERT_TRUE(qmp.ReadPhysical(rows[i].Address, rows[i].Size, &low[i]));
        }
        clock.Advance(ms);
        ASSERT_TRUE(WaitWithEvents(
            [&] {
                for (size_t i = 0; i < rows.size(); ++i)
                    if (Shown(model, rows[i].Row) == before[i])
                        return false;
                return true;
            },
            60000))
            << "not every row was read again";
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(qmp.ReadPhysical(rows[i].Address, rows[i].Size, &high[i]));
            const U64 shown = Shown(model, rows[i].Row);
            EXPECT_GE(shown, low[i]) << "row " << rows[i].Row;
            EXPECT_LE(shown, high[i]) << "row " << rows[i].Row;
        }
    }
    // Waits a while in real time with the clock still: the row keeps its value although the
    // monitor sees the counter move on (so a read would have changed it).
    static void ExpectNoRead(CWatchDataModel *model, CQmpClient &qmp, const LIVE_ROW &row, bool running)
    {
        const U64 before = Shown(model, row.Row);
        QTest::qWait(4 * CWatchWindow::KICK_TICK_MS);
        EXPECT_EQ(Shown(model, row.Row), before) << "row " << row.Row;
        std::uint64_t now = 0;
        ASSERT_TRUE(qmp.ReadPhysical(row.Address, row.Size, &now));
        if (running)
            EXPECT_GT(now, before) << "row " << row.Row << ": the counter did not run";
    }
};

TEST_P(WatchLiveRefresh, TwoHertzItemsFollowTheRunningCounters)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CEngineAndGdbAtStop pair(
        UnwindBoard_Mps2An385(), elf, {QStringLiteral("bp_leaf")},
        {QStringLiteral("print/x (unsigned)&counter"), QStringLiteral("print/x (unsigned)&g_big_counter")});
    ASSERT_EQ(pair.Problem(), "");
    // The stop's own lines come first; the two addresses are the last values printed.
    const std::vector<std::string> addresses = PrintedLines(pair.Gdb->Stops[0].Text);
    ASSERT_GE(addresses.size(), 2u) << pair.Gdb->Stops[0].Text;
    const LIVE_ROW counter{1, std::stoull(addresses[addresses.size() - 2], nullptr, 16), 4};
    const LIVE_ROW bigCounter{2, std::stoull(addresses.back(), nullptr, 16), 8};
    CQmpClient qmp(pair.QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    // The gdbstub reads memory while running through short halts.
    CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    CDevice &device = *pair.Target->Session.Device;
    ASSERT_TRUE(device.IsBgMemAccessAvailable());

    WATCH_HOST watch(400);
    ASSERT_TRUE(watch.Host.Show());
    CWatchWindow *window = watch.Window;
    CWatchDataModel *model = window->GetWatchModel();
    for (const char *expression : {"g_flags.level", "counter", "g_big_counter"})
        window->AddExpression(QLatin1String(expression));
    // The window sized so that the 64-bit counter is the last row in view.
    for (int height = 400; height > 60; height -= 2) {
        watch.Host.Main.resize(700, height);
        QTest::qWait(5);
        const QModelIndexList visible = CTreeView::GetVisibleRowIndexes(window->GetView(), 0);
        if (!visible.isEmpty() && window->MapToSource(visible.constLast()).row() == bigCounter.Row)
            break;
    }
    const QModelIndexList visible = CTreeView::GetVisibleRowIndexes(window->GetView(), 0);
    ASSERT_FALSE(visible.isEmpty());
    ASSERT_EQ(window->MapToSource(visible.constLast()).row(), bigCounter.Row);
    ASSERT_TRUE(ReadAllRows(window));
    window->SetItemRefreshRate(model->index(counter.Row, 0), 2);
    window->SetItemRefreshRate(model->index(bigCounter.Row, 0), 3); // becomes 2 Hz
    EXPECT_EQ(model->index(bigCounter.Row, CSymbolsDataModel::COL_REFRESH).data().toString(),
              QStringLiteral("2 Hz"));

    // With the probe's background access the item's menu offers the refresh rates, the current one
    // checked; a rate chosen runs Edit.RefreshRate on the item's expression. Zones are offered only
    // where the probe has some.
    {
        CCommandRecorder recorder({}, {ACTION_ID_EDIT_REFRESH_RATE});
        window->SetCurrentItem(window->MapFromSource(model->index(counter.Row, 0)));
        QMenu menu;
        window->BuildContextMenu(&menu);
        QMenu *rates = nullptr;
        bool zones = false;
        for (QAction *action : menu.actions()) {
            if (action->menu() && action->text() == QLatin1String("Re&fresh Rate"))
                rates = action->menu();
            zones = zones || (action->menu() && action->text() == QLatin1String("Memory &Zone"));
        }
        ASSERT_NE(rates, nullptr);
        EXPECT_EQ(zones, device.GetTargetInfo().MemZoneCount > 0);
        QStringList texts;
        QString checked;
        for (QAction *action : rates->actions()) {
            texts << action->text();
            if (action->isChecked())
                checked = action->text();
        }
        EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(), "Off|1 Hz|2 Hz|5 Hz");
        EXPECT_EQ(checked.toStdString(), "2 Hz");
        rates->actions().at(3)->trigger();
        rates->actions().at(0)->trigger();
        EXPECT_EQ(recorder.Calls.join(QLatin1Char('|')).toStdString(),
                  "Edit.RefreshRate(counter, 5 Hz)|Edit.RefreshRate(counter, 0)");
    }

    CManualClock clock(100000);
    auto &listener = *pair.Target->Session.Listener;
    const int resumes = listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    // Live within a kick: ticks of 50 ms; the first tick reads both items.
    QTimer *timer = window->GetLiveUpdateTimer();
    ASSERT_TRUE(WaitWithEvents(
        [&] { return timer->isActive() && timer->interval() == CWatchWindow::LIVE_TICK_MS; }, 60000));
    // The first live tick reads both at once (no monitor bounds: it may come before them).
    const U64 haltedCounter = Shown(model, counter.Row);
    const U64 haltedBigCounter = Shown(model, bigCounter.Row);
    ASSERT_TRUE(WaitWithEvents(
        [&] {
            return Shown(model, counter.Row) != haltedCounter &&
                   Shown(model, bigCounter.Row) != haltedBigCounter;
        },
        60000));

    // Within the period nothing is read again; at 500 ms both are, the last row in view too.
    clock.Advance(499);
    for (const LIVE_ROW &row : {counter, bigCounter})
        ExpectNoRead(model, qmp, row, true);
    ExpectRefreshBetweenMonitorReads(model, qmp, {counter, bigCounter}, clock, 1);

    // An open cell editor holds every read back; closed, the next period reads again.
    const QModelIndex entry = window->MapFromSource(model->index(model->GetSymbolCount(), 0));
    window->GetView()->setCurrentIndex(entry);
    static_cast<QAbstractItemView *>(window->GetView())->edit(entry);
    ASSERT_TRUE(window->GetView()->IsEditing());
    clock.Advance(1000);
    ExpectNoRead(model, qmp, counter, true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(window->GetView()->IsEditing());
    ExpectRefreshBetweenMonitorReads(model, qmp, {counter, bigCounter}, clock, 0);

    // Off: that item is no longer read, the other one still is.
    window->SetItemRefreshRate(model->index(counter.Row, 0), 0);
    EXPECT_EQ(model->index(counter.Row, CSymbolsDataModel::COL_REFRESH).data().toString(),
              QStringLiteral("Off"));
    QTest::qWait(3 * CWatchWindow::KICK_TICK_MS);
    ExpectRefreshBetweenMonitorReads(model, qmp, {bigCounter}, clock, 1000);
    ExpectNoRead(model, qmp, counter, true);

    // Halted: the live ticks stop and nothing is read on them.
    const int halts = listener.CountOf("HaltDone");
    ASSERT_EQ(device.HaltAsync(), 0);
    // The engine's halt detection polls by the clock: it moves on meanwhile.
    ASSERT_TRUE(WaitWithEvents([&] {
        clock.Advance(CWatchWindow::LIVE_TICK_MS);
        return listener.CountOf("HaltDone") == halts + 1 && device.IsStopped();
    }));
    ASSERT_TRUE(WaitWithEvents([&] { return !timer->isActive(); }, 60000));
    // The halt's own refresh is a posted read: on a loaded machine its answer may come after
    // several kick ticks, so wait for it before taking the halted value.
    const QModelIndex item = model->index(bigCounter.Row, 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return model->data(item, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; }, 5000));
    const U64 halted = Shown(model, bigCounter.Row);
    clock.Advance(1000);
    QTest::qWait(4 * CWatchWindow::KICK_TICK_MS);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(model->data(item, ROLE_UP_TO_DATE).toInt(), ITEM_UP_TO_DATE);
    EXPECT_EQ(Shown(model, bigCounter.Row), halted);
}

// An expression through a pointer that the running firmware moves between four cells: a live tick
// that finds the row's place changed rebuilds it, and the row then reads the cell it reaches now.
TEST_P(WatchLiveRefresh, ARowThroughAMovedPointerReadsItsNewPlace)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, {QStringLiteral("bp_leaf")},
                             {QStringLiteral("print/x (unsigned)&g_live_points"),
                              QStringLiteral("print sizeof(g_live_points)"),
                              QStringLiteral("print/x (unsigned)&g_live_at->y")});
    ASSERT_EQ(pair.Problem(), "");
    const std::vector<std::string> printed = PrintedLines(pair.Gdb->Stops[0].Text);
    ASSERT_GE(printed.size(), 3u) << pair.Gdb->Stops[0].Text;
    const U64 cells = std::stoull(printed[printed.size() - 3], nullptr, 16);
    const U64 cellsSize = std::stoull(printed[printed.size() - 2]);
    const U64 haltedPlace = std::stoull(printed.back(), nullptr, 16);
    CQmpClient qmp(pair.QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    CSysVarOverride emulation(VAR_ALLOW_BMA_EMULATION, 1);
    CDevice &device = *pair.Target->Session.Device;
    ASSERT_TRUE(device.IsBgMemAccessAvailable());

    WATCH_HOST watch(400);
    ASSERT_TRUE(watch.Host.Show());
    CWatchWindow *window = watch.Window;
    CWatchDataModel *model = window->GetWatchModel();
    window->AddExpression(QStringLiteral("g_live_at->y"));
    window->AddExpression(QStringLiteral("counter"));
    ASSERT_TRUE(ReadAllRows(window));
    const auto place = [&] { return model->GetSymbol(model->index(0, 0))->GetAddress(); };
    ASSERT_EQ(place(), haltedPlace);
    std::uint64_t haltedCell = 0;
    ASSERT_TRUE(qmp.ReadPhysical(haltedPlace, 4, &haltedCell));
    EXPECT_EQ(Shown(model, 0), haltedCell);
    window->SetItemRefreshRate(model->index(0, 0), 2);
    window->SetItemRefreshRate(model->index(1, 0), 2);

    CManualClock clock(100000);
    auto &listener = *pair.Target->Session.Listener;
    const int resumes = listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(device.ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    QTimer *timer = window->GetLiveUpdateTimer();
    ASSERT_TRUE(WaitWithEvents(
        [&] { return timer->isActive() && timer->interval() == CWatchWindow::LIVE_TICK_MS; }, 60000));

    // One period after another until a tick finds the pointer moved (three cells in four differ).
    // How many periods that takes depends on how far the firmware got meanwhile: only a hang ends
    // the loop.
    bool moved = false;
    const auto giveUp = telvo_test::ScaledDeadline(std::chrono::seconds(60));
    while (!moved && std::chrono::steady_clock::now() < giveUp) {
        clock.Advance(500);
        moved = WaitWithEvents([&] { return place() != haltedPlace; }, 250);
    }
    ASSERT_TRUE(moved) << "the row kept its place while the pointer moved";
    const U64 newPlace = place();
    // The y member of another of the cells, as gdb lays them out.
    ASSERT_GE(newPlace, cells);
    ASSERT_LT(newPlace, cells + cellsSize);
    EXPECT_EQ((newPlace - cells) % 8, (haltedPlace - cells) % 8);
    // The rebuilt row is read at once, under the running target, and shows the new cell's value.
    const QModelIndex row = model->index(0, 0);
    ASSERT_TRUE(
        WaitWithEvents([&] { return model->data(row, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; }, 5000));
    std::uint64_t cell = 0;
    ASSERT_TRUE(qmp.ReadPhysical(newPlace, 4, &cell));
    EXPECT_EQ(Shown(model, 0), cell);
    EXPECT_NE(cell, haltedCell) << "the cells hold values of their own";
    // The other row still follows its running counter after the rebuild.
    const U64 counterShown = Shown(model, 1);
    clock.Advance(500);
    EXPECT_TRUE(WaitWithEvents([&] { return Shown(model, 1) != counterShown; }, 60000));
}

// A caller's local watched while the target halts in its callee, as a user meets it: `total` of the
// demo's main is watched at a halt in main, then the target runs on into bump and the call stack
// is published anew; the Call Stack window then selects main, bump, main. In every frame the row
// shows what gdb's `frame N` then `print &total, total` shows: no such name in bump's frame, and in
// main's frame main's place (none when it lives in a register) and value, never main's frame
// offset applied to bump's frame. The window is never told to rebuild: it follows the halts and
// the frame selections itself.
class WatchFollowsSelectedFrame : public WatchMatchesGdb
{
protected:
    struct GDB_WATCH
    {
        bool Known = false;    // gdb knows the name in that frame
        bool InMemory = false; // and it has an address
        U64 Address = 0;
        bool Valued = false; // and a value (not optimised out)
        U64 Value = 0;
        std::string Text;
    };
    // What gdb's telvo_total (kGdbTotal) printed for a frame at a stop.
    static GDB_WATCH GdbWatch(const std::string &stopText, const char *frame)
    {
        GDB_WATCH watch;
        const QRegularExpression line(
            QStringLiteral("^WATCH-%1 (unknown|known (\\S+) (\\S+))$").arg(QLatin1String(frame)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromStdString(stopText));
        watch.Text = match.hasMatch() ? match.captured(0).toStdString() : "no answer in:\n" + stopText;
        if (!match.hasMatch() || match.captured(1) == QStringLiteral("unknown"))
            return watch;
        watch.Known = true;
        watch.InMemory = match.captured(2) != QStringLiteral("-");
        watch.Address = match.captured(2).toULongLong(nullptr, 16);
        watch.Valued = match.captured(3) != QStringLiteral("optimized");
        watch.Value = match.captured(3).toULongLong(nullptr, 16);
        return watch;
    }
    // Waits until the row's value was read in the frame now selected.
    static bool RowRead(CWatchDataModel *model)
    {
        const QModelIndex index = model->index(0, 0);
        model->UpdateItem(index);
        return WaitWithEvents([&] { return model->data(index, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; });
    }
    static void ExpectRowAsGdb(CWatchDataModel *model, const GDB_WATCH &gdb)
    {
        ASSERT_TRUE(RowRead(model));
        const CSymbol *symbol = model->GetSymbol(model->index(0, 0));
        ASSERT_NE(symbol, nullptr);
        const std::string shown =
            model->index(0, CSymbolsDataModel::COL_VALUE).data().toString().toStdString() + " at " +
            model->index(0, CSymbolsDataModel::COL_LOCATION).data().toString().toStdString();
        bool read = false;
        const U64 value = symbol->GetValueU64(&read);
        if (!gdb.Known) {
            EXPECT_EQ(symbol->GetAddress(), CSymbol::NO_ADDRESS) << shown << "\ngdb: " << gdb.Text;
            EXPECT_FALSE(read) << shown << "\ngdb: " << gdb.Text;
            return;
        }
        if (gdb.InMemory)
            EXPECT_EQ(symbol->GetAddress(), gdb.Address) << shown << "\ngdb: " << gdb.Text;
        else
            EXPECT_EQ(symbol->GetAddress(), CSymbol::NO_ADDRESS) << shown << "\ngdb: " << gdb.Text;
        if (!gdb.Valued) {
            EXPECT_TRUE(symbol->IsOptimizedOut()) << shown << "\ngdb: " << gdb.Text;
            return;
        }
        EXPECT_TRUE(read) << shown;
        EXPECT_EQ(U32(value), U32(gdb.Value)) << shown << "\ngdb: " << gdb.Text;
    }
};

TEST_P(WatchFollowsSelectedFrame, CallersLocalInEachFrameAsGdb)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    // gdb's `frame N` then `print &total, total`, printed without errors (which gdb writes apart
    // from its output): "unknown" where the frame has no such name, "-" for a place without an
    // address (a register), "optimized" for a value gdb does not have.
    const QStringList commands{
        QStringLiteral("python exec(\"def telvo_total(tag):\\n"
                       "  try:\\n"
                       "    v = gdb.parse_and_eval('total')\\n"
                       "  except gdb.error:\\n"
                       "    print('WATCH-%s unknown' % tag)\\n"
                       "    return\\n"
                       "  a = '-' if v.address is None else '%x' % int(v.address)\\n"
                       "  x = 'optimized' if v.is_optimized_out else '%x' % (int(v) & 0xffffffff)\\n"
                       "  print('WATCH-%s known %s %s' % (tag, a, x))\\n\")"),
        QStringLiteral("python telvo_total('frame0')"), QStringLiteral("frame 1"),
        QStringLiteral("python telvo_total('frame1')")};
    // bump on the loop's first pass, main after that call, then bump on the next pass.
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf,
                             {QStringLiteral("bump"), QStringLiteral("demo.c:84"), QStringLiteral("bump")},
                             commands);
    ASSERT_EQ(pair.Problem(), "");
    ASSERT_EQ(pair.Gdb->Stops.size(), 3u) << pair.Gdb->Text;
    const GDB_STOP &inMain = pair.Gdb->Stops[1];
    const GDB_STOP &inBump = pair.Gdb->Stops[2];
    ASSERT_FALSE(inMain.Frames.empty());
    ASSERT_EQ(inMain.Frames[0].Func, "main") << inMain.Text;
    ASSERT_FALSE(inBump.Frames.empty());
    ASSERT_EQ(inBump.Frames[0].Func, "bump") << inBump.Text;

    WATCH_HOST watch(400);
    ASSERT_TRUE(watch.Host.Show());
    CWatchWindow *window = watch.Window;
    CWatchDataModel *model = window->GetWatchModel();
    CCallStack *stack = CCallStack::GetInstance();

    ASSERT_EQ(pair.Target->RunTo(inMain.Address), "");
    ASSERT_TRUE(pair.Target->Unwind());
    window->AddExpression(QStringLiteral("total"));
    {
        SCOPED_TRACE("halted in main");
        ExpectRowAsGdb(model, GdbWatch(inMain.Text, "frame0"));
    }

    ASSERT_EQ(pair.Target->RunTo(inBump.Address), "");
    ASSERT_TRUE(pair.Target->Unwind());
    ASSERT_GT(CUnwindOnQemu::Frames().size(), 1u);
    const GDB_WATCH bumpFrame = GdbWatch(inBump.Text, "frame0");
    const GDB_WATCH mainFrame = GdbWatch(inBump.Text, "frame1");
    ASSERT_FALSE(bumpFrame.Known) << bumpFrame.Text;
    ASSERT_TRUE(mainFrame.Known) << mainFrame.Text;
    {
        SCOPED_TRACE("halted in bump, no frame chosen");
        ExpectRowAsGdb(model, bumpFrame);
    }
    // As the Call Stack window does when the user selects a row.
    for (const int frameNo : {1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "frame " << frameNo << " selected");
        stack->EvalFrame(frameNo);
        ASSERT_EQ(stack->GetSelectedFrameIndex(), frameNo);
        ExpectRowAsGdb(model, frameNo == 0 ? bumpFrame : mainFrame);
    }
    stack->SetSelectedFrame(0);
}

// Texts typed into Watched Data on the expression fixture, halted where expr_locals calls
// expr_stop, against gdb's `print/x` of the same text on a second QEMU at the same place: a local
// pointer to a structure in arithmetic (the row is the computed pointer, never the variable
// again), arrays decaying to pointers, character constants with C escapes. gdb refusing a text
// means the row refuses it too and says why in the value column, never with a blank cell.
struct TYPED_ROW
{
    const char *Text;
    const char *GdbType; // gdb's `whatis`, when the row checks its type; null otherwise
};

const TYPED_ROW kTypedRows[] = {
    // A local pointer to a structure, in arithmetic.
    {"l_pair_ptr", nullptr},
    {"l_pair_ptr + 1", "const struct pair *"},
    {"1 + l_pair_ptr", nullptr},
    {"l_pair_ptr - 1", nullptr},
    {"(l_pair_ptr + 1)->b", nullptr},
    {"(l_pair_ptr + 1)->a + 0", nullptr},
    {"l_pair_ptr[1].b", nullptr},
    {"sizeof(l_pair_ptr + 1)", nullptr},
    // Arrays decay to pointers to their first element.
    {"sizeof(g_row + 1)", nullptr},
    {"sizeof(g_pairs + 2)", nullptr},
    {"g_row + 1", nullptr},
    {"g_int_array + 1", "int *"},
    {"*(g_row + 3)", nullptr},
    {"(g_pairs + 2)->b", nullptr},
    {"2 + g_pairs", "struct pair *"},
    {"(g_int_array + 3) - g_int_array", nullptr},
    {"*(*(g_grid + 2) + 1)", nullptr},
    {"*(l_grid[1] + 2)", nullptr},
    {"sizeof(l_grid[0] + 1)", nullptr},
    // Character constants.
    {"'a'", "char"},
    {"'\\n'", nullptr},
    {"'\\x41'", nullptr},
    {"'\\0'", nullptr},
    {"'\\''", nullptr},
    {"'\\\\'", nullptr},
    {"'\\101' + 1", nullptr},
    {"'a' + 1", nullptr},
    {"sizeof('a')", nullptr},
    {"l_char - 'a'", nullptr},
    {"g_char == '\\310'", nullptr},
    // The evaluator's own marks and other texts gdb refuses as well.
    {"@g_u8", nullptr},
    {"`g_u8", nullptr},
    {"#g_u8", nullptr},
    {"'g_u8", nullptr},
    {"g_u8 $ 1", nullptr},
    {"'ab'", nullptr},
};

// What gdb printed for one row: its `print/x` value, or nothing where it refused the text.
struct GDB_ROW
{
    bool Printed = false;
    std::string Value; // after "$N = "
    std::string Type;  // after "type = "
};

std::vector<GDB_ROW> GdbRows(const std::string &stopText)
{
    std::vector<GDB_ROW> rows;
    static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = (.*)$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression type(QStringLiteral("^type = (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (size_t i = 0; i < std::size(kTypedRows); ++i) {
        const std::string from = "@@row" + std::to_string(i) + "\n";
        const size_t begin = stopText.find(from);
        const size_t end = begin == std::string::npos ? begin : stopText.find("@@", begin + from.size());
        const QString text =
            begin == std::string::npos
                ? QString()
                : QString::fromStdString(stopText.substr(begin + from.size(), end - begin - from.size()));
        GDB_ROW row;
        if (const auto m = printed.match(text); m.hasMatch()) {
            row.Printed = true;
            row.Value = m.captured(1).toStdString();
        }
        if (const auto m = type.match(text); m.hasMatch())
            row.Type = m.captured(1).toStdString();
        rows.push_back(row);
    }
    return rows;
}

using WatchTypedTextsAsGdb = WatchMatchesGdb;

TEST_P(WatchTypedTextsAsGdb, ValuesTypesAndRefusals)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    QStringList commands;
    for (size_t i = 0; i < std::size(kTypedRows); ++i) {
        commands << QStringLiteral("echo @@row%1\\n").arg(i)
                 << QStringLiteral("print/x ") + QString::fromUtf8(kTypedRows[i].Text);
        if (kTypedRows[i].GdbType)
            commands << QStringLiteral("whatis ") + QString::fromUtf8(kTypedRows[i].Text);
    }
    commands << QStringLiteral("echo @@rows-end\\n");
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, {QStringLiteral("expr_program.c:111")}, commands);
    ASSERT_EQ(pair.Problem(), "");
    ASSERT_EQ(pair.Gdb->Stops.size(), 1u) << pair.Gdb->Text;
    const std::vector<GDB_ROW> gdb = GdbRows(pair.Gdb->Stops[0].Text);

    WATCH_HOST watch(900);
    ASSERT_TRUE(watch.Host.Show());
    CWatchWindow *window = watch.Window;
    CWatchDataModel *model = window->GetWatchModel();
    ASSERT_TRUE(pair.Target->Unwind());
    CCallStack::GetInstance()->SetSelectedFrame(0);
    for (const TYPED_ROW &row : kTypedRows)
        window->AddExpression(QString::fromUtf8(row.Text));
    ASSERT_TRUE(ReadAllRows(window));

    for (size_t i = 0; i < std::size(kTypedRows); ++i) {
        const TYPED_ROW &row = kTypedRows[i];
        SCOPED_TRACE(testing::Message() << row.Text << "\ngdb: " << gdb[i].Value);
        const QModelIndex name = model->index(int(i), CSymbolsDataModel::COL_NAME);
        const QString shown = model->index(int(i), CSymbolsDataModel::COL_VALUE).data().toString();
        const QString error = model->GetEvaluationError(int(i));
        EXPECT_EQ(name.data().toString(), QString::fromUtf8(row.Text));
        EXPECT_FALSE(shown.trimmed().isEmpty()) << "a blank value cell";
        if (!gdb[i].Printed) {
            EXPECT_FALSE(error.isEmpty()) << "gdb refuses it; shown: " << shown.toStdString();
            EXPECT_EQ(shown, error);
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ExpectRowEqualsGdb(model, int(i), gdb[i].Value);
        if (row.GdbType) {
            EXPECT_EQ(gdb[i].Type, row.GdbType) << "the table's type is gdb's";
            // This system writes a pointer's star next to its type ("int*").
            QString type = model->index(int(i), CSymbolsDataModel::COL_TYPE).data().toString();
            type.replace(QLatin1Char('*'), QStringLiteral(" *"))
                .replace(QStringLiteral("  *"), QStringLiteral(" *"));
            EXPECT_EQ(type.toStdString(), gdb[i].Type);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExpressionFixture, WatchTypedTextsAsGdb,
                         testing::Values(WATCH_BUILD{"expr-program-cm3.elf"},
                                         WATCH_BUILD{"expr-program-cm3-O2.elf"}),
                         WatchBuildName);

INSTANTIATE_TEST_SUITE_P(DemoFirmware, WatchFollowsSelectedFrame,
                         testing::Values(WATCH_BUILD{"cm3_demo.elf"}, WATCH_BUILD{"cm3_demo-O2.elf"}),
                         WatchBuildName);

INSTANTIATE_TEST_SUITE_P(SymbolsCorpus, WatchLiveRefresh,
                         testing::Values(WATCH_BUILD{"symbols-O0.elf"}, WATCH_BUILD{"symbols-O2.elf"}),
                         WatchBuildName);

INSTANTIATE_TEST_SUITE_P(SymbolsCorpus, WatchMatchesGdb,
                         testing::Values(WATCH_BUILD{"symbols-O0.elf"}, WATCH_BUILD{"symbols-O2.elf"}),
                         WatchBuildName);

} // namespace
