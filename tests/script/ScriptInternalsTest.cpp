// The engine's records as native hosts see them: the global environment's names, interning,
// deleted properties, and the conversions' texts.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ScriptTest;

// The list is in the order the properties are stored, so adding, removing or moving a built-in
// changes the expected text.
TEST(ScriptInternals, GlobalEnvironmentHoldsTheBuiltInsInOrder)
{
    ScopedContext<> ctx;
    QStringList names;
    // A property without a name is the hole of a deleted one and has no text to read.
    for (const ESProperty &p : ctx->global()->properties)
        if (p.name)
            names << p.name->text;
    EXPECT_EQ(
        names.join(QLatin1Char(' ')).toStdString(),
        "Object Boolean Array NaN Infinity undefined eval parseInt parseFloat isNaN isFinite load Error "
        "RangeError ReferenceError SyntaxError TypeError EvalError Number Math String Function Date");
}

TEST(ScriptInternals, InterningAndIndexNames)
{
    ScopedContext<> ctx;
    // One text has one name record, so names are compared by pointer. "7" and the index 7 share
    // that record; "007" is not the way an index is written and gets a name of its own.
    ESName *seven = ctx->InternName(QStringLiteral("7"));
    EXPECT_EQ(seven, ctx->NameOfIndex(7));
    EXPECT_EQ(seven->index, 7u);
    EXPECT_NE(ctx->InternName(QStringLiteral("007")), seven);
    // Taken after the names above were made, so any growth comes from the reads by index.
    const size_t before = ctx->nameCount();
    ctx->GetIndex(ctx->global(), 99);
    EXPECT_EQ(ctx->nameCount(), before);
    // Reading an element nobody stored makes no name either.
    ctx->GetIndex(ctx->global(), 123456);
    EXPECT_EQ(ctx->nameCount(), before);
}

TEST(ScriptInternals, DeletedPropertiesLeaveHolesAndComeBackAtTheEnd)
{
    ScopedContext<> ctx;
    ESObject *o = ctx->NewPlainObject();
    ESName *a = ctx->InternName(QStringLiteral("a"));
    ESName *b = ctx->InternName(QStringLiteral("b"));
    ctx->PutProperty(o, a, ESValue::Number(1));
    ctx->PutProperty(o, b, ESValue::Number(2));
    // Deleting answers true for a property that exists and for one that does not; false is kept
    // for one that may not be deleted.
    EXPECT_TRUE(o->DeleteOwn(a));
    EXPECT_TRUE(o->DeleteOwn(ctx->InternName(QStringLiteral("missing"))));
    // The slot freed by the deletion is not used again: the properties are now a hole, b, a.
    // Enumeration order thus follows the latest insertion.
    ctx->PutProperty(o, a, ESValue::Number(3));
    ASSERT_EQ(o->properties.size(), 3u);
    EXPECT_EQ(o->properties[0].name, nullptr);
    EXPECT_EQ(o->properties[1].name, b);
    EXPECT_EQ(o->properties[2].name, a);
    // With this attribute the deletion is refused and the value 3 stays readable.
    o->properties[2].attributes |= ES_ATTR_DONTDELETE;
    EXPECT_FALSE(o->DeleteOwn(a));
    EXPECT_EQ(ctx->ToNumber(ctx->GetProperty(o, a)), 3);
}

// Large objects find properties through an index; a seeded run of stores, deletions and stores
// again (deletions enough to compact the object many times) must find exactly what a plain
// model of the object holds, in the model's order.
TEST(ScriptInternals, LargeObjectFindsWhatAModelHoldsThroughDeletionsAndCompaction)
{
    ScopedContext<> ctx;
    // With a fixed layout the holes stay, so both runs must find the same properties while only
    // the compacting one has its size checked.
    for (const bool fixedLayout : {false, true}) {
        SCOPED_TRACE(fixedLayout ? "fixed layout" : "compacting");
        ESObject *o = ctx->NewPlainObject();
        o->fixedLayout = fixedLayout;
        std::vector<ESName *> names;
        for (int i = 0; i < 300; ++i)
            names.push_back(ctx->InternName(QStringLiteral("p%1").arg(i)));
        std::vector<std::pair<ESName *, double>> model; // live properties in insertion order
        uint32_t seed = 12345;
        // The fixed seed makes each run identical. The upper bits are used because the low bits of
        // such a generator repeat after a short period.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        for (int step = 0; step < 20000; ++step) {
            ESName *name = names[next() % names.size()];
            auto it =
                std::find_if(model.begin(), model.end(), [name](const auto &e) { return e.first == name; });
            // About a third of the steps delete, often a name that is not held at that moment,
            // which must answer true as well.
            if (next() % 3 == 0) {
                EXPECT_TRUE(o->DeleteOwn(name));
                if (it != model.end())
                    model.erase(it);
            } else {
                // Storing to a held name changes its value in place; a new or deleted name goes to
                // the end. The model does the same.
                ctx->PutProperty(o, name, ESValue::Number(step));
                if (it != model.end())
                    it->second = step;
                else
                    model.emplace_back(name, step);
            }
            // The full comparison is slow, so it runs at steps 0, 997, 1994 and so on, and once
            // more after the last step.
            if (step % 997 != 0 && step != 19999)
                continue;
            std::vector<std::pair<ESName *, double>> held;
            for (const ESProperty &p : o->properties)
                if (p.name)
                    held.emplace_back(p.name, p.value.u.number);
            ASSERT_EQ(held, model) << "after step " << step;
            for (ESName *n : names) {
                const bool inModel =
                    std::any_of(model.begin(), model.end(), [n](const auto &e) { return e.first == n; });
                // The answer is a slot number, negative when absent. The slot must hold this very
                // name: a number from before a compaction would point to another property.
                const int at = o->FindOwn(n);
                ASSERT_EQ(at >= 0, inModel) << n->text.toStdString() << " after step " << step;
                if (at >= 0)
                    ASSERT_EQ(o->properties[size_t(at)].name, n);
            }
        }
        // With 200 live properties, at most 415 slots may be in use.
        if (!fixedLayout)
            EXPECT_LT(o->properties.size(), 2 * model.size() + 16); // holes were dropped
    }
}

TEST(ScriptInternals, NumberTexts)
{
    struct CASE
    {
        double value;
        int radix;
        const char *text;
    };
    // Fractions are written with six significant digits, so 123456.7 becomes 123457, while whole
    // numbers such as 1e15 keep all their digits. In radix 16 a negative number appears as 64-bit
    // two's complement, and negative zero loses its sign.
    const CASE cases[] = {
        {0.1, 10, "0.1"},
        {3.14159265, 10, "3.14159"},
        {123456.7, 10, "123457"},
        {1234567.5, 10, "1.23457e+06"},
        {0.00000015, 10, "1.5e-07"},
        {1e15, 10, "1000000000000000"},
        {-1, 16, "ffffffffffffffff"},
        {255, 16, "ff"},
        {-0.0, 10, "0"},
        {-7, 10, "-7"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(ESContext::NumberToString(c.value, c.radix).toStdString(), c.text) << c.value;
}

TEST(ScriptInternals, IntArrayOfAScriptArray)
{
    ScopedContext<> ctx;
    ESCompletion r = ctx->Evaluate(QStringLiteral("a.js"), QStringLiteral("[1, -1, 4294967296, 2.9]"));
    std::vector<int32_t> v = ctx->ToIntArray(r.value);
    // Elements are cut toward zero and taken modulo 2^32: 2.9 gives 2, and 4294967296 gives 0.
    EXPECT_EQ(v, (std::vector<int32_t>{1, -1, 0, 2}));
    ESCompletion empty = ctx->Evaluate(QStringLiteral("a.js"), QStringLiteral("[]"));
    EXPECT_TRUE(ctx->ToIntArray(empty.value).empty());
    // The parentheses make this an object; bare braces would be an empty block. A value that is no
    // array throws, unlike the empty array above.
    ESCompletion notArray = ctx->Evaluate(QStringLiteral("a.js"), QStringLiteral("({})"));
    EXPECT_THROW(ctx->ToIntArray(notArray.value), ESException);
}
