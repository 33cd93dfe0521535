// Long-lived contexts stay within bounds (the collector reclaims objects, texts and run-time names),
// and seeded random inputs compile to a result or a SyntaxError and run without leaving anything
// on the value stack or the scope chain.

#include "ScriptTestSupport.h"
#include "common/ScriptMachineState.h"

#include "script/engine/ESCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ScriptTest;

namespace {

const char *const UPDATE_SCRIPT = R"(
var tasks = [];
var history = {};
var rounds = 0;
function update() {
  rounds++;
  var list = [];
  for (var i = 0; i < 8; i++) {
    var name = "task" + (rounds * 8 + i);
    var t = { id: rounds * 8 + i, name: name, regs: [i, i + 1, i + 2] };
    t.describe = function() { return t.name + "@" + t.id; };
    history[name] = t.describe();
    delete history[name];
    list.push(t);
  }
  tasks = list;
  return tasks[7].describe().length;
}
)";

// Collector bounds: what one update keeps alive is a few dozen objects; allow generous slack
// for what the last runs left before the collector's next turn.
constexpr size_t LIVE_OBJECT_BOUND = 60000;
constexpr size_t NAME_BOUND = 5000;
constexpr size_t STRING_BOUND = 60000;

} // namespace

TEST(ScriptSoak, HundredThousandUpdatesStayBounded)
{
    ScopedContext<> ctx;
    ASSERT_EQ(ctx->Evaluate(QStringLiteral("tinyrr.js"), QString::fromLatin1(UPDATE_SCRIPT)).type,
              ES_COMPLETION_NORMAL);
    size_t peakObjects = 0, peakNames = 0, peakStrings = 0;
    for (int i = 0; i < 100000; ++i) {
        ESCompletion r = ctx->Evaluate(QStringLiteral("call"), QStringLiteral("update()"));
        ASSERT_EQ(r.type, ES_COMPLETION_NORMAL);
        peakObjects = std::max(peakObjects, ctx->liveObjectCount());
        peakNames = std::max(peakNames, ctx->nameCount());
        peakStrings = std::max(peakStrings, ctx->stringCount());
    }
    EXPECT_LT(peakObjects, LIVE_OBJECT_BOUND);
    EXPECT_LT(peakNames, NAME_BOUND);
    EXPECT_LT(peakStrings, STRING_BOUND);
    // The closures share the function's one variable t, as in every ECMAScript engine.
    ESCompletion last = ctx->Evaluate(QStringLiteral("call"), QStringLiteral("tasks[3].describe()"));
    EXPECT_EQ(ctx->ToString(last.value), QStringLiteral("task800007@800007"));
}

TEST(ScriptSoak, ThousandCreateRunDestroyCycles)
{
    for (int i = 0; i < 1000; ++i) {
        ScopedContext<> ctx;
        ASSERT_EQ(ctx->Evaluate(QStringLiteral("tinyrr.js"), QString::fromLatin1(UPDATE_SCRIPT)).type,
                  ES_COMPLETION_NORMAL);
        ASSERT_EQ(ctx->Evaluate(QStringLiteral("call"), QStringLiteral("update() + update()")).type,
                  ES_COMPLETION_NORMAL);
    }
}

namespace {

// A host class as the debugger's own classes are built: methods that read arguments, raise
// errors, call script functions back and make objects, and an object whose properties the class
// computes and guards.
class CStubHost : public ESClass
{
public:
    enum MEMBER : int32_t
    {
        MEMBER_READ = 1,
        MEMBER_WRITE,
        MEMBER_LOG,
        MEMBER_CALLBACK,
        MEMBER_FAIL,
        MEMBER_MAKE,
    };

    CStubHost() : ESClass("Host") {}

    void InstallInto(ESContext &ctx)
    {
        ESObject *host = Install(ctx);
        static const ESFunctionSpec MEMBERS[] = {{"read", 2, MEMBER_READ}, {"write", 3, MEMBER_WRITE},
                                                 {"log", 1, MEMBER_LOG},   {"callback", 2, MEMBER_CALLBACK},
                                                 {"fail", 1, MEMBER_FAIL}, {"make", 1, MEMBER_MAKE}};
        for (const ESFunctionSpec &m : MEMBERS)
            ctx.DefineFunction(host, m, QStringLiteral("Host.") + QLatin1String(m.name),
                               ctx.functionPrototype(), this);
        ESObject *state = ctx.NewPlainObject();
        state->cls = this;
        ctx.PutProperty(host, ctx.InternName(QStringLiteral("state")), ESValue::Object(state));
    }

    ESValue Get(ESContext &ctx, ESObject *obj, ESName *name) override
    {
        if (name->text == QLatin1String("pc"))
            return ESValue::Number(double(m_Calls % 4096) * 2);
        return ESClass::Get(ctx, obj, name);
    }
    void Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value) override
    {
        if (name->text == QLatin1String("pc"))
            ctx.ThrowTypeError(QStringLiteral("pc is read-only here"));
        ESClass::Put(ctx, obj, name, value);
    }
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override
    {
        ++m_Calls;
        switch (fn->memberId) {
        case MEMBER_READ: {
            const int size = ctx.ToInt32(args[1]);
            if (size <= 0 || size > 8)
                ctx.ThrowRangeError(QStringLiteral("bad access size"));
            return ESValue::Number(std::fmod(std::fabs(ctx.ToNumber(args[0])), 256.0));
        }
        case MEMBER_WRITE:
            return ESValue::Boolean(ctx.ToNumber(args[0]) >= 0 && argc >= 2);
        case MEMBER_LOG:
            m_Logged += size_t(ctx.ToString(args[0]).size());
            return ESValue();
        case MEMBER_CALLBACK:
            if (args[0].kind != ESV_OBJECT)
                ctx.ThrowTypeError(QStringLiteral("not a function object"));
            return ctx.CallFunction(args[0].u.object, nullptr, 1, &args[1]);
        case MEMBER_FAIL:
            ctx.ThrowPlainError(ctx.ToString(args[0]));
        case MEMBER_MAKE: {
            ESObject *o = ctx.NewPlainObject();
            ctx.PutProperty(o, ctx.InternName(QStringLiteral("id")), args[0]);
            return ESValue::Object(o);
        }
        default:
            return ESClass::Call(ctx, fn, thisObj, argc, args);
        }
    }

private:
    uint64_t m_Calls = 0;
    size_t m_Logged = 0;
};

const char *const HOST_SNIPPETS[] = {
    "Host.read(0x20000000, 4)",
    "Host.read(1, 0)",
    "Host.write(Host.read(2, 4), 1, 2)",
    "Host.log('x' + Host.make(3).id)",
    "Host.callback(function(v) { return v * 2; }, 21)",
    "function r(v) { return Host.callback(r, v + 1); } r(0)",
    "try { Host.fail('boom'); } catch (e) { e.message; }",
    "Host.state.pc + Host.state.other",
    "Host.state.pc = 5",
    "Host.state.other = [1, 2]; Host.state.other.length",
    "for (var k in Host) Host.log(k);",
    "new Host.make(1)",
    "Host.read.call(null, 5, 4)",
    "with (Host.state) { pc + 1; }",
    "Host.callback(Host.fail, 'x')",
    "var a = []; for (var i = 0; i < 50; i++) a.push(Host.make(i)); a[49].id",
};

// Inputs: random bytes, and the conformance sources cut and spliced at random points.
class CFuzzInputs
{
public:
    explicit CFuzzInputs(unsigned seed, const std::vector<QByteArray> &more = {})
        : m_Gen(seed), m_Corpus(more)
    {
        for (const CONFORMANCE_ROW &row : ReadConformanceRows())
            m_Corpus.push_back(row.Source.toUtf8());
    }
    QByteArray Next()
    {
        std::uniform_int_distribution<int> pick(0, 99);
        QByteArray out;
        if (pick(m_Gen) < 30) {
            int n = pick(m_Gen) * 2;
            for (int i = 0; i < n; ++i)
                out.append(char(std::uniform_int_distribution<int>(0, 255)(m_Gen)));
            return out;
        }
        const QByteArray &a = m_Corpus[size_t(pick(m_Gen)) % m_Corpus.size()];
        const QByteArray &b = m_Corpus[size_t(pick(m_Gen)) % m_Corpus.size()];
        int cutA = a.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(a.size()))(m_Gen);
        int cutB = b.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(b.size()))(m_Gen);
        out = a.left(cutA) + b.mid(cutB);
        if (pick(m_Gen) < 30 && !out.isEmpty())
            out[std::uniform_int_distribution<int>(0, int(out.size()) - 1)(m_Gen)] = char(pick(m_Gen) + 20);
        return out;
    }

private:
    std::mt19937 m_Gen;
    std::vector<QByteArray> m_Corpus;
};

// Runs `text` in one run between two records of the machine's state, twice: written between the
// records (so its own try statements catch its errors), and through eval, which keeps whatever the
// text raises. When both records were taken (an error, the budget or a redefined name can end the
// run first) they must be equal: the text left the stack, scope chain and call depth as it found
// them. Answers how many runs took both.
int RunBetweenStateRecords(CBudgetContext &ctx, CScriptMachineState &probe, const QString &text,
                           const QByteArray &shown)
{
    const QString framings[] = {
        QStringLiteral("machineState();\n") + text + QStringLiteral("\n;machineState()"),
        QStringLiteral("machineState(); eval(fuzzText); machineState()"),
    };
    int complete = 0;
    for (const QString &framed : framings) {
        probe.Clear();
        probe.Define(); // an earlier text may have replaced it
        ctx.Reset(100000);
        ctx.PutProperty(ctx.global(), ctx.InternName(QStringLiteral("fuzzText")), ctx.NewString(text));
        try {
            ctx.Evaluate(QStringLiteral("framed.js"), framed);
        } catch (const ESFatalError &e) {
            EXPECT_TRUE(e.message.startsWith(QLatin1String("compiler error"))) << e.message.toStdString();
            continue;
        }
        if (probe.states().size() != 2)
            continue;
        EXPECT_TRUE(probe.states()[0] == probe.states()[1]) << shown.toStdString();
        ++complete;
    }
    return complete;
}

// Runs `count` inputs, each with an instruction budget, as whole texts (oversized code is the only
// internal error allowed) and again framed by state records inside one run; most inputs must run
// to the second record.
void RunFuzzInputs(CBudgetContext &ctx, CFuzzInputs *inputs, int count)
{
    CScriptMachineState probe(ctx);
    int framed = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = inputs->Next();
        ctx.Reset(100000);
        try {
            ESCompletion r = ctx.Evaluate(QStringLiteral("fuzz.js"), QString::fromUtf8(bytes));
            (void)r;
        } catch (const ESFatalError &e) {
            ASSERT_TRUE(e.message.startsWith(QLatin1String("compiler error"))) << e.message.toStdString();
        }
        framed += RunBetweenStateRecords(ctx, probe, QString::fromUtf8(bytes), bytes);
    }
    EXPECT_GT(framed, count / 2);
}

} // namespace

TEST(ScriptFuzz, CompileGivesCodeOrASyntaxErrorOnALineOfTheText)
{
    CFuzzInputs inputs(86);
    ScopedContext<> ctx;
    for (int i = 0; i < 4000; ++i) {
        const QByteArray bytes = inputs.Next();
        const QString text = (i % 2) ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        try {
            ESCompiler compiler(*ctx);
            compiler.Compile(text, false);
        } catch (const ESException &e) {
            ASSERT_TRUE(e.value.IsObject());
            const QString name = ctx->ToString(ctx->GetProperty(e.value.u.object, ctx->nName));
            ASSERT_EQ(name.toStdString(), "SyntaxError") << bytes.toStdString();
            ESValue line = ctx->GetProperty(e.value.u.object, ctx->InternName(QStringLiteral("lineNumber")));
            if (!line.IsUndefined()) {
                ASSERT_GE(ctx->ToNumber(line), 1);
                ASSERT_LE(ctx->ToNumber(line), text.count(QLatin1Char('\n')) + 1) << bytes.toStdString();
            }
        } catch (const ESFatalError &e) {
            ASSERT_TRUE(e.message.startsWith(QLatin1String("compiler error"))) << e.message.toStdString();
        }
    }
}

TEST(ScriptFuzz, CompileAndRunLeaveTheStackEmptyAndTheScopeChainClear)
{
    CFuzzInputs inputs(1986);
    ScopedContext<> ctx;
    RunFuzzInputs(*ctx, &inputs, 3000);
}

// The same with a host class installed: its methods raise errors, call script functions back
// (also without end, until the call depth stops them) and make objects in the middle of
// half-formed programs, and the engine is left as clean as after a script alone.
TEST(ScriptFuzz, HostClassCallsLeaveTheEngineClean)
{
    std::vector<QByteArray> snippets;
    for (const char *snippet : HOST_SNIPPETS)
        for (int copies = 0; copies < 20; ++copies) // host calls make up about half of the corpus
            snippets.push_back(QByteArray(snippet));
    CFuzzInputs inputs(2086, snippets);
    CStubHost host; // outlives the context, whose objects point at it
    ScopedContext<> ctx;
    host.InstallInto(*ctx);
    {
        CScriptMachineState probe(*ctx);
        for (const char *snippet : HOST_SNIPPETS)
            EXPECT_TRUE(
                RunBetweenStateRecords(*ctx, probe, QString::fromLatin1(snippet), QByteArray(snippet)))
                << snippet;
    }
    RunFuzzInputs(*ctx, &inputs, 3000);
    // What the host's own paths answer: errors it raises surface as thrown completions, endless
    // call-backs end at the call depth.
    struct EXPECTED
    {
        const char *Source;
        ESCompletionType Type;
        const char *Text; // what the completion's text or value starts with
    } expected[] = {
        {"Host.read(1, 0)", ES_COMPLETION_THROW, "RangeError"},
        {"function r(v) { return Host.callback(r, v + 1); } r(0)", ES_COMPLETION_THROW, "RangeError"},
        {"Host.state.pc = 5", ES_COMPLETION_THROW, "TypeError"},
        {"var m; try { Host.fail('boom'); } catch (e) { m = e.message; } m", ES_COMPLETION_NORMAL, "boom"},
        {"Host.callback(function(v) { return v * 2; }, 21)", ES_COMPLETION_NORMAL, "42"},
        {"Host.make(7).id", ES_COMPLETION_NORMAL, "7"},
    };
    for (const EXPECTED &e : expected) {
        ctx->Reset(100000);
        ESCompletion c = ctx->Evaluate(QStringLiteral("host.js"), QString::fromLatin1(e.Source));
        EXPECT_EQ(c.type, e.Type) << e.Source;
        // A thrown error object is known by its name.
        const QString text = c.type == ES_COMPLETION_THROW && c.value.IsObject()
                                 ? ctx->ToString(ctx->GetProperty(c.value.u.object, ctx->nName))
                                 : ctx->ToString(c.value);
        EXPECT_TRUE(text.contains(QLatin1String(e.Text))) << e.Source << ": " << text.toStdString();
        ASSERT_EQ(ctx->stackTop(), 0) << e.Source;
        ASSERT_EQ(ctx->callDepth(), 0) << e.Source;
    }
    // The host still answers after all of it.
    ctx->Reset(100000);
    ESCompletion r = ctx->Evaluate(QStringLiteral("after.js"),
                                   QStringLiteral("Host.callback(function(v) { return v + 1; }, 41)"));
    ASSERT_EQ(r.type, ES_COMPLETION_NORMAL) << r.text.toStdString();
    EXPECT_EQ(ctx->ToNumber(r.value), 42);
}
