// The one-line listing of compiled instructions: each operand kind as the listing format gives it,
// and a whole compiled unit walked from start to end.

#include "ScriptTestSupport.h"
#include "script/engine/ESCompiler.h"
#include "script/engine/ESDumpCode.h"
#include "script/engine/ESOpcodes.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

using namespace ScriptTest;

namespace {

// Appends one entry to lines for each byte, so the two vectors stay equally long. Each int is cut
// to uint8_t, so a value above 255 must already be split by the caller into a high and a low byte.
void Emit(ESCode *code, std::initializer_list<int> bytes)
{
    for (int b : bytes) {
        code->bytes.push_back(uint8_t(b));
        code->lines.push_back(1);
    }
}

} // namespace

// The instructions are laid end to end in one buffer and then listed one at a time. An operand
// length the listing gets wrong therefore shows up as a wrong next position as well as in the
// text.
TEST(ScriptDumpCode, EachOperandKindListsAsTheFormatSays)
{
    ScopedContext<> ctx;
    ESCode code;
    // OP_NUM's two operand bytes are an index into this table, not the number itself: 0, 1 picks
    // 1e21 and must print in exponent form, 0, 0 picks 0.5.
    code.numbers = {0.5, 1e21};
    ESName *alpha = ctx->InternName(QStringLiteral("alpha"));
    // Parameters come first and locals follow. With paramCount 2, argument slot 1 is variables[1],
    // "p1", while local slot 0 is variables[2], "loc".
    code.variables.resize(3);
    code.variables[0].name = ctx->InternName(QStringLiteral("p0"));
    code.variables[1].name = ctx->InternName(QStringLiteral("p1"));
    code.variables[2].name = ctx->InternName(QStringLiteral("loc"));
    code.paramCount = 2;
    code.localCount = 1;
    // Slot 0 of the global object is its first built-in, "Object".
    const int object = 0;
    // A slot past the last global property has no name to show. The listing must say "(null)"
    // instead of indexing beyond the vector.
    const int outside = int(ctx->global()->properties.size()) + 5;
    // Name operands are 16 bits wide, high byte first. An index of 300 would go out as 1, 44.
    const int a = int(alpha->index);
    struct CASE
    {
        // An initializer_list does not own its elements. They live as long as the cases array only
        // because the braces initialize the member in place, so don't copy these lists into
        // anything that outlives it.
        std::initializer_list<int> Bytes;
        // A null pointer marks the one case whose text depends on the run-time value of outside
        // and is built in the loop below.
        const char *Expected;
    } cases[] = {
        {{OP_NUM, 0, 1}, "NUM\t1e+21"},
        {{OP_NUM, 0, 0}, "NUM\t0.5"},
        {{OP_NUM_M1}, "NUM_M1"},
        {{OP_STR, a >> 8, a & 0xFF}, "STR\talpha"},
        {{OP_GETF, a >> 8, a & 0xFF}, "GETF\talpha"},
        {{OP_DELETEW, a >> 8, a & 0xFF}, "DELETEW\talpha"},
        {{OP_GETG, 0, object}, "GETG\tObject [idx=0]"},
        {{OP_PUTG, outside >> 8, outside & 0xFF}, nullptr}, // "(null)" and its index, below
        {{OP_GETA, 0, 1}, "GETA\tp1"},
        {{OP_PUTLM, 0, 0}, "PUTLM\tloc"},
        {{OP_INCL, 0, 0}, "INCL\tloc"},
        {{OP_CALLW, a >> 8, a & 0xFF, 0, 2}, "CALLW\talpha, #2"},
        {{OP_CALLG, 0, object, 0, 0}, "CALLG\tObject [idx=0], #0"},
        {{OP_CALLL, 0, 0, 0, 3}, "CALLL\tloc, #3"},
        {{OP_CALLX, 0, 4}, "CALLX\t#4"},
        {{OP_MKARRAY, 1, 0}, "MKARRAY\t#256"},
        {{OP_J, 0x12, 0x34}, "J\t1234"},
        {{OP_JT_DROP, 0, 7}, "JT_DROP\t0007"},
        {{OP_ADD + 1}, "ADDX"},
        {{OP_USHR}, "USHR"},
        {{OP_INCG - 1}, "INC"},
        {{OP_NIDENTITY}, ""}, // nothing after the offset
        {{OP_RETU}, "RETU"},
    };
    // Instructions differ in length, so each start is recorded while emitting: the first three
    // begin at 0, 3 and 6, and the fourth at 7.
    std::vector<int> starts;
    for (const CASE &c : cases) {
        starts.push_back(int(code.bytes.size()));
        Emit(&code, c.Bytes);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        QString line;
        const int next = ESDumpCode(*ctx, code, starts[i], &line);
        // The return value is the position after the opcode and its operands. This holds even for
        // OP_NIDENTITY, which prints nothing but its offset.
        EXPECT_EQ(next, starts[i] + int(cases[i].Bytes.size())) << i;
        const QString offset = QString::asprintf("%04x:  ", unsigned(starts[i]));
        const QString expected = cases[i].Expected
                                     ? offset + QString::fromLatin1(cases[i].Expected)
                                     : offset + QStringLiteral("PUTG\t(null) [idx=%1]").arg(outside);
        EXPECT_EQ(line.toStdString(), expected.toStdString()) << i;
    }
}

// The buffer holds an unknown opcode at 0, NUM_1 at 1 and CALLW at 2. CALLW needs four operand
// bytes but only one follows, at 3.
TEST(ScriptDumpCode, UnknownOpcodesAndCutOperandsEndCleanly)
{
    ScopedContext<> ctx;
    ESCode code;
    Emit(&code, {200, OP_NUM_1, OP_CALLW, 0});
    QString line;
    // An unknown byte gives an empty line and a step of one, so a walk can go on with the byte
    // after it.
    EXPECT_EQ(ESDumpCode(*ctx, code, 0, &line), 1);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(ESDumpCode(*ctx, code, 1, &line), 2);
    EXPECT_EQ(line.toStdString(), "0001:  NUM_1");
    // The call's operands run past the end: the listing stops there instead of reading beyond.
    EXPECT_EQ(ESDumpCode(*ctx, code, 2, &line), 4);
    EXPECT_EQ(line.toStdString(), "0002:  CALLW\t<cut off>");
    // A position at the end returns itself. The line still held the CALLW text from the call
    // before, so this also checks that old contents are cleared.
    EXPECT_EQ(ESDumpCode(*ctx, code, 4, &line), 4);
    EXPECT_TRUE(line.isEmpty());
}

TEST(ScriptDumpCode, ACompiledUnitListsFromStartToItsEnd)
{
    ScopedContext<> ctx;
    ESCompiler compiler(*ctx);
    std::shared_ptr<ESCode> code =
        compiler.Compile(QStringLiteral("var total = 0; for (var i = 0; i < 3; i++) total = total + i * 2.5;"
                                        "if (total > 1) total = 'big'; total;"),
                         false);
    ASSERT_TRUE(code);
    QStringList lines;
    int position = 0;
    while (position < int(code->bytes.size())) {
        QString line;
        const int next = ESDumpCode(*ctx, *code, position, &line);
        // Without progress the loop would never end. The fatal assertion turns that into a test
        // failure instead of a hang.
        ASSERT_GT(next, position);
        lines << line;
        position = next;
    }
    // Landing exactly on the size shows that no operand was read as an opcode in a way that
    // carried the walk past the end.
    EXPECT_EQ(position, int(code->bytes.size()));
    const QString listing = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(listing.contains(QStringLiteral("NUM\t2.5"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("STR\tbig"))) << listing.toStdString();
    // The slot number is matched as digits because it depends on how many globals exist before
    // total is added.
    EXPECT_TRUE(listing.contains(QRegularExpression(QStringLiteral("PUTG\ttotal \\[idx=\\d+\\]"))))
        << listing.toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("RET"))) << listing.toStdString();
    // An opcode unknown to the listing yields an empty line, which fails this match. The check
    // thus also covers every instruction the compiler emitted for this source.
    for (const QString &line : lines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{4}:  ")).match(line).hasMatch())
            << line.toStdString();
}

namespace {

// Searches depth first, the unit itself before its inner functions, so with duplicate names the
// outermost on the first path wins. The result points into the tree: the caller must keep the top
// unit alive while using it. Returns null when no unit has the name.
const ESCode *FindUnit(const ESCode &code, const QString &name)
{
    if (code.name == name)
        return &code;
    for (const std::shared_ptr<ESCode> &inner : code.functions)
        if (const ESCode *found = inner ? FindUnit(*inner, name) : nullptr)
            return found;
    return nullptr;
}

// Lists a whole unit, one instruction per line. Offsets are dropped so that patterns can anchor at
// the opcode name with ^. It relies on ESDumpCode moving forward from each position before the
// end.
QString Listing(ESContext &ctx, const ESCode &code)
{
    QStringList lines;
    for (int position = 0; position < int(code.bytes.size());) {
        QString line;
        position = ESDumpCode(ctx, code, position, &line);
        // Four hex digits, a colon and two spaces make 7 characters.
        lines << line.mid(7); // without the offset
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// How names compile, read off the listings: global slots at top level, slots of the frame inside
// functions, activation forms once a function mentions "arguments" or is reached from a closure,
// and by-name lookups for a variable of an enclosing function.
TEST(ScriptDumpCode, NameFormsOfTheCodeGenerator)
{
    struct CASE
    {
        const char *Source;
        const char *Unit; // "" for the top-level unit
        bool NeedsActivation;
        // The text is split at each bar and every piece must match some line, not necessarily the
        // same one. A piece can therefore not use a bar for alternation itself.
        const char *Present; // regular expressions, one per line of the listing they must match
        // Used whole as one expression, so here a bar is alternation. The tab after the group
        // keeps GETL from also matching GETLM.
        const char *Absent;  // a regular expression no line may match
    } cases[] = {
        {"var x = 1; x = x + y;", "", false, "^PUTG\tx \\[idx=\\d+\\]$|^GETG\ty \\[idx=\\d+\\]$",
         "^(GETW|PUTW|GETL|PUTL)\t"},
        {"function f(a) { var b = a; return b; }", "f", false, "^GETA\ta$|^PUTL\tb$|^GETL\tb$",
         "^(GETAM|GETLM|PUTLM|GETW)\t"},
        {"function outer(p) { var v = p; function inner() { return arguments.length; } return inner(); }",
         "inner", true, "^GETLM\targuments$", "^(GETL|GETA)\t"},
        {"function outer(p) { var v = p; function inner() { return arguments.length; } return inner(); }",
         "outer", true, "^GETAM\tp$|^PUTLM\tv$", "^(GETL|GETA|PUTL)\t"},
        {"function outer() { var v = 1; function inner() { return v; } return inner(); }", "inner", false,
         "^GETW\tv$", "^(GETL|GETLM)\tv$"},
        {"function outer() { var v = 1; function inner() { return v; } return inner(); }", "outer", true,
         "^PUTLM\tv$", "^PUTL\tv$"},
    };
    for (const CASE &c : cases) {
        // A fresh context for each case keeps global slots made by one source from affecting how
        // the next one compiles.
        ScopedContext<> ctx;
        ESCompiler compiler(*ctx);
        std::shared_ptr<ESCode> top = compiler.Compile(QString::fromLatin1(c.Source), false);
        ASSERT_TRUE(top) << c.Source;
        const ESCode *unit = *c.Unit ? FindUnit(*top, QString::fromLatin1(c.Unit)) : top.get();
        ASSERT_TRUE(unit) << c.Source << " / " << c.Unit;
        const QString listing = Listing(*ctx, *unit);
        const QStringList lines = listing.split(QLatin1Char('\n'));
        for (const QString &pattern : QString::fromLatin1(c.Present).split(QLatin1Char('|'))) {
            const QRegularExpression re(pattern);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const QString &l) { return re.match(l).hasMatch(); }))
                << c.Source << " / " << c.Unit << ": no line matches " << pattern.toStdString() << "\n"
                << listing.toStdString();
        }
        const QRegularExpression absent(QString::fromLatin1(c.Absent));
        for (const QString &l : lines)
            EXPECT_FALSE(absent.match(l).hasMatch())
                << c.Source << " / " << c.Unit << ": " << l.toStdString() << "\n"
                << listing.toStdString();
        // In the last two cases inner reads v by name and needs no activation itself, while outer,
        // which owns v, does.
        EXPECT_EQ(unit->needsActivation, c.NeedsActivation) << c.Source << " / " << c.Unit;
    }
}

// A name a function assigns without declaring becomes a global slot when the text is compiled,
// before anything runs.
TEST(ScriptDumpCode, AnUndeclaredNameInAFunctionIsAGlobalSlotAtCompileTime)
{
    ScopedContext<> ctx;
    // Compares the text of the names and skips properties without one. It only reads the table, so
    // asking does not create the slot being looked for.
    auto hasGlobal = [&](const char *name) {
        for (const ESProperty &p : ctx->global()->properties)
            if (p.name && p.name->text == QLatin1String(name))
                return true;
        return false;
    };
    // Shows the name is absent beforehand, so the later check can only be satisfied by compiling.
    EXPECT_FALSE(hasGlobal("madeByCompile"));
    ESCompiler compiler(*ctx);
    std::shared_ptr<ESCode> top =
        compiler.Compile(QStringLiteral("function f() { madeByCompile = 1; }"), false);
    ASSERT_TRUE(top);
    // Nothing has been evaluated and f was never called, so the slot comes from Compile alone.
    EXPECT_TRUE(hasGlobal("madeByCompile"));
    const ESCode *f = FindUnit(*top, QStringLiteral("f"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(
        Listing(*ctx, *f).contains(QRegularExpression(QStringLiteral("PUTG\tmadeByCompile \\[idx=\\d+\\]"))));
}
