// Dialogs a person looks at, under a real X server: the device table with typed filters and a
// sorted column, the host interface dialog and the new-project wizard's interface page listing the
// probe library's QEMU boards, the preferences dialog's pages, and the trace settings' QEMU
// execution-log box ticked with the X server's own mouse.

#include "../DeviceSelectionFixture.h"

#include "common/ScreenShot.h"
#include "common/SysVarOverride.h"
#include "common/XTestInput.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/ProjectWizard.h"
#include "dialogs/TraceSettingsDialog.h"
#include "gui/UtilFilterHeader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Tells a drawn window from a blank one by counting distinct colours. It samples every third pixel
// in both directions, so a 300 by 200 picture takes 100 times 67 samples. A picture in one colour
// gives 1 and an empty picture gives 0; the tests ask for more than 10.
int ColourCount(const QImage &picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    }
    return int(colours.size());
}

TEST(DialogsXvfb, DeviceTableWithFiltersAndSort)
{
    // Stops the test on another Qt platform, such as offscreen, where no X server would be
    // involved.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The dialog gets a pointer to the fixture's entries, so the fixture is declared first and
    // outlives it.
    CDeviceFixture fixture;
    CDeviceSelectionDialog dialog(nullptr, fixture.Entries.data(), fixture.Count(), "STM32F407VG");
    dialog.show();
    qobject_cast<QLineEdit *>(dialog.GetFilterHeader()->GetEditor(1))->setText("stm32*");
    // setEditText types into the combo box's edit field without choosing a list item, as a person
    // would.
    qobject_cast<QComboBox *>(dialog.GetFilterHeader()->GetEditor(2))->setEditText("Cortex-M4");
    dialog.GetTable()->sortByColumn(4, Qt::DescendingOrder);
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("device_selection_filtered"));
    EXPECT_GT(ColourCount(shot.Picture), 10);
    // Counted on the proxy, so these are the rows left with both filters set.
    EXPECT_EQ(dialog.GetProxy()->rowCount(), 2);
}

TEST(DialogsXvfb, HostInterfaceListsTheQemuBoard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Set before the dialog is built so that listing is already allowed, and put back only after
    // the dialog is gone.
    CSysVarOverride listing(VAR_ALLOW_ENUMERATE_EMUS, 1);
    CHostInterfaceDialog dialog;
    dialog.show();
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("host_interface_usb"));
    EXPECT_GT(ColourCount(shot.Picture), 10);
    // A fatal check, because item(0, 0) is null in an empty table and the next line dereferences
    // it.
    ASSERT_GE(dialog.GetUSBTable()->rowCount(), 1);
    EXPECT_EQ(dialog.GetUSBTable()->item(0, 0)->text(), "Telvo QEMU bridge");
}

TEST(DialogsXvfb, WizardInterfacePageListsTheQemuBoards)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSysVarOverride listing(VAR_ALLOW_ENUMERATE_EMUS, 1);
    CProjectWizard wizard;
    wizard.SetDevice(QStringLiteral("MPS2-AN385"), false, -1);
    wizard.show();
    TakeScreenShot(&wizard, QStringLiteral("project_wizard_device"));
    // Leaves the device page. The interface and the USB table checked below belong to the
    // connection page that follows.
    wizard.GetNextButton()->click();
    wizard.findChild<QComboBox *>(QStringLiteral("comboBoxTargetInterface"))
        ->setCurrentText(QStringLiteral("SWD"));
    const SCREEN_SHOT shot = TakeScreenShot(&wizard, QStringLiteral("project_wizard_connection"));
    EXPECT_GT(ColourCount(shot.Picture), 10);
    QTableWidget *usb = wizard.findChild<QTableWidget *>(QStringLiteral("tableWidgetUSB"));
    ASSERT_GE(usb->rowCount(), 1);
    EXPECT_EQ(usb->item(0, 0)->text(), "Telvo QEMU bridge");
    // Two steps are needed from the connection page to the page captured as optional.
    wizard.GetNextButton()->click();
    wizard.GetNextButton()->click();
    TakeScreenShot(&wizard, QStringLiteral("project_wizard_optional"));
    // Leaves the wizard by Cancel, so it is not completed.
    wizard.reject();
}

TEST(DialogsXvfb, PreferencesPages)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CPreferencesDialog dialog;
    dialog.show();
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("preferences_application"));
    EXPECT_GT(ColourCount(shot.Picture), 10);
    dialog.SelectPage(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION);
    TakeScreenShot(&dialog, QStringLiteral("preferences_appearance"));
    dialog.reject();
}

TEST(DialogsXvfb, TraceSettingsQemuExecutionLogBox)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CXTestInput input;
    // Without a working input connection the click below could not arrive, so the test stops here
    // with the reason.
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    // Both variables are set before the dialog is built: the source decides which page is in
    // front, and the preference starts the box unticked.
    CSysVarOverride source(VAR_TRACE_SOURCE, CTraceSettingsDialog::SOURCE_TRACE_BUFFER);
    CSysVarOverride execLog(PREF_TRACE_QEMU_EXEC_LOG, 0);
    const QString ticked = QStringLiteral("Edit.Preference (PREF_TRACE_QEMU_EXEC_LOG, 1);");
    {
        CTraceSettingsDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000));
        dialog.activateWindow();
        QCheckBox *box = dialog.GetQemuExecLogBox();
        // The box must be on the page in front, since a real mouse click would otherwise land on
        // something else.
        ASSERT_EQ(dialog.GetPages()->currentWidget(), box->parentWidget()->parentWidget());
        EXPECT_FALSE(box->isChecked());
        // The box's indicator, at the left end of the box, as a user aims at it.
        input.Click(box->mapToGlobal(QPoint(8, box->height() / 2)));
        // The click goes through the X server and comes back as an event, so the box changes some
        // time after Click() returns.
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->isChecked(); }, 5000));
        TakeScreenShot(&dialog, QStringLiteral("trace_settings_qemu_exec_log"));
        QStringList lines;
        QString error;
        ASSERT_TRUE(dialog.BuildCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES, &lines, &error))
            << error.toStdString();
        // Only the changed preference gives a line when comparing with the current values.
        EXPECT_EQ(lines, QStringList{ticked});
        // The preference lives in the settings store, not in the project file.
        ASSERT_TRUE(dialog.BuildCmdLines(CTraceTimingDialog::TEST_DEFAULT_VALUES, &lines, &error));
        EXPECT_FALSE(lines.contains(ticked)) << lines.join(QLatin1Char('\n')).toStdString();
        dialog.reject();
    }
    // The kept value is what the dialog shows next time, and unticking it is one line again.
    CSysVarOverride kept(PREF_TRACE_QEMU_EXEC_LOG, 1);
    // The override just above was made after execLog, so it ends first: the preference goes back
    // to 0 and then to its value before the test.
    CTraceSettingsDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000));
    EXPECT_TRUE(dialog.GetQemuExecLogBox()->isChecked());
    // The mouse path is already covered, so the box is unticked directly.
    dialog.GetQemuExecLogBox()->setChecked(false);
    QStringList lines;
    QString error;
    ASSERT_TRUE(dialog.BuildCmdLines(CTraceTimingDialog::TEST_CURRENT_VALUES, &lines, &error));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Edit.Preference (PREF_TRACE_QEMU_EXEC_LOG, 0);")});
    dialog.reject();
}

} // namespace
