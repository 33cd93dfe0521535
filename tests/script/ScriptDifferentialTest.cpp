// Seeded random programs of the subset both engines share (integers, texts, arrays, control flow,
// closures, object literals) give the same serialized result in this engine and in node. The
// generator keeps clear of the dialect's deliberate deviations: no null or undefined in ==, no
// comparisons with NaN, no fractions printed, no parseInt or parseFloat, no replace, no continue in
// do, no arguments, no Date, no equal sort keys, and for-in names sorted before they are printed.

#include "ScriptTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace ScriptTest;

namespace {

// Builds a program as text by recursive random choice. Each nested call gets a smaller depth,
// which ends the recursion. C++ leaves the order of the calls within one argument list open, so a
// seed's text may differ between compilers, but both engines are given the same text within a run.
class CProgramGenerator
{
public:
    explicit CProgramGenerator(unsigned seed) : m_Gen(seed) {}

    // The prologue declares every name the random parts refer to, so each statement can be
    // generated without tracking what exists.
    QString Program()
    {
        QString p;
        p += QStringLiteral(
                 "var n0 = %1, n1 = %2, n2 = %3; var s0 = \"%4\", s1 = \"%5\"; var a0 = [%6, %7];\n")
                 .arg(Int(50))
                 .arg(Int(50))
                 .arg(Int(50))
                 .arg(Word())
                 .arg(Word())
                 .arg(Int(9))
                 .arg(Int(9));
        p += QStringLiteral("function add(k) { return function(x) { return x + k; }; }\n");
        p += QStringLiteral("function fold(a, f, z) { var r = z; for (var i = 0; i < a.length; i++) r = f(r, "
                            "a[i]); return r; }\n");
        p += QStringLiteral("var o = {x: %1, y: \"%2\", z: [%3]};\n").arg(Int(20)).arg(Word()).arg(Int(20));
        // Gives 4 to 11 top-level statements. Depth 2 allows a block inside a block.
        int statements = 4 + Pick(8);
        for (int i = 0; i < statements; ++i)
            p += Statement(2) + QLatin1Char('\n');
        // The names are x, y, z and whichever of k0 to k3 the statements happened to add. Only the
        // names of the k properties are compared, not their values.
        p += QStringLiteral("var keys = []; for (var k in o) keys.push(k); keys.sort();\n");
        // The last expression is the program's completion value, which is what both sides
        // serialize.
        p += QStringLiteral("[n0, n1, n2, s0, s1, a0, a0.length, keys, o.x, o.y]");
        return p;
    }

private:
    // The distribution includes both ends, hence n - 1. n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_Gen); }
    // Symmetric around zero: Int(9) picks 0 to 18 and subtracts 9, giving -9 to 9.
    int Int(int n) { return Pick(2 * n + 1) - n; }
    // The words hold no quotes or backslashes, so they can be put between double quotes as they
    // are. The 7 must follow the length of the table.
    QString Word()
    {
        static const char *words[] = {"a", "bc", "def", "x1", "yy", "zed", "q"};
        return QString::fromLatin1(words[Pick(7)]);
    }
    QString NumVar() { return QStringLiteral("n%1").arg(Pick(3)); }
    QString StrVar() { return QStringLiteral("s%1").arg(Pick(2)); }

    // Compound results are wrapped in parentheses or are calls, so a caller can put an operator
    // next to them without changing the grouping. A generated remainder sign is followed by a
    // space. Without it, a chained arg() could take text such as %1000 for a placeholder.
    QString NumExpr(int depth)
    {
        if (depth <= 0) {
            switch (Pick(4)) {
            case 0:
                return QString::number(Int(30));
            case 1:
                return QStringLiteral("a0.length");
            case 2:
                return QStringLiteral("o.x");
            default:
                return NumVar();
            }
        }
        switch (Pick(9)) {
        case 0:
            return QStringLiteral("(%1 + %2)").arg(NumExpr(depth - 1), NumExpr(depth - 1));
        case 1:
            return QStringLiteral("(%1 - %2)").arg(NumExpr(depth - 1), NumExpr(depth - 1));
        case 2:
            // Both operators have the same precedence and group from the left, so the product is
            // what gets reduced: 70 * 30 % 1000 is 100.
            return QStringLiteral("(%1 * %2 % 1000)").arg(NumExpr(depth - 1), NumExpr(depth - 1));
        case 3:
            // The divisor is 1 to 9, never 0, which would give NaN.
            return QStringLiteral("(%1 % %2)").arg(NumExpr(depth - 1)).arg(1 + Pick(9));
        case 4:
            return QStringLiteral("(%1 %2 %3)")
                .arg(NumExpr(depth - 1), QStringLiteral("&|^").mid(Pick(3), 1), NumExpr(depth - 1));
        case 5:
            return QStringLiteral("(%1 < %2 ? %3 : %4)")
                .arg(NumExpr(depth - 1), NumExpr(depth - 1), NumExpr(depth - 1), NumExpr(depth - 1));
        case 6:
            return QStringLiteral("add(%1)(%2)").arg(NumExpr(depth - 1), NumExpr(depth - 1));
        case 7:
            return QStringLiteral("%1.length").arg(StrVar());
        default:
            // Reducing at each step keeps the running sum small however long a0 has grown.
            return QStringLiteral("fold(a0, function(r, v) { return (r + v) % 10000; }, %1)")
                .arg(NumExpr(depth - 1));
        }
    }

    QString StrExpr(int depth)
    {
        // The two cases that need no recursion come first, so at depth 0 Pick(2) can reach only
        // those. A new recursive case has to go after them.
        switch (Pick(depth > 0 ? 6 : 2)) {
        case 0:
            return QStringLiteral("\"%1\"").arg(Word());
        case 1:
            return StrVar();
        case 2:
            return QStringLiteral("(%1 + %2)").arg(StrExpr(depth - 1), NumExpr(depth - 1));
        case 3:
            return QStringLiteral("(%1 + %2)").arg(StrExpr(depth - 1), StrExpr(depth - 1));
        case 4:
            return QStringLiteral("%1.toUpperCase()").arg(StrExpr(depth - 1));
        default:
            return QStringLiteral("a0.join(\"%1\")").arg(Word());
        }
    }

    QString Cond(int depth)
    {
        static const char *ops[] = {"<", "<=", ">", ">=", "==", "!="};
        return QStringLiteral("%1 %2 %3")
            .arg(NumExpr(depth), QString::fromLatin1(ops[Pick(6)]), NumExpr(depth));
    }

    QString Statement(int depth)
    {
        // The first five kinds contain no nested statement and are the only ones allowed at depth
        // 0. Kinds 5 to 8 nest with depth - 1.
        int kinds = depth > 0 ? 10 : 5;
        switch (Pick(kinds)) {
        case 0:
            return QStringLiteral("%1 = %2 % 100000;").arg(NumVar(), NumExpr(2));
        case 1:
            return QStringLiteral("%1 = %2;").arg(StrVar(), StrExpr(2));
        case 2:
            // The guard stops the array at 40 elements, even when the push sits inside nested
            // loops.
            return QStringLiteral("if (a0.length < 40) a0.push(%1);").arg(NumExpr(1));
        case 3:
            return QStringLiteral("o.x = (o.x + %1) % 1000;").arg(NumExpr(1));
        case 4:
            return QStringLiteral("%1 += %2;").arg(NumVar(), NumExpr(1));
        case 5:
            return QStringLiteral("if (%1) { %2 } else { %3 }")
                .arg(Cond(1), Statement(depth - 1), Statement(depth - 1));
        case 6:
            // The depth is part of the counter's name, so an outer loop uses i2 and an inner one
            // i1. With one shared name the inner loop would reset the outer counter and might
            // never let it finish. Pick(5) gives 0 to 4 rounds.
            return QStringLiteral("for (var i%1 = 0; i%1 < %2; i%1++) { %3 }")
                .arg(depth)
                .arg(Pick(5))
                .arg(Statement(depth - 1));
        case 7:
            // The counter goes up before the body and no generated statement assigns to it, so the
            // loop ends after at most 3 rounds.
            return QStringLiteral("var w%1 = 0; while (w%1 < %2) { w%1++; %3 }")
                .arg(depth)
                .arg(Pick(4))
                .arg(Statement(depth - 1));
        case 8:
            // Case 1 has no break and falls through into default. A negative remainder also lands
            // in default: -4 % 3 is -1.
            return QStringLiteral("switch (%1 % 3) { case 0: %2 break; case 1: %3 default: %4 }")
                .arg(NumExpr(1), Statement(depth - 1), Statement(depth - 1), Statement(depth - 1));
        default:
            return QStringLiteral("o.k%1 = %2;").arg(Pick(4)).arg(NumExpr(1));
        }
    }

    std::mt19937 m_Gen;
};

} // namespace

TEST(ScriptDifferential, SeededProgramsGiveNodesResults)
{
    constexpr unsigned SEEDS = 1000;
    std::vector<QString> programs;
    for (unsigned seed = 1; seed <= SEEDS; ++seed)
        programs.push_back(CProgramGenerator(seed).Program());

    // node runs every program in a fresh context of its own and prints one result per line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile listing(dir.filePath(QStringLiteral("programs.txt")));
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    // A program spans several lines, but the listing holds one per line. Its newlines travel as
    // the character 0x1F, which the generator never produces, and the runner turns them back.
    for (const QString &p : programs)
        listing.write(QString(p).replace(QLatin1Char('\n'), QChar(0x1F)).toUtf8() + "\n");
    listing.close();
    // The serializer is loaded into each context because contexts share no globals. A thrown error
    // is serialized too, so every program yields an entry and the results stay aligned with the
    // programs by index.
    const QString runner =
        QStringLiteral("const fs = require('fs'), vm = require('vm');"
                       "const ser = fs.readFileSync('%1', 'utf8');"
                       "const out = [];"
                       "for (const line of fs.readFileSync('%2', 'utf8').split('\\n')) {"
                       "  if (!line) continue;"
                       "  const ctx = vm.createContext({}); vm.runInContext(ser, ctx);"
                       "  try { ctx.v = vm.runInContext(line.split('\\x1f').join('\\n'), ctx); "
                       "out.push(vm.runInContext('__ser(v)', ctx)); }"
                       "  catch (e) { ctx.e = e; out.push(vm.runInContext('__serThrown(e)', ctx)); }"
                       "}"
                       "process.stdout.write(out.join('\\n'));")
            .arg(DataPath(QStringLiteral("serializer.js")), listing.fileName());
    const QStringList expected = RunNode(runner, 120000).split(QLatin1Char('\n'));
    // A count that is off would pair results with the wrong programs. When node itself fails, the
    // first line shown is likely to say why.
    ASSERT_EQ(expected.size(), int(programs.size())) << expected.value(0).toStdString();

    int mismatches = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        ScopedContext<> ctx(uint64_t(20000000));
        const QString got = RunSerialized(*ctx, programs[i]);
        // The count rises on each mismatch, but only the first five are printed in full. Seeds
        // start at 1 and indices at 0, hence i + 1.
        if (got != expected[int(i)] && ++mismatches <= 5)
            ADD_FAILURE() << "seed " << i + 1 << "\nprogram:\n"
                          << programs[i].toStdString() << "\ntelvo: " << got.toStdString()
                          << "\nnode:  " << expected[int(i)].toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}
