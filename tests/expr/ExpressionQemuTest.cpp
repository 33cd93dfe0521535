// C expressions evaluated on QEMU mps2-an385 (cm3_demo.elf) and sifive_e (rv32_demo.elf): a corpus
// over the demo's globals halted at `bump`, then the parameters and locals of `accumulate` and
// `scale` halted in them, each equal to what gdb-multiarch prints for `p/x EXPR` on a second QEMU
// of the same program stopped at the same places. The corpus also takes the expressions of the
// file TELVO_EXTRA_EXPR_FILE names, one a line. One QEMU per board for the engine, one for gdb.
// Fails when QEMU, gdb, the program or the core plug-in is missing.

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"

#include "device/Device.h"
#include "device/caches/TargetCaches.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/Expression.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "views/breakpoints/CallStack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <vector>

namespace {

struct EXPR_BOARD
{
    const char *Label;
    const char *QemuBinary;
    QStringList Machine;
    const char *Program; // in TELVO_TARGETS_DIR
    const char *DeviceName;
    int TargetIF;
    U32 CoreId;
    U32 CoreRegCount;        // general registers numbered as DWARF numbers them
    const char *ExprProgram; // the expression fixture built for the board, in TELVO_TARGETS_DIR
};

void PrintTo(const EXPR_BOARD &board, std::ostream *out)
{
    *out << board.Label;
}

// One expression as this evaluator reads it and as gdb reads it (they differ only where gdb
// quotes a file name).
struct CASE
{
    QString Ours;
    QString Gdb;
};

std::vector<CASE> CorpusAtBump()
{
    static const char *const kSame[] = {
        // Globals, members, elements and pointers.
        "g_counter", "g_magic", "g_sensor.id", "g_sensor.offset", "g_sensor.samples[2]",
        "g_sensor.samples[g_counter & 3]", "&g_sensor", "&g_sensor.samples[1]", "g_sensor.name",
        "*g_sensor.name", "g_sensor.name[1]", "g_list->value", "g_list->next->value",
        "g_list->next->next->value", "(*g_list).value", "g_node_a.next->value", "g_matrix[1][2]",
        "g_matrix[2][3]", "*g_cell", "g_cell[1]", "g_word.half[1]", "g_word.byte[3]", "g_outer.tag",
        "g_outer.pos.y", "g_outer.raw.u32", "g_outer.as_int", "g_outer.stamp", "g_bits.mid", "g_bits.high",
        "g_bits.wide + 1", "g_colour", "g_outer.hue", "g_flag", "g_i8",
        // sizeof and casts.
        "sizeof(g_sensor)", "sizeof(struct sensor)", "sizeof(g_matrix)", "sizeof(int)", "sizeof(g_u64)",
        "(unsigned char)g_magic", "(short)g_magic", "(int)g_i8", "(unsigned int)g_i8", "(char)g_outer.pos.x",
        "((struct node *)g_list)->next->value", "(unsigned long long)g_magic",
        // Arithmetic with promotions, comparisons and bit operations.
        "g_i8 + 1", "g_i8 * 3", "g_i8 / 2", "g_i8 % 3", "g_i8 >> 1", "-g_i8", "g_magic >> 4", "g_magic << 4",
        "g_magic & 0xFF", "g_magic | 0x10", "g_magic ^ g_counter", "~g_magic", "!g_counter", "-g_counter",
        "g_counter == 0", "g_magic > g_counter", "g_i8 < 0", "g_i8 < 0u", "g_sensor.offset * g_sensor.id",
        "g_colour == COLOUR_BLUE", "COLOUR_BLUE + 1", "g_matrix[0][1] - g_matrix[2][3]", "1 + 2 * 3 - 4",
        "(g_magic >> 8) & 0xFF", "g_sensor.samples[1] * 1000000000", "-1", "7 / -2", "-7 % 2", "1 << 31",
        // Unsigned 64-bit values, 64-bit shifts and masks, pointer scaling, short-circuit logic.
        "0xFFFFFFFFFFFFFFFF / 3", "0x8000000000000000 > 1", "g_u64 / 3", "g_u64 > 1", "g_u64 % 1000",
        "g_u64 >> 40", "g_u64 << 4", "g_u64 & 0xFFFF00000000", "g_u64 | 0x100000000", "g_u64 ^ g_outer.stamp",
        "g_list + 1", "&g_list + 1", "g_cell + -1", "g_cell - 2", "g_node_c.next && g_node_c.next->value",
        "g_node_c.next || g_counter", "g_list && g_list->value",
        // Literals typed as C types them, and conversions between integer and floating values.
        "010", "0x10", "4294967295", "2147483648", "0xFFFFFFFF", "1u - 2", "10 - 20", "0x7FFFFFFF + 1",
        "g_i8 / 2u", "(long long)g_i8", "(unsigned char)300", "(int)2.75", "(int)-2.75", "1.5 * 2 > 2",
        "g_double * 4 < 0", "(int)(g_double * 4)", "g_cell[-1]", "*(g_cell - 1)",
        "&g_matrix[1][2] - &g_matrix[0][0]", "-1 > 0u", "(g_u64 >> 32) == 0xFEDCBA98", "g_flag + 1"};
    std::vector<CASE> cases;
    for (const char *text : kSame)
        cases.push_back({QString::fromUtf8(text), QString::fromUtf8(text)});
    cases.push_back({"demo_types.c::s_file_static", "'demo_types.c'::s_file_static"});
    if (const QByteArray extra = qgetenv("TELVO_EXTRA_EXPR_FILE"); !extra.isEmpty()) {
        QFile file(QString::fromLocal8Bit(extra));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << extra.toStdString();
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                cases.push_back({QString::fromUtf8(line.trimmed()), QString::fromUtf8(line.trimmed())});
    }
    return cases;
}

const char *const kAtAccumulate[] = {"s",        "v", "sum", "s->id", "s->samples[v & 3]", "s->offset + v",
                                     "v * 2 + 1"};
const char *const kAtScale[] = {"x", "y", "r", "x * y", "x > y", "y - x"};

// gdb's print/x of each text behind a numbered marker that MarkedValues finds again.
template <typename TEXTS> void AppendPrints(QStringList &commands, int &marker, const TEXTS &texts)
{
    for (const auto &text : texts)
        commands << QStringLiteral("echo @@%1@@").arg(marker++) << QStringLiteral("p/x %1").arg(text);
}

// The value gdb printed after a marker, as text ("0x2a"); absent when gdb printed an error.
std::map<int, QString> MarkedValues(const QString &text)
{
    std::map<int, QString> values;
    static const QRegularExpression value(
        QStringLiteral("@@(\\d+)@@\\$\\d+ = (?:\\([^\\n]*?\\) )?(0x[0-9a-f]+)"));
    for (auto it = value.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        values[match.captured(1).toInt()] = match.captured(2);
    }
    return values;
}

// Our value as gdb's p/x writes it: the result's bytes as one number in hexadecimal.
QString OurHex(const CSymbol &value)
{
    const QByteArray bytes = value.GetCurrentBytes();
    U64 size = value.GetByteSize();
    if (size == 0 || size > 8 || U64(bytes.size()) < size)
        return QStringLiteral("<%1 bytes>").arg(bytes.size());
    U64 bits = 0;
    for (int i = int(size) - 1; i >= 0; i--)
        bits = (bits << 8) | U8(bytes[i]);
    if (value.GetBitSize() != 0) {
        bits >>= value.GetBitOffset() % 64;
        bits &= (1ull << value.GetBitSize()) - 1;
    }
    return QStringLiteral("0x%1").arg(bits, 0, 16);
}

class ExpressionsOnQemu : public ::testing::TestWithParam<EXPR_BOARD>
{
protected:
    void SetUp() override
    {
        const EXPR_BOARD &board = GetParam();
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(board.Program);
        QByteArray bytes;
        ASSERT_EQ(QemuEngine_CheckTools(QString::fromUtf8(board.QemuBinary), m_Elf, &bytes), "");
        m_Bump = ElfFunctionAddress(bytes, "bump");
        ASSERT_NE(m_Bump, 0u);
        ASSERT_EQ(ELF_Open(m_Elf), 0);
        CallStack_RegisterFrameContext();
    }
    void TearDown() override
    {
        CCallStack::GetInstance()->Clear();
        FrameContext_RegisterFrameServices(nullptr);
        CDeviceDataManager::GetInstance()->DropAllRequests();
        if (m_Device) {
            m_Device.reset();
            CorePlugin_Deinit();
            CorePlugin_SetPluginDir(QString());
            DrainEvents();
        }
        TargetCaches_InvalidateAll();
        DeviceListeners_SetDataManager(nullptr);
        ELF_Close();
    }

    std::string StartEngine(CHaltedQemu &qemu)
    {
        const EXPR_BOARD &board = GetParam();
        if (!qemu.WaitListening())
            return "QEMU did not start";
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        DeviceListeners_SetDataManager(CDeviceDataManager::GetInstance());
        std::string error = QemuEngine_LoadCore(*m_Device, board.CoreId);
        if (error.empty())
            error =
                QemuEngine_AttachOverIp(*m_Device, m_Listener, qemu.Port(), board.DeviceName, board.TargetIF);
        return error;
    }

    // Halts the engine at `pc` and makes frame 0 of the call stack from the registers read there.
    std::string StopAt(U64 pc)
    {
        std::string error = QemuEngine_RunToBreakpoint(*m_Device, m_Listener, pc);
        if (!error.empty())
            return error;
        TargetCaches_InvalidateAll();
        CCallFrame frame(pc);
        for (U32 reg = 0; reg < GetParam().CoreRegCount; reg++) {
            const int probeIndex = Core::GetProbeRegIndex(reg);
            U64 value = 0;
            if (probeIndex >= 0 && CDeviceDataManager::GetInstance()->ReadReg(U32(probeIndex), &value) >= 0)
                frame.SetRegValue(reg, value);
        }
        CCallStack::GetInstance()->SetFrames({frame}, 0);
        ELF_SetScopeAddr(pc);
        return {};
    }

    // gdb's run of the commands on a second QEMU of the same board and program.
    bool RunOracle(const QStringList &commands, GDB_VIEW *gdb)
    {
        const EXPR_BOARD &board = GetParam();
        CHaltedQemu oracle(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
        return oracle.WaitListening() && RunGdb(m_Elf, oracle.Port(), QString(), commands, gdb);
    }

    QString m_Elf;
    U64 m_Bump = 0;
    CQemuEngineListener m_Listener;
    std::unique_ptr<CDevice> m_Device;
};

} // namespace

TEST_P(ExpressionsOnQemu, CorpusAndFrameLocalsEqualGdb)
{
    const EXPR_BOARD &board = GetParam();
    const std::vector<CASE> corpus = CorpusAtBump();

    // The oracle, all values in one gdb run: the corpus at bump, then the two functions halted
    // behind their prologues (gdb names the addresses it stops at).
    QStringList commands = {QStringLiteral("break *0x%1").arg(m_Bump, 0, 16), "continue"};
    int marker = 0;
    for (const CASE &c : corpus)
        commands << QStringLiteral("echo @@%1@@").arg(marker++) << QStringLiteral("p/x %1").arg(c.Gdb);
    commands << "echo @@DIV@@"
             << "p/x g_counter / 0";
    commands << "break accumulate"
             << "continue";
    AppendPrints(commands, marker, kAtAccumulate);
    commands << "break scale"
             << "continue";
    AppendPrints(commands, marker, kAtScale);
    commands << "kill";
    GDB_VIEW gdb;
    ASSERT_TRUE(RunOracle(commands, &gdb)) << gdb.Text.toStdString();
    const std::map<int, QString> expected = MarkedValues(gdb.Text);
    ASSERT_TRUE(gdb.Text.contains(QStringLiteral("Division by zero"))) << gdb.Text.toStdString();
    static const QRegularExpression stop(QStringLiteral("Breakpoint (\\d+) at (0x[0-9a-f]+)"));
    std::map<int, U64> breakpoints;
    for (auto it = stop.globalMatch(gdb.Text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        breakpoints[match.captured(1).toInt()] = match.captured(2).toULongLong(nullptr, 16);
    }
    ASSERT_EQ(breakpoints.size(), 3u) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
    ASSERT_EQ(StartEngine(target), "");
    ASSERT_EQ(StopAt(m_Bump), "");
    auto check = [&](int index, const QString &text) {
        CExpression expression(text);
        const int code = expression.Evaluate(CSrcLoc());
        const auto theirs = expected.find(index);
        ASSERT_NE(theirs, expected.end()) << "gdb has no value for " << text.toStdString();
        ASSERT_GE(code, 0) << text.toStdString() << ": " << expression.GetErrorText().toStdString();
        EXPECT_EQ(OurHex(expression.GetValue()).toStdString(), theirs->second.toStdString())
            << text.toStdString();
    };
    int index = 0;
    for (const CASE &c : corpus)
        check(index++, c.Ours);

    // Division by zero is an error with its own text, as in gdb.
    CExpression divide(QStringLiteral("g_counter / 0"));
    EXPECT_EQ(divide.Evaluate(CSrcLoc()), EXPR_EVAL_FAILED);
    EXPECT_EQ(divide.GetErrorText().toStdString(),
              "Error evaluating operator / : right operand has invalid value 0 (0x0)");

    ASSERT_EQ(StopAt(breakpoints[2]), "");
    for (const char *text : kAtAccumulate)
        check(index++, QString::fromUtf8(text));
    ASSERT_EQ(StopAt(breakpoints[3]), "");
    for (const char *text : kAtScale)
        check(index++, QString::fromUtf8(text));
    EXPECT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
}

namespace {

// The expression fixture's globals, halted at expr_stop: casts (to typedefs, structures and
// enumerations, before prefix operators, chained), sizeof of every spelling, enumerations of
// both signs, the three chars, signed and unsigned bit fields, long double, arrays of arrays
// and function pointers.
const char *const kFixtureGlobals[] = {
    // sizeof in every C spelling, and sizeof(type) followed by an operator.
    "sizeof(int) - 1",
    "sizeof(long) + 1",
    "sizeof(int) * 2",
    "sizeof(unsigned)",
    "sizeof(signed)",
    "sizeof(void *)",
    "sizeof(char *)",
    "sizeof(long int)",
    "sizeof(unsigned long long int)",
    "sizeof(long long)",
    "sizeof(short int)",
    "sizeof(unsigned char)",
    "sizeof(signed char)",
    "sizeof(long double)",
    "sizeof(double)",
    "sizeof(float)",
    "sizeof(u8_t)",
    "sizeof(level_t)",
    "sizeof(struct pair)",
    "sizeof(struct holder)",
    "sizeof(struct bits)",
    "sizeof(enum sign_mix)",
    "sizeof(enum tiny)",
    "sizeof(run_mode_t)",
    "sizeof(binop_t)",
    "sizeof(g_grid)",
    "sizeof(g_grid[1])",
    "sizeof(g_cube)",
    "sizeof(g_cube[1])",
    "sizeof(g_cube[1][0])",
    "sizeof(g_ops)",
    "sizeof(g_tiny)",
    "sizeof(g_ldouble)",
    "sizeof(g_row) / sizeof(g_row[0])",
    "sizeof(int) == 4",
    // Casts to basic types, typedefs, structures and enumerations, before prefix operators and
    // chained.
    "(unsigned)g_s32",
    "(unsigned)-1",
    "(signed)g_u32",
    "(u8_t)-1",
    "(u8_t)g_u16",
    "(s8_t)g_u8",
    "(s8_t)-1 + 0",
    "(level_t)-7",
    "(int)(short)g_s32",
    "(int)(char)g_s32",
    "(int)(signed char)g_s32",
    "(unsigned)(unsigned char)g_s32",
    "(long long)(int)g_u32",
    "(unsigned long long)(s8_t)g_u8",
    "*(u32_t *)&g_s32",
    "*(u8_t *)&g_u16",
    "*(u16_t *)&g_u32",
    "*(s8_t *)&g_u8 + 0",
    "((struct pair *)&g_pairs[1])->b",
    "((struct pair *)g_pair_ptr)[2].a",
    "(int)~g_u8",
    "(u8_t)~g_u8",
    "(int)!g_u8",
    "(short)-g_u16",
    "(enum sign_mix)-1 == NEG_B",
    "(enum positive)2 == POS_TWO",
    "(int)(enum sign_mix)-5",
    "(run_mode_t)3 == MODE_ON",
    "(long)g_s64",
    "(unsigned long)g_s64",
    // Enumerations: constants alone, negative ones compared as signed, arithmetic.
    "NEG_A",
    "NEG_B",
    "POS_D",
    "POS_BIG",
    "MODE_MAX",
    "TINY_LOW",
    "NEG_A < NEG_C",
    "NEG_B < POS_D",
    "NEG_A + 1",
    "NEG_A * 2",
    "NEG_A / 2",
    "g_sm",
    "g_sm == NEG_A",
    "g_sm < 0",
    "g_sm + 10",
    "g_sm2 - g_sm",
    "g_pos",
    "g_pos > 100",
    "g_mode",
    "g_tiny",
    "g_tiny < 0",
    "g_tiny + 0",
    "g_holder.sm",
    "g_holder.sm < NEG_C",
    // Plain, signed and unsigned chars, and the typedefs over them.
    "g_char",
    "g_char + 0",
    "(char)200 + 0",
    "(char)-1 > 0",
    "g_char > 127",
    "g_schar",
    "g_schar + 0",
    "g_schar < 0",
    "g_uchar + 0",
    "g_s8",
    "g_s8 + 0",
    "g_s8 < 0",
    "g_u8 + 1",
    "(signed char)200 + 0",
    "(unsigned char)-56",
    "g_holder.raw[3]",
    "g_holder.raw[2] + g_holder.raw[3]",
    "g_cube[1][0][2]",
    "g_cube[0][1][0] + 0",
    "g_cube[1][1][2] < 0",
    // Bit fields of both signs.
    "g_bits.neg + 0",
    "g_bits.neg < 0",
    "g_bits.pos",
    "g_bits.pos + 0",
    "g_bits.plain + 0",
    "g_bits.wide",
    "g_bits.tiny + 0",
    "g_bits.flag",
    "g_bits.neg * g_bits.pos",
    "-g_bits.neg",
    "g_bits.neg >> 1",
    // Floating values, long double included, converted to integers (never undefined).
    "(int)g_double",
    "(int)g_ldouble",
    "(int)(g_ldouble * 4)",
    "(long long)g_float",
    "g_ldouble > 2",
    "g_ldouble == 2.5",
    "(int)g_dneg",
    "(unsigned char)g_dneg",
    "(short)g_dneg",
    "(int)(g_float + g_double)",
    // Typedefs of typedefs, 64-bit values, arrays of arrays and pointers to arrays.
    "g_level",
    "g_level + 1",
    "g_holder.level",
    "g_s64",
    "g_s64 / 1000",
    "g_u64 >> 60",
    "g_long",
    "g_ulong",
    "g_grid[2][3]",
    "g_grid[1][0] + g_grid[0][3]",
    "*g_grid[1]",
    "**g_grid",
    "*(g_grid[2] + 1)",
    "&g_grid[1]",
    "&g_grid + 1",
    "&g_grid[1] + 1",
    "&g_row + 1",
    "&g_cube[1]",
    "&g_cube + 1",
    "g_row[3]",
    "g_row[3] + 1",
    "g_int_ptr[1]",
    "g_int_ptr[-1]",
    "*g_int_ptr",
    "&g_int_array[3] - g_int_ptr",
    "g_pair_ptr[1].b",
    "g_pair_ptr->a",
    "(g_pair_ptr + 2)->b",
    "g_holder.next->b",
    "g_holder.p.b",
    // Function pointers.
    "g_op",
    "g_ops[1]",
    "g_op_raw",
    "g_op != g_op_raw",
};

// Locals of expr_locals, halted on the line that calls expr_stop.
const char *const kFixtureLocals[] = {
    "l_char",
    "l_char + 0",
    "l_char > 127",
    "l_s8",
    "l_s8 + 0",
    "l_s8 < 0",
    "(u8_t)l_s8",
    "l_u16",
    "l_u16 + 1",
    "(short)l_u16",
    "l_level",
    "l_level * 2",
    "(unsigned)l_level",
    "l_sm",
    "l_sm < NEG_C",
    "l_sm == NEG_B",
    "l_bits.neg + 0",
    "l_bits.pos",
    "l_bits.plain + 0",
    "l_bits.wide",
    "l_bits.tiny",
    "l_bits.tiny + 0",
    "l_bits.tiny < 0",
    "l_bits.flag",
    "l_grid[1][2]",
    "l_grid[0][0] + l_grid[1][1]",
    "*l_grid[1]",
    "sizeof(l_grid)",
    "sizeof(l_grid[0])",
    "&l_grid + 1",
    "(int)l_double",
    "(int)(l_double * 3)",
    "l_double < 0",
    "l_op",
    "l_pair.a",
    "l_pair.b + 0",
    "(int)(char)l_pair.b",
    "sizeof(l_pair)",
    "*(u16_t *)&l_u16",
    "seed",
    "seed + 1",
};

} // namespace

// The expression fixture on the same two boards: each row's value equals gdb's print/x of it on
// a second QEMU, globals halted at expr_stop, locals on expr_locals's call of it.
TEST_P(ExpressionsOnQemu, FixtureExpressionsEqualGdb)
{
    const EXPR_BOARD &board = GetParam();
    ELF_Close();
    m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(board.ExprProgram);
    QByteArray bytes;
    ASSERT_EQ(QemuEngine_CheckTools(QString::fromUtf8(board.QemuBinary), m_Elf, &bytes), "");
    const U64 stop = ElfFunctionAddress(bytes, "expr_stop");
    ASSERT_NE(stop, 0u);
    ASSERT_EQ(ELF_Open(m_Elf), 0);
    // The type sizes of the loaded core, as the application registers them at start-up.
    CoreModelLink_Register();

    QStringList commands = {QStringLiteral("break *0x%1").arg(stop, 0, 16), "continue"};
    int marker = 0;
    AppendPrints(commands, marker, kFixtureGlobals);
    // The line of expr_locals that calls expr_stop, with every local set; expr_stop is called
    // from elsewhere too before the loop comes back there.
    commands << "delete 1"
             << "break expr_program.c:111"
             << "continue";
    AppendPrints(commands, marker, kFixtureLocals);
    commands << "kill";
    GDB_VIEW gdb;
    ASSERT_TRUE(RunOracle(commands, &gdb)) << gdb.Text.toStdString();
    const std::map<int, QString> expected = MarkedValues(gdb.Text);
    static const QRegularExpression stopAt(QStringLiteral("Breakpoint 2 at (0x[0-9a-f]+)"));
    const QRegularExpressionMatch line = stopAt.match(gdb.Text);
    ASSERT_TRUE(line.hasMatch()) << gdb.Text.toStdString();

    CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
    ASSERT_EQ(StartEngine(target), "");
    ASSERT_EQ(StopAt(stop), "");
    int index = 0;
    auto check = [&](const char *text) {
        const int row = index++;
        const auto theirs = expected.find(row);
        ASSERT_NE(theirs, expected.end()) << "gdb has no value for " << text;
        CExpression expression(QString::fromUtf8(text));
        const int code = expression.Evaluate(CSrcLoc());
        ASSERT_GE(code, 0) << text << ": " << expression.GetErrorText().toStdString();
        EXPECT_EQ(OurHex(expression.GetValue()).toStdString(), theirs->second.toStdString()) << text;
    };
    for (const char *text : kFixtureGlobals)
        check(text);
    ASSERT_EQ(StopAt(line.captured(1).toULongLong(nullptr, 16)), "");
    for (const char *text : kFixtureLocals)
        check(text);
    EXPECT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
}

namespace {

// Name lookup at the fixture's stops: blocks inside a function, statics of two functions, a file
// static and another file's global of the same name. Each stop is a source line as gdb breaks
// on it; the expressions are the same text for both, but for the quoted file names gdb wants.
struct SCOPE_STOP
{
    const char *Line; // gdb's location
    std::vector<CASE> Cases;
};

std::vector<SCOPE_STOP> ScopeStops()
{
    const auto same = [](std::initializer_list<const char *> texts) {
        std::vector<CASE> cases;
        for (const char *text : texts)
            cases.push_back({QString::fromUtf8(text), QString::fromUtf8(text)});
        return cases;
    };
    std::vector<CASE> innermost = same({"level", "s_count", "scope_counter::s_count", "scope_blocks::s_count",
                                        "g_shadow", "level + s_count"});
    innermost.push_back({"expr_scopes.c::g_shadow", "'expr_scopes.c'::g_shadow"});
    innermost.push_back({"expr_program.c::g_shadow", "'expr_program.c'::g_shadow"});
    std::vector<CASE> otherFile = same({"g_shadow", "g_shadow + 1"});
    otherFile.push_back({"expr_program.c::g_shadow", "'expr_program.c'::g_shadow"});
    return {
        {"expr_program.c:140", innermost},
        {"expr_program.c:142", same({"level", "level * 2", "s_count"})},
        {"expr_program.c:144", same({"level", "s_count", "scope_counter::s_count"})},
        {"expr_program.c:127", same({"level", "s_count", "scope_blocks::s_count", "g_shadow"})},
        {"expr_scopes.c:10", otherFile},
    };
}

} // namespace

// Names resolve as gdb resolves them at the same stop, at -O0 and -O2: the innermost block that
// holds the PC first, then the function, the current file's statics, the globals; a scope
// prefix names another function's static or a file's variable. A local of another function
// that the prefix names is never read from the selected frame.
TEST_P(ExpressionsOnQemu, NameLookupByBlockAndFileEqualsGdb)
{
    const EXPR_BOARD &board = GetParam();
    const std::vector<SCOPE_STOP> stops = ScopeStops();
    QString program = QString::fromUtf8(board.ExprProgram);
    for (const QString &variant :
         {program, program.replace(QStringLiteral(".elf"), QStringLiteral("-O2.elf"))}) {
        SCOPED_TRACE(variant.toStdString());
        ELF_Close();
        m_Elf = QStringLiteral(TELVO_TARGETS_DIR "/") + variant;
        QByteArray bytes;
        ASSERT_EQ(QemuEngine_CheckTools(QString::fromUtf8(board.QemuBinary), m_Elf, &bytes), "");
        ASSERT_EQ(ELF_Open(m_Elf), 0);
        CoreModelLink_Register();

        QStringList commands;
        int marker = 0;
        for (const SCOPE_STOP &stop : stops) {
            commands << QStringLiteral("break %1").arg(QString::fromUtf8(stop.Line)) << "continue";
            for (const CASE &c : stop.Cases)
                commands << QStringLiteral("echo @@%1@@").arg(marker++)
                         << QStringLiteral("p/x %1").arg(c.Gdb);
        }
        commands << "kill";
        GDB_VIEW gdb;
        ASSERT_TRUE(RunOracle(commands, &gdb)) << gdb.Text.toStdString();
        const std::map<int, QString> expected = MarkedValues(gdb.Text);
        static const QRegularExpression breakpoint(QStringLiteral("Breakpoint (\\d+) at (0x[0-9a-f]+)"));
        std::map<int, U64> addresses;
        for (auto it = breakpoint.globalMatch(gdb.Text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            addresses[match.captured(1).toInt()] = match.captured(2).toULongLong(nullptr, 16);
        }
        ASSERT_EQ(addresses.size(), stops.size()) << gdb.Text.toStdString();

        CHaltedQemu target(QString::fromUtf8(board.QemuBinary), board.Machine, m_Elf);
        ASSERT_EQ(StartEngine(target), "");
        int index = 0;
        for (size_t s = 0; s < stops.size(); ++s) {
            ASSERT_EQ(StopAt(addresses[int(s) + 1]), "") << stops[s].Line;
            for (const CASE &c : stops[s].Cases) {
                const int row = index++;
                const auto theirs = expected.find(row);
                ASSERT_NE(theirs, expected.end()) << "gdb has no value for " << c.Gdb.toStdString();
                CExpression expression(c.Ours);
                const int code = expression.Evaluate(CSrcLoc());
                ASSERT_GE(code, 0) << stops[s].Line << ": " << c.Ours.toStdString() << ": "
                                   << expression.GetErrorText().toStdString();
                EXPECT_EQ(OurHex(expression.GetValue()).toStdString(), theirs->second.toStdString())
                    << stops[s].Line << ": " << c.Ours.toStdString();
            }
            if (QString::fromUtf8(stops[s].Line) == QStringLiteral("expr_program.c:127")) {
                // scope_blocks's own level lives in its frame, not in scope_counter's.
                CExpression other(QStringLiteral("scope_blocks::level"));
                EXPECT_LT(other.Evaluate(CSrcLoc()), 0) << OurHex(other.GetValue()).toStdString();
                EXPECT_FALSE(other.GetErrorText().isEmpty());
            }
        }
        EXPECT_EQ(QemuEngine_Detach(*m_Device, m_Listener), "");
        m_Device.reset();
        CorePlugin_Deinit();
        DrainEvents();
        TargetCaches_InvalidateAll();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ExpressionsOnQemu,
    ::testing::Values(EXPR_BOARD{"mps2_an385", "qemu-system-arm",
                                 QStringList{"-M", "mps2-an385", "-cpu", "cortex-m3"}, "cm3_demo.elf",
                                 "MPS2-AN385", 1, 0x030000FF, 16, "expr-program-cm3.elf"},
                      EXPR_BOARD{"sifive_e", "qemu-system-riscv32",
                                 QStringList{"-M", "sifive_e", "-bios", "none"}, "rv32_demo.elf", "FE310", 0,
                                 0x13FFFFFF, 32, "expr-program-rv32.elf"}));
