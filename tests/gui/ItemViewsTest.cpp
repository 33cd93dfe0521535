// The tree view's lazy refresh, keys, expansion veto and drop-down cells; the delegate's cell
// key; the list view's height; the table header's user-file line; popup menus and docks.
#include "TestTableModel.h"
#include "common/TempSettings.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "gui/ComboBox.h"
#include "gui/DockWindow.h"
#include "gui/ItemDelegate.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TableHeader.h"
#include "gui/TreeView.h"
#include "gui/Window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

namespace {

using ROW = CTestTableModel::ROW;

// A tree view that tells the model when it paints, and lets a test draw its branches.
class CPaintWatchingView : public CTreeView
{
public:
    using CTreeView::CTreeView;
    using CTreeView::drawBranches;

protected:
    // Painting is a static flag of the model, raised just for the base class's paint. The model
    // can then record in UpdatedWhilePainting that an update was requested from inside it.
    void paintEvent(QPaintEvent *event) override
    {
        CTestTableModel::Painting = true;
        CTreeView::paintEvent(event);
        CTestTableModel::Painting = false;
    }
};

// A model with a checkable cell in its "check" row.
class CCheckModel : public CTestTableModel
{
public:
    using CTestTableModel::CTestTableModel;
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Checkability depends on the row's text in column 0 and applies to COL_REAL alone, so a
        // test gets a checkable cell by naming a row "check".
        Qt::ItemFlags f = CTestTableModel::flags(index);
        if (index.isValid() && index.column() == COL_REAL &&
            data(index.sibling(index.row(), 0)).toString() == "check")
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role == Qt::CheckStateRole) {
            // Relies on this model's own indexes, which carry their ROW in internalPointer. The
            // check state is stored directly and announced by hand, since the base class is
            // bypassed for this role.
            SetRole(static_cast<ROW *>(index.internalPointer()), index.column(), role, value);
            emit dataChanged(index, index);
            return true;
        }
        return CTestTableModel::setData(index, value, role);
    }
};

// Builds the chain the tests work through: window, view, sort filter, model. View, filter and
// model hang below the window as Qt children, so the raw pointers are not deleted here.
class TreeViewTest : public ::testing::Test
{
protected:
    TreeViewTest() : m_Window(nullptr, QStringLiteral("Locals"))
    {
        m_View = new CPaintWatchingView(&m_Window);
        m_Window.setCentralWidget(m_View);
        m_Model = new CCheckModel(m_View);
        m_Proxy = new CSortFilter(m_View, m_Model);
        // The source is set before the view gets the proxy, so the view starts with a complete
        // model.
        m_Proxy->setSourceModel(m_Model);
        m_View->setModel(m_Proxy);
        // The refresh test compares row numbers of the view with those of the model, which needs
        // both in the same order.
        m_View->setSortingEnabled(false);
        m_Window.SetActive(true);
        // Low enough that a list of 200 rows is far from fitting, which the refresh test depends
        // on.
        m_Window.resize(400, 240);
    }
    // The view knows only the proxy's indexes while tests hold ROW pointers. Mapping anew at each
    // call avoids keeping an index across model changes.
    QModelIndex ViewIndex(ROW *row, int column = 0)
    {
        return m_Proxy->mapFromSource(m_Model->IndexOf(row, column));
    }
    void Show()
    {
        m_Window.show();
        // Clicks and visible rows depend on a window that is laid out and exposed. A failure here
        // ends only this helper, not the test that called it.
        ASSERT_TRUE(WaitForWindowExposed(&m_Window));
    }

    CWindow m_Window;
    CPaintWatchingView *m_View;
    CCheckModel *m_Model;
    CSortFilter *m_Proxy;
};

TEST_F(TreeViewTest, OnlyRowsInTheViewportAreUpdatedAndNeverWhilePainting)
{
    for (int i = 0; i < 200; ++i)
        m_Model->Add(nullptr, {QStringLiteral("row%1").arg(i), QString::number(i), "", ""});
    m_Model->Lazy = true;
    // Single-column views included: the only visible column starts at the viewport's edge.
    for (bool singleColumn : {false, true}) {
        // Hides or shows the columns from 1 on, so the second pass runs with column 0 alone.
        for (int c = 1; c < CTestTableModel::COLUMN_COUNT; ++c)
            m_View->setColumnHidden(c, singleColumn);
        // Makes the rows stale again. Without it the second pass would find them updated by the
        // first and prove nothing. The counters are cleared afterwards, so they cover this pass
        // alone.
        m_Model->InvalidateAllItems();
        m_Model->Updates = 0;
        m_Model->UpdatedRows.clear();
        Show();
        m_View->viewport()->update();
        // Bounded: until the updates stop coming.
        int last = -1;
        // Ends as soon as a 20 ms wait brings no new update, and after 50 rounds, about a second,
        // at the latest. `last` starts at -1 so that the first round runs even with no update yet.
        for (int round = 0; round < 50 && m_Model->Updates != last; ++round) {
            last = m_Model->Updates;
            QTest::qWait(20);
        }
        const QModelIndexList visible = CTreeView::GetVisibleRowIndexes(m_View, 0);
        ASSERT_FALSE(visible.isEmpty()) << singleColumn;
        EXPECT_GT(m_Model->Updates, 0) << singleColumn;
        // The view is not scrolled, so the visible rows start at the top and an updated row beyond
        // the last visible one was fetched needlessly.
        const int lastVisibleRow = visible.last().row();
        for (int row : m_Model->UpdatedRows)
            EXPECT_LE(row, lastVisibleRow) << singleColumn;
        EXPECT_LT(m_Model->Updates, 200);
        EXPECT_FALSE(m_Model->UpdatedWhilePainting);
        EXPECT_EQ(CTreeView::GetFirstVisibleColumn(m_View), 0);
    }
}

TEST_F(TreeViewTest, AVetoedExpansionLeavesTheExpandedStateAlone)
{
    ROW *parent = m_Model->Add(nullptr, {"parent", "", "", ""});
    m_Model->Add(parent, {"child", "", "", ""});
    bool veto = true;
    // The signal passes the decision by reference, so the slot has to run directly, before the
    // view goes on. `veto` is captured by reference too and can be switched between the calls.
    QObject::connect(m_View, &CTreeView::AboutToExpand,
                     [&](const QModelIndex &, bool &proceed) { proceed = !veto; });
    m_View->expand(ViewIndex(parent));
    EXPECT_FALSE(m_View->isExpanded(ViewIndex(parent)));
    // After a veto the role must not have been written at all, so it is invalid and not 0. A real
    // collapse, further down, does store 0.
    EXPECT_FALSE(m_Model->data(m_Model->IndexOf(parent), ROLE_EXPANDED).isValid());
    veto = false;
    m_View->expand(ViewIndex(parent));
    EXPECT_TRUE(m_View->isExpanded(ViewIndex(parent)));
    EXPECT_EQ(m_Model->data(m_Model->IndexOf(parent), ROLE_EXPANDED).toInt(), 1);
    m_View->collapse(ViewIndex(parent));
    EXPECT_EQ(m_Model->data(m_Model->IndexOf(parent), ROLE_EXPANDED).toInt(), 0);
}

TEST_F(TreeViewTest, KeysToggleChecksEditAndCollapse)
{
    ROW *check = m_Model->Add(nullptr, {"check", "1", "", ""});
    ROW *edit = m_Model->Add(nullptr, {"edit", "2", "", ""});
    ROW *plain = m_Model->Add(nullptr, {"plain", "3", "", ""});
    // Setting the header's edit role makes the value column editable, and the last part of the
    // test takes this back the same way.
    m_Model->setHeaderData(CTestTableModel::COL_VALUE, Qt::Horizontal, true, Qt::EditRole);
    Show();

    // Space on a row with a checkable cell toggles it.
    m_View->setCurrentIndex(ViewIndex(check));
    QTest::keyClick(m_View, Qt::Key_Space);
    EXPECT_EQ(m_Model->data(m_Model->IndexOf(check, CTestTableModel::COL_REAL), Qt::CheckStateRole).toInt(),
              Qt::Checked);
    QTest::keyClick(m_View, Qt::Key_Space);
    EXPECT_EQ(m_Model->data(m_Model->IndexOf(check, CTestTableModel::COL_REAL), Qt::CheckStateRole).toInt(),
              Qt::Unchecked);

    // Without one it opens the first editable cell.
    m_View->setCurrentIndex(ViewIndex(edit));
    QTest::keyClick(m_View, Qt::Key_Space);
    EXPECT_TRUE(m_View->IsEditing());
    EXPECT_EQ(m_View->GetEditIndex().column(), CTestTableModel::COL_VALUE);
    // Escape goes to the widget with the focus, the open cell editor, because the view itself does
    // not hold the focus while editing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(m_View->IsEditing());

    // With neither nothing happens (no editable column).
    m_Model->setHeaderData(CTestTableModel::COL_VALUE, Qt::Horizontal, false, Qt::EditRole);
    m_View->setCurrentIndex(ViewIndex(plain));
    QTest::keyClick(m_View, Qt::Key_Space);
    EXPECT_FALSE(m_View->IsEditing());

    // Left on a collapsed top-level row with the scroll bar at its start does nothing.
    QTest::keyClick(m_View, Qt::Key_Left);
    // There is nothing to collapse, no parent to go to and nothing to scroll, so the current row
    // must stay.
    EXPECT_EQ(m_View->currentIndex(), ViewIndex(plain));
}

TEST_F(TreeViewTest, TheDropDownSquareOpensTheListAndReportsTheChoice)
{
    ROW *row = m_Model->Add(nullptr, {"mode", "", "", ""});
    ROW *empty = m_Model->Add(nullptr, {"none", "", "", ""});
    m_Model->SetRole(row, CTestTableModel::COL_VALUE, ROLE_DROP_DOWN_ITEMS, QStringList{"one", "two"});
    // An empty list is set on purpose: the cell has the drop-down role but offers no choice.
    m_Model->SetRole(empty, CTestTableModel::COL_VALUE, ROLE_DROP_DOWN_ITEMS, QStringList{});
    Show();
    QSignalSpy chosen(m_View, &CTreeView::DropDownItemSelected);

    // A click elsewhere in the cell opens nothing.
    const QRect cell = m_View->visualRect(ViewIndex(row, CTestTableModel::COL_VALUE));
    QTest::mouseClick(m_View->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 3, cell.center().y()));
    // No box exists before the first opening, so a null pointer shows that the click was taken as
    // an ordinary one.
    EXPECT_EQ(m_View->GetDropDownBox(), nullptr);

    // The square at the right end opens it.
    QTest::mouseClick(m_View->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 2, cell.center().y()));
    QComboBox *box = m_View->GetDropDownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(CComboBox::GetItemTexts(box), QStringList({"one", "two"}));
    EXPECT_TRUE(box->view()->isVisible());
    box->hidePopup();
    // Takes the place of the user's pick in the list. The popup is closed first, as it would be
    // after a real choice.
    emit box->activated(1);
    ASSERT_EQ(chosen.count(), 1);
    // Arguments 1 and 2 of the signal are the position in the list and its text.
    EXPECT_EQ(chosen.at(0).at(1).toInt(), 1);
    EXPECT_EQ(chosen.at(0).at(2).toString(), QStringLiteral("two"));

    // An empty list opens nothing.
    const QRect emptyCell = m_View->visualRect(ViewIndex(empty, CTestTableModel::COL_VALUE));
    QTest::mouseClick(m_View->viewport(), Qt::LeftButton, {},
                      QPoint(emptyCell.right() - 2, emptyCell.center().y()));
    // The box from the first cell is still there. It must have lost its two items and stay closed,
    // so the old choices do not show up for this cell.
    EXPECT_EQ(box->count(), 0);
    EXPECT_FALSE(box->view()->isVisible());
}

TEST_F(TreeViewTest, WithoutIndentationNoBranchIsDrawn)
{
    ROW *parent = m_Model->Add(nullptr, {"parent", "", "", ""});
    m_Model->Add(parent, {"child", "", "", ""});
    // Both passes draw the same row into the same rectangle, so the indentation is the one thing
    // that can make the difference.
    for (int indentation : {0, int(CTreeView::INDENTATION)}) {
        m_View->setIndentation(indentation);
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        m_View->drawBranches(&painter, QRect(0, 0, 14, 18), ViewIndex(parent));
        // The painter has to finish before the image is read.
        painter.end();
        // One pixel that is no longer white counts as drawn; the shape of the branch is not
        // checked.
        bool drawn = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn |= image.pixel(x, y) != QColor(Qt::white).rgb();
        EXPECT_EQ(drawn, indentation != 0) << indentation;
    }
}

TEST(ListViewTest, ItsHeightFollowsItsRowsUpToTen)
{
    // 25 rows are cut to the height of ten, while 3 rows get the height of three.
    for (const auto &[rows, shown] : {std::pair{25, 10}, std::pair{3, 3}}) {
        CListView view;
        // Keeps a horizontal scroll bar from adding to the height, so the hint can be compared
        // with whole rows.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QStringList texts;
        for (int i = 0; i < rows; ++i)
            texts.append(QString::number(i));
        QStringListModel model(texts);
        view.setModel(&model);
        EXPECT_EQ(view.sizeHint().height(), shown * view.sizeHintForRow(0)) << rows;
    }
}

TEST(ItemDelegateTest, TheCellKeyIsComputedUnsigned)
{
    CTestTableModel model;
    ROW *row = model.Add(nullptr, {"x", "", "", ""});
    model.SetRole(row, 2, ROLE_ROW_ID, QVariant::fromValue<U32>(0xFFFFFFF0u));
    // The sum 4294967280 + 713 = 4294967993 no longer fits in 32 bits, and the key becomes
    // 4294967993 * 31 + 2 = 133144007785, with 2 as the column. Read as a signed number the row id
    // would be -16 and the key 31 * 697 + 2 = 21609, so the case tells the two apart.
    const U64 expected = 31ull * (0xFFFFFFF0ull + 713ull) + 2ull;
    EXPECT_EQ(CItemDelegate::GetCellKey(model.IndexOf(row, 2)), expected);
}

class TableHeaderTest : public ::testing::Test
{
protected:
    // A window named "Local Data" with a tree view of the test model.
    struct TABLE
    {
        explicit TABLE(const QStringList &titles) : Window(nullptr, QStringLiteral("Local Data"))
        {
            View = new CTreeView(&Window);
            Window.setCentralWidget(View);
            Model = new CTestTableModel(View);
            // The titles are set before the view gets the model, so the header sees them from the
            // start.
            Model->Titles = titles;
            View->setModel(Model);
            Header = qobject_cast<CTableHeader *>(View->header());
            // A stretched last section would take the remaining width, and the widths would then
            // not match those set by the tests.
            Header->setStretchLastSection(false);
        }
        // Owns the rest: the view belongs to the window and the model to the view, so the pointers
        // below need no cleanup.
        CWindow Window;
        CTreeView *View;
        CTestTableModel *Model;
        CTableHeader *Header;
    };
    CTempSettings m_Settings;
};

TEST_F(TableHeaderTest, TheLocalDataLineRoundTripsWithItsWidths)
{
    ASSERT_TRUE(m_Settings.IsReady());
    const QStringList titles{"Name", "Value", "Type", "Addr"};
    TABLE saved(titles);
    saved.Header->setSectionHidden(3, true);
    saved.Header->resizeSection(0, 150);
    saved.Header->resizeSection(1, 100);
    saved.Header->resizeSection(2, 120);
    saved.Header->setSortIndicator(0, Qt::AscendingOrder);
    const QString line = saved.Header->GetUserConfigStr();
    // Hidden columns appear in neither list, and the widths follow the order of the visible names:
    // the 150 belongs to "Name", the 120 to "Type". "Addr" is recognised as hidden by its absence.
    EXPECT_EQ(line, QStringLiteral("TableHeader=\"Local Data\", SortCol=\"Name\", SortOrder=\"ASCENDING\", "
                                   "VisibleCols=[\"Name\";\"Value\";\"Type\"], ColWidths=[150;100;120]"));

    TABLE restored(titles);
    // The line names another table than this window's "Local Data", so the header must refuse it.
    EXPECT_FALSE(
        restored.Header->ConfigureUser(QStringLiteral("TableHeader=\"Globals\", VisibleCols=[\"Name\"]")));
    ASSERT_TRUE(restored.Header->ConfigureUser(line));
    // Reading the line and applying it are two steps; the sizes are checked after the second.
    restored.Header->ApplyUserConfig();
    EXPECT_EQ(restored.Header->sectionSize(0), 150);
    EXPECT_EQ(restored.Header->sectionSize(1), 100);
    EXPECT_EQ(restored.Header->sectionSize(2), 120);
    EXPECT_TRUE(restored.Header->isSectionHidden(3));
}

TEST_F(TableHeaderTest, ALongReorderCompletesAndQuotedCommentMarksSurvive)
{
    ASSERT_TRUE(m_Settings.IsReady());
    const QStringList titles{"a//b", "c$$d", "Type", "Addr"};
    TABLE saved(titles);
    // Reversed: more adjacent exchanges than columns.
    for (int logical : {3, 2, 1, 0})
        saved.Header->moveSection(saved.Header->visualIndex(logical), 3 - logical);
    saved.Header->resizeSection(0, 90);
    const QString line = saved.Header->GetUserConfigStr();
    // The slashes inside the quoted title have to be written unchanged.
    EXPECT_TRUE(line.contains(QStringLiteral("\"a//b\""))) << line.toStdString();

    TABLE restored(titles);
    // Appends a real comment to a line that already has // inside quotes. The reader must cut off
    // the first and keep the second, or the titles would no longer match.
    ASSERT_TRUE(restored.Header->ConfigureUser(line + QStringLiteral(" // a comment")));
    restored.Header->ApplyUserConfig();
    // Reversing four columns takes 3 + 2 + 1 = 6 exchanges of neighbours, so a restore that
    // stopped after four would leave some column in the wrong place.
    for (int logical = 0; logical < 4; ++logical)
        EXPECT_EQ(restored.Header->visualIndex(logical), 3 - logical) << logical;
    EXPECT_EQ(restored.Header->sectionSize(0), 90);
    const TABLE_HEADER_LAYOUT &layout = restored.Header->GetSavedLayout();
    EXPECT_EQ(layout.VisibleCount, 4);
}

TEST(PopupMenuTest, CheckIconsCopyPasteIconsAndTheActiveFlag)
{
    CPopupMenu menu;
    QAction *check = menu.addAction(QStringLiteral("Auto"));
    check->setCheckable(true);
    QAction *plain = menu.addAction(QStringLiteral("&Copy Selection"));
    QAction *second = menu.addAction(QStringLiteral("Copy"));
    QAction *paste = menu.addAction(QStringLiteral("Paste"));
    QMenu *sub = menu.addMenu(QStringLiteral("More"));
    QAction *subCheck = sub->addAction(QStringLiteral("Hex"));
    subCheck->setCheckable(true);
    menu.PrepareCheckIcons();
    // QIcon has no comparison operator; equal cache keys show that both hold the same icon. The
    // submenu's action is expected to have it too, so the preparation goes down into submenus.
    EXPECT_EQ(check->icon().cacheKey(), CPopupMenu::GetCheckIcon().cacheKey());
    EXPECT_EQ(subCheck->icon().cacheKey(), CPopupMenu::GetCheckIcon().cacheKey());
    EXPECT_TRUE(plain->icon().isNull());
    CPopupMenu::SetCopyPasteIcons(&menu);
    // The mnemonic ampersand does not prevent the match, and text after "Copy" is allowed. Only
    // the first matching action gets the icon, so the second one stays without.
    EXPECT_FALSE(plain->icon().isNull());
    EXPECT_TRUE(second->icon().isNull());
    EXPECT_FALSE(paste->icon().isNull());
    EXPECT_EQ(CPopupMenu::FindActionByText(&menu, QStringLiteral("Copy S")), plain);

    bool activeWhileOpen = false;
    // Queued before ExecMenu because that call blocks until the menu closes. The timer fires
    // inside the menu's own event loop, reads the flag there and closes the menu, without which
    // the test would hang.
    QTimer::singleShot(0, &menu, [&] {
        activeWhileOpen = PopupMenuActive;
        menu.close();
    });
    CPopupMenu::ExecMenu(&menu, QPoint(10, 10));
    EXPECT_TRUE(activeWhileOpen);
    EXPECT_FALSE(PopupMenuActive);
}

// Window commands that the docks send, recorded.
QStringList s_Commands;
I64 RecordCommand(const QString &command, const QStringList &args)
{
    // The command and its arguments become one string, so a test compares a single text such as
    // "Window.Close Watched Data 1".
    s_Commands.append(command + QLatin1Char(' ') + args.join(QLatin1Char(',')));
    return 0;
}

TEST(DockWindowTest, SizeShortcutsCloseAndKeepingOnScreen)
{
    QMainWindow main;
    auto *dock = new CDockWindow(&main);
    dock->setObjectName(QStringLiteral("Watched Data 1"));
    auto *window = new CWindow(dock, QStringLiteral("Watched Data 1"));
    dock->setWidget(window);
    main.addDockWidget(Qt::BottomDockWidgetArea, dock);
    EXPECT_EQ(dock->sizeHint(), QSize(300, 300));
    // The size hint is 300 by 300 until the window has configured values for width and height.
    window->SetConfiguredUserSetting(CDockWindow::USER_SETTING_W, 420);
    window->SetConfiguredUserSetting(CDockWindow::USER_SETTING_H, 210);
    EXPECT_EQ(dock->sizeHint(), QSize(420, 210));

    // Two actions with one shortcut are both triggered by one key press in the dock.
    int fired = 0;
    for (int i = 0; i < 2; ++i) {
        auto *action = new QAction(window);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // Sent straight to the dock, past Qt's shortcut handling, which treats a shortcut shared by
    // two actions as ambiguous and triggers neither. The dock has to find and trigger both itself.
    QApplication::sendEvent(dock, &press);
    EXPECT_EQ(fired, 2);

    // A close becomes the Window.Close command.
    GUI_WINDOW_SERVICES services;
    services.ExecCommand = RecordCommand;
    GUI_SetWindowServices(services);
    s_Commands.clear();
    main.show();
    dock->close();
    // Puts empty services back, so later closes in this test no longer reach the recorder.
    GUI_SetWindowServices(GUI_WINDOW_SERVICES());
    EXPECT_EQ(s_Commands, QStringList({"Window.Close Watched Data 1"}));
    // The close is turned into a command, and the recorder does nothing with it, so the dock must
    // still be open.
    EXPECT_TRUE(dock->isVisible());

    // Focus highlighting switches the title bar's style sheet.
    dock->SetHighlighted(true);
    EXPECT_EQ(dock->styleSheet(), CDockWindow::GetHighlightedStyleSheet());
    dock->SetHighlighted(false);
    EXPECT_EQ(dock->styleSheet(), CDockWindow::GetNormalStyleSheet());

    // Two docks side by side in the bottom area are columns 0 and 1.
    auto *right = new CDockWindow(&main);
    right->setObjectName(QStringLiteral("Locals"));
    right->setWidget(new CWindow(right, QStringLiteral("Locals")));
    main.addDockWidget(Qt::BottomDockWidgetArea, right);
    // Places the second dock to the right of the first, giving two columns in a single row.
    main.splitDockWidget(dock, right, Qt::Horizontal);
    main.resize(800, 500);
    ASSERT_TRUE(WaitForWindowExposed(&main));
    // The docks get their places only when the layout is processed, so the positions are compared
    // after the right one has really moved beyond the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return right->x() > dock->x(); }, telvo_test::ScaledMs(10000)));
    const int bottom = Qt::BottomDockWidgetArea;
    EXPECT_EQ(CDockWindow::GetArea(dock), bottom);
    EXPECT_EQ(CDockWindow::GetAreaColumnIndex(bottom, CDockWindow::GetLeft(dock), &main), 0);
    EXPECT_EQ(CDockWindow::GetAreaColumnIndex(bottom, CDockWindow::GetLeft(right), &main), 1);
    // Both docks share the one row of the area, so the second is in row 0 although it is in column
    // 1.
    EXPECT_EQ(CDockWindow::GetAreaRowIndex(bottom, CDockWindow::GetTop(right), &main), 0);

    // A widget left with a 20-pixel strip on the screen jumps to its centre.
    QWidget floating;
    floating.resize(200, 100);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The right edge is inclusive: with a right edge of 1919 the widget starts at 1900 and shows
    // the 20 pixels up to 1919.
    floating.move(area.right() - 19, area.top() + 50);
    CDockWindow::KeepOnScreen(&floating);
    // Dividing by 4 tolerates small differences from rounding the centre. Only the horizontal
    // position is compared, the direction in which the widget had left the screen.
    EXPECT_EQ(floating.frameGeometry().center().x() / 4, area.center().x() / 4);
}

} // namespace
