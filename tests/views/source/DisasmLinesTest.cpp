// The disassembly view's lines against objdump and nm: for every function the instruction rows
// are objdump's instruction starts, literal-pool words are data items, label rows are nm's names
// at the address and source rows sit only at the line starts of the decoded line table, with the
// file's text. And the instruction-line text of each column, written from objdump's listing.
#include "views/source/DisasmLines.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "views/source/DisasmLineText.h"

#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>

namespace {

// One target program and what the tests need to handle it. Riscv selects the binutils prefix,
// whether bit 0 of code symbols is cleared, the value of the pseudo-instruction preference and
// whether literal-pool words are expected. CoreId goes to CProgramWithCore::Open unchanged.
struct PROGRAM
{
    const char *File;
    bool Riscv;
    int CoreId;
};
// The first entry has a fixed role: the failure test and the instruction-text test open
// kPrograms[0], and the latter needs a 16-bit instruction, a 32-bit instruction and a literal word
// in its listing. New programs go after it.
const PROGRAM kPrograms[] = {
    {"cm3_demo.elf", false, CProgramWithCore::ARM_CORTEX_M3},
    {"cm3_demo-O2.elf", false, CProgramWithCore::ARM_CORTEX_M3},
    {"codeview.elf", false, CProgramWithCore::ARM_CORTEX_M3},
    {"codeview-O2.elf", false, CProgramWithCore::ARM_CORTEX_M3},
    {"codeview-lines.elf", false, CProgramWithCore::ARM_CORTEX_M3},
    {"rv32_demo.elf", true, CProgramWithCore::RISCV_RV32},
    {"rv64-across-4g.elf", true, CProgramWithCore::RISCV_RV64},
};

QString TargetsPath(const char *file)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(file);
}

// Gives an empty string when the tool is not on the PATH. Callers notice this through their
// assertions that the parsed output is not empty.
QString Tool(const PROGRAM &program, const char *name)
{
    // The riscv64 tools serve the RV32 program as well as the RV64 one, so the prefix depends on
    // the architecture only and not on CoreId.
    const QString prefix =
        program.Riscv ? QStringLiteral("riscv64-unknown-elf-") : QStringLiteral("arm-none-eabi-");
    return QStandardPaths::findExecutable(prefix + QLatin1String(name));
}

// The names nm gives each address, without "." and "$" names; Thumb functions' bit 0 cleared.
std::map<U64, std::set<QString>> NmNames(const PROGRAM &program)
{
    // The pattern demands an address at the line start, so undefined symbols, which nm prints with
    // blanks there, do not match and are skipped.
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]+) (\\S) (\\S+)$"));
    std::map<U64, std::set<QString>> names;
    const std::string out = RunTool(Tool(program, "nm"), {TargetsPath(program.File)});
    for (const QString &row : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        QString name = match.captured(3);
        // Leaving out the "$" names goes together with HideMappingLabels in the row test. If one
        // changes without the other, the label sets no longer agree.
        if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('$')))
            continue;
        // C++ functions are labelled by their qualified names without parameter lists.
        if (name.startsWith(QLatin1String("_Z")))
            name = QString::fromStdString(RunTool(Tool(program, "c++filt"), {QStringLiteral("-p"), name}))
                       .trimmed();
        U64 address = match.captured(1).toULongLong(nullptr, 16);
        // nm's letter t or T marks a symbol in a code section. A value of 0x101 is filed under
        // 0x100, the address its instruction row carries, while data symbols keep an odd address
        // as it is.
        if (!program.Riscv && match.captured(2).toLower() == QStringLiteral("t"))
            address &= ~1ull;
        // Aliases of one address gather in a set, so the later comparison does not depend on the
        // order of nm's output or of the label rows.
        names[address].insert(name);
    }
    return names;
}

// The encoding objdump lists at exactly this address, in lower case to match the lowered text of
// the caller. An address inside an instruction finds no row and gives an empty string.
QString ObjdumpBytes(const std::vector<OBJDUMP_LISTING_LINE> &listing, U64 address)
{
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        if (line.Address == address)
            return line.Bytes.toLower();
    }
    return QString();
}

// The trimmed text of a line, counted from 1. A file that cannot be opened, a number out of range
// and a blank line all give an empty string, and the caller then expects the file name and line
// number instead.
QString FileLine(const QString &path, int line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return line >= 1 && line <= rows.size() ? rows.at(line - 1).trimmed() : QString();
}

// Preferences and the hex separator are global to the process, so the fixture records them before
// each test and puts them back afterwards. Tests may therefore change them freely without
// affecting the next one.
class DisasmLinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedSeparator = Util::GetBlockSeparator(Util::UTIL_SEPARATOR_HEX);
        for (int id : {PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE, PREF_HIDE_MAPPING_SYMBOL_LABELS,
                       PREF_SHOW_PSEUDO_INSTS})
            m_SavedPrefs[id] = SysVar_GetValue(SysVar_GetRow(id));
    }
    void TearDown() override
    {
        for (const auto &[id, value] : m_SavedPrefs)
            SysVar_SetValue(SysVar_GetRow(id), value, false);
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, SeparatorPreference(m_SavedSeparator));
        DasmLines_ClearSourceCache();
    }
    // Finds a preference value for a separator character by trying 0 to 5, because the getter
    // returns the character while the setter wants the number. The lowest match wins: 0 and 1 both
    // print 12345678 in the instruction-text test, so the number may differ from the earlier one
    // while the character is the same. Without a match the result is 1.
    static int SeparatorPreference(QChar separator)
    {
        for (int value = 0; value <= 5; value++) {
            if (Util::BlockSeparatorForPreference(value) == separator)
                return value;
        }
        return 1;
    }
    void OpenProgram(const PROGRAM &program)
    {
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_PSEUDO_INSTS), program.Riscv ? 0 : 1, false);
        ASSERT_EQ(m_Program.Open(TargetsPath(program.File), program.CoreId), CProgramWithCore::OPENED)
            << program.File;
    }

    // Used for one program at a time. The row test closes it at the end of each round before the
    // next one is opened.
    CProgramWithCore m_Program;
    QChar m_SavedSeparator;
    // Preference id to the value it had before the test.
    std::map<int, U64> m_SavedPrefs;
};

// Every function of each program, arranged from its start to its end.
TEST_F(DisasmLinesTest, RowsOfEveryFunctionMatchObjdumpNmAndTheLineTable)
{
    for (const PROGRAM &program : kPrograms) {
        SCOPED_TRACE(program.File);
        OpenProgram(program);
        // The -z option makes objdump print runs of zeros in full instead of shortening them to
        // "...". Without it, instruction starts inside such a run would be missing from the
        // expected rows.
        const std::vector<OBJDUMP_LISTING_LINE> listing =
            ParseObjdumpListing(RunTool(Tool(program, "objdump"), {QStringLiteral("-d"), QStringLiteral("-z"),
                                                                   TargetsPath(program.File)}));
        ASSERT_FALSE(listing.empty()) << "objdump is missing or failed";
        // readelf needs no architecture prefix to read symbol tables, and -W keeps it from cutting
        // rows to 80 columns.
        const std::vector<READELF_FUNCTION> functions = ReadElfFunctions(
            RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), TargetsPath(program.File)}));
        ASSERT_FALSE(functions.empty());
        const std::map<U64, std::set<QString>> names = NmNames(program);
        ASSERT_FALSE(names.empty()) << "nm is missing or failed";
        const DECODED_LINES decoded = ReadDecodedLines(Tool(program, "objdump"), TargetsPath(program.File));
        ASSERT_FALSE(decoded.Entries.empty()) << "objdump --dwarf=decodedline failed";

        DASM_HEADER_OPTIONS options;
        options.Labels = true;
        options.Source = true;
        options.HideMappingLabels = true;
        int sourceRows = 0;
        int dataRows = 0;
        for (const READELF_FUNCTION &function : functions) {
            // A symbol without a size would give an empty range, which DasmLines_Arrange refuses.
            if (function.Size == 0)
                continue;
            SCOPED_TRACE(function.Name);
            // The end is exclusive, as in the filter on the listing below.
            const U64 end = function.Start + function.Size;
            std::vector<U64> starts;
            ASSERT_EQ(DasmLines_Arrange(function.Start, end, &starts), DASM_ARRANGE_DONE);
            const DASM_BLOCK block = DasmLines_BuildBlock(starts, function.Start, end, options);
            ASSERT_FALSE(block.Lines.empty());
            EXPECT_EQ(block.Addr, function.Start);

            std::vector<U64> expectedStarts;
            for (const OBJDUMP_LISTING_LINE &line : listing) {
                if (line.Address >= function.Start && line.Address < end) {
                    expectedStarts.push_back(line.Address);
                    if (line.IsData) {
                        EXPECT_TRUE(InstAnalysis_IsDataAddr(line.Address)) << std::hex << line.Address;
                        dataRows++;
                    }
                }
            }
            std::vector<U64> instRows;
            std::map<U64, std::set<QString>> labels;
            for (size_t row = 0; row < block.Lines.size(); row++) {
                const DASM_LINE &line = block.Lines[row];
                // Rows of one address stand together with the instruction row last, so a row is a
                // header exactly when the next one has the same address. For rows at 0x100, 0x100,
                // 0x100 and 0x102, the first two are headers, and the third and fourth are
                // instruction rows.
                const bool header = row + 1 < block.Lines.size() && block.Lines[row + 1].Addr == line.Addr;
                if (!header) {
                    instRows.push_back(line.Addr);
                    // The block holds only a blank for an instruction. Its visible text comes from
                    // DasmText_GetInstLineText, which the last test covers.
                    EXPECT_EQ(line.Text, QStringLiteral(" "));
                } else if (line.SrcLoc.Line == 0) {
                    labels[line.Addr].insert(line.Text);
                } else {
                    sourceRows++;
                    // The address must be a line start, which is checked separately from merely
                    // having an entry in the table.
                    EXPECT_TRUE(decoded.LineStarts.count(line.Addr)) << std::hex << line.Addr;
                    const auto entries = decoded.Entries.find(line.Addr);
                    ASSERT_NE(entries, decoded.Entries.end()) << std::hex << line.Addr;
                    const QString path = line.SrcLoc.GetFilePath();
                    // Only the last path component is compared, as the decoded entries are matched
                    // by file name without directories.
                    const QString name = path.section(QLatin1Char('/'), -1);
                    // The line itself follows the model's rule for inlined code (the call's line); the
                    // file is one the table names there.
                    bool fileNamed = false;
                    for (const auto &entry : entries->second)
                        fileNamed = fileNamed || entry.first == name;
                    EXPECT_TRUE(fileNamed) << std::hex << line.Addr << " " << name.toStdString();
                    // A file that is not on disk shows its name and line number.
                    const QString text = FileLine(path, line.SrcLoc.Line);
                    EXPECT_EQ(line.Text, text.isEmpty() ? name + QStringLiteral(" , Line ") +
                                                              QString::number(line.SrcLoc.Line)
                                                        : text);
                }
            }
            // Comparing whole vectors catches missing, extra and misplaced rows in one step.
            EXPECT_EQ(instRows, expectedStarts);
            for (U64 address : instRows) {
                const auto expected = names.find(address);
                const std::set<QString> none;
                // Looking up an address without label rows creates an empty set. That equals none
                // when nm has no name there, and fails when nm does have one.
                EXPECT_EQ(labels[address], expected == names.end() ? none : expected->second)
                    << std::hex << address;
            }
        }
        // Guards against a pass in which no source row came up and the checks in that branch never
        // ran.
        EXPECT_GT(sourceRows, 0);
        if (!program.Riscv) {
            EXPECT_GT(dataRows, 0) << "no literal pool seen";
        }
        m_Program.Close();
    }
}

// Appending, prepending and truncating keep the lines ordered and the size right.
TEST_F(DisasmLinesTest, MergeAndTruncateKeepOrderAndSize)
{
    DASM_BLOCK first;
    DASM_BLOCK second;
    for (U64 address : {0x100u, 0x102u, 0x104u, 0x106u}) {
        DASM_LINE line;
        line.Addr = address;
        first.Lines.push_back(line);
    }
    first.Addr = 0x100;
    first.Size = 8;
    for (U64 address : {0x104u, 0x108u}) {
        DASM_LINE line;
        line.Addr = address;
        second.Lines.push_back(line);
    }
    second.Addr = 0x104;
    second.Size = 6;
    const DASM_BLOCK merged = DasmLines_MergeBlocks(first, second);
    std::vector<U64> addresses;
    for (const DASM_LINE &line : merged.Lines)
        addresses.push_back(line.Addr);
    // The second block starts at 0x104 and takes over from there, so 0x104 appears once and the
    // 0x106 row of the first block is gone.
    EXPECT_EQ(addresses, (std::vector<U64>{0x100, 0x102, 0x104, 0x108}));
    EXPECT_EQ(merged.Addr, 0x100u);
    // The merged size runs from the first start to the second end: 0x104 + 6 = 0x10A, less 0x100,
    // is 0xA. Adding both sizes would count the overlap twice.
    EXPECT_EQ(merged.Size, 0xAu);
    // An empty block on either side leaves the other one as the result.
    EXPECT_EQ(DasmLines_MergeBlocks(DASM_BLOCK(), second).Addr, 0x104u);
    EXPECT_EQ(DasmLines_MergeBlocks(first, DASM_BLOCK()).Lines.size(), 4u);

    // A block ending at the top of a 64-bit address space saturates instead of wrapping.
    DASM_BLOCK top;
    top.Addr = ~U64(0) - 1;
    top.Size = 2;
    top.Lines.resize(1);
    top.Lines[0].Addr = top.Addr;
    // The block's end would be 2 to the 64th, which wraps to 0. The end is held at the highest
    // address instead, so the size counted from 0x100 is that address less 0x100.
    EXPECT_EQ(DasmLines_MergeBlocks(first, top).Size, ~U64(0) - 0x100);

    DasmLines_TruncateBlock(&first, 0x103);
    // Rows that start below the cut stay, here 0x100 and 0x102. The block is changed in place, so
    // this step comes after the merges that need all four rows.
    EXPECT_EQ(first.Lines.size(), 2u);
}

// Without a plug-in, or for an empty range, the arrangement fails cleanly.
TEST_F(DisasmLinesTest, ArrangeFailsCleanly)
{
    std::vector<U64> starts;
    // Has to stay ahead of OpenProgram, since it checks the case with no program opened.
    EXPECT_EQ(DasmLines_Arrange(0x100, 0x200, &starts), DASM_ARRANGE_FAILED);
    OpenProgram(kPrograms[0]);
    EXPECT_EQ(DasmLines_Arrange(0x200, 0x200, &starts), DASM_ARRANGE_FAILED);
    EXPECT_EQ(DasmLines_Arrange(0x200, 0x100, &starts), DASM_ARRANGE_FAILED);
    EXPECT_TRUE(DasmLines_BuildBlock(starts, 0x200, 0x100, DASM_HEADER_OPTIONS()).Lines.empty());
    // The product is 0x100000000, or 4 GiB. The ull suffix matters: in 32 bits it would wrap to 0,
    // and the call would fail for an empty range rather than for its size.
    EXPECT_EQ(DasmLines_Arrange(0, 0x10000000ull * 16, &starts), DASM_ARRANGE_FAILED)
        << "over the size limit";
}

// Comments start at column 45 of the instruction text, with at least one blank before them.
TEST_F(DisasmLinesTest, CommentsAlignAtColumn45)
{
    struct CASE
    {
        int MarkerColumn;
        const char *Marker;
        int BlanksInserted;
    };
    // The number of blanks is 45 less the marker's column, but at least 1. Column 10 gets 35 and
    // lands on 45, while 45 and 50 get one blank and land on 46 and 51.
    const CASE cases[] = {{50, ";", 1}, {10, ";", 35}, {44, "//", 1}, {20, "//", 25}, {45, ";", 1}};
    for (const CASE &c : cases) {
        const QString text =
            QString(c.MarkerColumn, QLatin1Char('x')) + QLatin1String(c.Marker) + QStringLiteral(" c");
        const QString aligned = DasmText_AlignComment(text);
        EXPECT_EQ(aligned.size() - text.size(), c.BlanksInserted) << c.MarkerColumn << c.Marker;
        EXPECT_EQ(aligned.indexOf(QLatin1String(c.Marker)), c.MarkerColumn + c.BlanksInserted);
    }
    EXPECT_EQ(DasmText_AlignComment(QStringLiteral("nop")), QStringLiteral("nop"));
}

// The whole line for instructions and a literal-pool word of cm3_demo, written from objdump's
// listing: address digits in blocks of four ("Half Space" meaning none), the encoding column 2 x 4
// + 4 = 12 wide, the mnemonic at the text column; no preference is written while the lines are made.
TEST_F(DisasmLinesTest, InstLineTextGolden)
{
    const PROGRAM &program = kPrograms[0];
    OpenProgram(program);
    const std::vector<OBJDUMP_LISTING_LINE> listing = ParseObjdumpListing(RunTool(
        Tool(program, "objdump"), {QStringLiteral("-d"), QStringLiteral("-z"), TargetsPath(program.File)}));
    ASSERT_FALSE(listing.empty());
    std::vector<OBJDUMP_LISTING_LINE> samples;
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        const bool wide = !line.IsData && line.Length == 4;
        const bool narrow = !line.IsData && line.Length == 2;
        const bool data = line.IsData && line.Length == 4;
        // Tells whether a sample of the kind is already there, so that the first of each kind in
        // listing order is kept.
        const auto have = [&](auto pred) { return std::any_of(samples.begin(), samples.end(), pred); };
        if ((wide && !have([](const auto &s) { return !s.IsData && s.Length == 4; })) ||
            (narrow && !have([](const auto &s) { return !s.IsData && s.Length == 2; })) ||
            (data && !have([](const auto &s) { return s.IsData; })))
            samples.push_back(line);
    }
    ASSERT_EQ(samples.size(), 3u) << "a 16-bit, a 32-bit instruction and a literal word";

    // Value and set state are both recorded, because writing the same value back could leave the
    // value equal but still mark the preference as set.
    SYS_VAR *separatorRow = SysVar_GetRow(PREF_HEX_BLOCK_SEPARATOR);
    const U64 separatorValue = SysVar_GetValue(separatorRow);
    const bool separatorSet = SysVar_IsSet(separatorRow);

    // Preference value of the separator, and the address text it gives for 0x12345678.
    struct SEPARATOR_CASE
    {
        int Preference;
        const char *Example;
    };
    const SEPARATOR_CASE separators[] = {
        {1, "12345678"}, {2, "1234 5678"}, {0, "12345678"}, {4, "1234:5678"}};
    for (const SEPARATOR_CASE &separator : separators) {
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, separator.Preference);
        // A null QChar stands for no separator, which preferences 0 and 1 both give.
        const QChar shown = separator.Preference == 2   ? QLatin1Char(' ')
                            : separator.Preference == 4 ? QLatin1Char(':')
                                                        : QChar();
        EXPECT_EQ(DasmText_GetAddrText(0x12345678), QLatin1String(separator.Example));
        // Eight digits, plus one for a separator if shown, plus three more columns: 11 or 12 in
        // all.
        const int addrColumn = shown.isNull() ? 8 + 3 : 9 + 3;
        EXPECT_EQ(DasmText_GetAddrColumnChars(), addrColumn);
        for (const OBJDUMP_LISTING_LINE &sample : samples) {
            SCOPED_TRACE(sample.Text.toStdString());
            const QString hex = QStringLiteral("%1").arg(sample.Address, 8, 16, QLatin1Char('0')).toUpper();
            const QString address = shown.isNull() ? hex : hex.left(4) + shown + hex.mid(4);
            const QString mnemonic = sample.Text.section(QLatin1Char('\t'), 0, 0).trimmed();
            for (bool encodings : {false, true}) {
                for (bool indent : {false, true}) {
                    const QString line = DasmText_GetInstLineText(sample.Address, encodings, true, indent);
                    const int lead = indent ? 1 : 0;
                    // With indent, separator and encodings the text starts at 1 + 12 + 12 = 25,
                    // and with none of them at 11.
                    const int textColumn = lead + addrColumn + (encodings ? 12 : 0);
                    EXPECT_EQ(line.left(lead), QString(lead, QLatin1Char(' ')));
                    EXPECT_EQ(line.mid(lead, address.size()), address);
                    ASSERT_GT(line.size(), textColumn);
                    EXPECT_NE(line.at(textColumn), QLatin1Char(' ')) << line.toStdString();
                    // A blank just before and a non-blank at the column together fix where the
                    // mnemonic starts. Either check alone would let the text shift.
                    EXPECT_EQ(line.at(textColumn - 1), QLatin1Char(' ')) << line.toStdString();
                    // The mnemonic, without objdump's width suffixes.
                    QString shownMnemonic = line.mid(textColumn).section(QLatin1Char(' '), 0, 0);
                    // The suffix is taken off both sides, so "ldr.w" in one listing equals "ldr"
                    // in the other.
                    EXPECT_EQ(shownMnemonic.remove(QRegularExpression(QStringLiteral("\\.[nw]$"))),
                              QString(mnemonic).remove(QRegularExpression(QStringLiteral("\\.[nw]$"))))
                        << line.toStdString();
                    if (encodings) {
                        const QString encoding = line.mid(lead + addrColumn, 12);
                        // Blanks are removed before comparing, so the test fixes the column's
                        // width and digits but not how the digits are grouped.
                        EXPECT_EQ(QString(encoding).remove(QLatin1Char(' ')).toLower(),
                                  ObjdumpBytes(listing, sample.Address))
                            << line.toStdString();
                    }
                }
            }
        }
    }
    EXPECT_EQ(SysVar_GetValue(separatorRow), separatorValue) << "the separator preference was written";
    EXPECT_EQ(SysVar_IsSet(separatorRow), separatorSet) << "the separator preference was written";
    // The highest address has no instruction to show, and the result is an empty line without even
    // the address column.
    EXPECT_TRUE(DasmText_GetInstLineText(~U64(0), true, true, true).isEmpty());
}

} // namespace
