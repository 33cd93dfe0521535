// The core support plug-in's coming and going as the main window broadcasts it: which signal
// a first, a second and a failed set-up send, the log lines and the one rebuild of the
// instruction caches they bring, a reconfiguration without a plug-in, and a preference that
// reaches the plug-in through a reconfiguration.

#include "SessionLog.h"
#include "SessionWindowsFixture.h"

#include "common/ObjdumpListing.h"
#include "common/SysVarOverride.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "mainwindow/OsPluginServices.h"
#include "program/model/ProgramModel.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr int kArmCortexM3 = 0x030000FF;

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

class PluginEventsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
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
    // The same core again, with a setting the plug-in must pick up.
    CSysVarOverride pseudo(PREF_SHOW_PSEUDO_INSTS, 0);
    EXPECT_EQ(m_Window->InitCorePlugin(kArmCortexM3, false), CORE_SETUP_RECONFIGURED);
    EXPECT_EQ(m_Loaded->count(), 0);
    ASSERT_EQ(m_Reconfigured->count(), 1);
    EXPECT_EQ(QFileInfo(m_Reconfigured->at(0).at(0).toString()).canonicalFilePath(), ArmPluginPath());
    EXPECT_EQ(m_Unloaded->count(), 0);
    EXPECT_EQ(m_CacheUpdates->count(), 1);
    EXPECT_EQ(PathsLogged(log, QStringLiteral("Target core support plugin loaded")).size(), 1);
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

} // namespace
