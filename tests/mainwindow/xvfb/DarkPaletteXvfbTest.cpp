// The tool bars and the marks of a code window's margin on a dark palette, on a real X server:
// every tool bar shown, the Breeze Dark icons in place, and the program's own drawn marks
// (breakpoints set and disabled, tracepoints, the data mark and the pointer) on the dark editor
// background. Saves the pictures.

#include "common/ScreenShot.h"
#include "gui/IconTable.h"
#include "gui/SideBar.h"
#include "gui/ToolBar.h"
#include "mainwindow/MainWindowFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace {

class DarkPaletteXvfbTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        m_Original = QApplication::palette();
        QPalette dark = m_Original;
        dark.setColor(QPalette::Window, QColor(0x2A, 0x2E, 0x32));
        dark.setColor(QPalette::Base, QColor(0x1B, 0x1E, 0x20));
        dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3B));
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            dark.setColor(role, QColor(0xEF, 0xF0, 0xF1));
        dark.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4C));
        dark.setColor(QPalette::Dark, QColor(0x18, 0x1A, 0x1C));
        QApplication::setPalette(dark);
        IconTable_FollowPalette();
        MainWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        QApplication::setPalette(m_Original);
        IconTable_FollowPalette();
    }
    QPalette m_Original;
};

TEST_F(DarkPaletteXvfbTest, ToolBarsAndMarginMarksOnADarkPalette)
{
    ASSERT_TRUE(IconTable_IsThemeAvailable()) << "breeze-icon-theme-rcc is not installed (scripts/setup)";
    m_Window->resize(1280, 800);
    for (CToolBar *toolBar : m_Window->GetToolBars())
        toolBar->show();
    m_Window->show();
    TakeScreenShot(m_Window.get(), QStringLiteral("dark-palette-tool-bars"));

    // The margin's marks at the size the margin draws them, on the editor's background.
    QWidget margin;
    margin.setAutoFillBackground(true);
    QPalette editor = margin.palette();
    editor.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    margin.setPalette(editor);
    auto *layout = new QHBoxLayout(&margin);
    for (int kind = SIDEBAR_BP_ON; kind < SIDEBAR_ICON_KIND_COUNT; ++kind) {
        auto *label = new QLabel(&margin);
        label->setPixmap(SideBar_GetKindIcon(kind).pixmap(17, 17));
        layout->addWidget(label);
    }
    for (const char *name : {"watchpoint-small.png", "show-pointer-src.png", "breakpoint-add.png",
                             "watchpoint-add.png", "tracepoint-16-plus.png", "breakpoint_clearbroom.png"}) {
        auto *label = new QLabel(&margin);
        label->setPixmap(IconTable_DrawImage(QLatin1String(name)));
        layout->addWidget(label);
    }
    margin.show();
    const SCREEN_SHOT shot = TakeScreenShot(&margin, QStringLiteral("dark-palette-margin-marks"));
    EXPECT_FALSE(shot.Picture.isNull());
}

} // namespace
