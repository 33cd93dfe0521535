// The watched-data window and its model over the symbols corpus (-O0) without a target: rows
// added, inserted, removed, moved, dragged and rebuilt under QAbstractItemModelTester; the
// user-file lines read back exactly; exact removal; refresh-rate normalisation and the due items
// of the live refresh on a test clock; item ids of children apart from expression serials; the
// "Watched Data" name rule; the quick-watch dialog's settings.

#include "gui/TestModelViewWindow.h"

#include "common/CommandRecorder.h"
#include "common/FakeClock.h"
#include "common/ProgramWithCore.h"
#include "common/TempSettings.h"

#include "foundation/Registry.h"
#include "foundation/UserFile.h"
#include "foundation/ValueFormat.h"
#include "gui/PopupMenu.h"
#include "views/data/QuickWatchDialog.h"
#include "views/data/WatchUserLines.h"
#include "views/data/WatchWindow.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kWatchedElf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");

class WatchWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kWatchedElf)) << kWatchedElf.toStdString() << " not built";
        ASSERT_EQ(m_Program.Open(kWatchedElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    }

    CWatchWindow *MakeWindow(const QString &name = QStringLiteral("Watched Data 1"))
    {
        m_Host.Dock->setObjectName(name);
        CWatchWindow *window = m_Host.Host(new CWatchWindow(m_Host.Dock));
        m_Tester = std::make_unique<QAbstractItemModelTester>(
            window->GetWatchModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return window;
    }

    static QStringList Expressions(const CWatchWindow *window)
    {
        QStringList texts;
        for (const CExpression &expression : window->GetWatchModel()->GetExpressions())
            texts << expression.GetText();
        return texts;
    }

    CProgramWithCore m_Program;
    TEST_HOST m_Host;
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
};

TEST_F(WatchWindows, RowsChangeUnderTheModelTester)
{
    CWatchWindow *window = MakeWindow();
    ASSERT_TRUE(m_Host.Show());
    CWatchDataModel *model = window->GetWatchModel();
    // An empty main window still shows its entry row.
    EXPECT_FALSE(window->IsEmpty());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(model->IsEntryRow(model->index(0, 0)));
    EXPECT_TRUE(model->data(model->index(0, 0), ROLE_FIXED_ROW).toBool());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).isNull());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Expression"));

    window->AddExpression(QStringLiteral("g_rec"));
    window->AddExpression(QStringLiteral("g_big_counter"));
    window->AddExpression(QStringLiteral("g_rec_ptr->label"));
    EXPECT_TRUE(window->InsertExpression(QStringLiteral("g_flags"), 1));
    EXPECT_FALSE(window->InsertExpression(QStringLiteral("g_word"), 9)); // past the end: nothing
    window->AddExpression(QString());                                    // empty: nothing
    EXPECT_EQ(Expressions(window), (QStringList{"g_rec", "g_flags", "g_big_counter", "g_rec_ptr->label"}));
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_TRUE(model->IsEntryRow(model->index(4, 0)));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("g_rec"));
    EXPECT_TRUE(model->hasChildren(model->index(0, 0)));
    EXPECT_FALSE(model->hasChildren(model->index(4, 0)));
    // Expanded structure members, then a move and a rebuild keep the rows consistent.
    window->GetView()->expand(window->GetProxy()->index(0, 0));
    window->MoveExpression(0, 2);
    EXPECT_EQ(Expressions(window), (QStringList{"g_flags", "g_big_counter", "g_rec", "g_rec_ptr->label"}));
    window->Reevaluate(true);
    EXPECT_EQ(model->rowCount(), 5);
    // Editing an expression's text replaces it at the end.
    EXPECT_TRUE(model->setData(model->index(0, 0), QStringLiteral("g_text"), Qt::EditRole));
    EXPECT_EQ(Expressions(window), (QStringList{"g_big_counter", "g_rec", "g_rec_ptr->label", "g_text"}));
    // Column 0 of a child is never editable; of a top-level row and the entry row it is.
    const QModelIndex child = model->index(0, 0, model->index(1, 0));
    ASSERT_TRUE(child.isValid());
    EXPECT_FALSE(model->flags(child) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(4, 0)) & Qt::ItemIsEditable);
    // A backup and restore (a reload) replays the expressions.
    window->BackupState();
    window->RestoreState();
    EXPECT_EQ(Expressions(window), (QStringList{"g_big_counter", "g_rec", "g_rec_ptr->label", "g_text"}));
    window->Clear();
    EXPECT_EQ(model->rowCount(), 1);
}

// The visible entries of a menu as texts, "-" for a separator, "Sub>" for a sub-menu, joined by "|".
std::string MenuEntries(const QMenu &menu)
{
    QStringList entries;
    for (QAction *action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else
            entries << action->text() + (action->menu() ? QStringLiteral(">") : QString());
    }
    return entries.join(QLatin1Char('|')).toStdString();
}

// The id of a user-action row by its object name; -1 when none.
int ActionIdOfObject(const char *objectName)
{
    for (int id = 0; id < ACTION_COUNT; ++id)
        if (ACTION_GetInfo(id).ObjectName &&
            QLatin1String(ACTION_GetInfo(id).ObjectName) == QLatin1String(objectName))
            return id;
    return -1;
}

// Drags the data over the view's viewport to a point and drops it there, as a drag ending there
// delivers it; the drop marker shows the top-level row `markerRow` meanwhile.
void DropAt(CWatchWindow *window, const QMimeData *data, const QPoint &pos, int markerRow)
{
    CTreeView *view = window->GetView();
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(view->GetDropMarkerRow(), markerRow);
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(view->GetDropMarkerRow(), -1);
}

// Drops on the middle of a top-level view row; -1: on the empty space below the rows.
void DropOnRow(CWatchWindow *window, const QMimeData *data, int viewRow)
{
    CTreeView *view = window->GetView();
    if (viewRow < 0)
        DropAt(window, data, QPoint(10, view->viewport()->height() - 2),
               window->GetWatchModel()->GetSymbolCount());
    else
        DropAt(window, data, view->visualRect(view->model()->index(viewRow, 0)).center(), viewRow);
}

TEST_F(WatchWindows, ContextMenuEntriesAndTheirStates)
{
    // The data-breakpoint, graph and show entries are the main window's; stand-ins here.
    std::vector<int> ids;
    for (const char *name : {"actionBPSetWP", "actionBPClearWP", "actionBPEditDialogWP", "actionDataGraphAdd",
                             "actionShowPointerValueSrc", "actionShowPointerValueDasm",
                             "actionShowPointerValueData", "actionShowSource", "actionShowData"}) {
        ids.push_back(ActionIdOfObject(name));
        ASSERT_GE(ids.back(), 0) << name;
    }
    CCommandRecorder recorder(
        {}, {ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7], ids[8], ACTION_ID_WATCH_DIALOG});
    QStringList names; // the stand-ins' texts: their object names
    for (int id : ids) {
        names << QLatin1String(ACTION_GetInfo(id).ObjectName);
        ACTION_GetQAction(id)->setText(names.constLast());
    }
    ACTION_GetQAction(ids[1])->setVisible(false); // no data breakpoint on the item yet
    ACTION_GetQAction(ids[3])->setVisible(true);
    CWatchWindow *window = MakeWindow();
    ASSERT_TRUE(m_Host.Show());
    for (const char *text : {"g_rec", "g_flags", "g_big_counter"})
        window->AddExpression(QLatin1String(text));

    // Without a current item: the window's entries only.
    window->GetView()->setCurrentIndex(QModelIndex());
    window->UpdateActions();
    {
        QMenu menu;
        window->BuildContextMenu(&menu);
        EXPECT_EQ(MenuEntries(menu), "Display &All As>|-|&Add...|&Remove All|E&xpand All|-|&Toolbar|&Filter "
                                     "Bar|&Total Value Bar|-|&Export...");
    }
    // On an expression: its removal, data breakpoint and show entries (a structure has no graph),
    // then both format menus (no probe, so no refresh-rate or zone menu).
    window->SetCurrentItem(window->GetProxy()->index(0, 0));
    window->UpdateActions();
    const std::string itemEntries = "&Remove|actionBPSetWP|actionBPEditDialogWP|-|actionShowPointerValueSrc|"
                                    "actionShowPointerValueDasm|actionShowPointerValueData|actionShowSource|"
                                    "actionShowData|-|Displa&y As>|Display &All As>|-|&Add...|&Remove All|"
                                    "E&xpand All|-|&Toolbar|&Filter Bar|&Total Value Bar|-|&Export...";
    {
        QMenu menu;
        window->BuildContextMenu(&menu);
        EXPECT_EQ(MenuEntries(menu), itemEntries);
    }
    // With a data breakpoint on it, Clear replaces Set.
    ACTION_GetQAction(ids[1])->setVisible(true);
    {
        QMenu menu;
        window->BuildContextMenu(&menu);
        std::string expected = itemEntries;
        expected.replace(expected.find("actionBPSetWP"), 13, "actionBPClearWP");
        EXPECT_EQ(MenuEntries(menu), expected);
    }
    ACTION_GetQAction(ids[1])->setVisible(false);
    // A member is no expression: no Remove.
    window->GetView()->expand(window->GetProxy()->index(0, 0));
    window->SetCurrentItem(window->GetProxy()->index(0, 0, window->GetProxy()->index(0, 0)));
    window->UpdateActions();
    {
        QMenu menu;
        window->BuildContextMenu(&menu);
        EXPECT_EQ(MenuEntries(menu).find("&Remove|"), std::string::npos);
        EXPECT_EQ(MenuEntries(menu).rfind("actionBPSetWP|", 0), 0u);
    }
    EXPECT_FALSE(window->GetRemoveAction()->isEnabled());
    EXPECT_FALSE(window->GetMoveUpAction()->isEnabled());
    EXPECT_FALSE(window->GetMoveDownAction()->isEnabled());

    // Remove and the moves are enabled where they can act.
    struct STATE_CASE
    {
        int Row;
        bool Remove, Up, Down;
    };
    for (const STATE_CASE c : {STATE_CASE{0, true, false, true}, STATE_CASE{1, true, true, true},
                               STATE_CASE{2, true, true, false}, STATE_CASE{3, false, false, false}}) {
        window->SetCurrentItem(window->GetProxy()->index(c.Row, 0));
        window->UpdateActions();
        EXPECT_EQ(window->GetRemoveAction()->isEnabled(), c.Remove) << c.Row;
        EXPECT_EQ(window->GetMoveUpAction()->isEnabled(), c.Up) << c.Row;
        EXPECT_EQ(window->GetMoveDownAction()->isEnabled(), c.Down) << c.Row;
    }
    // Add... opens the watch dialog.
    window->GetFormAction(QStringLiteral("actionWinAdd"))->trigger();
    EXPECT_EQ(recorder.Calls.value(0), QStringLiteral("%1()").arg(int(ACTION_ID_WATCH_DIALOG)));

    // A preset menu (the quick-watch dialog's) is shown instead, as it is.
    // The hook sees the menu while it would run; the composed one is gone afterwards.
    static QMenu *s_Shown = nullptr;
    static std::string s_ShownEntries;
    PopupMenu_SetExecHook([](QMenu *menu, const QPoint &) {
        s_Shown = menu;
        s_ShownEntries = MenuEntries(*menu);
    });
    window->OnContextMenuRequested(QPoint(5, 5));
    EXPECT_NE(s_ShownEntries.find("&Add..."), std::string::npos);
    auto *preset = new QMenu;
    preset->addAction(QStringLiteral("Only this"));
    window->SetPresetContextMenu(preset);
    window->OnContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(s_Shown, preset);
    EXPECT_EQ(s_ShownEntries, "Only this");
    PopupMenu_SetExecHook(nullptr);
    QPointer<QMenu> presetAlive(preset);
    delete window;
    EXPECT_TRUE(presetAlive.isNull()); // deleted with the window
}

TEST_F(WatchWindows, ToolBarMovesRows)
{
    CWatchWindow *window = MakeWindow();
    ASSERT_TRUE(m_Host.Show());
    for (const char *text : {"g_rec", "g_flags", "g_big_counter"})
        window->AddExpression(QLatin1String(text));
    QToolBar *bar = window->GetWatchToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(bar->isMovable());
    EXPECT_EQ(window->toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_EQ(bar->height(), window->fontMetrics().height() + 9);
    ASSERT_EQ(bar->actions().size(), 3); // the stretching label, Move Up, Move Down
    EXPECT_EQ(bar->actions().at(1), window->GetMoveUpAction());
    EXPECT_EQ(bar->actions().at(2), window->GetMoveDownAction());
    EXPECT_EQ(window->GetMoveUpAction()->text(), QStringLiteral("Move &Up"));
    EXPECT_EQ(window->GetMoveDownAction()->text(), QStringLiteral("Move &Down"));
    for (QAction *action : {window->GetMoveUpAction(), window->GetMoveDownAction()}) {
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->autoRepeat());
        EXPECT_EQ(button->autoRepeatInterval(), QToolButton().autoRepeatInterval() / 2);
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
        EXPECT_EQ(button->width(), 22);
    }
    // The Toolbar entry shows it; its buttons move the current row and it stays current.
    window->GetFormAction(QStringLiteral("actionWinShowToolbar"))->trigger();
    EXPECT_TRUE(bar->isVisible());
    window->SetCurrentItem(window->GetProxy()->index(0, 0));
    window->UpdateActions();
    QTest::mouseClick(bar->widgetForAction(window->GetMoveDownAction()), Qt::LeftButton);
    QTest::mouseClick(bar->widgetForAction(window->GetMoveDownAction()), Qt::LeftButton);
    EXPECT_EQ(Expressions(window), (QStringList{"g_flags", "g_big_counter", "g_rec"}));
    EXPECT_EQ(window->MapToSource(window->GetCurrentIndex(0)).row(), 2);
    EXPECT_FALSE(window->GetMoveDownAction()->isEnabled());
    QTest::mouseClick(bar->widgetForAction(window->GetMoveUpAction()), Qt::LeftButton);
    EXPECT_EQ(Expressions(window), (QStringList{"g_flags", "g_rec", "g_big_counter"}));
    window->GetFormAction(QStringLiteral("actionWinShowToolbar"))->trigger();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(WatchWindows, DragsMoveRowsAndDropsAddTexts)
{
    CCommandRecorder recorder({}, {ACTION_ID_WINDOW_ADD, ACTION_ID_WINDOW_INSERT});
    CWatchWindow *window = MakeWindow();
    ASSERT_TRUE(m_Host.Show());
    for (const char *text : {"g_rec", "g_flags", "g_big_counter", "g_word", "g_text"})
        window->AddExpression(QLatin1String(text));
    window->GetView()->expand(window->GetProxy()->index(0, 0));
    EXPECT_EQ(window->GetView()->dragDropMode(), QAbstractItemView::DragDrop);

    // Rows of this window move: onto a row below, the row lands just above it; onto the entry
    // row, last; onto a row above, at that row.
    struct MOVE_CASE
    {
        int From;
        int OntoTopRow; // -1: the empty space below the rows
        QStringList After;
    };
    const MOVE_CASE moves[] = {
        {0, 3, {"g_flags", "g_big_counter", "g_rec", "g_word", "g_text"}},
        {0, 5, {"g_big_counter", "g_rec", "g_word", "g_text", "g_flags"}},
        {4, 1, {"g_big_counter", "g_flags", "g_rec", "g_word", "g_text"}},
        {1, -1, {"g_big_counter", "g_rec", "g_word", "g_text", "g_flags"}},
        {2, 2, {"g_big_counter", "g_rec", "g_word", "g_text", "g_flags"}},
    };
    for (const MOVE_CASE &c : moves) {
        SCOPED_TRACE(testing::Message() << c.From << " onto " << c.OntoTopRow);
        window->GetView()->collapseAll();
        QDrag *drag = window->CreateItemDrag(window->GetProxy()->index(c.From, 0));
        ASSERT_NE(drag, nullptr);
        DropOnRow(window, drag->mimeData(), c.OntoTopRow);
        delete drag;
        EXPECT_EQ(Expressions(window), c.After);
    }
    EXPECT_TRUE(recorder.Calls.isEmpty());

    // Texts from elsewhere: before the row they land on (a member's expression row), appended
    // on the entry row and on empty space.
    QMimeData text;
    text.setText(QStringLiteral("g_arr16[1]"));
    DropOnRow(window, &text, 0);
    // On a member of g_rec (row 1): before g_rec.
    window->GetView()->expand(window->GetProxy()->index(1, 0));
    QTest::qWait(20);
    const QRect member =
        window->GetView()->visualRect(window->GetProxy()->index(0, 0, window->GetProxy()->index(1, 0)));
    ASSERT_TRUE(member.isValid());
    DropAt(window, &text, member.center(), 1);
    window->GetView()->collapseAll();
    DropOnRow(window, &text, 5);
    DropOnRow(window, &text, -1);
    const QString name = window->GetName();
    EXPECT_EQ(recorder.Calls.join(QLatin1Char('|')).toStdString(),
              QStringLiteral("Window.Insert(%1, g_arr16[1], 0)|Window.Insert(%1, g_arr16[1], 1)|"
                             "Window.Add(%1, g_arr16[1])|Window.Add(%1, g_arr16[1])")
                  .arg(name)
                  .toStdString());
    // Data without text is refused.
    QMimeData empty;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->GetView()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WatchWindows, RemoveTakesAnExactMatchOnly)
{
    CWatchWindow *window = MakeWindow();
    for (const char *text : {"g_rec.pos.x", "g_rec", "g_flags", "g_rec"})
        window->AddExpression(QLatin1String(text));
    struct CASE
    {
        const char *Text;
        bool Removed;
        QStringList Left;
    };
    const CASE cases[] = {
        {"x", false, {"g_rec.pos.x", "g_rec", "g_flags", "g_rec"}}, // a tail of another is no match
        {"rec", false, {"g_rec.pos.x", "g_rec", "g_flags", "g_rec"}},
        {"g_rec", true, {"g_rec.pos.x", "g_flags", "g_rec"}}, // the first exact match
        {"g_rec.pos.x", true, {"g_flags", "g_rec"}},
        {"G_FLAGS", false, {"g_flags", "g_rec"}}, // case counts
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(window->RemoveExpression(QLatin1String(c.Text)), c.Removed) << c.Text;
        EXPECT_EQ(Expressions(window), c.Left) << c.Text;
    }
}

TEST_F(WatchWindows, UserFileLinesComeBackExactly)
{
    struct CASE
    {
        const char *Expression;
        int Rate;
        int Format;
        const char *Zone;
    };
    const CASE cases[] = {
        {"a == 3", 0, 0, ""},
        {"p != 0", 2, Util::DISPLAY_FORMAT_HEX, ""},
        {"\"q,r\"", 0, 0, ""},
        {"x <= 5", 5, Util::DISPLAY_FORMAT_BINARY, "AHB-AP, secure=1"},
        {"arr[i]", 1, Util::DISPLAY_FORMAT_CHAR, "Default"},
        {"s.x", 0, Util::DISPLAY_FORMAT_DEC, ""},
        {"f(\"a\", \"b\")", 0, 0, ""},
    };
    for (const CASE &c : cases) {
        WATCH_USER_LINE line;
        line.Expression = QString::fromUtf8(c.Expression);
        line.RefreshRate = c.Rate;
        line.DisplayFormat = c.Format;
        line.MemoryZone = QString::fromUtf8(c.Zone);
        line.Window = QStringLiteral("Watched Data 12");
        const QString text = WatchUserLine_Format(line);
        WATCH_USER_LINE back;
        ASSERT_TRUE(WatchUserLine_Parse(text, &back)) << text.toStdString();
        EXPECT_EQ(back.Expression, line.Expression) << text.toStdString();
        EXPECT_EQ(back.RefreshRate, c.Rate) << text.toStdString();
        EXPECT_EQ(back.DisplayFormat, c.Format) << text.toStdString();
        EXPECT_EQ(back.MemoryZone, line.MemoryZone) << text.toStdString();
        EXPECT_EQ(back.Window, line.Window) << text.toStdString();
        EXPECT_EQ(WatchUserLine_Format(back), text);
    }
    // The written form of a plain line, key by key.
    WATCH_USER_LINE plain;
    plain.Expression = QStringLiteral("g_rec");
    plain.RefreshRate = 2;
    plain.DisplayFormat = Util::DISPLAY_FORMAT_HEX;
    plain.Window = QStringLiteral("Watched Data 1");
    EXPECT_EQ(WatchUserLine_Format(plain),
              QStringLiteral("WatchedExpression=\"g_rec\", RefreshRate=2, DisplayFormat=DISPLAY_FORMAT_HEX, "
                             "Window=Watched Data 1"));
    // A line without Window belongs to window 1 only; unreadable values become -1.
    WATCH_USER_LINE bare;
    ASSERT_TRUE(WatchUserLine_Parse(
        QStringLiteral("WatchedExpression=\"v\", RefreshRate=fast, DisplayFormat=7x"), &bare));
    EXPECT_EQ(bare.RefreshRate, -1);
    EXPECT_EQ(bare.DisplayFormat, -1);
    EXPECT_TRUE(WatchUserLine_BelongsTo(bare, QStringLiteral("Watched Data 1")));
    EXPECT_FALSE(WatchUserLine_BelongsTo(bare, QStringLiteral("Watched Data 11")));
    EXPECT_FALSE(WatchUserLine_Parse(QStringLiteral("watchedExpression=\"v\""), &bare));
}

TEST_F(WatchWindows, WindowRestoresItsLinesAndWritesThemBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.vorproj.user"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("WatchedExpression=\"g_rec\", RefreshRate=3, DisplayFormat=DISPLAY_FORMAT_HEX, Window=Watched "
               "Data 1\n"
               "WatchedExpression=\"g_flags\"\n"
               "WatchedExpression=\"g_word\", Window=Watched Data 11\n"
               "WatchedExpression=\"g_rec\", RefreshRate=5\n"
               "WatchedExpression=\"a == 3\", MemoryZone=\"AHB-AP\", Window=Watched Data 1\n");
    file.close();
    const CUserFile userFile(path);
    CWatchWindow *window = MakeWindow();
    // Both lines of an expression the window has already apply to its one row; the first one's
    // attributes hold, and 3 Hz is 2 Hz.
    window->AddExpression(QStringLiteral("g_rec"));
    window->ConfigureUser(userFile);
    EXPECT_EQ(Expressions(window), (QStringList{"g_rec", "g_flags", "a == 3"}));
    const QStringList lines = window->GetUserConfigLines();
    EXPECT_EQ(lines,
              (QStringList{"WatchedExpression=\"g_rec\", RefreshRate=2, DisplayFormat=DISPLAY_FORMAT_HEX, "
                           "Window=Watched Data 1",
                           "WatchedExpression=\"g_flags\", Window=Watched Data 1",
                           "WatchedExpression=\"a == 3\", MemoryZone=\"AHB-AP\", Window=Watched Data 1"}));
    const QModelIndex rec = window->GetWatchModel()->index(0, 0);
    EXPECT_EQ(window->GetWatchModel()->index(0, CSymbolsDataModel::COL_REFRESH).data().toString(),
              QStringLiteral("2 Hz"));
    EXPECT_EQ(window->GetWatchModel()->index(1, CSymbolsDataModel::COL_REFRESH).data().toString(),
              QStringLiteral("Off"));
    EXPECT_TRUE(window->GetWatchModel()
                    ->index(2, CSymbolsDataModel::COL_TYPE)
                    .data()
                    .toString()
                    .endsWith(QStringLiteral(" via AHB-AP")));
    Q_UNUSED(rec);
    // Into an empty window the same expression listed twice comes twice.
    CWatchWindow *second = MakeWindow();
    second->ConfigureUser(userFile);
    EXPECT_EQ(Expressions(second), (QStringList{"g_rec", "g_flags", "g_rec", "a == 3"}));
}

TEST_F(WatchWindows, RefreshRatesAndDueItemsFollowTheClock)
{
    struct RATE
    {
        int In;
        int Out;
    };
    for (const RATE r : {RATE{-4, 0}, RATE{0, 0}, RATE{1, 1}, RATE{2, 2}, RATE{3, 2}, RATE{4, 2}, RATE{5, 5},
                         RATE{7, 5}, RATE{1000, 5}})
        EXPECT_EQ(CWatchWindow::NormaliseRefreshRate(r.In), r.Out) << r.In;

    CManualClock clock(5000);
    CWatchWindow *window = MakeWindow();
    ASSERT_TRUE(m_Host.Show());
    window->AddExpression(QStringLiteral("g_flags"));
    window->AddExpression(QStringLiteral("g_big_counter"));
    CWatchDataModel *model = window->GetWatchModel();
    // The last expression row is live: it is re-read too.
    window->SetItemRefreshRate(model->index(1, 0), 2);
    QTest::qWait(10);
    ASSERT_EQ(window->GetDueItems().size(), 1);
    EXPECT_TRUE(window->GetDueItems().isEmpty());
    clock.Advance(499);
    EXPECT_TRUE(window->GetDueItems().isEmpty());
    clock.Advance(1);
    ASSERT_EQ(window->GetDueItems().size(), 1);
    clock.Advance(500);
    const QModelIndexList due = window->GetDueItems();
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.at(0).row(), 1);
    EXPECT_EQ(window->GetLastRefreshCount(), 1);
    // Off, then removed: nothing is due and nothing is remembered.
    window->SetItemRefreshRate(model->index(1, 0), 0);
    clock.Advance(1000);
    EXPECT_TRUE(window->GetDueItems().isEmpty());
    EXPECT_EQ(window->GetLastRefreshCount(), 0);
    window->SetItemRefreshRate(model->index(1, 0), 5);
    EXPECT_EQ(window->GetDueItems().size(), 1);
    window->RemoveExpression(QStringLiteral("g_big_counter"));
    clock.Advance(1000);
    EXPECT_TRUE(window->GetDueItems().isEmpty());
    EXPECT_EQ(window->GetLastRefreshCount(), 0);
    // Without a running target nothing goes live.
    EXPECT_FALSE(window->IsLiveUpdatePossible());
}

TEST_F(WatchWindows, ChildIdsNeverMeetExpressionSerials)
{
    CWatchWindow *window = MakeWindow();
    for (int i = 0; i < 20; ++i)
        window->AddExpression(QStringLiteral("g_rec"));
    CWatchDataModel *model = window->GetWatchModel();
    QSet<U32> topIds;
    for (int row = 0; row < model->GetSymbolCount(); ++row) {
        const U32 id = model->GetRowId(model->index(row, 0));
        EXPECT_EQ(id, U32(model->GetExpressions().at(row).GetSerialNo()));
        EXPECT_FALSE(id & CWatchDataModel::CHILD_ID_BIT);
        topIds.insert(id);
    }
    EXPECT_EQ(topIds.size(), 20);
    const QModelIndex parent = model->index(0, 0);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const U32 id = model->GetRowId(model->index(row, 0, parent));
        EXPECT_TRUE(id & CWatchDataModel::CHILD_ID_BIT);
        EXPECT_FALSE(topIds.contains(id));
    }
}

TEST_F(WatchWindows, WatchedDataNamesTheNewestWindowByItsWholeName)
{
    // Twelve windows: "Watched Data" is number 12, "Watched Data 1" never number 11 or 12.
    std::vector<std::unique_ptr<QWidget>> docks;
    std::vector<CWatchWindow *> windows;
    const int before = CWatchWindow::GetWatchWindowCount();
    ASSERT_EQ(before, 0);
    for (int i = 1; i <= 12; ++i) {
        docks.push_back(std::make_unique<QWidget>());
        docks.back()->setObjectName(QStringLiteral("Watched Data %1").arg(i));
        windows.push_back(new CWatchWindow(docks.back().get()));
    }
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("Watched Data %1").arg(i);
        for (int k = 1; k <= 12; ++k)
            EXPECT_EQ(windows[size_t(k - 1)]->IsMatched(name), k == i) << name.toStdString() << " vs " << k;
        EXPECT_EQ(windows[size_t(i - 1)]->IsMatched(QStringLiteral("Watched Data")), i == 12);
    }
    docks.clear();
    EXPECT_EQ(CWatchWindow::GetWatchWindowCount(), 0);
}

TEST_F(WatchWindows, QuickWatchKeepsHistorySizeAndColumns)
{
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    {
        CQuickWatchDialog dialog;
        EXPECT_EQ(dialog.size(), QSize(700, 400));
        EXPECT_TRUE(dialog.GetWatchWindow()->IsEmpty());
        // Right-clicking the value offers only the display formats.
        ASSERT_NE(dialog.GetWatchWindow()->GetPresetContextMenu(), nullptr);
        EXPECT_EQ(MenuEntries(*dialog.GetWatchWindow()->GetPresetContextMenu()),
                  "Displa&y As>|Display &All As>");
        dialog.SetExpression(QStringLiteral("g_rec"));
        dialog.SetExpression(QStringLiteral("g_flags"));
        dialog.SetExpression(QStringLiteral("g_rec"));
        EXPECT_EQ(dialog.GetComboBox()->count(), 2);
        // Enter in the line edit evaluates the typed text.
        dialog.GetComboBox()->lineEdit()->setText(QStringLiteral("g_big_counter"));
        QTest::keyClick(dialog.GetComboBox()->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(Expressions(dialog.GetWatchWindow()), QStringList{"g_big_counter"});
        EXPECT_EQ(dialog.GetComboBox()->currentText(), QStringLiteral("g_big_counter"));
        dialog.resize(640, 333);
        dialog.GetWatchWindow()->GetView()->header()->resizeSection(0, 123);
        dialog.GetWatchWindow()->GetView()->header()->resizeSection(1, 77);
    }
    ASSERT_EQ(CRegistry::Save(), 0);
    CRegistry::Discard();
    ASSERT_EQ(CRegistry::Load(), 0);
    CRegistry registry({QStringLiteral("AppData"), QStringLiteral("QuickWatchDialog")});
    EXPECT_EQ(registry.GetValue(QStringLiteral("Expressions")).toStringList(),
              (QStringList{"g_big_counter", "g_rec", "g_flags"}));
    {
        CQuickWatchDialog dialog;
        EXPECT_EQ(dialog.size(), QSize(640, 333));
        EXPECT_EQ(dialog.GetWatchWindow()->GetView()->header()->sectionSize(0), 123);
        EXPECT_EQ(dialog.GetWatchWindow()->GetView()->header()->sectionSize(1), 77);
        EXPECT_EQ(dialog.GetComboBox()->count(), 3);
    }
    // A saved size with a zero side is ignored.
    registry.SetValue(QStringLiteral("Width"), 0);
    CQuickWatchDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(700, 400));
}

} // namespace
