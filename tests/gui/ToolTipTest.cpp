// The application's tool tip: request filtering, show delays, the preference, the header
// rule and placement near the screen's corner. Time passes through bounded waits only.
#include "gui/ToolTip.h"
#include "common/TestTimeScale.h"
#include "common/WaitUntil.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

// A wait for a timer this long lets every zero-time timer started before it run.
constexpr int kPastZeroTimeTimersMs = 20;

// Gives each test a new tip instance with tips switched on, and puts the user's preference back
// afterwards.
class ToolTipTest : public ::testing::Test
{
protected:
    ToolTipTest()
    {
        m_Pref = SysVar_GetRow(PREF_SHOW_TOOLTIPS);
        m_Saved = m_Pref ? SysVar_GetValue(m_Pref) : 1;
        SetTipsShown(true);
        m_Tip = CToolTip::GetInstance();
    }
    ~ToolTipTest() override
    {
        // The instance is shared by the process, so its text, position and timers would otherwise
        // reach the next test.
        CToolTip::DestroyInstance();
        if (m_Pref)
            SysVar_SetValue(m_Pref, m_Saved, false);
    }
    void SetTipsShown(bool shown)
    {
        // A failed ASSERT returns from this helper only. When the constructor is the caller, gtest
        // then skips the test body.
        ASSERT_NE(m_Pref, nullptr);
        SysVar_SetValue(m_Pref, shown ? 1 : 0, false);
    }
    // Shows at `pos` and waits (bounded) until the show ran.
    bool ShowAndWait(const QPoint &pos, int delayMs = 0)
    {
        m_Tip->Show(pos, delayMs);
        // Both conditions are needed: a dropped request is not pending either, and a tip still
        // visible from before may have a new show pending.
        return QTest::qWaitFor([&] { return !m_Tip->IsPending() && m_Tip->isVisible(); },
                               telvo_test::ScaledMs(10000));
    }
    void Fill(const QString &title)
    {
        m_Tip->Reset();
        m_Tip->SetText(title);
        // The two lists pair up by position: "Value" with "0x10", "Type" with "int".
        m_Tip->SetItems({"Value", "Type"}, {"0x10", "int"});
    }

    SYS_VAR *m_Pref = nullptr;
    U64 m_Saved = 1;
    CToolTip *m_Tip = nullptr;
};

TEST_F(ToolTipTest, JitterOfTwoPixelsDoesNotRescheduleButThreeDoes)
{
    Fill(QStringLiteral("counter"));
    const QPoint at(100, 100);
    ASSERT_TRUE(ShowAndWait(at));
    // The tip opens 12 pixels right of the cursor and 17 below it, here at (112, 117).
    EXPECT_EQ(m_Tip->pos(), at + QPoint(12, 17));
    // Distance is measured from where the tip was shown, not from the last request: the third
    // point is 4 pixels from the second and still counts as jitter.
    for (const QPoint &d : {QPoint(1, 1), QPoint(2, -2), QPoint(-2, 0)}) {
        m_Tip->Show(at + d, 0);
        EXPECT_FALSE(m_Tip->IsPending()) << d.x() << "," << d.y();
    }
    // Three pixels along one axis are enough. The checks follow before the event loop runs, so
    // even a zero-time timer is still active.
    m_Tip->Show(at + QPoint(3, 0), 0);
    EXPECT_TRUE(m_Tip->IsPending());
    EXPECT_TRUE(m_Tip->IsShowTimerActive());
}

TEST_F(ToolTipTest, ASecondItemWhileShownAppearsAfterTheShownDelay)
{
    Fill(QStringLiteral("first"));
    ASSERT_TRUE(ShowAndWait(QPoint(100, 100)));
    Fill(QStringLiteral("second"));
    m_Tip->Show(QPoint(150, 120), 5000); // the caller's delay does not count while visible
    EXPECT_EQ(m_Tip->GetShowTimerInterval(), int(CToolTip::SHOWN_DELAY_MS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Tip->IsPending(); }, telvo_test::ScaledMs(10000)));
    EXPECT_EQ(m_Tip->GetLastShownPos(), QPoint(150, 120));
    // 150 + 12 and 120 + 17.
    EXPECT_EQ(m_Tip->pos(), QPoint(162, 137));
}

TEST_F(ToolTipTest, WithTipsSwitchedOffNothingShowsButHidingWorks)
{
    Fill(QStringLiteral("counter"));
    ASSERT_TRUE(ShowAndWait(QPoint(100, 100)));
    // Switched off while the tip is up, so that Hide has something to remove.
    SetTipsShown(false);
    m_Tip->Hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Tip->isVisible(); }, telvo_test::ScaledMs(10000)));
    Fill(QStringLiteral("again"));
    m_Tip->Show(QPoint(200, 200), 0);
    EXPECT_FALSE(m_Tip->IsShowRequested());
    // Not even a zero-time show is left to run: a later timer has fired.
    ASSERT_TRUE(WaitPastTimersDueWithin(kPastZeroTimeTimersMs));
    EXPECT_FALSE(m_Tip->isVisible());
}

TEST_F(ToolTipTest, TheHeaderTakesTheFirstSentenceOnlyWhenItFits)
{
    const QString description = QStringLiteral("Counts the loops. Reset at start.");
    m_Tip->Reset();
    m_Tip->SetText(QStringLiteral("loop_count")); // 10 characters
    m_Tip->SetDescription(description);
    // The full stop is dropped. Title, separator and sentence make 10 + 3 + 16 = 29 characters.
    EXPECT_EQ(m_Tip->GetHeaderText(), QStringLiteral("loop_count - Counts the loops"));
    EXPECT_TRUE(m_Tip->GetBodyText().isEmpty());

    const QString title = QStringLiteral("a_very_long_name_of_a_global_variable_in_main"); // 45
    ASSERT_EQ(title.size(), 45);
    // No Reset here, so the description stays and is divided anew for the longer title. Together
    // they would need 64 characters, so the whole description goes to the body.
    m_Tip->SetText(title);
    EXPECT_EQ(m_Tip->GetHeaderText(), title);
    EXPECT_EQ(m_Tip->GetBodyText(), description);
}

TEST_F(ToolTipTest, NearTheBottomRightCornerItOpensAboveAndLeftOfTheCursor)
{
    Fill(QStringLiteral("corner"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // bottomRight is the last pixel inside the screen: on one of 1920 by 1080 the cursor stands at
    // (1914, 1074).
    const QPoint cursor = screen.bottomRight() - QPoint(5, 5);
    ASSERT_TRUE(ShowAndWait(cursor));
    const QSize size = m_Tip->size();
    // With a tip of 120 by 60 and that cursor the corner is (1782, 1014). The gap of 12 is kept
    // sideways only.
    EXPECT_EQ(m_Tip->pos(), QPoint(cursor.x() - size.width() - 12, cursor.y() - size.height()));
    EXPECT_LT(m_Tip->pos().x() + size.width(), cursor.x());
}

} // namespace
