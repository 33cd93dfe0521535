/*
 * Checks how the dialog base class ends and places itself, how the combo box reports a closed
 * popup, how the spin box groups digits, and how the test responder ends a dialog left open. A
 * modal test sets a callback, calls exec(), which blocks while the callback closes the dialog, and
 * then reads the result. The popup flag and the block separator are global, so the tests that use
 * them set them first.
 */
#include "gui/DialogBase.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "foundation/NumberFormat.h"
#include "gui/ComboBox.h"
#include "gui/SpinBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TEST(DialogBaseTest, EscapeClosesWithItsOwnResult)
{
    CModalAnswers answers;
    answers.OnDialog = [](QDialog *shown) { QTest::keyClick(shown, Qt::Key_Escape); };
    CDialog dialog;
    dialog.exec();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_FALSE(dialog.isVisible());
    // The platform result is 0 for Escape and for the close button alike. GetResult() is what
    // tells them apart.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.GetResult(), CDialog::RESULT_ESCAPE);
}

TEST(DialogBaseTest, CloseButtonReportsThePlatformResult)
{
    CModalAnswers answers;
    answers.OnDialog = [](QDialog *shown) { shown->close(); };
    CDialog dialog;
    dialog.exec();
    EXPECT_EQ(dialog.GetResult(), 0);
}

TEST(DialogBaseTest, ReturnDoesNotPressTheDefaultButton)
{
    CDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->setDefault(true);
    layout->addWidget(button);
    // Wired to accept() so that a press of the default button would hide the dialog and fail the
    // visibility check below.
    QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.GetResult(), 0);
    dialog.close();
}

TEST(DialogBaseTest, ShownAgainTheDialogForgetsTheEarlierEscape)
{
    CModalAnswers answers;
    answers.OnDialog = [](QDialog *shown) { QTest::keyClick(shown, Qt::Key_Escape); };
    CDialog dialog;
    dialog.exec();
    ASSERT_EQ(dialog.GetResult(), CDialog::RESULT_ESCAPE);

    answers.OnDialog = [](QDialog *shown) { shown->accept(); };
    // The same object is run twice, so a result kept from the first run would show up here.
    dialog.exec();
    EXPECT_EQ(dialog.GetResult(), CDialog::RESULT_ACCEPTED);
}

TEST(DialogBaseTest, ADialogCentredOverAWindowAtTheScreensEdgeOpensOnTheScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // Parents at the four corners: centred over them, the dialog would stand half off the screen.
    const QPoint corners[] = {area.topLeft(), area.topRight() - QPoint(60, 0),
                              area.bottomLeft() - QPoint(0, 40), area.bottomRight() - QPoint(60, 40)};
    // On a 1920 x 1080 area at the origin, the top right parent starts at x = 1919 - 60 = 1859
    // with its middle near 1889. A dialog 400 wide centred there would reach about 2089, so it has
    // to be moved left.
    for (const QPoint &corner : corners) {
        QWidget parent;
        parent.setGeometry(QRect(corner, QSize(60, 40)));
        parent.show();
        ASSERT_TRUE(WaitForWindowExposed(&parent));
        CDialog dialog(&parent);
        dialog.resize(400, 300);
        dialog.show();
        // The window frame may not be known until the window system has shown the dialog, and
        // frameGeometry() is read next.
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_TRUE(area.contains(dialog.frameGeometry()))
            << "at " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " for a parent at "
            << corner.x() << "," << corner.y();
    }
}

TEST(DialogBaseTest, UserFileHooksDefaultToNothing)
{
    CDialog dialog;
    EXPECT_TRUE(dialog.GetUserConfigStr().isEmpty());
}

TEST(ComboBoxTest, ItemTextsInOrder)
{
    EXPECT_TRUE(CComboBox::GetItemTexts(nullptr).isEmpty());
    QComboBox box;
    box.addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    EXPECT_EQ(CComboBox::GetItemTexts(&box),
              QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

TEST(ComboBoxTest, ClosingItsPopupMarksOneEscapeOnly)
{
    QWidget window;
    auto *box = new CComboBox(&window);
    box->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto *other = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));

    ComboPopupClosed = false;
    // Closing without a popup of its own marks nothing.
    box->hidePopup();
    EXPECT_FALSE(ComboPopupClosed);

    // Puts the focus elsewhere, so the combo box has to gain it through its popup for the check
    // below.
    other->setFocus();
    box->showPopup();
    box->hidePopup();
    EXPECT_TRUE(ComboPopupClosed);
    // The last term lets the check pass where the window is not active, as focus cannot be judged
    // there.
    EXPECT_TRUE(box->hasFocus() || QApplication::focusWidget() == box || !window.isActiveWindow());

    // A later closing without showing the popup again does not swallow another Escape.
    ComboPopupClosed = false;
    // The flag was cleared by hand above, so a true value here could come only from this call.
    box->hidePopup();
    EXPECT_FALSE(ComboPopupClosed);
}

TEST(SpinBoxTest, DigitGroupsUseTheDecimalBlockSeparator)
{
    struct Case
    {
        int Preference;
        const char *Expected;
    };
    const Case cases[] = {
        {2, "1 234 567"},
        {3, "1,234,567"},
        {5, "1_234_567"},
        {0, "1234567"},
    };
    for (const Case &c : cases) {
        // Set before the spin box exists, so the box meets the preference from its creation on.
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, c.Preference);
        CSpinBox spin;
        spin.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The range must come before the value: a spin box starts with a maximum of 99 and would
        // cut 1234567 down to it.
        spin.setRange(0, 2000000000);
        spin.setValue(1234567);
        EXPECT_EQ(spin.text(), QString::fromUtf8(c.Expected)) << "preference " << c.Preference;
    }
    // The separator is shared by the whole process and would change number texts in later tests.
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 1); // the initial half space
}

} // namespace

namespace {

TEST(ModalResponderTest, ADialogLeftOpenIsRejectedAfterTheLimit)
{
    CModalAnswers answers(50);
    // Leaves the dialog open on purpose, so exec() can return only through the limit given above.
    answers.OnDialog = [](QDialog *) {};
    CDialog dialog;
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
