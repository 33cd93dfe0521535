// The core plug-in host: refusals with their messages, the folders a library may come from,
// and loading, binding and reconfiguring the real ARM and RISC-V plug-ins.
#include "device/plugins/CorePluginHost.h"
#include "DeviceTestHelpers.h"
#include "device/caches/TargetCaches.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CoreHostServices.h"
#include "device/registers/RegCache.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include "common/IdleDeviceCaches.h"
#include "core_plugins/TestCorePlugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

// These paths are fixed at compile time from the build directory, so the fixture libraries and the
// real plug-ins must have been built there before the tests run. The fixtures and the real
// plug-ins lie in different folders, which lets a test make a fixture count as lying outside the
// plug-in folder.
const QString kFixtureDir = QStringLiteral(TELVO_BINARY_DIR "/tests/device/core_plugins");
const QString kCorePluginDir = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");
const QString kGoodPlugin = kFixtureDir + QStringLiteral("/libTestCoreGood.so");
const QString kNoNamePlugin = kFixtureDir + QStringLiteral("/libTestCoreNoName.so");
constexpr int kTestCoreId = 0x03000010;

// The user's side of the host, scripted by the tests.
struct USER_SCRIPT
{
    // The callbacks below write the counters and the recorded texts. ChosenPath and Allow are the
    // answers a test prepares: an empty ChosenPath stands for a cancelled file dialog, and Allow
    // is what the confirmation returns.
    int ChooseCalls = 0;
    int ConfirmCalls = 0;
    QString ChosenPath;
    bool Allow = false;
    QString Title, Message, Icon, ConfirmedPath;
};
// The callbacks are plain functions without a context argument, so they reach their script through
// this one global. SetUp replaces it with a fresh value, which keeps counts from leaking between
// tests.
USER_SCRIPT s_User;

// Records the call before deciding, so a cancelled question is counted too. On cancel it returns
// false and leaves *path untouched.
bool ChooseFile(const QString &title, const QString &message, const QString &icon, QString *path)
{
    s_User.ChooseCalls++;
    s_User.Title = title;
    s_User.Message = message;
    s_User.Icon = icon;
    if (s_User.ChosenPath.isEmpty())
        return false;
    *path = s_User.ChosenPath;
    return true;
}

bool ConfirmLoad(const QString &path)
{
    s_User.ConfirmCalls++;
    s_User.ConfirmedPath = path;
    return s_User.Allow;
}

// The initialisers are positional and must follow the member order of the structure. The table
// sits at namespace scope so that the pointer handed over in SetUp stays valid until TearDown
// withdraws it.
const CORE_PLUGIN_USER_INTERFACE kUserInterface = {ChooseFile, ConfirmLoad};

// The host, its session and the log sink are reached through free functions and outlive a single
// test, so both ends of the fixture put them back. Tests steer the fixture plug-in through
// Configure, run CorePlugin_Setup, then look at three places: Core for what was bound, Counters
// for what the plug-in saw, and the captured log lines for the message.
class CorePluginHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unloading comes first, so that the session and the plug-in folder are not changed
        // underneath a plug-in an earlier test may have left bound.
        CorePlugin_Deinit();
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(kFixtureDir);
        CorePlugin_SetUserInterface(&kUserInterface);
        s_User = USER_SCRIPT();
        s_Lines.clear();
        s_Flags.clear();
        LOG_SetConsoleSink(CaptureLog);
        // The test holds its own reference to the fixture plug-in, so its configuration
        // survives the host's loads and unloads.
        m_Fixture = dlopen(QFile::encodeName(kGoodPlugin).constData(), RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which is why TearDown checks the handle before closing it.
        ASSERT_NE(m_Fixture, nullptr) << dlerror();
        // Opening a library that is already loaded yields the same object with the same globals.
        // What is configured through these two pointers is therefore what the host meets when it
        // loads kGoodPlugin, and the counters read here are the ones its calls change.
        m_Configure = reinterpret_cast<TESTCORE_Configure_Fn>(dlsym(m_Fixture, "TESTCORE_Configure"));
        m_Counters = reinterpret_cast<TESTCORE_GetCounters_Fn>(dlsym(m_Fixture, "TESTCORE_GetCounters"));
        ASSERT_TRUE(m_Configure && m_Counters);
        Configure(TestCore_DefaultConfig());
    }

    void TearDown() override
    {
        // The host lets go of the plug-in while m_Fixture still holds the library open. The
        // interface and the sink are withdrawn as well, so neither keeps pointing at this
        // fixture's functions.
        CorePlugin_Deinit();
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QString());
        CorePlugin_SetUserInterface(nullptr);
        LOG_SetConsoleSink(nullptr);
        if (m_Fixture)
            dlclose(m_Fixture);
    }

    void Configure(const TESTCORE_CONFIG &config) { m_Configure(&config); }
    const TESTCORE_COUNTERS &Counters() { return *m_Counters(); }

    // QStringList::contains compares whole elements and respects case, so the text has to be the
    // complete log line; a part of it does not match.
    static bool Logged(const QString &text) { return s_Lines.contains(text); }
    static QString AllLines() { return s_Lines.join(QStringLiteral(" | ")); }

    // Nothing of a failed load survives.
    static void ExpectUnloaded()
    {
        EXPECT_FALSE(CorePlugin_IsActive());
        EXPECT_FALSE(Core::IsInitialized());
        EXPECT_EQ(Core::GetAPI(), nullptr);
        EXPECT_TRUE(CorePlugin_GetPath().isEmpty());
        // Without a plug-in the static information is not all zero: Core answers with an alignment
        // of 2 and instruction lengths of 1. These values belong to the unloaded state, and a
        // change to Core's defaults must be repeated here.
        EXPECT_EQ(Core::GetStaticInfo().InstAlign, 2u);
        EXPECT_EQ(Core::GetStaticInfo().MinInstLen, 1u);
        EXPECT_EQ(Core::GetStaticInfo().MaxInstLen, 1u);
        EXPECT_EQ(Core::GetRegReadList(), nullptr);
        EXPECT_EQ(Core::GetFrameRegSet(0), nullptr);
    }

    void *m_Fixture = nullptr;
    TESTCORE_Configure_Fn m_Configure = nullptr;
    TESTCORE_GetCounters_Fn m_Counters = nullptr;
};

TEST_F(CorePluginHostTest, RefusesBeforeLoadingWithTheCheckMessages)
{
    // No plug-in for family 4, nobody to ask.
    EXPECT_EQ(CorePlugin_Setup(0x04000001), CORE_SETUP_FAILED);
    EXPECT_TRUE(
        Logged("Project Warning: target core support plugin not specified and could not determine default."))
        << AllLines().toStdString();

    // A core ID of 0 has a message of its own, distinct from that of a known ID format whose
    // family has no plug-in.
    EXPECT_EQ(CorePlugin_Setup(0), CORE_SETUP_FAILED);
    EXPECT_TRUE(Logged("Project Warning: unknown target device specified.")) << AllLines().toStdString();

    // A project path replaces the search for a default, so the message must name exactly this
    // path.
    const QString missing = kFixtureDir + QStringLiteral("/libMissingCore.so");
    CorePlugin_SetProjectPath(missing);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
    EXPECT_TRUE(Logged(QStringLiteral("Project Warning: target core support plugin not found at ") + missing))
        << AllLines().toStdString();
    ExpectUnloaded();
}

TEST_F(CorePluginHostTest, MissingDefaultPluginIsNotFoundWhenNobodyIsAsked)
{
    // The folder exists but is empty, so the host can still build the default path for the ARM
    // core from folder and file name; only the file itself is absent. That gives "not found" with
    // the path, not "could not determine default".
    QTemporaryDir emptyDir;
    CorePlugin_SetPluginDir(emptyDir.path());
    EXPECT_EQ(CorePlugin_Setup(kArmCoreId), CORE_SETUP_FAILED);
    EXPECT_TRUE(Logged(QStringLiteral("Project Warning: target core support plugin not found at ") +
                       emptyDir.path() + QStringLiteral("/libQuorelARM.so")))
        << AllLines().toStdString();
    EXPECT_EQ(s_User.ChooseCalls, 0);
}

TEST_F(CorePluginHostTest, LibraryWithoutAnExportIsRefused)
{
    // This library exists and lies in the permitted folder, so neither the location nor a missing
    // file can be the cause of the refusal. The message has to name the absent export.
    CorePlugin_SetProjectPath(kNoNamePlugin);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
    EXPECT_TRUE(
        Logged("Invalid target core support plugin: required function 'CORE_PLUGIN_GetName' not found."))
        << AllLines().toStdString();
    ExpectUnloaded();
}

TEST_F(CorePluginHostTest, BadStaticInformationIsRefused)
{
    struct Case
    {
        const char *Message;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*Spoil)(TESTCORE_CONFIG &);
    };
    // Each row spoils one aspect of a valid default configuration, so the expected message can
    // only come from the check for that aspect. The index rows use 16 because the default plug-in
    // has 16 registers: 0 to 15 are valid and 16 is the first index outside. When the default
    // register count changes, these rows must follow.
    const Case cases[] = {
        {"Invalid minimum instruction length.",
         [](TESTCORE_CONFIG &c) {
             // Both lengths are non-zero here; it is the relation, a minimum of 4 above a maximum
             // of 2, that must be refused. The next row tests a minimum of zero with the same
             // message.
             c.StaticInfo.MinInstLen = 4;
             c.StaticInfo.MaxInstLen = 2;
         }},
        {"Invalid minimum instruction length.", [](TESTCORE_CONFIG &c) { c.StaticInfo.MinInstLen = 0; }},
        {"Invalid maximum mnemonic length", [](TESTCORE_CONFIG &c) { c.StaticInfo.MaxMnemonicLen = 0; }},
        {"Invalid instruction alignment", [](TESTCORE_CONFIG &c) { c.StaticInfo.InstAlign = 0; }},
        {"Invalid register count", [](TESTCORE_CONFIG &c) { c.StaticInfo.RegCount = 0; }},
        {"Invalid register count", [](TESTCORE_CONFIG &c) { c.StaticInfo.RegCount = 0x40000000; }},
        {"Invalid register size", [](TESTCORE_CONFIG &c) { c.StaticInfo.RegSize = 0; }},
        {"Warning: register sizes > 64 bit are not yet supported",
         [](TESTCORE_CONFIG &c) { c.StaticInfo.RegSize = 16; }},
        {"Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility.",
         [](TESTCORE_CONFIG &c) { c.StaticInfo.SPRegSize = 16; }},
        {"Warning: PC register is larger than 64 bit. This is not yet supported",
         [](TESTCORE_CONFIG &c) { c.StaticInfo.PCRegSize = 16; }},
        {"Invalid SP register index", [](TESTCORE_CONFIG &c) { c.StaticInfo.SPRegIndex = 16; }},
        {"Invalid PC register index", [](TESTCORE_CONFIG &c) { c.StaticInfo.PCRegIndex = 16; }},
        {"Invalid maximum unwindable register index",
         [](TESTCORE_CONFIG &c) { c.StaticInfo.MaxUnwindRegIndex = 16; }},
        {"Error reading static core information from plugin",
         [](TESTCORE_CONFIG &c) { c.StaticInfoResult = 1; }},
        {"Error reading static core information from plugin",
         [](TESTCORE_CONFIG &c) { c.OfferStaticInfo = 0; }},
        {"Target core support plugin initialization failed: plugin API function 'Init' returned error code 5",
         [](TESTCORE_CONFIG &c) { c.InitResult = 5; }},
        {"Target core support plugin initialization failed: plugin API is missing init function",
         [](TESTCORE_CONFIG &c) { c.OfferInit = 0; }},
        {"Target core support plugin initialization failed: incompatible plugin API",
         [](TESTCORE_CONFIG &c) { c.GetApiResult = 1; }},
        {"Target core support plugin initialization failed: incompatible debugger API",
         [](TESTCORE_CONFIG &c) { c.SetApiResult = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Message);
        // Starting again from the default keeps the damage of one row from reaching the next.
        TESTCORE_CONFIG config = TestCore_DefaultConfig();
        c.Spoil(config);
        Configure(config);
        // Some neighbouring rows expect the same text, for example "Invalid register count" twice.
        // Without clearing, a line left from the previous row would let the next one pass.
        s_Lines.clear();
        CorePlugin_SetProjectPath(kGoodPlugin);
        EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
        EXPECT_TRUE(Logged(QString::fromUtf8(c.Message))) << AllLines().toStdString();
        // Checked after every row because the refusals happen at different depths: some plug-ins
        // fail on their static information, others only when Init returns an error, and none may
        // leave anything bound.
        ExpectUnloaded();
    }
}

// The target caches (the existing device's) take their size from the core: the memory image's
// layout from the address size, its byte order from the data endianness, the register cache from
// the probe register count; a release frees them.
TEST_F(CorePluginHostTest, SizesTheTargetCachesByTheCore)
{
    CIdleDeviceCaches device;
    ASSERT_TRUE(device.IsTheExistingDevice());
    MEM_IMAGE *image = device.Image();
    REG_CACHE *regs = device.Regs();
    // Registration has to come before the first Setup, since it is the load that sizes the caches.
    TargetCaches_Register();
    struct Case
    {
        U32 AddrSize;
        U32 ProbeRegIndexCount;
        MEM_IMAGE_LAYOUT Layout;
    };
    // The probe register counts 128 and 300 differ from the plug-in's 16 core registers, so a
    // cache sized by the wrong count would be noticed. Two rows with different address sizes also
    // show that a second load sizes the caches afresh.
    const Case cases[] = {{4, 128, MEM_IMAGE_LAYOUT_32}, {8, 300, MEM_IMAGE_LAYOUT_64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.AddrSize);
        TESTCORE_CONFIG config = TestCore_DefaultConfig();
        config.StaticInfo.AddrSize = c.AddrSize;
        config.StaticInfo.ProbeRegIndexCount = c.ProbeRegIndexCount;
        Configure(config);
        CorePlugin_SetProjectPath(kGoodPlugin);
        ASSERT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
        EXPECT_EQ(MemImage_GetLayout(image), c.Layout);
        EXPECT_TRUE(MemImage_HasSpace(image, nullptr));
        EXPECT_FALSE(MemImage_IsBigEndian(image));
        EXPECT_TRUE(RegCache_IsEnabled(regs));
        EXPECT_EQ(RegCache_GetCount(regs), c.ProbeRegIndexCount);
        const U8 byte = 1;
        // Puts something into the image, so that the page count of 0 after the release proves the
        // contents were dropped and was not simply zero all along.
        EXPECT_EQ(MemImage_Write(image, nullptr, 0x20000000, 1, &byte, nullptr), 1);
        EXPECT_EQ(CorePlugin_Deinit(), 0);
        EXPECT_FALSE(RegCache_IsEnabled(regs));
        EXPECT_FALSE(MemImage_HasSpace(image, nullptr));
        EXPECT_EQ(MemImage_GetPageCount(image), 0u);
    }
    // The device is local to this test, so the caches are unregistered before it goes out of
    // scope.
    TargetCaches_Unregister();
}

TEST_F(CorePluginHostTest, LoadsBindsAndMapsRegisters)
{
    CorePlugin_SetProjectPath(kGoodPlugin);
    ASSERT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
    EXPECT_TRUE(CorePlugin_IsActive());
    EXPECT_EQ(CorePlugin_GetPath(), kGoodPlugin);
    EXPECT_TRUE(Logged(QStringLiteral("Target core support plugin loaded from ") + kGoodPlugin));
    EXPECT_EQ(Counters().InitCalls, 1);
    // Compares addresses: the plug-in must have been given the host's own service table.
    EXPECT_EQ(Counters().HostTable, CoreHost_GetTable());
    EXPECT_EQ(Counters().LastInit.CoreId, kTestCoreId);
    EXPECT_STREQ(Counters().LastInit.PluginPath, QFile::encodeName(kGoodPlugin).constData());
    // Only the base bits are required, because other bits depend on the user's preferences;
    // InitFlagsFollowThePreferences checks the exact values.
    EXPECT_EQ(Counters().LastInit.Flags & CORE_INIT_FLAGS_BASE, CORE_INIT_FLAGS_BASE);

    EXPECT_EQ(Core::GetStaticInfo().RegCount, 16u);
    // The fixture's probe indexes lie 100 above its core indexes, so 15 maps to 115 and back. The
    // lookups for 99 and 16 fall just outside either range and must give -1.
    EXPECT_EQ(Core::GetProbeRegIndex(15), 115);
    EXPECT_EQ(Core::GetCoreRegIndex(115), 15);
    EXPECT_EQ(Core::GetCoreRegIndex(99), -1);
    EXPECT_EQ(Core::GetProbeRegIndex(16), -1);
    ASSERT_NE(Core::GetRegReadList(), nullptr);
    EXPECT_EQ(Core::GetRegReadListSize(), 16u);
    ASSERT_NE(Core::GetCurrentRegSet(), nullptr);
    EXPECT_EQ(Core::GetCurrentRegSet()->Count, 16u);
    ASSERT_NE(Core::GetFrameRegSet(0), nullptr);
    EXPECT_EQ(Core::GetFrameRegSet(0)[0].Count, 16u);

    // The same library again: the plug-in's "nothing changed" is passed on.
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_UNCHANGED);
    // The second Setup went through the plug-in's re-initialisation; no new load took place.
    EXPECT_EQ(Counters().ReinitCalls, 1);
    // Reconfigured in place when the plug-in says so; a refusal turns into a reload.
    TESTCORE_CONFIG config = TestCore_DefaultConfig();
    // The result of re-initialisation selects the outcome: with 0 Setup reports RECONFIGURED, with
    // 2 it unloads and loads the library again.
    config.ReinitResult = 0;
    Configure(config);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_RECONFIGURED);
    config.ReinitResult = 2;
    Configure(config);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED);
    // The plug-in has been loaded twice in this test, yet 1 is expected: the count does not run on
    // from the first load across the Configure calls in between.
    EXPECT_EQ(Counters().InitCalls, 1);

    EXPECT_EQ(CorePlugin_Deinit(), 0);
    ExpectUnloaded();
    // With nothing loaded there is nothing to reconfigure, which is reported as -1.
    EXPECT_EQ(CorePlugin_Reconfigure(), -1);
}

TEST_F(CorePluginHostTest, ProjectPathOutsideThePluginFolderNeedsTheUser)
{
    // The fixture folder is no plug-in folder now.
    CorePlugin_SetPluginDir(kCorePluginDir);
    CorePlugin_SetProjectPath(kGoodPlugin);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
    // Init never ran, so the refusal came before the plug-in was put to work.
    EXPECT_EQ(Counters().InitCalls, 0);
    EXPECT_EQ(s_User.ConfirmCalls, 0); // not interactive: nobody is asked, nothing is loaded

    CorePlugin_SetInteractive(true);
    s_User.Allow = false;
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
    EXPECT_EQ(s_User.ConfirmCalls, 1);
    EXPECT_EQ(s_User.ConfirmedPath, kGoodPlugin);
    EXPECT_EQ(Counters().InitCalls, 0);

    // The earlier refusal is not remembered: the same path is asked about again, and this time the
    // answer lets it load.
    s_User.Allow = true;
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
    EXPECT_EQ(Counters().InitCalls, 1);
    // Allowed once is allowed for the session.
    CorePlugin_Deinit();
    s_User.Allow = false;
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED);
    // Two questions in total, one refused and one allowed. The load after Deinit asked nobody,
    // although the script would now have said no.
    EXPECT_EQ(s_User.ConfirmCalls, 2);
}

TEST_F(CorePluginHostTest, ProjectTheUserTrustedLoadsWithoutAsking)
{
    CorePlugin_SetPluginDir(kCorePluginDir);
    // The second argument marks the path as trusted by the user, which takes the place of the
    // confirmation even though the library lies outside the plug-in folder.
    CorePlugin_SetProjectPath(kGoodPlugin, true);
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
    EXPECT_EQ(s_User.ConfirmCalls, 0);
}

TEST_F(CorePluginHostTest, RelativePathIsNeverTakenFromTheCurrentFolder)
{
    // Making the fixture folder current means the bare file name would open from there. The old
    // folder is restored before the expectations, so a failed one cannot leave later tests in the
    // wrong folder.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(kFixtureDir));
    CorePlugin_SetInteractive(true);
    // The user would agree to anything, which shows that a relative path is refused outright and
    // that consent cannot override it.
    s_User.Allow = true;
    CorePlugin_SetProjectPath(QStringLiteral("libTestCoreGood.so"));
    const int result = CorePlugin_Setup(kTestCoreId);
    QDir::setCurrent(saved);
    EXPECT_EQ(result, CORE_SETUP_FAILED);
    EXPECT_EQ(Counters().InitCalls, 0);
    EXPECT_TRUE(
        Logged("Project Warning: target core support plugin path is not absolute: libTestCoreGood.so"))
        << AllLines().toStdString();
}

TEST_F(CorePluginHostTest, AsksForTheFileWhenTheDefaultIsMissing)
{
    QTemporaryDir emptyDir;
    CorePlugin_SetPluginDir(emptyDir.path());
    CorePlugin_SetInteractive(true);
    s_User.ChosenPath = kGoodPlugin;
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
    EXPECT_EQ(s_User.ChooseCalls, 1);
    EXPECT_EQ(s_User.ConfirmCalls, 0); // the user chose it
    EXPECT_EQ(s_User.Title, QStringLiteral("Project Warning"));
    EXPECT_EQ(s_User.Message,
              QStringLiteral("Telvo could not locate the target core support plugin for the selected "
                             "device.\nPlease specify the file location manually."));
    EXPECT_EQ(s_User.Icon, QStringLiteral("exclamation.png"));
    // The chosen file is kept as the project path, so the host has it for later setups.
    EXPECT_EQ(CorePlugin_GetProjectPath(), kGoodPlugin);

    // Cancelled: nothing to load.
    CorePlugin_Deinit();
    // Resetting the session drops the path chosen above; otherwise the next Setup would load it
    // without asking. Interactive mode is lost too and has to be switched on again.
    CorePlugin_ResetSession();
    CorePlugin_SetInteractive(true);
    s_User.ChosenPath.clear();
    EXPECT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_FAILED);
    EXPECT_TRUE(
        Logged("Project Warning: target core support plugin not specified and could not determine default."));
}

TEST_F(CorePluginHostTest, InitFlagsFollowThePreferences)
{
    SYS_VAR *names = SysVar_GetRow(PREF_DASM_REG_NAME_FORMAT);
    SYS_VAR *pseudo = SysVar_GetRow(PREF_SHOW_PSEUDO_INSTS);
    // The preferences are process-wide, so their values are saved here and written back at the
    // end.
    const U64 savedNames = SysVar_GetValue(names);
    const U64 savedPseudo = SysVar_GetValue(pseudo);
    SysVar_SetValue(names, 0, false);
    SysVar_SetValue(pseudo, 0, false);
    CorePlugin_SetProjectPath(kGoodPlugin);
    ASSERT_EQ(CorePlugin_Setup(kTestCoreId), CORE_SETUP_LOADED);
    // With both preferences at 0 the flags are 0x0A plus 0x04 and 0x20000, together 0x2000E. With
    // both at 1 the two extra bits disappear and 0x0A remains.
    EXPECT_EQ(Counters().LastInit.Flags, 0x0Au | 0x04u | 0x20000u);
    SysVar_SetValue(names, 1, false);
    SysVar_SetValue(pseudo, 1, false);
    // Reconfiguring hands the plug-in newly computed flags without a reload, as LastInit shows
    // afterwards.
    EXPECT_EQ(CorePlugin_Reconfigure(), 1);
    EXPECT_EQ(Counters().LastInit.Flags, 0x0Au);
    SysVar_SetValue(names, savedNames, false);
    SysVar_SetValue(pseudo, savedPseudo, false);
}

// The real plug-ins load from the plug-in folder, bind and answer their static information.
TEST_F(CorePluginHostTest, RealPluginsLoadAndAnswer)
{
    struct Case
    {
        int CoreId;
        const char *FileName;
        U32 SPRegIndex;
        U32 PCRegIndex;
    };
    // The indexes are the architectures' own: on ARM R13 is the stack pointer and R15 the program
    // counter, while on RISC-V x2 is the stack pointer and the PC takes index 32, after x0 to x31.
    const Case cases[] = {
        {kArmCoreId, "libQuorelARM.so", 13, 15},
        {kRiscvCoreId, "libQuorelRISCV.so", 2, 32},
    };
    // No project path is set in this test, so the host must derive the file name from the core ID
    // alone.
    CorePlugin_SetPluginDir(kCorePluginDir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.FileName);
        const QString path = kCorePluginDir + QLatin1Char('/') + QLatin1String(c.FileName);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        ASSERT_EQ(CorePlugin_Setup(c.CoreId), CORE_SETUP_LOADED) << AllLines().toStdString();
        EXPECT_EQ(CorePlugin_GetPath(), path);
        EXPECT_TRUE(Logged(QStringLiteral("Target core support plugin loaded from ") + path));
        const CORE_STATIC_INFO &info = Core::GetStaticInfo();
        EXPECT_EQ(info.AddrSize, 4u);
        EXPECT_EQ(info.InstAlign, 2u);
        EXPECT_EQ(info.SPRegIndex, c.SPRegIndex);
        EXPECT_EQ(info.PCRegIndex, c.PCRegIndex);
        const CORE_PLUGIN_API *api = Core::GetAPI();
        ASSERT_NE(api, nullptr);
        ASSERT_NE(api->GetProbeRegIndex, nullptr);
        // The plug-in is asked directly and its answer compared with Core's mapping in both
        // directions, so a mistake in the table Core builds cannot hide.
        const int pcProbe = api->GetProbeRegIndex(info.PCRegIndex);
        EXPECT_GE(pcProbe, 0);
        EXPECT_EQ(Core::GetProbeRegIndex(info.PCRegIndex), pcProbe);
        EXPECT_EQ(Core::GetCoreRegIndex(static_cast<U32>(pcProbe)), static_cast<int>(info.PCRegIndex));
        char name[CORE_NAME_TEXT_SIZE] = {};
        ASSERT_NE(api->GetCoreName, nullptr);
        api->GetCoreName(static_cast<U32>(c.CoreId), name, sizeof(name));
        EXPECT_GT(std::strlen(name), 0u);

        // Same core again: nothing to do.
        EXPECT_EQ(CorePlugin_Setup(c.CoreId), CORE_SETUP_UNCHANGED);
    }
    // Switching from RISC-V back to ARM reloads.
    EXPECT_EQ(CorePlugin_Setup(kArmCoreId), CORE_SETUP_LOADED);
    EXPECT_EQ(Core::GetStaticInfo().PCRegIndex, 15u);
}

} // namespace
