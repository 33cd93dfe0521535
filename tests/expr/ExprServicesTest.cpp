// The expression services over the demo program without a target, against gdb-multiarch reading
// the same program file: source positions of main's loop resolve to the start address gdb's
// `info line` reports and a line without code to nothing; address, range, number and symbol
// texts resolve to their places (a bare number is an address in hexadecimal, and the value of a
// pointer variable is its own address); values held as doubles are formatted by their basic
// type; a global name that two files share is qualified by its file.

#include "expr/ExprServices.h"
#include "common/ChildProcess.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/ValueFormat.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <string>
#include <vector>

namespace {

// The demo source beside the tests of this folder.
const QString kDemoSource = QStringLiteral(TELVO_TEST_DATA_DIR "/../../targets/firmware/demo.c");

// The line of demo.c whose text contains `needle` (the first one), 0 when none.
int DemoLine(const char *needle)
{
    QFile file(kDemoSource);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int line = 0;
    while (!file.atEnd()) {
        line++;
        if (file.readLine().contains(needle))
            return line;
    }
    return 0;
}

class DemoServices : public ::testing::Test
{
protected:
    static inline QMap<QString, QString> s_Gdb;
    static inline std::string s_Error;

    // One gdb run over the program file answers every question of the suite.
    static void SetUpTestSuite()
    {
        s_Gdb.clear();
        if (QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty()) {
            s_Error = "gdb-multiarch is not installed";
            return;
        }
        std::vector<std::string> argv = {"gdb-multiarch", "-q", "-batch", "-nx"};
        QStringList questions;
        for (const char *needle : {"bump();", "total += accumulate", "g_chain_result = chain_outer"})
            questions << QStringLiteral("info line demo.c:%1").arg(DemoLine(needle));
        questions << "p/x &g_counter"
                  << "p/x &g_list"
                  << "p/x &g_sensor.samples[2]"
                  << "p/x &'demo.c'::s_file_static"
                  << "p/x &'demo_types.c'::s_file_static";
        for (const QString &question : questions) {
            argv.insert(argv.end(),
                        {"-ex", "echo @@" + question.toStdString() + "@@", "-ex", question.toStdString()});
        }
        argv.push_back(TELVO_TARGETS_DIR "/cm3_demo.elf");
        const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 60000);
        const QString text = QString::fromStdString(gdb.out + gdb.err);
        static const QRegularExpression answer(QStringLiteral("@@([^@]+)@@(?:\\$\\d+ = )?([^\\n]*)"));
        for (auto it = answer.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            s_Gdb.insert(match.captured(1), match.captured(2).trimmed());
        }
        if (s_Gdb.size() != questions.size())
            s_Error = "gdb's answers are incomplete:\n" + text.toStdString();
    }

    void SetUp() override
    {
        ASSERT_EQ(s_Error, "");
        ASSERT_EQ(ELF_Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")), 0) << "cm3_demo.elf not built";
    }
    void TearDown() override { ELF_Close(); }

    static U64 GdbAddress(const QString &question) { return s_Gdb.value(question).toULongLong(nullptr, 16); }
    // "Line 83 of "demo.c" starts at address 0x1e8 <main+24> and ends at 0x1ec <main+28>."
    static U64 GdbLineStart(int line)
    {
        static const QRegularExpression start(QStringLiteral("starts at address (0x[0-9a-f]+)"));
        const QRegularExpressionMatch match =
            start.match(s_Gdb.value(QStringLiteral("info line demo.c:%1").arg(line)));
        return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : ~0ull;
    }
};

} // namespace

TEST_F(DemoServices, SourcePositionsResolveToGdbsLineStarts)
{
    for (const char *needle : {"bump();", "total += accumulate", "g_chain_result = chain_outer"}) {
        const int line = DemoLine(needle);
        ASSERT_NE(line, 0) << needle;
        ASSERT_NE(GdbLineStart(line), ~0ull) << needle;
        ELF_SYM_LOC location;
        U64 size = 0;
        ASSERT_TRUE(Expr_ResolveAddress(QStringLiteral("demo.c:%1").arg(line), &location, &size)) << needle;
        EXPECT_EQ(location.Count, 1u);
        EXPECT_EQ(location.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
        EXPECT_EQ(location.Pieces[0].Address, GdbLineStart(line)) << needle;
        EXPECT_EQ(size, 4u);
    }
    // A comment line holds no code.
    ELF_SYM_LOC location;
    U64 size = 0;
    const int comment = DemoLine("A four-deep call chain");
    ASSERT_NE(comment, 0);
    EXPECT_FALSE(Expr_ResolveAddress(QStringLiteral("demo.c:%1").arg(comment), &location, &size));
    EXPECT_EQ(location.Count, 0u);
}

TEST_F(DemoServices, TextsResolveToTheirPlaces)
{
    struct CASE
    {
        QString Text;
        bool Resolves;
        U64 Address;
        U64 Size;
    } cases[] = {
        // A bare number is an address in hexadecimal, although the expression 1000 is 1000.
        {"1000", true, 0x1000, 0},
        {"20000000,0x10", true, 0x20000000, 0x10},
        {"1000-10FF", true, 0x1000, 0x100},
        {"g_counter", true, GdbAddress("p/x &g_counter"), 4},
        {"g_list", true, GdbAddress("p/x &g_list"), 4},
        {"", false, 0, 0},
        {"no_such_symbol_here", false, 0, 0},
    };
    for (const CASE &c : cases) {
        ELF_SYM_LOC location;
        U64 size = 99;
        CSymbol symbol;
        EXPECT_EQ(Expr_ResolveAddress(c.Text, &location, &size, &symbol), c.Resolves) << c.Text.toStdString();
        if (!c.Resolves)
            continue;
        ASSERT_EQ(location.Count, 1u) << c.Text.toStdString();
        EXPECT_EQ(location.Pieces[0].Address, c.Address) << c.Text.toStdString();
        EXPECT_EQ(size, c.Size) << c.Text.toStdString();
    }
    CSymbol symbol;
    ELF_SYM_LOC location;
    U64 size = 0;
    ASSERT_TRUE(Expr_ResolveAddress(QStringLiteral("g_counter"), &location, &size, &symbol));
    EXPECT_EQ(symbol.GetName(), QStringLiteral("g_counter"));

    // Only raw places and pointers are pointers; a raw place gets the default word size.
    EXPECT_TRUE(Expr_ResolvePointer(QStringLiteral("g_list"), &location, &size));
    EXPECT_FALSE(Expr_ResolvePointer(QStringLiteral("g_counter"), &location, &size));
    EXPECT_TRUE(Expr_ResolvePointer(QStringLiteral("1000"), &location, &size));
    EXPECT_EQ(size, 4u);

    // The value of a text that designates memory is that memory's address: for a pointer
    // variable its own address, not the address it holds.
    U64 value = 0;
    ASSERT_TRUE(Expr_ResolveValue(QStringLiteral("g_list"), &value, &size));
    EXPECT_EQ(value, GdbAddress("p/x &g_list"));
    ASSERT_TRUE(Expr_ResolveValue(QStringLiteral("1000"), &value, &size));
    EXPECT_EQ(value, 0x1000u);
    EXPECT_FALSE(Expr_ResolveValue(QStringLiteral("no_such_symbol_here"), &value, &size));
}

TEST_F(DemoServices, ValuesHeldAsDoublesAreFormattedByTheirType)
{
    struct CASE
    {
        double Value;
        int Type;
        U32 Size;
        bool Signed;
        int Radix;
        const char *Text;
    } cases[] = {
        {200, 0, 1, false, 10, "200"},      {-2, 0, 1, true, 10, "-2"},
        {-1, 0, 4, true, 16, "0xFFFFFFFF"}, {9223372036854777856.0, 0, 8, false, 16, "0x8000000000000800"},
        {1.5, 11, 4, true, 10, "1.5"},      {-0.75, 12, 8, true, 10, "-0.75"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(Expr_FormatValue(c.Value, c.Type, c.Size, c.Signed, 1, c.Radix, true),
                  QLatin1String(c.Text))
            << c.Value;
}

TEST_F(DemoServices, SharedGlobalNamesAreQualifiedByTheirFile)
{
    const QList<ELF_SYM_HANDLE> statics =
        ELF_FindSymbols(QStringLiteral("s_file_static"), true, false, false, false, false);
    ASSERT_EQ(statics.size(), 2);
    for (ELF_SYM_HANDLE handle : statics) {
        const U64 address = ELF_GetSymAddr(handle, false);
        const char *file = address == GdbAddress("p/x &'demo.c'::s_file_static")         ? "demo.c"
                           : address == GdbAddress("p/x &'demo_types.c'::s_file_static") ? "demo_types.c"
                                                                                         : "?";
        const QString qualified = QString::fromLatin1(file) + QStringLiteral("::s_file_static");
        EXPECT_EQ(Expr_QualifyGlobalName(QStringLiteral("s_file_static"), handle), qualified);
        const CSymbol symbol(handle);
        EXPECT_EQ(symbol.GetExpression(), qualified);
        // The parser reads the qualified name back to the same object.
        EXPECT_EQ(Expr_Evaluate(qualified).GetAddress(), address) << qualified.toStdString();
    }
    EXPECT_EQ(Expr_QualifyGlobalName(QStringLiteral("g_counter"), statics.first()),
              QStringLiteral("g_counter"));
    EXPECT_EQ(Expr_GetQualifiedName(QStringLiteral("g_counter"), CSrcLoc()), QStringLiteral("g_counter"));

    // Seen from a file, the name means that file's static, also at its definition, outside every
    // function, where no enclosing scope tells the candidates apart.
    for (const char *file : {"demo.c", "demo_types.c"}) {
        const I32 fileNo = ELF_GetSrcFileNumber(QLatin1String(file));
        ASSERT_NE(fileNo, 0) << file;
        ASSERT_NE(fileNo, -1) << file;
        QFile source(ELF_GetSrcFilePath(U32(fileNo)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file;
        const QList<QByteArray> lines = source.readAll().split('\n');
        int definition = 0;
        for (int i = 0; i < lines.size() && definition == 0; ++i)
            if (lines[i].contains("static volatile uint32_t s_file_static"))
                definition = i + 1;
        ASSERT_GT(definition, 0) << file;
        EXPECT_EQ(Expr_GetQualifiedName(QStringLiteral("s_file_static"), CSrcLoc(fileNo, definition, 40))
                      .toStdString(),
                  std::string(file) + "::s_file_static");
    }
}
