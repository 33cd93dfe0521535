// The project diagnostics' warnings dialog on a real X server: three warnings with their fix-ups,
// "Do not show these diagnostics again." last, Apply enabled, the dialog centred on the main
// window. Saves the picture.

#include "commands/dialogs/WarningsDialog.h"
#include "common/ModalAnswers.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "foundation/Messages.h"
#include "mainwindow/MainWindowFixture.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace warnings_dialog_xvfb_test {

namespace {

// The text is written into a stack buffer, and fromUtf8 copies it, so the returned string outlives
// the buffer.
QString MessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetText(id, buffer, int(sizeof(buffer))));
}

using WarningsDialogXvfbTest = MainWindowFixture;

TEST_F(WarningsDialogXvfbTest, ThreeWarningsWithTheirFixupsCentredOnTheMainWindow)
{
    m_Window->resize(1000, 700);
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    QApplication::setActiveWindow(m_Window.get());
    // Activation is granted asynchronously by the X server, so the test polls until Qt reports
    // this window as the active one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == m_Window.get(); },
                                telvo_test::ScaledMs(10000)));

    CModalAnswers answers;
    bool checked = false;
    // Must be set before Exec, which blocks while the dialog is open. An ASSERT in here leaves
    // only the lambda, not the test, so `checked` records that the end was reached.
    answers.OnDialog = [this, &checked](QDialog *shown) {
        auto *dialog = qobject_cast<CWarningsDialog *>(shown);
        ASSERT_TRUE(dialog);
        const SCREEN_SHOT shot = TakeScreenShot(dialog, QStringLiteral("project-warnings-dialog"));
        EXPECT_FALSE(shot.Picture.isNull());
        QListWidget *warnings = dialog->GetWarningsList();
        EXPECT_EQ(warnings->count(), 3);
        // Each finding carries the warning mark.
        for (int row = 0; row < warnings->count(); ++row) {
            // This `shown` hides the lambda's dialog parameter inside the loop.
            const QImage shown = warnings->item(row)->icon().pixmap(16, 16).toImage();
            ASSERT_FALSE(shown.isNull()) << row;
            // A fully transparent picture is not null either, so one pixel with non-zero alpha is
            // required; both loops stop at the first one found.
            bool ink = false;
            for (int y = 0; y < shown.height() && !ink; ++y)
                for (int x = 0; x < shown.width() && !ink; ++x)
                    ink = qAlpha(shown.pixel(x, y)) > 0;
            EXPECT_TRUE(ink) << row;
        }
        QListWidget *fixups = dialog->GetFixupsList();
        // Fatal on mismatch, because the last row, 4 - 1 = 3, is dereferenced next.
        ASSERT_EQ(fixups->count(), 4);
        EXPECT_EQ(fixups->item(fixups->count() - 1)->text(),
                  QStringLiteral("Do not show these diagnostics again."));
        EXPECT_TRUE(dialog->GetApplyButton()->isVisible());
        EXPECT_TRUE(dialog->GetApplyButton()->isEnabled());
        // Centred on the main window, a title bar's height higher.
        const QPoint mainCentre = m_Window->geometry().center();
        const QPoint dialogCentre = dialog->geometry().center();
        const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
        EXPECT_LE(qAbs(dialogCentre.x() - mainCentre.x()), 2);
        // With a title bar of 20 pixels this accepts a dialog centre from 42 above to 2 below the
        // main window's centre.
        EXPECT_LE(qAbs(dialogCentre.y() + titleBar - mainCentre.y()), 2 + titleBar);
        checked = true;
        // Comes last: the click closes the dialog and lets Exec return.
        dialog->GetButtonBox()->button(QDialogButtonBox::Ignore)->click();
    };
    CWarningsDialog dialog(m_Window.get());
    // Ignore has to be in this set, since the hook looks that button up and clicks it.
    dialog.SetStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry | QDialogButtonBox::Ignore |
                              QDialogButtonBox::Cancel);
    for (int id : {123, 87, 12})
        dialog.AddWarning(MessageText(id));
    EXPECT_EQ(dialog.Exec(QStringLiteral("Project Load Diagnostics..."),
                          QStringLiteral("Project Load Diagnostics:")),
              CDialog::RESULT_ACCEPTED);
    EXPECT_TRUE(checked);
    // The title is expected without the trailing dots of the text given to Exec.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Project Load Diagnostics"));
}

} // namespace

} // namespace warnings_dialog_xvfb_test
