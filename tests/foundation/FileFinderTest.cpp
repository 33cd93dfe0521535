// File finder: macros, environment references, aliases, substitutes, searches by
// kind and the once-only log, in a temporary folder tree.
#include "foundation/FileFinder.h"
#include "foundation/AppEnv.h"
#include "foundation/Log.h"

#include "common/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <ostream>
#include <utility>
#include <vector>

// Readable QString values in failure messages.
static void PrintTo(const QString &text, std::ostream *stream)
{
    *stream << '"' << text.toStdString() << '"';
}

namespace {

QString g_projectDir;
QString g_programFile;
std::vector<std::pair<QString, MSG_FLAGS>> g_log;

QString ProjectDir()
{
    return g_projectDir;
}

QString ProgramFile()
{
    return g_programFile;
}

void CaptureLogWithFlags(const QString &text, MSG_FLAGS flags)
{
    g_log.emplace_back(text, flags);
}

class FileFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Root = QDir(m_Dir.path()).canonicalPath();
        g_projectDir.clear();
        g_programFile.clear();
        App::SetProjectQueries(ProjectDir, ProgramFile);
        m_Finder = CFileFinder::GetInstance();
        m_Finder->Reset();
        m_Finder->OnDelayTimerTimeout(); // the process-wide counters start from here
        g_log.clear();
        LOG_SetStdoutEnabled(false);
        LOG_SetConsoleSink(CaptureLogWithFlags);
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        App::SetProjectQueries(nullptr, nullptr);
        CFileFinder::SetSourcePathQueries(nullptr, nullptr);
        m_Finder->Reset();
    }

    // Creates a file (and its folders) below the temporary root; returns its full path.
    QString Make(const QString &relativePath)
    {
        const QString path = m_Root + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    QString Path(const QString &relativePath) const { return m_Root + QLatin1Char('/') + relativePath; }
    static std::vector<QString> LogTexts()
    {
        std::vector<QString> texts;
        for (const auto &entry : g_log)
            texts.push_back(entry.first);
        return texts;
    }

    QTemporaryDir m_Dir;
    QString m_Root;
    CFileFinder *m_Finder = nullptr;
};

TEST_F(FileFinderTest, ExistingRequestIsReturnedUntouched)
{
    const QString existing = Make(QStringLiteral("src/main.c"));
    const QString other = Make(QStringLiteral("other/main.c"));
    m_Finder->AddFileAlias(existing, other);
    m_Finder->AddPathSubstitute(m_Root + QStringLiteral("/src"), m_Root + QStringLiteral("/other"));
    EXPECT_EQ(m_Finder->ResolvePath(existing, true), existing);
    EXPECT_EQ(m_Finder->ResolvePath(QString(), true), QString());
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(m_Finder->GetResolvedSrcFileCount(), 0); // nothing recorded
}

TEST_F(FileFinderTest, MacrosIgnoreCaseWhileNamesDoNot)
{
    g_projectDir = m_Root;
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(projectdir)/a.c")), m_Root + QStringLiteral("/a.c"));
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(PROJECTDIR)/x/$(ProjectDir)")),
              m_Root + QStringLiteral("/x/") + m_Root);
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(installdir)")), App::GetInstallDir());
    EXPECT_EQ(CFileFinder::GetMacroValue(QStringLiteral("$(ProjectDir)")), m_Root);
    EXPECT_EQ(CFileFinder::GetMacroValue(QStringLiteral("$(projectdir)")), QString());
    EXPECT_EQ(CFileFinder::CollapsePath(m_Root + QStringLiteral("/src/a.c"), QStringLiteral("$(ProjectDir)")),
              QStringLiteral("$(ProjectDir)/src/a.c"));
    EXPECT_EQ(CFileFinder::CollapsePath(m_Root + QStringLiteral("/src/a.c"), QStringLiteral("$(projectdir)")),
              m_Root + QStringLiteral("/src/a.c"));
    EXPECT_EQ(CFileFinder::CollapsePath(QStringLiteral("/elsewhere/a.c"), QStringLiteral("$(ProjectDir)")),
              QStringLiteral("/elsewhere/a.c"));

    // Without a project the macro expands to nothing.
    g_projectDir.clear();
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(ProjectDir)/main.c")), QStringLiteral("/main.c"));
    // The program file's folder.
    g_programFile = m_Root + QStringLiteral("/out/app.elf");
    EXPECT_EQ(CFileFinder::ExpandPath(QStringLiteral("$(AppDir)/x.c")), m_Root + QStringLiteral("/out/x.c"));
}

TEST_F(FileFinderTest, EnvironmentReferences)
{
    setenv("TELVO_FINDER_TEST", "/opt/telvo", 1);
    setenv("TELVO_FINDER_LOOP", "%TELVO_FINDER_TEST%", 1);
    unsetenv("TELVO_FINDER_UNSET");
    const std::pair<const char *, const char *> cases[] = {
        {"$(TELVO_FINDER_TEST)/a.c", "/opt/telvo/a.c"},
        {"%TELVO_FINDER_TEST%/b/%TELVO_FINDER_TEST%", "/opt/telvo/b//opt/telvo"},
        {"$(TELVO_FINDER_UNSET)/a.c", "$(TELVO_FINDER_UNSET)/a.c"},
        {"%TELVO_FINDER_UNSET%/a/%TELVO_FINDER_TEST%", "%TELVO_FINDER_UNSET%/a//opt/telvo"},
        // A value that looks like a reference is not expanded again.
        {"$(TELVO_FINDER_LOOP)", "%TELVO_FINDER_TEST%"},
        {"plain/path.c", "plain/path.c"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(CFileFinder::ExpandPath(QString::fromLatin1(input)), QString::fromLatin1(expected))
            << input;
    unsetenv("TELVO_FINDER_TEST");
    unsetenv("TELVO_FINDER_LOOP");
}

TEST_F(FileFinderTest, AliasesMatchIgnoringCaseAndSeparators)
{
    const QString target = Make(QStringLiteral("new/main.c"));
    const QString second = Make(QStringLiteral("second/main.c"));
    m_Finder->AddFileAlias(QStringLiteral("C:\\Work\\Src\\Main.c"), target);
    // Same key ignoring case, later in key order: never used.
    m_Finder->AddFileAlias(QStringLiteral("c:\\work\\src\\main.c"), second);
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("c:/WORK/src/./main.c"), true), target);
    EXPECT_EQ(m_Finder->GetAliasOriginal(target.toUpper()), QStringLiteral("C:\\Work\\Src\\Main.c"));
    EXPECT_EQ(m_Finder->GetAliasOriginal(QStringLiteral("/none.c")), QStringLiteral("/none.c"));
    EXPECT_EQ(m_Finder->GetResolvedSrcFileCount(), 1);
}

TEST_F(FileFinderTest, SubstitutesApplyToSourcePathsInKeyOrder)
{
    const QString source = Make(QStringLiteral("tree/src/main.c"));
    Make(QStringLiteral("tree/doc/readme.txt"));
    // "/build_a" comes before "/build_b" in key order, so both apply in turn.
    m_Finder->AddPathSubstitute(QStringLiteral("C:\\Build_A"), QStringLiteral("c:/build_b"));
    m_Finder->AddPathSubstitute(QStringLiteral("c:/BUILD_B"), m_Root + QStringLiteral("/tree"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("c:\\build_a\\src\\main.c"), true), source);
    // Documents are no source files: no substitute, not found.
    const QString document = QStringLiteral("c:\\build_a\\doc\\readme.txt");
    EXPECT_EQ(m_Finder->ResolvePath(document, true), document);
    EXPECT_EQ(LogTexts(), std::vector<QString>{QStringLiteral("File not found: ") + document});
}

TEST_F(FileFinderTest, LibrariesAreListedIgnoringCaseAndNeverTakenFromTheWorkingFolder)
{
    const QString library = Make(QStringLiteral("plugins/foo.dll"));
    m_Finder->AddSearchPath(m_Root + QStringLiteral("/plugins"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("Foo.DLL"), true), library);
    EXPECT_EQ(LogTexts(),
              std::vector<QString>{QStringLiteral("File name resolved: \"Foo.DLL\" was found at \"") +
                                   library + QStringLiteral("\"")});

    // A library planted in the working folder is not found, neither directly, nor
    // through a relative search folder, nor as the retry under the platform extension.
    Make(QStringLiteral("work/planted.so"));
    Make(QStringLiteral("work/lib/inner.so"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_Root + QStringLiteral("/work")));
    m_Finder->AddSearchPath(QStringLiteral("lib"));
    g_log.clear();
    const QString planted = m_Finder->ResolveLibraryPath(QStringLiteral("planted.so"));
    const QString inner = m_Finder->ResolveLibraryPath(QStringLiteral("inner.so"));
    const QString noExtension = m_Finder->ResolveLibraryPath(QStringLiteral("planted"));
    QDir::setCurrent(previous);
    EXPECT_EQ(planted, QStringLiteral("planted.so"));
    EXPECT_EQ(inner, QStringLiteral("inner.so"));
    EXPECT_TRUE(QDir::isRelativePath(noExtension));

    // A library that resolves is logged with its full path, once.
    g_log.clear();
    EXPECT_EQ(m_Finder->ResolveLibraryPath(QStringLiteral("foo.dll")), library);
    EXPECT_EQ(m_Finder->ResolveLibraryPath(QStringLiteral("foo.dll")), library);
    EXPECT_EQ(LogTexts(),
              (std::vector<QString>{QStringLiteral("File name resolved: \"foo.dll\" was found at \"") +
                                        library + QStringLiteral("\""),
                                    QStringLiteral("Native library \"foo.dll\" resolved to \"") + library +
                                        QStringLiteral("\"")}));
}

TEST_F(FileFinderTest, MissingFilesAreLoggedOnce)
{
    // A missing x.dll is retried as x.so: the first attempt is silent, the retry logs once.
    EXPECT_EQ(m_Finder->ResolveLibraryPath(QStringLiteral("x.dll")), QStringLiteral("x.so"));
    EXPECT_EQ(m_Finder->ResolveLibraryPath(QStringLiteral("x.dll")), QStringLiteral("x.so"));
    // Under the platform's own extension both lookups use one name: nothing is logged.
    EXPECT_EQ(m_Finder->ResolveLibraryPath(QStringLiteral("y.so")), QStringLiteral("y.so"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("/no/such/manual.pdf"), true),
              QStringLiteral("/no/such/manual.pdf"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("/no/such/manual.pdf"), true),
              QStringLiteral("/no/such/manual.pdf"));
    EXPECT_EQ(LogTexts(), (std::vector<QString>{QStringLiteral("File not found: x.so"),
                                                QStringLiteral("File not found: /no/such/manual.pdf")}));
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].second & 0x7, MSG_KIND_ERROR);
    // After a reset the request is reported again.
    m_Finder->Reset();
    m_Finder->ResolvePath(QStringLiteral("/no/such/manual.pdf"), true);
    EXPECT_EQ(g_log.size(), 3u);
}

TEST_F(FileFinderTest, RootsProjectFolderAndSearchPaths)
{
    const QString inProject = Make(QStringLiteral("project/docs/guide.txt"));
    const QString inRoot = Make(QStringLiteral("root/docs/notes.txt"));
    const QString svd = Make(QStringLiteral("config/board.svd"));
    Make(QStringLiteral("config/board.xml"));
    g_projectDir = m_Root + QStringLiteral("/project");
    // A relative path found in the project folder: no log line.
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("docs/guide.txt"), true), inProject);
    EXPECT_TRUE(g_log.empty());
    // Found below a root path under another path: a warning.
    m_Finder->AddRootPath(m_Root + QStringLiteral("/root"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("docs/notes.txt"), true), inRoot);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].first, QStringLiteral("File path resolved: \"docs/notes.txt\" was found at \"") +
                                  inRoot + QStringLiteral("\""));
    EXPECT_EQ(g_log[0].second & 0x7, MSG_KIND_WARNING);
    // A relative root is placed below the project folder.
    const QString howTo = Make(QStringLiteral("project/manuals/howto.txt"));
    m_Finder->AddRootPath(QStringLiteral("manuals"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("howto.txt"), false), howTo);
    // A description file asked for as .xml is found as .svd first.
    m_Finder->AddSearchPath(m_Root + QStringLiteral("/config"));
    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("/elsewhere/board.xml"), true), svd);
}

TEST_F(FileFinderTest, SourceFilesComeFromTheProgramModelAndAreAnnounced)
{
    static QString listed;
    listed = Make(QStringLiteral("model/util.c"));
    CFileFinder::SetSourcePathQueries(
        [](const QString &name) { return name == "util.c" ? listed : QString(); }, nullptr);
    const QString found = Make(QStringLiteral("search/file5.c"));
    m_Finder->AddSearchPath(m_Root + QStringLiteral("/search"));

    std::vector<std::pair<QString, QString>> resolved;
    int statsChanged = 0;
    QObject context;
    QObject::connect(m_Finder, &CFileFinder::SrcFilePathResolved, &context,
                     [&](const QString &from, const QString &to) { resolved.emplace_back(from, to); });
    QObject::connect(m_Finder, &CFileFinder::SrcFileResStatsChanged, &context, [&] { ++statsChanged; });

    EXPECT_EQ(m_Finder->ResolvePath(QStringLiteral("util.c"), true), listed);
    // A burst of ten: the absolute ones go straight to the search by file name.
    for (int i = 0; i < 10; ++i)
        m_Finder->ResolvePath(QStringLiteral("/build/src/file%1.c").arg(i), true);
    EXPECT_TRUE(g_log.empty()); // source files are never logged
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[1], std::make_pair(QStringLiteral("/build/src/file5.c"), found));
    EXPECT_EQ(m_Finder->GetResolvedSrcFileCount(), 2);
    EXPECT_EQ(m_Finder->GetUnresolvedSrcFileCount(), 9);

    // One statistics signal for the burst, sent by the finder's half-second single-shot delay (its
    // one timer) and not during the burst itself. How long the delay takes in wall time is left to
    // the machine: the timer's setting is checked, the signal only waited for.
    const QList<QTimer *> timers = m_Finder->findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    QTimer *delay = timers.front();
    EXPECT_TRUE(delay->isSingleShot());
    EXPECT_EQ(delay->interval(), 500);
    EXPECT_TRUE(delay->isActive());
    EXPECT_EQ(statsChanged, 0);
    ASSERT_TRUE(WaitUntil([&] { return statsChanged > 0; }, 10000)) << "no statistics signal";
    // Nothing left to send a second one.
    EXPECT_FALSE(delay->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(statsChanged, 1);
    // A new rule empties the source-file sets.
    m_Finder->AddSearchPath(m_Root);
    EXPECT_EQ(m_Finder->GetResolvedSrcFileCount(), 0);
    EXPECT_EQ(m_Finder->GetUnresolvedSrcFileCount(), 0);
}

} // namespace
