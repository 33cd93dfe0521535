// The project-script host: compiling, calling, limits, errors, files and the OnError hook.
#include "ScriptTestSupport.h"
#include "commands/script/ScriptApi.h"
#include "common/LibraryLeaks.h"
#include "foundation/ScriptConstants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Util.Log is the command the scripts below call to reach a stub handler.
constexpr int kUtilLog = 76;

// Tests that need a script file write it into m_Dir and check that the folder is valid first; the
// others compile their text directly.
class ScriptHostTest : public ::testing::Test
{
protected:
    CScriptActions m_Actions;
    QTemporaryDir m_Dir;
};

// A row is a script plus a scenario that drives it. Scenarios with several steps return
// PROJSCRIPT_FAILED when an earlier step goes wrong and otherwise the status of the step that
// matters, so one number can be compared for all rows.
struct HOST_CASE
{
    const char *Name;
    const char *Script;
    // Runs against the compiled script; gives the status it observed.
    std::function<int(CScriptActions &)> Act;
    // Compared with what Act returns, which is not always the status of a single call. The row
    // with seven arguments, for example, also folds the script's result into it.
    int ExpectedCode;
    const char *ExpectedError; // how the last error begins; null: not checked
};

const HOST_CASE HostCases[] = {
    {"eight arguments are refused before anything runs", "int f (int a) { Util.Log(\"ran\"); return a; }\n",
     [](CScriptActions &) -> int {
         // The script's function has one parameter, but the expected code and message concern the
         // general limit of seven, which eight arguments exceed.
         return ProjScript_CallFunc(QStringLiteral("f"), -1, {1, 2, 3, 4, 5, 6, 7, 8});
     },
     PROJSCRIPT_TOO_MANY_ARGS, "maximum amount of function parameters (7) exceeded"},
    {"seven arguments run", "int f (int a, int b, int c, int d, int e, int g, int h) { return a + h; }\n",
     [](CScriptActions &) -> int {
         I64 result = 0;
         const int code = ProjScript_CallFunc(QStringLiteral("f"), -1, {1, 2, 3, 4, 5, 6, 7}, &result);
         // The sum of the first and the last parameter is 1 + 7 = 8, which shows that both ends of
         // the argument list arrived in their places.
         return code == PROJSCRIPT_OK && result == 8 ? PROJSCRIPT_OK : PROJSCRIPT_FAILED;
     },
     PROJSCRIPT_OK, nullptr},
    {"the twelfth nested call is refused", "int Nest (int depth) { Util.Log(\"nest\"); return depth; }\n",
     [](CScriptActions &actions) -> int {
         QList<int> codes;
         // The handler calls the script function that called it, so each level adds one running
         // call until the host refuses. A status is appended after its call returns, so the list
         // fills from the innermost call outwards.
         actions.SetHandler(kUtilLog,
                            [&codes] { codes.append(ProjScript_CallFunc(QStringLiteral("Nest"), -1, {0})); });
         ProjScript_CallFunc(QStringLiteral("Nest"), -1, {0});
         // Eleven calls ran (the outer one and ten nested); the twelfth was refused, and every
         // call that ran returned normally.
         const int refused = int(codes.count(PROJSCRIPT_CALL_LEVEL));
         // The outer call's status is not in the list. Ten entries with PROJSCRIPT_OK plus that
         // call make the eleven that ran.
         const int ran = int(codes.count(PROJSCRIPT_OK));
         // The refused call returns before all the others, so its status must be the first entry.
         // A refusal found elsewhere in the list would mean that the nesting went differently.
         return refused == 1 && ran == 10 && codes.first() == PROJSCRIPT_CALL_LEVEL ? PROJSCRIPT_CALL_LEVEL
                                                                                    : PROJSCRIPT_FAILED;
     },
     PROJSCRIPT_CALL_LEVEL, nullptr},
    {"a compile during a running call is refused and later calls are not made",
     "void OnProjectLoad (void) { Util.Log(\"compile\"); }\n",
     [](CScriptActions &actions) -> int {
         int compileCode = 0;
         QString compileError;
         // Status and error text are copied inside the handler, while the outer call is still
         // running, because any later call may replace the last error.
         actions.SetHandler(kUtilLog, [&] {
             compileCode = ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) { }\n"));
             compileError = ProjScript_GetLastError();
         });
         ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
         if (compileCode != PROJSCRIPT_FAILED ||
             compileError != QLatin1String("cannot parse script text: script function still executing"))
             return PROJSCRIPT_FAILED;
         // The refused compile still has an effect: the script that was running is now closing, so
         // the next call to its handler is turned away instead of running the old text.
         return ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
     },
     PROJSCRIPT_CLOSING, "script is closing"},
    {"freeing during a call only stops the script",
     "void OnProjectLoad (void) { Util.Log(\"free\"); Util.Log(\"again\"); }\n",
     [](CScriptActions &actions) -> int {
         int runs = 0;
         actions.SetHandler(kUtilLog, [&runs] {
             ++runs;
             ProjScript_Free();
         });
         const int code = ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
         // The script logs twice, but runs must be 1: after the free, the running call ends before
         // its second command. It still reports PROJSCRIPT_OK, since being stopped is not an error
         // of the call.
         if (code != PROJSCRIPT_OK || runs != 1)
             return PROJSCRIPT_FAILED;
         return ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
     },
     PROJSCRIPT_CLOSING, "script is closing"},
    {"a stopped script answers failure", "void OnProjectLoad (void) { }\n",
     [](CScriptActions &) -> int {
         ProjScript_Stop();
         // The script defines the handler, yet a stopped script must report it as absent. Callers
         // that ask first and callers that call directly therefore get consistent answers.
         const bool present = ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
         const int code = ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
         return present ? PROJSCRIPT_FAILED : code;
     },
     PROJSCRIPT_CLOSING, "script is closing"},
    {"an empty name", "void OnProjectLoad (void) { }\n",
     [](CScriptActions &) -> int { return ProjScript_CallFunc(QString(), -1); }, PROJSCRIPT_NO_FUNCTION,
     "empty function name"},
    {"an unknown handler id", "void OnProjectLoad (void) { }\n",
     [](CScriptActions &) -> int { return ProjScript_CallEventHandler(19); }, PROJSCRIPT_NO_FUNCTION,
     "invalid function ID: 19"},
    {"a name that is not a script function", "void OnProjectLoad (void) { }\n",
     [](CScriptActions &) -> int { return ProjScript_CallFunc(QStringLiteral("Missing"), -1); },
     PROJSCRIPT_NO_FUNCTION, nullptr},
    {"an error raised in a handler leaves the other handlers running",
     "void AfterTargetHalt (void) { Unknown(); }\nvoid OnStartupComplete (void) { }\n",
     [](CScriptActions &) -> int {
         // Unknown() does not stop the script from compiling. The name is looked up when the
         // statement runs, so the failure belongs to this call and the second handler stays
         // usable.
         const int first = ProjScript_CallEventHandler(SCRIPT_FUNC_AFTER_TARGET_HALT);
         if (first != PROJSCRIPT_FAILED || !ProjScript_HasEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE))
             return PROJSCRIPT_FAILED;
         return ProjScript_CallEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE);
     },
     PROJSCRIPT_OK, nullptr},
};

// Each row compiles its own script, including after rows that left the previous one stopped or
// closing, so the rows also show that a new compile makes the host usable again.
TEST_F(ScriptHostTest, CallsAndTheirLimits)
{
    for (const HOST_CASE &row : HostCases) {
        SCOPED_TRACE(row.Name);
        // A new set of stubs is made for each row. The handlers set in Act hold references to its
        // local variables, so no script may reach them once Act has returned.
        CScriptActions actions;
        ASSERT_EQ(ProjScript_Compile(QLatin1String(row.Script)), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        EXPECT_EQ(row.Act(actions), row.ExpectedCode) << ProjScript_GetLastError().toStdString();
        if (row.ExpectedError) {
            // Compared as a beginning, so text after the fixed part of a message is free to vary.
            EXPECT_TRUE(ProjScript_GetLastError().startsWith(QLatin1String(row.ExpectedError)))
                << ProjScript_GetLastError().toStdString();
        }
        // However the row ended, by refusal, stop, error or nesting, the host must be back at
        // level 0 with tag -1. A level left behind would use up part of the nesting limit for
        // later calls.
        EXPECT_EQ(ProjScript_GetCallLevel(), 0);
        EXPECT_EQ(ProjScript_GetCallTag(), -1);
    }
}

// Relies on no script being compiled when it starts, so any test that runs earlier in the same
// process must not leave one behind.
TEST_F(ScriptHostTest, NothingCompiledAnswersFailure)
{
    EXPECT_EQ(ProjScript_CallFunc(QStringLiteral("OnProjectLoad"), 0), PROJSCRIPT_FAILED);
    EXPECT_EQ(ProjScript_GetLastError(), QStringLiteral("script interpreter not allocated"));
    EXPECT_FALSE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    // Without a script the answer is PROJSCRIPT_FAILED. PROJSCRIPT_NO_FUNCTION is kept for a
    // script that exists but lacks the name.
    EXPECT_EQ(ProjScript_GetFuncParamCount(QStringLiteral("OnProjectLoad")), PROJSCRIPT_FAILED);
}

TEST_F(ScriptHostTest, ParameterCountsOfScriptFunctions)
{
    ASSERT_EQ(ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) { }\n"
                                                "int Setup (int a, int b) { return a + b; }\n")),
              PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();
    // The parameter list (void) counts as zero parameters, not as one.
    EXPECT_EQ(ProjScript_GetFuncParamCount(QStringLiteral("OnProjectLoad")), 0);
    EXPECT_EQ(ProjScript_GetFuncParamCount(QStringLiteral("Setup")), 2);
    // Names are matched by case, so "setup" does not find Setup. The next line shows that a host
    // command is not a script function either, although scripts can call it.
    EXPECT_EQ(ProjScript_GetFuncParamCount(QStringLiteral("setup")), PROJSCRIPT_NO_FUNCTION);
    EXPECT_EQ(ProjScript_GetFuncParamCount(QStringLiteral("Util.Log")), PROJSCRIPT_NO_FUNCTION);
    EXPECT_EQ(ProjScript_GetFuncParamCount(QString()), PROJSCRIPT_NO_FUNCTION);
}

// The expected error is compared in full here, unlike the prefix used for the host cases.
struct LOAD_CASE
{
    const char *Name;
    // Null and "" are different cases: null writes no file at all, while "" creates a file with no
    // bytes.
    const char *Text; // null: no file
    const char *ExpectedError;
};

const LOAD_CASE LoadCases[] = {
    {"no OnProjectLoad", "void OnStartupComplete (void) { }\n",
     "Required user function missing.: void OnProjectLoad (void);"},
    {"a missing file", nullptr, "File not found"},
    {"an empty file", "", "empty file"},
};

TEST_F(ScriptHostTest, LoadFailuresNameTheirCause)
{
    ASSERT_TRUE(m_Dir.isValid());
    for (const LOAD_CASE &row : LoadCases) {
        SCOPED_TRACE(row.Name);
        const QString path = m_Dir.filePath(QStringLiteral("load.vorproj"));
        // All rows share one path, so the file of the previous row is removed first; otherwise the
        // row without a file would load the old one. The result is ignored because the first row
        // finds nothing to remove.
        QFile::remove(path);
        if (row.Text) {
            ASSERT_TRUE(WriteBytes(path, row.Text));
        }
        EXPECT_EQ(ProjScript_Load(path), PROJSCRIPT_FAILED);
        EXPECT_EQ(ProjScript_GetLastError(), QLatin1String(row.ExpectedError));
        // The flag is set for every load failure, including an absent or empty file, and not just
        // for text that does not parse.
        EXPECT_TRUE(ProjScript_HasSyntaxError());
    }
}

TEST_F(ScriptHostTest, SyntaxErrorCarriesLineAndColumn)
{
    // The declaration on the third line lacks its semicolon, while the handler before it is
    // complete.
    const QString text = QStringLiteral("void OnProjectLoad (void) { }\n\n  int x\n");
    EXPECT_EQ(ProjScript_Compile(text), PROJSCRIPT_FAILED);
    const QString error = ProjScript_GetLastError();
    // Only the presence of a line and a column is checked, not their numbers, so the test does not
    // depend on where the parser notices the end of the text.
    EXPECT_TRUE(error.contains(QStringLiteral(" at line "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(", column "))) << error.toStdString();
    // One error rejects the whole script: the well-formed handler above it cannot be called.
    EXPECT_FALSE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
}

TEST_F(ScriptHostTest, LoadingLeavesTheWorkingDirectoryAlone)
{
    ASSERT_TRUE(m_Dir.isValid());
    // The working directory belongs to the whole process, so a load that changed it would affect
    // relative paths everywhere else. The script's folder is available from ProjScript_GetDir
    // instead.
    const QString before = QDir::currentPath();
    const QString path = m_Dir.filePath(QStringLiteral("wd.vorproj"));
    ASSERT_TRUE(WriteBytes(path, "void OnProjectLoad (void) { }\n"));
    EXPECT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(ProjScript_GetDir(), QFileInfo(path).absolutePath());
    EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
}

TEST_F(ScriptHostTest, ConstantsAProjectDefinedGoWhenAnotherProjectOpens)
{
    ASSERT_TRUE(m_Dir.isValid());
    const QString first = m_Dir.filePath(QStringLiteral("first.vorproj"));
    ASSERT_TRUE(WriteBytes(first, "void OnProjectLoad (void) { }\n"));
    ASSERT_EQ(ProjScript_Load(first), PROJSCRIPT_OK);
    // As Script.DefineConst does at run time.
    const int index = Const_Define("DEFINED_BY_FIRST", 7);
    // A negative index means the constant was not defined, and the next line uses the index to
    // fetch the entry.
    ASSERT_GE(index, 0);
    ProjScript_AddConstant(Const_GetAt(index)->Name, 7);
    // The project's own script keeps it when its file is compiled again.
    ASSERT_TRUE(
        WriteBytes(first, "void OnProjectLoad (void) { }\nint Probe (void) { return DEFINED_BY_FIRST; }\n"));
    // The reload happens because the file's bytes now differ from the loaded ones. It compiles the
    // script anew, and the constant defined at run time must survive that, since the project is
    // still the same.
    ASSERT_EQ(ProjScript_ReloadIfChanged(), PROJSCRIPT_RELOADED);
    I64 value = 0;
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("Probe"), -1, {}, &value), PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();
    EXPECT_EQ(value, 7);

    // Another project (trusted or not) never sees it: the name is unknown to its script.
    const QString second = m_Dir.filePath(QStringLiteral("second.vorproj"));
    ASSERT_TRUE(
        WriteBytes(second, "void OnProjectLoad (void) { }\nint Probe (void) { return DEFINED_BY_FIRST; }\n"));
    // Loading succeeds although Probe uses a name that no longer exists. As with an unknown
    // function, this comes to light when the statement runs, so the call below is the one that
    // must fail.
    ASSERT_EQ(ProjScript_Load(second), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();
    EXPECT_LT(Const_FindIndex(QStringLiteral("DEFINED_BY_FIRST")), 0);
    // The variable still holds the 7 from the first project. Without this reset, the last check
    // would fail even when the second script returned nothing.
    value = 0;
    EXPECT_NE(ProjScript_CallFunc(QStringLiteral("Probe"), -1, {}, &value), PROJSCRIPT_OK);
    EXPECT_NE(value, 7);
}

// The order forms a cycle: load, no change, change, reload, no change. After each load or reload,
// the bytes just read become the ones that later checks compare with.
TEST_F(ScriptHostTest, ChangesAreFoundByTheirBytes)
{
    ASSERT_TRUE(m_Dir.isValid());
    const QString path = m_Dir.filePath(QStringLiteral("changed.vorproj"));
    ASSERT_TRUE(WriteBytes(path, "void OnProjectLoad (void) { Util.Log(\"a\"); }\n"));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    EXPECT_FALSE(ProjScript_IsFileChanged());
    // Zero means there was nothing to do, which callers can tell apart from PROJSCRIPT_RELOADED.
    EXPECT_EQ(ProjScript_ReloadIfChanged(), 0);
    // Same length, one byte different.
    ASSERT_TRUE(WriteBytes(path, "void OnProjectLoad (void) { Util.Log(\"b\"); }\n"));
    // The edit keeps the file's length, so a comparison by size would miss it.
    EXPECT_TRUE(ProjScript_IsFileChanged());
    EXPECT_EQ(ProjScript_ReloadIfChanged(), PROJSCRIPT_RELOADED);
    EXPECT_FALSE(ProjScript_IsFileChanged());
    EXPECT_TRUE(ProjScript_GetText().contains(QStringLiteral("\"b\"")));
    // A file that disappeared counts as unchanged.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(ProjScript_IsFileChanged());
}

TEST_F(ScriptHostTest, WritesAreReportedAndNeverTruncate)
{
    ASSERT_TRUE(m_Dir.isValid());
    const QString path = m_Dir.filePath(QStringLiteral("write.vorproj"));
    // The two bytes inside the quotes are the UTF-8 form of ü. A copy written in another encoding
    // would differ here, and a plain ASCII script would not show it.
    const QByteArray original("void OnProjectLoad (void) { Util.Log(\"\xc3\xbc\"); }\n");
    ASSERT_TRUE(WriteBytes(path, original));
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK);
    // An empty text writes the compiled text unchanged (UTF-8 kept).
    const QString copy = m_Dir.filePath(QStringLiteral("copy.vorproj"));
    // An empty text selects the compiled script's own text, so this call must not produce an empty
    // file.
    EXPECT_EQ(ProjScript_WriteFile(copy, QString()), PROJSCRIPT_OK);
    EXPECT_EQ(ReadBytes(copy), original);
    // A write that cannot happen (its folder is a file) is reported and leaves files alone.
    CLogLines log;
    // The parent of this path is a regular file, so the write cannot succeed whatever the user's
    // permissions are.
    const QString impossible = path + QStringLiteral("/inner.vorproj");
    EXPECT_EQ(ProjScript_WriteFile(impossible, QStringLiteral("x")), PROJSCRIPT_FAILED);
    EXPECT_EQ(log.Matching(QStringLiteral("Error writing project settings")).size(), 1);
    EXPECT_EQ(ReadBytes(path), original);
    // The successful write made the copy the current project file, and the failed write afterwards
    // did not move the path again.
    EXPECT_EQ(ProjScript_GetFilePath(), copy);
}

// The stub handler logs an error of its own while OnError is running. If that error called OnError
// again, each call would cause the next, so the single entry in seen is the proof that it does
// not.
TEST_F(ScriptHostTest, OnErrorReceivesTheTextAndNeverRecurses)
{
    const struct
    {
        const char *Handler;
        const char *Seen; // what Util.Log receives
    } cases[] = {
        {"void OnError (const char* sText) { Util.Log(sText); }\n", "Target lost"},
        // The generated template declares no parameter; it still runs once per error.
        {"void OnError (void) { Util.Log(\"handled\"); }\n", "handled"},
    };
    ProjScript_InstallErrorHook();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Handler);
        QStringList seen;
        m_Actions.SetHandler(kUtilLog, [&seen] {
            // The command has one argument, so each run adds one entry and the list's size equals
            // the number of runs.
            seen.append(ACTION_GetArgs(kUtilLog));
            LOG_Error("Error inside the handler");
        });
        ASSERT_EQ(ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) { }\n") +
                                     QLatin1String(row.Handler)),
                  PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        // No script function is called directly in this test. Logging the error is what starts
        // OnError, through the hook installed above.
        LOG_Error("Target lost");
        // Ends the test unless there is exactly one entry, since the next line reads the first
        // one.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen.first().contains(QLatin1String(row.Seen))) << seen.first().toStdString();
        EXPECT_EQ(ProjScript_GetCallLevel(), 0);
    }
    // The error handler is shared by the whole process. Left in place, errors logged by later
    // tests would also be sent to the hook.
    LOG_SetErrorHandler(nullptr);
}

// Every error that ends a run is printed with its handler and line, fails that call alone, and
// the project's next handler still runs; so does the same handler again, and fails again.
TEST_F(ScriptHostTest, RunErrorsAreReportedAndTheNextHandlerRuns)
{
    // Qt's signal emission is built without unwinding: the exception of the last case, thrown
    // through it, leaves the action's guard counted, so Qt never frees the guard's record (made
    // at the action's first run). That is Qt's leak, not the host's.
    const CIgnoreLibraryLeaks qtGuards;
    // Each statement must compile and fail when run, because the test asserts a successful compile
    // before it calls the handler.
    struct RUN_ERROR_CASE
    {
        const char *Name;
        // A std::string because the nesting row is built at run time from PSCRIPT_MAX_NESTING
        // opening braces and as many closing ones. The braces balance, so depth is the only thing
        // wrong.
        std::string Statement; // line 3 of AfterTargetHalt
        // Zero leaves the interpreter's limit as it is. The endless loop needs a small limit to
        // end quickly.
        std::uint64_t StepLimit;
        const char *Text; // the interpreter's message
    };
    const RUN_ERROR_CASE cases[] = {
        {"division by zero", "  int a; a = 1 / 0;", 0, "division by zero"},
        {"step limit", "  while (1) { }", 1000, "script step limit reached"},
        {"nesting", "  " + std::string(PSCRIPT_MAX_NESTING, '{') + std::string(PSCRIPT_MAX_NESTING, '}'), 0,
         "nesting too deep"},
        {"a host call that throws", "  Util.Log(\"throw\");", 0,
         "host function Util.Log failed: the command failed"},
    };
    CLogLines log;
    for (const RUN_ERROR_CASE &row : cases) {
        SCOPED_TRACE(row.Name);
        QStringList logged;
        // The text is recorded before the throw, and only the row whose text contains "throw"
        // raises the exception, so the same handler also serves the calls that must succeed.
        m_Actions.SetHandler(kUtilLog, [&logged] {
            const QString text = ACTION_GetArgs(kUtilLog).value(0);
            logged.append(text);
            if (text.contains(QLatin1String("throw")))
                throw std::runtime_error("the command failed");
        });
        const std::string script = "void OnStartupComplete (void) { Util.Log(\"next\"); }\n"
                                   "void AfterTargetHalt (void) {\n" +
                                   row.Statement + "\n  Util.Log(\"after\");\n}\n";
        ASSERT_EQ(ProjScript_Compile(QString::fromStdString(script)), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        // Set after compiling, on the script that is about to run. The limit applies to one call
        // at a time: the loop uses up its 1000 steps, yet the next handler and the second round
        // still run.
        if (row.StepLimit != 0)
            ProjScript_SetStepLimit(row.StepLimit);
        const QString expected =
            QStringLiteral("Script error in AfterTargetHalt at line 3: ") + QLatin1String(row.Text);
        // The second round shows that a failure does not disable the handler: it runs again and is
        // reported again.
        for (int round = 0; round < 2; ++round) {
            // Both lists are emptied, so the single report expected below must come from this
            // round and "next" cannot be left over from the first.
            CLogLines::Lines().clear();
            logged.clear();
            EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_AFTER_TARGET_HALT), PROJSCRIPT_FAILED);
            EXPECT_EQ(log.Matching(expected).size(), 1) << CLogLines::Lines().join(u'\n').toStdString();
            // The statement after the failing one must not run, so the error ends the handler
            // instead of skipping one line.
            EXPECT_FALSE(logged.contains(QStringLiteral("after"))) << logged.join(u'|').toStdString();
            // An error at run time does not count as a syntax error; that state would mark the
            // whole script as unusable.
            EXPECT_FALSE(ProjScript_HasSyntaxError());
            ASSERT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE));
            EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_STARTUP_COMPLETE), PROJSCRIPT_OK)
                << ProjScript_GetLastError().toStdString();
            EXPECT_TRUE(logged.contains(QStringLiteral("next"))) << logged.join(u'|').toStdString();
        }
        EXPECT_EQ(ProjScript_GetCallLevel(), 0);
    }
}

// The user's abort stops the running call at its next statement, silently; the next call runs.
// Only a compile that fails stops the handlers, with the compile's own error.
TEST_F(ScriptHostTest, AnAbortEndsOneCallAndAFailedCompileEndsThemAll)
{
    CLogLines log;
    QStringList logged;
    // The abort is requested from inside the first logged command, while the script is running.
    // The list is not cleared between the two calls, so its size is 1 only during that first
    // command and the second call is not aborted.
    m_Actions.SetHandler(kUtilLog, [&logged] {
        logged.append(ACTION_GetArgs(kUtilLog).value(0));
        if (logged.size() == 1)
            ProjScript_AbortCall();
        // The stopping state must be visible as soon as the abort is requested, and must be gone
        // again in the commands of the next call.
        EXPECT_EQ(ProjScript_IsStopping(), logged.size() == 1);
    });
    ASSERT_EQ(ProjScript_Compile(
                  QStringLiteral("void OnProjectLoad (void) { Util.Log(\"a\"); Util.Log(\"b\"); }\n")),
              PROJSCRIPT_OK);
    // An aborted call still returns PROJSCRIPT_OK, so this status does not tell a caller whether
    // the handler reached its end.
    EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
    EXPECT_EQ(logged, QStringList{QStringLiteral("a")});
    EXPECT_FALSE(ProjScript_IsStopping());
    EXPECT_TRUE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    EXPECT_EQ(ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD), PROJSCRIPT_OK);
    // The first "a" is from the aborted call; "a" and "b" are from the second, which starts the
    // handler from its beginning rather than resuming after the abort.
    EXPECT_EQ(logged, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(log.Matching(QStringLiteral("Script error")).isEmpty());

    EXPECT_EQ(ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) {\n  Util.Log(\"a\");\n")),
              PROJSCRIPT_FAILED);
    EXPECT_TRUE(ProjScript_HasSyntaxError());
    // The handler compiled earlier is gone too: a failed compile does not fall back to the last
    // good script.
    EXPECT_FALSE(ProjScript_HasEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD));
    EXPECT_TRUE(ProjScript_GetLastError().startsWith(
        QStringLiteral("unexpected end of file looking for '}' at line 3")))
        << ProjScript_GetLastError().toStdString();
    // The compile error is kept as the last error and is not logged as an error of a running
    // script.
    EXPECT_TRUE(log.Matching(QStringLiteral("Script error")).isEmpty());
}

} // namespace
