// Project scripts are outside input: compile errors carry their line, runaway scripts stop,
// deep nesting and recursion end in errors, and a failed run leaves the context usable.

#include "ScriptTestSupport.h"
#include "common/ScriptMachineState.h"

#include "foundation/ProjectFileGateway.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ScriptTest;

namespace {

// Reads a property of a thrown value as text. The two markers keep a wrong value and a missing
// property apart in failure output. For lineNumber, either marker turns into 0 with toInt(), which
// matches no expected line, since those count from 1.
QString Property(ESContext &ctx, const ESValue &v, const char *name)
{
    if (!v.IsObject())
        return QStringLiteral("<not an object>");
    ESValue p = ctx.GetProperty(v.u.object, ctx.InternName(QString::fromLatin1(name)));
    return p.IsUndefined() ? QStringLiteral("<none>") : ctx.ToString(p);
}

} // namespace

TEST(ScriptErrors, SyntaxErrorsCarryTheirLineAndSourceLine)
{
    struct CASE
    {
        const char *source;
        const char *message;
        int line;
    };
    const CASE cases[] = {
        {"var a = 1;\nvar b = ;\n", "expected an expression, found ;", 2},
        {"x = 1;\n\n\ny = 'abc\n", "newline in string constant", 4},
        {"function f() {\n  return 1 +;\n}", "expected an expression, found ;", 2},
        {"a\n#", "unknown character '#'", 2},
        {"if (x) {\n", "expected } found end of input", 2},
        // Strict equality is not in the dialect: inside a function body it is still a compile
        // error of the whole text.
        {"function f(a, b) {\n  return a === b;\n}", "expected ; found ===", 2},
    };
    for (const CASE &c : cases) {
        ScopedContext<> ctx;
        ESCompletion r = ctx->Evaluate(QStringLiteral("plugin.js"), QString::fromLatin1(c.source));
        // Fatal, because the checks below only make sense on a thrown error object.
        ASSERT_EQ(r.type, ES_COMPLETION_THROW) << c.source;
        EXPECT_EQ(Property(*ctx, r.value, "name").toStdString(), "SyntaxError") << c.source;
        EXPECT_EQ(Property(*ctx, r.value, "message").toStdString(), c.message) << c.source;
        EXPECT_EQ(Property(*ctx, r.value, "lineNumber").toInt(), c.line) << c.source;
        EXPECT_EQ(Property(*ctx, r.value, "fileName").toStdString(), "plugin.js");
        const QString line = QString::fromLatin1(c.source).split(QLatin1Char('\n')).value(c.line - 1);
        EXPECT_EQ(Property(*ctx, r.value, "sourceLine"), line) << c.source;
    }
}

TEST(ScriptErrors, RunTimeErrorOnTheLastLineNamesIt)
{
    ScopedContext<> ctx;
    ESCompletion r = ctx->Evaluate(QStringLiteral("a.js"), QStringLiteral("var a;\nvar b;\nb = a.x;"));
    ASSERT_EQ(r.type, ES_COMPLETION_THROW);
    EXPECT_EQ(Property(*ctx, r.value, "lineNumber").toInt(), 3);
    EXPECT_EQ(Property(*ctx, r.value, "sourceLine"), QStringLiteral("b = a.x;"));
    // Raised inside eval: no file name.
    ESCompletion e = ctx->Evaluate(QString(), QStringLiteral("null.y"));
    ASSERT_EQ(e.type, ES_COMPLETION_THROW);
    EXPECT_EQ(Property(*ctx, e.value, "fileName"), QStringLiteral("<none>"));
}

TEST(ScriptErrors, EndlessLoopsStopAsErrorCompletions)
{
    // The list mixes loops in script code with long work inside built-ins: a comparator that never
    // returns, and join and reverse over a length of 4294967295. The limit has to reach all of
    // them, not just backward jumps in the script.
    const char *loops[] = {
        "while (true) {}",
        "for (;;) { var s = 'x' + 1; }",
        "function f() { for (;;) {} } f();",
        "var i = 0; do { i = i; } while (true);",
        "var a = [3, 1, 2]; a.sort(function(x, y) { while (1) {} });",
        "new Array(4294967295).join('abc')",
        "var a = [1]; a.length = 4294967295; a.reverse();",
    };
    for (const char *source : loops) {
        // The limit is small so that each source is cut off quickly. Each gets its own context.
        ScopedContext<> ctx(uint64_t(100000));
        ESCompletion r = ctx->Evaluate(QStringLiteral("loop.js"), QString::fromLatin1(source));
        EXPECT_EQ(r.type, ES_COMPLETION_THROW) << source;
        EXPECT_EQ(Property(*ctx, r.value, "message").toStdString(), "script execution stopped") << source;
        // The run was cut off in the middle, possibly inside nested calls. An empty value stack
        // and no scope head show that everything it had pushed was taken off again.
        EXPECT_EQ(ctx->stackTop(), 0);
        EXPECT_EQ(ctx->scopeHead(), nullptr);
        // The next run is unharmed.
        ctx->Reset(0);
        ESCompletion next = ctx->Evaluate(QStringLiteral("next.js"), QStringLiteral("1 + 1"));
        EXPECT_EQ(next.type, ES_COMPLETION_NORMAL);
        EXPECT_EQ(ctx->ToNumber(next.value), 2);
    }
}

TEST(ScriptErrors, InjectedClockStopsAnEndlessLoopAfterItsLimit)
{
    // The clock is a counter that moves by one per reading, so the test does not depend on real
    // time. It is declared before ctx because the lambda holds a reference to it and ctx is
    // destroyed first.
    int64_t now = 0;
    ScopedContext<CClockContext> ctx([&now]() { return now++; }, int64_t(100));
    ctx->Start();
    ESCompletion r = ctx->Evaluate(QStringLiteral("loop.js"), QStringLiteral("for (;;) {}"));
    EXPECT_EQ(r.type, ES_COMPLETION_THROW);
    EXPECT_EQ(Property(*ctx, r.value, "message").toStdString(), "script execution stopped");
    // The limit was really reached: the clock was read at least 100 times.
    EXPECT_GE(now, 100);
    // The run ended within a few readings after the limit, so a late stop fails too.
    EXPECT_LT(now, 110);
}

TEST(ScriptErrors, DeepNestingAndRecursionEndInErrors)
{
    struct CASE
    {
        // A QString rather than a literal, because most of these sources are built by repetition.
        QString source;
        // An error reads ERR:name:message and a result type:value. Two different nesting messages
        // occur, "nested too deeply" and "too deeply nested", the latter for the long sum: it has
        // no brackets, but its left-associative tree is 20000 levels deep.
        const char *expected; // serialized
    };
    // The string cases fail at different places. Doubling 40 times would need 2^40 characters, so
    // the concatenation itself fails. Doubling 20 times gives 1048576, which is still allowed, and
    // only joining 20 of them, about 21 million characters, is too long. The valueOf case recurses
    // through number conversion instead of a plain call.
    const CASE cases[] = {
        {QString(10000, QLatin1Char('(')) + QStringLiteral("1") + QString(10000, QLatin1Char(')')),
         "ERR:SyntaxError:expression nested too deeply"},
        {QStringLiteral("var x = ") + QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')),
         "ERR:SyntaxError:expression nested too deeply"},
        {QString(3000, QLatin1Char('{')) + QString(3000, QLatin1Char('}')),
         "ERR:SyntaxError:statements nested too deeply"},
        {QString(3000, QLatin1Char('!')) + QStringLiteral("x"),
         "ERR:SyntaxError:expression nested too deeply"},
        {QStringLiteral("1") + QStringLiteral("+1").repeated(20000),
         "ERR:SyntaxError:expression too deeply nested"},
        {QStringLiteral("function f(n) { return f(n + 1); } f(0)"),
         "ERR:RangeError:maximum call depth exceeded"},
        {QStringLiteral("var o = { valueOf: function() { return this * 1; } }; o * 1"),
         "ERR:RangeError:maximum call depth exceeded"},
        {QStringLiteral("var s = 'x'; for (var i = 0; i < 40; i++) s = s + s;"),
         "ERR:RangeError:string too long"},
        {QStringLiteral("var s = 'x'; for (var i = 0; i < 20; i++) s = s + s;"
                        " var a = []; for (i = 0; i < 20; i++) a.push(s); a.join()"),
         "ERR:RangeError:string too long"},
        {QStringLiteral("var a = [2, 1]; a.length = 4294967295; a.sort()"),
         "ERR:RangeError:array too long to sort"},
    };
    for (const CASE &c : cases) {
        // Far higher than in the endless loop test, so that the depth and length checks end these
        // runs and not the execution limit.
        ScopedContext<> ctx(uint64_t(50000000));
        EXPECT_EQ(RunSerialized(*ctx, c.source).toStdString(), c.expected) << c.source.left(60).toStdString();
        // A syntax error rejects the whole text before any of it runs, so a try around the source
        // could not catch it.
        if (QLatin1String(c.expected).startsWith(QLatin1String("ERR:SyntaxError")))
            continue;
        // Caught inside a function of the same run, the error leaves that function's machine as
        // it was before the failing code started.
        CScriptMachineState probe(*ctx);
        // machineState() is called once before the failing source and once after the catch, both
        // at the same level of caller. Returning kept shows that a local set before the failure
        // still has its value.
        const QString caught = QStringLiteral("function caller() { var kept = 1; machineState(); try { ") +
                               c.source +
                               QStringLiteral(" } catch (e) {} machineState(); return kept; } caller()");
        EXPECT_EQ(RunSerialized(*ctx, caught).toStdString(), "number:1") << c.source.left(60).toStdString();
        // Fatal, since both entries are indexed next. A count other than two would mean that one
        // of the calls was not reached.
        ASSERT_EQ(probe.states().size(), 2u) << c.source.left(60).toStdString();
        EXPECT_TRUE(probe.states()[0] == probe.states()[1]) << c.source.left(60).toStdString();
        // Shows the state was taken inside a call. Two equal states from the top level would say
        // nothing about a function's frame.
        EXPECT_GT(probe.states()[0].callDepth, 0);
    }
}

TEST(ScriptErrors, ValueStackExhaustionIsARangeErrorTheScriptCanCatch)
{
    ScopedContext<> ctx;
    // The literal has ES_STACK_CAPACITY + 1 elements, one more than the stack has room for even if
    // nothing else were on it.
    const QString many = QStringLiteral("var a = [") + QStringLiteral("1,").repeated(ES_STACK_CAPACITY) +
                         QStringLiteral("1];");
    EXPECT_EQ(RunSerialized(*ctx, many).toStdString(), "ERR:RangeError:virtual machine stack too small");
    // Catching the error takes stack space again, as the handler builds a string. This works only
    // if the elements already pushed were dropped before the handler runs.
    EXPECT_EQ(RunSerialized(*ctx, QStringLiteral("var m; try { ") + many +
                                      QStringLiteral(" } catch (e) { m = e.name + ':' + e.message } m"))
                  .toStdString(),
              "string:RangeError:virtual machine stack too small");
    // The same context, after two exhausted runs, still has room for an ordinary literal.
    EXPECT_EQ(RunSerialized(*ctx, QStringLiteral("[1, 2].length")).toStdString(), "number:2");
}

TEST(ScriptErrors, ErrorsInsideFunctionsLeaveLaterCallsUnharmed)
{
    ScopedContext<> ctx;
    // The counter goes up before the possible throw, so failing calls are counted too and the
    // totals below show how often update really ran.
    ASSERT_EQ(ctx->Evaluate(QStringLiteral("p.js"),
                            QStringLiteral("var calls = 0; function update(bad) { var a = [1, 2]; calls++;"
                                           " if (bad) null.x; return a.length + calls; }"))
                  .type,
              ES_COMPLETION_NORMAL);
    // Many repetitions, so that even a small leftover per failed call would add up.
    for (int i = 0; i < 2000; ++i) {
        ESCompletion bad = ctx->Evaluate(QStringLiteral("call"), QStringLiteral("update(true)"));
        ASSERT_EQ(bad.type, ES_COMPLETION_THROW);
    }
    ESCompletion good = ctx->Evaluate(QStringLiteral("call"), QStringLiteral("update(false)"));
    ASSERT_EQ(good.type, ES_COMPLETION_NORMAL);
    // The 2000 failed calls and this one make calls 2001, and the array length adds 2.
    EXPECT_EQ(ctx->ToNumber(good.value), 2003);

    // Inside one run: errors thrown through nested calls and caught by a caller with a with
    // scope and temporaries of its own leave its stack and scope chain as it had them.
    CScriptMachineState probe(*ctx);
    // Each of the 500 rounds throws in the first update of twice, so calls grows by one, not two,
    // and sum gains only w, which is 1. That leaves sum at 500 and calls at 2501. The last
    // update(false) raises calls to 2502 and returns 2504, and 500 + 2504 is 3004. At each throw a
    // half-evaluated sum and the inner with scope are still pending.
    ESCompletion inside = ctx->Evaluate(
        QStringLiteral("inside"),
        QStringLiteral(
            "function twice(bad) { return update(bad) + update(bad); }"
            " function caller() { var sum = 0; with ({w: 1}) { machineState();"
            " for (var i = 0; i < 500; i++) { try { with ({v: i}) { sum = sum + 1 + v * twice(true); } } "
            "catch (e) { sum = sum + w; } }"
            " machineState(); } return sum + update(false); } caller()"));
    ASSERT_EQ(inside.type, ES_COMPLETION_NORMAL) << ctx->ToString(inside.value).toStdString();
    EXPECT_EQ(ctx->ToNumber(inside.value), 3004); // node gives the same
    ASSERT_EQ(probe.states().size(), 2u);
    EXPECT_TRUE(probe.states()[0] == probe.states()[1]);
    // Both states are taken inside the outer with, so there must be a scope. Otherwise the
    // comparison would not cover the scope chain.
    EXPECT_NE(probe.states()[0].scopeHead, nullptr);
}

TEST(ScriptErrors, LoadResolvesAgainstTheLoadingScriptAndRestoresItsSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("lib"));
    // The assertion returns from the lambda only. The file is closed when f is destroyed, so the
    // text is on disk before a script loads it.
    auto write = [&](const QString &rel, const QByteArray &text) {
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("lib/helper.js"),
          "var helperValue = 41;\nfunction helper() { return helperValue + 1; }\n");
    write(QStringLiteral("lib/throws.js"), "var before = 1;\nthrow new RangeError(\"from file\");\n");
    // Names the helper without a folder. It is found only if load starts from the folder of
    // main.js, lib, and not from the temporary folder above it.
    write(QStringLiteral("lib/main.js"), "load('helper.js');\nvar fromMain = helper();\n");
    write(QStringLiteral("lib/utf8.js"), "var text = \"\xc3\xa4\xe2\x82\xac\";\n");
    ScopedContext<> ctx;
    // The name given to Evaluate is what load resolves against. The later runs reuse it with other
    // source texts for that reason.
    const QString mainPath = dir.filePath(QStringLiteral("lib/main.js"));
    ESCompletion r = ctx->Evaluate(mainPath, ReadText(mainPath));
    ASSERT_EQ(r.type, ES_COMPLETION_NORMAL) << ctx->ToString(r.value).toStdString();
    EXPECT_EQ(RunSerialized(*ctx, QStringLiteral("fromMain")).toStdString(), "number:42");

    // A missing file answers false; a throwing file rethrows its value.
    ESCompletion missing = ctx->Evaluate(mainPath, QStringLiteral("load('nothing-here.js')"));
    EXPECT_EQ(ctx->ToString(missing.value).toStdString(), "false");
    ESCompletion thrown = ctx->Evaluate(mainPath, QStringLiteral("var x = 1;\nload('throws.js');"));
    // The exception crosses the load call into the calling script and ends its run, while a
    // missing file only gives a false result.
    ASSERT_EQ(thrown.type, ES_COMPLETION_THROW);
    EXPECT_EQ(Property(*ctx, thrown.value, "message").toStdString(), "from file");

    // After a nested load, a later error names the calling script and its line.
    ESCompletion later = ctx->Evaluate(mainPath, QStringLiteral("load('helper.js');\nnull.z;"));
    ASSERT_EQ(later.type, ES_COMPLETION_THROW);
    EXPECT_EQ(Property(*ctx, later.value, "fileName"), mainPath);
    EXPECT_EQ(Property(*ctx, later.value, "lineNumber").toInt(), 2);
    // The helper has a second line as well, so the line number alone could not tell the two
    // sources apart. The text of the line does.
    EXPECT_EQ(Property(*ctx, later.value, "sourceLine"), QStringLiteral("null.z;"));

    // Loaded texts are UTF-8.
    ESCompletion utf8 = ctx->Evaluate(mainPath, QStringLiteral("load('utf8.js'); text"));
    EXPECT_EQ(ctx->ToString(utf8.value), QString::fromUtf8("\xc3\xa4\xe2\x82\xac"));
}

// While a project the user has not trusted is open, a script loads only files below its own
// folder, and never through a link: a plug-in script installed beside its helpers still loads
// them, a link or ".." planted on the way reads nothing. A trusted session follows links.
TEST(ScriptErrors, LoadInARestrictedSessionReadsOnlyBelowTheScriptsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary folder may itself be reached through a link. Resolving it first leaves the
    // links made below as the only ones in the paths.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("plugin/sub")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("project")));
    auto write = [&](const QString &rel, const QByteArray &text) {
        QFile f(root + QLatin1Char('/') + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("plugin/main.js"), "var loaded = 0;\n");
    write(QStringLiteral("plugin/helper.js"), "loaded = 1;\n");
    write(QStringLiteral("plugin/sub/inner.js"), "loaded = 2;\n");
    // No other file sets 99, so this value proves that the file outside the plug-in folder was
    // run.
    write(QStringLiteral("elsewhere/secret.js"), "loaded = 99;\n");
    // The link's own path lies below the script's folder, so comparing path text alone would let
    // it through. Only its target is elsewhere.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere/secret.js"),
                            root + QStringLiteral("/plugin/linked.js")));
    // Here the last part of the path is an ordinary file and the link is a folder on the way, so
    // checking just the file itself would miss it.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), root + QStringLiteral("/plugin/linkdir")));
    const QString mainPath = root + QStringLiteral("/plugin/main.js");

    struct CASE
    {
        const char *Name;
        // @ROOT@ stands for the temporary folder, whose path is known only at run time.
        const char *Given;
        bool Restricted;
        const char *Answer; // what load returns
        // Checked besides the answer, because a load that returned false after running the file
        // would otherwise go unnoticed.
        int Loaded;         // the value the loaded file set; 0: nothing ran
    };
    const CASE cases[] = {
        {"a helper beside the script", "helper.js", true, "true", 1},
        {"a helper in a folder below", "sub/inner.js", true, "true", 2},
        {"a link to a file elsewhere", "linked.js", true, "false", 0},
        {"a file through a linked folder", "linkdir/secret.js", true, "false", 0},
        {"a file above the script's folder", "../elsewhere/secret.js", true, "false", 0},
        {"an absolute path elsewhere", "@ROOT@/elsewhere/secret.js", true, "false", 0},
        {"trusted: a link is followed", "linked.js", false, "true", 99},
        {"trusted: a file above", "../elsewhere/secret.js", false, "true", 99},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Holds for one round of the loop. The project folder is separate from the plug-in folder,
        // so the helper cases also show that it is the script's folder that counts, not the
        // project's.
        const CGatewayFolderScope project(root + QStringLiteral("/project"), c.Restricted);
        ScopedContext<> ctx;
        // Sets loaded to 0 in a new context, so a value from an earlier case cannot pass for a
        // result of this one.
        ASSERT_EQ(ctx->Evaluate(mainPath, ReadText(mainPath)).type, ES_COMPLETION_NORMAL);
        const QString given = QString::fromLatin1(c.Given).replace(QStringLiteral("@ROOT@"), root);
        const ESCompletion r = ctx->Evaluate(mainPath, QStringLiteral("load('%1')").arg(given));
        // A refused load is no exception: the script goes on and sees false, the same answer as
        // for a missing file.
        ASSERT_EQ(r.type, ES_COMPLETION_NORMAL) << ctx->ToString(r.value).toStdString();
        EXPECT_EQ(ctx->ToString(r.value).toStdString(), c.Answer);
        EXPECT_EQ(RunSerialized(*ctx, QStringLiteral("loaded")).toStdString(),
                  "number:" + std::to_string(c.Loaded));
    }
}
