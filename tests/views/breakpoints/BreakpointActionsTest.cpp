// The extra actions after a halt at a breakpoint: the project-script function the record names
// (logged, and reported when it is no function of the script), the console text and the message
// box, in this order.

#include "RecordTestSupport.h"

#include "commands/console/ConsoleWindow.h"
#include "commands/script/ScriptHost.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "views/breakpoints/BreakpointJudge.h"
#include "views/breakpoints/BreakpointRecord.h"

#include <gtest/gtest.h>

TEST(BreakpointActions, ScriptConsoleAndMessageBox)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    CModalAnswers answers;
    CConsoleWindow::GetInstance(nullptr);
    CConsoleWindow *console = CConsoleWindow::GetConsole();
    ASSERT_NE(console, nullptr);
    CConsoleLines log; // after the console, which installs its own sink
    ASSERT_EQ(
        ProjScript_Compile(QStringLiteral("int g_Hits;\nvoid OnHit (void) {\n  g_Hits = g_Hits + 1;\n}\n")),
        PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();

    CBreakpoint record(0x100, BP_STATE_ON, BP_TYPE_ANY);
    record.ScriptCallback = QStringLiteral("OnHit");
    record.ConsoleMsg = QStringLiteral("reached, as planned");
    record.PopupMsg = QStringLiteral("stopped here");
    const int linesBefore = console->GetLineCount();
    CConsoleLines::Clear();
    Breakpoint_RunExtraActions(record);
    EXPECT_EQ(CConsoleLines::Text().toStdString(), "Executing script function: OnHit");
    bool shown = false;
    for (int line = linesBefore; line < console->GetLineCount(); ++line)
        shown = shown || console->GetLineText(line) == QStringLiteral("reached, as planned");
    EXPECT_TRUE(shown);
    ASSERT_EQ(answers.Titles.size(), 1);
    EXPECT_EQ(answers.Titles[0].trimmed().toStdString(), "Breakpoint");

    // A name that is no function of the project's script is reported, nothing else runs.
    CBreakpoint unknown(0x100, BP_STATE_ON, BP_TYPE_ANY);
    unknown.ScriptCallback = QStringLiteral("system");
    CConsoleLines::Clear();
    Breakpoint_RunExtraActions(unknown);
    ASSERT_EQ(CConsoleLines::Lines().size(), 2) << CConsoleLines::Text().toStdString();
    EXPECT_TRUE(
        CConsoleLines::Lines()[1].startsWith(QStringLiteral("Breakpoint script function system failed")));
    EXPECT_EQ(answers.Titles.size(), 1);
    ProjScript_Free();
    delete console;
}
