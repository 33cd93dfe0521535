// A user file without a saved Qt layout (written by hand or by another program) places the docks
// by its window lines: windows of one column stack top to bottom by their rows, windows of the
// same column and row become one tab stack with the TopOfStack one in front, a FLOATING window
// comes back at its position and size, and a window without a line is hidden. The per-table
// column lines older builds read are written beside this build's header states.

#include "DebugWindowsFixture.h"

#include "commands/project/Project.h"
#include "common/DebugWindowKindScope.h"
#include "common/SysVarOverride.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "gui/ModelViewWindow.h"
#include "gui/TableHeader.h"
#include "views/data/FunctionsWindow.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Loads small hand-written user files into a real main window and compares the docks, signals and
// table headers that result with the lines in the file. Each test first shows the window and waits
// for its initialisation, then sets up a state that differs from the expected one, loads, and
// checks. The table header test at the end also goes the other way: it saves, reads the file back
// as text and loads selected lines again. The file lives in a temporary folder, and the project
// path given to the window only serves to find the user file beside it.
class UserFileDockLayoutTest : public DebugWindowsFixture
{
protected:
    // Compares whole window names, so "Registers 1" never matches a longer name. The result is
    // null when no window has the name.
    CDockWindow *Dock(const char *name) const
    {
        for (CWindow *window : m_Window->GetWindows()) {
            if (window->GetName() == QLatin1String(name))
                return window->GetDock();
        }
        return nullptr;
    }
    // Writes the project's user file and loads it.
    void LoadLines(const QByteArray &text)
    {
        // The ASSERT macros return from the function they stand in, so this helper has to stay
        // void. A failure here leaves only the helper, and the calling test carries on.
        ASSERT_TRUE(m_Folder.isValid());
        QFile file(m_Folder.filePath(QStringLiteral("layout.vorproj.user")));
        // Truncating makes each load start from its own text alone, which matters where one test
        // calls this several times.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the buffered text to disk before the window reads the file by its path.
        file.close();
        // The argument is the project's path without ".user"; no project file is ever created
        // there.
        m_Window->LoadUserFile(m_Folder.filePath(QStringLiteral("layout.vorproj")));
        // Keeps the event loop running for a moment so that pending layout and resize events are
        // handled before the caller looks at geometry.
        QTest::qWait(50);
    }
    QTemporaryDir m_Folder;
};

TEST_F(UserFileDockLayoutTest, WindowLinesPlaceStackTabAndFloatTheDocks)
{
    ShowAndWaitForInit();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = folder.filePath(QStringLiteral("layout.vorproj"));
    QFile file(folder.filePath(QStringLiteral("layout.vorproj.user")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // For docked windows x and y are column and row, so the three LEFT lines are rows 0, 1 and 2
    // of column 0, while both RIGHT lines share column 0, row 0. For the FLOATING line they are
    // pixels. The lines end in CRLF here and in a plain LF in the other tests.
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
        // Sharing a column must not be enough to make tabs; only an equal row as well does that.
        EXPECT_TRUE(m_Window->tabifiedDockWidgets(dock).isEmpty()) << dock->objectName().toStdString();
    }
    // Only the order is compared, because the actual heights depend on how Qt shares out the space
    // of the main window.
    EXPECT_LT(column[0]->y(), column[1]->y());
    EXPECT_LT(column[1]->y(), column[2]->y());
    EXPECT_EQ(column[0]->x(), column[2]->x());

    CDockWindow *registers = Dock("Registers 1");
    CDockWindow *memory = Dock("Memory 1");
    ASSERT_TRUE(registers && memory);
    EXPECT_EQ(m_Window->dockWidgetArea(memory), Qt::RightDockWidgetArea);
    // Qt leaves the dock asked about out of this list, so a stack of two yields exactly the other
    // one.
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

TEST_F(UserFileDockLayoutTest, WindowsTheFileDoesNotNameAreClosedAndAnnounced)
{
    ShowAndWaitForInit();
    CDockWindow *disassembly = Dock("Disassembly");
    ASSERT_NE(disassembly, nullptr);
    // The window has to be open before the load, or the check that it ends up hidden would prove
    // nothing.
    m_Window->ShowWindow(qobject_cast<CWindow *>(disassembly->widget()), false);
    QTest::qWait(20);
    ASSERT_TRUE(disassembly->isVisible());
    // Created after the window was shown, so it records only what the load causes.
    QSignalSpy closed(m_Window.get(), &CMainWindow::WindowClosed);
    LoadLines("OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=150\n");
    EXPECT_FALSE(disassembly->isVisible());
    bool announced = false;
    // One load may close several windows, so every recorded signal is searched. The signal carries
    // the window inside the dock, hence the comparison with the dock's widget.
    for (const QList<QVariant> &args : closed)
        announced |= args.value(0).value<CWindow *>() == disassembly->widget();
    EXPECT_TRUE(announced);
    EXPECT_TRUE(Dock("Functions")->isVisible());
}

TEST_F(UserFileDockLayoutTest, EveryShownDockAnnouncesItsStateAfterALoad)
{
    ShowAndWaitForInit();
    CDockWindow *console = Dock("Console");
    CDockWindow *disassembly = Dock("Disassembly");
    ASSERT_TRUE(console && disassembly);
    m_Window->ShowWindow(qobject_cast<CWindow *>(console->widget()), false);
    console->setFloating(true);
    disassembly->hide();
    // Lets the signals of this set-up pass before the spies start counting.
    QTest::qWait(50);
    ASSERT_TRUE(console->isVisible());
    QSignalSpy consoleShown(console, &QDockWidget::visibilityChanged);
    QSignalSpy consoleFloats(console, &QDockWidget::topLevelChanged);
    QSignalSpy hiddenShown(disassembly, &QDockWidget::visibilityChanged);
    QSignalSpy hiddenFloats(disassembly, &QDockWidget::topLevelChanged);
    // No user file: nothing moves, yet the windows hear where they stand.
    m_Window->LoadUserFile(m_Folder.filePath(QStringLiteral("none.vorproj")));
    // The dock was already visible and floating, and Qt reports changes only, so these single
    // signals must come from the load itself.
    ASSERT_EQ(consoleShown.size(), 1);
    EXPECT_TRUE(consoleShown.first().value(0).toBool());
    ASSERT_EQ(consoleFloats.size(), 1);
    EXPECT_TRUE(consoleFloats.first().value(0).toBool());
    // A hidden dock stays silent on both signals.
    EXPECT_EQ(hiddenShown.size(), 0);
    EXPECT_EQ(hiddenFloats.size(), 0);
}

TEST_F(UserFileDockLayoutTest, OlderTableHeaderLinesSetTheColumnsOfTheirOwnTable)
{
    ShowAndWaitForInit();
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Type")});
    // Declared after the model, so the view is destroyed first, and before the main window that is
    // its parent.
    auto view = std::make_unique<QTreeView>(m_Window.get());
    auto *header = new CTableHeader(view.get());
    header->setObjectName(QStringLiteral("Older Table"));
    header->SetUseOwnName(true);
    view->setHeader(header);
    view->setModel(&model);
    // The line an older build wrote: the second column hidden, the first 143 pixels wide.
    header->SetSectionVisible(1, true);
    header->resizeSection(0, 143);
    // Taking the line from the header itself keeps the test in step with the format it writes.
    const QByteArray ownLine = header->GetUserConfigStr().toUtf8();
    ASSERT_TRUE(ownLine.startsWith("TableHeader="));
    // Differs from the header's own line in the table name alone, so only the name can decide
    // whether it is applied.
    QByteArray otherLine = ownLine;
    otherLine.replace("Older Table", "Other Table");
    const struct
    {
        const char *Label;
        QByteArray Lines;
        bool Applied;
    } cases[] = {
        {"its own line", ownLine, true},
        {"another table's line", otherLine, false},
        {"its own line after another's", otherLine + "\n" + ownLine, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        header->SetSectionVisible(1, false);
        // 61 differs from the 143 in the line: a width of 143 after the load came from the file,
        // and 61 means the header was left alone.
        header->resizeSection(0, 61);
        LoadLines("OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=150\n" + c.Lines + "\n");
        EXPECT_EQ(header->isSectionHidden(1), c.Applied);
        EXPECT_EQ(header->sectionSize(0), c.Applied ? 143 : 61);
        EXPECT_FALSE(header->isSectionHidden(0));
        // The columns on either side must stay shown, which would catch a column index that is off
        // by one.
        EXPECT_FALSE(header->isSectionHidden(2));
    }
}

// The functions window itself, for a table with a header (the other windows stay stand-ins).
CWindow *CreateFunctionsWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CFunctionsWindow(parent);
}

// Runs with a real functions window, because the test needs a table whose header is saved and
// restored.
class UserFileTableHeaderTest : public UserFileDockLayoutTest
{
protected:
    // As a member it is built before SetUp runs and destroyed after TearDown, so the real window
    // kind is in force for the whole test.
    CDebugWindowKindScope m_FunctionsKind{DEBUG_WINDOW_FUNCTIONS, CreateFunctionsWindow};
};

// The file keeps the per-table lines older builds read their columns from: such a build, which
// knows neither the saved Qt layout nor the header states, gets the column widths back.
TEST_F(UserFileTableHeaderTest, TableHeaderLinesAreWrittenSoThatOlderBuildsKeepTheirColumns)
{
    ShowAndWaitForInit();
    const QByteArray windowLine = "OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=300, h=200\n";
    LoadLines(windowLine);
    CModelViewWindow *functions = nullptr;
    for (CWindow *window : m_Window->GetWindows()) {
        if (window->GetName() == QLatin1String("Functions"))
            functions = qobject_cast<CModelViewWindow *>(window);
    }
    ASSERT_NE(functions, nullptr);
    ASSERT_TRUE(functions->IsOpen());
    auto *header = qobject_cast<CTableHeader *>(functions->GetHeader());
    ASSERT_NE(header, nullptr);
    // The text expected below has a ";" after the first width, which takes a second column.
    ASSERT_GE(header->count(), 2);
    // With column 0 also leftmost, the first width in the line is its width whether columns are
    // listed by index or by position.
    ASSERT_EQ(header->visualIndex(0), 0);
    header->resizeSection(0, 187);
    const QString project = m_Folder.filePath(QStringLiteral("layout.vorproj"));
    const QString userFile = CProject::GetUserFilePath(project);
    // Opens the file anew on each call, so it shows the latest save. A file that cannot be opened
    // gives an empty list, which the later checks report as missing lines.
    const auto readLines = [&userFile] {
        QFile file(userFile);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };
    const auto linesOf = [](const QStringList &lines, const char *key) {
        QStringList found;
        for (const QString &line : lines) {
            // The "=" is part of the comparison so that a longer key with the same beginning is
            // not taken for this one.
            if (line.startsWith(QLatin1String(key) + QLatin1Char('=')))
                found.append(line);
        }
        return found;
    };
    ASSERT_TRUE(m_Window->SaveUserFile(project));
    const QStringList written = readLines();
    const QString all = written.join(QLatin1Char('\n'));
    QString functionsLine;
    for (const QString &line : linesOf(written, "TableHeader")) {
        if (line.startsWith(QStringLiteral("TableHeader=\"Functions\"")))
            functionsLine = line;
    }
    ASSERT_FALSE(functionsLine.isEmpty()) << all.toStdString();
    EXPECT_TRUE(functionsLine.contains(QStringLiteral("ColWidths=[187;"))) << functionsLine.toStdString();
    EXPECT_FALSE(linesOf(written, "HeaderState").isEmpty()) << all.toStdString();
    // A closed window's table writes no line.
    for (const QString &line : linesOf(written, "TableHeader"))
        EXPECT_FALSE(line.startsWith(QStringLiteral("TableHeader=\"Call Stack\""))) << all.toStdString();

    // What an older build reads of the file: the window and table lines alone.
    QStringList older = linesOf(written, "OpenWindow") + linesOf(written, "TableHeader");
    // Moves the width away from 187, so that finding 187 again proves it was read from the table
    // line, as no header state is in the reduced file.
    header->resizeSection(0, 61);
    LoadLines(older.join(QLatin1Char('\n')).toUtf8() + "\n");
    EXPECT_EQ(header->sectionSize(0), 187);

    // With the saving of table headers off, the file's own lines of both kinds stay as they were.
    CSysVarOverride headersOff(PREF_SESSION_SAVE_FLAGS, SESSION_SAVE_TABLE_HEADERS);
    QString handMade = functionsLine;
    // Three widths tell the sources apart: 187 was saved earlier, 150 stands only in this edited
    // line, and 211 is set on the live header below.
    handMade.replace(QStringLiteral("ColWidths=[187;"), QStringLiteral("ColWidths=[150;"));
    const QStringList previous =
        QStringList{QString::fromUtf8(windowLine).trimmed(), handMade,
                    QStringLiteral("HeaderState=\"Functions\", Version=0, State=AA==")};
    LoadLines(previous.join(QLatin1Char('\n')).toUtf8() + "\n");
    // A line written afresh from the header would say 211, while the file's own line says 150.
    header->resizeSection(0, 211);
    ASSERT_TRUE(m_Window->SaveUserFile(project));
    const QStringList kept = readLines();
    // Comparing whole lists demands exactly one such line with its text unchanged, so an added
    // duplicate fails too.
    EXPECT_EQ(linesOf(kept, "TableHeader"), QStringList{handMade})
        << kept.join(QLatin1Char('\n')).toStdString();
    // Relies on the header state being the last entry of the list above.
    EXPECT_EQ(linesOf(kept, "HeaderState"), QStringList{previous.last()})
        << kept.join(QLatin1Char('\n')).toStdString();
}

} // namespace
