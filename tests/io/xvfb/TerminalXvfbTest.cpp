// The Terminal as a person sees it on a real X server after the demo's console run on QEMU
// mps2-an385: the prompt, the answered line, the key read, the stderr line in the error colour and
// the input field below; saved as terminal-console.png.

#include "../SemihostOnQemu.h"
#include "common/ScreenShot.h"

#include <QLineEdit>

namespace {

class TerminalXvfb : public SemihostOnQemu
{
};

} // namespace

TEST_P(TerminalXvfb, ConsoleRunWithErrorColourAndInputField)
{
    CTerminalWindow *terminal = CTerminalWindow::GetInstance();
    terminal->resize(640, 260);
    terminal->show();
    ASSERT_NO_FATAL_FAILURE(RunWithSemihosting("console_input_run", QStringLiteral("InputViaTerminal=1")));
    ASSERT_TRUE(WaitWithEvents([&] { return terminal->IsWaitingForInput(); }, kRunLimitMs));
    TypeLine(QStringLiteral("42"));
    ASSERT_TRUE(WaitWithEvents([&] { return terminal->IsWaitingForInput(); }, kRunLimitMs));
    TypeLine(QStringLiteral("y"));
    ASSERT_TRUE(TerminalShows(QStringLiteral("console: error output\n")))
        << CSemihostServicesOn::TerminalText().toStdString();
    QTest::keyClicks(terminal->GetInputField(), QStringLiteral("next line"));
    const SCREEN_SHOT shot = TakeScreenShot(terminal, QStringLiteral("terminal-console"));
    EXPECT_FALSE(shot.Picture.isNull());
    CSemiHost::GetInstance()->Deinit();
}

INSTANTIATE_TEST_SUITE_P(Boards, TerminalXvfb, ::testing::Values(Arm()),
                         [](const ::testing::TestParamInfo<SH_BOARD> &info) { return info.param.Label; });
