// The System Variables dialog under a real X server: nine rows, each row's reset button inside
// the Reset column, and the reset mode shown as "Reset & Halt" with one "&"; the picture is saved
// for a look.

#include "common/ScreenShot.h"
#include "common/TempSettings.h"

#include "foundation/SysVars.h"
#include "views/data/SysVarsDialog.h"
#include "views/data/SysVarsEditor.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(SysVarsDialogXvfb, NineRowsWithTheirResetButtons)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    SysVar_Init();
    SysVar_SetValue(SysVar_GetRow(VAR_RESET_MODE), 0, false); // "Reset & Halt"
    {
        CSysVarsDialog dialog;
        dialog.show();
        CSysVarsEditor *editor = dialog.GetEditor();
        const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("sysvars-dialog"));
        EXPECT_FALSE(shot.Picture.isNull());
        ASSERT_EQ(editor->rowCount(), 9);
        const int left = editor->columnViewportPosition(CSysVarsEditor::COL_RESET);
        const int right = left + editor->columnWidth(CSysVarsEditor::COL_RESET);
        for (int row = 0; row < editor->rowCount(); ++row) {
            QPushButton *button = editor->GetResetButton(row);
            ASSERT_NE(button, nullptr) << row;
            const QRect inViewport(button->mapTo(editor->viewport(), QPoint(0, 0)), button->size());
            EXPECT_GE(inViewport.left(), left) << row;
            EXPECT_LE(inViewport.right(), right) << row;
            EXPECT_GE(inViewport.top(), editor->rowViewportPosition(row)) << row;
            EXPECT_LE(inViewport.bottom(), editor->rowViewportPosition(row) + editor->rowHeight(row)) << row;
        }
        // Only the changed reset mode can be reset.
        const int resetRow = editor->FindRow(VAR_RESET_MODE);
        ASSERT_GE(resetRow, 0);
        EXPECT_TRUE(editor->GetResetButton(resetRow)->isEnabled());
        EXPECT_FALSE(editor->GetResetButton(editor->FindRow(VAR_VERIFY_DOWNLOAD))->isEnabled());
        const QString shown = editor->item(resetRow, CSysVarsEditor::COL_VALUE)->text();
        EXPECT_EQ(shown.trimmed(), QStringLiteral("Reset & Halt"));
        EXPECT_EQ(shown.count(QLatin1Char('&')), 1);
    }
    SysVar_Init();
}

} // namespace
