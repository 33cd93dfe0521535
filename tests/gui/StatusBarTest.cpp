/*
 * Drives the status bar through its public calls and reads the results from its child widgets.
 * Most changes of text only mark a refresh as pending, and the labels follow at a later tick, so
 * tests call WaitForRefresh between a change and its check. Starting progress is the exception and
 * shows at once. While progress runs, its text covers messages and status, which come back after
 * it ends.
 */
#include "gui/StatusBar.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

namespace {

class StatusBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Bar = CStatusBar::GetInstance();
        ASSERT_NE(m_Bar, nullptr);
        m_Bar->show();
        WaitForRefresh();
    }
    // Deleting the bar keeps texts and progress of one test out of the next. If SetUp got no bar,
    // the pointer is null and the delete does nothing.
    void TearDown() override { delete m_Bar; }

    // Waits (with a limit) until the pending refresh ran.
    void WaitForRefresh()
    {
        // qWait runs the event loop, without which the refresh could not happen. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        QElapsedTimer timer;
        timer.start();
        while (m_Bar->IsRefreshPending() && timer.elapsed() < 5000)
            QTest::qWait(5);
        ASSERT_FALSE(m_Bar->IsRefreshPending());
    }
    // Children are found by object name, so renaming a widget in the bar breaks these tests.
    QLabel *Label(const char *name) const { return m_Bar->findChild<QLabel *>(QLatin1String(name)); }
    QProgressBar *Progress() const { return m_Bar->findChild<QProgressBar *>(QStringLiteral("progressBar")); }

    CStatusBar *m_Bar = nullptr;
};

TEST_F(StatusBarTest, StartsWithItsInitialTexts)
{
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Ready"));
    EXPECT_EQ(Label("labelConnectionInfo")->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(Label("labelWindowStatus")->text(), QStringLiteral("Ln 0  Ch 0"));
    EXPECT_FALSE(Progress()->isVisible());
}

TEST_F(StatusBarTest, EqualStatusTextsWithinOneTickRefreshTheLabelOnce)
{
    m_Bar->SetStatusMessage(QStringLiteral("Halted"));
    EXPECT_TRUE(m_Bar->IsRefreshPending());
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Ready")); // not at once
    m_Bar->SetStatusMessage(QStringLiteral("Halted"));                // the same tick
    EXPECT_TRUE(m_Bar->IsRefreshPending());
    WaitForRefresh();
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Halted"));
    m_Bar->SetStatusMessage(QStringLiteral("Halted")); // unchanged: no refresh at all
    EXPECT_FALSE(m_Bar->IsRefreshPending());
}

TEST_F(StatusBarTest, ProgressHidesAtTheTickAfterItsEnd)
{
    // The status equals the text already shown; it is what the label must fall back to once
    // progress and message are gone.
    m_Bar->SetStatusMessage(QStringLiteral("Ready"));
    m_Bar->SetProgressMessage(QStringLiteral("Downloading..."));
    m_Bar->StartProgress(0, 200, false);
    EXPECT_TRUE(Progress()->isVisible());
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Downloading..."));
    m_Bar->showMessage(QStringLiteral("a tip")); // hidden behind the progress text
    m_Bar->SetProgressValue(50);
    WaitForRefresh();
    EXPECT_EQ(m_Bar->GetProgressValue(), 50);
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Downloading..."));
    m_Bar->OnButtonCancelClicked();
    EXPECT_TRUE(m_Bar->WasCanceled());
    m_Bar->EndProgress();
    // Ending the progress clears the cancel mark, so a caller has to ask WasCanceled before
    // EndProgress.
    EXPECT_FALSE(m_Bar->WasCanceled());
    // The end takes effect only at the next tick, so the progress bar is still visible here.
    EXPECT_TRUE(Progress()->isVisible());
    WaitForRefresh();
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("a tip"));
    EXPECT_TRUE(Label("labelStatus")->isVisible());
    // An empty message uncovers the status text beneath it.
    m_Bar->showMessage(QString());
    WaitForRefresh();
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Ready"));
}

TEST_F(StatusBarTest, ProgressCallbacksAndOtherTexts)
{
    // The free functions act on the same bar the fixture holds. Values are in the caller's own
    // range, here 15 between 10 and 20, not percentages.
    StatusBarProgressStart(10, 20, QStringLiteral("Sampling"));
    StatusBarProgressSetValue(15);
    m_Bar->SetConnectionInfo(QStringLiteral("Connected (SWD, 4 MHz)"));
    m_Bar->SetActiveWindowStatus(QStringLiteral("Ln 12  Ch 3"));
    WaitForRefresh();
    EXPECT_TRUE(Progress()->isVisible());
    EXPECT_EQ(Progress()->minimum(), 10);
    EXPECT_EQ(Progress()->maximum(), 20);
    EXPECT_EQ(m_Bar->GetProgressValue(), 15);
    EXPECT_EQ(Label("labelStatus")->text(), QStringLiteral("Sampling"));
    EXPECT_EQ(Label("labelConnectionInfo")->text(), QStringLiteral("Connected (SWD, 4 MHz)"));
    EXPECT_EQ(Label("labelWindowStatus")->text(), QStringLiteral("Ln 12  Ch 3"));
    StatusBarProgressEnd();
    WaitForRefresh();
    EXPECT_FALSE(Progress()->isVisible());
}

} // namespace
