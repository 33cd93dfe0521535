// Built-ins checked against trusted tools beyond the conformance table: sort against node, the
// clock of Date against node's local time, and Math.random against the C library's generator as
// a second process (python) computes it.

#include "ScriptTestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

using namespace ScriptTest;

// Both engines run the same sorting text and differ only in how the joined result leaves the
// script, so a mismatch points at the sort itself.
TEST(ScriptBuiltinsOracle, NumericSortOfSeededIntegersEqualsNodes)
{
    for (unsigned seed : {1u, 7u, 2024u}) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> dist(-100000, 100000);
        QStringList items;
        for (int i = 0; i < 1000; ++i)
            items << QString::number(dist(gen));
        // The comparator a - b gives numeric order. Without it the sort would compare texts and
        // put 10 before 9. Repeated integers do no harm, since equal ones print alike.
        const QString sorting = QStringLiteral("var a = [%1]; a.sort(function(a, b) { return a - b; });")
                                    .arg(items.join(QLatin1Char(',')));
        ScopedContext<> ctx;
        ESCompletion r = ctx->Evaluate(QStringLiteral("sort.js"), sorting + QStringLiteral(" a.join(\",\")"));
        ASSERT_EQ(r.type, ES_COMPLETION_NORMAL);
        const QString node = RunNode(sorting + QStringLiteral(" process.stdout.write(a.join(\",\"));"));
        EXPECT_EQ(ctx->ToString(r.value).toStdString(), node.toStdString()) << "seed " << seed;
    }
}

TEST(ScriptBuiltinsOracle, DateNowAgreesWithNodesLocalTime)
{
    ScopedContext<> ctx;
    ESCompletion r =
        ctx->Evaluate(QStringLiteral("now.js"), QStringLiteral("new Date().getTime() - 210866803200000"));
    ASSERT_EQ(r.type, ES_COMPLETION_NORMAL);
    const double telvo = ctx->ToNumber(r.value);
    // getTimezoneOffset is UTC minus local time in minutes: at UTC+2 it is -120, so subtracting
    // -120 * 60000 adds 7200000 ms.
    const QString node = RunNode(QStringLiteral(
        "var d = new Date(); process.stdout.write(String(d.getTime() - d.getTimezoneOffset() * 60000))"));
    bool ok = false;
    const double nodeLocal = node.toDouble(&ok);
    ASSERT_TRUE(ok) << node.toStdString();
    EXPECT_LT(std::abs(nodeLocal - telvo), 1000.0 + 5000.0 /* node's start-up */);
    // This bound holds because the engine's clock is read before node starts. Swapping the two
    // reads would break it.
    EXPECT_GE(nodeLocal, telvo);
}

TEST(ScriptBuiltinsOracle, FirstRandomValueIsTheCLibrarysFirstFromTheSameSeed)
{
    ScopedContext<> first;
    ScopedContext<> second;
    // Scaling by 32768, a power of two, is exact in a double, so 0.5 becomes 16384 and can be
    // compared for equality with the 15 bits that 0x7FFF keeps.
    ESCompletion a = first->Evaluate(QStringLiteral("r.js"), QStringLiteral("Math.random() * 32768"));
    ESCompletion b = second->Evaluate(QStringLiteral("r.js"), QStringLiteral("Math.random() * 32768"));
    ASSERT_EQ(a.type, ES_COMPLETION_NORMAL);
    // CDLL(None) looks symbols up in the python process itself, which reaches its C library's
    // rand_r. The state starts at 1.
    telvo_test::ChildResult py =
        telvo_test::runChild({"python3", "-c",
                              "import ctypes; libc = ctypes.CDLL(None); s = ctypes.c_uint(1); "
                              "print(libc.rand_r(ctypes.byref(s)) & 0x7FFF)"},
                             20000);
    ASSERT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(first->ToNumber(a.value), std::stod(py.out));
    EXPECT_EQ(first->ToNumber(a.value), second->ToNumber(b.value));
}
