// The data windows' lists over the symbols corpus (targets/symbols at -O0 and -O2), without a
// target: the global list equals gdb-multiarch's `info variables` with readelf's addresses (the
// vector table at 0 and both statics of one name included); the functions table equals
// llvm-dwarfdump's subprograms and inlined instances, with objdump's instruction counts; the
// symbol tree passes QAbstractItemModelTester expanded to depth 3; a variable of a block with
// several address ranges is listed in every range and nowhere else; auto mode's name search.

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"

#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/data/FunctionsDataModel.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsDataModel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// `opt` is the parameter of the test: "O0" gives symbols-O0.elf in the targets directory.
QString CorpusElf(const char *opt)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/symbols-%1.elf").arg(QLatin1String(opt));
}

// Runs each TEST_P once per corpus build. The ELF_, GlobalData_ and LocalData_ calls in the tests
// take no program argument, so they rely on SetUp having opened m_Program first.
class SymbolLists : public testing::TestWithParam<const char *>
{
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests need not check again
    // that the program is open.
    void SetUp() override
    {
        m_Elf = CorpusElf(GetParam());
        ASSERT_TRUE(QFile::exists(m_Elf)) << m_Elf.toStdString() << " not built";
        ASSERT_EQ(m_Program.Open(m_Elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    }
    // EXPECT and not ASSERT, since ASSERT macros return without a value and so can't stand in a
    // function that returns one. A failing tool is recorded here, and the caller goes on with an
    // empty string.
    std::string Tool(const QString &program, const QStringList &arguments)
    {
        const std::string out = RunTool(program, arguments);
        EXPECT_FALSE(out.empty()) << program.toStdString() << " failed (scripts/setup installs it)";
        return out;
    }

    QString m_Elf;
    // A member, so that the program stays open for the whole test body; googletest builds a new
    // fixture object for each test.
    CProgramWithCore m_Program;
};

// gdb's `info variables`: per file name, the declaration lines.
std::map<QString, QStringList> GdbVariables(const std::string &listing)
{
    // Keyed by the bare file name, without the directory, to agree with ELF_GetSymFileName. Files
    // of one name in different directories would share an entry.
    std::map<QString, QStringList> files;
    // Carries over from line to line: a declaration belongs to the last "File ...:" heading above
    // it, and those before the first heading are dropped.
    QString file;
    static const QRegularExpression fileLine(QStringLiteral("^File (.*):$"));
    // Takes the text between the line number and the final semicolon: "12:", a tab and "static int
    // s_shared;" give "static int s_shared". A line without a number in front doesn't match.
    static const QRegularExpression declLine(QStringLiteral("^\\d+:\\t(.*);$"));
    for (const QString &line : QString::fromStdString(listing).split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = fileLine.match(line); m.hasMatch())
            file = QFileInfo(m.captured(1)).fileName();
        else if (const QRegularExpressionMatch d = declLine.match(line); d.hasMatch() && !file.isEmpty())
            files[file].append(d.captured(1));
    }
    return files;
}

TEST_P(SymbolLists, GlobalsEqualGdbInfoVariablesWithAddresses)
{
    // -nx keeps the user's own gdb start-up files from changing the output; -batch makes gdb exit
    // after the command.
    std::map<QString, QStringList> gdb = GdbVariables(
        Tool(QStringLiteral("gdb-multiarch"), {"-batch", "-nx", "-ex", "info variables", m_Elf}));
    ASSERT_FALSE(gdb.empty());
    // A set of addresses per name, because statics of the same name in two files are separate
    // symbols with separate addresses.
    std::map<std::string, std::set<U64>> readelf;
    for (const telvo_test::ReadelfSymbol &symbol :
         telvo_test::ParseReadelfSymbols(Tool(QStringLiteral("readelf"), {"-sW", m_Elf})))
        if (symbol.Type == "OBJECT")
            readelf[symbol.Name].insert(symbol.Value);

    const QList<CSymbol> globals = GlobalData_BuildList();
    std::map<QString, int> staticsSeen;
    bool vectorsAtZero = false;
    for (const CSymbol &global : globals) {
        const QString name = global.GetRawName();
        const QString file = ELF_GetSymFileName(global.GetHandle());
        // operator[] adds an empty list for a file gdb didn't mention; the search below then finds
        // nothing, and the global is reported.
        QStringList &decls = gdb[file];
        // Each listed global takes one of gdb's declarations of its file that names it.
        const QSet<QString> none;
        // Stays -1 until a declaration contains the name as a whole word. The match is then
        // removed, so two globals of one name need two declarations, and whatever is left at the
        // end is a variable our list lacks.
        qsizetype match = -1;
        for (qsizetype i = 0; i < decls.size() && match < 0; ++i)
            if (LocalData_NamesWord(name, decls[i], LocalData_SplitIdentifiers(decls[i])))
                match = i;
        EXPECT_GE(match, 0) << name.toStdString() << " of " << file.toStdString() << " is not in gdb's list";
        if (match >= 0)
            decls.removeAt(match);
        const U64 address = global.GetAddress();
        const auto symbol = readelf.find(name.toStdString());
        // Only globals that have an address and a symbol of type OBJECT are compared. With several
        // symbols of one name, the address of any of them will do.
        if (symbol != readelf.end() && address != CSymbol::NO_ADDRESS) {
            EXPECT_TRUE(symbol->second.count(address)) << name.toStdString() << " at " << std::hex << address;
        }
        vectorsAtZero = vectorsAtZero || (name == QLatin1String("g_vectors") && address == 0);
        if (name == QLatin1String("s_shared"))
            staticsSeen[file]++;
    }
    // Each matched declaration was taken out above, so a remaining one is known to gdb but absent
    // from our list.
    for (const auto &[file, decls] : gdb)
        EXPECT_TRUE(decls.isEmpty()) << file.toStdString()
                                     << ": not listed: " << decls.join(", ").toStdString();
    EXPECT_TRUE(vectorsAtZero) << "the vector table at address 0 is missing";
    // One in each file: a list that merged the two statics by name would leave one of these counts
    // at 0.
    EXPECT_EQ(staticsSeen[QStringLiteral("symbols.c")], 1);
    EXPECT_EQ(staticsSeen[QStringLiteral("util.c")], 1);
}

// llvm-dwarfdump's entries of one tag: the low_pc of each that has code (0 for ranges only).
struct DWARF_ENTRY
{
    std::string Tag;
    U64 LowPc = 0;
    // Exclusive: the code covers LowPc up to, but not including, HighPc.
    U64 HighPc = 0;
    // True if either the low/high pair or at least one entry of Ranges is not empty; declarations
    // and abstract instances keep false.
    bool HasCode = false;
    std::vector<std::pair<U64, U64>> Ranges;
    std::string Name;
};

// Returns the entries flat, in dump order: a tag line opens an entry, and the attribute lines
// after it fill the last one. Nesting is not kept, so BlockRangesOf depends on this order.
std::vector<DWARF_ENTRY> DwarfEntries(const std::string &dump)
{
    std::vector<DWARF_ENTRY> entries;
    static const QRegularExpression tag(QStringLiteral("^0x[0-9a-f]+:\\s+(DW_TAG_\\w+)"));
    static const QRegularExpression lowPc(QStringLiteral("DW_AT_low_pc\\s+\\((0x[0-9a-f]+)\\)"));
    static const QRegularExpression highPc(QStringLiteral("DW_AT_high_pc\\s+\\((0x[0-9a-f]+)\\)"));
    // An entry that only refers to another through DW_AT_abstract_origin has no DW_AT_name line,
    // so its Name stays empty.
    static const QRegularExpression name(QStringLiteral("DW_AT_name\\s+\\(\"(.*)\"\\)"));
    static const QRegularExpression range(QStringLiteral("\\[(0x[0-9a-f]+), (0x[0-9a-f]+)\\)"));
    bool inRanges = false;
    for (const QString &line : QString::fromStdString(dump).split(QLatin1Char('\n'))) {
        if (const auto m = tag.match(line); m.hasMatch()) {
            entries.push_back({m.captured(1).toStdString()});
            inRanges = false;
            continue;
        }
        if (entries.empty())
            continue;
        DWARF_ENTRY &entry = entries.back();
        // Must be read before the high pc, since HasCode is worked out from LowPc as soon as the
        // high pc is seen.
        if (const auto m = lowPc.match(line); m.hasMatch())
            entry.LowPc = m.captured(1).toULongLong(nullptr, 16);
        // An entry whose code was optimised away keeps an empty range.
        if (const auto m = highPc.match(line); m.hasMatch()) {
            entry.HighPc = m.captured(1).toULongLong(nullptr, 16);
            entry.HasCode = entry.HighPc > entry.LowPc;
        }
        if (const auto m = name.match(line); m.hasMatch())
            entry.Name = m.captured(1).toStdString();
        // The ranges stand on lines of their own after the attribute, so this state has to last
        // over several lines.
        if (line.contains(QLatin1String("DW_AT_ranges")))
            inRanges = true;
        if (inRanges)
            for (auto it = range.globalMatch(line); it.hasNext();) {
                const auto r = it.next();
                const U64 start = r.captured(1).toULongLong(nullptr, 16);
                const U64 end = r.captured(2).toULongLong(nullptr, 16);
                entry.Ranges.push_back({start, end});
                // Or-ed, so that an empty range can't undo what an earlier one established.
                entry.HasCode = entry.HasCode || end > start;
            }
        // The last range ends with its own ")" and that of the attribute: "[0x100, 0x110)" goes
        // on, "[0x110, 0x120))" ends the list.
        if (inRanges && line.trimmed().endsWith(QLatin1String("))")))
            inRanges = false;
    }
    return entries;
}

// Compares start addresses and the total of inlined instances with DWARF, and the instruction
// count of each function with objdump.
TEST_P(SymbolLists, FunctionsEqualDwarfdumpAndObjdump)
{
    const std::vector<DWARF_ENTRY> entries =
        DwarfEntries(Tool(QStringLiteral("llvm-dwarfdump-14"), {"--debug-info", m_Elf}));
    // Multisets here and for the rows, so that a function listed twice at one address shows up as
    // a difference.
    std::multiset<U64> subprograms;
    size_t inlined = 0;
    for (const DWARF_ENTRY &entry : entries) {
        if (entry.Tag == "DW_TAG_subprogram" && entry.HasCode)
            subprograms.insert(entry.LowPc);
        if (entry.Tag == "DW_TAG_inlined_subroutine" && entry.HasCode)
            ++inlined;
    }
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(Tool(QStringLiteral("arm-none-eabi-objdump"), {"-d", m_Elf}));

    CFunctionsDataModel model(nullptr);
    // Attached before Build() so that it also sees the signals Build() sends. Fatal mode aborts
    // the test program at the first broken rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Build();
    std::multiset<U64> rows;
    size_t children = 0;
    for (const CFunctionItem &row : model.GetRows()) {
        if (ELF_GetSymTag(row.Func) >= 0xFFFF || ELF_IsElfSymHandle(row.Func))
            continue; // symbol-table functions have no entry to compare with
        // Added before the size check below, since the instances of a function that exists only
        // inlined are among dwarfdump's too.
        children += size_t(row.Children.size());
        // A function that exists only inlined has no code of its own: a row for its instances.
        if (row.Size == 0) {
            EXPECT_FALSE(row.Children.isEmpty()) << ELF_GetSymName(row.Func).toStdString();
            continue;
        }
        rows.insert(row.Addr);
        // Each function counts the instructions of its own code (not of an inlined copy).
        I32 instructions = 0;
        // Data inside a function's range, which objdump lists along with the code, is not counted
        // as an instruction.
        for (const OBJDUMP_LISTING_LINE &line : listing)
            if (line.Address >= row.Addr && line.Address < row.Addr + row.Size && !line.IsData)
                ++instructions;
        EXPECT_EQ(row.InstCount, instructions) << ELF_GetSymName(row.Func).toStdString();
        for (const CFunctionItem &child : row.Children) {
            EXPECT_TRUE(child.IsInlineInstance);
            EXPECT_EQ(model.data(model.index(child.Row, 0, model.index(row.Row, 0))).toString(),
                      QStringLiteral("inlined in:  ") + ELF_GetSymDisplayName(child.EnclosingFunc));
        }
    }
    EXPECT_EQ(rows, subprograms);
    EXPECT_EQ(children, inlined);
}

// Every node of the tree to depth 3 (children of very large arrays only in part), with the model
// tester watching.
void ExpandAll(QAbstractItemModel &model, const QModelIndex &parent, int depth, int *visited)
{
    constexpr int kRowsPerParent = 600; // above the 512 and 513 of the corpus' arrays
    const int rows = model.rowCount(parent);
    for (int row = 0; row < std::min(rows, kRowsPerParent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        ASSERT_TRUE(child.isValid());
        // Both directions must agree: the child's parent is the index it was made from, and asking
        // that parent for the row gives the same child again.
        ASSERT_EQ(model.parent(child), parent)
            << model.data(child).toString().toStdString() << " under "
            << model.data(parent).toString().toStdString() << " depth " << depth;
        ASSERT_EQ(model.index(row, 0, model.parent(child)), child)
            << model.data(child).toString().toStdString() << " under "
            << model.data(parent).toString().toStdString();
        // The values are dropped; the calls only make the model produce each cell.
        for (int column = 0; column < model.columnCount(parent); ++column)
            model.data(model.index(row, column, parent));
        ++*visited;
        if (depth < 3)
            ExpandAll(model, child, depth + 1, visited);
    }
}

TEST_P(SymbolLists, SymbolTreeToDepthThreeSatisfiesModelTester)
{
    // Declared before the model, so it is destroyed after it.
    QTreeView view;
    CSymbolsDataModel model(&view);
    model.SetSymbols(GlobalData_BuildList());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int visited = 0;
    ExpandAll(model, QModelIndex(), 1, &visited);
    // Guards against a nearly empty tree passing: the elements of g_arr512 and g_arr513 alone make
    // 512 + 513 = 1025 rows.
    EXPECT_GT(visited, 1000);

    std::map<QString, QModelIndex> top;
    for (int row = 0; row < model.rowCount(); ++row)
        top[model.data(model.index(row, 0)).toString()] = model.index(row, 0);
    // A pointer to a structure shows the members directly; their parent is the pointer row.
    const QModelIndex pointer = top[QStringLiteral("g_rec_ptr")];
    // operator[] gives an invalid index for an absent name, and an invalid index means the root of
    // the tree, so this is checked before its rows are counted.
    ASSERT_TRUE(pointer.isValid());
    ASSERT_EQ(model.rowCount(pointer), 4);
    EXPECT_EQ(model.data(model.index(0, 0, pointer)).toString(), QStringLiteral("pos"));
    EXPECT_EQ(model.parent(model.index(3, 0, pointer)), pointer);
    EXPECT_EQ(model.rowCount(top[QStringLiteral("g_arr512")]), 512);
    EXPECT_EQ(model.rowCount(top[QStringLiteral("g_arr513")]), 513);
    // Rows count from 0, so the last of 513 elements is row 512.
    EXPECT_EQ(model.data(model.index(512, 0, top[QStringLiteral("g_arr513")])).toString(),
              QStringLiteral("[512]"));
}

// The address ranges of the lexical block with code that declares `variable` (an abstract
// instance's block has none), from llvm-dwarfdump.
std::vector<std::pair<U64, U64>> BlockRangesOf(const std::vector<DWARF_ENTRY> &entries,
                                               const std::string &variable)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Tag != "DW_TAG_variable" || entries[i].Name != variable)
            continue;
        // Walks back to the nearest block entry before the variable. The test comes before the
        // decrement, so the unsigned index ends at 0 without wrapping.
        for (size_t j = i; j-- > 0;) {
            if (entries[j].Tag != "DW_TAG_lexical_block")
                continue;
            // Leaves only the inner loop; the search goes on with the next variable of this name.
            if (!entries[j].HasCode)
                break;
            if (!entries[j].Ranges.empty())
                return entries[j].Ranges;
            // A block in one piece has a low and high pc instead of a range list, and is returned
            // as a single range.
            return {{entries[j].LowPc, entries[j].HighPc}};
        }
    }
    return {};
}

TEST_P(SymbolLists, BlockVariableListedInEveryRangeOfItsBlockOnly)
{
    const std::vector<DWARF_ENTRY> entries =
        DwarfEntries(Tool(QStringLiteral("llvm-dwarfdump-14"), {"--debug-info", m_Elf}));
    const std::vector<std::pair<U64, U64>> ranges = BlockRangesOf(entries, "deep_block");
    // With a single range, the test couldn't show that the later ranges are honoured too.
    if (std::string(GetParam()) == "O2") {
        ASSERT_GT(ranges.size(), 1u) << "the -O2 build no longer gives the block several ranges";
    }
    // value(0) gives a default handle if nothing is found; the size check below catches that.
    const CAddrRange middle = ELF_GetSymAddrRange(
        ELF_FindSymbols(QStringLiteral("middle"), true, false, false, false, false).value(0));
    ASSERT_NE(middle.size, 0u);
    auto listed = [](U64 pc) {
        for (const CSymbol &symbol : LocalData_BuildList(pc, false))
            if (symbol.GetRawName() == QLatin1String("deep_block"))
                return true;
        return false;
    };
    auto inBlock = [&](U64 pc) {
        for (const auto &[start, end] : ranges)
            if (pc >= start && pc < end)
                return true;
        return false;
    };
    // Thumb instructions start on even addresses, so steps of 2 reach each one, including those in
    // the gaps between the ranges. For a range [0x100, 0x104), the variable must be listed at
    // 0x100 and 0x102 but not at 0x104.
    for (U64 pc = middle.start; pc < middle.start + middle.size; pc += 2)
        EXPECT_EQ(listed(pc), inBlock(pc)) << "pc " << std::hex << pc;
}

TEST_P(SymbolLists, AutoModeAddsTheGlobalsTheFunctionNames)
{
    // The oracle: the identifiers of tick's lines in the source that gdb lists as variables.
    QFile source(QStringLiteral(TELVO_SOURCE_DIR "/targets/symbols/symbols.c"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    const qsizetype start = text.indexOf(QLatin1String("void tick(void)"));
    ASSERT_GE(start, 0);
    // The function ends at the first closing brace in column 0; the indented braces of inner
    // blocks don't match.
    const QString body = text.mid(start, text.indexOf(QLatin1String("\n}\n"), start) - start);
    // Keywords, types and words in comments get in as well; they drop out below unless gdb
    // declares a variable of that name.
    std::set<QString> words;
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    for (auto it = identifier.globalMatch(body); it.hasNext();)
        words.insert(it.next().captured(0));
    // A multiset, because a name declared in two files is expected twice.
    std::multiset<std::string> expected;
    for (const auto &[file, decls] : GdbVariables(
             Tool(QStringLiteral("gdb-multiarch"), {"-batch", "-nx", "-ex", "info variables", m_Elf})))
        for (const QString &decl : decls)
            for (auto it = identifier.globalMatch(decl); it.hasNext();) {
                const QString word = it.next().captured(0);
                // The declared name is the last identifier before any "[" or ")" of the declarator.
                if (words.count(word) &&
                    decl.contains(QRegularExpression(QStringLiteral("\\b%1\\b\\s*(\\[|\\)|$)").arg(word))))
                    expected.insert(word.toStdString());
            }

    const ELF_SYM_HANDLE tick =
        ELF_FindSymbols(QStringLiteral("tick"), true, false, false, false, false).value(0);
    const U64 pc = ELF_GetSymAddrRange(tick).start;
    // The loop below takes the entries past plain.size() as the added ones, so it relies on auto
    // mode appending its globals after the plain list.
    const QList<CSymbol> plain = LocalData_BuildList(pc, false);
    const QList<CSymbol> automatic = LocalData_BuildList(pc, true);
    ASSERT_GE(automatic.size(), plain.size());
    std::multiset<std::string> added;
    for (qsizetype i = plain.size(); i < automatic.size(); ++i)
        added.insert(automatic[i].GetRawName().toStdString());
    EXPECT_EQ(added, expected);
}

// The values reach CorpusElf as part of the file name, and "O2" is also compared literally in the
// block range test.
INSTANTIATE_TEST_SUITE_P(Corpus, SymbolLists, testing::Values("O0", "O2"));

// Works on text alone, so it needs no fixture and no open program.
TEST(AutoModeNames, WholeWordsOnlyAndNoPatternFromNames)
{
    const QString text =
        QStringLiteral("int f(void) { return add + adder + vec<int>[2] + table(3) + x_add; }\n");
    const QSet<QString> words = LocalData_SplitIdentifiers(text);
    // "ad", "dd" and "able(3)" occur in the text only as parts of longer words and must be
    // refused. "(" and "[2" have no letter at their edges that could join a longer word. ".*"
    // would match as a pattern but does not occur literally, and an empty name is never named.
    struct CASE
    {
        const char *Name;
        bool Named;
    } cases[] = {
        {"add", true},        {"adder", true},    {"ad", false},      {"dd", false},   {"vec<int>", true},
        {"vec<long>", false}, {"table(3)", true}, {"able(3)", false}, {"x_add", true}, {"(", true},
        {"[2", true},         {".*", false},      {"", false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(LocalData_NamesWord(QString::fromLatin1(c.Name), text, words), c.Named) << c.Name;
}

} // namespace
