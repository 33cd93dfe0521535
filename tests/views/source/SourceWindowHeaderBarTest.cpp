// The source window's header bar and status text: the function box lists the shown file's
// functions by name, follows the cursor and the PC (also a PC without a source line), and the
// status text gives the cursor's line and character; in optimised code the PC's inlined
// function is named. readelf, objdump, addr2line and llvm-dwarfdump say which functions a file
// holds, where they start, which addresses have no line and which function is inlined where.

#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/RequiredTools.h"

#include "SourceWindowProgramFixture.h"

#include <QComboBox>
#include <QSignalSpy>

#include <algorithm>

namespace {

using SourceWindowHeaderBarTest = CSourceWindowProgramTest;

const QString kBoardSource = QStringLiteral(TELVO_SOURCE_DIR "/targets/firmware/board_mps2.c");

// A function as the tools place it: its name, file name and the line of its first address.
struct PLACED_FUNCTION
{
    QString Name;
    QString File;
    int Line = 0;
    U64 Start = 0;
};

// Every function of the program with addr2line's file and line of its start.
QList<PLACED_FUNCTION> PlaceFunctions(const QString &elf)
{
    const std::vector<READELF_FUNCTION> functions =
        ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf}));
    QStringList arguments = {QStringLiteral("-e"), elf};
    for (const READELF_FUNCTION &function : functions)
        arguments.append(QStringLiteral("0x") + QString::number(function.Start, 16));
    const QStringList lines =
        QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"), arguments))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<PLACED_FUNCTION> placed;
    for (size_t i = 0; i < functions.size() && qsizetype(i) < lines.size(); ++i) {
        const QString line = lines.at(qsizetype(i));
        const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
        placed.append({QString::fromStdString(functions[i].Name), QFileInfo(line.left(colon)).fileName(),
                       line.mid(colon + 1).section(QLatin1Char(' '), 0, 0).toInt(), functions[i].Start});
    }
    return placed;
}

QStringList ItemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

TEST_F(SourceWindowHeaderBarTest, FunctionBoxListsTheFileAndFollowsTheCursor)
{
    ASSERT_TOOL_INSTALLED("readelf");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    CSourceWindowHost host(700, 300);
    CSourceWindow &window = *host.Window;
    QList<PLACED_FUNCTION> functions;
    for (const PLACED_FUNCTION &function : PlaceFunctions(kSourceWindowElf)) {
        if (function.File == QLatin1String("board_mps2.c"))
            functions.append(function);
    }
    ASSERT_GE(functions.size(), 4) << "readelf and addr2line name too few functions of board_mps2.c";
    QStringList expected;
    for (const PLACED_FUNCTION &function : functions)
        expected.append(function.Name);
    std::sort(expected.begin(), expected.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });

    window.Open(kBoardSource, DOC_OPEN_FRONT);
    ASSERT_TRUE(window.GetActiveFile().Present);
    EXPECT_EQ(ItemTexts(window.GetScopeBox()), QStringList({"File Scope"})) << "C has no classes";
    EXPECT_FALSE(window.GetScopeBox()->isEnabled());
    EXPECT_EQ(ItemTexts(window.GetSymbolBox()), expected) << "ordered by name, case ignored";
    EXPECT_TRUE(window.GetSymbolBox()->isEnabled());

    // The cursor on a function's first line selects that function; the box follows each move.
    QSignalSpy status(&window, &CWindow::StatusTextChanged);
    for (auto it = functions.crbegin(); it != functions.crend(); ++it) {
        SCOPED_TRACE(it->Name.toStdString());
        host.Editor()->SetCursorPos(QPoint(0, it->Line - 1), true);
        EXPECT_EQ(window.GetSymbolBox()->currentText(), it->Name);
        EXPECT_EQ(window.GetStatusText(), QStringLiteral("Ln %1  Ch 1").arg(it->Line));
    }
    EXPECT_GE(status.count(), functions.size());
    // The file's first line lies before every function: the box keeps its choice.
    const QString chosen = window.GetSymbolBox()->currentText();
    host.Editor()->SetCursorPos(QPoint(3, 0), true);
    EXPECT_EQ(window.GetSymbolBox()->currentText(), chosen);
    EXPECT_EQ(window.GetStatusText(), QStringLiteral("Ln 1  Ch 4"));
}

TEST_F(SourceWindowHeaderBarTest, StatusTextAfterAHaltIsThePcLine)
{
    CSourceWindowHost host(600, 200);
    CSourceWindow &window = *host.Window;
    const U64 pc = AddrOf("util.c", 12);
    ASSERT_NE(pc, ~U64(0));
    QSignalSpy status(&window, &CWindow::StatusTextChanged);
    CFakeHaltedDevice device;
    device.HaltAt(pc, &window);
    EXPECT_EQ(window.GetStatusText(), QStringLiteral("Ln 12  Ch 1"));
    EXPECT_GE(status.count(), 1);
}

// Code that clang's C++ start-up functions hold without any line: gdb says so, and addr2line
// names their function.
TEST(SourceWindowHeaderBarNoLineTest, HaltWithoutALineStillSelectsTheFunction)
{
    for (const char *tool : {"llvm-dwarfdump", "gdb-multiarch", "arm-none-eabi-addr2line", "readelf"})
        ASSERT_TOOL_INSTALLED(tool);
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cpp-corpus-clang-cm4-O0-dwarf5.elf");
    const QString mainSource = QStringLiteral(TELVO_SOURCE_DIR "/targets/cpp-corpus/main.cpp");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    // Statement rows of line 0 in llvm-dwarfdump's table are the candidates.
    QList<U64> candidates;
    for (const QString &row : QString::fromStdString(RunTool(QStringLiteral("llvm-dwarfdump"),
                                                             {QStringLiteral("--debug-line"), elf}))
                                  .split(QLatin1Char('\n'))) {
        const QStringList parts = row.simplified().split(QLatin1Char(' '));
        if (parts.size() > 2 && parts.at(0).startsWith(QLatin1String("0x")) &&
            parts.at(1) == QLatin1String("0") && parts.contains(QLatin1String("is_stmt")))
            candidates.append(parts.at(0).toULongLong(nullptr, 16));
    }
    ASSERT_FALSE(candidates.isEmpty()) << "llvm-dwarfdump shows no statement row of line 0";
    U64 noLine = ~U64(0);
    QString function;
    for (U64 address : std::as_const(candidates)) {
        const QString hex = QStringLiteral("0x") + QString::number(address, 16);
        const QString gdb = QString::fromStdString(
            RunTool(QStringLiteral("gdb-multiarch"),
                    {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-ex"),
                     QStringLiteral("info line *") + hex, elf}));
        const QStringList named =
            QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"),
                                           {QStringLiteral("-f"), QStringLiteral("-e"), elf, hex}))
                .split(QLatin1Char('\n'));
        if (gdb.contains(QLatin1String("No line number information")) && named.size() >= 2 &&
            named.at(1).startsWith(mainSource + QLatin1Char(':'))) {
            noLine = address;
            function = named.at(0);
            break;
        }
    }
    ASSERT_NE(noLine, ~U64(0)) << "gdb gives every candidate of main.cpp a line";
    // A function of main.cpp with a line at its start: the place the window shows first.
    U64 lined = ~U64(0);
    for (const PLACED_FUNCTION &placed : PlaceFunctions(elf)) {
        if (placed.File == QLatin1String("main.cpp") && placed.Line > 0 && placed.Name != function) {
            lined = placed.Start;
            break;
        }
    }
    ASSERT_NE(lined, ~U64(0));

    CSourceWindowHost host(600, 200);
    CSourceWindow &window = *host.Window;
    CFakeHaltedDevice device;
    device.HaltAt(lined, &window);
    ASSERT_TRUE(window.GetPcLoc().IsValid());
    ASSERT_EQ(window.GetActiveFile().Name, QStringLiteral("main.cpp"));
    ASSERT_FALSE(host.Editor()->GetLineHighlights().isEmpty());
    const QString before = window.GetSymbolBox()->currentText();
    ASSERT_NE(before, function);

    device.HaltAt(noLine, &window);
    EXPECT_FALSE(window.GetPcLoc().IsValid());
    EXPECT_TRUE(host.Editor()->GetLineHighlights().isEmpty()) << "no line, no band";
    EXPECT_EQ(window.GetSymbolBox()->currentText(), function) << "the function is still named";
}

// Where addr2line -f -i places an address: its innermost function (an inlined one when the
// address lies in inlined code) and that function's line there.
struct INNERMOST_PLACE
{
    QString Function;
    int Line = 0;
};

INNERMOST_PLACE InnermostPlace(const QString &elf, U64 address)
{
    const QStringList lines =
        QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"),
                                       {QStringLiteral("-f"), QStringLiteral("-i"), QStringLiteral("-e"), elf,
                                        QStringLiteral("0x") + QString::number(address, 16)}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return {};
    return {lines.at(0), lines.at(1).section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0).toInt()};
}

// The tinyrr scheduler at -O0 and at -O2, where os_delay and os_yield are inlined into the tasks
// and os_yield also keeps an out-of-line copy. Halts at PCs objdump shows, in an order where each
// function differs from the one before: the function box names addr2line's innermost function of
// the PC (as gdb's frame 0 and the shown line do), not the function of the halt before; the
// cursor put back on the PC's line names it too.
TEST(SourceWindowHeaderBarInlineTest, PcInInlinedCodeNamesTheInlinedFunction)
{
    for (const char *tool : {"arm-none-eabi-objdump", "arm-none-eabi-addr2line", "readelf"})
        ASSERT_TOOL_INSTALLED(tool);
    // A PC: the start of a function, or the first instruction in it of a mnemonic (os_yield's
    // barrier) or the one after its first instruction of that mnemonic.
    enum PC_PICK
    {
        PICK_START,
        PICK_FIRST,
        PICK_AFTER,
    };
    struct PC_CASE
    {
        const char *Function;
        PC_PICK Pick;
        const char *Mnemonic;
    };
    const PC_CASE cases[] = {
        {"task_b_marker", PICK_START, ""},
        {"task_a", PICK_FIRST, "dsb"}, // os_yield inlined into os_delay inlined into task_a (-O2)
        {"task_a", PICK_AFTER, "isb"}, // task_a's own line after it
        {"os_yield", PICK_FIRST, "dsb"},
        {"task_b", PICK_FIRST, "dsb"}, // os_yield inlined into task_b (-O2)
        {"task_b_marker", PICK_START, ""},
    };
    for (const char *build : {"cm3_tinyrr-O0.elf", "cm3_tinyrr-O2.elf"}) {
        SCOPED_TRACE(build);
        const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(build);
        CProgramWithCore program;
        ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        const std::vector<READELF_FUNCTION> functions =
            ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), elf}));
        const std::vector<OBJDUMP_LISTING_LINE> listing = ParseObjdumpListing(
            RunTool(QStringLiteral("arm-none-eabi-objdump"), {QStringLiteral("-d"), elf}));
        ASSERT_FALSE(listing.empty());
        const auto start = [&](const char *name) {
            for (const READELF_FUNCTION &function : functions)
                if (function.Name == name)
                    return function;
            return READELF_FUNCTION{~U64(0), 0, name};
        };
        const READELF_FUNCTION mainFunction = start("main");
        ASSERT_NE(mainFunction.Start, ~U64(0));
        const int mainLine = InnermostPlace(elf, mainFunction.Start).Line;
        ASSERT_GT(mainLine, 0);

        CSourceWindowHost host(700, 300);
        CSourceWindow &window = *host.Window;
        CFakeHaltedDevice device;
        int inlined = 0;
        for (const PC_CASE &c : cases) {
            const READELF_FUNCTION function = start(c.Function);
            ASSERT_NE(function.Start, ~U64(0)) << c.Function;
            U64 pc = ~U64(0);
            if (c.Pick == PICK_START)
                pc = function.Start;
            for (size_t i = 0; c.Pick != PICK_START && pc == ~U64(0) && i < listing.size(); ++i) {
                const OBJDUMP_LISTING_LINE &line = listing[i];
                if (line.Address >= function.Start && line.Address < function.Start + function.Size &&
                    !line.IsData && line.Text.startsWith(QLatin1String(c.Mnemonic)))
                    pc = c.Pick == PICK_FIRST ? line.Address : line.Address + line.Length;
            }
            if (pc == ~U64(0))
                continue; // nothing of the kind at this level (no inlining at -O0)
            const INNERMOST_PLACE place = InnermostPlace(elf, pc);
            SCOPED_TRACE(QStringLiteral("%1 at 0x%2, addr2line: %3 line %4")
                             .arg(QLatin1String(c.Function))
                             .arg(pc, 0, 16)
                             .arg(place.Function)
                             .arg(place.Line)
                             .toStdString());
            ASSERT_FALSE(place.Function.isEmpty());
            if (place.Function != QLatin1String(c.Function))
                ++inlined;
            device.HaltAt(pc, &window);
            ASSERT_EQ(window.GetActiveFile().Name, QStringLiteral("tinyrr.c"));
            const auto named = [&window] { return window.GetSymbolBox()->currentText().toStdString(); };
            EXPECT_EQ(named(), place.Function.toStdString());
            // Away to main and back to addr2line's line of the PC with the cursor.
            host.Editor()->SetCursorPos(QPoint(0, mainLine - 1), true);
            EXPECT_EQ(named(), "main");
            host.Editor()->SetCursorPos(QPoint(0, place.Line - 1), true);
            EXPECT_EQ(named(), place.Function.toStdString());
        }
        // A C file has no overloads: each function is listed once, an inlined one with an
        // out-of-line copy too.
        QStringList listed = ItemTexts(window.GetSymbolBox());
        EXPECT_EQ(listed.removeDuplicates(), 0) << listed.join(QLatin1Char(' ')).toStdString();
        // -O2 halts in inlined code (twice); -O0 never.
        EXPECT_EQ(inlined, QLatin1String(build).contains(QLatin1String("O2")) ? 2 : 0);
    }
}

// The scopes of a C++ file: its anonymous namespace and its structure, each listing its own
// functions (main.cpp of the corpus: bump_hidden and StartupValue's constructor in the anonymous
// namespace, the constructor in StartupValue).
TEST(SourceWindowHeaderBarScopeTest, ScopesOfACppFileListTheirFunctions)
{
    CProgramWithCore program;
    ASSERT_EQ(program.Open(QStringLiteral(TELVO_TARGETS_DIR "/cpp-corpus-clang-cm4-O0-dwarf5.elf"),
                           CProgramWithCore::ARM_CORTEX_M3),
              CProgramWithCore::OPENED);
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(QStringLiteral(TELVO_SOURCE_DIR "/targets/cpp-corpus/main.cpp"), DOC_OPEN_FRONT);
    QComboBox *scopes = window.GetScopeBox();
    QComboBox *functions = window.GetSymbolBox();
    EXPECT_EQ(ItemTexts(scopes), QStringList({"File Scope", "(anonymous namespace)", "StartupValue"}));
    EXPECT_TRUE(scopes->isEnabled());
    const QStringList all = ItemTexts(functions);
    for (const char *name : {"main", "bump_hidden", "total_area", "StartupValue"})
        EXPECT_TRUE(all.contains(QLatin1String(name))) << name;

    struct SCOPE_CASE
    {
        QString Scope;
        QStringList Functions;
    };
    const QList<SCOPE_CASE> cases = {
        {QStringLiteral("(anonymous namespace)"), {"bump_hidden", "StartupValue"}},
        {QStringLiteral("StartupValue"), {"StartupValue"}},
        {QStringLiteral("File Scope"), all},
    };
    for (const SCOPE_CASE &c : cases) {
        SCOPED_TRACE(c.Scope.toStdString());
        const int index = scopes->findText(c.Scope);
        ASSERT_GE(index, 0);
        scopes->setCurrentIndex(index);
        emit scopes->activated(index); // as the user's choice arrives
        EXPECT_EQ(ItemTexts(functions), c.Functions);
    }
    // The document remembers the choice: shown again, it comes back.
    scopes->setCurrentIndex(scopes->findText(QStringLiteral("StartupValue")));
    emit scopes->activated(scopes->currentIndex());
    const QString other = host.Write(QStringLiteral("other.txt"), "x\n");
    window.Open(other, DOC_OPEN_FRONT);
    window.Open(QStringLiteral(TELVO_SOURCE_DIR "/targets/cpp-corpus/main.cpp"), DOC_OPEN_FRONT);
    EXPECT_EQ(scopes->currentText(), QStringLiteral("StartupValue"));
    EXPECT_EQ(ItemTexts(functions), QStringList({"StartupValue"}));
}

} // namespace
