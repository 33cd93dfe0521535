// The source editor's rows: texts split into rows (line feeds, carriage returns, no final line
// feed, empty text, tabs), row look-up by location, and on the generated line tables the row
// addresses, "has own code" and the rows of expanded lines against objdump.
#include "device/plugins/CorePluginHost.h"
#include "foundation/TextUtil.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditor.h"

#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/SourceEditorHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <iterator>

namespace {

// The decoded line table keys its entries by this bare name without a directory, so both helpers
// of the program fixture compare against it and not against kLinesSource.
const QString kLinesName = QStringLiteral("codeview-lines.c");

// A file that can't be opened gives an empty string, the same as an empty file. The fixture's
// check that m_Text isn't empty catches both.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// findExecutable gives an empty string when the tool isn't on the search path. Nothing is reported
// here; the fixture notices it later, when the decoded table comes back empty.
QString ArmTool(const char *name)
{
    return QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-") + QLatin1String(name));
}

// What one row should look like. Start and Length count QString characters in the whole text,
// while Width counts display columns, so the two differ as soon as a row holds a tab.
struct ROW_SHAPE
{
    int Start;
    int Length;
    int Width;
    bool Ascii;
};

// Texts of the editor's documents and the rows they give.
TEST(SourceEditorRowsTest, TextsBecomeRows)
{
    struct CASE
    {
        const char *Name;
        QString Text;
        int TabWidth;
        std::vector<ROW_SHAPE> Rows;
    };
    // A row ends before its line feed and the next starts after it: "a\nb\n" gives starts 0 and 2,
    // and the final feed at 3 opens an empty row at 4. A carriage return is an ordinary character,
    // so "cc\r" is one row of length 3. Empty text has no row at all. A tab counts as one
    // character but as TabWidth columns: "\tx" is 2 long and 5 wide at width 4, and 1 wide at
    // width 0.
    const CASE cases[] = {
        {"LF", QStringLiteral("a\nb\n"), 4, {{0, 1, 1, true}, {2, 1, 1, true}, {4, 0, 0, true}}},
        {"CR+LF keeps the carriage return",
         QStringLiteral("ab\r\ncd\r\n"),
         4,
         {{0, 3, 3, true}, {4, 3, 3, true}, {8, 0, 0, true}}},
        {"no final line feed", QStringLiteral("abc"), 4, {{0, 3, 3, true}}},
        {"empty text", QString(), 4, {}},
        {"mixed endings",
         QStringLiteral("a\r\nbb\ncc\r"),
         4,
         {{0, 2, 2, true}, {3, 2, 2, true}, {6, 3, 3, true}}},
        {"tab width 4", QStringLiteral("\tx\n"), 4, {{0, 2, 5, true}, {3, 0, 0, true}}},
        {"tab width 0", QStringLiteral("\tx\n"), 0, {{0, 2, 1, true}, {3, 0, 0, true}}},
        {"non-ASCII", QStringLiteral("größe\nx"), 4, {{0, 5, 5, false}, {6, 1, 1, true}}},
    };
    // One editor serves all cases, so each SetDocument must also replace every row the case before
    // it left behind.
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        editor.SetTabWidth(c.TabWidth);
        editor.SetDocument(c.Text, QStringLiteral("/tmp/doc.txt"));
        // This has to be fatal: the loop below runs to the editor's row count and uses it to index
        // c.Rows, which would be read past its end if the editor had more rows.
        ASSERT_EQ(editor.GetRowCount(), int(c.Rows.size()));
        EXPECT_EQ(editor.GetLineCount(), int(c.Rows.size()));
        for (int i = 0; i < editor.GetRowCount(); i++) {
            const EDITOR_ROW &row = editor.GetRow(i);
            EXPECT_TRUE(row.IsSource);
            EXPECT_EQ(row.Line, i + 1);
            EXPECT_EQ(row.TextStart, c.Rows[i].Start) << "row " << i;
            EXPECT_EQ(row.Length, c.Rows[i].Length) << "row " << i;
            EXPECT_EQ(editor.GetRowWidth(i), c.Rows[i].Width) << "row " << i;
            EXPECT_EQ(row.Ascii, c.Rows[i].Ascii) << "row " << i;
            EXPECT_EQ(row.RowText().toString(), c.Text.mid(c.Rows[i].Start, c.Rows[i].Length));
        }
        // An index on either side of the valid range must give a row with TextStart -1, so callers
        // can ask for a row without checking the range first.
        EXPECT_EQ(editor.GetRow(-1).TextStart, -1);
        EXPECT_EQ(editor.GetRow(editor.GetRowCount()).TextStart, -1);
    }
}

// A change of the tab width (the source window passes PREF_TAB_SPACING on) lays the rows out
// again: widths, the displayed text and the column of a location.
TEST(SourceEditorRowsTest, TabWidthChangeLaysOutAgain)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(QStringLiteral("\tint x;\n\t\ty = 1;\n"), QStringLiteral("/tmp/tabs.c"));
    struct CASE
    {
        int TabWidth;
        int Width0;
        int Width1;
        int ColumnOfY; // display column of line 2, column 2 (after both tabs)
    };
    for (const CASE &c : {CASE{4, 10, 14, 8}, CASE{8, 14, 22, 16}, CASE{0, 6, 6, 0}, CASE{1, 7, 8, 2}}) {
        SCOPED_TRACE(c.TabWidth);
        // The document isn't set again, so the new widths can only come from the tab width change
        // itself.
        editor.SetTabWidth(c.TabWidth);
        EXPECT_EQ(editor.GetRowWidth(0), c.Width0);
        EXPECT_EQ(editor.GetRowWidth(1), c.Width1);
        EXPECT_EQ(editor.GetMaxRowWidth(), std::max(c.Width0, c.Width1));
        EXPECT_EQ(editor.GetRowDisplayText(0),
                  QString(c.TabWidth, QLatin1Char(' ')) + QStringLiteral("int x;"));
        EXPECT_EQ(editor.FindRowOfSrcLoc(CSrcLoc(editor.GetFileNo(), 2, 2)), QPoint(c.ColumnOfY, 1));
    }
}

TEST(SourceEditorRowsTest, RowOfLocation)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(QStringLiteral("one\n\ttwo\nthree"), QStringLiteral("/tmp/loc.txt"));
    const I32 file = editor.GetFileNo();
    struct CASE
    {
        CSrcLoc Loc;
        QPoint Expected;
    };
    const CASE cases[] = {
        {CSrcLoc(file, 1, 0), QPoint(0, 0)}, {CSrcLoc(file, 3, 0), QPoint(0, 2)},
        {CSrcLoc(file, 2, 2), QPoint(5, 1)}, // one tab of 4 columns before column 2
        {CSrcLoc(file, 9, 0), QPoint(0, 8)}, // past the last line: a row past the end
        {CSrcLoc(file, 3, 5), QPoint(0, 0)}, // at the end of the text
        {CSrcLoc(file, 0, 0), QPoint(0, 0)},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(editor.FindRowOfSrcLoc(c.Loc), c.Expected) << c.Loc.Line << ":" << c.Loc.Column;
}

TEST(SourceEditorRowsTest, ClearHighlightsByColour)
{
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(QStringLiteral("a\nb\nc\n"), QStringLiteral("/tmp/h.txt"));
    // The cursor waits on row 2, away from rows 0 and 1, whose backgrounds are compared below.
    editor.Cursor = QPoint(0, 2);
    editor.SetLineHighlight(CSrcLoc(editor.GetFileNo(), 1), EditorTestColours::PcActive);
    editor.SetLineHighlight(CSrcLoc(editor.GetFileNo(), 2), EditorTestColours::CallSiteActive);
    editor.PcLoc = CSrcLoc(editor.GetFileNo(), 1);
    EXPECT_EQ(editor.GetRowBackground(0), EditorTestColours::PcActive.rgb());
    EXPECT_EQ(editor.GetRowBackground(1), EditorTestColours::CallSiteActive.rgb());
    editor.ClearHighlights(EditorTestColours::PcActive);
    EXPECT_EQ(editor.GetRowBackground(0), GUI_GetBaseColor().rgb());
    EXPECT_EQ(editor.GetRowBackground(1), EditorTestColours::CallSiteActive.rgb());
    // A default QColor is invalid and stands for no particular colour here: the highlight that
    // survived the clearing by colour goes too.
    editor.ClearHighlights(QColor());
    EXPECT_EQ(editor.GetRowBackground(1), GUI_GetBaseColor().rgb());
}

// File numbers are 32-bit hashes: a document whose number is negative as I32 is a document
// like any other (only 0 and -1 mean "no file").
TEST(SourceEditorRowsTest, DocumentWithAHighFileNumber)
{
    QString name;
    // Tries names until one hashes to a number with the top bit set. The number is taken from the
    // full path, so the document below has to be opened under the same "/tmp/" prefix.
    for (int i = 0; name.isEmpty(); i++) {
        const QString candidate = QStringLiteral("doc%1.txt").arg(i);
        if (U32(SrcDoc_GetFileNo(QStringLiteral("/tmp/") + candidate)) >= 0x80000000u)
            name = candidate;
    }
    CSourceEditorHarness harness;
    CSourceEditor &editor = *harness.Editor;
    editor.SetDocument(QStringLiteral("a\nb\nc\n"), QStringLiteral("/tmp/") + name);
    const I32 fileNo = editor.GetFileNo();
    ASSERT_EQ(fileNo, SrcDoc_GetFileNo(QStringLiteral("/tmp/") + name));
    // Confirms that the search found what the test is about; with a positive number the checks
    // below would pass without showing anything.
    ASSERT_LT(fileNo, 0);
    EXPECT_TRUE(CSrcLoc(fileNo, 2).IsValid());
    EXPECT_EQ(editor.FindRowOfSrcLoc(CSrcLoc(fileNo, 2, 1)), QPoint(1, 1));
    editor.SetLineHighlight(CSrcLoc(fileNo, 2), EditorTestColours::CallSiteActive);
    // Row 1 is checked for its highlight while the cursor is elsewhere; only afterwards does the
    // cursor move there, for the call site question.
    editor.Cursor = QPoint(0, 0);
    EXPECT_EQ(editor.GetRowBackground(1), EditorTestColours::CallSiteActive.rgb());
    editor.Cursor = QPoint(0, 1);
    EXPECT_TRUE(editor.IsCursorOnCallSiteRow());
    // The spy is created just before ClearDocument, so signals from setting the document don't
    // count.
    QSignalSpy states(&editor, &CSourceEditor::DocumentStateChanged);
    editor.ClearDocument();
    EXPECT_EQ(editor.GetRowCount(), 0);
    EXPECT_EQ(editor.Cursor, QPoint(-1, -1));
    EXPECT_EQ(states.size(), 0) << "no editing engine, nothing to report";
}

// The generated line tables, with objdump as the oracle.
class SourceEditorProgramTest : public ::testing::Test
{
protected:
    // A fatal failure in here keeps the test body from running, so the tests can rely on a
    // program, both objdump readings and a text that is not empty.
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(kLinesElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        m_Decoded = ReadDecodedLines(ArmTool("objdump"), kLinesElf);
        ASSERT_FALSE(m_Decoded.Entries.empty()) << "objdump is missing or failed";
        m_Listing = ParseObjdumpListing(RunTool(ArmTool("objdump"), {QStringLiteral("-d"), kLinesElf}));
        ASSERT_FALSE(m_Listing.empty());
        m_Text = ReadText(kLinesSource);
        ASSERT_FALSE(m_Text.isEmpty());
        m_Harness.Editor->SetDocument(m_Text, kLinesSource);
    }

    // Lines of the file in the decoded table, with their addresses.
    std::map<int, std::set<U64>> LineAddrs() const
    {
        // The ordered containers matter to the caller: the first element of a set is the line's
        // lowest address, and the next map element is the next line that has code.
        std::map<int, std::set<U64>> lines;
        for (const auto &[address, entries] : m_Decoded.Entries) {
            for (const auto &[file, line] : entries) {
                if (file == kLinesName)
                    lines[line].insert(address);
            }
        }
        return lines;
    }

    // The instruction starts of a line: from each of its table addresses up to the next table
    // address of another line, in objdump's listing.
    std::vector<U64> InstAddrsOfLine(int line) const
    {
        std::vector<U64> addrs;
        for (U64 start : m_Decoded.AddrsOfLine(kLinesName, line)) {
            // Stays at the highest address when no other line follows, so the range then runs to
            // the end of the listing.
            U64 end = ~U64(0);
            for (auto it = m_Decoded.Entries.upper_bound(start); it != m_Decoded.Entries.end(); ++it) {
                // An address ends the range only if it has no entry for this line. One shared by
                // this line and another is still part of it, so the search goes on.
                if (!it->second.count({kLinesName, line})) {
                    end = it->first;
                    break;
                }
            }
            for (const OBJDUMP_LISTING_LINE &inst : m_Listing) {
                // The listing also holds data words between the code; they lie in the address
                // range but never become instruction rows.
                if (inst.Address >= start && inst.Address < end && !inst.IsData)
                    addrs.push_back(inst.Address);
            }
        }
        return addrs;
    }

    void Expand(const QList<CSrcLoc> &locs) { m_Harness.Expand(locs); }
    // Takes the file number at the time of the call, so the location belongs to whichever document
    // the editor shows then.
    CSrcLoc Loc(int line) const { return CSrcLoc(m_Harness.Editor->GetFileNo(), line); }

    // Members are destroyed in reverse order, so the harness with its editor goes before the
    // program it was showing. Keep the program declared first.
    CProgramWithCore m_Program;
    DECODED_LINES m_Decoded;
    std::vector<OBJDUMP_LISTING_LINE> m_Listing;
    QString m_Text;
    CSourceEditorHarness m_Harness;
};

// Every line's first address and its own-code answer against the decoded line table: a line
// has code of its own when it has addresses and shares none with the next line that has code.
TEST_F(SourceEditorProgramTest, RowAddressesAndOwnCodeMatchTheLineTable)
{
    CSourceEditor &editor = *m_Harness.Editor;
    const std::map<int, std::set<U64>> lines = LineAddrs();
    ASSERT_TRUE(lines.count(20) && lines.count(21) && lines.count(30));
    // Counts the lines with code, so that the loop can't succeed on a document where no line has
    // any.
    int checked = 0;
    for (int row = 0; row < editor.GetRowCount(); row++) {
        const int line = editor.GetRow(row).Line;
        const auto found = lines.find(line);
        // All bits set is the answer for a line without an address, and the editor is expected to
        // use the same value.
        const U64 first = found == lines.end() ? ~U64(0) : *found->second.begin();
        EXPECT_EQ(editor.GetRowAddr(row), first) << "line " << line;
        bool own = found != lines.end();
        if (own) {
            // Only the next line that has code is compared, not all other lines. One shared
            // address is enough to say no, and the last line with code has no neighbour to share
            // with.
            const auto next = std::next(found);
            if (next != lines.end()) {
                for (U64 address : found->second)
                    own = own && !next->second.count(address);
            }
        }
        EXPECT_EQ(editor.HasOwnCode(row), own) << "line " << line;
        checked += found != lines.end();
    }
    EXPECT_GE(checked, 8);
    // The table's known shapes: line 20 shares its only address with line 21.
    EXPECT_FALSE(editor.HasOwnCode(19));
    EXPECT_TRUE(editor.HasOwnCode(29));
}

// Line 30's two blocks lie further apart than the longest instruction: its rows are the
// line's instructions with block index 0, then 1. Line 10's three blocks touch: one shade.
TEST_F(SourceEditorProgramTest, ExpandedLineRowsAreTheLinesInstructions)
{
    CSourceEditor &editor = *m_Harness.Editor;
    struct CASE
    {
        int Line;
        std::vector<int> Blocks;
    };
    for (const CASE &c : {CASE{30, {0, 1}}, CASE{10, {0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.Line);
        const std::vector<U64> expected = InstAddrsOfLine(c.Line);
        ASSERT_EQ(expected.size(), c.Blocks.size());
        // Created anew in each round, so exactly one signal is expected per expanded line.
        QSignalSpy toggled(&editor, &CSourceEditor::LineExpansionStateToggled);
        // Looked up before the expansion and still valid after it, because the new rows go in
        // below the source row.
        const int source = editor.FindRowOfSrcLoc(Loc(c.Line)).y();
        // While no row shows the address the look-up gives the origin, the same answer as for a
        // location that isn't found.
        EXPECT_EQ(editor.FindRowOfAddr(expected[0]), QPoint(0, 0)) << "not expanded yet";
        Expand({Loc(c.Line)});
        ASSERT_EQ(toggled.size(), 1);
        EXPECT_EQ(toggled[0][0].toInt(), c.Line);
        EXPECT_TRUE(editor.GetRow(source).Expanded);
        EXPECT_EQ(editor.GetRow(source).InstRowCount, int(expected.size()));
        for (size_t i = 0; i < expected.size(); i++) {
            const EDITOR_ROW &row = editor.GetRow(source + 1 + int(i));
            EXPECT_FALSE(row.IsSource);
            EXPECT_EQ(row.Addr, expected[i]);
            EXPECT_EQ(row.BlockIndex, c.Blocks[i]);
            EXPECT_EQ(row.Line, c.Line);
            // The offset is the distance back to the source row: the first instruction row has 1,
            // the second 2. Row less offset therefore gives the owning row checked below.
            EXPECT_EQ(row.SourceOffset, int(i) + 1);
            EXPECT_EQ(editor.FindRowOfAddr(expected[i]), QPoint(0, source + 1 + int(i)));
            EXPECT_EQ(editor.GetOwningSourceRow(source + 1 + int(i)), source);
        }
        EXPECT_EQ(editor.GetRowLastAddr(source), expected.back());
        EXPECT_TRUE(editor.IsLineExpanded(Loc(c.Line)));
    }
}

TEST_F(SourceEditorProgramTest, CursorFollowsExpansionAndCollapse)
{
    CSourceEditor &editor = *m_Harness.Editor;
    const int rows = editor.GetRowCount();
    const int source = editor.FindRowOfSrcLoc(Loc(30)).y();
    const int count = int(InstAddrsOfLine(30).size());
    editor.Cursor = QPoint(3, 34);
    Expand({Loc(30)});
    EXPECT_EQ(editor.GetRowCount(), rows + count);
    EXPECT_EQ(editor.Cursor, QPoint(3, 34 + count)) << "the cursor stays on its text";
    // The last instruction row of the line. Collapsing removes it from under the cursor, which
    // must not stay on a row of some later line.
    editor.Cursor = QPoint(2, source + count);
    editor.CollapseRow(source);
    EXPECT_EQ(editor.Cursor.y(), source) << "from the line's instruction row to its source row";
    EXPECT_EQ(editor.GetRowCount(), rows);
    EXPECT_FALSE(editor.IsLineExpanded(Loc(30)));
}

// The history brings expanded lines back when the document is shown again; collapse-all
// through the action forgets them, a rebuild (collapse without history) keeps them.
TEST_F(SourceEditorProgramTest, HistoryReExpandsAfterTheDocumentIsSetAgain)
{
    CSourceEditor &editor = *m_Harness.Editor;
    QSignalSpy requested(&editor, &CSourceEditor::LineExpansionRequested);
    QSignalSpy toggled(&editor, &CSourceEditor::LineExpansionStateToggled);
    // Expanding takes several steps: the action only records the wanted lines and emits a request,
    // ApplyLineExpansion inserts the rows, and ClearExpansionRequest ends the request. Nothing in
    // the harness does this by itself here, so the test plays the part of the one who answers.
    editor.OnActionExpandAllTriggered();
    ASSERT_EQ(requested.size(), 1);
    const QList<CSrcLoc> all = editor.GetRequestedLines();
    EXPECT_GE(all.size(), 5);
    editor.ApplyLineExpansion();
    editor.ClearExpansionRequest();
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toInt(), -1) << "several lines at once";
    EXPECT_TRUE(editor.AreAllLinesExpanded());
    const int expandedRows = editor.GetRowCount();

    editor.SetDocument(QStringLiteral("other\n"), QStringLiteral("/tmp/other.txt"));
    // Drops whatever request the other document made and empties the spy, so the single request
    // counted below comes from showing the first document again.
    editor.ClearExpansionRequest();
    requested.clear();
    editor.SetDocument(m_Text, kLinesSource);
    ASSERT_EQ(requested.size(), 1);
    const QList<CSrcLoc> again = editor.GetRequestedLines();
    // Compared as sets, since the order in which the history gives the lines back doesn't matter.
    EXPECT_EQ(QSet<CSrcLoc>(again.begin(), again.end()), QSet<CSrcLoc>(all.begin(), all.end()));
    editor.ApplyLineExpansion();
    editor.ClearExpansionRequest();
    EXPECT_EQ(editor.GetRowCount(), expandedRows);

    editor.CollapseAllLines(false);
    EXPECT_TRUE(editor.AreAllLinesCollapsed());
    EXPECT_TRUE(editor.IsLineExpanded(Loc(30))) << "a rebuild keeps the history";
    editor.ReExpandLines();
    editor.ApplyLineExpansion();
    editor.ClearExpansionRequest();
    EXPECT_EQ(editor.GetRowCount(), expandedRows);
    editor.OnActionCollapseAllTriggered();
    EXPECT_FALSE(editor.IsLineExpanded(Loc(30)));
    requested.clear();
    editor.RequestLineExpansion(QList<CSrcLoc>());
    EXPECT_EQ(requested.size(), 0) << "an empty request emits nothing";
}

// With indented instruction rows, the indentation follows the source line's length, at most 5.
TEST_F(SourceEditorProgramTest, InstructionRowIndent)
{
    CSourceEditor &editor = *m_Harness.Editor;
    // Set before any line is expanded, so that the instruction rows are laid out with the
    // indentation in force.
    m_Harness.Override(PREF_INDENT_INLINE_ASSEMBLY, 1);
    struct CASE
    {
        QString LineText;
        int Indent;
    };
    // One character gives no indentation, three give 2, and forty reach the limit of 5.
    for (const CASE &c : {CASE{QStringLiteral("x"), 0}, CASE{QString(40, QLatin1Char('y')), 5},
                          CASE{QStringLiteral("abc"), 2}}) {
        QStringList lines = m_Text.split(QLatin1Char('\n'));
        lines[29] = c.LineText;
        editor.SetDocument(lines.join(QLatin1Char('\n')), kLinesSource);
        // Showing the document can raise a request from the history; it is dropped so that Expand
        // works on its own line only.
        editor.ClearExpansionRequest();
        Expand({Loc(30)});
        const int source = editor.FindRowOfSrcLoc(Loc(30)).y();
        EXPECT_EQ(editor.GetRowIndent(source + 1), c.Indent) << c.LineText.toStdString();
        EXPECT_EQ(editor.GetRowDisplayText(source + 1).left(c.Indent), QString(c.Indent, QLatin1Char(' ')));
        editor.CollapseAllLines(true);
    }
}

} // namespace
