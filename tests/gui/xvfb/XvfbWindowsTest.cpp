// Windows shown by a real X server: their pictures are saved into test-artifacts/ of the
// build folder and checked for placement, icon and texts.
#include "common/ModalAnswers.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "gui/AboutDialog.h"
#include "gui/MessageBox.h"
#include "gui/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

namespace {

void ExpectPlaced(const SCREEN_SHOT &shot, QWidget *window, QWidget *parent)
{
    const QRect screen = window->screen()->geometry();
    EXPECT_TRUE(screen.contains(shot.Frame)) << "window off the screen";
    const QPointF centre = QRectF(shot.Frame).center();
    const QPointF parentCentre = QRectF(parent->frameGeometry()).center();
    EXPECT_LE(qAbs(centre.x() - parentCentre.x()), 2.0);
    EXPECT_LE(qAbs(centre.y() - parentCentre.y()), 2.0);
}

class XvfbWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_Main.setObjectName(QStringLiteral("MainWindow"));
        m_Main.setWindowTitle(QStringLiteral("Telvo"));
        m_Main.setGeometry(140, 110, 900, 620);
        m_Main.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Main));
    }

    QMainWindow m_Main;
    CModalAnswers m_Answers;
};

TEST_F(XvfbWindowsTest, AYesNoCancelBoxShowsItsIconAndTexts)
{
    bool checked = false;
    m_Answers.OnDialog = [&](QDialog *dialog) {
        auto *box = qobject_cast<CMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        const SCREEN_SHOT shot = TakeScreenShot(box, QStringLiteral("message-box-yes-no-cancel"));
        ExpectPlaced(shot, box, &m_Main);

        auto *icon = box->findChild<QLabel *>(QStringLiteral("labelIcon"));
        auto *message = box->findChild<QLabel *>(QStringLiteral("labelMessage"));
        ASSERT_TRUE(icon && message);
        EXPECT_TRUE(icon->isVisible());
        const QColor background = box->palette().color(QPalette::Window);
        const QRect iconArea(icon->mapTo(box, QPoint(0, 0)), icon->size());
        EXPECT_GT(ShareNotOfColour(shot.Picture, iconArea, background), 0.25)
            << "icon area is plain background";
        const QRect textArea(message->mapTo(box, QPoint(0, 0)), message->size());
        EXPECT_GT(ShareNotOfColour(shot.Picture, textArea, background), 0.01) << "no text drawn";

        EXPECT_EQ(box->windowTitle(), QStringLiteral("   Save Project Changes?"));
        EXPECT_EQ(message->text(), QStringLiteral("The current project was modified. Save changes?"));
        QStringList buttons;
        for (QAbstractButton *button : box->findChild<QDialogButtonBox *>()->buttons()) {
            EXPECT_TRUE(button->isVisible());
            buttons.append(button->text().remove(QLatin1Char('&')));
        }
        buttons.sort();
        EXPECT_EQ(buttons,
                  QStringList({QStringLiteral("Cancel"), QStringLiteral("No"), QStringLiteral("Yes")}));
        checked = true;
        box->GetButton(QDialogButtonBox::Cancel)->click();
    };
    EXPECT_EQ(MsgBox_AskSaveProject(), MSGBOX_OTHER);
    EXPECT_TRUE(checked);
}

TEST_F(XvfbWindowsTest, TheAboutDialogShowsVersionAndLogo)
{
    bool checked = false;
    m_Answers.OnDialog = [&](QDialog *dialog) {
        auto *about = qobject_cast<CAboutDialog *>(dialog);
        ASSERT_NE(about, nullptr);
        const SCREEN_SHOT shot = TakeScreenShot(about, QStringLiteral("about-dialog"));
        ExpectPlaced(shot, about, &m_Main);

        auto *logo = about->findChild<QLabel *>(QStringLiteral("label"));
        ASSERT_NE(logo, nullptr);
        const QRect logoArea(logo->mapTo(about, QPoint(0, 0)), logo->size());
        EXPECT_GT(ShareNotOfColour(shot.Picture, logoArea, about->palette().color(QPalette::Window)), 0.25);
        const QString text = about->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Telvo (x64) \nThe Vorta Debugger\n\nV3.22e\n\nCompiled on:")))
            << text.toStdString();
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Telvo"));
        checked = true;
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("buttonClose")), Qt::LeftButton);
    };
    CAboutDialog::ShowAbout();
    EXPECT_TRUE(checked);
}

// Letters typed on the X server's keyboard while a question is up do not answer it, also not the
// letters of its buttons: a user typing into a document when the question opens goes on typing.
// Alt with the letter the button marks answers it.
TEST_F(XvfbWindowsTest, QuestionsAnswerOnlyAltWithTheButtonLetter)
{
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    m_Answers.OnDialog = [&](QDialog *dialog) {
        auto *box = qobject_cast<CMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box, telvo_test::ScaledMs(30000)));
        for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Yes, QDialogButtonBox::No}) {
            const QString text = box->GetButton(which)->text();
            EXPECT_TRUE(text.startsWith(u'&')) << "no mnemonic mark: " << text.toStdString();
        }
        EXPECT_TRUE(input.Type(QStringLiteral("ynyany")));
        QTest::qWait(200);
        EXPECT_TRUE(box->isVisible()) << "a bare letter answered the question";
        TakeScreenShot(box, QStringLiteral("message-box-after-letters"));
        input.KeyChord({XTEST_KEY_ALT_L, 'n'});
        EXPECT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, telvo_test::ScaledMs(30000)));
    };
    EXPECT_EQ(MsgBox_ConfirmStopDebugging(), MSGBOX_NO);
    EXPECT_EQ(m_Answers.DialogsShown, 1);
}

} // namespace
