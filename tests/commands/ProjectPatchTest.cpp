// Patching OnProjectLoad through the save-to-project services: a table of project texts, the
// service and its lines, and the whole expected file.
#include "commands/project/ProjectPatch.h"
#include "ScriptTestSupport.h"
#include "commands/project/Project.h"
#include "common/ModalAnswers.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

constexpr int kUtilLog = 76;

// A compact project in the generated layout, with a user function and text around it.
const char kLayout[] = "/* board.vorproj: hand-kept notes */\n"
                       "int Helper (void) {\n"
                       "  return 1;\n"
                       "}\n"
                       "\n"
                       "void OnProjectLoad (void) {\n"
                       "  //\n"
                       "  // Dialog-generated settings\n"
                       "  //\n"
                       "  Project.SetDevice (\"OLD\");\n"
                       "  Target.AddMemorySegment (\"RAM\", 0x20000000, 0x1000);\n"
                       "  //\n"
                       "  // User settings\n"
                       "  //\n"
                       "  // Project.SetDevice (\"HISTORY\");\n"
                       "  Util.Log (\"Project.SetDevice\");\n"
                       "  ProjectXSetDevice ();\n"
                       "\tFile.Open (\"/home/j\xc3\xbcrgen/app.elf\");\n"
                       "}\n"
                       "\n"
                       "void OnError (void) {\n"
                       "}\n";

struct PATCH_CASE
{
    const char *Name;
    const char *Input;
    std::function<bool(CProject *, const QString &path)> Service;
    const char *Expected; // the whole file afterwards
};

const PATCH_CASE PatchCases[] = {
    {"probe settings replace the device, keep comments, strings and similar names", kLayout,
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings(
             {"Project.SetDevice (\"NEW\");", "Project.SetTargetIF (\"SWD\");"});
     },
     "/* board.vorproj: hand-kept notes */\n"
     "int Helper (void) {\n"
     "  return 1;\n"
     "}\n"
     "\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"NEW\");\n"
     "  Project.SetTargetIF (\"SWD\");\n"
     "  Target.AddMemorySegment (\"RAM\", 0x20000000, 0x1000);\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  // Project.SetDevice (\"HISTORY\");\n"
     "  Util.Log (\"Project.SetDevice\");\n"
     "  ProjectXSetDevice ();\n"
     "\tFile.Open (\"/home/j\xc3\xbcrgen/app.elf\");\n"
     "}\n"
     "\n"
     "void OnError (void) {\n"
     "}\n"},
    {"memory map lines go after the section's lines", kLayout,
     [](CProject *project, const QString &) {
         return project->SaveMemoryMapSettings({"Target.AddMemorySegment (\"FLASH\", 0x0, 0x10000);"});
     },
     "/* board.vorproj: hand-kept notes */\n"
     "int Helper (void) {\n"
     "  return 1;\n"
     "}\n"
     "\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"OLD\");\n"
     "  Target.AddMemorySegment (\"FLASH\", 0x0, 0x10000);\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  // Project.SetDevice (\"HISTORY\");\n"
     "  Util.Log (\"Project.SetDevice\");\n"
     "  ProjectXSetDevice ();\n"
     "\tFile.Open (\"/home/j\xc3\xbcrgen/app.elf\");\n"
     "}\n"
     "\n"
     "void OnError (void) {\n"
     "}\n"},
    {"user lines go first into the user section, the old program line goes", kLayout,
     [](CProject *project, const QString &path) {
         return project->WriteCmdsToFile({"File.Open (\"new.elf\");", "Util.Sleep (5);", ""}, path);
     },
     "/* board.vorproj: hand-kept notes */\n"
     "int Helper (void) {\n"
     "  return 1;\n"
     "}\n"
     "\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"OLD\");\n"
     "  Target.AddMemorySegment (\"RAM\", 0x20000000, 0x1000);\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  File.Open (\"new.elf\");\n"
     "  Util.Sleep (5);\n"
     "  // Project.SetDevice (\"HISTORY\");\n"
     "  Util.Log (\"Project.SetDevice\");\n"
     "  ProjectXSetDevice ();\n"
     "}\n"
     "\n"
     "void OnError (void) {\n"
     "}\n"},
    {"removal only", kLayout,
     [](CProject *project, const QString &path) {
         return project->RemoveCmdsFromFile({"Target.AddMemorySegment (\"x\", 0, 0);"}, path);
     },
     "/* board.vorproj: hand-kept notes */\n"
     "int Helper (void) {\n"
     "  return 1;\n"
     "}\n"
     "\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"OLD\");\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  // Project.SetDevice (\"HISTORY\");\n"
     "  Util.Log (\"Project.SetDevice\");\n"
     "  ProjectXSetDevice ();\n"
     "\tFile.Open (\"/home/j\xc3\xbcrgen/app.elf\");\n"
     "}\n"
     "\n"
     "void OnError (void) {\n"
     "}\n"},
    {"a file without section markers receives the lines at the top of the body",
     "void OnProjectLoad (void) {\n"
     "    Project.SetDevice (\"OLD\");\n"
     "    Util.Log (\"mine\");\n"
     "}\n",
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
     },
     "void OnProjectLoad (void) {\n"
     "  Project.SetDevice (\"NEW\");\n"
     "    Util.Log (\"mine\");\n"
     "}\n"},
    {"an empty body takes the lines and stays a function", "void OnProjectLoad (void) {\n}\n",
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
     },
     "void OnProjectLoad (void) {\n  Project.SetDevice (\"NEW\");\n}\n"},
    {"a header comment that mentions OnProjectLoad and its braces",
     "/* OnProjectLoad { Project.SetDevice (\"DOC\"); } keeps the settings */\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"OLD\");\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "}\n",
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
     },
     "/* OnProjectLoad { Project.SetDevice (\"DOC\"); } keeps the settings */\n"
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"NEW\");\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "}\n"},
    {"a closing brace inside a string literal",
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  Util.Log (\"see http://host/}\");\n"
     "}\n"
     "void OnError (void) {\n"
     "}\n",
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
     },
     "void OnProjectLoad (void) {\n"
     "  //\n"
     "  // Dialog-generated settings\n"
     "  //\n"
     "  Project.SetDevice (\"NEW\");\n"
     "  //\n"
     "  // User settings\n"
     "  //\n"
     "  Util.Log (\"see http://host/}\");\n"
     "}\n"
     "void OnError (void) {\n"
     "}\n"},
    {"an opening brace inside a comment",
     "void OnProjectLoad (void) {\n"
     "  /* { */\n"
     "  Project.SetDevice (\"OLD\");\n"
     "}\n"
     "void OnError (void) {\n"
     "  Project.SetDevice (\"ERR\");\n"
     "}\n",
     [](CProject *project, const QString &path) {
         return project->RemoveCmdsFromFile({"Project.SetDevice (\"\");"}, path);
     },
     "void OnProjectLoad (void) {\n"
     "  /* { */\n"
     "}\n"
     "void OnError (void) {\n"
     "  Project.SetDevice (\"ERR\");\n"
     "}\n"},
};

class ProjectPatchTest : public ::testing::Test
{
protected:
    ~ProjectPatchTest() override { CProject::GetInstance()->Close(); }
    CScriptActions m_Actions;
    CModalAnswers m_Answers;
    CLogLines m_Log;
    QTemporaryDir m_Dir;
};

TEST_F(ProjectPatchTest, ServicesPatchOnlyTheirLinesAndASecondPatchChangesNothing)
{
    for (const PATCH_CASE &entry : PatchCases) {
        SCOPED_TRACE(entry.Name);
        const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
        ASSERT_TRUE(WriteBytes(path, entry.Input));
        ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
        CProject *project = CProject::GetInstance();
        ASSERT_TRUE(entry.Service(project, path));
        EXPECT_EQ(ReadBytes(path).toStdString(), std::string(entry.Expected));
        EXPECT_EQ(ProjScript_GetText().toUtf8().toStdString(), std::string(entry.Expected));

        // The same patch again: neither the bytes nor the time stamp change.
        const QDateTime before = QFileInfo(path).lastModified();
        QThread::msleep(20);
        ASSERT_TRUE(entry.Service(project, path));
        EXPECT_EQ(ReadBytes(path).toStdString(), std::string(entry.Expected));
        EXPECT_EQ(QFileInfo(path).lastModified(), before);
    }
    EXPECT_EQ(m_Answers.DialogsShown, 0);
}

TEST_F(ProjectPatchTest, BodyBoundsComeFromCodeNotFromCommentsOrStrings)
{
    struct BOUNDS_CASE
    {
        const char *Text;
        int Start; // -1: not found
        int End;
    };
    const BOUNDS_CASE cases[] = {
        {"void OnProjectLoad (void) {\n  A();\n}\n", 28, 35},
        // A "}" in a string that the compile rule would count.
        {"void OnProjectLoad (void) {\n  Util.Log (\"}\");\n}\n", 28, 46},
        {"// OnProjectLoad {\n/* OnProjectLoad () { */\nvoid OnProjectLoad (void) {\n}\n", 72, 72},
        // A declaration is no definition; a call inside another body is not either.
        {"void OnProjectLoad (void);\nvoid f (void) { OnProjectLoad (); }\nvoid OnProjectLoad (void) {\n}\n",
         91, 91},
        {"void OnProjectLoad (void) {\n  Util.Log (\"open\n}\n", -1, -1},
        {"void OnProjectLoad (void) { A(); }\n", -1, -1},
        {"void OnProjectLoadX (void) {\n}\n", -1, -1},
        {"", -1, -1},
    };
    for (const BOUNDS_CASE &entry : cases) {
        SCOPED_TRACE(entry.Text);
        int start = -1;
        int end = -1;
        const int status = ProjPatch_FindOnProjectLoad(QString::fromUtf8(entry.Text), &start, &end);
        EXPECT_EQ(status, entry.Start < 0 ? PROJPATCH_NOT_FOUND : PROJPATCH_OK);
        if (entry.Start >= 0) {
            EXPECT_EQ(start, entry.Start);
            EXPECT_EQ(end, entry.End);
            EXPECT_EQ(QString::fromUtf8(entry.Text).at(end), QLatin1Char('}'));
        }
    }
}

TEST_F(ProjectPatchTest, OnlyOneCallPerLineIsWritten)
{
    const struct
    {
        const char *Line;
        bool Single;
    } cases[] = {
        {"Project.SetDevice (\"STM32\");", true},
        {"Edit.SysVar (VAR_RESET_MODE, (1));", true},
        {"File.Open (\"x\");Target.EraseChip();//.elf\");", false},
        {"File.Open (\"x\"); /* open", false},
        {"File.Open (\"x\nTarget.EraseChip();\");", false},
        {"File.Open (\"x\")", false},
        {"", false},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(ProjPatch_IsSingleCall(QString::fromUtf8(entry.Line)), entry.Single) << entry.Line;

    const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, kLayout));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    EXPECT_FALSE(
        ProjPatch_Apply(path, true, {"File.Open (\"x\");Target.EraseChip();//.elf\");"}, {"File.Open"}));
    EXPECT_EQ(ReadBytes(path), QByteArray(kLayout));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Error writing project settings")).size(), 1);
}

TEST_F(ProjectPatchTest, WithoutScriptOrFunctionNothingIsWritten)
{
    EXPECT_FALSE(CProject::GetInstance()->SaveProbeSettings({"Project.SetDevice (\"NEW\");"}));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Project file contents could not be read")).size(), 1);
    EXPECT_EQ(m_Answers.DialogsShown, 1);
}

TEST_F(ProjectPatchTest, AFailedWriteIsReportedAndKeepsFileAndScript)
{
    const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, kLayout));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    // Nothing can be created beside this file, whoever runs the test.
    const QString locked = QStringLiteral("/proc/version");
    const QByteArray lockedBytes = ReadBytes(locked);
    ASSERT_FALSE(lockedBytes.isEmpty());
    EXPECT_FALSE(CProject::GetInstance()->WriteCmdsToFile({"Project.SetDevice (\"NEW\");"}, locked));
    EXPECT_EQ(ReadBytes(locked), lockedBytes);
    EXPECT_EQ(ProjScript_GetText().toUtf8(), QByteArray(kLayout));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Error writing project settings")).size(), 1);
    EXPECT_EQ(m_Answers.DialogsShown, 1);
}

TEST_F(ProjectPatchTest, APatchDuringAScriptCallIsNotLostToTheStaleText)
{
    const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, "void OnProjectLoad (void) {\n"
                                 "  //\n"
                                 "  // Dialog-generated settings\n"
                                 "  //\n"
                                 "  Project.SetDevice (\"OLD\");\n"
                                 "  //\n"
                                 "  // User settings\n"
                                 "  //\n"
                                 "  Util.Log (\"loading\");\n"
                                 "}\n"));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    bool patched = false;
    m_Actions.SetHandler(kUtilLog, [&patched] {
        if (!patched)
            patched = CProject::GetInstance()->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
    });
    ASSERT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
    ASSERT_TRUE(patched);
    const QByteArray written = ReadBytes(path);
    EXPECT_TRUE(written.contains("Project.SetDevice (\"NEW\");"));
    EXPECT_FALSE(written.contains("Project.SetDevice (\"OLD\");"));

    // A save before the pending compile writes the patched text, not the stale one.
    ASSERT_TRUE(CProject::GetInstance()->Save(path));
    EXPECT_EQ(ReadBytes(path), written);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProjScript_GetText().toUtf8() == written; }, 2000));
    EXPECT_EQ(ProjPatch_GetCurrentText().toUtf8(), written);
}

} // namespace
