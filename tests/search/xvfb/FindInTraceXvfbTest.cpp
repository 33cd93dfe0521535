// The find-in-trace dialog on a real X server beside its main window: one page "Find" under a flat
// tab bar, the text field, the two open option panels and the buttons below, in a saved picture.

#include "search/intrace/TraceFindDialog.h"

#include "common/ScreenShot.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace {

constexpr int WAIT_MS = 10000;

TEST(FindInTraceXvfb, FindPageUnderItsTabWithPanelsAndButtons)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QWidget main;
    main.setObjectName(QStringLiteral("MainWindow"));
    main.setGeometry(60, 60, 900, 640);
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main, WAIT_MS));
    CTraceFindDialog dialog(&main);
    dialog.SetSearchText(QStringLiteral("ldr"));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&dialog, WAIT_MS));
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("find_in_trace_dialog"));

    auto *tabs = dialog.findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    // The tab bar is on the screen at the top of the dialog, above the text field.
    const QRect bar(tabs->tabBar()->mapToGlobal(QPoint(0, 0)), tabs->tabBar()->size());
    const auto *text = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxFindWhat"));
    ASSERT_TRUE(tabs->tabBar()->isVisible());
    EXPECT_LT(bar.bottom(), text->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(text->currentText(), QStringLiteral("ldr"));
    // Every look-in box and every button shows inside the picture.
    for (QWidget *widget : dialog.findChildren<QWidget *>()) {
        if (!qobject_cast<QCheckBox *>(widget) && !qobject_cast<QPushButton *>(widget))
            continue;
        EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        EXPECT_TRUE(shot.Frame.contains(onScreen)) << widget->objectName().toStdString();
        // Not a blank area: the control's text or frame differs from the dialog's background.
        const QRect inPicture = onScreen.translated(-shot.Frame.topLeft());
        EXPECT_GT(ShareNotOfColour(shot.Picture, inPicture, dialog.palette().color(QPalette::Window)), 0.02)
            << widget->objectName().toStdString();
    }
}

} // namespace
