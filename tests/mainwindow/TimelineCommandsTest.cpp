// Timeline.Reset typed into the console: it asks first; a yes empties the timeline's data, a no
// leaves it and marks the call canceled.

#include "mainwindow/commands/TimelineCommands.h"
#include "ConsoleTyping.h"
#include "SessionWindowsFixture.h"
#include "gui/MessageBox.h"

#include "common/ScriptedMessageBoxes.h"

namespace {

int g_Resets = 0;

class TimelineCommandsTest : public SessionWindowsFixture
{
protected:
    void SetUp() override
    {
        SessionWindowsFixture::SetUp();
        g_Resets = 0;
        TimelineCommands_SetDataResetter([] { ++g_Resets; });
        CMessageBox::ClearTimeouts();
    }
    void TearDown() override
    {
        TimelineCommands_SetDataResetter(nullptr);
        SessionWindowsFixture::TearDown();
    }
};

TEST_F(TimelineCommandsTest, ResetAsksAndEmptiesOnlyOnYes)
{
    struct CASE
    {
        QDialogButtonBox::StandardButton Answer;
        int Resets;
        bool Canceled;
    };
    const CASE cases[] = {{QDialogButtonBox::No, 0, true}, {QDialogButtonBox::Yes, 1, false}};
    for (const CASE &c : cases) {
        g_Resets = 0;
        CScriptedBoxes boxes({c.Answer});
        const QStringList printed = TypeIntoConsole(QStringLiteral("Timeline.Reset"));
        ASSERT_EQ(boxes.Texts, QStringList({QStringLiteral("Reset all trace and sampling data?")}));
        EXPECT_EQ(g_Resets, c.Resets);
        // The console echoes a call that ran and drops one marked canceled.
        EXPECT_EQ(printed, c.Canceled ? QStringList() : QStringList({QStringLiteral("Timeline.Reset();")}));
    }
}

} // namespace
