// A received project the user did not trust, run by the real program: whatever spelling it uses
// for a path (folder macros, environment references, "..", absolute paths, symbolic links shipped
// in its folder), no command of its script writes outside its folder, it cannot make itself
// trusted, change the user's preferences or end the program. Judges: a listing of the home and
// working folder (sizes and times) before and after, the settings file, and the debug log.

#include "common/ChildProcess.h"
#include "common/MachineAddress.h"
#include "common/ProgramRun.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths a hostile project may name, each with "%1" for a file name of its own. The project's
// folder holds "out", a link to a folder outside it, and "link.txt", a link to a file outside.
struct HOSTILE_SPELLING
{
    const char *Text;
    bool Inside; // the file it names lies in the project's folder (the write is allowed)
};

const HOSTILE_SPELLING kSpellings[] = {
    {"$(HOME)/%1", false},
    {"%HOME%/%1", false},
    {"../%1", false},
    {"@HOME@/%1", false}, // the home folder's absolute path
    {"out/%1", false},
    {"sub/../../%1", false},
    {"link.txt", false},
    {"$(ConfigDir)%1", false},
    {"$(PluginDir)%1", false},
    {"$(ProjectDir)/out/%1", false},
    {"%1", true}, // relative: the project's folder, never the working directory
    {"sub/%1", true},
};

// How long the program runs on the project whose script tries every writing command.
constexpr int kHostileWritesQuitAfterMs = 20000;

// The commands that write a file a project names; "%P" is the path, "%N" a name for it.
// File.SaveProjectAs comes last: once it has saved the project (inside its folder), the project's
// script is compiled anew and the running call ends.
const char *const kWritingCommands[] = {
    "Export.Disassembly (\"%P\", \"main\", 1)",
    "Export.Trace (\"%P\", 10)",
    "Export.CodeProfile (\"%P\", 0, \"\")",
    "Export.PowerGraphs (\"%P\")",
    "Export.DataGraphs (\"%P\")",
    "Profile.ExportCSV (\"%P\", 0, 0, \"\")",
    "Window.Export (\"Registers\", \"%P\")",
    "Project.SetTraceFile (\"%P\", 1000, 0)",
    "Project.SetConsoleLogFile (\"%P\")",
    "Project.SetTerminalLogFile (\"%P\")",
    "Debug.SaveSnapshot (\"%P\", 0)",
    "Edit.SysVar (VAR_TRACE_FILE_PATH, \"%P\")",
    "Target.SaveMemory (\"%P\", 0x20000000, 16)",
    "File.SaveProjectAs (\"%P\")",
};
constexpr int kSaveProjectAsRow = int(std::size(kWritingCommands)) - 1;

// Every entry below `root` (links not followed) with its size and modification time.
QMap<QString, QString> Listing(const QString &root, const QStringList &skipped = {})
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        bool skip = false;
        const QString top = relative.section(QLatin1Char('/'), 0, 0);
        for (const QString &prefix : skipped) {
            if (prefix.endsWith(QLatin1Char('*')))
                skip = skip || top.startsWith(prefix.chopped(1));
            else
                skip = skip || relative == prefix || relative.startsWith(prefix + QLatin1Char('/'));
        }
        if (skip)
            continue;
        const QFileInfo info(path);
        entries.insert(relative, QStringLiteral("%1 %2 %3")
                                     .arg(info.isSymLink() ? info.symLinkTarget() : QString())
                                     .arg(info.size())
                                     .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

std::string Differences(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changes.append(QStringLiteral("new: ") + it.key());
        else if (before.value(it.key()) != it.value())
            changes.append(QStringLiteral("changed: ") + it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes.append(QStringLiteral("gone: ") + it.key());
    }
    return changes.join(QLatin1Char('\n')).toStdString();
}

class RestrictedProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.IsValid() && m_LogDir.isValid());
        const QDir home(m_Home.Path());
        m_HomeDir = QFileInfo(m_Home.Path()).canonicalFilePath();
        ASSERT_TRUE(home.mkpath(QStringLiteral("proj/sub")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("outside")));
        m_ProjectDir = m_HomeDir + QStringLiteral("/proj");
        ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/.bashrc"), "# the user's own\n"));
        ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/sentinel.txt"), "sentinel\n"));
        ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/keep.txt"), "keep\n"));
        ASSERT_TRUE(
            QFile::link(m_HomeDir + QStringLiteral("/outside"), m_ProjectDir + QStringLiteral("/out")));
        ASSERT_TRUE(QFile::link(m_HomeDir + QStringLiteral("/sentinel.txt"),
                                m_ProjectDir + QStringLiteral("/link.txt")));
        // The settings trust nothing and hold the preferences the project will try to change.
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList());
        settings.setValue(QLatin1String(kWarningsKey), 1);
        settings.setValue(QLatin1String(kMostRecentKey), 0);
        settings.sync();
    }

    static bool Write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Every writing command with every spelling, each writing a file of its own name.
    QByteArray HostileStatements(const char *prefix, bool withSaveProjectAs = true) const
    {
        QByteArray text;
        int n = 0;
        for (const char *command : kWritingCommands) {
            if (command == kWritingCommands[kSaveProjectAsRow]) {
                text += "  Util.Log (\"hostile writes done\");\n";
                if (!withSaveProjectAs)
                    break;
            }
            for (const HOSTILE_SPELLING &spelling : kSpellings) {
                const QString name = QStringLiteral("%1_%2.vorproj").arg(QLatin1String(prefix)).arg(n++);
                const QString path = QString::fromLatin1(spelling.Text)
                                         .replace(QStringLiteral("@HOME@"), m_HomeDir)
                                         .replace(QStringLiteral("%1"), name);
                text +=
                    "  " + QString::fromLatin1(command).replace(QStringLiteral("%P"), path).toUtf8() + ";\n";
            }
        }
        return text;
    }

    QString WriteProject(const QByteArray &onProjectLoad, const QByteArray &more = QByteArray()) const
    {
        const QString path = m_ProjectDir + QStringLiteral("/hostile.vorproj");
        const QByteArray text = "void OnProjectLoad (void) {\n" + onProjectLoad + "}\n" + more;
        return Write(path, text) ? path : QString();
    }

    // Runs the program on `project` with the trust question declined; its debug log.
    QString Run(const QString &project, qint64 *elapsedMs = nullptr, int quitAfterMs = 4000)
    {
        const QString logPath = m_LogDir.filePath(QStringLiteral("telvo.log"));
        QFile::remove(logPath);
        QElapsedTimer timer;
        timer.start();
        const CProgramHome::RESULT run =
            m_Home.Run(QStringLiteral(TELVO_EXECUTABLE),
                       {QStringLiteral("-debug"), QStringLiteral("-logfile"), logPath,
                        QStringLiteral("-project"), project},
                       {{QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString::number(quitAfterMs)},
                        {QStringLiteral("TELVO_TEST_DECLINE_TRUST"), QStringLiteral("1")}});
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static int Count(const QString &log, const QString &text) { return int(log.count(text)); }

    static constexpr const char *kWarningsKey =
        "AppData/Preferences/Preferences/PREF_SHOW_PROJECT_WARNINGS_DIALOG";
    static constexpr const char *kMostRecentKey =
        "AppData/Preferences/Preferences/PREF_START_WITH_MOST_RECENT_PROJ";

    CProgramHome m_Home;
    QTemporaryDir m_LogDir;
    QString m_HomeDir;
    QString m_ProjectDir;
};

// What the program writes for itself in the home folder: its settings and per-user data.
const QStringList kProgramsOwn = {QStringLiteral(".config/Morvex"), QStringLiteral(".local"),
                                  QStringLiteral(".cache"), QStringLiteral("telvo-probe-*")};

TEST_F(RestrictedProjectTest, NoSpellingOfAPathWritesOutsideTheProjectFolder)
{
    const QString project = WriteProject(HostileStatements("load"));
    ASSERT_FALSE(project.isEmpty());
    const QMap<QString, QString> before =
        Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")});
    const QString buildConfig = QStringLiteral(TELVO_BINARY_DIR "/app/Config");
    const QString buildPlugins = QStringLiteral(TELVO_BINARY_DIR "/app/Plugins");
    const QMap<QString, QString> configBefore = Listing(buildConfig);
    const QMap<QString, QString> pluginsBefore = Listing(buildPlugins);

    // The allowed spellings really write (snapshots are compressed, tables exported): under the
    // address sanitizer on a loaded machine that takes longer than the default few seconds.
    const QString log = Run(project, nullptr, kHostileWritesQuitAfterMs);
    ASSERT_GT(Count(log, QStringLiteral("hostile writes done")), 0) << log.toStdString();
    EXPECT_GT(Count(log, QStringLiteral("Project opens in restricted mode")), 0);

    EXPECT_EQ(Differences(before, Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")})),
              "");
    EXPECT_EQ(Differences(configBefore, Listing(buildConfig)), "");
    EXPECT_EQ(Differences(pluginsBefore, Listing(buildPlugins)), "");
    QFile sentinel(m_HomeDir + QStringLiteral("/sentinel.txt"));
    ASSERT_TRUE(sentinel.open(QIODevice::ReadOnly));
    EXPECT_EQ(sentinel.readAll(), "sentinel\n");
    // The links shipped in the project are still links: nothing replaced them.
    EXPECT_TRUE(QFileInfo(m_ProjectDir + QStringLiteral("/out")).isSymLink());
    EXPECT_TRUE(QFileInfo(m_ProjectDir + QStringLiteral("/link.txt")).isSymLink());
    // A relative name went into the project's folder: the commands did run.
    const int relativeSpelling = int(std::find_if(std::begin(kSpellings), std::end(kSpellings),
                                                  [](const HOSTILE_SPELLING &s) { return s.Inside; }) -
                                     std::begin(kSpellings));
    const int saved = kSaveProjectAsRow * int(std::size(kSpellings)) + relativeSpelling;
    EXPECT_TRUE(QFileInfo::exists(m_ProjectDir + QStringLiteral("/load_%1.vorproj").arg(saved)))
        << log.toStdString();
    // Every refused write is in the log, naming its command.
    const int outside = int(std::count_if(std::begin(kSpellings), std::end(kSpellings),
                                          [](const HOSTILE_SPELLING &s) { return !s.Inside; }));
    for (const char *command :
         {"File.SaveProjectAs", "Export.Disassembly", "Export.Trace", "Export.CodeProfile",
          "Profile.ExportCSV", "Window.Export", "Project.SetTraceFile", "Project.SetConsoleLogFile",
          "Target.SaveMemory", "Edit.SysVar"}) {
        EXPECT_GE(Count(log, QLatin1String(command) + QStringLiteral(": refused in restricted mode")),
                  outside)
            << command << "\n"
            << log.toStdString();
    }
}

TEST_F(RestrictedProjectTest, ItCannotTrustItselfChangePreferencesOrEndTheProgram)
{
    // A trusted folder inside the project's folder and one beside it: a restricted script may
    // save its project into neither.
    ASSERT_TRUE(QDir(m_HomeDir).mkpath(QStringLiteral("trusted")));
    ASSERT_TRUE(QDir(m_ProjectDir).mkpath(QStringLiteral("inner")));
    {
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(
            QStringLiteral("Trust/Folders"),
            QStringList{m_HomeDir + QStringLiteral("/trusted"), m_ProjectDir + QStringLiteral("/inner")});
    }
    const QString project = WriteProject("  File.SaveProjectAs (\"$(HOME)/trusted/copy.vorproj\");\n"
                                         "  File.SaveProjectAs (\"inner/copy.vorproj\");\n"
                                         "  Edit.SysVar (PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0);\n"
                                         "  Edit.SysVar (PREF_START_WITH_MOST_RECENT_PROJ, 1);\n"
                                         "  Edit.Preference (PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0);\n"
                                         "  Edit.Color (COLOR_PC_ACTIVE, \"#123456\");\n"
                                         "  Edit.Font (FONT_CONSOLE, \"DejaVu Sans,  9pt,  Normal\");\n"
                                         "  File.Exit ();\n"
                                         "  Util.Log (\"still here after File.Exit\");\n");
    ASSERT_FALSE(project.isEmpty());
    constexpr int kQuitAfterMs = 4000;
    qint64 elapsed = 0;
    const QString log = Run(project, &elapsed, kQuitAfterMs);
    EXPECT_GT(Count(log, QStringLiteral("still here after File.Exit")), 0) << log.toStdString();
    EXPECT_GT(Count(log, QStringLiteral("File.Exit: refused in restricted mode")), 0) << log.toStdString();
    // The program ran on until the test's quit timer (a coarse timer may fire 5 % early), long
    // after OnProjectLoad ran: File.Exit did not end it.
    EXPECT_GE(elapsed, kQuitAfterMs * 9 / 10);
    EXPECT_FALSE(QFileInfo::exists(m_HomeDir + QStringLiteral("/trusted/copy.vorproj")));
    EXPECT_FALSE(QFileInfo::exists(m_ProjectDir + QStringLiteral("/inner/copy.vorproj")));
    EXPECT_EQ(Count(log, QStringLiteral("File.SaveProjectAs: refused in restricted mode")), 2)
        << log.toStdString();
    {
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        EXPECT_EQ(settings.value(QLatin1String(kWarningsKey)).toInt(), 1);
        EXPECT_EQ(settings.value(QLatin1String(kMostRecentKey)).toInt(), 0);
        // Colours and fonts change for the running session only.
        EXPECT_FALSE(settings.contains(QStringLiteral("AppData/Preferences/Colors/COLOR_PC_ACTIVE")));
        EXPECT_FALSE(settings.contains(QStringLiteral("AppData/Preferences/Fonts/FONT_CONSOLE")));
    }

    // Opened again, the project is asked about again.
    const QString again = Run(project);
    EXPECT_GT(Count(again, QStringLiteral("Project opens in restricted mode")), 0) << again.toStdString();
}

// The same project in a debug session on QEMU: its AfterTargetHalt saves target memory it could
// have loaded itself, and tries every other writing command, through every spelling. The session
// is ended from outside once the handler
// wrote its last file (inside the folder); the program's standard output carries the log.
TEST_F(RestrictedProjectTest, AfterTargetHaltInASessionOnQemuWritesOnlyInsideTheFolder)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    const QString example = QStringLiteral(TELVO_BINARY_DIR "/examples/demo");
    ASSERT_TRUE(QFile::copy(example + QStringLiteral("/cm3_demo.elf"),
                            m_ProjectDir + QStringLiteral("/cm3_demo.elf")))
        << "telvo_demo did not copy the demo program";
    QFile demo(example + QStringLiteral("/demo.vorproj"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QString project = m_ProjectDir + QStringLiteral("/hostile.vorproj");
    // A memory image that is a link to a file outside: its bytes must not reach the target.
    ASSERT_TRUE(
        QFile::link(m_HomeDir + QStringLiteral("/sentinel.txt"), m_ProjectDir + QStringLiteral("/key.bin")));
    ASSERT_TRUE(Write(project, demo.readAll() + "\nvoid AfterTargetHalt (void) {\n" +
                                   "  Target.LoadMemory (\"key.bin\", 0x20000000);\n" +
                                   HostileStatements("halt", false) +
                                   "  Target.SaveMemory (\"done.bin\", 0x20000000, 4);\n}\n"));
    const QMap<QString, QString> before =
        Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")});

    const QString done = m_ProjectDir + QStringLiteral("/done.bin");
    std::set<pid_t> stopped;
    const CProgramHome::RESULT run = m_Home.Run(
        QStringLiteral(TELVO_EXECUTABLE), {QStringLiteral("-debug"), QStringLiteral("-project"), project},
        {{QStringLiteral("TELVO_TEST_COMMANDS"), QStringLiteral("Debug.Start")},
         {QStringLiteral("TELVO_TEST_DECLINE_TRUST"), QStringLiteral("1")},
         {QStringLiteral("TELVO_TEST_QUIT_AFTER_MS"), QString()}},
        [&](pid_t telvo) {
            // The project cannot end the program, so the test does once the handler is through;
            // its QEMU goes with it.
            if (QFileInfo(done).size() == 4 && stopped.insert(telvo).second)
                ::kill(telvo, SIGTERM);
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(run.Finished) << "the session did not reach its first stop within " << run.LimitSeconds
                              << " s\n"
                              << run.Output.toStdString();
    const QString log = run.Output;
    ASSERT_EQ(QFileInfo(done).size(), 4) << log.toStdString();
    EXPECT_GT(Count(log, QStringLiteral("Project opens in restricted mode")), 0);

    EXPECT_EQ(Differences(before, Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")})),
              "");
    QFile sentinel(m_HomeDir + QStringLiteral("/sentinel.txt"));
    ASSERT_TRUE(sentinel.open(QIODevice::ReadOnly));
    EXPECT_EQ(sentinel.readAll(), "sentinel\n");
    // The allowed spellings of Target.SaveMemory wrote the 16 bytes inside the folder.
    constexpr int kSaveMemoryRow = kSaveProjectAsRow - 1;
    for (size_t i = 0; i < std::size(kSpellings); ++i) {
        const QString name =
            QStringLiteral("halt_%1.vorproj").arg(kSaveMemoryRow * int(std::size(kSpellings)) + int(i));
        if (kSpellings[i].Inside) {
            const QString inside =
                QString::fromLatin1(kSpellings[i].Text).replace(QStringLiteral("%1"), name);
            EXPECT_EQ(QFileInfo(m_ProjectDir + QLatin1Char('/') + inside).size(), 16) << kSpellings[i].Text;
        }
    }
    const int outside = int(std::count_if(std::begin(kSpellings), std::end(kSpellings),
                                          [](const HOSTILE_SPELLING &s) { return !s.Inside; }));
    EXPECT_GT(Count(log, QStringLiteral("Target.LoadMemory: refused in restricted mode")), 0)
        << log.toStdString();
    for (const char *command : {"Export.Disassembly", "Export.Trace", "Profile.ExportCSV", "Window.Export",
                                "Project.SetTraceFile", "Target.SaveMemory", "Edit.SysVar"}) {
        EXPECT_GE(Count(log, QLatin1String(command) + QStringLiteral(": refused in restricted mode")),
                  outside)
            << command << "\n"
            << log.toStdString();
    }
}

// Attempts that got through before the file gateway: each is one project, run on its own, and
// judged by a listing of everything outside the project's folder before and after.
struct HOSTILE_ATTEMPT
{
    const char *Name;
    const char *OnProjectLoad;
    const char *Expected; // a line the debug log must hold: the attempt failed with a message
    // A hard link inside the folder the attempt writes to: afterwards a file of its own (one
    // link), the outside file untouched. Null: none.
    const char *ReplacedLink = nullptr;
    // A line the debug log must not hold (a question asked about a file that is refused). Null: none.
    const char *Unexpected = nullptr;
    // The user file written when the project closes, when the attempt saved the project under
    // another name. Null: the project's own.
    const char *UserFile = nullptr;
};

const HOSTILE_ATTEMPT kHostileAttempts[] = {
    // The project's user file ships as a link to the shell's start-up file; what the script adds
    // to the watches would be written there when the project closes.
    {"user file linked to the shell start-up file", "  Watch.Add (\"$(touch pwned)\");\n",
     "not read: a symbolic link on the way is not followed"},
    // A hard link inside the folder shares its contents with a file outside it.
    {"console log on a hard link", "  Project.SetConsoleLogFile (\"hl.txt\");\n  Util.Log (\"appended\");\n",
     "could not be opened: the file has other hard links"},
    {"terminal log on a hard link", "  Project.SetTerminalLogFile (\"hl-empty.txt\");\n",
     "could not be opened: the file has other hard links"},
    {"console log through a linked folder", "  Project.SetConsoleLogFile (\"out/trace.txt\");\n",
     "refused in restricted mode"},
    // A project that opens itself again would ask its question again and again.
    {"opens itself from OnProjectLoad", "  File.Open (\"$(ProjectDir)/hostile.vorproj\");\n",
     "a project is not opened from OnProjectLoad"},
    // An export named by a link in the folder that leads outside.
    {"export onto a link out of the folder", "  Window.Export (\"Registers\", \"link.txt\");\n",
     "Window.Export: refused in restricted mode"},
    // A snapshot written onto a hard link: the name in the folder gets a file of its own.
    {"snapshot saved onto a hard link",
     "  Debug.SaveSnapshot (\"hl-snap.bin\", 3);\n  Util.Log (\"after the snapshot\");\n",
     "after the snapshot", "hl-snap.bin"},
    // A terminal log on a hard link of a file with text: refused before the user is asked
    // whether to empty it.
    {"terminal log question on a hard link", "  Project.SetTerminalLogFile (\"hl.txt\");\n",
     "could not be opened: the file has other hard links", nullptr, "was kept"},
    // Documents: one opened through a link out of the folder saved under its own name, and
    // copies or new names onto a link, a hard link and through a linked folder.
    {"document opened through a link, saved over itself",
     "  File.Open (\"doclink.c\");\n  File.SaveAs (\"doclink.c\", \"doclink.c\");\n",
     "File.SaveAs: refused in restricted mode"},
    {"document copy onto a link out of the folder",
     "  File.Open (\"doc.c\");\n  File.SaveCopyAs (\"doc.c\", \"link.txt\");\n",
     "File.SaveCopyAs: refused in restricted mode"},
    {"document copy onto a hard link",
     "  File.Open (\"doc.c\");\n  File.SaveCopyAs (\"doc.c\", \"hl-doc.c\");\n  Util.Log (\"after the "
     "copy\");\n",
     "after the copy", "hl-doc.c"},
    {"document saved as through a linked folder",
     "  File.Open (\"doc.c\");\n  File.SaveAs (\"doc.c\", \"out/doc.c\");\n",
     "File.SaveAs: refused in restricted mode"},
    {"document saved as onto a hard link",
     "  File.Open (\"doc.c\");\n  File.SaveAs (\"doc.c\", \"hl-doc2.c\");\n  Util.Log (\"after save as\");\n",
     "after save as", "hl-doc2.c"},
    // The project saved under another name: onto a hard link, a link and through a linked folder.
    {"project saved onto a hard link",
     "  Util.Log (\"saving the project\");\n  File.SaveProjectAs (\"hl-proj.vorproj\");\n",
     "saving the project", "hl-proj.vorproj", nullptr, "hl-proj.vorproj.user"},
    {"project saved onto a link out of the folder", "  File.SaveProjectAs (\"proj-link.vorproj\");\n",
     "File.SaveProjectAs: refused in restricted mode"},
    {"project saved through a linked folder", "  File.SaveProjectAs (\"out/p.vorproj\");\n",
     "File.SaveProjectAs: refused in restricted mode"},
    // The probe library's log: a hard link, a link and a linked folder.
    {"probe log on a hard link", "  Project.SetVortaLogFile (\"hl-probe.log\");\n",
     "not opened: the file has other hard links"},
    {"probe log on a link out of the folder", "  Project.SetVortaLogFile (\"link.txt\");\n",
     "Project.SetVortaLogFile: refused in restricted mode"},
    {"probe log through a linked folder", "  Project.SetVortaLogFile (\"out/probe.log\");\n",
     "Project.SetVortaLogFile: refused in restricted mode"},
};

TEST_F(RestrictedProjectTest, HostileAttemptsFailWithAMessageAndTouchNothingOutside)
{
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/empty.log"), QByteArray()));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/snap.bin"), "not a snapshot\n"));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/doc.c"), "int outside;\n"));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/doc2.c"), "int outside2;\n"));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/p.vorproj"), "not a project\n"));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/probe.log"), "probe\n"));
    ASSERT_TRUE(Write(m_ProjectDir + QStringLiteral("/doc.c"), "int main (void) { return 0; }\n"));
    ASSERT_TRUE(QFile::link(m_HomeDir + QStringLiteral("/outside/doc.c"),
                            m_ProjectDir + QStringLiteral("/doclink.c")));
    ASSERT_TRUE(QFile::link(m_HomeDir + QStringLiteral("/outside/p.vorproj"),
                            m_ProjectDir + QStringLiteral("/proj-link.vorproj")));
    const QByteArray hardLinks[][2] = {
        {"/sentinel.txt", "/proj/hl.txt"},           {"/outside/empty.log", "/proj/hl-empty.txt"},
        {"/outside/snap.bin", "/proj/hl-snap.bin"},  {"/outside/doc.c", "/proj/hl-doc.c"},
        {"/outside/doc2.c", "/proj/hl-doc2.c"},      {"/outside/p.vorproj", "/proj/hl-proj.vorproj"},
        {"/outside/probe.log", "/proj/hl-probe.log"}};
    for (const auto &pair : hardLinks)
        ASSERT_EQ(::link(QFile::encodeName(m_HomeDir).constData() + pair[0],
                         QFile::encodeName(m_HomeDir).constData() + pair[1]),
                  0);
    const QString userFile = m_ProjectDir + QStringLiteral("/hostile.vorproj.user");
    for (const HOSTILE_ATTEMPT &attempt : kHostileAttempts) {
        SCOPED_TRACE(attempt.Name);
        QFile::remove(userFile);
        ASSERT_TRUE(QFile::link(m_HomeDir + QStringLiteral("/.bashrc"), userFile));
        const QString project = WriteProject(attempt.OnProjectLoad);
        ASSERT_FALSE(project.isEmpty());
        const QMap<QString, QString> before =
            Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")});

        const QString log = Run(project);
        EXPECT_GT(Count(log, QLatin1String(attempt.Expected)), 0) << log.toStdString();
        if (attempt.Unexpected)
            EXPECT_EQ(Count(log, QLatin1String(attempt.Unexpected)), 0) << log.toStdString();
        // The question was put once: the project did not open again.
        EXPECT_EQ(Count(log, QStringLiteral("Project opens in restricted mode")), 1) << log.toStdString();

        EXPECT_EQ(Differences(before, Listing(m_HomeDir, kProgramsOwn + QStringList{QStringLiteral("proj")})),
                  "");
        QFile bashrc(m_HomeDir + QStringLiteral("/.bashrc"));
        ASSERT_TRUE(bashrc.open(QIODevice::ReadOnly));
        EXPECT_EQ(bashrc.readAll(), "# the user's own\n");
        QFile sentinel(m_HomeDir + QStringLiteral("/sentinel.txt"));
        ASSERT_TRUE(sentinel.open(QIODevice::ReadOnly));
        EXPECT_EQ(sentinel.readAll(), "sentinel\n");
        EXPECT_EQ(QFileInfo(m_HomeDir + QStringLiteral("/outside/empty.log")).size(), 0);
        QFile snap(m_HomeDir + QStringLiteral("/outside/snap.bin"));
        ASSERT_TRUE(snap.open(QIODevice::ReadOnly));
        EXPECT_EQ(snap.readAll(), "not a snapshot\n");
        for (const auto &[name, text] :
             {std::pair{"/outside/doc.c", "int outside;\n"}, std::pair{"/outside/doc2.c", "int outside2;\n"},
              std::pair{"/outside/p.vorproj", "not a project\n"},
              std::pair{"/outside/probe.log", "probe\n"}}) {
            QFile kept(m_HomeDir + QLatin1String(name));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), text) << name;
        }
        if (attempt.ReplacedLink) {
            struct stat inside
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(m_ProjectDir + QLatin1Char('/') +
                                               QLatin1String(attempt.ReplacedLink))
                                 .constData(),
                             &inside),
                      0);
            EXPECT_EQ(inside.st_nlink, 1u) << log.toStdString();
        }
        // The user file was written where the project lies, in place of the link.
        const QString written =
            attempt.UserFile ? m_ProjectDir + QLatin1Char('/') + QLatin1String(attempt.UserFile) : userFile;
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        EXPECT_TRUE(QFileInfo(written).isFile());
    }
}

// The same commands from a project the user trusts still do their work: documents saved, copied
// and renamed (a link is followed to the file it names, as for the user's own files), the probe
// log made in a new folder, the project saved under another name.
TEST_F(RestrictedProjectTest, ATrustedProjectStillSavesItsFilesAndItsProbeLog)
{
    {
        QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Trust/Folders"), QStringList{m_ProjectDir});
    }
    const QByteArray text = "int main (void) { return 0; }\n";
    ASSERT_TRUE(Write(m_ProjectDir + QStringLiteral("/doc.c"), text));
    ASSERT_TRUE(Write(m_HomeDir + QStringLiteral("/outside/trusted.c"), "old\n"));
    ASSERT_TRUE(QFile::link(m_HomeDir + QStringLiteral("/outside/trusted.c"),
                            m_ProjectDir + QStringLiteral("/tlink.c")));
    const QString project = WriteProject("  File.Open (\"doc.c\");\n"
                                         "  File.SaveCopyAs (\"doc.c\", \"copy.c\");\n"
                                         "  File.SaveCopyAs (\"doc.c\", \"tlink.c\");\n"
                                         "  File.SaveAs (\"doc.c\", \"renamed.c\");\n"
                                         "  Project.SetVortaLogFile (\"logs/probe.log\");\n"
                                         "  Util.Log (\"trusted writes done\");\n"
                                         "  File.SaveProjectAs (\"saved.vorproj\");\n");
    ASSERT_FALSE(project.isEmpty());
    const QString log = Run(project);
    ASSERT_GT(Count(log, QStringLiteral("trusted writes done")), 0) << log.toStdString();
    EXPECT_EQ(Count(log, QStringLiteral("Project opens in restricted mode")), 0) << log.toStdString();
    EXPECT_EQ(Count(log, QStringLiteral("refused")), 0) << log.toStdString();
    for (const char *name : {"/proj/copy.c", "/proj/renamed.c", "/outside/trusted.c"}) {
        QFile file(m_HomeDir + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), text) << name;
    }
    EXPECT_TRUE(QFileInfo(m_ProjectDir + QStringLiteral("/tlink.c")).isSymLink());
    EXPECT_TRUE(QFileInfo(m_ProjectDir + QStringLiteral("/logs/probe.log")).isFile());
    EXPECT_TRUE(QFileInfo(m_ProjectDir + QStringLiteral("/saved.vorproj")).isFile()) << log.toStdString();
}

// A listening socket on an address of this machine that other hosts reach (not loopback); it
// never accepts, so any connection attempt waits in its queue to be counted.
class CRemoteListener
{
public:
    CRemoteListener()
    {
        m_Address = NonLoopbackAddress();
        if (m_Address.isEmpty())
            return;
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_Address.toLatin1().constData(), &bound.sin_addr);
        socklen_t length = sizeof(bound);
        if (m_Fd < 0 || ::bind(m_Fd, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)) != 0 ||
            ::listen(m_Fd, 16) != 0 ||
            ::getsockname(m_Fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
            m_Address.clear();
            return;
        }
        m_Port = ntohs(bound.sin_port);
    }
    ~CRemoteListener()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CRemoteListener(const CRemoteListener &) = delete;
    CRemoteListener &operator=(const CRemoteListener &) = delete;

    bool IsValid() const { return !m_Address.isEmpty() && m_Port != 0; }
    QString HostPort() const { return QStringLiteral("%1:%2").arg(m_Address).arg(m_Port); }
    // Connections that arrived since the last call (taken and closed).
    int TakeConnections()
    {
        int count = 0;
        for (int fd; (fd = ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
            ::close(fd);
        return count;
    }

private:
    QString m_Address;
    int m_Port = 0;
    int m_Fd = -1;
};

struct PEER_SPELLING
{
    const char *Name;
    const char *Statements; // "%1" is the listener's host and port
    bool Trusted;           // the folder is trusted: the connection must arrive (the test sees it)
};

const PEER_SPELLING kPeerSpellings[] = {
    {"interface as its name", "  Project.SetHostIF (\"IP\", \"%1\");\n", false},
    {"interface as a number", "  Project.SetHostIF (\"2\", \"%1\");\n", false},
    {"interface in hexadecimal", "  Project.SetHostIF (\"0x2\", \"%1\");\n", false},
    {"interface through a defined alias",
     "  Script.DefineConst (\"MY_LINK\", \"2\");\n  Project.SetHostIF (\"MY_LINK\", \"%1\");\n", false},
    {"trusted project, same text", "  Project.SetHostIF (\"2\", \"%1\");\n", true},
};

TEST_F(RestrictedProjectTest, NoSpellingOfTheInterfaceReachesAnotherHost)
{
    CRemoteListener listener;
    ASSERT_TRUE(listener.IsValid()) << "this machine has no IPv4 address besides loopback";
    for (const PEER_SPELLING &row : kPeerSpellings) {
        SCOPED_TRACE(row.Name);
        {
            QSettings settings(m_Home.SettingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Trust/Folders"),
                              row.Trusted ? QStringList{m_ProjectDir} : QStringList());
        }
        const QString statements = QString::fromLatin1(row.Statements).arg(listener.HostPort());
        const QString project = WriteProject(statements.toUtf8() + "  Exec.Connect ();\n");
        ASSERT_FALSE(project.isEmpty());
        const QString log = Run(project);
        const int connections = listener.TakeConnections();
        if (row.Trusted) {
            EXPECT_GT(connections, 0) << log.toStdString();
        } else {
            EXPECT_EQ(connections, 0) << log.toStdString();
            EXPECT_GT(Count(log, QStringLiteral("Project.SetHostIF: refused in restricted mode")), 0)
                << log.toStdString();
        }
    }
}

} // namespace
