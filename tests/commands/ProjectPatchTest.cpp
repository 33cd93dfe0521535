// Patching OnProjectLoad through the save-to-project services: a table of project texts, the
// service and its lines, and the whole expected file.
#include "commands/project/ProjectPatch.h"
#include "ProjectTestSupport.h"
#include "commands/project/Project.h"
#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

// Checks that the save-to-project services change their own lines of OnProjectLoad and leave the
// rest of the file byte for byte. A table row pairs an input with the whole expected file and the
// service to call; one test writes the input, loads it, runs the service and compares both the
// file and the loaded text. The other tests cover finding the body, accepting a line, refusing to
// write and patching while the script runs. Project and script are shared by the tests, so the
// fixture closes the project after each one.
struct PATCH_CASE
{
    const char *Input;    // fixture the project is loaded from
    const char *Expected; // the whole file afterwards
    std::function<bool(CProject *, const QString &path)> Service;
};

// Has the signature of PATCH_CASE::Service so that rows can name it directly. The path goes unused
// because SaveProbeSettings works on the loaded project.
bool SaveNewDevice(CProject *project, const QString &)
{
    return project->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
}

const PATCH_CASE PatchCases[] = {
    // Replaces the device; keeps commented-out commands, strings and names that only look alike.
    {"layout.vorproj", "layout_probe.expected",
     [](CProject *project, const QString &) {
         return project->SaveProbeSettings(
             {"Project.SetDevice (\"NEW\");", "Project.SetTargetIF (\"SWD\");"});
     }},
    // Memory segments go after the section's lines.
    {"layout.vorproj", "layout_memory_map.expected",
     [](CProject *project, const QString &) {
         return project->SaveMemoryMapSettings({"Target.AddMemorySegment (\"FLASH\", 0x0, 0x10000);"});
     }},
    // User lines go first into the user section; the old program line goes.
    {"layout.vorproj", "layout_user_lines.expected",
     [](CProject *project, const QString &path) {
         // The empty string is not a single call for ProjPatch_IsSingleCall, yet the service must
         // still succeed with it in the list.
         return project->WriteCmdsToFile({"File.Open (\"new.elf\");", "Util.Sleep (5);", ""}, path);
     }},
    {"layout.vorproj", "layout_removal.expected",
     [](CProject *project, const QString &path) {
         return project->RemoveCmdsFromFile({"Target.AddMemorySegment (\"x\", 0, 0);"}, path);
     }},
    {"no_markers.vorproj", "no_markers.expected", &SaveNewDevice},
    {"empty_body.vorproj", "empty_body.expected", &SaveNewDevice},
    {"header_mentions.vorproj", "header_mentions.expected", &SaveNewDevice},
    {"string_brace.vorproj", "string_brace.expected", &SaveNewDevice},
    {"comment_brace.vorproj", "comment_brace.expected",
     [](CProject *project, const QString &path) {
         return project->RemoveCmdsFromFile({"Project.SetDevice (\"\");"}, path);
     }},
};

class ProjectPatchTest : public ::testing::Test
{
protected:
    // WithoutScriptOrFunctionNothingIsWritten needs a start with no script loaded, so a test must
    // not leave its project open.
    ~ProjectPatchTest() override { CProject::GetInstance()->Close(); }
    CScriptActions m_Actions;
    CModalAnswers m_Answers;
    CLogLines m_Log;
    QTemporaryDir m_Dir;
};

TEST_F(ProjectPatchTest, ServicesPatchOnlyTheirLinesAndASecondPatchChangesNothing)
{
    for (const PATCH_CASE &entry : PatchCases) {
        SCOPED_TRACE(entry.Expected);
        const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
        const std::string expected = ReadPatchFixture(entry.Expected).toStdString();
        ASSERT_FALSE(expected.empty());
        // Writing and loading the input afresh keeps the rows independent, although they share one
        // path and several start from layout.vorproj.
        ASSERT_TRUE(WriteBytes(path, ReadPatchFixture(entry.Input)));
        ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
        CProject *project = CProject::GetInstance();
        ASSERT_TRUE(entry.Service(project, path));
        EXPECT_EQ(ReadBytes(path).toStdString(), expected);
        EXPECT_EQ(ProjScript_GetText().toUtf8().toStdString(), expected);

        // The same patch again: neither the bytes nor the time stamp change.
        const QDateTime before = QFileInfo(path).lastModified();
        // The pause gives a needless rewrite a later time stamp. Without it, both writes could
        // fall on the same tick and go unnoticed.
        QThread::msleep(20);
        ASSERT_TRUE(entry.Service(project, path));
        EXPECT_EQ(ReadBytes(path).toStdString(), expected);
        EXPECT_EQ(QFileInfo(path).lastModified(), before);
    }
    EXPECT_EQ(m_Answers.DialogsShown, 0);
}

TEST_F(ProjectPatchTest, BodyBoundsComeFromCodeNotFromCommentsOrStrings)
{
    struct BOUNDS_CASE
    {
        const char *Text;
        // Offset just after the line with the opening brace. "void OnProjectLoad (void) {" has 27
        // characters and its line break is one more, which gives 28.
        int Start; // -1: not found
        // Offset of the closing brace. In the first row the line "  A();" and its break take 7
        // characters, so 28 + 7 = 35. An empty body has End equal to Start, as in the row with 72.
        int End;
    };
    // In the second row the quoted brace is at 41 and must be passed over for the real one at 46.
    // An unterminated string, a body on the same line as its braces and a longer name such as
    // OnProjectLoadX count as not found.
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
    // The row with EraseChip ends like a plain call, but its string closes after x, and a second
    // call and a comment follow. Nested parentheses are accepted; an open comment, a line break
    // inside the string or a missing semicolon is not.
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
    const QByteArray layout = ReadPatchFixture("layout.vorproj");
    ASSERT_TRUE(WriteBytes(path, layout));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    // The writing step has to refuse such a line itself, because it would otherwise put a second
    // command into the script. The file stays as it was and the failure is logged once.
    EXPECT_FALSE(
        ProjPatch_Apply(path, true, {"File.Open (\"x\");Target.EraseChip();//.elf\");"}, {"File.Open"}));
    EXPECT_EQ(ReadBytes(path), layout);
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
    const QByteArray layout = ReadPatchFixture("layout.vorproj");
    ASSERT_TRUE(WriteBytes(path, layout));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    // Nothing can be created beside this file, whoever runs the test.
    const QString locked = QStringLiteral("/proc/version");
    const QByteArray lockedBytes = ReadBytes(locked);
    ASSERT_FALSE(lockedBytes.isEmpty());
    // The path given is not that of the loaded project, so the write fails while board.vorproj
    // stays loaded. The script text must not take on a command that never reached a file.
    EXPECT_FALSE(CProject::GetInstance()->WriteCmdsToFile({"Project.SetDevice (\"NEW\");"}, locked));
    EXPECT_EQ(ReadBytes(locked), lockedBytes);
    EXPECT_EQ(ProjScript_GetText().toUtf8(), layout);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Error writing project settings")).size(), 1);
    EXPECT_EQ(m_Answers.DialogsShown, 1);
}

TEST_F(ProjectPatchTest, APatchDuringAScriptCallIsNotLostToTheStaleText)
{
    const QString path = m_Dir.filePath(QStringLiteral("board.vorproj"));
    ASSERT_TRUE(WriteBytes(path, kMinimalProject));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    bool patched = false;
    m_Actions.SetHandler(kProjectTestUtilLog, [&patched] {
        // Patches once only, so a further Util.Log does not start another save.
        if (!patched)
            patched = CProject::GetInstance()->SaveProbeSettings({"Project.SetDevice (\"NEW\");"});
    });
    ASSERT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
    ASSERT_TRUE(patched);
    const QByteArray written = ReadBytes(path);
    EXPECT_TRUE(written.contains("Project.SetDevice (\"NEW\");"));
    // Guards the check above, which would also pass if the minimal project already contained that
    // line.
    EXPECT_NE(written, QByteArray(kMinimalProject));

    // A save before the pending compile writes the patched text, not the stale one.
    ASSERT_TRUE(CProject::GetInstance()->Save(path));
    EXPECT_EQ(ReadBytes(path), written);
    // The running script keeps its old text until a later compile, which needs the event loop. The
    // wait processes events until the loaded text matches the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProjScript_GetText().toUtf8() == written; },
                                telvo_test::ScaledMs(10000)));
    EXPECT_EQ(ProjPatch_GetCurrentText().toUtf8(), written);
}

} // namespace
