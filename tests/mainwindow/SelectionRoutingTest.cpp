/*
 * Checks how a selection in one debug window becomes the preset arguments of the Show and Watch
 * actions, and how the PC of a halt decides between the source and the disassembly window. The
 * fixture opens the demo program, takes expected addresses and lines from external ELF tools, and
 * resets the actions. The tests then emit a stub window's signal or call the main window directly,
 * and read the stored arguments back as one joined text. Further tests follow the active memory
 * window and the backtrace position. Breakpoints, trace sources and the halt note are taken back
 * by the tests that set them.
 */
#include "mainwindow/SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/RequiredTools.h"
#include "common/SourceStepServiceScope.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "expr/Symbol.h"
#include "gui/GuiUtils.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace {

// SetUp resets each of these actions before a test, and the symbol test expects one and the same
// expression in all twelve. An action that a new test reads through Arg belongs here too, or it
// may still hold the arguments of an earlier test.
const char *const SHOW_AND_WATCH[] = {"Show.Data",       "Show.MemoryMap",   "Show.Source",
                                      "Show.Definition", "Show.Declaration", "Show.Disassembly",
                                      "Show.CallGraph",  "Show.ValueSource", "Show.ValueDisassembly",
                                      "Show.ValueData",  "Watch.Quick",      "Watch.Add"};

// A symbol window that holds one value object.
class CSymbolWindowStub : public CWindow
{
public:
    CSymbolWindowStub(QWidget *parent, const CSymbol &symbol)
        : CWindow(parent, QStringLiteral("Global Data")), Symbol(symbol)
    {}
    // The result points into this window, so it is valid only while the window lives. Any serial
    // number other than the held symbol's gives null.
    CSymbol *FindSymbol(U64 symId) override { return symId == Symbol.GetSerialNo() ? &Symbol : nullptr; }
    CSymbol Symbol;
};

class SelectionRoutingTest : public SessionWindowsFixture
{
protected:
    // The demo must be open before its symbols are read. The asserts here are fatal, and
    // googletest skips the test body after a fatal failure in SetUp, so no test runs with a zero
    // address.
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        OpenDemoWithCore();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
        const telvo_test::ReadelfSymbol main = DemoSymbol("main");
        // Bit 0 of a Thumb function's symbol value marks the instruction set and is no part of the
        // address: 0x101 stands for code at 0x100. The data symbol below needs no such mask.
        m_Main = main.Value & ~uint64_t(1);
        m_MainSize = main.Size;
        m_Magic = DemoSymbol("g_magic").Value;
        ASSERT_NE(m_Main, 0u);
        ASSERT_NE(m_Magic, 0u);
        // Resetting comes last, so that arguments preset while the demo was being opened do not
        // reach the test.
        for (const char *name : SHOW_AND_WATCH)
            ACTION_ResetCall(Id(name));
    }

    static int Id(const char *name) { return ACTION_FindIdByName(QLatin1String(name)); }
    // The separator keeps a surplus argument visible: the list "main", "x" reads "main|x" and
    // fails a comparison with "main". An empty list gives an empty string.
    static QString Arg(const char *name) { return ACTION_GetArgs(Id(name)).join(QLatin1Char('|')); }
    // "file.c:line" of an address as addr2line gives it; empty when it knows no line.
    static QString LineOf(U64 address)
    {
        // addr2line reads its address operand as hexadecimal, with or without a 0x prefix, hence
        // base 16.
        const QString out =
            QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"),
                                           {QStringLiteral("-e"), DemoElf(), QString::number(address, 16)}))
                .trimmed();
        if (out.startsWith(QLatin1String("??")))
            return QString();
        // addr2line may append a note such as "(discriminator 2)" after a space, and it prints a
        // path: "/src/demo.c:12 (discriminator 2)" becomes "demo.c:12".
        return QFileInfo(out.section(QLatin1Char(' '), 0, 0)).fileName();
    }
    static QString AddressText(U64 address)
    {
        // Upper-case digits, padded to at least eight: 0x1ab gives "0x000001AB". The presets are
        // compared as text, so padding and case count.
        return QString::asprintf("0x%08llX", (unsigned long long)address);
    }

    U64 m_Main = 0;
    // Size in bytes; main covers m_Main up to, but not including, m_Main + m_MainSize.
    U64 m_MainSize = 0;
    U64 m_Magic = 0;
};

TEST_F(SelectionRoutingTest, ASourceLocationPresetsSourceDisassemblyAndCallGraph)
{
    const QString mainLine = LineOf(m_Main);
    ASSERT_TRUE(mainLine.startsWith(QLatin1String("demo.c:"))) << mainLine.toStdString();
    // A line of demo.c without code: before every function (the file's opening comment).
    const DECODED_LINES decoded = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), DemoElf());
    // An empty table would make the next check pass for every line, so the table must hold entries
    // first.
    ASSERT_FALSE(decoded.Entries.empty());
    ASSERT_TRUE(decoded.AddrsOfLine(QStringLiteral("demo.c"), 1).empty());
    struct CASE
    {
        const char *Name;
        QString Location;
        int Type;
        QString Source, Disassembly, CallGraph;
    };
    // A marker that tells an untouched argument from a cleared one: the type 1 case must still
    // show it, while the line without code must replace it with an empty string.
    const QString earlier = QStringLiteral("earlier");
    const CASE cases[] = {
        {"a line with code", mainLine, 0, mainLine, mainLine, QStringLiteral("main")},
        // Another kind of selection leaves what the disassembly was asked to show.
        {"a line with code, type 1", mainLine, 1, mainLine, earlier, QStringLiteral("main")},
        {"a line without code", QStringLiteral("demo.c:1"), 0, QStringLiteral("demo.c:1"), QString(),
         QString()},
    };
    CCodeWindowStub *source = CodeWindow(DEBUG_WINDOW_SOURCE);
    ASSERT_NE(source, nullptr);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Set again for each case, because the signal of the case before has overwritten or
        // cleared it.
        ACTION_SetArgs(Id("Show.Disassembly"), earlier);
        ACTION_SetArgs(Id("Show.CallGraph"), earlier);
        const CSrcLoc location = CSrcLoc::ParseFileLine(c.Location);
        ASSERT_TRUE(location.IsValid());
        // The arguments are read straight after the signal, without a turn of the event loop, so
        // the presets have to be made while it is being emitted.
        emit source->SrcLocSelected(location, c.Type);
        EXPECT_EQ(Arg("Show.Source"), c.Source);
        EXPECT_EQ(Arg("Show.Disassembly"), c.Disassembly);
        EXPECT_EQ(Arg("Show.CallGraph"), c.CallGraph);
        // The menu entry follows the preset: with no function at the location there is no call
        // graph to offer, and it is hidden.
        EXPECT_EQ(Form().actionShowCallGraph->isVisible(), !c.CallGraph.isEmpty());
    }
}

TEST_F(SelectionRoutingTest, AnInstructionPresetsItsAddressAndAddressMinusOneClearsThem)
{
    CCodeWindowStub *disassembly = CodeWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(disassembly, nullptr);
    const QString text = AddressText(m_Main);
    struct CASE
    {
        U64 Address;
        QString Disassembly, Source, CallGraph, Data;
    };
    // The cases run in this order with no reset between them. The empty source and call graph of
    // the second case prove that the first case's values were cleared, and the last case, with all
    // address bits set, must clear the address the second one left.
    const CASE cases[] = {
        {m_Main, text, text, QStringLiteral("main"), text},
        // Data has no source line and no function.
        {m_Magic, AddressText(m_Magic), QString(), QString(), AddressText(m_Magic)},
        {~U64(0), QString(), QString(), QString(), QString()},
    };
    // Confirms with addr2line that g_magic has no source line, which the second case takes for
    // granted.
    ASSERT_TRUE(LineOf(m_Magic).isEmpty());
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Address);
        emit disassembly->InstSelected(c.Address);
        EXPECT_EQ(Arg("Show.Disassembly"), c.Disassembly);
        EXPECT_EQ(Arg("Show.Source"), c.Source);
        EXPECT_EQ(Arg("Show.CallGraph"), c.CallGraph);
        // One argument each: the commands take one.
        EXPECT_EQ(Arg("Show.Data"), c.Data);
        EXPECT_EQ(Arg("Show.MemoryMap"), c.Data);
    }
}

TEST_F(SelectionRoutingTest, AFunctionPresetsItsNameAndItsAddress)
{
    const ELF_SYM_HANDLE main = ELF_FindMainFunc();
    ASSERT_NE(main, 0u);
    // A function reaches the disassembly as an address, while the call graph, memory map and
    // source get its name.
    emit CodeWindow(DEBUG_WINDOW_SOURCE)->FuncSelected(main);
    EXPECT_EQ(Arg("Show.Disassembly"), AddressText(m_Main));
    EXPECT_EQ(Arg("Show.CallGraph"), QStringLiteral("main"));
    EXPECT_EQ(Arg("Show.MemoryMap"), QStringLiteral("main"));
    EXPECT_EQ(Arg("Show.Source"), QStringLiteral("main"));
}

TEST_F(SelectionRoutingTest, ASymbolPresetsItsExpressionAndAnUnknownIdPresetsNothing)
{
    const QList<ELF_SYM_HANDLE> found =
        ELF_FindSymbols(QStringLiteral("g_magic"), true, false, false, false, false);
    ASSERT_FALSE(found.isEmpty());
    // The window keeps its own copy of the symbol, so the id is read from that copy below.
    // AddWindow has to come before the selection, as the main window looks the id up in its
    // windows.
    auto *window = new CSymbolWindowStub(m_Window.get(), CSymbol(found.first()));
    m_Window->AddWindow(window);
    const U64 id = window->Symbol.GetSerialNo();
    m_Window->OnSymbolSelected(id);
    for (const char *name : SHOW_AND_WATCH)
        EXPECT_EQ(Arg(name), QStringLiteral("g_magic")) << name;
    // An id that no window holds is no address: it would name whatever lies there.
    ASSERT_EQ(m_Window->FindSymbolInWindows(m_Main), nullptr);
    // Two unknown ids, one that is a real code address and one that is just a large offset from a
    // known id. The arguments already hold g_magic, so the loop below shows that neither id
    // overwrote nor cleared them.
    m_Window->OnSymbolSelected(m_Main);
    m_Window->OnSymbolSelected(id + 1000);
    for (const char *name : SHOW_AND_WATCH)
        EXPECT_EQ(Arg(name), QStringLiteral("g_magic")) << name;
}

TEST_F(SelectionRoutingTest, ThePCGoesToTheDisassemblyWithoutALineOrAtABreakpointInsideOne)
{
    // An address inside main that starts no line (oracle: objdump's decoded line table).
    const DECODED_LINES decoded = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), DemoElf());
    // Stays 0 when no address qualifies, and the assert after the loop then ends the test.
    U64 insideLine = 0;
    for (const auto &[address, entries] : decoded.Entries) {
        // The lower bound is strict because main's own address begins a line. LineOf starts an
        // external program, so it stands last and runs only for addresses that passed the cheaper
        // checks.
        if (address > m_Main && address < m_Main + m_MainSize && !decoded.LineStarts.count(address) &&
            !LineOf(address).isEmpty()) {
            insideLine = address;
            break;
        }
    }
    ASSERT_NE(insideLine, 0u);
    CCodeWindowStub *source = CodeWindow(DEBUG_WINDOW_SOURCE);
    CCodeWindowStub *disassembly = CodeWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(disassembly, nullptr);
    CDeviceBreakpointLists &breakpoints = m_Device->Device().GetBreakpointLists();
    struct CASE
    {
        const char *Name;
        U64 PC;
        int Breakpoint; // BP_STATES at the PC, -1 none
        bool InDisassembly;
    };
    // The three cases inside a line share one address and differ only in the breakpoint, so the
    // breakpoint's state alone decides: only an enabled one brings up the disassembly.
    const CASE cases[] = {
        {"main's first line", m_Main, -1, false},
        {"an address without a line", m_Magic, -1, true},
        {"inside a line", insideLine, -1, false},
        {"an enabled breakpoint inside a line", insideLine, BP_STATE_ON, true},
        {"a disabled breakpoint inside a line", insideLine, BP_STATE_DISABLED, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with the disassembly hidden, no recorded updates and neither window
        // active, so nothing carries over from the case before.
        disassembly->GetDock()->hide();
        disassembly->Updates.clear();
        source->SetActive(false);
        disassembly->SetActive(false);
        if (c.Breakpoint >= 0)
            ASSERT_GE(breakpoints.BpListInsert(c.PC, c.Breakpoint, 0), 0);
        m_Window->ShowPCInCodeWindows(c.PC, true);
        // Removed before the next case, since the cases share insideLine and a leftover enabled
        // breakpoint would change the following result.
        if (c.Breakpoint >= 0)
            breakpoints.BpListRemove(breakpoints.BpListFind(c.PC));
        EXPECT_EQ(disassembly->IsActive(), c.InDisassembly);
        EXPECT_EQ(source->IsActive(), !c.InDisassembly);
        // A hidden disassembly window comes up at the PC.
        EXPECT_EQ(!disassembly->GetDock()->isHidden(), c.InDisassembly);
        // Shown, the window refreshes itself for the device's PC first; the stop's PC comes last.
        if (c.InDisassembly)
            EXPECT_EQ(disassembly->Updates.value(disassembly->Updates.size() - 1), c.PC);
        else
            EXPECT_TRUE(disassembly->Updates.isEmpty());
    }
    // Without activation a PC with a line leaves the code windows as they are.
    disassembly->SetActive(true);
    // The reverse of what activation would give for main's first line, so a call that wrongly
    // activated the source window would show in both checks.
    source->SetActive(false);
    m_Window->ShowPCInCodeWindows(m_Main, false);
    EXPECT_TRUE(disassembly->IsActive());
    EXPECT_FALSE(source->IsActive());
}

// The disassembly window that a halt at a breakpoint inside a line activated is no choice of the
// user's: a step there still steps the line. A click into the window makes it the user's choice,
// and a later halt that activates the source window ends it.
TEST_F(SelectionRoutingTest, AHaltThatActivatesTheDisassemblyChoosesNoInstructionSteps)
{
    const DECODED_LINES decoded = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), DemoElf());
    U64 insideLine = 0;
    for (const auto &[address, entries] : decoded.Entries)
        if (address > m_Main && address < m_Main + m_MainSize && !decoded.LineStarts.count(address) &&
            !LineOf(address).isEmpty()) {
            insideLine = address;
            break;
        }
    ASSERT_NE(insideLine, 0u);
    CSourceStepServiceScope steps;
    CCodeWindowStub *source = CodeWindow(DEBUG_WINDOW_SOURCE);
    CCodeWindowStub *disassembly = CodeWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(disassembly, nullptr);
    CDeviceBreakpointLists &breakpoints = m_Device->Device().GetBreakpointLists();
    // Starting from an active source window makes the halt itself switch to the disassembly, which
    // is the activation under test.
    source->SetActive(true);
    disassembly->SetActive(false);
    ASSERT_GE(breakpoints.BpListInsert(insideLine, BP_STATE_ON, 0), 0);
    m_Window->ShowPCInCodeWindows(insideLine, true);
    breakpoints.BpListRemove(breakpoints.BpListFind(insideLine));
    ASSERT_TRUE(disassembly->IsActive());
    EXPECT_FALSE(RunControl_StepsInstructionsAt(insideLine, disassembly)) << "the halt's activation chose";

    // The window is shown first so that the click goes to a visible widget, as a user's would.
    disassembly->show();
    QTest::mouseClick(disassembly, Qt::LeftButton, {}, disassembly->rect().center());
    EXPECT_TRUE(RunControl_StepsInstructionsAt(insideLine, disassembly)) << "the user's click did not choose";

    // With the breakpoint gone and the PC on a line start, the source window takes over, and this
    // also ends the choice made by the click.
    m_Window->ShowPCInCodeWindows(m_Main, true);
    EXPECT_FALSE(disassembly->IsActive());
    EXPECT_FALSE(RunControl_StepsInstructionsAt(m_Main, disassembly));
    // The note is kept outside this fixture's windows, so it is put back for the tests that
    // follow.
    RunControl_NoteDisassemblyActivatedByHalt(false);
}

TEST_F(SelectionRoutingTest, TheFocusedMemoryWindowIsTheActiveOneUntilAnotherTakesTheFocus)
{
    CWindow *first = m_Window->GetMemoryWindow(0);
    // The added window takes index 1 after the existing index 0; an index past the end or below
    // zero gives null.
    CWindow *second = m_Window->AddMemoryWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_Window->GetMemoryWindow(2), nullptr);
    EXPECT_EQ(m_Window->GetMemoryWindow(-1), nullptr);
    m_Window->TrackActiveMemoryWindow(second);
    EXPECT_EQ(m_Window->GetCurMemoryWindow(), 1);
    // The console, where commands are typed, leaves the active memory window as it was.
    m_Window->TrackActiveMemoryWindow(m_Window->GetDebugWindow(DEBUG_WINDOW_CONSOLE));
    EXPECT_EQ(m_Window->GetCurMemoryWindow(), 1);
    m_Window->TrackActiveMemoryWindow(first);
    EXPECT_EQ(m_Window->GetCurMemoryWindow(), 0);
    EXPECT_EQ(m_Window->GetActiveWatchWindow(), m_Window->GetWatchWindow(0));
}

} // namespace

namespace {

// A trace history of ten entries while it lives; none afterwards.
class CTraceHistoryScope
{
public:
    CTraceHistoryScope()
    {
        GUI_BACKTRACE_SOURCES sources;
        // Entry 0 lies at 0x100 and entry 9, the last, at 0x112. From index 10 on the callback
        // returns false and leaves the address unwritten.
        sources.GetTraceAddress = [](U64 index, U64 *address) {
            if (index >= kEntries)
                return false;
            *address = 0x100 + 2 * index;
            return true;
        };
        GUI_SetBacktraceSources(sources);
    }
    ~CTraceHistoryScope()
    {
        // Empty sources take the history away, and the selection is cleared too, since it would
        // otherwise outlive the entries it refers to.
        GUI_SetBacktraceSources(GUI_BACKTRACE_SOURCES());
        GUI_ClearBacktraceSelection();
    }
    // No copies: the destructor of a copy would remove the sources while the first object still
    // relies on them.
    CTraceHistoryScope(const CTraceHistoryScope &) = delete;
    CTraceHistoryScope &operator=(const CTraceHistoryScope &) = delete;

private:
    static constexpr U64 kEntries = 10;
};

TEST_F(SelectionRoutingTest, ABacktracePositionIsAnnouncedOnceAndOnlyWithATraceHistory)
{
    QSignalSpy announced(m_Window.get(), &CWindow::BacktraceSelectionChanged);
    // No trace history is installed yet, so this selection must send no signal; the same position
    // is sent again once there is one.
    m_Window->OnBacktraceSelected(3);
    EXPECT_EQ(announced.count(), 0);
    CTraceHistoryScope history;
    // Selected twice on purpose: the repeat changes nothing, so the spy must still count one
    // signal.
    m_Window->OnBacktraceSelected(3);
    m_Window->OnBacktraceSelected(3);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toLongLong(), 3);
    EXPECT_EQ(GUI_GetBacktraceSelection().Position, 3);
    m_Window->UpdateBacktraceMode();
    EXPECT_TRUE(m_Window->IsBacktraceModeActive());
    // No position: the mode ends.
    m_Window->OnBacktraceSelected(-1);
    m_Window->UpdateBacktraceMode();
    EXPECT_FALSE(m_Window->IsBacktraceModeActive());
}

} // namespace

namespace {

// Nothing polls the backtrace mode: selecting a position with a trace history starts it at once
// (every window repaints to show it), and taking the selection away ends it, with no call
// between and no turn of the event loop.
TEST_F(SelectionRoutingTest, TheBacktraceModeFollowsEachSelectionChangeAtOnce)
{
    CTraceHistoryScope history;
    // An installed history alone does not start the mode; it takes a selected position.
    ASSERT_FALSE(m_Window->IsBacktraceModeActive());
    m_Window->OnBacktraceSelected(4);
    EXPECT_TRUE(m_Window->IsBacktraceModeActive());
    // Moving from one position to another must keep the mode on.
    m_Window->OnBacktraceSelected(2);
    EXPECT_TRUE(m_Window->IsBacktraceModeActive());
    m_Window->OnBacktraceSelected(-1);
    EXPECT_FALSE(m_Window->IsBacktraceModeActive());
    // Shows that the mode can start again after it has ended.
    m_Window->OnBacktraceSelected(5);
    EXPECT_TRUE(m_Window->IsBacktraceModeActive());
    // Ends the mode while the history still exists, as the scope object is destroyed only after
    // this call.
    m_Window->OnBacktraceSelected(-1);
}

} // namespace
