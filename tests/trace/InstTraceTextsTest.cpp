// The texts of the trace window's rows: band texts, header rows, the timestamp column in the four
// formats with time references, unknown addresses, breakpoint indents, and the source
// annotations of cm3_demo.elf, whose source lines come from addr2line and objdump.

#include "trace/window/InstTraceTexts.h"

#include "foundation/SysVars.h"
#include "program/containers/SmallContainers.h"

#include "common/DeviceTestSupport.h"
#include "common/DiskSourceDocs.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>

// Compiled in one unit with other tests of the folder: the names below stay this file's own.
namespace inst_trace_texts_test {

namespace {

constexpr U64 CLOCK_HZ = 100000000; // 10 ns per cycle
constexpr I64 PS_PER_INST = 10000;  // one instruction per cycle
constexpr U64 MARKED_ADDR = 0x104;

std::vector<U64> g_Store; // newest first

// Recorded times at every other index; interpolated in between.
I64 TimeOfIndex(double index, bool *interpolated)
{
    if (interpolated)
        *interpolated = I64(index) % 2 != 0;
    return I64(-(index + 1) * PS_PER_INST);
}

U64 Clock()
{
    return CLOCK_HZ;
}

bool MarkAt(U64 address)
{
    return address == MARKED_ADDR;
}

ELF_SYM_HANDLE OneFunc(U64)
{
    return 7;
}

CAddrRange AllMemory(ELF_SYM_HANDLE)
{
    return CAddrRange(0, ~U64(0));
}

QString FuncName(ELF_SYM_HANDLE)
{
    return QStringLiteral("work");
}

U64 PC()
{
    return 0x100;
}

U64 StoreCount()
{
    return g_Store.size();
}

U64 StoreAddr(U64 index)
{
    return g_Store[index];
}

class InstTraceTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstTraceText_SetSources({TimeOfIndex, Clock, MarkAt});
        m_Layout.SetSources({OneFunc, AllMemory, FuncName, PC, StoreCount, StoreAddr});
        m_Layout.SetMetrics(10, 7);
        // One line: the PC, then five traced instructions, the third unknown.
        g_Store = {0x104, 0x102, 0xFFFFFFF0, 0xFE, 0xFC};
        std::vector<U64> rows{PC()};
        rows.insert(rows.end(), g_Store.begin(), g_Store.end());
        m_Layout.AppendInsts(rows.size(), rows.data(), true, false, BLOCK_KIND_BREAKPOINT, false);
        m_Refs.Resize(4);
        m_Refs.Signed = 1;
    }
    void TearDown() override
    {
        InstTraceText_SetSources({});
        m_Refs.Free();
    }

    QString Ts(I64 storeIndex)
    {
        return InstTraceText_TimestampText(m_Layout, m_Refs, storeIndex, true, nullptr);
    }

    CInstTraceLayout m_Layout;
    CU64Array m_Refs;
};

TEST_F(InstTraceTextsTest, BandsNameTheirOwnBlocksHaltAndResume)
{
    struct BAND_CASE
    {
        I32 Kind;
        const char *Text;
    };
    const BAND_CASE cases[] = {
        {BLOCK_KIND_HALT, "CPU halt, Resuming"},
        {BLOCK_KIND_RESET, "CPU reset, Resuming"},
        {BLOCK_KIND_BREAKPOINT, "CPU halt at breakpoint, Resuming"},
        {BLOCK_KIND_BREAKPOINT_2, "CPU halt at breakpoint, Resuming"},
        {BLOCK_KIND_RUN_TO, "RunTo complete, Running To"},
        {BLOCK_KIND_SEMIHOSTING, "CPU halt at semihosting trap, Resuming"},
        {BLOCK_KIND_INST_STEP, "Single step complete, Single stepping"},
        {BLOCK_KIND_STEP_INTO, "Step into complete, Stepping into"},
        {BLOCK_KIND_STEP_OVER, "Step over complete, Stepping over"},
        {BLOCK_KIND_STEP_OUT, "Step out complete, Stepping out"},
        {BLOCK_KIND_CONTINUED, "CPU halt, Resuming"},
    };
    for (const BAND_CASE &c : cases) {
        CInstTraceLayout layout;
        const U64 pc = 0x10;
        layout.AppendInsts(1, &pc, true, false, c.Kind, false);
        EXPECT_EQ(InstTraceText_BlockHeader(layout, 0), QLatin1String(c.Text)) << c.Kind;
    }
}

TEST_F(InstTraceTextsTest, TimestampColumnInTheFourFormats)
{
    struct TS_CASE
    {
        int Format;
        I64 StoreIndex;
        const char *Text;
    };
    // Index i lies (i + 1) instructions of 10 ns before the PC; five instructions stored.
    const TS_CASE cases[] = {
        {TS_FORMAT_OFF, 0, ""},
        {TS_FORMAT_OFF, -1, "PC"},
        {TS_FORMAT_INST_COUNT, 0, "5"},
        {TS_FORMAT_INST_COUNT, 4, "1"},
        {TS_FORMAT_INST_COUNT, -1, "PC"},
        {TS_FORMAT_CYCLES, 0, "-1"},
        {TS_FORMAT_CYCLES, 4, "-5"},
        {TS_FORMAT_TIME, 0, "-0.000 000 010"},
        {TS_FORMAT_TIME, 4, "-0.000 000 050"},
    };
    for (const TS_CASE &c : cases) {
        CSysVarOverride format(PREF_TIMESTAMP_FORMAT, U64(c.Format));
        EXPECT_EQ(Ts(c.StoreIndex), QLatin1String(c.Text)) << c.Format << " at " << c.StoreIndex;
    }
    // Large values are grouped; the half space between groups becomes a plain space so that the
    // column lines up.
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, TS_FORMAT_CYCLES);
    EXPECT_EQ(InstTraceText_FormatTimestamp(-1234567, true), QStringLiteral("-1 234 567"));
}

TEST_F(InstTraceTextsTest, AReferenceReadsRefAndOlderRowsMeasureFromIt)
{
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, TS_FORMAT_CYCLES);
    bool unused = false;
    TimeRef_Toggle(m_Refs, U64(TimeOfIndex(1, &unused)), 0);
    EXPECT_EQ(Ts(1), QStringLiteral("** REF **"));
    // Newer rows measure from the reference, older rows from no reference (absolute).
    EXPECT_EQ(Ts(0), QStringLiteral("1"));
    EXPECT_EQ(Ts(3), QStringLiteral("-4"));
    EXPECT_EQ(Ts(-1), QStringLiteral("PC"));
}

TEST_F(InstTraceTextsTest, ColumnWidthOffIsOneCharacterAndElevenWithAReference)
{
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, TS_FORMAT_OFF);
    EXPECT_EQ(InstTraceText_TimestampColumnWidth(m_Layout, m_Refs, 0, 5), 1);
    bool unused = false;
    TimeRef_Toggle(m_Refs, U64(TimeOfIndex(1, &unused)), 0);
    EXPECT_EQ(InstTraceText_TimestampColumnWidth(m_Layout, m_Refs, 0, 5), 11);
    // The PC row's "PC" overruns a one-character column.
    TimeRef_Toggle(m_Refs, U64(TimeOfIndex(1, &unused)), 0);
    EXPECT_TRUE(InstTraceText_Row(m_Layout, m_Refs, {0, 0, 0}, 1).startsWith(QStringLiteral("PC")));
}

TEST_F(InstTraceTextsTest, HeaderRowsPerFormat)
{
    struct HEADER_CASE
    {
        int Format;
        const char *Text;
    };
    // The line holds the PC and five stored instructions: from the oldest (index 4) to the PC.
    const HEADER_CASE cases[] = {
        {TS_FORMAT_OFF, "  work 6 "},
        {TS_FORMAT_INST_COUNT, "  work 6 "},
        {TS_FORMAT_CYCLES, "  work 5 cycles (6) "},
        {TS_FORMAT_TIME, "  work 50 ns (6) "},
    };
    for (const HEADER_CASE &c : cases) {
        CSysVarOverride format(PREF_TIMESTAMP_FORMAT, U64(c.Format));
        EXPECT_EQ(InstTraceText_Row(m_Layout, m_Refs, {0, -1, 0}, 3), QLatin1String(c.Text)) << c.Format;
    }
}

TEST_F(InstTraceTextsTest, UnknownAddressesAndBreakpointIndents)
{
    CSysVarOverride format(PREF_TIMESTAMP_FORMAT, TS_FORMAT_INST_COUNT);
    {
        CSysVarOverride hex(PREF_HEX_BLOCK_SEPARATOR, 0);
        EXPECT_EQ(InstTraceText_Row(m_Layout, m_Refs, {0, 3, 0}, 4), QStringLiteral("3   ????????"));
    }
    {
        CSysVarOverride hex(PREF_HEX_BLOCK_SEPARATOR, 4);
        EXPECT_EQ(InstTraceText_Row(m_Layout, m_Refs, {0, 3, 0}, 4), QStringLiteral("3   ????:????"));
    }
    // A breakpoint's icon takes the first two places; the column still ends at its width.
    const QString marked = InstTraceText_Row(m_Layout, m_Refs, {0, 1, 0}, 5);
    EXPECT_TRUE(marked.startsWith(QStringLiteral("  5  "))) << marked.toStdString();
    const QString plain = InstTraceText_Row(m_Layout, m_Refs, {0, 2, 0}, 5);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("4    "))) << plain.toStdString();
    EXPECT_TRUE(InstTraceText_Row(m_Layout, m_Refs, TRIPLE_NONE, 5).isEmpty());
}

// Annotations of a real program: each source line's first instruction carries the line's text,
// and every instruction of one line puts it at the same column.
TEST(InstTraceAnnotationTest, OneColumnPerSourceLineWithLineStartsFromAddr2line)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CDiskSourceDocs docs;
    const std::vector<OBJDUMP_LISTING_LINE> listing =
        ParseObjdumpListing(RunTool(QStringLiteral("arm-none-eabi-objdump"),
                                    {QStringLiteral("-d"), QStringLiteral("--disassemble=f1"), elf}));
    QStringList addresses;
    std::vector<U64> insts;
    for (const OBJDUMP_LISTING_LINE &line : listing) {
        if (line.IsData)
            continue;
        insts.push_back(line.Address);
        addresses << QString::number(line.Address, 16);
    }
    ASSERT_GE(insts.size(), 4u);
    const QStringList located =
        QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"),
                                       QStringList{QStringLiteral("-e"), elf} + addresses))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(located.size(), qsizetype(insts.size()));
    std::map<QString, int> columnOfLine;
    QString previous;
    int starts = 0;
    for (size_t i = 0; i < insts.size(); ++i) {
        const QString where = located[qsizetype(i)].section(QLatin1Char(' '), 0, 0);
        const int column = InstTraceText_CommentColumn(insts[i]);
        const auto [it, inserted] = columnOfLine.emplace(where, column);
        EXPECT_EQ(it->second, column) << where.toStdString();
        if (where != previous) {
            // A line start: the annotation is the line's own text, at the line's column.
            QFile source(where.section(QLatin1Char(':'), 0, -2));
            ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << where.toStdString();
            const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
            const QString expected = lines.value(where.section(QLatin1Char(':'), -1).toInt() - 1).trimmed();
            EXPECT_EQ(InstTraceText_InstComment(insts[i]), expected) << where.toStdString();
            const QString text = InstTraceText_Inst(insts[i]);
            EXPECT_EQ(text.mid(column), expected) << text.toStdString();
            ++starts;
        } else {
            EXPECT_TRUE(InstTraceText_InstComment(insts[i]).isEmpty()) << where.toStdString();
        }
        previous = where;
    }
    EXPECT_GE(starts, 2);
}

} // namespace

} // namespace inst_trace_texts_test
