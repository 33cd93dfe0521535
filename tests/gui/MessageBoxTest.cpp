/*
 * Drives the message box layer end to end: each test installs a handler that plays the user, calls
 * a prompt and checks the returned answer. The handler runs while the prompt is still inside its
 * call, so it can read the dialog's title, text, buttons and check box before it clicks or closes.
 * Remembered answers are stored in the registry under a hash of the message text, so a test
 * controls which prompts stay silent by remembering a text first or clearing the store. The count
 * of dialogs shown is what tells a silent answer from one given by the handler.
 */
#include "gui/MessageBox.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "common/UrlCatcher.h"
#include "foundation/Registry.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

namespace {

// Has to equal the text that MsgBox_ConfirmResetData shows, character for character. Answers are
// looked up by text, so with any difference the prompt would not find what Remember stored under
// this one.
const QString kResetText = QStringLiteral("Reset all trace and sampling data?");

// Returns null, with a recorded but non-fatal failure, when the dialog is of another class. The
// test goes on after that, so callers have to cope with null themselves.
CMessageBox *AsBox(QDialog *dialog)
{
    auto *box = qobject_cast<CMessageBox *>(dialog);
    EXPECT_NE(box, nullptr);
    return box;
}

// Answers a box as a user would. The ASSERT in here only leaves this helper, not the test that
// called it.
void Click(QDialog *dialog, QDialogButtonBox::StandardButton which, bool tickRemember = false)
{
    CMessageBox *box = AsBox(dialog);
    if (!box)
        return;
    // The tick comes before the click, because the click ends the dialog and the check box would
    // be read too late otherwise.
    if (tickRemember)
        box->findChild<QCheckBox *>(QStringLiteral("checkBoxDoNotShowAgain"))->setChecked(true);
    QAbstractButton *button = box->GetButton(which);
    ASSERT_NE(button, nullptr);
    button->click();
}

// GoogleTest builds a new fixture for each test, so the handler and the dialog count start afresh
// every time and DialogsShown can be compared with absolute numbers.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
        // settings that are not ready.
        ASSERT_TRUE(m_Settings.IsReady());
        SysVar_Init();
    }

    // Remembers an answer for a text the way a user does: ticks the box and answers.
    void Remember(const QString &text, QDialogButtonBox::StandardButton which)
    {
        // `which` is captured by value because the handler stays installed after Remember returns.
        // A test that expects a further dialog has to install its own handler, or this one ticks
        // and answers that box too.
        m_Answers.OnDialog = [which](QDialog *d) { Click(d, which, true); };
        GUI_ShowMessageBox(QStringLiteral("t"), text, MSGBOX_REMEMBER_FOR_GOOD_2, QString(),
                           QDialogButtonBox::Yes | QDialogButtonBox::No);
    }

    // Declared before m_Answers and therefore destroyed after it, so the temporary settings
    // outlast the dialog handler.
    CTempSettings m_Settings;
    CModalAnswers m_Answers;
};

TEST_F(MessageBoxTest, ARememberedAnswerIsGivenWithoutShowingTheBox)
{
    // Shows one real box, which accounts for the count of 1. The prompt below then has to return
    // Yes with the count still at 1, which proves that no second dialog was involved.
    Remember(kResetText, QDialogButtonBox::Yes);
    ASSERT_EQ(m_Answers.DialogsShown, 1);
    EXPECT_EQ(MsgBox_ConfirmResetData(), MSGBOX_YES);
    EXPECT_EQ(m_Answers.DialogsShown, 1);

    // A No is remembered just as a Yes is. This box raises the count to 2, and the prompt after it
    // leaves it there.
    Remember(QStringLiteral("Reset Execution Counters and Profiling Data?"), QDialogButtonBox::No);
    EXPECT_EQ(MsgBox_ConfirmResetCodeProfile(), MSGBOX_NO);
    EXPECT_EQ(m_Answers.DialogsShown, 2);

    // After the remembered answers are cleared (the main window closed) it asks again.
    CMessageBox::ClearTimeouts();
    // Answers No without ticking, the opposite of the Yes stored earlier. A leftover answer would
    // therefore show up as the wrong result as well as a missing third dialog.
    m_Answers.OnDialog = [](QDialog *d) { Click(d, QDialogButtonBox::No); };
    EXPECT_EQ(MsgBox_ConfirmResetData(), MSGBOX_NO);
    EXPECT_EQ(m_Answers.DialogsShown, 3);
    // No child keys remain: clearing removed both stored answers from the registry, and the
    // unticked No just given added none.
    EXPECT_TRUE(
        CRegistry({QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}).GetChildKeys().isEmpty());
}

TEST_F(MessageBoxTest, StoredWordIsKeptUnderTheHashOfTheText)
{
    // "abc" is short enough to work the hash out by hand: 5381 * 33 + 97 = 177670, then 177670 *
    // 33 + 98 = 5863208, then 5863208 * 33 + 99 = 193485963, the last part of the key.
    Remember(QStringLiteral("abc"), QDialogButtonBox::No);
    // djb2 of "abc": ((5381 * 33 + 97) * 33 + 98) * 33 + 99.
    const QString key = QStringLiteral("AppData/MessageTimeouts/193485963");
    // The stored word for No. It differs from the word for Yes, 0xFFFFFFFE, only in bit 32: the
    // low 32 bits are the same and the part above them is 1 instead of 0.
    EXPECT_EQ(CRegistry().GetValue(key).toULongLong(), 0x1FFFFFFFEull);
    // The text is stored beside the word, under the same key with ".Text" added. It is what lets a
    // lookup tell two texts with the same hash apart.
    EXPECT_EQ(CRegistry().GetValue(key + QStringLiteral(".Text")).toString(), QStringLiteral("abc"));
}

TEST_F(MessageBoxTest, TextsWhoseHashesCollideNeverShareAnAnswer)
{
    // Both start from 5381 * 33 = 177573. "az" gives (177573 + 97) * 33 + 122 and "bY" gives
    // (177573 + 98) * 33 + 89: the first letter is one higher, which adds 33, and the second is 33
    // lower.
    ASSERT_EQ(Util::HashString(QStringLiteral("az")), 5863232u); // djb2 by hand
    ASSERT_EQ(Util::HashString(QStringLiteral("bY")), 5863232u);
    Remember(QStringLiteral("az"), QDialogButtonBox::Yes);
    m_Answers.OnDialog = [](QDialog *d) { Click(d, QDialogButtonBox::No); };
    // "az" already has a remembered Yes under this hash. The box must still appear for "bY" and
    // return the handler's No, which makes it the second dialog.
    EXPECT_EQ(GUI_ShowMessageBox(QStringLiteral("t"), QStringLiteral("bY"), MSGBOX_REMEMBER_FOR_GOOD_2,
                                 QString(), QDialogButtonBox::Yes | QDialogButtonBox::No),
              MSGBOX_NO);
    EXPECT_EQ(m_Answers.DialogsShown, 2);

    // Each keeps its own answer once both are remembered.
    Remember(QStringLiteral("bY"), QDialogButtonBox::No);
    // Remembering "bY" must not overwrite "az", although both texts hash to the same number: one
    // still reads back as Yes and the other as No.
    EXPECT_EQ(CMessageBox::LoadAnswerFor(QStringLiteral("az")), 0xFFFFFFFEull);
    EXPECT_EQ(CMessageBox::LoadAnswerFor(QStringLiteral("bY")), 0x1FFFFFFFEull);
    // A word stored without its text (as an older run wrote it) answers nothing.
    CRegistry().SetValue(
        QStringLiteral("AppData/MessageTimeouts/%1").arg(Util::HashString(QStringLiteral("xyz"))),
        QVariant::fromValue<qulonglong>(0xFFFFFFFEull));
    // Zero is what a lookup returns when it has no answer, so the caller has to ask. The word
    // alone is not enough, since without its text nothing shows that it belongs to "xyz".
    EXPECT_EQ(CMessageBox::LoadAnswerFor(QStringLiteral("xyz")), 0u);
}

TEST_F(MessageBoxTest, ClosingWithoutAnAnsweringButtonIsCancel)
{
    const auto yesNoCancel = QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
    struct Case
    {
        const char *Name;
        std::function<void(QDialog *)> Act;
        int Answer;
    };
    // The cases share one message text, so their order matters. Cancel is clicked with the box
    // ticked before the Yes and No cases run; if it were remembered, those two would be answered
    // from the store and fail.
    const Case cases[] = {
        {"title-bar close", [](QDialog *d) { d->close(); }, MSGBOX_OTHER},
        {"escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, MSGBOX_OTHER},
        {"cancel", [](QDialog *d) { Click(d, QDialogButtonBox::Cancel, true); }, MSGBOX_OTHER},
        {"yes", [](QDialog *d) { Click(d, QDialogButtonBox::Yes); }, MSGBOX_YES},
        {"no", [](QDialog *d) { Click(d, QDialogButtonBox::No); }, MSGBOX_NO},
    };
    for (const Case &c : cases) {
        m_Answers.OnDialog = c.Act;
        EXPECT_EQ(GUI_ShowMessageBox(QStringLiteral("Save Project Changes?"), QStringLiteral("x"),
                                     MSGBOX_REMEMBER_FOR_GOOD_2, QString(), yesNoCancel),
                  c.Answer)
            << c.Name;
    }
    // Cancel with the box ticked remembered nothing.
    EXPECT_EQ(CMessageBox::LoadAnswerFor(QStringLiteral("x")), 0u);
    m_Answers.OnDialog = [](QDialog *d) { d->close(); };
    EXPECT_EQ(MsgBox_AskSaveProject(), MSGBOX_OTHER);
}

TEST_F(MessageBoxTest, APromptAskedWhileABoxIsOpenAnswersCancel)
{
    int nested = -1;
    // Runs inside MsgBox_ConfirmDownload, before that call returns, so capturing the local by
    // reference is valid.
    m_Answers.OnDialog = [&nested](QDialog *d) {
        // Asked while the outer box is still open. It returns at once with the cancel answer and
        // shows no dialog of its own, which is why the count below is 1 and not 2.
        nested = MsgBox_AskSaveDocument(QStringLiteral("main.c"));
        Click(d, QDialogButtonBox::Yes);
    };
    EXPECT_EQ(MsgBox_ConfirmDownload(), MSGBOX_YES);
    EXPECT_EQ(nested, MSGBOX_OTHER);
    EXPECT_EQ(m_Answers.DialogsShown, 1);
    EXPECT_FALSE(GUI_IsMessageBoxOpen());
}

TEST_F(MessageBoxTest, OutsideNamesShowLiterallyAndOpenNothing)
{
    // Collects the URLs opened with these two schemes, so an empty list at the end means that no
    // click or signal below opened one.
    CUrlCatcher catcher({QStringLiteral("file"), QStringLiteral("https")});
    const QString name = QStringLiteral("<a href=\"file:///etc/passwd\">x</a>");
    QString shown;
    // Starts as the opposite of the expected format, so the check cannot pass unless the handler
    // has read the label.
    Qt::TextFormat format = Qt::RichText;
    m_Answers.OnDialog = [&](QDialog *d) {
        auto *label = d->findChild<QLabel *>(QStringLiteral("labelMessage"));
        shown = label->text();
        format = label->textFormat();
        // Clicks the middle and then a point 3 pixels from the left edge, because a short link
        // rendered at the start of the text might not lie under the centre.
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(3, label->height() / 2));
        // Emitting the signal directly skips the label's own text handling, so this also covers
        // whatever is connected to linkActivated.
        emit label->linkActivated(QStringLiteral("file:///etc/passwd")); // even a forged activation
        Click(d, QDialogButtonBox::Cancel);
    };
    EXPECT_EQ(MsgBox_AskSaveDocument(name), MSGBOX_OTHER);
    EXPECT_EQ(shown, name + QStringLiteral(" is modified. Save changes?"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(catcher.Urls.isEmpty());
}

TEST_F(MessageBoxTest, FixedMarkupIsShownAsRichText)
{
    Qt::TextFormat format = Qt::PlainText;
    m_Answers.OnDialog = [&](QDialog *d) {
        format = d->findChild<QLabel *>(QStringLiteral("labelMessage"))->textFormat();
        Click(d, QDialogButtonBox::No);
    };
    EXPECT_EQ(MsgBox_ConfirmReloadProgramFile(), MSGBOX_NO);
    EXPECT_EQ(format, Qt::RichText);
    // The handler is still installed and reads the format again. It has to change back to plain,
    // so the format follows the text of each box.
    EXPECT_EQ(GUI_ShowMessageBox(QStringLiteral("t"), QStringLiteral("plain"), 0, QString(),
                                 QDialogButtonBox::Yes | QDialogButtonBox::No),
              MSGBOX_NO);
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(MessageBoxTest, TheCheckBoxFollowsTheRememberSettingAndThePreference)
{
    bool checkShown = false;
    QString checkText;
    m_Answers.OnDialog = [&](QDialog *d) {
        auto *check = d->findChild<QCheckBox *>(QStringLiteral("checkBoxDoNotShowAgain"));
        // isVisibleTo asks whether the check box would show whenever the dialog does, so the
        // result does not depend on the dialog being on screen at this moment.
        checkShown = check->isVisibleTo(d);
        checkText = check->text();
        // setChecked also works on a hidden check box. The cases without a visible box therefore
        // show that a tick on a hidden one stores nothing.
        Click(d, QDialogButtonBox::Yes, true);
    };
    EXPECT_EQ(MsgBox_ConfirmResetData(), MSGBOX_YES);
    EXPECT_TRUE(checkShown);
    EXPECT_EQ(checkText, QStringLiteral("Do not show again"));
    // Without this the Yes just remembered would answer the second MsgBox_ConfirmResetData
    // silently, and checkShown would keep the value from an earlier dialog.
    CMessageBox::ClearTimeouts();

    EXPECT_EQ(MsgBox_ConfirmDownload(), MSGBOX_YES); // hours 0: no check box, nothing stored
    EXPECT_FALSE(checkShown);
    EXPECT_EQ(CMessageBox::LoadAnswerFor(QStringLiteral("Program file opened. Download to target?")), 0u);

    // With this preference at 0 the prompt that offered the check box above must hide it. The call
    // returns 0 on success.
    ASSERT_EQ(SysVar_SetValue(SysVar_GetRow(PREF_DIALOG_SHOW_DNSA), 0, false), 0);
    EXPECT_EQ(MsgBox_ConfirmResetData(), MSGBOX_YES);
    EXPECT_FALSE(checkShown);
    EXPECT_EQ(CMessageBox::LoadAnswerFor(kResetText), 0u);
    SysVar_Init();
}

TEST_F(MessageBoxTest, RememberedFlagIsSetForAYesOnly)
{
    // Starts true so that the check for false proves the call wrote to it.
    bool remembered = true;
    m_Answers.OnDialog = [](QDialog *d) { Click(d, QDialogButtonBox::No, true); };
    const QString text = QStringLiteral("The target application tries to open.");
    // The box is ticked, so this No may be stored, yet the flag reports false: it stands for a
    // remembered Yes and not for any remembered answer.
    EXPECT_EQ(GUI_ShowMessageBox(QStringLiteral("t"), text, MSGBOX_REMEMBER_FOR_GOOD_2, QString(),
                                 QDialogButtonBox::Yes | QDialogButtonBox::No, &remembered),
              MSGBOX_NO);
    EXPECT_FALSE(remembered);
    CMessageBox::ClearTimeouts();
    m_Answers.OnDialog = [](QDialog *d) { Click(d, QDialogButtonBox::Yes, true); };
    EXPECT_EQ(MsgBox_ConfirmSemihostingFileOp(QStringLiteral("/tmp/a"), QString(),
                                              QStringLiteral("remove a file"), &remembered),
              MSGBOX_YES);
    EXPECT_TRUE(remembered);
    // Allowed for that file only.
    m_Answers.OnDialog = [](QDialog *d) { Click(d, QDialogButtonBox::No); };
    // The flag still holds true from the previous call, so it has to be written again here. The
    // other path makes this a new question, answered by the handler.
    EXPECT_EQ(MsgBox_ConfirmSemihostingFileOp(QStringLiteral("/tmp/b"), QString(),
                                              QStringLiteral("remove a file"), &remembered),
              MSGBOX_NO);
    EXPECT_FALSE(remembered);
}

TEST_F(MessageBoxTest, PromptTextsTitlesAndButtons)
{
    struct Case
    {
        // Held as a callable so the prompt runs only after the handler for its case is installed.
        std::function<int()> Prompt;
        const char *Title;
        const char *Text;
        QDialogButtonBox::StandardButtons Buttons;
    };
    const auto yesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
    // The expected texts pin small transformations: "&Clear" loses its mnemonic mark in the title,
    // titles start with three spaces, and "All Breakpoints" becomes "all Breakpoints" inside the
    // question, which then ends in a space.
    const Case cases[] = {
        {[] { return MsgBox_ConfirmClear(QStringLiteral("&Clear"), QString()); }, "   Clear", "Clear?",
         yesNo},
        {[] { return MsgBox_ConfirmClear(QStringLiteral("&Clear"), QStringLiteral("All Breakpoints")); },
         "   Clear", "Clear all Breakpoints? ", yesNo},
        {[] { return MsgBox_ConfirmOverwrite(QStringLiteral("a.csv")); }, "   Confirm Overwrite",
         "a.csv already exists.\nDo you want to replace it?", yesNo},
        {[] { return MsgBox_UtilError(QStringLiteral("Boom"), UTIL_ERROR_ASK_STOP); }, "   Util.Error",
         "Boom\n\nStop the debug session?", yesNo},
        {[] { return MsgBox_UtilError(QStringLiteral("Boom"), UTIL_ERROR_STOPPED); }, "   Util.Error",
         "Boom\n\nDebug session stopped", QDialogButtonBox::Ok},
        {[] { return MsgBox_SettingLockedWhileDebugging(QStringLiteral("Interface Speed")); },
         "   Interface Speed", "This setting cannot be edited while debugging", QDialogButtonBox::Ok},
        {[] {
             return MsgBox_AskSaveDocuments({QStringLiteral("a.c"), QStringLiteral("b.h")});
         },
         "   Save Document Changes?",
         "The following documents are modified:\n\na.c\nb.h\n\nSave all changes before closing?",
         yesNo | QDialogButtonBox::Cancel},
        {[] { return MsgBox_ConfirmDownload(); }, "   Telvo - The Vorta Debugger",
         "Program file opened. Download to target?", yesNo},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so every case starts empty. A prompt that showed no dialog
        // would fail here instead of passing on the previous case's values.
        QString title, text;
        QDialogButtonBox::StandardButtons buttons;
        m_Answers.OnDialog = [&](QDialog *d) {
            title = d->windowTitle();
            text = d->findChild<QLabel *>(QStringLiteral("labelMessage"))->text();
            buttons = d->findChild<QDialogButtonBox *>()->standardButtons();
            // Closing gives no answer, so nothing is remembered and no case can silence a later
            // one. The prompt's return value is ignored for the same reason.
            d->close();
        };
        c.Prompt();
        EXPECT_EQ(title, QString::fromLatin1(c.Title));
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
        EXPECT_EQ(buttons, c.Buttons) << c.Text;
    }
}

TEST_F(MessageBoxTest, YesAndDoNotShowAgainRemembersTheYes)
{
    QString label;
    m_Answers.OnDialog = [&label](QDialog *d) {
        // The extra button is found under the RestoreDefaults role. One click on it both answers
        // Yes and remembers it, without the check box.
        QAbstractButton *always = AsBox(d)->GetButton(QDialogButtonBox::RestoreDefaults);
        label = always->text();
        always->click();
    };
    EXPECT_EQ(MsgBox_ConfirmEditDocument(), MSGBOX_YES);
    EXPECT_EQ(label, QStringLiteral("    Yes and do not show again    "));
    EXPECT_EQ(MsgBox_ConfirmEditDocument(), MSGBOX_YES);
    EXPECT_EQ(m_Answers.DialogsShown, 1);

    QStringList labels;
    // Only the captions change here; the roles stay Yes and No. The Binary File button therefore
    // comes back as MSGBOX_NO, and callers have to read No as that choice.
    m_Answers.OnDialog = [&labels](QDialog *d) {
        labels = {AsBox(d)->GetButton(QDialogButtonBox::Yes)->text(),
                  AsBox(d)->GetButton(QDialogButtonBox::No)->text()};
        Click(d, QDialogButtonBox::No);
    };
    EXPECT_EQ(MsgBox_AskOpenAsSourceOrBinary(QStringLiteral("/x/y/firmware.bin")), MSGBOX_NO);
    EXPECT_EQ(labels, QStringList({QStringLiteral(" Source File "), QStringLiteral(" Binary File ")}));
}

} // namespace
