// Command lines of a project: from the command-line arguments, from the current settings, and
// one system variable saved into the project.
#include "ProjectTestSupport.h"
#include "commands/project/Project.h"
#include "commands/script/TrustedFolders.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "device/probe/DeviceConfig.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>

namespace {

const char kCpuRegisters[] = "/opt/regs/cm4.xml";

// Knows a single device. Any other name, such as the "X" of most table rows, gets an empty path,
// and the lines expected for those rows hold no Project.AddSvdFile.
QString CpuRegisterFile(const QString &device)
{
    return device == QLatin1String("STM32F407VG") ? QString::fromLatin1(kCpuRegisters) : QString();
}

// The tests share one CProject object, one register-file query and one device configuration, all
// of which outlive a test. The fixture therefore closes the project on both sides of a test and
// undoes the other two afterwards.
class CmdLinesTest : public ::testing::Test
{
protected:
    CmdLinesTest() : m_Project(CProject::GetInstance())
    {
        m_Project->Close();
        CProject::SetCpuRegisterFileQuery(&CpuRegisterFile);
    }
    ~CmdLinesTest() override
    {
        // The query is a plain function pointer held by CProject, not by this fixture, so it has
        // to be taken back here. The reset drops what a test wrote through the pointer from
        // DevConfig_Get.
        CProject::SetCpuRegisterFileQuery(nullptr);
        DevConfig_Reset();
        m_Project->Close();
    }

    // Members are built in this order before the constructor body runs and destroyed after the
    // destructor body, so the helpers exist during both calls to Close.
    CScriptActions m_Actions;
    CModalAnswers m_Answers;
    CLogLines m_Log;
    QTemporaryDir m_Dir;
    CProject *m_Project;
};

// Only the identifier may be passed as nullptr, which becomes a null string: no identifier given.
// The other arguments use "" for an option that is absent.
CMDLINE_OPTIONS Options(const char *device, const char *hostIF, const char *ident, const char *targetIF,
                        const char *jtag, const char *program)
{
    CMDLINE_OPTIONS options;
    options.Device = QString::fromUtf8(device);
    options.HostInterface = QString::fromUtf8(hostIF);
    options.HostSelection = ident ? QString::fromUtf8(ident) : QString();
    options.TargetInterface = QString::fromUtf8(targetIF);
    options.JtagConfig = QString::fromUtf8(jtag);
    options.ProgramFile = QString::fromUtf8(program);
    return options;
}

// Each row goes through CreateCmdsFromCmdLine once. The JTAG rows show that only a pair of values
// yields a line: "1,2" becomes Project.SetJTAGConfig (1, 2), while "1" and "1,2,3" are dropped
// without failing the call.
TEST_F(CmdLinesTest, CommandLineArgumentsBecomeCommandLines)
{
    const struct
    {
        const char *Name;
        CMDLINE_OPTIONS Options;
        // When true, a missing device or host interface fails the call. When false, the same gap
        // just leaves out its line, as in the first row, which has no host interface and succeeds.
        bool RequireTarget;
        bool Ok;
        // Compared only when Ok is true. A list with commands ends in an empty string, but with no
        // options at all the list is entirely empty.
        QStringList Lines;
    } cases[] = {
        {"device and program only",
         Options("STM32F407VG", "", nullptr, "", "", "/p/app.elf"),
         false,
         true,
         {"Project.SetDevice (\"STM32F407VG\");", "Project.AddSvdFile (\"/opt/regs/cm4.xml\");",
          "File.Open (\"/p/app.elf\");", ""}},
        {"two JTAG values",
         Options("X", "USB", nullptr, "JTAG", "1,2", ""),
         false,
         true,
         {"Project.SetDevice (\"X\");", "Project.SetHostIF (\"USB\", \"\");",
          "Project.SetTargetIF (\"JTAG\");", "Project.SetJTAGConfig (1, 2);", ""}},
        {"one JTAG value",
         Options("X", "", nullptr, "", "1", ""),
         false,
         true,
         {"Project.SetDevice (\"X\");", ""}},
        {"three JTAG values",
         Options("X", "", nullptr, "", "1,2,3", ""),
         false,
         true,
         {"Project.SetDevice (\"X\");", ""}},
        {"the host identifier is kept",
         Options("X", "IP", "10.0.0.7", "SWD", "", ""),
         true,
         true,
         {"Project.SetDevice (\"X\");", "Project.SetHostIF (\"IP\", \"10.0.0.7\");",
          "Project.SetTargetIF (\"SWD\");", ""}},
        {"nothing given", Options("", "", nullptr, "", "", ""), false, true, {}},
        {"missing host interface", Options("X", "", nullptr, "SWD", "", ""), true, false, {}},
        {"missing device", Options("", "USB", nullptr, "SWD", "", ""), true, false, {}},
        {"program file that would end its string",
         Options("X", "", nullptr, "", "", "x\");Target.EraseChip();//.elf"),
         false,
         false,
         {}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.Name);
        // The marker shows two things: success replaces the caller's list instead of appending to
        // it, and failure leaves it as it was.
        QStringList lines = {"untouched"};
        EXPECT_EQ(m_Project->CreateCmdsFromCmdLine(entry.Options, lines, entry.RequireTarget), entry.Ok);
        EXPECT_EQ(lines, entry.Ok ? entry.Lines : QStringList({"untouched"}));
    }
    const QStringList missing =
        m_Log.Matching(QStringLiteral("Failed to create project from command line arguments"));
    // Three rows fail but only two log this message; the refused program file is not a missing
    // argument. The size is asserted first because the checks below index the list, in table
    // order.
    ASSERT_EQ(missing.size(), 2);
    EXPECT_TRUE(missing.at(0).contains(QStringLiteral("required argument \"host interface\" is missing.")));
    EXPECT_TRUE(missing.at(1).contains(QStringLiteral("required argument \"device\" is missing.")));
}

TEST_F(CmdLinesTest, SettingsKeepTheProbeIdentifier)
{
    // A reference to the shared configuration, not a copy: BuildCmdLines sees each assignment
    // below without any further call.
    DEV_CONFIG &config = *DevConfig_Get();
    std::strcpy(config.DeviceName, "STM32F407VG");
    // The numbers turn into names in the expected lines: host interface 1 is "USB" and 2 is "IP",
    // target interface 1 is "SWD", and speed 0 is "Automatic".
    config.HostIF = 1;
    config.UseSerialNo = 1;
    // Stored as a number but written as a quoted string, so 123456 appears as "123456" in
    // Project.SetHostIF.
    config.USBSerialNo = 123456;
    config.TargetIF = 1;
    config.Speed = 0;
    bool ok = false;
    QStringList lines = m_Project->BuildCmdLines(false, &ok);
    EXPECT_TRUE(ok);
    const QStringList expected = {"Project.SetDevice (\"STM32F407VG\");",
                                  "Project.SetHostIF (\"USB\", \"123456\");",
                                  "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"Automatic\");"};
    EXPECT_EQ(lines, expected);

    config.HostIF = 2;
    std::strcpy(config.HostName, "10.0.0.7");
    config.TargetIF = 5; // not one of the listed interfaces
    lines = m_Project->BuildCmdLines(false, &ok);
    // A target interface without a name keeps its line, with an empty argument, so the count stays
    // at four and the indexes below hold.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(1), QStringLiteral("Project.SetHostIF (\"IP\", \"10.0.0.7\");"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Project.SetTargetIF (\"\");"));
}

TEST_F(CmdLinesTest, ProgramFileLinesAndARefusedPathLeaveTheFileUntouched)
{
    const QString project = m_Dir.filePath(QStringLiteral("board.vorproj"));
    const QByteArray text = kMinimalProject;
    ASSERT_TRUE(WriteBytes(project, text));
    // The project file lies in the temporary folder, which is the folder that $(ProjectDir) stands
    // for in the lines expected below.
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);

    m_Project->SetProgramFile(m_Dir.filePath(QStringLiteral("out/app.elf")));
    bool ok = false;
    const QStringList lines = m_Project->BuildCmdLines(true, &ok);
    EXPECT_TRUE(ok);
    // The program path is written relative to the project: the temporary folder in front of
    // /out/app.elf gives way to $(ProjectDir). The second line maps that same folder for source
    // paths.
    const QStringList expected = {"File.Open (\"$(ProjectDir)/out/app.elf\");",
                                  "Project.AddPathSubstitute (\"" + m_Dir.path() + "\", \"$(ProjectDir)\");"};
    EXPECT_EQ(lines, expected);

    // Placed in File.Open ("..."), this name would close the string after x and turn the rest into
    // a second command.
    m_Project->SetProgramFile(m_Dir.filePath(QStringLiteral("x\");Target.EraseChip();//.elf")));
    m_Project->BuildCmdLines(true, &ok);
    // The flag was true after the previous call, so false here was set by this one.
    EXPECT_FALSE(ok);
    // The finished line is handed straight to the writer, which must refuse it without relying on
    // BuildCmdLines. Comparing the bytes afterwards shows that nothing was written before the
    // refusal.
    EXPECT_FALSE(m_Project->WriteCmdsToFile({"File.Open (\"x\");Target.EraseChip();//.elf\");"}, project));
    EXPECT_EQ(ReadBytes(project), text);
    // Saved under another name, the project writes nothing when a line is refused.
    const QString other = m_Dir.filePath(QStringLiteral("other.vorproj"));
    ProjScript_Free();
    // The program file set above is still the refused one, so Save meets the same line.
    EXPECT_FALSE(m_Project->Save(other));
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(CmdLinesTest, ASystemVariableAtItsDefaultLeavesNoLine)
{
    const int id = SysVar_FindIndex(QStringLiteral("VAR_ALLOW_BMA_EMULATION"), true);
    // The id is used as a row index next, so an unknown name has to stop the test here.
    ASSERT_GE(id, 0);
    const SYS_VAR *row = SysVar_GetRow(id);
    // Any value that differs from the default will do: a default of 1 gives 0, and a default of 0
    // gives 1. Saving the default itself would remove the line instead of writing it.
    const U64 other = SysVar_GetDefaultValue(row) ? 0 : 1;
    const QString project = m_Dir.filePath(QStringLiteral("board.vorproj"));
    // One name is the beginning of the other, so a search by bare prefix would hit both lines. The
    // value 7 marks the old text.
    ASSERT_TRUE(WriteBytes(project, "void OnProjectLoad (void) {\n"
                                    "  Edit.SysVar (VAR_ALLOW_BMA_EMULATION, 7);\n"
                                    "  Edit.SysVar (VAR_ALLOW_BMA_EMULATIONS, 7);\n"
                                    "}\n"));
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);
    EXPECT_TRUE(m_Project->SaveSysVar(id, other));
    QByteArray written = ReadBytes(project);
    // One line for the variable, at the top of the body, with the new value (in the command's
    // own formatting), the old one gone and the longer name untouched.
    EXPECT_TRUE(written.startsWith("void OnProjectLoad (void) {\n  Edit.SysVar (VAR_ALLOW_BMA_EMULATION, "));
    // The comma in the pattern keeps VAR_ALLOW_BMA_EMULATIONS out of the count.
    EXPECT_EQ(written.count("Edit.SysVar (VAR_ALLOW_BMA_EMULATION, "), 1);
    EXPECT_FALSE(written.contains("VAR_ALLOW_BMA_EMULATION, 7"));
    EXPECT_TRUE(m_Project->SaveSysVar(id, SysVar_GetDefaultValue(row)));
    written = ReadBytes(project);
    EXPECT_EQ(written, QByteArray("void OnProjectLoad (void) {\n"
                                  "  Edit.SysVar (VAR_ALLOW_BMA_EMULATIONS, 7);\n"
                                  "}\n"));
}

TEST_F(CmdLinesTest, TraceAndSystemSettingsRemoveExactlyTheirLines)
{
    // SaveSystemSettings is expected below to remove lines because the variables hold their
    // defaults. The reset makes that true whatever ran earlier in the process.
    SysVar_ResetSystemVariables();
    const QString project = m_Dir.filePath(QStringLiteral("board.vorproj"));
    // The lines belong to three groups: trace settings, the reset mode as variable and as command,
    // and a log text that merely quotes a command. Each save may touch only its own group.
    ASSERT_TRUE(WriteBytes(project, "void OnProjectLoad (void) {\n"
                                    "  Project.SetTraceSource (\"ETM\");\n"
                                    "  Edit.SysVar (VAR_TRACE_CORE_CLOCK, 100);\n"
                                    "  Edit.SysVar (VAR_RESET_MODE, 1);\n"
                                    "  Debug.SetResetMode (RM_HALT);\n"
                                    "  Util.Log (\"Edit.SysVar (VAR_RESET_MODE, 1);\");\n"
                                    "}\n"));
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);
    // Attached before the first save, so that it counts both.
    QSignalSpy saved(m_Project, &CProject::Saved);
    // The new source line replaces the old one, and the trace clock's line goes although the new
    // list does not mention it. Both reset mode lines stay for the next save.
    EXPECT_TRUE(m_Project->SaveTraceSettings({"Project.SetTraceSource (\"SWO\");"}));
    EXPECT_EQ(ReadBytes(project), QByteArray("void OnProjectLoad (void) {\n"
                                             "  Project.SetTraceSource (\"SWO\");\n"
                                             "  Edit.SysVar (VAR_RESET_MODE, 1);\n"
                                             "  Debug.SetResetMode (RM_HALT);\n"
                                             "  Util.Log (\"Edit.SysVar (VAR_RESET_MODE, 1);\");\n"
                                             "}\n"));
    // All project variables at their defaults: their lines and their commands' lines go.
    EXPECT_TRUE(m_Project->SaveSystemSettings());
    EXPECT_EQ(ReadBytes(project), QByteArray("void OnProjectLoad (void) {\n"
                                             "  Project.SetTraceSource (\"SWO\");\n"
                                             "  Util.Log (\"Edit.SysVar (VAR_RESET_MODE, 1);\");\n"
                                             "}\n"));
    // One signal for each save, with the project's path as its first argument.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(1).at(0).toString(), project);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Trace settings were written to the project file")).size(), 1);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("System settings were written to the project file")).size(), 1);
}

} // namespace

namespace {

constexpr int kConfigSemihosting = 140; // Project.ConfigSemihosting

// The semihosting settings become the project's one Project.ConfigSemihosting line, which the
// project hands back to that command when it loads; an empty text removes the line, and a text that
// cannot stand in a string literal leaves the file as it was.
TEST_F(CmdLinesTest, SemihostingSettingsLandInTheProjectAndReadBack)
{
    const QString project = m_Dir.filePath(QStringLiteral("board.vorproj"));
    // The file starts with an older setting to be replaced and a log text that quotes the command,
    // which must survive every save.
    const QByteArray original = "void OnProjectLoad (void) {\n"
                                "  Project.ConfigSemihosting (\"ModeBP=1\");\n"
                                "  Util.Log (\"Project.ConfigSemihosting (x);\");\n"
                                "}\n";
    ASSERT_TRUE(WriteBytes(project, original));
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);

    // Commas, a hexadecimal number and a space all sit inside one string argument and must come
    // back unchanged.
    const QString settings = QStringLiteral("AllowOpenWrite=1,BPAddress=0x1F4,TargetCmdLine=run fast");
    ASSERT_TRUE(m_Project->SaveSemihostSettings(settings));
    const QByteArray written = ReadBytes(project);
    // The pattern covers the whole command, so a count of one means the text was neither split nor
    // written twice.
    EXPECT_EQ(written.count("Project.ConfigSemihosting (\"AllowOpenWrite=1,BPAddress=0x1F4,TargetCmdLine=run "
                            "fast\");"),
              1)
        << written.constData();
    EXPECT_FALSE(written.contains("ModeBP=1"));
    EXPECT_TRUE(written.contains("Util.Log (\"Project.ConfigSemihosting (x);\");"));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Project settings were written to the project file")).size(), 1);

    // Read back: the project, loaded again from a folder the user trusts (so that it may grant file
    // access), gives the command exactly that text.
    CTempSettings settingsStore;
    ASSERT_TRUE(settingsStore.IsReady());
    ASSERT_TRUE(TrustedFolders_Add(m_Dir.path()));
    // Recording has to start before the handler runs, or its call would not be there to compare.
    m_Actions.Record(kConfigSemihosting);
    ASSERT_EQ(ProjScript_Load(project), PROJSCRIPT_OK);
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("OnProjectLoad"), 0), PROJSCRIPT_OK);
    EXPECT_EQ(m_Actions.Args(kConfigSemihosting), QStringList{settings});

    // A double quote cannot be written as the argument: refused, the file untouched.
    EXPECT_FALSE(m_Project->SaveSemihostSettings(QStringLiteral("TargetCmdLine=a\"); Target.EraseChip (\"")));
    // Compared with the text after the first save, not with the original: a refused save keeps the
    // settings already stored.
    EXPECT_EQ(ReadBytes(project), written);

    // No settings: the line goes, the rest stays.
    ASSERT_TRUE(m_Project->SaveSemihostSettings(QString()));
    EXPECT_EQ(ReadBytes(project), QByteArray("void OnProjectLoad (void) {\n"
                                             "  Util.Log (\"Project.ConfigSemihosting (x);\");\n"
                                             "}\n"));
}

} // namespace
