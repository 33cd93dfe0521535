#include "common/DecodedLineTable.h"
#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/ScreenShot.h"
#include "common/SourceStepServiceScope.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "mainwindow/SessionWindowsFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/script/TrustedFolders.h"
#include "device/breakpoints/BreakpointLists.h"
#include "foundation/Messages.h"
#include "gui/StatusBar.h"
#include "gui/ToolBar.h"
#include "mainwindow/commands/RunControlCommands.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

using SessionXvfbTest = SessionWindowsFixture;

QString MessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

bool StatusBarShows(const QString &text)
{
    for (const QLabel *label : CStatusBar::GetInstance()->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

TEST_F(SessionXvfbTest, HaltedAtMainTheWindowOffersContinueAndTheStepsButNotStart)
{
    enum : int
    {
        MSG_CPU_HALTED = 181,
    };
    // A project of its own, so that the title names it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = folder.filePath(QStringLiteral("demo.vorproj"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("void OnProjectLoad (void) {\n}\n");
    file.close();
    ASSERT_TRUE(TrustedFolders_Add(folder.path()));
    CModalAnswers answers;
    EXPECT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(10000)));

    OpenDemoWithCore();
    const U64 main = DemoSymbol("main").Value & ~U64(1);
    ASSERT_NE(main, 0u);
    SetTarget(TARGET_HALTED);
    m_Device->HaltAt(main, m_Window.get());
    m_Window->ShowPCInCodeWindows(main, true);
    // What the session's halt handling writes into the status bar at this stop.
    CStatusBar::GetInstance()->SetStatusMessage(MessageText(MSG_CPU_HALTED));
    m_Window->UpdateActions();
    ASSERT_TRUE(QTest::qWaitFor([] { return StatusBarShows(QStringLiteral("CPU halted")); },
                                telvo_test::ScaledMs(10000)));

    // The Debug menu open under its menu-bar entry shows every session command's state.
    QMenu *debugMenu = Form().menu_Debug;
    const QRect entry = m_Window->menuBar()->actionGeometry(debugMenu->menuAction());
    debugMenu->popup(m_Window->menuBar()->mapToGlobal(entry.bottomLeft()));
    ASSERT_TRUE(WaitForWindowExposed(debugMenu));
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("main-window-halted-at-main"));
    debugMenu->close();
    EXPECT_FALSE(shot.Picture.isNull());
    EXPECT_FALSE(Form().menuConnect->menuAction()->isEnabled());
    EXPECT_TRUE(m_Window->GetConnectButton()->isHidden());
    for (QAction *action : {Form().actionDebugContinue, Form().actionDebugStepInto,
                            Form().actionDebugStepOver, Form().actionDebugStepOut, Form().actionDebugStop}) {
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        EXPECT_TRUE(action->isVisible()) << action->objectName().toStdString();
    }
    EXPECT_FALSE(Form().actionDebugHalt->isVisible());
    EXPECT_TRUE(m_Window->windowTitle().endsWith(project)) << m_Window->windowTitle().toStdString();
    EXPECT_EQ(answers.DialogsShown, 0) << answers.Titles.join(u'|').toStdString();
}

TEST_F(SessionXvfbTest, HaltedAtMainEveryToolBarShowsIconsWithoutOverflowAt1280By800)
{
    OpenDemoWithCore();
    const U64 main = DemoSymbol("main").Value & ~U64(1);
    ASSERT_NE(main, 0u);
    SetTarget(TARGET_HALTED);
    m_Device->HaltAt(main, m_Window.get());
    m_Window->ShowPCInCodeWindows(main, true);
    for (const char *name : {"File", "View", "Debug", "Breakpoints"})
        ACTION_Exec(123, QLatin1String(name)); // Toolbar.Show
    m_Window->UpdateActions();
    m_Window->showNormal();
    m_Window->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_Window->size() == QSize(1280, 800); },
                                telvo_test::ScaledMs(10000)));
    QTest::qWait(200);
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("main-window-tool-bars-at-main"));
    EXPECT_FALSE(shot.Picture.isNull());
    for (CToolBar *toolBar : m_Window->GetToolBars()) {
        SCOPED_TRACE(toolBar->windowTitle().toStdString());
        EXPECT_TRUE(toolBar->isVisible());
        // Qt's extension button appears only when the tool bar's buttons do not fit.
        int extensions = 0;
        for (QToolButton *button : toolBar->findChildren<QToolButton *>()) {
            if (button->objectName() != QLatin1String("qt_toolbar_ext_button"))
                continue;
            ++extensions;
            EXPECT_FALSE(button->isVisible()) << "see " << shot.SavedPath.toStdString();
        }
        EXPECT_EQ(extensions, 1); // the check above looked at the tool bar's own button
        EXPECT_LE(toolBar->geometry().right(), m_Window->width()) << "see " << shot.SavedPath.toStdString();
        // Icons, no words: every shown button draws its image only.
        for (QAction *action : toolBar->actions()) {
            auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
            if (!button || !button->isVisible())
                continue;
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly)
                << action->objectName().toStdString();
            EXPECT_FALSE(button->icon().isNull()) << action->objectName().toStdString();
        }
    }
}

// A halt at a breakpoint inside a line brings the disassembly window up and activates it, which is
// no choice of the user's: a step there still steps the line. The user's own click into that
// window, through the X server as a mouse gives it, makes instruction steps the choice.
TEST_F(SessionXvfbTest, AClickIntoTheDisassemblyAHaltActivatedChoosesInstructionSteps)
{
    OpenDemoWithCore();
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    const telvo_test::ReadelfSymbol mainSymbol = DemoSymbol("main");
    const U64 main = mainSymbol.Value & ~U64(1);
    ASSERT_NE(main, 0u);
    // An instruction of main that starts no line (objdump's decoded line table): a halt there
    // shows the disassembly.
    const DECODED_LINES decoded = ReadDecodedLines(QStringLiteral("arm-none-eabi-objdump"), DemoElf());
    U64 insideLine = 0;
    for (const auto &[address, entries] : decoded.Entries)
        if (address > main && address < main + mainSymbol.Size && !decoded.LineStarts.count(address)) {
            insideLine = address;
            break;
        }
    ASSERT_NE(insideLine, 0u);
    CSourceStepServiceScope steps;
    CCodeWindowStub *source = CodeWindow(DEBUG_WINDOW_SOURCE);
    CCodeWindowStub *disassembly = CodeWindow(DEBUG_WINDOW_DISASSEMBLY);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(disassembly, nullptr);
    CDeviceBreakpointLists &breakpoints = m_Device->Device().GetBreakpointLists();
    SetTarget(TARGET_HALTED);
    source->SetActive(true);
    disassembly->SetActive(false);
    ASSERT_GE(breakpoints.BpListInsert(insideLine, BP_STATE_ON, 0), 0);
    m_Window->ShowPCInCodeWindows(insideLine, true);
    breakpoints.BpListRemove(breakpoints.BpListFind(insideLine));
    ASSERT_TRUE(disassembly->IsActive());
    EXPECT_FALSE(RunControl_StepsInstructionsAt(insideLine, disassembly)) << "the halt's activation chose";

    ASSERT_TRUE(WaitForWindowExposed(disassembly));
    const SCREEN_SHOT shot =
        TakeScreenShot(m_Window.get(), QStringLiteral("main-window-halt-activated-disassembly"));
    EXPECT_FALSE(shot.Picture.isNull());
    input.Click(disassembly->mapToGlobal(disassembly->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return RunControl_StepsInstructionsAt(insideLine, disassembly); },
                                telvo_test::ScaledMs(10000)))
        << "the user's click did not choose; see " << shot.SavedPath.toStdString();

    // A later halt that activates the source window ends the choice.
    m_Window->ShowPCInCodeWindows(main, true);
    EXPECT_FALSE(RunControl_StepsInstructionsAt(main, disassembly));
    RunControl_NoteDisassemblyActivatedByHalt(false);
}

} // namespace
