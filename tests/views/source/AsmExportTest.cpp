// The assembly-code exporter against binutils: the text it makes of a Cortex-M program, assembled
// by arm-none-eabi-as and linked by arm-none-eabi-ld with the program's own linker script, gives
// back the program's image byte for byte, and objdump reads the same instructions in both. The
// names, directives, tables and header lines are checked against readelf, nm and objdump.

#include "views/source/export/AsmExport.h"

#include "AsmRoundTrip.h"

#include "program/reader/elf/ElfApi.h"

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace asm_export_test {

// HeaderNamesFileDateOptionsAndSections expects this version's text inside a banner line padded to
// a fixed width, so a change here needs the same change there.
constexpr U32 TEST_VERSION = 10203; // prints as V1.2c

// Both lists are filled by the callbacks below. CExportCallbacks empties them when it is built and
// leaves them alone when it is destroyed, so a test can read them after an export, and the next
// guard starts from nothing.
std::vector<std::string> g_Log;
std::vector<int> g_Progress;

void CollectLog(const char *text, int)
{
    g_Log.emplace_back(text);
}

void CollectProgress(int percent)
{
    g_Progress.push_back(percent);
}

// A fixed clock makes the header's date line comparable as text: these values print as "7 Mar 2026
// 09:05", with the month counted from 1, the day unpadded and the hour and minute padded to two
// digits.
CDASM_DATE FixedDate()
{
    return CDASM_DATE{2026, 3, 7, 9, 5};
}

// The callbacks and the clock for the life of a test.
class CExportCallbacks
{
public:
    // The callbacks and the clock are static state of CDASM, so the guard has to exist before the
    // export starts. A test that exports without one leaves g_Log and g_Progress as the previous
    // test left them.
    CExportCallbacks()
    {
        g_Log.clear();
        g_Progress.clear();
        CDASM::SetLogCallback(CollectLog);
        CDASM::SetProgressCallback(CollectProgress);
        CDASM::SetClock(FixedDate);
    }
    ~CExportCallbacks()
    {
        CDASM::SetLogCallback(nullptr);
        CDASM::SetProgressCallback(nullptr);
        CDASM::SetClock(nullptr);
    }
    // A copy's destructor would reset the callbacks and the clock while the first guard is still
    // in use.
    CExportCallbacks(const CExportCallbacks &) = delete;
    CExportCallbacks &operator=(const CExportCallbacks &) = delete;
};

struct EXPORT
{
    // Starts as a failure, so that the helpers' early returns, taken when no context could be
    // made, reach the test as a failed export with empty text.
    int Result = CDASM_FAILED;
    std::string Text;
};

// Opens the program, makes a context for it, exports and hands back a copy of the text. The
// program object lives until the function returns, so the file the context was made from stays
// open until after Destroy. The checks are EXPECT rather than ASSERT because gtest's fatal
// assertions need a function that returns void.
EXPORT ExportProgram(const std::string &file, U32 flags = 0, I32 maxAlign = CDASM_ALIGN_DEFAULT)
{
    EXPORT result;
    CProgramWithCore program;
    EXPECT_EQ(program.Open(QString::fromStdString(TargetPath(file)), CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED)
        << file;
    const CDASM_OPTIONS options = {flags, maxAlign, TEST_VERSION};
    CDASM_CONTEXT *context = nullptr;
    // The plain file name goes in as the source name; the header prints it on its "Source" line,
    // while TargetPath(file) is used only for opening.
    EXPECT_EQ(CDASM::Create(ELFAPI_GetProgramFile(), file.c_str(), &options, &context), CDASM_OK) << file;
    if (!context)
        return result;
    const char *text = nullptr;
    // The header shows only the last part of this path, "File    : export.s". The result is read
    // through the pointer, not from the disk.
    result.Result = CDASM::ExportText(context, "/tmp/out/export.s", &text);
    if (text)
        result.Text = text;
    // The text has been copied into result.Text by now, so the returned value does not depend on
    // the context.
    CDASM::Destroy(context);
    return result;
}

struct ROUND_TRIP_CASE
{
    const char *File;
    // Chooses the linker script for the way back: VectorsScript() when true, FirmwareScript()
    // otherwise. It has to fit the program's section layout, or the linked image would not match.
    bool VectorsScript;
    U32 Flags;
};

class AsmExportRoundTripTest : public ::testing::TestWithParam<ROUND_TRIP_CASE>
{
};

// One export per parameter, with the default alignment limit. The result code is asserted first,
// with the first log line as the message, because assembling the text of a failed export would
// only report a misleading follow-up error.
TEST_P(AsmExportRoundTripTest, AssembledAndLinkedGivesTheImageBack)
{
    const ROUND_TRIP_CASE &param = GetParam();
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram(param.File, param.Flags);
    ASSERT_EQ(exported.Result, CDASM_OK) << (g_Log.empty() ? std::string() : g_Log.front());
    // The -1 stands in when no progress was reported, since back() of an empty vector is
    // undefined; the check then fails with a readable value.
    EXPECT_EQ(g_Progress.empty() ? -1 : g_Progress.back(), 100);
    ExpectRoundTrip(param.File, param.VectorsScript ? VectorsScript() : FirmwareScript(), exported.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AsmExportRoundTripTest,
    ::testing::Values(ROUND_TRIP_CASE{"cm3_demo.elf", false, 0}, ROUND_TRIP_CASE{"cm3_demo-O2.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-O0.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-O2.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-Os.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-movw.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-align.elf", false, 0},
                      ROUND_TRIP_CASE{"asm-export-align.elf", false, CDASM_REMOVE_TRAILING_NOPS},
                      ROUND_TRIP_CASE{"asm-export-vectors.elf", true, 0}),
    [](const ::testing::TestParamInfo<ROUND_TRIP_CASE> &info) {
        // gtest accepts only letters, digits and underscores in a parameter name and needs each
        // name to be unique. "asm-export-align.elf" becomes "asm_export_align", and its second
        // case, which has a flag set, becomes "asm_export_align_nops_removed". Two cases of one
        // file that both have flags would collide.
        std::string name = info.param.File;
        name = name.substr(0, name.find(".elf"));
        for (char &c : name)
            if (!isalnum((unsigned char)c))
                c = '_';
        return name + (info.param.Flags ? "_nops_removed" : "");
    });

// ---- Names, tables and directives

// readelf's symbols: name by (type, address) of the FUNC and OBJECT entries.
struct READELF_SYMBOL
{
    // Taken as readelf prints it. For a Thumb function bit 0 is set, so code that compares it with
    // an instruction address first clears that bit with & ~1ull.
    U64 Value = 0;
    U64 Size = 0;
    std::string Type;
    std::string Name;
};

// Returns the entries in symbol table order. TwoStaticInitFunctionsGetNamesOfTheirFiles relies on
// this, because it assigns a function to the FILE entry that came before it.
std::vector<READELF_SYMBOL> ReadelfSymbols(const std::string &file)
{
    const telvo_test::ChildResult symbols = RunTool({"arm-none-eabi-readelf", "-sW", TargetPath(file)});
    // Captures value, size, type and name, and steps over binding, visibility and section index. A
    // row without a name has one column too few and does not match, which also drops the table's
    // null entry and the heading lines.
    static const QRegularExpression row(QStringLiteral(
        "^\\s*\\d+:\\s+([0-9a-f]+)\\s+(\\d+)\\s+(\\w+)\\s+\\w+\\s+\\w+\\s+\\S+\\s+(\\S+)\\s*$"));
    std::vector<READELF_SYMBOL> result;
    for (const QString &line : QString::fromStdString(symbols.out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (!match.hasMatch())
            continue;
        READELF_SYMBOL symbol;
        // readelf prints the value in hexadecimal without a prefix, but the size on the next line
        // in decimal, hence the two different conversions.
        symbol.Value = match.captured(1).toULongLong(nullptr, 16);
        symbol.Size = match.captured(2).toULongLong();
        symbol.Type = match.captured(3).toStdString();
        symbol.Name = match.captured(4).toStdString();
        result.push_back(symbol);
    }
    return result;
}

TEST(AsmExportTest, TwoStaticInitFunctionsGetNamesOfTheirFiles)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf: two FUNC symbols init, each after the FILE symbol of its own source.
    std::vector<std::string> files;
    std::string lastFile;
    for (const READELF_SYMBOL &symbol : ReadelfSymbols("asm-export-O2.elf")) {
        if (symbol.Type == "FILE")
            lastFile = symbol.Name;
        if (symbol.Type == "FUNC" && symbol.Name == "init")
            files.push_back(lastFile);
    }
    // Proves the premise before the exporter is tested: the program really has two functions with
    // the same name, from these two files in this order.
    ASSERT_EQ(files, (std::vector<std::string>{"uart-port.c", "timer_init.c"}));
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O2.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // The label is the file name without its extension, a dot and the function name. The hyphen of
    // uart-port.c becomes an underscore, giving uart_port.init. The check for a bare "init:" below
    // makes sure that neither function kept the ambiguous name.
    EXPECT_NE(exported.Text.find("\nuart_port.init:\n"), std::string::npos);
    EXPECT_NE(exported.Text.find("\ntimer_init.init:\n"), std::string::npos);
    EXPECT_EQ(exported.Text.find("\ninit:\n"), std::string::npos);
    EXPECT_NE(exported.Text.find("*       Function uart_port.init\n"), std::string::npos);
}

TEST(AsmExportTest, LiteralLoadsAndPoolsAreLeftToTheAssembler)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    // objdump: pool_constants loads 0xa5a5f00d from a literal pool.
    const telvo_test::ChildResult dump = Disassembly("asm-export-O2.elf");
    // Without this constant in the disassembly the expressions below would have nothing to find,
    // and a failure would say nothing about the exporter.
    ASSERT_NE(dump.out.find("a5a5f00d"), std::string::npos);
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O2.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // The load reads its pool word by the pool's label; the word itself is in the pool.
    static const QRegularExpression load(
        QStringLiteral("^    ldr\\s+r\\d+, (_pool_constants_pool_1( \\+ 0x[0-9A-F]+)?)\\s+// = 0xA5A5F00D$"),
        QRegularExpression::MultilineOption);
    const QString text = QString::fromStdString(exported.Text);
    EXPECT_TRUE(load.match(text).hasMatch());
    // The constant may stand at any place in its pool: other .word lines are allowed before and
    // after it, but nothing else may come between the label and the closing .pool.
    static const QRegularExpression pool(
        QStringLiteral("^_pool_constants_pool_1:\n(    \\.word\\s+\\S+\n)*    \\.word\\s+0xA5A5F00D\n(    "
                       "\\.word\\s+\\S+\n)*    \\.pool$"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(pool.match(text).hasMatch());
    // A load with a numeric distance from the pc would break as soon as the assembler placed the
    // pool elsewhere, so no such operand may be left in the whole text.
    EXPECT_EQ(exported.Text.find("[pc, #"), std::string::npos);
    // objdump: timer_deadline takes the address of its 64-bit constant by ADR (an add to the pc)
    // and reads it by LDRD; the ADR names the pool.
    static const QRegularExpression adrAdd(QStringLiteral("add\\s+r\\d+, pc, #\\d+[^\\n]*\\n[^\\n]*ldrd"));
    // The expression allows one line break between the two instructions, so the ldrd has to be on
    // the line right after the add.
    ASSERT_TRUE(adrAdd.match(QString::fromStdString(dump.out)).hasMatch());
    static const QRegularExpression adr(QStringLiteral("^    adr\\s+R\\d+, _timer_deadline_pool_1$"),
                                        QRegularExpression::MultilineOption);
    EXPECT_TRUE(adr.match(text).hasMatch());
}

TEST(AsmExportTest, SwitchTableEntriesAreLabelDifferences)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    // objdump: the switch of dispatch at -O2 is a TBB (or TBH) followed by its table.
    const telvo_test::ChildResult dump = Disassembly("asm-export-O2.elf");
    const bool tbb = dump.out.find("\ttbb\t") != std::string::npos;
    const bool tbh = dump.out.find("\ttbh\t") != std::string::npos;
    ASSERT_TRUE(tbb || tbh);
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O2.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // TBB and TBH count in halfwords from the pc, which reads as the address of the instruction
    // plus 4. An entry is therefore (target - instruction - 4) / 2: a case 32 bytes past the TBB
    // gives (32 - 4) / 2 = 14. Written with labels, the value is worked out again by the
    // assembler.
    static const QRegularExpression entry(
        QStringLiteral("^    \\.(byte|hword)\\s+\\((_dispatch_\\d+) - (_dispatch_\\d+) - 4\\) / 2$"),
        QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator entries = entry.globalMatch(QString::fromStdString(exported.Text));
    int count = 0;
    while (entries.hasNext()) {
        const QRegularExpressionMatch match = entries.next();
        // The entry's width follows the instruction: bytes after TBB, halfwords after TBH. If the
        // program held both, byte entries would be expected.
        EXPECT_EQ(match.captured(1), tbb ? QStringLiteral("byte") : QStringLiteral("hword"));
        ++count;
    }
    // Eleven cases (0 to 9 and the default) of one switch.
    EXPECT_GE(count, 10);
}

TEST(AsmExportTest, MovwMovtPairOfAGlobalUsesItsName)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf: g_port_state is an object in .data; objdump: the build without literal pools
    // builds its address by movw and movt.
    U64 address = 0;
    for (const READELF_SYMBOL &symbol : ReadelfSymbols("asm-export-movw.elf"))
        if (symbol.Name == "g_port_state")
            address = symbol.Value;
    ASSERT_NE(address, 0u);
    const telvo_test::ChildResult dump = Disassembly("asm-export-movw.elf");
    // objdump prints the immediates in decimal, and arg() formats the unsigned halves the same
    // way: an address of 0x20000010 is looked for as #16 and #8192. The part between the two lets
    // other instructions stand between movw and movt.
    const QString halves = QStringLiteral("movw\\s+r\\d+, #%1\\b[\\s\\S]*movt\\s+r\\d+, #%2\\b")
                               .arg(unsigned(address & 0xFFFF))
                               .arg(unsigned(address >> 16));
    ASSERT_TRUE(QRegularExpression(halves).match(QString::fromStdString(dump.out)).hasMatch());
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-movw.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // With :lower16: and :upper16: the address halves are filled in from the symbol, so the pair
    // still fits if the variable is placed at another address.
    static const QRegularExpression lower(QStringLiteral("\n    movw\\s+r\\d+, #:lower16:g_port_state\n"));
    static const QRegularExpression upper(QStringLiteral("\n    movt\\s+r\\d+, #:upper16:g_port_state\n"));
    const QString text = QString::fromStdString(exported.Text);
    EXPECT_TRUE(lower.match(text).hasMatch());
    EXPECT_TRUE(upper.match(text).hasMatch());
}

TEST(AsmExportTest, BranchInsideMainPastTwoLabelsReadsMain2)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf and objdump: the labels of main are its symbols' addresses and the targets of
    // direct branches inside it; the third of them is _main_2.
    U64 mainStart = 0;
    U64 mainEnd = 0;
    std::vector<READELF_SYMBOL> symbols = ReadelfSymbols("asm-export-O2.elf");
    for (const READELF_SYMBOL &symbol : symbols)
        if (symbol.Name == "main" && symbol.Type == "FUNC") {
            // The symbol's value carries the Thumb bit, while the branch targets in objdump's
            // listing are plain even addresses. Without clearing it, main's own start would lie
            // one byte too high and the range would be shifted.
            mainStart = symbol.Value & ~1ull;
            mainEnd = mainStart + symbol.Size;
        }
    ASSERT_NE(mainEnd, 0u);
    // A set keeps the addresses sorted and merges an address that is both a symbol and a branch
    // target, so that counting from the front gives the exporter's label numbers.
    std::set<U64> labels;
    for (const READELF_SYMBOL &symbol : symbols)
        if ((symbol.Value & ~1ull) >= mainStart && (symbol.Value & ~1ull) < mainEnd)
            labels.insert(symbol.Value & ~1ull);
    const telvo_test::ChildResult dump = Disassembly("asm-export-O2.elf");
    // Captures the mnemonic without its .n or .w suffix, then the target, skipping the register
    // that cbz and cbnz put in front of it. Calls by bl match too, but a target outside main is
    // dropped by the range check in the loop.
    static const QRegularExpression branch(
        QStringLiteral(
            "^\\s+[0-9a-f]+:\\s+[0-9a-f ]+\\s+(b[a-z]*|cbn?z)(?:\\.[nw])?\\s+(?:r\\d+, )?([0-9a-f]+) <"),
        QRegularExpression::MultilineOption);
    std::map<U64, std::string> branchTo;
    for (QRegularExpressionMatchIterator it = branch.globalMatch(QString::fromStdString(dump.out));
         it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const U64 target = match.captured(2).toULongLong(nullptr, 16);
        if (target >= mainStart && target < mainEnd) {
            labels.insert(target);
            // When several branches go to one target, the last one in the listing decides which
            // mnemonic is looked for in the export.
            branchTo[target] = match.captured(1).toStdString();
        }
    }
    ASSERT_GE(labels.size(), 3u);
    // Position 0 is main itself, so position 2 is the label numbered 2.
    const U64 third = *std::next(labels.begin(), 2);
    // The third label could also come from a symbol alone. Then no branch would name it and there
    // would be no line to look for.
    ASSERT_EQ(branchTo.count(third), 1u) << "no branch to the third label of main";
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O2.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    EXPECT_NE(exported.Text.find("\n_main_2:\n"), std::string::npos);
    const QRegularExpression reads(
        QStringLiteral("^    %1\\s+_main_2$").arg(QString::fromStdString(branchTo[third])),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(reads.match(QString::fromStdString(exported.Text)).hasMatch()) << branchTo[third];
}

// ---- Header, alignment and blocks: the examples the exporter is specified by

TEST(AsmExportTest, VersionTexts)
{
    struct CASE
    {
        U32 Version;
        const char *Text;
    };
    // Major times 10000, minor times 100, then the revision as a letter: 71001 splits into 7, 10
    // and 1, which prints as V7.10a. Revision 0 prints as a space, not as nothing, so 10200 gives
    // "V1.2 " with a trailing blank.
    const CASE cases[] = {{10203, "V1.2c"}, {10200, "V1.2 "}, {71001, "V7.10a"}, {0, "V0.0 "}};
    for (const CASE &c : cases) {
        char text[16];
        CDASM::FormatVersion(c.Version, text, sizeof(text));
        EXPECT_STREQ(text, c.Text) << c.Version;
    }
}

TEST(AsmExportTest, HeaderNamesFileDateOptionsAndSections)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    CExportCallbacks callbacks;
    // Both options differ from the defaults of ExportProgram, so that the Yes and the 4 looked for
    // below can be told from default output.
    const EXPORT exported = ExportProgram("cm3_demo.elf", CDASM_REMOVE_TRAILING_NOPS, 4);
    ASSERT_EQ(exported.Result, CDASM_OK);
    const std::string &text = exported.Text;
    // rfind with position 0 tries only the very start of the text, so this says that the text
    // begins with the banner.
    EXPECT_EQ(text.rfind("/*********************************************************************\n"
                         "*            Disassembly export, generated by Telvo V1.2c           *\n",
                         0),
              0u);
    EXPECT_NE(text.find("\nFile    : export.s\n7 Mar 2026 09:05\nSource  : cm3_demo.elf\n\n"),
              std::string::npos);
    static const QRegularExpression nops(QStringLiteral("\n    Remove NOPs at end of function: *Yes\n"));
    static const QRegularExpression align(QStringLiteral("\n    Maximum Function Alignment: *4\n"));
    EXPECT_TRUE(nops.match(QString::fromStdString(text)).hasMatch());
    EXPECT_TRUE(align.match(QString::fromStdString(text)).hasMatch());
    EXPECT_NE(text.find("*/\n    .syntax unified\n\n"), std::string::npos);
    // Every allocated PROGBITS section readelf lists is in the table and has its directive.
    const telvo_test::ChildResult sections =
        RunTool({"arm-none-eabi-readelf", "-SW", TargetPath("cm3_demo.elf")});
    // Captures name, address, size and flags. The flags column must hold an A, which leaves out
    // sections such as debug data that take no memory in the target.
    static const QRegularExpression row(QStringLiteral(
        "\\]\\s+(\\S+)\\s+PROGBITS\\s+([0-9a-f]{8})\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+\\S+\\s+(\\S*A\\S*)\\s"));
    QRegularExpressionMatchIterator it = row.globalMatch(QString::fromStdString(sections.out));
    int count = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const std::string name = match.captured(1).toStdString();
        const std::string flags = match.captured(4).toStdString();
        std::string directive = "    .section \"" + name + "\", \"";
        // Each pair is readelf's letter and the assembler's. Going through them in the fixed order
        // a, w, x gives the directive's order whatever order readelf uses: its "WA" becomes "aw",
        // and "AX" becomes "ax".
        for (const char *letter : {"Aa", "Ww", "Xx"})
            if (flags.find(letter[0]) != std::string::npos)
                directive += letter[1];
        directive += "\", %progbits\n";
        EXPECT_NE(text.find(directive), std::string::npos) << directive;
        const U32 address = U32(match.captured(2).toULong(nullptr, 16));
        char start[32];
        snprintf(start, sizeof start, "0x%08X", address);
        EXPECT_NE(text.find("    " + name), std::string::npos);
        EXPECT_NE(text.find(start), std::string::npos) << name;
        ++count;
    }
    // Guards against an expression that matches nothing, in which case the loop would check no
    // section and the test would still pass.
    EXPECT_GE(count, 2);
}

TEST(AsmExportTest, RelocationSymbolsAvailableOnlyWithRelocationSections)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    for (const char *file : {"cm3_demo.elf", "asm-export-relocs.elf"}) {
        // readelf: whether the file has REL or RELA sections.
        const telvo_test::ChildResult sections = RunTool({"arm-none-eabi-readelf", "-SW", TargetPath(file)});
        // The blank required after REL or RELA makes this test the type column and not a section
        // name that merely begins with .rel.
        static const QRegularExpression rel(QStringLiteral("\\]\\s+\\S+\\s+RELA?\\s"));
        const bool hasRelocations = rel.match(QString::fromStdString(sections.out)).hasMatch();
        CExportCallbacks callbacks;
        const EXPORT exported = ExportProgram(file);
        ASSERT_EQ(exported.Result, CDASM_OK);
        static const QRegularExpression line(QStringLiteral("\n    Relocation symbols available: *(\\w+)\n"));
        const QRegularExpressionMatch match = line.match(QString::fromStdString(exported.Text));
        ASSERT_TRUE(match.hasMatch()) << file;
        EXPECT_EQ(match.captured(1), hasRelocations ? QStringLiteral("Yes") : QStringLiteral("No")) << file;
    }
    // The two programs differ in that respect.
    const telvo_test::ChildResult plain =
        RunTool({"arm-none-eabi-readelf", "-SW", TargetPath("cm3_demo.elf")});
    const telvo_test::ChildResult kept =
        RunTool({"arm-none-eabi-readelf", "-SW", TargetPath("asm-export-relocs.elf")});
    // Makes sure the loop has seen both answers. If both programs had relocation sections, or
    // neither, an exporter that prints a constant would pass.
    EXPECT_EQ(plain.out.find(" REL "), std::string::npos);
    EXPECT_NE(kept.out.find(" REL "), std::string::npos);
}

// The function header block of a name in the text, and what follows up to its label line.
std::string FunctionBlock(const std::string &text, const std::string &name)
{
    // Returns an empty string when the header or the label is not found. The label is searched
    // from the header on, and the result stops before the label's line, so a directive found in it
    // belongs to this function and not to the next.
    const size_t header = text.find("*       Function " + name + "\n");
    if (header == std::string::npos)
        return std::string();
    const size_t label = text.find("\n" + name + ":\n", header);
    return label == std::string::npos ? std::string() : text.substr(header, label - header);
}

TEST(AsmExportTest, FunctionAlignmentFollowsTheAddressUpToTheLimit)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O0.elf", 0, 4);
    ASSERT_EQ(exported.Result, CDASM_OK);
    std::map<U32, int> seen;
    for (const READELF_SYMBOL &symbol : ReadelfSymbols("asm-export-O0.elf")) {
        // The name init is shared by two static functions, and such functions are printed with
        // their file's name in front, so a header "Function init" is not to be expected.
        if (symbol.Type != "FUNC" || symbol.Name == "init")
            continue;
        const U64 start = symbol.Value & ~1ull;
        const std::string block = FunctionBlock(exported.Text, symbol.Name);
        ASSERT_FALSE(block.empty()) << symbol.Name;
        // Not every function has the directive, and a block without one is passed over. The counts
        // at the end make sure enough of them were compared.
        const size_t at = block.find("    .balign ");
        if (at == std::string::npos)
            continue;
        // The limit of 4 was passed to the export, so a start at 0x1A8 expects 4 although it is
        // also a multiple of 8, and a start at 0x1A6 expects 2.
        const U32 expected = start % 4 == 0 ? 4 : start % 2 == 0 ? 2 : 1;
        EXPECT_EQ(block.substr(at, block.find('\n', at) - at), "    .balign " + std::to_string(expected))
            << symbol.Name;
        ++seen[expected];
    }
    // Both alignments have to occur, or the test would not show that the directive follows the
    // address.
    EXPECT_GT(seen[4], 0);
    EXPECT_GT(seen[2], 0);
}

TEST(AsmExportTest, FirstFunctionOfTheSectionIsAligned)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf: the lowest function of .text.
    std::string first;
    // The largest value, so that the first function found in the range is taken.
    U64 lowest = ~0ull;
    const telvo_test::ChildResult sections =
        RunTool({"arm-none-eabi-readelf", "-SW", TargetPath("asm-export-O0.elf")});
    static const QRegularExpression text(QStringLiteral("\\]\\s+\\.text\\s+PROGBITS\\s+([0-9a-f]{8})"));
    const U64 textStart =
        text.match(QString::fromStdString(sections.out)).captured(1).toULongLong(nullptr, 16);
    // Functions below the start of .text are left out, since they belong to another section. The
    // Thumb bit is cleared so that the comparison uses real code addresses.
    for (const READELF_SYMBOL &symbol : ReadelfSymbols("asm-export-O0.elf"))
        if (symbol.Type == "FUNC" && (symbol.Value & ~1ull) >= textStart && (symbol.Value & ~1ull) < lowest) {
            lowest = symbol.Value & ~1ull;
            first = symbol.Name;
        }
    ASSERT_FALSE(first.empty());
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-O0.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    EXPECT_NE(FunctionBlock(exported.Text, first).find("    .balign "), std::string::npos) << first;
}

TEST(AsmExportTest, CodeOfNoFunctionGetsAQuestionMarkHeaderAndNoDirectives)
{
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-align.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    const size_t header = exported.Text.find("*       Function ?\n");
    ASSERT_NE(header, std::string::npos);
    const size_t end = exported.Text.find("*/\n", header);
    ASSERT_NE(end, std::string::npos);
    // The next block's comment ends this one. With no later block, next is npos, and substr then
    // cuts at the end of the text.
    const size_t next = exported.Text.find("/****", end);
    const std::string body = exported.Text.substr(end + 3, next - end - 3);
    EXPECT_EQ(body.find(".type"), std::string::npos) << body;
    EXPECT_EQ(body.find(".balign"), std::string::npos) << body;
    // Shows that the body is not empty, as the two checks above would also pass on an empty
    // string.
    EXPECT_NE(body.find("nop"), std::string::npos) << body;
}

TEST(AsmExportTest, TrailingNopsGoButACallOfDoNopStays)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-align.elf", CDASM_REMOVE_TRAILING_NOPS);
    ASSERT_EQ(exported.Result, CDASM_OK);
    const std::string block = exported.Text.substr(exported.Text.find("*       Function port_fail\n"));
    const size_t next = block.find("/****", 10);
    EXPECT_NE(block.substr(0, next).find("bl"), std::string::npos);
    // The called function's name contains "nop", so this fails if trailing lines were judged by
    // their text instead of by their instruction.
    static const QRegularExpression call(QStringLiteral("\n    bl\\s+do_nop\n"));
    EXPECT_TRUE(call.match(QString::fromStdString(block.substr(0, next))).hasMatch())
        << block.substr(0, next);
    // readelf: each function's size; objdump: what lies between it and the next symbol. A function
    // followed by NOP padding only keeps its own size, code and pool.
    const telvo_test::ChildResult dump =
        RunTool({"arm-none-eabi-objdump", "-d", "-z", TargetPath("asm-export-align.elf")});
    // The listing is made with -z, because objdump otherwise replaces runs of zeros by dots. Zero
    // padding would then be missing from this map, and the gap check below would take it for NOP
    // padding.
    std::map<U64, std::string> mnemonics;
    static const QRegularExpression inst(
        QStringLiteral("^\\s+([0-9a-f]+):\\s+[0-9a-f]+(?: [0-9a-f]+)?\\s+(\\S+)"));
    for (const QString &line : QString::fromStdString(dump.out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = inst.match(line);
        if (match.hasMatch())
            mnemonics[match.captured(1).toULongLong(nullptr, 16)] = match.captured(2).toStdString();
    }
    std::vector<std::pair<U64, std::pair<U64, std::string>>> functions;
    // Data objects count as starts as well, so the gap behind a function ends at the next object
    // and data is not read as padding.
    std::set<U64> starts;
    for (const READELF_SYMBOL &symbol : ReadelfSymbols("asm-export-align.elf")) {
        if (symbol.Type != "FUNC" && symbol.Type != "OBJECT")
            continue;
        starts.insert(symbol.Value & ~1ull);
        if (symbol.Type == "FUNC")
            functions.push_back({symbol.Value & ~1ull, {symbol.Size, symbol.Name}});
    }
    int checked = 0;
    for (size_t i = 0; i < functions.size(); ++i) {
        const U64 start = functions[i].first;
        const U64 size = functions[i].second.first;
        const std::string &name = functions[i].second.second;
        // upper_bound finds the first start strictly above this one, so a second name at the same
        // address does not end the function. The last symbol has no successor to bound its gap and
        // is skipped.
        const auto next = starts.upper_bound(start);
        if (next == starts.end())
            continue;
        // Stays true for an empty gap, so functions that directly touch the next symbol are
        // compared too. Any other instruction or data in the gap may belong to the function's
        // block, for example a pool, so its printed size need not equal readelf's.
        bool nopPadding = true;
        for (auto it = mnemonics.lower_bound(start + size); it != mnemonics.end() && it->first < *next; ++it)
            nopPadding = nopPadding && (it->second == "nop" || it->second == "nop.w");
        if (!nopPadding || name == "init")
            continue;
        const size_t header = exported.Text.find("*       Function " + name + "\n");
        ASSERT_NE(header, std::string::npos) << name;
        const size_t sizeLine = exported.Text.find("*       Size:    ", header);
        ASSERT_NE(sizeLine, std::string::npos);
        const size_t endOfLine = exported.Text.find('\n', sizeLine);
        // 17 is the length of "*       Size:    ", so the text begins with the first digit.
        const std::string sizeText = exported.Text.substr(sizeLine + 17, endOfLine - sizeLine - 17);
        // stoull stops at the first character that is not a digit. For "20 + 8" it reads 20, and
        // the part after " + " adds 8, giving the 28 that is compared with readelf's size of code
        // and pool.
        U64 printed = std::stoull(sizeText);
        const size_t plus = sizeText.find(" + ");
        if (plus != std::string::npos)
            printed += std::stoull(sizeText.substr(plus + 3));
        EXPECT_EQ(printed, size) << name;
        ++checked;
    }
    // Keeps the test from passing when the filters above have skipped nearly everything.
    EXPECT_GT(checked, 5);
}

TEST(AsmExportTest, VectorTableInSectionVectorsIsTheTable)
{
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-vectors.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // The position found here is where the following searches start, so the table and its entry
    // must come after the directive of this section.
    const size_t section = exported.Text.find("    .section \".vectors\", \"a\", %progbits\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(exported.Text.find("*       Object Vectors\n", section), std::string::npos);
    EXPECT_NE(exported.Text.find("    .word Reset_Handler\n", section), std::string::npos);
}

TEST(AsmExportTest, CraftedSymbolNameCannotWriteDirectives)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-as");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf: the crafted file holds the name with a quote, a line break and .incbin.
    const telvo_test::ChildResult symbols =
        RunTool({"arm-none-eabi-readelf", "-sW", TargetPath("asm-export-crafted.elf")});
    ASSERT_NE(symbols.out.find(".incbin"), std::string::npos);
    CExportCallbacks callbacks;
    const EXPORT exported = ExportProgram("asm-export-crafted.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    // Searched in the whole text, comments included, so the crafted name may not appear in a
    // header block either.
    EXPECT_EQ(exported.Text.find(".incbin"), std::string::npos);
    EXPECT_EQ(exported.Text.find(".include"), std::string::npos);
    // The name is replaced by a generated one instead of the symbol being dropped. That the
    // assembler accepts the text is checked below; the object is not linked.
    EXPECT_NE(exported.Text.find("_telvo_symbol_"), std::string::npos);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath(QStringLiteral("crafted.s")).toStdString();
    ASSERT_TRUE(WriteText(QString::fromStdString(source), exported.Text));
    const telvo_test::ChildResult as =
        RunTool({"arm-none-eabi-as", "-mcpu=cortex-m3", "-mthumb", "-o",
                 dir.filePath(QStringLiteral("crafted.o")).toStdString(), source});
    EXPECT_EQ(as.exitCode, 0) << as.err;
}

TEST(AsmExportTest, MissingArgumentsFail)
{
    CExportCallbacks callbacks;
    // A value other than null, never dereferenced, so that the null found afterwards proves that
    // Create writes the output even when it fails. The text pointer below starts as "x" for the
    // same reason.
    CDASM_CONTEXT *context = reinterpret_cast<CDASM_CONTEXT *>(1);
    const CDASM_OPTIONS options = {0, CDASM_ALIGN_DEFAULT, TEST_VERSION};
    EXPECT_EQ(CDASM::Create(nullptr, "x", &options, &context), CDASM_FAILED);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(CDASM::Create(nullptr, "x", &options, nullptr), CDASM_FAILED);
    const char *text = "x";
    EXPECT_EQ(CDASM::ExportText(nullptr, "/tmp/x.s", &text), CDASM_FAILED);
    EXPECT_EQ(text, nullptr);
}

// A copy of a program whose section `name` has lost its name (its name offset points at the empty
// string that starts the name table). The reader refuses sections whose bytes lie outside the
// file, so a nameless section is the one way a file makes a section that cannot be selected.
bool WriteWithoutSectionName(const std::string &from, const QString &to, const char *name)
{
    std::string data = ReadFile(QString::fromStdString(from));
    // An ELF header for 32-bit files is 52 bytes long. Checking this first keeps the header reads
    // below, which go up to offset 0x33, inside the data.
    if (data.size() < 52)
        return false;
    // Copies the bytes because the offset need not be aligned for a U32. The value is taken in the
    // host's byte order, which matches the little-endian file on a little-endian host.
    auto u32 = [&data](size_t at) {
        U32 v = 0;
        memcpy(&v, data.data() + at, 4);
        return v;
    };
    auto u16 = [&data](size_t at) {
        U16 v = 0;
        memcpy(&v, data.data() + at, 2);
        return v;
    };
    // Fields of the ELF32 header: where the section headers start, the size and number of them,
    // and which one describes the table of section names.
    const U32 shoff = u32(0x20);
    const U16 shentsize = u16(0x2E);
    const U16 shnum = u16(0x30);
    const U16 shstrndx = u16(0x32);
    // Offset 16 in a section header is the position of the section's bytes in the file, here those
    // of the name table.
    const U32 names = u32(shoff + shstrndx * shentsize + 16);
    bool patched = false;
    for (U16 index = 0; index < shnum; ++index) {
        const size_t header = shoff + size_t(index) * shentsize;
        // The first word of a section header is the offset of its name inside the name table.
        // strcmp compares the whole name, so ".data" does not match ".data.rel".
        if (strcmp(data.c_str() + names + u32(header), name) != 0)
            continue;
        const U32 empty = 0;
        memcpy(&data[header], &empty, 4);
        patched = true;
        break;
    }
    QFile file(to);
    // The order matters: the copy is not created when no section had the name, and a short write
    // counts as a failure.
    return patched && file.open(QIODevice::WriteOnly) &&
           file.write(data.data(), qint64(data.size())) == qint64(data.size());
}

// A copy of a program with `bytes` written at a target address (through its section headers).
bool WritePatchedCopy(const std::string &from, const QString &to, U64 address, const std::vector<U8> &bytes)
{
    std::string data = ReadFile(QString::fromStdString(from));
    if (data.size() < 52)
        return false;
    auto u32 = [&data](size_t at) {
        U32 v = 0;
        memcpy(&v, data.data() + at, 4);
        return v;
    };
    const U32 shoff = u32(0x20);
    U16 shentsize = 0;
    U16 shnum = 0;
    memcpy(&shentsize, data.data() + 0x2E, 2);
    memcpy(&shnum, data.data() + 0x30, 2);
    for (U16 index = 0; index < shnum; ++index) {
        const size_t header = shoff + size_t(index) * shentsize;
        const U32 type = u32(header + 4);
        const U32 start = u32(header + 12);
        const U32 offset = u32(header + 16);
        const U32 size = u32(header + 20);
        // The range has to lie completely inside one section that has bytes in the file. Bytes
        // that would run over a section's end are not written at all, and the function returns
        // false.
        if (type != SHT_PROGBITS || address < start || address + bytes.size() > start + size)
            continue;
        // Turns the target address into a file position: in a section that starts at 0x8000 and
        // lies at file offset 0x10000, address 0x8008 is at 0x10008. The bytes are overwritten in
        // place, so the file's layout does not change.
        memcpy(&data[offset + (address - start)], bytes.data(), bytes.size());
        return WriteText(to, data);
    }
    return false;
}

// Like ExportProgram, but for a file at any path and with the default options. A failing Create
// adds no test failure here; the caller sees it as CDASM_FAILED in Result.
EXPORT ExportCopy(const QString &path, const char *name)
{
    EXPORT result;
    CProgramWithCore program;
    EXPECT_EQ(program.Open(path, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    const CDASM_OPTIONS options = {0, CDASM_ALIGN_DEFAULT, TEST_VERSION};
    CDASM_CONTEXT *context = nullptr;
    if (CDASM::Create(ELFAPI_GetProgramFile(), name, &options, &context) != CDASM_OK)
        return result;
    const char *text = nullptr;
    result.Result = CDASM::ExportText(context, "/tmp/out/export.s", &text);
    if (text)
        result.Text = text;
    CDASM::Destroy(context);
    return result;
}

TEST(AsmExportTest, VectorTableEndsAtTheFirstRejectedWord)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    // readelf: where the vector table section starts. Its third word becomes an even address,
    // which no handler of a Thumb core has.
    const telvo_test::ChildResult sections =
        RunTool({"arm-none-eabi-readelf", "-SW", TargetPath("cm3_demo.elf")});
    static const QRegularExpression row(QStringLiteral("\\]\\s+\\.isr_vector\\s+PROGBITS\\s+([0-9a-f]{8})"));
    const QRegularExpressionMatch match = row.match(QString::fromStdString(sections.out));
    ASSERT_TRUE(match.hasMatch());
    const U64 table = match.captured(1).toULongLong(nullptr, 16);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rejected-vector.elf"));
    // Words are 4 bytes, so table + 8 is the third. The bytes are in little-endian order and make
    // 0x00000100, whose bit 0 is clear.
    ASSERT_TRUE(WritePatchedCopy(TargetPath("cm3_demo.elf"), path, table + 8, {0x00, 0x01, 0x00, 0x00}));
    CExportCallbacks callbacks;
    const EXPORT exported = ExportCopy(path, "rejected-vector.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    const size_t vectors = exported.Text.find("*       Object Vectors\n");
    ASSERT_NE(vectors, std::string::npos);
    // Two words (8 bytes), then the rest of the section: no objects start there, so one block of
    // plain read-only data, which begins with the rejected word.
    const size_t rest = exported.Text.find("*       RO Data \n*/\n", vectors);
    ASSERT_NE(rest, std::string::npos);
    const std::string vectorText = exported.Text.substr(vectors, rest - vectors);
    // Counts the directives between the two headers: the initial stack pointer and the reset
    // handler remain, and the rejected word has to be outside.
    size_t words = 0;
    for (size_t at = vectorText.find(".word"); at != std::string::npos; at = vectorText.find(".word", at + 1))
        ++words;
    EXPECT_EQ(words, 2u) << vectorText;
    EXPECT_NE(vectorText.find("    .word Reset_Handler\n"), std::string::npos);
    // 20 is the length of the header's end searched for above, so the comparison starts on the
    // line after it and expects a word directive there at once.
    EXPECT_EQ(exported.Text.compare(rest + 20, 10, "    .word "), 0) << exported.Text.substr(rest, 80);
    const size_t nextSection = exported.Text.find("*       Section ", rest);
    // The search begins behind this block's own title and stops at the next section, so a second
    // title would mean that the rest had been split into several blocks.
    EXPECT_EQ(exported.Text.substr(rest, nextSection - rest).find("RO Data", 20), std::string::npos);
}

TEST(AsmExportTest, SwitchTableEntryOfZeroKeepsItsValue)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    // objdump: the TBB of dispatch and its table right after it; its first entry becomes 0.
    const telvo_test::ChildResult dump = Disassembly("asm-export-O2.elf");
    // Matches the encoding as well as the mnemonic, with the last digit left open for the index
    // register.
    static const QRegularExpression tbb(QStringLiteral("^\\s+([0-9a-f]+):\\s+e8df f00[0-9a-f]\\s+tbb"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = tbb.match(QString::fromStdString(dump.out));
    ASSERT_TRUE(match.hasMatch());
    // The instruction is 4 bytes long, so its table begins 4 bytes after its address.
    const U64 entry = match.captured(1).toULongLong(nullptr, 16) + 4;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zero-entry.elf"));
    // An entry of 0 means a branch to the TBB's address plus 4, which is the table itself. There
    // is no case label for that, so the value has to be printed as a number while its neighbour is
    // still a label difference.
    ASSERT_TRUE(WritePatchedCopy(TargetPath("asm-export-O2.elf"), path, entry, {0x00}));
    CExportCallbacks callbacks;
    const EXPORT exported = ExportCopy(path, "zero-entry.elf");
    ASSERT_EQ(exported.Result, CDASM_OK);
    static const QRegularExpression table(
        QStringLiteral(
            "^    tbb\\s+\\[pc, r\\d+\\]\\n    \\.byte\\s+0x00\\n    \\.byte\\s+\\(_dispatch_\\d+ - "),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(table.match(QString::fromStdString(exported.Text)).hasMatch());
}

TEST(AsmExportTest, SectionThatCannotBeSelectedFailsTheExportWithAWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nameless-data.elf"));
    ASSERT_TRUE(WriteWithoutSectionName(TargetPath("cm3_demo.elf"), path, ".data"));
    CExportCallbacks callbacks;
    CProgramWithCore program;
    // Tells a copy that the reader rejects apart from a failing export, since only the second is
    // the subject here.
    if (program.Open(path, CProgramWithCore::ARM_CORTEX_M3) != CProgramWithCore::OPENED)
        GTEST_FAIL() << "the reader refused the copy";
    const CDASM_OPTIONS options = {0, CDASM_ALIGN_DEFAULT, TEST_VERSION};
    CDASM_CONTEXT *context = nullptr;
    ASSERT_EQ(CDASM::Create(ELFAPI_GetProgramFile(), "nameless-data.elf", &options, &context), CDASM_OK);
    // A value other than null, so that the check below shows that a failed export clears the
    // caller's pointer.
    const char *text = "not set";
    EXPECT_EQ(CDASM::ExportText(context, "/tmp/out/export.s", &text), CDASM_FAILED);
    EXPECT_EQ(text, nullptr);
    // The sections printed before the failure must not stay behind as a partial text.
    EXPECT_EQ(CDASM::GetTextLength(context), 0u);
    CDASM::Destroy(context);
    // Two messages are expected: this one gives the cause, and the one below, which must start its
    // line, reports that printing the section failed. Both are in g_Log, which outlives the
    // destroyed context.
    const bool warned = std::any_of(g_Log.begin(), g_Log.end(), [](const std::string &line) {
        return line.find("failed to obtain the name of ELF data section") != std::string::npos;
    });
    EXPECT_TRUE(warned) << (g_Log.empty() ? std::string("no log") : g_Log.front());
    const bool failed = std::any_of(g_Log.begin(), g_Log.end(), [](const std::string &line) {
        return line.rfind("failed to print section", 0) == 0;
    });
    EXPECT_TRUE(failed);
}

} // namespace asm_export_test
