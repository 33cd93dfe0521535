// The code-profile export dialog under a real X server, as a user fills it in: cm3_cpfix.elf with
// the counts of its execution log, "Selected Functions" with one file checked and one of its
// functions unchecked, CSV of source lines. The picture is saved.

#include "trace/profile/export/CodeProfileExportDataModel.h"
#include "trace/profile/export/CodeProfileExportDialog.h"

#include "../ExecLogOracle.h"
#include "common/ScreenShot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

namespace {

class CodeProfileExportDialogXvfb : public CodeProfileOnCpfix
{
};

TEST_F(CodeProfileExportDialogXvfb, SelectedFunctionsAsSourceLines)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CCodeProfileExportDialog dialog;
    dialog.show();
    CCodeProfileExportDataModel *model = dialog.GetModel();
    auto *selected = dialog.findChild<QRadioButton *>(QStringLiteral("radioButtonSelectedFuncs"));
    auto *csv = dialog.findChild<QRadioButton *>(QStringLiteral("radioButtonFormatCSV"));
    auto *lines = dialog.findChild<QRadioButton *>(QStringLiteral("radioButtonCSVLines"));
    auto *paths = dialog.findChild<QCheckBox *>(QStringLiteral("checkBoxExportFilePaths"));
    ASSERT_TRUE(selected && csv && lines && paths);
    selected->click();
    csv->click();
    lines->click();
    EXPECT_EQ(dialog.GetOptions(), U32(CP_EXPORT_AS_CSV | CP_EXPORT_CSV_LINES | CP_EXPORT_SELECTED_FUNCS));
    EXPECT_TRUE(dialog.GetFilePath().endsWith(QStringLiteral(".csv")));

    QModelIndex tmplFile;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == QStringLiteral("cpfix_tmpl.cpp"))
            tmplFile = model->index(row, 0);
    }
    ASSERT_TRUE(tmplFile.isValid());
    model->setData(tmplFile, Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(0, 0, tmplFile), Qt::Unchecked, Qt::CheckStateRole);
    dialog.GetTreeView()->expand(tmplFile);
    dialog.resize(520, 640);
    QPushButton *ok = dialog.findChild<QPushButton *>();
    QTest::qWait(600); // one validation round
    const SCREEN_SHOT shot = TakeScreenShot(&dialog, QStringLiteral("code_profile_export_dialog"));
    EXPECT_EQ(tmplFile.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    EXPECT_TRUE(ok != nullptr);
    QSet<QRgb> colours;
    for (int y = 0; y < shot.Picture.height(); y += 3) {
        for (int x = 0; x < shot.Picture.width(); x += 3)
            colours.insert(shot.Picture.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 8);
}

} // namespace
