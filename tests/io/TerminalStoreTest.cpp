// The terminal's text store: lines between line feeds (the unfinished last line visible), colour
// runs clipped per line, the size limit and the control-byte filter; and a seeded fuzz that checks
// every line and colour against a plain split of the same bytes.

#include "io/TerminalStore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One TermStore_Append call. The bytes sit in a std::string, not a C string, so a row can hold NUL
// bytes and their count goes along with them.
struct STORE_PIECE
{
    std::string Bytes;
    bool Colored = false;
    U32 Color = 0;
};

// One row: the Pieces are appended in order under the same Limit and DropControl, then the whole
// store is compared. Results needs one entry per piece, and Runs one entry per entry of Lines (an
// empty one for a line without colour), because the test indexes both by the same line number.
struct STORE_CASE
{
    const char *Name;
    std::vector<STORE_PIECE> Pieces;
    U64 Limit;
    bool DropControl;
    std::vector<TERMINAL_APPEND_RESULT> Results;
    std::vector<std::string> Lines;
    // Offsets in the whole stored text, counted after the filter and not within a line: "ab\ncd\n"
    // gives 2 and 5.
    std::vector<U64> LineFeeds;
    // Per line: "offset:length:colour" runs.
    std::vector<std::vector<std::string>> Runs;
};

// Both colours have a non-zero alpha and so differ from 0, which the fuzz below uses for "no
// colour".
constexpr U32 kRed = 0xFFFF0000u;
constexpr U32 kBlue = 0xFF0000FFu;
constexpr auto S = TERMINAL_APPEND_STORED;
constexpr auto X = TERMINAL_APPEND_LIMIT_CROSSED;
constexpr auto D = TERMINAL_APPEND_DROPPED;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// STORE_CASE. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const STORE_CASE &c, std::ostream *out)
{
    *out << c.Name;
}

// Turns runs into text so that a line's runs compare in one EXPECT_EQ and a failure reads plainly.
// A colour other than the two constants becomes "?", which matches no row.
std::vector<std::string> RunTexts(const TERMINAL_STORE &store, int line)
{
    std::vector<std::string> texts;
    for (const TERMINAL_LINE_RUN &run : TermStore_GetLineRuns(&store, line))
        texts.push_back(std::to_string(run.Offset) + ":" + std::to_string(run.Length) + ":" +
                        (run.Color == kRed    ? "red"
                         : run.Color == kBlue ? "blue"
                                              : "?"));
    return texts;
}

class TerminalStoreCases : public ::testing::TestWithParam<STORE_CASE>
{
};

const STORE_CASE kCases[] = {
    {"empty store has one empty line", {}, 100, true, {}, {""}, {}, {{}}},
    {"text without a line feed is line 0 at once", {{"Enter: "}}, 100, true, {S}, {"Enter: "}, {}, {{}}},
    {"the line feed ends a line, the rest starts the next",
     {{"ab\ncd"}},
     100,
     true,
     {S},
     {"ab", "cd"},
     {2},
     {{}, {}}},
    {"a final line feed leaves an empty last line", {{"ab\n"}}, 100, true, {S}, {"ab", ""}, {2}, {{}, {}}},
    {"pieces join into lines",
     {{"a"}, {"b\nc"}, {"d\n"}},
     100,
     true,
     {S, S, S},
     {"ab", "cd", ""},
     {2, 5},
     {{}, {}, {}}},
    {"control bytes dropped, line feed at its filtered place",
     {{std::string("a\x07"
                   "b\n",
                   4)}},
     100,
     true,
     {S},
     {"ab", ""},
     {2},
     {{}, {}}},
    {"control bytes kept when asked, NULs included",
     {{std::string("a\x07\0b\n", 5)}},
     100,
     false,
     {S},
     {std::string("a\x07\0b", 4), ""},
     {4},
     {{}, {}}},
    {"tab, carriage return and DEL",
     {{"a\tb\r\x7f"
       "c\n"}},
     100,
     true,
     {S},
     {"a\tb\rc", ""},
     {5},
     {{}, {}}},
    {"limit crossed once, later text dropped",
     {{"abc"}, {"def\n"}, {"ghi"}},
     5,
     true,
     {S, X, D},
     {"abcdef", ""},
     {6},
     {{}, {}}},
    {"limit 0 stores one text", {{"ab\n"}, {"cd"}}, 0, true, {X, D}, {"ab", ""}, {2}, {{}, {}}},
    {"a coloured run over two lines is clipped to each",
     {{"x"}, {"err1\nerr2", true, kRed}, {"\nok\n"}},
     100,
     true,
     {S, S, S},
     {"xerr1", "err2", "ok", ""},
     {5, 10, 13},
     {{"1:4:red"}, {"0:4:red"}, {}, {}}},
    {"runs of two colours on one line; one colour in pieces is one run",
     {{"a", true, kRed}, {"b", true, kRed}, {"c", true, kBlue}, {"d\n"}},
     100,
     true,
     {S, S, S, S},
     {"abcd", ""},
     {4},
     {{"0:2:red", "2:1:blue"}, {}}},
    {"a coloured run of only control bytes adds nothing",
     {{"\x07", true, kRed}, {"a\n"}},
     100,
     true,
     {S, S},
     {"a", ""},
     {1},
     {{}, {}}},
};

// Tests are numbered in table order, so a row put in the middle renumbers those after it; the
// printed name tells which row failed.
INSTANTIATE_TEST_SUITE_P(Table, TerminalStoreCases, ::testing::ValuesIn(kCases));

} // namespace

TEST_P(TerminalStoreCases, LinesRunsAndLimit)
{
    const STORE_CASE &c = GetParam();
    TERMINAL_STORE store;
    std::vector<TERMINAL_APPEND_RESULT> results;
    for (const STORE_PIECE &piece : c.Pieces) {
        TERMINAL_APPEND_OPTIONS options;
        options.LimitBytes = c.Limit;
        options.DropControl = c.DropControl;
        options.Colored = piece.Colored;
        options.Color = piece.Color;
        results.push_back(TermStore_Append(&store, piece.Bytes.data(), piece.Bytes.size(), options));
    }
    EXPECT_EQ(results, c.Results);
    // Fatal, because the loop below walks the expected lines and means nothing when the count
    // differs.
    ASSERT_EQ(TermStore_GetLineCount(&store), static_cast<int>(c.Lines.size()));
    for (int line = 0; line < static_cast<int>(c.Lines.size()); line++) {
        // toStdString keeps embedded NULs, so the row that stores "a\x07\0b" has all four bytes
        // compared.
        EXPECT_EQ(TermStore_GetLine(&store, line).toStdString(), c.Lines[line]) << "line " << line;
        EXPECT_EQ(RunTexts(store, line), c.Runs[line]) << "line " << line;
    }
    EXPECT_EQ(store.LineFeeds, c.LineFeeds);
    // The two indexes just outside the range, -1 and the line count, must give empty text.
    EXPECT_TRUE(TermStore_GetLine(&store, -1).isEmpty());
    EXPECT_TRUE(TermStore_GetLine(&store, static_cast<int>(c.Lines.size())).isEmpty());
}

// Three bytes against a limit of 2: "abc" is kept but crosses, so "d" is dropped. Clear has to
// reset that state along with the text, otherwise "e" would be dropped too. A cleared store still
// counts one empty line.
TEST(TerminalStore, ClearStoresAgainAfterTheLimit)
{
    TERMINAL_STORE store;
    TERMINAL_APPEND_OPTIONS options;
    options.LimitBytes = 2;
    EXPECT_EQ(TermStore_Append(&store, "abc", 3, options), TERMINAL_APPEND_LIMIT_CROSSED);
    EXPECT_EQ(TermStore_Append(&store, "d", 1, options), TERMINAL_APPEND_DROPPED);
    TermStore_Clear(&store);
    EXPECT_EQ(TermStore_GetSize(&store), 0u);
    EXPECT_EQ(TermStore_GetLineCount(&store), 1);
    EXPECT_EQ(TermStore_Append(&store, "e", 1, options), TERMINAL_APPEND_STORED);
    EXPECT_EQ(TermStore_GetLine(&store, 0), QByteArray("e"));
}

TEST(TerminalStore, TextAcrossBlocksReadsBackWhole)
{
    TERMINAL_STORE store;
    TERMINAL_APPEND_OPTIONS options;
    // Far above the bytes appended here, so the limit plays no part.
    options.LimitBytes = 10 * TERMINAL_STORE::BLOCK_BYTES;
    std::string text(TERMINAL_STORE::BLOCK_BYTES + 10, 'x');
    text[TERMINAL_STORE::BLOCK_BYTES - 2] = '\n';
    ASSERT_EQ(TermStore_Append(&store, "ab", 2, options), TERMINAL_APPEND_STORED);
    ASSERT_EQ(TermStore_Append(&store, text.data(), text.size(), options), TERMINAL_APPEND_STORED);
    ASSERT_EQ(TermStore_GetLineCount(&store), 2);
    EXPECT_EQ(TermStore_GetLine(&store, 0).size(), qsizetype(TERMINAL_STORE::BLOCK_BYTES));
    EXPECT_EQ(TermStore_GetLine(&store, 1), QByteArray(11, 'x'));
    EXPECT_EQ(store.Blocks.size(), 2u);
}

// Random byte streams with control bytes, line feeds, NULs and colour runs, appended in random
// pieces under random limits: the store's lines and per-byte colours equal a plain split of the
// bytes it accepted, computed here from the pieces alone.
TEST(TerminalStore, SeededFuzzAgainstReferenceSplit)
{
    constexpr int kRounds = 300;
    // The standard fixes this generator's output, so with a constant seed a failing round fails
    // again with the same bytes. Adding or removing a random() call changes everything drawn after
    // it.
    std::mt19937 random(20261217);
    for (int round = 0; round < kRounds; round++) {
        const bool dropControl = random() % 2 == 0;
        // About a third of the rounds get a limit of 0 to 49. The other limit is out of reach: 40
        // pieces of 23 bytes make 920 at most.
        const U64 limit = random() % 3 == 0 ? random() % 50 : 100000;
        TERMINAL_STORE store;
        std::string accepted;
        std::vector<U32> colours; // per accepted byte; 0 for none
        bool over = false;
        const int pieces = 1 + static_cast<int>(random() % 40);
        for (int p = 0; p < pieces; p++) {
            std::string bytes;
            const int length = static_cast<int>(random() % 24);
            for (int i = 0; i < length; i++) {
                // Kind 1 covers all values below 32, so it also yields NUL, tab, carriage return
                // and more line feeds.
                const U32 kind = random() % 10;
                bytes.push_back(kind == 0   ? '\n'
                                : kind == 1 ? static_cast<char>(random() % 32)
                                : kind == 2 ? static_cast<char>(0x80 + random() % 128)
                                : kind == 3 ? '\x7f'
                                            : static_cast<char>('a' + random() % 26));
            }
            TERMINAL_APPEND_OPTIONS options;
            options.LimitBytes = limit;
            options.DropControl = dropControl;
            options.Colored = random() % 3 == 0;
            options.Color = options.Colored ? (random() % 2 ? kRed : kBlue) : 0;
            const TERMINAL_APPEND_RESULT result =
                TermStore_Append(&store, bytes.data(), bytes.size(), options);
            // Tested before this piece is added to the model, since the piece that crosses the
            // limit is itself kept; only those after it are dropped.
            if (over) {
                ASSERT_EQ(result, TERMINAL_APPEND_DROPPED);
                continue;
            }
            std::string kept;
            for (char c : bytes) {
                // Without the unsigned cast, bytes from 0x80 up would be negative where char is
                // signed, pass the test for below 0x20 and be left out of the model.
                const U8 u = static_cast<U8>(c);
                if (!dropControl || !((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F))
                    kept.push_back(c);
            }
            accepted += kept;
            colours.insert(colours.end(), kept.size(), options.Color);
            // Strictly greater, and counted after the filter: a store filled exactly to its limit
            // still reports STORED, and dropped control bytes use up nothing.
            over = accepted.size() > limit;
            ASSERT_EQ(result, over ? TERMINAL_APPEND_LIMIT_CROSSED : TERMINAL_APPEND_STORED);
        }
        // Starts with one line, as the store does, so no text gives one empty line and a final
        // line feed leaves an empty last one.
        std::vector<std::string> lines(1);
        std::vector<std::vector<U32>> lineColours(1);
        for (size_t i = 0; i < accepted.size(); i++) {
            if (accepted[i] == '\n') {
                lines.emplace_back();
                lineColours.emplace_back();
            } else {
                lines.back().push_back(accepted[i]);
                lineColours.back().push_back(colours[i]);
            }
        }
        ASSERT_EQ(TermStore_GetLineCount(&store), static_cast<int>(lines.size())) << "round " << round;
        for (size_t line = 0; line < lines.size(); line++) {
            const QByteArray text = TermStore_GetLine(&store, static_cast<int>(line));
            ASSERT_EQ(std::string(text.constData(), text.size()), lines[line]) << "round " << round;
            // Paints the runs onto one slot per byte. This does not tell one run from two
            // adjoining ones of the same colour; the table above checks that.
            std::vector<U32> drawn(lines[line].size(), 0);
            for (const TERMINAL_LINE_RUN &run : TermStore_GetLineRuns(&store, static_cast<int>(line))) {
                // Must come before the loop, which would otherwise write past the end of drawn.
                ASSERT_LE(run.Offset + run.Length, drawn.size()) << "round " << round;
                for (U64 i = 0; i < run.Length; i++)
                    drawn[run.Offset + i] = run.Color;
            }
            ASSERT_EQ(drawn, lineColours[line]) << "round " << round << " line " << line;
        }
    }
}
