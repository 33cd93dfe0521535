// The disassembly window offscreen on cm3_demo with a fake halted device: the PC row's band and
// side-bar arrow after a halt, no rebuild for a PC already in the block (and a scroll only when
// its row is not fully visible), a rebuild with the nearest header group on top for a PC outside
// it, growth when scrolled past either end, a clean stop at address 0, and no rebuild while the
// target runs. Colour-table entries get distinct test values, so a pixel names its role.
#include "views/source/DisassemblyWindow.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "views/source/DisasmMarkServices.h"

#include "DisassemblyWindowFixture.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

using namespace dasm_fixture;

class DisassemblyWindowTest : public CDisassemblyWindowFixture
{
};

TEST_F(DisassemblyWindowTest, HaltInsideTheBlockMarksThePcRowWithoutRebuilding)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    // The address keeps its header group at the top once the view has filled.
    ASSERT_TRUE(WaitFilled());
    EXPECT_EQ(m_Window->GetTopRow(), m_Window->GetFirstRowOfAddr(m_Window->GetRowOfAddr(mainStart)));
    ASSERT_GE(m_Window->GetRowOfAddr(mainStart), 0);
    const int rebuilds = m_Window->GetRebuildCount();
    const int top = m_Window->GetTopRow();

    const U64 pc = InstOf("main", 2);
    FakeHalt(pc);
    const int row = m_Window->GetRowOfAddr(pc);
    ASSERT_GE(row, 0);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds) << "a PC already in the block rebuilds nothing";
    EXPECT_EQ(m_Window->GetTopRow(), top) << "a fully visible PC row does not scroll";
    EXPECT_EQ(RowBand(row), kPcActive);
    EXPECT_EQ(m_Window->GetSideBar()->GetMarkerState(row - m_Window->GetTopRow()), SIDEBAR_PC_ARROW);
    EXPECT_TRUE(m_Window->GetRowText(row).contains(ObjdumpMnemonic(pc)))
        << m_Window->GetRowText(row).toStdString();

    // Inactive, the band takes the inactive colour.
    m_Window->SetActive(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(RowBand(row), kPcInactive);
}

// Halted and idle, a window without the focus runs no timer: nothing blinks or polls in it.
TEST_F(DisassemblyWindowTest, NoTimerRunsHaltedWithoutFocus)
{
    m_Window->ShowAddr(m_Functions.at("main").Start, true, false);
    ASSERT_TRUE(WaitFilled());
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    FakeHalt(InstOf("main", 2));
    // The halt's own follow-up (a single shot of the line filler) runs first.
    ASSERT_TRUE(WaitPastTimersDueWithin(10 * CDisassemblyWindow::WORK_TIMER_MS));
    ASSERT_FALSE(m_Window->hasFocus());
    for (const QTimer *timer : m_Window->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive()) << "interval " << timer->interval() << " ms";
}

TEST_F(DisassemblyWindowTest, HaltBelowTheVisibleRowsScrollsWithoutRebuilding)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    ASSERT_TRUE(WaitFilled());
    // A PC in the block, but outside the rows in view.
    const U64 last = m_Window->GetBlock().Lines.back().Addr;
    m_Window->SetTopRow(0);
    const int lastRow = m_Window->GetRowOfAddr(last);
    ASSERT_GE(lastRow - m_Window->GetTopRow(), m_Window->GetVisibleRowCount() - 1)
        << "block too short for the test";
    const int rebuilds = m_Window->GetRebuildCount();
    FakeHalt(last);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds);
    const int visible = lastRow - m_Window->GetTopRow();
    EXPECT_GE(visible, 0);
    EXPECT_LT(visible, m_Window->GetVisibleRowCount() - 1) << "the PC row is fully visible";
}

TEST_F(DisassemblyWindowTest, HaltOutsideTheBlockRebuildsWithTheNearestHeaderGroupOnTop)
{
    m_Window->ShowAddr(m_Functions.at("main").Start, true, false);
    const int rebuilds = m_Window->GetRebuildCount();
    // The smallest other function that lies outside the block, halted a few instructions in.
    std::string outside;
    for (const auto &[name, function] : m_Functions) {
        const DASM_BLOCK &block = m_Window->GetBlock();
        if (function.Size >= 16 &&
            (function.Start >= block.Addr + block.Size || function.Start + function.Size <= block.Addr))
            outside = name;
    }
    ASSERT_FALSE(outside.empty());
    const U64 pc = InstOf(outside, 3);
    FakeHalt(pc);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds + 1);
    const int row = m_Window->GetRowOfAddr(pc);
    ASSERT_GE(row, 0);
    const int top = m_Window->GetTopRow();
    EXPECT_TRUE(m_Window->IsHeaderRow(top)) << "a header group on top";
    EXPECT_EQ(m_Window->GetFirstRowOfAddr(top), top) << "the group starts the view";
    int groupEnd = top;
    while (m_Window->IsHeaderRow(groupEnd + 1) ||
           (groupEnd + 1 < row && m_Window->GetRowAddr(groupEnd + 1) == m_Window->GetRowAddr(top)))
        groupEnd++;
    for (int r = groupEnd + 1; r < row; r++) {
        if (m_Window->GetRowAddr(r) != m_Window->GetRowAddr(top)) {
            EXPECT_FALSE(m_Window->IsHeaderRow(r)) << "a nearer header group at row " << r;
        }
    }
    EXPECT_EQ(RowBand(row), kPcActive);
}

TEST_F(DisassemblyWindowTest, ScrollingPastEitherEndFillsTheView)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    ASSERT_TRUE(WaitFilled());
    const U64 firstBefore = m_Window->GetBlock().Lines.front().Addr;
    m_Window->SetTopRow(m_Window->GetTopRow() - 50);
    ASSERT_TRUE(WaitFilled()) << "top " << m_Window->GetTopRow();
    EXPECT_LT(m_Window->GetBlock().Lines.front().Addr, firstBefore) << "lines were added above";
    for (size_t i = 1; i < m_Window->GetBlock().Lines.size(); i++)
        ASSERT_LE(m_Window->GetBlock().Lines[i - 1].Addr, m_Window->GetBlock().Lines[i].Addr);

    const U64 lastBefore = m_Window->GetBlock().Lines.back().Addr;
    m_Window->SetTopRow(m_Window->GetRowCount() - m_Window->GetVisibleRowCount() + 50);
    ASSERT_TRUE(WaitFilled()) << "top " << m_Window->GetTopRow() << " rows " << m_Window->GetRowCount();
    EXPECT_GT(m_Window->GetBlock().Lines.back().Addr, lastBefore) << "lines were added below";
    // Every instruction row past main is one of objdump's instruction starts.
    std::set<U64> starts;
    for (const OBJDUMP_LISTING_LINE &line : Listing())
        starts.insert(line.Address);
    for (int row = 0; row < m_Window->GetRowCount(); row++) {
        const U64 address = m_Window->GetRowAddr(row);
        if (!m_Window->IsHeaderRow(row) && address > mainStart && address < lastBefore) {
            EXPECT_TRUE(starts.count(address)) << std::hex << address;
        }
    }
}

TEST_F(DisassemblyWindowTest, ScrollingAboveAddressZeroStopsCleanly)
{
    m_Window->ShowAddr(0, false, false);
    ASSERT_GT(m_Window->GetRowCount(), 0);
    ASSERT_EQ(m_Window->GetBlock().Lines.front().Addr, 0u);
    const size_t lines = m_Window->GetBlock().Lines.size();
    m_Window->SetTopRow(-50);
    ASSERT_TRUE(WaitUntil([this] { return !m_Window->IsWorkPending(); }, kFillLimitMs));
    EXPECT_EQ(m_Window->GetTopRow(), 0);
    EXPECT_EQ(m_Window->GetBlock().Lines.front().Addr, 0u);
    EXPECT_GE(m_Window->GetBlock().Lines.size(), lines);
}

TEST_F(DisassemblyWindowTest, NothingIsRebuiltWhileTheTargetRuns)
{
    m_Window->ShowAddr(m_Functions.at("main").Start, true, false);
    const int rebuilds = m_Window->GetRebuildCount();
    m_Device->Device().SetHalted(false);
    const U64 elsewhere = m_Functions.begin()->second.Start;
    m_Device->Device().SetExecPC(elsewhere, 0);
    m_Window->Update(elsewhere, 0);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds);
    // A stale PC (not the device's) is ignored as well.
    m_Device->Device().SetHalted(true);
    m_Window->Update(elsewhere + 2, 0);
    EXPECT_EQ(m_Window->GetRebuildCount(), rebuilds);
}

} // namespace

namespace {

// On a 64-bit core the view grows past 0xFFFFFFFF: the RV64 program's code runs on above 4 GiB.
TEST(DisassemblyWindowRv64Test, GrowsPastFourGiB)
{
    CProgramWithCore program;
    const QString path = QStringLiteral(TELVO_TARGETS_DIR "/rv64-across-4g.elf");
    ASSERT_EQ(program.Open(path, CProgramWithCore::RISCV_RV64), CProgramWithCore::OPENED);
    // The last function that starts below 4 GiB, by readelf.
    U64 below = 0;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path}))) {
        if (function.Start < 0x1'0000'0000ull)
            below = std::max(below, function.Start);
    }
    ASSERT_NE(below, 0u) << "readelf is missing or failed";
    {
        CDisassemblyWindow window(nullptr);
        window.resize(900, 20 * window.GetLineHeight());
        window.show();
        ASSERT_TRUE(WaitForWindowExposed(&window));
        window.ShowAddr(below, true, false);
        ASSERT_GE(window.GetRowOfAddr(below), 0);
        U64 last = window.GetBlock().Lines.back().Addr;
        for (int step = 0; step < 40 && last < 0x1'0000'0000ull; step++) {
            window.SetTopRow(window.GetRowCount() - window.GetVisibleRowCount() + 30);
            ASSERT_TRUE(WaitUntil([&] { return !window.IsWorkPending(); }, kFillLimitMs));
            last = window.GetBlock().Lines.back().Addr;
        }
        EXPECT_GT(last, 0xFFFFFFFFull) << "the view stopped at 4 GiB";
        const QString text = window.GetRowText(window.GetRowCount() - 1);
        EXPECT_TRUE(text.contains(QStringLiteral("0000 0001")) || text.contains(QStringLiteral("00000001")))
            << text.toStdString();
    }
    program.Close();
}

} // namespace

namespace {

QStringList s_DisasmWarnings;

// Show.Disassembly with a misaligned address aligns it down and says so.
TEST_F(DisassemblyWindowTest, MisalignedAddressIsAlignedWithAWarning)
{
    const U64 mainStart = m_Functions.at("main").Start;
    m_Window->ShowAddr(mainStart, true, false);
    LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { s_DisasmWarnings.append(text); });
    s_DisasmWarnings.clear();
    m_Window->DisplayAddr(mainStart + 1, false, true, false);
    LOG_SetConsoleSink(nullptr);
    const int row = m_Window->GetRowOfAddr(mainStart);
    ASSERT_GE(row, 0);
    EXPECT_GE(row - m_Window->GetTopRow(), 0);
    EXPECT_TRUE(
        s_DisasmWarnings.join(QLatin1Char('\n'))
            .contains(
                QStringLiteral("does not point to start of an instruction or data item. Readjusted to 0x") +
                QString::number(mainStart, 16).toUpper()))
        << s_DisasmWarnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace

namespace {

// Breakpoints and tracepoints the registered services name, by address.
std::map<U64, std::pair<int, bool>> s_MarkBreakpoints; // state, derived
std::map<U64, std::pair<int, int>> s_MarkTracepoints;  // state, operation

int MarkBreakpointState(U64 address, bool *derived)
{
    const auto found = s_MarkBreakpoints.find(address);
    *derived = found != s_MarkBreakpoints.end() && found->second.second;
    return found == s_MarkBreakpoints.end() ? BP_STATE_OFF : found->second.first;
}

bool MarkTracepoint(U64 address, int *state, int *operation)
{
    const auto found = s_MarkTracepoints.find(address);
    if (found == s_MarkTracepoints.end())
        return false;
    *state = found->second.first;
    *operation = found->second.second;
    return true;
}

// The side bar gets the kind of each row's breakpoint or tracepoint; a tracepoint shows its start
// or stop marker whether enabled or not, and the PC arrow covers nothing but the marker column.
TEST_F(DisassemblyWindowTest, SideBarShowsBreakpointAndTracepointKinds)
{
    DASM_MARK_SERVICES services;
    services.GetBreakpointState = MarkBreakpointState;
    services.GetTracepoint = MarkTracepoint;
    DasmMarks_SetServices(services);
    const U64 a = InstOf("main", 1), b = InstOf("main", 2), c = InstOf("main", 3), d = InstOf("main", 4),
              e = InstOf("main", 5);
    s_MarkBreakpoints = {{a, {BP_STATE_ON, false}}, {b, {BP_STATE_DISABLED, true}}, {e, {BP_STATE_ON, true}}};
    s_MarkTracepoints = {{c, {BP_STATE_ON, TP_OP_START_TRACE}}, {d, {BP_STATE_DISABLED, TP_OP_STOP_TRACE}}};
    m_Window->ShowAddr(m_Functions.at("main").Start, true, false);
    ASSERT_TRUE(WaitFilled());
    m_Window->SetTopRow(m_Window->GetFirstRowOfAddr(m_Window->GetRowOfAddr(m_Functions.at("main").Start)));
    ASSERT_TRUE(WaitFilled());
    m_Device->HaltAt(e, m_Window);
    CSideBar *bar = m_Window->GetSideBar();
    const auto rowOf = [this](U64 address) {
        return m_Window->GetRowOfAddr(address) - m_Window->GetTopRow();
    };
    EXPECT_EQ(bar->GetIconState(rowOf(a)), SIDEBAR_BP_ON);
    EXPECT_EQ(bar->GetIconState(rowOf(b)), SIDEBAR_BP_DISABLED_DERIVED);
    EXPECT_EQ(bar->GetIconState(rowOf(c)), SIDEBAR_TP_ON);
    EXPECT_EQ(bar->GetMarkerState(rowOf(c)), SIDEBAR_TRACE_START);
    EXPECT_EQ(bar->GetIconState(rowOf(d)), SIDEBAR_TP_DISABLED);
    EXPECT_EQ(bar->GetMarkerState(rowOf(d)), SIDEBAR_TRACE_STOP);
    EXPECT_EQ(bar->GetIconState(rowOf(e)), SIDEBAR_BP_ON_DERIVED);
    EXPECT_EQ(bar->GetMarkerState(rowOf(e)), SIDEBAR_PC_ARROW);
    DasmMarks_SetServices(DASM_MARK_SERVICES());
    s_MarkBreakpoints.clear();
    s_MarkTracepoints.clear();
}

} // namespace
