// The step keys through the main window while the source window has the focus and shows the PC's
// line: F10, F11 and Shift+F11 each post exactly one source-line step job (over, into, out) on a
// halted fake device, and no instruction step. The PC stands where objdump's line table puts a
// line of the source-window fixture. Where the source window does not show the PC, the same keys
// step instructions the disassembly's way: over a call (a bl of objdump's listing) they run to
// the instruction after it.

#include "DebugWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "common/DecodedLineTable.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/SourceStepServiceScope.h"
#include "common/TestTimeScale.h"
#include "device/common/DeviceJob.h"
#include "mainwindow/SourceWindowSteps.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QStandardPaths>
#include <QTest>

#include <set>

namespace {

const QString kStepKeysElf = QStringLiteral(TELVO_TARGETS_DIR "/source-window.elf");
const QString kStepKeysUtilC = QStringLiteral(TELVO_SOURCE_DIR "/targets/source-window/util.c");

CWindow *MakeStepKeysSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

class SourceStepKeysTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeStepKeysSourceWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_EQ(m_Program.Open(kStepKeysElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        const QString objdump = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump"));
        ASSERT_FALSE(objdump.isEmpty()) << "arm-none-eabi-objdump is missing";
        m_Lines = ReadDecodedLines(objdump, kStepKeysElf);
        m_Listing = ParseObjdumpListing(RunTool(objdump, {QStringLiteral("-d"), kStepKeysElf}));
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        DebugWindowsFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
    }
    // How many jobs of the type wait in the device's queues.
    static int QueuedCount(CFakeHaltedDevice &device, int jobType)
    {
        int count = 0;
        while (device.Device().FindQueuedJob(jobType, JOB_QUEUE_ALL, count) >= 0)
            ++count;
        return count;
    }

    // The first instruction of objdump's listing whose text starts with the mnemonic and a tab.
    OBJDUMP_LISTING_LINE FirstInst(const char *mnemonic) const
    {
        const QString prefix = QLatin1String(mnemonic) + QLatin1Char('\t');
        for (const OBJDUMP_LISTING_LINE &line : m_Listing)
            if (!line.IsData && line.Text.startsWith(prefix))
                return line;
        return OBJDUMP_LISTING_LINE();
    }
    // The job types of interest queued now, as counts.
    static std::vector<int> QueuedSteps(CFakeHaltedDevice &device)
    {
        std::vector<int> counts;
        for (const int type :
             {int(JT_STEP_OVER), int(JT_STEP_INTO), int(JT_STEP_OUT), int(JT_STEP_INST), int(JT_RUN_TO)})
            counts.push_back(QueuedCount(device, type));
        return counts;
    }

    CSourceStepServiceScope m_Steps;
    CProgramWithCore m_Program;
    DECODED_LINES m_Lines;
    std::vector<OBJDUMP_LISTING_LINE> m_Listing;
};

TEST_F(SourceStepKeysTest, StepKeysPostOneSourceStepEach)
{
    auto *source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    ASSERT_NE(source, nullptr);
    const std::set<U64> line12 = m_Lines.AddrsOfLine(QStringLiteral("util.c"), 12);
    ASSERT_FALSE(line12.empty()) << "objdump gives no address for util.c line 12";
    const I32 utilNo = ELF_GetSrcFileNumber(kStepKeysUtilC);
    ASSERT_NE(utilNo, -1);
    source->Open(ELF_GetSrcFilePath(U32(utilNo)), DOC_OPEN_FRONT);
    CFakeHaltedDevice device;
    device.HaltAt(*line12.begin(), source);
    QWidget *canvas = source->GetTextEditor()->GetCanvas();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasFocus(); }, telvo_test::ScaledMs(10000)));
    ASSERT_TRUE(source->IsActiveAt(*line12.begin()));

    struct KEY_CASE
    {
        const char *What;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int JobType;
    };
    const KEY_CASE cases[] = {
        {"F10", Qt::Key_F10, Qt::NoModifier, JT_STEP_OVER},
        {"F11", Qt::Key_F11, Qt::NoModifier, JT_STEP_INTO},
        {"Shift+F11", Qt::Key_F11, Qt::ShiftModifier, JT_STEP_OUT},
    };
    for (const KEY_CASE &c : cases) {
        QTest::keyClick(QApplication::focusWidget(), c.Key, c.Modifiers);
        for (const int type :
             {int(JT_STEP_OVER), int(JT_STEP_INTO), int(JT_STEP_OUT), int(JT_STEP_INST), int(JT_RUN_TO)})
            EXPECT_EQ(QueuedCount(device, type), type == c.JobType ? 1 : 0)
                << c.What << ", job type " << type;
        // The step never runs on this device: withdrawn and cleared from the queue, it no longer
        // holds the next key back (the step out, which would, comes last).
        device.Device().WithdrawAllJobs();
        device.Device().ProcessJobQueue();
    }
}

TEST_F(SourceStepKeysTest, InstructionStepsTakeTheDisassemblyRoad)
{
    auto *source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    ASSERT_NE(source, nullptr);
    const OBJDUMP_LISTING_LINE call = FirstInst("bl");
    const OBJDUMP_LISTING_LINE plain = FirstInst("movs");
    ASSERT_GT(call.Length, 0u) << "objdump lists no bl";
    ASSERT_GT(plain.Length, 0u) << "objdump lists no movs";
    EXPECT_EQ(CDisassemblyWindow::GetStepOverTarget(call.Address), call.Address + call.Length);
    EXPECT_EQ(CDisassemblyWindow::GetStepOverTarget(plain.Address), ~U64(0));

    CFakeHaltedDevice device;
    // The user chooses instruction steps by focusing the disassembly window.
    CWindow *disassembly = m_Window->GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(disassembly, nullptr);
    disassembly->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([disassembly] { return disassembly->IsActive(); }, telvo_test::ScaledMs(10000)));
    // Job counts in the order over, into, out, instruction, run-to.
    struct KEY_CASE
    {
        const char *What;
        U64 PC;
        Qt::Key Key;
        std::vector<int> Queued;
    };
    // The run over the call comes last: until the target moves it holds the next key back.
    const KEY_CASE cases[] = {
        {"F11 on movs", plain.Address, Qt::Key_F11, {0, 0, 0, 1, 0}},
        {"F10 on movs", plain.Address, Qt::Key_F10, {0, 0, 0, 1, 0}},
        {"F11 on bl", call.Address, Qt::Key_F11, {0, 0, 0, 1, 0}},
        {"F10 on bl", call.Address, Qt::Key_F10, {0, 0, 0, 0, 1}},
    };
    for (const KEY_CASE &c : cases) {
        device.HaltAt(c.PC, nullptr);
        ASSERT_TRUE(ELF_HasSrcLineAtAddr(c.PC)) << c.What;
        QTest::keyClick(QApplication::focusWidget(), c.Key);
        EXPECT_EQ(QueuedSteps(device), c.Queued) << c.What;
        device.Device().WithdrawAllJobs();
        device.Device().ProcessJobQueue();
    }
}

// What a step does follows from the program and the PC, not from which window happens to show
// the PC: with the source window focused but told of no halt (it shows no PC line), a PC that has
// a source line still gets source-line steps, from keys and from the command a script runs.
TEST_F(SourceStepKeysTest, StepsAtALineGoBySourceLineWhicheverWindowShowsThePC)
{
    auto *source = qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    ASSERT_NE(source, nullptr);
    const std::set<U64> line12 = m_Lines.AddrsOfLine(QStringLiteral("util.c"), 12);
    ASSERT_FALSE(line12.empty()) << "objdump gives no address for util.c line 12";
    CFakeHaltedDevice device;
    QWidget *canvas = source->GetTextEditor()->GetCanvas();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasFocus(); }, telvo_test::ScaledMs(10000)));
    device.HaltAt(*line12.begin(), nullptr);
    ASSERT_FALSE(source->IsActiveAt(*line12.begin()));
    struct STEP_CASE
    {
        const char *What;
        Qt::Key Key; // Qt::Key_unknown: the command itself, as a script runs it
        int ActionId;
        std::vector<int> Queued; // over, into, out, instruction, run-to
    };
    const STEP_CASE cases[] = {
        {"F10", Qt::Key_F10, 0, {1, 0, 0, 0, 0}},
        {"F11", Qt::Key_F11, 0, {0, 1, 0, 0, 0}},
        {"Debug.StepOver", Qt::Key_unknown, ACTION_ID_DEBUG_STEP_OVER, {1, 0, 0, 0, 0}},
        {"Debug.StepInto", Qt::Key_unknown, ACTION_ID_DEBUG_STEP_INTO, {0, 1, 0, 0, 0}},
    };
    for (const STEP_CASE &c : cases) {
        if (c.Key != Qt::Key_unknown)
            QTest::keyClick(QApplication::focusWidget(), c.Key);
        else
            ACTION_Exec(c.ActionId);
        EXPECT_EQ(QueuedSteps(device), c.Queued) << c.What;
        device.Device().WithdrawAllJobs();
        device.Device().ProcessJobQueue();
    }
}

} // namespace
