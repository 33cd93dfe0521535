// Long-lived contexts stay within bounds (the collector reclaims objects, texts and run-time names),
// and seeded random inputs compile to a result or a SyntaxError and run without leaving anything
// on the value stack or the scope chain.

#include "ScriptTestSupport.h"

#include "script/engine/ESCompiler.h"

#include <gtest/gtest.h>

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

// Inputs: random bytes, and the conformance sources cut and spliced at random points.
class CFuzzInputs
{
public:
    explicit CFuzzInputs(unsigned seed) : m_Gen(seed)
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
    for (int i = 0; i < 3000; ++i) {
        const QByteArray bytes = inputs.Next();
        ctx->Reset(100000);
        try {
            ESCompletion r = ctx->Evaluate(QStringLiteral("fuzz.js"), QString::fromUtf8(bytes));
            (void)r;
        } catch (const ESFatalError &e) {
            // Value-stack exhaustion and oversized code are the only internal errors allowed.
            ASSERT_TRUE(e.message == QLatin1String("virtual machine stack too small") ||
                        e.message.startsWith(QLatin1String("compiler error")))
                << e.message.toStdString();
            ctx->Reset(1000);
            ctx->Evaluate(QStringLiteral("reset.js"), QStringLiteral("0"));
        }
        ASSERT_EQ(ctx->stackTop(), 0) << bytes.toStdString();
        ASSERT_EQ(ctx->scopeHead(), nullptr) << bytes.toStdString();
        ASSERT_EQ(ctx->callDepth(), 0);
    }
}
