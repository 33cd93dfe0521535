// The script plug-in manager: loading, entry probing, calls with values and their results, the
// time limit and the engine's failures, each reported in the log and never fatal.
#include "script/plugins/JavaScriptManager.h"
#include "script/rtos/RTOSWindow.h"

#include "common/FakeClock.h"
#include "common/LogLines.h"
#include "common/PluginScriptFile.h"
#include "common/SysVarOverride.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// One instance serves all the tests here, so whatever a test leaves loaded is still there for the
// next.
CJavaScriptManager &Manager()
{
    return *CJavaScriptManager::GetInstance();
}

// A script and one call into it, with the result code, the value and the log line that must
// follow.
struct CALL_CASE
{
    const char *Name;
    const char *Script;
    int Entry;
    QVariantList Arguments;
    int Result;
    // An invalid variant for failed calls, and also for a successful one that returns a boolean.
    QVariant Value;
    const char *Logged; // part of an error line; empty: none
};

TEST(ScriptPluginManager, EntryCallsTable)
{
    // Numbers in a returned array come back as unsigned 32-bit values, so -1 arrives as
    // 4294967295. A single number stays a double.
    const QVariantList list{QVariant::fromValue(1u), QVariant::fromValue(4294967295u)};
    // Setting a.length to 100000000 stores no element, yet the result is refused for its length
    // alone. The two runaway functions differ in what they use up: the one with 10 parameters and
    // 60 variables fills the value stack, the small one reaches the call depth limit first.
    const CALL_CASE cases[] = {
        {"array of numbers", "function update() { return [1, -1]; }", JS_ENTRY_UPDATE, {}, JS_OK, list, ""},
        {"boolean", "function update() { return true; }", JS_ENTRY_UPDATE, {}, JS_OK, QVariant(), ""},
        {"number", "function update() { return 2.5; }", JS_ENTRY_UPDATE, {}, JS_OK, QVariant(2.5), ""},
        {"text", "function update() { return 'a' + 'b'; }", JS_ENTRY_UPDATE, {}, JS_OK, QVariant("ab"), ""},
        // Arguments are values: a text that looks like code stays a text.
        {"arguments by value",
         "function getregs(h) { return h + '|'; }",
         JS_ENTRY_GETREGS,
         {QStringLiteral("1); x = (2")},
         JS_OK,
         QVariant("1); x = (2|"),
         ""},
        {"number argument",
         "function getregs(h) { return [h + 1]; }",
         JS_ENTRY_GETREGS,
         {7},
         JS_OK,
         QVariantList{QVariant::fromValue(8u)},
         ""},
        {"object that is no array",
         "function update() { return {a: 1}; }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "function return value must be an array"},
        {"array with an object",
         "function update() { return [1, {}]; }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "element 1 is not a number"},
        {"huge array",
         "function update() { var a = []; a.length = 100000000; return a; }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "more than 65536 elements"},
        {"thrown error",
         "function update() { throw new Error('gone'); }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "plugin.js:1: gone"},
        {"thrown inside a nested call",
         "function g(n) { if (n == 0) throw new Error('deep'); return g(n - 1); }\n"
         "function update() { return [1, g(5)]; }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         ": deep"},
        {"thrown text",
         "function update() { throw 'plain'; }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "plain"},
        {"missing entry",
         "function init() {}",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "update is not a function"},
        {"entry of the other script",
         "function update() {}",
         JS_ENTRY_PRINT_INST_ASM,
         {},
         JS_FAILED,
         QVariant(),
         "script not loaded"},
        // The value stack runs out before the call depth does: a RangeError, reported like any
        // thrown error.
        {"value stack runs out",
         "function f(a,b,c,d,e,g,h,i,j,k) { var "
         "v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11,v12,v13,v14,v15,v16,v17,v18,v19,v20,v21,v22,v23,v24,v25,v26,"
         "v27,v28,v29,v30,v31,v32,v33,v34,v35,v36,v37,v38,v39,v40,v41,v42,v43,v44,v45,v46,v47,v48,v49,v50,"
         "v51,v52,v53,v54,v55,v56,v57,v58,v59; return f(1,2,3,4,5,6,7,8,9,10) + 1; }\n"
         "function update() { return f(); }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "virtual machine stack too small"},
        {"call depth runs out",
         "function f(a,b,c) { var l,m,n,o,p; return f(1,2,3) + 1; }\n"
         "function update() { return f(); }",
         JS_ENTRY_UPDATE,
         {},
         JS_FAILED,
         QVariant(),
         "maximum call depth exceeded"},
    };
    for (const CALL_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CScriptFile file(c.Script);
        CLogLines log;
        // All the scripts here load without error, the failing ones included; what goes wrong must
        // go wrong in the call.
        ASSERT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_OK)
            << log.Lines().join('\n').toStdString();
        // Starts with a wrong value to show that the call overwrites it even when it fails, so a
        // caller does not take an old result for a new one.
        QVariant value(QStringLiteral("stale"));
        EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, c.Entry, c.Arguments, &value), c.Result);
        EXPECT_EQ(value, c.Value);
        // A failure must be reported in one line and not repeated by the layers it passes through.
        // Where none is expected, no line may contain "error".
        if (*c.Logged)
            EXPECT_EQ(log.Lines().filter(QLatin1String(c.Logged), Qt::CaseInsensitive).size(), 1)
                << log.Lines().join('\n').toStdString();
        else
            EXPECT_TRUE(log.Lines().filter(QStringLiteral("error"), Qt::CaseInsensitive).isEmpty())
                << log.Lines().join('\n').toStdString();
        // Whatever the call did, the script answers the next one alike.
        QVariant again(QStringLiteral("stale"));
        EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, c.Entry, c.Arguments, &again), c.Result);
        EXPECT_EQ(again, c.Value);
    }
}

struct LOAD_CASE
{
    const char *Name;
    QByteArray Script;
    int Result;
    QString OsName;
    const char *Logged;
};

// Loads scripts that are empty, broken or complete and compares the manager's state with the
// outcome. A failing getOSName is logged but does not fail the load; the name then stays "RTOS".
TEST(ScriptPluginManager, LoadTable)
{
    const LOAD_CASE cases[] = {
        {"empty file", "", JS_FAILED, "RTOS", "failed to read script file contents or script file is empty"},
        {"blank file", "  \n\n", JS_FAILED, "RTOS",
         "failed to read script file contents or script file is empty"},
        {"syntax error", "function update( {", JS_FAILED, "RTOS", "plugin.js:"},
        {"top level throws", "var a = 1;\nthrow new Error('broken');\nfunction update() {}", JS_FAILED,
         "RTOS", ": broken"},
        {"no getOSName", "function update() {}", JS_OK, "RTOS", ""},
        {"getOSName", "function getOSName() { return 'tinyrr'; }", JS_OK, "tinyrr", ""},
        {"getOSName throws", "function getOSName() { throw 'no name'; }", JS_OK, "RTOS", "no name"},
    };
    // The RTOS window carries the name.
    CRTOSWindow window(nullptr);
    // The window lives through all the cases, and the order counts: after the case that names it
    // "tinyrr", the next script throws in getOSName and the name must be back at "RTOS".
    for (const LOAD_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CScriptFile file(c.Script);
        CLogLines log;
        EXPECT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), c.Result);
        // A failed load leaves nothing behind: no context, no path, no entries.
        EXPECT_EQ(Manager().IsLoaded(JS_SCRIPT_OS), c.Result == JS_OK);
        EXPECT_EQ(Manager().GetScriptFilePath(JS_SCRIPT_OS), c.Result == JS_OK ? file.Path : QString());
        // Two of the failing scripts contain the text "update" as well. In the one that throws at
        // top level the function already exists at that moment, so the entry is absent only
        // because the failed load was undone.
        EXPECT_EQ(Manager().IsEntryPresent(JS_ENTRY_UPDATE),
                  c.Result == JS_OK && c.Script.contains("update"));
        EXPECT_EQ(Manager().GetOSName(), c.OsName);
        EXPECT_EQ(window.GetName(), c.OsName);
        if (*c.Logged)
            EXPECT_EQ(log.Lines().filter(QLatin1String(c.Logged), Qt::CaseInsensitive).size(), 1)
                << log.Lines().join('\n').toStdString();
    }
}

TEST(ScriptPluginManager, EntriesAreProbedWithoutRunningThem)
{
    // ran becomes 1 if init is executed; getregs hands it out so that the test can look at it.
    CScriptFile file("var ran = 0;\nfunction init() { ran = 1; }\nfunction getregs(h) { return [ran]; }\n"
                     "var update = 5;\n");
    ASSERT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    // Present means that calling it would find a function. A variable of the same name does not
    // count, and the set-active-task entry is there although the script does not define it.
    EXPECT_TRUE(Manager().IsEntryPresent(JS_ENTRY_INIT));
    EXPECT_TRUE(Manager().IsEntryPresent(JS_ENTRY_GETREGS));
    EXPECT_FALSE(Manager().IsEntryPresent(JS_ENTRY_UPDATE));         // a number is no function
    EXPECT_TRUE(Manager().IsEntryPresent(JS_ENTRY_SET_ACTIVE_TASK)); // the host's own method
    EXPECT_FALSE(Manager().IsEntryPresent(JS_ENTRY_GET_OS_NAME));
    QVariant value;
    ASSERT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_GETREGS, {0}, &value), JS_OK);
    // Still 0 after the load and the probes above, so none of them ran init.
    EXPECT_EQ(value, QVariantList{QVariant::fromValue(0u)});
    // Loading over a loaded script is refused and changes nothing.
    EXPECT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_FAILED);
    EXPECT_TRUE(Manager().IsLoaded(JS_SCRIPT_OS));
    // Unloading takes the entries away too; the call that follows must fail with a report naming
    // the function.
    Manager().UnloadScript(JS_SCRIPT_OS);
    EXPECT_FALSE(Manager().IsEntryPresent(JS_ENTRY_INIT));
    CLogLines log;
    EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_INIT, {}, nullptr), JS_FAILED);
    EXPECT_EQ(log.Lines()
                  .filter(QStringLiteral("script error: failed to execute function init: script not loaded"),
                          Qt::CaseInsensitive)
                  .size(),
              1)
        << log.Lines().join('\n').toStdString();
}

// The loop has no end of its own, so the test finishes only because the engine looks at the clock
// while the script runs.
TEST(ScriptPluginManager, AnEndlessEntryStopsAtTheLimitAsAFailure)
{
    CScriptFile file("function update() { var i = 0; while (true) { i = i + 1; } }\n"
                     "function getname() { return 'after'; }\n");
    CSysVarOverride limit(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 100);
    ASSERT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    CLogLines log;
    {
        // Every reading of the clock moves it on by a millisecond.
        CSteppingClock clock(1);
        // The stepping clock makes the duration a count of clock readings and independent of the
        // machine's speed. This reading and the ones in the checks move it on too, which is why
        // the upper bound lies a little above 100.
        const U64 started = clock.Now();
        EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, nullptr), JS_FAILED);
        EXPECT_LE(clock.Now() - started, 110u);
        // The lower bound rules out a script stopped too early, which the failure code alone would
        // not show.
        EXPECT_GE(clock.Now() - started, 100u);
    }
    EXPECT_EQ(
        log.Lines().filter(QStringLiteral("ran longer than the limit of 100 ms"), Qt::CaseInsensitive).size(),
        1)
        << log.Lines().join('\n').toStdString();
    QVariant value;
    // Stopping one entry leaves the script loaded and usable: another function of it answers
    // normally, with the real clock back in place.
    EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_GETNAME, {}, &value), JS_OK);
    EXPECT_EQ(value, QVariant("after"));
}

TEST(ScriptPluginManager, TheLimitPreferenceIsUnsignedAndZeroMeansNone)
{
    {
        // As a signed 32-bit number this would be negative, so it shows that the preference is
        // read as unsigned.
        CSysVarOverride large(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 0x80000000u);
        EXPECT_EQ(CAbortableJSContext::GetTimeLimitMs(), 0x80000000u);
    }
    // Out of the box a script that never returns cannot hang the GUI.
    EXPECT_EQ(SysVar_GetDefaultValue(SysVar_GetRow(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT)),
              JS_DEFAULT_TIME_LIMIT_MS);

    // Every reading of the clock moves it on by a millisecond: under the out-of-the-box limit this
    // entry is stopped; with 0 it runs to its end.
    CScriptFile file("function update() { var i = 0; while (i < 3000000) { i = i + 1; } return i; }\n");
    // Loaded once and used for both calls below; only the limit differs between them.
    ASSERT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    CSteppingClock clock(1);
    {
        // The inner scope ends this override before the next one sets the limit to none.
        CSysVarOverride limited(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, JS_DEFAULT_TIME_LIMIT_MS);
        CLogLines log;
        EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, nullptr), JS_FAILED);
    }
    CSysVarOverride none(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, JS_NO_TIME_LIMIT);
    EXPECT_EQ(CAbortableJSContext::GetTimeLimitMs(), JS_NO_TIME_LIMIT);
    CLogLines log;
    QVariant value;
    // The same loop that was stopped above now finishes, on the same clock.
    EXPECT_EQ(Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, &value), JS_OK)
        << log.Lines().join('\n').toStdString();
    EXPECT_EQ(value, QVariant(3000000.0));
}

// Hostile scripts from a seeded generator: results of every kind, long and deep lists, throws,
// endless loops and runaway recursion. None may crash the host, and a call fails exactly when
// its failure is reported.
TEST(ScriptPluginManager, HostileScriptsFailOnlyWithAReport)
{
    constexpr int kScripts = 120;
    // Measured on the stepping clock, the limit ends the endless loops after some 50 readings, so
    // 120 scripts do not take 120 real waits.
    CSysVarOverride limit(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 50);
    CSteppingClock clock(1);
    unsigned seed = 87;
    // Answers 0 to range - 1, so range must not be 0. The multiplication wraps in unsigned
    // arithmetic, which is well defined, and the fixed seed gives the same scripts on each run.
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < kScripts; ++i) {
        QByteArray body;
        switch (next(10)) {
        case 0:
            body = "return " + QByteArray::number(int(next(100000)) - 50000) + ";";
            break;
        case 1:
            body = "return 'text " + QByteArray::number(i) + "';";
            break;
        case 2: // a list, at times longer than any result may be
            // 70000 elements are above the 65536 a result may have, 300 are well below. The first
            // five values are negative.
            body = "var a = []; var i = 0; for (i = 0; i < " +
                   QByteArray::number(next(3) == 0 ? 70000 : 300) + "; i = i + 1) a[i] = i - 5; return a;";
            break;
        case 3: // nested lists
            // Without any nesting this returns [1], a valid list. From the first level on, the
            // element is a list and not a number, so the call fails.
            body = "var a = [1]; var i = 0; for (i = 0; i < " + QByteArray::number(next(2000)) +
                   "; i = i + 1) a = [a]; return a;";
            break;
        case 4:
            // Covers a thrown Error object and a thrown plain number, which has no message of its
            // own.
            body = next(2) ? "throw new Error('hostile');" : "throw 7;";
            break;
        case 5:
            body = "while (true) {}";
            break;
        case 6:
            // The addition after the call keeps each level alive, so the recursion grows until one
            // of the engine's limits ends it.
            body = "function r(n) { return r(n + 1) + 1; } return r(0);";
            break;
        case 7:
            // Has a length and an element 0 like an array but is a plain object, and a returned
            // object must be an array.
            body = "return {length: 3, 0: 1};";
            break;
        case 8:
            body = next(2) ? "return null;" : "return false;";
            break;
        default: // a huge sparse length
            // One stored element makes the length 4000000001, which still fits 32 bits unsigned.
            // Reading that many elements would take very long, so the length has to be checked
            // first.
            body = "var a = []; a[4000000000] = 1; return a;";
            break;
        }
        SCOPED_TRACE(body.toStdString());
        CScriptFile file("function update() { " + body + " }\n");
        // The bodies are valid syntax, so a failed load means the generator is broken and the call
        // would prove nothing.
        ASSERT_EQ(Manager().LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
        CLogLines log;
        QVariant value;
        const int result = Manager().CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, &value);
        const qsizetype reports =
            log.Lines().filter(QStringLiteral("plugin.js:"), Qt::CaseInsensitive).size();
        // Compares two truths: a failure without exactly one line naming the script is wrong, and
        // so is a success with one.
        EXPECT_EQ(result == JS_FAILED, reports == 1) << log.Lines().join('\n').toStdString();
        // A failed call must not hand out a partly converted list.
        if (result == JS_FAILED)
            EXPECT_FALSE(value.isValid());
    }
}

} // namespace
