// Source and disassembly line tokenizer and the cursor queries. The token dumps of
// whole groups of lines are compared with golden files (TELVO_UPDATE_GOLDEN=1
// rewrites them); the rules the dumps rest on are asserted directly as well.
#include "foundation/LineTokenizer.h"
#include "foundation/CursorExpression.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Util::TEXT_RANGE;

struct TOKENS
{
    // Ranges and Classes run in parallel: entry i of both describes one token.
    QList<TEXT_RANGE> Ranges;
    QList<int> Classes;
    int State = 0;
};

TOKENS Tokenize(int mode, const QString &line, int state = 0, int column = 0)
{
    TOKENS tokens;
    // The tokenizer reads the incoming state and writes the outgoing one through the same pointer,
    // so the field is loaded before the call.
    tokens.State = state;
    Util::TokenizeSourceLine(mode, column, line, &tokens.Ranges, &tokens.Classes, &tokens.State);
    return tokens;
}

// "class:text" per token.
QStringList Describe(const QString &line, const TOKENS &tokens)
{
    QStringList parts;
    for (int i = 0; i < tokens.Ranges.size(); ++i)
        parts << QString::number(tokens.Classes[i]) + QLatin1Char(':') +
                     line.mid(tokens.Ranges[i].Start, tokens.Ranges[i].Length);
    return parts;
}

bool IsTestRegister(const QString &word)
{
    // Only these lower-case spellings are registers; the lookup is case-sensitive.
    static const QSet<QString> registers = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "sp", "lr", "pc"};
    return registers.contains(word);
}

class LineTokenizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The query and the length limit are set through free functions and not held by the
        // fixture, so each test sets them again before it tokenizes.
        Util::SetRegisterNameQuery(IsTestRegister);
        Util::SetMaxMnemonicLength(8);
    }
    void TearDown() override { Util::SetRegisterNameQuery(nullptr); }
};

TEST_F(LineTokenizerTest, SourceRules)
{
    struct CASE
    {
        int Mode;
        const char *Line;
        QStringList Expected;
        // StateIn is what the line before left open and StateOut what this line leaves for the
        // next: 0 for nothing, 1 for a block comment, 5 for a string.
        int StateIn, StateOut;
    };
    const CASE cases[] = {
        {1, "int x;", {"3:int", "5:x"}, 0, 0},
        // Too long for a keyword mid-line, but a keyword at the end of a line.
        {1, "reinterpret_cast<int>(y)", {"5:reinterpret_cast", "3:int", "5:y"}, 0, 0},
        {1, "reinterpret_cast", {"3:reinterpret_cast"}, 0, 0},
        {1, "return value", {"3:return"}, 0, 0},
        {1, "a=b", {"5:a"}, 0, 0},
        {1, "x = 1; /* open", {"5:x", "1:/* open"}, 0, 1},
        {1, "still */ int y;", {"1:still */", "3:int", "5:y"}, 1, 0},
        {1, "/*/ done", {"1:/*/"}, 0, 0},
        {1, "s = \"say \\\"hi\\\"\";", {"5:s", "2:\"say \\\"hi\\\"\""}, 0, 0},
        {1, "s = \"a\\\\\"; int z;", {"5:s", "2:\"a\\\\\"", "3:int", "5:z"}, 0, 0},
        {1, "s = \"open", {"5:s", "2:\"open"}, 0, 5},
        {1, "#include<stdio.h>", {"4:#include", "2:<stdio.h>"}, 0, 0},
        {1, "#include <stdio.h>", {"4:#include", "5:stdio"}, 0, 0},
        {1, "#define123", {"4:#define"}, 0, 0},
        {1, "#if defined(X)", {"4:#if", "5:defined", "5:X"}, 0, 0},
        {1, "c = '\\''; // quote", {"5:c", "2:'\\''", "1:// quote"}, 0, 0},
        {1, "it's", {"5:it"}, 0, 0}, // no character literal after a letter
        {0, "int x; // plain", {"5:int", "5:x", "1:// plain"}, 0, 0},
        {3, "    ldr r0, =0x20000000 ; load", {"5:ldr", "5:r0", "1:; load"}, 0, 0},
        {1, "a; b", {"5:a"}, 0, 0},
    };
    for (const CASE &c : cases) {
        const QString line = QString::fromLatin1(c.Line);
        TOKENS tokens = Tokenize(c.Mode, line, c.StateIn);
        EXPECT_EQ(Describe(line, tokens), c.Expected) << c.Line;
        EXPECT_EQ(tokens.State, c.StateOut) << c.Line;
        // Describe and DumpGroups read both lists with one index, which works only while they are
        // equally long.
        EXPECT_EQ(tokens.Ranges.size(), tokens.Classes.size());
    }
    // Characters beyond Latin-1 are no letters and keep the indexes of the text.
    const QString wide = QString::fromUtf8("\xE2\x82\xAC int x;");
    // Ranges count QString characters and not UTF-8 bytes: the euro sign takes three bytes but one
    // index, so "int" starts at 2.
    EXPECT_EQ(Describe(wide, Tokenize(1, wide)), (QStringList{"3:int", "5:x"}));
}

TEST_F(LineTokenizerTest, DisassemblyRules)
{
    // The mnemonic starts at index 8, the column passed below: "  4c:" takes five characters and
    // three blanks follow.
    const QString line = QStringLiteral("  4c:   ldr     r3, [pc, #0x0C]   @ (5c <HardFault_Handler+0x14>)");
    int state = 0;
    QList<TEXT_RANGE> ranges;
    QList<int> classes;
    Util::TokenizeSourceLine(Util::TOKENIZER_MODE_DISASM, 8, line, &ranges, &classes, &state);
    // The braces fill TOKENS in member order. The address in front and the bare 5c give no token,
    // while the symbol is a single token with its angle brackets and offset.
    EXPECT_EQ(Describe(line, {ranges, classes, state}),
              (QStringList{"6:ldr", "9:r3", "9:pc", "8:#0x0C", "7:<HardFault_Handler+0x14>"}));
    // A word before the mnemonic column, and operands that are no registers.
    const QString other = QStringLiteral("main:   bl      foo_bar");
    // The lists still hold the tokens of the first line; the expected result relies on the call
    // replacing them.
    Util::TokenizeDisasmLine(other, &ranges, &classes, &state);
    EXPECT_EQ(Describe(other, {ranges, classes, state}), (QStringList{"7:main:", "6:bl", "7:foo_bar"}));
    // An open symbol carries over.
    Util::TokenizeDisasmLine(QStringLiteral("b <long"), &ranges, &classes, &state);
    EXPECT_EQ(state, Util::LINE_STATE_DISASM_BRACKETS);
}

// Every group's lines are tokenized in turn, each starting in the state the one
// before left; the dump lists the tokens of each line.
QString DumpGroups(const std::vector<std::pair<int, QStringList>> &groups, int column)
{
    QString dump;
    for (const auto &[mode, lines] : groups) {
        dump += QStringLiteral("== mode %1\n").arg(mode);
        // Each group starts with nothing open, so a comment or string left open in one group
        // cannot colour the next.
        int state = 0;
        for (const QString &line : lines) {
            QList<TEXT_RANGE> ranges;
            QList<int> classes;
            // Kept for the dump, because the call overwrites state.
            const int stateIn = state;
            Util::TokenizeSourceLine(mode, column, line, &ranges, &classes, &state);
            // The line goes in last: a later arg() call would also replace a marker such as %1
            // inside text already inserted.
            dump += QStringLiteral("%1> %2\n").arg(stateIn).arg(line);
            // Filling the gaps must leave the real tokens as they are. The filler ranges are plain
            // and skipped below, so a token that was moved or lost shows up as a difference in the
            // dump.
            Util::FillRangeGaps(&ranges, &classes, int(line.size()));
            for (int i = 0; i < ranges.size(); ++i) {
                if (classes[i] != Util::TOKEN_PLAIN)
                    dump += QStringLiteral("   %1 %2+%3 [%4]\n")
                                .arg(classes[i])
                                .arg(ranges[i].Start)
                                .arg(ranges[i].Length)
                                .arg(line.mid(ranges[i].Start, ranges[i].Length));
            }
            dump += QStringLiteral("   -> %1\n").arg(state);
        }
    }
    return dump;
}

// The ASSERT macros return from the function they stand in, so this one has to return void. A
// failure ends the comparison but not the calling test.
void CompareWithGolden(const QString &dump, const char *name)
{
    const QString path = QStringLiteral(TELVO_TEST_DATA_DIR "/golden/") + QLatin1String(name);
    QFile file(path);
    // Only the presence of the variable counts, so even the value 0 rewrites the file. Nothing is
    // compared in that case.
    if (std::getenv("TELVO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(dump.toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList actual = dump.split(QLatin1Char('\n'));
    // The loop runs to the longer list, and value() gives an empty string past the end, so surplus
    // text on either side is reported. It stops at the first differing line, since one inserted
    // line would shift all that follow.
    for (int i = 0; i < qMax(expected.size(), actual.size()); ++i)
        ASSERT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString())
            << name << " line " << i + 1;
}

TEST_F(LineTokenizerTest, SourceLinesMatchGolden)
{
    // The order within a group matters, as the state runs from line to line: the block comment
    // spans three lines and the last string two. Changing a line here means writing the golden
    // file again.
    const std::vector<std::pair<int, QStringList>> groups = {
        {1,
         {"#include <stdint.h>",
          "#include<stdio.h>",
          "#define BUFFER_SIZE 64",
          "#define123",
          "static const uint32_t table[4] = { 1, 2, 3, 4 };",
          "/* a block comment",
          "   that goes on",
          "   and ends */ int after;",
          "int main(void)",
          "{",
          "    char *s = \"say \\\"hi\\\"\";",
          "    char *t = \"a\\\\\"; int z;",
          "    char c = '\\'';",
          "    unsigned long v = sizeof(int);",
          "    return reinterpret_cast<int>(v); // comment",
          "    a=b;",
          "    goto done",
          "}",
          "#ifdef DEBUG",
          "#pragma once",
          "#if defined(X) && X > 1",
          "#endif",
          "    printf(\"open",
          "still open\");"}},
        {2,
         {"template <typename T> class Box final {", "public:", "    virtual T get() const override;",
          "    static_assert(sizeof(T) > 0, \"size\");", "    Box() noexcept : value(nullptr) {}",
          "private: T *value; };", "namespace ns { using U = unsigned; }", "reinterpret_cast"}},
        {3,
         {"    .syntax unified", "    .thumb", "Reset_Handler:", "    ldr r0, =_estack ; top of stack",
          "    mov sp, r0      /* set sp */", "    bl  main        // call", "#include \"regs.h\""}},
        {0, {"plain text with 'quotes' and \"strings\"", "int x; // not C", "/* open", "closed */ tail"}},
    };
    CompareWithGolden(DumpGroups(groups, 0), "tokenizer_source.txt");
}

TEST_F(LineTokenizerTest, DisassemblyLinesMatchGolden)
{
    // arm-none-eabi-objdump -d --no-show-raw-insn lines with tabs expanded.
    const std::vector<std::pair<int, QStringList>> groups = {
        {4,
         {"00000048 <HardFault_Handler>:", "  48:   push    {r7}",
          "  4c:   ldr     r3, [pc, #12]   @ (5c <HardFault_Handler+0x14>)", "  4e:   ldr     r3, [r3, #0]",
          "  54:   str     r3, [r2, #0]", "  60:   push    {r7, lr}", "  64:   sub     sp, #8",
          "  66:   bl      1f8 <delay_ms>", "  6a:   movs    r0, #0x1F", "  6c:   add.w   r1, r1, #-4",
          "  70:   ldmia.w sp!, {r4, r5, r6, pc}", "  74:   .word   0x20000000"}},
    };
    // Column 8 is where the mnemonics of the instruction lines begin: "  48:   " is eight
    // characters long.
    CompareWithGolden(DumpGroups(groups, 8), "tokenizer_disasm.txt");
}

TEST(LineTokenizerHelpersTest, FillRangeGaps)
{
    // The tokens cover 3 to 4 and 8 in a line of ten characters, which leaves gaps at 0 to 2, 5 to
    // 7 and 9. Each gap becomes one range of class 0.
    QList<TEXT_RANGE> ranges = {{3, 2}, {8, 1}};
    QList<int> classes = {3, 5};
    Util::FillRangeGaps(&ranges, &classes, 10);
    EXPECT_EQ(ranges, (QList<TEXT_RANGE>{{0, 3}, {3, 2}, {5, 3}, {8, 1}, {9, 1}}));
    EXPECT_EQ(classes, (QList<int>{0, 3, 0, 5, 0}));
    ranges.clear();
    classes.clear();
    Util::FillRangeGaps(&ranges, &classes, 7);
    EXPECT_EQ(ranges, (QList<TEXT_RANGE>{{0, 7}}));
    // A token that already covers the line gets no empty range before or after it.
    ranges = {{0, 4}};
    classes = {1};
    Util::FillRangeGaps(&ranges, &classes, 4);
    EXPECT_EQ(ranges, (QList<TEXT_RANGE>{{0, 4}}));
}

TEST(LineTokenizerHelpersTest, WholeFileStatesAndComments)
{
    const QString text =
        QStringLiteral("int a; // x\n/* one\ntwo */ char c = '\"';\ns = \"open\nstill\";\nit's\n");
    // One entry per line start, counting the empty line after the last break. The third line
    // starts inside the comment (1) and the fifth inside the string (5). The quote within the
    // character literal opens nothing, so the fourth starts at 0.
    EXPECT_EQ(Util::GetLineStartStates(text), (QList<int>{0, 0, 1, 0, 5, 0, 0}));
    QString blanked = QStringLiteral("a /* b\r\nc */ d // e\nf");
    Util::BlankOutComments(&blanked, QLatin1Char(' '));
    // Each comment character becomes one blank but the line breaks stay, so offsets and line
    // numbers still fit the original text.
    EXPECT_EQ(blanked, QStringLiteral("a     \r\n     d     \nf"));
    EXPECT_EQ(Util::GetCommentRanges(QStringLiteral("x /**/ y // z")), (QList<TEXT_RANGE>{{2, 4}, {9, 4}}));
}

TEST(CursorExpressionTest, BracesAndWords)
{
    const QString text = QStringLiteral("f() { if (a) { b(); } c(); } tail");
    // The position is the one just after the opening brace: 5 follows the outer brace at 4, and
    // the inner pair is skipped on the way to 27. From 14, inside the inner block, the search ends
    // at 20. With no closing brace ahead, or a position outside the text, the result is -1.
    EXPECT_EQ(Util::FindClosingBrace(text, 5), 27);
    EXPECT_EQ(Util::FindClosingBrace(text, 14), 20);
    EXPECT_EQ(Util::FindClosingBrace(text, 29), -1);
    EXPECT_EQ(Util::FindClosingBrace(text, -1), -1);
    EXPECT_EQ(Util::FindClosingBrace(text, int(text.size()) + 1), -1);

    const QString names = QStringLiteral("x = ns::Box.item.count + 1");
    int start = -1;
    int length = -1;
    // Position 22 is the blank after "count": a cursor just behind a word still belongs to it. The
    // name is then followed left over "." and "::" to its start at 4.
    EXPECT_EQ(Util::GetScopedWordAt(names, 22, &start, &length), QStringLiteral("ns::Box.item.count"));
    EXPECT_EQ(start, 4);
    // Just before a "." the name does not run on over it.
    EXPECT_EQ(Util::GetScopedWordAt(names, 11, &start, &length), QStringLiteral("ns::Box"));
    // The scope in front is included, but the members behind the word under the cursor are not.
    EXPECT_EQ(Util::GetScopedWordAt(names, 9, &start, &length), QStringLiteral("ns::Box"));
}

TEST(CursorExpressionTest, ExpressionUnderTheCursor)
{
    struct CASE
    {
        const char *Text;
        int Position;
        const char *Expected;
    };
    // The result runs left to the root of the expression but right only to the end of the part at
    // the cursor. Position 8 in the first row is just behind "b", so "->c" is left out. Within an
    // index the whole element is taken and not the index alone.
    const CASE cases[] = {
        {"x = a->b->c;", 8, "a->b"},            // on the middle member
        {"x = a->b->c;", 10, "a->b->c"},        // on the last member
        {"x = a->b->c;", 4, "a"},               // on the first
        {"y = arr[i + 1].v;", 8, "arr[i + 1]"}, // inside an index: up to its "]"
        {"y = arr[idx].v;", 9, "arr[idx]"},
        {"y = s.arr[idx].v;", 16, "s.arr[idx].v"},
        {"z = ns::value;", 9, "ns::value"},
        {"    ", 2, ""},
        {"(", 0, ""},
    };
    for (const CASE &c : cases) {
        int start = -1;
        int length = -1;
        const QString text = QString::fromLatin1(c.Text);
        EXPECT_EQ(Util::GetExpressionAt(text, c.Position, &start, &length), QString::fromLatin1(c.Expected))
            << c.Text << " @" << c.Position;
        // An empty result also resets start and length to 0, so the -1 set above must not survive.
        if (!*c.Expected) {
            EXPECT_EQ(start, 0);
            EXPECT_EQ(length, 0);
        }
    }
    // Only the text before the position counts: at 3 the bracket is still open, at 4 in the next
    // line it has been closed, and at 0 there is nothing before the cursor.
    EXPECT_TRUE(Util::IsInsideBrackets(QStringLiteral("a[b"), 3));
    EXPECT_FALSE(Util::IsInsideBrackets(QStringLiteral("a[b]"), 4));
    EXPECT_FALSE(Util::IsInsideBrackets(QStringLiteral("a"), 0));
}

} // namespace
