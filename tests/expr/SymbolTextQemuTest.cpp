// Children, texts and typed-in values of symbol values on QEMU mps2-an385 with the demo firmware
// halted at `bump`, against gdb-multiarch on a second QEMU of the same program stopped at the same
// instruction: the expression path of each child is a C expression gdb reads, and gdb's address,
// size and value of it equal the child's; value texts of enums, pointers to globals, function
// pointers and unterminated char arrays; the tool tip of a global; typed-in values written
// through the data manager and read back by gdb, a text longer than a char array never reaching
// the next global; a register name resolved to the register and its value. One QEMU serves the
// suite; the last case detaches the engine. Fails when QEMU,
// gdb, the program or the ARM core plug-in is missing.

#include "QemuEngineSession.h"

#include "device/plugins/CorePluginHost.h"
#include "device/Device.h"
#include "expr/DeviceDataManager.h"
#include "expr/ExprServices.h"
#include "expr/Symbol.h"
#include "foundation/NumberFormat.h"
#include "foundation/ValueFormat.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

namespace {

// A child reached from a global by steps: "m:name" a member by name, "i:N" element or target N,
// "s:N" sub-array N of a multi-dimensional array. Path is the expression path it must have
// (gdb reads it); Gdb, when given, is what gdb is asked instead (a path gdb cannot read).
struct CHILD_CASE
{
    const char *Root;
    std::vector<const char *> Steps;
    const char *Path;
    const char *Gdb;
};

const CHILD_CASE kChildCases[] = {
    {"g_outer", {"m:pos", "m:y"}, "((g_outer).pos).y", nullptr},
    {"g_outer", {"m:stamp"}, "(g_outer).stamp", nullptr},
    {"g_outer", {"m:as_int"}, nullptr, "g_outer.as_int"},
    {"g_matrix", {"i:6"}, "g_matrix[1][2]", nullptr},
    {"g_matrix", {"s:2", "i:3"}, "g_matrix[2][3]", nullptr},
    {"g_sensor", {"m:samples", "i:3"}, "(g_sensor).samples[3]", nullptr},
    {"g_sensor", {"m:offset"}, "(g_sensor).offset", nullptr},
    {"g_word", {"m:half", "i:1"}, "(g_word).half[1]", nullptr},
    {"g_list", {"i:0", "m:next", "i:0", "m:value"}, "((g_list)->next)->value", nullptr},
    {"g_list", {"i:0", "m:next", "i:0", "m:next"}, "((g_list)->next)->next", nullptr},
    {"g_list", {"i:1", "m:value"}, "(g_list[1]).value", nullptr},
    {"g_cell", {"i:0"}, "g_cell[0]", nullptr},
    {"g_cell", {"i:1"}, "g_cell[1]", nullptr},
    {"g_bits", {"m:sign"}, "(g_bits).sign", nullptr},
};

// gdb's answers by key: the text after "@@key@@" up to the next key, "$N = " taken off.
QMap<QString, QString> GdbAnswers(const QString &text)
{
    QMap<QString, QString> answers;
    static const QRegularExpression marker(QStringLiteral("@@([^@\\n]+)@@"));
    QRegularExpressionMatchIterator it = marker.globalMatch(text);
    QRegularExpressionMatch previous;
    auto take = [&](const QRegularExpressionMatch &match, qsizetype end) {
        QString answer = text.mid(match.capturedEnd(), end - match.capturedEnd()).trimmed();
        answer.remove(QRegularExpression(QStringLiteral("^\\$\\d+ = ")));
        answers.insert(match.captured(1), answer);
    };
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (previous.hasMatch())
            take(previous, match.capturedStart());
        previous = match;
    }
    if (previous.hasMatch())
        take(previous, text.size());
    return answers;
}

// The bytes of gdb's "x/Nxb" lines.
std::vector<U64> XBytes(const QString &answer)
{
    std::vector<U64> bytes;
    for (const QString &line : answer.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QStringLiteral(":\t"));
        if (colon < 0)
            continue;
        for (const QString &word :
             line.mid(colon + 1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            bytes.push_back(word.toULongLong(nullptr, 16));
    }
    return bytes;
}

QStringList Ask(const QString &key, const QString &command)
{
    return {QStringLiteral("echo @@%1@@").arg(key), command};
}

class SymbolTextQemu : public ::testing::Test
{
protected:
    struct SUITE
    {
        std::string Error;
        QString Elf;
        U64 Bump = 0;
        QMap<QString, QString> Gdb; // the oracle's answers at bump
        CQemuEngineSession Engine;
    };
    static inline SUITE *s_Suite = nullptr;

    static QStringList OracleCommands()
    {
        QStringList commands;
        for (size_t i = 0; i < std::size(kChildCases); i++) {
            const CHILD_CASE &c = kChildCases[i];
            const QString expression = QString::fromLatin1(c.Gdb ? c.Gdb : c.Path);
            commands << Ask(QStringLiteral("addr%1").arg(i), QStringLiteral("p/x &(%1)").arg(expression))
                     << Ask(QStringLiteral("size%1").arg(i), QStringLiteral("p sizeof(%1)").arg(expression))
                     << Ask(QStringLiteral("value%1").arg(i), QStringLiteral("p/x %1").arg(expression));
        }
        for (const char *name : {"g_colour", "g_list", "g_scale_fn", "g_tag", "g_counter", "g_i8",
                                 "g_bits.low", "g_bits.mid", "g_bits.high"}) {
            commands << Ask(QStringLiteral("p %1").arg(name), QStringLiteral("p %1").arg(name))
                     << Ask(QStringLiteral("p/x %1").arg(name), QStringLiteral("p/x %1").arg(name))
                     << Ask(QStringLiteral("p/d %1").arg(name), QStringLiteral("p/d %1").arg(name))
                     << Ask(QStringLiteral("ptype %1").arg(name), QStringLiteral("ptype %1").arg(name))
                     << Ask(QStringLiteral("&%1").arg(name), QStringLiteral("p/x &%1").arg(name));
        }
        commands << Ask("pc", "p/x $pc") << Ask("scale", "p/x &scale")
                 << Ask("after label", "x/8xb ((char *)&g_label) + 8")
                 << Ask("bits unit 2", "x/4xb ((char *)&g_bits) + 4") << "kill";
        return commands;
    }

    static std::string Prepare(SUITE &suite)
    {
        QByteArray elfBytes;
        suite.Elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
        if (std::string error =
                QemuEngine_CheckTools(QStringLiteral("qemu-system-arm"), suite.Elf, &elfBytes);
            !error.empty())
            return error;
        suite.Bump = ElfFunctionAddress(elfBytes, "bump");
        if (suite.Bump == 0)
            return "no bump in cm3_demo.elf";
        GDB_VIEW gdb;
        if (!RunGdbOracle(suite.Elf, QStringLiteral("*0x%1").arg(suite.Bump, 0, 16), OracleCommands(), &gdb))
            return "gdb did not run:\n" + gdb.Text.toStdString();
        suite.Gdb = GdbAnswers(gdb.Text);
        if (ELF_Open(suite.Elf) != 0)
            return "cm3_demo.elf does not open";

        return suite.Engine.StartOnMps2An385(suite.Elf, suite.Bump);
    }

    static void SetUpTestSuite()
    {
        s_Suite = new SUITE;
        s_Suite->Error = Prepare(*s_Suite);
    }
    static void TearDownTestSuite()
    {
        delete s_Suite;
        s_Suite = nullptr;
        ELF_Close();
    }
    void SetUp() override { ASSERT_EQ(s_Suite->Error, ""); }
    void TearDown() override { m_Owners.clear(); }

    QString Gdb(const QString &key) const { return s_Suite->Gdb.value(key); }
    U64 GdbNumber(const QString &key) const
    {
        const QString text = Gdb(key).section(QLatin1Char(' '), -1); // "(int *) 0x20" -> "0x20"
        return text.toULongLong(nullptr, 0);
    }

    // A global with its current value read, kept alive by the fixture.
    CSymbol &Global(const char *name)
    {
        ELF_SYM_HANDLE found = 0;
        for (ELF_SYM_HANDLE handle : ELF_GetGlobalVariables())
            if (ELF_GetSymName(handle) == QLatin1String(name))
                found = handle;
        return Keep(CSymbol(found));
    }
    // A copy kept alive, its value read from the target.
    CSymbol &Keep(const CSymbol &symbol)
    {
        m_Owners.push_back(std::make_unique<CSymbol>(symbol));
        CSymbol &kept = *m_Owners.back();
        kept.SetValueData(kept.ReadValueData());
        return kept;
    }

    std::vector<std::unique_ptr<CSymbol>> m_Owners;
};

} // namespace

TEST_F(SymbolTextQemu, ChildrenAreWhereGdbFindsTheirPaths)
{
    for (size_t i = 0; i < std::size(kChildCases); i++) {
        const CHILD_CASE &c = kChildCases[i];
        CSymbol *symbol = &Global(c.Root);
        for (const char *step : c.Steps) {
            const QString text = QString::fromLatin1(step);
            const QString argument = text.mid(2);
            if (text.startsWith(QLatin1String("m:")))
                symbol = &Keep(symbol->FindMember(argument));
            else
                symbol = &Keep(symbol->GetChild(argument.toUInt(), text.startsWith(QLatin1String("i:"))));
            ASSERT_TRUE(symbol->IsValid()) << c.Root << " " << step;
        }
        if (c.Path) {
            EXPECT_EQ(symbol->GetExpression(), QLatin1String(c.Path)) << c.Root;
        }
        const std::string label = c.Gdb ? c.Gdb : c.Path;
        EXPECT_EQ(symbol->GetAddress(), GdbNumber(QStringLiteral("addr%1").arg(i))) << label;
        if (symbol->GetBitSize() == 0) {
            EXPECT_EQ(symbol->GetByteSize(), GdbNumber(QStringLiteral("size%1").arg(i))) << label;
        }
        bool read = false;
        U64 value = symbol->GetValueU64(&read, true);
        EXPECT_TRUE(read) << label;
        U64 expected = GdbNumber(QStringLiteral("value%1").arg(i));
        // gdb widens a signed value to its own type's size; the value here is its bytes.
        const U64 bits = symbol->GetBitSize() ? symbol->GetBitSize() : symbol->GetByteSize() * 8;
        if (bits < 64) {
            expected &= (1ull << bits) - 1;
            value &= (1ull << bits) - 1;
        }
        EXPECT_EQ(value, expected) << label;
    }
}

TEST_F(SymbolTextQemu, ValueTextsOfEnumsPointersAndText)
{
    // "COLOUR_BLUE" and 40 -> "COLOUR_BLUE (40)"
    CSymbol &colour = Global("g_colour");
    EXPECT_EQ(colour.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false),
              Gdb("p g_colour") + QStringLiteral(" (") + Gdb("p/d g_colour") + QLatin1Char(')'));

    // "(struct node *) 0x20000078 <g_node_a>" -> "g_node_a (0x20000078)"
    static const QRegularExpression pointer(QStringLiteral("(0x[0-9a-f]+) <([^>+]+)>"));
    const QRegularExpressionMatch list = pointer.match(Gdb("p g_list"));
    ASSERT_TRUE(list.hasMatch()) << Gdb("p g_list").toStdString();
    const QString listValue = Util::FormatHex(list.captured(1).toULongLong(nullptr, 16), 8, true);
    EXPECT_EQ(Global("g_list").GetValueText(Util::DISPLAY_FORMAT_HEX, true, false, false),
              list.captured(2) + QStringLiteral(" (") + listValue + QLatin1Char(')'));
    CSymbol &function = Global("g_scale_fn");
    const QRegularExpressionMatch scale = pointer.match(Gdb("p g_scale_fn"));
    ASSERT_TRUE(scale.hasMatch()) << Gdb("p g_scale_fn").toStdString();
    EXPECT_EQ(function.GetValueText(Util::DISPLAY_FORMAT_HEX, true, false, false),
              scale.captured(2) + QStringLiteral(" (") +
                  Util::FormatHex(scale.captured(1).toULongLong(nullptr, 16), 8, true) + QLatin1Char(')'));
    EXPECT_EQ(function.GetEditText(Util::DISPLAY_FORMAT_HEX), scale.captured(2));

    // An array filled to its end: gdb's text with "..." for the missing end.
    CSymbol &tag = Global("g_tag");
    QByteArray bytes(int(tag.GetByteSize()), '\0');
    ASSERT_EQ(CDeviceDataManager::GetInstance()->ReadMem(tag.GetAddress(), nullptr, U32(bytes.size()), 0, 0,
                                                         0, reinterpret_cast<U8 *>(bytes.data())),
              bytes.size());
    tag.SetStringText(bytes);
    QString text = Gdb("p g_tag");
    text.chop(1); // the closing quote
    EXPECT_EQ(tag.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false),
              text + QStringLiteral("...\""));
    EXPECT_EQ(QString::fromLatin1(Global("g_label").ReadStringData().constData()), QStringLiteral("probe"));
}

TEST_F(SymbolTextQemu, ToolTipOfAGlobalHoldsItsRows)
{
    CSymbol &counter = Global("g_counter");
    const SYMBOL_TOOLTIP tip = counter.GetToolTipData(true);
    EXPECT_EQ(tip.Title, QStringLiteral("g_counter"));
    const QStringList labels = {"Dec", "Hex", "Location", "Size", "Type", "Scope"};
    ASSERT_EQ(tip.Labels, labels);
    EXPECT_EQ(tip.Texts[0], Util::FormatUInt64(GdbNumber("p/d g_counter"), true));
    EXPECT_EQ(tip.Texts[1].toULongLong(nullptr, 16), GdbNumber("p/x g_counter"));
    EXPECT_EQ(tip.Texts[2], Util::FormatHex(GdbNumber("&g_counter"), 8, false, true));
    EXPECT_EQ(tip.Texts[3], QStringLiteral("4 Bytes"));
    EXPECT_EQ(tip.Texts[4], Gdb("ptype g_counter").section(QStringLiteral("= "), 1));
    EXPECT_FALSE(tip.Texts[5].isEmpty());
    // A char-shown base type adds its character; no scope row unless asked.
    const SYMBOL_TOOLTIP i8 = Global("g_i8").GetToolTipData(false);
    EXPECT_EQ(i8.Labels, QStringList({"Dec", "Hex", "Character", "Location", "Size", "Type"}));
    EXPECT_EQ(i8.Texts[0], Gdb("p/d g_i8"));
    // A show function registered by the GUI receives the same data.
    static SYMBOL_TOOLTIP shown;
    Symbol_SetToolTipShow([](const SYMBOL_TOOLTIP &data) { shown = data; });
    EXPECT_EQ(counter.GetToolTip(true), QString());
    Symbol_SetToolTipShow(nullptr);
    EXPECT_EQ(shown.Labels, labels);
}

// A register name resolves to the register, as the register window names it, and its value is
// read from the target.
TEST_F(SymbolTextQemu, RegisterNamesResolveToTheirValues)
{
    FrameContext_SetRegisterNameQuery([](U32 coreReg) {
        return coreReg == Core::GetStaticInfo().PCRegIndex ? QStringLiteral("PC") : QString();
    });
    ELF_SYM_LOC location;
    U64 size = 0;
    const bool resolved = Expr_ResolveAddress(QStringLiteral("pc"), &location, &size);
    U64 value = 0;
    const bool read = Expr_ResolveValue(QStringLiteral("pc"), &value, &size);
    FrameContext_SetRegisterNameQuery(nullptr);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(location.Pieces[0].Kind, U32(ELF_LOC_REGISTER));
    EXPECT_EQ(location.Pieces[0].Register, U32(Core::GetProbeRegIndex(Core::GetStaticInfo().PCRegIndex)));
    EXPECT_EQ(size, Core::GetStaticInfo().RegSize);
    ASSERT_TRUE(read);
    EXPECT_EQ(value, GdbNumber("pc"));
    // Without a register window there is no register of that name.
    EXPECT_FALSE(Expr_ResolveValue(QStringLiteral("pc"), &value, &size));
}

// The last case: it detaches the engine.
TEST_F(SymbolTextQemu, TypedValuesAreWrittenWithinTheirSymbols)
{
    CDeviceDataManager *manager = CDeviceDataManager::GetInstance();
    const int writesBefore = s_Suite->Engine.Listener->CountOf("WriteMemDone");
    int writes = 0;
    auto write = [&](CSymbol &symbol, const char *text) {
        bool asText = false;
        const QByteArray bytes = symbol.ParseValueText(QString::fromLatin1(text), 0, &asText);
        ASSERT_FALSE(bytes.isEmpty()) << text;
        ASSERT_LE(U64(bytes.size()), symbol.GetByteSize()) << text;
        manager->WriteMem(symbol.GetAddress(), U32(bytes.size()),
                          reinterpret_cast<const U8 *>(bytes.constData()), 0, 0, 0, nullptr);
        writes++;
    };
    write(Global("g_i8"), "-100");
    write(Global("g_label"), "overflowing the array");
    CSymbol &bits = Global("g_bits");
    write(Keep(bits.FindMember(QStringLiteral("low"))), "9");
    ASSERT_TRUE(WaitWithEvents([&] {
        return s_Suite->Engine.Listener->CountOf("WriteMemDone") == writesBefore + writes;
    })) << s_Suite->Engine.Listener->Text();
    // The function pointer takes a function of its own type only.
    bool asText = false;
    const QByteArray scale = Global("g_scale_fn").ParseValueText(QStringLiteral("scale"), 0, &asText);
    QByteArray expected(4, '\0');
    for (int b = 0; b < expected.size(); b++)
        expected[b] = char(GdbNumber("scale") >> (8 * b));
    EXPECT_EQ(scale.toHex().toStdString(), expected.toHex().toStdString());
    EXPECT_TRUE(Global("g_scale_fn").ParseValueText(QStringLiteral("chain_leaf"), 0, &asText).isEmpty());
    ASSERT_EQ(QemuEngine_Detach(*s_Suite->Engine.Device, *s_Suite->Engine.Listener), "");

    GDB_VIEW gdb;
    QStringList commands;
    commands << Ask("i8", "p g_i8") << Ask("label", "x/8xb &g_label")
             << Ask("after label", "x/8xb ((char *)&g_label) + 8") << Ask("low", "p g_bits.low")
             << Ask("mid", "p g_bits.mid") << Ask("high", "p g_bits.high")
             << Ask("bits unit 2", "x/4xb ((char *)&g_bits) + 4") << "detach";
    ASSERT_TRUE(RunGdb(s_Suite->Elf, s_Suite->Engine.Qemu->Port(), QString(), commands, &gdb))
        << gdb.Text.toStdString();
    const QMap<QString, QString> after = GdbAnswers(gdb.Text);
    EXPECT_EQ(after.value("i8").section(QLatin1Char(' '), 0, 0), QStringLiteral("-100"))
        << gdb.Text.toStdString();
    std::vector<U64> label;
    for (char ch : QByteArray("overflow"))
        label.push_back(U8(ch));
    EXPECT_EQ(XBytes(after.value("label")), label) << gdb.Text.toStdString();
    // The next global and the bit field's neighbours are as they were at the first stop.
    EXPECT_EQ(XBytes(after.value("after label")), XBytes(Gdb("after label"))) << gdb.Text.toStdString();
    EXPECT_EQ(XBytes(after.value("after label")).size(), 8u);
    EXPECT_EQ(after.value("low"), QStringLiteral("1"));
    EXPECT_EQ(after.value("mid"), Gdb("p g_bits.mid"));
    EXPECT_EQ(after.value("high"), Gdb("p g_bits.high"));
    EXPECT_EQ(XBytes(after.value("bits unit 2")), XBytes(Gdb("bits unit 2")));
}
