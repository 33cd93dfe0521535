// The welcome screen offscreen: the choice each button and menu entry records, the keys, the
// recent projects' menu and the screen's size.
#include "commands/dialogs/WelcomeScreen.h"
#include "common/ModalAnswers.h"
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Each test makes its own parentless CWelcomeScreen, acts on it through its widgets and reads the
// outcome back with GetChoice and GetChosenPath. Two tests go through the modal Run, where a
// CModalAnswers set up beforehand acts on the dialog from its OnDialog callback. The others work
// on the screen directly, so the choice has to be recorded without Run. The order of this list
// matters: the recent button is expected to open its first entry.
const QStringList kRecent{QStringLiteral("/p/newest.vorproj"), QStringLiteral("/p/middle.vorproj"),
                          QStringLiteral("/p/oldest.vorproj")};

// Looks the button up by object name, so renaming one in the screen means changing the names here;
// findChild gives null for a name it doesn't find.
QPushButton *Button(CWelcomeScreen &screen, const char *name)
{
    return screen.findChild<QPushButton *>(QLatin1String(name));
}

TEST(WelcomeScreenTest, EachButtonRecordsItsChoice)
{
    const struct CASE
    {
        const char *Button;
        QStringList Recent;
        int Choice;
        QString Path;
    } cases[] = {
        {"buttonStartEmpty", kRecent, CWelcomeScreen::CHOICE_START_EMPTY, {}},
        {"buttonCreateNew", kRecent, CWelcomeScreen::CHOICE_CREATE_NEW, {}},
        {"buttonLoadExisting", kRecent, CWelcomeScreen::CHOICE_OPEN_EXISTING, {}},
        {"buttonLoadRecent", kRecent, CWelcomeScreen::CHOICE_OPEN_RECENT, kRecent.first()},
        // Without recent projects the recent button starts empty.
        {"buttonLoadRecent", {}, CWelcomeScreen::CHOICE_START_EMPTY, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Button);
        CModalAnswers answers;
        // Set before Run, because the checks after Run are reached only once the dialog has ended.
        answers.OnDialog = [&c](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QLatin1String(c.Button))->click();
        };
        CWelcomeScreen screen(nullptr);
        screen.SetRecentProjects(c.Recent);
        // Handing over the recent projects must not count as a choice, so what is read after Run
        // comes from the click.
        EXPECT_EQ(screen.GetChoice(), CWelcomeScreen::CHOICE_NONE);
        screen.Run();
        EXPECT_EQ(screen.GetChoice(), c.Choice);
        // QString's comparison treats null and empty alike, so the rows without a path accept
        // either.
        EXPECT_EQ(screen.GetChosenPath(), c.Path);
        EXPECT_EQ(answers.DialogsShown, 1);
    }
}

TEST(WelcomeScreenTest, TheMenuListsTheRecentProjectsAndOpensTheOneClicked)
{
    CWelcomeScreen screen(nullptr);
    auto *dropDown = screen.findChild<QToolButton *>(QStringLiteral("buttonDropDown"));
    ASSERT_TRUE(dropDown);
    screen.SetRecentProjects({});
    EXPECT_FALSE(dropDown->isEnabled());
    screen.SetRecentProjects(kRecent);
    EXPECT_TRUE(dropDown->isEnabled());
    QStringList entries;
    for (QAction *action : screen.GetRecentMenu()->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, kRecent);
    // Entry 1 is /p/middle.vorproj; a menu that opened the first or last project whatever was
    // clicked would fail here.
    screen.GetRecentMenu()->actions().at(1)->trigger();
    EXPECT_EQ(screen.GetChoice(), CWelcomeScreen::CHOICE_OPEN_RECENT);
    EXPECT_EQ(screen.GetChosenPath(), kRecent.at(1));
}

TEST(WelcomeScreenTest, EscapeAndTheTitleBarCloseLeaveNoChoice)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        CModalAnswers answers;
        answers.OnDialog = [escape](QDialog *dialog) {
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        };
        CWelcomeScreen screen(nullptr);
        screen.SetRecentProjects(kRecent);
        const int result = screen.Run();
        EXPECT_EQ(screen.GetChoice(), CWelcomeScreen::CHOICE_NONE);
        EXPECT_TRUE(screen.GetChosenPath().isEmpty());
        // Only Escape has its result pinned down; for the close just the missing choice counts.
        if (escape)
            EXPECT_EQ(result, CDialog::RESULT_ESCAPE);
    }
}

TEST(WelcomeScreenTest, ReturnPressesTheFocusedButtonVisiblyThenClicksIt)
{
    CWelcomeScreen screen(nullptr);
    screen.SetRecentProjects(kRecent);
    screen.show();
    QApplication::setActiveWindow(&screen);
    QPushButton *recent = Button(screen, "buttonLoadRecent");
    recent->setFocus();
    ASSERT_EQ(screen.focusWidget(), recent);
    // The key goes to the screen, not to the button, so the screen has to pass it on to its
    // focused button.
    QTest::keyClick(&screen, Qt::Key_Return);
    EXPECT_TRUE(recent->isDown());
    EXPECT_EQ(screen.GetChoice(), CWelcomeScreen::CHOICE_NONE);
    // The click comes only while qWaitFor runs the event loop. The wait ends as soon as the choice
    // is there, so the long limit costs time only on failure.
    EXPECT_TRUE(
        QTest::qWaitFor([&screen] { return screen.GetChoice() == CWelcomeScreen::CHOICE_OPEN_RECENT; },
                        telvo_test::ScaledMs(10000)));
    EXPECT_EQ(screen.GetChosenPath(), kRecent.first());
}

TEST(WelcomeScreenTest, TheScreenIsATenthWiderThanItsContents)
{
    CWelcomeScreen screen(nullptr);
    const int contents = screen.sizeHint().width();
    // Contents 333 wide give 366.3, so a width of 366 or 367 passes; the tolerance absorbs
    // rounding to whole pixels.
    EXPECT_NEAR(screen.width(), contents * 1.1, 1.0);
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("Telvo - The Vorta Debugger"));
    // Each main button is three lines of its font high.
    const int line = QFontMetrics(Button(screen, "buttonCreateNew")->font()).height();
    // One button's font is the measure for all four: a line height of 17 asks for a minimum of 51
    // from each.
    for (const char *name : {"buttonStartEmpty", "buttonCreateNew", "buttonLoadExisting", "buttonLoadRecent"})
        EXPECT_EQ(Button(screen, name)->minimumHeight(), 3 * line) << name;
}

} // namespace
