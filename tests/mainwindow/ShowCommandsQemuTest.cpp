// The Show commands on QEMU mps2-an385 with cm3_demo.elf halted at bump: each lands where the
// toolchain's own tools say (addr2line's line of main, llvm-dwarfdump's declaration line, nm's
// and gdb-multiarch's addresses), the pointer-value commands give their texts for a null pointer
// and an int, Show.Memory past the editor's highest address shows that address, and the error
// table typed into the console; definitions and the source and disassembly of pointer values
// against addr2line, llvm-dwarfdump and nm.

#include "ConsoleTyping.h"
#include "SessionRoadFixture.h"

#include "common/ActionRunError.h"
#include "common/BreakpointWindowKind.h"
#include "common/DebugWindowKindScope.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "mainwindow/DebugWindowFactory.h"
#include "mainwindow/commands/BreakCommands.h"
#include "views/breakpoints/BreakpointWindow.h"
#include "views/memory/HexEditor.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QRegularExpression>
#include <QSignalSpy>

class ShowCommandsQemuTest : public SessionRoadFixture
{
protected:
    enum : int
    {
        ID_SHOW_DATA = 160,
        ID_SHOW_SOURCE = 162,
        ID_SHOW_DEFINITION = 163,
        ID_SHOW_DECLARATION = 164,
        ID_SHOW_DISASSEMBLY = 165,
        ID_SHOW_CALL_GRAPH = 166,
        ID_SHOW_MEMORY = 168,
        ID_SHOW_INST_TRACE = 167,
        ID_SHOW_LINE = 169,
        ID_SHOW_PC = 170,
        ID_SHOW_VALUE_SOURCE = 174,
        ID_SHOW_VALUE_DISASSEMBLY = 175,
        ID_SHOW_VALUE_DATA = 176,
    };

    void SetUp() override
    {
        SessionRoadFixture::SetUp();
        if (HasFatalFailure())
            return;
        CheckTools(kArmBoard);
        ASSERT_TOOL_INSTALLED("gdb-multiarch");
        ASSERT_TOOL_INSTALLED("llvm-dwarfdump");
        ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    }
    // Built before the fixture makes the main window.
    CBreakpointWindowKind m_BreakpointWindow;
    CDebugWindowKindScope m_SourceWindow{
        DEBUG_WINDOW_SOURCE,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return CSourceWindow::GetInstance(parent); },
        &CSourceWindow::DestroyInstance};
    CDebugWindowKindScope m_DisassemblyWindow{DEBUG_WINDOW_DISASSEMBLY,
                                              [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * {
                                                  return CDisassemblyWindow::GetInstance(parent);
                                              },
                                              &CDisassemblyWindow::DestroyInstance};
    CDebugWindowKindScope m_MemoryWindows{
        DEBUG_WINDOW_MEMORY,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CMemoryWindow(parent); }};

    static CDevice &Device() { return *CDevice::GetExisting(); }
    static QString Run(int id, const QStringList &arguments) { return RunActionForError(id, arguments); }
    static QString Typed(const QString &command) { return TypeIntoConsole(command).join(u'\n'); }

    // The first match of a pattern's group 1 in a tool's output; empty when none.
    static QString ToolCapture(const QString &program, const QStringList &arguments, const QString &pattern)
    {
        QByteArray out;
        if (!Tool(program, arguments, &out))
            return QString();
        return QRegularExpression(pattern).match(QString::fromUtf8(out)).captured(1);
    }
    // gdb-multiarch's address of a function of the program.
    static U64 GdbFunctionAddress(const QString &function)
    {
        const QString text =
            ToolCapture(QStringLiteral("gdb-multiarch"),
                        {QStringLiteral("-batch"), QStringLiteral("-ex"),
                         QStringLiteral("print/x (unsigned)&") + function, ProgramPath(kArmBoard)},
                        QStringLiteral("= (0x[0-9a-f]+)"));
        return text.isEmpty() ? ~0ull : text.toULongLong(nullptr, 16);
    }
    // addr2line's line of an address.
    static int Addr2Line(U64 address)
    {
        return ToolCapture(QStringLiteral("arm-none-eabi-addr2line"),
                           {QStringLiteral("-e"), ProgramPath(kArmBoard),
                            QStringLiteral("0x") + QString::number(address, 16)},
                           QStringLiteral(":(\\d+)"))
            .toInt();
    }
    // llvm-dwarfdump's declaration line of the named entry that is no mere declaration (a
    // prototype elsewhere names the function too); 0 when none.
    static int DwarfDeclLine(const QString &name)
    {
        QByteArray out;
        if (!Tool(QStringLiteral("llvm-dwarfdump"),
                  {QStringLiteral("--name=") + name, ProgramPath(kArmBoard)}, &out))
            return 0;
        static const QRegularExpression declLine(QStringLiteral("DW_AT_decl_line\\s*\\((\\d+)\\)"));
        for (const QString &entry : QString::fromUtf8(out).split(QStringLiteral("DW_TAG_"))) {
            const QRegularExpressionMatch match = declLine.match(entry);
            if (match.hasMatch() && !entry.contains(QStringLiteral("DW_AT_declaration")))
                return match.captured(1).toInt();
        }
        return 0;
    }

    // Starts the session and stops at bump through a breakpoint the console sets.
    void HaltAtBump(U64 bump)
    {
        OpenProject(kArmBoard);
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        ASSERT_EQ(Run(ACTION_ID_BREAK_SET, {QStringLiteral("bump")}), QString());
        ASSERT_TRUE(QTest::qWaitFor([] { return !CBreakpointWindow::FindInstance()->IsUpdating(); },
                                    telvo_test::ScaledMs(60000)));
        ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Device().IsHalted() && Device().GetCurrentPC() == bump; },
                                    telvo_test::ScaledMs(60000)))
            << std::hex << Device().GetCurrentPC();
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    }

    CSourceWindow *Source() const
    {
        return qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    }
    // The source window's cursor line, counted from 1.
    int CursorLine() const { return Source()->GetCursorLineAndChar().y() + 1; }
    CDisassemblyWindow *Disassembly() const
    {
        return qobject_cast<CDisassemblyWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY));
    }
    CHexEditor *Editor() const
    {
        auto *window = qobject_cast<CMemoryWindow *>(m_Window->GetMemoryWindows().value(0));
        return window ? window->GetEditor() : nullptr;
    }
};

TEST_F(ShowCommandsQemuTest, ShowCommandsLandWhereTheToolsSayAtBump)
{
    const U64 bump = NmAddress(kArmBoard, "bump") & ~1ull;
    const U64 mainAddr = NmAddress(kArmBoard, "main") & ~1ull;
    const U64 counter = NmAddress(kArmBoard, "g_counter");
    const U64 gdbBump = GdbFunctionAddress(QStringLiteral("bump"));
    const int mainLine = DwarfDeclLine(QStringLiteral("main"));
    const int mainCodeLine = Addr2Line(mainAddr);
    const int counterDeclLine = DwarfDeclLine(QStringLiteral("g_counter"));
    ASSERT_NE(bump, ~1ull);
    ASSERT_NE(counter, ~0ull);
    ASSERT_EQ(gdbBump, bump);
    ASSERT_GT(mainLine, 0);
    // The name stands on the declarator line; the code starts on it or on the brace below it.
    ASSERT_GE(mainCodeLine, mainLine);
    ASSERT_LE(mainCodeLine, mainLine + 1);
    ASSERT_GT(counterDeclLine, 0);
    HaltAtBump(bump);
    if (HasFatalFailure())
        return;
    ASSERT_NE(Source(), nullptr);
    ASSERT_NE(Disassembly(), nullptr);
    ASSERT_NE(Editor(), nullptr);

    // Source and declaration: the name selected on llvm-dwarfdump's declaration line.
    EXPECT_EQ(Run(ID_SHOW_SOURCE, {QStringLiteral("main")}), QString());
    EXPECT_EQ(CursorLine(), mainLine);
    EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QStringLiteral("main"));
    EXPECT_EQ(Run(ID_SHOW_DECLARATION, {QStringLiteral("g_counter")}), QString());
    EXPECT_EQ(CursorLine(), counterDeclLine);
    EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QStringLiteral("g_counter"));

    // Lines: 0 is the first, a line past the end the last; no number is refused.
    const int lineCount = Source()->GetActiveFile().LineCount;
    ASSERT_GT(lineCount, 1);
    struct LINE_CASE
    {
        const char *Typed;
        int Line;
    };
    for (const LINE_CASE &c : {LINE_CASE{"0", 1}, LINE_CASE{"100000", lineCount}, LINE_CASE{"12", 12}}) {
        EXPECT_EQ(Run(ID_SHOW_LINE, {QLatin1String(c.Typed)}), QString()) << c.Typed;
        EXPECT_EQ(CursorLine(), c.Line) << c.Typed;
    }

    // Disassembly and PC: the cursor on nm's and gdb's address.
    EXPECT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("main")}), QString());
    EXPECT_EQ(Disassembly()->GetCursorRowAddr(), mainAddr);
    EXPECT_EQ(Run(ID_SHOW_PC, {}), QString());
    EXPECT_EQ(Disassembly()->GetCursorRowAddr(), gdbBump);
    EXPECT_EQ(Run(ID_SHOW_DISASSEMBLY, {QStringLiteral("bump")}), QString());
    EXPECT_EQ(Disassembly()->GetCursorRowAddr(), bump);

    // Data: g_counter's 4 bytes at nm's address.
    EXPECT_EQ(Run(ID_SHOW_DATA, {QStringLiteral("g_counter")}), QString());
    EXPECT_EQ(Editor()->GetCaret().Address, counter);
    EXPECT_EQ(std::min(Editor()->GetSelection().Anchor, Editor()->GetSelection().End), counter);
    EXPECT_EQ(Editor()->GetSelection().Length, 4u);

    // A pointer's value: the node it points at, selected whole.
    const U64 nodeB = NmAddress(kArmBoard, "g_node_b");
    EXPECT_EQ(Run(ID_SHOW_VALUE_DATA, {QStringLiteral("g_node_a.next")}), QString());
    EXPECT_EQ(Editor()->GetCaret().Address, nodeB);
    EXPECT_EQ(Editor()->GetSelection().Length, 8u);

    // An address with a size selects that many bytes; a file:line puts the cursor at its start.
    EXPECT_EQ(Run(ID_SHOW_MEMORY, {QStringLiteral("0x20000000"), QStringLiteral("0x10")}), QString());
    EXPECT_EQ(Editor()->GetCaret().Address, 0x20000000u);
    EXPECT_EQ(Editor()->GetSelection().Length, 16u);
    EXPECT_EQ(Run(ID_SHOW_SOURCE, {QStringLiteral("demo.c:12")}), QString());
    EXPECT_EQ(Source()->GetCursorLineAndChar(), QPoint(0, 11));
    EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QString());

    // Past the editor's highest address: that address, never past it.
    const U64 highest = Editor()->GetMaxAddress();
    EXPECT_EQ(Run(ID_SHOW_MEMORY, {QStringLiteral("0x1FFFFFFFF")}), QString());
    EXPECT_EQ(Editor()->GetCaret().Address, highest);
    EXPECT_LE(Editor()->GetBaseAddress(), highest);

    // The errors, typed into the console.
    struct TYPED_CASE
    {
        const char *Command;
        const char *Expected;
    };
    const TYPED_CASE table[] = {
        {"Show.Line abc", "Not a number: abc"},
        {"Show.ValueData(\"g_node_c.next\")", "NULL-pointer: g_node_c.next"},
        {"Show.ValueData(\"g_counter\")", "Not a pointer symbol."},
        {"Show.Source(\"no_such_symbol\")", "No source info: no_such_symbol"},
        {"Show.Declaration(\"no_such_symbol\")", "No source code declaration information: no_such_symbol"},
        {"Show.Disassembly(\"no_such_symbol\")", "Invalid parameter: no_such_symbol"},
        {"Show.Data(\"no_such_symbol\")",
         "Could not resolve the data location of this symbol: no_such_symbol"},
        {"Show.InstTrace x1", "Not a number: x1"},
        {"Show.Definition(\"no_such_symbol\")", "No source code definition information: no_such_symbol"},
        {"Show.ValueSource(\"g_counter\")", "Not a pointer symbol."},
        {"Show.ValueDisassembly(\"g_node_c.next\")", "NULL-pointer: g_node_c.next"},
        {"Show.ValueSource(\"\")", "Not a pointer symbol."},
    };
    for (const TYPED_CASE &c : table) {
        const QString lines = Typed(QLatin1String(c.Command));
        EXPECT_TRUE(lines.contains(QLatin1String(c.Expected))) << c.Command << "\n" << lines.toStdString();
    }
    // The instruction trace: its window is raised and the position announced once.
    QSignalSpy announced(m_Window.get(), &CWindow::BacktraceSelected);
    EXPECT_EQ(Run(ID_SHOW_INST_TRACE, {QStringLiteral("0x10")}), QString());
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toLongLong(), 0x10);
    EXPECT_TRUE(IsWindowShownInFront(m_Window->GetDebugWindow(DEBUG_WINDOW_INST_TRACE)));
    // A refused Show.Line leaves the cursor where it was.
    EXPECT_EQ(CursorLine(), 12);

    // Definitions and pointer values. A function's definition is its defining entry's declaration
    // line when that lies in the file of addr2line's line of its start (it does here), a
    // variable's its declaration. A function pointer's value leads to the function's source
    // (its name on llvm-dwarfdump's line) and to nm's address in the disassembly; a data
    // pointer's to the declaration of what it points at.
    const U64 scale = NmAddress(kArmBoard, "scale") & ~1ull;
    ASSERT_NE(scale, ~1ull);
    const int scaleStartLine = Addr2Line(scale);
    const int scaleDeclLine = DwarfDeclLine(QStringLiteral("scale"));
    const int nodeADeclLine = DwarfDeclLine(QStringLiteral("g_node_a"));
    ASSERT_GT(scaleStartLine, 0);
    ASSERT_EQ(ToolCapture(QStringLiteral("arm-none-eabi-addr2line"),
                          {QStringLiteral("-e"), ProgramPath(kArmBoard),
                           QStringLiteral("0x") + QString::number(scale, 16)},
                          QStringLiteral("([^/\\s]+):\\d+")),
              QStringLiteral("demo.c"));
    ASSERT_GT(scaleDeclLine, 0);
    ASSERT_GT(nodeADeclLine, 0);
    struct SOURCE_CASE
    {
        int Id;
        const char *Argument;
        int Line;
        const char *Selected;
    };
    const SOURCE_CASE sources[] = {
        {ID_SHOW_DEFINITION, "scale", scaleDeclLine, "scale"},
        {ID_SHOW_DEFINITION, "g_counter", counterDeclLine, "g_counter"},
        {ID_SHOW_VALUE_SOURCE, "g_scale_fn", scaleDeclLine, "scale"},
        {ID_SHOW_VALUE_SOURCE, "g_list", nodeADeclLine, "g_node_a"},
    };
    for (const SOURCE_CASE &c : sources) {
        SCOPED_TRACE(c.Argument);
        EXPECT_EQ(Run(c.Id, {QLatin1String(c.Argument)}), QString());
        EXPECT_EQ(CursorLine(), c.Line);
        if (c.Selected)
            EXPECT_EQ(Source()->GetTextEditor()->GetSelectedText(), QLatin1String(c.Selected));
    }
    EXPECT_EQ(Run(ID_SHOW_VALUE_DISASSEMBLY, {QStringLiteral("g_scale_fn")}), QString());
    EXPECT_EQ(Disassembly()->GetCursorRowAddr(), scale);
    // The call graph starts at a function named, at a code address inside one, or at a line's
    // function; a variable names none.
    for (const QString &function : {QStringLiteral("bump"), QStringLiteral("0x%1").arg(scale + 2, 0, 16),
                                    QStringLiteral("demo.c:%1").arg(scaleStartLine + 1)}) {
        EXPECT_EQ(Run(ID_SHOW_CALL_GRAPH, {function}), QString()) << function.toStdString();
        EXPECT_TRUE(IsWindowShownInFront(m_Window->GetDebugWindow(DEBUG_WINDOW_CALL_GRAPH)));
    }
    EXPECT_TRUE(Run(ID_SHOW_CALL_GRAPH, {QStringLiteral("g_counter")})
                    .startsWith(QStringLiteral("Invalid parameter")));
}
