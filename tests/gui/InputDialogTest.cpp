// The input dialog's Get operations answered through the modal responder, its typing limit
// and counter, and the edit-key test and input tracker.

#include "gui/InputDialog.h"
#include "gui/ModalResponder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

// Runs `get` on a new dialog whose showing is answered by `answer`.
template <typename RESULT>
RESULT Ask(const std::function<RESULT(CInputDialog &)> &get,
           const std::function<void(CInputDialog &)> &answer,
           const std::function<void(CInputDialog &)> &setUp = {})
{
    // Plays the user: the responder gets the request when the dialog is to be shown, and `answer`
    // types and clicks in it. Requests for other kinds of dialog get no action.
    GUI_SetModalResponder([&](const GUI_MODAL_REQUEST &request) {
        if (auto *dialog = qobject_cast<CInputDialog *>(request.Dialog))
            answer(*dialog);
        return QString();
    });
    auto dialog = std::make_unique<CInputDialog>();
    // Runs before `get`, so limits and ranges are in place when the dialog opens.
    if (setUp)
        setUp(*dialog);
    const RESULT result = get(*dialog);
    // The responder refers to `answer` by reference, so it must not stay installed after this
    // function returns.
    GUI_SetModalResponder({});
    return result;
}

void TypeAndReturn(CInputDialog &dialog, const QString &text)
{
    dialog.lineEdit->setText(text);
    QTest::keyClick(dialog.lineEdit, Qt::Key_Return);
}

} // namespace

TEST(InputDialog, UnsignedNumbers)
{
    struct CASE
    {
        const char *Typed;
        I64 Expected;
        bool OkEnabled;
    };
    // The prefix picks the base: "0x1F" is 31 and "017" is octal, 1 * 8 + 7 = 15. Trailing letters
    // make the text invalid, and 4294967296 is one more than 32 bits can hold.
    const CASE cases[] = {
        {"0x1F", 31, true}, {"017", 15, true}, {"12abc", 0, false}, {"4294967296", 0, false}};
    for (const CASE &c : cases) {
        bool okEnabled = false;
        const I64 value = Ask<I64>([](CInputDialog &d) { return d.GetUInt(); },
                                   [&](CInputDialog &d) {
                                       d.lineEdit->setText(QString::fromLatin1(c.Typed));
                                       // Read while the dialog is still open; by the time Ask
                                       // returns, the dialog has been destroyed.
                                       okEnabled = d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
                                       // Pressed for invalid text too, where the result must be 0.
                                       // Cancelling is a separate outcome and gives NO_UINT.
                                       QTest::keyClick(d.lineEdit, Qt::Key_Return);
                                   });
        EXPECT_EQ(value, c.Expected) << c.Typed;
        EXPECT_EQ(okEnabled, c.OkEnabled) << c.Typed;
    }
    const I64 cancelled =
        Ask<I64>([](CInputDialog &d) { return d.GetUInt(); },
                 [](CInputDialog &d) { d.buttonBox->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(cancelled, CInputDialog::NO_UINT);
}

TEST(InputDialog, CharLimitsOnlyWhileRunning)
{
    int maxWhileRunning = 0;
    const ushort empty = Ask<ushort>(
        [&](CInputDialog &d) {
            const ushort c = d.GetChar();
            // Checked inside `get` because the dialog does not outlive Ask. The expected value is
            // the largest int, not QLineEdit's own default of 32767, so the limit of 1 has to be
            // lifted again after the run.
            EXPECT_EQ(d.lineEdit->maxLength(), 2147483647);
            return c;
        },
        [&](CInputDialog &d) {
            maxWhileRunning = d.lineEdit->maxLength();
            QTest::keyClick(d.lineEdit, Qt::Key_Return);
        });
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(maxWhileRunning, 1);
    const ushort typed = Ask<ushort>([](CInputDialog &d) { return d.GetChar(); },
                                     [](CInputDialog &d) {
                                         // Two keys are typed but the limit of 1 drops the second,
                                         // which leaves 'q'.
                                         QTest::keyClicks(d.lineEdit, QStringLiteral("qz"));
                                         QTest::keyClick(d.lineEdit, Qt::Key_Return);
                                     });
    EXPECT_EQ(typed, 'q');
}

TEST(InputDialog, MultiLineTextIsCutAtTheLimit)
{
    QString counter;
    const QString text = Ask<QString>([](CInputDialog &d) { return d.GetMultiLineText(); },
                                      [&](CInputDialog &d) {
                                          // Sends six separate key presses, so the limit of 5 is
                                          // met while typing: the sixth letter is dropped and the
                                          // counter stays at 5/5.
                                          QTest::keyClicks(d.textEdit, QStringLiteral("abcdef"));
                                          counter = d.label->text();
                                          d.buttonBox->button(QDialogButtonBox::Ok)->click();
                                      },
                                      [](CInputDialog &d) {
                                          d.SetMaxChars(5);
                                          d.label->show();
                                      });
    EXPECT_EQ(text, QStringLiteral("abcde"));
    EXPECT_EQ(counter, QStringLiteral("5/5 characters"));
}

TEST(InputDialog, RangeAndEscape)
{
    const auto range = Ask<std::pair<double, double>>([](CInputDialog &d) { return d.GetRange(); },
                                                      [](CInputDialog &d) {
                                                          // One bad field spoils the whole range: the minimum
                                                          // still holds 1.5, yet the result is (0, 0) and not
                                                          // a mix of old and new values.
                                                          d.lineEditMax->setText(QStringLiteral("high"));
                                                          QTest::keyClick(d.lineEditMin, Qt::Key_Return);
                                                      },
                                                      [](CInputDialog &d) { d.SetRange(1.5, 2e7); });
    EXPECT_EQ(range, std::make_pair(0.0, 0.0));
    int result = -1;
    const QString escaped = Ask<QString>(
        [&](CInputDialog &d) {
            const QString t = d.GetText();
            // Taken here because the dialog is gone once Ask returns. The starting value -1 shows
            // whether this line was reached.
            result = d.GetResult();
            return t;
        },
        [](CInputDialog &d) {
            d.lineEdit->setText(QStringLiteral("typed"));
            // Sent to the dialog itself, not to the line edit. The text typed before must not be
            // returned.
            QTest::keyClick(&d, Qt::Key_Escape);
        });
    EXPECT_EQ(result, CDialog::RESULT_ESCAPE);
    EXPECT_EQ(escaped, QString());
    const QString accepted =
        Ask<QString>([](CInputDialog &d) { return d.GetText(); },
                     [](CInputDialog &d) { TypeAndReturn(d, QStringLiteral("main.c:20")); });
    EXPECT_EQ(accepted, QStringLiteral("main.c:20"));
}

TEST(InputDialog, SetUpTexts)
{
    CInputDialog dialog;
    dialog.SetTitle(QStringLiteral("&Go To Line..."));
    // The mnemonic ampersand and the trailing dots of a menu text are removed, so a menu entry's
    // text can serve as the title.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Go To Line"));
    dialog.SetGroupTitle(QString());
    // The dialog is never shown here, so isVisible() would be false for each child. isHidden()
    // still tells whether a widget was hidden on purpose.
    EXPECT_TRUE(dialog.groupBox->isHidden());
    dialog.SetGroupTitle(QStringLiteral("Line"));
    EXPECT_FALSE(dialog.groupBox->isHidden());
    dialog.SetInfoText(QString());
    EXPECT_TRUE(dialog.frameTextEdit->isHidden());
    dialog.SetInfoText(QStringLiteral("e.g. 20"));
    EXPECT_FALSE(dialog.frameTextEdit->isHidden());
    // The same text edit takes the input in the multi-line test, so showing info text has to turn
    // editing off.
    EXPECT_TRUE(dialog.textEdit->isReadOnly());
    dialog.SetCheckBoxText(QStringLiteral("Do not show again"));
    EXPECT_FALSE(dialog.checkBox->isHidden());
    dialog.SetOkButtonText(QStringLiteral("OK"));
    EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
}

TEST(InputDialog, TextEditKeys)
{
    struct CASE
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Text;
        bool Expected;
    };
    // The expected value is true for keys that would change the text: undo, cut, paste, Delete,
    // Return and a plain letter. Copy and the cursor key leave the text as it is, and Alt+F is a
    // menu key rather than typing.
    const CASE cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, "", true},   {Qt::Key_X, Qt::ControlModifier, "", true},
        {Qt::Key_V, Qt::ControlModifier, "", true},   {Qt::Key_Delete, Qt::NoModifier, "", true},
        {Qt::Key_Return, Qt::NoModifier, "\r", true}, {Qt::Key_C, Qt::ControlModifier, "", false},
        {Qt::Key_A, Qt::NoModifier, "a", true},       {Qt::Key_F, Qt::AltModifier, "", false},
        {Qt::Key_Left, Qt::NoModifier, "", false},
    };
    for (const CASE &c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.Key, c.Modifiers, QString::fromLatin1(c.Text));
        EXPECT_EQ(IsTextEditKey(&event), c.Expected) << QKeySequence(c.Key).toString().toStdString();
    }
}

TEST(InputDialog, InputTrackerKeepsTheLastKind)
{
    // The target widget is not connected to the tracker in any way; the tracker has to notice
    // input sent to an arbitrary widget. Each step uses a different kind from the one before, so a
    // value left over from the last step would fail.
    CInput *input = CInput::GetInstance();
    QWidget target;
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &wheel);
    EXPECT_EQ(input->LastInputKind, CInput::INPUT_WHEEL);
    QTest::mouseClick(&target, Qt::LeftButton);
    EXPECT_EQ(input->LastInputKind, CInput::INPUT_MOUSE);
    QTest::keyClick(&target, Qt::Key_A);
    EXPECT_EQ(input->LastInputKind, CInput::INPUT_KEY);
}
