// The target-exception dialog on a real X server: the plug-in's title and explanation above the
// registers it names, in the register window's tree under their groups. Saves the picture.

#include "common/ScreenShot.h"
#include "common/WindowWaits.h"
#include "gui/TreeView.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/TargetExceptionDialog.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

using ExceptionDialogXvfbTest = MainWindowFixture;

TEST_F(ExceptionDialogXvfbTest, AFaultShowsItsTextAboveItsRegisters)
{
    m_Window->show();
    ASSERT_TRUE(WaitForWindowExposed(m_Window.get()));
    std::unique_ptr<CRegisterWindow> own;
    CRegisterWindow *registers = CRegisterWindow::GetFirst();
    if (!registers) {
        own = std::make_unique<CRegisterWindow>(nullptr);
        registers = own.get();
    }
    registers->GetRegistersModel()->LoadDescriptionFiles(
        {QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/Cortex-M3.xml")});
    const QString description =
        QStringLiteral("The target stopped in the HardFault exception handler (exception 3).\n"
                       "Faulting instruction: 0x08000456\n"
                       "HFSR FORCED: escalated from a configurable fault\n"
                       "CFSR DIVBYZERO: division by zero\n"
                       "CFSR = 0x02000000, HFSR = 0x40000000");
    CTargetExceptionDialog dialog(
        m_Window.get(), QStringLiteral("HardFault"), description,
        QStringLiteral("R15,R14,R13,XPSR,MSP,PSP,CFSR,HFSR,MMFAR,BFAR").split(u','));
    dialog.show();
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("target-exception-dialog"));
    EXPECT_EQ(dialog.GetShownRegisterPaths().size(), 10);
    // The explanation is shown whole above the registers, and the registers take the rest.
    auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->height(), 5 * text->fontMetrics().height());
    EXPECT_LT(text->geometry().bottom(), dialog.GetRegisterView()->mapTo(&dialog, QPoint(0, 0)).y());
    EXPECT_GT(dialog.GetRegisterView()->height(), 10 * text->fontMetrics().height());
    EXPECT_FALSE(shot.Picture.isNull());
    dialog.accept();
}

} // namespace
