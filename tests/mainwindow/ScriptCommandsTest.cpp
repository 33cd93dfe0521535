// Script.Exec, Script.DefineConst and OS.AddContextSwitchSymbol typed into the console: the
// call with its integer parameters and its result, the failures with their log lines and
// errors, the constants commands and scripts then read, and restricted mode holding for the
// commands a function of an untrusted project gives.

#include "ConsoleTyping.h"
#include "SessionLog.h"
#include "SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/script/ContextSwitchSymbols.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "foundation/ScriptConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

enum SCRIPT_COMMAND_IDS : int
{
    ID_SCRIPT_EXEC = 79,
    ID_SCRIPT_DEFINE_CONST = 80,
    ID_OS_ADD_CONTEXT_SWITCH_SYMBOL = 81,
};

const char *const kSyntax = "\"Script.Exec(<funcname> [,<para1>, <para2>,...])\"";

// Each call of Setup prints its two parameters, so that what the function received is seen
// where the user sees it.
const char *const kScript = "void OnProjectLoad (void) {\n}\n"
                            "int Setup (int a, int b) {\n"
                            "  Util.LogHex(\"Setup a=\", a);\n"
                            "  Util.LogHex(\"Setup b=\", b);\n"
                            "  return a * 1000 + b;\n"
                            "}\n"
                            "int Eight (int a, int b, int c, int d, int e, int f, int g, int h) {\n"
                            "  Util.Log(\"Eight ran\");\n"
                            "  return a + h;\n"
                            "}\n";

class ScriptCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        ASSERT_NE(CConsoleWindow::GetConsole(), nullptr);
        ASSERT_EQ(ProjScript_Compile(QLatin1String(kScript)), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
    }
    void TearDown() override
    {
        ProjScript_Free();
        SessionWindowsFixture::TearDown();
    }
    static QString Typed(const QString &command) { return TypeIntoConsole(command).join(u'\n'); }
};

TEST_F(ScriptCommandsTest, ExecCallsTheFunctionWithIntegerParametersOrSaysWhyNot)
{
    struct CASE
    {
        const char *Command;   // typed into the console
        QStringList Arguments; // the same call's arguments, run again for its result
        I64 Result;
        const char *Printed; // in the console; null: nothing of Setup runs
        const char *LogLine; // in the log
        const char *Failure; // printed once; null: no failure
    };
    const CASE cases[] = {
        {"Script.Exec Setup 0x10 2",
         {"Setup", "0x10", "2"},
         16002,
         "Setup b=",
         "Script function \"Setup\" executed",
         nullptr},
        {"Script.Exec(\"Setup\", 010, 7)",
         {"Setup", "010", "7"},
         8007,
         "Setup b=",
         "Script function \"Setup\" executed",
         nullptr},
        // A parameter that is neither a number nor a constant is refused, not passed as 0.
        {"Script.Exec Setup 0x10 abc", {"Setup", "0x10", "abc"}, -1, nullptr, "Not a number", "Not a number"},
        {"Script.Exec Nope 1",
         {"Nope", "1"},
         -1,
         nullptr,
         " first parameter not a function name or function unknown. Compare with valid command syntax: ",
         "first parameter not a function name or function unknown"},
        // A count other than the function declares is refused: a missing parameter is not
        // made up as 0, a surplus one not dropped.
        {"Script.Exec Setup 5",
         {"Setup", "5"},
         -1,
         nullptr,
         "Wrong parameter count: Setup takes 2, 1 given. Check for valid command syntax: ",
         "Wrong parameter count: Setup takes 2, 1 given"},
        {"Script.Exec(\"Setup\")",
         {"Setup"},
         -1,
         nullptr,
         "Setup takes 2, 0 given",
         "Setup takes 2, 0 given"},
        {"Script.Exec Setup 1 2 3",
         {"Setup", "1", "2", "3"},
         -1,
         nullptr,
         "Wrong parameter count: Setup takes 2, 3 given",
         "Wrong parameter count: Setup takes 2, 3 given"},
        {"Script.Exec Setup 1 2 3 4 5 6 7 8",
         {"Setup", "1", "2", "3", "4", "5", "6", "7", "8"},
         -1,
         nullptr,
         "Setup takes 2, 8 given",
         "Setup takes 2, 8 given"},
        {"Script.Exec Eight 1 2 3 4 5 6 7 8",
         {"Eight", "1", "2", "3", "4", "5", "6", "7", "8"},
         -1,
         nullptr,
         "maximum amount of function parameters (7) exceeded. Check for valid command syntax: ",
         "maximum amount of function parameters (7) exceeded"},
        {"Script.Exec", {}, -1, nullptr, "Script.Exec: no function name given", "no function name given"},
    };
    for (const CASE &c : cases) {
        {
            CSessionLog log;
            const QString printed = Typed(QLatin1String(c.Command));
            if (c.Printed)
                EXPECT_TRUE(printed.contains(QLatin1String(c.Printed))) << c.Command << "\n"
                                                                        << printed.toStdString();
            else
                EXPECT_FALSE(printed.contains(QStringLiteral("Setup a=")) ||
                             printed.contains(QStringLiteral("Eight ran")))
                    << c.Command << "\n"
                    << printed.toStdString();
            EXPECT_EQ(log.Count(QLatin1String(c.LogLine)), 1) << c.Command << "\n"
                                                              << log.Text().toStdString();
            // The failure is said once where the user looks; the log line is the whole report.
            if (c.Failure)
                EXPECT_EQ(log.ConsoleCount(QLatin1String(c.Failure)), 1) << c.Command << "\n"
                                                                         << printed.toStdString();
            EXPECT_TRUE(ACTION_GetError(ID_SCRIPT_EXEC).isEmpty()) << c.Command;
        }
        QVariantList values;
        for (const QString &argument : c.Arguments)
            values.append(argument);
        EXPECT_EQ(ACTION_ExecValues(ID_SCRIPT_EXEC, values), c.Result) << c.Command;
    }
    // What Setup received, as it printed it: 0x10 is 16 and 010 is 8.
    const QString printed = Typed(QStringLiteral("Script.Exec Setup 0x10 010"));
    EXPECT_TRUE(printed.contains(QStringLiteral("Setup a=0x10")) ||
                printed.contains(QStringLiteral("Setup a=0x00000010")))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Setup b=0x8")) ||
                printed.contains(QStringLiteral("Setup b=0x00000008")))
        << printed.toStdString();
    // The failure lines carry the call and the syntax the user should compare with.
    CSessionLog log;
    Typed(QStringLiteral("Script.Exec Nope 1"));
    EXPECT_EQ(log.Count(QLatin1String(kSyntax)), 1) << log.Text().toStdString();
}

TEST_F(ScriptCommandsTest, DefineConstNamesAValueThatCommandsThenRead)
{
    struct CASE
    {
        const char *Command;
        const char *Error; // empty: accepted
    };
    const CASE cases[] = {
        {"Script.DefineConst \"BOARD_LINES\" \"5*3\"", ""},
        // Defining it again with the same value (a project opened again) is harmless.
        {"Script.DefineConst(\"BOARD_LINES\", \"15\")", ""},
        {"Script.DefineConst \"BOARD_LINES\" \"16\"", "Invalid parameter: \"BOARD_LINES\""},
        // The program's own constants keep their meaning.
        {"Script.DefineConst \"CSV_LINES\" \"5\"", "Invalid parameter: \"CSV_LINES\""},
        {"Script.DefineConst \"1st_line\" \"5\"", "Invalid parameter: \"1st_line\""},
        {"Script.DefineConst \"two words\" \"5\"", "Invalid parameter: \"two words\""},
        {"Script.DefineConst \"BOARD_ROWS\" \"no_such_symbol\"", "Invalid parameter: no_such_symbol"},
        {"Script.DefineConst \"BOARD_ROWS\"", "Wrong parameter count"},
    };
    for (const CASE &c : cases) {
        const QString printed = Typed(QLatin1String(c.Command));
        if (*c.Error)
            EXPECT_TRUE(printed.contains(QLatin1String(c.Error)))
                << c.Command << ": " << printed.toStdString();
        else
            EXPECT_FALSE(printed.contains(QStringLiteral("Invalid parameter")))
                << c.Command << ": " << printed.toStdString();
    }
    const int index = Const_FindIndex(QStringLiteral("BOARD_LINES"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(Const_GetAt(index)->Value, 15);
    EXPECT_EQ(Const_FindIndex(QStringLiteral("BOARD_ROWS")), -1);
    // Commands read the new name where they take a constant.
    EXPECT_EQ(ACTION_Exec(ID_SCRIPT_EXEC, QStringLiteral("Setup"), QStringLiteral("BOARD_LINES"), 1), 15001);
    // So does script text compiled afterwards.
    ASSERT_EQ(ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) {\n}\n"
                                                "int Lines (void) {\n  return BOARD_LINES + 1;\n}\n")),
              PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();
    EXPECT_EQ(ACTION_Exec(ID_SCRIPT_EXEC, QStringLiteral("Lines")), 16);
}

TEST_F(ScriptCommandsTest, ContextSwitchSymbolsAreKeptAsGivenRepeatsIncluded)
{
    const int before = int(ContextSwitch_GetSymbols().size());
    Typed(QStringLiteral("OS.AddContextSwitchSymbol \"OS_Switch\""));
    Typed(QStringLiteral("OS.AddContextSwitchSymbol \"OS_Switch\""));
    Typed(QStringLiteral("OS.AddContextSwitchSymbol(\"PendSV_Handler\")"));
    EXPECT_EQ(ContextSwitch_GetSymbols().mid(before),
              (QStringList{QStringLiteral("OS_Switch"), QStringLiteral("OS_Switch"),
                           QStringLiteral("PendSV_Handler")}));
    const QString printed = Typed(QStringLiteral("OS.AddContextSwitchSymbol"));
    EXPECT_TRUE(printed.contains(QStringLiteral("Wrong parameter count"))) << printed.toStdString();
    EXPECT_EQ(int(ContextSwitch_GetSymbols().size()), before + 3);
}

TEST_F(ScriptCommandsTest, AFunctionOfAnUntrustedProjectRunByTheUserIsStillRestricted)
{
    QTemporaryDir projectDir;
    QTemporaryDir outside;
    ASSERT_TRUE(projectDir.isValid() && outside.isValid());
    const QString project =
        QFileInfo(projectDir.path()).canonicalFilePath() + QStringLiteral("/board.vorproj");
    const QString elsewhere = QFileInfo(outside.path()).canonicalFilePath() + QStringLiteral("/console.log");
    RestrictedMode_SetProject(project);
    ASSERT_FALSE(RestrictedMode_IsTrusted());
    ASSERT_EQ(ProjScript_Compile(
                  QStringLiteral("void OnProjectLoad (void) {\n}\n"
                                 "int Grab (void) {\n  return Project.SetConsoleLogFile(\"%1\");\n}\n")
                      .arg(elsewhere)),
              PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();
    CSessionLog log;
    Typed(QStringLiteral("Script.Exec \"Grab\""));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_GE(log.Count(QStringLiteral("Project.SetConsoleLogFile")), 1) << log.Text().toStdString();
    EXPECT_EQ(ACTION_Exec(ID_SCRIPT_EXEC, QStringLiteral("Grab")), -1);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    RestrictedMode_SetProject(QString());
}

} // namespace
