#include "mainwindow/DebugWindowsFixture.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/project/Project.h"
#include "device/DeviceEventListener.h"
#include "gui/GuiUtils.h"
#include "mainwindow/PlaceholderWindow.h"

#include <QHash>

namespace {

// What reached each window, by receiver: "sender:slot" entries.
QHash<const CWindow *, QStringList> received;

// The slots pass in their own sender() because that call is protected and only meaningful while a
// signal is being delivered. A sender that is null or no CWindow is written as "?", so a missing
// window sender shows up in the entry instead of crashing.
void Record(const CWindow *receiver, QObject *sender, const char *slot)
{
    const auto *from = qobject_cast<const CWindow *>(sender);
    received[receiver].append(
        (from ? from->objectName() + QLatin1Char('/') + from->GetName() : QStringLiteral("?")) +
        QLatin1Char(':') + QLatin1String(slot));
}

// The selection and project notifications a window takes, recorded.
#define RECORDING_SLOTS                                                                                      \
    void OnInstSelected(U64) override                                                                        \
    {                                                                                                        \
        Record(this, sender(), "OnInstSelected");                                                            \
    }                                                                                                        \
    void OnBacktraceSelectionChanged(I64) override                                                           \
    {                                                                                                        \
        Record(this, sender(), "OnBacktraceSelectionChanged");                                               \
    }                                                                                                        \
    void OnSrcLocSelected(const CSrcLoc &, int) override                                                     \
    {                                                                                                        \
        Record(this, sender(), "OnSrcLocSelected");                                                          \
    }                                                                                                        \
    void OnTimeSelected(I64) override                                                                        \
    {                                                                                                        \
        Record(this, sender(), "OnTimeSelected");                                                            \
    }                                                                                                        \
    void OnSymbolSelected(U64) override                                                                      \
    {                                                                                                        \
        Record(this, sender(), "OnSymbolSelected");                                                          \
    }                                                                                                        \
    void OnFuncSelected(ELF_SYM_HANDLE) override                                                             \
    {                                                                                                        \
        Record(this, sender(), "OnFuncSelected");                                                            \
    }                                                                                                        \
    void OnBacktraceSelected(I64) override                                                                   \
    {                                                                                                        \
        Record(this, sender(), "OnBacktraceSelected");                                                       \
    }                                                                                                        \
    void OnTimeReferencesChanged() override                                                                  \
    {                                                                                                        \
        Record(this, sender(), "OnTimeReferencesChanged");                                                   \
    }                                                                                                        \
    void OnProjectFileOpened(const QString &) override                                                       \
    {                                                                                                        \
        Record(this, sender(), "OnProjectFileOpened");                                                       \
    }

// Needs no Q_OBJECT of its own: the overridden slots are virtual, so a connection made to the base
// class's slot ends up here. The inherited handlers are not called, so they cannot emit further
// signals and add entries.
class CRecordingWindow : public CPlaceholderWindow
{
public:
    using CPlaceholderWindow::CPlaceholderWindow;
    RECORDING_SLOTS
};

// Shares the overrides through the macro because its base differs from that of the recording debug
// windows.
class CRecordingMainWindow : public CMainWindow
{
public:
    RECORDING_SLOTS
};

CWindow *CreateRecordingWindow(DEBUG_WINDOW_KINDS kind, QWidget *parent)
{
    // The console is the real one: it registers the command listeners.
    if (kind == DEBUG_WINDOW_CONSOLE)
        return DebugWindows_CreateWindow(kind, parent);
    return new CRecordingWindow(parent, DebugWindows_GetSpec(kind));
}

// The order must match the emits in EmitEverySelection, since the expected lists are built from
// this table and compared in order. OnProjectFileOpened is left out because the project triggers
// it, not a window.
const char *const SELECTION_SLOTS[] = {
    "OnInstSelected",      "OnBacktraceSelectionChanged",
    "OnSrcLocSelected",    "OnTimeSelected",
    "OnSymbolSelected",    "OnFuncSelected",
    "OnBacktraceSelected", "OnTimeReferencesChanged",
};

void EmitEverySelection(CWindow *window)
{
    // The recording slots ignore the arguments, so the values here and below are arbitrary; only
    // the sequence matters.
    emit window->InstSelected(0x100);
    emit window->BacktraceSelectionChanged(1);
    emit window->SrcLocSelected(CSrcLoc(), 0);
    emit window->TimeSelected(2);
    emit window->SymbolSelected(3);
    emit window->FuncSelected(ELF_SYM_HANDLE());
    emit window->BacktraceSelected(4);
    emit window->TimeReferencesChanged();
}

class SignalWiringTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has already made a main window, which is replaced below by one that
        // records too. The action registry is reset and filled again before the new window is
        // built.
        MainWindowFixture::SetUp();
        // The same set-up, with windows that record what reaches them.
        m_Window.reset();
        ACTION_ResetRegistry();
        ACTION_RegisterAppServices();
        // Drops entries keyed by windows that are now destroyed; a new window could be allocated
        // at the same address and inherit them.
        received.clear();
        m_Window = std::make_unique<CRecordingMainWindow>();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The hash outlives the fixture, so it is emptied last, together with whatever the base
        // tear-down still caused to be recorded.
        received.clear();
    }
    void ShowAndWaitForInit() { ShowMainWindowAndWaitForInit(m_Window.get()); }
    // Must give the same text that Record puts before the colon, or no expected entry would match.
    static QString Id(const CWindow *window)
    {
        return window->objectName() + QLatin1Char('/') + window->GetName();
    }

    // As a member it is constructed before SetUp runs, so the factory is already in place when the
    // main window is built.
    CDebugWindowFactoryScope m_Factory{CreateRecordingWindow};
};

TEST_F(SignalWiringTest, EverySelectionReachesEveryWindowOnceAWindowAddedLaterIncluded)
{
    ShowAndWaitForInit();
    EXPECT_TRUE(GUI_IsInitComplete());
    // Added once initialisation is complete, so its connections have to be made at this moment, in
    // both directions.
    CWindow *secondMemory = m_Window->AddMemoryWindow();
    ASSERT_NE(secondMemory, nullptr);
    const QList<CWindow *> windows = m_Window->GetWindows();
    ASSERT_EQ(windows.size(), 24);
    received.clear();
    for (CWindow *window : windows)
        EmitEverySelection(window);
    for (CWindow *receiver : windows) {
        // It would have no entries to compare, but it still counts as a sender in the loop below.
        if (receiver == CConsoleWindow::GetConsole())
            continue; // not a recording window
        QStringList expected;
        // Senders outside and slots inside, as in the emitting loop. With 24 windows and 8 slots
        // each receiver expects 192 entries, its own signals included.
        for (CWindow *sender : windows) {
            for (const char *slot : SELECTION_SLOTS)
                expected.append(Id(sender) + QLatin1Char(':') + QLatin1String(slot));
        }
        // Comparing the joined text checks order and number as well: a doubled connection would
        // show the same entry twice.
        EXPECT_EQ(received.value(receiver).join(u'\n').toStdString(), expected.join(u'\n').toStdString())
            << Id(receiver).toStdString();
    }
}

TEST_F(SignalWiringTest, AWindowAddedBeforeTheFirstShowIsConnectedOnce)
{
    m_Window->AddWatchWindow(); // as a user-file layout does before the first showing
    ShowAndWaitForInit();
    // Index 1 is the watch window added above, after the one that exists from the start.
    CWindow *watch2 = m_Window->GetWatchWindows().at(1);
    CWindow *source = m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE);
    received.clear();
    emit source->SrcLocSelected(CSrcLoc(), 1);
    emit watch2->InstSelected(5);
    // Two emits give exactly two entries; connecting the window again at the first showing would
    // repeat them. The window also receives its own signal.
    EXPECT_EQ(received.value(watch2),
              (QStringList{Id(source) + ":OnSrcLocSelected", Id(watch2) + ":OnInstSelected"}));
    EXPECT_EQ(received.value(source),
              (QStringList{Id(source) + ":OnSrcLocSelected", Id(watch2) + ":OnInstSelected"}));
}

TEST_F(SignalWiringTest, TheProjectsOpeningReachesEveryWindowOnce)
{
    ShowAndWaitForInit();
    received.clear();
    // Only the signal is raised, no project is loaded, and the recording slots ignore the path.
    emit CProject::GetInstance()->Opened(QStringLiteral("/tmp/board.vorproj"));
    for (CWindow *receiver : m_Window->GetWindows()) {
        if (receiver == CConsoleWindow::GetConsole())
            continue;
        // Counts entries of every slot, so a selection signal set off by the opening would fail
        // this too.
        EXPECT_EQ(received.value(receiver).size(), 1) << Id(receiver).toStdString();
    }
}

TEST_F(SignalWiringTest, TheConsoleEchoesTheCommandsOfItsListenersInOrder)
{
    // The main window is not shown here, so the listeners must already be registered once it is
    // constructed.
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    QStringList listeners;
    for (CWindow *window : console->GetCommandListeners())
        listeners.append(window->GetName());
    // The console first (it registers itself), then the main window and the windows in the
    // order the console's echo lists them.
    const QStringList expected = {
        "Console",      "MainWindow",        "Break & Tracepoints", "Terminal",       "Call Stack",
        "Registers 1",  "Memory 1",          "Watched Data 1",      "Disassembly",    "Global Data",
        "Local Data",   "Instruction Trace", "Call Graph",          "Source",         "Source Files",
        "Find Results", "Code Profile",      "Data Sampling",       "Power Sampling", "RTOS",
    };
    EXPECT_EQ(listeners, expected);
}

TEST_F(SignalWiringTest, TheMainWindowTakesTheDevicesResults)
{
    // The cast gives the address of the listener base within the main window, the type the getter
    // is compared in.
    EXPECT_EQ(DeviceListeners_GetMainWindow(), static_cast<CDeviceEventListener *>(m_Window.get()));
    // Destroying the window must also withdraw it as listener, or device results would go to a
    // dead object. TearDown then runs with m_Window already empty.
    m_Window.reset();
    EXPECT_EQ(DeviceListeners_GetMainWindow(), nullptr);
    EXPECT_FALSE(GUI_IsInitComplete());
}

} // namespace
