// The session's questions on QEMU mps2-an385, attached as to a GDB server. The
// background-memory-access question: the board's probe can read memory while the program runs
// only by halting the CPU, so with a memory window refreshing a resumed target makes the main
// window ask once; the answer becomes VAR_ALLOW_BMA_EMULATION (and the probe's access follows
// it), and a kept answer goes into the project file (as the project keeps settings: a value
// other than the default). The target-exception dialog: a program that faults and is halted in
// the demo's HardFault handler (nm) shows what the core plug-in says about the fault, until the
// user mutes it for the session.

#include "SessionRoadFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "common/DebugWindowKindScope.h"
#include "common/GdbOracle.h"
#include "common/TestTimeScale.h"
#include "gui/MessageBox.h"
#include "mainwindow/TargetExceptionDialog.h"
#include "views/data/RegisterWindow.h"
#include "views/memory/MemoryWindow.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QTimer>

namespace {

CWindow *MakeMemoryWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CMemoryWindow(parent);
}

// The main window's memory windows are real ones for the life of the scope (made before the
// fixture builds the main window).
class CMemoryWindowKind
{
public:
    CMemoryWindowKind() { DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, MakeMemoryWindow); }
    ~CMemoryWindowKind() { DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, nullptr); }
    CMemoryWindowKind(const CMemoryWindowKind &) = delete;
    CMemoryWindowKind &operator=(const CMemoryWindowKind &) = delete;
};

CWindow *MakeRegisterWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CRegisterWindow(parent);
}

class SessionQuestionsQemuTest : public SessionRoadFixture
{
protected:
    CMemoryWindowKind m_MemoryKind;

    void TearDown() override
    {
        // The session ends before its QEMU goes.
        if (CDevice *device = CDevice::GetExisting(); device && device->IsConnected()) {
            m_Window->DisconnectTarget();
            EXPECT_TRUE(
                QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)));
        }
        m_Qemu.reset();
        CMessageBox::ClearTimeouts();
        SessionRoadFixture::TearDown();
    }
    // The board as a GDB server the probe attaches to: its memory can then be read while the
    // program runs only by halting the CPU.
    void OpenBoardProject()
    {
        CheckTools(kArmBoard);
        m_Qemu = std::make_unique<CHaltedQemu>(
            QLatin1String(kArmBoard.Qemu), QStringList{QStringLiteral("-M"), QStringLiteral("mps2-an385")},
            ProgramPath(kArmBoard));
        ASSERT_TRUE(m_Qemu->WaitListening()) << "QEMU did not start";
        OpenProject(kArmBoard, QString(), QStringLiteral("127.0.0.1:%1").arg(m_Qemu->Port()));
    }
    void StartToMain()
    {
        Start();
        ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    }
    std::unique_ptr<CHaltedQemu> m_Qemu;

    struct BMA_CASE
    {
        QDialogButtonBox::StandardButton Answer;
        bool KeepAnswer; // "Do not show again" ticked
        U64 Expected;
    };

    void RunCase(const BMA_CASE &c)
    {
        CMessageBox::ClearTimeouts();
        int questions = 0;
        QString questionText;
        m_Answers.OnDialog = [&](QDialog *dialog) {
            if (dialog->windowTitle().trimmed() != CMainWindow::GetBMAQuestionTitle()) {
                Answer(dialog);
                return;
            }
            ++questions;
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("labelMessage")))
                questionText = label->text();
            if (auto *keep = dialog->findChild<QCheckBox *>(QStringLiteral("checkBoxDoNotShowAgain")))
                keep->setChecked(c.KeepAnswer);
            dialog->findChild<QDialogButtonBox *>()->button(c.Answer)->click();
        };
        OpenBoardProject();
        if (HasFatalFailure())
            return;
        StartToMain();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(SysVar_IsSet(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)));
        CDevice *device = CDevice::GetExisting();
        ASSERT_EQ(device->GetHWCapability(HW_CAP_BMA), 2) << "QEMU's probe emulates background access";

        // A memory window that refreshes while the program runs.
        auto *memory = dynamic_cast<CMemoryWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_MEMORY));
        ASSERT_NE(memory, nullptr);
        m_Window->ShowWindow(memory, false);
        memory->SetRefreshRate(5);
        ASSERT_TRUE(m_Window->IsBackgrMemAccRequired());
        // Halted, nothing is asked.
        QTest::qWait(3 * CMainWindow::ONLINE_UPDATE_INTERVAL_MS);
        EXPECT_EQ(questions, 0);

        ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Debug.Continue")));
        ASSERT_TRUE(QTest::qWaitFor([&questions] { return questions > 0; }, telvo_test::ScaledMs(60000)))
            << m_Log.Text().toStdString();
        // The online update goes on ticking: the answered question is not asked again.
        QTest::qWait(5 * CMainWindow::ONLINE_UPDATE_INTERVAL_MS);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(questionText.contains(QStringLiteral("Enable background memory access emulation?")))
            << questionText.toStdString();
        EXPECT_TRUE(SysVar_IsSet(SysVar_GetRow(VAR_ALLOW_BMA_EMULATION)));
        EXPECT_EQ(Var(VAR_ALLOW_BMA_EMULATION), c.Expected);
        EXPECT_EQ(device->IsBgMemAccessAvailable(), c.Expected == 1);

        QFile project(m_Dir.filePath(QStringLiteral("session.vorproj")));
        ASSERT_TRUE(project.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(project.readAll());
        EXPECT_EQ(text.contains(QStringLiteral("VAR_ALLOW_BMA_EMULATION")), c.KeepAnswer)
            << text.toStdString();
    }
};

TEST_F(SessionQuestionsQemuTest, AKeptYesLetsTheProbeHaltTheCpuWhileRunningAndGoesIntoTheProject)
{
    RunCase({QDialogButtonBox::Yes, true, 1});
}

TEST_F(SessionQuestionsQemuTest, ANoKeepsTheCpuRunningAndLeavesTheProjectAlone)
{
    RunCase({QDialogButtonBox::No, false, 0});
}

// The main window's repeating timers that are running, by object name (or class).
QStringList ActiveRepeatingTimers(const QObject *root)
{
    QStringList names;
    for (const QTimer *timer : root->findChildren<QTimer *>()) {
        if (timer->isActive() && !timer->isSingleShot())
            names.append(timer->objectName().isEmpty() ? QString::fromLatin1(timer->metaObject()->className())
                                                       : timer->objectName());
    }
    return names;
}

// Halted, nothing polls: no repeating timer of the main window runs (a halted, idle debugger
// sleeps), yet the Continue and Halt entries follow each run and halt, each at its report.
TEST_F(SessionQuestionsQemuTest, HaltedNoRepeatingTimerRunsAndTheRunStateShowsEachChange)
{
    OpenBoardProject();
    if (HasFatalFailure())
        return;
    StartToMain();
    if (HasFatalFailure())
        return;
    CDevice *device = CDevice::GetExisting();
    auto *halt = m_Window->findChild<QAction *>(QStringLiteral("actionDebugHalt"));
    auto *resume = m_Window->findChild<QAction *>(QStringLiteral("actionDebugContinue"));
    ASSERT_NE(halt, nullptr);
    ASSERT_NE(resume, nullptr);
    const auto showsHalted = [&] { return resume->isVisible() && !halt->isVisible(); };
    const auto showsRunning = [&] { return halt->isVisible() && halt->isEnabled() && !resume->isVisible(); };
    const auto idle = [&] { return ActiveRepeatingTimers(m_Window.get()).isEmpty(); };

    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsHalted() && idle(); }, telvo_test::ScaledMs(30000)))
            << "running timers: " << ActiveRepeatingTimers(m_Window.get()).join(u',').toStdString();
        ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Debug.Continue")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsHalted() && showsRunning(); },
                                    telvo_test::ScaledMs(30000)));
        ACTION_Exec(ACTION_ID_DEBUG_HALT);
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsHalted(); }, telvo_test::ScaledMs(60000)));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsHalted() && idle(); }, telvo_test::ScaledMs(30000)))
        << "running timers: " << ActiveRepeatingTimers(m_Window.get()).join(u',').toStdString();
}

// Real register windows too: the first one gives the exception dialog its registers.
class SessionExceptionQemuTest : public SessionQuestionsQemuTest
{
protected:
    CDebugWindowKindScope m_RegisterKind{DEBUG_WINDOW_REGISTERS, MakeRegisterWindow};
};

TEST_F(SessionExceptionQemuTest, AFaultShowsThePluginsExceptionAndRegistersUntilMutedForTheSession)
{
    CheckTools(kArmBoard);
    const U64 handler = NmAddress(kArmBoard, "HardFault_Handler") & ~U64(1);
    ASSERT_NE(handler, ~U64(0) & ~U64(1));
    m_Answers.OnDialog = [this](QDialog *dialog) {
        // The exception dialog is not modal: it never comes here.
        EXPECT_EQ(qobject_cast<CTargetExceptionDialog *>(dialog), nullptr);
        Answer(dialog);
    };
    const auto shownDialog = [] {
        CTargetExceptionDialog *dialog = CTargetExceptionDialog::GetExisting();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };
    OpenBoardProject();
    if (HasFatalFailure())
        return;
    StartToMain();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(shownDialog(), nullptr) << "a stop at main is no exception";
    CDevice *device = CDevice::GetExisting();

    // Code run with the Thumb bit of xPSR clear faults (an invalid state), and the fault
    // escalates into HardFault.
    const auto faultAndHalt = [&] {
        ASSERT_EQ(ACTION_Exec(ACTION_ID_TARGET_SET_REG, QStringLiteral("XPSR"), QStringLiteral("0")), 0)
            << ACTION_GetError(ACTION_ID_TARGET_SET_REG).toStdString();
        ACTION_Exec(ACTION_ID_DEBUG_CONTINUE);
        QTest::qWait(300);
        ACTION_Exec(ACTION_ID_DEBUG_HALT);
        ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHalted(); }, telvo_test::ScaledMs(60000)));
        QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    };
    faultAndHalt();
    if (HasFatalFailure())
        return;
    const U64 pc = device->GetCurrentPC();
    EXPECT_GE(pc, handler);
    EXPECT_LT(pc, handler + 0x40) << "halted in HardFault_Handler";
    // The plug-in is asked on the device thread without the GUI waiting: the answer comes a
    // moment after the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialog() != nullptr; }, telvo_test::ScaledMs(30000)));
    CTargetExceptionDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    const QString description = dialog->GetDescription();
    EXPECT_TRUE(description.contains(QStringLiteral("HardFault"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("(exception 3)"))) << description.toStdString();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("HardFault"));
    // The registers that explain the fault, from the register window's set.
    const QStringList shownRegisters = dialog->GetShownRegisterPaths();
    for (const char *name : {".R15", ".XPSR", ".CFSR", ".HFSR"}) {
        EXPECT_TRUE(std::any_of(shownRegisters.begin(), shownRegisters.end(),
                                [name](const QString &path) { return path.endsWith(QLatin1String(name)); }))
            << name << " in " << shownRegisters.join(u',').toStdString();
    }
    // gdb on a QEMU of its own, a fault provoked the same way at main, reads the hard fault
    // status the explanation quotes. Its own xPSR write ends in another configurable fault
    // (CFSR differs), so only the escalation into HardFault is compared.
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(ProgramPath(kArmBoard), QStringLiteral("main"),
                             {"set $xpsr = 0", "break HardFault_Handler", "continue", "x/2wx 0xE000ED28"},
                             &gdb))
        << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Values.size(), 2u) << gdb.Text.toStdString();
    const QString quoted = QStringLiteral("HFSR = 0x%1")
                               .arg(QString::number(gdb.Values[1], 16).rightJustified(8, u'0').toUpper());
    EXPECT_TRUE(description.contains(quoted)) << quoted.toStdString() << " in " << description.toStdString();
    // Muted: the next stop in the handler shows nothing for the rest of the session.
    dialog->GetMuteCheckBox()->setChecked(true);
    dialog->accept();
    ACTION_Exec(ACTION_ID_DEBUG_CONTINUE);
    QTest::qWait(300);
    ACTION_Exec(ACTION_ID_DEBUG_HALT);
    ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHalted(); }, telvo_test::ScaledMs(60000)));
    QTest::qWait(3 * CMainWindow::TARGET_HALTED_DELAY_MS);
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(CTargetExceptionDialog::GetExisting(), dialog) << "one dialog for the whole run";
}

} // namespace
