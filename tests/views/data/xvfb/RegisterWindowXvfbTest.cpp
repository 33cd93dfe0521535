// The Registers window under a real X server with CMSDK_CM3.svd loaded (no target): TIMER0 and its
// CTRL register expanded, the Auto column shown first; the picture is saved for a look.

#include "common/ScreenShot.h"

#include "gui/DockWindow.h"
#include "gui/TreeView.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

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
    QMainWindow main;
    main.resize(620, 420);
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Registers 1"));
    main.addDockWidget(Qt::TopDockWidgetArea, dock);
    auto *window = new CRegisterWindow(dock);
    dock->setWidget(window);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 5000));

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
    view->resizeColumnToContents(CRegisterWindow::COLUMN_NAME);
    view->scrollTo(timer, QAbstractItemView::PositionAtTop);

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
    const SCREEN_SHOT shot = TakeScreenShot(&main, QStringLiteral("register-window"));
    EXPECT_FALSE(shot.Picture.isNull());
}

} // namespace
