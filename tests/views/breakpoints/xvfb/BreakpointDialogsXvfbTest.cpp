// The breakpoint properties dialog (a condition, a skip count and all three extra actions) and
// the data-breakpoint dialog in manual mode, shown by a real X server over a parent window:
// each lies centred on its parent, the extra actions are open with their three rows, and the
// pictures are saved.

#include "views/breakpoints/BreakpointDialog.h"
#include "views/breakpoints/WatchpointDialog.h"

#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The distance between the centres of two frames, per axis.
QPoint CentreOffset(const QRect &inner, const QRect &outer)
{
    // Each centre is the mean of two opposite corners. From (100,100)-(299,199) inside
    // (0,0)-(399,299) both centres round to (200,150), which gives an offset of (0,0). A positive
    // result means the inner frame lies too far right or down.
    return (inner.topLeft() + inner.bottomRight()) / 2 - (outer.topLeft() + outer.bottomRight()) / 2;
}

// Puts a visible parent window on the X server before each test, with a program opened for the
// Cortex-M3 core. Members are destroyed in reverse order, so the window goes before the program
// and the settings.
class BreakpointDialogsXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // On another platform plug-in, such as offscreen, the positions and pictures would not
        // come from an X server.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_EQ(m_Program.Open(QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf"),
                                 CProgramWithCore::ARM_CORTEX_M3),
                  0);
        m_Parent.setObjectName(QStringLiteral("MainWindow"));
        m_Parent.setGeometry(120, 80, 900, 700);
        m_Parent.show();
        // The dialogs are measured against this window's frame, so it has to be on screen before
        // one of them opens.
        ASSERT_TRUE(WaitForWindowExposed(&m_Parent));
    }

    CTempSettings m_Settings;
    CProgramWithCore m_Program;
    QMainWindow m_Parent;
};

TEST_F(BreakpointDialogsXvfbTest, PropertiesDialogWithConditionSkipCountAndExtras)
{
    // Each of the three extra actions gets a text, because the test expects their group to be
    // checked and all three rows to be open.
    CBreakpoint record(0x00000120, BP_STATE_ON, BP_TYPE_HARD);
    record.Condition = QStringLiteral("counter > 3");
    record.SkipCount = 5000;
    record.ReloadSkip = true;
    record.PopupMsg = QStringLiteral("Counter passed three");
    record.ConsoleMsg = QStringLiteral("counter hit");
    record.ScriptCallback = QStringLiteral("OnCounter");

    CModalAnswers answers;
    SCREEN_SHOT shot;
    QRect parentFrame;
    int shownRows = 0;
    // Must be set before Exec, which blocks in the modal dialog until this callback closes it.
    // Results go out through the captured locals, as the dialog can no longer be measured once
    // Exec has returned.
    answers.OnDialog = [&](QDialog *shown) {
        auto *dialog = qobject_cast<CBreakpointDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        shot = TakeScreenShot(dialog, QStringLiteral("breakpoint-properties-dialog"));
        // Read while the dialog is still open, so both frames belong to the same moment.
        parentFrame = m_Parent.frameGeometry();
        EXPECT_TRUE(dialog->GetExtraActionsGroup()->isChecked());
        // Visibility alone would also count a row squeezed to no height, so the height is checked
        // as well.
        for (QLineEdit *edit : {dialog->GetPopupEdit(), dialog->GetConsoleEdit(), dialog->GetScriptEdit()})
            if (edit->isVisible() && edit->height() > 0)
                ++shownRows;
        EXPECT_EQ(dialog->GetConditionBox()->currentText(), record.Condition);
        // Cancel ends the modal loop, and Exec then returns false, as the check below expects.
        dialog->GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
    };
    EXPECT_FALSE(CBreakpointDialog::Exec(&m_Parent, record, nullptr));
    // Fatal, because without a dialog both rectangles would still be empty, and two empty
    // rectangles pass as centred on each other.
    ASSERT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(shownRows, 3);
    const QPoint offset = CentreOffset(shot.Frame, parentFrame);
    // Two pixels of tolerance cover the rounding of the halves and frames whose sizes differ by an
    // odd number.
    EXPECT_LE(std::abs(offset.x()), 2) << shot.SavedPath.toStdString();
    EXPECT_LE(std::abs(offset.y()), 2) << shot.SavedPath.toStdString();
    // The dialog is drawn, not left blank.
    const QColor window = m_Parent.palette().color(QPalette::Window);
    // More than 5 percent of the picture has to differ from the plain window colour.
    EXPECT_GT(ShareNotOfColour(shot.Picture, shot.Picture.rect(), window), 0.05);
}

TEST_F(BreakpointDialogsXvfbTest, DataBreakpointDialogInManualMode)
{
    // The record holds a bare address and no symbol name, and the dialog is expected to open in
    // manual mode for it. The value mask ignores only bits above the 16 of a half word, so the
    // full half word is compared with 0x12.
    CWatchpoint record;
    record.Address = 0x20000100;
    record.AddrMask = 0xFF;
    record.MatchValue = 0x12;
    record.ValueMask = 0xFFFF0000;
    record.AccessType = AT_READ_WRITE;
    record.AccessSize = AW_HALF_WORD;
    record.State = BP_STATE_ON;
    record.InUse = 1;

    CModalAnswers answers;
    SCREEN_SHOT shot;
    QRect parentFrame;
    answers.OnDialog = [&](QDialog *shown) {
        auto *dialog = qobject_cast<CWatchpointDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->GetManualButton()->isChecked());
        EXPECT_TRUE(dialog->GetAddressEdit()->isVisible());
        EXPECT_TRUE(dialog->GetValueEdit()->isVisible());
        // The expression box has to be hidden while the address and value fields are shown, so
        // that only one way of naming the location is offered.
        EXPECT_FALSE(dialog->GetExpressionBox()->isVisible());
        shot = TakeScreenShot(dialog, QStringLiteral("data-breakpoint-dialog-manual"));
        parentFrame = m_Parent.frameGeometry();
        // Comes last in the callback, since the picture and the frames need the dialog on screen.
        dialog->GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
    };
    EXPECT_FALSE(
        CWatchpointDialog::Exec(&m_Parent, record, CWatchpointDialog::WP_DIALOG_SET, nullptr, nullptr));
    // Guards the centring checks in the same way as in the test above: they mean something only
    // when the callback has filled in the frames.
    ASSERT_EQ(answers.DialogsShown, 1);
    const QPoint offset = CentreOffset(shot.Frame, parentFrame);
    EXPECT_LE(std::abs(offset.x()), 2) << shot.SavedPath.toStdString();
    EXPECT_LE(std::abs(offset.y()), 2) << shot.SavedPath.toStdString();
    const QColor window = m_Parent.palette().color(QPalette::Window);
    EXPECT_GT(ShareNotOfColour(shot.Picture, shot.Picture.rect(), window), 0.05);
}

} // namespace
