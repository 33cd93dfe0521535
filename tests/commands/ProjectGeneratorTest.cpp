// The project-file generator: whole files against golden files written from the documented
// layout (golden/project/make_goldens.py), each compiled by the project-script host.
#include "ScriptTestSupport.h"
#include "commands/script/ProjectFileGenerator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

namespace {

// Generated headers carry the date, so a fixed time is needed for them to equal the golden files.
// Changing it means writing those files anew.
QDateTime FixedClock()
{
    return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 41));
}

const char kSetupBody[] = "  Util.Log (\"setup\");";

// A core plug-in that shares one body between the two start-up handlers and answers an empty
// body for BeforeTargetResume.
int StubPluginBodies(int id, const void *, char *buffer, int size)
{
    // Null means that the plug-in has no body for this handler, while "" is a real answer that
    // happens to be empty. The two lead to different return values.
    const char *body = nullptr;
    if (id == SCRIPT_FUNC_AFTER_TARGET_RESET || id == SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD)
        body = kSetupBody;
    else if (id == SCRIPT_FUNC_BEFORE_TARGET_RESUME)
        body = "";
    // The buffer also has to hold the terminating zero, hence >= and not >. The setup body has 21
    // characters, so a size of 21 is refused and 22 is enough.
    if (!body || int(std::strlen(body)) >= size)
        return -1;
    std::strcpy(buffer, body);
    return PROJSCRIPT_TEMPLATE_BODY_OK;
}

// Clock, version text and body service are settings of the script host that outlast a test. The
// destructor also runs after a failed ASSERT has left the test early, so they are put back in that
// case too.
class ProjectGenerateTest : public ::testing::Test
{
protected:
    ProjectGenerateTest()
    {
        ProjScript_SetClock(&FixedClock);
        ProjScript_SetVersionText(QStringLiteral("V3.22e"));
    }
    ~ProjectGenerateTest() override
    {
        ProjScript_SetClock(nullptr);
        ProjScript_SetVersionText(QString());
        // The constructor does not set this one; the golden file test does, through its table.
        ProjScript_SetTemplateBodyService(nullptr);
    }
    CScriptActions m_Actions;
};

struct GOLDEN_CASE
{
    const char *Golden;
    QStringList CmdLines;
    // Null stands for no plug-in, and the test also derives from it whether a reset handler is
    // expected.
    PROJSCRIPT_TEMPLATE_BODY_SERVICE Service;
};

TEST_F(ProjectGenerateTest, FilesEqualTheirGoldenFilesAndCompile)
{
    const GOLDEN_CASE cases[] = {
        {"generated_empty.vorproj", {}, nullptr},
        // The program file comes first in the list and still ends OnProjectLoad.
        {"generated_five.vorproj",
         {"File.Open (\"$(ProjectDir)/app.elf\");", "Project.SetDevice (\"STM32F407VG\");",
          "Project.SetHostIF (\"USB\", \"123456\");", "Project.SetTargetIF (\"SWD\");",
          "Project.SetTIFSpeed (\"4 MHz\");"},
         nullptr},
        {"generated_plugin.vorproj", {}, &StubPluginBodies},
    };
    for (const GOLDEN_CASE &entry : cases) {
        SCOPED_TRACE(entry.Golden);
        // Set for every row, null included, so that a plug-in from one row cannot shape the next
        // row's file.
        ProjScript_SetTemplateBodyService(entry.Service);
        const QString text = ProjScript_GenerateFile(nullptr, entry.CmdLines, QString());
        const QByteArray golden =
            ReadBytes(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/project/") + QLatin1String(entry.Golden));
        // Stops with a plain failure when there is no golden text to compare with.
        ASSERT_FALSE(golden.isEmpty());
        EXPECT_EQ(text.toUtf8().toStdString(), golden.toStdString());
        ASSERT_EQ(ProjScript_Compile(text), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
        EXPECT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
        // The handler for AfterTargetReset appears only when the plug-in supplies a body. Device
        // and interface lines alone, as in the second row, do not bring it in.
        EXPECT_EQ(ProjScript_HasEventHandler(SCRIPT_FUNC_AFTER_TARGET_RESET), entry.Service != nullptr);
    }
}

TEST_F(ProjectGenerateTest, ProgramFileLineAndHandlerTables)
{
    // Only the first File.Open is the program file; a text that merely mentions it is not.
    const QStringList lines = {"Util.Log (\"File.Open\");", "File.Open (\"a.elf\");",
                               "File.Open (\"b.elf\");"};
    // Index 0 holds File.Open only inside a log string, so the answer is 1, the first line that
    // really is that command.
    EXPECT_EQ(ProjScript_FindProgramFileLine(lines), 1);
    EXPECT_EQ(ProjScript_FindProgramFileLine({}), -1);
    const QString body = ProjScript_BuildProjectLoadBody(lines);
    // The line found above moves behind the closing "User settings" block, while the second
    // File.Open stays in front of it with the ordinary commands.
    EXPECT_TRUE(body.endsWith(QStringLiteral("  // User settings\n  //\n  File.Open (\"a.elf\");")));
    EXPECT_TRUE(body.contains(QStringLiteral("  File.Open (\"b.elf\");\n  //\n  // User settings")));

    // Counting line breaks pins the length of the built-in body without repeating its text, so
    // these numbers have to follow any line added to or removed from a template.
    EXPECT_EQ(ProjScript_GetHandlerBody(SCRIPT_FUNC_TARGET_RESET, nullptr, nullptr).count(QLatin1Char('\n')),
              26);
    EXPECT_EQ(ProjScript_GetHandlerBody(SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD, nullptr, nullptr)
                  .count(QLatin1Char('\n')),
              28);
    // Section numbers with nothing behind them, one high and one negative, give empty text.
    EXPECT_TRUE(ProjScript_BuildSection(19, nullptr, {}, nullptr).isEmpty());
    EXPECT_TRUE(ProjScript_BuildSection(-1, nullptr, {}, nullptr).isEmpty());
}

TEST_F(ProjectGenerateTest, HeaderGetsThePathWhenTheGeneratedScriptIsSaved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.vorproj"));
    // The empty last argument leaves the file name in the header blank, for ProjScript_WriteFile
    // to fill in.
    const QString text = ProjScript_GenerateFile(nullptr, {}, QString());
    ASSERT_EQ(ProjScript_Compile(text), PROJSCRIPT_OK);
    ASSERT_EQ(ProjScript_WriteFile(path, text), PROJSCRIPT_OK);
    const QString written = QString::fromUtf8(ReadBytes(path));
    EXPECT_TRUE(written.contains(QStringLiteral("File          : ") + path + QLatin1Char('\n')));
    EXPECT_FALSE(written.contains(QStringLiteral("File          : \n")));
    // The path must be the sole addition, so the length grows by exactly its size. The bytes were
    // decoded first so that both sides count QString characters.
    EXPECT_EQ(written.size(), text.size() + path.size());
}

// Everything below a project file's header comment (which names the file and the date).
std::string BelowHeader(const QByteArray &text)
{
    // The first comment end closes the header, and adding 3 steps over its two characters and the
    // line break. Text without one gives an empty result.
    const qsizetype end = text.indexOf("*/\n");
    return end < 0 ? std::string() : text.mid(end + 3).toStdString();
}

// The example projects beside the sources are generator files for their device and program (a
// path relative to the project's folder): regenerated, everything below the header is the same.
TEST_F(ProjectGenerateTest, ExampleProjectsAreGeneratedFiles)
{
    struct EXAMPLE
    {
        // Names both the folder and the project file in it, as in demo/demo.vorproj.
        const char *Folder;
        const char *Device;
        const char *Program;
    };
    const EXAMPLE examples[] = {{"demo", "MPS2-AN385", "cm3_demo.elf"},
                                {"demo-rv32", "FE310", "rv32_demo.elf"}};
    for (const EXAMPLE &example : examples) {
        SCOPED_TRACE(example.Folder);
        const QString fileName = QLatin1String(example.Folder) + QStringLiteral(".vorproj");
        const QStringList cmdLines = {
            QStringLiteral("Project.SetDevice (\"%1\");").arg(QLatin1String(example.Device)),
            QStringLiteral("File.Open (\"$(ProjectDir)/%1\");").arg(QLatin1String(example.Program))};
        // Here the name is passed in, so the header is filled at generation and holds the bare
        // file name instead of a full path.
        const QString text = ProjScript_GenerateFile(nullptr, cmdLines, fileName);
        const QByteArray committed = ReadBytes(QStringLiteral(TELVO_TEST_DATA_DIR "/../../examples/") +
                                               QLatin1String(example.Folder) + QLatin1Char('/') + fileName);
        ASSERT_FALSE(committed.isEmpty());
        // BelowHeader cuts this line away, so the name is checked separately.
        EXPECT_TRUE(committed.contains("File          : " + fileName.toUtf8() + '\n'));
        EXPECT_EQ(BelowHeader(committed), BelowHeader(text.toUtf8()));
        // Compiles the text as stored in the examples folder, not the one just generated.
        ASSERT_EQ(ProjScript_Compile(QString::fromUtf8(committed)), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        EXPECT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    }
}

} // namespace
