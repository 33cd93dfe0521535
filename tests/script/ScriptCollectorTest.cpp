// The collector inside a run: a loop that drops what it makes runs in bounded memory, and what is
// still reachable (from the value stack, scopes, suspended calls, natives and hosts) survives every
// pass. The language-level cases (closures, arrays, catch and with scopes, constructors, eval) are
// rows of the conformance file, checked against node; these are the host-side ones.

#include "ScriptTestSupport.h"

#include "common/PeakResidentMemory.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ScriptTest;

namespace {

// Made more than once per pass (the least allocation that starts one), so every call collects.
const QString CHURN = QStringLiteral("function churn() { var x; for (var j = 0; j < 30000; j++) x = {j: j}; "
                                     "return x.j; }\n");

// Host functions for the tests: probe() records the live objects and the collector's passes as the
// running script sees them; holdAcross(f) records them too, then keeps an object of its own in a
// C++ local while it calls f, and answers the object's text afterwards.
class CCollectorProbe : public ESClass
{
public:
    struct SAMPLE
    {
        size_t liveObjects;
        size_t collections;
        bool nativeEntry; // taken by holdAcross before it calls back
    };

    explicit CCollectorProbe(ESContext &ctx) : ESClass("collectorProbe")
    {
        static const ESFunctionSpec PROBE{"probe", 0, MEMBER_PROBE};
        static const ESFunctionSpec HOLD{"holdAcross", 1, MEMBER_HOLD_ACROSS};
        ctx.DefineFunction(ctx.global(), PROBE, QStringLiteral("probe"), ctx.functionPrototype(), this);
        ctx.DefineFunction(ctx.global(), HOLD, QStringLiteral("holdAcross"), ctx.functionPrototype(), this);
    }

    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override
    {
        switch (fn->memberId) {
        case MEMBER_PROBE:
            samples.push_back(SAMPLE{ctx.liveObjectCount(), ctx.collectionCount(), false});
            return ESValue();
        case MEMBER_HOLD_ACROSS: {
            samples.push_back(SAMPLE{ctx.liveObjectCount(), ctx.collectionCount(), true});
            ESObject *held = ctx.NewPlainObject();
            ESName *key = ctx.InternName(QStringLiteral("v"));
            ctx.PutProperty(held, key, ctx.NewString(QStringLiteral("held by the host")));
            if (args[0].IsObject())
                ctx.CallFunction(args[0].u.object, nullptr, 0, nullptr);
            return ctx.GetProperty(held, key);
        }
        default:
            return ESClass::Call(ctx, fn, thisObj, argc, args);
        }
    }

    std::vector<SAMPLE> samples;

private:
    enum MEMBER : int32_t
    {
        MEMBER_PROBE = 1,
        MEMBER_HOLD_ACROSS = 2,
    };
};

struct ProbedContext
{
    ScopedContext<CBudgetContext> ctx{uint64_t(0)};
    CCollectorProbe *probe =
        static_cast<CCollectorProbe *>(ctx->AdoptClass(std::make_unique<CCollectorProbe>(*ctx)));

    ESCompletion Run(const QString &source) { return ctx->Evaluate(QStringLiteral("gc.js"), source); }
    QString RunText(const QString &source)
    {
        const ESCompletion c = Run(source);
        return c.type == ES_COMPLETION_NORMAL ? ctx->ToString(c.value) : QStringLiteral("THROWN");
    }
};

} // namespace

// Ten million objects made and dropped in one run: the process's peak resident memory rises by a
// bounded amount, the live objects stay near what one pass's threshold allows, and the result is
// node's.
TEST(ScriptCollector, TenMillionShortLivedObjectsRunInBoundedMemory)
{
    const QString loop = QStringLiteral("var sum = 0; for (var i = 0; i < 10000000; i++) { var o = {v: i};"
                                        " sum = (sum + o.v) % 1000003; if (i % 250000 == 0) probe(); } sum");
    const QString expected =
        RunNode(QStringLiteral("function probe() {}\n") + loop.section(QLatin1String(" sum"), 0, -2) +
                QStringLiteral(" console.log(sum)"))
            .trimmed();
    ASSERT_FALSE(expected.startsWith(QLatin1String("NODE FAILED"))) << expected.toStdString();

    ProbedContext p;
    const size_t collectionsBefore = p.ctx->collectionCount();
    const telvo_test::PeakResidentGrowth memory;
    ASSERT_TRUE(memory.Measurable());
    EXPECT_EQ(p.RunText(loop), expected);
    // Without collection inside the run the objects alone would take gigabytes.
    constexpr uint64_t RESIDENT_GROWTH_BOUND = 64ull << 20;
    EXPECT_LT(memory.GrowthBytes(), RESIDENT_GROWTH_BOUND);
    ASSERT_EQ(p.probe->samples.size(), 40u);
    size_t peakLive = 0;
    for (const CCollectorProbe::SAMPLE &s : p.probe->samples)
        peakLive = std::max(peakLive, s.liveObjects);
    EXPECT_LT(peakLive, 4 * ES_COLLECT_MIN_ALLOCATIONS);
    EXPECT_GT(p.probe->samples.back().collections - collectionsBefore, size_t(100));
}

// Values only a host holds in C++ survive the pass at the start of a call and those during it.
TEST(ScriptCollector, ValuesAHostHoldsSurviveCollections)
{
    ProbedContext p;
    ASSERT_EQ(p.Run(CHURN + QStringLiteral("function use(s, a) { churn(); churn(); return s + ':' + "
                                           "a.length + ':' + a[1].k; }"))
                  .type,
              ES_COMPLETION_NORMAL);
    ESObject *use = p.ctx->GetProperty(p.ctx->global(), p.ctx->InternName(QStringLiteral("use"))).u.object;

    // Enough dropped texts that the call's start collects.
    for (size_t i = 0; i < 2 * ES_COLLECT_MIN_ALLOCATIONS; ++i)
        p.ctx->NewString(QStringLiteral("dropped %1").arg(i));
    ESObject *element = p.ctx->NewPlainObject();
    p.ctx->PutProperty(element, p.ctx->InternName(QStringLiteral("k")),
                       p.ctx->NewString(QStringLiteral("inner")));
    const ESValue items[3] = {ESValue::Number(1), ESValue::Object(element), ESValue::Number(3)};
    const ESValue args[2] = {p.ctx->NewString(QStringLiteral("kept text")),
                             ESValue::Object(p.ctx->NewArray(3, items))};
    const size_t collectionsBefore = p.ctx->collectionCount();
    const ESCompletion called = p.ctx->CallOutermost(use, nullptr, 2, args);
    ASSERT_EQ(called.type, ES_COMPLETION_NORMAL);
    EXPECT_EQ(p.ctx->ToString(called.value), QStringLiteral("kept text:3:inner"));
    EXPECT_GE(p.ctx->collectionCount() - collectionsBefore, size_t(3));

    // A rooted object outlives runs that collect; the root's scope ends with the block.
    ESObject *held = p.ctx->NewPlainObject();
    const ESValue heldValue = ESValue::Object(held);
    {
        ESRootedValues root(*p.ctx, &heldValue, 1);
        p.ctx->PutProperty(held, p.ctx->InternName(QStringLiteral("p")),
                           p.ctx->NewString(QStringLiteral("rooted")));
        const size_t before = p.ctx->collectionCount();
        EXPECT_EQ(p.RunText(QStringLiteral("churn(); churn(); churn()")), QStringLiteral("29999"));
        EXPECT_GE(p.ctx->collectionCount() - before, size_t(2));
        EXPECT_EQ(p.ctx->ToString(p.ctx->GetProperty(held, p.ctx->InternName(QStringLiteral("p")))),
                  QStringLiteral("rooted"));
    }
}

// A native's C++ locals are out of the collector's sight: nothing is collected under it, and once
// it has returned (normally or by an exception) the run collects again.
TEST(ScriptCollector, NothingIsCollectedUnderANativeAndCollectingResumesAfterIt)
{
    ProbedContext p;
    ASSERT_EQ(p.Run(CHURN).type, ES_COMPLETION_NORMAL);
    struct CASE
    {
        const char *name;
        const char *source;
        const char *expected;
    };
    const CASE cases[] = {
        {"callback returns", "holdAcross(function () { churn(); churn(); probe(); })", "held by the host"},
        {"callback throws",
         "function () { try { holdAcross(function () { churn(); probe(); throw 1; }) } "
         "catch (e) { return e } }()",
         "1"},
        {"nested natives",
         "[2, 1].sort(function (a, b) { return holdAcross(function () { churn(); churn(); probe(); }).length "
         "- 16 + "
         "a - b; }).join()",
         "1,2"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        p.probe->samples.clear();
        const QString source = QStringLiteral("probe(); var got = (") + QLatin1String(c.source) +
                               QStringLiteral("); probe(); churn(); churn(); probe(); got");
        EXPECT_EQ(p.RunText(source), QLatin1String(c.expected));
        const auto &s = p.probe->samples;
        ASSERT_GE(s.size(), 4u);
        const size_t n = s.size();
        // Under the native (from its entry to the sample its callback took after churning): no
        // pass, however much was made.
        int entries = 0;
        for (size_t i = 0; i + 1 < n; ++i)
            if (s[i].nativeEntry) {
                ++entries;
                EXPECT_EQ(s[i + 1].collections, s[i].collections) << "sample " << i;
            }
        EXPECT_GE(entries, 1);
        // After it: the two churns collect.
        EXPECT_GE(s[n - 1].collections - s[n - 2].collections, size_t(1));
    }
}
