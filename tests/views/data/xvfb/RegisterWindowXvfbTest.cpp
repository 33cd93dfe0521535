// The Registers window under a real X server with CMSDK_CM3.svd loaded over a halted stand-in
// target whose TIMER0 holds the values the demo firmware writes: TIMER0 and its CTRL register
// expanded, the Auto column shown first with its check boxes, the values and the fields' decoded
// enumeration names visible; the picture is saved for a look.

#include "common/ScreenShot.h"
#include "common/WindowWaits.h"
#include "views/data/FakeRegisterAccess.h"

#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

TEST(RegisterWindowXvfb, ExpandedPeripheralWithAutoColumn)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString svd = QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd/CMSDK_CM3.svd");
    ASSERT_TRUE(QFile::exists(svd)) << svd.toStdString();
    // TIMER0 enabled with its interrupt (CTRL bits 0 and 3), counting down from RELOAD.
    CFakeRegisterAccess target;
    target.Memory = {{0x40000000, 0x9}, {0x40000004, 0x1234}, {0x40000008, 0xFFFF}};
    QMainWindow main;
    main.resize(720, 420);
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Registers 1"));
    main.addDockWidget(Qt::TopDockWidgetArea, dock);
    auto *window = new CRegisterWindow(dock);
    dock->setWidget(window);
    main.show();
    ASSERT_TRUE(WaitForWindowExposed(&main));

    CRegistersDataModel *model = window->GetRegistersModel();
    model->SetRegisterWidth(32);
    model->LoadDescriptionFiles({svd});
    window->ShowColumn(CRegisterWindow::COLUMN_AUTO, true, true);
    CTreeView *view = window->GetView();
    const QModelIndex timer = window->GetRegisterProxy()->mapFromSource(model->FindIndexByName("TIMER0", 1));
    ASSERT_TRUE(timer.isValid());
    for (QModelIndex up = timer; up.isValid(); up = up.parent())
        view->expand(up);
    QModelIndex ctrl;
    for (int row = 0; row < window->GetRegisterProxy()->rowCount(timer); ++row) {
        const QModelIndex child = window->GetRegisterProxy()->index(row, 0, timer);
        if (child.data().toString() == QLatin1String("CTRL"))
            ctrl = child;
    }
    ASSERT_TRUE(ctrl.isValid());
    view->expand(ctrl);
    ASSERT_GT(window->GetRegisterProxy()->rowCount(ctrl), 0);
    view->scrollTo(timer, QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    window->ResizeColumnToContents(CRegisterWindow::COLUMN_NAME);
    window->ResizeColumnToContents(CRegisterWindow::COLUMN_VALUE);

    // The Auto column is shown and comes first; the fields sit below their register, indented.
    const QHeaderView *header = view->header();
    EXPECT_FALSE(header->isSectionHidden(CRegisterWindow::COLUMN_AUTO));
    EXPECT_EQ(header->logicalIndex(0), int(CRegisterWindow::COLUMN_AUTO));
    const QRect ctrlRect = view->visualRect(ctrl);
    QModelIndex previous = ctrl;
    for (int row = 0; row < window->GetRegisterProxy()->rowCount(ctrl); ++row) {
        const QModelIndex field = window->GetRegisterProxy()->index(row, 0, ctrl);
        const QRect rect = view->visualRect(field);
        EXPECT_EQ(RegisterRow_GetKind(window->GetRegisterProxy()->mapToSource(field)), int(RN_FIELD));
        EXPECT_GT(rect.top(), view->visualRect(previous).top()) << field.data().toString().toStdString();
        EXPECT_GT(rect.left(), ctrlRect.left()) << field.data().toString().toStdString();
        EXPECT_FALSE(field.data().toString().isEmpty());
        previous = field;
    }
    // The header names its columns; every register row has an Auto check box.
    const struct
    {
        int Column;
        const char *Title;
    } titles[] = {{CRegisterWindow::COLUMN_AUTO, "Auto"},
                  {CRegisterWindow::COLUMN_NAME, "Name"},
                  {CRegisterWindow::COLUMN_VALUE, "Value"},
                  {CRegisterWindow::COLUMN_DESCRIPTION, "Description"}};
    for (const auto &title : titles)
        EXPECT_EQ(header->model()->headerData(title.Column, Qt::Horizontal).toString(),
                  QLatin1String(title.Title));
    EXPECT_TRUE(ctrl.siblingAtColumn(CRegisterWindow::COLUMN_AUTO).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(view->visualRect(ctrl.siblingAtColumn(CRegisterWindow::COLUMN_AUTO)).left(), 0);

    // The values and the decoded fields: ENABLE and INTEN set, EXTIN and EXTCLK clear.
    const auto valueText = [&](const QModelIndex &row) {
        return row.siblingAtColumn(CRegisterWindow::COLUMN_VALUE).data().toString();
    };
    const auto childNamed = [&](const QModelIndex &parent, const char *name) {
        for (int row = 0; row < window->GetRegisterProxy()->rowCount(parent); ++row) {
            const QModelIndex child = window->GetRegisterProxy()->index(row, 0, parent);
            if (child.data().toString() == QLatin1String(name))
                return child;
        }
        return QModelIndex();
    };
    // Hexadecimal digits, in blocks of four or after "0x".
    const auto digits = [&](const QModelIndex &row) {
        QString text = valueText(row);
        text.remove(QLatin1String("0x"));
        text.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
        return text.toUpper();
    };
    EXPECT_EQ(digits(ctrl), QStringLiteral("00000009")) << valueText(ctrl).toStdString();
    EXPECT_EQ(digits(childNamed(timer, "VALUE")), QStringLiteral("00001234"));
    EXPECT_EQ(digits(childNamed(timer, "RELOAD")), QStringLiteral("0000FFFF"));
    const struct
    {
        const char *Field;
        const char *Decoded;
    } fields[] = {{"ENABLE", "Enable"}, {"EXTIN", "Disable"}, {"EXTCLK", "Disable"}, {"INTEN", "Enable"}};
    for (const auto &field : fields) {
        const QString text = valueText(childNamed(ctrl, field.Field));
        EXPECT_TRUE(text.startsWith(QLatin1String(field.Decoded)))
            << field.Field << ": " << text.toStdString();
        // Shown in full, not cut off by the column.
        const QModelIndex cell = childNamed(ctrl, field.Field).siblingAtColumn(CRegisterWindow::COLUMN_VALUE);
        EXPECT_LE(view->fontMetrics().horizontalAdvance(text), view->visualRect(cell).width()) << field.Field;
    }

    const SCREEN_SHOT shot = TakeScreenShot(&main, QStringLiteral("register-window"));
    EXPECT_FALSE(shot.Picture.isNull());
}

} // namespace
