#include "gui/DialogBase.h"
#include "foundation/NumberFormat.h"
#include "gui/ComboBox.h"
#include "gui/SpinBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Sends a key to the modal dialog once it runs; gives up (rejects) after a while so that a
// test never hangs on a dialog that did not react.
void SendKeyWhenShown(CDialog *dialog, Qt::Key key)
{
    QTimer::singleShot(0, dialog, [dialog, key] { QTest::keyClick(dialog, key); });
    QTimer::singleShot(5000, dialog, [dialog] { dialog->done(-7); });
}

TEST(DialogBaseTest, EscapeClosesWithItsOwnResult)
{
    CDialog dialog;
    SendKeyWhenShown(&dialog, Qt::Key_Escape);
    dialog.exec();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.GetResult(), CDialog::RESULT_ESCAPE);
}

TEST(DialogBaseTest, CloseButtonReportsThePlatformResult)
{
    CDialog dialog;
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-7); });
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
    CDialog dialog;
    SendKeyWhenShown(&dialog, Qt::Key_Escape);
    dialog.exec();
    ASSERT_EQ(dialog.GetResult(), CDialog::RESULT_ESCAPE);

    QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
    dialog.exec();
    EXPECT_EQ(dialog.GetResult(), CDialog::RESULT_ACCEPTED);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ComboPopupClosed = false;
    // Closing without a popup of its own marks nothing.
    box->hidePopup();
    EXPECT_FALSE(ComboPopupClosed);

    other->setFocus();
    box->showPopup();
    box->hidePopup();
    EXPECT_TRUE(ComboPopupClosed);
    EXPECT_TRUE(box->hasFocus() || QApplication::focusWidget() == box || !window.isActiveWindow());

    // A later closing without showing the popup again does not swallow another Escape.
    ComboPopupClosed = false;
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
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, c.Preference);
        CSpinBox spin;
        spin.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        spin.setRange(0, 2000000000);
        spin.setValue(1234567);
        EXPECT_EQ(spin.text(), QString::fromUtf8(c.Expected)) << "preference " << c.Preference;
    }
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_DEC, 1); // the initial half space
}

} // namespace
