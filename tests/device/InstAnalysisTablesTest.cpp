// The analysis layer's tables against readelf and the target compilers: symbol labels, data
// items and their names, vector sections; and the frame register tables the unwinder fills.
#include "DeviceTestHelpers.h"
#include "device/plugins/CoreHostProgramSources.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "device/registers/FrameRegTables.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

#include <cstring>

namespace {

// A symbol of `readelf -sW`.
struct SYMBOL
{
    // The number readelf prints at the start of the row. DataItemsFollowTheMappingSymbols hands it
    // to FormatDataItemLabel, so it has to be the symbol's place in the ELF table, not its place
    // in a sorted or filtered vector.
    U32 Index;
    U64 Value;
    QString Type;
    QString Section; // readelf's Ndx
    QString Name;
};

// Runs readelf and keeps only the rows with all eight fields. Headings, blank lines and symbols
// without a name fail the pattern, and without usable output the vector is empty, which callers
// catch by asserting on what they find in it.
std::vector<SYMBOL> ReadSymbols(const QString &path)
{
    // "    17: 00000040     0 NOTYPE  LOCAL  DEFAULT    2 $t"
    static const QRegularExpression row(
        QStringLiteral("^\\s*(\\d+):\\s+([0-9a-f]+)\\s+\\d+\\s+(\\S+)\\s+\\S+\\s+\\S+\\s+(\\S+)\\s+(\\S+)$"));
    std::vector<SYMBOL> symbols;
    const QString text =
        QString::fromStdString(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path}));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            symbols.push_back({match.captured(1).toUInt(), match.captured(2).toULongLong(nullptr, 16),
                               match.captured(3), match.captured(4), match.captured(5)});
    }
    return symbols;
}

// Sets up the plug-in directory and the core model link for each test, but loads no core and no
// program, since the tests differ in both. VectorSectionsFollowReadelf calls TearDown and SetUp
// itself between programs, so the pair has to stay repeatable within one test.
class InstAnalysisTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
    }
    void TearDown() override
    {
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
    }
    // Loads the core first, then the program, then fills the instruction cache, whose update must
    // report more than zero. A failed assertion returns from this helper only, as gtest assertions
    // do.
    void Open(int coreId, const char *file)
    {
        ASSERT_GE(CorePlugin_Setup(coreId), 0);
        ASSERT_EQ(ELF_Open(TargetsPath(file)), 0);
        ASSERT_GT(InstCache_Update(), 0);
    }
};

// Functions label the addresses inside them at the instruction alignment, data objects the
// bytes inside them; exact lookups want the symbol's own address; mapping symbols never label.
TEST_F(InstAnalysisTablesTest, SymbolLabelsFollowReadelf)
{
    const QString path = TargetsPath("cm3_demo.elf");
    const std::vector<READELF_FUNCTION> functions =
        ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path}));
    const std::vector<SYMBOL> symbols = ReadSymbols(path);
    ASSERT_GT(functions.size(), 5u) << "readelf must be installed";
    Open(kArmCoreId, "cm3_demo.elf");
    int checked = 0;
    for (const READELF_FUNCTION &function : functions) {
        // The lookup below probes Start + 3, which lies inside the function only if it is at least
        // 4 bytes long.
        if (function.Size < 4)
            continue;
        SCOPED_TRACE(function.Name);
        const char *name = nullptr;
        U64 offset = 0;
        // The third argument 0 allows an address inside the symbol. The probe is 3 bytes in, but
        // the offset comes back as 2, because Thumb instructions start at even addresses.
        ASSERT_GE(Core::GetSymbolLabel(function.Start + 3, 0, Core::SYMBOL_LABEL_FUNCTION, &name, &offset),
                  0);
        EXPECT_STREQ(name, function.Name.c_str());
        EXPECT_EQ(offset, 2u) << "measured at the instruction alignment";
        // The same function with an exact lookup: two bytes past its start is nobody's own
        // address, so the call gives -1 instead of the enclosing name.
        EXPECT_EQ(Core::GetSymbolLabel(function.Start + 2, 1, Core::SYMBOL_LABEL_CODE, &name, &offset), -1);
        // A mapping symbol such as $t can share the function's address. Even when every kind is
        // accepted, the function's name must win.
        ASSERT_GE(Core::GetSymbolLabel(function.Start, 1, Core::SYMBOL_LABEL_ANY, &name, &offset), 0);
        EXPECT_STREQ(name, function.Name.c_str());
        EXPECT_EQ(offset, 0u);
        checked++;
    }
    // Guards against a loop that skipped nearly everything and so passed without testing anything.
    EXPECT_GT(checked, 5);
    for (const SYMBOL &symbol : symbols) {
        // Keeps to data objects from 0x20000000 up, where the SRAM region of a Cortex-M begins;
        // constants placed in flash are left out.
        if (symbol.Type != QLatin1String("OBJECT") || symbol.Value < 0x20000000)
            continue;
        SCOPED_TRACE(symbol.Name.toStdString());
        const char *name = nullptr;
        U64 offset = 0;
        ASSERT_GE(Core::GetSymbolLabel(symbol.Value, 1, Core::SYMBOL_LABEL_OBJECT, &name, &offset), 0);
        EXPECT_EQ(QLatin1String(name), symbol.Name);
        // The kind filter must hold in both directions: an object's address asked for as a
        // function finds nothing, although the symbol exists.
        EXPECT_EQ(Core::GetSymbolLabel(symbol.Value, 1, Core::SYMBOL_LABEL_FUNCTION, &name, &offset), -1);
        EXPECT_EQ(Core::GetSymbolLabel(symbol.Value, 1, 5, &name, &offset), -1) << "no such kind";
    }
}

// The data items are the mapping symbols readelf lists: the bytes to the next one, the words
// they show, where instructions are cut, and the names the plug-in gives them.
TEST_F(InstAnalysisTablesTest, DataItemsFollowTheMappingSymbols)
{
    const std::vector<SYMBOL> symbols = ReadSymbols(TargetsPath("cm3_demo-O2.elf"));
    // The mapping symbols of the code section, the one the functions are in.
    const auto function = std::find_if(symbols.begin(), symbols.end(),
                                       [](const SYMBOL &s) { return s.Type == QLatin1String("FUNC"); });
    ASSERT_NE(function, symbols.end()) << "readelf must be installed";
    std::vector<SYMBOL> mapping;
    for (const SYMBOL &symbol : symbols) {
        // Symbols of other sections are left out because their addresses would otherwise become
        // false bounds between the items of the code section.
        if ((symbol.Name == QLatin1String("$d") || symbol.Name == QLatin1String("$t")) &&
            symbol.Section == function->Section)
            mapping.push_back(symbol);
    }
    // readelf lists symbols in table order, not by address. The loop below takes each item's end
    // from its successor, so it needs them ascending.
    std::sort(mapping.begin(), mapping.end(),
              [](const SYMBOL &a, const SYMBOL &b) { return a.Value < b.Value; });
    ASSERT_GT(mapping.size(), 3u) << "readelf must be installed";
    Open(kArmCoreId, "cm3_demo-O2.elf");
    int pools = 0;
    // The last mapping symbol has no successor to give its end, so it is not checked.
    for (size_t i = 0; i + 1 < mapping.size(); ++i) {
        const SYMBOL &item = mapping[i];
        const U64 next = mapping[i + 1].Value;
        // Two mapping symbols at one address leave an item of zero bytes, which has nothing to
        // measure.
        if (next <= item.Value)
            continue;
        // Data objects split a data region into items of their own sizes: only regions
        // without one have the mapping symbols as their bounds.
        const bool holdsObject = std::any_of(symbols.begin(), symbols.end(), [&](const SYMBOL &s) {
            return s.Type == QLatin1String("OBJECT") && s.Section == item.Section && s.Value >= item.Value &&
                   s.Value < next;
        });
        if (holdsObject)
            continue;
        SCOPED_TRACE(item.Value);
        const bool data = item.Name == QLatin1String("$d");
        EXPECT_EQ(Core::IsDataAddr(item.Value), data);
        EXPECT_EQ(Core::GetDataItemRemaining(item.Value), next - item.Value);
        // Data is shown in words of at most 4 bytes: a 12-byte pool gives 4, a 2-byte remainder
        // gives 2. Code has no data item size and gives 0.
        EXPECT_EQ(Core::GetDataItemSize(item.Value), data ? std::min<U64>(next - item.Value, 4) : 0u);
        // Eight bytes are asked for where only two are left before the next item.
        EXPECT_EQ(Core::ClipDataItemSize(next - 2, 8), 2u) << "cut at the next item";
        // This call prepares the text that GetDataItemLabel returns on the next line, so the two
        // must stay in this order.
        EXPECT_EQ(Core::FormatDataItemLabel(item.Index), Core::DATA_ITEM_LABEL_DONE);
        EXPECT_STREQ(Core::GetDataItemLabel(), data ? "data" : "code");
        pools += data;
    }
    EXPECT_GT(pools, 0);
    // A symbol that is no data item.
    for (const SYMBOL &symbol : symbols) {
        if (symbol.Type == QLatin1String("FUNC")) {
            EXPECT_EQ(Core::FormatDataItemLabel(symbol.Index), Core::DATA_ITEM_LABEL_INVALID);
            break;
        }
    }
    // The view's position cuts a data word.
    const U64 pool = std::find_if(mapping.begin(), mapping.end(), [](const SYMBOL &s) {
                         return s.Name == QLatin1String("$d");
                     })->Value;
    // The view now begins in the middle of the first pool word, so the 4 bytes asked for at its
    // start are cut to the 2 in front of the view.
    Core::SetDasmViewAddress(pool + 2);
    EXPECT_EQ(Core::ClipDataItemSize(pool, 4), 2u);
    // Moves the view position to the highest address, out of the pool word it was cutting.
    Core::SetDasmViewAddress(~0ull);
    EXPECT_EQ(Core::GetDataItemSize(~0ull), 0u);
}

// A vector section is an executable PROGBITS section or one named like a vector table, as
// readelf lists the sections; the table is found at the lowest of them.
TEST_F(InstAnalysisTablesTest, VectorSectionsFollowReadelf)
{
    struct CASE
    {
        int CoreId;
        const char *File;
    };
    for (const CASE &c : {CASE{kArmCoreId, "cm3_demo.elf"}, CASE{kRiscvCoreId, "rv32_demo.elf"}}) {
        SCOPED_TRACE(c.File);
        // "  [ 1] .isr_vector       PROGBITS        00000000 001000 000040 00   A  0   0  4"
        static const QRegularExpression row(
            QStringLiteral("^\\s*\\[\\s*(\\d+)\\]\\s+(\\S+)\\s+(\\S+)\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+[0-9a-f]"
                           "+\\s+[0-9a-f]+\\s+(\\S*)\\s+\\d+"));
        const QString text = QString::fromStdString(
            RunTool(QStringLiteral("readelf"), {QStringLiteral("-SW"), TargetsPath(c.File)}));
        Open(c.CoreId, c.File);
        int sections = 0, vectors = 0;
        U64 lowest = ~0ull;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = row.match(line);
            if (!match.hasMatch())
                continue;
            const QString name = match.captured(2).toLower();
            // The type must be PROGBITS in either case; after that an X flag or a telling name is
            // enough. A .isr_vector with flags "A" is not executable and counts through its name.
            // The name was lowered first, so its case does not matter.
            const bool expected =
                match.captured(3) == QLatin1String("PROGBITS") &&
                (match.captured(5).contains(QLatin1Char('X')) || name.contains(QLatin1String("vector")) ||
                 name.contains(QLatin1String(".interrupts")));
            EXPECT_EQ(Core::IsVectorSection(match.captured(1).toUInt()), expected) << name.toStdString();
            // Only sections with the A flag occupy target memory. Others are usually listed at
            // address 0, which would pull the minimum down to an address that holds no table.
            if (expected && match.captured(5).contains(QLatin1Char('A')))
                lowest = std::min<U64>(lowest, match.captured(4).toULongLong(nullptr, 16));
            sections++;
            vectors += expected;
        }
        EXPECT_GT(sections, 3);
        EXPECT_GT(vectors, 0);
        // Starts at an odd value that no table address should equal, so a call that reports
        // success without writing the result is noticed.
        U64 table = 1;
        EXPECT_EQ(Core::FindVectorTableAddr(&table), 0);
        EXPECT_EQ(table, lowest);
        EXPECT_FALSE(Core::IsVectorSection(1000));
        // Closes this program and its core so that the next pass starts afresh. SetUp follows even
        // after the last pass, because gtest runs TearDown once more when the test ends.
        TearDown();
        SetUp();
    }
}

// Frame tables: set, reset, copy between tables of other widths and counts, clear.
TEST_F(InstAnalysisTablesTest, FrameRegisterTables)
{
    ASSERT_GE(CorePlugin_Setup(kArmCoreId), 0);
    ASSERT_EQ(Core::AllocFrameSets(3, 4), 0);
    EXPECT_EQ(Core::GetFrameRegSetDepth(), 3u);
    EXPECT_EQ(Core::AllocFrameRegs(1, 2), Core::FRAME_REGS_DONE);
    EXPECT_EQ(Core::AllocFrameRegs(2, 0), Core::FRAME_REGS_INVALID);
    EXPECT_EQ(Core::AllocFrameRegs(0, 3), Core::FRAME_REGS_INVALID);

    const CORE_FRAME_REG_VALUE value{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, CORE_REG_STATUS_VALID};
    ASSERT_EQ(Core::SetFrameReg(0, 1, 3, value), Core::FRAME_REGS_DONE);
    // Register 3 was accepted just above and 4 is refused, so the valid indexes of this table end
    // at 3.
    EXPECT_EQ(Core::SetFrameReg(0, 1, 4, value), Core::FRAME_REGS_INVALID);
    CORE_REG_SET *frames = Core::GetFrameRegSet(0);
    U64 stored = 0;
    // Values lie packed at 8 bytes a register, so register 3 starts at byte 24. On a little-endian
    // host the first byte, 0x11, becomes the lowest of the number.
    std::memcpy(&stored, frames[1].Values + 3 * 8, 8);
    EXPECT_EQ(stored, 0x8877665544332211ull);
    EXPECT_EQ(frames[1].Status[3], CORE_REG_STATUS_VALID);
    EXPECT_EQ(frames[1].Status[2], CORE_REG_STATUS_UNKNOWN);

    // Into a table of 2 registers 4 bytes wide: the registers both have, the low 4 bytes.
    U8 narrowValues[2 * 4];
    // The filler 0xEE, like the status 9 below, is a value the copy should not produce, so bytes
    // left untouched show up in the checks.
    std::memset(narrowValues, 0xEE, sizeof narrowValues);
    U8 narrowStatus[2] = {9, 9};
    CORE_UNWIND_RULE narrowRules[2] = {};
    CORE_REG_SET narrow{7, 0, 0, 0, 2, 4, narrowValues, narrowStatus, narrowRules};
    frames[1].FrameVal0 = 0x100;
    frames[1].FrameVal1 = 0x200;
    // Register 1 starts at byte 8 in the wide table but at byte 4 in the narrow one. The copy
    // therefore has to step by each table's own width, and 0x5A must arrive in narrowValues[4].
    frames[1].Values[1 * 8] = 0x5A;
    frames[1].RegRecords[1].Count = 1;
    ASSERT_EQ(Core::CopyFrameRegs(1, &narrow, &frames[1]), Core::FRAME_REGS_DONE);
    EXPECT_EQ(narrow.FrameNo, 1u);
    EXPECT_EQ(narrow.FrameVal0, 0x100u);
    EXPECT_EQ(narrow.FrameVal1, 0x200u);
    EXPECT_EQ(narrowValues[4], 0x5A);
    EXPECT_EQ(narrowValues[5], 0);
    // Register 0 was never set in the source frame; its unknown status is copied too and replaces
    // the 9.
    EXPECT_EQ(narrowStatus[0], CORE_REG_STATUS_UNKNOWN);
    EXPECT_EQ(narrowRules[1].Count, 1u);
    CORE_REG_SET empty{};
    EXPECT_EQ(Core::CopyFrameRegs(1, &empty, &frames[1]), Core::FRAME_REGS_INVALID);

    // Resetting leaves the registers unknown with zero values, whereas ClearRegSet further down
    // marks them invalid and also empties the rules.
    ASSERT_EQ(Core::ResetFrameRegs(0, 1), Core::FRAME_REGS_DONE);
    std::memcpy(&stored, frames[1].Values + 3 * 8, 8);
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(frames[1].Status[3], CORE_REG_STATUS_UNKNOWN);

    ASSERT_EQ(Core::ClearRegSet(&narrow), Core::FRAME_REGS_DONE);
    EXPECT_EQ(narrowStatus[1], CORE_REG_STATUS_INVALID);
    EXPECT_EQ(narrowValues[4], 0);
    EXPECT_EQ(narrowRules[1].Count, 0u);
    EXPECT_EQ(Core::ClearRegSet(nullptr), Core::FRAME_REGS_INVALID);
    // Ends the life of the tables that frames points into, so that pointer must not be used after
    // this call.
    Core::FreeFrameSets();
    EXPECT_EQ(Core::GetFrameRegSet(0), nullptr);
}

} // namespace
