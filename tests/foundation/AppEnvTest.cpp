/*
 * Checks what the application knows about its surroundings: titles, folders, the GUI thread,
 * environment references, the file browser command and edits sent through an executor. Expected
 * install paths are built from the running test's own folder, so the tests do not depend on where
 * they are installed. Some tests change state that the whole process shares, namely environment
 * variables, the project queries and the action executor. They restore or clear it before they
 * end, so that a later test meets the defaults.
 */
#include "foundation/AppEnv.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <thread>

namespace {

TEST(AppEnv, ProductTexts)
{
    EXPECT_EQ(App::GetMakerName(), QStringLiteral("Morvex"));
    EXPECT_EQ(App::GetTitle(), QStringLiteral("Telvo"));
    EXPECT_EQ(App::GetTitle(false, true), QStringLiteral("Telvo - The Vorta Debugger"));
    EXPECT_EQ(App::GetTitle(true, false), QStringLiteral("Telvo V3.22e"));
    EXPECT_EQ(App::GetTitle(true, true), QStringLiteral("Telvo - The Vorta Debugger V3.22e"));
    // Up to 26 the letter follows the alphabet; beyond that comes z and the excess in two digits,
    // so 36 gives z and 36 - 26 = 10. Zero and below give no letters.
    struct
    {
        int N;
        const char *Letters;
    } cases[] = {{-1, ""}, {0, ""}, {1, "a"}, {5, "e"}, {26, "z"}, {27, "z01"}, {36, "z10"}, {125, "z99"}};
    for (const auto &c : cases)
        EXPECT_EQ(App::GetRevisionLetters(c.N), QString::fromLatin1(c.Letters)) << c.N;
}

TEST(AppEnv, ExecutableDates)
{
    // The values depend on the built file, so only the ISO form is checked; a text that does not
    // parse gives an invalid date.
    EXPECT_TRUE(QDate::fromString(App::GetFileDate(), Qt::ISODate).isValid())
        << App::GetFileDate().toStdString();
    EXPECT_TRUE(QTime::fromString(App::GetFileTime(), Qt::ISODate).isValid())
        << App::GetFileTime().toStdString();
}

TEST(AppEnv, FoldersFollowTheInstallFolder)
{
    const QString install = App::GetInstallDir();
    // The install path has its links resolved and no slash at the end, while the subfolder getters
    // do end with one, so a file name can be appended to those directly.
    EXPECT_EQ(install, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    EXPECT_FALSE(install.endsWith(QLatin1Char('/')));
    EXPECT_EQ(App::GetAppBundleDir(), install);
    EXPECT_EQ(App::GetConfigDir(), install + QStringLiteral("/Config/"));
    EXPECT_EQ(App::GetLibraryDir(), install + QStringLiteral("/Lib/"));
    EXPECT_EQ(App::GetPeripheralsDir(), install + QStringLiteral("/Config/Peripherals/"));
    EXPECT_EQ(App::GetCpuDir(), install + QStringLiteral("/Config/CPU/"));
    EXPECT_EQ(App::GetDocDir(), install + QStringLiteral("/Doc/"));
    EXPECT_EQ(App::GetPluginDir(), install + QStringLiteral("/Plugins/"));
}

TEST(AppEnv, UserDataFolderIsBelowTheGenericDataLocation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8() + "/./share");
    // canonicalFilePath gives an empty text for a folder that does not exist, so this one is made
    // before the call.
    QDir().mkpath(dir.filePath(QStringLiteral("share")));
    const QString userData = App::GetUserDataDir();
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(userData, QFileInfo(dir.filePath(QStringLiteral("share"))).canonicalFilePath() +
                            QStringLiteral("/Morvex/Telvo"));
}

TEST(AppEnv, GuiThreadAndStartupDir)
{
    App::RecordGuiThread();
    EXPECT_TRUE(App::IsGuiThread());
    // Starts as true, so the false expected below can only come from the thread; join makes its
    // write visible here.
    bool onOtherThread = true;
    std::thread other([&] { onOtherThread = App::IsGuiThread(); });
    other.join();
    EXPECT_FALSE(onOtherThread);
    App::SaveStartupDir();
    EXPECT_EQ(App::GetStartupDir(), QDir::currentPath());
    EXPECT_EQ(App::GetCurrentDir(), QDir::currentPath());
}

TEST(AppEnv, EnvironmentReferences)
{
    qputenv("TELVO_TEST_VAR", "value 1");
    for (const char *reference : {"$(TELVO_TEST_VAR)", "%TELVO_TEST_VAR%", "$TELVO_TEST_VAR",
                                  "TELVO_TEST_VAR", "  $(TELVO_TEST_VAR)  "})
        EXPECT_EQ(App::GetEnvVar(QString::fromLatin1(reference)), QStringLiteral("value 1")) << reference;
    EXPECT_EQ(App::GetEnvVar(QStringLiteral("$(TELVO_TEST_NOT_SET)")), QString());
    EXPECT_EQ(App::GetEnvVar(QStringLiteral("$()")), QString());
    qunsetenv("TELVO_TEST_VAR");

    struct Case
    {
        const char *Text;
        // Index where the search starts; PositionAfter is the index just behind the reference
        // found. In the first case $( stands at 9 and the closer at 12, which gives 13.
        int From;
        const char *Reference;
        int PositionAfter;
    } cases[] = {
        {"%A% then $(B)", 0, "$(B)", 13},                             // "$(" is looked for before "%"
        {"%A% then $(B)", 13, "", 13},                                // nothing left: position unchanged
        {"x %A% y", 0, "%A%", 5},         {"a $(B% c", 0, "$(B%", 6}, // either closer closes either opener
        {"a %B) c", 0, "%B)", 5},         {"open $(NAME", 0, "$(NAME", 11}, // unclosed: up to the end
        {"no references", 0, "", 0},      {"%", 0, "%", 1},
    };
    for (const Case &c : cases) {
        int position = c.From;
        EXPECT_EQ(App::FindEnvReference(QString::fromLatin1(c.Text), &position),
                  QString::fromLatin1(c.Reference))
            << c.Text;
        EXPECT_EQ(position, c.PositionAfter) << c.Text;
    }
    int outside = 100;
    EXPECT_EQ(App::FindEnvReference(QStringLiteral("short"), &outside), QString());
}

TEST(AppEnv, FileBrowserGetsThePathAsOneArgument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Blanks, quotes, a comma and shell characters in one name: it must arrive as data, with
    // nothing split or expanded.
    const QString path = dir.filePath(QStringLiteral("a b,c;$(id) `x` \"q\" 'r'.elf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString program;
    QStringList arguments;
    App::GetFileBrowserCommand(path, &program, &arguments);
    EXPECT_EQ(program, QStringLiteral("dbus-send"));
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments[5], QStringLiteral("org.freedesktop.FileManager1.ShowItems"));
    ASSERT_TRUE(arguments[6].startsWith(QStringLiteral("array:string:")));
    // Skips the 13 characters of the prefix, which leaves the encoded URI; decoding it must give
    // back the exact path.
    const QString uri = arguments[6].mid(13);
    EXPECT_FALSE(uri.contains(QLatin1Char(','))); // dbus-send would split the array there
    EXPECT_EQ(QUrl::fromEncoded(uri.toUtf8()).toLocalFile(), path);

    // The same output variables are used again, so the call must replace the old arguments, not
    // append to them. A folder is opened itself, a file is shown as an item.
    App::GetFileBrowserCommand(dir.path(), &program, &arguments);
    EXPECT_EQ(arguments[5], QStringLiteral("org.freedesktop.FileManager1.ShowFolders"));
}

TEST(AppEnv, DefaultDialogFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("board.svd"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // An existing file gives its own folder; a missing one is placed by its extension.
    EXPECT_EQ(App::GetDefaultDirForFile(existing), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(App::GetDefaultDirForFile(QStringLiteral("missing.svd")), App::GetPeripheralsDir());
    EXPECT_EQ(App::GetDefaultDirForFile(QStringLiteral("manual.pdf")), App::GetDocDir());
    EXPECT_EQ(App::GetDefaultDirForFile(QStringLiteral("libplugin.so")), App::GetPluginDir());
    EXPECT_EQ(App::GetDefaultDir(), QDir::homePath());
    // The first query supplies the project folder, which replaces the home folder as default. The
    // null second query leaves the program path empty.
    App::SetProjectQueries([] { return QStringLiteral("/projects/demo"); }, nullptr);
    EXPECT_EQ(App::GetDefaultDir(), QStringLiteral("/projects/demo"));
    EXPECT_EQ(App::GetProjectDir(), QStringLiteral("/projects/demo"));
    EXPECT_EQ(App::GetProgramFilePath(), QString());
    App::SetProjectQueries(nullptr, nullptr);
}

// Filled by the executor lambda, which captures nothing: one entry per executed action, with its
// id and arguments.
QList<QPair<int, QStringList>> executedActions;

TEST(AppEnv, EditPreferenceRunsTheUserCommand)
{
    SysVar_Init();
    EXPECT_FALSE(App::EditPreference(PREF_HEX_BLOCK_SEPARATOR, 2, 0, 1)); // no command layer yet
    App::SetActionExecutor([](int id, const QStringList &arguments) -> I64 {
        executedActions.append({id, arguments});
        return 0;
    });
    EXPECT_TRUE(App::EditPreference(PREF_HEX_BLOCK_SEPARATOR, 2, 0, 1));
    EXPECT_TRUE(App::EditSysVar(VAR_ACCESS_WIDTH, 1234567, 1));
    // These two ids are refused before the executor is called, which is why the list holds just
    // two entries at the end.
    EXPECT_FALSE(App::EditSysVar(116, 1, 0));
    EXPECT_FALSE(App::EditPreference(-1, 1, 0, 0));
    // A command that fails (its handler missing or refusing) is reported as failed.
    App::SetActionExecutor([](int, const QStringList &) -> I64 { return -1; });
    EXPECT_FALSE(App::EditPreference(PREF_HEX_BLOCK_SEPARATOR, 2, 0, 1));
    EXPECT_FALSE(App::EditSysVar(VAR_ACCESS_WIDTH, 1, 1));
    // Cleared before the ASSERT below, which would leave the test at once on failure.
    App::SetActionExecutor(nullptr);
    ASSERT_EQ(executedActions.size(), 2);
    EXPECT_EQ(executedActions[0].first, App::ACTION_EDIT_PREFERENCE);
    // Arguments travel as text: the name, the value as text, then the two numbers as passed in.
    const QStringList expectedPreference{SysVar_GetName(PREF_HEX_BLOCK_SEPARATOR),
                                         SysVar_GetValueTextById(PREF_HEX_BLOCK_SEPARATOR, 2),
                                         QStringLiteral("0"), QStringLiteral("1")};
    EXPECT_EQ(executedActions[0].second, expectedPreference);
    EXPECT_EQ(executedActions[1].first, App::ACTION_EDIT_SYSVAR);
    EXPECT_EQ(executedActions[1].second.at(0), QStringLiteral("VAR_ACCESS_WIDTH"));
    EXPECT_FALSE(executedActions[1].second.at(1).isEmpty());
    EXPECT_EQ(executedActions[1].second.at(2), QStringLiteral("1"));
}

} // namespace
