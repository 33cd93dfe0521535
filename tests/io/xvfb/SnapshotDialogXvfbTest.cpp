// The snapshot dialog as a person sees it on a real X server: in save mode with one section left
// out (Select All partly checked), saved as snapshot-dialog-save.png; in load mode with the
// preview of a snapshot the engine wrote, saved as snapshot-dialog-load.png.

#include "../SnapshotDialogSupport.h"
#include "common/ScreenShot.h"
#include "common/TempSettings.h"
#include "io/snapshot/dialog/SnapshotDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace SnapshotDialogTest;

namespace {

// The share of the widget's pixels in the picture that are white.
double WhiteShare(const SCREEN_SHOT &shot, const QWidget *widget)
{
    const QRect area(widget->mapToGlobal(QPoint(0, 0)) - shot.Frame.topLeft(), widget->size());
    int white = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!shot.Picture.rect().contains(x, y))
                continue;
            ++all;
            white += shot.Picture.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    return all ? double(white) / all : 0.0;
}

} // namespace

TEST(SnapshotDialogXvfb, SaveModePartlySelectedAndLoadModeWithPreview)
{
    const CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSnapshotDialog dialog;

    dialog.SetMode(SNAPSHOT_DIALOG_SAVE);
    dialog.SetFilePath(dir.filePath(QStringLiteral("board_261217.vorsnap")));
    dialog.GetSectionBox(CSnapshotDialog::BOX_POWER_TRACE)->click();
    ASSERT_EQ(dialog.GetSelectAllBox()->checkState(), Qt::PartiallyChecked);
    dialog.show();
    const SCREEN_SHOT save = TakeScreenShot(&dialog, QStringLiteral("snapshot-dialog-save"));
    EXPECT_FALSE(save.Picture.isNull());
    EXPECT_TRUE(dialog.GetSaveFrame()->isVisible());
    dialog.hide();

    const QString snapshot = dir.filePath(QStringLiteral("board.vorsnap"));
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotFixture(snapshot));
    dialog.SetMode(SNAPSHOT_DIALOG_LOAD);
    dialog.SetFilePath(snapshot);
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.GetValueLabel()->text(), ReadInfoWithXz(snapshot).Values.join(QLatin1Char('\n')));
    dialog.show();
    const SCREEN_SHOT load = TakeScreenShot(&dialog, QStringLiteral("snapshot-dialog-load"));
    EXPECT_FALSE(load.Picture.isNull());
    EXPECT_FALSE(dialog.GetSaveFrame()->isVisible());
    // The preview panel is white behind its text.
    const QFrame *panel = dialog.findChild<QFrame *>(QStringLiteral("frameSnapshot"));
    ASSERT_TRUE(panel);
    EXPECT_GT(WhiteShare(load, panel), 0.5);
}
