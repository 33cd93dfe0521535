// The document tab row of the source window: one "*" for a modified document, the current tab
// kept in sight in a narrow window, the highlight that follows the focus, the list of all tabs
// and a right click that makes a tab current.

#include "SourceWindowFixture.h"

#include "common/CommandRecorder.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "gui/Colors.h"
#include "views/source/SourceEditor.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// A modified document shows one "*" however often it is edited, none after saving.
TEST(SourceWindowTabBarTest, ModifiedTabShowsOneStarUntilSaved)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString path = host.Write(QStringLiteral("star.c"), "int a;\n");
    window.Open(path, DOC_OPEN_FRONT);
    QTabWidget *tabs = window.GetTabWidget();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("star.c"));
    host.Edit(path, QStringLiteral("int b;\n"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("star.c*"));
    host.Edit(path, QStringLiteral("int c;\n"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("star.c*"));
    ASSERT_TRUE(window.Save(path));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("star.c"));
    host.Edit(path, QStringLiteral("int d;\n"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("star.c*"));
}

// In a narrow window, a current tab beyond the visible width swaps places with the first tab.
TEST(SourceWindowTabBarTest, NarrowWindowSwapsTheCurrentTabToTheFront)
{
    CSourceWindowHost host(320, 300);
    CSourceWindow &window = *host.Window;
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names.append(QStringLiteral("f%1.c").arg(i));
        window.Open(host.Write(names.last(), "int x;\n"), DOC_OPEN_APPEND);
    }
    QTabWidget *tabs = window.GetTabWidget();
    ASSERT_EQ(TabTexts(tabs), names);
    const int far = tabs->count() - 1;
    ASSERT_GT(tabs->tabBar()->tabRect(far).right(), tabs->width())
        << "the last tab must lie beyond the width";
    window.SetCurrentTab(far);
    QStringList expected = names;
    expected.swapItemsAt(0, far);
    EXPECT_EQ(TabTexts(tabs), expected);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window.GetActiveFile().Name, names.at(far));
    EXPECT_EQ(window.GetFile(names.at(0)).TabIndex, far) << "the tab numbers follow";
    EXPECT_EQ(tabs->tabToolTip(far), window.GetFile(names.at(0)).Path);

    // A tab in sight stays where it is.
    ASSERT_LT(tabs->tabBar()->tabRect(1).right(), tabs->width() / 2);
    window.SetCurrentTab(1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(TabTexts(tabs), expected);
}

// The current tab is drawn bold and wide enough for its bold text while the window has the focus,
// plainly without it.
TEST(SourceWindowTabBarTest, HighlightFollowsTheFocus)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    window.Open(host.Write(QStringLiteral("first.c"), "int a;\n"), DOC_OPEN_APPEND);
    window.Open(host.Write(QStringLiteral("second_file.c"), "int b;\n"), DOC_OPEN_FRONT);
    QTabWidget *tabs = window.GetTabWidget();
    window.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&window));
    window.SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return window.HasFocus(); }, 10000)) << "the window never took the focus";
    QFont bold = tabs->font();
    bold.setWeight(QFont::Bold);
    const int width = QFontMetrics(bold).horizontalAdvance(QStringLiteral("second_file.c")) + 26;
    // White text needs the highlight colour behind it.
    EXPECT_TRUE(tabs->styleSheet().contains(QStringLiteral("QTabBar::tab:selected {font-weight: bold; color: "
                                                           "palette(highlighted-text); background-color: "
                                                           "palette(highlight)}")))
        << tabs->styleSheet().toStdString();
    EXPECT_TRUE(tabs->styleSheet().contains(QStringLiteral("{min-width:%1px}").arg(width)))
        << tabs->styleSheet().toStdString();

    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(WaitUntil([&] { return !window.HasFocus(); }, 10000)) << "the window kept the focus";
    EXPECT_FALSE(tabs->styleSheet().contains(QStringLiteral(":selected")));
    EXPECT_EQ(tabs->tabBar()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

// The button at the right lists the tabs in order; choosing one makes it current, closing the list
// without a choice changes nothing. A right click on a tab makes it current.
TEST(SourceWindowTabBarTest, DropDownListAndRightClickChooseTabs)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    for (const char *name : {"a.c", "b.c", "c.c"})
        window.Open(host.Write(QLatin1String(name), "int x;\n"), DOC_OPEN_APPEND);
    QTabWidget *tabs = window.GetTabWidget();
    ASSERT_EQ(tabs->currentIndex(), 0);

    QStringList listed;
    const auto chooseFromList = [&](int row) {
        QTimer::singleShot(0, [&listed, row] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            listed.clear();
            for (const QAction *entry : menu->actions())
                listed.append(entry->text());
            if (row < 0) {
                menu->close();
                return;
            }
            menu->setActiveAction(menu->actions().at(row));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        window.OnTabBarArrowButtonPressed();
    };
    chooseFromList(2);
    EXPECT_EQ(listed, QStringList({"a.c", "b.c", "c.c"}));
    EXPECT_EQ(tabs->currentIndex(), 2);
    chooseFromList(-1);
    EXPECT_EQ(tabs->currentIndex(), 2) << "closed without a choice";

    window.OnTabBarClicked(tabs->tabBar()->tabRect(1).center(), Qt::RightButton);
    EXPECT_EQ(tabs->currentIndex(), 1);
    window.OnTabBarClicked(QPoint(tabs->tabBar()->width() + 50, 2), Qt::RightButton);
    EXPECT_EQ(tabs->currentIndex(), 1) << "beside the tabs: nothing";
}

// A tab's close button runs File.Close with its document's path and leaves the closing to it.
TEST(SourceWindowTabBarTest, CloseButtonRunsTheCloseCommand)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString first = host.Write(QStringLiteral("one.c"), "int a;\n");
    const QString second = host.Write(QStringLiteral("two.c"), "int b;\n");
    window.Open(first, DOC_OPEN_APPEND);
    window.Open(second, DOC_OPEN_APPEND);
    CCommandRecorder recorder({"File.Close"});
    QTabWidget *tabs = window.GetTabWidget();
    QWidget *button = tabs->tabBar()->tabButton(window.GetFile(second).TabIndex, QTabBar::RightSide);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(recorder.Calls, QStringList{QStringLiteral("File.Close(%1)").arg(second)});
    EXPECT_EQ(tabs->count(), 2) << "the command closes, not the button";
}

// Focus coming into the window from anywhere (here its tab bar) goes on to the text, and the other
// windows hear the cursor line again; focus leaving drops only the focused-selection highlights.
TEST(SourceWindowTabBarTest, FocusGoesToTheTextAndLeavingDropsTheSelectionHighlights)
{
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString path = host.Write(QStringLiteral("focus.c"), "int a;\nint b;\nint c;\n");
    window.Open(path, DOC_OPEN_FRONT);
    window.Open(host.Write(QStringLiteral("second.c"), "int d;\n"), DOC_OPEN_APPEND);
    CSourceEditor *editor = host.Editor();
    editor->SetCursorPos(QPoint(2, 1), true);
    const I32 fileNo = I32(window.GetFileNo(path));
    const QColor selection = GUI_GetColor(COLOR_SELECTION_HIGHLIGHT);
    const QColor other = selection == QColor(Qt::red) ? QColor(Qt::green) : QColor(Qt::red);

    QWidget outside;
    outside.setFocusPolicy(Qt::StrongFocus);
    outside.show();
    outside.activateWindow();
    outside.setFocus();
    ASSERT_TRUE(WaitUntil([&] { return outside.hasFocus(); }, 10000))
        << "the outside widget never took the focus";
    ASSERT_FALSE(window.HasFocus());

    QSignalSpy selected(&window, qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected));
    QTabBar *bar = window.GetTabWidget()->tabBar();
    bar->setFocusPolicy(Qt::StrongFocus);
    window.activateWindow();
    bar->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return window.HasFocus(); }, 10000)) << "the window never took the focus";
    EXPECT_TRUE(editor->hasFocus()) << "the text takes the keys";
    ASSERT_FALSE(selected.isEmpty()) << "the cursor line is announced";
    const CSrcLoc loc = selected.last().at(0).value<CSrcLoc>();
    EXPECT_EQ(loc.FileNo, fileNo);
    EXPECT_EQ(loc.Line, 2);
    EXPECT_TRUE(window.GetTabWidget()->styleSheet().contains(QStringLiteral(":selected")));

    editor->SetLineHighlight(CSrcLoc(fileNo, 1, 0), selection);
    editor->SetLineHighlight(CSrcLoc(fileNo, 3, 0), other);
    ASSERT_EQ(editor->GetLineHighlights().size(), 2);
    outside.activateWindow();
    outside.setFocus();
    ASSERT_TRUE(WaitUntil([&] { return !window.HasFocus(); }, 10000)) << "the window kept the focus";
    const QList<QRgb> left = editor->GetLineHighlights().values();
    EXPECT_EQ(left, QList<QRgb>{other.rgb()}) << "only the focused-selection colour goes";
    EXPECT_FALSE(window.GetTabWidget()->styleSheet().contains(QStringLiteral(":selected")));

    // A right press on a tab from outside makes that tab current and the text focused.
    window.activateWindow();
    QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(1).center());
    ASSERT_TRUE(WaitUntil([&] { return window.HasFocus(); }, 10000)) << "the window never took the focus";
    EXPECT_EQ(window.GetTabWidget()->currentIndex(), 1);
    EXPECT_TRUE(editor->hasFocus());
}

} // namespace
