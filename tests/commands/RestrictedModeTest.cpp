// Restricted mode: a project from a folder the user has not trusted selects its target as
// usual, while the commands that reach beyond it are refused before their handlers run.
#include "ScriptTestSupport.h"
#include "commands/script/TrustedFolders.h"
#include "common/EnvironmentVariable.h"
#include "common/MachineAddress.h"
#include "common/TempSettings.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/AppEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct TRUST_CASE
{
    const char *Statement; // "%1" is the project folder, "%2" a folder outside it
    int ActionId;
    bool RunsUntrusted;
    bool RunsTrusted;
};

const TRUST_CASE TrustCases[] = {
    {"Project.SetDevice(\"STM32F407VG\")", 129, true, true},
    {"File.Open(\"%1/prog.elf\")", 2, true, true},
    {"Target.SaveMemory(\"%1/mem.bin\", 0x20000000, 16)", 222, true, true},
    {"Target.SaveMemory(\"sub/mem.bin\", 0x20000000, 16)", 222, true, true},
    {"Project.SetHostIF(\"IP\", \"127.0.0.1:2331\")", 133, true, true},
    {"Project.SetHostIF(\"USB\", \"123456\")", 133, true, true},
    {"Project.ConfigSemihosting(\"AllowOpenWrite=0\")", 140, true, true},
    {"Project.SetCorePlugin(\"%1/libQuorelARM.so\")", 148, false, true},
    {"Project.SetOSPlugin(\"%1/rtos.js\")", 147, false, true},
    {"Exec.Command(\"SetAllowFlash 1\")", 234, false, true},
    {"Project.SetVortaScript(\"%1/probe.vortascript\")", 130, false, true},
    {"Target.SaveMemory(\"../x.bin\", 0x20000000, 16)", 222, false, true},
    {"Target.SaveMemory(\"%1/sub/../../x.bin\", 0x20000000, 16)", 222, false, true},
    {"Target.SaveMemory(\"%1/out/x.bin\", 0x20000000, 16)", 222, false, true},
    {"Target.SaveMemory(\"%1/dangling.bin\", 0x20000000, 16)", 222, false, true},
    {"Export.Trace(\"%2/trace.csv\", 100)", 237, false, true},
    {"Project.SetConsoleLogFile(\"%2/console.log\")", 156, false, true},
    {"Project.SetHostIF(\"IP\", \"192.168.1.20\")", 133, false, true},
    {"Project.SetHostIF(\"IP\", \"probe.example.com:19020\")", 133, false, true},
    {"Project.ConfigSemihosting(\"AllowOpenWrite=1\")", 140, false, true},
    {"Project.ConfigSemihosting(\"AllowOpenRead=1,AllowRemove=1\")", 140, false, true},
    {"Window.Show(\"Vorta Control Panel\")", 105, false, true},
    {"Window.Show(\"Registers\")", 105, true, true},
    {"Help.UserGuide()", 72, false, true},
    // Even trusted, probe script and probe log file stay inside the project's folder.
    {"Project.SetVortaScript(\"%2/probe.vortascript\")", 130, false, false},
    {"Project.SetVortaLogFile(\"../probe.log\")", 131, false, false},
    {"Project.SetVortaLogFile(\"%1/probe.log\")", 131, true, true},
};

class RestrictedModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_TRUE(m_Project.isValid() && m_Outside.isValid());
        m_ProjectDir = QFileInfo(m_Project.path()).canonicalFilePath();
        ASSERT_TRUE(QDir(m_ProjectDir).mkpath(QStringLiteral("sub")));
        ASSERT_TRUE(QFile::link(m_Outside.path(), m_ProjectDir + QStringLiteral("/out")));
        ASSERT_TRUE(QFile::link(m_Outside.path() + QStringLiteral("/target.bin"),
                                m_ProjectDir + QStringLiteral("/dangling.bin")));
        m_ProjectFile = m_ProjectDir + QStringLiteral("/board.vorproj");
        m_UserFile = m_ProjectFile + QStringLiteral(".user");
        ASSERT_TRUE(WriteBytes(m_UserFile, "OpenWindow=Registers, DockArea=2\n"));
    }

    // A project whose OnProjectLoad runs every statement of the table, in the project folder.
    QByteArray ProjectText() const
    {
        QString text = QStringLiteral("void OnProjectLoad (void) {\n");
        for (const TRUST_CASE &row : TrustCases)
            text += QStringLiteral("  %1;\n").arg(QString::fromLatin1(row.Statement)
                                                      .replace(QStringLiteral("%1"), m_ProjectDir)
                                                      .replace(QStringLiteral("%2"), m_Outside.path()));
        text += QStringLiteral("}\n");
        return text.toUtf8();
    }

    // Trusts the project folder ahead the way an administrator does: in Telvo.conf.
    void TrustInSettingsFile()
    {
        const QString conf = m_Settings.Path() + QStringLiteral("/Morvex/Telvo.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
        ASSERT_TRUE(WriteBytes(conf, "[Trust]\nFolders=" + m_Project.path().toUtf8() + "/\n"));
        CRegistry::Discard();
        ASSERT_EQ(CRegistry::Load(), 0);
    }

    // Loads and runs the project; checks which handlers ran and which calls were refused.
    void RunProject(bool trusted)
    {
        CScriptActions actions;
        for (const TRUST_CASE &row : TrustCases)
            actions.Record(row.ActionId);
        ASSERT_TRUE(WriteBytes(m_ProjectFile, ProjectText()));
        const QByteArray projectBytes = ReadBytes(m_ProjectFile);
        const QByteArray userBytes = ReadBytes(m_UserFile);
        CLogLines log;
        ASSERT_EQ(ProjScript_Load(m_ProjectFile), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
        EXPECT_EQ(RestrictedMode_IsTrusted(), trusted);
        EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        QHash<int, int> expectedRuns;
        int refusals = 0;
        for (const TRUST_CASE &row : TrustCases) {
            const bool runs = trusted ? row.RunsTrusted : row.RunsUntrusted;
            expectedRuns[row.ActionId] += runs ? 1 : 0;
            refusals += runs ? 0 : 1;
        }
        for (auto it = expectedRuns.cbegin(); it != expectedRuns.cend(); ++it)
            EXPECT_EQ(actions.Runs(it.key()), it.value()) << ACTION_GetName(it.key()).toStdString();
        const QStringList refused = log.Matching(QStringLiteral("refused in restricted mode"));
        EXPECT_EQ(refused.size(), refusals) << log.Lines().join('\n').toStdString();
        for (const TRUST_CASE &row : TrustCases) {
            if (!(trusted ? row.RunsTrusted : row.RunsUntrusted)) {
                EXPECT_FALSE(refused.filter(ACTION_GetName(row.ActionId) + QLatin1Char(':')).isEmpty())
                    << row.Statement;
            }
        }
        EXPECT_EQ(ReadBytes(m_ProjectFile), projectBytes);
        EXPECT_EQ(ReadBytes(m_UserFile), userBytes);
        EXPECT_TRUE(QDir(m_Outside.path()).entryList(QDir::Files).isEmpty());
    }

    CTempSettings m_Settings;
    QTemporaryDir m_Project;
    QTemporaryDir m_Outside;
    QString m_ProjectDir;
    QString m_ProjectFile;
    QString m_UserFile;
};

TEST_F(RestrictedModeTest, UntrustedFolderRunsRestricted)
{
    RunProject(false);
    EXPECT_TRUE(TrustedFolders_List().isEmpty());
}

TEST_F(RestrictedModeTest, FolderTrustedInTheSettingsFileRunsEverything)
{
    TrustInSettingsFile();
    RunProject(true);
}

TEST_F(RestrictedModeTest, TrustIsRememberedByCanonicalPath)
{
    const QString viaDots = m_ProjectDir + QStringLiteral("/sub/..");
    ASSERT_TRUE(TrustedFolders_Add(viaDots));
    EXPECT_EQ(TrustedFolders_List(), QStringList{m_ProjectDir});
    EXPECT_TRUE(TrustedFolders_IsTrusted(m_ProjectDir + QStringLiteral("/sub")));
    EXPECT_FALSE(TrustedFolders_IsTrusted(m_Outside.path()));
    // A folder linked into a trusted one is judged by where it really is.
    EXPECT_FALSE(TrustedFolders_IsTrusted(m_ProjectDir + QStringLiteral("/out")));
    EXPECT_FALSE(TrustedFolders_Add(m_ProjectDir + QStringLiteral("/missing")));
    TrustedFolders_Remove(m_ProjectDir);
    EXPECT_FALSE(TrustedFolders_IsTrusted(m_ProjectDir));
}

// Every command that writes a file decides its path here, the way the handlers read it: each
// spelling is expanded, anchored at the project's folder and resolved through its links before
// restricted mode judges it, and the handler writes to the path decided.
TEST_F(RestrictedModeTest, WritePathsAreDecidedOnTheirFinalForm)
{
    const QString outside = QFileInfo(m_Outside.path()).canonicalFilePath();
    const QString parent = QFileInfo(m_ProjectDir + QStringLiteral("/..")).canonicalFilePath();
    ASSERT_TRUE(WriteBytes(outside + QStringLiteral("/existing.bin"), "x"));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/existing.bin"), m_ProjectDir + QStringLiteral("/link.bin")));
    const CEnvironmentVariable home("HOME", outside.toUtf8());
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    const struct
    {
        const char *Argument; // "%O" the folder outside, "%1" the project's folder
        const char *Final;    // the path written ("" when it cannot be decided)
        bool Allowed;         // for a restricted script
    } cases[] = {
        {"a.bin", "%1/a.bin", true},
        {"sub/a.bin", "%1/sub/a.bin", true},
        {"sub/../a.bin", "%1/a.bin", true},
        {"%1/sub/a.bin", "%1/sub/a.bin", true},
        {"$(HOME)/a.bin", "%O/a.bin", false},
        {"%HOME%/a.bin", "%O/a.bin", false},
        {"../a.bin", "%P/a.bin", false},
        {"%O/a.bin", "%O/a.bin", false},
        {"out/a.bin", "%O/a.bin", false},
        {"sub/../out/a.bin", "%O/a.bin", false},
        {"link.bin", "%O/existing.bin", false},
        {"dangling.bin", "", false},
        {"missing/../../a.bin", "", false},
    };
    for (const auto &row : cases) {
        const auto fill = [&](const char *text) {
            return QString::fromLatin1(text)
                .replace(QStringLiteral("%O"), outside)
                .replace(QStringLiteral("%P"), parent)
                .replace(QStringLiteral("%1"), m_ProjectDir);
        };
        const QString argument = fill(row.Argument);
        // The user's own command (no script running) writes where the path leads.
        const RESTRICTED_WRITE_PATH decided = RestrictedMode_DecideWrite(222, argument);
        EXPECT_TRUE(decided.Refusal.isEmpty()) << row.Argument;
        if (*row.Final)
            EXPECT_EQ(decided.Path, fill(row.Final)) << row.Argument;
        // A restricted script only inside the project's folder.
        for (int id : {16, 122, 155, 222, 236, 237, 240})
            EXPECT_EQ(RestrictedMode_Check(id, {argument, argument}).isEmpty(), row.Allowed)
                << id << " " << row.Argument;
    }
    // Texts in quotes are judged as the handlers read them too: without the quotes.
    EXPECT_FALSE(RestrictedMode_Check(222, {QStringLiteral("\"$(HOME)/a.bin\"")}).isEmpty());
    EXPECT_FALSE(RestrictedMode_Check(140, {QStringLiteral("\"AllowOpenWrite=1\"")}).isEmpty());
    EXPECT_FALSE(RestrictedMode_Check(105, {QStringLiteral("\"Vorta Control Panel\"")}).isEmpty());
    EXPECT_TRUE(RestrictedMode_Check(222, {QStringLiteral("\"a.bin\"")}).isEmpty());
    RestrictedMode_SetProject(QString());
}

// Trust belongs to the folder the project opened from: saving it elsewhere neither gives nor takes
// it for the running project; opened from the new folder, that folder decides.
TEST_F(RestrictedModeTest, AProjectSavedElsewhereKeepsTheTrustItOpenedWith)
{
    QTemporaryDir trusted;
    ASSERT_TRUE(trusted.isValid());
    ASSERT_TRUE(TrustedFolders_Add(trusted.path()));
    ASSERT_TRUE(WriteBytes(m_ProjectFile, "void OnProjectLoad (void) {\n}\n"));
    ASSERT_EQ(ProjScript_Load(m_ProjectFile), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    const QString saved = trusted.path() + QStringLiteral("/copy.vorproj");
    ASSERT_EQ(ProjScript_WriteFile(saved, QString()), PROJSCRIPT_OK);
    EXPECT_EQ(ProjScript_GetFilePath(), saved);
    EXPECT_FALSE(RestrictedMode_IsTrusted());
    EXPECT_EQ(RestrictedMode_GetProjectDir(), QFileInfo(trusted.path()).canonicalFilePath());
    ASSERT_EQ(ProjScript_Load(saved), PROJSCRIPT_OK);
    EXPECT_TRUE(RestrictedMode_IsTrusted());
    ProjScript_Free();
    ProjScript_SetFilePath(QString());
}

TEST_F(RestrictedModeTest, PluginsLoadFromTheInstallOnly)
{
    QTemporaryDir plugins;
    ASSERT_TRUE(plugins.isValid());
    const QString pluginDir = QFileInfo(plugins.path()).canonicalFilePath();
    ASSERT_TRUE(WriteBytes(pluginDir + QStringLiteral("/libInstalled.so"), "ELF"));
    ASSERT_TRUE(WriteBytes(m_ProjectDir + QStringLiteral("/libShipped.so"), "ELF"));
    ASSERT_TRUE(QFile::link(m_ProjectDir + QStringLiteral("/libShipped.so"),
                            pluginDir + QStringLiteral("/libLinked.so")));
    CorePlugin_SetPluginDir(pluginDir);
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    const struct
    {
        const char *Path; // "%P" the plug-in folder, "%1" the project folder
        bool Allowed;
    } cases[] = {
        {"%P/libInstalled.so", true},     {"libInstalled.so", true},   {"", true},
        {"%1/libShipped.so", false},      {"libShipped.so", false},    {"%P/libLinked.so", false},
        {"%P/../libInstalled.so", false}, {"%P/libMissing.so", false},
    };
    for (const auto &row : cases) {
        const QString path = QString::fromLatin1(row.Path)
                                 .replace(QStringLiteral("%P"), pluginDir)
                                 .replace(QStringLiteral("%1"), m_ProjectDir);
        for (int id : {147, 148, 149})
            EXPECT_EQ(RestrictedMode_Check(id, {path}).isEmpty(), row.Allowed) << id << " " << row.Path;
    }
    // A trusted project hands its plug-in path on to the core plug-in host.
    TrustInSettingsFile();
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_TRUE(RestrictedMode_IsTrusted());
    RestrictedMode_SetCorePluginPath(m_ProjectDir + QStringLiteral("/libShipped.so"));
    EXPECT_EQ(CorePlugin_GetProjectPath(), m_ProjectDir + QStringLiteral("/libShipped.so"));
    CorePlugin_SetProjectPath(QString());
    CorePlugin_SetPluginDir(QString());
    RestrictedMode_SetProject(QString());
}

TEST_F(RestrictedModeTest, OnlyTheBuildTreesOwnExamplesAreTrustedByDefault)
{
    // The build tree's examples folder (made by the build) is trusted without being remembered.
    const QString buildExamples =
        QFileInfo(QStringLiteral(TELVO_TEST_BUILD_EXAMPLES_DIR)).canonicalFilePath();
    ASSERT_FALSE(buildExamples.isEmpty()) << TELVO_TEST_BUILD_EXAMPLES_DIR;
    EXPECT_TRUE(TrustedFolders_IsTrusted(buildExamples + QStringLiteral("/demo")));
    EXPECT_TRUE(TrustedFolders_List().isEmpty());
    // A folder named examples found by walking up from the executable's folder is not.
    const QString beside = App::GetInstallDir() + QStringLiteral("/../examples");
    const bool created = !QFileInfo::exists(beside);
    ASSERT_TRUE(QDir().mkpath(beside + QStringLiteral("/blinky")));
    const bool besideTrusted = TrustedFolders_IsTrusted(beside + QStringLiteral("/blinky"));
    if (created)
        QDir(beside).removeRecursively();
    EXPECT_FALSE(besideTrusted);
    EXPECT_FALSE(TrustedFolders_IsTrusted(m_ProjectDir));
}

TEST(RestrictedModeHelpers, LoopbackHosts)
{
    const struct
    {
        const char *Host;
        bool Loopback;
    } cases[] = {
        {"localhost", true},
        {"LOCALHOST:2331", true},
        {"127.0.0.1", true},
        {"127.1.2.3:19020", true},
        {"[::1]:2331", true},
        {"::1", true},
        {"127.0.0.256", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"localhost.evil.com", false},
        {"", false},
        {"127.0.0.1.example.com", false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(RestrictedMode_IsLoopbackHost(QLatin1String(row.Host)), row.Loopback) << row.Host;
}

TEST(RestrictedModeHelpers, GroupingTableIsSortedAndNamesScriptCommands)
{
    int count = 0;
    const RESTRICTED_ACTION *table = RestrictedMode_GetTable(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(ACTION_GetInfo(table[i].ActionId).Entry, nullptr) << table[i].ActionId;
        EXPECT_LT(table[i].PathArg, qMax(1, ACTION_GetParamCount(table[i].ActionId))) << table[i].ActionId;
        if (i > 0) {
            EXPECT_LT(table[i - 1].ActionId, table[i].ActionId);
        }
    }
}

// The host a probe settings file beside the project names: while a restricted project is held
// only this machine passes (as the number it resolved to); a trusted one keeps its text.
TEST_F(RestrictedModeTest, ProbeSettingsHostIsThisMachineOnlyForARestrictedProject)
{
    const QString remote = NonLoopbackAddress();
    ASSERT_FALSE(remote.isEmpty()) << "this machine has no IPv4 address besides loopback";
    struct PEER_ROW
    {
        std::string Host;
        bool Trusted;
        bool Passes;
        std::string Used; // the text the connection uses when it passes
    };
    const std::string remoteHost = remote.toStdString() + ":19020";
    const PEER_ROW rows[] = {
        {"127.0.0.1:19020", false, true, "127.0.0.1:19020"},
        {"127.0.0.2", false, true, "127.0.0.2"},
        {remoteHost, false, false, ""},
        {"[::1]:19020", false, true, "[::1]:19020"},
        {remoteHost, true, true, remoteHost},
    };
    for (const PEER_ROW &row : rows) {
        SCOPED_TRACE(row.Host + (row.Trusted ? " trusted" : " restricted"));
        if (row.Trusted)
            ASSERT_TRUE(TrustedFolders_Add(m_ProjectDir));
        RestrictedMode_SetProject(m_ProjectFile);
        std::string used;
        EXPECT_EQ(RestrictedMode_DecideProjectPeer(row.Host, &used), row.Passes);
        if (row.Passes)
            EXPECT_EQ(used, row.Used);
        RestrictedMode_SetProject(QString());
    }
}

// A file a restricted script's command writes by name is placed through the gateway: a folder
// of the project swapped for a link outside between the write and the placing, or a hard link
// shipped at the name, leaves the outside as it was.
TEST_F(RestrictedModeTest, StagedWritesArePlacedInsideTheFolderOnly)
{
    RestrictedMode_SetProject(m_ProjectFile);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    ASSERT_TRUE(WriteBytes(m_Outside.path() + QStringLiteral("/shared.bin"), "outside\n"));
    ASSERT_EQ(::link(QFile::encodeName(m_Outside.path() + QStringLiteral("/shared.bin")).constData(),
                     QFile::encodeName(m_ProjectDir + QStringLiteral("/hard.bin")).constData()),
              0);
    struct STAGED_ROW
    {
        const char *Name;
        const char *Relative; // where the command decided to write, in the project's folder
        bool SwapFolder;      // "sub" becomes a link to the outside folder before the placing
        bool Placed;
    };
    const STAGED_ROW rows[] = {
        {"a plain file", "sub/plain.bin", false, true},
        {"a hard link to a file outside", "hard.bin", false, true},
        {"a folder swapped for a link", "sub/swapped.bin", true, false},
    };
    for (const STAGED_ROW &row : rows) {
        SCOPED_TRACE(row.Name);
        RESTRICTED_WRITE_PATH decision;
        decision.Path = m_ProjectDir + QLatin1Char('/') + QLatin1String(row.Relative);
        decision.Confined = true;
        CRestrictedStagedWrite staged(decision);
        ASSERT_FALSE(staged.WriterPath().isEmpty());
        EXPECT_FALSE(staged.WriterPath().startsWith(m_ProjectDir));
        EXPECT_TRUE(RestrictedMode_IsStagedPath(staged.WriterPath()));
        ASSERT_TRUE(WriteBytes(staged.WriterPath(), "written\n"));
        if (row.SwapFolder) {
            ASSERT_TRUE(QDir(m_ProjectDir).rename(QStringLiteral("sub"), QStringLiteral("sub-old")));
            ASSERT_TRUE(QFile::link(m_Outside.path(), m_ProjectDir + QStringLiteral("/sub")));
        }
        QString reason;
        EXPECT_EQ(staged.Commit(-1, &reason), row.Placed) << reason.toStdString();
        EXPECT_EQ(QFileInfo::exists(m_Outside.path() + QStringLiteral("/swapped.bin")), false);
        if (row.Placed) {
            QFile placed(decision.Path);
            ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
            EXPECT_EQ(placed.readAll(), "written\n");
        }
        QFile outside(m_Outside.path() + QStringLiteral("/shared.bin"));
        ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
        EXPECT_EQ(outside.readAll(), "outside\n");
    }
    RestrictedMode_SetProject(QString());
}

} // namespace
