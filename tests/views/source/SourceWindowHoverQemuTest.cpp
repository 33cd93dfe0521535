// Hover tool tips of the source window on QEMU mps2-an385 against gdb-multiarch on a second QEMU
// of the same program at the same stop (the third arrival at bump): the global under the mouse
// shows gdb's `print` value in Dec and Hex, a register name gdb's `info registers` value; over a
// running target a tool tip leaves it running and reads nothing from it. Fails when QEMU, gdb-multiarch or
// the program are missing.

#include "common/SysVarOverride.h"
#include "device/common/TargetState.h"
#include "foundation/SysVars.h"
#include "gui/ToolTip.h"
#include "views/data/RegisterWindow.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/SourceWindowPointer.h"

#include "SourceWindowQemuFixture.h"

#include <QCursor>
#include <QRegularExpression>
#include <QScrollBar>

namespace {

constexpr int kArrivals = 3;              // bump's third call: g_counter holds what two calls made it
constexpr int kHaltNoticedWithinMs = 150; // a few of the engine's run polls (every 50 ms)
constexpr U8 kTrueBackgroundAccess = 1;   // HW_CAP_BMA: memory read while running, without a stop

// The number a tool-tip value shows in a radix (a "0x" and digit groups allowed).
bool ShowsNumber(const QString &text, U64 value, int radix)
{
    QString digits = text.trimmed();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-fxX]"))); // digit-group separators
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
        radix = 16;
    }
    bool ok = false;
    return !digits.isEmpty() && digits.toULongLong(&ok, radix) == value && ok;
}

class SourceWindowHoverOnQemu : public SourceWindowOnQemu
{
protected:
    void SetUp() override
    {
        DASM_ACTION_SERVICES services;
        services.ShowRegisterToolTip = CRegisterWindow::ShowRegisterToolTip;
        DasmActions_SetServices(services);
    }
    void TearDown() override
    {
        DasmActions_SetServices({});
        SourceWindowOnQemu::TearDown();
    }

    // The canvas point in the middle of a word of a line of the shown document.
    QPoint PointOfWord(int line, const QString &word)
    {
        CSourceEditor *editor = m_Host->Editor();
        const int row = editor->FindRowOfSrcLoc(CSrcLoc(I32(Window().GetActiveFileNo()), line)).y();
        editor->ScrollRowIntoView(row, true);
        const int column = int(editor->GetRowDisplayText(row).indexOf(word));
        EXPECT_GE(column, 0) << word.toStdString() << " is not on line " << line;
        const int x = editor->GetColumnX(row, column + 1) + editor->GetTextLeft() -
                      CSourceEditor::LEFT_MARGIN - editor->GetHScrollBar()->value() + editor->CharWidth / 2;
        const int y = (row - editor->GetVScrollBar()->value()) * editor->LineHeight + editor->LineHeight / 2;
        // The mouse is there, as it would be for a hover (the tool tip shows at the mouse).
        QCursor::setPos(editor->GetCanvas()->mapToGlobal(QPoint(x, y)));
        return QPoint(x, y);
    }
    static QString ValueOf(const QString &name)
    {
        const CToolTip *tip = CToolTip::GetInstance();
        return tip->GetValues().value(int(tip->GetNames().indexOf(name)));
    }
};

TEST_F(SourceWindowHoverOnQemu, GlobalAndRegisterValuesEqualGdbsAndARunningTargetKeepsRunning)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    QStringList commands;
    for (int arrival = 1; arrival < kArrivals; ++arrival)
        commands << QStringLiteral("continue");
    commands << QStringLiteral("print g_counter") << QStringLiteral("info registers r0");
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(elf, QStringLiteral("*bump"), commands, &gdb)) << gdb.Text.toStdString();
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("\\$1 = (\\d+)")).match(gdb.Text);
    ASSERT_TRUE(printed.hasMatch()) << gdb.Text.toStdString();
    const U64 counter = printed.captured(1).toULongLong();
    ASSERT_TRUE(gdb.Regs.count("r0")) << gdb.Text.toStdString();
    const U64 r0 = gdb.Regs["r0"];

    const CSysVarOverride tipsShown(PREF_SHOW_TOOLTIPS, 1);
    // Reads that stop the target for a moment are allowed: the tool tip must still not use them.
    const CSysVarOverride emulated(VAR_ALLOW_BMA_EMULATION, 1);
    ASSERT_TRUE(StartAt(elf, QStringLiteral("bump"), kArrivals));
    ASSERT_EQ(Device().GetCurrentPC(), ELF_GetAddrOfText(QStringLiteral("bump")) & ~U64(1));
    ASSERT_TRUE(Window().GetPcLoc().IsValid());
    CSourceWindowPointer *pointer = Window().GetPointer();
    CToolTip *tip = CToolTip::GetInstance();

    // g_counter++ in bump (demo.c line 33).
    pointer->UpdateToolTipAt(PointOfWord(33, QStringLiteral("g_counter")));
    ASSERT_TRUE(tip->IsShowRequested()) << "no tool tip for g_counter";
    EXPECT_TRUE(ShowsNumber(ValueOf(QStringLiteral("Dec")), counter, 10))
        << ValueOf(QStringLiteral("Dec")).toStdString() << " vs gdb " << counter;
    EXPECT_TRUE(ShowsNumber(ValueOf(QStringLiteral("Hex")), counter, 16))
        << ValueOf(QStringLiteral("Hex")).toStdString() << " vs gdb " << counter;

    // A register name in a text document: the register's tool tip with gdb's value.
    const QString demo = Window().GetActiveFile().Path;
    ASSERT_TRUE(demo.endsWith(QLatin1String("demo.c"))) << demo.toStdString();
    const QString notes = m_Host->Write(QStringLiteral("notes.txt"), "check r0 here\n");
    Window().Open(notes, DOC_OPEN_FRONT);
    pointer->UpdateToolTipAt(PointOfWord(1, QStringLiteral("r0")));
    ASSERT_TRUE(tip->IsShowRequested()) << "no tool tip for r0";
    const QStringList values = tip->GetValues();
    EXPECT_TRUE(
        std::any_of(values.begin(), values.end(),
                    [&](const QString &v) { return ShowsNumber(v, r0, 10) || ShowsNumber(v, r0, 16); }))
        << tip->GetText().toStdString() << ": " << values.join(QStringLiteral(" | ")).toStdString()
        << " vs gdb 0x" << QString::number(r0, 16).toStdString();

    // Running: hovering reads nothing that would stop the target.
    CQemuEngineListener &listener = m_Session->Listener;
    const int resumes = listener.CountOf("ResumeDone(0)");
    ASSERT_EQ(Device().ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("ResumeDone(0)") == resumes + 1; }));
    const int halts = listener.CountOf("HaltDone");
    Window().Open(demo, DOC_OPEN_FRONT);
    for (int hover = 0; hover < 3; ++hover)
        pointer->UpdateToolTipAt(PointOfWord(33, QStringLiteral("g_counter")));
    // The timers the hovers started here have had their turn; a halt noticed by the engine's run
    // poll is caught below by the order of the halt reports.
    const CLaterTimer later(kHaltNoticedWithinMs);
    ASSERT_TRUE(WaitWithEvents([&] { return later.HasFired(); }));
    EXPECT_FALSE(Device().IsHalted());
    EXPECT_FALSE(Device().IsStopped());
    // The probe reads a running target only by stopping it for a moment (emulated background
    // access, allowed here): the value is what the caches hold, and a resume emptied them.
    ASSERT_NE(Device().GetHWCapability(HW_CAP_BMA), kTrueBackgroundAccess);
    bool isNumber = false;
    ValueOf(QStringLiteral("Dec")).toLongLong(&isNumber);
    EXPECT_FALSE(isNumber) << "a value was read from the running target: "
                           << ValueOf(QStringLiteral("Dec")).toStdString();
    // A halt the hovers had asked for is reported before the test's own, asked for after them.
    ASSERT_EQ(Device().HaltAsync(), 0);
    ASSERT_TRUE(WaitWithEvents([&] { return listener.CountOf("HaltDone") > halts && Device().IsStopped(); }))
        << listener.Text();
    EXPECT_EQ(listener.CountOf("HaltDone"), halts + 1) << "the hovers halted the target: " << listener.Text();
}

} // namespace
