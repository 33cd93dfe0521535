// Keeping the main window on screen with two screens, the primary one at x = 1280 and nothing at
// the origin: a window partly off the primary (over its left or bottom edge, or larger than it)
// ends inside the primary's available area. The offscreen platform reads its
// screens when the application starts, so the check runs in a child of this executable started
// with its own screen description.

#include "MainWindowFixture.h"
#include "common/WindowWaits.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kPrimaryX = 1280;
constexpr int kPrimaryWidth = 1280;
constexpr int kPrimaryHeight = 800;
constexpr const char *kChildMarker = "TELVO_TWO_SCREEN_CHILD";

// Nothing at the origin, so positions counted from 0 instead of the primary's own left edge
// would land off every screen. The offscreen platform takes its first screen as the primary one.
constexpr const char *kTwoScreens = R"({"windowFrameMargins": false, "screens": [
  {"name": "primary", "x": 1280, "y": 0, "width": 1280, "height": 800,
   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "right", "x": 2560, "y": 0, "width": 1280, "height": 1024,
   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

class TwoScreensChild : public MainWindowFixture
{
};

} // namespace

// Run only as the child that the test below starts.
TEST_F(TwoScreensChild, DISABLED_AWindowPartlyOffThePrimaryEndsInsideIt)
{
    ASSERT_FALSE(qgetenv(kChildMarker).isEmpty());
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available, QRect(kPrimaryX, 0, kPrimaryWidth, kPrimaryHeight));
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));

    struct CASE
    {
        const char *What;
        QRect Before;
        QRect After;
    };
    const CASE cases[] = {
        {"over the primary's left edge", QRect(kPrimaryX - 300, 50, 800, 600),
         QRect(kPrimaryX, 50, 800, 600)},
        {"over the bottom edge", QRect(kPrimaryX + 100, 500, 800, 600),
         QRect(kPrimaryX + 100, 200, 800, 600)},
        {"larger than the primary", QRect(kPrimaryX + 200, 100, 2000, 1200),
         QRect(kPrimaryX, 0, kPrimaryWidth, kPrimaryHeight)},
        {"inside already", QRect(kPrimaryX + 10, 20, 300, 200), QRect(kPrimaryX + 10, 20, 300, 200)},
    };
    // The platform keeps a window it is asked to move inside a screen, so the placement is
    // checked on the frames, then on the window itself.
    for (const CASE &c : cases) {
        const QRect placed = CMainWindow::FitFrameIntoArea(c.Before, QSize(0, 0), available);
        EXPECT_EQ(placed, c.After) << c.What;
        EXPECT_TRUE(available.contains(placed)) << c.What;
    }
    const QRect margins(0, 0, 6, 30);
    const QRect withFrame =
        CMainWindow::FitFrameIntoArea(QRect(kPrimaryX - 300, 50, 806, 630), margins.size(), available);
    EXPECT_EQ(withFrame, QRect(kPrimaryX, 50, 806, 630));
    m_Window->EnsureFullyVisible();
    QTest::qWait(10);
    EXPECT_TRUE(available.contains(m_Window->frameGeometry()));
}

TEST(EnsureVisibleTwoScreens, AWindowPartlyOffThePrimaryMovesIntoItsAvailableArea)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTwoScreens);
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QLatin1String(kChildMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
         QStringLiteral("--gtest_filter=TwoScreensChild.DISABLED_AWindowPartlyOffThePrimaryEndsInsideIt")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    ASSERT_TRUE(finished);
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
