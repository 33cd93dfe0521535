// The Call Stack window on QEMU mps2-an385 with cm3_demo.elf (one QEMU for the suite), shown
// offscreen in a dock: it unwinds after every halt and step with a model tester watching its
// model, its parameter texts follow the preferences, activating a row shows the frame's source
// (an outer frame's when its own has none) and disassembly, and its export writes the frames.

#include "UnwindOnQemu.h"

#include "gui/TestModelViewWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "gui/GuiUtils.h"
#include "gui/Pixmaps.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "views/breakpoints/CallStackWindow.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kDemoElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");

// Records the user actions a row's activation runs instead of running them.
class CRecordingCallStackWindow : public CCallStackWindow
{
public:
    using CCallStackWindow::CCallStackWindow;
    using CCallStackWindow::OnItemActivated;
    using CCallStackWindow::OnItemClicked;

    QStringList Ran;
    bool DisassemblyShown = false;

protected:
    void RunAction(const QString &name, const QString &argument) override { Ran << name + " " + argument; }
    bool IsDisassemblyShown() const override { return DisassemblyShown; }
};

void SetPreference(int id, U64 value)
{
    SysVar_SetValue(SysVar_GetRow(id), value, false);
}

class CallStackWindowOnQemu : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QFile file(kDemoElf);
        if (!file.open(QIODevice::ReadOnly))
            return;
        s_ChainLeaf = ElfFunctionAddress(file.readAll(), "chain_leaf");
        s_Target = new CUnwindOnQemu(UnwindBoard_Mps2An385(), kDemoElf, s_ChainLeaf);
    }
    static void TearDownTestSuite()
    {
        delete s_Target;
        s_Target = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Target, nullptr) << kDemoElf.toStdString() << " not built";
        ASSERT_EQ(s_Target->Error, "");
        m_Window = m_Host.Host(new CRecordingCallStackWindow(m_Host.Dock));
        m_Tester = new QAbstractItemModelTester(
            m_Window->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal, m_Window);
        ASSERT_TRUE(m_Host.Show());
        for (int id : {PREF_CALLSTACK_SHOW_PARAM_NAMES, PREF_CALLSTACK_SHOW_PARAM_VALUES,
                       PREF_CALLSTACK_SHOW_PARAM_TYPES})
            m_Saved.append(SysVar_GetValue(SysVar_GetRow(id)));
    }
    void TearDown() override
    {
        int i = 0;
        for (int id : {PREF_CALLSTACK_SHOW_PARAM_NAMES, PREF_CALLSTACK_SHOW_PARAM_VALUES,
                       PREF_CALLSTACK_SHOW_PARAM_TYPES})
            if (i < m_Saved.size())
                SetPreference(id, m_Saved[i++]);
    }

    // The window's own unwinding after the halt the session just reported.
    void UnwindInWindow()
    {
        const int before = s_Target->Completed;
        m_Window->Update(0, 0);
        ASSERT_TRUE(WaitWithEvents([&] { return s_Target->Completed > before; }));
    }
    QString Cell(int row, int column) const
    {
        return m_Window->GetModel()->index(row, column).data().toString();
    }

    static inline CUnwindOnQemu *s_Target = nullptr;
    static inline U64 s_ChainLeaf = 0;
    TEST_HOST m_Host;
    CRecordingCallStackWindow *m_Window = nullptr;
    QAbstractItemModelTester *m_Tester = nullptr;
    QList<U64> m_Saved;
};

TEST_F(CallStackWindowOnQemu, ModelStaysConsistentThroughHaltsAndSteps)
{
    CDevice &device = *s_Target->Session.Device;
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        const int before = s_Target->Completed;
        if (cycle % 2 == 0) {
            ASSERT_EQ(s_Target->RunTo(s_ChainLeaf), "");
        } else {
            const int steps = s_Target->Session.Listener->CountOf("Stepped");
            ASSERT_EQ(device.StepInstAsync(), 0);
            ASSERT_TRUE(WaitWithEvents([&] {
                return s_Target->Session.Listener->CountOf("Stepped") > steps && device.IsStopped();
            }));
        }
        // The halt or step reached the window, which unwound on its own.
        ASSERT_TRUE(WaitWithEvents(
            [&] { return s_Target->Completed > before && !CCallStack::GetInstance()->IsUnwinding(); }));
        const int frames = CCallStack::GetInstance()->GetFrameCount();
        ASSERT_GE(frames, 5); // chain_leaf, chain_inner, chain_middle, chain_outer, main
        ASSERT_EQ(m_Window->GetModel()->rowCount(), frames + 1);
        EXPECT_EQ(Cell(frames, 0), CCallStack::GetInstance()->GetStopReasonText());
    }
}

TEST_F(CallStackWindowOnQemu, ParameterPreferencesAndActivation)
{
    UnwindInWindow();
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    ASSERT_GE(frames.size(), 5);
    ASSERT_EQ(frames[0].GetFuncName(), QStringLiteral("chain_leaf"));

    // The parameters cannot be determined yet: a name with "()"; none of the preferences set,
    // the bare name, also after texts were shown.
    SetPreference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);
    m_Window->SetPreference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("chain_leaf()"));
    EXPECT_EQ(m_Window->GetModel()->GetParamTexts().size(), frames.size());
    // A function the local-data window knows has no parameters.
    CallStackWindow_SetFrameParamsQuery([](int, QList<CSymbol> *) { return 0; });
    m_Window->SetPreference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("chain_leaf (void)"));
    CallStackWindow_SetFrameParamsQuery(nullptr);
    for (int id : {PREF_CALLSTACK_SHOW_PARAM_NAMES, PREF_CALLSTACK_SHOW_PARAM_VALUES,
                   PREF_CALLSTACK_SHOW_PARAM_TYPES}) {
        SetPreference(id, 0);
        m_Window->SetPreference(id, 0);
    }
    EXPECT_TRUE(m_Window->GetModel()->GetParamTexts().isEmpty());
    EXPECT_EQ(Cell(0, 0), QStringLiteral("chain_leaf"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("chain_inner"));

    // Activation: the frame's source, with its instruction first when the disassembly shows.
    const QString pc1 = QStringLiteral("0x") + QString::number(frames[1].PC, 16);
    m_Window->OnItemActivated(m_Window->GetModel()->index(1, 0));
    EXPECT_EQ(m_Window->Ran, QStringList{"Show.Source " + pc1});
    EXPECT_EQ(CCallStack::GetInstance()->GetSelectedFrameIndex(), 1);
    EXPECT_EQ(Expr_GetSelectedFramePC(), frames[1].PC);
    m_Window->Ran.clear();
    m_Window->DisassemblyShown = true;
    m_Window->OnItemActivated(m_Window->GetModel()->index(1, 0));
    EXPECT_EQ(m_Window->Ran, (QStringList{"Show.Disassembly " + pc1, "Show.Source " + pc1}));
    m_Window->Ran.clear();
    m_Window->OnItemActivated(m_Window->GetModel()->index(int(frames.size()), 0)); // the stop-text row
    EXPECT_TRUE(m_Window->Ran.isEmpty());

    // A frame in code without source lines (asm_entry) shows the next outer frame's source.
    const U64 asmEntry = s_Target->Symbol("asm_entry");
    ASSERT_NE(asmEntry, 0u);
    ASSERT_FALSE(ELF_GetFirstSrcLocAtAddr(asmEntry).IsValid());
    CCallFrame noSource(asmEntry);
    noSource.SP = frames[0].SP;
    noSource.SPStatus = FRAME_VALUE_VALID;
    noSource.StackKind = STACK_KIND_PUBLISHED;
    noSource.StackPos = 0;
    QList<CCallFrame> patched = frames;
    patched[0] = noSource;
    CCallStack::GetInstance()->SetFrames(patched, 0);
    m_Window->OnCallStackUnwinded();
    m_Window->Ran.clear();
    m_Window->DisassemblyShown = false;
    m_Window->OnItemActivated(m_Window->GetModel()->index(0, 0));
    EXPECT_EQ(m_Window->Ran, QStringList{"Show.Source " + pc1});
}

// Each frame row starts with the frame's number (gdb's frame level), in either layout; the rows
// come in the order the view shows them, the row that says why unwinding stopped included (last
// with the current frame on top, first with it at the bottom), and that row has no number.
TEST_F(CallStackWindowOnQemu, ExportsTheFramesAsCsv)
{
    UnwindInWindow();
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    ASSERT_GE(frames.size(), 5);
    QTemporaryDir folder;
    const auto exported = [&](const QString &name) {
        const QString path = folder.filePath(name);
        QString error;
        EXPECT_TRUE(m_Window->Export(path, error)) << error.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    const QString stopText = CCallStack::GetInstance()->GetStopReasonText();
    const int stopRow = int(frames.size()); // in the model
    const U64 savedLayout = SysVar_GetValue(SysVar_GetRow(PREF_CALLSTACK_LAYOUT));
    const struct
    {
        U64 Layout;
        int StopLine; // where the stop text is exported (0 = first row after the header)
    } layouts[] = {{0, stopRow}, {1, 0}};
    QStringList lineOfFrame; // as exported with the current frame on top
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.Layout);
        SetPreference(PREF_CALLSTACK_LAYOUT, layout.Layout);
        m_Window->SetPreference(PREF_CALLSTACK_LAYOUT, I64(layout.Layout));
        const QStringList lines = exported(QStringLiteral("stack%1.csv").arg(layout.Layout));
        ASSERT_EQ(lines.size(), frames.size() + 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Level,Function,")) &&
                    lines[0].contains(QStringLiteral("Return Address")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[layout.StopLine + 1].startsWith(QStringLiteral(",") + stopText))
            << lines.join('\n').toStdString();
        const QAbstractItemModel *shown = m_Window->GetView()->model();
        ASSERT_EQ(shown->rowCount(), stopRow + 1);
        for (int row = 0; row < shown->rowCount(); ++row) {
            const int source = m_Window->MapToSource(shown->index(row, 0)).row();
            const QString &line = lines[row + 1];
            if (source == stopRow) {
                EXPECT_EQ(row, layout.StopLine);
                EXPECT_TRUE(line.startsWith(QStringLiteral(",") + stopText)) << line.toStdString();
                continue;
            }
            const QStringList cells = line.split(',');
            EXPECT_EQ(cells.value(0), QString::number(source)) << line.toStdString();
            EXPECT_TRUE(cells.value(1).startsWith(frames[source].GetFuncName())) << line.toStdString();
            EXPECT_TRUE(line.contains(QString::number(frames[source].PC, 16), Qt::CaseInsensitive))
                << line.toStdString();
            if (layout.Layout == 0)
                lineOfFrame.append(line);
            else if (source < lineOfFrame.size())
                EXPECT_EQ(line, lineOfFrame[source]);
        }
    }
    SetPreference(PREF_CALLSTACK_LAYOUT, savedLayout);
    m_Window->SetPreference(PREF_CALLSTACK_LAYOUT, I64(savedLayout));
}

// The "Return Address" column: where gdb's `info frame` on a second QEMU at the same stop says
// each frame's return address is saved, and gdb's saved PC; on screen without "0x" and with the
// digits grouped, in the export's text with "0x"; sorted by the address itself.
TEST_F(CallStackWindowOnQemu, ReturnAddressColumnAsGdb)
{
    const CGdbBacktraces gdb(kDemoElf, s_Target->Board.QemuBinary, s_Target->Board.Machine,
                             std::vector<U64>{s_ChainLeaf},
                             {QStringLiteral("frame apply all -q info frame")});
    ASSERT_EQ(gdb.Error, "");
    const GDB_STOP &stop = gdb.Stops[0];
    const int before = s_Target->Completed;
    ASSERT_EQ(s_Target->RunTo(s_ChainLeaf), "");
    ASSERT_TRUE(WaitWithEvents(
        [&] { return s_Target->Completed > before && !CCallStack::GetInstance()->IsUnwinding(); }));
    ASSERT_EQ(CUnwindOnQemu::Frames(), stop.Frames) << stop.Text;

    const std::vector<GDB_RET_ADDR> expected = GdbReturnAddresses(stop);
    const std::vector<GDB_FRAME_INFO> infos = GdbParseFrameInfos(stop.Text);
    ASSERT_GE(expected.size(), stop.Frames.size()) << stop.Text;
    const QAbstractItemModel *model = m_Window->GetModel();
    const int column = CCallStackDataModel::COL_RET_ADDR;
    EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), QStringLiteral("Return Address"));
    for (int row = 0; row < int(stop.Frames.size()); ++row) {
        SCOPED_TRACE(row);
        const QModelIndex cell = model->index(row, column);
        QString withPrefix = cell.data(ROLE_EXPORT_TEXT).toString();
        EXPECT_TRUE(expected[size_t(row)].Matches(withPrefix.toStdString()))
            << withPrefix.toStdString() << ", gdb " << expected[size_t(row)] << "\n"
            << stop.Text;
        QString shown = cell.data().toString();
        EXPECT_FALSE(shown.contains(QStringLiteral("0x"))) << shown.toStdString();
        EXPECT_EQ(shown.remove(Util::GetBlockSeparator(Util::UTIL_SEPARATOR_HEX)),
                  withPrefix.remove(QStringLiteral("0x")));
        EXPECT_EQ(cell.data(ROLE_SORT_VALUE).toDouble(), double(infos[size_t(row)].SavedPC));
    }
    EXPECT_EQ(model->index(CCallStack::GetInstance()->GetFrameCount(), column).data().toString(), QString());
}

} // namespace

namespace {

// Closed, the window still unwinds after a halt, but publishes after the first announced frame.
TEST_F(CallStackWindowOnQemu, ClosedWindowPublishesTheTopFrames)
{
    m_Host.Dock->hide();
    ASSERT_TRUE(WaitWithEvents([&] { return !m_Window->IsOpen(); }, 60000));
    const int before = s_Target->Completed;
    ASSERT_EQ(s_Target->RunTo(s_ChainLeaf), "");
    ASSERT_TRUE(WaitWithEvents([&] { return s_Target->Completed > before; }));
    ASSERT_EQ(CCallStack::GetInstance()->GetFrameCount(), 2);
    CCallFrame top;
    ASSERT_TRUE(CCallStack::GetInstance()->GetFrame(0, &top));
    EXPECT_EQ(top.PC, s_ChainLeaf);
}

} // namespace

namespace {

// The breakpoint icon the window shows for a function with a breakpoint (the test's "breakpoint
// window" has one on chain_leaf only).
U64 g_BreakpointAt = 0;
QIcon BreakpointIconAt(U64 address)
{
    return address == g_BreakpointAt ? GUI_GetIcon(QStringLiteral("breakpoint-small.png")) : QIcon();
}

bool SameIcon(const QVariant &decoration, const char *name)
{
    const QImage expected = GUI_GetIcon(QString::fromLatin1(name)).pixmap(16, 16).toImage();
    const QImage shown = decoration.value<QIcon>().pixmap(16, 16).toImage();
    return !expected.isNull() && shown == expected;
}

// Icons with the selected frame's arrow, and the frame a backtrace position selects.
TEST_F(CallStackWindowOnQemu, SelectionShowsArrowsAndAnnouncesTheFrame)
{
    UnwindInWindow();
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    ASSERT_GE(frames.size(), 5);
    g_BreakpointAt = frames[0].GetFuncAddr();
    CallStackWindow_SetBreakpointIconQuery(BreakpointIconAt);
    const auto decoration = [&](int row) {
        return m_Window->GetModel()->index(row, 0).data(Qt::DecorationRole);
    };

    struct CASE
    {
        int Select;
        const char *Row0; // icon of row 0
        const char *RowSelected;
    };
    const CASE cases[] = {
        {0, "breakpoint-arrow-green.png", "breakpoint-arrow-green.png"},
        {2, "breakpoint-small.png", "arrow-pc-yellow.png"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Select);
        m_Window->OnCallFrameSelected(c.Select);
        EXPECT_TRUE(SameIcon(decoration(0), c.Row0));
        EXPECT_TRUE(SameIcon(decoration(c.Select), c.RowSelected));
        EXPECT_EQ(m_Window->GetView()->currentIndex().row(), c.Select);
    }
    EXPECT_FALSE(decoration(1).isValid()); // neither breakpoint nor selection
    CallStackWindow_SetBreakpointIconQuery(nullptr);

    // A backtrace position in an outer function selects that function's frame; one outside every
    // frame's function, frame 0.
    static U64 s_TraceAddress = 0;
    GUI_BACKTRACE_SOURCES sources;
    sources.GetTraceAddress = [](U64, U64 *address) {
        *address = s_TraceAddress;
        return true;
    };
    GUI_SetBacktraceSources(sources);
    for (const auto &[address, expected] : {std::make_pair(frames[3].PC, 3), std::make_pair(U64(0), 0)}) {
        s_TraceAddress = address;
        GUI_SetBacktracePosition(1);
        m_Window->OnBacktraceSelectionChanged(1);
        EXPECT_EQ(CCallStack::GetInstance()->GetSelectedFrameIndex(), expected);
    }
    GUI_SetBacktraceSources(GUI_BACKTRACE_SOURCES());
    GUI_SetBacktracePosition(-1);
}

// The context menu's entries, the Show actions preset from the current row, and the current frame
// kept in view at the bottom.
TEST_F(CallStackWindowOnQemu, MenuPresetsAndBottomFirstLayout)
{
    UnwindInWindow();
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    ASSERT_GE(frames.size(), 5);
    // Stand-ins for the main window's actions, linked to their rows for this test.
    QWidget owner;
    const int ids[] = {160, 162, 165, 359, 360};
    for (int id : ids)
        ACTION_LinkQAction(id, new QAction(QStringLiteral("row %1").arg(id), &owner));

    m_Window->GetView()->setCurrentIndex(m_Window->MapFromSource(m_Window->GetModel()->index(2, 0)));
    m_Window->UpdateActions();
    const auto hex = [](U64 value) {
        return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
    };
    EXPECT_EQ(ACTION_GetArgs(162), QStringList{hex(frames[2].PC)});
    EXPECT_EQ(ACTION_GetArgs(165), QStringList{hex(frames[2].PC)});
    EXPECT_EQ(ACTION_GetArgs(160), QStringList{hex(frames[2].SP)});
    EXPECT_TRUE(ACTION_GetQAction(162)->isVisible());

    QMenu menu;
    m_Window->BuildContextMenu(&menu);
    QStringList texts;
    for (QAction *action : menu.actions())
        if (!action->isSeparator())
            texts << action->text();
    const QStringList expected = {"row 359",           "row 360",          "row 162",
                                  "row 165",           "row 160",          "Parameter &Names",
                                  "Parameter &Values", "Parameter &Types", "Current Fra&me on Top"};
    ASSERT_GE(texts.size(), expected.size()) << texts.join(", ").toStdString();
    EXPECT_EQ(texts.mid(0, expected.size()), expected) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("&Export..."))) << texts.join(", ").toStdString();
    ACTION_UnlinkWidgetActions(&owner);

    // Current frame at the bottom: many frames, and the view follows them to the end.
    const U64 savedLayout = SysVar_GetValue(SysVar_GetRow(PREF_CALLSTACK_LAYOUT));
    SetPreference(PREF_CALLSTACK_LAYOUT, 1);
    m_Window->SetPreference(PREF_CALLSTACK_LAYOUT, 1);
    m_Window->UpdateActions();
    EXPECT_FALSE(m_Window->GetActionCurrFrameOnTop()->isChecked());
    QList<CCallFrame> many;
    for (int i = 0; i < 40; ++i) {
        CCallFrame frame = frames[i % frames.size()];
        frame.StackPos = i;
        many.append(frame);
    }
    CCallStack::GetInstance()->SetFrames(many, 0);
    m_Window->OnCallStackUnwinded();
    QScrollBar *bar = m_Window->GetView()->verticalScrollBar();
    ASSERT_TRUE(WaitWithEvents([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 60000))
        << bar->value() << " of " << bar->maximum();
    // Sorted descending: the current frame is the last frame row.
    const QModelIndex last = m_Window->GetView()->model()->index(40, 0);
    EXPECT_EQ(m_Window->MapToSource(last).row(), 0);
    SetPreference(PREF_CALLSTACK_LAYOUT, savedLayout);
    m_Window->SetPreference(PREF_CALLSTACK_LAYOUT, I64(savedLayout));
}

// A breakpoint condition sees the current frame: frame 0 is refreshed from the registers first.
TEST_F(CallStackWindowOnQemu, ConditionRequestRefreshesTheTopFrame)
{
    UnwindInWindow();
    QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    ASSERT_FALSE(frames.isEmpty());
    const U64 pc = frames[0].PC;
    frames[0].SetPC(pc + 0x40);
    CCallStack::GetInstance()->SetFrames(frames, 0);
    m_Window->OnDeviceEvalBPCondition(pc);
    CCallFrame top;
    ASSERT_TRUE(CCallStack::GetInstance()->GetFrame(0, &top));
    EXPECT_EQ(top.PC, pc);
    EXPECT_EQ(top.Func, ELF_GetFuncAtAddr(pc, false));
}

} // namespace
