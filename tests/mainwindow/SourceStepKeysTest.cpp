// The step keys through the main window while the source window has the focus and shows the PC's
// line: F10, F11 and Shift+F11 each post exactly one source-line step job (over, into, out) on a
// halted fake device, and no instruction step. The PC stands where objdump's line table puts a
// line of the source-window fixture.

#include "DebugWindowsFixture.h"

#include "common/DecodedLineTable.h"
#include "common/FakeHaltedDevice.h"
#include "common/ProgramWithCore.h"
#include "device/DeviceJob.h"
#include "mainwindow/commands/RunControlCommands.h"
#include "program/model/queries/SourceFileQueries.h"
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

// The source window's steps as the program registers them at start-up.
bool StepKeysSourceIsActiveAt(U64 pc)
{
    const CSourceWindow *window = CSourceWindow::FindInstance();
    return window && window->IsActiveAt(pc);
}
int StepKeysSourceStepInto(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepIntoAsync(ticket) : -1;
}
int StepKeysSourceStepOver(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepOverAsync(ticket) : -1;
}
int StepKeysSourceStepOut(DEVICE_JOB_TICKET *ticket)
{
    CSourceWindow *window = CSourceWindow::FindInstance();
    return window ? window->StepOutAsync(ticket) : -1;
}
const SOURCE_STEP_SERVICE kStepKeysSourceSteps = {StepKeysSourceIsActiveAt, StepKeysSourceStepInto,
                                                  StepKeysSourceStepOver, StepKeysSourceStepOut};

// Registers the source window's steps for the scope; RAII.
class CSourceStepServiceScope
{
public:
    CSourceStepServiceScope() : m_Previous(RunControl_GetSourceStepService())
    {
        RunControl_SetSourceStepService(&kStepKeysSourceSteps);
    }
    ~CSourceStepServiceScope() { RunControl_SetSourceStepService(m_Previous); }
    CSourceStepServiceScope(const CSourceStepServiceScope &) = delete;
    CSourceStepServiceScope &operator=(const CSourceStepServiceScope &) = delete;

private:
    const SOURCE_STEP_SERVICE *m_Previous;
};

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

    CSourceStepServiceScope m_Steps;
    CProgramWithCore m_Program;
    DECODED_LINES m_Lines;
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
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasFocus(); }, 2000));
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

} // namespace
