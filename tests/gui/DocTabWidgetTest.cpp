// The document switcher popup: activation order, Ctrl+Tab and Ctrl+Shift+Tab with wrapping,
// Ctrl's release choosing, exact paths (letter case tells files apart), the labels of the
// selected entry, closing on deactivation and its place over its anchor.
#include "gui/DocTabWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>

namespace {

void SendKey(QWidget *widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// a.c, b.c, c.c opened in this order, then activated in the same order.
void OpenThree(CDocTabWidget &popup)
{
    for (const char *path : {"/src/a.c", "/src/b.c", "/src/c.c"})
        popup.OnDocumentOpened(QLatin1String(path));
    for (const char *path : {"/src/a.c", "/src/b.c", "/src/c.c"})
        popup.OnActiveDocumentChanged(QLatin1String(path));
}

TEST(DocTabWidgetTest, ListsDocumentsMostRecentlyActivatedFirst)
{
    CDocTabWidget popup;
    OpenThree(popup);
    EXPECT_EQ(popup.GetPaths(), QStringList({"/src/c.c", "/src/b.c", "/src/a.c"}));
    EXPECT_EQ(popup.GetListWidget()->item(0)->text(), QStringLiteral("c.c"));
    popup.OnDocumentClosed(QStringLiteral("/src/b.c"));
    EXPECT_EQ(popup.GetPaths(), QStringList({"/src/c.c", "/src/a.c"}));
    popup.OnDocumentClosed(QStringLiteral("/src/none.c")); // not listed: nothing
    EXPECT_EQ(popup.GetPaths().size(), 2);
}

TEST(DocTabWidgetTest, PathsAreComparedExactly)
{
    CDocTabWidget popup;
    popup.OnDocumentOpened(QStringLiteral("/src/Main.c"));
    popup.OnDocumentOpened(QStringLiteral("/src/main.c"));
    popup.OnActiveDocumentChanged(QStringLiteral("/src/main.c"));
    EXPECT_EQ(popup.GetPaths(), QStringList({"/src/main.c", "/src/Main.c"}));
    popup.OnDocumentClosed(QStringLiteral("/src/Main.c"));
    EXPECT_EQ(popup.GetPaths(), QStringList({"/src/main.c"})) << "the other letter case is another file";
}

TEST(DocTabWidgetTest, CtrlTabWrapsBothWaysAndReleasingCtrlChooses)
{
    CDocTabWidget popup;
    OpenThree(popup);
    QListWidget *list = popup.GetListWidget();
    QSignalSpy chosen(&popup, &CDocTabWidget::DocumentSelected);
    popup.show();
    struct KEY_CASE
    {
        const char *What;
        int StartRow;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int Row;
    };
    const KEY_CASE cases[] = {
        {"Ctrl+Tab moves down", 0, Qt::Key_Tab, Qt::ControlModifier, 1},
        {"Ctrl+Tab on the last row wraps to row 0", 2, Qt::Key_Tab, Qt::ControlModifier, 0},
        {"Ctrl+Shift+Tab moves up", 2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {"Ctrl+Shift+Tab on row 0 wraps to the last", 0, Qt::Key_Backtab,
         Qt::ControlModifier | Qt::ShiftModifier, 2},
        {"Tab without Ctrl is not the popup's", 1, Qt::Key_Tab, Qt::NoModifier, 1},
    };
    for (const KEY_CASE &c : cases) {
        list->setCurrentRow(c.StartRow);
        SendKey(&popup, QEvent::KeyPress, c.Key, c.Modifiers);
        EXPECT_EQ(list->currentRow(), c.Row) << c.What;
    }
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(chosen.count(), 0);

    list->setCurrentRow(1);
    SendKey(&popup, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("/src/b.c"));
    EXPECT_FALSE(popup.isVisible());

    // Without a selected entry the release still chooses: an empty path.
    popup.show();
    list->setCurrentRow(-1);
    SendKey(&popup, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toString(), QString());

    popup.show();
    SendKey(&popup, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(chosen.count(), 2) << "Escape chooses nothing";
}

// The labels name the selected file, its kind and its folder; a long folder keeps its right end.
TEST(DocTabWidgetTest, LabelsShowTheSelectedEntryElidedAtTheLeft)
{
    CDocTabWidget popup;
    popup.show();
    const QString deep = QStringLiteral("/very") + QStringLiteral("/long_folder_name").repeated(30) +
                         QStringLiteral("/last_folder/util.c");
    popup.OnDocumentOpened(QStringLiteral("/src/main.c"));
    popup.OnDocumentOpened(deep);
    popup.GetListWidget()->setCurrentRow(0);
    EXPECT_EQ(popup.GetFileNameLabel()->text(), QStringLiteral("main.c"));
    EXPECT_EQ(popup.GetDirPathLabel()->text(), QStringLiteral("/src/"));
    EXPECT_FALSE(popup.GetFileTypeLabel()->text().isEmpty());
    popup.GetListWidget()->setCurrentRow(1);
    const QString dir = popup.GetDirPathLabel()->text();
    EXPECT_TRUE(dir.startsWith(QChar(0x2026))) << dir.toStdString();
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/last_folder/"))) << dir.toStdString();
    EXPECT_LE(popup.fontMetrics().horizontalAdvance(dir), popup.GetListWidget()->width() - 20);
}

// Shown over its anchor it sits centred on it; losing the activation closes it (no window
// manager here, so the deactivation is sent).
TEST(DocTabWidgetTest, CentredOnItsAnchorAndClosedOnDeactivation)
{
    QWidget anchor;
    anchor.setGeometry(100, 120, 700, 500);
    anchor.show();
    CDocTabWidget popup(&anchor);
    popup.show();
    const QRect area(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    EXPECT_EQ(popup.pos(), QPoint((area.left() + area.right()) / 2 - popup.width() / 2,
                                  (area.top() + area.bottom()) / 2 - popup.height() / 2));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&popup, &deactivate);
    EXPECT_FALSE(popup.isVisible());
}

} // namespace
