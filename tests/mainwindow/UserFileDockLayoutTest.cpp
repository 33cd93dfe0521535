// A user file without a saved Qt layout (written by hand or by another program) places the docks
// by its window lines: windows of one column stack top to bottom by their rows, windows of the
// same column and row become one tab stack with the TopOfStack one in front, a FLOATING window
// comes back at its position and size, and a window without a line is hidden.

#include "DebugWindowsFixture.h"

#include "gui/DockWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

class UserFileDockLayoutTest : public DebugWindowsFixture
{
protected:
    CDockWindow *Dock(const char *name) const
    {
        for (CWindow *window : m_Window->GetWindows()) {
            if (window->GetName() == QLatin1String(name))
                return window->GetDock();
        }
        return nullptr;
    }
};

TEST_F(UserFileDockLayoutTest, WindowLinesPlaceStackTabAndFloatTheDocks)
{
    ShowAndWaitForInit();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = folder.filePath(QStringLiteral("layout.vorproj"));
    QFile file(folder.filePath(QStringLiteral("layout.vorproj.user")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=150\r\n"
        "OpenWindow=\"Call Stack\", DockArea=LEFT, x=0, y=1, w=250, h=150\r\n"
        "OpenWindow=\"Source Files\", DockArea=LEFT, x=0, y=2, w=250, h=150\r\n"
        "OpenWindow=\"Registers 1\", DockArea=RIGHT, x=0, y=0, w=280, h=300, TabPos=0, TopOfStack=0\r\n"
        "OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=0, w=280, h=300, TabPos=1, TopOfStack=1\r\n"
        "OpenWindow=\"Console\", DockArea=FLOATING, x=100, y=50, w=300, h=200\r\n");
    file.close();
    m_Window->LoadUserFile(project);
    QTest::qWait(50);

    CDockWindow *column[] = {Dock("Functions"), Dock("Call Stack"), Dock("Source Files")};
    for (CDockWindow *dock : column) {
        ASSERT_NE(dock, nullptr);
        EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
        EXPECT_EQ(m_Window->dockWidgetArea(dock), Qt::LeftDockWidgetArea) << dock->objectName().toStdString();
        EXPECT_TRUE(m_Window->tabifiedDockWidgets(dock).isEmpty()) << dock->objectName().toStdString();
    }
    EXPECT_LT(column[0]->y(), column[1]->y());
    EXPECT_LT(column[1]->y(), column[2]->y());
    EXPECT_EQ(column[0]->x(), column[2]->x());

    CDockWindow *registers = Dock("Registers 1");
    CDockWindow *memory = Dock("Memory 1");
    ASSERT_TRUE(registers && memory);
    EXPECT_EQ(m_Window->dockWidgetArea(memory), Qt::RightDockWidgetArea);
    EXPECT_EQ(m_Window->tabifiedDockWidgets(memory), QList<QDockWidget *>{registers});
    EXPECT_TRUE(IsWindowShownInFront(qobject_cast<CWindow *>(memory->widget())));
    EXPECT_FALSE(IsWindowShownInFront(qobject_cast<CWindow *>(registers->widget())));

    CDockWindow *console = Dock("Console");
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isFloating());
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->size(), QSize(300, 200));
    EXPECT_EQ(console->pos(), QPoint(100, 50));

    // No line: hidden.
    ASSERT_NE(Dock("Disassembly"), nullptr);
    EXPECT_FALSE(Dock("Disassembly")->isVisible());
}

} // namespace
