// How long the GUI thread's event loop stays blocked while the target engine is busy, in the real
// main window on QEMU mps2-an385 with the demo program (the probe library starts the board):
//   step_out_1000  a step out of main, which single-steps until the step loop's limit (1,000 steps);
//   download_64k   a 64 KiB write into the board's RAM (one job, as a download's chunk is);
//   console_flood  the firmware floods its UART for 3 s (g_console_flood), then the target is halted;
//   f10_held       F10 held for 10 s: a press, then auto-repeats at 30 Hz posted to the main window.
// The block is the worst lateness of a 1 ms timer on the GUI thread over the case. Meanwhile the GUI
// thread asks for main's disassembly every 10 ms, as a disassembly window scrolled there does. For
// f10_held also the step jobs still queued when the key is released (backlog), and the time from
// the engine's last stop until the source, disassembly, registers, locals, call-stack and memory
// windows have all painted that stop's state (update_ms): each window reports the serial of the
// last stop report it painted after its own refresh for it was done, and when.
// One line per case: "case=<name> max_gui_block_ms=<n> backlog=<n> update_ms=<n>" (-1: not measured).
// Targets, not asserted: max_gui_block_ms < 50 in every case, backlog 0, update_ms < 100.
// Then a runaway project script in the same main window, without the target: for each of a busy
// loop, a loop that logs and a loop that sleeps, the Script running bar's Abort clicked as soon as
// the bar shows, and last the window closed during the sleeping loop. One line each:
// "case=script_<name> bar_shown_ms=<n> end_ms=<n> max_gui_block_ms=<n>": when the bar showed after the
// call began, how long after the click (or the close) the call returned, and the GUI thread's longest
// block while the script ran. Targets, not asserted: bar_shown_ms from 2000 to 4000, end_ms < 200
// after Abort and < 2000 after the close, max_gui_block_ms < 1000.

#include "SessionRoadFixture.h"
#include "common/DebugWindowKindScope.h"

#include "commands/script/ScriptHost.h"
#include "mainwindow/ScriptRunningBar.h"

#include "device/DeviceEventWorker.h"
#include "device/common/DeviceJob.h"
#include "device/plugins/InstAnalysis.h"
#include "gui/DockWindow.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/data/RegisterWindow.h"
#include "views/data/SymbolsWindow.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kStepOut = 49;
constexpr U64 kDownloadAddress = 0x20100000; // 1 MiB into SSRAM2, clear of the demo's data and stack
constexpr U32 kDownloadBytes = 64 * 1024;
constexpr int kFloodMs = 3000;
constexpr U32 kFloodLines = 0x7fffffff;
constexpr int kF10HoldMs = 10000;
constexpr int kAutoRepeatMs = 33; // 30 Hz
constexpr int kCaseLimitMs = 60000;
// The windows show a stop within a few of the engine's round trips; longer means one never will.
constexpr int kPaintLimitMs = 5000;
constexpr U64 kMemoryShown = 0x20000000; // the demo's data, at the start of SSRAM2

// The windows whose showing of a stop update_ms times.
constexpr DEBUG_WINDOW_KINDS kStopWindows[] = {DEBUG_WINDOW_SOURCE,     DEBUG_WINDOW_DISASSEMBLY,
                                               DEBUG_WINDOW_REGISTERS,  DEBUG_WINDOW_LOCALS,
                                               DEBUG_WINDOW_CALL_STACK, DEBUG_WINDOW_MEMORY};

// What the GUI thread did during its longest block: every event it delivers is timed from its
// start to the start of the next one (nested deliveries split their outer one), and the time is
// summed per receiver class and event type between two ticks of the meter. The sums of the worst
// interval are kept as a text naming the largest five, printed beside the case's figures so that
// a block over the target names its handler.
class CEventAttribution
{
public:
    CEventAttribution()
    {
        s_Self = this;
        m_Clock.start();
        m_LastNs = m_Clock.nsecsElapsed();
        QInternal::registerCallback(QInternal::EventNotifyCallback, &CEventAttribution::OnNotify);
    }
    ~CEventAttribution()
    {
        QInternal::unregisterCallback(QInternal::EventNotifyCallback, &CEventAttribution::OnNotify);
        s_Self = nullptr;
    }
    CEventAttribution(const CEventAttribution &) = delete;
    CEventAttribution &operator=(const CEventAttribution &) = delete;

    // Called by the meter at each tick: `lateMs` the interval's lateness, `worst` whether it is the
    // case's worst so far.
    void EndInterval(bool worst)
    {
        CloseCurrent();
        const I64 cpuNs = ThreadCpuNs();
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        if (worst) {
            // Processor time apart from wall time, and the thread's waits (voluntary switches)
            // apart from the times a loaded machine ran something else (involuntary ones), which
            // no handler can help.
            char cpu[96];
            std::snprintf(cpu, sizeof cpu, "gui_thread_cpu:%.1fms waits:%ld preempted:%ld ",
                          double(cpuNs - m_IntervalCpuNs) / 1e6, usage.ru_nvcsw - m_IntervalUsage.ru_nvcsw,
                          usage.ru_nivcsw - m_IntervalUsage.ru_nivcsw);
            m_Worst = cpu;
            std::vector<std::pair<I64, KEY>> ranked;
            for (const auto &[key, ns] : m_Interval)
                ranked.emplace_back(ns, key);
            std::sort(ranked.begin(), ranked.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
            for (size_t i = 0; i < ranked.size() && i < 5; i++) {
                char item[160];
                std::snprintf(item, sizeof item, "%s%s/%d:%.1fms", i ? " " : "",
                              ranked[i].second.first ? ranked[i].second.first->className() : "?",
                              ranked[i].second.second, double(ranked[i].first) / 1e6);
                m_Worst += item;
            }
        }
        m_Interval.clear();
        m_IntervalCpuNs = cpuNs;
        m_IntervalUsage = usage;
    }
    void Reset()
    {
        m_Worst.clear();
        m_Interval.clear();
        m_Current = KEY{};
        m_LastNs = m_Clock.nsecsElapsed();
        m_IntervalCpuNs = ThreadCpuNs();
        getrusage(RUSAGE_THREAD, &m_IntervalUsage);
    }
    const std::string &Worst() const { return m_Worst; }

private:
    using KEY = std::pair<const QMetaObject *, int>;

    static I64 ThreadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return I64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    static bool OnNotify(void **data)
    {
        CEventAttribution *self = s_Self;
        if (self && QThread::currentThread() == qApp->thread()) {
            self->CloseCurrent();
            auto *receiver = static_cast<QObject *>(data[0]);
            auto *event = static_cast<QEvent *>(data[1]);
            self->m_Current =
                KEY{receiver ? receiver->metaObject() : nullptr, event ? int(event->type()) : -1};
        }
        return false; // the event goes on to its receiver
    }
    void CloseCurrent()
    {
        const I64 now = m_Clock.nsecsElapsed();
        if (m_Current.first || m_Current.second != 0)
            m_Interval[m_Current] += now - m_LastNs;
        m_Current = KEY{};
        m_LastNs = now;
    }

    static inline CEventAttribution *s_Self = nullptr; // GUI thread only
    QElapsedTimer m_Clock;
    I64 m_LastNs = 0;
    I64 m_IntervalCpuNs = 0;
    rusage m_IntervalUsage{};
    KEY m_Current{};
    std::map<KEY, I64> m_Interval;
    std::string m_Worst;
};

// The worst lateness of a 1 ms timer on the GUI thread while it runs; each tick also asks for the
// disassembly of one line every 10 ms.
class CGuiBlockMeter
{
public:
    explicit CGuiBlockMeter(U64 disassembleAt, CEventAttribution &attribution)
        : m_DisassembleAt(disassembleAt), m_Attribution(attribution)
    {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_MaxLateMs = 0;
        m_Attribution.Reset();
        m_Clock.start();
        m_LastTickNs = m_Clock.nsecsElapsed();
        m_Timer.start();
    }
    void Stop() { m_Timer.stop(); }
    I64 MaxBlockMs() const { return m_MaxLateMs; }

private:
    void Tick()
    {
        const I64 now = m_Clock.nsecsElapsed();
        const I64 lateMs = (now - m_LastTickNs) / 1000000 - 1;
        m_Attribution.EndInterval(lateMs > m_MaxLateMs);
        m_MaxLateMs = std::max(m_MaxLateMs, lateMs);
        if (now / 10000000 != m_LastTickNs / 10000000) {
            char text[256];
            Core::DisassembleAt(m_DisassembleAt, text, sizeof text);
        }
        m_LastTickNs = now;
    }

    U64 m_DisassembleAt;
    CEventAttribution &m_Attribution;
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    I64 m_LastTickNs = 0;
    I64 m_MaxLateMs = 0;
};

// Watches the engine from a thread of its own (owned and joined here): the steady-clock time of
// the last change of the run state, so a stop is timed when the engine has it, not when the GUI
// takes it.
class CStopWatcher
{
public:
    explicit CStopWatcher(CDevice &device)
        : m_Thread([this, &device] {
              U64 seen = device.GetRunStateSeq();
              while (!m_Quit.load()) {
                  const U64 now = device.GetRunStateSeq();
                  if (now != seen && device.IsHalted()) {
                      seen = now;
                      m_LastStopNs.store(std::chrono::steady_clock::now().time_since_epoch().count());
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {}
    ~CStopWatcher()
    {
        m_Quit.store(true);
        m_Thread.join();
    }
    CStopWatcher(const CStopWatcher &) = delete;
    CStopWatcher &operator=(const CStopWatcher &) = delete;
    I64 LastStopNs() const { return m_LastStopNs.load(); }

private:
    std::atomic<bool> m_Quit{false};
    std::atomic<I64> m_LastStopNs{0};
    std::thread m_Thread;
};

// Runs the GUI thread's event loop until `done` or `limitMs`; whether `done` came. QTest's waits
// sleep between their turns of the loop, which would count as the GUI being blocked.
bool RunEventLoopUntil(const std::function<bool()> &done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void RunEventLoopFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    RunEventLoopUntil([&clock, ms] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Runs OnProjectLoad with `body` until it returns; `act` runs once the Script running bar shows (or
// after a minute, so that a bar that never shows ends the case). Prints the case's line.
void RunScriptCase(const char *name, const char *body, const std::function<void()> &act)
{
    if (ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) {\n%1\n}\n").arg(QLatin1String(body))) !=
        PROJSCRIPT_OK) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(ProjScript_GetLastError()));
        return;
    }
    constexpr qint64 kNoBarMs = 60000;
    QElapsedTimer clock;
    qint64 shownMs = -1, actedMs = -1, lastTickMs = -1, worstGapMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTickMs >= 0)
            worstGapMs = std::max(worstGapMs, now - lastTickMs);
        lastTickMs = now;
        CScriptRunningBar *bar = CScriptRunningBar::GetInstance();
        const bool shown = bar && bar->isVisible();
        if (shown && shownMs < 0)
            shownMs = now;
        if (actedMs < 0 && (shown || now > kNoBarMs)) {
            actedMs = clock.elapsed();
            act();
        }
    });
    clock.start();
    ticker.start(1);
    ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
    const qint64 endedMs = clock.elapsed();
    ticker.stop();
    std::printf("case=script_%s bar_shown_ms=%lld end_ms=%lld max_gui_block_ms=%lld\n", name,
                static_cast<long long>(shownMs), static_cast<long long>(actedMs < 0 ? -1 : endedMs - actedMs),
                static_cast<long long>(worstGapMs));
    std::fflush(stdout);
}

// The case's figures on stdout; on stderr what the GUI thread delivered during its longest block
// (receiver class/event type:time).
void PrintCase(const char *name, I64 blockMs, int backlog, I64 updateMs, const CEventAttribution &attribution)
{
    std::fprintf(stderr, "case=%s longest block's events: %s\n", name, attribution.Worst().c_str());
    std::printf("case=%s max_gui_block_ms=%lld backlog=%d update_ms=%lld\n", name,
                static_cast<long long>(blockMs), backlog, static_cast<long long>(updateMs));
    std::fflush(stdout);
}

class GuiLatencyBench : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        // Before the first stop, so that every window notes when it paints each one.
        CWindow::SetStopPaintsWatched(true);
        SessionRoadFixture::SetUp();
        CheckTools(kArmBoard);
        m_Main = NmAddress(kArmBoard, "main") & ~U64(1);
        m_Flood = NmAddress(kArmBoard, "g_console_flood");
        ASSERT_NE(m_Main, ~U64(1));
        ASSERT_NE(m_Flood, ~U64(0)) << "the demo program has no console flood";
    }

    void TearDown() override
    {
        SessionRoadFixture::TearDown();
        CWindow::SetStopPaintsWatched(false);
    }

    static CDevice &Device() { return *CDevice::GetExisting(); }
    static bool Stopped()
    {
        return !RunControl_IsStepPending() && Device().IsHalted() && !Device().IsRunning();
    }
    static bool WaitStopped(int limitMs = kCaseLimitMs)
    {
        return RunEventLoopUntil([] { return Stopped(); }, limitMs);
    }

    void StartAtMain()
    {
        OpenProject(kArmBoard);
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Device().GetCurrentPC() == m_Main; }, 10000));
    }

    // The step jobs of any kind still queued.
    static int QueuedSteps()
    {
        int count = 0;
        for (int type : {JT_STEP_INST, JT_STEP_INTO, JT_STEP_OVER, JT_STEP_OUT, JT_RUN_TO}) {
            while (Device().FindQueuedJob(type, JOB_QUEUE_ALL, count) >= 0)
                count++;
        }
        return count;
    }

    // Opens the windows update_ms waits for; the memory window shows the program's data.
    void ShowStopWindows()
    {
        for (DEBUG_WINDOW_KINDS kind : kStopWindows) {
            CWindow *window = m_Window->GetDebugWindow(kind);
            ASSERT_NE(window, nullptr) << "window kind " << int(kind);
            m_Window->ShowWindow(window, false);
            // Each on a floating dock of its own: tabbed docks would hide all but one.
            if (CDockWindow *dock = window->GetDock())
                dock->setFloating(true);
        }
        if (auto *memory = dynamic_cast<CMemoryWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_MEMORY)))
            memory->MoveTo(kMemoryShown);
        RunEventLoopFor(200);
    }

    // The latest time a window painted the last stop report handed out; 0 while one of them has
    // not painted it yet (or the engine has not stopped).
    I64 StopPaintedNs() const
    {
        const U64 serial = CDeviceEventWorker::GetStopSerial();
        if (!Stopped() || serial == 0)
            return 0;
        I64 latest = 0;
        for (DEBUG_WINDOW_KINDS kind : kStopWindows) {
            const CWindow *window = m_Window->GetDebugWindow(kind);
            if (!window || window->GetPaintedStopSerial() != serial)
                return 0;
            latest = std::max(latest, window->GetPaintedStopNs());
        }
        return latest;
    }

    // The windows that have not painted the last stop, for the log when the wait runs out.
    QStringList UnpaintedWindows() const
    {
        QStringList names;
        for (DEBUG_WINDOW_KINDS kind : kStopWindows) {
            const CWindow *window = m_Window->GetDebugWindow(kind);
            if (!window || window->GetPaintedStopSerial() != CDeviceEventWorker::GetStopSerial())
                names.append(window ? QStringLiteral("%1 (painted %2 of %3, refresh pending %4, visible %5)")
                                          .arg(window->GetName())
                                          .arg(window->GetPaintedStopSerial())
                                          .arg(CDeviceEventWorker::GetStopSerial())
                                          .arg(window->IsStopRefreshPending())
                                          .arg(window->isVisible())
                                    : QString::number(int(kind)));
        }
        return names;
    }

    void WriteFlood(U32 lines)
    {
        ASSERT_EQ(Device().WriteMemAsync(m_Flood, 4, reinterpret_cast<const U8 *>(&lines), 0, 4, 0, nullptr),
                  0);
        RunEventLoopFor(100);
    }

    U64 m_Main = 0;
    U64 m_Flood = 0;
    // The windows update_ms waits for are the real ones, as the program's start-up makes them:
    // without a factory the main window fills a kind with a placeholder, which has no state to
    // show and so never paints a stop. Built before the fixture makes the main window.
    CDebugWindowKindScope m_SourceKind{
        DEBUG_WINDOW_SOURCE,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return CSourceWindow::GetInstance(parent); },
        &CSourceWindow::DestroyInstance};
    CDebugWindowKindScope m_DisassemblyKind{DEBUG_WINDOW_DISASSEMBLY,
                                            [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * {
                                                return CDisassemblyWindow::GetInstance(parent);
                                            },
                                            &CDisassemblyWindow::DestroyInstance};
    CDebugWindowKindScope m_RegistersKind{
        DEBUG_WINDOW_REGISTERS,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CRegisterWindow(parent); }};
    CDebugWindowKindScope m_LocalsKind{
        DEBUG_WINDOW_LOCALS,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CLocalsWindow(parent); }};
    CDebugWindowKindScope m_CallStackKind{
        DEBUG_WINDOW_CALL_STACK,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CCallStackWindow(parent); }};
    CDebugWindowKindScope m_MemoryKind{
        DEBUG_WINDOW_MEMORY,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CMemoryWindow(parent); }};
};

} // namespace

TEST_F(GuiLatencyBench, AllCases)
{
    StartAtMain();
    ShowStopWindows();
    m_Window->UpdateActions();
    CEventAttribution attribution;
    CGuiBlockMeter meter(m_Main, attribution);

    // (a) A step out of main single-steps up to the loop's limit.
    meter.Start();
    ACTION_Exec(kStepOut);
    RunEventLoopFor(50);
    EXPECT_TRUE(WaitStopped());
    meter.Stop();
    PrintCase("step_out_1000", meter.MaxBlockMs(), -1, -1, attribution);

    // (b) 64 KiB written into RAM as one job.
    {
        std::vector<U8> bytes(kDownloadBytes);
        for (U32 i = 0; i < kDownloadBytes; i++)
            bytes[i] = U8(i * 7 + 3);
        meter.Start();
        ASSERT_EQ(Device().WriteMemAsync(kDownloadAddress, kDownloadBytes, bytes.data(), 0, 4, 0, nullptr),
                  0);
        RunEventLoopFor(20);
        EXPECT_TRUE(RunEventLoopUntil(
            [] { return Device().FindQueuedJob(JT_WRITE_MEM, JOB_QUEUE_ALL, 0) < 0; }, kCaseLimitMs));
        RunEventLoopFor(50);
        meter.Stop();
        PrintCase("download_64k", meter.MaxBlockMs(), -1, -1, attribution);
    }

    // (c) The firmware floods its console for 3 s while it runs.
    WriteFlood(kFloodLines);
    meter.Start();
    ACTION_Exec(ACTION_ID_DEBUG_CONTINUE);
    RunEventLoopFor(kFloodMs);
    ACTION_Exec(ACTION_ID_DEBUG_HALT);
    EXPECT_TRUE(WaitStopped());
    meter.Stop();
    PrintCase("console_flood", meter.MaxBlockMs(), -1, -1, attribution);
    WriteFlood(0);

    // (d) F10 held for 10 s at a key's auto-repeat pace, posted to the main window.
    {
        CStopWatcher watcher(Device());
        QWidget *target = m_Window.get();
        meter.Start();
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier));
        QElapsedTimer held;
        held.start();
        QTimer repeat;
        repeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repeat, &QTimer::timeout, [target] {
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), true));
        });
        repeat.start(kAutoRepeatMs);
        RunEventLoopUntil([&held] { return held.elapsed() >= kF10HoldMs; }, kF10HoldMs + 5000);
        repeat.stop();
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier));
        QCoreApplication::sendPostedEvents(target);
        const int backlog = QueuedSteps();
        EXPECT_TRUE(WaitStopped());
        I64 paintedNs = 0;
        const bool painted = RunEventLoopUntil(
            [&] {
                paintedNs = StopPaintedNs();
                return paintedNs != 0;
            },
            kPaintLimitMs);
        // A target, not an assertion: the line says -1 and the log names the windows.
        if (!painted)
            std::fprintf(stderr, "not painted: %s\n",
                         qPrintable(UnpaintedWindows().join(QStringLiteral(", "))));
        meter.Stop();
        const I64 stopNs = watcher.LastStopNs();
        const I64 updateMs =
            painted && stopNs > 0 && paintedNs >= stopNs ? (paintedNs - stopNs) / 1000000 : -1;
        PrintCase("f10_held", meter.MaxBlockMs(), backlog, updateMs, attribution);
    }
}

// The script cases need no target: the main window of the fixture, its Script running bar, and the
// project script engine.
TEST_F(GuiLatencyBench, RunawayScripts)
{
    const struct
    {
        const char *Name;
        const char *Body;
    } cases[] = {
        {"abort_busy_loop", "  while (1) { }"},
        {"abort_logging_loop", "  while (1) { Util.Log(\"x\"); }"},
        {"abort_sleeping_loop", "  while (1) { Util.Sleep(360000); }"},
    };
    for (const auto &row : cases) {
        RunScriptCase(row.Name, row.Body, [] {
            QTest::mouseClick(CScriptRunningBar::GetInstance()->GetAbortButton(), Qt::LeftButton);
        });
    }
    RunScriptCase("close_sleeping_loop", "  while (1) { Util.Sleep(360000); }",
                  [this] { m_Window->close(); });
    ProjScript_Stop();
    ProjScript_Free();
}
