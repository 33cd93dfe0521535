// The disassembly export dialog over the disassembly window under a real X server: it is 55
// "0" characters of the application font wide, centred on the window within 2 pixels, and shows
// its Function box for the function entity. The picture is saved.
#include "gui/Fonts.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/export/DisassemblyExportDialog.h"

#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QRadioButton>

namespace {

constexpr int CENTRE_TOLERANCE_PX = 2;

TEST(DisassemblyExportDialogXvfbTest, DialogOverTheWindowIsCentredWithItsFunctionBox)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CProgramWithCore program;
    ASSERT_EQ(
        program.Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"), CProgramWithCore::ARM_CORTEX_M3),
        CProgramWithCore::OPENED);
    CDisassemblyWindow window(nullptr);
    window.setGeometry(60, 40, 900, 40 * window.GetLineHeight());
    window.show();
    ASSERT_TRUE(WaitForWindowExposed(&window));
    window.ShowAddr(0, true, false);
    WaitUntil([&] { return !window.IsWorkPending(); }, 10000);

    CDisassemblyExportDialog dialog(&window);
    dialog.findChild<QRadioButton *>(QStringLiteral("radioButtonCSV"))->click();
    dialog.findChild<QRadioButton *>(QStringLiteral("radioButtonFunction"))->setChecked(true);
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    QTest::qWait(200);
    const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("disassembly-export-dialog"));
    EXPECT_FALSE(shot.Picture.isNull());

    EXPECT_EQ(dialog.width(),
              CDisassemblyExportDialog::WIDTH_IN_DIGITS * GUI_GetTextWidth(FONT_APP, QStringLiteral("0")));
    const QPoint offset = dialog.frameGeometry().center() - window.frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), CENTRE_TOLERANCE_PX) << offset.x();
    EXPECT_LE(std::abs(offset.y()), CENTRE_TOLERANCE_PX) << offset.y();
    const auto *setting = dialog.findChild<QGroupBox *>(QStringLiteral("groupBoxSetting"));
    ASSERT_NE(setting, nullptr);
    EXPECT_TRUE(setting->isVisible());
    EXPECT_EQ(setting->title(), QStringLiteral("Function"));
    EXPECT_TRUE(dialog.findChild<QComboBox *>(QStringLiteral("comboBoxFunction"))->isVisible());
    // The dialog's pixels are on the picture: its centre differs from the window's text area.
    const QPoint inside = dialog.frameGeometry().center() - shot.Frame.topLeft();
    EXPECT_TRUE(shot.Picture.rect().contains(inside));
    dialog.close();
    window.close();
}

} // namespace
