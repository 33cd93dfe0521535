// The core support plug-in's coming and going as the main window broadcasts it: which signal
// a first, a second and a failed set-up send, the log lines and the one rebuild of the
// instruction caches they bring, a reconfiguration without a plug-in, and a preference that
// reaches the plug-in through a reconfiguration.

#include "SessionLog.h"
#include "SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "common/LogLines.h"
#include "common/ObjdumpListing.h"
#include "common/SysVarOverride.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "mainwindow/OsPluginServices.h"
#include "mainwindow/PendingWindowInputs.h"
#include "program/model/ProgramModel.h"

#include "common/PluginScriptFile.h"
#include "common/PopupMenuCapture.h"
#include "common/TestTimeScale.h"
#include "gui/DockWindow.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr int kArmCortexM3 = 0x030000FF;
constexpr int kArmCortexM3Part = 0x03000010; // another part of the same core

QString ArmPluginPath()
{
    return QFileInfo(QStringLiteral(TELVO_BINARY_DIR "/plugins/core/libQuorelARM.so")).canonicalFilePath();
}

// The core plug-in host looking in a folder for its libraries; the plug-in, the program and
// the caches it fills are gone again afterwards.
class CCorePluginScope
{
public:
    explicit CCorePluginScope(const QString &pluginDir)
    {
        CorePlugin_SetPluginDir(pluginDir);
        CoreModelLink_Register();
    }
    ~CCorePluginScope()
    {
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        InstCache_Clear();
        InstCache_Reset();
    }
    CCorePluginScope(const CCorePluginScope &) = delete;
    CCorePluginScope &operator=(const CCorePluginScope &) = delete;
};

// The path a "<message>: <path>" log line names, canonical; empty when no line holds the
// message.
QStringList PathsLogged(const CSessionLog &log, const QString &message)
{
    QStringList paths;
    const QString marker = message + QStringLiteral(": ");
    for (const QString &line : log.Lines()) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            paths.append(line.mid(at + marker.size()).trimmed());
    }
    return paths;
}

// A debug window that records the plug-in broadcasts it receives.
class CPluginRecorderWindow : public CWindow
{
public:
    CPluginRecorderWindow(QWidget *parent, const QString &name) : CWindow(parent, name), m_Name(name) {}
    QString GetName() const override { return m_Name; }
    void OnPluginLoaded(const QString &, int type) override
    {
        Events.append(QStringLiteral("Loaded %1").arg(type));
    }
    void OnPluginUnloaded(const QString &, int type) override
    {
        Events.append(QStringLiteral("Unloaded %1").arg(type));
    }
    void OnPluginReconfigured(const QString &, int type) override
    {
        Events.append(QStringLiteral("Reconfigured %1").arg(type));
    }
    QStringList Events;

private:
    QString m_Name;
};

// The Find Results window's place holds the recorder.
constexpr DEBUG_WINDOW_KINDS kRecorderKind = DEBUG_WINDOW_FIND_RESULTS;

CWindow *MakePluginRecorder(DEBUG_WINDOW_KINDS kind, QWidget *parent)
{
    return new CPluginRecorderWindow(parent, QLatin1String(DebugWindows_GetSpec(kind).Name));
}

class PluginEventsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(kRecorderKind, MakePluginRecorder);
        SessionWindowsFixture::SetUp();
        m_Loaded = std::make_unique<QSignalSpy>(m_Window.get(), &CMainWindow::PluginLoaded);
        m_Reconfigured = std::make_unique<QSignalSpy>(m_Window.get(), &CMainWindow::PluginReconfigured);
        m_Unloaded = std::make_unique<QSignalSpy>(m_Window.get(), &CMainWindow::PluginUnloaded);
        m_CacheUpdates = std::make_unique<QSignalSpy>(m_Window.get(), &CMainWindow::InstCacheUpdated);
    }
    void TearDown() override
    {
        m_Loaded.reset();
        m_Reconfigured.reset();
        m_Unloaded.reset();
        m_CacheUpdates.reset();
        SessionWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(kRecorderKind, nullptr);
    }
    QStringList WindowEvents() const
    {
        auto *recorder = dynamic_cast<CPluginRecorderWindow *>(m_Window->GetDebugWindow(kRecorderKind));
        return recorder ? recorder->Events : QStringList{QStringLiteral("no recorder")};
    }
    void ClearSpies()
    {
        m_Loaded->clear();
        m_Reconfigured->clear();
        m_Unloaded->clear();
        m_CacheUpdates->clear();
    }

    std::unique_ptr<QSignalSpy> m_Loaded;
    std::unique_ptr<QSignalSpy> m_Reconfigured;
    std::unique_ptr<QSignalSpy> m_Unloaded;
    std::unique_ptr<QSignalSpy> m_CacheUpdates;
};

TEST_F(PluginEventsTest, FirstInitLoadsOnceAndSecondReconfigures)
{
    CSessionLog log;
    CCorePluginScope scope(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    ASSERT_EQ(ELF_Open(DemoElf()), 0);

    EXPECT_EQ(m_Window->InitCorePlugin(kArmCortexM3, false), CORE_SETUP_LOADED);
    ASSERT_EQ(m_Loaded->count(), 1);
    EXPECT_EQ(QFileInfo(m_Loaded->at(0).at(0).toString()).canonicalFilePath(), ArmPluginPath());
    EXPECT_EQ(m_Loaded->at(0).at(1).toInt(), 0);
    EXPECT_EQ(m_Reconfigured->count(), 0);
    EXPECT_EQ(m_Unloaded->count(), 0);
    // Message 191 once, with the library's path; the caches analysed once, for the program.
    const QStringList logged = PathsLogged(log, QStringLiteral("Target core support plugin loaded"));
    ASSERT_EQ(logged.size(), 1) << log.Text().toStdString();
    EXPECT_EQ(QFileInfo(logged.first()).canonicalFilePath(), ArmPluginPath());
    EXPECT_EQ(m_CacheUpdates->count(), 1);
    EXPECT_GT(InstCache_GetAnalysedInstCount(), 0u);

    ClearSpies();
    // Another part with the same core: the loaded library is reconfigured for it.
    EXPECT_EQ(m_Window->InitCorePlugin(kArmCortexM3Part, false), CORE_SETUP_RECONFIGURED);
    EXPECT_EQ(m_Loaded->count(), 0);
    ASSERT_EQ(m_Reconfigured->count(), 1);
    EXPECT_EQ(QFileInfo(m_Reconfigured->at(0).at(0).toString()).canonicalFilePath(), ArmPluginPath());
    EXPECT_EQ(m_Unloaded->count(), 0);
    EXPECT_EQ(m_CacheUpdates->count(), 1);
    EXPECT_EQ(PathsLogged(log, QStringLiteral("Target core support plugin loaded")).size(), 1);
    // Every debug window hears both.
    EXPECT_EQ(WindowEvents().join(QLatin1Char('|')), QStringLiteral("Loaded 0|Reconfigured 0"));

    // The same part once more changes nothing, and nothing is said.
    ClearSpies();
    EXPECT_EQ(m_Window->InitCorePlugin(kArmCortexM3Part, false), CORE_SETUP_UNCHANGED);
    EXPECT_EQ(m_Loaded->count() + m_Reconfigured->count() + m_Unloaded->count() + m_CacheUpdates->count(), 0);
}

TEST_F(PluginEventsTest, FailedInitUnloadsAndLogsTheLibraryTried)
{
    CSessionLog log;
    QTemporaryDir emptyPluginDir;
    ASSERT_TRUE(emptyPluginDir.isValid());
    CCorePluginScope scope(emptyPluginDir.path());

    EXPECT_EQ(m_Window->InitCorePlugin(kArmCortexM3, false), CORE_SETUP_FAILED);
    EXPECT_EQ(m_Loaded->count(), 0);
    EXPECT_EQ(m_Reconfigured->count(), 0);
    ASSERT_EQ(m_Unloaded->count(), 1);
    EXPECT_EQ(m_Unloaded->at(0).at(1).toInt(), 0);
    const QString tried =
        QFileInfo(emptyPluginDir.filePath(QStringLiteral("libQuorelARM.so"))).absoluteFilePath();
    const QStringList logged = PathsLogged(log, QStringLiteral("Target core support plugin unloaded"));
    ASSERT_EQ(logged.size(), 1) << log.Text().toStdString();
    EXPECT_EQ(QFileInfo(logged.first()).absoluteFilePath(), tried);
    EXPECT_EQ(m_CacheUpdates->count(), 0);
    EXPECT_EQ(WindowEvents().join(QLatin1Char('|')), QStringLiteral("Unloaded 0"));
}

TEST_F(PluginEventsTest, ReconfigureWithoutPluginEmitsNothingButUpdatesActions)
{
    CCorePluginScope scope(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    QAction *console = Form().actionWindowShowConsole;
    ASSERT_TRUE(console->isEnabled()); // the action-state refresh enables it
    console->setEnabled(false);

    EXPECT_EQ(m_Window->ReconfigureCorePlugin(), -1);
    EXPECT_EQ(m_Loaded->count(), 0);
    EXPECT_EQ(m_Reconfigured->count(), 0);
    EXPECT_EQ(m_Unloaded->count(), 0);
    EXPECT_TRUE(console->isEnabled());
}

// Where objdump shows a pseudo instruction ("ret"), the RISC-V plug-in shows it while the
// preference asks for pseudo instructions, and the instruction it stands for once a
// reconfiguration brought the changed preference to the plug-in.
TEST_F(PluginEventsTest, PseudoInstructionPreferenceReachesThePluginByReconfiguring)
{
    constexpr int kRiscvRv32 = 0x13FFFFFF;
    const QString program = QStringLiteral(TELVO_TARGETS_DIR "/rv32_demo.elf");
    ASSERT_TRUE(telvo_test::toolInstalled("riscv64-unknown-elf-objdump"));
    U64 retAddress = ~0ull;
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(
             RunTool(QStringLiteral("riscv64-unknown-elf-objdump"), {QStringLiteral("-d"), program}))) {
        if (line.Text.startsWith(QStringLiteral("ret"))) {
            retAddress = line.Address;
            break;
        }
    }
    ASSERT_NE(retAddress, ~0ull) << "objdump shows no ret in the program";

    CCorePluginScope scope(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    CSysVarOverride pseudo(PREF_SHOW_PSEUDO_INSTS, 1);
    ASSERT_EQ(m_Window->InitCorePlugin(kRiscvRv32, false), CORE_SETUP_LOADED);
    ASSERT_EQ(ELF_Open(program), 0);
    InstCache_Clear();
    InstCache_AnalyzeInst(retAddress);
    EXPECT_TRUE(InstCache_GetInstText(retAddress).startsWith(QStringLiteral("ret")))
        << InstCache_GetInstText(retAddress).toStdString();

    ClearSpies();
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_PSEUDO_INSTS), 0, false);
    EXPECT_EQ(m_Window->ReconfigureCorePlugin(), CORE_RECONFIGURE_DONE);
    EXPECT_EQ(m_Reconfigured->count(), 1);
    // The open program is analysed again for the reconfigured core.
    EXPECT_EQ(m_CacheUpdates->count(), 1);
    InstCache_Clear();
    InstCache_AnalyzeInst(retAddress);
    const QString text = InstCache_GetInstText(retAddress);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.startsWith(QStringLiteral("ret"))) << text.toStdString();
}

// What the script manager, the native RTOS-plug-in host and the RTOS window were asked, as
// "Name(args)" lines; which script functions the loaded scripts define.
QStringList g_PluginCalls;
bool g_ScriptDefinesInit = false;
bool g_NativeHasOnInit = false;

const MAINWINDOW_PLUGIN_SERVICES kRecordingPluginServices = {
    [](int kind, int function) {
        g_PluginCalls.append(QStringLiteral("ScriptDefines(%1,%2)").arg(kind).arg(function));
        return g_ScriptDefinesInit;
    },
    [](int kind, int function) {
        g_PluginCalls.append(QStringLiteral("CallScript(%1,%2)").arg(kind).arg(function));
        return 0;
    },
    [] { return g_NativeHasOnInit; },
    [] {
        g_PluginCalls.append(QStringLiteral("OnInit"));
        return 7;
    },
    [] { g_PluginCalls.append(QStringLiteral("DebugEnd")); },
    [] { g_PluginCalls.append(QStringLiteral("DebugStart")); },
    [](bool forced) {
        g_PluginCalls.append(
            QStringLiteral("UpdateTaskList(%1)").arg(QLatin1String(forced ? "true" : "false")));
    },
    [](int kind) { g_PluginCalls.append(QStringLiteral("UnloadScript(%1)").arg(kind)); },
    [](int kind, const QString &path) {
        g_PluginCalls.append(QStringLiteral("LoadScript(%1,%2)").arg(kind).arg(QFileInfo(path).fileName()));
        return 0;
    },
};

class CPluginServicesScope
{
public:
    CPluginServicesScope()
    {
        g_PluginCalls.clear();
        MainWindow_SetPluginServices(&kRecordingPluginServices);
    }
    ~CPluginServicesScope() { MainWindow_SetPluginServices(nullptr); }
    CPluginServicesScope(const CPluginServicesScope &) = delete;
    CPluginServicesScope &operator=(const CPluginServicesScope &) = delete;
};

TEST_F(PluginEventsTest, NativeRtosPluginRestartsItsSessionUnlessTheTargetRuns)
{
    CPluginServicesScope services;
    CWindow *rtos = m_Window->GetDebugWindow(DEBUG_WINDOW_RTOS);
    ASSERT_NE(rtos, nullptr);
    const struct
    {
        const char *What;
        TARGET_STATES State;
        bool HasOnInit;
        const char *Calls; // the calls in order, "|" between
    } cases[] = {
        {"disconnected", TARGET_DISCONNECTED, true, "OnInit|DebugEnd|DebugStart|UpdateTaskList(false)"},
        {"halted", TARGET_HALTED, true, "OnInit|DebugEnd|DebugStart|UpdateTaskList(false)"},
        {"running", TARGET_RUNNING, true, "OnInit|UpdateTaskList(false)"},
        {"without OnInit", TARGET_HALTED, false, "DebugEnd|DebugStart|UpdateTaskList(false)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        SetTarget(c.State);
        g_NativeHasOnInit = c.HasOnInit;
        g_PluginCalls.clear();
        Form().actionWindowShowOS->setText(QString());
        emit m_Window->PluginLoaded(QStringLiteral("/plugins/rtos.so"), PLUGIN_TYPE_NATIVE_OS);
        EXPECT_EQ(g_PluginCalls.join(QLatin1Char('|')), QLatin1String(c.Calls));
        // The RTOS window's entry, dock and title carry its name.
        EXPECT_EQ(Form().actionWindowShowOS->text(), QLatin1Char('&') + rtos->GetName());
        if (rtos->GetDock())
            EXPECT_EQ(rtos->GetDock()->windowTitle(), rtos->GetName());
    }
    SetTarget(TARGET_DISCONNECTED);
}

TEST_F(PluginEventsTest, ScriptPluginsRunTheirInitOnlyWhenTheyDefineIt)
{
    CPluginServicesScope services;
    const struct
    {
        const char *What;
        int Kind;
        bool DefinesInit;
        const char *Calls; // the calls in order, "|" between
    } cases[] = {
        {"OS script with init", PLUGIN_SCRIPT_OS, true,
         "ScriptDefines(0,0)|CallScript(0,0)|UpdateTaskList(false)"},
        {"OS script without init", PLUGIN_SCRIPT_OS, false, "ScriptDefines(0,0)|UpdateTaskList(false)"},
        {"disassembly script with init", PLUGIN_SCRIPT_DISASSEMBLY, true,
         "ScriptDefines(1,8)|CallScript(1,8)"},
        {"disassembly script without init", PLUGIN_SCRIPT_DISASSEMBLY, false, "ScriptDefines(1,8)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        g_ScriptDefinesInit = c.DefinesInit;
        g_PluginCalls.clear();
        m_Window->OnJavaScriptLoaded(QStringLiteral("/plugins/script.js"), c.Kind);
        EXPECT_EQ(g_PluginCalls.join(QLatin1Char('|')), QLatin1String(c.Calls));
    }
    g_PluginCalls.clear();
    EXPECT_EQ(MainWindow_UnloadPluginScript(PLUGIN_SCRIPT_DISASSEMBLY), 0);
    EXPECT_EQ(g_PluginCalls, QStringList{QStringLiteral("UnloadScript(1)")});
}

// Project.SetDisassemblyPlugin with a script: it replaces the disassembly script, runs its init
// when it has one and is logged.
TEST_F(PluginEventsTest, SetDisassemblyPluginReplacesTheScript)
{
    constexpr int kSetDasmPlugin = 149;
    CPluginServicesScope services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ACTION_SetEnabled(kSetDasmPlugin, true);
    const QString path = dir.filePath(QStringLiteral("dasm.js"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("function printInstAsm() { return 'x'; }\n");
    file.close();
    g_ScriptDefinesInit = false;
    CLogLines log;
    EXPECT_EQ(ACTION_Exec(kSetDasmPlugin, path), 0) << ACTION_GetError(kSetDasmPlugin).toStdString();
    EXPECT_EQ(g_PluginCalls.join(QLatin1Char('|')),
              QLatin1String("UnloadScript(1)|LoadScript(1,dasm.js)|ScriptDefines(1,8)"));
    EXPECT_EQ(log.Lines().filter(QLatin1String("Disassembly support plugin loaded: ")).size(), 1)
        << log.Lines().join('\n').toStdString();
}

// The RTOS window's Reload Plugin and Edit Plugin entries, chosen in its context menu, reach the
// main window's commands with the loaded OS script's path: Reload runs Project.SetOSPlugin again
// (the script is unloaded and loaded from that path, its init asked for and the window refilled),
// Edit opens the script as a source document; a reload whose file is gone changes nothing.
class RtosMenuCommandsTest : public PluginEventsTest
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_RTOS, [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * {
            return CRTOSWindow::Create(parent);
        });
        PluginEventsTest::SetUp();
    }
    void TearDown() override
    {
        CJavaScriptManager::GetInstance()->UnloadAll();
        PluginEventsTest::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_RTOS, nullptr);
    }
};

TEST_F(RtosMenuCommandsTest, ReloadAndEditRunTheCommandsWithTheScriptsPath)
{
    CPluginServicesScope services;
    auto *rtos = dynamic_cast<CRTOSWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_RTOS));
    ASSERT_NE(rtos, nullptr);
    ACTION_SetEnabled(ACTION_ID_PROJECT_SET_OS_PLUGIN, true);
    ACTION_SetEnabled(ACTION_ID_FILE_OPEN, true);
    ASSERT_NE(rtos->GetDock(), nullptr);
    rtos->GetDock()->show();
    rtos->GetDock()->raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rtos->IsVisible(); }, telvo_test::ScaledMs(10000)));
    CScriptFile file("function update() { Threads.setColumns('Name'); Threads.add('A', 0); }\n", "tasks.js");
    const QString path = QFileInfo(file.Path).canonicalFilePath();
    ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, path), JS_OK);
    CPopupMenuCapture menu;
    g_ScriptDefinesInit = false;
    struct
    {
        const char *Entry;
        const char *Calls; // to the plug-in services, in order, "|" between
    } cases[] = {
        {"Reload Plugin", "UnloadScript(0)|LoadScript(0,tasks.js)|ScriptDefines(0,0)|UpdateTaskList(false)"},
        {"Edit Plugin", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Entry);
        g_PluginCalls.clear();
        const int opened = int(m_Window->GetOpenFileCalls().size());
        menu.Choose = QLatin1String(c.Entry);
        rtos->OnContextMenuRequested(QPoint());
        ASSERT_EQ(menu.Texts().filter(QLatin1String(c.Entry)).size(), 1)
            << menu.Texts().join('|').toStdString();
        EXPECT_EQ(g_PluginCalls.join(QLatin1Char('|')).toStdString(), c.Calls);
        const QStringList openedNow = m_Window->GetOpenFileCalls().mid(opened);
        EXPECT_EQ(openedNow.join(QLatin1Char('|')).toStdString(),
                  std::string(*c.Calls ? "" : path.toStdString()));
    }
    // A script whose file went away since it was loaded stays loaded: nothing is
    // unloaded for a load that cannot follow.
    ASSERT_TRUE(QFile::remove(path));
    g_PluginCalls.clear();
    menu.Choose = QStringLiteral("Reload Plugin");
    rtos->OnContextMenuRequested(QPoint());
    EXPECT_EQ(g_PluginCalls.join(QLatin1Char('|')).toStdString(), "");
    EXPECT_TRUE(CJavaScriptManager::GetInstance()->IsLoaded(JS_SCRIPT_OS));
}

// An OS script is RTOS awareness as much as a native library: the diagnostics, the RTOS window's
// menu entry and the background-access question all ask this one query.
TEST_F(RtosMenuCommandsTest, AnOSScriptCountsAsLoadedAwareness)
{
    EXPECT_FALSE(MainWindow_IsOSPluginLoaded());
    CScriptFile file("function update() { Threads.setColumns('Name'); }\n", "tasks.js");
    ASSERT_EQ(
        CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, QFileInfo(file.Path).canonicalFilePath()),
        JS_OK);
    EXPECT_TRUE(MainWindow_IsOSPluginLoaded());
    CJavaScriptManager::GetInstance()->UnloadAll();
    EXPECT_FALSE(MainWindow_IsOSPluginLoaded());
}

} // namespace
